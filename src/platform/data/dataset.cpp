/*
 * Keeps the fetched records in memory and offers a cursor over them, an edit buffer, calculated
 * values and notices to the attached data sources. Opening and refreshing obtain columns and rows
 * from openData, and loadData converts them, binds the fields and puts the cursor on the first
 * record. Field reads and writes arrive at fieldValue and setFieldValue, which choose between
 * stored record, edit buffer and record under calculation by the state and the current context. An
 * edit stays in the buffer until post passes it to writeRecord. Positions come in two kinds that
 * must not be mixed: m_pos counts in the view, store indexes count in m_rows, and storeIndexAt
 * translates.
 */
#include "dataset.h"

#include "dataset_p.h"
#include "datasource.h"
#include "filterexpression.h"
#include "platform/core/exception.h"

#include <utility>

namespace quorva {

using datasetdetail::isTextType;
using datasetdetail::sameName;
using datasetdetail::ScopeExit;

namespace {

QString notEditingMessage()
{
    return QStringLiteral("El conjunto de datos no está en modo de edición o inserción");
}

QString readOnlyMessage()
{
    return QStringLiteral("No se puede modificar un conjunto de datos de sólo lectura");
}

} // namespace

// The table is indexed by the value of the event, so a new event needs its name at the matching
// position. A value outside the range gives an empty string.
QString dataSetEventName(DataSetEvent event)
{
    static const char *const names[dataSetEventCount] = {
        "BeforeOpen",   "AfterOpen",     "BeforeClose",  "AfterClose",  "BeforeInsert",
        "AfterInsert",  "BeforeEdit",    "AfterEdit",    "BeforePost",  "AfterPost",
        "BeforeCancel", "AfterCancel",   "BeforeDelete", "AfterDelete", "BeforeScroll",
        "AfterScroll",  "BeforeRefresh", "AfterRefresh", "OnNewRecord", "OnCalcFields",
    };
    const int i = static_cast<int>(event);
    return i >= 0 && i < dataSetEventCount ? QString::fromLatin1(names[i]) : QString();
}

DataSet::DataSet(QObject *parent)
    : QObject(parent)
{}

DataSet::~DataSet()
{
    // Data sources outlive datasets often (a form frees its data module first); they must not keep a
    // pointer to a dataset that is gone.
    const QList<DataSource *> sources = std::exchange(m_dataSources, {});
    for (DataSource *source : sources)
        source->m_dataSet = nullptr;
    // Controls drop what they held of this dataset (its fields go with it).
    for (DataSource *source : sources) {
        // Sent only after the loop above has cleared the pointer in all the sources, so a control
        // reacting to one source cannot reach the dying dataset through another.
        source->sendStateChanged();
        source->sendDataChanged();
    }
}

// --- fields

Field *DataSet::addField(const QString &name, FieldType type, int size, FieldKind kind)
{
    // Fields can be added only while closed, because the bound slots and the calculated buffers of
    // an open dataset are laid out for the fields it has.
    checkInactive();
    for (const auto &owned : m_ownedFields) {
        if (owned->m_persistent && sameName(owned->m_fieldName, name))
            databaseError(QStringLiteral("Nombre de campo duplicado: '%1'").arg(name));
    }
    // A dynamic field of the last open with this name gives way to the declared one.
    for (auto it = m_ownedFields.begin(); it != m_ownedFields.end(); ++it) {
        // The pointer leaves m_fields before the erase destroys the field. The erase also
        // invalidates the iterator, so the loop has to end here.
        if (!(*it)->m_persistent && sameName((*it)->m_fieldName, name)) {
            m_fields.removeAll(it->get());
            m_ownedFields.erase(it);
            break;
        }
    }
    // Both caches were worked out from the previous set of fields.
    m_bindingKnown = false;
    m_columnFieldsKnown = false;
    auto field = std::make_unique<Field>(this, name, type, size, kind);
    field->m_persistent = true;
    Field *raw = field.get();
    m_ownedFields.push_back(std::move(field));
    // Declared fields come before the dynamic ones of an earlier open.
    qsizetype at = 0;
    while (at < m_fields.size() && m_fields.at(at)->m_persistent)
        ++at;
    m_fields.insert(at, raw);
    // Fields other than data fields take the next place in the calculated buffer at once: two of
    // them get slots 0 and 1. A data field gets its slot when columns are bound.
    if (kind != FieldKind::Data)
        raw->m_slot = m_calcCount++;
    // With this count at zero calculateFields leaves out its pass over the lookup fields.
    if (kind == FieldKind::Lookup)
        ++m_lookupCount;
    return raw;
}

Field *DataSet::findField(const QString &name) const
{
    for (Field *f : m_fields) {
        if (sameName(f->m_fieldName, name))
            return f;
    }
    return nullptr;
}

// The raising form of findField: databaseError throws, so the result is not null.
Field *DataSet::fieldByName(const QString &name) const
{
    Field *f = findField(name);
    if (!f)
        databaseError(QStringLiteral("No se encontró el campo '%1'").arg(name));
    return f;
}

QStringList DataSet::fieldNames() const
{
    QStringList names;
    names.reserve(m_fields.size());
    for (const Field *f : m_fields)
        names.append(f->m_fieldName);
    return names;
}

QStringList DataSet::keyFields() const
{
    QStringList names;
    for (const Field *f : m_fields) {
        if (f->m_providerFlags.inKey)
            names.append(f->m_fieldName);
    }
    return names;
}

QList<Field *> DataSet::dataFields() const
{
    QList<Field *> result;
    for (Field *f : m_fields) {
        if (f->m_kind == FieldKind::Data)
            result.append(f);
    }
    return result;
}

// Built on first use, in step with m_fieldDefs: entry i is the field of column i, or null when no
// field has its name. Code that changes m_fields or m_fieldDefs has to clear m_columnFieldsKnown,
// or callers get stale pointers.
const QList<Field *> &DataSet::columnFields() const
{
    if (!m_columnFieldsKnown) {
        m_columnFields.clear();
        m_columnFields.reserve(m_fieldDefs.size());
        for (const FieldDef &column : m_fieldDefs)
            m_columnFields.append(findField(column.name));
        m_columnFieldsKnown = true;
    }
    return m_columnFields;
}

// Takes names separated by semicolons and keeps their order, which the lookup functions depend on
// to pair keys with values. Empty parts are skipped, so " A; ;B" gives A and B; an unknown name
// raises.
QList<Field *> DataSet::resolveFields(const QString &names) const
{
    QList<Field *> result;
    for (const QString &part : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            result.append(fieldByName(name));
    }
    return result;
}

// Declared data fields claim their columns by name first; each column left over then gets a
// dynamic field, reused or new. With a declared NAME and a calculated TOTAL over the columns ID
// and NAME, the slots are NAME 1, TOTAL 0 and ID 0. The two zeros do not clash, since TOTAL
// indexes the calculated buffer and ID the record's values. The field list becomes NAME, TOTAL,
// ID.
void DataSet::bindFields(const QList<FieldDef> &incoming)
{
    if (m_bindingKnown && incoming == m_boundFrom) {
        rebindFields();
        return;
    }
    // Everything is worked out on copies first: a declared field without its column must leave the
    // dataset exactly as it was.
    QList<FieldDef> defs = incoming;
    QList<bool> used(defs.size(), false);
    // Skips columns already claimed, so when two columns share a name the declared field takes the
    // first and the second goes on to get a dynamic field.
    auto findDef = [&defs, &used](const QString &name) -> int {
        for (int i = 0; i < defs.size(); ++i) {
            if (!used.at(i) && sameName(defs.at(i).name, name))
                return i;
        }
        return -1;
    };

    QList<Field *> fields;
    QList<std::pair<Field *, int>> fieldSlots;
    fields.reserve(defs.size() + m_calcCount);
    fieldSlots.reserve(defs.size() + m_calcCount);
    int calcSlot = 0;
    for (const auto &owned : m_ownedFields) {
        Field *f = owned.get();
        if (!f->m_persistent)
            continue;
        if (f->m_kind == FieldKind::Data) {
            const int i = findDef(f->m_fieldName);
            if (i < 0)
                databaseError(QStringLiteral("No se encontró el campo '%1'").arg(f->m_fieldName));
            used[i] = true;
            // The declared field decides the type its values are kept in (written only where it changes
            // something, so the definitions are not copied for nothing).
            if (defs.at(i).type != f->m_dataType)
                defs[i].type = f->m_dataType;
            if (f->m_size > 0 && defs.at(i).size != f->m_size)
                defs[i].size = f->m_size;
            fieldSlots.append({f, i});
        } else {
            // Numbered afresh in declaration order, so the slots have no gaps whatever addField
            // gave out.
            fieldSlots.append({f, calcSlot++});
        }
        fields.append(f);
    }

    std::vector<std::unique_ptr<Field>> created;
    // Marks, by position in m_ownedFields, the dynamic fields this binding keeps.
    std::vector<char> reused(m_ownedFields.size(), 0);
    for (int i = 0; i < defs.size(); ++i) {
        if (used.at(i))
            continue;
        const FieldDef &def = defs.at(i);
        Field *f = nullptr;
        // Reusing a field of an earlier open keeps pointers to it valid. The type must match as
        // well, because only size, flags and slot are set on a reused field.
        for (std::size_t o = 0; o < m_ownedFields.size(); ++o) {
            Field *owned = m_ownedFields[o].get();
            if (!owned->m_persistent && !reused[o] && owned->m_dataType == def.type &&
                sameName(owned->m_fieldName, def.name)) {
                f = owned;
                reused[o] = 1;
                break;
            }
        }
        if (f) {
            f->m_size = def.size;
        } else {
            created.push_back(std::make_unique<Field>(this, def.name, def.type, def.size, FieldKind::Data));
            f = created.back().get();
        }
        f->m_required = def.required;
        f->m_readOnly = def.readOnly;
        // Works on a copy of the flags so that those the column says nothing about keep their
        // setting.
        ProviderFlags flags = f->m_providerFlags;
        flags.inKey = def.inKey;
        flags.inWhere = def.inWhere;
        f->m_providerFlags = flags;
        fieldSlots.append({f, i});
        fields.append(f);
    }

    // Commit.
    std::size_t kept = 0;
    // Moves the kept fields to the front in their old order. kept never runs ahead of o, so what
    // gets overwritten is an entry already moved or one being dropped. The resize destroys what is
    // left over, and pointers to those fields end with it.
    for (std::size_t o = 0; o < m_ownedFields.size(); ++o) {
        if (m_ownedFields[o]->m_persistent || reused[o]) {
            if (kept != o)
                m_ownedFields[kept] = std::move(m_ownedFields[o]);
            ++kept;
        }
    }
    m_ownedFields.resize(kept);
    for (auto &f : created)
        m_ownedFields.push_back(std::move(f));
    for (const auto &[f, slot] : fieldSlots)
        f->m_slot = slot;
    m_fields = fields;
    m_fieldDefs = defs;
    m_columnFieldsKnown = false;
    m_calcCount = calcSlot;
    // The columns are remembered as they were passed in, beside the adjusted ones, because the
    // next call compares its own argument before any adjustment.
    m_boundFrom = incoming;
    m_boundDefs = defs;
    m_boundFields = fields;
    m_boundSlots = fieldSlots;
    m_bindingKnown = true;
}

void DataSet::rebindFields()
{
    // The same columns as the last binding and the same declared fields: matching by name would pick the
    // same fields again (the fields the data brought are exactly those that binding kept, in the order
    // that made it choose them), so only what a binding sets on them is set again.
    for (const auto &[f, slot] : std::as_const(m_boundSlots)) {
        f->m_slot = slot;
        if (f->m_persistent)
            continue;
        // The slot can index the columns here because the fields created by a binding are all data
        // fields; calculated and lookup fields are persistent and were skipped.
        const FieldDef &def = m_boundDefs.at(slot);
        f->m_size = def.size;
        f->m_required = def.required;
        f->m_readOnly = def.readOnly;
        f->m_providerFlags.inKey = def.inKey;
        f->m_providerFlags.inWhere = def.inWhere;
    }
    m_fields = m_boundFields;
    m_fieldDefs = m_boundDefs;
    m_columnFieldsKnown = false;
}

// A rehearsal of the first pass of bindFields that changes no field. The matching and the
// overriding of type and size must stay the same in both, or rows would be converted to other
// types than the fields end up with. An Integer column under a field declared LargeInt comes out
// as LargeInt.
QList<FieldDef> DataSet::boundDefs(const QList<FieldDef> &incoming) const
{
    QList<FieldDef> defs = incoming;
    QList<bool> used(defs.size(), false);
    for (const auto &owned : m_ownedFields) {
        const Field *f = owned.get();
        if (!f->m_persistent || f->m_kind != FieldKind::Data)
            continue;
        int i = 0;
        while (i < defs.size() && (used.at(i) || !sameName(defs.at(i).name, f->m_fieldName)))
            ++i;
        if (i == defs.size())
            databaseError(QStringLiteral("No se encontró el campo '%1'").arg(f->m_fieldName));
        used[i] = true;
        // Written only where it changes something, so the usual packet whose columns already say what
        // the declared fields do is not copied.
        if (defs.at(i).type != f->m_dataType)
            defs[i].type = f->m_dataType;
        if (f->m_size > 0 && defs.at(i).size != f->m_size)
            defs[i].size = f->m_size;
    }
    return defs;
}

void DataSet::normalizeRows(QList<VariantList> &rows) const
{
    normalizeRows(rows, m_fieldDefs);
}

// Brings the values to the storage type of their columns and raises at the first row of the wrong
// width or value that cannot be converted. Rows before that point may have been changed already,
// so a caller that must stay intact on failure passes a list of its own, as loadData does.
void DataSet::normalizeRows(QList<VariantList> &rows, const QList<FieldDef> &defs) const
{
    const qsizetype width = defs.size();
    QList<VarType> want(width);
    QList<FieldType> types(width);
    QList<int> sizes(width);
    for (qsizetype c = 0; c < width; ++c) {
        types[c] = defs.at(c).type;
        want[c] = Field::storageType(types.at(c));
        sizes[c] = defs.at(c).size;
    }
    // Rows usually arrive in the right types: read through const references so that the rows, which
    // share their storage with the packet they came from, are copied only where a value changes.
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const VariantList &row = std::as_const(rows).at(r);
        if (row.size() != width)
            databaseError(QStringLiteral("La fila %1 tiene %2 valores y el conjunto de datos %3 columnas")
                              .arg(r + 1)
                              .arg(row.size())
                              .arg(width));
        for (qsizetype c = 0; c < width; ++c) {
            const Variant &v = row.at(c);
            const VarType t = v.type();
            // Nulls need no conversion, and a column without a storage type takes its values as
            // they come.
            if (t == VarType::Null || want.at(c) == VarType::Empty)
                continue;
            if (t == want.at(c)) {
                if (t == VarType::String) {
                    // An empty string already has the right type but is still handed to
                    // convertValue, which decides what is stored for it.
                    if (!v.toString().isEmpty())
                        continue;
                } else if (t == VarType::DateTime) {
                    const DateTime d = v.toDateTime();
                    // The storage type is the same for the three date and time types, so the parts
                    // are checked too: a Date column holding 10:30 beside the day, or a Time
                    // column holding a day, needs converting. A DateTime column accepts both
                    // parts.
                    if ((types.at(c) != FieldType::Date || !d.hasTime()) &&
                        (types.at(c) != FieldType::Time || d.datePart().isZero()))
                        continue;
                } else {
                    continue;
                }
            }
            // Text columns pass 0 in place of their size, so the declared length plays no part in
            // converting incoming texts. This write access is what makes the row detach from
            // storage it shares.
            rows[r][c] = Field::convertValue(types.at(c), isTextType(types.at(c)) ? 0 : sizes.at(c), v);
        }
    }
}

void DataSet::loadData(QList<FieldDef> defs, QList<VariantList> rows)
{
    // The rows are read against the columns as they are about to be bound before anything changes, so
    // data that cannot be taken (a declared field without its column, a value its column cannot hold)
    // leaves the dataset as it was.
    const QList<FieldDef> bound = boundDefs(defs);
    normalizeRows(rows, bound);
    bindFields(bound);
    // The buffer and the insert position refer to the old rows and would be meaningless against
    // the new ones.
    dropEditBuffer();
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (VariantList &values : rows) {
        Row row;
        row.values = std::move(values);
        row.id = newRowId();
        m_rows.append(std::move(row));
    }
    rows.clear();
    rebuildView();
    const int n = viewCount();
    // A position of -1 stands for no record; an empty result is at both ends at once.
    m_pos = n > 0 ? 0 : -1;
    m_bof = true;
    m_eof = n == 0;
    // Skipped during open, which is still inactive at this point and sends its own notices. The
    // change to Browse comes before the calculation because calculateCurrent works on the edit
    // buffer in an editing state, and that has just been emptied.
    if (isActive()) {
        if (m_state != DataSetState::Browse)
            setState(DataSetState::Browse);
        calculateCurrent();
        notifyDataSetChanged();
    }
}

// --- state

void DataSet::setState(DataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    notifyStateChanged();
}

void DataSet::checkActive() const
{
    if (!isActive())
        databaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"));
}

void DataSet::checkInactive() const
{
    if (isActive())
        databaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos abierto"));
}

// Settles a pending edit before an operation that needs the cursor free. If post raises, for
// instance over a required field, the exception stops the caller's operation too.
void DataSet::checkBrowseMode()
{
    checkActive();
    if (!isEditing())
        return;
    // Controls hand over their text first, since doing so may set m_modified, and that flag
    // decides between posting and cancelling.
    notifyUpdateData();
    if (m_modified)
        post();
    else
        cancel();
}

void DataSet::databaseError(const QString &message) const
{
    const QString n = name();
    throw EDatabaseError(n.isEmpty() ? message : n + QStringLiteral(": ") + message);
}

void DataSet::fire(DataSetEvent event)
{
    const DataSetNotifyEvent &h = m_handlers[static_cast<std::size_t>(event)];
    if (!h)
        return;
    // A handler may replace itself; the copy keeps the running one alive.
    const DataSetNotifyEvent run = h;
    run(*this);
}

void DataSet::open()
{
    if (isActive())
        return;
    // Fired outside the try block: an exception from the handler stops the open before there is
    // anything to undo.
    fire(DataSetEvent::BeforeOpen);
    QList<FieldDef> defs;
    QList<VariantList> rows;
    try {
        openData(defs, rows);
        loadData(std::move(defs), std::move(rows));
    } catch (...) {
        m_rows.clear();
        m_view.clear();
        m_pos = -1;
        m_bof = m_eof = true;
        // A second failure while cleaning up is swallowed so that the caller gets the exception
        // that made the open fail.
        try {
            closeData();
        } catch (...) {
        }
        throw;
    }
    // The dataset counts as open only once its rows and fields are in place, so whoever receives
    // the state notice finds them ready.
    setState(DataSetState::Browse);
    calculateCurrent();
    notifyDataSetChanged();
    fire(DataSetEvent::AfterOpen);
    if (!isEmpty())
        fire(DataSetEvent::AfterScroll);
}

void DataSet::close()
{
    if (!isActive())
        return;
    // The handler runs while the rows and an unfinished edit are still there, and an exception
    // from it keeps the dataset open. After it the edit is dropped, not posted.
    fire(DataSetEvent::BeforeClose);
    dropEditBuffer();
    m_modified = false;
    closeData();
    m_rows.clear();
    m_view.clear();
    m_viewActive = false;
    m_pos = -1;
    m_bof = m_eof = true;
    // The fields the data brought leave the field list; they are kept aside for a reopen that brings
    // the same columns, so pointers to them stay valid.
    QList<Field *> declared;
    for (Field *f : std::as_const(m_fields)) {
        if (f->m_persistent)
            declared.append(f);
    }
    m_fields = declared;
    m_columnFieldsKnown = false;
    // Announced last, when rows, view and dynamic fields are gone, so controls do not read a
    // half-closed dataset.
    setState(DataSetState::Inactive);
    notifyDataSetChanged();
    fire(DataSetEvent::AfterClose);
}

void DataSet::refresh()
{
    checkBrowseMode();
    fire(DataSetEvent::BeforeRefresh);
    // The place is remembered as a number, not as a record: from position 7, a refresh that
    // returns four records ends on position 3. Position 0 needs no move because loadData already
    // puts the cursor there.
    const int oldPos = m_pos;
    QList<FieldDef> defs;
    QList<VariantList> rows;
    openData(defs, rows);
    loadData(std::move(defs), std::move(rows));
    const int n = viewCount();
    if (n > 0 && oldPos > 0)
        moveTo(qMin(oldPos, n - 1), false, false);
    fire(DataSetEvent::AfterRefresh);
}

// --- editing

void DataSet::dropEditBuffer()
{
    // Leaves m_state and m_modified alone; the callers set them, in the order their notices need.
    m_editBuffer.clear();
    m_editCalc.clear();
    m_insertStoreIndex = -1;
}

// The new record exists only in the edit buffer until it is posted. No row is added to the store,
// and m_insertStoreIndex remembers where it will go.
void DataSet::beginInsertAppend(bool append)
{
    checkActive();
    if (!canModify())
        databaseError(readOnlyMessage());
    checkBrowseMode();
    fire(DataSetEvent::BeforeInsert);
    fire(DataSetEvent::BeforeScroll);
    // Read after the pending edit is settled and the handlers have run, as each of these may have
    // moved the cursor.
    const int current = storeIndexAt(m_pos);
    m_posBeforeInsert = m_pos;
    // With ten records and the current one at store index 4, insert aims at 4, just before it, and
    // append at 10. Without a current record both aim at the end.
    m_insertStoreIndex = (append || current < 0) ? static_cast<int>(m_rows.size()) : current;
    m_editBuffer = VariantList(m_fieldDefs.size(), Variant::null());
    m_editCalc = VariantList(m_calcCount, Variant::null());
    m_modified = false;
    setState(DataSetState::Insert);
    try {
        // The handler sets defaults through the fields, and setFieldValue takes values only in an
        // editing state, so the state is changed before this.
        fire(DataSetEvent::OnNewRecord);
    } catch (...) {
        // The new record never existed: back to the record the cursor was on.
        dropEditBuffer();
        m_modified = false;
        m_pos = m_posBeforeInsert;
        setState(DataSetState::Browse);
        notifyDataSetChanged();
        throw;
    }
    // Defaults are not the user's changes: moving away from an untouched new record drops it.
    m_modified = false;
    if (hasCalcFields())
        calculateFields(&m_editBuffer, m_editCalc);
    notifyDataSetChanged();
    fire(DataSetEvent::AfterInsert);
    fire(DataSetEvent::AfterScroll);
}

void DataSet::insert()
{
    beginInsertAppend(false);
}

void DataSet::append()
{
    beginInsertAppend(true);
}

void DataSet::edit()
{
    checkActive();
    if (isEditing())
        return;
    // There is no record to edit in an empty view, so a new one is started.
    if (viewCount() == 0) {
        insert();
        return;
    }
    if (!canModify())
        databaseError(readOnlyMessage());
    fire(DataSetEvent::BeforeEdit);
    // The reference is taken after the BeforeEdit handler, which could change the rows and leave
    // an earlier one dangling.
    Row &row = m_rows[currentStoreIndex()];
    if (hasCalcFields() && row.calc.size() != m_calcCount)
        calculateFields(&row.values, row.calc);
    // From here on the edit works on copies. The stored record stays as it was until post, so
    // cancel has only to drop them.
    m_editBuffer = row.values;
    m_editCalc = row.calc;
    m_modified = false;
    setState(DataSetState::Edit);
    fire(DataSetEvent::AfterEdit);
}

void DataSet::checkRequiredFields()
{
    for (const Field *f : std::as_const(m_fields)) {
        // Read-only fields are exempt because setFieldValue refuses to fill them. The first empty
        // field raises, with the record still being edited.
        if (f->m_kind != FieldKind::Data || !f->m_required || f->m_readOnly)
            continue;
        if (f->m_slot < 0 || f->m_slot >= m_editBuffer.size() || m_editBuffer.at(f->m_slot).isNullOrEmpty())
            throw EDatabaseError(QStringLiteral("El campo '%1' debe tener un valor").arg(f->displayLabel()));
    }
}

void DataSet::post()
{
    checkActive();
    if (!isEditing())
        return;
    // The order matters: the controls hand over their text, then BeforePost can still complete the
    // record, and only then are the required fields checked.
    notifyUpdateData();
    fire(DataSetEvent::BeforePost);
    checkRequiredFields();
    int storeIndex = -1;
    if (m_state == DataSetState::Insert) {
        storeIndex = m_insertStoreIndex;
        // Buffer and state are untouched until writeRecord returns, so when it raises the record
        // stays in insert state with its values.
        writeRecord(storeIndex, true, m_editBuffer);
    } else {
        storeIndex = currentStoreIndex();
        writeRecord(storeIndex, false, m_editBuffer);
    }
    // The record is followed by its id because its place in the view can change with its values,
    // or it can drop out of a filter.
    const quint64 id = storeIndex >= 0 && storeIndex < m_rows.size() ? m_rows.at(storeIndex).id : 0;
    dropEditBuffer();
    m_modified = false;
    setState(DataSetState::Browse);
    resyncView(id);
    fire(DataSetEvent::AfterPost);
}

// Stores the values directly, without marking the record as changed. An override has to put a new
// record at storeIndex, where post looks for its id. The calculated values of a new row are left
// empty, and their wrong size makes the first read compute them.
void DataSet::writeRecord(int storeIndex, bool inserting, const VariantList &values)
{
    if (inserting) {
        Row row;
        row.values = values;
        row.id = newRowId();
        // The index is limited to the valid range, in which the size itself means the end.
        m_rows.insert(qBound(0, storeIndex, static_cast<int>(m_rows.size())), std::move(row));
        return;
    }
    Row &row = m_rows[storeIndex];
    row.values = values;
    row.calc.clear(); // the record changed: its calculated values are computed again
}

void DataSet::removeRecord(int storeIndex)
{
    m_rows.removeAt(storeIndex);
}

void DataSet::cancel()
{
    checkActive();
    if (!isEditing())
        return;
    fire(DataSetEvent::BeforeCancel);
    // Called while the state and the edit buffer are still those of the cancelled edit.
    cancelRecord();
    const bool wasInsert = m_state == DataSetState::Insert;
    dropEditBuffer();
    m_modified = false;
    // Back to where the cursor stood before the insert; in an empty view this gives -1, no record.
    if (wasInsert)
        m_pos = qMin(m_posBeforeInsert, viewCount() - 1);
    setState(DataSetState::Browse);
    const int si = currentStoreIndex();
    // The values are cleared because calculateCurrent skips a record whose calculated values have
    // the right size. It must run after the return to Browse, or it would calculate the edit
    // buffer.
    if (si >= 0 && hasCalcFields()) {
        m_rows[si].calc.clear();
        calculateCurrent();
    }
    notifyDataSetChanged();
    fire(DataSetEvent::AfterCancel);
}

void DataSet::deleteRecord()
{
    checkActive();
    // A new record is not in the store yet, so deleting it amounts to cancelling it, with the
    // cancel events and not the delete ones.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (viewCount() == 0)
        databaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos vacío"));
    if (!canModify())
        databaseError(readOnlyMessage());
    fire(DataSetEvent::BeforeDelete);
    fire(DataSetEvent::BeforeScroll);
    // Taken before the removal, which changes the view.
    const bool wasLast = m_pos == viewCount() - 1;
    removeRecord(currentStoreIndex());
    // The edit goes with its record, without cancel events. This comes after the removal, so a
    // removeRecord that raises leaves the edit open.
    if (m_state == DataSetState::Edit) {
        dropEditBuffer();
        m_modified = false;
        setState(DataSetState::Browse);
    }
    resyncView(0);
    // Deleting the last record ends a forward walk: the record the cursor falls back to was visited.
    if (wasLast)
        m_eof = true;
    fire(DataSetEvent::AfterDelete);
    fire(DataSetEvent::AfterScroll);
}

UpdateStatus DataSet::updateStatus() const
{
    // The new record has no row to take a status from, and the cursor still points at the record
    // where the insert began.
    if (m_state == DataSetState::Insert)
        return UpdateStatus::Inserted;
    const int si = currentStoreIndex();
    return si >= 0 ? m_rows.at(si).status : UpdateStatus::Unmodified;
}

// --- field access

const VariantList *DataSet::activeValues() const
{
    // A context set by calculateFields or readRecord goes before the state; this is how fields
    // read a record other than the current one. The pointer returned lasts only until the rows or
    // the buffer change.
    if (m_context)
        return m_context->values;
    switch (m_state) {
    case DataSetState::Edit:
    case DataSetState::Insert:
        return &m_editBuffer;
    case DataSetState::Inactive:
        return nullptr;
    default:
        break;
    }
    const int si = storeIndexAt(m_pos);
    return si >= 0 ? &m_rows.at(si).values : nullptr;
}

// Chooses as activeValues does, but may compute: a stored record whose calculated values have the
// wrong size is calculated here on first use. The edit buffer is only resized with nulls.
VariantList *DataSet::activeCalc()
{
    if (m_context)
        return m_context->calc;
    switch (m_state) {
    case DataSetState::Edit:
    case DataSetState::Insert:
        if (m_editCalc.size() != m_calcCount)
            m_editCalc = VariantList(m_calcCount, Variant::null());
        return &m_editCalc;
    case DataSetState::Inactive:
        return nullptr;
    default:
        break;
    }
    const int si = storeIndexAt(m_pos);
    if (si < 0)
        return nullptr;
    Row &row = m_rows[si];
    if (row.calc.size() != m_calcCount)
        calculateFields(&row.values, row.calc);
    return &row.calc;
}

Variant DataSet::fieldValue(const Field &field) const
{
    const int slot = field.m_slot;
    // A negative slot marks a field not bound to any column, which reads as null without raising.
    if (slot < 0)
        return Variant::null();
    if (field.m_kind == FieldKind::Data) {
        const VariantList *values = activeValues();
        if (!values || slot >= values->size())
            return Variant::null();
        return values->at(slot);
    }
    // Calculated values are computed on first use and kept with the record.
    const VariantList *calc = const_cast<DataSet *>(this)->activeCalc();
    if (!calc || slot >= calc->size())
        return Variant::null();
    return calc->at(slot);
}

Variant DataSet::fieldOldValue(const Field &field) const
{
    // Calculated and lookup fields keep no earlier value, so the present one stands in.
    if (field.m_kind != FieldKind::Data)
        return fieldValue(field);
    const int slot = field.m_slot;
    const Row *row = nullptr;
    if (m_context) {
        row = m_context->row;
    } else if (m_state == DataSetState::Insert) {
        return Variant::null();
    } else {
        const int si = currentStoreIndex();
        row = si >= 0 ? &m_rows.at(si) : nullptr;
    }
    if (!row || slot < 0 || slot >= row->values.size() || row->status == UpdateStatus::Inserted)
        return Variant::null();
    // Reads the stored row and never the edit buffer. A field fetched as 5, posted as 7 and now
    // being edited to 9 gives 5 from the original values; on an unmodified record the stored value
    // is itself the fetched one.
    if (row->status == UpdateStatus::Modified && slot < row->original.size())
        return row->original.at(slot);
    return row->values.at(slot);
}

void DataSet::setFieldValue(Field &field, const Variant &value)
{
    // During a calculation only calculated fields can be written, straight into the buffer being
    // filled: no validation, no change event, no notice, and the record does not count as
    // modified.
    if (m_state == DataSetState::CalcFields) {
        if (field.m_kind != FieldKind::Calculated || !m_context || !m_context->calc)
            throw EDatabaseError(
                QStringLiteral("El campo '%1' no se puede modificar").arg(field.displayName()));
        (*m_context->calc)[field.m_slot] = field.convert(value);
        return;
    }
    // A context means that the fields show a record being read through readRecord, so writing to
    // the edit buffer could hit a different record.
    if (!isEditing() || m_context)
        databaseError(notEditingMessage());
    if (field.m_readOnly)
        throw EDatabaseError(QStringLiteral("El campo '%1' no se puede modificar").arg(field.displayName()));
    if (field.m_slot < 0)
        databaseError(QStringLiteral("No se encontró el campo '%1'").arg(field.m_fieldName));
    // Converted before anything is touched, so a value the field cannot take changes nothing and
    // the validation handler sees what would be stored.
    const Variant converted = field.convert(value);
    if (field.m_onValidate) {
        // The handler reads the new value through the field; throwing keeps the old one.
        field.m_validating = true;
        field.m_validatingValue = converted;
        // Ends the validation also when the handler throws; otherwise the field would go on
        // showing the refused value.
        ScopeExit endValidation{[&field] {
            field.m_validating = false;
            field.m_validatingValue = Variant();
        }};
        const FieldNotifyEvent validate = field.m_onValidate;
        validate(field);
    }
    // A lookup field stores no value of its own here; the choice is written to the key fields
    // instead.
    if (field.m_kind == FieldKind::Lookup) {
        setLookupKeys(field, converted);
    } else if (field.m_kind == FieldKind::Data) {
        m_editBuffer[field.m_slot] = converted;
        m_modified = true;
        // With automatic calculation off, the calculated values are left as they are while data
        // fields change.
        if (m_autoCalcFields && hasCalcFields())
            calculateFields(&m_editBuffer, m_editCalc);
    } else {
        // A value set on a calculated field from outside a calculation does not mark the record as
        // modified and lasts until the next calculation, which starts by clearing the buffer.
        if (m_editCalc.size() != m_calcCount)
            m_editCalc = VariantList(m_calcCount, Variant::null());
        m_editCalc[field.m_slot] = converted;
    }
    // Raised once the value is stored, so the handler reads the new one; the controls are told
    // after it.
    if (field.m_onChange) {
        const FieldNotifyEvent change = field.m_onChange;
        change(field);
    }
    notifyRecordChanged(&field);
}

void DataSet::setLookupKeys(Field &field, const Variant &value)
{
    // Choosing a lookup value means choosing the record of the lookup dataset that shows it: this
    // record's key fields take that record's key values.
    const QList<Field *> keys = resolveFields(field.m_keyFields);
    Variant keyValues = Variant::null();
    DataSet *source = field.m_lookupDataSet;
    // The search runs backwards: the result field is matched and the key fields are returned. A
    // cleared value, or a lookup dataset that is not set or is closed, leaves the result null and
    // so clears the keys.
    if (!value.isNullOrEmpty() && source && source->isActive())
        keyValues = source->lookup(field.m_lookupResultField, value, field.m_lookupKeyFields);
    for (int i = 0; i < keys.size(); ++i) {
        // One key arrives as a plain value, several as an array matched by position: for "A;B" and
        // the values 3 and 7, A takes 3 and B takes 7. A key without a counterpart becomes null.
        Variant v = Variant::null();
        if (keys.size() == 1 && !keyValues.isArray())
            v = keyValues;
        else if (keyValues.isArray() && i < keyValues.arraySize())
            v = keyValues.at(i);
        keys.at(i)->setValue(v);
    }
}

// The key values come from the record whose calculation is under way, through the context. Several
// keys are sent as an array in the order of m_keyFields, so m_lookupKeyFields has to list its
// fields in that same order.
Variant DataSet::lookupFieldValue(const Field &field)
{
    DataSet *source = field.m_lookupDataSet;
    if (!source || !source->isActive() || field.m_keyFields.isEmpty())
        return Variant::null();
    const QList<Field *> keys = resolveFields(field.m_keyFields);
    Variant keyValues;
    if (keys.size() == 1) {
        keyValues = keys.at(0)->value();
    } else {
        VariantList values;
        for (const Field *k : keys)
            values.append(k->value());
        keyValues = Variant(values);
    }
    return source->lookup(field.m_lookupKeyFields, keyValues, field.m_lookupResultField);
}

void DataSet::calculateFields(const VariantList *values, VariantList &calc)
{
    // Refilled in place when the buffer is this record's own and of the right size, as it is every
    // time a field of the record being edited changes.
    calc.fill(Variant::null(), m_calcCount);
    // Makes the fields read the given values and write to the given buffer, whichever record they
    // belong to. The outer context is kept because a calculation can start inside readRecord.
    Context ctx{values, &calc, m_context ? m_context->row : nullptr};
    Context *const prevContext = m_context;
    const DataSetState prevState = m_state;
    m_context = &ctx;
    // Assigned directly and not through setState, so controls get no notice of this passing state.
    // The guard below puts state and context back even when a handler throws.
    m_state = DataSetState::CalcFields;
    ScopeExit restore{[&] {
        m_context = prevContext;
        m_state = prevState;
    }};
    // Lookups are filled in before the event so that the handler can use their values.
    if (m_lookupCount > 0) {
        for (const Field *f : std::as_const(m_fields)) {
            if (f->m_kind == FieldKind::Lookup && f->m_slot >= 0 && f->m_slot < calc.size())
                calc[f->m_slot] = lookupFieldValue(*f);
        }
    }
    fire(DataSetEvent::OnCalcFields);
}

// An edit is calculated anew on each call, a stored record only when its calculated values are
// missing or of the wrong size.
void DataSet::calculateCurrent()
{
    if (!hasCalcFields())
        return;
    if (isEditing()) {
        calculateFields(&m_editBuffer, m_editCalc);
        return;
    }
    const int si = storeIndexAt(m_pos);
    if (si < 0)
        return;
    Row &row = m_rows[si];
    if (row.calc.size() != m_calcCount)
        calculateFields(&row.values, row.calc);
}

// Lets fn read any record of the view through the ordinary fields without moving the cursor or
// sending scroll events. row is a view position, and one without a record raises.
void DataSet::readRecord(int row, const std::function<void()> &fn)
{
    checkActive();
    const int si = storeIndexAt(row);
    if (si < 0)
        databaseError(QStringLiteral("Registro no encontrado"));
    Row &stored = m_rows[si];
    Context ctx;
    // Insert state is left out on purpose of the match: m_pos then still names a stored record, as
    // the new one has no place in the view.
    if (m_state == DataSetState::Edit && row == m_pos) {
        // The record being edited reads as it is being edited, so a grid shows the pending change.
        if (hasCalcFields() && m_editCalc.size() != m_calcCount)
            calculateFields(&m_editBuffer, m_editCalc);
        ctx = Context{&m_editBuffer, &m_editCalc, &stored};
    } else {
        if (hasCalcFields() && stored.calc.size() != m_calcCount)
            calculateFields(&stored.values, stored.calc);
        ctx = Context{&stored.values, &stored.calc, &stored};
    }
    // Saved and put back so that fn may itself call readRecord for another row.
    Context *const prevContext = m_context;
    m_context = &ctx;
    ScopeExit restore{[&] { m_context = prevContext; }};
    fn();
}

// --- controls

void DataSet::disableControls()
{
    // Calls nest, and only the outermost one clears the flags, so changes noted under an outer
    // call are not lost.
    if (m_disableCount++ == 0) {
        m_stateChangedWhileDisabled = false;
        m_dataChangedWhileDisabled = false;
    }
}

void DataSet::enableControls()
{
    // Two calls to disableControls need two of these before notices flow again; a call too many
    // has no effect.
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    // The flags are copied and cleared before sending, because a control may disable and enable
    // again in answer. However many changes were held back, a source gets at most one notice of
    // each kind, and a state change brings a data notice with it.
    const bool stateChanged = m_stateChangedWhileDisabled;
    const bool dataChanged = m_dataChangedWhileDisabled || stateChanged;
    m_stateChangedWhileDisabled = false;
    m_dataChangedWhileDisabled = false;
    // The loop runs over a copy because a source may attach or detach while it is being notified.
    // The notify functions below do the same.
    const QList<DataSource *> sources = m_dataSources;
    if (stateChanged) {
        for (DataSource *s : sources)
            s->sendStateChanged();
    }
    if (dataChanged) {
        for (DataSource *s : sources)
            s->sendDataChanged();
    }
}

void DataSet::notifyDataSetChanged()
{
    if (controlsDisabled()) {
        m_dataChangedWhileDisabled = true;
        return;
    }
    const QList<DataSource *> sources = m_dataSources;
    for (DataSource *s : sources)
        s->sendDataChanged();
}

void DataSet::notifyRecordChanged(Field *field)
{
    if (controlsDisabled()) {
        // Which field changed is not remembered, so enableControls later sends a notice for the
        // whole data.
        m_dataChangedWhileDisabled = true;
        return;
    }
    const QList<DataSource *> sources = m_dataSources;
    for (DataSource *s : sources)
        s->sendRecordChanged(field);
}

void DataSet::notifyStateChanged()
{
    if (controlsDisabled()) {
        m_stateChangedWhileDisabled = true;
        return;
    }
    const QList<DataSource *> sources = m_dataSources;
    for (DataSource *s : sources)
        s->sendStateChanged();
}

void DataSet::notifyUpdateData()
{
    // Pending edits of controls belong to the record whatever the controls show, so this is sent even
    // while controls are disabled.
    const QList<DataSource *> sources = m_dataSources;
    for (DataSource *s : sources)
        s->sendUpdateData();
}

void DataSet::attachDataSource(DataSource *source)
{
    // Attaching twice is ignored, as a second entry would make the source receive every notice
    // twice.
    if (source && !m_dataSources.contains(source))
        m_dataSources.append(source);
}

void DataSet::detachDataSource(DataSource *source)
{
    m_dataSources.removeAll(source);
}

} // namespace quorva
