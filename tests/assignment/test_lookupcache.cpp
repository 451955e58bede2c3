/*
 * Checks which keys the lookup cache asks its loader for and what it remembers, using a small
 * in-memory table that records every call. Tests announce keys or ask for them directly, then
 * compare both the answers and the number of loads, so an unneeded load fails even when the answer
 * is right. The later cases add a caller's own memory of its last answer, which must give way
 * after a reset, for another lookup and after a load that stored something new.
 */
#include "assignment/lookupcache.h"

#include <gtest/gtest.h>

using namespace quorva;

namespace {

// A lookup over a small table: key → name, answering only the keys it has.
struct Table
{
    QHash<QString, QString> names;
    // One entry per load, holding the keys of that load; its size is the number of times the cache
    // went to the source.
    QList<QList<LookupCache::KeyTuple>> calls;

    LookupCache::Loader loader()
    {
        // Captures this, so the table must stay in place and outlive the cache that holds the
        // loader.
        return [this](const QList<LookupCache::KeyTuple> &keys) {
            calls << keys;
            QHash<QString, LookupCache::Result> out;
            for (const LookupCache::KeyTuple &key : keys) {
                const QString text = LookupCache::keyText(key);
                // The second part of the key is the code. Unknown codes are left out of the answer
                // instead of being returned empty, which is how the cache learns that there is no
                // row.
                if (names.contains(key.at(1).toString()))
                    out.insert(text, {names.value(key.at(1).toString())});
            }
            return out;
        };
    }
};

class LookupCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table.names = {{QStringLiteral("A"), QStringLiteral("Alfa")},
                       {QStringLiteral("B"), QStringLiteral("Beta")},
                       {QStringLiteral("C"), QStringLiteral("Gama")}};
        cache.define(0, table.loader());
    }
    // Declared before the cache and therefore destroyed after it, as the loader points into the
    // table.
    Table table;
    LookupCache cache;
};

TEST_F(LookupCacheTest, TheFirstMissLoadsEveryAnnouncedKeyInChunks)
{
    cache.setBatchSize(2);
    // A is announced twice, so A, B, C and Z remain; with a batch size of 2 that makes two loads,
    // both done by the first value call.
    for (const char *k : {"A", "B", "C", "A", "Z"})
        cache.expect(0, {1, QString::fromLatin1(k)});
    EXPECT_EQ(cache.value(0, {1, QStringLiteral("B")}, 0).toString(), QStringLiteral("Beta"));
    EXPECT_EQ(table.calls.size(), 2); // four distinct keys, two per chunk
    EXPECT_EQ(cache.value(0, {1, QStringLiteral("C")}, 0).toString(), QStringLiteral("Gama"));
    EXPECT_TRUE(cache.value(0, {1, QStringLiteral("Z")}, 0).isNull()); // no row is remembered too
    EXPECT_EQ(table.calls.size(), 2);
}

TEST_F(LookupCacheTest, KeysTypedInLaterCostOneLoadEach)
{
    cache.expect(0, {1, QStringLiteral("A")});
    cache.get(0, {1, QStringLiteral("A")});
    // C was not announced, so it costs a load with just that key; the repeat below is answered
    // from memory.
    cache.get(0, {1, QStringLiteral("C")});
    cache.get(0, {1, QStringLiteral("C")});
    ASSERT_EQ(table.calls.size(), 2);
    EXPECT_EQ(table.calls.at(1).size(), 1);
}

TEST_F(LookupCacheTest, AnEmptyKeyValueAsksNobody)
{
    // A null and an unset value both count as empty: the result is empty and the loader is not
    // called.
    EXPECT_TRUE(cache.get(0, {1, Variant::null()}).isEmpty());
    EXPECT_TRUE(cache.get(0, {1, Variant()}).isEmpty());
    EXPECT_TRUE(table.calls.isEmpty());
}

TEST_F(LookupCacheTest, ResetForgetsTheOpening)
{
    cache.get(0, {1, QStringLiteral("A")});
    // Changed at the source only. Without the reset the cache would still answer "Alfa".
    table.names[QStringLiteral("A")] = QStringLiteral("Alfa 2");
    cache.reset();
    EXPECT_EQ(cache.value(0, {1, QStringLiteral("A")}, 0).toString(), QStringLiteral("Alfa 2"));
    EXPECT_EQ(table.calls.size(), 2);
}

TEST_F(LookupCacheTest, ARememberedAnswerFollowsTheKeyAndWhatTheCacheForgets)
{
    LookupCache::Recent recent;
    // Each call goes through the same Recent, like one place on a screen asking again and again
    // with changing codes.
    auto name = [&](const Variant &code) { return varToStr(cache.get(0, {1, code}, recent).value(0)); };
    EXPECT_EQ(name(QStringLiteral("A")), QStringLiteral("Alfa"));
    EXPECT_EQ(name(QStringLiteral("A")), QStringLiteral("Alfa"));
    EXPECT_EQ(name(QStringLiteral("B")), QStringLiteral("Beta")); // another key at the same place
    EXPECT_EQ(name(QStringLiteral("Z")), QString());
    EXPECT_EQ(name(Variant::null()), QString());
    EXPECT_EQ(name(QStringLiteral("A")), QStringLiteral("Alfa"));
    // A, B and Z cost one load each. The second and the last A are the two hits counted below.
    EXPECT_EQ(table.calls.size(), 3);
    // Answers from memory count as the hits they replace; a null key is no hit at all.
    EXPECT_EQ(cache.stats().hits, 2);
    table.names[QStringLiteral("A")] = QStringLiteral("Alfa 2");
    cache.reset();
    EXPECT_EQ(name(QStringLiteral("A")), QStringLiteral("Alfa 2"));
    // The same place asking another lookup is not answered with the first one's memory.
    cache.define(1, [](const QList<LookupCache::KeyTuple> &keys) {
        QHash<QString, LookupCache::Result> out;
        for (const LookupCache::KeyTuple &key : keys)
            out.insert(LookupCache::keyText(key), {QStringLiteral("otra")});
        return out;
    });
    EXPECT_EQ(varToStr(cache.get(1, {1, QStringLiteral("A")}, recent).value(0)), QStringLiteral("otra"));
}

TEST_F(LookupCacheTest, ARememberedAnswerGivesWayToWhatALaterLoadStored)
{
    // A loader that answers every row it has, asked or not, may change an answer already known.
    cache.define(0, [this](const QList<LookupCache::KeyTuple> &keys) {
        table.calls << keys;
        QHash<QString, LookupCache::Result> out;
        for (auto it = table.names.cbegin(); it != table.names.cend(); ++it)
            out.insert(LookupCache::keyText({1, it.key()}), {it.value()});
        return out;
    });
    LookupCache::Recent recent;
    // Remembers "no row" for Z, the answer that the next load has to replace.
    EXPECT_TRUE(cache.get(0, {1, QStringLiteral("Z")}, recent).isEmpty());
    table.names[QStringLiteral("Z")] = QStringLiteral("Zeta");
    cache.get(0, {1, QStringLiteral("Y")}); // elsewhere: its load brings Z along
    EXPECT_EQ(varToStr(cache.get(0, {1, QStringLiteral("Z")}, recent).value(0)), QStringLiteral("Zeta"));
}

TEST(LookupCacheKeys, NumbersMatchWhateverTheirWidth)
{
    // Integer and floating-point numbers of equal value give the same key text, so a key read from
    // a field matches one written in code. Texts stay exact: "05" and "5" are different keys.
    EXPECT_EQ(LookupCache::keyText({1, 1001.0}), LookupCache::keyText({std::int16_t(1), std::int64_t(1001)}));
    EXPECT_NE(LookupCache::keyText({1, QStringLiteral("05")}),
              LookupCache::keyText({1, QStringLiteral("5")}));
    // One null part empties the whole key text.
    EXPECT_TRUE(LookupCache::keyText({1, Variant::null()}).isEmpty());
}

} // namespace
