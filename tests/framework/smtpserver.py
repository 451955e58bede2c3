#!/usr/bin/python3
"""A real SMTP server on a free loopback port for the notes mail tests.

Modes: plain (optionally with AUTH), tls (implicit TLS from the first byte), starttls (STARTTLS required
before MAIL), silent (accepts connections and never answers). Prints "READY <port>" once listening. Every
message received is parsed with Python's own MIME parser and written as JSON to OUT/<n>.json."""

import argparse
import asyncio
import base64
import json
import os
import ssl
import sys
from email import policy
from email.parser import BytesParser

from aiosmtpd.smtp import SMTP, AuthResult


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=["plain", "tls", "starttls", "silent"], required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--user")
    ap.add_argument("--password")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    context = None
    if args.mode in ("tls", "starttls"):
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    received = {"n": 0}

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            msg = BytesParser(policy=policy.default).parsebytes(envelope.content)
            body = msg.get_body(preferencelist=("plain",))
            attachments = []
            for part in msg.iter_attachments():
                attachments.append({"filename": part.get_filename(),
                                    "data": base64.b64encode(part.get_content() if isinstance(
                                        part.get_content(), bytes) else part.get_content().encode()).decode()})
            received["n"] += 1
            record = {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "login": session.login_data.decode() if isinstance(session.login_data, bytes)
                else (session.login_data or ""),
                "tls": bool(session.ssl) or server.transport.get_extra_info("ssl_object") is not None,
                "from": str(msg["From"]),
                "to": str(msg["To"]),
                "subject": str(msg["Subject"]),
                "body": body.get_content() if body is not None else None,
                "attachments": attachments,
            }
            path = os.path.join(args.out, "%d.json" % received["n"])
            with open(path + ".tmp", "w", encoding="utf-8") as f:
                json.dump(record, f)
            os.rename(path + ".tmp", path)
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (args.user is not None and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        # handled=False: the server itself answers 535 to a refused login.
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    if args.mode == "silent":
        class Silent(asyncio.Protocol):
            def connection_made(self, transport):
                self.transport = transport
        factory = Silent
    else:
        def factory():
            kwargs = dict(hostname="quorva-test", auth_require_tls=False)
            if args.user is not None:
                kwargs["authenticator"] = authenticator
            if args.mode == "starttls":
                kwargs["tls_context"] = context
                kwargs["require_starttls"] = True
            return SMTP(Handler(), **kwargs)

    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=context if args.mode == "tls" else None))
    print("READY %d" % server.sockets[0].getsockname()[1], flush=True)
    # Ends when the test closes our standard input (or kills us).
    loop.add_reader(sys.stdin.fileno(), lambda: loop.stop() if not sys.stdin.buffer.read1(1) else None)
    loop.run_forever()


if __name__ == "__main__":
    main()
