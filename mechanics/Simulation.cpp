// The structure as a mass-spring system: every beam a linear spring carrying
// its own weight, gravity and the train's wheel loads on the joints, linear and
// quadratic damping, and beams that fail when overstretched or overcompressed.
#include "mechanics/World.h"

#include <cstddef>

namespace {

const double kBeamMassPerLength = 1200.0;      // kg per world unit, half to each end
const double kGravityY = -9.81;                // m/s^2, downwards
const double kLengthFloor = 0.01;              // world units, when a beam's ends coincide
const double kStructureStiffness = 10000000.0; // N per world unit of elongation
const double kFailureStrainTension = 0.038;    // breaks when the strain is greater
const double kFailureStrainCompression = -0.05;// breaks when the strain is smaller
const double kLinearDamping = 4000.0;          // N per (world unit per second)
const double kQuadraticDamping = 3000.0;       // N per (world unit per second)^2, per component

}  // namespace

void World::startSimulation()
{
    // Floating pieces would only fall away; remove them before anything moves.
    prune(1);

    for (Node& node : nodes) {
        node.vel = Vec2(0.0, 0.0);
        node.pos = node.restPos;
        node.mass = 0.0;
    }
    for (Beam& beam : beams) {
        beam.broken = 0;
        const double len = length(nodes[beam.b].restPos - nodes[beam.a].restPos);
        beam.restLength = len;
        beam.length = len;
        const double halfMass = len * 0.5 * kBeamMassPerLength;
        nodes[beam.a].mass += halfMass;
        nodes[beam.b].mass += halfMass;
    }
}

void World::applyGravity(std::vector<Node>& nodeList)
{
    for (Node& node : nodeList) {
        node.force = Vec2(0.0, kGravityY * node.mass);
        if (node.load != 0.0)
            node.force.y = node.force.y - node.load;
    }
}

void World::applySpringForces(std::vector<Node>& nodeList, std::vector<Beam>& beamList,
                              double stiffness, int breaking)
{
    for (Beam& beam : beamList) {
        if (beam.broken)
            continue;
        Node& A = nodeList[beam.a];
        Node& B = nodeList[beam.b];
        const Vec2 d = B.pos - A.pos;
        double len = length(d);
        if (len == 0.0)
            len = kLengthFloor;  // d is zero, so the force is zero
        const Vec2 f = (stiffness * (len - beam.restLength)) * d / len;
        beam.length = len;
        if (breaking) {
            const double strain = beam.length / beam.restLength - 1.0;
            if (strain > kFailureStrainTension || strain < kFailureStrainCompression) {
                beam.broken = 1;
                debris.emitDebris(A.pos, B.pos);
            }
        }
        // Also in the step of failure; from the next step on the beam is skipped.
        A.force += f;
        B.force -= f;
    }
}

void World::step(double dt)
{
    applyGravity(nodes);
    applySpringForces(nodes, beams, kStructureStiffness, 1);

    // Integrate the free joints, semi-implicit Euler. A joint without mass
    // (only possible when its beams have coincident ends) stays where it is
    // rather than dividing by zero.
    for (Node& node : nodes) {
        if (node.kind > Free || node.mass == 0.0)
            continue;
        const Vec2 damped = node.force - kLinearDamping * node.vel
                          - kQuadraticDamping * signedSquare(node.vel);
        const Vec2 acceleration = damped / node.mass;
        node.vel += dt * acceleration;
        node.pos += dt * node.vel;
    }

    debris.stepDebris(dt);
}
