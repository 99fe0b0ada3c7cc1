#!/usr/bin/env python3
"""Derived-picture variants of heif_rgb.heic, written by editing its boxes.

heif-enc stores the 64 x 48 quadrants as a one-tile grid: item 2 ('grid',
primary) whose 8 bytes of item data sit in the 'idat' box and name the
canvas, over item 1 (the coded 64 x 64 tile). Here the grid data is
replaced:

  heif_coded.heic                    item 1, the 64 x 64 tile, made primary
  heif_overlay.heic                  item 2 an overlay ('iovl') of 64 x 48
  heif_grid_wide.heic                the grid canvas in 32-bit fields
  ../hostile/heif_grid_16384x12288.heic     the grid canvas claims 16384 x 12288
  ../hostile/heif_overlay_16384x12288.heic  so does an overlay's
  ../hostile/heif_damaged_sps.heic   one byte of the SPS in hvcC changed, on
                                     which libde265 prints a line of its own

The grid or overlay item's 'ispe' still says 64 x 48 in every one.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = open(os.path.join(HERE, "heif_rgb.heic"), "rb").read()
META, IDAT, ILOC = 28, 87, 103  # where heif-enc put these boxes


def with_item_data(item_type, payload):
    data = bytearray(SOURCE)
    assert data[IDAT + 4:IDAT + 8] == b"idat" and data[ILOC + 4:ILOC + 8] == b"iloc"
    grid = data.find(b"grid")
    data[grid:grid + 4] = item_type
    extra = len(payload) - 8
    data[IDAT + 8:IDAT + 16] = payload
    struct.pack_into(">I", data, IDAT, 8 + len(payload))
    struct.pack_into(">I", data, META, struct.unpack_from(">I", data, META)[0] + extra)
    # iloc version 1, 4-byte offsets, lengths and base offsets.
    at = ILOC + extra + 14
    (count,) = struct.unpack_from(">H", data, at)
    at += 2
    for _ in range(count):
        _, method, _, base, extents = struct.unpack_from(">HHHIH", data, at)
        if method & 15 == 0:
            struct.pack_into(">I", data, at + 6, base + extra)  # after the moved idat
        at += 12
        for _ in range(extents):
            if method & 15 == 1:
                struct.pack_into(">I", data, at + 4, len(payload))
            at += 8
    return bytes(data)


def grid(width, height, wide=False):
    size = ">II" if wide else ">HH"
    return bytes([0, 1 if wide else 0, 0, 0]) + struct.pack(size, width, height)


def overlay(width, height):
    # fill value (opaque black), canvas, then the one tile's offset
    return (bytes([0, 0]) + struct.pack(">4H", 0, 0, 0, 0xFFFF) +
            struct.pack(">HH", width, height) + struct.pack(">hh", 0, 0))


def tile_as_primary():
    data = bytearray(SOURCE)
    pitm = data.find(b"pitm")
    assert struct.unpack_from(">H", data, pitm + 8)[0] == 2
    struct.pack_into(">H", data, pitm + 8, 1)
    infe = data.find(b"infe")  # item 1's, marked hidden as a tile
    assert data[infe + 4:infe + 8] == b"\x02\x00\x00\x01" and data[infe + 9] == 1
    data[infe + 7] = 0
    return bytes(data)


def damaged_sps():
    data = bytearray(SOURCE)
    at = data.find(b"hvcC") + 78
    assert data[at] == 0x04
    data[at] = 0x64
    return bytes(data)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


write("heif_coded.heic", tile_as_primary())
write("heif_overlay.heic", with_item_data(b"iovl", overlay(64, 48)))
write("heif_grid_wide.heic", with_item_data(b"grid", grid(64, 48, wide=True)))
write("../hostile/heif_grid_16384x12288.heic", with_item_data(b"grid", grid(16384, 12288)))
write("../hostile/heif_overlay_16384x12288.heic", with_item_data(b"iovl", overlay(16384, 12288)))
write("../hostile/heif_damaged_sps.heic", damaged_sps())
