#pragma once

#include "datetime.h"

#include <QString>

namespace quorva {

// Date-times where the engine has no type of its own (SQLite) are stored as text in one canonical form,
// "YYYY-MM-DD HH:MM:SS.mmm", which sorts as the values do. Reading also takes the shorter ISO forms a
// statement may carry as a literal: the date alone ("2024-03-01", midnight), minutes or seconds without
// the fraction, 'T' instead of the blank, '/' instead of '-'. Only year-first forms are read, so the
// meaning of a text never depends on anybody's regional settings.
QString timestampToText(const DateTime &value);
bool timestampFromText(const char *utf8, int size, DateTime &out);
bool timestampFromText(const QString &text, DateTime &out);
// Exactly the canonical form (the width of it included): what only a date-time column can have produced.
bool isCanonicalTimestampText(const QString &text);

} // namespace quorva
