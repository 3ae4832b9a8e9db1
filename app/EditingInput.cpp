// Pointer input in the editor: the view mapping, the grid, hover, the mouse
// buttons and edge scrolling.
#include "app/Application.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>

#include "mechanics/Limits.h"

namespace {

const uint32_t kScrollIntervalMs = 50;

}  // namespace

Vec2 Application::screenToWorld(int x, int y) const
{
    const double wx = view.left + x * view.width / windowWidth;
    const double wy = view.bottom + (view.height - y * view.height / windowHeight);
    return Vec2(wx, wy);
}

Vec2 Application::snapToGrid(const Vec2& p)
{
    return Vec2(std::floor(p.x + 0.5), std::floor(p.y + 0.5));
}

void Application::updateHover(int x, int y)
{
    cursor = screenToWorld(x, y);
    hoverNode = world->findNode(cursor);
    if (hoverNode != -1)
        cursor = world->nodes[hoverNode].restPos;  // a joint within reach wins over any beam
    else
        hoverBeam = world->findBeam(cursor);
    cursor = snapToGrid(cursor);
}

void Application::forgetStaleIndices(size_t nodesBefore, size_t beamsBefore)
{
    const size_t nodeCount = world->nodes.size();
    const size_t beamCount = world->beams.size();
    if (nodeCount != nodesBefore) {
        hoverNode = -1;
        dragNode = -1;
        moveNode = -1;
    }
    if (beamCount != beamsBefore)
        hoverBeam = -1;
    if (hoverNode >= static_cast<int>(nodeCount))
        hoverNode = -1;
    if (dragNode >= static_cast<int>(nodeCount))
        dragNode = -1;
    if (moveNode >= static_cast<int>(nodeCount))
        moveNode = -1;
    if (hoverBeam >= static_cast<int>(beamCount))
        hoverBeam = -1;
}

namespace {

// Left-button release: the drag's beam, or nothing when it was too long.
void releaseDrag(Application& app)
{
    World& w = *app.world;
    // A release without a drag in progress (the press came in another mode,
    // or the joint is gone) does nothing.
    if (app.dragNode < 0 || app.dragNode >= static_cast<int>(w.nodes.size())) {
        app.history.commit(w);
        return;
    }
    if (length(w.nodes[app.dragNode].restPos - app.cursor) <= kMaxBeamLength) {
        // The press's action is still open unless a change made while the
        // button was held (s and s again, a right click, a move) closed it:
        // then the beam is an action of its own.
        app.history.begin(w);
        const int n = w.addNode(Node(app.cursor));
        // Two joints take one beam: the other way round it would lie unseen
        // on top of the first and double its weight.
        if (w.findBeamBetween(app.dragNode, n) == -1)
            w.addBeam(app.dragNode, n);
        app.dragNode = -1;
        app.history.commit(w);
    } else {
        app.dragNode = -1;
        // Drops the joint the press added, if it has no beam.
        app.changeStructure([](World& world) { world.prune(0); });
    }
}

// Right-button press at window pixel (x, y): deletes the joint there, or
// else the beam there.
void deleteUnder(Application& app, int x, int y)
{
    const Vec2 p = app.screenToWorld(x, y);
    app.cursor = p;
    app.hoverNode = -1;
    app.hoverBeam = -1;
    app.changeStructure([&p](World& world) {
        const int n = world.findNode(p);
        if (n != -1) {
            world.removeNode(n);
        } else {
            const int b = world.findBeam(p);
            if (b != -1)
                world.removeBeam(b);
        }
    });
    app.cursor = Application::snapToGrid(app.cursor);
}

}  // namespace

void Application::handleButton(int button, int pressed, int x, int y)
{
    World& w = *world;
    if (button == SDL_BUTTON_LEFT && pressed) {
        history.begin(w);  // the press may add a joint: one action with the release
        dragNode = w.addNode(Node(cursor));
    } else if (button == SDL_BUTTON_LEFT) {
        releaseDrag(*this);
    } else if (button == SDL_BUTTON_MIDDLE && pressed) {
        const int n = w.findNode(cursor);
        moveNode = (n != -1 && w.nodes[n].kind == Free) ? n : -1;
    } else if (button == SDL_BUTTON_MIDDLE) {
        if (moveNode < 0 || moveNode >= static_cast<int>(w.nodes.size()))
            return;
        const int n = moveNode;
        const Vec2 to = cursor;
        moveNode = -1;
        changeStructure([n, to](World& world) { world.moveNode(n, to); });  // refused: no change
    } else if (button == SDL_BUTTON_RIGHT && pressed) {
        deleteUnder(*this, x, y);
    }
}

void Application::undoEdit()
{
    if (mode > Edit || !history.undo(*world))
        return;
    forgetStaleIndices(SIZE_MAX, SIZE_MAX);  // the lists were rebuilt
    notify("Undone");
}

void Application::redoEdit()
{
    if (mode > Edit || !history.redo(*world))
        return;
    forgetStaleIndices(SIZE_MAX, SIZE_MAX);
    notify("Redone");
}

void Application::edgeScroll(int x, int y, uint32_t now)
{
    if (mode == Idle)
        return;
    if (now - lastScrollTicks <= kScrollIntervalMs)
        return;
    if (x < scrollMargin && view.left > scrollMin) {
        view.left -= 1.0;
        updateHover(x, y);
        lastScrollTicks = now;
    }
    if (x > windowWidth - scrollMargin && view.left < scrollMax) {
        view.left += 1.0;
        updateHover(x, y);
        lastScrollTicks = now;
    }
}
