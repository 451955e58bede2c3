#pragma once

#include "quorva/qnmeasig.h"

#include <QString>

namespace quorva {

// Length-prefixed UTF-16 strings of the module's binary interface (layout in quorva/qnmeasig.h).
namespace Bstr {

// Null when the memory cannot be had or length is beyond what the 32-bit byte count can hold.
QNmBstr alloc(const QNmChar *text, quint32 length);
QNmBstr fromString(const QString &text);
void free(QNmBstr text);
quint32 length(QNmBstr text);
// The text of a string received from the host, embedded nulls kept; null reads as empty.
QString toString(QNmBstr text);

} // namespace Bstr

// The text of a null-terminated UTF-16 string; null reads as empty.
QString fromWideText(const QNmChar *text);

} // namespace quorva
