#pragma once

#include <QDialog>

class QCalendarWidget;
class QPushButton;

namespace quorva {

// The suite's calendar: a borderless window with rounded corners holding a month calendar, a flat "X"
// that cancels and the default button "&Aceptar". Double-clicking a day (or Return on it) accepts.
//
// Child object names: MnthClndrQuorva (the calendar), BtnAceptar, BtnCerrar.
class TQuorvaDate : public QDialog
{
    Q_OBJECT

public:
    explicit TQuorvaDate(QWidget *owner = nullptr);

    // Shows the calendar on the date text (the process-wide short date format; today when it is not a
    // date) and puts the chosen date back into text as the short date text, or "Unknown" when the user
    // cancelled; never longer than maxLength.
    static void GetDate(QString &text, int maxLength = 255, QWidget *owner = nullptr);

    QCalendarWidget *calendar() const { return m_calendar; }
    // The day chosen, as a short date text.
    QString selectedText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setRoundedCorners(int ellipseWidth, int ellipseHeight);

    QCalendarWidget *m_calendar = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace quorva
