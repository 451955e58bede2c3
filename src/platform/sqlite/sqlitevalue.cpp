/*
 * Picks one sqlite3_bind call by the variant's type and hands its result code straight back, so a
 * failed bind shows only in the return value. Int16, Int32 and Int64 all go through the 64-bit
 * call, so no integer is narrowed.
 */
#include "sqlitevalue.h"

#include "platform/core/timestamptext.h"

#include <sqlite3.h>

namespace quorva {

int bindSqliteValue(sqlite3_stmt *statement, int index, const Variant &value)
{
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Null:
        return sqlite3_bind_null(statement, index);
    case VarType::Bool:
        return sqlite3_bind_int(statement, index, value.toBool() ? 1 : 0);
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int64:
        return sqlite3_bind_int64(statement, index, value.toInt64());
    case VarType::Double:
    case VarType::Currency:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case VarType::String: {
        const QByteArray utf8 = value.toString().toUtf8();
        // The buffer is a local that dies on return, so SQLITE_TRANSIENT is needed to make SQLite
        // copy it first; the same holds for date-times and blobs.
        return sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case VarType::DateTime: {
        const QByteArray text = timestampToText(value.toDateTime()).toLatin1();
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    case VarType::Bytes: {
        const QByteArray bytes = value.toBytes();
        return sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    // Nothing is bound here, so the parameter keeps whatever binding it had before.
    case VarType::Array:
        break;
    }
    return SQLITE_MISMATCH;
}

} // namespace quorva
