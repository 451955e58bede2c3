// The companion libraries of the master form, loaded by file name as the form loads them: the error
// window that the form's error handler opens, and the parameters library.

#include "QVeError/qveerror.h"
#include "QVeParams/qveparams.h"
#include "framework/Ugnnorma.h"
#include "platform/core/exception.h"
#include "platform/core/libraryloader.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quorva;

namespace {

// The fixture builds a throwaway Quorva root once for the suite, so both tests load the libraries
// by name from its lib folder.
class Companions : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they are static and outlive this
        // function.
        static int argc = 1;
        static char name[] = "test_companions";
        static char *argv[] = {name, nullptr};
        if (!qApp)
            new QApplication(argc, argv);
        // An installation keeps companions in the Quorva root's library folder.
        const QString home =
            qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/companions");
        // QFile::link does not replace an existing name, so links left by an earlier run go first.
        QDir(home).removeRecursively();
        QDir().mkpath(home + QStringLiteral("/lib"));
        // The links carry the lib prefix and .so suffix, while the parameters test asks for the
        // same library as QVeParams.dll.
        QFile::link(QStringLiteral(QVEERROR_LIBRARY), home + QStringLiteral("/lib/libQVeError.so"));
        QFile::link(QStringLiteral(QVEPARAMS_LIBRARY), home + QStringLiteral("/lib/libQVeParams.so"));
        qputenv("QUORVA_HOME", home.toLocal8Bit());
    }
};

TEST_F(Companions, ErrorHandlerShowsTheErrorWindowWithTitleMessageKindAndDetails)
{
    TfrmFormaMaestro form;
    form.setWindowTitle(QStringLiteral("Asignación De Jefaturas"));
    form.winId();
    QString title, message, kind;
    bool copied = false;
    // Queued before the call because the handler returns only after the window closes; the timer
    // fires inside the window's own loop.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("FrmQVeError") || !w->isVisible())
                continue;
            title = w->windowTitle();
            message = w->findChild<QLabel *>(QStringLiteral("LblMensaje"))->text();
            kind = w->findChild<QLabel *>(QStringLiteral("LblTipo"))->text();
            // The texts are copied out and the clipboard is read before BtnAceptar closes the
            // window.
            w->findChild<QPushButton *>(QStringLiteral("BtnCopiar"))->click();
            copied = QGuiApplication::clipboard()->text().contains(
                QStringLiteral("Mensaje: El registro no existe"));
            w->findChild<QPushButton *>(QStringLiteral("BtnAceptar"))->click();
        }
    });
    // The type inside the exception_ptr decides the kind label: EDatabaseError gives the database
    // text marked (D).
    form.ApplicationEventsException(
        std::make_exception_ptr(EDatabaseError(QStringLiteral("El registro no existe"))));
    EXPECT_EQ(title, QStringLiteral("Asignación De Jefaturas"));
    EXPECT_EQ(message, QStringLiteral("El registro no existe"));
    EXPECT_EQ(kind, QStringLiteral("Tipo: Error de base de datos (D)"));
    EXPECT_TRUE(copied);
}

TEST_F(Companions, ParametersAreKeptUntilTheNextSet)
{
    QString error;
    auto set = LibraryLoader::function<SetParamsFn>(QStringLiteral("QVeParams.dll"), "SetParams", &error);
    auto get = LibraryLoader::function<GetParamsFn>(QStringLiteral("QVeParams.dll"), "GetParams", &error);
    // Stops here when either lookup fails, since calling a null function pointer would crash the
    // run.
    ASSERT_TRUE(set && get) << error.toStdString();
    EXPECT_EQ(QString::fromUtf16(get()), QString());
    set(u"EMPRESA=1");
    EXPECT_EQ(QString::fromUtf16(get()), QStringLiteral("EMPRESA=1"));
    set(nullptr);
    // A null set clears what was kept. A null and an empty QString compare equal, so either result
    // passes.
    EXPECT_EQ(QString::fromUtf16(get()), QString());
}

} // namespace
