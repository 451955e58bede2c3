#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QWidget;

namespace quorva {

// Drives the live windows of this process from a small text file, for testers and for support: one step
// a line, words separated by blanks, the last argument taking the rest of the line (blanks included),
// `#` at the start of a line or after a blank starting a comment. The steps (README, "For testers"):
//
//   click NAME                      dblclick NAME                 type NAME TEXT
//   key NAME KEY                    choose NAME TEXT              cell NAME ROW COLUMN
//   menu PATH                       answer BUTTON                 file PATH
//   expect-message TEXT             expect-text NAME TEXT
//   expect-enabled NAME true|false  expect-visible NAME true|false
//   wait NAME visible|hidden|enabled [MS]                         sleep MS
//   shot FILE.png                   dump FILE.json
//
// NAME is an objectName, looked up in the active window (the modal dialog when there is one) first, then
// in every visible top-level window; where no objectName matches, a push or tool button whose text
// without '&' is NAME. A widget that does not exist counts as hidden.
//
// The steps run from the event loop, never from a loop of their own: an action that opens a modal dialog
// (whose exec() does not return until the dialog closes) does not hold the script up, the next step runs
// inside the dialog's loop and may click its buttons. While an action is still on the stack, the next
// step waits until a modal window it opened takes input, so a step never runs against a dialog that is
// closing. Message boxes and file dialogs, which every window shows through the dialogs service, are
// answered when they appear: `answer` and `file` queue the answer for the next one.
//
// Columns of `cell` are an index or the header of the view's model for Qt::UserRole (the field name, as
// the dataset grid's model gives it) or Qt::DisplayRole (the title shown).
class WindowScript : public QObject
{
    Q_OBJECT

public:
    struct Step
    {
        int line = 0;
        QString verb;
        QStringList args;
        QString source; // the line as written, without its comment
    };

    static constexpr int defaultWaitMs = 10'000;
    static constexpr int messageWaitMs = 5'000;

    explicit WindowScript(QObject *parent = nullptr);
    ~WindowScript() override;

    // Reads a script; false with errorString() naming the line and what is wrong with it.
    bool parse(const QString &text);
    bool loadFile(const QString &fileName);
    const QList<Step> &steps() const { return m_steps; }
    QString errorString() const { return m_error; }

    // Starts running the steps from the event loop and returns at once; finished() follows.
    void start();
    bool isRunning() const { return m_running; }
    bool isFinished() const { return m_finished; }
    bool succeeded() const { return m_finished && m_failure.isEmpty(); }
    // "line N (STEP): why" for the step that failed; empty while running or when every step held.
    QString failure() const { return m_failure; }

    // The widget a NAME stands for, as the steps look it up; nullptr when there is none. includeHidden
    // also finds hidden widgets and windows (after every visible one).
    static QWidget *findWidget(const QString &name, bool includeHidden = false);
    // The window steps act on when they name none: the modal dialog, else the active window, else the
    // top-level window shown last.
    static QWidget *activeWindow();

signals:
    void finished(bool ok, const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Outcome { Done, Retry, Failed };
    struct PendingAnswer
    {
        int step = 0;
        QString text;
    };

    void schedule(int ms);
    void tick();
    Outcome run(const Step &step);
    Outcome perform(const Step &step);
    Outcome fail(const QString &why);
    void failStep(int stepIndex, const QString &why);
    void finish(const QString &failure);
    void answerMessageBox(QWidget *box, const PendingAnswer &answer);
    void answerFileDialog(QWidget *dialog, const PendingAnswer &answer);
    bool writeDump(const QString &fileName, QString &why) const;

    QList<Step> m_steps;
    QString m_error;
    int m_index = 0;
    bool m_stepStarted = false;
    QElapsedTimer m_stepClock;
    bool m_running = false;
    bool m_finished = false;
    bool m_scheduled = false;
    QString m_failure;
    QString m_why; // set by fail()

    // For every action still on the call stack, the modal widget in force when it began.
    QList<QPointer<QWidget>> m_openActions;
    QList<PendingAnswer> m_answers;
    QList<PendingAnswer> m_files;
    int m_answersInFlight = 0;
    QStringList m_messagesSeen;
};

} // namespace quorva
