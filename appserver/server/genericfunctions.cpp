/*
 * Answers calls to named server functions through one table that pairs a name with a callable, and
 * provides the two company setting lookups that the table also uses. A call finds its entry by
 * name, wraps the remaining request values in a context, and runs the callable, which checks its
 * own inputs through that context before doing any work. Refusals travel as exceptions up to the
 * dispatcher, which turns them into status 1 with the text. Results go back behind an empty error
 * text.
 */
#include "genericfunctions.h"

#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "platform/core/exception.h"
#include "serverinfo.h"

#include <functional>
#include <utility>

namespace quorva::appserver {

namespace {

// The first column of the one row of a company's setting named by code, trimmed; none without the row.
std::optional<QString> companySetting(Database &database, const QString &text, int company,
                                      const QString &code)
{
    const auto catalog = database.catalog();
    // The lease is declared before the query that uses its connection, so the query is destroyed
    // first and the connection goes back only afterwards.
    Database::Lease connection = database.acquire();
    SuiteQuery query(*connection, *catalog, text, {company, code});
    if (!query.next())
        return std::nullopt;
    // A row that holds only blanks gives an empty text, which is not the same as no row;
    // VariableEmpresa words its two refusals by that difference.
    return varToStr(query.value(0)).trimmed();
}

} // namespace

std::optional<QString> companyVariable(Database &database, int company, const QString &code)
{
    return companySetting(
        database, QStringLiteral("SELECT VAL_VARI FROM NM_VARIG WHERE COD_EMPR = :E AND COD_VARI = :V"),
        company, code);
}

std::optional<QString> companyParameter(Database &database, int company, const QString &code)
{
    return companySetting(
        database, QStringLiteral("SELECT VAL_PARA FROM QV_PARAM WHERE COD_EMPR = :E AND COD_PARA = :P"),
        company, code);
}

namespace {

// Status 1 with this message.
class Refused : public Exception
{
public:
    using Exception::Exception;
};

// What one call hands to its function. The database and session are references, so a context must
// not outlive the call; the inputs exclude the function name, which makes input 0 the first value
// after it.
struct Context
{
    Database &database;
    const SessionInfo &session;
    QString name;
    VariantList inputs;

    // Has to run before any input is read by index, because integer() and text() do not check the
    // range themselves.
    void expect(int count) const
    {
        if (inputs.size() != count)
            throw Refused(QStringLiteral("La función %1 recibe %2 valores, no %3")
                              .arg(name)
                              .arg(count)
                              .arg(inputs.size()));
    }
    // Takes only the three integer kinds and converts nothing else: a text "5" is refused rather
    // than read as 5. The index counts from 0 and the message from 1, so index 0 is reported as
    // value 1.
    int integer(int index) const
    {
        const VarType t = inputs[index].type();
        if (t != VarType::Int16 && t != VarType::Int32 && t != VarType::Int64)
            throw Refused(QStringLiteral("La función %1: el valor %2 debe ser un número entero, no %3")
                              .arg(name)
                              .arg(index + 1)
                              .arg(inputs[index].typeName()));
        return inputs[index].toInt();
    }
    QString text(int index) const
    {
        if (!inputs[index].isText())
            throw Refused(QStringLiteral("La función %1: el valor %2 debe ser un texto, no %3")
                              .arg(name)
                              .arg(index + 1)
                              .arg(inputs[index].typeName()));
        return inputs[index].toString().trimmed();
    }
    // The inputs of the functions that look up a company's setting: the company and the code.
    std::pair<int, QString> companyAndCode() const
    {
        // The count is settled first, so both indexes exist when the braces read them.
        expect(2);
        return {integer(0), text(1)};
    }
};

using Function = std::function<VariantList(const Context &)>;

struct Entry
{
    const char *name;
    Function function;
};

// Built on the first call and kept for the life of the process. A new function needs only an entry
// here: the dispatcher and the list of names both walk this table, in this order.
const QList<Entry> &table()
{
    static const QList<Entry> entries{
        {"FechaServidor",
         [](const Context &c) {
             c.expect(0);
             return VariantList{DateTime::currentDateTime()};
         }},
        {"VersionServidor",
         [](const Context &c) {
             c.expect(0);
             return VariantList{serverVersion()};
         }},
        {"MotorBaseDatos",
         [](const Context &c) {
             c.expect(0);
             return VariantList{engineCode(c.database.engine()), databaseName(c.database),
                                databaseServer(c.database)};
         }},
        {"VariableEmpresa",
         [](const Context &c) {
             const auto [company, code] = c.companyAndCode();
             const std::optional<QString> value = companyVariable(c.database, company, code);
             if (!value)
                 throw Refused(QStringLiteral("Variable [%1] No Existe").arg(code));
             // The value arrives trimmed, so a variable stored as blanks is refused here as well.
             if (value->isEmpty())
                 throw Refused(QStringLiteral("Valor de la Variable [%1] No Definido").arg(code));
             return VariantList{*value};
         }},
        {"ParametroEmpresa",
         [](const Context &c) {
             const auto [company, code] = c.companyAndCode();
             const std::optional<QString> value = companyParameter(c.database, company, code);
             // Only a missing row is refused; unlike a variable, a parameter with an empty value
             // is answered as it is.
             if (!value)
                 throw Refused(
                     QStringLiteral("El parámetro %1 no existe en la empresa %2").arg(code).arg(company));
             return VariantList{*value};
         }},
        {"Funciones",
         [](const Context &c) {
             c.expect(0);
             VariantList out;
             // The lambda reaches the table again through names(). That works because it runs on a
             // call, when the static list is already built; reading names() while the list is
             // being initialised would re-enter its own initialisation.
             for (const QString &n : GenericFunctions::names())
                 out.append(n);
             return out;
         }},
    };
    return entries;
}

} // namespace

QStringList GenericFunctions::names()
{
    QStringList out;
    for (const Entry &e : table())
        out.append(QString::fromLatin1(e.name));
    return out;
}

GenericFunctions::Outcome GenericFunctions::call(Database &database, const SessionInfo &session,
                                                 const VariantList &request)
{
    Outcome outcome;
    // The checks run left to right: the emptiness test must come first, or request[0] would be
    // read from an empty list.
    if (request.isEmpty() || !request[0].isText() || request[0].toString().trimmed().isEmpty()) {
        outcome.status = 1;
        outcome.reply = {QStringLiteral("Falta el nombre de la función remota")};
        return outcome;
    }
    const QString name = request[0].toString().trimmed();
    for (const Entry &entry : table()) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) != 0)
            continue;
        try {
            // The context carries the table's spelling of the name, so messages show that and not
            // the client's. For ["variableempresa", 3, "X"] the name becomes VariableEmpresa and
            // the inputs [3, "X"].
            const Context context{database, session, QString::fromLatin1(entry.name), request.mid(1)};
            outcome.reply = entry.function(context);
            // Functions return bare results; the empty error text is put in front here, so a value
            // "7" leaves as ["", "7"].
            outcome.reply.prepend(QString());
        } catch (const Exception &e) {
            // A refusal and a failure of the database alike: the caller shows the text.
            outcome.status = 1;
            outcome.reply = {e.message()};
        }
        return outcome;
    }
    outcome.status = 1;
    outcome.reply = {QStringLiteral("Función remota desconocida: '%1'").arg(name)};
    return outcome;
}

} // namespace quorva::appserver
