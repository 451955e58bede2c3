/*
 * Turns variants, requests and replies into CBOR bytes and back. Encoding writes through an
 * Encoder into one byte array. A request or reply is decoded first by a FastReader, which answers
 * just yes or no; on no, the same bytes are read again from the start by Decoder, which skips
 * unknown keys and words the error. A lone variant goes to Decoder at once. Results are built in a
 * local object and handed over on success, so a failed attempt leaves the caller's object as it
 * was.
 */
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

using cbordetail::Encoder;
using cbordetail::maxDateMs;
using cbordetail::minDateMs;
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

    // Returns false in all cases, so a caller can return the call itself. The first message is
    // kept: as the recursion unwinds, outer levels may fail too, and their text would hide the
    // place where reading went wrong.
    bool fail(const QString &what)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("Invalid CBOR at byte %1: %2").arg(m_reader.currentOffset()).arg(what);
        return false;
    }

    QString error() const { return m_error; }

    // Copies the reader's own error, if it has one, into m_error. In the recurring form
    // `streamOk() && fail(...)` the result is false either way: the reader's error wins, and the
    // given text is used when the reader reports none.
    bool streamOk()
    {
        const QCborError err = m_reader.lastError();
        if (err.c != QCborError::NoError)
            return fail(err.toString());
        return true;
    }

    // Moves past an integer, tag, simple value or float. The value must be taken from the reader
    // before this call, since afterwards the reader stands on the following item.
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
        // The offset stands just behind the item read, so 10 bytes holding a 7-byte item leave 3
        // and the message is refused.
        const qint64 left = m_size - m_reader.currentOffset();
        if (left != 0)
            return fail(QStringLiteral("%1 bytes left over after the message").arg(left));
        return true;
    }

    // Replaces `out` with the whole text, joining the chunks if it was sent in several. Reading
    // goes on until the status is no longer Ok, because the reader moves to the next item when it
    // has reported the end of the string.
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
        // Chunks read before the error stay in `out`; callers drop it when this answers false.
        if (chunk.status == QCborStreamReader::Error)
            return streamOk() && fail(QStringLiteral("unreadable text"));
        return streamOk();
    }

    // Works as readText() does, with the same need to read up to the end status.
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

    // Reads a signed 64-bit integer and tells through `fitsInt32` whether 32 bits would hold it,
    // which readValue() uses to choose the variant's type. On failure neither output is
    // meaningful.
    bool readInteger(std::int64_t &out, bool &fitsInt32)
    {
        if (m_reader.isUnsignedInteger()) {
            const quint64 v = m_reader.toUnsignedInteger();
            // CBOR's unsigned integers reach 2^64 - 1. Without this test 2^63 would turn into a
            // negative number in the cast.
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
            // For -1 the magnitude is 1, so 0 can stand only for the wrapped -2^64, which is out
            // of range as well.
            if (magnitude == 0 || magnitude > int64Magnitude)
                return fail(QStringLiteral("negative integer beyond the 64-bit signed range"));
            // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum is
            // given directly; -5 arrives as 5 and takes the other branch.
            out = magnitude == int64Magnitude ? std::numeric_limits<std::int64_t>::min()
                                              : -std::int64_t(magnitude);
            // The negative side reaches one further than the positive: -2147483648 fits 32 bits,
            // while 2147483648 does not.
            fitsInt32 = magnitude <= (quint64(1) << 31);
            return advance();
        }
        return fail(QStringLiteral("integer expected"));
    }

    // Reads a tag and the integer under it as one typed variant. The pair counts as a single value
    // towards maxValues, since the integer is read without going back through readValue().
    bool readTagged(Variant &out)
    {
        const quint64 tag = quint64(m_reader.toTag());
        if (!advance())
            return false;
        // The tag is checked before its content is looked at, so an unknown tag is an error and
        // its content is not taken as a plain value.
        if (tag != CborCodec::tagInt16 && tag != CborCodec::tagInt64 && tag != CborCodec::tagCurrency &&
            tag != CborCodec::tagDateTime)
            return fail(QStringLiteral("unsupported tag %1").arg(tag));
        // This also refuses a tag inside a tag, so tags cannot deepen the recursion.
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
        // The tag keeps the type of small numbers: a tagged 5 comes back as a 64-bit integer, an
        // untagged 5 as an int.
        case CborCodec::tagInt64:
            out = Variant(value);
            return true;
        case CborCodec::tagCurrency:
            out = Variant(Currency{value});
            return true;
        // Only tagDateTime is left here, as other tags were refused above. The range is tested
        // before the milliseconds are turned into a DateTime.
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
        // The count runs over the whole message, nested elements and skipped values included, so
        // many small arrays cannot get round the limit. Map keys and fields read by
        // readTextField() are not counted.
        if (++m_values > CborCodec::maxValues)
            return fail(QStringLiteral("more than %1 values in one message").arg(CborCodec::maxValues));
        switch (m_reader.type()) {
        case QCborStreamReader::UnsignedInteger:
        case QCborStreamReader::NegativeInteger: {
            std::int64_t value = 0;
            bool fitsInt32 = false;
            if (!readInteger(value, fitsInt32))
                return false;
            // The width follows the number, not the sender's type: 2147483647 becomes an int,
            // 2147483648 a 64-bit integer. Senders that need the type kept use the tags.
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
            // Tested before entering the array, so the limit also bounds the recursion of this
            // method. An array at level maxDepth is still read; one inside it is refused.
            if (depth > CborCodec::maxDepth)
                return fail(tooDeepMessage());
            // The declared length is outside input: it only sizes the first allocation, within bounds.
            const qsizetype declared =
                m_reader.isLengthKnown() ? qsizetype(std::min<quint64>(m_reader.length(), 64)) : 0;
            if (!m_reader.enterContainer())
                return streamOk() && fail(QStringLiteral("unreadable array"));
            VariantList items;
            // A declared length of 1000000 reserves 64 places and one of 3 reserves 3. With no
            // declared length nothing is reserved, and the list grows as elements arrive.
            items.reserve(declared);
            while (m_reader.hasNext()) {
                Variant item;
                if (!readValue(item, depth + 1))
                    return false;
                items.append(std::move(item));
            }
            // hasNext() is false both at the end of the array and after an error, so a truncated
            // array would otherwise pass as a shorter one.
            if (!streamOk())
                return false;
            // Leaving the array puts the reader on the item behind it, which the enclosing array
            // or map reads next.
            if (!m_reader.leaveContainer())
                return streamOk() && fail(QStringLiteral("unterminated array"));
            out = Variant(items);
            return true;
        }
        case QCborStreamReader::Map:
            // Maps are accepted just as the message itself, through readMessageMap(). The rule
            // holds for skipped values too, so an unknown key that holds a map fails the message.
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
            // Undefined and null stay two different variants: undefined gives the
            // default-constructed one.
            case QCborSimpleType::Undefined:
                out = Variant();
                break;
            default:
                return fail(QStringLiteral("unsupported simple value %1").arg(int(simple)));
            }
            // The cases above only looked at the simple value; this steps past it for all of them.
            return advance();
        }
        case QCborStreamReader::Float16:
            // All three float widths end as double, and widening loses nothing.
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
        // Reached when the reader stands on no item, as with empty input.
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
        // Unknown keys are remembered as well, so a repeated one is refused even though its value
        // is skipped.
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
            // A map without a declared length can end right after a key. Without this test `onKey`
            // would be asked to read a value that is not there.
            if (!m_reader.hasNext())
                return streamOk() && fail(QStringLiteral("key '%1' has no value").arg(key));
            // `onKey` must leave the reader behind the value, or the loop would take the value for
            // the next key. It has recorded its own error when it answers false.
            if (!onKey(key))
                return false;
        }
        if (!streamOk())
            return false;
        if (!m_reader.leaveContainer())
            return streamOk() && fail(QStringLiteral("unterminated map"));
        // The map must be left first: the offset is compared with the full length, and the end of
        // the map belongs to the message.
        return finish();
    }

    // Null is refused here too; an absent text is sent as an empty one or its key is left out.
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
        // The message map is level 1, so the argument array is level 2 and an array among the
        // arguments level 3. The type was checked above, so a success here holds a list.
        if (!readValue(args, 2))
            return false;
        out = args.toList();
        return true;
    }

    // Decodes the value and drops it, so unknown keys still have to hold values that readValue()
    // accepts, within the same limits.
    bool skipValue()
    {
        Variant ignored;
        return readValue(ignored, 2);
    }

private:
    qint64 m_size;
    // Counts across the whole life of the Decoder, which therefore serves one message.
    qint64 m_values = 0;
    QCborStreamReader m_reader;
    // Empty means that nothing has failed yet; fail() relies on it to keep the first message.
    QString m_error;
};

using cbordetail::FastReader;

// The message maps of requests and replies: text keys, each known key at most once, nothing after the
// map. `onKey` reads the value of a known key and answers false for any other.
template<class OnKey>
bool readFastMap(FastReader &reader, OnKey onKey)
{
    unsigned major = 0;
    std::uint64_t count = 0;
    // Major type 5 is a map in CBOR. Anything else answers false, which is no verdict on the
    // message: the caller turns to Decoder for that.
    if (!reader.head(major, count) || major != 5)
        return false;
    unsigned seen = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        QString key;
        if (!reader.text(key))
            return false;
        const int bit = onKey(key);
        // `seen` has one bit per known key. After "obj" (0) and "m" (1) it is 3, and a second "m"
        // gives 3 & 2, so the map is refused. The value has been read by then, which does no harm
        // because callers drop their local object. As a key can pass once, a huge declared count
        // cannot keep the loop running.
        if (bit < 0 || (seen & (1u << bit)))
            return false;
        seen |= 1u << bit;
    }
    return reader.atEnd();
}

bool fastRequest(const QByteArray &data, RpcRequest &out)
{
    FastReader reader(data);
    // Filled locally, so that a late failure leaves `out` untouched for the general reader.
    RpcRequest request;
    bool hasObject = false;
    bool hasMethod = false;
    const bool ok = readFastMap(reader, [&](const QString &key) -> int {
        // The flag takes the result of the read, and the number returned is the key's bit in
        // readFastMap(). -1 stands for an unknown key as well as an unreadable value.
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
    // No message is set here; Decoder reads the bytes again and names what is missing.
    if (!ok || !hasObject || !hasMethod || request.method.isEmpty())
        return false;
    out = std::move(request);
    return true;
}

bool fastReply(const QByteArray &data, RpcReply &out, bool keepResultEncoded)
{
    FastReader reader(data);
    RpcReply reply;
    bool hasOk = false;
    const bool ok = readFastMap(reader, [&](const QString &key) -> int {
        if (key == QLatin1String("ok")) {
            Variant flag;
            // The type is checked as well, so a number such as 1 does not count as true.
            if (!reader.value(flag, 2) || flag.type() != VarType::Bool)
                return -1;
            hasOk = true;
            reply.ok = flag.toBool();
            return 0;
        }
        if (key == QLatin1String("r") && keepResultEncoded) {
            // With `keepResultEncoded` the result is stepped over and its bytes are copied as they
            // came, leaving `reply.result` at its default. The start must be noted before skip()
            // moves the position. Both ways of reading "r" return bit 1, so a second "r" is
            // refused in either mode.
            const unsigned char *start = reader.position();
            if (!reader.skip(2))
                return -1;
            reply.encodedResult =
                QByteArray(reinterpret_cast<const char *>(start), qsizetype(reader.position() - start));
            return 1;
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

// Callers that do not want the text may pass a null `error`. Nothing clears it on success, so it
// means something only after a false result.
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
    // A lone value starts at level 1, as decodeVariant() reads it; inside a message it starts at
    // level 2.
    e.value(value, 1);
    e.finish();
    return out;
}

QByteArray CborCodec::encodeRequest(const RpcRequest &request)
{
    QByteArray out;
    // An estimate that saves reallocations, not a limit. Texts of 40 characters in all and 2
    // arguments give 64 + 80 + 32 = 176 bytes.
    out.reserve(64 + 2 * (request.progId.size() + request.method.size() + request.session.size()) +
                16 * request.args.size());
    Encoder e(out);
    // The head announces a map of 4 pairs and must agree with the pairs written below: a key added
    // without raising it would be read as data after the message.
    e.head(5, 4);
    e.text(QLatin1StringView("obj"));
    e.text(request.progId);
    e.text(QLatin1StringView("m"));
    e.text(request.method);
    // The session is written even when empty, unlike in encodeReply(), so the pair count is fixed.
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
    // The session pair is counted here and written at the end under the same condition; the two
    // must stay in step.
    e.head(5, withSession ? 5 : 4);
    e.text(QLatin1StringView("ok"));
    // These are CBOR's one-byte true and false, which the decoders require for "ok".
    e.simple(reply.ok ? 0xf5 : 0xf4);
    e.text(QLatin1StringView("r"));
    // A result that is already encoded takes precedence over `reply.result` and goes in as it is.
    // It must be exactly one CBOR item, as fastReply() keeps it, or the pairs after it would be
    // misread.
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
        // finish() runs only after a good read, and refuses bytes behind the value.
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

// A message the fast reader declines is not yet invalid: one with an unknown key, for example, is
// declined there and accepted by the general reader. `error` is written by the general reader
// alone.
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

// Reads the whole request without relying on anything the fast reader did. Exceptions are turned
// into an error text, since one leaving a noexcept function would end the program.
bool cbordetail::decodeRequestGeneral(const QByteArray &data, RpcRequest &out, QString *error) noexcept
{
    try {
        Decoder decoder(data);
        RpcRequest request;
        bool hasObject = false;
        bool hasMethod = false;
        const bool ok = decoder.readMessageMap(QStringLiteral("request"), [&](const QString &key) {
            if (key == QLatin1String("obj")) {
                // Set before the text is read; that is enough, because a failed read ends the
                // whole decoding before the flag is looked at.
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
            // Unknown keys are passed over, so a sender may add fields without breaking this
            // reader.
            return decoder.skipValue();
        });
        if (!ok) {
            setError(error, decoder.error());
            return false;
        }
        // The object name must be present but may be empty, while the method must be present and
        // not empty. The session and arguments are optional and keep their defaults.
        if (!hasObject || !hasMethod || request.method.isEmpty()) {
            // A missing object is reported first if both are missing; an empty method gets the
            // same text as an absent one.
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

bool CborCodec::decodeReply(const QByteArray &data, RpcReply &out, QString *error,
                            bool keepResultEncoded) noexcept
{
    try {
        if (fastReply(data, out, keepResultEncoded))
            return true;
    } catch (const std::exception &) {
        // As for requests.
    }
    // `keepResultEncoded` ends here: the general reader decodes the result into `out.result` and
    // leaves `encodedResult` empty. A caller that asked for the encoded form must be ready for
    // either.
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
                // readValue() has succeeded, so the Decoder holds no error yet and this message is
                // the one recorded.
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
        // "ok" is the one key a reply must have; the others keep their defaults when absent.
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

// Renders bytes as readable text through Qt's own parser, not through Decoder, so maps as values
// and unknown tags can be shown although decoding refuses them. Trouble is appended to the text
// and not returned as a failure.
QString CborCodec::diagnosticNotation(const QByteArray &data)
{
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(data, &parseError);
    QString text = value.toDiagnosticNotation(QCborValue::LineWrapped);
    // An error comes before leftover bytes, because after one the offset marks where parsing
    // stopped and the rest is not surplus. Without an error, 5 bytes with an offset of 3 report 2
    // left over.
    if (parseError.error.c != QCborError::NoError)
        text +=
            QStringLiteral("\n(error at byte %1: %2)").arg(parseError.offset).arg(parseError.errorString());
    else if (parseError.offset < data.size())
        text +=
            QStringLiteral("\n(%1 bytes left over after the message)").arg(data.size() - parseError.offset);
    return text;
}

} // namespace quorva
