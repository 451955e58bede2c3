#pragma once

#include <QtGlobal>
#include <cstdint>

namespace quorva::appserver::demo {

// The demo data's source of chance: xoshiro256** seeded through SplitMix64. Every draw is computed here
// with integer arithmetic only, so one seed gives the same sequence on every compiler and standard
// library (the distributions of <random> are free to differ between libraries, and would break the
// promise that one seed always builds the same database).
class DemoRandom
{
public:
    explicit DemoRandom(quint64 seed)
    {
        quint64 x = seed;
        for (quint64 &word : m_state)
            word = splitMix(x);
    }

    quint64 next()
    {
        const quint64 result = rotl(m_state[1] * 5, 7) * 9;
        const quint64 t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = rotl(m_state[3], 45);
        return result;
    }

    // A whole number in [0, bound), bound > 0, without modulo bias (Lemire's multiply-and-reject).
    quint64 below(quint64 bound)
    {
        Q_ASSERT(bound > 0);
        Wide product = Wide(next()) * bound;
        quint64 low = quint64(product);
        if (low < bound) {
            const quint64 threshold = (0 - bound) % bound;
            while (low < threshold) {
                product = Wide(next()) * bound;
                low = quint64(product);
            }
        }
        return quint64(product >> 64);
    }

    // A whole number in [low, high], low <= high.
    int between(int low, int high) { return low + int(below(quint64(high - low) + 1)); }

    // True with the given chance in percent.
    bool percent(int chance) { return int(below(100)) < chance; }

    // An index into weights (non-negative, at least one above 0) drawn in proportion to them.
    template<typename Container>
    int weighted(const Container &weights)
    {
        quint64 total = 0;
        for (int w : weights)
            total += quint64(w);
        quint64 pick = below(total);
        int index = 0;
        for (int w : weights) {
            if (pick < quint64(w))
                return index;
            pick -= quint64(w);
            ++index;
        }
        return index - 1;
    }

    // A new generator whose sequence depends only on this one's seed and the stream number, so one
    // part of the data can change how many draws it takes without shifting every later part.
    DemoRandom fork(quint64 stream) const
    {
        return DemoRandom(m_state[0] ^ (stream * 0x9E3779B97F4A7C15ULL) ^ rotl(m_state[2], 23));
    }

private:
    __extension__ typedef unsigned __int128 Wide;

    static quint64 rotl(quint64 x, int k) { return (x << k) | (x >> (64 - k)); }
    static quint64 splitMix(quint64 &x)
    {
        quint64 z = (x += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    quint64 m_state[4];
};

} // namespace quorva::appserver::demo
