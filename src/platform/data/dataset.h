#pragma once

#include "platform/core/variant.h"
#include "platform/data/field.h"
#include "platform/data/provider.h"

#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace quorva {

class DataSource;
class FilterExpression;

enum class DataSetState {
    Inactive,
    Browse,
    Edit,
    Insert,
    CalcFields, // while OnCalcFields runs: only calculated fields may be set
    Filter,     // while OnFilterRecord runs: nothing may be set
};

enum class DataSetEvent {
    BeforeOpen,
    AfterOpen,
    BeforeClose,
    AfterClose,
    BeforeInsert,
    AfterInsert,
    BeforeEdit,
    AfterEdit,
    BeforePost,
    AfterPost,
    BeforeCancel,
    AfterCancel,
    BeforeDelete,
    AfterDelete,
    BeforeScroll,
    AfterScroll,
    BeforeRefresh,
    AfterRefresh,
    OnNewRecord,
    OnCalcFields,
};
constexpr int dataSetEventCount = static_cast<int>(DataSetEvent::OnCalcFields) + 1;
QString dataSetEventName(DataSetEvent event); // "BeforeOpen", "OnNewRecord" …

using DataSetNotifyEvent = std::function<void(DataSet &)>;
using FilterRecordEvent = std::function<void(DataSet &, bool &accept)>;

enum LocateOption { LocateCaseInsensitive = 0x1, LocatePartialKey = 0x2 };
enum FilterOption { FilterCaseInsensitive = 0x1, FilterNoPartialCompare = 0x2 };

// Where a record was; valid while the record exists, whatever moves around it.
struct Bookmark
{
    quint64 id = 0;
    bool isValid() const { return id != 0; }
    bool operator==(const Bookmark &) const = default;
};

// The pending-change state of a record of a cached dataset.
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

// A set of records with a cursor, the base of every dataset of the module. The records are cached: open
// reads them all (through openData() of the subclass) and the cursor moves over the cache.
//
// States: inactive, browse, edit, insert (and calc-fields / filter while those handlers run). The
// operations and the events they fire, in order ("scroll" = BeforeScroll … AfterScroll):
//   open      BeforeOpen, read, AfterOpen, AfterScroll (only when not empty)
//   close     BeforeClose, AfterClose (a pending edit or insert is dropped)
//   insert    BeforeInsert, BeforeScroll, new record, OnNewRecord, AfterInsert, AfterScroll
//   append    the same, the new record at the end
//   edit      BeforeEdit, AfterEdit; on an empty dataset edit inserts
//   post      data sources write pending edits, BeforePost, required-field check, write, AfterPost
//   cancel    BeforeCancel, AfterCancel
//   delete    BeforeDelete, BeforeScroll, delete, AfterDelete, AfterScroll; in insert state it cancels;
//             the cursor goes to the record that followed, and after the last record to the new last
//             one with eof() set, so a loop that deletes as it walks visits every record once
//   first, last, next, prior, moveBy, setRecNo, locate, gotoBookmark: BeforeScroll, move, AfterScroll
//     (next at the end and prior at the start still fire both scroll events)
//   refresh   BeforeRefresh, read again, AfterRefresh
// OnCalcFields fires, when the dataset has calculated or lookup fields, for the record that becomes
// current, after each field change while editing (autoCalcFields), after post and cancel, and for any
// record read with readRecord(); the results are kept per record until the next change of that record,
// so a record whose results are kept does not fire it again when it becomes current or is read.
//
// The required check comes after BeforePost, so a BeforePost handler may fill required fields; an empty
// required data field (not read-only) raises EDatabaseError "El campo '<display label>' debe tener un
// valor". Moving the cursor while editing posts the record when it was modified and cancels it otherwise;
// the defaults OnNewRecord sets do not count as a modification.
//
// An exception from any before-event, OnNewRecord, a validation or the write ends the operation and leaves
// the dataset as it was before it (an insert whose OnNewRecord fails is undone); Abort() is the silent
// form. An exception from an after-event propagates after the operation is complete.
//
// Field definitions declared in code (addField, before opening) are persistent: they keep their labels,
// formats and events over close and open. On open they are matched by name with the columns the data
// brings (a declared data field without a column raises "No se encontró el campo"); columns without a
// declared field get fields of their own, after the declared ones, in the order of the data. Those
// dynamic fields are kept across a reopen that brings a column of the same name and type.
//
// Data that cannot be taken on open or refresh (a declared field without its column, a value its column
// cannot hold, a row of the wrong width) raises and leaves the dataset as it was.
//
// Errors of the dataset itself carry the dataset's name (its objectName) first: "QryNmEasig: …".
// Errors about one field (required, read-only) name the field only.
class DataSet : public QObject
{
    Q_OBJECT

public:
    explicit DataSet(QObject *parent = nullptr);
    ~DataSet() override;

    QString name() const { return objectName(); }

    // --- fields
    // Declares a persistent field; only while inactive.
    Field *addField(const QString &name, FieldType type, int size = 0, FieldKind kind = FieldKind::Data);
    const QList<Field *> &fields() const { return m_fields; }
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    Field *field(int index) const { return m_fields.at(index); }
    Field *findField(const QString &name) const;   // case-insensitive; nullptr when absent
    Field *fieldByName(const QString &name) const; // raises "<ds>: No se encontró el campo '<name>'"
    QStringList fieldNames() const;
    // The data columns as the dataset holds them (the order of the rows' values).
    const QList<FieldDef> &fieldDefs() const { return m_fieldDefs; }
    // Names of the fields whose provider flags say inKey.
    QStringList keyFields() const;

    // --- state
    bool isActive() const { return m_state != DataSetState::Inactive; }
    DataSetState state() const { return m_state; }
    bool isEditing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }
    bool isModified() const { return m_modified; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    virtual bool canModify() const { return !m_readOnly; }
    bool autoCalcFields() const { return m_autoCalcFields; }
    void setAutoCalcFields(bool on) { m_autoCalcFields = on; }

    void open();
    void close();
    void setActive(bool active) { active ? open() : close(); }
    virtual void refresh();
    // Called once the owner has set the properties of a described component.
    virtual void loaded() {}

    // --- navigation
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance); // the number of records actually moved, signed
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty() const { return recordCount() == 0; }
    int recordCount() const; // records the filter lets through
    // 1-based position of the current record; -1 while inserting, 0 when inactive or empty.
    int recNo() const;
    // While inserting, the 0-based position among the records at which the new record shows (the
    // records from there on show one place further down); -1 otherwise. Grids draw the new row there.
    int insertPosition() const;
    void setRecNo(int recNo);

    // --- editing
    void insert();
    void append();
    void edit();
    virtual void post();
    void cancel();
    virtual void deleteRecord();
    UpdateStatus updateStatus() const;

    // --- search
    // Moves to the first record whose keyFields ("A;B") equal values (one value, or an array for several
    // fields). Text compares case-insensitively with LocateCaseInsensitive and as a prefix with
    // LocatePartialKey. False and no move when none matches.
    bool locate(const QString &keyFields, const Variant &values, int options = 0);
    // The resultFields ("A;B": an array) of the first matching record without moving; null when none.
    Variant lookup(const QString &keyFields, const Variant &values, const QString &resultFields);

    // --- filters
    // A filter expression: comparisons (= <> < > <= >=) of fields with text ('…', quotes doubled),
    // numbers, NULL, TRUE and FALSE; IS [NOT] NULL; IN (…); AND, OR, NOT and parentheses. Text ending in
    // '*' compares as a prefix unless FilterNoPartialCompare is set. Parsing errors raise at setFilter.
    const QString &filter() const { return m_filterText; }
    void setFilter(const QString &expression);
    bool isFiltered() const { return m_filtered; }
    void setFiltered(bool filtered);
    int filterOptions() const { return m_filterOptions; }
    void setFilterOptions(int options);
    const FilterRecordEvent &onFilterRecord() const { return m_onFilterRecord; }
    void setOnFilterRecord(FilterRecordEvent handler);

    // --- bookmarks
    Bookmark bookmark() const;
    bool bookmarkValid(const Bookmark &bookmark) const;
    void gotoBookmark(const Bookmark &bookmark); // raises "<ds>: Registro no encontrado" when gone

    // --- controls
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // Runs fn with field reads seeing the record at view position row (0-based) instead of the current
    // one; the cursor does not move and no scroll event fires. For grids and exports that read many rows.
    // The record being edited reads with its pending changes. Fields cannot be set inside fn.
    void readRecord(int row, const std::function<void()> &fn);

    // --- events
    const DataSetNotifyEvent &handler(DataSetEvent event) const
    {
        return m_handlers[static_cast<std::size_t>(event)];
    }
    void setHandler(DataSetEvent event, DataSetNotifyEvent handler)
    {
        m_handlers[static_cast<std::size_t>(event)] = std::move(handler);
    }

    // Raises EDatabaseError with the dataset name before message, as the dataset's own errors read.
    [[noreturn]] void databaseError(const QString &message) const;

protected:
    // One cached record.
    struct Row
    {
        VariantList values;   // one per data column, in fieldDefs() order
        VariantList original; // Modified rows: the values before the first pending change
        VariantList calc;     // calculated and lookup values, empty until computed
        quint64 id = 0;
        quint32 changeSeq = 0; // order of the pending change
        UpdateStatus status = UpdateStatus::Unmodified;
    };

    // Reads the columns and rows for open() and refresh(). Rows must be as wide as defs.
    virtual void openData(QList<FieldDef> &defs, QList<VariantList> &rows) = 0;
    virtual void closeData() {}
    // Stores a posted record. The default writes it into the cache: a new row at storeIndex when
    // inserting, else the values of the row at storeIndex. Subclasses write elsewhere first (a database)
    // or keep a change log, then call the default.
    virtual void writeRecord(int storeIndex, bool inserting, const VariantList &values);
    // Removes the row at storeIndex; the default drops it from the cache.
    virtual void removeRecord(int storeIndex);
    virtual void cancelRecord() {}

    QList<Row> &rows() { return m_rows; }
    const QList<Row> &rows() const { return m_rows; }
    quint64 newRowId() { return ++m_lastRowId; }
    // Store index of the current record, -1 when none.
    int currentStoreIndex() const;
    int storeIndexOf(quint64 rowId) const;
    // Moves the cursor to the row at storeIndex with the scroll events; false when the filter hides it.
    bool gotoStoreIndex(int storeIndex);
    // After the rows changed under the cursor: rebuild the filter view, keep the cursor on rowId when
    // it is still there (else at the same position, or the last record), forget the calculated values
    // kept for every record and compute the current one's, tell data sources.
    void resync(quint64 keepRowId = 0);
    void checkActive() const;
    void checkInactive() const;
    void checkBrowseMode();
    void fire(DataSetEvent event);
    void notifyDataSetChanged();
    void notifyRecordChanged(Field *field);
    void notifyStateChanged();
    // Values converted to the declared types of the columns (rows from outside may carry other types).
    void normalizeRows(QList<VariantList> &rows) const;
    // Replaces the cache after the subclass read new data, binding the fields first.
    void loadData(QList<FieldDef> defs, QList<VariantList> rows);
    QList<Field *> dataFields() const;
    // For each column of fieldDefs(), the field findField() answers for its name (nullptr when none),
    // worked out once for the fields and columns as they are bound.
    const QList<Field *> &columnFields() const;

private:
    friend class Field;
    friend class DataSource;

    struct Context
    {
        const VariantList *values = nullptr;
        VariantList *calc = nullptr;
        const Row *row = nullptr; // the stored row the values belong to, when there is one
    };

    void scrollTo(int viewPos, bool bofFlag, bool eofFlag);
    // resync() without forgetting the kept calculated values: for changes whose rows are known.
    void resyncView(quint64 keepRowId);
    void refilter();
    void dropEditBuffer();
    void notifyUpdateData();
    Variant lookupFieldValue(const Field &field);
    void setLookupKeys(Field &field, const Variant &value);
    QList<Field *> resolveFields(const QString &names) const;

    void bindFields(const QList<FieldDef> &defs);
    void rebindFields();
    QList<FieldDef> boundDefs(const QList<FieldDef> &defs) const;
    void normalizeRows(QList<VariantList> &rows, const QList<FieldDef> &defs) const;
    void setState(DataSetState state);
    void beginInsertAppend(bool append);
    void moveTo(int viewPos, bool bofFlag, bool eofFlag);
    int viewCount() const;
    int storeIndexAt(int viewPos) const;
    int viewPosOf(int storeIndex) const;
    void rebuildView();
    bool passesFilter(int storeIndex);
    bool matches(const QList<Field *> &keys, const VariantList &values, int options) const;
    int findRecord(const QString &keyFields, const Variant &values, int options);

    // Field access, through the active record.
    const VariantList *activeValues() const;
    VariantList *activeCalc();
    Variant fieldValue(const Field &field) const;
    void setFieldValue(Field &field, const Variant &value);
    Variant fieldOldValue(const Field &field) const;
    void calculateFields(const VariantList *values, VariantList &calc);
    void calculateCurrent();
    bool hasCalcFields() const { return m_calcCount > 0; }
    void checkRequiredFields();

    void attachDataSource(DataSource *source);
    void detachDataSource(DataSource *source);

    QList<Field *> m_fields;
    std::vector<std::unique_ptr<Field>> m_ownedFields;
    QList<FieldDef> m_fieldDefs;
    int m_calcCount = 0;
    int m_lookupCount = 0; // declared lookup fields (only a declared field can be one)
    // What the last bindFields() was given and what it bound: a reopen that brings exactly the same
    // columns, with no field declared since, binds the same fields to the same slots without matching
    // them by name again. Cleared by addField().
    QList<FieldDef> m_boundFrom;
    QList<FieldDef> m_boundDefs;
    QList<Field *> m_boundFields;
    QList<std::pair<Field *, int>> m_boundSlots;
    bool m_bindingKnown = false;
    // columnFields(), while m_columnFieldsKnown; whatever changes the fields or the columns clears it.
    mutable QList<Field *> m_columnFields;
    mutable bool m_columnFieldsKnown = false;

    QList<Row> m_rows;
    quint64 m_lastRowId = 0;

    DataSetState m_state = DataSetState::Inactive;
    int m_pos = -1; // position in the view
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;
    bool m_readOnly = false;
    bool m_autoCalcFields = true;

    VariantList m_editBuffer; // record being edited or inserted
    VariantList m_editCalc;   // its calculated values
    int m_insertStoreIndex = -1;
    int m_posBeforeInsert = -1;

    Context *m_context = nullptr;

    QString m_filterText;
    std::shared_ptr<FilterExpression> m_filterExpr;
    bool m_filtered = false;
    int m_filterOptions = 0;
    FilterRecordEvent m_onFilterRecord;
    bool m_viewActive = false; // a filter is in force
    QList<int> m_view;         // store indexes of the records the filter lets through

    int m_disableCount = 0;
    bool m_stateChangedWhileDisabled = false;
    bool m_dataChangedWhileDisabled = false;
    QList<DataSource *> m_dataSources;

    std::array<DataSetNotifyEvent, dataSetEventCount> m_handlers;
};

} // namespace quorva
