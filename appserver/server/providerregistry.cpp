/*
 * Holds the fixed table of dataset providers and looks them up by name. The one shared registry is
 * built on the first call to standard() and stays unchanged afterwards, so callers can search it
 * without locking.
 */
#include "providerregistry.h"

namespace quorva::appserver {

const ProviderRegistry &ProviderRegistry::standard()
{
    // Initialisation of a local static runs once even when several threads arrive together. An
    // empty second value marks a provider that has no table.
    static const ProviderRegistry registry({
        {QStringLiteral("DtsPNmEasig"), QStringLiteral("NM_EASIG")},
        {QStringLiteral("DtsPTemporal"), {}},
        {QStringLiteral("DtsPAcNivel"), QStringLiteral("AC_NIVEL")},
        {QStringLiteral("DtsPNmPacar"), QStringLiteral("NM_PACAR")},
        {QStringLiteral("DtsPBiCargoRol"), QStringLiteral("BI_CARGO")},
        {QStringLiteral("DtsAcPlant"), QStringLiteral("AC_PLANT")},
        {QStringLiteral("DtsBiRtemp"), QStringLiteral("BI_RTEMP")},
        {QStringLiteral("DtsPEmpresa"), QStringLiteral("GN_EMPRE")},
        {QStringLiteral("DtsGnEmpre"), QStringLiteral("GN_EMPRE")},
        {QStringLiteral("DtsPGnUempr"), QStringLiteral("GN_UEMPR")},
        {QStringLiteral("DtsPExpExcel"), {}},
        {QStringLiteral("DtsPGnNotas"), QStringLiteral("GN_NOTAS")},
        {QStringLiteral("DtsPGnNfile"), QStringLiteral("GN_NFILE")},
        {QStringLiteral("DtsPGnConot"), QStringLiteral("GN_CONOT")},
        {QStringLiteral("DtsPExiste"), {}},
        {QStringLiteral("DtsPGnUsuar"), QStringLiteral("GN_USUAR")},
    });
    return registry;
}

// The result points into the registry's own list, so it must not outlive the registry. With names
// equal but for case, the first entry wins.
const ProviderDef *ProviderRegistry::find(const QString &name) const
{
    for (const ProviderDef &p : m_providers) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

} // namespace quorva::appserver
