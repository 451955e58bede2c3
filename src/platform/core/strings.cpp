#include "strings.h"

#include <algorithm>

namespace quorva {

namespace {

// Control characters and the blank; QString::trimmed() would also take the no-break space and other
// Unicode white space, which the suite's texts keep (a value padded with U+00A0 stays as stored).
bool isTrimmed(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace

QString trim(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isTrimmed(text[first]))
        ++first;
    while (last > first && isTrimmed(text[last - 1]))
        --last;
    return first == 0 && last == text.size() ? text : text.mid(first, last - first);
}

QString trimLeft(const QString &text)
{
    qsizetype first = 0;
    while (first < text.size() && isTrimmed(text[first]))
        ++first;
    return first == 0 ? text : text.mid(first);
}

QString trimRight(const QString &text)
{
    qsizetype last = text.size();
    while (last > 0 && isTrimmed(text[last - 1]))
        --last;
    return last == text.size() ? text : text.left(last);
}

QString upperCase(const QString &text)
{
    // Qt's mapping is the Unicode one and does not depend on the process locale, so "ñ" becomes "Ñ"
    // on every workstation and server alike.
    return text.toUpper();
}

QString lowerCase(const QString &text)
{
    return text.toLower();
}

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString quotedStr(const QString &text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

int pos(const QString &needle, const QString &text)
{
    if (needle.isEmpty())
        return 0;
    return static_cast<int>(text.indexOf(needle) + 1);
}

QString copy(const QString &text, int start, int count)
{
    // A start before the text counts from its first character without shortening the count; 64-bit
    // arithmetic keeps start + count from overflowing.
    const qsizetype from = start < 1 ? 0 : qsizetype(start) - 1;
    if (count <= 0 || from >= text.size())
        return QString();
    return text.mid(from, std::min<qsizetype>(count, text.size() - from));
}

} // namespace quorva
