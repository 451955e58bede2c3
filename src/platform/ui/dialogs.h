#pragma once

#include "platform/data/reconcile.h"

#include <QList>
#include <QString>
#include <stdexcept>
#include <variant>

class QWidget;

namespace quorva {

enum class DialogAnswer { Ok, Yes, No, Cancel };
enum class ConfirmButtons { YesNo, YesNoCancel, OkCancel };
enum class DialogKind { Information, Warning, Error, Confirmation, ReconcileError, OpenFile, SaveFile };

// The one way the module talks to the user through a modal box: messages, confirmations and the
// choice of what to do with a change the server refused. Code never opens a message box itself; it asks
// dialogs(), which the program sets to a QtDialogs and a test to a ScriptedDialogs. An empty caption
// means the application's name.
class IDialogs
{
public:
    virtual ~IDialogs() = default;
    virtual void information(const QString &text, const QString &caption = {}) = 0;
    virtual void warning(const QString &text, const QString &caption = {}) = 0;
    virtual void error(const QString &text, const QString &caption = {}) = 0;
    virtual DialogAnswer confirmation(const QString &text, const QString &caption = {},
                                      ConfirmButtons buttons = ConfirmButtons::YesNo) = 0;
    // What to do with a refused change; a dialog closed without a choice answers Abort.
    virtual ReconcileAction reconcileError(const ReconcileRecord &record) = 0;
    // The file the user chose to read or to write, or an empty text when the user cancelled. filter is
    // in the form "Libro de Excel (*.xlsx);;Todos (*)"; directory may also name a proposed file.
    virtual QString openFileName(const QString &caption, const QString &directory = {},
                                 const QString &filter = {}) = 0;
    virtual QString saveFileName(const QString &caption, const QString &directory = {},
                                 const QString &filter = {}) = 0;
};

// The service in force: the one last installed, else a process-wide QtDialogs.
IDialogs &dialogs();
// Installs service (not owned; nullptr goes back to the QtDialogs).
void setDialogs(IDialogs *service);

// Installs a service for a scope and puts the previous one back when it ends.
class ScopedDialogs
{
public:
    explicit ScopedDialogs(IDialogs &service);
    ~ScopedDialogs();
    ScopedDialogs(const ScopedDialogs &) = delete;
    ScopedDialogs &operator=(const ScopedDialogs &) = delete;

private:
    IDialogs *m_previous;
};

// Message boxes of Qt, modal to the active window, with the suite's Spanish buttons. File dialogs are
// Qt's own widgets rather than the desktop's, so that they look the same everywhere and a window script
// can fill them in; saving over an existing file asks first.
class QtDialogs : public IDialogs
{
public:
    void information(const QString &text, const QString &caption = {}) override;
    void warning(const QString &text, const QString &caption = {}) override;
    void error(const QString &text, const QString &caption = {}) override;
    DialogAnswer confirmation(const QString &text, const QString &caption = {},
                              ConfirmButtons buttons = ConfirmButtons::YesNo) override;
    // The standard reconcile-error dialog.
    ReconcileAction reconcileError(const ReconcileRecord &record) override;
    QString openFileName(const QString &caption, const QString &directory = {},
                         const QString &filter = {}) override;
    QString saveFileName(const QString &caption, const QString &directory = {},
                         const QString &filter = {}) override;
};

// A question that a ScriptedDialogs had no answer for (or an answer of the other kind): the test
// did not expect it. Not a quorva::Exception, so no code of the module mistakes it for a user error.
class UnexpectedDialog : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// Dialogs for tests: answers come from a queue in the order they are scripted, and everything shown is
// recorded. Messages need no answer; a confirmation takes the next DialogAnswer, a reconcile error the
// next ReconcileAction, a file dialog the next file answer (an empty path is a cancel). A question with no
// answer of its kind at the front of the queue throws UnexpectedDialog naming the question's text, so a test
// never hangs on a box nobody closes.
class ScriptedDialogs : public IDialogs
{
public:
    struct Shown
    {
        DialogKind kind = DialogKind::Information;
        QString text;
        QString caption;
        ConfirmButtons buttons = ConfirmButtons::YesNo; // confirmations
        ReconcileRecord record;                         // reconcile errors
    };

    ScriptedDialogs &answer(DialogAnswer answer);
    ScriptedDialogs &answer(ReconcileAction action);
    ScriptedDialogs &answerFile(const QString &path);
    int pendingAnswers() const { return static_cast<int>(m_answers.size()); }
    const QList<Shown> &shown() const { return m_shown; }
    // The texts shown, in order, whatever their kind.
    QStringList texts() const;
    void clear();

    void information(const QString &text, const QString &caption = {}) override;
    void warning(const QString &text, const QString &caption = {}) override;
    void error(const QString &text, const QString &caption = {}) override;
    DialogAnswer confirmation(const QString &text, const QString &caption = {},
                              ConfirmButtons buttons = ConfirmButtons::YesNo) override;
    ReconcileAction reconcileError(const ReconcileRecord &record) override;
    QString openFileName(const QString &caption, const QString &directory = {},
                         const QString &filter = {}) override;
    QString saveFileName(const QString &caption, const QString &directory = {},
                         const QString &filter = {}) override;

private:
    struct FileAnswer
    {
        QString path;
    };

    template<class T>
    T take(const QString &question);

    QList<std::variant<DialogAnswer, ReconcileAction, FileAnswer>> m_answers;
    QList<Shown> m_shown;
};

} // namespace quorva
