/*
 * Drives the level selection dialog TFrmGnArbol, the button TQNivel that opens it and the path
 * service TDtmNiveles against a filled test database. initTestCase creates that database for one
 * engine, stores three trees and opens the module connection that the tests share; cleanupTestCase
 * takes them down in reverse. Around every test, init and cleanup install and remove scripted
 * dialogs, so a test can read the messages shown instead of being blocked by them. The tests find
 * widgets by object name, send them mouse and key events or call their handlers, and compare the
 * result with the node ids of the fixture table.
 */
#include "appservertestsupport.h"
#include "framework/DNiveles.h"
#include "framework/QsCmCod.h"
#include "framework/QsNivel.h"
#include "framework/UGnArbol.h"
#include "platform/data/field.h"
#include "platform/data/memorydataset.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/windowscript.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace quorva;
using namespace quorva::test;

namespace {

// The organisation of company 1, shaped like the demo's designation tree "BI":
//
//   1 GERENCIA GENERAL                      level 1, code 1
//     2 DIRECCION FINANCIERA                level 2, code 1
//       4 TESORERIA                         level 3, code 11
//       5 CONTABILIDAD                      level 3, code 12
//       7 TESORERIA REGIONAL                level 3, code 13
//     3 Dirección de personas (lower case)  level 2, code 2
//       6 NOMINA                            level 3, code 21
//     8 marked inactive, 9 not movable: never offered
//
// Tree 2 "Estructura Regional" may be used too; tree 3 (CAP_FIJA "N") may not.
struct NodeRow
{
    // A parent of 0 marks a top-level node. Level and code together tie a node to its name,
    // because initTestCase writes them to both GN_ANIVE and GN_NIVEL; a new row therefore needs a
    // pair that no other row of the tree uses.
    int id, parent, level, code;
    // UTF-8 bytes, so it has to be read with fromUtf8: node 3 has an accented letter.
    const char *name;
    // Stored in EST_ACTI. Null, "N" and a blank all leave the node on offer; "S" hides it.
    const char *inactive;
    // Stored in PER_MOVI. "N" hides the node even when it is active, as with node 9.
    const char *movable;
};
// The first three rows cover the three ways of being active: null, "N" and a blank. Node 7 stands
// after node 6 although it belongs under node 2, so the order of the rows alone does not give the
// shape of the tree.
const NodeRow nodeRows[] = {
    {1, 0, 1, 1, "GERENCIA GENERAL", nullptr, "S"},  {2, 1, 2, 1, "DIRECCION FINANCIERA", "N", "S"},
    {3, 1, 2, 2, "Dirección de personas", " ", "S"}, {4, 2, 3, 11, "TESORERIA", "N", "S"},
    {5, 2, 3, 12, "CONTABILIDAD", "N", "S"},         {6, 3, 3, 21, "NOMINA", "N", "S"},
    {7, 2, 3, 13, "TESORERIA REGIONAL", "N", "S"},   {8, 1, 2, 3, "UNIDAD CERRADA", "S", "S"},
    {9, 1, 2, 4, "UNIDAD FIJA", "N", "N"},
};

// Turns a null pointer into a database null instead of an empty string, which is how node 1 gets
// its null EST_ACTI.
Variant text(const char *value)
{
    return value ? Variant(QString::fromUtf8(value)) : Variant::null();
}

// Gives null when no modal window is open or the open one is of another class, so callers test the
// pointer before using it.
TFrmGnArbol *openDialog()
{
    return qobject_cast<TFrmGnArbol *>(QApplication::activeModalWidget());
}

// Reads the first column of the top-level items only; loaded children do not appear in the list.
QStringList topTexts(QTreeWidget *tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(0);
    return texts;
}

// The identifiers of the tree view in the order a search walks them.
QList<int> walk(QTreeWidget *tree)
{
    // QTreeWidgetItemIterator goes depth first, a parent before its children, and also visits
    // items under collapsed parents. The cast relies on the dialog filling its tree with TNodoItem
    // objects.
    QList<int> ids;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        ids << static_cast<TNodoItem *>(*it)->nodo().RMT_ANIV;
    return ids;
}

// Returns 0 when there is no current item. No node of the fixture has that id, so 0 can stand for
// "nothing found" in the search tests.
int focusedId(TFrmGnArbol &dialog)
{
    auto *item = static_cast<TNodoItem *>(dialog.tree()->currentItem());
    return item ? item->nodo().RMT_ANIV : 0;
}

// Clicks the box of a check box, where a click toggles it (the widget may be wider than its text).
void check(QCheckBox *box)
{
    // Six pixels from the left edge at half height falls on the indicator itself, however far the
    // layout has stretched the widget.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Takes the directory from QUORVA_TEST_TMP or else the system's temporary one, and creates the
// subdirectory; mkpath also succeeds when it exists already.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("QUORVA_TEST_TMP", QDir::tempPath()) + QStringLiteral("/shots");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init and cleanup around each
// run. A slot ending in _data only supplies the rows for the test of the same name.
class TestGnArbol : public QObject
{
    Q_OBJECT

public:
    // The engine name goes into the name of the database that initTestCase creates.
    explicit TestGnArbol(std::string engine)
        : m_engine(std::move(engine))
    {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fixedTreeShowsItsTopLevelAndChoosingFormListsUsableTrees();
    void doubleClickReadsChildrenOnce();
    void buscarNeedsATreeAndLoadsEveryLevelUnderItsParent();
    void searchMessages_data();
    void searchMessages();
    void nameSearchWalksMatchesAndStartsAgain();
    void levelSearchTakesDigitsOnlyAndEnterSearches();
    void acceptFillsThePathOfALevelThreeNode();
    void buttonKeepsTheAcceptedPathAndTree();
    void levelPathFromServerAndFromTreeIsCached();
    void levelNamesOfARecord();
    void codNivelesPadding_data();
    void codNivelesPadding();
    void windowScriptSearchesANameAndAccepts();

private:
    // Opens the dialog with show(), not as a modal window, so the test goes on while it is
    // visible. The caller owns it; it has no parent and works on the connection of m_module, so it
    // must be gone before cleanupTestCase.
    std::unique_ptr<TFrmGnArbol> dialog(bool choose, int tree = 1)
    {
        auto d = std::make_unique<TFrmGnArbol>(nullptr, &m_module->connection(), short(1),
                                               QStringLiteral("BI"), tree, choose);
        // Mouse clicks need a laid-out window, hence the wait. A window that is not exposed in
        // time only logs a warning, and the checks that follow decide the test.
        d->show();
        if (!QTest::qWaitForWindowExposed(d.get()))
            qWarning("dialog not exposed");
        return d;
    }
    template<class T>
    T *child(QObject &parent, const char *name)
    {
        // findChild looks through the whole subtree, so nesting in group boxes does not matter. A
        // name or type that does not match gives null.
        return parent.findChild<T *>(QString::fromLatin1(name));
    }
    // Runs a search with field and filter set as a clerk would choose them; returns the node focused.
    int search(TFrmGnArbol &d, const QString &field, const QString &filter)
    {
        auto *combo = child<TQsCmbCodigo>(d, "CmbCampo");
        // Field and filter are set only when they differ. Repeating a search with the same
        // arguments leaves both widgets untouched, so the search goes on after the last match
        // instead of starting at the top.
        if (combo->codigo() != field)
            combo->setCodigo(field);
        auto *edit = child<QLineEdit>(d, "EdtFiltro");
        if (edit->text() != filter)
            edit->setText(filter);
        // A real click, which a disabled button ignores. ChkBuscar must have been ticked before,
        // since the button is disabled until then.
        QTest::mouseClick(child<QPushButton>(d, "BtnBuscar"), Qt::LeftButton);
        return focusedId(d);
    }

    std::string m_engine;
    std::unique_ptr<TestDatabase> m_db;
    // Built on *m_db, so it is released before the database.
    std::unique_ptr<ModuleConnection> m_module;
    ScriptedDialogs m_dialogs;
    // Refers to m_dialogs and is declared after it, so it is also destroyed first.
    std::unique_ptr<ScopedDialogs> m_scope;
};

void TestGnArbol::initTestCase()
{
    qInfo("engine: %s", m_engine.c_str());
    // The engine is part of the database name, which keeps the databases of different engines
    // apart.
    m_db = std::make_unique<TestDatabase>(freshDatabaseUrl(
        m_engine, QStringLiteral("framework_arbol_") + QString::fromStdString(m_engine), Schema::Migrated));
    m_db->company(1);
    struct TreeRow
    {
        int code;
        const char *name;
        const char *fixed;
    };
    // The three trees share company and identifier and differ in CAP_FIJA. Two have "S", which is
    // why the choosing form lists exactly two.
    for (const TreeRow &t : {TreeRow{1, "Estructura de Designaciones", "S"},
                             TreeRow{2, "Estructura Regional", "S"}, TreeRow{3, "Estructura Anterior", "N"}})
        m_db->insert(QStringLiteral("GN_ARBOL"),
                     {{QStringLiteral("COD_EMPR"), 1},
                      {QStringLiteral("COD_ARBO"), t.code},
                      {QStringLiteral("IDE_ARBO"), QStringLiteral("BI")},
                      {QStringLiteral("NOM_ARBO"), QString::fromUtf8(t.name)},
                      {QStringLiteral("CAN_NIVE"), 3},
                      {QStringLiteral("CAP_FIJA"), QString::fromLatin1(t.fixed)}});
    // Each node takes two rows: GN_ANIVE holds its place in the tree, GN_NIVEL its name. Node 7,
    // for example, has parent 2, level 3 and code 13, and its name is stored under level 3, code
    // 13.
    for (const NodeRow &n : nodeRows) {
        m_db->insert(QStringLiteral("GN_ANIVE"), {{QStringLiteral("COD_EMPR"), 1},
                                                  {QStringLiteral("COD_ARBO"), 1},
                                                  {QStringLiteral("IDE_ARBO"), QStringLiteral("BI")},
                                                  {QStringLiteral("RMT_ANIV"), n.id},
                                                  {QStringLiteral("RMT_ANTE"), n.parent},
                                                  {QStringLiteral("NUM_NIVE"), n.level},
                                                  {QStringLiteral("COD_NIVE"), n.code},
                                                  {QStringLiteral("IDE_NIVE"), 1},
                                                  {QStringLiteral("EST_ACTI"), text(n.inactive)},
                                                  {QStringLiteral("PER_MOVI"), text(n.movable)}});
        m_db->insert(QStringLiteral("GN_NIVEL"), {{QStringLiteral("COD_EMPR"), 1},
                                                  {QStringLiteral("COD_ARBO"), 1},
                                                  {QStringLiteral("IDE_ARBO"), QStringLiteral("BI")},
                                                  {QStringLiteral("NUM_NIVE"), n.level},
                                                  {QStringLiteral("COD_NIVE"), n.code},
                                                  {QStringLiteral("IDE_NIVE"), 1},
                                                  {QStringLiteral("NOM_NIVE"), QString::fromUtf8(n.name)}});
    }
    // One node of tree 2, so choosing that tree shows another top level.
    m_db->insert(QStringLiteral("GN_ANIVE"), {{QStringLiteral("COD_EMPR"), 1},
                                              {QStringLiteral("COD_ARBO"), 2},
                                              {QStringLiteral("IDE_ARBO"), QStringLiteral("BI")},
                                              {QStringLiteral("RMT_ANIV"), 100},
                                              {QStringLiteral("RMT_ANTE"), 0},
                                              {QStringLiteral("NUM_NIVE"), 1},
                                              {QStringLiteral("COD_NIVE"), 1},
                                              {QStringLiteral("IDE_NIVE"), 1},
                                              {QStringLiteral("EST_ACTI"), Variant::null()},
                                              {QStringLiteral("PER_MOVI"), QStringLiteral("S")}});
    m_db->insert(QStringLiteral("GN_NIVEL"), {{QStringLiteral("COD_EMPR"), 1},
                                              {QStringLiteral("COD_ARBO"), 2},
                                              {QStringLiteral("IDE_ARBO"), QStringLiteral("BI")},
                                              {QStringLiteral("NUM_NIVE"), 1},
                                              {QStringLiteral("COD_NIVE"), 1},
                                              {QStringLiteral("IDE_NIVE"), 1},
                                              {QStringLiteral("NOM_NIVE"), QStringLiteral("REGION NORTE")}});
    m_module = std::make_unique<ModuleConnection>(*m_db);
}

void TestGnArbol::cleanupTestCase()
{
    // The connection goes before the database it was built on. The URL is read while m_db still
    // exists and is released only after the database object is gone.
    m_module.reset();
    const QString url = m_db->url();
    m_db.reset();
    releaseDatabaseUrl(url);
}

void TestGnArbol::init()
{
    // Drops the messages recorded by the test before, because the tests compare the whole list of
    // texts.
    m_dialogs.clear();
    m_scope = std::make_unique<ScopedDialogs>(m_dialogs);
}

void TestGnArbol::cleanup()
{
    // Ends the redirection that init started, so it lasts no longer than one test.
    m_scope.reset();
}

void TestGnArbol::fixedTreeShowsItsTopLevelAndChoosingFormListsUsableTrees()
{
    // With choose set to false the dialog opens on the tree it was given: the combo box holds that
    // one tree, is disabled, and the top level is loaded at once. With true the tree view stays
    // empty until a tree is picked.
    auto fixed = dialog(false);
    QCOMPARE(fixed->windowTitle(), QStringLiteral("Selección de Niveles"));
    auto *combo = child<TQsCmbCodigo>(*fixed, "CmbArbol");
    QVERIFY(!combo->isEnabled());
    QCOMPARE(combo->count(), 1);
    QCOMPARE(combo->currentText(), QStringLiteral("Estructura de Designaciones"));
    QCOMPARE(topTexts(fixed->tree()), QStringList{QStringLiteral("[1 - 1] GERENCIA GENERAL")});
    // The search controls are off until ChkBuscar is ticked, which
    // buscarNeedsATreeAndLoadsEveryLevelUnderItsParent covers.
    QVERIFY(!child<QGroupBox>(*fixed, "GrpBusqueda")->isEnabled());
    QVERIFY(!child<QPushButton>(*fixed, "BtnBuscar")->isEnabled());

    auto choose = dialog(true);
    combo = child<TQsCmbCodigo>(*choose, "CmbArbol");
    QVERIFY(combo->isEnabled());
    QCOMPARE(combo->count(), 2); // the tree that may not be used is left out
    QCOMPARE(choose->tree()->topLevelItemCount(), 0);
    combo->setCodigo(QStringLiteral("2"));
    // The handler is called directly after setCodigo to load the tree that was just set.
    choose->CmbArbolClick();
    QCOMPARE(choose->gInCodArbo, 2);
    // An item reads "[code - id] name". This node has code 1 and id 100, which shows the order of
    // the two numbers; for node 1 above they are equal.
    QCOMPARE(topTexts(choose->tree()), QStringList{QStringLiteral("[1 - 100] REGION NORTE")});
    QVERIFY(choose->tree()->topLevelItem(0)->font(0).pixelSize() <= 0); // item uses the view's font
    QCOMPARE(choose->tree()->font().pixelSize(), 11);
}

void TestGnArbol::doubleClickReadsChildrenOnce()
{
    auto d = dialog(false);
    QTreeWidget *tree = d->tree();
    auto *top = static_cast<TNodoItem *>(tree->topLevelItem(0));
    // Opening the dialog may already have counted queries, so the test compares with this starting
    // value and not with zero.
    const int before = d->consultasNodos();
    d->TreeNivelesDblClick(top);
    // One query brings all children of the node, not one query per child.
    QCOMPARE(d->consultasNodos(), before + 1);
    QCOMPARE(top->childCount(), 2); // inactive 8 and not movable 9 are not offered
    QCOMPARE(top->child(0)->text(0), QStringLiteral("[1 - 2] DIRECCION FINANCIERA"));
    QCOMPARE(top->child(1)->text(0), QStringLiteral("[2 - 3] Dirección de personas"));
    QVERIFY(top->isExpanded());

    d->TreeNivelesDblClick(top); // children loaded: nothing read
    QCOMPARE(d->consultasNodos(), before + 1);
    QCOMPARE(top->childCount(), 2);

    auto *finance = static_cast<TNodoItem *>(top->child(0));
    d->TreeNivelesDblClick(finance);
    QCOMPARE(finance->childCount(), 3);
    auto *leaf = static_cast<TNodoItem *>(finance->child(0));
    d->TreeNivelesDblClick(leaf); // a node without children asks every time
    d->TreeNivelesDblClick(leaf);
    // Four queries since the start: one for the top node, one for node 2 and two for the leaf. The
    // repeated double-click on the top node added none, because it had children by then.
    QCOMPARE(d->consultasNodos(), before + 4);
    QCOMPARE(leaf->childCount(), 0);

    // Through the view, as the clerk double-clicks it.
    const QRect rect = tree->visualItemRect(top->child(1));
    // Item rectangles are in viewport coordinates, so the events go to the viewport and not to the
    // tree widget. A single click comes first, as it does with a real mouse.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    // Node 3 has a single child, node 6.
    QCOMPARE(top->child(1)->childCount(), 1);
}

void TestGnArbol::buscarNeedsATreeAndLoadsEveryLevelUnderItsParent()
{
    auto choose = dialog(true);
    auto *box = child<QCheckBox>(*choose, "ChkBuscar");
    check(box);
    // No tree has been chosen yet, so there is nothing to load: the message appears and the box
    // clears itself again.
    QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("Debe seleccionar un árbol...")});
    QVERIFY(!box->isChecked());
    QVERIFY(!child<QGroupBox>(*choose, "GrpBusqueda")->isEnabled());

    auto d = dialog(false);
    box = child<QCheckBox>(*d, "ChkBuscar");
    check(box);
    QVERIFY(d->arbolCompletoCargado());
    // Depth first: node 2 with 4, 5 and 7 comes before node 3 with 6. Nodes 8 and 9 are missing,
    // so the full load applies the same conditions as the double-click.
    QCOMPARE(walk(d->tree()), (QList<int>{1, 2, 4, 5, 7, 3, 6}));
    QVERIFY(child<QGroupBox>(*d, "GrpBusqueda")->isEnabled());
    QVERIFY(child<QLineEdit>(*d, "EdtFiltro")->isEnabled());
    const int queries = d->consultasNodos();
    // Unticking only switches the search off. The loaded nodes stay, so ticking the box again
    // needs no query.
    check(box); // off
    QVERIFY(!child<QPushButton>(*d, "BtnBuscar")->isEnabled());
    check(box); // on again: the tree is loaded already
    QCOMPARE(d->consultasNodos(), queries);
    QCOMPARE(walk(d->tree()).size(), 7);

    // Choosing the tree again drops the full tree and the box.
    d->CmbArbolClick();
    QVERIFY(!d->arbolCompletoCargado());
    QVERIFY(!box->isChecked());
    // Only the top level has been loaded again, which leaves node 1 alone.
    QCOMPARE(walk(d->tree()), QList<int>{1});
}

void TestGnArbol::searchMessages_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("message");
    // The object name of the widget that must have the focus after the message; an empty string
    // skips that check.
    QTest::addColumn<QString>("focused");
    QTest::newRow("no field") << QString() << QStringLiteral("x")
                              << QStringLiteral("Debe seleccionar un campo para realizar la búsqueda...")
                              << QStringLiteral("CmbCampo");
    QTest::newRow("no filter") << QStringLiteral("Nombre") << QString()
                               << QStringLiteral(
                                      "Debe ingresar un valor al filtro para realizar la búsqueda...")
                               << QStringLiteral("EdtFiltro");
    QTest::newRow("level not a number") << QStringLiteral("Nivel") << QStringLiteral("4a")
                                        << QStringLiteral("'4a' is not a valid integer value") << QString();
}

void TestGnArbol::searchMessages()
{
    QFETCH(QString, field);
    QFETCH(QString, filter);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    auto d = dialog(false);
    check(child<QCheckBox>(*d, "ChkBuscar"));
    auto *combo = child<TQsCmbCodigo>(*d, "CmbCampo");
    // Clears the field explicitly, so the "no field" row does not depend on what the dialog
    // preselects.
    combo->setCurrentIndex(-1);
    if (!field.isEmpty())
        combo->setCodigo(field);
    // setText bypasses the filtering of typed keys. That is how "4a" gets into the box at all;
    // typed with the field "Nivel", the letter would be dropped.
    child<QLineEdit>(*d, "EdtFiltro")->setText(filter);
    QTest::mouseClick(child<QPushButton>(*d, "BtnBuscar"), Qt::LeftButton);
    QCOMPARE(m_dialogs.texts(), QStringList{message});
    QCOMPARE(m_dialogs.shown().at(0).kind, DialogKind::Error);
    QVERIFY(d->isVisible()); // the dialog stays open
    // focusWidget() of the dialog names the child that last received focus within it, even when
    // the window itself is not the active one.
    if (!focused.isEmpty())
        QCOMPARE(d->focusWidget() ? d->focusWidget()->objectName() : QString(), focused);
}

void TestGnArbol::nameSearchWalksMatchesAndStartsAgain()
{
    auto d = dialog(false);
    check(child<QCheckBox>(*d, "ChkBuscar"));
    // The filter is trimmed and upper-cased; the stored names are compared as stored.
    QCOMPARE(search(*d, QStringLiteral("Nombre"), QStringLiteral("  tesoreria ")), 4);
    QVERIFY(d->tree()->currentItem()->isSelected());
    QCOMPARE(d->tree()->selectedItems().size(), 1);
    QCOMPARE(search(*d, QStringLiteral("Nombre"), QStringLiteral("  tesoreria ")), 7);
    QVERIFY(m_dialogs.texts().isEmpty());
    // After the last match the search does not wrap round silently: it reports that there are no
    // more matches and leaves no node current, so the next call begins at the top.
    QCOMPARE(search(*d, QStringLiteral("Nombre"), QStringLiteral("  tesoreria ")), 0);
    QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("No se encontraron más coincidencias")});
    QCOMPARE(m_dialogs.shown().at(0).kind, DialogKind::Information);
    QCOMPARE(m_dialogs.shown().at(0).caption, QApplication::applicationName());
    QCOMPARE(search(*d, QStringLiteral("Nombre"), QStringLiteral("  tesoreria ")), 4); // from the top again

    // A node the clerk focuses is where the next search starts.
    d->tree()->setCurrentItem(const_cast<TNodoItem *>(d->buscarNodo(5)), 0,
                              QItemSelectionModel::ClearAndSelect);
    // Starting from node 5, the walk goes on to 7; node 4 lies before it and is passed over.
    QCOMPARE(search(*d, QStringLiteral("Nombre"), QStringLiteral("  tesoreria ")), 7);
    // Changing the filter starts at the top.
    QCOMPARE(search(*d, QStringLiteral("Nombre"), QStringLiteral("TESORERIA")), 4);

    m_dialogs.clear();
    // The filter becomes "PERSONAS", while node 3 is stored as "Dirección de personas", so nothing
    // matches.
    QCOMPARE(search(*d, QStringLiteral("Nombre"), QStringLiteral("personas")), 0); // stored in lower case
    QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("No se encontraron más coincidencias")});
    // "DIRECC" finds node 2. Node 3 begins with "Direcc" and is no match.
    QCOMPARE(search(*d, QStringLiteral("Nombre"), QStringLiteral("direcc")), 2);
}

void TestGnArbol::levelSearchTakesDigitsOnlyAndEnterSearches()
{
    auto d = dialog(false);
    // Typed keys and focus need an active window.
    d->activateWindow();
    check(child<QCheckBox>(*d, "ChkBuscar"));
    child<TQsCmbCodigo>(*d, "CmbCampo")->setCodigo(QStringLiteral("Nivel"));
    auto *edit = child<QLineEdit>(*d, "EdtFiltro");
    focus(edit);
    // Of these six characters only the digit gets through. Backspace further down shows that
    // editing keys still work.
    QTest::keyClicks(edit, QStringLiteral("a6-b ."));
    QCOMPARE(edit->text(), QStringLiteral("6"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("3"));
    QCOMPARE(edit->text(), QStringLiteral("3"));
    QTest::keyClick(edit, Qt::Key_Return);
    // "Nivel" is compared with the node's id. A search by depth would have stopped at node 4, the
    // first one on level 3, and no node on offer has code 3.
    QCOMPARE(focusedId(*d), 3);
    QVERIFY(d->isVisible()); // Enter searched; it did not accept the dialog

    // With "Nombre" every character is taken.
    child<TQsCmbCodigo>(*d, "CmbCampo")->setCodigo(QStringLiteral("Nombre"));
    focus(edit);
    // Puts the cursor at the end with nothing selected, so the typed character is added to the "3"
    // and does not replace it.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("x"));
    QCOMPARE(edit->text(), QStringLiteral("3x"));
}

void TestGnArbol::acceptFillsThePathOfALevelThreeNode()
{
    auto d = dialog(false);
    focus(d->tree()); // the view makes its first node current, but no node is chosen until selected
    QTest::mouseClick(child<QPushButton>(*d, "BtnAceptar"), Qt::LeftButton);
    QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("Debe seleccionar un nivel del árbol válido...")});
    QVERIFY(d->isVisible());

    check(child<QCheckBox>(*d, "ChkBuscar"));
    // Found by the second word of its name; this makes node 7 both current and selected, which is
    // what accepting requires.
    QCOMPARE(search(*d, QStringLiteral("Nombre"), QStringLiteral("regional")), 7);
    QTest::mouseClick(child<QPushButton>(*d, "BtnAceptar"), Qt::LeftButton);
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(d->gInRmtNive, 7);
    QCOMPARE(d->gInCodNive, 13);
    QCOMPARE(d->gStNomNivel, QStringLiteral("TESORERIA REGIONAL"));
    QCOMPARE(d->gStNomNivParent,
             QStringLiteral("GERENCIA GENERAL - DIRECCION FINANCIERA - TESORERIA REGIONAL"));
    // Element 0 is the chosen node, elements 1 to 7 are the ids on the path by level: 1, then 2,
    // then 7 itself. Levels below the node stay 0.
    QCOMPARE(d->gArInNiveles, (std::array<int, 8>{7, 1, 2, 7, 0, 0, 0, 0}));
    // The same layout with codes: the node's own code 13 first, then 1, 1 and 13 for levels 1 to
    // 3.
    QCOMPARE(d->gArInCodNiveles, (std::array<int, 8>{13, 1, 1, 13, 0, 0, 0, 0}));
}

void TestGnArbol::buttonKeepsTheAcceptedPathAndTree()
{
    QWidget window;
    auto *button = new TQNivel(&window);
    button->setDataBaseName(&m_module->connection());
    QCOMPARE(button->size(), QSize(28, 28));
    QVERIFY(!button->icon().isNull());
    window.show();

    // Accepting a top-level node of the fixed tree.
    QTimer::singleShot(0, [] {
        TFrmGnArbol *d = openDialog();
        QVERIFY(d);
        d->tree()->setCurrentItem(d->tree()->topLevelItem(0), 0, QItemSelectionModel::ClearAndSelect);
        d->BtnAceptarClick();
    });
    button->EjecutarFrmNiveles(1, 1, QStringLiteral("BI"));
    QVERIFY(button->BtnOK);
    // A top-level node is its own path, so its id stands in element 0 and in element 1.
    QCOMPARE(button->Niveles, (std::array<int, 8>{1, 1, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(button->Arbol(), 0); // the fixed form leaves the tree alone

    // Choosing tree 2 in the dialog.
    QTimer::singleShot(0, [] {
        TFrmGnArbol *d = openDialog();
        QVERIFY(d);
        auto *combo = d->findChild<TQsCmbCodigo *>(QStringLiteral("CmbArbol"));
        combo->setCodigo(QStringLiteral("2"));
        d->CmbArbolClick();
        d->tree()->setCurrentItem(d->tree()->topLevelItem(0), 0, QItemSelectionModel::ClearAndSelect);
        d->BtnAceptarClick();
    });
    // This overload is given true to let the user choose, and 0 because no tree is fixed
    // beforehand.
    button->EjecutarFrmNiveles(1, 0, true, QStringLiteral("BI"));
    QVERIFY(button->BtnOK);
    QCOMPARE(button->Arbol(), 2);
    QCOMPARE(button->Niveles[0], 100);

    // Cancelling keeps what the last acceptance gave.
    QTimer::singleShot(0, [] {
        TFrmGnArbol *d = openDialog();
        QVERIFY(d);
        d->reject();
    });
    button->EjecutarFrmNiveles(1, 1, QStringLiteral("BI"));
    QVERIFY(!button->BtnOK);
    // The 100 comes from the acceptance before; only BtnOK tells the caller that this run was
    // cancelled.
    QCOMPARE(button->Niveles[0], 100);

    // Called on the class and not on the button, so what it clears is shared. RecuperarNiveles
    // then brings the cleared state into this button.
    TQNivel::LimpiarNiveles();
    button->RecuperarNiveles();
    QCOMPARE(button->Niveles, (std::array<int, 8>{}));
}

void TestGnArbol::levelPathFromServerAndFromTreeIsCached()
{
    TDtmNiveles service(&m_module->connection(), 1);
    const TNiveles &path = service.Niveles(4);
    QCOMPARE(path.RMT_ANIV, 4);
    QCOMPARE(path.NUM_NIVE, 3);
    // Indexed by level, with element 0 unused: the parent is 0 on level 1, node 1 on level 2 and
    // node 2 on level 3.
    QCOMPARE(path.RMT_ANTE, (std::array<int, 8>{0, 0, 1, 2, 0, 0, 0, 0}));
    QCOMPARE(path.COD_NIVE, (std::array<int, 8>{0, 1, 1, 11, 0, 0, 0, 0}));
    QCOMPARE(path.NOM_NIVE[1], QStringLiteral("GERENCIA GENERAL"));
    QCOMPARE(path.NOM_NIVE[3], QStringLiteral("TESORERIA"));
    const int queries = service.consultas();
    // Three queries for a node on level 3.
    QCOMPARE(queries, 3);
    service.Niveles(4);
    QCOMPARE(service.consultas(), queries);     // cached
    QCOMPARE(service.Niveles(999).NUM_NIVE, 0); // unknown node: an empty path

    // With a loaded tree the path is read from it, not from the server.
    auto d = dialog(false);
    check(child<QCheckBox>(*d, "ChkBuscar"));
    // From here on the service looks in the dialog's tree, which has to be fully loaded; ticking
    // ChkBuscar above did that.
    service.setArbol(d.get());
    const TNiveles &fromTree = service.Niveles(6);
    QCOMPARE(service.consultas(), queries + 1); // only the miss of 999
    QCOMPARE(fromTree.NUM_NIVE, 3);
    QCOMPARE(fromTree.COD_NIVE, (std::array<int, 8>{0, 1, 2, 21, 0, 0, 0, 0}));
    QCOMPARE(fromTree.NOM_NIVE[2], QStringLiteral("Dirección de personas"));
    // The service still holds the dialog it was given, so it has to notice that the window has
    // been destroyed before it looks up node 5.
    d.reset(); // the window goes: the service reads from the server again
    QCOMPARE(service.Niveles(5).NOM_NIVE[3], QStringLiteral("CONTABILIDAD"));
}

void TestGnArbol::levelNamesOfARecord()
{
    TDtmNiveles service(&m_module->connection(), 1);
    // A record held in memory with the fields LlenarNiveles works on: the node id, seven level
    // codes, seven names and the joined code text.
    MemoryDataSet record;
    record.addField(QStringLiteral("RMT_NIVE"), FieldType::Integer);
    for (int k = 1; k <= 7; ++k)
        record.addField(QStringLiteral("COD_NIV%1").arg(k), FieldType::Integer);
    for (int k = 1; k <= 7; ++k)
        record.addField(QStringLiteral("DtfNmbNiv%1").arg(k), FieldType::String, 90);
    record.addField(QStringLiteral("DtfCodNiveles"), FieldType::String, 15);
    record.createDataSet();
    record.append();
    record.fieldByName(QStringLiteral("RMT_NIVE"))->setValue(4);
    record.fieldByName(QStringLiteral("COD_NIV1"))->setValue(1);
    record.fieldByName(QStringLiteral("COD_NIV2"))->setValue(1);
    record.fieldByName(QStringLiteral("COD_NIV3"))->setValue(12); // not the path's code 11
    service.LlenarNiveles(record);
    QCOMPARE(record.fieldByName(QStringLiteral("DtfNmbNiv1"))->asString(),
             QStringLiteral("GERENCIA GENERAL"));
    QCOMPARE(record.fieldByName(QStringLiteral("DtfNmbNiv2"))->asString(),
             QStringLiteral("DIRECCION FINANCIERA"));
    // The record says code 12 on level 3, but the path of node 4 has 11 there, so no name is
    // filled in. The names of levels 1 and 2 agree and are set.
    QCOMPARE(record.fieldByName(QStringLiteral("DtfNmbNiv3"))->asString(), QString());
    // Built from the record's own codes and not from the path: "01" for level 2, "012" for level 3
    // and zeros for the rest.
    QCOMPARE(record.fieldByName(QStringLiteral("DtfCodNiveles"))->asString(),
             QStringLiteral("010120000000000"));

    // Names already there are kept.
    record.fieldByName(QStringLiteral("DtfNmbNiv1"))->setValue(QStringLiteral("YA"));
    // The record now points to another node, but a name that is already filled in is not
    // overwritten.
    record.fieldByName(QStringLiteral("RMT_NIVE"))->setValue(6);
    service.LlenarNiveles(record);
    QCOMPARE(record.fieldByName(QStringLiteral("DtfNmbNiv1"))->asString(), QStringLiteral("YA"));
}

void TestGnArbol::codNivelesPadding_data()
{
    QTest::addColumn<QList<int>>("codes"); // levels 2 to 7
    QTest::addColumn<QString>("text");
    // The text gives levels 2 to 7 the widths 2, 3, 2, 2, 3 and 3, which makes 15 characters.
    // Shorter codes get zeros on the left.
    QTest::newRow("zeros") << QList<int>{0, 0, 0, 0, 0, 0} << QStringLiteral("000000000000000");
    QTest::newRow("one digit each") << QList<int>{1, 2, 3, 4, 5, 6} << QStringLiteral("010020304005006");
    QTest::newRow("full widths") << QList<int>{12, 345, 67, 89, 123, 456}
                                 << QStringLiteral("123456789123456");
    // A code too long for its width loses its last digits: 1234 becomes "12" and 9876 becomes
    // "987".
    QTest::newRow("longer keeps its first")
        << QList<int>{1234, 5, 0, 0, 0, 9876} << QStringLiteral("120050000000987");
}

void TestGnArbol::codNivelesPadding()
{
    QFETCH(QList<int>, codes);
    QFETCH(QString, text);
    std::array<int, 8> all{};
    // codes starts at level 2, so its element 0 goes to element 2 of the array.
    for (int k = 2; k <= 7; ++k)
        all[k] = codes.at(k - 2);
    all[1] = 99; // level 1 is not part of the text
    const QString result = TDtmNiveles::CodNiveles(all);
    QCOMPARE(result, text);
    QCOMPARE(result.size(), 15);
}

void TestGnArbol::windowScriptSearchesANameAndAccepts()
{
    QWidget window;
    window.setObjectName(QStringLiteral("FrmPrueba"));
    auto *layout = new QVBoxLayout(&window);
    auto *button = new TQNivel(&window);
    button->setDataBaseName(&m_module->connection());
    auto *chosen = new QLabel(&window);
    chosen->setObjectName(QStringLiteral("LblNivel"));
    layout->addWidget(button);
    layout->addWidget(chosen);
    QString shot;
    // Hooks into the dialog that the button creates, since the test itself never holds a pointer
    // to it.
    button->onDialogo = [&shot](TFrmGnArbol &d) {
        // The screenshot of the window as the clerk sees it after the search.
        auto *accept = d.findChild<QPushButton *>(QStringLiteral("BtnAceptar"));
        // pressed comes before clicked, so the picture is taken while the dialog is still open.
        // Only the first press is recorded.
        QObject::connect(accept, &QPushButton::pressed, &d, [&d, &shot] {
            if (shot.isEmpty()) {
                shot = screenshotDir() + QStringLiteral("/FrmGnArbol.png");
                d.grab().save(shot);
            }
        });
    };
    // The handler blocks in EjecutarFrmNiveles until the script has accepted the dialog. Only then
    // does the label get its text, which the script's last step waits to compare.
    QObject::connect(button, &QToolButton::clicked, &window, [button, chosen] {
        button->EjecutarFrmNiveles(1, 1, QStringLiteral("BI"));
        chosen->setText(QString::number(button->Niveles[0]) + QLatin1Char('/') +
                        QString::number(button->Niveles[2]));
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    WindowScript script;
    // The search finds node 5, whose ancestor on level 2 is node 2, hence the expected "5/2".
    QVERIFY2(script.parse(QStringLiteral("click QNivel\n"
                                         "wait FrmGnArbol visible\n"
                                         "click ChkBuscar\n"
                                         "choose CmbCampo Nombre\n"
                                         "type EdtFiltro contabilidad\n"
                                         "click BtnBuscar\n"
                                         "click BtnAceptar\n"
                                         "wait FrmGnArbol hidden\n"
                                         "expect-text LblNivel 5/2\n")),
             qPrintable(script.errorString()));
    script.start();
    // The script advances through the event loop, which qWaitFor keeps running for up to 30
    // seconds.
    QVERIFY(QTest::qWaitFor([&script] { return script.isFinished(); }, 30'000));
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    QVERIFY(!shot.isEmpty());
    qInfo("screenshot: %s", qPrintable(shot));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runOnEveryEngine<TestGnArbol>(argc, argv);
}

#include "test_UGnArbol.moc"
