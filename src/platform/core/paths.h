#pragma once

#include <QString>

namespace quorva {

// Where the suite's fixed Windows locations live on this system.
//
// The Quorva root folder is $QUORVA_HOME, or ~/.local/share/Quorva when that variable is unset or
// empty; it is read at every call, so a process (or a test) may move it. Everything the suite keeps
// under "c:\Quorva" lives under the root: "c:\Quorva\Version\textos.ini" is <root>/Version/textos.ini.
class Paths
{
public:
    static QString home();          // absolute, without a trailing separator
    static QString libraryFolder(); // <root>/lib, where companion libraries may be installed

    // Maps a path below "c:\Quorva" (any letter case, '\' or '/' as separators, repeated separators
    // allowed) to the local file system. Each component is matched against what exists on disk without
    // regard to case, taking the existing spelling (the exact spelling when several differ only in
    // case); from the first component that does not exist on, the path keeps the spelling it was given.
    // Raises quorva::Exception for a path that is not below "c:\Quorva" (another drive, a relative or
    // network path) or that holds a ".." component: the result is always inside the root.
    static QString fromSuitePath(const QString &suitePath);
};

} // namespace quorva
