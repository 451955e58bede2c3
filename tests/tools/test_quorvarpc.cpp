/*
 * Runs the quorva-rpc tool as a separate process against an HTTP server inside the test process,
 * and checks its exit code and what it prints. Requests reach LoginHandler, which answers
 * ProgramLogin and LastLogin itself and passes other methods on to TestHandler. Plain command
 * lines are rows of a table, while the credential file, the diagnostic output and TLS have tests
 * of their own. Exit code 0 means the call succeeded, 1 that the server refused it, and 2 that the
 * tool could not make it.
 */
#include "platform/rpc/rpchttpserver.h"
#include "rpctestsupport.h"
#include "support/toolrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

using namespace quorva;

namespace {

// The ñ makes the comparison fail if the credential loses its UTF-8 encoding on the way through
// the environment, a file or the request. The table below repeats this text literally, so both
// must change together.
const QString goodCredential = QStringLiteral("s3cr3t ñ");

// The test server object plus a ProgramLogin with the suite's layout: request [host context, user,
// credential, user type, company, program, client address, protocol], reply, error text; result 1 refuses.
// LastLogin() returns what the last login carried, the credential left out and the address reduced to
// whether it was text.
class LoginHandler : public test::TestHandler
{
public:
    RpcReply handle(const RpcRequest &request) override
    {
        if (request.method == QLatin1String("ProgramLogin"))
            return programLogin(request);
        if (request.method == QLatin1String("LastLogin")) {
            // The login that stored this value came in as a separate request, so reading it takes
            // the same lock as writing it.
            std::lock_guard lock(m_mutex);
            RpcReply reply;
            reply.result = m_lastLogin;
            return reply;
        }
        // Echo, Whoami, Increment and the other methods the tests call are answered by the base
        // class.
        return TestHandler::handle(request);
    }

private:
    RpcReply programLogin(const RpcRequest &request)
    {
        RpcReply reply;
        reply.args = request.args;
        // value(0) gives an empty variant when there are no arguments, so this line is valid
        // before the count is checked.
        const Variant data = request.args.value(0);
        // The count and size are checked before the fixed positions below are read: three
        // arguments, the first an array of eight.
        if (request.args.size() != 3 || !data.isArray() || data.arraySize() != 8) {
            reply.ok = false;
            reply.error = QStringLiteral("ProgramLogin: argumentos no válidos");
            return reply;
        }
        {
            // The inner block holds the lock only while the login is stored. It is stored before
            // the credential is checked, so a refused login is remembered too.
            std::lock_guard lock(m_mutex);
            // Index 2, the credential, is skipped, so LastLogin cannot hand it back. The address
            // at index 6 becomes true or false, which lets the expected output stay the same on
            // any machine.
            m_lastLogin = Variant{
                data.at(0), data.at(1), data.at(3),
                data.at(4), data.at(5), Variant(data.at(6).isText() && !data.at(6).toString().isEmpty()),
                data.at(7)};
        }
        // User and credential must both match exactly; a stray line break at the end of the
        // credential would be refused.
        if (data.at(1).isIdentical(Variant("ana")) && data.at(2).isIdentical(Variant(goodCredential))) {
            reply.result = Variant(0);
            // Whoami prints this token back, which is how the tests see that the tool sent the
            // session along with its next call.
            reply.session = QStringLiteral("tok-ana");
        } else {
            // A refused login is still a successful reply: result 1, with the reason in the third
            // argument. The tool therefore has to look at the result and not only at whether the
            // call went through.
            reply.result = Variant(1);
            reply.args[2] = Variant(QStringLiteral("Usuario o contraseña no válidos"));
        }
        return reply;
    }

    std::mutex m_mutex;
    Variant m_lastLogin;
};

using test::ToolRun;

class QuorvaRpc : public testing::Test
{
protected:
    // Port 0 asks the system for a free port, so test runs side by side do not collide.
    void SetUp() override { m_port = m_server.listen(QStringLiteral("127.0.0.1"), 0); }

    QString serverAddress() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Runs the tool; the credential variable is set only when `credential` is given.
    static ToolRun run(const QStringList &args, const QString *credential = nullptr)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removes a credential inherited from the surrounding environment; otherwise the
        // NoCredential case could pick it up and go on to log in.
        env.remove(QStringLiteral("QUORVA_CREDENTIAL"));
        if (credential)
            env.insert(QStringLiteral("QUORVA_CREDENTIAL"), *credential);
        // Waits 30 seconds instead of the usual 60; a tool that takes longer is killed and
        // reported as -1.
        return test::runProgram(QStringLiteral(QUORVA_RPC_TOOL), args, env, 30'000);
    }

    // The server keeps a reference to the handler, so the handler is declared first and outlives
    // it.
    LoginHandler m_handler;
    RpcHttpServer m_server{m_handler};
    int m_port = 0;
};

// Output is compared whole but standard error only by its first line, so a usage hint may follow
// an error message.
struct ToolCase
{
    const char *name;
    QStringList args;       // after --server; "%PORT%" stands for a port nothing listens on
    const char *credential; // QUORVA_CREDENTIAL, nullptr: unset
    int exitCode;
    const char *out;      // the whole standard output
    const char *firstErr; // the first line of standard error ("" when it must stay empty)
};

// Adds the parameter to the existing fixture through WithParamInterface, as QuorvaRpc is already a
// testing::Test.
class QuorvaRpcCall : public QuorvaRpc, public testing::WithParamInterface<ToolCase>
{
};

TEST_P(QuorvaRpcCall, printsTheReplyAndExitsWithItsStatus)
{
    const ToolCase &c = GetParam();
    // The port is known only at run time, so table rows carry %PORT% and it is replaced in both
    // the arguments and the expected error.
    const QString freePort = QString::number(test::unusedLoopbackPort());
    const auto withPort = [&](QString text) { return text.replace(QLatin1String("%PORT%"), freePort); };
    // The fixture's address goes first. The ServerNotReachable row gives --server again, and its
    // expected message names that second address, so the last one given must win.
    QStringList args{QStringLiteral("--server"), serverAddress()};
    for (const QString &a : c.args)
        args.append(withPort(a));
    const QString credential = c.credential ? QString::fromUtf8(c.credential) : QString();
    // A null pointer leaves the variable unset, which differs from setting it to an empty text.
    const ToolRun r = run(args, c.credential ? &credential : nullptr);

    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), c.out);
    EXPECT_EQ(r.err.section(QLatin1Char('\n'), 0, 0), withPort(QString::fromUtf8(c.firstErr)));
    // Applies to accepted and refused credentials alike: neither output stream may contain the one
    // that was passed.
    if (c.credential) {
        EXPECT_FALSE(r.out.contains(credential)) << "the credential was printed";
        EXPECT_FALSE(r.err.contains(credential)) << "the credential was printed";
    }
}

const QString port = QStringLiteral("%PORT%");

// EveryKindOfArgument shows how values are normalised on the way: 79123456.0 prints as 79123456,
// currency 12.5 gets four decimals as 12.5000, and 9223372036854775807, the largest 64-bit
// integer, must keep every digit, which a double could not. Increment turns 41 into 42 and "hola"
// into "hola!" in args, so args shows the values after the call. LoginCarriesDefaults fixes
// company 1 and program QNmEasig when no option is given. LoginByHand is written in lower case, so
// the method name is refused whatever its case. ArgumentNotJson counts arguments from 1 after the
// method, making "hola" the second.
INSTANTIATE_TEST_SUITE_P(
    Calls, QuorvaRpcCall,
    testing::Values(
        ToolCase{
            "EveryKindOfArgument",
            {"Echo", "5", "1.5", "79123456.0", R"("ñ")", "null", R"({"$empty":true})",
             R"({"$date":"2024-02-29T08:00:00.000"})", R"({"$bytes":"AP8="})", R"({"$currency":"12.5"})",
             "[1,[]]", "9223372036854775807"},
            nullptr,
            0,
            "{\"result\":[5,1.5,79123456,\"ñ\",null,{\"$empty\":true},{\"$date\":\"2024-02-29T08:00:00.000\"}"
            ","
            "{\"$bytes\":\"AP8=\"},{\"$currency\":\"12.5000\"},[1,[]],9223372036854775807],"
            "\"args\":[5,1.5,79123456,\"ñ\",null,{\"$empty\":true},{\"$date\":\"2024-02-29T08:00:00.000\"},"
            "{\"$bytes\":\"AP8=\"},{\"$currency\":\"12.5000\"},[1,[]],9223372036854775807],\"error\":null}\n",
            ""},
        ToolCase{"ByReferenceArgumentsAfterTheCall",
                 {"Increment", "41", R"("hola")"},
                 nullptr,
                 0,
                 "{\"result\":true,\"args\":[42,\"hola!\"],\"error\":null}\n",
                 ""},
        ToolCase{"ErrorReply",
                 {"Refuse"},
                 nullptr,
                 1,
                 "{\"result\":{\"$empty\":true},\"args\":[],\"error\":\"Acceso denegado\"}\n",
                 "quorva-rpc: el servidor respondió con un error: Acceso denegado"},
        ToolCase{"OwnProgId",
                 {"--progid", "QNmEasigBD.QNmEasig", "Whoami"},
                 nullptr,
                 0,
                 "{\"result\":[\"QNmEasigBD.QNmEasig\",\"\"],\"args\":[],\"error\":null}\n",
                 ""},
        ToolCase{"LoginThenCallWithTheSession",
                 {"--user", "ana", "Whoami"},
                 "s3cr3t ñ",
                 0,
                 "{\"result\":[\"QNmEasig.QNmEasigDmr\",\"tok-ana\"],\"args\":[],\"error\":null}\n",
                 ""},
        ToolCase{"LoginCarriesDefaults",
                 {"--user", "ana", "LastLogin"},
                 "s3cr3t ñ",
                 0,
                 "{\"result\":[\"\",\"ana\",\"\",1,\"QNmEasig\",true,\"DCOM\"],\"args\":[],\"error\":null}\n",
                 ""},
        ToolCase{"LoginCarriesCompanyAndProgram",
                 {"--user", "ana", "--company", "7", "--program", "QNmOtro", "LastLogin"},
                 "s3cr3t ñ",
                 0,
                 "{\"result\":[\"\",\"ana\",\"\",7,\"QNmOtro\",true,\"DCOM\"],\"args\":[],\"error\":null}\n",
                 ""},
        ToolCase{"WrongCredential",
                 {"--user", "ana", "Whoami"},
                 "mala",
                 1,
                 "",
                 "quorva-rpc: Error al iniciar sesión: Usuario o contraseña no válidos"},
        ToolCase{"NoCredential",
                 {"--user", "ana", "Whoami"},
                 nullptr,
                 2,
                 "",
                 "quorva-rpc: falta la credencial de ana: defina QUORVA_CREDENTIAL o use --credential-file"},
        ToolCase{"CredentialOnTheCommandLine",
                 {"--user", "ana", "--credential", "s3cr3t", "Whoami"},
                 nullptr,
                 2,
                 "",
                 "quorva-rpc: la credencial no se acepta en la línea de órdenes; use la variable "
                 "QUORVA_CREDENTIAL o --credential-file"},
        ToolCase{
            "LoginByHand",
            {"programlogin", R"(["", "ana", "s3cr3t", "", 1, "QNmEasig", "", "DCOM"])"},
            nullptr,
            2,
            "",
            "quorva-rpc: ProgramLogin no se llama directamente, pues la credencial quedaría en la línea de "
            "órdenes; use --user"},
        ToolCase{"ArgumentNotJson",
                 {"Echo", "1", "hola"},
                 nullptr,
                 2,
                 "",
                 "quorva-rpc: argumento 2: Valor JSON no válido: illegal number en la posición 0 de 'hola'"},
        ToolCase{"NoMethod", {"--tls"}, nullptr, 2, "", "quorva-rpc: falta el método"},
        ToolCase{"UnknownOption",
                 {"--verbose", "Echo"},
                 nullptr,
                 2,
                 "",
                 "quorva-rpc: opción desconocida: --verbose"},
        ToolCase{"CompanyNotANumber",
                 {"--company", "uno", "Echo"},
                 nullptr,
                 2,
                 "",
                 "quorva-rpc: --company espera un número de compañía"},
        ToolCase{
            "ServerNotReachable",
            {"--server", "127.0.0.1:" + port, "Echo"},
            nullptr,
            2,
            "",
            "quorva-rpc: No fue posible comunicarse con el servidor de aplicaciones 127.0.0.1:%PORT%: no se "
            "pudo establecer la conexión"}),
    [](const testing::TestParamInfo<ToolCase> &row) { return std::string(row.param.name); });

TEST_F(QuorvaRpc, readsTheCredentialFromAFile)
{
    QTemporaryDir dir(QDir(test::testTempRoot()).filePath(QStringLiteral("rpc-XXXXXX")));
    const QString file = dir.filePath(QStringLiteral("credential"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The tool has to drop this line break, because the handler compares the whole credential.
    out.write((goodCredential + QLatin1Char('\n')).toUtf8()); // as `echo` writes it
    // Closing writes out buffered data, so the file is complete before the tool starts.
    out.close();

    const QString ignored = QStringLiteral("mala"); // the file wins over the variable
    const ToolRun r =
        run({QStringLiteral("--server"), serverAddress(), QStringLiteral("--user"), QStringLiteral("ana"),
             QStringLiteral("--credential-file"), file, QStringLiteral("Whoami")},
            &ignored);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The token appears only after an accepted login, so it proves that the file's credential was
    // used and not "mala".
    EXPECT_EQ(r.out, QStringLiteral(
                         "{\"result\":[\"QNmEasig.QNmEasigDmr\",\"tok-ana\"],\"args\":[],\"error\":null}\n"));

    // This run sets no variable and names a file that was never created. The message ends with a
    // reason from the system, so only its beginning is compared.
    const ToolRun missing = run({QStringLiteral("--server"), serverAddress(), QStringLiteral("--user"),
                                 QStringLiteral("ana"), QStringLiteral("--credential-file"),
                                 dir.filePath(QStringLiteral("none")), QStringLiteral("Whoami")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(
        missing.err.startsWith(QStringLiteral("quorva-rpc: no se puede leer el archivo de credencial %1: ")
                                   .arg(dir.filePath(QStringLiteral("none")))))
        << missing.err.toStdString();
}

TEST_F(QuorvaRpc, diagPrintsTheRawReplyInDiagnosticNotation)
{
    // Echo returns its arguments in order, so inputs and printed values line up: the date prints
    // as 47104(0), null as null, the empty value as undefined and the integer as 47102(5). Null
    // and empty must stay distinct.
    const ToolRun r =
        run({QStringLiteral("--server"), serverAddress(), QStringLiteral("--diag"), QStringLiteral("Echo"),
             QStringLiteral(R"({"$date":"1899-12-30"})"), QStringLiteral("null"),
             QStringLiteral(R"({"$empty":true})"), QStringLiteral(R"({"$int64":5})")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString values = QStringLiteral("[\n        47104(0),\n        null,\n        undefined,\n"
                                          "        47102(5)\n    ]");
    // The raw reply has the short keys ok, r, a and e rather than result, args and error. Both %1
    // marks are filled by the one arg() call, since Echo gives the same values as result and as
    // arguments. Spaces and line breaks are part of the comparison.
    EXPECT_EQ(r.out,
              QStringLiteral("{\n    \"ok\": true,\n    \"r\": %1,\n    \"a\": %1,\n    \"e\": \"\"\n}\n")
                  .arg(values));
}

TEST_F(QuorvaRpc, speaksTlsToAServerItTrusts)
{
    QTemporaryDir dir(QDir(test::testTempRoot()).filePath(QStringLiteral("rpc-XXXXXX")));
    QString cert;
    QString key;
    // Fills in the paths of the certificate and key, which both the server options and the tool's
    // --ca-file need.
    ASSERT_TRUE(test::writeSelfSignedCertificate(dir.path(), cert, key));
    RpcHttpServerOptions options;
    options.certificateFile = cert;
    options.privateKeyFile = key;
    // A second server sharing the fixture's handler. It is declared after the directory, so it is
    // destroyed before its certificate files are removed.
    RpcHttpServer tlsServer(m_handler, options);
    const int tlsPort = tlsServer.listen(QStringLiteral("127.0.0.1"), 0);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(tlsPort);

    // A self-signed certificate is its own issuer, so passing that same file as the authority lets
    // the check succeed.
    const ToolRun r = run({QStringLiteral("--server"), address, QStringLiteral("--tls"),
                           QStringLiteral("--ca-file"), cert, QStringLiteral("Echo"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("{\"result\":[1],\"args\":[1],\"error\":null}\n"));

    // The same call without --ca-file has to fail with 2 rather than carry on with an unverified
    // server.
    const ToolRun untrusted = run({QStringLiteral("--server"), address, QStringLiteral("--tls"),
                                   QStringLiteral("Echo"), QStringLiteral("1")});
    EXPECT_EQ(untrusted.exitCode, 2);
    // Compares all of standard error, so the tool must print this one line and nothing more.
    EXPECT_EQ(untrusted.err,
              QStringLiteral("quorva-rpc: No fue posible comunicarse con el servidor de aplicaciones "
                             "%1: el certificado del servidor no es de confianza o no corresponde a "
                             "127.0.0.1\n")
                  .arg(address));
}

} // namespace
