/*
 * Presents a dataset as a table and keeps the grid's current row and the dataset's current record
 * together. Signals of the data source lead to sync(), which works out columns, rows and current
 * row, then resets the model or repaints the cells. followDataSet() moves the view after the
 * dataset, and currentChanged() moves the dataset after the user; m_following keeps the first from
 * setting off the second. A record being inserted takes a row of its own, so row numbers are
 * mapped around it. Cell text is read through readRow(), and a refused value is offered again in a
 * reopened editor.
 */
#include "dbgrid.h"

#include "platform/core/exception.h"
#include "platform/data/dataset.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/ui/fielddatalink.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

namespace quorva {

namespace {

bool isBlob(const Field *f)
{
    const FieldType t = f->dataType();
    return t == FieldType::Memo || t == FieldType::Blob || t == FieldType::Graphic;
}

} // namespace

// --- DataSetModel

DataSetModel::DataSetModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void DataSetModel::setDataSource(DataSource *source)
{
    if (m_source == source)
        return;
    // The old source is cut off one connection at a time, so connections between the model and its
    // views stay in place.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (m_source) {
        m_connections << connect(m_source, &DataSource::dataChanged, this, &DataSetModel::sync)
                      << connect(m_source, &DataSource::stateChanged, this, &DataSetModel::sync)
                      << connect(m_source, &DataSource::recordChanged, this, &DataSetModel::recordChanged)
                      << connect(m_source, &QObject::destroyed, this, [this] {
                             // Qt drops these connections along with the source, so the list is
                             // emptied without disconnecting them.
                             m_connections.clear();
                             sync();
                         });
    }
    sync();
}

// A disabled source counts as having no dataset, which empties the grid.
DataSet *DataSetModel::dataSet() const
{
    return m_source && m_source->isEnabled() ? m_source->dataSet() : nullptr;
}

void DataSetModel::setColumns(const QList<DbGridColumn> &columns)
{
    beginResetModel();
    // An empty list means the dataset's own fields are used. Clearing m_fields makes the next
    // sync() see a difference, so a change of title alone still reaches the view.
    m_custom = !columns.isEmpty();
    m_given = columns;
    m_columns.clear();
    m_fields.clear();
    m_rows = 0;
    endResetModel();
    sync();
}

int DataSetModel::columnOf(const QString &fieldName) const
{
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns.at(c).fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

// The test is on m_custom and not on the result: if the given columns are all hidden, the grid has
// no columns and does not fall back to the dataset's fields.
QList<DbGridColumn> DataSetModel::effectiveColumns() const
{
    QList<DbGridColumn> result;
    if (m_custom) {
        for (const DbGridColumn &c : m_given) {
            if (c.visible)
                result << c;
        }
        return result;
    }
    // Without columns of its own the grid shows the fields the dataset has now.
    const DataSet *ds = dataSet();
    if (!ds || !ds->isActive())
        return result;
    for (const Field *f : ds->fields()) {
        if (!f->isVisible())
            continue;
        DbGridColumn c;
        c.fieldName = f->fieldName();
        result << c;
    }
    return result;
}

// Safe to call for no change at all, since the whole state is worked out again each time. With 5
// records and an insert at position 2 there are 6 rows and row 2 is current; without the insert,
// recNo 3 also gives row 2, as recNo counts from 1.
void DataSetModel::sync()
{
    DataSet *ds = dataSet();
    const bool active = ds && ds->isActive();
    const QList<DbGridColumn> columns = effectiveColumns();
    QList<Field *> fields;
    fields.reserve(columns.size());
    // A column whose field is not found keeps a null entry, so m_fields and m_columns share the
    // same indexes.
    for (const DbGridColumn &c : columns)
        fields << (active ? ds->findField(c.fieldName) : nullptr);

    const int insertAt = active ? ds->insertPosition() : -1;
    const int rows = active ? ds->recordCount() + (insertAt >= 0 ? 1 : 0) : 0;
    int current = -1;
    if (active)
        current = insertAt >= 0 ? insertAt : (ds->recNo() > 0 ? ds->recNo() - 1 : -1);
    QString indicator;
    if (active) {
        indicator = ds->state() == DataSetState::Insert ? QStringLiteral("*")
                    : ds->state() == DataSetState::Edit ? QStringLiteral("I")
                                                        : QStringLiteral("\u25B6");
    }

    // A reset makes the view drop its selection and open editor, so it is done only when the row
    // count or the fields differ. The signal follows endResetModel, when the new rows can be
    // addressed.
    if (rows != m_rows || fields != m_fields) {
        beginResetModel();
        m_columns = columns;
        m_fields = fields;
        m_rows = rows;
        m_current = current;
        m_indicator = indicator;
        endResetModel();
        emit currentRowChanged(m_current);
        return;
    }
    const int previous = m_current;
    const bool indicatorChanged = indicator != m_indicator;
    m_current = current;
    m_indicator = indicator;
    // A scroll or an edit: what the rows show may have changed anywhere (the current row's colours too).
    if (m_rows > 0 && !m_fields.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows - 1, static_cast<int>(m_fields.size()) - 1));
    // The mark moves between two header rows: the old one must lose it and the new one gain it.
    if (previous != m_current || indicatorChanged) {
        if (previous >= 0 && previous < m_rows)
            emit headerDataChanged(Qt::Vertical, previous, previous);
        if (m_current >= 0)
            emit headerDataChanged(Qt::Vertical, m_current, m_current);
        emit currentRowChanged(m_current);
    }
}

// Refreshes the whole current row, whichever field changed.
void DataSetModel::recordChanged(Field *)
{
    if (m_current >= 0 && m_current < m_rows && !m_fields.isEmpty())
        emit dataChanged(index(m_current, 0), index(m_current, static_cast<int>(m_fields.size()) - 1));
}

// Gives the 1-based record number, or -1 for the record being inserted. With an insert at row 2,
// rows 0 and 1 are records 1 and 2, and row 3 is record 3, because the extra row cancels the step
// from 0-based to 1-based.
int DataSetModel::recordNumber(int row) const
{
    const DataSet *ds = dataSet();
    const int insertAt = ds ? ds->insertPosition() : -1;
    if (insertAt >= 0) {
        if (row == insertAt)
            return -1;
        return row > insertAt ? row : row + 1;
    }
    return row + 1;
}

// Runs fn while the fields give the values of the row's record. If the row is out of range or the
// dataset inactive, fn does not run and the caller's variable keeps its initial value. With an
// insert at row 2, grid row 3 is read as record index 2.
void DataSetModel::readRow(int row, const std::function<void()> &fn) const
{
    DataSet *ds = dataSet();
    if (!ds || !ds->isActive() || row < 0 || row >= m_rows)
        return;
    const int insertAt = ds->insertPosition();
    if (insertAt >= 0) {
        if (row == insertAt) {
            fn(); // the record being inserted is the active one
            return;
        }
        if (row > insertAt)
            --row;
    }
    ds->readRecord(row, fn);
}

// Here the record number is 1-based, unlike the index readRow passes. With an insert at row 2, row
// 4 becomes 3 and then record 4. The move can throw when a pending record is refused, so callers
// need to catch Exception.
void DataSetModel::moveTo(int row)
{
    DataSet *ds = dataSet();
    if (!ds || !ds->isActive() || row == m_current || row < 0 || row >= m_rows)
        return;
    const int insertAt = ds->insertPosition();
    if (insertAt >= 0 && row > insertAt)
        --row;
    ds->setRecNo(row + 1);
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(m_fields.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The field pointers belong to the dataset, so they are not used when there is none. A null
    // entry leaves the cell empty.
    Field *f = dataSet() ? m_fields.value(index.column()) : nullptr;
    if (!f)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        QString text;
        // The field has one value at a time, that of the record the dataset is reading, so the
        // text must be taken inside the callback.
        readRow(index.row(), [&] { text = role == Qt::DisplayRole ? f->displayText() : f->text(); });
        return text;
    }
    case Qt::TextAlignmentRole:
        switch (f->alignment()) {
        case FieldAlignment::Right:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        case FieldAlignment::Center:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignHCenter | Qt::AlignVCenter));
        case FieldAlignment::Left:
            break;
        }
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

// Returns false when the cell is not editable, the source will not edit, or the field refuses the
// text. In the last case the message is shown first and editRefused then lets the grid reopen the
// editor.
bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    Field *f = m_fields.value(index.column());
    DataSet *ds = dataSet();
    if (!f || !ds || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QString text = value.toString();
    try {
        QString before;
        readRow(index.row(), [&] { before = f->text(); });
        if (text == before && !ds->isEditing())
            return true; // leaving an editor untouched changes nothing, and starts no edit
        // The move comes before edit() and setText(), as both work on the current record.
        moveTo(index.row());
        if (!m_source->edit())
            return false;
        f->setText(text);
        return true;
    } catch (const Exception &e) {
        showRefusal(e);
        emit editRefused(index, text);
        return false;
    }
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    const Field *f = dataSet() ? m_fields.value(index.column()) : nullptr;
    // A source that does not edit automatically lets cells be edited only while the dataset edits.
    const DataSet *ds = dataSet();
    const bool mayEdit = ds && (m_source->autoEdit() || ds->isEditing());
    // The field, the column and the grid must all allow the change. Blob fields are left out
    // because a cell editor would write its short text over their content.
    if (!m_readOnly && f && mayEdit && f->canModify() && !isBlob(f) &&
        !m_columns.value(index.column()).readOnly)
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // The row mark stands in the vertical header, on the current row alone.
    if (orientation == Qt::Vertical)
        return section == m_current ? m_indicator : QString();
    if (section < 0 || section >= m_fields.size())
        return {};
    const DbGridColumn &c = m_columns.at(section);
    // The column's own title wins, then the field's label, and the bare field name is used when no
    // field was found.
    if (!c.title.isEmpty())
        return c.title;
    const Field *f = dataSet() ? m_fields.at(section) : nullptr;
    return f ? f->displayLabel() : c.fieldName;
}

// --- DbGridDelegate

DbGridDelegate::DbGridDelegate(DbGrid *grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{}

// Builds the look of a cell for painting and for DbGrid::cellOption alike, so both agree.
// prepareCell runs after the callback and can override what it set.
QStyleOptionViewItem DbGridDelegate::cellOption(const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (m_grid->m_onDrawColumnCell)
        m_grid->m_onDrawColumnCell(opt, index.row(), index.column(),
                                   m_grid->m_model->columnField(index.column()));
    m_grid->prepareCell(opt, index);
    return opt;
}

void DbGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const QStyleOptionViewItem opt = cellOption(option, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The style is called directly because QStyledItemDelegate::paint would initialise the option
    // again from the model and undo changes made by the callback or prepareCell.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

void DbGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Taking the text also clears it, so a refused value fills the editor once and later openings
    // load the model's value.
    const QString refused = m_grid->takeRefusedText(index);
    if (auto *line = qobject_cast<QLineEdit *>(editor); line && !refused.isNull()) {
        line->setText(refused);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void DbGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QStyledItemDelegate::setModelData(editor, model, index);
}

// --- DbGrid

DbGrid::DbGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new DataSetModel(this))
{
    // Qt calls slots in the order they were connected. Setting the model first means the view and
    // its headers have handled a reset before the handler below sets column widths.
    setModel(m_model);
    setItemDelegate(new DbGridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Every row is one line high: the view never measures rows, so a large dataset costs nothing per row.
    QHeaderView *rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    rows->setMinimumSectionSize(fontMetrics().height() + 2);
    rows->setDefaultAlignment(Qt::AlignCenter);
    // Just wide enough for the current-row mark, which is what this header shows in place of row
    // numbers.
    rows->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u25B6")) + 10);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset for a new row count (an insert, a delete) keeps the widths the user gave the columns.
        QList<const Field *> fields;
        for (int c = 0; c < m_model->columnCount(); ++c)
            fields << m_model->columnField(c);
        if (fields != m_sizedFields) {
            m_sizedFields = fields;
            sizeColumns();
        }
        followDataSet();
    });
    connect(m_model, &DataSetModel::currentRowChanged, this, &DbGrid::followDataSet);
    connect(m_model, &DataSetModel::editRefused, this, &DbGrid::offerAgain);
}

// The flag is kept in three places: the model stops offering editable cells, the triggers stop
// opening editors, and m_readOnly blocks the keys that add records.
void DbGrid::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_model->setReadOnly(readOnly);
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                   QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
}

void DbGrid::sizeColumns()
{
    const QFontMetrics fm = fontMetrics();
    const QFontMetrics titles = horizontalHeader()->fontMetrics();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const Field *f = m_model->columnField(c);
        const DbGridColumn &col = m_model->column(c);
        int width = col.width;
        if (width <= 0) {
            const int chars = f ? f->displayWidth() : 10;
            const QString title = m_model->headerData(c, Qt::Horizontal).toString();
            // The wider of content and title decides. With 10 characters of 7 pixels and a title
            // of 50, the width is 70 plus 12, so 82.
            width = qMax(chars * fm.averageCharWidth(), titles.horizontalAdvance(title)) + 12;
        }
        setColumnWidth(c, width);
    }
}

void DbGrid::followDataSet()
{
    const int row = m_model->currentRow();
    if (row < 0) {
        viewport()->update();
        return;
    }
    const QModelIndex cur = currentIndex();
    if (cur.row() != row || !cur.isValid()) {
        // The old value is put back instead of false, so a nested call does not end the outer
        // one's protection. The user's column is kept while the row changes.
        const bool was = m_following;
        m_following = true;
        const QModelIndex target = m_model->index(row, cur.isValid() ? cur.column() : 0);
        setCurrentIndex(target);
        scrollTo(target);
        m_following = was;
    }
    // The current row's colours follow the record: every visible row may look different now.
    viewport()->update();
}

// A move to another cell of the same row leaves the dataset alone. After a refused move the way
// back is put off to the event loop, because the view is still in the middle of changing its
// current cell.
void DbGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || !current.isValid() || current.row() == m_model->currentRow())
        return;
    try {
        m_model->moveTo(current.row());
    } catch (const Exception &e) {
        showRefusal(e);
        // The dataset stayed where it was (a refused post); the grid goes back to its record.
        QTimer::singleShot(0, this, &DbGrid::followDataSet);
    }
}

void DbGrid::keyPressEvent(QKeyEvent *event)
{
    DataSet *ds = m_model->dataSet();
    // While a cell editor is open the keys belong to it, so Escape there does not cancel the whole
    // record.
    if (ds && ds->isActive() && state() != QAbstractItemView::EditingState) {
        try {
            if (event->key() == Qt::Key_Escape && ds->isEditing()) {
                ds->cancel();
                event->accept();
                return;
            }
            if (!m_readOnly && event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
                ds->insert();
                event->accept();
                return;
            }
            // Down on the last row starts a new record, but not from a row that is itself being
            // inserted. In an empty grid both sides of the row test are -1, so Down adds the first
            // record.
            if (!m_readOnly && event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier &&
                currentIndex().row() == m_model->rowCount() - 1 && ds->state() != DataSetState::Insert &&
                ds->canModify()) {
                ds->append();
                event->accept();
                return;
            }
        } catch (const Exception &e) {
            // Exceptions must not leave a Qt event handler, so a refusal by the dataset ends here
            // as a message.
            showRefusal(e);
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Gives the option a cell would be painted with, outside a paint event. Selection and focus are
// added by hand, since the view sets them itself just while painting. The cast relies on the
// delegate installed in the constructor; another delegate type would break it.
QStyleOptionViewItem DbGrid::cellOption(const QModelIndex &index) const
{
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    if (selectionModel() && selectionModel()->isSelected(index))
        opt.state |= QStyle::State_Selected;
    if (index == currentIndex() && hasFocus())
        opt.state |= QStyle::State_HasFocus;
    return static_cast<const DbGridDelegate *>(itemDelegate())->cellOption(opt, index);
}

// Last step in building a cell's option; the grid itself changes nothing here.
void DbGrid::prepareCell(QStyleOptionViewItem &, const QModelIndex &) const {}

// Stores cell and text until the event loop runs again. Opening the editor then calls
// setEditorData, which fetches the text through takeRefusedText. The index is persistent: if a
// model reset has made it invalid in the meantime, nothing is reopened.
void DbGrid::offerAgain(const QModelIndex &index, const QString &text)
{
    m_refusedIndex = index;
    m_refusedText = text;
    // The editor closes after a commit whatever the model answered; it opens again with the user's text.
    QTimer::singleShot(0, this, [this] {
        if (m_refusedIndex.isValid()) {
            setCurrentIndex(m_refusedIndex);
            edit(m_refusedIndex);
        }
    });
}

QString DbGrid::takeRefusedText(const QModelIndex &index)
{
    // A request for another cell gets a null string and leaves the stored text waiting for its own
    // cell.
    if (!m_refusedIndex.isValid() || m_refusedIndex != index)
        return QString();
    m_refusedIndex = QPersistentModelIndex();
    return std::exchange(m_refusedText, QString());
}

} // namespace quorva
