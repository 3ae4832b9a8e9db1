#!/usr/bin/env python3
"""Designs the campaign: writes each level's valley and level file into
data/levels/ and its stored solution into tests/fixtures/levels/, then sends
the level's train across every solution with vartok-sim --level (dt 0.005,
seed 1) and prints its material and the star thresholds derived from it.

    tools/design_levels.py [build/vartok-sim]        # from the repository root

The thresholds come from the stored solution's material m (tonnes, to 0.1 t
upwards): three stars at m, two stars at m * TWO, the budget at m * BUDGET for
the level's slack. So the stored solution earns three stars; a lighter bridge
would too.
"""
import json
import math
import os
import subprocess
import sys


class Bridge:
    """Terrain points, joints (x, y, kind) and beams (a, b) on the grid."""

    def __init__(self):
        self.terrain = []
        self.joints = []
        self.beams = []

    def joint(self, x, y, kind=0):
        for i, (jx, jy, _) in enumerate(self.joints):
            if (jx, jy) == (x, y):
                return i
        self.joints.append((x, y, kind))
        return len(self.joints) - 1

    def beam(self, p, q):
        a = self.joint(*p)
        b = self.joint(*q)
        assert a != b, (p, q)
        ax, ay, _ = self.joints[a]
        bx, by, _ = self.joints[b]
        assert math.hypot(bx - ax, by - ay) <= 9.0, ("beam too long", p, q)
        if (a, b) not in self.beams and (b, a) not in self.beams:
            self.beams.append((a, b))

    def text(self, with_beams=True):
        out = [str(len(self.terrain))] + ["%d %d" % p for p in self.terrain]
        out.append(str(len(self.joints)))
        out += ["%d %d %d" % j for j in self.joints]
        beams = self.beams if with_beams else []
        out.append(str(len(beams)))
        out += ["%d %d" % b for b in beams]
        return "\n".join(out) + "\n"


def valley(left, right, y_left, y_right, floor, supports=(), rocks=()):
    """A valley between a left bank at y_left ending at x=left and a right bank
    at y_right starting at x=right, with vertical walls down to floor; rocks are
    (x0, x1, top) pillars rising from the floor; supports are fixed joints."""
    b = Bridge()
    t = [(left - 30, y_left), (left, y_left), (left, floor)]
    for x0, x1, top in rocks:
        t += [(x0, floor), (x0, top), (x1, top), (x1, floor)]
    t += [(right, floor), (right, y_right), (right + 30, y_right)]
    if y_right < y_left:
        # the right bank rises back to the track's height beyond the anchor
        t[-1:] = [(right + 3, y_right), (right + 6, y_left), (right + 30, y_left)]
    b.terrain = t
    b.joint(left - 3, y_left, 1)
    b.joint(left, y_left, 2)
    for s in supports:
        b.joint(s[0], s[1], 1)
    b.joint(right, y_right, 2)
    b.joint(right + 3, y_right, 1)
    return b


def deck(b, xs, y):
    for x0, x1 in zip(xs, xs[1:]):
        b.beam((x0, y), (x1, y))


def warren(b, x0, x1, y, panel, depth, below=False):
    """A Warren truss over [x0, x1] with its deck chord at y: the other chord's
    joints over the middle of each panel."""
    assert (x1 - x0) % panel == 0 and panel % 2 == 0
    xs = list(range(x0, x1 + 1, panel))
    deck(b, xs, y)
    yo = y - depth if below else y + depth
    tops = [x + panel // 2 for x in xs[:-1]]
    for x, t in zip(xs, tops):
        b.beam((x, y), (t, yo))
        b.beam((t, yo), (x + panel, y))
    deck(b, tops, yo)


def pratt(b, x0, x1, y, panel, depth, below=False):
    """Posts at every panel point, diagonals toward the middle."""
    xs = list(range(x0, x1 + 1, panel))
    deck(b, xs, y)
    yo = y - depth if below else y + depth
    inner = xs[1:-1]
    deck(b, inner, yo)
    mid = (x0 + x1) / 2
    for x in inner:
        b.beam((x, y), (x, yo))
    for xa, xb in zip(xs, xs[1:]):
        if xb <= mid:
            # diagonal from the lower outer point up to the inner chord
            if xa == x0:
                b.beam((xa, y), (xb, yo))
            else:
                b.beam((xa, yo), (xb, y))
        else:
            if xb == x1:
                b.beam((xa, yo), (xb, y))
            else:
                b.beam((xa, y), (xb, yo))


def tie_to(b, p, q):
    b.beam(p, q)


# ---- The levels ------------------------------------------------------------

def clone(b):
    c = Bridge()
    c.terrain = list(b.terrain)
    c.joints = list(b.joints)
    return c


LEFT = 20   # x of the left deck anchor in every valley
DECK = 20   # height of the left bank and the roadway


def posts(b, xs, y, to_y):
    for x in xs:
        b.beam((x, y), (x, to_y))


def struts(s, deck_x, feet):
    """Beams from deck joints (at DECK) down to support joints."""
    for x, foot in zip(deck_x, feet):
        s.beam((x, DECK), foot)


def warren_on(v, gap, panel, depth, below=False, lower=0):
    """The valley v with a Warren truss over its gap (and a second one below
    the deck when lower > 0); a right anchor below the roadway gets a post."""
    s = clone(v)
    right = LEFT + gap
    warren(s, LEFT, right, DECK, panel, depth, below)
    if lower:
        warren(s, LEFT, right, DECK, panel, lower, True)
    anchors = [(x, y) for x, y, k in v.joints if k == 2]
    ry = anchors[1][1]
    if ry != DECK:
        s.beam((right, DECK), (right, ry))
        s.beam((right, DECK), (right + 3, ry))
    return s


def knees(s, gap, panel, wall):
    """Diagonals from supports on both walls, wall units below the deck, up to
    the first deck joints in the span."""
    s.beam((LEFT, DECK - wall), (LEFT + panel, DECK))
    s.beam((LEFT + gap, DECK - wall), (LEFT + gap - panel, DECK))
    return s


def rock_struts(v, deck_x, pairs):
    """A deck over deck_x whose joints stand on struts to rock supports."""
    s = clone(v)
    deck(s, deck_x, DECK)
    for x, feet in pairs:
        for foot in feet:
            s.beam((x, DECK), foot)
    return s


def first_steps():
    v = valley(LEFT, 32, DECK, DECK, 6, supports=[(24, 14), (28, 14)], rocks=[(23, 29, 14)])
    return v, [rock_struts(v, [20, 26, 32], [(26, [(24, 14), (28, 14)])])]


def stepping_stones():
    v = valley(LEFT, 38, DECK, DECK, 4, supports=[(26, 14), (32, 14)],
               rocks=[(24, 27, 14), (31, 34, 14)])
    a = rock_struts(v, [20, 26, 32, 38], [(26, [(26, 14)]), (32, [(32, 14)])])
    a.beam((20, 20), (26, 14)); a.beam((26, 14), (32, 20)); a.beam((38, 20), (32, 14))
    b = rock_struts(v, [20, 26, 32, 38], [(26, [(26, 14), (32, 14)]), (32, [(32, 14), (26, 14)])])
    c = rock_struts(v, [20, 23, 29, 35, 38],
                    [(23, [(26, 14)]), (29, [(26, 14), (32, 14)]), (35, [(32, 14)])])
    return v, [a, b, c]


def the_brook():
    v = valley(LEFT, 36, DECK, DECK, 6)
    return v, [warren_on(v, 16, 8, 6), warren_on(v, 16, 8, 7), warren_on(v, 16, 8, 5)]


def full_steam():
    v = valley(LEFT, 36, DECK, DECK, 4, supports=[(26, 12), (30, 12)], rocks=[(25, 31, 12)])
    return v, [warren_on(v, 16, 8, 6), rock_struts(v, [20, 28, 36], [(28, [(26, 12), (30, 12)])])]


def step_down():
    # The right bank lies 6 units lower: the roadway ends on a joint above its
    # anchor, held by a post.
    v = valley(LEFT, 36, DECK, 14, 4)
    return v, [warren_on(v, 16, 8, d) for d in (5, 6, 7)]


def quarry():
    # A wide rock in the valley: struts on it beat a truss over the gap.
    feet = [(26, 12), (30, 12), (34, 12), (38, 12)]
    v = valley(LEFT, 44, DECK, DECK, 4, supports=feet, rocks=[(25, 39, 12)])
    out = [warren_on(v, 24, 8, d) for d in (6, 7, 8)]
    out.append(rock_struts(v, [20, 28, 36, 44], [(28, feet[0:2]), (36, feet[2:4])]))
    out.append(rock_struts(v, [20, 28, 32, 36, 44], [(28, feet[0:2]), (32, feet[1:3]),
                                                      (36, feet[2:4])]))
    return v, out


def two_levels():
    # A rock in the valley and a right bank 4 units lower.
    v = valley(LEFT, 44, DECK, 16, 4, supports=[(32, 12)], rocks=[(30, 34, 12)])
    out = [warren_on(v, 24, 8, d) for d in (6, 7, 8)]
    for depth in (5, 6, 7, 8):
        s = warren_on(v, 24, 8, depth)
        struts(s, [28, 36], [(32, 12), (32, 12)])
        out.append(s)
    return v, out


def wide_water():
    v = valley(LEFT, 44, DECK, DECK, 2)
    return v, [warren_on(v, 24, 8, d) for d in (6, 7, 8)]


def freight_valley(gap, wall=4):
    return valley(LEFT, LEFT + gap, DECK, DECK, 2, supports=[(LEFT, DECK - wall),
                                                             (LEFT + gap, DECK - wall)])


def goods_yard():
    v = freight_valley(16)
    return v, [warren_on(v, 16, 8, d) for d in (5, 6, 7)] + \
        [knees(warren_on(v, 16, 8, d), 16, 8, 4) for d in (5, 6)]


def iron_road():
    v = freight_valley(24)
    return v, [knees(warren_on(v, 24, 8, d), 24, 8, 4) for d in (6, 7, 8)]


def deep_gorge():
    v = freight_valley(32)
    return v, [knees(warren_on(v, 32, 8, d, lower=e), 32, 8, 4)
               for d, e in ((6, 6), (7, 6), (7, 7), (8, 6))]


def great_span():
    v = freight_valley(40)
    return v, [knees(warren_on(v, 40, 8, d, lower=e), 40, 8, 4)
               for d, e in ((8, 7), (8, 8), (7, 8))]


SBAHN = "data/sbahn.trn"
STEAM = "data/steam.trn"
FREIGHT = "data/freight.trn"

# stem, name, train, builder, two-star factor, budget factor
LEVELS = [
    ("01-first-steps", "First Steps", SBAHN, first_steps, 1.2, 1.6),
    ("02-stepping-stones", "Stepping Stones", SBAHN, stepping_stones, 1.2, 1.6),
    ("03-the-brook", "The Brook", SBAHN, the_brook, 1.15, 1.4),
    ("04-full-steam", "Full Steam", STEAM, full_steam, 1.15, 1.3),
    ("05-step-down", "Step Down", STEAM, step_down, 1.12, 1.25),
    ("06-quarry", "The Quarry", STEAM, quarry, 1.12, 1.2),
    ("07-two-levels", "Two Levels", STEAM, two_levels, 1.1, 1.2),
    ("08-wide-water", "Wide Water", STEAM, wide_water, 1.1, 1.2),
    ("09-goods-yard", "The Goods Yard", FREIGHT, goods_yard, 1.1, 1.2),
    ("10-iron-road", "Iron Road", FREIGHT, iron_road, 1.1, 1.2),
    ("11-deep-gorge", "Deep Gorge", FREIGHT, deep_gorge, 1.08, 1.15),
    ("12-great-span", "The Great Span", FREIGHT, great_span, 1.08, 1.15),
]

# A stored solution must keep this much below breaking: the lightest design
# whose most strained beam stays under it is kept.
MAX_OF_LIMIT = 0.97


def run_sim(sim, level_path, bridge_path):
    r = subprocess.run([sim, "--level", level_path, "-b", bridge_path, "--seed", "1", "--json", "-"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        j = json.loads(r.stdout)
    except ValueError:
        return r.returncode, None, r.stderr
    return r.returncode, j, r.stderr


def tonnes_up(kg):
    """kg to tonnes with one decimal, rounded upwards, as text."""
    tenths = math.ceil(kg / 100.0 - 1e-9)
    return "%d.%d" % (tenths // 10, tenths % 10) if tenths % 10 else "%d" % (tenths // 10)


def level_text(name, valley_path, train, budget, two, three):
    return ("name %s\nvalley %s\ntrain %s\nbudget %s\ntwo-stars %s\nthree-stars %s\n"
            % (name, valley_path, train, budget, two, three))


def main():
    sim = sys.argv[1] if len(sys.argv) > 1 else "build/vartok-sim"
    only = sys.argv[2:]
    os.makedirs("data/levels", exist_ok=True)
    os.makedirs("tests/fixtures/levels", exist_ok=True)
    for stem, name, train, build, two_factor, budget_factor in LEVELS:
        if only and stem not in only:
            continue
        v, candidates = build()
        valley_path = "data/levels/%s.brg" % stem
        level_path = "data/levels/%s.lvl" % stem
        solution_path = "tests/fixtures/levels/%s.brg" % stem
        with open(valley_path, "w") as f:
            f.write(v.text(with_beams=False))
        with open(level_path, "w") as f:
            f.write(level_text(name, valley_path, train, "100000", "100000", "100000"))
        best = None
        for i, s in enumerate(candidates):
            with open(solution_path, "w") as f:
                f.write(s.text())
            status, j, err = run_sim(sim, level_path, solution_path)
            if j is None:
                print("%s: vartok-sim failed: %s" % (stem, err.strip()))
                continue
            peak = j["peak"][0]["of_limit"] if j["peak"] else 0.0
            kg = j["material"]["mass_kg"]
            ok = status == 0 and peak < MAX_OF_LIMIT
            print("  %s candidate %d: %s, %.1f t, peak %.1f %%" %
                  (stem, i, "pass" if ok else "no", kg / 1000.0, peak * 100))
            if ok and (best is None or kg < best[0]):
                best = (kg, s, peak)
        if best is None:
            print("%s: NO SOLUTION" % stem)
            continue
        kg, s, peak = best
        with open(solution_path, "w") as f:
            f.write(s.text())
        three = tonnes_up(kg)
        two = tonnes_up(kg * two_factor)
        budget = tonnes_up(kg * budget_factor)
        with open(level_path, "w") as f:
            f.write(level_text(name, valley_path, train, budget, two, three))
        status, j, err = run_sim(sim, level_path, solution_path)
        anchors = [x for x, y, k in v.joints if k == 2]
        print("%-20s gap %2d %-15s budget %6s t, two stars %6s t, three %6s t; solution %6.1f t, "
              "peak %5.1f %%, stars %d" %
              (stem, anchors[1] - anchors[0], train, budget, two, three, kg / 1000.0, peak * 100,
               j["level"]["stars"]))


if __name__ == "__main__":
    main()
