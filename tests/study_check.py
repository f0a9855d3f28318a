#!/usr/bin/env python3
"""sorvika-count and sorvika-find on real text against an independent count.

   study_check.py SORVIKA_COUNT SORVIKA_FIND FIELDDIC SORVIKA_KEYWORDS SORVIKA_COLLOCATES

Over the Debian Reference, cut in two files, with the real UniDic: the
counts (with --skip and --per-file) and the matches of a pattern equal what
mecab's own analysis of the same lines gives, counted here through its
Python binding. And a count table saved as .xlsx reads back with openpyxl
as the CSV's cells, the counts as numbers. Without python3-mecab,
python3-openpyxl or the Debian Reference the check fails: it never passes
by not running.
"""
import collections
import csv
import gzip
import io
import os
import re
import subprocess
import sys
import tempfile

try:
    import MeCab
    import openpyxl
except ImportError as e:
    sys.exit(f"study_check: needs python3-mecab and python3-openpyxl ({e})")

count_exe, find_exe, fielddic, keywords_exe, collocates_exe = sys.argv[1:6]
REFERENCE = "/usr/share/debian-reference/debian-reference.ja.txt.gz"
UNIDIC = "/var/lib/mecab/dic/unidic"
if not os.path.exists(REFERENCE) or not os.path.exists(os.path.join(UNIDIC, "sys.dic")):
    sys.exit(f"study_check: needs {REFERENCE} (debian-reference-ja) and UniDic in {UNIDIC}")

# White space trimmed from both ends of a line, as the run trims it.
SPACE = set(chr(c) for c in [*range(0x09, 0x0E), *range(0x1C, 0x21), 0x85, 0xA0, 0x1680,
                             *range(0x2000, 0x200B), 0x2028, 0x2029, 0x202F, 0x205F, 0x3000])
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(what)
        print(f"FAIL {what}", file=sys.stderr)
        if isinstance(got, list) and isinstance(expected, list):
            for i, (g, e) in enumerate(zip(got, expected)):
                if g != e:
                    print(f"  first difference at {i}: {g!r} != {e!r}", file=sys.stderr)
                    break
            print(f"  {len(got)} against {len(expected)}", file=sys.stderr)
        else:
            print(f"  {got!r}\n  != {expected!r}", file=sys.stderr)
    else:
        print(f"ok   {what}")


def run(*args):
    done = subprocess.run(list(args), capture_output=True)
    if done.returncode != 0:
        sys.exit(f"study_check: {args[0]} failed: {done.stderr.decode()}")
    return done.stdout.decode("utf-8")


def rows_of(text):
    return list(csv.reader(io.StringIO(text, newline="")))


def fields_of(feature):
    return next(csv.reader([feature]))


# UniDic 3's field names, from its dicrc: the lemma's index.
names = {}
with open(os.path.join(UNIDIC, "dicrc"), encoding="utf-8") as dicrc:
    for line in dicrc:
        m = re.match(r";\s*f\[(\d+)\]:\s*(\S+)", line)
        if m:
            names[m.group(2)] = int(m.group(1))
LEMMA = names["lemma"]

tagger = MeCab.Tagger(f"-d {UNIDIC}")


def words(line):
    """(surface, fields, byte offset) of each word of a trimmed line; a word
    the dictionary does not know has its surface as its lemma."""
    out = []
    data = line.encode("utf-8")
    node = tagger.parseToNode(line)
    at = 0
    while node:
        if node.stat not in (MeCab.MECAB_BOS_NODE, MeCab.MECAB_EOS_NODE):
            start = at + node.rlength - node.length
            surface = data[start:start + node.length].decode("utf-8")
            fields = fields_of(node.feature)
            if node.stat == MeCab.MECAB_UNK_NODE:
                fields += ["*"] * (LEMMA + 1 - len(fields))
                fields[LEMMA] = surface
            out.append((surface, fields, start))
        if node.stat != MeCab.MECAB_BOS_NODE:
            at += node.rlength
        node = node.next
    return out


def pos_of(fields):
    return "-".join(f for f in fields[:4] if f != "*")


with tempfile.TemporaryDirectory() as work:
    text = gzip.open(REFERENCE).read().decode("utf-8")
    lines = re.split(r"\r\n|\r|\n", text)
    half = len(lines) // 2
    parts = [lines[:half], lines[half:]]
    files = []
    for i, part in enumerate(parts):
        path = os.path.join(work, f"ref{i + 1}.txt")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write("\n".join(part))
        files.append(path)
    analysed = [[words(l.strip("".join(SPACE))) for l in part] for part in parts]

    # Counts of lemma,pos with punctuation and blanks left out, per file.
    expected = collections.Counter()
    per_file = [collections.Counter(), collections.Counter()]
    for f, part in enumerate(analysed):
        for line in part:
            for surface, fields, _ in line:
                pos = pos_of(fields)
                if pos.startswith("補助記号") or pos == "空白":
                    continue
                key = (fields[LEMMA] if len(fields) > LEMMA else "*", pos)
                expected[key] += 1
                per_file[f][key] += 1
    rows = sorted(expected.items(), key=lambda kv: (-kv[1], [s.encode() for s in kv[0]]))
    expected_rows = [["lemma", "pos", "count", "ref1.txt", "ref2.txt"]] + [
        [*key, str(n), str(per_file[0][key]), str(per_file[1][key])] for key, n in rows]
    got = rows_of(run(count_exe, "--dicdir", UNIDIC, "--per-file", "--skip", "pos=補助記号*",
                      "--skip", "pos=空白", *files))
    check("counts of lemma,pos per file equal mecab's", got, expected_rows)

    # --stats: per million words counted, the files a row occurs in, and
    # Gries' DP, worked out here from the same per-file counts; the same
    # from two shards merged.
    total = sum(expected.values())
    shares = [sum(c.values()) / total for c in per_file]

    def stats(key, n):
        o = [per_file[0][key], per_file[1][key]]
        dp = sum(abs(o[i] / n - shares[i]) for i in range(2)) / 2
        return [f"{n * 1000000 / total:.2f}", str(sum(1 for x in o if x > 0)), f"{dp:.4f}"]

    skip = ["--skip", "pos=補助記号*", "--skip", "pos=空白"]
    whole = [["lemma", "pos", "count", "per_million", "range", "dp"]] + [
        [*key, str(n), *stats(key, n)] for key, n in rows]
    got = rows_of(run(count_exe, "--dicdir", UNIDIC, "--stats", *skip, *files))
    check("--stats equals per million, range and DP worked out from mecab's", got, whole)
    shards = []
    for i, f in enumerate(files):
        shards.append(os.path.join(work, f"shard{i}.csv"))
        run(count_exe, "--dicdir", UNIDIC, "--stats", "--per-file", *skip, "-o", shards[-1], f)
    merged = rows_of(run(count_exe, "--merge", "--stats", *shards))
    check("merged shards give the whole run's statistics",
          [r[:6] for r in merged], whole)
    check("and its per-file columns",
          merged, rows_of(run(count_exe, "--dicdir", UNIDIC, "--stats", "--per-file", *skip,
                              *files)))

    # Bigrams of lemmas, a skipped word ending a run, per file with the
    # statistics, and the same from the two files' shards merged.
    grams = [collections.Counter(), collections.Counter()]
    for f, part in enumerate(analysed):
        for line in part:
            previous = None
            for surface, fields, _ in line:
                pos = pos_of(fields)
                if pos.startswith("補助記号") or pos == "空白":
                    previous = None
                    continue
                lemma = fields[LEMMA] if len(fields) > LEMMA else "*"
                if previous is not None:
                    grams[f][previous + " " + lemma] += 1
                previous = lemma
    both = grams[0] + grams[1]
    gram_total = sum(both.values())
    gram_shares = [sum(g.values()) / gram_total for g in grams]

    def gram_row(key, n):
        o = [grams[0][key], grams[1][key]]
        dp = sum(abs(o[i] / n - gram_shares[i]) for i in range(2)) / 2
        return [key, str(n), f"{n * 1000000 / gram_total:.2f}",
                str(sum(1 for x in o if x > 0)), f"{dp:.4f}", str(o[0]), str(o[1])]

    ordered = sorted(both.items(), key=lambda kv: (-kv[1], kv[0].encode()))
    expected_grams = [["lemma", "count", "per_million", "range", "dp", "ref1.txt", "ref2.txt"]] + [
        gram_row(k, n) for k, n in ordered]
    gram_args = ["--dicdir", UNIDIC, "--ngram", "2", "--columns", "lemma", *skip]
    got = rows_of(run(count_exe, *gram_args, "--stats", "--per-file", *files))
    check(f"bigrams of lemmas equal mecab's ({len(ordered)})", got, expected_grams)
    gram_shards = []
    for i, f in enumerate(files):
        gram_shards.append(os.path.join(work, f"grams{i}.csv"))
        run(count_exe, *gram_args, "--per-file", "-o", gram_shards[-1], f)
    check("and merged from shards", rows_of(run(count_exe, "--merge", "--stats", *gram_shards)),
          expected_grams)

    # Keywords of the first half against the second, from its file and
    # from a table merged of two shards of it; every value within 0.0001.
    import math
    n1, n2 = sum(per_file[0].values()), sum(per_file[1].values())
    keyed = []
    for key in set(per_file[0]) | set(per_file[1]):
        a, b = per_file[0][key], per_file[1][key]
        e1, e2 = n1 * (a + b) / (n1 + n2), n2 * (a + b) / (n1 + n2)
        ll = 2 * ((a * math.log(a / e1) if a else 0) + (b * math.log(b / e2) if b else 0))
        ratio = math.log2(((a or 0.5) / n1) / ((b or 0.5) / n2))
        maths = (a * 1e6 / n1 + 1) / (b * 1e6 / n2 + 1)
        keyed.append((key, a, b, ll, ratio, maths))
    keyed.sort(key=lambda r: (-r[3], [s.encode() for s in r[0]]))

    def agree(rows):
        if rows[0] != ["lemma", "pos", "count", "ref_count", "ll", "log_ratio", "simple_maths"]:
            return f"header {rows[0]}"
        if len(rows) - 1 != len(keyed):
            return f"{len(rows) - 1} rows, not {len(keyed)}"
        for got_row, want in zip(rows[1:], keyed):
            if tuple(got_row[:2]) != want[0] or int(got_row[2]) != want[1] or \
                    int(got_row[3]) != want[2] or \
                    any(abs(float(g) - w) > 0.0001 for g, w in zip(got_row[4:], want[3:])):
                return f"{got_row} != {want}"
        return "agree"

    got = rows_of(run(keywords_exe, "--dicdir", UNIDIC, *skip, "--reference", files[1], files[0]))
    check(f"keywords against a reference file agree with mecab's ({len(keyed)})", agree(got),
          "agree")
    halves = []
    second = parts[1]
    for i, piece in enumerate([second[:len(second) // 2], second[len(second) // 2:]]):
        path = os.path.join(work, f"half{i}.txt")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write("\n".join(piece))
        halves.append(os.path.join(work, f"half{i}.csv"))
        run(count_exe, "--dicdir", UNIDIC, *skip, "--per-file", "-o", halves[-1], path)
    merged_table = os.path.join(work, "reference.csv")
    run(count_exe, "--merge", "-o", merged_table, *halves)
    got = rows_of(run(keywords_exe, "--dicdir", UNIDIC, *skip, "--reference-table", merged_table,
                      files[0]))
    check("and against a table merged from shards", agree(got), "agree")

    # Collocates of two nodes in two windows, worked out here from the
    # same words, skipped words taking no place; every value within 0.0001.
    kept = [[(fields[LEMMA] if len(fields) > LEMMA else "*", pos_of(fields))
             for _, fields, _ in line
             if not (pos_of(fields).startswith("補助記号") or pos_of(fields) == "空白")]
            for part in analysed for line in part]
    for node, (left, right) in [("lemma=ファイル-file", (5, 5)), ("pos=動詞*", (2, 3))]:
        field, value = node.split("=")
        picks = (lambda w: w[0] == value) if field == "lemma" else \
            (lambda w: w[1].startswith(value.rstrip("*")))
        total = collections.Counter(w for line in kept for w in line)
        n = sum(total.values())
        r1, fn, o = 0, 0, collections.Counter()
        for line in kept:
            marked = [False] * len(line)
            for i, w in enumerate(line):
                if picks(w):
                    fn += 1
                    for j in range(max(0, i - left), min(len(line), i + right + 1)):
                        if j != i:
                            marked[j] = True
            r1 += sum(marked)
            o.update(w for w, m in zip(line, marked) if m)

        def ll_cell(x, e):
            return x * math.log(x / e) if x else 0

        expected = []
        for key, ok in o.items():
            fc = total[key]
            e = r1 * fc / n
            ll = 2 * (ll_cell(ok, r1 * fc / n) + ll_cell(r1 - ok, r1 * (n - fc) / n) +
                      ll_cell(fc - ok, (n - r1) * fc / n) +
                      ll_cell(n - r1 - fc + ok, (n - r1) * (n - fc) / n))
            expected.append((key, ok, fc, math.log2(ok / e), (ok - e) / math.sqrt(ok), ll,
                             14 + math.log2(2 * ok / (fn + fc))))
        expected.sort(key=lambda r: (-r[5], [s.encode() for s in r[0]]))
        got = rows_of(run(collocates_exe, "--dicdir", UNIDIC, *skip, "--window",
                          f"{left},{right}", node, *files))

        def collocates_agree():
            if len(got) - 1 != len(expected):
                return f"{len(got) - 1} rows, not {len(expected)}"
            for g, w in zip(got[1:], expected):
                if tuple(g[:2]) != w[0] or int(g[2]) != w[1] or int(g[3]) != w[2] or \
                        any(abs(float(x) - y) > 0.0001 for x, y in zip(g[4:], w[3:])):
                    return f"{g} != {w}"
            return "agree"

        check(f"collocates of {node} in {left},{right} agree with mecab's ({len(expected)})",
              collocates_agree(), "agree")

    # Surfaces over both files, nothing left out, jobs sharing the blocks.
    surfaces = collections.Counter(s for part in analysed for line in part for s, _, _ in line)
    rows = sorted(surfaces.items(), key=lambda kv: (-kv[1], kv[0].encode()))
    got = rows_of(run(count_exe, "--dicdir", UNIDIC, "--jobs", "3", "--columns", "surface",
                      *files))
    check("counts of surfaces equal mecab's",
          got, [["surface", "count"]] + [[s, str(n)] for s, n in rows])

    # A verb followed by て, with 3 words of context, in text order; then
    # with the matched words' lemmas and parts of speech.
    expected_rows = [["file", "line", "left", "match", "right"]]
    tagged_rows = [["file", "line", "left", "match", "right", "lemma", "pos"]]
    for f, part in enumerate(analysed):
        for number, line in enumerate(part, 1):
            trimmed = lines[(half if f else 0) + number - 1].strip("".join(SPACE)).encode()
            for i in range(len(line) - 1):
                if not pos_of(line[i][1]).startswith("動詞") or line[i + 1][0] != "て":
                    continue
                start, end = line[i][2], line[i + 1][2] + len(line[i + 1][0].encode())
                left = line[max(0, i - 3)][2] if i > 0 else start
                last = line[min(len(line), i + 2 + 3) - 1]
                right = last[2] + len(last[0].encode()) if i + 2 < len(line) else end
                expected_rows.append([files[f], str(number), trimmed[left:start].decode(),
                                      trimmed[start:end].decode(), trimmed[end:right].decode()])
                tagged_rows.append(expected_rows[-1] + [
                    " ".join(w[1][LEMMA] if len(w[1]) > LEMMA else "*" for w in line[i:i + 2]),
                    " ".join(pos_of(w[1]) for w in line[i:i + 2])])
    got = rows_of(run(find_exe, "--dicdir", UNIDIC, "--context", "3", "pos=動詞* て", *files))
    check(f"matches of 'pos=動詞* て' equal mecab's ({len(expected_rows) - 1})",
          got, expected_rows)
    got = rows_of(run(find_exe, "--dicdir", UNIDIC, "--context", "3", "--columns", "lemma,pos",
                      "pos=動詞* て", *files))
    check("and their lemmas and parts of speech", got, tagged_rows)

    # A count table as a workbook: the CSV's cells, counts as numbers.
    book = os.path.join(work, "counts.xlsx")
    small = os.path.join(work, "small.txt")
    with open(small, "w", encoding="utf-8") as f:
        f.write('猫 "q" x,y 00 =SUM(A1)\n猫 x,y\n')
    run(count_exe, "--dicdir", fielddic, "--per-file", "--columns", "surface,note", "-o", book,
        small)
    csv_rows = rows_of(run(count_exe, "--dicdir", fielddic, "--per-file", "--columns",
                           "surface,note", small))
    sheet = openpyxl.load_workbook(book).worksheets[0]
    cells = [list(r) for r in sheet.iter_rows(values_only=True)]
    check("a count workbook holds the CSV's cells",
          [[str(c) if c is not None else "" for c in r] for r in cells], csv_rows)
    check("its counts are numbers and its text is text",
          [[type(c).__name__ for c in r] for r in cells[1:]],
          [["str", "str", "int", "int"] for _ in cells[1:]])

sys.exit(1 if failures else 0)
