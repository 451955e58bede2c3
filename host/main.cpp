// quorva-host: loads the module library by file name, hands it the login arguments of its command line,
// embeds the window it returns and unloads the module when the window closes.

#include "admonchannel.h"
#include "hostwindow.h"
#include "moduleloader.h"
#include "platform/core/exception.h"
#include "platform/core/registry.h"
#include "platform/ui/windowscript.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <cstdio>

using namespace quorva;

namespace {

void fail(const QString &message)
{
    std::fprintf(stderr, "quorva-host: %s\n", qPrintable(message));
}

// The credential comes from a file so that it never appears in the process list; one trailing line break
// (as an editor leaves it) is not part of it.
bool readCredential(const QString &fileName, QString &credential)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read the credential file %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    credential = QString::fromUtf8(bytes);
    return true;
}

// The module carries its bridge object inside; registering the bridge's class (from the identity the
// module reports before it is loaded) lets the module's connection, and anyone reading the class
// registry, find it in this process. A registration already there, whatever it says, is left alone.
void registerBridge(const ModuleLibrary &library)
{
    const QNmChar *guidText = nullptr;
    const QNmChar *progIdText = nullptr;
    library.serverGuidNetW(&guidText);
    library.serverNameNetW(&progIdText);
    const QString progId = QString::fromUtf16(progIdText);
    QUuid guid;
    if (progId.isEmpty() || !ClassRegistry::tryGuidFromString(QString::fromUtf16(guidText), guid)) {
        fail(QStringLiteral("the module reports no valid bridge identity"));
        return;
    }
    try {
        if (ClassRegistry::endpointOf(progId).isEmpty() && ClassRegistry::progIdFromClsid(guid).isEmpty())
            ClassRegistry::registerClass(guid, progId, QStringLiteral("local:"));
    } catch (const Exception &e) {
        // The module still finds its own bridge without the entry; only the registry's view is missing.
        fail(QStringLiteral("cannot register the bridge %1: %2").arg(progId, e.message()));
    }
}

const char16_t *utf16(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

struct Options
{
    QCommandLineOption module{QStringLiteral("module"), QStringLiteral("Module library (file name or path)."),
                              QStringLiteral("file"), QStringLiteral("libQNmEasig.so")};
    QCommandLineOption protocol{QStringLiteral("protocol"),
                                QStringLiteral("DCOM (direct), LOCAL, HTTP or HTTPS (through the bridge)."),
                                QStringLiteral("protocol")};
    QCommandLineOption server{
        QStringLiteral("server"),
        QStringLiteral("Application server: host[:port], an https:// address, or for LOCAL "
                       "the SQLite database file."),
        QStringLiteral("server")};
    QCommandLineOption user{QStringLiteral("user"), QStringLiteral("User code."), QStringLiteral("code")};
    QCommandLineOption credentialFile{QStringLiteral("credential-file"),
                                      QStringLiteral("File holding the user's credential."),
                                      QStringLiteral("file")};
    QCommandLineOption profile{QStringLiteral("profile"),
                               QStringLiteral("User profile: company digits and type letter."),
                               QStringLiteral("profile")};
    QCommandLineOption filter{QStringLiteral("filter"), QStringLiteral("Initial record condition."),
                              QStringLiteral("condition")};
    QCommandLineOption clientVersion{
        QStringLiteral("client-version"),
        QStringLiteral("\"version;build date\" of the client, handed to the module."), QStringLiteral("text"),
        QStringLiteral(QUORVA_HOST_VERSION)};
    QCommandLineOption context{QStringLiteral("context"),
                               QStringLiteral("Opaque host text handed to the login."),
                               QStringLiteral("text")};
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Render the shown window to this PNG file and exit."),
                                  QStringLiteral("file")};
    QCommandLineOption script{
        QStringLiteral("script"),
        QStringLiteral("Run the steps of this window script once the module's window is "
                       "shown, then exit: 0 when every step held, 1 naming the step that "
                       "failed (the steps are in the README, \"For testers\")."),
        QStringLiteral("file")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(QStringLiteral("Runs a Quorva module in its own window."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({module, protocol, server, user, credentialFile, profile, filter, clientVersion,
                           context, screenshot, script});
    }
};

// Help and the version are answered before any window exists: a widget application needs a display, and
// these questions are asked where there may be none (a shell over ssh, a build machine).
bool asksForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all" ||
            argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

void setApplicationNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("quorva-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVA_HOST_VERSION));
}

} // namespace

int main(int argc, char *argv[])
{
    const Options options;
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication application(argc, argv);
        setApplicationNames();
        QCommandLineParser parser;
        options.addTo(parser);
        parser.process(application); // prints the answer and ends the program
        return 0;
    }

    QApplication application(argc, argv);
    setApplicationNames();

    QCommandLineParser parser;
    options.addTo(parser);
    parser.process(application);
    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().constFirst()));
        return 2;
    }
    if (parser.isSet(options.screenshot) && parser.isSet(options.script)) {
        fail(QStringLiteral(
            "--screenshot and --script exclude each other; a script takes its shots with `shot`"));
        return 2;
    }

    // A script that cannot be read is refused before anything is loaded or connected.
    WindowScript script;
    if (parser.isSet(options.script) && !script.loadFile(parser.value(options.script))) {
        fail(QStringLiteral("script %1: %2").arg(parser.value(options.script), script.errorString()));
        return 2;
    }

    QString credential;
    if (parser.isSet(options.credentialFile) &&
        !readCredential(parser.value(options.credentialFile), credential))
        return 2;

    ModuleLibrary library;
    if (!library.load(parser.value(options.module), QCoreApplication::applicationDirPath())) {
        fail(library.errorString());
        return 1;
    }

    registerBridge(library);

    const QString arguments[] = {parser.value(options.protocol),
                                 parser.value(options.context),
                                 parser.value(options.server),
                                 parser.value(options.user),
                                 credential,
                                 parser.value(options.profile),
                                 parser.value(options.filter),
                                 parser.value(options.clientVersion)};
    const QNmWindowId moduleWindow = library.loadDllW(
        0, utf16(arguments[0]), utf16(arguments[1]), utf16(arguments[2]), utf16(arguments[3]),
        utf16(arguments[4]), utf16(arguments[5]), utf16(arguments[6]), utf16(arguments[7]));
    if (moduleWindow == 0) {
        fail(QStringLiteral("the module did not load: %1").arg(QString::fromUtf16(library.lastError())));
        library.unLoadDll();
        return 1;
    }

    int status = 0;
    {
        HostWindow window(moduleWindow,
                          [&library](int alto, int ancho) { library.cambiarTamano(alto, ancho); });
        if (!window.embedded()) {
            fail(QStringLiteral("the module's window %1 cannot be embedded").arg(moduleWindow));
            library.unLoadDll();
            return 1;
        }
        // The host is the administration window of the windows it shows.
        AdmonChannel admon;
        if (!admon.start())
            fail(QStringLiteral("the administration channel is not available: %1").arg(admon.errorString()));
        QObject::connect(&admon, &AdmonChannel::announced, &window, [&window](quint64 id) {
            std::fprintf(stdout, "quorva-host: anuncio de la ventana %llu\n",
                         static_cast<unsigned long long>(id));
            std::fflush(stdout);
            window.showNormal();
            window.raise();
            window.activateWindow();
        });
        QObject::connect(&admon, &AdmonChannel::linked, &window, [](quint64 id) {
            QString link;
            try {
                link = Registry()
                           .readString(QStringLiteral("\\SOFTWARE\\QUORVA"), QStringLiteral("VINCULOS"))
                           .value_or(QString());
            } catch (const Exception &e) {
                fail(QStringLiteral("cannot read the link: %1").arg(e.message()));
            }
            std::fprintf(stdout, "quorva-host: vínculo de la ventana %llu: %s\n",
                         static_cast<unsigned long long>(id), qPrintable(link));
            std::fflush(stdout);
        });
        // A module window that ended on a configuration error leaves nothing to show: the host ends as
        // after a close, unloading the module.
        QObject::connect(&admon, &AdmonChannel::ended, &window, [&window](quint64 id) {
            std::fprintf(stdout, "quorva-host: la ventana %llu terminó por un error de configuración\n",
                         static_cast<unsigned long long>(id));
            std::fflush(stdout);
            window.close();
        });
        if (parser.isSet(options.script)) {
            const QString scriptFile = parser.value(options.script);
            QObject::connect(&script, &WindowScript::finished, &window,
                             [&status, scriptFile](bool ok, const QString &failure) {
                                 if (!ok) {
                                     fail(QStringLiteral("script %1: %2").arg(scriptFile, failure));
                                     status = 1;
                                 }
                                 // Ends every event loop, a modal dialog's included.
                                 QCoreApplication::exit(status);
                             });
            // Queued before the window is shown: its first show (where the module connects) runs first,
            // and a message box that show opens (a refused login) already finds the script running.
            QTimer::singleShot(0, &script, &WindowScript::start);
        }
        window.show();
        if (parser.isSet(options.screenshot)) {
            const QString file = parser.value(options.screenshot);
            // Queued, so that the window's first show (where the module connects) and its layout have run.
            QTimer::singleShot(0, &window, [&window, &status, file] {
                // A few turns: the layout, and the messages the first show sent to the administration
                // channel (accepting a connection and reading it are turns of their own).
                for (int turn = 0; turn < 5; ++turn)
                    QCoreApplication::processEvents();
                if (!window.grab().toImage().save(file, "PNG")) {
                    fail(QStringLiteral("cannot write the screenshot %1").arg(file));
                    status = 1;
                }
                QCoreApplication::quit();
            });
        }
        // A script may have ended inside a dialog of the first show, before the main loop ever ran.
        const int exitCode = script.isFinished() ? status : QApplication::exec();
        if (status == 0)
            status = exitCode;
        if (script.isRunning()) {
            fail(QStringLiteral("script %1: the windows closed before the script ended")
                     .arg(parser.value(options.script)));
            status = 1;
        }
        // The module frees its windows while ours still exists, so the embedded one leaves our layout
        // before our window goes.
        library.unLoadDll();
    }
    return status;
}
