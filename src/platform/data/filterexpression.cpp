/*
 * Turns a filter text into a tree of nodes and tests a dataset's active record against it. A
 * recursive-descent parser builds the tree with field names as plain text. Binding then stores a
 * field pointer in each reference node, and evaluation walks the tree, reading current values
 * through those pointers. Binding must therefore succeed before the first evaluation, and again
 * whenever the dataset recreates its fields. Comparisons give plain true or false, with no third
 * state for null, and end in compareValues, which can also be called on its own.
 */
#include "filterexpression.h"

#include "dataset.h"
#include "field.h"
#include "platform/core/exception.h"

#include <vector>

namespace quorva {

// One struct serves every kind of node, and the kind decides which of the other members mean
// anything. It is defined here, while the header only declares it, so the tree's layout can change
// without touching code that includes the header.
struct FilterExpression::Node
{
    enum Kind { Literal, FieldRef, Compare, And, Or, Not, IsNull, In } kind = Literal;
    QString op;    // Compare: = <> < > <= >=
    Variant value; // Literal
    // Tells the keyword NULL from other literals. Comparing with the keyword tests for null,
    // whereas a null or empty value met in an ordinary comparison makes that comparison false.
    bool nullKeyword = false;
    QString name; // FieldRef
    // Not owned, and null until bindNode fills it in. Evaluation dereferences it without a check.
    Field *field = nullptr;
    bool negate = false; // IsNull: IS NOT NULL
    // The order matters to evalNode: Compare, And and Or hold left then right, Not and IsNull hold
    // one child, and In holds the tested operand first and the list items from index 1.
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

using Node = FilterExpression::Node;

struct Token
{
    enum Type { End, Ident, String, Number, Op, LParen, RParen, Comma } type = End;
    QString text;
    Variant number;
};

[[noreturn]] void syntaxError(const QString &text, const QString &detail)
{
    // Both texts go into a single arg() call, so a "%2" typed inside the filter itself is not
    // taken for a placeholder.
    throw EDatabaseError(QStringLiteral("Expresión de filtro incorrecta: %1 (%2)").arg(text, detail));
}

// Works with one token of lookahead: a parse method starts with m_tok on its first token and
// leaves it on the first one it did not use. Precedence comes from the call chain, OR binding
// loosest, then AND, NOT and comparison. "A = 1 OR B = 2 AND NOT C = 3" is read as A = 1 OR (B = 2
// AND (NOT (C = 3))).
class Parser
{
public:
    explicit Parser(const QString &text)
        : m_text(text)
    {
        // Loads the first token, which the parse methods expect to find ready. Text that starts
        // with an unreadable character therefore already throws from the constructor.
        advance();
    }

    std::unique_ptr<Node> parseAll()
    {
        // parseOr stops quietly at a token it cannot use, so the end must be checked here. In "A =
        // 1 B" the leftover B raises the error instead of being ignored.
        auto node = parseOr();
        if (m_tok.type != Token::End)
            syntaxError(m_text, QStringLiteral("sobra '%1'").arg(m_tok.text));
        return node;
    }

private:
    bool isKeyword(const char *word) const
    {
        return m_tok.type == Token::Ident &&
               m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    void advance()
    {
        const qsizetype n = m_text.size();
        while (m_at < n && m_text.at(m_at).isSpace())
            ++m_at;
        // A fresh token has type End, so returning at the end of the text is enough to report it,
        // and further calls there keep giving End.
        m_tok = Token();
        if (m_at >= n)
            return;
        const QChar c = m_text.at(m_at);
        if (c == QLatin1Char('\'')) {
            QString s;
            ++m_at;
            for (;;) {
                if (m_at >= n)
                    syntaxError(m_text, QStringLiteral("texto sin cerrar"));
                if (m_text.at(m_at) == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the text: 'O''Brien' gives
                    // O'Brien. Looking one character ahead is what separates it from the closing
                    // quote.
                    if (m_at + 1 < n && m_text.at(m_at + 1) == QLatin1Char('\'')) {
                        s += QLatin1Char('\'');
                        m_at += 2;
                        continue;
                    }
                    ++m_at;
                    break;
                }
                s += m_text.at(m_at++);
            }
            m_tok.type = Token::String;
            m_tok.text = s;
            return;
        }
        // Accepts "5" and ".5" but not a lone dot. The bounds check is needed because the caller
        // also asks about the position after a minus sign, which may be past the end of the text.
        auto startsNumber = [&](qsizetype at) {
            return at < n && (m_text.at(at).isDigit() || (m_text.at(at) == QLatin1Char('.') && at + 1 < n &&
                                                          m_text.at(at + 1).isDigit()));
        };
        // A minus sign directly before a number belongs to it: there is no arithmetic to confuse it with.
        if (startsNumber(m_at) || (c == QLatin1Char('-') && startsNumber(m_at + 1))) {
            const qsizetype start = m_at;
            if (c == QLatin1Char('-'))
                ++m_at;
            bool dot = false;
            // A second dot ends the number, so "1.2.3" becomes the tokens 1.2 and .3, and the
            // parser then rejects the second as a leftover.
            while (m_at < n && (m_text.at(m_at).isDigit() || (!dot && m_text.at(m_at) == QLatin1Char('.')))) {
                if (m_text.at(m_at) == QLatin1Char('.'))
                    dot = true;
                ++m_at;
            }
            m_tok.type = Token::Number;
            m_tok.text = m_text.mid(start, m_at - start);
            bool ok = false;
            if (dot) {
                m_tok.number = m_tok.text.toDouble(&ok);
            } else {
                const qint64 v = m_tok.text.toLongLong(&ok);
                // Whole numbers take the smallest fitting of two types: 2147483647 stays a 32-bit
                // int and 2147483648 becomes 64-bit. Digits beyond the 64-bit range leave ok false
                // and raise the error below.
                m_tok.number = (v >= INT32_MIN && v <= INT32_MAX) ? Variant(static_cast<int>(v))
                                                                  : Variant(static_cast<std::int64_t>(v));
            }
            if (!ok)
                syntaxError(m_text, m_tok.text);
            return;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = m_at;
            // Dots belong to the name, so "T.COD" is a single identifier and is looked up whole
            // when binding.
            while (m_at < n && (m_text.at(m_at).isLetterOrNumber() || m_text.at(m_at) == QLatin1Char('_') ||
                                m_text.at(m_at) == QLatin1Char('.')))
                ++m_at;
            m_tok.type = Token::Ident;
            m_tok.text = m_text.mid(start, m_at - start);
            return;
        }
        // Brackets allow names with spaces or signs, such as [Cod Cliente]. The text up to the
        // first ']' is taken as it stands, with spaces kept.
        if (c == QLatin1Char('[')) {
            const qsizetype close = m_text.indexOf(QLatin1Char(']'), m_at);
            if (close < 0)
                syntaxError(m_text, QStringLiteral("falta ']'"));
            m_tok.type = Token::Ident;
            m_tok.text = m_text.mid(m_at + 1, close - m_at - 1);
            m_at = close + 1;
            return;
        }
        // Steps past the character before the switch, so in the operator case m_at already points
        // at a possible second character, as in "<=" or "<>".
        ++m_at;
        switch (c.unicode()) {
        case '(':
            m_tok.type = Token::LParen;
            m_tok.text = QStringLiteral("(");
            return;
        case ')':
            m_tok.type = Token::RParen;
            m_tok.text = QStringLiteral(")");
            return;
        case ',':
            m_tok.type = Token::Comma;
            m_tok.text = QStringLiteral(",");
            return;
        case '=':
            m_tok.type = Token::Op;
            m_tok.text = QStringLiteral("=");
            return;
        case '<':
        case '>':
        case '!': {
            QString op(c);
            if (m_at < n && (m_text.at(m_at) == QLatin1Char('=') ||
                             (c == QLatin1Char('<') && m_text.at(m_at) == QLatin1Char('>')))) {
                op += m_text.at(m_at++);
            }
            if (op == QLatin1String("!"))
                syntaxError(m_text, op);
            // Folding "!=" into "<>" leaves six operators, the ones compareOperands knows. Its
            // last return takes whatever it has not tested for to be ">=", so a new operator must
            // be handled there too.
            if (op == QLatin1String("!="))
                op = QStringLiteral("<>");
            m_tok.type = Token::Op;
            m_tok.text = op;
            return;
        }
        default:
            syntaxError(m_text, QString(c));
        }
    }

    // Evaluating, binding and freeing the tree recurse over it, so text from outside must not be able to
    // build a tree deep enough to exhaust the stack: nesting and size are bounded.
    static constexpr int maxNesting = 200;
    // Also what limits long flat chains: "A AND B AND C" nests nothing in the parser, yet each
    // further AND makes the tree one level deeper on its left side.
    static constexpr int maxNodes = 10000;

    std::unique_ptr<Node> newNode()
    {
        if (++m_nodes > maxNodes)
            syntaxError(m_text, QStringLiteral("expresión demasiado larga"));
        return std::make_unique<Node>();
    }

    // Counts a level for as long as the object lives, so the count falls again on every way out of
    // the scope. If the constructor throws, its destructor does not run and the count stays
    // raised, but that exception ends the parse.
    struct Nesting
    {
        explicit Nesting(Parser &p)
            : parser(p)
        {
            if (++parser.m_nesting > maxNesting)
                syntaxError(parser.m_text, QStringLiteral("demasiados niveles de anidamiento"));
        }
        ~Nesting() { --parser.m_nesting; }
        Parser &parser;
    };

    std::unique_ptr<Node> binary(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r)
    {
        auto node = newNode();
        node->kind = kind;
        node->children.push_back(std::move(l));
        node->children.push_back(std::move(r));
        return node;
    }

    std::unique_ptr<Node> parseOr()
    {
        auto left = parseAnd();
        while (isKeyword("OR")) {
            advance();
            // Folding into the left side makes the operator left-associative: "A OR B OR C"
            // becomes (A OR B) OR C, and is evaluated in written order.
            left = binary(Node::Or, std::move(left), parseAnd());
        }
        return left;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseNot();
        while (isKeyword("AND")) {
            advance();
            left = binary(Node::And, std::move(left), parseNot());
        }
        return left;
    }

    std::unique_ptr<Node> parseNot()
    {
        if (isKeyword("NOT")) {
            const Nesting nesting(*this);
            advance();
            auto node = newNode();
            node->kind = Node::Not;
            // Recursing into itself allows "NOT NOT A", and reaching parseComparison from there
            // makes NOT cover the whole comparison: "NOT A = 1" means NOT (A = 1).
            node->children.push_back(parseNot());
            return node;
        }
        return parseComparison();
    }

    // Takes at most one comparison, so "A = B = C" fails on its second "=". IN has no negated form
    // after the operand: write "NOT A IN (1, 2)", since "A NOT IN (1, 2)" is rejected.
    std::unique_ptr<Node> parseComparison()
    {
        auto left = parseOperand();
        if (isKeyword("IS")) {
            advance();
            auto node = newNode();
            node->kind = Node::IsNull;
            if (isKeyword("NOT")) {
                node->negate = true;
                advance();
            }
            if (!isKeyword("NULL"))
                syntaxError(m_text, QStringLiteral("se esperaba NULL"));
            advance();
            node->children.push_back(std::move(left));
            return node;
        }
        if (isKeyword("IN")) {
            advance();
            if (m_tok.type != Token::LParen)
                syntaxError(m_text, QStringLiteral("se esperaba '('"));
            advance();
            auto node = newNode();
            node->kind = Node::In;
            node->children.push_back(std::move(left));
            for (;;) {
                // An operand is read before looking for ')', so an empty list or a trailing comma
                // is a syntax error.
                node->children.push_back(parseOperand());
                if (m_tok.type == Token::Comma) {
                    advance();
                    continue;
                }
                if (m_tok.type != Token::RParen)
                    syntaxError(m_text, QStringLiteral("se esperaba ')'"));
                advance();
                break;
            }
            return node;
        }
        if (m_tok.type == Token::Op) {
            // Copied because advance() replaces m_tok, and the operator is needed only once the
            // right operand has been parsed.
            const QString op = m_tok.text;
            advance();
            auto node = binary(Node::Compare, std::move(left), parseOperand());
            node->op = op;
            return node;
        }
        return left;
    }

    std::unique_ptr<Node> parseOperand()
    {
        // Parentheses return the inner tree and drop this node, but it has been counted, so they
        // use up the maxNodes allowance as well.
        auto node = newNode();
        switch (m_tok.type) {
        case Token::LParen: {
            const Nesting nesting(*this);
            advance();
            auto inner = parseOr();
            if (m_tok.type != Token::RParen)
                syntaxError(m_text, QStringLiteral("se esperaba ')'"));
            advance();
            return inner;
        }
        case Token::String:
            node->kind = Node::Literal;
            node->value = m_tok.text;
            advance();
            return node;
        case Token::Number:
            node->kind = Node::Literal;
            node->value = m_tok.number;
            advance();
            return node;
        case Token::Ident:
            if (isKeyword("NULL")) {
                node->kind = Node::Literal;
                node->value = Variant::null();
                node->nullKeyword = true;
            } else if (isKeyword("TRUE") || isKeyword("FALSE")) {
                node->kind = Node::Literal;
                node->value = isKeyword("TRUE");
            } else {
                node->kind = Node::FieldRef;
                node->name = m_tok.text;
            }
            advance();
            return node;
        default:
            syntaxError(m_text, m_tok.type == Token::End ? QStringLiteral("fin inesperado") : m_tok.text);
        }
    }

    QString m_text;
    qsizetype m_at = 0;
    Token m_tok;
    int m_nodes = 0;
    int m_nesting = 0;
};

bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::WideString || t == FieldType::Memo;
}

Variant operandValue(const Node &node)
{
    if (node.kind == Node::FieldRef)
        return node.field->value();
    return node.value;
}

bool evalNode(const Node &node, int options);

// Compares two operands, converting a literal to the type of the field on the other side.
bool compareOperands(const QString &op, const Node &l, const Node &r, int options)
{
    // With the keyword NULL, "=" and "<>" act as IS NULL and IS NOT NULL, and the ordering
    // operators are false. IN compares through here too, so "A IN (1, NULL)" also matches a null
    // A.
    if (l.nullKeyword || r.nullKeyword) {
        const Node &other = l.nullKeyword ? r : l;
        const bool isNull = operandValue(other).isNullOrEmpty();
        if (op == QLatin1String("="))
            return isNull;
        if (op == QLatin1String("<>"))
            return !isNull;
        return false;
    }
    Variant a = operandValue(l);
    Variant b = operandValue(r);
    // A null operand fails every operator, "<>" included. For a null A, "A <> 5" is false while
    // "NOT A = 5" is true, because NOT simply inverts the false result.
    if (a.isNullOrEmpty() || b.isNullOrEmpty())
        return false;
    // With a field on both sides, the left one decides how the values are compared.
    const Field *field = l.kind == Node::FieldRef ? l.field : (r.kind == Node::FieldRef ? r.field : nullptr);
    const bool caseInsensitive = options & FilterCaseInsensitive;
    // Against a text field both sides are compared as text, even if the literal is a number: with
    // "10" in the field, "COD < 9" is true because '1' sorts before '9'.
    if (field && isTextType(field->dataType())) {
        QString sa = a.toString();
        QString sb = b.toString();
        const bool partial = !(options & FilterNoPartialCompare) && r.kind == Node::Literal &&
                             sb.endsWith(QLatin1Char('*')) &&
                             (op == QLatin1String("=") || op == QLatin1String("<>"));
        // A trailing '*' matches by prefix: 'Ab*' finds "Abel", and '*' alone finds any value that
        // is not null. This applies only to a literal on the right, and to "=" and "<>".
        if (partial) {
            sb.chop(1);
            const bool starts = sa.startsWith(sb, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return op == QLatin1String("=") ? starts : !starts;
        }
        a = sa;
        b = sb;
    } else if (field) {
        // Only text literals are read as the field's type ('15/03/2021' against a date). A number stays
        // the number it is: converting 1.5 to an integer field's type would make "COD = 1.5" match 2.
        try {
            if (l.kind == Node::Literal && a.isText())
                a = field->convert(a);
            if (r.kind == Node::Literal && b.isText())
                b = field->convert(b);
        } catch (const Exception &) {
            // A literal that cannot be read as the field's type makes the comparison false for
            // "<>" as well, rather than stopping the filter with an error.
            return false;
        }
    }
    bool incomparable = false;
    const int c = compareValues(a, b, caseInsensitive, &incomparable);
    if (incomparable)
        return false;
    if (op == QLatin1String("="))
        return c == 0;
    if (op == QLatin1String("<>"))
        return c != 0;
    if (op == QLatin1String("<"))
        return c < 0;
    if (op == QLatin1String(">"))
        return c > 0;
    if (op == QLatin1String("<="))
        return c <= 0;
    return c >= 0;
}

bool evalNode(const Node &node, int options)
{
    switch (node.kind) {
    case Node::And:
        return evalNode(*node.children[0], options) && evalNode(*node.children[1], options);
    case Node::Or:
        return evalNode(*node.children[0], options) || evalNode(*node.children[1], options);
    case Node::Not:
        return !evalNode(*node.children[0], options);
    case Node::IsNull: {
        const bool isNull = operandValue(*node.children[0]).isNullOrEmpty();
        return node.negate ? !isNull : isNull;
    }
    case Node::In: {
        for (std::size_t i = 1; i < node.children.size(); ++i) {
            // Each item goes through the same rules as "=", so prefix patterns and literal
            // conversion work inside a list, and the first match ends the search.
            if (compareOperands(QStringLiteral("="), *node.children[0], *node.children[i], options))
                return true;
        }
        return false;
    }
    case Node::Compare:
        return compareOperands(node.op, *node.children[0], *node.children[1], options);
    case Node::FieldRef: {
        // A field standing alone is a condition by itself, as in "ACTIVO AND COD > 5", and a null
        // counts as false.
        const Variant v = node.field->value();
        return !v.isNullOrEmpty() && v.toBool();
    }
    case Node::Literal:
        return !node.value.isNullOrEmpty() && node.value.toBool();
    }
    return false;
}

// An unknown name throws partway through the walk and leaves the remaining references as they
// were, so the tree must not be evaluated after a failed bind.
void bindNode(Node &node, const DataSet &dataSet)
{
    if (node.kind == Node::FieldRef)
        node.field = dataSet.fieldByName(node.name);
    for (auto &child : node.children)
        bindNode(*child, dataSet);
}

} // namespace

// Defined here because destroying the unique_ptr needs the complete Node type, which the header
// lacks.
FilterExpression::~FilterExpression() = default;

std::shared_ptr<FilterExpression> FilterExpression::parse(const QString &text)
{
    // The constructor is private, so make_shared cannot reach it and new is used. Only syntax is
    // checked at this stage; a misspelt field name surfaces in bind().
    std::shared_ptr<FilterExpression> expr(new FilterExpression());
    Parser parser(text);
    expr->m_root = parser.parseAll();
    return expr;
}

void FilterExpression::bind(const DataSet &dataSet)
{
    bindNode(*m_root, dataSet);
}

bool FilterExpression::evaluate(int options) const
{
    return evalNode(*m_root, options);
}

int compareValues(const Variant &a, const Variant &b, bool caseInsensitive, bool *incomparable)
{
    if (incomparable)
        *incomparable = false;
    const bool an = a.isNullOrEmpty();
    const bool bn = b.isNullOrEmpty();
    // Two nulls are equal and a null sorts first, which suits ordering. Filter comparisons deal
    // with nulls before they get here.
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (a.isText() && b.isText()) {
        const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const int c = a.toString().compare(b.toString(), cs);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.type() == VarType::DateTime && b.type() == VarType::DateTime) {
        const auto ma = a.toDateTime().msecs();
        const auto mb = b.toDateTime().msecs();
        return ma < mb ? -1 : (ma > mb ? 1 : 0);
    }
    if (a.type() == VarType::Bytes && b.type() == VarType::Bytes) {
        const int c = a.toBytes().compare(b.toBytes());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const bool aNum = a.isNumeric() || a.type() == VarType::Bool || a.type() == VarType::DateTime;
    const bool bNum = b.isNumeric() || b.type() == VarType::Bool || b.type() == VarType::DateTime;
    if (aNum && bNum) {
        // Integers are compared as 64-bit values because a double cannot tell 9007199254740993
        // from 9007199254740992.
        if ((a.type() == VarType::Int16 || a.type() == VarType::Int32 || a.type() == VarType::Int64) &&
            (b.type() == VarType::Int16 || b.type() == VarType::Int32 || b.type() == VarType::Int64)) {
            const auto ia = a.toInt64();
            const auto ib = b.toInt64();
            return ia < ib ? -1 : (ia > ib ? 1 : 0);
        }
        // Mixed kinds meet as doubles, a date counting as its number of days, so a date can be
        // compared with a plain number.
        const double da = a.type() == VarType::DateTime ? a.toDateTime().toDays() : a.toDouble();
        const double db = b.type() == VarType::DateTime ? b.toDateTime().toDays() : b.toDouble();
        return da < db ? -1 : (da > db ? 1 : 0);
    }
    // The 0 returned for kinds that do not compare, such as text against a number, looks the same
    // as equality. A caller that must tell them apart has to pass the flag.
    if (incomparable)
        *incomparable = true;
    return 0;
}

} // namespace quorva
