#pragma once

#include "platform/core/variant.h"
#include "sessionstore.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quorva::appserver {

class Database;

// A company's payroll variable (VAL_VARI of NM_VARIG) and parameter (VAL_PARA of QV_PARAM) by code,
// trimmed; none when the company has no such row.
std::optional<QString> companyVariable(Database &database, int company, const QString &code);
std::optional<QString> companyParameter(Database &database, int company, const QString &code);

// Generic([name, inputs…], reply): a table of named server functions that clients call without a
// method of their own. The result is the status, 0 done and 1 refused; the reply is [error text,
// results…] with an empty error text when done. Names ignore case.
//
//   FechaServidor()                   [the server's date and time]
//   VersionServidor()                 [the server's version]
//   MotorBaseDatos()                  [engine code, database name, database server]
//   VariableEmpresa(company, code)    [VAL_VARI of NM_VARIG]; "Variable [X] No Existe",
//                                     "Valor de la Variable [X] No Definido"
//   ParametroEmpresa(company, code)   [VAL_PARA of QV_PARAM]; "El parámetro X no existe en la empresa N"
//   Funciones()                       [the names of this table, in order]
//
// An unknown name gives status 1 and "Función remota desconocida: 'X'"; inputs of the wrong count or
// kind give status 1 and a message naming the function.
class GenericFunctions
{
public:
    struct Outcome
    {
        int status = 0;
        VariantList reply; // [error text, results…]
    };
    static Outcome call(Database &database, const SessionInfo &session, const VariantList &request);
    static QStringList names();
};

} // namespace quorva::appserver
