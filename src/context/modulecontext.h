#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace quorva {

// The module-wide context values: what the host passed when it loaded the module, the identity of the
// application-server objects, and what the main window derives before and during the login. One
// instance per loaded module (moduleContext()); every access comes from the host's GUI thread, so there
// is no locking. All values are empty until the first load; unloading keeps them and a new load
// overwrites them.
struct ModuleContext
{
    QString gStProtocolo;    // "DCOM" for a direct connection; anything else goes through the bridge
    QString gStContextoHost; // opaque text of the host, sent unchanged with the login
    QString gStServidorApl;  // computer (or address) of the application server
    // The user and credential arguments exactly as the host passed them; the main window takes them over
    // into gStUsuario and gStCredencial only when they are not empty.
    QString gStParUsuario;
    QString gStParCredencial;
    QString gStUsuario;
    QString gStCredencial; // never shown, logged or written anywhere by the module
    QString gStPerfilUsuario;
    QString gStCodEmpr;
    QString gStCodEmprInicial;
    QString gStTipoUsuario;
    QString gStFiltroInicial;
    QString gStVersionCliente;
    QString gStFechaCliente;
    QString gStServerGuid;
    QString gStServerName;
    QString gStServerGuidNet;
    QString gStServerNameNet;
    QString gStPublicKeyToken;
    QString gStPrograma;
    QString gStUsuarioWindows;
    QString gStIpCliente;
};

ModuleContext &moduleContext();

// The constants of the application-server objects.
namespace ServerIdentity {
// The remote data module, reached directly ("DCOM").
inline constexpr char16_t ServerGuid[] = u"{055FAD0A-8C93-40FA-A7DC-A9946D7377CD}";
inline constexpr char16_t ServerName[] = u"QNmEasig.QNmEasigDmr";
// The local bridge object.
inline constexpr char16_t ServerGuidNet[] = u"{603CE678-4DFB-471F-9DC4-FE693E305DDC}";
inline constexpr char16_t ServerNameNet[] = u"QNmEasigBD.QNmEasig";
inline constexpr char16_t PublicKeyToken[] = u"7c41e09ab2d65f38";
} // namespace ServerIdentity

// Load arguments 2 to 9 in the host's positional order.
struct LoadArguments
{
    QString protocolo;
    QString contextoHost;
    QString servidorApl;
    QString usuario;
    QString credencial;
    QString perfil;
    QString filtro;
    QString version;
};

// Stores the load arguments in `context`: the texts as given, the initial filter reduced by the AND
// rule when it is not blank, the five server constants, and the version split into version and date.
void storeLoadArguments(ModuleContext &context, const LoadArguments &arguments);

// The AND rule: the filter text is cut into words and double-quoted phrases, and the result is the
// last of them whose upper-case form begins with "AND", or an empty text when none does.
QString reduceInitialFilter(const QString &filter);

// "version;date" split at the first ";": the version and the rest (which may hold further ";"). Without
// a ";" the date is empty.
std::pair<QString, QString> splitClientVersion(const QString &text);

// What the profile text says before the login: the 1-based position of the user type letter (the first
// "C" anywhere, else the first "D", else the first "A"), the company digits before it and the letter.
struct ProfileValues
{
    int typePosition = 0;
    QString codEmpr;
    QString tipoUsuario;
    bool operator==(const ProfileValues &) const = default;
};

// std::nullopt for an empty profile. Throws Exception("Tipo de Usuario Invalido") for a profile without
// any of the three letters.
std::optional<ProfileValues> deriveProfile(const QString &perfil);

// Applies deriveProfile to context.gStPerfilUsuario: fills gStCodEmpr, gStCodEmprInicial and
// gStTipoUsuario and returns the type letter's position (0 for an empty profile, which changes nothing).
int applyProfile(ModuleContext &context);

// The maximum height of the module's main window for the host's available height `alto`: alto + h + h / 2
// (integer division) with h the height of the workflow panel while the window shows one, else alto − 18;
// never below zero.
int masterFormMaximumHeight(int alto, std::optional<int> workflowPanelHeight);

} // namespace quorva
