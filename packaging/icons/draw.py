#!/usr/bin/env python3
"""Draws the program's icon for each size of the hicolor theme, as vorlante-N.svg.

Each size has a layout of its own on a grid of whole pixels (borders, header, rows
and columns), so that every edge falls on a pixel edge and nothing is blurred when
the picture is rendered at that size. From 48 pixels on the table's borders and
cells have room for more: from 64 a line of text in each cell and in the header,
from 128 two-pixel borders and more rows. The scalable icon (../vorlante.svg) is
the 32-pixel drawing.

Run it after changing a layout; the SVGs it writes are the sources the build
renders (rsvg-convert) and installs.
"""
import pathlib

OUTLINE = "#203040"
HEADER = "#3a6ea5"
CELL = "#f4f4ec"
TEXT = "#8d96a2"
HEADER_TEXT = "#dfe8f2"

# size: left, top, border, column widths, header height, row height, rows, text
# height (0: none). The widths and heights add up inside the size.
LAYOUTS = {
    16: (1, 2, 1, (3, 4, 3), 2, 2, 3, 0),
    24: (1, 4, 1, (5, 8, 5), 3, 3, 3, 0),
    32: (2, 4, 1, (7, 9, 8), 3, 3, 4, 0),
    48: (4, 8, 1, (11, 14, 11), 5, 4, 5, 0),
    64: (4, 8, 2, (14, 18, 16), 6, 6, 4, 2),
    128: (10, 14, 2, (30, 38, 32), 12, 12, 6, 3),
    256: (20, 28, 4, (60, 76, 64), 24, 24, 6, 6),
}
# How much of a cell's width its line of text takes, cell after cell.
TEXT_LENGTHS = (0.75, 0.5, 0.85, 0.6, 0.4, 0.7, 0.9, 0.55, 0.65)


def rect(x, y, w, h, fill):
    return f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{fill}"/>'


def draw(size):
    left, top, b, cols, header, row, rows, text = LAYOUTS[size]
    width = b * (len(cols) + 1) + sum(cols)
    height = b + header + b + (row + b) * rows
    assert left + width <= size and top + height <= size, size
    parts = [rect(left, top, width, height, OUTLINE),
             rect(left + b, top + b, width - 2 * b, header, HEADER)]
    pad = max(1, row // 4)
    if text:
        ty = top + b + (header - text) // 2
        parts.append(rect(left + b + 2 * pad, ty, (width - 2 * b) // 3, text, HEADER_TEXT))
    n = 0
    for r in range(rows):
        y = top + b + header + b + r * (row + b)
        x = left + b
        for c in cols:
            parts.append(rect(x, y, c, row, CELL))
            if text:
                length = max(1, round((c - 2 * pad) * TEXT_LENGTHS[n % len(TEXT_LENGTHS)]))
                parts.append(rect(x + pad, y + (row - text) // 2, length, text, TEXT))
            n += 1
            x += c + b
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<!-- The program\'s icon at {size} pixels, drawn by draw.py on a grid of'
            f' {size}. -->\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}"'
            f' viewBox="0 0 {size} {size}" shape-rendering="crispEdges">\n'
            f'  <title>vorlante</title>\n' + "\n".join(parts) + "\n</svg>\n")


if __name__ == "__main__":
    here = pathlib.Path(__file__).resolve().parent
    for size in LAYOUTS:
        (here / f"vorlante-{size}.svg").write_text(draw(size))
