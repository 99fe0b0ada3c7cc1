#!/usr/bin/env python3
"""Straightforward model of the text renderer's cell output and of the
Floyd-Steinberg dithering, used as an independent oracle by the C++ tests.

Written from the rules alone, as plainly as possible: two error rows that are
cleared and swapped, division-based quantisation, str() for numbers. Python
floats are IEEE doubles and every product below is rounded before the add,
so it must match the C++ code bit for bit.

Usage:
  reference.py dither IN OUT [IN OUT ...]
      IN/OUT: "w h\\n" then w*h*4 RGBA bytes
  reference.py cells IN
      renders a picture that already has the grid's pixel size once for
      every line "MODE INVERT CHAR_HEX RAMP_HEX" on standard input; prints
      the number of rows, then the rows, each on a line of its own
"""
import sys


def read_picture(path):
    with open(path, "rb") as f:
        data = f.read()
    header, _, pixels = data.partition(b"\n")
    w, h = (int(v) for v in header.split())
    assert len(pixels) == w * h * 4
    return w, h, pixels


def round_half_away(v):
    if v >= 0:
        r = int(v)
        return r + 1 if v - r >= 0.5 else r
    return -round_half_away(-v)


def quantize(val, levels):
    step = 255 / (levels - 1)
    return round_half_away(val / step) * step


def dither(w, h, pixels):
    span = w + 2
    err_cur = [0.0] * (3 * span)
    err_next = [0.0] * (3 * span)
    out = bytearray(w * h * 4)
    for y in range(h):
        for x in range(w):
            i = (y * w + x) * 4
            old = []
            for c in range(3):
                v = pixels[i + c] + err_cur[c * span + x]
                v = 255.0 if v > 255 else v
                v = 0.0 if v < 0 else v
                old.append(v)
            new = [quantize(v, 6) for v in old]
            out[i:i + 4] = bytes([int(new[0]), int(new[1]), int(new[2]), 255])
            for c in range(3):
                d = old[c] - new[c]
                base = c * span
                err_cur[base + x + 1] += (7 * d) * 0.0625
                if x > 0:
                    err_next[base + x - 1] += (3 * d) * 0.0625
                err_next[base + x] += (5 * d) * 0.0625
                if x + 1 < w:
                    err_next[base + x + 1] += (1 * d) * 0.0625
        err_cur = [0.0] * (3 * span)
        err_cur, err_next = err_next, err_cur
    return bytes(out)


def rgb_to_256(r, g, b):
    s = r + g + b
    max_diff3 = max(abs(3 * r - s), abs(3 * g - s), abs(3 * b - s))
    if max_diff3 <= 30:
        return 232 + (46 * s + 765) // 1530
    return 16 + 36 * ((2 * r + 51) // 102) + 6 * ((2 * g + 51) // 102) + (2 * b + 51) // 102


def grey(r, g, b):
    return (0.299 * r + 0.587 * g) + 0.114 * b


def cells(w, h, pixels, mode, invert, char, ramp_text):
    text = char if char else "\u2580"
    if mode == "ascii":
        source = char if char and char != "\u2580" else ramp_text
        if not source:
            source = "@"
        ramp = list(source)
    rows = []
    for y in range(0, h, 2):
        parts = []
        for x in range(w):
            top = list(pixels[(y * w + x) * 4:(y * w + x) * 4 + 3])
            yb = y + 1 if y + 1 < h else y
            bottom = list(pixels[(yb * w + x) * 4:(yb * w + x) * 4 + 3])
            if invert:
                top = [255 - v for v in top]
                bottom = [255 - v for v in bottom]
            if mode == "256":
                parts.append("\x1b[38;5;%d;48;5;%dm%s" % (rgb_to_256(*top), rgb_to_256(*bottom), text))
            elif mode == "grayscale":
                gt, gb = int(grey(*top)), int(grey(*bottom))
                parts.append("\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm%s" % (gt, gt, gt, gb, gb, gb, text))
            elif mode == "ascii":
                avg = (grey(*top) + grey(*bottom)) / 2
                index = min(int((avg * len(ramp)) / 255), len(ramp) - 1)
                parts.append(ramp[index])
            else:
                parts.append("\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm%s" % (*top, *bottom, text))
        if mode != "ascii":
            parts.append("\x1b[0m")
        rows.append("".join(parts))
    return rows


def main():
    if sys.argv[1] == "dither":
        for src, dst in zip(sys.argv[2::2], sys.argv[3::2]):
            w, h, pixels = read_picture(src)
            with open(dst, "wb") as f:
                f.write(dither(w, h, pixels))
    elif sys.argv[1] == "cells":
        w, h, pixels = read_picture(sys.argv[2])
        out = []
        for job in sys.stdin.read().splitlines():
            mode, invert, char_hex, ramp_hex = (job.split(" ") + ["", ""])[:4]
            char = bytes.fromhex(char_hex).decode("utf-8", "replace")
            ramp = bytes.fromhex(ramp_hex).decode("utf-8", "replace")
            rows = cells(w, h, pixels, mode, invert == "1", char, ramp)
            out.append("%d\n" % len(rows))
            out.extend(row + "\n" for row in rows)
        sys.stdout.buffer.write("".join(out).encode("utf-8"))
    else:
        sys.exit("unknown command")


if __name__ == "__main__":
    main()
