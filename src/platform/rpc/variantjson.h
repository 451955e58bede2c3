#pragma once

#include "platform/core/variant.h"

#include <QJsonValue>
#include <QString>

namespace quorva {

// Variants as JSON, for people and shell scripts (quorva-rpc's arguments and output).
//
//   null                     null
//   unassigned               {"$empty": true}
//   Boolean, text            JSON Boolean, JSON string
//   integers, Double         JSON numbers; reading, a number without fraction or exponent becomes Int32
//                            when it fits and Int64 otherwise, any other number a Double ("3.0" too,
//                            which only parse() can see: fromJson() gets whole numbers as integers)
//   Currency                 {"$currency": "1234.5600"} (exact decimal text; reading also takes a number)
//   DateTime                 {"$date": "YYYY-MM-DDTHH:MM:SS.mmm"} (reading also takes the date alone)
//   Bytes                    {"$bytes": "<base64>"}
//   Array                    JSON array
// Reading also takes {"$int16": n}, {"$int64": n} and {"$double": n} to ask for a type explicitly.
// Reading throws Exception for anything else, naming the fault.
class VariantJson
{
public:
    static QJsonValue toJson(const Variant &value);
    static Variant fromJson(const QJsonValue &value);
    // One JSON text holding one value of any kind (a bare number or string too).
    static Variant parse(const QString &text);
};

} // namespace quorva
