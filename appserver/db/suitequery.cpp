#include "suitequery.h"

#include "schemacatalog.h"
#include "sqldialect.h"

#include <QHash>
#include <mutex>

namespace quorva::appserver {

namespace {

// A translation depends on the text, the engine, the catalogue (which columns hold text, which names it
// knows) and, of the values, only on which ones are numbers.
struct TranslationKey
{
    QString text;
    size_t textHash = 0; // qHash(text, QHashSeed::globalSeed())
    QString engine;
    quint64 catalog = 0;
    QByteArray numeric; // '1' for each value that is a number, '0' otherwise

    bool operator==(const TranslationKey &o) const
    {
        if (textHash != o.textHash || catalog != o.catalog || numeric != o.numeric || engine != o.engine)
            return false;
        // A text found again is mostly the very one kept (both taken from the shared analysis).
        return (text.constData() == o.text.constData() && text.size() == o.text.size()) || text == o.text;
    }
};

size_t qHash(const TranslationKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.textHash, k.numeric, k.catalog);
}

struct Translation
{
    QString sql;
    std::string utf8; // the same, as most engines read it
    std::size_t utf8Hash = 0;
    int statementCount = 0;
    qsizetype parameterCount = 0;
};

// Every call translates its statements anew otherwise, which on a short statement costs more than
// running it. Bounded as the statement analyses are.
class TranslationCache
{
public:
    std::shared_ptr<const Translation> find(const TranslationKey &key)
    {
        std::lock_guard guard(m_lock);
        auto it = m_entries.constFind(key);
        return it == m_entries.constEnd() ? nullptr : *it;
    }
    void keep(const TranslationKey &key, std::shared_ptr<const Translation> translation)
    {
        std::lock_guard guard(m_lock);
        if (m_entries.size() >= 2048)
            m_entries.clear();
        m_entries.insert(key, std::move(translation));
    }

private:
    std::mutex m_lock;
    QHash<TranslationKey, std::shared_ptr<const Translation>> m_entries;
};

TranslationCache &translations()
{
    static TranslationCache cache;
    return cache;
}

} // namespace

SuiteQuery::SuiteQuery(DbConnection &connection, const SchemaCatalog &catalog,
                       const SuiteStatement &statement, const VariantList &values)
{
    prepare(connection, catalog, statement.text(), &statement, values);
}

SuiteQuery::SuiteQuery(DbConnection &connection, const SchemaCatalog &catalog, const QString &text,
                       const VariantList &values)
{
    prepare(connection, catalog, text, nullptr, values);
}

void SuiteQuery::prepare(DbConnection &connection, const SchemaCatalog &catalog, const QString &text,
                         const SuiteStatement *statement, const VariantList &values)
{
    m_connection = &connection;
    TranslationKey key{text, statement ? statement->textHash() : qHash(text, QHashSeed::globalSeed()),
                       connection.dialect().engine(), catalog.version(), QByteArray(values.size(), '0')};
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i].isNumeric())
            key.numeric[i] = '1';
    }
    std::shared_ptr<const Translation> translation = translations().find(key);
    if (!translation) {
        std::shared_ptr<const SuiteStatement> parsed;
        if (!statement) {
            parsed = SuiteStatement::parsed(text);
            statement = parsed.get();
        }
        auto made = std::make_shared<Translation>();
        made->statementCount = statement->statementCount();
        made->parameterCount = statement->parameterNames().size();
        if (made->statementCount <= 1 && made->parameterCount == values.size())
            made->sql = connection.dialect().translate(*statement, values, catalog);
        made->utf8 = made->sql.toStdString();
        made->utf8Hash = std::hash<std::string>{}(made->utf8);
        translation = made;
        translations().keep(key, translation);
    }
    if (translation->statementCount > 1)
        throw DbError(DbError::Kind::Refused, QStringLiteral("Se admite una sola sentencia SQL por llamada"));
    const qsizetype expected = translation->parameterCount;
    if (values.size() != expected) {
        throw DbError(DbError::Kind::Refused,
                      QStringLiteral("La sentencia tiene %1 parámetros y se recibieron %2 valores")
                          .arg(expected)
                          .arg(values.size()));
    }
    m_statement = connection.prepareUtf8(translation->sql, translation->utf8, translation->utf8Hash);
    // Placeholders the client wrote in the engine's own syntax stay unbound and read as null; only the
    // named parameters carry values.
    for (int i = 0; i < values.size(); ++i)
        m_statement->bind(i + 1, values[i]);
}

void SuiteQuery::run()
{
    while (m_statement->next()) {
    }
}

Variant SuiteQuery::scalar()
{
    if (!m_statement->next() || m_statement->columnCount() == 0)
        return {};
    Variant v = m_statement->value(0);
    run();
    return v;
}

} // namespace quorva::appserver
