/*
 * Checks the two remote-function helpers of TFrmCliAncestro, which call a server's Generic method
 * and split its answer into a status, an error text and results. The table cases run over loopback
 * HTTP against a scripted server: the test stores an answer, makes the call, then compares the
 * recorded request and the three outputs. The scripted answer and the recorded request are shared
 * between test and handler under one mutex. A second fixture runs the helpers without a
 * connection, before login and after login against the application server itself.
 */
#include "appservertestsupport.h"
#include "context/modulecontext.h"
#include "platform/core/exception.h"
#include "platform/rpc/rpchttpserver.h"
#include "server/SDCOMConnection.h"
#include "server/UFrmCliAncestro.h"

#include <gtest/gtest.h>
#include <mutex>
#include <optional>

using namespace quorva;

namespace {

// GoogleTest finds this by argument-dependent lookup and prints a table row by its name instead of
// dumping its bytes. The constraint limits it to types that have a name member.
template<class Row>
requires requires(const Row &row)
{
    row.name;
}
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

// The same name is spelled out in failedCall and in the unknown-function text expected at the end,
// so these must change together.
const QString function = QStringLiteral("ObtenerDatos");

// A server object with a Generic method that answers as the test scripts it and remembers the request it
// got, over real HTTP: it gives the answers a well-behaved application server never gives (a null
// status, a reply that is no array, a refused call) as well as the ordinary ones.
class GenericServer : public IRpcHandler
{
public:
    // A refusal takes precedence: when it is set, result and reply are not sent. Rows fill the
    // members by position, as in {0, none, "Función no disponible"}.
    struct Answer
    {
        Variant result;
        Variant reply;
        QString refusal; // not empty: the call is refused with this message
    };

    RpcReply handle(const RpcRequest &request) override
    {
        RpcReply reply;
        // Starting from the caller's arguments sends the first one back unchanged; for Generic
        // only the second is replaced below.
        reply.args = request.args;
        // Accepted with any arguments and not recorded, so lastRequest() can only hold a Generic
        // call.
        if (request.method == QLatin1String("Set_Appserver"))
            return reply;
        std::lock_guard lock(m_mutex);
        // The count is checked before elements 0 and 1 are touched: the first carries the request
        // and the second receives the reply.
        if (request.method != QLatin1String("Generic") || request.args.size() != 2) {
            reply.ok = false;
            reply.error = QStringLiteral("Método desconocido: '%1'").arg(request.method);
            return reply;
        }
        // Recorded before the refusal is looked at, so the refused cases can still check what was
        // sent.
        m_request = request.args.at(0);
        if (!m_answer.refusal.isEmpty()) {
            reply.ok = false;
            reply.error = m_answer.refusal;
            return reply;
        }
        reply.args[1] = m_answer.reply;
        reply.result = m_answer.result;
        return reply;
    }

    void script(Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
        // Forgetting the old request means that a value in lastRequest() proves a Generic call
        // arrived after this script was set.
        m_request.reset();
    }
    std::optional<Variant> lastRequest()
    {
        std::lock_guard lock(m_mutex);
        return m_request;
    }

private:
    std::mutex m_mutex;
    Answer m_answer;
    std::optional<Variant> m_request;
};

ModuleContext directTo(const QString &address)
{
    ModuleContext context;
    // The members are filled by position, with only the first and third given, so a change in
    // their order would break this call.
    storeLoadArguments(context, LoadArguments{QStringLiteral("DCOM"), {}, address, {}, {}, {}, {}, {}});
    return context;
}

// TS selects ExecRemoteFunctionTS, which keeps an error text already present; Clearing selects
// ExecRemoteFunction, which drops it first.
enum class Function { TS, Clearing };

// The error text and results are both read and written by the call, so a row gives their values
// before and after. This is how a case shows that something was left untouched.
struct GenericCase
{
    const char *name;
    Function function;
    Variant input;
    GenericServer::Answer answer;
    QString errorBefore;
    Variant resultsBefore;
    VariantList request; // after the function name
    int status;
    QString error;
    Variant results;
};

// Opens the error text when the call itself fails. An error the server reports inside a normal
// reply arrives without it.
const QString failedCall = QStringLiteral("Error al llamar la función remota 'ObtenerDatos'\r\nError: ");

class ExecRemoteFunction : public ::testing::TestWithParam<GenericCase>
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, and listen() returns the one chosen.
        const int port = m_http.listen(QStringLiteral("127.0.0.1"), 0);
        m_connection.setObjectName(QStringLiteral("DCOMCnction"));
        m_connection.connectTo(directTo(QStringLiteral("127.0.0.1:%1").arg(port)));
    }
    void TearDown() override
    {
        // The client disconnects while the server is still running, and only then does the server
        // stop.
        m_connection.setConnected(false);
        m_http.stop();
    }

    // The HTTP server holds a reference to the handler, so the handler is declared first and
    // destroyed after it.
    GenericServer m_server;
    RpcHttpServer m_http{m_server};
    SDCOMConnection m_connection;
};

TEST_P(ExecRemoteFunction, SendsTheNameAndInputsAndSplitsTheReply)
{
    const GenericCase &c = GetParam();
    m_server.script(c.answer);
    QString error = c.errorBefore;
    Variant results = c.resultsBefore;

    const int status =
        c.function == Function::TS
            ? TFrmCliAncestro::ExecRemoteFunctionTS(m_connection, function, error, results, c.input)
            : TFrmCliAncestro::ExecRemoteFunction(m_connection, function, error, results, c.input);

    // The request is one flat array: inputs {1, "b", 2.5} must arrive as ["ObtenerDatos", 1, "b",
    // 2.5], not as a nested list.
    VariantList request{function};
    request.append(c.request);
    const std::optional<Variant> sent = m_server.lastRequest();
    // Must stop the test here, since the next check dereferences the value.
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent, Variant(request)) << sent->debugText().toStdString();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(error.toStdString(), c.error.toStdString());
    EXPECT_TRUE(results.isIdentical(c.results))
        << results.debugText().toStdString() << " instead of " << c.results.debugText().toStdString();
}

// Three different starting or expected results: an empty variant, an array without elements, and a
// marker value. Where `earlier` is expected afterwards, the call must not have touched the
// results. They stand above the table because globals in one source file are initialised from top
// to bottom.
const Variant none;
const Variant nothingBack = Variant::array();
const Variant earlier = VariantList{9};

// A reply {3, ["aviso", "x", 7]} splits into status 3, error "aviso" and results ["x", 7]. The
// failures fix the order of the steps: a null status leaves the old results, while a null error
// element finds them already emptied, so the status is converted first, then the results are
// reset, then the error text is read. A failed call gives status 1 and, in the TS version, writes
// its message only over a blank error text; two spaces count as blank.
const GenericCase genericCases[] = {
    {"EmptyInputSendsOnlyTheName",
     Function::TS,
     none,
     {0, VariantList{"", 5}},
     {},
     none,
     {},
     0,
     "",
     VariantList{5}},
    {"InputThatIsNoArrayAddsNothing",
     Function::TS,
     "texto",
     {0, VariantList{""}},
     {},
     none,
     {},
     0,
     "",
     nothingBack},
    {"InputsFollowTheNameInOrder",
     Function::TS,
     VariantList{1, "b", 2.5},
     {3, VariantList{"aviso", "x", 7}},
     {},
     none,
     {1, "b", 2.5},
     3,
     "aviso",
     VariantList{"x", 7}},
    {"OneElementReplyGivesNoResults",
     Function::TS,
     none,
     {2, VariantList{"sin datos"}},
     {},
     earlier,
     {},
     2,
     "sin datos",
     nothingBack},
    {"EmptyReplyKeepsTheErrorText",
     Function::TS,
     none,
     {0, Variant::array()},
     "previo",
     earlier,
     {},
     0,
     "previo",
     nothingBack},
    {"ReplyThatIsNoArrayKeepsTheErrorText",
     Function::TS,
     none,
     {0, "texto"},
     "previo",
     earlier,
     {},
     0,
     "previo",
     nothingBack},
    {"StatusSentAsText", Function::TS, none, {"4", VariantList{""}}, {}, none, {}, 4, "", nothingBack},
    {"RefusedCallIsStatusOne",
     Function::TS,
     none,
     {0, none, "Función no disponible"},
     {},
     earlier,
     {},
     1,
     failedCall + "Función no disponible",
     earlier},
    {"RefusedCallKeepsAnEarlierErrorText",
     Function::TS,
     none,
     {0, none, "Función no disponible"},
     "previo",
     earlier,
     {},
     1,
     "previo",
     earlier},
    {"BlankEarlierErrorTextIsReplaced",
     Function::TS,
     none,
     {0, none, "Función no disponible"},
     "  ",
     earlier,
     {},
     1,
     failedCall + "Función no disponible",
     earlier},
    {"NullStatusIsAFailure",
     Function::TS,
     none,
     {Variant::null(), VariantList{"x"}},
     {},
     earlier,
     {},
     1,
     failedCall + "Could not convert variant of type (Null) into type (Integer)",
     earlier},
    {"NullErrorElementIsAFailure",
     Function::TS,
     none,
     {0, VariantList{Variant::null(), 1}},
     {},
     earlier,
     {},
     1,
     failedCall + "Could not convert variant of type (Null) into type (String)",
     nothingBack},
    {"ClearingVersionForgetsTheErrorText",
     Function::Clearing,
     none,
     {0, Variant::array()},
     "previo",
     earlier,
     {},
     0,
     "",
     nothingBack},
    {"ClearingVersionReportsAFailureOverAnEarlierText",
     Function::Clearing,
     VariantList{"a"},
     {0, none, "Función no disponible"},
     "previo",
     earlier,
     {"a"},
     1,
     failedCall + "Función no disponible",
     none},
};
INSTANTIATE_TEST_SUITE_P(Cases, ExecRemoteFunction, ::testing::ValuesIn(genericCases),
                         [](const ::testing::TestParamInfo<GenericCase> &row) {
                             // The names become part of the test names, so they must be unique and
                             // contain only letters, digits or underscores.
                             return std::string(row.param.name);
                         });

// Against no server at all and against the real application server: before the login, which it refuses
// whatever the method, and with its own generic functions.
class RemoteFunctionsOnTheServer : public test::AppServerBase
{
protected:
    void SetUp() override
    {
        start("sqlite");
        // The connection is named but not opened, because the first test needs it closed. The name
        // shows up in the no-connection message.
        connection.setObjectName(QStringLiteral("DCOMCnction"));
    }
    void TearDown() override
    {
        // Disconnects before the base class takes the server down.
        connection.setConnected(false);
        AppServerBase::TearDown();
    }
    SDCOMConnection connection;
};

TEST_F(RemoteFunctionsOnTheServer, ARefusalOfTheServerOrNoConnectionIsStatusOne)
{
    QString error;
    Variant results;
    // Without a connection the helper still returns a status and a text instead of letting an
    // exception out.
    EXPECT_EQ(TFrmCliAncestro::ExecRemoteFunctionTS(connection, function, error, results, none), 1);
    EXPECT_EQ(error, failedCall + "No hay conexión abierta con el servidor de aplicaciones (DCOMCnction)");

    connection.connectTo(directTo(QStringLiteral("127.0.0.1:%1").arg(m_http->port())));
    // `error` still holds the first message, which the TS version would keep; the clearing version
    // lets the server's refusal show.
    EXPECT_EQ(TFrmCliAncestro::ExecRemoteFunction(connection, function, error, results, VariantList{1}), 1);
    EXPECT_EQ(error, failedCall + "Sesión no válida o vencida; inicie sesión de nuevo");
    EXPECT_TRUE(results.isEmpty());
}

TEST_F(RemoteFunctionsOnTheServer, TheServersOwnFunctionsAnswerThroughGeneric)
{
    connection.connectTo(directTo(QStringLiteral("127.0.0.1:%1").arg(m_http->port())));
    // Three arguments: a request of eight values, a place for the reply and an error text. The
    // calls below depend on the session this login opens on the same connection, so anything but
    // result 0 ends the test.
    VariantList login{VariantList{"host", "ANA", "clave-ana", "C", 1, "QNmEasig", "127.0.0.1", "DCOM"},
                      Variant::array(), QString()};
    ASSERT_EQ(connection.AppServer().call(QStringLiteral("ProgramLogin"), login).toInt(), 0);

    QString error = QStringLiteral("previo");
    Variant results;
    EXPECT_EQ(
        TFrmCliAncestro::ExecRemoteFunction(connection, QStringLiteral("Funciones"), error, results, none),
        0);
    EXPECT_EQ(error, QString());
    ASSERT_TRUE(results.isArray());
    // Looks for one known entry rather than the full list, so the server can gain functions
    // without breaking this test.
    EXPECT_TRUE(results.toList().contains(Variant("FechaServidor"))) << results.debugText().toStdString();

    // A function the server does not have is its refusal, told by the status and the reply's error text.
    EXPECT_EQ(TFrmCliAncestro::ExecRemoteFunction(connection, function, error, results, VariantList{1}), 1);
    // There is no failedCall prefix here: the call went through, and the server put its own error
    // text in the reply. The earlier list of functions is replaced by an empty array.
    EXPECT_EQ(error, QStringLiteral("Función remota desconocida: 'ObtenerDatos'"));
    EXPECT_TRUE(results.isIdentical(Variant::array()));
}

} // namespace
