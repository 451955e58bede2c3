/*
 * Calls a named server function through the single remote method Generic, packing the name and
 * inputs into one array and splitting the reply into an error text and result values.
 * ExecRemoteFunction() clears both outputs and then delegates to ExecRemoteFunctionTS(), which
 * does the work and turns exceptions into status 1.
 */
#include "UFrmCliAncestro.h"

#include "SDCOMConnection.h"
#include "platform/core/exception.h"

namespace quorva {

TFrmCliAncestro::TFrmCliAncestro(QWidget *parent)
    : QWidget(parent)
{}

int TFrmCliAncestro::ExecRemoteFunctionTS(SDCOMConnection &connection, const QString &functionName,
                                          QString &error, Variant &results, const Variant &input)
{
    try {
        VariantList request{functionName};
        if (input.isArray())
            request.append(input.toList());
        // The second slot starts unassigned and is read back after the call as the reply.
        VariantList args{Variant(request), Variant()};
        const int status = connection.AppServer().call(QStringLiteral("Generic"), args).toInt();

        results = Variant::array();
        const Variant &reply = args.at(1);
        if (reply.isArray() && reply.arraySize() > 0) {
            error = reply.at(0).toString();
            // Element 0 is the error text, so a reply of three elements has high bound 2 and gives
            // two results.
            const int k = reply.highBound();
            if (k > 0) {
                VariantList values;
                values.reserve(k);
                for (int i = 1; i <= k; ++i)
                    values.append(reply.at(i));
                results = Variant(values);
            }
        }
        return status;
    } catch (const Exception &e) {
        // An error text the server already gave says more than the call's failure does.
        if (error.trimmed().isEmpty())
            error = QStringLiteral("Error al llamar la función remota '%1'\r\nError: %2")
                        .arg(functionName, e.message());
        return 1;
    } catch (const std::exception &e) {
        if (error.trimmed().isEmpty())
            error = QStringLiteral("Error al llamar la función remota '%1'\r\nError: %2")
                        .arg(functionName, QString::fromUtf8(e.what()));
        return 1;
    }
}

int TFrmCliAncestro::ExecRemoteFunction(SDCOMConnection &connection, const QString &functionName,
                                        QString &error, Variant &results, const Variant &input)
{
    // Without this, text left from an earlier call would keep a new failure's message from being
    // written.
    error.clear();
    results = Variant();
    return ExecRemoteFunctionTS(connection, functionName, error, results, input);
}

} // namespace quorva
