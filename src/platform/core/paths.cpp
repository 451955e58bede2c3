/*
 * Resolves the root folder from the environment and maps paths written for a drive that ignores
 * letter case onto a file system that may not. fromSuitePath() checks and drops the drive and root
 * components, then walks the rest downwards from home(), choosing each name against a directory
 * listing. No result is kept between calls, so a changed variable or folder takes effect at the
 * next one.
 */
#include "paths.h"

#include "exception.h"

#include <QDir>
#include <QStringList>

namespace quorva {

QString Paths::home()
{
    const QString configured = qEnvironmentVariable("QUORVA_HOME");
    const QString root =
        configured.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share/Quorva") : configured;
    // absolutePath() resolves a relative setting against the current directory; cleanPath() then
    // removes a trailing slash, so that appending "/lib" gives no double separator.
    return QDir::cleanPath(QDir(root).absolutePath());
}

QString Paths::libraryFolder()
{
    return home() + QStringLiteral("/lib");
}

QString Paths::fromSuitePath(const QString &suitePath)
{
    QString path = suitePath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QStringList parts = path.split(QLatin1Char('\\'));
    // parts[0] must be the drive, parts[1] the Quorva folder; "c:Quorva" (drive-relative) or a
    // network path "\\host\..." leaves an empty first or second part and is refused here too.
    if (parts.size() < 2 || parts[0].compare(QLatin1String("c:"), Qt::CaseInsensitive) != 0 ||
        parts[1].compare(QLatin1String("quorva"), Qt::CaseInsensitive) != 0) {
        throw Exception(
            QStringLiteral("La ruta '%1' no está dentro de la carpeta C:\\Quorva").arg(suitePath));
    }
    parts.remove(0, 2);

    QString result = home();
    bool onDisk = true;
    for (const QString &part : std::as_const(parts)) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..") || part.contains(QChar(0))) {
            throw Exception(QStringLiteral("La ruta '%1' contiene un componente no permitido: '%2'")
                                .arg(suitePath, part));
        }
        QString name = part;
        // With "Textos.ini" on disk, "textos.ini" becomes "Textos.ini"; used as given it would
        // name a different file where case counts.
        if (onDisk) {
            const QStringList entries = QDir(result).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            QString match;
            for (const QString &entry : entries) {
                if (entry == part) {
                    // An exact match replaces one found earlier by case alone and ends the search.
                    match = entry;
                    break;
                }
                if (match.isEmpty() && entry.compare(part, Qt::CaseInsensitive) == 0)
                    match = entry;
            }
            if (match.isEmpty())
                onDisk = false; // nothing below a missing folder can exist either
            else
                name = match;
        }
        result += QLatin1Char('/') + name;
    }
    return result;
}

} // namespace quorva
