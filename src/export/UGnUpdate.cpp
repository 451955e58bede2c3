/*
 * Lets a user type new values for the fields of a data set and turns them into one parameterised
 * UPDATE over the records its query selects. estructura lists the fields, llenarGrilla puts them
 * in the grid, and the modal run ends in BtnSiClick or a rejection. FboGn_EstructurarUpdate then
 * has construirUpdate read the grid again, take table and condition from the query text and number
 * the parameters. Statement and values belong together: valoresEnOrden orders the values for
 * binding, while sentenciaConValores writes them into the text.
 */
#include "UGnUpdate.h"

#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"
#include "server/SClientDataSet.h"

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace quorva {

namespace {

// The order must match the header labels and the column count given to the grid in the
// constructor.
enum Column { ColDescripcion, ColCampo, ColTipo, ColValor };

// Decides where a word ends for the scanners below: with the underscore counted as part of a name,
// the FROM in DATE_FROM is not taken for the keyword.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// Positions of a keyword in text as a whole word, outside quoted literals and at the outer level of
// parentheses; -1 when absent. from: where to start looking.
qsizetype findKeyword(const QString &text, const QString &keyword, qsizetype from = 0)
{
    // The scan starts at the beginning even when from is larger, because the quote and parenthesis
    // state at from depends on everything before it. A doubled quote inside a literal closes and
    // reopens it, which leaves the state right.
    QChar quote;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            continue;
        }
        if (c == u'(')
            ++depth;
        else if (c == u')')
            depth = std::max(0, depth - 1);
        // In "SELECT (SELECT X FROM B) FROM A" the first FROM lies at depth 1 and is passed over;
        // the second is the one returned.
        if (i < from || depth != 0)
            continue;
        if (text.mid(i, keyword.size()).compare(keyword, Qt::CaseInsensitive) != 0)
            continue;
        const bool starts = i == 0 || !isNameChar(text.at(i - 1));
        const qsizetype after = i + keyword.size();
        const bool ends = after >= text.size() || !isNameChar(text.at(after));
        if (starts && ends)
            return i;
    }
    return -1;
}

// "ORDER BY" with any blanks between the two words.
qsizetype findOrderBy(const QString &text, qsizetype from)
{
    qsizetype at = from;
    while ((at = findKeyword(text, QStringLiteral("ORDER"), at)) >= 0) {
        // Five is the length of ORDER. An ORDER that is not followed by BY, such as a column of
        // that name, is stepped over and the search goes on behind it.
        qsizetype next = at + 5;
        while (next < text.size() && text.at(next).isSpace())
            ++next;
        if (text.mid(next, 2).compare(QLatin1String("BY"), Qt::CaseInsensitive) == 0 &&
            (next + 2 >= text.size() || !isNameChar(text.at(next + 2))))
            return at;
        at += 5;
    }
    return -1;
}

// The word anywhere in the text, sub-statements included.
bool containsWord(const QString &text, const QString &word)
{
    // Explicit character sets stand in for the usual word boundary because $ and # count as part
    // of a name here. The word enters the pattern unescaped, so it must hold no characters special
    // to regular expressions.
    return text.contains(QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_$#])") + word +
                                                QStringLiteral("(?![A-Za-z0-9_$#])"),
                                            QRegularExpression::CaseInsensitiveOption));
}

QString joinedLines(const QString &sql)
{
    // The two-character line end comes first in the pattern so that it counts as one break.
    // Joining with a blank keeps the last word of a line apart from the first word of the next.
    QStringList lines = sql.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (QString &line : lines)
        line = trim(line);
    return lines.join(u' ');
}

QString plainNumber(double value)
{
    // The C locale writes a point as the decimal sign whatever the user's settings, since a comma
    // would split the number in SQL. The shortest form that reads back as the same value is used,
    // without an exponent.
    return QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest);
}

QString literal(const Variant &value)
{
    // Tested before the type, so an empty string is written as NULL and not as a pair of quotes.
    if (value.isNullOrEmpty())
        return QStringLiteral("NULL");
    switch (value.type()) {
    case VarType::DateTime:
        return quotedStr(formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), value.toDateTime()));
    case VarType::String:
        return quotedStr(value.toString());
    default:
        if (value.isNumeric())
            return plainNumber(value.toDouble());
        return quotedStr(varToStr(value));
    }
}

// A value typed for a number: the number in the user's decimal notation; whole numbers travel as
// integers so that an integer column takes them on every engine.
Variant numberValue(const QString &text)
{
    const double number = strToFloat(text);
    // The limit lies just under 2^53 (about 9.007e15), up to which a double holds every whole
    // number exactly. So 12 travels as an integer, while 12.5 and anything at or above the limit
    // stay doubles.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15)
        return Variant(static_cast<qint64>(number));
    return Variant(number);
}

// A value typed for a date-time: the user's short date (with an optional time), or the ISO form.
Variant dateValue(const QString &text)
{
    DateTime value;
    // The user's own format is tried first, so a text that fits both is read the user's way. The
    // ISO patterns follow from the most to the least detailed.
    if (tryStrToDateTime(text, value))
        return Variant(value);
    for (const char *pattern : {"yyyy-mm-dd hh:nn:ss", "yyyy-mm-dd hh:nn", "yyyy-mm-dd"})
        if (tryStrToDateTimeByFormat(text, QLatin1String(pattern), value))
            return Variant(value);
    return Variant(strToDateTime(text)); // raises the platform's conversion error
}

} // namespace

// ---- the SELECT's table and condition ---------------------------------------------------------------

ConsultaTabla analizarConsulta(const QString &sql)
{
    // "SELECT * FROM EMP E WHERE E.ID = 1 ORDER BY E.ID" gives table EMP, alias E and condition
    // "WHERE E.ID = 1". The condition keeps its WHERE, so construirUpdate can append it as it is.
    // Without an outer FROM the result stays at its defaults.
    ConsultaTabla result;
    const QString text = joinedLines(sql);
    const qsizetype from = findKeyword(text, QStringLiteral("FROM"));
    if (from < 0)
        return result;
    const qsizetype where = findKeyword(text, QStringLiteral("WHERE"), from + 4);
    const qsizetype order = findOrderBy(text, from + 4);
    // The table list ends at WHERE, or else at ORDER BY, or else at the end of the text.
    qsizetype listEnd = where >= 0 ? where : (order >= 0 ? order : text.size());
    const QString list = trim(text.mid(from + 4, listEnd - from - 4));
    // A comma in the list or the word JOIN anywhere in the text, sub-statements included, clears
    // the single-table mark.
    result.unaTabla = !list.contains(u',') && !containsWord(text, QStringLiteral("JOIN"));
    const qsizetype blank = list.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (blank < 0) {
        result.tabla = list;
    } else {
        result.tabla = list.left(blank);
        QString alias = trim(list.mid(blank));
        // The blank after AS is part of the test, so an alias that merely begins with those
        // letters, such as ASIG, stays whole.
        if (alias.startsWith(QLatin1String("AS "), Qt::CaseInsensitive))
            alias = trim(alias.mid(3));
        result.alias = alias;
    }
    if (where >= 0) {
        // The ordering is cut off, as an UPDATE has no use for it. An absent ORDER BY is -1, which
        // is never greater than a found WHERE, so the condition then runs to the end.
        const qsizetype end = order > where ? order : text.size();
        result.condicion = trim(text.mid(where, end - where));
    }
    return result;
}

// Removes the alias from column names, because the UPDATE names the table without one. With alias
// E, "WHERE E.ID = 1 AND T = 'E.X'" becomes "WHERE ID = 1 AND T = 'E.X'": quoted text is copied
// unchanged.
QString quitarAlias(const QString &condicion, const QString &alias)
{
    // Without an alias, or with a SELECT inside the condition, the text is returned as it came.
    if (alias.isEmpty() || containsWord(condicion, QStringLiteral("SELECT")))
        return condicion;
    const QString prefix = alias + u'.';
    QString out;
    QChar quote;
    for (qsizetype i = 0; i < condicion.size(); ++i) {
        const QChar c = condicion.at(i);
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        // The character before the prefix must not belong to a name; otherwise alias E would also
        // cut into "TE.ID".
        if ((i == 0 || !isNameChar(condicion.at(i - 1))) &&
            condicion.mid(i, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0) {
            // One less than the prefix length, since the loop adds the last step itself.
            i += prefix.size() - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// Writes each known value in place of its parameter: ":PGU_1" holding 12.5 becomes 12.5. Text in
// quotes is copied as it stands, and a parameter with no value in the list keeps its colon and
// name.
QString sentenciaConValores(const QString &statement, const ValoresSql &values)
{
    auto valueOf = [&values](const QString &name) -> const Variant * {
        // Names are compared without regard to case, and the first match wins.
        for (const auto &[n, v] : values)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    };
    QString out;
    QChar quote;
    for (qsizetype i = 0; i < statement.size(); ++i) {
        const QChar c = statement.at(i);
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        // A double colon is a type cast in PostgreSQL. Copying both characters at once keeps the
        // second from being read as the start of a parameter.
        if (c == u':' && i + 1 < statement.size() && statement.at(i + 1) == u':') {
            out += QStringLiteral("::");
            ++i;
            continue;
        }
        if (c == u':' && i + 1 < statement.size() &&
            (statement.at(i + 1).isLetter() || statement.at(i + 1) == u'_')) {
            qsizetype end = i + 1;
            // The longest possible name is taken, so the value of PGU_1 is not put into the start
            // of PGU_10.
            while (end < statement.size() &&
                   (statement.at(end).isLetterOrNumber() || statement.at(end) == u'_'))
                ++end;
            const QString name = statement.mid(i + 1, end - i - 1);
            if (const Variant *v = valueOf(name)) {
                out += literal(*v);
                i = end - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Gives one value for each name that parseNames returns, in that order, whatever the order in
// values. Parameters bound by position depend on this.
VariantList valoresEnOrden(const QString &statement, const ValoresSql &values)
{
    VariantList ordered;
    for (const QString &name : params::parseNames(statement)) {
        bool found = false;
        for (const auto &[n, v] : values)
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                ordered.append(v);
                found = true;
                break;
            }
        // Raising here keeps a missing value from shifting the later ones onto the wrong
        // parameters.
        if (!found)
            throw Exception(QStringLiteral("No se encontró el parámetro '%1'").arg(name));
    }
    return ordered;
}

// ---- the window ---------------------------------------------------------------------------------------

TFrmGnUpdate::TFrmGnUpdate(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmGnUpdate"));
    setWindowTitle(QStringLiteral("Actualización en Grupo"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto *help = new QLabel(QStringLiteral("Escriba en VALOR el nuevo valor de cada campo que desea cambiar "
                                           "en todos los registros seleccionados."),
                            this);
    help->setObjectName(QStringLiteral("LblAyuda"));
    help->setWordWrap(true);
    layout->addWidget(help);

    auto *search = new QHBoxLayout;
    auto *searchLabel = new QLabel(QStringLiteral("&Buscar:"), this);
    searchLabel->setObjectName(QStringLiteral("LblBuscar"));
    EdtBuscar = new QLineEdit(this);
    EdtBuscar->setObjectName(QStringLiteral("EdtBuscar"));
    EdtBuscar->setPlaceholderText(QStringLiteral("Descripción del campo"));
    EdtBuscar->setClearButtonEnabled(true);
    searchLabel->setBuddy(EdtBuscar);
    search->addWidget(searchLabel);
    search->addWidget(EdtBuscar, 1);
    layout->addLayout(search);

    StrngGrdUpdate = new QTableWidget(0, 4, this);
    StrngGrdUpdate->setObjectName(QStringLiteral("StrngGrdUpdate"));
    StrngGrdUpdate->setHorizontalHeaderLabels({QStringLiteral("DESCRIPCION"), QStringLiteral("CAMPO"),
                                               QStringLiteral("TIPO"), QStringLiteral("VALOR")});
    StrngGrdUpdate->verticalHeader()->hide();
    StrngGrdUpdate->verticalHeader()->setDefaultSectionSize(22);
    StrngGrdUpdate->setSelectionMode(QAbstractItemView::SingleSelection);
    StrngGrdUpdate->setSelectionBehavior(QAbstractItemView::SelectItems);
    // A value is typed as soon as the clerk starts writing in the cell, as in the suite's string grid.
    StrngGrdUpdate->setEditTriggers(QAbstractItemView::AllEditTriggers);
    StrngGrdUpdate->setAlternatingRowColors(true);
    QHeaderView *header = StrngGrdUpdate->horizontalHeader();
    header->setSectionResizeMode(ColDescripcion, QHeaderView::Interactive);
    header->setSectionResizeMode(ColValor, QHeaderView::Stretch);
    StrngGrdUpdate->setColumnWidth(ColDescripcion, 230);
    StrngGrdUpdate->setColumnWidth(ColCampo, 90);
    StrngGrdUpdate->setColumnWidth(ColTipo, 44);
    layout->addWidget(StrngGrdUpdate, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnSi = new QPushButton(icons::icon(QStringLiteral("dbn_APLICAR")), QStringLiteral("&Si"), this);
    BtnSi->setObjectName(QStringLiteral("BtnSi"));
    // Neither button may react as the dialog's default; otherwise Enter in the search box or in a
    // cell could press it.
    BtnSi->setDefault(false);
    BtnSi->setAutoDefault(false);
    BtnNo = new QPushButton(icons::icon(QStringLiteral("dbn_CANCELAR")), QStringLiteral("&No"), this);
    BtnNo->setObjectName(QStringLiteral("BtnNo"));
    BtnNo->setAutoDefault(false);
    for (QPushButton *b : {BtnSi, BtnNo}) {
        b->setMinimumWidth(90);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    connect(EdtBuscar, &QLineEdit::textChanged, this, &TFrmGnUpdate::EdtBuscarChange);
    // Exceptions are stopped here because they must not pass through Qt's event handling. EAbort
    // ends the attempt silently, while other errors show their message; the window stays open in
    // both cases, since accept was not reached.
    connect(BtnSi, &QPushButton::clicked, this, [this] {
        try {
            BtnSiClick();
        } catch (const EAbort &) {
        } catch (const Exception &e) {
            dialogs().error(e.message(), windowTitle());
        }
    });
    connect(BtnNo, &QPushButton::clicked, this, &QDialog::reject);
    resize(600, 440);
}

// Sorts field types into the letters that choose the conversion in construirUpdate. An empty
// result marks a type the UPDATE cannot write; rows of such a type are locked when
// FboGn_EstructurarUpdate runs the window.
QString TFrmGnUpdate::tipoCampo(int fieldType)
{
    switch (static_cast<FieldType>(fieldType)) {
    case FieldType::String:
    case FieldType::WideString:
        return QStringLiteral("S");
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Float:
        return QStringLiteral("N");
    case FieldType::DateTime:
        return QStringLiteral("D");
    default:
        return QString();
    }
}

void TFrmGnUpdate::PLsGn_GenerarEstructura(const DataSet *pQuery, TListaCampos &pLstCampos, bool pBoUpperCase)
{
    Q_UNUSED(pBoUpperCase);
    // Without a data set the list is left as it was.
    if (pQuery)
        estructura(*pQuery, pLstCampos);
}

// Appends to the list without emptying it, so filling the same list twice doubles its fields
// unless PLsGn_LiberarEstructura runs in between.
void TFrmGnUpdate::estructura(const DataSet &pQuery, TListaCampos &pLstCampos)
{
    // construirUpdate assigns ACT_USUA, ACT_HORA and ACT_ESTA itself; offering them in the grid
    // would let one column be assigned twice. The names are compared in upper case.
    static const QStringList excluded = {QStringLiteral("COD_EMPR"), QStringLiteral("ACT_USUA"),
                                         QStringLiteral("ACT_HORA"), QStringLiteral("ACT_ESTA"),
                                         QStringLiteral("ADJ_GUID"), QStringLiteral("CAS_CONT")};
    for (const Field *f : pQuery.fields()) {
        if (f->isCalculated() || excluded.contains(upperCase(f->fieldName())))
            continue;
        pLstCampos.append(TArregloCampos{f->fieldName(), f->displayLabel(),
                                         tipoCampo(static_cast<int>(f->dataType())), QString()});
    }
}

void TFrmGnUpdate::PLsGn_LiberarEstructura(TListaCampos &pLstCampos)
{
    pLstCampos.clear();
}

void TFrmGnUpdate::llenarGrilla(const TListaCampos &campos)
{
    // Starts from an empty grid, so values typed in an earlier run are gone. Entries without a
    // field name are skipped, hence a row number need not equal the position in the list.
    StrngGrdUpdate->setRowCount(0);
    for (const TArregloCampos &c : campos) {
        if (c.Campo.isEmpty())
            continue; // nothing to show or to change
        const int row = StrngGrdUpdate->rowCount();
        StrngGrdUpdate->insertRow(row);
        auto *descripcion = new QTableWidgetItem(c.Descripcion);
        descripcion->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto *campo = new QTableWidgetItem(c.Campo);
        campo->setFlags(Qt::ItemIsEnabled);
        auto *tipo = new QTableWidgetItem(c.Tipo);
        tipo->setFlags(Qt::ItemIsEnabled);
        tipo->setTextAlignment(Qt::AlignCenter);
        auto *valor = new QTableWidgetItem(c.Valor);
        valor->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        // The letters say little to a clerk: the hint says what the value is written as.
        QString hint;
        if (c.Tipo == QLatin1String("S"))
            hint = QStringLiteral("Texto");
        else if (c.Tipo == QLatin1String("N"))
            hint =
                QStringLiteral("Número, por ejemplo 1234%150").arg(FormatSettings::global().decimalSeparator);
        else if (c.Tipo == QLatin1String("D"))
            hint = QStringLiteral("Fecha, %1 o aaaa-mm-dd").arg(FormatSettings::global().shortDateFormat);
        tipo->setToolTip(hint);
        valor->setToolTip(hint);
        // From here the table owns the four items and deletes them with their row.
        StrngGrdUpdate->setItem(row, ColDescripcion, descripcion);
        StrngGrdUpdate->setItem(row, ColCampo, campo);
        StrngGrdUpdate->setItem(row, ColTipo, tipo);
        StrngGrdUpdate->setItem(row, ColValor, valor);
    }
    if (StrngGrdUpdate->rowCount() > 0)
        StrngGrdUpdate->setCurrentCell(0, ColValor);
}

// Moves to the first row whose description contains the text, ignoring case. Blank or unmatched
// text leaves the current cell where it is. No row is hidden.
void TFrmGnUpdate::EdtBuscarChange(const QString &text)
{
    const QString wanted = trim(text);
    if (wanted.isEmpty())
        return;
    for (int row = 0; row < StrngGrdUpdate->rowCount(); ++row) {
        const QTableWidgetItem *item = StrngGrdUpdate->item(row, ColDescripcion);
        if (item && item->text().contains(wanted, Qt::CaseInsensitive)) {
            StrngGrdUpdate->setCurrentCell(row, ColDescripcion);
            StrngGrdUpdate->scrollToItem(item, QAbstractItemView::PositionAtTop);
            return;
        }
    }
}

// The open editor is committed first because the loop below reads the stored items. commitData is
// a protected slot of the view, so it is called by name through the meta-object.
void TFrmGnUpdate::BtnSiClick()
{
    // A value still in its cell's editor (the clerk pressed Alt+S without leaving the cell) counts as
    // typed.
    // The grid's only widgets on its viewport are cell editors.
    for (QWidget *editor : StrngGrdUpdate->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (editor->isVisible())
            QMetaObject::invokeMethod(StrngGrdUpdate, "commitData", Q_ARG(QWidget *, editor));
    QList<CambioCampo> changes;
    for (int row = 0; row < StrngGrdUpdate->rowCount(); ++row) {
        const QString value = StrngGrdUpdate->item(row, ColValor)
                                  ? trim(StrngGrdUpdate->item(row, ColValor)->text())
                                  : QString();
        // A blank value means the field is not to change, so this window cannot be used to empty a
        // field.
        if (value.isEmpty())
            continue;
        changes.append({trim(StrngGrdUpdate->item(row, ColCampo)->text()), value});
    }
    if (changes.isEmpty())
        throw Exception(QStringLiteral("No Existen Modificaciones Para Actualizar!!!"));
    // Stored only once there is at least one change. The exception above leaves the window open
    // with its contents.
    m_cambios = changes;
    accept();
}

// Runs the window modally and, when accepted, returns the changes as text: ID with 5 and NOM with
// Ana give "ID=5,NOM=Ana". On a rejection it returns false and leaves pArCamposCambio untouched.
bool TFrmGnUpdate::FboGn_EstructurarCambios(const TListaCampos &pArCamposUpdate, QString &pArCamposCambio,
                                            bool pBoUpperCase)
{
    Q_UNUSED(pBoUpperCase);
    llenarGrilla(pArCamposUpdate);
    if (m_soloConTipo)
        // The statement can only write a field of a known type: the others take no value here.
        for (int row = 0; row < StrngGrdUpdate->rowCount(); ++row)
            if (StrngGrdUpdate->item(row, ColTipo)->text().isEmpty())
                StrngGrdUpdate->item(row, ColValor)->setFlags(Qt::ItemIsSelectable);
    // Cleared before the run so that a cancelled window does not keep the changes of an earlier
    // one.
    m_cambios.clear();
    setWindowTitle(QStringLiteral("Quorva %1 - Actualización en Grupo.").arg(QDate::currentDate().year()));
    if (exec() != QDialog::Accepted)
        return false;
    QStringList pairs;
    for (const auto &[field, value] : std::as_const(m_cambios))
        pairs << field + u'=' + value;
    pArCamposCambio = pairs.join(u',');
    return true;
}

// Reads the grid, not m_cambios, because the type column is needed to convert the values. One text
// field NOM over table EMP gives "Update EMP set NOM = :PGU_1", followed by the three ACT_
// assignments and the query's condition.
QString TFrmGnUpdate::construirUpdate(const QString &queryText, ValoresSql &values) const
{
    values.clear();
    QStringList assignments;
    for (int row = 0; row < StrngGrdUpdate->rowCount(); ++row) {
        const QString value = StrngGrdUpdate->item(row, ColValor)
                                  ? trim(StrngGrdUpdate->item(row, ColValor)->text())
                                  : QString();
        if (value.isEmpty())
            continue;
        const QString field = trim(StrngGrdUpdate->item(row, ColCampo)->text());
        const QString type = trim(StrngGrdUpdate->item(row, ColTipo)->text());
        // A date that cannot be read raises here, after the window has closed, so the error
        // reaches the caller of FboGn_EstructurarUpdate.
        Variant typed;
        if (type == QLatin1String("S"))
            typed = Variant(value);
        else if (type == QLatin1String("D"))
            typed = dateValue(value);
        else if (type == QLatin1String("N"))
            typed = numberValue(value);
        else
            continue; // a type the statement cannot write
        // The number counts values already stored, not grid rows: if only rows 2 and 5 are filled,
        // they become PGU_1 and PGU_2. It must be built before the append below.
        const QString name = QStringLiteral("PGU_%1").arg(values.size() + 1);
        values.append({name, typed});
        assignments << field + QStringLiteral(" = :") + name;
    }
    // Checked before the ACT_ columns are added, so a statement that would change only those is
    // never built.
    if (assignments.isEmpty())
        return QString();
    // These three parameters are not put into values. The caller has to add them before binding,
    // or valoresEnOrden raises for the missing name.
    assignments << QStringLiteral("ACT_USUA = :PST_COD_USUA") << QStringLiteral("ACT_HORA = :PDT_ACT_HORA")
                << QStringLiteral("ACT_ESTA = :PST_ACT_ESTA");
    // The condition is what limits the update to the query's records; a query without WHERE gives
    // an empty one, and the statement then covers the whole table.
    const ConsultaTabla query = analizarConsulta(queryText);
    const QString condition = quitarAlias(query.condicion, query.alias);
    return QStringLiteral("Update ") + query.tabla + QStringLiteral(" set ") +
           assignments.join(QStringLiteral(", ")) + QStringLiteral(" ") + condition;
}

// Returns true only when a statement was built, with its text in pSQL and its typed values in
// m_valores. A cancelled window, or one with nothing to write, returns false.
bool TFrmGnUpdate::FboGn_EstructurarUpdate(const TListaCampos &pArCamposUpdate,
                                           const TListaCampos &pArCamposBloqueo, bool pBoUpperCase,
                                           const QString &PStUsuario, QString &pSQL, const DataSet *pQuery)
{
    Q_UNUSED(pArCamposBloqueo);
    Q_UNUSED(pBoUpperCase);
    Q_UNUSED(PStUsuario); // the user goes in as the parameter PST_COD_USUA, never as text
    // Both results are emptied first and set together at the end, so after a cancel or a
    // conversion error no old statement is left beside new values.
    pSQL.clear();
    m_valores.clear();
    QString changeList;
    // Set only around this run: it makes FboGn_EstructurarCambios lock the rows without a type,
    // which a direct call leaves editable.
    m_soloConTipo = true;
    const bool confirmed = FboGn_EstructurarCambios(pArCamposUpdate, changeList, false);
    m_soloConTipo = false;
    if (!confirmed)
        return false;
    // The command text is read through SClientDataSet; the cast gives null for a null pointer or
    // for another kind of data set.
    const auto *query = qobject_cast<const SClientDataSet *>(pQuery);
    ValoresSql values;
    const QString statement = construirUpdate(query ? query->commandText() : QString(), values);
    if (statement.isEmpty())
        return false;
    pSQL = statement;
    m_valores = values;
    return true;
}

} // namespace quorva
