#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

namespace quorva {

// The wait window long work shows while it runs: caption "Procesando", a message, the time since it was
// shown ("0h:05m:09s") and a bar that keeps moving. The module has no worker threads, so the work runs
// on the window's own thread and must let the window paint: call keepPainting() between records.
//
// Child object names: LblMensaje, LblTiempo, PrgBrEspera, Timer1.
class TFrmEspera : public QDialog
{
    Q_OBJECT

public:
    // Milliseconds on a clock that only moves forward; tests give one of their own.
    using Clock = std::function<qint64()>;

    explicit TFrmEspera(QWidget *owner = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // "Hh:MMm:SSs" for a number of seconds.
    static QString elapsedText(qint64 seconds);
    QString elapsed() const;

    // Lets the windows paint and the wait window's timer tick, at most every few hundredths of a second
    // however often it is called, so a loop may call it for every record. Clicks and keys wait until the
    // work is over: a click now would start a second piece of work inside the first.
    static void keepPainting();

    // One tick of the timer: the elapsed label shows the time since the window was shown.
    void Timer1Timer();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Clock m_clock;
    qint64 m_shownAt = 0;
    QLabel *m_message = nullptr;
    QLabel *m_elapsed = nullptr;
    QProgressBar *m_progress = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace quorva
