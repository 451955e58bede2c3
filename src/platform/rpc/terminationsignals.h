#pragma once

namespace quorva {

// Lets a server process end cleanly on SIGTERM or SIGINT: main() calls block() before it starts any
// thread (threads inherit the mask, so no thread is ever interrupted by these signals), starts the server,
// then waits in wait(), which returns the signal that arrived; main then calls RpcHttpServer::stop() so
// requests in flight still get their replies.
//
//     TerminationSignals::block();
//     RpcHttpServer server(handler, options);
//     server.listen(host, port);
//     TerminationSignals::wait();
//     server.stop();
class TerminationSignals
{
public:
    static void block();
    static int wait(); // the signal number (SIGTERM or SIGINT)
};

} // namespace quorva
