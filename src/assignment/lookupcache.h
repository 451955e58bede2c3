#pragma once

#include "platform/core/variant.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

namespace quorva {

// The names that the calculated fields of one dataset show, kept for one opening of that dataset so that
// a record whose names were already looked up costs no server round trip.
//
// A lookup is identified by a small integer and answers, for a tuple of key values, a list of result
// values (empty when no row matches). Entries are keyed by lookup and key values; two fields that ask
// the same lookup for the same keys share one entry. A key tuple with an empty (null or unassigned)
// value answers an empty list without asking anyone.
//
// Keys announced with expect() (the keys of the rows the opening brought) are fetched together: the first
// miss of a lookup asks its batch loader for every announced key of that lookup not yet known, in chunks
// of batchSize(); later misses (keys typed in since) ask the single loader for one key. Whatever a loader
// does not answer is remembered as "no row". reset() forgets everything, as a new opening must.
class LookupCache
{
    struct Entry;

public:
    using KeyTuple = VariantList;
    using Result = VariantList;
    // Answers the results of each key it finds, by keyText() of the key tuple. It may answer more keys.
    using Loader = std::function<QHash<QString, Result>(const QList<KeyTuple> &keys)>;

    struct Stats
    {
        int hits = 0;
        int misses = 0;
        int loads = 0; // calls of a loader
    };

    // Registers lookup `id`; single may be empty, then batch serves single keys too.
    void define(int id, Loader batch, Loader single = {});
    void reset();
    void setBatchSize(int size) { m_batchSize = size > 0 ? size : 1; }
    int batchSize() const { return m_batchSize; }

    void expect(int id, const KeyTuple &key);
    // The results of `key` for lookup `id`, loading them when not known.
    Result get(int id, const KeyTuple &key);
    // The same for a key written in place ({company, code}): a key already known costs no list.
    Result get(int id, std::initializer_list<Variant> key);
    // What one place of a caller asked last and was answered: a caller that asks the same key at the same
    // place over and over (the calculated names, after every change of the record being edited) is
    // answered from it while nothing was loaded or forgotten since, without the key's text.
    struct Recent
    {
        int id = -1;
        KeyTuple key;
        Result result;
        quint64 generation = 0;       // of the cache: its lookups as defined and reset
        const Entry *entry = nullptr; // valid while the cache's generation is the same
        quint64 entryGeneration = 0;  // of the lookup's answers
    };
    // get() remembering the answer in recent.
    Result get(int id, std::initializer_list<Variant> key, Recent &recent);
    // The result at `column` of get(), null when there is none.
    Variant value(int id, const KeyTuple &key, int column);

    const Stats &stats() const { return m_stats; }

    // The canonical text of a key tuple: numbers by value whatever their width, texts exactly, dates by
    // their instant. Empty when a value is null or unassigned.
    static QString keyText(const KeyTuple &key);

private:
    struct Entry
    {
        Loader batch;
        Loader single;
        QHash<QString, Result> known;
        QHash<QString, KeyTuple> expected; // announced and not loaded yet
        quint64 generation = 0;            // changes with everything stored
    };

    Entry &entry(int id);
    static QString keyTextOf(const Variant *values, qsizetype count);
    // get() for a key whose text is known; makeKey gives the key tuple when it has to be loaded.
    Result find(int id, const QString &text, const std::function<KeyTuple()> &makeKey);
    void store(Entry &e, const QList<KeyTuple> &asked, const QHash<QString, Result> &answered);

    QHash<int, Entry> m_entries;
    // Changes with a definition (which may move the entries) and a reset: a Recent of an older generation
    // is not trusted; nor is one whose lookup has stored anything since (Entry::generation).
    quint64 m_generation = 1;
    int m_batchSize = 1000;
    Stats m_stats;
};

} // namespace quorva
