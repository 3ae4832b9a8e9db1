// The heads-up display, drawn last in each frame: text from the atlas in
// window coordinates, the deck anchors' labels and the ring where the first
// beam broke in the world. The GL state the scene left is saved first and restored
// at the end, so the frame ends as it would without the display.
#include "app/HudDrawing.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "app/Application.h"
#include "app/Hud.h"

namespace {

// The system font: DejaVu Sans where it is installed, else what fontconfig
// offers for it.
const char* const kFontPattern = "DejaVu Sans";
const char* const kTitleFontPattern = "DejaVu Sans:bold";
const int kFontPoints = 13;       // pixels at SDL_ttf's 72 dpi
const int kTitleFontPoints = 22;

// Layout, window pixels.
const int kMargin = 10;
const int kLineGap = 2;
const int kPanelPadding = 10;
const int kVerdictTop = 110;      // above the roadway band, below the status block
const int kNoticeBottomGap = 38;  // from the window's bottom edge to the notice's panel
const int kLabelGap = 7;          // from a deck anchor down to its label
const int kLabelEdgeMargin = 2;    // pixels kept between a label and the window edge

// World units.
const double kRingRadius = 1.3;
const int kRingSegments = 48;
const float kRingWidth = 2.0f;    // pixels

// Places in the display, one band of the atlas each.
const int kStatusLines = 6;
const int kKeyLines = 6;
const int kVerdictLines = 4;
const int kStatusSlot = 0;
const int kKeySlot = kStatusSlot + kStatusLines;
const int kVerdictSlot = kKeySlot + kKeyLines;
const int kNoticeSlot = kVerdictSlot + kVerdictLines;
const int kLabelSlot = kNoticeSlot + 1;
const int kSlotCount = kLabelSlot + 1;
static_assert(kSlotCount * kTextBandHeight <= kTextAtlasHeight, "the atlas holds every band");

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
const float kShadowAlpha = 0.9f;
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
};

void drawTextQuads(unsigned int atlas, const std::vector<TextQuad>& quads)
{
    if (quads.empty())
        return;
    glBindTexture(GL_TEXTURE_2D, atlas);
    glBegin(GL_QUADS);
    for (const TextQuad& q : quads) {
        const float s0 = 0.0f;
        const float s1 = static_cast<float>(q.width) / kTextAtlasWidth;
        const float t0 = static_cast<float>(q.band * kTextBandHeight) / kTextAtlasHeight;
        const float t1 = static_cast<float>(q.band * kTextBandHeight + q.height) / kTextAtlasHeight;
        glColor4f(q.tint.r, q.tint.g, q.tint.b, q.alpha);
        glTexCoord2f(s0, t0);
        glVertex2f(q.x, q.y);
        glTexCoord2f(s1, t0);
        glVertex2f(q.x + q.width, q.y);
        glTexCoord2f(s1, t1);
        glVertex2f(q.x + q.width, q.y + q.height);
        glTexCoord2f(s0, t1);
        glVertex2f(q.x, q.y + q.height);
    }
    glEnd();
}

// Dark panels with a border in their tint.
struct Panel {
    int x, y, w, h;
    Tint border;
    float alpha;
};

void drawPanels(const std::vector<Panel>& panels)
{
    if (panels.empty())
        return;
    glDisable(GL_TEXTURE_2D);
    // A panel at full strength is opaque black, drawn without blending (the
    // cheaper fill); a fading one is blended at its strength.
    for (const Panel& p : panels) {
        if (p.alpha >= 1.0f)
            glDisable(GL_BLEND);
        glColor4f(kPanelTint.r, kPanelTint.g, kPanelTint.b, p.alpha >= 1.0f ? 1.0f : p.alpha);
        glBegin(GL_QUADS);
        glVertex2f(p.x, p.y);
        glVertex2f(p.x + p.w, p.y);
        glVertex2f(p.x + p.w, p.y + p.h);
        glVertex2f(p.x, p.y + p.h);
        glEnd();
        glEnable(GL_BLEND);
    }
    glBegin(GL_LINES);
    for (const Panel& p : panels) {
        glColor4f(p.border.r, p.border.g, p.border.b, p.alpha);
        const float l = p.x + 0.5f, r = p.x + p.w - 0.5f, t = p.y + 0.5f, b = p.y + p.h - 0.5f;
        const float corners[5][2] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
        for (int k = 0; k < 4; ++k) {
            glVertex2f(corners[k][0], corners[k][1]);
            glVertex2f(corners[k + 1][0], corners[k + 1][1]);
        }
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

}  // namespace

std::string findFontFile(const char* pattern)
{
    std::string file;
    if (!FcInit())
        return file;
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!wanted)
        return file;
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, wanted, &result);
    FcChar8* name = nullptr;
    if (found && FcPatternGetString(found, FC_FILE, 0, &name) == FcResultMatch && name)
        file = reinterpret_cast<const char*>(name);
    if (found)
        FcPatternDestroy(found);
    FcPatternDestroy(wanted);
    return file;
}

void HudText::start()
{
    if (started)
        return;
    started = true;
    bands.assign(kSlotCount, TextBand());
    if (!TTF_WasInit() && TTF_Init() != 0) {
        std::fprintf(stderr, "No text in the window: the font library did not start (%s)\n",
                     TTF_GetError());
        std::fflush(stderr);
        return;
    }
    const std::string regular = findFontFile(kFontPattern);
    const std::string bold = findFontFile(kTitleFontPattern);
    if (!regular.empty())
        font = TTF_OpenFont(regular.c_str(), kFontPoints);
    if (font)
        titleFont = TTF_OpenFont((bold.empty() ? regular : bold).c_str(), kTitleFontPoints);
    usable = font && titleFont;
    if (!usable) {
        std::fprintf(stderr, "No text in the window: no usable font found for \"%s\"%s%s\n",
                     kFontPattern, regular.empty() ? "" : " (tried ",
                     regular.empty() ? "" : (regular + ")").c_str());
        std::fflush(stderr);
    }
}

const TextBand* HudText::prepare(int band, const std::string& text, bool title)
{
    if (!usable || text.empty() || band < 0 || band >= static_cast<int>(bands.size()))
        return nullptr;
    TextBand& t = bands[band];
    if (t.rendered && t.text == text && t.titleFont == title)
        return t.width > 0 ? &t : nullptr;

    t.text = text;
    t.titleFont = title;
    t.rendered = true;
    t.width = 0;
    t.height = 0;
    ++renders;
    if (atlas == 0) {
        glGenTextures(1, &atlas);
        glBindTexture(GL_TEXTURE_2D, atlas);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        const std::vector<unsigned char> clear(static_cast<size_t>(kTextAtlasWidth) * kTextAtlasHeight * 4, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextAtlasWidth, kTextAtlasHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, clear.data());
    }

    // The glyphs' coverage, then white glyphs over a dark shadow one pixel
    // down and right, in one picture: drawn in one pass, tinted by the colour.
    std::vector<unsigned char> band8(static_cast<size_t>(kTextAtlasWidth) * kTextBandHeight * 4, 0);
    const SDL_Color white = {255, 255, 255, 0};
    SDL_Surface* glyphs = TTF_RenderUTF8_Blended(title ? titleFont : font, text.c_str(), white);
    if (glyphs) {
        const int w = glyphs->w + 1 < kTextAtlasWidth ? glyphs->w : kTextAtlasWidth - 1;
        const int h = glyphs->h + 1 < kTextBandHeight ? glyphs->h : kTextBandHeight - 1;
        std::vector<float> coverage(static_cast<size_t>(w + 1) * (h + 1), 0.0f);
        SDL_LockSurface(glyphs);
        const SDL_PixelFormat* format = glyphs->format;
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = static_cast<const unsigned char*>(glyphs->pixels) + y * glyphs->pitch;
            for (int x = 0; x < w; ++x) {
                Uint32 value = 0;
                const unsigned char* p = row + x * format->BytesPerPixel;
                for (int k = 0; k < format->BytesPerPixel && k < 4; ++k)
                    reinterpret_cast<unsigned char*>(&value)[k] = p[k];
                Uint8 r, g, b, a;
                SDL_GetRGBA(value, glyphs->format, &r, &g, &b, &a);
                coverage[static_cast<size_t>(y) * (w + 1) + x] = a / 255.0f;
            }
        }
        SDL_UnlockSurface(glyphs);
        SDL_FreeSurface(glyphs);
        for (int y = 0; y <= h; ++y) {
            for (int x = 0; x <= w; ++x) {
                const float g = coverage[static_cast<size_t>(y) * (w + 1) + x];
                const float s = x > 0 && y > 0 ? kShadowAlpha * coverage[static_cast<size_t>(y - 1) * (w + 1) + x - 1] : 0.0f;
                const float a = g + s * (1.0f - g);
                unsigned char* out = &band8[(static_cast<size_t>(y) * kTextAtlasWidth + x) * 4];
                const float c = a > 0.0f ? g / a : 0.0f;
                out[0] = out[1] = out[2] = static_cast<unsigned char>(std::lround(255.0f * c));
                out[3] = static_cast<unsigned char>(std::lround(255.0f * a));
            }
        }
        t.width = w + 1;
        t.height = h + 1;
    }
    glBindTexture(GL_TEXTURE_2D, atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, band * kTextBandHeight, kTextAtlasWidth, kTextBandHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, band8.data());
    return t.width > 0 ? &t : nullptr;
}

namespace {

// The ring where the first beam broke, in world units.
void drawFailureRing(const Vec2& centre)
{
    glBindTexture(GL_TEXTURE_2D, 0);
    glLineWidth(kRingWidth);
    glColor4f(kRingTint.r, kRingTint.g, kRingTint.b, 1.0f);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < kRingSegments; ++i) {
        const double a = 2.0 * M_PI * i / kRingSegments;
        glVertex2f(static_cast<float>(centre.x + kRingRadius * std::cos(a)),
                   static_cast<float>(centre.y + kRingRadius * std::sin(a)));
    }
    glEnd();
    glLineWidth(1.0f);
}

// What one frame's display draws in window pixels, gathered first and then
// drawn in two batches: the panels, then every text from the atlas.
struct HudBatch {
    std::vector<TextQuad> texts;
    std::vector<Panel> panels;

    void clear()
    {
        texts.clear();
        panels.clear();
    }

    void place(const TextBand* t, int band, int x, int y, const Tint& tint, float alpha)
    {
        if (t)
            texts.push_back({band, x, y, t->width, t->height, tint, alpha});
    }
};

// Reused by every frame for its capacity (the game draws from one thread).
HudBatch gHudBatch;

// At most most lines from the top margin down, in the bands from band on:
// against the left margin, or against the right one of a window windowWidth
// wide.
void placeColumn(HudBatch& batch, HudText& text, const std::vector<HudLine>& lines, size_t most, int band,
                 bool rightAligned, int windowWidth)
{
    const int lineStep = TTF_FontLineSkip(text.font) + kLineGap;
    int y = kMargin;
    for (size_t i = 0; i < lines.size() && i < most; ++i, y += lineStep) {
        const int b = band + static_cast<int>(i);
        const TextBand* t = text.prepare(b, lines[i].text);
        if (t)
            batch.place(t, b, rightAligned ? windowWidth - kMargin - t->width : kMargin, y,
                        tintOf(lines[i].tone), 1.0f);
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
    const TextBand* t = app.hudText.prepare(kLabelSlot, kAnchorLabel);
    if (!t)
        return;
    const View& view = app.view;
    for (const Node& n : app.world->nodes) {
        if (n.kind != DeckAnchor)
            continue;
        const double sx = (n.restPos.x - view.left) * app.windowWidth / view.width;
        const double sy = app.windowHeight - (n.restPos.y - view.bottom) * app.windowHeight / view.height;
        if (!std::isfinite(sx) || !std::isfinite(sy) || sx < -400 || sx > app.windowWidth + 400 ||
            sy < -100 || sy > app.windowHeight + 100)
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
        if (ax >= 0 && ax < app.windowWidth) {
            x = std::min(x, app.windowWidth - kLabelEdgeMargin - t->width);
            x = std::max(x, kLabelEdgeMargin);
        }
        batch.place(t, kLabelSlot, x, static_cast<int>(std::lround(sy)) + kLabelGap, kTints[HudPlain], 1.0f);
    }
}

// The verdict's lines centred in a panel near the top; the first in the
// title font.
void placeVerdict(HudBatch& batch, HudText& text, const std::vector<HudLine>& verdict, int windowWidth)
{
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
    batch.panels.push_back({(windowWidth - panelW) / 2, kVerdictTop, panelW, panelH, tintOf(verdict[0].tone), 1.0f});
    int y = kVerdictTop + kPanelPadding;
    for (size_t i = 0; i < count; ++i) {
        if (!bands[i])
            continue;
        batch.place(bands[i], kVerdictSlot + static_cast<int>(i), (windowWidth - bands[i]->width) / 2, y,
                    tintOf(verdict[i].tone), 1.0f);
        y += bands[i]->height + (i == 0 ? 6 : kLineGap);
    }
}

// The latest notice in a panel near the bottom, fading out.
void placeNotice(HudBatch& batch, Application& app, uint32_t now)
{
    const float alpha = app.notice.text.empty() ? 0.0f : noticeAlpha(now - app.notice.startMs);
    if (alpha <= 0.0f)
        return;
    const TextBand* t = app.hudText.prepare(kNoticeSlot, app.notice.text);
    if (!t)
        return;
    const int panelW = t->width + 2 * kPanelPadding;
    const int panelH = t->height + kPanelPadding;
    const int panelX = (app.windowWidth - panelW) / 2;
    const int panelY = app.windowHeight - kNoticeBottomGap - panelH;
    batch.panels.push_back({panelX, panelY, panelW, panelH, kTints[HudPlain], alpha});
    batch.place(t, kNoticeSlot, panelX + kPanelPadding, panelY + kPanelPadding / 2, kTints[HudPlain], alpha);
}

}  // namespace

void Application::drawHud()
{
    hudText.start();
    const uint32_t now = SDL_GetTicks();
    const uint64_t key = hudLinesKey();
    if (!hudText.linesMade || key != hudText.linesKey || now - hudText.linesMadeMs >= kHudSampleMs) {
        hudText.lines = hudLines(hudFacts());
        hudText.linesMade = true;
        hudText.linesMadeMs = now;
        hudText.linesKey = key;
    }
    const HudLines& lines = hudText.lines;

    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_LINE_BIT | GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);

    // In the world, with the scene's projection: the ring.
    if (lines.failureRing && runFacts.failureSeen)
        drawFailureRing(runFacts.failurePos);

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
        if (lines.anchorLabels)
            placeAnchorLabels(batch, *this);
        if (!lines.verdict.empty())
            placeVerdict(batch, hudText, lines.verdict, windowWidth);
        placeNotice(batch, *this, now);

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
    glPopClientAttrib();
    glPopAttrib();
}
