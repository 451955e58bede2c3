#pragma once

#include "platform/core/exception.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/rpc.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstring>

namespace quorva::cbordetail {

// The general readers behind CborCodec::decodeRequest and decodeReply, without the fast road those take
// first for the forms our encoder writes. Whatever the input, both roads must give the same answer; the
// tests hold them to it.
bool decodeRequestGeneral(const QByteArray &data, RpcRequest &out, QString *error) noexcept;
bool decodeReplyGeneral(const QByteArray &data, RpcReply &out, QString *error) noexcept;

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

} // namespace quorva::cbordetail
