// Loads libQNmEasig.so with dlopen and calls its exports through the C interface, as a host does.

#include "quorva/qnmeasig.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Opens the shared library at run time, looks up its C functions and calls them through the
// pointers kept in one Exports object. The tests follow the module's life: first calls made with
// no QApplication, then string handling, then loads, sizes and unloads under an application. That
// order matters, because the module's error text, windows and data modules live in the process and
// carry over from one call to the next. HostedModule therefore unloads after each of its tests,
// and once more before it deletes the application.
struct Exports
{
    void *handle = nullptr;
    // The pointer types come from the header's declarations, so a changed signature reaches these
    // tests at compile time. The operand of decltype is not evaluated, so naming the functions
    // here does not link against them.
    decltype(&QNmBstrAlloc) bstrAlloc = nullptr;
    decltype(&QNmBstrFree) bstrFree = nullptr;
    decltype(&QNmBstrLength) bstrLength = nullptr;
    decltype(&QNmLastError) lastError = nullptr;
    decltype(&QVeLoadDll) loadDll = nullptr;
    decltype(&QVeLoadDllW) loadDllW = nullptr;
    decltype(&QVeUnLoadDll) unLoadDll = nullptr;
    decltype(&getServerGuidNet) guidNet = nullptr;
    decltype(&getServerNameNet) nameNet = nullptr;
    decltype(&getServerPublicT) publicT = nullptr;
    decltype(&getServerGuidNetW) guidNetW = nullptr;
    decltype(&getServerNameNetW) nameNetW = nullptr;
    decltype(&getServerPublicTW) publicTW = nullptr;
    decltype(&CambiarAltura) cambiarAltura = nullptr;
    decltype(&CambiarTamano) cambiarTamano = nullptr;
    decltype(&CambiarTamanoW) cambiarTamanoW = nullptr;
    decltype(&PFormCreate) pFormCreate = nullptr;

    // Reads up to the terminating null and copies, so the returned text does not change when a
    // later call sets another error.
    QString error() const { return QString::fromUtf16(lastError()); }
};

// Hands the pointer back through out because ASSERT_NE can be used only in a function that returns
// void. A missing name ends this call alone; module() goes on and reports the other missing names
// too.
template<typename T>
void resolve(void *handle, const char *name, T &out)
{
    out = reinterpret_cast<T>(dlsym(handle, name));
    ASSERT_NE(out, nullptr) << name << " is not exported";
}

// The library is opened on the first call and stays open until the process ends, so the pointers
// remain valid in every test.
const Exports &module()
{
    static Exports exports = [] {
        Exports e;
        // RTLD_NOW binds all undefined symbols here, so a missing dependency fails at this line
        // and not in the middle of a test. RTLD_LOCAL keeps the module's symbols out of the global
        // scope, which leaves dlsym on the handle as the way to reach them.
        e.handle = dlopen(QNMEASIG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // EXPECT and not ASSERT, since this lambda returns a value.
        EXPECT_NE(e.handle, nullptr) << dlerror();
        if (!e.handle)
            return e;
        resolve(e.handle, "QNmBstrAlloc", e.bstrAlloc);
        resolve(e.handle, "QNmBstrFree", e.bstrFree);
        resolve(e.handle, "QNmBstrLength", e.bstrLength);
        resolve(e.handle, "QNmLastError", e.lastError);
        resolve(e.handle, "QVeLoadDll", e.loadDll);
        resolve(e.handle, "QVeLoadDllW", e.loadDllW);
        resolve(e.handle, "QVeUnLoadDll", e.unLoadDll);
        resolve(e.handle, "getServerGuidNet", e.guidNet);
        resolve(e.handle, "getServerNameNet", e.nameNet);
        resolve(e.handle, "getServerPublicT", e.publicT);
        resolve(e.handle, "getServerGuidNetW", e.guidNetW);
        resolve(e.handle, "getServerNameNetW", e.nameNetW);
        resolve(e.handle, "getServerPublicTW", e.publicTW);
        resolve(e.handle, "CambiarAltura", e.cambiarAltura);
        resolve(e.handle, "CambiarTamano", e.cambiarTamano);
        resolve(e.handle, "CambiarTamanoW", e.cambiarTamanoW);
        resolve(e.handle, "PFormCreate", e.pFormCreate);
        return e;
    }();
    return exports;
}

// A host's string: allocated by the module's allocator, released after the call.
class HostBstr
{
public:
    // The length is counted in UTF-16 units, not bytes. An empty QString passes a valid pointer
    // and length 0.
    explicit HostBstr(const QString &text)
        : m_text(module().bstrAlloc(reinterpret_cast<const QNmChar *>(text.utf16()), quint32(text.size())))
    {}
    ~HostBstr() { module().bstrFree(m_text); }
    // Lends the pointer for the call; the destructor still frees it, so the callee must not.
    operator QNmBstr() const { return m_text; }

private:
    QNmBstr m_text;
};

// Points into the QString's own buffer. With a temporary argument the pointer holds until the end
// of the full expression, which is long enough for a call but not for storing it.
const char16_t *w(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// The identity exports and the unload come first in this file: they must work before any QApplication
// exists and without a load.
TEST(ModuleWithoutLoad, IdentityExportsAnswerTheBridgeConstants)
{
    const Exports &m = module();
    // Stops here if the library did not open, before a null export pointer is called.
    ASSERT_NE(m.handle, nullptr);
    // Pairs the two forms of one export, since both must answer the same text.
    struct Row
    {
        decltype(&getServerGuidNet) plain;
        decltype(&getServerGuidNetW) wide;
        QString expected;
    };
    const Row rows[] = {{m.guidNet, m.guidNetW, QStringLiteral("{603CE678-4DFB-471F-9DC4-FE693E305DDC}")},
                        {m.nameNet, m.nameNetW, QStringLiteral("QNmEasigBD.QNmEasig")},
                        {m.publicT, m.publicTW, QStringLiteral("7c41e09ab2d65f38")}};
    for (const Row &row : rows) {
        // Length-prefixed: an out string that held a value gets a new one (the old one is released).
        QNmBstr out = m.bstrAlloc(u"previous", 8);
        row.plain(&out);
        ASSERT_NE(out, nullptr);
        quint32 byteCount = 0;
        // The byte count sits in the four bytes before the first character and leaves out the
        // terminator: the 16 characters of the last row give 32. The memcpy reads it without
        // aliasing the character data as an integer.
        std::memcpy(&byteCount, reinterpret_cast<const char *>(out) - 4, 4);
        EXPECT_EQ(byteCount, quint32(row.expected.size() * 2));
        EXPECT_EQ(m.bstrLength(out), quint32(row.expected.size()));
        EXPECT_EQ(out[row.expected.size()], u'\0');
        EXPECT_EQ(QString::fromUtf16(out, m.bstrLength(out)), row.expected);
        m.bstrFree(out);
        EXPECT_EQ(m.error(), QString());

        // Null-terminated: the constant is stored in the out argument and returned.
        const QNmChar *stored = nullptr;
        const QNmChar *returned = row.wide(&stored);
        // Compares addresses, not texts: the out argument and the result are the same pointer.
        EXPECT_EQ(returned, stored);
        EXPECT_EQ(QString::fromUtf16(returned), row.expected);
        // A null out argument is allowed, and a repeated call gives the same address, so nothing
        // is allocated per call and the host has nothing to free.
        EXPECT_EQ(row.wide(nullptr), returned);
    }
}

TEST(ModuleWithoutLoad, UnloadBeforeLoadDoesNothing)
{
    module().unLoadDll();
    // The second call checks that an unload with nothing to free leaves the module fit for
    // another.
    module().unLoadDll();
    EXPECT_EQ(module().error(), QString());
}

TEST(ModuleWithoutLoad, SizeExportsWithoutWindowDoNothing)
{
    module().cambiarAltura(500);
    module().cambiarTamano(500, 700);
    // Both texts are valid integers, so a conversion message cannot be mistaken for the missing
    // window's effect.
    module().cambiarTamanoW(u"500", u"700");
    EXPECT_EQ(module().error(), QString());
}

TEST(ModuleWithoutLoad, LoadWithoutApplicationFailsWithAMessage)
{
    // Precondition of the test: with an application present the load would get past the refusal
    // checked here.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    // Window id 0 is the failure answer; the reason is then read through the error export.
    EXPECT_EQ(module().loadDllW(0, u"LOCAL", u"", u"db", u"U", u"", u"1C", u"", u""), 0u);
    EXPECT_TRUE(module().error().contains(QStringLiteral("QApplication"))) << qPrintable(module().error());
    EXPECT_EQ(module().pFormCreate(0), nullptr);
    EXPECT_TRUE(module().error().contains(QStringLiteral("QApplication")));
}

TEST(ModuleBstr, EmptyAndNullStrings)
{
    const Exports &m = module();
    // A null source is accepted with length 0 and yields a real string holding just the
    // terminator. A null string also has length 0, so the length does not tell the two apart.
    QNmBstr empty = m.bstrAlloc(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(m.bstrLength(empty), 0u);
    EXPECT_EQ(empty[0], u'\0');
    m.bstrFree(empty);
    EXPECT_EQ(m.bstrLength(nullptr), 0u);
    m.bstrFree(nullptr);
    // Beyond what a 32-bit byte count can describe: refused, not wrapped around.
    EXPECT_EQ(m.bstrAlloc(nullptr, 0x80000000u), nullptr);
}

class HostedModule : public testing::Test
{
protected:
    // Runs once, before the first HostedModule test, so the suites defined above still see a
    // process without an application.
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv, so they must outlive this function.
        static int argc = 1;
        static char name[] = "test_qnmeasig";
        static char *argv[] = {name, nullptr};
        s_application = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        // Widgets have to be destroyed while the application still exists, hence the unload before
        // the delete.
        module().unLoadDll();
        delete s_application;
        s_application = nullptr;
    }
    // Also runs after a failed assertion, so windows left by one test do not reach the next.
    void TearDown() override { module().unLoadDll(); }

    // Turns the returned id back into a widget, which works because the module and the test share
    // one Qt in one process. The HostBstr temporaries live until loadDll has returned.
    static QWidget *load()
    {
        const QNmWindowId id =
            module().loadDll(0, HostBstr(QStringLiteral("LOCAL")), HostBstr(QStringLiteral("ctx")),
                             HostBstr(QStringLiteral("/tmp/q.sqlite")), HostBstr(QStringLiteral("USR1")),
                             HostBstr(QStringLiteral("pw")), HostBstr(QStringLiteral("1C")),
                             HostBstr(QString()), HostBstr(QStringLiteral("1.0;2024-01-01")));
        EXPECT_NE(id, 0u) << qPrintable(module().error());
        return QWidget::find(static_cast<WId>(id));
    }

    // Hidden windows are in the list too, which matters because the module does not show its own.
    static QWidget *topLevel(const char *objectName)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String(objectName))
                return widget;
        }
        return nullptr;
    }

    // Looks at direct children of the application, where the module parents its data modules; a
    // deeper object of the same name is not found.
    static QObject *dataModule(const char *objectName)
    {
        return qApp->findChild<QObject *>(QLatin1String(objectName), Qt::FindDirectChildrenOnly);
    }

    static inline QApplication *s_application = nullptr;
};

TEST_F(HostedModule, LoadReturnsTheHiddenMainWindowAndCreatesTheDataModulesFirst)
{
    QWidget *window = load();
    ASSERT_NE(window, nullptr);
    // The class is checked by its meta-object name, so the test needs no declaration of the
    // module's window classes.
    EXPECT_STREQ(window->metaObject()->className(), "quorva::TFrmNmEasig");
    EXPECT_EQ(window->objectName(), QStringLiteral("FrmNmEasig"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Asignaciones"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->inherits("quorva::TfrmFormaMaestro"));

    QObject *assignment = dataModule("DtmNmEasig");
    QObject *report = dataModule("DtmReporte");
    ASSERT_NE(assignment, nullptr);
    ASSERT_NE(report, nullptr);
    const QObjectList children = qApp->children();
    // children() keeps insertion order, so a lower index means the object was attached earlier.
    EXPECT_LT(children.indexOf(assignment), children.indexOf(report));
    QWidget *dialog = topLevel("Captura");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->inherits("QDialog"));
}

TEST_F(HostedModule, UnloadFreesEveryObjectAndMayBeRepeated)
{
    // A QPointer turns null when its object is destroyed, so the checks below tell deletion from
    // mere hiding.
    QPointer<QWidget> window = load();
    QPointer<QWidget> dialog = topLevel("Captura");
    QPointer<QObject> assignment = dataModule("DtmNmEasig");
    QPointer<QObject> report = dataModule("DtmReporte");
    QPointer<QWidget> master = static_cast<QWidget *>(module().pFormCreate(0));
    // All five must exist first; otherwise a null pointer after the unload would prove nothing.
    ASSERT_TRUE(window && dialog && assignment && report && master);

    module().unLoadDll();
    EXPECT_EQ(module().error(), QString());
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(assignment.isNull());
    EXPECT_TRUE(report.isNull());
    EXPECT_TRUE(master.isNull());
    module().unLoadDll();
    EXPECT_EQ(module().error(), QString());
}

TEST_F(HostedModule, SecondLoadKeepsTheFirstWindowUntilTheUnload)
{
    QPointer<QWidget> first = load();
    // The wide form takes null for texts the host leaves out, and the load still gives a window.
    const QNmWindowId secondId =
        module().loadDllW(0, w(QStringLiteral("DCOM")), nullptr, w(QStringLiteral("srv")), nullptr, nullptr,
                          nullptr, nullptr, nullptr);
    QPointer<QWidget> second = QWidget::find(static_cast<WId>(secondId));
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_FALSE(first.isNull()); // the host may still show it
    module().unLoadDll();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

TEST_F(HostedModule, SizeExportsSetTheMaximumSize)
{
    QWidget *window = load();
    ASSERT_NE(window, nullptr);
    module().cambiarAltura(600);
    // The height loses 18: 600 becomes 582.
    EXPECT_EQ(window->maximumHeight(), 582);
    // Height comes first, then width, which loses 2: 650 and 800 become 632 and 798.
    module().cambiarTamano(650, 800);
    EXPECT_EQ(window->maximumHeight(), 632);
    EXPECT_EQ(window->maximumWidth(), 798);
    // The leading blank is accepted: 700 - 18 = 682 and 900 - 2 = 898.
    module().cambiarTamanoW(u" 700", u"900");
    EXPECT_EQ(module().error(), QString());
    EXPECT_EQ(window->maximumHeight(), 682);
    EXPECT_EQ(window->maximumWidth(), 898);

    // A value that is not a 32-bit integer changes nothing, the valid other one included.
    module().cambiarTamanoW(u"500", u"9x");
    EXPECT_EQ(module().error(), QStringLiteral("'9x' is not a valid integer value"));
    // The value has digits only but exceeds 2147483647, so it gets the same message as a malformed
    // one.
    module().cambiarTamanoW(u"99999999999", u"900");
    EXPECT_EQ(module().error(), QStringLiteral("'99999999999' is not a valid integer value"));
    EXPECT_EQ(window->maximumHeight(), 682);
    EXPECT_EQ(window->maximumWidth(), 898);
}

TEST_F(HostedModule, PFormCreateGivesAMasterFormAboveTheHostWindow)
{
    QWidget hostWindow;
    hostWindow.show();
    auto *form = static_cast<QWidget *>(module().pFormCreate(static_cast<QNmWindowId>(hostWindow.winId())));
    ASSERT_NE(form, nullptr) << qPrintable(module().error());
    EXPECT_STREQ(form->metaObject()->className(), "quorva::TfrmFormaMaestro");
    EXPECT_FALSE(form->isVisible());
    ASSERT_NE(form->windowHandle(), nullptr);
    // The transient parent keeps the form above the host window without making the host its owner;
    // the unload frees it.
    EXPECT_EQ(form->windowHandle()->transientParent(), hostWindow.windowHandle());
    // Without a main window the size exports act on the master form.
    module().cambiarTamano(300, 400);
    EXPECT_EQ(form->maximumHeight(), 282);
    EXPECT_EQ(form->maximumWidth(), 398);
}

} // namespace
