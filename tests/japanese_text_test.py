#!/usr/bin/env python3
"""scripts/japanese-text: the text of each kind of source, and halves that
split a text into a part to learn from and a part held out, sharing nothing.

  japanese_text_test.py SCRIPT
"""
import gzip
import os
import struct
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else "scripts/japanese-text"


def mo(pairs, charset):
    """A little-endian gettext catalogue, its header first as msgfmt writes."""
    pairs = [(b"", f"Content-Type: text/plain; charset={charset}\n".encode())] + pairs
    n = len(pairs)
    head = 28
    ids = head + 16 * n
    blob, id_table, str_table = b"", [], []
    start = ids
    for key, _ in pairs:
        id_table.append((len(key), start + len(blob)))
        blob += key + b"\0"
    for _, value in pairs:
        str_table.append((len(value), start + len(blob)))
        blob += value + b"\0"
    out = struct.pack("<7I", 0x950412DE, 0, n, head, head + 8 * n, 0, 0)
    out += b"".join(struct.pack("<2I", *e) for e in id_table)
    out += b"".join(struct.pack("<2I", *e) for e in str_table)
    return out + blob


class JapaneseText(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_script(self, *args):
        done = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout.decode("utf-8").splitlines()

    def test_each_kind_of_source_gives_its_japanese_lines_once(self):
        cases = [
            ("page.html", "<html><head><title>題名</title><style>p{}</style></head>"
                          "<body><p>一行目の\n文です。</p><script>var x='無視';</script>"
                          "<p>English only</p><li>項目&amp;記号</li></body></html>".encode(),
             ["題名", "一行目の 文です。", "項目&記号"]),
            ("man/ja/man1/ls.1.gz", gzip.compress(
                ".\\\" 注釈は消える\n.TH LS 1\n.SH 名前\nls \\- 一覧を\\fB表示\\fRする\n"
                ".B オプション\n.PP\n本文です。\n".encode()),
             ["名前", "ls - 一覧を表示する", "オプション", "本文です。"]),
            ("ja/LC_MESSAGES/euc.mo", mo([(b"File", "ファイル".encode("euc_jp")),
                                          (b"A\nB", "一つ目\n二つ目".encode("euc_jp"))],
                                         "EUC-JP"),
             ["ファイル", "一つ目", "二つ目"]),
            ("ja.po", 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'
                      'msgid "Open"\nmsgstr ""\n"開く"\n"ファイル"\n\nmsgid "x"\nmsgstr "重複"\n'
                      'msgid "y"\nmsgstr "重複"\n'.encode(),
             ["開くファイル", "重複"]),
            ("plain.txt", "日本語の行\r\nASCII line\n\n  空白 の   ある行  \n".encode(),
             ["日本語の行", "空白 の ある行"]),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.run_script(self.write(name, data)), expected)

    def test_the_halves_share_no_line_and_together_are_the_whole(self):
        text = "".join(f"{i}番目の行、{'あ' * (i % 7)}\n" for i in range(101))
        path = self.write("text.txt", text.encode())
        whole = self.run_script(path)
        first = self.run_script("--half", "first", path)
        second = self.run_script("--half", "second", path)
        self.assertEqual(first + second, whole)
        self.assertFalse(set(first) & set(second))
        size = lambda lines: sum(len(l.encode()) + 1 for l in lines)
        self.assertLess(abs(size(first) - size(second)), 2 * max(len(l.encode()) for l in whole))


if __name__ == "__main__":
    unittest.main()
