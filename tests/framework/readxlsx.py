# Reads a workbook with an independent reader and prints what a test checks, as JSON: the sheet names,
# every cell of the first sheet (value, Python type, number format) and the column widths.
import datetime
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
out = {"sheets": book.sheetnames, "rows": [], "widths": {}}
for row in sheet.iter_rows():
    cells = []
    for cell in row:
        value = cell.value
        kind = type(value).__name__
        if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
            value = value.isoformat()
        cells.append({"v": value, "t": kind, "f": cell.number_format})
    out["rows"].append(cells)
for letter, dimension in sheet.column_dimensions.items():
    out["widths"][letter] = dimension.width
print(json.dumps(out))
