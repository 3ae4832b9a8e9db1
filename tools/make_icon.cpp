// Draws the desktop icon of Vartok: a truss bridge over a valley with a river,
// on a rounded square of sky. The picture is a handful of shapes in a unit
// square; they are rasterised with 4x4 supersampling into PNG files of a few
// sizes (written with libpng) and written once more as an SVG for the
// scalable icon.
//
//   make_icon <output folder>   writes vartok-48.png, vartok-64.png,
//                               vartok-128.png and vartok.svg
//
// The output is the same on every run, so the files can be committed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

namespace {

const int kIconSizes[] = {48, 64, 128};  // pixels
const int kSupersampling = 4;            // samples per pixel along each axis
const double kCornerRadius = 0.18;       // of the icon width
const double kDeckWidth = 0.045;         // of the icon width
const double kMemberWidth = 0.026;       // of the icon width
const double kJointRadius = 0.024;       // of the icon width
const double kGrassWidth = 0.05;         // of the icon width

struct Colour {
    double r, g, b;  // 0..1
};

struct Point {
    double x, y;  // unit square, y downwards
};

// One shape of the picture, painted over the ones before it.
enum ShapeKind { Polygon, Stroke, Disc };

struct Shape {
    ShapeKind kind;
    std::vector<Point> points;  // polygon corners, polyline points or the centre
    double size;                // stroke width or disc radius
    Colour colour;
};

// The sky fades from this colour at the top to the other at the bottom.
const Colour kSkyTop = {0.36, 0.62, 0.90};
const Colour kSkyBottom = {0.82, 0.92, 0.99};

std::string hex(const Colour& c) {
    char text[8];
    snprintf(text, sizeof text, "#%02x%02x%02x", (int)std::lround(c.r * 255),
             (int)std::lround(c.g * 255), (int)std::lround(c.b * 255));
    return text;
}

// ---------------------------------------------------------------- the picture

// The ground profile: two plateaus and the valley between them, left to right.
std::vector<Point> groundSurface() {
    return {{0.00, 0.60}, {0.17, 0.60}, {0.25, 0.70}, {0.33, 0.84},
            {0.40, 0.90}, {0.60, 0.90}, {0.67, 0.84}, {0.75, 0.70},
            {0.83, 0.60}, {1.00, 0.60}};
}

std::vector<Shape> picture() {
    std::vector<Shape> shapes;
    const Colour water = {0.16, 0.45, 0.78};
    const Colour earth = {0.55, 0.38, 0.22};
    const Colour grass = {0.33, 0.63, 0.24};
    const Colour steel = {0.70, 0.20, 0.16};
    const Colour deck = {0.22, 0.25, 0.30};
    const Colour joint = {0.15, 0.15, 0.17};

    // River first: the ground covers all of it but the surface in the valley.
    shapes.push_back({Polygon, {{0.30, 0.86}, {0.70, 0.86}, {0.70, 1.0}, {0.30, 1.0}}, 0, water});

    std::vector<Point> ground = groundSurface();
    std::vector<Point> hill = ground;
    hill.push_back({1.0, 1.0});
    hill.push_back({0.0, 1.0});
    // The valley floor lies under the water line.
    for (Point& p : hill) {
        if (p.y >= 0.90) p.y = 0.93;
    }
    shapes.push_back({Polygon, hill, 0, earth});
    // Grass on the plateaus and down the slopes, not under the river.
    shapes.push_back({Stroke, {ground[0], ground[1], ground[2], ground[3]}, kGrassWidth, grass});
    shapes.push_back({Stroke, {ground[6], ground[7], ground[8], ground[9]}, kGrassWidth, grass});

    // A Warren truss with verticals: the deck joints from cliff edge to cliff
    // edge, the top chord above the inner ones.
    const int panels = 6;
    const double left = 0.17;
    const double right = 0.83;
    const double deckY = 0.60;
    const double topY = 0.40;
    std::vector<Point> bottom;
    std::vector<Point> top;
    for (int i = 0; i <= panels; ++i) bottom.push_back({left + (right - left) * i / panels, deckY});
    for (int i = 1; i < panels; ++i) top.push_back({bottom[i].x, topY});
    shapes.push_back({Stroke, {top.front(), top.back()}, kMemberWidth, steel});
    for (int i = 1; i < panels; ++i) {
        shapes.push_back({Stroke, {bottom[i], top[i - 1]}, kMemberWidth, steel});  // vertical
    }
    // In each panel a diagonal rises towards the middle of the span; the
    // outer ones are the end posts from the supports to the top chord.
    for (int i = 0; i < panels; ++i) {
        bool leftHalf = i < panels / 2;
        Point low = leftHalf ? bottom[i] : bottom[i + 1];
        Point high = leftHalf ? top[i] : top[i - 1];
        shapes.push_back({Stroke, {low, high}, kMemberWidth, steel});
    }
    shapes.push_back({Stroke, {bottom.front(), bottom.back()}, kDeckWidth, deck});
    for (const Point& p : bottom) shapes.push_back({Disc, {p}, kJointRadius, joint});
    for (const Point& p : top) shapes.push_back({Disc, {p}, kJointRadius, joint});
    return shapes;
}

// ---------------------------------------------------------------- raster

bool insideRoundedSquare(const Point& p) {
    if (p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) return false;
    double cx = std::fmin(std::fmax(p.x, kCornerRadius), 1 - kCornerRadius);
    double cy = std::fmin(std::fmax(p.y, kCornerRadius), 1 - kCornerRadius);
    double dx = p.x - cx;
    double dy = p.y - cy;
    return dx * dx + dy * dy <= kCornerRadius * kCornerRadius;
}

// Even-odd rule: a ray to the right crosses the outline an odd number of times.
bool insidePolygon(const std::vector<Point>& corners, const Point& p) {
    bool inside = false;
    for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
        const Point& a = corners[i];
        const Point& b = corners[j];
        if ((a.y > p.y) != (b.y > p.y)) {
            double crossX = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < crossX) inside = !inside;
        }
    }
    return inside;
}

double distanceToSegment(const Point& p, const Point& a, const Point& b) {
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double lengthSquared = dx * dx + dy * dy;
    double t = lengthSquared > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared : 0;
    t = std::fmin(std::fmax(t, 0.0), 1.0);
    double ex = p.x - (a.x + t * dx);
    double ey = p.y - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// A stroke has round caps and joins, like the SVG written for it.
bool covers(const Shape& shape, const Point& p) {
    switch (shape.kind) {
    case Polygon:
        return insidePolygon(shape.points, p);
    case Stroke:
        for (size_t i = 0; i + 1 < shape.points.size(); ++i) {
            if (distanceToSegment(p, shape.points[i], shape.points[i + 1]) <= shape.size / 2) return true;
        }
        return false;
    case Disc: {
        double dx = p.x - shape.points[0].x;
        double dy = p.y - shape.points[0].y;
        return dx * dx + dy * dy <= shape.size * shape.size;
    }
    }
    return false;
}

Colour sky(double y) {
    return {kSkyTop.r + (kSkyBottom.r - kSkyTop.r) * y, kSkyTop.g + (kSkyBottom.g - kSkyTop.g) * y,
            kSkyTop.b + (kSkyBottom.b - kSkyTop.b) * y};
}

// RGBA, 4 bytes per pixel, top row first; transparent outside the square.
std::vector<uint8_t> rasterise(const std::vector<Shape>& shapes, int size) {
    std::vector<uint8_t> pixels((size_t)size * size * 4);
    const int samples = kSupersampling * kSupersampling;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < kSupersampling; ++sy) {
                for (int sx = 0; sx < kSupersampling; ++sx) {
                    Point p = {(x + (sx + 0.5) / kSupersampling) / size,
                               (y + (sy + 0.5) / kSupersampling) / size};
                    if (!insideRoundedSquare(p)) continue;
                    Colour c = sky(p.y);
                    for (const Shape& shape : shapes) {
                        if (covers(shape, p)) c = shape.colour;
                    }
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    ++covered;
                }
            }
            uint8_t* out = &pixels[((size_t)y * size + x) * 4];
            if (covered == 0) continue;
            // Colour averaged over the covered samples, coverage as opacity.
            out[0] = (uint8_t)std::lround(r / covered * 255);
            out[1] = (uint8_t)std::lround(g / covered * 255);
            out[2] = (uint8_t)std::lround(b / covered * 255);
            out[3] = (uint8_t)std::lround(255.0 * covered / samples);
        }
    }
    return pixels;
}

// ---------------------------------------------------------------- PNG

// Writes a square icon as an 8-bit RGBA PNG (libpng's simplified writer).
bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int size) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)size;
    image.height = (png_uint_32)size;
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) return true;
    fprintf(stderr, "make_icon: cannot write %s: %s\n", path.c_str(), image.message);
    return false;
}

// ---------------------------------------------------------------- SVG

std::string number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.4g", value * 128);
    return text;
}

std::string svgPoints(const std::vector<Point>& points) {
    std::string text;
    for (const Point& p : points) {
        if (!text.empty()) text += ' ';
        text += number(p.x) + "," + number(p.y);
    }
    return text;
}

// The same picture on a 128 by 128 canvas.
std::string svg(const std::vector<Shape>& shapes) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"sky\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
        "      <stop offset=\"0\" stop-color=\"" + hex(kSkyTop) + "\"/>\n"
        "      <stop offset=\"1\" stop-color=\"" + hex(kSkyBottom) + "\"/>\n"
        "    </linearGradient>\n"
        "    <clipPath id=\"square\">\n"
        "      <rect width=\"128\" height=\"128\" rx=\"" + number(kCornerRadius) + "\"/>\n"
        "    </clipPath>\n"
        "  </defs>\n"
        "  <g clip-path=\"url(#square)\">\n"
        "    <rect width=\"128\" height=\"128\" fill=\"url(#sky)\"/>\n";
    for (const Shape& shape : shapes) {
        std::string colour = hex(shape.colour);
        switch (shape.kind) {
        case Polygon:
            text += "    <polygon points=\"" + svgPoints(shape.points) + "\" fill=\"" + colour + "\"/>\n";
            break;
        case Stroke:
            text += "    <polyline points=\"" + svgPoints(shape.points) + "\" fill=\"none\" stroke=\"" +
                    colour + "\" stroke-width=\"" + number(shape.size) +
                    "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
            break;
        case Disc:
            text += "    <circle cx=\"" + number(shape.points[0].x) + "\" cy=\"" + number(shape.points[0].y) +
                    "\" r=\"" + number(shape.size) + "\" fill=\"" + colour + "\"/>\n";
            break;
        }
    }
    text += "  </g>\n</svg>\n";
    return text;
}

bool writeFile(const std::string& path, const void* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        perror(path.c_str());
        return false;
    }
    bool written = fwrite(data, 1, size, file) == size;
    if (fclose(file) != 0) written = false;
    if (!written) fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_icon <output folder>\n");
        return 1;
    }
    std::string folder = argv[1];
    std::vector<Shape> shapes = picture();
    for (int size : kIconSizes) {
        if (!writePng(folder + "/vartok-" + std::to_string(size) + ".png", rasterise(shapes, size), size)) return 1;
    }
    std::string text = svg(shapes);
    if (!writeFile(folder + "/vartok.svg", text.data(), text.size())) return 1;
    return 0;
}
