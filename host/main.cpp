// quorva-host: loads the module library by file name, hands it the login arguments of its command line,
// embeds the window it returns and unloads the module when the window closes.

#include "hostwindow.h"
#include "moduleloader.h"
#include "platform/core/exception.h"
#include "platform/core/registry.h"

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

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorva-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs a Quorva module in its own window."));
    parser.addHelpOption();
    const QCommandLineOption module(QStringLiteral("module"),
                                    QStringLiteral("Module library (file name or path)."),
                                    QStringLiteral("file"), QStringLiteral("libQNmEasig.so"));
    const QCommandLineOption protocol(
        QStringLiteral("protocol"),
        QStringLiteral("DCOM (direct), LOCAL, HTTP or HTTPS (through the bridge)."),
        QStringLiteral("protocol"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Application server: host[:port], an https:// address, or "
                                                   "for LOCAL the SQLite database file."),
                                    QStringLiteral("server"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User code."),
                                  QStringLiteral("code"));
    const QCommandLineOption credentialFile(QStringLiteral("credential-file"),
                                            QStringLiteral("File holding the user's credential."),
                                            QStringLiteral("file"));
    const QCommandLineOption profile(QStringLiteral("profile"),
                                     QStringLiteral("User profile: company digits and type letter."),
                                     QStringLiteral("profile"));
    const QCommandLineOption filter(QStringLiteral("filter"), QStringLiteral("Initial record condition."),
                                    QStringLiteral("condition"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Client version;build date."),
                                     QStringLiteral("text"), QStringLiteral(QUORVA_HOST_VERSION));
    const QCommandLineOption context(QStringLiteral("context"),
                                     QStringLiteral("Opaque host text handed to the login."),
                                     QStringLiteral("text"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Render the shown window to this PNG file and exit."),
                                        QStringLiteral("file"));
    parser.addOptions(
        {module, protocol, server, user, credentialFile, profile, filter, version, context, screenshot});
    parser.process(application);
    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().constFirst()));
        return 2;
    }

    QString credential;
    if (parser.isSet(credentialFile) && !readCredential(parser.value(credentialFile), credential))
        return 2;

    ModuleLibrary library;
    if (!library.load(parser.value(module), QCoreApplication::applicationDirPath())) {
        fail(library.errorString());
        return 1;
    }

    registerBridge(library);

    const QString arguments[] = {
        parser.value(protocol), parser.value(context), parser.value(server), parser.value(user), credential,
        parser.value(profile),  parser.value(filter),  parser.value(version)};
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
        window.show();
        if (parser.isSet(screenshot)) {
            const QString file = parser.value(screenshot);
            // Queued, so that the window's first show (where the module connects) and its layout have run.
            QTimer::singleShot(0, &window, [&window, &status, file] {
                QCoreApplication::processEvents();
                if (!window.grab().toImage().save(file, "PNG")) {
                    fail(QStringLiteral("cannot write the screenshot %1").arg(file));
                    status = 1;
                }
                QCoreApplication::quit();
            });
        }
        const int exitCode = QApplication::exec();
        if (status == 0)
            status = exitCode;
        // The module frees its windows while ours still exists, so the embedded one leaves our layout
        // before our window goes.
        library.unLoadDll();
    }
    return status;
}
