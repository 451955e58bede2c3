/*
 * Drives a program's live Qt widgets from a script of one step per line. parse() turns the text
 * into checked steps; start() then installs an application-wide event filter, and tick() takes the
 * steps one by one from timer shots, so the program's event loop runs between them. run() judges
 * checks and waits itself and hands user actions to perform(). Message boxes and file dialogs are
 * answered, as the filter sees them shown, from queues filled by earlier steps. An action may sit
 * inside a modal dialog's loop while later steps already run, so much of the state exists to keep
 * such nested calls in order.
 */
#include "windowscript.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <exception>

namespace quorva {

namespace {

// One row of the script's vocabulary. The argument counts steer both the splitting and the count
// check in parse(); the action flag makes run() pass the step to perform().
struct Verb
{
    const char *name;
    int minArgs;
    int maxArgs; // the last one takes the rest of the line
    bool action; // runs against the windows and may open a modal dialog
};

// Names are matched exactly, case included. A new row also needs a branch in run(), or in
// perform() when its action flag is true; without one the step parses and then fails when it is
// reached.
constexpr Verb verbs[] = {
    {"click", 1, 1, true},
    {"dblclick", 1, 1, true},
    {"type", 2, 2, true},
    {"key", 2, 2, true},
    {"choose", 2, 2, true},
    {"cell", 3, 3, true},
    {"menu", 1, 1, true},
    {"answer", 1, 1, false},
    {"file", 1, 1, false},
    {"expect-message", 1, 1, false},
    {"expect-text", 1, 2, false},
    {"expect-enabled", 2, 2, false},
    {"expect-visible", 2, 2, false},
    {"wait", 2, 3, false},
    {"sleep", 1, 1, false},
    {"shot", 1, 1, false},
    {"dump", 1, 1, false},
};

// Returns a pointer into the constant table, or null for an unknown name. parse() turns null into
// an error and stores no such step, which is why run() can use the result without a test.
const Verb *verbOf(const QString &name)
{
    for (const Verb &verb : verbs) {
        if (name == QLatin1String(verb.name))
            return &verb;
    }
    return nullptr;
}

QString withoutMnemonic(QString text)
{
    // A doubled ampersand is a literal one, so it is parked as \x01 while the single ones are
    // dropped: "&Save && E&xit" becomes "Save & Exit".
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Splits "verb a b rest of line" into words, the last of maxWords taking the rest with its blanks.
QStringList splitWords(const QString &line, int maxWords)
{
    QStringList words;
    int i = 0;
    const int n = static_cast<int>(line.size());
    while (i < n) {
        while (i < n && line.at(i).isSpace())
            ++i;
        // Trailing blanks bring i to the end of the line; stopping here keeps an empty word from
        // being added.
        if (i >= n)
            break;
        // The last allowed word keeps its inner blanks and loses the outer ones. With maxWords 3,
        // "grid 4 Unit price" gives "grid", "4" and "Unit price"; with maxWords 1 the whole line
        // is one word.
        if (static_cast<int>(words.size()) == maxWords - 1) {
            words.append(line.mid(i).trimmed());
            break;
        }
        const int start = i;
        while (i < n && !line.at(i).isSpace())
            ++i;
        words.append(line.mid(start, i - start));
    }
    return words;
}

// A # starts a comment only at the start of the line or after a blank. "type code A#1" keeps its
// text, while "type code #1" is cut after "code" and then lacks its second argument.
QString stripComment(const QString &line)
{
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) == u'#' && (i == 0 || line.at(i - 1).isSpace()))
            return line.left(i);
    }
    return line;
}

// Leaves out tooltips, popups such as open menus, and the desktop. Visibility is not looked at
// here; the callers test it where it matters to them.
bool isCandidateWindow(const QWidget *w)
{
    return w->isWindow() && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup &&
           w->windowType() != Qt::Desktop;
}

// Puts the active window first, so that a name used in several windows resolves to the one the
// user would be working in. Hidden windows, if wanted, come after the visible ones, and the
// contains() tests keep a window from being listed twice.
QList<QWidget *> searchOrder(bool includeHidden)
{
    QList<QWidget *> order;
    if (QWidget *active = WindowScript::activeWindow())
        order.append(active);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (isCandidateWindow(top) && top->isVisible() && !order.contains(top))
            order.append(top);
    }
    if (includeHidden) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (isCandidateWindow(top) && !order.contains(top))
                order.append(top);
        }
    }
    return order;
}

// Tries the window itself, then its descendants at any depth. Among descendants a visible match
// beats a hidden one found earlier; the first hidden one is returned only when visibleOnly is
// false and nothing visible matched.
QWidget *byObjectName(QWidget *top, const QString &name, bool visibleOnly)
{
    if (top->objectName() == name && (!visibleOnly || top->isVisible()))
        return top;
    QWidget *hidden = nullptr;
    for (QWidget *w : top->findChildren<QWidget *>(name)) {
        if (w->isVisible())
            return w;
        if (!hidden)
            hidden = w;
    }
    return visibleOnly ? nullptr : hidden;
}

// Lets a script name a button by what it shows: "Save" finds a visible button whose text is
// "&Save". Check boxes and radio buttons are passed over and have to be named by object name.
QWidget *byButtonText(QWidget *top, const QString &name)
{
    for (QAbstractButton *b : top->findChildren<QAbstractButton *>()) {
        if ((qobject_cast<QPushButton *>(b) || qobject_cast<QToolButton *>(b)) && b->isVisible() &&
            withoutMnemonic(b->text()) == name)
            return b;
    }
    return nullptr;
}

// Focus events reach a widget only while its window is active; a window script acts like a clerk, who
// works in the window on top.
void activate(QWidget *widget)
{
    QWidget *window = widget->window();
    if (QApplication::activeWindow() == window)
        return;
    // While another modal window is open this window cannot take input, so it is not brought
    // forward over it.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != window)
        return;
    window->activateWindow();
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // activateWindow() is a request that the window system may grant later or not at all. Older Qt
    // can set the active window directly, so the focus change that follows takes effect at once.
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
#endif
}

// Activation comes first, because focus set in an inactive window is only remembered until that
// window becomes active. Both calls can run the program's handlers, so a caller must expect that
// the widget is gone afterwards.
void focus(QWidget *widget, Qt::FocusReason reason)
{
    activate(widget);
    widget->setFocus(reason);
}

// Where typed keys go: the widget's focused child (the line edit inside a combo box or spin box), else
// the widget itself.
QWidget *keyTarget(QWidget *widget)
{
    QWidget *focused = QApplication::focusWidget();
    if (focused && (focused == widget || widget->isAncestorOf(focused)))
        return focused;
    // Reached when the focus did not arrive, for instance because the window could not be
    // activated. The proxy is the widget that would have received it.
    if (QWidget *proxy = widget->focusProxy())
        return proxy;
    return widget;
}

// The event's own button is the left one throughout, while buttons is the state after the event:
// LeftButton for a press, NoButton for a release. sendEvent() is synchronous, so the handlers have
// run, and may have deleted the target, when this returns.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    const QPointF local(pos);
    QMouseEvent event(type, local, local, QPointF(target->mapToGlobal(pos)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Gives the text a key event carries beside its key code, since editors insert the text and not
// the code.
QString keyText(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    default:
        break;
    }
    // With Ctrl, Alt or Meta held, the key is a command; text attached to it could be inserted as
    // typing.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QString();
    // Qt's codes in this range match Latin-1, with letters in upper case: Key_A is 0x41, so A
    // alone gives "a" and Shift+A gives "A". No keyboard layout is applied, so Shift+1 still gives
    // "1".
    if (key >= 0x20 && key <= 0xff) {
        const QChar c(key);
        return QString(modifiers & Qt::ShiftModifier ? c.toUpper() : c.toLower());
    }
    return QString();
}

void sendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    // The press may have destroyed the target, as when Enter closes a dialog that is deleted on
    // closing; the release is then dropped.
    if (!guard)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

// Key names as testers write them, beside the ones QKeySequence reads.
QKeySequence keySequence(const QString &name)
{
    static const QHash<QString, QString> aliases{
        {QStringLiteral("escape"), QStringLiteral("Esc")},
        {QStringLiteral("delete"), QStringLiteral("Del")},
        {QStringLiteral("insert"), QStringLiteral("Ins")},
        {QStringLiteral("pageup"), QStringLiteral("PgUp")},
        {QStringLiteral("pagedown"), QStringLiteral("PgDown")},
    };
    // The lookup ignores case and takes the whole name, so "Delete" is translated but the Delete
    // in "Ctrl+Delete" is not. A name without an alias goes to QKeySequence as written.
    const QString alias = aliases.value(name.toLower());
    return QKeySequence::fromString(alias.isEmpty() ? name : alias, QKeySequence::PortableText);
}

// A window-wide shortcut for the key (menu items, F1 help …): synthetic key events do not go through
// the shortcut map, which only real input reaches.
QAction *shortcutAction(QWidget *window, const QKeySequence &sequence)
{
    for (QAction *action : window->findChildren<QAction *>()) {
        // The whole sequence must be equal. Disabled actions are passed over, and with no match
        // the caller sends the key to the widget instead.
        if (action->isEnabled() && action->shortcuts().contains(sequence))
            return action;
    }
    return nullptr;
}

bool isCount(const QString &text)
{
    bool ok = false;
    // toInt() gives 0 for text it cannot read, so the sign test alone would accept "abc". ok is
    // tested after the call has set it; "0" and "12" pass, "-1" and an empty text do not.
    return text.toInt(&ok) >= 0 && ok;
}

// Accepts exactly the two lower-case words. On any other text value is left untouched and false is
// returned, which parse() reports as an invalid argument.
bool readBool(const QString &text, bool &value)
{
    if (text == QLatin1String("true")) {
        value = true;
        return true;
    }
    if (text == QLatin1String("false")) {
        value = false;
        return true;
    }
    return false;
}

// The text a tester means by "the widget's text"; false when the widget has none.
bool widgetText(QWidget *w, QString &text)
{
    // Known classes come first; the window title and a property called text are fallbacks.
    // Captions are taken raw, so a button shown as Save may read "&Save" here, although
    // findWidget() compares without the mnemonic. A message box counts as a window, so its text
    // here is its title.
    if (auto *e = qobject_cast<QLineEdit *>(w))
        text = e->text();
    else if (auto *l = qobject_cast<QLabel *>(w))
        text = l->text();
    else if (auto *c = qobject_cast<QComboBox *>(w))
        text = c->currentText();
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        text = b->text();
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        text = t->toPlainText();
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        text = p->toPlainText();
    else if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
        text = s->text();
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        text = g->title();
    else if (w->isWindow())
        text = w->windowTitle();
    else if (w->metaObject()->indexOfProperty("text") >= 0)
        text = w->property("text").toString();
    else
        return false;
    return true;
}

// Returns 1 or 0 for widgets that can be read-only and -1 for those without the notion; describe()
// then leaves the entry out rather than claim the widget is editable.
int readOnlyState(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->isReadOnly();
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return t->isReadOnly();
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->isReadOnly();
    if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
        return s->isReadOnly();
    if (w->metaObject()->indexOfProperty("readOnly") >= 0)
        return w->property("readOnly").toBool();
    return -1;
}

// Describes a widget and, by recursion, its children. Hidden children are included and marked by
// their visible entry; text, readOnly, columns, rows and children appear only where they apply.
QJsonObject describe(QWidget *w)
{
    QJsonObject node;
    node[QStringLiteral("objectName")] = w->objectName();
    node[QStringLiteral("class")] = QString::fromLatin1(w->metaObject()->className());
    QString text;
    if (widgetText(w, text))
        node[QStringLiteral("text")] = text;
    node[QStringLiteral("visible")] = w->isVisible();
    node[QStringLiteral("enabled")] = w->isEnabled();
    const int readOnly = readOnlyState(w);
    if (readOnly >= 0)
        node[QStringLiteral("readOnly")] = readOnly == 1;
    // For a child widget the position is relative to its parent, so a place on the screen needs
    // the positions of all its ancestors added up.
    const QRect g = w->geometry();
    node[QStringLiteral("geometry")] = QJsonArray{g.x(), g.y(), g.width(), g.height()};
    if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
        QJsonArray columns;
        const QAbstractItemModel *model = view->model();
        for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
            columns.append(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        node[QStringLiteral("columns")] = columns;
        // Counts the rows the model holds now. A model that loads in portions is not asked for
        // more, so the number can be lower than the full set.
        node[QStringLiteral("rows")] = model->rowCount(view->rootIndex());
    }
    QJsonArray children;
    for (QObject *child : w->children()) {
        // A dialog may be the child of another window, yet it is a top-level widget too.
        // writeDump() lists it on its own, so it is skipped here to avoid appearing twice.
        if (auto *cw = qobject_cast<QWidget *>(child); cw && !cw->isWindow())
            children.append(describe(cw));
    }
    if (!children.isEmpty())
        node[QStringLiteral("children")] = children;
    return node;
}

} // namespace

WindowScript::WindowScript(QObject *parent)
    : QObject(parent)
{}

WindowScript::~WindowScript()
{
    // A finished run has already removed the filter; this covers a script destroyed midway.
    if (m_running)
        qApp->removeEventFilter(this);
}

// Checks the entire script before anything runs, so a mistake in the last line shows up before the
// first click. It stops at the first bad line with m_error set; m_steps then still holds the lines
// before it, so start() must not follow a false result. A text with only blanks and comments is
// valid and gives no steps.
bool WindowScript::parse(const QString &text)
{
    m_steps.clear();
    m_error.clear();
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = stripComment(lines.at(i));
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Splits in two passes: the verb has to be known before the rest can be split, since its
        // maxArgs decides which argument takes the remaining blanks. A line that is empty or all
        // comment gives no words and is skipped.
        const QStringList head = splitWords(line, 2);
        if (head.isEmpty())
            continue;
        const Verb *verb = verbOf(head.constFirst());
        if (!verb) {
            m_error = QStringLiteral("line %1: unknown step %2").arg(i + 1).arg(quoted(head.constFirst()));
            return false;
        }
        Step step;
        step.line = i + 1;
        step.verb = head.constFirst();
        step.source = line.trimmed();
        const QString rest = head.size() > 1 ? head.at(1) : QString();
        step.args = splitWords(rest, verb->maxArgs);
        if (step.args.size() < verb->minArgs) {
            m_error = QStringLiteral("line %1 (%2): %3 takes %4 argument(s)")
                          .arg(step.line)
                          .arg(step.source, step.verb)
                          .arg(verb->minArgs == verb->maxArgs
                                   ? QString::number(verb->minArgs)
                                   : QStringLiteral("%1 to %2").arg(verb->minArgs).arg(verb->maxArgs));
            return false;
        }
        // Checks the arguments whose form can be judged without the widgets. Names, captions and
        // the column of a cell step can only be resolved when the step runs.
        bool ok = true;
        bool flag = false;
        if (step.verb == QLatin1String("cell"))
            ok = isCount(step.args.at(1));
        else if (step.verb == QLatin1String("sleep"))
            ok = isCount(step.args.at(0));
        else if (step.verb == QLatin1String("expect-enabled") || step.verb == QLatin1String("expect-visible"))
            ok = readBool(step.args.at(1), flag);
        else if (step.verb == QLatin1String("wait")) {
            const QStringList states{QStringLiteral("visible"), QStringLiteral("hidden"),
                                     QStringLiteral("enabled")};
            ok = states.contains(step.args.at(1));
            if (ok && step.args.size() > 2)
                ok = isCount(step.args.at(2));
        } else if (step.verb == QLatin1String("key")) {
            const QKeySequence sequence = keySequence(step.args.at(1));
            // perform() sends a single key combination, so "Ctrl+K, Ctrl+C", which counts as two,
            // is refused. The count is tested first, so that sequence[0] is read only when it
            // exists.
            ok = sequence.count() == 1 && sequence[0].key() != Qt::Key_unknown;
        }
        if (!ok) {
            m_error = QStringLiteral("line %1 (%2): invalid argument").arg(step.line).arg(step.source);
            return false;
        }
        m_steps.append(step);
    }
    return true;
}

// The file is taken as UTF-8 and opened without text translation, so carriage returns reach
// parse(), which removes them from the line ends.
bool WindowScript::loadFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return parse(QString::fromUtf8(file.readAll()));
}

// A visible modal window wins, because it blocks the others. If Qt reports no active window, for
// instance while another program is in front, the last visible candidate in Qt's list is used.
// Returns null when nothing is shown.
QWidget *WindowScript::activeWindow()
{
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    QWidget *last = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (isCandidateWindow(top) && top->isVisible())
            last = top;
    }
    return last;
}

// Searches in passes over all windows: visible object names, then visible button captions, then
// hidden object names. A widget named "Save" in a background window therefore beats a button
// captioned Save in the active one.
QWidget *WindowScript::findWidget(const QString &name, bool includeHidden)
{
    const QList<QWidget *> order = searchOrder(includeHidden);
    for (QWidget *top : order) {
        // With includeHidden the list holds hidden windows as well; they are left to the last
        // pass.
        if (!top->isVisible())
            continue;
        if (QWidget *w = byObjectName(top, name, true))
            return w;
    }
    for (QWidget *top : order) {
        if (!top->isVisible())
            continue;
        if (QWidget *w = byButtonText(top, name))
            return w;
    }
    if (includeHidden) {
        for (QWidget *top : order) {
            if (QWidget *w = byObjectName(top, name, false))
                return w;
        }
    }
    return nullptr;
}

// A script object runs once: a call during or after a run does nothing. The first step comes from
// the event loop, so finished() is not emitted from inside this call and can still be connected
// right after it.
void WindowScript::start()
{
    if (m_running || m_finished)
        return;
    m_running = true;
    m_index = 0;
    // File dialogs of the desktop are other programs' windows, out of a script's reach.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    qApp->installEventFilter(this);
    schedule(0);
}

// Keeps at most one tick pending. The earlier request stands even when a later one is shorter:
// schedule(0) after schedule(10) still waits the 10 ms.
void WindowScript::schedule(int ms)
{
    if (m_scheduled || m_finished)
        return;
    m_scheduled = true;
    QTimer::singleShot(ms, this, &WindowScript::tick);
}

// Takes at most one step per call. It can be entered again while an outer call is still inside
// run(), because a dialog opened by an action runs its own event loop; what is needed after run()
// is therefore kept in locals.
void WindowScript::tick()
{
    // Cleared before anything else, or the schedule() calls below would be ignored and the script
    // would stop.
    m_scheduled = false;
    if (m_finished)
        return;
    // A box or file dialog is about to be answered and closed; a step run now could act on a
    // window that is just going away.
    if (m_answersInFlight > 0) {
        schedule(10);
        return;
    }
    if (!m_openActions.isEmpty()) {
        // An action has not returned yet: go on only inside a modal window it opened that takes input.
        QWidget *modal = QApplication::activeModalWidget();
        // The last entry is the modal window that was open before the innermost action began, or
        // null. If that window is still on top, the action has opened nothing yet, and the next
        // step would hit the wrong window.
        if (!modal || !modal->isVisible() || modal == m_openActions.constLast()) {
            schedule(10);
            return;
        }
    }
    if (m_index >= m_steps.size()) {
        finish(QString());
        return;
    }
    // The clock starts at the first attempt and runs on through retries, so the limits in run()
    // count from when the step was first tried.
    if (!m_stepStarted) {
        m_stepStarted = true;
        m_stepClock.start();
    }
    const int index = m_index;
    const Step step = m_steps.at(index);
    Outcome outcome = Outcome::Failed;
    m_why.clear();
    try {
        outcome = run(step);
    } catch (const std::exception &e) {
        m_why = QStringLiteral("the step raised %1").arg(QString::fromUtf8(e.what()));
        outcome = Outcome::Failed;
    }
    switch (outcome) {
    case Outcome::Done:
        // An action step has already advanced m_index, and nested ticks may have taken it further:
        // a click at index 3 whose dialog is worked by steps 4 and 5 comes back with m_index at 6.
        // Only a step that left the index alone is counted here.
        if (m_index == index) {
            ++m_index;
            m_stepStarted = false;
        }
        schedule(0);
        break;
    case Outcome::Retry:
        // Polls the condition again after a pause, leaving the event loop free to bring it about.
        schedule(20);
        break;
    case Outcome::Failed:
        failStep(index, m_why);
        break;
    }
}

// Stores the reason where tick() or run() picks it up, and returns Failed so that a check can end
// in a single return statement.
WindowScript::Outcome WindowScript::fail(const QString &why)
{
    m_why = why;
    return Outcome::Failed;
}

void WindowScript::failStep(int stepIndex, const QString &why)
{
    const Step &step = m_steps.at(stepIndex);
    finish(QStringLiteral("line %1 (%2): %3").arg(step.line).arg(step.source, why));
}

void WindowScript::finish(const QString &failure)
{
    // The first result stands. Nested steps and pending answers can still report after the end,
    // and finished() must be emitted once.
    if (m_finished)
        return;
    m_finished = true;
    m_running = false;
    m_failure = failure;
    qApp->removeEventFilter(this);
    if (!failure.isEmpty()) {
        // The steps that were to close the dialogs opened so far will not run: close them, so that a
        // test or a program waiting on the script does not wait on a dialog nobody answers.
        QTimer::singleShot(0, qApp, [] {
            // The timer belongs to the application and the lambda does not use this object, so the
            // dialogs are closed even if a receiver of finished() deletes the script.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QDialog *>(top);
                if (dialog && dialog->isVisible() && dialog->isModal())
                    dialog->reject();
            }
        });
    }
    // Comes last, when all state is settled, because a receiver may query the script or delete it.
    emit finished(failure.isEmpty(), failure);
}

// Only expect-message, wait and sleep return Retry. The other checks judge the state once, so a
// script puts a wait before them when the change takes time.
WindowScript::Outcome WindowScript::run(const Step &step)
{
    const QString &verb = step.verb;
    const QStringList &args = step.args;
    const qint64 elapsed = m_stepClock.elapsed();

    if (verbOf(verb)->action) {
        // Found and checked now; performed after the script moved on, so that a modal dialog the action
        // opens finds the next step waiting for it.
        const int index = m_index;
        ++m_index;
        m_stepStarted = false;
        // Notes what was modal before the action, for the comparison in tick(). It is a stack
        // because an action inside a dialog can open a further dialog.
        m_openActions.append(QApplication::activeModalWidget());
        // Must be set before perform(): this is the tick that fires inside the loop of a dialog
        // the action opens. Scheduled afterwards, it would come only once the dialog had closed,
        // and no step could close it.
        schedule(0);
        Outcome outcome = Outcome::Failed;
        try {
            outcome = perform(step);
        } catch (...) {
            // The entry has to go on this path too, or tick() would keep waiting for an action
            // that is already over.
            m_openActions.removeLast();
            throw;
        }
        m_openActions.removeLast();
        if (outcome == Outcome::Failed) {
            // Reported here with the saved index, as m_index already points past this step. Done
            // is returned since nothing is left for tick() to report; the script is finished and
            // its schedule() call has no effect.
            failStep(index, m_why);
            return Outcome::Done;
        }
        return Outcome::Done;
    }

    if (verb == QLatin1String("answer")) {
        // Only queues the answer, so the step has to stand before the action that opens the box.
        // The step index goes along so that a wrong caption is blamed on this line.
        m_answers.append({m_index, args.at(0)});
        return Outcome::Done;
    }
    if (verb == QLatin1String("file")) {
        m_files.append({m_index, args.at(0)});
        return Outcome::Done;
    }
    if (verb == QLatin1String("expect-message")) {
        // The event filter notes a box's text at the moment it is shown; this scan adds the text
        // of boxes still open, in case it was set or changed afterwards.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(top);
            if (box && box->isVisible() && !m_messagesSeen.contains(box->text()))
                m_messagesSeen.append(box->text());
        }
        for (int i = 0; i < m_messagesSeen.size(); ++i) {
            // Part of the message is enough. A matched text is consumed, so two boxes shown and
            // closed in turn need two expect-message steps; a box still open is picked up again by
            // the scan above.
            if (m_messagesSeen.at(i).contains(args.at(0))) {
                m_messagesSeen.removeAt(i);
                return Outcome::Done;
            }
        }
        if (elapsed < messageWaitMs)
            return Outcome::Retry;
        return fail(m_messagesSeen.isEmpty()
                        ? QStringLiteral("no message box appeared")
                        : QStringLiteral("the message boxes shown were %1").arg(m_messagesSeen.join(u" | ")));
    }
    if (verb == QLatin1String("sleep"))
        return elapsed >= args.at(0).toInt() ? Outcome::Done : Outcome::Retry;
    if (verb == QLatin1String("shot")) {
        QWidget *window = activeWindow();
        if (!window)
            return fail(QStringLiteral("no window is shown"));
        // Written as PNG whatever the suffix of the file name.
        if (!window->grab().save(args.at(0), "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(args.at(0)));
        return Outcome::Done;
    }
    if (verb == QLatin1String("dump")) {
        QString why;
        return writeDump(args.at(0), why) ? Outcome::Done : fail(why);
    }

    const QString &name = args.at(0);
    if (verb == QLatin1String("wait")) {
        // A limit of 0 gives a single check without waiting.
        const int limit = args.size() > 2 ? args.at(2).toInt() : defaultWaitMs;
        QWidget *w = findWidget(name, true);
        const QString &state = args.at(1);
        // The widget is looked up afresh on each attempt, so one created meanwhile is found.
        // "hidden" also holds when no such widget exists; the last branch is "enabled", the only
        // other state parse() lets through.
        const bool holds = state == QLatin1String("visible")  ? w && w->isVisible()
                           : state == QLatin1String("hidden") ? !w || !w->isVisible()
                                                              : w && w->isVisible() && w->isEnabled();
        if (holds)
            return Outcome::Done;
        if (elapsed < limit)
            return Outcome::Retry;
        return fail(QStringLiteral("%1 is not %2 after %3 ms").arg(name, state).arg(limit));
    }
    // Handled before the common lookup below, because a missing widget is a valid answer here:
    // "expect-visible note false" passes when there is no widget called note.
    if (verb == QLatin1String("expect-visible")) {
        bool expected = false;
        readBool(args.at(1), expected);
        QWidget *w = findWidget(name, true);
        const bool visible = w && w->isVisible();
        if (visible == expected)
            return Outcome::Done;
        return fail(w ? QStringLiteral("%1 is %2")
                            .arg(name, visible ? QStringLiteral("visible") : QStringLiteral("hidden"))
                      : QStringLiteral("no widget named %1").arg(name));
    }
    QWidget *w = findWidget(name, true);
    if (!w)
        return fail(QStringLiteral("no widget named %1").arg(name));
    if (verb == QLatin1String("expect-enabled")) {
        bool expected = false;
        readBool(args.at(1), expected);
        // isEnabled() is also false when a parent widget is disabled, so this tells whether the
        // user could really use the widget.
        if (w->isEnabled() == expected)
            return Outcome::Done;
        return fail(QStringLiteral("%1 is %2")
                        .arg(name, w->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    }
    if (verb == QLatin1String("expect-text")) {
        QString text;
        if (!widgetText(w, text))
            return fail(QStringLiteral("%1 (%2) has no text").arg(name, w->metaObject()->className()));
        // Without a second argument the widget's text is expected to be empty.
        const QString expected = args.size() > 1 ? args.at(1) : QString();
        if (text == expected)
            return Outcome::Done;
        return fail(QStringLiteral("the text of %1 is %2, not %3").arg(name, quoted(text), quoted(expected)));
    }
    return fail(QStringLiteral("unknown step"));
}

// Carries out one user action and returns Done or Failed. It may not return until a dialog opened
// by the action has closed, with later steps run in between, and the program may have deleted the
// widget by then.
WindowScript::Outcome WindowScript::perform(const Step &step)
{
    const QString &verb = step.verb;
    const QStringList &args = step.args;

    if (verb == QLatin1String("menu")) {
        QWidget *window = activeWindow();
        QMenuBar *bar = nullptr;
        if (window) {
            for (QMenuBar *candidate : window->findChildren<QMenuBar *>()) {
                if (candidate->isVisible()) {
                    bar = candidate;
                    break;
                }
            }
        }
        if (!bar)
            return fail(QStringLiteral("the active window has no menu"));
        // A path such as "File/Export/As PDF" is walked one level per part, each compared without
        // mnemonics and outer blanks. Each level must be visible and enabled, as for a user
        // opening the menus by hand.
        const QStringList path = args.at(0).split(u'/');
        QList<QAction *> actions = bar->actions();
        for (int i = 0; i < path.size(); ++i) {
            const QString caption = withoutMnemonic(path.at(i)).trimmed();
            QAction *found = nullptr;
            QStringList captions;
            for (QAction *action : actions) {
                if (action->isSeparator())
                    continue;
                const QString text = withoutMnemonic(action->text()).trimmed();
                captions.append(text);
                if (text == caption && action->isVisible()) {
                    found = action;
                    break;
                }
            }
            if (!found)
                return fail(QStringLiteral("no menu item %1 (there are: %2)")
                                .arg(quoted(caption), captions.join(QStringLiteral(", "))));
            if (!found->isEnabled())
                return fail(QStringLiteral("the menu item %1 is disabled").arg(quoted(caption)));
            if (i + 1 < path.size()) {
                QMenu *menu = found->menu();
                if (!menu)
                    return fail(QStringLiteral("%1 has no submenu").arg(quoted(caption)));
                // Menus whose items are made when they open.
                emit menu->aboutToShow();
                // Read after the signal, so that entries its handlers have just added are seen.
                actions = menu->actions();
            } else {
                // The last part has to be an item that does something; triggering a submenu's
                // action would look like success without any effect.
                if (found->menu())
                    return fail(QStringLiteral("%1 is a submenu, not an item").arg(quoted(caption)));
                found->trigger();
            }
        }
        return Outcome::Done;
    }

    const QString &name = args.at(0);
    // Held in a QPointer because focus changes, clicks and keys run the program's handlers, which
    // may delete the widget; the later tests of w rely on it turning null.
    QPointer<QWidget> w = findWidget(name);
    if (!w)
        return fail(QStringLiteral("no visible widget named %1").arg(name));
    if (!w->isEnabled())
        return fail(QStringLiteral("%1 is disabled").arg(name));

    if (verb == QLatin1String("click")) {
        auto *button = qobject_cast<QAbstractButton *>(w.data());
        if (!button)
            return fail(QStringLiteral("%1 is a %2, not a button").arg(name, w->metaObject()->className()));
        // A real click moves the focus only to widgets that accept it by click. For other buttons
        // the focus stays in the field being edited, so that field does not see itself being left.
        if (button->focusPolicy() & Qt::ClickFocus)
            focus(button, Qt::MouseFocusReason);
        else
            activate(button);
        // Leaving the previous field may have run handlers that removed this button.
        if (w)
            button->click();
        return Outcome::Done;
    }
    if (verb == QLatin1String("dblclick")) {
        QWidget *target = w;
        QPoint pos = w->rect().center();
        auto *view = qobject_cast<QAbstractItemView *>(w.data());
        if (!view) {
            // A widget built around one grid (a calendar and its days): the grid is what is clicked.
            QList<QAbstractItemView *> views;
            for (QAbstractItemView *child : w->findChildren<QAbstractItemView *>()) {
                if (child->isVisible())
                    views.append(child);
            }
            // Only a single visible grid is unambiguous. With none or several, the click goes to
            // the middle of the named widget.
            if (views.size() == 1)
                view = views.constFirst();
        }
        if (view) {
            // The double click lands on the current cell, so a script selects it first with a cell
            // or choose step.
            const QModelIndex current = view->currentIndex();
            if (!current.isValid())
                return fail(QStringLiteral("%1 has no current cell").arg(name));
            // Scrolling comes before visualRect(), whose result depends on the scroll position and
            // might otherwise lie outside the visible part.
            view->scrollTo(current);
            // An item view gets its mouse events through its viewport, and visualRect() is in
            // viewport coordinates. The focus still goes to the view itself.
            target = view->viewport();
            pos = view->visualRect(current).center();
        }
        if (target->focusPolicy() & Qt::ClickFocus || (view && view->focusPolicy() & Qt::ClickFocus))
            focus(view ? static_cast<QWidget *>(view) : target, Qt::MouseFocusReason);
        QPointer<QWidget> guard(target);
        // A real double click arrives as press, release, double click, release, and widgets may
        // react to each of them. Each handler can destroy the target, hence the tests in between.
        sendMouse(target, QEvent::MouseButtonPress, pos, Qt::LeftButton);
        if (guard)
            sendMouse(target, QEvent::MouseButtonRelease, pos, Qt::NoButton);
        if (guard)
            sendMouse(target, QEvent::MouseButtonDblClick, pos, Qt::LeftButton);
        if (guard)
            sendMouse(target, QEvent::MouseButtonRelease, pos, Qt::NoButton);
        return Outcome::Done;
    }
    if (verb == QLatin1String("type")) {
        focus(w, Qt::OtherFocusReason);
        const QString text = args.size() > 1 ? args.at(1) : QString();
        // Sends one key press and release per character, so validators and change handlers run as
        // for real typing. Nothing clears the field first.
        for (const QChar c : text) {
            if (!w)
                break;
            const ushort code = c.toUpper().unicode();
            // Key codes use upper case: "a" and "A" are both sent as 0x41, the second with Shift.
            // A character beyond Latin-1 goes out as Key_unknown, with the character itself as the
            // event's text.
            const int key = code >= 0x20 && code <= 0xff ? int(code) : int(Qt::Key_unknown);
            const Qt::KeyboardModifiers modifiers = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
            // The target is found again for each character, since a handler may move the focus
            // within the widget.
            sendKey(keyTarget(w), key, modifiers, QString(c));
        }
        return Outcome::Done;
    }
    if (verb == QLatin1String("key")) {
        const QKeySequence sequence = keySequence(args.at(1));
        const QKeyCombination combination = sequence[0];
        focus(w, Qt::OtherFocusReason);
        if (!w)
            return Outcome::Done;
        // Only combinations with a modifier and the function keys are looked up as shortcuts. A
        // plain key such as Enter or Del goes to the widget even if an action has it as its
        // shortcut.
        if (combination.keyboardModifiers() != Qt::NoModifier ||
            (combination.key() >= Qt::Key_F1 && combination.key() <= Qt::Key_F35)) {
            if (QAction *action = shortcutAction(w->window(), QKeySequence(combination))) {
                action->trigger();
                return Outcome::Done;
            }
        }
        const int key = combination.key();
        sendKey(keyTarget(w), key, combination.keyboardModifiers(),
                keyText(key, combination.keyboardModifiers()));
        return Outcome::Done;
    }
    if (verb == QLatin1String("choose")) {
        const QString &text = args.at(1);
        if (auto *combo = qobject_cast<QComboBox *>(w.data())) {
            int index = combo->findText(text, Qt::MatchExactly);
            QStringList items;
            // Runs only when the exact search found nothing, so an entry whose raw text matches
            // wins over one that matches without its mnemonic. The captions gathered on the way
            // serve the error message.
            for (int i = 0; i < combo->count() && index < 0; ++i) {
                items.append(combo->itemText(i));
                if (withoutMnemonic(combo->itemText(i)) == text)
                    index = i;
            }
            if (index < 0)
                return fail(QStringLiteral("%1 has no entry %2 (entries: %3)")
                                .arg(name, quoted(text), items.join(QStringLiteral(", "))));
            focus(combo, Qt::OtherFocusReason);
            if (!w)
                return Outcome::Done;
            combo->setCurrentIndex(index);
            // What a clerk's choice in the list announces, beyond the change of index.
            emit combo->activated(index);
            if (w)
                emit combo->textActivated(combo->itemText(index));
            return Outcome::Done;
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(w.data()); view && view->model()) {
            QAbstractItemModel *model = view->model();
            // A list view can show another column of its model than the first, and the text has to
            // be compared with what it shows. Other views are searched in column 0.
            const int column =
                qobject_cast<QListView *>(view) ? qobject_cast<QListView *>(view)->modelColumn() : 0;
            // Looks at the top-level rows the model holds now. Texts must match exactly, and of
            // several equal entries the first is taken.
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = model->index(row, column, view->rootIndex());
                if (model->data(index, Qt::DisplayRole).toString() == text) {
                    focus(view, Qt::OtherFocusReason);
                    if (w) {
                        view->scrollTo(index);
                        view->setCurrentIndex(index);
                    }
                    return Outcome::Done;
                }
            }
            return fail(QStringLiteral("%1 has no entry %2").arg(name, quoted(text)));
        }
        return fail(
            QStringLiteral("%1 is a %2, not a combo box or list").arg(name, w->metaObject()->className()));
    }
    if (verb == QLatin1String("cell")) {
        auto *view = qobject_cast<QAbstractItemView *>(w.data());
        if (!view || !view->model())
            return fail(QStringLiteral("%1 is a %2, not a grid").arg(name, w->metaObject()->className()));
        QAbstractItemModel *model = view->model();
        const QModelIndex root = view->rootIndex();
        const int row = args.at(1).toInt();
        // For models that load in portions: with 256 rows present and row 300 wanted, it fetches
        // until that row exists or the model has no more. Rows count from 0.
        while (row >= model->rowCount(root) && model->canFetchMore(root))
            model->fetchMore(root);
        if (row < 0 || row >= model->rowCount(root))
            return fail(
                QStringLiteral("%1 has %2 rows, no row %3").arg(name).arg(model->rowCount(root)).arg(row));
        const QString &columnText = args.at(2);
        bool isNumber = false;
        // A number is taken as a column index from 0 before any title is tried, so a column titled
        // "2024" has to be addressed by its index.
        int column = columnText.toInt(&isNumber);
        QStringList titles;
        if (!isNumber) {
            column = -1;
            for (int c = 0; c < model->columnCount(root) && column < 0; ++c) {
                const QString field = model->headerData(c, Qt::Horizontal, Qt::UserRole).toString();
                const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                titles.append(title);
                // The header's UserRole text matches without regard to case, the visible title
                // only exactly. The first column that fits either way is used.
                if (field.compare(columnText, Qt::CaseInsensitive) == 0 || title == columnText)
                    column = c;
            }
        }
        if (column < 0 || column >= model->columnCount(root))
            return fail(QStringLiteral("%1 has no column %2 (columns: %3)")
                            .arg(name, quoted(columnText), titles.join(QStringLiteral(", "))));
        focus(view, Qt::OtherFocusReason);
        if (w) {
            // Made after the focus change, whose handlers may alter the model and leave an older
            // index stale.
            const QModelIndex index = model->index(row, column, root);
            view->scrollTo(index);
            view->setCurrentIndex(index);
        }
        return Outcome::Done;
    }
    return fail(QStringLiteral("unknown step"));
}

// Watches for dialogs being shown and passes every event on. The filter sits on the application,
// so dialogs opened anywhere in the program are noticed.
bool WindowScript::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            // Recorded even if the box is answered at once, so a later expect-message can still
            // match it after it has closed.
            m_messagesSeen.append(box->text());
            // Each box takes the oldest queued answer. With none queued the box stays open, and a
            // click step can work it.
            if (!m_answers.isEmpty())
                answerMessageBox(box, m_answers.takeFirst());
        } else if (auto *dialog = qobject_cast<QFileDialog *>(widget)) {
            if (!m_files.isEmpty())
                answerFileDialog(dialog, m_files.takeFirst());
        }
    }
    return QObject::eventFilter(watched, event);
}

// Answers are given once the dialog's own loop runs: a dialog closed while it is still being shown
// would leave its exec() waiting forever.
void WindowScript::answerMessageBox(QWidget *widget, const PendingAnswer &answer)
{
    QPointer<QMessageBox> box = static_cast<QMessageBox *>(widget);
    ++m_answersInFlight;
    // Bound to this object, so the answer is dropped if the script is destroyed first. Meanwhile
    // m_answersInFlight holds back the steps in tick().
    QTimer::singleShot(0, this, [this, box, answer] {
        // Lowered before any return, and before the click, whose handlers may open a further
        // dialog that the next steps have to work in.
        --m_answersInFlight;
        if (!box || m_finished)
            return;
        QStringList captions;
        for (QAbstractButton *button : box->buttons()) {
            captions.append(withoutMnemonic(button->text()));
            // Compared without mnemonics and with case. If no button fits, the failure names the
            // captions that were there and counts against the answer step, not the one that opened
            // the box.
            if (withoutMnemonic(button->text()) == answer.text) {
                button->click();
                return;
            }
        }
        failStep(answer.step,
                 QStringLiteral("the message box %1 has no button %2 (its buttons: %3)")
                     .arg(quoted(box->text()), quoted(answer.text), captions.join(QStringLiteral(", "))));
    });
}

void WindowScript::answerFileDialog(QWidget *widget, const PendingAnswer &answer)
{
    QPointer<QFileDialog> dialog = static_cast<QFileDialog *>(widget);
    ++m_answersInFlight;
    // Delayed and counted in the same way as the answer to a message box.
    QTimer::singleShot(0, this, [this, dialog, answer] {
        --m_answersInFlight;
        if (!dialog || m_finished)
            return;
        // A relative path is the tester's, from the folder the program runs in, not the dialog's.
        dialog->selectFile(QFileInfo(answer.text).absoluteFilePath());
        // Through QDialog, where accept() is public; the file dialog's own checks still run.
        static_cast<QDialog *>(dialog.data())->accept();
    });
}

// Writes an array with one entry per visible window. Hidden windows are left out, while hidden
// widgets inside a visible window are kept.
bool WindowScript::writeDump(const QString &fileName, QString &why) const
{
    QJsonArray windows;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (isCandidateWindow(top) && top->isVisible())
            windows.append(describe(top));
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        why = QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    file.write(QJsonDocument(windows).toJson(QJsonDocument::Indented));
    // QFile buffers what is written, so a full disk may show up only when the data goes out;
    // flushing here lets that error be reported.
    if (!file.flush()) {
        why = QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

} // namespace quorva
