/*
 * Writes SQL from query-by-example criteria and keeps those criteria in profile files. qbeTabla
 * settles the table reference and qbeGridRows lays out one row per field entry; AsignarSQL then
 * walks the rows by index, lets condition() phrase each criterion by its type letter, joins the
 * results with where/and, and adds the order list. The saved-query functions share queryFile,
 * which checks a name before a path is built from it, and the section names SQL and ORDER.
 * VisualizaConsulta refills rows that already carry type and reference, so what it loads can go
 * straight back into AsignarSQL.
 */
#include "framework/UGNDLG.h"

#include "platform/core/exception.h"
#include "platform/core/formatsettings.h"
#include "platform/core/inifile.h"
#include "platform/core/paths.h"
#include "platform/core/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace quorva {

// Position matters here: row 1 of the grid is index 0, and the text at the same index of
// QbeExtraFilters::contr is its filter, so reordering this table means reordering that use too.
// Too few initialisers would still compile and leave null label and column pointers at the end.
const std::array<QbeFilterRow, kQbeContractRows> kQbeContractFilterRows = {{
    {"Cargo", "COD_CARG"},
    {"Centro de Costo", "COD_CCOS"},
    {"Centro de Trabajo", "COD_CENP"},
    {"Area de Riesgo", "COD_AREA"},
    {"Grupo de Prototipos", "COD_GPRO"},
    {"Clase de Nómina", "COD_TNOM"},
    {"Tipo de Contrato", "TIP_CONT"},
    {"Tipo de Salario", "TIP_SALA"},
    {"Forma de Pago", "FOR_PAGO"},
    {"Arbol", "COD_ARBO"},
    {"Identificador de Arbol", "IDE_ARBO"},
    {"Código Nivel 1", "COD_NIV1"},
    {"Código Nivel 2", "COD_NIV2"},
    {"Código Nivel 3", "COD_NIV3"},
    {"Código Nivel 4", "COD_NIV4"},
    {"Código Nivel 5", "COD_NIV5"},
    {"Código Nivel 6", "COD_NIV6"},
    {"Código Nivel 7", "COD_NIV7"},
    {"Dependencia", "RMT_NIVE"},
    {"Fecha de Contrato", "FEC_INGR"},
}};

// Paired by index with QbeExtraFilters::emple in the same way, from NOM_EMPL at 0 to EST_CIVI at
// 7.
const std::array<QbeFilterRow, kQbeEmployeeRows> kQbeEmployeeFilterRows = {{
    {"Nombres", "NOM_EMPL"},
    {"Apellidos", "APE_EMPL"},
    {"Tipo de Documento", "TIP_DOCU"},
    {"Código Interno", "COD_INTE"},
    {"Sexo", "SEX_EMPL"},
    {"Nacionalidad", "NAC_IONA"},
    {"Fecha de Nacimiento", "FEC_NACI"},
    {"Estado Civil", "EST_CIVI"},
}};

namespace {

template<std::size_t N>
bool anyText(const std::array<QString, N> &texts)
{
    for (const QString &t : texts) {
        if (!trim(t).isEmpty())
            return true;
    }
    return false;
}

// The expression form: the word EXPR, optional blanks, then a parenthesised text that ends the criterion.
const QRegularExpression &exprForm()
{
    // Not anchored at the start, so text in front of the word is accepted too; the closing
    // parenthesis must be the last character, which is why callers match against trimmed text.
    static const QRegularExpression re(QStringLiteral(R"(\bexpr\b\s*\(.*\)$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &exprWord()
{
    // Takes the blanks after the word along, so removing it from "EXPR (A = 1)" leaves "(A = 1)"
    // with the user's own parentheses.
    static const QRegularExpression re(QStringLiteral(R"(\bexpr\b\s*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A text criterion that begins with IN, = or <> is SQL syntax. IN must be a word of its own: a name such
// as INES or INGRID is a value to look for, and read as syntax it would only make the statement fail.
const QRegularExpression &operatorForm()
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*(?:in\b|=|<>)+\s*.*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool startsWithDigit(const QString &text)
{
    // Only the ASCII digits count. The answer separates a bare value from a criterion that brings
    // its own operator.
    return !text.isEmpty() && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

// A date criterion still holding part of the placeholder: the separator next to a Y, M or D.
bool looksLikePlaceholder(const QString &upper, QChar separator)
{
    // Expects upper-cased text. With the separator "/", "15/MM/2024" is caught by "/M", while
    // "15/03/2024" has no letter beside a separator and passes.
    for (QChar letter : {QLatin1Char('Y'), QLatin1Char('M'), QLatin1Char('D')}) {
        if (upper.contains(QString(separator) + letter) || upper.contains(QString(letter) + separator))
            return true;
    }
    return false;
}

// Criteria that ask for statements other than a read are dropped before they reach the server, which
// would refuse them anyway.
bool isGuardedExpression(const QString &upper)
{
    // Expects upper-cased text as well, because contains() compares case. A criterion without EXPR
    // is not judged here and goes on to the later steps of AsignarSQL.
    if (!upper.contains(QLatin1String("EXPR")))
        return false;
    static const char *const keywords[] = {"SELECT", "INSERT", "DELETE", "UPDATE",
                                           "CREATE", "ALTER",  "MODIFY", "DROP"};
    for (const char *k : keywords) {
        if (upper.contains(QLatin1String(k)))
            return true;
    }
    return false;
}

QString tablePrefix(const QString &tabla)
{
    // Gives "NM_CONTR." for both "NM_CONTR" and "NM_CONTR.", so a point is not doubled. A lone "."
    // is what qbeTabla returns for an empty reference, and it must yield no prefix, or columns
    // would come out as ".COD_CARG".
    const QString t = trim(tabla);
    if (t.isEmpty())
        return {};
    if (tabla.contains(QLatin1Char('.')))
        return t == QLatin1String(".") ? QString() : tabla;
    return tabla + QLatin1Char('.');
}

// The condition a criterion adds for its type, without connector; empty when the row adds nothing.
QString condition(const QString &criterion, const QString &type, const QString &reference)
{
    const QString trimmed = trim(criterion);
    if (type == QLatin1String("D") || type == QLatin1String("I")) {
        if (!startsWithDigit(trimmed))
            return QLatin1Char('(') + reference + QLatin1Char(' ') + trimmed + QLatin1Char(')');
        if (type == QLatin1String("I"))
            return QLatin1Char('(') + reference + QLatin1Char('=') + trimmed + QLatin1Char(')');
        return QLatin1Char('(') + reference + QLatin1String(" = ") + quotedStr(trimmed) + QLatin1Char(')');
    }
    // The order of the tests decides the reading: NULL in capitals first, giving "(UPPER(X) IS
    // NULL)", then a leading IN, = or <>, and only what is left is a value to look for. ANA% ends
    // as "(UPPER(X) like UPPER('ANA%'))".
    if (type == QLatin1String("S")) {
        if (criterion.contains(QLatin1String("NULL")))
            return QLatin1String("(UPPER(") + reference + QLatin1String(") ") + criterion + QLatin1Char(')');
        if (operatorForm().match(trimmed).hasMatch())
            return QLatin1Char('(') + reference + QLatin1Char(' ') + criterion + QLatin1Char(')');
        return QLatin1String("(UPPER(") + reference + QLatin1String(") like UPPER(") + quotedStr(criterion) +
               QLatin1String("))");
    }
    // Long text is compared without UPPER on either side, unlike type S. A list starting with IN
    // adds no condition for this type, and the empty result makes AsignarSQL pass over the row.
    if (type == QLatin1String("M")) {
        if (criterion.contains(QLatin1String("NULL")))
            return QLatin1Char('(') + reference + QLatin1Char(' ') + criterion + QLatin1Char(')');
        if (upperCase(trimmed).startsWith(QLatin1String("IN ")))
            return {};
        return QLatin1Char('(') + reference + QLatin1String(" like ") + quotedStr(criterion) +
               QLatin1Char(')');
    }
    return {}; // no other type letter is ever offered
}

} // namespace

bool QbeExtraFilters::hasContractText() const
{
    return anyText(contr);
}

bool QbeExtraFilters::hasEmployeeText() const
{
    return anyText(emple);
}

QString qbeTabla(const QString &tabla, const QList<TArCampos> &entries, bool permiteFiltros)
{
    if (tabla.contains(QLatin1Char(',')))
        return {};
    // The name is searched as upper-cased text for the column anywhere in it, so a qualified
    // reference such as E.COD_EMPL or an expression around it counts as well.
    const bool employees = std::any_of(entries.begin(), entries.end(), [](const TArCampos &e) {
        return upperCase(e.lStNombCampo).contains(QLatin1String("COD_EMPL"));
    });
    if (!employees)
        return {};
    QString result = tabla + QLatin1Char('.');
    if (permiteFiltros)
        result.remove(result.indexOf(QLatin1Char('.')), 1);
    return result;
}

QList<QbeCriteriaRow> qbeGridRows(const QList<TArCampos> &entries, const QString &formatoSesion)
{
    QList<QbeCriteriaRow> rows;
    rows.reserve(entries.size());
    // Exactly one row per entry, in the same order: AsignarSQL writes row i back to entry i, so
    // leaving an entry out here would shift the criteria of those after it.
    for (const TArCampos &e : entries) {
        const bool placeholder = e.lStTipoCampo == QLatin1String("D") && e.lStValoCampo.isEmpty();
        rows.append({placeholder ? formatoSesion : e.lStValoCampo, e.lStTipoCampo, e.lStNombCampo});
    }
    return rows;
}

QString AsignarSQL(QList<TArCampos> &nombres1, bool clauswhere, int CantCampos, const QbeSqlInput &grid)
{
    const QString prefix = tablePrefix(grid.tabla);
    const QChar separator =
        grid.dateSeparator.isNull() ? FormatSettings::global().dateSeparator : grid.dateSeparator;
    const QString placeholder = upperCase(grid.formatoSesion);
    // A reference that already holds a point is left alone; with the table NM_CONTR, COD_CARG
    // becomes NM_CONTR.COD_CARG. The order list goes through the same function, so conditions and
    // order name a column alike.
    auto referenceOf = [&](const QString &column) {
        return column.contains(QLatin1Char('.')) ? column : prefix + column;
    };

    QString sql;
    bool written = false;
    // A negative CantCampos becomes 0 and one beyond the grid is cut to it: 30 fields asked of 8
    // rows reads 8.
    const int count = int(std::min<qsizetype>(std::max(CantCampos, 0), grid.rows.size()));
    for (int i = 0; i < count; ++i) {
        const QbeCriteriaRow &row = grid.rows.at(i);
        QString criterion = row.criterion;
        // Stored before the tests below, so the entry keeps what was typed even when the row adds
        // nothing to the SQL. The list of entries may be shorter than the grid.
        if (i < nombres1.size())
            nombres1[i].lStValoCampo = criterion;
        const QString upper = upperCase(criterion);
        // Clears only the local copy; the entry written above still holds the text.
        if (isGuardedExpression(upper))
            criterion.clear();
        // An untouched date row holds the placeholder, which counts as no criterion. Both sides
        // are upper-cased, so the case of the format does not matter.
        if (criterion.isEmpty() || upper == placeholder)
            continue;
        if (row.type == QLatin1String("D") && looksLikePlaceholder(upper, separator))
            continue;
        // A text criterion with two quotes in a row, such as = '', adds no condition unless it
        // mentions EXPR.
        if (row.type == QLatin1String("S") && criterion.contains(QLatin1String("''")) &&
            !upper.contains(QLatin1String("EXPR")))
            continue;

        // The EXPR form is tried first and for every type. It replaces the whole condition, so
        // neither the row's reference nor the table prefix is added and the expression must name
        // its columns itself.
        const QString trimmed = trim(criterion);
        QString text;
        if (exprForm().match(trimmed).hasMatch())
            text = QString(trimmed).remove(exprWord());
        else
            text = condition(criterion, row.type, referenceOf(row.reference));
        // Leaves before written is set, so the first row that really yields a condition is the one
        // to open the WHERE.
        if (text.isEmpty())
            continue;
        // With clauswhere, two rows give " where  (A=1) and (B=2)". Without it each condition
        // starts with " and ", ready to follow a WHERE the statement already has.
        if (clauswhere && !written)
            sql += QLatin1String(" where ") + QLatin1Char(' ');
        else
            sql += QLatin1String(" and ");
        sql += text;
        written = true;
    }

    QStringList order;
    for (const QString &entry : grid.order) {
        QString column;
        QString direction;
        // The cut of 6 is the suffix plus the blank before it: "COD_CARG - ASC" has 14 characters
        // and leaves the 8 of COD_CARG. The longer DESC needs 7. Both rely on the suffix ending
        // the entry.
        if (entry.contains(QLatin1String("- ASC"))) {
            column = entry.left(entry.size() - 6);
            direction = QStringLiteral(" ASC");
        } else if (entry.contains(QLatin1String("- DESC"))) {
            column = entry.left(entry.size() - 7);
            direction = QStringLiteral(" DESC");
        } else {
            continue; // neither suffix: not an order entry
        }
        order.append(referenceOf(column) + direction);
    }
    // Added independently of the conditions, so an order list alone still gives a fragment.
    if (!order.isEmpty())
        sql += QLatin1String(" order by ") + order.join(QLatin1Char(','));
    return sql;
}

// ---- saved queries

namespace {

const QString kSql = QStringLiteral("SQL");
const QString kOrder = QStringLiteral("ORDER");
// SetupConsultas repeats this extension in its file pattern and cuts its 4 characters off, so a
// change here must be made there too.
const QString kExtension = QStringLiteral(".qqb");

// The file of a saved query. A name typed by the user must stay a file name inside the folder.
QString queryFile(const QString &folder, const QString &name)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    // Blanks are trimmed only for the emptiness test; the file takes the name as given. Control
    // characters below 32 are refused along with the listed ones.
    bool valid = !trim(name).isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
    for (QChar c : name)
        valid = valid && !refused.contains(c) && c.unicode() >= 32;
    if (!valid)
        throw Exception(QStringLiteral("Nombre de consulta no válido: %1").arg(name));
    return QDir(folder).filePath(name + kExtension);
}

QString oneLine(const QString &text)
{
    QString out = text;
    // The pair goes first, so a Windows line break becomes one blank instead of two. A profile
    // file keeps a value on one line, and a break inside it would cut the value short.
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

} // namespace

QString qbeQueriesFolder(const QString &ownerClassName)
{
    return Paths::fromSuitePath(QStringLiteral("c:\\Quorva\\Consultas\\") + ownerClassName);
}

QStringList SetupConsultas(const QString &folder)
{
    QStringList names;
    const QDir dir(folder);
    // The empty name needs its own test, because QDir takes it as the working directory, which
    // exists.
    if (folder.isEmpty() || !dir.exists())
        return names;
    const QStringList files =
        dir.entryList({QStringLiteral("*.qqb")}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString &f : files)
        names.append(f.left(f.size() - 4));
    return names;
}

QString qbeNewQueryName(int number)
{
    // Three is a minimum width: 7 gives SQL007 and 1234 gives SQL1234.
    return QStringLiteral("SQL%1").arg(number, 3, 10, QLatin1Char('0'));
}

void GuardarExpresion(const QString &folder, const QString &pStFileName, const QList<QbeCriteriaRow> &rows)
{
    IniFile ini(queryFile(folder, pStFileName), IniFile::SaveMode::OnUpdateFile);
    for (const QbeCriteriaRow &r : rows) {
        // Line breaks are replaced before trimming, so a criterion made only of breaks ends empty
        // and is not written.
        const QString value = trim(oneLine(r.criterion));
        if (!value.isEmpty())
            ini.writeString(kSql, r.reference, value);
    }
    ini.updateFile();
}

void GuardarOrdenamiento(const QString &folder, const QString &pStFileName, const QStringList &order)
{
    IniFile ini(queryFile(folder, pStFileName), IniFile::SaveMode::OnUpdateFile);
    // The position serves as the key, which is how the order of the columns is recorded.
    for (int i = 0; i < order.size(); ++i)
        ini.writeString(kOrder, QString::number(i), oneLine(order.at(i)));
    ini.updateFile();
}

QStringList VisualizaConsulta(const QString &folder, const QString &pStFileName, QList<QbeCriteriaRow> &rows,
                              const QString &formatoFecha, QChar dateSeparator)
{
    const QChar separator = dateSeparator.isNull() ? FormatSettings::global().dateSeparator : dateSeparator;
    IniFile ini(queryFile(folder, pStFileName), IniFile::SaveMode::OnUpdateFile);
    const QString format = trim(formatoFecha);
    for (QbeCriteriaRow &r : rows) {
        // A row without a stored key gets an empty criterion, also for a date, and not the
        // placeholder; AsignarSQL skips both alike.
        QString value = ini.readString(kSql, r.reference);
        // An old placeholder follows the current format, so the row does not look like a criterion.
        if (r.type == QLatin1String("D") && looksLikePlaceholder(upperCase(value), separator) &&
            trim(value) != format) {
            // With the format DD/MM/YYYY, a stored YYYY/MM/DD is replaced. A half-filled
            // 15/MM/2024 is treated the same way, as it also has a letter beside the separator.
            ini.writeString(kSql, r.reference, format);
            value = format;
        }
        r.criterion = oneLine(value);
    }
    QStringList order;
    for (const QString &key : ini.readSection(kOrder))
        order.append(oneLine(ini.readString(kOrder, key)));
    ini.updateFile();
    return order;
}

bool BorraConsulta(const QString &folder, const QString &pStFileName)
{
    // An invalid name raises the exception of queryFile instead of returning false.
    return QFile::remove(queryFile(folder, pStFileName));
}

void qbeRenameQuery(const QString &folder, const QString &oldName, const QString &newName)
{
    // Both names are checked before the file system is asked for anything. Only the new one is
    // trimmed, since the old one must match the file as it is listed.
    const QString from = queryFile(folder, oldName);
    const QString to = queryFile(folder, trim(newName));
    QFile file(from);
    // The target is tested first so that the message can say the name is taken; renaming a query
    // to its own name ends here too.
    if (QFileInfo::exists(to) || !file.rename(to))
        throw Exception(
            QStringLiteral("No se pudo cambiar el nombre de la consulta %1 a %2: %3")
                .arg(oldName, trim(newName),
                     QFileInfo::exists(to) ? QStringLiteral("el nombre ya existe") : file.errorString()));
}

} // namespace quorva
