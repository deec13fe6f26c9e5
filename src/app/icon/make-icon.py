#!/usr/bin/env python3
"""Draws the application icon, an open tool box with tools, as SVG, PNG and ICO.

The picture is a list of filled polygons on a 32 by 32 grid; each output is rendered from that
same list, so the files always agree. Run it from any folder; it writes next to itself.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def bar(x0, y0, x1, y1, width):
    """A straight bar of the given width from one end point to the other."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]


def ring(cx, cy, r, steps=24, start=0.0, sweep=360.0):
    return [(cx + r * math.cos(math.radians(start + sweep * i / steps)),
             cy + r * math.sin(math.radians(start + sweep * i / steps))) for i in range(steps + 1)]


OUTLINE = "#5D1010"
# (colour, polygon), back to front.
SHAPES = [
    # the lid, opened backwards, seen from its inside
    (OUTLINE, [(4, 15), (28, 15), (31, 3), (7, 3)]),
    ("#E57373", [(5.2, 14.2), (27.0, 14.2), (29.7, 4.0), (7.9, 4.0)]),
    # wrench: handle and an open jaw at the upper end
    ("#455A64", bar(10, 16, 14.8, 8.0, 3.2)),
    ("#455A64", ring(15.5, 7.0, 3.0, 20)),
    ("#E57373", [(14.4, 4.2), (17.2, 4.6), (15.7, 7.2)]),
    ("#90A4AE", bar(10.4, 16, 14.6, 9.0, 1.4)),
    # screwdriver: steel shaft and yellow handle
    ("#B0BEC5", bar(21, 15, 23.4, 5.0, 1.2)),
    ("#5D4037", bar(20.3, 18, 21.9, 10.5, 3.6)),
    ("#FBC02D", bar(20.4, 17.5, 21.8, 11, 2.6)),
    # box body with a darker rim and a band along its top edge
    (OUTLINE, rect(2, 14, 30, 30)),
    ("#C62828", rect(3, 15, 29, 29)),
    ("#E53935", rect(3, 15, 29, 18)),
    # catch in the middle of the front
    (OUTLINE, rect(13, 17, 19, 22)),
    ("#CFD8DC", rect(14, 18, 18, 21)),
    # carrying handle ends on the sides
    ("#37474F", rect(0.5, 19, 2, 23)),
    ("#37474F", rect(30, 19, 31.5, 23)),
]


def parse(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def inside(poly, x, y):
    hit = False
    for (x0, y0), (x1, y1) in zip(poly, poly[1:] + poly[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def render(size, samples=4):
    scale = size / 32.0
    pixels = bytearray(size * size * 4)
    polys = [([(x * scale, y * scale) for x, y in poly], parse(colour))
             for colour, poly in SHAPES]
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    colour = None
                    for poly, rgb in polys:
                        if inside(poly, x, y):
                            colour = rgb
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = samples * samples
            i = (py * size + px) * 4
            if acc[3]:
                pixels[i:i + 4] = bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                                         round(acc[2] / acc[3]), round(255 * acc[3] / n)))
    return pixels


def png(size, pixels):
    raw = b"".join(b"\0" + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An ICO file whose entries are PNG images (read by Windows Vista and later)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def svg():
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">',
             '  <title>Open tool box</title>']
    for colour, poly in SHAPES:
        points = " ".join(f"{x:.2f},{y:.2f}" for x, y in poly)
        lines.append(f'  <polygon fill="{colour}" points="{points}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    with open(os.path.join(HERE, "sqlext.svg"), "w") as out:
        out.write(svg())
    images = []
    for size in (16, 32, 48, 256):
        data = png(size, render(size, 4 if size > 48 else 6))
        images.append((size, data))
        if size in (32, 256):
            name = "sqlext.png" if size == 256 else f"sqlext-{size}.png"
            with open(os.path.join(HERE, name), "wb") as out:
                out.write(data)
    with open(os.path.join(HERE, "sqlext.ico"), "wb") as out:
        out.write(ico(images))


if __name__ == "__main__":
    main()
