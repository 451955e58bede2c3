/*
 * Decides whether a SQL text may run on PostgreSQL and, where a plain read touches columns the
 * guard hides, rewrites the text so that those columns come back as NULL. The text is parsed into
 * a JSON tree; a statement other than SELECT, INSERT, UPDATE or DELETE is judged by its type
 * alone, while those four go through Analysis. That class first walks the whole tree, collecting
 * query levels, their FROM items and the column references, then resolves the references to
 * catalogue columns, and last puts its questions to the guard. Hidden columns found on the way
 * lead to a rewritten text, which is parsed and analysed again before it is handed back. Refusals
 * leave as DbError exceptions, so code after a question to the guard runs just when the answer was
 * not a denial.
 */
#include "pgstatementguard.h"

#include "pgdialect.h"
#include "schemacatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <pg_query.h>
#include <set>
#include <vector>

namespace quorva::appserver {

namespace {

using Action = StatementGuard::Action;
using Verdict = StatementGuard::Verdict;

// Never returns: callers rely on the throw to stop, and some use a pointer right after a check
// that ends here.
[[noreturn]] void refuse(const QString &reason)
{
    throw DbError(DbError::Kind::Refused, QStringLiteral("Sentencia no permitida: %1").arg(reason));
}

// The parse tree of a text: its statements, or the parser's message.
struct ParseTree
{
    // Stays false unless a JSON object was read, so each early exit from parse counts as a
    // failure.
    bool ok = false;
    QString error;
    QJsonArray statements;
};

// Gives the statements of the text or an error, never both. What is needed from the parser's
// result is copied into Qt objects before that result is freed.
ParseTree parse(const QByteArray &utf8)
{
    ParseTree tree;
    if (utf8.contains('\0')) {
        // The engine reads the text up to the first NUL; what follows would be judged but not run.
        tree.error = QStringLiteral("la sentencia contiene un carácter nulo");
        return tree;
    }
    // The parser takes a plain C string, which is why the NUL check has to come first.
    PgQueryParseResult result = pg_query_parse(utf8.constData());
    if (result.error) {
        tree.error = QString::fromUtf8(result.error->message);
    } else {
        QJsonParseError jsonError{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray(result.parse_tree), &jsonError);
        if (document.isObject()) {
            tree.ok = true;
            tree.statements = document.object().value(QLatin1String("stmts")).toArray();
        } else {
            // Only a statement nested deeper than the reader allows gets here.
            tree.error = QStringLiteral("la sentencia está anidada demasiado");
        }
    }
    // Reached from the error branch and the success branch alike, so the C result is released once
    // in both cases.
    pg_query_free_parse_result(result);
    return tree;
}

// The one statement node of a statement entry: its type ("SelectStmt") and fields.
std::pair<QString, QJsonObject> statementNode(const QJsonValue &entry)
{
    const QJsonObject stmt = entry.toObject().value(QLatin1String("stmt")).toObject();
    // An entry without a node gives an empty type, which isDml rejects and actionOfCommand maps to
    // Action::Other.
    if (stmt.isEmpty())
        return {};
    // The stmt object wraps its node under a single key, so the first key is the type and its
    // value holds the fields: {"SelectStmt": {...}} gives ("SelectStmt", {...}).
    return {stmt.begin().key(), stmt.begin().value().toObject()};
}

// Maps a statement that is not analysed in depth to the action asked of the guard. The tests run
// from specific to general: "CreateStmt" matches the prefix "Create" and is Schema, "VacuumStmt"
// is found in the list, "CopyStmt" matches nothing and falls to Other.
Action actionOfCommand(const QString &type)
{
    if (type == QLatin1String("TransactionStmt"))
        return Action::Transaction;
    static const char *const schemaPrefixes[] = {"Create", "Alter", "Drop", "Grant"};
    for (const char *p : schemaPrefixes) {
        if (type.startsWith(QLatin1String(p)))
            return Action::Schema;
    }
    static const QSet<QString> schema = {
        QStringLiteral("TruncateStmt"),      QStringLiteral("CommentStmt"),
        QStringLiteral("ReindexStmt"),       QStringLiteral("ClusterStmt"),
        QStringLiteral("VacuumStmt"),        QStringLiteral("RefreshMatViewStmt"),
        QStringLiteral("SecLabelStmt"),      QStringLiteral("ImportForeignSchemaStmt"),
        QStringLiteral("ReassignOwnedStmt"), QStringLiteral("RenameStmt"),
        QStringLiteral("DefineStmt"),        QStringLiteral("IndexStmt"),
        QStringLiteral("ViewStmt"),          QStringLiteral("CompositeTypeStmt"),
        QStringLiteral("RuleStmt"),          QStringLiteral("DropOwnedStmt")};
    if (schema.contains(type))
        return Action::Schema;
    static const QSet<QString> settings = {QStringLiteral("VariableSetStmt"),
                                           QStringLiteral("VariableShowStmt"), QStringLiteral("DiscardStmt"),
                                           QStringLiteral("LoadStmt"), QStringLiteral("ConstraintsSetStmt")};
    if (settings.contains(type))
        return Action::Pragma;
    return Action::Other;
}

// The types whose contents Analysis visits. A type that is not listed here is judged by its name
// alone and its fields are not looked at.
bool isDml(const QString &type)
{
    return type == QLatin1String("SelectStmt") || type == QLatin1String("InsertStmt") ||
           type == QLatin1String("UpdateStmt") || type == QLatin1String("DeleteStmt");
}

// Missing keys turn into empty objects along the chain, so a node that is not a String yields an
// empty text instead of an error.
QString stringOf(const QJsonValue &node)
{
    return node.toObject().value(QLatin1String("String")).toObject().value(QLatin1String("sval")).toString();
}

// Keeps one entry per node, even an empty one, because exposedColumn matches alias column names by
// position.
QStringList stringsOf(const QJsonValue &list)
{
    QStringList out;
    for (const QJsonValue &v : list.toArray())
        out.append(stringOf(v));
    return out;
}

// Works on its own copy. Names from the statement are compared in upper case throughout the
// analysis, so whatever is matched against them has to pass through the same conversion.
QStringList upper(QStringList names)
{
    for (QString &n : names)
        n = n.toUpper();
    return names;
}

// ---- locating a relation's name in the text ----------------------------------------------------------

bool isIdentStart(char c)
{
    // Bytes from 0x80 up belong to UTF-8 sequences, so a letter such as ñ counts as two identifier
    // bytes. The cast is needed because char may be signed, and such a byte would then be
    // negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (static_cast<unsigned char>(c) >= 0x80);
}

bool isIdentChar(char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// Gives the first position at or after pos that is neither white space nor part of a comment. The
// result can equal the size of the text, so callers check the bound before they read a character
// there.
int skipBlanks(const QByteArray &s, int pos)
{
    const int n = int(s.size());
    while (pos < n) {
        const char c = s[pos];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++pos;
        } else if (c == '-' && pos + 1 < n && s[pos + 1] == '-') {
            // Stops on the line break itself, which the next round of the outer loop skips as
            // white space.
            while (pos < n && s[pos] != '\n')
                ++pos;
        } else if (c == '/' && pos + 1 < n && s[pos + 1] == '*') {
            int depth = 1; // block comments nest in this engine's syntax
            pos += 2;
            while (pos < n && depth > 0) {
                if (s[pos] == '/' && pos + 1 < n && s[pos + 1] == '*') {
                    ++depth;
                    pos += 2;
                } else if (s[pos] == '*' && pos + 1 < n && s[pos + 1] == '/') {
                    --depth;
                    pos += 2;
                } else {
                    ++pos;
                }
            }
        } else {
            break;
        }
    }
    return pos;
}

// Past a quoted text starting at pos (quote character q, doubled inside); -1 when it never ends.
int skipQuoted(const QByteArray &s, int pos, char q)
{
    for (++pos; pos < s.size(); ++pos) {
        if (s[pos] != q)
            continue;
        // A doubled quote stands for one character of the content. In "a""b" the quotes at 2 and 3
        // are passed as a pair, the one at 5 closes the name, and 6 is returned.
        if (pos + 1 < s.size() && s[pos + 1] == q) {
            ++pos;
            continue;
        }
        return pos + 1;
    }
    return -1;
}

// The end of a name of `parts` dot-separated identifiers that starts at pos; -1 when the text there is
// not one. Only where the parser said a relation's name begins, so this only measures it: whether it
// measured right is checked by analysing the rewritten text again.
int nameEnd(const QByteArray &s, int pos, int parts)
{
    const int n = int(s.size());
    for (int p = 0; p < parts; ++p) {
        // Blanks and comments may stand on both sides of the dot, so public . t is measured as a
        // two-part name. Blanks after the last part are not included in the result.
        if (p > 0) {
            pos = skipBlanks(s, pos);
            if (pos >= n || s[pos] != '.')
                return -1;
            pos = skipBlanks(s, pos + 1);
        }
        if (pos >= n)
            return -1;
        if (s[pos] == '"') {
            pos = skipQuoted(s, pos, '"');
        } else if ((s[pos] == 'U' || s[pos] == 'u') && pos + 2 < n && s[pos + 1] == '&' &&
                   s[pos + 2] == '"') {
            pos = skipQuoted(s, pos + 2, '"');
            // Checked here and not just at the end of the round, because skipBlanks would
            // otherwise start reading at index -1.
            if (pos < 0)
                return -1;
            const int after = skipBlanks(s, pos);
            // In a U&"..." name an optional UESCAPE 'x' clause belongs to the identifier. If it
            // were left out of the range, it would remain in the rewritten text behind the closing
            // parenthesis. The 7 is the length of the word UESCAPE.
            if (s.mid(after, 7).toUpper() == "UESCAPE") {
                const int literal = skipBlanks(s, after + 7);
                if (literal >= n || s[literal] != '\'')
                    return -1;
                pos = skipQuoted(s, literal, '\'');
            }
        } else if (isIdentStart(s[pos])) {
            while (pos < n && isIdentChar(s[pos]))
                ++pos;
        } else {
            return -1;
        }
        // Catches an unterminated quote from any of the branches above before the next part is
        // measured.
        if (pos < 0)
            return -1;
    }
    return pos;
}

// Doubles the inner quotes, so a"b becomes "a""b". Quoting keeps the case exactly as the parser
// resolved it, which the engine would otherwise fold.
QString quotedIdentifier(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// ---- the analysis --------------------------------------------------------------------------------------

struct Item
{
    // Table is the one kind tied to the catalogue, so it alone yields column reads directly. Cte
    // and Other add none of their own, because the query behind them is analysed in its own level;
    // Join leads to the items it covers.
    enum Kind { Table, Cte, Join, Other };
    Kind kind = Other;
    QString table;           // Table: the catalogue's name
    QString name;            // upper: the alias, or the relation's name
    QString relname;         // as the parser resolved it
    QStringList columnNames; // the alias column list, upper
    // Tells the rewriting whether an alias already follows the name in the text or has to be
    // added.
    bool hasAlias = false;
    // Anything but Read marks the relation as the target that the statement changes.
    Action target = Action::Read;
    int location = -1; // Table: where its name starts in the text (bytes)
    int parts = 1;     // Table: the name's parts (schema.table: 2)
    QList<int> inner;  // Join: the items it joins (indices in the same level)
};

struct Level
{
    // Index of the enclosing level in the analysis, or -1 at the outermost. A level is created
    // after the one it points to, so following outer always goes to smaller indices and ends.
    int outer = -1;
    // Items are only ever appended, since indices into this list are kept by joins and by the
    // statement code.
    QList<Item> items;
    // Set for the level as a whole: one NATURAL join anywhere in the FROM makes all tables of the
    // level count as fully read.
    bool natural = false;
    QStringList usingColumns; // upper
};

struct Reference
{
    // Index of the level where the reference was written, from which the search for its name
    // starts.
    int level = 0;
    // The parts before a star, or all parts without one: t.c gives [T, C], t.* gives [T] with star
    // set, and a bare * gives an empty list.
    QStringList names; // upper
    bool star = false;
};

class Analysis
{
public:
    // The guard, the catalogue and the function set are kept as references and must outlive this
    // object. unknownTable may be null when the caller does not want that answer.
    Analysis(const StatementGuard &guard, const SchemaCatalog &catalog, const QSet<QString> &refusedFunctions,
             bool *unknownTable, bool structural = false)
        : m_structural(structural)
        , m_guard(guard)
        , m_catalog(catalog)
        , m_refusedFunctions(refusedFunctions)
        , m_unknownTable(unknownTable)
    {}

    // Judges the statement of the tree; gives the hidden columns by table.
    void run(const QString &type, const QJsonObject &node)
    {
        // The three steps depend on this order. A subquery in a FROM can refer to items of a level
        // that is still being filled, so references are matched only after the whole tree has been
        // walked, and the guard is asked about columns only once they are matched.
        statement(type, node, -1);
        resolve();
        askAll();
    }

    bool writes() const { return m_writes; }
    bool locks() const { return m_locks; }
    const QHash<QString, QSet<QString>> &hidden() const { return m_hidden; }
    const std::vector<Level> &levels() const { return m_levels; }

private:
    // A denial throws. A Hide answer for a column is recorded and the analysis goes on; what it
    // leads to is settled in askAll for writes and in judge for reads.
    void ask(Action action, const QString &table, const QString &column)
    {
        QString reason;
        const Verdict verdict = m_guard.check(action, table, column, &reason);
        if (verdict == Verdict::Deny)
            refuse(reason.isEmpty() ? QStringLiteral("acceso denegado") : reason);
        if (verdict == Verdict::Hide && !column.isEmpty())
            m_hidden[table].insert(column);
    }

    // Returns an index and not a reference, because adding a level can move the whole vector. A
    // Level or Item reference taken before a nested walk must not be used after it.
    int newLevel(int outer)
    {
        m_levels.push_back(Level{});
        m_levels.back().outer = outer;
        return int(m_levels.size()) - 1;
    }

    // Looks through every WITH scope that is open at this moment, so a subquery also sees the
    // names of the statements around it. The comparison is exact, on the names as the parser
    // resolved them.
    bool isCteName(const QString &name) const
    {
        for (auto it = m_ctes.crbegin(); it != m_ctes.crend(); ++it) {
            if (it->contains(name))
                return true;
        }
        return false;
    }

    // A statement at any depth; outer is the query level whose names it sees.
    void statement(const QString &type, const QJsonObject &node, int outer)
    {
        // MERGE is not in isDml, so the branch below asks about it and returns without visiting
        // its fields. The write has to be noted here, or a WITH containing it would pass as
        // read-only.
        if (type == QLatin1String("MergeStmt")) {
            ask(Action::Other, {}, {});
            m_writes = true;
        }
        // Covers commands met inside another statement; their fields are not walked.
        if (!isDml(type)) {
            ask(actionOfCommand(type), {}, {});
            return;
        }
        const int level = newLevel(outer);
        const QJsonObject with = node.value(QLatin1String("withClause")).toObject();
        const bool hasWith = !with.isEmpty();
        // Comes before the rest of the statement so that the CTE names are in scope for its FROM,
        // its set-operation branches and its expressions. The scope opened here is closed at the
        // end of this method.
        if (hasWith)
            withClause(with, level);

        if (type == QLatin1String("SelectStmt")) {
            if (node.contains(QLatin1String("intoClause")))
                ask(Action::Schema, {}, {}); // SELECT … INTO creates a table
            // A locking read changes no data but still must not count as read-only.
            if (node.contains(QLatin1String("lockingClause")))
                m_locks = true;
            // The two sides of a UNION, INTERSECT or EXCEPT are bare objects without a type key,
            // so walk would not recognise them as statements. They get outer instead of level,
            // since neither side sees names of the other.
            for (const char *branch : {"larg", "rarg"}) {
                if (node.contains(QLatin1String(branch)))
                    statement(QStringLiteral("SelectStmt"), node.value(QLatin1String(branch)).toObject(),
                              outer);
            }
            from(node.value(QLatin1String("fromClause")), level);
            // Whatever field is not handled above is walked, so the select list, WHERE, HAVING,
            // ORDER BY and VALUES rows need no cases of their own. The locking clause is left out
            // because FOR UPDATE OF t names an item already in the FROM, and walking it would look
            // t up as one more table.
            for (auto it = node.begin(); it != node.end(); ++it) {
                static const QSet<QString> done = {
                    QStringLiteral("withClause"),    QStringLiteral("fromClause"),
                    QStringLiteral("larg"),          QStringLiteral("rarg"),
                    QStringLiteral("lockingClause"), QStringLiteral("intoClause")};
                if (!done.contains(it.key()))
                    walk(it.value(), level);
            }
        } else if (type == QLatin1String("InsertStmt")) {
            m_writes = true;
            // Kept as an index: the walks below add items and levels, which would invalidate a
            // reference.
            const int target =
                relation(node.value(QLatin1String("relation")).toObject(), level, Action::Insert);
            // Stays empty when the statement gives no column list; askAll then takes every column
            // of the table as written.
            QStringList columns;
            for (const QJsonValue &c : node.value(QLatin1String("cols")).toArray()) {
                const QJsonObject rt = c.toObject().value(QLatin1String("ResTarget")).toObject();
                columns.append(rt.value(QLatin1String("name")).toString().toUpper());
                walk(rt.value(QLatin1String("indirection")), level);
            }
            m_inserts.append({itemAt(level, target).table, columns});
            // The rows inserted come from a query that does not see the target.
            walk(node.value(QLatin1String("selectStmt")), newLevel(outer));
            const QJsonObject conflict = node.value(QLatin1String("onConflictClause")).toObject();
            if (!conflict.isEmpty()) {
                // ON CONFLICT can read the proposed row under the name EXCLUDED. It is a copy of
                // the target, so EXCLUDED.c counts as reading column c of that table. With Read as
                // its action and no location, the copy is not taken for a second write target or
                // for a name in the text.
                Item excluded = itemAt(level, target);
                excluded.name = QStringLiteral("EXCLUDED");
                excluded.target = Action::Read;
                excluded.location = -1;
                m_levels[level].items.append(excluded);
                walk(conflict.value(QLatin1String("infer")), level);
                const QString table = itemAt(level, target).table; // a copy: walking adds levels
                assignments(conflict.value(QLatin1String("targetList")), table, level);
                walk(conflict.value(QLatin1String("whereClause")), level);
            }
            walk(node.value(QLatin1String("returningList")), level);
        } else if (type == QLatin1String("UpdateStmt")) {
            m_writes = true;
            // The target joins the same level as the FROM items, so an unqualified name in SET or
            // WHERE is matched against all of them.
            const int target =
                relation(node.value(QLatin1String("relation")).toObject(), level, Action::Update);
            from(node.value(QLatin1String("fromClause")), level);
            const QString table = itemAt(level, target).table; // a copy: walking adds levels
            assignments(node.value(QLatin1String("targetList")), table, level);
            walk(node.value(QLatin1String("whereClause")), level);
            walk(node.value(QLatin1String("returningList")), level);
        } else { // DeleteStmt
            m_writes = true;
            relation(node.value(QLatin1String("relation")).toObject(), level, Action::Delete);
            from(node.value(QLatin1String("usingClause")), level);
            walk(node.value(QLatin1String("whereClause")), level);
            walk(node.value(QLatin1String("returningList")), level);
        }
        // Closes the scope that withClause opened. Without this, a CTE name would hide a real
        // table of the same name in statements visited later.
        if (hasWith)
            m_ctes.removeLast();
    }

    // The CTEs: a non-recursive one sees the ones before it, a recursive WITH sees all of its own; the
    // statement sees them all (the scope is left by the caller once the statement is done).
    void withClause(const QJsonObject &with, int level)
    {
        const QJsonArray ctes = with.value(QLatin1String("ctes")).toArray();
        QStringList names;
        for (const QJsonValue &c : ctes)
            names.append(c.toObject()
                             .value(QLatin1String("CommonTableExpr"))
                             .toObject()
                             .value(QLatin1String("ctename"))
                             .toString());
        const bool recursive = with.value(QLatin1String("recursive")).toBool();
        // Opens a scope of its own for this WITH, so an inner WITH does not disturb the names of
        // an outer one.
        m_ctes.append(recursive ? names : QStringList{});
        for (int i = 0; i < ctes.size(); ++i) {
            // For WITH a, b, c the bodies see [], [a] and [a, b] in turn. In WITH t AS (SELECT *
            // FROM t) the inner t is therefore looked up as a table and judged, and does not pass
            // as a CTE.
            if (!recursive)
                m_ctes.last() = names.mid(0, i);
            const QJsonObject cte = ctes[i].toObject().value(QLatin1String("CommonTableExpr")).toObject();
            walk(cte.value(QLatin1String("ctequery")), level);
        }
        m_ctes.last() = names;
    }

    // Each entry is a column written plus the expression that gives its value. SET c = c + 1
    // records an update of C and, through the walk of val, a reference that is later counted as a
    // read of C.
    void assignments(const QJsonValue &targetList, QString table, int level)
    {
        for (const QJsonValue &t : targetList.toArray()) {
            const QJsonObject rt = t.toObject().value(QLatin1String("ResTarget")).toObject();
            m_updates.append({table, rt.value(QLatin1String("name")).toString().toUpper()});
            walk(rt.value(QLatin1String("indirection")), level);
            walk(rt.value(QLatin1String("val")), level);
        }
    }

    // The reference is good only until the next item or level is added, so callers copy what they
    // need before walking on.
    Item &itemAt(int level, int index) { return m_levels[level].items[index]; }

    // A relation named where a table is read or written; gives its index in the level.
    int relation(const QJsonObject &rv, int level, Action target)
    {
        const QString catalogName = rv.value(QLatin1String("catalogname")).toString();
        const QString schema = rv.value(QLatin1String("schemaname")).toString();
        const QString relname = rv.value(QLatin1String("relname")).toString();
        const QJsonObject alias = rv.value(QLatin1String("alias")).toObject();
        Item item;
        item.relname = relname;
        item.hasAlias = !alias.isEmpty();
        // An alias replaces the relation's name as the name to match, but relname is kept too and
        // the resolving accepts either.
        item.name = (item.hasAlias ? alias.value(QLatin1String("aliasname")).toString() : relname).toUpper();
        item.columnNames = upper(stringsOf(alias.value(QLatin1String("colnames"))));
        item.target = target;
        const QString written = schema.isEmpty() ? relname : schema + QLatin1Char('.') + relname;
        // Relies on refuse to throw: the lookup further down uses info right after calling this,
        // without another test.
        const auto foreign = [&] {
            refuse(
                QStringLiteral("la tabla %1 no pertenece a la base de datos de la aplicación").arg(written));
        };
        // Accepts a bare name or one in schema public, in any case. A name with a database part is
        // refused whatever that part says.
        if (!m_structural &&
            (!catalogName.isEmpty() ||
             (!schema.isEmpty() && schema.compare(QLatin1String("public"), Qt::CaseInsensitive) != 0)))
            foreign();
        // Structural questions run without a usable catalogue, so the relation is recorded as
        // Other and no column of it is ever resolved.
        if (m_structural) {
            item.kind = Item::Other;
        } else if (schema.isEmpty() && target == Action::Read && isCteName(relname)) {
            // A CTE is matched just for an unqualified name that is read. public.t and the target
            // of a write always mean a real table, even when a CTE is also called t.
            item.kind = Item::Cte;
        } else {
            const TableInfo *info = m_catalog.table(relname);
            if (!info) {
                // The engine's own relations are all named pg_…; another name may be a table made since
                // the catalogue was read.
                if (m_unknownTable && schema.isEmpty() && !relname.startsWith(QLatin1String("pg_")))
                    *m_unknownTable = true;
                foreign();
            }
            item.kind = Item::Table;
            // From here on the catalogue's spelling is the key, so reads, writes and hidden
            // columns of one table meet under one name however the statement wrote it.
            item.table = info->name;
            // Without a location this is -1, and the rewriting leaves such an item alone.
            item.location = rv.value(QLatin1String("location")).toInt(-1);
            item.parts = schema.isEmpty() ? 1 : 2;
        }
        m_levels[level].items.append(item);
        return int(m_levels[level].items.size()) - 1;
    }

    // The items of a FROM (or USING) list.
    void from(const QJsonValue &value, int level)
    {
        if (value.isArray()) {
            for (const QJsonValue &v : value.toArray())
                from(v, level);
            return;
        }
        const QJsonObject wrapper = value.toObject();
        if (wrapper.isEmpty())
            return;
        const QString type = wrapper.begin().key();
        const QJsonObject node = wrapper.begin().value().toObject();
        Level *l = nullptr;
        // Builds an item for something that has a name but no catalogue entry. Without an alias
        // the name is empty and the item matches no qualifier.
        const auto aliasItem = [&](Item::Kind kind) {
            const QJsonObject alias = node.value(QLatin1String("alias")).toObject();
            Item item;
            item.kind = kind;
            item.hasAlias = !alias.isEmpty();
            item.name = alias.value(QLatin1String("aliasname")).toString().toUpper();
            item.columnNames = upper(stringsOf(alias.value(QLatin1String("colnames"))));
            return item;
        };
        if (type == QLatin1String("RangeVar")) {
            relation(node, level, Action::Read);
        } else if (type == QLatin1String("RangeSubselect")) {
            // The subquery opens its own level below this one, where its reads are recorded.
            // Making this level its outer one lets a LATERAL subquery reach the items beside it.
            walk(node.value(QLatin1String("subquery")), level);
            m_levels[level].items.append(aliasItem(Item::Other));
        } else if (type == QLatin1String("RangeFunction")) {
            walk(node.value(QLatin1String("functions")), level);
            walk(node.value(QLatin1String("coldeflist")), level);
            m_levels[level].items.append(aliasItem(Item::Other));
        } else if (type == QLatin1String("JoinExpr")) {
            // Marks where the items of this join begin. For (a JOIN b ON ...) AS j in an empty
            // level, first is 0 and last is 2, so j becomes item 2 with inner [0, 1]. Items of
            // nested joins fall within the same range.
            const int first = int(m_levels[level].items.size());
            from(node.value(QLatin1String("larg")), level);
            from(node.value(QLatin1String("rarg")), level);
            // Taken only after both sides have been walked, since a subquery in either can add
            // levels and move the vector. For the same reason it is not used after the walk of
            // quals.
            l = &m_levels[level];
            if (node.value(QLatin1String("isNatural")).toBool())
                l->natural = true;
            // USING names columns without a ColumnRef node, so they are noted here and resolve
            // counts them as read in the level's tables.
            l->usingColumns += upper(stringsOf(node.value(QLatin1String("usingClause"))));
            const int last = int(l->items.size());
            // Only an aliased join needs an item, because only its alias can be used as a
            // qualifier. The tables inside have been added either way.
            if (node.contains(QLatin1String("alias"))) {
                Item join = aliasItem(Item::Join);
                for (int i = first; i < last; ++i)
                    join.inner.append(i);
                l->items.append(join);
            }
            walk(node.value(QLatin1String("quals")), level);
        } else if (type == QLatin1String("RangeTableSample")) {
            from(node.value(QLatin1String("relation")), level);
            walk(node.value(QLatin1String("args")), level);
            walk(node.value(QLatin1String("repeatable")), level);
        } else {
            // Passes the wrapper and not the bare node, so that walk still sees the type key.
            walk(value, level);
            if (type == QLatin1String("RangeTableFunc"))
                m_levels[level].items.append(aliasItem(Item::Other));
        }
    }

    // Expressions and whatever else a statement holds: every node of every kind is visited.
    void walk(const QJsonValue &value, int level)
    {
        if (value.isArray()) {
            for (const QJsonValue &v : value.toArray())
                walk(v, level);
            return;
        }
        // Numbers, texts and booleans end the recursion.
        if (!value.isObject())
            return;
        const QJsonObject object = value.toObject();
        // Some fields hold a relation directly, without the {"RangeVar": ...} wrapper. The two
        // field names identify it; otherwise its contents would be walked as plain values and the
        // table would go unjudged.
        if (object.contains(QLatin1String("relname")) && object.contains(QLatin1String("relpersistence"))) {
            relation(object, level, Action::Read); // a relation outside a node wrapper
            return;
        }
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString &key = it.key();
            // A key that starts with a capital is a node type, such as ColumnRef; one in lower
            // case is a field, such as whereClause, and is only passed through.
            if (key.isEmpty() || !key.front().isUpper()) {
                walk(it.value(), level);
                continue;
            }
            node(key, it.value().toObject(), level);
        }
    }

    void node(const QString &type, const QJsonObject &node, int level)
    {
        // Opens a nested statement with the current level as its outer one, so a correlated
        // subquery can refer to the names around it.
        if (type.endsWith(QLatin1String("Stmt"))) {
            statement(type, node, level);
        } else if (type == QLatin1String("ColumnRef")) {
            // Only recorded at this point. The items it may refer to can still be added later in
            // the walk.
            Reference ref;
            ref.level = level;
            for (const QJsonValue &f : node.value(QLatin1String("fields")).toArray()) {
                if (f.toObject().contains(QLatin1String("A_Star")))
                    ref.star = true;
                else
                    ref.names.append(stringOf(f).toUpper());
            }
            m_references.append(ref);
        } else if (type == QLatin1String("FuncCall")) {
            // The name is judged first; the remaining fields, such as arguments, FILTER and OVER,
            // are then walked because they can hold columns and subqueries.
            function(stringsOf(node.value(QLatin1String("funcname"))));
            for (auto it = node.begin(); it != node.end(); ++it) {
                if (it.key() != QLatin1String("funcname"))
                    walk(it.value(), level);
            }
        } else if (type == QLatin1String("RangeVar")) {
            relation(node, level, Action::Read);
        } else if (type == QLatin1String("IntoClause")) {
            ask(Action::Schema, {}, {});
        } else if (type == QLatin1String("JoinExpr") || type == QLatin1String("RangeSubselect") ||
                   type == QLatin1String("RangeFunction")) {
            // from expects the type key around the node, so it is put back. from does not hand
            // these three types back to walk in their wrapper, which keeps the two methods from
            // calling each other without end.
            QJsonObject wrapper;
            wrapper.insert(type, node);
            from(wrapper, level);
        } else {
            walk(node, level);
        }
    }

    void function(const QStringList &parts)
    {
        if (parts.isEmpty() || m_structural)
            return;
        const QString name = parts.last();
        const QString lower = name.toLower();
        // The part before the last: pg_catalog.lower gives pg_catalog and is accepted, otro.f is
        // refused, and a bare name has no schema to check.
        const QString schema = parts.size() > 1 ? parts[parts.size() - 2].toLower() : QString();
        if (parts.size() > 2 ||
            (!schema.isEmpty() && schema != QLatin1String("pg_catalog") && schema != QLatin1String("public")))
            refuse(QStringLiteral("la función %1 no pertenece a la base de datos de la aplicación")
                       .arg(parts.join(QLatin1Char('.'))));
        // Comes before the guard is asked, so no guard can allow these functions. The extra set is
        // searched with the lower-case name, so its entries must be in lower case.
        if (PgStatementGuard::isServerFunction(lower) || m_refusedFunctions.contains(lower))
            refuse(QStringLiteral("la función %1 es de uso exclusivo del servidor").arg(name));
        ask(Action::Function, {}, name);
    }

    // ---- columns ----

    QString exposedColumn(const Item &item, const QString &name) const
    {
        // Translates a name used in the statement into the catalogue's column, or gives an empty
        // text. Alias columns rename by position: for columns ID, PRECIO, NOTA and the alias x(a,
        // b), A gives ID, B gives PRECIO, NOTA gives itself, and ID no longer matches.
        const TableInfo *info = m_catalog.table(item.table);
        if (!info)
            return {};
        for (int i = 0; i < info->columns.size(); ++i) {
            const QString exposed = i < item.columnNames.size() ? item.columnNames[i] : info->columns[i].name;
            if (exposed == name)
                return info->columns[i].name;
        }
        return {};
    }

    void readAll(const Item &item)
    {
        // Reads go into a set, so a column reached in several ways is asked about once.
        if (const TableInfo *info = m_catalog.table(item.table)) {
            for (const ColumnInfo &c : info->columns)
                m_reads.insert({info->name, c.name});
        }
    }

    void wholeRow(const Level &level, const Item &item)
    {
        // An aliased join is followed down to its tables, through nested joins if there are any.
        // CTEs and subqueries add nothing, since their own levels already recorded what they read.
        if (item.kind == Item::Table)
            readAll(item);
        else if (item.kind == Item::Join) {
            for (int i : item.inner)
                wholeRow(level, level.items[i]);
        }
    }

    void readColumn(const Item &item, const QString &name)
    {
        const QString column = exposedColumn(item, name);
        if (!column.isEmpty())
            m_reads.insert({item.table, column});
    }

    void resolve()
    {
        // Join columns are compared without being written as references, so they are added to the
        // reads before the references are handled.
        for (const Level &level : m_levels) {
            for (const Item &item : level.items) {
                if (item.kind != Item::Table)
                    continue;
                if (level.natural)
                    readAll(item); // a natural join compares every column the two sides share
                for (const QString &c : level.usingColumns)
                    readColumn(item, c);
            }
        }
        for (const Reference &ref : std::as_const(m_references))
            resolve(ref);
    }

    void resolve(const Reference &ref)
    {
        if (ref.level < 0)
            return;
        // Aliased joins can be skipped here because the tables they cover are items of the same
        // level.
        if (ref.names.isEmpty()) { // "*": every item of its level
            for (const Item &item : m_levels[ref.level].items)
                if (item.kind == Item::Table)
                    readAll(item);
            return;
        }
        if (ref.names.size() == 1 && !ref.star) {
            const QString &name = ref.names.first();
            // Goes from the innermost level outwards and stops at the first level with a match.
            // Inside one level every match counts, so an ambiguous name reads all its candidates.
            // The columns of a subquery or CTE are not known here, so the search may go on to an
            // outer table and count one read too many, not one too few.
            for (int l = ref.level; l >= 0; l = m_levels[l].outer) {
                const Level &level = m_levels[l];
                bool found = false;
                for (const Item &item : level.items) {
                    if (item.kind == Item::Table && !exposedColumn(item, name).isEmpty()) {
                        readColumn(item, name);
                        found = true;
                    }
                    // A name from the join's own column list cannot be traced to a single column,
                    // so all tables of the join count as read.
                    if (item.kind == Item::Join && item.columnNames.contains(name)) {
                        wholeRow(level, item);
                        found = true;
                    }
                    if (item.name == name || (item.kind == Item::Table && item.relname.toUpper() == name)) {
                        wholeRow(level, item); // a table standing alone is its whole row
                        found = true;
                    }
                }
                if (found)
                    return;
            }
            // Reached, for example, by an output name in ORDER BY or by a column of a subquery;
            // neither adds a read of its own.
            return;
        }
        // At least two names are left here when there is no star, so the index is valid.
        // public.t.c gives T and C, while t.* gives T and no column.
        const QString qualifier = ref.star ? ref.names.last() : ref.names[ref.names.size() - 2];
        const QString column = ref.star ? QString() : ref.names.last();
        for (int l = ref.level; l >= 0; l = m_levels[l].outer) {
            const Level &level = m_levels[l];
            bool found = false;
            for (const Item &item : level.items) {
                if (item.name != qualifier &&
                    !(item.kind == Item::Table && item.relname.toUpper() == qualifier))
                    continue;
                found = true;
                // Columns of a join reached through its alias are not traced one by one; the whole
                // join counts as read.
                if (item.kind == Item::Join || (item.kind == Item::Table && ref.star))
                    wholeRow(level, item);
                else if (item.kind == Item::Table)
                    readColumn(item, column);
            }
            if (found)
                return;
        }
        // A qualifier nothing in scope has: the engine will refuse it, but every candidate is taken.
        for (int l = ref.level; l >= 0; l = m_levels[l].outer) {
            for (const Item &item : m_levels[l].items) {
                if (item.kind != Item::Table)
                    continue;
                if (ref.star)
                    readAll(item);
                else
                    readColumn(item, column);
            }
        }
    }

    void askAll()
    {
        // Every table takes part, targets of writes included, so an INSERT also needs the guard's
        // consent to read its table. Each table is asked about once, with an empty column.
        QSet<QString> tables;
        for (const Level &level : m_levels) {
            for (const Item &item : level.items) {
                if (item.kind == Item::Table && !tables.contains(item.table)) {
                    tables.insert(item.table);
                    ask(Action::Read, item.table, {});
                }
            }
        }
        for (const auto &[table, column] : m_reads)
            ask(Action::Read, table, column);
        for (const auto &[table, columns] : std::as_const(m_inserts)) {
            ask(Action::Insert, table, {});
            QStringList written = columns;
            // INSERT INTO t VALUES (...) names no columns, so the guard is asked about each column
            // the catalogue lists for t.
            if (written.isEmpty()) {
                if (const TableInfo *info = m_catalog.table(table)) {
                    for (const ColumnInfo &c : info->columns)
                        written.append(c.name);
                }
            }
            for (const QString &c : std::as_const(written))
                ask(Action::Insert, table, c);
        }
        for (const Level &level : m_levels) {
            for (const Item &item : level.items) {
                if (item.kind == Item::Table && item.target == Action::Delete)
                    ask(Action::Delete, item.table, {});
            }
        }
        for (const auto &[table, column] : std::as_const(m_updates))
            ask(Action::Update, table, column);

        // In a statement that only reads, hidden columns are left for the rewriting; the refusals
        // below apply to writes alone. INSERT INTO log SELECT c FROM t, with c hidden, ends here.
        if (m_hidden.isEmpty() || !m_writes)
            return;
        // What a statement that changes data reads could be written anywhere: a hidden column may not be
        // read at all there.
        for (const Level &level : m_levels) {
            for (const Item &item : level.items) {
                const auto hidden = m_hidden.constFind(item.table);
                if (item.kind == Item::Table && item.target != Action::Read && hidden != m_hidden.cend())
                    refuse(
                        QStringLiteral(
                            "no se puede leer la columna %1 de la tabla %2 en una sentencia que la modifica")
                            .arg(*hidden->cbegin(), item.table));
            }
        }
        // Safe to dereference: an entry exists only because ask put at least one column into it.
        const auto first = m_hidden.cbegin();
        refuse(QStringLiteral(
                   "no se puede leer la columna %1 de la tabla %2 en una sentencia que modifica datos")
                   .arg(*first->cbegin(), first.key()));
    }

    bool m_structural; // only what the statement does: relations and functions are not judged
    const StatementGuard &m_guard;
    const SchemaCatalog &m_catalog;
    const QSet<QString> &m_refusedFunctions;
    bool *m_unknownTable;
    // Levels are referred to by index, as growing the vector invalidates references to them.
    std::vector<Level> m_levels;
    QList<QStringList> m_ctes; // the CTE names in scope, innermost last
    QList<Reference> m_references;
    // Table and column under the catalogue's names. The set also fixes the order of the questions,
    // and so which denial is reported first.
    std::set<std::pair<QString, QString>> m_reads;
    // Table and columns written; an empty list means that the statement named none.
    QList<std::pair<QString, QStringList>> m_inserts;
    QList<std::pair<QString, QString>> m_updates;
    // Hidden columns by table. An entry is made together with its first column, so no set in here
    // is empty.
    QHash<QString, QSet<QString>> m_hidden;
    bool m_writes = false;
    bool m_locks = false;
};

// The statement's one DML node, after the checks every statement gets.
std::pair<QString, QJsonObject> onlyStatement(const ParseTree &tree, const QString &sql,
                                              const StatementGuard &guard)
{
    if (!tree.ok) {
        // Words that mean something to the other engine are refused in the words it would be refused in.
        static const QRegularExpression head(QStringLiteral(R"(^[\s(]*([A-Za-z]+))"));
        const QString word = head.match(sql).captured(1).toUpper();
        Action action = Action::Other;
        if (word == QLatin1String("PRAGMA"))
            action = Action::Pragma;
        else if (word == QLatin1String("ATTACH") || word == QLatin1String("DETACH"))
            action = Action::Attach;
        if (action != Action::Other) {
            QString reason;
            if (guard.check(action, {}, {}, &reason) == Verdict::Deny)
                refuse(reason.isEmpty() ? QStringLiteral("acceso denegado") : reason);
        }
        throw DbError(DbError::Kind::Malformed,
                      QStringLiteral("Error en la sentencia SQL: %1").arg(tree.error));
    }
    // A text with nothing but blanks or comments parses correctly but holds no statement.
    if (tree.statements.isEmpty())
        throw DbError(DbError::Kind::Refused, QStringLiteral("La sentencia SQL está vacía"));
    if (tree.statements.size() > 1)
        throw DbError(DbError::Kind::Refused, QStringLiteral("Se admite una sola sentencia SQL por llamada"));
    return statementNode(tree.statements.first());
}

// Puts a subquery in place of each table that has a hidden column. With C hidden, FROM t becomes
// FROM (SELECT ID, CAST(NULL AS ...) AS C FROM t) AS "t". Every use of such a table is replaced,
// including those that do not read the hidden column.
QString rewritten(const QByteArray &utf8, const Analysis &analysis, const SchemaCatalog &catalog)
{
    struct Replacement
    {
        // Byte offsets into the UTF-8 text, end not included. The parser gives locations in bytes,
        // so a QString index would be wrong after the first non-ASCII character.
        int start;
        int end;
        QByteArray text;
    };
    QList<Replacement> replacements;
    for (const Level &level : analysis.levels()) {
        for (const Item &item : level.items) {
            const auto hidden = analysis.hidden().constFind(item.table);
            const TableInfo *info = catalog.table(item.table);
            if (item.kind != Item::Table || item.location < 0 || hidden == analysis.hidden().cend() || !info)
                continue;
            const int end = nameEnd(utf8, item.location, item.parts);
            if (end < 0)
                refuse(QStringLiteral("no se puede leer la tabla %1 sin su columna %2")
                           .arg(item.table, *hidden->cbegin()));
            // All columns stay, in catalogue order, so that * and alias column lists keep their
            // positions. The cast gives the NULL the type of the column it replaces.
            QStringList columns;
            for (const ColumnInfo &c : info->columns) {
                if (hidden->contains(c.name))
                    columns.append(QStringLiteral("CAST(NULL AS %1) AS %2")
                                       .arg(PostgresDialect::engineType(c.declaredType), c.name));
                else
                    columns.append(c.name);
            }
            // The name is copied as it was written, with its schema and quotes. Both values go
            // into one arg call, so a % sign in either is not taken for a placeholder.
            QString text = QStringLiteral("(SELECT %1 FROM %2)")
                               .arg(columns.join(QStringLiteral(", ")),
                                    QString::fromUtf8(utf8.mid(item.location, end - item.location)));
            // References such as t.c need the subquery to carry the old name. Where the statement
            // has an alias, it stands after the replaced range and now names the subquery.
            if (!item.hasAlias)
                text += QStringLiteral(" AS ") + quotedIdentifier(item.relname);
            replacements.append({item.location, end, text.toUtf8()});
        }
    }
    // Replacing from the end backwards keeps the earlier offsets valid: a change at byte 60 does
    // not move the name at byte 14.
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement &a, const Replacement &b) { return a.start > b.start; });
    QByteArray out = utf8;
    for (const Replacement &r : std::as_const(replacements))
        out.replace(r.start, r.end - r.start, r.text);
    return QString::fromUtf8(out);
}

// Asks nothing of anybody: for the structural questions (read-only, statement count).
class AllowAll final : public StatementGuard
{
public:
    Verdict check(Action, const QString &, const QString &, QString *) const override
    {
        return Verdict::Allow;
    }
};

} // namespace

// Expects the name in lower case. A prefix match covers whole families, so pg_typeof is refused
// together with pg_read_file.
bool PgStatementGuard::isServerFunction(const QString &name)
{
    static const char *const prefixes[] = {"pg_", "lo_", "dblink", "binary_upgrade_", "brin_", "gin_"};
    for (const char *p : prefixes) {
        if (name.startsWith(QLatin1String(p)))
            return true;
    }
    // Reading or changing settings, running SQL given as text (no analysis could see it), sequences and
    // the large objects' own readers.
    static const QSet<QString> names = {QStringLiteral("set_config"), QStringLiteral("current_setting"),
                                        QStringLiteral("ts_stat"),    QStringLiteral("ts_rewrite"),
                                        QStringLiteral("nextval"),    QStringLiteral("setval"),
                                        QStringLiteral("loread"),     QStringLiteral("lowrite")};
    // The middle part matters here: query_to_xml and table_to_xml take a query or a table as an
    // argument, out of reach of the tree analysis.
    return names.contains(name) || name.contains(QLatin1String("to_xml"));
}

PgStatementGuard::Result PgStatementGuard::judge(const QString &sql, const StatementGuard &guard,
                                                 const SchemaCatalog &catalog,
                                                 const QSet<QString> &refusedFunctions, bool *unknownTable)
{
    // Kept for the rewriting, because the parser's locations refer to these very bytes.
    const QByteArray utf8 = sql.toUtf8();
    const ParseTree tree = parse(utf8);
    const auto [type, node] = onlyStatement(tree, sql, guard);
    Result result;
    result.text = sql;
    // Commands get one question about their kind, with no table or column. Of those let through,
    // only SHOW counts as read-only.
    if (!isDml(type)) {
        QString reason;
        if (guard.check(actionOfCommand(type), {}, {}, &reason) == Verdict::Deny)
            refuse(reason.isEmpty() ? QStringLiteral("acceso denegado") : reason);
        result.readOnly = type == QLatin1String("VariableShowStmt");
        return result;
    }
    Analysis analysis(guard, catalog, refusedFunctions, unknownTable);
    analysis.run(type, node);
    result.readOnly = !analysis.writes() && !analysis.locks();
    // Beyond this point the statement only reads: a write with hidden columns has already been
    // refused in askAll.
    if (analysis.hidden().isEmpty())
        return result;

    // The rewriting is judged like any statement: it must be one statement that reads no hidden column.
    result.text = rewritten(utf8, analysis, catalog);
    const QByteArray again = result.text.toUtf8();
    const ParseTree check = parse(again);
    // Throws if the new text no longer parses as exactly one statement, which is how a wrongly
    // measured name would show up.
    const auto [checkType, checkNode] = onlyStatement(check, result.text, guard);
    Analysis second(guard, catalog, refusedFunctions, unknownTable);
    if (checkType != type)
        refuse(QStringLiteral("no se puede leer la tabla sin sus columnas ocultas"));
    second.run(checkType, checkNode);
    // In the rewritten text a hidden column appears only as the output name of a NULL, not as a
    // reference, so nothing hidden should be left. If something is, the text is refused and not
    // returned.
    if (!second.hidden().isEmpty()) {
        const auto first = second.hidden().cbegin();
        refuse(QStringLiteral("no se puede leer la tabla %1 sin su columna %2")
                   .arg(first.key(), *first->cbegin()));
    }
    return result;
}

bool PgStatementGuard::isReadOnly(const QString &sql)
{
    const ParseTree tree = parse(sql.toUtf8());
    // Empty text, several statements and text that does not parse all count as not read-only.
    if (!tree.ok || tree.statements.size() != 1)
        return false;
    const auto [type, node] = statementNode(tree.statements.first());
    if (type == QLatin1String("VariableShowStmt"))
        return true;
    if (type != QLatin1String("SelectStmt"))
        return false;
    // Judged against nothing: only what the statement does counts, not which tables it names.
    const AllowAll all;
    const SchemaCatalog none;
    static const QSet<QString> noFunctions;
    // Starting with SELECT is not enough: WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x
    // sets the write flag, and SELECT ... FOR UPDATE sets the lock flag. In structural mode with a
    // guard that allows everything, the run does not refuse.
    Analysis analysis(all, none, noFunctions, nullptr, true);
    analysis.run(type, node);
    return !analysis.writes() && !analysis.locks();
}

int PgStatementGuard::statementCount(const QString &sql)
{
    const ParseTree tree = parse(sql.toUtf8());
    // -1 means that the text does not parse, which differs from 0 for an empty text. "SELECT 1;
    // SELECT 2" gives 2.
    return tree.ok ? int(tree.statements.size()) : -1;
}

} // namespace quorva::appserver
