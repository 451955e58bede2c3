#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace quorva {

// A profile file of "[section]" headers and "key=value" lines, read and written with the semantics of
// the Windows profile-file functions, so that a file written on either system reads back the same:
//
// - Section and key names are compared without regard to case; names and values are trimmed of
//   blanks and control characters at both ends. Quotes around a value are part of the value.
// - Lines before the first section, comment lines (first non-blank character ';') and lines without
//   '=' are never read as keys; they are kept as they are when the file is rewritten.
// - When a section or a key appears more than once, the first occurrence is the one read and written.
//   deleteKey removes every occurrence of the key in that section and eraseSection every section of
//   that name, so that afterwards valueExists / sectionExists answer false.
// - One line per value: a value is written on one line, every line break in it (CR LF, CR, LF,
//   U+2028, U+2029) replaced by one blank. A backslash or other escape scheme was rejected because it
//   would change what Windows readers of the same file see.
// - Writing changes only the lines it must: other sections, comments, blank lines and the spelling of
//   existing section and key names stay as they were. A new key goes after the last key of its
//   section; a new section goes at the end of the file.
// - Encoding: a UTF-8 or UTF-16 byte order mark is honoured; otherwise the bytes are read as UTF-8 when
//   they are valid UTF-8 and as Windows-1252 when they are not. A rewrite keeps the file's encoding,
//   byte order mark and line ends (CR LF or LF); a Windows-1252 file that must hold a character
//   Windows-1252 cannot encode is rewritten as UTF-8. A new file is UTF-8 without a mark, LF line ends.
// - The file is replaced atomically (written aside, then renamed), so a crash never leaves half a
//   file; missing parent folders are created.
//
// SaveMode::Immediate (the default) behaves like the profile functions: every read looks at the file
// as it is on disk now and every write is saved before it returns. SaveMode::OnUpdateFile reads the
// file once, keeps changes in memory and saves them only in updateFile(); changes not saved when the
// object is destroyed are dropped.
//
// Failures raise quorva::Exception: an existing file that cannot be read, a file that cannot be
// written, a section name that is empty or holds ']' or a line break, a key name that is empty,
// starts with ';' or '[', or holds '=' or a line break. A missing file is not a failure: it reads as
// empty. A failed write leaves the file on disk as it was.
class IniFile
{
public:
    enum class SaveMode { Immediate, OnUpdateFile };

    explicit IniFile(const QString &fileName, SaveMode mode = SaveMode::Immediate);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString fileName() const { return m_fileName; }

    QString readString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // Decimal with an optional sign, or hexadecimal after "$" or "0x"; anything else, or a number
    // outside 32 bits, gives the default.
    int readInteger(const QString &section, const QString &key, int defaultValue = 0) const;
    // Read as an integer: 0 is false, any other number true, no number the default.
    bool readBool(const QString &section, const QString &key, bool defaultValue = false) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value); // "1" or "0"

    QStringList readSection(const QString &section) const; // key names in file order, as spelt there
    QStringList readSections() const;                      // section names in file order, as spelt there
    QStringList readSectionValues(const QString &section) const; // "key=value" for every key

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;

    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

    // Saves the changes kept in memory (SaveMode::OnUpdateFile); with nothing pending it does nothing.
    void updateFile();
    bool isModified() const;

private:
    class Document;

    // Immediate mode reloads before every operation; both modes share the in-memory document.
    const Document &current() const;
    template<class Change>
    void change(Change &&apply);

    QString m_fileName;
    SaveMode m_mode;
    mutable std::unique_ptr<Document> m_document;
};

} // namespace quorva
