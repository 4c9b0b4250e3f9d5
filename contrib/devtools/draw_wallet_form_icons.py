#!/usr/bin/env python3
"""Draws the icons of the wallet page forms (src/qt/res/icons/*.png): send,
add, address-book, editpaste, editcopy, export, receiving_addresses, eye,
edit and transaction_0 ("remove" and "warning", which these forms share with
the node window's, are drawn by draw_form_icons.py).

Each icon is one colour (black) whose shape lives only in the alpha channel,
so the platform style can recolour it. Shapes are point-inside tests,
rendered at 64 x 64 with 4 x 4 supersampling. Standard library only; run it
from the source root to redraw the files.
"""
import math, struct, zlib, sys
N = 64; SS = 4
def png(path, alpha):
    raw = b''.join(b'\x00' + b''.join(bytes((0,0,0,a)) for a in row) for row in alpha)
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', N, N, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
def render(f):
    out = []
    for y in range(N):
        row = []
        for x in range(N):
            c = 0
            for sy in range(SS):
                for sx in range(SS):
                    if f(x + (sx + .5) / SS, y + (sy + .5) / SS): c += 1
            row.append(round(255 * c / (SS * SS)))
        out.append(row)
    return out
# primitives: each returns a predicate p(x, y)
def circle(cx, cy, r): return lambda x, y: (x-cx)**2 + (y-cy)**2 <= r*r
def ring(cx, cy, r, w): return lambda x, y: (r-w)**2 <= (x-cx)**2 + (y-cy)**2 <= r*r
def rect(x0, y0, x1, y1): return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1
def rrect(x0, y0, x1, y1, r):
    def p(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1): return False
        cx = min(max(x, x0 + r), x1 - r); cy = min(max(y, y0 + r), y1 - r)
        return (x-cx)**2 + (y-cy)**2 <= r*r
    return p
def frame(x0, y0, x1, y1, w, r=0): return diff(rrect(x0, y0, x1, y1, r), rrect(x0+w, y0+w, x1-w, y1-w, max(r-w, 0)))
def seg(ax, ay, bx, by, w):
    def p(x, y):
        dx, dy = bx-ax, by-ay; L = dx*dx + dy*dy
        t = max(0, min(1, ((x-ax)*dx + (y-ay)*dy) / L)) if L else 0
        return (x-ax-t*dx)**2 + (y-ay-t*dy)**2 <= (w/2)**2
    return p
def poly(*pts):
    def p(x, y):
        inside = False; n = len(pts)
        for i in range(n):
            (x1, y1), (x2, y2) = pts[i], pts[(i+1) % n]
            if (y1 > y) != (y2 > y) and x < (x2-x1) * (y-y1) / (y2-y1) + x1: inside = not inside
        return inside
    return p
def union(*ps): return lambda x, y: any(p(x, y) for p in ps)
def diff(a, b): return lambda x, y: a(x, y) and not b(x, y)
def ellipse(cx, cy, rx, ry): return lambda x, y: ((x-cx)/rx)**2 + ((y-cy)/ry)**2 <= 1
icons = {
  'add': union(rrect(27, 8, 37, 56, 3), rrect(8, 27, 56, 37, 3)),
  'send': diff(poly((6, 30), (58, 8), (36, 58), (30, 36)), seg(30, 36, 58, 8, 3)),
  'address-book': union(diff(rrect(12, 6, 52, 58, 5), rrect(17, 11, 47, 53, 2)), circle(32, 26, 7), diff(ellipse(32, 47, 12, 9), rect(0, 47, 64, 64)), rect(6, 16, 14, 21), rect(6, 29, 14, 34), rect(6, 42, 14, 47)),
  'editpaste': union(frame(10, 10, 54, 58, 5, 4), rrect(22, 4, 42, 16, 3), rect(19, 28, 45, 32), rect(19, 38, 45, 42), rect(19, 48, 37, 52)),
  'editcopy': union(diff(frame(6, 6, 40, 44, 5, 3), rrect(18, 16, 62, 62, 3)), frame(22, 20, 58, 58, 5, 3), rect(30, 32, 50, 36), rect(30, 42, 50, 46)),
  'export': union(diff(frame(8, 24, 56, 58, 5, 3), rect(22, 20, 42, 30)), rect(28, 10, 36, 44), poly((18, 20), (32, 4), (46, 20))),
  'receiving_addresses': union(diff(frame(8, 30, 56, 58, 5, 3), rect(22, 26, 42, 36)), rect(28, 4, 36, 30), poly((18, 26), (32, 42), (46, 26))),
  'eye': union(diff(ellipse(32, 32, 28, 17), ellipse(32, 32, 22, 12)), circle(32, 32, 9)),
  'edit': union(poly((14, 44), (42, 16), (50, 24), (22, 52)), poly((10, 56), (14, 44), (22, 52)), poly((45, 13), (49, 9), (57, 17), (53, 21))),
  # transaction_0: not yet in a block, an empty clock face (transaction_1 to _5 fill it).
  'transaction_0': union(ring(32, 32, 28, 6), seg(32, 32, 32, 15, 5), seg(32, 32, 43, 39, 5)),
}
OUT = sys.argv[1] if len(sys.argv) > 1 else "src/qt/res/icons"
for name, f in icons.items():
    png(OUT + '/' + name + '.png', render(f))
