/*
 * Reads and changes INI files while keeping comments, blank lines, order and encoding. The bytes
 * are decoded into a list of classified lines; lookups search that list, and edits replace, insert
 * or remove single lines before the list is joined and encoded again. Readers get their lines
 * through current(), and writers pass an edit to change(), which either leaves it in memory until
 * updateFile() or rereads, edits and saves under one process-wide lock. Section and key names are
 * compared without regard to case, and lookups see the first section of a name.
 */
#include "inifile.h"

#include "exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <limits>

namespace quorva {

namespace {

// Chosen when the file is decoded and kept with the document, so that a save writes the form that
// was read.
enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Windows1252 };

// Bytes 0x80–0x9F of Windows-1252; the five bytes the code page leaves undefined map to the C1
// control of the same number, as the Windows conversion functions do, so every byte reads back.
constexpr std::array<char16_t, 32> cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeWindows1252(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Plain char may be signed: byte 0xE9 would arrive as a negative number and miss its place
        // in both the range test and the table.
        const auto b = static_cast<unsigned char>(c);
        text.append(b >= 0x80 && b <= 0x9F ? QChar(cp1252High[b - 0x80]) : QChar(b));
    }
    return text;
}

// False when some character has no Windows-1252 byte.
bool encodeWindows1252(const QString &text, QByteArray &out)
{
    out.clear();
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // In these two ranges the byte and the code unit have the same number, so no lookup is
        // needed.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        // The table is searched backwards from character to byte: the euro sign U+20AC is entry 0
        // and becomes 0x80.
        int found = -1;
        for (int i = 0; i < int(cp1252High.size()); ++i) {
            if (cp1252High[i] == u) {
                found = i;
                break;
            }
        }
        if (found < 0)
            return false;
        out.append(static_cast<char>(0x80 + found));
    }
    return true;
}

// The profile functions trim blanks and control characters, nothing wider (a no-break space stays).
QString trimBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 32)
        ++start;
    while (end > start && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(start, end - start).toString();
}

// Every search for a section or key goes through this comparison, so "Main" and "MAIN" are one
// name.
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A name holding a line break would be read back as two lines, so the name checks refuse it.
bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// A value has to fit on one line of the file. The pair CR LF is replaced first, so that it yields
// one blank and not two.
QString oneLine(const QString &value)
{
    QString v = value;
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

// Reads an optional sign, an optional "$" or "0x" prefix and then digits only. On failure it
// returns false and leaves out untouched.
bool parseInteger(const QString &text, int &out)
{
    const QString t = trimBlanks(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    // mid() past the end gives an empty string, so a lone sign needs no bounds check here and
    // fails below for lack of digits.
    if (t.mid(i, 1) == QLatin1String("$")) {
        base = 16;
        i += 1;
    } else if (t.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    }
    const QString digits = t.mid(i);
    // Eighteen decimal digits still fit in 64 bits; a hexadecimal number too long for them is
    // caught by ok. Leading zeros count towards the limit.
    if (digits.isEmpty() || digits.size() > 18)
        return false;
    const QString allowed =
        base == 10 ? QStringLiteral("0123456789") : QStringLiteral("0123456789abcdefABCDEF");
    // toLongLong() would itself accept a further sign or prefix, so "--5" and "$0x10" have to be
    // refused before it runs.
    for (const QChar ch : digits) {
        if (!allowed.contains(ch))
            return false;
    }
    bool ok = false;
    qint64 magnitude = digits.toLongLong(&ok, base);
    if (!ok)
        return false;
    if (base == 16) {
        // Hexadecimal is a 32-bit pattern, as colours and flags are stored: $FFFFFFFF is -1.
        if (magnitude > 0xFFFFFFFFLL)
            return false;
        magnitude = static_cast<qint32>(static_cast<quint32>(magnitude));
    }
    // The sign is applied in 64 bits, where it cannot overflow. "-$1" gives -1, while "-$80000000"
    // negates -2147483648 to 2147483648, which the range test below refuses.
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

// The file as a list of lines, each remembering its original text so that a rewrite reproduces every
// line it did not change byte for byte (in the same encoding).
class IniFile::Document
{
public:
    // Other covers blank lines, comments and text without a usable "="; such lines are never
    // matched but are written back as they stand.
    enum class Kind { Other, Section, Key };
    struct Line
    {
        Kind kind = Kind::Other;
        QString text;  // the line without its line end
        QString name;  // section or key name, trimmed
        QString value; // key value, trimmed
    };

    // The whole content of the file: no separate index exists, so adding or removing lines here is
    // all an edit needs.
    QList<Line> lines;
    Encoding encoding = Encoding::Utf8;
    QString lineEnd = QStringLiteral("\n");
    // Set by edits that really changed a line and cleared after a successful save; updateFile()
    // writes nothing while it is false.
    bool modified = false;

    // Classifies by the trimmed text but keeps the original in text. "[ Main ] x" is the section
    // "Main", and a header without "]" takes the rest of the line as its name.
    static Line parseLine(const QString &text)
    {
        Line line;
        line.text = text;
        const QString t = trimBlanks(text);
        if (t.startsWith(QLatin1Char('['))) {
            const qsizetype close = t.indexOf(QLatin1Char(']'));
            line.kind = Kind::Section;
            line.name = trimBlanks(close < 0 ? QStringView(t).mid(1) : QStringView(t).mid(1, close - 1));
        } else if (!t.startsWith(QLatin1Char(';'))) {
            const qsizetype eq = t.indexOf(QLatin1Char('='));
            // The first "=" divides the line, so "a=b=c" is key "a" with value "b=c". A line
            // starting with "=" has no name and stays Other.
            if (eq > 0) {
                line.name = trimBlanks(QStringView(t).left(eq));
                if (!line.name.isEmpty()) {
                    line.kind = Kind::Key;
                    line.value = trimBlanks(QStringView(t).mid(eq + 1));
                }
            }
        }
        return line;
    }

    // A byte order mark decides the encoding; without one, UTF-8 is tried first and Windows-1252
    // is the fallback. Plain ASCII therefore counts as UTF-8.
    static Document fromBytes(const QByteArray &bytes)
    {
        Document doc;
        QString text;
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            doc.encoding = Encoding::Utf8Bom;
            text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
        } else if (bytes.startsWith("\xFF\xFE")) {
            doc.encoding = Encoding::Utf16Le;
            QStringDecoder dec(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
            text = dec(QByteArrayView(bytes).sliced(2));
        } else if (bytes.startsWith("\xFE\xFF")) {
            doc.encoding = Encoding::Utf16Be;
            QStringDecoder dec(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
            text = dec(QByteArrayView(bytes).sliced(2));
        } else {
            // Stateless makes an incomplete sequence at the end an error as well: a file ending in
            // the single byte 0xE9 is then read as Windows-1252.
            QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            text = dec(bytes);
            if (dec.hasError()) {
                doc.encoding = Encoding::Windows1252;
                text = decodeWindows1252(bytes);
            }
        }
        // The first line break sets the line end for the whole document; a file with none keeps
        // "\n".
        const qsizetype firstLf = text.indexOf(QLatin1Char('\n'));
        if (firstLf > 0 && text[firstLf - 1] == QLatin1Char('\r'))
            doc.lineEnd = QStringLiteral("\r\n");
        // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped. An empty file gives
        // just the empty piece and so ends up with no lines.
        QStringList raw = text.split(QLatin1Char('\n'));
        if (!raw.isEmpty() && raw.last().isEmpty())
            raw.removeLast(); // the line end of the last line
        for (QString &r : raw) {
            if (r.endsWith(QLatin1Char('\r')))
                r.chop(1);
            doc.lines.append(parseLine(r));
        }
        return doc;
    }

    // Every line gets lineEnd, including a last line that had none. Not const, because the
    // fallback below changes the encoding for later saves too.
    QByteArray toBytes()
    {
        QString text;
        for (const Line &line : std::as_const(lines)) {
            text += line.text;
            text += lineEnd;
        }
        switch (encoding) {
        case Encoding::Windows1252: {
            QByteArray out;
            if (encodeWindows1252(text, out))
                return out;
            encoding = Encoding::Utf8; // a character the code page lacks: the whole file becomes UTF-8
            return text.toUtf8();
        }
        case Encoding::Utf8Bom:
            return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        case Encoding::Utf16Le: {
            // The encoder writes no byte order mark unless asked, so it is put in front by hand;
            // fromBytes() needs it to recognise the encoding.
            QStringEncoder enc(QStringConverter::Utf16LE);
            return QByteArray("\xFF\xFE") + QByteArray(enc(text));
        }
        case Encoding::Utf16Be: {
            QStringEncoder enc(QStringConverter::Utf16BE);
            return QByteArray("\xFE\xFF") + QByteArray(enc(text));
        }
        case Encoding::Utf8:
            break;
        }
        return text.toUtf8();
    }

    // Returns the index of the first matching header at or after from, or -1.
    qsizetype findSection(const QString &name, qsizetype from = 0) const
    {
        for (qsizetype i = from; i < lines.size(); ++i) {
            if (lines[i].kind == Kind::Section && sameName(lines[i].name, name))
                return i;
        }
        return -1;
    }

    // One past the last line of the section whose header is at `header`.
    qsizetype sectionEnd(qsizetype header) const
    {
        qsizetype i = header + 1;
        while (i < lines.size() && lines[i].kind != Kind::Section)
            ++i;
        return i;
    }

    // Only the first section of that name is searched, and the first of several equal keys wins.
    // The pointer refers into lines, so it is valid only until the list is changed or the document
    // replaced.
    const Line *findKey(const QString &section, const QString &key) const
    {
        const qsizetype header = findSection(section);
        if (header < 0)
            return nullptr;
        for (qsizetype i = header + 1, end = sectionEnd(header); i < end; ++i) {
            if (lines[i].kind == Kind::Key && sameName(lines[i].name, key))
                return &lines[i];
        }
        return nullptr;
    }

    // The keys of the first section of that name, each once, in file order.
    QList<const Line *> keysOf(const QString &section) const
    {
        QList<const Line *> keys;
        const qsizetype header = findSection(section);
        if (header < 0)
            return keys;
        QSet<QString> seen;
        for (qsizetype i = header + 1, end = sectionEnd(header); i < end; ++i) {
            if (lines[i].kind != Kind::Key)
                continue;
            // Folding makes the set treat names as equal regardless of case, in line with
            // sameName().
            const QString folded = lines[i].name.toCaseFolded();
            if (!seen.contains(folded)) {
                seen.insert(folded);
                keys.append(&lines[i]);
            }
        }
        return keys;
    }

    // Changes the first matching key of the first matching section, or adds whatever is missing.
    void setValue(const QString &section, const QString &key, const QString &value)
    {
        const QString text = key + QLatin1Char('=') + value;
        qsizetype header = findSection(section);
        if (header < 0) {
            // A blank line sets the new section apart, unless the file is empty or already ends in
            // one.
            if (!lines.isEmpty() && !trimBlanks(lines.last().text).isEmpty())
                lines.append(parseLine(QString()));
            lines.append(parseLine(QLatin1Char('[') + section + QLatin1Char(']')));
            lines.append(parseLine(text));
            modified = true;
            return;
        }
        const qsizetype end = sectionEnd(header);
        qsizetype insertAt = header + 1;
        for (qsizetype i = header + 1; i < end; ++i) {
            Line &line = lines[i];
            if (line.kind != Kind::Key)
                continue;
            if (sameName(line.name, key)) {
                // Keep the spelling the file already uses for the key.
                Line updated = parseLine(line.name + QLatin1Char('=') + value);
                // The comparison is on the full text: setting 5 over "Key=5" changes nothing and
                // causes no save, but over "Key = 5" it rewrites the line as "Key=5".
                if (updated.text != line.text) {
                    line = updated;
                    modified = true;
                }
                return;
            }
            // A new key goes right after the last key, ahead of trailing blanks and comments. With
            // the header at 0, a key at 1 and a blank line at 2, it is inserted at 2.
            insertAt = i + 1;
        }
        lines.insert(insertAt, parseLine(text));
        modified = true;
    }

    void eraseSection(const QString &section)
    {
        // Removes every section of that name, not just the first, or the next one would come into
        // view. After a removal, header is the index of whatever followed, so the search resumes
        // there.
        for (qsizetype header = findSection(section); header >= 0; header = findSection(section, header)) {
            lines.remove(header, sectionEnd(header) - header);
            modified = true;
        }
    }

    void deleteKey(const QString &section, const QString &key)
    {
        const qsizetype header = findSection(section);
        if (header < 0)
            return;
        // Goes backwards so that a removal does not shift lines still to be visited. Repeated keys
        // all go, since a remaining one would otherwise become the value read.
        for (qsizetype i = sectionEnd(header) - 1; i > header; --i) {
            if (lines[i].kind == Kind::Key && sameName(lines[i].name, key)) {
                lines.remove(i);
                modified = true;
            }
        }
    }
};

namespace {

// Serialises read-modify-write cycles of Immediate mode between objects and threads of this process,
// so that two writers of one file never save over each other's change.
QMutex &writeMutex()
{
    // One mutex serves all files, so Immediate writes to different files also wait for each other.
    static QMutex mutex;
    return mutex;
}

// Returns the trimmed name or throws. A "]" inside would end the name early on reading: "a]b"
// would come back as "a".
QString checkedSection(const QString &fileName, const QString &section)
{
    const QString name = trimBlanks(section);
    if (name.isEmpty() || name.contains(QLatin1Char(']')) || hasLineBreak(name)) {
        throw Exception(QStringLiteral("Nombre de sección no válido para el archivo %1: '%2'")
                            .arg(QDir::toNativeSeparators(fileName), section));
    }
    return name;
}

// Refuses names that parseLine() would read differently: a leading ";" makes a comment, a leading
// "[" a section, and "=" would cut the name short.
QString checkedKey(const QString &fileName, const QString &key)
{
    const QString name = trimBlanks(key);
    if (name.isEmpty() || name.startsWith(QLatin1Char(';')) || name.startsWith(QLatin1Char('[')) ||
        name.contains(QLatin1Char('=')) || hasLineBreak(name)) {
        throw Exception(QStringLiteral("Nombre de clave no válido para el archivo %1: '%2'")
                            .arg(QDir::toNativeSeparators(fileName), key));
    }
    return name;
}

} // namespace

// Does not touch the file; it is first read when a value is asked for or changed.
IniFile::IniFile(const QString &fileName, SaveMode mode)
    : m_fileName(fileName)
    , m_mode(mode)
{}

// Defined here, where Document is a complete type. It saves nothing: in OnUpdateFile mode, changes
// not written by updateFile() are lost.
IniFile::~IniFile() = default;

const IniFile::Document &IniFile::current() const
{
    // The loaded document may hold unsaved changes in this mode, so it is kept. In the other mode
    // each call rereads the file and replaces the document, ending any reference or line pointer
    // taken earlier.
    if (m_document && m_mode == SaveMode::OnUpdateFile)
        return *m_document;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that does not exist reads as empty, so defaults apply and a first write can
        // create it; any other failure to open throws.
        if (!file.exists()) {
            m_document = std::make_unique<Document>();
            return *m_document;
        }
        throw Exception(QStringLiteral("No se pudo leer el archivo %1: %2")
                            .arg(QDir::toNativeSeparators(m_fileName), file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // readAll() may return only part of the data on an error. Without this test the partial text
    // could be saved over the full file.
    if (file.error() != QFileDevice::NoError) {
        throw Exception(QStringLiteral("No se pudo leer el archivo %1: %2")
                            .arg(QDir::toNativeSeparators(m_fileName), file.errorString()));
    }
    m_document = std::make_unique<Document>(Document::fromBytes(bytes));
    return *m_document;
}

// In Immediate mode apply runs with the mutex held, and the mutex is not recursive: an apply that
// wrote through an IniFile in that mode would block forever.
template<class Change>
void IniFile::change(Change &&apply)
{
    if (m_mode == SaveMode::OnUpdateFile) {
        current();
        apply(*m_document);
        return;
    }
    QMutexLocker lock(&writeMutex());
    // Reread under the lock, so the edit starts from what the previous writer saved.
    current();
    apply(*m_document);
    updateFile();
}

// Takes no lock itself, because change() calls it while already holding writeMutex().
void IniFile::updateFile()
{
    if (!m_document || !m_document->modified)
        return;
    const auto fail = [this](const QString &reason) {
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1: %2")
                            .arg(QDir::toNativeSeparators(m_fileName), reason));
    };
    const QFileInfo info(m_fileName);
    if (!QDir().mkpath(info.absolutePath()))
        fail(QStringLiteral("no se pudo crear la carpeta %1")
                 .arg(QDir::toNativeSeparators(info.absolutePath())));
    // QSaveFile writes to a temporary file that replaces the target only in commit(); an exception
    // before that leaves the old file as it was.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    const QByteArray bytes = m_document->toBytes();
    if (file.write(bytes) != bytes.size())
        fail(file.errorString());
    if (!file.commit())
        fail(file.errorString());
    // Cleared only after the commit, so in OnUpdateFile mode a failed save can be repeated.
    m_document->modified = false;
}

bool IniFile::isModified() const
{
    return m_document && m_document->modified;
}

// The default stands in for a missing section or key only: a line "a=" gives an empty string.
QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Document::Line *line = current().findKey(trimBlanks(section), trimBlanks(key));
    return line ? line->value : defaultValue;
}

// Text that is not a whole number in int range, such as "12a", gives the default instead of an
// error.
int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    int value = 0;
    return parseInteger(readString(section, key), value) ? value : defaultValue;
}

// Any non-zero number is true, "-1" included; a word such as "true" is not a number and gives the
// default.
bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

// The names are checked before change() runs, so an invalid one throws before the file is read or
// written.
void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString s = checkedSection(m_fileName, section);
    const QString k = checkedKey(m_fileName, key);
    const QString v = oneLine(value);
    change([&](Document &doc) { doc.setValue(s, k, v); });
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniFile::readSection(const QString &section) const
{
    QStringList names;
    for (const Document::Line *line : current().keysOf(trimBlanks(section)))
        names.append(line->name);
    return names;
}

QStringList IniFile::readSections() const
{
    QStringList names;
    QSet<QString> seen;
    for (const Document::Line &line : current().lines) {
        // A header "[]" has no name to list and is skipped.
        if (line.kind != Document::Kind::Section || line.name.isEmpty())
            continue;
        const QString folded = line.name.toCaseFolded();
        if (!seen.contains(folded)) {
            seen.insert(folded);
            names.append(line.name);
        }
    }
    return names;
}

// Built from the trimmed parts, so a line "a = 1" is returned as "a=1".
QStringList IniFile::readSectionValues(const QString &section) const
{
    QStringList pairs;
    for (const Document::Line *line : current().keysOf(trimBlanks(section)))
        pairs.append(line->name + QLatin1Char('=') + line->value);
    return pairs;
}

bool IniFile::sectionExists(const QString &section) const
{
    return current().findSection(trimBlanks(section)) >= 0;
}

// True for a key with an empty value too, which readString() alone cannot tell from a missing key
// when the default is empty.
bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return current().findKey(trimBlanks(section), trimBlanks(key)) != nullptr;
}

// The name is only searched for, so it is trimmed but not checked. If nothing matches, the
// document stays unmodified and no file is written.
void IniFile::eraseSection(const QString &section)
{
    const QString s = trimBlanks(section);
    change([&](Document &doc) { doc.eraseSection(s); });
}

// The section header stays even when its last key is removed, so sectionExists() remains true.
void IniFile::deleteKey(const QString &section, const QString &key)
{
    const QString s = trimBlanks(section);
    const QString k = trimBlanks(key);
    change([&](Document &doc) { doc.deleteKey(s, k); });
}

} // namespace quorva
