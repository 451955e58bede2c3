/*
 * Gives the transport tests both ends of a connection: a scripted handler to run behind a server,
 * and plain sockets that talk to it without the real client. TestHandler may be entered by several
 * threads at once, so its counters are atomic and the gathering count is kept under a mutex. The
 * certificate and socket helpers report trouble through their results (false, status 0 or port 0),
 * so a caller has to check these before going on. The ports are all on the loopback interface and
 * chosen by the system, which lets test programs run side by side.
 */
#include "rpctestsupport.h"

#include "platform/core/exception.h"

#include <QDir>
#include <QFile>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorva::test {

// `started` rises on entry and `finished` on both ways out, so their difference is the number of
// calls still inside. A known method with the wrong number of arguments fails its condition and
// falls through to the last branch: Login without a user is answered as an unknown method.
RpcReply TestHandler::handle(const RpcRequest &request)
{
    ++started;
    RpcReply reply;
    // The arguments are copied first, so a branch that doesn't touch them sends them back
    // unchanged.
    reply.args = request.args;
    const QString &m = request.method;
    if (m == QLatin1String("Echo")) {
        reply.result = Variant(request.args);
    } else if (m == QLatin1String("Increment") && request.args.size() == 2) {
        // Increment(5, "a") sends back 6 and "a!".
        reply.args[0] = Variant(request.args.at(0).toInt() + 1);
        reply.args[1] = Variant(request.args.at(1).toString() + QLatin1Char('!'));
        reply.result = Variant(true);
    } else if (m == QLatin1String("Whoami")) {
        reply.result = Variant{request.progId, request.session};
    } else if (m == QLatin1String("Login") && request.args.size() == 1) {
        reply.session = QStringLiteral("tok-") + request.args.at(0).toString();
    } else if (m == QLatin1String("Sleep") && request.args.size() == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(request.args.at(0).toInt()));
        reply.result = Variant("done");
    } else if (m == QLatin1String("Gather") && request.args.size() == 1) {
        const int expected = request.args.at(0).toInt();
        // wait_for() releases the mutex while it waits, which is what lets the other Gather calls
        // in to raise the count. The count is not lowered again, so a second gathering needs a new
        // TestHandler.
        std::unique_lock lock(m_gatherMutex);
        ++m_gatherCount;
        m_gathered.notify_all();
        reply.result = Variant(
            m_gathered.wait_for(lock, std::chrono::seconds(10), [&] { return m_gatherCount >= expected; }));
    } else if (m == QLatin1String("Refuse")) {
        reply.ok = false;
        reply.error = QStringLiteral("Acceso denegado");
    } else if (m == QLatin1String("Throw")) {
        // The throw skips the increment at the end of the method, so this call is counted here.
        ++finished;
        throw std::runtime_error("boom");
    } else {
        reply.ok = false;
        reply.error = QStringLiteral("Método desconocido: ") + m;
    }
    ++finished;
    return reply;
}

QByteArray fromHex(const char *hex)
{
    QByteArray text(hex);
    text.replace(' ', QByteArray());
    return QByteArray::fromHex(text);
}

QString testTempRoot()
{
    const QString root = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath());
    // Creates the folder with its parents, so callers can write into it straight away; an existing
    // folder is no error.
    QDir().mkpath(root);
    return root;
}

// Subject and issuer are the same name and the certificate is signed with its own key. The smart
// pointers free the OpenSSL objects on each early return.
bool writeSelfSignedCertificate(const QString &dir, QString &certFile, QString &keyFile)
{
    using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
    using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

    KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    CertPtr cert(X509_new(), &X509_free);
    if (!key || !cert)
        return false;
    // The version field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago, which tolerates small clock differences, until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    // This pointer belongs to the certificate, so the name is changed in place and must not be
    // freed.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Clients compare the address they dialled with the alternative names, so both the IP and the
    // host name are listed. CA:TRUE lets a client load this same certificate as its trusted root.
    for (const auto &[nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext)
            return false;
        // X509_add_ext() stores a copy, so the extension made here is still ours to free.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    // X509_sign() returns the signature's length, hence 0 for failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return false;

    certFile = QDir(dir).filePath(QStringLiteral("server.crt"));
    keyFile = QDir(dir).filePath(QStringLiteral("server.key"));
    BioPtr certBio(BIO_new_file(QFile::encodeName(certFile).constData(), "w"), &BIO_free);
    BioPtr keyBio(BIO_new_file(QFile::encodeName(keyFile).constData(), "w"), &BIO_free);
    if (!certBio || !keyBio)
        return false;
    // The key is written without a passphrase, so a server can load it unattended.
    return PEM_write_bio_X509(certBio.get(), cert.get()) == 1 &&
           PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

RawHttpReply rawHttp(int port, const QByteArray &request)
{
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    RawHttpReply reply;
    try {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        asio::write(socket, asio::buffer(request.constData(), std::size_t(request.size())));
        boost::beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Raises Beast's default limit, so that large replies can be read.
        parser.body_limit(64 * 1024 * 1024);
        http::read(socket, buffer, parser);
        const auto &response = parser.get();
        // Set only after the whole response was read, so a connection cut halfway leaves status at
        // 0 and an error text.
        reply.status = response.result_int();
        for (const auto &field : response) {
            std::string name(field.name_string());
            for (char &c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            // When a header is repeated, the last value stays.
            reply.headers[name] = std::string(field.value());
        }
        reply.body = QByteArray::fromStdString(response.body());
    } catch (const std::exception &e) {
        reply.error = QString::fromUtf8(e.what());
    }
    return reply;
}

// The length is taken from `body`, which may hold arbitrary bytes. A null `contentType` leaves
// that header out.
QByteArray httpRequest(const char *method, const char *path, const char *contentType, const QByteArray &body)
{
    QByteArray out = QByteArray(method) + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (contentType)
        out += QByteArray("Content-Type: ") + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + body;
}

int unusedLoopbackPort()
{
    // Bind to port 0, read the port the system chose, close: nothing listens there afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

SilentPeer::SilentPeer()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // Listening is enough for a client's connect() to succeed; accept() is not called, so nothing
    // reads or answers.
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 && ::listen(m_fd, 8) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        m_port = ntohs(addr.sin_port);
}

// Closing also ends the connections waiting in the backlog, so the object must outlive the calls
// that are meant to time out.
SilentPeer::~SilentPeer()
{
    ::close(m_fd);
}

} // namespace quorva::test
