// The train run: placing the train before the roadway, driving and braking it,
// letting its wheels ride on the deck beams and press on their joints, the
// locomotive's smoke, and the finish.
#include <cstddef>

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

    // Forces: weight and couplings.
    w.applyGravity(nodes);
    w.applySpringForces(nodes, couplings, kCouplingStiffness, 0);

    // Drive or brake the locomotive, from the state at the start of the step.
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

    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& node = nodes[i];
        const Vec2 p0 = node.pos;

        // Integrate (semi-implicit Euler with linear damping).
        const Vec2 acceleration = (node.force - kDamping * node.vel) / node.mass;
        node.vel += dt * acceleration;
        node.pos += dt * node.vel;

        // The deck beam under the node; a broken beam on the way makes the train brake.
        int deckBeam = -1;
        for (int32_t j : w.deckPath) {
            if (w.beams[j].broken)
                braking = 1;
            if (isBetween(node.pos.x, w.beamPosA(j).x, w.beamPosB(j).x)) {
                deckBeam = j;
                break;
            }
        }

        if (deckBeam < 0) {
            // Off the deck: the train must not sink below the deck start while it waits.
            const double h = w.nodes[w.deckStart].pos.y;
            if (node.pos.y < h) {
                node.pos.y = h;
                node.vel = (node.pos - p0) / dt;
            }
            if (node.pos.x > w.nodes[w.deckEnd].pos.x + totalLength + kFinishMargin) {
                stopTrain();
                return 1;
            }
            continue;
        }

        const Beam& beam = w.beams[deckBeam];
        if (beam.broken)
            continue;
        const Vec2 a = w.beamPosA(deckBeam);
        const Vec2 b = w.beamPosB(deckBeam);
        if (!isJustBelow(node.pos, a, b))
            continue;

        // Caught just below the beam: ride on it and press on its two joints.
        node.pos = projectOntoLine(node.pos, a, b);
        node.vel = (node.pos - p0) / dt;
        for (int32_t j : w.deckPath) {
            w.nodes[w.beams[j].a].load = 0.0;
            w.nodes[w.beams[j].b].load = 0.0;
        }
        if (a.x != b.x) {
            const double t = (node.pos.x - a.x) / (b.x - a.x);
            const double mass = node.mass;
            w.nodes[beam.a].load = (1.0 - t) * mass * kGravity * kWheelLoadFactor;
            w.nodes[beam.b].load = t * mass * kGravity * kWheelLoadFactor;
        }
    }

    if (hasSmoke) {
        const Vec2 p = nodes[0].pos;
        const Vec2 d = p - nodes[1].pos;
        const Vec2 f = normalized(d);
        const Vec2 n = unitNormal(d);
        const Vec2 u = smokeOffset.y * n;
        const Vec2 chimney = p - smokeOffset.x * f + smokeOffset.y * u;
        const Vec2 velocity = nodes[0].vel + kSmokeSpeedFactor * u;
        smoke.emitSmoke(chimney, velocity, kSmokePerStep);
        smoke.stepSmoke(dt);
    }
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
