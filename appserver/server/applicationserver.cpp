#include "applicationserver.h"

#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/schema/migrator.h"
#include "appserver/security/clientguard.h"
#include "appserver/security/credentials.h"
#include "platform/core/exception.h"
#include "platform/rpc/providerdispatcher.h"
#include "sqlproviderserver.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>
#include <limits>

Q_LOGGING_CATEGORY(lcServer, "quorva.appserver")

#ifndef QUORVA_VERSION
#define QUORVA_VERSION "0.0.0"
#endif

namespace quorva::appserver {

namespace {

const QString loginRefused = QStringLiteral("Usuario o clave incorrectos");
const QString sessionRefused = QStringLiteral("Sesión no válida o vencida; inicie sesión de nuevo");

// A request whose arguments are not what the method takes.
class ArgumentError : public Exception
{
public:
    using Exception::Exception;
};

RpcReply refusal(const RpcRequest &request, const QString &message)
{
    RpcReply reply;
    reply.ok = false;
    reply.error = message;
    reply.args = request.args;
    return reply;
}

void requireCount(const RpcRequest &request, int count)
{
    if (request.args.size() != count)
        throw ArgumentError(QStringLiteral("%1 recibe %2 argumentos, no %3")
                                .arg(request.method)
                                .arg(count)
                                .arg(request.args.size()));
}

QString describe(const char *what, int index)
{
    return index < 0 ? QString::fromUtf8(what)
                     : QStringLiteral("el elemento %1 de %2").arg(index).arg(QString::fromUtf8(what));
}

VariantList arrayArg(const RpcRequest &request, int index, const char *what)
{
    const Variant &v = request.args.at(index);
    if (!v.isArray())
        throw ArgumentError(
            QStringLiteral("%1: %2 debe ser un arreglo").arg(request.method, QString::fromUtf8(what)));
    return v.toList();
}

QString textOf(const RpcRequest &request, const Variant &v, const char *what, int index = -1)
{
    if (v.isEmpty())
        return {};
    if (!v.isText())
        throw ArgumentError(QStringLiteral("%1: %2 debe ser un texto, no %3")
                                .arg(request.method, describe(what, index), v.typeName()));
    return v.toString();
}

int integerOf(const RpcRequest &request, const Variant &v, const char *what, int index = -1)
{
    const VarType t = v.type();
    if (t != VarType::Int16 && t != VarType::Int32 && t != VarType::Int64)
        throw ArgumentError(QStringLiteral("%1: %2 debe ser un número entero, no %3")
                                .arg(request.method, describe(what, index), v.typeName()));
    const std::int64_t value = v.toInt64();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw ArgumentError(
            QStringLiteral("%1: %2 está fuera de rango").arg(request.method, describe(what, index)));
    return int(value);
}

} // namespace

std::unique_ptr<ApplicationServer> ApplicationServer::create(const QString &databaseUrl,
                                                             ServerSettings settings, bool createDatabase)
{
    DatabaseOptions options;
    options.create = createDatabase;
    std::shared_ptr<Database> database = Database::open(databaseUrl, options);
    Migrator::migrate(*database);
    return std::make_unique<ApplicationServer>(std::move(database), std::move(settings));
}

ApplicationServer::ApplicationServer(std::shared_ptr<Database> database, ServerSettings settings)
    : m_database(std::move(database))
    , m_settings(std::move(settings))
    , m_sessions(m_database, m_settings.sessionIdle)
    , m_sequences(m_database)
    , m_providers(ProviderRegistry::standard())
{}

ApplicationServer::~ApplicationServer() = default;

RpcReply ApplicationServer::handle(const RpcRequest &request)
{
    try {
        return dispatch(request);
    } catch (const ArgumentError &e) {
        return refusal(request, e.message());
    } catch (const Exception &e) {
        qCWarning(lcServer).noquote() << request.method << "failed:" << e.message();
        return refusal(request, e.message());
    } catch (const std::exception &e) {
        qCWarning(lcServer).noquote() << request.method << "failed:" << e.what();
        return refusal(request,
                       QStringLiteral("Error interno del servidor: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        return refusal(request, QStringLiteral("Error interno del servidor"));
    }
}

RpcReply ApplicationServer::dispatch(const RpcRequest &request)
{
    if (request.progId.compare(QLatin1String(serverProgId), Qt::CaseInsensitive) != 0 &&
        request.progId.compare(QLatin1String(bridgeProgId), Qt::CaseInsensitive) != 0)
        return refusal(request, QStringLiteral("Objeto de servidor desconocido: '%1'").arg(request.progId));
    auto is = [&](const char *name) {
        return request.method.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };

    if (is("ProgramLogin"))
        return programLogin(request);
    if (is("Set_Appserver")) {
        // The bridge is told where the server is; the server itself has nothing to keep.
        requireCount(request, 2);
        RpcReply reply;
        reply.args = request.args;
        return reply;
    }

    const std::optional<SessionInfo> session = m_sessions.validate(request.session);
    if (!session)
        return refusal(request, sessionRefused);

    for (const char *name : {"ProviderFetch", "ProviderApply", "ProviderExecute", "ProviderGetParams"}) {
        if (!is(name))
            continue;
        // The dispatcher knows the names in one spelling only; late-bound names ignore case.
        RpcRequest canonical = request;
        canonical.method = QString::fromLatin1(name);
        SqlProviderServer providers(*m_database, m_providers, m_settings, *session);
        RpcReply reply;
        ProviderDispatcher::dispatch(providers, canonical, reply);
        if (!reply.ok)
            qCInfo(lcServer).noquote() << request.method << "refused:" << reply.error;
        return reply;
    }
    if (is("EjecutarSQL"))
        return ejecutarSql(request, *session);
    if (is("GenerarRMT"))
        return generarRmt(request, *session);
    if (is("BuscarFechaServidor")) {
        requireCount(request, 0);
        RpcReply reply;
        reply.result = DateTime::currentDateTime();
        return reply;
    }
    if (is("AsignaEmpresa")) {
        requireCount(request, 1);
        const VariantList input = arrayArg(request, 0, "la empresa");
        if (input.size() != 1)
            throw ArgumentError(
                QStringLiteral("AsignaEmpresa: se esperaba un valor, no %1").arg(input.size()));
        const int company = integerOf(request, input[0], "la empresa", 0);
        // The selector only offers the user's companies; anything else is a tampered request.
        const auto catalog = m_database->catalog();
        Variant allowed;
        {
            Database::Lease connection = m_database->acquire();
            allowed = SuiteQuery(*connection, *catalog,
                                 QStringLiteral("SELECT 1 FROM GN_UEMPR WHERE COD_USUA = :USUARIO "
                                                "AND COD_EMPR = :EMPRESA"),
                                 {session->user, company})
                          .scalar();
        }
        if (allowed.isNullOrEmpty())
            return refusal(request, QStringLiteral("El usuario %1 no tiene acceso a la empresa %2")
                                        .arg(session->user)
                                        .arg(company));
        m_sessions.setCompany(request.session, company);
        RpcReply reply;
        reply.args = request.args;
        return reply;
    }
    if (is("ActualizarSalidas")) {
        requireCount(request, 1);
        textOf(request, request.args.at(0), "el programa");
        m_sessions.close(request.session);
        RpcReply reply;
        reply.args = request.args;
        return reply;
    }
    return refusal(request, QStringLiteral("Método desconocido: '%1'").arg(request.method));
}

RpcReply ApplicationServer::programLogin(const RpcRequest &request)
{
    requireCount(request, 3);
    const VariantList input = arrayArg(request, 0, "la solicitud");
    if (input.size() != 8)
        throw ArgumentError(
            QStringLiteral("ProgramLogin: la solicitud debe tener 8 elementos, no %1").arg(input.size()));
    const QString user = textOf(request, input[1], "la solicitud", 1).trimmed();
    const QString credential = textOf(request, input[2], "la solicitud", 2);
    textOf(request, input[3], "la solicitud", 3);
    const int company = integerOf(request, input[4], "la solicitud", 4);
    const QString program = textOf(request, input[5], "la solicitud", 5).trimmed();

    RpcReply reply;
    reply.args = request.args;
    auto refuse = [&](const QString &message) {
        qCInfo(lcServer).noquote() << "login refused for user" << user;
        reply.result = 1;
        reply.args[2] = message;
        return reply;
    };

    QString hash;
    QString state;
    {
        const auto catalog = m_database->catalog();
        Database::Lease connection = m_database->acquire();
        SuiteQuery query(*connection, *catalog,
                         QStringLiteral("SELECT HAS_CLAV, EST_USUA FROM GN_USUAR WHERE COD_USUA = :USUARIO"),
                         {user});
        if (!user.isEmpty() && query.next()) {
            hash = varToStr(query.value(0));
            state = varToStr(query.value(1));
        }
    }
    if (hash.isEmpty()) {
        // A user without a credential cannot log in; the wait is the same as for a wrong credential.
        Credentials::verifyNothing(credential);
        return refuse(loginRefused);
    }
    if (!Credentials::verify(hash, credential))
        return refuse(loginRefused);
    if (state != QLatin1String("A"))
        return refuse(QStringLiteral("El usuario %1 no está activo").arg(user));

    reply.session = m_sessions.open(SessionInfo{user, company, program});
    reply.result = 0;
    reply.args[1] = loginReply(user);
    reply.args[2] = QString();
    qCInfo(lcServer).noquote() << "login of user" << user << "to" << program;
    return reply;
}

VariantList ApplicationServer::loginReply(const QString &user)
{
    QStringList codes;
    QStringList names;
    {
        const auto catalog = m_database->catalog();
        Database::Lease connection = m_database->acquire();
        SuiteQuery query(*connection, *catalog,
                         QStringLiteral("SELECT U.COD_EMPR, E.NOM_EMPR FROM GN_UEMPR U "
                                        "LEFT JOIN GN_EMPRE E ON E.COD_EMPR = U.COD_EMPR "
                                        "WHERE U.COD_USUA = :USUARIO ORDER BY U.COD_EMPR"),
                         {user});
        while (query.next()) {
            codes.append(QString::number(query.value(0).toInt()));
            names.append(varToStr(query.value(1)));
        }
    }
    const QString engine = m_database->engine() == QLatin1String("sqlite") ? QStringLiteral("SQLITE")
                                                                           : m_database->engine().toUpper();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    const DateTime now = DateTime::currentDateTime();
    now.decodeDate(y, mo, d);
    now.decodeTime(h, mi, s, ms);
    const QString serverDate = QStringLiteral("%1-%2-%3 %4:%5:%6")
                                   .arg(y, 4, 10, QLatin1Char('0'))
                                   .arg(mo, 2, 10, QLatin1Char('0'))
                                   .arg(d, 2, 10, QLatin1Char('0'))
                                   .arg(h, 2, 10, QLatin1Char('0'))
                                   .arg(mi, 2, 10, QLatin1Char('0'))
                                   .arg(s, 2, 10, QLatin1Char('0'));
    return VariantList{engine,
                       QFileInfo(m_database->location()).completeBaseName(),
                       QSysInfo::machineHostName(),
                       QString(),
                       false,
                       false,
                       !codes.isEmpty(),
                       codes.join(QLatin1Char(',')),
                       names.join(QLatin1Char(',')),
                       QStringLiteral(QUORVA_VERSION),
                       serverDate,
                       QString(),
                       0,
                       QString::fromLatin1(queryDateFormat)};
}

RpcReply ApplicationServer::ejecutarSql(const RpcRequest &request, const SessionInfo &)
{
    requireCount(request, 3);
    const VariantList input = arrayArg(request, 0, "la sentencia y sus valores");
    if (input.isEmpty())
        throw ArgumentError(QStringLiteral("EjecutarSQL: falta la sentencia"));
    const QString text = textOf(request, input[0], "la sentencia y sus valores", 0);
    const VariantList values = input.mid(1);
    for (int i = 0; i < values.size(); ++i) {
        if (values[i].isArray())
            throw ArgumentError(
                QStringLiteral("EjecutarSQL: el valor %1 es un arreglo; se esperaba un valor simple")
                    .arg(i + 1));
    }

    RpcReply reply;
    reply.args = request.args;
    try {
        const SuiteStatement statement(text);
        if (statement.kind() == SqlStatementKind::Empty)
            throw Exception(QStringLiteral("La sentencia SQL está vacía"));
        const auto catalog = m_database->catalog();
        Database::Lease connection = m_database->acquire();
        const ClientGuard guard(ClientGuard::Options{false, {}, false});
        GuardScope guardScope(*connection, guard);
        connection->setDeadline(std::chrono::steady_clock::now() + m_settings.statementTimeout);
        Transaction transaction(*connection, TransactionKind::Write);
        SuiteQuery(*connection, *catalog, statement, values).run();
        transaction.commit();
    } catch (const Exception &e) {
        qCInfo(lcServer).noquote() << "EjecutarSQL refused:" << e.message();
        reply.ok = false;
        reply.error = e.message();
        reply.args[2] = e.message();
        return reply;
    }
    reply.result = -1;
    reply.args[2] = QString();
    return reply;
}

RpcReply ApplicationServer::generarRmt(const RpcRequest &request, const SessionInfo &session)
{
    requireCount(request, 1);
    const VariantList input = arrayArg(request, 0, "la secuencia");
    if (input.size() != 3)
        throw ArgumentError(QStringLiteral("GenerarRMT: se esperaban empresa, tabla y campo, no %1 valores")
                                .arg(input.size()));
    const int company = integerOf(request, input[0], "la secuencia", 0);
    const QString table = textOf(request, input[1], "la secuencia", 1);
    const QString column = textOf(request, input[2], "la secuencia", 2);
    RpcReply reply;
    reply.args = request.args;
    reply.result = m_sequences.next(company, table, column, session.user);
    return reply;
}

} // namespace quorva::appserver
