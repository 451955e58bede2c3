/*
 * Keeps two JSON stores: a tree of keys with typed values, and a flat list linking class ids,
 * names and endpoints. A read loads the file, converts it to structs and copies the answer out,
 * taking no lock. A change goes through modifyStore(), which locks, loads, lets a callback edit
 * the structs and saves only when the callback returns true. Both stores share that path, its
 * mutex and the format and version checks. Names are compared without regard to case but keep the
 * spelling they were created with.
 */
#include "registry.h"

#include "exception.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <algorithm>
#include <vector>

namespace quorva {

namespace {

// Written into each file and compared on loading, so a class store opened as a registry, or the
// reverse, is refused instead of being read as empty and overwritten.
const QString registryFormat = QStringLiteral("quorva-registry");
const QString classesFormat = QStringLiteral("quorva-classes");
// loadStore() refuses a file with a higher number. A layout that this code would misread therefore
// needs a higher number in the files that use it.
constexpr int storeVersion = 1;

// Both stores are small JSON files that every call reads whole. Keeping them in memory between calls
// was rejected: another object, thread or process may have changed the file in between, and reading a
// few kilobytes costs less than proving the cache is still right.

QString nativeName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// Returns an empty object for a missing or zero-length file, which callers treat as a store
// without entries. Other content must be a JSON object with the expected format mark, or an
// exception leaves the file as it was.
QJsonObject loadStore(const QString &fileName, const QString &format)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // Tells a store not yet created, which is normal, from one that exists but cannot be
        // opened. Treating the second as empty would let the next save replace its contents.
        if (!file.exists())
            return {};
        throw Exception(QStringLiteral("No se pudo leer el registro %1: %2")
                            .arg(nativeName(fileName), file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        doc.object().value(QStringLiteral("format")).toString() != format) {
        throw Exception(QStringLiteral("El archivo %1 no es un registro válido; no se modificó")
                            .arg(nativeName(fileName)));
    }
    // A file without a version number reads as 0 and passes.
    if (doc.object().value(QStringLiteral("version")).toInt() > storeVersion) {
        throw Exception(QStringLiteral("El registro %1 fue escrito por una versión más nueva; no se modificó")
                            .arg(nativeName(fileName)));
    }
    return doc.object();
}

// `root` is the object that was loaded, so top-level members this code does not know are written
// back unchanged.
void saveStore(const QString &fileName, QJsonObject root, const QString &format)
{
    root.insert(QStringLiteral("format"), format);
    root.insert(QStringLiteral("version"), storeVersion);
    // QSaveFile writes to a temporary file and puts it in place at commit(). A failed write leaves
    // the old store intact, and readers, which take no lock, find either the old or the new
    // contents.
    QSaveFile file(fileName);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw Exception(QStringLiteral("No se pudo escribir el registro %1: %2")
                            .arg(nativeName(fileName), file.errorString()));
    }
}

// One mutex serves both stores and all file names. It is not recursive: a callback passed to
// modifyStore() must not call a writing method of either registry, or the thread deadlocks.
QMutex &storeMutex()
{
    static QMutex mutex;
    return mutex;
}

// Read, change and save one store as a unit. The mutex orders the threads of this process (a lock
// file alone would make them wait on each other's stale-lock checks); the lock file orders processes.
// `apply` answers whether it changed anything, so pure no-ops do not rewrite the file.
template<class Apply>
void modifyStore(const QString &fileName, const QString &format, Apply &&apply)
{
    QMutexLocker locker(&storeMutex());
    // The folder has to exist before the lock is taken, because the lock file is created next to
    // the store.
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw Exception(QStringLiteral("No se pudo escribir el registro %1: no se pudo crear la carpeta %2")
                            .arg(nativeName(fileName), nativeName(folder)));
    }
    QLockFile lock(fileName + QStringLiteral(".lock"));
    // Waits up to ten seconds for another process. The mutex stays held meanwhile, so other
    // writing threads of this process wait too.
    if (!lock.tryLock(10'000)) {
        throw Exception(QStringLiteral("No se pudo escribir el registro %1: está bloqueado por otro proceso")
                            .arg(nativeName(fileName)));
    }
    // Loading must come after locking; a copy read earlier could lack another process's change,
    // and saving it would undo that change. Both locks are released on return and when an
    // exception passes through.
    QJsonObject root = loadStore(fileName, format);
    if (apply(root))
        saveStore(fileName, root, format);
}

// ---- the per-user tree ----------------------------------------------------------------------------

struct Value
{
    // `type` decides which of `text`, `integer` and `bytes` counts; the other two keep their
    // defaults.
    QString name;
    Registry::ValueType type = Registry::ValueType::None;
    QString text;
    qint64 integer = 0;
    QByteArray bytes;
};

// A node of the tree, owning its values and subkeys. Sibling keys have distinct names when case is
// ignored. Pointers and references handed out by the methods point into the vectors and become
// invalid when elements of that vector are inserted or erased.
struct Key
{
    QString name;
    std::vector<Value> values;
    std::vector<Key> keys; // sorted by case-folded name

    Key *child(const QString &childName)
    {
        const QString folded = childName.toCaseFolded();
        for (Key &k : keys) {
            if (k.name.toCaseFolded() == folded)
                return &k;
        }
        return nullptr;
    }

    // Inserts before the first sibling whose folded name is greater, which keeps the order without
    // a new sort: "Beta" goes between "Alpha" and "gamma". With no greater sibling it goes to the
    // end.
    Key &ensureChild(const QString &childName)
    {
        if (Key *existing = child(childName))
            return *existing;
        const QString folded = childName.toCaseFolded();
        const auto at = std::find_if(keys.begin(), keys.end(),
                                     [&](const Key &k) { return k.name.toCaseFolded() > folded; });
        Key created;
        created.name = childName;
        return *keys.insert(at, std::move(created));
    }

    Value *value(const QString &valueName)
    {
        for (Value &v : values) {
            if (v.name.compare(valueName, Qt::CaseInsensitive) == 0)
                return &v;
        }
        return nullptr;
    }
};

// These words are stored in the file and compared in keyFromJson(). A new type needs an entry here
// and a branch in both JSON conversions.
const char *typeName(Registry::ValueType type)
{
    switch (type) {
    case Registry::ValueType::String:
        return "string";
    case Registry::ValueType::Integer:
        return "integer";
    case Registry::ValueType::Binary:
        return "binary";
    case Registry::ValueType::None:
        break;
    }
    return "none";
}

// Builds a key and, by recursion, everything below it. Missing or wrongly typed members read as
// empty, so an empty object gives an empty key, the root of a new store.
Key keyFromJson(const QJsonObject &object)
{
    Key key;
    key.name = object.value(QStringLiteral("name")).toString();
    for (const QJsonValue &item : object.value(QStringLiteral("values")).toArray()) {
        const QJsonObject o = item.toObject();
        Value v;
        v.name = o.value(QStringLiteral("name")).toString();
        const QString type = o.value(QStringLiteral("type")).toString();
        const QString data = o.value(QStringLiteral("data")).toString();
        if (type == QLatin1String("string")) {
            v.type = Registry::ValueType::String;
            v.text = data;
        } else if (type == QLatin1String("integer")) {
            // Integers travel as decimal text: JSON numbers are doubles to most readers.
            bool ok = false;
            v.integer = data.toLongLong(&ok);
            if (!ok)
                continue;
            v.type = Registry::ValueType::Integer;
        } else if (type == QLatin1String("binary")) {
            v.type = Registry::ValueType::Binary;
            v.bytes = QByteArray::fromBase64(data.toLatin1());
        } else {
            continue;
        }
        key.values.push_back(std::move(v));
    }
    for (const QJsonValue &item : object.value(QStringLiteral("keys")).toArray()) {
        Key child = keyFromJson(item.toObject());
        // Nameless keys cannot be reached by a path and are dropped. Of siblings differing only in
        // case, the first in the file is kept.
        if (!child.name.isEmpty() && !key.child(child.name))
            key.keys.push_back(std::move(child));
    }
    // The file may list keys in another order, while ensureChild() finds its insertion point by
    // assuming sorted siblings.
    std::sort(key.keys.begin(), key.keys.end(),
              [](const Key &a, const Key &b) { return a.name.toCaseFolded() < b.name.toCaseFolded(); });
    return key;
}

QJsonObject keyToJson(const Key &key)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), key.name);
    QJsonArray values;
    for (const Value &v : key.values) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), v.name);
        o.insert(QStringLiteral("type"), QLatin1String(typeName(v.type)));
        switch (v.type) {
        case Registry::ValueType::String:
            o.insert(QStringLiteral("data"), v.text);
            break;
        case Registry::ValueType::Integer:
            // As a double, 9007199254740993 would come back as 9007199254740992; as text it stays
            // exact.
            o.insert(QStringLiteral("data"), QString::number(v.integer));
            break;
        case Registry::ValueType::Binary:
            o.insert(QStringLiteral("data"), QString::fromLatin1(v.bytes.toBase64()));
            break;
        case Registry::ValueType::None:
            break;
        }
        values.append(o);
    }
    object.insert(QStringLiteral("values"), values);
    QJsonArray keys;
    for (const Key &k : key.keys)
        keys.append(keyToJson(k));
    object.insert(QStringLiteral("keys"), keys);
    return object;
}

// Leading, trailing and doubled backslashes add no parts: "\A\\B\" gives "A" and "B". An empty
// path gives no parts and so stands for the root. A '/' is an ordinary character of a name.
QStringList splitKeyPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

Key loadTree(const QString &fileName)
{
    return keyFromJson(loadStore(fileName, registryFormat).value(QStringLiteral("root")).toObject());
}

// Returns null as soon as one component is missing. The result points into `root` and must not
// outlive it.
Key *findKey(Key &root, const QString &path)
{
    Key *key = &root;
    for (const QString &name : splitKeyPath(path)) {
        key = key->child(name);
        if (!key)
            return nullptr;
    }
    return key;
}

// Creates the missing components on the way down. Following the pointer is sound because each step
// inserts only into the key just reached, which itself does not move.
Key &ensureKey(Key &root, const QString &path)
{
    Key *key = &root;
    for (const QString &name : splitKeyPath(path))
        key = &key->ensureChild(name);
    return *key;
}

// Wraps modifyStore() so that `apply` edits a Key tree. When it returns false the tree is
// discarded and the file stays untouched.
template<class Apply>
void modifyTree(const QString &fileName, Apply &&apply)
{
    modifyStore(fileName, registryFormat, [&](QJsonObject &object) {
        Key root = keyFromJson(object.value(QStringLiteral("root")).toObject());
        if (!apply(root))
            return false;
        object.insert(QStringLiteral("root"), keyToJson(root));
        return true;
    });
}

// Returns a copy, since the tree that holds the value ends with this call. A missing key and a
// missing value both give nullopt.
std::optional<Value> readValue(const QString &fileName, const QString &key, const QString &name)
{
    Key root = loadTree(fileName);
    Key *k = findKey(root, key);
    Value *v = k ? k->value(name) : nullptr;
    return v ? std::optional<Value>(*v) : std::nullopt;
}

// Creates the key if needed, then replaces the value in place or appends it. Type and data are
// both replaced, so a string may become an integer. The file is saved even when the new data
// equals the old.
void writeValue(const QString &fileName, const QString &key, Value value)
{
    modifyTree(fileName, [&](Key &root) {
        Key &k = ensureKey(root, key);
        if (Value *existing = k.value(value.name)) {
            value.name = existing->name; // the spelling it was created with
            *existing = std::move(value);
        } else {
            k.values.push_back(std::move(value));
        }
        return true;
    });
}

} // namespace

Registry::Registry(const QString &fileName)
    : m_fileName(fileName)
{}

QString Registry::defaultFileName()
{
    return Paths::home() + QStringLiteral("/registry/user.json");
}

// An empty path names the root, so it is found even when the store has no file yet.
bool Registry::keyExists(const QString &key) const
{
    Key root = loadTree(m_fileName);
    return findKey(root, key) != nullptr;
}

void Registry::createKey(const QString &key)
{
    modifyTree(m_fileName, [&](Key &root) {
        // Checking first spares a rewrite when the whole path is already there.
        if (findKey(root, key))
            return false;
        ensureKey(root, key);
        return true;
    });
}

// Removes the key with all its values and subkeys; false means it was not there. The root is
// refused before the store is touched, as it has no parent to be erased from.
bool Registry::deleteKey(const QString &key)
{
    const QStringList path = splitKeyPath(key);
    if (path.isEmpty())
        throw Exception(
            QStringLiteral("No se puede eliminar la raíz del registro %1").arg(nativeName(m_fileName)));
    bool deleted = false;
    modifyTree(m_fileName, [&](Key &root) {
        // For "A\B\C" this looks up "A\B" and then its child "C". For a single name the parent
        // path is empty, which findKey() resolves to the root.
        Key *parent = findKey(root, QStringList(path.mid(0, path.size() - 1)).join(QLatin1Char('\\')));
        Key *target = parent ? parent->child(path.last()) : nullptr;
        if (!target)
            return false;
        // `target` points into the parent's vector, so the pointer difference is its index;
        // erasing it destroys the whole subtree.
        parent->keys.erase(parent->keys.begin() + (target - parent->keys.data()));
        deleted = true;
        return true;
    });
    return deleted;
}

// Names come in case-folded order; a missing key gives an empty list, the same as a key without
// subkeys.
QStringList Registry::subKeyNames(const QString &key) const
{
    Key root = loadTree(m_fileName);
    QStringList names;
    if (Key *k = findKey(root, key)) {
        for (const Key &child : k->keys)
            names.append(child.name);
    }
    return names;
}

// Names come in stored order: new values are appended and overwritten ones keep their place.
QStringList Registry::valueNames(const QString &key) const
{
    Key root = loadTree(m_fileName);
    QStringList names;
    if (Key *k = findKey(root, key)) {
        for (const Value &v : k->values)
            names.append(v.name);
    }
    return names;
}

bool Registry::valueExists(const QString &key, const QString &name) const
{
    return readValue(m_fileName, key, name).has_value();
}

Registry::ValueType Registry::valueType(const QString &key, const QString &name) const
{
    const std::optional<Value> v = readValue(m_fileName, key, name);
    return v ? v->type : ValueType::None;
}

// No conversion between types: an integer value gives nullopt here, just like a missing one. A
// stored empty string comes back as a present, empty result. The integer and binary readers follow
// the same rule.
std::optional<QString> Registry::readString(const QString &key, const QString &name) const
{
    const std::optional<Value> v = readValue(m_fileName, key, name);
    if (!v || v->type != ValueType::String)
        return std::nullopt;
    return v->text;
}

std::optional<qint64> Registry::readInteger(const QString &key, const QString &name) const
{
    const std::optional<Value> v = readValue(m_fileName, key, name);
    if (!v || v->type != ValueType::Integer)
        return std::nullopt;
    return v->integer;
}

std::optional<QByteArray> Registry::readBinary(const QString &key, const QString &name) const
{
    const std::optional<Value> v = readValue(m_fileName, key, name);
    if (!v || v->type != ValueType::Binary)
        return std::nullopt;
    return v->bytes;
}

void Registry::writeString(const QString &key, const QString &name, const QString &value)
{
    Value v;
    v.name = name;
    v.type = ValueType::String;
    v.text = value;
    writeValue(m_fileName, key, std::move(v));
}

void Registry::writeInteger(const QString &key, const QString &name, qint64 value)
{
    Value v;
    v.name = name;
    v.type = ValueType::Integer;
    v.integer = value;
    writeValue(m_fileName, key, std::move(v));
}

void Registry::writeBinary(const QString &key, const QString &name, const QByteArray &value)
{
    Value v;
    v.name = name;
    v.type = ValueType::Binary;
    v.bytes = value;
    writeValue(m_fileName, key, std::move(v));
}

bool Registry::deleteValue(const QString &key, const QString &name)
{
    bool deleted = false;
    modifyTree(m_fileName, [&](Key &root) {
        Key *k = findKey(root, key);
        Value *v = k ? k->value(name) : nullptr;
        if (!v)
            return false;
        // The index comes from the pointer difference, as in deleteKey(). The key stays, even when
        // this was its last value.
        k->values.erase(k->values.begin() + (v - k->values.data()));
        deleted = true;
        return true;
    });
    return deleted;
}

// ---- the class registry ---------------------------------------------------------------------------

namespace {

// Entries in memory have a non-null `clsid` and a non-empty `progId`; both conversion and
// registration see to that.
struct ClassEntry
{
    QUuid clsid;
    QString progId;
    QString endpoint;
};

std::vector<ClassEntry> classesFromJson(const QJsonObject &object)
{
    std::vector<ClassEntry> entries;
    for (const QJsonValue &item : object.value(QStringLiteral("classes")).toArray()) {
        const QJsonObject o = item.toObject();
        ClassEntry e;
        // A null id can be well-formed text, so it needs its own test; lookups use the null id to
        // mean "not found".
        if (!ClassRegistry::tryGuidFromString(o.value(QStringLiteral("clsid")).toString(), e.clsid) ||
            e.clsid.isNull())
            continue;
        e.progId = o.value(QStringLiteral("progId")).toString();
        e.endpoint = o.value(QStringLiteral("endpoint")).toString();
        if (!e.progId.isEmpty())
            entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<ClassEntry> loadClasses(const QString &fileName)
{
    return classesFromJson(loadStore(fileName, classesFormat));
}

// The result points into `entries`, so callers keep the list in a local variable while they use
// it. The wanted name is trimmed because registerClass() stores names trimmed.
const ClassEntry *byProgId(const std::vector<ClassEntry> &entries, const QString &progId)
{
    const QString wanted = progId.trimmed();
    for (const ClassEntry &e : entries) {
        if (e.progId.compare(wanted, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

// The counterpart of modifyTree() for the class list: the whole array is rebuilt from the entries
// when `apply` reports a change.
template<class Apply>
void modifyClasses(const QString &fileName, Apply &&apply)
{
    modifyStore(fileName, classesFormat, [&](QJsonObject &object) {
        std::vector<ClassEntry> entries = classesFromJson(object);
        if (!apply(entries))
            return false;
        QJsonArray classes;
        for (const ClassEntry &e : entries) {
            QJsonObject o;
            o.insert(QStringLiteral("clsid"), ClassRegistry::guidToString(e.clsid));
            o.insert(QStringLiteral("progId"), e.progId);
            o.insert(QStringLiteral("endpoint"), e.endpoint);
            classes.append(o);
        }
        object.insert(QStringLiteral("classes"), classes);
        return true;
    });
}

} // namespace

QString ClassRegistry::defaultFileName()
{
    return Paths::home() + QStringLiteral("/registry/classes.json");
}

QString ClassRegistry::progIdFromClsid(const QUuid &clsid, const QString &fileName)
{
    if (clsid.isNull())
        return {};
    for (const ClassEntry &e : loadClasses(fileName)) {
        if (e.clsid == clsid)
            return e.progId;
    }
    return {};
}

QUuid ClassRegistry::clsidFromProgId(const QString &progId, const QString &fileName)
{
    const std::vector<ClassEntry> entries = loadClasses(fileName);
    const ClassEntry *e = byProgId(entries, progId);
    return e ? e->clsid : QUuid();
}

QString ClassRegistry::endpointOf(const QString &progId, const QString &fileName)
{
    const std::vector<ClassEntry> entries = loadClasses(fileName);
    const ClassEntry *e = byProgId(entries, progId);
    return e ? e->endpoint : QString();
}

// Id and name each identify one class, so a registration replaces whatever held either of them.
// All three parts are required and checked before the store is locked.
void ClassRegistry::registerClass(const QUuid &clsid, const QString &progId, const QString &endpoint,
                                  const QString &fileName)
{
    const QString id = progId.trimmed();
    const QString where = endpoint.trimmed();
    if (clsid.isNull() || id.isEmpty() || where.isEmpty()) {
        throw Exception(QStringLiteral("Registro de clase incompleto: CLSID '%1', ProgID '%2', destino '%3'")
                            .arg(guidToString(clsid), progId, endpoint));
    }
    modifyClasses(fileName, [&](std::vector<ClassEntry> &entries) {
        // With (A, "X.App") and (B, "Y.App") stored, registering A as "Y.App" removes both and
        // leaves one entry. Removing only the match by id would leave "Y.App" naming two classes.
        std::erase_if(entries, [&](const ClassEntry &e) {
            return e.clsid == clsid || e.progId.compare(id, Qt::CaseInsensitive) == 0;
        });
        entries.push_back({clsid, id, where});
        return true;
    });
}

bool ClassRegistry::unregisterClass(const QUuid &clsid, const QString &fileName)
{
    bool removed = false;
    modifyClasses(fileName, [&](std::vector<ClassEntry> &entries) {
        removed = std::erase_if(entries, [&](const ClassEntry &e) { return e.clsid == clsid; }) > 0;
        return removed;
    });
    return removed;
}

// Accepts only the braced form: 32 hexadecimal digits in groups of 8-4-4-4-12, 4 dashes and 2
// braces, 38 characters in all. The check is done here because QUuid's own parser also takes other
// spellings, such as one without braces. `out` is left alone on failure.
bool ClassRegistry::tryGuidFromString(const QString &text, QUuid &out)
{
    if (text.size() != 38 || text.front() != QLatin1Char('{') || text.back() != QLatin1Char('}'))
        return false;
    for (qsizetype i = 1; i < 37; ++i) {
        const QChar ch = text[i];
        // With the brace at 0, the first group fills 1 to 8, which puts the dashes at 9, 14, 19
        // and 24.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? ch != QLatin1Char('-') : !QStringLiteral("0123456789abcdefABCDEF").contains(ch))
            return false;
    }
    out = QUuid::fromString(text);
    return true;
}

QUuid ClassRegistry::guidFromString(const QString &text)
{
    QUuid guid;
    if (!tryGuidFromString(text, guid))
        throw EConvertError(QStringLiteral("'%1' no es un GUID válido").arg(text));
    return guid;
}

// QUuid writes lower-case digits; upper case gives one fixed spelling, which tryGuidFromString()
// reads back to the same id.
QString ClassRegistry::guidToString(const QUuid &guid)
{
    return guid.toString(QUuid::WithBraces).toUpper();
}

} // namespace quorva
