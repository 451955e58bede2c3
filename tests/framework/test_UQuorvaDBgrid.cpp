/*
 * Checks the row colours of a data grid by reading them back from a shown window while the dataset
 * moves, inserts or gets new colours. One database fixture serves the whole class for an engine;
 * before a test function it is reset, and a new data source, window and grid are built on it. The
 * tests act on the dataset or the grid's colour call and then compare a cell's painted colour with
 * the one its record number calls for. The last test drops that window and binds a set of edit
 * controls to the same source. The main function repeats the class for the engines.
 */
#include "framework/Qdbcmcod.h"
#include "framework/UQuorvaDBgrid.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/ui/dbchoice.h"
#include "platform/ui/dbdisplay.h"
#include "platform/ui/dbedit.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

using namespace quorva;
using namespace quorva::test;

namespace {

// Colours no palette has, so a pixel tells which one painted it.
constexpr ColorValue colorA = Colors::rgb(250, 240, 200);
constexpr ColorValue colorB = Colors::rgb(200, 230, 250);
constexpr ColorValue colorF = Colors::rgb(30, 60, 150);

} // namespace

class TestQuorvaDBgrid : public QObject
{
    Q_OBJECT

public:
    // The engine name reaches the fixture in initTestCase and the file name of the screenshot, so
    // two engines do not overwrite each other's picture.
    explicit TestQuorvaDBgrid(std::string engine)
        : m_engine(std::move(engine))
    {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rowsAlternateByRecordNumberAndTheCurrentRowIsHighlighted();
    void currentRowColourFollowsTheRecord();
    void fixedColumnColoursStayOnTheCurrentRow_data();
    void fixedColumnColoursStayOnTheCurrentRow();
    void establecerColoresSetsOneColour_data();
    void establecerColoresSetsOneColour();
    void uniformRowsKeepTheFocusColour();
    void insertedRecordCountsAsOdd();
    void windowOfTheWidgets();

private:
    // Usable only between initTestCase and cleanupTestCase, because the fixture owns the dataset.
    SClientDataSet &ds() { return m_fixture->notes(); }
    // Finds the column by field name, so the tests keep working when a test sets the columns in
    // another order. The row counts from 0, while record numbers start at 1: row 0 shows record 1.
    QColor painted(int row, const char *fieldName)
    {
        const int column = m_grid->columnOf(QString::fromLatin1(fieldName));
        return paintedAt(m_grid->viewport(), m_grid->visualRect(m_grid->model()->index(row, column)));
    }

    std::string m_engine;
    std::unique_ptr<NotesFixture> m_fixture;
    std::unique_ptr<DataSource> m_source;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through Qt's parent link. It must not be used once m_window has been
    // reset.
    TQuorvaDBgrid *m_grid = nullptr;
};

void TestQuorvaDBgrid::initTestCase()
{
    qInfo("engine: %s", m_engine.c_str());
    m_fixture = std::make_unique<NotesFixture>(m_engine, QStringLiteral("framework_grid"));
}

void TestQuorvaDBgrid::cleanupTestCase()
{
    m_fixture.reset();
}

void TestQuorvaDBgrid::init()
{
    // The tests count on three records with the first one current, whatever the test before them
    // did.
    m_fixture->reset();
    m_source = std::make_unique<DataSource>();
    m_source->setDataSet(&ds());
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_grid = new TQuorvaDBgrid(m_window.get());
    m_grid->setObjectName(QStringLiteral("DBGFrm"));
    layout->addWidget(m_grid);
    DbGridColumn number{QStringLiteral("RMT_NOTA")};
    DbGridColumn subject{QStringLiteral("TEM_NOTA")};
    subject.width = 160;
    DbGridColumn line{QStringLiteral("DES_NOT1")};
    line.width = 120;
    // The order fixes the model columns: RMT_NOTA is 0, TEM_NOTA 1 and DES_NOT1 2. The test that
    // asks for index(2, 1) relies on it.
    m_grid->setColumns({number, subject, line});
    m_grid->setDataSource(m_source.get());
    m_grid->EstablecerColores(false, QStringLiteral("A"), colorA);
    m_grid->EstablecerColores(false, QStringLiteral("B"), colorB);
    m_grid->EstablecerColores(false, QStringLiteral("F"), colorF);
    // The height has to leave room for four rows, since the insert test reads the colour of row 3.
    m_window->resize(520, 200);
    m_window->show();
    // Colours are read from the painted viewport, so a window that is not exposed yet would give
    // meaningless results. A failure here makes QtTest skip the test function.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestQuorvaDBgrid::cleanup()
{
    // The window goes before the source, so no widget is left pointing at a source that has been
    // freed.
    m_window.reset();
    m_source.reset();
    // A test that fails half way returns before its own cancel. Without this the next reset would
    // meet an open edit or insert.
    if (ds().isEditing())
        ds().cancel();
}

void TestQuorvaDBgrid::rowsAlternateByRecordNumberAndTheCurrentRowIsHighlighted()
{
    ds().last(); // record 3 current: records 1 and 2 show their own colours
    QCOMPARE(painted(0, "TEM_NOTA"), Colors::toQColor(colorA));
    QCOMPARE(painted(1, "TEM_NOTA"), Colors::toQColor(colorB));
    QCOMPARE(painted(2, "TEM_NOTA"), Colors::toQColor(colorF));
    const QModelIndex current = m_grid->model()->index(2, 1);
    // The text colour is taken from the cell's style option, as a single pixel of a glyph would
    // not tell it reliably.
    QCOMPARE(m_grid->cellOption(current).palette.color(QPalette::Text),
             m_grid->palette().color(QPalette::Active, QPalette::HighlightedText));
}

void TestQuorvaDBgrid::currentRowColourFollowsTheRecord()
{
    QCOMPARE(painted(0, "TEM_NOTA"), Colors::toQColor(colorF));
    QCOMPARE(painted(1, "TEM_NOTA"), Colors::toQColor(colorB));
    ds().next();
    // Record 1 is no longer current and goes back to its odd colour A, while record 2 gives up B
    // for the focus colour.
    QCOMPARE(painted(0, "TEM_NOTA"), Colors::toQColor(colorA));
    QCOMPARE(painted(1, "TEM_NOTA"), Colors::toQColor(colorF));
    ds().next();
    QCOMPARE(painted(1, "TEM_NOTA"), Colors::toQColor(colorB));
    QCOMPARE(painted(2, "TEM_NOTA"), Colors::toQColor(colorF));
}

void TestQuorvaDBgrid::fixedColumnColoursStayOnTheCurrentRow_data()
{
    QTest::addColumn<ColorValue>("color");
    QTest::addColumn<bool>("fixed");
    // Four column colours win over the row colours. The last row of the table shows that another
    // colour, here red, gives way to them.
    QTest::newRow("grey 128") << Colors::Gray << true;
    QTest::newRow("light grey 233") << Colors::LightGray << true;
    QTest::newRow("inactive caption") << Colors::InactiveCaption << true;
    QTest::newRow("scroll bar") << Colors::ScrollBar << true;
    QTest::newRow("any other colour") << Colors::rgb(255, 0, 0) << false;
}

void TestQuorvaDBgrid::fixedColumnColoursStayOnTheCurrentRow()
{
    QFETCH(ColorValue, color);
    QFETCH(bool, fixed);
    DbGridColumn number{QStringLiteral("RMT_NOTA")};
    number.color = color;
    DbGridColumn subject{QStringLiteral("TEM_NOTA")};
    subject.width = 160;
    // Replaces the columns set in init and puts RMT_NOTA at column 1, which the index(0, 1) below
    // depends on.
    m_grid->setColumns({subject, number});
    ds().first();
    const QColor own = Colors::toQColor(color);
    // Record 1 is current. With red the three rows read F, B, A as if the column had no colour;
    // with Gray all three read Gray.
    QCOMPARE(painted(0, "RMT_NOTA"), fixed ? own : Colors::toQColor(colorF));
    QCOMPARE(painted(1, "RMT_NOTA"), fixed ? own : Colors::toQColor(colorB));
    QCOMPARE(painted(2, "RMT_NOTA"), fixed ? own : Colors::toQColor(colorA));
    // On the current row a fixed column keeps dark text, the others take the highlight text.
    const QColor text = m_grid->cellOption(m_grid->model()->index(0, 1)).palette.color(QPalette::Text);
    QCOMPARE(text, fixed ? m_grid->palette().color(QPalette::Text)
                         : m_grid->palette().color(QPalette::Active, QPalette::HighlightedText));
    // Lightness runs from 0 to 255. The limit of 100 makes sure that the palette's text colour is
    // a dark one and not just equal to itself.
    if (fixed)
        QVERIFY(text.lightness() < 100);
}

// The columns a, b and f hold the three colours expected after one call made on top of the colours
// from init.
void TestQuorvaDBgrid::establecerColoresSetsOneColour_data()
{
    QTest::addColumn<bool>("pBoDefault");
    QTest::addColumn<QString>("pChItem");
    QTest::addColumn<ColorValue>("a");
    QTest::addColumn<ColorValue>("b");
    QTest::addColumn<ColorValue>("f");
    const ColorValue red = Colors::rgb(255, 0, 0);
    QTest::newRow("A") << false << "A" << red << colorB << colorF;
    QTest::newRow("B") << false << "B" << colorA << red << colorF;
    QTest::newRow("F") << true << "F" << colorA << colorB << red;
    // Code "G" does not take the colour it is given: the test passes red, yet both row colours
    // become InfoBk and the focus colour stays.
    QTest::newRow("G with default: uniform rows")
        << true << "G" << Colors::InfoBk << Colors::InfoBk << colorF;
    QTest::newRow("G without default: the defaults")
        << false << "G" << Colors::White << Colors::InfoBk << Colors::Highlight;
    QTest::newRow("any other code only repaints") << false << "Z" << colorA << colorB << colorF;
}

void TestQuorvaDBgrid::establecerColoresSetsOneColour()
{
    QFETCH(bool, pBoDefault);
    QFETCH(QString, pChItem);
    QFETCH(ColorValue, a);
    QFETCH(ColorValue, b);
    QFETCH(ColorValue, f);
    // The colour passed is red in every case, so red shows up only where the code in pChItem
    // really stores it.
    m_grid->EstablecerColores(pBoDefault, pChItem, Colors::rgb(255, 0, 0));
    QCOMPARE(m_grid->FColorA, a);
    QCOMPARE(m_grid->FColorB, b);
    QCOMPARE(m_grid->FColorF, f);
    // The grid shows the new colours at once.
    ds().last();
    QCOMPARE(painted(0, "TEM_NOTA"), Colors::toQColor(a));
    QCOMPARE(painted(1, "TEM_NOTA"), Colors::toQColor(b));
    QCOMPARE(painted(2, "TEM_NOTA"), Colors::toQColor(f));
}

void TestQuorvaDBgrid::uniformRowsKeepTheFocusColour()
{
    m_grid->EstablecerColores(true, QStringLiteral("G"), Variant());
    // Record 2 becomes current so that an odd and an even record, rows 0 and 2, both show their
    // ordinary colour.
    ds().setRecNo(2);
    // Expects InfoBk to be painted in the tool tip base colour of the grid's own palette.
    const QColor info = m_grid->palette().color(QPalette::ToolTipBase);
    QCOMPARE(painted(0, "TEM_NOTA"), info);
    QCOMPARE(painted(2, "TEM_NOTA"), info);
    QCOMPARE(painted(1, "TEM_NOTA"), Colors::toQColor(colorF));
}

void TestQuorvaDBgrid::insertedRecordCountsAsOdd()
{
    ds().setRecNo(2);
    ds().insert(); // the new record takes row 1 and has no record number (-1)
    ds().last();   // nothing modified: the insert is dropped and record 3 is current
    ds().setRecNo(2);
    ds().insert();
    // The inserted row shifts the others down but not their numbers. Record 2 now stands in row 2
    // and is still B, so the colour follows the record number and not the position.
    QCOMPARE(m_grid->dataModel()->recordNumber(1), -1);
    QCOMPARE(painted(1, "TEM_NOTA"), Colors::toQColor(colorF));
    QCOMPARE(painted(2, "TEM_NOTA"), Colors::toQColor(colorB)); // record 2, one row down
    QCOMPARE(painted(3, "TEM_NOTA"), Colors::toQColor(colorA));
    ds().cancel();
}

// A small window of the widgets as a notes screen arranges them, written to a PNG for a person to look
// at; the test checks that every control got room and shows its record.
void TestQuorvaDBgrid::windowOfTheWidgets()
{
    // Deletes the window from init together with its grid; m_source stays and feeds the controls
    // below.
    m_window.reset();
    ds().fieldByName(QStringLiteral("TEM_NOTA"))->setDisplayLabel(QStringLiteral("Tema Nota"));
    ds().fieldByName(QStringLiteral("FEC_ALER"))->setDisplayFormat(QStringLiteral("dd/mm/yyyy"));
    ds().fieldByName(QStringLiteral("RMT_NOTA"))->setDisplayLabel(QStringLiteral("Nro."));
    // Lives on the stack, so its controls are gone before cleanup frees the source they are bound
    // to.
    QWidget window;
    window.setObjectName(QStringLiteral("FrmNotas"));
    window.setWindowTitle(QStringLiteral("Notas"));
    auto *outer = new QVBoxLayout(&window);
    auto *form = new QFormLayout;
    outer->addLayout(form);
    // Returns the widget with its own type, so a control can be created, bound and put into the
    // layout in one expression.
    auto bind = [this](auto *w, const char *name, const char *fieldName) {
        w->setObjectName(QString::fromLatin1(name));
        w->setDataSource(m_source.get());
        w->setDataField(QString::fromLatin1(fieldName));
        return w;
    };
    auto *subject = bind(new DbEdit, "DBEdtTEM_NOTA", "TEM_NOTA");
    auto *subjectLabel = new DbLabel(QStringLiteral("&Tema Nota"));
    subjectLabel->setFocusControl(subject);
    form->addRow(subjectLabel, subject);
    form->addRow(QStringLiteral("1:"), bind(new DbEdit, "DBEdtDES_NOT1", "DES_NOT1"));
    form->addRow(QStringLiteral("Fecha Alerta"), bind(new DbEdit, "DBEdtFEC_ALER", "FEC_ALER"));
    auto *alert = bind(new DbCheckBox(QStringLiteral("Alertas")), "DBCAlerta", "ALE_NOTA");
    alert->setValueChecked(QStringLiteral("S"));
    alert->setValueUnchecked(QStringLiteral("N"));
    auto *priority = bind(new TDBCmbCodigoBox, "DBCmbPRI_ALER", "PRI_ALER");
    priority->setItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    // Items and codes pair up by position: code "0" shows "Alta", which the first record is
    // checked for below.
    priority->setCodigos({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    auto *row = new QHBoxLayout;
    row->addWidget(alert);
    row->addWidget(new QLabel(QStringLiteral("Prioridad")));
    row->addWidget(priority);
    row->addStretch();
    form->addRow(QString(), row);
    auto *kind = bind(new DbRadioGroup, "DBRGTIP_ALER", "TIP_ALER");
    kind->setTitle(QStringLiteral("  Tipo de Alerta  "));
    kind->setColumns(2);
    kind->setItems({QStringLiteral("Genérica"), QStringLiteral("Usuario")});
    kind->setValues({QStringLiteral("G"), QStringLiteral("U")});
    form->addRow(QString(), kind);
    auto *memo = bind(new DbMemo, "DBMLIT_NOTA", "LIT_NOTA");
    memo->setFixedHeight(52);
    form->addRow(QStringLiteral("Texto"), memo);
    form->addRow(QStringLiteral("Número"), bind(new DbText, "DBTxtRMT_NOTA", "RMT_NOTA"));
    auto *grid = new TQuorvaDBgrid;
    grid->setObjectName(QStringLiteral("DBGrid1"));
    DbGridColumn number{QStringLiteral("RMT_NOTA")};
    number.color = Colors::LightGray;
    grid->setColumns({number,
                      {QStringLiteral("TEM_NOTA"), {}, 150},
                      {QStringLiteral("DES_NOT1"), {}, 110},
                      {QStringLiteral("FEC_ALER"), {}, 90},
                      {QStringLiteral("PRI_ALER"), QStringLiteral("Pri.")}});
    grid->setDataSource(m_source.get());
    outer->addWidget(grid);
    window.resize(520, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Going to record 2 and back makes the dataset move after the controls are on screen, so they
    // have to follow a scroll.
    ds().setRecNo(2);
    ds().first();
    QCOMPARE(priority->currentText(), QStringLiteral("Alta"));
    QCOMPARE(subject->text(), QStringLiteral("Vacaciones"));
    // A caption moves the focus to the control it labels.
    memo->setFocus();
    QTest::mouseClick(subjectLabel, Qt::LeftButton);
    QTRY_VERIFY(subject->hasFocus());
    for (QWidget *w : window.findChildren<QWidget *>()) {
        // Only the controls named with "DB" are measured. The grid is excused from the width check
        // because it can scroll.
        if (w->isVisible() && !w->objectName().isEmpty() && w->objectName().startsWith(QLatin1String("DB")))
            QVERIFY2(w->width() >= w->minimumSizeHint().width() || w == grid, qPrintable(w->objectName()));
    }
    const QString path =
        QDir::tempPath() +
        QStringLiteral("/quorva-ui-data-widgets-%1.png").arg(QString::fromStdString(m_engine));
    QVERIFY(window.grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

int main(int argc, char **argv)
{
    // QtTest needs the application object before the first widget is made, and it must outlive the
    // runs for the engines.
    QApplication app(argc, argv);
    return runOnEveryEngine<TestQuorvaDBgrid>(argc, argv);
}

#include "test_UQuorvaDBgrid.moc"
