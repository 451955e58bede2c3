#include "rpchttpserver.h"

#include "platform/core/exception.h"
#include "platform/rpc/httpbody_p.h"
#include "platform/rpc/rpcendpoint.h"
#include "platform/rpc/socketsignals_p.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorva {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using httpdetail::BodyBudget;
using httpdetail::LimitedBody;
using httpdetail::SessionToken;

const char *const cborType = "application/cbor";

std::chrono::milliseconds millis(int ms)
{
    return std::chrono::milliseconds(ms < 1 ? 1 : ms);
}

QString shortened(beast::string_view text)
{
    QString s = QString::fromUtf8(text.data(), qsizetype(std::min<std::size_t>(text.size(), 200)));
    if (text.size() > 200)
        s += QStringLiteral("…");
    return s;
}

bool isCbor(beast::string_view type)
{
    // Parameters after the media type ("; charset=…") do not change what the body is.
    const auto semicolon = type.find(';');
    if (semicolon != beast::string_view::npos)
        type = type.substr(0, semicolon);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    return beast::iequals(type, cborType);
}

QString tooLarge(std::size_t limit)
{
    return QStringLiteral("La solicitud excede el tamaño máximo permitido (%1 bytes).").arg(limit);
}

// A reply to send: the status, the encoded CBOR reply, and whether the connection ends after it.
struct Reply
{
    int status = 200;
    QByteArray body;
    bool close = false;
    bool drain = false; // part of the request is still on its way: read it away before closing
    bool allowPost = false;
};

Reply errorReply(int status, const QString &message, bool close = false)
{
    Reply r;
    r.status = status;
    r.body = RpcEndpoint::errorReply(message);
    r.close = close;
    return r;
}

using Response = http::response<http::span_body<const char>>;
using Parser = http::request_parser<LimitedBody>;

// The threads that run handlers. Jobs come from the I/O thread. A worker that runs out of jobs keeps
// looking for a moment before it sleeps (one worker at a time does so): on a call-reply-call exchange the
// next request comes within that moment, and taking it without a wake-up spares the caller a thread
// wake-up each way, which costs more than the whole HTTP exchange otherwise does.
class WorkerPool
{
public:
    explicit WorkerPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { run(); });
    }
    ~WorkerPool() { join(); }

    void post(std::function<void()> job)
    {
        bool spinning = false;
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            m_queued.store(true, std::memory_order_release);
            spinning = m_spinning;
        }
        if (!spinning)
            m_wake.notify_one();
    }

    bool hasJobs() const { return m_queued.load(std::memory_order_acquire); }

    // Runs what was posted, then ends the threads.
    void join()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            if (t.joinable())
                t.join();
    }

private:
    static constexpr auto spinFor = std::chrono::microseconds(50);

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_jobs.empty() && !m_stopping && !m_spinning) {
                m_spinning = true;
                lock.unlock();
                const auto end = std::chrono::steady_clock::now() + spinFor;
                while (!m_queued.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < end)
                    std::this_thread::yield();
                lock.lock();
                m_spinning = false;
            }
            m_wake.wait(lock, [&] { return !m_jobs.empty() || m_stopping; });
            if (m_jobs.empty())
                return; // stopping, and nothing left
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_queued.store(!m_jobs.empty(), std::memory_order_release);
            if (!m_jobs.empty())
                m_wake.notify_one(); // a spinner may have let more jobs pass without a wake-up
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::atomic<bool> m_queued{false};
    bool m_spinning = false;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// How long a worker that has sent a reply looks for the same client's next request (see
// Connection::nextRequestArrived): about what a client takes to read a reply and send its next call, a
// wake-up of its own included (a reply that took the server longer than the client looks for it finds the
// client asleep), and the decoding of a page of rows on a busy machine.
constexpr auto nextRequestWindow = std::chrono::microseconds(150);

// Everything the connections share while the server listens. Created by listen(), destroyed by stop()
// after the last connection has ended.
struct ServerCore
{
    ServerCore(IRpcHandler &h, const RpcHttpServerOptions &o)
        : handler(h)
        , options(o)
        , budget(o.maxBodyBytesInFlight)
        , io(std::max(1, o.ioThreads))
        , busy(asio::make_work_guard(io))
        , acceptor(asio::make_strand(io))
        , retryTimer(acceptor.get_executor())
        , workers(std::max(1, o.workerThreads))
    {}

    IRpcHandler &handler;
    const RpcHttpServerOptions options;
    BodyBudget budget;
    asio::io_context io;
    // A connection whose request is with a worker has nothing pending on io; the I/O threads must not
    // run out of work and return meanwhile.
    asio::executor_work_guard<asio::io_context::executor_type> busy;
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
    WorkerPool workers;
    std::vector<std::thread> ioThreads;
    std::atomic<bool> stopping{false};

    // The connections alive, for stop() and for the limits; each with a call that closes it once it is
    // between requests or still receiving one.
    std::mutex mutex;
    std::condition_variable ended;
    std::unordered_map<const void *, std::function<void()>> connections;
    std::map<asio::ip::address, int> perAddress;
    bool acceptorDone = false;

    void accept();
    template<class Stream>
    void startConnection(Stream &&stream, const asio::ip::address &peer);
    bool admit(const asio::ip::address &peer)
    {
        const std::lock_guard lock(mutex);
        if (int(connections.size()) >= options.maxConnections)
            return false;
        int &mine = perAddress[peer];
        if (mine >= options.maxConnectionsPerAddress) {
            if (mine == 0)
                perAddress.erase(peer);
            return false;
        }
        ++mine;
        return true;
    }
    void forget(const void *connection, const asio::ip::address &peer)
    {
        const std::lock_guard lock(mutex);
        connections.erase(connection);
        const auto it = perAddress.find(peer);
        if (it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
        ended.notify_all();
    }
};

// One client connection. Stream is a beast::tcp_stream or an ssl_stream over one. All of its work runs
// on its strand; only the handler's call runs on a worker, and the connection waits for it without
// reading.
template<class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>>
{
public:
    Connection(ServerCore &core, Stream &&stream, asio::ip::address peer)
        : m_core(core)
        , m_stream(std::move(stream))
        , m_peer(std::move(peer))
        , m_buffer(core.options.maxHeaderBytes + 16 * 1024)
    {}
    ~Connection() { m_core.forget(this, m_peer); }

    void start()
    {
        {
            const std::lock_guard lock(m_core.mutex);
            std::weak_ptr<Connection> weak = this->shared_from_this();
            m_core.connections[this] = [weak] {
                if (const auto self = weak.lock())
                    asio::post(self->m_stream.get_executor(), [self] { self->closeIfIdle(); });
            };
        }
        if constexpr (isTls) {
            lowest().expires_after(millis(m_core.options.requestTimeoutMs));
            m_stream.async_handshake(ssl::stream_base::server,
                                     [self = this->shared_from_this()](const error_code &ec) {
                                         if (ec)
                                             return self->close();
                                         self->waitForRequest();
                                     });
        } else {
            waitForRequest();
        }
    }

    void closeIfIdle()
    {
        if (m_state == State::Idle || m_state == State::Reading)
            close();
    }

private:
    static constexpr bool isTls = !std::is_same_v<Stream, beast::tcp_stream>;
    enum class State { Idle, Reading, Handling, Writing, Closed };

    beast::tcp_stream &lowest() { return beast::get_lowest_layer(m_stream); }

    void close()
    {
        if (m_state == State::Closed)
            return;
        m_state = State::Closed;
        error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    // Between requests the idle time-out applies; the request's own deadline starts with its first byte.
    void waitForRequest()
    {
        if (m_core.stopping)
            return close();
        m_state = State::Idle;
        if (m_buffer.size() > 0)
            return readRequest();
        lowest().expires_after(millis(m_core.options.idleTimeoutMs));
        m_stream.async_read_some(m_buffer.prepare(512),
                                 [self = this->shared_from_this()](const error_code &ec, std::size_t n) {
                                     self->m_buffer.commit(n);
                                     if (ec || self->m_state == State::Closed)
                                         return self->close();
                                     self->readRequest();
                                 });
    }

    // A parser for the next request, with the limits and the budget that apply to every request.
    void newParser()
    {
        const RpcHttpServerOptions &o = m_core.options;
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(std::min<std::size_t>(o.maxHeaderBytes, UINT32_MAX)));
        m_parser->body_limit(std::uint64_t(o.maxRequestBytes));
        LimitedBody::value_type &body = m_parser->get().body();
        body.budget = &m_core.budget;
        body.sessionLimit = o.maxRequestBytes;
        body.anonymousLimit = std::min(o.maxAnonymousRequestBytes, o.maxRequestBytes);
    }

    void readRequest()
    {
        const RpcHttpServerOptions &o = m_core.options;
        m_state = State::Reading;
        lowest().expires_after(millis(o.requestTimeoutMs));
        newParser();
        http::async_read(
            m_stream, m_buffer, *m_parser,
            [self = this->shared_from_this()](const error_code &ec, std::size_t) { self->onRequest(ec); });
    }

    void onRequest(const error_code &ec)
    {
        if (m_state == State::Closed)
            return;
        if (ec == http::error::body_limit) {
            const LimitedBody::value_type &body = m_parser->get().body();
            const std::optional<std::uint64_t> declared = declaredLength();
            const bool beyondAll =
                (declared && *declared > body.sessionLimit) || body.token == SessionToken::Present;
            Reply r = errorReply(413, tooLarge(beyondAll ? body.sessionLimit : body.anonymousLimit), true);
            r.drain = true;
            return send(std::move(r));
        }
        if (ec == asio::error::no_buffer_space) {
            Reply r = errorReply(503,
                                 QStringLiteral("El servidor de aplicaciones está sobrecargado; "
                                                "vuelva a intentarlo en unos momentos."),
                                 true);
            r.drain = true;
            return send(std::move(r));
        }
        if (ec == http::error::header_limit)
            return send(errorReply(400,
                                   QStringLiteral("Solicitud HTTP no válida: encabezados demasiado "
                                                  "extensos."),
                                   true));
        if (ec && &ec.category() == &http::make_error_code(http::error::bad_method).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return send(errorReply(400, QStringLiteral("Solicitud HTTP no válida (400)."), true));
        if (ec)
            return close(); // time-out, a client that went away, or a half-sent request

        if (std::optional<Reply> refused = refusal())
            return send(std::move(*refused));

        m_state = State::Handling;
        lowest().expires_never(); // the handler takes the time it takes; nothing is read meanwhile
        m_core.workers.post([self = this->shared_from_this()] { self->handle(); });
    }

    // The Content-Length the client declared, read from the fields received. The parser refuses a length
    // over its limit while it is still in the header, where it must not be asked for the length (a build
    // with assertions stops there); the fields it has taken in so far are in the message all the same,
    // and a length it let through is a plain number.
    std::optional<std::uint64_t> declaredLength() const
    {
        const beast::string_view text = m_parser->get()[http::field::content_length];
        std::uint64_t value = 0;
        const char *end = text.data() + text.size();
        const auto [last, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc{} || last != end)
            return std::nullopt;
        return value;
    }

    // Why a request that arrived whole is not one for the handler, as the reply that says so.
    std::optional<Reply> refusal() const
    {
        const auto &request = m_parser->get();
        beast::string_view target = request.target();
        const auto query = target.find('?');
        if (query != beast::string_view::npos)
            target = target.substr(0, query);
        if (target != "/rpc")
            return errorReply(
                404,
                QStringLiteral("Ruta desconocida: '%1'. El servidor de aplicaciones solo atiende POST /rpc.")
                    .arg(shortened(target)));
        if (request.method() != http::verb::post) {
            Reply r = errorReply(
                405,
                QStringLiteral("Método HTTP no permitido: %1. El servidor de aplicaciones solo atiende POST "
                               "/rpc.")
                    .arg(shortened(request.method_string())));
            r.allowPost = true;
            return r;
        }
        if (!isCbor(request[http::field::content_type]))
            return errorReply(
                415, QStringLiteral("Tipo de contenido no admitido: '%1'; se espera %2.")
                         .arg(shortened(request[http::field::content_type]), QLatin1String(cborType)));

        return std::nullopt;
    }

    // On a worker: answers the request, and on a plain connection writes the reply from here and serves
    // the requests that follow at once, as long as each is there whole within a moment of the reply.
    void handle()
    {
        for (;;) {
            LimitedBody::value_type &body = m_parser->get().body();
            RpcEndpoint::Answer answer = RpcEndpoint::answer(
                m_core.handler, QByteArray::fromRawData(body.data.data(), qsizetype(body.data.size())));
            body.free(); // the next request may have the budget now
            Reply r;
            r.status = answer.httpStatus;
            r.body = std::move(answer.body);
            if constexpr (isTls) {
                asio::post(m_stream.get_executor(),
                           [self = this->shared_from_this(), r = std::move(r)]() mutable {
                               self->send(std::move(r));
                           });
                return;
            } else {
                // The reply leaves from here, as far as the socket takes it without waiting: handing it
                // to the I/O thread first would cost the caller another thread wake-up for every call.
                // Nothing else touches the socket meanwhile: the connection waits for this, reading
                // nothing, and stop() leaves a connection in a handler alone.
                prepare(std::move(r));
                error_code written;
                tcp::socket &socket = lowest().socket();
                if (!socket.non_blocking())
                    socket.non_blocking(true, written); // the I/O thread's operations do not mind
                if (!written)
                    http::write(socket, *m_serializer, written);
                if (written || !m_serializer->is_done() || m_reply.close) {
                    asio::post(m_stream.get_executor(),
                               [self = this->shared_from_this(), written] { self->finishWrite(written); });
                    return;
                }
                if (!nextRequestArrived()) {
                    asio::post(m_stream.get_executor(),
                               [self = this->shared_from_this()] { self->onWritten({}); });
                    return;
                }
            }
        }
    }

    // On a worker, the reply just sent: whether the client's next request came whole within a moment, as
    // it does when a client makes one call after another. It is then taken here, which spares the caller
    // the wake-ups of the I/O thread and of another worker; otherwise what came stays in the buffer for
    // the I/O thread. The moment is short and never extended, so a slow or idle client holds no worker:
    // at most the moment, once per reply. A worker that other connections' requests are waiting for does
    // not wait at all.
    bool nextRequestArrived()
    {
        m_serializer.reset();
        m_response.reset();
        m_parser.reset();
        if (m_core.stopping || m_core.workers.hasJobs())
            return false;
        tcp::socket &socket = lowest().socket();
        const auto end = std::chrono::steady_clock::now() + nextRequestWindow;
        // A client that sent its next request along with the last one has it in the buffer already.
        bool fresh = m_buffer.size() > 0;
        for (;;) {
            const std::size_t room = m_buffer.max_size() - m_buffer.size();
            if (room == 0)
                return false;
            error_code ec;
            const std::size_t n =
                socket.read_some(m_buffer.prepare(std::min<std::size_t>(room, 16 * 1024)), ec);
            m_buffer.commit(n);
            if (ec && ec != asio::error::would_block && ec != asio::error::try_again)
                return false; // the I/O thread sees the same and closes
            if (n > 0 || std::exchange(fresh, false)) {
                switch (parseBuffered()) {
                case Parsed::Whole:
                    return true;
                case Parsed::Refused:
                    return false;
                case Parsed::Partial:
                    break;
                }
            }
            if (std::chrono::steady_clock::now() >= end || m_core.workers.hasJobs())
                return false;
            std::this_thread::yield(); // no sleep: a wake-up costs what this is meant to save
        }
    }

    enum class Parsed { Whole, Partial, Refused };

    // The buffer's request, if it is all there and one for the handler; the buffer keeps it otherwise,
    // for the I/O thread to parse again and answer as it does any request.
    Parsed parseBuffered()
    {
        newParser();
        m_parser->eager(true);
        const auto *data = static_cast<const char *>(m_buffer.data().data());
        const std::size_t size = m_buffer.size();
        std::size_t used = 0;
        while (!m_parser->is_done()) {
            error_code ec;
            const std::size_t n = m_parser->put(asio::buffer(data + used, size - used), ec);
            used += n;
            if (ec == http::error::need_more || (!ec && n == 0)) {
                m_parser.reset();
                return Parsed::Partial;
            }
            if (ec) {
                m_parser.reset();
                return Parsed::Refused;
            }
        }
        if (refusal()) {
            m_parser.reset();
            return Parsed::Refused;
        }
        m_buffer.consume(used);
        return Parsed::Whole;
    }

    // After the worker's attempt: the rest of the reply, if the socket would not take it all, goes out
    // under the write time-out.
    void finishWrite(const error_code &ec)
    {
        if (m_state == State::Closed)
            return;
        m_state = State::Writing;
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again)
            return onWritten(ec);
        if (m_serializer->is_done())
            return onWritten({});
        lowest().expires_after(millis(m_core.options.writeTimeoutMs));
        http::async_write(
            m_stream, *m_serializer,
            [self = this->shared_from_this()](const error_code &e, std::size_t) { self->onWritten(e); });
    }

    void send(Reply reply)
    {
        if (m_state == State::Closed)
            return;
        prepare(std::move(reply));
        m_state = State::Writing;
        lowest().expires_after(millis(m_core.options.writeTimeoutMs));
        http::async_write(
            m_stream, *m_serializer,
            [self = this->shared_from_this()](const error_code &ec, std::size_t) { self->onWritten(ec); });
    }

    void prepare(Reply reply)
    {
        const bool keepAlive = m_parser && m_parser->is_header_done() && m_parser->get().keep_alive();
        const unsigned version = m_parser && m_parser->is_header_done() ? m_parser->get().version() : 11;
        if (m_parser)
            m_parser->get().body().free();
        m_reply = std::move(reply);
        if (!keepAlive || m_core.stopping)
            m_reply.close = true;
        m_response.emplace(http::status(m_reply.status), version);
        m_response->set(http::field::content_type, cborType);
        if (m_reply.allowPost)
            m_response->set(http::field::allow, "POST");
        m_response->body() = http::span_body<const char>::value_type(m_reply.body.constData(),
                                                                     std::size_t(m_reply.body.size()));
        m_response->keep_alive(!m_reply.close);
        m_response->prepare_payload();
        m_serializer.emplace(*m_response);
    }

    void onWritten(const error_code &ec)
    {
        m_serializer.reset();
        m_response.reset();
        m_parser.reset();
        if (ec || m_state == State::Closed)
            return close();
        if (!m_reply.close)
            return waitForRequest();
        if (!m_reply.drain)
            return close();
        // Closing a socket with unread bytes makes the kernel reset the connection, and the client would
        // lose the reply it has not read yet: read the rest away for a moment (at most 1 MiB) first.
        error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_state = State::Idle;
        m_drained = 0;
        lowest().expires_after(std::chrono::seconds(2));
        drain();
    }

    void drain()
    {
        m_buffer.clear();
        lowest().async_read_some(m_buffer.prepare(16 * 1024), [self = this->shared_from_this()](
                                                                  const error_code &ec, std::size_t n) {
            self->m_drained += n;
            if (ec || self->m_drained > 1024 * 1024 || self->m_state == State::Closed)
                return self->close();
            self->drain();
        });
    }

    ServerCore &m_core;
    Stream m_stream;
    asio::ip::address m_peer;
    beast::flat_buffer m_buffer;
    std::optional<Parser> m_parser;
    std::optional<Response> m_response;
    std::optional<http::response_serializer<http::span_body<const char>>> m_serializer;
    Reply m_reply;
    State m_state = State::Idle;
    std::size_t m_drained = 0;
};

} // namespace

template<class Stream>
void ServerCore::startConnection(Stream &&stream, const asio::ip::address &peer)
{
    std::make_shared<Connection<Stream>>(*this, std::move(stream), peer)->start();
}

void ServerCore::accept()
{
    acceptor.async_accept(asio::make_strand(io), [this](const error_code &ec, tcp::socket socket) {
        if (stopping || ec == asio::error::operation_aborted || !acceptor.is_open()) {
            const std::lock_guard lock(mutex);
            acceptorDone = true;
            ended.notify_all();
            return;
        }
        if (ec) {
            // Out of file descriptors, most likely: try again in a moment rather than spin.
            retryTimer.expires_after(std::chrono::milliseconds(50));
            retryTimer.async_wait([this](const error_code &) { accept(); });
            return;
        }
        error_code peerError;
        const tcp::endpoint remote = socket.remote_endpoint(peerError);
        if (peerError || !admit(remote.address())) {
            error_code ignored;
            socket.close(ignored);
        } else {
            // A reply goes out as headers and body; Nagle's algorithm would hold the second write back
            // until the client's delayed acknowledgement of the first.
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            if (tls)
                startConnection(beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls),
                                remote.address());
            else
                startConnection(beast::tcp_stream(std::move(socket)), remote.address());
        }
        accept();
    });
}

struct RpcHttpServer::Private
{
    Private(IRpcHandler &h, RpcHttpServerOptions o)
        : handler(h)
        , options(std::move(o))
    {}

    IRpcHandler &handler;
    RpcHttpServerOptions options;

    mutable std::mutex mutex; // listen() against stop()
    std::unique_ptr<ServerCore> core;
    int port = 0;
};

RpcHttpServer::RpcHttpServer(IRpcHandler &handler, RpcHttpServerOptions options)
    : d(std::make_unique<Private>(handler, std::move(options)))
{
    ignoreBrokenPipes();
}

RpcHttpServer::~RpcHttpServer()
{
    stop();
}

int RpcHttpServer::listen(const QString &host, int port)
{
    const std::lock_guard lock(d->mutex);
    if (d->core)
        throw Exception(
            QStringLiteral("El servidor de aplicaciones ya atiende en el puerto %1.").arg(d->port));
    if (port < 0 || port > 65535)
        throw Exception(QStringLiteral("Puerto no válido: %1").arg(port));

    auto core = std::make_unique<ServerCore>(d->handler, d->options);
    if (usesTls()) {
        for (const QString &file : {d->options.certificateFile, d->options.privateKeyFile}) {
            if (file.isEmpty() || !QFileInfo(file).isReadable())
                throw Exception(
                    QStringLiteral("No fue posible leer el certificado o la clave TLS '%1'.").arg(file));
        }
        core->tls.emplace(ssl::context::tls_server);
        error_code ec;
        core->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                   ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                                   ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                               ec);
        if (!ec)
            core->tls->use_certificate_chain_file(QFile::encodeName(d->options.certificateFile).toStdString(),
                                                  ec);
        if (!ec)
            core->tls->use_private_key_file(QFile::encodeName(d->options.privateKeyFile).toStdString(),
                                            ssl::context::pem, ec);
        if (ec || SSL_CTX_check_private_key(core->tls->native_handle()) != 1)
            throw Exception(QStringLiteral("No fue posible cargar el certificado '%1' con la clave '%2'.")
                                .arg(d->options.certificateFile, d->options.privateKeyFile));
    }

    const auto unavailable = [&] {
        return Exception(QStringLiteral("No fue posible atender en %1:%2: la dirección no está disponible.")
                             .arg(host)
                             .arg(port));
    };
    error_code ec;
    tcp::resolver resolver(core->io);
    const auto endpoints = resolver.resolve(host.toStdString(), std::to_string(port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || endpoints.empty())
        throw unavailable();
    const tcp::endpoint endpoint = *endpoints.begin();
    core->acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR lets a restarted server bind while old connections linger in TIME_WAIT; SO_REUSEPORT,
    // with which a second server would silently take a share of the connections, is left off.
    if (!ec)
        core->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        core->acceptor.bind(endpoint, ec);
    if (!ec)
        core->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw unavailable();
    const int bound = core->acceptor.local_endpoint(ec).port();
    if (ec)
        throw unavailable();

    core->accept();
    for (int i = 0; i < std::max(1, d->options.ioThreads); ++i)
        core->ioThreads.emplace_back([io = &core->io] { io->run(); });
    d->core = std::move(core);
    d->port = bound;
    return bound;
}

void RpcHttpServer::stop()
{
    const std::lock_guard lock(d->mutex);
    if (!d->core)
        return;
    ServerCore &core = *d->core;
    core.stopping = true;
    asio::post(core.acceptor.get_executor(), [&core] {
        error_code ignored;
        core.retryTimer.cancel();
        core.acceptor.close(ignored);
    });
    {
        std::unique_lock wait(core.mutex);
        // Each connection closes itself on its own strand if it is between requests or still reading one;
        // the others do once their reply is out (stopping tells them). The closers are called without the
        // lock, since a connection that ends takes it to unregister.
        std::vector<std::function<void()>> closers;
        for (const auto &[connection, closer] : core.connections)
            closers.push_back(closer);
        wait.unlock();
        for (auto &closer : closers)
            closer();
        wait.lock();
        core.ended.wait(wait, [&] { return core.connections.empty() && core.acceptorDone; });
    }
    core.workers.join();
    core.busy.reset();
    core.io.stop();
    for (std::thread &t : core.ioThreads)
        t.join();
    d->core.reset();
    d->port = 0;
}

bool RpcHttpServer::isListening() const
{
    const std::lock_guard lock(d->mutex);
    return d->core != nullptr;
}

int RpcHttpServer::port() const
{
    const std::lock_guard lock(d->mutex);
    return d->port;
}

bool RpcHttpServer::usesTls() const
{
    return !d->options.certificateFile.isEmpty() || !d->options.privateKeyFile.isEmpty();
}

} // namespace quorva
