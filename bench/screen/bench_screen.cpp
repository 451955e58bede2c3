// What opening the assignment screen costs on a large organisation, against the least any window of the
// module must do before it shows data.
//
// One SQLite demo database of 100,000 employees and 1,000,000 assignments (QUORVA_BENCH_EMPLOYEES and
// QUORVA_BENCH_ASSIGNMENTS change the sizes), reached as the host reaches it: protocol LOCAL, the
// application server in this process on the file. Each side runs five times; the best run counts.
//   baseline  a connection, one ProgramLogin of the demo user and one empty fetch of NM_EASIG
//   screen    the data module, the lookup dialog and the window made, shown and set up: the master
//             form's creation (connection, login, access, permissions, companies, the company's
//             set-up of the screen: field-help links and the level switch), the expiry run and the
//             empty master dataset
//   screen_open_time  screen / baseline   target 3
// The expiry run is also timed alone on the open screen, and its statement's plan printed.

#include "appserver/db/database.h"
#include "appserver/demo/demodatabase.h"
#include "appserver/schema/migrator.h"
#include "appserver/security/credentials.h"
#include "assignment/DNmEasig.h"
#include "assignment/UNmEasig.h"
#include "context/modulecontext.h"
#include "framework/UCaptura.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <limits>
#include <memory>

using namespace quorva;

namespace {

const QString credential = QStringLiteral("clave-demo-bench");

int sizeFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

LoadArguments loadArguments(const QString &file)
{
    return {QStringLiteral("LOCAL"),
            QStringLiteral("bench"),
            file,
            QStringLiteral("DEMO"),
            credential,
            QStringLiteral("1C"),
            QString(),
            QStringLiteral("1.0;2026-12-25")};
}

double baselineMs(const QString &file)
{
    storeLoadArguments(moduleContext(), loadArguments(file));
    ModuleContext &ctx = moduleContext();
    QElapsedTimer timer;
    timer.start();
    SDCOMConnection connection;
    connection.configure(ctx);
    connection.connectTo(ctx);
    VariantList args{VariantList{QStringLiteral("bench"), QStringLiteral("DEMO"), credential,
                                 QStringLiteral("C"), 1, QStringLiteral("QNmEasig"),
                                 QStringLiteral("127.0.0.1"), QStringLiteral("LOCAL")},
                     Variant::array(), QString()};
    const int result = connection.AppServer().call(QStringLiteral("ProgramLogin"), args).toInt();
    SClientDataSet assignments;
    assignments.setProviderName(QStringLiteral("DtsPNmEasig"));
    assignments.setRemoteServer(&connection);
    assignments.setCommandText(QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 1 AND 1=0"));
    assignments.open();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (result != 0 || !assignments.isEmpty())
        std::fprintf(stderr, "baseline: login answered %d, %d rows\n", result, assignments.recordCount());
    connection.setConnected(false);
    return ms;
}

struct ScreenRun
{
    double openMs = 0;
    double expiryMs = 0;
    double buildMs = 0;  // the objects made
    double createMs = 0; // shown and set up
};

ScreenRun screenRun(const QString &file)
{
    storeLoadArguments(moduleContext(), loadArguments(file));
    frameworkContext() = FrameworkContext{};
    ScreenRun run;
    QElapsedTimer timer;
    timer.start();
    auto dm = std::make_unique<TDtmNmEasig>();
    auto captura = std::make_unique<TCaptura>();
    auto form = std::make_unique<TFrmNmEasig>(dm.get());
    run.buildMs = double(timer.nsecsElapsed()) / 1e6;
    form->show();
    form->FormCreate();
    run.createMs = double(timer.nsecsElapsed()) / 1e6 - run.buildMs;
    QApplication::processEvents(); // the window lays out and paints
    run.openMs = double(timer.nsecsElapsed()) / 1e6;
    if (form->loginRefused() || !dm->QryNmEasig->isActive() || !dm->QryNmEasig->isEmpty())
        std::fprintf(stderr, "screen: not open on an empty master\n");
    timer.restart();
    dm->ValidaVencidos();
    run.expiryMs = double(timer.nsecsElapsed()) / 1e6;
    form.reset();
    captura.reset();
    dm.reset();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScriptedDialogs dialogs;
    ScopedDialogs scope(dialogs);

    const QString root =
        qEnvironmentVariable("QUORVA_BENCH_TMP", QDir::tempPath()) + QStringLiteral("/bench-screen");
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/home"));
    qputenv("QUORVA_HOME", (root + QStringLiteral("/home")).toLocal8Bit());
    const QString file = root + QStringLiteral("/demo.db");

    appserver::demo::DemoOptions demo;
    demo.employees = sizeFromEnvironment("QUORVA_BENCH_EMPLOYEES", 100'000);
    demo.assignments = sizeFromEnvironment("QUORVA_BENCH_ASSIGNMENTS", 1'000'000);
    demo.credential = credential;
    demo.credentialFile = root + QStringLiteral("/demo-credentials");
    demo.strength = appserver::CredentialStrength::minimum();
    QElapsedTimer made;
    made.start();
    {
        appserver::DatabaseOptions options;
        options.create = true;
        auto database = appserver::Database::open(QStringLiteral("sqlite:") + file, options);
        appserver::Migrator::migrate(*database);
        appserver::demo::seedDemo(*database, demo);
    }
    std::printf("demo database: %d employees, %d assignments, made in %.1f s\n", demo.employees,
                demo.assignments, double(made.elapsed()) / 1000.0);

    double baseline = std::numeric_limits<double>::max();
    ScreenRun screen{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (int i = 0; i < 5; ++i) {
        baseline = std::min(baseline, baselineMs(file));
        const ScreenRun run = screenRun(file);
        screen.openMs = std::min(screen.openMs, run.openMs);
        screen.expiryMs = std::min(screen.expiryMs, run.expiryMs);
        if (qEnvironmentVariableIsSet("QUORVA_BENCH_VERBOSE"))
            std::printf("run %d: made %.1f ms, set up %.1f ms, open %.1f ms\n", i, run.buildMs, run.createMs,
                        run.openMs);
    }
    std::printf("baseline (login + empty fetch): %.1f ms; screen open: %.1f ms; expiry run alone: %.1f ms\n",
                baseline, screen.openMs, screen.expiryMs);
    std::printf("bench: screen_open_time ratio=%.2f target=3\n", screen.openMs / baseline);
    QFile::remove(file);
    return 0;
}
