/*
 * Loads a shared library from the first candidate path that works, then binds its exports to
 * function pointers. The pointers may be called only after load() has returned true, since a
 * failed bind can leave some of them null.
 */
#include "moduleloader.h"

#include <QDir>
#include <QFileInfo>

namespace quorva {

QStringList ModuleLibrary::candidatePaths(const QString &fileName, const QString &hostDirectory)
{
    // A name with a slash is tried only as given. Otherwise "a.so" with host directory /opt/bin
    // gives /opt/bin/a.so, /opt/bin/../lib/a.so and a.so.
    if (fileName.contains(u'/'))
        return {fileName};
    const QDir here(hostDirectory);
    return {here.filePath(fileName), here.filePath(QStringLiteral("../lib/") + fileName), fileName};
}

bool ModuleLibrary::load(const QString &fileNameOrPath, const QString &hostDirectory)
{
    QStringList failures;
    for (const QString &candidate : candidatePaths(fileNameOrPath, hostDirectory)) {
        // Absent files are skipped without an entry in failures; a bare name goes to the system
        // loader unchecked, because only that knows its search path.
        if (candidate.contains(u'/') && !QFileInfo::exists(candidate))
            continue;
        m_library.setFileName(candidate);
        if (m_library.load())
            break;
        failures << m_library.errorString();
    }
    if (!m_library.isLoaded()) {
        // The list is empty only when no candidate reached the loader, as with an explicit path
        // that does not exist.
        m_error =
            failures.isEmpty() ? QStringLiteral("%1 not found").arg(fileNameOrPath) : failures.join(u"; ");
        return false;
    }
    loadDllW = reinterpret_cast<decltype(loadDllW)>(m_library.resolve("QVeLoadDllW"));
    unLoadDll = reinterpret_cast<decltype(unLoadDll)>(m_library.resolve("QVeUnLoadDll"));
    cambiarTamano = reinterpret_cast<decltype(cambiarTamano)>(m_library.resolve("CambiarTamano"));
    lastError = reinterpret_cast<decltype(lastError)>(m_library.resolve("QNmLastError"));
    serverGuidNetW = reinterpret_cast<decltype(serverGuidNetW)>(m_library.resolve("getServerGuidNetW"));
    serverNameNetW = reinterpret_cast<decltype(serverNameNetW)>(m_library.resolve("getServerNameNetW"));
    if (!loadDllW || !unLoadDll || !cambiarTamano || !lastError || !serverGuidNetW || !serverNameNetW) {
        m_error = QStringLiteral("%1 is not a Quorva module: %2")
                      .arg(m_library.fileName(), m_library.errorString());
        return false;
    }
    return true;
}

} // namespace quorva
