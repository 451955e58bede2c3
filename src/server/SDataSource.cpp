/*
 * Hands the parent to DataSource; the navigator reference starts out null.
 */
#include "SDataSource.h"

namespace quorva {

SDataSource::SDataSource(QObject *parent)
    : DataSource(parent)
{}

} // namespace quorva
