/*
 * Drives an SDCOMConnection through opening, login, remote calls, dataset work and closing, on its
 * two routes: Direct, where it talks to the application server itself, and Bridge, where an
 * in-process bridge object is told by Set_Appserver where to forward. Tests built on
 * ConnectionTest run beside a real server on loopback; those on NetIdentity open just the bridge
 * and look at how the identity properties act on each other and on the open state. Refusals are
 * mostly compared as text, captured by expectMessage. The class registry is shared state found
 * through QUORVA_HOME, so both fixtures switch to a fresh directory before a test registers its
 * classes.
 */
#include "appservertestsupport.h"
#include "context/modulecontext.h"
#include "platform/core/exception.h"
#include "platform/core/registry.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/rpc/rpchttpserver.h"
#include "rpctestsupport.h"
#include "server/SDCOMConnection.h"

#include <QDir>
#include <QUuid>
#include <arpa/inet.h>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quorva;
using Route = SDCOMConnection::Route;

namespace {

// Table rows print as their names.
template<class Row>
requires requires(const Row &row)
{
    row.name;
}
// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the same namespace as
// the row structs. Without it a failing row would be printed as a dump of its bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

// The server's class and the bridge's class are separate registrations: a Direct connection ends
// up with the first pair, a Bridge connection with the second.
const QString serverProgId = QStringLiteral("QNmEasig.QNmEasigDmr");
const QString serverGuid = QStringLiteral("{055FAD0A-8C93-40FA-A7DC-A9946D7377CD}");
const QString bridgeProgId = QStringLiteral("QNmEasigBD.QNmEasig");
const QString bridgeGuid = QStringLiteral("{603CE678-4DFB-471F-9DC4-FE693E305DDC}");
// The PublicKeyToken that connectTo leaves on a Bridge connection; on a Direct one it is cleared.
const QString token = QStringLiteral("7c41e09ab2d65f38");
// The answer of a server to a call without a session, so meeting this text also shows that the
// call got as far as the server.
const QString sessionRefused = QStringLiteral("Sesión no válida o vencida; inicie sesión de nuevo");
// The bridge's own answer while it has no target, so this text shows that the call was not
// forwarded.
const QString noServerYet = QStringLiteral(
    "El puente del servidor de aplicaciones no sabe dónde está el servidor: falta llamar a Set_Appserver");

// Works just while a test runs, because current_test_info() is null outside one. Parameterised
// names contain slashes, as in Protocols/Modes, which would turn into nested directories; with
// underscores each test gets one flat directory.
QString testName()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name =
        QString::fromLatin1(info->test_suite_name()) + QLatin1Char('_') + QString::fromLatin1(info->name());
    return name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

// Each test gets its own Quorva root, so the class registry holds only what the test registers.
void useFreshHome()
{
    // What an earlier run left is removed first: a class registered then would change what a blank
    // computer name or a ProgID resolves to now.
    QDir home(test::testTempRoot() + QStringLiteral("/sdcom/") + testName());
    home.removeRecursively();
    home.mkpath(QStringLiteral("."));
    // The variable belongs to the whole process and stays set after the test, so the next fixture
    // has to replace it before anything is registered.
    qputenv("QUORVA_HOME", home.absolutePath().toLocal8Bit());
}

// Varies just the protocol and the server, the two values from which connectTo picks the route and
// the address; the other load arguments are fixed.
ModuleContext contextFor(const QString &protocol, const QString &server)
{
    ModuleContext context;
    storeLoadArguments(context, LoadArguments{protocol, QStringLiteral("host"), server, QStringLiteral("ANA"),
                                              QStringLiteral("clave-ana"), QStringLiteral("1C"), QString(),
                                              QStringLiteral("1.0;2024-05-01")});
    return context;
}

// A server object that answers Set_Appserver and then, on Stall, stops answering until released.
class StallingServer : public IRpcHandler
{
public:
    // Requests succeed with their own arguments echoed back in an otherwise default reply, which
    // is enough for connectTo to finish on both protocols the test uses.
    RpcReply handle(const RpcRequest &request) override
    {
        RpcReply reply;
        reply.args = request.args;
        if (request.method == QLatin1String("Stall")) {
            std::unique_lock lock(m_mutex);
            // The predicate covers spurious wake-ups and a release that comes before the wait
            // starts. The 20 second limit lets the handler end even if release() is not called,
            // and lies far beyond the 300 ms after which the client should give up.
            m_released.wait_for(lock, std::chrono::seconds(20), [this] { return m_release; });
        }
        return reply;
    }
    void release()
    {
        {
            // The flag changes under the mutex so that a waiter cannot find it false and then miss
            // the notification. The lock ends with this block, so a woken waiter does not run into
            // it.
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

// Turns a failure into a value: one comparison then checks both that the action threw and why.
// When nothing is thrown the marker text comes back, which matches no real message. Exceptions not
// derived from Exception pass through to the test.
std::string expectMessage(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.message().toStdString();
    }
    return "<no exception>";
}

// A real application server (ANA / "clave-ana", companies 1 and 2) on a migrated SQLite file, served on
// loopback, and a connection named as the master form names it.
class ConnectionTest : public test::AppServerBase
{
protected:
    void SetUp() override
    {
        useFreshHome();
        start("sqlite");
        // The object name appears inside the connection's error texts, which tests compare whole,
        // so changing it here breaks those expectations.
        connection.setObjectName(QStringLiteral("DCOMCnction"));
    }
    void TearDown() override
    {
        // Our kept-alive HTTP connection would hold the server's stop until it idles out.
        connection.setConnected(false);
        AppServerBase::TearDown();
    }

    // Usable once start() has run, since the port is known from the running HTTP server.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_http->port()); }
    // Cuts the scheme off the database URL, leaving the plain path that the LOCAL protocol takes
    // as its server: "sqlite:/tmp/a.db" gives "/tmp/a.db".
    QString databaseFile() const { return m_url.mid(int(qstrlen("sqlite:"))); }

    // Logs ANA in through the connection; returns the login's result.
    int loginThrough(const QString &protocol)
    {
        // Elements 1 and 2 are outputs that the call writes back in place: after a good login the
        // array holds 14 values and the text is empty.
        VariantList args{VariantList{QStringLiteral("host"), QStringLiteral("ANA"),
                                     QStringLiteral("clave-ana"), QStringLiteral("C"), 1,
                                     QStringLiteral("QNmEasig"), QStringLiteral("127.0.0.1"), protocol},
                         Variant::array(), QString()};
        const int result = connection.AppServer().call(QStringLiteral("ProgramLogin"), args).toInt();
        // The ASSERT macros need a void function, hence EXPECT here; callers assert on the
        // returned result where the rest of the test depends on the login, and 0 is success.
        EXPECT_EQ(args[1].arraySize(), 14);
        EXPECT_EQ(args[2].toString(), QString());
        return result;
    }

    // Reads through a dataset and its provider instead of a direct AppServer() call, so it checks
    // the other path by which requests use the connection. The ORDER BY fixes the order that
    // callers compare. Errors from open() reach the caller, as the test of a closed connection
    // relies on.
    QStringList companiesThroughConnection()
    {
        ClientDataSet companies;
        companies.setProviderName(QStringLiteral("DtsPTemporal"));
        companies.setCommandText(QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE ORDER BY COD_EMPR"));
        companies.setRemoteServer(&connection);
        companies.open();
        QStringList names;
        for (companies.first(); !companies.eof(); companies.next())
            names << companies.fieldByName(QStringLiteral("NOM_EMPR"))->asString();
        return names;
    }

    SDCOMConnection connection;
};

// ---- the two modes ---------------------------------------------------------------------------------------

enum class ServerText { HostPort, HttpAddress, DatabaseFile, Blank };

struct ModeCase
{
    const char *name;
    const char *protocol;
    // An enum and not a text, because the port and the database path are not known until the
    // fixture has started, long after the table is built.
    ServerText server;
    Route route;
};

class Modes : public ConnectionTest, public ::testing::WithParamInterface<ModeCase>
{
};

// Follows a protocol from end to end: connectTo fills in the identity for its route, a call before
// the login is refused, and the login leaves a token with which calls and fetches then succeed.
TEST_P(Modes, ReachTheServerLoginAndFetchThroughTheConnection)
{
    const ModeCase &c = GetParam();
    const QString protocol = QString::fromLatin1(c.protocol);
    QString server;
    switch (c.server) {
    case ServerText::HostPort:
        server = address();
        break;
    case ServerText::HttpAddress:
        server = QStringLiteral("http://") + address();
        break;
    case ServerText::DatabaseFile:
        server = databaseFile();
        break;
    case ServerText::Blank:
        // This machine: where the class registry says its application server listens.
        ClassRegistry::registerClass(QUuid(serverGuid), serverProgId, QStringLiteral("http://") + address());
        break;
    }
    // The host registers the bridge's class, as it does before loading the module.
    ClassRegistry::registerClass(QUuid(bridgeGuid), bridgeProgId, QStringLiteral("local:"));
    // A token left from before shows that connectTo writes this property on both routes, clearing
    // it on Direct and replacing it on Bridge.
    connection.setPublicKeyToken(QStringLiteral("previo"));

    connection.connectTo(contextFor(protocol, server));

    ASSERT_TRUE(connection.Connected());
    EXPECT_EQ(connection.route(), c.route);
    // On the direct route ComputerName keeps the server text exactly as given, blank included, and
    // the .NET pair stays empty because no bridge is involved.
    if (c.route == Route::Direct) {
        EXPECT_EQ(connection.ComputerName(), server);
        EXPECT_EQ(connection.ServerGUID(), serverGuid);
        EXPECT_EQ(connection.ServerName(), serverProgId);
        EXPECT_EQ(connection.ServerGUIDNet(), QString());
        EXPECT_EQ(connection.ServerNameNet(), QString());
        EXPECT_EQ(connection.PublicKeyToken(), QString());
    } else {
        // ComputerName is blank here because the bridge object lives in this process; the server's
        // address went to the bridge through Set_Appserver instead. Both identity pairs name the
        // bridge's class.
        EXPECT_EQ(connection.ComputerName(), QString());
        EXPECT_EQ(connection.ServerGUID(), bridgeGuid);
        EXPECT_EQ(connection.ServerName(), bridgeProgId);
        EXPECT_EQ(connection.ServerGUIDNet(), bridgeGuid);
        EXPECT_EQ(connection.ServerNameNet(), bridgeProgId);
        EXPECT_EQ(connection.PublicKeyToken(), token);
    }

    // Before the login the server refuses everything but the login; afterwards every call carries the
    // session, the providers' calls included.
    EXPECT_EQ(expectMessage([&] { connection.AppServer().call(QStringLiteral("BuscarFechaServidor")); }),
              sessionRefused.toStdString());
    EXPECT_EQ(loginThrough(protocol), 0);
    EXPECT_FALSE(connection.sessionToken().isEmpty());
    EXPECT_EQ(connection.AppServer().call(QStringLiteral("BuscarFechaServidor")).type(), VarType::DateTime);
    EXPECT_EQ(companiesThroughConnection(),
              (QStringList{QStringLiteral("Empresa Uno"), QStringLiteral("Empresa Dos")}));
}

// The choice of route compares the protocol exactly, so "DCOM" is Direct while "dcom" goes to the
// bridge. The bridge itself is not strict about case: it accepts "dcom" and "Local" and the login
// still works.
const ModeCase modeCases[] = {
    {"DcomHostAndPortIsDirect", "DCOM", ServerText::HostPort, Route::Direct},
    {"DcomHttpAddressIsDirect", "DCOM", ServerText::HttpAddress, Route::Direct},
    {"DcomBlankServerIsThisMachine", "DCOM", ServerText::Blank, Route::Direct},
    {"DcomInLowerCaseGoesThroughTheBridge", "dcom", ServerText::HostPort, Route::Bridge},
    {"HttpGoesThroughTheBridge", "HTTP", ServerText::HostPort, Route::Bridge},
    {"LocalRunsTheServerInProcess", "LOCAL", ServerText::DatabaseFile, Route::Bridge},
    {"LocalInAnyCase", "Local", ServerText::DatabaseFile, Route::Bridge},
};
// Gives rows a readable suffix in place of their index. GoogleTest wants these names unique and
// made of letters, digits and underscores, which also applies to new rows.
INSTANTIATE_TEST_SUITE_P(Protocols, Modes, ::testing::ValuesIn(modeCases),
                         [](const ::testing::TestParamInfo<ModeCase> &row) {
                             return std::string(row.param.name);
                         });

// HTTPS, directly and through the bridge, against the same server behind a throw-away certificate.
class OverTls : public ConnectionTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(OverTls, ChecksTheServerCertificateAndWorks)
{
    QString certificate, key;
    const QString dir = test::testTempRoot() + QStringLiteral("/sdcom/") + testName();
    ASSERT_TRUE(test::writeSelfSignedCertificate(dir, certificate, key));
    RpcHttpServerOptions options;
    options.certificateFile = certificate;
    options.privateKeyFile = key;
    // A second HTTP front end on the fixture's own server object, so the login and the data are
    // the same and just the transport differs.
    RpcHttpServer tls(*m_server, options);
    // Port 0 lets the system choose a free port, and listen returns the one it got.
    const int port = tls.listen(QStringLiteral("127.0.0.1"), 0);
    const QString protocol = QString::fromLatin1(GetParam());
    const QString server = protocol == QLatin1String("DCOM")
                               ? QStringLiteral("https://127.0.0.1:%1").arg(port)
                               : QStringLiteral("127.0.0.1:%1").arg(port);

    // Without the authority that signed it, the certificate is refused.
    EXPECT_NE(expectMessage([&] { connection.connectTo(contextFor(protocol, server)); }), "<no exception>");

    // A self-signed certificate is its own authority, so the same file serves as the CA file. The
    // refused attempt leaves the connection fit for another connectTo.
    connection.setCaFile(certificate);
    connection.connectTo(contextFor(protocol, server));
    EXPECT_EQ(loginThrough(protocol), 0);
    EXPECT_EQ(companiesThroughConnection().size(), 2);
    // TearDown would close the connection too late here: tls is local to this test, and an open
    // kept-alive connection holds up its stop.
    connection.setConnected(false);
    tls.stop();
}
INSTANTIATE_TEST_SUITE_P(Protocols, OverTls, ::testing::Values("DCOM", "HTTPS"),
                         [](const ::testing::TestParamInfo<const char *> &row) {
                             return std::string(row.param);
                         });

// ---- opening failures
// --------------------------------------------------------------------------------------

enum class Peer { Unused, Silent, Real };

struct OpeningCase
{
    const char *name;
    const char *computer; // %1: the peer's port
    const char *serverName;
    const char *registered; // endpoint registered for the server's class, %1 the peer's port; "" none
    // Unused is a port where nothing listens, which gives a refused connection; Silent gives a
    // time-out instead; Real is the fixture's server, for errors that need an answer.
    Peer peer;
    // Differs from computer when that is empty or just blanks, which the message shows as
    // LocalMachine.
    const char *shownComputer; // %1: the peer's port
    const char *message;       // %1: the peer's port
};

class OpeningFails : public ConnectionTest, public ::testing::WithParamInterface<OpeningCase>
{
};

// Opens through the properties and not through connectTo, so no bridge or protocol is involved,
// and compares the complete text that the connection wraps around the underlying reason.
TEST_P(OpeningFails, WithTheComputerTheServerAndTheReason)
{
    const OpeningCase &c = GetParam();
    // Built for all rows although just the Silent one uses its port, and kept in this scope so
    // that it is still there while the connection waits for its time-out.
    test::SilentPeer silent;
    const int port = c.peer == Peer::Silent ? silent.port()
                     : c.peer == Peer::Real ? m_http->port()
                                            : test::unusedLoopbackPort();
    auto fill = [port](const char *text) {
        return QString::fromUtf8(text).replace(QStringLiteral("%1"), QString::number(port));
    };
    // Rows with a blank computer find their server through this registration, so it has to exist
    // before the connection opens. Rows that name a computer leave it empty and register nothing.
    if (*c.registered)
        ClassRegistry::registerClass(QUuid(serverGuid), serverProgId, fill(c.registered));
    // Short enough to keep the Silent row quick. The number is also part of that row's expected
    // text, so the two change together.
    connection.setTimeoutMs(300);
    connection.setComputerName(fill(c.computer));
    connection.setServerName(QString::fromLatin1(c.serverName));

    const std::string message = expectMessage([&] { connection.setConnected(true); });

    // The parts are separated by lone carriage returns, not line feeds, and the order is fixed:
    // object name, computer, server name, reason.
    const QString expected = QStringLiteral("SDCOM DCOMCnction. Non successful connection Server!\r\r"
                                            "ComputerName: ") +
                             fill(c.shownComputer) + QStringLiteral("\rServer Name: ") +
                             QString::fromLatin1(c.serverName) + QStringLiteral("\r\rError message:\r") +
                             fill(c.message);
    EXPECT_EQ(message, expected.toStdString());
    EXPECT_FALSE(connection.Connected());
}

const OpeningCase openingCases[] = {
    {"BlankComputerIsTheLocalMachine", "", "QNmEasig.QNmEasigDmr", "http://127.0.0.1:%1", Peer::Unused,
     "LocalMachine",
     "No fue posible comunicarse con el servidor de aplicaciones http://127.0.0.1:%1: no se pudo establecer "
     "la "
     "conexión"},
    {"BlanksAreTheLocalMachineToo", "   ", "QNmEasig.QNmEasigDmr", "127.0.0.1:%1", Peer::Unused,
     "LocalMachine",
     "No fue posible comunicarse con el servidor de aplicaciones 127.0.0.1:%1: no se pudo establecer la "
     "conexión"},
    {"NamedComputerIsShownAsGiven", "127.0.0.1:%1", "QNmEasig.QNmEasigDmr", "", Peer::Unused, "127.0.0.1:%1",
     "No fue posible comunicarse con el servidor de aplicaciones 127.0.0.1:%1: no se pudo establecer la "
     "conexión"},
    {"SilentServerIsATimeOut", "127.0.0.1:%1", "QNmEasig.QNmEasigDmr", "", Peer::Silent, "127.0.0.1:%1",
     "No fue posible comunicarse con el servidor de aplicaciones 127.0.0.1:%1: se agotó el tiempo de espera "
     "de "
     "la respuesta (300 ms)"},
    {"ObjectTheServerDoesNotServe", "127.0.0.1:%1", "Otro.Objeto", "", Peer::Real, "127.0.0.1:%1",
     "Objeto de servidor desconocido: 'Otro.Objeto'"},
    {"TextThatIsNoAddress", "servidor de aplicaciones", "QNmEasig.QNmEasigDmr", "", Peer::Unused,
     "servidor de aplicaciones",
     "Dirección del servidor de aplicaciones no válida: 'servidor de aplicaciones'"},
    {"OnlyTheBridgeLivesInThisProcess", "", "QNmEasig.QNmEasigDmr", "local:", Peer::Unused, "LocalMachine",
     "El objeto QNmEasig.QNmEasigDmr no se puede crear en este proceso"},
    {"NoObjectNamed", "127.0.0.1:%1", "", "", Peer::Real, "127.0.0.1:%1",
     "No se indicó el objeto del servidor: ServerName está vacío y ServerGUID no es el de una clase "
     "registrada"},
};
INSTANTIATE_TEST_SUITE_P(Cases, OpeningFails, ::testing::ValuesIn(openingCases),
                         [](const ::testing::TestParamInfo<OpeningCase> &row) {
                             return std::string(row.param.name);
                         });

TEST_F(ConnectionTest, TheTimeOutComesFromTheEnvironmentWhenNotSet)
{
    qputenv("QUORVA_APPSERVER_TIMEOUT_MS", "250");
    SDCOMConnection fromEnvironment;
    // Unset before the connection opens, so the 250 ms must have been read while the object was
    // constructed. This also lets the last check see the built-in default and keeps the value out
    // of later tests.
    qunsetenv("QUORVA_APPSERVER_TIMEOUT_MS");
    test::SilentPeer silent;
    fromEnvironment.setServerName(serverProgId);
    fromEnvironment.setComputerName(QStringLiteral("127.0.0.1:%1").arg(silent.port()));
    EXPECT_NE(expectMessage([&] {
                  fromEnvironment.setConnected(true);
              }).find("se agotó el tiempo de espera de la respuesta (250 ms)"),
              std::string::npos);
    EXPECT_EQ(SDCOMConnection().timeoutMs(), SDCOMConnection::defaultTimeoutMs);
}

// ---- a server that stops answering once connected
// -----------------------------------------------------------

class StopsAnswering : public ConnectionTest, public ::testing::WithParamInterface<const char *>
{
};

// Opening succeeds against a server that answers, and a later call is the one that hangs. Over
// DCOM the connection waits for the server itself, over HTTP the bridge does; the same 300 ms in
// both texts shows that the connection's time-out also governs the bridge.
TEST_P(StopsAnswering, GivesATimeOutErrorInsteadOfHanging)
{
    // Declared before the HTTP server that calls it, so that it is destroyed after that server.
    StallingServer stalling;
    RpcHttpServer http(stalling);
    const int port = http.listen(QStringLiteral("127.0.0.1"), 0);
    connection.setTimeoutMs(300);
    connection.connectTo(
        contextFor(QString::fromLatin1(GetParam()), QStringLiteral("127.0.0.1:%1").arg(port)));

    EXPECT_EQ(
        expectMessage([&] { connection.AppServer().call(QStringLiteral("Stall")); }),
        QStringLiteral("No fue posible comunicarse con el servidor de aplicaciones 127.0.0.1:%1: se agotó el "
                       "tiempo de espera de la respuesta (300 ms)")
            .arg(port)
            .toStdString());
    // The client has given up, but the handler is still waiting on the server's side; it is let go
    // before the server is stopped.
    stalling.release();
    http.stop();
}
INSTANTIATE_TEST_SUITE_P(Protocols, StopsAnswering, ::testing::Values("DCOM", "HTTP"),
                         [](const ::testing::TestParamInfo<const char *> &row) {
                             return std::string(row.param);
                         });

// ---- the bridge's Set_Appserver
// --------------------------------------------------------------------------------

struct BridgeCase
{
    const char *name;
    const char *protocol;
    const char *server; // %1: a loopback port nothing listens on
    const char *message;
};

class BridgeRefuses : public ConnectionTest, public ::testing::WithParamInterface<BridgeCase>
{
};

// The reason arrives bare, without the "Non successful connection" wrapper, because what fails is
// the call to Set_Appserver and not the opening of the connection.
TEST_P(BridgeRefuses, AServerItCannotReachAndThenEveryCall)
{
    const BridgeCase &c = GetParam();
    const int port = test::unusedLoopbackPort();
    auto fill = [port](const char *text) {
        return QString::fromUtf8(text).replace(QStringLiteral("%1"), QString::number(port));
    };
    const QString server = fill(c.server);

    EXPECT_EQ(
        expectMessage([&] { connection.connectTo(contextFor(QString::fromLatin1(c.protocol), server)); }),
        fill(c.message).toStdString());
    // The bridge itself opened; it only has no server to forward to.
    EXPECT_EQ(connection.route(), Route::Bridge);
    // A closed connection would give a different text here; this one comes from a bridge that is
    // open but has no target.
    EXPECT_EQ(expectMessage([&] { connection.AppServer().call(QStringLiteral("BuscarFechaServidor")); }),
              noServerYet.toStdString());
}

const BridgeCase bridgeCases[] = {
    {"UnknownProtocol", "TCP", "127.0.0.1:%1",
     "Protocolo no admitido por el puente del servidor de aplicaciones: 'TCP'"},
    {"EmptyProtocolIsBridgeModeToo", "", "127.0.0.1:%1",
     "Protocolo no admitido por el puente del servidor de aplicaciones: ''"},
    {"LocalWithoutDatabaseFile", "LOCAL", "", "Falta el archivo de la base de datos para el protocolo LOCAL"},
    {"LocalDatabaseThatDoesNotExist", "LOCAL", "/no/existe/quorva-%1.db",
     "La base de datos no existe: /no/existe/quorva-%1.db"},
    {"HttpsRefusesAPlainAddress", "HTTPS", "http://127.0.0.1:%1",
     "El protocolo HTTPS no admite la dirección sin cifrar 'http://127.0.0.1:%1'"},
    {"HttpServerNotThere", "HTTP", "127.0.0.1:%1",
     "No fue posible comunicarse con el servidor de aplicaciones 127.0.0.1:%1: no se pudo establecer la "
     "conexión"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BridgeRefuses, ::testing::ValuesIn(bridgeCases),
                         [](const ::testing::TestParamInfo<BridgeCase> &row) {
                             return std::string(row.param.name);
                         });

TEST_F(ConnectionTest, SetAppserverAgainMovesTheBridgeToAnotherServer)
{
    // Given a bridge on the in-process server, when it is told about the HTTP server, then the calls go
    // there and the in-process session is no longer known.
    connection.connectTo(contextFor(QStringLiteral("LOCAL"), databaseFile()));
    ASSERT_EQ(loginThrough(QStringLiteral("LOCAL")), 0);
    VariantList args{QStringLiteral("HTTP"), QStringLiteral("127.0.0.1:%1").arg(test::unusedLoopbackPort())};
    // A failed move also drops the previous target: the next call reports that there is no server,
    // and does not fall back to the in-process one that worked a moment ago.
    EXPECT_NE(expectMessage([&] { connection.AppServer().call(QStringLiteral("Set_Appserver"), args); }),
              "<no exception>");
    EXPECT_EQ(expectMessage([&] { connection.AppServer().call(QStringLiteral("BuscarFechaServidor")); }),
              noServerYet.toStdString());
    args = {QStringLiteral("HTTP"), address()};
    connection.AppServer().call(QStringLiteral("Set_Appserver"), args);
    EXPECT_EQ(args, (VariantList{QStringLiteral("HTTP"), address()})); // by reference, sent back unchanged
    // No login follows the move, and the call is still expected to be answered.
    EXPECT_EQ(connection.AppServer().call(QStringLiteral("BuscarFechaServidor")).type(), VarType::DateTime);
}

// ---- calls, sessions and closing
// ------------------------------------------------------------------------------

TEST_F(ConnectionTest, ArgumentsAreByReferenceAlsoWhenTheServerRefuses)
{
    connection.connectTo(contextFor(QStringLiteral("DCOM"), address()));
    ASSERT_EQ(loginThrough(QStringLiteral("DCOM")), 0);

    // Element 0 holds the SQL text followed by its parameter values in order; element 2 receives
    // the error text. The table does not exist, so the statement has to fail on the server.
    VariantList args{VariantList{QStringLiteral("DELETE NO_EXISTE WHERE X = :X"), 1}, Variant(), QString()};
    const std::string refused =
        expectMessage([&] { connection.AppServer().call(QStringLiteral("ejecutarsql"), args); });
    EXPECT_NE(refused, "<no exception>");
    EXPECT_EQ(args[2].toString().toStdString(), refused); // the server's error text came back in place

    // The old text in element 2 makes the check meaningful: finding it empty shows that a success
    // clears it. The apostrophe needs no doubling because the value travels as a parameter and not
    // inside the SQL.
    args = {VariantList{QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = :N WHERE COD_EMPR = 2"),
                        QStringLiteral("Empresa O'Dos")},
            Variant(), QStringLiteral("texto previo")};
    EXPECT_TRUE(connection.AppServer().call(QStringLiteral("EjecutarSQL"), args).toBool());
    EXPECT_EQ(args[2].toString(), QString());
    // Reads the stored row without using the connection, so an answer that merely looked right
    // would not pass.
    EXPECT_EQ(scalar(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2")).toString(),
              QStringLiteral("Empresa O'Dos"));
}

TEST_F(ConnectionTest, DatasetChangesAreAppliedThroughTheConnection)
{
    connection.connectTo(contextFor(QStringLiteral("LOCAL"), databaseFile()));
    ASSERT_EQ(loginThrough(QStringLiteral("LOCAL")), 0);
    ClientDataSet companies;
    companies.setProviderName(QStringLiteral("DtsPTemporal"));
    companies.setCommandText(QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = :C"));
    // Setting the command text has already created the parameter from :C, so it can be filled by
    // index before open().
    companies.params()[0].value = 1;
    companies.setRemoteServer(&connection);
    companies.open();
    ASSERT_EQ(companies.recordCount(), 1);
    companies.edit();
    companies.fieldByName(QStringLiteral("NOM_EMPR"))->setValue(QStringLiteral("Empresa Primera"));
    // post() ends the edit inside the dataset; it is applyUpdates that sends the change through
    // the connection, with 0 as its result when nothing was refused.
    companies.post();
    EXPECT_EQ(companies.applyUpdates(-1), 0);
    // The other server on the same file sees the change.
    EXPECT_EQ(scalar(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1")).toString(),
              QStringLiteral("Empresa Primera"));
}

TEST_F(ConnectionTest, ClosingEndsTheHandlesAndTheSession)
{
    connection.connectTo(contextFor(QStringLiteral("DCOM"), address()));
    ASSERT_EQ(loginThrough(QStringLiteral("DCOM")), 0);
    // Held past the close to tell the two apart: the handle belongs to one opening, while the
    // connection object can be opened again.
    const AppServerObject taken = connection.AppServer();
    int changes = 0;
    // The fixture's tear-down closes the connection again; the counter must not outlive this test.
    QObject counterScope;
    QObject::connect(&connection, &SDCOMConnection::connectedChanged, &counterScope,
                     [&changes] { ++changes; });

    connection.setConnected(false);

    const std::string notOpen = "No hay conexión abierta con el servidor de aplicaciones (DCOMCnction)";
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(connection.route(), Route::None);
    // An old handle, a newly requested one and a dataset must all report the closed connection
    // with the same text, which names the connection by its object name.
    EXPECT_EQ(expectMessage([&] { taken.call(QStringLiteral("BuscarFechaServidor")); }), notOpen);
    EXPECT_EQ(expectMessage([&] { connection.AppServer().call(QStringLiteral("BuscarFechaServidor")); }),
              notOpen);
    EXPECT_EQ(expectMessage([&] { companiesThroughConnection(); }), notOpen);

    // Opened again, the connection starts without a session, and an old handle stays closed.
    connection.setConnected(true);
    // Reopening reuses the identity that connectTo left in the properties, but the token went with
    // the close, so calls are refused until a new login.
    EXPECT_EQ(connection.sessionToken(), QString());
    EXPECT_EQ(expectMessage([&] { connection.AppServer().call(QStringLiteral("BuscarFechaServidor")); }),
              sessionRefused.toStdString());
    EXPECT_EQ(expectMessage([&] { taken.call(QStringLiteral("BuscarFechaServidor")); }), notOpen);
}

// ---- the .NET identity and the class registry
// ------------------------------------------------------------------

// A connection to the in-process bridge, which opens without any server.
class NetIdentity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useFreshHome();
        connection.setObjectName(QStringLiteral("DCOMCnction"));
        // The bridge's ProgID is enough to open: with no computer name and no registration the
        // bridge is still created in this process.
        connection.setServerName(bridgeProgId);
    }
    // Not part of SetUp because some tests need a registry that does not know the bridge, and a
    // lookup finds the class just from this call on.
    void registerBridge()
    {
        ClassRegistry::registerClass(QUuid(bridgeGuid), bridgeProgId, QStringLiteral("local:"));
    }

    SDCOMConnection connection;
};

struct GuidNetCase
{
    const char *name;
    bool registered;
    const char *written;
    const char *guidRead;
    // "Anterior", the name set beforehand, means that the write left the name alone.
    const char *nameNet;
};

class ServerGUIDNet : public NetIdentity, public ::testing::WithParamInterface<GuidNetCase>
{
};

// Writing the GUID closes the connection and then asks the registry for its ProgID. A known class
// replaces the name; an unknown or zero GUID leaves the old name standing beside it.
TEST_P(ServerGUIDNet, ClosesAndTakesTheRegisteredProgId)
{
    const GuidNetCase &c = GetParam();
    if (c.registered)
        registerBridge();
    // Written before opening, because a new name closes the connection and also sets the GUID from
    // the registry.
    connection.setServerNameNet(QStringLiteral("Anterior"));
    connection.setConnected(true);

    connection.setServerGUIDNet(QString::fromLatin1(c.written));

    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(connection.ServerGUIDNet(), QString::fromLatin1(c.guidRead));
    EXPECT_EQ(connection.ServerNameNet(), QString::fromLatin1(c.nameNet));
}

// The GUID reads back in upper case whatever case was written: "{603ce678-..." comes back as
// "{603CE678-...". A zero GUID reads as empty text, so writing "" and writing all zeros give the
// same result.
const GuidNetCase guidNetCases[] = {
    {"KnownClassNamesItsProgId", true, "{603ce678-4dfb-471f-9dc4-fe693e305ddc}",
     "{603CE678-4DFB-471F-9DC4-FE693E305DDC}", "QNmEasigBD.QNmEasig"},
    {"UnknownClassKeepsTheName", false, "{603CE678-4DFB-471F-9DC4-FE693E305DDC}",
     "{603CE678-4DFB-471F-9DC4-FE693E305DDC}", "Anterior"},
    {"EmptyTextZeroesTheGuid", true, "", "", "Anterior"},
    {"AllZeroGuidReadsAsEmpty", true, "{00000000-0000-0000-0000-000000000000}", "", "Anterior"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ServerGUIDNet, ::testing::ValuesIn(guidNetCases),
                         [](const ::testing::TestParamInfo<GuidNetCase> &row) {
                             return std::string(row.param.name);
                         });

TEST_F(NetIdentity, AServerGuidNetThatIsNoGuidIsAConversionError)
{
    connection.setConnected(true);
    // Caught by hand because expectMessage accepts every Exception, and here the type
    // EConvertError matters too.
    try {
        // The digits are those of the bridge's class; just the braces are missing, and that is
        // enough for the text to be refused.
        connection.setServerGUIDNet(QStringLiteral("603CE678-4DFB-471F-9DC4-FE693E305DDC"));
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'603CE678-4DFB-471F-9DC4-FE693E305DDC' no es un GUID válido"));
    }
    EXPECT_FALSE(connection.Connected()); // closed before the text was read
}

struct NameNetCase
{
    const char *name;
    const char *written; // over a current value "QNmEasigBD.QNmEasig" with GUID {…0001}
    bool staysConnected;
    const char *guidRead; // nullptr: still {…0001}
};

class ServerNameNet : public NetIdentity, public ::testing::WithParamInterface<NameNetCase>
{
};

// Writing the current name again does nothing. Another name closes the connection and takes the
// GUID from the registry, or empties it when the name is unknown.
TEST_P(ServerNameNet, LooksTheGuidUpUnlessTheValueIsTheSame)
{
    const NameNetCase &c = GetParam();
    // A GUID that belongs to no class works as a marker: if the same-value write did a lookup, it
    // would turn into the bridge's GUID, so finding it unchanged proves that the setter stopped
    // early.
    const QString odd = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
    // Given the current name and a GUID the registry would not give for it (set before registering),
    connection.setServerNameNet(bridgeProgId);
    connection.setServerGUIDNet(odd);
    registerBridge();
    connection.setConnected(true);

    connection.setServerNameNet(QString::fromLatin1(c.written));

    EXPECT_EQ(connection.Connected(), c.staysConnected);
    // A null pointer and "" mean different things in this column: null expects the marker GUID to
    // be kept, "" expects it to be zeroed.
    EXPECT_EQ(connection.ServerGUIDNet(), c.guidRead ? QString::fromLatin1(c.guidRead) : odd);
    EXPECT_EQ(connection.ServerNameNet(), QString::fromLatin1(c.written));
}

// The comparison with the current name respects case, the registry lookup does not.
// "qnmeasigbd.qnmeasig" therefore counts as a change and closes the connection, yet finds the
// bridge's GUID, and the name reads back in lower case as written. Unlike an unknown GUID, which
// keeps the name, an unknown name does not keep the GUID.
const NameNetCase nameNetCases[] = {
    {"SameValueNeitherClosesNorTouchesTheGuid", "QNmEasigBD.QNmEasig", true, nullptr},
    {"OtherCaseIsAnotherValueAndFindsTheClass", "qnmeasigbd.qnmeasig", false,
     "{603CE678-4DFB-471F-9DC4-FE693E305DDC}"},
    {"UnknownProgIdZeroesTheGuid", "Otro.Objeto", false, ""},
    {"EmptyTextZeroesTheGuid", "", false, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, ServerNameNet, ::testing::ValuesIn(nameNetCases),
                         [](const ::testing::TestParamInfo<NameNetCase> &row) {
                             return std::string(row.param.name);
                         });

TEST_F(NetIdentity, WhileLoadingWritesNeitherCloseNorLookTheNameUp)
{
    registerBridge();
    connection.setConnected(true);
    connection.beginLoading();
    // Outside loading this write would close the connection and find the GUID, since the class is
    // registered.
    connection.setServerNameNet(bridgeProgId);
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.ServerGUIDNet(), QString()); // not looked up while loading
    connection.setServerGUIDNet(bridgeGuid);
    connection.setServerNameNet(QStringLiteral("Otro.Objeto"));
    // The two setters differ while loading: the name does not fetch a GUID, but a GUID still
    // fetches its name, so "Otro.Objeto" is replaced here. In stored properties a known GUID
    // written last therefore decides the name.
    connection.setServerGUIDNet(bridgeGuid); // the ProgID is still taken from the registry
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.ServerNameNet(), bridgeProgId);
    // Ending the load does not catch up on the closes that were skipped, so a connection that was
    // open stays open.
    connection.endLoading();
    EXPECT_TRUE(connection.Connected());
}

TEST_F(NetIdentity, ConnectedWhileLoadingOpensWhenLoadingEnds)
{
    SDCOMConnection loaded;
    loaded.beginLoading();
    // While loading the request is just remembered, so the properties may come in any order:
    // ServerName is set after it here and is still the one used when endLoading opens the
    // connection.
    loaded.setConnected(true);
    loaded.setServerName(bridgeProgId);
    EXPECT_FALSE(loaded.Connected());
    loaded.endLoading();
    EXPECT_TRUE(loaded.Connected());
    EXPECT_EQ(loaded.route(), Route::Bridge);
}

TEST_F(NetIdentity, ChangingTheServerIdentityClosesTheConnection)
{
    // Rewriting a value it already has keeps the connection; each real change closes it.
    const std::function<void()> writes[] = {
        [&] { connection.setComputerName(QString()); },
        [&] { connection.setServerName(bridgeProgId); },
        [&] { connection.setServerGUID(QString()); },
        [&] { connection.setPublicKeyToken(token); },
    };
    connection.setConnected(true);
    for (const auto &write : writes)
        write();
    EXPECT_TRUE(connection.Connected());

    const std::function<void()> changes[] = {
        [&] { connection.setComputerName(QStringLiteral("otro")); },
        [&] { connection.setServerName(QStringLiteral("Otro.Objeto")); },
        [&] { connection.setServerGUID(bridgeGuid); },
    };
    // Each round puts the starting identity back and reopens, because the change before it closed
    // the connection. The resets have to precede setConnected(true): a reset that alters a value
    // would close the connection and hide what change() does.
    for (const auto &change : changes) {
        connection.setComputerName(QString());
        connection.setServerName(bridgeProgId);
        connection.setServerGUID(QString());
        connection.setConnected(true);
        change();
        EXPECT_FALSE(connection.Connected());
    }
}

} // namespace
