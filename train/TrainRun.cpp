// The train run: placing the train before the roadway, driving and braking it,
// letting its wheels ride on the deck beams and press on their joints, the
// locomotive's smoke, and the finish.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "mechanics/Limits.h"
#include "mechanics/World.h"

namespace {

const double kStartGap = 10.0;            // world units left of the deck start node
constexpr double kCouplingStiffness = 2e7;   // N per unit of elongation
const double kSlowSpeed = 5.0;            // units/s: below this, full traction
const double kCruiseSpeed = 10.0;         // units/s: below this, half traction
const double kTopSpeed = 15.0;            // units/s: above this, hold back
const double kStartDrive = 1.0;           // multiple of front mass / dt
const double kCruiseDrive = 2.0;          // multiple of front mass / dt
const double kHoldBack = 5.0;             // multiple of front mass / dt
const double kBrakeStopSpeed = 1.0;       // units/s: at or below this, braking stops
const double kBrakeFactor = 0.05;         // multiple of front mass / dt
constexpr double kDamping = 4000.0;         // N per unit/s, on every train node
const double kWheelLoadFactor = 25.0;     // multiplies a train node's weight on the deck
const double kFinishMargin = 40.0;        // world units past deck end + train length
const int kSmokePerStep = 2;              // puffs emitted per train step
const double kSmokeSpeedFactor = 8.0;     // multiplies the across part of the chimney offset
const double kLiftSpeed = 2.0;            // units/s: the most upward speed the bank's track gives a node from the span
const double kGroundFriction = 0.8;       // speed along the ground taken per unit of speed into it
const double kWreckDampingRatio = 0.5;    // of a coupling's critical damping, in a wreck
const double kDamperStepLimit = 0.5;      // most share of a coupling's stretching speed per step
const double kDeepGround = 1e6;           // world units the ground's end faces reach down
const double kGroundSkin = 1e-9;          // world units out of the ground where a stopped node rests

constexpr double kLongestStep = 0.005;       // seconds, the longest step the game and vartok-sim take

// True when x lies between the two bounds, both included, in either order.
bool isBetween(double x, double first, double second)
{
    return (first <= x && x <= second) || (second <= x && x <= first);
}

// Drive or brake the locomotive (train node 0), from the state at the start of
// the step: the direction from node 1 to node 0 and node 0's speed.
void driveLocomotive(std::vector<Node>& nodes, int braking, double dt)
{
    Node& front = nodes[0];
    const Vec2 fwd = normalized(front.pos - nodes[1].pos);
    const double m = front.mass;
    const double speed = length(front.vel);
    if (!braking) {
        if (speed < kSlowSpeed)
            front.force += (kStartDrive * m / dt) * fwd;
        else if (speed < kCruiseSpeed)
            front.force += (kCruiseDrive * m / dt) * fwd;
        if (speed > kTopSpeed)
            front.force -= (kHoldBack * m / dt) * fwd;
    } else if (speed > kBrakeStopSpeed && dot(front.vel, fwd) > 0.0) {
        front.force -= (kBrakeFactor * m / dt) * fwd;
    }
}

// Semi-implicit Euler with linear damping: the new velocity moves the node.
void integrateTrainNode(Node& node, double dt)
{
    const Vec2 acceleration = (node.force - kDamping * node.vel) / node.mass;
    node.vel += dt * acceleration;
    node.pos += dt * node.vel;
}

// Deck beams gathered at a time: a node's search visits the chunks' bounds
// from the start of the roadway to its own chunk, and its chunk's beams.
const std::size_t kDeckChunk = 256;

// Looks for the first broken deck beam up to place last (excluded), from
// where the step's looking stopped; stops at the first it finds. Keeps the
// joints of the beams it looks at, so that gathering them needs no second
// look at the beams.
void scanBroken(Train& t, const World& w, std::size_t last)
{
    if (t.firstBrokenDeck >= 0)
        return;
    const int32_t* path = w.deckPath.data();
    const Beam* beams = w.beams.data();
    int32_t* ends = t.deckEnds.data();
    std::size_t p = t.brokenScanned;
    for (; p < last; ++p) {
        const Beam& beam = beams[path[p]];
        ends[2 * p] = beam.a;
        ends[2 * p + 1] = beam.b;
        if (beam.broken) {
            t.firstBrokenDeck = static_cast<std::ptrdiff_t>(p);
            ++p;
            break;
        }
    }
    t.brokenScanned = p;
}

// Starts the step's look at the roadway: nothing gathered, no broken beam
// known. Until the run has a wreck it looks for a broken deck beam at once
// (along the whole roadway when none has broken), since the wreck changes
// the forces; once it is set, only as far as the nodes' beams.
void startLooking(Train& t, const World& w)
{
    const std::size_t n = w.deckPath.size();
    t.deckRanges.resize(n);
    t.deckEnds.resize(2 * n);
    t.chunkRanges.resize((n + kDeckChunk - 1) / kDeckChunk);
    t.gatheredChunks = 0;
    t.firstBrokenDeck = -1;
    t.brokenScanned = 0;
    if (!t.wrecked) {
        scanBroken(t, w, n);
        if (t.firstBrokenDeck >= 0)
            t.wrecked = 1;
    }
}

// Gathers chunk c of the roadway: each beam's x range, empty (low +inf,
// high -inf) when an end is not a number, since no x lies between such
// ends, and the chunk's bounds.
void gatherChunk(Train& t, const World& w, std::size_t c)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::size_t first = c * kDeckChunk;
    const std::size_t last = std::min(first + kDeckChunk, w.deckPath.size());
    Train::Range bounds = {inf, -inf};
    for (std::size_t p = first; p < last; ++p) {
        int32_t ja, jb;
        if (p < t.brokenScanned) {
            ja = t.deckEnds[2 * p];
            jb = t.deckEnds[2 * p + 1];
        } else {
            const Beam& beam = w.beams[w.deckPath[p]];
            ja = beam.a;
            jb = beam.b;
        }
        const double a = w.nodes[ja].pos.x;
        const double b = w.nodes[jb].pos.x;
        Train::Range& r = t.deckRanges[p];
        if (std::isnan(a) || std::isnan(b))
            r = Train::Range{inf, -inf};
        else
            r = a <= b ? Train::Range{a, b} : Train::Range{b, a};
        bounds.low = std::min(bounds.low, r.low);
        bounds.high = std::max(bounds.high, r.high);
    }
    t.chunkRanges[c] = bounds;
}

// The place in deckPath of the first beam whose x range holds x, or -1.
std::ptrdiff_t firstHolding(Train& t, const World& w, double x)
{
    for (std::size_t c = 0; c < t.chunkRanges.size(); ++c) {
        if (c == t.gatheredChunks) {
            gatherChunk(t, w, c);
            ++t.gatheredChunks;
        }
        const Train::Range& bounds = t.chunkRanges[c];
        if (!(bounds.low <= x && x <= bounds.high))
            continue;
        const std::size_t last = std::min((c + 1) * kDeckChunk, t.deckRanges.size());
        for (std::size_t p = c * kDeckChunk; p < last; ++p) {
            const Train::Range& r = t.deckRanges[p];
            if (r.low <= x && x <= r.high)
                return static_cast<std::ptrdiff_t>(p);
        }
    }
    return -1;
}

// The roadway beam under x: the first in deckPath order whose x range holds it,
// -1 when none does. Every broken beam met on the way (up to and including
// that one, or the whole roadway) sets braking, so a train still waiting left
// of the bridge brakes for a break anywhere on the roadway.
int findRoadwayBeam(Train& t, const World& w, double x, int& braking)
{
    const std::ptrdiff_t p = firstHolding(t, w, x);
    scanBroken(t, w, p < 0 ? w.deckPath.size() : static_cast<std::size_t>(p) + 1);
    if (t.firstBrokenDeck >= 0 && (p < 0 || t.firstBrokenDeck <= p))
        braking = 1;
    return p < 0 ? -1 : w.deckPath[static_cast<std::size_t>(p)];
}

// The most wreck damping per coupling that keeps train node i's motion
// bounded. The step (v += dt (F - c v) / m, then x += dt v) stays bounded while
// dt^2 K + 2 dt C <= 4 for the stiffest mode K and the strongest damping C per
// unit mass; by Gershgorin's bound these are at most 2 n k / m and
// (kDamping + 2 n c) / m at a node of mass m with n couplings of stiffness k
// and wreck damping c. Heavy cars never come near it; cars close to the
// lightest that a run carries (kMinCarMass) get less damping at long steps.
double stableWreckDamping(const std::vector<Node>& nodes, const std::vector<Beam>& couplings,
                          int32_t i, double dt)
{
    double n = 0.0;
    for (const Beam& coupling : couplings)
        if (coupling.a == i || coupling.b == i)
            n += 1.0;
    const double m = nodes[i].mass;
    const double room = 4.0 - dt * dt * 2.0 * n * kCouplingStiffness / m - 2.0 * dt * kDamping / m;
    return room <= 0.0 ? 0.0 : room * m / (4.0 * dt * n);
}

// The buffers of a train in a wreck: each coupling resists the speed at which
// its two nodes approach or separate along it. Without them, a car that hits the
// ground stops while the stiff coupling behind it keeps the next car's momentum
// as spring energy and gives it back, which throws the cars behind (even one
// still on the bank) upwards. Only after the roadway failed, so that a train on
// a bridge that holds moves exactly as before. The damper is kWreckDampingRatio
// of critical for the two nodes' reduced mass; for light nodes and long steps
// it is kept to what one step can take without overshooting (kDamperStepLimit)
// and to what keeps each end node's motion bounded (stableWreckDamping).
void dampCouplings(std::vector<Node>& nodes, const std::vector<Beam>& couplings, double dt)
{
    for (const Beam& coupling : couplings) {
        Node& a = nodes[coupling.a];
        Node& b = nodes[coupling.b];
        const Vec2 d = b.pos - a.pos;
        const double len = length(d);
        if (len == 0.0 || a.mass <= 0.0 || b.mass <= 0.0)
            continue;
        const double reduced = a.mass * b.mass / (a.mass + b.mass);
        const double critical = 2.0 * std::sqrt(kCouplingStiffness * reduced);
        const double stable = std::fmin(stableWreckDamping(nodes, couplings, coupling.a, dt),
                                        stableWreckDamping(nodes, couplings, coupling.b, dt));
        const double damping = std::fmin(
            std::fmin(kWreckDampingRatio * critical, kDamperStepLimit * reduced / dt), stable);
        const Vec2 u = d / len;
        const Vec2 f = (damping * dot(b.vel - a.vel, u)) * u;
        a.force += f;
        b.force -= f;
    }
}

// True when x lies outside the roadway's span: left of the deck start joint or
// right of the deck end joint, at their simulated x.
bool isOutsideSpan(const World& w, double x)
{
    return x < w.nodes[w.deckStart].pos.x || x > w.nodes[w.deckEnd].pos.x;
}

// The track on the banks, at the deck start's height: the train must not sink
// below it while it waits on the bank or after it has left the bridge. It
// takes a node off the roadway, outside the roadway's span, that sank below
// it, but only within the distance the node moved in the step: one that comes
// from far below (riding a roadway that ends below the track) is not lifted up
// there, nor one falling in the wreck that comes at it from underneath: they
// would be thrown into the sky.
bool isOnTrack(const World& w, int deckBeam, const Node& node, const Vec2& p0, bool falling)
{
    if (deckBeam >= 0 || !isOutsideSpan(w, node.pos.x))
        return false;
    const double h = w.nodes[w.deckStart].pos.y;
    return node.pos.y < h && h - node.pos.y <= length(node.pos - p0) && !(falling && p0.y < h);
}

// The track lifts the node back onto it, the lift becoming its velocity. In a
// wreck every wheel on the track brakes: of its speed along the track the node
// loses up to kGroundFriction times the speed the track took from it, as on
// the ground; before that the track is frictionless. A node that the wreck
// carries onto a bank from the span is set on the track there, but the lift
// must not become a throw when the roadway ends far below the track (a node
// riding a beam that hangs from the deck anchor), so its upward speed stays
// within kLiftSpeed. So also leaving a roadway that holds: one that ends on
// the deck anchor lifts by a small fraction of that, but one that ends on a
// free joint above or below the anchor (banks of different heights) may have
// sagged there by a tenth of a unit, which lifted in one step would throw the
// train back.
void holdOnTrack(const World& w, Node& node, const Vec2& p0, bool wrecked, double dt)
{
    const double h = w.nodes[w.deckStart].pos.y;
    const double taken = (h - node.pos.y) / dt;
    node.pos.y = h;
    node.vel = (node.pos - p0) / dt;
    if (wrecked) {
        const double grip = taken * kGroundFriction;
        const double along = node.vel.x;
        node.vel.x = std::fabs(along) <= grip ? 0.0 : along - std::copysign(grip, along);
    }
    if (!isOutsideSpan(w, p0.x) && node.vel.y > kLiftSpeed)
        node.vel.y = kLiftSpeed;
}

// The ground is a solid under the terrain's line, walls and overhangs
// included. It ends under the terrain's end points in faces straight down
// (kDeepGround units): beyond the ends there is no ground, and a train that
// goes there falls on, as the wreck does. A segment's outer side is the left
// of its direction, as the points run along the surface.
// The earliest crossing into the ground on the straight move from p to q:
// its share s of the move (0 to 1) and the segment's outward unit normal.
// False when the move stays out of the ground (or starts inside it).
bool findGroundCrossing(const World& w, const Vec2& p, const Vec2& q, double& s, Vec2& normal)
{
    const std::size_t count = w.terrain.size();
    if (count == 0)
        return false;
    bool found = false;
    const Vec2 first = w.terrain[0].restPos;
    const Vec2 last = w.terrain[count - 1].restPos;
    for (std::size_t k = 0; k <= count; ++k) {
        const Vec2 a = k == 0 ? Vec2(first.x, first.y - kDeepGround) : w.terrain[k - 1].restPos;
        const Vec2 b = k == count ? Vec2(last.x, last.y - kDeepGround) : w.terrain[k].restPos;
        const Vec2 d = b - a;
        const double before = cross(d, p - a);
        const double after = cross(d, q - a);
        if (!(before >= 0.0 && after < 0.0))
            continue;  // not from outside to inside this segment's line
        const double share = before / (before - after);
        const Vec2 at = p + share * (q - p);
        const double along = dot(at - a, d) / dot(d, d);
        if (along < 0.0 || along > 1.0 || (found && share >= s))
            continue;
        found = true;
        s = share;
        normal = unitNormal(d);
    }
    return found;
}

// True when p lies inside the ground: between the terrain's end points, the
// terrain's line passes above it an odd number of times (twice over an
// overhang). A point on the line is out of the ground.
bool isInsideGround(const World& w, const Vec2& p)
{
    int above = 0;
    for (std::size_t k = 0; k + 1 < w.terrain.size(); ++k) {
        const Vec2 a = w.terrain[k].restPos;
        const Vec2 b = w.terrain[k + 1].restPos;
        // Half-open in x, so that a point shared by two segments counts once.
        if (!((a.x <= p.x && p.x < b.x) || (b.x <= p.x && p.x < a.x)))
            continue;
        if (a.y + (p.x - a.x) / (b.x - a.x) * (b.y - a.y) > p.y)
            ++above;
    }
    return above % 2 == 1;
}

// The lowest point of the terrain's line straight above p; false when none is.
bool findSurfaceAbove(const World& w, const Vec2& p, double& surface)
{
    bool found = false;
    for (std::size_t k = 0; k + 1 < w.terrain.size(); ++k) {
        const Vec2 a = w.terrain[k].restPos;
        const Vec2 b = w.terrain[k + 1].restPos;
        if (a.x == b.x || !isBetween(p.x, a.x, b.x))
            continue;
        const double y = a.y + (p.x - a.x) / (b.x - a.x) * (b.y - a.y);
        if (y > p.y && (!found || y < surface)) {
            surface = y;
            found = true;
        }
    }
    return found;
}

// The ground takes the speed into it and, by friction, up to kGroundFriction
// times that much of the speed along it.
void takeSpeedIntoGround(Vec2& vel, const Vec2& normal)
{
    const double into = dot(vel, normal);
    if (into >= 0.0)
        return;
    vel -= into * normal;
    const Vec2 along(normal.y, -normal.x);
    const double slide = dot(vel, along);
    const double grip = -into * kGroundFriction;
    const double kept = std::fabs(slide) <= grip ? 0.0 : slide - std::copysign(grip, slide);
    vel += (kept - slide) * along;
}

// A train node moving from p0 to its target does not go into the ground: a
// move that would end inside it loses the speed into the ground (and some
// along it) where it first crosses the terrain's line, and is taken again from
// p0 with that speed, so that a node slides along the ground; a move that
// still ends inside (a corner) stops where it meets the ground, kGroundSkin out
// of it. A move that only clips a corner and ends outside goes on, and one
// that starts inside (the track's cutting through a bank above it) is let out.
// The node never moves further than the move it was given. True when it met
// the ground; else it is at the target, its velocity untouched.
bool meetGround(const World& w, Node& node, const Vec2& p0, const Vec2& target, double dt)
{
    double s = 0.0;
    Vec2 normal;
    if (!isInsideGround(w, target)) {
        node.pos = target;
        return false;
    }
    if (!findGroundCrossing(w, p0, target, s, normal)) {
        // Already in the ground when the step began: a node that a roadway
        // lying in the ground carried there, or one on a bank's track in
        // its cutting. Within the span the ground does not let it sink and
        // lifts it back out at kLiftSpeed at most; on the banks it is let be.
        node.pos = target;
        if (isOutsideSpan(w, target.x))
            return false;
        double surface = 0.0;
        if (!findSurfaceAbove(w, target, surface))
            return false;
        takeSpeedIntoGround(node.vel, Vec2(0.0, 1.0));
        node.pos.y = std::fmax(target.y, std::fmin(p0.y + dt * kLiftSpeed, surface + kGroundSkin));
        return true;
    }
    takeSpeedIntoGround(node.vel, normal);
    const Vec2 slid = p0 + dt * node.vel;
    if (!isInsideGround(w, slid)) {
        node.pos = slid;
        return true;
    }
    if (findGroundCrossing(w, p0, slid, s, normal)) {
        takeSpeedIntoGround(node.vel, normal);
        node.pos = p0 + s * (slid - p0) + kGroundSkin * normal;
    } else {
        node.pos = p0;  // no crossing found by a hair: stay where the step began
    }
    return true;
}

// True once the node is past the deck end by the train's length and the margin.
bool isPastFinish(const World& w, const Node& node, double totalLength)
{
    return node.pos.x > w.nodes[w.deckEnd].pos.x + totalLength + kFinishMargin;
}

// True when every train node lies right of the deck end joint: the whole
// train has ridden off the bridge. A node flung past the finish while the
// cars behind it are still before or on the bridge (a train torn apart, or
// one whose numbers ran away) is no finish.
bool hasLeftTheBridge(const World& w, const std::vector<Node>& nodes)
{
    const double end = w.nodes[w.deckEnd].pos.x;
    for (const Node& node : nodes)
        if (!(node.pos.x > end))
            return false;
    return true;
}

// True when p lies below the line through a and b, by any distance, on the
// side that isJustBelow measures.
bool isBelowLine(const Vec2& p, const Vec2& a, const Vec2& b)
{
    const double c = dot(Vec2(a.y - b.y, b.x - a.x), p - a);
    return a.x < b.x ? c < 0.0 : c > 0.0;
}

// On an unbroken roadway beam: a node that sank just below its line (more than
// 0, at most 1 unit) is caught; one above, on or far below the line moves on
// freely. A node falling in the wreck is caught only when it comes down onto
// the line: one that started the step below it is under the beam (a hanging or
// falling beam sweeps over it), and putting it on the line would throw it.
bool isOnBeam(const World& w, int deckBeam, const Node& node, const Vec2& p0, bool falling)
{
    if (deckBeam < 0 || w.beams[deckBeam].broken)
        return false;
    const Vec2 a = w.beamPosA(deckBeam);
    const Vec2 b = w.beamPosB(deckBeam);
    return isJustBelow(node.pos, a, b) && !(falling && isBelowLine(p0, a, b));
}

// The caught node is put back on the beam's line (at onLine, its projection),
// and the move becomes its velocity.
void rideBeam(Node& node, const Vec2& onLine, const Vec2& p0, double dt)
{
    node.pos = onLine;
    node.vel = (node.pos - p0) / dt;
}

// True when nothing of the roadway lies over the node any more: it is off the
// roadway, or below the line of its roadway beam.
bool isUnderRoadway(const World& w, int deckBeam, const Vec2& p)
{
    return deckBeam < 0 || isBelowLine(p, w.beamPosA(deckBeam), w.beamPosB(deckBeam));
}

// The caught node's weight on the two joints of its beam, split by where it
// rides. The loads are set, not added, after clearing every roadway joint: each
// caught node overwrites the one before, so after a step only the rearmost
// caught node loads the deck, and a step that catches none leaves the loads of
// the step before. Summing the loads instead would change what every bridge
// carries. Once the whole roadway has been cleared, only the two joints loaded
// last can hold a load, so clearing those clears the roadway.
void putWheelLoad(Train& train, World& w, int32_t deckBeam, const Node& node)
{
    if (!train.roadwayCleared || train.loadedDeck != w.deckPath.data() ||
        train.loadedDeckSize != w.deckPath.size()) {
        for (int32_t j : w.deckPath) {
            w.nodes[w.beams[j].a].load = 0.0;
            w.nodes[w.beams[j].b].load = 0.0;
        }
        train.roadwayCleared = true;
        train.loadedDeck = w.deckPath.data();
        train.loadedDeckSize = w.deckPath.size();
    } else {
        w.nodes[train.loadedA].load = 0.0;
        w.nodes[train.loadedB].load = 0.0;
    }
    const Beam& beam = w.beams[deckBeam];
    train.loadedA = beam.a;
    train.loadedB = beam.b;
    const Vec2 a = w.beamPosA(deckBeam);
    const Vec2 b = w.beamPosB(deckBeam);
    if (a.x != b.x) {
        const double t = (node.pos.x - a.x) / (b.x - a.x);
        const double mass = node.mass;
        w.nodes[beam.a].load = (1.0 - t) * mass * kGravity * kWheelLoadFactor;
        w.nodes[beam.b].load = t * mass * kGravity * kWheelLoadFactor;
    }
}

// What carries a train node at the end of its move: the bank's track, an
// intact roadway beam, or nothing; the ground, when it stops the move, takes
// the place of the beam or of nothing.
enum Support { OnTrack, OnBeam, OnGround, Unsupported };

Support classifySupport(const World& w, int deckBeam, const Node& node, const Vec2& p0,
                        bool falling)
{
    if (isOnTrack(w, deckBeam, node, p0, falling))
        return OnTrack;
    if (isOnBeam(w, deckBeam, node, p0, falling))
        return OnBeam;
    return Unsupported;
}

// Two puffs from the locomotive's chimney, then the smoke moves on. The offset
// across the train is smokeOffset.y times u, which is itself smokeOffset.y
// times the normal: the square of y, always on the normal's side. The train
// files' offsets are chosen for that, so it stays.
void feedSmoke(Train& train, double dt)
{
    const Vec2 p = train.nodes[0].pos;
    const Vec2 d = p - train.nodes[1].pos;
    const Vec2 f = normalized(d);
    const Vec2 n = unitNormal(d);
    const Vec2 u = train.smokeOffset.y * n;
    const Vec2 chimney = p - train.smokeOffset.x * f + train.smokeOffset.y * u;
    const Vec2 velocity = train.nodes[0].vel + kSmokeSpeedFactor * u;
    train.smoke.emitSmoke(chimney, velocity, kSmokePerStep);
    train.smoke.stepSmoke(dt);
}

}  // namespace

// The lightest car. Each train node moves by semi-implicit Euler with the
// damping c = kDamping: v += dt (F - c v) / m, then x += dt v. On a spring of
// stiffness K per unit mass (K = k / m for the coupling k) and with a = dt c / m,
// b = dt^2 K, one step maps (x, dt v) by a matrix of trace 2 - a - b and
// determinant 1 - a; its eigenvalues stay within the unit circle (the motion
// stays bounded) exactly while 0 <= a <= 2 and b + 2a <= 4.
// One car of mass M: two nodes of M / 2 joined by the coupling k. Its
// stretching mode has K = 4k / M and damping c / (M / 2), so b + 2a <= 4 reads
//   dt^2 4k / M + 4 dt c / M <= 4,  that is  M >= k dt^2 + c dt.
// In a longer train a node between two cars has two couplings; by Gershgorin's
// bound no mode is stiffer than 4k / m there, with m the mean of the two cars'
// masses, and the same condition with c dt / 2 in place of c dt holds for
// every car of at least k dt^2 + c dt. At the longest step, 5 ms:
//   2e7 * 0.005^2 + 4000 * 0.005 = 500 + 20 = 520 kg.
// Below it the couplings' vibration grows from step to step: three cars of
// 100 kg reach 50,000 units/s within 0.03 s and are flung off the bridge.
const double kMinCarMass = 520.0;

// The heaviest car. The largest force the run forms from a node's mass is the
// locomotive's hold-back, 5 m / dt, at most 5000 m at the shortest step of
// 1 ms (a node carries at most one car's mass); the wheel load is 245.25 m.
// At 1e300 kg these stay below 1e304, well inside the double's range
// (about 1.8e308), so weights, drive and loads never overflow.
const double kMaxCarMass = 1e300;

std::string carMassProblem(const std::vector<CarSpec>& cars)
{
    // Keep the derivation of kMinCarMass true to the constants it is made of.
    static_assert(kCouplingStiffness == 2e7 && kDamping == 4000.0 && kLongestStep == 0.005,
                  "kMinCarMass is derived from these: derive it again");
    char text[160];
    for (std::size_t i = 0; i < cars.size(); ++i) {
        const double mass = cars[i].mass;
        if (mass < kMinCarMass)
            std::snprintf(text, sizeof text,
                          "car %zu of %.6g kg is lighter than the %.6g kg its couplings carry stably",
                          i + 1, mass, kMinCarMass);
        else if (mass > kMaxCarMass)
            std::snprintf(text, sizeof text,
                          "car %zu of %.6g kg is heavier than the %.6g kg the run can simulate", i + 1,
                          mass, kMaxCarMass);
        else
            continue;
        return text;
    }
    return std::string();
}

int Train::startTrain(World& w)
{
    world = &w;
    w.findDeckPath();
    if (w.deckPath.empty())
        return 0;
    // Without a car there is no second node to take the direction of travel from.
    if (cars.empty())
        return 0;

    nodes.clear();
    couplings.clear();
    totalLength = 0.0;

    // The train waits on the level of the deck start, behind the gap.
    const Vec2 start = w.nodes[w.deckStart].restPos;
    Node front;
    front.pos = Vec2(start.x - kStartGap, start.y);
    nodes.push_back(front);
    for (const CarSpec& car : cars) {
        totalLength += car.length;
        Node rear;
        rear.pos = Vec2(nodes.back().pos.x - car.length, start.y);
        nodes.push_back(rear);
    }

    for (std::size_t i = 0; i < cars.size(); ++i) {
        Beam coupling(static_cast<int32_t>(i), static_cast<int32_t>(i + 1));
        coupling.restLength = cars[i].length;
        coupling.length = cars[i].length;
        couplings.push_back(coupling);
        const double half = cars[i].mass / 2.0;
        nodes[i].mass += half;
        nodes[i + 1].mass += half;
    }

    carried.assign(nodes.size(), 1);  // the train starts on the bank's track
    roadwayCleared = false;
    braking = 0;
    wrecked = 0;
    return 1;
}

int Train::stepTrain(double dt)
{
    // Nothing to run before a successful start (a start always leaves two nodes or more).
    if (world == nullptr || world->deckPath.empty() || nodes.size() < 2)
        return 0;
    World& w = *world;
    if (carried.size() != nodes.size())
        carried.assign(nodes.size(), 1);

    // The wreck: once a roadway beam has broken, it stays broken for the run.
    startLooking(*this, w);

    // Forces: weight and couplings (damped in a wreck), then the locomotive's drive.
    w.applyGravity(nodes);
    w.applySpringForces(nodes, couplings, kCouplingStiffness, 0);
    if (wrecked)
        dampCouplings(nodes, couplings, dt);
    driveLocomotive(nodes, braking, dt);

    // Each node in turn from the front. The order matters: the rearmost caught
    // node's wheel load is the one that stays, and the finish ends the step
    // before the nodes behind it have moved.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& node = nodes[i];
        const Vec2 p0 = node.pos;
        // A node that nothing carried in its last step is falling in the wreck:
        // the track and the beams catch it only from above.
        const bool falling = wrecked && carried[i] == 0;

        // Move it, find the roadway beam under it, and see what carries it.
        integrateTrainNode(node, dt);
        const int deckBeam = findRoadwayBeam(*this, w, node.pos.x, braking);
        Support support = classifySupport(w, deckBeam, node, p0, falling);

        // Carry it on the track.
        if (support == OnTrack)
            holdOnTrack(w, node, p0, wrecked != 0, dt);

        // The finish, for a node off the roadway past its end once the whole
        // train has left the bridge.
        if (deckBeam < 0 && isPastFinish(w, node, totalLength) && hasLeftTheBridge(w, nodes)) {
            stopTrain();
            return 1;
        }

        // The ground. On a roadway that holds it takes only a node that the
        // roadway can no longer catch (off it, or fallen below its line), so
        // that a train rides the roadway however far the deck sags. In a wreck
        // it takes every node that the track does not hold, even one that a
        // hanging or fallen beam would carry into it: the wreck falls through
        // the ground, the train does not, and a node on the ground loads no beam.
        Vec2 onLine = node.pos;
        if (support == OnBeam)
            onLine = projectOntoLine(node.pos, w.beamPosA(deckBeam), w.beamPosB(deckBeam));
        // In a wreck a beam, like the track, carries a node only within the
        // distance the node moved: a swinging beam that sweeps it up is no throw.
        if (support == OnBeam && wrecked && length(onLine - node.pos) > length(node.pos - p0)) {
            support = Unsupported;
            onLine = node.pos;
        }
        const bool grounded = wrecked ? support != OnTrack
                                      : support == Unsupported && isUnderRoadway(w, deckBeam, node.pos);
        if (grounded && meetGround(w, node, p0, onLine, dt))
            support = OnGround;

        // Ride the beam, with the wheel load on its joints.
        if (support == OnBeam) {
            rideBeam(node, onLine, p0, dt);
            putWheelLoad(*this, w, deckBeam, node);
        }
        carried[i] = support == OnTrack || support == OnBeam ? 1 : 0;
    }

    if (hasSmoke)
        feedSmoke(*this, dt);
    return 0;
}

void Train::stopTrain()
{
    smoke.clear();
    if (world == nullptr)
        return;
    world->deckPath.clear();
    world->debris.clear();
    for (Node& node : world->nodes)
        node.load = 0.0;
}
