#pragma once

#include <QString>

namespace quorva {

// Trimming as the suite trims: every character up to and including the blank (code points 0–32) goes
// from the ends; other white space (a no-break space) stays.
QString trim(const QString &text);
QString trimLeft(const QString &text);
QString trimRight(const QString &text);

// Unicode upper and lower case, accented Spanish letters included ("señor" → "SEÑOR").
QString upperCase(const QString &text);
QString lowerCase(const QString &text);
bool sameText(const QString &a, const QString &b); // case-insensitive equality

// A quoted SQL literal: single quotes around, every single quote inside doubled.
QString quotedStr(const QString &text);

// Position (1-based, 0 when absent) of needle in text, as the suite's Pos.
int pos(const QString &needle, const QString &text);
// The suite's Copy: 1-based start; out-of-range parts are clipped, never an error.
QString copy(const QString &text, int start, int count);

} // namespace quorva
