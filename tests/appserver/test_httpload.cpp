// The application server process under slow and idle clients: while connections drip their requests a
// byte at a time, a thousand sit idle and sixteen clients keep sending the largest bodies a caller without
// a session may send, eight ordinary clients keep working and must be served as usual.
//
// The attackers come from other loopback addresses (127.0.0.2 and up) than the ordinary clients, as they
// would from other hosts, so that the server's per-address limit applies as it does in production.
// QUORVA_HTTP_LOAD_SECONDS sets how long the attack lasts (default 60).

#include "appserver/demo/demodatabase.h"
#include "appserver/server/applicationserver.h"
#include "appservertestsupport.h"
#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/httprpctransport.h"
#include "platform/rpc/remoteproviderserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <list>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace quorva;
using namespace quorva::appserver;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// These spread over four source addresses, 250 to an address, so the per-address limit sees a
// quarter of them from one caller.
constexpr int idleConnections = 1000;
constexpr int drippers = 50;
constexpr int bigSenders = 16;
constexpr int normalClients = 8;
// At one byte in two seconds, the 1000-byte body a dripper announces would take 2000 seconds, far
// longer than the default 60 second run, so the request stays unfinished unless the server steps
// in.
constexpr auto dripEvery = 2s;
// The demo users are seeded with this credential and the ordinary clients log in with it, so both
// sides must use the same value.
const QString credential = QStringLiteral("clave-carga-http");

// The anonymous body limit of the server's default options, which the process runs with.
const std::size_t anonymousLimit = RpcHttpServerOptions{}.maxAnonymousRequestBytes;

// Reads a number from the kernel's status file of the process. The field name includes its colon,
// so "VmRSS:" in front of "VmRSS:   5120 kB" leaves "5120 kB" after trimming and gives 5120. An
// unreadable file or a missing field gives -1, which loses to an earlier peak in the watcher's
// max.
long statusField(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong(); // kB
    }
    return -1;
}

// A request without a session, exactly `size` bytes long, that the server decodes and refuses.
QByteArray anonymousBodyOf(std::size_t size)
{
    // Encodes the request around a given amount of padding. The call carries an empty session,
    // which makes it anonymous.
    const auto encoded = [](qsizetype padding) {
        return CborCodec::encodeRequest({QString::fromLatin1(ApplicationServer::serverProgId),
                                         QStringLiteral("BuscarFechaServidor"),
                                         QString(),
                                         {QByteArray(padding, 'x')}});
    };
    // The envelope is measured by encoding 1000 bytes of padding and taking them off again: if
    // that came to 1080 bytes, the overhead is 80, and a 5000-byte request needs 4920 bytes of
    // padding. CBOR stores a byte string's length in three bytes from 256 to 65,535, so the
    // measured overhead holds for padding in that range.
    const qsizetype overhead = encoded(1000).size() - 1000;
    return encoded(qsizetype(size) - overhead);
}

// Every attacking connection, driven by one thread; each reconnects as soon as the server drops it.
class Attack
{
public:
    // Builds the large request once, with a Content-Length equal to the size of the body that
    // follows, then queues the first connect of each connection. Nothing is sent until the thread
    // at the end runs the io_context.
    explicit Attack(int port)
        : m_server(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port))
        , m_bigRequest(QByteArray("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\n"
                                  "Content-Length: ") +
                       QByteArray::number(qsizetype(anonymousLimit)) + "\r\n\r\n" +
                       anonymousBodyOf(anonymousLimit))
    {
        for (int i = 0; i < idleConnections; ++i)
            idle(source(2 + i / 250));
        // Even indexes stall inside the body and odd ones inside the headers, 25 connections of
        // either sort.
        for (int i = 0; i < drippers; ++i)
            drip(source(6), i % 2 == 0);
        for (int i = 0; i < bigSenders; ++i)
            big(source(7));
        // Started last, because run() returns at once when no work is queued. From here on the
        // handlers run on this one thread, so the sockets' state needs no lock.
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~Attack() { stop(); }

    // Ends the load and waits for the thread. The flag goes up first, so a handler already running
    // starts no new connection; then the loop is stopped and joined. A second call finds the
    // thread no longer joinable and returns, so the destructor may follow an explicit stop.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stopping = true;
        m_io.stop();
        m_thread.join();
    }

    // Counts successful connects, reconnections included, so it can exceed the number of sockets
    // open at one time. It is atomic because the test thread reads it while the io thread counts.
    std::atomic<int> connections{0};
    std::atomic<int> bigReplies{0};
    std::atomic<int> bigRefusals{0}; // replies other than an error reply of the handler

private:
    // What one connection needs while its asynchronous operations are pending. The handlers hold
    // it by shared pointer, so the socket closes when the last pending handler lets go of it.
    struct Socket
    {
        explicit Socket(asio::io_context &io)
            : socket(io)
            , timer(io)
        {}
        tcp::socket socket;
        asio::steady_timer timer;
        // Kept between replies, since a read may take in more bytes than the message it was
        // waiting for.
        beast::flat_buffer buffer;
        // A Beast parser serves a single message, so a new one is put in place before each reply
        // is read.
        std::optional<http::response_parser<http::string_body>> parser;
        // Target of the idle read. It lives here because the buffer must outlast the call that
        // starts the read.
        char byte = 0;
    };
    using Ptr = std::shared_ptr<Socket>;

    static asio::ip::address source(int last)
    {
        return asio::ip::make_address_v4(asio::ip::address_v4::uint_type((127u << 24) | unsigned(last)));
    }

    // Connects from `from`; on success `then` runs, on failure the connection is tried again shortly.
    template<class Then>
    void connect(const asio::ip::address &from, Then then, std::function<void()> retry)
    {
        auto s = std::make_shared<Socket>(m_io);
        error_code ec;
        // The socket is opened by hand because it must be bound to its source address before it
        // connects. Port 0 leaves the choice of local port to the system.
        s->socket.open(tcp::v4(), ec);
        if (!ec)
            s->socket.bind(tcp::endpoint(from, 0), ec);
        if (ec)
            return later(s, retry);
        // The handler's copy of s keeps the socket alive until the connect ends; without it the
        // socket would close as soon as this function returned.
        s->socket.async_connect(m_server, [this, s, then, retry](const error_code &e) {
            if (m_stopping)
                return;
            if (e)
                return later(s, retry);
            ++connections;
            then(s);
        });
    }
    // Waits 200 ms before the next try, so that a refusing server is not hit in a tight loop. The
    // handler ignores its error code and holds s for the timer's sake: a destroyed timer would end
    // the wait early and retry immediately.
    void later(const Ptr &s, std::function<void()> retry)
    {
        s->timer.expires_after(200ms);
        s->timer.async_wait([this, s, retry](const error_code &) {
            if (!m_stopping)
                retry();
        });
    }

    // Keeps one silent connection open from this address. The pending one-byte read is how the
    // close is noticed, since a socket with no operation waiting reports nothing.
    void idle(asio::ip::address from)
    {
        connect(
            from,
            [this, from](const Ptr &s) {
                // Nothing is ever sent; when the server closes the connection, another takes its place.
                s->socket.async_read_some(asio::buffer(&s->byte, 1),
                                          [this, s, from](const error_code &, std::size_t) {
                                              if (!m_stopping)
                                                  idle(from);
                                          });
            },
            [this, from] { idle(from); });
    }

    // Opens a connection whose request never gets finished in a normal run. With inBody the full
    // headers go out at once and the body trickles; otherwise just the first header byte goes out
    // and the rest of the headers trickle.
    void drip(asio::ip::address from, bool inBody)
    {
        connect(
            from,
            [this, from, inBody](const Ptr &s) {
                // Shared, because async_write does not copy the bytes and dripNext goes on reading
                // the text long after this handler has returned.
                auto text = std::make_shared<std::string>(
                    inBody ? "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\n"
                             "Content-Length: 1000\r\n\r\n"
                           : "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nX-Pad: ");
                const std::size_t first = inBody ? text->size() : 1;
                asio::async_write(s->socket, asio::buffer(text->data(), first),
                                  [this, s, from, inBody, text, first](const error_code &e, std::size_t) {
                                      if (e)
                                          return m_stopping ? void() : drip(from, inBody);
                                      dripNext(s, from, inBody, text, first);
                                  });
            },
            [this, from, inBody] { drip(from, inBody); });
    }
    // Sends one byte after each pause and then schedules itself again. In the header case sent is
    // the index of the next character; the 68 characters need 67 drips after the first, about 134
    // seconds, and from then on padding lengthens the X-Pad value so the headers stay open. In the
    // body case the padding byte is sent from the start.
    void dripNext(const Ptr &s, asio::ip::address from, bool inBody, std::shared_ptr<std::string> text,
                  std::size_t sent)
    {
        s->timer.expires_after(dripEvery);
        s->timer.async_wait([this, s, from, inBody, text, sent](const error_code &) {
            if (m_stopping)
                return;
            // Static, so the byte is still there when the write completes after this handler has
            // returned.
            static const char padding = 'a';
            const char *next = !inBody && sent < text->size() ? text->data() + sent : &padding;
            asio::async_write(s->socket, asio::buffer(next, 1),
                              [this, s, from, inBody, text, sent](const error_code &e, std::size_t) {
                                  if (m_stopping)
                                      return;
                                  if (e)
                                      return drip(from, inBody); // dropped by the server: start over
                                  dripNext(s, from, inBody, text, sent + 1);
                              });
        });
    }

    void big(asio::ip::address from)
    {
        connect(
            from, [this, from](const Ptr &s) { bigSend(s, from); }, [this, from] { big(from); });
    }
    // Sends the request, reads the reply and repeats on the same connection for as long as the
    // server keeps it open. A failed write or read starts over on a new connection from the same
    // address.
    void bigSend(const Ptr &s, asio::ip::address from)
    {
        // All sixteen senders share this one buffer, which is possible because it is not changed
        // after construction.
        asio::async_write(s->socket, asio::buffer(m_bigRequest.constData(), std::size_t(m_bigRequest.size())),
                          [this, s, from](const error_code &e, std::size_t) {
                              if (m_stopping)
                                  return;
                              if (e)
                                  return big(from);
                              s->parser.emplace();
                              http::async_read(s->socket, s->buffer, *s->parser,
                                               [this, s, from](const error_code &r, std::size_t) {
                                                   if (m_stopping)
                                                       return;
                                                   if (r)
                                                       return big(from);
                                                   ++bigReplies;
                                                   // A call the handler turns down still travels in a
                                                   // 200 reply, so another status means the HTTP layer
                                                   // refused the body itself.
                                                   if (s->parser->get().result_int() != 200)
                                                       ++bigRefusals;
                                                   if (!s->parser->get().keep_alive())
                                                       return big(from);
                                                   bigSend(s, from);
                                               });
                          });
    }

    // Declared first and so destroyed last, after the thread object. Handlers still pending are
    // dropped with it, which releases their sockets.
    asio::io_context m_io;
    tcp::endpoint m_server;
    QByteArray m_bigRequest;
    // Atomic because the thread calling stop() sets it while the io thread reads it.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// One ordinary user of the module: logs in, then asks the server's clock and reads a page of posts.
class NormalClient
{
public:
    // Logs in during construction, so an object that exists has a session. The provider gets a
    // function that reads m_session when called, because the session is not known yet at this
    // point; as that function holds this, the client must stay where it was built.
    NormalClient(const QString &address, const QString &user)
        : m_transport(address)
        , m_providers(m_transport, QString::fromLatin1(ApplicationServer::serverProgId),
                      [this] { return m_session; })
    {
        const VariantList login{QStringLiteral("host"),
                                user,
                                credential,
                                QStringLiteral("C"),
                                1,
                                QStringLiteral("QNmEasig"),
                                QStringLiteral("127.0.0.1"),
                                QStringLiteral("LOCAL")};
        const RpcReply reply = m_transport.call({QString::fromLatin1(ApplicationServer::serverProgId),
                                                 QStringLiteral("ProgramLogin"),
                                                 QString(),
                                                 {login, Variant::array(), QString()}});
        // An ok reply means just that the call went through; the login itself is granted by result
        // 0.
        if (!reply.ok || reply.result.toInt() != 0)
            throw Exception(
                QStringLiteral("login of %1: %2 %3").arg(user, reply.error, reply.result.debugText()));
        m_session = reply.session;
    }

    // One call; throws Exception when it fails.
    void call(int round)
    {
        // Even rounds make the light call and odd rounds read a page from the database, so the
        // latencies mix both kinds of work.
        if (round % 2 == 0) {
            const RpcReply reply = m_transport.call({QString::fromLatin1(ApplicationServer::serverProgId),
                                                     QStringLiteral("BuscarFechaServidor"),
                                                     m_session,
                                                     {}});
            if (!reply.ok)
                throw Exception(QStringLiteral("BuscarFechaServidor: ") + reply.error);
            return;
        }
        ParamList params{Param{QStringLiteral("E"), FieldType::Unknown, ParamType::Input, 1}};
        const DataPacket page = m_providers.fetch(
            QStringLiteral("DtsPTemporal"),
            QStringLiteral("SELECT COD_CARG, NOM_CARG FROM BI_CARGO WHERE COD_EMPR = :E ORDER BY COD_CARG"),
            params);
        // An empty page counts as a failure, so a quick answer without data cannot pass for good
        // service.
        if (page.rows.isEmpty())
            throw Exception(QStringLiteral("the page of posts came back empty"));
    }

private:
    HttpRpcTransport m_transport;
    RemoteProviderServer m_providers;
    QString m_session;
};

// Latencies of the calls that succeeded, with failures counted apart, so a fast error does not
// improve the percentiles.
struct Calls
{
    std::vector<double> millis;
    int failures = 0;
    QString firstFailure;
};

// `clients` clients calling for `length`; latencies of the calls that ended within it.
Calls callFor(const QString &address, Clock::duration length, int minimumRounds = 0)
{
    Calls all;
    std::mutex mutex;
    std::vector<std::thread> threads;
    // Set before the clients log in, so login time comes out of the run. The clock is checked
    // before a round starts, so a call under way at the end is still counted.
    const Clock::time_point end = Clock::now() + length;
    for (int c = 0; c < normalClients; ++c) {
        // The threads borrow the locals by reference, which is sound because they are joined
        // before the function returns.
        threads.emplace_back([&] {
            Calls mine;
            try {
                NormalClient client(address, QStringLiteral("DEMO"));
                // With a length of zero the clock condition is already false, and minimumRounds
                // alone decides: 10 gives exactly ten calls per client.
                for (int round = 0; Clock::now() < end || round < minimumRounds; ++round) {
                    const auto before = Clock::now();
                    try {
                        client.call(round);
                        mine.millis.push_back(
                            std::chrono::duration<double, std::milli>(Clock::now() - before).count());
                    } catch (const Exception &e) {
                        // A failed call is noted and the client goes on; a failed login, caught
                        // further down, ends that client with a single failure.
                        if (mine.failures++ == 0)
                            mine.firstFailure = e.message();
                    }
                }
            } catch (const Exception &e) {
                ++mine.failures;
                mine.firstFailure = e.message();
            }
            // Results are merged once, after the client's last call, so waiting for the lock does
            // not show up in the latencies.
            const std::lock_guard lock(mutex);
            all.millis.insert(all.millis.end(), mine.millis.begin(), mine.millis.end());
            all.failures += mine.failures;
            if (all.firstFailure.isEmpty())
                all.firstFailure = mine.firstFailure;
        });
    }
    for (std::thread &t : threads)
        t.join();
    return all;
}

// Nearest rank on a sorted copy. For five values, 0.5 gives index 2 (2.5 cut down) and 0.99 gives
// index 4 (4.46 cut down), the largest. No values give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1) + 0.5)];
}

// Seeds a database, runs the server as a separate process on it, and measures ordinary clients
// during the load and again after it.
TEST(HttpLoad, slowIdleAndLargeAnonymousClientsDoNotStarveOrdinaryOnes)
{
    // Every connection is a descriptor, on both sides; the usual soft limit of 1,024 is not enough.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // Comes to 1282: 1000 idle, 50 dripping, 16 large, two for each of the 8 ordinary clients, and
    // 200 to spare.
    constexpr rlim_t needed = idleConnections + drippers + bigSenders + 2 * normalClients + 200;
    if (limit.rlim_cur < needed)
        GTEST_SKIP() << "the descriptor limit (" << limit.rlim_cur << ") is below the " << needed
                     << " the test needs";

    const QString url = test::freshDatabaseUrl("sqlite", QStringLiteral("httpload"));
    {
        // This server lives in its own block so that it has closed the database before the
        // separate process opens it.
        ServerSettings settings;
        settings.cipher = test::testCipher();
        std::unique_ptr<ApplicationServer> server = ApplicationServer::create(url, settings, true);
        demo::DemoOptions options;
        options.employees = demo::DemoOptions::minimumEmployees;
        options.credential = credential;
        options.strength = CredentialStrength::minimum();
        demo::seedDemo(server->database(), options);
    }

    QProcess process;
    // Drops the scheme before the first colon, which puts the log next to the database file.
    process.setStandardErrorFile(url.section(QLatin1Char(':'), 1) + QStringLiteral(".log"));
    // Port 0 lets the system pick a free port, which the process then prints. It gets as many
    // workers as there are ordinary clients.
    process.start(QStringLiteral(QUORVA_APPSERVER_BINARY),
                  {QStringLiteral("--db"), url, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                   QStringLiteral("--workers"), QString::number(normalClients)});
    ASSERT_TRUE(process.waitForStarted(10'000));
    ASSERT_TRUE(process.waitForReadyRead(30'000));
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith(QLatin1String("listening on 127.0.0.1:"))) << line.toStdString();
    const int port = line.section(QLatin1Char(':'), -1).toInt();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    const qint64 pid = process.processId();

    // The server's memory and open descriptors (its connections), watched throughout.
    std::atomic<bool> watching{true};
    std::atomic<long> peakRssKb{0};
    std::atomic<long> peakDescriptors{0};
    // No ASSERT may stand between here and the join: it would return from the test, and destroying
    // a thread that is still joinable ends the program.
    std::thread watcher([&] {
        while (watching) {
            // The watcher alone writes the peaks, so loading and storing in two steps loses no
            // update.
            peakRssKb = std::max(peakRssKb.load(), statusField(pid, "VmRSS:"));
            const long open = long(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).count());
            peakDescriptors = std::max(peakDescriptors.load(), open);
            std::this_thread::sleep_for(200ms);
        }
    });

    // Reads as 0 when the variable is unset or not a number, and then the default of 60 applies.
    const int seconds = qEnvironmentVariableIntValue("QUORVA_HTTP_LOAD_SECONDS");
    const Clock::duration length = std::chrono::seconds(seconds > 0 ? seconds : 60);
    Calls during;
    int attackConnections = 0, bigReplies = 0, bigRefusals = 0;
    {
        Attack attack(port);
        std::this_thread::sleep_for(2s); // the idle connections and the drippers are in place
        during = callFor(address, length);
        // Copied while the load still runs, because the counters go away with the block.
        attackConnections = attack.connections;
        bigReplies = attack.bigReplies;
        bigRefusals = attack.bigRefusals;
    }
    // With the load gone, ten rounds per client show that the server still answers normally.
    const Calls after = callFor(address, 0s, 10);
    watching = false;
    watcher.join();
    // The kernel's own peak catches a rise between two samples. It must be read before the process
    // ends, as its /proc entry disappears then.
    const long highWaterKb = statusField(pid, "VmHWM:");

    ::kill(pid_t(pid), SIGTERM);
    // SIGTERM has to lead to an orderly exit with code 0 within 30 seconds.
    EXPECT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(process.exitCode(), 0);

    const double p50 = percentile(during.millis, 0.5);
    const double p99 = percentile(during.millis, 0.99);
    std::printf("httpload: %zu calls p50=%.2fms p99=%.2fms failures=%d; attack: %d connections, %d large "
                "anonymous bodies answered (%d not with 200); server RSS peak %ld kB (high water %ld kB), "
                "at most %ld descriptors open\n",
                during.millis.size(), p50, p99, during.failures, attackConnections, bigReplies, bigRefusals,
                long(peakRssKb), highWaterKb, long(peakDescriptors));
    EXPECT_EQ(during.failures, 0) << during.firstFailure.toStdString();
    EXPECT_GT(during.millis.size(), std::size_t(normalClients * 10));
    EXPECT_LT(p99, 1000.0);
    EXPECT_GT(attackConnections, idleConnections + drippers);
    EXPECT_GT(peakDescriptors, long(idleConnections + drippers)); // they were all there at once
    // More than 16 replies for 16 senders means at least one sender was answered twice.
    EXPECT_GT(bigReplies, bigSenders);
    EXPECT_EQ(bigRefusals, 0); // the largest body allowed without a session is taken in and answered
    EXPECT_GT(peakRssKb, 0);
    // Both figures are in kB, so the bound is 1 GiB.
    EXPECT_LT(std::max(long(peakRssKb), highWaterKb), 1024L * 1024L);
    EXPECT_EQ(after.failures, 0) << after.firstFailure.toStdString();
    // Failed calls leave no latency, so exactly 80 entries means 8 clients finished all 10 rounds.
    EXPECT_EQ(after.millis.size(), std::size_t(normalClients * 10));
    test::releaseDatabaseUrl(url);
}

} // namespace
