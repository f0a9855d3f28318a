#!/usr/bin/env python3
"""A workbook that sorvika-tag wrote, read with Python's zipfile and XML
parser (no code of ours): its cells are the table layout's cells for the
same text and columns, `line` a number and every other cell a string, the
header bold, frozen and filtered; past 1,048,576 rows the next sheet starts
with the header again.

Usage: workbook_readback.py SORVIKA_TAG FIELDDIC
"""
import csv
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

sorvika_tag, fielddic = sys.argv[1], sys.argv[2]
NS = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
M = '{%s}' % NS['m']
failures = []

# The fixture's words (tests/fixtures/fielddic/words.csv) with commas and
# quotes, and unknown words a spreadsheet would take for numbers, dates or
# formulas, or that XML cannot hold as they are.
text = ('猫だ\n\n x,yq"r短Z \r\nだ猫\n'
        '00 0123456789012345 2024-01-02 =SUM(A1) +1 -2 @x\n'
        'a&b<c>d _x0041_ e\x01f\x1fg 1e5 TRUE\n')
columns = 'line,surface,pos,lemma,note,cType'


def unescape(value):
    return re.sub(r'_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), value)


def cell_column(ref):
    return sum((ord(c) - 64) * 26 ** i
               for i, c in enumerate(reversed(re.match(r'[A-Z]+', ref).group())))


def shared_strings(book):
    root = ET.fromstring(book.read('xl/sharedStrings.xml'))
    return [unescape(''.join(si.itertext())) for si in root.findall('m:si', NS)]


def sheet_rows(root, shared, kinds=None):
    """The rows as lists of strings; `kinds` gets (row, column, type)."""
    rows = []
    for row in root.iter(M + 'row'):
        cells = []
        for c in row.findall('m:c', NS):
            # A cell without a reference is the one after the cell before it.
            column = cell_column(c.get('r')) if c.get('r') else len(cells) + 1
            cells.extend([''] * (column - 1 - len(cells)))
            if c.get('t') == 'inlineStr':
                value = unescape(''.join(c.find('m:is', NS).itertext()))
            elif c.get('t') == 's':
                value = shared[int(c.find('m:v', NS).text)]
            else:
                value = c.find('m:v', NS).text
            cells.append(value)
            if kinds is not None:
                kinds.append((len(rows), column, c.get('t'), c.get('s')))
        rows.append(cells)
    return rows


def run(tmp, name, data, layout, *extra):
    source = Path(tmp) / name
    source.write_bytes(data)
    subprocess.run([sorvika_tag, '--dicdir', fielddic, '--layout', layout, *extra,
                    str(source)], check=True, stderr=subprocess.DEVNULL)


with tempfile.TemporaryDirectory() as tmp:
    tmp = Path(tmp)
    run(tmp, 'a.txt', text.encode(), 'table', '--columns', columns)
    with open(tmp / 'a_TAG.csv', encoding='utf-8-sig', newline='') as f:
        table = list(csv.reader(f, strict=True))
    run(tmp, 'a.txt', text.encode(), 'workbook', '--columns', columns)
    book = zipfile.ZipFile(tmp / 'a_TAG.xlsx')
    if book.testzip() is not None:
        failures.append('a part fails its CRC')
    names = book.namelist()
    if names[0] != '[Content_Types].xml':
        failures.append(f'[Content_Types].xml is not first: {names}')
    sheet = ET.fromstring(book.read('xl/worksheets/sheet1.xml'))
    kinds = []
    rows = sheet_rows(sheet, shared_strings(book), kinds)
    width = len(table[0])
    if [r + [''] * (width - len(r)) for r in rows] != table:
        failures.append(f'cells differ:\n  read  {rows}\n  table {table}')
    for row, column, kind, style in kinds:
        want = 'inlineStr' if row == 0 else 's' if column != 1 else None
        if kind != want:
            failures.append(f'row {row + 1} column {column}: type {kind}, not {want}')
    # The header's style is a bold font.
    styles = ET.fromstring(book.read('xl/styles.xml'))
    fonts = styles.findall('m:fonts/m:font', NS)
    xfs = styles.findall('m:cellXfs/m:xf', NS)
    for row, column, kind, style in kinds:
        bold = fonts[int(xfs[int(style or 0)].get('fontId'))].find('m:b', NS) is not None
        if bold != (row == 0):
            failures.append(f'row {row + 1} column {column}: bold {bold}')
    pane = sheet.find('m:sheetViews/m:sheetView/m:pane', NS)
    if pane is None or pane.get('state') != 'frozen' or pane.get('ySplit') != '1':
        failures.append('the header row is not frozen')
    last = f'F{len(table)}'
    autofilter = sheet.find('m:autoFilter', NS)
    if autofilter is None or autofilter.get('ref') != 'A1:' + last:
        failures.append(f'no autofilter over A1:{last}')
    workbook = ET.fromstring(book.read('xl/workbook.xml'))
    names = [d.text for d in workbook.iter(M + 'definedName')]
    if names != ['Sheet1!$A$1:$F$' + str(len(table))]:
        failures.append(f'filter range named {names}')
    widths = [float(c.get('width')) for c in sheet.iter(M + 'col')]
    # pos (名詞-普通名詞-一般) is wider than line; none is cut to nothing.
    if len(widths) != width or not widths[2] > widths[0] >= 6:
        failures.append(f'column widths {widths}')

    # The default columns are the table's, as the dictionary has them.
    run(tmp, 'b.txt', '猫\n'.encode(), 'table')
    run(tmp, 'b.txt', '猫\n'.encode(), 'workbook')
    with open(tmp / 'b_TAG.csv', encoding='utf-8-sig', newline='') as f:
        table = list(csv.reader(f, strict=True))
    book = zipfile.ZipFile(tmp / 'b_TAG.xlsx')
    rows = sheet_rows(ET.fromstring(book.read('xl/worksheets/sheet1.xml')), shared_strings(book))
    if rows != table:
        failures.append(f'default columns:\n  read  {rows}\n  table {table}')

    # More distinct values than the shared strings hold: the rest are
    # inline, and every cell still reads back as the table's.
    many = ''.join(f'w{i:05d}\n' for i in range(70000)).encode()
    run(tmp, 'm.txt', many, 'table', '--columns', 'line,surface')
    run(tmp, 'm.txt', many, 'workbook', '--columns', 'line,surface')
    with open(tmp / 'm_TAG.csv', encoding='utf-8-sig', newline='') as f:
        table = list(csv.reader(f, strict=True))
    book = zipfile.ZipFile(tmp / 'm_TAG.xlsx')
    kinds = []
    rows = sheet_rows(ET.fromstring(book.read('xl/worksheets/sheet1.xml')),
                      shared_strings(book), kinds)
    if rows != table:
        failures.append('past the shared strings, the cells differ from the table')
    inline = sum(1 for row, column, kind, style in kinds if row > 0 and kind == 'inlineStr')
    if not 0 < inline < 70000:
        failures.append(f'{inline} inline cells past the shared strings')

    # One word more than a sheet holds after its header, and four more.
    words = 1048576 + 4
    run(tmp, 'big.txt', '猫\n'.encode() * words, 'workbook', '--columns', 'line,surface')
    book = zipfile.ZipFile(tmp / 'big_TAG.xlsx')
    sheets = sorted(n for n in book.namelist() if n.startswith('xl/worksheets/'))
    if sheets != ['xl/worksheets/sheet1.xml', 'xl/worksheets/sheet2.xml']:
        failures.append(f'sheets {sheets}')
    else:
        shared = shared_strings(book)
        counts = []
        for name in sheets:
            count, first, last_line = 0, None, None
            with book.open(name) as f:
                for _, element in ET.iterparse(f):
                    if element.tag == M + 'row':
                        count += 1
                        values = [shared[int(c.findtext('m:v', namespaces=NS))]
                                  if c.get('t') == 's' else ''.join(c.itertext())
                                  for c in element]
                        if count <= 2:
                            first = (first or []) + [values]
                        last_line = values
                        element.clear()
            counts.append((count, first, last_line))
        expected = [(1048576, [['line', 'surface'], ['1', '猫']], ['1048575', '猫']),
                    (6, [['line', 'surface'], ['1048576', '猫']], [str(words), '猫'])]
        if counts != expected:
            failures.append(f'sheets split as {counts}, not {expected}')
        sheet_names = [s.get('name') for s in ET.fromstring(
            book.read('xl/workbook.xml')).iter(M + 'sheet')]
        if sheet_names != ['Sheet1', 'Sheet2']:
            failures.append(f'sheet names {sheet_names}')

for failure in failures:
    print('workbook_readback:', failure, file=sys.stderr)
sys.exit(1 if failures else 0)
