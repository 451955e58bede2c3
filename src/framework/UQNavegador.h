#pragma once

#include "platform/data/datasource.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <initializer_list>

class QToolButton;

namespace quorva {

// The record navigator of the suite's windows: twelve flat buttons side by side from the left, each
// 24 pixels wide and as high as the navigator (18 by default), with the glyph "dbn_<name>" and a hint
// of its own. The buttons follow the dataset of the data source: moving back is off at the first
// record, forward at the last, editing buttons off while the dataset cannot be modified, post and cancel
// on only while a record is edited, applying and cancelling updates only while changes are pending.
//
// Button object names: nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel,
// nbRefresh, nbApplyUpdates, nbCancelUpdates. A failing action (a rule refusing the post, a server
// error) reaches the user through the dialogs service; an aborted one says nothing.
class TQNavegador : public QWidget
{
    Q_OBJECT

public:
    enum NavigateBtn {
        nbFirst,
        nbPrior,
        nbNext,
        nbLast,
        nbInsert,
        nbDelete,
        nbEdit,
        nbPost,
        nbCancel,
        nbRefresh,
        nbApplyUpdates,
        nbCancelUpdates,
    };
    Q_ENUM(NavigateBtn)
    static constexpr int buttonCount = 12;

    // A set of buttons, as the suite's VisibleButtons is.
    class NavigateButtons
    {
    public:
        NavigateButtons() = default;
        NavigateButtons(std::initializer_list<NavigateBtn> buttons)
        {
            for (NavigateBtn b : buttons)
                insert(b);
        }
        bool contains(NavigateBtn b) const { return (m_bits >> b) & 1U; }
        NavigateButtons &insert(NavigateBtn b)
        {
            m_bits |= 1U << b;
            return *this;
        }
        NavigateButtons &remove(NavigateBtn b)
        {
            m_bits &= ~(1U << b);
            return *this;
        }
        int count() const { return __builtin_popcount(m_bits); }
        bool operator==(const NavigateButtons &) const = default;

    private:
        unsigned m_bits = 0;
    };

    static NavigateButtons allButtons();
    // The buttons a navigator shows unless told otherwise: all but the two of cached updates.
    static NavigateButtons defaultButtons();

    explicit TQNavegador(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_dataSource; }
    void setDataSource(DataSource *source);

    NavigateButtons VisibleButtons() const { return m_visible; }
    void setVisibleButtons(NavigateButtons buttons);

    // One hint per button, in button order; an empty entry keeps the button's own hint.
    QStringList Hints() const;
    void setHints(const QStringList &hints);
    static QString defaultHint(NavigateBtn button);
    static QString glyphName(NavigateBtn button);

    QToolButton *button(NavigateBtn button) const { return m_buttons.at(button); }
    // What pressing the button does.
    void BtnClick(NavigateBtn button);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Before the dataset is told (the suite's BeforeAction) and after (OnClick).
    void beforeAction(quorva::TQNavegador::NavigateBtn button);
    void clicked(quorva::TQNavegador::NavigateBtn button);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateButtons();
    void layoutButtons();

    QPointer<DataSource> m_dataSource;
    NavigateButtons m_visible;
    std::array<QToolButton *, buttonCount> m_buttons{};
    QStringList m_hints;
};

} // namespace quorva
