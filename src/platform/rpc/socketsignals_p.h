#pragma once

#include <csignal>

namespace quorva {

// A peer that hangs up while we write would otherwise end the whole process with SIGPIPE: the HTTP
// library writes with plain send() and OpenSSL with write(). Ignoring the signal turns that into an
// ordinary write error on that one connection. Process-wide, and done once by the first server or client.
inline void ignoreBrokenPipes()
{
    static const bool done = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

} // namespace quorva
