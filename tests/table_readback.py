#!/usr/bin/env python3
"""Python's csv module reads a table that sorvika-tag wrote back to the
cells it holds: quoted commas, doubled quotes, a missing field, empty lines.

Usage: table_readback.py SORVIKA_TAG FIELDDIC
"""
import csv
import subprocess
import sys
import tempfile
from pathlib import Path

sorvika_tag, fielddic = sys.argv[1], sys.argv[2]

# The fixture's words (see tests/fixtures/fielddic/words.csv).
text = '猫だ\n\n x,yq"r短Z \r\nだ猫\n'
expected = [
    ['line', 'surface', 'pos', 'lemma', 'note', 'cType'],
    ['1', '猫', '名詞-普通名詞-一般', '猫', 'a,b', '*'],
    ['1', 'だ', '助動詞', 'だ', 'say "hi"', '助動詞-ダ'],
    ['3', 'x,y', '記号', 'xy', 'comma', '*'],
    ['3', 'q"r', '記号', 'qr', 'quote', '*'],
    ['3', '短', '接尾辞', '*', '*', '*'],
    ['3', 'Z', '未知語', '*', '*', '*'],
    ['4', 'だ', '助動詞', 'だ', 'say "hi"', '助動詞-ダ'],
    ['4', '猫', '名詞-普通名詞-一般', '猫', 'a,b', '*'],
]

with tempfile.TemporaryDirectory() as tmp:
    source = Path(tmp) / 'a.txt'
    source.write_bytes(text.encode())
    subprocess.run([sorvika_tag, '--dicdir', fielddic, '--layout', 'table',
                    '--columns', ','.join(expected[0]), str(source)],
                   check=True, stderr=subprocess.DEVNULL)
    raw = (Path(tmp) / 'a_TAG.csv').read_bytes()
    with open(Path(tmp) / 'a_TAG.csv', encoding='utf-8-sig', newline='') as f:
        rows = list(csv.reader(f, strict=True))

failures = []
if not raw.startswith(b'\xef\xbb\xbf'):
    failures.append('no byte-order mark')
if not raw.endswith(b'\r\n') or raw.count(b'\n') != raw.count(b'\r\n'):
    failures.append('rows not all ended by CR LF')
if rows != expected:
    failures.append(f'cells differ:\n  read     {rows}\n  expected {expected}')
for failure in failures:
    print('table_readback:', failure, file=sys.stderr)
sys.exit(1 if failures else 0)
