#pragma once

#include "connection.h"

#include <QSet>
#include <QString>

namespace quorva::appserver {

class SchemaCatalog;

// What PostgreSQL's own parser (libpg_query) makes of one statement, judged by a StatementGuard. No
// hand-written reading of the text decides what a statement touches: the parse tree does, so quoting,
// Unicode escapes, string prefixes and comments cannot hide anything from the analysis.
//
// - The text must parse and hold exactly one statement. SELECT, INSERT, UPDATE and DELETE are analysed;
//   every other kind is asked of the guard as what it is (transaction control, schema changes, session
//   settings and commands such as COPY, DO, CALL, LOCK, LISTEN: Action::Other), which refuses them for
//   clients. SELECT … INTO (a new table) counts as a schema change, MERGE as Other.
// - Every relation of every clause and sub-statement (CTEs that change data, sub-selects in SET, WHERE,
//   RETURNING, VALUES, ON CONFLICT, LATERAL items, parenthesised joins) is resolved as the engine would:
//   a CTE in scope, else a table of the catalogue. Names of other schemas and relations the catalogue does
//   not hold (the engine's catalogues, views it may have) are refused.
// - Columns are resolved per query level against the FROM items in scope, inner levels first: qualified
//   or not, through alias column lists (`AS U(A, B, …)` renames by position), whole-row references
//   (`U`, `U.*`, `f(U)`), `*`, NATURAL joins and JOIN … USING. Where it cannot tell which item a name
//   belongs to it takes every candidate, so a read is never missed.
// - Every function called is asked of the guard; the engine's administrative, file, large-object,
//   SQL-running and settings functions are refused outright, as are functions outside pg_catalog
//   (`refusedFunctions` names those the database defines, SECURITY DEFINER ones included).
// - A column the guard hides reads as null: each FROM item on its table is replaced by a sub-query that
//   yields null in its place, and the text so made is analysed again (it must read no hidden column, or
//   it is refused). A statement that changes data may not read a hidden column at all: what it read would
//   be written somewhere, or the change would depend on it.
class PgStatementGuard
{
public:
    struct Result
    {
        QString text;          // what runs: the statement, or its rewriting for hidden columns
        bool readOnly = false; // nothing in it can change the database or lock rows
    };
    // Throws DbError: Malformed for a text that does not parse, Refused for everything refused.
    // unknownTable is set when the refusal is for a relation the catalogue does not hold (a catalogue
    // read again may know it).
    static Result judge(const QString &sql, const StatementGuard &guard, const SchemaCatalog &catalog,
                        const QSet<QString> &refusedFunctions, bool *unknownTable = nullptr);

    // Whether the statement can change nothing, from its parse tree (false when it does not parse).
    static bool isReadOnly(const QString &sql);
    // The number of statements in the text, -1 when it does not parse.
    static int statementCount(const QString &sql);
    // Functions no client statement may call whatever the guard says (lower case name, no schema).
    static bool isServerFunction(const QString &name);
};

} // namespace quorva::appserver
