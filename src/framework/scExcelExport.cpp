/*
 * Exports the current dataset to an .xlsx workbook through libxlsxwriter. ExportDataSet checks the
 * preconditions, settles the file name and shows the wait window, then writeWorkbook does the
 * work: it resolves each column's field, type and number format once, writes the header row and
 * streams the records below it. The static pattern functions translate the suite's format strings
 * into the workbook's, and Formats turns the result into shared format objects. DataSetPause keeps
 * the cursor moves of the loop hidden and undoes them. Order matters in the writing: rows go
 * strictly downwards, the workbook is closed before the target is committed, and only then is the
 * file recorded as written.
 */
#include "scExcelExport.h"

#include "framework/UGnEspera.h"
#include "framework/exporttarget.h"
#include "platform/core/formatsettings.h"
#include "platform/core/strings.h"
#include "platform/ui/dialogs.h"

#include <QDesktopServices>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QUrl>
#include <malloc.h>
#include <xlsxwriter.h>

namespace quorva {

namespace {

// Put only before failures raised inside writeWorkbook; the precondition checks of ExportDataSet
// raise their texts without it.
const QString kErrorPrefix = QStringLiteral("Se produjo un error durante la exportación: ");
// Lower than kCellLimit, so the cut in writeText never shortens a memo any further.
constexpr int kMemoLimit = 30000;
// A cell of the workbook holds at most this many characters.
constexpr int kCellLimit = 32767;
// Widths the sheet accepts; a wider one is refused and the column keeps the default of 30.
constexpr int kMaxWidth = 255;

QString zeros(int count)
{
    return QString(qMax(0, count), QLatin1Char('0'));
}

// With two currency decimals "#,##0" becomes "#,##0.00". With none the point is left out too,
// since a pattern ending in a point would show "12." for 12.
QString decimalsPattern(const QString &integerPart)
{
    const int decimals = FormatSettings::global().currencyDecimals;
    return decimals > 0 ? integerPart + QLatin1Char('.') + zeros(decimals) : integerPart;
}

// The symbol is quoted so that its letters are not read as format codes: "Bs" with two decimals
// gives "Bs" #,##0.00 with the quotes in the pattern. Quotes inside the symbol are dropped because
// they would end the literal early; "$" needs none.
QString currencyPattern()
{
    const QString symbol = FormatSettings::global().currencyString;
    const QString quoted =
        symbol == QLatin1String("$") || symbol.isEmpty()
            ? symbol
            : QLatin1Char('"') + QString(symbol).remove(QLatin1Char('"')) + QLatin1Char('"');
    return quoted + QLatin1Char(' ') + decimalsPattern(QStringLiteral("#,##0"));
}

[[noreturn]] void writerFailed(lxw_error error)
{
    throw Exception(QString::fromUtf8(lxw_strerror(error)));
}

// Wraps the writer's calls, which report failure only by their return value, so that a refused
// cell ends the export instead of leaving a silent gap.
void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        writerFailed(error);
}

// One format object per pattern: the writer keeps every format until it closes, and a format that
// duplicates another is looked up again for every cell it is given to (a quarter of the writing time).
class Formats
{
public:
    explicit Formats(lxw_workbook *workbook)
        : m_workbook(workbook)
    {}
    // An empty pattern gives null, which the writer takes as "no format". Otherwise the first
    // request creates the format and later ones share it: ten text columns with "@" hold the same
    // pointer.
    lxw_format *get(const QString &pattern)
    {
        if (pattern.isEmpty())
            return nullptr;
        auto it = m_formats.constFind(pattern);
        if (it != m_formats.constEnd())
            return it.value();
        lxw_format *format = workbook_add_format(m_workbook);
        format_set_num_format(format, pattern.toUtf8().constData());
        m_formats.insert(pattern, format);
        return format;
    }

private:
    // Not owned, and neither are the formats in the map: they belong to the workbook and die with
    // it, so no pointer from here may be used after the workbook is closed.
    lxw_workbook *m_workbook;
    QHash<QString, lxw_format *> m_formats;
};

// The workbook is freed on every way out; a workbook that was closed has freed itself.
struct WorkbookGuard
{
    // Null means there is nothing to free: either creation failed or the workbook was handed over
    // to workbook_close.
    lxw_workbook *workbook = nullptr;
    ~WorkbookGuard()
    {
        if (workbook)
            lxw_workbook_free(workbook);
    }
};

// What the record loop needs for one column, resolved once before the loop so that no cell has to
// look its field up by name or build its pattern again.
struct Column
{
    Field *field = nullptr;
    FieldType type = FieldType::Unknown;
    // Null when the field's type has no pattern; empty values of such a column then write no cell
    // at all.
    lxw_format *format = nullptr;
};

// Text as a cell takes it, in UTF-8, into a buffer reused from cell to cell.
void writeText(lxw_worksheet *sheet, lxw_row_t row, lxw_col_t col, const QString &text, lxw_format *format,
               QByteArray &buffer)
{
    // Without the cut the writer would refuse an overlong string, and check would turn that into a
    // failed export.
    buffer = text.left(kCellLimit).toUtf8();
    check(worksheet_write_string(sheet, row, col, buffer.constData(), format));
}

} // namespace

// ---------------------------------------------------------------------------------------------------

DataSetPause::DataSetPause(DataSet &dataSet, std::initializer_list<DataSetEvent> detached)
    : m_dataSet(dataSet)
{
    // Balanced by enableControls in the destructor. The bookmark is taken only from an active
    // dataset; otherwise m_position stays invalid and the destructor moves nothing.
    m_dataSet.disableControls();
    if (m_dataSet.isActive())
        m_position = m_dataSet.bookmark();
    for (DataSetEvent event : detached) {
        // The handler is saved before the empty one replaces it; the other way round there would
        // be nothing left to give back.
        m_saved.append({event, m_dataSet.handler(event)});
        m_dataSet.setHandler(event, {});
    }
}

DataSetPause::~DataSetPause()
{
    // Back to the record first, with the handlers still detached: the export's moves are nobody's scroll.
    try {
        // The bookmark is tested before use because the dataset may have been closed or changed
        // meanwhile. Exceptions are swallowed since one leaving a destructor would end the
        // program.
        if (m_dataSet.isActive() && m_position.isValid() && m_dataSet.bookmarkValid(m_position))
            m_dataSet.gotoBookmark(m_position);
    } catch (...) {
        // The record went away meanwhile: the cursor stays where the export left it.
    }
    // Handlers return after the move back and controls last, so neither of them sees the cursor
    // travelling.
    for (const auto &[event, handler] : m_saved)
        m_dataSet.setHandler(event, handler);
    m_dataSet.enableControls();
}

// ---------------------------------------------------------------------------------------------------

TscExcelExport::TscExcelExport(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("scExcelExport1"));
}

TscExcelExport::FileOpener &TscExcelExport::fileOpener()
{
    // Created on the first call and shared by the whole process: assigning through the returned
    // reference replaces the opener for every exporter.
    static FileOpener opener = [](const QString &file) {
        // fromLocalFile keeps characters such as "#" or "%" part of the path, where parsing the
        // text as a URL would give them a meaning.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    };
    return opener;
}

// Base 26 without a zero digit, hence the column - 1 in both steps. For 28, 27 % 26 = 1 gives "B"
// and 27 / 26 = 1 goes on; then 0 gives "A" and the loop ends: "AB". Zero or a negative column
// gives an empty text.
QString TscExcelExport::columnLetters(int column)
{
    QString letters;
    while (column > 0) {
        const int rest = (column - 1) % 26;
        letters.prepend(QChar(QLatin1Char('A').unicode() + rest));
        column = (column - 1) / 26;
    }
    return letters;
}

QString TscExcelExport::sheetTitle() const
{
    QString title = m_title.isEmpty()
                        ? QStringLiteral("Quorva - ") + (m_dataset ? m_dataset->objectName() : QString())
                        : m_title;
    // Each forbidden character is replaced one for one, so "Ventas/Norte" becomes "Ventas_Norte".
    for (QChar &c : title)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    // The cut comes before the apostrophes are removed, because it can itself leave one at the
    // end, and a sheet name may neither begin nor end with an apostrophe.
    title = title.left(31);
    while (title.startsWith(QLatin1Char('\'')))
        title.remove(0, 1);
    while (title.endsWith(QLatin1Char('\'')))
        title.chop(1);
    // Reached empty when the title consisted of apostrophes only.
    return title.isEmpty() ? QStringLiteral("Hoja1") : title;
}

// The field name must match exactly, while the label only has to contain the word, with or without
// its accent. Both are compared in upper case.
bool TscExcelExport::isIdentification(const Field &field)
{
    const QString name = upperCase(field.fieldName());
    if (name == QLatin1String("COD_EMPL") || name == QLatin1String("COD_RESP") ||
        name == QLatin1String("COD_FREP"))
        return true;
    const QString label = upperCase(field.displayLabel());
    return label.contains(QStringLiteral("IDENTIFICACIÓN")) ||
           label.contains(QStringLiteral("IDENTIFICACION"));
}

QString TscExcelExport::numberPattern(const QString &pattern)
{
    // The suite quotes literal text with either quote; the workbook only with double quotes.
    QString out;
    // Null outside a literal; inside one it holds the character that opened it, and only the same
    // character closes it. So 0 'kg' becomes 0 "kg".
    QChar quote;
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote) {
                out += QLatin1Char('"');
                quote = QChar();
            } else if (c != QLatin1Char('"')) {
                // A double quote inside a single-quoted literal is dropped, as it would end the
                // literal in the workbook's form.
                out += c;
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += QLatin1Char('"');
            continue;
        }
        out += c;
    }
    // A literal left open by the pattern is closed here, since the workbook needs its quotes in
    // pairs.
    if (!quote.isNull())
        out += QLatin1Char('"');
    return out;
}

// Scans from left to right: quoted literals first, then the AM/PM markers, then runs of one
// repeated letter. Named regional formats are expanded by calling itself on the regional pattern.
QString TscExcelExport::dateTimePattern(const QString &pattern)
{
    const FormatSettings &fs = FormatSettings::global();
    // The named formats of the suite (ddddd, c, t …) stand for the regional ones.
    bool ampm = false;
    QString out;
    const QString &p = pattern;
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p.at(i);
        // Lower-cased only to recognise the markers in either case; literals are taken from p and
        // keep their case.
        const QString rest = p.mid(i).toLower();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = p.indexOf(c, i + 1);
            // A literal without its closing quote runs to the end of the pattern.
            const QString literal = p.mid(i + 1, (end < 0 ? p.size() : end) - i - 1);
            out += QLatin1Char('"') + QString(literal).remove(QLatin1Char('"')) + QLatin1Char('"');
            i = end < 0 ? p.size() : end + 1;
            continue;
        }
        // The marker is only remembered here and appended after the loop. It must be caught before
        // the run handling, which would escape the "a" and take the "m" for a month.
        if (rest.startsWith(QLatin1String("am/pm"))) {
            ampm = true;
            i += 5;
            continue;
        }
        if (rest.startsWith(QLatin1String("ampm"))) {
            ampm = true;
            i += 4;
            continue;
        }
        if (rest.startsWith(QLatin1String("a/p"))) {
            out += QStringLiteral("A/P");
            i += 3;
            continue;
        }
        const QChar l = c.toLower();
        qsizetype run = 1;
        while (i + run < p.size() && p.at(i + run).toLower() == l)
            ++run;
        // Runs of one to four "d" are ordinary day codes and fall through to the branch that
        // copies them.
        if (l == QLatin1Char('d') && run == 5) {
            out += dateTimePattern(fs.shortDateFormat);
        } else if (l == QLatin1Char('d') && run >= 6) {
            out += dateTimePattern(fs.longDateFormat);
        } else if (l == QLatin1Char('c') && run == 1) {
            out +=
                dateTimePattern(fs.shortDateFormat) + QLatin1Char(' ') + dateTimePattern(fs.longTimeFormat);
        } else if (l == QLatin1Char('t')) {
            out += dateTimePattern(run == 1 ? fs.shortTimeFormat : fs.longTimeFormat);
        } else if (l == QLatin1Char('n')) {
            // The workbook has no "n": minutes are "m" beside hours or seconds. The run is held to
            // two because "mmm" would be a month name; "hh:nn" becomes "hh:mm".
            out += QString(qMin(run, 2), QLatin1Char('m'));
        } else if (l == QLatin1Char('z')) {
            // Fractions of a second are zeros in the workbook, three at most: "ss.zzz" becomes
            // "ss.000".
            out += zeros(qMin(run, 3));
        } else if (QStringLiteral("dmyhs").contains(l)) {
            out += QString(run, l);
        } else if (QStringLiteral("/:.-, ()").contains(c)) {
            out += QString(run, c);
        } else {
            // Any other character is escaped one by one so that it appears as itself instead of
            // being read as a code.
            for (int k = 0; k < run; ++k)
                out += QLatin1Char('\\') + c;
        }
        i += run;
    }
    // Trimming removes the space left before a marker: "hh:nn ampm" has become "hh:mm " by now,
    // and the marker is then added with a single space.
    out = out.trimmed();
    if (ampm)
        out += QStringLiteral(" AM/PM");
    return out;
}

QString TscExcelExport::numberFormat(const Field &field, bool hasTime)
{
    const FormatSettings &fs = FormatSettings::global();
    const QString &display = field.displayFormat();
    switch (field.dataType()) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Memo:
        return QStringLiteral("@");
    case FieldType::Float:
    case FieldType::Currency:
        // Asked before the currency test, so an identification stored in a currency field shows
        // neither symbol nor decimals by default. With two regional decimals an ordinary real
        // number gets "#,##0.00" where an identification gets "0".
        if (isIdentification(field))
            return display.isEmpty() ? QStringLiteral("0") : numberPattern(display);
        if (field.dataType() == FieldType::Currency)
            return currencyPattern();
        return display.isEmpty() ? decimalsPattern(QStringLiteral("#,##0")) : numberPattern(display);
    case FieldType::SmallInt:
    case FieldType::Integer:
        return display.isEmpty() ? QStringLiteral("0") : numberPattern(display);
    case FieldType::Date:
        return dateTimePattern(display.isEmpty() ? fs.shortDateFormat : display);
    case FieldType::Time:
        return dateTimePattern(display.isEmpty() ? fs.shortTimeFormat : display);
    case FieldType::DateTime:
        // A display format of the field wins over hasTime, which only chooses between the regional
        // patterns.
        if (!display.isEmpty())
            return dateTimePattern(display);
        return hasTime ? dateTimePattern(fs.shortDateFormat + QLatin1Char(' ') + fs.shortTimeFormat)
                       : dateTimePattern(fs.shortDateFormat);
    // Large integers and booleans, among others, have no pattern: Formats::get returns null for
    // them and their cells keep the general format.
    default:
        return {};
    }
}

void TscExcelExport::ExportDataSet()
{
    // Cleared before the first check, so a failed or cancelled export never leaves the name of an
    // earlier file in writtenFile.
    m_written.clear();
    if (!m_dataset)
        throw Exception(QStringLiteral("Propiedad Dataset no ha sido asignada."));
    if (m_campos.isEmpty())
        throw Exception(QStringLiteral("Los campos a Exportar no han sido asignados."));
    if (!m_dataset->isActive() || m_dataset->isEmpty())
        throw Exception(QStringLiteral("La consulta no contiene registros para exportar."));
    // Binary fields are refused before the user is asked for a name. Graphic fields pass and leave
    // their cells without a value.
    for (const QString &name : std::as_const(m_campos)) {
        if (m_dataset->fieldByName(name)->dataType() == FieldType::Blob)
            throw Exception(QStringLiteral("La consulta tiene campos Binarios los cuales no pueden ser "
                                           "exportados a MS Excel.\rValide por favor."));
    }

    QString file = m_fileName;
    if (file.isEmpty()) {
        file = dialogs().saveFileName(QStringLiteral("Guardar Como"), {},
                                      fileDialogFilter(QStringLiteral("Libro de Excel (*.xlsx)|*.xlsx")));
        if (file.isEmpty())
            return;
        // Only a name from the dialog gets the default extension; one set through setFileName is
        // used as given.
        file = ExportTarget::withDefaultExtension(file, QStringLiteral("xlsx"));
    }

    {
        // The enclosing block destroys the wait window before the file is opened or a message is
        // shown. A parent that is no widget gives null, and the window then has no parent.
        TFrmEspera wait(qobject_cast<QWidget *>(parent()));
        if (auto *label = wait.findChild<QLabel *>(QStringLiteral("LblMensaje")))
            label->setText(QStringLiteral("Exportando a Excel, espere por favor."));
        wait.show();
        try {
            writeWorkbook(file);
        } catch (const EAbort &) {
            // An abort goes on unchanged, without the error prefix.
            throw;
        } catch (const EMaxColumnsReached &e) {
            // Caught before its base class and raised again as its own type, so callers can still
            // tell too many columns from other failures.
            throw EMaxColumnsReached(kErrorPrefix + e.message());
        } catch (const Exception &e) {
            throw Exception(kErrorPrefix + e.message());
        } catch (const std::bad_alloc &) {
            throw Exception(kErrorPrefix + QStringLiteral("Memoria insuficiente"));
        }
    }
    // Reached only once writeWorkbook has committed the file.
    m_written = file;

    if (m_showAfter) {
        if (!fileOpener()(file))
            dialogs().information(
                QStringLiteral("Se ha generado el archivo Excel correctamente.\rValide por favor."),
                QString());
    }
}

void TscExcelExport::writeWorkbook(const QString &file)
{
    DataSet &ds = *m_dataset;
    if (m_campos.size() > maxColumns)
        throw EMaxColumnsReached(
            QStringLiteral("El número máximo de columnas (%1) ha sido alcanzado.").arg(maxColumns));
    // The header takes the first row, so one row fewer is left for the records.
    if (ds.recordCount() > maxRows - 1)
        throw Exception(
            QStringLiteral("Se ha sobrepasado la cantidad de registros permitidos para la versión "
                           "de Excel."));

    // Declared before the guard, so on a failure the workbook is freed first and the target is
    // destroyed after it.
    ExportTarget target(file);
    const QByteArray workPath = QFile::encodeName(target.workPath());
    lxw_workbook_options options{};
    // In this mode a row is flushed as soon as a later one begins, so cells must be written in row
    // order and an earlier row cannot be revisited.
    options.constant_memory = LXW_TRUE;
    // Allows the parts inside the package to grow past the 4 GB limit of plain ZIP.
    options.use_zip64 = LXW_TRUE;
    WorkbookGuard guard;
    guard.workbook = workbook_new_opt(workPath.constData(), &options);
    if (!guard.workbook)
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1").arg(file));
    const QByteArray sheetName = sheetTitle().toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(guard.workbook, sheetName.constData());
    if (!sheet)
        throw Exception(QStringLiteral("No se pudo crear la hoja %1").arg(sheetTitle()));

    // Must stand before ds.first(), so that neither the jump to the first record nor the loop's
    // moves reach the scroll handlers.
    DataSetPause pause(ds, {DataSetEvent::BeforeScroll, DataSetEvent::AfterScroll});

    Formats formats(guard.workbook);
    QList<Column> columns;
    columns.reserve(m_campos.size());
    QByteArray buffer;
    for (int i = 0; i < m_campos.size(); ++i) {
        Field *f = ds.fieldByName(m_campos.at(i));
        Column column;
        column.field = f;
        column.type = f->dataType();
        bool hasTime = false;
        // The cursor has not moved yet, so the record the user stood on decides for the whole
        // column whether times are shown. A null value there counts as having no time.
        if (column.type == FieldType::DateTime && !f->isNull())
            hasTime = f->asDateTime().hasTime();
        column.format = formats.get(numberFormat(*f, hasTime));
        columns.append(column);
        const auto col = static_cast<lxw_col_t>(i);
        writeText(sheet, 0, col, f->displayName(), nullptr, buffer);
        if (f->size() > 30) {
            // A size of 80 gives a width of 80, whereas 4000 is beyond the limit and gives 30.
            const double width = f->size() <= kMaxWidth ? f->size() : 30;
            check(worksheet_set_column(sheet, col, col, width, nullptr));
        }
    }

    lxw_row_t row = 1;
    for (ds.first(); !ds.eof(); ds.next(), ++row) {
        // Guards the loop itself, should the dataset deliver more records than recordCount
        // announced. Rows count from 0, so the last one accepted is maxRows - 1.
        if (row >= static_cast<lxw_row_t>(maxRows))
            throw Exception(QStringLiteral("Se ha sobrepasado la cantidad de registros permitidos para la "
                                           "versión de Excel."));
        for (int i = 0; i < columns.size(); ++i) {
            const Column &c = columns.at(i);
            const auto col = static_cast<lxw_col_t>(i);
            const Variant value = c.field->value();
            // An empty value still gets a blank cell where the column has a format, so that a
            // value typed there later is shown in it.
            if (value.isNullOrEmpty()) {
                if (c.format)
                    check(worksheet_write_blank(sheet, row, col, c.format));
                continue;
            }
            switch (c.type) {
            case FieldType::String:
            case FieldType::WideString:
                // Text made of blanks only trims to an empty string, which the writer treats as a
                // blank cell.
                writeText(sheet, row, col, trim(value.toString()), c.format, buffer);
                break;
            case FieldType::Memo:
                writeText(sheet, row, col, trim(value.toString().left(kMemoLimit)), c.format, buffer);
                break;
            case FieldType::SmallInt:
            case FieldType::Integer:
            case FieldType::LargeInt:
            case FieldType::Float:
                check(worksheet_write_number(sheet, row, col, value.toDouble(), c.format));
                break;
            case FieldType::Currency:
                check(worksheet_write_number(sheet, row, col, value.toCurrency().toDouble(), c.format));
                break;
            case FieldType::Boolean:
                check(worksheet_write_boolean(sheet, row, col, value.toBool() ? 1 : 0, c.format));
                break;
            case FieldType::Date:
            case FieldType::Time:
            case FieldType::DateTime:
                // A sheet has no date type: the serial is a plain number, with noon adding 0.5,
                // and only the column's format makes it read as a date.
                check(worksheet_write_number(sheet, row, col, value.toDateTime().toDays(), c.format));
                break;
            case FieldType::Blob:
            case FieldType::Graphic:
                // A picture is no cell value.
                if (c.format)
                    check(worksheet_write_blank(sheet, row, col, c.format));
                break;
            default:
                writeText(sheet, row, col, value.toString(), c.format, buffer);
                break;
            }
        }
        TFrmEspera::keepPainting();
        // Give freed memory back now and then, as a long export on a small workstation needs it.
        if (row % 40000 == 0)
            malloc_trim(0);
    }

    // The guard has to let go before the close, or its destructor would free the workbook a second
    // time.
    lxw_workbook *workbook = guard.workbook;
    guard.workbook = nullptr; // closing frees it, whatever the result
    // The package is assembled here, so a full disk may show up only now, after the rows seemed
    // written.
    const lxw_error closed = workbook_close(workbook);
    if (closed != LXW_NO_ERROR)
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1: %2")
                            .arg(file, QString::fromUtf8(lxw_strerror(closed))));
    // Comes after a successful close, because only then is the working file a complete workbook.
    target.commit();
    malloc_trim(0);
}

} // namespace quorva
