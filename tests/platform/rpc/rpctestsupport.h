#pragma once

#include "platform/rpc/rpc.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace quorva::test {

// A small server object for transport tests:
//   Echo(args…)            result: the arguments as one array; arguments unchanged
//   Increment(n, text)     by reference: n + 1 and text + "!"; result true
//   Whoami()               result: [progId, session]
//   Login(user)            session token "tok-" + user in the reply
//   Sleep(ms)              waits, then result "done"
//   Gather(n)              waits until n Gather calls are inside the handler at once; result true, or
//                          false when they were not all there within 10 s (the calls were not concurrent)
//   Refuse()               ok = false, "Acceso denegado"
//   Throw()                throws, which a handler must never do
// Anything else is refused with "Método desconocido: <name>". Safe to call from several threads.
class TestHandler : public IRpcHandler
{
public:
    RpcReply handle(const RpcRequest &request) override;

    std::atomic<int> started{0};
    std::atomic<int> finished{0};

private:
    std::mutex m_gatherMutex;
    std::condition_variable m_gathered;
    int m_gatherCount = 0;
};

// Bytes from hex text, blanks ignored ("83 01 02").
QByteArray fromHex(const char *hex);

// A folder for files a test writes, under $QUORVA_TEST_TMP when set.
QString testTempRoot();

// Writes a self-signed certificate for CN=localhost, IP 127.0.0.1 and DNS localhost, with its private key,
// as PEM files into `dir`; returns false when OpenSSL refuses.
bool writeSelfSignedCertificate(const QString &dir, QString &certFile, QString &keyFile);

// A loopback TCP port nothing listens on at the moment of the call.
int unusedLoopbackPort();

// One HTTP exchange around our client, for requests it never sends: `request` goes out as it is on a new
// loopback connection, and one response is read back. status is 0 (and error says why) when no response
// came.
struct RawHttpReply
{
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    QByteArray body;
    QString error;
    std::string header(const std::string &name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};
RawHttpReply rawHttp(int port, const QByteArray &request);
// A request with a Content-Length body and Connection: close.
QByteArray httpRequest(const char *method, const char *path, const char *contentType, const QByteArray &body);

// A peer that accepts connections (the kernel completes them from the backlog) and never answers, for
// time-out tests. port() is 0 when the socket could not be set up.
class SilentPeer
{
public:
    SilentPeer();
    ~SilentPeer();
    SilentPeer(const SilentPeer &) = delete;
    SilentPeer &operator=(const SilentPeer &) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace quorva::test
