/*
 * Lets a clerk type a criterion per field, tick filters, choose sort fields and keep named
 * queries, then turns it all into SQL appended to the caller's text. FboGn_LlamarQBE drives it: it
 * copies the call's settings, reloads the saved queries, fills the window through prepare and runs
 * it modally. Every acceptance passes through done, which may refuse it, and only then are filters
 * and SQL collected. The criterion cells are the working store: editors commit each keystroke to
 * them, and saving, loading and SQL building read and write them. FStFormatoSesion, fixed in
 * prepare, marks a date row as untouched.
 */
#include "framework/UGNDLGForm.h"

#include "framework/QsCmCod.h"
#include "framework/QsFecha.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/ui/colors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace quorva {

// Static, so shared by all instances and set again at each call. While it is true, done refuses to
// accept if the whole criterion column is empty.
bool TQQBE::gBoRestringir = false;
// While true, done asks for confirmation when nothing was typed. acceptWithButton clears it when
// filters are ticked, and the next FboGn_LlamarQBE sets it back to true.
bool TQQBE::gBoPregTodo = true;

namespace {

struct Operator
{
    // Shown to the clerk only; it is never inserted in a criterion.
    const char *description; // UTF-8
    // Inserted exactly as written, blanks included: the gap in "between    and" is where the first
    // value goes.
    const char *code;
};

// The same list, in the same order, in the combo box and the popup menu: a menu item inserts the code
// of its position.
constexpr Operator kOperators[] = {
    {"x=y  Igual", "="},
    {"x<>y  No Igual", "<>"},
    {"x >y  Mayor que", ">"},
    {"x>= y  Mayor o Igual que", ">= "},
    {"x< y  Menor que", "< "},
    {"x<= y  Menor o Igual que", "<= "},
    {"IS NULL  Nulo", "IS NULL"},
    {"IS NOT NULL  No Nulo", "IS NOT NULL"},
    {"x IN (a,b,c ... )  Incluido en", "IN ( ) "},
    {"x between a and b  Entre", "between    and"},
    {"x not between a and b  No este entre", "not between   and"},
    {"x=y or x=z  o", " or "},
    {"expr()  Expresion", "EXPR( )"},
    {"x=y AND x=z  y", " and "},
};
// Bounds both the menu loop and the check in appendOperator, so a row added to the table is picked
// up by both.
constexpr int kOperatorCount = int(std::size(kOperators));

// Each text is at once the menu caption and the format itself. FboGn_LlamarQBE ticks the entry
// equal to the caller's format, so a format that is not listed here leaves nothing matching.
const char *const kDateFormats[] = {"mm/dd/yyyy",  "dd/mm/yyyy",  "yyyy/mm/dd", "yyyy-mm-dd",
                                    "yyyy/mmm/dd", "yyyy-mmm-dd", "yyyymmdd",   "yyyyddmm"};

// Captions and hints hold accented letters as UTF-8 bytes; reading them as Latin-1 would show two
// wrong characters for each accent.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// A caption can carry '&' as a mnemonic mark. All of them are dropped, since the result is used as
// a date format.
QString withoutAmpersand(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// The class name of a window without its namespace: it names a folder, where "::" has no place.
QString ownerClassName(const QWidget *owner)
{
    if (!owner)
        return {};
    // className() gives the qualified name. For "quorva::TForm" the last "::" is at 6, so mid(8)
    // leaves "TForm"; a name without "::" is returned whole, and a null owner gives an empty
    // string.
    const QString name = QString::fromLatin1(owner->metaObject()->className());
    const int colons = int(name.lastIndexOf(QLatin1String("::")));
    return colons < 0 ? name : name.mid(colons + 2);
}

// Changes a copy of the palette and puts it back. Both roles are set, Base for the cells and
// Window for the background role, so the grid reads as one colour.
void setGridColour(QbeStringGrid *grid, ColorValue colour)
{
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, Colors::toQColor(colour));
    palette.setColor(QPalette::Window, Colors::toQColor(colour));
    grid->setPalette(palette);
}

QToolButton *glyphButton(QWidget *parent, const char *name, const char *icon, const char *hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(icons::icon(QLatin1String(icon)));
    button->setToolTip(u8(hint));
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(18, 18));
    return button;
}

QPushButton *commandButton(QWidget *parent, const char *name, const char *caption, const char *hint)
{
    auto *button = new QPushButton(u8(caption), parent);
    button->setObjectName(QLatin1String(name));
    if (hint)
        button->setToolTip(u8(hint));
    // Inside a QDialog push buttons are auto-default, so Enter in another field could click one of
    // them. Enter is handled by TQQBE::eventFilter instead.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// ---- the grid ------------------------------------------------------------------------------------------

class QbeCellDelegate : public QStyledItemDelegate
{
public:
    // The grid is the parent, so the delegate is deleted with it, and it is also the one told of
    // each editor created.
    explicit QbeCellDelegate(QbeStringGrid *grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {}

    // Makes the line edit used for all cells. commitData is a non-const signal and this override
    // is const, hence the cast. textEdited fires for typing but not for setText, so the refresh in
    // setEditorData does not come back here as another commit.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        // Every keystroke reaches the cell, as the suite's grids keep their cells.
        connect(editor, &QLineEdit::textEdited, this,
                [this, editor] { emit const_cast<QbeCellDelegate *>(this)->commitData(editor); });
        // Must happen for each new editor: the grid hooks its popup menu and double-click handling
        // onto it, and editors are created afresh each time a cell is opened.
        m_grid->editorCreated(editor);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The cast needs no check because createEditor hands out nothing but QLineEdit.
        auto *line = static_cast<QLineEdit *>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        // The cell echoing the editor's own keystroke must leave the caret where the clerk put it; a
        // text put into the cell from outside shows with the caret at its end.
        if (line->text() != text)
            line->setText(text);
    }

private:
    QbeStringGrid *m_grid;
};

QbeStringGrid::QbeStringGrid(QWidget *parent)
    : QTableWidget(parent)
{
    setItemDelegate(new QbeCellDelegate(this));
    // With all triggers on, merely making a cell current opens its editor. That suits the clerk in
    // the grid, but code that moves the current cell while focus belongs elsewhere has to use
    // setCurrentCellQuietly.
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(22);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    // Needed for customContextMenuRequested to be emitted at all. This covers right clicks on the
    // grid itself; those on an open editor are handled in editorCreated.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (m_popup)
            m_popup->exec(viewport()->mapToGlobal(pos));
    });
    // One of two sources of cellDoubleClicked2. The other is eventFilter, for double clicks that
    // land on the editor covering a cell; listeners connect to this one signal and need not tell
    // them apart.
    connect(this, &QTableWidget::cellDoubleClicked, this, &QbeStringGrid::cellDoubleClicked2);
}

// A cell that has no item reads as an empty string, so callers can go through whole columns
// without checking for null.
QString QbeStringGrid::cell(int row, int column) const
{
    const QTableWidgetItem *it = item(row, column);
    return it ? it->text() : QString();
}

// Writes a cell, creating its item on first use. The editable argument counts only at that
// creation: later calls change the text and leave the flags alone. That is why limpiar can empty
// filter cells without passing true and they remain editable. If the cell has an open editor, the
// view refreshes it through setEditorData.
void QbeStringGrid::setCell(int row, int column, const QString &text, bool editable)
{
    QTableWidgetItem *it = item(row, column);
    if (!it) {
        it = new QTableWidgetItem;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (editable)
            flags |= Qt::ItemIsEditable;
        it->setFlags(flags);
        setItem(row, column, it);
    }
    it->setText(text);
}

// Returns the line edit open on the current cell, or null when there is no current cell or it is
// not being edited. Callers test the result before moving the caret.
QLineEdit *QbeStringGrid::editor() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? qobject_cast<QLineEdit *>(indexWidget(current)) : nullptr;
}

void QbeStringGrid::showEditor()
{
    const QModelIndex current = currentIndex();
    // Read-only cells and an editor already open are both skipped, because edit() would fail with
    // a warning for them.
    if (current.isValid() && (current.flags() & Qt::ItemIsEditable) && state() != EditingState)
        edit(current);
}

// Moves the current cell without opening an editor, which would take the focus. The triggers are
// switched off only for the move and the previous ones are restored, so later clicks behave as
// usual.
void QbeStringGrid::setCurrentCellQuietly(int row, int column)
{
    const EditTriggers triggers = editTriggers();
    setEditTriggers(NoEditTriggers);
    setCurrentCell(row, column);
    setEditTriggers(triggers);
}

void QbeStringGrid::focusInEvent(QFocusEvent *event)
{
    QTableWidget::focusInEvent(event);
    // The in-place editor is always shown on the criterion cell, as soon as the grid is entered.
    showEditor();
}

// An open editor lies over its cell and receives the mouse events in place of the grid. The popup
// menu is therefore connected again here, with positions mapped from the editor, and the event
// filter catches its double clicks.
void QbeStringGrid::editorCreated(QLineEdit *editor)
{
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor, &QWidget::customContextMenuRequested, this, [this, editor](const QPoint &pos) {
        if (m_popup)
            m_popup->exec(editor->mapToGlobal(pos));
    });
    editor->installEventFilter(this);
}

bool QbeStringGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Translates a double click on the open editor into the cell it covers, which is the current
    // one. Returning true keeps the line edit from selecting a word, which the clerk's next
    // keystroke would replace.
    if (event->type() == QEvent::MouseButtonDblClick && watched == editor()) {
        const QModelIndex current = currentIndex();
        emit cellDoubleClicked2(current.row(), current.column());
        return true;
    }
    return QTableWidget::eventFilter(watched, event);
}

// ---- the window ----------------------------------------------------------------------------------------

TQQBE::TQQBE(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("QQBE"));
    setWindowTitle(QStringLiteral("QUORVA QBE - Query by Example Ver 20.0.7.3"));
    // Passed on by carpetaConsultas, so saved queries are kept per class of owner window. Without
    // an owner the name is empty.
    FNameOwner = ownerClassName(owner);
    m_plainIcon = icons::icon(QStringLiteral("QBEConsulta"));
    m_currentIcon = icons::icon(QStringLiteral("QBEConsultaActual"));

    // Has to come before the pages: both builders give this menu to their grids as the popup.
    m_operatorMenu = buildOperatorMenu();
    auto *layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_general = new QWidget;
    m_general->setObjectName(QStringLiteral("TSGeneral"));
    m_consulta = new QWidget;
    m_consulta->setObjectName(QStringLiteral("TSConsulta"));
    m_pages->addTab(m_general, QStringLiteral("&General"));
    m_pages->addTab(m_consulta, QStringLiteral("&Consultas"));
    layout->addWidget(m_pages);
    // Both pages are built before the filter is installed on the application, because eventFilter
    // looks at m_grid for events from the whole process, not just from this window.
    buildGeneralPage(m_general);
    buildConsultasPage(m_consulta);

    // The window sees every key first: Enter accepts it from wherever the clerk is.
    qApp->installEventFilter(this);
}

TQQBE::~TQQBE()
{
    // Unhooked first, so that no application event is sent to this object while it is being taken
    // down.
    qApp->removeEventFilter(this);
}

// Builds the one menu that all three grids share. A menu item knows only its position in
// kOperators; appendOperator works out the target grid from the focus when the item is chosen.
QMenu *TQQBE::buildOperatorMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PppMnExpresiones"));
    for (int i = 0; i < kOperatorCount; ++i) {
        QString caption = u8(kOperators[i].description);
        // Position 12 is the expr() row. The menu shows it with an accent while the combo box
        // keeps the table's text; the code inserted is the same.
        if (i == 12)
            caption = QStringLiteral("expr()  Expresión");
        QAction *action = menu->addAction(caption);
        // Positions 0 to 12 become PruebaToken1 to PruebaToken13, and the last one, 13, has a name
        // of its own.
        action->setObjectName(i < 13 ? QStringLiteral("PruebaToken%1").arg(i + 1)
                                     : QStringLiteral("xyANDxz1"));
        // The position is captured by value, since the loop variable is gone by the time the item
        // is chosen.
        connect(action, &QAction::triggered, this, [this, i] { appendOperator(i); });
    }
    menu->addSeparator();
    m_dateFormats = menu->addMenu(QStringLiteral("Formato Fecha"));
    m_dateFormats->setObjectName(QStringLiteral("FormatoFecha1"));
    // Action groups are exclusive by default, so choosing one format unticks the previous one.
    auto *group = new QActionGroup(m_dateFormats);
    for (const char *format : kDateFormats) {
        QAction *action = m_dateFormats->addAction(QLatin1String(format));
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { chooseDateFormat(action->text()); });
    }
    return menu;
}

// Creates and connects the widgets of the first page but puts no data in them. Rows, widths and
// headers come from prepare at each call, and the saved queries from SetupConsultas.
void TQQBE::buildGeneralPage(QWidget *page)
{
    auto *outer = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    outer->addLayout(top, 1);

    auto *left = new QVBoxLayout;
    top->addLayout(left, 1);
    m_grid = new QbeStringGrid(page);
    m_grid->setObjectName(QStringLiteral("StringGrid1"));
    m_grid->setToolTip(QStringLiteral("Indique aquí las condiciones o filtros para realizar la consulta"));
    QFont bold = m_grid->font();
    bold.setBold(true);
    m_grid->setFont(bold);
    setGridColour(m_grid, Colors::InfoBk);
    m_grid->setPopupMenu(m_operatorMenu);
    // Tooltip events for cells are delivered to the viewport, not to the grid; eventFilter answers
    // those over the description column.
    m_grid->viewport()->installEventFilter(this);
    // The first four numbers are the column widths set in prepare, 517 together, and 24 more makes
    // 541. Change them in both places or the columns no longer fit the minimum width.
    m_grid->setMinimumWidth(180 + 200 + 40 + 97 + 24);
    connect(m_grid, &QbeStringGrid::cellDoubleClicked2, this,
            [this](int row, int column) { gridDoubleClicked(m_grid, row, column); });
    left->addWidget(m_grid, 1);

    auto *tools = new QHBoxLayout;
    m_search = new QLineEdit(page);
    m_search->setObjectName(QStringLiteral("Edit1"));
    m_search->setPlaceholderText(QStringLiteral("Buscar campo"));
    m_search->setToolTip(QStringLiteral("Buscar el campo por su descripción"));
    connect(m_search, &QLineEdit::textChanged, this, &TQQBE::searchChanged);
    m_operators = new TQsCmbCodigo(page);
    m_operators->setObjectName(QStringLiteral("QsCmbCodigo1"));
    m_operators->setToolTip(QStringLiteral("Condiciones posibles para filtro"));
    // Runs parallel to the items added: the code at position i belongs to item i, which is how the
    // activated handler finds it.
    QStringList codes;
    for (const Operator &op : kOperators) {
        m_operators->addItem(u8(op.description));
        codes.append(u8(op.code));
    }
    m_operators->setCodigos(codes);
    // Nothing is selected at the start, so the placeholder text shows.
    m_operators->setCurrentIndex(-1);
    m_operators->setPlaceholderText(QStringLiteral("Condiciones"));
    // Picking here replaces the criterion of the current row, whereas the popup menu appends to
    // it. activated, unlike currentIndexChanged, also fires when the clerk picks the same entry
    // again, for instance on another row.
    connect(m_operators, &QComboBox::activated, this, [this](int index) {
        const int row = m_grid->currentRow();
        if (row < 0 || index < 0)
            return;
        m_grid->setCell(row, 1, m_operators->Codigos().value(index), true);
    });
    tools->addWidget(m_search, 1);
    tools->addWidget(m_operators, 1);
    left->addLayout(tools);

    auto *right = new QVBoxLayout;
    top->addLayout(right);
    auto *orderBox = new QGroupBox(QStringLiteral("Campos Ordenamiento"), page);
    orderBox->setObjectName(QStringLiteral("GBOrden"));
    auto *orderLayout = new QGridLayout(orderBox);
    m_order = new QListWidget(orderBox);
    m_order->setObjectName(QStringLiteral("ListBoxO"));
    m_order->setToolTip(QStringLiteral("Campos sobre los cuales se va a ordenar"));
    m_order->setMinimumWidth(180);
    orderLayout->addWidget(m_order, 0, 0, 4, 1);
    auto *up = glyphButton(orderBox, "SpbArriba", "QBEArriba", "Aumentar Prioridad");
    auto *remove = glyphButton(orderBox, "SpdBttnBorrado", "QBEBorrar", "Eliminar Elemento");
    auto *down = glyphButton(orderBox, "SpbAbajo", "QBEAbajo", "Disminuir Prioridad");
    orderLayout->addWidget(up, 0, 1);
    orderLayout->addWidget(remove, 1, 1);
    orderLayout->addWidget(down, 2, 1);
    auto *direction = new QGroupBox(orderBox);
    direction->setObjectName(QStringLiteral("RdGrpOrden"));
    direction->setToolTip(QStringLiteral("Seleccione el(los) campos de ordenamiento"));
    auto *directionLayout = new QHBoxLayout(direction);
    m_asc = new QRadioButton(QStringLiteral("Asc"), direction);
    m_asc->setObjectName(QStringLiteral("RdGrpOrdenAsc"));
    m_desc = new QRadioButton(QStringLiteral("Desc"), direction);
    m_desc->setObjectName(QStringLiteral("RdGrpOrdenDesc"));
    m_asc->setChecked(true);
    directionLayout->addWidget(m_asc);
    directionLayout->addWidget(m_desc);
    orderLayout->addWidget(direction, 4, 0, 1, 2);
    // One connection is enough. The two buttons exclude each other, so m_asc toggles on any change
    // of direction, and m_desc already has its new state when the signal arrives.
    connect(m_asc, &QRadioButton::toggled, this, &TQQBE::orderDirectionChanged);
    // Minus one moves the entry towards the top of the list, which is the higher priority; the
    // other button passes plus one.
    connect(up, &QToolButton::clicked, this, [this] { moveOrderEntry(-1); });
    connect(down, &QToolButton::clicked, this, [this] { moveOrderEntry(1); });
    connect(remove, &QToolButton::clicked, this, &TQQBE::removeOrderEntry);
    right->addWidget(orderBox, 1);

    auto *historyBox = new QGroupBox(QStringLiteral("Historial Consultas"), page);
    historyBox->setObjectName(QStringLiteral("GBHistorial"));
    auto *historyLayout = new QVBoxLayout(historyBox);
    m_queries = new QListWidget(historyBox);
    m_queries->setObjectName(QStringLiteral("LstVwConsulta"));
    m_queries->setViewMode(QListView::ListMode);
    m_queries->setFlow(QListView::LeftToRight);
    m_queries->setWrapping(true);
    m_queries->setResizeMode(QListView::Adjust);
    m_queries->setIconSize(QSize(16, 16));
    // Clicks and keys must not start an edit, because a click loads the query. Renaming starts
    // only from the menu, through editItem.
    m_queries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_queries->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *queryMenu = new QMenu(this);
    queryMenu->setObjectName(QStringLiteral("PppMnConsulta"));
    QAction *rename = queryMenu->addAction(QStringLiteral("Renombrar"));
    rename->setObjectName(QStringLiteral("Renombrar1"));
    QAction *erase = queryMenu->addAction(QStringLiteral("Borrar"));
    erase->setObjectName(QStringLiteral("Borrar1"));
    connect(m_queries, &QWidget::customContextMenuRequested, this, [this, queryMenu](const QPoint &pos) {
        queryMenu->exec(m_queries->viewport()->mapToGlobal(pos));
    });
    connect(rename, &QAction::triggered, this, [this] {
        if (QListWidgetItem *item = m_queries->currentItem()) {
            // Set before the edit begins. It tells renameQuery that the coming itemChanged is a
            // rename, and eventFilter that Enter belongs to the name being typed.
            m_renaming = true;
            m_queries->editItem(item);
        }
    });
    connect(erase, &QAction::triggered, this, &TQQBE::borrarConsulta);
    connect(m_queries, &QListWidget::itemClicked, this, &TQQBE::loadQuery);
    // itemChanged fires for icon and data changes as well as for text, so renameQuery ignores it
    // unless m_renaming is set.
    connect(m_queries, &QListWidget::itemChanged, this, &TQQBE::renameQuery);
    historyLayout->addWidget(m_queries, 1);
    auto *historyButtons = new QHBoxLayout;
    auto *previous = glyphButton(historyBox, "SpdBttnAnterior", "QBEAnterior", "Anterior Consulta");
    auto *next = glyphButton(historyBox, "SpdBttnSiguiente", "QBESiguiente", "Siguiente Consulta");
    auto *eraseButton =
        glyphButton(historyBox, "SpdBttnBorraConsulta", "QBEBorraConsulta", "Borrar Consulta");
    auto *create = glyphButton(historyBox, "SpdBttnNueva", "QBENueva", "Nueva Consulta");
    historyButtons->addWidget(previous);
    historyButtons->addWidget(next);
    historyButtons->addStretch();
    historyButtons->addWidget(eraseButton);
    historyButtons->addWidget(create);
    historyLayout->addLayout(historyButtons);
    connect(previous, &QToolButton::clicked, this, [this] { stepQuery(-1); });
    connect(next, &QToolButton::clicked, this, [this] { stepQuery(1); });
    connect(eraseButton, &QToolButton::clicked, this, &TQQBE::borrarConsulta);
    connect(create, &QToolButton::clicked, this, &TQQBE::nuevaConsulta);
    right->addWidget(historyBox, 1);

    m_dateButton = new TQsFecha(page);
    m_dateButton->setObjectName(QStringLiteral("QsFchQBE"));
    m_dateButton->setToolTip(QStringLiteral("Fecha"));
    // Stays hidden: the window uses it only from pickDate, as the means of choosing a date.
    m_dateButton->hide();

    auto *buttons = new QHBoxLayout;
    auto *accept = commandButton(page, "BtnAceptar", "&Aceptar", "Aceptar Selección");
    auto *cancel = commandButton(page, "BtnCancelar", "&Cancelar", nullptr);
    auto *order = commandButton(page, "BtnOrdenar", "&Ordenar", "Digitar Criterios de Orden");
    auto *clear = commandButton(page, "BtnLimpiar", "&Limpiar", nullptr);
    auto *help = commandButton(page, "BtnAyuda", "A&yuda", "Ayuda Acerca de QBE");
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    buttons->addWidget(order);
    buttons->addWidget(clear);
    buttons->addStretch();
    buttons->addWidget(help);
    outer->addLayout(buttons);
    connect(accept, &QPushButton::clicked, this, &TQQBE::acceptWithButton);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(order, &QPushButton::clicked, this, &TQQBE::ordenar);
    connect(clear, &QPushButton::clicked, this, &TQQBE::limpiar);
}

// Builds the filter page: the indicator boxes and two filter grids made by the same lambda. The
// row labels are not written here but in showEvent.
void TQQBE::buildConsultasPage(QWidget *page)
{
    auto *outer = new QVBoxLayout(page);
    for (const char *text :
         {"Al realizar este tipo de filtros no es posible realizar modificaciones a los datos seleccionados.",
          "Para realizar modificaciones a los datos por favor realice nuevamente QBE sin seleccionar algun "
          "filtro o utilice el boton de Seleccionar Dato que se encuentra en la forma principal."}) {
        auto *label = new QLabel(u8(text), page);
        label->setWordWrap(true);
        outer->addWidget(label);
    }
    auto *middle = new QHBoxLayout;
    outer->addLayout(middle, 1);
    m_indicators = new QGroupBox(QStringLiteral("  Realizar Filtro por  "), page);
    m_indicators->setObjectName(QStringLiteral("GBIndi"));
    auto *indicatorLayout = new QVBoxLayout(m_indicators);
    // The order matters. Box i is set and read through kQbeIndicatorLetters[i] in prepare and
    // FboGn_LlamarQBE, so moving an entry here without the letters would tie a caption to another
    // letter.
    const std::pair<const char *, const char *> boxes[] = {{"CBIndActiA", "Activos"},
                                                           {"CBIndActiI", "Inactivos"},
                                                           {"CBIndActiP", "Pensionados"},
                                                           {"CBIndActiJ", "Jubilados"},
                                                           {"CBIndActiB", "Beneficiarios"}};
    for (const auto &[name, caption] : boxes) {
        auto *box = new QCheckBox(QLatin1String(caption), m_indicators);
        box->setObjectName(QLatin1String(name));
        indicatorLayout->addWidget(box);
        m_indicatorBoxes.append(box);
    }
    indicatorLayout->addStretch();
    m_indicators->setFixedWidth(150);
    middle->addWidget(m_indicators, 0, Qt::AlignTop);

    m_filterPages = new QTabWidget(page);
    m_filterPages->setObjectName(QStringLiteral("PCFiltros"));
    // Makes one tab with its check box and grid. check and grid are references to the member
    // pointers, which are filled in here, so the caller gets all three widgets from one call.
    auto makeFilterPage = [this](const char *pageName, const char *checkName, const char *gridName, int rows,
                                 QCheckBox *&check, QbeStringGrid *&grid) {
        auto *filterPage = new QWidget;
        filterPage->setObjectName(QLatin1String(pageName));
        auto *pageLayout = new QVBoxLayout(filterPage);
        check = new QCheckBox(QStringLiteral("Realizar Filtros"), filterPage);
        check->setObjectName(QLatin1String(checkName));
        grid = new QbeStringGrid(filterPage);
        grid->setObjectName(QLatin1String(gridName));
        grid->setColumnCount(2);
        grid->setRowCount(rows);
        grid->setHorizontalHeaderLabels({QStringLiteral("DESCRIPCION"), QStringLiteral("EXPRESION QBE")});
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->setPopupMenu(m_operatorMenu);
        // Creating the cells now fixes their flags: column 0 read-only for the labels, column 1
        // editable. Later setCell calls rely on this and do not repeat the flag.
        for (int r = 0; r < rows; ++r) {
            grid->setCell(r, 0, QString());
            grid->setCell(r, 1, QString(), true);
        }
        // A plain copy of the pointer for the connections below, which live on after this lambda's
        // reference parameters are gone.
        QbeStringGrid *g = grid;
        connect(check, &QCheckBox::toggled, this, [this, g](bool on) { setFilterGridActive(g, on); });
        connect(grid, &QbeStringGrid::cellDoubleClicked2, this,
                [this, g](int row, int column) { gridDoubleClicked(g, row, column); });
        pageLayout->addWidget(check);
        pageLayout->addWidget(grid, 1);
        // A new check box is already unticked and emits no toggled signal, so the inactive look
        // and state have to be applied by hand.
        setFilterGridActive(grid, false);
        return filterPage;
    };
    m_contractPage = makeFilterPage("TSContratos", "CBAdicContr", "SGAdicContr", kQbeContractRows,
                                    m_contractCheck, m_contractGrid);
    m_employeePage = makeFilterPage("TbsEmpleado", "CBAdicEmple", "SGAdicEmple", kQbeEmployeeRows,
                                    m_employeeCheck, m_employeeGrid);
    m_filterPages->addTab(m_contractPage, QStringLiteral("Contratos"));
    m_filterPages->addTab(m_employeePage, QStringLiteral("Biodata"));
    middle->addWidget(m_filterPages);
    middle->addStretch();

    auto *buttons = new QHBoxLayout;
    auto *accept = commandButton(page, "BtnAceptarConsulta", "&Aceptar", "Aceptar Selección");
    auto *cancel = commandButton(page, "BtnCancelarConsulta", "&Cancelar", nullptr);
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    buttons->addStretch();
    outer->addLayout(buttons);
    connect(accept, &QPushButton::clicked, this, &TQQBE::acceptWithButton);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TQQBE::carpetaConsultas() const
{
    return qbeQueriesFolder(FNameOwner);
}

// Runs the whole dialogue for one caller and returns true only if it was accepted. On cancel it
// returns before the results are gathered, so the caller's sql and filtros stay as they were. The
// date format is applied beforehand and stays in force either way.
bool TQQBE::FboGn_LlamarQBE(QbeDialogCall &call)
{
    FBoNmContr = call.nmContr;
    FBoBiEmple = call.biEmple;
    gBoRestringir = call.restringir;
    gBoPregTodo = true; // asked whatever the caller says, unless "Aceptar" with filters switches it off

    // Must be set before prepare, which takes its own copy for the date rows of this session.
    FStFormatoFecha = call.formatoFecha;
    FormatSettings &settings = FormatSettings::global();
    // The date format the window writes becomes the process's: dates read back from the criteria and
    // shown everywhere else must agree with it. (Nothing here refreshes the settings from the system.)
    if (!trim(FStFormatoFecha).isEmpty() && FStFormatoFecha != settings.shortDateFormat)
        settings.shortDateFormat = FStFormatoFecha;
    for (QAction *action : m_dateFormats->actions())
        action->setChecked(action->text() == FStFormatoFecha);

    // Read from the folder at each call, so the list and FConsultas start from what is there now.
    SetupConsultas();

    // These have to be in place before prepare, which decides from them which tabs are visible and
    // what they contain.
    gBoPermiteFiltros = call.permiteFiltros;
    filtros = call.filtros;
    // Worked out now and kept until acceptance, when AsignarSQL puts it in its input.
    gStTabla = qbeTabla(call.tabla, call.campos, call.permiteFiltros);

    prepare(call.campos);
    if (exec() != QDialog::Accepted)
        return false;

    // After acceptance: what the "Consultas" page shows now.
    filtros.gStValorIndicador.clear();
    filtros.gBoFiltroAdicionalContr = m_contractCheck->isChecked();
    filtros.gBoFiltroAdicionalEmple = m_employeeCheck->isChecked();
    // Copied whether or not the page is ticked: unticking empties the grid, so an inactive page
    // gives empty texts.
    for (int r = 0; r < kQbeContractRows; ++r)
        filtros.contr[std::size_t(r)] = m_contractGrid->cell(r, 1);
    for (int r = 0; r < kQbeEmployeeRows; ++r)
        filtros.emple[std::size_t(r)] = m_employeeGrid->cell(r, 1);
    // A filter page left empty filters nothing.
    auto allEmpty = [](const auto &texts) {
        // Empty means no characters at all; a row holding a single blank keeps its page's filter
        // on.
        return std::all_of(texts.begin(), texts.end(), [](const QString &t) { return t.isEmpty(); });
    };
    if (filtros.gBoFiltroAdicionalContr && allEmpty(filtros.contr))
        filtros.gBoFiltroAdicionalContr = false;
    if (filtros.gBoFiltroAdicionalEmple && allEmpty(filtros.emple))
        filtros.gBoFiltroAdicionalEmple = false;
    // Appends one letter per ticked box, in box order: with the first and third ticked, the result
    // is letters 0 and 2 of the table. This is why the string was cleared above, as it still held
    // the caller's letters.
    for (int i = 0; i < m_indicatorBoxes.size(); ++i) {
        if (m_indicatorBoxes.at(i)->isChecked())
            filtros.gStValorIndicador += QLatin1Char(kQbeIndicatorLetters[i]);
    }
    filtros.gStValorIndicador.truncate(kQbeIndicatorMaxLength);

    // Added to whatever the caller already had in sql, not put in its place. campos is passed by
    // non-const reference, so the caller's list itself is what the SQL builder works on.
    call.sql += AsignarSQL(call.campos, call.clauswhere, int(call.campos.size()));
    call.filtros = filtros;
    return true;
}

// Brings a window that may have been used before to the state of the new call: criteria rows,
// filter page and an empty order list. It runs before the window is shown, so no editor opens and
// no focus moves.
void TQQBE::prepare(const QList<TArCampos> &entries)
{
    // Date rows show this format text as a placeholder. It is frozen here because the clerk can
    // choose another FStFormatoFecha from the menu, and done, limpiar and pickDate must still
    // recognise the placeholder already in the cells.
    FStFormatoSesion = FStFormatoFecha;
    // Drops the items and the header texts of the previous call, which is why the headers are set
    // again. New items also get fresh flags from setCell.
    m_grid->clear();
    m_grid->setColumnCount(4);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("DESCRIPCION"), QStringLiteral("EXPRESION QBE"),
                                       QStringLiteral("TIPO"), QStringLiteral("CAMPO")});
    m_grid->setRowCount(int(entries.size()));
    // The type column is a little wider than the suite's 29 pixels, so its title can be read.
    const int widths[] = {180, 200, 40, 97};
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    const QColor fixed = palette().color(QPalette::Button);
    // Row r belongs to entry r, and the loop takes the description from entries by the same index,
    // so the two lists have to match in order.
    const QList<QbeCriteriaRow> rows = qbeGridRows(entries, FStFormatoSesion);
    for (int r = 0; r < rows.size(); ++r) {
        m_grid->setCell(r, 0, entries.at(r).lStDescCampo);
        m_grid->item(r, 0)->setBackground(fixed);
        m_grid->setCell(r, 1, rows.at(r).criterion, true);
        // "D" in this column marks a date row: a double click on it picks a date, and limpiar puts
        // the placeholder back in such rows.
        m_grid->setCell(r, 2, rows.at(r).type);
        // The reference is what a double click adds to a criterion and what ordenar puts in the
        // order list.
        m_grid->setCell(r, 3, rows.at(r).reference);
    }
    // Gives the combo box and the sort button a row to work on from the start, without opening an
    // editor.
    if (!rows.isEmpty())
        m_grid->setCurrentCellQuietly(0, 1);

    const int consultaIndex = m_pages->indexOf(m_consulta);
    if (gBoPermiteFiltros) {
        const QString indicator = trim(filtros.gStValorIndicador);
        for (int i = 0; i < m_indicatorBoxes.size(); ++i)
            m_indicatorBoxes.at(i)->setChecked(!indicator.isEmpty() &&
                                               indicator.contains(QLatin1Char(kQbeIndicatorLetters[i])));
        m_contractCheck->setChecked(filtros.gBoFiltroAdicionalContr);
        m_employeeCheck->setChecked(filtros.gBoFiltroAdicionalEmple);
        // Called directly because setChecked signals only a change. It must precede the texts
        // below: switching a grid off empties it, and that also removes what the previous call
        // left there.
        setFilterGridActive(m_contractGrid, filtros.gBoFiltroAdicionalContr);
        setFilterGridActive(m_employeeGrid, filtros.gBoFiltroAdicionalEmple);
        if (filtros.gBoFiltroAdicionalContr) {
            for (int r = 0; r < kQbeContractRows; ++r)
                m_contractGrid->setCell(r, 1, filtros.contr[std::size_t(r)]);
        }
        if (filtros.gBoFiltroAdicionalEmple) {
            for (int r = 0; r < kQbeEmployeeRows; ++r)
                m_employeeGrid->setCell(r, 1, filtros.emple[std::size_t(r)]);
        }
        const int contractIndex = m_filterPages->indexOf(m_contractPage);
        const int employeeIndex = m_filterPages->indexOf(m_employeePage);
        // In this mode only the employee tab is offered, without the indicator boxes, and its grid
        // is widened. Its first column gets 558 - 400 - 4 = 154 pixels and the last one stretches
        // over the rest.
        if (FBoNmContr) {
            m_pages->setTabVisible(consultaIndex, true);
            m_filterPages->setTabVisible(contractIndex, false);
            m_indicators->hide();
            m_filterPages->setFixedWidth(578);
            m_employeeGrid->setFixedWidth(558);
            m_employeeGrid->setColumnWidth(0, 558 - 400 - 4);
        } else {
            m_filterPages->setFixedWidth(416);
            m_employeeGrid->setFixedWidth(400);
            m_employeeGrid->setColumnWidth(0, 400 - 188 - 4);
            // The page makes sense only if a field name contains COD_EMPL, compared in upper case;
            // otherwise its tab is hidden, even though the caller allows filters.
            const bool employees = std::any_of(entries.begin(), entries.end(), [](const TArCampos &e) {
                return upperCase(e.lStNombCampo).contains(QLatin1String("COD_EMPL"));
            });
            m_pages->setTabVisible(consultaIndex, employees);
            m_filterPages->setTabVisible(contractIndex, true);
            m_filterPages->setTabVisible(employeeIndex, !FBoBiEmple);
            m_indicators->show();
        }
        // The width was fixed just above, at 578 or 416, so the wide layout gives 154 and the
        // narrow one 190.
        m_contractGrid->setColumnWidth(0, m_filterPages->width() > 500 ? 154 : 190);
    } else {
        m_pages->setTabVisible(consultaIndex, false);
    }
    m_order->clear();
}

// Each time the window is shown it starts on the first page with the caret in the search box.
// Because the grid does not get the focus, its editor stays closed until the clerk enters it.
void TQQBE::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_pages->setCurrentWidget(m_general);
    // The labels are the grids' fixed column, drawn as the criteria grid's is.
    const QColor fixed = palette().color(QPalette::Button);
    for (int r = 0; r < kQbeContractRows; ++r) {
        m_contractGrid->setCell(r, 0, u8(kQbeContractFilterRows[std::size_t(r)].label));
        m_contractGrid->item(r, 0)->setBackground(fixed);
    }
    for (int r = 0; r < kQbeEmployeeRows; ++r) {
        m_employeeGrid->setCell(r, 0, u8(kQbeEmployeeFilterRows[std::size_t(r)].label));
        m_employeeGrid->item(r, 0)->setBackground(fixed);
    }
    m_search->setFocus();
}

// Takes the criteria as they stand, in the order criterion, type, reference. An editor still open
// loses nothing, since every keystroke is already in the cell.
QList<QbeCriteriaRow> TQQBE::criteriaRows() const
{
    QList<QbeCriteriaRow> rows;
    for (int r = 0; r < m_grid->rowCount(); ++r)
        rows.append({m_grid->cell(r, 1), m_grid->cell(r, 2), m_grid->cell(r, 3)});
    return rows;
}

// Returns the entries as displayed, direction suffix included; they are saved and handed to the
// SQL builder in that form.
QStringList TQQBE::orderEntries() const
{
    QStringList out;
    for (int i = 0; i < m_order->count(); ++i)
        out.append(m_order->item(i)->text());
    return out;
}

// Collects the window's state and leaves the building to the function of the same name in the
// namespace. The quorva:: prefix is required there, as the bare name would find this member; the
// saved-query methods below do the same.
QString TQQBE::AsignarSQL(QList<TArCampos> &nombres1, bool clauswhere, int CantCampos)
{
    QbeSqlInput input;
    input.rows = criteriaRows();
    input.order = orderEntries();
    input.tabla = gStTabla;
    input.formatoSesion = FStFormatoSesion;
    return quorva::AsignarSQL(nombres1, clauswhere, CantCampos, input);
}

bool TQQBE::anyIndicatorChecked() const
{
    return std::any_of(m_indicatorBoxes.begin(), m_indicatorBoxes.end(),
                       [](const QCheckBox *b) { return b->isChecked(); });
}

// Both accept buttons come here. Enter goes straight to accept(), so with it gBoPregTodo keeps its
// value.
void TQQBE::acceptWithButton()
{
    // Filters chosen on the "Consultas" page are a choice of records: no need to ask about all of them.
    if (m_contractCheck->isChecked() || m_employeeCheck->isChecked() || anyIndicatorChecked())
        gBoPregTodo = false;
    accept();
}

// accept and reject both end here, which makes it the single gate. Returning without calling the
// base leaves the window open with its contents. Cancelling passes without any check.
void TQQBE::done(int result)
{
    if (result == QDialog::Accepted) {
        QString all;
        QString typed;
        for (int r = 0; r < m_grid->rowCount(); ++r) {
            const QString text = m_grid->cell(r, 1);
            all += text;
            // Skips date rows nobody touched: if one row holds the placeholder and the rest are
            // blank, typed is empty and the clerk is asked about all records.
            if (text != FStFormatoSesion)
                typed += text;
        }
        if (gBoRestringir && all.isEmpty()) {
            dialogs().warning(QStringLiteral("Query Restringido a Filtrar Siempre"));
            return;
        }
        // The question comes last in the condition, so it appears only when it is wanted and
        // nothing was typed. Any answer but Yes keeps the window open.
        if (gBoPregTodo && typed.isEmpty() &&
            dialogs().confirmation(QStringLiteral("Consulta Todos los Registros ?")) != DialogAnswer::Yes)
            return;
    }
    QDialog::done(result);
}

// Sees the events of the whole application, so each branch first narrows down whose event it is.
// Whatever it does not handle goes on to the base class.
bool TQQBE::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        // The key must come from a widget of this window, and this must be the topmost modal one:
        // Enter in a message box opened above it is left alone.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && widget &&
            widget->window() == this && QApplication::activeModalWidget() == this) {
            // A focused button is pressed by its own Enter, and Enter ends the renaming of a saved
            // query: accepting the whole window there would surprise the clerk.
            const bool ownKey = qobject_cast<QAbstractButton *>(widget) != nullptr ||
                                (m_renaming && m_queries->isAncestorOf(widget));
            if (!ownKey) {
                // Consuming the key keeps the focused field or the dialog from acting on the same
                // Enter again.
                accept();
                return true;
            }
        }
    }
    // Over the description column the tip is the full description, which may be cut off by the
    // column width. The position is relative to the viewport, just as indexAt expects; other
    // columns fall through and get the usual tip.
    if (watched == m_grid->viewport() && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_grid->indexAt(help->pos());
        if (index.isValid() && index.column() == 0) {
            QToolTip::showText(help->globalPos(), m_grid->cell(index.row(), 0), m_grid->viewport());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Focus is usually in the open cell editor, a descendant of the grid, hence the ancestor test.
// With the focus anywhere else, such as the search box, the criteria grid is the target.
QbeStringGrid *TQQBE::activeGrid() const
{
    const QWidget *focus = QApplication::focusWidget();
    for (QbeStringGrid *grid : {m_contractGrid, m_employeeGrid, m_grid}) {
        if (focus && (focus == grid || grid->isAncestorOf(focus)))
            return grid;
    }
    return m_grid;
}

// Adds the code to the end of the criterion in the current row, whatever column is current: "> 5"
// with position 11 becomes "> 5 or ". Does nothing without a current row.
void TQQBE::appendOperator(int index)
{
    QbeStringGrid *grid = activeGrid();
    const int row = grid->currentRow();
    if (row < 0 || index < 0 || index >= kOperatorCount)
        return;
    grid->setCell(row, 1, grid->cell(row, 1) + u8(kOperators[index].code), true);
    // With an editor open, the caret goes to the end with no selection, so the clerk can go on
    // typing the value.
    if (QLineEdit *editor = grid->editor()) {
        editor->setText(grid->cell(row, 1));
        editor->end(false);
    }
}

// Affects dates picked and queries loaded from now on. Placeholders already in the grid keep
// FStFormatoSesion, so they are still recognised as untouched.
void TQQBE::chooseDateFormat(const QString &caption)
{
    FStFormatoFecha = withoutAmpersand(caption);
}

void TQQBE::searchChanged(const QString &text)
{
    if (text.isEmpty())
        return;
    // Starts from the top at each change and stops at the first description containing the text,
    // in any letter case. When nothing matches, or the box is emptied, the current row stays.
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        if (m_grid->cell(r, 0).contains(text, Qt::CaseInsensitive)) {
            m_grid->scrollToItem(m_grid->item(r, 1), QAbstractItemView::PositionAtTop);
            // The clerk keeps typing in the search box.
            m_grid->setCurrentCellQuietly(r, 1);
            return;
        }
    }
}

// Only the criteria grid reacts: its type column opens the date choice on date rows, and its
// criterion column gets the field's reference appended. The filter grids are connected here too,
// but neither branch applies to them.
void TQQBE::gridDoubleClicked(QbeStringGrid *grid, int row, int column)
{
    if (row < 0)
        return;
    if (grid == m_grid && column == 2 && m_grid->cell(row, 2) == QLatin1String("D")) {
        pickDate(row);
        return;
    }
    if (column == 1 && grid == m_grid) {
        grid->setCell(row, 1, grid->cell(row, 1) + grid->cell(row, 3), true);
        if (QLineEdit *editor = grid->editor())
            editor->end(false);
    }
}

// Puts a chosen date in the row's criterion. If no date was chosen, or the text cannot be read as
// one, the criterion stays as it is.
void TQQBE::pickDate(int row)
{
    m_dateButton->pickDate();
    const QString picked = m_dateButton->Fecha();
    if (picked == QLatin1String("Unknown"))
        return;
    DateTime date;
    if (!tryStrToDate(picked, date))
        return;
    // Written in the format currently chosen in the menu, not the one frozen for the session.
    const QString text = formatDateTime(FStFormatoFecha, date);
    QString criterion = trim(m_grid->cell(row, 1));
    // An untouched placeholder counts as empty; otherwise the date would be added after the format
    // text.
    if (criterion == trim(FStFormatoSesion))
        criterion.clear();
    // Alone, the date goes in without quotes. After existing text it follows a blank and is
    // quoted, so ">=" becomes ">=", a blank and the date in single quotes.
    m_grid->setCell(row, 1,
                    criterion.isEmpty()
                        ? text
                        : criterion + QLatin1Char(' ') + QLatin1Char('\'') + text + QLatin1Char('\''),
                    true);
}

// Copies only the criterion; type and reference stay those of the current fields. Surplus rows on
// either side are ignored, so a list of another length does no harm.
void TQQBE::setCriteria(const QList<QbeCriteriaRow> &rows)
{
    for (int r = 0; r < rows.size() && r < m_grid->rowCount(); ++r)
        m_grid->setCell(r, 1, rows.at(r).criterion, true);
}

// Empties the criteria and filters but leaves the order list alone. Date rows get the placeholder
// again, not an empty text, which is how they looked on opening.
void TQQBE::limpiar()
{
    for (int r = 0; r < m_grid->rowCount(); ++r)
        m_grid->setCell(r, 1, m_grid->cell(r, 2) == QLatin1String("D") ? FStFormatoSesion : QString(), true);
    for (QCheckBox *box : std::as_const(m_indicatorBoxes))
        box->setChecked(false);
    m_contractCheck->setChecked(false);
    m_employeeCheck->setChecked(false);
    // Unticking clears a grid only if its box was ticked; this loop covers the other case.
    for (QbeStringGrid *grid : {m_contractGrid, m_employeeGrid}) {
        for (int r = 0; r < grid->rowCount(); ++r)
            grid->setCell(r, 1, QString());
    }
}

// Switches a filter grid on or off. Switching off discards its texts, so ticking the box again
// starts from empty rows. The editor opens only if the grid is visible, which keeps prepare from
// starting an edit before the window is up.
void TQQBE::setFilterGridActive(QbeStringGrid *grid, bool active)
{
    setGridColour(grid, active ? Colors::InfoBk : Colors::BtnFace);
    grid->setEnabled(active);
    if (!active) {
        for (int r = 0; r < grid->rowCount(); ++r)
            grid->setCell(r, 1, QString());
    } else if (grid->isVisible()) {
        if (grid->currentRow() < 0)
            grid->setCurrentCellQuietly(0, 1);
        grid->showEditor();
    }
}

// ---- order list

void TQQBE::ordenar()
{
    // The sort field is that of the current criteria row; it need not have a criterion.
    const int row = m_grid->currentRow();
    if (row < 0)
        return;
    const QString reference = m_grid->cell(row, 3);
    for (const QString &entry : orderEntries()) {
        if (entry.left(8) == reference)
            return;
    }
    // The suffix is part of the entry's text, and orderDirectionChanged recognises it by these
    // exact spellings.
    m_order->addItem(reference +
                     (m_desc->isChecked() ? QStringLiteral(" - DESC") : QStringLiteral(" - ASC")));
}

// Changes the direction of the selected entry only. With none selected, the buttons just set the
// direction of the next one added.
void TQQBE::orderDirectionChanged()
{
    QListWidgetItem *item = m_order->currentItem();
    if (!item)
        return;
    QString text = item->text();
    // The old suffix is cut by length, " - ASC" being 6 characters and " - DESC" 7, before the new
    // one goes on; otherwise they would pile up.
    if (text.endsWith(QLatin1String(" - ASC")))
        text.chop(6);
    else if (text.endsWith(QLatin1String(" - DESC")))
        text.chop(7);
    item->setText(text + (m_desc->isChecked() ? QStringLiteral(" - DESC") : QStringLiteral(" - ASC")));
}

// Moves the selected entry one place. At either end nothing happens: with three entries, moving
// row 2 down gives target 3, which equals the count.
void TQQBE::moveOrderEntry(int delta)
{
    const int row = m_order->currentRow();
    const int target = row + delta;
    if (row < 0 || target < 0 || target >= m_order->count())
        return;
    // takeItem hands over ownership and insertItem gives it back to the list, so the item must not
    // be deleted in between.
    QListWidgetItem *item = m_order->takeItem(row);
    m_order->insertItem(target, item);
    // The selection follows the entry, so repeated clicks keep moving the same one.
    m_order->setCurrentRow(target);
    m_order->setFocus();
}

void TQQBE::removeOrderEntry()
{
    // An item taken from the list belongs to the caller, hence the delete. With nothing selected
    // takeItem returns null, which delete accepts.
    delete m_order->takeItem(m_order->currentRow());
}

// ---- saved queries

void TQQBE::SetupConsultas()
{
    m_queries->clear();
    const QStringList names = quorva::SetupConsultas(carpetaConsultas());
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(m_plainIcon, name, m_queries);
        // Holds the name the query is stored under. The visible text can be edited by the clerk,
        // so loading, deleting and renaming go by this value.
        item->setData(Qt::UserRole, name);
        // editItem does nothing on an item without this flag.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // Serves as the upper bound in stepQuery and as the base for the next new name.
    FConsultas = quint16(names.size());
}

// Hands the current rows to the namespace function as the ones to fill, then writes them back to
// the grid. If it throws, the criteria are untouched but the order list has already been emptied.
void TQQBE::VisualizaConsulta(const QString &pStFileName)
{
    m_order->clear();
    QList<QbeCriteriaRow> rows = criteriaRows();
    const QStringList order =
        quorva::VisualizaConsulta(carpetaConsultas(), pStFileName, rows, FStFormatoFecha);
    setCriteria(rows);
    m_order->addItems(order);
}

void TQQBE::GuardarExpresion(const QString &pStFileName)
{
    quorva::GuardarExpresion(carpetaConsultas(), pStFileName, criteriaRows());
}

void TQQBE::GuardarOrdenamiento(const QString &pStFileName)
{
    quorva::GuardarOrdenamiento(carpetaConsultas(), pStFileName, orderEntries());
}

bool TQQBE::BorraConsulta(const QString &pStFileName)
{
    return quorva::BorraConsulta(carpetaConsultas(), pStFileName);
}

// Marks the item as the current query and loads it. The icon changes also emit itemChanged, which
// renameQuery ignores while no rename is under way. A failure to load is reported in a message and
// goes no further.
void TQQBE::loadQuery(QListWidgetItem *item)
{
    if (!item)
        return;
    for (int i = 0; i < m_queries->count(); ++i)
        m_queries->item(i)->setIcon(m_plainIcon);
    item->setIcon(m_currentIcon);
    try {
        VisualizaConsulta(item->data(Qt::UserRole).toString());
    } catch (const Exception &e) {
        dialogs().error(e.message());
    }
}

void TQQBE::stepQuery(int delta)
{
    // Read before the focus moves: a list that takes the focus makes its first item current.
    int row = m_queries->currentRow();
    m_queries->setFocus();
    if (m_queries->count() == 0)
        return;
    // With no current query, either button goes to the first one. Otherwise it moves by one and
    // stops at the ends without wrapping: from row 2 of three, the next would be 3 and nothing
    // happens.
    if (row < 0)
        row = 0;
    else
        row += delta;
    if (row < 0 || row >= m_queries->count() || row >= FConsultas)
        return;
    m_queries->setCurrentRow(row);
    loadQuery(m_queries->item(row));
}

void TQQBE::nuevaConsulta()
{
    // Counted first because the new name is made from this number: with two queries the third is
    // created. If saving fails the count is taken back.
    ++FConsultas;
    const QString name = qbeNewQueryName(FConsultas);
    try {
        GuardarExpresion(name);
        GuardarOrdenamiento(name);
    } catch (const Exception &e) {
        --FConsultas;
        dialogs().error(e.message());
        return;
    }
    // A name already listed (a folder with a gap in its numbers) is that query, written over.
    const QList<QListWidgetItem *> same = m_queries->findItems(name, Qt::MatchExactly);
    QListWidgetItem *item = same.isEmpty() ? nullptr : same.constFirst();
    if (!item) {
        // Adding and setting up the item would emit itemChanged; the block confines the rename
        // handling to real edits. It ends with this scope, before the selection below.
        QSignalBlocker block(m_queries);
        item = new QListWidgetItem(m_plainIcon, name, m_queries);
        item->setData(Qt::UserRole, name);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // Selecting does not load anything, as loading hangs on clicks. It need not, because the
    // window already shows what was just saved.
    m_queries->setCurrentItem(item);
}

void TQQBE::borrarConsulta()
{
    // Called by both the menu and the button, and works on the current item; without one it does
    // nothing.
    QListWidgetItem *item = m_queries->currentItem();
    if (!item)
        return;
    bool deleted = false;
    try {
        deleted = BorraConsulta(item->data(Qt::UserRole).toString());
    } catch (const Exception &e) {
        dialogs().error(e.message());
    }
    // The entry goes only once the stored query is gone. After a failure, reported or not, it
    // stays in the list and the count is unchanged.
    if (!deleted)
        return;
    --FConsultas;
    // Deleting an item also takes it out of its list widget.
    delete item;
}

// Receives every itemChanged of the list and acts only on the one that ends a rename started from
// the menu.
void TQQBE::renameQuery(QListWidgetItem *item)
{
    if (!m_renaming || !item)
        return;
    // Cleared before anything else, so the changes made below, or any later one, are not taken for
    // another rename.
    m_renaming = false;
    const QString oldName = item->data(Qt::UserRole).toString();
    const QString newName = trim(item->text());
    if (newName == oldName)
        return;
    try {
        // The stored query is renamed first. The name in UserRole follows only if that did not
        // throw, so it keeps pointing at an existing query.
        qbeRenameQuery(carpetaConsultas(), oldName, newName);
        QSignalBlocker block(m_queries);
        item->setData(Qt::UserRole, newName);
        // Puts back the trimmed name, so blanks typed around it do not stay in the caption.
        item->setText(newName);
    } catch (const Exception &e) {
        // The caption keeps what the clerk typed; the item still stands for the file it had.
        dialogs().error(e.message());
    }
}

} // namespace quorva
