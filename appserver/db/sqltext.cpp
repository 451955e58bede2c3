/*
 * Splits SQL text into tokens and works out from them what its first statement is, which table it
 * is mainly about and which parameters the text names. The tokenizer knows only lexical rules, so
 * keywords reach the analysis as plain words and are recognised there by comparison and
 * parenthesis depth. SuiteStatement tokenizes in its constructor and analyses at once; after that
 * the lookups only read. The usual way in is the shared cache, which hands out one immutable
 * parsed object per text to callers on different threads. Unclosed quotes or block comments throw
 * before anything is cached.
 */
#include "sqltext.h"

#include "platform/core/exception.h"

#include <QHash>
#include <mutex>

namespace quorva::appserver {

namespace {

// Letters are judged by Unicode, so accented names need no quoting. A digit cannot start a name,
// which is what lets the tokenizer try numbers first.
bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNamePart(QChar c)
{
    // '$' and '#' belong to names in the engines the suite was written for (Oracle's V$ views, "COD#").
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('#');
}

// The offset counts from zero, while the message gives a position counted from one.
[[noreturn]] void unterminated(const char *what, int offset)
{
    throw Exception(QStringLiteral("Sentencia SQL mal formada: %1 sin cerrar en la posición %2")
                        .arg(QString::fromLatin1(what))
                        .arg(offset + 1));
}

// Scans a quoted item that starts at `start` with `open` and ends with `close`; a doubled closing
// character stands for itself. Returns the index just past the closing character.
int scanQuoted(const QString &s, int start, QChar close, const char *what)
{
    int i = start + 1;
    const int n = s.size();
    while (i < n) {
        if (s.at(i) == close) {
            // Brackets have no doubling: the first ']' ends the name. For the other quotes a pair
            // is stepped over whole, so 'it''s' is scanned to its seventh character instead of
            // ending at the fourth.
            if (i + 1 < n && s.at(i + 1) == close && close != QLatin1Char(']')) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    unterminated(what, start);
}

// Needs both delimiters present, which scanQuoted guarantees by throwing otherwise. Doubled quotes
// shrink to one, so "A""B" gives A"B, while bracketed text is taken as it is.
QString unquote(const QString &quoted)
{
    const QChar open = quoted.at(0);
    const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
    QString inner = quoted.mid(1, quoted.size() - 2);
    if (close != QLatin1Char(']'))
        inner.replace(QString(2, close), QString(close));
    return inner;
}

} // namespace

// Only unquoted words match, so a column quoted as "FROM" is never taken for the keyword.
bool SqlToken::isWord(const char *upperWord) const
{
    return kind == SqlTokenKind::Word && text.compare(QLatin1String(upperWord), Qt::CaseInsensitive) == 0;
}

bool SqlToken::isPunct(char c) const
{
    return kind == SqlTokenKind::Punct && text.size() == 1 && text.at(0) == QLatin1Char(c);
}

bool SqlToken::isOperator(const char *op) const
{
    return kind == SqlTokenKind::Operator && text == QLatin1String(op);
}

bool SqlToken::isComparison() const
{
    if (kind != SqlTokenKind::Operator)
        return false;
    static const char *const ops[] = {"=", "==", "<>", "!=", "<", "<=", ">", ">="};
    for (const char *op : ops) {
        if (text == QLatin1String(op))
            return true;
    }
    return false;
}

// The token texts, joined in order, give back the input exactly, because blanks and comments are
// kept as tokens too. Each branch moves i forward by at least one character, which is what ends
// the loop. The order of the branches matters where they share a first character.
QList<SqlToken> tokenizeSql(const QString &s)
{
    QList<SqlToken> out;
    const int n = s.size();
    int i = 0;
    auto push = [&](SqlTokenKind kind, int start, int end, QString name = {}) {
        out.append(SqlToken{kind, s.mid(start, end - start), std::move(name)});
    };
    while (i < n) {
        const QChar c = s.at(i);
        const QChar next = i + 1 < n ? s.at(i + 1) : QChar();
        const int start = i;
        if (c.isSpace()) {
            while (i < n && s.at(i).isSpace())
                ++i;
            push(SqlTokenKind::Space, start, i);
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            // The line break stays out of the comment and becomes part of the following Space
            // token.
            while (i < n && s.at(i) != QLatin1Char('\n'))
                ++i;
            push(SqlTokenKind::Comment, start, i);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const int close = s.indexOf(QLatin1String("*/"), i + 2);
            if (close < 0)
                unterminated("comentario", start);
            i = close + 2;
            push(SqlTokenKind::Comment, start, i);
        } else if (c == QLatin1Char('\'')) {
            i = scanQuoted(s, i, QLatin1Char('\''), "texto");
            push(SqlTokenKind::String, start, i);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            i = scanQuoted(s, i, close, "nombre entre comillas");
            const QString text = s.mid(start, i - start);
            // The text keeps its quotes for writing the statement out again, and the name is the
            // bare form used for comparing.
            out.append(SqlToken{SqlTokenKind::QuotedName, text, unquote(text)});
        } else if (c.isDigit() || (c == QLatin1Char('.') && next.isDigit())) {
            while (i < n && s.at(i).isDigit())
                ++i;
            if (i < n && s.at(i) == QLatin1Char('.')) {
                ++i;
                while (i < n && s.at(i).isDigit())
                    ++i;
            }
            if (i < n && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
                int j = i + 1;
                if (j < n && (s.at(j) == QLatin1Char('+') || s.at(j) == QLatin1Char('-')))
                    ++j;
                // The exponent is taken only when a digit follows. "1e-5" is one number, but "1e"
                // yields the number 1 and then the word e, since i has not moved past the 1.
                if (j < n && s.at(j).isDigit()) {
                    i = j;
                    while (i < n && s.at(i).isDigit())
                        ++i;
                }
            }
            push(SqlTokenKind::Number, start, i);
        } else if (isNameStart(c)) {
            while (i < n && isNamePart(s.at(i)))
                ++i;
            const QString word = s.mid(start, i - start);
            // A qualified name is not joined here: "APP.CLI" gives a word, a point and a word.
            out.append(SqlToken{SqlTokenKind::Word, word, word});
        } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
            // Must be tested before parameters, or the second colon of "X::date" would start a
            // parameter named DATE.
            i += 2;
            push(SqlTokenKind::Operator, start, i);
        } else if (c == QLatin1Char(':') && (isNameStart(next) || next.isDigit())) {
            ++i;
            while (i < n && isNamePart(s.at(i)))
                ++i;
            // The name drops the colon and goes to upper case, so ":cod" and ":COD" are the same
            // parameter. The text keeps its original spelling.
            push(SqlTokenKind::Parameter, start, i, s.mid(start + 1, i - start - 1).toUpper());
        } else if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',') ||
                   c == QLatin1Char(';') || c == QLatin1Char('.')) {
            ++i;
            push(SqlTokenKind::Punct, start, i);
        } else {
            static const char *const twoChar[] = {"<=", ">=", "<>", "!=", "==", "||"};
            // At the last character mid() returns just that one, so no pair matches. Any character
            // not recognised earlier also ends up here as a one-character operator rather than an
            // error.
            const QString pair = s.mid(i, 2);
            bool matched = false;
            for (const char *op : twoChar) {
                if (pair == QLatin1String(op)) {
                    matched = true;
                    break;
                }
            }
            i += matched ? 2 : 1;
            push(SqlTokenKind::Operator, start, i);
        }
    }
    return out;
}

// The hash uses the process-wide seed, so it has meaning only within this run and must not be
// stored.
SuiteStatement::SuiteStatement(const QString &text)
    : m_text(text)
    , m_textHash(qHash(text, QHashSeed::globalSeed()))
    , m_tokens(tokenizeSql(text))
{
    analyse();
}

std::shared_ptr<const SuiteStatement> SuiteStatement::parsed(const QString &text)
{
    // Texts composed with literals differ on every call; the bound keeps them from growing the cache
    // without end, and starting afresh is cheaper than tracking which entries are least used.
    constexpr qsizetype bound = 2048;
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const SuiteStatement>> cache;
    {
        // The lock is released before parsing, so a long text does not hold up other threads. Two
        // threads may then parse the same text at once; the later insert replaces the earlier
        // entry, and both results are equally good.
        std::lock_guard guard(lock);
        if (auto it = cache.constFind(text); it != cache.constEnd())
            return *it;
    }
    auto statement = std::make_shared<const SuiteStatement>(text);
    std::lock_guard guard(lock);
    // Clearing drops only the cache's own references: statements still held by callers live on
    // through their shared pointers.
    if (cache.size() >= bound)
        cache.clear();
    cache.insert(text, statement);
    return statement;
}

// Positions follow the first appearance in the text, from zero. The name is given without its
// colon in any case, and -1 means the text has no such parameter.
int SuiteStatement::parameterIndex(const QString &name) const
{
    return m_parameters.indexOf(name.toUpper());
}

// Compares whole tokens, so CLI is not found inside CLIENTES. It looks through the entire text,
// not just the first statement.
bool SuiteStatement::mentionsName(const QString &name) const
{
    for (const SqlToken &t : m_tokens) {
        if (t.isName() && t.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void SuiteStatement::analyse()
{
    // Significant tokens only, with their parenthesis depth, so the outer level is easy to tell.
    struct Item
    {
        const SqlToken *token;
        int depth;
    };
    QList<Item> items;
    int depth = 0;
    bool pendingStatement = false;
    for (const SqlToken &t : m_tokens) {
        if (!t.isSignificant())
            continue;
        // Parameters are gathered from all statements of the text, and a repeated one keeps its
        // first position.
        if (t.kind == SqlTokenKind::Parameter && !m_parameters.contains(t.name))
            m_parameters.append(t.name);
        // Empty statements do not count: "SELECT 1;;" is one statement, since the second semicolon
        // finds nothing pending.
        if (t.isPunct(';') && depth == 0) {
            if (pendingStatement)
                ++m_statementCount;
            pendingStatement = false;
            continue;
        }
        // The depth is stored before the parenthesis itself changes it. In "SELECT (A)" the
        // opening one has depth 0, while A and the closing one have depth 1.
        if (m_statementCount == 0)
            items.append(Item{&t, depth});
        pendingStatement = true;
        if (t.isPunct('('))
            ++depth;
        else if (t.isPunct(')') && depth > 0)
            --depth;
    }
    if (pendingStatement)
        ++m_statementCount;
    if (items.isEmpty())
        return;

    // Items of the first statement only from here on.
    auto nameAt = [&](int index) -> QString {
        // A possibly qualified name ("SCHEMA.TABLE"): the last part is the table.
        if (index >= items.size() || !items[index].token->isName())
            return {};
        QString name = items[index].token->name;
        // Each step skips a point and the part after it, so "APP.DBO.CLI" ends at CLI. A
        // parenthesis in place of a name, as in "FROM (SELECT", gives an empty string.
        while (index + 2 < items.size() && items[index + 1].token->isPunct('.') &&
               items[index + 2].token->isName()) {
            index += 2;
            name = items[index].token->name;
        }
        return name.toUpper();
    };
    // Looking at depth 0 alone passes over the FROM of a subquery or of "EXTRACT(YEAR FROM F)".
    auto firstOuter = [&](const char *word, int from) {
        for (int i = from; i < items.size(); ++i) {
            if (items[i].depth == 0 && items[i].token->isWord(word))
                return i;
        }
        return -1;
    };

    // Leading parentheses are skipped so that "(SELECT" is still recognised as a query.
    int first = 0;
    while (first < items.size() && items[first].token->isPunct('('))
        ++first;
    if (first >= items.size()) {
        m_kind = SqlStatementKind::Other;
        return;
    }
    const SqlToken &head = *items[first].token;
    if (head.isWord("SELECT")) {
        m_kind = SqlStatementKind::Select;
    } else if (head.isWord("WITH")) {
        // A common table expression introduces whatever statement follows it at the outer level.
        m_kind = SqlStatementKind::Other;
        // The bodies of the table expressions lie inside parentheses and are passed over, so the
        // first outer verb decides. With a writing verb the kind stays Other, and no main table is
        // looked for.
        for (int i = first + 1; i < items.size(); ++i) {
            if (items[i].depth != 0)
                continue;
            const SqlToken &t = *items[i].token;
            if (t.isWord("SELECT")) {
                m_kind = SqlStatementKind::Select;
                break;
            }
            if (t.isWord("INSERT") || t.isWord("UPDATE") || t.isWord("DELETE") || t.isWord("REPLACE")) {
                m_kind = SqlStatementKind::Other;
                break;
            }
        }
    } else if (head.isWord("INSERT")) {
        m_kind = SqlStatementKind::Insert;
    } else if (head.isWord("UPDATE")) {
        m_kind = SqlStatementKind::Update;
    } else if (head.isWord("DELETE")) {
        m_kind = SqlStatementKind::Delete;
    } else {
        m_kind = SqlStatementKind::Other;
    }

    switch (m_kind) {
    case SqlStatementKind::Select: {
        const int from = firstOuter("FROM", first);
        // After WITH this can be the name of the expression itself: "WITH X AS (SELECT A FROM T)
        // SELECT A FROM X" gives X.
        if (from >= 0)
            m_mainTable = nameAt(from + 1);
        break;
    }
    case SqlStatementKind::Insert: {
        // Searching for INTO, rather than taking the next word, allows for words in between, as in
        // "INSERT OR REPLACE INTO".
        const int into = firstOuter("INTO", first);
        if (into >= 0) {
            m_mainTable = nameAt(into + 1);
            // Steps past the rest of a qualified name to reach the column list. In "INSERT INTO
            // APP.CLI (COD)" INTO is item 1, so i goes from 3, the point, to 5, the parenthesis.
            // Without a list, as in "INSERT INTO CLI VALUES (1)", the columns stay empty.
            int i = into + 2;
            while (i + 1 < items.size() && items[i].token->isPunct('.'))
                i += 2;
            if (i < items.size() && items[i].token->isPunct('(')) {
                for (++i; i < items.size() && !items[i].token->isPunct(')'); ++i) {
                    if (items[i].token->isName())
                        m_insertColumns.append(items[i].token->name.toUpper());
                }
            }
        }
        break;
    }
    case SqlStatementKind::Update: {
        int i = first + 1;
        // Skips OR and the word after it, so "UPDATE OR IGNORE CLI" gives CLI.
        if (i < items.size() && items[i].token->isWord("OR"))
            i += 2;
        m_mainTable = nameAt(i);
        break;
    }
    case SqlStatementKind::Delete: {
        int i = first + 1;
        // FROM is optional here, so "DELETE CLI" and "DELETE FROM CLI" give the same table.
        if (i < items.size() && items[i].token->isWord("FROM"))
            ++i;
        m_mainTable = nameAt(i);
        break;
    }
    default:
        break;
    }
}

} // namespace quorva::appserver
