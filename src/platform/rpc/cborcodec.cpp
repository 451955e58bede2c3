#include "cborcodec.h"

#include "cborcodec_p.h"
#include "platform/core/exception.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <limits>

namespace quorva {

namespace {

// Years 1 to 9999: what the rest of the module can format and compute with. A wider value could only come
// from a broken or hostile sender, and refusing it here keeps it away from every later conversion.
constexpr std::int64_t minDateMs = -693'593LL * DateTime::msPerDay;
constexpr std::int64_t maxDateMs = 2'958'466LL * DateTime::msPerDay - 1;

using cbordetail::Encoder;
using cbordetail::tooDeepMessage;

// A recursive reader over QCborStreamReader. Every step checks the reader's error state, because the
// reader reports truncation and invalid bytes lazily (hasNext() simply turns false). Strings grow only
// by the chunks actually read, and arrays are never reserved by their declared length.
class Decoder
{
public:
    explicit Decoder(const QByteArray &data)
        : m_size(data.size())
        , m_reader(data)
    {}

    bool fail(const QString &what)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("Invalid CBOR at byte %1: %2").arg(m_reader.currentOffset()).arg(what);
        return false;
    }

    QString error() const { return m_error; }

    bool streamOk()
    {
        const QCborError err = m_reader.lastError();
        if (err.c != QCborError::NoError)
            return fail(err.toString());
        return true;
    }

    bool advance()
    {
        m_reader.next();
        return streamOk();
    }

    // After the top-level item: nothing may follow it.
    bool finish()
    {
        if (!streamOk())
            return false;
        const qint64 left = m_size - m_reader.currentOffset();
        if (left != 0)
            return fail(QStringLiteral("%1 bytes left over after the message").arg(left));
        return true;
    }

    bool readText(QString &out)
    {
        if (!m_reader.isString())
            return fail(QStringLiteral("text expected"));
        out.clear();
        auto chunk = m_reader.readString();
        // Almost every text comes in one chunk: taking it as it is spares a copy.
        if (chunk.status == QCborStreamReader::Ok) {
            out = std::move(chunk.data);
            chunk = m_reader.readString();
        }
        while (chunk.status == QCborStreamReader::Ok) {
            out += chunk.data;
            chunk = m_reader.readString();
        }
        if (chunk.status == QCborStreamReader::Error)
            return streamOk() && fail(QStringLiteral("unreadable text"));
        return streamOk();
    }

    bool readBytes(QByteArray &out)
    {
        out.clear();
        auto chunk = m_reader.readByteArray();
        if (chunk.status == QCborStreamReader::Ok) {
            out = std::move(chunk.data);
            chunk = m_reader.readByteArray();
        }
        while (chunk.status == QCborStreamReader::Ok) {
            out += chunk.data;
            chunk = m_reader.readByteArray();
        }
        if (chunk.status == QCborStreamReader::Error)
            return streamOk() && fail(QStringLiteral("unreadable byte string"));
        return streamOk();
    }

    bool readInteger(std::int64_t &out, bool &fitsInt32)
    {
        if (m_reader.isUnsignedInteger()) {
            const quint64 v = m_reader.toUnsignedInteger();
            if (v > quint64(std::numeric_limits<std::int64_t>::max()))
                return fail(QStringLiteral("integer %1 beyond the 64-bit signed range").arg(v));
            out = std::int64_t(v);
            fitsInt32 = v <= quint64(std::numeric_limits<std::int32_t>::max());
            return advance();
        }
        if (m_reader.isNegativeInteger()) {
            // The reader gives the absolute value, with 2^64 wrapped to 0.
            const quint64 magnitude = quint64(m_reader.toNegativeInteger());
            constexpr quint64 int64Magnitude = quint64(1) << 63;
            if (magnitude == 0 || magnitude > int64Magnitude)
                return fail(QStringLiteral("negative integer beyond the 64-bit signed range"));
            out = magnitude == int64Magnitude ? std::numeric_limits<std::int64_t>::min()
                                              : -std::int64_t(magnitude);
            fitsInt32 = magnitude <= (quint64(1) << 31);
            return advance();
        }
        return fail(QStringLiteral("integer expected"));
    }

    bool readTagged(Variant &out)
    {
        const quint64 tag = quint64(m_reader.toTag());
        if (!advance())
            return false;
        if (tag != CborCodec::tagInt16 && tag != CborCodec::tagInt64 && tag != CborCodec::tagCurrency &&
            tag != CborCodec::tagDateTime)
            return fail(QStringLiteral("unsupported tag %1").arg(tag));
        if (!m_reader.isInteger())
            return fail(QStringLiteral("tag %1 must hold an integer").arg(tag));
        std::int64_t value = 0;
        bool fitsInt32 = false;
        if (!readInteger(value, fitsInt32))
            return false;
        switch (tag) {
        case CborCodec::tagInt16:
            if (value < std::numeric_limits<std::int16_t>::min() ||
                value > std::numeric_limits<std::int16_t>::max())
                return fail(QStringLiteral("%1 does not fit a 16-bit integer").arg(value));
            out = Variant(std::int16_t(value));
            return true;
        case CborCodec::tagInt64:
            out = Variant(value);
            return true;
        case CborCodec::tagCurrency:
            out = Variant(Currency{value});
            return true;
        default:
            if (value < minDateMs || value > maxDateMs)
                return fail(QStringLiteral("date-time %1 ms outside the years 1 to 9999").arg(value));
            out = Variant(DateTime::fromMsecs(value));
            return true;
        }
    }

    // `depth` is the nesting level the value occupies if it is a container.
    bool readValue(Variant &out, int depth)
    {
        if (!streamOk())
            return false;
        if (++m_values > CborCodec::maxValues)
            return fail(QStringLiteral("more than %1 values in one message").arg(CborCodec::maxValues));
        switch (m_reader.type()) {
        case QCborStreamReader::UnsignedInteger:
        case QCborStreamReader::NegativeInteger: {
            std::int64_t value = 0;
            bool fitsInt32 = false;
            if (!readInteger(value, fitsInt32))
                return false;
            out = fitsInt32 ? Variant(int(value)) : Variant(value);
            return true;
        }
        case QCborStreamReader::ByteArray: {
            QByteArray bytes;
            if (!readBytes(bytes))
                return false;
            out = Variant(bytes);
            return true;
        }
        case QCborStreamReader::String: {
            QString text;
            if (!readText(text))
                return false;
            out = Variant(text);
            return true;
        }
        case QCborStreamReader::Array: {
            if (depth > CborCodec::maxDepth)
                return fail(tooDeepMessage());
            // The declared length is outside input: it only sizes the first allocation, within bounds.
            const qsizetype declared =
                m_reader.isLengthKnown() ? qsizetype(std::min<quint64>(m_reader.length(), 64)) : 0;
            if (!m_reader.enterContainer())
                return streamOk() && fail(QStringLiteral("unreadable array"));
            VariantList items;
            items.reserve(declared);
            while (m_reader.hasNext()) {
                Variant item;
                if (!readValue(item, depth + 1))
                    return false;
                items.append(std::move(item));
            }
            if (!streamOk())
                return false;
            if (!m_reader.leaveContainer())
                return streamOk() && fail(QStringLiteral("unterminated array"));
            out = Variant(items);
            return true;
        }
        case QCborStreamReader::Map:
            return fail(QStringLiteral("a map is not a value"));
        case QCborStreamReader::Tag:
            return readTagged(out);
        case QCborStreamReader::SimpleType: {
            const QCborSimpleType simple = m_reader.toSimpleType();
            switch (simple) {
            case QCborSimpleType::False:
                out = Variant(false);
                break;
            case QCborSimpleType::True:
                out = Variant(true);
                break;
            case QCborSimpleType::Null:
                out = Variant::null();
                break;
            case QCborSimpleType::Undefined:
                out = Variant();
                break;
            default:
                return fail(QStringLiteral("unsupported simple value %1").arg(int(simple)));
            }
            return advance();
        }
        case QCborStreamReader::Float16:
            out = Variant(double(float(m_reader.toFloat16())));
            return advance();
        case QCborStreamReader::Float:
            out = Variant(double(m_reader.toFloat()));
            return advance();
        case QCborStreamReader::Double:
            out = Variant(m_reader.toDouble());
            return advance();
        case QCborStreamReader::Invalid:
            break;
        }
        return streamOk() && fail(QStringLiteral("no data item"));
    }

    // Reads a top-level map, handing each key to `onKey`, which must consume the value. Keys are text and
    // appear once.
    template<class OnKey>
    bool readMessageMap(const QString &what, OnKey onKey)
    {
        if (!streamOk())
            return false;
        if (!m_reader.isMap())
            return fail(QStringLiteral("the %1 must be a map").arg(what));
        if (!m_reader.enterContainer())
            return streamOk() && fail(QStringLiteral("unreadable map"));
        QSet<QString> seen;
        while (m_reader.hasNext()) {
            QString key;
            if (!m_reader.isString())
                return fail(QStringLiteral("map keys must be text"));
            if (!readText(key))
                return false;
            if (seen.contains(key))
                return fail(QStringLiteral("duplicate key '%1'").arg(key));
            seen.insert(key);
            if (!m_reader.hasNext())
                return streamOk() && fail(QStringLiteral("key '%1' has no value").arg(key));
            if (!onKey(key))
                return false;
        }
        if (!streamOk())
            return false;
        if (!m_reader.leaveContainer())
            return streamOk() && fail(QStringLiteral("unterminated map"));
        return finish();
    }

    bool readTextField(const QString &key, QString &out)
    {
        if (!m_reader.isString())
            return fail(QStringLiteral("'%1' must be text").arg(key));
        return readText(out);
    }

    bool readArgsField(VariantList &out)
    {
        if (!m_reader.isArray())
            return fail(QStringLiteral("'a' must be an array"));
        Variant args;
        if (!readValue(args, 2))
            return false;
        out = args.toList();
        return true;
    }

    bool skipValue()
    {
        Variant ignored;
        return readValue(ignored, 2);
    }

private:
    qint64 m_size;
    qint64 m_values = 0;
    QCborStreamReader m_reader;
    QString m_error;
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

    bool text(QString &out)
    {
        unsigned major = 0;
        std::uint64_t length = 0;
        if (!head(major, length) || major != 3 || length > std::uint64_t(m_end - m_p))
            return false;
        const auto *start = reinterpret_cast<const char *>(m_p);
        const auto size = qsizetype(length);
        bool ascii = true;
        for (qsizetype i = 0; i < size && ascii; ++i)
            ascii = m_p[i] < 0x80;
        if (ascii) {
            out = QString::fromLatin1(start, size);
        } else {
            if (!plainUtf8(m_p, m_p + size))
                return false;
            out = QString::fromUtf8(start, size);
        }
        m_p += size;
        return true;
    }

    bool value(Variant &out, int depth)
    {
        if (++m_values > CborCodec::maxValues || m_p == m_end)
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

// The message maps of requests and replies: text keys, each known key at most once, nothing after the
// map. `onKey` reads the value of a known key and answers false for any other.
template<class OnKey>
bool readFastMap(FastReader &reader, OnKey onKey)
{
    unsigned major = 0;
    std::uint64_t count = 0;
    if (!reader.head(major, count) || major != 5)
        return false;
    unsigned seen = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        QString key;
        if (!reader.text(key))
            return false;
        const int bit = onKey(key);
        if (bit < 0 || (seen & (1u << bit)))
            return false;
        seen |= 1u << bit;
    }
    return reader.atEnd();
}

bool fastRequest(const QByteArray &data, RpcRequest &out)
{
    FastReader reader(data);
    RpcRequest request;
    bool hasObject = false;
    bool hasMethod = false;
    const bool ok = readFastMap(reader, [&](const QString &key) -> int {
        if (key == QLatin1String("obj"))
            return (hasObject = reader.text(request.progId)) ? 0 : -1;
        if (key == QLatin1String("m"))
            return (hasMethod = reader.text(request.method)) ? 1 : -1;
        if (key == QLatin1String("s"))
            return reader.text(request.session) ? 2 : -1;
        if (key == QLatin1String("a"))
            return reader.args(request.args) ? 3 : -1;
        return -1;
    });
    if (!ok || !hasObject || !hasMethod || request.method.isEmpty())
        return false;
    out = std::move(request);
    return true;
}

bool fastReply(const QByteArray &data, RpcReply &out)
{
    FastReader reader(data);
    RpcReply reply;
    bool hasOk = false;
    const bool ok = readFastMap(reader, [&](const QString &key) -> int {
        if (key == QLatin1String("ok")) {
            Variant flag;
            if (!reader.value(flag, 2) || flag.type() != VarType::Bool)
                return -1;
            hasOk = true;
            reply.ok = flag.toBool();
            return 0;
        }
        if (key == QLatin1String("r"))
            return reader.value(reply.result, 2) ? 1 : -1;
        if (key == QLatin1String("a"))
            return reader.args(reply.args) ? 2 : -1;
        if (key == QLatin1String("e"))
            return reader.text(reply.error) ? 3 : -1;
        if (key == QLatin1String("s"))
            return reader.text(reply.session) ? 4 : -1;
        return -1;
    });
    if (!ok || !hasOk)
        return false;
    out = std::move(reply);
    return true;
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

} // namespace

QByteArray CborCodec::encodeVariant(const Variant &value)
{
    QByteArray out;
    Encoder e(out);
    e.value(value, 1);
    e.finish();
    return out;
}

QByteArray CborCodec::encodeRequest(const RpcRequest &request)
{
    QByteArray out;
    out.reserve(64 + 2 * (request.progId.size() + request.method.size() + request.session.size()) +
                16 * request.args.size());
    Encoder e(out);
    e.head(5, 4);
    e.text(QLatin1StringView("obj"));
    e.text(request.progId);
    e.text(QLatin1StringView("m"));
    e.text(request.method);
    e.text(QLatin1StringView("s"));
    e.text(request.session);
    e.text(QLatin1StringView("a"));
    e.args(request.args);
    e.finish();
    return out;
}

QByteArray CborCodec::encodeReply(const RpcReply &reply)
{
    QByteArray out;
    out.reserve(64 + 16 * reply.args.size() + reply.encodedResult.size());
    Encoder e(out);
    const bool withSession = !reply.session.isEmpty();
    e.head(5, withSession ? 5 : 4);
    e.text(QLatin1StringView("ok"));
    e.simple(reply.ok ? 0xf5 : 0xf4);
    e.text(QLatin1StringView("r"));
    if (reply.encodedResult.isEmpty())
        e.value(reply.result, 2);
    else
        e.encoded(reply.encodedResult);
    e.text(QLatin1StringView("a"));
    e.args(reply.args);
    e.text(QLatin1StringView("e"));
    e.text(reply.error);
    if (withSession) {
        e.text(QLatin1StringView("s"));
        e.text(reply.session);
    }
    e.finish();
    return out;
}

bool CborCodec::decodeVariant(const QByteArray &data, Variant &out, QString *error) noexcept
{
    try {
        Decoder decoder(data);
        Variant value;
        if (!decoder.readValue(value, 1) || !decoder.finish()) {
            setError(error, decoder.error());
            return false;
        }
        out = value;
        return true;
    } catch (const std::exception &e) {
        // Only an allocation failure can get here; the reader itself does not throw.
        setError(error, QStringLiteral("CBOR value could not be read: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

bool CborCodec::decodeRequest(const QByteArray &data, RpcRequest &out, QString *error) noexcept
{
    try {
        if (fastRequest(data, out))
            return true;
    } catch (const std::exception &) {
        // Out of memory on the fast road: the general one says so in its words.
    }
    return cbordetail::decodeRequestGeneral(data, out, error);
}

bool cbordetail::decodeRequestGeneral(const QByteArray &data, RpcRequest &out, QString *error) noexcept
{
    try {
        Decoder decoder(data);
        RpcRequest request;
        bool hasObject = false;
        bool hasMethod = false;
        const bool ok = decoder.readMessageMap(QStringLiteral("request"), [&](const QString &key) {
            if (key == QLatin1String("obj")) {
                hasObject = true;
                return decoder.readTextField(key, request.progId);
            }
            if (key == QLatin1String("m")) {
                hasMethod = true;
                return decoder.readTextField(key, request.method);
            }
            if (key == QLatin1String("s"))
                return decoder.readTextField(key, request.session);
            if (key == QLatin1String("a"))
                return decoder.readArgsField(request.args);
            return decoder.skipValue();
        });
        if (!ok) {
            setError(error, decoder.error());
            return false;
        }
        if (!hasObject || !hasMethod || request.method.isEmpty()) {
            setError(error, !hasObject ? QStringLiteral("Invalid request: no server object ('obj')")
                                       : QStringLiteral("Invalid request: no method name ('m')"));
            return false;
        }
        out = std::move(request);
        return true;
    } catch (const std::exception &e) {
        setError(error,
                 QStringLiteral("CBOR request could not be read: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

bool CborCodec::decodeReply(const QByteArray &data, RpcReply &out, QString *error) noexcept
{
    try {
        if (fastReply(data, out))
            return true;
    } catch (const std::exception &) {
        // As for requests.
    }
    return cbordetail::decodeReplyGeneral(data, out, error);
}

bool cbordetail::decodeReplyGeneral(const QByteArray &data, RpcReply &out, QString *error) noexcept
{
    try {
        Decoder decoder(data);
        RpcReply reply;
        bool hasOk = false;
        const bool ok = decoder.readMessageMap(QStringLiteral("reply"), [&](const QString &key) {
            if (key == QLatin1String("ok")) {
                Variant flag;
                if (!decoder.readValue(flag, 2))
                    return false;
                if (flag.type() != VarType::Bool)
                    return decoder.fail(QStringLiteral("'ok' must be a Boolean"));
                hasOk = true;
                reply.ok = flag.toBool();
                return true;
            }
            if (key == QLatin1String("r"))
                return decoder.readValue(reply.result, 2);
            if (key == QLatin1String("a"))
                return decoder.readArgsField(reply.args);
            if (key == QLatin1String("e"))
                return decoder.readTextField(key, reply.error);
            if (key == QLatin1String("s"))
                return decoder.readTextField(key, reply.session);
            return decoder.skipValue();
        });
        if (!ok) {
            setError(error, decoder.error());
            return false;
        }
        if (!hasOk) {
            setError(error, QStringLiteral("Invalid reply: no 'ok'"));
            return false;
        }
        out = std::move(reply);
        return true;
    } catch (const std::exception &e) {
        setError(error, QStringLiteral("CBOR reply could not be read: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

QString CborCodec::diagnosticNotation(const QByteArray &data)
{
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(data, &parseError);
    QString text = value.toDiagnosticNotation(QCborValue::LineWrapped);
    if (parseError.error.c != QCborError::NoError)
        text +=
            QStringLiteral("\n(error at byte %1: %2)").arg(parseError.offset).arg(parseError.errorString());
    else if (parseError.offset < data.size())
        text +=
            QStringLiteral("\n(%1 bytes left over after the message)").arg(data.size() - parseError.offset);
    return text;
}

} // namespace quorva
