/*
 * Exercises a grid bound to a live dataset, checking that the cells, the grid's cursor and the
 * cell editors stay in step with the records. One fixture with its dataset serves the whole run,
 * while the data source, window and grid are built by init() and taken down by cleanup() around
 * each test. The tests act on one side, grid or dataset, and then look at the other, or at the
 * server for stored values. Rows count from zero and record numbers from one, so row 1 is record
 * 2.
 */
#include "platform/core/exception.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/ui/dbgrid.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace quorva;
using namespace quorva::test;

class TestDbGrid : public QObject
{
    Q_OBJECT

public:
    explicit TestDbGrid(std::string engine)
        : m_engine(std::move(engine))
    {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void showsTheRecordsWhereTheyAre();
    void currentCellAndRecordFollowEachOther();
    void editingACellGoesThroughTheDataSet();
    void refusedCellValueIsOfferedAgain();
    void insertedRecordTakesItsRowAndEscapeCancels();
    void givenColumnsKeepTheirTitlesWidthsAndHiddenOnes();

private:
    SClientDataSet &ds() { return m_fixture->notes(); }
    int col(const char *name) const { return m_grid->columnOf(QString::fromLatin1(name)); }
    QString cell(int row, const char *name) const
    {
        return m_grid->model()->index(row, col(name)).data().toString();
    }
    // Makes the cell current, which also moves the dataset to that row's record, asks the grid to
    // edit it and takes the line edit that then has the focus. Null means no editor opened, which
    // is how the tests see a refusal.
    QLineEdit *openEditor(int row, const char *name)
    {
        const QModelIndex index = m_grid->model()->index(row, col(name));
        m_grid->setCurrentIndex(index);
        m_grid->edit(index);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        return editor;
    }

    // Return in an editor commits once the event loop runs again.
    static void commit(QLineEdit *editor)
    {
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    std::string m_engine;
    std::unique_ptr<NotesFixture> m_fixture;
    std::unique_ptr<DataSource> m_source;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so it is valid only between init() and cleanup().
    DbGrid *m_grid = nullptr;
};

void TestDbGrid::initTestCase()
{
    qInfo("engine: %s", m_engine.c_str());
    m_fixture = std::make_unique<NotesFixture>(m_engine, QStringLiteral("ui_dbgrid"));
}

void TestDbGrid::cleanupTestCase()
{
    m_fixture.reset();
}

void TestDbGrid::init()
{
    // The arrow matters: this calls the fixture's own reset(), while m_fixture.reset() would
    // destroy the fixture. The tests count on three records with the first one current.
    m_fixture->reset();
    ds().fieldByName(QStringLiteral("TEM_NOTA"))->setDisplayLabel(QStringLiteral("Tema Nota"));
    m_source = std::make_unique<DataSource>();
    m_source->setDataSet(&ds());
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_grid = new DbGrid(m_window.get());
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    layout->addWidget(m_grid);
    m_grid->setDataSource(m_source.get());
    m_window->resize(700, 220);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDbGrid::cleanup()
{
    // The grid goes with its window while the data source it points to still exists. The dataset
    // outlives both, so an edit or insert that a test left pending is cancelled here.
    m_window.reset();
    m_source.reset();
    if (ds().isEditing())
        ds().cancel();
}

void TestDbGrid::showsTheRecordsWhereTheyAre()
{
    QAbstractItemModel *model = m_grid->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), ds().fieldCount());
    QCOMPARE(model->headerData(col("TEM_NOTA"), Qt::Horizontal).toString(), QStringLiteral("Tema Nota"));
    QCOMPARE(model->headerData(col("RMT_NOTA"), Qt::Horizontal).toString(), QStringLiteral("RMT_NOTA"));
    QCOMPARE(cell(1, "TEM_NOTA"), QStringLiteral("Capacitación"));
    QCOMPARE(cell(2, "DES_NOT1"), QStringLiteral("Pendiente"));
    // A memo cell shows a marker in place of the text: upper case when the record has text, lower
    // case when it has none.
    QCOMPARE(cell(0, "LIT_NOTA"), QStringLiteral("(MEMO)"));
    QCOMPARE(cell(1, "LIT_NOTA"), QStringLiteral("(memo)"));
    QCOMPARE(model->index(0, col("RMT_NOTA")).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    // Reading other rows never moves the dataset.
    QCOMPARE(ds().recNo(), 1);
    // A field's display format shows in its cells.
    ds().fieldByName(QStringLiteral("FEC_ALER"))->setDisplayFormat(QStringLiteral("yyyy-mm-dd"));
    QCOMPARE(cell(2, "FEC_ALER"), QStringLiteral("2026-12-01"));
    // Closing empties the grid; opening brings the rows back.
    ds().close();
    QCOMPARE(model->rowCount(), 0);
    ds().open();
    QCOMPARE(model->rowCount(), 3);
}

void TestDbGrid::currentCellAndRecordFollowEachOther()
{
    QCOMPARE(m_grid->currentIndex().row(), 0);
    QCOMPARE(m_grid->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    ds().last();
    QCOMPARE(m_grid->currentIndex().row(), 2);
    QCOMPARE(m_grid->model()->headerData(0, Qt::Vertical).toString(), QString());

    m_grid->setFocus();
    // Choosing a cell moves the dataset: row 1 gives record 2. The Up key then goes back to record
    // 1 and stays in the same column.
    m_grid->setCurrentIndex(m_grid->model()->index(1, col("TEM_NOTA")));
    QCOMPARE(ds().recNo(), 2);
    QTest::keyClick(m_grid, Qt::Key_Up);
    QCOMPARE(ds().recNo(), 1);
    QCOMPARE(m_grid->currentIndex().column(), col("TEM_NOTA"));
}

void TestDbGrid::editingACellGoesThroughTheDataSet()
{
    QLineEdit *editor = openEditor(0, "TEM_NOTA");
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("Vacaciones"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Permiso"));
    commit(editor);
    QCOMPARE(ds().state(), DataSetState::Edit);
    QCOMPARE(ds().fieldByName(QStringLiteral("TEM_NOTA"))->asString(), QStringLiteral("Permiso"));
    QCOMPARE(m_grid->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("I"));

    // Leaving the row posts it, and the post is applied to the server.
    QTest::keyClick(m_grid, Qt::Key_Down);
    QCOMPARE(ds().state(), DataSetState::Browse);
    QCOMPARE(ds().recNo(), 2);
    QCOMPARE(m_fixture->stored(1, QStringLiteral("TEM_NOTA")).toString(), QStringLiteral("Permiso"));

    // An editor left untouched starts no edit; a read-only grid opens none.
    editor = openEditor(1, "DES_NOT1");
    QVERIFY(editor);
    commit(editor);
    QCOMPARE(ds().state(), DataSetState::Browse);
    // With automatic edit off, a cell opens an editor only when the dataset is already editing,
    // hence the explicit edit() before the second attempt.
    m_source->setAutoEdit(false);
    QCOMPARE(openEditor(1, "DES_NOT1"), nullptr);
    ds().edit();
    editor = openEditor(1, "DES_NOT1");
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    ds().cancel();
    m_source->setAutoEdit(true);
    m_grid->setReadOnly(true);
    QCOMPARE(openEditor(1, "DES_NOT1"), nullptr);
}

void TestDbGrid::refusedCellValueIsOfferedAgain()
{
    ds().fieldByName(QStringLiteral("TEM_NOTA"))->setOnValidate([](Field &f) {
        if (f.asString().startsWith(QLatin1Char('X')))
            throw Exception(QStringLiteral("El tema no puede empezar por X"));
    });
    QLineEdit *editor = openEditor(1, "TEM_NOTA");
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Xyz"));
    commit(editor);
    QCOMPARE(m_fixture->dialogs().texts(), QStringList{QStringLiteral("El tema no puede empezar por X")});
    QCOMPARE(ds().fieldByName(QStringLiteral("TEM_NOTA"))->asString(), QStringLiteral("Capacitación"));
    // The editor may come back only after the event loop has run, so this waits for it. It must
    // hold the refused text, not the field's value, so that the user can correct it.
    QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    QCOMPARE(qobject_cast<QLineEdit *>(QApplication::focusWidget())->text(), QStringLiteral("Xyz"));
    QCOMPARE(m_grid->currentIndex().row(), 1);
}

void TestDbGrid::insertedRecordTakesItsRowAndEscapeCancels()
{
    DataSetModel *model = m_grid->dataModel();
    // The new record goes in before the current one: with record 2 current it takes row 1, and
    // Capacitación moves from row 1 to row 2.
    ds().setRecNo(2);
    m_grid->setFocus();
    QTest::keyClick(m_grid, Qt::Key_Insert);
    QCOMPARE(ds().state(), DataSetState::Insert);
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(m_grid->currentIndex().row(), 1);
    QCOMPARE(cell(1, "TEM_NOTA"), QString());
    QCOMPARE(cell(2, "TEM_NOTA"), QStringLiteral("Capacitación"));
    // A record not yet posted has the number -1, and the one after it keeps its own: record 2 is
    // on row 2 for now.
    QCOMPARE(model->recordNumber(1), -1);
    QCOMPARE(model->recordNumber(2), 2);
    QCOMPARE(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("*"));

    QTest::keyClick(m_grid, Qt::Key_Escape);
    QCOMPARE(ds().state(), DataSetState::Browse);
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(m_grid->currentIndex().row(), 1);

    // Choosing another row leaves an untouched new record: it is dropped, and the cursor goes to the
    // record that was shown on that row.
    QTest::keyClick(m_grid, Qt::Key_Insert);
    QCOMPARE(model->rowCount(), 4);
    // Row 2 of the four is record 2. Once the blank row above it is dropped that record sits on
    // row 1, so the current row ends as 1 although 2 was asked for.
    m_grid->setCurrentIndex(model->index(2, col("TEM_NOTA")));
    QCOMPARE(ds().state(), DataSetState::Browse);
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(ds().fieldByName(QStringLiteral("TEM_NOTA"))->asString(), QStringLiteral("Capacitación"));
    QCOMPARE(m_grid->currentIndex().row(), 1);

    // Down on the last row appends a record below it.
    ds().last();
    // The last record is on row 2, so the appended one takes row 3. The insert stays pending until
    // cleanup() cancels it.
    QTest::keyClick(m_grid, Qt::Key_Down);
    QCOMPARE(ds().state(), DataSetState::Insert);
    QCOMPARE(m_grid->currentIndex().row(), 3);
    QCOMPARE(cell(2, "TEM_NOTA"), QStringLiteral("Auditoría"));
}

void TestDbGrid::givenColumnsKeepTheirTitlesWidthsAndHiddenOnes()
{
    DbGridColumn number{QStringLiteral("RMT_NOTA"), QStringLiteral("Número"), 60};
    // Without a title the column takes the field's display label, and without a width it still has
    // to leave room for 50 average characters.
    DbGridColumn subject{QStringLiteral("TEM_NOTA")};
    DbGridColumn hidden{QStringLiteral("DES_NOT1")};
    hidden.visible = false;
    DbGridColumn locked{QStringLiteral("PRI_ALER"), QStringLiteral("Prioridad")};
    locked.readOnly = true;
    // A hidden column is left out of the model altogether: the model has RMT_NOTA at 0, TEM_NOTA
    // at 1 and PRI_ALER at 2, and columnOf() gives -1 for DES_NOT1.
    m_grid->setColumns({number, subject, hidden, locked});
    QAbstractItemModel *model = m_grid->model();
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Número"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Tema Nota"));
    QCOMPARE(m_grid->columnWidth(0), 60);
    QVERIFY(m_grid->columnWidth(1) >= 50 * m_grid->fontMetrics().averageCharWidth());
    QCOMPARE(col("DES_NOT1"), -1);
    QVERIFY(!(model->flags(model->index(0, 2)) & Qt::ItemIsEditable));
    QVERIFY(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
    // The columns outlive a reopen.
    ds().close();
    ds().open();
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(cell(2, "PRI_ALER"), QStringLiteral("2"));
}

int main(int argc, char **argv)
{
    // Widgets cannot be created before the application object. The class is handed on as a type,
    // not as an object, because its constructor needs an engine name.
    QApplication app(argc, argv);
    return runOnEveryEngine<TestDbGrid>(argc, argv);
}

#include "test_dbgrid.moc"
