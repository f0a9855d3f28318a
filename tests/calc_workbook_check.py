#!/usr/bin/env python3
"""LibreOffice Calc, run headless, opens a workbook that sorvika-tag wrote
from real Japanese text with UniDic, with no import options, and exports it
as CSV: every cell is the table layout's cell for the same text, exactly.
"00", 16-digit lid values and surfaces that look like formulas or dates
stay the text they were; only `line` is a number. UniDic cuts "=SUM(A1)"
into pieces, so the test dictionary FIELDDIC, which keeps unknown words
whole, gives such surfaces too.

Usage: calc_workbook_check.py SORVIKA_TAG FIELDDIC   (scripts/test-calc
installs Calc and runs it; without soffice it fails)
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sorvika_tag, fielddic = sys.argv[1], sys.argv[2]
soffice = shutil.which('soffice') or shutil.which('libreoffice')
if soffice is None:
    print('calc_workbook_check: soffice is not installed (scripts/setup --calc)',
          file=sys.stderr)
    sys.exit(1)

text = (
    '吾輩は猫である。名前はまだ無い。\n'
    '番号は00と0123で、=SUM(A1)や+1、-2、@home、2024-01-02、1e5とTRUEも書いた。\n'
    '\n'
    '東京都渋谷区で、2024年に3,000円の本を買った。"引用"も<b>&amp;もある。\n'
)
fielddic_text = ('猫だ x,yq"r\n00 0123456789012345 2024-01-02 =SUM(A1) +1 -2 @x\n'
                 'a&b<c>d _x0041_ e\x01f 1e5 TRUE\n')
cases = [  # name, dictionary options, columns, text
    ('猫', [], 'line,surface,lemma,pos,cType,cForm,pron,goshu,lid,lemma_id', text),
    ('fields', ['--dicdir', fielddic], 'line,surface,pos,lemma,note,cType', fielddic_text),
]


def read(path, encoding):
    with open(path, encoding=encoding, newline='') as f:
        return list(csv.reader(f, strict=True))


failures = []
cells = []
with tempfile.TemporaryDirectory() as tmp:
    tmp = Path(tmp)
    env = dict(os.environ, HOME=str(tmp / 'home'))
    for name, dictionary, columns, words in cases:
        source = tmp / f'{name}.txt'
        source.write_text(words, encoding='utf-8')
        for layout in ('table', 'workbook'):
            subprocess.run([sorvika_tag, '--jobs', '1', *dictionary, '--layout', layout,
                            '--columns', columns, str(source)],
                           check=True, stderr=subprocess.DEVNULL)
        written = read(tmp / f'{name}_TAG.csv', 'utf-8-sig')
        cells += [c for r in written for c in r]
        # Comma, double quote, UTF-8 (76), from row 1, cells as shown.
        subprocess.run([soffice, f'-env:UserInstallation={(tmp / "profile").as_uri()}',
                        '--headless', '--norestore', '--convert-to',
                        'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true',
                        '--outdir', str(tmp / 'again'), str(tmp / f'{name}_TAG.xlsx')],
                       check=True, env=env, timeout=600, stdout=subprocess.DEVNULL)
        again = read(tmp / 'again' / f'{name}_TAG.csv', 'utf-8-sig')
        if len(again) != len(written):
            failures.append(f'{name}: {len(again)} rows in Calc, {len(written)} written')
        for i, (a, w) in enumerate(zip(again, written)):
            if a != w:
                failures.append(f'{name}: row {i + 1} differs: Calc {a}, table {w}')
                break
        print(f'calc_workbook_check: {name}: Calc read {len(again)} rows of '
              f'{len(written[0])} columns')

for needed in ('00', '=SUM', '+', '-', '@', '_x0041_', '猫'):
    if not any(c.startswith(needed) for c in cells):
        failures.append(f'the texts gave no cell starting {needed!r}')
if not any(len(c) == 16 and c.isdigit() for c in cells):
    failures.append('the texts gave no 16-digit ID')
for failure in failures:
    print('calc_workbook_check:', failure, file=sys.stderr)
if not failures:
    print('calc_workbook_check: every cell as the table has it')
sys.exit(1 if failures else 0)
