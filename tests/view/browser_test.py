#!/usr/bin/env python3
"""The viewer's web page in a real browser: dorvex writes the example board's
bulletin, dorvex-view turns it into HTML, headless Chromium takes a
screenshot, and the colours at the cells of the header bar, a box edge and a
row field must be the board's; the frame's lines must join from row to row
(a box's right edge one unbroken line from its top corner to its bottom
corner), as on the board's screen and in the PNG pictures; and at 150% the
header bar's half blocks must be one box, with no seam between cells.

    browser_test.py DORVEX MAKE_BOARD DORVEX_VIEW EXAMPLES_DIR
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

BLACK, GREY, WHITE = (0, 0, 0), (0xAA, 0xAA, 0xAA), (0xFF, 0xFF, 0xFF)
BLUE, LIGHT_BLUE, LIGHT_CYAN = (0, 0, 0xAA), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0xFF)
PAGE = (0x20, 0x20, 0x20)


def read_png(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    assert depth == 8 and colour_type in (2, 6) and interlace == 0, header
    channels = 4 if colour_type == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def near(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def main():
    dorvex, make_board, view, examples = sys.argv[1:5]
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        print("SKIP: no chromium on this machine")
        return 77
    with open(os.path.join(examples, "DORVEX.CFG"), "rb") as config:
        header = config.read().split(b"\r\n")[5].decode("ascii")
    with tempfile.TemporaryDirectory(prefix="dorvex-browser-") as work:
        shutil.copy(os.path.join(examples, "DORVEX.CFG"), work)
        subprocess.run([make_board, os.path.join(examples, "board.txt"),
                        os.path.join(work, "msgs")], check=True)
        subprocess.run([dorvex], cwd=work, check=True, stdout=subprocess.DEVNULL)
        page = os.path.join(work, "bulletin.html")
        subprocess.run([view, "--html", page, os.path.join(work, "TOPCONF.BBS")],
                       check=True)
        with open(page, encoding="utf-8") as html:
            text = html.read()
        first = text[text.index("<pre"):text.index("</pre>")]
        rows = first.count("\n")
        def screenshot(scale):
            shot = os.path.join(work, f"shot-{scale}.png")
            command = [browser, "--headless", "--disable-gpu", "--disable-quic",
                       "--no-first-run", "--disable-background-networking",
                       "--disable-component-update", "--disable-sync",
                       "--hide-scrollbars", f"--force-device-scale-factor={scale}",
                       "--user-data-dir=" + os.path.join(work, "profile"),
                       "--window-size=1000,500", "--screenshot=" + shot,
                       "file://" + page]
            if hasattr(os, "geteuid") and os.geteuid() == 0:
                command.insert(1, "--no-sandbox")  # Chromium refuses root otherwise
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120)
            return read_png(shot)

        width, height, pixels = screenshot(1)
        zoomed = screenshot(1.5)

    def geometry(width, height, pixels):
        """The first screen's block: left, top, pixels a column and a row."""
        # Its first row is empty, black from edge to edge.
        top = next(y for y in range(height) if pixels[y][width // 4] == BLACK)
        left = next(x for x in range(width) if pixels[top + 5][x] == BLACK)
        right = next(x for x in range(left, width) if pixels[top + 5][x] != BLACK)
        # The block ends where the page's dark grey starts below it.
        bottom = next(y for y in range(top, height) if near(pixels[y][left + 2], PAGE, 4))
        return left, top, (right - left) / 80, (bottom - top) / rows, bottom

    left, top, column_pixels, row_height, bottom = geometry(width, height, pixels)
    ROW_PIXELS = round(row_height)
    print(f"screen block at ({left}, {top}), {column_pixels:.2f} pixels a column, "
          f"{rows} rows of {row_height:.2f} pixels")

    def cell(row, column):
        x0 = int(left + column * column_pixels)
        x1 = int(left + (column + 1) * column_pixels)
        y0 = top + row * ROW_PIXELS
        return [pixels[y][x] for y in range(y0, y0 + ROW_PIXELS) for x in range(x0, x1)]

    def corner(row, column):
        return pixels[top + row * ROW_PIXELS + 1][int(left + column * column_pixels) + 1]

    def centre(row, column):
        return pixels[top + row * ROW_PIXELS + ROW_PIXELS // 2][
            int(left + (column + 0.5) * column_pixels)]

    failures = []

    def expect(what, holds):
        print(("ok   " if holds else "FAIL ") + what)
        if not holds:
            failures.append(what)

    # Row 1 is the header bar: a white full block, then half blocks and the
    # header on light grey; the header's letters are blue. The header stands
    # after the block and the left fill of (75 - its length) / 2 half blocks.
    blank = 1 + (75 - len(header)) // 2
    letter = blank + 1 + next(i for i, c in enumerate(header) if c != " ")
    expect("header bar: full block at column 1 is white", near(centre(1, 0), WHITE))
    expect("header bar: blank before the header is light grey", near(centre(1, blank), GREY))
    expect("header bar: header letters are blue on light grey",
           near(corner(1, letter), GREY) and any(near(p, BLUE, 60) for p in cell(1, letter)))
    # Row 3 is the first conference: its name box.
    expect("box edge: the right edge of the name box is light blue on blue",
           near(corner(3, 35), BLUE) and
           # The line is a pixel wide, smoothed over two.
           any(near(p, LIGHT_BLUE, 40) for p in cell(3, 35)))
    expect("row field: the conference name is light cyan on blue",
           near(corner(3, 5), BLUE) and any(near(p, LIGHT_CYAN) for p in cell(3, 5)))
    expect("left edge: light grey then blue blocks",
           near(centre(3, 1), GREY) and near(centre(3, 2), BLUE))
    expect("page around the screen is dark grey", near(pixels[top - 2][left + 10], PAGE))
    expect("rows are whole pixels tall", (bottom - top) % rows == 0)
    # The right edge of the name box (column 36, light blue): from the top
    # corner in row 2 to the bottom corner in row 13, every pixel row holds
    # the line.
    x0, x1 = int(left + 35 * column_pixels), int(left + 36 * column_pixels)
    line = [y for y in range(top + 2 * ROW_PIXELS, top + 14 * ROW_PIXELS)
            if any(near(pixels[y][x], LIGHT_BLUE, 60) for x in range(x0, x1))]
    gaps = [y for y in range(line[0], line[-1] + 1) if y not in set(line)] if line else [-1]
    expect(f"the name box's right edge is one unbroken line ({len(gaps)} pixel rows "
           f"missing)", not gaps and line[-1] - line[0] >= 11 * ROW_PIXELS)
    # At 150%, where glyphs drawn one by one leave hairline seams between
    # their cells: the header bar's run of upper half blocks (white on light
    # grey) is white across its upper half and grey across its lower half,
    # from its first cell to the one before the header, with no seam.
    z_width, z_height, z_pixels = zoomed
    z_left, z_top, z_column, z_row, _ = geometry(z_width, z_height, z_pixels)
    x0, x1 = int(z_left + 1 * z_column) + 1, int(z_left + blank * z_column) - 1
    upper = int(z_top + 1 * z_row + z_row * 0.25)
    lower = int(z_top + 1 * z_row + z_row * 0.75)
    def seams_of(y, colour):
        """The pixels of row y in [x0, x1) that differ from the row's own colour."""
        values = [z_pixels[y][x] for x in range(x0, x1)]
        own = max(set(values), key=values.count)
        return own, [x0 + i for i, value in enumerate(values) if value != own]

    own, seams = seams_of(upper, WHITE)
    expect(f"at 150%, the header bar's upper half is one white box ({len(seams)} seam "
           f"pixels)", near(own, WHITE) and not seams)
    own, seams = seams_of(lower, GREY)
    expect(f"at 150%, the header bar's lower half is one grey box ({len(seams)} seam "
           f"pixels)", near(own, GREY) and not seams)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
