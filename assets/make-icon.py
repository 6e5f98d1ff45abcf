#!/usr/bin/env python3
"""Draws the Portolan application icon (a compass rose on a blue tile) and writes
portolan.png (96 x 96) and portolan.ico (16, 32, 48 and 256 px, PNG-compressed entries).

Only the Python standard library is used; run it from anywhere:  python3 assets/make-icon.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # supersampling per axis


def star(cx, cy, outer, inner, points, turn):
    """Vertices of a star polygon with `points` tips, first tip at angle `turn` (radians)."""
    out = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = turn + i * math.pi / points
        out.append((cx + r * math.sin(a), cy - r * math.cos(a)))
    return out


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def in_tile(x, y, radius):
    """Rounded square 0.04..0.96 with corner radius."""
    lo, hi = 0.04, 0.96
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


MAIN_STAR = star(0.5, 0.5, 0.38, 0.085, 4, 0.0)
SIDE_STAR = star(0.5, 0.5, 0.26, 0.07, 4, math.pi / 4)


def colour_at(x, y):
    """RGBA (0..255 floats) of the picture at the unit-square point (x, y)."""
    if not in_tile(x, y, 0.2):
        return (0.0, 0.0, 0.0, 0.0)
    t = (y - 0.04) / 0.92
    colour = (31 + (11 - 31) * t, 111 + (79 - 111) * t, 235 + (179 - 235) * t)
    d = math.hypot(x - 0.5, y - 0.5)
    if abs(d - 0.31) < 0.022:
        colour = (214, 231, 255)
    if inside(SIDE_STAR, x, y):
        colour = (156, 195, 255)
    if inside(MAIN_STAR, x, y):
        # the north tip in warm orange, the rest white
        colour = (240, 180, 58) if y < 0.5 and abs(x - 0.5) < (0.5 - y) * 0.3 else (255, 255, 255)
    if d < 0.045:
        colour = (13, 60, 140)
    return (colour[0], colour[1], colour[2], 255.0)


def render(size):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    r, g, b, a = colour_at(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3] > 0:
                row += bytes(int(round(acc[i] / acc[3])) for i in range(3))
            else:
                row += b"\0\0\0"
            row.append(int(round(alpha)))
        rows.append(bytes(row))
    return rows


def png(size):
    rows = render(size)
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        dim = 0 if s >= 256 else s
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    with open(os.path.join(HERE, "portolan.png"), "wb") as f:
        f.write(png(96))
    with open(os.path.join(HERE, "portolan.ico"), "wb") as f:
        f.write(ico([16, 32, 48, 256]))


if __name__ == "__main__":
    main()
