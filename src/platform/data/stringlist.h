#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace quorva {

// Lines of text that tell their owner when they change, as a statement kept as lines does.
//
// text() ends every line with a carriage return and line feed, so a list of one line "a" has the text
// "a\r\n" and an empty list the text "". setText() splits at CR LF, LF or CR; a final line break does not
// add an empty line. Every edit (add, insert, replace, remove, clear, setText, assign) fires the change
// handler once; between beginUpdate() and the matching endUpdate() edits are collected and the handler
// fires once at the end, and only when something was edited. An index outside the list raises Exception
// "List index out of bounds (i)" and changes nothing.
class StringList
{
public:
    StringList() = default;
    explicit StringList(const QStringList &lines)
        : m_lines(lines)
        , m_textKnown(false)
    {}

    int count() const { return m_lines.size(); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    const QString &at(int index) const;
    const QStringList &lines() const { return m_lines; }

    QString text() const;
    void setText(const QString &text);
    static QStringList splitLines(const QString &text);
    static QString joinLines(const QStringList &lines);

    void add(const QString &line);
    void insert(int index, const QString &line);
    void replace(int index, const QString &line);
    void removeAt(int index);
    void clear();
    void assign(const QStringList &lines);

    void beginUpdate();
    void endUpdate();

    using ChangeHandler = std::function<void()>;
    const ChangeHandler &onChange() const { return m_onChange; }
    void setOnChange(ChangeHandler handler) { m_onChange = std::move(handler); }

private:
    void changed();

    QStringList m_lines;
    // text() of m_lines, built on first use after an edit: a statement's owner compares and reads it
    // several times per change.
    mutable QString m_text;
    mutable bool m_textKnown = true;
    ChangeHandler m_onChange;
    int m_updateCount = 0;
    bool m_pendingChange = false;
};

} // namespace quorva
