/*
 * Drives a small window with text scripts and checks both what the window did and how failures are
 * worded. ScriptForm holds the controls, and most of its actions write their outcome to a label
 * that the script can read back. Each test gets a fresh, active form from init(), and run() parses
 * a script, starts it and turns the event loop until it finishes. An empty result from run() means
 * success; otherwise it is the message to compare. The parser is also tested alone, without
 * running its steps.
 */
#include "platform/ui/dialogs.h"
#include "platform/ui/windowscript.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace quorva;

namespace {

// A window with one of each kind of control a script drives, every action showing its outcome in
// LblEstado.
class ScriptForm : public QMainWindow
{
public:
    ScriptForm()
    {
        // Scripts find widgets by object name, so the names set in this constructor must match the
        // scripts below.
        setObjectName(QStringLiteral("FrmGuion"));
        setWindowTitle(QStringLiteral("Ventana de prueba"));
        QMenu *file = menuBar()->addMenu(QStringLiteral("&Archivo"));
        QMenu *help = menuBar()->addMenu(QStringLiteral("A&yuda"));
        // Disabled on purpose: one of the failure rows tries to choose it.
        help->addAction(QStringLiteral("Acerca de"))->setEnabled(false);

        auto *central = new QWidget(this);
        auto *layout = new QVBoxLayout(central);
        // Returns the pointer with its own type, so the control can be created, named, put in the
        // layout and kept in one line.
        auto add = [&](auto *w, const char *name) {
            w->setObjectName(QLatin1String(name));
            layout->addWidget(w);
            return w;
        };
        auto *name = add(new QLineEdit, "EdtNombre");
        auto *echo = add(new QLabel, "LblEco");
        auto *colour = add(new QComboBox, "CmbColor");
        colour->addItems({QStringLiteral("Rojo"), QStringLiteral("Verde"), QStringLiteral("Azul")});
        auto *colourLabel = add(new QLabel, "LblColor");
        auto *active = add(new QCheckBox(QStringLiteral("Activo")), "ChkActivo");
        auto *message = add(new QPushButton(QStringLiteral("&Mensaje")), "BtnMensaje");
        // Starts disabled to match the unchecked box; the toggled connection further down keeps
        // the two in step from then on.
        message->setEnabled(false);
        auto *question = add(new QPushButton(QStringLiteral("Preguntar")), "BtnPregunta");
        auto *saveAs = add(new QPushButton(QStringLiteral("Exportar")), "BtnArchivo");
        auto *dialog = add(new QPushButton(QStringLiteral("Nombre")), "BtnDialogo");
        auto *hidden = add(new QPushButton(QStringLiteral("Oculto")), "BtnOculto");
        // Hidden explicitly, so it stays hidden when the form is shown; otherwise it would appear
        // along with its parent.
        hidden->hide();
        auto *grid = add(new QTableWidget(3, 2), "GrdDatos");
        grid->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Nombre")});
        // Each column carries a short field name besides its visible title. A script can say NOM
        // for the column headed "Nombre", or give its number.
        grid->horizontalHeaderItem(0)->setData(Qt::UserRole, QStringLiteral("COD"));
        grid->horizontalHeaderItem(1)->setData(Qt::UserRole, QStringLiteral("NOM"));
        m_state = add(new QLabel, "LblEstado");
        setCentralWidget(central);

        file->addAction(QStringLiteral("&Limpiar"), name, &QLineEdit::clear);
        // editingFinished comes when the edit loses focus or Return is pressed, not while typing.
        // That is why the script sends Tab before it reads LblEco.
        connect(name, &QLineEdit::editingFinished, echo, [name, echo] { echo->setText(name->text()); });
        // activated is sent for a user's choice and not when code sets the index, so LblColor
        // changes only if the step acts as a user would.
        connect(colour, &QComboBox::activated, colourLabel,
                [colour, colourLabel](int i) { colourLabel->setText(colour->itemText(i)); });
        connect(active, &QCheckBox::toggled, message, &QPushButton::setEnabled);
        connect(message, &QPushButton::clicked, this, [this] {
            // Blocks until the message is dismissed, so "informado" can't appear while the box is
            // still open.
            dialogs().information(QStringLiteral("Registro guardado"));
            m_state->setText(QStringLiteral("informado"));
        });
        connect(question, &QPushButton::clicked, this, [this] {
            // No buttons are named here, and the box offers Yes and No; the failure row for
            // "Quizás" lists them.
            const DialogAnswer a = dialogs().confirmation(QStringLiteral("¿Borrar el registro?"));
            m_state->setText(a == DialogAnswer::Yes ? QStringLiteral("Sí") : QStringLiteral("No"));
        });
        connect(saveAs, &QPushButton::clicked, this,
                [this] { m_state->setText(dialogs().saveFileName(QStringLiteral("Exportar"))); });
        connect(dialog, &QPushButton::clicked, this, [this] {
            // The dialog lives on the stack and exec() blocks, so the edit is read before the
            // dialog and its children are destroyed. Cancelling leaves the label as it was.
            QDialog ask(this);
            ask.setObjectName(QStringLiteral("DlgNombre"));
            auto *l = new QVBoxLayout(&ask);
            auto *edit = new QLineEdit(&ask);
            edit->setObjectName(QStringLiteral("EdtDialogo"));
            auto *ok = new QPushButton(QStringLiteral("&Aceptar"), &ask);
            l->addWidget(edit);
            l->addWidget(ok);
            connect(ok, &QPushButton::clicked, &ask, &QDialog::accept);
            if (ask.exec() == QDialog::Accepted)
                m_state->setText(edit->text());
        });
        connect(grid, &QTableWidget::doubleClicked, this, [this](const QModelIndex &i) {
            // Row and column both count from 0: a double click in the last row under "Nombre"
            // shows "2,1".
            m_state->setText(QStringLiteral("%1,%2").arg(i.row()).arg(i.column()));
        });
        resize(420, 560);
    }

private:
    QLabel *m_state = nullptr;
};

QString tempPath(const QString &name)
{
    // An environment variable can move the output elsewhere; without it the system's temporary
    // folder is used.
    const QString dir =
        qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/windowscript");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

} // namespace

class TestWindowScript : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Runs after each test and each data row, so no text or check mark carries over; init() sets
    // the pointer again before the next one.
    void cleanup() { delete m_form; }

    void parsesStepsLastArgumentAndComments();
    void refusesAMalformedScript_data();
    void refusesAMalformedScript();
    void drivesTheWindowThroughEveryStep();
    void namesTheStepThatFailedAndWhy_data();
    void namesTheStepThatFailedAndWhy();

private:
    QString run(const QString &text);
    ScriptForm *m_form = nullptr;
};

void TestWindowScript::init()
{
    m_form = new ScriptForm;
    m_form->show();
    // Key events and focus changes need an active window; without this wait the Tab step might not
    // finish the edit.
    QVERIFY(QTest::qWaitForWindowActive(m_form));
}

// Gives an empty string on success, else the reason. The "parse: " prefix keeps a script that
// never started apart from one that failed while running.
QString TestWindowScript::run(const QString &text)
{
    WindowScript script;
    if (!script.parse(text))
        return QStringLiteral("parse: ") + script.errorString();
    script.start();
    // The steps run from the event loop, so the test has to keep it turning. The limit stops a
    // stuck script from hanging the whole run.
    if (!QTest::qWaitFor([&script] { return script.isFinished(); }, 30'000))
        return QStringLiteral("did not finish");
    return script.failure();
}

void TestWindowScript::parsesStepsLastArgumentAndComments()
{
    WindowScript script;
    QVERIFY(script.parse(QStringLiteral("# a form\n\n  type  EdtNombre   Ana  María  \r\n"
                                        "type EdtNombre a#b # the tag is typed\n"
                                        "expect-text EdtNombre\nwait FrmEspera hidden 200\n")));
    QCOMPARE(script.steps().size(), 4);
    QCOMPARE(script.steps().at(0).line, 3);
    QCOMPARE(script.steps().at(0).args,
             (QStringList{QStringLiteral("EdtNombre"), QStringLiteral("Ana  María")}));
    // A '#' inside a word is text; the one after a space starts a comment.
    QCOMPARE(script.steps().at(1).args.at(1), QStringLiteral("a#b"));
    // The last argument of expect-text may be left out. The long script uses that form to check
    // that an edit is empty.
    QCOMPARE(script.steps().at(2).args, QStringList{QStringLiteral("EdtNombre")});
    QCOMPARE(script.steps().at(3).args.size(), 3);
}

void TestWindowScript::refusesAMalformedScript_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // An unknown step is reported with its line number alone, while the rows below also repeat the
    // step in brackets. The valid first line shows that the number is that of the faulty line.
    QTest::newRow("unknown step") << "click A\nvolar BtnX"
                                  << "line 2: unknown step \"volar\"";
    QTest::newRow("missing argument") << "click"
                                      << "line 1 (click): click takes 1 argument(s)";
    QTest::newRow("sleep without a number") << "sleep pronto"
                                            << "line 1 (sleep pronto): invalid argument";
    QTest::newRow("unknown state") << "wait X rapido"
                                   << "line 1 (wait X rapido): invalid argument";
    QTest::newRow("not a truth value") << "expect-enabled X si"
                                       << "line 1 (expect-enabled X si): invalid argument";
    // Refused already while parsing, as no grid has a negative row. A row that is merely too
    // large, such as 7 of 3, is known only when the step runs.
    QTest::newRow("negative row") << "cell G -1 NOM"
                                  << "line 1 (cell G -1 NOM): invalid argument";
}

void TestWindowScript::refusesAMalformedScript()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    WindowScript script;
    QVERIFY(!script.parse(text));
    QCOMPARE(script.errorString(), error);
}

void TestWindowScript::drivesTheWindowThroughEveryStep()
{
    const QString shot = tempPath(QStringLiteral("form.png"));
    const QString dump = tempPath(QStringLiteral("form.json"));
    const QString exported = tempPath(QStringLiteral("salida.txt"));
    // Old files are removed so that the picture and the dump read below must come from this run.
    QFile::remove(shot);
    QFile::remove(dump);
    QFile::remove(exported);
    // The order of the steps matters. "answer" and "file" come before the click that opens their
    // dialog, since they prepare the reply. For the plain message nothing is prepared: the steps
    // after the click run while the box is open, and one of them presses its button. "cell" picks
    // the cell that the next dblclick acts on, so "2 NOM" leads to "2,1" and "1 0" to "1,0". The
    // three paths are filled in by one arg() call, so a '%' in one path is not replaced by the
    // next.
    const QString text = QStringLiteral(R"(
expect-text FrmGuion Ventana de prueba
type EdtNombre Ana María
key EdtNombre Tab           # leaving the edit finishes it
expect-text LblEco Ana María
choose CmbColor Verde
expect-text LblColor Verde
expect-enabled BtnMensaje false
click ChkActivo
expect-enabled BtnMensaje true
click Mensaje               # the button's text, without its '&'
expect-message guardado
click Aceptar               # inside the message box's own loop
expect-text LblEstado informado
answer Sí
click BtnPregunta
expect-message ¿Borrar
expect-text LblEstado Sí
file %1
click BtnArchivo
expect-text LblEstado %1
click BtnDialogo
wait EdtDialogo visible
type EdtDialogo Berta
click Aceptar
wait DlgNombre hidden 2000
expect-text LblEstado Berta
cell GrdDatos 2 NOM
dblclick GrdDatos
expect-text LblEstado 2,1
cell GrdDatos 1 0
dblclick GrdDatos
expect-text LblEstado 1,0
menu &Archivo/Limpiar
expect-text EdtNombre
expect-visible BtnOculto false
expect-visible EdtNombre true
sleep 20
shot %2
dump %3
)")
                             .arg(exported, shot, dump);
    QCOMPARE(run(text), QString());

    QImage image;
    QVERIFY(image.load(shot, "PNG"));
    // The shot covers the whole window: it has the size that grabbing the form gives.
    QCOMPARE(image.size(), m_form->grab().size());
    QFile file(dump);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The dump is an array of windows, each with its children nested inside; the form is the first
    // entry.
    const QJsonObject window = document.array().at(0).toObject();
    QCOMPARE(window.value(QStringLiteral("objectName")).toString(), QStringLiteral("FrmGuion"));
    QCOMPARE(window.value(QStringLiteral("text")).toString(), QStringLiteral("Ventana de prueba"));
    // The grid, somewhere below the window, with its columns and rows.
    std::function<QJsonObject(const QJsonObject &, const QString &)> find =
        [&find](const QJsonObject &node, const QString &name) -> QJsonObject {
        // Searches depth first and stops at the first match. The function is held in a
        // std::function so that the lambda can call itself, and an empty object means that the
        // name was not found.
        if (node.value(QStringLiteral("objectName")).toString() == name)
            return node;
        for (const QJsonValue &child : node.value(QStringLiteral("children")).toArray()) {
            const QJsonObject found = find(child.toObject(), name);
            if (!found.isEmpty())
                return found;
        }
        return {};
    };
    const QJsonObject grid = find(window, QStringLiteral("GrdDatos"));
    // The dump lists the visible titles, not the field names stored in the headers.
    QCOMPARE(grid.value(QStringLiteral("columns")).toArray(),
             (QJsonArray{QStringLiteral("Código"), QStringLiteral("Nombre")}));
    QCOMPARE(grid.value(QStringLiteral("rows")).toInt(), 3);
    QCOMPARE(grid.value(QStringLiteral("geometry")).toArray().size(), 4);
    const QJsonObject state = find(window, QStringLiteral("LblEstado"));
    // The last double click left "1,0" there; the steps after it do not touch this label.
    QCOMPARE(state.value(QStringLiteral("text")).toString(), QStringLiteral("1,0"));
    const QJsonObject edit = find(window, QStringLiteral("EdtNombre"));
    // The default is true, the opposite of what is expected, so a key missing from the dump fails
    // the check instead of passing as false. The same goes for "visible" below.
    QCOMPARE(edit.value(QStringLiteral("readOnly")).toBool(true), false);
    QCOMPARE(find(window, QStringLiteral("BtnOculto")).value(QStringLiteral("visible")).toBool(true), false);
}

void TestWindowScript::namesTheStepThatFailedAndWhy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("failure");
    // The comment and the blank line are counted, and the trailing comment is left out of the step
    // quoted in the message.
    QTest::newRow("no such widget") << "# a comment\n\nclick NoExiste # not there"
                                    << "line 3 (click NoExiste): no visible widget named NoExiste";
    QTest::newRow("other text")
        << "expect-text EdtNombre Pedro"
        << "line 1 (expect-text EdtNombre Pedro): the text of EdtNombre is \"\", not \"Pedro\"";
    QTest::newRow("disabled button") << "click BtnMensaje"
                                     << "line 1 (click BtnMensaje): BtnMensaje is disabled";
    QTest::newRow("not a button") << "click LblEstado"
                                  << "line 1 (click LblEstado): LblEstado is a QLabel, not a button";
    QTest::newRow("state") << "expect-enabled BtnMensaje true"
                           << "line 1 (expect-enabled BtnMensaje true): BtnMensaje is disabled";
    QTest::newRow("hidden widget") << "expect-visible BtnOculto true"
                                   << "line 1 (expect-visible BtnOculto true): BtnOculto is hidden";
    // The edit never hides, so the step uses up its 50 ms and the message repeats that limit.
    QTest::newRow("wait runs out")
        << "wait EdtNombre hidden 50"
        << "line 1 (wait EdtNombre hidden 50): EdtNombre is not hidden after 50 ms";
    QTest::newRow("answer not offered")
        << "answer Quizás\nclick BtnPregunta"
        << "line 1 (answer Quizás): the message box \"¿Borrar el registro?\" has no "
           "button \"Quizás\" (its buttons: Sí, No)";
    QTest::newRow("no entry")
        << "choose CmbColor Negro"
        << "line 1 (choose CmbColor Negro): CmbColor has no entry \"Negro\" (entries: Rojo, "
           "Verde, Azul)";
    // Menu texts match without their '&': "Archivo" finds "&Archivo", and the message lists
    // "Limpiar" and not "&Limpiar".
    QTest::newRow("no menu item")
        << "menu Archivo/Imprimir"
        << "line 1 (menu Archivo/Imprimir): no menu item \"Imprimir\" (there are: Limpiar)";
    QTest::newRow("disabled menu item")
        << "menu Ayuda/Acerca de"
        << "line 1 (menu Ayuda/Acerca de): the menu item \"Acerca de\" is disabled";
    // Rows count from 0, so three rows allow 0 to 2.
    QTest::newRow("no row") << "cell GrdDatos 7 NOM"
                            << "line 1 (cell GrdDatos 7 NOM): GrdDatos has 3 rows, no row 7";
    // The message lists the titles, although the script may also name a column by its field name.
    QTest::newRow("no column")
        << "cell GrdDatos 0 SUELDO"
        << "line 1 (cell GrdDatos 0 SUELDO): GrdDatos has no column \"SUELDO\" (columns: "
           "Código, Nombre)";
    QTest::newRow("unwritable shot")
        << "shot /nonexistent/dir/x.png"
        << "line 1 (shot /nonexistent/dir/x.png): cannot write /nonexistent/dir/x.png";
}

void TestWindowScript::namesTheStepThatFailedAndWhy()
{
    QFETCH(QString, text);
    QFETCH(QString, failure);
    // The whole message is compared, so a change in its wording must be made in the rows above as
    // well.
    QCOMPARE(run(text), failure);
    // A failed script leaves no dialog waiting for an answer nobody will give.
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

// Supplies main() with a QApplication. The moc file follows because the test class with Q_OBJECT
// is declared in this .cpp.
QTEST_MAIN(TestWindowScript)
#include "test_windowscript.moc"
