// What the spreadsheet export costs over the workbook writer alone, and whether its memory stays flat.
//
// The dataset has 20 columns: 3 integers, 4 real numbers, 8 texts of 10 to 40 characters and 5
// date-times, in a MemoryDataSet.
//   baseline   libxlsxwriter in constant-memory mode writing the same cells, with the same number formats,
//              straight from the rows' values (texts converted to UTF-8, dates to serial numbers)
//   component  TscExcelExport over the dataset, with its field rules, the wait window and its painting
// Each side runs in a child process of its own (this program started again), so that neither side's
// memory or caches reach the other; the time is the export alone, without building the data.
//
// Memory: the growth of the peak resident set while the export runs over the resident set just before
// it (the peak is reset first through /proc/self/clear_refs), for 10,000 and for 1,000,000 records. The
// records themselves are in memory before the export starts in both cases; what is compared is what the
// export adds, which a streamed workbook keeps flat.

#include "framework/scExcelExport.h"
#include "platform/core/datetime.h"
#include "platform/data/memorydataset.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

using namespace quorva;

namespace {

constexpr int kColumns = 20;

long statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k(key);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').first().toLong();
    return -1;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

DataPacket makePacket(int rows)
{
    DataPacket packet;
    for (int c = 0; c < kColumns; ++c) {
        FieldDef def;
        def.name = QStringLiteral("COL_%1").arg(c, 2, 10, QLatin1Char('0'));
        def.type = c < 3    ? FieldType::Integer
                   : c < 7  ? FieldType::Float
                   : c < 15 ? FieldType::String
                            : FieldType::DateTime;
        def.size = def.type == FieldType::String ? 40 : 0;
        packet.fields.append(def);
    }
    const DateTime base = DateTime::encode(2020, 1, 1, 8, 0);
    packet.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        VariantList row;
        row.reserve(kColumns);
        for (int c = 0; c < kColumns; ++c) {
            if (c < 3)
                row.append(r * 7 + c);
            else if (c < 7)
                row.append(r * 1.25 + c * 0.01);
            else if (c < 15)
                row.append(QStringLiteral("Texto %1 de la columna %2").arg(r).arg(c).left(10 + (r + c) % 31));
            else
                row.append(base.addDays((r % 3000) + c + (r % 24) / 24.0));
        }
        packet.rows.append(row);
    }
    return packet;
}

// The baseline: the writer alone, the same cells and formats as the component gives these columns.
void writeDirect(const DataPacket &packet, const QString &file)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray path = QFile::encodeName(file);
    lxw_workbook *book = workbook_new_opt(path.constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Quorva - Bench");
    // One format per pattern, as a careful user of the writer does: it looks a format that duplicates
    // another up again for every cell.
    lxw_format *integer = workbook_add_format(book);
    format_set_num_format(integer, "0");
    lxw_format *real = workbook_add_format(book);
    format_set_num_format(real, "#,##0.00");
    lxw_format *text = workbook_add_format(book);
    format_set_num_format(text, "@");
    lxw_format *stamp = workbook_add_format(book);
    format_set_num_format(stamp, "dd/mm/yyyy hh:mm");
    lxw_format *formats[kColumns];
    for (int c = 0; c < kColumns; ++c) {
        const FieldType t = packet.fields.at(c).type;
        formats[c] = t == FieldType::Integer  ? integer
                     : t == FieldType::Float  ? real
                     : t == FieldType::String ? text
                                              : stamp;
        const QByteArray name = packet.fields.at(c).name.toUtf8();
        worksheet_write_string(sheet, 0, c, name.constData(), nullptr);
        if (t == FieldType::String)
            worksheet_set_column(sheet, c, c, 40, nullptr);
    }
    lxw_row_t r = 1;
    QByteArray buffer;
    for (const VariantList &row : packet.rows) {
        for (int c = 0; c < kColumns; ++c) {
            const Variant &v = row.at(c);
            switch (packet.fields.at(c).type) {
            case FieldType::String:
                buffer = v.toString().trimmed().toUtf8();
                worksheet_write_string(sheet, r, c, buffer.constData(), formats[c]);
                break;
            case FieldType::DateTime:
                worksheet_write_number(sheet, r, c, v.toDateTime().toDays(), formats[c]);
                break;
            default:
                worksheet_write_number(sheet, r, c, v.toDouble(), formats[c]);
                break;
            }
        }
        ++r;
    }
    workbook_close(book);
}

int child(const QString &side, int rows, const QString &file)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_export";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const DataPacket packet = makePacket(rows);
    MemoryDataSet ds;
    ds.setObjectName(QStringLiteral("Bench"));
    if (side == QLatin1String("component"))
        ds.setData(packet);
    QStringList campos;
    for (const FieldDef &def : packet.fields)
        campos << def.name;

    const long before = statusKb("VmRSS:");
    resetPeak();
    const auto start = std::chrono::steady_clock::now();
    if (side == QLatin1String("component")) {
        TscExcelExport exp;
        exp.setDataset(&ds);
        exp.setCampos(campos);
        exp.setFileName(file);
        exp.setShowExcelAfterExport(false);
        exp.ExportDataSet();
    } else {
        writeDirect(packet, file);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = statusKb("VmHWM:");
    std::printf("%f %ld\n", seconds, peak - before);
    QFile::remove(file);
    return 0;
}

struct Result
{
    double seconds = 0;
    long growthKb = 0;
};

Result run(const char *program, const char *side, int rows)
{
    QProcess p;
    const QString file =
        QDir::tempPath() + QStringLiteral("/bench_export_%1_%2.xlsx").arg(QLatin1String(side)).arg(rows);
    p.start(QString::fromLocal8Bit(program),
            {QStringLiteral("--child"), QLatin1String(side), QString::number(rows), file});
    p.waitForFinished(-1);
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    Result r;
    if (p.exitCode() != 0 || out.size() != 2) {
        std::fprintf(stderr, "child %s %d failed: %s\n", side, rows, p.readAllStandardError().constData());
        return r;
    }
    r.seconds = out.at(0).toDouble();
    r.growthKb = out.at(1).toLong();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    QCoreApplication app(argc, argv);
    const int rows = 1000000;
    // Alternate the sides and keep the best of two runs of each.
    Result direct = run(argv[0], "direct", rows);
    Result component = run(argv[0], "component", rows);
    const Result direct2 = run(argv[0], "direct", rows);
    const Result component2 = run(argv[0], "component", rows);
    direct.seconds = std::min(direct.seconds, direct2.seconds);
    const long growthLarge = std::max(component.growthKb, component2.growthKb);
    component.seconds = std::min(component.seconds, component2.seconds);
    const Result small = run(argv[0], "component", 10000);
    std::fprintf(stderr, "xlsx export of %d rows x %d columns: writer alone %.2f s, TscExcelExport %.2f s\n",
                 rows, kColumns, direct.seconds, component.seconds);
    std::fprintf(stderr, "peak memory the export adds: %ld KB for 10,000 rows, %ld KB for %d rows\n",
                 small.growthKb, growthLarge, rows);
    std::printf("bench: xlsx_export_time ratio=%.2f target=1.3\n",
                direct.seconds > 0 ? component.seconds / direct.seconds : 0.0);
    std::printf("bench: xlsx_export_memory_growth ratio=%.2f target=1.5\n",
                small.growthKb > 0 ? double(growthLarge) / double(small.growthKb) : 0.0);
    return 0;
}
