#!/usr/bin/env python3
"""LibreOffice Calc, run headless, opens a table that sorvika-tag wrote from
real Japanese text with UniDic: converted to .xlsx and exported again as
CSV, it has the same rows and cells, the Japanese text intact.

Calc is told the separator and the quote, and not the encoding: its text
import then tells UTF-8 from the byte-order mark, as Excel does. (Without
any import options, headless Calc takes the system's 8-bit code page and
ignores the mark.)

Usage: calc_check.py SORVIKA_TAG     (scripts/test-calc installs Calc and
runs it; without soffice it fails)
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sorvika_tag = sys.argv[1]
soffice = shutil.which('soffice') or shutil.which('libreoffice')
if soffice is None:
    print('calc_check: soffice is not installed (scripts/setup --calc)',
          file=sys.stderr)
    sys.exit(1)

text = (
    '吾輩は猫である。名前はまだ無い。\n'
    'どこで生れたかとんと見当がつかぬ。「何でも薄暗い、じめじめした所で'
    'ニャーニャー泣いていた」事だけは記憶している。\n'
    '\n'
    '東京都渋谷区で、2024年に3,000円の本を買った。"引用"もある。\n'
)


def read(path, encoding):
    with open(path, encoding=encoding, newline='') as f:
        return list(csv.reader(f, strict=True))


with tempfile.TemporaryDirectory() as tmp:
    tmp = Path(tmp)
    source = tmp / '猫.txt'
    source.write_text(text, encoding='utf-8')
    subprocess.run([sorvika_tag, '--jobs', '1', '--layout', 'table',
                    str(source)], check=True, stderr=subprocess.DEVNULL)
    table = tmp / '猫_TAG.csv'
    written = read(table, 'utf-8-sig')

    # Its own profile: the first start makes one, which is slow, and none
    # of the user's settings take part.
    env = dict(os.environ, HOME=str(tmp / 'home'))
    profile = (tmp / 'profile').as_uri()

    def soffice_convert(to, source, outdir, *options):
        subprocess.run([soffice, f'-env:UserInstallation={profile}',
                        '--headless', '--norestore', *options,
                        '--convert-to', to, '--outdir', str(outdir),
                        str(source)],
                       check=True, env=env, timeout=600,
                       stdout=subprocess.DEVNULL)

    # Comma, double quote, the encoding left to Calc, from row 1.
    soffice_convert('xlsx', table, tmp / 'xlsx', '--infilter=CSV:44,34,,1')
    xlsx = tmp / 'xlsx' / '猫_TAG.xlsx'
    # Comma, double quote, UTF-8 (76), from row 1, cells as shown.
    soffice_convert('csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true',
                    xlsx, tmp / 'again')
    again = read(tmp / 'again' / '猫_TAG.csv', 'utf-8-sig')

failures = []
if len(written) < 30 or any(len(r) != 9 for r in written):
    failures.append(f'the written table is not 9 columns of many rows: {written[:3]}')
if len(again) != len(written):
    failures.append(f'{len(again)} rows in Calc, {len(written)} written')
widths = {len(r) for r in again}
if widths != {9}:
    failures.append(f'Calc rows have {sorted(widths)} columns, not 9')


def same_cell(shown, cell):
    # A spreadsheet reads digits as a number: "00" shows as 0.
    if shown == cell:
        return True
    try:
        return float(shown) == float(cell)
    except ValueError:
        return False


numbers = 0
for i, (a, w) in enumerate(zip(again, written)):
    numbers += sum(x != y for x, y in zip(a, w))
    if len(a) != len(w) or not all(map(same_cell, a, w)):
        failures.append(f'row {i + 1} differs: Calc {a}, written {w}')
        break
surfaces = ''.join(r[1] for r in again[1:])
if '吾輩' not in surfaces or '渋谷' not in surfaces:
    failures.append('the Japanese words are not in Calc\'s cells')
for failure in failures:
    print('calc_check:', failure, file=sys.stderr)
if not failures:
    print(f'calc_check: Calc read {len(again)} rows of 9 columns, as written '
          f'({numbers} digit cells shown as numbers)')
sys.exit(1 if failures else 0)
