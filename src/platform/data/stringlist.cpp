#include "stringlist.h"

#include "platform/core/exception.h"

namespace quorva {

namespace {

// QList checks indexes only in debug builds; an index from a caller's arithmetic must never write
// outside the list in a release build.
void checkIndex(qsizetype index, qsizetype limit)
{
    if (index < 0 || index > limit)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
}

} // namespace

QString StringList::joinLines(const QStringList &lines)
{
    QString result;
    for (const QString &line : lines) {
        result += line;
        result += QLatin1String("\r\n");
    }
    return result;
}

namespace {

// The lines of text; canonical tells whether joinLines() of them gives text back unchanged (every line
// break is CR LF and the text is empty or ends with one).
QStringList splitText(const QString &text, bool &canonical)
{
    QStringList lines;
    canonical = true;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        else
            canonical = false;
        start = i + 1;
    }
    if (start < n) {
        lines.append(text.mid(start));
        canonical = false;
    }
    return lines;
}

} // namespace

QStringList StringList::splitLines(const QString &text)
{
    bool canonical = false;
    return splitText(text, canonical);
}

const QString &StringList::at(int index) const
{
    checkIndex(index, m_lines.size() - 1);
    return m_lines.at(index);
}

QString StringList::text() const
{
    if (!m_textKnown) {
        m_text = joinLines(m_lines);
        m_textKnown = true;
    }
    return m_text;
}

void StringList::setText(const QString &text)
{
    bool canonical = false;
    m_lines = splitText(text, canonical);
    // A text already in the lines' own form is their text: it is kept rather than joined again.
    if (canonical)
        m_text = text;
    m_textKnown = canonical;
    changed();
}

void StringList::add(const QString &line)
{
    m_lines.append(line);
    m_textKnown = false;
    changed();
}

void StringList::insert(int index, const QString &line)
{
    checkIndex(index, m_lines.size());
    m_lines.insert(index, line);
    m_textKnown = false;
    changed();
}

void StringList::replace(int index, const QString &line)
{
    checkIndex(index, m_lines.size() - 1);
    m_lines.replace(index, line);
    m_textKnown = false;
    changed();
}

void StringList::removeAt(int index)
{
    checkIndex(index, m_lines.size() - 1);
    m_lines.removeAt(index);
    m_textKnown = false;
    changed();
}

void StringList::clear()
{
    m_lines.clear();
    m_textKnown = false;
    changed();
}

void StringList::assign(const QStringList &lines)
{
    beginUpdate();
    m_lines = lines;
    m_textKnown = false;
    changed();
    endUpdate();
}

void StringList::beginUpdate()
{
    ++m_updateCount;
}

void StringList::endUpdate()
{
    if (m_updateCount > 0 && --m_updateCount == 0 && m_pendingChange) {
        m_pendingChange = false;
        if (m_onChange)
            m_onChange();
    }
}

void StringList::changed()
{
    if (m_updateCount > 0) {
        m_pendingChange = true;
        return;
    }
    if (m_onChange)
        m_onChange();
}

} // namespace quorva
