#!/usr/bin/python3
"""Compares the client's WSDL files with the description the reference service publishes.

Usage: check_wsdl.py REPOSITORY_ROOT

For every operation: the same name, the same request and response elements with the same children in the
same order and of the same types; for the records: the same members in the same order. Prints each
difference and exits with 1 when there is one. spyne writes SOAP actions as the bare operation name and
cannot declare an element of another namespace, so those two points are checked on the wire instead
(the service refuses a wrong SOAP action; the document tests read the namespaces back).
"""
import os
import sys

from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import wf_reference_service as ref  # noqa: E402
from spyne.interface.wsdl import Wsdl11  # noqa: E402

XS = "http://www.w3.org/2001/XMLSchema"
WSDL = "http://schemas.xmlsoap.org/wsdl/"
SOAP = "http://schemas.xmlsoap.org/wsdl/soap/"
Q = lambda ns, name: "{%s}%s" % (ns, name)  # noqa: E731

problems = []


def spyne_wsdl(path):
    app = ref.build_routes()[path].app
    document = Wsdl11(app.interface)
    document.build_interface_document("http://127.0.0.1/" + path.strip("/"))
    return etree.fromstring(document.get_interface_document())


def local(qname):
    return qname.split(":")[-1] if qname else None


class Description:
    """Elements and types of a WSDL's schemas, by (namespace, name)."""

    def __init__(self, root):
        self.root = root
        self.elements = {}
        self.types = {}
        for schema in root.iter(Q(XS, "schema")):
            ns = schema.get("targetNamespace")
            for child in schema:
                if child.tag == Q(XS, "element"):
                    self.elements[(ns, child.get("name"))] = child
                elif child.tag in (Q(XS, "complexType"), Q(XS, "simpleType")):
                    self.types[(ns, child.get("name"))] = child

    def ns_of(self, node, qname):
        prefix = qname.split(":")[0] if ":" in qname else None
        return node.nsmap.get(prefix)

    def children(self, complex_type):
        """(name, type) of a sequence's elements; refs and anonymous "any" content resolved."""
        result = []
        if complex_type is None:
            return result
        for element in complex_type.iter(Q(XS, "element")):
            if element.getparent().getparent() is not complex_type:
                continue  # a nested anonymous type's element, not ours
            if element.get("ref"):
                ref_name = element.get("ref")
                target = self.elements.get((self.ns_of(element, ref_name), local(ref_name)))
                documented = element.findtext(".//" + Q(XS, "documentation"))
                type_name = documented or (local(target.get("type")) if target is not None else "?")
                result.append((local(ref_name), type_name))
                continue
            type_name = local(element.get("type"))
            if type_name is None:
                inner = element.find(Q(XS, "complexType"))
                type_name = "anyType" if inner is None or inner.find(".//" + Q(XS, "any")) is not None else "?"
            result.append((element.get("name"), type_name))
        return result

    def element_children(self, ns, name):
        element = self.elements.get((ns, name))
        if element is None:
            return None
        inner = element.find(Q(XS, "complexType"))
        if inner is None and element.get("type"):
            inner = self.types.get((self.ns_of(element, element.get("type")), local(element.get("type"))))
        return self.children(inner)

    def operations(self):
        port_type = self.root.find(Q(WSDL, "portType"))
        return [op.get("name") for op in port_type.findall(Q(WSDL, "operation"))]

    def messages(self, operation):
        """Body element names of the request and of the reply."""
        messages = {m.get("name"): m for m in self.root.findall(Q(WSDL, "message"))}
        port_type = self.root.find(Q(WSDL, "portType"))
        for op in port_type.findall(Q(WSDL, "operation")):
            if op.get("name") == operation:
                parts = []
                for kind in ("input", "output"):
                    message = messages[local(op.find(Q(WSDL, kind)).get("message"))]
                    parts.append(local(message.find(Q(WSDL, "part")).get("element")))
                return parts
        return None, None


def compare(label, ours, theirs, ns, record_ns=None, record_names=()):
    mine, other = Description(ours), Description(theirs)
    if set(mine.operations()) != set(other.operations()):
        problems.append("%s: operations differ: %s" % (label, sorted(set(mine.operations()) ^ set(other.operations()))))
    for operation in mine.operations():
        request, reply = mine.messages(operation)
        their_request, their_reply = other.messages(operation)
        if (request, reply) != (their_request, their_reply):
            problems.append("%s %s: body elements %s/%s, service %s/%s" % (label, operation, request, reply,
                                                                           their_request, their_reply))
            continue
        for element in {request, reply}:
            a, b = mine.element_children(ns, element), other.element_children(ns, element)
            if a != b:
                problems.append("%s %s: %s has %s, service %s" % (label, operation, element, a, b))
    # Every soapAction is the contract's prefix and the operation's name.
    prefix = {"http://tempuri.org/": "http://tempuri.org/"}.get(ns, ns + "/" + mine.root.find(Q(WSDL, "portType")).get("name") + "/")
    for op in mine.root.find(Q(WSDL, "binding")).findall(Q(WSDL, "operation")):
        action = op.find(Q(SOAP, "operation")).get("soapAction")
        if action != prefix + op.get("name"):
            problems.append("%s %s: soapAction %s" % (label, op.get("name"), action))
    for name in record_names:
        a = mine.children(mine.types.get((record_ns, name)))
        b = other.children(other.types.get((record_ns, name)))
        if a != b or not a:
            problems.append("%s record %s: %s, service %s" % (label, name, a, b))


def enumeration(description, ns, name):
    node = Description(description).types.get((ns, name))
    return [e.get("value") for e in node.iter(Q(XS, "enumeration"))] if node is not None else None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..")
    workflow = etree.parse(os.path.join(root, "src/workflow/wfservice.wsdl")).getroot()
    compare("ServiceSoap", workflow, spyne_wsdl("/WSWF/Service.asmx"), ref.WF_NS, ref.WF_NS,
            ["ArrayOfAnyType", "ArrayOfString"])

    records = ["T_SALIDA", "T_KEY_HEADER_ATACHMENT", "T_KEY_DETAIL_ATACHMENT", "T_KEY_FILE", "T_FILE_DATABASE",
               "T_INFO_FILE"]
    mtom = etree.parse(os.path.join(root, "src/documents/MTOMServiceManager.wsdl")).getroot()
    served = spyne_wsdl("/Documentos/MTOMServiceManager.svc")
    compare("IMTOMServiceManager", mtom, served, ref.MTOM_NS, ref.DC_NS, records)
    if enumeration(mtom, ref.DC_NS, "T_OPTIONS") != enumeration(served, ref.DC_NS, "T_OPTIONS"):
        problems.append("T_OPTIONS values differ")
    httprio = etree.parse(os.path.join(root, "src/documents/HTTPRIOServiceManager.wsdl")).getroot()
    compare("IHTTPRIOServiceManager", httprio, spyne_wsdl("/Documentos/HTTPRIOServiceManager.svc"),
            ref.HTTPRIO_NS, ref.DC_NS, ["T_SALIDA"])

    for problem in problems:
        print(problem)
    print("check_wsdl: %d difference(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
