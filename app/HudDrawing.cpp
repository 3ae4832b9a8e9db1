// The heads-up display, drawn last in each frame: text textures in window
// coordinates, the deck anchors' labels and the ring where the first beam
// broke in the world. The GL state the scene left is saved first and restored
// at the end, so the frame ends as it would without the display.
#include "app/HudDrawing.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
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

// World units.
const double kRingRadius = 1.3;
const int kRingSegments = 48;
const float kRingWidth = 2.0f;    // pixels

// Places in the display, one text texture each.
const int kStatusLines = 6;
const int kKeyLines = 6;
const int kVerdictLines = 4;
const int kStatusSlot = 0;
const int kKeySlot = kStatusSlot + kStatusLines;
const int kVerdictSlot = kKeySlot + kKeyLines;
const int kNoticeSlot = kVerdictSlot + kVerdictLines;
const int kLabelSlot = kNoticeSlot + 1;
const int kSlotCount = kLabelSlot + 1;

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
const float kPanelAlpha = 0.78f;
// Black: text blended over it keeps its own hue, never a grey.
const Tint kPanelTint = {0.0f, 0.0f, 0.0f};

int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n && p < (1 << 14))
        p <<= 1;
    return p;
}

const Tint& tintOf(HudTone tone)
{
    const int i = static_cast<int>(tone);
    return kTints[i >= 0 && i < 5 ? i : 0];
}

// The text's quad at whole pixels (x, y its top-left), tinted, with a dark
// shadow one pixel down and right.
void drawText(const TextTexture& t, int x, int y, const Tint& tint, float alpha)
{
    const float s = static_cast<float>(t.width) / t.textureWidth;
    const float u = static_cast<float>(t.height) / t.textureHeight;
    glBindTexture(GL_TEXTURE_2D, t.texture);
    for (int pass = 0; pass < 2; ++pass) {
        const float dx = pass == 0 ? 1.0f : 0.0f;
        if (pass == 0)
            glColor4f(0.0f, 0.0f, 0.0f, kShadowAlpha * alpha);
        else
            glColor4f(tint.r, tint.g, tint.b, alpha);
        const float l = x + dx;
        const float top = y + dx;
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(l, top);
        glTexCoord2f(s, 0.0f);
        glVertex2f(l + t.width, top);
        glTexCoord2f(s, u);
        glVertex2f(l + t.width, top + t.height);
        glTexCoord2f(0.0f, u);
        glVertex2f(l, top + t.height);
        glEnd();
    }
}

// A dark panel with a border in the tint.
void drawPanel(int x, int y, int w, int h, const Tint& border, float alpha)
{
    glBindTexture(GL_TEXTURE_2D, 0);
    glColor4f(kPanelTint.r, kPanelTint.g, kPanelTint.b, kPanelAlpha * alpha);
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x + w, y);
    glVertex2f(x + w, y + h);
    glVertex2f(x, y + h);
    glEnd();
    glColor4f(border.r, border.g, border.b, alpha);
    glBegin(GL_LINE_LOOP);
    glVertex2f(x + 0.5f, y + 0.5f);
    glVertex2f(x + w - 0.5f, y + 0.5f);
    glVertex2f(x + w - 0.5f, y + h - 0.5f);
    glVertex2f(x + 0.5f, y + h - 0.5f);
    glEnd();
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
    slots.assign(kSlotCount, TextTexture());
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

int HudText::measure(const std::string& text, bool title)
{
    int w = 0;
    int h = 0;
    if (!usable || text.empty() || TTF_SizeUTF8(title ? titleFont : font, text.c_str(), &w, &h) != 0)
        return 0;
    return w;
}

const TextTexture* HudText::prepare(int slot, const std::string& text, bool title)
{
    if (!usable || text.empty() || slot < 0 || slot >= static_cast<int>(slots.size()))
        return nullptr;
    TextTexture& t = slots[slot];
    if (t.texture != 0 && t.text == text && t.titleFont == title)
        return t.width > 0 ? &t : nullptr;

    t.text = text;
    t.titleFont = title;
    t.width = 0;
    ++renders;
    const SDL_Color white = {255, 255, 255, 0};
    SDL_Surface* glyphs = TTF_RenderUTF8_Blended(title ? titleFont : font, text.c_str(), white);
    if (!glyphs)
        return nullptr;
    if (t.texture == 0)
        glGenTextures(1, &t.texture);
    t.textureWidth = powerOfTwoAtLeast(glyphs->w);
    t.textureHeight = powerOfTwoAtLeast(glyphs->h);
    const int w = glyphs->w < t.textureWidth ? glyphs->w : t.textureWidth;
    const int h = glyphs->h < t.textureHeight ? glyphs->h : t.textureHeight;
    std::vector<unsigned char> rgba(static_cast<size_t>(t.textureWidth) * t.textureHeight * 4, 0);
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
            unsigned char* out = &rgba[(static_cast<size_t>(y) * t.textureWidth + x) * 4];
            out[0] = 255;
            out[1] = 255;
            out[2] = 255;
            out[3] = a;
        }
    }
    SDL_UnlockSurface(glyphs);
    SDL_FreeSurface(glyphs);

    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.textureWidth, t.textureHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    t.width = w;
    t.height = h;
    return &t;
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

// At most most lines from the top margin down, in the places from slot on:
// against the left margin, or against the right one of a window windowWidth
// wide.
void drawColumn(HudText& text, const std::vector<HudLine>& lines, size_t most, int slot,
                bool rightAligned, int windowWidth)
{
    int y = kMargin;
    for (size_t i = 0; i < lines.size() && i < most; ++i) {
        const TextTexture* t = text.prepare(slot + static_cast<int>(i), lines[i].text);
        if (t) {
            const int x = rightAligned ? windowWidth - kMargin - t->width : kMargin;
            drawText(*t, x, y, tintOf(lines[i].tone), 1.0f);
        }
        y += text.font ? TTF_FontLineSkip(text.font) + kLineGap : 0;
    }
}

// A label under each deck anchor in the window.
void drawAnchorLabels(Application& app)
{
    std::vector<const Node*> anchors;
    for (const Node& n : app.world->nodes)
        if (n.kind == DeckAnchor)
            anchors.push_back(&n);
    const TextTexture* t = app.hudText.prepare(kLabelSlot, kAnchorLabel);
    if (!t)
        return;
    const View& view = app.view;
    for (const Node* n : anchors) {
        const double sx = (n->restPos.x - view.left) * app.windowWidth / view.width;
        const double sy = app.windowHeight - (n->restPos.y - view.bottom) * app.windowHeight / view.height;
        if (!std::isfinite(sx) || !std::isfinite(sy) || sx < -400 || sx > app.windowWidth + 400 ||
            sy < -100 || sy > app.windowHeight + 100)
            continue;
        // The left anchor's label runs leftwards from it, the right one's
        // rightwards, so that both sit on the ground beside the gap rather
        // than over it.
        bool leftmost = true;
        bool rightmost = true;
        for (const Node* o : anchors) {
            if (o->restPos.x < n->restPos.x)
                leftmost = false;
            if (o->restPos.x > n->restPos.x)
                rightmost = false;
        }
        int x = static_cast<int>(std::lround(sx)) - t->width / 2;
        if (leftmost && !rightmost)
            x = static_cast<int>(std::lround(sx)) + 3 - t->width;
        else if (rightmost && !leftmost)
            x = static_cast<int>(std::lround(sx)) - 3;
        drawText(*t, x, static_cast<int>(std::lround(sy)) + kLabelGap, kTints[HudPlain], 1.0f);
    }
}

// The verdict's lines centred in a panel near the top; the first in the
// title font.
void drawVerdict(HudText& text, const std::vector<HudLine>& verdict, int windowWidth)
{
    std::vector<const TextTexture*> textures;
    int width = 0;
    int height = 0;
    for (size_t i = 0; i < verdict.size() && i < kVerdictLines; ++i) {
        const TextTexture* t = text.prepare(kVerdictSlot + static_cast<int>(i), verdict[i].text, i == 0);
        textures.push_back(t);
        if (t) {
            width = t->width > width ? t->width : width;
            height += t->height + (i == 0 ? 6 : kLineGap);
        }
    }
    const int panelW = width + 2 * kPanelPadding;
    const int panelH = height + 2 * kPanelPadding;
    const int panelX = (windowWidth - panelW) / 2;
    drawPanel(panelX, kVerdictTop, panelW, panelH, tintOf(verdict[0].tone), 1.0f);
    int y = kVerdictTop + kPanelPadding;
    for (size_t i = 0; i < textures.size(); ++i) {
        if (!textures[i])
            continue;
        drawText(*textures[i], (windowWidth - textures[i]->width) / 2, y, tintOf(verdict[i].tone), 1.0f);
        y += textures[i]->height + (i == 0 ? 6 : kLineGap);
    }
}

// The latest notice in a panel near the bottom, fading out.
void drawNotice(Application& app)
{
    const float alpha = app.notice.text.empty() ? 0.0f : noticeAlpha(SDL_GetTicks() - app.notice.startMs);
    if (alpha <= 0.0f)
        return;
    const TextTexture* t = app.hudText.prepare(kNoticeSlot, app.notice.text);
    if (!t)
        return;
    const int panelW = t->width + 2 * kPanelPadding;
    const int panelH = t->height + kPanelPadding;
    const int panelX = (app.windowWidth - panelW) / 2;
    const int panelY = app.windowHeight - kNoticeBottomGap - panelH;
    drawPanel(panelX, panelY, panelW, panelH, kTints[HudPlain], alpha);
    drawText(*t, panelX + kPanelPadding, panelY + kPanelPadding / 2, kTints[HudPlain], alpha);
}

}  // namespace

void Application::drawHud()
{
    hudText.start();
    const HudFacts facts = hudFacts();
    const HudLines lines = hudLines(facts);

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
        drawColumn(hudText, lines.status, kStatusLines, kStatusSlot, false, windowWidth);
        drawColumn(hudText, lines.keys, kKeyLines, kKeySlot, true, windowWidth);
        if (lines.anchorLabels)
            drawAnchorLabels(*this);
        if (!lines.verdict.empty())
            drawVerdict(hudText, lines.verdict, windowWidth);
        drawNotice(*this);
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}
