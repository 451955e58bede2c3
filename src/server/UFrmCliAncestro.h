#pragma once

#include "platform/core/variant.h"

#include <QString>
#include <QWidget>

namespace quorva {

class SDCOMConnection;

// The ancestor of the suite's client forms (the master form derives from it). Its generic remote
// functions need no form instance.
class TFrmCliAncestro : public QWidget
{
    Q_OBJECT

public:
    explicit TFrmCliAncestro(QWidget *parent = nullptr);

    // Runs the server's generic function `functionName` through the server method
    // Generic(request, reply) of `connection`:
    //  - request is [functionName, the elements of `input`…]; an input that is empty or not an array
    //    adds nothing;
    //  - the status is Generic's result as an integer;
    //  - results becomes an empty array; when the reply is a non-empty array, error becomes its element 0
    //    and, when it has more elements, results holds elements 1.. in order;
    //  - when anything raises (the call, a result that is no integer, an element 0 that is no text) and
    //    error is still blank, error becomes "Error al llamar la función remota '<functionName>'" CR LF
    //    "Error: <message>"; the status is then 1. error and results otherwise keep what they held.
    // Returns the status.
    static int ExecRemoteFunctionTS(SDCOMConnection &connection, const QString &functionName, QString &error,
                                    Variant &results, const Variant &input);
    // The same after clearing error and results (results becomes unassigned).
    static int ExecRemoteFunction(SDCOMConnection &connection, const QString &functionName, QString &error,
                                  Variant &results, const Variant &input);
};

} // namespace quorva
