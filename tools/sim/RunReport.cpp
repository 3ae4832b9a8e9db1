// What vartok-sim tells about a finished run beyond its first lines: the first
// failure, the beams nearest to breaking and the material, as report lines, as
// JSON for scripts and as an SVG picture of the tested bridge.
#include "tools/sim/LoadTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "effects/SceneLook.h"
#include "effects/StrainColour.h"
#include "mechanics/Limits.h"

namespace {

// The picture, in pixels.
const double kPixelsPerUnit = look::kPixelsPerUnit;  // as the game's window shows the world
const double kMarginUnits = 2.0;       // around the bridge and the terrain
const double kTitleHeight = 32.0;      // band above the picture for the title line
const double kJointHalfSize = look::kJointHalfSize;  // world units, as the game draws joints
const double kAnchorMarkHalfSize = 0.55;  // world units, the frame around a deck anchor
const double kRingGap = 10.0;          // pixels between the first failure and its ring

// A finite double as JSON; null for an infinite strain (a beam of no rest
// length between two joints on one spot).
nlohmann::ordered_json number(double value)
{
    if (!std::isfinite(value))
        return nullptr;
    return value;
}

// "#rrggbb" of a colour, each part held within 0 and 1.
std::string hexColour(const Rgb& colour)
{
    const float rgb[3] = {colour.r, colour.g, colour.b};
    int c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = static_cast<int>(std::lround(std::min(1.0f, std::max(0.0f, rgb[i])) * 255.0f));
    return formatText("#%02x%02x%02x", c[0], c[1], c[2]);
}

// "#rrggbb" of the colour the game gives a simulated beam at this strain,
// held within the limits (a broken beam's peak lies beyond them).
std::string strainHexColour(double strain)
{
    if (!(strain <= kFailureStrainTension))
        strain = std::isnan(strain) ? 0.0 : kFailureStrainTension;
    if (strain < kFailureStrainCompression)
        strain = kFailureStrainCompression;
    float rgb[3];
    strainColour(strain, rgb);
    return hexColour({rgb[0], rgb[1], rgb[2]});
}

// The farthest a point may lie from the origin, in world units, to be in the
// picture: any two such points lie less than 2.5e301 pixels apart, so every
// size and place in the picture stays a finite number. A joint beyond (at
// 1e308, say) is left out rather than make the picture infinitely wide.
const double kFarthestDrawn = 1e300;

bool isWithinPicture(const Vec2& p)
{
    return std::fabs(p.x) <= kFarthestDrawn && std::fabs(p.y) <= kFarthestDrawn;
}

// World coordinates to the picture's pixels (y downwards).
struct PictureFrame {
    double left = 0.0;
    double top = 0.0;  // world y at the top of the drawing area
    double width = 0.0;
    double height = 0.0;

    double x(double worldX) const { return (worldX - left) * kPixelsPerUnit; }
    double y(double worldY) const { return kTitleHeight + (top - worldY) * kPixelsPerUnit; }
};

// The ring around the first failure: centre and radius in world units.
bool failureRing(const World& world, const BeamFailure& f, Vec2& centre, double& radius)
{
    if (f.beam < 0 || static_cast<std::size_t>(f.beam) >= world.beams.size())
        return false;
    const Beam& beam = world.beams[static_cast<std::size_t>(f.beam)];
    const Vec2 a = world.nodes[beam.a].restPos;
    const Vec2 b = world.nodes[beam.b].restPos;
    centre = 0.5 * (a + b);
    radius = 0.5 * length(b - a) + kRingGap / kPixelsPerUnit;
    return true;
}

// Terrain, joints and the ring, with a margin around them.
PictureFrame frameFor(const World& world, const BeamFailure& failure)
{
    double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
    bool any = false;
    auto include = [&](const Vec2& p) {
        if (!isWithinPicture(p))
            return;
        if (!any) {
            minX = maxX = p.x;
            minY = maxY = p.y;
            any = true;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    };
    for (const Node& point : world.terrain)
        include(point.restPos);
    for (const Node& node : world.nodes)
        include(node.restPos);
    Vec2 centre;
    double radius = 0.0;
    if (failureRing(world, failure, centre, radius)) {
        include(centre + Vec2(radius, radius));
        include(centre - Vec2(radius, radius));
    }
    // The ground is filled down to y = 0, as in the game.
    minY = std::min(minY, 0.0);
    maxY = std::max(maxY, 0.0);
    PictureFrame frame;
    frame.left = minX - kMarginUnits;
    frame.top = maxY + kMarginUnits;
    frame.width = (maxX - minX + 2.0 * kMarginUnits) * kPixelsPerUnit;
    frame.height = kTitleHeight + (maxY - minY + 2.0 * kMarginUnits) * kPixelsPerUnit;
    return frame;
}

}  // namespace

std::string LoadTest::firstFailureLine() const
{
    const BeamFailure& f = facts.firstFailure;
    if (f.beam < 0)
        return "first failure: none";
    return formatText("first failure: beam %d (joints %d-%d) at pass %lld (%.6g s), %s %.2f %%",
                      static_cast<int>(f.beam), static_cast<int>(f.a), static_cast<int>(f.b),
                      static_cast<long long>(f.pass), f.time,
                      f.mode == Stretched ? "stretched" : "compressed", std::fabs(f.strain) * 100.0);
}

std::string LoadTest::mostStrainedLine() const
{
    if (facts.mostStrained.empty())
        return "most strained: none";
    std::string line = "most strained: ";
    for (std::size_t i = 0; i < facts.mostStrained.size(); ++i) {
        const BeamPeak& p = facts.mostStrained[i];
        if (i > 0)
            line += ", ";
        line += formatText("beam %d %.1f %% of its limit", p.beam, p.ofLimit * 100.0);
    }
    return line;
}

std::string LoadTest::divergedLine() const
{
    if (diverged.pass < 0)
        return std::string();
    const std::string what = diverged.joint >= 0 ? formatText("joint %d", diverged.joint)
                                                 : formatText("train node %d", diverged.trainNode);
    return formatText("diverged: at pass %lld (%.6g s), %s is no longer at a finite place and speed",
                      static_cast<long long>(diverged.pass), static_cast<double>(diverged.pass) * dt,
                      what.c_str());
}

std::string LoadTest::materialLine() const
{
    return formatText("material: %d beams, %.1f units, %.1f t", facts.members, facts.length,
                      facts.massKg / 1000.0);
}

std::string LoadTest::levelLine() const { return "level: " + level.name; }

std::string LoadTest::budgetLine() const
{
    return "budget: " + formatTonnes(level.budgetKg) +
           formatText(" t, material %.1f t, ", facts.massKg / 1000.0) +
           (overBudget(level, facts.massKg) ? "over budget" : "within budget");
}

std::string LoadTest::starsLine() const
{
    return formatText("stars: %d of 3 (", stars) + "two at most " +
           formatTonnes(level.twoStarsKg) + " t, three at most " +
           formatTonnes(level.threeStarsKg) + " t)";
}

std::string LoadTest::jsonText() const
{
    nlohmann::ordered_json out;
    out["seed"] = seed;
    out["dt"] = dt;
    out["passes"] = passesMade;
    out["result"] = exitStatus() == 0 ? "pass" : "fail";
    out["beams"] = beamCount;
    out["broken"] = facts.broken;
    out["material"] = {{"length", number(facts.length)}, {"mass_kg", number(facts.massKg)}};

    const BeamFailure& f = facts.firstFailure;
    if (f.beam < 0) {
        out["first_failure"] = nullptr;
    } else {
        out["first_failure"] = {
            {"beam", f.beam},
            {"a", f.a},
            {"b", f.b},
            {"pass", f.pass},
            {"time", number(f.time)},
            {"strain", number(f.strain)},
            {"mode", f.mode == Stretched ? "tension" : "compression"},
        };
    }

    nlohmann::ordered_json peaks = nlohmann::ordered_json::array();
    for (const BeamPeak& p : facts.mostStrained)
        peaks.push_back({{"beam", p.beam}, {"strain", number(p.strain)},
                         {"of_limit", number(p.ofLimit)}});
    out["peak"] = peaks;

    if (train == TrainNotAsked) {
        out["train"] = nullptr;
    } else {
        nlohmann::ordered_json t;
        t["finished"] = train == TrainFinished;
        t["braking"] = braked != 0;
        if (train == TrainFinished)
            t["pass"] = passesMade;
        else
            t["pass"] = nullptr;
        out["train"] = t;
    }
    if (diverged.pass < 0) {
        out["diverged"] = nullptr;
    } else {
        nlohmann::ordered_json d;
        d["pass"] = diverged.pass;
        d["time"] = static_cast<double>(diverged.pass) * dt;
        if (diverged.joint >= 0)
            d["joint"] = diverged.joint;
        else
            d["train_node"] = diverged.trainNode;
        out["diverged"] = d;
    }
    if (levelFile) {
        out["level"] = {
            {"file", levelFile},
            {"name", level.name},
            {"budget_kg", level.budgetKg},
            {"two_stars_kg", level.twoStarsKg},
            {"three_stars_kg", level.threeStarsKg},
            {"over_budget", overBudget(level, facts.massKg)},
            {"stars", stars},
        };
    }
    // A level's name or file name may not be UTF-8: such bytes become U+FFFD
    // rather than end the process.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

// The ground, filled from the terrain line down to y = 0.
std::string svgTerrain(const World& world, const PictureFrame& frame)
{
    std::string svg;
    // Only the terrain points the picture holds.
    const Node* first = nullptr;
    const Node* last = nullptr;
    std::string points;
    for (const Node& p : world.terrain) {
        if (!isWithinPicture(p.restPos))
            continue;
        points += formatText("%.2f,%.2f ", frame.x(p.restPos.x), frame.y(p.restPos.y));
        first = first ? first : &p;
        last = &p;
    }
    if (first) {
        points += formatText("%.2f,%.2f %.2f,%.2f", frame.x(last->restPos.x), frame.y(0.0),
                             frame.x(first->restPos.x), frame.y(0.0));
        svg += "<polygon class=\"terrain\" points=\"" + points + "\" fill=\"" +
               hexColour(look::kTerrainColour) + "\"/>\n";
    }
    return svg;
}

// Every beam at rest, coloured by its peak; the broken ones dashed.
std::string svgBeams(const World& world, const PictureFrame& frame)
{
    std::string svg = formatText("<g class=\"beams\" stroke-width=\"%g\" stroke-linecap=\"round\">\n",
                                 static_cast<double>(look::kBeamWidth));
    for (std::size_t j = 0; j < world.beams.size(); ++j) {
        const Beam& beam = world.beams[j];
        const Vec2 a = world.nodes[beam.a].restPos;
        const Vec2 b = world.nodes[beam.b].restPos;
        if (!isWithinPicture(a) || !isWithinPicture(b))
            continue;
        const BeamPeak peak = beamPeak(world, static_cast<int>(j));
        const bool broken = beam.broken && !isSelfBeam(beam);
        svg += formatText("<line id=\"beam-%zu\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
                          "stroke=\"%s\"%s>",
                          j, frame.x(a.x), frame.y(a.y), frame.x(b.x), frame.y(b.y),
                          strainHexColour(peak.strain).c_str(),
                          broken ? " class=\"broken\" stroke-dasharray=\"6 5\"" : "");
        svg += formatText("<title>beam %zu: %.1f %% of its limit%s</title></line>\n", j,
                          peak.ofLimit * 100.0, broken ? ", broken" : "");
    }
    svg += "</g>\n";
    return svg;
}

// The joints as the game draws them; the deck anchors framed in yellow.
std::string svgJoints(const World& world, const PictureFrame& frame)
{
    std::string svg = "<g class=\"joints\">\n";
    for (const Node& node : world.nodes) {
        const Vec2 p = node.restPos;
        if (!isWithinPicture(p))
            continue;
        const double half = kJointHalfSize * kPixelsPerUnit;
        if (node.kind == DeckAnchor) {
            const double mark = kAnchorMarkHalfSize * kPixelsPerUnit;
            svg += formatText("<rect class=\"deck-anchor\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
                              "height=\"%.2f\" fill=\"none\" stroke=\"#ffff00\" stroke-width=\"1.5\"/>\n",
                              frame.x(p.x) - mark, frame.y(p.y) - mark, 2.0 * mark, 2.0 * mark);
        }
        svg += formatText("<rect class=\"%s\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
                          "fill=\"%s\"/>\n",
                          node.kind > Free ? "joint fixed" : "joint", frame.x(p.x) - half,
                          frame.y(p.y) - half, 2.0 * half, 2.0 * half,
                          hexColour(node.kind > Free ? look::kFixedJointColour : look::kFreeJointColour).c_str());
    }
    svg += "</g>\n";
    return svg;
}

}  // namespace

std::string LoadTest::svgText(const World& world) const
{
    const PictureFrame frame = frameFor(world, facts.firstFailure);
    const std::string title = formatText("result: %s; ", exitStatus() == 0 ? "pass" : "fail") +
                              firstFailureLine() + "; " + materialLine();
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += formatText("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                      "viewBox=\"0 0 %.2f %.2f\">\n",
                      std::ceil(frame.width), std::ceil(frame.height), frame.width, frame.height);
    svg += "<title>" + title + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
    svg += "<text class=\"title\" x=\"8\" y=\"21\" fill=\"#ffffff\" font-family=\"sans-serif\" "
           "font-size=\"13\">" + title + "</text>\n";

    svg += svgTerrain(world, frame);
    svg += svgBeams(world, frame);
    svg += svgJoints(world, frame);

    // A ring around the beam that broke first.
    Vec2 centre;
    double radius = 0.0;
    if (failureRing(world, facts.firstFailure, centre, radius) &&
        isWithinPicture(centre + Vec2(radius, radius)) && isWithinPicture(centre - Vec2(radius, radius)))
        svg += formatText("<circle class=\"first-failure\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" "
                          "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"2\"/>\n",
                          frame.x(centre.x), frame.y(centre.y), radius * kPixelsPerUnit);
    svg += "</svg>\n";
    return svg;
}
