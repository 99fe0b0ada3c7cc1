#!/usr/bin/env python3
"""Writes the PNG fuzz target's seeds into fuzz/seeds/png: one small picture
for every colour type and bit depth, plain and interlaced, with a tRNS chunk
where the type takes one, every row filter in turn and the image data split
over several IDAT chunks. Deterministic: rerunning gives the same bytes."""

import os
import random
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "png")
TYPES = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2),
         (3, 4), (3, 8), (4, 8), (4, 16), (6, 8), (6, 16)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(raw, prev, kind, bpp):
    out = bytearray([kind])
    for i, x in enumerate(raw):
        a = raw[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((x - pred) & 0xFF)
    return out


def picture(colour, depth, interlaced, rng, width=9, height=7):
    bits = CHANNELS[colour] * depth
    bpp = max(1, bits // 8)
    passes = [(width, height)] if not interlaced else [
        ((width - x0 + dx - 1) // dx if width > x0 else 0, (height - y0 + dy - 1) // dy if height > y0 else 0)
        for x0, y0, dx, dy in ADAM7]
    data, kind = bytearray(), 0
    for w, h in passes:
        if w == 0 or h == 0:
            continue
        prev = bytes((w * bits + 7) // 8)
        for _ in range(h):
            raw = bytes(rng.randrange(256) for _ in range((w * bits + 7) // 8))
            data += filtered(raw, prev, kind, bpp)
            kind, prev = (kind + 1) % 5, raw
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, int(interlaced)))
    if colour == 3:
        entries = min(256, 1 << depth)
        png += chunk(b"PLTE", bytes(rng.randrange(256) for _ in range(3 * entries)))
        png += chunk(b"tRNS", bytes(rng.randrange(256) for _ in range(entries // 2)))
    elif colour in (0, 2):
        png += chunk(b"tRNS", bytes(rng.randrange(2) for _ in range(2 * CHANNELS[colour])))
    z = zlib.compress(bytes(data), 9)
    for at in range(0, len(z), 40):
        png += chunk(b"IDAT", z[at:at + 40])
    return png + chunk(b"IEND", b"")


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(2026)
    for colour, depth in TYPES:
        for interlaced in (False, True):
            name = f"type{colour}_depth{depth}{'_adam7' if interlaced else ''}.png"
            with open(os.path.join(OUT, name), "wb") as f:
                f.write(picture(colour, depth, interlaced, rng))


if __name__ == "__main__":
    main()
