#pragma once

#include <QChar>

// Character classes that number and date-time patterns read alike. Patterns and the texts they read are
// matched on ASCII only: locale-aware classes would let a full-width digit or a Turkish dotless i change
// what a stored pattern means.
namespace quorva::formatchars {

inline bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"');
}

inline bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

inline char16_t upperAscii(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'a' && u <= u'z' ? char16_t(u - 32) : u;
}

} // namespace quorva::formatchars
