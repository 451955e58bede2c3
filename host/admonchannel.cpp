/*
 * Listens on a local socket named after the process id, publishes the socket's full name in the
 * registry and turns complete text lines from clients into Qt signals. Connections and data are
 * handled in socket signal handlers, so messages are received only while events are processed. The
 * destructor touches the registry only after start() has succeeded.
 */
#include "admonchannel.h"

#include "platform/core/exception.h"
#include "platform/core/registry.h"

#include <QCoreApplication>
#include <QLocalSocket>

namespace quorva {

namespace {
const QString key = QStringLiteral("\\SOFTWARE\\QUORVA");
const QString value = QStringLiteral("ADMON");
} // namespace

AdmonChannel::AdmonChannel(QObject *parent)
    : QObject(parent)
{
    // Only this user's processes may talk to the channel.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            readFrom(socket); // what arrived before the connection was taken
        }
    });
}

AdmonChannel::~AdmonChannel()
{
    if (!m_published)
        return;
    try {
        Registry registry;
        if (registry.readString(key, value) == m_name)
            registry.deleteValue(key, value);
    } catch (const Exception &) {
        // A registry that cannot be written keeps a stale name; the next host replaces it.
    }
}

bool AdmonChannel::start()
{
    m_name = QStringLiteral("quorva-admon-%1").arg(QCoreApplication::applicationPid());
    // A dead process with the same id may have left its socket file behind, which would make
    // listen() fail.
    QLocalServer::removeServer(m_name);
    if (!m_server.listen(m_name)) {
        m_error = m_server.errorString();
        return false;
    }
    // The registry gets the full name, and the destructor compares against it, so it must replace
    // the short one before the write.
    m_name = m_server.fullServerName();
    try {
        Registry().writeString(key, value, m_name);
        m_published = true;
    } catch (const Exception &e) {
        m_error = e.message();
        return false;
    }
    return true;
}

void AdmonChannel::readFrom(QLocalSocket *socket)
{
    // An unfinished line stays buffered until a later readyRead completes it.
    while (socket->canReadLine()) {
        const QStringList parts = QString::fromUtf8(socket->readLine()).trimmed().split(u' ');
        bool okMessage = false;
        bool okWindow = false;
        const int message = parts.value(0).toInt(&okMessage);
        // value() yields an empty text for a missing part, so "1029" alone fails the conversion
        // instead of reading out of range.
        const quint64 window = parts.value(1).toULongLong(&okWindow);
        if (parts.size() != 2 || !okMessage || !okWindow)
            continue;
        if (message == 1029)
            emit announced(window);
        else if (message == 1030)
            emit linked(window);
        else if (message == 1031)
            emit ended(window);
    }
}

} // namespace quorva
