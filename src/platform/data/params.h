#pragma once

#include "platform/data/provider.h"

#include <QString>
#include <QStringList>

namespace quorva {

// Helpers over ParamList, the statement parameters a dataset sends with its command text.
//
// Parameter names are compared without regard to case. A statement names its parameters as ":NAME"
// (a colon, then a letter or underscore, then letters, digits and underscores); text inside single or
// double quotes, a doubled colon ("::") and a colon followed by anything else are not parameters.
namespace params {

// The parameter names of a statement, in order of first appearance, each once.
QStringList parseNames(const QString &commandText);

// The parameters of commandText: one Input parameter per name in order of first appearance. A parameter
// of `previous` with the same name keeps its type, kind and value.
ParamList fromCommandText(const QString &commandText, const ParamList &previous = {});

// fromCommandText() for a statement whose names are known already (parseNames() of it).
ParamList fromNames(const QStringList &names, const ParamList &previous);

// Whether a and b are the same text, or one is the other with a final CR LF (as the lines of a dataset
// give a statement back): such texts name the same parameters, since a line break is no part of a name.
bool sameButAFinalLineBreak(const QString &a, const QString &b);

// nullptr when there is no such parameter.
Param *find(ParamList &list, const QString &name);
const Param *find(const ParamList &list, const QString &name);
// Raises EDatabaseError "No se encontró el parámetro 'NAME'" when there is no such parameter.
Param &byName(ParamList &list, const QString &name);

// The value converted to the parameter's declared type (text, 16/32/64-bit integer, float, currency,
// Boolean, date without time, time of day, date-time, bytes). Empty and null pass unchanged; a value
// that cannot be converted raises the platform's conversion error.
Variant convertToType(FieldType type, const Variant &value);

// True for a parameter whose value goes to the server (Input, InputOutput and Unknown).
bool isInput(const Param &param);
// True when the parameter has no value to send: unassigned or null.
bool isUnset(const Param &param);

} // namespace params
} // namespace quorva
