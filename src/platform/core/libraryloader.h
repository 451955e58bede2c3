#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

class QLibrary;

namespace quorva {

class CompanionLibrary;

// Loads the suite's companion libraries by the file name the suite uses ("QVeError.dll" or
// "QVeError") and resolves their C exports.
//
// The suite name becomes the Linux file name "lib" + name without ".dll" + ".so" (libQVeError.so),
// looked for, in this order, in the folder of the running program, in Paths::libraryFolder() and then
// by the system's standard library search. In the first two folders the file name is matched without
// regard to case, as the suite's names are; the standard search takes it as spelt.
//
// A library is loaded on first use and stays loaded until the process ends: later calls for the same
// name (any letter case, with or without ".dll") get the same CompanionLibrary. A library that could
// not be loaded is tried again on the next call, so installing it later needs no restart. Thread-safe.
//
// Failures are answered, not raised: the functions return nullptr and, when asked, set errorText to a
// Spanish explanation naming the library, the folders searched and the system's reason, so that the
// caller can show it after its own message.
class LibraryLoader
{
public:
    static CompanionLibrary *load(const QString &suiteName, QString *errorText = nullptr);
    // load() then CompanionLibrary::resolve().
    static QFunctionPointer resolve(const QString &suiteName, const char *exportName,
                                    QString *errorText = nullptr);
    template<class Function>
    static Function function(const QString &suiteName, const char *exportName, QString *errorText = nullptr)
    {
        return reinterpret_cast<Function>(resolve(suiteName, exportName, errorText));
    }

    // "QVeError.dll" → "libQVeError.so"; empty for a name that is empty or holds a path separator.
    static QString fileNameFor(const QString &suiteName);
    // The two folders searched before the standard search, in order.
    static QStringList searchFolders();
};

// One loaded companion library; owned by LibraryLoader, valid until the process ends.
class CompanionLibrary
{
public:
    ~CompanionLibrary();
    CompanionLibrary(const CompanionLibrary &) = delete;
    CompanionLibrary &operator=(const CompanionLibrary &) = delete;

    QString suiteName() const { return m_suiteName; }
    QString fileName() const { return m_fileName; } // the file actually loaded

    // nullptr and errorText set when the library has no such export.
    QFunctionPointer resolve(const char *exportName, QString *errorText = nullptr) const;
    template<class Function>
    Function function(const char *exportName, QString *errorText = nullptr) const
    {
        return reinterpret_cast<Function>(resolve(exportName, errorText));
    }

private:
    friend class LibraryLoader;
    CompanionLibrary(QString suiteName, std::unique_ptr<QLibrary> library);

    QString m_suiteName;
    QString m_fileName;
    std::unique_ptr<QLibrary> m_library;
};

} // namespace quorva
