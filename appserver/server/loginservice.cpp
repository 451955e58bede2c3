/*
 * Decides whether a user may start a program and, if so, opens the session and returns the
 * settings the client starts with. The request is unpacked first, then the stored user is read and
 * the credential verified; account state, user type and program access are looked at only after
 * that. Each refusal goes through one local function that sets result 1 and the message, while a
 * session is opened only once every check has passed. The helpers shape the texts of the reply:
 * date format, company names and profile.
 */
#include "loginservice.h"

#include "appserver/db/database.h"
#include "appserver/db/suitequery.h"
#include "appserver/security/credentials.h"
#include "rpcarguments.h"
#include "serverinfo.h"
#include "serversettings.h"
#include "sessionstore.h"

#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcLogin, "quorva.appserver.login")

namespace quorva::appserver {

namespace {

// One text for an unknown user, a user without a credential and a wrong credential, so the reply
// does not tell them apart.
const QString loginRefused = QStringLiteral("Usuario o clave incorrectos");
const QString defaultDateFormat = QStringLiteral("yyyy-mm-dd");
const QString dateFormatParameter = QStringLiteral("FMTFECHA");

// The user's row as read before the credential check. An empty hash stands for no row as well as
// for a row without a credential, and login treats both alike.
struct StoredUser
{
    QString hash;
    QString state;
    QString type;
    QString letters;
};

} // namespace

LoginService::LoginService(Database &database, SessionStore &sessions, const ServerSettings &settings)
    : m_database(database)
    , m_sessions(sessions)
    , m_settings(settings)
{}

// The pattern asks for at least one d, one m and one y, in lower case, and allows only those
// letters, the separators - / . and blanks, up to 20 characters. "dd/mm/yyyy" is kept;
// "DD/MM/YYYY" or an empty text falls back to the default.
QString LoginService::dateFormatOr(const QString &stored)
{
    // The query builder writes dates into statement text with this format: a quote or a letter it does
    // not know would break every statement it builds, so only the plain forms are taken.
    static const QRegularExpression plain(QStringLiteral(R"(^(?=.*d)(?=.*m)(?=.*y)[dmy\-/. ]{1,20}$)"));
    const QString format = stored.trimmed();
    return plain.match(format).hasMatch() ? format : defaultDateFormat;
}

// Names are joined with commas in the reply, so a comma inside one would shift all that follow. It
// is replaced by U+201A, a character that looks much the same: "Norte, Sur" stays one entry.
QString LoginService::listSafe(QString name)
{
    return name.replace(QLatin1Char(','), QChar(0x201A));
}

// Joins the company number, the type and one S or N per stored letter, where anything but S counts
// as N. Company 12, type C and letters "SX" give "12CSN".
QString LoginService::profile(int company, const QString &type, const QString &letters)
{
    QString out = QString::number(company) + type;
    for (const QChar c : letters)
        out += c == QLatin1Char('S') ? QLatin1Char('S') : QLatin1Char('N');
    return out;
}

RpcReply LoginService::login(const RpcRequest &request)
{
    requireCount(request, 3);
    const VariantList input =
        arrayArgOfSize(request, 0, "la solicitud", 8,
                       QStringLiteral("ProgramLogin: la solicitud debe tener 8 elementos, no %1"));
    const QString user = textOf(request, input[1], "la solicitud", 1).trimmed();
    // The credential is not trimmed, unlike the user and the program: blanks at its ends count as
    // part of it.
    const QString credential = textOf(request, input[2], "la solicitud", 2);
    textOf(request, input[3], "la solicitud", 3);
    const int company = integerOf(request, input[4], "la solicitud", 4);
    const QString program = textOf(request, input[5], "la solicitud", 5).trimmed();

    RpcReply reply;
    reply.args = request.args;
    // The credential went one way; it does not come back in the request's echo.
    VariantList echoed = input;
    // The request was copied into the reply as a whole just above, so the credential must be
    // blanked in a copy of the array and that copy put in its place.
    echoed[2] = QString();
    reply.args[0] = echoed;
    // Fills the shared reply and returns a copy of it. Argument 1 is left as the client sent it,
    // and the log line names the user and program but not the credential.
    auto refuse =
        [&](const QString &message) {
            qCInfo(lcLogin).noquote()
                << QStringLiteral("login refused for user %1 to %2: %3").arg(user, program, message);
            reply.result = 1;
            reply.args[2] = message;
            return reply;
        };

    const auto catalog = m_database.catalog();
    StoredUser stored;
    {
        // This block gives the connection back before the credential is verified, so none is held
        // during that wait.
        Database::Lease connection = m_database.acquire();
        SuiteQuery query(*connection, *catalog,
                         QStringLiteral("SELECT HAS_CLAV, EST_USUA, TIP_USUA, PER_USUA FROM GN_USUAR "
                                        "WHERE COD_USUA = :USUARIO"),
                         {user});
        // An empty user name skips the query and leaves the hash empty, so it ends in the same
        // refusal as an unknown user.
        if (!user.isEmpty() && query.next()) {
            stored.hash = varToStr(query.value(0));
            stored.state = varToStr(query.value(1));
            stored.type = varToStr(query.value(2)).trimmed().toUpper();
            stored.letters = varToStr(query.value(3)).trimmed().toUpper();
        }
    }
    if (stored.hash.isEmpty()) {
        // A user without a credential cannot log in; the wait is the same as for a wrong credential.
        Credentials::verifyNothing(credential);
        return refuse(loginRefused);
    }
    if (!Credentials::verify(stored.hash, credential))
        return refuse(loginRefused);
    // Only a user who proved who they are learns anything about their account.
    if (stored.state != QLatin1String("A"))
        return refuse(QStringLiteral("El usuario %1 no está activo").arg(user));
    // The length test is needed because contains() looks for a substring: an empty type or "DA"
    // would otherwise be found in "CDA".
    if (stored.type.size() != 1 || !QStringLiteral("CDA").contains(stored.type))
        return refuse(QStringLiteral("El usuario %1 no tiene un tipo de usuario válido").arg(user));
    if (program.isEmpty())
        return refuse(QStringLiteral("Falta el programa en la solicitud de inicio de sesión"));

    QStringList codes;
    QStringList names;
    bool companyAllowed = false;
    bool otherSession = false;
    QString dateFormat;
    {
        Database::Lease connection = m_database.acquire();
        // Four reads that depend on nothing but the user: one round trip for all of them.
        SuiteQuery access(*connection, *catalog,
                          QStringLiteral("SELECT 1 FROM GN_UPROG WHERE COD_USUA = :USUARIO "
                                         "AND UPPER(COD_PROG) = :PROGRAMA"),
                          {user, program.toUpper()});
        // The left join keeps a company that has no GN_EMPRE row, so a right in GN_UEMPR is enough
        // to be listed.
        SuiteQuery companies(*connection, *catalog,
                             QStringLiteral("SELECT U.COD_EMPR, E.NOM_EMPR FROM GN_UEMPR U "
                                            "LEFT JOIN GN_EMPRE E ON E.COD_EMPR = U.COD_EMPR "
                                            "WHERE U.COD_USUA = :USUARIO ORDER BY U.COD_EMPR"),
                             {user});
        const std::int64_t idleMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_settings.sessionIdle).count();
        // Counts the user's sessions in this program that are not closed and were last used within
        // the idle time: with 30 minutes, at 10:00, those used since 09:30. The new session is
        // opened further down, so it is not among them.
        SuiteQuery others(*connection, *catalog,
                          QStringLiteral("SELECT COUNT(*) FROM QV_SESION WHERE COD_USUA = :USUARIO "
                                         "AND UPPER(COD_PROG) = :PROGRAMA AND FEC_CIER IS NULL "
                                         "AND FEC_ULTI >= :DESDE"),
                          {user, program.toUpper(), DateTime::currentDateTime().addMsecs(-idleMs)});
        // Read from the row of company 0, not the requested company, so the format is the same
        // whichever company is chosen.
        SuiteQuery format(
            *connection, *catalog,
            QStringLiteral("SELECT VAL_PARA FROM QV_PARAM WHERE COD_EMPR = 0 AND COD_PARA = :P"),
            {dateFormatParameter});
        access.runWithNext();
        companies.runWithNext();
        others.runWithNext();
        // Reading this fourth query sends the three marked ones along with it, so their results
        // must not be read before this line.
        dateFormat = dateFormatOr(varToStr(format.scalar()));

        if (access.scalar().isNullOrEmpty())
            return refuse(QStringLiteral("El usuario %1 no tiene acceso al programa %2").arg(user, program));
        // Codes and names grow together in one loop, which keeps the nth name beside the nth code
        // once both are joined. Rows for companies 1 and 4 give the codes "1,4".
        while (companies.next()) {
            const int code = companies.value(0).toInt();
            companyAllowed = companyAllowed || code == company;
            codes.append(QString::number(code));
            names.append(listSafe(varToStr(companies.value(1))));
        }
        otherSession = others.scalar().toInt64() > 0;
    }

    // A company the user has no row for does not refuse the login: the session is opened with
    // company 0 instead.
    reply.session = m_sessions.open(SessionInfo{user, companyAllowed ? company : 0, program});
    reply.result = 0;
    // The values are positional, so their order is part of the protocol. The idle time goes out in
    // the setting's own unit, not in the milliseconds computed for the query.
    reply.args[1] = VariantList{engineCode(m_database.engine()),
                                databaseName(m_database),
                                databaseServer(m_database),
                                QString(),
                                false,
                                otherSession,
                                !codes.isEmpty(),
                                codes.join(QLatin1Char(',')),
                                names.join(QLatin1Char(',')),
                                serverVersion(),
                                serverDateText(DateTime::currentDateTime()),
                                profile(company, stored.type, stored.letters),
                                int(m_settings.sessionIdle.count()),
                                dateFormat};
    reply.args[2] = QString();
    qCInfo(lcLogin).noquote() << "login of user" << user << "to" << program;
    return reply;
}

} // namespace quorva::appserver
