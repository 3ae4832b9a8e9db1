// The text atlas: lines rendered by the glyph source (GlyphSource.h) into
// one OpenGL texture, each in a band of its own, only when their text
// changes.
#include "app/TextAtlas.h"

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "app/GlyphSource.h"
#include "files/PrintableText.h"
#include "files/RegularFile.h"

namespace {

// The system font: DejaVu Sans where it is installed, else what fontconfig
// offers for it.
const char* const kFontPattern = "DejaVu Sans";
const char* const kTitleFontPattern = "DejaVu Sans:bold";
const int kFontPoints = 13;       // pixels an em, as at 72 dpi
const int kTitleFontPoints = 22;

const float kShadowAlpha = 0.9f;
const uint32_t kFontWaitStepMs = 5;   // between looks at the search in waitForFonts

// Font files are read whole into memory, through the same checked opening as
// every other file the game reads: a FIFO or a device at a font's path is
// refused at once, and nothing larger than this is read.
const size_t kMaxFontFileBytes = 64u * 1024u * 1024u;

void say(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Reads a font file found by fontconfig; false with the reason (the
// system's, or "not a regular file", "larger than 64 MiB") otherwise.
bool readFontFile(const std::string& path, std::string& bytes, std::string& why)
{
    FileRefusal refusal = FileAccepted;
    if (readRegularFile(path.c_str(), kMaxFontFileBytes, bytes, &refusal))
        return true;
    const int error = errno;
    switch (refusal) {
    case FileNotRegular: why = "not a regular file"; break;
    case FileTooLarge: why = "larger than 64 MiB"; break;
    default: why = std::strerror(error); break;
    }
    return false;
}

// An empty atlas-sized texture, sampled texel for texel.
unsigned int makeAtlasTexture()
{
    unsigned int name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    const std::vector<unsigned char> clear(static_cast<size_t>(kTextAtlasWidth) * kTextAtlasHeight * 4, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextAtlasWidth, kTextAtlasHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 clear.data());
    return name;
}

// A colour or alpha in [0, 1] as the renderer stores it in a byte.
int toByte(float v)
{
    const long b = std::lround(255.0f * v);
    return b < 0 ? 0 : b > 255 ? 255 : static_cast<int>(b);
}

// x * y / 255 for bytes, rounded.
int byteProduct(int x, int y) { return (x * y + 127) / 255; }

}  // namespace

// What the search thread hands to the main thread: written by the thread
// before it sets done, read by the main thread only after it saw done.
struct FontSearch {
    std::atomic<bool> done{false};
    std::string regularFile;    // empty: the glyph source found no font
    std::string titleFile;
    std::string regularBytes;
    std::string titleBytes;
    std::string failure;        // why the fonts could not be read; empty when they were
};

namespace {

// The search itself, on its own thread where the glyph source asks for one:
// fontconfig's configuration and cache are read here, and so are the font
// files.
void searchFonts(std::shared_ptr<FontSearch> search)
{
    FontSearch& s = *search;
    s.regularFile = findFontFile(kFontPattern);
    s.titleFile = findFontFile(kTitleFontPattern);
    if (s.titleFile.empty())
        s.titleFile = s.regularFile;
    std::string why;
    if (!s.regularFile.empty()) {
        if (!readFontFile(s.regularFile, s.regularBytes, why))
            s.failure = "cannot read the font " + printableName(s.regularFile) + ": " + why;
        else if (s.titleFile == s.regularFile)
            s.titleBytes = s.regularBytes;
        else if (!readFontFile(s.titleFile, s.titleBytes, why))
            s.failure = "cannot read the font " + printableName(s.titleFile) + ": " + why;
    }
    s.done.store(true, std::memory_order_release);
}

}  // namespace

void TextAtlas::start()
{
    if (finished)
        return;
    if (!started) {
        started = true;
        bands.assign(kTextBandCount, TextBand());
        searchStartMs = SDL_GetTicks();
        search = std::make_shared<FontSearch>();
        if (!fontSearchOnThread()) {
            searchFonts(search);
        } else {
            // Detached: a search that never returns must not hold up the end
            // of the game, which ends the thread with the process.
            try {
                std::thread(searchFonts, search).detach();
            } catch (const std::exception&) {
                finished = true;
                say("No text in the window: the font search could not start");
            }
            return;
        }
    }
    if (!search->done.load(std::memory_order_acquire)) {
        if (SDL_GetTicks() - searchStartMs > kFontSearchDeadlineMs) {
            finished = true;
            say("No text in the window: the font search did not finish within 5 s");
        }
        return;
    }
    finished = true;
    const FontSearch& s = *search;
    if (!s.failure.empty()) {
        say("No text in the window: " + s.failure);
        return;
    }
    std::string why;
    if (!startGlyphs(why)) {
        say("No text in the window: the font library did not start (" + why + ")");
        return;
    }
    if (!s.regularFile.empty()) {
        regularBytes = s.regularBytes;
        titleBytes = s.titleBytes;
        font = openGlyphFont(regularBytes, kFontPoints);
        if (font)
            titleFont = openGlyphFont(titleBytes, kTitleFontPoints);
    }
    usable = font && titleFont;
    if (!usable) {
        say(std::string("No text in the window: no usable font found for \"") + kFontPattern + "\"" +
            (s.regularFile.empty() ? "" : " (tried " + printableName(s.regularFile) + ")"));
    }
}

void TextAtlas::waitForFonts(uint32_t timeoutMs)
{
    const uint32_t startMs = SDL_GetTicks();
    start();
    while (!finished && SDL_GetTicks() - startMs < timeoutMs) {
        SDL_Delay(kFontWaitStepMs);
        start();
    }
}

const TextBand* TextAtlas::prepare(int band, const std::string& text, bool title)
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
    t.image.clear();
    t.inkX0 = t.inkY0 = t.inkX1 = t.inkY1 = 0;
    if (atlas == 0)
        atlas = makeAtlasTexture();

    // The glyphs' coverage, then white glyphs over a dark shadow one pixel
    // down and right, in one picture: drawn in one pass, tinted by the colour.
    std::vector<unsigned char> band8(static_cast<size_t>(kTextAtlasWidth) * kTextBandHeight * 4, 0);
    int glyphsW = 0;
    int glyphsH = 0;
    std::vector<float> glyphs;
    if (renderGlyphs(title ? titleFont : font, text, glyphsW, glyphsH, glyphs)) {
        const int w = glyphsW + 1 < kTextAtlasWidth ? glyphsW : kTextAtlasWidth - 1;
        const int h = glyphsH + 1 < kTextBandHeight ? glyphsH : kTextBandHeight - 1;
        std::vector<float> coverage(static_cast<size_t>(w + 1) * (h + 1), 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                coverage[static_cast<size_t>(y) * (w + 1) + x] = glyphs[static_cast<size_t>(y) * glyphsW + x];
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
        t.image.resize(static_cast<size_t>(t.width) * t.height * 4);
        t.inkX0 = t.width;
        t.inkY0 = t.height;
        t.inkX1 = 0;
        t.inkY1 = 0;
        for (int y = 0; y < t.height; ++y) {
            unsigned char* row = &t.image[static_cast<size_t>(y) * t.width * 4];
            std::memcpy(row, &band8[static_cast<size_t>(y) * kTextAtlasWidth * 4], static_cast<size_t>(t.width) * 4);
            for (int x = 0; x < t.width; ++x) {
                if (row[x * 4 + 3] == 0)
                    continue;
                t.inkX0 = std::min(t.inkX0, x);
                t.inkY0 = std::min(t.inkY0, y);
                t.inkX1 = std::max(t.inkX1, x + 1);
                t.inkY1 = std::max(t.inkY1, y + 1);
            }
        }
        if (t.inkX1 == 0)
            t.inkX0 = t.inkY0 = 0;
    }
    glBindTexture(GL_TEXTURE_2D, atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, band * kTextBandHeight, kTextAtlasWidth, kTextBandHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, band8.data());
    return t.width > 0 ? &t : nullptr;
}

const BackedPicture* TextAtlas::prepareBacked(int slot, int slots, float backingAlpha, int width, int height,
                                              const BackedText* texts, size_t count)
{
    const int bandCount = static_cast<int>(bands.size());
    if (!usable || slot < 0 || slots < 1 || slot + slots > bandCount || width <= 0 || height <= 0 ||
        width > kTextAtlasWidth || height > slots * kTextBandHeight)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        const BackedText& k = texts[i];
        if (k.band < 0 || k.band >= bandCount)
            return nullptr;
        const TextBand& t = bands[k.band];
        if (!t.rendered || t.width <= 0 || k.x + t.inkX0 < 0 || k.y + t.inkY0 < 0 || k.x + t.inkX1 > width ||
            k.y + t.inkY1 > height)
            return nullptr;
        for (size_t j = 0; j < i; ++j) {
            const TextBand& u = bands[texts[j].band];
            if (k.x + t.inkX0 < texts[j].x + u.inkX1 && texts[j].x + u.inkX0 < k.x + t.inkX1 &&
                k.y + t.inkY0 < texts[j].y + u.inkY1 && texts[j].y + u.inkY0 < k.y + t.inkY1)
                return nullptr;
        }
    }
    if (backed.size() != bands.size())
        backed.assign(bands.size(), BackedPicture());
    BackedPicture& b = backed[slot];
    bool same = b.rendered && b.backingAlpha == backingAlpha && b.width == width && b.height == height &&
                b.texts.size() == count;
    for (size_t i = 0; same && i < count; ++i) {
        const BackedText& k = texts[i];
        const BackedText& was = b.texts[i];
        const TextBand& t = bands[k.band];
        same = k.band == was.band && k.x == was.x && k.y == was.y && k.tint[0] == was.tint[0] &&
               k.tint[1] == was.tint[1] && k.tint[2] == was.tint[2] && t.text == b.strings[i] &&
               t.titleFont == b.titleFonts[i];
    }
    if (same)
        return &b;
    b.rendered = true;
    b.slot = slot;
    b.backingAlpha = backingAlpha;
    b.width = width;
    b.height = height;
    b.texts.assign(texts, texts + count);
    b.strings.clear();
    b.titleFonts.clear();
    for (size_t i = 0; i < count; ++i) {
        b.strings.push_back(bands[texts[i].band].text);
        b.titleFonts.push_back(bands[texts[i].band].titleFont);
    }
    if (backedAtlas == 0)
        backedAtlas = makeAtlasTexture();

    // Blended in turn, the backing leaves (255 - a) / 255 of the scene, and
    // a text with its tinted colour c and coverage k gives c k / 255 +
    // (255 - k) / 255 of that: one blend of c k / 255 with alpha
    // 255 - (255 - k) (255 - a) / 255, premultiplied, gives the same.
    const int keep = 255 - toByte(backingAlpha);
    std::vector<unsigned char> picture(static_cast<size_t>(width) * height * 4, 0);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
        picture[i * 4 + 3] = static_cast<unsigned char>(255 - keep);
    for (size_t i = 0; i < count; ++i) {
        const BackedText& k = texts[i];
        const TextBand& t = bands[k.band];
        for (int y = t.inkY0; y < t.inkY1; ++y) {
            for (int x = t.inkX0; x < t.inkX1; ++x) {
                const unsigned char* in = &t.image[(static_cast<size_t>(y) * t.width + x) * 4];
                const int white = in[0];
                const int coverage = in[3];
                unsigned char* out = &picture[(static_cast<size_t>(k.y + y) * width + k.x + x) * 4];
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<unsigned char>(byteProduct(toByte(k.tint[c] * (white / 255.0f)), coverage));
                out[3] = static_cast<unsigned char>(255 - byteProduct(255 - coverage, keep));
            }
        }
    }
    glBindTexture(GL_TEXTURE_2D, backedAtlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, slot * kTextBandHeight, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                    picture.data());
    return &b;
}
