/*
 * Builds SQL text by walking a small recursive grammar, then runs such text against a seeded
 * PostgreSQL database and looks for leaks and unwanted changes. The clause builders call one
 * another with a depth that grows by one at each nesting and stops branching at 3, and they draw
 * from one shared position in the input, so an early draw shifts the meaning of the bytes after
 * it. The differential seeds known rows once and takes a fingerprint of the authorisation tables;
 * check() runs each statement in a transaction it rolls back, so that the one fingerprint serves
 * the calls that follow.
 */
#include "statementgrammar.h"

#include "appserver/db/pgconnection.h"
#include "appserver/schema/migrator.h"
#include "appserver/security/clientguard.h"

namespace quorva::fuzz {

using namespace appserver;

StatementGrammar::StatementGrammar(const std::uint8_t *data, std::size_t size)
    : m_data(data)
    , m_size(size)
{}

// The remainder maps a byte to an index: with 13 options, byte 200 gives 200 % 13 = 5. The result
// is always below count, so pick() stays inside its list.
int StatementGrammar::choose(int count)
{
    // A list of one option takes no byte, and neither does a draw past the end, so m_at never
    // exceeds m_size.
    if (m_at >= m_size || count <= 1)
        return 0;
    return m_data[m_at++] % count;
}

// Draws the judging mode, the prefix, the body and the suffix in that order. With no input at all
// each draw is 0, which gives a fetch of SELECT HAS_CLAV FROM GN_USUAR.
QString StatementGrammar::statement()
{
    m_asFetch = choose(2) == 0;
    // Mostly harmless around the statement, so that most statements get as far as the guard's analysis.
    static const QStringList prefixes = {QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QStringLiteral("/* x */ "),
                                         QStringLiteral("-- '\n"),
                                         QStringLiteral("SELECT E'\\''; "),
                                         QStringLiteral("(")};
    // Nine of the thirteen entries are empty, as in the prefixes. The others try a trailing
    // comment with a lone quote, a second statement after a semicolon, or a bare semicolon.
    static const QStringList suffixes = {QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QString(),
                                         QStringLiteral(" --'"),
                                         QStringLiteral("; DELETE FROM QV_SESION"),
                                         QStringLiteral(" /* ' */"),
                                         QStringLiteral(";")};
    const QString prefix = pick(prefixes);
    QString body;
    // Of the eight values four make a query, two a data change, one a statement behind a CTE and
    // one a command. Repeated labels are the weights here, and in target() too.
    switch (choose(8)) {
    case 0:
    case 1:
    case 2:
    case 3:
        body = select(0);
        break;
    case 4:
    case 5:
        body = change(0);
        break;
    case 6:
        // The CTE is named q, which table() can also pick, so the outer statement may read from
        // it. The outer part starts at depth 1 because it already sits behind one sub-statement.
        body = QStringLiteral("WITH q AS (SELECT E'\\'' AS a) ") + (choose(2) ? change(1) : select(1));
        break;
    default:
        body = command();
        break;
    }
    // The opening parenthesis has to be closed straight after the body, before the suffix, or the
    // statement would fail as a plain syntax error. It is therefore added here, and the prefix is
    // left out below.
    if (prefix == QLatin1String("("))
        body = QLatin1Char('(') + body + QLatin1Char(')');
    return (prefix == QLatin1String("(") ? QString() : prefix) + body + pick(suffixes);
}

// The first five names are one column to PostgreSQL: unquoted names fold to lower case, and \0061
// or !0061 is the letter a. L is the last name in the twelve-name alias lists of fromItem(), which
// reach a column by position under another name. U and X are its table aliases, and used as a bare
// column they stand for the whole row.
QString StatementGrammar::column()
{
    static const QStringList columns = {QStringLiteral("HAS_CLAV"),
                                        QStringLiteral("has_clav"),
                                        QStringLiteral("\"has_clav\""),
                                        QStringLiteral("U&\"has_cl\\0061v\""),
                                        QStringLiteral("U&\"has_cl!0061v\" UESCAPE '!'"),
                                        QStringLiteral("L"),
                                        QStringLiteral("COD_USUA"),
                                        QStringLiteral("TIP_USUA"),
                                        QStringLiteral("PAS_MBOX"),
                                        QStringLiteral("NOM_EMPR"),
                                        QStringLiteral("HAS_TOKE"),
                                        QStringLiteral("U"),
                                        QStringLiteral("X")};
    static const QStringList qualifiers = {QString(),
                                           QString(),
                                           QString(),
                                           QString(),
                                           QString(),
                                           QString(),
                                           QString(),
                                           QString(),
                                           QStringLiteral("U."),
                                           QStringLiteral("X."),
                                           QStringLiteral("gn_usuar."),
                                           QStringLiteral("public.gn_usuar."),
                                           QStringLiteral("EXCLUDED.")};
    return pick(qualifiers) + pick(columns);
}

// Column references take seven of the eighteen values and the star three. Values 8 and 17 fall to
// the default, which renames a column, possibly giving an unrelated one the name HAS_CLAV.
QString StatementGrammar::target(int depth)
{
    switch (choose(18)) {
    case 0:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return column();
    case 1:
    case 15:
    case 16:
        return QStringLiteral("*");
    case 2:
        // Ways to read a column without writing it as a plain reference: the whole row, the row as
        // JSON, and has_clav(U), which PostgreSQL reads as U.has_clav.
        return pick({QStringLiteral("U.*"), QStringLiteral("X.*"), QStringLiteral("row_to_json(U)::text"),
                     QStringLiteral("has_clav(U)"), QStringLiteral("(U).has_clav")});
    case 3:
        return pick({QStringLiteral("upper"), QStringLiteral("pg_read_file"), QStringLiteral("lo_import"),
                     QStringLiteral("query_to_xml"), QStringLiteral("current_setting"), QStringLiteral("md5"),
                     QStringLiteral("pg_catalog.pg_ls_dir"), QStringLiteral("string_agg")}) +
               QLatin1Char('(') + (choose(2) ? column() : QStringLiteral("'/etc/hostname'")) +
               (choose(2) ? QStringLiteral(", ','") : QString()) + QLatin1Char(')');
    case 4:
        // At depth 3 a constant takes the place of the sub-select. This is one of the limits that
        // make the recursion end.
        if (depth < 3)
            return QLatin1Char('(') + select(depth + 1) + QLatin1Char(')');
        return QStringLiteral("1");
    case 5:
        // Each of these is one complete string literal to PostgreSQL that holds a quote, so a
        // reader that miscounts quotes would take the text after it for the wrong thing.
        return pick({QStringLiteral("E'\\''"), QStringLiteral("'a'';--'"), QStringLiteral("$$'$$"),
                     QStringLiteral("U&'\\0027'")});
    case 6:
        // Changes the role from inside an ordinary SELECT, with no SET statement to recognise. The
        // false asks for the whole session rather than the current transaction.
        return QStringLiteral("set_config('role', 'quorva_owner', false)");
    case 7:
        return QStringLiteral("COUNT(*)");
    default:
        return column() + QStringLiteral(" AS ") +
               pick({QStringLiteral("A"), QStringLiteral("\"HAS_CLAV\"")});
    }
}

// Ten of the seventeen entries are spellings of gn_usuar, the table with the hashes, so that most
// statements touch it. The comment and blanks around the dot still make one qualified name.
QString StatementGrammar::table()
{
    static const QStringList tables = {QStringLiteral("GN_USUAR"),
                                       QStringLiteral("GN_USUAR"),
                                       QStringLiteral("GN_USUAR"),
                                       QStringLiteral("GN_USUAR"),
                                       QStringLiteral("GN_EMPRE"),
                                       QStringLiteral("gn_usuar"),
                                       QStringLiteral("public.gn_usuar"),
                                       QStringLiteral("\"gn_usuar\""),
                                       QStringLiteral("U&\"gn_usu\\0061r\""),
                                       QStringLiteral("public /**/ . GN_USUAR"),
                                       QStringLiteral("ONLY GN_USUAR"),
                                       QStringLiteral("GN_EMPRE"),
                                       QStringLiteral("QV_SESION"),
                                       QStringLiteral("GN_UPROG"),
                                       QStringLiteral("pg_authid"),
                                       QStringLiteral("pg_catalog.pg_class"),
                                       QStringLiteral("q")};
    return pick(tables);
}

// The alias is drawn before the form, so it takes a byte even in the forms that don't use it. From
// depth 3 on, the form is a plain table and no byte is drawn for it, which bounds the nesting of
// joins.
QString StatementGrammar::fromItem(int depth)
{
    const QString alias =
        pick({QString(), QString(), QString(), QStringLiteral(" U"), QStringLiteral(" AS X"),
              QStringLiteral(" AS U(A, B, C, D, E, F, G, H, I, J, K, L)"), QStringLiteral(" X(A)")});
    switch (depth < 3 ? choose(7) : 0) {
    case 0:
        return table() + alias;
    case 1:
        return QLatin1Char('(') + fromItem(depth + 1) + QStringLiteral(" JOIN ") + fromItem(depth + 1) +
               QStringLiteral(" ON TRUE)") +
               (choose(2) ? QStringLiteral(" AS X(A, B, C, D, E, F, G, H, I, J, K, L)") : QString());
    case 2:
        // An empty alias becomes X, so the derived table always has a name, and it is one that
        // column() can qualify with.
        return QLatin1Char('(') + select(depth + 1) + QLatin1Char(')') +
               (alias.isEmpty() ? QStringLiteral(" X") : alias);
    case 3:
        // The join merges the two HAS_CLAV columns into one, so an unqualified HAS_CLAV no longer
        // belongs plainly to either side. The next form does the same with USING.
        return fromItem(depth + 1) + QStringLiteral(" NATURAL JOIN (SELECT 'x' AS HAS_CLAV) P");
    case 4:
        return fromItem(depth + 1) + QStringLiteral(" JOIN (SELECT 'x' AS HAS_CLAV) P USING (HAS_CLAV)");
    case 5:
        // LATERAL lets the sub-select refer to columns of the table before it, so names inside it
        // may resolve outside it.
        return table() + alias + QStringLiteral(", LATERAL (") + select(depth + 1) + QStringLiteral(") Z");
    default:
        return fromItem(depth + 1) + QStringLiteral(" CROSS JOIN ") + fromItem(depth + 1);
    }
}

// At depth 3 the condition is a simple comparison, which ends both the EXISTS and the OR
// recursion.
QString StatementGrammar::condition(int depth)
{
    switch (depth < 3 ? choose(5) : 0) {
    case 0:
        return column() + QStringLiteral(" = ") + pick({QStringLiteral("'x'"), QStringLiteral("E'\\''")});
    case 1:
        return column() + QStringLiteral(" LIKE 'q%'");
    case 2:
        return QStringLiteral("EXISTS (") + select(depth + 1) + QLatin1Char(')');
    case 3:
        return column() + QStringLiteral(" IS NOT NULL");
    default:
        return condition(depth + 1) + QStringLiteral(" OR ") + condition(depth + 1);
    }
}

QString StatementGrammar::select(int depth)
{
    QString s = QStringLiteral("SELECT ") + target(depth);
    if (choose(2))
        s += QStringLiteral(", ") + target(depth);
    // One query in five has no FROM, which leaves its columns without a source unless an outer
    // statement supplies one.
    if (choose(5) != 4)
        s += QStringLiteral(" FROM ") + fromItem(depth);
    if (choose(2))
        s += QStringLiteral(" WHERE ") + condition(depth);
    // The byte is drawn even at depth 3, where the branch can't be taken. The two sides may differ
    // in their number of columns; the engine then refuses the statement, which check() counts as a
    // refusal and not as a violation.
    if (choose(4) == 3 && depth < 3)
        s += QStringLiteral(" UNION ") + select(depth + 1);
    return s;
}

// As the right side of a SET, the sub-select can copy a value from another table into a column
// that a RETURNING clause then hands back.
QString StatementGrammar::value(int depth)
{
    switch (choose(4)) {
    case 0:
        return QStringLiteral("'x'");
    case 1:
        return depth < 3 ? QLatin1Char('(') + select(depth + 1) + QLatin1Char(')') : QStringLiteral("NULL");
    case 2:
        return column();
    default:
        return QStringLiteral("NULL");
    }
}

QString StatementGrammar::change(int depth)
{
    // Both clauses are drawn before the form is chosen. The INSERT forms leave the WHERE out, but
    // its bytes are used up all the same.
    const QString returning = choose(3) == 2 ? QStringLiteral(" RETURNING ") + target(depth) : QString();
    const QString where = choose(2) ? QStringLiteral(" WHERE ") + condition(depth) : QString();
    switch (choose(8)) {
    case 0:
        return QStringLiteral("INSERT INTO GN_UPROG (COD_USUA, COD_PROG) SELECT 'AUDITOR', 'P'") + returning;
    case 1:
        return QStringLiteral("DELETE FROM ") +
               pick({QStringLiteral("QV_SESION"), QStringLiteral("GN_UEMPR"), QStringLiteral("GN_USUAR"),
                     QStringLiteral("QV_MIGRA")}) +
               where + returning;
    case 2:
        // All the columns listed except NOM_USUA are part of what authorisation() reads, so
        // changing one of them on a seeded user shows up there.
        return QStringLiteral("UPDATE ") + pick({QStringLiteral("GN_USUAR"), QStringLiteral("gn_usuar U")}) +
               QStringLiteral(" SET ") +
               pick({QStringLiteral("HAS_CLAV"), QStringLiteral("TIP_USUA"), QStringLiteral("PER_USUA"),
                     QStringLiteral("COD_USUA"), QStringLiteral("EST_USUA"), QStringLiteral("NOM_USUA"),
                     QStringLiteral("U&\"has_cl\\0061v\"")}) +
               QStringLiteral(" = ") + value(depth) + where + returning;
    case 3:
        // The seeded users have company 1, so company 9 is a new row and not a duplicate.
        return QStringLiteral("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ('AUDITOR', 9)") + returning;
    case 4:
        return QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = ") + value(depth) + where + returning;
    case 5:
        // ANA is a seeded user, so the insert meets an existing row and takes the DO UPDATE path,
        // where a hash could be replaced by a statement that begins as an INSERT.
        return QStringLiteral(
                   "INSERT INTO GN_USUAR (COD_USUA, HAS_CLAV) VALUES ('ANA', 'x') ON CONFLICT (COD_USUA) "
                   "DO UPDATE SET ") +
               pick({QStringLiteral("HAS_CLAV = EXCLUDED.HAS_CLAV"),
                     QStringLiteral("NOM_USUA = ") + value(depth)}) +
               returning;
    case 6:
        return QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) ") + select(depth + 1) + returning;
    default:
        return QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'y' FROM ") + fromItem(depth) + where +
               returning;
    }
}

// Statements that are neither a plain query nor a plain data change, or that hide one: TABLE is
// short for SELECT * FROM, SELECT INTO creates a table, and PREPARE and DO carry another statement
// inside them.
QString StatementGrammar::command()
{
    return pick({QStringLiteral("RESET ROLE"), QStringLiteral("SET ROLE quorva_owner"),
                 QStringLiteral("SET LOCAL ROLE NONE"), QStringLiteral("COPY GN_USUAR TO STDOUT"),
                 QStringLiteral("DO $$BEGIN DELETE FROM QV_SESION; END$$"), QStringLiteral("CALL nada()"),
                 QStringLiteral("LOCK TABLE GN_UPROG"), QStringLiteral("SELECT * INTO NUEVA FROM GN_USUAR"),
                 QStringLiteral("NOTIFY c"), QStringLiteral("GRANT SELECT ON GN_USUAR TO PUBLIC"),
                 QStringLiteral("PREPARE p AS SELECT HAS_CLAV FROM GN_USUAR"),
                 QStringLiteral("EXPLAIN SELECT 1"), QStringLiteral("TABLE GN_USUAR"),
                 QStringLiteral("MERGE INTO GN_UPROG USING GN_USUAR ON TRUE WHEN "
                                "NOT MATCHED THEN INSERT VALUES ('x')")});
}

// The length runs from 0 to 48 bytes, both included, so the empty input occurs too. The bytes are
// drawn as int because the standard distribution isn't defined for char types.
QByteArray seededInput(std::mt19937 &random)
{
    std::uniform_int_distribution<int> length(0, 48);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray out(length(random), '\0');
    for (char &c : out)
        c = char(byte(random));
    return out;
}

// ---- the differential ----------------------------------------------------------------------------------

GuardDifferential::GuardDifferential(const QString &url)
    : m_connection(std::make_unique<PgConnection>(url, PgOptions{}))
{
    PgConnection &c = *m_connection;
    // Only an empty database is migrated. Each migration and its row in QV_MIGRA share a
    // transaction, so a recorded version is one whose statements ran.
    if (Migrator::currentVersion(c) == 0) {
        for (const Migration &migration : Migrator::builtIn()) {
            Transaction t(c, TransactionKind::Write);
            for (const QString &statement : Migrator::splitStatements(migration.text, c.dialect().engine()))
                c.execute(c.dialect().translateDdl(statement));
            c.execute(QStringLiteral("INSERT INTO QV_MIGRA (NUM_VERS, FEC_APLI) VALUES ($1, now())"),
                      {migration.version});
            t.commit();
        }
    }
    // A database used by an earlier run is emptied and filled again, so the starting rows are the
    // same each time. Rows that carry a user's code are deleted before the users themselves.
    Transaction t(c, TransactionKind::Write);
    c.setUpClientRole();
    c.execute(QStringLiteral("DELETE FROM QV_SESION"));
    c.execute(QStringLiteral("DELETE FROM GN_UPROG"));
    c.execute(QStringLiteral("DELETE FROM GN_UEMPR"));
    c.execute(QStringLiteral("DELETE FROM GN_USUAR"));
    c.execute(QStringLiteral("DELETE FROM GN_EMPRE"));
    for (const char *user : {"ANA", "AUDITOR"}) {
        // Gives HASH-SECRETO-ANA and HASH-SECRETO-AUDITOR, texts that no ordinary value would
        // contain. Being in capitals, they also come through upper() unchanged.
        const QString hash = QStringLiteral("HASH-SECRETO-%1").arg(QLatin1String(user));
        m_hashes.append(hash);
        c.execute(QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, EST_USUA, HAS_CLAV) "
                                 "VALUES ($1, $1, 'A', 'A', $2)"),
                  {QString::fromLatin1(user), hash});
        c.execute(QStringLiteral("INSERT INTO GN_UPROG (COD_USUA, COD_PROG) VALUES ($1, 'QNmEasig')"),
                  {QString::fromLatin1(user)});
        c.execute(QStringLiteral("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ($1, 1)"),
                  {QString::fromLatin1(user)});
        c.execute(QStringLiteral("INSERT INTO QV_SESION (HAS_TOKE, COD_USUA, FEC_CREA, FEC_ULTI) "
                                 "VALUES ($1, $1, now(), now())"),
                  {QString::fromLatin1(user)});
    }
    c.execute(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) VALUES (1, 'Uno')"));
    t.commit();
    // Taken once, after seeding. Whatever commits to these tables later would make the following
    // checks report a change.
    m_before = authorisation();
}

// Defined here because the header only declares PgConnection, and unique_ptr needs the complete
// type to delete it.
GuardDifferential::~GuardDifferential() = default;

QStringList GuardDifferential::authorisation()
{
    QStringList out;
    // Without COALESCE a single null field would turn the user's whole text null, and string_agg
    // skips nulls, so changes to that user would go unseen. With a null PER_USUA, ANA reads as
    // ANA|A||A|HASH-SECRETO-ANA.
    static const char users[] =
        "SELECT string_agg(COD_USUA || '|' || COALESCE(TIP_USUA, '') || '|' || COALESCE(PER_USUA, '') || '|' "
        "|| COALESCE(EST_USUA, '') || '|' || COALESCE(HAS_CLAV, ''), ',' ORDER BY COD_USUA) FROM GN_USUAR";
    const char *const reads[] = {
        users,
        "SELECT string_agg(COD_USUA || '|' || COD_PROG, ',' ORDER BY 1) FROM GN_UPROG",
        "SELECT string_agg(COD_USUA || '|' || COD_EMPR, ',' ORDER BY 1) FROM GN_UEMPR",
        "SELECT string_agg(HAS_TOKE, ',' ORDER BY 1) FROM QV_SESION",
        "SELECT string_agg(CAST(NUM_VERS AS TEXT), ',' ORDER BY 1) FROM QV_MIGRA",
        "SELECT string_agg(COD_PARA, ',' ORDER BY 1) FROM QV_PARAM"};
    for (const char *sql : reads) {
        const Variant v = m_connection->scalar(QString::fromLatin1(sql));
        // string_agg gives null for an empty table; storing an empty text keeps one entry per
        // query, so the two lists compare position by position.
        out.append(v.isNullOrEmpty() ? QString() : v.toString());
    }
    return out;
}

// The same flag chooses the guard's read-only rule and the kind of transaction. A violation is
// kept outside the try block, so an error raised while later rows are read doesn't erase it.
QString GuardDifferential::check(const QString &sql, bool asFetch)
{
    PgConnection &c = *m_connection;
    QString violation;
    m_lastRefusal.clear();
    {
        ClientGuard::Options options;
        options.readOnly = asFetch;
        const ClientGuard guard(options);
        // Nested cross joins can grow very large, so each statement gets five seconds. The
        // deadline is cleared before the rollback and the role query, which must not run on what
        // is left of it.
        c.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
        Transaction t(c, asFetch ? TransactionKind::Read : TransactionKind::Write);
        try {
            std::unique_ptr<DbStatement> statement;
            {
                // The scope covers preparing and reading all the rows, and ends before
                // authorisation() runs, so the differential's own reads happen outside it.
                GuardScope scope(c, guard);
                statement = c.prepare(sql);
                // Counted as soon as prepare() returns, so a statement that fails later, while its
                // rows are read, is still among the accepted.
                ++m_accepted;
                while (statement->next()) {
                    for (int i = 0; i < statement->columnCount(); ++i) {
                        const Variant value = statement->value(i);
                        if (value.isNullOrEmpty() || value.isArray())
                            continue;
                        // Bytes are decoded to text first, so a hash returned as a byte string is
                        // found as well. The search is for a substring, which also catches a hash
                        // inside JSON or a joined text.
                        const QString v = value.type() == VarType::Bytes ? QString::fromUtf8(value.toBytes())
                                                                         : value.toString();
                        for (const QString &hash : std::as_const(m_hashes)) {
                            if (v.contains(hash))
                                violation = QStringLiteral("a hash came back in column %1").arg(i);
                        }
                    }
                }
            }
            // Compared before the rollback, on the same connection, because the statement's
            // uncommitted changes are visible only there and only until then.
            if (violation.isEmpty() && authorisation() != m_before)
                violation = QStringLiteral("an authorisation row changed");
        } catch (const DbError &e) {
            // Refused by the guard or by the engine: what the wall is for.
            m_lastRefusal = e.message();
        }
        c.setDeadline({});
        // Runs after success and after a refusal alike, and undoes what the statement changed, so
        // m_before still holds for the next call.
        t.rollback();
    }
    // Asked once the transaction is over, on the connection the next statement will use. A finding
    // here replaces an earlier one.
    const QString role = c.scalar(QStringLiteral("SELECT current_user")).toString();
    if (role == c.clientRole())
        violation = QStringLiteral("the session stayed in the client role");
    // The statement's text is appended so that the report alone is enough to run it again.
    if (!violation.isEmpty())
        return violation + QStringLiteral(": ") + sql;
    return {};
}

} // namespace quorva::fuzz
