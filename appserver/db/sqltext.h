#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace quorva::appserver {

enum class SqlTokenKind {
    Space,
    Comment,    // "-- …" to the end of the line, or "/* … */"
    Word,       // a keyword or an unquoted name
    QuotedName, // "name", [name] or `name`
    String,     // 'text' with '' for a quote inside
    Number,     // 12, 12.5, .5, 1e3
    Parameter,  // :NAME
    Operator,   // = <> != < <= > >= + - * / % || :: and the like
    Punct,      // ( ) , ; .
};

struct SqlToken
{
    SqlTokenKind kind = SqlTokenKind::Space;
    QString text; // exactly as written
    // Word and QuotedName: the name without quotes; Parameter: the name after the colon, upper-cased
    // (parameters match without regard to case, as the suite's datasets match them).
    QString name;

    bool isSignificant() const { return kind != SqlTokenKind::Space && kind != SqlTokenKind::Comment; }
    bool isName() const { return kind == SqlTokenKind::Word || kind == SqlTokenKind::QuotedName; }
    // An unquoted word equal to `upperWord` (ASCII, given in upper case) without regard to case.
    bool isWord(const char *upperWord) const;
    bool isPunct(char c) const;
    bool isOperator(const char *op) const;
    bool isComparison() const; // = == <> != < <= > >=
};

// Splits statement text into tokens, the way the engines read it: literals, quoted names and comments
// are single tokens, so nothing inside them is ever taken for a parameter or a keyword. Throws
// quorva::Exception for a literal, quoted name or comment that is never closed.
QList<SqlToken> tokenizeSql(const QString &text);

enum class SqlStatementKind { Empty, Select, Insert, Update, Delete, Other };

// One statement text in the suite's dialect, analysed once for the server: how many statements it holds,
// what kind the first is, the table it works on and its named parameters.
//
// Parameters are ":NAME" outside literals, quoted names and comments ("::" is a cast, not a parameter).
// They are numbered by first appearance: the same name appearing again is the same parameter and binds
// the same value.
//
// The main table is the table a statement updates: the first table of the outermost FROM of a SELECT,
// the target of INSERT INTO, UPDATE and DELETE (with or without FROM, as the suite writes
// "DELETE NM_HJEFE WHERE …"). It is empty when the statement names no plain table there (a sub-query).
class SuiteStatement
{
public:
    explicit SuiteStatement(const QString &text); // throws quorva::Exception for lexical errors
    // The analysis of text, shared between calls: the server runs the same few texts over and over (every
    // call checks its session with one), and on a short statement tokenizing is most of the server's work.
    // Throws as the constructor does; a text that fails is not kept.
    static std::shared_ptr<const SuiteStatement> parsed(const QString &text);

    const QString &text() const { return m_text; }
    // qHash(text(), QHashSeed::globalSeed()), worked out once: the text keys the caches of every call.
    size_t textHash() const { return m_textHash; }
    const QList<SqlToken> &tokens() const { return m_tokens; }
    SqlStatementKind kind() const { return m_kind; }
    // Statements separated by ';' at the outer level; a final ';' and trailing comments add none.
    int statementCount() const { return m_statementCount; }
    const QStringList &parameterNames() const { return m_parameters; } // upper case, first appearance
    int parameterIndex(const QString &name) const;                     // -1 when absent
    const QString &mainTable() const { return m_mainTable; }           // upper case
    // True when any name token (quoted or not, qualified or not) equals `name`, ignoring case.
    bool mentionsName(const QString &name) const;
    // Upper-cased names of the columns an INSERT lists, in order; empty for other statements.
    const QStringList &insertColumns() const { return m_insertColumns; }

private:
    void analyse();

    QString m_text;
    size_t m_textHash = 0;
    QList<SqlToken> m_tokens;
    SqlStatementKind m_kind = SqlStatementKind::Empty;
    int m_statementCount = 0;
    QStringList m_parameters;
    QString m_mainTable;
    QStringList m_insertColumns;
};

} // namespace quorva::appserver
