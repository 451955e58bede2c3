/*
 * Checks the two services that can stand behind dialogs(): one opens real Qt windows, the other
 * answers from a prepared list. A Qt call blocks in its own event loop, so a test first gives
 * whenModal the clicks or keys to perform, then makes the call, then compares the result. The
 * scripted service needs no user: answers are queued beforehand, taken as questions come, and the
 * dialogs asked for are recorded. refusedModify builds the record that the reconcile tests share.
 * Where a test looks at the table or the enabled choices, it builds ReconcileErrorDialog directly.
 */
#include "platform/ui/dialogs.h"
#include "platform/ui/reconcileerrordialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace quorva;

// The action travels through a QVariant as a test-data column, which needs this declaration. It
// has to stand outside any namespace and before addColumn and QFETCH use the type.
Q_DECLARE_METATYPE(quorva::ReconcileAction)

namespace {

// Two fields of a refused modify: the user changed the name, another user changed the salary.
ReconcileRecord refusedModify(bool withServerRow)
{
    ReconcileRecord r;
    r.dataSetName = QStringLiteral("QryNmEasig");
    r.kind = UpdateKind::Modify;
    r.message = QStringLiteral("El registro fue modificado por otro usuario");
    r.hasServerValues = withServerRow;
    // The three values follow the order of the table's value columns: the user's new value, the
    // value first read, the server's value. The flags say whether the user changed the field and
    // whether it conflicts, which is what the two filter boxes select on.
    ReconcileFieldValue name{
        QStringLiteral("NOM_EMPL"), QStringLiteral("Nombre"), "Anita", "Ana", {}, true, false};
    ReconcileFieldValue salary{
        QStringLiteral("SAL_BASI"), QStringLiteral("Salario"), 100.5, 100.5, {}, false, false};
    if (withServerRow) {
        // The server still holds the old name, so the user's change to it is no conflict. The
        // salary went from 100.5 to null on the server, so that field alone is marked. One field
        // is thus changed only and the other in conflict only, and each filter has exactly one row
        // to find.
        name.serverValue = "Ana";
        salary.serverValue = Variant::null();
        salary.conflict = true;
    }
    r.fields = {name, salary};
    return r;
}

// Runs fn on the modal widget once the event loop shows it.
void whenModal(std::function<void(QWidget *)> fn)
{
    // A zero timer fires when an event loop next runs, and that is the loop of the modal dialog.
    // So whenModal must be called before the blocking call; placed after it, nothing would close
    // the dialog. The lambda keeps its own copy of fn, because whenModal has returned by the time
    // it runs.
    QTimer::singleShot(0, [fn] {
        QWidget *w = QApplication::activeModalWidget();
        QVERIFY(w);
        fn(w);
    });
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the rows for
// the slot of the same name, which then runs once for each row.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void reconcileDialogShowsTheRecord();
    void reconcileDialogTakesTheChosenAction_data();
    void reconcileDialogTakesTheChosenAction();
    void reconcileDialogCancelledAnswersAbort();
    void reconcileDialogFiltersFields();
    void mergeNeedsTheServerRow();
    void qtConfirmationAnswersTheButtonPressed_data();
    void qtConfirmationAnswersTheButtonPressed();
    void scriptedDialogsAnswerInOrderAndRecord();
    void scriptedDialogsFailLoudlyOnAnUnexpectedQuestion();
    void qtFileDialogsGiveTheChosenFileOrNothing();
    void scriptedDialogsAnswerFileDialogs();
};

void TestDialogs::reconcileDialogShowsTheRecord()
{
    // Shown without exec(), so the test goes on at once and can read the labels and cells itself.
    ReconcileErrorDialog dialog(refusedModify(true));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("UpdateType"))->text(),
             QStringLiteral("Tipo de actualización: Modificación"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("ErrorMessage"))->text(),
             QStringLiteral("El registro fue modificado por otro usuario"));
    auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("UpdateData"));
    QCOMPARE(table->rowCount(), 2);
    const QStringList first{QStringLiteral("Nombre"), QStringLiteral("Anita"), QStringLiteral("Ana"),
                            QStringLiteral("Ana")};
    const QStringList second{QStringLiteral("Salario"), QStringLiteral("<Sin cambios>"),
                             QStringLiteral("100,5"), QStringLiteral("<Nulo>")};
    // The columns are label, new value, old value and server value. The unchanged salary shows a
    // placeholder instead of repeating 100.5, the old value is written with a decimal comma, and
    // the server's null has a text of its own, so it can't be taken for an empty string.
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(table->item(0, c)->text(), first.at(c));
        QCOMPARE(table->item(1, c)->text(), second.at(c));
    }
    // Skip is the answer before the user picks anything.
    QCOMPARE(dialog.action(), ReconcileAction::Skip);
}

void TestDialogs::reconcileDialogTakesTheChosenAction_data()
{
    // The first column holds the object name of the radio button, so a renamed button fails its
    // own row only.
    QTest::addColumn<QString>("radio");
    QTest::addColumn<ReconcileAction>("action");
    QTest::newRow("skip") << "rbSkip" << ReconcileAction::Skip;
    QTest::newRow("abort") << "rbAbort" << ReconcileAction::Abort;
    QTest::newRow("merge") << "rbMerge" << ReconcileAction::Merge;
    QTest::newRow("correct") << "rbCorrect" << ReconcileAction::Correct;
    QTest::newRow("cancel") << "rbCancel" << ReconcileAction::Cancel;
    QTest::newRow("refresh") << "rbRefresh" << ReconcileAction::Refresh;
}

// The user's path: the service opens the dialog modally, the user clicks a choice and "Aceptar".
void TestDialogs::reconcileDialogTakesTheChosenAction()
{
    QFETCH(QString, radio);
    QFETCH(ReconcileAction, action);
    // radio is captured by value, since the lambda runs later, inside reconcileError's event loop.
    whenModal([radio](QWidget *w) {
        auto *choice = w->findChild<QRadioButton *>(radio);
        QVERIFY(choice);
        QTest::mouseClick(choice, Qt::LeftButton);
        // This click ends the modal loop; until then reconcileError below does not return.
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("OK")), Qt::LeftButton);
    });
    QtDialogs service;
    QCOMPARE(service.reconcileError(refusedModify(true)), action);
}

void TestDialogs::reconcileDialogCancelledAnswersAbort()
{
    whenModal([](QWidget *w) {
        // Correct is chosen first so that the expected Abort can come neither from the default,
        // Skip, nor from the selected button: cancelling overrides the choice.
        QTest::mouseClick(w->findChild<QRadioButton *>(QStringLiteral("rbCorrect")), Qt::LeftButton);
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("Cancel")), Qt::LeftButton);
    });
    QCOMPARE(ReconcileErrorDialog::choose(refusedModify(true)), ReconcileAction::Abort);
}

void TestDialogs::reconcileDialogFiltersFields()
{
    // The dialog is never shown here; the filters react to the check boxes changing state, not to
    // mouse events.
    ReconcileErrorDialog dialog(refusedModify(true));
    auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("UpdateData"));
    dialog.findChild<QCheckBox *>(QStringLiteral("ConflictsOnly"))->setChecked(true);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Salario"));
    // The first filter is cleared before the second is set, so the single row left is the work of
    // ChangedOnly alone.
    dialog.findChild<QCheckBox *>(QStringLiteral("ConflictsOnly"))->setChecked(false);
    dialog.findChild<QCheckBox *>(QStringLiteral("ChangedOnly"))->setChecked(true);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Nombre"));
}

void TestDialogs::mergeNeedsTheServerRow()
{
    // Merging needs the server's values, and this record has none. The button is disabled, and
    // asking for Merge from code leaves the action at Skip. Refresh is then accepted, which shows
    // that setAction refused Merge in particular and does not ignore every request.
    ReconcileErrorDialog dialog(refusedModify(false));
    QVERIFY(!dialog.findChild<QRadioButton *>(QStringLiteral("rbMerge"))->isEnabled());
    dialog.setAction(ReconcileAction::Merge);
    QCOMPARE(dialog.action(), ReconcileAction::Skip);
    dialog.setAction(ReconcileAction::Refresh);
    QCOMPARE(dialog.action(), ReconcileAction::Refresh);
}

void TestDialogs::qtConfirmationAnswersTheButtonPressed_data()
{
    // The enums travel as int, so they need no metatype declaration; the test casts the number
    // back to ConfirmButtons for the call.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("press"); // a button's text, or "Escape"
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(ConfirmButtons::YesNo) << "Sí" << int(DialogAnswer::Yes);
    QTest::newRow("no") << int(ConfirmButtons::YesNo) << "No" << int(DialogAnswer::No);
    // Without a Cancel button, Escape has to mean one of the two answers offered, and it means No.
    // With YesNoCancel, two rows down, the same key gives Cancel.
    QTest::newRow("escape without cancel is no")
        << int(ConfirmButtons::YesNo) << "Escape" << int(DialogAnswer::No);
    QTest::newRow("cancel") << int(ConfirmButtons::YesNoCancel) << "Cancelar" << int(DialogAnswer::Cancel);
    QTest::newRow("escape is cancel")
        << int(ConfirmButtons::YesNoCancel) << "Escape" << int(DialogAnswer::Cancel);
    QTest::newRow("ok") << int(ConfirmButtons::OkCancel) << "Aceptar" << int(DialogAnswer::Ok);
}

void TestDialogs::qtConfirmationAnswersTheButtonPressed()
{
    QFETCH(int, buttons);
    QFETCH(QString, press);
    QFETCH(int, answer);
    whenModal([press](QWidget *w) {
        // A confirmation must be a real QMessageBox; the cast gives null for another kind of
        // window, and the check then stops the lambda.
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("¿Desea guardar los cambios?"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Confirmación"));
        if (press == QLatin1String("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // The button is found by its whole label, so the row must spell it exactly, accent
        // included.
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == press) {
                b->click();
                return;
            }
        }
        QFAIL("no such button");
    });
    QtDialogs service;
    QCOMPARE(int(service.confirmation(QStringLiteral("¿Desea guardar los cambios?"),
                                      QStringLiteral("Confirmación"), ConfirmButtons(buttons))),
             answer);
}

void TestDialogs::scriptedDialogsAnswerInOrderAndRecord()
{
    ScriptedDialogs scripted;
    // From here to the end of the test, dialogs() returns the scripted service, so code that asks
    // through dialogs() reaches it without knowing.
    ScopedDialogs scope(scripted);
    QCOMPARE(&dialogs(), static_cast<IDialogs *>(&scripted));
    // answer() can be chained and takes both kinds of answer. The queue now holds two entries, for
    // the confirmation and for the reconcile question.
    scripted.answer(DialogAnswer::No).answer(ReconcileAction::Refresh);

    // A warning asks nothing and takes no answer: three dialogs follow, two answers are used, and
    // none is pending at the end.
    dialogs().warning(QStringLiteral("La fecha no es válida"), QStringLiteral("Aviso"));
    QCOMPARE(dialogs().confirmation(QStringLiteral("¿Borrar?")), DialogAnswer::No);
    QCOMPARE(dialogs().reconcileError(refusedModify(true)), ReconcileAction::Refresh);
    QCOMPARE(scripted.pendingAnswers(), 0);

    // For a reconcile question the recorded text is the record's message; the whole record is kept
    // beside it.
    QCOMPARE(scripted.texts(),
             (QStringList{QStringLiteral("La fecha no es válida"), QStringLiteral("¿Borrar?"),
                          QStringLiteral("El registro fue modificado por otro usuario")}));
    QCOMPARE(scripted.shown().at(0).kind, DialogKind::Warning);
    QCOMPARE(scripted.shown().at(0).caption, QStringLiteral("Aviso"));
    QCOMPARE(scripted.shown().at(1).kind, DialogKind::Confirmation);
    QCOMPARE(scripted.shown().at(2).record.dataSetName, QStringLiteral("QryNmEasig"));
}

void TestDialogs::scriptedDialogsFailLoudlyOnAnUnexpectedQuestion()
{
    ScriptedDialogs scripted;
    // With an empty queue, a question throws instead of inventing an answer, so a test can't pass
    // over a dialog it did not expect.
    QVERIFY_THROWS_EXCEPTION(UnexpectedDialog, scripted.confirmation(QStringLiteral("¿Salir?")));
    scripted.answer(ReconcileAction::Skip);
    // An answer of the other kind is not taken for this question.
    QVERIFY_THROWS_EXCEPTION(UnexpectedDialog, scripted.confirmation(QStringLiteral("¿Salir?")));
    // The refused answer stays in the queue; a mismatch consumes nothing.
    QCOMPARE(scripted.pendingAnswers(), 1);
    // The leftover Skip is removed so that Cancel is first in line. Cancel is the right kind of
    // answer but not among the Yes and No offered, so it is refused too.
    scripted.clear();
    scripted.answer(DialogAnswer::Cancel);
    QVERIFY_THROWS_EXCEPTION(UnexpectedDialog,
                             scripted.confirmation(QStringLiteral("¿Salir?"), {}, ConfirmButtons::YesNo));
    // Outside the scope the Qt service is back.
    QVERIFY(dynamic_cast<QtDialogs *>(&dialogs()));
}

void TestDialogs::qtFileDialogsGiveTheChosenFileOrNothing()
{
    const QString dir =
        qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/dialogs");
    // Starting from an empty folder keeps files of an earlier run out of the dialogs, and
    // nuevo.xlsx does not exist yet when it is typed as the name to save.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QFile existing(dir + QStringLiteral("/leido.txt"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // The file stays empty; it only has to exist, because the open dialog accepts existing files
    // only.
    existing.close();
    QtDialogs service;

    // Qt's own dialog, not the desktop's, so that it can be filled in: type a name and accept.
    whenModal([dir](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("QuorvaFileDialog"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Exportar a Excel"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(dialog->grab().save(dir + QStringLiteral("/savedialog.png")));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(QStringLiteral("nuevo.xlsx"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    QCOMPARE(service.saveFileName(QStringLiteral("Exportar a Excel"), dir, QStringLiteral("Excel (*.xlsx)")),
             dir + QStringLiteral("/nuevo.xlsx"));

    whenModal([](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(QStringLiteral("leido.txt"));
        // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so QFileDialog's own handling of the selected file still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    QCOMPARE(service.openFileName(QStringLiteral("Abrir"), dir), dir + QStringLiteral("/leido.txt"));

    // Dismissing the dialog gives an empty name, which callers must take as "nothing chosen".
    whenModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    QCOMPARE(service.openFileName(QStringLiteral("Abrir"), dir), QString());
}

void TestDialogs::scriptedDialogsAnswerFileDialogs()
{
    ScriptedDialogs scripted;
    // An empty file name in the queue stands for a cancelled dialog. The Yes behind the two names
    // is there to be refused by the third call.
    scripted.answerFile(QStringLiteral("/tmp/salida.xlsx")).answerFile(QString()).answer(DialogAnswer::Yes);
    QCOMPARE(scripted.saveFileName(QStringLiteral("Exportar"), QStringLiteral("/tmp")),
             QStringLiteral("/tmp/salida.xlsx"));
    QCOMPARE(scripted.openFileName(QStringLiteral("Abrir")), QString()); // cancelled
    // A file dialog does not take the answer of a question.
    QVERIFY_THROWS_EXCEPTION(UnexpectedDialog, scripted.openFileName(QStringLiteral("Abrir")));
    QCOMPARE(scripted.shown().at(0).kind, DialogKind::SaveFile);
    QCOMPARE(scripted.shown().at(0).caption, QStringLiteral("Exportar"));
    QCOMPARE(scripted.shown().at(1).kind, DialogKind::OpenFile);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
