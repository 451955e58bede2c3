#pragma once

#include <QList>
#include <QString>

namespace quorva::appserver {

// A named dataset provider of the application server. Clients send their own statement with most
// requests; the provider's table gives the statement used when they send none, and the table a delta
// goes to when the statement names none.
struct ProviderDef
{
    QString name;
    QString table; // empty: the provider has no statement of its own (scratch queries)
};

// The providers the module's datasets name. Names match without regard to case.
class ProviderRegistry
{
public:
    static const ProviderRegistry &standard();

    explicit ProviderRegistry(QList<ProviderDef> providers)
        : m_providers(std::move(providers))
    {}
    const ProviderDef *find(const QString &name) const; // null for a name it does not know
    const QList<ProviderDef> &providers() const { return m_providers; }

private:
    QList<ProviderDef> m_providers;
};

} // namespace quorva::appserver
