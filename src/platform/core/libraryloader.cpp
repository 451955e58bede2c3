#include "libraryloader.h"

#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <map>

namespace quorva {

namespace {

struct LoadedLibraries
{
    QMutex mutex;
    // Keyed by the case-folded Linux file name, so "QVeError", "QVeError.dll" and "qveerror.DLL"
    // share one handle. This registry is never destroyed: unloading a library whose functions may
    // still be referenced at exit was rejected for being a crash waiting to happen.
    std::map<QString, std::unique_ptr<CompanionLibrary>> byFileName;
};

LoadedLibraries &loaded()
{
    static auto *libraries = new LoadedLibraries;
    return *libraries;
}

QString applicationFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object (a test, a tool): the folder of the running executable.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// The entry of `folder` named `fileName` ignoring case; the exact spelling wins when several match.
QString findInFolder(const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    if (QFileInfo(dir.filePath(fileName)).isFile())
        return dir.filePath(fileName);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

void setError(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
}

} // namespace

CompanionLibrary::CompanionLibrary(QString suiteName, std::unique_ptr<QLibrary> library)
    : m_suiteName(std::move(suiteName))
    , m_fileName(library->fileName())
    , m_library(std::move(library))
{}

CompanionLibrary::~CompanionLibrary() = default;

QFunctionPointer CompanionLibrary::resolve(const char *exportName, QString *errorText) const
{
    const QFunctionPointer function = m_library->resolve(exportName);
    if (!function) {
        setError(errorText,
                 QStringLiteral("La librería %1 (%2) no tiene la función %3")
                     .arg(m_suiteName, QDir::toNativeSeparators(m_fileName), QString::fromUtf8(exportName)));
    }
    return function;
}

QString LibraryLoader::fileNameFor(const QString &suiteName)
{
    QString name = suiteName.trimmed();
    if (name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        name.chop(4);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)) || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return QStringLiteral("lib") + name + QStringLiteral(".so");
}

QStringList LibraryLoader::searchFolders()
{
    return {applicationFolder(), Paths::libraryFolder()};
}

CompanionLibrary *LibraryLoader::load(const QString &suiteName, QString *errorText)
{
    const QString fileName = fileNameFor(suiteName);
    if (fileName.isEmpty()) {
        setError(errorText, QStringLiteral("Nombre de librería no válido: '%1'").arg(suiteName));
        return nullptr;
    }
    LoadedLibraries &libraries = loaded();
    QMutexLocker locker(&libraries.mutex);
    const QString key = fileName.toCaseFolded();
    if (const auto it = libraries.byFileName.find(key); it != libraries.byFileName.end())
        return it->second.get();

    const QStringList folders = searchFolders();
    auto library = std::make_unique<QLibrary>();
    QString candidate;
    for (const QString &folder : folders) {
        candidate = findInFolder(folder, fileName);
        if (!candidate.isEmpty())
            break;
    }
    if (!candidate.isEmpty()) {
        // A file that is found but does not load is reported as it is, rather than skipped in favour
        // of another copy further down the search: which copy runs must never be a surprise.
        library->setFileName(candidate);
        if (!library->load()) {
            setError(errorText,
                     QStringLiteral("No se pudo cargar la librería %1 (%2): %3")
                         .arg(suiteName, QDir::toNativeSeparators(candidate), library->errorString()));
            return nullptr;
        }
    } else {
        library->setFileName(fileName);
        if (!library->load()) {
            QStringList shown;
            for (const QString &folder : folders)
                shown.append(QDir::toNativeSeparators(folder));
            setError(
                errorText,
                QStringLiteral("No se encontró la librería %1 (%2) en %3 ni en las rutas de librerías del "
                               "sistema: %4")
                    .arg(suiteName, fileName, shown.join(QStringLiteral(", ")), library->errorString()));
            return nullptr;
        }
    }
    auto *companion = new CompanionLibrary(suiteName.trimmed(), std::move(library));
    libraries.byFileName.emplace(key, std::unique_ptr<CompanionLibrary>(companion));
    return companion;
}

QFunctionPointer LibraryLoader::resolve(const QString &suiteName, const char *exportName, QString *errorText)
{
    CompanionLibrary *library = load(suiteName, errorText);
    return library ? library->resolve(exportName, errorText) : nullptr;
}

} // namespace quorva
