/*
 * Decides which credential the demo users get and puts the pairs on disk when asked. resolve()
 * builds the whole object in one go, and its generated flag tells the caller whether the
 * credentials would be lost without a file. seedDemo() hashes the entries and, if they were
 * generated, calls writeFile() before it commits. writeFile() fills a temporary file beside the
 * target and renames it last, so a failure on the way leaves an earlier file as it was.
 */
#include "democredentials.h"

#include "appserver/security/sodiuminit.h"
#include "platform/core/exception.h"
#include "platform/core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorva::appserver::demo {

DemoCredentials DemoCredentials::resolve(const QString &explicitCredential, const QStringList &users)
{
    DemoCredentials result;
    QString shared = explicitCredential;
    if (shared.isEmpty())
        shared = qEnvironmentVariable(environmentVariable);
    // Decided once for the whole list, so given and generated credentials are not mixed.
    result.m_generated = shared.isEmpty();
    for (const QString &user : users)
        result.m_entries.append({user, result.m_generated ? generate() : shared});
    return result;
}

// Returns the first match, or an empty string for a user that resolve() was not given.
QString DemoCredentials::credentialOf(const QString &user) const
{
    for (const DemoCredential &entry : m_entries) {
        if (entry.user == user)
            return entry.credential;
    }
    return {};
}

QString DemoCredentials::generate()
{
    ensureSodium();
    // No 0/O, 1/l/I: the credential is read off a file and typed in by hand.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // Leaves out the terminating zero: 24 small letters, 24 capitals and 8 digits make 56
    // characters.
    const uint32_t size = uint32_t(sizeof(alphabet) - 1);
    QString text;
    for (int i = 0; i < 20; ++i)
        text.append(QLatin1Char(alphabet[randombytes_uniform(size)]));
    return text;
}

QString DemoCredentials::defaultFilePath()
{
    return Paths::home() + QStringLiteral("/demo-credentials");
}

void DemoCredentials::writeFile(const QString &path) const
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw Exception(QStringLiteral("No se pudo crear la carpeta %1").arg(info.absolutePath()));

    QByteArray text = "# Claves de los usuarios de la base de demostración: usuario y clave por línea\n";
    for (const DemoCredential &entry : m_entries)
        text += entry.user.toUtf8() + ' ' + entry.credential.toUtf8() + '\n';

    // mkstemp creates the file with mode 0600 before anything is in it, so the credentials are never
    // readable by others, not even for a moment; a rename then replaces an earlier file atomically.
    // QSaveFile was rejected: its temporary file takes the umask's mode until it is committed.
    QByteArray pattern = QFile::encodeName(info.absoluteFilePath()) + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw Exception(QStringLiteral("No se pudo crear el archivo de claves %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Throws in every case, so the code after a call to it does not run. errno is saved first
    // because close() and unlink() may overwrite it.
    auto fail = [&](const QString &what) {
        const int error = errno;
        ::close(fd);
        ::unlink(pattern.constData());
        throw Exception(QStringLiteral("No se pudo escribir el archivo de claves %1 (%2): %3")
                            .arg(path, what, QString::fromLocal8Bit(std::strerror(error))));
    };
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        fail(QStringLiteral("permisos"));
    qsizetype written = 0;
    // write() may take just part of the text. A result of 0 counts as a failure, or the loop could
    // run forever.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(QStringLiteral("escritura"));
        written += n;
    }
    // Forces the contents out before the rename, so that the final name does not come to point at
    // data still unwritten.
    if (::fsync(fd) != 0)
        fail(QStringLiteral("sincronización"));
    // Handled apart from fail(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(pattern.constData());
        throw Exception(QStringLiteral("No se pudo cerrar el archivo de claves %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    if (::rename(pattern.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        const int error = errno;
        ::unlink(pattern.constData());
        throw Exception(QStringLiteral("No se pudo guardar el archivo de claves %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

} // namespace quorva::appserver::demo
