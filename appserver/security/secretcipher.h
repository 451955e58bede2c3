#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorva::appserver {

// Seals secrets that must be stored (a user's mailbox password) with a key from the server's settings,
// never built in. A sealed value is text ("qv1:" and base64 of nonce and ciphertext, XChaCha20-Poly1305),
// bound to its owner: the owner's user code is authenticated with it, so the value opens only for that
// owner, and a sealed value copied to another user's row opens for nobody.
//
// Without a key nothing can be sealed or opened; the server then refuses to store such secrets and never
// returns them.
class SecretCipher
{
public:
    static constexpr int keyBytes = 32;

    SecretCipher() = default; // no key
    // Throws quorva::Exception unless key has keyBytes bytes.
    explicit SecretCipher(const QByteArray &key);
    ~SecretCipher();
    SecretCipher(const SecretCipher &other);
    SecretCipher &operator=(const SecretCipher &other);

    // The key from a text: 64 hexadecimal digits, or the raw 32 bytes (a key file may hold either).
    // Throws quorva::Exception naming what is wrong, never the key itself.
    static SecretCipher fromKeyText(const QByteArray &text);

    bool hasKey() const { return !m_key.isEmpty(); }
    QString seal(const QString &owner, const QString &secret) const; // throws without a key
    // The secret when `stored` is a value sealed for `owner`; nothing otherwise (another owner, a
    // damaged or foreign value, no key).
    std::optional<QString> open(const QString &owner, const QString &stored) const;

private:
    QByteArray m_key;
};

} // namespace quorva::appserver
