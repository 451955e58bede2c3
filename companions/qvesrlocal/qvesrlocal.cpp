#include "qvesrlocal.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

extern "C" int actprogserv(const char16_t *, const char16_t *, const char16_t *program)
{
    const QString name = program ? QString::fromUtf16(program).trimmed() : QString();
    if (name.isEmpty())
        return 1;
    // A bare name is what the shell would have found; a path is taken as written.
    const QString path = name.contains(QLatin1Char('/')) ? name : QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        return 1;
    const QFileInfo info(path);
    if (!info.exists())
        return 1;
    return info.isFile() && info.isExecutable() ? 0 : 2;
}
