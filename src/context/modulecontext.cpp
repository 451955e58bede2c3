/*
 * Holds the single context object of the module and fills it from what the host passes at load.
 * storeLoadArguments copies the arguments, reducing the filter and splitting the version on the
 * way. applyProfile reads the profile stored there, so it has to run afterwards. The parsing and
 * height functions work only on their parameters.
 */
#include "context/modulecontext.h"

#include "platform/core/exception.h"
#include "platform/core/strings.h"

#include <QStringList>
#include <algorithm>

namespace quorva {

ModuleContext &moduleContext()
{
    // Built on the first call; every caller gets a reference to this same object.
    static ModuleContext context;
    return context;
}

void storeLoadArguments(ModuleContext &context, const LoadArguments &arguments)
{
    context.gStServidorApl = arguments.servidorApl;
    context.gStParUsuario = arguments.usuario;
    context.gStParCredencial = arguments.credencial;
    context.gStPerfilUsuario = arguments.perfil;
    context.gStFiltroInicial = arguments.filtro;
    context.gStContextoHost = arguments.contextoHost;
    // A filter that has text but no AND token ends up empty here, while a blank one stays as
    // given.
    if (!trim(context.gStFiltroInicial).isEmpty())
        context.gStFiltroInicial = reduceInitialFilter(context.gStFiltroInicial);
    context.gStProtocolo = arguments.protocolo;
    context.gStServerGuid = QString::fromUtf16(ServerIdentity::ServerGuid);
    context.gStServerName = QString::fromUtf16(ServerIdentity::ServerName);
    context.gStServerGuidNet = QString::fromUtf16(ServerIdentity::ServerGuidNet);
    context.gStServerNameNet = QString::fromUtf16(ServerIdentity::ServerNameNet);
    context.gStPublicKeyToken = QString::fromUtf16(ServerIdentity::PublicKeyToken);
    const auto [version, date] = splitClientVersion(arguments.version);
    context.gStVersionCliente = version;
    context.gStFechaCliente = date;
}

QString reduceInitialFilter(const QString &filter)
{
    // The scan keeps the suite's exact behaviour, odd corners included (a quote inside a word drops the
    // word's first character), because hosts build their filters against that behaviour. Every pass
    // shortens the text, so the loop ends.
    QStringList tokens;
    QString text = filter;
    while (!trim(text).isEmpty()) {
        QString token;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c != u' ' && c != u'"')
                token += c;
            // The second test ends the last word, which has no space after it: the token then
            // equals all that is left.
            if (c == u' ' || trim(token) == trim(text)) {
                tokens.append(trim(token));
                if (!token.isEmpty()) {
                    const qsizetype at = text.indexOf(token);
                    text.remove(at, token.size());
                }
                text = trim(text);
                break;
            }
            // For CODE = 1 "AND X = 2" the tokens are CODE, =, 1 and then the whole phrase AND X =
            // 2, which becomes the result. Without the quotes only the bare word AND would be
            // returned.
            if (c == u'"') {
                text.remove(0, 1);
                const qsizetype closing = text.indexOf(u'"');
                // Without a closing quote an empty token is recorded and the rest is scanned again
                // as plain words.
                if (closing < 0) {
                    tokens.append(QString());
                    text = trim(text);
                } else {
                    tokens.append(trim(text.left(closing)));
                    text = trim(text.mid(closing + 1));
                }
                break;
            }
        }
    }
    // Going backwards makes the last match win. Only the first three letters count, so a word such
    // as ANDES matches too.
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
        if (upperCase(tokens.at(i)).startsWith(u"AND"))
            return tokens.at(i);
    }
    return QString();
}

std::pair<QString, QString> splitClientVersion(const QString &text)
{
    const qsizetype at = text.indexOf(u';');
    if (at < 0)
        return {text, QString()};
    // "7.2;A;B" gives "7.2" and "A;B".
    return {text.left(at), text.mid(at + 1)};
}

std::optional<ProfileValues> deriveProfile(const QString &perfil)
{
    if (perfil.isEmpty())
        return std::nullopt;
    // A "C" anywhere wins over an earlier "D" or "A": the letters are searched one after the other, not
    // as a set.
    qsizetype at = perfil.indexOf(u'C');
    if (at < 0)
        at = perfil.indexOf(u'D');
    if (at < 0)
        at = perfil.indexOf(u'A');
    if (at < 0)
        throw Exception(QStringLiteral("Tipo de Usuario Invalido"));
    // "12D" gives position 3, company "12" and type "D".
    return ProfileValues{static_cast<int>(at) + 1, perfil.left(at), perfil.mid(at, 1)};
}

int applyProfile(ModuleContext &context)
{
    // A profile without a type letter throws here, before any field of the context has changed.
    const std::optional<ProfileValues> values = deriveProfile(context.gStPerfilUsuario);
    if (!values)
        return 0;
    context.gStCodEmpr = values->codEmpr;
    context.gStCodEmprInicial = values->codEmpr;
    context.gStTipoUsuario = values->tipoUsuario;
    return values->typePosition;
}

int masterFormMaximumHeight(int alto, std::optional<int> workflowPanelHeight)
{
    // With alto 600 and a panel of 101 the result is 600 + 101 + 50 = 751; without a panel it is
    // 582.
    const int height =
        workflowPanelHeight ? alto + *workflowPanelHeight + *workflowPanelHeight / 2 : alto - 18;
    // A negative constraint is not a size; Qt would warn and clamp it anyway.
    return std::max(height, 0);
}

} // namespace quorva
