#include "terminationsignals.h"

#include <pthread.h>
#include <signal.h>

namespace quorva {

namespace {

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void TerminationSignals::block()
{
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int TerminationSignals::wait()
{
    // sigwait() rather than a handler: a handler may not take the locks stop() needs, and a self-pipe
    // would only rebuild what sigwait() already does.
    const sigset_t set = terminationSet();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    return signal;
}

} // namespace quorva
