// The text atlas: lines rendered by the glyph source (GlyphSource.h) into
// one OpenGL texture, each in a band of its own, only when their text
// changes.
#include "app/TextAtlas.h"

#include <GL/gl.h>
#include <SDL.h>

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
    }
    glBindTexture(GL_TEXTURE_2D, atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, band * kTextBandHeight, kTextAtlasWidth, kTextBandHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, band8.data());
    return t.width > 0 ? &t : nullptr;
}
