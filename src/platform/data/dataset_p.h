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

inline bool isTextType(FieldType type)
{
    return type == FieldType::String || type == FieldType::WideString || type == FieldType::Memo;
}

} // namespace quorva::datasetdetail
