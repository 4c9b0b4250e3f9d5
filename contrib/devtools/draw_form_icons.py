#!/usr/bin/env python3
# Draws the icons of the node window, the synchronisation overlay and the
# help dialog (src/qt/res/icons/) as single-colour images with alpha, 4x4
# supersampled, with nothing but the standard library:
#   contrib/devtools/draw_form_icons.py src/qt/res/icons
import math, struct, zlib, sys, os

def png(path, w, h, rgba):
    raw = b''.join(b'\x00' + bytes(rgba[y*w*4:(y+1)*w*4]) for y in range(h))
    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) \
        + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def render(path, size, colour, inside, ss=4):
    buf = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            n = 0
            for sy in range(ss):
                for sx in range(ss):
                    # unit coordinates 0..1
                    u = (x + (sx + 0.5) / ss) / size
                    v = (y + (sy + 0.5) / ss) / size
                    if inside(u, v): n += 1
            a = round(255 * n / (ss * ss))
            i = (y * size + x) * 4
            buf[i:i+4] = bytes((colour[0], colour[1], colour[2], a))
    png(path, size, size, buf)

# shape primitives (predicates on unit coordinates)
def circle(cx, cy, r): return lambda u, v: (u-cx)**2 + (v-cy)**2 <= r*r
def ring(cx, cy, r1, r2): return lambda u, v: r1*r1 <= (u-cx)**2 + (v-cy)**2 <= r2*r2
def rect(x0, y0, x1, y1): return lambda u, v: x0 <= u <= x1 and y0 <= v <= y1
def seg(x0, y0, x1, y1, w):
    def f(u, v):
        dx, dy = x1-x0, y1-y0
        t = max(0, min(1, ((u-x0)*dx + (v-y0)*dy) / (dx*dx + dy*dy)))
        px, py = x0 + t*dx, y0 + t*dy
        return (u-px)**2 + (v-py)**2 <= (w/2)**2
    return f
def poly(pts):
    def f(u, v):
        c = False
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]; xj, yj = pts[j]
            if (yi > v) != (yj > v) and u < (xj-xi)*(v-yi)/(yj-yi) + xi: c = not c
            j = i
        return c
    return f
def union(*s): return lambda u, v: any(f(u, v) for f in s)
def minus(a, *b): return lambda u, v: a(u, v) and not any(f(u, v) for f in b)

def letter_a(x0, y0, x1, y1, w):
    mx = (x0 + x1) / 2
    cross = y0 + (y1 - y0) * 0.62
    t = (cross - y0) / (y1 - y0)
    return union(seg(x0, y1, mx, y0, w), seg(mx, y0, x1, y1, w),
                 seg(mx + (x0-mx)*t, cross, mx + (x1-mx)*t, cross, w*0.8))

out = sys.argv[1]
black = (0, 0, 0)
# smaller / bigger font: a letter A with a minus or plus beside it
render(os.path.join(out, 'fontsmaller.png'), 64, black, union(
    letter_a(0.10, 0.36, 0.58, 0.88, 0.085), seg(0.64, 0.24, 0.92, 0.24, 0.085)))
render(os.path.join(out, 'fontbigger.png'), 64, black, union(
    letter_a(0.06, 0.22, 0.66, 0.90, 0.10), seg(0.70, 0.22, 0.96, 0.22, 0.085), seg(0.83, 0.09, 0.83, 0.35, 0.085)))
# remove: a cross in a ring
render(os.path.join(out, 'remove.png'), 64, black, union(
    ring(0.5, 0.5, 0.36, 0.44), seg(0.34, 0.34, 0.66, 0.66, 0.09), seg(0.66, 0.34, 0.34, 0.66, 0.09)))
# prompt: a chevron
render(os.path.join(out, 'prompticon.png'), 64, black, union(
    seg(0.30, 0.22, 0.66, 0.5, 0.13), seg(0.66, 0.5, 0.30, 0.78, 0.13)))
# warning: a rounded triangle with the exclamation mark cut out (amber, so it
# reads on the overlay's dark panel)
tri = poly([(0.5, 0.06), (0.96, 0.90), (0.04, 0.90)])
render(os.path.join(out, 'warning.png'), 96, (0xF0, 0xB0, 0x30), minus(tri,
    seg(0.5, 0.36, 0.5, 0.62, 0.10), circle(0.5, 0.76, 0.055)))
# the logo: a hexagon with an open "K" cut from it
hexagon = poly([(0.5 + 0.46*math.cos(math.pi/6 + k*math.pi/3), 0.5 + 0.46*math.sin(math.pi/6 + k*math.pi/3)) for k in range(6)])
render(os.path.join(out, 'rudezu.png'), 200, (0x2B, 0x9E, 0x8F), minus(hexagon,
    seg(0.36, 0.26, 0.36, 0.74, 0.10), seg(0.40, 0.52, 0.66, 0.26, 0.10), seg(0.46, 0.46, 0.68, 0.74, 0.10)))
# console rows: a request (an arrow into a bar), a reply or error (an arrow
# out of a bar), other rows (arrows both ways)
arrow_right = lambda y: union(seg(0.16, y, 0.66, y, 0.10), poly([(0.86, y), (0.60, y - 0.17), (0.60, y + 0.17)]))
render(os.path.join(out, 'tx_input.png'), 64, black, union(arrow_right(0.5), seg(0.90, 0.20, 0.90, 0.80, 0.09)))
render(os.path.join(out, 'tx_output.png'), 64, black, union(seg(0.10, 0.20, 0.10, 0.80, 0.09),
    seg(0.24, 0.5, 0.72, 0.5, 0.10), poly([(0.92, 0.5), (0.66, 0.33), (0.66, 0.67)])))
render(os.path.join(out, 'tx_inout.png'), 64, black, union(
    seg(0.12, 0.32, 0.66, 0.32, 0.09), poly([(0.88, 0.32), (0.64, 0.17), (0.64, 0.47)]),
    seg(0.34, 0.70, 0.88, 0.70, 0.09), poly([(0.12, 0.70), (0.36, 0.55), (0.36, 0.85)])))
# export: an arrow up out of an open box
render(os.path.join(out, 'export.png'), 64, black, union(
    seg(0.16, 0.52, 0.16, 0.88, 0.09), seg(0.16, 0.88, 0.84, 0.88, 0.09), seg(0.84, 0.88, 0.84, 0.52, 0.09),
    seg(0.5, 0.70, 0.5, 0.28, 0.10), poly([(0.5, 0.08), (0.32, 0.32), (0.68, 0.32)])))
