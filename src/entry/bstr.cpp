/*
 * Allocates, measures, reads and frees strings that carry their byte count just before the first
 * character, so the host handles a plain character pointer while the module can step back to the
 * block's start.
 */
#include "entry/bstr.h"

#include <cstdlib>
#include <cstring>

namespace quorva {

namespace {

constexpr std::size_t prefixSize = sizeof(quint32);

unsigned char *blockOf(QNmBstr text)
{
    return reinterpret_cast<unsigned char *>(text) - prefixSize;
}

} // namespace

// For three characters the block takes 12 bytes: a 4-byte prefix holding 6, 6 bytes of text and a
// 2-byte terminator the prefix does not count. The result points past the prefix.
QNmBstr Bstr::alloc(const QNmChar *text, quint32 length)
{
    if (length > 0x7FFFFFFEu / sizeof(QNmChar))
        return nullptr;
    const std::size_t bytes = std::size_t(length) * sizeof(QNmChar);
    // malloc rather than new: a host written in C may only ever see the pointer, and nothing here must
    // throw across the interface.
    auto *block = static_cast<unsigned char *>(std::malloc(prefixSize + bytes + sizeof(QNmChar)));
    if (!block)
        return nullptr;
    const quint32 byteCount = static_cast<quint32>(bytes);
    std::memcpy(block, &byteCount, prefixSize);
    auto *chars = reinterpret_cast<QNmChar *>(block + prefixSize);
    // Null text with a length gives a zero-filled buffer.
    if (text && length > 0)
        std::memcpy(chars, text, bytes);
    else if (length > 0)
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

QNmBstr Bstr::fromString(const QString &text)
{
    return alloc(reinterpret_cast<const QNmChar *>(text.utf16()), static_cast<quint32>(text.size()));
}

// Accepts null or a pointer from alloc; anything else would hand free() a wrong address.
void Bstr::free(QNmBstr text)
{
    if (text)
        std::free(blockOf(text));
}

quint32 Bstr::length(QNmBstr text)
{
    if (!text)
        return 0;
    quint32 byteCount = 0;
    std::memcpy(&byteCount, blockOf(text), prefixSize);
    return byteCount / sizeof(QNmChar);
}

QString Bstr::toString(QNmBstr text)
{
    if (!text)
        return QString();
    return QString::fromUtf16(text, static_cast<qsizetype>(length(text)));
}

QString fromWideText(const QNmChar *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace quorva
