#!/usr/bin/python3
"""Talks to an application server on 127.0.0.1:PORT with python3-cbor2 and Python's own HTTP client.

Prints three lines: the status and content type of an Echo call, the reply described value by value
(types spelled out, so null and undefined, plain and tagged integers, text and bytes stay apart), and what
comes back for a truncated request.
"""
import sys
import urllib.error
import urllib.request

import cbor2


def describe(v):
    if v is cbor2.undefined:
        return "undefined"
    if v is None:
        return "null"
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return "int(%d)" % v
    if isinstance(v, float):
        return "float(%r)" % v
    if isinstance(v, str):
        return "str(%s)" % v.encode("utf-8").hex()
    if isinstance(v, bytes):
        return "bytes(%s)" % v.hex()
    if isinstance(v, list):
        return "[" + ",".join(describe(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{" + ",".join("%s:%s" % (k, describe(v[k])) for k in sorted(v)) + "}"
    if isinstance(v, cbor2.CBORTag):
        return "tag%d(%s)" % (v.tag, describe(v.value))
    return "?" + type(v).__name__


def post(port, body):
    request = urllib.request.Request("http://127.0.0.1:%d/rpc" % port, data=body, method="POST",
                                     headers={"Content-Type": "application/cbor"})
    try:
        with urllib.request.urlopen(request, timeout=20) as reply:
            return reply.status, reply.headers.get("Content-Type"), reply.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers.get("Content-Type"), error.read()


def main():
    port = int(sys.argv[1])
    tag = cbor2.CBORTag
    args = [None, cbor2.undefined, True, False, 7, -2**31, 2**31, -2**63, 2**40, 1.5, "año", "", b"\x00\xff",
            b"", [], [[1], []], tag(47104, 0), tag(47104, -86400000), tag(47103, 15000), tag(47101, 3)]
    request = cbor2.dumps({"obj": "QNmEasig.QNmEasigDmr", "m": "Echo", "s": "tok", "a": args})
    status, content_type, body = post(port, request)
    print(status, content_type)
    print(describe(cbor2.loads(body)))

    status, content_type, body = post(port, request[:-5])
    reply = cbor2.loads(body)
    print(status, content_type, "ok=%s" % ("true" if reply["ok"] else "false"),
          "error=%s" % reply["e"].split(":")[0])


main()
