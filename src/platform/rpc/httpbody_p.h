#pragma once

// The request body as the HTTP server gathers it: bounded by the limit that applies to the request and
// paid for out of a budget shared by every request in flight, so that no mix of clients can make the
// server allocate more than it was told to.

#include <algorithm>
#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace quorva::httpdetail {

// Bytes that request bodies may hold at once, over all connections.
class BodyBudget
{
public:
    explicit BodyBudget(std::size_t limit)
        : m_limit(limit)
    {}

    bool reserve(std::size_t bytes)
    {
        std::size_t used = m_used.load(std::memory_order_relaxed);
        do {
            if (bytes > m_limit - used)
                return false;
        } while (!m_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
        return true;
    }
    void release(std::size_t bytes) { m_used.fetch_sub(bytes, std::memory_order_relaxed); }
    std::size_t used() const { return m_used.load(std::memory_order_relaxed); }

private:
    const std::size_t m_limit;
    std::atomic<std::size_t> m_used{0};
};

// Whether a CBOR request carries a session token, read from as little of its beginning as there is.
// Our encoder writes the token before the arguments; for a request that puts its arguments first the
// answer is Absent, so such a request gets the smaller limit unless it is whole within it.
enum class SessionToken { Unknown, Absent, Present };

inline SessionToken sessionTokenOf(const char *data, std::size_t size)
{
    std::size_t pos = 0;
    // One data item's head: major type and argument; false when the bytes end first.
    const auto head = [&](int &major, std::uint64_t &value, bool &indefinite) {
        if (pos >= size)
            return false;
        const auto initial = static_cast<unsigned char>(data[pos++]);
        major = initial >> 5;
        const int info = initial & 0x1f;
        indefinite = info == 31;
        if (info < 24 || indefinite) {
            value = std::uint64_t(info);
            return true;
        }
        if (info > 27)
            return true; // malformed: left for the decoder to name
        const std::size_t bytes = std::size_t(1) << (info - 24);
        if (size - pos < bytes)
            return false;
        value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = (value << 8) | static_cast<unsigned char>(data[pos++]);
        return true;
    };

    int major = 0;
    std::uint64_t count = 0;
    bool indefinite = false;
    if (!head(major, count, indefinite))
        return SessionToken::Unknown;
    if (major != 5)
        return SessionToken::Absent;
    for (std::uint64_t entry = 0; indefinite || entry < count; ++entry) {
        if (indefinite && pos < size && static_cast<unsigned char>(data[pos]) == 0xff)
            return SessionToken::Absent;
        std::uint64_t length = 0;
        if (!head(major, length, indefinite))
            return SessionToken::Unknown;
        if (major != 3 || indefinite || length > 8)
            return SessionToken::Absent; // not a key of ours
        if (size - pos < length)
            return SessionToken::Unknown;
        const std::string key(data + pos, std::size_t(length));
        pos += std::size_t(length);
        bool textIndefinite = false;
        if (!head(major, length, textIndefinite))
            return SessionToken::Unknown;
        if (key == "s")
            return major == 3 && (textIndefinite || length > 0) ? SessionToken::Present
                                                                : SessionToken::Absent;
        if ((key != "obj" && key != "m") || major != 3 || textIndefinite)
            return SessionToken::Absent; // the arguments or something unknown come before any token
        if (size - pos < length)
            return SessionToken::Unknown;
        pos += std::size_t(length);
        indefinite = false;
    }
    return SessionToken::Absent;
}

struct LimitedBody
{
    struct value_type
    {
        value_type() = default;
        value_type(const value_type &) = delete;
        value_type &operator=(const value_type &) = delete;
        value_type(value_type &&other) noexcept
            : data(std::move(other.data))
            , budget(other.budget)
            , reserved(std::exchange(other.reserved, 0))
            , anonymousLimit(other.anonymousLimit)
            , sessionLimit(other.sessionLimit)
            , token(other.token)
        {}
        value_type &operator=(value_type &&) = delete;
        ~value_type() { free(); }

        // Gives the bytes and their share of the budget back.
        void free()
        {
            std::string().swap(data);
            if (budget && reserved)
                budget->release(reserved);
            reserved = 0;
        }
        std::size_t limit() const { return token == SessionToken::Present ? sessionLimit : anonymousLimit; }

        std::string data;
        BodyBudget *budget = nullptr;
        std::size_t reserved = 0;       // taken from the budget, at least data's size
        std::size_t anonymousLimit = 0; // not above sessionLimit
        std::size_t sessionLimit = 0;
        SessionToken token = SessionToken::Unknown;
        std::uint64_t declared = 0; // Content-Length, 0 when none was given
    };

    class reader
    {
    public:
        template<bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields> &, value_type &body)
            : m_body(body)
        {}

        void init(const boost::optional<std::uint64_t> &length, boost::system::error_code &ec)
        {
            ec = {};
            m_body.declared = length ? *length : 0;
            if (m_body.declared > m_body.sessionLimit)
                ec = boost::beast::http::error::body_limit;
        }

        template<class Buffers>
        std::size_t put(const Buffers &buffers, boost::system::error_code &ec)
        {
            ec = {};
            std::size_t taken = 0;
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
                const std::size_t n = append(static_cast<const char *>(buffer.data()), buffer.size(), ec);
                taken += n;
                if (ec)
                    break;
            }
            return taken;
        }

        void finish(boost::system::error_code &ec) { ec = {}; }

    private:
        std::size_t append(const char *data, std::size_t size, boost::system::error_code &ec)
        {
            std::size_t done = 0;
            if (m_body.token == SessionToken::Unknown) {
                // Until the token is seen, only the smaller limit's worth is taken in.
                const std::size_t first = std::min(size, m_body.anonymousLimit - m_body.data.size());
                if (!store(data, first, ec))
                    return 0;
                done = first;
                m_body.token = sessionTokenOf(m_body.data.data(), m_body.data.size());
                if (m_body.token == SessionToken::Unknown && done < size)
                    m_body.token = SessionToken::Absent; // the limit is reached with the token still unseen
                if (m_body.token != SessionToken::Present && m_body.declared > m_body.anonymousLimit) {
                    ec = boost::beast::http::error::body_limit;
                    return done;
                }
            }
            if (done == size)
                return done;
            if (size - done > m_body.limit() - m_body.data.size()) {
                ec = boost::beast::http::error::body_limit;
                return done;
            }
            if (!store(data + done, size - done, ec))
                return done;
            return size;
        }

        // Appends, paying for any growth out of the budget first.
        bool store(const char *data, std::size_t size, boost::system::error_code &ec)
        {
            const std::size_t needed = m_body.data.size() + size;
            if (needed > m_body.reserved) {
                // A declared length is taken at its word (bounded by the limit), else the room doubles.
                std::size_t want = std::max({needed, m_body.reserved * 2, std::size_t(4096)});
                if (m_body.declared >= needed)
                    want = std::size_t(m_body.declared);
                want = std::max(needed, std::min(want, m_body.limit()));
                if (!m_body.budget || !m_body.budget->reserve(want - m_body.reserved)) {
                    ec = boost::asio::error::no_buffer_space;
                    return false;
                }
                m_body.reserved = want;
                m_body.data.reserve(want);
            }
            m_body.data.append(data, size);
            return true;
        }

        value_type &m_body;
    };
};

} // namespace quorva::httpdetail
