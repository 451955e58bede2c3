#!/usr/bin/python3
"""Reference workflow and document storage services for tests and the demo.

A small SOAP 1.1 server written with spyne that serves the operations of the workflow service
("Service", port "ServiceSoap", namespace http://tempuri.org/) over the WF_ tables of a Quorva database,
and the two document storage contracts (IMTOMServiceManager, IHTTPRIOServiceManager) over an in-memory
store. The wire contract is the one of the WSDL files kept beside the client (src/workflow/wfservice.wsdl,
src/documents/*.wsdl); check_wsdl.py compares what this server publishes with them.

Usage: wf_reference_service.py --database sqlite:FILE|postgresql://... [--host 127.0.0.1] [--port 0]
                               [--cert CERT.pem --key KEY.pem]
Prints "listening on PORT" once it accepts connections, then serves until SIGTERM or SIGINT.

Paths: /WSWF/Service.asmx (GET ?WSDL for the description), /Documentos/MTOMServiceManager.svc,
/Documentos/HTTPRIOServiceManager.svc, and GET /Documentos/Actos/Acto_N_<employee>.pdf: the acts generated
for a requesting employee (WF_NDOCU), as a one-page PDF, for the workflow panel's "Ver Documento".

Every request runs in one database transaction: a fault rolls it back, so a refused call changes nothing.
Texts of faults are Spanish, like the suite's own messages. The signing key of firmarDocumento* is never
stored or logged.
"""
import argparse
import hashlib
import logging
import signal
import socketserver
import sqlite3
import ssl
import sys
import threading
from wsgiref.simple_server import WSGIRequestHandler, WSGIServer, make_server

from lxml import etree
from spyne import (AnyXml, Application, Array, Boolean, ByteArray, ComplexModel, DateTime, Decimal, Double,
                   Enum, Fault, Float, Integer16, Integer32, Integer64, ServiceBase, Unicode, rpc)
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

WF_NS = "http://tempuri.org/"
MTOM_NS = "Norvik.MTOM.Documentation"
HTTPRIO_NS = "Norvik.HTTPRIO.Documentation"
DC_NS = "http://schemas.datacontract.org/2004/07/MTOMServiceManager"

# ---------------------------------------------------------------------------------------------------------
# Database: one connection per request, "?" placeholders on both engines
# ---------------------------------------------------------------------------------------------------------


class Database:
    def __init__(self, url):
        self.url = url
        if url.startswith("sqlite:"):
            self.engine = "sqlite"
            self.path = url[len("sqlite:"):]
        elif url.startswith("postgresql://") or url.startswith("postgres://"):
            import psycopg2  # Debian's python3-psycopg2; only needed for PostgreSQL databases
            self.engine = "postgresql"
            self._psycopg2 = psycopg2
        else:
            raise SystemExit("wf-reference-service: unknown database URL (sqlite:FILE or postgresql://...)")

    def connect(self):
        if self.engine == "sqlite":
            connection = sqlite3.connect(self.path, timeout=10)
            connection.execute("PRAGMA busy_timeout = 10000")
            return connection
        return self._psycopg2.connect(self.url)

    def sql(self, text):
        return text if self.engine == "sqlite" else text.replace("?", "%s")


class Transaction:
    """Runs one request: commit when the operation returns, roll back when it raises."""

    def __init__(self, database):
        self.database = database

    def __enter__(self):
        self.connection = self.database.connect()
        return self

    def __exit__(self, kind, value, trace):
        try:
            if kind is None:
                self.connection.commit()
            else:
                self.connection.rollback()
        finally:
            self.connection.close()
        return False

    def rows(self, sql, *values):
        cursor = self.connection.cursor()
        cursor.execute(self.database.sql(sql), values)
        return cursor.fetchall()

    def one(self, sql, *values):
        rows = self.rows(sql, *values)
        return rows[0] if rows else None

    def execute(self, sql, *values):
        cursor = self.connection.cursor()
        cursor.execute(self.database.sql(sql), values)
        return cursor.rowcount


DATABASE = None
AUDIT_USER = "WFREF"


def now_text():
    import datetime
    return datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")


def fault(text):
    return Fault(faultcode="Server", faultstring=text)


# ---------------------------------------------------------------------------------------------------------
# SOAP action: the header must name the operation the body calls
# ---------------------------------------------------------------------------------------------------------


def soap_action_check(prefix):
    def check(ctx):
        header = ctx.transport.req_env.get("HTTP_SOAPACTION", "")
        # The operation's own name: for a bare operation the descriptor is named after its body element.
        expected = prefix + ctx.descriptor.function.__name__
        if header.strip('"') != expected:
            raise Fault(faultcode="Client.SoapAction",
                        faultstring='Acción SOAP "%s" no corresponde a la operación "%s"' % (header.strip('"'), expected))
    return check


# ---------------------------------------------------------------------------------------------------------
# Workflow service
# ---------------------------------------------------------------------------------------------------------

ArrayOfAnyType = Array(AnyXml.customize(nillable=True), type_name="ArrayOfAnyType")
ArrayOfString = Array(Unicode.customize(nillable=True), type_name="ArrayOfString")


def clean_caption(text):
    # The reply is split at "," and "|" by the client; a caption must not cut its own entry.
    return (text or "").replace(",", " ").replace("|", " ").strip()


def typed_text(value):
    """The value part of a typed parameter "X|value" (a plain text stays as it is)."""
    if len(value) >= 2 and value[1] == "|" and value[0] in "DFIS":
        return value[0], value[2:]
    return "", value


def as_number(value):
    try:
        return float(str(value).replace(",", "."))
    except ValueError:
        return None


def as_date(value):
    import datetime
    try:
        return datetime.datetime.strptime(value, "%d%m%Y")
    except ValueError:
        return None


def run_rule(kind, values):
    """The reference checks a validation code can stand for (WF_NVALI.TIP_VALI)."""
    if kind == "R":  # required: every value present
        return all(v is not None and str(v).strip() != "" for v in values)
    if kind == "P":  # positive numbers
        numbers = [as_number(v) if v is not None else None for v in values]
        return all(n is not None and n > 0 for n in numbers)
    if kind == "D":  # dates in order, "ddmmyyyy"
        dates = [as_date(str(v)) if v is not None else None for v in values]
        if any(d is None for d in dates):
            return False
        return all(a <= b for a, b in zip(dates, dates[1:]))
    raise fault("Tipo de validación desconocido: %s" % kind)


def rule_of(tx, code):
    row = tx.one("SELECT TIP_VALI FROM WF_NVALI WHERE COD_VALI = ?", code)
    if row is None:
        raise fault("Validación %d no definida en WF_NVALI" % code)
    return (row[0] or "").strip().upper()


def any_value(item):
    # spyne gives typed items (int, float, bool, text) by their xsi:type, an element otherwise.
    if item is None:
        return None
    if hasattr(item, "tag"):
        return item.text
    return item


def history(tx, case, process, state, employee, observation):
    last = tx.one("SELECT MAX(NUM_HTAR) FROM WF_NHTAR WHERE CAS_CONT = ?", case)
    number = (last[0] or 0) + 1 if last else 1
    tx.execute("INSERT INTO WF_NHTAR (ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, NUM_HTAR, COD_PROC, COD_ESTA, "
               "COD_EMPL, OBS_ERVA) VALUES (?, ?, 'A', ?, ?, ?, ?, ?, ?)",
               AUDIT_USER, now_text(), case, number, process, state, employee, observation)


def task_of(tx, case):
    return tx.one("SELECT COD_FLUJ, COD_PROC FROM WF_NTARE WHERE CAS_CONT = ?", case)


def dataset(rows, names, row_name):
    root = etree.Element("NewDataSet")
    for row in rows:
        element = etree.SubElement(root, row_name)
        for name, value in zip(names, row):
            if value is not None:
                etree.SubElement(element, name).text = str(value)
    return root


class Service(ServiceBase):
    @rpc(Integer32, _returns=Boolean)
    def genNumeroDocumento(ctx, CasCont):
        with Transaction(DATABASE) as tx:
            row = tx.one("SELECT NUM_DOCU FROM WF_NDOCU WHERE CAS_CONT = ?", CasCont)
            if row is None:
                return False
            if row[0] is None:
                last = tx.one("SELECT MAX(NUM_DOCU) FROM WF_NDOCU")
                tx.execute("UPDATE WF_NDOCU SET NUM_DOCU = ?, ACT_USUA = ?, ACT_HORA = ?, ACT_ESTA = 'M' "
                           "WHERE CAS_CONT = ?", (last[0] or 0) + 1, AUDIT_USER, now_text(), CasCont)
            return True

    @rpc(Integer32, Integer32, _returns=Boolean)
    def genDocumento(ctx, CodFluj, CodProc):
        with Transaction(DATABASE) as tx:
            row = tx.one("SELECT COD_TDOC FROM WF_NPROC WHERE COD_FLUJ = ? AND COD_PROC = ?", CodFluj, CodProc)
            return row is not None and row[0] is not None

    @rpc(Integer32, Integer32, Double, Double)
    def generarDocumento(ctx, CasCont, CodEmpr, CodEmplLogin, CodEmplSolicitante):
        with Transaction(DATABASE) as tx:
            if task_of(tx, CasCont) is None:
                raise fault("El caso %s no existe" % CasCont)
            if tx.one("SELECT CAS_CONT FROM WF_NDOCU WHERE CAS_CONT = ?", CasCont) is None:
                tx.execute("INSERT INTO WF_NDOCU (ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, COD_EMPL, EMP_SOLI, "
                           "GEN_DOCU, FIR_DOCU) VALUES (?, ?, 'A', ?, ?, ?, 'S', 'N')",
                           AUDIT_USER, now_text(), CasCont, CodEmplLogin, CodEmplSolicitante)
            else:
                tx.execute("UPDATE WF_NDOCU SET GEN_DOCU = 'S', COD_EMPL = ?, EMP_SOLI = ?, ACT_USUA = ?, "
                           "ACT_HORA = ?, ACT_ESTA = 'M' WHERE CAS_CONT = ?",
                           CodEmplLogin, CodEmplSolicitante, AUDIT_USER, now_text(), CasCont)

    @rpc(Integer32, _returns=Boolean)
    def existsDocumento(ctx, CasCont):
        with Transaction(DATABASE) as tx:
            return tx.one("SELECT CAS_CONT FROM WF_NDOCU WHERE CAS_CONT = ?", CasCont) is not None

    @rpc(Unicode, Integer32, Double, Unicode)
    def firmarDocumentoXML(ctx, rutaEPF, CasCont, CodEmplLogin, SegundaClave):
        # The certificate path names a file of the signing workstation; this service reads no file.
        if not (rutaEPF or "").strip():
            raise fault("Falta la ruta del certificado de firma")
        sign(CasCont, SegundaClave)

    @rpc(Integer32, Double, Unicode)
    def firmarDocumento(ctx, CasCont, CodEmplLogin, SegundaClave):
        sign(CasCont, SegundaClave)

    @rpc(Integer32, Double)
    def newDocumento(ctx, CasCont, CodEmplLogin):
        with Transaction(DATABASE) as tx:
            if task_of(tx, CasCont) is None:
                raise fault("El caso %s no existe" % CasCont)
            if tx.one("SELECT CAS_CONT FROM WF_NDOCU WHERE CAS_CONT = ?", CasCont) is None:
                tx.execute("INSERT INTO WF_NDOCU (ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, COD_EMPL, GEN_DOCU, "
                           "FIR_DOCU) VALUES (?, ?, 'A', ?, ?, 'N', 'N')",
                           AUDIT_USER, now_text(), CasCont, CodEmplLogin)

    @rpc(Integer32, Double, Integer32, Integer32, Integer32, Unicode, Integer32, Double, Unicode,
         _returns=Boolean)
    def newTarea(ctx, CasCont, CodEmplTransicion, CodFluj, CodProd, CodEsta, Observaciones, CodEmpr, CodEmpl,
                 NroCont):
        with Transaction(DATABASE) as tx:
            if CasCont is None or CasCont <= 0:
                raise fault("Número de caso inválido: %s" % CasCont)
            if task_of(tx, CasCont) is not None:
                return False
            if tx.one("SELECT COD_PROC FROM WF_NPROC WHERE COD_FLUJ = ? AND COD_PROC = ?",
                      CodFluj, CodProd) is None:
                raise fault("El proceso %s no pertenece al flujo %s" % (CodProd, CodFluj))
            tx.execute("INSERT INTO WF_NTARE (ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, COD_FLUJ, COD_PROC, "
                       "COD_EMPL, OBS_ERVA, COD_ESTA, COD_EMPR, EMP_REGI, NRO_CONT, EMP_TRAN) "
                       "VALUES (?, ?, 'A', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       AUDIT_USER, now_text(), CasCont, CodFluj, CodProd, CodEmplTransicion, Observaciones or "",
                       CodEsta, CodEmpr, CodEmpl, NroCont or "", CodEmplTransicion)
            history(tx, CasCont, CodProd, CodEsta, CodEmplTransicion, Observaciones or "")
            return True

    @rpc(Integer32, Double, Integer32, Integer32, Unicode, _returns=Boolean)
    def setTransicion(ctx, CasCont, CodEmplTransicion, CodProd, CodEsta, Observaciones):
        with Transaction(DATABASE) as tx:
            task = task_of(tx, CasCont)
            if task is None or task[1] == 0:
                return False
            flow, process = task
            # Process 0 closes the case; any other step must be a transition of the flow.
            if CodProd != 0 and tx.one("SELECT COD_PROD FROM WF_NTRAN WHERE COD_FLUJ = ? AND COD_PROO = ? "
                                       "AND COD_PROD = ?", flow, process, CodProd) is None:
                return False
            tx.execute("UPDATE WF_NTARE SET COD_PROC = ?, COD_ESTA = ?, OBS_ERVA = ?, EMP_TRAN = ?, ACT_USUA = ?, "
                       "ACT_HORA = ?, ACT_ESTA = 'M' WHERE CAS_CONT = ?",
                       CodProd, CodEsta, Observaciones or "", CodEmplTransicion, AUDIT_USER, now_text(), CasCont)
            history(tx, CasCont, CodProd, CodEsta, CodEmplTransicion, Observaciones or "")
            return True

    @rpc(Integer32, ArrayOfAnyType, _returns=Boolean)
    def validarFuncion(ctx, CodigoFuncion, ParametrosEntrada):
        with Transaction(DATABASE) as tx:
            kind = rule_of(tx, CodigoFuncion)
        return run_rule(kind, [any_value(item) for item in (ParametrosEntrada or [])])

    @rpc(Double, Integer32, _returns=AnyXml)
    def getMisTareasPendientes(ctx, CodEmplTransicion, pCodFluj):
        # Open cases about the employee's own records.
        return pending_cases("EMP_REGI", CodEmplTransicion, pCodFluj, "Tarea")

    @rpc(Double, Integer32, _returns=AnyXml)
    def getMisSolicitudesPendientes(ctx, CodEmplTransicion, pCodFluj):
        # Open cases the employee asked for.
        return pending_cases("COD_EMPL", CodEmplTransicion, pCodFluj, "Solicitud")

    @rpc(Integer32, Integer32, Unicode, _returns=AnyXml)
    def getValidacionesProceso(ctx, CodFluj, CodProc, pEvento):
        with Transaction(DATABASE) as tx:
            rows = tx.rows("SELECT COD_VALI, EVE_VALI, PAR_VALI, MEN_VALI FROM WF_NPPVA WHERE COD_FLUJ = ? "
                           "AND COD_PROC = ? AND EVE_VALI = ? ORDER BY COD_VALI", CodFluj, CodProc, pEvento or "")
        return dataset(rows, ["COD_VALI", "EVE_VALI", "PAR_VALI", "MEN_VALI"], "Validacion")

    @rpc(Integer32, Double, Integer32, Integer32, Integer32, _returns=Unicode)
    def getSiguientesProcesosTarea(ctx, CodEmpr, CodEmplUsuario, CasCont, CodFluj, CodProc):
        with Transaction(DATABASE) as tx:
            flow, origin, existing = CodFluj, CodProc, False
            if CasCont:
                task = task_of(tx, CasCont)
                if task is not None:
                    flow, origin, existing = task[0], task[1], True
                    if origin == 0:
                        return ""  # a closed case goes nowhere
            if not origin:
                initial = tx.one("SELECT COD_PROO FROM WF_NTRAN WHERE COD_FLUJ = ? AND TIP_TRAN = 'I'", flow)
                if initial is None:
                    return ""
                origin = initial[0]
                # A new case starts at the initial process itself or goes on from it.
                entries = []
                row = tx.one("SELECT NOM_PROC FROM WF_NPROC WHERE COD_FLUJ = ? AND COD_PROC = ?", flow, origin)
                if row is not None:
                    entries.append("%d|%d|%d|%s" % (origin, flow, 1, clean_caption(row[0])))
            else:
                entries = []
            rows = tx.rows("SELECT T.COD_PROD, T.COD_ESTA, P.NOM_PROC FROM WF_NTRAN T, WF_NPROC P "
                           "WHERE T.COD_FLUJ = P.COD_FLUJ AND T.COD_PROD = P.COD_PROC AND T.COD_FLUJ = ? "
                           "AND T.COD_PROO = ? AND T.COD_PROD <> T.COD_PROO ORDER BY T.COD_PROD", flow, origin)
            for destination, state, name in rows:
                entry = "%d|%d|%d|%s" % (destination, flow, state if state is not None else 1,
                                         clean_caption(name))
                if entry not in entries:
                    entries.append(entry)
            if existing:
                entries.append("A|%d|0|Anular el caso" % flow)
            return ",".join(entries)

    @rpc(Integer32, ArrayOfAnyType, _returns=Unicode)
    def CalcularDatos(ctx, CodigoCalculo, ParametrosEntrada):
        values = [any_value(item) for item in (ParametrosEntrada or [])]
        if CodigoCalculo == 1:  # sum of the numbers
            numbers = [as_number(v) for v in values if v is not None]
            if any(n is None for n in numbers):
                raise fault("CalcularDatos 1: los parámetros deben ser números")
            total = sum(numbers)
            return str(int(total)) if total == int(total) else repr(total)
        if CodigoCalculo == 2:  # how many values are present
            return str(sum(1 for v in values if v is not None))
        raise fault("Cálculo %s no definido" % CodigoCalculo)

    @rpc(Integer32, Integer32, Unicode, _returns=Unicode)
    def getValidacionesVesper(ctx, CodFluj, CodProc, pEvento):
        with Transaction(DATABASE) as tx:
            rows = tx.rows("SELECT COD_VALI, PAR_VALI FROM WF_NPPVA WHERE COD_FLUJ = ? AND COD_PROC = ? "
                           "AND EVE_VALI = ? ORDER BY COD_VALI", CodFluj, CodProc, pEvento or "")
        return "|".join("%d;%s" % (code, (parameters or "").strip()) for code, parameters in rows)

    @rpc(Double, Integer32, ArrayOfString, _returns=Boolean)
    def validarFuncionString(ctx, CodEmplTransicion, CodigoFuncion, ParametrosEntrada):
        with Transaction(DATABASE) as tx:
            kind = rule_of(tx, CodigoFuncion)
        values = []
        for item in ParametrosEntrada or []:
            values.append(typed_text(item or "")[1])
        return run_rule(kind, values)


def sign(case, second_key):
    if not second_key:
        raise fault("Falta la segunda clave de firma")
    with Transaction(DATABASE) as tx:
        row = tx.one("SELECT GEN_DOCU FROM WF_NDOCU WHERE CAS_CONT = ?", case)
        if row is None or row[0] != "S":
            raise fault("El caso %s no tiene documento generado" % case)
        tx.execute("UPDATE WF_NDOCU SET FIR_DOCU = 'S', ACT_USUA = ?, ACT_HORA = ?, ACT_ESTA = 'M' "
                   "WHERE CAS_CONT = ?", AUDIT_USER, now_text(), case)


def pending_cases(column, employee, flow, row_name):
    with Transaction(DATABASE) as tx:
        sql = ("SELECT CAS_CONT, COD_FLUJ, COD_PROC, COD_ESTA, OBS_ERVA FROM WF_NTARE WHERE %s = ? "
               "AND COD_PROC <> 0" % column)
        values = [employee]
        if flow:
            sql += " AND COD_FLUJ = ?"
            values.append(flow)
        rows = tx.rows(sql + " ORDER BY CAS_CONT", *values)
    return dataset(rows, ["CAS_CONT", "COD_FLUJ", "COD_PROC", "COD_ESTA", "OBS_ERVA"], row_name)


# ---------------------------------------------------------------------------------------------------------
# Document storage contracts: an in-memory store that echoes what it received
# ---------------------------------------------------------------------------------------------------------

SHORT = {DC_NS: "dc", MTOM_NS: "mtom", HTTPRIO_NS: "httprio"}


def describe(element):
    """The request body as the server read it: qualified names, values, nil marks, in document order.

    Lets a test see the exact element names, their namespaces and which members were left out."""
    qname = etree.QName(element)
    name = "%s:%s" % (SHORT.get(qname.namespace, qname.namespace or ""), qname.localname)
    if element.get("{http://www.w3.org/2001/XMLSchema-instance}nil") in ("true", "1"):
        return name + "=nil"
    children = [child for child in element if isinstance(child.tag, str)]
    if children:
        return name + "(" + " ".join(describe(child) for child in children) + ")"
    return name + "=" + (element.text or "")


def request_text(ctx):
    return describe(ctx.in_body_doc)


class T_SALIDA(ComplexModel):
    __namespace__ = DC_NS
    _type_info = [("CODIGO_SALIDA", Integer32(min_occurs=0)),
                  ("DESCRIPCION_SALIDA", Unicode(min_occurs=0, nillable=True))]


class T_KEY_HEADER_ATACHMENT(ComplexModel):
    __namespace__ = DC_NS
    _type_info = [("EMPRESA", Integer32(min_occurs=0)), ("GUID", Unicode(min_occurs=0, nillable=True))]


class T_KEY_DETAIL_ATACHMENT(ComplexModel):
    __namespace__ = DC_NS
    _type_info = [("DETAIL", Integer32(min_occurs=0)), ("EMPRESA", Integer32(min_occurs=0)),
                  ("HEADER", Integer32(min_occurs=0))]


class T_KEY_FILE(ComplexModel):
    __namespace__ = DC_NS
    _type_info = [("CODIGO_EMPLEADO", Integer32(min_occurs=0)), ("CODIGO_EMPRESA", Integer32(min_occurs=0)),
                  ("CODIGO_PROGRAMA", Unicode(min_occurs=0, nillable=True)), ("IDFLUJO", Integer32(min_occurs=0)),
                  ("REGISTRO", Integer32(min_occurs=0))]


class T_FILE_DATABASE(ComplexModel):
    __namespace__ = DC_NS
    _type_info = [("EMPRESA", Integer32(min_occurs=0)), ("FILE", Unicode(min_occurs=0, nillable=True)),
                  ("GUID", Unicode(min_occurs=0, nillable=True)), ("LLAVE", Unicode(min_occurs=0, nillable=True)),
                  ("PROGRAMA", Unicode(min_occurs=0, nillable=True)),
                  ("TABLA", Unicode(min_occurs=0, nillable=True)), ("Tipo", Integer32(min_occurs=0))]


class T_INFO_FILE(ComplexModel):
    __namespace__ = DC_NS
    _type_info = [("CODIGO_EMPRESA", Integer32(min_occurs=0)),
                  ("CODIGO_MODULO", Unicode(min_occurs=0, nillable=True)),
                  ("CODIGO_PROGRAMA", Unicode(min_occurs=0, nillable=True)),
                  ("EXTENSION", Unicode(min_occurs=0, nillable=True)),
                  ("FECHA_DIGITALIZACION", Unicode(min_occurs=0, nillable=True)),
                  ("FECHA_PRODUCCION", Unicode(min_occurs=0, nillable=True)),
                  ("IDENTIFICACION_EMPLEADO", Integer64(min_occurs=0)),
                  ("IP", Unicode(min_occurs=0, nillable=True)), ("MAQUINA", Unicode(min_occurs=0, nillable=True)),
                  ("NOMBRE_ARCHIVO", Unicode(min_occurs=0, nillable=True)),
                  ("NOMBRE_PRESENTACION", Unicode(min_occurs=0, nillable=True)),
                  ("NUMERO_FOLIOS", Integer32(min_occurs=0)), ("REGISTRO", Integer32(min_occurs=0)),
                  ("TIPO_DOCUMENTO", Integer32(min_occurs=0)), ("USUARIO", Unicode(min_occurs=0, nillable=True))]


T_OPTIONS = Enum("SaveAll", "SaveToData", "SaveToDataFile", "SaveToDataService", "SaveToFile",
                 "SaveToFileService", "SaveToService", type_name="T_OPTIONS")
T_OPTIONS.__namespace__ = DC_NS


class ObjectFileMTOM(ComplexModel):
    __namespace__ = MTOM_NS
    _type_info = [("InfoFile", T_FILE_DATABASE.customize(min_occurs=0, nillable=True)),
                  ("InfoMessage", T_SALIDA.customize(min_occurs=0, nillable=True)),
                  ("ObjectFile", ByteArray(min_occurs=0, nillable=True))]


class ObjectFileSOAP(ComplexModel):
    __namespace__ = MTOM_NS
    _type_info = [("InfoFile", T_INFO_FILE.customize(min_occurs=0, nillable=True)),
                  ("InfoMessage", T_SALIDA.customize(min_occurs=0, nillable=True)),
                  ("ObjectFile", ByteArray(min_occurs=0, nillable=True)),
                  ("OptionsFile", T_OPTIONS.customize(min_occurs=0))]


STORE = {"file": None}
STORE_LOCK = threading.Lock()


def joined(data):
    # spyne hands base64 content over as a sequence of byte chunks
    if data is None:
        return None
    return b"".join(data) if isinstance(data, (list, tuple)) else bytes(data)


def stored(data):
    with STORE_LOCK:
        STORE["file"] = data


def salida(ctx, code=0):
    return T_SALIDA(CODIGO_SALIDA=code, DESCRIPCION_SALIDA=request_text(ctx))


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16] if data is not None else "none"


def out(name, kind):
    return {"_returns": kind, "_out_variable_name": name + "Result"}


SALIDA_DC = T_SALIDA.customize(sub_ns=DC_NS, min_occurs=0, nillable=True)
BYTES = ByteArray.customize(min_occurs=0, nillable=True)


def key(kind):
    return kind.customize(sub_ns=DC_NS, min_occurs=0, nillable=True)


def returns_file():
    with STORE_LOCK:
        return [STORE["file"]] if STORE["file"] is not None else None


class MTOMServiceManager(ServiceBase):
    @rpc(ObjectFileMTOM, _body_style="bare", _returns=ObjectFileMTOM, _in_message_name="ObjectFileMTOM",
         _out_message_name="ObjectFileMTOM")
    def LoadFileOnNativeStorage(ctx, parameters):
        data = joined(parameters.ObjectFile)
        stored(data)
        parameters.InfoMessage = T_SALIDA(CODIGO_SALIDA=len(data) if data is not None else -1,
                                          DESCRIPCION_SALIDA=request_text(ctx))
        parameters.ObjectFile = [data[::-1]] if data is not None else None
        return parameters

    @rpc(BYTES, **out("LoadFileOnNativeStorageVesper", SALIDA_DC))
    def LoadFileOnNativeStorageVesper(ctx, P_ObjectFileSOAP):
        data = joined(P_ObjectFileSOAP)
        stored(data)
        return T_SALIDA(CODIGO_SALIDA=len(data) if data is not None else -1, DESCRIPCION_SALIDA=digest(data))

    @rpc(BYTES, **out("MigrateFileOnNativeStorage", SALIDA_DC))
    def MigrateFileOnNativeStorage(ctx, P_ObjectFileSOAP):
        data = joined(P_ObjectFileSOAP)
        return T_SALIDA(CODIGO_SALIDA=len(data) if data is not None else -1, DESCRIPCION_SALIDA=digest(data))

    @rpc(**out("ViewListOfAttachments", SALIDA_DC))
    def ViewListOfAttachments(ctx):
        return salida(ctx, 1 if STORE["file"] is not None else 0)

    @rpc(**out("GetFileFromNativeStorage", BYTES))
    def GetFileFromNativeStorage(ctx):
        return returns_file()

    @rpc(**out("DropFileOnNativeStorage", SALIDA_DC))
    def DropFileOnNativeStorage(ctx):
        stored(None)
        return salida(ctx)

    @rpc(**out("DropAllFilesOnNativeStorage", SALIDA_DC))
    def DropAllFilesOnNativeStorage(ctx):
        stored(None)
        return salida(ctx)

    @rpc(**out("CreateItemsAppSettings", SALIDA_DC))
    def CreateItemsAppSettings(ctx):
        return salida(ctx)

    @rpc(Unicode(nillable=True), Unicode(nillable=True), **out("SetDBConnectionAppSettings", SALIDA_DC))
    def SetDBConnectionAppSettings(ctx, CONN, PROVIDER):
        return salida(ctx)

    @rpc(Unicode(nillable=True), Unicode(nillable=True), Unicode(nillable=True),
         **out("SetImpersonationAppSettings", SALIDA_DC))
    def SetImpersonationAppSettings(ctx, USER, PASSWORD, DOMAIN):
        # The password is acknowledged by its presence only: nothing echoes or keeps it.
        return T_SALIDA(CODIGO_SALIDA=0, DESCRIPCION_SALIDA="USER=%s PASSWORD=%s DOMAIN=%s" % (
            USER, "set" if PASSWORD else "none", DOMAIN))

    @rpc(**out("IsServiceOnline", SALIDA_DC))
    def IsServiceOnline(ctx):
        return T_SALIDA(CODIGO_SALIDA=1, DESCRIPCION_SALIDA="En línea")

    @rpc(ObjectFileSOAP, _body_style="bare", _returns=ObjectFileSOAP, _in_message_name="ObjectFileSOAP",
         _out_message_name="ObjectFileSOAP")
    def LoadFileInServer(ctx, parameters):
        data = joined(parameters.ObjectFile)
        stored(data)
        parameters.InfoMessage = T_SALIDA(CODIGO_SALIDA=len(data) if data is not None else -1,
                                          DESCRIPCION_SALIDA=request_text(ctx))
        parameters.ObjectFile = [data[::-1]] if data is not None else None
        return parameters

    @rpc(**out("GetFileUploadFromDataBase", BYTES))
    def GetFileUploadFromDataBase(ctx):
        return returns_file()

    @rpc(**out("DeleteFileOnDataBase", SALIDA_DC))
    def DeleteFileOnDataBase(ctx):
        return salida(ctx)

    @rpc(**out("DeleteAllFileOnDataBase", SALIDA_DC))
    def DeleteAllFileOnDataBase(ctx):
        return salida(ctx)

    @rpc(**out("GetFileNameFromDataBase", SALIDA_DC))
    def GetFileNameFromDataBase(ctx):
        return salida(ctx)

    @rpc(key(T_KEY_HEADER_ATACHMENT), **out("GetFileNameFromGuidW", SALIDA_DC))
    def GetFileNameFromGuidW(ctx, P_KEY_FILE):
        return salida(ctx)

    @rpc(key(T_KEY_FILE), **out("GetFileNameFromDataBaseW", SALIDA_DC))
    def GetFileNameFromDataBaseW(ctx, P_KEY_FILE):
        return salida(ctx)

    @rpc(key(T_KEY_FILE), **out("GetFileUploadFromDataBaseW", BYTES))
    def GetFileUploadFromDataBaseW(ctx, P_KEY_FILE):
        return [request_text(ctx).encode("utf-8")]

    @rpc(key(T_KEY_FILE), **out("DeleteFileOnDataBaseW", SALIDA_DC))
    def DeleteFileOnDataBaseW(ctx, P_KEY_FILE):
        return salida(ctx)

    @rpc(key(T_KEY_DETAIL_ATACHMENT), **out("DropFileOnNativeStorageW", SALIDA_DC))
    def DropFileOnNativeStorageW(ctx, P_KEY_FILE):
        return salida(ctx)

    @rpc(key(T_KEY_DETAIL_ATACHMENT), **out("GetFileFromNativeStorageW", BYTES))
    def GetFileFromNativeStorageW(ctx, P_KEY_FILE):
        return [request_text(ctx).encode("utf-8")]

    @rpc(key(T_KEY_HEADER_ATACHMENT), **out("GetFileFromStorageGUID", BYTES))
    def GetFileFromStorageGUID(ctx, P_KEY_FILE):
        if P_KEY_FILE is None:
            return None  # nothing to look for: the result is nil
        return [request_text(ctx).encode("utf-8")]

    @rpc(key(T_KEY_HEADER_ATACHMENT), **out("ViewListOfAttachmentsW", SALIDA_DC))
    def ViewListOfAttachmentsW(ctx, P_KEY_FILE):
        return salida(ctx)


class HTTPRIOServiceManager(ServiceBase):
    @rpc(**out("DeleteFileByKey", SALIDA_DC))
    def DeleteFileByKey(ctx):
        return salida(ctx)

    @rpc(**out("GetFileNameByKey", SALIDA_DC))
    def GetFileNameByKey(ctx):
        return salida(ctx)

    @rpc(**out("GetFileUploadByKey", BYTES))
    def GetFileUploadByKey(ctx):
        return returns_file()

    @rpc(BYTES, **out("LoadInIntegrationServer", SALIDA_DC))
    def LoadInIntegrationServer(ctx, P_ObjectFileSOAP):
        data = joined(P_ObjectFileSOAP)
        stored(data)
        return T_SALIDA(CODIGO_SALIDA=len(data) if data is not None else -1, DESCRIPCION_SALIDA=digest(data))

    @rpc(**out("GetInterfaceInstalledOnServer", Integer32(min_occurs=0)))
    def GetInterfaceInstalledOnServer(ctx):
        return 2

    @rpc(**out("GetURLDocumentViewerOnServer", SALIDA_DC))
    def GetURLDocumentViewerOnServer(ctx):
        return T_SALIDA(CODIGO_SALIDA=0, DESCRIPCION_SALIDA="/Documentos/Visor.aspx")


# ---------------------------------------------------------------------------------------------------------
# Applications and the HTTP server
# ---------------------------------------------------------------------------------------------------------


# Items of an anyType array may carry any of these xsi:types; spyne resolves an xsi:type only among the
# classes its interface knows, so they are made known even when no operation names them.
XSD_PRIMITIVES = [Integer16, Integer32, Integer64, Double, Float, Decimal, Boolean, Unicode, DateTime, ByteArray]


def application(services, tns, name, action_prefix, validator):
    app = Application(services, tns=tns, name=name, in_protocol=Soap11(validator=validator),
                      out_protocol=Soap11())
    for primitive in XSD_PRIMITIVES:
        app.interface.classes.setdefault("{http://www.w3.org/2001/XMLSchema}%s" % primitive.get_type_name(),
                                         primitive)
    app.event_manager.add_listener("method_call", soap_action_check(action_prefix))
    return WsgiApplication(app)


def build_routes():
    # The workflow service is validated against spyne's schema; the document contracts qualify some
    # parameters in another namespace than their parent, which the schema spyne writes cannot express,
    # so there the echo of the request shows the names and namespaces instead.
    workflow = application([Service], WF_NS, "ServiceSoap", WF_NS, "lxml")
    mtom = application([MTOMServiceManager], MTOM_NS, "IMTOMServiceManager",
                       MTOM_NS + "/IMTOMServiceManager/", None)
    httprio = application([HTTPRIOServiceManager], HTTPRIO_NS, "IHTTPRIOServiceManager",
                          HTTPRIO_NS + "/IHTTPRIOServiceManager/", None)
    return {"/WSWF/Service.asmx": workflow, "/Documentos/MTOMServiceManager.svc": mtom,
            "/Documentos/HTTPRIOServiceManager.svc": httprio}


def fault_document(text):
    envelope = etree.Element("{http://schemas.xmlsoap.org/soap/envelope/}Envelope",
                             nsmap={"soap": "http://schemas.xmlsoap.org/soap/envelope/"})
    body = etree.SubElement(envelope, "{http://schemas.xmlsoap.org/soap/envelope/}Body")
    fault_element = etree.SubElement(body, "{http://schemas.xmlsoap.org/soap/envelope/}Fault")
    etree.SubElement(fault_element, "faultcode").text = "soap:Client"
    etree.SubElement(fault_element, "faultstring").text = text
    return etree.tostring(envelope, xml_declaration=True, encoding="UTF-8")


def guarded(target):
    """Answers a request that spyne itself cannot handle (an empty body, a document type declaration) with a
    SOAP fault instead of the server's bare error page; the reply is only sent once it is complete."""
    def app(environ, start_response):
        started = {}

        def capture(status, headers, exc_info=None):
            started["status"], started["headers"] = status, headers
            return lambda data: None

        try:
            chunks = b"".join(target(environ, capture))
        except Exception:
            logging.getLogger("wf-reference-service").exception("request failed")
            data = fault_document("Solicitud SOAP mal formada")
            start_response("500 Internal Server Error", [("Content-Type", "text/xml; charset=utf-8"),
                                                         ("Content-Length", str(len(data)))])
            return [data]
        start_response(started["status"], started["headers"])
        return [chunks]
    return app


ACT_PREFIX = "/Documentos/Actos/Acto_N_"


def pdf_text(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def act_pdf(employee):
    """A one-page PDF listing the acts generated for a requesting employee: enough for a browser to show
    what the workflow generated, with no document library behind it."""
    with Transaction(DATABASE) as tx:
        rows = tx.rows("SELECT CAS_CONT, NUM_DOCU, GEN_DOCU, FIR_DOCU FROM WF_NDOCU WHERE EMP_SOLI = ? "
                       "ORDER BY CAS_CONT", employee)
    lines = ["Acto administrativo - empleado %s" % employee]
    for case, number, generated, signed in rows:
        lines.append("Caso %s  documento %s  generado %s  firmado %s" % (case, number or "-", generated or "N",
                                                                      signed or "N"))
    if len(lines) == 1:
        lines.append("No hay actos generados")
    stream = "BT /F1 12 Tf 50 780 Td 16 TL " + " ".join("(%s) '" % pdf_text(line) for line in lines) + " ET"
    data = stream.encode("latin-1", "replace")
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>",
               b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def dispatcher(routes):
    def app(environ, start_response):
        path = environ.get("PATH_INFO", "")
        if path.startswith(ACT_PREFIX) and path.endswith(".pdf") and environ.get("REQUEST_METHOD") == "GET":
            employee = path[len(ACT_PREFIX):-len(".pdf")]
            try:
                float(employee)
            except ValueError:
                start_response("404 Not Found", [("Content-Type", "text/plain; charset=utf-8")])
                return [b"not found\n"]
            data = act_pdf(employee)
            start_response("200 OK", [("Content-Type", "application/pdf"), ("Content-Length", str(len(data)))])
            return [data]
        target = routes.get(path)
        if target is None:
            start_response("404 Not Found", [("Content-Type", "text/plain; charset=utf-8")])
            return [b"not found\n"]
        environ["SCRIPT_NAME"] = environ.get("SCRIPT_NAME", "") + path
        environ["PATH_INFO"] = ""
        return guarded(target)(environ, start_response)
    return app


class QuietHandler(WSGIRequestHandler):
    def log_message(self, format, *args):
        pass


class ThreadingServer(socketserver.ThreadingMixIn, WSGIServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None  # an ssl.SSLContext when serving HTTPS

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the request's own thread, so a peer that stalls or is refused in it
        # never holds up the others.
        if self.tls is not None:
            request.settimeout(30)
            request = self.tls.wrap_socket(request, server_side=True)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # a refused handshake or a dropped connection concerns that peer only


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--database", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    global DATABASE
    DATABASE = Database(args.database)
    logging.basicConfig(level=logging.CRITICAL)  # spyne logs every fault with its traceback otherwise

    server = make_server(args.host, args.port, dispatcher(build_routes()), server_class=ThreadingServer,
                         handler_class=QuietHandler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.tls = context

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    print("listening on %d" % server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
