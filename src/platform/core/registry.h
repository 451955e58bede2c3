#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace quorva {

// The per-user registry: a tree of keys, each with named values of text, integer or bytes, kept in one
// file (by default <root>/registry/user.json, see Paths::home()).
//
// Key paths are relative to the user's root and use '\' between names: "\SOFTWARE\QUORVA\QNmEasig",
// "SOFTWARE\quorva\qnmeasig\" and "software\\QUORVA\QNmEasig" name the same key (leading, trailing
// and repeated separators are ignored; names compare without regard to case). Key and value names keep
// the spelling they were created with. Subkeys are listed in alphabetical order, values in the order
// they were created. The value name "" is the key's default value.
//
// Every call reads the file as it is now, and every change is saved before the call returns: the file
// is replaced atomically, changes are serialised between the threads of this process and, through a
// lock file beside the store, between processes, so concurrent writers never lose each other's
// changes. Writing a value creates the keys on its path. Failures raise quorva::Exception: a store
// that cannot be read or is not a registry file (it is then left untouched), a store that cannot be
// written, deleting the root key.
class Registry
{
public:
    enum class ValueType { None, String, Integer, Binary };

    explicit Registry(const QString &fileName = defaultFileName());
    static QString defaultFileName();
    QString fileName() const { return m_fileName; }

    bool keyExists(const QString &key) const;
    void createKey(const QString &key);
    bool deleteKey(const QString &key); // with its values and subkeys; false when it did not exist
    QStringList subKeyNames(const QString &key) const;
    QStringList valueNames(const QString &key) const;

    bool valueExists(const QString &key, const QString &name) const;
    ValueType valueType(const QString &key, const QString &name) const; // None when missing
    // Each read answers nothing when the value is missing or holds another type.
    std::optional<QString> readString(const QString &key, const QString &name) const;
    std::optional<qint64> readInteger(const QString &key, const QString &name) const;
    std::optional<QByteArray> readBinary(const QString &key, const QString &name) const;

    // A write replaces the value whatever type it had.
    void writeString(const QString &key, const QString &name, const QString &value);
    void writeInteger(const QString &key, const QString &name, qint64 value);
    void writeBinary(const QString &key, const QString &name, const QByteArray &value);
    bool deleteValue(const QString &key, const QString &name); // false when it did not exist

private:
    QString m_fileName;
};

// The class registry: which ProgID belongs to which class identifier (CLSID) and how the object of
// that class is reached (an endpoint text such as "local:" or "http://host:8211"). One class per CLSID
// and one per ProgID: registering a CLSID or a ProgID again replaces the entry that had it. ProgIDs
// compare without regard to case. Kept in one file (by default <root>/registry/classes.json), read at
// every call and replaced atomically like the per-user registry, with the same failures.
class ClassRegistry
{
public:
    static QString defaultFileName();

    static QString progIdFromClsid(const QUuid &clsid,
                                   const QString &fileName = defaultFileName()); // "" if unknown
    static QUuid clsidFromProgId(const QString &progId,
                                 const QString &fileName = defaultFileName()); // null if unknown
    static QString endpointOf(const QString &progId,
                              const QString &fileName = defaultFileName()); // "" if unknown

    // Raises quorva::Exception for a null CLSID, an empty ProgID or an empty endpoint.
    static void registerClass(const QUuid &clsid, const QString &progId, const QString &endpoint,
                              const QString &fileName = defaultFileName());
    static bool unregisterClass(const QUuid &clsid, const QString &fileName = defaultFileName());

    // GUIDs in registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hexadecimal digits in either
    // case, braces required, nothing around them. guidFromString raises EConvertError for anything
    // else; the all-zero GUID is valid and gives the null QUuid.
    static bool tryGuidFromString(const QString &text, QUuid &out);
    static QUuid guidFromString(const QString &text);
    static QString guidToString(const QUuid &guid); // registry form, upper case
};

} // namespace quorva
