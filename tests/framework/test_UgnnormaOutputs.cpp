// The master form calling the real output companions (QVerGrafica, QVeGnFunci, QVeManRepo), loaded by
// their file names from the installation's library folder, on the demo database through the in-process
// application server (SQLite over LOCAL, PostgreSQL over loopback). Each form action opens the library's
// window, which is driven as a clerk drives it: what it shows and stores proves that the connection, the
// dataset, the user and the program arrived usable.

#include "appserver/db/database.h"
#include "appserver/demo/demodatabase.h"
#include "appservertestsupport.h"
#include "context/modulecontext.h"
#include "framework/Ugnnorma.h"
#include "masterformdemo.h"
#include "platform/core/registry.h"
#include "platform/rpc/rpchttpserver.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace quorva;

namespace {

const QString credential = QStringLiteral("clave-demo");

QString testRoot()
{
    return qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/masterformoutputs");
}

struct DemoServer : test::MasterFormDemo
{
    int count(const QString &sql)
    {
        auto connection = database().acquire();
        auto statement = connection->prepare(sql);
        return statement->next() ? statement->value(0).toInt() : -1;
    }
};

void seed(appserver::Database &database)
{
    appserver::demo::DemoOptions demo;
    demo.employees = 100;
    demo.credential = credential;
    demo.credentialFile = testRoot() + QStringLiteral("/demo-credentials");
    demo.today = QDate(2026, 3, 16);
    demo.strength = appserver::CredentialStrength::minimum();
    appserver::demo::seedDemo(database, demo);
}

DemoServer &demoServer(const std::string &engine)
{
    return test::sharedDemo<DemoServer>(engine, testRoot(), QStringLiteral("mfoutputs"), seed);
}

// The servers stop before the program's statics go.
[[maybe_unused]] ::testing::Environment *const demoServersEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::StopSharedDemos<DemoServer>);

class TestForm : public TfrmFormaMaestro
{
public:
    TestForm()
    {
        setWindowTitle(QStringLiteral("Quorva - Asignación de Jefaturas"));
        QryNmEasig = new SClientDataSet(this);
        QryNmEasig->setObjectName(QStringLiteral("QryNmEasig"));
        QryNmEasig->setProviderName(QStringLiteral("DtsPNmEasig"));
        QryNmEasig->setSMainTable(QStringLiteral("NM_EASIG"));
        QryNmEasig->setRemoteServer(DCOMCnction);
        QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG"));
        QryNmEasig->addField(QStringLiteral("RMT_EASI"), FieldType::Integer)
            ->setDisplayLabel(QStringLiteral("Secuencial Asignación"));
        QryNmEasig->addField(QStringLiteral("EST_REGI"), FieldType::String, 1)
            ->setDisplayLabel(QStringLiteral("Estado Asignación"));
        QryNmEasig->addField(QStringLiteral("SUE_VJEF"), FieldType::Float)
            ->setDisplayLabel(QStringLiteral("Valor Jefatura"));
        dtsFrm->setDataSet(QryNmEasig);
        resize(1200, 700);
    }
    SClientDataSet *QryNmEasig;
};

QWidget *shown(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == name)
            return w;
    return nullptr;
}

// Runs `step` on the library's modal window once it shows. A window that never shows fails the test and
// closes what showed instead, so the test ends rather than waits.
void when(const QString &name, const std::function<void(QWidget *)> &step)
{
    QTimer::singleShot(0, [=] {
        if (!QTest::qWaitFor([&] { return shown(name) != nullptr; }, 10000)) {
            ADD_FAILURE() << "window never shown: " << name.toStdString();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                    ADD_FAILURE() << "shown instead: " << box->text().toStdString();
                    box->reject();
                } else if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) {
                    d->reject();
                }
            return;
        }
        step(shown(name));
    });
}

void whenMessage(QString *text)
{
    QTimer::singleShot(0, [=] {
        QMessageBox *box = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                return box != nullptr;
            },
            10000);
        if (!box) {
            ADD_FAILURE() << "no message shown";
            return;
        }
        *text = box->text();
        box->buttons().value(0)->click();
    });
}

void press(QWidget *w, const char *button)
{
    auto *b = w->findChild<QPushButton *>(QLatin1String(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

void shoot(QWidget *w, const QString &name)
{
    QDir().mkpath(testRoot() + QStringLiteral("/screens"));
    QTest::qWait(50);
    w->grab().save(testRoot() + QStringLiteral("/screens/") + name + QStringLiteral(".png"));
}

class MasterFormOutputs : public ::testing::TestWithParam<std::string>
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_UgnnormaOutputs";
        static char *argv[] = {name, nullptr};
        if (!qApp)
            new QApplication(argc, argv);
        QDir(testRoot()).removeRecursively();
        const QString lib = testRoot() + QStringLiteral("/home/lib/");
        QDir().mkpath(lib);
        for (const char *file : {QVERGRAFICA_LIBRARY, QVEGNFUNCI_LIBRARY, QVEMANREPO_LIBRARY})
            QFile::link(QString::fromUtf8(file), lib + QFileInfo(QString::fromUtf8(file)).fileName());
        qputenv("QUORVA_HOME", (testRoot() + QStringLiteral("/home")).toLocal8Bit());
    }

    void TearDown() override
    {
        m_form.reset();
        Registry().deleteKey(QStringLiteral("\\SOFTWARE\\QUORVA"));
    }

    // The form of the demo user, logged in, with the assignments queried.
    TestForm &open()
    {
        frameworkContext() = FrameworkContext{};
        DemoServer &server = demoServer(GetParam());
        const bool local = !server.file.isEmpty();
        storeLoadArguments(
            moduleContext(),
            {local ? QStringLiteral("LOCAL") : QStringLiteral("DCOM"), QStringLiteral("prueba"),
             local ? server.file : QStringLiteral("127.0.0.1:%1").arg(server.port), QStringLiteral("DEMO"),
             credential, QStringLiteral("1C"), QString(), QStringLiteral("1.0;2026-03-16")});
        moduleContext().gStPrograma = QStringLiteral("QNmEasig");
        m_form = std::make_unique<TestForm>();
        m_form->FormCreate();
        m_form->show();
        // The records a clerk's query brings: the company's assignments.
        m_form->QryNmEasig->close();
        m_form->QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 1"));
        m_form->QryNmEasig->open();
        EXPECT_TRUE(m_form->QryNmEasig->isActive() && !m_form->QryNmEasig->isEmpty());
        return *m_form;
    }
    DemoServer &server() { return demoServer(GetParam()); }
    QString shot(const char *name) const
    {
        return QString::fromLatin1(name) + QLatin1Char('_') + QString::fromStdString(GetParam());
    }

    std::unique_ptr<TestForm> m_form;
};

// A graph is defined from the form's dataset, stored for the program and the user through the form's
// connection, listed in the form's menu, and drawn over the dataset from there.
TEST_P(MasterFormOutputs, GraphsLibraryDefinesAndDrawsOverTheFormsDataset)
{
    server().execute(QStringLiteral("DELETE FROM GN_DGRAF WHERE FOR_DGRA = 'QNmEasig'"));
    TestForm &f = open();
    QStringList categories;
    when(QStringLiteral("FrmDefGrafica"), [&](QWidget *w) {
        auto *category = w->findChild<QComboBox *>(QStringLiteral("CmbCategoria"));
        for (int i = 0; i < category->count(); ++i)
            categories << category->itemData(i).toString();
        category->setCurrentIndex(category->findData(QStringLiteral("EST_REGI")));
        w->findChild<QLineEdit *>(QStringLiteral("EdtNombre"))->setText(QStringLiteral("Por estado"));
        shoot(w, shot("FrmDefGrafica"));
        press(w, "BtnAceptar");
    });
    f.SpdBttnGraphClick();
    EXPECT_TRUE(categories.contains(QStringLiteral("EST_REGI")) &&
                categories.contains(QStringLiteral("RMT_EASI")))
        << categories.join(u',').toStdString();
    EXPECT_EQ(server().count(QStringLiteral("SELECT COUNT(*) FROM GN_DGRAF WHERE FOR_DGRA = 'QNmEasig' AND "
                                            "NOM_DGRA = 'Por estado' AND COD_USUA = 'DEMO'")),
              1);
    const QList<QAction *> items = f.findChild<QMenu *>(QStringLiteral("Graficas1Menu"))->actions();
    ASSERT_FALSE(items.isEmpty());
    ASSERT_EQ(items.last()->text(), QStringLiteral("&1 Por estado"));

    int rows = 0;
    when(QStringLiteral("FrmGrafica"), [&](QWidget *w) {
        rows = w->findChild<QTableWidget *>(QStringLiteral("GrdResumen"))->rowCount();
        shoot(w, shot("FrmGrafica"));
        press(w, "BtnCerrar");
    });
    items.last()->trigger();
    EXPECT_GT(rows, 0);
}

// The Word merge window lists the fields of the form's dataset; cancelled, nothing is stored. Removing
// with no documents names the program the form handed over.
TEST_P(MasterFormOutputs, WordMergeLibraryOffersTheDatasetsFieldsAndKnowsTheProgram)
{
    server().execute(QStringLiteral("DELETE FROM GN_CWORD WHERE FOR_CWOR = 'QNmEasig'"));
    TestForm &f = open();
    QStringList fields;
    when(QStringLiteral("FrmDefCombinacion"), [&](QWidget *w) {
        auto *list = w->findChild<QListWidget *>(QStringLiteral("LstCampos"));
        for (int i = 0; i < list->count(); ++i)
            fields << list->item(i)->data(Qt::UserRole).toString();
        shoot(w, shot("FrmDefCombinacion"));
        press(w, "BtnCancelar");
    });
    f.SpBAyudaClick();
    // The dataset's fields in its order, as the server described them.
    ASSERT_GE(fields.size(), 3);
    EXPECT_EQ(fields.mid(0, 3), (QStringList{QStringLiteral("RMT_EASI"), QStringLiteral("EST_REGI"),
                                             QStringLiteral("SUE_VJEF")}));
    EXPECT_TRUE(fields.contains(QStringLiteral("COD_EMPL")));
    EXPECT_EQ(server().count(QStringLiteral("SELECT COUNT(*) FROM GN_CWORD WHERE FOR_CWOR = 'QNmEasig'")), 0);

    QString message;
    whenMessage(&message);
    f.EliminarCombinacionWord1Click();
    EXPECT_EQ(message, QStringLiteral("El programa QNmEasig no tiene documentos de Word definidos."));
}

// The report manager is handed nothing: it works on the session the form announced at login, and lists
// the program's definitions read through that connection.
TEST_P(MasterFormOutputs, ReportManagerLibraryWorksOnTheFormsSession)
{
    server().execute(QStringLiteral("DELETE FROM GN_DGRAF WHERE FOR_DGRA = 'QNmEasig'"));
    server().execute(QStringLiteral("INSERT INTO GN_DGRAF (FOR_DGRA, RMT_DGRA, NOM_DGRA, COD_USUA, TIP_DGRA) "
                                    "VALUES ('QNmEasig', 4, 'Resumen mensual', 'DEMO', 'B')"));
    TestForm &f = open();
    QStringList listed;
    when(QStringLiteral("FrmManRepo"), [&](QWidget *w) {
        auto *tree = w->findChild<QTreeWidget *>(QStringLiteral("TrvDefiniciones"));
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *program = tree->topLevelItem(i);
            for (int c = 0; c < program->childCount(); ++c)
                listed << program->text(0) + QLatin1Char('/') + program->child(c)->text(0);
        }
        shoot(w, shot("FrmManRepo"));
        press(w, "BtnCerrar");
    });
    f.GenerarReportes1Click();
    EXPECT_TRUE(listed.contains(QStringLiteral("QNmEasig/Resumen mensual")))
        << listed.join(u',').toStdString();
}

QUORVA_ENGINES(MasterFormOutputs);

} // namespace
