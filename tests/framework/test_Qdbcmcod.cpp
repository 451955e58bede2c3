/*
 * Checks a combo box tied to a dataset field that shows a readable item while the field holds the
 * code at the same position of a second list. The tests move the dataset or send keys, then
 * compare the combo, the field value and the stored row. A second edit in the window gives the
 * focus somewhere to go, since leaving the combo is what writes its choice. The fixture lasts for
 * the whole run on one engine, while the data source and window are rebuilt around each test.
 */
#include "framework/Qdbcmcod.h"
#include "platform/core/exception.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/ui/dbedit.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace quorva;
using namespace quorva::test;

class TestDBCmbCodigoBox : public QObject
{
    Q_OBJECT

public:
    explicit TestDBCmbCodigoBox(std::string engine)
        : m_engine(std::move(engine))
    {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void showsTheItemOfTheStoredCode();
    void unknownCodeSelectsNothingAndWritesEmpty();
    void choosingAnItemStoresItsCode();
    void escapeAndRefusedMovesKeepTheField();

private:
    SClientDataSet &ds() { return m_fixture->notes(); }
    QString priority() { return ds().fieldByName(QStringLiteral("PRI_ALER"))->asString(); }

    std::string m_engine;
    std::unique_ptr<NotesFixture> m_fixture;
    std::unique_ptr<DataSource> m_source;
    std::unique_ptr<QWidget> m_window;
    // Both controls are deleted with m_window, their parent, so these pointers hold only between
    // init() and cleanup().
    TDBCmbCodigoBox *m_combo = nullptr;
    DbEdit *m_other = nullptr;
};

void TestDBCmbCodigoBox::initTestCase()
{
    qInfo("engine: %s", m_engine.c_str());
    m_fixture = std::make_unique<NotesFixture>(m_engine, QStringLiteral("framework_cmbcodigo"));
}

void TestDBCmbCodigoBox::cleanupTestCase()
{
    m_fixture.reset();
}

void TestDBCmbCodigoBox::init()
{
    m_fixture->reset();
    m_source = std::make_unique<DataSource>();
    m_source->setDataSet(&ds());
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_other = new DbEdit(m_window.get());
    m_other->setDataSource(m_source.get());
    m_other->setDataField(QStringLiteral("TEM_NOTA"));
    layout->addWidget(m_other);
    m_combo = new TDBCmbCodigoBox(m_window.get());
    m_combo->setObjectName(QStringLiteral("DBCmbPRI_ALER"));
    m_combo->setItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    // Codes pair with items by position: Alta is 0, Media 1 and Baja 2.
    m_combo->setCodigos({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    m_combo->setDataSource(m_source.get());
    m_combo->setDataField(QStringLiteral("PRI_ALER"));
    layout->addWidget(m_combo);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDBCmbCodigoBox::cleanup()
{
    // The controls were given a plain pointer to the source, so they go before it.
    m_window.reset();
    m_source.reset();
    // The dataset belongs to the fixture and outlives the window; left in edit state it would
    // carry over into the next test.
    if (ds().isEditing())
        ds().cancel();
}

void TestDBCmbCodigoBox::showsTheItemOfTheStoredCode()
{
    QCOMPARE(m_combo->Items(),
             (QStringList{QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")}));
    QCOMPARE(m_combo->currentText(), QStringLiteral("Alta"));
    QCOMPARE(m_combo->codigo(), QStringLiteral("0"));
    ds().last();
    QCOMPARE(m_combo->currentText(), QStringLiteral("Baja"));
    // Without a field nothing is selected.
    m_combo->setDataField(QStringLiteral("NO_EXISTE"));
    QCOMPARE(m_combo->currentIndex(), -1);
}

void TestDBCmbCodigoBox::unknownCodeSelectsNothingAndWritesEmpty()
{
    ds().setRecNo(2); // PRI_ALER "9"
    QCOMPARE(m_combo->currentIndex(), -1);
    QCOMPARE(m_combo->text(), QString());
    ds().edit();
    // Calls directly the write that otherwise comes with leaving the combo. With index -1 there is
    // no code to give, so the 9 is replaced by null.
    m_combo->dataLink()->updateRecord();
    QVERIFY(ds().fieldByName(QStringLiteral("PRI_ALER"))->isNull());
    ds().post();
    QVERIFY(m_fixture->stored(2, QStringLiteral("PRI_ALER")).isNullOrEmpty());
}

void TestDBCmbCodigoBox::choosingAnItemStoresItsCode()
{
    focus(m_combo);
    // One step down from Alta, index 0, to Media, index 1, puts the dataset in edit state at once.
    QTest::keyClick(m_combo, Qt::Key_Down);
    QCOMPARE(m_combo->currentText(), QStringLiteral("Media"));
    QCOMPARE(ds().state(), DataSetState::Edit);
    QCOMPARE(priority(), QStringLiteral("0")); // written when the control is left
    focus(m_other);
    QCOMPARE(priority(), QStringLiteral("1"));

    // Posting writes a choice not yet written too.
    focus(m_combo);
    // From Media to Baja with the focus still in the combo, so only post() can bring code 2 to the
    // field.
    QTest::keyClick(m_combo, Qt::Key_Down);
    ds().post();
    QCOMPARE(m_fixture->stored(1, QStringLiteral("PRI_ALER")).toString(), QStringLiteral("2"));
    QCOMPARE(m_combo->currentText(), QStringLiteral("Baja"));
}

void TestDBCmbCodigoBox::escapeAndRefusedMovesKeepTheField()
{
    focus(m_combo);
    QTest::keyClick(m_combo, Qt::Key_Down);
    QCOMPARE(m_combo->currentText(), QStringLiteral("Media"));
    QTest::keyClick(m_combo, Qt::Key_Escape);
    QCOMPARE(m_combo->currentText(), QStringLiteral("Alta"));
    focus(m_other);
    QCOMPARE(priority(), QStringLiteral("0"));
    // Ends the edit that the Down key began, because the next part needs the dataset in browse
    // state.
    ds().cancel();

    // A source that does not edit automatically blocks moving through the list in browse state.
    m_source->setAutoEdit(false);
    focus(m_combo);
    QTest::keyClick(m_combo, Qt::Key_Down);
    QCOMPARE(m_combo->currentText(), QStringLiteral("Alta"));
    QCOMPARE(ds().state(), DataSetState::Browse);

    // A code the field refuses: the message, and the focus stays in the box.
    m_source->setAutoEdit(true);
    // Refuses only code 1, the one a single Down from Alta leads to.
    ds().fieldByName(QStringLiteral("PRI_ALER"))->setOnValidate([](Field &f) {
        if (f.asString() == QLatin1String("1"))
            throw Exception(QStringLiteral("Prioridad no permitida"));
    });
    QTest::keyClick(m_combo, Qt::Key_Down);
    m_other->setFocus(Qt::TabFocusReason);
    QCOMPARE(m_fixture->dialogs().texts(), QStringList{QStringLiteral("Prioridad no permitida")});
    // The focus may come back only after setFocus() has returned, so this waits for it; the
    // refused Media stays visible while the field keeps 0.
    QTRY_VERIFY(m_combo->hasFocus());
    QCOMPARE(m_combo->currentText(), QStringLiteral("Media"));
    QCOMPARE(priority(), QStringLiteral("0"));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runOnEveryEngine<TestDBCmbCodigoBox>(argc, argv);
}

#include "test_Qdbcmcod.moc"
