#include "platform/rpc/terminationsignals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace quorva;

namespace {

// Own test program: the mask must be set before any thread starts, and a termination signal that is not
// blocked would end the whole test run.
TEST(TerminationSignals, waitReturnsTheSignalThatWasSentToTheProcess)
{
    TerminationSignals::block();

    // A thread started afterwards inherits the mask, so the signal cannot end it either.
    std::thread worker([] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        EXPECT_EQ(sigismember(&mask, SIGTERM), 1);
        EXPECT_EQ(sigismember(&mask, SIGINT), 1);
    });
    worker.join();

    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_EQ(TerminationSignals::wait(), SIGTERM);
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    EXPECT_EQ(TerminationSignals::wait(), SIGINT);
}

} // namespace
