#!/usr/bin/python3
"""Prints the text of a Word document as a reader meets it: paragraphs and tables in body order, tables
row by row and cell by cell (a merged cell once), one text per line. Reads the file with python-docx,
independently of the code that wrote it; fails when python-docx cannot open the document."""
import sys

import docx
from docx.table import Table
from docx.text.paragraph import Paragraph


def cells(table):
    for row in table.rows:
        for tc in row._tr.tc_lst:
            yield tc


def walk(parent):
    for child in parent.iterchildren():
        tag = child.tag.rsplit('}', 1)[-1]
        if tag == 'p':
            text = Paragraph(child, None).text
            if text.strip():
                print(text)
        elif tag == 'tbl':
            for tc in cells(Table(child, None)):
                walk(tc)


document = docx.Document(sys.argv[1])
section = document.sections[0]
print('PAGE %.1f x %.1f mm' % (section.page_width.mm, section.page_height.mm))
walk(document.element.body)
