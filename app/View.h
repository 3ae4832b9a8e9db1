// The view: the world rectangle the window shows, the window's size, edge
// scrolling along the terrain, and the mappings between window pixels and
// world points. No SDL or OpenGL here.
#pragma once

#include <cstdint>

#include "effects/SceneLook.h"
#include "mechanics/Vec2.h"

struct World;

struct View {
    // The world rectangle the window shows, in world units.
    double left = 0.0;
    double bottom = 0.0;
    double width = look::kViewWidth;
    double height = look::kViewHeight;

    int windowWidth = 0;          // pixels
    int windowHeight = 0;
    int scrollMargin = 10;        // pixels at each side edge that scroll the view
    int scrollMin = 0;            // smallest left that scrolling reaches
    int scrollMax = 0;            // largest left that scrolling reaches
    uint32_t lastScrollTicks = 0; // ms clock reading of the last scroll step

    // The world point at window pixel (x, y), y downwards from the top.
    Vec2 screenToWorld(int x, int y) const;
    // The window position (pixels, y downwards, not rounded) of a world point.
    Vec2 worldToScreen(const Vec2& p) const;

    // The scroll limits from the terrain: from its first point to its last
    // less the view's width; a bridge without terrain cannot scroll.
    void setScrollLimits(const World& world);

    // With the pointer at window x resting at a side edge, moves the view one
    // unit towards it, at most every 50 ms of the clock now. True when it moved.
    bool edgeScroll(int x, uint32_t now);
};

// The grid point nearest to p.
Vec2 snapToGrid(const Vec2& p);
