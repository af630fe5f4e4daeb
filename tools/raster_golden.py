#!/usr/bin/env python3
"""Independent rendering of the handwriting raster (64 x 64 model input), for the golden images
in core/compose/tests/data/raster_golden.txt, which core/compose/tests/handwriting_raster_test.cpp
reads. Every float operation is rounded to float32, as the core computes in float32.

Usage: tools/raster_golden.py > core/compose/tests/data/raster_golden.txt

Output, per stroke set: "set NAME", then "xs ..." and "ys ..." lines for each stroke, "indices ...",
and "ink K:V ..." listing every non-zero byte (K = row * 64 + column), then "end"."""
import math
import random
import struct

SIDE = 64


def f(x):
    """Round to the nearest float32 (inf beyond its range)."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def raster(strokes, indices):
    """strokes: list of (xs, ys); returns 4096 ints."""
    chosen = [strokes[i] for i in indices if i < len(strokes)]
    # Points as pairs, None where a coordinate is not finite (a gap: it inks nothing and breaks
    # the segments on either side).
    paths = []
    for xs, ys in chosen:
        path = []
        for x, y in zip(xs, ys):
            x, y = f(x), f(y)
            path.append((x, y) if math.isfinite(x) and math.isfinite(y) else None)
        paths.append(path)
    good = [p for path in paths for p in path if p is not None]
    if not good:
        return [0] * (SIDE * SIDE)
    lo_x, hi_x = min(p[0] for p in good), max(p[0] for p in good)
    lo_y, hi_y = min(p[1] for p in good), max(p[1] for p in good)
    mid_x = f(f(lo_x + hi_x) / 2)
    mid_y = f(f(lo_y + hi_y) / 2)
    extent = max(f(hi_x - lo_x), f(hi_y - lo_y))
    scale = f(54.0 / max(extent, f(0.001)))

    def grid(p):
        return (f(f(f(p[0] - mid_x) * scale) + 32), f(f(f(p[1] - mid_y) * scale) + 32))

    segments = []
    for path in paths:
        if len(path) == 1:
            if path[0] is not None:
                segments.append((grid(path[0]), grid(path[0])))
            continue
        for p, q in zip(path, path[1:]):
            if p is not None and q is not None:
                segments.append((grid(p), grid(q)))

    big = 3.4028234663852886e38
    dist = [big] * (SIDE * SIDE)
    for (ax, ay), (bx, by) in segments:
        top = max(0, math.floor(f(f(min(ay, by) - 1.75) - 1)))
        bottom = min(SIDE - 1, math.ceil(f(f(max(ay, by) + 1.75) + 1)))
        left = max(0, math.floor(f(f(min(ax, bx) - 1.75) - 1)))
        right = min(SIDE - 1, math.ceil(f(f(max(ax, bx) + 1.75) + 1)))
        dx, dy = f(bx - ax), f(by - ay)
        len2 = f(f(dx * dx) + f(dy * dy))
        for r in range(top, bottom + 1):
            for c in range(left, right + 1):
                qx, qy = c + 0.5, r + 0.5
                if len2 > 0:
                    t = f(f(f(f(qx - ax) * dx) + f(f(qy - ay) * dy)) / len2)
                    t = min(1.0, max(0.0, t))
                    ex = f(f(ax + f(t * dx)) - qx)
                    ey = f(f(ay + f(t * dy)) - qy)
                else:
                    ex, ey = f(ax - qx), f(ay - qy)
                d = f(math.sqrt(f(f(ex * ex) + f(ey * ey))))
                k = r * SIDE + c
                if d < dist[k]:
                    dist[k] = d
    out = []
    for d in dist:
        v = f(min(1.0, max(0.0, f(2.25 - d))) * 255)
        out.append(min(255, max(0, math.floor(v + 0.5))))
    return out


def wobbly(rng, n, x0, y0, x1, y1):
    """A hand-drawn line of n points from (x0, y0) to (x1, y1)."""
    xs, ys = [], []
    for k in range(n):
        t = k / max(1, n - 1)
        xs.append(f(x0 + (x1 - x0) * t + rng.uniform(-1.5, 1.5)))
        ys.append(f(y0 + (y1 - y0) * t + rng.uniform(-1.5, 1.5)))
    return xs, ys


def sets():
    rng = random.Random(20261216)
    out = []
    # A character of five strokes, drawn in pad coordinates.
    zi = [wobbly(rng, 6, 120, 40, 130, 70), wobbly(rng, 12, 60, 80, 200, 78),
          wobbly(rng, 9, 90, 110, 170, 108), wobbly(rng, 14, 130, 110, 128, 230),
          wobbly(rng, 7, 100, 180, 160, 176)]
    out.append(("character", zi, [0, 1, 2, 3, 4]))
    # A subset, a repeat and indices beyond the list.
    out.append(("subset", zi, [3, 1, 3, 9, 5]))
    # Dots among lines, small coordinates with fractions.
    dots = [([f(10.25)], [f(3.5)]), wobbly(rng, 5, 0.5, 0.5, 12.0, 9.0), ([f(2.0)], [f(11.75)]),
            wobbly(rng, 3, 12, 0, 0, 12)]
    out.append(("dots", dots, [0, 1, 2, 3]))
    # Tall and narrow, lists of unequal length (the extra values must not count).
    tall = [(wobbly(rng, 10, 300, 0, 310, 600)[0] + [f(9999.0), f(-9999.0)], wobbly(rng, 10, 300, 0, 310, 600)[1]),
            (wobbly(rng, 4, 280, 300, 340, 300)[0], wobbly(rng, 4, 280, 300, 340, 300)[1] + [f(1e6)])]
    out.append(("tall", tall, [0, 1]))
    # Random scribble of many short segments.
    scribble = []
    for _ in range(6):
        n = rng.randint(2, 20)
        scribble.append(([f(rng.uniform(-50, 50)) for _ in range(n)], [f(rng.uniform(-20, 20)) for _ in range(n)]))
    out.append(("scribble", scribble, [5, 4, 3, 2, 1, 0]))
    # Points that are not finite: a gap in the middle of a stroke, a dot of NaN, infinities.
    nan, inf = math.nan, math.inf
    holed = [([f(10), f(20), nan, f(40), f(50)], [f(10), f(12), f(14), f(16), f(30)]),
             ([nan], [f(5)]),
             ([f(30), inf, f(35)], [f(40), f(41), -inf]),
             ([f(15), f(25)], [nan, f(45)]),
             ([f(0)], [f(0)])]
    out.append(("not_finite", holed, [0, 1, 2, 3, 4]))
    # Nothing finite at all: no image.
    out.append(("nothing_finite", [([nan, inf], [f(1), f(2)]), ([-inf], [nan])], [0, 1]))
    return out


def number(v):
    if math.isnan(v):
        return "nan"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    return repr(v)


def main():
    for name, strokes, indices in sets():
        print("set", name)
        for xs, ys in strokes:
            print("xs", *[number(v) for v in xs])
            print("ys", *[number(v) for v in ys])
        print("indices", *indices)
        image = raster(strokes, indices)
        print("ink", *[f"{k}:{v}" for k, v in enumerate(image) if v])
        print("end")


if __name__ == "__main__":
    main()
