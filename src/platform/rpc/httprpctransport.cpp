#include "httprpctransport.h"

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/socketsignals_p.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <httplib.h>
#include <mutex>

namespace quorva {

namespace {

const char *const cborType = "application/cbor";

[[noreturn]] void invalidAddress(const QString &address)
{
    throw Exception(QStringLiteral("Dirección del servidor de aplicaciones no válida: '%1'").arg(address));
}

bool parsePort(const QString &text, int &port)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    port = text.toInt();
    return port >= 1 && port <= 65535;
}

bool plausibleHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    for (QChar c : host)
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@') || c == QLatin1Char('[') ||
            c == QLatin1Char(']') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            return false;
    return true;
}

template<class Client>
void setTimeout(Client &client, void (Client::*setter)(time_t, time_t), int ms)
{
    const int bounded = ms < 1 ? 1 : ms;
    (client.*setter)(bounded / 1000, (bounded % 1000) * 1000);
}

} // namespace

struct HttpRpcTransport::Private
{
    QString address;
    HttpRpcOptions options;
    Endpoint endpoint;
    std::mutex mutex; // one exchange at a time on the kept-alive connection
    std::unique_ptr<httplib::ClientImpl> client;

    [[noreturn]] void fail(const QString &reason) const
    {
        throw Exception(QStringLiteral("No fue posible comunicarse con el servidor de aplicaciones %1: %2")
                            .arg(address, reason));
    }

    QString reasonFor(httplib::Error error, std::chrono::milliseconds elapsed) const
    {
        switch (error) {
        case httplib::Error::Connection:
            return QStringLiteral("no se pudo establecer la conexión");
        case httplib::Error::ConnectionTimeout:
            return QStringLiteral("se agotó el tiempo de conexión (%1 ms)").arg(options.connectTimeoutMs);
        case httplib::Error::Read:
            // The library reports a silent server and a dropped connection alike; the clock tells them apart.
            if (elapsed.count() >= options.readTimeoutMs)
                return QStringLiteral("se agotó el tiempo de espera de la respuesta (%1 ms)")
                    .arg(options.readTimeoutMs);
            return QStringLiteral("la conexión se interrumpió al leer la respuesta");
        case httplib::Error::Write:
            return QStringLiteral("la conexión se interrumpió al enviar la solicitud");
        case httplib::Error::SSLConnection:
            return QStringLiteral("falló el establecimiento de la conexión TLS");
        case httplib::Error::SSLLoadingCerts:
            return QStringLiteral("no se pudieron cargar los certificados de confianza");
        case httplib::Error::SSLServerVerification:
            return QStringLiteral("el certificado del servidor no es de confianza o no corresponde a %1")
                .arg(endpoint.host);
        default:
            return QString::fromStdString(httplib::to_string(error));
        }
    }
};

HttpRpcTransport::HttpRpcTransport(const QString &address, HttpRpcOptions options)
    : d(std::make_unique<Private>())
{
    ignoreBrokenPipes();
    d->address = address.trimmed();
    d->options = options;
    d->endpoint = parseAddress(address, options.tls);

    const std::string host = d->endpoint.host.toStdString();
    if (d->endpoint.tls) {
        if (!options.caFile.isEmpty() && !QFileInfo(options.caFile).isReadable())
            d->fail(QStringLiteral("no se puede leer el archivo de certificados de confianza %1")
                        .arg(options.caFile));
        auto client = std::make_unique<httplib::SSLClient>(host, d->endpoint.port);
        if (!client->is_valid())
            d->fail(QStringLiteral("no se pudo preparar la conexión TLS"));
        d->client = std::move(client);
        d->client->enable_server_certificate_verification(options.verifyPeer);
        if (!options.caFile.isEmpty())
            d->client->set_ca_cert_path(QFile::encodeName(options.caFile).toStdString());
    } else {
        d->client = std::make_unique<httplib::ClientImpl>(host, d->endpoint.port);
    }
    setTimeout(*d->client, &httplib::ClientImpl::set_connection_timeout, options.connectTimeoutMs);
    setTimeout(*d->client, &httplib::ClientImpl::set_read_timeout, options.readTimeoutMs);
    setTimeout(*d->client, &httplib::ClientImpl::set_write_timeout, options.writeTimeoutMs);
    d->client->set_keep_alive(options.keepAlive);
    // Headers and body go out in separate writes; without this each call on a kept-alive connection
    // waits for the server's delayed acknowledgement.
    d->client->set_tcp_nodelay(true);
    d->client->set_follow_location(false);
}

HttpRpcTransport::~HttpRpcTransport() = default;

QString HttpRpcTransport::address() const
{
    return d->address;
}

HttpRpcTransport::Endpoint HttpRpcTransport::endpoint() const
{
    return d->endpoint;
}

HttpRpcTransport::Endpoint HttpRpcTransport::parseAddress(const QString &address, bool tlsWithoutScheme)
{
    QString rest = address.trimmed();
    Endpoint ep;
    ep.tls = tlsWithoutScheme;
    bool hasScheme = false;
    const int schemeEnd = rest.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        const QString scheme = rest.left(schemeEnd).toLower();
        if (scheme == QLatin1String("http"))
            ep.tls = false;
        else if (scheme == QLatin1String("https"))
            ep.tls = true;
        else
            invalidAddress(address);
        hasScheme = true;
        rest = rest.mid(schemeEnd + 3);
        if (rest.endsWith(QLatin1Char('/')))
            rest.chop(1);
    }
    ep.port = hasScheme ? (ep.tls ? 443 : 80) : defaultPort;

    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            invalidAddress(address);
        ep.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                invalidAddress(address);
            portText = after.mid(1);
            if (portText.isEmpty())
                invalidAddress(address);
        }
    } else if (rest.count(QLatin1Char(':')) == 1) {
        const int colon = rest.indexOf(QLatin1Char(':'));
        ep.host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (portText.isEmpty())
            invalidAddress(address);
    } else {
        ep.host = rest; // a name, an IPv4 address or a bare IPv6 literal
    }
    if (!portText.isEmpty() && !parsePort(portText, ep.port))
        invalidAddress(address);
    if (!plausibleHost(ep.host))
        invalidAddress(address);
    return ep;
}

RpcReply HttpRpcTransport::call(const RpcRequest &request)
{
    return call(request, nullptr);
}

RpcReply HttpRpcTransport::call(const RpcRequest &request, QByteArray *rawReply)
{
    const QByteArray body = CborCodec::encodeRequest(request);

    httplib::Result result{nullptr, httplib::Error::Unknown};
    std::chrono::milliseconds elapsed{0};
    {
        const std::lock_guard lock(d->mutex);
        const httplib::Headers headers{{"Accept", cborType}};
        const auto started = std::chrono::steady_clock::now();
        result = d->client->Post("/rpc", headers, body.constData(), size_t(body.size()), cborType);
        elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    }
    if (!result)
        d->fail(d->reasonFor(result.error(), elapsed));

    const QByteArray replyBytes = QByteArray::fromStdString(result->body);
    if (rawReply)
        *rawReply = replyBytes;

    RpcReply reply;
    QString error;
    if (CborCodec::decodeReply(replyBytes, reply, &error))
        return reply;
    if (result->status != 200)
        d->fail(QStringLiteral("el servidor respondió HTTP %1 %2")
                    .arg(result->status)
                    .arg(QString::fromStdString(result->reason)));
    d->fail(QStringLiteral("la respuesta no es válida (%1)").arg(error));
}

} // namespace quorva
