/*
 * Tests the client and server halves of the provider RPC against each other inside one process. A
 * call on the remote provider goes through the in-process transport to a handler that checks
 * program and session, then through the dispatcher to an in-memory provider, and the result or
 * error comes back the same way. The fake provider records its arguments and gives fixed answers,
 * so a test can compare both ends. The last test calls the dispatcher directly with argument lists
 * that no remote provider built.
 */
#include "platform/core/exception.h"
#include "platform/rpc/inprocesstransport.h"
#include "platform/rpc/packetcodec.h"
#include "platform/rpc/providerdispatcher.h"
#include "platform/rpc/remoteproviderserver.h"

#include <gtest/gtest.h>

using namespace quorva;

namespace {

// A provider that answers from memory and remembers what reached it.
class MemoryProvider : public IProviderServer
{
public:
    DataPacket fetch(const QString &provider, const QString &commandText, ParamList &params) override
    {
        lastProvider = provider;
        lastCommand = commandText;
        // Copied before the outputs are filled in, so this holds what arrived and not what goes
        // back.
        lastParams = params;
        for (Param &p : params)
            if (p.paramType == ParamType::Output)
                p.value = Variant(42);
        DataPacket packet;
        packet.fields = {{QStringLiteral("COD_EMPL"), FieldType::Float, 0, true, true, false}};
        // One column, two rows; the second is null so that a null cell also has to make the trip.
        packet.rows = {{79123456.0}, {Variant::null()}};
        return packet;
    }

    // Always reports one failed row. It reads the kind of delta row 1, so the delta must have at
    // least two rows.
    ApplyResult applyUpdates(const QString &provider, const QString &, const ParamList &, const Delta &delta,
                             int maxErrors) override
    {
        lastProvider = provider;
        lastDelta = delta;
        lastMaxErrors = maxErrors;
        ApplyResult result;
        result.errorCount = 1;
        result.errors = {{1,
                          delta.rows.at(1).kind,
                          QStringLiteral("El registro fue cambiado por otro usuario"),
                          7,
                          {QStringLiteral("now")}}};
        return result;
    }

    void execute(const QString &, const QString &commandText, ParamList &params) override
    {
        // A command text containing FAIL stands for a database error; anything else succeeds and
        // adds one output parameter to the caller's list.
        if (commandText.contains(QLatin1String("FAIL")))
            throw EDatabaseError(QStringLiteral("violación de llave única"));
        params.append({QStringLiteral("FILAS"), FieldType::Integer, ParamType::Output, Variant(3)});
    }

    ParamList getParams(const QString &, const QString &commandText) override
    {
        // The command text comes back as the parameter's name, which shows the caller that it
        // arrived: FEC_CORT in, a parameter called FEC_CORT out.
        return {{commandText, FieldType::DateTime, ParamType::Input, Variant()}};
    }

    QString lastProvider;
    QString lastCommand;
    ParamList lastParams;
    Delta lastDelta;
    int lastMaxErrors = 0;
};

// What an application server does in front of the dispatcher: refuse calls without the session.
class SessionCheckingHandler : public IRpcHandler
{
public:
    explicit SessionCheckingHandler(IProviderServer &provider)
        : m_provider(provider)
    {}

    RpcReply handle(const RpcRequest &request) override
    {
        // Recorded before the check, so refused calls are listed too.
        seenSessions.append(request.session);
        RpcReply reply;
        if (request.progId != QLatin1String("QNmEasig.QNmEasigDmr") || request.session != validSession) {
            reply.ok = false;
            reply.error = QStringLiteral("Sesión no válida");
            return reply;
        }
        // Answers with a bare integer whatever the method, and the provider is not called.
        if (brokenResults) {
            reply.result = Variant(5);
            return reply;
        }
        // False means the dispatcher doesn't know the method and has left the reply alone, so the
        // refusal has to be written here.
        if (!ProviderDispatcher::dispatch(m_provider, request, reply)) {
            reply.ok = false;
            reply.error = QStringLiteral("Método desconocido");
        }
        return reply;
    }

    QString validSession = QStringLiteral("tok");
    bool brokenResults = false;
    QStringList seenSessions;

private:
    IProviderServer &m_provider;
};

// Joins the whole chain for each test. Members are built in the order declared and each takes a
// reference to an earlier one, so that order must stay.
class RemoteProvider : public testing::Test
{
protected:
    MemoryProvider provider;
    SessionCheckingHandler handler{provider};
    InProcessTransport transport{handler};
    QString token = QStringLiteral("tok");
    // The lambda reads the fixture's token when it is called, so a test can change the session
    // after construction.
    RemoteProviderServer remote{transport, QStringLiteral("QNmEasig.QNmEasigDmr"), [this] { return token; }};
};

TEST_F(RemoteProvider, fetchBringsRowsAndOutputParameters)
{
    ParamList params{{QStringLiteral("COD_EMPR"), FieldType::Integer, ParamType::Input, Variant(1)},
                     {QStringLiteral("TOTAL"), FieldType::Integer, ParamType::Output, Variant()}};
    const DataPacket packet =
        remote.fetch(QStringLiteral("DspNmEasig"), QStringLiteral("SELECT * FROM NM_EASIG"), params);

    EXPECT_EQ(provider.lastProvider, QStringLiteral("DspNmEasig"));
    EXPECT_EQ(provider.lastCommand, QStringLiteral("SELECT * FROM NM_EASIG"));
    // Only the input parameter can be compared: the provider's copy of TOTAL was taken while it
    // was still empty, and the caller's now holds 42.
    EXPECT_EQ(provider.lastParams.at(0), params.at(0));
    ASSERT_EQ(packet.rows.size(), 2);
    EXPECT_TRUE(packet.rows.at(1).at(0).isNull());
    EXPECT_EQ(packet.fields.at(0).name, QStringLiteral("COD_EMPL"));
    ASSERT_EQ(params.size(), 2);
    EXPECT_TRUE(params.at(1).value.isIdentical(Variant(42)));
}

TEST_F(RemoteProvider, applyCarriesTheDeltaAndBringsReconcileErrors)
{
    Delta delta;
    delta.fields = {{QStringLiteral("NUM_SECU"), FieldType::Integer, 0, true, true, false}};
    // Row 1 changes 6 to 7. The provider reports its error on that row, so index 1 and kind Modify
    // must both come back.
    delta.rows = {{UpdateKind::Insert, {}, {5}, {}}, {UpdateKind::Modify, {6}, {7}, {true}}};

    const ApplyResult result = remote.applyUpdates(QStringLiteral("DspNmEasig"), QString(), {}, delta, 0);

    EXPECT_EQ(provider.lastMaxErrors, 0);
    ASSERT_EQ(provider.lastDelta.rows.size(), 2);
    EXPECT_TRUE(provider.lastDelta.rows.at(1).newValues.at(0).isIdentical(Variant(7)));
    EXPECT_EQ(result.errorCount, 1);
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_EQ(result.errors.at(0).row, 1);
    EXPECT_EQ(result.errors.at(0).kind, UpdateKind::Modify);
    EXPECT_EQ(result.errors.at(0).errorCode, 7);
}

TEST_F(RemoteProvider, executeAndGetParamsBringTheServersParameters)
{
    // Starts empty, so the one parameter found afterwards can only be the one the provider added.
    ParamList params;
    remote.execute(QStringLiteral("DspNmEasig"), QStringLiteral("UPDATE NM_EASIG SET EST_REGI = 'A'"),
                   params);
    ASSERT_EQ(params.size(), 1);
    EXPECT_EQ(params.at(0).name, QStringLiteral("FILAS"));

    const ParamList declared = remote.getParams(QStringLiteral("DspNmEasig"), QStringLiteral("FEC_CORT"));
    ASSERT_EQ(declared.size(), 1);
    EXPECT_EQ(declared.at(0).name, QStringLiteral("FEC_CORT"));
    EXPECT_TRUE(declared.at(0).value.isEmpty());
}

// Covers two sources of refusal: an exception thrown by the provider, and a failed reply from the
// session check that never reaches it. Both must surface as an Exception carrying the server's
// text unchanged.
TEST_F(RemoteProvider, serverRefusalsRaiseTheServersMessage)
{
    ParamList params;
    try {
        remote.execute(QStringLiteral("DspNmEasig"), QStringLiteral("FAIL"), params);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("violación de llave única"));
    }

    token = QStringLiteral("expired");
    try {
        remote.getParams(QStringLiteral("DspNmEasig"), QString());
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Sesión no válida"));
    }
    // The token is asked for at each call, not kept from the first.
    EXPECT_EQ(handler.seenSessions, (QStringList{QStringLiteral("tok"), QStringLiteral("expired")}));
}

TEST_F(RemoteProvider, aResultOutOfLayoutRaisesNamingTheMethod)
{
    // The integer 5 now arrives where a data packet is expected. Only the start of the message is
    // compared, up to the method name.
    handler.brokenResults = true;
    ParamList params;
    try {
        remote.fetch(QStringLiteral("DspNmEasig"), QString(), params);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Respuesta no válida del servidor de aplicaciones a ProviderFetch: ")))
            << e.what();
    }
}

TEST(ProviderDispatcher, refusesArgumentsOutOfLayoutAndIgnoresOtherMethods)
{
    MemoryProvider provider;
    RpcReply reply;
    // A marker value: it must still be there after a method the dispatcher doesn't handle.
    reply.result = Variant("untouched");
    EXPECT_FALSE(ProviderDispatcher::dispatch(
        provider, {QString(), QStringLiteral("EjecutarSQL"), QString(), {}}, reply));
    EXPECT_TRUE(reply.result.isIdentical(Variant("untouched")));

    // Each case has one wrong argument or a wrong count. In the ProviderApply case the first four
    // arguments are well formed, so the complaint must be about the last, the text "-1" where an
    // integer belongs.
    const struct
    {
        RpcRequest request;
        const char *messagePart;
    } cases[] = {
        {{QString(), QStringLiteral("ProviderFetch"), QString(), {QStringLiteral("P"), QString()}},
         "ProviderFetch takes 3 arguments, not 2"},
        {{QString(), QStringLiteral("ProviderFetch"), QString(), {1, QString(), Variant::array(0)}},
         "the provider must be text"},
        {{QString(),
          QStringLiteral("ProviderExecute"),
          QString(),
          {QStringLiteral("P"), QString(), Variant(1)}},
         "the parameter list must be an array"},
        {{QString(),
          QStringLiteral("ProviderApply"),
          QString(),
          {QStringLiteral("P"), QString(), Variant::array(0), Variant{Variant::array(0), Variant::array(0)},
           QStringLiteral("-1")}},
         "the maximum error count must be an integer"},
    };
    for (const auto &c : cases) {
        // Returns true even for bad arguments, because the method itself is known; the fault is
        // told in the reply. The same reply object serves all the cases, so each call has to
        // replace the previous error text.
        ASSERT_TRUE(ProviderDispatcher::dispatch(provider, c.request, reply));
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(reply.error.contains(QLatin1String(c.messagePart))) << reply.error.toStdString();
    }
}

} // namespace
