/*
 * Drives the calendar dialog, the date button, the code combo and list, the record navigator and
 * the wait window with real clicks and keys over in-memory datasets. The calendar blocks its
 * caller while open, so a test fills a CalendarScript, queues it with driveCalendar and only then
 * opens the calendar; the script closes it and the test reads the outcome afterwards. Refused
 * writes are checked through scripted dialogs, which record the message instead of waiting for a
 * person. Format settings are global and are reset before each test.
 */
#include "framework/QsCmCod.h"
#include "framework/QsFecha.h"
#include "framework/QsLsCod.h"
#include "framework/UDateInfo.h"
#include "framework/UGnEspera.h"
#include "framework/UQNavegador.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/data/datasource.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

using namespace quorva;

namespace {

// The three ways driveCalendar can end the dialog. Accept and DoubleClick hand back the chosen
// day, Cancel gives "Unknown".
enum class Close { Accept, DoubleClick, Cancel };

// What the test does with the calendar once its loop runs: note the day it opened on, pick a day, close.
struct CalendarScript
{
    // Filled in by the run: the day that was selected before the script touched anything.
    QDate opened;
    // Set by the test. An invalid date leaves the calendar on the day it opened with.
    QDate pick;
    Close close = Close::Accept;
    // Stays false if the dialog was not the active modal window, so a test can tell a wrong result
    // from a script that did not run.
    bool ran = false;
};

// Call this before the code that opens the calendar, which does not return until the dialog
// closes. The zero timer waits for the next event loop, and that is the dialog's own. The script
// is captured by reference, so it must live until the opening call has returned.
void driveCalendar(CalendarScript &script)
{
    QTimer::singleShot(0, [&script] {
        auto *dialog = qobject_cast<TQuorvaDate *>(QApplication::activeModalWidget());
        // A failed QVERIFY leaves just this lambda, not the test function, which is why the ran
        // flag is set after it.
        QVERIFY(dialog);
        script.ran = true;
        // Read before the pick below, which would overwrite the opening day.
        script.opened = dialog->calendar()->selectedDate();
        if (script.pick.isValid())
            dialog->calendar()->setSelectedDate(script.pick);
        switch (script.close) {
        case Close::Accept:
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BtnAceptar")), Qt::LeftButton);
            break;
        case Close::DoubleClick:
            // Return on a day is the calendar's activation, as a double click is.
            QTest::keyClick(dialog->calendar()->findChild<QAbstractItemView *>(), Qt::Key_Return);
            break;
        case Close::Cancel:
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BtnCerrar")), Qt::LeftButton);
            break;
        }
    });
}

QString screenshotDir()
{
    // Without QUORVA_TEST_TMP the pictures go under the system's temporary folder. mkpath also
    // succeeds when the folder is already there, so each test can call this freely.
    const QString dir =
        qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/screens");
    QDir().mkpath(dir);
    return dir;
}

// One record with a start date, bound through a data source.
struct DateRecord
{
    // The dataset is declared before the source, so it is destroyed after it and the source does
    // not outlive what it points to.
    MemoryDataSet dataSet;
    DataSource source;
    Field *field = nullptr;

    DateRecord()
    {
        dataSet.setObjectName(QStringLiteral("QryPrueba"));
        field = dataSet.addField(QStringLiteral("FEC_DESD"), FieldType::Date);
        dataSet.createDataSet();
        dataSet.append();
        // The field can be written because append has opened a new record; post then leaves the
        // dataset in Browse with 22/12/2026 stored, the starting point the date button tests count
        // on.
        field->setAsDateTime(DateTime::encodeDate(2026, 12, 22));
        dataSet.post();
        source.setDataSet(&dataSet);
    }
};

} // namespace

// addColumn and QFETCH carry values through QVariant, so both enums need a metatype. The macro
// specialises a Qt template and has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Close)
Q_DECLARE_METATYPE(quorva::DataSetState)

class TestControls : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each data row. One test blanks the short
    // date format, and this keeps that from reaching the next.
    void init() { FormatSettings::global() = FormatSettings(); }

    void calendarLooksAsTheSuiteDrawsIt();
    // Qt Test pairs a slot with its table by the _data suffix, so both names must change together.
    void calendarGivesTheDateOrUnknown_data();
    void calendarGivesTheDateOrUnknown();

    void dateButtonWritesOnlyWhereTheDatasetTakesIt_data();
    void dateButtonWritesOnlyWhereTheDatasetTakesIt();
    void dateButtonOpensOnTodayForAnEmptyFieldAndRunsTheOwnersHandlerAfter();
    void dateButtonWithoutASourceStartsFromItsLastDate();
    void dateButtonShowsARefusedDateAndKeepsTheField();

    void codeControlsHandBackTheCodeOfTheSelection();

    void navigatorHasItsTwelveButtons();
    void navigatorFollowsTheDataset();
    void navigatorShowsARefusedPostAndKeepsTheEdit();

    void waitWindowShowsTheElapsedTime();
    void waitWindowKeepsPaintingWhileWorkRuns();
};

void TestControls::calendarLooksAsTheSuiteDrawsIt()
{
    TQuorvaDate dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Quorva Calendario"));
    QCOMPARE(dialog.size(), QSize(220, 228));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    auto *accept = dialog.findChild<QPushButton *>(QStringLiteral("BtnAceptar"));
    auto *close = dialog.findChild<QPushButton *>(QStringLiteral("BtnCerrar"));
    QVERIFY(accept && close);
    QCOMPARE(accept->text(), QStringLiteral("&Aceptar"));
    QVERIFY(accept->isDefault());
    QCOMPARE(close->text(), QStringLiteral("X"));
    QVERIFY(close->isFlat());
    QVERIFY(dialog.calendar()->font().bold());
    QCOMPARE(dialog.calendar()->objectName(), QStringLiteral("MnthClndrQuorva"));
    // Rounded corners: the corner pixel is outside the window's shape, the middle of an edge inside.
    QVERIFY(!dialog.mask().contains(QPoint(0, 0)));
    // 110 is half of the 220 pixel width, and one pixel down is still well clear of the rounded
    // corners.
    QVERIFY(dialog.mask().contains(QPoint(110, 1)));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Checked again once the window is exposed, to show that the shape is still in force after
    // showing and not just after construction.
    QVERIFY(!dialog.mask().contains(QPoint(1, 1)));
    QVERIFY(dialog.grab().save(screenshotDir() + QStringLiteral("/calendar.png")));
}

void TestControls::calendarGivesTheDateOrUnknown_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QDate>("opens");
    QTest::addColumn<Close>("close");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("result");

    const QDate today = QDate::currentDate();
    // The test picks 24/12/2026 in each row, so accepted rows share that result whatever date they
    // start from.
    QTest::newRow("accepted") << "22/12/2026" << QDate(2026, 12, 22) << Close::Accept << 255 << "24/12/2026";
    QTest::newRow("double click") << "01/02/2025" << QDate(2025, 2, 1) << Close::DoubleClick << 255
                                  << "24/12/2026";
    // Cancelling does not give back the starting text: it is replaced by "Unknown", even though a
    // day had been picked.
    QTest::newRow("cancelled") << "22/12/2026" << QDate(2026, 12, 22) << Close::Cancel << 255 << "Unknown";
    // February has no 31st, so the text yields no date and the calendar falls back to the current
    // day.
    QTest::newRow("not a date opens today") << "31/02/2026" << today << Close::Cancel << 255 << "Unknown";
    // The length limits the text handed back, not the choice: 24/12/2026 cut to 5 characters is
    // 24/12.
    QTest::newRow("cut to the length")
        << "22/12/2026" << QDate(2026, 12, 22) << Close::Accept << 5 << "24/12";
}

void TestControls::calendarGivesTheDateOrUnknown()
{
    QFETCH(QString, start);
    QFETCH(QDate, opens);
    QFETCH(Close, close);
    QFETCH(int, maxLength);
    QFETCH(QString, result);

    // The pick is made in the cancelled rows too, so those rows prove that a selected day is
    // discarded.
    CalendarScript script{{}, QDate(2026, 12, 24), close};
    driveCalendar(script);
    QString text = start;
    // The one string is both input and output: it holds the starting date going in and the result
    // coming out.
    TQuorvaDate::GetDate(text, maxLength);
    QVERIFY(script.ran);
    QCOMPARE(script.opened, opens);
    QCOMPARE(text, result);
}

// Each row gives the source's auto edit flag, the dataset's state before the click and how the
// calendar closes, then the field and state expected afterwards. The field starts at 22/12/2026 in
// all of them.
void TestControls::dateButtonWritesOnlyWhereTheDatasetTakesIt_data()
{
    QTest::addColumn<bool>("autoEdit");
    QTest::addColumn<DataSetState>("state");
    QTest::addColumn<Close>("close");
    QTest::addColumn<QString>("fieldAfter");
    QTest::addColumn<DataSetState>("stateAfter");

    const QString picked = QStringLiteral("24/12/2026");
    const QString kept = QStringLiteral("22/12/2026");
    // With auto edit on, writing the date moves the dataset from Browse to Edit. It is not posted,
    // so the record stays open for the user.
    QTest::newRow("auto edit, browse")
        << true << DataSetState::Browse << Close::Accept << picked << DataSetState::Edit;
    // A cancelled calendar must not even open the record for editing, so the state stays Browse.
    QTest::newRow("auto edit, cancelled")
        << true << DataSetState::Browse << Close::Cancel << kept << DataSetState::Browse;
    QTest::newRow("no auto edit, browse")
        << false << DataSetState::Browse << Close::Accept << kept << DataSetState::Browse;
    // The least expected row: without auto edit the date is not written although the dataset is
    // already in Edit. Only Insert takes it, as the next row shows.
    QTest::newRow("no auto edit, edit")
        << false << DataSetState::Edit << Close::Accept << kept << DataSetState::Edit;
    QTest::newRow("no auto edit, insert")
        << false << DataSetState::Insert << Close::Accept << picked << DataSetState::Insert;
}

void TestControls::dateButtonWritesOnlyWhereTheDatasetTakesIt()
{
    QFETCH(bool, autoEdit);
    QFETCH(DataSetState, state);
    QFETCH(Close, close);
    QFETCH(QString, fieldAfter);
    QFETCH(DataSetState, stateAfter);

    DateRecord record;
    record.source.setAutoEdit(autoEdit);
    if (state == DataSetState::Edit)
        record.dataSet.edit();
    // A new record starts with an empty date, which would open the calendar on today. Writing
    // 22/12/2026 keeps the opening day the same for all rows.
    if (state == DataSetState::Insert) {
        record.dataSet.insert();
        record.field->setAsDateTime(DateTime::encodeDate(2026, 12, 22));
    }
    QWidget form;
    // The form owns the button and is declared after the record, so the button is destroyed before
    // the source it is bound to.
    auto *button = new TQsFecha(&form);
    button->setDatField(QStringLiteral("FEC_DESD"));
    button->setDataSource(&record.source);

    CalendarScript script{{}, QDate(2026, 12, 24), close};
    driveCalendar(script);
    button->click();

    QVERIFY(script.ran);
    QCOMPARE(script.opened, QDate(2026, 12, 22));
    // The button's own date follows the calendar even when the dataset refuses the write: in the
    // "no auto edit, browse" row Fecha() is 24/12/2026 while the field keeps 22/12/2026.
    QCOMPARE(button->Fecha(),
             close == Close::Cancel ? QStringLiteral("Unknown") : QStringLiteral("24/12/2026"));
    QCOMPARE(record.field->text(), fieldAfter);
    QCOMPARE(record.dataSet.state(), stateAfter);
}

void TestControls::dateButtonOpensOnTodayForAnEmptyFieldAndRunsTheOwnersHandlerAfter()
{
    DateRecord record;
    // Clears the stored date and posts, so the button meets a null field on a dataset that is back
    // in Browse.
    record.dataSet.edit();
    record.field->clear();
    record.dataSet.post();
    // A blank short date format is set to the suite's before the calendar opens.
    FormatSettings::global().shortDateFormat = QStringLiteral(" ");

    QWidget form;
    // The button is a local with a parent. Declared after the form, it is destroyed first and
    // leaves the form's children, so the form does not delete it again.
    TQsFecha button(&form);
    QCOMPARE(button.size(), QSize(28, 28));
    QVERIFY(button.autoRaise());
    QVERIFY(!button.icon().isNull());
    button.setDatField(QStringLiteral("FEC_DESD"));
    button.setDataSource(&record.source);
    QString seenByOwner;
    QString fieldSeenByOwner;
    // The owner's handler notes what it can see at the time it runs. Both values must already be
    // the new date, which proves that the calendar and the write to the field come before it.
    connect(&button, &QToolButton::clicked, &form, [&] {
        seenByOwner = button.Fecha();
        fieldSeenByOwner = record.field->text();
    });

    // No day is picked, so accepting returns the day the calendar opened on.
    CalendarScript script{{}, {}, Close::Accept};
    driveCalendar(script);
    button.click();

    QCOMPARE(FormatSettings::global().shortDateFormat, QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(script.opened, QDate::currentDate());
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(seenByOwner, today);
    QCOMPARE(fieldSeenByOwner, today);
}

void TestControls::dateButtonWithoutASourceStartsFromItsLastDate()
{
    TQsFecha button;
    // With no data source, the button's own text gives the opening day. It is read day first:
    // 03/04/2025 is the 3rd of April.
    button.setFecha(QStringLiteral("03/04/2025"));
    CalendarScript first{{}, QDate(2025, 4, 9), Close::Cancel};
    driveCalendar(first);
    button.click();
    QCOMPARE(first.opened, QDate(2025, 4, 3));
    // Cancelling overwrites the earlier 03/04/2025, so the button does not remember the last good
    // date.
    QCOMPARE(button.Fecha(), QStringLiteral("Unknown"));

    // "Unknown" is not a date: the next click opens on today.
    CalendarScript second{{}, QDate(2025, 4, 9), Close::Accept};
    driveCalendar(second);
    button.click();
    QCOMPARE(second.opened, QDate::currentDate());
    QCOMPARE(button.Fecha(), QStringLiteral("09/04/2025"));
}

void TestControls::dateButtonShowsARefusedDateAndKeepsTheField()
{
    DateRecord record;
    // The stored 22/12/2026 passes this rule and the picked 24/12/2026 breaks it, so the exception
    // comes from the button's write to the field.
    record.field->setOnValidate([](Field &f) {
        if (f.asDateTime() > DateTime::encodeDate(2026, 12, 23))
            throw Exception(QStringLiteral("La fecha no puede ser posterior al 23/12/2026"));
    });
    // The scripted dialogs are declared before the scope that uses them and so outlive it. They
    // collect the message that would otherwise wait for a click.
    ScriptedDialogs scripted;
    ScopedDialogs scope(scripted);
    TQsFecha button;
    button.setDatField(QStringLiteral("FEC_DESD"));
    button.setDataSource(&record.source);

    CalendarScript script{{}, QDate(2026, 12, 24), Close::Accept};
    driveCalendar(script);
    button.click();

    QCOMPARE(scripted.texts(), QStringList{QStringLiteral("La fecha no puede ser posterior al 23/12/2026")});
    QCOMPARE(scripted.shown().at(0).kind, DialogKind::Error);
    // The refused write leaves the old date in the field, and the exception has ended as an error
    // dialog rather than escaping from the click.
    QCOMPARE(record.field->text(), QStringLiteral("22/12/2026"));

    // A source that goes away unbinds the button instead of leaving it pointing at nothing.
    auto source = std::make_unique<DataSource>();
    button.setDataSource(source.get());
    source.reset();
    QCOMPARE(button.dataSource(), nullptr);
}

void TestControls::codeControlsHandBackTheCodeOfTheSelection()
{
    TQsCmbCodigo combo;
    combo.addItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    QStringList codes{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    // Codes match the items by position: "Alta" is 0, "Media" is 1 and "Baja" is 2.
    combo.setCodigos(codes);
    codes[0] = QStringLiteral("9"); // the combo holds a copy
    combo.setCurrentIndex(0);
    QCOMPARE(combo.codigo(), QStringLiteral("0"));
    QVERIFY(combo.setCodigo(QStringLiteral("2")));
    QCOMPARE(combo.currentText(), QStringLiteral("Baja"));
    // An unknown code selects nothing, and nothing selected has no code.
    QVERIFY(!combo.setCodigo(QStringLiteral("7")));
    QCOMPARE(combo.currentIndex(), -1);
    QCOMPARE(combo.codigo(), QString());
    // Codigos() gives access to the combo's own list, not a copy, so the append lasts: the list
    // now has four codes beside three items.
    combo.Codigos().append(QStringLiteral("3"));
    QCOMPARE(combo.Codigos().size(), 4);

    TQsListCodigo list;
    list.addItems(
        {QStringLiteral("Empresa Uno"), QStringLiteral("Empresa Dos"), QStringLiteral("Empresa Tres")});
    list.setCodigos({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    // Multiple selection lets items 0 and 2 be selected together, which gives codes 1 and 3.
    list.setSelectionMode(QAbstractItemView::MultiSelection);
    list.item(0)->setSelected(true);
    list.item(2)->setSelected(true);
    QCOMPARE(list.codigosSeleccionados(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    // Selecting by code also works in a multiple selection list, and codigo() then returns 2
    // rather than a code of the two items selected before.
    QVERIFY(list.setCodigo(QStringLiteral("2")));
    QCOMPARE(list.codigo(), QStringLiteral("2"));
    QVERIFY(!list.setCodigo(QStringLiteral("8")));
    // An unknown code leaves the list with no current code, the same rule the combo follows above.
    QCOMPARE(list.codigo(), QString());
}

void TestControls::navigatorHasItsTwelveButtons()
{
    // The names and the hints below follow the order of the NavigateBtn values, because the loop
    // turns its index into a button. A button added or moved in the enum needs both lists changed.
    const QStringList names{"nbFirst",  "nbPrior",   "nbNext",         "nbLast",
                            "nbInsert", "nbDelete",  "nbEdit",         "nbPost",
                            "nbCancel", "nbRefresh", "nbApplyUpdates", "nbCancelUpdates"};
    const QStringList hints{"Primer Registro", "Anterior",  "Siguiente",       "Último Registro",
                            "Insertar",        "Borrar",    "Editar",          "Aplicar",
                            "Cancelar",        "Refrescar", "Aplicar Cambios", "Cancelar Cambios"};
    QWidget form;
    auto *navigator = new TQNavegador(&form);
    navigator->setVisibleButtons(TQNavegador::allButtons());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(navigator->Hints(), hints);
    for (int i = 0; i < TQNavegador::buttonCount; ++i) {
        QToolButton *b = navigator->button(TQNavegador::NavigateBtn(i));
        QCOMPARE(b->objectName(), names.at(i));
        QCOMPARE(b->toolTip(), hints.at(i));
        // Buttons are 24 by 18 and stand side by side without gaps, so button i starts at 24 * i:
        // the twelfth, index 11, starts at x = 264.
        QCOMPARE(b->geometry(), QRect(24 * i, 0, 24, 18));
        QVERIFY2(!b->icon().isNull(), qPrintable(names.at(i)));
    }
    QVERIFY(form.grab().save(screenshotDir() + QStringLiteral("/navigator.png")));

    // The master form shows the nine record buttons: they close up from the left.
    navigator->setVisibleButtons({TQNavegador::nbFirst, TQNavegador::nbPrior, TQNavegador::nbNext,
                                  TQNavegador::nbLast, TQNavegador::nbInsert, TQNavegador::nbDelete,
                                  TQNavegador::nbEdit, TQNavegador::nbPost, TQNavegador::nbCancel});
    // Changing the visible set changes the size hint, and the navigator is resized to it here:
    // nine buttons of 24 make 216 pixels.
    navigator->resize(navigator->sizeHint());
    QCOMPARE(navigator->sizeHint(), QSize(9 * 24, 18));
    QVERIFY(!navigator->button(TQNavegador::nbRefresh)->isVisible());
    // nbCancel is the ninth button shown, so eight buttons stand to its left and it starts at x =
    // 192.
    QCOMPARE(navigator->button(TQNavegador::nbCancel)->geometry(), QRect(8 * 24, 0, 24, 18));
    // A hint list shorter than the buttons replaces hints from the front; the rest keep their
    // default text.
    navigator->setHints({QStringLiteral("Al principio")});
    QCOMPARE(navigator->button(TQNavegador::nbFirst)->toolTip(), QStringLiteral("Al principio"));
    QCOMPARE(navigator->button(TQNavegador::nbPrior)->toolTip(), QStringLiteral("Anterior"));
}

void TestControls::navigatorFollowsTheDataset()
{
    MemoryDataSet dataSet;
    Field *name = dataSet.addField(QStringLiteral("NOMBRE"), FieldType::String, 20);
    dataSet.createDataSet();
    // The loop ends with the cursor on the last record added, so the nbFirst click below has a
    // real move to make.
    for (const char *n : {"Ana", "Berta", "Carla"}) {
        dataSet.append();
        name->setAsString(QString::fromLatin1(n));
        dataSet.post();
    }
    DataSource source;
    source.setDataSet(&dataSet);
    TQNavegador navigator;
    navigator.setDataSource(&source);
    // Asks the button each time it is called, so it reports the state after the latest click.
    auto enabled = [&navigator](TQNavegador::NavigateBtn b) { return navigator.button(b)->isEnabled(); };

    QTest::mouseClick(navigator.button(TQNavegador::nbFirst), Qt::LeftButton);
    QCOMPARE(name->asString(), QStringLiteral("Ana"));
    // On the first record the two backward buttons are off, and with the dataset in Browse there
    // is nothing to post or cancel.
    QVERIFY(!enabled(TQNavegador::nbFirst) && !enabled(TQNavegador::nbPrior));
    QVERIFY(enabled(TQNavegador::nbNext) && enabled(TQNavegador::nbLast) && enabled(TQNavegador::nbEdit));
    QVERIFY(!enabled(TQNavegador::nbPost) && !enabled(TQNavegador::nbCancel));

    QTest::mouseClick(navigator.button(TQNavegador::nbLast), Qt::LeftButton);
    QCOMPARE(name->asString(), QStringLiteral("Carla"));
    QVERIFY(!enabled(TQNavegador::nbNext) && !enabled(TQNavegador::nbLast) && enabled(TQNavegador::nbPrior));

    QTest::mouseClick(navigator.button(TQNavegador::nbEdit), Qt::LeftButton);
    QCOMPARE(dataSet.state(), DataSetState::Edit);
    QVERIFY(enabled(TQNavegador::nbPost) && enabled(TQNavegador::nbCancel) && !enabled(TQNavegador::nbEdit));
    // The new name is in the open edit only. Cancel drops it and the stored "Carla" comes back.
    name->setAsString(QStringLiteral("Carolina"));
    QTest::mouseClick(navigator.button(TQNavegador::nbCancel), Qt::LeftButton);
    QCOMPARE(name->asString(), QStringLiteral("Carla"));

    // The delete goes through with the click alone and takes the count from three to two.
    QTest::mouseClick(navigator.button(TQNavegador::nbDelete), Qt::LeftButton);
    QCOMPARE(dataSet.recordCount(), 2);

    dataSet.setReadOnly(true);
    // Turning the source off and on gives the navigator a change to react to, so its buttons are
    // worked out again with the read-only flag set.
    source.setEnabled(false);
    source.setEnabled(true);
    QVERIFY(!enabled(TQNavegador::nbInsert) && !enabled(TQNavegador::nbDelete) &&
            !enabled(TQNavegador::nbEdit));
    // With the dataset closed there is no record to act on, so all twelve buttons go off.
    dataSet.close();
    for (int i = 0; i < TQNavegador::buttonCount; ++i)
        QVERIFY(!enabled(TQNavegador::NavigateBtn(i)));
}

void TestControls::navigatorShowsARefusedPostAndKeepsTheEdit()
{
    MemoryDataSet dataSet;
    Field *name = dataSet.addField(QStringLiteral("NOMBRE"), FieldType::String, 20);
    dataSet.createDataSet();
    // Throwing from BeforePost stops the post before the record is stored, and the text of the
    // exception is what the dialog must show.
    dataSet.setHandler(DataSetEvent::BeforePost, [name](DataSet &) {
        if (name->isNull())
            throw Exception(QStringLiteral("Debe digitar el nombre"));
    });
    DataSource source;
    source.setDataSet(&dataSet);
    TQNavegador navigator;
    navigator.setDataSource(&source);
    ScriptedDialogs scripted;
    ScopedDialogs scope(scripted);
    // Collects the buttons whose clicked signal is emitted, in order, to tell completed actions
    // from refused ones.
    QList<TQNavegador::NavigateBtn> done;
    connect(&navigator, &TQNavegador::clicked, &navigator,
            [&done](TQNavegador::NavigateBtn b) { done.append(b); });

    QTest::mouseClick(navigator.button(TQNavegador::nbInsert), Qt::LeftButton);
    QTest::mouseClick(navigator.button(TQNavegador::nbPost), Qt::LeftButton);
    QCOMPARE(scripted.texts(), QStringList{QStringLiteral("Debe digitar el nombre")});
    // The refused post leaves the new record open and the post button on, so the user can type the
    // name and try again.
    QCOMPARE(dataSet.state(), DataSetState::Insert);
    QVERIFY(navigator.button(TQNavegador::nbPost)->isEnabled());
    // The failed post emits no clicked signal, so a listener hears about the insert alone.
    QCOMPARE(done, QList<TQNavegador::NavigateBtn>{TQNavegador::nbInsert});
}

void TestControls::waitWindowShowsTheElapsedTime()
{
    // A clock in milliseconds that the test moves by hand. The window reads it through the
    // reference, so elapsed times come out exact and the test does not have to wait.
    qint64 now = 1'000'000;
    TFrmEspera wait;
    wait.setClock([&now] { return now; });
    QCOMPARE(wait.windowTitle(), QStringLiteral("Procesando"));
    QVERIFY(wait.width() >= 267 && wait.height() >= 75);
    auto *message = wait.findChild<QLabel *>(QStringLiteral("LblMensaje"));
    QCOMPARE(message->text(), QStringLiteral("Exportando a Excel, espere un momento por favor."));
    auto *bar = wait.findChild<QProgressBar *>(QStringLiteral("PrgBrEspera"));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0); // continuous: no end known
    auto *timer = wait.findChild<QTimer *>(QStringLiteral("Timer1"));
    QCOMPARE(timer->interval(), 1000);
    // The timer stays idle until the window is shown and stops again when it is hidden, as the
    // last check confirms.
    QVERIFY(!timer->isActive());

    wait.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wait));
    QVERIFY(timer->isActive());
    QCOMPARE(wait.elapsed(), QStringLiteral("0h:00m:00s"));
    // Adds 309 seconds and 400 milliseconds, or 309,400 in all. The part of a second is dropped,
    // which gives 5 minutes and 9 seconds.
    now += (5 * 60 + 9) * 1000 + 400;
    // Called directly, because the real timer would need a second of real time to fire.
    wait.Timer1Timer();
    QCOMPARE(wait.elapsed(), QStringLiteral("0h:05m:09s"));
    // Two hours are 7,200,000 milliseconds. They add to the time already passed, so the minutes
    // and seconds stay at 05 and 09.
    now += 2 * 3600 * 1000;
    wait.Timer1Timer();
    QCOMPARE(wait.elapsed(), QStringLiteral("2h:05m:09s"));
    // The argument is in seconds: 43,261 is 12 hours, 1 minute and 1 second. Minutes and seconds
    // are padded to two digits, while hours are not, as "0h" and "2h" show above.
    QCOMPARE(TFrmEspera::elapsedText(12 * 3600 + 61), QStringLiteral("12h:01m:01s"));
    QVERIFY(wait.grab().save(screenshotDir() + QStringLiteral("/wait.png")));
    wait.hide();
    QVERIFY(!timer->isActive());
}

void TestControls::waitWindowKeepsPaintingWhileWorkRuns()
{
    TFrmEspera wait;
    wait.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wait));
    // Counts the timeouts of a timer that has nothing to do with the wait window. They can be
    // delivered during the loop only if keepPainting() lets events through.
    int ticks = 0;
    QTimer other;
    connect(&other, &QTimer::timeout, &wait, [&ticks] { ++ticks; });
    other.start(10);
    // A loop that never returns to the event loop, calling keepPainting() for every record.
    QElapsedTimer loop;
    loop.start();
    while (loop.elapsed() < 300)
        TFrmEspera::keepPainting();
    // At 10 ms a tick, 300 ms could give about thirty. Asking for two proves that events flow and
    // leaves room for a slow machine.
    QVERIFY2(ticks >= 2, qPrintable(QString::number(ticks)));
}

// Supplies main, with the application object the widgets need, and runs the private slots as
// tests. TestControls is declared in a source file rather than a header, so its moc output is
// included after it.
QTEST_MAIN(TestControls)
#include "test_controls.moc"
