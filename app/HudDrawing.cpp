// The heads-up display, drawn last in each frame: text from the atlas in
// window coordinates, the deck anchors' labels and the ring where the first
// beam broke in the world. The GL state the scene left is saved first and restored
// at the end, so the frame ends as it would without the display.
#include "app/HudDrawing.h"

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "app/Application.h"
#include "app/Draw.h"
#include "app/GlyphSource.h"
#include "app/Hud.h"

namespace {

// Layout, window pixels.
const int kMargin = 10;
const int kLineGap = 2;
const int kPanelPadding = 10;
const int kVerdictTop = 110;      // above the roadway band, below the status block
const int kVerdictClearance = 4;   // pixels between a column's line and the verdict below it
const int kNoticeBottomGap = 38;  // from the window's bottom edge to the notice's panel
const int kLabelGap = 7;          // from a deck anchor down to its label
const int kLabelEdgeMargin = 2;    // pixels kept between a label and the window edge

// World units.
const double kRingRadius = 1.3;
const int kRingSegments = 48;
const float kRingWidth = 2.0f;    // pixels

// Places in the display, one band of the atlas each.
const int kStatusLines = 8;
const int kKeyLines = 9;
const int kVerdictLines = 16;  // the level list: a title, 12 levels, the keys
const int kStatusSlot = 0;
const int kKeySlot = kStatusSlot + kStatusLines;
const int kVerdictSlot = kKeySlot + kKeyLines;
const int kNoticeSlot = kVerdictSlot + kVerdictLines;
const int kLabelSlot = kNoticeSlot + 1;
const int kSlotCount = kLabelSlot + 1;
static_assert(kSlotCount <= kTextBandCount, "the atlas holds every band");

// Tints, none of them grey, so that text never reads as the scene's greys or
// its smoke.
struct Tint {
    float r, g, b;
};
const Tint kTints[] = {
    {1.0f, 0.86f, 0.55f},  // HudPlain
    {0.55f, 0.78f, 1.0f},  // HudKey
    {0.45f, 1.0f, 0.45f},  // HudGood
    {1.0f, 0.42f, 0.35f},  // HudBad
    {1.0f, 0.62f, 0.15f},  // HudState
};
const Tint kRingTint = {1.0f, 0.25f, 0.0f};
// Black: text blended over it keeps its own hue, never a grey.
const Tint kPanelTint = {0.0f, 0.0f, 0.0f};

const Tint& tintOf(HudTone tone)
{
    const int i = static_cast<int>(tone);
    const int count = static_cast<int>(sizeof kTints / sizeof kTints[0]);
    return kTints[i >= 0 && i < count ? i : 0];
}

// Quads of text, drawn together in one batch from the atlas.
struct TextQuad {
    int band;
    int x, y;          // top-left, whole window pixels
    int width, height;
    Tint tint;
    float alpha;
    int inkX0, inkY0, inkX1, inkY1;  // the band's ink box, from the top-left
};

void drawTextQuads(unsigned int atlas, const std::vector<TextQuad>& quads)
{
    if (quads.empty())
        return;
    draw::bindTexture(atlas);
    draw::begin(draw::Quads);
    for (const TextQuad& q : quads) {
        const float s0 = 0.0f;
        const float s1 = static_cast<float>(q.width) / kTextAtlasWidth;
        const float t0 = static_cast<float>(q.band * kTextBandHeight) / kTextAtlasHeight;
        const float t1 = static_cast<float>(q.band * kTextBandHeight + q.height) / kTextAtlasHeight;
        draw::colour(q.tint.r, q.tint.g, q.tint.b, q.alpha);
        draw::texCoord(s0, t0);
        draw::vertex(q.x, q.y);
        draw::texCoord(s1, t0);
        draw::vertex(q.x + q.width, q.y);
        draw::texCoord(s1, t1);
        draw::vertex(q.x + q.width, q.y + q.height);
        draw::texCoord(s0, t1);
        draw::vertex(q.x, q.y + q.height);
    }
    draw::end();
}

// Dark panels with a border in their tint.
struct Panel {
    int x, y, w, h;
    Tint border;
    float alpha;
    bool bordered = true;  // a line in its tint round it; a backing has none
    bool filled = true;    // false once its fill was drawn with its texts
};

// The translucent backing behind the text columns: the grid and the bridge
// show through, and the text reads against it.
const float kBackingAlpha = 0.55f;
const int kBackingPad = 3;  // pixels round a line's text
// The verdict's panel lets the structure show through it too.
const float kVerdictAlpha = 0.8f;

void drawPanels(const std::vector<Panel>& panels)
{
    if (panels.empty())
        return;
    draw::texturing(false);
    // A panel at full strength is opaque black, drawn without blending (the
    // cheaper fill); a fading one is blended at its strength.
    for (const Panel& p : panels) {
        if (!p.filled)
            continue;
        if (p.alpha >= 1.0f)
            glDisable(GL_BLEND);
        draw::colour(kPanelTint.r, kPanelTint.g, kPanelTint.b, p.alpha >= 1.0f ? 1.0f : p.alpha);
        draw::begin(draw::Quads);
        draw::vertex(p.x, p.y);
        draw::vertex(p.x + p.w, p.y);
        draw::vertex(p.x + p.w, p.y + p.h);
        draw::vertex(p.x, p.y + p.h);
        draw::end();
        glEnable(GL_BLEND);
    }
    draw::begin(draw::Lines);
    for (const Panel& p : panels) {
        if (!p.bordered)
            continue;
        draw::colour(p.border.r, p.border.g, p.border.b, p.alpha);
        const float l = p.x + 0.5f, r = p.x + p.w - 0.5f, t = p.y + 0.5f, b = p.y + p.h - 0.5f;
        const float corners[5][2] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
        for (int k = 0; k < 4; ++k) {
            draw::vertex(corners[k][0], corners[k][1]);
            draw::vertex(corners[k + 1][0], corners[k + 1][1]);
        }
    }
    draw::end();
    draw::texturing(true);
}

}  // namespace

namespace {

// The ring where the first beam broke, in world units.
void drawFailureRing(const Vec2& centre)
{
    draw::bindTexture(0);
    draw::lineWidth(kRingWidth);
    draw::colour(kRingTint.r, kRingTint.g, kRingTint.b, 1.0f);
    draw::begin(draw::LineLoop);
    for (int i = 0; i < kRingSegments; ++i) {
        const double a = 2.0 * M_PI * i / kRingSegments;
        draw::vertex(static_cast<float>(centre.x + kRingRadius * std::cos(a)),
                     static_cast<float>(centre.y + kRingRadius * std::sin(a)));
    }
    draw::end();
    draw::lineWidth(1.0f);
}

// What one frame's display draws in window pixels, gathered first and then
// drawn in two batches: the panels, then every text from the atlas.
struct HudBatch {
    std::vector<TextQuad> texts;
    std::vector<Panel> panels;
    // A panel and the texts placed on it (texts[firstText] on), by index,
    // and the bands whose rows its backed picture may take.
    struct Group {
        size_t panel, firstText, textCount;
        int slot, slots;
    };
    std::vector<Group> groups;

    void clear()
    {
        texts.clear();
        panels.clear();
        groups.clear();
    }

    void place(const TextBand* t, int band, int x, int y, const Tint& tint, float alpha)
    {
        if (t)
            texts.push_back({band, x, y, t->width, t->height, tint, alpha, t->inkX0, t->inkY0, t->inkX1, t->inkY1});
    }
};

// Reused by every frame for its capacity (the game draws from one thread).
HudBatch gHudBatch;

// At most most lines from the top margin down, in the bands from band on:
// against the left margin, or against the right one of a window windowWidth
// wide.
void placeColumn(HudBatch& batch, TextAtlas& text, const std::vector<HudLine>& lines, size_t most, int band,
                 bool rightAligned, int windowWidth)
{
    // Lines follow each other by the font's line skip and the gap, but never
    // by less than the glyphs' own height, so that they cannot overlap even
    // where a font claims almost no line skip.
    const int skipStep = glyphFontLineSkip(text.font) + kLineGap;
    const int height = glyphFontHeight(text.font);
    const int lineStep = skipStep > height ? skipStep : height;
    int y = kMargin;
    for (size_t i = 0; i < lines.size() && i < most; ++i, y += lineStep) {
        const int b = band + static_cast<int>(i);
        const TextBand* t = text.prepare(b, lines[i].text);
        if (!t)
            continue;
        const int x = rightAligned ? windowWidth - kMargin - t->width : kMargin;
        Panel backing = {x - kBackingPad, y - kBackingPad / 2, t->width + 2 * kBackingPad, lineStep,
                         kPanelTint, kBackingAlpha};
        backing.bordered = false;
        batch.panels.push_back(backing);
        batch.place(t, b, x, y, tintOf(lines[i].tone), 1.0f);
        batch.groups.push_back({batch.panels.size() - 1, batch.texts.size() - 1, 1, b, 1});
    }
}

// A label under each deck anchor in the window.
void placeAnchorLabels(HudBatch& batch, Application& app)
{
    // The anchors' extent: the label of the leftmost runs leftwards, that of
    // the rightmost rightwards.
    bool any = false;
    double leftX = std::numeric_limits<double>::infinity();
    double rightX = -std::numeric_limits<double>::infinity();
    for (const Node& n : app.world->nodes) {
        if (n.kind != DeckAnchor)
            continue;
        any = true;
        if (n.restPos.x < leftX)
            leftX = n.restPos.x;
        if (n.restPos.x > rightX)
            rightX = n.restPos.x;
    }
    if (!any)
        return;
    const TextBand* t = app.text.prepare(kLabelSlot, kAnchorLabel);
    if (!t)
        return;
    const View& view = app.view;
    const int windowWidth = view.windowWidth;
    for (const Node& n : app.world->nodes) {
        if (n.kind != DeckAnchor)
            continue;
        const Vec2 at = view.worldToScreen(n.restPos);
        const double sx = at.x;
        const double sy = at.y;
        if (!std::isfinite(sx) || !std::isfinite(sy) || sx < -400 || sx > windowWidth + 400 ||
            sy < -100 || sy > view.windowHeight + 100)
            continue;
        // The left anchor's label runs leftwards from it, the right one's
        // rightwards, so that both sit on the ground beside the gap rather
        // than over it.
        const bool leftmost = !(leftX < n.restPos.x);
        const bool rightmost = !(rightX > n.restPos.x);
        const int ax = static_cast<int>(std::lround(sx));
        int x = ax - t->width / 2;
        if (leftmost && !rightmost)
            x = ax + 3 - t->width;
        else if (rightmost && !leftmost)
            x = ax - 3;
        // An anchor in the window keeps its whole label in it, near the edge
        // when the view is scrolled that far.
        if (ax >= 0 && ax < windowWidth) {
            x = std::min(x, windowWidth - kLabelEdgeMargin - t->width);
            x = std::max(x, kLabelEdgeMargin);
        }
        batch.place(t, kLabelSlot, x, static_cast<int>(std::lround(sy)) + kLabelGap, kTints[HudPlain], 1.0f);
    }
}

// Of the places offered (top-left corners, the first preferred), the one
// where a w x h panel covers the fewest joints of the structure as drawn, in
// one walk over the joints. A joint is tested in window pixels as drawn only
// when it lies in a world box two pixels larger than a place's rectangle:
// one outside every box lies outside every rectangle, whatever the rounding.
void leastCovering(const Application& app, const int (*places)[2], int count, int w, int h, int& x, int& y)
{
    const int kMostPlaces = 4;
    const View& view = app.view;
    const double unitsX = view.width / view.windowWidth;    // a pixel in world units
    const double unitsY = view.height / view.windowHeight;
    const bool boxed = count <= kMostPlaces && unitsX > 0.0 && unitsY > 0.0 && std::isfinite(unitsX) &&
                       std::isfinite(unitsY);
    double boxes[kMostPlaces][4] = {};  // left, right, bottom, top in world units
    for (int k = 0; boxed && k < count; ++k) {
        boxes[k][0] = view.left + (places[k][0] - 2) * unitsX;
        boxes[k][1] = view.left + (places[k][0] + w + 2) * unitsX;
        boxes[k][2] = view.bottom + (view.windowHeight - places[k][1] - h - 2) * unitsY;
        boxes[k][3] = view.bottom + (view.windowHeight - places[k][1] + 2) * unitsY;
    }
    int covered[kMostPlaces] = {};
    std::vector<int> counts;
    if (!boxed)
        counts.assign(static_cast<size_t>(count), 0);
    int* tally = boxed ? covered : counts.data();
    const bool simulated = app.mode >= Simulate;
    for (const Node& n : app.world->nodes) {
        const Vec2& p = simulated ? n.pos : n.restPos;
        bool screen = false;
        Vec2 at;
        for (int k = 0; k < count; ++k) {
            if (boxed && (p.x < boxes[k][0] || p.x > boxes[k][1] || p.y < boxes[k][2] || p.y > boxes[k][3]))
                continue;
            if (!screen) {
                at = view.worldToScreen(p);
                screen = true;
            }
            tally[k] += at.x >= places[k][0] && at.x < places[k][0] + w && at.y >= places[k][1] &&
                        at.y < places[k][1] + h;
        }
    }
    int best = -1;
    for (int k = 0; k < count; ++k) {
        if (best < 0 || tally[k] < best) {
            best = tally[k];
            x = places[k][0];
            y = places[k][1];
        }
    }
}

// The verdict's lines centred in a panel near the top, or near the bottom
// when that covers less of the structure; the first in the title font.
void placeVerdict(HudBatch& batch, TextAtlas& text, const std::vector<HudLine>& verdict, const Application& app,
                  size_t columnPanels)
{
    const int windowWidth = app.view.windowWidth;
    const TextBand* bands[kVerdictLines] = {};
    const size_t count = verdict.size() < kVerdictLines ? verdict.size() : kVerdictLines;
    int width = 0;
    int height = 0;
    for (size_t i = 0; i < count; ++i) {
        bands[i] = text.prepare(kVerdictSlot + static_cast<int>(i), verdict[i].text, i == 0);
        if (bands[i]) {
            width = bands[i]->width > width ? bands[i]->width : width;
            height += bands[i]->height + (i == 0 ? 6 : kLineGap);
        }
    }
    const int panelW = width + 2 * kPanelPadding;
    const int panelH = height + 2 * kPanelPadding;
    const int centreX = (windowWidth - panelW) / 2;
    // The top place starts below every line of the columns (their backings
    // are the first columnPanels panels) that it would meet: a level's run
    // shows six status lines, the level list meets the key list. A place
    // that would no longer fit in the window keeps to the usual one.
    int highest = kVerdictTop;
    for (bool moved = true; moved;) {
        moved = false;
        for (size_t i = 0; i < columnPanels && i < batch.panels.size(); ++i) {
            const Panel& p = batch.panels[i];
            if (p.x < centreX + panelW && p.x + p.w > centreX && p.y < highest + panelH &&
                p.y + p.h + kVerdictClearance > highest) {
                highest = p.y + p.h + kVerdictClearance;
                moved = true;
            }
        }
    }
    if (highest + panelH > app.view.windowHeight - kNoticeBottomGap)
        highest = kVerdictTop;
    const int places[2][2] = {{centreX, highest},
                              {centreX, app.view.windowHeight - kNoticeBottomGap - 2 * kPanelPadding - panelH}};
    int panelX = centreX;
    int top = highest;
    leastCovering(app, places, 2, panelW, panelH, panelX, top);
    batch.panels.push_back({panelX, top, panelW, panelH, tintOf(verdict[0].tone), kVerdictAlpha});
    const size_t firstText = batch.texts.size();
    int y = top + kPanelPadding;
    for (size_t i = 0; i < count; ++i) {
        if (!bands[i])
            continue;
        batch.place(bands[i], kVerdictSlot + static_cast<int>(i), (windowWidth - bands[i]->width) / 2, y,
                    tintOf(verdict[i].tone), 1.0f);
        y += bands[i]->height + (i == 0 ? 6 : kLineGap);
    }
    batch.groups.push_back({batch.panels.size() - 1, firstText, batch.texts.size() - firstText, kVerdictSlot,
                            kVerdictLines});
}

// The latest notice in a panel near the bottom, fading out.
void placeNotice(HudBatch& batch, Application& app, uint32_t now)
{
    const Notice& notice = app.display.notice;
    const float alpha = notice.text.empty() ? 0.0f : noticeAlpha(now - notice.startMs, notice.error);
    const Tint& tint = kTints[notice.error ? HudBad : HudPlain];
    if (alpha <= 0.0f)
        return;
    const TextBand* t = app.text.prepare(kNoticeSlot, notice.text);
    if (!t)
        return;
    const int panelW = t->width + 2 * kPanelPadding;
    const int panelH = t->height + kPanelPadding;
    // Bottom centre, else the bottom corners or the middle of the sky,
    // wherever it covers the fewest joints.
    const int w = app.view.windowWidth;
    const int bottom = app.view.windowHeight - kNoticeBottomGap - panelH;
    const int places[4][2] = {{(w - panelW) / 2, bottom},
                              {kMargin, bottom},
                              {w - kMargin - panelW, bottom},
                              {(w - panelW) / 2, kVerdictTop + 130}};
    int panelX = places[0][0];
    int panelY = places[0][1];
    leastCovering(app, places, 4, panelW, panelH, panelX, panelY);
    batch.panels.push_back({panelX, panelY, panelW, panelH, tint, alpha});
    batch.place(t, kNoticeSlot, panelX + kPanelPadding, panelY + kPanelPadding / 2, tint, alpha);
}

struct Rect {
    int x0, y0, x1, y1;  // x1, y1 past the last pixel
};

bool overlap(const Rect& a, const Rect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

Rect rectOf(const Panel& p) { return {p.x, p.y, p.x + p.w, p.y + p.h}; }
// The pixels a text changes: those of its ink (texels without coverage are
// skipped by the alpha test).
Rect rectOf(const TextQuad& q) { return {q.x + q.inkX0, q.y + q.inkY0, q.x + q.inkX1, q.y + q.inkY1}; }

// Whether panels are drawn as one blend of their backed picture where that
// gives what the layers give (tests compare the two).
bool gBacked = true;
size_t gBackedDrawn = 0;  // in the latest frame

// A panel whose texts' ink lies inside it, clear of its border, and which
// meets nothing else the display draws is drawn as one quad of its backed
// picture (TextAtlas.h), one blend a pixel instead of the fill's and then
// each text's; its border is still drawn over it as before. Its texts are
// taken out of the batch and its fill marked drawn; the panels that meet
// something stay in it, layered as before, so that whatever overlaps is
// blended in the same order as ever.
void drawBackedPanels(HudBatch& batch, TextAtlas& text)
{
    gBackedDrawn = 0;
    if (!gBacked || batch.groups.empty())
        return;
    std::vector<bool> textTaken(batch.texts.size(), false);
    std::vector<std::pair<const BackedPicture*, Rect>> quads;
    std::vector<BackedText> texts;
    for (const HudBatch::Group& group : batch.groups) {
        Panel& p = batch.panels[group.panel];
        const Rect r = rectOf(p);
        const size_t textEnd = group.firstText + group.textCount;
        bool alone = p.alpha < 1.0f;
        for (size_t i = 0; i < batch.panels.size() && alone; ++i)
            alone = i == group.panel || !overlap(r, rectOf(batch.panels[i]));
        for (size_t i = 0; i < batch.texts.size() && alone; ++i)
            alone = (i >= group.firstText && i < textEnd) || !overlap(r, rectOf(batch.texts[i]));
        // A border is drawn over the fill and before the texts, so the
        // texts must keep off it.
        const int inset = p.bordered ? 1 : 0;
        const Rect inside = {r.x0 + inset, r.y0 + inset, r.x1 - inset, r.y1 - inset};
        texts.clear();
        for (size_t i = group.firstText; i < textEnd && alone; ++i) {
            const TextQuad& q = batch.texts[i];
            const Rect ink = rectOf(q);
            alone = ink.x0 >= ink.x1 || (ink.x0 >= inside.x0 && ink.y0 >= inside.y0 && ink.x1 <= inside.x1 &&
                                          ink.y1 <= inside.y1);
            texts.push_back({q.band, {q.tint.r, q.tint.g, q.tint.b}, q.x - p.x, q.y - p.y});
        }
        if (!alone)
            continue;
        const BackedPicture* b =
            text.prepareBacked(group.slot, group.slots, p.alpha, p.w, p.h, texts.data(), texts.size());
        if (!b)
            continue;
        p.filled = false;
        for (size_t i = group.firstText; i < textEnd; ++i)
            textTaken[i] = true;
        quads.push_back({b, r});
    }
    gBackedDrawn = quads.size();
    if (quads.empty())
        return;
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    draw::bindTexture(text.backedAtlas);
    draw::textureReplaces(true);
    draw::begin(draw::Quads);
    draw::colour(1.0f, 1.0f, 1.0f, 1.0f);
    for (const auto& quad : quads) {
        const BackedPicture& b = *quad.first;
        const Rect& r = quad.second;
        const float s1 = static_cast<float>(b.width) / kTextAtlasWidth;
        const float t0 = static_cast<float>(b.slot * kTextBandHeight) / kTextAtlasHeight;
        const float t1 = static_cast<float>(b.slot * kTextBandHeight + b.height) / kTextAtlasHeight;
        draw::texCoord(0.0f, t0);
        draw::vertex(r.x0, r.y0);
        draw::texCoord(s1, t0);
        draw::vertex(r.x1, r.y0);
        draw::texCoord(s1, t1);
        draw::vertex(r.x1, r.y1);
        draw::texCoord(0.0f, t1);
        draw::vertex(r.x0, r.y1);
    }
    draw::end();
    draw::textureReplaces(false);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    size_t kept = 0;
    for (size_t i = 0; i < batch.texts.size(); ++i)
        if (!textTaken[i])
            batch.texts[kept++] = batch.texts[i];
    batch.texts.resize(kept);
    batch.groups.clear();
}

}  // namespace

void hudBackedPanels(bool on) { gBacked = on; }
size_t hudBackedPanelsDrawn() { return gBackedDrawn; }

void drawHud(Application& app)
{
    TextAtlas& hudText = app.text;
    hudText.start();
    const uint32_t now = SDL_GetTicks();
    const HudLines& lines = app.display.sample(*app.world, app.mode, app.watch, now);
    const int windowWidth = app.view.windowWidth;
    const int windowHeight = app.view.windowHeight;

    draw::saveDisplayState();
    glDisable(GL_DEPTH_TEST);
    draw::lineSmoothing(false);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw::texturing(true);

    // In the world, with the scene's projection: the ring.
    const RunFacts& runFacts = app.display.runFacts;
    Vec2 ring;
    if (app.mode <= Edit) {
        if (lines.failureRing && app.stress.showing() && app.stress.failureRing(*app.world, ring))
            drawFailureRing(ring);  // the stress view's first failure, at rest
    } else if (lines.failureRing && runFacts.failureSeen) {
        drawFailureRing(runFacts.failurePos);
    }

    // Window pixels from here on, top-left origin.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, windowWidth, windowHeight, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    if (hudText.usable) {
        HudBatch& batch = gHudBatch;
        batch.clear();
        placeColumn(batch, hudText, lines.status, kStatusLines, kStatusSlot, false, windowWidth);
        placeColumn(batch, hudText, lines.keys, kKeyLines, kKeySlot, true, windowWidth);
        const size_t columnPanels = batch.panels.size();
        if (lines.anchorLabels)
            placeAnchorLabels(batch, app);
        if (!lines.verdict.empty())
            placeVerdict(batch, hudText, lines.verdict, app, columnPanels);
        placeNotice(batch, app, now);

        drawBackedPanels(batch, hudText);
        drawPanels(batch.panels);
        // Texels without any coverage are skipped rather than blended.
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.0f);
        drawTextQuads(hudText.atlas, batch.texts);
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    draw::restoreDisplayState();
}
