/*
 * Encrypts a secret for one owner into a text that can be stored, and decrypts it again with the
 * same key and owner. The key comes in through the constructor or fromKeyText() and must have 32
 * bytes; an object without one throws from seal() and gets nothing from open(). Both operations
 * derive the same associated data from the owner, which is what ties a value to it. Each object
 * keeps its own copy of the key and wipes it when destroyed or assigned to.
 */
#include "secretcipher.h"

#include "platform/core/exception.h"
#include "sodiuminit.h"

#include <sodium.h>

namespace quorva::appserver {

namespace {

const QByteArray prefix = QByteArrayLiteral("qv1:");

// Sealing and opening must arrive at the same bytes, so the owner is trimmed and upper-cased: "
// ana" and "ANA" both give "GN_USUAR.PAS_MBOX:ANA".
QByteArray associatedData(const QString &owner)
{
    // The column and the owner, so a value sealed for one purpose or one user never opens for another.
    return QByteArrayLiteral("GN_USUAR.PAS_MBOX:") + owner.trimmed().toUpper().toUtf8();
}

} // namespace

SecretCipher::SecretCipher(const QByteArray &key)
    : m_key(key)
{
    ensureSodium();
    if (key.size() != keyBytes)
        throw Exception(QStringLiteral("La clave de cifrado del servidor debe tener %1 bytes").arg(keyBytes));
}

SecretCipher::~SecretCipher()
{
    if (!m_key.isEmpty())
        sodium_memzero(m_key.data(), size_t(m_key.size()));
}

SecretCipher::SecretCipher(const SecretCipher &other)
    : m_key(other.m_key)
{
    // QByteArray copies share one buffer until one is written to. Detaching gives this object its
    // own bytes, so that the wipe in a destructor clears that object's key and not a fresh copy
    // that data() would make first.
    m_key.detach();
}

SecretCipher &SecretCipher::operator=(const SecretCipher &other)
{
    // Assigning an object to itself would otherwise wipe the key and then keep the zeros.
    if (this != &other) {
        if (!m_key.isEmpty())
            sodium_memzero(m_key.data(), size_t(m_key.size()));
        m_key = other.m_key;
        m_key.detach();
    }
    return *this;
}

SecretCipher SecretCipher::fromKeyText(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    // Trimming lets a text of 64 digits end in a newline, as a key file often does.
    if (trimmed.size() == keyBytes * 2) {
        QByteArray key(keyBytes, '\0');
        size_t length = 0;
        if (sodium_hex2bin(reinterpret_cast<unsigned char *>(key.data()), size_t(key.size()),
                           trimmed.constData(), size_t(trimmed.size()), nullptr, &length, nullptr) == 0 &&
            length == size_t(keyBytes)) {
            SecretCipher cipher(key);
            // The cipher shares this buffer; data() first gives `key` a copy of its own, so the
            // zeros written here do not reach the cipher's key.
            sodium_memzero(key.data(), size_t(key.size()));
            return cipher;
        }
        throw Exception(QStringLiteral("La clave de cifrado del servidor no es hexadecimal válida"));
    }
    // The raw form is measured untrimmed, since a raw key may begin or end with a byte that counts
    // as white space. Raw bytes followed by a newline make 33 and are refused.
    if (text.size() == keyBytes)
        return SecretCipher(text);
    throw Exception(QStringLiteral("La clave de cifrado del servidor debe ser de %1 dígitos hexadecimales")
                        .arg(keyBytes * 2));
}

QString SecretCipher::seal(const QString &owner, const QString &secret) const
{
    if (!hasKey())
        throw Exception(QStringLiteral("El servidor no tiene configurada una clave de cifrado; "
                                       "no puede guardar claves de buzón"));
    const QByteArray plain = secret.toUtf8();
    const QByteArray ad = associatedData(owner);
    // Laid out as nonce, ciphertext and tag. A secret of 10 bytes takes 24 + 10 + 16 = 50 bytes,
    // which become 68 characters of base64 and 72 with the prefix.
    QByteArray box(int(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES) + plain.size() +
                       int(crypto_aead_xchacha20poly1305_ietf_ABYTES),
                   '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A new random nonce for each value: one key must not use a nonce twice. Sealing the same
    // secret again therefore gives another text, so sealed values cannot be compared to see
    // whether their secrets are equal.
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
        reinterpret_cast<const unsigned char *>(plain.constData()), size_t(plain.size()),
        reinterpret_cast<const unsigned char *>(ad.constData()), size_t(ad.size()), nullptr, nonce,
        reinterpret_cast<const unsigned char *>(m_key.constData()));
    return QString::fromLatin1(prefix + box.toBase64());
}

std::optional<QString> SecretCipher::open(const QString &owner, const QString &stored) const
{
    if (!hasKey() || !stored.startsWith(QLatin1String(prefix)))
        return std::nullopt;
    // Strict decoding: a character outside the base64 alphabet makes the value unreadable instead
    // of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray box = *decoded;
    const int overhead =
        int(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    // Keeps the size of `plain` from going negative. A box of exactly 40 bytes is a sealed empty
    // secret and opens as an empty text, which differs from nothing.
    if (box.size() < overhead)
        return std::nullopt;
    const QByteArray ad = associatedData(owner);
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    QByteArray plain(box.size() - overhead, '\0');
    unsigned long long length = 0;
    // The tag covers the ciphertext and the associated data, so another key, another owner or a
    // single altered byte all fail here, with no way to tell which it was.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(plain.data()), &length, nullptr,
            nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            size_t(box.size()) - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            reinterpret_cast<const unsigned char *>(ad.constData()), size_t(ad.size()), nonce,
            reinterpret_cast<const unsigned char *>(m_key.constData())) != 0)
        return std::nullopt;
    plain.truncate(int(length));
    const QString secret = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return secret;
}

} // namespace quorva::appserver
