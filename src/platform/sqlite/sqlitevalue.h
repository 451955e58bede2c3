#pragma once

#include "platform/core/variant.h"

struct sqlite3_stmt;

namespace quorva {

// Binds one value to a parameter of a SQLite statement (1-based index) as every SQLite user of ours
// stores it: booleans as 0/1, numbers as integers or doubles, date-times in the canonical storage text
// (platform/core/timestamptext.h), bytes as blobs, empty and null as NULL. Returns SQLite's result code.
// An array is no value SQLite can hold: the caller refuses it with its own message before binding, and
// here it answers SQLITE_MISMATCH.
int bindSqliteValue(sqlite3_stmt *statement, int index, const Variant &value);

} // namespace quorva
