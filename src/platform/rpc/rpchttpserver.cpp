#include "rpchttpserver.h"

#include "platform/core/exception.h"
#include "platform/rpc/rpcendpoint.h"
#include "platform/rpc/socketsignals_p.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <utility>

namespace quorva {

namespace {

const char *const cborType = "application/cbor";

void setReply(httplib::Response &res, int status, const QByteArray &body)
{
    res.status = status;
    res.set_content(body.toStdString(), cborType);
}

void setError(httplib::Response &res, int status, const QString &message)
{
    setReply(res, status, RpcEndpoint::errorReply(message));
}

bool isCbor(const httplib::Request &req)
{
    // Parameters after the media type ("; charset=…") do not change what the body is.
    std::string type = req.get_header_value("Content-Type");
    const auto semicolon = type.find(';');
    if (semicolon != std::string::npos)
        type.erase(semicolon);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    return QString::fromStdString(type).compare(QLatin1String(cborType), Qt::CaseInsensitive) == 0;
}

QString shortened(const std::string &text)
{
    QString s = QString::fromUtf8(text.data(), qsizetype(std::min<std::size_t>(text.size(), 200)));
    if (text.size() > 200)
        s += QStringLiteral("…");
    return s;
}

template<class Server>
void setTimeout(Server &server, Server &(Server::*setter)(time_t, time_t), int ms)
{
    const int bounded = ms < 1 ? 1 : ms;
    (server.*setter)(bounded / 1000, (bounded % 1000) * 1000);
}

} // namespace

struct RpcHttpServer::Private
{
    Private(IRpcHandler &h, RpcHttpServerOptions o)
        : handler(h)
        , options(std::move(o))
    {}

    IRpcHandler &handler;
    RpcHttpServerOptions options;

    std::mutex mutex; // listen() against stop()
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> loopEnded{false};
    int port = 0;

    void serveRpc(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void install(httplib::Server &srv);
};

void RpcHttpServer::Private::serveRpc(const httplib::Request &req, httplib::Response &res,
                                      const httplib::ContentReader &reader)
{
    // The body is gathered here rather than by the library so that the size limit also holds for a
    // chunked body, whose size nobody declares in advance.
    //
    // Past the limit the rest of a chunked body is still read and dropped, up to as much again (at most
    // 1 MiB): closing a socket with unread bytes makes the kernel reset the connection, and the client would
    // lose the 413 reply it has not read yet. A body beyond that allowance is cut off without ceremony.
    std::string body;
    bool tooLarge = false;
    std::size_t dropped = 0;
    const std::size_t limit = options.maxRequestBytes;
    const std::size_t dropAllowance = std::min<std::size_t>(limit, 1024 * 1024);
    const bool complete = reader([&](const char *data, std::size_t length) {
        if (tooLarge || length > limit - body.size()) {
            if (!tooLarge)
                std::string().swap(body); // what was gathered is of no use any more
            tooLarge = true;
            dropped += length;
            return dropped <= dropAllowance;
        }
        body.append(data, length);
        return true;
    });
    if (tooLarge || res.status == 413) {
        res.set_header("Connection", "close"); // the rest of the body is still on its way
        setError(res, 413,
                 QStringLiteral("La solicitud excede el tamaño máximo permitido (%1 bytes).").arg(limit));
        return;
    }
    if (!complete) {
        res.set_header("Connection", "close");
        setError(res, 400, QStringLiteral("Solicitud no válida: el cuerpo de la solicitud no pudo leerse."));
        return;
    }
    if (!isCbor(req)) {
        setError(res, 415,
                 QStringLiteral("Tipo de contenido no admitido: '%1'; se espera %2.")
                     .arg(shortened(req.get_header_value("Content-Type")), QLatin1String(cborType)));
        return;
    }
    const RpcEndpoint::Answer answer =
        RpcEndpoint::answer(handler, QByteArray::fromRawData(body.data(), qsizetype(body.size())));
    setReply(res, answer.httpStatus, answer.body);
}

void RpcHttpServer::Private::install(httplib::Server &srv)
{
    const int threads = options.workerThreads < 1 ? 1 : options.workerThreads;
    srv.new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
    srv.set_payload_max_length(options.maxRequestBytes);
    // The library's default adds SO_REUSEPORT, with which a second server (or any program of the same
    // user) binds a port already in use and silently takes a share of its connections. SO_REUSEADDR alone
    // still lets a restarted server bind while old connections linger in TIME_WAIT.
    srv.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // A reply is written in pieces (headers, body); with Nagle's algorithm against the client's delayed
    // acknowledgement every exchange on a kept-alive connection would wait some 40 ms.
    srv.set_tcp_nodelay(true);
    setTimeout(srv, &httplib::Server::set_read_timeout, options.readTimeoutMs);
    setTimeout(srv, &httplib::Server::set_write_timeout, options.writeTimeoutMs);
    srv.set_keep_alive_timeout(options.keepAliveSeconds < 1 ? 1 : options.keepAliveSeconds);
    srv.set_keep_alive_max_count(1000);

    srv.Post("/rpc", [this](const httplib::Request &req, httplib::Response &res,
                            const httplib::ContentReader &reader) { serveRpc(req, res, reader); });

    // Every refusal the library makes on its own (unknown path, unreadable request line, body over the
    // limit outside /rpc) gets a CBOR error reply too; replies already written are left alone.
    const std::size_t limit = options.maxRequestBytes;
    srv.set_error_handler(httplib::Server::HandlerWithResponse([limit](const httplib::Request &req,
                                                                       httplib::Response &res) {
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 404 && req.path == "/rpc") {
            res.set_header("Allow", "POST");
            setError(res, 405,
                     QStringLiteral(
                         "Método HTTP no permitido: %1. El servidor de aplicaciones solo atiende POST /rpc.")
                         .arg(shortened(req.method)));
        } else if (res.status == 404) {
            setError(
                res, 404,
                QStringLiteral("Ruta desconocida: '%1'. El servidor de aplicaciones solo atiende POST /rpc.")
                    .arg(shortened(req.path)));
        } else if (res.status == 413) {
            setError(res, 413,
                     QStringLiteral("La solicitud excede el tamaño máximo permitido (%1 bytes).").arg(limit));
        } else {
            setError(res, res.status, QStringLiteral("Solicitud HTTP no válida (%1).").arg(res.status));
        }
        return httplib::Server::HandlerResponse::Handled;
    }));

    srv.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr error) {
        QString what;
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        setError(res, 500, QStringLiteral("Error interno del servidor de aplicaciones: ") + what);
    });
}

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
    if (d->server)
        throw Exception(
            QStringLiteral("El servidor de aplicaciones ya atiende en el puerto %1.").arg(d->port));
    if (port < 0 || port > 65535)
        throw Exception(QStringLiteral("Puerto no válido: %1").arg(port));

    std::unique_ptr<httplib::Server> server;
    const bool tls = !d->options.certificateFile.isEmpty() || !d->options.privateKeyFile.isEmpty();
    if (tls) {
        for (const QString &file : {d->options.certificateFile, d->options.privateKeyFile}) {
            if (file.isEmpty() || !QFileInfo(file).isReadable())
                throw Exception(
                    QStringLiteral("No fue posible leer el certificado o la clave TLS '%1'.").arg(file));
        }
        auto ssl =
            std::make_unique<httplib::SSLServer>(QFile::encodeName(d->options.certificateFile).constData(),
                                                 QFile::encodeName(d->options.privateKeyFile).constData());
        if (!ssl->is_valid())
            throw Exception(QStringLiteral("No fue posible cargar el certificado '%1' con la clave '%2'.")
                                .arg(d->options.certificateFile, d->options.privateKeyFile));
        server = std::move(ssl);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    d->install(*server);

    const std::string hostName = host.toStdString();
    const int bound =
        port == 0 ? server->bind_to_any_port(hostName) : (server->bind_to_port(hostName, port) ? port : -1);
    if (bound <= 0)
        throw Exception(QStringLiteral("No fue posible atender en %1:%2: la dirección no está disponible.")
                            .arg(host)
                            .arg(port));

    d->loopEnded = false;
    httplib::Server *raw = server.get();
    d->thread = std::thread([raw, ended = &d->loopEnded] {
        raw->listen_after_bind();
        *ended = true;
    });
    // stop() only reaches a server whose accept loop is running, so listen() returns once it is.
    while (!raw->is_running() && !d->loopEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!raw->is_running()) {
        d->thread.join();
        throw Exception(QStringLiteral("No fue posible atender en %1:%2.").arg(host).arg(bound));
    }
    d->server = std::move(server);
    d->port = bound;
    return bound;
}

void RpcHttpServer::stop()
{
    const std::lock_guard lock(d->mutex);
    if (!d->server)
        return;
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join(); // returns once the worker threads have finished their requests
    d->server.reset();
    d->port = 0;
}

bool RpcHttpServer::isListening() const
{
    const std::lock_guard lock(d->mutex);
    return d->server != nullptr;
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
