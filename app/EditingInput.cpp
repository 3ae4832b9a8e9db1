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

void Application::handleButton(int button, int pressed, int x, int y)
{
    World& w = *world;
    if (button == SDL_BUTTON_LEFT && pressed) {
        history.begin(w);  // the press may add a joint: one action with the release
        dragNode = w.addNode(Node(cursor));
    } else if (button == SDL_BUTTON_LEFT) {
        // A release without a drag in progress (the press came in another
        // mode, or the joint is gone) does nothing.
        if (dragNode < 0 || dragNode >= static_cast<int>(w.nodes.size())) {
            history.commit(w);
            return;
        }
        if (length(w.nodes[dragNode].restPos - cursor) <= kMaxBeamLength) {
            const int n = w.addNode(Node(cursor));
            // Two joints take one beam: the other way round it would lie
            // unseen on top of the first and double its weight.
            if (w.findBeamBetween(dragNode, n) == -1)
                w.addBeam(dragNode, n);
            dragNode = -1;
            history.commit(w);
        } else {
            dragNode = -1;
            // Drops the joint the press added, if it has no beam.
            changeStructure([](World& world) { world.prune(0); });
        }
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
        const Vec2 p = screenToWorld(x, y);
        cursor = p;
        hoverNode = -1;
        hoverBeam = -1;
        changeStructure([&p](World& world) {
            const int n = world.findNode(p);
            if (n != -1) {
                world.removeNode(n);
            } else {
                const int b = world.findBeam(p);
                if (b != -1)
                    world.removeBeam(b);
            }
        });
        cursor = snapToGrid(cursor);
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
