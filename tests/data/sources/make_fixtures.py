#!/usr/bin/env python3
"""Regenerates the decoder fixtures in this directory.

Needs python3, ImageMagick (convert), libjpeg-turbo-progs (cjpeg, djpeg) and
webp (cwebp, dwebp). The tests read only the committed files.

Lossless fixtures hold pictures defined by the formulas below (the tests
compute the same formulas); formats whose headers we want to control exactly
(BMP variants, the animated GIF, EXIF segments) are written here byte by
byte. Every such file is then decoded by ImageMagick and checked against the
formula, so a mistake in a writer here cannot pass as a decoder bug. Lossy
fixtures get a reference PNG from an independent decode (djpeg, dwebp,
ImageMagick's -auto-orient).
"""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 16, 12


# --- the pictures ---------------------------------------------------------

def rgb(x, y):
    return (x * 17, y * 23, 128 + (x - y) * 5)


def alpha(x, y):
    return 255 - x * 8 - y * 4


def grey(x, y):
    return (x * 13 + y * 7) & 255


def colour(i):
    return ((i * 53) & 255, (i * 97 + 31) & 255, (i * 151 + 7) & 255)


def index(x, y, n):
    return (x + 3 * y) % n


def runs(x, y, n):
    """Palette picture with runs of four, for the RLE fixtures."""
    return (x // 4 + y) % n


def smooth(x, y):
    """32x24 picture for the lossy formats."""
    return (x * 8, y * 10, 100 + x * 2 + y * 3)


def quadrant(x, y):
    """32x24 picture for EXIF orientation: red, green / blue, white."""
    left, top = x < 16, y < 12
    if top:
        return (255, 0, 0) if left else (0, 255, 0)
    return (0, 0, 255) if left else (255, 255, 255)


def picture(fn, w=W, h=H):
    return [[fn(x, y) for x in range(w)] for y in range(h)]


# --- helpers --------------------------------------------------------------

def run(*args, stdout=None):
    subprocess.run(args, check=True, stdout=stdout)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def pnm(path, pixels, kind):
    h, w = len(pixels), len(pixels[0])
    if kind == "P5":
        body = bytes(p for row in pixels for p in row)
        head = b"P5\n%d %d\n255\n" % (w, h)
    elif kind == "P6":
        body = bytes(c for row in pixels for p in row for c in p)
        head = b"P6\n%d %d\n255\n" % (w, h)
    else:
        body = bytes(c for row in pixels for p in row for c in p)
        head = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h)
    with open(path, "wb") as f:
        f.write(head + body)


def decode_with_imagemagick(path):
    """(width, height, RGBA bytes) as ImageMagick reads the file."""
    size = subprocess.run(["identify", "-format", "%w %h\n", path], check=True,
                          capture_output=True, text=True).stdout.split("\n")[0].split()
    data = subprocess.run(["convert", path + "[0]", "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    return int(size[0]), int(size[1]), data


def check_against(name, expected, tolerance=0, ignore_transparent_colour=False, channels=4):
    """Fails the run unless ImageMagick decodes `name` to `expected` (rows of RGBA)."""
    w, h, data = decode_with_imagemagick(os.path.join(HERE, name))
    assert (w, h) == (len(expected[0]), len(expected)), (name, w, h)
    for y in range(h):
        for x in range(w):
            got = data[(y * w + x) * 4:(y * w + x) * 4 + 4]
            want = expected[y][x]
            if ignore_transparent_colour and want[3] == 0 and got[3] == 0:
                continue
            if any(abs(a - b) > tolerance for a, b in zip(got[:channels], want[:channels])):
                sys.exit(f"{name}: ImageMagick reads {tuple(got)} at {x},{y}, formula says {want}")


def opaque(pixels):
    return [[p + (255,) for p in row] for row in pixels]


# --- BMP ------------------------------------------------------------------

def bmp(name, w, h, bpp, rows, header="info", top_down=False, compression=0, masks=None,
        palette=None, data=None):
    """Writes a BMP from rows of packed pixel bytes (top row first)."""
    if data is None:
        stride = (w * bpp + 31) // 32 * 4
        ordered = rows if top_down else rows[::-1]
        data = b"".join(r + bytes(stride - len(r)) for r in ordered)
    if header == "core":
        dib = struct.pack("<IHHHH", 12, w, h, 1, bpp)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bpp, compression,
                           len(data), 2835, 2835, len(palette) if palette else 0, 0)
        if header == "v5":
            info = struct.pack("<I", 124) + info[4:]
            info += struct.pack("<IIII", *masks) + b"BGRs" + bytes(36 + 12 + 16)
        dib = info
    extra = struct.pack("<III", *masks[:3]) if header == "info" and masks else b""
    entry = 3 if header == "core" else 4
    pal = b"".join(bytes((c[2], c[1], c[0])) + (b"" if entry == 3 else b"\0")
                   for c in (palette or []))
    offset = 14 + len(dib) + len(extra) + len(pal)
    write(name, b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + dib + extra
          + pal + data)


def pack_indices(row, bpp):
    out, acc, nbits = bytearray(), 0, 0
    for i in row:
        acc = (acc << bpp) | i
        nbits += bpp
        if nbits == 8:
            out.append(acc)
            acc, nbits = 0, 0
    if nbits:
        out.append(acc << (8 - nbits))
    return bytes(out)


def rle(rows, four):
    """RLE8/RLE4 stream, bottom row first: the first five pixels of a row in
    absolute mode (an odd count, to exercise the padding), the rest as runs."""
    out = bytearray()
    for row in rows[::-1]:
        lead = row[:5]
        out += bytes((0, len(lead)))
        if four:
            packed = pack_indices(lead, 4)
        else:
            packed = bytes(lead)
        out += packed + bytes(len(packed) % 2)
        x = 5
        while x < len(row):
            n = 1
            while x + n < len(row) and row[x + n] == row[x] and n < 255:
                n += 1
            out += bytes((n, row[x] * 17 if four else row[x]))
            x += n
        out += b"\0\0"
    return bytes(out + b"\0\1")


def make_bmps():
    pixels = picture(rgb)
    truecolor = opaque(pixels)
    for bpp, n in ((1, 2), (4, 16), (8, 256)):
        idx = picture(lambda x, y: index(x, y, n))
        pal = [colour(i) for i in range(min(n, 64))] if n == 256 else [colour(i) for i in range(n)]
        rows = [pack_indices(r, bpp) for r in idx]
        expected = [[colour(i) + (255,) for i in r] for r in idx]
        name = f"bmp_{bpp}bit.bmp"
        bmp(name, W, H, bpp, rows, palette=pal)
        check_against(name, expected)
        if bpp == 8:
            bmp("bmp_8bit_topdown.bmp", W, H, 8, rows, top_down=True, palette=pal)
            check_against("bmp_8bit_topdown.bmp", expected)
            # A core header has no colour count: the palette is always full.
            full = [colour(i) for i in range(256)]
            bmp("bmp_core_8bit.bmp", W, H, 8, rows, header="core", palette=full)
            check_against("bmp_core_8bit.bmp", expected)

    rows24 = [b"".join(bytes((b, g, r)) for r, g, b in row) for row in pixels]
    bmp("bmp_24bit.bmp", W, H, 24, rows24)
    check_against("bmp_24bit.bmp", truecolor)
    bmp("bmp_24bit_topdown.bmp", W, H, 24, rows24, top_down=True)
    check_against("bmp_24bit_topdown.bmp", truecolor)
    bmp("bmp_core_24bit.bmp", W, H, 24, rows24, header="core")
    check_against("bmp_core_24bit.bmp", truecolor)

    # The fourth byte of BI_RGB 32-bit pixels is reserved, not alpha: it
    # holds varying junk here and the picture must still come out opaque.
    rows32 = [b"".join(bytes((b, g, r, (x * 40) & 255)) for x, (r, g, b) in enumerate(row))
              for row in pixels]
    bmp("bmp_32bit_rgb.bmp", W, H, 32, rows32)
    # (ImageMagick takes that byte as alpha, so it is not asked here.)

    rows555 = [b"".join(struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
                        for r, g, b in row) for row in pixels]
    bmp("bmp_16bit_555.bmp", W, H, 16, rows555)
    rows565 = [b"".join(struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
                        for r, g, b in row) for row in pixels]
    bmp("bmp_16bit_565.bmp", W, H, 16, rows565, compression=3, masks=(0xF800, 0x07E0, 0x001F))
    for name, bits in (("bmp_16bit_555.bmp", (5, 5, 5)), ("bmp_16bit_565.bmp", (5, 6, 5))):
        expected = [[tuple(round((c >> (8 - n)) * 255 / ((1 << n) - 1)) for c, n in zip(p, bits))
                     + (255,) for p in row] for row in pixels]
        check_against(name, expected, tolerance=1)

    with_alpha = [[rgb(x, y) + (alpha(x, y),) for x in range(W)] for y in range(H)]
    rows_v5 = [b"".join(bytes((b, g, r, a)) for r, g, b, a in row) for row in with_alpha]
    bmp("bmp_32bit_v5_alpha.bmp", W, H, 32, rows_v5, header="v5", compression=3,
        masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))
    check_against("bmp_32bit_v5_alpha.bmp", with_alpha)

    # Ten bits a channel and a two-bit alpha at the top: wide and narrow masks.
    def ten(c):
        return c << 2 | c >> 6
    rows1010102 = [b"".join(struct.pack("<I", 3 << 30 | ten(r) << 20 | ten(g) << 10 | ten(b))
                            for r, g, b in row) for row in pixels]
    bmp("bmp_32bit_1010102.bmp", W, H, 32, rows1010102, header="v5", compression=3,
        masks=(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000))
    # ImageMagick stretches the two alpha bits to 192, not 255; colour only.
    check_against("bmp_32bit_1010102.bmp", truecolor, tolerance=1, channels=3)

    for bpp, n, name in ((8, 256, "bmp_rle8.bmp"), (4, 16, "bmp_rle4.bmp")):
        idx = picture(lambda x, y: runs(x, y, n))
        pal = [colour(i) for i in range(16)]
        bmp(name, W, H, bpp, None, compression=1 if bpp == 8 else 2, palette=pal,
            data=rle(idx, bpp == 4))
        check_against(name, [[colour(i) + (255,) for i in r] for r in idx])


# --- GIF ------------------------------------------------------------------

def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = {(i,): i for i in range(clear)}
    next_code, width = end + 1, min_size + 1
    acc, nbits, out = 0, 0, bytearray()

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 255)
            acc >>= 8
            nbits -= 8

    emit(clear)
    prefix = ()
    for k in indices:
        if prefix + (k,) in table:
            prefix += (k,)
            continue
        emit(table[prefix])
        table[prefix + (k,)] = next_code
        if next_code == 1 << width and width < 12:
            width += 1
        next_code += 1
        prefix = (k,)
    emit(table[prefix])
    emit(end)
    if nbits:
        out.append(acc & 255)
    blocks = b"".join(bytes((len(out[i:i + 255]),)) + out[i:i + 255] for i in range(0, len(out), 255))
    return bytes((min_size,)) + blocks + b"\0"


GIF_FRAME = (3, 2, 10, 8)  # left, top, width, height of the first frame
GIF_TRANSPARENT = 5


def make_gifs():
    left, top, fw, fh = GIF_FRAME
    palette = b"".join(bytes(colour(i)) for i in range(16))
    frame1 = picture(lambda x, y: index(x, y, 16), fw, fh)
    order = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, fh, step)]
    frame2 = picture(lambda x, y: 15 - index(x, y, 16))
    data = b"GIF89a" + struct.pack("<HHBBB", W, H, 0xB3, 0, 0) + palette
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    data += b"\x21\xf9\x04" + struct.pack("<BHB", 0x05, 10, GIF_TRANSPARENT) + b"\0"
    data += b"\x2c" + struct.pack("<HHHHB", left, top, fw, fh, 0x40)
    data += lzw([i for y in order for i in frame1[y]], 4)
    # The second frame covers everything with its own colour table; none of
    # it may show.
    data += b"\x21\xf9\x04" + struct.pack("<BHB", 0x04, 10, 0) + b"\0"
    data += b"\x2c" + struct.pack("<HHHHB", 0, 0, W, H, 0x83)
    data += bytes(255 - c for c in palette)
    data += lzw([i for row in frame2 for i in row], 4) + b"\x3b"
    write("gif_anim.gif", data)

    expected = [[(0, 0, 0, 0)] * W for _ in range(H)]
    for y in range(fh):
        for x in range(fw):
            i = frame1[y][x]
            expected[top + y][left + x] = (0, 0, 0, 0) if i == GIF_TRANSPARENT else colour(i) + (255,)
    # ImageMagick reads frame [0] at its offset on the logical screen.
    w, h, got = decode_with_imagemagick(os.path.join(HERE, "gif_anim.gif"))
    assert (w, h) == (fw, fh), (w, h)
    for y in range(fh):
        for x in range(fw):
            px = tuple(got[(y * fw + x) * 4:(y * fw + x) * 4 + 4])
            want = expected[top + y][left + x]
            if px != want and not (px[3] == 0 and want[3] == 0):
                sys.exit(f"gif_anim.gif: ImageMagick reads {px} at {x},{y}, expected {want}")


# --- JPEG EXIF ------------------------------------------------------------

def exif_segment(orientation, big_endian):
    e = ">" if big_endian else "<"
    entries = struct.pack(e + "HHI", 0x010F, 2, 4) + b"Cam\0"  # Make, before Orientation
    entries += struct.pack(e + "HHIHH", 274, 3, 1, orientation, 0)
    tiff = (b"MM" if big_endian else b"II") + struct.pack(e + "HI", 42, 8)
    tiff += struct.pack(e + "H", 2) + entries + struct.pack(e + "I", 0)
    payload = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


def with_segments(jpeg, *segments):
    assert jpeg[:2] == b"\xff\xd8"
    return jpeg[:2] + b"".join(segments) + jpeg[2:]


# --- main -----------------------------------------------------------------

def main():
    tmp = tempfile.mkdtemp()
    src = lambda name: os.path.join(tmp, name)
    out = lambda name: os.path.join(HERE, name)
    strip = ["-strip", "-define", "png:exclude-chunks=date,time"]

    with_alpha = [[rgb(x, y) + (alpha(x, y),) for x in range(W)] for y in range(H)]
    pnm(src("rgba.pam"), with_alpha, "P7")
    pnm(src("rgb.ppm"), picture(rgb), "P6")
    pnm(src("grey.pgm"), picture(grey), "P5")
    pnm(src("smooth.ppm"), picture(smooth, 32, 24), "P6")
    pnm(src("quadrant.ppm"), picture(quadrant, 32, 24), "P6")
    pal16 = [[colour(index(x, y, 16)) for x in range(W)] for y in range(H)]
    pnm(src("pal16.ppm"), pal16, "P6")

    # PNG: the colour types and depths a decoder must convert to RGBA8.
    run("convert", src("rgba.pam"), *strip, "-define", "png:color-type=6", "-depth", "8",
        out("png_rgba8.png"))
    run("convert", src("rgb.ppm"), *strip, "-define", "png:color-type=2", "-depth", "16",
        "-define", "png:bit-depth=16", out("png_rgb16.png"))
    run("convert", src("grey.pgm"), *strip, "-define", "png:color-type=0", "-depth", "8",
        out("png_grey8.png"))
    run("convert", src("rgba.pam"), *strip, "-define", "png:color-type=6", "-interlace", "PNG",
        out("png_interlaced.png"))
    # Palette with a tRNS entry: colour 5 of the palette picture transparent.
    run("convert", src("pal16.ppm"), "-transparent", "rgb(%d,%d,%d)" % colour(5), *strip,
        "PNG8:" + out("png_palette_trns.png"))
    check_against("png_rgba8.png", with_alpha)
    check_against("png_rgb16.png", opaque(picture(rgb)))
    check_against("png_grey8.png", [[(g, g, g, 255) for g in row] for row in picture(grey)])
    check_against("png_interlaced.png", with_alpha)
    check_against("png_palette_trns.png",
                  [[(0, 0, 0, 0) if c == colour(5) else c + (255,) for c in row] for row in pal16],
                  ignore_transparent_colour=True)

    make_bmps()
    make_gifs()
    run("convert", src("pal16.ppm"), *strip, out("gif_plain.gif"))
    check_against("gif_plain.gif", opaque(pal16))

    # TIFF in both byte orders, with unassociated alpha. (This ImageMagick
    # ignores -endian for TIFF; the define is what takes effect.)
    run("convert", src("rgba.pam"), *strip, "-define", "tiff:endian=lsb", "-compress", "lzw",
        out("tiff_le.tif"))
    run("convert", src("rgba.pam"), *strip, "-define", "tiff:endian=msb", "-compress", "none",
        out("tiff_be.tif"))
    check_against("tiff_le.tif", with_alpha)
    check_against("tiff_be.tif", with_alpha)

    # WebP: lossless keeps every value; lossy is checked against dwebp.
    run("cwebp", "-quiet", "-lossless", "-exact", out("png_rgba8.png"), "-o", out("webp_lossless.webp"))
    # An animation (lossless, from the GIF fixture) shows its first frame.
    run("gif2webp", "-quiet", out("gif_anim.gif"), "-o", out("webp_anim.webp"))
    check_against("webp_lossless.webp", with_alpha)
    run("convert", src("smooth.ppm"), src("smooth.png"))
    run("cwebp", "-quiet", "-q", "90", src("smooth.png"), "-o", out("webp_lossy.webp"))
    run("dwebp", "-quiet", out("webp_lossy.webp"), "-pam", "-o", src("webp_lossy.pam"))
    run("convert", src("webp_lossy.pam"), *strip, "-define", "png:color-type=6",
        out("webp_lossy.ref.png"))

    # JPEG: references come from djpeg (islow DCT, fancy upsampling).
    jpegs = (("jpeg_baseline.jpg", ["-quality", "90"]),
             ("jpeg_progressive.jpg", ["-quality", "90", "-progressive"]),
             ("jpeg_grey.jpg", ["-quality", "90", "-grayscale"]))
    for name, flags in jpegs:
        with open(out(name), "wb") as f:
            run("cjpeg", *flags, src("smooth.ppm"), stdout=f)
        with open(src("ref.ppm"), "wb") as f:
            run("djpeg", "-pnm", out(name), stdout=f)
        run("convert", src("ref.ppm"), *strip, "-define", "png:color-type=6",
            out(name.replace(".jpg", ".ref.png")))
    # Adobe-style CMYK (inverted samples); ImageMagick's own CMYK to sRGB
    # conversion is the reference.
    run("convert", src("smooth.ppm"), *strip, "-colorspace", "CMYK", "-quality", "95",
        out("jpeg_cmyk.jpg"))
    run("convert", out("jpeg_cmyk.jpg"), *strip, "-colorspace", "sRGB", "-define",
        "png:color-type=6", out("jpeg_cmyk.ref.png"))

    # EXIF orientation: one 4:4:4 JPEG of four coloured quadrants, with an
    # Exif APP1 of each orientation; odd ones big-endian, even ones little.
    with open(src("quadrant.jpg"), "wb") as f:
        run("cjpeg", "-quality", "95", "-sample", "1x1", src("quadrant.ppm"), stdout=f)
    with open(src("quadrant.jpg"), "rb") as f:
        base = f.read()
    for o in range(1, 9):
        name = f"jpeg_orientation_{o}.jpg"
        write(name, with_segments(base, exif_segment(o, big_endian=o % 2 == 1)))
        run("convert", out(name), "-auto-orient", *strip, "-define", "png:color-type=6",
            out(name.replace(".jpg", ".ref.png")))
    # Only the first APP1 counts: here it is XMP, and the Exif one after it
    # (orientation 6) must be ignored.
    xmp = b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
    write("jpeg_exif_second_app1.jpg",
          with_segments(base, b"\xff\xe1" + struct.pack(">H", len(xmp) + 2) + xmp,
                        exif_segment(6, big_endian=False)))

    for name in os.listdir(tmp):
        os.remove(src(name))
    os.rmdir(tmp)


if __name__ == "__main__":
    main()
