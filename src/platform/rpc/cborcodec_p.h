#pragma once

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/rpc.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstring>
#include <limits>

namespace quorva::cbordetail {

// The general readers behind CborCodec::decodeRequest and decodeReply, without the fast road those take
// first for the forms our encoder writes. Whatever the input, both roads must give the same answer; the
// tests hold them to it.
bool decodeRequestGeneral(const QByteArray &data, RpcRequest &out, QString *error) noexcept;
bool decodeReplyGeneral(const QByteArray &data, RpcReply &out, QString *error) noexcept;

// Years 1 to 9999: what the rest of the module can format and compute with. A wider value could only come
// from a broken or hostile sender, and refusing it here keeps it away from every later conversion.
constexpr std::int64_t minDateMs = -693'593LL * DateTime::msPerDay;
constexpr std::int64_t maxDateMs = 2'958'466LL * DateTime::msPerDay - 1;

inline QString tooDeepMessage()
{
    return QStringLiteral("containers nested deeper than %1 levels").arg(CborCodec::maxDepth);
}

// Writes straight into one byte array: the stream writer of the library goes through a buffer device
// and a virtual write for every item, which costs more than the encoding itself on the small messages
// most calls are. The output is the same standard CBOR: shortest heads, definite lengths, doubles always
// double precision, text as UTF-8.
class Encoder
{
public:
    explicit Encoder(QByteArray &out)
        : m_out(out)
        , m_used(out.size())
    {}
    // Going on after the first `used` bytes of `out`, whose rest is room taken ahead by an earlier
    // encoder that did not finish.
    Encoder(QByteArray &out, qsizetype used)
        : m_out(out)
        , m_used(used)
    {}
    qsizetype used() const { return m_used; }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // The bytes written end the array here: until then it is longer, by the room taken ahead.
    void finish() { m_out.truncate(m_used); }

    void head(unsigned major, std::uint64_t value)
    {
        const auto m = char(major << 5);
        char *to = room(9);
        if (value < 24) {
            to[0] = char(m | char(value));
            m_used += 1;
            return;
        }
        int bytes = 8;
        char info = 27;
        if (value <= 0xff) {
            bytes = 1;
            info = 24;
        } else if (value <= 0xffff) {
            bytes = 2;
            info = 25;
        } else if (value <= 0xffffffffu) {
            bytes = 4;
            info = 26;
        }
        to[0] = char(m | info);
        for (int i = 0; i < bytes; ++i)
            to[1 + i] = char(value >> (8 * (bytes - 1 - i)));
        m_used += 1 + bytes;
    }

    void integer(std::int64_t value)
    {
        if (value >= 0)
            head(0, std::uint64_t(value));
        else
            head(1, ~std::uint64_t(value)); // -1 - value, without overflow at the minimum
    }

    void tagged(std::uint64_t tag, std::int64_t value)
    {
        head(6, tag);
        integer(value);
    }

    void simple(unsigned char byte)
    {
        *room(1) = char(byte);
        m_used += 1;
    }

    void real(double value)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        char *to = room(9);
        to[0] = char(0xfb);
        for (int i = 0; i < 8; ++i)
            to[1 + i] = char(bits >> (56 - 8 * i));
        m_used += 9;
    }

    void text(QStringView value)
    {
        const qsizetype size = value.size();
        const char16_t *chars = value.utf16();
        qsizetype i = 0;
        while (i < size && chars[i] < 0x80)
            ++i;
        if (i == size) {
            // ASCII, as nearly every text is: one byte a character, written in place.
            head(3, std::uint64_t(size));
            char *to = room(size);
            for (qsizetype k = 0; k < size; ++k)
                to[k] = char(chars[k]);
            m_used += size;
            return;
        }
        const QByteArray utf8 = value.toUtf8();
        head(3, std::uint64_t(utf8.size()));
        raw(utf8.constData(), utf8.size());
    }

    // A text given as UTF-8, written as text(QString::fromUtf8(utf8, size)) writes it: ASCII as it is,
    // anything else through the conversion, so that invalid bytes become what the conversion makes of
    // them and never reach the wire.
    void text(const char *utf8, qsizetype size)
    {
        qsizetype i = 0;
        while (i < size && static_cast<unsigned char>(utf8[i]) < 0x80)
            ++i;
        if (i < size)
            return text(QString::fromUtf8(utf8, size));
        head(3, std::uint64_t(size));
        raw(utf8, size);
    }

    // Bytes that are CBOR already, one or more whole items.
    void encoded(const QByteArray &cbor) { raw(cbor.constData(), cbor.size()); }

    void text(QLatin1StringView key)
    {
        head(3, std::uint64_t(key.size()));
        raw(key.data(), key.size());
    }

    void bytes(const QByteArray &value)
    {
        head(2, std::uint64_t(value.size()));
        raw(value.constData(), value.size());
    }

    void value(const Variant &value, int depth)
    {
        switch (value.type()) {
        case VarType::Empty:
            return simple(0xf7);
        case VarType::Null:
            return simple(0xf6);
        case VarType::Bool:
            return simple(value.as<bool>() ? 0xf5 : 0xf4);
        case VarType::Int16:
            return tagged(CborCodec::tagInt16, value.as<std::int16_t>());
        case VarType::Int32:
            return integer(value.as<std::int32_t>());
        case VarType::Int64:
            return tagged(CborCodec::tagInt64, value.as<std::int64_t>());
        case VarType::Double:
            return real(value.as<double>());
        case VarType::Currency:
            return tagged(CborCodec::tagCurrency, value.as<Currency>().units);
        case VarType::DateTime:
            return tagged(CborCodec::tagDateTime, value.as<DateTime>().msecs());
        case VarType::String:
            return text(value.as<QString>());
        case VarType::Bytes:
            return bytes(value.as<QByteArray>());
        case VarType::Array: {
            if (depth > CborCodec::maxDepth)
                throw Exception(QStringLiteral("The value cannot be sent: ") + tooDeepMessage());
            const VariantList &items = value.items();
            head(4, std::uint64_t(items.size()));
            for (const Variant &item : items)
                this->value(item, depth + 1);
            return;
        }
        }
    }

    void args(const VariantList &args)
    {
        // The argument array is level 2 (inside the message map), so its elements start at level 3.
        head(4, std::uint64_t(args.size()));
        for (const Variant &arg : args)
            value(arg, 3);
    }

private:
    // Room for `bytes` more after what was written, the array grown by half again when it runs out, so
    // that a value costs no call into the array for each of its bytes.
    char *room(qsizetype bytes)
    {
        if (m_used + bytes > m_out.size())
            m_out.resize(std::max(m_used + bytes, m_out.size() + m_out.size() / 2 + 64));
        return m_out.data() + m_used;
    }
    void raw(const char *data, qsizetype size)
    {
        if (size > 0)
            std::memcpy(room(size), data, std::size_t(size));
        m_used += size;
    }

    QByteArray &m_out;
    qsizetype m_used;
};

// The common case read straight from the bytes: what our own encoder writes (definite lengths, doubles,
// the four tags, valid text), with the same values and types Decoder gives. It never refuses anything:
// at the first thing it does not take (an indefinite length, a half float, a duplicate key, a fault of
// any kind) it gives up, and the message is read again by Decoder, which takes what else is allowed and
// names the faults. So both read every message alike, and only the fast one runs on nearly all of them.
class FastReader
{
public:
    explicit FastReader(const QByteArray &data)
        : m_p(reinterpret_cast<const unsigned char *>(data.constData()))
        , m_end(m_p + data.size())
    {}

    bool atEnd() const { return m_p == m_end; }

    // One head with a definite argument; false for a truncated head, an indefinite length or a reserved
    // additional information.
    bool head(unsigned &major, std::uint64_t &value)
    {
        if (m_p == m_end)
            return false;
        const unsigned initial = *m_p++;
        major = initial >> 5;
        const unsigned info = initial & 0x1f;
        if (info < 24) {
            value = info;
            return true;
        }
        if (info > 27)
            return false;
        const std::size_t bytes = std::size_t(1) << (info - 24);
        if (std::size_t(m_end - m_p) < bytes)
            return false;
        value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = (value << 8) | m_p[i];
        m_p += bytes;
        return true;
    }

    const unsigned char *position() const { return m_p; }
    bool atText() const { return m_p != m_end && (*m_p >> 5) == 3; }

    // A text's bytes, checked as text() checks them, without a string made of them.
    bool textBytes(const unsigned char *&start, qsizetype &size, bool &ascii)
    {
        unsigned major = 0;
        std::uint64_t length = 0;
        if (!head(major, length) || major != 3 || length > std::uint64_t(m_end - m_p))
            return false;
        start = m_p;
        size = qsizetype(length);
        ascii = true;
        for (qsizetype i = 0; i < size && ascii; ++i)
            ascii = m_p[i] < 0x80;
        if (!ascii && !plainUtf8(m_p, m_p + size))
            return false;
        m_p += size;
        return true;
    }

    static QString textOf(const unsigned char *start, qsizetype size, bool ascii)
    {
        const auto *chars = reinterpret_cast<const char *>(start);
        return ascii ? QString::fromLatin1(chars, size) : QString::fromUtf8(chars, size);
    }

    bool text(QString &out)
    {
        const unsigned char *start = nullptr;
        qsizetype size = 0;
        bool ascii = true;
        if (!textBytes(start, size, ascii))
            return false;
        out = textOf(start, size, ascii);
        return true;
    }

    // One more value against the budget of a message, for a caller that reads it by parts.
    bool countValue() { return ++m_values <= CborCodec::maxValues; }

    // Past one value that value() would read, without making it.
    bool skip(int depth)
    {
        if (!countValue() || m_p == m_end)
            return false;
        const unsigned initial = *m_p;
        if (initial >= 0xf4 && initial <= 0xf7) {
            ++m_p;
            return true;
        }
        if (initial == 0xfb) {
            if (m_end - m_p < 9)
                return false;
            m_p += 9;
            return true;
        }
        if ((initial >> 5) == 3) {
            const unsigned char *start = nullptr;
            qsizetype size = 0;
            bool ascii = true;
            return textBytes(start, size, ascii);
        }
        unsigned major = 0;
        std::uint64_t arg = 0;
        if (!head(major, arg))
            return false;
        switch (major) {
        case 0:
        case 1: {
            std::int64_t v = 0;
            return integer(major, arg, v);
        }
        case 2:
            if (arg > std::uint64_t(m_end - m_p))
                return false;
            m_p += arg;
            return true;
        case 4:
            if (depth > CborCodec::maxDepth || arg > std::uint64_t(m_end - m_p))
                return false;
            for (std::uint64_t i = 0; i < arg; ++i) {
                if (!skip(depth + 1))
                    return false;
            }
            return true;
        case 6: {
            Variant scalar; // a tag holds an integer: nothing to spare there
            return tagged(arg, scalar);
        }
        default:
            return false;
        }
    }

    bool value(Variant &out, int depth)
    {
        if (!countValue() || m_p == m_end)
            return false;
        const unsigned initial = *m_p;
        if (initial >= 0xf4 && initial <= 0xf7) {
            ++m_p;
            out = initial == 0xf4   ? Variant(false)
                  : initial == 0xf5 ? Variant(true)
                  : initial == 0xf6 ? Variant::null()
                                    : Variant();
            return true;
        }
        if (initial == 0xfb) {
            if (m_end - m_p < 9)
                return false;
            std::uint64_t bits = 0;
            for (int i = 1; i <= 8; ++i)
                bits = (bits << 8) | m_p[i];
            m_p += 9;
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            out = Variant(d);
            return true;
        }
        if ((initial >> 5) == 3) {
            QString t;
            if (!text(t))
                return false;
            out = Variant(std::move(t));
            return true;
        }
        unsigned major = 0;
        std::uint64_t arg = 0;
        if (!head(major, arg))
            return false;
        switch (major) {
        case 0:
        case 1: {
            std::int64_t v = 0;
            if (!integer(major, arg, v))
                return false;
            if (v >= std::numeric_limits<std::int32_t>::min() &&
                v <= std::numeric_limits<std::int32_t>::max())
                out = Variant(int(v));
            else
                out = Variant(v);
            return true;
        }
        case 2: {
            if (arg > std::uint64_t(m_end - m_p))
                return false;
            out = Variant(QByteArray(reinterpret_cast<const char *>(m_p), qsizetype(arg)));
            m_p += arg;
            return true;
        }
        case 4: {
            // Every element takes a byte at least, so the bytes left bound what the length may claim; it
            // sizes the first allocation only up to a point, since an element takes forty bytes in memory.
            if (depth > CborCodec::maxDepth || arg > std::uint64_t(m_end - m_p))
                return false;
            VariantList items;
            items.reserve(qsizetype(std::min<std::uint64_t>(arg, 1024)));
            for (std::uint64_t i = 0; i < arg; ++i) {
                items.emplaceBack();
                if (!value(items.back(), depth + 1))
                    return false;
            }
            out = Variant(std::move(items));
            return true;
        }
        case 6:
            return tagged(arg, out);
        default:
            return false; // maps, other simple values, single and half floats: Decoder's to judge
        }
    }

    bool args(VariantList &out)
    {
        if (m_p == m_end || (*m_p >> 5) != 4)
            return false;
        Variant list;
        if (!value(list, 2))
            return false;
        out = list.toList();
        return true;
    }

private:
    static bool integer(unsigned major, std::uint64_t arg, std::int64_t &out)
    {
        if (arg > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return false; // beyond the signed range either way, or exactly its minimum: Decoder's case
        out = major == 0 ? std::int64_t(arg) : -1 - std::int64_t(arg);
        return true;
    }

    bool tagged(std::uint64_t tag, Variant &out)
    {
        unsigned major = 0;
        std::uint64_t arg = 0;
        if (!head(major, arg) || major > 1)
            return false;
        std::int64_t v = 0;
        if (!integer(major, arg, v))
            return false;
        switch (tag) {
        case CborCodec::tagInt16:
            if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
                return false;
            out = Variant(std::int16_t(v));
            return true;
        case CborCodec::tagInt64:
            out = Variant(v);
            return true;
        case CborCodec::tagCurrency:
            out = Variant(Currency{v});
            return true;
        case CborCodec::tagDateTime:
            if (v < minDateMs || v > maxDateMs)
                return false;
            out = Variant(DateTime::fromMsecs(v));
            return true;
        default:
            return false;
        }
    }

    // Well-formed UTF-8 of ordinary characters: no overlong forms, surrogates, code points past U+10FFFF,
    // byte order marks or noncharacters. Anything else is left to Decoder, which knows how the library
    // treats it.
    static bool plainUtf8(const unsigned char *p, const unsigned char *end)
    {
        while (p < end) {
            const unsigned c = *p;
            if (c < 0x80) {
                ++p;
                continue;
            }
            int extra = 0;
            char32_t cp = 0;
            if (c >= 0xc2 && c <= 0xdf) {
                extra = 1;
                cp = c & 0x1f;
            } else if (c >= 0xe0 && c <= 0xef) {
                extra = 2;
                cp = c & 0x0f;
            } else if (c >= 0xf0 && c <= 0xf4) {
                extra = 3;
                cp = c & 0x07;
            } else {
                return false;
            }
            if (end - p <= extra)
                return false;
            for (int i = 1; i <= extra; ++i) {
                if ((p[i] & 0xc0) != 0x80)
                    return false;
                cp = (cp << 6) | (p[i] & 0x3f);
            }
            const char32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
            if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp == 0xfeff ||
                (cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffe) == 0xfffe)
                return false;
            p += extra + 1;
        }
        return true;
    }

    const unsigned char *m_p;
    const unsigned char *m_end;
    qint64 m_values = 0;
};

} // namespace quorva::cbordetail
