#!/usr/bin/env python3
"""The seeded particle game (games/seeded) played by the runner for a number of
steps, against the same game worked out by particle_rules.py: the count of
every system and its first particles' position, colour, size, alpha, speed,
direction, age, life and type. Integers must be equal; reals may differ by
the last bits (the runner computes its sines and arc tangents in degrees
with its own polynomials, this script through radians with the C library),
so they must agree to nine digits, directions round the circle.
Usage: check_seeded.py KXPACK PROBE"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from particle_rules import Random, System, Type, burst, create, update  # noqa: E402

SEED, FIRST = 1, 40
c_red, c_yellow, c_blue, c_lime, c_fuchsia, c_white = 255, 65535, 16711680, 65280, 16711935, 16777215


def lit(text):
    """A number literal of the game's code as the language reads it: digit by
    digit, each intermediate result a double (so 0.6 is 6 tenths added up)."""
    value, scale, fraction = 0.0, 1.0, False
    for ch in text:
        if ch == ".":
            fraction = True
        elif fraction:
            scale = scale / 10
            value = value + scale * int(ch)
        else:
            value = value * 10 + int(ch)
    return value


def model(steps):
    """games/seeded/objects/obj_maker.json's create event, call for call."""
    rnd = Random(SEED)
    types = {}
    t1, t2, t3, t4, t5 = 0, 1, 2, 3, 4
    for t in (t1, t2, t3):
        types[t] = Type()
    a = types[t1]
    a.shape = 1
    a.size = [lit("0.2"), lit("0.6"), lit("0.01"), lit("0.1")]
    a.speed = [1.0, 3.0, -lit("0.02"), lit("0.5")]
    a.direction = [45.0, 135.0, 1.0, 10.0]
    a.gravity = [lit("0.1"), 270.0]
    a.angle = [0.0, 90.0, 2.0, 0.0]
    a.mode, a.colour = 4, [0.0, 255.0, 100.0, 200.0, 150.0, 255.0]
    a.alpha = [1.0, lit("0.6"), lit("0.1")]
    a.life = [20, 40]
    b = types[t2]
    b.size = [1.0, 1.0, -lit("0.02"), 0.0]
    b.speed = [lit("0.5"), lit("1.5"), 0.0, 0.0]
    b.direction = [0.0, 360.0, 0.0, 0.0]
    b.mode, b.colour[:3] = 2, [c_red, c_yellow, c_blue]
    b.alpha = [1.0, (1.0 + 0.0) / 2, 0.0]  # alpha2: the middle one is the average
    b.life = [5, 15]
    c = types[t3]
    c.mode, c.colour[:2] = 5, [c_lime, c_fuchsia]
    c.speed = [2.0, 2.0, 0.0, 0.0]
    c.direction = [180.0, 270.0, 0.0, 0.0]
    c.life = [3, 8]
    a.death = [-3, t2]
    b.step = [-4, t3]
    b.death = [2, t3]

    s = System()
    em = {"region": (0.0, 80.0, 0.0, 40.0), "shape": 1, "distribution": 1,
          "stream_type": t1, "stream_number": 3}
    s.emitters.append(em)
    burst(s, types, em, t1, 10, rnd)
    s.emitters.append({"region": (10.0, 70.0, 5.0, 35.0), "shape": 2, "distribution": 0,
                       "stream_type": t2, "stream_number": -2})
    s.attractors.append({"x": 40.0, "y": 60.0, "force": lit("0.3"), "distance": 50.0, "kind": 1,
                         "additive": True})
    s.attractors.append({"x": 40.0, "y": -20.0, "force": lit("0.5"), "distance": 40.0, "kind": 2,
                         "additive": False})
    s.deflectors.append({"region": (-100.0, 200.0, 70.0, 120.0), "kind": 0, "friction": lit("0.1")})
    s.deflectors.append({"region": (75.0, 110.0, -100.0, 100.0), "kind": 1, "friction": 0.0})
    s.changers.append({"region": (50.0, 90.0, -20.0, 20.0), "shape": 1, "type1": t1,
                       "type2": t2, "kind": 2})
    s.changers.append({"region": (0.0, 40.0, 0.0, 40.0), "shape": 2, "type1": t3,
                       "type2": t1, "kind": 1})
    s.changers.append({"region": (60.0, 100.0, 30.0, 70.0), "shape": 0, "type1": t2,
                       "type2": t3, "kind": 0})
    s.destroyers.append({"region": (60.0, 80.0, -10.0, 10.0), "shape": 1})

    s2 = System()
    for _ in range(4):
        p = create(types, t2, 5.0, 5.0, rnd)
        p.colour = c_white
        s2.particles.append(p)
    types[t4] = Type()
    d = types[t4]
    d.mode, d.colour = 3, [10.0, 250.0, 20.0, 30.0, 0.0, 255.0]
    d.life = [50, 60]
    d.speed = [lit("0.2"), lit("0.4"), 0.0, lit("0.3")]
    types[t5] = Type()
    e = types[t5]
    e.mode, e.colour[:2] = 1, [c_white, c_red]
    e.alpha = [lit("0.5"), lit("0.5"), lit("0.5")]
    e.life = [30, 30]
    for _ in range(3):
        s2.particles.append(create(types, t4, 8.0, 9.0, rnd))
    for _ in range(2):
        s2.particles.append(create(types, t5, 1.0, 2.0, rnd))

    for _ in range(steps):
        update(s, types, rnd)
        update(s2, types, rnd)
    out = []
    for sid, sys_ in ((0, s), (1, s2)):
        out.append(("system", sid, len(sys_.particles)))
        for i, p in enumerate(sys_.particles[:FIRST]):
            out.append((sid, i, p.x, p.y, p.colour, p.size, p.alpha, p.speed, p.direction,
                        p.age, p.life, p.type))
    return out


def runner(kxpack, probe, game, steps):
    text = subprocess.run([probe, game, str(steps), str(SEED), str(FIRST)], check=True,
                          capture_output=True, text=True).stdout
    out = []
    for line in text.splitlines():
        f = line.split()
        if f[0] == "system":
            out.append(("system", int(f[1]), int(f[3])))
        else:
            out.append((int(f[0]), int(f[1]), float(f[2]), float(f[3]), int(f[4]), float(f[5]),
                        float(f[6]), float(f[7]), float(f[8]), int(f[9]), int(f[10]), int(f[11])))
    return out


def same(want, got):
    if len(want) != len(got):
        return False
    for k, (w, g) in enumerate(zip(want, got)):
        if isinstance(w, float):
            diff = abs(w - g)
            if k == 8:  # the direction: 359.9999999 and 0.0000001 are neighbours
                diff = min(diff, 360 - diff)
            if diff > 1e-9 * max(1.0, abs(w)):
                return False
        elif w != g:
            return False
    return True


def main():
    kxpack, probe = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    fail = 0
    with tempfile.TemporaryDirectory() as work:
        game = os.path.join(work, "seeded.kx")
        subprocess.run([kxpack, "build", os.path.join(here, "games", "seeded"), "-o", game],
                       check=True)
        for steps in (1, 2, 10, 45):
            want, got = model(steps), runner(kxpack, probe, game, steps)
            bad = []
            if len(want) != len(got):
                bad.append(f"{len(got)} lines, want {len(want)}")
            for w, g in zip(want, got):
                if not same(w, g):
                    bad.append(f"got {g}\n      want {w}")
                    break
            counts = ", ".join(f"system {w[1]}: {w[2]}" for w in want if w[0] == "system")
            if bad:
                print(f"FAIL after {steps} steps: " + "\n".join(bad))
                fail = 1
            else:
                print(f"ok   after {steps} steps ({counts}, first particles match)")
    return fail


if __name__ == "__main__":
    sys.exit(main())
