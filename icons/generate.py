#!/usr/bin/env python3
"""Draws Zelk's icons: a ring around a "Z", rasterised here with nothing but the standard
library, so every image in this folder is reproducible from this one file.

    python3 icons/generate.py        # rewrites the SVGs, PNGs, icon.ico and icon.icns

Shapes live in a unit square (x right, y down); each pixel is the average of SUB x SUB
samples, so edges are anti-aliased the same way at every size.
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SUB = 6  # samples per pixel side

# The mark: a ring and a "Z" (one polygon), as fractions of the mark's box.
RING_CENTRE = (0.5, 0.5)
RING_OUTER = 0.46
RING_INNER = 0.355
Z_POLYGON = [
    (0.32, 0.29), (0.68, 0.29), (0.68, 0.37), (0.44, 0.63), (0.68, 0.63),
    (0.68, 0.71), (0.32, 0.71), (0.32, 0.63), (0.56, 0.37), (0.32, 0.37),
]

# The application icon: the mark on a rounded navy tile.
TILE_INSET = 0.06       # margin around the tile
TILE_RADIUS = 0.2       # corner radius, fraction of the whole icon
MARK_INSET = 0.2        # margin around the mark inside the icon
TILE_COLOUR = (0x0F, 0x17, 0x24)
RING_COLOUR = (0x3B, 0x82, 0xF6)
Z_COLOUR = (0xE5, 0xE9, 0xEF)


def in_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def in_ring(x, y):
    dx, dy = x - RING_CENTRE[0], y - RING_CENTRE[1]
    d2 = dx * dx + dy * dy
    return RING_INNER * RING_INNER <= d2 <= RING_OUTER * RING_OUTER


def in_rounded_square(x, y, lo, hi, r):
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def tray_sample(x, y):
    """Black with the mark's coverage; the template image the menu bar recolours."""
    if in_ring(x, y) or in_polygon(x, y, Z_POLYGON):
        return (0, 0, 0, 1.0)
    return None


def app_sample(x, y):
    span = 1 - 2 * MARK_INSET
    mx, my = (x - MARK_INSET) / span, (y - MARK_INSET) / span
    if in_polygon(mx, my, Z_POLYGON):
        return Z_COLOUR + (1.0,)
    if in_ring(mx, my):
        return RING_COLOUR + (1.0,)
    if in_rounded_square(x, y, TILE_INSET, 1 - TILE_INSET, TILE_RADIUS):
        return TILE_COLOUR + (1.0,)
    return None


def rasterise(size, sample):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SUB):
                for sx in range(SUB):
                    hit = sample((px + (sx + 0.5) / SUB) / size, (py + (sy + 0.5) / SUB) / size)
                    if hit:
                        r += hit[0] * hit[3]
                        g += hit[1] * hit[3]
                        b += hit[2] * hit[3]
                        a += hit[3]
            if a == 0:
                row += bytes(4)
            else:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / SUB**2)))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """Windows icon whose entries are PNG streams (supported since Windows Vista)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def svg_polygon(points, scale, offset):
    return " ".join(f"{offset + x * scale:.4g},{offset + y * scale:.4g}" for x, y in points)


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def tray_svg():
    s = 44
    ring_r = (RING_OUTER + RING_INNER) / 2 * s
    ring_w = (RING_OUTER - RING_INNER) * s
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">\n'
            f'  <circle cx="{s / 2:.4g}" cy="{s / 2:.4g}" r="{ring_r:.4g}" fill="none" stroke="#000" '
            f'stroke-width="{ring_w:.4g}"/>\n'
            f'  <polygon points="{svg_polygon(Z_POLYGON, s, 0)}" fill="#000"/>\n'
            '</svg>\n')


def tray_symbolic_svg():
    # Filled paths only: desktops recolour a symbolic icon by setting the fill of its paths.
    s = 44
    c = s / 2
    outer = RING_OUTER * s
    inner = RING_INNER * s

    def circle(r):
        return f"M{c - r:.4g},{c:.4g} A{r:.4g},{r:.4g} 0 1 0 {c + r:.4g},{c:.4g} A{r:.4g},{r:.4g} 0 1 0 {c - r:.4g},{c:.4g} Z"

    z = " L".join(f"{x * s:.4g},{y * s:.4g}" for x, y in Z_POLYGON)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">\n'
            f'  <path fill="#000000" fill-rule="evenodd" d="{circle(outer)} {circle(inner)}"/>\n'
            f'  <path fill="#000000" d="M{z} Z"/>\n'
            '</svg>\n')


def app_svg():
    s = 1024
    span = (1 - 2 * MARK_INSET) * s
    off = MARK_INSET * s
    ring_r = (RING_OUTER + RING_INNER) / 2 * span
    ring_w = (RING_OUTER - RING_INNER) * span
    tile = TILE_INSET * s
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">\n'
            f'  <rect x="{tile:.4g}" y="{tile:.4g}" width="{s - 2 * tile:.4g}" '
            f'height="{s - 2 * tile:.4g}" rx="{TILE_RADIUS * s:.4g}" fill="{hex_colour(TILE_COLOUR)}"/>\n'
            f'  <circle cx="{s / 2:.4g}" cy="{s / 2:.4g}" r="{ring_r:.4g}" fill="none" '
            f'stroke="{hex_colour(RING_COLOUR)}" stroke-width="{ring_w:.4g}"/>\n'
            f'  <polygon points="{svg_polygon(Z_POLYGON, span, off)}" fill="{hex_colour(Z_COLOUR)}"/>\n'
            '</svg>\n')


def write(name, data):
    mode = "w" if isinstance(data, str) else "wb"
    with open(os.path.join(HERE, name), mode) as out:
        out.write(data)


def main():
    write("tray-icon.svg", tray_svg())
    write("tray-icon-symbolic.svg", tray_symbolic_svg())
    write("app-icon.svg", app_svg())
    write("tray-icon@2x.png", png(44, rasterise(44, tray_sample)))
    app = {size: png(size, rasterise(size, app_sample)) for size in (16, 32, 48, 64, 128, 256)}
    write("32x32.png", app[32])
    write("128x128.png", app[128])
    write("128x128@2x.png", app[256])
    write("icon.ico", ico([(size, app[size]) for size in (16, 32, 48, 256)]))
    write("icon.icns", icns([(b"icp4", app[16]), (b"icp5", app[32]), (b"ic11", app[32]),
                             (b"icp6", app[64]), (b"ic12", app[64]), (b"ic07", app[128]),
                             (b"ic08", app[256]), (b"ic13", app[256])]))


if __name__ == "__main__":
    main()
