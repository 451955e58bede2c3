/*
 * Builds a small non-modal wait window and keeps its elapsed time current with a one-second timer.
 * Showing it reads the start time from the injected clock and starts the timer; each tick works
 * out the text afresh from that start, and hiding it stops the timer. Ticks and repaints are
 * delivered when the busy code pumps events through keepPainting(), which shares one time mark
 * among all callers.
 */
#include "UGnEspera.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace quorva {

namespace {

qint64 monotonicMs()
{
    // The clock starts at the first call, so a reading has meaning as a difference from another
    // reading.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

TFrmEspera::TFrmEspera(QWidget *owner)
    : QDialog(owner)
    , m_clock(monotonicMs)
{
    setObjectName(QStringLiteral("FrmEspera"));
    setWindowTitle(QStringLiteral("Procesando"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(4);
    m_message = new QLabel(QStringLiteral("Exportando a Excel, espere un momento por favor."), this);
    m_message->setObjectName(QStringLiteral("LblMensaje"));
    m_message->setAlignment(Qt::AlignCenter);
    m_elapsed = new QLabel(elapsedText(0), this);
    m_elapsed->setObjectName(QStringLiteral("LblTiempo"));
    m_elapsed->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("PrgBrEspera"));
    m_progress->setRange(0, 0); // no end known: the bar moves continuously
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(16);
    layout->addWidget(m_message);
    layout->addWidget(m_elapsed);
    layout->addWidget(m_progress);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TFrmEspera::Timer1Timer);

    // The window is 267 × 75 unless the message needs more room in the user's font.
    resize(qMax(267, layout->sizeHint().width()), qMax(75, layout->sizeHint().height()));
}

QString TFrmEspera::elapsedText(qint64 seconds)
{
    // Hours are neither padded nor wrapped: 3909 seconds give 3909 / 3600 = 1, 65 % 60 = 5 and
    // 3909 % 60 = 9, so "1h:05m:09s".
    return QStringLiteral("%1h:%2m:%3s")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TFrmEspera::elapsed() const
{
    return m_elapsed->text();
}

void TFrmEspera::keepPainting()
{
    static QElapsedTimer last;
    if (last.isValid() && last.elapsed() < 40)
        return;
    // Restarted before the events run: a timer tick delivered inside them calls back here and is
    // turned away by the 40 ms check.
    last.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFrmEspera::Timer1Timer()
{
    m_elapsed->setText(elapsedText(qMax<qint64>(0, m_clock() - m_shownAt) / 1000));
    m_elapsed->repaint();
    keepPainting();
}

void TFrmEspera::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Taken after the first painting, so the time that painting needs is not counted.
    m_shownAt = m_clock();
    m_elapsed->setText(elapsedText(0));
    m_timer->start();
    m_progress->setValue(m_progress->value() + 1);
}

void TFrmEspera::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QDialog::hideEvent(event);
}

} // namespace quorva
