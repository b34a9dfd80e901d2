#!/usr/bin/env python3
"""Scales the ROM's 32x32 icon art (an 8-bit RGBA or RGB PNG) to a square
icon of SIZE pixels, nearest neighbour, centred on a background colour with
a margin, as an RGBA PNG.

    scale_icon.py INPUT.png SIZE OUTPUT.png [--background #16181d] [--margin 0.125]
"""

import argparse
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    at, idat, header = 8, b"", None
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    if header is None:
        raise ValueError(f"{path}: no image header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA, not interlaced")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x:x + channels]) + ((255,) if channels == 3 else ())
                     for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def write_png(path, size, pixels):
    raw = b"".join(b"\x00" + bytes(value for pixel in row for value in pixel) for row in pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
                   chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input")
    parser.add_argument("size", type=int)
    parser.add_argument("output")
    parser.add_argument("--background", default="#16181d")
    parser.add_argument("--margin", type=float, default=0.125)
    options = parser.parse_args()
    try:
        width, height, art = read_png(options.input)
    except (OSError, ValueError, zlib.error) as error:
        print(f"scale_icon: {error}", file=sys.stderr)
        return 2
    background = tuple(int(options.background[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
    # Whole pixels of art per source pixel: every one the same size.
    step = max(1, int(options.size * (1 - 2 * options.margin)) // max(width, height))
    left = (options.size - width * step) // 2
    top = (options.size - height * step) // 2
    pixels = []
    for y in range(options.size):
        row = []
        for x in range(options.size):
            ax, ay = (x - left) // step, (y - top) // step
            pixel = background
            if 0 <= ax < width and 0 <= ay < height and x >= left and y >= top:
                r, g, b, a = art[ay][ax]
                # Over the background: the art's own transparency.
                pixel = tuple((value * a + back * (255 - a)) // 255 for value, back in zip((r, g, b), background)) + (255,)
            row.append(pixel)
        pixels.append(row)
    write_png(options.output, options.size, pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
