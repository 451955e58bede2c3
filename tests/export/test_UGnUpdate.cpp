// The grouped-update window on the offscreen platform: the field structure of a dataset, the grid and its
// search box, the confirmation, and the statement it builds from a module form's query.

#include "export/UGnUpdate.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace quorva;

namespace {

// Tests the grouped update from a dataset's fields to the finished SQL. Field descriptions fill a
// grid, the user types new values and confirms, and the window turns them into a change list or
// into an UPDATE whose table and condition come from the module form's query. Typed values travel
// as parameters beside the statement, and helper functions write them back as literals or put them
// in binding order. The modal tests queue their clicks with whenShown before the call that opens
// the window, because that call does not return until the window closes.
QString screenshotDir()
{
    const QString dir =
        qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/screens");
    QDir().mkpath(dir);
    return dir;
}

// Runs fn on the window once its modal loop runs.
void whenShown(std::function<void(TFrmGnUpdate &)> fn)
{
    // The zero timer waits for the next event loop, which is the one the modal window starts. fn
    // is copied into the lambda because whenShown has returned by then.
    QTimer::singleShot(0, [fn] {
        auto *w = qobject_cast<TFrmGnUpdate *>(QApplication::activeModalWidget());
        // Leaves just this lambda on failure, so a missing window is reported here without
        // touching a null pointer.
        QVERIFY(w);
        fn(*w);
        // A check that failed inside fn must not leave the window waiting for a click.
        if (w->isVisible())
            w->reject();
    });
}

// Finds the row by the field name in column 1 and writes to the value in column 3. It sets the
// item directly, so it also fills cells that a user cannot edit, and no editor is opened.
void type(TFrmGnUpdate &w, const QString &field, const QString &value)
{
    for (int row = 0; row < w.StrngGrdUpdate->rowCount(); ++row)
        if (w.StrngGrdUpdate->item(row, 1)->text() == field) {
            w.StrngGrdUpdate->item(row, 3)->setText(value);
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no row for ") + field));
}

// Each entry holds field, description, type letter and value. S is text, N a number and D a date;
// the last field has no letter. Tests address rows by this order, 0 to 4.
TListaCampos assignmentFields()
{
    return {
        {QStringLiteral("NRO_CONT"), QStringLiteral("Nro. Contrato"), QStringLiteral("S"), {}},
        {QStringLiteral("SUE_VJEF"), QStringLiteral("Valor Jefatura"), QStringLiteral("N"), {}},
        {QStringLiteral("FEC_HAST"), QStringLiteral("Fecha Hasta"), QStringLiteral("D"), {}},
        {QStringLiteral("OBS_ERVA"), QStringLiteral("Observaciones"), QStringLiteral("S"), {}},
        {QStringLiteral("IND_ACTI"), QStringLiteral("Indicador Activo"), QString(), {}},
    };
}

} // namespace

class TestGroupedUpdate : public QObject
{
    Q_OBJECT

private slots:
    void queryAnalysis_data();
    void queryAnalysis();
    void structureSkipsCalculatedAndAuditFields();
    void gridSearchAndSelection();
    void confirmingWithoutValuesKeepsTheWindowOpen();
    void changeListAndCancel();
    void updateStatementCarriesTypedValuesAsParameters();
    void badNumberBuildsNothing();
    void onlyUntypedValuesGiveNoStatement();
    void screenshot();

private:
    // Collects the messages shown while a ScopedDialogs is alive, so a test can read them back and
    // no message box waits for a click.
    ScriptedDialogs m_dialogs;
};

void TestGroupedUpdate::queryAnalysis_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("tabla");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<bool>("unaTabla");
    QTest::addColumn<QString>("condicion"); // after removing the alias

    // The ordering is cut off, and the lower-case "a." goes as well as "A.", so the alias is
    // matched without regard to case.
    QTest::newRow("alias, company condition and ordering")
        << "SELECT A.* FROM NM_EASIG A WHERE A.COD_EMPR = 1 AND a.EST_REGI = 'P' ORDER BY A.RMT_EASI"
        << "NM_EASIG"
        << "A" << true << "WHERE COD_EMPR = 1 AND EST_REGI = 'P'";
    // Line breaks turn into single blanks. The literal 'X.%' contains the alias and a dot but is
    // left whole, since changing it would alter which rows match.
    QTest::newRow("lines, lower case and literals keep their spelling")
        << "select *\r\n  from nm_easig x\r\n where x.nro_cont = 'c-1' and x.obs_erva like 'X.%'\r\n"
        << "nm_easig"
        << "x" << true << "where nro_cont = 'c-1' and obs_erva like 'X.%'";
    QTest::newRow("no alias, no ordering") << "SELECT * FROM NM_EASIG WHERE COD_EMPR = 2 AND 1=0"
                                           << "NM_EASIG"
                                           << "" << true << "WHERE COD_EMPR = 2 AND 1=0";
    // AS is skipped and not taken for the alias.
    QTest::newRow("AS before the alias") << "SELECT * FROM NM_EASIG AS E WHERE E.COD_EMPR = 1"
                                         << "NM_EASIG"
                                         << "E" << true << "WHERE COD_EMPR = 1";
    // Nothing is removed here. Inside the sub-select a bare NRO_CONT would mean NM_CONTR's own
    // column, so B.NRO_CONT = A.NRO_CONT would compare the column with itself and select other
    // rows.
    QTest::newRow("a sub-select keeps the alias")
        << "SELECT * FROM NM_EASIG A WHERE A.COD_EMPL IN (SELECT B.COD_EMPL FROM NM_CONTR B WHERE "
           "B.NRO_CONT = A.NRO_CONT)"
        << "NM_EASIG"
        << "A" << true
        << "WHERE A.COD_EMPL IN (SELECT B.COD_EMPL FROM NM_CONTR B WHERE B.NRO_CONT = A.NRO_CONT)";
    // ORDER after the table name must not be read as an alias.
    QTest::newRow("no condition") << "SELECT * FROM NM_EASIG ORDER BY RMT_EASI"
                                  << "NM_EASIG"
                                  << "" << true << "";
    // Everything between the table and WHERE lands in the alias, and unaTabla turns false. That
    // long text matches no prefix, so the condition keeps its "A.".
    QTest::newRow("join") << "SELECT A.* FROM NM_EASIG A JOIN NM_CONTR C ON C.COD_EMPL = A.COD_EMPL WHERE "
                             "A.COD_EMPR = 1"
                          << "NM_EASIG"
                          << "A JOIN NM_CONTR C ON C.COD_EMPL = A.COD_EMPL" << false
                          << "WHERE A.COD_EMPR = 1";
    // Malformed texts give what they hold and never read past their end.
    QTest::newRow("empty") << ""
                           << ""
                           << "" << true << "";
    QTest::newRow("FROM at the end") << "SELECT 1 FROM"
                                     << ""
                                     << "" << true << "";
    // The open quote makes the rest of the text a literal, so the "A." after it stays while the
    // one before it goes.
    QTest::newRow("literal left open") << "SELECT * FROM NM_EASIG A WHERE A.OBS_ERVA = 'A.x"
                                       << "NM_EASIG"
                                       << "A" << true << "WHERE OBS_ERVA = 'A.x";
    QTest::newRow("two tables") << "SELECT * FROM NM_EASIG A, NM_CONTR C WHERE A.COD_EMPL = C.COD_EMPL"
                                << "NM_EASIG"
                                << "A, NM_CONTR C" << false << "WHERE A.COD_EMPL = C.COD_EMPL";
}

void TestGroupedUpdate::queryAnalysis()
{
    QFETCH(QString, sql);
    const ConsultaTabla q = analizarConsulta(sql);
    QTEST(q.tabla, "tabla");
    QTEST(q.alias, "alias");
    QTEST(q.unaTabla, "unaTabla");
    // The column holds the condition after the alias is removed, so this one check covers
    // analizarConsulta and quitarAlias together.
    QTEST(quitarAlias(q.condicion, q.alias), "condicion");
}

void TestGroupedUpdate::structureSkipsCalculatedAndAuditFields()
{
    MemoryDataSet ds;
    ds.addField(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
    // The one field with a label of its own; the others show their field name as description.
    ds.addField(QStringLiteral("RMT_EASI"), FieldType::Integer)
        ->setDisplayLabel(QStringLiteral("Secuencial"));
    ds.addField(QStringLiteral("NRO_CONT"), FieldType::String, 12);
    ds.addField(QStringLiteral("SUE_VJEF"), FieldType::Float);
    ds.addField(QStringLiteral("FEC_DESD"), FieldType::DateTime);
    // A Boolean gets an empty type letter, which later keeps it out of the UPDATE.
    ds.addField(QStringLiteral("IND_ACTI"), FieldType::Boolean);
    // Written in lower case to show that skipped names are matched whatever their case. This field
    // and the next four must all be absent from the list.
    ds.addField(QStringLiteral("act_usua"), FieldType::String, 8);
    ds.addField(QStringLiteral("ACT_HORA"), FieldType::DateTime);
    ds.addField(QStringLiteral("ACT_ESTA"), FieldType::String, 1);
    ds.addField(QStringLiteral("ADJ_GUID"), FieldType::String, 40);
    ds.addField(QStringLiteral("CAS_CONT"), FieldType::Integer);
    // Calculated and lookup fields have no column in the table to update, so both kinds are left
    // out.
    ds.addField(QStringLiteral("DtfNmbEmple"), FieldType::String, 80, FieldKind::Calculated);
    ds.addField(QStringLiteral("NOM_CARG"), FieldType::String, 80, FieldKind::Lookup);

    TFrmGnUpdate w;
    // An entry already present shows that the call appends and does not start the list afresh.
    TListaCampos list{{QStringLiteral("PREVIO"), {}, {}, {}}};
    w.PLsGn_GenerarEstructura(&ds, list, false);
    QStringList described;
    for (const TArregloCampos &c : list)
        described << c.Campo + u'/' + c.Descripcion + u'/' + c.Tipo + u'/' + c.Valor;
    // Appended after what the list held, in field order.
    QCOMPARE(described, (QStringList{"PREVIO///", "RMT_EASI/Secuencial/N/", "NRO_CONT/NRO_CONT/S/",
                                     "SUE_VJEF/SUE_VJEF/N/", "FEC_DESD/FEC_DESD/D/", "IND_ACTI/IND_ACTI//"}));
    w.PLsGn_LiberarEstructura(list);
    QVERIFY(list.isEmpty());
}

void TestGroupedUpdate::gridSearchAndSelection()
{
    TFrmGnUpdate w;
    // Fills the grid without the modal loop, so the search box can be tested directly.
    w.llenarGrilla(assignmentFields());
    QCOMPARE(w.StrngGrdUpdate->rowCount(), 5);
    QStringList header;
    for (int c = 0; c < 4; ++c)
        header << w.StrngGrdUpdate->horizontalHeaderItem(c)->text();
    QCOMPARE(header, (QStringList{"DESCRIPCION", "CAMPO", "TIPO", "VALOR"}));
    QCOMPARE(w.StrngGrdUpdate->item(1, 0)->text(), QStringLiteral("Valor Jefatura"));
    QCOMPARE(w.StrngGrdUpdate->item(1, 2)->text(), QStringLiteral("N"));
    // Name and type are shown, never selected or typed over; the value is typed.
    for (int c : {1, 2})
        QVERIFY(!(w.StrngGrdUpdate->item(0, c)->flags() & (Qt::ItemIsSelectable | Qt::ItemIsEditable)));
    QVERIFY(w.StrngGrdUpdate->item(0, 3)->flags() & Qt::ItemIsEditable);

    // The first row from the top whose description holds the text, whatever its case.
    w.EdtBuscar->setText(QStringLiteral("OBSERV"));
    QCOMPARE(w.StrngGrdUpdate->currentRow(), 3);
    w.EdtBuscar->setText(QStringLiteral("O")); // in four descriptions: the first one
    QCOMPARE(w.StrngGrdUpdate->currentRow(), 0);
    w.EdtBuscar->setText(QStringLiteral("hasta"));
    QCOMPARE(w.StrngGrdUpdate->currentRow(), 2);
    w.EdtBuscar->setText(QStringLiteral("no existe"));
    // A search without a match leaves the current row where the previous one put it.
    QCOMPARE(w.StrngGrdUpdate->currentRow(), 2);
}

void TestGroupedUpdate::confirmingWithoutValuesKeepsTheWindowOpen()
{
    // Must be in place before the window opens, since the message comes up inside its modal loop.
    ScopedDialogs scope(m_dialogs);
    m_dialogs.clear();
    TFrmGnUpdate w;
    bool stillOpen = false;
    whenShown([&](TFrmGnUpdate &d) {
        type(d, QStringLiteral("NRO_CONT"), QStringLiteral("   ")); // blanks are no value
        QTest::mouseClick(d.BtnSi, Qt::LeftButton);
        // Read before BtnNo closes the window. It starts as false, so the test also fails if the
        // queued function did not run.
        stillOpen = d.isVisible();
        QCOMPARE(d.windowTitle(),
                 QStringLiteral("Quorva %1 - Actualización en Grupo.").arg(QDate::currentDate().year()));
        d.BtnNo->click();
    });
    QString changes = QStringLiteral("antes");
    QVERIFY(!w.FboGn_EstructurarCambios(assignmentFields(), changes, false));
    QVERIFY(stillOpen);
    QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("No Existen Modificaciones Para Actualizar!!!")});
    // Without a confirmed change the caller's text stays as it was.
    QCOMPARE(changes, QStringLiteral("antes"));
}

void TestGroupedUpdate::changeListAndCancel()
{
    TFrmGnUpdate w;
    whenShown([](TFrmGnUpdate &d) {
        type(d, QStringLiteral("OBS_ERVA"), QStringLiteral("  revisado, sin novedad "));
        // The last value is still in its editor when the clerk confirms with the keyboard.
        QTableWidgetItem *item = d.StrngGrdUpdate->item(0, 3);
        d.StrngGrdUpdate->setCurrentItem(item);
        d.StrngGrdUpdate->editItem(item);
        // The open cell editor is a child of the grid's viewport, which is where it has to be
        // looked up.
        auto *editor = d.StrngGrdUpdate->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("C-7"));
        // The typed text is still in the editor alone; the item gets it when the editor commits.
        QCOMPARE(item->text(), QString());
        // click() does not move the focus, so the editor gets no focus-out to make it commit. The
        // window must take over the open text itself, or C-7 would be lost.
        d.BtnSi->click(); // as its shortcut does: the focus stays in the editor
        QCOMPARE(item->text(), QStringLiteral("C-7"));
    });
    QString changes;
    QVERIFY(w.FboGn_EstructurarCambios(assignmentFields(), changes, false));
    // Entries follow the grid, not the order of typing, and outer blanks are trimmed. The comma
    // inside the second value is not escaped, so this text cannot be split back reliably;
    // cambios() keeps the pairs apart.
    QCOMPARE(changes, QStringLiteral("NRO_CONT=C-7,OBS_ERVA=revisado, sin novedad"));
    QCOMPARE(w.cambios(), (QList<CambioCampo>{{"NRO_CONT", "C-7"}, {"OBS_ERVA", "revisado, sin novedad"}}));

    whenShown([](TFrmGnUpdate &d) {
        type(d, QStringLiteral("NRO_CONT"), QStringLiteral("C-8"));
        d.BtnNo->click();
    });
    // Cancelling answers false although a value was typed.
    QVERIFY(!w.FboGn_EstructurarCambios(assignmentFields(), changes, false));
}

void TestGroupedUpdate::updateStatementCarriesTypedValuesAsParameters()
{
    SClientDataSet query;
    query.setCommandText(QStringLiteral("SELECT A.* FROM NM_EASIG A\r\nWHERE A.COD_EMPR = 1 AND A.EST_REGI = "
                                        "'P'\r\nORDER BY A.RMT_EASI"));
    TFrmGnUpdate w;
    whenShown([](TFrmGnUpdate &d) {
        // The quotes and the second statement inside this value must reach the parameter unchanged
        // and must not appear in the SQL text.
        type(d, QStringLiteral("NRO_CONT"), QStringLiteral("O'Brien'; DROP TABLE NM_EASIG; --"));
        // The comma is read as the decimal separator and gives 1500.5.
        type(d, QStringLiteral("SUE_VJEF"), QStringLiteral("1500,5"));
        type(d, QStringLiteral("FEC_HAST"), QStringLiteral("2026-12-31"));
        type(d, QStringLiteral("IND_ACTI"), QStringLiteral("S")); // no type letter: not in the statement
        d.BtnSi->click();
    });
    QString sql;
    QVERIFY(w.FboGn_EstructurarUpdate(assignmentFields(), {}, false, QStringLiteral("DEMO"), sql, &query));
    // Typed fields are numbered from PGU_1 in grid order, and fields left blank take no number.
    // The three audit columns are added with named parameters, and the condition has lost its
    // alias and ordering.
    QCOMPARE(sql,
             QStringLiteral("Update NM_EASIG set NRO_CONT = :PGU_1, SUE_VJEF = :PGU_2, FEC_HAST = :PGU_3, "
                            "ACT_USUA = :PST_COD_USUA, ACT_HORA = :PDT_ACT_HORA, ACT_ESTA = :PST_ACT_ESTA "
                            "WHERE COD_EMPR = 1 AND EST_REGI = 'P'"));
    // The user code is passed in but stays out of the text, because PST_COD_USUA stands for it.
    QVERIFY(!sql.contains(QStringLiteral("DEMO")));
    const ValoresSql &values = w.valores();
    // Holds the typed values alone. Whoever runs the statement has to add the three audit
    // parameters, as the test does below.
    QCOMPARE(values.size(), 3);
    QCOMPARE(values[0].second.toString(), QStringLiteral("O'Brien'; DROP TABLE NM_EASIG; --"));
    QCOMPARE(values[1].second.toDouble(), 1500.5);
    QCOMPARE(values[2].second.toDateTime(), DateTime::fromQDate(QDate(2026, 12, 31)));

    // What a change log keeps: the literals as the suite wrote them, quotes doubled.
    ValoresSql all = values;
    // With these three, each parameter named in the statement has a value.
    all << qMakePair(QStringLiteral("PST_COD_USUA"), Variant(QStringLiteral("DEMO")))
        << qMakePair(QStringLiteral("PDT_ACT_HORA"), Variant(DateTime::fromQDate(QDate(2026, 3, 16))))
        << qMakePair(QStringLiteral("PST_ACT_ESTA"), Variant(QStringLiteral("M")));
    QCOMPARE(
        sentenciaConValores(sql, all),
        QStringLiteral("Update NM_EASIG set NRO_CONT = 'O''Brien''; DROP TABLE NM_EASIG; --', SUE_VJEF = "
                       "1500.5, FEC_HAST = '2026-12-31 00:00:00', ACT_USUA = 'DEMO', ACT_HORA = "
                       "'2026-03-16 00:00:00', ACT_ESTA = 'M' WHERE COD_EMPR = 1 AND EST_REGI = 'P'"));
    // Colons that name no parameter, and text left open, are copied as they are.
    QCOMPARE(sentenciaConValores(QStringLiteral("A = '::PGU_1' AND B::text = :PGU_1 AND C = :"), values),
             QStringLiteral("A = '::PGU_1' AND B::text = 'O''Brien''; DROP TABLE NM_EASIG; --' AND C = :"));
    // PGU_1 has a value, but the open quote makes it part of a literal, so it is not replaced.
    QCOMPARE(sentenciaConValores(QStringLiteral("A = ':PGU_1"), values), QStringLiteral("A = ':PGU_1"));
    // EjecutarSQL binds by first appearance.
    const VariantList ordered =
        valoresEnOrden(QStringLiteral("X = :PST_ACT_ESTA, Y = :PGU_1, Z = :PST_ACT_ESTA"), all);
    // Three placeholders but two names: the second PST_ACT_ESTA reuses the first value. M comes
    // first because its name appears first, although PGU_1 leads the list of values.
    QCOMPARE(ordered.size(), 2);
    QCOMPARE(ordered[0].toString(), QStringLiteral("M"));
    // A name without a value raises an exception, so a statement is not bound with a gap.
    QVERIFY_THROWS_EXCEPTION(Exception, valoresEnOrden(QStringLiteral("X = :OTRO"), all));
}

void TestGroupedUpdate::badNumberBuildsNothing()
{
    SClientDataSet query;
    query.setCommandText(QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 1"));
    TFrmGnUpdate w;
    whenShown([](TFrmGnUpdate &d) {
        type(d, QStringLiteral("NRO_CONT"), QStringLiteral("C-1"));
        // A word in a numeric field: the whole statement is refused, the valid NRO_CONT included.
        type(d, QStringLiteral("SUE_VJEF"), QStringLiteral("mil"));
        d.BtnSi->click();
    });
    QString sql = QStringLiteral("previo");
    QVERIFY_THROWS_EXCEPTION(EConvertError,
                             w.FboGn_EstructurarUpdate(assignmentFields(), {}, false, {}, sql, &query));
    // The old text is cleared even when the conversion fails, so a caller that catches the
    // exception is not left with an earlier statement to run.
    QVERIFY(sql.isEmpty());
}

void TestGroupedUpdate::onlyUntypedValuesGiveNoStatement()
{
    SClientDataSet query;
    query.setCommandText(QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = 1"));
    TFrmGnUpdate w;
    whenShown([](TFrmGnUpdate &d) {
        QVERIFY(!(d.StrngGrdUpdate->item(4, 3)->flags() & Qt::ItemIsEditable)); // nothing to type there
        QVERIFY(d.StrngGrdUpdate->item(0, 3)->flags() & Qt::ItemIsEditable);
        // type() sets the item past its read-only flag, which gives the window a value in a field
        // without a type letter.
        type(d, QStringLiteral("IND_ACTI"), QStringLiteral("S"));
        d.BtnSi->click();
    });
    QString sql = QStringLiteral("previo");
    // The confirmed value has no place in the statement, so no column is left to set. The answer
    // is false and the text is empty, not an UPDATE of the audit columns alone.
    QVERIFY(!w.FboGn_EstructurarUpdate(assignmentFields(), {}, false, {}, sql, &query));
    QVERIFY(sql.isEmpty());
}

void TestGroupedUpdate::screenshot()
{
    TListaCampos fields = assignmentFields();
    // The added first row moves the others down by one: NRO_CONT is now row 1, and EST_REGI,
    // appended below, is row 6.
    fields.prepend(
        {QStringLiteral("RMT_EASI"), QStringLiteral("Secuencial Asignación"), QStringLiteral("N"), {}});
    fields.append({QStringLiteral("EST_REGI"), QStringLiteral("Estado Asignación"), QStringLiteral("S"), {}});
    TFrmGnUpdate w;
    w.llenarGrilla(fields);
    w.StrngGrdUpdate->item(1, 3)->setText(QStringLiteral("C-7"));
    w.StrngGrdUpdate->item(6, 3)->setText(QStringLiteral("A"));
    // Set by hand because the window is shown directly and not through the call that opens it
    // modally.
    w.setWindowTitle(QStringLiteral("Quorva %1 - Actualización en Grupo.").arg(QDate::currentDate().year()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Moves the selection to "Estado Asignación", so the picture shows a search result.
    w.EdtBuscar->setText(QStringLiteral("estado"));
    const QString path = screenshotDir() + QStringLiteral("/TFrmGnUpdate.png");
    QVERIFY(w.grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
    // Every column title and description is readable at the window's size.
    const QFontMetrics fm(w.StrngGrdUpdate->font());
    // The 8 pixels allow for the cell's margins around the text.
    for (int row = 0; row < w.StrngGrdUpdate->rowCount(); ++row)
        QVERIFY(fm.horizontalAdvance(w.StrngGrdUpdate->item(row, 0)->text()) + 8 <=
                w.StrngGrdUpdate->columnWidth(0));
    // The value column must keep enough width for typing after the descriptions have taken theirs.
    QVERIFY(w.StrngGrdUpdate->columnWidth(3) >= 150);
}

// Creates the QApplication the windows need. The generated code is included after it because the
// class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestGroupedUpdate)
#include "test_UGnUpdate.moc"
