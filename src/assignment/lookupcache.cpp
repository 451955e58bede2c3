#include "lookupcache.h"

#include "platform/core/exception.h"

#include <charconv>

namespace quorva {

void LookupCache::define(int id, Loader batch, Loader single)
{
    Entry &e = m_entries[id];
    e.batch = std::move(batch);
    e.single = std::move(single);
    e.known.clear();
    e.expected.clear();
    ++m_generation;
}

void LookupCache::reset()
{
    for (Entry &e : m_entries) {
        e.known.clear();
        e.expected.clear();
    }
    m_stats = {};
    ++m_generation;
}

LookupCache::Entry &LookupCache::entry(int id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        throw Exception(QStringLiteral("Búsqueda %1 no definida").arg(id));
    return *it;
}

namespace {

// Appends n in decimal, as QString::number(n) writes it, without a string of its own.
void appendInteger(QString &text, qint64 n)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    text.append(QLatin1StringView(digits, end - digits));
}

} // namespace

QString LookupCache::keyText(const KeyTuple &key)
{
    return keyTextOf(key.constData(), key.size());
}

QString LookupCache::keyTextOf(const Variant *values, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (values[i].isNullOrEmpty())
            return {};
    }
    QString text;
    text.reserve(count * 12);
    for (qsizetype i = 0; i < count; ++i) {
        const Variant &v = values[i];
        if (i > 0)
            text += QChar(0x1f);
        if (v.isNumeric()) {
            // Whole numbers (every code and identification) print as integers, which is much cheaper
            // than the shortest exact form of a double and gives the same text for every width.
            const double d = v.toDouble();
            if (d >= -9.0e15 && d <= 9.0e15 && d == static_cast<double>(static_cast<qint64>(d)))
                appendInteger(text, static_cast<qint64>(d));
            else
                text += QString::number(d, 'g', 17);
        } else if (v.type() == VarType::DateTime)
            appendInteger(text, v.toDateTime().msecs());
        else
            text += v.toString();
    }
    return text;
}

void LookupCache::expect(int id, const KeyTuple &key)
{
    const QString text = keyText(key);
    if (text.isEmpty())
        return;
    Entry &e = entry(id);
    if (!e.known.contains(text))
        e.expected.insert(text, key);
}

void LookupCache::store(Entry &e, const QList<KeyTuple> &asked, const QHash<QString, Result> &answered)
{
    // A loader may answer keys it was not asked, known ones too: whatever it stores may change an answer.
    ++e.generation;
    for (auto it = answered.begin(); it != answered.end(); ++it) {
        e.known.insert(it.key(), it.value());
        e.expected.remove(it.key());
    }
    // What a loader did not answer has no row; remembering that is what keeps an empty name from
    // costing a round trip every time its record is shown.
    for (const KeyTuple &key : asked) {
        const QString text = keyText(key);
        if (!e.known.contains(text))
            e.known.insert(text, Result());
        e.expected.remove(text);
    }
}

LookupCache::Result LookupCache::get(int id, const KeyTuple &key)
{
    return find(id, keyText(key), [&key] { return key; });
}

LookupCache::Result LookupCache::get(int id, std::initializer_list<Variant> key)
{
    return find(id, keyTextOf(key.begin(), static_cast<qsizetype>(key.size())),
                [&key] { return KeyTuple(key); });
}

LookupCache::Result LookupCache::get(int id, std::initializer_list<Variant> key, Recent &recent)
{
    for (const Variant &v : key) {
        if (v.isNullOrEmpty())
            return {}; // no key at all, as find() answers it, and no hit either
    }
    if (recent.generation == m_generation && recent.id == id &&
        recent.entryGeneration == recent.entry->generation && recent.key.size() == qsizetype(key.size())) {
        // The same values of the same types have the same key text, and nothing was stored since the
        // answer was taken: find() would answer it again, from what it knows.
        bool same = true;
        qsizetype i = 0;
        for (const Variant &v : key) {
            if (!v.isIdentical(recent.key.at(i++))) {
                same = false;
                break;
            }
        }
        if (same) {
            ++m_stats.hits;
            return recent.result;
        }
    }
    Result result = get(id, key);
    // Loading stores, so the generations are read after it.
    const Entry &e = entry(id);
    recent.id = id;
    recent.key = KeyTuple(key);
    recent.result = result;
    recent.generation = m_generation;
    recent.entry = &e;
    recent.entryGeneration = e.generation;
    return result;
}

LookupCache::Result LookupCache::find(int id, const QString &text, const std::function<KeyTuple()> &makeKey)
{
    if (text.isEmpty())
        return {};
    Entry &e = entry(id);
    const auto found = e.known.constFind(text);
    if (found != e.known.constEnd()) {
        ++m_stats.hits;
        return *found;
    }
    ++m_stats.misses;
    if (e.expected.contains(text) && e.expected.size() > 1) {
        // The first miss among the announced keys loads all of them: the rows of one opening are shown
        // together (a grid, a report, an export), and one statement per chunk is what keeps that cheap.
        QList<KeyTuple> all = e.expected.values();
        for (int start = 0; start < all.size(); start += m_batchSize) {
            const QList<KeyTuple> chunk = all.mid(start, m_batchSize);
            ++m_stats.loads;
            store(e, chunk, e.batch(chunk));
        }
    } else {
        const QList<KeyTuple> one{makeKey()};
        ++m_stats.loads;
        store(e, one, e.single ? e.single(one) : e.batch(one));
    }
    return e.known.value(text);
}

Variant LookupCache::value(int id, const KeyTuple &key, int column)
{
    const Result r = get(id, key);
    return column >= 0 && column < r.size() ? r.at(column) : Variant::null();
}

} // namespace quorva
