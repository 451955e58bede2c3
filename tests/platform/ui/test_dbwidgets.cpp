/*
 * Checks data-bound controls, from line edits to radio groups and images, against a live dataset:
 * a test places controls in a bare window, moves or edits the record and compares control, field
 * and server. Typed text starts an edit at once but reaches the field only when the focus leaves
 * or the record is posted, and the server only on the post. Check boxes and radio groups write on
 * the click itself. The fixture and its dataset serve the whole run, while the source and window
 * are rebuilt around each test; controls are added before the window is shown.
 */
#include "platform/core/exception.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/ui/dbchoice.h"
#include "platform/ui/dbdisplay.h"
#include "platform/ui/dbedit.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

using namespace quorva;
using namespace quorva::test;

class TestDbWidgets : public QObject
{
    Q_OBJECT

public:
    explicit TestDbWidgets(std::string engine)
        : m_engine(std::move(engine))
    {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void editShowsTheActiveRecord();
    void typingEditsAndPostStoresOnTheServer();
    void leavingWritesAndCancelGivesTheStoredValueBack();
    void refusedValueKeepsTextAndFocus();
    void typingIsRefusedWhereTheFieldCannotChange_data();
    void typingIsRefusedWhereTheFieldCannotChange();
    void withoutAutoEditOnlyAnEditingDataSetTakesTyping();
    void displayFormatOutsideEditMaskInside();
    void editMaskReadsTheSuitesPatterns_data();
    void editMaskReadsTheSuitesPatterns();
    void checkBoxStoresItsValues();
    void radioGroupStoresTheItemsValue();
    void memoEditsLongText();
    void comboAndTextFollowTheRecord();
    void imageShowsTheBlob();
    void controlsLetGoOfADataSetThatIsFreed();

private:
    // Builds a control and binds it to the shared source and then to the field. The window owns
    // it, so the tests keep plain pointers. The layout it goes into is the one init() gave the
    // window. Tests with a dataset of their own rebind the control afterwards.
    template<class W>
    W *add(const char *name, const char *fieldName)
    {
        auto *w = new W(m_window.get());
        w->setObjectName(QString::fromLatin1(name));
        w->setDataSource(m_source.get());
        w->setDataField(QString::fromLatin1(fieldName));
        m_window->layout()->addWidget(w);
        return w;
    }
    void show()
    {
        // Focus and key events need a window that is really on screen, so this waits for it.
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    SClientDataSet &ds() { return m_fixture->notes(); }
    Field *field(const char *name) { return ds().fieldByName(QString::fromLatin1(name)); }

    std::string m_engine;
    std::unique_ptr<NotesFixture> m_fixture;
    std::unique_ptr<DataSource> m_source;
    std::unique_ptr<QWidget> m_window;
};

void TestDbWidgets::initTestCase()
{
    qInfo("engine: %s", m_engine.c_str());
    m_fixture = std::make_unique<NotesFixture>(m_engine, QStringLiteral("ui_dbwidgets"));
}

void TestDbWidgets::cleanupTestCase()
{
    m_fixture.reset();
}

void TestDbWidgets::init()
{
    m_fixture->reset();
    m_source = std::make_unique<DataSource>();
    m_source->setObjectName(QStringLiteral("DtsNotas"));
    m_source->setDataSet(&ds());
    m_window = std::make_unique<QWidget>();
    new QVBoxLayout(m_window.get());
}

void TestDbWidgets::cleanup()
{
    // The controls go while the source they are bound to still exists. An edit left open is
    // cancelled because the next test works on the same dataset.
    m_window.reset();
    m_source.reset();
    if (ds().isEditing())
        ds().cancel();
}

void TestDbWidgets::editShowsTheActiveRecord()
{
    auto *e = add<DbEdit>("DBEdtTEM_NOTA", "TEM_NOTA");
    auto *number = add<DbEdit>("DBEdtRMT_NOTA", "RMT_NOTA");
    show();
    QCOMPARE(e->text(), QStringLiteral("Vacaciones"));
    QCOMPARE(number->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(e->maxLength(), 50);
    ds().next();
    QCOMPARE(e->text(), QStringLiteral("Capacitación"));
    ds().last();
    QCOMPARE(e->text(), QStringLiteral("Auditoría"));
    // Closing the dataset empties the edit and locks it. Reopening puts the cursor on the first
    // record, so the text is Vacaciones again and not Auditoría, which was current before.
    ds().close();
    QCOMPARE(e->text(), QString());
    QVERIFY(e->isReadOnly());
    ds().open();
    QCOMPARE(e->text(), QStringLiteral("Vacaciones"));
    QVERIFY(!e->isReadOnly());
}

void TestDbWidgets::typingEditsAndPostStoresOnTheServer()
{
    auto *e = add<DbEdit>("DBEdtTEM_NOTA", "TEM_NOTA");
    show();
    focus(e);
    e->selectAll();
    QTest::keyClicks(e, QStringLiteral("Permiso"));
    // Typing starts the edit; the field gets the text only when the edit writes it.
    QCOMPARE(ds().state(), DataSetState::Edit);
    QCOMPARE(field("TEM_NOTA")->asString(), QStringLiteral("Vacaciones"));

    // The post first collects the text still pending in the edit, so Permiso gets to the field and
    // the server without the focus having moved.
    ds().post();
    QCOMPARE(ds().state(), DataSetState::Browse);
    QCOMPARE(field("TEM_NOTA")->asString(), QStringLiteral("Permiso"));
    QCOMPARE(m_fixture->stored(1, QStringLiteral("TEM_NOTA")).toString(), QStringLiteral("Permiso"));
    QCOMPARE(e->text(), QStringLiteral("Permiso"));
    QVERIFY(m_fixture->dialogs().shown().isEmpty());
}

void TestDbWidgets::leavingWritesAndCancelGivesTheStoredValueBack()
{
    auto *line = add<DbEdit>("DBEdtDES_NOT1", "DES_NOT1");
    auto *other = add<DbEdit>("DBEdtTEM_NOTA", "TEM_NOTA");
    show();
    focus(line);
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("Otra cosa"));
    // Leaving the edit writes its text into the field but posts nothing: the dataset stays in Edit
    // and the server still holds Revisar, which cancel() brings back.
    focus(other);
    QCOMPARE(field("DES_NOT1")->asString(), QStringLiteral("Otra cosa"));
    QCOMPARE(ds().state(), DataSetState::Edit);

    ds().cancel();
    QCOMPARE(line->text(), QStringLiteral("Revisar"));
    QCOMPARE(field("DES_NOT1")->asString(), QStringLiteral("Revisar"));
    QCOMPARE(m_fixture->stored(1, QStringLiteral("DES_NOT1")).toString(), QStringLiteral("Revisar"));

    // Escape drops what was typed before it is written.
    focus(line);
    QTest::keyClick(line, Qt::Key_End);
    QTest::keyClicks(line, QStringLiteral(" ya"));
    QCOMPARE(line->text(), QStringLiteral("Revisar ya"));
    QTest::keyClick(line, Qt::Key_Escape);
    QCOMPARE(line->text(), QStringLiteral("Revisar"));
    focus(other);
    QCOMPARE(field("DES_NOT1")->asString(), QStringLiteral("Revisar"));
}

void TestDbWidgets::refusedValueKeepsTextAndFocus()
{
    field("TEM_NOTA")->setOnValidate([](Field &f) {
        if (f.asString().startsWith(QLatin1Char('X')))
            throw Exception(QStringLiteral("El tema no puede empezar por X"));
    });
    auto *e = add<DbEdit>("DBEdtTEM_NOTA", "TEM_NOTA");
    auto *other = add<DbEdit>("DBEdtDES_NOT1", "DES_NOT1");
    show();
    focus(e);
    e->selectAll();
    QTest::keyClicks(e, QStringLiteral("Xochimilco"));
    // Losing the focus sets off the write. The refusal comes up as an error dialog, which the
    // fixture records, and is not thrown at the test.
    other->setFocus(Qt::TabFocusReason);

    QCOMPARE(m_fixture->dialogs().texts(), QStringList{QStringLiteral("El tema no puede empezar por X")});
    QCOMPARE(m_fixture->dialogs().shown().first().kind, DialogKind::Error);
    QCOMPARE(e->text(), QStringLiteral("Xochimilco"));
    // The focus may come back only through the event loop, hence the waiting check. The text is
    // compared before and after it, as the returning focus must not reload Vacaciones from the
    // field.
    QTRY_VERIFY(e->hasFocus());
    QCOMPARE(e->text(), QStringLiteral("Xochimilco"));
    QCOMPARE(field("TEM_NOTA")->asString(), QStringLiteral("Vacaciones"));

    // Posting with the refused text still in the edit is refused too, and loses nothing.
    QVERIFY_THROWS_EXCEPTION(Exception, ds().post());
    QCOMPARE(ds().state(), DataSetState::Edit);
    QCOMPARE(e->text(), QStringLiteral("Xochimilco"));

    // A value the field takes is written and posted.
    e->selectAll();
    QTest::keyClicks(e, QStringLiteral("Cambio"));
    ds().post();
    QCOMPARE(m_fixture->stored(1, QStringLiteral("TEM_NOTA")).toString(), QStringLiteral("Cambio"));
}

void TestDbWidgets::typingIsRefusedWhereTheFieldCannotChange_data()
{
    // Each row carries a function that puts one obstacle in the way, on the control, the field,
    // the dataset or the source. The column type has to be the same as the one in QFETCH, since Qt
    // Test compares the two.
    QTest::addColumn<std::function<void(DbEdit *, SClientDataSet &, DataSource &)>>("setup");
    using Setup = std::function<void(DbEdit *, SClientDataSet &, DataSource &)>;
    QTest::newRow("control read-only")
        << Setup([](DbEdit *e, SClientDataSet &, DataSource &) { e->setReadOnly(true); });
    QTest::newRow("field read-only") << Setup([](DbEdit *, SClientDataSet &ds, DataSource &) {
        ds.fieldByName(QStringLiteral("TEM_NOTA"))->setReadOnly(true);
    });
    QTest::newRow("dataset read-only")
        << Setup([](DbEdit *, SClientDataSet &ds, DataSource &) { ds.setReadOnly(true); });
    QTest::newRow("control disabled")
        << Setup([](DbEdit *e, SClientDataSet &, DataSource &) { e->setEnabled(false); });
    QTest::newRow("source without automatic edit")
        << Setup([](DbEdit *, SClientDataSet &, DataSource &s) { s.setAutoEdit(false); });
}

void TestDbWidgets::typingIsRefusedWhereTheFieldCannotChange()
{
    QFETCH(std::function<void(DbEdit *, SClientDataSet &, DataSource &)>, setup);
    auto *e = add<DbEdit>("DBEdtTEM_NOTA", "TEM_NOTA");
    show();
    // The obstacle comes after the control is bound and shown, so the control has to heed a later
    // change and not just the state it found when it was bound.
    setup(e, ds(), *m_source);
    // A disabled control cannot take the focus, so in that row the keys are sent to it without it.
    if (e->isEnabled())
        focus(e);
    QTest::keyClicks(e, QStringLiteral("abc"));
    QTest::keyClick(e, Qt::Key_Backspace);
    QCOMPARE(e->text(), QStringLiteral("Vacaciones"));
    QCOMPARE(ds().state(), DataSetState::Browse);
    m_window->setFocus();
    QCOMPARE(field("TEM_NOTA")->asString(), QStringLiteral("Vacaciones"));
}

void TestDbWidgets::withoutAutoEditOnlyAnEditingDataSetTakesTyping()
{
    m_source->setAutoEdit(false);
    auto *e = add<DbEdit>("DBEdtTEM_NOTA", "TEM_NOTA");
    auto *number = add<DbEdit>("DBEdtRMT_NOTA", "RMT_NOTA");
    show();
    focus(e);
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClicks(e, QStringLiteral("!"));
    QCOMPARE(e->text(), QStringLiteral("Vacaciones"));

    // The setting keeps the control from starting an edit, not from joining one: the key refused
    // in Browse is taken once the dataset is editing.
    ds().edit();
    QTest::keyClicks(e, QStringLiteral("!"));
    QCOMPARE(e->text(), QStringLiteral("Vacaciones!"));

    // A number field takes digits and signs only.
    focus(number);
    QTest::keyClick(number, Qt::Key_End);
    // The field holds 1; the letter is dropped and the 5 goes in at the end, which gives 15.
    QTest::keyClicks(number, QStringLiteral("a5"));
    QCOMPARE(number->text(), QStringLiteral("15"));
}

void TestDbWidgets::displayFormatOutsideEditMaskInside()
{
    // The display format serves while the edit is without the focus, the mask while it has it, so
    // the same date reads 15/mar/2026 outside and 15/03/2026 inside.
    field("FEC_ALER")->setDisplayFormat(QStringLiteral("dd/mmm/yyyy"));
    field("FEC_ALER")->setEditMask(QStringLiteral("!99/99/0000;1;_"));
    auto *other = add<DbEdit>("DBEdtTEM_NOTA", "TEM_NOTA");
    auto *date = add<DbEdit>("DBEdtFEC_ALER", "FEC_ALER");
    show();
    focus(other);
    QCOMPARE(date->text(), QStringLiteral("15/mar/2026"));
    QVERIFY(date->inputMask().isEmpty());

    focus(date);
    // The digit codes trade places on the way to Qt: 9 is an optional digit in the field's mask
    // but a required one in a Qt input mask, and 0 is the reverse. So 99/99/0000 becomes
    // 00/00/9999.
    QCOMPARE(date->inputMask(), QStringLiteral("00/00/9999;_"));
    QCOMPARE(date->displayText(), QStringLiteral("15/03/2026"));
    date->setCursorPosition(0);
    // The eight digits fill the eight positions and pass over the slashes. The day comes first, so
    // this is 1 April.
    QTest::keyClicks(date, QStringLiteral("01042026"));
    QCOMPARE(date->displayText(), QStringLiteral("01/04/2026"));
    focus(other);
    QCOMPARE(field("FEC_ALER")->asDateTime(), DateTime::encodeDate(2026, 4, 1));
    QCOMPARE(date->text(), QStringLiteral("01/abr/2026"));
    QVERIFY(date->inputMask().isEmpty());

    // Emptying every position of the mask clears the field.
    focus(date);
    date->selectAll();
    QTest::keyClick(date, Qt::Key_Delete);
    // The slashes are still on display but do not count as content, so leaving writes null instead
    // of failing on a broken date.
    focus(other);
    QVERIFY(field("FEC_ALER")->isNull());
    ds().post();
    QVERIFY(m_fixture->stored(1, QStringLiteral("FEC_ALER")).isNullOrEmpty());
}

void TestDbWidgets::editMaskReadsTheSuitesPatterns_data()
{
    // A mask has up to three parts split by semicolons: the pattern, 1 or 0 for keeping or
    // dropping the literals in the value, and the blank character. The Qt mask takes over the
    // pattern and the blank. The flag shows only in what value() gives, and the leading
    // exclamation mark is not carried over.
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("inputMask");
    QTest::addColumn<QString>("displayed");
    QTest::addColumn<QString>("value");
    QTest::newRow("date, literals kept") << "!99/99/0000;1;_"
                                         << "00/00/9999;_"
                                         << "01/04/2026"
                                         << "01/04/2026";
    // With no position filled the value is empty although this mask keeps its literals: slashes
    // alone are no value.
    QTest::newRow("nothing typed") << "!99/99/0000;1;_"
                                   << "00/00/9999;_"
                                   << "__/__/____"
                                   << "";
    QTest::newRow("code, literals dropped") << "000-00;0;_"
                                            << "999-99;_"
                                            << "123-45"
                                            << "12345";
    // L becomes A, a required letter, and a becomes n, an optional letter or digit. The blank is
    // an asterisk here, and the unfilled last position adds nothing, so AB-* gives AB-.
    QTest::newRow("letters upper case, blank given") << ">LL-a;1;*"
                                                     << ">AA-n;*"
                                                     << "AB-*"
                                                     << "AB-";
    // The escaped A stays a literal in the Qt mask, where a bare A would ask for a letter. Flag 0
    // then drops it from the value: A12 gives 12.
    QTest::newRow("escaped literal") << "\\A00;0;_"
                                     << "\\A99;_"
                                     << "A12"
                                     << "12";
    // Without the other parts the blank is an underscore. A gap inside the value becomes a space,
    // so the digits after it keep their place: 12_45 gives 12 45.
    QTest::newRow("no separators") << "00000"
                                   << "99999;_"
                                   << "12_45"
                                   << "12 45";
}

void TestDbWidgets::editMaskReadsTheSuitesPatterns()
{
    QFETCH(QString, mask);
    QFETCH(QString, inputMask);
    QFETCH(QString, displayed);
    QFETCH(QString, value);
    const EditMask m = EditMask::parse(mask);
    QCOMPARE(m.inputMask, inputMask);
    QCOMPARE(m.value(displayed), value);
}

void TestDbWidgets::checkBoxStoresItsValues()
{
    auto *box = add<DbCheckBox>("DBCAlerta", "ALE_NOTA");
    box->setText(QStringLiteral("Alerta"));
    box->setValueChecked(QStringLiteral("S"));
    box->setValueUnchecked(QStringLiteral("N"));
    show();
    QVERIFY(box->isChecked());

    // A click writes at once: the field's rules see it while the box shows it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QCOMPARE(ds().state(), DataSetState::Edit);
    QCOMPARE(field("ALE_NOTA")->asString(), QStringLiteral("N"));
    QVERIFY(!box->isChecked());
    ds().post();
    QCOMPARE(m_fixture->stored(1, QStringLiteral("ALE_NOTA")).toString(), QStringLiteral("N"));

    ds().next();
    QVERIFY(!box->isChecked());
    ds().next();
    QVERIFY(box->isChecked());

    // A value the field refuses: the message, and the box shows the field again.
    field("ALE_NOTA")->setOnValidate([](Field &f) {
        if (f.asString() == QLatin1String("N"))
            throw Exception(QStringLiteral("La alerta no se puede quitar"));
    });
    box->click();
    QCOMPARE(m_fixture->dialogs().texts(), QStringList{QStringLiteral("La alerta no se puede quitar")});
    QVERIFY(box->isChecked());
    QCOMPARE(field("ALE_NOTA")->asString(), QStringLiteral("S"));

    // Read-only: the click changes nothing.
    ds().cancel();
    box->setReadOnly(true);
    box->click();
    QVERIFY(box->isChecked());
    QCOMPARE(ds().state(), DataSetState::Browse);
}

void TestDbWidgets::radioGroupStoresTheItemsValue()
{
    auto *group = add<DbRadioGroup>("DBRGTIP_ALER", "TIP_ALER");
    group->setTitle(QStringLiteral("Tipo"));
    group->setColumns(2);
    group->setItems({QStringLiteral("Genérica"), QStringLiteral("Usuario")});
    // Items and values pair up by position: button 1 shows Usuario and stores U.
    group->setValues({QStringLiteral("G"), QStringLiteral("U")});
    // The count stays at 1 to the end of the test: neither moving to another record nor a refused
    // click emits the signal.
    QSignalSpy clicked(group, &DbRadioGroup::itemClicked);
    show();
    QCOMPARE(group->itemIndex(), 0);
    QCOMPARE(group->button(1)->objectName(), QStringLiteral("DBRGTIP_ALER_1"));

    QTest::mouseClick(group->button(1), Qt::LeftButton, {}, QPoint(6, group->button(1)->height() / 2));
    QCOMPARE(field("TIP_ALER")->asString(), QStringLiteral("U"));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().toInt(), 1);
    ds().post();
    QCOMPARE(m_fixture->stored(1, QStringLiteral("TIP_ALER")).toString(), QStringLiteral("U"));

    ds().last(); // "X" is no item's value
    QCOMPARE(group->itemIndex(), -1);
    QVERIFY(!group->button(0)->isChecked() && !group->button(1)->isChecked());

    m_source->setAutoEdit(false);
    group->button(0)->click();
    QCOMPARE(group->itemIndex(), -1);
    QCOMPARE(ds().state(), DataSetState::Browse);
    QCOMPARE(clicked.count(), 1);
}

void TestDbWidgets::memoEditsLongText()
{
    auto *memo = add<DbMemo>("DBMLIT_NOTA", "LIT_NOTA");
    auto *other = add<DbEdit>("DBEdtTEM_NOTA", "TEM_NOTA");
    show();
    QCOMPARE(memo->toPlainText(), QStringLiteral("Primera línea\nSegunda línea"));
    focus(memo);
    memo->moveCursor(QTextCursor::End);
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("Tercera"));
    QCOMPARE(ds().state(), DataSetState::Edit);
    focus(other);
    ds().post();
    QCOMPARE(m_fixture->stored(1, QStringLiteral("LIT_NOTA")).toString(),
             QStringLiteral("Primera línea\nSegunda línea\nTercera"));
    // The second record has no memo text, and nothing of the first one's may stay behind.
    ds().next();
    QCOMPARE(memo->toPlainText(), QString());
}

void TestDbWidgets::comboAndTextFollowTheRecord()
{
    auto *combo = add<DbComboBox>("DBCmbPRI_ALER", "PRI_ALER");
    combo->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    auto *text = add<DbText>("DBTxtTEM_NOTA", "TEM_NOTA");
    auto *other = add<DbEdit>("DBEdtTEM_NOTA", "TEM_NOTA");
    show();
    ds().first();
    QCOMPARE(combo->currentText(), QStringLiteral("0"));
    QCOMPARE(text->text(), QStringLiteral("Vacaciones"));
    ds().next();
    QCOMPARE(combo->currentIndex(), -1); // "9" is no item
    QCOMPARE(text->text(), QStringLiteral("Capacitación"));

    ds().first();
    focus(combo);
    // Down picks the next item, 0 to 1, and starts the edit. As with typed text, the field keeps 0
    // until the focus leaves the combo box.
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), QStringLiteral("1"));
    QCOMPARE(ds().state(), DataSetState::Edit);
    QCOMPARE(field("PRI_ALER")->asString(), QStringLiteral("0"));
    focus(other);
    QCOMPARE(field("PRI_ALER")->asString(), QStringLiteral("1"));
    ds().post();
    QCOMPARE(m_fixture->stored(1, QStringLiteral("PRI_ALER")).toString(), QStringLiteral("1"));

    // Moving through the list is refused while the dataset cannot be edited.
    m_source->setAutoEdit(false);
    focus(combo);
    // Down would go from 1 to 2. The choice has to stay at 1, or the box would show a value the
    // field does not hold.
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), QStringLiteral("1"));
    QCOMPARE(ds().state(), DataSetState::Browse);
}

void TestDbWidgets::imageShowsTheBlob()
{
    // The picture is encoded as PNG in memory, so the blob holds a complete image and the control
    // has to give back both its size and its colour.
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // Code 7 sorts after company 1 in the query below, so last() gets to this record.
    m_fixture->db().insert(QStringLiteral("GN_EMPRE"),
                           {{QStringLiteral("COD_EMPR"), 7},
                            {QStringLiteral("NOM_EMPR"), QStringLiteral("Con logo")},
                            {QStringLiteral("BMP_REPO"), png}});
    auto companies = m_fixture->open(QStringLiteral("QryGnEmpre"), QStringLiteral("DtsGnEmpre"),
                                     QStringLiteral("SELECT * FROM GN_EMPRE ORDER BY COD_EMPR"));
    DataSource source;
    source.setDataSet(companies.get());
    auto *image = add<DbImage>("DBImgBMP_REPO", "BMP_REPO");
    image->setDataSource(&source);
    image->setFixedSize(60, 40);
    show();
    QVERIFY(image->image().isNull()); // company 1 has no logo
    companies->last();
    // The control gives the picture in its own size, 20 by 10, although the control itself is 60
    // by 40.
    QCOMPARE(image->image().size(), QSize(20, 10));
    QCOMPARE(image->image().pixelColor(5, 5), QColor(Qt::red));
    // The source is local and gone at the end of the test, while the control lives on until
    // cleanup(), so the two are parted here.
    image->setDataSource(nullptr);
}

void TestDbWidgets::controlsLetGoOfADataSetThatIsFreed()
{
    // This test opens a dataset of its own, so that freeing it leaves the fixture's notes in place
    // for the other edit, which is bound to them.
    auto notes = m_fixture->open(QStringLiteral("QryOtra"), QStringLiteral("DtsPGnNotas"),
                                 QStringLiteral("SELECT * FROM GN_NOTAS ORDER BY RMT_NOTA"));
    DataSource source;
    source.setDataSet(notes.get());
    auto *e = add<DbEdit>("DBEdtTEM_NOTA", "TEM_NOTA");
    auto *other = add<DbEdit>("DBEdtDES_NOT1", "DES_NOT1");
    e->setDataSource(&source);
    show();
    focus(e);
    QTest::keyClicks(e, QStringLiteral("pendiente"));
    // The data module goes first, with the user's text still in the edit.
    notes.reset();
    QCOMPARE(e->text(), QString());
    QVERIFY(e->field() == nullptr);
    // Leaving an edit is when its text would be written. With no field left to write to, this has
    // to pass without a dialog.
    focus(other);
    QVERIFY(m_fixture->dialogs().shown().isEmpty());
    // The control outlives this local source too, so it is unbound before the source goes.
    e->setDataSource(nullptr);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runOnEveryEngine<TestDbWidgets>(argc, argv);
}

#include "test_dbwidgets.moc"
