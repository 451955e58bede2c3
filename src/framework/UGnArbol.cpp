/*
 * Lets the user pick one node of a level tree read from the database and leaves the choice, with
 * its whole ancestor path, in the dialog's members. The first show fills the tree combo; choosing
 * a tree there, or having it fixed by the constructor, loads the top nodes, and deeper nodes are
 * fetched as they are opened. Ticking the search box swaps that partial tree for a complete one,
 * because searching walks only the nodes in the view. Both ways of loading share one query and one
 * index from node id to item, and that index must be emptied together with the view.
 */
#include "UGnArbol.h"

#include "QsCmCod.h"
#include "UGnEspera.h"
#include "platform/core/exception.h"
#include "platform/core/numberformat.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace quorva {

namespace {

// The join that names the nodes; the caller adds the condition that picks them and the order.
const QString nodeSelect = QStringLiteral(
    "SELECT A.RMT_ANIV, A.RMT_ANTE, A.COD_NIVE, A.NUM_NIVE, N.NOM_NIVE FROM GN_ANIVE A, GN_NIVEL N "
    "WHERE N.COD_EMPR = A.COD_EMPR AND N.COD_ARBO = A.COD_ARBO AND N.IDE_ARBO = A.IDE_ARBO "
    "AND N.NUM_NIVE = A.NUM_NIVE AND N.COD_NIVE = A.COD_NIVE AND N.IDE_NIVE = A.IDE_NIVE "
    "AND A.COD_EMPR = :P_COD_EMPR AND A.COD_ARBO = :P_COD_ARBO AND A.IDE_ARBO = :P_IDE_ARBO "
    "AND (A.EST_ACTI IS NULL OR A.EST_ACTI = 'N' OR A.EST_ACTI = '' OR A.EST_ACTI = ' ') "
    "AND A.PER_MOVI = 'S' ");

// Ends without a space, so a condition appended to it has to bring its own leading one. The
// parameter P_COD_ARBO exists only when the constructor has appended that condition.
const QString treeSelect = QStringLiteral(
    "SELECT * FROM GN_ARBOL WHERE COD_EMPR = :P_COD_EMPR AND IDE_ARBO = :P_IDE_ARBO AND CAP_FIJA = 'S'");

QIcon levelImage(int index)
{
    // One picture per level; the icon table's "Hojas" entry stands for all of them.
    Q_UNUSED(index);
    // Being local to the function, the icon is created on the first call rather than during static
    // initialisation, before the application object exists.
    static const QIcon image = icons::icon(QStringLiteral("Hojas"));
    return image;
}

} // namespace

TNodoItem::TNodoItem(const TNodoNivel &data)
    : m_data(data)
{}

// The label is composed whenever the view asks for it, so the node data is the only copy of the
// text. Code 12, id 345 and name Ventas show as "[12 - 345] Ventas". The name is substituted last,
// so a percent sequence inside it is not taken for a placeholder.
QVariant TNodoItem::data(int column, int role) const
{
    if (column == 0 && role == Qt::DisplayRole)
        return QStringLiteral("[%1 - %2] %3").arg(m_data.COD_NIVE).arg(m_data.RMT_ANIV).arg(m_data.NOM_NIVE);
    if (column == 0 && role == Qt::DecorationRole)
        return levelImage(m_data.NUM_NIVE - 1);
    return QTreeWidgetItem::data(column, role);
}

// With pBoActArbo true the user chooses among the fixed-capture trees of the company, and
// pInCodArbo is ignored. With false the query is narrowed to pInCodArbo and the combo is disabled.
// No query is opened here; reading waits for the first show.
TFrmGnArbol::TFrmGnArbol(QWidget *owner, SDCOMConnection *connection, short pSmCodEmpr,
                         const QString &pStIdeArbo, int pInCodArbo, bool pBoActArbo)
    : QDialog(owner)
    , gSmCodEmpr(pSmCodEmpr)
    , gStIdeArbo(pStIdeArbo)
    , m_connection(connection)
    , m_choose(pBoActArbo)
{
    setObjectName(QStringLiteral("FrmGnArbol"));
    setWindowTitle(QStringLiteral("Selección de Niveles"));

    auto makeQuery = [this](const char *name) {
        auto *ds = new SClientDataSet(this);
        ds->setObjectName(QString::fromLatin1(name));
        ds->setProviderName(QStringLiteral("DtsPTemporal"));
        ds->setRemoteServer(m_connection);
        ds->setAutoApply(false);
        return ds;
    };
    QryArbol = makeQuery("QryArbol");
    QryNiveles = makeQuery("QryNiveles");
    if (m_choose) {
        QryArbol->setCommandText(treeSelect);
    } else {
        QryArbol->setCommandText(treeSelect + QStringLiteral(" AND COD_ARBO = :P_COD_ARBO"));
        gInCodArbo = pInCodArbo;
    }

    auto *layout = new QVBoxLayout(this);
    auto *treeRow = new QHBoxLayout;
    auto *treeLabel = new QLabel(QStringLiteral("Árbol:"), this);
    m_cmbArbol = new TQsCmbCodigo(this);
    m_cmbArbol->setObjectName(QStringLiteral("CmbArbol"));
    m_cmbArbol->setEnabled(m_choose);
    m_cmbArbol->setMinimumWidth(280);
    treeLabel->setBuddy(m_cmbArbol);
    treeRow->addWidget(treeLabel);
    treeRow->addWidget(m_cmbArbol, 1);
    layout->addLayout(treeRow);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("TreeNiveles"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setUniformRowHeights(true);
    // A double click loads children and expands the node through TreeNivelesDblClick; the view's
    // own toggle on the same click would compete with that.
    m_tree->setExpandsOnDoubleClick(false);
    QFont small = m_tree->font();
    small.setPixelSize(11); // the suite's 8-point tree text at this platform's resolution
    m_tree->setFont(small);
    m_tree->setMinimumSize(460, 320);
    layout->addWidget(m_tree, 1);

    m_chkBuscar = new QCheckBox(QStringLiteral("Buscar"), this);
    m_chkBuscar->setObjectName(QStringLiteral("ChkBuscar"));
    layout->addWidget(m_chkBuscar);

    m_grpBusqueda = new QGroupBox(QStringLiteral("Búsqueda"), this);
    m_grpBusqueda->setObjectName(QStringLiteral("GrpBusqueda"));
    auto *searchRow = new QHBoxLayout(m_grpBusqueda);
    m_cmbCampo = new TQsCmbCodigo(m_grpBusqueda);
    m_cmbCampo->setObjectName(QStringLiteral("CmbCampo"));
    m_cmbCampo->addItems({QStringLiteral("Nivel"), QStringLiteral("Nombre")});
    // These codes are compared literally in BtnBuscarClick and eventFilter, so changing "Nivel"
    // here means changing it there too.
    m_cmbCampo->setCodigos({QStringLiteral("Nivel"), QStringLiteral("Nombre")});
    m_cmbCampo->setCurrentIndex(-1);
    m_cmbCampo->setPlaceholderText(QStringLiteral("Campo"));
    m_cmbCampo->setMinimumWidth(110);
    m_edtFiltro = new QLineEdit(m_grpBusqueda);
    m_edtFiltro->setObjectName(QStringLiteral("EdtFiltro"));
    // The dialog sees the key presses of this edit before the edit does, which is what lets
    // eventFilter drop them.
    m_edtFiltro->installEventFilter(this);
    m_btnBuscar =
        new QPushButton(icons::icon(QStringLiteral("QPFIELD")), QStringLiteral("Buscar"), m_grpBusqueda);
    m_btnBuscar->setObjectName(QStringLiteral("BtnBuscar"));
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one would take
    // Enter over from Aceptar.
    m_btnBuscar->setAutoDefault(false);
    searchRow->addWidget(m_cmbCampo);
    searchRow->addWidget(m_edtFiltro, 1);
    searchRow->addWidget(m_btnBuscar);
    layout->addWidget(m_grpBusqueda);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_btnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    m_btnAceptar->setObjectName(QStringLiteral("BtnAceptar"));
    m_btnAceptar->setDefault(true);
    m_btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    m_btnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    buttons->addWidget(m_btnAceptar);
    buttons->addWidget(m_btnCancelar);
    layout->addLayout(buttons);

    aplicarBuscar();

    // QComboBox emits activated only for a user's choice, so code that selects an entry has to
    // call CmbArbolClick itself, as prepararArbol does.
    connect(m_cmbArbol, &QComboBox::activated, this, [this] { run([this] { CmbArbolClick(); }); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        run([this, item] { TreeNivelesDblClick(static_cast<TNodoItem *>(item)); });
    });
    // Only a node whose children were never requested still has the ShowIndicator policy. The test
    // also stops recursion: cargarHijos changes the policy before it expands the node, so the
    // signal raised by that expansion finds nothing to do.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        if (item->childCount() == 0 && item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator)
            run([this, item] { cargarHijos(static_cast<TNodoItem *>(item)); });
    });
    // The clicked signal, unlike toggled, is not emitted by setChecked, so the handlers can untick
    // the box without re-entering ChkBuscarClick.
    connect(m_chkBuscar, &QCheckBox::clicked, this, [this] { run([this] { ChkBuscarClick(); }); });
    connect(m_btnBuscar, &QPushButton::clicked, this, [this] { run([this] { BtnBuscarClick(); }); });
    connect(m_edtFiltro, &QLineEdit::textChanged, this, [this] { reiniciarBusqueda(); });
    connect(m_cmbCampo, &QComboBox::currentIndexChanged, this, [this] { reiniciarBusqueda(); });
    connect(m_btnAceptar, &QPushButton::clicked, this, [this] { run([this] { BtnAceptarClick(); }); });
    connect(m_btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmGnArbol::~TFrmGnArbol() = default;

// Slots go through here so that these exceptions do not escape into the Qt event loop. EAbort ends
// the action with no message, while any other platform Exception is shown to the user.
void TFrmGnArbol::run(const std::function<void()> &action)
{
    // The dialog's messages are errors that end the action and leave the dialog open.
    try {
        action();
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        dialogs().error(e.message());
    }
}

void TFrmGnArbol::showEvent(QShowEvent *event)
{
    // A dialog can be shown more than once, so the flag limits the loading to the first time.
    QDialog::showEvent(event);
    if (!m_prepared)
        run([this] { prepararArbol(); });
}

void TFrmGnArbol::prepararArbol()
{
    // Set before the query runs, so a failed load is reported once and not repeated at each later
    // show.
    m_prepared = true;
    QryArbol->close();
    QryArbol->paramByName(QStringLiteral("P_COD_EMPR")).value = Variant(gSmCodEmpr);
    QryArbol->paramByName(QStringLiteral("P_IDE_ARBO")).value = gStIdeArbo;
    // The parameter is part of the command text only when the tree is fixed.
    if (!m_choose)
        QryArbol->paramByName(QStringLiteral("P_COD_ARBO")).value = Variant(gInCodArbo);
    QryArbol->open();

    QStringList names;
    QStringList codes;
    Field *name = QryArbol->fieldByName(QStringLiteral("NOM_ARBO"));
    Field *code = QryArbol->fieldByName(QStringLiteral("COD_ARBO"));
    for (QryArbol->first(); !QryArbol->eof(); QryArbol->next()) {
        names << trim(name->asString());
        codes << QString::number(code->asInteger());
    }
    m_cmbArbol->clear();
    m_cmbArbol->addItems(names);
    m_cmbArbol->setCodigos(codes);
    m_cmbArbol->setCurrentIndex(-1);
    // A fixed tree is loaded at once, provided its code is among the rows read; otherwise the view
    // stays empty. In choosing mode nothing is selected until the user picks.
    if (!m_choose && m_cmbArbol->setCodigo(QString::number(gInCodArbo)))
        CmbArbolClick();
}

// Switching trees drops all nodes and goes back to loading on demand. Clearing m_loaded and
// unticking the search box go together: the next tick must read the new tree in full.
void TFrmGnArbol::CmbArbolClick()
{
    const QString code = m_cmbArbol->codigo();
    if (code.isEmpty())
        return;
    gInCodArbo = code.toInt();
    vaciarArbol();
    cargarHijos(nullptr);
    m_loaded = false;
    m_chkBuscar->setChecked(false);
    aplicarBuscar();
}

void TFrmGnArbol::vaciarArbol()
{
    // Clearing the view deletes its items, which leaves the pointers in m_index dangling; the
    // index must therefore be emptied in the same step. The last found id belongs to the old nodes
    // and goes too.
    m_tree->clear();
    m_index.clear();
    m_lastFoundId = 0;
}

// Reads one generation of nodes: the children of the given item, or the top nodes when it is null.
// Callers pass only items without children, since the rows are appended without looking for ones
// already there.
void TFrmGnArbol::cargarHijos(TNodoItem *item)
{
    // The text is set on each call because cargarArbolCompleto puts a different condition on the
    // same dataset, and the parameters follow from the text.
    QryNiveles->setCommandText(
        nodeSelect + QStringLiteral("AND A.RMT_ANTE = :P_RMT_ANTE ORDER BY A.RMT_ANTE, A.RMT_ANIV"));
    QryNiveles->paramByName(QStringLiteral("P_COD_EMPR")).value = Variant(gSmCodEmpr);
    QryNiveles->paramByName(QStringLiteral("P_COD_ARBO")).value = Variant(gInCodArbo);
    QryNiveles->paramByName(QStringLiteral("P_IDE_ARBO")).value = gStIdeArbo;
    // Top nodes are those stored with 0 as their parent id.
    QryNiveles->paramByName(QStringLiteral("P_RMT_ANTE")).value = item ? item->nodo().RMT_ANIV : 0;
    ++m_nodeQueries;
    QryNiveles->open();

    Field *id = QryNiveles->fieldByName(QStringLiteral("RMT_ANIV"));
    Field *parent = QryNiveles->fieldByName(QStringLiteral("RMT_ANTE"));
    Field *levelCode = QryNiveles->fieldByName(QStringLiteral("COD_NIVE"));
    Field *level = QryNiveles->fieldByName(QStringLiteral("NUM_NIVE"));
    Field *name = QryNiveles->fieldByName(QStringLiteral("NOM_NIVE"));
    QList<QTreeWidgetItem *> children;
    for (QryNiveles->first(); !QryNiveles->eof(); QryNiveles->next()) {
        auto *child = new TNodoItem({id->asInteger(), parent->asInteger(), levelCode->asInteger(),
                                     qint16(level->asInteger()), trim(name->asString())});
        // Whether a node read on demand has children is known only once they are asked for: it shows
        // the expander until then, and opening it asks as a double click does.
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        m_index.insert(child->nodo().RMT_ANIV, child);
        children << child;
    }
    QryNiveles->close();
    if (item) {
        // The answer is now known: an item that got no rows loses its expander, and one that got
        // some keeps it. This has to precede setExpanded, whose signal would otherwise start
        // another load for a childless item.
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        item->addChildren(children);
        item->setExpanded(true);
    } else {
        m_tree->addTopLevelItems(children);
    }
}

void TFrmGnArbol::TreeNivelesDblClick(TNodoItem *item)
{
    if (item && item->childCount() == 0)
        cargarHijos(item);
}

void TFrmGnArbol::ChkBuscarClick()
{
    // Searching needs a chosen tree. The box was already ticked by the click, so it is unticked
    // and the controls are disabled again before the exception ends the action.
    if (m_cmbArbol->codigo().isEmpty() || gInCodArbo == 0) {
        m_chkBuscar->setChecked(false);
        aplicarBuscar();
        m_cmbArbol->setFocus();
        throw Exception(QStringLiteral("Debe seleccionar un árbol..."));
    }
    // A complete tree stays in place when the box is unticked, so ticking it again for the same
    // tree costs no queries.
    if (m_chkBuscar->isChecked() && !m_loaded)
        cargarArbolCompleto();
    aplicarBuscar();
}

// Must be called after each programmatic change of the check box, as nothing else brings the
// search controls into line with it.
void TFrmGnArbol::aplicarBuscar()
{
    const bool on = m_chkBuscar->isChecked();
    m_grpBusqueda->setEnabled(on);
    m_cmbCampo->setEnabled(on);
    m_edtFiltro->setEnabled(on);
    m_btnBuscar->setEnabled(on);
}

// Replaces the nodes loaded on demand with the whole tree, using one query per level instead of
// one per parent. These items keep the default indicator policy, so leaves show no expander.
void TFrmGnArbol::cargarArbolCompleto()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TFrmEspera wait(this);
    wait.show();
    // The destructor restores the cursor on normal exit and also when a query throws.
    struct Restore
    {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;

    vaciarArbol();
    QryNiveles->setCommandText(nodeSelect + QStringLiteral("AND A.NUM_NIVE = :P_NUM_NIVE "
                                                           "ORDER BY A.RMT_ANTE, A.NUM_NIVE, A.RMT_ANIV"));
    // The nodes are built outside the view and handed to it at the end in one piece: a view told of
    // every insertion would spend more on its bookkeeping than on the nodes.
    QList<QTreeWidgetItem *> top;
    // Levels run from the top down so that a parent is already in m_index when its children
    // arrive. The limit of 7 matches the levels BtnAceptarClick stores.
    for (int levelNumber = 1; levelNumber <= 7; ++levelNumber) {
        QryNiveles->paramByName(QStringLiteral("P_COD_EMPR")).value = Variant(gSmCodEmpr);
        QryNiveles->paramByName(QStringLiteral("P_COD_ARBO")).value = Variant(gInCodArbo);
        QryNiveles->paramByName(QStringLiteral("P_IDE_ARBO")).value = gStIdeArbo;
        QryNiveles->paramByName(QStringLiteral("P_NUM_NIVE")).value = levelNumber;
        ++m_nodeQueries;
        QryNiveles->open();
        Field *id = QryNiveles->fieldByName(QStringLiteral("RMT_ANIV"));
        Field *parent = QryNiveles->fieldByName(QStringLiteral("RMT_ANTE"));
        Field *levelCode = QryNiveles->fieldByName(QStringLiteral("COD_NIVE"));
        Field *level = QryNiveles->fieldByName(QStringLiteral("NUM_NIVE"));
        Field *name = QryNiveles->fieldByName(QStringLiteral("NOM_NIVE"));
        m_index.reserve(m_index.size() + QryNiveles->recordCount());
        for (QryNiveles->first(); !QryNiveles->eof(); QryNiveles->next()) {
            auto *node = new TNodoItem({id->asInteger(), parent->asInteger(), levelCode->asInteger(),
                                        qint16(level->asInteger()), trim(name->asString())});
            const int parentId = node->nodo().RMT_ANTE;
            // A parent id that is not in the index gives nullptr, and the node is then placed at
            // the top instead of being dropped.
            TNodoItem *parentItem = parentId == 0 ? nullptr : m_index.value(parentId);
            if (parentItem)
                parentItem->addChild(node);
            else
                top << node;
            m_index.insert(node->nodo().RMT_ANIV, node);
            TFrmEspera::keepPainting();
        }
        QryNiveles->close();
    }
    m_tree->addTopLevelItems(top);
    m_loaded = true;
}

// A new text or search field starts from the first node again, so both the remembered match and
// the current node are forgotten.
void TFrmGnArbol::reiniciarBusqueda()
{
    m_lastFoundId = 0;
    m_tree->setCurrentItem(nullptr);
}

// Finds the next match in display order, parents before children, and wraps only after reporting
// the end. If nodes 5 and 8 match, the first click selects 5, the second 8, the third reports no
// more matches and clears the position, and the fourth finds 5 again.
void TFrmGnArbol::BtnBuscarClick()
{
    const QString field = m_cmbCampo->codigo();
    if (field.isEmpty()) {
        m_cmbCampo->setFocus();
        throw Exception(QStringLiteral("Debe seleccionar un campo para realizar la búsqueda..."));
    }
    if (m_edtFiltro->text().isEmpty()) {
        m_edtFiltro->setFocus();
        throw Exception(QStringLiteral("Debe ingresar un valor al filtro para realizar la búsqueda..."));
    }
    const bool byLevel = field == QLatin1String("Nivel");
    // "Nivel" is matched against the node id, the second number in the label, and not against the
    // depth of the node.
    const int wanted = byLevel ? int(strToInt(m_edtFiltro->text())) : 0;
    const QString text = upperCase(trim(m_edtFiltro->text()));

    // The node the user has selected takes precedence, so the search continues from there; the
    // last match serves only when no node is selected.
    QTreeWidgetItem *start = nodoEnfocado();
    if (!start && m_lastFoundId != 0)
        start = m_index.value(m_lastFoundId);
    QTreeWidgetItemIterator it(m_tree);
    if (start) {
        // Moves to the starting node and then one past it, since otherwise the same match would be
        // found again.
        while (*it && *it != start)
            ++it;
        if (*it)
            ++it;
    }
    for (; *it; ++it) {
        const TNodoNivel &node = static_cast<TNodoItem *>(*it)->nodo();
        if (byLevel ? node.RMT_ANIV == wanted : node.NOM_NIVE.contains(text)) {
            // A match may lie under collapsed nodes, so each ancestor is opened. They all have
            // children, so the expansion handler issues no query.
            for (QTreeWidgetItem *up = (*it)->parent(); up; up = up->parent())
                up->setExpanded(true);
            m_tree->clearSelection();
            m_tree->setFocus();
            m_tree->setCurrentItem(*it);
            m_tree->scrollToItem(*it);
            (*it)->setSelected(true);
            m_lastFoundId = node.RMT_ANIV;
            return;
        }
    }
    m_tree->setCurrentItem(nullptr);
    m_lastFoundId = 0;
    dialogs().information(QStringLiteral("No se encontraron más coincidencias"),
                          QApplication::applicationName());
}

// While the search field is "Nivel", the filter edit accepts only ASCII digits from the keyboard;
// with any other choice the keys pass through untouched.
bool TFrmGnArbol::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edtFiltro && event->type() == QEvent::KeyPress &&
        m_cmbCampo->codigo() == QLatin1String("Nivel")) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Returning true consumes the key, so Enter searches here and does not also press the
            // default button Aceptar.
            run([this] { BtnBuscarClick(); });
            return true;
        }
        const QString typed = key->text();
        const bool control = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Tab ||
                             key->key() == Qt::Key_Backtab || typed == QLatin1String("\a");
        // isDigit is also true for digits of other scripts, such as Arabic-Indic ones, hence the
        // additional limit of 128.
        const bool digit = typed.size() == 1 && typed.at(0).isDigit() && typed.at(0).unicode() < 128;
        // Keys that type nothing (arrows, Home, Delete) are no characters and stay as they are.
        if (!control && !digit && !typed.isEmpty())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

TNodoItem *TFrmGnArbol::nodoEnfocado() const
{
    // The view makes its first node current when it takes the focus; only a node the clerk moved to,
    // clicked or found (which selects it) counts as chosen.
    QTreeWidgetItem *item = m_tree->currentItem();
    return item && item->isSelected() ? static_cast<TNodoItem *>(item) : nullptr;
}

// Copies the chosen node and its path into the result members, then closes the dialog as accepted.
// With no selected node it throws first, leaving earlier results unchanged and the dialog open.
void TFrmGnArbol::BtnAceptarClick()
{
    TNodoItem *item = nodoEnfocado();
    if (!item)
        throw Exception(QStringLiteral("Debe seleccionar un nivel del árbol válido..."));
    const TNodoNivel &node = item->nodo();
    gInRmtNive = node.RMT_ANIV;
    gInCodNive = node.COD_NIVE;
    gStNomNivel = node.NOM_NIVE;
    QStringList names;
    // Levels the path does not reach must read as 0, and a previous choice must not show through.
    gArInNiveles.fill(0);
    gArInCodNiveles.fill(0);
    // Slot 0 holds the chosen node itself and slots 1 to 7 the path by level. Choosing node 42 at
    // level 3, under 7 at level 2 and 3 at level 1, gives 42, 3, 7, 42 and then zeros.
    gArInNiveles[0] = node.RMT_ANIV;
    gArInCodNiveles[0] = node.COD_NIVE;
    for (QTreeWidgetItem *at = item; at; at = at->parent()) {
        const TNodoNivel &step = static_cast<TNodoItem *>(at)->nodo();
        // The walk goes from the chosen node up to the root, so prepending puts the root's name
        // first in the joined text.
        names.prepend(step.NOM_NIVE);
        if (step.NUM_NIVE >= 1 && step.NUM_NIVE <= 7) {
            gArInNiveles[step.NUM_NIVE] = step.RMT_ANIV;
            gArInCodNiveles[step.NUM_NIVE] = step.COD_NIVE;
        }
    }
    gStNomNivParent = names.join(QStringLiteral(" - "));
    accept();
}

} // namespace quorva
