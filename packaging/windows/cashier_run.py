#!/usr/bin/env python3
"""A cashier's run of the installed Windows program under wine (scripts/test-windows).

Drives the program's window with xdotool as a person would (the keyboard where the till has
shortcuts, the mouse elsewhere) and checks each step where it can be seen from outside: the
development backend's request log and tables, the saved PDF read back with pdftotext, and the
customer display's window. Positions are the program's own layout in its 1280 x 720 window at
96 dpi (a client area of 1272 x 693), relative to that client area.
"""

import argparse
import json
import os
import subprocess
import sys
import time
import urllib.request

BACKEND = None
ARTIFACTS = None
WINEPREFIX = None


def log(text):
    print(f"cashier run: {text}", flush=True)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=False, capture_output=True, text=True).stdout.strip()


def shot(name):
    path = os.path.join(ARTIFACTS, name)
    subprocess.run(["import", "-window", "root", path], check=False)
    return path


def buttons_on_row(picture, x, y, width):
    """The framed buttons a screen row crosses between x and x + width, left to right, as
    (left, right): their fill is the dialog's own background, their frames are one line of one
    colour (the first colour met after the background), so the frame lines pair up."""
    out = subprocess.run(["convert", picture, "-crop", f"{width}x1+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
                         check=False, capture_output=True, text=True).stdout
    pixels = []
    for line in out.splitlines()[1:]:
        rgb = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        pixels.append(tuple(int(float(v)) for v in rgb))
    if not pixels:
        return []
    distance = lambda p, q: sum(abs(a - b) for a, b in zip(p, q))
    background = pixels[0]
    frame = next((p for p in pixels if distance(p, background) > 12), None)
    if frame is None:
        return []
    lines = [i for i, p in enumerate(pixels) if distance(p, frame) <= 6]
    return [(x + lines[i], x + lines[i + 1]) for i in range(0, len(lines) - 1, 2)]


def wait_for(what, check, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.5)
    shot("failed.png")
    raise SystemExit(f"cashier run: {what} did not happen within {timeout} s (see failed.png)")


def backend(path):
    with urllib.request.urlopen(BACKEND + path, timeout=10) as answer:
        return json.loads(answer.read().decode("utf-8"))


def requests_to(fragment):
    return [r for r in backend("/__dev/log") if fragment in r.get("path", "")]


class Window:
    """The program's main window: the client area's origin on the screen."""

    def __init__(self, name):
        ids = wait_for(f"the window \"{name}\"", lambda: xdotool("search", "--onlyvisible", "--name", f"^{name}$"), 180)
        self.id = ids.split()[0]
        # Without a window manager wine's X window is the client area itself.
        geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", self.id).splitlines())
        self.x, self.y = int(geometry["X"]), int(geometry["Y"])
        log(f"window {self.id}: client area at {self.x},{self.y}, {geometry['WIDTH']} x {geometry['HEIGHT']}")

    def click(self, x, y):
        xdotool("mousemove", str(self.x + x), str(self.y + y))
        time.sleep(0.2)
        xdotool("click", "1")
        time.sleep(0.5)


def visible_windows():
    """Every visible X window as (id, x, y, width, height)."""
    found = []
    for wid in xdotool("search", "--onlyvisible", "--name", "").split():
        g = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", wid).splitlines() if "=" in line)
        if g:
            found.append((wid, int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])))
    return found


def type_text(text):
    xdotool("type", "--delay", "40", text)


def key(*names):
    xdotool("key", *names)
    time.sleep(0.3)


def main():
    global BACKEND, ARTIFACTS, WINEPREFIX
    parser = argparse.ArgumentParser()
    parser.add_argument("--backend", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--wineprefix", required=True)
    args = parser.parse_args()
    BACKEND, ARTIFACTS, WINEPREFIX = args.backend.rstrip("/"), args.artifacts, args.wineprefix

    window = Window("dunmora")
    time.sleep(3)
    shot("sign-in.png")

    # Sign in as the demo store's cashier: the till opens by itself.
    window.click(954, 315)
    type_text("cashier@demo.dunmora.test")
    key("Tab")
    type_text("Demo-Cashier-2026")
    key("Return")
    wait_for("the sign-in", lambda: requests_to("/auth/v1/token"), 60)
    log("signed in")
    wait_for("the till's products", lambda: requests_to("/rest/v1/products"), 60)
    time.sleep(5)
    shot("till-open.png")

    # One sale: the first product of the grid, then pay in cash with the till's keys.
    before = len(backend("/__dev/table/invoices"))
    window.click(1069, 437)
    time.sleep(1)
    key("F9")
    time.sleep(2)
    key("Return")
    invoices = wait_for("the sale", lambda: (lambda rows: rows if len(rows) > before else None)(backend("/__dev/table/invoices")), 60)
    number = invoices[-1].get("invoice_no", "")
    log(f"sold: {number}")
    time.sleep(3)
    shot("till.png")

    # The receipt as PDF, saved through the file dialog. The receipt is a window of its own, a
    # column 440 wide with its buttons 94 above its bottom edge: WhatsApp, PDF, the paper and
    # printing from the left. Their widths follow their labels: "PDF" is found on the picture.
    receipt = wait_for("the receipt", lambda: [w for w in visible_windows() if 400 <= w[3] <= 500 and w[4] > 400], 30)[0]
    log(f"receipt window at {receipt[1]},{receipt[2]} {receipt[3]} x {receipt[4]}")
    target_unix = os.path.join(ARTIFACTS, "receipt.pdf")
    row_y = receipt[2] + receipt[4] - 94
    buttons = buttons_on_row(os.path.join(ARTIFACTS, "till.png"), receipt[1], row_y, receipt[3])
    if len(buttons) < 2:
        raise SystemExit(f"cashier run: the receipt's buttons were not found on its row ({buttons})")
    log(f"receipt buttons from the left: {buttons}")
    xdotool("mousemove", str((buttons[1][0] + buttons[1][1]) // 2), str(row_y))
    time.sleep(0.2)
    xdotool("click", "1")
    time.sleep(3)
    shot("save-dialog.png")
    # The file name field holds the receipt's own name: it is replaced by the whole path.
    key("End")
    key("shift+Home")
    key("BackSpace")
    type_text("Z:" + target_unix.replace("/", "\\"))
    key("Return")
    wait_for("the receipt PDF", lambda: os.path.exists(target_unix) and os.path.getsize(target_unix) > 0, 30)
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", target_unix, "-"], capture_output=True, text=True).stdout
    if number and number not in text:
        raise SystemExit(f"cashier run: the receipt PDF does not carry {number}:\n{text}")
    log("receipt saved and read back")

    # Close the receipt and open the customer display: a second process with its own window.
    key("Escape")
    time.sleep(1)
    window.click(1026, 216)
    wait_for("the customer display", lambda: xdotool("search", "--onlyvisible", "--name", "^شاشة العميل$"), 90)
    time.sleep(3)
    shot("customer-display.png")
    log("customer display open")
    return 0


if __name__ == "__main__":
    sys.exit(main())
