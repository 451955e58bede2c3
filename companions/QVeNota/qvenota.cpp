/*
 * Prints the notes kept on a form, or on one value of one of its fields, with their alert data and
 * attached file names, and shows the result in a modal preview. PImprimirNota gathers its
 * arguments into a Target, and printNotes opens the matching notes and then the form's
 * attachments. NoteTexts indexes the attachments by note and answers the bracketed names of the
 * layout from the row on which the notes dataset stands. The target, the notes dataset and
 * NoteTexts must therefore outlive the report's prepare().
 */
#include "qvenota.h"

#include "QVeComun/companioncommon.h"
#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/report/reportengine.h"
#include "platform/report/reportoutput.h"
#include "platform/report/reportpreview.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <QHash>
#include <QPrinter>
#include <QThread>

using namespace quorva;
using namespace quorva::companions;

namespace {

// The notes a user sees on a target: his own and every generic one, as the notes window lists them.
const QString notesOfTarget = QStringLiteral(
    "SELECT * FROM GN_NOTAS WHERE (UPPER(FOR_NOTA) LIKE UPPER(:FORMA) AND UPPER(USU_NOTA) LIKE "
    "UPPER(:USUARIO) AND %1) OR (UPPER(TIP_ALER) = 'G' AND UPPER(FOR_NOTA) LIKE UPPER(:FORMA) AND %1) "
    "ORDER BY RMT_NOTA");
// Takes the place of both %1 marks in the query, so generic notes are narrowed to the same field
// and value as the user's own. CAMPO and VALOR exist as parameters only when this condition is
// used.
const QString fieldCondition =
    QStringLiteral("UPPER(CAM_NOTA) LIKE UPPER(:CAMPO) AND UPPER(CON_CAMP) LIKE UPPER(:VALOR)");
// A note without a field name belongs to the screen as a whole.
const QString wholeScreen = QStringLiteral("CAM_NOTA IS NULL");

// What the notes hang on. A blank field means the whole screen, and the value then plays no part
// in the query; the alias is only printed in the heading.
struct Target
{
    QString user, form, field, value, alias;
};

// Sets the value alone and leaves the parameter's type as it is. Call it after the statement is
// set and before the dataset is opened.
void bind(SClientDataSet &ds, const QString &name, const Variant &value)
{
    params::byName(ds.params(), name).value = value;
}

// Returned closed, so that the caller can bind the parameters before opening it.
std::unique_ptr<SClientDataSet> dataSet(SDCOMConnection &server, const char *name, const char *provider,
                                        const QString &statement)
{
    auto ds = std::make_unique<SClientDataSet>();
    ds->setObjectName(QLatin1String(name));
    ds->setProviderName(QLatin1String(provider));
    ds->setRemoteServer(&server);
    ds->setCommandText(statement);
    return ds;
}

// Accepts both separators, whichever comes last. In "C:\docs\a.pdf" the last one is at 7, so the
// text from 8 on, "a.pdf", is returned; with none, -1 + 1 gives 0 and the whole text comes back.
QString fileNameOf(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

// A null date gives an empty text instead of a formatted one.
QString dateText(const Field *f, bool withTime)
{
    if (f->isNull())
        return QString();
    return f->asDateTime().toQDateTime().toString(withTime ? QStringLiteral("dd/MM/yyyy HH:mm")
                                                           : QStringLiteral("dd/MM/yyyy"));
}

// An unknown or blank code gives an empty caption, which alert() takes as a sign to leave the
// priority out.
QString priorityCaption(const QString &code)
{
    if (code == QLatin1String("0"))
        return QStringLiteral("Alta");
    if (code == QLatin1String("1"))
        return QStringLiteral("Media");
    if (code == QLatin1String("2"))
        return QStringLiteral("Baja");
    return QString();
}

// Only a capital "S" counts as yes; other contents, blanks included, read as "No".
QString yesNo(const Field *f)
{
    return f->asString().trimmed() == QLatin1String("S") ? QStringLiteral("Sí") : QStringLiteral("No");
}

// The printed notes: one block per note of the "Notas" dataset; the block's texts are computed from the
// current note by the report's GetValue handler.
report::ReportLayout notesLayout()
{
    using namespace report;
    ReportLayout layout;
    layout.title = QStringLiteral("Notas");
    // Positions and widths are derived from the printable width, so the title's 0.65 and the
    // date's 0.35 together fill one line on whatever paper the layout has.
    const double width = layout.printableWidth();
    // Word wrap follows stretch: a text allowed to grow is also allowed to break, while the others
    // keep to one line of fixed height.
    const auto text = [](const char *name, double left, double top, double w, double h, const QString &t,
                         double size = 12, bool bold = false, bool stretch = false) {
        ReportObject o;
        o.name = QLatin1String(name);
        o.left = left;
        o.top = top;
        o.width = w;
        o.height = h;
        o.text = t;
        o.fontSize = size;
        o.bold = bold;
        o.stretch = stretch;
        o.wordWrap = stretch;
        return o;
    };
    const auto line = [](const char *name, double top, double w) {
        ReportObject o;
        o.kind = ObjectKind::Line;
        o.name = QLatin1String(name);
        o.top = top;
        o.width = w;
        return o;
    };

    ReportBand header;
    header.kind = BandKind::PageHeader;
    header.name = QStringLiteral("Encabezado");
    header.height = 76;
    header.objects = {
        text("MemTitulo", 0, 0, width * 0.65, 24, QStringLiteral("Notas y alertas"), 18, true),
        text("MemFecha", width * 0.65, 0, width * 0.35, 20, QStringLiteral("[DATE] [TIME]"), 11),
        text("MemObjetivo", 0, 28, width, 18, QStringLiteral("[OBJETIVO]"), 12, false, true),
        text("MemUsuario", 0, 48, width, 18, QStringLiteral("[USUARIO]"), 11),
        line("LinEncabezado", 70, width),
    };
    // Index 1 is MemFecha in the list above; keep the two in step when adding or moving objects.
    header.objects[1].align = TextAlign::Right;
    header.stretch = true;

    ReportBand note;
    note.kind = BandKind::MasterData;
    note.name = QStringLiteral("Nota");
    // Must be the name under which printNotes adds the dataset, since that is what ties this band
    // to the notes.
    note.dataSet = QStringLiteral("Notas");
    note.stretch = true;
    note.height = 128;
    note.objects = {
        text("MemTema", 0, 6, width, 20, QStringLiteral("[NOTA_TEMA]"), 14, true, true),
        text("MemDatos", 0, 28, width, 18, QStringLiteral("[NOTA_DATOS]"), 11, false, true),
        text("MemLineas", 12, 48, width - 12, 18, QStringLiteral("[NOTA_LINEAS]"), 12, false, true),
        text("MemAlerta", 12, 68, width - 12, 18, QStringLiteral("[NOTA_ALERTA]"), 11, false, true),
        text("MemArchivos", 12, 88, width - 12, 18, QStringLiteral("[NOTA_ARCHIVOS]"), 11, false, true),
        line("LinNota", 120, width),
    };

    ReportBand footer;
    footer.kind = BandKind::PageFooter;
    footer.name = QStringLiteral("Pie");
    footer.height = 22;
    footer.objects = {
        text("MemPagina", 0, 2, width, 18, QStringLiteral("Página [PAGE#] de [TOTALPAGES#]"), 10)};
    footer.objects[0].align = TextAlign::Right;

    layout.bands = {header, note, footer};
    return layout;
}

// The texts of the current note's block.
class NoteTexts
{
public:
    // Reads all the attachments once into the hash, and does not keep the files dataset. The
    // target and the notes are held by reference.
    NoteTexts(const Target &target, SClientDataSet &notes, SClientDataSet &files)
        : m_target(target)
        , m_notes(notes)
    {
        for (files.first(); !files.eof(); files.next()) {
            const QString key = keyOf(files.fieldByName(QStringLiteral("FOR_NOTA"))->asString(),
                                      files.fieldByName(QStringLiteral("RMT_NOTA"))->asInteger());
            const QString path = files.fieldByName(QStringLiteral("RUT_FILE"))->asString().trimmed();
            const QString description = files.fieldByName(QStringLiteral("DES_FILE"))->asString().trimmed();
            // Appending keeps the order of the query, which sorts by path within each note. A file
            // with a description reads "a.pdf — Contrato", one without it just "a.pdf".
            m_files[key].append(description.isEmpty()
                                    ? fileNameOf(path)
                                    : fileNameOf(path) + QStringLiteral(" — ") + description);
        }
    }

    // Called by the report for the names in its texts. A name not handled here leaves the value
    // untouched, so names such as DATE or PAGE# are not answered by this handler. It reads the
    // notes dataset where it stands and never moves it, because the report is walking through it.
    void value(const QString &name, Variant &value) const
    {
        const auto is = [&](const char *n) {
            return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
        };
        if (is("OBJETIVO"))
            value = objective();
        else if (is("USUARIO"))
            value = QStringLiteral("Usuario: ") + m_target.user;
        else if (is("NOTA_TEMA"))
            value = QStringLiteral("Nota %1: %2").arg(f("RMT_NOTA")->asInteger()).arg(s("TEM_NOTA"));
        else if (is("NOTA_DATOS"))
            value = data();
        else if (is("NOTA_LINEAS"))
            value = lines();
        else if (is("NOTA_ALERTA"))
            value = alert();
        else if (is("NOTA_ARCHIVOS"))
            value = attachments();
    }

private:
    // Trimming and upper case make the same form match however each table pads or writes it. The
    // line break keeps the parts apart: form "A1" with note 2 and form "A" with note 12 would both
    // give "A12" without it.
    static QString keyOf(const QString &form, int number)
    {
        return form.trimmed().toUpper() + QLatin1Char('\n') + QString::number(number);
    }
    const Field *f(const char *column) const { return m_notes.fieldByName(QLatin1String(column)); }
    // Trimmed so that padded columns can be compared with one-letter codes.
    QString s(const char *column) const { return f(column)->asString().trimmed(); }

    // The value is shown only along with a field, as it means nothing without one.
    QString objective() const
    {
        QString text = QStringLiteral("Forma: ") + m_target.form;
        if (!m_target.field.isEmpty())
            text +=
                QStringLiteral("   Campo: ") + m_target.field + QStringLiteral("   Valor: ") + m_target.value;
        if (!m_target.alias.isEmpty())
            text += QStringLiteral("   ") + m_target.alias;
        return text;
    }
    // The date is left out when null, while author and type are printed for every note. Any type
    // other than "G" is shown as a user's note.
    QString data() const
    {
        QStringList parts;
        if (!f("FEC_NOTA")->isNull())
            parts.append(QStringLiteral("Fecha: ") + dateText(f("FEC_NOTA"), true));
        parts.append(QStringLiteral("Autor: ") + s("USU_NOTA"));
        parts.append(QStringLiteral("Tipo: ") + (s("TIP_ALER") == QLatin1String("G")
                                                     ? QStringLiteral("Genérica")
                                                     : QStringLiteral("Usuario")));
        return parts.join(QStringLiteral("   "));
    }
    QString lines() const
    {
        QStringList out;
        // Reads DES_NOT1 to DES_NOT5. Empty lines are skipped but the rest keep their own number,
        // so a note with its second line empty prints "1: ..." and then "3: ...".
        for (int i = 1; i <= 5; ++i) {
            const QString line =
                f(QStringLiteral("DES_NOT%1").arg(i).toLatin1().constData())->asString().trimmed();
            if (!line.isEmpty())
                out.append(QStringLiteral("%1: %2").arg(i).arg(line));
        }
        // The long text comes after the numbered lines; only when both are empty does the
        // placeholder text stand in for them.
        const QString longText = f("LIT_NOTA")->asString().trimmed();
        if (!longText.isEmpty())
            out.append(QStringLiteral("Texto: ") + longText);
        return out.isEmpty() ? QStringLiteral("(sin texto)") : out.join(QLatin1Char('\n'));
    }
    QString alert() const
    {
        // Without an alert the remaining alert columns are not looked at, so leftovers in them do
        // not get printed.
        if (s("ALE_NOTA") != QLatin1String("S"))
            return QStringLiteral("Alerta: No");
        QStringList parts{QStringLiteral("Alerta: Sí")};
        parts.append(QStringLiteral("Fecha Alerta: ") + dateText(f("FEC_ALER"), false));
        const QString priority = priorityCaption(s("PRI_ALER"));
        if (!priority.isEmpty())
            parts.append(QStringLiteral("Prioridad: ") + priority);
        parts.append(QStringLiteral("Cumplida: ") + yesNo(f("CUM_ALER")));
        // The recipient is added only when mail was asked for.
        parts.append(
            QStringLiteral("Correo: ") + yesNo(f("COR_ALER")) +
            (s("COR_ALER") == QLatin1String("S") ? QStringLiteral(" a ") + s("USU_ALTE") : QString()));
        return parts.join(QStringLiteral("   "));
    }
    QString attachments() const
    {
        // Must build its key as the constructor did. Looking up with value() gives an empty list
        // for a note without files and adds nothing to the hash.
        const QStringList names = m_files.value(keyOf(s("FOR_NOTA"), f("RMT_NOTA")->asInteger()));
        if (names.isEmpty())
            return QStringLiteral("Archivos: ninguno");
        return QStringLiteral("Archivos:\n") + names.join(QLatin1Char('\n'));
    }

    // Neither reference is owned; both objects must live as long as this one.
    const Target &m_target;
    SClientDataSet &m_notes;
    QHash<QString, QStringList> m_files;
};

// Widgets and the preview need a QApplication and its own thread; a plain QCoreApplication does
// not pass the cast.
bool usable()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    return application && QThread::currentThread() == application->thread();
}

void printNotes(QWidget *owner, SDCOMConnection &server, const Target &target)
{
    // Decides both the condition put into the query and which parameters are bound below; the two
    // must agree, as the whole-screen query has no CAMPO or VALOR.
    const bool whole = target.field.trimmed().isEmpty();
    auto notes =
        dataSet(server, "QryGnNotas", "DtsPGnNotas", notesOfTarget.arg(whole ? wholeScreen : fieldCondition));
    bind(*notes, QStringLiteral("FORMA"), target.form);
    bind(*notes, QStringLiteral("USUARIO"), target.user);
    if (!whole) {
        bind(*notes, QStringLiteral("CAMPO"), target.field);
        bind(*notes, QStringLiteral("VALOR"), target.value);
    }
    notes->open();
    // Checked before the attachments are fetched, so an empty result costs no second query and
    // shows a message instead of a blank report.
    if (notes->isEmpty()) {
        showInformation(QStringLiteral("No hay notas para imprimir."));
        return;
    }
    // Fetches the files of every note on the form, even of notes not being printed; NoteTexts then
    // picks them by form and number.
    auto files = dataSet(server, "QryGnNfile", "DtsPGnNfile",
                         QStringLiteral("SELECT * FROM GN_NFILE WHERE UPPER(RTRIM(FOR_NOTA)) = UPPER(:FORMA) "
                                        "ORDER BY RMT_NOTA, RUT_FILE"));
    // Trimmed to match the RTRIM on the column.
    bind(*files, QStringLiteral("FORMA"), target.form.trimmed());
    files->open();

    const NoteTexts texts(target, *notes, *files);
    report::Report notesReport(notesLayout());
    notesReport.addDataSet(QStringLiteral("Notas"), notes.get());
    // The handler holds texts by reference, so texts has to be declared before the report and stay
    // alive while it is prepared.
    notesReport.setGetValue([&texts](const QString &name, Variant &value) { texts.value(name, value); });
    // The notes are walked and their texts computed here; the preview afterwards works on the
    // prepared result.
    const report::PreparedReport prepared = notesReport.prepare();

    QPrinter printer(QPrinter::HighResolution);
    // The printer gets the report's paper before the preview is built on it.
    report::setReportPaper(printer, prepared);
    report::ReportPreview preview(prepared, printer, owner);
    preview.setWindowTitle(QStringLiteral("Notas - ") + target.form);
    preview.exec();
}

} // namespace

// Returns silently without a server or off the application's thread. The work runs inside guarded
// because exceptions must not leave a function called across a library boundary. The last argument
// is accepted for the callers' sake and not used.
extern "C" void PImprimirNota(std::uint64_t window, SDCOMConnection *server, const char16_t *user,
                              const char16_t *form, const char16_t *field, const char16_t *value,
                              const char16_t *alias, const char16_t *)
{
    if (!usable() || !server)
        return;
    guarded(
        [&] {
            const Target target{text(user), text(form), text(field), text(value), text(alias)};
            printNotes(windowOf(window), *server, target);
            return true;
        },
        false);
}
