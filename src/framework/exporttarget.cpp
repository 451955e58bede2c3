#include "exporttarget.h"

#include "platform/core/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorva {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString &file, int error)
{
    throw Exception(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(file, systemReason(error)));
}

// Copies the whole work file into an existing special file; every write and the close are checked, so
// a full device is reported rather than taken for success.
void copyInto(const QString &from, const QString &to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail(to, errno);
    const int out = ::open(dst.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        fail(to, e);
    }
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            done += w;
        }
        if (error)
            break;
    }
    ::close(in);
    if (::close(out) != 0 && !error)
        error = errno;
    if (error)
        fail(to, error);
}

} // namespace

ExportTarget::ExportTarget(const QString &target)
    : m_target(target)
{
    const QFileInfo info(target);
    struct stat st
    {
    };
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            fail(target, EISDIR);
        m_special = true;
    }
    const QString folder = m_special ? QDir::tempPath() : info.absolutePath();
    if (!m_special && !QFileInfo(folder).isDir())
        fail(target, ENOENT);
    // A hidden name in the same folder: same file system, so the rename of commit() is atomic.
    QTemporaryFile work(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    work.setAutoRemove(false);
    if (!work.open()) {
        const int e = errno ? errno : EACCES;
        fail(target, e);
    }
    m_work = work.fileName();
    work.close();
}

ExportTarget::~ExportTarget()
{
    if (!m_committed && !m_work.isEmpty())
        QFile::remove(m_work);
}

void ExportTarget::commit()
{
    if (m_special) {
        copyInto(m_work, m_target);
        QFile::remove(m_work);
        m_committed = true;
        return;
    }
    // The work file was made private (0600); the exported file gets the permissions of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const QByteArray work = QFile::encodeName(m_work);
    ::chmod(work.constData(), 0666 & ~mask);
    const QByteArray dst = QFile::encodeName(QFileInfo(m_target).absoluteFilePath());
    if (std::rename(work.constData(), dst.constData()) != 0)
        fail(m_target, errno);
    m_committed = true;
}

QString ExportTarget::withDefaultExtension(const QString &fileName, const QString &extension)
{
    // A name that exists as it was chosen (a device, a file without extension) is taken as it is.
    if (fileName.isEmpty() || extension.isEmpty() || !QFileInfo(fileName).suffix().isEmpty() ||
        QFileInfo::exists(fileName))
        return fileName;
    return fileName + QLatin1Char('.') + extension;
}

} // namespace quorva

namespace quorva {

QString fileDialogFilter(const QString &suiteFilter)
{
    const QStringList parts = suiteFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i);
        QString pattern = parts.at(i + 1);
        if (description.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('*')))
            std::swap(description, pattern);
        if (description.contains(QLatin1Char('(') + pattern + QLatin1Char(')')))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace quorva
