#pragma once

#include "quorva/qnmeasig.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

namespace quorva {

// The module library as the host sees it: loaded by file name, every export resolved by its name.
class ModuleLibrary
{
public:
    // The places a module named only by its file name is looked for: beside the host, then in the
    // build's library folder next to it, then wherever the system's loader looks.
    static QStringList candidatePaths(const QString &fileName, const QString &hostDirectory);

    // Loads the first candidate that loads; false with errorString() otherwise.
    bool load(const QString &fileNameOrPath, const QString &hostDirectory);
    QString errorString() const { return m_error; }
    QString fileName() const { return m_library.fileName(); }

    decltype(&QVeLoadDllW) loadDllW = nullptr;
    decltype(&QVeUnLoadDll) unLoadDll = nullptr;
    decltype(&CambiarTamano) cambiarTamano = nullptr;
    decltype(&QNmLastError) lastError = nullptr;
    decltype(&getServerGuidNetW) serverGuidNetW = nullptr;
    decltype(&getServerNameNetW) serverNameNetW = nullptr;

private:
    QLibrary m_library;
    QString m_error;
};

} // namespace quorva
