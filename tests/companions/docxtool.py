#!/usr/bin/python3
"""Word documents for the merge tests, written and read by python-docx, independently of the library.

  docxtool.py make PATH FIELD...   a template: a heading, one paragraph per field holding a complex
                                   MERGEFIELD (begin / instruction / separate / shown result / end), a
                                   table whose cell holds a simple field (w:fldSimple) of the last field,
                                   literal text that needs escaping, and the first field in the header
  docxtool.py read PATH            prints JSON: the body paragraphs per section, the table cells, the
                                   header paragraphs, and every field instruction still in the document
"""
import json
import sys

import docx
from docx.oxml import OxmlElement
from docx.oxml.ns import qn


def run(paragraph, text=None, bold=False):
    r = paragraph.add_run(text or "")
    r.bold = bold or None
    return r


def complex_field(paragraph, name):
    def char(kind):
        r = run(paragraph)
        c = OxmlElement("w:fldChar")
        c.set(qn("w:fldCharType"), kind)
        r._r.append(c)

    char("begin")
    instr = OxmlElement("w:instrText")
    instr.set(qn("xml:space"), "preserve")
    instr.text = f" MERGEFIELD {name} \\* MERGEFORMAT "
    run(paragraph)._r.append(instr)
    char("separate")
    run(paragraph, f"«{name}»", bold=True)
    char("end")


def simple_field(paragraph, name):
    f = OxmlElement("w:fldSimple")
    f.set(qn("w:instr"), f" MERGEFIELD {name} ")
    r = OxmlElement("w:r")
    t = OxmlElement("w:t")
    t.text = f"«{name}»"
    r.append(t)
    f.append(r)
    paragraph._p.append(f)


def make(path, fields):
    d = docx.Document()
    d.add_heading("Constancia de asignación & encargo <jefatura>", level=1)
    for name in fields:
        p = d.add_paragraph()
        run(p, f"{name}: ")
        complex_field(p, name)
        run(p, " (fin)")
    table = d.add_table(rows=1, cols=2)
    table.cell(0, 0).text = "Observación"
    simple_field(table.cell(0, 1).paragraphs[0], fields[-1])
    complex_field(d.sections[0].header.paragraphs[0], fields[0])
    d.save(path)


def read(path):
    d = docx.Document(path)
    body = d.element.body
    sections, current = [], []
    for p in body.iter(qn("w:p")):
        if p.getparent() is not body:
            continue
        text = "".join(t.text or "" for t in p.iter(qn("w:t")))
        current.append(text)
        if p.find(qn("w:pPr")) is not None and p.find(qn("w:pPr")).find(qn("w:sectPr")) is not None:
            sections.append(current)
            current = []
    sections.append(current)
    cells = [c.text for t in d.tables for row in t.rows for c in row.cells]
    header = [p.text for p in d.sections[0].header.paragraphs]
    instructions = [e.text for e in d.element.iter(qn("w:instrText"))]
    instructions += [e.get(qn("w:instr")) for e in d.element.iter(qn("w:fldSimple"))]
    print(json.dumps({"sections": sections, "cells": cells, "header": header,
                      "instructions": instructions, "section_count": len(d.sections)}, ensure_ascii=False))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3:])
    else:
        read(sys.argv[2])
