// The web build's text (stb_truetype, web/StbGlyphs.cpp) against the
// desktop's (SDL_ttf through the glyph source) for the same strings from the
// same DejaVu files: the same font height and line skip, the same size of
// every rendered line, and coverage close to the desktop's. stb_truetype does
// not hint the outlines, so rows differ where hinting moves an edge to the
// pixel grid. The tolerance: the mean difference of coverage per pixel at
// most 40 % of the desktop's ink (the sum of its coverage) for the 13-pixel
// font, 22 % for the 22-pixel bold one (its strokes are wider, so a pixel of
// hinting weighs less), and the ink within 10 %. A line one pixel off either
// way is beyond it, and the test shows so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/GlyphSource.h"
#include "files/RegularFile.h"
#include "web/StbGlyphs.h"

namespace {

const char* const kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

const double kMostInkDifference = 0.10;  // of the desktop's ink

struct Line {
    int w = 0;
    int h = 0;
    std::vector<float> coverage;

    float at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= w || y >= h ? 0.0f : coverage[static_cast<size_t>(y) * w + x];
    }
    double ink() const
    {
        double sum = 0;
        for (float c : coverage)
            sum += c;
        return sum;
    }
};

// The mean difference per pixel over the desktop's ink, with ours moved by
// (dx, dy).
double meanDifference(const Line& desktop, const Line& ours, int dx, int dy)
{
    double sum = 0;
    for (int y = 0; y < desktop.h; ++y)
        for (int x = 0; x < desktop.w; ++x)
            sum += std::fabs(desktop.at(x, y) - ours.at(x - dx, y - dy));
    return sum / desktop.ink();
}

struct Fonts {
    std::string bytes;
    GlyphFont* desktop = nullptr;
    StbFont* ours = nullptr;
    ~Fonts()
    {
        closeGlyphFont(desktop);
        closeStbFont(ours);
    }
};

void open(Fonts& f, const char* file, int points)
{
    ASSERT_TRUE(readRegularFile(file, 64u << 20, f.bytes, nullptr)) << file << " (fonts-dejavu-core)";
    std::string why;
    ASSERT_TRUE(startGlyphs(why)) << why;
    f.desktop = openGlyphFont(f.bytes, points);
    f.ours = openStbFont(f.bytes, points);
    ASSERT_NE(f.desktop, nullptr);
    ASSERT_NE(f.ours, nullptr);
}

const char* const kLines[] = {
    "Join the two deck anchors with a roadway, then test it with t",
    "Roadway: none yet from the left deck anchor",
    "Train: S-Bahn   w: next train",
    "Peak strain: 87.5% of the limit",
    "Nearest to breaking: no beam left",
    "Slot 3 is damaged: nothing loaded",
    "Ctrl+Y, Ctrl+Shift+Z",
    "seed 4242  vartok-sim -b data/example.brg --train --seed 4242",
    "AVATAR To Ty Yo. We LT",  // pairs the kern table moves together
    "The quick brown fox jumps over the lazy dog 0123456789",
    "{[(|)]} @#$&*_~^`\"'<>=?!;:/\\",
    "Br\xc3\xbc" "cke \xc3\x97 2 \xe2\x86\x92 \xc2\xb7 caf\xc3\xa9",  // Bruecke x 2 -> . cafe, accented
    "Train wrecked",
    "The bridge held! Three stars",
};

TEST(Glyphs, WebTextMatchesTheDesktopsWithinTheTolerance)
{
    struct Size {
        const char* file;
        int points;
        double mostMeanDifference;  // of the desktop's ink
    };
    for (const Size& size : {Size{kRegular, 13, 0.40}, Size{kBold, 22, 0.22}}) {
        const double most = size.mostMeanDifference;
        SCOPED_TRACE(std::string(size.file) + " at " + std::to_string(size.points));
        Fonts f;
        open(f, size.file, size.points);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(stbFontHeight(f.ours), glyphFontHeight(f.desktop));
        EXPECT_EQ(stbFontLineSkip(f.ours), glyphFontLineSkip(f.desktop));
        for (const char* text : kLines) {
            SCOPED_TRACE(text);
            Line desktop;
            Line ours;
            ASSERT_TRUE(renderGlyphs(f.desktop, text, desktop.w, desktop.h, desktop.coverage));
            ASSERT_TRUE(renderStbText(f.ours, text, ours.w, ours.h, ours.coverage));
            EXPECT_EQ(ours.w, desktop.w);
            EXPECT_EQ(ours.h, desktop.h);
            EXPECT_LE(std::fabs(ours.ink() - desktop.ink()), kMostInkDifference * desktop.ink());
            EXPECT_LE(meanDifference(desktop, ours, 0, 0), most);
            // The tolerance tells a misplaced line: one pixel off is beyond it.
            for (const int d : {-1, 1}) {
                EXPECT_GT(meanDifference(desktop, ours, d, 0), most) << "moved across by " << d;
                EXPECT_GT(meanDifference(desktop, ours, 0, d), most) << "moved down by " << d;
            }
        }
    }
}

TEST(Glyphs, WebTextGivesNothingForEmptyTextAndRefusesWhatIsNoFont)
{
    Fonts f;
    open(f, kRegular, 13);
    if (HasFatalFailure())
        return;
    Line line;
    EXPECT_FALSE(renderStbText(f.ours, "", line.w, line.h, line.coverage));
    EXPECT_FALSE(renderGlyphs(f.desktop, "", line.w, line.h, line.coverage));
    // A space takes its advance, as on the desktop.
    Line desktop;
    ASSERT_TRUE(renderGlyphs(f.desktop, " ", desktop.w, desktop.h, desktop.coverage));
    ASSERT_TRUE(renderStbText(f.ours, " ", line.w, line.h, line.coverage));
    EXPECT_EQ(line.w, desktop.w);
    EXPECT_EQ(line.ink(), 0.0);

    const std::string notAFont = "BM this is a bitmap, not a font file";
    EXPECT_EQ(openStbFont(notAFont, 13), nullptr);
    EXPECT_EQ(openStbFont(std::string(), 13), nullptr);
    EXPECT_EQ(openStbFont(f.bytes, 0), nullptr);
    // Cut short: the tables the font needs lie beyond the end.
    EXPECT_EQ(openStbFont(f.bytes.substr(0, 200), 13), nullptr);
}

}  // namespace
