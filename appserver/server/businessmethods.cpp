/*
 * Carries out the module's business calls for the user of one session. The two methods that insert
 * rows run inside refusingMethod(), which turns what their body throws into a result and a reason,
 * and write through inWriteTransaction(), which checks the session, opens the transaction and
 * requires access to the company. The remaining methods read session() directly or need no user,
 * and count on the session having been confirmed before they are called. Client values reach the
 * SQL as bound parameters, and the user written to a row comes from the session, not from the
 * request.
 */
#include "businessmethods.h"

#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "genericfunctions.h"
#include "rpcarguments.h"
#include "salaryupdate.h"
#include "serversettings.h"

#include <QLoggingCategory>
#include <cmath>

Q_LOGGING_CATEGORY(lcBusiness, "quorva.appserver.business")

namespace quorva::appserver {

namespace {

enum class Kind { Text, Integer, Number, Date };

// One position of the history row: the column it goes to and what columnValue() accepts for it.
// The size is 0 and unused for kinds other than Text.
struct HistoryColumn
{
    const char *name;
    Kind kind;
    int size; // characters, for texts
};

// NM_HEASI in the order the client sends the values of a history row.
const HistoryColumn historyLayout[] = {
    {"ACT_USUA", Kind::Text, 8},    {"ACT_HORA", Kind::Date, 0},    {"ACT_ESTA", Kind::Text, 1},
    {"CAS_CONT", Kind::Integer, 0}, {"COD_EMPR", Kind::Integer, 0}, {"RMT_EASI", Kind::Integer, 0},
    {"COD_EMPL", Kind::Number, 0},  {"NRO_CONT", Kind::Text, 12},   {"COD_CARG", Kind::Text, 6},
    {"COD_NIVE", Kind::Text, 2},    {"RMT_REGI", Kind::Integer, 0}, {"COD_EDES", Kind::Number, 0},
    {"NRO_CDES", Kind::Text, 12},   {"COD_CDES", Kind::Text, 6},    {"TIP_JEDE", Kind::Text, 1},
    {"COD_JEDE", Kind::Integer, 0}, {"COD_ADES", Kind::Integer, 0}, {"IDE_ADES", Kind::Text, 2},
    {"RMT_NDES", Kind::Integer, 0}, {"TIP_REGI", Kind::Text, 1},    {"FEC_DESD", Kind::Date, 0},
    {"FEC_HAST", Kind::Date, 0},    {"NRO_ACTO", Kind::Text, 20},   {"FEC_ACTO", Kind::Date, 0},
    {"EST_REGI", Kind::Text, 1},    {"OBS_ERVA", Kind::Text, 250},  {"COD_NIV1", Kind::Integer, 0},
    {"COD_NIV2", Kind::Integer, 0}, {"COD_NIV3", Kind::Integer, 0}, {"COD_NIV4", Kind::Integer, 0},
    {"COD_NIV5", Kind::Integer, 0}, {"COD_NIV6", Kind::Integer, 0}, {"COD_NIV7", Kind::Integer, 0},
    {"RMT_ANTE", Kind::Integer, 0}, {"JEF_ATUR", Kind::Text, 1},    {"FEC_DESP", Kind::Date, 0},
    {"FEC_HASP", Kind::Date, 0},    {"FEC_TERM", Kind::Date, 0},    {"RMT_PROR", Kind::Integer, 0},
    {"CAR_JEFA", Kind::Text, 6},    {"SUE_EJEF", Kind::Number, 0},  {"SUE_RJEF", Kind::Number, 0},
    {"SUE_VJEF", Kind::Number, 0},  {"CAR_PRIM", Kind::Text, 6},    {"SUE_EPRI", Kind::Number, 0},
    {"SUE_RPRI", Kind::Number, 0},  {"SUE_VPRI", Kind::Number, 0},  {"CAR_NIVE", Kind::Text, 2},
    {"CAR_GRAD", Kind::Text, 4},    {"GEN_PAGO", Kind::Text, 1},    {"VAC_DEFI", Kind::Text, 1},
    {"NUM_ROLE", Kind::Text, 6},    {"FEC_INCR", Kind::Date, 0},
};
constexpr int historySize = int(std::size(historyLayout));
// Stops the build when a column is added or dropped without a decision about the client's row. It
// does not notice a change of order, which matters as much: insertaHeasi() addresses positions 0,
// 1 and 4 directly.
static_assert(historySize == 53);

// A business refusal: the method reports it through its result and reply, not as an error reply.
class Refusal : public Exception
{
public:
    using Exception::Exception;
};

// Checks one value of the client's row against its column and returns what is to be stored.
// `index` serves the message alone and counts from 0, so a text sent for the company is reported
// as value 4 (COD_EMPR).
Variant columnValue(const HistoryColumn &column, const Variant &v, int index)
{
    const QString name = QString::fromLatin1(column.name);
    auto wrong = [&](const char *expected) {
        return Refusal(QStringLiteral("el valor %1 (%2) debe ser %3, no %4")
                           .arg(index)
                           .arg(name, QString::fromUtf8(expected), v.typeName()));
    };
    // A missing value passes for any kind of column; columns that need one are looked at
    // afterwards by insertaHeasi().
    if (v.isNullOrEmpty())
        return Variant::null();
    switch (column.kind) {
    case Kind::Text: {
        if (!v.isText())
            throw wrong("un texto");
        const QString text = v.toString();
        // Too long a text is refused, not cut: "AB" for ACT_ESTA is reported as 2 characters where
        // 1 is allowed.
        if (text.size() > column.size)
            throw Refusal(QStringLiteral("el valor de %1 tiene %2 caracteres y admite %3")
                              .arg(name)
                              .arg(text.size())
                              .arg(column.size));
        return text;
    }
    case Kind::Integer: {
        if (!v.isNumeric())
            throw wrong("un número entero");
        const double number = v.toDouble();
        // The number may arrive as a floating value: 3.0 is taken as 3, while 3.5 differs from its
        // floor and is refused. NaN fails the first test and infinity the second, so the
        // conversion to int below stays within range. The limit is the same on both sides, so
        // -2147483648 is refused too.
        if (number != std::floor(number) || std::fabs(number) > 2147483647.0)
            throw Refusal(QStringLiteral("el valor de %1 no es un número entero: %2")
                              .arg(name, QString::number(number)));
        return int(number);
    }
    case Kind::Number: {
        if (!v.isNumeric() || !std::isfinite(v.toDouble()))
            throw wrong("un número");
        return v.toDouble();
    }
    case Kind::Date:
        if (v.type() != VarType::DateTime)
            throw wrong("una fecha");
        // The client sends "no date" as the zero date; the history keeps it as no date.
        return v.toDateTime().isZero() ? Variant::null() : v;
    }
    return Variant::null();
}

void requireCompany(DbConnection &connection, const SchemaCatalog &catalog, const QString &user, int company)
{
    if (!mayWorkIn(connection, catalog, user, company))
        throw Refusal(QStringLiteral("El usuario %1 no tiene acceso a la empresa %2").arg(user).arg(company));
}

// For callers without a connection of their own: takes a lease for the one query and gives it back
// on return.
void requireCompany(Database &database, const QString &user, int company)
{
    const auto catalog = database.catalog();
    Database::Lease connection = database.acquire();
    requireCompany(*connection, *catalog, user, company);
}

// Runs `write` for the session of `call` in one write transaction, which checks the session as it
// begins, under the statement time-out of the settings, once the session's user is known to work in
// `company`: write(connection, catalog, session).
template<typename Write>
void inWriteTransaction(Database &database, const ServerSettings &settings, SessionStore::CallSession &call,
                        int company, Write write)
{
    const auto catalog = database.catalog();
    Database::Lease connection = database.acquire();
    // Must come before the Transaction object, which is told that the transaction has already
    // begun.
    const SessionInfo &session = call.beginWrite(*connection);
    Transaction transaction(*connection, Transaction::begun);
    DeadlineScope deadline(*connection, settings.statementTimeout);
    // Checked inside the transaction that will write, and before `write` runs. A refusal here,
    // like any exception from `write`, leaves without reaching the commit.
    requireCompany(*connection, *catalog, session.user, company);
    write(*connection, *catalog, session);
    transaction.commit();
}

// The frame of the methods that answer "true and the reason" when they refuse: (values, reason). A wrong
// request is an error reply; whatever the method's body throws (a business rule or a failed write alike)
// is logged and answered in the reason, with the request's arguments coming back as they were.
template<typename Body>
RpcReply refusingMethod(const char *method, const RpcRequest &request, const char *what, Body body)
{
    // This check and arrayArg() stay outside the try block, so their errors leave the method as
    // error replies. The count of 2 also guarantees that args[1] exists for the reason.
    requireCount(request, 2);
    RpcReply reply;
    reply.args = request.args;
    const VariantList values = arrayArg(request, 0, what);
    QString failure;
    try {
        body(values);
    } catch (const Exception &e) {
        failure = e.message();
        qCInfo(lcBusiness).noquote() << method << "refused:" << failure;
    }
    // True means refused. A call that went through answers false and [""]; one without a contract
    // answers true and ["falta el contrato de la novedad"].
    reply.result = !failure.isEmpty();
    reply.args[1] = VariantList{failure};
    return reply;
}

} // namespace

// The query selects the constant 1, so a scalar that is null or empty can only mean that GN_UEMPR
// has no row for this user and company.
bool mayWorkIn(DbConnection &connection, const SchemaCatalog &catalog, const QString &user, int company)
{
    return !SuiteQuery(
                connection, catalog,
                QStringLiteral("SELECT 1 FROM GN_UEMPR WHERE COD_USUA = :USUARIO AND COD_EMPR = :EMPRESA"),
                {user, company})
                .scalar()
                .isNullOrEmpty();
}

bool mayWorkIn(Database &database, const QString &user, int company)
{
    const auto catalog = database.catalog();
    Database::Lease connection = database.acquire();
    return mayWorkIn(*connection, *catalog, user, company);
}

BusinessMethods::BusinessMethods(Database &database, const ServerSettings &settings,
                                 SessionStore::CallSession &call)
    : m_database(database)
    , m_settings(settings)
    , m_call(call)
{}

// Built once from historyLayout, which also drives the checks, so the column list of the INSERT
// keeps the same order as the checked values.
const QStringList &BusinessMethods::historyColumns()
{
    static const QStringList names = [] {
        QStringList out;
        for (const HistoryColumn &c : historyLayout)
            out.append(QString::fromLatin1(c.name));
        return out;
    }();
    return names;
}

RpcReply BusinessMethods::insertaHeasi(const RpcRequest &request)
{
    const char *what = "los valores del histórico";
    return refusingMethod("InsertaHeasi", request, what, [&](const VariantList &values) {
        if (values.size() != historySize)
            throw Refusal(QStringLiteral("se esperaban %1 valores del histórico, no %2")
                              .arg(historySize)
                              .arg(values.size()));
        VariantList row;
        row.reserve(historySize);
        // The whole row is converted before the database is touched; the first bad value refuses
        // the call without a connection being taken.
        for (int i = 0; i < historySize; ++i)
            row.append(columnValue(historyLayout[i], values[i], i));
        // Position 1 is ACT_HORA. A zero date from the client has become null in columnValue(), so
        // it too is replaced by the server's clock.
        if (row[1].isNull())
            row[1] = DateTime::currentDateTime();
        // Position 4 is COD_EMPR, which the access check needs: without it there is no company to
        // test the user against.
        if (row[4].isNull())
            throw Refusal(QStringLiteral("falta la empresa del histórico"));
        // The same text on every call, made once.
        static const QString text = [] {
            QStringList placeholders;
            // Gives :V00 to :V52, the number padded to two digits. Each name appears once and in
            // column order, so the values of `row` line up with the columns as they stand.
            for (int i = 0; i < historySize; ++i)
                placeholders.append(QStringLiteral(":V%1").arg(i, 2, 10, QLatin1Char('0')));
            return QStringLiteral("INSERT INTO NM_HEASI (%1) VALUES (%2)")
                .arg(historyColumns().join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
        }();
        inWriteTransaction(
            m_database, m_settings, m_call, row[4].toInt(),
            [&](DbConnection &connection, const SchemaCatalog &catalog, const SessionInfo &session) {
                // Replaces whatever the client sent in position 0. It can only be set here,
                // because the session is known once the write transaction has begun.
                row[0] = session.user; // the audit user is the one logged in
                SuiteQuery(connection, catalog, text, row).run();
            });
    });
}

// Records or removes a novelty. All 13 values are read and checked before the transaction begins,
// so a refused request changes nothing. The last value decides between the two: true writes the
// row, false just removes the one with the same key.
RpcReply BusinessMethods::grabarNovedad(const RpcRequest &request)
{
    return refusingMethod("GrabarNovedad", request, "la novedad", [&](const VariantList &v) {
        if (v.size() != 13)
            throw Refusal(QStringLiteral("la novedad debe tener 13 valores, no %1").arg(v.size()));
        const char *what = "la novedad";
        const int company = integerOf(request, v[0], what, 0);
        const double employee = numberOf(request, v[1], what, 1);
        const QString contract = textOf(request, v[2], what, 2).trimmed();
        const std::optional<DateTime> from = dateOf(request, v[3], what, 3);
        const std::optional<DateTime> until = dateOf(request, v[4], what, 4);
        const std::optional<DateTime> termination = dateOf(request, v[5], what, 5);
        const QString kind = textOf(request, v[6], what, 6).trimmed();
        const QString state = textOf(request, v[7], what, 7).trimmed();
        // A missing amount is stored as 0, not as null.
        const double amount = v[8].isNullOrEmpty() ? 0.0 : numberOf(request, v[8], what, 8);
        const QString payrollConcept = textOf(request, v[9], what, 9).trimmed();
        // Must be a text, but its value is neither kept nor stored.
        textOf(request, v[10], what, 10);
        const QString bonus = textOf(request, v[11], what, 11).trimmed();
        const bool record = booleanOf(request, v[12], what, 12);
        if (contract.isEmpty())
            throw Refusal(QStringLiteral("falta el contrato de la novedad"));
        if (!from)
            throw Refusal(QStringLiteral("falta la fecha desde de la novedad"));
        if (kind.isEmpty())
            throw Refusal(QStringLiteral("falta el tipo de registro de la novedad"));
        if (payrollConcept.isEmpty())
            throw Refusal(QStringLiteral("falta el concepto de nómina de la novedad"));
        // Exactly "S" or "N" after trimming; a lower-case "s" or a missing mark is refused instead
        // of being taken as "N".
        if (bonus != QLatin1String("S") && bonus != QLatin1String("N"))
            throw Refusal(QStringLiteral("la marca de prima de dirección debe ser \"S\" o \"N\", no \"%1\"")
                              .arg(bonus));
        // In the order in which the DELETE first names its parameters: E, EMPL, C, D, T, K.
        // Changing one order without the other would match the wrong rows.
        const VariantList key{company, employee, contract, *from, kind, payrollConcept};
        const auto date = [](const std::optional<DateTime> &d) { return d ? Variant(*d) : Variant::null(); };
        inWriteTransaction(
            m_database, m_settings, m_call, company,
            [&](DbConnection &connection, const SchemaCatalog &catalog, const SessionInfo &session) {
                // Replacing is removing the earlier row and writing the new one: the key is the assignment
                // and the payrollConcept, so there is never a second novelty of the same kind.
                SuiteQuery(
                    connection, catalog,
                    QStringLiteral("DELETE FROM QV_NOVED WHERE COD_EMPR = :E AND COD_EMPL = :EMPL "
                                   "AND NRO_CONT = :C AND FEC_DESD = :D AND TIP_REGI = :T AND COD_CONC = :K"),
                    key)
                    .run();
                // Returning here still lets inWriteTransaction() commit, so the removal stands.
                // Asking to remove a novelty that does not exist succeeds as well, since the
                // number of deleted rows is not looked at.
                if (!record)
                    return;
                // ACT_ESTA is the literal 'A', so the 14 columns take 13 values, in the order of
                // the parameters. Delete and insert share one transaction: if the insert fails,
                // the earlier row is kept.
                SuiteQuery(
                    connection, catalog,
                    QStringLiteral("INSERT INTO QV_NOVED (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, "
                                   "NRO_CONT, FEC_DESD, FEC_HAST, FEC_TERM, TIP_REGI, EST_REGI, VAL_NOVE, "
                                   "COD_CONC, IND_PRIM) VALUES (:U, :H, 'A', :E, :EMPL, :C, :D, :HASTA, "
                                   ":TERM, :T, :ESTADO, :VALOR, :K, :PRIMA)"),
                    {session.user, DateTime::currentDateTime(), company, employee, contract, *from,
                     date(until), date(termination), kind, state.isEmpty() ? Variant::null() : Variant(state),
                     amount, payrollConcept, bonus})
                    .run();
            });
    });
}

RpcReply BusinessMethods::obtValDigiFlag(const RpcRequest &request)
{
    requireCount(request, 2);
    const VariantList input = arrayArgOfSize(
        request, 0, "el parámetro", 2,
        QStringLiteral("ObtValDigiFlag: se esperaban el parámetro y la empresa, no %1 valores"));
    const QString code = textOf(request, input[0], "el parámetro", 0).trimmed();
    const int company = integerOf(request, input[1], "el parámetro", 1);
    RpcReply reply;
    reply.args = request.args;
    // A parameter that is not found answers false and an empty array. One that is found but holds
    // an empty text answers true and an array with that text, so the caller can tell the two
    // apart.
    const std::optional<QString> value = companyParameter(m_database, company, code);
    reply.result = value.has_value();
    reply.args[1] = value ? VariantList{*value} : VariantList{};
    return reply;
}

// Splits a comma-separated list whose codes may be quoted. The second trim removes blanks that
// stood inside the quotes. Empty parts are kept to hold their place: "NM01", nm02, followed by a
// last comma gives NM01, nm02 and an empty code. A blank list gives no codes at all.
QStringList BusinessMethods::programCodes(const QString &list)
{
    QStringList codes;
    if (list.trimmed().isEmpty())
        return codes;
    for (QString part : list.split(QLatin1Char(','))) {
        part = part.trimmed();
        part.remove(QLatin1Char('"'));
        codes.append(part.trimmed());
    }
    return codes;
}

RpcReply BusinessMethods::buscarPathProgramaArreglo(const RpcRequest &request)
{
    requireCount(request, 5);
    const VariantList input = arrayArgOfSize(
        request, 0, "los programas", 1,
        QStringLiteral("BuscarPathProgramaArreglo: se esperaba un texto con los programas, no %1 valores"));
    const QStringList codes = programCodes(textOf(request, input[0], "los programas", 0));
    RpcReply reply;
    reply.args = request.args;
    reply.args[1] = Variant(); // the identity text carries the credential: it never travels back

    QStringList entries;
    const auto catalog = m_database.catalog();
    Database::Lease connection = m_database.acquire();
    // Each code adds exactly one entry, empty or not, because the answer is matched to the request
    // by position alone. For codes A, B and C where B is not granted, the text is "pathA,,pathC".
    for (const QString &code : codes) {
        QString entry;
        // The subquery counts the user's GN_UPROG rows for the program. Codes are compared in
        // upper case on both sides, so the spelling of the request does not matter.
        SuiteQuery query(*connection, *catalog,
                         QStringLiteral("SELECT P.RUT_PROG, (SELECT COUNT(*) FROM GN_UPROG A WHERE "
                                        "A.COD_USUA = :USUARIO AND UPPER(A.COD_PROG) = UPPER(P.COD_PROG)) "
                                        "FROM GN_PROGR P WHERE UPPER(P.COD_PROG) = :PROGRAMA"),
                         {session().user, code.toUpper()});
        // An empty code runs no query. An unknown program and one the user has no right to both
        // leave the entry empty, so the answer does not tell them apart.
        if (!code.isEmpty() && query.next() && query.value(1).toInt64() > 0) {
            entry = varToStr(query.value(0)).trimmed();
            // A comma inside one entry would split in two and shift the ones after it.
            if (entry.contains(QLatin1Char(','))) {
                qCWarning(lcBusiness).noquote()
                    << "the entry of program" << code << "holds a comma; it is answered empty";
                entry.clear();
            }
        }
        entries.append(entry);
    }
    reply.args[4] = VariantList{entries.join(QLatin1Char(','))};
    return reply;
}

// Checks the request and hands it to SalaryUpdate::run(). Unlike the methods in refusingMethod(),
// it leaves the result empty and reports through args[1] as error text, considered and processed.
// Once the first argument is known to be an array, whatever quorva::Exception is thrown ends up in
// that error text.
RpcReply BusinessMethods::actualizarSueldos(const RpcRequest &request)
{
    requireCount(request, 2);
    RpcReply reply;
    reply.args = request.args;
    const VariantList v = arrayArg(request, 0, "la solicitud");
    SalaryUpdate::Result result;
    try {
        if (v.size() != 5)
            throw Refusal(
                QStringLiteral("se esperaban empresa, asignación, usuario, porcentaje y fecha, no %1 "
                               "valores")
                    .arg(v.size()));
        const char *what = "la solicitud";
        const int company = integerOf(request, v[0], what, 0);
        const int assignment = integerOf(request, v[1], what, 1);
        // The user sent by the client must be a text but is not used; the session's user is the
        // one checked and passed on below.
        textOf(request, v[2], what, 2);
        double percentage = 0;
        if (v[3].isText()) {
            // The percentage is a payroll variable, kept as text; the client may send it as it reads it.
            bool ok = false;
            // Accepts a decimal comma: "12,5" becomes 12.5. Thousands separators are not
            // understood: "1.234,5" turns into "1.234.5" and is refused, as is an empty text.
            percentage = v[3].toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (!ok)
                throw Refusal(QStringLiteral("El porcentaje \"%1\" no es un número").arg(v[3].toString()));
        } else {
            percentage = numberOf(request, v[3], what, 3);
        }
        if (percentage < 0)
            throw Refusal(QStringLiteral("El porcentaje no puede ser negativo"));
        const std::optional<DateTime> increase = dateOf(request, v[4], what, 4);
        if (!increase)
            throw Refusal(QStringLiteral("Falta la fecha del último incremento"));
        // Lets through positive numbers and -1; zero and the other negative numbers are refused
        // before the database is asked.
        if (assignment <= 0 && assignment != -1)
            throw Refusal(
                QStringLiteral("La asignación %1 no existe en la empresa %2").arg(assignment).arg(company));
        // Access is settled before the update starts, and a refusal is answered like the other
        // errors.
        requireCompany(m_database, session().user, company);
        result = SalaryUpdate::run(m_database, session().user, company, assignment, percentage, *increase);
    } catch (const Exception &e) {
        // When run() throws, its result was never assigned, so `considered` still has its initial
        // value and the reply reports nothing as processed.
        result.error = e.message();
        result.processed = 0;
    }
    // run() can also return an error without throwing, so both ways of failing are logged here.
    if (!result.error.isEmpty())
        qCInfo(lcBusiness).noquote() << "ActualizarSueldos:" << result.error;
    reply.result = Variant();
    reply.args[1] = VariantList{result.error, result.considered, result.processed};
    return reply;
}

// Passes the first argument on as it came, with the confirmed session; checking its contents is
// left to GenericFunctions. The outcome's status becomes the result and its reply takes the place
// of the second argument.
RpcReply BusinessMethods::generic(const RpcRequest &request)
{
    requireCount(request, 2);
    const VariantList input = arrayArg(request, 0, "la solicitud");
    const GenericFunctions::Outcome outcome = GenericFunctions::call(m_database, session(), input);
    RpcReply reply;
    reply.args = request.args;
    reply.result = outcome.status;
    reply.args[1] = outcome.reply;
    return reply;
}

} // namespace quorva::appserver
