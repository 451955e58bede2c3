/*
 * Makes captions on a form work as links that start a program or open a web address, filtered by
 * the record on screen. The AsignarEventosMouseDown variants drop the old entries, record new ones
 * through GenerarInfoLabels and then have the event filter installed on each caption. A left click
 * goes from eventFilter to ClickLabel, which builds an SQL condition with CondicionFiltro and
 * hands it to ejecutarPrograma or abrirDireccion. Keys registered with CrearLlavesInformacion are
 * kept apart from the entries and take precedence over the caption's own field. Exceptions raised
 * on the way end in eventFilter.
 */
#include "framework/QInfoAyuda.h"

#include "QVeParams/qveparams.h"
#include "framework/Ugnnorma.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/inifile.h"
#include "platform/core/libraryloader.h"
#include "platform/core/paths.h"
#include "platform/data/dataset.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dialogs.h"
#include "qvesrlocal/qvesrlocal.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QUrl>

namespace quorva {

namespace {

// Stands in when the settings file gives no offset or one outside the accepted range.
constexpr int kDefaultOffset = 100;
// What every program of the suite hands the parameters library before it opens a web program.
const char16_t kSignature[] = u"Quorva Vesper Linux 12.6";

// One closing separator is dropped, so "A;B;" and "A;B" both give two items and an empty text
// gives none. An empty item in the middle stays, which keeps positions aligned when two lists are
// paired.
QStringList splitList(const QString &text)
{
    QStringList items = text.split(QLatin1Char(';'));
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

// Inner apostrophes are doubled so that the value stays one SQL literal: O'Neil becomes 'O''Neil'.
QString quoted(const QString &text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

// Decides the form of a comparison: these types are quoted and compared through UPPER, the others
// are embedded as the field's text.
bool isTextField(const Field &field)
{
    return field.dataType() == FieldType::String || field.dataType() == FieldType::WideString ||
           field.dataType() == FieldType::Memo;
}

// The data-aware edit a caption belongs to, and the dataset behind it.
DbEdit *editOf(QLabel *label)
{
    // The link from caption to edit is the label's buddy; without one, or with a buddy of another
    // class, the result is null and callers must expect that.
    return label ? qobject_cast<DbEdit *>(label->buddy()) : nullptr;
}

DataSet *dataSetOf(QLabel *label)
{
    DbEdit *edit = editOf(label);
    return edit && edit->dataSource() ? edit->dataSource()->dataSet() : nullptr;
}

// Changes a copy of the label's palette, so its other colours stay as they were.
void setLabelColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

TQInfoAyuda::TQInfoAyuda(QObject *parent)
    : QObject(parent)
{}

TQInfoAyuda::~TQInfoAyuda()
{
    // The labels may outlive this object, and Qt would not undo the hand cursor or the hover
    // colour by itself.
    quitarEntradas();
}

// An empty palette makes the label inherit its colours again, which also discards a palette set on
// it before it became a link. The key lists of CrearLlavesInformacion are left untouched.
void TQInfoAyuda::quitarEntradas()
{
    for (const TInfoAyudaControls &entry : m_controls) {
        if (QLabel *label = entry.ObjetoLabel) {
            label->removeEventFilter(this);
            label->unsetCursor();
            label->setPalette(QPalette());
        }
    }
    m_controls.clear();
}

// Records the entry and nothing more: the caption reacts to the mouse once
// AsignarEventosMouseControls has run after it.
void TQInfoAyuda::GenerarInfoLabels(QLabel *pLabel, const QString &pPath, qint32 pHandleTareas,
                                    const QString &pParametros)
{
    TInfoAyudaControls entry;
    entry.ObjetoLabel = pLabel;
    entry.Path = pPath;
    entry.HandleTareas = pHandleTareas;
    entry.Parametros = pParametros;
    m_controls << entry;
}

// Labels and paths are matched by position. The old entries go first, so a list of another length,
// or a value that is no array, leaves no caption linked. A null path still makes an entry, which
// shows the hand cursor but is skipped by ClickLabel.
void TQInfoAyuda::AsignarEventosMouseDown(const QList<QObject *> &labels, const Variant &paths)
{
    quitarEntradas();
    const VariantList items = paths.isArray() ? paths.toList() : VariantList{};
    if (labels.size() != items.size())
        return;
    for (int i = 0; i < labels.size(); ++i)
        if (auto *label = qobject_cast<QLabel *>(labels.at(i)))
            GenerarInfoLabels(label, items.at(i).isNullOrEmpty() ? QString() : items.at(i).toString(), 0,
                              QString());
    AsignarEventosMouseControls();
}

// Each element of pairs is itself an array: the path and, optionally, its parameters. As in the
// other variant, unequal lengths leave every caption unlinked; here an element without a path is
// passed over and gets no entry.
void TQInfoAyuda::AsignarEventosMouseDownDLL(const QList<QObject *> &labels, qint32 pHandleTareas,
                                             const Variant &pairs)
{
    quitarEntradas();
    const VariantList items = pairs.isArray() ? pairs.toList() : VariantList{};
    if (labels.size() != items.size())
        return;
    for (int i = 0; i < labels.size(); ++i) {
        try {
            auto *label = qobject_cast<QLabel *>(labels.at(i));
            if (!label || !items.at(i).isArray())
                continue;
            const VariantList pair = items.at(i).toList();
            if (pair.isEmpty() || pair.at(0).isNull())
                continue;
            GenerarInfoLabels(label, pair.at(0).toString(), pHandleTareas,
                              pair.size() > 1 && !pair.at(1).isNullOrEmpty() ? pair.at(1).toString()
                                                                             : QString());
        } catch (const Exception &) {
            // One malformed element leaves the other captions working.
        }
    }
    AsignarEventosMouseControls();
}

void TQInfoAyuda::AsignarEventosMouseControls()
{
    for (const TInfoAyudaControls &entry : m_controls) {
        QLabel *label = entry.ObjetoLabel;
        if (!label)
            continue;
        label->setCursor(Qt::PointingHandCursor);
        label->removeEventFilter(this); // a label with several entries is watched once
        label->installEventFilter(this);
    }
}

// Pairs the two lists by position and drops the surplus of the longer one: "E.COD;E.NUM" with
// "COD_A;NUM_A" is stored as "E.COD,COD_A;E.NUM,NUM_A;". The first list holds the SQL columns, the
// second the dataset fields that supply their values.
void TQInfoAyuda::CrearLlavesInformacion(const QString &pStringCampos, const QString &pStringLlaves,
                                         QLabel *PLblInfo)
{
    if (!PLblInfo)
        return;
    const QStringList campos = splitList(pStringCampos);
    const QStringList llaves = splitList(pStringLlaves);
    if (campos.isEmpty() || llaves.isEmpty())
        return;
    QString pairs;
    for (int i = 0; i < std::min(campos.size(), llaves.size()); ++i)
        pairs += campos.at(i) + QLatin1Char(',') + llaves.at(i) + QLatin1Char(';');
    // Both lists must grow together, because CondicionFiltro uses a label's index in one to read
    // the other. It takes the first match, so the earliest registration of a label counts.
    m_llaves << pairs;
    m_llaveLabels << PLblInfo;
}

bool TQInfoAyuda::eventFilter(QObject *watched, QEvent *event)
{
    auto *label = qobject_cast<QLabel *>(watched);
    if (!label)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        setLabelColour(label, Qt::blue);
        break;
    case QEvent::Leave:
        // Goes back to the application's default text colour, not to one remembered from before
        // the hover.
        setLabelColour(label, QPalette().color(QPalette::WindowText));
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Exceptions are caught here because Qt does not support them passing through its
            // event delivery. EAbort ends the click silently; other errors of the framework are
            // shown.
            try {
                ClickLabel(label);
            } catch (const EAbort &) {
            } catch (const Exception &e) {
                dialogs().error(e.message());
            }
            // The left press is consumed; hover events and other buttons go on to the label.
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Every pair adds one " AND " term, so the result is meant to follow an existing condition. A
// numeric field holding 12 under column E.COD gives " AND E.COD =  12"; text is trimmed and
// compared in upper case on both sides.
QString TQInfoAyuda::condicionConLlaves(const QString &llaves, DataSet *dataSet) const
{
    QString condition;
    for (const QString &pair : splitList(llaves)) {
        const QString column = pair.section(QLatin1Char(','), 0, 0);
        const QString fieldName = pair.section(QLatin1Char(','), 1);
        Field *field = dataSet ? dataSet->findField(fieldName) : nullptr;
        // A caption without a dataset ends here too, so the click reports the field and opens
        // nothing.
        if (!field)
            throw Exception(QStringLiteral("No se encontró el campo '") + fieldName + QStringLiteral("'"));
        condition += QStringLiteral(" AND ");
        // A null key is compared with 0, or '0' for text, instead of being left out. A null
        // SmallInt is the exception: it discards the terms already built as well.
        if (field->isNull()) {
            if (isTextField(*field))
                condition += column + QStringLiteral(" = ") + QStringLiteral("'0'");
            else if (field->dataType() == FieldType::SmallInt)
                return QString(); // no key: the program opens without a filter
            else
                condition += column + QStringLiteral(" = ") + QStringLiteral("0");
        } else if (isTextField(*field)) {
            condition += QStringLiteral(" UPPER(") + column + QStringLiteral(") = ") +
                         QStringLiteral("UPPER (") + quoted(field->asString().trimmed()) +
                         QStringLiteral(")");
        } else {
            condition += column + QStringLiteral(" = ") + QLatin1Char(' ') + field->asString();
        }
    }
    return condition;
}

// Registered keys decide first. Otherwise the edit's own field supplies column and value, such as
// "AND COD_EMPL = 12", and a null or missing field means no filter, unlike a null key.
QString TQInfoAyuda::CondicionFiltro(QLabel *label) const
{
    const int keys = int(m_llaveLabels.indexOf(label));
    if (label && keys >= 0)
        return condicionConLlaves(m_llaves.at(keys), dataSetOf(label));
    DbEdit *edit = editOf(label);
    Field *field = edit ? edit->field() : nullptr;
    if (!field || field->isNull())
        return QString();
    if (isTextField(*field))
        return QStringLiteral("AND UPPER(") + field->fieldName() + QStringLiteral(") = ") +
               QStringLiteral("UPPER(") + quoted(field->asString().trimmed()) + QStringLiteral(")");
    return QStringLiteral("AND ") + field->fieldName() + QStringLiteral(" = ") + field->asString();
}

void TQInfoAyuda::ClickLabel(QLabel *label)
{
    // Looping over a copy keeps the iteration valid if the entries are replaced while one is being
    // opened.
    const QList<TInfoAyudaControls> entries = m_controls;
    for (const TInfoAyudaControls &entry : entries) {
        if (entry.ObjetoLabel != label || entry.Path.trimmed().isEmpty())
            continue;
        // The text may stand anywhere in the path and in any case. Several entries of one label
        // open one after the other, until one raises an exception.
        const bool web = entry.Path.contains(QLatin1String("HTTP"), Qt::CaseInsensitive);
        if (!web && entry.Parametros.isEmpty())
            ejecutarPrograma(entry, CondicionFiltro(label));
        else if (web)
            abrirDireccion(entry, CondicionFiltro(label), dataSetOf(label));
        // Entries of the library variant carry parameters of their own and launch nothing here.
    }
}

// The path is cut at its first blank: "c:\Quorva\x.exe 1 2" gives the program and the arguments 1
// and 2. A program's own path therefore cannot contain a blank.
void TQInfoAyuda::ejecutarPrograma(const TInfoAyudaControls &entry, const QString &condition)
{
    const QString path = entry.Path.trimmed();
    const int blank = int(path.indexOf(QLatin1Char(' ')));
    QString program = blank < 0 ? path : path.left(blank);
    // The suite's entries name their programs below c:\Quorva; the installation keeps them in its root.
    if (program.startsWith(QLatin1String("c:\\quorva"), Qt::CaseInsensitive)) {
        // When the path cannot be mapped, the program is tried as written.
        try {
            program = Paths::fromSuitePath(program);
        } catch (const Exception &) {
        }
    }
    const QStringList given =
        blank < 0 ? QStringList() : path.mid(blank + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);

    // Bringing the program up to date never stops it from starting: an old program still serves.
    try {
        // The loaded library is kept for later clicks; after a failed load the next click tries
        // again and repeats the message.
        if (!gHqvesrlocal) {
            gHqvesrlocal = LibraryLoader::load(QStringLiteral("qvesrlocal.dll"));
            if (!gHqvesrlocal)
                dialogs().information(QStringLiteral("No fue posible cargar la Librería de Actualización de "
                                                     "Programas Quorva 12.6: qvesrlocal.dll"));
        }
        // Arguments the entry lacks are passed as empty strings. The pointers are valid during
        // this call, since the temporary strings behind them end with it.
        if (gHqvesrlocal)
            if (auto update = gHqvesrlocal->function<ActProgServFn>("actprogserv"))
                update(reinterpret_cast<const char16_t *>(given.value(0).utf16()),
                       reinterpret_cast<const char16_t *>(given.value(1).utf16()),
                       reinterpret_cast<const char16_t *>(program.utf16()));
    } catch (const Exception &) {
    }

    // The condition is one argument, whatever it holds: nothing on screen reaches a shell.
    QStringList arguments = given;
    // Added even when empty, so the program receives it as its last argument in every case.
    arguments << condition;
    const bool started = QProcess::startDetached(program, arguments);
    if (!started)
        dialogs().error(QStringLiteral("No fue posible iniciar el programa: ") + program);
}

// Decodes what follows "Q=", puts in the current company, appends the condition and encodes the
// whole again behind the unchanged head.
void TQInfoAyuda::abrirDireccion(const TInfoAyudaControls &entry, const QString &condition, DataSet *dataSet)
{
    const int at = int(entry.Path.toUpper().indexOf(QLatin1String("Q=")));
    const QString head = at < 0 ? entry.Path : entry.Path.left(at + 2);
    QString parameters = at < 0 ? QString() : Desencriptar(entry.Path.mid(at + 2));

    QStringList lines = parameters.split(QLatin1Char('&'));
    if (lines.size() >= 3) {
        Field *company = dataSet ? dataSet->findField(QStringLiteral("COD_EMPR")) : nullptr;
        const QString code = company ? company->asString() : QString::number(applicationTag());
        QString &third = lines[2];
        int digits = 0;
        while (digits < third.size() && third.at(digits).isDigit())
            ++digits;
        // The leading digits of the third part give way to the company code and the rest stays:
        // with code 7, "a&b&3X" becomes "a&b&7X".
        third = code + third.mid(digits);
    }
    parameters = lines.join(QLatin1Char('&'));
    // With fewer than seven parts the condition becomes a part of its own, so "a&b&7" ends in
    // &"AND X = 1". From seven parts on it joins the last one after a blank.
    if (parameters.count(QLatin1Char('&')) < 6)
        parameters += QStringLiteral("&\"") + condition + QLatin1Char('"');
    else
        parameters += QStringLiteral(" \"") + condition + QLatin1Char('"');
    // Encoding leaves digits alone, so the quotes, blanks and ampersands of the condition need no
    // URL escaping.
    const QString address = head + Encriptar(parameters);

    QString error;
    // Without the library the address is not opened; a library that lacks SetParams does not
    // prevent it.
    CompanionLibrary *params = LibraryLoader::load(QStringLiteral("QVeParams.dll"), &error);
    if (!params) {
        dialogs().error(
            QStringLiteral("No ha sido posible encontrar la librería de parámetros Quorva Vesper: "
                           "QVeParams.dll\rVerifique con el administrador del sistema por favor."));
        return;
    }
    if (auto set = params->function<SetParamsFn>("SetParams"))
        set(kSignature);
    const bool opened = QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
    if (!opened)
        dialogs().error(QStringLiteral("No fue posible abrir la dirección: ") + head);
}

// Read again at each call. Encoding and decoding must find the same value, or the text comes back
// shifted.
int TQInfoAyuda::DesplazamientoCifrado()
{
    const IniFile settings(Paths::fromSuitePath(QStringLiteral("c:\\Quorva\\Version\\textos.ini")));
    const int offset =
        settings.readInteger(QStringLiteral("InfoAyuda"), QStringLiteral("Desplazamiento"), kDefaultOffset);
    // Every code the suite sends (Latin-1) must stay a three-digit number once raised.
    return offset >= 100 && offset <= 999 - 255 ? offset : kDefaultOffset;
}

// Each character becomes its code plus the offset, in three digits, with the places interleaved.
// With offset 100, "ABCD" gives 165 and 167 from the front and 166 and 168 from the end:
// "165167168166".
QString TQInfoAyuda::Encriptar(const QString &text)
{
    const int offset = DesplazamientoCifrado();
    const int n = int(text.size());
    QList<int> codes(n);
    int front = 0;
    int back = n - 1;
    for (int i = 0; i < n; ++i) {
        const int code = text.at(i).unicode() + offset;
        // A fourth digit would break the fixed width that Desencriptar relies on; with offset 100
        // the highest code accepted is 899.
        if (code > 999)
            throw Exception(QStringLiteral("Carácter no admitido en los parámetros de la dirección: ") +
                            text.at(i));
        // The 1st, 3rd … take the first places; the 2nd, 4th … the last ones from the end backwards.
        if (i % 2 == 0)
            codes[front++] = code;
        else
            codes[back--] = code;
    }
    QString result;
    result.reserve(n * 3);
    for (int code : codes)
        result += QString::number(code);
    return result;
}

QString TQInfoAyuda::Desencriptar(const QString &text)
{
    const int offset = DesplazamientoCifrado();
    // Codes are read in groups of three digits, so another length cannot be valid; an empty text
    // decodes to an empty one.
    if (text.size() % 3 != 0)
        throw Exception(QStringLiteral("Los parámetros de la dirección no son válidos"));
    const int n = int(text.size()) / 3;
    // The first ceil(n/2) codes are the 1st, 3rd … characters in order; the rest the 2nd, 4th … from the
    // end backwards.
    const int odd = (n + 1) / 2;
    QString result(n, QChar());
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        const int code = text.mid(i * 3, 3).toInt(&ok) - offset;
        if (!ok || code < 0)
            throw Exception(QStringLiteral("Los parámetros de la dirección no son válidos"));
        // For "165167168166" n is 4 and odd is 2: the third code, at i = 2, goes to 2 * (4 - 1 -
        // 2) + 1 = 3 and restores D as the last character.
        const int original = i < odd ? 2 * i : 2 * (n - 1 - i) + 1;
        result[original] = QChar(code);
    }
    return result;
}

} // namespace quorva
