#pragma once

// What the two halves of DataSet (dataset.cpp: fields, state, editing, field access; datasetcursor.cpp:
// the filtered view, the cursor, search, filters and bookmarks) both need.

#include "field.h"

namespace quorva::datasetdetail {

template<typename F>
struct ScopeExit
{
    F f;
    ~ScopeExit() { f(); }
};
template<typename F>
ScopeExit(F) -> ScopeExit<F>;

// Field names compare without regard to case. Names of different lengths are never equal that way (case
// folding maps one character to one), so the length decides most comparisons at once.
inline bool sameName(const QString &a, const QString &b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

inline bool isTextType(FieldType type)
{
    return type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo;
}

} // namespace quorva::datasetdetail
