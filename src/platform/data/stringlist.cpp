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

QStringList StringList::splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    bool pending = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(current);
            current.clear();
            pending = false;
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending)
        lines.append(current);
    return lines;
}

const QString &StringList::at(int index) const
{
    checkIndex(index, m_lines.size() - 1);
    return m_lines.at(index);
}

QString StringList::text() const
{
    return joinLines(m_lines);
}

void StringList::setText(const QString &text)
{
    m_lines = splitLines(text);
    changed();
}

void StringList::add(const QString &line)
{
    m_lines.append(line);
    changed();
}

void StringList::insert(int index, const QString &line)
{
    checkIndex(index, m_lines.size());
    m_lines.insert(index, line);
    changed();
}

void StringList::replace(int index, const QString &line)
{
    checkIndex(index, m_lines.size() - 1);
    m_lines.replace(index, line);
    changed();
}

void StringList::removeAt(int index)
{
    checkIndex(index, m_lines.size() - 1);
    m_lines.removeAt(index);
    changed();
}

void StringList::clear()
{
    m_lines.clear();
    changed();
}

void StringList::assign(const QStringList &lines)
{
    beginUpdate();
    m_lines = lines;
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
