/*
 * Keeps a list of the stored rows that pass the filter and moves a cursor through it. Two
 * numberings run side by side: store indices count positions in m_rows, view positions such as
 * m_pos count positions in the filtered list, and without an active filter they are the same.
 * Filtering and searching read a row by pointing m_context at it for a moment, so Field::value()
 * answers for that row while the cursor stays put. Public moves call checkBrowseMode() first, then
 * set the position and flags, recalculate and notify.
 */
#include "dataset.h"
#include "dataset_p.h"
#include "filterexpression.h"
#include "platform/core/exception.h"

namespace quorva {

using datasetdetail::isTextType;
using datasetdetail::ScopeExit;

// --- view and cursor

int DataSet::viewCount() const
{
    return static_cast<int>(m_viewActive ? m_view.size() : m_rows.size());
}

// With m_view holding 2, 5, 7, position 1 gives store index 5; without a filter it gives 1. Out of
// range gives -1.
int DataSet::storeIndexAt(int viewPos) const
{
    if (viewPos < 0 || viewPos >= viewCount())
        return -1;
    return m_viewActive ? m_view.at(viewPos) : viewPos;
}

// The inverse of storeIndexAt(). A stored row that the filter hides also gives -1.
int DataSet::viewPosOf(int storeIndex) const
{
    if (storeIndex < 0 || storeIndex >= m_rows.size())
        return -1;
    if (!m_viewActive)
        return storeIndex;
    return static_cast<int>(m_view.indexOf(storeIndex));
}

// Insert gives -1 whatever m_pos holds, so bookmark() yields an empty bookmark during an insert.
int DataSet::currentStoreIndex() const
{
    if (m_state == DataSetState::Insert || m_state == DataSetState::Inactive)
        return -1;
    return storeIndexAt(m_pos);
}

// Id 0 stands for no row, which lets resyncView(0) mean that there is no record to keep.
int DataSet::storeIndexOf(quint64 rowId) const
{
    if (rowId == 0)
        return -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == rowId)
            return i;
    }
    return -1;
}

void DataSet::rebuildView()
{
    // Switching filtering on without an expression or a handler leaves the view inactive, and
    // positions stay store indices.
    m_viewActive = m_filtered && (m_filterExpr || m_onFilterRecord);
    m_view.clear();
    if (!m_viewActive)
        return;
    // Binding comes before any row is tested. A filter set while the dataset was closed has not
    // been bound by setFilter().
    if (m_filterExpr)
        m_filterExpr->bind(*this);
    for (int i = 0; i < m_rows.size(); ++i) {
        if (passesFilter(i))
            m_view.append(i);
    }
}

// Runs the expression first and the handler only on rows it accepted, so a row must pass both. The
// handler starts with accept true and can only reject.
bool DataSet::passesFilter(int storeIndex)
{
    Row &row = m_rows[storeIndex];
    // A size other than m_calcCount marks calculated values that are missing, as after resync()
    // clears them; the filter may read such fields.
    if (hasCalcFields() && row.calc.size() != m_calcCount)
        calculateFields(&row.values, row.calc);
    Context ctx{&row.values, &row.calc, &row};
    Context *const prevContext = m_context;
    const DataSetState prevState = m_state;
    m_context = &ctx;
    m_state = DataSetState::Filter;
    // Restores context and state on an exception too; otherwise m_context would keep pointing at a
    // local that is gone.
    ScopeExit restore{[&] {
        m_context = prevContext;
        m_state = prevState;
    }};
    bool accept = true;
    if (m_filterExpr)
        accept = m_filterExpr->evaluate(m_filterOptions);
    if (accept && m_onFilterRecord) {
        // The copy keeps the callable alive while it runs, even if it replaces m_onFilterRecord.
        const FilterRecordEvent handler = m_onFilterRecord;
        handler(*this, accept);
    }
    return accept;
}

void DataSet::resync(quint64 keepRowId)
{
    // The caller changed rows without saying which, so no kept calculated value can be trusted.
    for (Row &row : m_rows)
        row.calc.clear();
    resyncView(keepRowId);
}

// Keeps the cursor on the given row if it is still in the view, else near its old position:
// position 4 with three rows left becomes 2. An empty view gives -1 with both end flags set.
void DataSet::resyncView(quint64 keepRowId)
{
    const int oldPos = m_pos;
    rebuildView();
    const int n = viewCount();
    int pos = -1;
    if (keepRowId != 0)
        pos = viewPosOf(storeIndexOf(keepRowId));
    if (pos < 0 && n > 0)
        pos = qBound(0, oldPos, n - 1);
    m_pos = pos;
    m_bof = n == 0;
    m_eof = n == 0;
    calculateCurrent();
    notifyDataSetChanged();
}

// Sets the cursor without scroll events or checks, so callers pass a valid position, or -1 for an
// empty view. Calculation precedes the notification so that listeners read current values.
void DataSet::moveTo(int viewPos, bool bofFlag, bool eofFlag)
{
    m_pos = viewPos;
    m_bof = bofFlag;
    m_eof = eofFlag;
    calculateCurrent();
    notifyDataSetChanged();
}

void DataSet::scrollTo(int viewPos, bool bofFlag, bool eofFlag)
{
    fire(DataSetEvent::BeforeScroll);
    moveTo(viewPos, bofFlag, eofFlag);
    fire(DataSetEvent::AfterScroll);
}

bool DataSet::gotoStoreIndex(int storeIndex)
{
    // Must come before the position lookup, because settling a pending edit can change the view.
    checkBrowseMode();
    const int pos = viewPosOf(storeIndex);
    if (pos < 0)
        return false;
    scrollTo(pos, false, false);
    return true;
}

// --- navigation

int DataSet::recordCount() const
{
    return isActive() ? viewCount() : 0;
}

// Counts from 1 within the view; 0 means no current record and -1 a record being inserted.
int DataSet::recNo() const
{
    if (!isActive())
        return 0;
    if (m_state == DataSetState::Insert)
        return -1;
    return m_pos >= 0 ? m_pos + 1 : 0;
}

int DataSet::insertPosition() const
{
    if (m_state != DataSetState::Insert)
        return -1;
    // Append puts the record after the last one; insert before the record that was current.
    if (m_insertStoreIndex >= m_rows.size() || m_posBeforeInsert < 0)
        return viewCount();
    return m_posBeforeInsert;
}

void DataSet::first()
{
    checkBrowseMode();
    const int n = viewCount();
    scrollTo(n > 0 ? 0 : -1, true, n == 0);
}

void DataSet::last()
{
    checkBrowseMode();
    const int n = viewCount();
    scrollTo(n > 0 ? n - 1 : -1, n == 0, true);
}

void DataSet::next()
{
    moveBy(1);
}

void DataSet::prior()
{
    moveBy(-1);
}

// Returns the signed number of records really moved. From position 3 of 6, a distance of 5 stops
// at 5, returns 2 and sets m_eof, since 8 is past 5. A distance of 2 also stops at 5 but leaves
// m_eof false, so a loop on next() ends only at the call after the last record.
int DataSet::moveBy(int distance)
{
    checkBrowseMode();
    fire(DataSetEvent::BeforeScroll);
    const int n = viewCount();
    int moved = 0;
    if (n == 0) {
        m_pos = -1;
        m_bof = m_eof = true;
    } else if (distance > 0 && !m_eof) {
        const int target = qMin(m_pos + distance, n - 1);
        moved = target - m_pos;
        // Asking for more than there is leaves the cursor on the last record, at the end.
        moveTo(target, false, m_pos + distance > n - 1);
    } else if (distance < 0 && !m_bof) {
        const int target = qMax(m_pos + distance, 0);
        moved = target - m_pos;
        moveTo(target, m_pos + distance < 0, false);
    }
    fire(DataSetEvent::AfterScroll);
    return moved;
}

void DataSet::setRecNo(int recNo)
{
    checkBrowseMode();
    if (recNo < 1 || recNo > viewCount() || recNo == m_pos + 1)
        return;
    scrollTo(recNo - 1, false, false);
}

// --- search

bool DataSet::matches(const QList<Field *> &keys, const VariantList &values, int options) const
{
    const Qt::CaseSensitivity cs =
        (options & LocateCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // value() reads the row m_context points at, so findRecord() sets that before each call. Every
    // key has to match.
    for (int i = 0; i < keys.size(); ++i) {
        const Variant v = keys.at(i)->value();
        const Variant &want = values.at(i);
        // A null wanted value matches only a null field, even with LocatePartialKey, where an
        // empty prefix would match any text.
        if (want.isNullOrEmpty()) {
            if (!v.isNullOrEmpty())
                return false;
            continue;
        }
        if (v.isNullOrEmpty())
            return false;
        if (isTextType(keys.at(i)->dataType())) {
            const QString a = v.toString();
            const QString b = want.toString();
            if (options & LocatePartialKey) {
                if (!a.startsWith(b, cs))
                    return false;
            } else if (a.compare(b, cs) != 0) {
                return false;
            }
            continue;
        }
        bool incomparable = false;
        if (compareValues(v, want, false, &incomparable) != 0 || incomparable)
            return false;
    }
    return true;
}

// Returns a view position, so rows hidden by the filter are not found. The cursor does not move.
int DataSet::findRecord(const QString &keyFields, const Variant &values, int options)
{
    const QList<Field *> keys = resolveFields(keyFields);
    if (keys.isEmpty())
        return -1;
    VariantList wanted;
    if (keys.size() == 1) {
        wanted.append(values.isArray() && values.arraySize() == 1 ? values.at(0) : values);
    } else {
        if (!values.isArray() || values.arraySize() != keys.size())
            databaseError(
                QStringLiteral("Se esperaban %1 valores para '%2'").arg(keys.size()).arg(keyFields));
        wanted = values.toList();
    }
    bool needsCalc = false;
    for (int i = 0; i < keys.size(); ++i) {
        Field *key = keys.at(i);
        needsCalc = needsCalc || key->m_kind != FieldKind::Data;
        // Text keys skip convert(), which would cut the wanted value to the field size: "ABCDEFG"
        // for a size of 5 would become "ABCDE" and match another record.
        if (wanted.at(i).isNullOrEmpty() || isTextType(key->dataType()))
            continue;
        try {
            wanted[i] = key->convert(wanted.at(i));
        } catch (const EConvertError &) {
            return -1; // a value the field cannot hold matches no record
        }
    }
    Context *const prevContext = m_context;
    ScopeExit restore{[&] { m_context = prevContext; }};
    const int n = viewCount();
    for (int pos = 0; pos < n; ++pos) {
        Row &row = m_rows[storeIndexAt(pos)];
        if (needsCalc && row.calc.size() != m_calcCount)
            calculateFields(&row.values, row.calc);
        Context ctx{&row.values, &row.calc, &row};
        m_context = &ctx;
        const bool found = matches(keys, wanted, options);
        // Reset before ctx goes out of scope at the end of each pass; the guard above covers
        // exceptions.
        m_context = prevContext;
        if (found)
            return pos;
    }
    return -1;
}

bool DataSet::locate(const QString &keyFields, const Variant &values, int options)
{
    checkBrowseMode();
    const int pos = findRecord(keyFields, values, options);
    if (pos < 0)
        return false;
    scrollTo(pos, false, false);
    return true;
}

// Unlike locate(), neither leaves an edit nor moves the cursor. One result field gives its bare
// value, several give an array in the order named, and no match gives null.
Variant DataSet::lookup(const QString &keyFields, const Variant &values, const QString &resultFields)
{
    checkActive();
    const int pos = findRecord(keyFields, values, 0);
    if (pos < 0)
        return Variant::null();
    const QList<Field *> results = resolveFields(resultFields);
    Variant result = Variant::null();
    readRecord(pos, [&] {
        if (results.size() == 1) {
            result = results.at(0)->value();
            return;
        }
        VariantList list;
        for (const Field *f : results)
            list.append(f->value());
        result = Variant(list);
    });
    return result;
}

// --- filters

void DataSet::refilter()
{
    if (!isActive() || !m_filtered)
        return;
    checkBrowseMode();
    rebuildView();
    // The old position may lie outside the rebuilt view, so the cursor restarts at the first
    // record.
    first();
}

// Parsing and binding come before any member changes, so a refused expression leaves the old
// filter in force. A blank one removes the expression but not the handler.
void DataSet::setFilter(const QString &expression)
{
    std::shared_ptr<FilterExpression> parsed;
    if (!expression.trimmed().isEmpty()) {
        parsed = FilterExpression::parse(expression);
        if (isActive())
            parsed->bind(*this); // an unknown field is refused now, not at the next move
    }
    if (isActive() && m_filtered)
        checkBrowseMode();
    m_filterText = expression;
    m_filterExpr = parsed;
    refilter();
}

void DataSet::setFiltered(bool filtered)
{
    if (m_filtered == filtered)
        return;
    if (isActive())
        checkBrowseMode();
    m_filtered = filtered;
    // refilter() would do nothing when filtering is switched off, yet the view must be rebuilt
    // then too.
    if (isActive()) {
        rebuildView();
        first();
    }
}

void DataSet::setFilterOptions(int options)
{
    if (m_filterOptions == options)
        return;
    m_filterOptions = options;
    if (m_filterExpr)
        refilter();
}

void DataSet::setOnFilterRecord(FilterRecordEvent handler)
{
    m_onFilterRecord = std::move(handler);
    refilter();
}

// --- bookmarks

Bookmark DataSet::bookmark() const
{
    const int si = currentStoreIndex();
    return si >= 0 ? Bookmark{m_rows.at(si).id} : Bookmark{};
}

// True for a row that is stored but filtered out, for which gotoBookmark() still raises an error.
bool DataSet::bookmarkValid(const Bookmark &bookmark) const
{
    return bookmark.isValid() && storeIndexOf(bookmark.id) >= 0;
}

void DataSet::gotoBookmark(const Bookmark &bookmark)
{
    checkBrowseMode();
    const int pos = viewPosOf(storeIndexOf(bookmark.id));
    if (pos < 0)
        databaseError(QStringLiteral("Registro no encontrado"));
    scrollTo(pos, false, false);
}

} // namespace quorva
