#!/bin/bash
# Real Japanese text, the Debian Reference, saved in every encoding
# sorvika-tag reads (with CP932's own characters added), must give outputs
# byte-identical to the same text in UTF-8 under --encoding auto.
#   real_text_encodings.sh SORVIKA_TAG [WORK_DIR]
# Without python3 or the Debian Reference (scripts/setup installs both)
# the test fails: it never passes by not running.
# With WORK_DIR, the encoded files are left there (scripts/test-windows
# reads the same ones).
set -euo pipefail
tag=$1
reference=/usr/share/debian-reference/debian-reference.ja.txt.gz
if [ ! -r "$reference" ] || ! command -v python3 >/dev/null; then
  echo "real_text_encodings: needs $reference (package debian-reference-ja) and python3"
  exit 1
fi
if [ $# -ge 2 ]; then
  work=$2
  rm -rf "$work" && mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/encoded" "$work/utf8"

# Each encoding gets the lines it can hold unchanged; its UTF-8 twin gets
# the same lines.
python3 - "$reference" "$work" <<'PY'
import gzip, sys
reference, work = sys.argv[1], sys.argv[2]
text = gzip.open(reference).read().decode("utf-8")
# Characters Windows' Shift_JIS has and JIS X 0208 lacks, and its ～.
text = "①②㈱№Ⅱⅲ～＼髙﨑 さん、株式会社です。\n" + text
lines = text.splitlines(keepends=True)
saved = [
    ("shift_jis", "cp932", b""),
    ("euc-jp", "euc_jp", b""),
    ("iso-2022-jp", "iso2022_jp", b""),
    ("utf-16le", "utf-16-le", b"\xff\xfe"),
    ("utf-16be", "utf-16-be", b"\xfe\xff"),
    ("utf-32le", "utf-32-le", b"\xff\xfe\0\0"),
    ("utf-32be", "utf-32-be", b"\0\0\xfe\xff"),
]
for name, codec, mark in saved:
    kept = []
    for line in lines:
        try:
            if line.encode(codec).decode(codec) == line:
                kept.append(line)
        except UnicodeError:
            pass
    kept = "".join(kept)
    with open(f"{work}/encoded/{name}.txt", "wb") as f:
        f.write(mark + kept.encode(codec))
    with open(f"{work}/utf8/{name}.txt", "wb") as f:
        f.write(kept.encode("utf-8"))
    print(f"{name}: {len(kept)} of {len(text)} characters")
PY

"$tag" --jobs 2 --encoding auto 标注2 "$work/encoded"/*.txt 2>"$work/encoded.err" ||
  { cat "$work/encoded.err"; exit 1; }
"$tag" --jobs 2 标注2 "$work/utf8"/*.txt 2>"$work/utf8.err" ||
  { cat "$work/utf8.err"; exit 1; }

status=0
declare -A named=([shift_jis]=Shift_JIS [euc-jp]=EUC-JP [iso-2022-jp]=ISO-2022-JP
                  [utf-16le]=UTF-16LE [utf-16be]=UTF-16BE [utf-32le]=UTF-32LE
                  [utf-32be]=UTF-32BE)
for name in "${!named[@]}"; do
  if ! grep -qF "$work/encoded/$name.txt...... (read as ${named[$name]})" \
       "$work/encoded.err"; then
    echo "FAIL: $name.txt was not read as ${named[$name]}"
    status=1
  fi
  if ! cmp -s "$work/encoded/${name}_TAG.txt" "$work/utf8/${name}_TAG.txt"; then
    echo "FAIL: $name.txt's output differs from its UTF-8 twin's"
    status=1
  fi
done
[ $status -eq 0 ] && echo "real_text_encodings: all ${#named[@]} encodings give the UTF-8 outputs"
exit $status
