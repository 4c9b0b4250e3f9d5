#!/usr/bin/env python3
"""Draws the status-bar icons of korvane-qt (src/qt/res/icons/*.png).

Each icon is one colour (black) whose shape lives only in the alpha channel,
so the platform style can recolour it to the palette. Shapes are described
as point-inside tests and rendered with 4 x 4 supersampling. Standard
library only; run it from the source root to redraw the files.
"""
import math
import os
import struct
import zlib

SIZE = 64
SUB = 4


def png(path, alpha_rows):
    raw = b"".join(b"\x00" + bytes(v for a in row for v in (0, 0, 0, a)) for row in alpha_rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(layers):
    """layers: list of (inside(x, y) -> bool, opacity 0..1); later layers
    with opacity 0 cut holes."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            total = 0.0
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    value = 0.0
                    for inside, opacity in layers:
                        if inside(x, y):
                            value = opacity
                    total += value
            row.append(round(255 * total / (SUB * SUB)))
        rows.append(row)
    return rows


def rect(x0, y0, x1, y1, r=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in, keep=lambda x, y: True):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out and keep(x, y)


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (width / 2) ** 2
    return inside


def either(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def lock(open_):
    body = rect(12, 28, 52, 58, 5)
    keyhole = either(circle(32, 40, 4.5), rect(30, 40, 34, 50, 1))
    if open_:
        # The shackle lifted clear of the body on the left, still held on the right.
        arc = ring(32, 14, 15, 9.5, keep=lambda x, y: y <= 14)
        legs = either(rect(17, 14, 22.5, 19, 0), rect(41.5, 14, 47, 30, 0))
    else:
        arc = ring(32, 26, 15, 9.5, keep=lambda x, y: y <= 26)
        legs = either(rect(17, 26, 22.5, 30, 0), rect(41.5, 26, 47, 30, 0))
    return render([(either(body, arc, legs), 1.0), (keyhole, 0.0)])


def bars(filled, slash=False):
    layers = []
    for i in range(4):
        x0 = 8 + i * 13
        top = 46 - i * 12
        layers.append((rect(x0, top, x0 + 9, 56, 2), 1.0 if i < filled else 0.28))
    if slash:
        layers.append((segment(10, 8, 56, 58, 9), 0.0))
        layers.append((segment(12, 10, 54, 56, 5), 1.0))
    return render(layers)


def synced():
    tick = either(segment(18, 33, 28, 43, 6), segment(28, 43, 46, 23, 6))
    return render([(circle(32, 32, 27), 1.0), (tick, 0.0)])


def proxy():
    # A relay: two end points joined through a middle node.
    shape = either(circle(12, 32, 7), circle(52, 32, 7), rect(24, 22, 40, 42, 4),
                   segment(12, 32, 24, 32, 4), segment(40, 32, 52, 32, 4))
    return render([(shape, 1.0), (rect(28, 26, 36, 38, 2), 0.0)])


def hd(enabled):
    # A key tree: one root, two branches, four leaves.
    nodes = [(32, 12), (18, 32), (46, 32), (11, 52), (25, 52), (39, 52), (53, 52)]
    edges = [(0, 1), (0, 2), (1, 3), (1, 4), (2, 5), (2, 6)]
    shape = either(*[circle(x, y, 6) for x, y in nodes],
                   *[segment(*nodes[a], *nodes[b], 3.5) for a, b in edges])
    layers = [(shape, 1.0 if enabled else 0.45)]
    if not enabled:
        layers.append((segment(8, 8, 56, 56, 9), 0.0))
        layers.append((segment(10, 10, 54, 54, 5), 1.0))
    return render(layers)


def staking():
    coins = []
    for i, y in enumerate((48, 38, 28)):
        coins.append((rect(10, y - 6, 54, y + 6, 6), 1.0))
        coins.append((rect(14, y - 2.5, 50, y + 2.5, 2.5), 0.0))
    coins.append((segment(32, 4, 32, 18, 5), 1.0))
    coins.append((segment(24, 11, 32, 4, 5), 1.0))
    coins.append((segment(40, 11, 32, 4, 5), 1.0))
    return render(coins)


ICONS = {
    "lock_closed": lambda: lock(False),
    "lock_open": lambda: lock(True),
    "connect_0": lambda: bars(0),
    "connect_1": lambda: bars(1),
    "connect_2": lambda: bars(2),
    "connect_3": lambda: bars(3),
    "connect_4": lambda: bars(4),
    "network_disabled": lambda: bars(0, slash=True),
    "synced": synced,
    "proxy": proxy,
    "hd_enabled": lambda: hd(True),
    "hd_disabled": lambda: hd(False),
    "staking": staking,
}

if __name__ == "__main__":
    folder = os.path.join("src", "qt", "res", "icons")
    os.makedirs(folder, exist_ok=True)
    for name, draw in ICONS.items():
        png(os.path.join(folder, name + ".png"), draw())
