#!/usr/bin/python3
"""Workbooks that sorvika-tag wrote, opened with openpyxl as a user's script
would: every cell equals the table layout's cell for the same text and
columns, `line` as a whole number and every other cell as the text it was
(00, 16-digit IDs, formula-like surfaces, commas and quotes). Over the
fixture's awkward words, and over the Debian Reference with UniDic.

Usage: workbook_openpyxl.py SORVIKA_TAG FIELDDIC [REFERENCE_TXT_GZ]
"""
import csv
import gzip
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import openpyxl

sorvika_tag, fielddic = sys.argv[1], sys.argv[2]
reference = Path(sys.argv[3] if len(sys.argv) > 3 else
                 '/usr/share/debian-reference/debian-reference.ja.txt.gz')
failures = []


def tag(folder, name, data, layout, columns, dicdir=None):
    source = folder / name
    source.write_bytes(data)
    command = [sorvika_tag, '--layout', layout, '--columns', columns, str(source)]
    if dicdir:
        command[1:1] = ['--dicdir', dicdir]
    subprocess.run(command, check=True, stderr=subprocess.DEVNULL)


def compare(folder, name, data, columns, dicdir=None):
    """Tags `data` both ways and compares the cells; returns the row count."""
    tag(folder, name, data, 'table', columns, dicdir)
    tag(folder, name, data, 'workbook', columns, dicdir)
    stem = name.rsplit('.', 1)[0]
    with open(folder / f'{stem}_TAG.csv', encoding='utf-8-sig', newline='') as f:
        table = list(csv.reader(f, strict=True))
    book = openpyxl.load_workbook(folder / f'{stem}_TAG.xlsx', read_only=True)
    sheet = book.worksheets[0]
    width = len(table[0])
    line_column = table[0].index('line') if 'line' in table[0] else None
    rows = 0
    for number, (want, got) in enumerate(zip(table, sheet.iter_rows(values_only=True)), 1):
        got = list(got) + [None] * (width - len(got))
        read = []
        for column, value in enumerate(got):
            if number > 1 and column == line_column:
                if not isinstance(value, int):
                    failures.append(f'{name} row {number}: line {value!r} is not a number')
                read.append(str(value))
            elif value is None:
                read.append('')
            elif not isinstance(value, str):
                failures.append(f'{name} row {number} column {column + 1}: '
                                f'{value!r} is a {type(value).__name__}, not text')
                read.append(str(value))
            else:
                read.append(value)
        # openpyxl shows a control character, which XML cannot hold, by the
        # escape the workbook holds it as (Excel and Calc show the character).
        want = [re.sub('[\x00-\x08\x0b\x0c\x0e-\x1f]',
                       lambda m: '_x%04X_' % ord(m.group()), cell) for cell in want]
        if read != want:
            failures.append(f'{name} row {number}:\n  read  {read}\n  table {want}')
            if len(failures) > 20:
                break
        rows += 1
    if rows != len(table):
        failures.append(f'{name}: the workbook has {rows} rows, the table {len(table)}')
    if len(book.worksheets) != 1:
        failures.append(f'{name}: {len(book.worksheets)} sheets')
    book.close()
    return rows


with tempfile.TemporaryDirectory() as tmp:
    tmp = Path(tmp)
    # The fixture's words with commas and quotes (tests/fixtures/fielddic),
    # and unknown words a spreadsheet would take for numbers, dates or formulas.
    awkward = ('猫だ\n\n x,yq"r短Z \r\nだ猫\n'
               '00 0123456789012345 7918141678166528 2024-01-02 =SUM(A1) +1 -2 @x\n'
               'a&b<c>d _x0041_ e\x01f 1e5 TRUE 1/2\n')
    compare(tmp, 'awkward.txt', awkward.encode(), 'line,surface,pos,lemma,note,cType',
            fielddic)

    # Real text with UniDic's 16-digit IDs, which a spreadsheet's numbers would round.
    if not reference.exists():
        failures.append(f'needs {reference} (package debian-reference-ja)')
    else:
        text = gzip.decompress(reference.read_bytes())
        rows = compare(tmp, 'reference.txt', text,
                       'line,surface,pos,lemma,pron,cForm,lid,lemma_id')
        if rows < 100000:
            failures.append(f'the Reference gave only {rows} rows')

for failure in failures:
    print('workbook_openpyxl:', failure, file=sys.stderr)
sys.exit(1 if failures else 0)
