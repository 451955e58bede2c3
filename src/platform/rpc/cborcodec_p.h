#pragma once

#include "platform/rpc/rpc.h"

#include <QByteArray>
#include <QString>

namespace quorva::cbordetail {

// The general readers behind CborCodec::decodeRequest and decodeReply, without the fast road those take
// first for the forms our encoder writes. Whatever the input, both roads must give the same answer; the
// tests hold them to it.
bool decodeRequestGeneral(const QByteArray &data, RpcRequest &out, QString *error) noexcept;
bool decodeReplyGeneral(const QByteArray &data, RpcReply &out, QString *error) noexcept;

} // namespace quorva::cbordetail
