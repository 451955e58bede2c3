// quorva-rpc: calls one method of an application server from the shell and prints the reply.
//
// Arguments are JSON values (see platform/rpc/variantjson.h for dates, unassigned values, bytes and
// money); the reply is printed as one JSON object {"result": …, "args": […], "error": …}, or with --diag
// as the reply's CBOR in diagnostic notation. Exit status: 0 for a reply with ok, 1 for an error reply or
// a refused login, 2 for bad usage or a transport failure.
//
// The credential for --user is read from QUORVA_CREDENTIAL or from a file, never from the command line,
// where every user of the machine could read it in the process list.

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/variantjson.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

using namespace quorva;

namespace {

// Control runs one way through run(): the command line and every argument are parsed first, then
// the transport is built, then an optional login yields a session token, and last the one
// requested call is made and printed. Helpers signal trouble by throwing, and run() alone turns
// each kind of exception into a message and an exit status. Nothing is sent until the whole
// command line has proved valid.
constexpr int exitOk = 0;
constexpr int exitErrorReply = 1;
constexpr int exitFailure = 2;

const char *const usageText =
    "uso: quorva-rpc --server HOST:PUERTO [--tls] [--ca-file ARCHIVO] [--timeout MS]\n"
    "                [--user USUARIO [--credential-file ARCHIVO]] [--company N] [--program PROGRAMA]\n"
    "                [--progid PROGID] [--diag] METODO [ARGUMENTO...]\n"
    "\n"
    "Cada ARGUMENTO es un valor JSON: 5, 1.5, \"texto\", true, null, [1, 2], {\"$date\": \"2024-03-01\"},\n"
    "{\"$empty\": true}, {\"$bytes\": \"AP8=\"}, {\"$currency\": \"12.5000\"}, {\"$int16\": 3}, {\"$int64\": "
    "3}.\n"
    "Con --user se inicia sesión antes de la llamada; la credencial se toma de la variable de entorno\n"
    "QUORVA_CREDENTIAL o de --credential-file, nunca de la línea de órdenes.\n"
    "Estado de salida: 0 respuesta correcta, 1 respuesta de error, 2 uso incorrecto o fallo de "
    "comunicación.\n";

struct Options
{
    QString server;
    bool tls = false;
    QString caFile;
    int timeoutMs = 30'000;
    // Optional rather than an empty string, because its presence decides whether a login happens
    // at all: --user "" still logs in, with an empty name.
    std::optional<QString> user;
    QString credentialFile;
    int company = 1;
    QString program = QStringLiteral("QNmEasig");
    QString progId = QStringLiteral("QNmEasig.QNmEasigDmr");
    bool diag = false;
    QString method;
    QStringList args;
};

void printErr(const QString &text)
{
    std::fputs(("quorva-rpc: " + text + '\n').toUtf8().constData(), stderr);
}

void printOut(const QString &text)
{
    std::fputs((text + '\n').toUtf8().constData(), stdout);
}

// Ends parsing from any depth. An empty message is the request for --help, which run() answers on
// standard output with status 0; any other message is an error with status 2.
struct UsageError
{
    QString message;
};

// On failure out is overwritten with 0, not left at its default, so callers must stop when this
// returns false.
bool parseInt(const QString &text, int &out)
{
    bool ok = false;
    out = text.toInt(&ok);
    return ok;
}

// Options come first, then the method, then its arguments. Checks that depend on several options
// wait until the loop has ended, so the options can be given in any order.
Options parseOptions(const QStringList &argv)
{
    Options o;
    int i = 1;
    // Moves i onto the value, and the loop's own ++i then steps past it. With "--server h:80
    // Ping", i goes from 1 to 2 here and to 3 in the loop, where Ping ends the options.
    const auto value = [&](const QString &name) {
        if (i + 1 >= argv.size())
            throw UsageError{QStringLiteral("falta el valor de %1").arg(name)};
        return argv.at(++i);
    };
    for (; i < argv.size(); ++i) {
        const QString &a = argv.at(i);
        // The first word without two dashes is the method, and everything after it belongs to the
        // call: a --diag placed after the method is parsed as a JSON argument, not as an option. A
        // single dash does not count as an option, so -5 would stop the loop too.
        if (!a.startsWith(QLatin1String("--")))
            break;
        if (a == QLatin1String("--server"))
            o.server = value(a);
        else if (a == QLatin1String("--tls"))
            o.tls = true;
        else if (a == QLatin1String("--ca-file"))
            o.caFile = value(a);
        else if (a == QLatin1String("--timeout")) {
            if (!parseInt(value(a), o.timeoutMs) || o.timeoutMs < 1)
                throw UsageError{QStringLiteral("--timeout espera milisegundos mayores que cero")};
        } else if (a == QLatin1String("--user"))
            o.user = value(a);
        else if (a == QLatin1String("--credential-file"))
            o.credentialFile = value(a);
        else if (a == QLatin1String("--company")) {
            if (!parseInt(value(a), o.company))
                throw UsageError{QStringLiteral("--company espera un número de compañía")};
        } else if (a == QLatin1String("--program"))
            o.program = value(a);
        else if (a == QLatin1String("--progid"))
            o.progId = value(a);
        else if (a == QLatin1String("--diag"))
            o.diag = true;
        else if (a == QLatin1String("--credential") || a == QLatin1String("--password"))
            throw UsageError{
                QStringLiteral("la credencial no se acepta en la línea de órdenes; use la variable "
                               "QUORVA_CREDENTIAL o --credential-file")};
        else if (a == QLatin1String("--help"))
            throw UsageError{};
        else
            throw UsageError{QStringLiteral("opción desconocida: %1").arg(a)};
    }
    if (o.server.isEmpty())
        throw UsageError{QStringLiteral("falta --server")};
    if (i >= argv.size())
        throw UsageError{QStringLiteral("falta el método")};
    o.method = argv.at(i);
    // Empty when the method is the last word, which makes a call without arguments.
    o.args = argv.mid(i + 1);
    // Called by hand its arguments would carry the credential on the command line; --user logs in instead.
    if (o.method.compare(QLatin1String("ProgramLogin"), Qt::CaseInsensitive) == 0)
        throw UsageError{
            QStringLiteral("ProgramLogin no se llama directamente, pues la credencial quedaría en "
                           "la línea de órdenes; use --user")};
    if (!o.credentialFile.isEmpty() && !o.user)
        throw UsageError{QStringLiteral("--credential-file solo tiene sentido con --user")};
    return o;
}

// A file holds the credential as its first line; a file written with echo ends in a newline that is not
// part of it.
QString readCredential(const Options &o)
{
    // The file wins when the environment variable is set as well.
    if (!o.credentialFile.isEmpty()) {
        QFile file(o.credentialFile);
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError{QStringLiteral("no se puede leer el archivo de credencial %1: %2")
                                 .arg(o.credentialFile, file.errorString())};
        // The line feed is cut before the carriage return is looked for, so "abc\r\n" and "abc\n"
        // both give "abc". Spaces are kept, since they may be part of the credential.
        QByteArray bytes = file.readAll();
        const qsizetype newline = bytes.indexOf('\n');
        if (newline >= 0)
            bytes.truncate(newline);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        return QString::fromUtf8(bytes);
    }
    // Tests whether the variable is set, not whether it has text: one that is set but empty is
    // used as an empty credential.
    if (!qEnvironmentVariableIsSet("QUORVA_CREDENTIAL"))
        throw UsageError{QStringLiteral("falta la credencial de %1: defina QUORVA_CREDENTIAL o use "
                                        "--credential-file")
                             .arg(*o.user)};
    return qEnvironmentVariable("QUORVA_CREDENTIAL");
}

// The address the server records for the session; loopback when the machine has no other.
QString clientAddress()
{
    // Takes the first match in the order the system lists its addresses; IPv6 addresses are passed
    // over.
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

// QJsonDocument holds only an array or an object at its top level, so a lone value is wrapped in
// an array and the brackets are cut off again: 5 becomes [5], then 5.
QString compactJson(const QJsonValue &value)
{
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// The outer object is put together as text, which keeps the order result, args, error; a
// QJsonObject would sort its keys. The three texts go in through a single arg() call, so a "%2"
// inside the result is not taken for a placeholder.
QString replyAsJson(const RpcReply &reply)
{
    QJsonArray args;
    for (const Variant &arg : reply.args)
        args.append(VariantJson::toJson(arg));
    const QJsonValue error = reply.ok ? QJsonValue(QJsonValue::Null) : QJsonValue(reply.error);
    return QStringLiteral("{\"result\":%1,\"args\":%2,\"error\":%3}")
        .arg(compactJson(VariantJson::toJson(reply.result)), compactJson(args), compactJson(error));
}

// Kept apart from UsageError and Exception because it ends with status 1 and without the usage
// text.
struct LoginRefused
{
    QString message;
};

// Logs in as the suite's programs do and returns the session token. Throws LoginRefused when the server
// refuses, and Exception when it cannot be reached.
QString login(HttpRpcTransport &transport, const Options &o, const QString &credential)
{
    RpcRequest request;
    request.progId = o.progId;
    request.method = QStringLiteral("ProgramLogin");
    // The server gets these eight values by position, so their order must not change.
    const Variant loginData{QString(), *o.user,   credential,      QString(),
                            o.company, o.program, clientAddress(), QStringLiteral("DCOM")};
    // The third argument is an empty string whose returned value is read below as the reason for a
    // refusal.
    request.args = {loginData, Variant::array(0), QString()};
    const RpcReply reply = transport.call(request);
    const QString prefix = QStringLiteral("Error al iniciar sesión: ");
    if (!reply.ok)
        throw LoginRefused{prefix + reply.error};
    // A refusal can also come in a reply marked ok, as the numeric result 1. The size check covers
    // a reply with fewer than three arguments, where the message is the prefix alone.
    if (reply.result.isNumeric() && reply.result.toInt() == 1)
        throw LoginRefused{prefix + (reply.args.size() > 2 ? varToStr(reply.args.at(2)) : QString())};
    if (reply.session.isEmpty())
        throw LoginRefused{prefix + QStringLiteral("el servidor no entregó una sesión")};
    return reply.session;
}

int run(const QStringList &argv)
{
    Options o;
    QString credential;
    VariantList args;
    try {
        o = parseOptions(argv);
        if (o.user)
            credential = readCredential(o);
        // Parsed before any login, so a mistyped argument does not leave a session opened for
        // nothing. Numbering in the message starts at 1 with the first word after the method.
        for (int i = 0; i < o.args.size(); ++i) {
            try {
                args.append(VariantJson::parse(o.args.at(i)));
            } catch (const Exception &e) {
                throw UsageError{QStringLiteral("argumento %1: %2").arg(i + 1).arg(e.message())};
            }
        }
    } catch (const UsageError &e) {
        if (!e.message.isEmpty())
            printErr(e.message);
        std::fputs(usageText, e.message.isEmpty() ? stdout : stderr);
        return e.message.isEmpty() ? exitOk : exitFailure;
    }

    // Optional so that it can be constructed inside the try block and still be used for both the
    // login and the call after it.
    std::optional<HttpRpcTransport> transport;
    try {
        HttpRpcOptions options;
        options.tls = o.tls;
        options.caFile = o.caFile;
        options.connectTimeoutMs = o.timeoutMs;
        options.readTimeoutMs = o.timeoutMs;
        options.writeTimeoutMs = o.timeoutMs;
        transport.emplace(o.server, options);
    } catch (const Exception &e) {
        printErr(e.message());
        return exitFailure;
    }

    // Stays empty without --user, and the call then goes out with no session token.
    QString session;
    if (o.user) {
        try {
            session = login(*transport, o, credential);
        } catch (const LoginRefused &e) {
            printErr(e.message);
            return exitErrorReply;
        } catch (const Exception &e) {
            printErr(e.message());
            return exitFailure;
        }
    }

    RpcRequest request{o.progId, o.method, session, args};
    QByteArray raw;
    RpcReply reply;
    try {
        // raw receives the encoded reply beside the decoded one, because --diag prints the bytes
        // as they came.
        reply = transport->call(request, &raw);
    } catch (const Exception &e) {
        printErr(e.message());
        return exitFailure;
    }
    // Printed before ok is examined, so an error reply also reaches standard output in full; the
    // message about it goes to standard error and does not mix with output that is piped on.
    printOut(o.diag ? CborCodec::diagnosticNotation(raw) : replyAsJson(reply));
    if (!reply.ok) {
        printErr(QStringLiteral("el servidor respondió con un error: ") + reply.error);
        return exitErrorReply;
    }
    return exitOk;
}

} // namespace

int main(int argc, char **argv)
{
    // The program name stays at index 0, which is why parseOptions starts at 1.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return run(arguments);
}
