// The companions that keep a program's own outputs, loaded by file name and called through their exports
// with the master form's arguments, over a real application server on each engine: dynamic reports
// (QVeDReport), graphs (QVerGrafica), Word merge documents (QVeGnFunci), the report manager (QVeManRepo) and
// mail about the selection (QVeCorreo, to a real SMTP server, Python's aiosmtpd, its workbook read back by
// openpyxl). The windows are driven as a clerk drives them; every window is photographed into the test
// folder.

#include "QVeCorreo/qvecorreo.h"
#include "QVeDReport/qvedreport.h"
#include "QVeGnFunci/qvegnfunci.h"
#include "QVeManRepo/qvemanrepo.h"
#include "QVerGrafica/qvergrafica.h"
#include "appserver/security/secretcipher.h"
#include "appserver/server/applicationserver.h"
#include "appserver/server/useraccounts.h"
#include "appservertestsupport.h"
#include "assignment/DReporte.h"
#include "assignment/UNmEasig.h"
#include "assignment/assignmenttestsupport.h"
#include "companybuilder.h"
#include "context/modulecontext.h"
#include "framework/UCaptura.h"
#include "moduleconnection.h"
#include "platform/core/inifile.h"
#include "platform/core/libraryloader.h"
#include "platform/data/params.h"
#include "platform/rpc/rpchttpserver.h"
#include "server/SClientDataSet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTcpServer>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

using namespace quorva;
using namespace quorva::test;

namespace {

// The tests that seed tables or announce a session use this constant, while the export calls and
// the row filters spell the same name out as a literal. The two spellings must stay equal, because
// the companions look a definition up by program name and number.
const QString program = QStringLiteral("QNmEasig");

// Everything the tests write goes below this folder: the installation, the screenshots, the
// templates and the exported files. The folder is not made here. installCompanions() creates it
// along with home/lib, so it has to run before a helper such as makeTemplate() writes straight
// into the root.
QString testRoot()
{
    return qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/output-companions");
}

QString shots()
{
    return testRoot() + QStringLiteral("/screens");
}

// The companions' folder of an installation, as the loader searches it.
void useCompanionHome()
{
    // The variable belongs to the whole process, so it is set again in each fixture's SetUp,
    // before the test asks for its first export. Python processes started later inherit it as
    // well.
    qputenv("QUORVA_HOME", (testRoot() + QStringLiteral("/home")).toLocal8Bit());
}

// The companions' folder of an installation with the libraries under test, made once per run.
void installCompanions()
{
    // Both suites of this program call this from SetUpTestSuite. A second pass would delete the
    // installation under libraries that may already be loaded, together with the textos.ini that
    // the mail tests write there, so the flag makes the later call a no-op.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The folder of an earlier run goes first because QFile::link() does not replace an existing
    // file: a link left behind would keep pointing at whatever library it was made for.
    QDir(testRoot() + QStringLiteral("/home")).removeRecursively();
    QDir().mkpath(testRoot() + QStringLiteral("/home/lib"));
    // Each macro holds the path of a built library. The link keeps only its file name, so the
    // library is found in home/lib by name, as in an installation, and the build's own file is
    // used without copying it.
    for (const char *file :
         {QVEDREPORT_LIBRARY, QVERGRAFICA_LIBRARY, QVEGNFUNCI_LIBRARY, QVEMANREPO_LIBRARY, QVECORREO_LIBRARY})
        QFile::link(QString::fromUtf8(file), testRoot() + QStringLiteral("/home/lib/") +
                                                 QFileInfo(QString::fromUtf8(file)).fileName());
}

// Runs `step` on the first visible top-level window that `match` accepts, once it shows (the calls
// under test are modal). A window that never shows fails the test and closes every dialog, so the
// test ends instead of hanging.
void when(const std::function<bool(QWidget *)> &match, const std::function<void(QWidget *)> &step,
          const char *what)
{
    // The function only arms a timer and returns at once. The step runs later, from the event loop
    // that the modal call under test spins, so `when` has to be called before that call. What the
    // step captures by reference must still be alive then; the helpers meet this because their
    // locals outlast the blocking export.
    auto *timer = new QTimer;
    // The count is held through a shared pointer because the handler captures by value and is not
    // mutable: a plain captured int could not be incremented inside it.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && match(w)) {
                // Stopped before the step runs, since a step often opens another modal window
                // whose loop would fire this timer again and run the step a second time. The
                // deletion is deferred because this code is the timer's own handler. Qt holds it
                // back until control returns to the loop that called us, so `step` survives the
                // nested dialogs.
                timer->stop();
                timer->deleteLater();
                step(w);
                // Leaving at once matters: the step has usually closed windows, and the list being
                // walked is a snapshot whose remaining pointers may no longer be valid.
                return;
            }
        }
        // At one tick every 10 ms, 1000 fruitless ticks give a window about ten seconds to appear
        // before the test is failed.
        if (++*tries > 1000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "window never shown: " << what;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                // QMessageBox is itself a QDialog, so it has to be tested for first. Its text is
                // added to the failure because a message standing in place of the expected window
                // tends to name the cause, such as a refused definition. Pressing its first button
                // lets the blocked call go on.
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                    ADD_FAILURE() << "message shown instead: " << box->text().toStdString();
                    box->buttons().value(0)->click();
                } else if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) {
                    // Rejecting the dialog ends its modal loop, which returns control to the
                    // export and from there to the test body.
                    d->reject();
                }
            }
        }
    });
    timer->start(10);
}

void whenWindow(const QString &name, const std::function<void(QWidget *)> &step)
{
    // Windows are told apart by object name, not by title, so a caption can change without
    // touching the tests. The name given here is also what a failure prints.
    when([name](QWidget *w) { return w->objectName() == name; }, step, qPrintable(name));
}

// The next message box: its text is kept, and the button of that caption pressed.
void whenMessage(QString *text, const QString &button = QStringLiteral("Aceptar"))
{
    // Matches whichever message box is visible, whatever it says, so just one such wait should be
    // pending at a time. `text` is written when the box shows, not when this function returns: the
    // caller reads it after the modal call, and the string has to live until then.
    when([](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; },
         [=](QWidget *w) {
             auto *box = qobject_cast<QMessageBox *>(w);
             *text = box->text();
             // The caption must match exactly, accents included: "Sí" is not found by "Si".
             for (QAbstractButton *b : box->buttons()) {
                 if (b->text() == button) {
                     b->click();
                     return;
                 }
             }
             // With the button missing the box is still closed, so the test reports the failure
             // and goes on instead of blocking in the box's loop.
             ADD_FAILURE() << "no button " << button.toStdString() << " on " << text->toStdString();
             box->reject();
         },
         "message box");
}

void whenFileDialog(const QString &path)
{
    // Like the other waits, this one is armed before the button that opens the file dialog is
    // pressed, because that press does not return until the dialog has closed.
    whenWindow(QStringLiteral("QuorvaFileDialog"), [=](QWidget *w) {
        auto *d = qobject_cast<QFileDialog *>(w);
        // Typed as a clerk types it: selectFile() waits for the folder's listing, which may come later.
        auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // Only Qt's own file dialog has this line edit; a native one would expose no such child
        // widget.
        ASSERT_NE(name, nullptr);
        name->setText(path);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object
        // system. Going through accept() rather than done() lets the dialog take the typed path as
        // its selected file.
        QMetaObject::invokeMethod(d, "accept");
    });
}

void shoot(QWidget *w, const QString &name)
{
    // grab() renders the widget into a pixmap itself and needs no screen, which is why it works on
    // the offscreen platform. An existing picture of the same name is overwritten, hence the
    // engine suffixes and counters in the names the callers pass.
    QDir().mkpath(shots());
    w->grab().save(shots() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

template<class T>
T *child(QWidget *w, const char *name)
{
    // EXPECT is used because the fatal ASSERT macros work only in functions that return void. The
    // control's name is added to the message, so a renamed control is easy to spot.
    T *c = w->findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

void choose(QWidget *w, const char *combo, const QString &data)
{
    // The entry is found by its data, the code that ends up in the database, and not by the
    // caption the clerk reads. Changing the index emits the combo's signals as a user's choice
    // would, so dependent controls react. An empty `data` looks for an entry whose data is empty,
    // such as "no grouping", and fails if there is none.
    auto *c = child<QComboBox>(w, combo);
    const int i = c->findData(data);
    ASSERT_GE(i, 0) << combo << " " << data.toStdString();
    c->setCurrentIndex(i);
}

void press(QWidget *w, const char *button)
{
    // click() ignores a disabled button and otherwise returns only when the slots have finished.
    // If a slot opens a modal window, the whole dialogue happens inside this call, so the wait for
    // that window must be armed first.
    child<QPushButton>(w, button)->click();
}

// The summary table as text, row by row: "row header: cell | cell".
QStringList tableText(QWidget *w)
{
    // One string per row makes a whole table comparable in a single EXPECT_EQ. The column captions
    // come first under the row name "-", as in "-: N | E | Total", followed by rows such as "A:
    // 100.000 | 250.000 | 350.000".
    auto *t = child<QTableWidget>(w, "GrdResumen");
    QStringList rows;
    QStringList header;
    for (int c = 0; c < t->columnCount(); ++c)
        header.append(t->horizontalHeaderItem(c)->text());
    rows.append(QStringLiteral("-: ") + header.join(QStringLiteral(" | ")));
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList cells;
        // A cell with no item counts as empty text, so an average over no records reads "P:
        // 300.000 |  | 300.000", with nothing between its bars.
        for (int c = 0; c < t->columnCount(); ++c)
            cells.append(t->item(r, c) ? t->item(r, c)->text() : QString());
        rows.append(t->verticalHeaderItem(r)->text() + QStringLiteral(": ") +
                    cells.join(QStringLiteral(" | ")));
    }
    return rows;
}

// What the desktop was asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Collects across tests, because one catcher serves the whole suite; SetUp empties the list so
    // each test counts only its own openings.
    QList<QUrl> urls;
public slots:
    // Has to remain a slot: QDesktopServices calls it by the name "open" given at registration.
    // That and Q_OBJECT in a source file are why the .moc is included at the end.
    void open(const QUrl &url) { urls.append(url); }
};

QJsonObject readDocx(const QString &path)
{
    // The document is judged by a separate Python tool rather than by the code that wrote it. If
    // the tool fails, its error text is reported here and the result is an empty object, so the
    // comparisons that follow fail too instead of passing by accident.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(QUORVA_DOCX_TOOL), QStringLiteral("read"), path});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QStringList strings(const QJsonValue &array)
{
    // A missing key or a value that is not an array turns into an empty list, so a wrong document
    // shows up as a plain mismatch.
    QStringList list;
    for (const QJsonValue &v : array.toArray())
        list.append(v.toString());
    return list;
}

// The item of a list that stands for the field `name`, made the current one.
void pick(QWidget *w, const char *list, const QString &name)
{
    // Fields are recognised by the name in the item's user data, since the visible text may be a
    // label, as on the assignment screen, where NRO_CONT reads "Nro. Contrato".
    auto *l = child<QListWidget>(w, list);
    for (int i = 0; i < l->count(); ++i) {
        if (l->item(i)->data(Qt::UserRole).toString() == name) {
            // The old selection is dropped first so the next button acts on this field alone, even
            // in a list that allows several to be selected.
            l->clearSelection();
            l->setCurrentRow(i);
            return;
        }
    }
    ADD_FAILURE() << list << " has no " << name.toStdString();
}

QStringList listed(QWidget *w, const char *list)
{
    // The order of the list is kept, which lets the callers check where "BtnSubir" moved a column
    // as well as which columns are there.
    auto *l = child<QListWidget>(w, list);
    QStringList names;
    for (int i = 0; i < l->count(); ++i)
        names.append(l->item(i)->data(Qt::UserRole).toString());
    return names;
}

// A PDF's text as poppler reads it, one line each with the runs of blanks made one.
QStringList pdfLines(const QString &pdf)
{
    QProcess p;
    // "-layout" keeps the cells of one printed row on one line of text, and the final "-" sends
    // the result to standard output instead of a file beside the PDF.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    QStringList lines;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Column gaps vary with widths and fonts. A row such as "R-1/2026      1001     100.000"
        // becomes "R-1/2026 1001 100.000", which can be compared as a fixed string.
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            lines.append(simple);
    }
    return lines;
}

// The first page's size in points, as poppler reads it.
QSize pdfPage(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(30000);
    // A size of "841.89 x 595.28" becomes 842 by 595. If nothing matches, the result is QSize(),
    // whose width and height are both -1, so neither the check for a horizontal page nor the one
    // for an upright page can pass.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"))
            .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble())) : QSize();
}

// The rows of a workbook's first sheet, read by openpyxl, each as its cells' texts joined by " | ".
QStringList workbookRows(const QString &xlsx)
{
    QProcess p;
    // values_only gives the stored values without number formats, so an amount the PDF prints as
    // 100.000 reads 100000 here. An empty cell comes back as None and is written as nothing, which
    // leaves the row of the missing value ending in " | ".
    p.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import openpyxl, sys\n"
                        "for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):\n"
                        "    print(' | '.join('' if v is None else str(v) for v in row))"),
         xlsx});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What of `expected` is not found in `lines` in that order (each one a line that starts with it).
QStringList missingInOrder(const QStringList &lines, const QStringList &expected)
{
    QStringList missing;
    // The search resumes after the last match, so order counts: in the lines A, B, C the
    // expectations B, A find B at index 1, continue from index 2 and report A as missing. An
    // expectation that fails leaves the position alone, and the ones after it are still looked
    // for.
    int at = 0;
    for (const QString &e : expected) {
        int found = -1;
        for (int i = at; i < lines.size() && found < 0; ++i)
            if (lines[i].startsWith(e))
                found = i;
        if (found < 0)
            missing.append(e);
        else
            at = found + 1;
    }
    return missing;
}

// A real SMTP server (Python's aiosmtpd) on a free loopback port, taking the login `user`/`password`;
// every message is parsed by Python's own MIME parser into OUT/<n>.json.
class SmtpServer
{
public:
    SmtpServer(const QString &out, const QString &user, const QString &password)
        : m_out(out)
    {
        // Cleared because received() reads numbered files from 1 upwards: a message left by an
        // earlier run would be counted as this run's.
        QDir(m_out).removeRecursively();
        QDir().mkpath(m_out);
        // The script's errors go straight to the test's own error output, which leaves standard
        // output for the line that announces the port.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(QUORVA_SMTP_SCRIPT), QStringLiteral("--mode"),
                         QStringLiteral("plain"), QStringLiteral("--out"), m_out, QStringLiteral("--user"),
                         user, QStringLiteral("--password"), password});
        EXPECT_TRUE(m_process.waitForStarted(10000));
        QElapsedTimer t;
        t.start();
        // The server is usable only once it has printed its first line. The loop polls in short
        // waits for up to about 20 seconds, because a single waitForReadyRead() may return with
        // only part of the line.
        while (!m_process.canReadLine() && t.elapsed() < 20000)
            m_process.waitForReadyRead(200);
        const QByteArray line = m_process.readLine().trimmed();
        EXPECT_TRUE(line.startsWith("READY ")) << line.toStdString();
        // "READY " is six characters long, so "READY 40125" gives port 40125. The script chooses
        // the port, which lets parallel runs live side by side.
        m_port = line.mid(6).toInt();
    }
    ~SmtpServer()
    {
        // Closing the script's standard input comes first and leaves it three seconds to finish.
        // If it is still running then, it is killed and waited for, so the process is gone before
        // the QProcess is destroyed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    int port() const { return m_port; }
    QList<QJsonObject> received() const
    {
        QList<QJsonObject> out;
        // The files are numbered without gaps, so the first one that cannot be opened marks the
        // end, and the list comes back in numeric order. With no message received, 1.json is
        // missing and the list is empty.
        for (int n = 1;; ++n) {
            QFile f(m_out + QStringLiteral("/%1.json").arg(n));
            if (!f.open(QIODevice::ReadOnly))
                break;
            out.append(QJsonDocument::fromJson(f.readAll()).object());
        }
        return out;
    }

private:
    QString m_out;
    QProcess m_process;
    int m_port = 0;
};

// The notes' mail settings in the installation's textos.ini.
void writeMailSettings(int port)
{
    // Lies under the folder that useCompanionHome() announces. The mail test rewrites it while the
    // mail window is open, to switch between the working server and a dead port, so it relies on
    // the settings being read when the clerk presses send.
    IniFile ini(testRoot() + QStringLiteral("/home/Version/textos.ini"));
    ini.writeString(QStringLiteral("CORREO"), QStringLiteral("SERVIDOR"), QStringLiteral("127.0.0.1"));
    ini.writeInteger(QStringLiteral("CORREO"), QStringLiteral("PORT"), port);
    // All three switches are off to suit the test server, which is started with "--mode plain".
    for (const char *key : {"USEASSL", "USETLS", "USEAEXCHANGE"})
        ini.writeString(QStringLiteral("CORREO"), QLatin1String(key), QStringLiteral("N"));
    ini.writeInteger(QStringLiteral("CORREO"), QStringLiteral("TIMEOUT"), 3);
}

// A loopback port nobody listens on.
int closedPort()
{
    // Listening on port 0 makes the system hand out a free port. Once the probe is closed, a
    // connection there meets no listener, which gives the mail window a real connection failure
    // without depending on an outside host.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// The workbook as openpyxl reads it.
QJsonObject readXlsx(const QString &path)
{
    // Unlike workbookRows(), this gives the cells as JSON objects under "rows", each with its
    // value under "v". It reads the workbook that travelled through the mail server as an
    // attachment.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUORVA_READXLSX), path});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The remark of assignment 1. It mixes the characters XML has to escape with a bell character,
// which XML 1.0 does not allow at all. In the merged document the tail 'ad hoc'\aúltimo must
// therefore read 'ad hoc'último, with the bell gone and the rest intact.
const QString remark = QStringLiteral("Jefe <interino> & \"encargado\" 'ad hoc'\aúltimo");

// Each test gets a fresh database, a connection and an open master data set. The helpers share one
// pattern: arm the step for the window, call the export, which blocks until that window closes,
// then return what the step collected. The tests check the result in the table, on the screen and
// in the written file.
class OutputCompanions : public ::testing::TestWithParam<std::string>
{
protected:
    static void SetUpTestSuite()
    {
        // Read when the QApplication is built, so it has to be set before that; it makes the
        // windows work without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and the argv pointers for as long as it lives,
        // which is beyond this function, hence the static storage.
        static int argc = 1;
        static char name[] = "test_output_companions";
        static char *argv[] = {name, nullptr};
        // Only one application object may exist in a process, and the other suite may already have
        // made it.
        if (!qApp)
            new QApplication(argc, argv);
        installCompanions();
        // From here on a request to open a local file ends in the catcher instead of starting a
        // word processor. The handler is registered for the rest of the process, so the catcher is
        // a static that outlives the suite.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher(), "open");
        // The in-process server of the SQLite bridge seals mailbox passwords with the key of its
        // environment; the test seals one the same way.
        QByteArray key(32, '\0');
        // Eight 32-bit numbers fill exactly the 32 bytes of the key (8 x 4), so the count has to
        // change along with the array's size.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), 8);
        // Kept as text because the mail test builds its own cipher from it: a password sealed with
        // another key could not be opened by the server that reads the environment.
        keyText() = key.toHex();
        qputenv("QUORVA_APPSERVER_KEY", keyText());
    }
    static QByteArray &keyText()
    {
        static QByteArray k;
        return k;
    }
    static UrlCatcher &catcher()
    {
        static UrlCatcher c;
        return c;
    }

    void SetUp() override
    {
        // A fresh database for each test, on the engine that the parameter names. Definition
        // numbers therefore start at 1 again, which the row filters count on.
        db = std::make_unique<TestDatabase>(TestDatabase::freshUrl(GetParam()));
        CompanyBuilder company = db->company(1);
        company.employee(1001, QStringLiteral("Ana"), QStringLiteral("Ruiz"))
            .employee(1004, QStringLiteral("Darío"), QStringLiteral("Paz"))
            .employee(1005, QStringLiteral("Eva"), QStringLiteral("Gil"))
            .employee(1007, QStringLiteral("Luis"), QStringLiteral("Mora"));
        // Fills in the fields each record needs; the remaining columns are passed by name through
        // `extra`. `value` is a Variant so that a record can have no head-post value at all, which
        // is not the same as zero.
        const auto assignment = [&](int number, double employee, const char *state, const char *kind,
                                    const Variant &value, const QString &act, const QString &text) {
            CompanyBuilder::Assignment a;
            a.number = number;
            a.employee = employee;
            a.state = QString::fromLatin1(state);
            a.kind = QString::fromLatin1(kind);
            a.extra = {{QStringLiteral("SUE_VJEF"), value},
                       {QStringLiteral("NRO_ACTO"), act},
                       {QStringLiteral("OBS_ERVA"), text}};
            company.assignment(a);
        };
        // The expected figures come from these four records. By state, A is 100000 + 250000 =
        // 350000 and P is 300000, since record 4 has no value. By kind, N is 400000 and E is
        // 250000, and the whole is 650000. Changing a value here changes the totals in several
        // tests.
        assignment(1, 1001, "A", "N", 100000.0, QStringLiteral("R-1/2026"), remark);
        assignment(2, 1004, "A", "E", 250000.0, QStringLiteral("R-2/2026"), QStringLiteral("Prórroga"));
        assignment(3, 1005, "P", "N", 300000.0, QStringLiteral("R-3/2026"), QStringLiteral("Nueva"));
        assignment(4, 1007, "P", "N", Variant::null(), QStringLiteral("R-4/2026"), QString());
        // A second company with an assignment of its own. It makes a lost company filter visible:
        // without this row, a statement run without its parameter would give the same four
        // records.
        db->company(2).employee(2001, QStringLiteral("Otra"), QStringLiteral("Empresa"));
        CompanyBuilder::Assignment other;
        other.number = 9;
        other.employee = 2001;
        db->company(2).assignment(other);

        module = std::make_unique<ModuleConnection>(*db);
        useCompanionHome();
        master = std::make_unique<SClientDataSet>();
        master->setObjectName(QStringLiteral("QryNmEasig"));
        master->setProviderName(QStringLiteral("DtsPNmEasig"));
        master->setRemoteServer(*module);
        // ACT_USUA is in the statement so the tests can see that the definition windows hold it
        // back. The order by number makes the record position equal the assignment number, so
        // setRecNo(3) means assignment 3.
        master->setCommandText(
            QStringLiteral("SELECT RMT_EASI, COD_EMPL, NRO_ACTO, EST_REGI, TIP_REGI, SUE_VJEF, "
                           "OBS_ERVA, ACT_USUA FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR "
                           "ORDER BY RMT_EASI"));
        // The company goes in as a parameter and not as text in the statement. The definitions
        // have to store both parts, or the manager could not run the selection again later.
        params::byName(master->params(), QStringLiteral("COD_EMPR")).value = 1;
        master->open();
        // Four and not five: company 2's assignment is filtered out. The check is fatal because
        // the later figures mean nothing over another selection.
        ASSERT_EQ(master->recordCount(), 4);
        catcher().urls.clear();
    }
    void TearDown() override
    {
        // These properties sit on the application object, which outlives the test. Left set, they
        // would give the next test a session it did not open, and "QuorvaConexion" would still
        // hold the address of a connection about to be destroyed.
        for (const char *p : {"QuorvaConexion", "QuorvaUsuario", "QuorvaPrograma"})
            qApp->setProperty(p, QVariant());
        // Torn down from the user to the used: the data set works through the connection, and the
        // connection through the database.
        master.reset();
        module.reset();
        db.reset();
    }

    std::string engine() const { return GetParam(); }
    QString shot(const char *name) const
    {
        return QString::fromLatin1(name) + QLatin1Char('_') + QString::fromStdString(engine());
    }

    template<class Fn>
    Fn exported(const char *library, const char *name)
    {
        QString error;
        // `Fn` is the export's function pointer type, so the caller's arguments are checked by the
        // compiler against the companion's header. The loader's own message is reported when the
        // library or the symbol is not found.
        auto fn = LibraryLoader::function<Fn>(QString::fromLatin1(library), name, &error);
        EXPECT_NE(fn, nullptr) << error.toStdString();
        return fn;
    }

    // A graph defined through the definition window: sum of the head-post value by state and kind.
    bool defineGraph(const QString &name, QString *refusal = nullptr)
    {
        auto generate = exported<FGenerarGraficaFn>("QVerGrafica.dll", "FGenerarGrafica");
        // Armed before the export is called, which blocks for as long as the window is open.
        // `name` and `refusal` are captured by value, the latter as a pointer to the test's
        // string.
        whenWindow(QStringLiteral("FrmDefGrafica"), [=, this](QWidget *w) {
            // The choices are made by the codes that are stored: "B" for bars here, "L" for lines
            // and "P" for a pie in later edits, and "S", "A" and "C" for sum, average and count.
            choose(w, "CmbTipo", QStringLiteral("B"));
            choose(w, "CmbCategoria", QStringLiteral("EST_REGI"));
            choose(w, "CmbSerie", QStringLiteral("TIP_REGI"));
            choose(w, "CmbAgregado", QStringLiteral("S"));
            choose(w, "CmbValor", QStringLiteral("SUE_VJEF"));
            if (refusal) {
                // Without a name the window refuses and keeps what was chosen.
                whenMessage(refusal);
                // The name is still blank at this point, so the press must end in a message. The
                // wait above it is armed first because the message box blocks inside this click.
                press(w, "BtnAceptar");
                EXPECT_TRUE(w->isVisible());
                EXPECT_EQ(child<QComboBox>(w, "CmbValor")->currentData().toString(),
                          QStringLiteral("SUE_VJEF"));
            }
            // Given after the refusal, so the second press of the same button saves the same
            // choices, now with a name.
            child<QLineEdit>(w, "EdtNombre")->setText(name);
            shoot(w, shot("FrmDefGrafica"));
            press(w, "BtnAceptar");
        });
        // The result says whether a definition was saved. The last argument is the program the
        // graph is filed under, and "ANA" is the user recorded as its author.
        return generate(0, &module->connection(), master.get(), u"ANA", u"QNmEasig");
    }

    QStringList openGraph(int number, const QString &png = {}, const QString &pdf = {})
    {
        auto open = exported<FAbrirGraficaDinamicaFn>("QVerGrafica.dll", "FAbrirGraficaDinamica");
        QStringList table;
        // The table is read inside the step because the window and its widgets are gone once the
        // export returns. Capturing `table` by reference is sound for the same reason: this
        // function is still waiting in open() when the step runs.
        whenWindow(QStringLiteral("FrmGrafica"), [&, png, pdf](QWidget *w) {
            table = tableText(w);
            // A test may open the same graph after each edit, so the pictures are numbered as well
            // as named by engine.
            shoot(w, shot("FrmGrafica") + QString::number(++m_graphShots));
            // An empty path means that export is left out. Each file dialog is armed just before
            // its own button, so the two waits cannot answer each other's dialog.
            if (!png.isEmpty()) {
                whenFileDialog(png);
                press(w, "BtnExportarPng");
            }
            if (!pdf.isEmpty()) {
                whenFileDialog(pdf);
                press(w, "BtnExportarPdf");
            }
            // Closing the window is what lets open() return.
            press(w, "BtnCerrar");
        });
        open(0, &module->connection(), number, master.get(), u"QNmEasig");
        return table;
    }

    // A Word document defined through its window on the template at `path`.
    bool defineWord(const QString &name, const QString &path, bool allRecords, QString *refusal = nullptr)
    {
        auto create = exported<CrearCombinacionWordFn>("QVeGnFunci.dll", "CrearCombinacionWord");
        // With `refusal` given, the step expects the template to be turned down: it keeps the
        // message, checks that the window is still open with the typed name, and cancels. The
        // function then returns false. Without it the definition is accepted.
        whenWindow(QStringLiteral("FrmDefCombinacion"), [=, this](QWidget *w) {
            child<QLineEdit>(w, "EdtNombre")->setText(name);
            child<QLineEdit>(w, "EdtPlantilla")->setText(path);
            // "R" merges the current record alone and "T" makes one section for each record of the
            // selection.
            choose(w, "CmbModo", allRecords ? QStringLiteral("T") : QStringLiteral("R"));
            shoot(w, shot("FrmDefCombinacion"));
            if (refusal) {
                whenMessage(refusal);
                press(w, "BtnAceptar");
                EXPECT_TRUE(w->isVisible());
                EXPECT_EQ(child<QLineEdit>(w, "EdtNombre")->text(), name);
                press(w, "BtnCancelar");
                return;
            }
            press(w, "BtnAceptar");
        });
        // Starts as false, so a true result can only have been set by the export.
        bool changed = false;
        QStringList files;
        create(0, &module->connection(), 1, &changed, master.get(), false, &files, u"Asignación De Jefaturas",
               u"FrmNmEasig", u"clave-ana", u"ANA", u"QNmEasig");
        return changed;
    }

    QString openWord(int number)
    {
        auto open = exported<AbrirCombinacionWordFn>("QVeGnFunci.dll", "AbrirCombinacionWord");
        QStringList files;
        // No wait is armed, since opening a document shows no window of its own. The export hands
        // back the path of the merged file in `files`, and the desktop's request to open it lands
        // in the catcher.
        open(0, &module->connection(), 1, master.get(), &files, number, u"FrmNmEasig", u"clave-ana", u"ANA",
             u"QNmEasig");
        EXPECT_EQ(files.size(), 1);
        // value(0) gives an empty path when the list is empty, so the failed count above is
        // reported without an out-of-range access.
        return files.value(0);
    }

    QString makeTemplate(const QString &file, const QStringList &fields)
    {
        const QString path = testRoot() + QLatin1Char('/') + file;
        // The tool is called as "make <path> <field>...", and puts a merge field in the template
        // for each name. The names are not checked against the statement, which is how a test gets
        // a template that asks for NO_EXISTE.
        QStringList args{QStringLiteral(QUORVA_DOCX_TOOL), QStringLiteral("make"), path};
        args.append(fields);
        EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), args), 0);
        return path;
    }

    // A report defined through its window: the acts, employees and values grouped by state, horizontal.
    bool defineReport(const QString &name, QString *refusal = nullptr)
    {
        auto create = exported<CrearReporteDinamicoFn>("QVeDReport.dll", "CrearReporteDinamico");
        whenWindow(QStringLiteral("FrmDefReporte"), [=, this](QWidget *w) {
            // The title is preset from the caption passed to the export; the step overwrites it
            // further down.
            EXPECT_EQ(child<QLineEdit>(w, "EdtTitulo")->text(), QStringLiteral("Asignación De Jefaturas"));
            // Without the auditor's right the audit columns are not offered.
            EXPECT_FALSE(listed(w, "LstDisponibles").contains(QStringLiteral("ACT_USUA")));
            // Added in this order, the columns read COD_EMPL, NRO_ACTO, SUE_VJEF; the move that
            // follows turns them into NRO_ACTO, COD_EMPL, SUE_VJEF.
            for (const char *field : {"COD_EMPL", "NRO_ACTO", "SUE_VJEF"}) {
                pick(w, "LstDisponibles", QLatin1String(field));
                press(w, "BtnAgregar");
            }
            // Picked once and raised twice. The first press swaps NRO_ACTO with COD_EMPL, and the
            // second finds it at the top and must leave the order alone.
            pick(w, "LstColumnas", QStringLiteral("NRO_ACTO"));
            press(w, "BtnSubir");
            press(w, "BtnSubir"); // already first: stays
            EXPECT_EQ(listed(w, "LstColumnas"),
                      (QStringList{QStringLiteral("NRO_ACTO"), QStringLiteral("COD_EMPL"),
                                   QStringLiteral("SUE_VJEF")}));
            choose(w, "CmbAgrupar", QStringLiteral("EST_REGI"));
            choose(w, "CmbOrientacion", QStringLiteral("H"));
            // Square brackets and an ampersand are there to be mangled by anything that reads the
            // title as an expression or as markup; the PDF has to show them unchanged.
            child<QLineEdit>(w, "EdtTitulo")->setText(QStringLiteral("Jefaturas [por] estado & valor"));
            if (refusal) {
                // Without a name the window refuses and keeps what was chosen.
                whenMessage(refusal);
                // The refusal has to leave the window as it was. The three columns are counted
                // afterwards, and the name is filled in only then.
                press(w, "BtnAceptar");
                EXPECT_TRUE(w->isVisible());
                EXPECT_EQ(listed(w, "LstColumnas").size(), 3);
            }
            child<QLineEdit>(w, "EdtNombre")->setText(name);
            shoot(w, shot("FrmDefReporte"));
            press(w, "BtnAceptar");
        });
        bool changed = false;
        // The export takes a bare pointer to the text, so the string is held in a local that lasts
        // through the whole modal call.
        const std::u16string sql = master->commandText().toStdU16String();
        create(0, nullptr, &module->connection(), &changed, sql.c_str(), master.get(), false,
               u"Asignación De Jefaturas", u"FrmNmEasig", u"clave-ana", u"ANA", u"QNmEasig", 1);
        return changed;
    }

    // Opens a report through its export and writes its PDF and, when asked, its workbook.
    void openReport(int number, const QString &pdf, const QString &xlsx = {})
    {
        auto open = exported<AbrirReporteDinamicoFn>("QVeDReport.dll", "AbrirReporteDinamico");
        // Old files are removed so that what the test reads afterwards was written by this call
        // and not by an earlier opening of the same report.
        QFile::remove(pdf);
        if (!xlsx.isEmpty())
            QFile::remove(xlsx);
        // The preview's actions open a file dialog each, and trigger() returns only when that
        // dialog is done. Each wait is therefore armed right before its action, and the preview is
        // accepted last, which ends the export's call.
        whenWindow(QStringLiteral("ReportPreview"), [=, this](QWidget *w) {
            shoot(w, shot("ReportPreview") + QString::number(++m_reportShots));
            whenFileDialog(pdf);
            w->findChild<QAction *>(QStringLiteral("ActPdf"))->trigger();
            if (!xlsx.isEmpty()) {
                auto *excel = w->findChild<QAction *>(QStringLiteral("ActExcel"));
                ASSERT_NE(excel, nullptr);
                whenFileDialog(xlsx);
                excel->trigger();
            }
            qobject_cast<QDialog *>(w)->accept();
        });
        const std::u16string sql = master->commandText().toStdU16String();
        open(0, nullptr, &module->connection(), sql.c_str(), master.get(), number, u"Asignación De Jefaturas",
             u"clave-ana", u"ANA", u"QNmEasig", 1);
    }

    // The engine's name in the file keeps the output of one engine from overwriting another's.
    QString outputFile(const char *name, const char *extension) const
    {
        return testRoot() + QLatin1Char('/') + QLatin1String(name) + QLatin1Char('_') +
               QString::fromStdString(engine()) + QLatin1String(extension);
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ModuleConnection> module;
    std::unique_ptr<SClientDataSet> master;
    // Used only to number pictures. The test framework builds a new fixture for each test, so both
    // counters start at zero again.
    int m_graphShots = 0;
    int m_reportShots = 0;
};

TEST_P(OutputCompanions, ReportIsDefinedSavedOpenedExportedEditedAndDeleted)
{
    QString refusal;
    // Fatal on failure, because everything below works on the report saved here.
    ASSERT_TRUE(defineReport(QStringLiteral("Jefaturas por estado"), &refusal));
    EXPECT_EQ(refusal, QStringLiteral("Escriba el nombre del reporte."));
    const QString row = QStringLiteral("FOR_DREP = 'QNmEasig' AND RMT_DREP = 1");
    // `columns` goes into the query as an SQL expression, so several short columns can be joined
    // with || and compared at once. The five columns joined below read EST_REGI + H + ANA + ANA +
    // A: group, orientation, author, last user and row state.
    const auto kept = [&](const char *columns) {
        return db->value(QStringLiteral("GN_DREPO"), QLatin1String(columns), row).toString();
    };
    ASSERT_EQ(db->count(QStringLiteral("GN_DREPO")), 1);
    EXPECT_EQ(kept("NOM_DREP"), QStringLiteral("Jefaturas por estado"));
    EXPECT_EQ(kept("TIT_DREP"), QStringLiteral("Jefaturas [por] estado & valor"));
    // The chosen columns are stored one to a line, in printing order.
    EXPECT_EQ(kept("COL_DREP"), QStringLiteral("NRO_ACTO\nCOD_EMPL\nSUE_VJEF"));
    EXPECT_EQ(kept("GRU_DREP || ORI_DREP || COD_USUA || ACT_USUA || ACT_ESTA"),
              QStringLiteral("EST_REGIHANAANAA"));
    // The statement is stored with its parameter still in it and the parameter is kept beside it,
    // so the report can be run again without the screen that defined it.
    EXPECT_TRUE(kept("SQL_DREP").contains(QStringLiteral("FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR")));
    EXPECT_TRUE(kept("PAR_DREP").contains(QStringLiteral("COD_EMPR")));
    EXPECT_FALSE(kept("LIS_CAMP").contains(QStringLiteral("ACT_USUA")));

    // The records of the statement, grouped by state with the sums of the value (the missing value of
    // record 4 adds nothing), the employee code printed as it is and never summed; the title is printed as
    // typed, brackets and all, on a horizontal page. The caller's record stays current.
    master->setRecNo(3);
    const QString pdf = outputFile("reporte", ".pdf");
    const QString xlsx = outputFile("reporte", ".xlsx");
    openReport(1, pdf, xlsx);
    EXPECT_EQ(master->recNo(), 3);
    const QStringList lines = pdfLines(pdf);
    // The group totals come from the seeded values: 100000 + 250000 = 350.000 for A, and 300.000
    // for P, where record 4 is counted among the two records but adds no amount. The check is one
    // of order, so a subtotal printed before its group's rows would be reported.
    EXPECT_EQ(
        missingInOrder(
            lines,
            {QStringLiteral("Jefaturas [por] estado & valor"),
             QStringLiteral("Reporte 1 - Jefaturas por estado"), QStringLiteral("NRO_ACTO COD_EMPL SUE_VJEF"),
             QStringLiteral("EST_REGI: A"), QStringLiteral("R-1/2026 1001 100.000"),
             QStringLiteral("R-2/2026 1004 250.000"), QStringLiteral("Subtotal A (2 registros) 350.000"),
             QStringLiteral("EST_REGI: P"), QStringLiteral("R-3/2026 1005 300.000"),
             QStringLiteral("R-4/2026 1007"), QStringLiteral("Subtotal P (2 registros) 300.000"),
             QStringLiteral("Total general (4 registros) 650.000"), QStringLiteral("Página 1 de 1")}),
        QStringList())
        << lines.join(QLatin1Char('\n')).toStdString();
    const QSize page = pdfPage(pdf);
    EXPECT_GT(page.width(), page.height()) << page.width() << "x" << page.height();
    // The workbook holds the records with the report's columns, read by an independent reader.
    EXPECT_EQ(
        workbookRows(xlsx),
        (QStringList{QStringLiteral("NRO_ACTO | COD_EMPL | SUE_VJEF"),
                     QStringLiteral("R-1/2026 | 1001 | 100000"), QStringLiteral("R-2/2026 | 1004 | 250000"),
                     QStringLiteral("R-3/2026 | 1005 | 300000"), QStringLiteral("R-4/2026 | 1007 | ")}));

    // Edited into a plain vertical list of two columns: the window shows what was kept.
    auto editReport = exported<EditarReporteDinamicoFn>("QVeDReport.dll", "EditarReporteDinamico");
    // Two windows in a row. The wait for the definition window can be armed after the press
    // because that click only accepts the selection; the next window opens once this step has
    // returned.
    whenWindow(QStringLiteral("FrmSeleccion"), [&](QWidget *w) {
        EXPECT_EQ(child<QListWidget>(w, "LstDefiniciones")->item(0)->text(),
                  QStringLiteral("1 - Jefaturas por estado"));
        press(w, "BtnAceptar");
        whenWindow(QStringLiteral("FrmDefReporte"), [&](QWidget *d) {
            EXPECT_EQ(child<QLineEdit>(d, "EdtNombre")->text(), QStringLiteral("Jefaturas por estado"));
            EXPECT_EQ(child<QComboBox>(d, "CmbAgrupar")->currentData().toString(),
                      QStringLiteral("EST_REGI"));
            EXPECT_EQ(listed(d, "LstColumnas"),
                      (QStringList{QStringLiteral("NRO_ACTO"), QStringLiteral("COD_EMPL"),
                                   QStringLiteral("SUE_VJEF")}));
            // Removing COD_EMPL leaves NRO_ACTO, SUE_VJEF, and raising SUE_VJEF puts it first,
            // which is the "SUE_VJEF\nNRO_ACTO" expected in the table afterwards.
            pick(d, "LstColumnas", QStringLiteral("COD_EMPL"));
            press(d, "BtnQuitar");
            pick(d, "LstColumnas", QStringLiteral("SUE_VJEF"));
            press(d, "BtnSubir");
            // The empty code takes the grouping off. The column may then hold null or an empty
            // text, and the check further down accepts both.
            choose(d, "CmbAgrupar", QString());
            choose(d, "CmbOrientacion", QStringLiteral("V"));
            press(d, "BtnAceptar");
        });
    });
    qApp->setProperty("QuorvaUsuario", QStringLiteral("LUIS")); // the caller names its user: it stamps
    editReport(0, nullptr, &module->connection(), u"", u"", u"", u"EVA", u"QNmEasig", 1);
    EXPECT_EQ(kept("COL_DREP"), QStringLiteral("SUE_VJEF\nNRO_ACTO"));
    EXPECT_TRUE(db->value(QStringLiteral("GN_DREPO"), QStringLiteral("GRU_DREP"), row).isNullOrEmpty());
    // Reads V + EVA + M + ANA. The user passed in the call stamps the change, not the LUIS of the
    // application's property; the row state turns from A to M, and the author is still ANA.
    EXPECT_EQ(kept("ORI_DREP || ACT_USUA || ACT_ESTA || COD_USUA"), QStringLiteral("VEVAMANA"));
    openReport(1, pdf);
    const QStringList plain = pdfLines(pdf);
    EXPECT_EQ(
        missingInOrder(plain, {QStringLiteral("SUE_VJEF NRO_ACTO"), QStringLiteral("100.000 R-1/2026"),
                               QStringLiteral("250.000 R-2/2026"), QStringLiteral("300.000 R-3/2026"),
                               QStringLiteral("R-4/2026"), QStringLiteral("Total general (4 registros)")}),
        QStringList())
        << plain.join(QLatin1Char('\n')).toStdString();
    // The numeric first column takes the sum; the label has a line of its own above it.
    EXPECT_TRUE(plain.contains(QStringLiteral("650.000"))) << plain.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(plain.join(QLatin1Char('\n')).contains(QStringLiteral("Subtotal")));
    const QSize upright = pdfPage(pdf);
    EXPECT_LT(upright.width(), upright.height());

    // Deleted after the confirmation; a "No" first keeps it, and the list did not change.
    auto remove = exported<EliminarReporteDinamicoFn>("QVeDReport.dll", "EliminarReporteDinamico");
    QString question;
    // The same deletion is tried twice, answered "No" and then "Sí". The order matters, since the
    // second round needs the row that the first one left in place.
    for (const QString &answer : {QStringLiteral("No"), QStringLiteral("Sí")}) {
        whenWindow(QStringLiteral("FrmSeleccion"), [&, answer](QWidget *w) {
            // Armed before the press because the question comes up while the selection window's
            // button is still being handled.
            whenMessage(&question, answer);
            press(w, "BtnAceptar");
        });
        // Preset to the opposite of what is expected: true before "No", which must turn it false,
        // and false before "Sí", which must turn it true. A call that left the flag alone would
        // fail in both rounds.
        bool changed = answer == QStringLiteral("No"); // the call sets it either way
        remove(0, nullptr, &module->connection(), &changed, u"", u"", u"", u"ANA", u"QNmEasig", 1);
        EXPECT_EQ(changed, answer == QStringLiteral("Sí"));
        EXPECT_EQ(question, QStringLiteral("¿Desea eliminar el reporte dinámico 1 - Jefaturas por estado?"));
        EXPECT_EQ(db->count(QStringLiteral("GN_DREPO")), answer == QStringLiteral("Sí") ? 0 : 1);
    }
    QString none;
    // With nothing left to choose from, a message takes the place of the selection window, so a
    // message is what is awaited.
    whenMessage(&none);
    bool changed = true;
    remove(0, nullptr, &module->connection(), &changed, u"", u"", u"", u"ANA", u"QNmEasig", 1);
    EXPECT_FALSE(changed);
    EXPECT_EQ(none, QStringLiteral("El programa QNmEasig no tiene reportes dinámicos definidos."));
}

TEST_P(OutputCompanions, ReportsThatCannotBeLaidOutSayWhyAndShowNothing)
{
    struct Case
    {
        const char *columns;
        const char *group;
        const char *message;
    };
    // The rows are written straight into the table, which allows definitions that refer to fields
    // the statement does not have. In the second case NRO_ACTO exists and must not be named in the
    // message; only NO_EXISTE is.
    const Case cases[] = {
        {"", "", "El reporte dinámico 1 no tiene columnas: edítelo y elija las columnas que imprime."},
        {"NRO_ACTO\nNO_EXISTE", "", "El reporte nombra campos que la consulta no tiene: NO_EXISTE."},
        {"NRO_ACTO", "OTRO_CAMPO", "El reporte nombra campos que la consulta no tiene: OTRO_CAMPO."},
    };
    auto open = exported<AbrirReporteDinamicoFn>("QVeDReport.dll", "AbrirReporteDinamico");
    for (const Case &c : cases) {
        // Each case reuses number 1, so the row of the previous case has to go first.
        db->exec(QStringLiteral("DELETE FROM GN_DREPO"));
        db->insert(QStringLiteral("GN_DREPO"), {{QStringLiteral("FOR_DREP"), program},
                                                {QStringLiteral("RMT_DREP"), 1},
                                                {QStringLiteral("NOM_DREP"), QStringLiteral("Roto")},
                                                {QStringLiteral("COL_DREP"), QString::fromUtf8(c.columns)},
                                                {QStringLiteral("GRU_DREP"), QString::fromUtf8(c.group)}});
        QString message;
        // No preview is awaited on purpose. If one opened instead of the message, the wait would
        // run out after about ten seconds, fail the test and close it.
        whenMessage(&message);
        const std::u16string sql = master->commandText().toStdU16String();
        open(0, nullptr, &module->connection(), sql.c_str(), master.get(), 1, u"", u"", u"ANA", u"QNmEasig",
             1);
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.columns;
    }
    // A number that is not there.
    QString message;
    whenMessage(&message);
    // Neither a statement nor a data set is passed, so this message has to come before either of
    // them is needed.
    open(0, nullptr, &module->connection(), u"", nullptr, 7, u"", u"", u"ANA", u"QNmEasig", 1);
    EXPECT_EQ(message, QStringLiteral("El reporte dinámico 7 del programa QNmEasig no existe."));
}

TEST_P(OutputCompanions, ReportOverManyRecordsRepeatsItsHeadingsOnEveryPage)
{
    db->batch([&] {
        // Numbers 100 to 499, clear of the four seeded ones. Every fourth record is in state P,
        // giving 100 P and 300 A; with the two seeded ones of each, that makes the 102 and 302
        // records expected in the subtotals. No value is set, so the amounts stay at 350.000 and
        // 300.000.
        for (int i = 0; i < 400; ++i) {
            CompanyBuilder::Assignment a;
            a.number = 100 + i;
            a.employee = 1001;
            a.state = i % 4 ? QStringLiteral("A") : QStringLiteral("P");
            db->company(1).assignment(a);
        }
    });
    // The data set was opened before these records existed and has to be read again to show them.
    master->refresh();
    ASSERT_EQ(master->recordCount(), 404);
    ASSERT_TRUE(defineReport(QStringLiteral("Muchas")));
    const QString pdf = outputFile("muchas", ".pdf");
    openReport(1, pdf);
    const QStringList lines = pdfLines(pdf);
    // One heading line per page makes this count the number of pages. The footers then have to
    // agree with it: there must be as many lines "Página n de N" as headings, and N must be that
    // same number.
    const qsizetype headings = lines.count(QStringLiteral("NRO_ACTO COD_EMPL SUE_VJEF"));
    EXPECT_GT(headings, 5);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Página \\d+ de %1$").arg(headings))).size(),
              headings);
    EXPECT_EQ(missingInOrder(lines, {QStringLiteral("Subtotal A (302 registros) 350.000"),
                                     QStringLiteral("Subtotal P (102 registros) 300.000"),
                                     QStringLiteral("Total general (404 registros) 650.000")}),
              QStringList())
        << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_P(OutputCompanions, GraphIsDefinedSavedOpenedExportedEditedAndDeleted)
{
    QString refusal;
    ASSERT_TRUE(defineGraph(QStringLiteral("Valor por estado"), &refusal));
    EXPECT_EQ(refusal, QStringLiteral("Escriba el nombre de la gráfica."));
    const QString row = QStringLiteral("FOR_DGRA = 'QNmEasig' AND RMT_DGRA = 1");
    ASSERT_EQ(db->count(QStringLiteral("GN_DGRAF")), 1);
    EXPECT_EQ(db->value(QStringLiteral("GN_DGRAF"), QStringLiteral("NOM_DGRA"), row).toString(),
              QStringLiteral("Valor por estado"));
    // The joined columns read B + EST_REGI + TIP_REGI + SUE_VJEF + S: type, category, series,
    // value and aggregate.
    EXPECT_EQ(db->value(QStringLiteral("GN_DGRAF"),
                        QStringLiteral("TIP_DGRA || CAM_CATE || CAM_SERI || CAM_VALO || AGR_DGRA"), row)
                  .toString(),
              QStringLiteral("BEST_REGITIP_REGISUE_VJEFS"));
    EXPECT_EQ(db->value(QStringLiteral("GN_DGRAF"), QStringLiteral("COD_USUA"), row).toString(),
              QStringLiteral("ANA"));
    EXPECT_EQ(db->value(QStringLiteral("GN_DGRAF"), QStringLiteral("ACT_ESTA"), row).toString(),
              QStringLiteral("A"));
    EXPECT_TRUE(db->value(QStringLiteral("GN_DGRAF"), QStringLiteral("SQL_DGRA"), row)
                    .toString()
                    .contains(QStringLiteral("FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR")));

    // Sum per state (rows) and kind (columns), the missing value of record 4 adding nothing; the
    // caller's record stays current.
    master->setRecNo(3);
    const QString png =
        testRoot() + QStringLiteral("/grafica_") + QString::fromStdString(engine()) + QStringLiteral(".png");
    const QString pdf = QString(png).replace(QStringLiteral(".png"), QStringLiteral(".pdf"));
    QFile::remove(png);
    QFile::remove(pdf);
    // No record is of state P and kind E, and its sum is shown as 0. With averages, further down,
    // the same cell is blank.
    EXPECT_EQ(openGraph(1, png, pdf), (QStringList{QStringLiteral("-: N | E | Total"),
                                                   QStringLiteral("A: 100.000 | 250.000 | 350.000"),
                                                   QStringLiteral("P: 300.000 | 0 | 300.000"),
                                                   QStringLiteral("Total: 400.000 | 250.000 | 650.000")}));
    EXPECT_EQ(master->recNo(), 3);
    const QImage image(png);
    ASSERT_FALSE(image.isNull()) << png.toStdString();
    EXPECT_GE(image.width(), 400);
    // Drawn, not blank: the bars bring colours of their own.
    QSet<QRgb> colours;
    // Every seventh pixel in both directions is enough to tell a drawing from an empty page
    // without reading the whole picture.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 10);
    // The PDF draws the chart as text and lines, its title and axis included.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    const QString pdfText = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(pdfText.contains(QStringLiteral("Valor por estado"))) << pdfText.toStdString();
    EXPECT_TRUE(pdfText.contains(QStringLiteral("247500"))) << pdfText.toStdString();
    EXPECT_TRUE(pdfText.contains(QStringLiteral("650.000"))) << pdfText.toStdString(); // the table's total

    // Edited into lines of averages: the definition window shows what was kept.
    auto editGraph = exported<FEditarGraficaDinamicaFn>("QVerGrafica.dll", "FEditarGraficaDinamica");
    whenWindow(QStringLiteral("FrmSeleccion"), [&](QWidget *w) {
        shoot(w, shot("FrmSeleccion"));
        press(w, "BtnAceptar");
        whenWindow(QStringLiteral("FrmDefGrafica"), [&](QWidget *d) {
            EXPECT_EQ(child<QLineEdit>(d, "EdtNombre")->text(), QStringLiteral("Valor por estado"));
            EXPECT_EQ(child<QComboBox>(d, "CmbSerie")->currentData().toString(), QStringLiteral("TIP_REGI"));
            // Only the type and the aggregate change; category, series and value have to come
            // through the edit as they were.
            choose(d, "CmbTipo", QStringLiteral("L"));
            choose(d, "CmbAgregado", QStringLiteral("A"));
            press(d, "BtnAceptar");
        });
    });
    // Unlike the report's edit, this export takes no user argument, so the stamp comes from the
    // application's property: LUIS + M + ANA in the check below.
    qApp->setProperty("QuorvaUsuario", QStringLiteral("LUIS")); // the session's user stamps the change
    EXPECT_TRUE(editGraph(0, &module->connection(), u"QNmEasig"));
    EXPECT_EQ(db->value(QStringLiteral("GN_DGRAF"), QStringLiteral("TIP_DGRA || AGR_DGRA"), row).toString(),
              QStringLiteral("LA"));
    EXPECT_EQ(db->value(QStringLiteral("GN_DGRAF"), QStringLiteral("ACT_USUA || ACT_ESTA || COD_USUA"), row)
                  .toString(),
              QStringLiteral("LUISMANA"));
    // The edit is given no data set, so the stored statement must survive it rather than be
    // replaced by an empty one.
    EXPECT_FALSE(db->value(QStringLiteral("GN_DGRAF"), QStringLiteral("SQL_DGRA"), row).toString().isEmpty());
    // The missing value of record 4 is left out of the count as well as the sum: N is (100000 +
    // 300000) / 2 = 200.000. The grand total is 650000 / 3 = 216.666,67, an average over the
    // records. Averaging the two row averages would give 237.500.
    EXPECT_EQ(openGraph(1), (QStringList{QStringLiteral("-: N | E | Total"),
                                         QStringLiteral("A: 100.000 | 250.000 | 175.000"),
                                         QStringLiteral("P: 300.000 |  | 300.000"),
                                         QStringLiteral("Total: 200.000 | 250.000 | 216.666,67")}));

    // And into a pie of counts: each category's slice is its total, the table keeps the series.
    whenWindow(QStringLiteral("FrmSeleccion"), [&](QWidget *w) {
        press(w, "BtnAceptar");
        whenWindow(QStringLiteral("FrmDefGrafica"), [&](QWidget *d) {
            choose(d, "CmbTipo", QStringLiteral("P"));
            choose(d, "CmbAgregado", QStringLiteral("C"));
            // A count needs no value field, so its combo is switched off, and the column is stored
            // empty although the edit began with SUE_VJEF in it.
            EXPECT_FALSE(child<QComboBox>(d, "CmbValor")->isEnabled());
            press(d, "BtnAceptar");
        });
    });
    EXPECT_TRUE(editGraph(0, &module->connection(), u"QNmEasig"));
    EXPECT_TRUE(db->value(QStringLiteral("GN_DGRAF"), QStringLiteral("CAM_VALO"), row).isNullOrEmpty());
    // A count takes in record 4 even though its value is missing, so P has 2 where the average
    // used only one record.
    EXPECT_EQ(openGraph(1),
              (QStringList{QStringLiteral("-: N | E | Total"), QStringLiteral("A: 1 | 1 | 2"),
                           QStringLiteral("P: 2 | 0 | 2"), QStringLiteral("Total: 3 | 1 | 4")}));

    // Deleted after the confirmation; a "No" first keeps it.
    auto remove = exported<FEliminarGraficaDinamicaFn>("QVerGrafica.dll", "FEliminarGraficaDinamica");
    QString question;
    for (const QString &answer : {QStringLiteral("No"), QStringLiteral("Sí")}) {
        whenWindow(QStringLiteral("FrmSeleccion"), [&, answer](QWidget *w) {
            whenMessage(&question, answer);
            press(w, "BtnAceptar");
        });
        EXPECT_EQ(remove(0, &module->connection(), u"QNmEasig"), answer == QStringLiteral("Sí"));
        EXPECT_EQ(question, QStringLiteral("¿Desea eliminar la gráfica 1 - Valor por estado?"));
        EXPECT_EQ(db->count(QStringLiteral("GN_DGRAF")), answer == QStringLiteral("Sí") ? 0 : 1);
    }
    // An empty list says so instead of showing an empty window.
    QString none;
    // The list is empty now, so the export answers with a message and returns false without asking
    // for a choice.
    whenMessage(&none);
    EXPECT_FALSE(remove(0, &module->connection(), u"QNmEasig"));
    EXPECT_EQ(none, QStringLiteral("El programa QNmEasig no tiene gráficas definidas."));
}

TEST_P(OutputCompanions, GraphOverManyRecordsShowsTheWaitWindowAndKeepsPainting)
{
    db->batch([&] {
        // A selection long enough for the wait window to come up during the walk. The added
        // records carry no value, so the total checked at the end is still that of the four seeded
        // ones.
        for (int i = 0; i < 400; ++i) {
            CompanyBuilder::Assignment a;
            a.number = 100 + i;
            a.employee = 1001;
            a.state = i % 4 ? QStringLiteral("A") : QStringLiteral("P");
            db->company(1).assignment(a);
        }
    });
    master->refresh();
    ASSERT_EQ(master->recordCount(), 404);
    ASSERT_TRUE(defineGraph(QStringLiteral("Muchas")));
    // Seen from the records as the walk reaches them: the wait window is up and painted.
    QString message;
    // The graph walks the caller's own data set, so this event fires in the middle of the
    // calculation, where no timer step could be relied on to run. Record 300 of 404 is well into
    // the walk; once a message has been caught, later visits are ignored.
    master->setHandler(DataSetEvent::AfterScroll, [&](DataSet &ds) {
        if (ds.recNo() != 300 || !message.isEmpty())
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("FrmEspera") && w->isVisible()) {
                message = child<QLabel>(w, "LblMensaje")->text();
                shoot(w, shot("FrmEspera"));
            }
        }
    });
    const QStringList table = openGraph(1);
    // Taken off before the test ends, as the handler refers to `message` on this function's stack.
    master->setHandler(DataSetEvent::AfterScroll, {});
    EXPECT_EQ(message, QStringLiteral("Calculando la gráfica, espere un momento por favor."));
    // Index 3 is the total row, after the captions and the rows A and P. value() yields an empty
    // text if the table is shorter, which the comparison then reports.
    EXPECT_EQ(table.value(3), QStringLiteral("Total: 400.000 | 250.000 | 650.000"));
}

TEST_P(OutputCompanions, WordMergeOfTheAssignmentRecordReadBackByAnIndependentReader)
{
    // A template naming a field the query lacks is refused, and nothing is kept.
    QString refusal;
    // COD_EMPL exists in the statement and NO_EXISTE does not, so the refusal has to name the
    // second alone.
    const QString wrong =
        makeTemplate(QStringLiteral("mala.docx"), {QStringLiteral("COD_EMPL"), QStringLiteral("NO_EXISTE")});
    EXPECT_FALSE(defineWord(QStringLiteral("Mala"), wrong, false, &refusal));
    EXPECT_EQ(refusal, QStringLiteral("La plantilla nombra campos que la consulta no tiene: NO_EXISTE."));
    EXPECT_EQ(db->count(QStringLiteral("GN_CWORD")), 0);

    const QString path =
        makeTemplate(QStringLiteral("constancia.docx"),
                     {QStringLiteral("COD_EMPL"), QStringLiteral("NRO_ACTO"), QStringLiteral("OBS_ERVA")});
    ASSERT_TRUE(defineWord(QStringLiteral("Constancia"), path, false));
    const QString row = QStringLiteral("FOR_CWOR = 'QNmEasig' AND RMT_CWOR = 1");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The template is stored in the row byte for byte, so the definition no longer depends on the
    // file it came from.
    EXPECT_EQ(db->value(QStringLiteral("GN_CWORD"), QStringLiteral("PLA_CWOR"), row).toBytes(),
              file.readAll());
    // Only the file's name is kept, not the folder it was read from, followed by the mode "R".
    EXPECT_EQ(db->value(QStringLiteral("GN_CWORD"), QStringLiteral("ARC_CWOR || MOD_CWOR"), row).toString(),
              QStringLiteral("constancia.docxR"));
    // Without the auditor's right the audit columns are not offered.
    EXPECT_FALSE(db->value(QStringLiteral("GN_CWORD"), QStringLiteral("LIS_CAMP"), row)
                     .toString()
                     .contains(QStringLiteral("ACT_USUA")));

    // The current record, with the characters XML must escape and a bell character it cannot hold.
    master->first();
    const QString merged = openWord(1);
    ASSERT_TRUE(QFile::exists(merged)) << merged.toStdString();
    // Exactly one request to the desktop, for the same path the export returned.
    EXPECT_EQ(catcher().urls, QList<QUrl>{QUrl::fromLocalFile(merged)});
    const QJsonObject doc = readDocx(merged);
    EXPECT_EQ(
        strings(doc[QStringLiteral("sections")].toArray().at(0)),
        (QStringList{QStringLiteral("Constancia de asignación & encargo <jefatura>"),
                     QStringLiteral("COD_EMPL: 1001 (fin)"), QStringLiteral("NRO_ACTO: R-1/2026 (fin)"),
                     QStringLiteral("OBS_ERVA: Jefe <interino> & \"encargado\" 'ad hoc'último (fin)")}));
    EXPECT_EQ(strings(doc[QStringLiteral("cells")]),
              (QStringList{QStringLiteral("Observación"),
                           QStringLiteral("Jefe <interino> & \"encargado\" 'ad hoc'último")}));
    EXPECT_EQ(strings(doc[QStringLiteral("header")]), QStringList{QStringLiteral("1001")});
    // Once merged, no field instruction may be left in the document: each has been replaced by its
    // text.
    EXPECT_TRUE(doc[QStringLiteral("instructions")].toArray().isEmpty());

    // Every record, one section each, after editing the definition.
    auto edit = exported<EditarCombinacionWordFn>("QVeGnFunci.dll", "EditarCombinacionWord");
    whenWindow(QStringLiteral("FrmSeleccion"), [&](QWidget *w) {
        press(w, "BtnAceptar");
        whenWindow(QStringLiteral("FrmDefCombinacion"), [&](QWidget *d) {
            EXPECT_EQ(child<QLineEdit>(d, "EdtNombre")->text(), QStringLiteral("Constancia"));
            choose(d, "CmbModo", QStringLiteral("T"));
            press(d, "BtnAceptar");
        });
    });
    QStringList files;
    edit(0, &module->connection(), 1, &files, u"Asignación De Jefaturas", u"FrmNmEasig", u"", u"ANA",
         u"QNmEasig");
    EXPECT_EQ(db->value(QStringLiteral("GN_CWORD"), QStringLiteral("MOD_CWOR"), row).toString(),
              QStringLiteral("T"));
    // Starting from the second record shows that the merge covers the selection from its
    // beginning, not just from the current record on, and that it puts the caller back where it
    // was.
    master->setRecNo(2);
    const QJsonObject all = readDocx(openWord(1));
    EXPECT_EQ(master->recNo(), 2);
    EXPECT_EQ(all[QStringLiteral("section_count")].toInt(), 4);
    const QJsonArray sections = all[QStringLiteral("sections")].toArray();
    ASSERT_EQ(sections.size(), 4);
    const QStringList employees{QStringLiteral("1001"), QStringLiteral("1004"), QStringLiteral("1005"),
                                QStringLiteral("1007")};
    // Each section repeats the whole template. Its paragraph 0 is the heading and paragraph 1 the
    // employee, which identifies the record the section was made from.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(strings(sections.at(i)).value(1),
                  QStringLiteral("COD_EMPL: ") + employees[i] + QStringLiteral(" (fin)"));

    // A template to start from, with the fields the user ticked, read by the independent reader; the
    // stored template can be saved back to a file for editing.
    const QString starter =
        testRoot() + QStringLiteral("/inicio_") + QString::fromStdString(engine()) + QStringLiteral(".docx");
    const QString kept = testRoot() + QStringLiteral("/guardada_") + QString::fromStdString(engine()) +
                         QStringLiteral(".docx");
    QFile::remove(starter);
    QFile::remove(kept);
    whenWindow(QStringLiteral("FrmSeleccion"), [&](QWidget *w) {
        press(w, "BtnAceptar");
        whenWindow(QStringLiteral("FrmDefCombinacion"), [&](QWidget *d) {
            auto *fields = child<QListWidget>(d, "LstCampos");
            // Each box is set one way or the other instead of only ticking two, so the result does
            // not depend on what the window had ticked beforehand.
            for (int i = 0; i < fields->count(); ++i) {
                const QString name = fields->item(i)->data(Qt::UserRole).toString();
                fields->item(i)->setCheckState(
                    name == QLatin1String("COD_EMPL") || name == QLatin1String("OBS_ERVA") ? Qt::Checked
                                                                                           : Qt::Unchecked);
            }
            // Creating the template also puts its path into the window, as the line edit shows.
            // Saving the stored template afterwards must still write the one from the database and
            // not this new file.
            whenFileDialog(starter);
            press(d, "BtnCrearPlantilla");
            EXPECT_EQ(child<QLineEdit>(d, "EdtPlantilla")->text(), starter);
            whenFileDialog(kept);
            press(d, "BtnGuardarPlantilla");
            // Cancelling leaves the stored definition untouched, which is why the saved copy can
            // be compared with the table further down.
            press(d, "BtnCancelar");
        });
    });
    edit(0, &module->connection(), 1, &files, u"", u"", u"", u"ANA", u"QNmEasig");
    const QJsonObject fresh = readDocx(starter);
    // Two ticked fields give two instructions, and no other field of the statement slips in.
    EXPECT_EQ(
        strings(fresh[QStringLiteral("instructions")]),
        (QStringList{QStringLiteral(" MERGEFIELD COD_EMPL "), QStringLiteral(" MERGEFIELD OBS_ERVA ")}));
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(),
              db->value(QStringLiteral("GN_CWORD"), QStringLiteral("PLA_CWOR"), row).toBytes());

    auto remove = exported<EliminarCombinacionWordFn>("QVeGnFunci.dll", "EliminarCombinacionWord");
    QString question;
    whenWindow(QStringLiteral("FrmSeleccion"), [&](QWidget *w) {
        whenMessage(&question, QStringLiteral("Sí"));
        press(w, "BtnAceptar");
    });
    bool changed = false;
    remove(0, &module->connection(), 1, &changed, &files, u"", u"", u"", u"ANA", u"QNmEasig");
    EXPECT_TRUE(changed);
    EXPECT_EQ(question, QStringLiteral("¿Desea eliminar el documento de Word 1 - Constancia?"));
    EXPECT_EQ(db->count(QStringLiteral("GN_CWORD")), 0);
}

TEST_P(OutputCompanions, TemplatesThatAreNoWordDocumentsAreRefusedWithTheReason)
{
    struct Case
    {
        const char *file;
        const char *python; // writes the file named by the variable p
        const char *refusal;
    };
    // The texts are compared by their beginning, because some end with detail that varies, such as
    // a line number. The four cases are a file that is no archive, an archive without the main
    // document part, a main part whose XML is cut short, and an empty file.
    const Case cases[] = {
        {"texto.docx", "open(p, 'w').write('no soy un docx')", "La plantilla no es un documento DOCX: "},
        {"sin_cuerpo.docx", "import zipfile; zipfile.ZipFile(p, 'w').writestr('word/otro.xml', '<a/>')",
         "La plantilla no es un documento DOCX: no tiene word/document.xml"},
        {"xml_roto.docx",
         "import zipfile; zipfile.ZipFile(p, 'w').writestr('word/document.xml', '<w:document><w:body>')",
         "La plantilla no es un documento DOCX válido (word/document.xml, línea "},
        {"vacia.docx", "open(p, 'w').close()", "La plantilla vacia.docx está vacía."},
    };
    for (const Case &c : cases) {
        const QString path = testRoot() + QLatin1Char('/') + QLatin1String(c.file);
        // The path is put into the Python program between single quotes, followed by the case's
        // own statement. The exit code is checked so that a file that was not made is not taken
        // for a refused one.
        ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("p = '%1'; %2").arg(path, QLatin1String(c.python))}),
                  0);
        QString refusal;
        EXPECT_FALSE(defineWord(QStringLiteral("Rota"), path, false, &refusal)) << c.file;
        EXPECT_TRUE(refusal.startsWith(QString::fromUtf8(c.refusal)))
            << c.file << ": " << refusal.toStdString();
    }
    // One check after the loop is enough, since no case may leave a row behind.
    EXPECT_EQ(db->count(QStringLiteral("GN_CWORD")), 0);
}

TEST_P(OutputCompanions, ManagerListsTheUsersOutputsByProgramAndOpensThem)
{
    // This export takes no arguments: connection, user and program come from the application's
    // properties. TearDown clears them after each test, so the first call here finds no session.
    auto show = exported<MostrarPantallaFn>("QVeManRepo.dll", "MostrarPantalla");
    // Without a program's session it says so.
    QString message;
    whenMessage(&message);
    show();
    EXPECT_EQ(message,
              QStringLiteral("No hay una sesión abierta con el servidor de aplicaciones: ingrese a un "
                             "programa de Quorva antes de generar reportes."));

    // One definition of each kind by ANA. The graph inserted next belongs to another user and
    // another program, so it tells the filtered list from the full one.
    ASSERT_TRUE(defineGraph(QStringLiteral("Valor por estado")));
    ASSERT_TRUE(defineWord(QStringLiteral("Constancia"),
                           makeTemplate(QStringLiteral("manager.docx"),
                                        {QStringLiteral("COD_EMPL"), QStringLiteral("OBS_ERVA")}),
                           false));
    ASSERT_TRUE(defineReport(QStringLiteral("Listado")));
    db->insert(QStringLiteral("GN_DGRAF"), {{QStringLiteral("FOR_DGRA"), QStringLiteral("QNmOtro")},
                                            {QStringLiteral("RMT_DGRA"), 1},
                                            {QStringLiteral("NOM_DGRA"), QStringLiteral("De Luis")},
                                            {QStringLiteral("COD_USUA"), QStringLiteral("LUIS")}});

    // The session as the master form announces it.
    qApp->setProperty("QuorvaConexion", QVariant::fromValue<QObject *>(&module->connection()));
    qApp->setProperty("QuorvaUsuario", QStringLiteral("ANA"));
    qApp->setProperty("QuorvaPrograma", program);
    qApp->setProperty("Tag", 1);

    // Hides the file-level function of the same name within this test, because the manager shows a
    // tree: programs at the top, definitions beneath. Each line reads program/kind/number/name, as
    // in "QNmEasig/Gráfica/1/Valor por estado".
    const auto listed = [](QWidget *w) {
        auto *tree = child<QTreeWidget>(w, "TrvDefiniciones");
        QStringList rows;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c) {
                const QTreeWidgetItem *item = tree->topLevelItem(i)->child(c);
                rows.append(tree->topLevelItem(i)->text(0) + QLatin1Char('/') + item->text(1) +
                            QLatin1Char('/') + item->text(2) + QLatin1Char('/') + item->text(0));
            }
        }
        return rows;
    };
    // Selects by kind alone, taking the last match. That is unambiguous only while the list is
    // limited to the user's own outputs, where each kind occurs once.
    const auto select = [](QWidget *w, const QString &kind) {
        auto *tree = child<QTreeWidget>(w, "TrvDefiniciones");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c)
                if (tree->topLevelItem(i)->child(c)->text(1) == kind)
                    tree->setCurrentItem(tree->topLevelItem(i)->child(c));
    };
    QStringList mine, everyone, graphTable;
    const QString reportPdf = outputFile("manager", ".pdf");
    QFile::remove(reportPdf);
    master->close(); // the manager opens the stored selection itself
    whenWindow(QStringLiteral("FrmManRepo"), [&](QWidget *w) {
        mine = listed(w);
        shoot(w, shot("FrmManRepo"));
        // The list has to follow the box at once. It is ticked again before anything is opened, or
        // the graph selected next could be the one of the other user.
        child<QCheckBox>(w, "ChkSoloMias")->setChecked(false);
        everyone = listed(w);
        child<QCheckBox>(w, "ChkSoloMias")->setChecked(true);
        select(w, QStringLiteral("Gráfica"));
        // The inner steps run while outer ones are still on the stack or have already returned, so
        // the manager's window `w` is captured by value. The test's own variables can be taken by
        // reference because show() does not return before all of this is over.
        whenWindow(QStringLiteral("FrmGrafica"), [&, w](QWidget *g) {
            graphTable = tableText(g);
            press(g, "BtnCerrar");
            // Back in the manager once the graph's window has gone.
            QTimer::singleShot(0, [&, w] {
                // A Word document opens no window, so the report can be selected as soon as this
                // press returns.
                select(w, QStringLiteral("Documento de Word"));
                press(w, "BtnAbrir");
                select(w, QStringLiteral("Reporte dinámico"));
                // Armed before the button below, which blocks until the preview has been accepted.
                whenWindow(QStringLiteral("ReportPreview"), [&, w](QWidget *r) {
                    whenFileDialog(reportPdf);
                    r->findChild<QAction *>(QStringLiteral("ActPdf"))->trigger();
                    qobject_cast<QDialog *>(r)->accept();
                    // The manager is closed from a later event because its own open button is
                    // still being handled while the preview's step runs.
                    QTimer::singleShot(0, [w] { press(w, "BtnCerrar"); });
                });
                press(w, "BtnAbrir");
            });
        });
        press(w, "BtnAbrir");
    });
    show();
    EXPECT_EQ(mine, (QStringList{QStringLiteral("QNmEasig/Reporte dinámico/1/Listado"),
                                 QStringLiteral("QNmEasig/Gráfica/1/Valor por estado"),
                                 QStringLiteral("QNmEasig/Documento de Word/1/Constancia")}));
    EXPECT_EQ(everyone.size(), 4);
    EXPECT_TRUE(everyone.contains(QStringLiteral("QNmOtro/Gráfica/1/De Luis")));
    // The graph over its stored selection, the parameter's company included: company 2's row is not there.
    EXPECT_EQ(graphTable.value(3), QStringLiteral("Total: 400.000 | 250.000 | 650.000"));
    // Only the Word document goes through the desktop; the graph and the report are shown in
    // windows of their own.
    ASSERT_EQ(catcher().urls.size(), 1);
    EXPECT_TRUE(QFile::exists(catcher().urls.first().toLocalFile()));
    const QJsonObject doc = readDocx(catcher().urls.first().toLocalFile());
    EXPECT_EQ(strings(doc[QStringLiteral("sections")].toArray().at(0)).value(1),
              QStringLiteral("COD_EMPL: 1001 (fin)"));
    // The report over its stored selection too: company 2's record is not in it.
    const QStringList reportLines = pdfLines(reportPdf);
    EXPECT_EQ(missingInOrder(reportLines,
                             {QStringLiteral("Reporte 1 - Listado"), QStringLiteral("R-1/2026 1001 100.000"),
                              QStringLiteral("Total general (4 registros) 650.000")}),
              QStringList())
        << reportLines.join(QLatin1Char('\n')).toStdString();
}

TEST_P(OutputCompanions, MailOfTheSelectionIsReceivedWithItsWorkbookAndRefusalsKeepTheWindow)
{
    db->exec(QStringLiteral(
        "UPDATE GN_USUAR SET USU_MBOX = 'ana@quorva.test', NOM_USUA = 'Ana Ruiz' WHERE COD_USUA = 'ANA'"));
    db->exec(QStringLiteral(
        "UPDATE GN_USUAR SET USU_MBOX = 'luis@quorva.test', NOM_USUA = 'Luis Mora' WHERE COD_USUA = 'LUIS'"));
    const QString secret = QStringLiteral("secreto-ana");
    // The password has to be sealed with the key of whichever server will open it. On SQLite that
    // is the in-process one, which takes the key from the environment set in SetUpTestSuite; on
    // the other engines it is the running server's own cipher.
    const appserver::SecretCipher cipher = engine() == "sqlite"
                                               ? appserver::SecretCipher::fromKeyText(keyText())
                                               : db->server().settings().cipher;
    appserver::UserAccounts::setMailboxPassword(db->server().database(), cipher, QStringLiteral("ANA"),
                                                secret);
    SmtpServer smtp(testRoot() + QStringLiteral("/received-") + QString::fromStdString(engine()),
                    QStringLiteral("ana@quorva.test"), secret);
    // The screen's company parameter takes the application's company: company 2's assignment stays out.
    qApp->setProperty("Tag", 1);
    // The parameter is called P_COD_EMPR here and nobody gives it a value: it is filled from the
    // "Tag" set above. Two of company 1's assignments are in state A, hence the "2 registros" in
    // the window.
    const QString statement =
        QStringLiteral("SELECT RMT_EASI, NRO_ACTO, EST_REGI, SUE_VJEF FROM NM_EASIG WHERE COD_EMPR = "
                       ":P_COD_EMPR AND EST_REGI = 'A' ORDER BY RMT_EASI");

    auto mail = exported<FGenerarCorreoFn>("QVeCorreo.dll", "FGenerarCorreo");
    ASSERT_NE(mail, nullptr);
    // The checks live inside the step, so a window that did not open would leave them unrun. The
    // flag turns that into a failure.
    bool shown = false;
    whenWindow(QStringLiteral("FrmCorreo"), [&](QWidget *w) {
        shown = true;
        auto *subject = child<QLineEdit>(w, "EdtAsunto");
        auto *typed = child<QLineEdit>(w, "EdtDirecciones");
        auto *error = child<QLabel>(w, "LblError");
        auto *users = child<QListWidget>(w, "LstDestinatarios");
        EXPECT_EQ(subject->text(), QStringLiteral("Quorva - QNmEasig: selección de 2 registros"));
        EXPECT_TRUE(child<QPlainTextEdit>(w, "MemTexto")
                        ->toPlainText()
                        .startsWith(QStringLiteral("Se adjunta la selección de 2 registros del programa "
                                                   "QNmEasig en el archivo QNmEasig.xlsx.")));
        EXPECT_EQ(child<QLabel>(w, "LblRemitente")->text(), QStringLiteral("Ana Ruiz <ana@quorva.test>"));
        EXPECT_EQ(child<QLabel>(w, "LblAdjunto")->text(), QStringLiteral("QNmEasig.xlsx (2 registros)"));
        QStringList offered;
        for (int i = 0; i < users->count(); ++i)
            offered.append(users->item(i)->text());
        EXPECT_EQ(offered, (QStringList{QStringLiteral("Ana Ruiz <ana@quorva.test>"),
                                        QStringLiteral("Luis Mora <luis@quorva.test>")}));

        // Refusals and a failed send are told in the window, which keeps what the clerk typed.
        const QString edited = QStringLiteral("Asignaciones activas ñ");
        subject->setText(edited);
        struct Case
        {
            QString typed;
            bool reachable;
            QString error;
        };
        const Case cases[] = {
            {QString(), true,
             QStringLiteral("Elija al menos un destinatario de la lista o escriba su dirección.")},
            {QStringLiteral("jefa@otra.test; jefe@@otra.test, x@y"), true,
             QStringLiteral(
                 "Las direcciones «jefe@@otra.test», «x@y» no son direcciones de correo válidas.")},
            {QStringLiteral("jefa@otra.test"), false,
             QStringLiteral("Imposible conectar con el servidor \"127.0.0.1\"\n")},
        };
        for (const Case &c : cases) {
            typed->setText(c.typed);
            // Rewritten in each round with the window open, so the next press has to use the new
            // port.
            writeMailSettings(c.reachable ? smtp.port() : closedPort());
            press(w, "BtnEnviar");
            EXPECT_TRUE(w->isVisible()) << c.typed.toStdString();
            EXPECT_TRUE(error->isVisible());
            EXPECT_TRUE(error->text().startsWith(c.error)) << error->text().toStdString();
            // Each refusal must leave the address and the edited subject as typed, or the clerk
            // would have to write them again.
            EXPECT_EQ(typed->text(), c.typed);
            EXPECT_EQ(subject->text(), edited);
            if (!c.reachable)
                shoot(w, shot("FrmCorreo-error"));
        }
        // The mailbox password is never shown.
        for (QWidget *c : w->findChildren<QWidget *>()) {
            const QString shownText = qobject_cast<QLabel *>(c)      ? qobject_cast<QLabel *>(c)->text()
                                      : qobject_cast<QLineEdit *>(c) ? qobject_cast<QLineEdit *>(c)->text()
                                      : qobject_cast<QPlainTextEdit *>(c)
                                          ? qobject_cast<QPlainTextEdit *>(c)->toPlainText()
                                          : QString();
            EXPECT_FALSE(shownText.contains(secret)) << c->objectName().toStdString();
        }
        // Back to the living server, since the last case left the dead port in the settings.
        writeMailSettings(smtp.port());
        users->item(1)->setCheckState(Qt::Checked);
        // Luis is both ticked in the list and typed again. The server must see him once: the
        // recipients checked below are the ticked address first and then the typed one that is
        // new.
        typed->setText(QStringLiteral("jefa@otra.test; luis@quorva.test"));
        shoot(w, shot("FrmCorreo"));
        press(w, "BtnEnviar");
        EXPECT_FALSE(w->isVisible()) << error->text().toStdString();
        // If the send failed, the window would stay open and the export would not return;
        // cancelling lets the test report the failure and end.
        if (w->isVisible())
            press(w, "BtnCancelar");
    });
    // utf16() points into `statement`, which has to outlive the call. The cast only changes the
    // pointer type from Qt's 16-bit unit to the char16_t of the export.
    mail(0, &module->connection(), u"QNmEasig", reinterpret_cast<const char16_t *>(statement.utf16()),
         u"clave-ana", u"ANA");
    // TearDown does not clear this property, so it is reset here as soon as the export has
    // returned.
    qApp->setProperty("Tag", QVariant());
    ASSERT_TRUE(shown);

    const QList<QJsonObject> received = smtp.received();
    ASSERT_EQ(received.size(), 1); // none of the refused attempts reached the server
    const QJsonObject m = received.first();
    EXPECT_EQ(m[QStringLiteral("login")].toString(), QStringLiteral("ana@quorva.test"));
    EXPECT_EQ(m[QStringLiteral("mail_from")].toString(), QStringLiteral("ana@quorva.test"));
    EXPECT_EQ(m[QStringLiteral("rcpt_tos")].toArray(),
              (QJsonArray{QStringLiteral("luis@quorva.test"), QStringLiteral("jefa@otra.test")}));
    EXPECT_EQ(m[QStringLiteral("from")].toString(), QStringLiteral("Ana Ruiz <ana@quorva.test>"));
    EXPECT_EQ(m[QStringLiteral("subject")].toString(), QStringLiteral("Asignaciones activas ñ"));
    // Trimmed because the body comes back from the mail with a line ending of its own.
    EXPECT_EQ(m[QStringLiteral("body")].toString().trimmed(),
              QStringLiteral("Se adjunta la selección de 2 registros del programa QNmEasig en el archivo "
                             "QNmEasig.xlsx."));
    const QJsonArray files = m[QStringLiteral("attachments")].toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0][QStringLiteral("filename")].toString(), QStringLiteral("QNmEasig.xlsx"));
    const QString book = testRoot() + QStringLiteral("/received-") + QString::fromStdString(engine()) +
                         QStringLiteral(".xlsx");
    QFile out(book);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The attachment reaches the JSON file as base64. It is written out as a workbook again, so
    // that the reader opens the very bytes the recipient got.
    out.write(QByteArray::fromBase64(files[0][QStringLiteral("data")].toString().toLatin1()));
    out.close();
    const QJsonArray rows = readXlsx(book)[QStringLiteral("rows")].toArray();
    QStringList cells;
    for (const QJsonValue &row : rows) {
        QStringList line;
        for (const QJsonValue &cell : row.toArray())
            line.append(cell[QStringLiteral("v")].toVariant().toString());
        cells.append(line.join(QStringLiteral(" | ")));
    }
    // The caption row and the two active assignments of company 1. Amounts are plain numbers here,
    // without the thousands separator of the printed report.
    EXPECT_EQ(cells, (QStringList{QStringLiteral("RMT_EASI | NRO_ACTO | EST_REGI | SUE_VJEF"),
                                  QStringLiteral("1 | R-1/2026 | A | 100000"),
                                  QStringLiteral("2 | R-2/2026 | A | 250000")}));
}

TEST_P(OutputCompanions, MailWithoutRecordsOrWithoutTheUsersMailboxSaysWhy)
{
    auto mail = exported<FGenerarCorreoFn>("QVeCorreo.dll", "FGenerarCorreo");
    ASSERT_NE(mail, nullptr);
    // Nothing to attach: told before any window opens.
    QString message;
    // A message box is awaited and no mail window: the export has to give up before opening one.
    whenMessage(&message);
    mail(0, &module->connection(), u"QNmEasig", u"SELECT RMT_EASI FROM NM_EASIG WHERE EST_REGI = 'X'",
         u"clave-ana", u"ANA");
    EXPECT_EQ(message, QStringLiteral("La pantalla no muestra registros para enviar por correo."));
    // A user without a mailbox has nothing to send from: the window says so and offers no send.
    bool shown = false;
    // The database is new for this test and nobody gives ANA a mailbox here, so the same user as
    // in the previous test has no address to send from.
    whenWindow(QStringLiteral("FrmCorreo"), [&](QWidget *w) {
        shown = true;
        EXPECT_TRUE(child<QLabel>(w, "LblError")->isVisible());
        EXPECT_TRUE(child<QLabel>(w, "LblError")
                        ->text()
                        .startsWith(QStringLiteral(
                            "El usuario ANA no tiene un buzón de correo con el cual enviar.")));
        EXPECT_FALSE(child<QPushButton>(w, "BtnEnviar")->isEnabled());
        press(w, "BtnCancelar");
    });
    mail(0, &module->connection(), u"QNmEasig", u"SELECT RMT_EASI FROM NM_EASIG", u"clave-ana", u"ANA");
    EXPECT_TRUE(shown);
}

QUORVA_ENGINES(OutputCompanions);

// The assignment screen, the master form as the module shows it, logged in through the real application
// server, with the dynamic report library loaded by its file name from the installation's folder.
class ScreenReports : public ::testing::TestWithParam<std::string>, protected ModuleFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The same preparation as in the other suite, since either one can be run alone. Whichever
        // comes second finds the application object and the installed libraries already there.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_output_companions";
        static char *argv[] = {name, nullptr};
        if (!qApp)
            new QApplication(argc, argv);
        installCompanions();
    }

    void SetUp() override
    {
        // The database and its server have to be up first: the records, the HTTP front and the
        // login below all use them.
        startModule(GetParam());
        useCompanionHome();
        stored(7, 1001, QStringLiteral("C-1001"), 20, -10, 50, QStringLiteral("N"), QStringLiteral("A"));
        stored(8, 1004, QStringLiteral("C-1004"), 30, -10, 50, QStringLiteral("N"), QStringLiteral("A"));
        stored(9, 1005, QStringLiteral("C-1005"), 30, -10, 50, QStringLiteral("N"), QStringLiteral("P"));
        // Gives each contract a value that can be traced to its number: 7000, 8000 and 9000. The
        // report's figures follow from it: 15.000 for the two in state A, 9.000 for the one in P,
        // 24.000 in all.
        db->exec(QStringLiteral("UPDATE NM_EASIG SET SUE_VJEF = RMT_EASI * 1000"));
        QString server = db->sqliteFile();
        // SQLite is opened by its file, in process. For the other engines there is no such file,
        // so an HTTP server is put before the test server on a free port, and its address is
        // passed as the server to log in to.
        if (server.isEmpty()) {
            m_http = std::make_unique<RpcHttpServer>(db->server());
            server = QStringLiteral("127.0.0.1:%1").arg(m_http->listen(QStringLiteral("127.0.0.1"), 0));
        }
        // The framework's context is global, so it is emptied before each login. Otherwise, what
        // an earlier test's session left in it would carry over into this one.
        frameworkContext() = FrameworkContext{};
        // The arguments a module is loaded with, in their fixed order. The first must fit the
        // server chosen above: "LOCAL" with a database file, "DCOM" with an address.
        storeLoadArguments(moduleContext(),
                           {db->sqliteFile().isEmpty() ? QStringLiteral("DCOM") : QStringLiteral("LOCAL"),
                            QStringLiteral("prueba"), server, QStringLiteral("ANA"),
                            QStringLiteral("clave-ana"), QStringLiteral("1C"), QString(),
                            QStringLiteral("1.0;2026-03-16")});
        // Built from the bottom up: the report module and the form each work on the data module,
        // so that one has to exist first.
        m_dm = std::make_unique<TDtmNmEasig>();
        m_captura = std::make_unique<TCaptura>();
        m_report = std::make_unique<TDtmReporte>();
        m_report->setDataModule(m_dm.get());
        form = std::make_unique<TFrmNmEasig>(m_dm.get());
        form->setReport(m_report.get());
        form->show();
        // Called by hand after show(). The login is checked right after it, and a refused one ends
        // the set-up here, because no test could go on without the session.
        form->FormCreate();
        ASSERT_FALSE(form->loginRefused());
    }

    void TearDown() override
    {
        // The reverse of the building order, so no object is left holding a pointer to one already
        // destroyed. The HTTP server stops once its clients are gone and before stopModule() takes
        // down what it serves.
        form.reset();
        m_report.reset();
        m_captura.reset();
        m_dm.reset();
        if (m_http)
            m_http->stop();
        m_http.reset();
        stopModule();
    }

    QStringList reportItems() const
    {
        // Separators have no text worth comparing, so they are written as "-". The result shows
        // both the entries and the line that divides the fixed ones from the reports.
        QStringList texts;
        for (QAction *a : form->findChild<QMenu *>(QStringLiteral("Reportes1Menu"))->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }

    std::unique_ptr<TFrmNmEasig> form;

private:
    std::unique_ptr<RpcHttpServer> m_http;
    std::unique_ptr<TDtmNmEasig> m_dm;
    std::unique_ptr<TDtmReporte> m_report;
    std::unique_ptr<TCaptura> m_captura;
};

TEST_P(ScreenReports, TheScreensReportsAreDefinedListedOpenedEditedAndDeletedThroughItsMenus)
{
    const std::string engine = GetParam();
    // The condition is appended to the screen's own statement, hence the leading " AND". The
    // report later runs over this same selection of three records.
    form->Qquery(QStringLiteral(" AND RMT_EASI IN (7, 8, 9)"));
    ASSERT_EQ(form->masterDataSet()->recordCount(), 3);
    form->DBQbe1Click(); // the lists are built on the first query
    const QStringList fixed{QStringLiteral("&Insertar"), QStringLiteral("&Eliminar"),
                            QStringLiteral("E&ditar")};
    EXPECT_EQ(reportItems(), fixed);

    // The toolbar's button opens the definition window over the screen's own fields.
    whenWindow(QStringLiteral("FrmDefReporte"), [&](QWidget *w) {
        EXPECT_TRUE(listed(w, "LstDisponibles").contains(QStringLiteral("NRO_CONT")));
        // NRO_CONT is a field of the screen's statement, so its being offered shows that the
        // window works on the form's data and not on a fixed list.
        for (const char *field : {"NRO_CONT", "SUE_VJEF"}) {
            pick(w, "LstDisponibles", QLatin1String(field));
            press(w, "BtnAgregar");
        }
        choose(w, "CmbAgrupar", QStringLiteral("EST_REGI"));
        child<QLineEdit>(w, "EdtNombre")->setText(QStringLiteral("Por estado"));
        shoot(w, QStringLiteral("FrmDefReporte_screen_") + QString::fromStdString(engine));
        press(w, "BtnAceptar");
    });
    // The click blocks until the definition window has closed, so the menu can be read straight
    // after it.
    form->SpdBttnReportes->click();
    // The first report brings a separator along with it. The entry starts with the report's
    // number, and the ampersand makes that digit its keyboard shortcut.
    EXPECT_EQ(reportItems(), fixed + QStringList({QStringLiteral("-"), QStringLiteral("&1 Por estado")}));
    EXPECT_EQ(db->value(QStringLiteral("GN_DREPO"), QStringLiteral("TIT_DREP || '/' || COD_USUA"),
                        QStringLiteral("RMT_DREP = 1"))
                  .toString(),
              QStringLiteral("Asignación De Jefaturas/ANA")); // the screen's title, as its notes name it

    // Its item in "Herramientas" shows the report over the screen's statement, exported to PDF.
    const QString pdf =
        testRoot() + QStringLiteral("/pantalla_") + QString::fromStdString(engine) + QStringLiteral(".pdf");
    const QString xlsx = QString(pdf).replace(QStringLiteral(".pdf"), QStringLiteral(".xlsx"));
    QFile::remove(pdf);
    QFile::remove(xlsx);
    whenWindow(QStringLiteral("ReportPreview"), [&](QWidget *w) {
        shoot(w, QStringLiteral("ReportPreview_screen_") + QString::fromStdString(engine));
        whenFileDialog(pdf);
        w->findChild<QAction *>(QStringLiteral("ActPdf"))->trigger();
        whenFileDialog(xlsx);
        w->findChild<QAction *>(QStringLiteral("ActExcel"))->trigger();
        qobject_cast<QDialog *>(w)->accept();
    });
    // The list has one report and it stands after the separator, so the last action of the menu is
    // the one to open.
    form->findChild<QMenu *>(QStringLiteral("Reportes1Menu"))->actions().last()->trigger();
    const QStringList lines = pdfLines(pdf);
    // The captions and the group's name are the screen's labels and not the field names. A group
    // of one record is written in the singular, "1 registro", where the other reads "2 registros".
    EXPECT_EQ(
        missingInOrder(lines,
                       {// the screen's labels, which the statement run again does not bring
                        QStringLiteral("Nro. Contrato Valor Jefatura"),
                        QStringLiteral("Estado Asignación: A"), QStringLiteral("C-1001 7.000"),
                        QStringLiteral("C-1004 8.000"), QStringLiteral("Subtotal A (2 registros) 15.000"),
                        QStringLiteral("C-1005 9.000"), QStringLiteral("Subtotal P (1 registro) 9.000"),
                        QStringLiteral("Total general (3 registros) 24.000")}),
        QStringList())
        << lines.join(QLatin1Char('\n')).toStdString();

    // The workbook carries the same labels over the records, in the statement's order.
    EXPECT_EQ(workbookRows(xlsx),
              (QStringList{QStringLiteral("Nro. Contrato | Valor Jefatura"), QStringLiteral("C-1001 | 7000"),
                           QStringLiteral("C-1004 | 8000"), QStringLiteral("C-1005 | 9000")}));

    // Edited and deleted through the menu's items; the list follows.
    whenWindow(QStringLiteral("FrmSeleccion"), [&](QWidget *w) {
        press(w, "BtnAceptar");
        whenWindow(QStringLiteral("FrmDefReporte"), [&](QWidget *d) {
            // Only the name is changed. Its menu entry has to show the new text at once and keep
            // its number.
            child<QLineEdit>(d, "EdtNombre")->setText(QStringLiteral("Valores por estado"));
            press(d, "BtnAceptar");
        });
    });
    form->findChild<QAction *>(QStringLiteral("Reportes1Editar"))->trigger();
    EXPECT_EQ(reportItems().last(), QStringLiteral("&1 Valores por estado"));
    QString question;
    whenWindow(QStringLiteral("FrmSeleccion"), [&](QWidget *w) {
        whenMessage(&question, QStringLiteral("Sí"));
        press(w, "BtnAceptar");
    });
    form->findChild<QAction *>(QStringLiteral("Reportes1Eliminar"))->trigger();
    EXPECT_EQ(question, QStringLiteral("¿Desea eliminar el reporte dinámico 1 - Valores por estado?"));
    // Back to the three fixed entries: with the last report gone, the separator has to go as well.
    EXPECT_EQ(reportItems(), fixed);
    EXPECT_EQ(db->count(QStringLiteral("GN_DREPO")), 0);
}

QUORVA_ENGINES(ScreenReports);

} // namespace

#include "test_output_companions.moc"
