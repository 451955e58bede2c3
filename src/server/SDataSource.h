#pragma once

#include "platform/data/datasource.h"

#include <QPointer>

namespace quorva {

// A data source that names the navigator bar that moves its dataset. The reference is all it adds: it
// follows the navigator's lifetime (null once the navigator is destroyed) and has no behaviour.
class SDataSource : public DataSource
{
    Q_OBJECT

public:
    explicit SDataSource(QObject *parent = nullptr);

    QObject *sNavigator() const { return m_sNavigator; }
    void setSNavigator(QObject *navigator) { m_sNavigator = navigator; }

private:
    QPointer<QObject> m_sNavigator;
};

} // namespace quorva
