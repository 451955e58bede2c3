#include "UDateInfo.h"

#include "platform/core/datetime.h"
#include "platform/core/format.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>

namespace quorva {

namespace {

const QColor titleColour(47, 124, 187);

// The date the calendar opens on, handed over by GetDate before the window is shown.
QString g_startDate;

// A month calendar whose days of the neighbouring months are greyed, so the month shown stands out.
class MonthCalendar : public QCalendarWidget
{
public:
    using QCalendarWidget::QCalendarWidget;

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override
    {
        if (date.month() == monthShown() || date == selectedDate()) {
            QCalendarWidget::paintCell(painter, rect, date);
            return;
        }
        painter->save();
        painter->fillRect(rect, Qt::white);
        painter->setPen(QColor(192, 192, 192));
        painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
        painter->restore();
    }
};

} // namespace

TQuorvaDate::TQuorvaDate(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("QuorvaDate"));
    setWindowTitle(QStringLiteral("Quorva Calendario"));
    setFixedSize(220, 228);
    setModal(true);

    auto *caption = new QLabel(windowTitle(), this);
    caption->setObjectName(QStringLiteral("LblTitulo"));
    QFont captionFont = caption->font();
    captionFont.setBold(true);
    caption->setFont(captionFont);
    caption->setGeometry(10, 4, 170, 20);

    m_close = new QPushButton(QStringLiteral("X"), this);
    m_close->setObjectName(QStringLiteral("BtnCerrar"));
    m_close->setFlat(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setAutoDefault(false);
    m_close->setToolTip(QStringLiteral("Cancelar"));
    m_close->setGeometry(194, 4, 20, 20);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    m_calendar = new MonthCalendar(this);
    m_calendar->setObjectName(QStringLiteral("MnthClndrQuorva"));
    m_calendar->setGeometry(6, 28, 208, 160);
    m_calendar->setLocale(QLocale(QLocale::Spanish));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Three-letter names do not fit seven columns of a 220-pixel window in a bold font.
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    m_calendar->setGridVisible(false);
    QFont bold = m_calendar->font();
    bold.setBold(true);
    m_calendar->setFont(bold);
    // The style's own look is switched off so that these colours apply: a white month, window-coloured
    // surroundings, the title in white on blue.
    m_calendar->setStyleSheet(QStringLiteral(
        "QWidget#qt_calendar_navigationbar { background-color: rgb(47, 124, 187); }"
        "QWidget#qt_calendar_navigationbar QToolButton { color: white; background: transparent;"
        " border: none; font-weight: bold; }"
        "QWidget#qt_calendar_navigationbar QToolButton:hover { background: rgb(70, 145, 205); }"
        "QWidget#qt_calendar_navigationbar QSpinBox { color: black; background: white; }"
        "QAbstractItemView { background-color: white; color: palette(window-text);"
        " selection-background-color: rgb(47, 124, 187); selection-color: white; }"));
    QTextCharFormat weekday;
    weekday.setForeground(palette().color(QPalette::WindowText));
    m_calendar->setWeekdayTextFormat(Qt::Saturday, weekday);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, weekday);
    QTextCharFormat header;
    header.setForeground(palette().color(QPalette::WindowText));
    header.setFontWeight(QFont::Bold);
    m_calendar->setHeaderTextFormat(header);
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);

    m_accept = new QPushButton(QStringLiteral("&Aceptar"), this);
    m_accept->setObjectName(QStringLiteral("BtnAceptar"));
    m_accept->setDefault(true);
    m_accept->setGeometry(72, 196, 76, 26);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);

    setRoundedCorners(width() / 10, height() / 10);
}

QString TQuorvaDate::selectedText() const
{
    return dateToStr(DateTime::fromQDate(m_calendar->selectedDate()));
}

void TQuorvaDate::GetDate(QString &text, int maxLength, QWidget *owner)
{
    g_startDate = text;
    TQuorvaDate dialog(owner);
    const QString result =
        dialog.exec() == QDialog::Accepted ? dialog.selectedText() : QStringLiteral("Unknown");
    text = result.left(maxLength);
}

void TQuorvaDate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    setRoundedCorners(17, 17);
    DateTime start;
    const QDate date = tryStrToDate(g_startDate, start) ? start.toQDate() : QDate::currentDate();
    m_calendar->setSelectedDate(date);
    m_calendar->setCurrentPage(date.year(), date.month());
    m_calendar->setFocus();
    QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (screen) {
        QRect frame = rect();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TQuorvaDate::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The window has no frame of its own; a line in the title colour keeps it apart from what is behind.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(titleColour, 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8.5, 8.5);
}

// The rounding is given as the suite does, by the width and height of the corner's ellipse.
void TQuorvaDate::setRoundedCorners(int ellipseWidth, int ellipseHeight)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), ellipseWidth / 2.0, ellipseHeight / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace quorva
