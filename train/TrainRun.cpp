// The train run: placing the train before the roadway, driving and braking it,
// letting its wheels ride on the deck beams and press on their joints, the
// locomotive's smoke, and the finish.
#include <cstddef>
#include <vector>

#include "mechanics/World.h"

namespace {

const double kStartGap = 10.0;            // world units left of the deck start node
const double kCouplingStiffness = 2e7;    // N per unit of elongation
const double kSlowSpeed = 5.0;            // units/s: below this, full traction
const double kCruiseSpeed = 10.0;         // units/s: below this, half traction
const double kTopSpeed = 15.0;            // units/s: above this, hold back
const double kStartDrive = 1.0;           // multiple of front mass / dt
const double kCruiseDrive = 2.0;          // multiple of front mass / dt
const double kHoldBack = 5.0;             // multiple of front mass / dt
const double kBrakeStopSpeed = 1.0;       // units/s: at or below this, braking stops
const double kBrakeFactor = 0.05;         // multiple of front mass / dt
const double kDamping = 4000.0;           // N per unit/s, on every train node
const double kGravity = 9.81;             // m/s^2, in the wheel load
const double kWheelLoadFactor = 25.0;     // multiplies a train node's weight on the deck
const double kFinishMargin = 40.0;        // world units past deck end + train length
const int kSmokePerStep = 2;              // puffs emitted per train step
const double kSmokeSpeedFactor = 8.0;     // multiplies the across part of the chimney offset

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
    } else if (speed > kBrakeStopSpeed) {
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

// The roadway beam under x: the first in deckPath order whose x range holds it,
// -1 when none does. Every broken beam met on the way sets braking, so a train
// still waiting left of the bridge brakes for a break anywhere on the roadway.
int findRoadwayBeam(const World& w, double x, int& braking)
{
    for (int32_t j : w.deckPath) {
        if (w.beams[j].broken)
            braking = 1;
        if (isBetween(x, w.beamPosA(j).x, w.beamPosB(j).x))
            return j;
    }
    return -1;
}

// Off the roadway: the train must not sink below the deck start while it
// waits. The lift becomes the node's velocity, as on a beam.
void holdOffRoadway(const World& w, Node& node, const Vec2& p0, double dt)
{
    const double h = w.nodes[w.deckStart].pos.y;
    if (node.pos.y < h) {
        node.pos.y = h;
        node.vel = (node.pos - p0) / dt;
    }
}

// True once the node is past the deck end by the train's length and the margin.
bool isPastFinish(const World& w, const Node& node, double totalLength)
{
    return node.pos.x > w.nodes[w.deckEnd].pos.x + totalLength + kFinishMargin;
}

// On an unbroken roadway beam: a node that sank just below its line (more than
// 0, at most 1 unit) is put back on the line, and the move becomes its
// velocity. True when it was caught; a node above, on or far below the line
// moves on freely.
bool rideBeam(const World& w, int32_t deckBeam, Node& node, const Vec2& p0, double dt)
{
    const Vec2 a = w.beamPosA(deckBeam);
    const Vec2 b = w.beamPosB(deckBeam);
    if (!isJustBelow(node.pos, a, b))
        return false;
    node.pos = projectOntoLine(node.pos, a, b);
    node.vel = (node.pos - p0) / dt;
    return true;
}

// The caught node's weight on the two joints of its beam, split by where it
// rides. The loads are set, not added, after clearing every roadway joint: each
// caught node overwrites the one before, so after a step only the rearmost
// caught node loads the deck, and a step that catches none leaves the loads of
// the step before. Summing the loads instead would change what every bridge
// carries.
void putWheelLoad(World& w, int32_t deckBeam, const Node& node)
{
    for (int32_t j : w.deckPath) {
        w.nodes[w.beams[j].a].load = 0.0;
        w.nodes[w.beams[j].b].load = 0.0;
    }
    const Vec2 a = w.beamPosA(deckBeam);
    const Vec2 b = w.beamPosB(deckBeam);
    if (a.x != b.x) {
        const Beam& beam = w.beams[deckBeam];
        const double t = (node.pos.x - a.x) / (b.x - a.x);
        const double mass = node.mass;
        w.nodes[beam.a].load = (1.0 - t) * mass * kGravity * kWheelLoadFactor;
        w.nodes[beam.b].load = t * mass * kGravity * kWheelLoadFactor;
    }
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

    braking = 0;
    return 1;
}

int Train::stepTrain(double dt)
{
    // Nothing to run before a successful start (a start always leaves two nodes or more).
    if (world == nullptr || world->deckPath.empty() || nodes.size() < 2)
        return 0;
    World& w = *world;

    // Forces: weight and couplings, then the locomotive's drive.
    w.applyGravity(nodes);
    w.applySpringForces(nodes, couplings, kCouplingStiffness, 0);
    driveLocomotive(nodes, braking, dt);

    // Each node in turn from the front: move it, find the roadway beam under
    // it, then hold it off the roadway or let it ride the beam. The order
    // matters: the rearmost caught node's wheel load is the one that stays, and
    // the finish ends the step before the nodes behind it have moved.
    for (Node& node : nodes) {
        const Vec2 p0 = node.pos;
        integrateTrainNode(node, dt);
        const int deckBeam = findRoadwayBeam(w, node.pos.x, braking);
        if (deckBeam < 0) {
            holdOffRoadway(w, node, p0, dt);
            if (isPastFinish(w, node, totalLength)) {
                stopTrain();
                return 1;
            }
            continue;
        }
        // A broken beam carries nothing: the node keeps what the integration gave it.
        if (w.beams[deckBeam].broken)
            continue;
        if (rideBeam(w, deckBeam, node, p0, dt))
            putWheelLoad(w, deckBeam, node);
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
