// The view's mappings and its scrolling.
#include "app/View.h"

#include <cmath>

#include "mechanics/World.h"

namespace {

const uint32_t kScrollIntervalMs = 50;

// Truncates toward zero and saturates to the int range, so that a bridge file
// with huge coordinates cannot make the conversion undefined.
int truncToInt(double v)
{
    const double t = std::trunc(v);
    // Negated so that NaN, which fails every ordered comparison, also lands here and becomes 0
    // instead of reaching the cast.
    if (!(t > -2147483648.0))
        return t != t ? 0 : -2147483647 - 1;
    if (t > 2147483647.0)
        return 2147483647;
    return static_cast<int>(t);
}

}  // namespace

Vec2 View::screenToWorld(int x, int y) const
{
    const double wx = left + x * width / windowWidth;
    // Flips the axis: with height 30, windowHeight 600 and bottom 0, y = 150 gives 22.5.
    const double wy = bottom + (height - y * height / windowHeight);
    return Vec2(wx, wy);
}

Vec2 View::worldToScreen(const Vec2& p) const
{
    return Vec2((p.x - left) * windowWidth / width, windowHeight - (p.y - bottom) * windowHeight / height);
}

void View::setScrollLimits(const World& world)
{
    if (world.terrain.empty()) {
        scrollMin = 0;
        scrollMax = 0;
    } else {
        scrollMin = truncToInt(world.terrain.front().restPos.x);
        // Falls below scrollMin when the terrain is narrower than the view.
        scrollMax = truncToInt(std::trunc(world.terrain.back().restPos.x) - std::trunc(width));
    }
}

bool View::edgeScroll(int x, uint32_t now)
{
    // Unsigned subtraction keeps the elapsed time right when the clock wraps to zero.
    if (now - lastScrollTicks <= kScrollIntervalMs)
        return false;
    bool moved = false;
    // Tested before the step, so a fractional left can pass the limit: with scrollMin 0, 0.5
    // becomes -0.5.
    if (x < scrollMargin && left > scrollMin) {
        left -= 1.0;
        lastScrollTicks = now;
        moved = true;
    }
    if (x > windowWidth - scrollMargin && left < scrollMax) {
        left += 1.0;
        lastScrollTicks = now;
        moved = true;
    }
    return moved;
}

Vec2 snapToGrid(const Vec2& p)
{
    // Halves go up, also below zero: 2.5 gives 3, -2.5 gives -2.
    return Vec2(std::floor(p.x + 0.5), std::floor(p.y + 0.5));
}
