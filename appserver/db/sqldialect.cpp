/*
 * Rewrites SQL token by token. The translation copies the token texts into a list, replaces or
 * empties entries in place and joins them, so spacing and comments outside a rewritten column
 * reference survive. Patterns are matched on the significant tokens alone, whose positions lead
 * back to the full list. Numeric comparisons come first, then DELETE, then parameters and quoted
 * names, with the engine's spelling left to virtual hooks. Parameter typing walks similar patterns
 * but only reads the statement.
 */
#include "sqldialect.h"

#include "schemacatalog.h"
#include "sqltext.h"

#include <array>

namespace quorva::appserver {

namespace {

// The significant tokens of a statement with a way back to their place in the full token list.
struct Significant
{
    explicit Significant(const QList<SqlToken> &tokens)
        : all(tokens)
    {
        for (int i = 0; i < tokens.size(); ++i) {
            if (tokens[i].isSignificant())
                index.append(i);
        }
    }
    int size() const { return int(index.size()); }
    // Positions outside the list, negative ones included, give null, so the matchers can look at
    // neighbours without checking the ends first.
    const SqlToken *at(int k) const { return k >= 0 && k < size() ? &all[index[k]] : nullptr; }

    // A reference, not a copy: the token list must outlive this object.
    const QList<SqlToken> &all;
    QList<int> index;
};

// Where a comparison may start: a condition, never an assignment (SET A = 5) nor a select list.
bool startsCondition(const SqlToken *before)
{
    if (!before)
        return false;
    return before->isPunct('(') || before->isWord("WHERE") || before->isWord("AND") || before->isWord("OR") ||
           before->isWord("NOT") || before->isWord("ON") || before->isWord("HAVING") ||
           before->isWord("WHEN");
}

bool startsConditionOrAssignment(const SqlToken *before)
{
    // In SET A = :X, B = :Y the first column follows SET and the second a comma. Both can give
    // their parameter a type, though neither starts a condition.
    return startsCondition(before) || (before && (before->isWord("SET") || before->isPunct(',')));
}

// An operand ends where nothing binds it into a larger expression.
bool endsOperand(const SqlToken *after)
{
    if (!after)
        return true;
    // In A > 5 + B the 5 is followed by an operator, so it is only part of the right side and the
    // comparison is left as written.
    if (after->kind == SqlTokenKind::Operator || after->isPunct('.') || after->isPunct('('))
        return false;
    return true;
}

// A column reference "NAME" or "QUALIFIER.NAME" ending at significant position `last`; gives its first
// position, or -1.
int columnReferenceEndingAt(const Significant &sig, int last)
{
    const SqlToken *t = sig.at(last);
    if (!t || !t->isName())
        return -1;
    int first = last;
    // Each round steps over one dot and one name: for S.T.COL with last = 4, first goes 4, 2, 0.
    // The bound of 2 keeps both neighbours inside the list, as they are used without a null test.
    while (first >= 2 && sig.at(first - 1)->isPunct('.') && sig.at(first - 2)->isName())
        first -= 2;
    return first;
}

// A column reference starting at `first`; gives its last position, or -1.
int columnReferenceStartingAt(const Significant &sig, int first)
{
    const SqlToken *t = sig.at(first);
    if (!t || !t->isName())
        return -1;
    int last = first;
    while (sig.at(last + 1) && sig.at(last + 1)->isPunct('.') && sig.at(last + 2) &&
           sig.at(last + 2)->isName())
        last += 2;
    return last;
}

// A number operand starting at `first` (a literal with an optional sign, or a parameter); gives its last
// position, or -1. parameter receives the parameter token when it is one.
int numberOperandStartingAt(const Significant &sig, int first, const SqlToken **parameter)
{
    const SqlToken *t = sig.at(first);
    *parameter = nullptr;
    if (!t)
        return -1;
    if (t->kind == SqlTokenKind::Number)
        return first;
    if (t->kind == SqlTokenKind::Parameter) {
        *parameter = t;
        return first;
    }
    // A signed literal takes two positions, hence first + 1. A sign before a parameter is not
    // accepted and gives -1.
    if ((t->isOperator("-") || t->isOperator("+")) && sig.at(first + 1) &&
        sig.at(first + 1)->kind == SqlTokenKind::Number)
        return first + 1;
    return -1;
}

} // namespace

QString SqlDialect::translate(const SuiteStatement &statement, const VariantList &values,
                              const SchemaCatalog &catalog) const
{
    const QList<SqlToken> &tokens = statement.tokens();
    QStringList out;
    out.reserve(tokens.size());
    for (const SqlToken &t : tokens)
        out.append(t.text);
    const Significant sig(tokens);

    // A parameter without a value counts as not numeric. The translated text therefore depends on
    // the kinds of the values as well as on the statement: a comparison with :X may be wrapped for
    // a number and is left alone for a string.
    auto numericParameter = [&](const SqlToken *p) {
        const int index = statement.parameterIndex(p->name);
        return index >= 0 && index < values.size() && values[index].isNumeric();
    };
    // The whole reference moves into the entry of its first token and the other entries are
    // emptied, so the join writes nothing for them. Blanks and comments inside the reference are
    // dropped.
    auto wrapColumn = [&](int first, int last) {
        QString reference;
        for (int i = sig.index[first]; i <= sig.index[last]; ++i) {
            if (tokens[i].isSignificant())
                reference += tokens[i].text;
            out[i].clear();
        }
        out[sig.index[first]] = numericValueOf(reference);
    };

    for (int k = 0; k < sig.size(); ++k) {
        const SqlToken *op = sig.at(k);
        if (!op->isComparison())
            continue;
        // column <op> number
        const int colFirst = columnReferenceEndingAt(sig, k - 1);
        // Only the last name is looked up, without resolving the qualifier, so a column that is
        // numeric in its own table can match because another table has a text column of that name.
        // SQLite's number function passes integers and floats through unchanged.
        if (colFirst >= 0 && startsCondition(sig.at(colFirst - 1)) &&
            catalog.isTextColumnName(sig.at(k - 1)->name)) {
            const SqlToken *param = nullptr;
            const int numLast = numberOperandStartingAt(sig, k + 1, &param);
            if (numLast >= 0 && endsOperand(sig.at(numLast + 1)) && (!param || numericParameter(param))) {
                wrapColumn(colFirst, k - 1);
                continue;
            }
        }
        // number <op> column
        int numFirst = k - 1;
        // Steps back over a sign so that -5 < COL is seen as one operand. In A - 5 < COL it also
        // lands on the minus, but then A stands before it and startsCondition turns the match
        // down.
        if (numFirst >= 1 && sig.at(numFirst)->kind == SqlTokenKind::Number &&
            (sig.at(numFirst - 1)->isOperator("-") || sig.at(numFirst - 1)->isOperator("+")))
            --numFirst;
        const SqlToken *param = nullptr;
        // The operand must end right before the operator. At k = 0 numFirst is -1 and the first
        // test stops the match.
        if (numFirst >= 0 && numberOperandStartingAt(sig, numFirst, &param) == k - 1 &&
            startsCondition(sig.at(numFirst - 1)) && (!param || numericParameter(param))) {
            const int colLast = columnReferenceStartingAt(sig, k + 1);
            if (colLast >= 0 && endsOperand(sig.at(colLast + 1)) &&
                catalog.isTextColumnName(sig.at(colLast)->name))
                wrapColumn(k + 1, colLast);
        }
    }

    // DELETE without FROM.
    if (statement.kind() == SqlStatementKind::Delete && sig.size() > 1 && sig.at(0)->isWord("DELETE") &&
        !sig.at(1)->isWord("FROM"))
        out[sig.index[0]] = sig.at(0)->text + QStringLiteral(" FROM");

    for (int k = 0; k < sig.size(); ++k) {
        const SqlToken *t = sig.at(k);
        // parameterIndex counts from 0 and placeholders from 1, so :A, :B, :A come out in SQLite
        // as ?1, ?2, ?1.
        if (t->kind == SqlTokenKind::Parameter && !out[sig.index[k]].isEmpty())
            out[sig.index[k]] = placeholder(statement.parameterIndex(t->name) + 1);
        // The suite's databases fold every name to one case, quoted or not, so "HAS_CLAV" is the column
        // HAS_CLAV; an engine whose quoted names keep their case gets the name as its catalogue spells it.
        // Other quoted names (aliases) stay as written.
        if (t->kind == SqlTokenKind::QuotedName && !out[sig.index[k]].isEmpty() &&
            catalog.isKnownName(t->name))
            out[sig.index[k]] = quoteName(t->name);
    }
    return out.join(QString());
}

QList<FieldType> SqlDialect::parameterTypes(const SuiteStatement &statement, const SchemaCatalog &catalog)
{
    QList<FieldType> types(statement.parameterNames().size(), FieldType::Unknown);
    const Significant sig(statement.tokens());
    auto assign = [&](const SqlToken *param, const QString &column) {
        const int index = statement.parameterIndex(param->name);
        // The first context that yields a type wins. A column whose type is Unknown leaves the
        // entry open for a later use of the same parameter.
        if (index >= 0 && types[index] == FieldType::Unknown)
            types[index] = catalog.typeOfColumnName(column);
    };
    for (int k = 0; k < sig.size(); ++k) {
        if (!sig.at(k)->isComparison())
            continue;
        const int colFirst = columnReferenceEndingAt(sig, k - 1);
        const SqlToken *right = sig.at(k + 1);
        if (colFirst >= 0 && startsConditionOrAssignment(sig.at(colFirst - 1)) && right &&
            right->kind == SqlTokenKind::Parameter)
            assign(right, sig.at(k - 1)->name);
        const SqlToken *left = sig.at(k - 1);
        const int colLast = columnReferenceStartingAt(sig, k + 1);
        // A parameter on the left cannot be the target of an assignment, so what stands before it
        // is not checked.
        if (left && left->kind == SqlTokenKind::Parameter && colLast >= 0)
            assign(left, sig.at(colLast)->name);
    }
    // INSERT INTO T (A, B) VALUES (:X, :Y): each parameter takes its column's type.
    const QStringList &columns = statement.insertColumns();
    if (!columns.isEmpty()) {
        int k = 0;
        // Without a VALUES word, as in INSERT with a SELECT, k runs to the end and the next test
        // skips the block.
        while (k < sig.size() && !sig.at(k)->isWord("VALUES"))
            ++k;
        if (k + 1 < sig.size() && sig.at(k + 1)->isPunct('(')) {
            int position = 0;
            int depth = 0;
            int itemLength = 0;
            const SqlToken *single = nullptr;
            for (k += 2; k < sig.size(); ++k) {
                const SqlToken *t = sig.at(k);
                // Only separators at depth 0 end an item. In (:X, F(:Y, 1), :Z) the comma inside F
                // is passed over, :X takes column 0, the call types nothing because it has more
                // than one token, and :Z takes column 2.
                if (depth == 0 && (t->isPunct(',') || t->isPunct(')'))) {
                    if (itemLength == 1 && single && single->kind == SqlTokenKind::Parameter &&
                        position < columns.size())
                        assign(single, columns[position]);
                    if (t->isPunct(')'))
                        break;
                    ++position;
                    itemLength = 0;
                    single = nullptr;
                    continue;
                }
                if (t->isPunct('('))
                    ++depth;
                else if (t->isPunct(')'))
                    --depth;
                ++itemLength;
                single = t;
            }
        }
    }
    return types;
}

// Numbers 0 to 127 with either known sign come from tables built at the first call; returning one
// shares the string's data instead of formatting it again. Other numbers and signs are built on
// the spot.
QString SqlDialect::numberedPlaceholder(char sign, int number)
{
    using Made = std::array<QString, 128>;
    const auto make = [](char c) {
        Made out;
        for (int i = 0; i < int(out.size()); ++i)
            out[std::size_t(i)] = QLatin1Char(c) + QString::number(i);
        return out;
    };
    static const Made question = make('?');
    static const Made dollar = make('$');
    const Made *made = sign == '?' ? &question : sign == '$' ? &dollar : nullptr;
    if (made && number >= 0 && number < int(made->size()))
        return (*made)[std::size_t(number)];
    return QLatin1Char(sign) + QString::number(number);
}

QString SqliteDialect::placeholder(int number) const
{
    return numberedPlaceholder('?', number);
}

QString SqliteDialect::quoteName(const QString &name) const
{
    QString inner = name;
    // A quote inside the name is doubled so that it does not end the name early: A"B becomes
    // "A""B".
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString SqliteDialect::numericValueOf(const QString &expression) const
{
    return QLatin1String(numberFunction) + QLatin1Char('(') + expression + QLatin1Char(')');
}

QString SqliteDialect::nullSafeEquals(const QString &lhs, const QString &rhs) const
{
    // In SQLite, IS gives true for two nulls and false for a null against a value, where = would
    // give null in both cases.
    return lhs + QStringLiteral(" IS ") + rhs;
}

QString SqliteDialect::translateDdl(const QString &portableStatement) const
{
    const QList<SqlToken> tokens = tokenizeSql(portableStatement);
    const Significant sig(tokens);
    // Only table definitions are marked, since an index takes the collation of its column by
    // default. D TIMESTAMP NOT NULL becomes D TIMESTAMP COLLATE QV_DATETIME NOT NULL.
    const bool createTable = sig.size() > 1 && sig.at(0)->isWord("CREATE") && sig.at(1)->isWord("TABLE");
    QString out;
    for (const SqlToken &t : tokens) {
        out += t.text;
        // SQLite keeps date-times as text; the collation makes them compare as date-times.
        if (createTable && t.isWord("TIMESTAMP"))
            out += QStringLiteral(" COLLATE ") + QLatin1String(timestampCollation);
    }
    return out;
}

} // namespace quorva::appserver
