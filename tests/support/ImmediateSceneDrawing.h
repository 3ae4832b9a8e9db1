// The scene as the game drew it before it culled and batched: every joint,
// beam and highlight sent vertex by vertex in OpenGL immediate mode. The
// pixel comparison test draws both and compares them pixel for pixel, and the
// frame benchmark measures what a pass cost with it.
#pragma once

#include <GL/gl.h>

#include "app/Application.h"
#include "app/SceneDrawing.h"
#include "effects/SceneLook.h"
#include "effects/ParticleDrawing.h"
#include "mechanics/Limits.h"
#include "train/TrainDrawing.h"

namespace immediate_scene {

// Sizes and depths as the game's look defines them.
using namespace look;
// Joints, the hover highlight and the cursor all go through square(), so this one value keeps them
// the same size.
const double kSquareHalfSize = kJointHalfSize;

// The four corners, top-left first and clockwise.
inline void square(const Vec2& p, float z)
{
    // The corners are worked out in double and narrowed to float only when sent, so each
    // coordinate is rounded after the half size is added.
    const double l = p.x - kSquareHalfSize;
    const double r = p.x + kSquareHalfSize;
    const double t = p.y + kSquareHalfSize;
    const double b = p.y - kSquareHalfSize;
    glVertex3f(static_cast<float>(l), static_cast<float>(t), z);
    glVertex3f(static_cast<float>(r), static_cast<float>(t), z);
    glVertex3f(static_cast<float>(r), static_cast<float>(b), z);
    glVertex3f(static_cast<float>(l), static_cast<float>(b), z);
}

// Sends one point and nothing else, so the caller must have a glBegin open; colour and line state
// are whatever was set last.
inline void vertex(const Vec2& p, float z)
{
    glVertex3f(static_cast<float>(p.x), static_cast<float>(p.y), z);
}

inline void jointColour(const Node& n)
{
    // The colour stays current after the return, so it applies to all four corners of the square
    // that follows.
    if (n.kind > 0)
        glColor3f(0.0f, 0.8f, 0.0f);
    else
        glColor3f(1.0f, 1.0f, 1.0f);
}

inline void drawTerrain(const World& w)
{
    glColor3f(0.4f, 0.4f, 0.4f);
    // Each terrain point adds a surface vertex and one below it at y = 0, and neighbouring pairs
    // share an edge: 3 points give 2 quads, a single point gives none.
    glBegin(GL_QUAD_STRIP);
    for (const Node& t : w.terrain) {
        vertex(t.restPos, kTerrainZ);
        vertex(Vec2(t.restPos.x, 0.0), kTerrainZ);
    }
    glEnd();
}

inline void drawGrid(const View& v)
{
    glColor3f(0.3f, 0.3f, 0.3f);
    glBegin(GL_LINES);
    // The far edge is left out: with a width of 40 the lines run from left + 0 to left + 39. The
    // rows below do the same with the height.
    for (int i = 0; i < v.width; ++i) {
        vertex(Vec2(v.left + i, v.bottom), kGridZ);
        vertex(Vec2(v.left + i, v.bottom + v.height), kGridZ);
    }
    for (int j = 0; j < v.height; ++j) {
        vertex(Vec2(v.left, v.bottom + j), kGridZ);
        vertex(Vec2(v.left + v.width, v.bottom + j), kGridZ);
    }
    glEnd();
}

inline void beginBeams()
{
    // OpenGL rejects glEnable and glLineWidth between glBegin and glEnd, so this has to run before
    // the beams' glBegin and endBeams after their glEnd.
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(kBeamWidth);
}

inline void endBeams()
{
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
}

// Draws the bridge at its rest positions, then what the editor is doing on top: hover, dragged
// beam, moved joint and cursor. Each editor index is checked against the current sizes, so a
// negative or outdated one draws nothing.
inline void drawEditingScene(const Application& app)
{
    const World& w = *app.world;
    const int nodeCount = static_cast<int>(w.nodes.size());
    const int beamCount = static_cast<int>(w.beams.size());
    drawGrid(app.view);

    glBegin(GL_QUADS);
    for (const Node& n : w.nodes) {
        jointColour(n);
        square(n.restPos, kJointZ);
    }
    if (app.editor.hoverNode >= 0 && app.editor.hoverNode < nodeCount) {
        glColor3f(1.0f, 1.0f, 0.0f);
        square(w.nodes[app.editor.hoverNode].restPos, kHoverJointZ);
    }
    glEnd();

    beginBeams();
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINES);
    for (const Beam& b : w.beams) {
        vertex(w.nodes[b.a].restPos, kBeamZ);
        vertex(w.nodes[b.b].restPos, kBeamZ);
    }
    if (app.editor.hoverBeam >= 0 && app.editor.hoverBeam < beamCount) {
        const Beam& b = w.beams[app.editor.hoverBeam];
        glColor3f(1.0f, 1.0f, 0.0f);
        vertex(w.nodes[b.a].restPos, kHoverBeamZ);
        vertex(w.nodes[b.b].restPos, kHoverBeamZ);
        // The dragged beam below sets a colour only when it is too long; without this reset it
        // would turn yellow whenever a beam is hovered.
        glColor3f(1.0f, 1.0f, 1.0f);
    }
    if (app.editor.dragNode >= 0 && app.editor.dragNode < nodeCount) {
        const Vec2 start = w.nodes[app.editor.dragNode].restPos;
        // A beam of exactly kMaxBeamLength still counts as allowed and stays white.
        if (length(start - app.editor.cursor) > kMaxBeamLength)
            glColor3f(1.0f, 0.0f, 0.0f);
        vertex(start, kBeamZ);
        vertex(app.editor.cursor, kBeamZ);
    }
    if (app.editor.moveNode >= 0 && app.editor.moveNode < nodeCount) {
        // The moving joint's beams as they would be with it at the cursor.
        for (const Beam& b : w.beams) {
            if (b.a != app.editor.moveNode && b.b != app.editor.moveNode)
                continue;
            const int other = b.a == app.editor.moveNode ? b.b : b.a;
            // A beam with both ends on the moving joint follows the cursor at both ends: with a =
            // b = moveNode, other is moveNode too, and the length comes out as 0.
            const Vec2 end = other == app.editor.moveNode ? app.editor.cursor : w.nodes[other].restPos;
            if (length(end - app.editor.cursor) > kMaxBeamLength)
                glColor3f(1.0f, 0.0f, 0.0f);
            else
                glColor3f(1.0f, 1.0f, 1.0f);
            vertex(app.editor.cursor, kBeamZ);
            vertex(end, kBeamZ);
        }
    }
    glEnd();
    endBeams();

    glBegin(GL_QUADS);
    glColor3f(0.0f, 0.0f, 1.0f);
    square(app.editor.cursor, kCursorZ);
    glEnd();
    glColor3f(1.0f, 1.0f, 1.0f);
}

// Uses the simulated positions, pos, where the editing scene uses restPos. Broken beams are
// skipped, but their joints are still drawn.
inline void drawSimulationScene(const Application& app)
{
    const World& w = *app.world;
    glBegin(GL_QUADS);
    for (const Node& n : w.nodes) {
        jointColour(n);
        square(n.pos, kJointZ);
    }
    glEnd();

    beginBeams();
    glBegin(GL_LINES);
    for (const Beam& b : w.beams) {
        if (b.broken)
            continue;
        // The strain is relative to the rest length: 4.2 over 4.0 gives 0.05 for a stretched beam,
        // and a compressed one gives a negative value.
        hsvColour(strainHue(b.length / b.restLength - 1.0), kStrainSaturation, kStrainValue);
        vertex(w.nodes[b.a].pos, kBeamZ);
        vertex(w.nodes[b.b].pos, kBeamZ);
    }
    glEnd();
    endBeams();

    if (app.mode == TrainRun) {
        glBindTexture(GL_TEXTURE_2D, app.textures.train);
        drawTrain(w.train);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Smoke and debris are drawn in every simulation mode, not just during a train run. The
    // texture is unbound before the debris so that it does not pick up the smoke picture.
    glBindTexture(GL_TEXTURE_2D, app.textures.smoke);
    drawSmoke(w.train.smoke);
    glBindTexture(GL_TEXTURE_2D, 0);
    drawDebris(w.debris);
}

// Application::drawFrame with the scene above.
inline void drawFrame(const Application& app)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    drawTerrain(*app.world);
    // Relies on the order of the mode values: Edit and whatever sorts before it show the editing
    // scene, all later ones the simulation.
    if (app.mode <= Edit)
        immediate_scene::drawEditingScene(app);
    else
        immediate_scene::drawSimulationScene(app);
}

}  // namespace immediate_scene
