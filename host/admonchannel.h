#pragma once

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace quorva {

// The host as the suite's administration window: a local channel that module windows send their two
// messages to, one line "<message> <window id>" each: 1029 (WM_USER + 5) announces a window that the
// administration started, 1030 (WM_USER + 6) links a window opened with an initial filter, 1031 tells of a
// window that closed itself on a configuration error of its components. The channel's
// name is published as the string value "ADMON" of \SOFTWARE\QUORVA in the per-user registry while the
// host runs, so the module finds it; the value is removed again when the host ends, unless another host
// has published its own meanwhile. Lines that are not two numbers are ignored.
class AdmonChannel : public QObject
{
    Q_OBJECT
public:
    explicit AdmonChannel(QObject *parent = nullptr);
    ~AdmonChannel() override;

    // Listens and publishes the channel; false with errorString() when neither works.
    bool start();
    QString name() const { return m_name; }
    QString errorString() const { return m_error; }

signals:
    void announced(quint64 window);
    void linked(quint64 window);
    void ended(quint64 window);

private:
    void readFrom(class QLocalSocket *socket);

    QLocalServer m_server;
    QString m_name;
    QString m_error;
    bool m_published = false;
};

} // namespace quorva
