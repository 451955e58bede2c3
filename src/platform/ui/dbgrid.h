#pragma once

#include "platform/data/datasource.h"
#include "platform/ui/colors.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

namespace quorva {

class DataSet;
class DataSource;
class Field;

// One column of a grid: the field it shows and how.
struct DbGridColumn
{
    QString fieldName;
    QString title;                     // empty: the field's display label
    int width = -1;                    // pixels; -1: the field's display width in average characters
    ColorValue color = Colors::Window; // background of the column's cells
    bool visible = true;
    bool readOnly = false;
};

// The records of a dataset as a table model, read where they are: a cell is the display text of the
// column's field for that record (DataSet::readRecord), so showing a dataset copies no row and keeps
// nothing per row. Row r is the dataset's record r + 1; while a record is being inserted it takes its row
// at DataSet::insertPosition() and the records below it move one row down.
//
// Columns are the ones given (setColumns), or, when none are, one per visible field of the dataset, in
// field order, taken again whenever the dataset opens. Editing a cell (setData) moves the dataset to the
// record, puts it into edit state when the source edits automatically and sets the field's text; a value
// the field refuses is shown through the dialogs service and the cell is not changed.
//
// The model follows the data source: a change of the number of rows or of the columns' fields resets it,
// anything else (a scroll, an edit) tells views that every cell changed, so they repaint what they show.
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DataSetModel(QObject *parent = nullptr);

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    DataSet *dataSet() const;

    // The columns shown (the visible ones of those given, or one per visible field).
    const QList<DbGridColumn> &columns() const { return m_columns; }
    // The columns given; none: the dataset's visible fields.
    const QList<DbGridColumn> &givenColumns() const { return m_given; }
    void setColumns(const QList<DbGridColumn> &columns);
    bool hasCustomColumns() const { return m_custom; }
    Field *columnField(int column) const { return m_fields.value(column); }
    const DbGridColumn &column(int column) const { return m_columns.at(column); }
    int columnOf(const QString &fieldName) const; // -1 when no column shows it
    // A read-only model edits no cell, whatever the fields allow.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // The row of the active record, -1 when there is none.
    int currentRow() const { return m_current; }
    // The record number the dataset reports for the record on row: row + 1, or -1 for a record being
    // inserted (the value the dataset gives for a position it does not know).
    int recordNumber(int row) const;
    // Runs fn with the fields reading the record on row.
    void readRow(int row, const std::function<void()> &fn) const;
    // Makes the record on row the active one (a pending edit is posted, as moving always does).
    void moveTo(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The active record moved to another row (or the dataset changed state).
    void currentRowChanged(int row);
    // setData was refused: the text the user typed, for the view to offer again.
    void editRefused(const QModelIndex &index, const QString &text);

private:
    void sync();
    void recordChanged(Field *field);
    QList<DbGridColumn> effectiveColumns() const;

    QPointer<DataSource> m_source;
    QList<QMetaObject::Connection> m_connections;
    bool m_custom = false;
    QList<DbGridColumn> m_given;
    QList<DbGridColumn> m_columns;
    QList<Field *> m_fields;
    int m_rows = 0;
    int m_current = -1;
    bool m_readOnly = false;
    QString m_indicator; // what the current row's header shows for the dataset's state
};

class DbGrid;

// Paints a grid's cells with the colours the grid decides (DbGrid::prepareCell) and keeps a refused
// value in the cell's editor.
class DbGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DbGridDelegate(DbGrid *grid);
    // The option a cell is drawn with: the model's data, the owner's event, the grid's colours.
    QStyleOptionViewItem cellOption(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    DbGrid *m_grid;
};

// The data grid: a table view of a DataSetModel whose current cell follows the dataset's record and
// moves it. Typing or double-clicking a cell opens its editor; leaving the editor writes the field;
// leaving the row posts. Escape cancels the dataset's edit, Insert inserts a record, Down on the last
// row appends one. The header of the current row shows the dataset's state (an arrow browsing, "I"
// editing, "*" inserting).
//
// Cell colours: prepareCell decides them for each cell before the style draws it; the default leaves the
// style's, after the owner's onDrawColumnCell (which may change the font or colours) has run.
class DbGrid : public QTableView
{
    Q_OBJECT

public:
    using DrawColumnCellEvent =
        std::function<void(QStyleOptionViewItem &option, int row, int column, Field *field)>;

    explicit DbGrid(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_model->dataSource(); }
    void setDataSource(DataSource *source) { m_model->setDataSource(source); }
    DataSetModel *dataModel() const { return m_model; }
    const QList<DbGridColumn> &columns() const { return m_model->columns(); }
    void setColumns(const QList<DbGridColumn> &columns)
    {
        m_sizedFields.clear();
        m_model->setColumns(columns);
    }
    // The column showing fieldName, -1 when none does.
    int columnOf(const QString &fieldName) const { return m_model->columnOf(fieldName); }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    void setOnDrawColumnCell(DrawColumnCellEvent handler) { m_onDrawColumnCell = std::move(handler); }

    // The style option a cell is painted with: the model's data, the owner's event, prepareCell.
    QStyleOptionViewItem cellOption(const QModelIndex &index) const;
    // The text a refused edit left to offer again in the editor of index (then forgotten).
    QString takeRefusedText(const QModelIndex &index);

protected:
    virtual void prepareCell(QStyleOptionViewItem &option, const QModelIndex &index) const;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class DbGridDelegate;

    void followDataSet();
    void sizeColumns();
    void offerAgain(const QModelIndex &index, const QString &text);

    DataSetModel *m_model;
    DrawColumnCellEvent m_onDrawColumnCell;
    bool m_readOnly = false;
    bool m_following = false;
    QList<const Field *> m_sizedFields;
    QPersistentModelIndex m_refusedIndex;
    QString m_refusedText;
};

} // namespace quorva
