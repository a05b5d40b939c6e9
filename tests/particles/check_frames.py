#!/usr/bin/env python3
"""Frames of particle games, played headless by kxrun:
- games/shapes draws the fourteen built-in shapes in white on black, so each
  64 x 64 cell of the frame is its shape's grey levels. Shapes the rules give
  exactly (pixel, disk, square, line) are built here from their description
  and compared pixel for pixel (1 level of tolerance for the blending); the
  others are checked against the values and properties their description
  states.
- games/depths puts particle systems behind, level with and in front of an
  instance and a tile: the colours at chosen points show the drawing order.
Usage: check_frames.py KXPACK KXRUN"""
import math
import os
import subprocess
import sys
import tempfile

fails = 0


def check(name, ok, detail=""):
    global fails
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
    if not ok:
        fails += 1


def play(kxpack, kxrun, work, game):
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(work, game + ".kx")
    subprocess.run([kxpack, "build", os.path.join(here, "games", game), "-o", out], check=True)
    frames = os.path.join(work, game + "-frames")
    subprocess.run([kxrun, "--headless", "--steps", "1", "--dump-frames", frames, out],
                   check=True, cwd=work)
    last = sorted(os.listdir(frames))[-1]
    path = os.path.join(frames, last)
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return w, h, rgb


# ---------------------------------------------------------------- shapes

def cell(w, rgb, k):
    """The grey levels (red channel) of shape k's cell, [y][x]."""
    ox, oy = (k % 8) * 64, (k // 8) * 64
    return [[rgb[3 * ((oy + y) * w + ox + x)] for x in range(64)] for y in range(64)]


def radius(x, y):
    return math.hypot(x - 32, y - 32)


def at_radius(img, r, angles=(0, 90, 180, 270)):
    """Levels at distance r from the centre along the axes (nearest pixel)."""
    out = []
    for a in angles:
        x = 32 + round(r * math.cos(math.radians(a)))
        y = 32 - round(r * math.sin(math.radians(a)))
        if 0 <= x < 64 and 0 <= y < 64:
            out.append(img[y][x])
    return out


def near(values, want, tol):
    return all(abs(v - want) <= tol for v in values)


def differing(img, want, tol=1):
    bad = [(x, y, img[y][x], want[y][x]) for y in range(64) for x in range(64)
           if abs(img[y][x] - want[y][x]) > tol]
    return len(bad), bad[:3]


def bbox(img, threshold=0):
    pts = [(x, y) for y in range(64) for x in range(64) if img[y][x] > threshold]
    if not pts:
        return None
    return (min(p[0] for p in pts), min(p[1] for p in pts), max(p[0] for p in pts),
            max(p[1] for p in pts))


def check_shapes(img):
    # pixel: 255 at the centre, 136-140 beside it, 64 at the corners, 32 two away.
    pixel = img[0]
    around = [pixel[32][31], pixel[32][33], pixel[31][32], pixel[33][32]]
    corners = [pixel[31][31], pixel[31][33], pixel[33][31], pixel[33][33]]
    two = [pixel[32][30], pixel[32][34], pixel[30][32], pixel[34][32]]
    others = sum(1 for y in range(64) for x in range(64)
                 if abs(x - 32) + abs(y - 32) > 2 and not (abs(x - 32) == abs(y - 32) == 1)
                 and pixel[y][x] != 0)
    check("pixel", pixel[32][32] >= 254 and all(135 <= v <= 141 for v in around)
          and near(corners, 64, 1) and near(two, 32, 1) and others == 0,
          f"centre {pixel[32][32]} beside {around} corners {corners} two away {two}")

    # disk: a filled circle over 3..60, its rim softened over two pixels.
    want = [[0] * 64 for _ in range(64)]
    for y in range(64):
        for x in range(64):
            d = math.hypot(x - 31.5, y - 31.5)
            want[y][x] = 255 if d < 27 else 192 if d < 28 else 128 if d < 29 else 0
    n, first = differing(img[1], want)
    check("disk", n == 0 and bbox(img[1]) == (3, 3, 60, 60), f"{n} pixels, e.g. {first}")

    # square: 3..60 white, its edge pixels 128.
    want = [[(128 if x in (3, 60) or y in (3, 60) else 255) if 3 <= x <= 60 and 3 <= y <= 60
             else 0 for x in range(64)] for y in range(64)]
    n, first = differing(img[2], want)
    check("square", n == 0, f"{n} pixels, e.g. {first}")

    # line: rows 27..37 across, the ends fading over four pixels.
    rows = [76, 178, 255, 255, 255, 255, 255, 255, 229, 127, 25]
    ends = [51, 102, 153, 204]
    def column(x):
        if not 4 <= x <= 59:
            return 0
        k = min(x - 4, 59 - x)
        return ends[k] if k < 4 else 255
    want = [[round(rows[y - 27] * column(x) / 255) if 27 <= y <= 37 else 0 for x in range(64)]
            for y in range(64)]
    n, first = differing(img[3], want)
    check("line", n == 0, f"{n} pixels, e.g. {first}")

    # star: light grey, one point up, about x 8..58 and y 5..56.
    star = img[4]
    b = bbox(star)
    levels = {v for row in star for v in row if v}
    top = [x for x in range(64) if star[b[1]][x]] if b else []
    check("star", b is not None and abs(b[0] - 8) <= 2 and abs(b[2] - 58) <= 2
          and abs(b[1] - 5) <= 1 and abs(b[3] - 56) <= 1
          and min(levels) >= 180 and max(levels) <= 232 and top and abs(sum(top) / len(top) - 33) <= 1.5,
          f"box {b}, levels {min(levels)}..{max(levels)}, top {top}")

    # circle: a rim of radius about 26, five pixels across (49 149 215 156 58).
    circle = img[5]
    rim_ok = all(near(at_radius(circle, r), want, 10)
                 for r, want in zip(range(24, 29), (49, 149, 215, 156, 58)))
    inside = max(circle[y][x] for y in range(64) for x in range(64) if radius(x, y) < 20)
    check("circle", rim_ok and inside == 0,
          f"rim {[at_radius(circle, r) for r in range(24, 29)]}, inside {inside}")

    # ring: 0 at the centre, 15 at 10, 68 at 16, 132 at 20, about 225 at 24, 0 by 28.
    ring = img[6]
    samples = [(0, 0, 1), (10, 15, 4), (16, 68, 5), (20, 132, 5), (24, 225, 8)]
    beyond = max(ring[y][x] for y in range(64) for x in range(64) if radius(x, y) >= 28)
    check("ring", all(near(at_radius(ring, r), v, t) for r, v, t in samples) and beyond == 0,
          f"{[(r, at_radius(ring, r)) for r, _, _ in samples]}, beyond 28: {beyond}")

    # sphere: about 245 at the centre, falling by about 8 a pixel to 0 at 30.
    sphere = img[7]
    samples = [(0, 245, 4), (10, 245 - 81.7, 5), (20, 245 - 163.3, 5)]
    beyond = max(sphere[y][x] for y in range(64) for x in range(64) if radius(x, y) >= 30)
    check("sphere", all(near(at_radius(sphere, r), v, t) for r, v, t in samples) and beyond == 0,
          f"{[(r, at_radius(sphere, r)) for r, _, _ in samples]}, beyond 30: {beyond}")

    # flare: a core of 253, then 197 122 74 44 29 19 11 at radius 6..30, 8 in the corners.
    flare = img[8]
    samples = [(0, 253, 1), (2, 253, 1), (6, 197, 6), (10, 122, 5), (14, 74, 4), (18, 44, 4),
               (22, 29, 3), (26, 19, 3), (30, 11, 3)]
    corner = [flare[0][0], flare[0][63], flare[63][0], flare[63][63]]
    check("flare", all(near(at_radius(flare, r), v, t) for r, v, t in samples)
          and near(corner, 8, 2), f"{[(r, at_radius(flare, r)) for r, _, _ in samples]}, corners {corner}")

    # spark: thin rays of different lengths, up to radius 28, round a bright core.
    spark = img[9]
    core = spark[32][32]
    far = max(spark[y][x] for y in range(64) for x in range(64) if radius(x, y) > 29.5)
    lengths = []
    for a in range(0, 360, 2):
        reach = 0
        for r10 in range(0, 300):
            r = r10 / 10
            x = round(32 + r * math.cos(math.radians(a)))
            y = round(32 - r * math.sin(math.radians(a)))
            if 0 <= x < 64 and 0 <= y < 64 and spark[y][x] > 8:
                reach = r
        lengths.append(reach)
    rays = [l for l in lengths if l > 8]
    thin = sum(1 for y in range(64) for x in range(64) if 12 < radius(x, y) < 14 and spark[y][x] > 40)
    check("spark", core >= 240 and far == 0 and max(lengths) <= 29 and max(lengths) >= 26
          and len({round(l) for l in rays}) >= 4 and thin < 0.35 * sum(
              1 for y in range(64) for x in range(64) if 12 < radius(x, y) < 14),
          f"core {core}, beyond 29.5 {far}, ray reaches {sorted({round(l) for l in rays})}")

    # explosion: a mottled blob of radius about 30, mostly 180..210, fading at its rim.
    blob = img[10]
    inner = [blob[y][x] for y in range(64) for x in range(64) if radius(x, y) < 23]
    mostly = sum(1 for v in inner if 178 <= v <= 212) / len(inner)
    outside = max(blob[y][x] for y in range(64) for x in range(64) if radius(x, y) > 31.5)
    rim = [blob[y][x] for y in range(64) for x in range(64) if 29 < radius(x, y) < 30.5]
    edge = []
    for a in range(0, 360, 10):
        reach = max((r for r in range(32) if blob[round(32 - r * math.sin(math.radians(a)))]
                     [round(32 + r * math.cos(math.radians(a)))] > 90), default=0)
        edge.append(reach)
    check("explosion", mostly > 0.9 and len(set(inner)) > 10 and outside == 0
          and sum(rim) / len(rim) < 150 and max(edge) - min(edge) >= 2,
          f"inner in 180..210: {mostly:.2f}, beyond 31.5: {outside}, edge radii {min(edge)}..{max(edge)}")

    # cloud: faint and mottled over the whole image, at most 110, average about 25.
    cloud = img[11]
    flat = [v for row in cloud for v in row]
    quarters = [sum(cloud[y][x] for y in range(qy, qy + 32) for x in range(qx, qx + 32))
                for qx in (0, 32) for qy in (0, 32)]
    check("cloud", max(flat) <= 111 and 15 <= sum(flat) / len(flat) <= 35
          and min(quarters) > 0 and len(set(flat)) > 20,
          f"max {max(flat)}, average {sum(flat) / len(flat):.1f}, quarters {quarters}")

    # smoke: a soft round blob, about 215 in the middle, about 6 at radius 32, lightly mottled.
    smoke = img[12]
    ring10 = [smoke[y][x] for y in range(64) for x in range(64) if 9.5 < radius(x, y) < 10.5]
    check("smoke", near([smoke[32][32]], 215, 15) and near(at_radius(smoke, 32, (180, 90)), 6, 5)
          and 1 <= max(ring10) - min(ring10) <= 60,
          f"centre {smoke[32][32]}, at 32 {at_radius(smoke, 32, (180, 90))}, "
          f"radius 10 {min(ring10)}..{max(ring10)}")

    # snow: solid white within radius about 12, six arms out to about 26, one of them up.
    snow = img[13]
    solid = min(snow[y][x] for y in range(64) for x in range(64) if radius(x, y) <= 11)
    arms = [at_radius(snow, 22, (90 + 60 * k,))[0] for k in range(6)]
    between = [at_radius(snow, 22, (120 + 60 * k,))[0] for k in range(6)]
    tips = [at_radius(snow, 25, (90 + 60 * k,))[0] for k in range(6)]
    beyond = max(snow[y][x] for y in range(64) for x in range(64) if radius(x, y) > 27.5)
    check("snow", solid == 255 and min(arms) >= 200 and max(between) == 0 and min(tips) >= 128
          and beyond == 0, f"core min {solid}, arms {arms}, between {between}, tips {tips}")


# ---------------------------------------------------------------- depths

def check_depths(w, rgb):
    def colour(x, y):
        i = 3 * (y * w + x)
        return tuple(rgb[i:i + 3])
    red, purple, blue = (255, 0, 0), (128, 0, 128), (0, 0, 255)
    green, yellow, black = (0, 255, 0), (255, 255, 0), (0, 0, 0)
    probes = [
        ((30, 12), red, "a system behind, alone"),
        ((48, 20), green, "the instance over the systems behind and level with it"),
        ((57, 18), purple, "a system level with the instance, alone"),
        ((50, 25), yellow, "the tile over the instance and the level system"),
        ((58, 34), blue, "a system in front, at its position, over the tile"),
        ((62, 26), yellow, "the tile, alone"),
        ((100, 50), black, "a system not drawn automatically"),
        ((110, 12), black, "a system below the depths the room walks"),
    ]
    for (x, y), want, what in probes:
        got = colour(x, y)
        check(f"depth order: {what}", got == want, f"({x}, {y}) is {got}, want {want}")


def main():
    kxpack, kxrun = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        w, h, rgb = play(kxpack, kxrun, work, "shapes")
        check("shapes frame is 512 x 128", (w, h) == (512, 128), f"{w} x {h}")
        if (w, h) == (512, 128):
            check_shapes([cell(w, rgb, k) for k in range(14)])
        w, h, rgb = play(kxpack, kxrun, work, "depths")
        check_depths(w, rgb)
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
