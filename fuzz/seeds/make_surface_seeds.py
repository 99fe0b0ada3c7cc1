#!/usr/bin/env python3
"""Writes small valid seeds for the fuzz targets whose inputs are not plain
picture files: the structured targets (sixel, png_writer, render,
streamed_kitty: sizes and flags first, then pixels), base64 text, command
lines (words split at NUL), clipboard texts, EXIF payloads, progressive
JPEGs for the AC-scan filter (made with cjpeg from a small PPM) and SVG
documents behind the two bytes that give the size to draw at.
Deterministic: rerunning gives the same bytes."""

import base64
import os
import random
import shutil
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "..", "..", "tests", "data", "sources")


def write(target, name, data):
    d = os.path.join(HERE, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def structured(rng):
    # Leading bytes: the targets' own settings; then a picture: width and
    # height bytes, a paletted flag, then palette or pixel bytes.
    out = []
    for i in range(6):
        settings = bytes(rng.randrange(256) for _ in range(8))
        w, h = rng.randrange(1, 40), rng.randrange(1, 40)
        paletted = i % 2
        body = bytes([w, h, paletted])
        if paletted:
            body += bytes([rng.randrange(1, 16)]) + bytes(rng.randrange(256) for _ in range(64 + w * h))
        else:
            body += bytes(rng.randrange(256) for _ in range(w * h * 4))
        out.append(settings + body)
    return out


def png(width, height, rgba):
    raw = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def exif(order, entries):
    e = "<" if order == b"II" else ">"
    ifd = struct.pack(e + "H", len(entries))
    for tag, kind, value in entries:
        packed = struct.pack(e + "H", value) + b"\0\0" if kind == 3 else struct.pack(e + "I", value)
        ifd += struct.pack(e + "HHI", tag, kind, 1) + packed
    return b"Exif\0\0" + order + struct.pack(e + "HI", 42, 8) + ifd + b"\0\0\0\0"


def main():
    rng = random.Random(20261216)
    for target in ("sixel", "png_writer", "render", "streamed_kitty"):
        for i, seed in enumerate(structured(rng)):
            write(target, "seed%d.bin" % i, seed)

    for i, n in enumerate((0, 1, 2, 3, 4, 57)):
        data = bytes(rng.randrange(256) for _ in range(n))
        write("base64", "std%d.txt" % i, base64.b64encode(data))
        write("base64", "url%d.txt" % i, base64.urlsafe_b64encode(data) + b"\r\n")

    lines = [
        ["photo.jpg"], ["--width", "40", "--height=20", "a.png"], ["-m", "sixel", "-r", "90", "-d", "x.png"],
        ["--fit", "W", "p.png"], ["-S", "0.5", "-i", "--char=#", "p.png"], ["--mode", "auto", "p.png"],
        ["TOVI_MODE=ascii", "TERM=xterm-256color", "", "-w", "10", "p.png"], ["version"],
        ["completion", "bash"], ["--help"], ["-wx"], ["--scale", "nan"], ["--rotate", "45"], ["-idm=ascii"],
    ]
    for i, words in enumerate(lines):
        write("cli", "line%d.bin" % i, b"\0".join(w.encode() for w in words))

    picture = bytes((x * 40) % 256 for x in range(4 * 4 * 4))
    small_png = png(4, 4, picture)
    texts = [
        b"  /tmp/fixture.png\n", b"https://example.invalid/a.png", b"HTTP://x/y.png", b"file.gif",
        base64.b64encode(small_png), b"data:image/png;base64," + base64.b64encode(small_png),
        base64.urlsafe_b64encode(small_png), small_png, b"\xe3\x80\x80 \t", b"not a picture",
    ]
    for i, text in enumerate(texts):
        write("clipboard_text", "text%d.bin" % i, text)

    # EXIF: the first byte odd puts "Exif\0\0" in front, even takes the
    # payload as it is.
    for i, (order, entries) in enumerate([
        (b"II", [(274, 3, 6)]), (b"MM", [(274, 3, 8)]), (b"II", [(256, 4, 640), (274, 4, 3)]),
        (b"MM", [(271, 2, 0), (274, 3, 9)]), (b"II", []),
    ]):
        payload = exif(order, entries)
        write("exif", "exif%d.bin" % i, bytes([2 * i]) + payload)
        write("exif", "bare%d.bin" % i, bytes([2 * i + 1]) + payload[6:])

    # Progressive JPEGs: colour 4:2:0 and 4:4:4, grey, with and without
    # restart markers.
    if shutil.which("cjpeg"):
        with tempfile.TemporaryDirectory() as tmp:
            w, h = 40, 24
            ppm = os.path.join(tmp, "p.ppm")
            with open(ppm, "wb") as f:
                f.write(b"P6 %d %d 255\n" % (w, h))
                f.write(bytes((x * 6 + y * 3 * c) % 256 for y in range(h) for x in range(w) for c in (1, 2, 3)))
            pgm = os.path.join(tmp, "p.pgm")
            with open(pgm, "wb") as f:
                f.write(b"P5 %d %d 255\n" % (w, h))
                f.write(bytes((x * 6 + y * 5) % 256 for y in range(h) for x in range(w)))
            for name, src, args in [("colour420", ppm, []), ("colour444", ppm, ["-sample", "1x1"]),
                                    ("grey", pgm, []), ("restart", ppm, ["-restart", "1"])]:
                out = subprocess.run(["cjpeg", "-progressive", "-quality", "80"] + args + [src],
                                     check=True, capture_output=True).stdout
                write("jpeg_dc_scans", name + ".jpg", out)

    for name in ("svg_shapes.svg", "svg_shapes.svgz"):
        with open(os.path.join(SOURCES, name), "rb") as f:
            doc = f.read()
        write("svg", name + ".bin", bytes([40, 30]) + doc)
        write("svg", "own_" + name + ".bin", bytes([0, 0]) + doc)
    write("svg", "viewbox.bin", bytes([20, 70]) + b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 3 7">'
          b'<rect width="3" height="7" fill="red"/></svg>')


if __name__ == "__main__":
    main()
