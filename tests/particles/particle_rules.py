"""The particle rules written out on their own, for checking the runner against:
the game's random generator (xoshiro256** seeded through splitmix64), a
particle type's creation, and a system's step in its fixed order (life,
motion, deflectors, changers, destroyers, appearance, streams). Nothing here
is taken from the runner's code; it follows the written rules step by step."""
import math

M64 = (1 << 64) - 1
D2R = math.pi / 180
R2D = 180 / math.pi


class Random:
    def __init__(self, seed):
        x = seed & M64
        self.s = []
        for _ in range(4):
            x = (x + 0x9E3779B97F4A7C15) & M64
            z = x
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
            self.s.append(z ^ (z >> 31))

    def u64(self):
        s = self.s
        rotl = lambda v, k: ((v << k) | (v >> (64 - k))) & M64
        result = (rotl((s[1] * 5) & M64, 7) * 9) & M64
        t = (s[1] << 17) & M64
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        return result

    def rand(self):  # a real in [0, 1)
        return (self.u64() >> 11) * 2.0 ** -53

    def below(self, n):  # random(n): an integer in 0 .. n - 1, without bias
        if n <= 0:
            return 0
        threshold = ((1 << 64) - n) % n
        while True:
            r = self.u64()
            if r >= threshold:
                return r % n


def round_even(x):
    return int(round(x))


def merge_color(c1, c2, amount):
    out = 0
    for shift in (0, 8, 16):
        a, b = (c1 >> shift) & 255, (c2 >> shift) & 255
        out |= (round_even((1 - amount) * a + amount * b) & 255) << shift
    return out


def make_color_hsv(h, s, v):
    h, s, v = round_even(h) & 255, round_even(s) & 255, round_even(v) & 255
    H = h * 360.0 / 255.0
    if H == 360:
        H = 0
    S, V = s / 255.0, v / 255.0
    R = G = B = V
    if S != 0:
        i = int(H / 60)
        f = H / 60 - i
        p, q, t = V * (1 - S), V * (1 - S * f), V * (1 - S * (1 - f))
        R, G, B = [(V, t, p), (q, V, p), (p, V, t), (p, q, V), (t, p, V)][i] if i < 5 else (V, p, q)
    byte = lambda c: int(math.trunc(c * 255))
    return byte(R) + 256 * byte(G) + 65536 * byte(B)


class Type:
    def __init__(self):
        self.sprite, self.shape = -1, 0
        self.size = [1.0, 1.0, 0.0, 0.0]  # min, max, increment, wiggle
        self.life = [100, 100]
        self.death = [0, 0]  # number, type
        self.step = [0, 0]
        self.speed = [0.0, 0.0, 0.0, 0.0]
        self.direction = [0.0, 0.0, 0.0, 0.0]
        self.gravity = [0.0, 270.0]
        self.angle = [0.0, 0.0, 0.0, 0.0]
        self.mode = 0
        self.colour = [16777215.0, 16777215.0, 16777215.0, 0.0, 0.0, 0.0]
        self.alpha = [1.0, 1.0, 1.0]


class Particle:
    pass


def value(rnd, lo, hi, distribution=0):
    if not hi > lo:
        return lo
    if distribution == 1:
        while True:
            d = (rnd.rand() - 0.5) * 6
            if rnd.rand() < math.exp(-d * d / 2):
                return lo + (hi - lo) * (d + 3) / 6
    return lo + (hi - lo) * rnd.rand()


def initial_colour(t, rnd):
    c = t.colour
    if t.mode == 3:
        r = round_even(value(rnd, c[0], c[1])) % 256
        g = round_even(value(rnd, c[2], c[3])) % 256
        b = round_even(value(rnd, c[4], c[5])) % 256
        return r + 256 * g + 65536 * b
    if t.mode == 4:
        h = round_even(value(rnd, c[0], c[1]))
        s = round_even(value(rnd, c[2], c[3]))
        v = round_even(value(rnd, c[4], c[5]))
        return make_color_hsv(h, s, v)
    if t.mode == 5:
        return merge_color(round_even(c[0]), round_even(c[1]), rnd.rand())
    return round_even(c[0])


def create(types, tid, x, y, rnd):
    t = types[tid]
    p = Particle()
    p.type, p.x, p.y, p.xp, p.yp = tid, x, y, x, y
    p.speed = value(rnd, t.speed[0], t.speed[1])
    p.direction = value(rnd, t.direction[0], t.direction[1])
    p.angle = value(rnd, t.angle[0], t.angle[1])
    p.life = round_even(value(rnd, float(t.life[0]), float(t.life[1])))
    p.age = 0
    p.colour = initial_colour(t, rnd)
    p.alpha = t.alpha[0]
    p.size = value(rnd, t.size[0], t.size[1])
    p.seed = rnd.below(100000)
    p.alive = True
    return p


def tri(h):
    return 3 - h if h > 2 else h - 1


class System:
    def __init__(self):
        self.particles = []
        self.emitters = []    # dicts: region, shape, distribution, stream_type, stream_number
        self.attractors = []  # dicts: x, y, force, distance, kind, additive
        self.deflectors = []  # dicts: region, kind, friction
        self.changers = []    # dicts: region, shape, type1, type2, kind
        self.destroyers = []  # dicts: region, shape


def inside(g, p):
    return g[0] <= p.x <= g[1] and g[2] <= p.y <= g[3]


def unit(g, p):
    u = (p.x - (g[0] + g[1]) / 2) * 2 / (g[1] - g[0])
    v = (p.y - (g[2] + g[3]) / 2) * 2 / (g[3] - g[2])
    return u, v


def spawn(s, types, number, tid, x, y, rnd):
    n = number
    if n < 0:
        n = 1 if rnd.below(-n) == 0 else 0
    if tid in types:
        for _ in range(n):
            s.particles.append(create(types, tid, x, y, rnd))


def burst(s, types, e, tid, n, rnd):
    if n < 0:
        n = 1 if rnd.below(-n) == 0 else 0
    g = e["region"]
    for _ in range(n):
        while True:
            a = value(rnd, 0.0, 1.0, e["distribution"])
            b = value(rnd, 0.0, 1.0, e["distribution"])
            if e["shape"] == 1 and not (a - 0.5) * (a - 0.5) + (b - 0.5) * (b - 0.5) <= 0.25:
                continue
            if e["shape"] == 2 and not abs(a - 0.5) + abs(b - 0.5) <= 0.5:
                continue
            break
        x = g[0] + a * (g[1] - g[0])
        y = g[2] + (a if e["shape"] == 3 else b) * (g[3] - g[2])
        if tid in types:
            s.particles.append(create(types, tid, x, y, rnd))


def update(s, types, rnd):
    # Life: only the particles present at the start age; spawned ones join at the end.
    for p in list(s.particles):
        t = types[p.type]
        p.age += 1
        if p.age >= p.life:
            p.alive = False
            spawn(s, types, t.death[0], t.death[1], p.x, p.y, rnd)
        else:
            spawn(s, types, t.step[0], t.step[1], p.x, p.y, rnd)
    s.particles = [p for p in s.particles if p.alive]
    # Motion.
    for p in s.particles:
        t = types[p.type]
        p.xp, p.yp = p.x, p.y
        p.speed += t.speed[2]
        if p.speed < 0:
            p.speed = 0.0
        p.direction += t.direction[2]
        p.angle += t.angle[2]
        sx = sy = 0.0
        if t.gravity[0] != 0 or s.attractors:
            vx = math.cos(p.direction * D2R) * p.speed
            vy = -math.sin(p.direction * D2R) * p.speed
            if t.gravity[0] != 0:
                vx += math.cos(t.gravity[1] * D2R) * t.gravity[0]
                vy += -math.sin(t.gravity[1] * D2R) * t.gravity[0]
            for a in s.attractors:
                if a["force"] == 0 or a["distance"] == 0:
                    continue
                dx, dy = a["x"] - p.x, a["y"] - p.y
                r = math.sqrt(dx * dx + dy * dy)
                if r > a["distance"] or r == 0:
                    continue
                fx, fy = dx * a["force"] / r, dy * a["force"] / r
                k = (a["distance"] - r) / a["distance"]
                if a["kind"] == 1:
                    fx, fy = fx * k, fy * k
                elif a["kind"] == 2:
                    fx, fy = fx * (k * k), fy * (k * k)
                if a["additive"]:
                    vx, vy = vx + fx, vy + fy
                else:
                    sx, sy = sx + fx, sy + fy
            p.speed = math.sqrt(vx * vx + vy * vy)
            if vx == 0 and vy == 0:
                p.direction = 0.0
            else:
                d = math.atan2(-vy, vx) * R2D
                p.direction = d + 360 if d < 0 else d
        w1 = tri(((p.age + 4 * p.seed) % 20) / 5)
        w2 = tri(((p.age + 3 * p.seed) % 24) / 6)
        s2 = p.speed + t.speed[3] * w1 if t.speed[3] != 0 else p.speed
        d2 = p.direction + t.direction[3] * w2 if t.direction[3] != 0 else p.direction
        p.x += sx + math.cos(d2 * D2R) * s2
        p.y += sy - math.sin(d2 * D2R) * s2
    # Deflectors.
    for d in s.deflectors:
        g = d["region"]
        if not (g[0] < g[1] and g[2] < g[3]):
            continue
        for p in s.particles:
            if not inside(g, p):
                continue
            if d["kind"] == 1:
                p.direction = 180 - p.direction
                if p.direction < 0:
                    p.direction += 360
                p.x = 2 * p.xp - p.x
            else:
                p.direction = 360 - p.direction
                p.y = 2 * p.yp - p.y
            p.speed -= d["friction"]
            if p.speed < 0:
                p.speed = 0.0
    # Changers.
    for c in s.changers:
        g = c["region"]
        if not (g[0] < g[1] and g[2] < g[3]) or c["type2"] not in types:
            continue
        for i, p in enumerate(s.particles):
            if p.type != c["type1"] or not inside(g, p):
                continue
            u, v = unit(g, p)
            if c["shape"] == 1 and not u * u + v * v <= 1:
                continue
            if c["shape"] == 2 and not abs(u) + abs(v) <= 1:
                continue
            n = create(types, c["type2"], p.x, p.y, rnd)
            if c["kind"] == 0:
                s.particles[i] = n
            elif c["kind"] == 1:
                p.type, p.angle, p.colour, p.alpha, p.size = c["type2"], n.angle, n.colour, n.alpha, n.size
            else:
                p.type, p.speed, p.direction = c["type2"], n.speed, n.direction
    # Destroyers.
    for d in s.destroyers:
        g = d["region"]
        if not (g[0] < g[1] and g[2] < g[3]):
            continue
        for p in s.particles:
            if not inside(g, p):
                continue
            u, v = unit(g, p)
            if (d["shape"] == 0 or (d["shape"] == 1 and u * u + v * v <= 1)
                    or (d["shape"] == 2 and abs(u) + abs(v) <= 1)):
                p.alive = False
    s.particles = [p for p in s.particles if p.alive]
    # Appearance.
    for p in s.particles:
        t = types[p.type]
        p.size += t.size[2]
        if p.size < 0:
            p.size = 0.0
        if p.age <= 0 or p.life <= 0:
            p.colour = initial_colour(t, rnd)
        elif t.mode == 1:
            p.colour = merge_color(round_even(t.colour[0]), round_even(t.colour[1]), min(p.age / p.life, 1))
        elif t.mode == 2:
            f = min(2 * p.age / p.life, 2)
            if f >= 1:
                p.colour = merge_color(round_even(t.colour[1]), round_even(t.colour[2]), f - 1)
            else:
                p.colour = merge_color(round_even(t.colour[0]), round_even(t.colour[1]), f)
        e = 1 if p.life <= 0 else 2 * p.age / p.life
        a1, a2, a3 = t.alpha
        p.alpha = (2 - e) * a2 + (e - 1) * a3 if e >= 1 else (1 - e) * a1 + e * a2
    # Streams.
    for e in s.emitters:
        if e["stream_number"] != 0:
            burst(s, types, e, e["stream_type"], e["stream_number"], rnd)
