// Feeds arbitrary bytes to the saved-query loader as the file of a query, as a file copied in by hand or
// left half-written by another program would be. Loading must end with the rows filled or an Exception;
// it must not crash, hang or leave the folder.

#include "framework/UGNDLG.h"
#include "platform/core/exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    {
        QFile file(QDir(folder.path()).filePath(QStringLiteral("SQL001.qqb")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qsizetype(size));
    }
    QList<QbeCriteriaRow> rows = {
        {QString(), QStringLiteral("I"), QStringLiteral("COD_EMPL")},
        {QString(), QStringLiteral("D"), QStringLiteral("FEC_DESD")},
        {QString(), QStringLiteral("S"), QStringLiteral("NM_EASIG.NOM_EMPL")},
        {QString(), QStringLiteral("M"), QStringLiteral("OBS_ERVA")},
    };
    try {
        const QStringList order =
            VisualizaConsulta(folder.path(), QStringLiteral("SQL001"), rows, QStringLiteral("yyyy-mm-dd"));
        // What was loaded is one line per value, as the grid and the order list hold it.
        for (const QbeCriteriaRow &r : rows) {
            if (r.criterion.contains(QLatin1Char('\n')) || r.criterion.contains(QLatin1Char('\r')))
                std::abort();
        }
        for (const QString &o : order) {
            if (o.contains(QLatin1Char('\n')) || o.contains(QLatin1Char('\r')))
                std::abort();
        }
    } catch (const Exception &) {
    }
    if (SetupConsultas(folder.path()) != QStringList{QStringLiteral("SQL001")})
        std::abort();
    return 0;
}
