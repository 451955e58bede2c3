// quorva-appserver: the application server as a process of its own.
//
//   quorva-appserver --db URL --listen HOST:PORT [--workers N] [--tls-cert FILE --tls-key FILE]
//                    [--settings FILE] [--create]
//
// Prints exactly one line, "listening on HOST:PORT", once it accepts calls (with the port the system
// chose when PORT is 0), and ends cleanly on SIGTERM or SIGINT: calls in flight get their replies.

#include "appserver/server/applicationserver.h"
#include "platform/core/exception.h"
#include "platform/rpc/rpchttpserver.h"
#include "platform/rpc/terminationsignals.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <sys/resource.h>

using namespace quorva;
using namespace quorva::appserver;

namespace {

struct Options
{
    QString database;
    QString host;
    int port = -1;
    int workers = 8;
    QString certificate;
    QString key;
    QString settings;
    bool create = false;
};

[[noreturn]] void usage(const QString &problem)
{
    std::fprintf(stderr,
                 "quorva-appserver: %s\n"
                 "usage: quorva-appserver --db URL --listen HOST:PORT [--workers N] "
                 "[--tls-cert FILE --tls-key FILE] [--settings FILE] [--create]\n",
                 problem.toLocal8Bit().constData());
    std::exit(2);
}

// "HOST:PORT" or "[IPv6]:PORT".
bool parseListen(const QString &text, QString &host, int &port)
{
    const int colon = int(text.lastIndexOf(QLatin1Char(':')));
    if (colon <= 0)
        return false;
    host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    port = text.mid(colon + 1).toInt(&ok);
    return ok && !host.isEmpty() && port >= 0 && port <= 65535;
}

Options parse(int argc, char **argv)
{
    Options o;
    QString listen;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        auto value = [&]() {
            if (i + 1 >= argc)
                usage(QStringLiteral("%1 needs a value").arg(arg));
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (arg == QLatin1String("--db"))
            o.database = value();
        else if (arg == QLatin1String("--listen"))
            listen = value();
        else if (arg == QLatin1String("--workers")) {
            bool ok = false;
            o.workers = value().toInt(&ok);
            if (!ok || o.workers < 1 || o.workers > 1024)
                usage(QStringLiteral("--workers takes a number from 1 to 1024"));
        } else if (arg == QLatin1String("--tls-cert"))
            o.certificate = value();
        else if (arg == QLatin1String("--tls-key"))
            o.key = value();
        else if (arg == QLatin1String("--settings"))
            o.settings = value();
        else if (arg == QLatin1String("--create"))
            o.create = true;
        else
            usage(QStringLiteral("unknown argument %1").arg(arg));
    }
    if (o.database.isEmpty())
        usage(QStringLiteral("--db is required"));
    if (listen.isEmpty() || !parseListen(listen, o.host, o.port))
        usage(QStringLiteral("--listen HOST:PORT is required"));
    if (o.certificate.isEmpty() != o.key.isEmpty())
        usage(QStringLiteral("--tls-cert and --tls-key go together"));
    return o;
}

// Every client connection takes a descriptor, idle ones included; the usual soft limit of 1,024 would
// refuse clients long before the server's own connection limits do.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    // Before any thread starts, so the signals reach only the wait below.
    TerminationSignals::block();
    raiseDescriptorLimit();
    try {
        ServerSettings settings = options.settings.isEmpty() ? ServerSettings::fromEnvironment()
                                                             : ServerSettings::load(options.settings);
        RpcHttpServerOptions httpOptions = settings.http;
        std::unique_ptr<ApplicationServer> server =
            ApplicationServer::create(options.database, std::move(settings), options.create);
        httpOptions.workerThreads = options.workers;
        httpOptions.certificateFile = options.certificate;
        httpOptions.privateKeyFile = options.key;
        RpcHttpServer http(*server, httpOptions);
        const int port = http.listen(options.host, options.port);
        const QString shown = options.host.contains(QLatin1Char(':'))
                                  ? QLatin1Char('[') + options.host + QLatin1Char(']')
                                  : options.host;
        std::cout << "listening on " << shown.toStdString() << ':' << port << std::endl;
        TerminationSignals::wait();
        http.stop();
    } catch (const Exception &e) {
        std::fprintf(stderr, "quorva-appserver: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorva-appserver: %s\n", e.what());
        return 1;
    }
    return 0;
}
