#include "httprpctransport.h"

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/socketsignals_p.h"

#include <QFile>
#include <QFileInfo>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <climits>
#include <mutex>
#include <openssl/x509v3.h>
#include <optional>
#include <poll.h>
#include <thread>

namespace quorva {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

const char *const cborType = "application/cbor";
// A reply is only ever as large as what the server sends, but a peer that is not our server should not
// make us allocate without end: a fetch of a million rows fits well within this.
constexpr std::uint64_t maxReplyBytes = 2ull * 1024 * 1024 * 1024;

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

using Clock = std::chrono::steady_clock;

// How long a call looks for its reply before it sleeps in poll(); see DeadlineSocket::read_some.
constexpr auto replySpin = std::chrono::microseconds(40);

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    for (int i = 0; i < 64; ++i)
        __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// A connected socket whose blocking reads and writes end at a deadline. The calling thread does the
// waiting itself (poll), which costs no more system calls than a plain blocking exchange; an event loop
// with timers would add several per call for nothing, since a client has one exchange at a time.
class DeadlineSocket
{
public:
    using executor_type = tcp::socket::executor_type;
    using lowest_layer_type = tcp::socket;

    explicit DeadlineSocket(tcp::socket socket)
        : m_socket(std::move(socket))
    {}

    executor_type get_executor() { return m_socket.get_executor(); }
    lowest_layer_type &lowest_layer() { return m_socket; }
    const lowest_layer_type &lowest_layer() const { return m_socket; }

    void setDeadline(Clock::time_point deadline) { m_deadline = deadline; }

    // A reply is never there the moment its request has left: the first read waits before it tries.
    void expectReply() { m_waitFirst = true; }

    template<class Buffers>
    std::size_t read_some(const Buffers &buffers, error_code &ec)
    {
        if (std::exchange(m_waitFirst, false)) {
            // A reply to a short call is usually there within a few tens of microseconds: looking for it
            // that long spares the caller a thread wake-up, which costs about as much again.
            const auto end = Clock::now() + replySpin;
            for (;;) {
                const std::size_t n = m_socket.read_some(buffers, ec);
                if (ec != asio::error::would_block && ec != asio::error::try_again)
                    return n;
                if (Clock::now() >= end)
                    break;
                cpuRelax();
            }
            if (!wait(POLLIN, ec))
                return 0;
        }
        for (;;) {
            const std::size_t n = m_socket.read_some(buffers, ec);
            if (ec != asio::error::would_block && ec != asio::error::try_again)
                return n;
            if (!wait(POLLIN, ec))
                return 0;
        }
    }
    template<class Buffers>
    std::size_t write_some(const Buffers &buffers, error_code &ec)
    {
        for (;;) {
            const std::size_t n = m_socket.write_some(buffers, ec);
            if (ec != asio::error::would_block && ec != asio::error::try_again)
                return n;
            if (!wait(POLLOUT, ec))
                return 0;
        }
    }
    template<class Buffers>
    std::size_t read_some(const Buffers &buffers)
    {
        error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }
    template<class Buffers>
    std::size_t write_some(const Buffers &buffers)
    {
        error_code ec;
        const std::size_t n = write_some(buffers, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }

private:
    bool wait(short events, error_code &ec)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
        pollfd p{m_socket.native_handle(), events, 0};
        const int ready = left > 0 ? ::poll(&p, 1, int(std::min<long long>(left, INT_MAX))) : 0;
        if (ready > 0) {
            ec = {};
            return true;
        }
        ec = ready == 0 ? error_code(beast::error::timeout)
                        : error_code(errno, boost::system::system_category());
        return false;
    }

    tcp::socket m_socket;
    Clock::time_point m_deadline = Clock::time_point::max();
    bool m_waitFirst = false;
};

Clock::time_point after(int ms)
{
    return Clock::now() + std::chrono::milliseconds(std::max(1, ms));
}

} // namespace

// One connection at a time, kept open between calls.
struct HttpRpcTransport::Private
{
    QString address;
    HttpRpcOptions options;
    Endpoint endpoint;
    std::mutex mutex; // one exchange at a time on the kept-alive connection

    asio::io_context io{1}; // only for the sockets' sake: nothing runs on it
    std::optional<ssl::context> tls;
    std::optional<tcp::resolver::results_type> resolved;
    std::optional<DeadlineSocket> plain;
    std::optional<ssl::stream<DeadlineSocket>> secure;
    beast::flat_buffer buffer;

    [[noreturn]] void fail(const QString &reason) const
    {
        throw Exception(QStringLiteral("No fue posible comunicarse con el servidor de aplicaciones %1: %2")
                            .arg(address, reason));
    }

    DeadlineSocket &timed() { return secure ? secure->next_layer() : *plain; }
    tcp::socket &socket() { return timed().lowest_layer(); }
    bool connected() const { return plain || secure; }

    void disconnect()
    {
        if (!connected())
            return;
        error_code ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
        secure.reset();
        plain.reset();
        buffer.clear();
    }

    // A kept-open connection that the server has closed meanwhile (its idle time-out) reads as ready
    // with nothing to say; so does one with stray bytes, which no request of ours could be matched to.
    bool staleConnection()
    {
        pollfd p{socket().native_handle(), POLLIN, 0};
        return ::poll(&p, 1, 0) != 0 || buffer.size() > 0;
    }

    // Non-blocking connect, waited for with poll until the connect time-out.
    bool connectOne(tcp::socket &s, const tcp::endpoint &to, Clock::time_point deadline, bool &timedOut)
    {
        error_code ec;
        s.open(to.protocol(), ec);
        if (!ec)
            s.non_blocking(true, ec);
        if (!ec)
            s.connect(to, ec);
        if (ec == asio::error::in_progress || ec == asio::error::would_block) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{s.native_handle(), POLLOUT, 0};
            const int ready = left > 0 ? ::poll(&p, 1, int(std::min<long long>(left, INT_MAX))) : 0;
            int error = 0;
            socklen_t length = sizeof error;
            if (ready == 0)
                timedOut = true;
            else if (ready > 0 &&
                     ::getsockopt(s.native_handle(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                     error == 0)
                ec = {};
        }
        if (ec) {
            error_code ignored;
            s.close(ignored);
            return false;
        }
        return true;
    }

    void connect()
    {
        error_code ec;
        if (!resolved) {
            tcp::resolver resolver(io);
            auto results = resolver.resolve(endpoint.host.toStdString(), std::to_string(endpoint.port), ec);
            if (ec || results.empty())
                fail(QStringLiteral("no se pudo establecer la conexión"));
            resolved = std::move(results);
        }
        const Clock::time_point deadline = after(options.connectTimeoutMs);
        tcp::socket s(io);
        bool timedOut = false;
        bool done = false;
        for (const auto &entry : *resolved) {
            if ((done = connectOne(s, entry.endpoint(), deadline, timedOut)) || timedOut)
                break;
        }
        if (!done && timedOut)
            fail(QStringLiteral("se agotó el tiempo de conexión (%1 ms)").arg(options.connectTimeoutMs));
        if (!done)
            fail(QStringLiteral("no se pudo establecer la conexión"));
        // A request leaves in one write, but its reply is answered by the next request: without this each
        // call on a kept-alive connection could wait for a delayed acknowledgement.
        s.set_option(tcp::no_delay(true), ec);
        if (!tls) {
            plain.emplace(std::move(s));
            return;
        }

        secure.emplace(DeadlineSocket(std::move(s)), *tls);
        SSL *handle = secure->native_handle();
        const std::string host = endpoint.host.toStdString();
        error_code notIp;
        asio::ip::make_address(host, notIp);
        if (notIp)
            SSL_set_tlsext_host_name(handle, host.c_str()); // servers with several names pick by it
        if (options.verifyPeer) {
            X509_VERIFY_PARAM *param = SSL_get0_param(handle);
            if (notIp)
                X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
            else
                X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        }
        secure->next_layer().setDeadline(deadline);
        secure->handshake(ssl::stream_base::client, ec);
        if (ec) {
            const long verdict = SSL_get_verify_result(handle);
            const bool handshakeTimedOut = ec == beast::error::timeout;
            disconnect();
            if (handshakeTimedOut)
                fail(QStringLiteral("se agotó el tiempo de conexión (%1 ms)").arg(options.connectTimeoutMs));
            if (options.verifyPeer && verdict != X509_V_OK)
                fail(QStringLiteral("el certificado del servidor no es de confianza o no corresponde a %1")
                         .arg(endpoint.host));
            fail(QStringLiteral("falló el establecimiento de la conexión TLS"));
        }
    }

    // One request and its reply. False (and the connection closed) when a kept-open connection turned
    // out to be gone before the server read anything of it; throws for every other failure.
    bool exchange(const QByteArray &body, bool reused, http::response<http::string_body> &out)
    {
        http::request<http::span_body<const char>> request{http::verb::post, "/rpc", 11};
        request.set(http::field::host, hostHeader);
        request.set(http::field::content_type, cborType);
        request.set(http::field::accept, cborType);
        request.keep_alive(options.keepAlive);
        request.body() = http::span_body<const char>::value_type(body.constData(), std::size_t(body.size()));
        request.prepare_payload();

        error_code ec;
        timed().setDeadline(after(options.writeTimeoutMs));
        if (secure)
            http::write(*secure, request, ec);
        else
            http::write(*plain, request, ec);
        if (ec) {
            disconnect();
            if (reused && ec != beast::error::timeout)
                return false;
            fail(QStringLiteral("la conexión se interrumpió al enviar la solicitud"));
        }

        http::response_parser<http::string_body> parser;
        parser.body_limit(maxReplyBytes);
        parser.header_limit(64 * 1024);
        const auto started = Clock::now();
        timed().setDeadline(after(options.readTimeoutMs));
        if (!secure && buffer.size() == 0)
            timed().expectReply();
        if (secure)
            http::read(*secure, buffer, parser, ec);
        else
            http::read(*plain, buffer, parser, ec);
        if (ec) {
            const bool nothingCame = !parser.got_some() && buffer.size() == 0;
            disconnect();
            if (ec == beast::error::timeout)
                fail(QStringLiteral("se agotó el tiempo de espera de la respuesta (%1 ms)")
                         .arg(options.readTimeoutMs));
            // The server closes a kept-open connection that was idle for a while; a request that crossed
            // that close never reached it and goes again on a new connection.
            const bool closedByPeer = ec == http::error::end_of_stream || ec == asio::error::eof ||
                                      ec == asio::error::connection_reset ||
                                      ec == ssl::error::stream_truncated;
            if (reused && nothingCame && closedByPeer && Clock::now() - started < std::chrono::seconds(1))
                return false;
            fail(QStringLiteral("la conexión se interrumpió al leer la respuesta"));
        }
        out = parser.release();
        if (!out.keep_alive() || !options.keepAlive)
            disconnect();
        return true;
    }

    std::string hostHeader;
    Clock::time_point lastExchange;
};

HttpRpcTransport::HttpRpcTransport(const QString &address, HttpRpcOptions options)
    : d(std::make_unique<Private>())
{
    ignoreBrokenPipes();
    d->address = address.trimmed();
    d->options = options;
    d->endpoint = parseAddress(address, options.tls);
    const QByteArray host = d->endpoint.host.contains(QLatin1Char(':'))
                                ? '[' + d->endpoint.host.toUtf8() + ']'
                                : d->endpoint.host.toUtf8();
    d->hostHeader = (host + ':' + QByteArray::number(d->endpoint.port)).toStdString();
    if (!d->endpoint.tls)
        return;
    if (!options.caFile.isEmpty() && !QFileInfo(options.caFile).isReadable())
        d->fail(QStringLiteral("no se puede leer el archivo de certificados de confianza %1")
                    .arg(options.caFile));
    d->tls.emplace(ssl::context::tls_client);
    error_code ec;
    d->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                            ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                        ec);
    if (options.verifyPeer) {
        d->tls->set_verify_mode(ssl::verify_peer, ec);
        if (options.caFile.isEmpty())
            d->tls->set_default_verify_paths(ec);
        else
            d->tls->load_verify_file(QFile::encodeName(options.caFile).toStdString(), ec);
        if (ec)
            d->fail(QStringLiteral("no se pudieron cargar los certificados de confianza"));
    } else {
        d->tls->set_verify_mode(ssl::verify_none, ec);
    }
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

    http::response<http::string_body> response;
    {
        const std::lock_guard lock(d->mutex);
        bool reused = d->connected();
        // Right after an exchange the server has had no time to close the connection for idleness; a
        // close that crosses the request anyway is met by the retry below.
        const bool paused = Clock::now() - d->lastExchange > std::chrono::milliseconds(250);
        if (reused && (paused || d->buffer.size() > 0) && d->staleConnection()) {
            d->disconnect();
            reused = false;
        }
        if (!reused)
            d->connect();
        if (!d->exchange(body, reused, response)) {
            d->connect();
            d->exchange(body, false, response);
        }
        d->lastExchange = Clock::now();
    }

    const std::string &text = response.body();
    if (rawReply)
        *rawReply = QByteArray(text.data(), qsizetype(text.size()));

    RpcReply reply;
    QString error;
    if (CborCodec::decodeReply(QByteArray::fromRawData(text.data(), qsizetype(text.size())), reply, &error,
                               request.replyEncoded))
        return reply;
    if (response.result_int() != 200)
        d->fail(QStringLiteral("el servidor respondió HTTP %1 %2")
                    .arg(response.result_int())
                    .arg(QString::fromStdString(std::string(response.reason()))));
    d->fail(QStringLiteral("la respuesta no es válida (%1)").arg(error));
}

} // namespace quorva
