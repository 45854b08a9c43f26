#!/usr/bin/python3
"""Draws the Halvane mark and writes frontend/logo.png and icons/icon.ico.

The mark is one vector design on a 32-unit canvas (a dark rounded badge carrying
an amber "H" whose taller right upright flies a pennant, a vane on its mast)
rendered at every icon size. Straight edges are snapped to whole output pixels
so that the 16 and 24 px icons stay crisp.

The outputs are checked in; run this script again only when the artwork
changes:  tools/make_icons.py [repository root]

Needs Pillow (Debian: python3-pil).
"""

import struct
import sys
import zlib
from pathlib import Path

from PIL import Image, ImageDraw

ICO_SIZES = (32, 16, 24, 48, 64, 256)  # order of the images inside icon.ico
LOGO_SIZE = 256
SUPERSAMPLE = 8

BADGE_TOP = (0x1A, 0x20, 0x28)  # a shade lighter than the page, for depth
BADGE_BOTTOM = (0x0D, 0x11, 0x17)
BORDER = (0x2D, 0x33, 0x3B)
AMBER = (0xF0, 0xA8, 0x32)
AMBER_DEEP = (0xD8, 0x8E, 0x1E)


def badge_metrics(size):
    """Pixel margin, corner radius and border width of the badge at `size`."""
    margin = size // 32
    radius = round(size * 0.21)
    border = max(1, round(size / 42))
    return margin, radius, border


def vertical_gradient(width, height, top, bottom):
    column = Image.new("RGB", (1, height))
    for y in range(height):
        t = y / max(1, height - 1)
        column.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    return column.resize((width, height))


def render(size):
    """The mark at `size` x `size` pixels, RGBA, transparent outside the badge."""
    s = SUPERSAMPLE
    big = size * s
    u = big / 32.0  # one design unit in supersampled pixels
    margin, radius, border = badge_metrics(size)
    m, r, b = margin * s, radius * s, border * s

    canvas = Image.new("RGBA", (big, big), (0, 0, 0, 0))

    outer = Image.new("L", (big, big), 0)
    ImageDraw.Draw(outer).rounded_rectangle((m, m, big - m - 1, big - m - 1), r, fill=255)
    canvas.paste(Image.new("RGBA", (big, big), BORDER + (255,)), (0, 0), outer)

    inner = Image.new("L", (big, big), 0)
    ImageDraw.Draw(inner).rounded_rectangle(
        (m + b, m + b, big - m - b - 1, big - m - b - 1), max(0, r - b), fill=255)
    canvas.paste(vertical_gradient(big, big, BADGE_TOP, BADGE_BOTTOM), (0, 0), inner)

    draw = ImageDraw.Draw(canvas)

    def snap(v):
        # Straight edges land on whole output pixels, so small sizes stay sharp.
        return int(v * size / 32.0 + 0.5) * s

    def box(x0, y0, x1, y1, colour):
        draw.rectangle((snap(x0), snap(y0), snap(x1) - 1, snap(y1) - 1), fill=colour + (255,))

    def poly(points, colour):
        draw.polygon([(x * u, y * u) for x, y in points], fill=colour + (255,))

    # The "H": the right upright stands taller, a mast carrying the vane.
    box(7, 8, 11, 24, AMBER)
    box(19, 6, 23, 24, AMBER)
    box(11, 14, 19, 18, AMBER)
    # The vane: a pennant flying from the top of the mast.
    top = snap(6) / u
    poly([(23, top), (29, top + 2.75), (23, top + 5.5)], AMBER)
    if size >= 48:
        # A darker lower half folds the pennant at sizes where it can be seen.
        poly([(23, top + 2.75), (29, top + 2.75), (23, top + 5.5)], AMBER_DEEP)

    small = canvas.convert("RGBa").resize((size, size), Image.BOX).convert("RGBA")
    return small


def png_bytes(image):
    """A PNG holding only IHDR, IDAT and IEND: 8-bit RGBA, not interlaced."""
    width, height = image.size
    raw = image.tobytes()
    stride = width * 4
    prev = bytes(stride)
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        best = None
        for kind in range(5):
            filtered = filter_row(kind, line, prev)
            cost = sum(v if v < 128 else 256 - v for v in filtered)
            if best is None or cost < best[0]:
                best = (cost, kind, filtered)
        rows.append(bytes([best[1]]) + best[2])
        prev = line
    data = zlib.compress(b"".join(rows), 9)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data) +
            chunk(b"IEND", b""))


def filter_row(kind, line, prev):
    out = bytearray(len(line))
    for i, x in enumerate(line):
        a = line[i - 4] if i >= 4 else 0
        b = prev[i]
        c = prev[i - 4] if i >= 4 else 0
        if kind == 0:
            p = 0
        elif kind == 1:
            p = a
        elif kind == 2:
            p = b
        elif kind == 3:
            p = (a + b) // 2
        else:
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out[i] = (x - p) & 0xFF
    return bytes(out)


def png_chunk_types(data):
    pos, kinds = 8, []
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kinds.append(data[pos + 4:pos + 8].decode("ascii"))
        pos += 12 + length
    return kinds


def ico_bytes(images):
    """An icon group file whose every image is a 32 bpp PNG."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = [], []
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries.append(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset))
        blobs.append(data)
        offset += len(data)
    return header + b"".join(entries) + b"".join(blobs)


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    pngs = {size: png_bytes(render(size)) for size in ICO_SIZES}
    for size, data in pngs.items():
        assert png_chunk_types(data) == ["IHDR", "IDAT", "IEND"], size
    (root / "frontend").mkdir(exist_ok=True)
    (root / "icons").mkdir(exist_ok=True)
    (root / "frontend" / "logo.png").write_bytes(pngs[LOGO_SIZE])
    (root / "icons" / "icon.ico").write_bytes(ico_bytes([(s, pngs[s]) for s in ICO_SIZES]))


if __name__ == "__main__":
    main()
