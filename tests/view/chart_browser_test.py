#!/usr/bin/env python3
"""The chart of a history in a real browser: dorvex records three nights of a
board into a history, dorvex-view draws it as a web page, headless Chromium
takes a screenshot, which must show the busiest conference's line in its
colour and the board's total in white, and the page's text must hold the
legend's names as the board shows them (code page 437 byte 0x82 as "é"),
the top three and not the fourth.

    chart_browser_test.py DORVEX MAKE_BOARD DORVEX_VIEW
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import near, read_png  # noqa: E402

CYAN, WHITE, BLACK = (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF), (0, 0, 0)

CONFIG = b"\r\nmsgs/\r\nTOPCONF\r\n100\r\nN\r\nBusiest conferences\r\n10\r\n\r\n"


def board(night):
    """The description of the board on `night` (0, 1, 2)."""
    return (b"conference 10 - - %d Main Board\n" % (500 + 40 * night) +
            b"conference 10 - - %d Caf\x82 Corner\n" % (300 + 90 * night) +
            b"conference 10 - - %d Ham Radio and Amateur Satellites\n" % (200 + 10 * night) +
            b"conference 10 - - %d Quiet Corner\n" % (20 + night))


# Measures every text of the legend (those right of the lines) and writes
# whether each ends inside the picture, with the widest's right edge.
MEASURE = """<div id="fits">?</div><script>
const svg = document.querySelector("svg");
const width = svg.viewBox.baseVal.width;
let right = 0;
for (const text of svg.querySelectorAll("text")) {
  const x = Number(text.getAttribute("x"));
  if (x < 780) continue;
  right = Math.max(right, x + text.getComputedTextLength());
}
document.getElementById("fits").textContent = (right <= width ? "yes " : "no ") + right.toFixed(1);
</script>
"""


def main():
    dorvex, make_board, view = sys.argv[1:4]
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        print("SKIP: no chromium on this machine")
        return 77
    fake = glob.glob("/usr/lib/*/faketime/libfaketime.so.1")
    with tempfile.TemporaryDirectory(prefix="dorvex-chart-") as work:
        with open(os.path.join(work, "DORVEX.CFG"), "wb") as config:
            config.write(CONFIG)
        for night in range(3):
            with open(os.path.join(work, "board.txt"), "wb") as description:
                description.write(board(night))
            shutil.rmtree(os.path.join(work, "msgs"), ignore_errors=True)
            subprocess.run([make_board, os.path.join(work, "board.txt"),
                            os.path.join(work, "msgs")], check=True)
            environment = dict(os.environ)
            if fake:  # nights of their own; without faketime, one moment
                environment.update(LD_PRELOAD=fake[0], FAKETIME=f"@2026-12-{20 + night} 04:30:00",
                                   FAKETIME_DONT_FAKE_MONOTONIC="1")
                # A sanitized build's runtime need not come first for this.
                asan = environment.get("ASAN_OPTIONS")
                environment["ASAN_OPTIONS"] = (asan + ":" if asan else "") + \
                    "verify_asan_link_order=0"
            subprocess.run([dorvex, "-q", "--history", "hist.db"], cwd=work, check=True,
                           env=environment)
        page = os.path.join(work, "chart.html")
        subprocess.run([view, "--chart", os.path.join(work, "hist.db"), "--html", page,
                        "--top", "3"], check=True)
        # The same page with a script that measures the legend's names as
        # the browser draws them, against the picture's right edge.
        with open(page, encoding="utf-8") as original:
            html = original.read()
        measured = os.path.join(work, "measured.html")
        with open(measured, "w", encoding="utf-8") as out:
            out.write(html.replace("</body>", MEASURE + "</body>"))
        command = [browser, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--hide-scrollbars",
                   "--user-data-dir=" + os.path.join(work, "profile"),
                   "--window-size=1040,680"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium refuses root otherwise
        shot = os.path.join(work, "chart.png")
        subprocess.run(command + ["--screenshot=" + shot, "file://" + page], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        dom = subprocess.run(command + ["--dump-dom", "file://" + measured], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=120).stdout.decode("utf-8")
        width, height, pixels = read_png(shot)

    failures = []

    def expect(what, holds):
        print(("ok   " if holds else "FAIL ") + what)
        if not holds:
            failures.append(what)

    for name in ("Main Board", "Caf\u00e9 Corner", "Ham Radio and Amateur Sate\u2026"):
        expect(f"the legend names {name}", f">{name}</text>" in dom)
    expect("the fourth conference is not drawn", "Quiet Corner" not in dom)
    expect("the board's new messages have their panel",
           "The board's new messages, each night" in dom)
    expect("a night's point has its title", "<title>Caf\u00e9 Corner, 2026-12-22: 90</title>" in dom
           or not fake)
    fits = re.search(r'id="fits">([^<]*)<', dom)
    expect("the legend's names fit the picture as drawn: " + (fits.group(1) if fits else "?"),
           fits is not None and fits.group(1).startswith("yes"))
    colours = {}
    for row in pixels:
        for pixel in row:
            colours[pixel] = colours.get(pixel, 0) + 1
    drawn = sum(count for colour, count in colours.items() if colour != BLACK)
    cyan = sum(count for colour, count in colours.items() if near(colour, CYAN, 8))
    white = sum(count for colour, count in colours.items() if near(colour, WHITE, 8))
    print(f"{width}x{height}: {drawn} pixels not black, {cyan} cyan, {white} white")
    expect("the screenshot is not blank", drawn > width * height // 20)
    expect("the busiest conference's line is drawn in cyan", cyan > 200)
    expect("the board's total is drawn in white", white > 200)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
