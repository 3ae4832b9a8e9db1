// The scene, drawn from the lists every pass: the editing family (rest
// positions, grid, highlights, drag line, cursor) and the simulation family
// (simulated positions, strain colours, train, smoke, debris). Joints and
// beams that lie wholly outside the view are left out, and the rest go to
// OpenGL in one vertex array per kind, in the order immediate mode would send
// them vertex by vertex, so the pixels are the same. On a big structure the
// culling runs in slices on the step's threads, joined in order.
#include "app/SceneDrawing.h"

#include "app/Application.h"
#include "app/Draw.h"

#include <SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/SceneLook.h"
#include "effects/ParticleDrawing.h"
#include "mechanics/Limits.h"
#include "mechanics/WorkerPool.h"
#include "train/TrainDrawing.h"

namespace {

using namespace look;

void colour(const Rgb& c)
{
    draw::colour(c.r, c.g, c.b);
}

// The four corners, top-left first and clockwise.
void square(const Vec2& p, float z)
{
    const double l = p.x - kJointHalfSize;
    const double r = p.x + kJointHalfSize;
    const double t = p.y + kJointHalfSize;
    const double b = p.y - kJointHalfSize;
    draw::vertex(static_cast<float>(l), static_cast<float>(t), z);
    draw::vertex(static_cast<float>(r), static_cast<float>(t), z);
    draw::vertex(static_cast<float>(r), static_cast<float>(b), z);
    draw::vertex(static_cast<float>(l), static_cast<float>(b), z);
}

void vertex(const Vec2& p, float z)
{
    draw::vertex(static_cast<float>(p.x), static_cast<float>(p.y), z);
}

void drawTerrain(const World& w)
{
    colour(kTerrainColour);
    draw::begin(draw::QuadStrip);
    for (const Node& t : w.terrain) {
        vertex(t.restPos, kTerrainZ);
        vertex(Vec2(t.restPos.x, 0.0), kTerrainZ);
    }
    draw::end();
}

// The grid as quads one pixel wide on the pixels a one-pixel line would
// light (the pixel just below and left of the line's place), so it is drawn
// as polygons: with the scaled framebuffer of full screen, Mesa draws plain
// lines with the smooth lines' fringe once a smooth beam has been drawn.
void drawGrid(const View& v)
{
    const double pixelX = v.width / v.windowWidth;   // world units a pixel
    const double pixelY = v.height / v.windowHeight;
    const double nudge = draw::edgeNudge();          // of a pixel: past the line's place
    colour(kGridColour);
    draw::begin(draw::Quads);
    for (int i = 0; i < v.width; ++i) {
        const double x0 = v.left + i - (1.0 - nudge) * pixelX;
        const double x1 = v.left + i + nudge * pixelX;
        vertex(Vec2(x0, v.bottom), kGridZ);
        vertex(Vec2(x1, v.bottom), kGridZ);
        vertex(Vec2(x1, v.bottom + v.height), kGridZ);
        vertex(Vec2(x0, v.bottom + v.height), kGridZ);
    }
    for (int j = 0; j < v.height; ++j) {
        const double y0 = v.bottom + j - (1.0 - nudge) * pixelY;
        const double y1 = v.bottom + j + nudge * pixelY;
        vertex(Vec2(v.left, y0), kGridZ);
        vertex(Vec2(v.left + v.width, y0), kGridZ);
        vertex(Vec2(v.left + v.width, y1), kGridZ);
        vertex(Vec2(v.left, y1), kGridZ);
    }
    draw::end();
}

// Half the widest beam line plus the smoothing fringe is well under a
// world unit (12.5 pixels): what lies further outside cannot reach the view.
const double kCullMargin = 1.0;  // world units

// Where a point lies against the view widened by the margin: a bit for each
// side it lies beyond, 0 inside. A joint is wholly outside when its code is
// not 0 (the margin is wider than its square), a beam when both its ends lie
// beyond the same side. Coordinates that are not finite give 0: such a joint
// and its beams are sent like any other, and OpenGL decides.
enum OutCode : unsigned char { OutLeft = 1, OutRight = 2, OutBelow = 4, OutAbove = 8 };

unsigned char outCode(const View& v, const Vec2& p)
{
    if (!(std::isfinite(p.x) && std::isfinite(p.y)))
        return 0;
    unsigned char code = 0;
    if (p.x < v.left - kCullMargin)
        code |= OutLeft;
    if (p.x > v.left + v.width + kCullMargin)
        code |= OutRight;
    if (p.y < v.bottom - kCullMargin)
        code |= OutBelow;
    if (p.y > v.bottom + v.height + kCullMargin)
        code |= OutAbove;
    return code;
}

// The code of every joint in this frame, by node index.
std::vector<unsigned char> gOutCodes;
// Whether each beam is on the roadway found so far, in this frame.
std::vector<char> gOnRoadway;

// Vertices with their colours, gathered as immediate mode would send them:
// colour() sets the colour of the vertices that follow, like glColor3f.
struct VertexBatch {
    using Vertex = ::draw::ColouredVertex;
    std::vector<Vertex> vertices;  // kept from frame to frame for its capacity
    float current[3] = {1.0f, 1.0f, 1.0f};

    void start()
    {
        vertices.clear();
    }
    void colour(float r, float g, float b)
    {
        current[0] = r;
        current[1] = g;
        current[2] = b;
    }
    void colour(const float rgb[3]) { colour(rgb[0], rgb[1], rgb[2]); }
    void colour(const Rgb& c) { colour(c.r, c.g, c.b); }
    void vertex(const Vec2& p, float z)
    {
        vertices.push_back({static_cast<float>(p.x), static_cast<float>(p.y), z, current[0],
                            current[1], current[2]});
    }
    // The four corners, top-left first and clockwise, as square() sends them.
    void square(const Vec2& p, float z)
    {
        const float l = static_cast<float>(p.x - kJointHalfSize);
        const float r = static_cast<float>(p.x + kJointHalfSize);
        const float t = static_cast<float>(p.y + kJointHalfSize);
        const float b = static_cast<float>(p.y - kJointHalfSize);
        vertices.push_back({l, t, z, current[0], current[1], current[2]});
        vertices.push_back({r, t, z, current[0], current[1], current[2]});
        vertices.push_back({r, b, z, current[0], current[1], current[2]});
        vertices.push_back({l, b, z, current[0], current[1], current[2]});
    }
    void jointColour(const Node& n)
    {
        colour(n.kind > Free ? kFixedJointColour : kFreeJointColour);
    }

    // One vertex array draw for everything gathered.
    void draw(::draw::Shape shape) const
    {
        ::draw::colouredArray(shape, vertices.data(), vertices.size());
    }
};

// One batch for the joints and one for the beams, reused by every frame (the
// game draws from one thread).
VertexBatch gJointBatch;
VertexBatch gBeamBatch;

void beginBeams()
{
    draw::lineSmoothing(true);
    draw::lineWidth(kBeamWidth);
}

void endBeams()
{
    draw::lineSmoothing(false);
    draw::lineWidth(1.0f);
}

}  // namespace

void hsvColour(double hue, float saturation, float value)
{
    float rgb[3];
    hsvToRgb(hue, saturation, value, rgb);
    draw::colour(rgb[0], rgb[1], rgb[2]);
}

void setupProjection(const View& view)
{
    glViewport(0, 0, view.windowWidth, view.windowHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw::sceneState();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(view.left, view.left + view.width, view.bottom, view.bottom + view.height, -4.0, 4.0);
    glMatrixMode(GL_MODELVIEW);
}

void uploadTextures(SceneTextures& textures, const World& world)
{
    const MaskedImage* images[2] = {&world.train.image, &world.train.smoke.image};
    unsigned int names[2] = {0, 0};
    glGenTextures(2, names);
    textures.train = names[0];
    textures.smoke = names[1];
    for (int k = 0; k < 2; ++k) {
        draw::bindTexture(names[k]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        draw::textureImage(images[k]->width, images[k]->height,
                           images[k]->rgba.empty() ? nullptr : images[k]->rgba.data());
    }
    draw::bindTexture(0);
}

void replaceTrainTexture(const SceneTextures& textures, const World& world)
{
    const MaskedImage& image = world.train.image;
    draw::bindTexture(textures.train);
    draw::textureImage(image.width, image.height, image.rgba.empty() ? nullptr : image.rgba.data());
    draw::bindTexture(0);
}

namespace {

// A big structure is culled in slices of joints and of beams, on the step's
// threads: each slice gathers its vertices in its own list, and the lists
// are joined in slice order, so the arrays are the same as one walk's.
const size_t kCullSliceItems = 32768;  // joints or beams a slice

// The slices' own vertex lists, kept from frame to frame for their capacity.
std::vector<std::vector<VertexBatch::Vertex>> gSlices;

size_t sliceCount(size_t items)
{
    return (items + kCullSliceItems - 1) / kCullSliceItems;
}

// The threads the culling of a structure of this size runs on: the step's.
int cullThreads(const World& w)
{
    return w.stepThreadCount();
}

// Appends the slices' lists, in order, to the batch.
void joinSlices(VertexBatch& batch, size_t slices)
{
    size_t total = batch.vertices.size();
    for (size_t k = 0; k < slices; ++k)
        total += gSlices[k].size();
    size_t at = batch.vertices.size();
    batch.vertices.resize(total);
    for (size_t k = 0; k < slices; ++k) {
        if (!gSlices[k].empty())
            std::memcpy(&batch.vertices[at], gSlices[k].data(), gSlices[k].size() * sizeof(VertexBatch::Vertex));
        at += gSlices[k].size();
    }
}

struct JointCull {
    const World* w;
    const View* v;
    bool simulated;
};

// One slice of addJoints: the joints' codes, and the squares of those in the view.
void cullJoints(void* context, int slice)
{
    const JointCull& c = *static_cast<const JointCull*>(context);
    const World& w = *c.w;
    const size_t begin = static_cast<size_t>(slice) * kCullSliceItems;
    const size_t end = std::min(w.nodes.size(), begin + kCullSliceItems);
    VertexBatch part;
    part.vertices.swap(gSlices[static_cast<size_t>(slice)]);
    part.vertices.clear();
    for (size_t i = begin; i < end; ++i) {
        const Node& n = w.nodes[i];
        const Vec2& p = c.simulated ? n.pos : n.restPos;
        part.jointColour(n);
        gOutCodes[i] = outCode(*c.v, p);
        if (!gOutCodes[i])
            part.square(p, kJointZ);
    }
    part.vertices.swap(gSlices[static_cast<size_t>(slice)]);
}

// Starts the joint batch with every joint that lies in the view, at its rest
// or its simulated position, and keeps each joint's out-code for the beams.
void addJoints(VertexBatch& joints, const World& w, const View& v, bool simulated)
{
    joints.start();
    gOutCodes.resize(w.nodes.size());
    const size_t slices = sliceCount(w.nodes.size());
    if (gSlices.size() < slices)
        gSlices.resize(slices);
    JointCull c = {&w, &v, simulated};
    runParts(cullThreads(w), static_cast<int>(slices), cullJoints, &c);
    joinSlices(joints, slices);
    if (!w.nodes.empty())
        joints.jointColour(w.nodes.back());  // the colour the walk leaves current
}

// One slice of the simulation's beams: those standing that may reach the
// view, in their strain colours.
void cullSimulatedBeams(void* context, int slice)
{
    const World& w = *static_cast<const World*>(context);
    const size_t begin = static_cast<size_t>(slice) * kCullSliceItems;
    const size_t end = std::min(w.beams.size(), begin + kCullSliceItems);
    VertexBatch part;
    part.vertices.swap(gSlices[static_cast<size_t>(slice)]);
    part.vertices.clear();
    for (size_t j = begin; j < end; ++j) {
        const Beam& b = w.beams[j];
        if (b.broken)
            continue;
        if (gOutCodes[b.a] & gOutCodes[b.b])
            continue;
        float rgb[3];
        strainColour(b.length / b.restLength - 1.0, rgb);
        part.colour(rgb);
        part.vertex(w.nodes[b.a].pos, kBeamZ);
        part.vertex(w.nodes[b.b].pos, kBeamZ);
    }
    part.vertices.swap(gSlices[static_cast<size_t>(slice)]);
}

// The lines that follow the pointer in the editor: the hovered beam, the drag
// line (red when too long) and the beams of a joint being moved.
void addPointerLines(VertexBatch& beams, const World& w, const Editor& app)
{
    const int nodeCount = static_cast<int>(w.nodes.size());
    const int beamCount = static_cast<int>(w.beams.size());
    if (app.hoverBeam >= 0 && app.hoverBeam < beamCount) {
        const Beam& b = w.beams[app.hoverBeam];
        beams.colour(kHoverColour);
        beams.vertex(w.nodes[b.a].restPos, kHoverBeamZ);
        beams.vertex(w.nodes[b.b].restPos, kHoverBeamZ);
        beams.colour(kBeamColour);
    }
    if (app.dragNode >= 0 && app.dragNode < nodeCount) {
        const Vec2 start = w.nodes[app.dragNode].restPos;
        if (!beamFits(start, app.cursor))
            beams.colour(kTooLongColour);
        beams.vertex(start, kBeamZ);
        beams.vertex(app.cursor, kBeamZ);
    }
    if (app.moveNode >= 0 && app.moveNode < nodeCount) {
        // The moving joint's beams as they would be with it at the cursor.
        for (const Beam& b : w.beams) {
            if (b.a != app.moveNode && b.b != app.moveNode)
                continue;
            const Vec2 end = w.movedBeamEnd(b, app.moveNode, app.cursor);
            beams.colour(beamFits(end, app.cursor) ? kBeamColour : kTooLongColour);
            beams.vertex(app.cursor, kBeamZ);
            beams.vertex(end, kBeamZ);
        }
    }
}

}  // namespace

void drawEditingScene(const Application& application)
{
    const World& w = *application.world;
    const View& v = application.view;
    const Editor& app = application.editor;
    const int nodeCount = static_cast<int>(w.nodes.size());
    drawGrid(v);

    VertexBatch& joints = gJointBatch;
    addJoints(joints, w, v, false);
    if (app.hoverNode >= 0 && app.hoverNode < nodeCount) {
        joints.colour(kHoverColour);
        joints.square(w.nodes[app.hoverNode].restPos, kHoverJointZ);
    }
    joints.draw(draw::Quads);

    beginBeams();
    VertexBatch& beams = gBeamBatch;
    beams.start();
    beams.colour(kBeamColour);
    // The roadway found so far, and, in the stress view, each beam in the
    // strain colour of its peak in the last test.
    std::vector<char>& onRoadway = gOnRoadway;
    onRoadway.assign(w.beams.size(), 0);
    for (int32_t j : app.roadway) {
        if (j >= 0 && static_cast<size_t>(j) < onRoadway.size())
            onRoadway[j] = 1;
    }
    const StressView& stress = application.stress;
    const bool stressShown = stress.showing();
    for (size_t j = 0; j < w.beams.size(); ++j) {
        const Beam& b = w.beams[j];
        if (gOutCodes[b.a] & gOutCodes[b.b])
            continue;
        double peak = 0.0;
        if (stressShown && stress.peakOf(w, static_cast<int>(j), peak)) {
            float rgb[3];
            strainColour(peak, rgb);
            beams.colour(rgb);
        } else {
            beams.colour(onRoadway[j] ? kRoadwayColour : kBeamColour);
        }
        beams.vertex(w.nodes[b.a].restPos, kBeamZ);
        beams.vertex(w.nodes[b.b].restPos, kBeamZ);
    }
    addPointerLines(beams, w, app);
    beams.draw(draw::Lines);
    endBeams();

    draw::begin(draw::Quads);
    colour(kCursorColour);
    square(app.cursor, kCursorZ);
    draw::end();
}

void drawSimulationScene(const Application& app)
{
    const World& w = *app.world;
    const View& v = app.view;
    VertexBatch& joints = gJointBatch;
    addJoints(joints, w, v, true);
    joints.draw(draw::Quads);

    beginBeams();
    VertexBatch& beams = gBeamBatch;
    beams.start();
    const size_t slices = sliceCount(w.beams.size());
    if (gSlices.size() < slices)
        gSlices.resize(slices);
    runParts(cullThreads(w), static_cast<int>(slices), cullSimulatedBeams, const_cast<World*>(&w));
    joinSlices(beams, slices);
    beams.draw(draw::Lines);
    endBeams();

    if (app.mode == TrainRun) {
        draw::bindTexture(app.textures.train);
        drawTrain(w.train);
        draw::bindTexture(0);
    }
    draw::bindTexture(app.textures.smoke);
    drawSmoke(w.train.smoke);
    draw::bindTexture(0);
    drawDebris(w.debris);
}

void drawFrame(const Application& app)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    drawTerrain(*app.world);
    if (app.mode <= Edit)
        drawEditingScene(app);
    else
        drawSimulationScene(app);
}
