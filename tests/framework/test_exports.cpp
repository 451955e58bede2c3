// The exports: the workbook read back by an independent reader (Python's openpyxl), the desktop database
// read back by the sqlite3 shell, the XML data packet loaded back into a dataset, the field chooser on
// the offscreen platform, and the master form's text and XML exports and companion messages.

#include "framework/QsLsCod.h"
#include "framework/UGnExcex.h"
#include "framework/UQAccessExport.h"
#include "framework/Ugnnorma.h"
#include "framework/scExcelExport.h"
#include "platform/core/exception.h"
#include "platform/core/formatsettings.h"
#include "platform/data/clientdataset.h"
#include "platform/data/datapacketxml.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quorva;

namespace {

// The subfolder is fixed, so the recursive delete in SetUpTestSuite reaches just "exports" and not
// the directory the variable names.
QString root()
{
    return qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/exports");
}

// The folder under root() is emptied once for the whole suite, not between tests, so files written
// by one test are still there for the next. A test that lists the folder must either run before
// the others write to it or filter by its own names.
class Exports : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Qt picks its platform plugin while the application object is being constructed, so the
        // variable has to be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and the argv pointer for its whole life. Static
        // storage keeps both valid after this function returns.
        static int argc = 1;
        static char name[] = "test_exports";
        static char *argv[] = {name, nullptr};
        // A process can hold one application object, so an existing one is reused. The new one is
        // not deleted here, because widgets in later tests need it.
        if (!qApp)
            new QApplication(argc, argv);
        // Files left by an earlier run would otherwise satisfy or break the checks on which files
        // exist.
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
    }
    void SetUp() override
    {
        // Nothing is opened on the desktop; the test sees what would have been.
        TscExcelExport::fileOpener() = [this](const QString &file) {
            // The hook is static and captures this fixture. Each SetUp assigns it again, which
            // points it at the running test's list and undoes a replacement made inside the
            // previous test. Returning true tells the exporter that the file was opened.
            m_opened << file;
            return true;
        };
    }

    QStringList m_opened;
    ScriptedDialogs m_dialogs;
    // Declared after m_dialogs because it refers to it: members are built in this order and
    // destroyed in reverse, so the scope ends while the scripted dialogs still exist.
    ScopedDialogs m_scope{m_dialogs};
};

// A small dataset of every kind of field the exports meet.
struct Sample
{
    // Two records on a live dataset: the first has a value in each data field except the blob, the
    // second just its number. Labels, declared sizes, the object name and the padding in the name
    // all reappear in expected results, so a change here has to be followed through the tests.
    MemoryDataSet ds;
    // Longer than the 30000 characters a workbook cell is expected to keep, so the workbook test
    // sees the cut while the database and XML tests see the full 40000. As a member initializer it
    // is ready before the constructor body passes it to add().
    QString memo = QString(40000, QLatin1Char('m'));
    Sample()
    {
        // The object name shows up in the results: the sheet is titled "Quorva - QryNmEasig" and
        // the database table is called QryNmEasig.
        ds.setObjectName(QStringLiteral("QryNmEasig"));
        ds.addField(QStringLiteral("COD_EMPL"), FieldType::Float)
            ->setDisplayLabel(QStringLiteral("Empleado"));
        ds.addField(QStringLiteral("NOM_EMPL"), FieldType::String, 60)
            ->setDisplayLabel(QStringLiteral("Nombre"));
        ds.addField(QStringLiteral("SAL_BASI"), FieldType::Float)->setDisplayLabel(QStringLiteral("Salario"));
        ds.addField(QStringLiteral("VAL_BONI"), FieldType::Currency)
            ->setDisplayLabel(QStringLiteral("Bonificación"));
        ds.addField(QStringLiteral("NUM_DOCU"), FieldType::Float)
            ->setDisplayLabel(QStringLiteral("Número de Identificación"));
        ds.addField(QStringLiteral("NUM_DIAS"), FieldType::Integer)->setDisplayLabel(QStringLiteral("Días"));
        ds.addField(QStringLiteral("FEC_DESD"), FieldType::Date)->setDisplayLabel(QStringLiteral("Desde"));
        ds.addField(QStringLiteral("HOR_ENTR"), FieldType::Time)->setDisplayLabel(QStringLiteral("Entrada"));
        ds.addField(QStringLiteral("ACT_HORA"), FieldType::DateTime)
            ->setDisplayLabel(QStringLiteral("Fecha/Hora"));
        ds.addField(QStringLiteral("OBS_EASI"), FieldType::Memo)
            ->setDisplayLabel(QStringLiteral("Observaciones"));
        // No label is set, so this column's header is expected to be the field name itself.
        ds.addField(QStringLiteral("ACT_USUA"), FieldType::String, 8);
        ds.addField(QStringLiteral("BMP_FOTO"), FieldType::Blob);
        // A calculated field, there to show which exports take it: the chooser offers it for
        // workbooks, while the database chooser and the text export leave it out.
        ds.addField(QStringLiteral("DtfNombre"), FieldType::String, 20, FieldKind::Calculated);
        ds.createDataSet();
        // The spaces around the name are deliberate. The workbook is expected to trim them, while
        // the database and the text file must keep them.
        add(12345678, QStringLiteral("  Ana Pérez  "), 1234567.891, Currency::fromDouble(250.5), 80123456,
            DateTime::encodeDate(2024, 3, 1), DateTime::encodeTime(8, 30),
            DateTime::encode(2024, 3, 1, 14, 5), memo);
        // Everything but the number stays null here, which gives the tests their empty cells and
        // NULL columns.
        ds.append();
        ds.fieldByName(QStringLiteral("COD_EMPL"))->setValue(2.0);
        ds.post();
        ds.first();
    }
    // Days and user are the same for each record added, 30 and ADMIN. The blob and the calculated
    // field are not set.
    void add(double emp, const QString &name, double salary, Currency bonus, double doc, DateTime from,
             DateTime at, DateTime stamp, const QString &notes)
    {
        ds.append();
        ds.fieldByName(QStringLiteral("COD_EMPL"))->setValue(emp);
        ds.fieldByName(QStringLiteral("NOM_EMPL"))->setValue(name);
        ds.fieldByName(QStringLiteral("SAL_BASI"))->setValue(salary);
        ds.fieldByName(QStringLiteral("VAL_BONI"))->setValue(bonus);
        ds.fieldByName(QStringLiteral("NUM_DOCU"))->setValue(doc);
        ds.fieldByName(QStringLiteral("NUM_DIAS"))->setValue(30);
        ds.fieldByName(QStringLiteral("FEC_DESD"))->setValue(from);
        ds.fieldByName(QStringLiteral("HOR_ENTR"))->setValue(at);
        ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(stamp);
        ds.fieldByName(QStringLiteral("OBS_EASI"))->setValue(notes);
        ds.fieldByName(QStringLiteral("ACT_USUA"))->setValue(QStringLiteral("ADMIN"));
        ds.post();
    }
    // Despite its name it also drops calculated fields. The 11 names that remain keep the order in
    // which the fields were added, and the workbook test relies on that order for its column
    // indexes.
    QStringList allButBlob() const
    {
        QStringList names;
        for (const Field *f : ds.fields())
            if (f->dataType() != FieldType::Blob && f->fieldKind() == FieldKind::Data)
                names << f->fieldName();
        return names;
    }
};

// Runs the reader script and parses the JSON it prints: "sheets", "rows" of cells with type "t",
// format "f" and value "v", and "widths" by column letter. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value. If the script fails, the caller gets an empty
// object and its own size checks fail next.
QJsonObject readWorkbook(const QString &file)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUORVA_READXLSX), file});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Runs one statement or dot command against the file. The shell separates columns with "|" and
// rows with a newline. Trimming removes the final newline so that callers can compare the text
// exactly.
QString sqlite(const QString &file, const QString &sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {file, sql});
    EXPECT_TRUE(shell.waitForFinished(30000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// with content they expect to find.
QByteArray contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden files are included so that a leftover temporary file whose name starts with a dot is
// noticed too. Subfolders are not listed.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST_F(Exports, WorkbookCellsAndFormatsReadBackByAnIndependentReader)
{
    Sample s; // on the first record, whose date-time has a time of day
    TscExcelExport exp;
    exp.setDataset(&s.ds);
    exp.setCampos(s.allButBlob());
    exp.setFileName(root() + QStringLiteral("/cells.xlsx"));
    exp.ExportDataSet();
    // The export walks the records and must come back to the one it started on.
    EXPECT_EQ(s.ds.recNo(), 1);
    // The opener was called exactly once, with the final name. ShowExcelAfterExport is not set
    // here, so this also fixes its default as on.
    ASSERT_EQ(m_opened, QStringList{exp.FileName()});

    const QJsonObject book = readWorkbook(exp.FileName());
    EXPECT_EQ(book[QStringLiteral("sheets")].toArray().at(0).toString(),
              QStringLiteral("Quorva - QryNmEasig"));
    const QJsonArray rows = book[QStringLiteral("rows")].toArray();
    // One header row and two records.
    ASSERT_EQ(rows.size(), 3);
    QStringList header;
    for (const QJsonValue &c : rows.at(0).toArray())
        header << c.toObject()[QStringLiteral("v")].toString();
    EXPECT_EQ(header,
              (QStringList{"Empleado", "Nombre", "Salario", "Bonificación", "Número de Identificación",
                           "Días", "Desde", "Entrada", "Fecha/Hora", "Observaciones", "ACT_USUA"}));

    // The column is a zero-based index into allButBlob(). The type is the Python type name the
    // reader reports for the cell.
    struct Expect
    {
        int column;
        const char *type;
        const char *format;
        QJsonValue value;
    };
    const QJsonArray first = rows.at(1).toArray();
    // Whole numbers held in Float fields come back as "int": 12345678.0 is read as 12345678. Float
    // fields without a display format do not share one pattern either: the salary gets "#,##0.00"
    // and the document number "0". Column 9, the memo, is missing because it is checked by length
    // below.
    const Expect cells[] = {
        {0, "int", "0", 12345678}, // an identification: no thousands separators
        {1, "str", "@", QStringLiteral("Ana Pérez")},
        {2, "float", "#,##0.00", 1234567.891},
        {3, "float", "$ #,##0.00", 250.5},
        {4, "int", "0", 80123456},
        {5, "int", "0", 30},
        {6, "datetime", "dd/mm/yyyy", QStringLiteral("2024-03-01T00:00:00")},
        {7, "time", "hh:mm", QStringLiteral("08:30:00")},
        {8, "datetime", "dd/mm/yyyy hh:mm", QStringLiteral("2024-03-01T14:05:00")},
        {10, "str", "@", QStringLiteral("ADMIN")},
    };
    for (const Expect &e : cells) {
        const QJsonObject c = first.at(e.column).toObject();
        EXPECT_EQ(c[QStringLiteral("t")].toString(), QLatin1String(e.type)) << e.column;
        EXPECT_EQ(c[QStringLiteral("f")].toString(), QLatin1String(e.format)) << e.column;
        EXPECT_EQ(c[QStringLiteral("v")], e.value) << e.column;
    }
    // 40000 characters go in and 30000 come out, which stays under the 32767 that a workbook cell
    // can hold.
    const QString memo = first.at(9).toObject()[QStringLiteral("v")].toString();
    EXPECT_EQ(memo.size(), 30000);
    // The second record has nothing but its number: empty cells that keep their column's format.
    const QJsonObject empty = rows.at(2).toArray().at(1).toObject();
    EXPECT_TRUE(empty[QStringLiteral("v")].isNull());
    EXPECT_EQ(empty[QStringLiteral("f")].toString(), QStringLiteral("@"));
    // Column B is the name, declared with 60 characters, so its width must be at least that.
    EXPECT_GE(book[QStringLiteral("widths")].toObject()[QStringLiteral("B")].toDouble(), 60.0);
    // Nothing but the workbook is left in the folder.
    EXPECT_EQ(filesIn(root()), QStringList{QStringLiteral("cells.xlsx")});
}

TEST_F(Exports, WrittenWorkbookOpensOnTheDesktopOrIsAnnounced)
{
    Sample s;
    struct Case
    {
        bool show;
        bool opens;
        int opened;
        bool announced;
    };
    // In order: shown and opened, so no message; shown but nothing could open it, so the message
    // appears; not to be shown, so the opener is not called and no message appears either.
    for (const Case &c :
         {Case{true, true, 1, false}, Case{true, false, 1, true}, Case{false, true, 0, false}}) {
        int opened = 0;
        // Takes the place of the fixture's opener and captures this pass's variables by reference.
        // It is valid within the pass only, and the next pass or the next SetUp replaces it.
        TscExcelExport::fileOpener() = [&](const QString &) {
            ++opened;
            return c.opens;
        };
        // The texts of the previous pass would otherwise be compared again.
        m_dialogs.clear();
        TscExcelExport exp;
        exp.setDataset(&s.ds);
        exp.setCampos({QStringLiteral("COD_EMPL")});
        exp.setFileName(root() + QStringLiteral("/shown.xlsx"));
        exp.setShowExcelAfterExport(c.show);
        exp.ExportDataSet();
        EXPECT_EQ(opened, c.opened);
        // Without a program that opens workbooks the clerk is told that the file is ready.
        EXPECT_EQ(m_dialogs.texts(), c.announced
                                         ? QStringList{QStringLiteral("Se ha generado el archivo Excel "
                                                                      "correctamente.\rValide por favor.")}
                                         : QStringList{});
    }
}

// Calls the pattern builder directly, with no file written. It covers a display format of the
// field's own, the fallback when there is none, and the translation of date pictures.
TEST_F(Exports, WorkbookPatternsFollowTheRegionalSettings)
{
    struct Case
    {
        FieldType type;
        const char *display;
        const char *label;
        bool hasTime;
        const char *expected;
    };
    // A display format is translated to the workbook's notation: minutes "nn" become "mm", "ampm"
    // becomes "AM/PM", and text in single quotes gets double quotes, so "dd 'de' mmmm" turns into
    // dd "de" mmmm. Without one, a Float labelled as an identification gets "0", a LargeInt gets
    // no pattern, and a date-time whose value has no time gets the date alone.
    const Case cases[] = {
        {FieldType::Float, "#,###.00", "Valor", false, "#,###.00"},
        {FieldType::Float, "", "IDENTIFICACION DEL JEFE", false, "0"},
        {FieldType::Integer, "000", "Código", false, "000"},
        {FieldType::LargeInt, "", "Grande", false, ""},
        {FieldType::DateTime, "", "Fecha", false, "dd/mm/yyyy"},
        {FieldType::DateTime, "dd/mm/yyyy hh:nn:ss ampm", "Fecha", false, "dd/mm/yyyy hh:mm:ss AM/PM"},
        {FieldType::Date, "yyyy-mmm-dd", "Fecha", false, "yyyy-mmm-dd"},
        {FieldType::Date, "dd 'de' mmmm", "Fecha", false, "dd \"de\" mmmm"},
    };
    for (const Case &c : cases) {
        MemoryDataSet ds;
        Field *f = ds.addField(QStringLiteral("CAMPO"), c.type);
        f->setDisplayFormat(QLatin1String(c.display));
        f->setDisplayLabel(QString::fromUtf8(c.label));
        EXPECT_EQ(TscExcelExport::numberFormat(*f, c.hasTime), QLatin1String(c.expected)) << c.display;
    }
    // Column letters count in base 26 without a zero digit. 27 is 1*26 + 1, giving AA. 16384 is
    // 24*676 + 6*26 + 4, giving X, F, D, the last column of a sheet.
    EXPECT_EQ(TscExcelExport::columnLetters(1), QStringLiteral("A"));
    EXPECT_EQ(TscExcelExport::columnLetters(27), QStringLiteral("AA"));
    EXPECT_EQ(TscExcelExport::columnLetters(16384), QStringLiteral("XFD"));
}

TEST_F(Exports, WorkbookRuleFailuresNameTheProblem)
{
    Sample s;
    // Open and with the requested field, but without records, so the rule on empty queries is the
    // one that stops it.
    MemoryDataSet empty;
    empty.addField(QStringLiteral("A"), FieldType::Integer);
    empty.createDataSet();
    struct Case
    {
        DataSet *ds;
        QStringList campos;
        const char *message;
    };
    // Each case breaks one rule and supplies what is needed to get that far, so the message shows
    // which check stopped it.
    const Case cases[] = {
        {nullptr, {QStringLiteral("A")}, "Propiedad Dataset no ha sido asignada."},
        {&s.ds, {}, "Los campos a Exportar no han sido asignados."},
        {&empty, {QStringLiteral("A")}, "La consulta no contiene registros para exportar."},
        {&s.ds,
         {QStringLiteral("BMP_FOTO")},
         "La consulta tiene campos Binarios los cuales no pueden ser exportados a MS Excel.\rValide por "
         "favor."},
    };
    for (const Case &c : cases) {
        TscExcelExport exp;
        exp.setDataset(c.ds);
        exp.setCampos(c.campos);
        exp.setFileName(root() + QStringLiteral("/rules.xlsx"));
        try {
            exp.ExportDataSet();
            // Reached when nothing was thrown. It records the failure without leaving the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << c.message;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    // A refused export must not have created the target.
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/rules.xlsx")));

    // One column more than a sheet has: its own error class, with the writer's prefix.
    MemoryDataSet wide;
    QStringList names;
    // The bound is inclusive, which gives maxColumns + 1 fields, 16385 against the 16384 in the
    // message.
    for (int i = 0; i <= TscExcelExport::maxColumns; ++i) {
        names << QStringLiteral("C%1").arg(i);
        wide.addField(names.last(), FieldType::Integer);
    }
    wide.createDataSet();
    // One blank record is needed, otherwise the export would stop at the check for an empty query
    // instead of the column limit.
    wide.append();
    wide.post();
    TscExcelExport exp;
    exp.setDataset(&wide);
    exp.setCampos(names);
    exp.setFileName(root() + QStringLiteral("/wide.xlsx"));
    try {
        exp.ExportDataSet();
        ADD_FAILURE();
    } catch (const EMaxColumnsReached &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Se produjo un error durante la exportación: El número máximo de "
                                 "columnas (16384) ha sido alcanzado."));
    }
    EXPECT_FALSE(QFile::exists(exp.FileName()));
}

TEST_F(Exports, WorkbookRowLimitLeavesRoomForTheHeader)
{
    DataPacket packet;
    packet.fields.append(FieldDef{QStringLiteral("N"), FieldType::Integer});
    // With the header row this makes maxRows + 1 rows, one more than the limit. Filling the packet
    // and loading it at once avoids an append and post for each record.
    packet.rows.fill(VariantList{Variant(1)}, TscExcelExport::maxRows);
    MemoryDataSet ds;
    ds.setData(packet);
    TscExcelExport exp;
    exp.setDataset(&ds);
    exp.setCampos({QStringLiteral("N")});
    exp.setFileName(root() + QStringLiteral("/rows.xlsx"));
    try {
        exp.ExportDataSet();
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Se produjo un error durante la exportación: Se ha sobrepasado la "
                                 "cantidad de registros permitidos para la versión de Excel."));
    }
    EXPECT_FALSE(QFile::exists(exp.FileName()));
}

// Tries both exporters against targets that cannot be written. After each failure the dataset must
// have the same record, filter, handler and control state as before, and the folder must hold no
// partial or temporary file.
TEST_F(Exports, UnwritableTargetsFailClearlyAndKeepFileAndDataset)
{
    Sample s;
    s.ds.setFilter(QStringLiteral("COD_EMPL > 0"));
    s.ds.setFiltered(true);
    // Moves to record 2 so that a return to the first record would be noticed. The handler is set
    // after this move, which keeps the move itself out of the count.
    s.ds.next();
    int scrolls = 0;
    s.ds.setHandler(DataSetEvent::AfterScroll, [&](DataSet &) { ++scrolls; });
    const QString folder = root() + QStringLiteral("/targets");
    QDir().mkpath(folder);
    const QString existing = folder + QStringLiteral("/kept.xlsx");
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("what was there");
    f.close();

    const QString readOnly = folder + QStringLiteral("/readonly");
    QDir().mkpath(readOnly);
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The first target lies in a folder that does not exist. The second is the Linux device that
    // can be opened but refuses writes as if the disk were full, so the failure comes later, while
    // writing.
    QStringList targets{folder + QStringLiteral("/missing/book.xlsx"), QStringLiteral("/dev/full")};
    // Permissions do not stop the superuser; the read-only folder only counts where they apply.
    if (::access(QFile::encodeName(readOnly).constData(), W_OK) != 0)
        targets << readOnly + QStringLiteral("/book.xlsx");

    for (const QString &target : std::as_const(targets)) {
        for (bool spreadsheet : {true, false}) {
            try {
                if (spreadsheet) {
                    TscExcelExport exp;
                    exp.setDataset(&s.ds);
                    exp.setCampos(s.allButBlob());
                    exp.setFileName(target);
                    exp.ExportDataSet();
                } else {
                    // The database exporter asks for its file in a dialog, so the target is queued
                    // as the answer before the export starts.
                    m_dialogs.answerFile(target);
                    TQAccessExport exp;
                    exp.setDataset(&s.ds);
                    exp.setCampos(s.allButBlob());
                    exp.ExportarDataSet();
                }
                ADD_FAILURE() << target.toStdString();
            } catch (const Exception &e) {
                // Looks for the target inside the message, which still holds when the exporter has
                // added its own extension to the name.
                EXPECT_TRUE(e.message().contains(target)) << e.message().toStdString();
            }
            EXPECT_EQ(s.ds.recNo(), 2);
            EXPECT_TRUE(s.ds.isFiltered());
            EXPECT_EQ(s.ds.filter(), QStringLiteral("COD_EMPL > 0"));
            // The exporter may take the handlers away while it walks the records, but a failure
            // must not leave them detached.
            EXPECT_TRUE(bool(s.ds.handler(DataSetEvent::AfterScroll)));
            EXPECT_FALSE(s.ds.controlsDisabled());
        }
    }
    // No AfterScroll reached the handler during any attempt, although exporting goes through the
    // records.
    EXPECT_EQ(scrolls, 0);
    // Write permission is given back so that the cleanup of a later run can remove whatever the
    // folder holds.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(filesIn(readOnly).isEmpty());
    EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("kept.xlsx")});
    EXPECT_EQ(contents(existing), QByteArray("what was there"));
    EXPECT_TRUE(m_opened.isEmpty());

    // A workbook over an existing file replaces it whole.
    TscExcelExport exp;
    exp.setDataset(&s.ds);
    exp.setCampos({QStringLiteral("COD_EMPL")});
    exp.setFileName(existing);
    exp.ExportDataSet();
    // A workbook is a ZIP archive, which begins with "PK". Finding it at the start shows that the
    // earlier text is gone.
    EXPECT_TRUE(contents(existing).startsWith("PK"));
    EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("kept.xlsx")});
}

TEST_F(Exports, WaitWindowShowsAndPaintsWhileRowsAreWritten)
{
    DataPacket packet;
    packet.fields.append(FieldDef{QStringLiteral("N"), FieldType::Integer});
    packet.fields.append(FieldDef{QStringLiteral("T"), FieldType::String, 30});
    // Enough rows for the export to last through several rounds of event handling, so that the
    // probe below can fire more than once.
    for (int i = 0; i < 60000; ++i)
        packet.rows.append(VariantList{i, QStringLiteral("Registro %1").arg(i)});
    MemoryDataSet ds;
    ds.setObjectName(QStringLiteral("CdsMuchos"));
    ds.setData(packet);
    for (bool spreadsheet : {true, false}) {
        // A timer of the window keeps running while the rows are written: the loop lets events through.
        QStringList seen;
        QTimer probe;
        // An interval of 0 fires each time events are processed. No event loop runs in this test
        // itself, so a timeout during the export means the exporter let events through.
        probe.setInterval(0);
        // Notes the wait window's message each time it is found visible. The list is declared
        // before the timer, so it outlives the connection that writes to it.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("FrmEspera") && w->isVisible())
                    seen << w->findChild<QLabel *>(QStringLiteral("LblMensaje"))->text();
        });
        probe.start();
        if (spreadsheet) {
            TscExcelExport exp;
            exp.setDataset(&ds);
            exp.setCampos({QStringLiteral("N"), QStringLiteral("T")});
            exp.setFileName(root() + QStringLiteral("/wait.xlsx"));
            exp.ExportDataSet();
        } else {
            m_dialogs.answerFile(root() + QStringLiteral("/wait.sqlite"));
            TQAccessExport exp;
            exp.setDataset(&ds);
            exp.setCampos({QStringLiteral("N"), QStringLiteral("T")});
            exp.ExportarDataSet();
        }
        probe.stop();
        // Two sightings or more show that the window stayed up across rounds of events. The check
        // also guards the call to first() below, which needs a list that is not empty.
        ASSERT_GE(seen.size(), 2) << spreadsheet;
        EXPECT_EQ(seen.first(), spreadsheet ? QStringLiteral("Exportando a Excel, espere por favor.")
                                            : QStringLiteral("Exportando MS Access, espere por favor."));
        // The window may still exist after the export, but it must not remain on the screen.
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->objectName() == QLatin1String("FrmEspera") && w->isVisible());
    }
}

// Checks what the chooser lists for a dataset. The user type decides on the audit fields, the kind
// of export decides on calculated fields, and blobs and invisible fields are left out in each
// case.
TEST_F(Exports, ChooserOffersFieldsByUserTypeAndKind)
{
    Sample s;
    s.ds.fieldByName(QStringLiteral("NUM_DIAS"))->setVisible(false);
    struct Case
    {
        const char *tipo;
        bool access;
        bool audit;      // ACT_USUA and ACT_HORA offered
        bool calculated; // DtfNombre offered
    };
    // Types C and D do not get the audit fields, A and N do. That holds for the two database cases
    // as well, where the calculated field is dropped whatever the type.
    const Case cases[] = {
        {"C", false, false, true}, {"D", false, false, true}, {"A", false, true, true},
        {"N", false, true, true},  {"C", true, false, false}, {"A", true, true, false},
    };
    for (const Case &c : cases) {
        TFrmExcelex chooser;
        chooser.prepare(&s.ds, QLatin1String(c.tipo), c.access);
        const QStringList codes = chooser.LstCdgDatos->Codigos();
        EXPECT_EQ(codes.contains(QStringLiteral("ACT_USUA")), c.audit) << c.tipo;
        EXPECT_EQ(codes.contains(QStringLiteral("ACT_HORA")), c.audit) << c.tipo;
        EXPECT_EQ(codes.contains(QStringLiteral("DtfNombre")), c.calculated) << c.tipo;
        EXPECT_FALSE(codes.contains(QStringLiteral("BMP_FOTO")));
        EXPECT_FALSE(codes.contains(QStringLiteral("NUM_DIAS")));
        // The list shows the display label, while Codigos() returns the field names behind it.
        EXPECT_EQ(chooser.LstCdgDatos->item(0)->text(), QStringLiteral("Empleado"));
        EXPECT_EQ(chooser.windowTitle(), c.access ? QStringLiteral("Quorva HCM - Exportar MS Access")
                                                  : QStringLiteral("Quorva HCM - Exportar Excel"));
    }
}

TEST_F(Exports, ChooserMovesItemsAndExportsThemInTheChosenOrder)
{
    Sample s;
    TFrmExcelex chooser;
    chooser.prepare(&s.ds, QStringLiteral("C"), false);
    // The window must be shown before the clicks below, since the item rectangles come from a
    // laid-out list.
    chooser.show();
    // Selects by field name. Codigos() runs parallel to the items, so the name at index i belongs
    // to item i.
    auto select = [](TQsListCodigo *list, const QStringList &codes) {
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setSelected(codes.contains(list->Codigos().at(i)));
    };
    // The names are given as salary, name, but the move follows the order of the list, so the name
    // arrives first.
    select(chooser.LstCdgDatos, {QStringLiteral("SAL_BASI"), QStringLiteral("NOM_EMPL")});
    QTest::mouseClick(chooser.SpBAgregar, Qt::LeftButton);
    EXPECT_EQ(chooser.LstCdgSeleccion->Codigos(), (QStringList{"NOM_EMPL", "SAL_BASI"}));
    // A double click moves the clicked list's selection, appended at the end.
    select(chooser.LstCdgDatos, {QStringLiteral("COD_EMPL")});
    QListWidgetItem *item = chooser.LstCdgDatos->item(0);
    const QRect at = chooser.LstCdgDatos->visualItemRect(item);
    // A list receives its mouse events on the viewport, and the item rectangle is in viewport
    // coordinates. The single click before the double click leaves COD_EMPL as the selected item.
    QTest::mouseClick(chooser.LstCdgDatos->viewport(), Qt::LeftButton, {}, at.center());
    QTest::mouseDClick(chooser.LstCdgDatos->viewport(), Qt::LeftButton, {}, at.center());
    EXPECT_EQ(chooser.LstCdgSeleccion->Codigos(), (QStringList{"NOM_EMPL", "SAL_BASI", "COD_EMPL"}));
    EXPECT_EQ(chooser.LstCdgSeleccion->item(2)->text(), QStringLiteral("Empleado"));
    QTest::mouseClick(chooser.SpBQuitarTodos, Qt::LeftButton);
    EXPECT_EQ(chooser.LstCdgSeleccion->count(), 0);
    // Items sent back go to the end of the list in the order they had on the other side, not to
    // their old places. The last three are therefore the ones just returned.
    EXPECT_EQ(chooser.LstCdgDatos->Codigos().mid(chooser.LstCdgDatos->count() - 3),
              (QStringList{"NOM_EMPL", "SAL_BASI", "COD_EMPL"}));
    QTest::mouseClick(chooser.SpBAgregarTodos, Qt::LeftButton);
    EXPECT_EQ(chooser.LstCdgDatos->count(), 0);
    select(chooser.LstCdgSeleccion, {QStringLiteral("NOM_EMPL"), QStringLiteral("COD_EMPL")});
    QTest::mouseClick(chooser.SpBQuitar, Qt::LeftButton);
    // The number was moved behind the name by the earlier steps, so the result follows the present
    // order and not that of the dataset.
    EXPECT_EQ(chooser.LstCdgDatos->Codigos(), (QStringList{"NOM_EMPL", "COD_EMPL"}));
    chooser.hide();

    // Through the window as a clerk uses it: the file dialog, then "&Aceptar".
    const QString file = root() + QStringLiteral("/chosen");
    // The name has no extension; the export is expected to add ".xlsx".
    m_dialogs.answerFile(file);
    TFrmExcelex run;
    // PStGn_CamposExp blocks while the window is open, so the clicks are queued beforehand and run
    // once its event loop starts. Passing true to moveItems moves the whole list, without a
    // selection.
    QTimer::singleShot(0, &run, [&run] {
        TFrmExcelex::moveItems(run.LstCdgDatos, run.LstCdgSeleccion, true);
        QTest::mouseClick(run.BtnAceptar, Qt::LeftButton);
    });
    run.PStGn_CamposExp(&s.ds, QStringLiteral("C"));
    ASSERT_EQ(m_opened, QStringList{file + QStringLiteral(".xlsx")});
    const QJsonArray header =
        readWorkbook(m_opened.first())[QStringLiteral("rows")].toArray().at(0).toArray();
    // Of the 13 fields in the sample, the blob and the two audit fields drop out.
    EXPECT_EQ(header.size(), 10); // no ACT_USUA, ACT_HORA for a type "C" user; the calculated name is
    EXPECT_EQ(header.last().toObject()[QStringLiteral("v")].toString(), QStringLiteral("DtfNombre"));

    // "&Cerrar" exports nothing.
    TFrmExcelex closed;
    QTimer::singleShot(0, &closed, [&closed] { QTest::mouseClick(closed.BtnCerrar, Qt::LeftButton); });
    // No file answer is queued for this run. The zero below also shows that the answer given to
    // the earlier run was used up.
    closed.AccessExport(&s.ds, QStringLiteral("C"));
    EXPECT_EQ(m_dialogs.pendingAnswers(), 0);
}

TEST_F(Exports, ChooserScreenshots)
{
    Sample s;
    // Saves a picture of each variant with items in both lists. The test checks that the images
    // are written, not how they look.
    for (bool access : {false, true}) {
        TFrmExcelex chooser;
        chooser.prepare(&s.ds, QStringLiteral("A"), access);
        TFrmExcelex::moveItems(chooser.LstCdgDatos, chooser.LstCdgSeleccion, false);
        chooser.LstCdgDatos->item(1)->setSelected(true);
        chooser.LstCdgDatos->item(2)->setSelected(true);
        TFrmExcelex::moveItems(chooser.LstCdgDatos, chooser.LstCdgSeleccion, false);
        chooser.show();
        // Gives the window time to process its paint events before it is captured.
        QTest::qWait(50);
        const QString name =
            root() + (access ? QStringLiteral("/chooser-access.png") : QStringLiteral("/chooser-excel.png"));
        EXPECT_TRUE(chooser.grab().save(name));
    }
}

TEST_F(Exports, DesktopDatabaseReadBackBySqliteShell)
{
    Sample s;
    // A third record whose date is set to the zero date, unlike the second record, where the date
    // was never set. The database must return NULL for both.
    s.ds.append();
    s.ds.fieldByName(QStringLiteral("COD_EMPL"))->setValue(3.0);
    s.ds.fieldByName(QStringLiteral("FEC_DESD"))->setValue(DateTime()); // the zero date
    s.ds.post();
    s.ds.first();
    // Stands on record 2 before the handler is attached, so that any BeforeScroll counted
    // afterwards comes from the export.
    s.ds.next();
    int before = 0;
    s.ds.setHandler(DataSetEvent::BeforeScroll, [&](DataSet &) { ++before; });
    const QString file = root() + QStringLiteral("/desk");
    m_dialogs.answerFile(file);
    TQAccessExport exp;
    exp.setDataset(&s.ds);
    // The blob is added here because the database accepts binary fields, which the workbook
    // exporter refuses.
    exp.setCampos(s.allButBlob() << QStringLiteral("BMP_FOTO"));
    exp.ExportarDataSet();
    ASSERT_EQ(exp.writtenFile(), file + QStringLiteral(".sqlite"));
    EXPECT_EQ(before, 0);
    EXPECT_TRUE(bool(s.ds.handler(DataSetEvent::BeforeScroll)));
    EXPECT_EQ(s.ds.recNo(), 2);

    const QString db = exp.writtenFile();
    EXPECT_EQ(sqlite(db, QStringLiteral(".tables")), QStringLiteral("QryNmEasig"));
    // Currency, time and calculated fields have no column.
    EXPECT_EQ(sqlite(db, QStringLiteral("SELECT group_concat(name || ' ' || type, ', ') FROM "
                                        "pragma_table_info('QryNmEasig')")),
              QStringLiteral("COD_EMPL DOUBLE, NOM_EMPL VARCHAR (60), SAL_BASI DOUBLE, NUM_DOCU DOUBLE, "
                             "NUM_DIAS INTEGER, FEC_DESD DATETIME, ACT_HORA DATETIME, OBS_EASI TEXT, "
                             "ACT_USUA VARCHAR (8), BMP_FOTO BLOB"));
    // The name keeps its spaces and the memo its 40000 characters, where the workbook trims one
    // and cuts the other. Dates are stored as text down to the millisecond.
    EXPECT_EQ(sqlite(db, QStringLiteral(
                             "SELECT COD_EMPL, NOM_EMPL, NUM_DIAS, typeof(NUM_DIAS), FEC_DESD, ACT_HORA, "
                             "length(OBS_EASI) FROM QryNmEasig WHERE COD_EMPL = 12345678")),
              QStringLiteral("12345678.0|  Ana Pérez  |30|integer|2024-03-01 00:00:00.000|2024-03-01 "
                             "14:05:00.000|40000"));
    // The condition selects records 2 and 3. quote() prints NULL as a word, which tells it apart
    // from an empty text; the shell would otherwise show both as nothing.
    EXPECT_EQ(sqlite(db, QStringLiteral("SELECT COD_EMPL, quote(FEC_DESD), quote(ACT_HORA) FROM QryNmEasig "
                                        "WHERE COD_EMPL < 100 ORDER BY 1")),
              QStringLiteral("2.0|NULL|NULL\n3.0|NULL|NULL"));
    // The folder is shared with other tests, so the listing is narrowed to names with "desk". A
    // journal or temporary file beside the database would show up here.
    EXPECT_EQ(filesIn(root()).filter(QStringLiteral("desk")), QStringList{QStringLiteral("desk.sqlite")});

    // A cancelled dialog writes nothing and leaves the dataset alone.
    m_dialogs.answerFile(QString());
    TQAccessExport cancelled;
    cancelled.setDataset(&s.ds);
    cancelled.setCampos({QStringLiteral("COD_EMPL")});
    cancelled.ExportarDataSet();
    EXPECT_TRUE(cancelled.writtenFile().isEmpty());
    // The position is still the one the previous export restored.
    EXPECT_EQ(s.ds.recNo(), 2);
}

TEST_F(Exports, XmlDataPacketLoadsBackIdentical)
{
    DataPacket packet;
    const FieldType types[] = {FieldType::String,   FieldType::SmallInt, FieldType::Integer,
                               FieldType::LargeInt, FieldType::Float,    FieldType::Currency,
                               FieldType::Boolean,  FieldType::Date,     FieldType::DateTime,
                               FieldType::Memo,     FieldType::Blob};
    // Names run from F0 to F10, since the list's size is read before the append. The two flags at
    // the end are true for the Integer field and false for the others, so both states have to
    // survive the round trip.
    for (FieldType t : types)
        packet.fields.append(FieldDef{QStringLiteral("F%1").arg(packet.fields.size()), t,
                                      t == FieldType::String ? 20 : 0, t == FieldType::Integer,
                                      t == FieldType::Integer});
    Currency money;
    money.units = -12345678; // -1234.5678
    // The values are picked to break a careless conversion. 9007199254740993 is 2^53 + 1, which a
    // double would round to ...992. 0.1 + 0.2 needs 17 significant digits to come back exactly.
    // XML 1.0 does not allow the character 0x01, and its parsers turn CR LF into LF. The byte
    // array is given its length because it starts with a zero byte.
    packet.rows.append(
        VariantList{QStringLiteral("tab\there <&> \"q\""), Variant(std::int16_t(-7)), 123,
                    Variant(std::int64_t(9007199254740993LL)), 0.1 + 0.2, money, true,
                    DateTime::encodeDate(1899, 12, 30), DateTime::encode(2024, 2, 29, 23, 59, 59, 999),
                    QStringLiteral("line 1\r\nline 2\x01 ctrl"), QByteArray("\x00\xff bytes", 8)});
    // A second record of nulls, so that null is told apart from zero, false and empty text for
    // each type.
    VariantList nulls;
    for (int i = 0; i < packet.fields.size(); ++i)
        nulls << Variant::null();
    packet.rows.append(nulls);

    const DataPacket back = dataPacketFromXml(dataPacketToXml(packet));
    EXPECT_EQ(back.fields, packet.fields);
    ASSERT_EQ(back.rows.size(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < packet.fields.size(); ++c)
            EXPECT_TRUE(back.rows.at(r).at(c).isIdentical(packet.rows.at(r).at(c)))
                << r << " " << c << " " << back.rows.at(r).at(c).debugText().toStdString();

    // Through the file a client dataset saves, into another that loads it.
    ClientDataSet saved;
    saved.setData(packet);
    const QString file = root() + QStringLiteral("/packet.xml");
    saved.saveToFile(file);
    ClientDataSet loaded;
    loaded.loadFromFile(file);
    EXPECT_EQ(loaded.recordCount(), 2);
    EXPECT_EQ(loaded.fieldByName(QStringLiteral("F0"))->asString(), QStringLiteral("tab\there <&> \"q\""));
    // Loaded records count as the original data and not as pending inserts.
    EXPECT_EQ(loaded.changeCount(), 0);

    // Something that is not a packet is refused and the dataset keeps what it had.
    for (const QByteArray &bad :
         {QByteArray("<otro/>"),
          QByteArray("<quorva-datapacket version=\"1\"><fields><field name=\"A\" "
                     "type=\"Integer\"/></fields><rows><row><v>x</v></row></rows>"),
          QByteArray(
              "<quorva-datapacket version=\"1\"><rows><row><v>1</v></row></rows></quorva-datapacket>")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bad);
        // Closing flushes the bytes to disk before the dataset reads the same file.
        out.close();
        EXPECT_THROW(loaded.loadFromFile(file), EDatabaseError) << bad.toStdString();
        // The two records come from the good load above; a failed load must not clear or replace
        // them.
        EXPECT_EQ(loaded.recordCount(), 2);
    }
}

TEST_F(Exports, MasterFormTextAndXmlExports)
{
    Sample s;
    TfrmFormaMaestro form;
    form.dtsFrm->setDataSet(&s.ds);
    // Starts on record 2, so the check on recNo() shows that the export restores the position and
    // does not just stop at the first record.
    s.ds.next();
    for (bool auditor : {false, true}) {
        // The flag belongs to the shared framework context, not to the form, and is read at export
        // time, so it can change between two clicks on the same form.
        frameworkContext().gBoAuditor = auditor;
        const QString file = root() + (auditor ? QStringLiteral("/auditor") : QStringLiteral("/clerk"));
        m_dialogs.answerFile(file);
        form.Texto1Click();
        EXPECT_EQ(m_dialogs.shown().last().caption, QStringLiteral("Quorva - Exportar "));
        const QList<QByteArray> lines = contents(file + QStringLiteral(".txt")).split('\n');
        // Splitting after the last line end leaves an empty third part. This count depends on the
        // sample's memo having no line breaks.
        ASSERT_EQ(lines.size(), 3); // two lines, each ended by CR LF
        // Removes the CR that splitting at LF leaves behind, which would otherwise stick to the
        // last column.
        const QList<QByteArray> first = lines.at(0).chopped(1).split('\t');
        // Data fields only: the calculated name never; the audit columns for an auditor.
        EXPECT_EQ(first.size(), auditor ? 12 : 10);
        EXPECT_EQ(first.at(1), QByteArray("  Ana Pérez  "));
        EXPECT_EQ(lines.at(0).contains("ADMIN"), auditor);
        EXPECT_EQ(s.ds.recNo(), 2);
    }
    // Set back because the context outlives this test and later ones would run as an auditor.
    frameworkContext().gBoAuditor = false;

    const QString xml = root() + QStringLiteral("/master.xml");
    m_dialogs.answerFile(xml);
    form.MnuIExportXMLClick();
    ClientDataSet loaded;
    loaded.loadFromFile(xml);
    ASSERT_EQ(loaded.recordCount(), s.ds.recordCount());
    EXPECT_EQ(loaded.fieldByName(QStringLiteral("COD_EMPL"))->asFloat(), 12345678.0);
    EXPECT_EQ(loaded.fieldByName(QStringLiteral("OBS_EASI"))->asString(), s.memo);
    // Currency counts in ten-thousandths, so 250.5 is 2505000 units.
    EXPECT_EQ(loaded.fieldByName(QStringLiteral("VAL_BONI"))->asCurrency().units, 2505000);

    // A full device is an error, not a success.
    m_dialogs.answerFile(QStringLiteral("/dev/full"));
    EXPECT_THROW(form.MnuIExportXMLClick(), Exception);
}

TEST_F(Exports, MasterFormChecksAndCompanionMessages)
{
    TfrmFormaMaestro form;
    // Has a field but has not been opened. The first pass uses it closed, the second open without
    // records, and both must give the same message.
    MemoryDataSet none;
    none.addField(QStringLiteral("A"), FieldType::Integer);
    form.dtsFrm->setDataSet(&none);
    for (auto action : {&TfrmFormaMaestro::SpBExcelClick, &TfrmFormaMaestro::spAccessExportClick}) {
        for (bool open : {false, true}) {
            if (open)
                none.createDataSet();
            try {
                (form.*action)();
                ADD_FAILURE();
            } catch (const Exception &e) {
                EXPECT_EQ(e.message(), QStringLiteral("No ha seleccionado registros para Exportar."));
            }
            // Closes it again so that the next action also begins with a closed dataset.
            none.close();
        }
    }

    struct Case
    {
        void (TfrmFormaMaestro::*action)();
        const char *message;
    };
    // Each action names the library it needs. Editing or deleting gives the same message as
    // running, so several entries share a text.
    const Case cases[] = {
        {&TfrmFormaMaestro::SpdBttnReportesClick,
         "No se ha sido posible cargar la librería de reportes dinámicos: QVeDReport.dll."},
        {&TfrmFormaMaestro::EditarReporteDinamicos1Click,
         "No se ha sido posible cargar la librería de reportes dinámicos: QVeDReport.dll."},
        {&TfrmFormaMaestro::SpdBttnGraphClick,
         "No se ha sido posible cargar la librería Gráficos: QVerGrafica.dll."},
        {&TfrmFormaMaestro::Eliminar2Click,
         "No se ha sido posible cargar la librería Gráficos: QVerGrafica.dll."},
        {&TfrmFormaMaestro::SpBAyudaClick,
         "No se ha sido posible cargar la librería Combinación con Word: QVeGnFunci.dll."},
        {&TfrmFormaMaestro::EliminarCombinacionWord1Click,
         "No se ha sido posible cargar la librería Combinación con Word: QVeGnFunci.dll."},
        {&TfrmFormaMaestro::GenerarReportes1Click,
         "No se ha sido posible cargar la librería de Reportes: QVeManRepo.dll."},
    };
    for (const Case &c : cases) {
        // A wait cursor is already set when the action starts, as if the caller had put it there,
        // and the action must have removed it by the time its error arrives.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            (form.*c.action)();
            ADD_FAILURE() << c.message;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        // Null means that the stack of override cursors is empty. A cursor left behind would also
        // carry over into the next pass.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.message;
    }

    struct Caption
    {
        const char *caption;
        int number;
    };
    // The accelerator mark can stand anywhere in the number: "1&2 Nómina mensual" gives 12. The
    // number ends at the first space, or at the end of the caption when there is none, as in "&3".
    for (const Caption &c : {Caption{"&12 Nómina mensual", 12}, Caption{"1&2 Nómina mensual", 12},
                             Caption{"&7 ", 7}, Caption{"&3", 3}}) {
        EXPECT_EQ(TfrmFormaMaestro::numeroDelItem(QString::fromUtf8(c.caption)), c.number) << c.caption;
    }
    // A caption without a leading number is a conversion error, not a zero.
    EXPECT_THROW(TfrmFormaMaestro::numeroDelItem(QStringLiteral("&Insertar")), EConvertError);
}
