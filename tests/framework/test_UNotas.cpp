/*
 * Tests the notes window TFrmNotas and the button TQNotas on a test database, together with the
 * mail and the printed report that come out of them. initTestCase sets up one engine's database, a
 * temporary home directory with settings and certificates, and the module connection; init then
 * empties the notes and mailboxes before each test. The window would normally run modally, so the
 * tests install a modal runner that executes their code while the window is open. Mail goes to a
 * local SMTP server in a child process, and the tests read back what it received.
 */
#include "appserver/security/secretcipher.h"
#include "appserver/server/applicationserver.h"
#include "appserver/server/useraccounts.h"
#include "appservertestsupport.h"
#include "companybuilder.h"
#include "framework/QNotas.h"
#include "framework/UNotas.h"
#include "framework/UQNavegador.h"
#include "moduleconnection.h"
#include "platform/core/exception.h"
#include "platform/core/inifile.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/windowscript.h"
#include "server/SClientDataSet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

using namespace quorva;
using namespace quorva::test;

namespace {

// A real SMTP server (Python's aiosmtpd) on a free loopback port; what it receives is parsed by Python's
// own MIME parser into OUT/<n>.json.
class SmtpServer
{
public:
    // Starts the server and returns only when it is listening. Failing to start or to report
    // readiness ends the whole program through qFatal, since no mail test could mean anything
    // without it.
    SmtpServer(const QString &mode, const QString &dir, const QStringList &extra = {})
        : m_out(dir + QStringLiteral("/received-") + mode)
    {
        QDir().mkpath(m_out);
        // Only the error channel is passed on to the console; standard output stays readable here
        // for the line with the port.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(QUORVA_SMTP_SCRIPT), QStringLiteral("--mode"), mode,
                                    QStringLiteral("--out"), m_out} +
                            extra);
        if (!m_process.waitForStarted(10000))
            qFatal("smtp server did not start");
        QElapsedTimer t;
        t.start();
        // Waits for a complete line, because a single read may bring only part of it. Gives up
        // after about 20 seconds.
        while (!m_process.canReadLine() && t.elapsed() < 20000)
            m_process.waitForReadyRead(200);
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("READY "))
            qFatal("smtp server not ready: %s", line.constData());
        // Skips the six characters of "READY " and reads the port: "READY 40123" gives 40123.
        m_port = line.mid(6).toInt();
    }
    ~SmtpServer()
    {
        // Closing the server's standard input asks it to end. If it has not done so within 3
        // seconds, it is killed, so no process outlives the test.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    int port() const { return m_port; }
    QList<QJsonObject> received() const
    {
        // Reads 1.json, 2.json and so on up to the first number that cannot be opened. The files
        // are read again on each call, so a test can poll until a message arrives.
        QList<QJsonObject> out;
        for (int n = 1;; ++n) {
            QFile f(m_out + QStringLiteral("/%1.json").arg(n));
            if (!f.open(QIODevice::ReadOnly))
                break;
            out.append(QJsonDocument::fromJson(f.readAll()).object());
        }
        return out;
    }

private:
    // Files in this directory outlive the server object, so each use needs a directory of its own;
    // otherwise received() would count the messages of an earlier test.
    QString m_out;
    QProcess m_process;
    int m_port = 0;
};

bool run(const QStringList &args)
{
    QProcess p;
    // Both channels are merged so that the warning below shows everything openssl wrote.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    p.waitForFinished(30000);
    if (p.exitCode() != 0)
        qWarning("openssl: %s", p.readAll().constData());
    return p.exitCode() == 0;
}

// A throwaway certificate authority and a server certificate for 127.0.0.1 it signed.
bool makeCa(const QString &dir, const QString &name)
{
    // Prefix of all files made here: the authority's key and certificate end in -ca.key and
    // -ca.pem, the server's in -server.key and -server.pem.
    const QString ca = dir + QLatin1Char('/') + name;
    QFile ext(ca + QStringLiteral("-ext.cnf"));
    ext.open(QIODevice::WriteOnly);
    // The client connects to an IP address, so the certificate has to name that address as an
    // alternative name in order to match.
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    // Closed before openssl runs, so that the text is on disk when the last step reads it.
    ext.close();
    // Three steps, each needing the files of the one before: the self-signed authority, the
    // server's key with its request, and the signing of that request. The && stops at the first
    // failure. -nodes leaves the keys without a passphrase, so openssl does not stop to ask for
    // one.
    return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name + " CA",
                "-keyout", ca + "-ca.key", "-out", ca + "-ca.pem"}) &&
           run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                ca + "-server.key", "-out", ca + "-server.csr"}) &&
           run({"x509", "-req", "-in", ca + "-server.csr", "-CA", ca + "-ca.pem", "-CAkey", ca + "-ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", ca + "-ext.cnf", "-out", ca + "-server.pem"});
}

} // namespace

// One object serves one engine and keeps its database, connection and home directory for all its
// tests.
class TestNotas : public QObject
{
    Q_OBJECT

public:
    explicit TestNotas(std::string engine)
        : m_engine(std::move(engine))
    {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void newNoteDefaultsAndNumbering();
    void beforePostRulesKeepTheRecordInEdit();
    void alertSwitch();
    void whoSeesWhichNotes_data();
    void whoSeesWhichNotes();
    void singleNoteAndViewedNote();
    void deletingANoteWithFilesAsksTwice();
    void attachedFileRows();
    void mailWithoutMailboxSavesAndSendsNothing();
    void mailIsReceived_data();
    void mailIsReceived();
    void mailFailuresAreShownAndTheNoteStays_data();
    void mailFailuresAreShownAndTheNoteStays();
    void notesButton();
    void windowScriptAddsAMailedAlertWithAFile();
    void printButtonPrintsTheTargetsNotesThroughTheCompanion();
    void screenshot();

private:
    SDCOMConnection *server() { return &m_module->connection(); }
    // Runs body inside the notes window of FrmPrueba (whole screen) as ANA.
    void inWindow(const std::function<void(TFrmNotas &)> &body, const QString &field = {},
                  const QString &value = {})
    {
        // The runner takes the place of the modal loop: PGenerarNotas calls it once the window is
        // set up, so body sees the notes already loaded, and the call returns when body is done.
        TFrmNotas::setModalRunner([&](TFrmNotas &w) {
            w.show();
            body(w);
            w.close();
        });
        TFrmNotas window;
        // An empty field selects the notes of the screen as a whole; otherwise the window handles
        // the notes for that field and value. "Número" is the label for the field in the window
        // title.
        window.PGenerarNotas(nullptr, server(), QStringLiteral("ANA"), QStringLiteral("FrmPrueba"),
                             QStringLiteral("Prueba"), field, QStringLiteral("Número"), value);
        // The runner is static and refers to local variables of this call, so it must not stay
        // installed afterwards.
        TFrmNotas::setModalRunner({});
    }
    void note(int number, const QString &user, const QString &kind, const Variant &field = Variant::null(),
              const Variant &value = Variant::null(), const QString &form = QStringLiteral("FrmPrueba"))
    {
        // Writes the row directly, bypassing the window's defaults and rules. That allows notes of
        // other users, other forms and chosen numbers. Without field and value the note belongs to
        // the whole screen.
        m_db->insert(QStringLiteral("GN_NOTAS"),
                     {{QStringLiteral("FOR_NOTA"), form},
                      {QStringLiteral("RMT_NOTA"), number},
                      {QStringLiteral("TEM_NOTA"), QStringLiteral("Tema %1").arg(number)},
                      {QStringLiteral("USU_NOTA"), user},
                      {QStringLiteral("TIP_ALER"), kind},
                      {QStringLiteral("ALE_NOTA"), QStringLiteral("N")},
                      {QStringLiteral("CAM_NOTA"), field},
                      {QStringLiteral("CON_CAMP"), value}});
    }
    void writeSettings(int port, const QString &tls, const QString &caFile, bool auth = true, int timeout = 3)
    {
        // Rewrites the mail section of the settings file under the temporary home, which
        // QUORVA_HOME points to.
        IniFile ini(m_home.path() + QStringLiteral("/Version/textos.ini"));
        ini.writeString(QStringLiteral("CORREO"), QStringLiteral("SERVIDOR"), QStringLiteral("127.0.0.1"));
        ini.writeInteger(QStringLiteral("CORREO"), QStringLiteral("PORT"), port);
        // At most one of the two switches is "S": "tls" encrypts from the first byte, "starttls"
        // upgrades an open connection, and any other mode leaves both off.
        ini.writeString(QStringLiteral("CORREO"), QStringLiteral("USEASSL"),
                        tls == QLatin1String("tls") ? "S" : "N");
        ini.writeString(QStringLiteral("CORREO"), QStringLiteral("USETLS"),
                        tls == QLatin1String("starttls") ? "S" : "N");
        // The sense is reversed: "S" here means sending without a login.
        ini.writeString(QStringLiteral("CORREO"), QStringLiteral("USEAEXCHANGE"), auth ? "N" : "S");
        ini.writeString(QStringLiteral("CORREO"), QStringLiteral("CAFILE"), caFile);
        ini.writeInteger(QStringLiteral("CORREO"), QStringLiteral("TIMEOUT"), timeout);
    }
    // Inserts and posts a mailed note with two lines, a text and, after it is stored, one attached file.
    void postMailedNote(TFrmNotas &w, bool withFile);
    // Shortens the many field accesses below; the pointer belongs to the dataset.
    Field *f(DataSet *ds, const char *name) { return ds->fieldByName(QLatin1String(name)); }

    std::string m_engine;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ModuleConnection> m_module;
    ScriptedDialogs m_dialogs;
    // Lasts for the whole test case, so init only has to clear the recorded dialogs and does not
    // set them up again.
    std::unique_ptr<ScopedDialogs> m_scope;
    // Removed with its contents when the test object is destroyed, so each engine begins with an
    // empty home.
    QTemporaryDir m_home;
    // False when openssl could not make the certificates; the encrypted cases of mailIsReceived
    // then fail with a clear message.
    bool m_haveCerts = false;
    // Kept as hex text because setPassword has to seal with the same key that went into the
    // environment.
    QByteArray m_keyText;

    // Stores ANA's mailbox password sealed for the server the module talks to.
    void setPassword(const QString &password)
    {
        // The password must be sealed with the key of the server that will open it. For SQLite
        // that is the key generated in initTestCase; for other engines it comes from the settings
        // of the database's server.
        const appserver::SecretCipher cipher = m_engine == "sqlite"
                                                   ? appserver::SecretCipher::fromKeyText(m_keyText)
                                                   : m_db->server().settings().cipher;
        appserver::UserAccounts::setMailboxPassword(m_db->server().database(), cipher, QStringLiteral("ANA"),
                                                    password);
    }
};

void TestNotas::initTestCase()
{
    qInfo("engine: %s", m_engine.c_str());
    // The in-process server of the SQLite bridge takes its sealing key from the environment.
    QByteArray key(32, '\0');
    // Eight values of 32 bits fill the 32 bytes of the key.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), 8);
    m_keyText = key.toHex();
    // Has to be set before the module connection is created, because the in-process server reads
    // it from there.
    qputenv("QUORVA_APPSERVER_KEY", m_keyText);
    m_db = std::make_unique<TestDatabase>(TestDatabase::freshUrl(m_engine));
    // The employee is needed later, when windowScriptAddsAMailedAlertWithAFile creates an
    // assignment for number 1001.
    m_db->company(1).employee(1001, QStringLiteral("Ana"), QStringLiteral("Ruiz"));
    m_module = std::make_unique<ModuleConnection>(*m_db);
    m_scope = std::make_unique<ScopedDialogs>(m_dialogs);
    qputenv("QUORVA_HOME", m_home.path().toUtf8());
    // writeSettings puts its file into this directory, so it has to exist first.
    QDir().mkpath(m_home.path() + QStringLiteral("/Version"));
    // Two separate authorities: the mail server shows a certificate signed by the first, and the
    // failure tests make the client accept only the second.
    m_haveCerts =
        makeCa(m_home.path(), QStringLiteral("trusted")) && makeCa(m_home.path(), QStringLiteral("unknown"));
    // The print companion, where an installation puts it.
    QDir().mkpath(m_home.path() + QStringLiteral("/lib"));
    QFile::link(QStringLiteral(QVENOTA_LIBRARY), m_home.path() + QStringLiteral("/lib/libQVeNota.so"));
}

void TestNotas::cleanupTestCase()
{
    // Taken down in reverse: the module connection must be gone before the database it works on.
    m_scope.reset();
    m_module.reset();
    m_db.reset();
}

void TestNotas::init()
{
    // The file rows go before the notes they belong to.
    m_db->exec(QStringLiteral("DELETE FROM GN_NFILE"));
    m_db->exec(QStringLiteral("DELETE FROM GN_NOTAS"));
    // Without this, a mailbox from an earlier test would let
    // mailWithoutMailboxSavesAndSendsNothing send something.
    m_db->exec(QStringLiteral("UPDATE GN_USUAR SET USU_MBOX = NULL, PAS_MBOX = NULL"));
    m_dialogs.clear();
}

void TestNotas::newNoteDefaultsAndNumbering()
{
    // A note with number 7 on another form. The first note of FrmPrueba must still get number 1,
    // since numbers are counted per form.
    note(7, QStringLiteral("LUIS"), QStringLiteral("U"), QStringLiteral("RMT_EASI"), QStringLiteral("99"),
         QStringLiteral("FrmOtra"));
    inWindow([&](TFrmNotas &w) {
        DataSet *ds = w.QryGnNotas();
        // The note of the other form is not listed here.
        QVERIFY(ds->isEmpty());
        ds->insert();
        QCOMPARE(f(ds, "ALE_NOTA")->asString(), QStringLiteral("N"));
        QCOMPARE(f(ds, "MOS_NOTA")->asString(), QStringLiteral("S")); // set after the alert rule ran
        QVERIFY(f(ds, "PRI_ALER")->isNull());
        QCOMPARE(f(ds, "TIP_ALER")->asString(), QStringLiteral("U"));
        QCOMPARE(f(ds, "USU_NOTA")->asString(), QStringLiteral("ANA"));
        QCOMPARE(f(ds, "USU_ALTE")->asString(), QStringLiteral("ANA"));
        QCOMPARE(f(ds, "FOR_NOTA")->asString(), QStringLiteral("FrmPrueba"));
        QCOMPARE(f(ds, "ACT_ESTA")->asString(), QStringLiteral("A"));
        QVERIFY(f(ds, "CAM_NOTA")->isNull());
        // The subject has no default for a note on the whole screen and must be filled in before
        // the post.
        f(ds, "TEM_NOTA")->setValue(QStringLiteral("Primera"));
        ds->post();
        // The number is assigned by the post, so it is read only now.
        QCOMPARE(w.FRMT_NOTA(), 1);
        QVERIFY(w.gBoModificado());
    });
    QCOMPARE(m_db->value(QStringLiteral("GN_NOTAS"), QStringLiteral("RMT_NOTA"),
                         QStringLiteral("FOR_NOTA = 'FrmPrueba'"))
                 .toInt(),
             1);
    // The next note of the form, on a field value this time, takes the form's largest number plus 1.
    note(5, QStringLiteral("LUIS"), QStringLiteral("U"), QStringLiteral("COD_EMPL"), QStringLiteral("3"));
    inWindow(
        [&](TFrmNotas &w) {
            DataSet *ds = w.QryGnNotas();
            ds->insert();
            QCOMPARE(f(ds, "CAM_NOTA")->asString(), QStringLiteral("RMT_EASI"));
            // On a field value the subject starts out as that value, so this note can be posted
            // without typing anything.
            QCOMPARE(f(ds, "TEM_NOTA")->asString(), QStringLiteral("42"));
            QCOMPARE(f(ds, "CON_CAMP")->asString(), QStringLiteral("42"));
            ds->post();
            QCOMPARE(w.FRMT_NOTA(), 6);
            // Form title, field label and value, joined with hyphens.
            QCOMPARE(w.windowTitle(), QStringLiteral("Prueba-Número-42"));
        },
        QStringLiteral("RMT_EASI"), QStringLiteral("42"));
    QCOMPARE(
        m_db->count(QStringLiteral("GN_NOTAS"), QStringLiteral("FOR_NOTA = 'FrmPrueba' AND RMT_NOTA = 6 AND "
                                                               "CAM_NOTA = 'RMT_EASI'")),
        1);
}

void TestNotas::beforePostRulesKeepTheRecordInEdit()
{
    inWindow([&](TFrmNotas &w) {
        DataSet *ds = w.QryGnNotas();
        ds->insert();
        // Posts and returns the message of the refusal, or a fixed marker when the record was
        // stored, so each rule can be checked with one comparison.
        const auto refused = [&] {
            try {
                ds->post();
            } catch (const Exception &e) {
                return e.message();
            }
            return QStringLiteral("<guardada>");
        };
        // The rules are met one at a time: first the subject, then the date of an alert, then its
        // priority. Each step below fills in just enough to reach the next.
        QCOMPARE(refused(), QStringLiteral("No Existe Tema/Objeto de NOTA/ALERTA!!!"));
        f(ds, "TEM_NOTA")->setValue(QStringLiteral("Recordatorio"));
        f(ds, "ALE_NOTA")->setValue(QStringLiteral("S"));
        QCOMPARE(refused(), QStringLiteral("No Existe Fecha de Control Para Cumplimiento de Alerta!!"));
        f(ds, "FEC_ALER")->setValue(DateTime::encodeDate(2027, 1, 10));
        // Cleared by hand, because switching an alert on fills in a priority, as alertSwitch
        // shows.
        f(ds, "PRI_ALER")->clear();
        QCOMPARE(refused(), QStringLiteral("No Existe Prioridad de Alerta!!"));
        // After three refusals the record is still being inserted and keeps what was typed, so the
        // user can correct it and post again.
        QCOMPARE(ds->state(), DataSetState::Insert);
        QCOMPARE(f(ds, "TEM_NOTA")->asString(), QStringLiteral("Recordatorio"));
        f(ds, "PRI_ALER")->setValue(QStringLiteral("0"));
        QCOMPARE(refused(), QStringLiteral("<guardada>"));
        // An edit stamps the server's time and "M".
        ds->edit();
        // The mark is set as soon as editing begins, not when the record is posted.
        QCOMPARE(f(ds, "ACT_ESTA")->asString(), QStringLiteral("M"));
        ds->post();
    });
    QCOMPARE(m_db->count(QStringLiteral("GN_NOTAS"),
                         QStringLiteral("ACT_ESTA = 'M' AND ALE_NOTA = 'S' AND PRI_ALER = '0'")),
             1);
}

void TestNotas::alertSwitch()
{
    inWindow([&](TFrmNotas &w) {
        DataSet *ds = w.QryGnNotas();
        // The widgets are looked up by name and checked together, so a missing one ends the test
        // before it is used.
        auto *box = w.findChild<QCheckBox *>(QStringLiteral("DbcAleNota"));
        auto *priority = w.findChild<QComboBox *>(QStringLiteral("DbcPriAler"));
        auto *date = w.findChild<QWidget *>(QStringLiteral("DbeFecAler"));
        QVERIFY(box && priority && date);
        ds->insert();
        f(ds, "TEM_NOTA")->setValue(QStringLiteral("Alerta"));
        QVERIFY(!priority->isEnabled());
        // Clicks the indicator near the left edge, so that the data-aware box writes the field the
        // way a user would make it do.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QCOMPARE(f(ds, "ALE_NOTA")->asString(), QStringLiteral("S"));
        // Switching on gives the priority "1", which the list shows as "Media".
        QCOMPARE(f(ds, "PRI_ALER")->asString(), QStringLiteral("1"));
        QCOMPARE(priority->currentText(), QStringLiteral("Media"));
        QCOMPARE(f(ds, "MOS_NOTA")->asString(), QStringLiteral("S"));
        QVERIFY(priority->isEnabled() && date->isEnabled());
        // Fills the other alert fields too, so that switching off has something to reset.
        f(ds, "FEC_ALER")->setValue(DateTime::encodeDate(2027, 2, 1));
        f(ds, "COR_ALER")->setValue(QStringLiteral("S"));
        f(ds, "CUM_ALER")->setValue(QStringLiteral("S"));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QCOMPARE(f(ds, "ALE_NOTA")->asString(), QStringLiteral("N"));
        // Switching off makes date and priority null, while the two yes/no fields go back to "N".
        QVERIFY(f(ds, "FEC_ALER")->isNull());
        QVERIFY(f(ds, "PRI_ALER")->isNull());
        QCOMPARE(f(ds, "CUM_ALER")->asString(), QStringLiteral("N"));
        QCOMPARE(f(ds, "COR_ALER")->asString(), QStringLiteral("N"));
        // A null priority leaves nothing selected in the list.
        QCOMPARE(priority->currentIndex(), -1);
        QVERIFY(!priority->isEnabled() && !date->isEnabled());
        // Discards the record, so the window closes without an unfinished insert and nothing is
        // stored.
        ds->cancel();
    });
}

void TestNotas::whoSeesWhichNotes_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<int>>("listed");
    // 1 ANA's own, screen; 2 LUIS generic, screen; 3 LUIS user, screen; 4 ANA's, field value 42;
    // 5 LUIS generic on 42; 6 LUIS user on 42; 7 ANA's on 43.
    QTest::newRow("screen") << QString() << QString() << QList<int>{1, 2};
    // Note 7 has the same field but the value 43, so it is not listed.
    QTest::newRow("value 42") << QStringLiteral("RMT_EASI") << QStringLiteral("42") << QList<int>{4, 5};
    // With no notes for the value, PExistenNotas must answer false as well.
    QTest::newRow("value 44") << QStringLiteral("RMT_EASI") << QStringLiteral("44") << QList<int>{};
}

void TestNotas::whoSeesWhichNotes()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QList<int>, listed);
    note(1, QStringLiteral("ANA"), QStringLiteral("U"));
    note(2, QStringLiteral("LUIS"), QStringLiteral("G"));
    note(3, QStringLiteral("LUIS"), QStringLiteral("U"));
    // The user is stored in lower case here and the note is still expected for ANA, so case does
    // not matter in that comparison.
    note(4, QStringLiteral("ana"), QStringLiteral("U"), QStringLiteral("RMT_EASI"), QStringLiteral("42"));
    note(5, QStringLiteral("LUIS"), QStringLiteral("G"), QStringLiteral("RMT_EASI"), QStringLiteral("42"));
    note(6, QStringLiteral("LUIS"), QStringLiteral("U"), QStringLiteral("RMT_EASI"), QStringLiteral("42"));
    note(7, QStringLiteral("ANA"), QStringLiteral("U"), QStringLiteral("RMT_EASI"), QStringLiteral("43"));
    QList<int> seen;
    inWindow(
        [&](TFrmNotas &w) {
            DataSet *ds = w.QryGnNotas();
            // Collects the numbers in the order the window lists them, so the comparison below
            // checks that order too.
            for (ds->first(); !ds->eof(); ds->next())
                seen.append(f(ds, "RMT_NOTA")->asInteger());
        },
        field, value);
    QCOMPARE(seen, listed);
    TFrmNotas counter;
    // Must agree with the list just read. The form name is passed in lower case and is still
    // found.
    QCOMPARE(counter.PExistenNotas(nullptr, server(), QStringLiteral("ANA"), QStringLiteral("frmprueba"),
                                   field, value, value),
             !listed.isEmpty());
    // Only LUIS's user note on the screen: not counted for ANA.
    m_db->exec(QStringLiteral("DELETE FROM GN_NOTAS WHERE RMT_NOTA <> 3"));
    QVERIFY(!counter.PExistenNotas(nullptr, server(), QStringLiteral("ANA"), QStringLiteral("FrmPrueba"),
                                   QStringLiteral("  "), QString(), QString()));
}

void TestNotas::singleNoteAndViewedNote()
{
    note(1, QStringLiteral("ANA"), QStringLiteral("U"));
    note(2, QStringLiteral("ANA"), QStringLiteral("U"));
    TFrmNotas::setModalRunner([&](TFrmNotas &w) {
        // Two notes fit, but only the requested number 2 is loaded.
        QCOMPARE(w.QryGnNotas()->recordCount(), 1);
        QCOMPARE(f(w.QryGnNotas(), "RMT_NOTA")->asInteger(), 2);
        auto *nav = w.findChild<TQNavegador *>(QStringLiteral("QNavNotas"));
        using N = TQNavegador;
        // No insert button, since the window was opened for one existing note.
        QCOMPARE(nav->VisibleButtons(), (N::NavigateButtons{N::nbDelete, N::nbEdit, N::nbPost, N::nbCancel}));
        // The title is the form's name here and not the title text that was passed in.
        QCOMPARE(w.windowTitle(), QStringLiteral("FrmPrueba"));
    });
    {
        TFrmNotas w;
        w.PGenerarNotaUnica(nullptr, server(), QStringLiteral("ANA"), QStringLiteral("FrmPrueba"),
                            QStringLiteral("Prueba"), QString(), QString(), QString(), 2);
    }
    QString answer;
    // Stands in for the user: changes the note in the window that PVerNota opens and saves it.
    TFrmNotas::setModalRunner([&](TFrmNotas &w) {
        QCOMPARE(w.windowTitle(), QStringLiteral("Nota"));
        QCOMPARE(w.QryGnNotas()->recordCount(), 1);
        w.QryGnNotas()->edit();
        f(w.QryGnNotas(), "DES_NOT1")->setValue(QStringLiteral("visto"));
        w.QryGnNotas()->post();
    });
    {
        TFrmNotas w;
        // The form name in upper case still finds note 1. The call returns only after the runner
        // above has finished, so the answer reflects the saved change.
        answer = w.PVerNota(nullptr, server(), QStringLiteral("ANA"), QStringLiteral("FRMPRUEBA"), 1);
    }
    TFrmNotas::setModalRunner({});
    QCOMPARE(answer, QStringLiteral("S"));
    // Checks the stored row, not only the window's copy of it.
    QCOMPARE(
        m_db->value(QStringLiteral("GN_NOTAS"), QStringLiteral("DES_NOT1"), QStringLiteral("RMT_NOTA = 1"))
            .toString(),
        QStringLiteral("visto"));
}

void TestNotas::deletingANoteWithFilesAsksTwice()
{
    note(1, QStringLiteral("ANA"), QStringLiteral("U"));
    // Two file rows are what makes the second question appear.
    for (const char *path : {"/tmp/a.txt", "/tmp/b.txt"})
        m_db->insert(QStringLiteral("GN_NFILE"), {{QStringLiteral("FOR_NOTA"), QStringLiteral("FrmPrueba")},
                                                  {QStringLiteral("RMT_NOTA"), 1},
                                                  {QStringLiteral("RUT_FILE"), QString::fromLatin1(path)}});
    const QString second =
        QStringLiteral("La nota seleccionada contiene archivos asociados que serán eliminados.\r\n"
                       "Desea continuar?");
    struct Case
    {
        // The scripted answers to the two questions, followed by the rows that must remain and the
        // number of questions expected.
        DialogAnswer first, second;
        int notes, files, questions;
    };
    // The order matters: the note is inserted once, the first two cases refuse and leave it in
    // place, and only the last one deletes it with its files.
    for (const Case &c : {Case{DialogAnswer::No, DialogAnswer::No, 1, 2, 1},
                          Case{DialogAnswer::Yes, DialogAnswer::No, 1, 2, 2},
                          Case{DialogAnswer::Yes, DialogAnswer::Yes, 0, 0, 2}}) {
        m_dialogs.clear();
        m_dialogs.answer(c.first);
        // A second answer is queued only where a second question is expected, so none is left
        // over.
        if (c.questions == 2)
            m_dialogs.answer(c.second);
        inWindow([&](TFrmNotas &w) {
            QCOMPARE(w.QryGnNfile()->recordCount(), 2);
            // Calls the navigator's delete button directly; both questions are answered before the
            // call returns.
            w.findChild<TQNavegador *>(QStringLiteral("QNavNotas"))->BtnClick(TQNavegador::nbDelete);
        });
        QCOMPARE(m_dialogs.shown().size(), c.questions);
        QCOMPARE(m_dialogs.shown().first().text, QStringLiteral("Desea Eliminar el Registro?"));
        QCOMPARE(m_dialogs.shown().first().caption, QStringLiteral("Prueba"));
        if (c.questions == 2)
            QCOMPARE(m_dialogs.shown()[1].text, second);
        // Refusing either question must leave note and files untouched, so there is no state in
        // which only the files are gone.
        QCOMPARE(m_db->count(QStringLiteral("GN_NOTAS")), c.notes);
        QCOMPARE(m_db->count(QStringLiteral("GN_NFILE")), c.files);
    }
}

void TestNotas::attachedFileRows()
{
    note(1, QStringLiteral("ANA"), QStringLiteral("U"));
    const QString file = m_home.path() + QStringLiteral("/informe.txt");
    inWindow([&](TFrmNotas &w) {
        DataSet *files = w.QryGnNfile();
        // Blanks around the chosen path must be trimmed before it goes into the field, as the
        // comparison with RUT_FILE shows.
        m_dialogs.answerFile(QStringLiteral("  ") + file + QStringLiteral(" "));
        w.BtnBuscarArchivoClick();
        QCOMPARE(m_dialogs.shown().last().caption, QStringLiteral("Archivo a Adicionar"));
        QCOMPARE(m_dialogs.shown().last().text, QString()); // no path yet
        // Choosing a file starts a new row and fills in the path, but does not post it; the
        // description can still be added.
        QCOMPARE(files->state(), DataSetState::Insert);
        QCOMPARE(f(files, "RUT_FILE")->asString(), file);
        QCOMPARE(f(files, "RMT_NOTA")->asInteger(), 1);
        f(files, "DES_FILE")->setValue(QStringLiteral("Informe"));
        files->post();
        QCOMPARE(files->recordCount(), 1);
        // Opening a file that is not there says so.
        m_dialogs.clear();
        // The path was only recorded and no such file was ever written, so opening it has to fail.
        w.BtnAbrirClick();
        QCOMPARE(m_dialogs.shown().size(), 1);
        QVERIFY(m_dialogs.shown()[0].text.startsWith(QStringLiteral("Error al Abrir el Archivo: ")));
        QCOMPARE(m_dialogs.shown()[0].caption, QStringLiteral("Notas Quorva HCM"));
        // A new note has no number yet: files wait until it is saved.
        w.QryGnNotas()->insert();
        try {
            files->insert();
            QFAIL("a file row was started for an unsaved note");
        } catch (const Exception &e) {
            // The exception must come from the insert itself, before the user has typed anything
            // about the file.
            QCOMPARE(e.message(), QStringLiteral("Grabe la nota antes de asociarle archivos"));
        }
        // Ends the unfinished note, so that only the note from the start of the test remains.
        w.QryGnNotas()->cancel();
    });
    // Also checks that the row carries the user who added it. The path is passed as a parameter,
    // so it needs no quoting.
    QCOMPARE(m_db->count(QStringLiteral("GN_NFILE"),
                         QStringLiteral("RUT_FILE = :F AND DES_FILE = 'Informe' AND "
                                        "ACT_USUA = 'ANA'"),
                         {file}),
             1);
}

void TestNotas::postMailedNote(TFrmNotas &w, bool withFile)
{
    DataSet *ds = w.QryGnNotas();
    ds->insert();
    f(ds, "TEM_NOTA")->setValue(QStringLiteral("Revisión de jefatura"));
    f(ds, "ALE_NOTA")->setValue(QStringLiteral("S"));
    f(ds, "FEC_ALER")->setValue(DateTime::encodeDate(2027, 3, 15));
    f(ds, "PRI_ALER")->setValue(QStringLiteral("0"));
    f(ds, "DES_NOT1")->setValue(QStringLiteral("Llamar a Luis"));
    f(ds, "DES_NOT3")->setValue(QStringLiteral("Antes del cierre"));
    f(ds, "LIT_NOTA")->setValue(QStringLiteral("Texto largo"));
    f(ds, "USU_ALTE")->setValue(QStringLiteral("LUIS"));
    // Posting with "S" sends the mail. With a file the first post therefore uses "N": the note
    // must be stored before a file can be attached, and the mail has to wait for the file.
    f(ds, "COR_ALER")->setValue(withFile ? QStringLiteral("N") : QStringLiteral("S"));
    ds->post();
    if (!withFile)
        return;
    // The file is attached once the note is stored, then the note is mailed with it.
    const QString path = m_home.path() + QStringLiteral("/acta ñ.txt");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write("contenido del acta\n");
    // Written and closed before it is attached, so its content can be read when the mail is built.
    out.close();
    m_dialogs.answerFile(path);
    w.BtnBuscarArchivoClick();
    f(w.QryGnNfile(), "DES_FILE")->setValue(QStringLiteral("Acta firmada"));
    // The file row has to be posted before the note is, because posting the note sends the mail.
    w.QryGnNfile()->post();
    ds->edit();
    f(ds, "COR_ALER")->setValue(QStringLiteral("S"));
    // The second post sends the mail, now with the file.
    ds->post();
}

void TestNotas::mailWithoutMailboxSavesAndSendsNothing()
{
    // The server is running and reachable, so a missing mail can only be due to the missing
    // mailboxes, which init has cleared.
    SmtpServer smtp(QStringLiteral("plain"), m_home.path() + QStringLiteral("/none"));
    writeSettings(smtp.port(), QStringLiteral("plain"), QString(), false);
    inWindow([&](TFrmNotas &w) { postMailedNote(w, false); });
    // The note keeps its wish to be mailed although nothing was sent, and the user sees no
    // message.
    QCOMPARE(m_db->count(QStringLiteral("GN_NOTAS"), QStringLiteral("COR_ALER = 'S'")), 1);
    QVERIFY(m_dialogs.shown().isEmpty());
    // An absence cannot be polled for, so the test gives a mail a short time to arrive before it
    // looks.
    QTest::qWait(200);
    QVERIFY(smtp.received().isEmpty());
}

void TestNotas::mailIsReceived_data()
{
    QTest::addColumn<QString>("mode");
    // The mode goes both to the server and into the client's settings, so the two sides agree.
    QTest::newRow("plain with authentication") << QStringLiteral("plain");
    QTest::newRow("implicit TLS") << QStringLiteral("tls");
    QTest::newRow("STARTTLS") << QStringLiteral("starttls");
}

void TestNotas::mailIsReceived()
{
    QFETCH(QString, mode);
    // Fails outright instead of skipping, so missing certificates do not pass unnoticed.
    if (mode != QLatin1String("plain") && !m_haveCerts)
        QFAIL("openssl could not make the test certificates");
    const QString dir = m_home.path();
    // One directory for each data row, with the blanks of its name replaced, because received()
    // counts whatever lies there.
    SmtpServer smtp(mode,
                    dir + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'),
                    {"--user", "ana@quorva.test", "--password", "secreto-ana", "--cert",
                     dir + "/trusted-server.pem", "--key", dir + "/trusted-server.key"});
    // The plain mode needs no authority; the encrypted modes name the one that signed the server's
    // certificate.
    writeSettings(smtp.port(), mode, mode == QLatin1String("plain") ? QString() : dir + "/trusted-ca.pem");
    m_db->exec(QStringLiteral(
        "UPDATE GN_USUAR SET USU_MBOX = 'ana@quorva.test', NOM_USUA = 'Ana Ruiz' WHERE COD_USUA = 'ANA'"));
    m_db->exec(QStringLiteral("UPDATE GN_USUAR SET USU_MBOX = 'luis@quorva.test' WHERE COD_USUA = 'LUIS'"));
    setPassword(QStringLiteral("secreto-ana"));
    inWindow([&](TFrmNotas &w) { postMailedNote(w, true); });
    // The one dialog is the file selection from attaching the file. A second one would be an error
    // from the sending, and its text is printed.
    QVERIFY2(m_dialogs.shown().size() == 1, qPrintable(m_dialogs.texts().join(QStringLiteral(" | "))));
    QCOMPARE(m_dialogs.shown()[0].kind, DialogKind::OpenFile);
    // The server writes its file in another process, so the message may appear a little after the
    // window has closed.
    QTRY_COMPARE(smtp.received().size(), 1);
    const QJsonObject m = smtp.received().first();
    QCOMPARE(m[QStringLiteral("login")].toString(), QStringLiteral("ana@quorva.test"));
    // Proves that the encrypted modes really were encrypted and did not fall back to a plain
    // connection.
    QCOMPARE(m[QStringLiteral("tls")].toBool(), mode != QLatin1String("plain"));
    QCOMPARE(m[QStringLiteral("mail_from")].toString(), QStringLiteral("ana@quorva.test"));
    QCOMPARE(m[QStringLiteral("rcpt_tos")].toArray(), QJsonArray{QStringLiteral("luis@quorva.test")});
    QCOMPARE(m[QStringLiteral("from")].toString(), QStringLiteral("Ana Ruiz <ana@quorva.test>"));
    QCOMPARE(m[QStringLiteral("to")].toString(), QStringLiteral("luis@quorva.test"));
    QCOMPARE(m[QStringLiteral("subject")].toString(), QStringLiteral("Revisión de jefatura"));
    const QStringList lines = m[QStringLiteral("body")].toString().split(QStringLiteral("\r\n"));
    // The body starts with an empty line. The date is written day first, and priority "0" reads
    // "Alta". Lines are numbered by their field, so the empty second one leaves 1 followed by 3.
    QCOMPARE(lines, (QStringList{QString(), QStringLiteral("Fecha: 15/03/2027"),
                                 QStringLiteral("Prioridad: Alta"), QString(),
                                 QStringLiteral("1: Llamar a Luis"), QStringLiteral("3: Antes del cierre"),
                                 QStringLiteral("Texto: "), QStringLiteral("Texto largo"), QString(),
                                 QStringLiteral("Archivo: acta ñ.txt"), QStringLiteral("Acta firmada")}));
    const QJsonArray files = m[QStringLiteral("attachments")].toArray();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0][QStringLiteral("filename")].toString(), QStringLiteral("acta ñ.txt"));
    // The content travels as base64 in the JSON file and is compared byte for byte after decoding.
    QCOMPARE(QByteArray::fromBase64(files[0][QStringLiteral("data")].toString().toLatin1()),
             QByteArray("contenido del acta\n"));
}

void TestNotas::mailFailuresAreShownAndTheNoteStays_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QString>("expected"); // the start of the text shown
    QTest::addColumn<bool>("errorBox");    // the send error's box (else the plain message box)
    // "down" is not a mode of the server but a sign for the test to stop it before sending.
    QTest::newRow("server down") << QStringLiteral("down") << "secreto-ana" << QString()
                                 << "Imposible conectar con el servidor \"127.0.0.1\"\r" << false;
    // The server expects "secreto-ana", so the connection succeeds and the login is refused. This
    // is the one row that ends in the error box.
    QTest::newRow("wrong password") << QStringLiteral("starttls") << "otra"
                                    << "trusted"
                                    << "Error enviando correo electrónico. \r\nESmtpReplyError: " << true;
    // The client knows only the other authority, so it cannot verify the server's certificate and
    // gives up before logging in.
    QTest::newRow("unknown CA") << QStringLiteral("tls") << "secreto-ana"
                                << "unknown"
                                << "Imposible conectar con el servidor \"127.0.0.1\"\r" << false;
    QTest::newRow("STARTTLS with unknown CA")
        << QStringLiteral("starttls") << "secreto-ana"
        << "unknown"
        << "Imposible conectar con el servidor \"127.0.0.1\"\r" << false;
    // The server in this mode has to be given up on through the configured time-out.
    QTest::newRow("silent server") << QStringLiteral("silent") << "secreto-ana" << QString()
                                   << "Imposible conectar con el servidor \"127.0.0.1\"\r" << false;
}

void TestNotas::mailFailuresAreShownAndTheNoteStays()
{
    QFETCH(QString, mode);
    QFETCH(QString, password);
    QFETCH(QString, ca);
    QFETCH(QString, expected);
    QFETCH(bool, errorBox);
    const QString dir = m_home.path();
    // For "down" a plain server is started all the same, to obtain a port that was free on this
    // machine.
    const QString serverMode = mode == QLatin1String("down") ? QStringLiteral("plain") : mode;
    auto smtp = std::make_unique<SmtpServer>(
        serverMode,
        dir + QStringLiteral("/fail-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'),
        QStringList{"--user", "ana@quorva.test", "--password", "secreto-ana", "--cert",
                    dir + "/trusted-server.pem", "--key", dir + "/trusted-server.key"});
    const int port = smtp->port();
    // With the server gone nothing listens on that port, and the connection is refused.
    if (mode == QLatin1String("down"))
        smtp.reset();
    // A short time-out of 2 keeps the silent case quick.
    writeSettings(port, serverMode, ca.isEmpty() ? QString() : dir + "/" + ca + "-ca.pem", true, 2);
    m_db->exec(QStringLiteral("UPDATE GN_USUAR SET USU_MBOX = 'ana@quorva.test' WHERE COD_USUA = 'ANA'"));
    m_db->exec(QStringLiteral("UPDATE GN_USUAR SET USU_MBOX = 'luis@quorva.test' WHERE COD_USUA = 'LUIS'"));
    setPassword(password);
    QElapsedTimer t;
    t.start();
    inWindow([&](TFrmNotas &w) { postMailedNote(w, false); });
    // The limit is generous because it also covers opening the window and storing the note.
    QVERIFY2(t.elapsed() < 20000, "the mail did not give up within its time-out");
    // One failure must give one message, not a series of them.
    QCOMPARE(m_dialogs.shown().size(), 1);
    const ScriptedDialogs::Shown shown = m_dialogs.shown()[0];
    QVERIFY2(shown.text.startsWith(expected),
             qPrintable(QString(shown.text).replace('\r', '|').replace('\n', '|')));
    // The fixed beginning alone would not help the user, so the text must be longer than that.
    QVERIFY(shown.text.size() > expected.size()); // the transport's own reason follows
    // The reason comes from the mail exchange, and the password must not turn up in it.
    QVERIFY(!shown.text.contains(password));
    QCOMPARE(shown.kind, errorBox ? DialogKind::Error : DialogKind::Information);
    if (errorBox)
        QCOMPARE(shown.caption, QStringLiteral("Prueba"));
    // The note was stored although the mail failed.
    QCOMPARE(m_db->count(QStringLiteral("GN_NOTAS"), QStringLiteral("TEM_NOTA = 'Revisión de jefatura'")), 1);
    // In the "down" case there is no server left to ask.
    if (smtp)
        QVERIFY(smtp->received().isEmpty());
}

void TestNotas::notesButton()
{
    QWidget form;
    auto *button = new TQNotas(&form);
    button->setObjectName(QStringLiteral("NotasQuorva"));
    button->SetServidor(server());
    button->setUsuario(QStringLiteral("ANA"));
    button->setForma(QStringLiteral("FrmPrueba"));
    button->setTituloForma(QStringLiteral("Prueba"));
    QCOMPARE(button->size(), QSize(28, 28));
    // The glyph tells whether notes exist: "NOTAS" without any, "NOTASB" with at least one.
    QCOMPARE(button->glyphName(), QStringLiteral("NOTAS"));
    QVERIFY(!button->ExistenNotas());

    // A field without a dataset fails before any window is shown.
    button->setCampo(QStringLiteral("RMT_NOTA"));
    // Set by the runner, so it stays false as long as no notes window opens.
    bool shown = false;
    TFrmNotas::setModalRunner([&](TFrmNotas &) { shown = true; });
    QTest::mouseClick(button, Qt::LeftButton);
    // Polled, as the message may come after the click has returned.
    QTRY_COMPARE(m_dialogs.texts(), QStringList{QStringLiteral("La propiedad DataSet no ha sido asiganda.")});
    QVERIFY(!shown);

    // Bound to a dataset that has its own handlers: they keep running, first.
    note(1, QStringLiteral("ANA"), QStringLiteral("U"), QStringLiteral("RMT_NOTA"), QStringLiteral("2"));
    SClientDataSet records;
    records.setObjectName(QStringLiteral("QryRegistros"));
    records.setProviderName(QStringLiteral("DtsPTemporal"));
    records.setRemoteServer(server());
    // Gives the rows null, 1 and 2 without any table of its own. With a single company, each part
    // of the union yields one row.
    records.setCommandText(QStringLiteral("SELECT COD_EMPR AS RMT_NOTA FROM GN_EMPRE UNION ALL SELECT 2 "
                                          "AS RMT_NOTA FROM GN_EMPRE UNION ALL SELECT NULL FROM GN_EMPRE "
                                          "ORDER BY 1"));
    QStringList order;
    // Stands for a handler the form already had. It notes the glyph at the moment it runs, which
    // reveals whether it comes before or after the button's own update.
    records.setHandler(DataSetEvent::AfterScroll, [&](DataSet &) { order.append(button->glyphName()); });
    // Binding must chain to the handler set above and not replace it.
    button->SetDataSet(&records);
    records.open();
    // Rows: null, 1, 2 (nulls first on SQLite, last on PostgreSQL): walk to each by value.
    QVERIFY(records.locate(QStringLiteral("RMT_NOTA"), 2));
    QCOMPARE(button->glyphName(), QStringLiteral("NOTASB"));
    QVERIFY(!order.isEmpty());
    QCOMPARE(order.last(), QStringLiteral("NOTAS")); // the dataset's own handler ran before the update
    // Looks for the null row by walking, because its position differs between the engines.
    for (records.first(); !records.eof(); records.next()) {
        if (records.fieldByName(QStringLiteral("RMT_NOTA"))->isNull())
            break;
    }
    const QString before = button->glyphName();
    QVERIFY(records.fieldByName(QStringLiteral("RMT_NOTA"))->isNull());
    QCOMPARE(button->glyphName(), before); // a null key keeps the glyph
    // Back on a value without notes, the glyph must change back.
    QVERIFY(records.locate(QStringLiteral("RMT_NOTA"), 1));
    QCOMPARE(button->glyphName(), QStringLiteral("NOTAS"));

    // Clicking opens the notes of the current value and then sets the glyph from what is there.
    QString title;
    // Saves a note for the current value without typing a subject, which works because the subject
    // starts out as that value.
    TFrmNotas::setModalRunner([&](TFrmNotas &w) {
        title = w.windowTitle();
        w.QryGnNotas()->insert();
        w.QryGnNotas()->post();
    });
    m_dialogs.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    // The glyph is set again after the window has closed, so the note just added shows at once.
    QTRY_COMPARE(button->glyphName(), QStringLiteral("NOTASB"));
    TFrmNotas::setModalRunner({});
    // No label was set on the button, and the title shows the field's name in its place.
    QCOMPARE(title, QStringLiteral("Prueba-RMT_NOTA-1"));
    QCOMPARE(
        m_db->count(QStringLiteral("GN_NOTAS"), QStringLiteral("CON_CAMP = '1' AND CAM_NOTA = 'RMT_NOTA'")),
        1);

    // Unbinding gives the dataset its own handler back.
    button->SetDataSet(nullptr);
    // Emptied so that only the scroll that follows is counted. Exactly one entry shows that the
    // own handler is back and runs once.
    order.clear();
    records.first();
    QCOMPARE(order.size(), 1);
}

// What a clerk does, step by step through the window-script engine with the real dialogs: on an
// assignment's notes button, a new alert for LUIS, saved, then a file attached and the note mailed.
void TestNotas::windowScriptAddsAMailedAlertWithAFile()
{
    const QString dir = m_home.path();
    SmtpServer smtp(QStringLiteral("starttls"), dir + QStringLiteral("/script"),
                    {"--user", "ana@quorva.test", "--password", "secreto-ana", "--cert",
                     dir + "/trusted-server.pem", "--key", dir + "/trusted-server.key"});
    writeSettings(smtp.port(), QStringLiteral("starttls"), dir + "/trusted-ca.pem");
    m_db->exec(QStringLiteral("UPDATE GN_USUAR SET USU_MBOX = 'ana@quorva.test' WHERE COD_USUA = 'ANA'"));
    m_db->exec(QStringLiteral("UPDATE GN_USUAR SET USU_MBOX = 'luis@quorva.test' WHERE COD_USUA = 'LUIS'"));
    // The same password the server was started with, now sealed for the user who sends.
    setPassword(QStringLiteral("secreto-ana"));
    // Leaves assignment 15 as the only row, so the dataset opens on it.
    m_db->exec(QStringLiteral("DELETE FROM NM_EASIG"));
    m_db->company(1).assignment({.number = 15, .employee = 1001});
    const QString file = dir + QStringLiteral("/resolucion.txt");
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write("resuelve\n");
    // The file has to exist on disk, since its content is sent with the mail.
    out.close();

    QWidget form;
    form.setObjectName(QStringLiteral("FrmNmEasig"));
    form.setWindowTitle(QStringLiteral("Asignación de Jefaturas"));
    SClientDataSet assignments;
    assignments.setObjectName(QStringLiteral("QryNmEasig"));
    assignments.setProviderName(QStringLiteral("DtsPTemporal"));
    assignments.setRemoteServer(server());
    assignments.setCommandText(QStringLiteral("SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = 1"));
    auto *button = new TQNotas(&form);
    button->setObjectName(QStringLiteral("QNotasRmtEasi"));
    button->SetServidor(server());
    button->setUsuario(QStringLiteral("ANA"));
    button->setForma(QStringLiteral("FrmNmEasig"));
    button->setTituloForma(form.windowTitle());
    button->setCampo(QStringLiteral("RMT_EASI"));
    // Bound before the dataset is opened, so the button already follows the first record.
    button->SetDataSet(&assignments);
    assignments.open();
    form.resize(200, 100);
    form.show();
    QCOMPARE(button->glyphName(), QStringLiteral("NOTAS"));

    // For this test the real dialogs take the place of the scripted ones. scope is declared after
    // real and therefore ends first.
    QtDialogs real;
    ScopedDialogs scope(real);
    WindowScript script;
    // The note is posted first, so that it has a number for the file. The file step comes before
    // the click that opens the file dialog. Ticking DbcCorAler and posting again then sends the
    // mail with the attachment.
    QVERIFY2(script.parse(QStringLiteral(R"(
click QNotasRmtEasi
wait FrmNotas visible
click nbInsert
key DbeTemNota Ctrl+A
type DbeTemNota Revisar la asignación 15
click DbcAleNota
type DbeFecAler 15/03/2027
choose DbcUsuAlte Luis Gómez (LUIS)
click nbPost
key FrmNotas Ctrl+3
file %1
click BtnBuscarArchivo
key FrmNotas Ctrl+1
click DbcCorAler
click nbPost
shot /tmp/notas-script-%2.png
key FrmNotas Escape
wait FrmNotas hidden
)")
                              .arg(file, QString::fromStdString(m_engine))),
             qPrintable(script.errorString()));
    script.start();
    // The steps run in the event loop, which the macro keeps going for up to 40 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(script.isFinished(), 40000);
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    // The priority "1" was never chosen in the script; ticking the alert box filled it in.
    QCOMPARE(m_db->count(QStringLiteral("GN_NOTAS"),
                         QStringLiteral("FOR_NOTA = 'FrmNmEasig' AND CAM_NOTA = 'RMT_EASI' AND "
                                        "CON_CAMP = '15' AND ALE_NOTA = 'S' AND PRI_ALER = '1' AND "
                                        "COR_ALER = 'S' AND USU_ALTE = 'LUIS'")),
             1);
    // The script never posts the file row itself, yet the row must be stored by the time the mail
    // is sent.
    QCOMPARE(m_db->count(QStringLiteral("GN_NFILE"),
                         QStringLiteral("FOR_NOTA = 'FrmNmEasig' AND RUT_FILE = :F"), {file}),
             1);
    QTRY_COMPARE(smtp.received().size(), 1);
    const QJsonObject m = smtp.received().first();
    QCOMPARE(m[QStringLiteral("subject")].toString(), QStringLiteral("Revisar la asignación 15"));
    // The script picked the user by the text in the list, and the mail must reach the mailbox of
    // that user.
    QCOMPARE(m[QStringLiteral("rcpt_tos")].toArray(), QJsonArray{QStringLiteral("luis@quorva.test")});
    QVERIFY(m[QStringLiteral("body")].toString().contains(QStringLiteral("Prioridad: Media")));
    QCOMPARE(m[QStringLiteral("attachments")].toArray().size(), 1);
    QCOMPARE(m[QStringLiteral("attachments")].toArray()[0][QStringLiteral("filename")].toString(),
             QStringLiteral("resolucion.txt"));
    QTRY_COMPARE(button->glyphName(), QStringLiteral("NOTASB"));
}

void TestNotas::printButtonPrintsTheTargetsNotesThroughTheCompanion()
{
    // ANA's alert with lines, a long text and two files; a generic note of LUIS; and what she may not
    // print here: LUIS's own note, and a note of hers on a field value.
    note(1, QStringLiteral("ANA"), QStringLiteral("U"));
    m_db->exec(
        QStringLiteral("UPDATE GN_NOTAS SET ALE_NOTA = 'S', PRI_ALER = '0', FEC_ALER = :D, CUM_ALER = 'N', "
                       "COR_ALER = 'S', USU_ALTE = 'LUIS', DES_NOT1 = 'Revisar la resolución', "
                       "DES_NOT3 = 'Llamar al jefe', LIT_NOTA = 'Plazo vence en enero' WHERE RMT_NOTA = 1"),
        {DateTime::encodeDate(2027, 1, 20)});
    // One path in Windows form and one in Unix form, the second without a description. The report
    // must show just the file name for both.
    for (const auto &[path, description] :
         {std::pair{QStringLiteral("C:\\Actas\\resolucion-014.pdf"), QStringLiteral("Resolución firmada")},
          std::pair{QStringLiteral("/srv/actas/anexo tecnico.docx"), QString()}})
        m_db->insert(QStringLiteral("GN_NFILE"), {{QStringLiteral("FOR_NOTA"), QStringLiteral("FrmPrueba")},
                                                  {QStringLiteral("RMT_NOTA"), 1},
                                                  {QStringLiteral("RUT_FILE"), path},
                                                  {QStringLiteral("DES_FILE"), description}});
    note(2, QStringLiteral("LUIS"), QStringLiteral("G"));
    // Only the second line is filled, to see that the report keeps the number 2 in front of it.
    m_db->exec(QStringLiteral("UPDATE GN_NOTAS SET DES_NOT2 = 'Ver contrato vigente' WHERE RMT_NOTA = 2"));
    note(3, QStringLiteral("LUIS"), QStringLiteral("U"));
    note(4, QStringLiteral("ANA"), QStringLiteral("U"), QStringLiteral("RMT_EASI"), QStringLiteral("7"));

    const QString suffix = QString::fromStdString(m_engine);
    // Inside the temporary home, so no PDF from an earlier run can satisfy the check below.
    const QString pdf = m_home.path() + QStringLiteral("/notas-%1.pdf").arg(suffix);
    const QString shot = QStringLiteral("/tmp/notas-%1-vista-previa.png").arg(suffix);
    bool previewed = false;
    // Finds an open window by its object name, as the companion's windows are not reachable
    // through the notes window. Gives null while it is not visible.
    const auto visible = [](const char *name) -> QWidget * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String(name))
                return w;
        return nullptr;
    };
    inWindow([&](TFrmNotas &w) {
        // The preview is modal: it is driven from a timer once it shows, as is the companion's file dialog.
        QTimer::singleShot(0, [&] {
            (void)QTest::qWaitFor([&] { return visible("ReportPreview") != nullptr; }, 10000);
            QWidget *preview = visible("ReportPreview");
            // Without closing a message box that appeared instead, the click below would never
            // return and the test would hang.
            if (!preview) {
                // A message instead of the preview: say which, and close it so the test ends.
                for (QWidget *other : QApplication::topLevelWidgets())
                    if (auto *box = qobject_cast<QMessageBox *>(other); box && box->isVisible()) {
                        qWarning("shown instead of the preview: %s", qPrintable(box->text()));
                        box->reject();
                    }
                QFAIL("the preview never showed");
            }
            previewed = true;
            QTest::qWait(100);
            preview->grab().save(shot);
            // Triggering the action opens a modal file dialog and blocks. The code that fills in
            // that dialog is therefore queued before the trigger.
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY_WITH_TIMEOUT(visible("QuorvaFileDialog"), 10000);
                auto *dialog = qobject_cast<QFileDialog *>(visible("QuorvaFileDialog"));
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(pdf);
                // Called by name because QFileDialog declares accept() as protected.
                QMetaObject::invokeMethod(dialog, "accept");
            });
            preview->findChild<QAction *>(QStringLiteral("ActPdf"))->trigger();
            // Closes the preview, which lets the click on the print button return.
            qobject_cast<QDialog *>(preview)->reject();
        });
        // Blocks while the preview is open; the timer above does its work during this call.
        w.findChild<QToolButton *>(QStringLiteral("BtnImprimir"))->click();
    });
    QVERIFY(previewed);
    QVERIFY2(QFile::exists(pdf), qPrintable(pdf));
    QProcess text;
    // Extracts the text of the PDF to standard output, keeping the layout, so that a label and its
    // value stay on one line.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    // Expected in the output are both notes, the words for "0" and for the yes/no fields, the date
    // day first, the file names without their directories, and "ninguno" for the note without
    // files.
    for (const char *expected :
         {"Nota 1: Tema 1", "1: Revisar la resolución", "3: Llamar al jefe", "Texto: Plazo vence en enero",
          "Alerta: Sí", "Fecha Alerta: 20/01/2027", "Prioridad: Alta", "Cumplida: No", "Correo: Sí a LUIS",
          "resolucion-014.pdf — Resolución firmada", "anexo tecnico.docx", "Nota 2: Tema 2",
          "2: Ver contrato vigente", "Alerta: No", "Archivos: ninguno", "Forma: FrmPrueba", "Usuario: ANA"})
        QVERIFY2(printed.contains(QString::fromUtf8(expected)),
                 qPrintable(QString::fromUtf8(expected) + QStringLiteral("\n") + printed));
    // LUIS's own note and ANA's note on a field value must not be printed for the whole screen.
    QVERIFY2(!printed.contains(QStringLiteral("Tema 3")) && !printed.contains(QStringLiteral("Tema 4")),
             qPrintable(printed));

    // A target without notes is told so; no empty report is previewed.
    QString told;
    inWindow(
        [&](TFrmNotas &w) {
            QTimer::singleShot(0, [&] {
                QMessageBox *box = nullptr;
                (void)QTest::qWaitFor(
                    [&] {
                        box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                        // Waits for either window. A preview that should not be there is then
                        // closed as well and the test fails, instead of waiting for someone to
                        // close it.
                        return box || visible("ReportPreview");
                    },
                    10000);
                if (QWidget *preview = visible("ReportPreview"))
                    qobject_cast<QDialog *>(preview)->reject();
                if (box) {
                    told = box->text();
                    box->reject();
                }
            });
            w.findChild<QToolButton *>(QStringLiteral("BtnImprimir"))->click();
        },
        QStringLiteral("RMT_EASI"), QStringLiteral("999"));
    // Stays empty if no message box came up, so the comparison also catches a wrongly opened
    // preview.
    QCOMPARE(told, QStringLiteral("No hay notas para imprimir."));
}

void TestNotas::screenshot()
{
    note(1, QStringLiteral("ANA"), QStringLiteral("U"));
    // No condition is needed: the note above is the only row in the table.
    m_db->exec(QStringLiteral("UPDATE GN_NOTAS SET ALE_NOTA = 'S', PRI_ALER = '0', FEC_ALER = :D, DES_NOT1 = "
                              "'Revisar la resolución', COR_ALER = 'S', USU_ALTE = 'LUIS'"),
               {DateTime::encodeDate(2027, 1, 20)});
    m_db->insert(QStringLiteral("GN_NFILE"),
                 {{QStringLiteral("FOR_NOTA"), QStringLiteral("FrmPrueba")},
                  {QStringLiteral("RMT_NOTA"), 1},
                  {QStringLiteral("RUT_FILE"), QStringLiteral("/srv/actas/resolucion-2027-014.pdf")},
                  {QStringLiteral("DES_FILE"), QStringLiteral("Resolución firmada")}});
    inWindow([&](TFrmNotas &w) {
        // Gives the window time to lay itself out and paint before it is captured.
        QTest::qWait(50);
        const QString suffix = QString::fromStdString(m_engine);
        w.grab().save(QStringLiteral("/tmp/notas-%1-notas.png").arg(suffix));
        auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("PgcNotas"));
        // The tab with the attached files, as the name of the picture says.
        tabs->setCurrentIndex(2);
        QTest::qWait(20);
        w.grab().save(QStringLiteral("/tmp/notas-%1-archivos.png").arg(suffix));
        // Switches to the list of notes, which the last check expects to be visible.
        w.BtnGridClick();
        QTest::qWait(20);
        w.grab().save(QStringLiteral("/tmp/notas-%1-lista.png").arg(suffix));
        QVERIFY(w.findChild<QWidget *>(QStringLiteral("DbgNotas"))->isVisible());
    });
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The results of the engines are combined bit by bit, so one failing engine makes the exit
    // code non-zero while the others still run.
    int status = 0;
    for (const std::string &engine : testEngines()) {
        // A new object for each engine, so database, home directory and key are never shared
        // between them.
        TestNotas test(engine);
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "test_UNotas.moc"
