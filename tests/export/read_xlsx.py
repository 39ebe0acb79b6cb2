#!/usr/bin/env python3
"""Reads an .xlsx back the way a spreadsheet program does and prints what the tests check,
as JSON: each cell with its value, type, number format, boldness, fill and left border,
the merged ranges, the document title, and the sheet's page setup as printing sees it."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
cells = {}
for row in sheet.iter_rows():
    for c in row:
        if c.value is None:
            continue
        cells[c.coordinate] = {
            "value": c.value if not hasattr(c.value, "isoformat") else c.value.isoformat(),
            "type": type(c.value).__name__,
            "format": c.number_format,
            "bold": bool(c.font.b),
            "fill": (c.fill.fgColor.rgb if c.fill.fill_type == "solid" else None),
            "left": c.border.left.style,
        }
print(json.dumps({
    "sheets": len(book.worksheets),
    "title": book.properties.title,
    "cells": cells,
    "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
    "page": {
        "paper": sheet.page_setup.paperSize,
        "orientation": sheet.page_setup.orientation,
        "margins": [sheet.page_margins.left, sheet.page_margins.right, sheet.page_margins.top,
                    sheet.page_margins.bottom],
        "fitToPage": bool(sheet.sheet_properties.pageSetUpPr and sheet.sheet_properties.pageSetUpPr.fitToPage),
        "fitToWidth": sheet.page_setup.fitToWidth,
        "fitToHeight": sheet.page_setup.fitToHeight,
        "titleRows": sheet.print_title_rows,
    },
}, ensure_ascii=False))
