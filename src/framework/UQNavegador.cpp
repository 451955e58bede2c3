/*
 * Builds a row of tool buttons that drive the dataset behind a data source. A press goes through
 * BtnClick, which announces the action, runs it on the dataset, turns exceptions into a dialog or
 * silence, and announces success. In the other direction the data source's signals call
 * updateButtons, which works out afresh from the dataset's state which buttons are enabled.
 * Visibility is kept apart from enabling: the visible set decides the layout and the size hints,
 * and hidden buttons still exist and are still updated.
 */
#include "UQNavegador.h"

#include "platform/core/exception.h"
#include "platform/data/clientdataset.h"
#include "platform/data/datasource.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"

#include <QToolButton>

namespace quorva {

namespace {

// The fixed texts of one button. The hint is read as UTF-8 because it may hold accented letters,
// the glyph and object name as Latin-1.
struct ButtonEntry
{
    const char *objectName;
    const char *glyph;
    const char *hint;
};

// Indexed directly by NavigateBtn, so the rows must keep the order of the enum; a row out of place
// would give a button another one's name, icon and hint.
constexpr std::array<ButtonEntry, TQNavegador::buttonCount> buttonTable{{
    {"nbFirst", "PRIMERO", "Primer Registro"},
    {"nbPrior", "ANTERIOR", "Anterior"},
    {"nbNext", "PROXIMO", "Siguiente"},
    {"nbLast", "ULTIMO", "Último Registro"},
    {"nbInsert", "INSERTAR", "Insertar"},
    {"nbDelete", "BORRAR", "Borrar"},
    {"nbEdit", "EDITAR", "Editar"},
    {"nbPost", "APLICAR", "Aplicar"},
    {"nbCancel", "CANCELAR", "Cancelar"},
    {"nbRefresh", "REFRESCAR", "Refrescar"},
    {"nbApplyUpdates", "APLICAR CAMBIOS", "Aplicar Cambios"},
    {"nbCancelUpdates", "CANCELAR CAMBIOS", "Cancelar Cambios"},
}};

constexpr int buttonWidth = 24;
constexpr int buttonHeight = 18;

} // namespace

TQNavegador::NavigateButtons TQNavegador::allButtons()
{
    NavigateButtons all;
    for (int i = 0; i < buttonCount; ++i)
        all.insert(NavigateBtn(i));
    return all;
}

// Starts from the full set, so a button added to the enum is shown by default unless it is removed
// here too.
TQNavegador::NavigateButtons TQNavegador::defaultButtons()
{
    return allButtons().remove(nbApplyUpdates).remove(nbCancelUpdates);
}

QString TQNavegador::defaultHint(NavigateBtn button)
{
    return QString::fromUtf8(buttonTable.at(button).hint);
}

QString TQNavegador::glyphName(NavigateBtn button)
{
    return QString::fromLatin1(buttonTable.at(button).glyph);
}

TQNavegador::TQNavegador(QWidget *parent)
    : QWidget(parent)
    , m_visible(defaultButtons())
{
    // All buttons are created before the calls below, which reach into m_buttons for every index.
    for (int i = 0; i < buttonCount; ++i) {
        auto *b = new QToolButton(this);
        const auto kind = static_cast<NavigateBtn>(i);
        b->setObjectName(QLatin1String(buttonTable.at(i).objectName));
        b->setAutoRaise(true);
        // A click leaves the keyboard focus in the control being edited.
        b->setFocusPolicy(Qt::NoFocus);
        // The icon key is the prefix plus the glyph name, spaces included: nbApplyUpdates looks up
        // "dbn_APLICAR CAMBIOS".
        b->setIcon(icons::icon(QStringLiteral("dbn_") + glyphName(kind)));
        b->setIconSize(QSize(16, 16));
        b->setToolTip(defaultHint(kind));
        b->setStatusTip(defaultHint(kind));
        connect(b, &QToolButton::clicked, this, [this, kind] { BtnClick(kind); });
        m_buttons.at(i) = b;
    }
    m_hints.reserve(buttonCount);
    for (int i = 0; i < buttonCount; ++i)
        m_hints.append(QString());
    resize(sizeHint());
    setVisibleButtons(m_visible);
    updateButtons();
}

// Accepts null, which detaches the navigator and disables every button. The old source's
// connections are dropped first, so it can no longer trigger updates here.
void TQNavegador::setDataSource(DataSource *source)
{
    if (m_dataSource)
        disconnect(m_dataSource, nullptr, this, nullptr);
    m_dataSource = source;
    if (source) {
        connect(source, &DataSource::dataChanged, this, &TQNavegador::updateButtons);
        connect(source, &DataSource::stateChanged, this, &TQNavegador::updateButtons);
        connect(source, &DataSource::recordChanged, this, &TQNavegador::updateButtons);
        // Queued so that the update runs after the source is fully destroyed. By then the QPointer
        // is null and updateButtons switches everything off without touching the dying object.
        connect(source, &QObject::destroyed, this, &TQNavegador::updateButtons, Qt::QueuedConnection);
    }
    updateButtons();
}

void TQNavegador::setVisibleButtons(NavigateButtons buttons)
{
    m_visible = buttons;
    for (int i = 0; i < buttonCount; ++i)
        m_buttons.at(i)->setVisible(buttons.contains(NavigateBtn(i)));
    // Tells a parent layout that the size hint has changed. The explicit layoutButtons call is
    // still needed, since the widget's size may stay the same and then no resize event arrives.
    updateGeometry();
    layoutButtons();
}

QStringList TQNavegador::Hints() const
{
    QStringList hints;
    for (int i = 0; i < buttonCount; ++i)
        hints.append(m_buttons.at(i)->toolTip());
    return hints;
}

// A short list is allowed, and missing or empty entries return to the default. With {"", "Volver"}
// the first button shows "Primer Registro", the second "Volver" and the others their defaults.
void TQNavegador::setHints(const QStringList &hints)
{
    for (int i = 0; i < buttonCount; ++i) {
        const QString hint =
            i < hints.size() && !hints.at(i).isEmpty() ? hints.at(i) : defaultHint(NavigateBtn(i));
        m_buttons.at(i)->setToolTip(hint);
        m_buttons.at(i)->setStatusTip(hint);
    }
}

// The width follows the visible set: the ten default buttons give 240 by 18 pixels.
QSize TQNavegador::sizeHint() const
{
    return QSize(m_visible.count() * buttonWidth, buttonHeight);
}

// Equal to the preferred size, so a layout that respects it does not cut off buttons at the right.
QSize TQNavegador::minimumSizeHint() const
{
    return sizeHint();
}

void TQNavegador::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

// Hidden buttons take no space. With only nbFirst and nbPost visible, they stand at x = 0 and x =
// 24. The height follows the widget but does not drop below 18 pixels.
void TQNavegador::layoutButtons()
{
    int x = 0;
    for (int i = 0; i < buttonCount; ++i) {
        if (!m_visible.contains(NavigateBtn(i)))
            continue;
        m_buttons.at(i)->setGeometry(x, 0, buttonWidth, qMax(height(), buttonHeight));
        x += buttonWidth;
    }
}

// Derives every state anew instead of tracking changes, so it can be called at any time, also
// without a source or dataset.
void TQNavegador::updateButtons()
{
    DataSet *ds = m_dataSource ? m_dataSource->dataSet() : nullptr;
    const bool active = ds && m_dataSource->isEnabled() && ds->isActive();
    const bool editing = active && ds->isEditing();
    const bool canModify = active && ds->canModify();
    // An inactive dataset counts as empty, and the test order keeps isEmpty() from being called on
    // a null or closed one.
    const bool empty = !active || ds->isEmpty();
    const auto *cached = qobject_cast<const ClientDataSet *>(ds);
    // An edit still in progress counts as pending even when changeCount() is 0. A dataset that is
    // not a ClientDataSet never has pending updates.
    const bool pending = active && cached && (editing || cached->changeCount() > 0);

    // Positions must match NavigateBtn. For a modifiable dataset with records, not being edited,
    // with bof() true and eof() false, this enables next, last, insert, delete, edit and refresh,
    // while first, prior, post and cancel stay off.
    const std::array<bool, buttonCount> enabled{
        active && !ds->bof(),            // first
        active && !ds->bof(),            // prior
        active && !ds->eof(),            // next
        active && !ds->eof(),            // last
        canModify,                       // insert
        canModify && !empty,             // delete
        canModify && !editing && !empty, // edit
        editing,                         // post
        editing,                         // cancel
        active && !editing,              // refresh
        pending,                         // apply updates
        pending,                         // cancel updates
    };
    for (int i = 0; i < buttonCount; ++i)
        m_buttons.at(i)->setEnabled(enabled.at(i));
}

// Can also be called from code, where the enabled state is not checked and the dataset itself
// decides whether to refuse. beforeAction is emitted even if the action then fails; clicked
// follows only when no exception was raised. Without a dataset neither signal is sent.
void TQNavegador::BtnClick(NavigateBtn button)
{
    DataSet *ds = m_dataSource ? m_dataSource->dataSet() : nullptr;
    if (!ds)
        return;
    emit beforeAction(button);
    try {
        switch (button) {
        case nbFirst:
            ds->first();
            break;
        case nbPrior:
            ds->prior();
            break;
        case nbNext:
            ds->next();
            break;
        case nbLast:
            ds->last();
            break;
        case nbInsert:
            ds->insert();
            break;
        case nbDelete:
            ds->deleteRecord();
            break;
        case nbEdit:
            ds->edit();
            break;
        case nbPost:
            ds->post();
            break;
        case nbCancel:
            ds->cancel();
            break;
        case nbRefresh:
            ds->refresh();
            break;
        case nbApplyUpdates:
            // On a dataset of another class the two update actions do nothing, yet still end in
            // clicked.
            if (auto *cached = qobject_cast<ClientDataSet *>(ds))
                cached->applyUpdates(-1);
            break;
        case nbCancelUpdates:
            if (auto *cached = qobject_cast<ClientDataSet *>(ds))
                cached->cancelUpdates();
            break;
        }
    } catch (const EAbort &) {
        // An abort ends the action quietly. The buttons are refreshed because the dataset may have
        // changed state before it stopped.
        updateButtons();
        return;
    } catch (const Exception &e) {
        // Refreshed before the message appears, so the buttons already match the dataset while the
        // dialog is shown.
        updateButtons();
        dialogs().error(e.message());
        return;
    }
    updateButtons();
    emit clicked(button);
}

} // namespace quorva
