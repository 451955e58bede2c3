#pragma once

#include <QString>

namespace quorva {

// The file an export writes, written so that a failure never leaves half a file under the chosen name:
// the writer fills workPath(), a new file beside the target, and commit() puts it in the target's place
// with one rename, so the target holds either what it held before or the whole new file. A target that
// exists and is not a regular file (a device such as /dev/full, a pipe) cannot be replaced by a rename:
// the work file then goes to the system's temporary folder and commit() copies it into the target, so a
// write error there is still reported. Until commit() succeeds, the destructor removes the work file.
//
// Errors raise Exception with a Spanish text that names the file and the system's reason.
class ExportTarget
{
public:
    // Prepares the work file; raises when the target's folder does not take a new file.
    explicit ExportTarget(const QString &target);
    ~ExportTarget();
    ExportTarget(const ExportTarget &) = delete;
    ExportTarget &operator=(const ExportTarget &) = delete;

    const QString &target() const { return m_target; }
    const QString &workPath() const { return m_work; }
    // Puts the work file in the target's place; raises when it cannot, and the target is left as it was.
    void commit();

    // The file name with the default extension added when it has none ("libro" → "libro.xlsx") and no
    // file of that very name exists.
    static QString withDefaultExtension(const QString &fileName, const QString &extension);

private:
    QString m_target;
    QString m_work;
    bool m_special = false;
    bool m_committed = false;
};

} // namespace quorva

namespace quorva {

// A file dialog filter written the suite's way, "description|pattern" pairs separated by '|' (either
// order), in the form the dialogs service takes ("Libro de Excel (*.xlsx)"; pairs joined by ";;").
QString fileDialogFilter(const QString &suiteFilter);

} // namespace quorva
