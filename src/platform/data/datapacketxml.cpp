/*
 * Turns a data packet into an XML document and back, streaming in both directions. The writer puts
 * the columns before the rows, and the reader relies on that order: a value is parsed by the
 * column definition at its position, so a value met before its column is refused. The column type
 * picks the text form on both sides, which means that the switches of writeValue and readValue
 * have to change together. What the reader turns down goes through one helper that throws, so a
 * half-built packet never reaches the caller.
 */
#include "datapacketxml.h"

#include "platform/core/exception.h"
#include "platform/core/timestamptext.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <limits>

namespace quorva {

namespace {

const QString kRoot = QStringLiteral("quorva-datapacket");

// Characters XML 1.0 can carry: tab, line feed, carriage return and everything from the blank up, with
// surrogates only in pairs and without the two non-characters U+FFFE and U+FFFF.
bool xmlSafe(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A carriage return gets past this test, being legal XML, and is turned down by the last
        // check of the function instead.
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            // Steps over the low half just checked. Without this the next pass would take it for
            // an unpaired one and reject a valid pair such as D83D DE00 (U+1F600).
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    // A carriage return is normalised away by every XML reader.
    return !text.contains(QLatin1Char('\r'));
}

// Seventeen significant digits are enough for a double to read back as the same number: 0.1 is
// written as 0.10000000000000001. The three words for values that are not finite must stay exactly
// those readValue compares with.
QString doubleText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return QString::number(d, 'g', 17);
}

// Works on the integer count of ten-thousandths, so no rounding comes in: 12345 units give
// "1.2345". The sign is written apart because the quotient can lose it: -5 units have a whole part
// of 0 and must still give "-0.0005".
QString currencyText(Currency c)
{
    const std::int64_t units = c.units;
    const bool negative = units < 0;
    // The negation is done unsigned because the lowest 64-bit value has no positive counterpart as
    // a signed number; modulo 2^64 the result is its right magnitude.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : units;
    // The padding to four digits keeps the decimals in their place: 10005 units are "1.0005", and
    // would read "1.5" without it.
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 10000) +
           QLatin1Char('.') + QStringLiteral("%1").arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
}

void writeValue(QXmlStreamWriter &xml, FieldType type, const Variant &value)
{
    xml.writeStartElement(QStringLiteral("v"));
    // Whatever counts as null or empty here is written the same way and comes back as null,
    // whatever the column type.
    if (value.isNullOrEmpty()) {
        xml.writeAttribute(QStringLiteral("null"), QStringLiteral("true"));
        xml.writeEndElement();
        return;
    }
    switch (type) {
    case FieldType::Boolean:
        xml.writeCharacters(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        xml.writeCharacters(QString::number(value.toInt64()));
        break;
    case FieldType::Float:
        xml.writeCharacters(doubleText(value.toDouble()));
        break;
    case FieldType::Currency:
        xml.writeCharacters(currencyText(value.toCurrency()));
        break;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        xml.writeCharacters(timestampToText(value.toDateTime()));
        break;
    case FieldType::Blob:
    case FieldType::Graphic:
        // The attribute has to come before the text: the first characters close the start tag, and
        // attributes cannot be added after that.
        xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
        xml.writeCharacters(QString::fromLatin1(value.toBytes().toBase64()));
        break;
    // Types without a case of their own travel as text. The reader tells plain text from base64 by
    // the attribute alone, so an ordinary text that happens to look like base64 is not decoded.
    default: {
        const QString text = value.toString();
        if (xmlSafe(text)) {
            xml.writeCharacters(text);
        } else {
            xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
            xml.writeCharacters(QString::fromLatin1(text.toUtf8().toBase64()));
        }
        break;
    }
    }
    xml.writeEndElement();
}

// The line reported is where the reader stands at the time of the call. For a bad value that is
// the end of its element, since the text has been read by then.
[[noreturn]] void malformed(const QXmlStreamReader &xml, const QString &what)
{
    throw EDatabaseError(
        QStringLiteral("Archivo XML no válido (línea %1): %2").arg(xml.lineNumber()).arg(what));
}

Variant readValue(QXmlStreamReader &xml, const FieldDef &def)
{
    // The attributes are taken before the text is read, because reading it moves the reader on to
    // the end tag, which has none. That end tag is also where the row loop needs the reader to be
    // afterwards.
    const QXmlStreamAttributes attributes = xml.attributes();
    const bool null = attributes.value(QStringLiteral("null")) == QLatin1String("true");
    const bool base64 = attributes.value(QStringLiteral("encoding")) == QLatin1String("base64");
    // A child element inside the value is an error for this call, and the check that follows
    // reports it.
    const QString text = xml.readElementText();
    if (xml.hasError())
        malformed(xml, xml.errorString());
    // Null is settled before the type is looked at, so it is accepted for any column, a required
    // one included, and text beside it is ignored.
    if (null)
        return Variant::null();
    // Starts out true for the cases that give no verdict of their own, which are texts and bytes.
    bool ok = true;
    Variant value;
    switch (def.type) {
    case FieldType::Boolean:
        ok = text == QLatin1String("true") || text == QLatin1String("false");
        value = text == QLatin1String("true");
        break;
    // Parsed as a wider integer first and then checked: a direct cast to 16 bits would quietly
    // turn 40000 into -25536.
    case FieldType::SmallInt: {
        const int n = text.toInt(&ok);
        ok = ok && n >= std::numeric_limits<std::int16_t>::min() &&
             n <= std::numeric_limits<std::int16_t>::max();
        value = static_cast<std::int16_t>(n);
        break;
    }
    case FieldType::Integer:
        value = text.toInt(&ok);
        break;
    case FieldType::LargeInt:
        value = static_cast<std::int64_t>(text.toLongLong(&ok));
        break;
    case FieldType::Float:
        if (text == QLatin1String("NaN"))
            value = std::numeric_limits<double>::quiet_NaN();
        else if (text == QLatin1String("INF"))
            value = std::numeric_limits<double>::infinity();
        else if (text == QLatin1String("-INF"))
            value = -std::numeric_limits<double>::infinity();
        else
            value = text.toDouble(&ok);
        break;
    // Whole part and decimals are parsed apart as integers and joined again. For "-1.05" the whole
    // part is -1 and the decimals "05" are padded to "0500", so the units are -10000 - 500 =
    // -10500. A text without a point gets "0000".
    case FieldType::Currency: {
        const int dot = static_cast<int>(text.indexOf(QLatin1Char('.')));
        const QString whole = dot < 0 ? text : text.left(dot);
        QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
        // More than four decimals are refused, not rounded.
        ok = fraction.size() <= 4;
        fraction = fraction.leftJustified(4, QLatin1Char('0'));
        bool okWhole = false;
        bool okFraction = false;
        const qlonglong w = whole.toLongLong(&okWhole);
        const qlonglong f = fraction.toLongLong(&okFraction);
        // The test on f turns down a second sign after the point, as in "1.-500".
        ok = ok && okWhole && okFraction && f >= 0;
        // The sign is read from the text, since the number cannot hold it when the whole part is
        // zero: "-0.0005" parses to w = 0 and must still give -5 units.
        const bool negative = whole.startsWith(QLatin1Char('-'));
        Currency c;
        c.units = w * 10000 + (negative ? -f : f);
        value = c;
        break;
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        DateTime d;
        ok = timestampFromText(text, d);
        value = d;
        break;
    }
    case FieldType::Blob:
    case FieldType::Graphic:
        value = QByteArray::fromBase64(text.toLatin1());
        break;
    default:
        value = base64 ? QString::fromUtf8(QByteArray::fromBase64(text.toLatin1())) : text;
        break;
    }
    if (!ok)
        malformed(xml, QStringLiteral("el valor '%1' no corresponde al campo %2").arg(text, def.name));
    return value;
}

} // namespace

QByteArray dataPacketToXml(const DataPacket &packet)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    // The indentation adds white space between elements only, which the reader skips; the text
    // inside a value element is left as it is.
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(kRoot);
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    xml.writeStartElement(QStringLiteral("fields"));
    for (const FieldDef &def : packet.fields) {
        xml.writeEmptyElement(QStringLiteral("field"));
        xml.writeAttribute(QStringLiteral("name"), def.name);
        xml.writeAttribute(QStringLiteral("type"), fieldTypeName(def.type));
        // Size and flags are left out when they hold their default. The reader arrives at the same
        // value, as a missing size converts to 0 and a missing flag does not equal "true".
        if (def.size > 0)
            xml.writeAttribute(QStringLiteral("size"), QString::number(def.size));
        if (def.required)
            xml.writeAttribute(QStringLiteral("required"), QStringLiteral("true"));
        if (def.inKey)
            xml.writeAttribute(QStringLiteral("key"), QStringLiteral("true"));
        if (def.readOnly)
            xml.writeAttribute(QStringLiteral("readonly"), QStringLiteral("true"));
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("rows"));
    for (const VariantList &row : packet.rows) {
        xml.writeStartElement(QStringLiteral("row"));
        // A row shorter than the column list is filled up with nulls and the surplus of a longer
        // one is left out, so the row has exactly the number of values the reader insists on.
        for (int i = 0; i < packet.fields.size(); ++i)
            writeValue(xml, packet.fields.at(i).type, i < row.size() ? row.at(i) : Variant::null());
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

DataPacket dataPacketFromXml(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    DataPacket packet;
    if (!xml.readNextStartElement() || xml.name() != kRoot)
        malformed(xml, QStringLiteral("no es un paquete de datos"));
    if (xml.attributes().value(QStringLiteral("version")) != QLatin1String("1"))
        malformed(xml, QStringLiteral("versión desconocida"));
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("fields")) {
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("field"))
                    malformed(xml, QStringLiteral("se esperaba un campo"));
                const QXmlStreamAttributes a = xml.attributes();
                FieldDef def;
                def.name = a.value(QStringLiteral("name")).toString();
                def.type = fieldTypeFromName(a.value(QStringLiteral("type")).toString());
                def.size = a.value(QStringLiteral("size")).toInt();
                def.required = a.value(QStringLiteral("required")) == QLatin1String("true");
                def.inKey = a.value(QStringLiteral("key")) == QLatin1String("true");
                def.readOnly = a.value(QStringLiteral("readonly")) == QLatin1String("true");
                if (def.name.isEmpty() || def.type == FieldType::Unknown)
                    malformed(xml, QStringLiteral("campo sin nombre o de tipo desconocido"));
                packet.fields.append(def);
                // Moves to the end tag of this field. Otherwise the next call would meet that end
                // tag, return false and finish the list after the first field.
                xml.skipCurrentElement();
            }
        } else if (xml.name() == QLatin1String("rows")) {
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("row"))
                    malformed(xml, QStringLiteral("se esperaba un registro"));
                VariantList row;
                row.reserve(packet.fields.size());
                while (xml.readNextStartElement()) {
                    // The count is checked before the column is looked up, because row.size() is
                    // the index used below: with three columns a fourth value would index past the
                    // list.
                    if (xml.name() != QLatin1String("v") || row.size() >= packet.fields.size())
                        malformed(xml, QStringLiteral("valor de más en el registro"));
                    row.append(readValue(xml, packet.fields.at(row.size())));
                }
                // A parse error in the middle of a row also ends the loop above, so a file cut off
                // there is reported as missing values.
                if (row.size() != packet.fields.size())
                    malformed(xml, QStringLiteral("faltan valores en el registro"));
                packet.rows.append(row);
            }
        } else {
            // Sections with other names are stepped over whole, without an error.
            xml.skipCurrentElement();
        }
    }
    // The loops stop alike at an end tag and at a parse error; this check tells a finished
    // document from a broken one.
    if (xml.hasError())
        malformed(xml, xml.errorString());
    return packet;
}

} // namespace quorva
