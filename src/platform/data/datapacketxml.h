#pragma once

#include "platform/data/provider.h"

#include <QByteArray>
#include <QString>

namespace quorva {

// A data packet (the columns and the rows of a dataset) as an XML document, the file a dataset saves
// itself to and loads itself from. The format is ours and written down in docs/datapacket-xml.md:
// a "quorva-datapacket" element with a "fields" list (name, type, size, required, key, read-only) and
// a "rows" list of "row" elements, each with one "v" element per field in field order. Values are
// written so that they read back identical: numbers in the C locale (real numbers with 17 significant
// digits, currency with its four decimals), date-times in the canonical storage text, Booleans as
// true/false, bytes in base64, null as an empty "v" with null="true". A text that XML cannot carry as
// it is (control characters, unpaired surrogates) is written in base64 with encoding="base64".
QByteArray dataPacketToXml(const DataPacket &packet);
// Reads what dataPacketToXml wrote. A document that is not one, or a value its column cannot hold,
// raises EDatabaseError naming the line; nothing of the document is taken then.
DataPacket dataPacketFromXml(const QByteArray &xml);

} // namespace quorva
