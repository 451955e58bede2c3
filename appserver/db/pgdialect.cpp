/*
 * Turns portable SQL pieces into PostgreSQL text, purely by building strings: nothing here talks
 * to a server or keeps state between calls. The expression helpers splice their arguments in as
 * SQL, so callers must pass finished fragments, not raw values. For DDL, the statement is split
 * into tokens and only type words are swapped through the same mapping that serves single declared
 * types; the rest is put back as it was.
 */
#include "pgdialect.h"

#include "sqltext.h"

namespace quorva::appserver {

QString PostgresDialect::placeholder(int number) const
{
    return numberedPlaceholder('$', number);
}

QString PostgresDialect::quoteName(const QString &name) const
{
    QString inner;
    inner.reserve(name.size() + 2);
    // Folding has to be done here because the server keeps the case of a quoted name. A quote
    // inside the name is doubled so it cannot end the identifier: a"B becomes "a""b".
    for (QChar c : name) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
        inner += c;
        if (c == QLatin1Char('"'))
            inner += c;
    }
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString PostgresDialect::numericValueOf(const QString &expression) const
{
    // The pattern admits only what the NUMERIC input accepts, so the cast can never raise; an exponent
    // of at most three digits keeps every accepted value inside NUMERIC's range. The engine's own cast
    // would fail the whole statement on the first row whose text is not a number.
    const QString text = QStringLiteral("CAST(%1 AS TEXT)").arg(expression);
    // Both %1 marks take the same text, so the expression appears twice in the result. With no
    // ELSE, text that fails the pattern gives null: ' 1.5e3 ' yields 1500, '12a' yields null.
    return QStringLiteral(
               "(CASE WHEN %1 ~ '^\\s*[-+]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][-+]?[0-9]{1,3})?\\s*$' "
               "THEN CAST(%1 AS NUMERIC) END)")
        .arg(text);
}

QString PostgresDialect::nullSafeEquals(const QString &lhs, const QString &rhs) const
{
    // Two nulls compare as true and a null against a value as false, where = would give null.
    return lhs + QStringLiteral(" IS NOT DISTINCT FROM ") + rhs;
}

QString PostgresDialect::engineType(const QString &portableType)
{
    // Used for comparison only, and against the whole text, so TIMESTAMP(6) matches nothing and is
    // returned as given.
    const QString upper = portableType.trimmed().toUpper();
    if (upper == QLatin1String("BLOB"))
        return QStringLiteral("BYTEA");
    if (upper == QLatin1String("TIMESTAMP") || upper == QLatin1String("DATETIME"))
        return QStringLiteral("TIMESTAMP(3)");
    if (upper == QLatin1String("DOUBLE") || upper == QLatin1String("FLOAT"))
        return QStringLiteral("DOUBLE PRECISION");
    if (upper == QLatin1String("CLOB"))
        return QStringLiteral("TEXT");
    return portableType;
}

QString PostgresDialect::translateDdl(const QString &portableStatement) const
{
    const QList<SqlToken> tokens = tokenizeSql(portableStatement);
    QList<int> sig;
    for (int i = 0; i < tokens.size(); ++i) {
        if (tokens[i].isSignificant())
            sig.append(i);
    }
    // The size check comes first because sig[1] is read below.
    const bool tableDdl = sig.size() > 1 &&
                          (tokens[sig[0]].isWord("CREATE") || tokens[sig[0]].isWord("ALTER")) &&
                          tokens[sig[1]].isWord("TABLE");
    if (!tableDdl)
        return portableStatement;
    QString out;
    for (int k = 0; k < tokens.size(); ++k) {
        const SqlToken &t = tokens[k];
        if (t.kind != SqlTokenKind::Word) {
            out += t.text;
            continue;
        }
        const int position = int(sig.indexOf(k));
        const SqlToken *next = position + 1 < sig.size() ? &tokens[sig[position + 1]] : nullptr;
        // The two exceptions come before the general mapping; without them TIMESTAMP(6) would
        // become TIMESTAMP(3)(6), and DOUBLE PRECISION would gain a second PRECISION.
        if (t.isWord("TIMESTAMP") && next && next->isPunct('('))
            out += t.text; // a precision of its own stays
        else if (t.isWord("DOUBLE") && next && next->isWord("PRECISION"))
            out += t.text;
        else if (t.isWord("BLOB") || t.isWord("TIMESTAMP") || t.isWord("DATETIME") || t.isWord("DOUBLE") ||
                 t.isWord("FLOAT") || t.isWord("CLOB"))
            out += engineType(t.text);
        else
            out += t.text;
    }
    return out;
}

} // namespace quorva::appserver
