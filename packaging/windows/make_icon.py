#!/usr/bin/env python3
"""Draws Sorvika's icon (a page of text lines with a tag) into sorvika.ico.

Pure Python, so that it runs anywhere: each size is drawn with 4x4
supersampling and stored as PNG inside the ICO container.
    python3 make_icon.py sorvika.ico
    python3 make_icon.py --png 128 org.sorvika.Sorvika-128.png
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(x, y):
    """Colour (r, g, b, a) of the point (x, y) in the unit square."""
    # The tag: a pentagon on the lower right, with a hole.
    tx0, ty0, tx1, ty1 = 0.50, 0.56, 0.96, 0.90
    mid = (ty0 + ty1) / 2
    if tx0 <= x <= tx1 and ty0 <= y <= ty1:
        tip = tx0 + 0.12
        if x >= tip or abs(y - mid) <= (x - tx0) / 0.12 * (ty1 - ty0) / 2:
            if (x - (tx0 + 0.10)) ** 2 + (y - mid) ** 2 <= 0.035 ** 2:
                return (255, 255, 255, 255)
            return (226, 110, 40, 255)
    # The page: a white rounded rectangle with a blue border.
    if inside_round_rect(x, y, 0.10, 0.04, 0.80, 0.96, 0.08):
        if inside_round_rect(x, y, 0.15, 0.09, 0.75, 0.91, 0.05):
            # Lines of text, as blocks of words.
            for i, (start, end) in enumerate(((0.22, 0.68), (0.22, 0.60),
                                               (0.22, 0.66), (0.22, 0.44))):
                top = 0.17 + i * 0.14
                if top <= y <= top + 0.07 and start <= x <= end:
                    gap = (x - start) % 0.16
                    if gap <= 0.13:
                        return (30, 70, 150, 255)
            return (255, 255, 255, 255)
        return (30, 70, 150, 255)
    return (0, 0, 0, 0)


def draw(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray([0])  # PNG filter: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = colour_at((px + (sx + 0.5) / samples) / size,
                                           (py + (sy + 0.5) / samples) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                              round(acc[2] / acc[3]), round(alpha)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(
            ">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(out):
    images = [draw(s) for s in SIZES]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1,
                               32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(head + entries + b"".join(images))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--png":
        # The Linux icon theme's bitmap sizes, beside the SVG.
        with open(sys.argv[3], "wb") as f:
            f.write(draw(int(sys.argv[2])))
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else "sorvika.ico")
