#pragma once

// The demo organisation a master-form test logs in to: on SQLite a database file the module opens over
// its LOCAL bridge, on PostgreSQL a fresh database behind an application server on a loopback port.

#include "appserver/db/database.h"
#include "appserver/server/applicationserver.h"
#include "platform/core/variant.h"
#include "platform/rpc/rpchttpserver.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace quorva::test {

struct MasterFormDemo
{
    QString file; // SQLite: the database file
    QString url;  // PostgreSQL: the database
    std::unique_ptr<appserver::ApplicationServer> server;
    std::unique_ptr<RpcHttpServer> http;
    int port = 0;
    std::shared_ptr<appserver::Database> sqlite; // the test's own handle on the SQLite file

    virtual ~MasterFormDemo() = default;

    // Creates the database of `engine` under `folder` (SQLite) or named after `name` (PostgreSQL), migrates
    // it, lets `seed` fill it and, on PostgreSQL, starts the server.
    void start(const std::string &engine, const QString &folder, const QString &name,
               const std::function<void(appserver::Database &)> &seed);
    // Stops the server and gives the PostgreSQL database back; what a derived demo started must stop first.
    virtual void stop();

    appserver::Database &database() { return sqlite ? *sqlite : server->database(); }
    void execute(const QString &sql) { database().acquire()->execute(sql); }
    // The first column of the first row, null without rows.
    Variant value(const QString &sql);
    // The server the module's load arguments name and the protocol that reaches it.
    QString address() const;
    QString protocol() const;
};

// One demo of type Demo per engine for the whole test program, started at its first use.
template<class Demo>
std::map<std::string, std::unique_ptr<Demo>> &sharedDemos()
{
    static std::map<std::string, std::unique_ptr<Demo>> demos;
    return demos;
}

template<class Demo>
Demo &sharedDemo(const std::string &engine, const QString &folder, const QString &name,
                 const std::function<void(appserver::Database &)> &seed)
{
    std::unique_ptr<Demo> &slot = sharedDemos<Demo>()[engine];
    if (slot)
        return *slot;
    slot = std::make_unique<Demo>();
    slot->start(engine, folder, name, seed);
    return *slot;
}

// Registered once by a test program (AddGlobalTestEnvironment): its shared demos stop before the program's
// statics go.
template<class Demo>
class StopSharedDemos : public ::testing::Environment
{
public:
    void TearDown() override
    {
        for (auto &[engine, demo] : sharedDemos<Demo>())
            demo->stop();
        sharedDemos<Demo>().clear();
    }
};

} // namespace quorva::test
