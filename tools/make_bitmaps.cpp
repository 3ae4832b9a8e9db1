// make_bitmaps: draws the game's pictures and writes them into data/.
//
//   make_bitmaps                  writes the bitmaps into data/ (run it from the source dir)
//   make_bitmaps --preview DIR    also writes PNG previews into DIR (sheets over a
//                                 checkerboard, and each train as the game draws it)
//
// Every picture is a pair: a 24-bit uncompressed colour bitmap and an 8-bit
// palette mask of the same size whose palette index i is grey level i, so the
// index is the opacity (0 transparent, 255 opaque).
//
// Files:
//   data/smoke.bmp, data/smokemask.bmp   64 x 64, one soft grey-white puff. The
//       game maps the image's top row to the bottom edge of a puff, so the lit
//       side of the puff is drawn at the bottom of the image.
//   data/sbahn.bmp, data/sbahnmask.bmp   512 x 256, electric commuter train
//   data/steam.bmp, data/steammask.bmp   512 x 256, steam train
//   data/freight.bmp, data/freightmask.bmp  512 x 256, diesel freight train
//
// Train sheet layout: four slots of 256 x 128 pixels, two per row:
//   slot 0: x   0..255, y   0..127     slot 1: x 256..511, y   0..127
//   slot 2: x   0..255, y 128..255     slot 3: x 256..511, y 128..255
// Each car is drawn at 20 pixels per world unit, facing right (its front, the
// direction of travel, on the right), centred across its slot, inside a band of
// 80 pixels (4 units) from slot row 24 to 103; slot row 104 is the rail line:
// the wheels stand on it. A car of length L therefore covers the columns
// slotX + (256 - 20 L) / 2 .. slotX + (256 + 20 L) / 2 and is given the height
// 4 in the train file. The rectangles (as normalised texture coordinates in the
// train file's order left, top, right, bottom) are printed when the tool runs.
//   sbahn: 0 front car (cab at the front, pantograph), 1 middle car,
//          2 rear car (cab at the rear), 3 middle car with a pantograph
//   steam: 0 locomotive (12 units), 1 tender (8 units), 2 coach, 3 coach in
//          another livery
//   freight: 0 diesel locomotive (12 units), 1 box wagon, 2 hopper wagon with
//          coal, 3 tank wagon
// The cars are 10 units long unless noted. The locomotive's chimney top is
// 1.6 units behind its front end and 3.9 units above the rail.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <png.h>

namespace {

const int kSuper = 4;                 // samples per pixel along each axis
const double kPxPerUnit = 20.0;       // picture pixels per world unit
const int kSheetWidth = 512;          // train sheet size in pixels
const int kSheetHeight = 256;
const int kSlotWidth = 256;           // one car picture slot
const int kSlotHeight = 128;
const int kRailRow = 104;             // rail line, rows below the slot's top
const double kCarHeight = 4.0;        // world units: the 80-pixel band above the rail
const int kSmokeSize = 64;
const double kScreenPxPerUnit = 12.5; // how large the game draws a unit (preview)

struct Colour {
    double r = 0, g = 0, b = 0;
};

Colour rgb(double r, double g, double b) { return Colour{r, g, b}; }

Colour mix(const Colour& a, const Colour& b, double t)
{
    return Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour scaled(const Colour& c, double f)
{
    return Colour{std::min(1.0, c.r * f), std::min(1.0, c.g * f), std::min(1.0, c.b * f)};
}

// ---------------------------------------------------------------------------
// A supersampled RGBA canvas. Shapes are tested per sample, so edges come out
// antialiased once the canvas is reduced to pixels.

struct Canvas {
    int w = 0, h = 0;  // in samples
    std::vector<float> r, g, b, a;

    Canvas(int pixelWidth, int pixelHeight)
        : w(pixelWidth * kSuper), h(pixelHeight * kSuper),
          r(size_t(w) * h), g(size_t(w) * h), b(size_t(w) * h), a(size_t(w) * h)
    {
    }
};

// Maps the coordinates of one drawing (world units, x to the right, y up from
// the rail) to picture pixels.
struct Pen {
    double originX = 0;  // pixel column of x = 0
    double originY = 0;  // pixel row of y = 0 (rows grow downwards)
    double scale = kPxPerUnit;
};

struct Point {
    double x, y;
};

using Inside = std::function<bool(double, double)>;    // in drawing units
using Shader = std::function<Colour(double, double)>;  // colour at a point, drawing units

enum class Blend { Paint, Shade };  // Paint covers; Shade recolours only what is there

// Fills every sample whose centre lies inside the shape (bounding box in units).
void fill(Canvas& c, const Pen& pen, double x0, double y0, double x1, double y1,
          const Inside& inside, const Shader& shade, double opacity = 1.0,
          Blend blend = Blend::Paint)
{
    const double s = pen.scale * kSuper;
    const int sx0 = std::max(0, int(std::floor((pen.originX * kSuper) + x0 * s)) - 1);
    const int sx1 = std::min(c.w - 1, int(std::ceil((pen.originX * kSuper) + x1 * s)) + 1);
    const int sy0 = std::max(0, int(std::floor((pen.originY * kSuper) - y1 * s)) - 1);
    const int sy1 = std::min(c.h - 1, int(std::ceil((pen.originY * kSuper) - y0 * s)) + 1);
    for (int sy = sy0; sy <= sy1; ++sy) {
        const double y = (pen.originY * kSuper - (sy + 0.5)) / s;
        for (int sx = sx0; sx <= sx1; ++sx) {
            const double x = ((sx + 0.5) - pen.originX * kSuper) / s;
            if (!inside(x, y))
                continue;
            const Colour col = shade(x, y);
            const size_t i = size_t(sy) * c.w + sx;
            if (blend == Blend::Shade && c.a[i] <= 0.0f)
                continue;
            const float k = float(opacity);
            c.r[i] = c.r[i] * (1 - k) + float(col.r) * k;
            c.g[i] = c.g[i] * (1 - k) + float(col.g) * k;
            c.b[i] = c.b[i] * (1 - k) + float(col.b) * k;
            if (blend == Blend::Paint)
                c.a[i] = c.a[i] * (1 - k) + k;
        }
    }
}

Shader flat(const Colour& col)
{
    return [col](double, double) { return col; };
}

// Vertical gradient from bottom colour at y0 to top colour at y1.
Shader vertical(const Colour& bottom, const Colour& top, double y0, double y1)
{
    return [=](double, double y) { return mix(bottom, top, std::clamp((y - y0) / (y1 - y0), 0.0, 1.0)); };
}

void rect(Canvas& c, const Pen& p, double x0, double y0, double x1, double y1, const Shader& s,
          double opacity = 1.0, Blend blend = Blend::Paint)
{
    fill(c, p, x0, y0, x1, y1,
         [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, s, opacity, blend);
}

void rect(Canvas& c, const Pen& p, double x0, double y0, double x1, double y1, const Colour& col)
{
    rect(c, p, x0, y0, x1, y1, flat(col));
}

// Rectangle with rounded corners of radius rad.
void roundRect(Canvas& c, const Pen& p, double x0, double y0, double x1, double y1, double rad,
               const Shader& s, double opacity = 1.0, Blend blend = Blend::Paint)
{
    fill(c, p, x0, y0, x1, y1,
         [=](double x, double y) {
             if (x < x0 || x >= x1 || y < y0 || y >= y1)
                 return false;
             const double cx = std::clamp(x, x0 + rad, x1 - rad);
             const double cy = std::clamp(y, y0 + rad, y1 - rad);
             return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
         },
         s, opacity, blend);
}

void roundRect(Canvas& c, const Pen& p, double x0, double y0, double x1, double y1, double rad,
               const Colour& col)
{
    roundRect(c, p, x0, y0, x1, y1, rad, flat(col));
}

void ellipse(Canvas& c, const Pen& p, double cx, double cy, double rx, double ry, const Shader& s,
             double opacity = 1.0, Blend blend = Blend::Paint)
{
    fill(c, p, cx - rx, cy - ry, cx + rx, cy + ry,
         [=](double x, double y) {
             const double u = (x - cx) / rx, v = (y - cy) / ry;
             return u * u + v * v <= 1.0;
         },
         s, opacity, blend);
}

void circle(Canvas& c, const Pen& p, double cx, double cy, double rad, const Colour& col)
{
    ellipse(c, p, cx, cy, rad, rad, flat(col));
}

// Ring between radii inner and outer.
void ring(Canvas& c, const Pen& p, double cx, double cy, double inner, double outer, const Colour& col)
{
    fill(c, p, cx - outer, cy - outer, cx + outer, cy + outer,
         [=](double x, double y) {
             const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
             return d2 <= outer * outer && d2 >= inner * inner;
         },
         flat(col));
}

bool insidePolygon(const std::vector<Point>& pts, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const Point& a = pts[i];
        const Point& b = pts[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

void polygon(Canvas& c, const Pen& p, const std::vector<Point>& pts, const Shader& s,
             double opacity = 1.0, Blend blend = Blend::Paint)
{
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Point& q : pts) {
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    fill(c, p, x0, y0, x1, y1, [&pts](double x, double y) { return insidePolygon(pts, x, y); }, s,
         opacity, blend);
}

void polygon(Canvas& c, const Pen& p, const std::vector<Point>& pts, const Colour& col)
{
    polygon(c, p, pts, flat(col));
}

// A straight bar of the given thickness with round ends.
void line(Canvas& c, const Pen& p, double xa, double ya, double xb, double yb, double thick,
          const Colour& col)
{
    const double rad = thick * 0.5;
    fill(c, p, std::min(xa, xb) - rad, std::min(ya, yb) - rad, std::max(xa, xb) + rad,
         std::max(ya, yb) + rad,
         [=](double x, double y) {
             const double dx = xb - xa, dy = yb - ya;
             const double len2 = dx * dx + dy * dy;
             double t = len2 > 0 ? ((x - xa) * dx + (y - ya) * dy) / len2 : 0.0;
             t = std::clamp(t, 0.0, 1.0);
             const double ex = xa + t * dx - x, ey = ya + t * dy - y;
             return ex * ex + ey * ey <= rad * rad;
         },
         flat(col));
}

// ---------------------------------------------------------------------------
// Reduction to pixels.

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;    // w * h * 3, top row first
    std::vector<uint8_t> alpha;  // w * h, top row first
};

uint8_t toByte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

Image reduce(const Canvas& c)
{
    Image img;
    img.w = c.w / kSuper;
    img.h = c.h / kSuper;
    img.rgb.assign(size_t(img.w) * img.h * 3, 0);
    img.alpha.assign(size_t(img.w) * img.h, 0);
    std::vector<float> cr(size_t(img.w) * img.h), cg(cr.size()), cb(cr.size()), ca(cr.size());
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            double sr = 0, sg = 0, sb = 0, sa = 0;
            for (int j = 0; j < kSuper; ++j)
                for (int i = 0; i < kSuper; ++i) {
                    const size_t k = size_t(y * kSuper + j) * c.w + (x * kSuper + i);
                    sr += c.r[k] * c.a[k], sg += c.g[k] * c.a[k], sb += c.b[k] * c.a[k];
                    sa += c.a[k];
                }
            const size_t p = size_t(y) * img.w + x;
            ca[p] = float(sa / (kSuper * kSuper));
            if (sa > 0)
                cr[p] = float(sr / sa), cg[p] = float(sg / sa), cb[p] = float(sb / sa);
        }
    // Transparent pixels take the colour of an opaque neighbour, so that the
    // texture's linear filtering blends edges towards the car's own colours
    // rather than towards black.
    std::vector<uint8_t> known(ca.size());
    for (size_t p = 0; p < ca.size(); ++p)
        known[p] = ca[p] > 0.0f;
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<uint8_t> next = known;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                const size_t p = size_t(y) * img.w + x;
                if (known[p])
                    continue;
                double sr = 0, sg = 0, sb = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= img.w || ny >= img.h)
                            continue;
                        const size_t q = size_t(ny) * img.w + nx;
                        if (known[q])
                            sr += cr[q], sg += cg[q], sb += cb[q], ++n;
                    }
                if (n > 0) {
                    cr[p] = float(sr / n), cg[p] = float(sg / n), cb[p] = float(sb / n);
                    next[p] = 1;
                }
            }
        known.swap(next);
    }
    for (size_t p = 0; p < ca.size(); ++p) {
        img.rgb[3 * p] = toByte(cr[p]);
        img.rgb[3 * p + 1] = toByte(cg[p]);
        img.rgb[3 * p + 2] = toByte(cb[p]);
        img.alpha[p] = toByte(ca[p]);
    }
    return img;
}

// ---------------------------------------------------------------------------
// File writers: BMP (the game's input) and PNG (previews only).

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(v >> (8 * k)));
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Uncompressed BMP, bottom row first as the format wants; bitsPerPixel 24
// (pixels given as r, g, b) or 8 (indices, with a grey-scale palette).
bool writeBmp(const std::string& path, int w, int h, int bitsPerPixel, const std::vector<uint8_t>& px)
{
    const int bytesPerPixel = bitsPerPixel / 8;
    const uint32_t rowBytes = (uint32_t(w) * bytesPerPixel + 3u) & ~3u;
    const uint32_t paletteBytes = bitsPerPixel == 8 ? 256 * 4 : 0;
    const uint32_t dataOffset = 14 + 40 + paletteBytes;
    const uint32_t dataBytes = rowBytes * uint32_t(h);
    std::vector<uint8_t> out;
    out.push_back('B'), out.push_back('M');
    put32(out, dataOffset + dataBytes);
    put32(out, 0);
    put32(out, dataOffset);
    put32(out, 40);                    // BITMAPINFOHEADER
    put32(out, uint32_t(w));
    put32(out, uint32_t(h));           // positive: bottom-up
    put16(out, 1);                     // planes
    put16(out, uint32_t(bitsPerPixel));
    put32(out, 0);                     // no compression
    put32(out, dataBytes);
    put32(out, 2835), put32(out, 2835);  // 72 dpi
    put32(out, bitsPerPixel == 8 ? 256 : 0);
    put32(out, 0);
    for (uint32_t i = 0; i < paletteBytes / 4; ++i)
        out.push_back(uint8_t(i)), out.push_back(uint8_t(i)), out.push_back(uint8_t(i)), out.push_back(0);
    for (int y = h - 1; y >= 0; --y) {
        const size_t start = out.size();
        for (int x = 0; x < w; ++x) {
            const size_t p = size_t(y) * w + x;
            if (bitsPerPixel == 24) {
                out.push_back(px[3 * p + 2]), out.push_back(px[3 * p + 1]), out.push_back(px[3 * p]);
            } else {
                out.push_back(px[p]);
            }
        }
        while (out.size() - start < rowBytes)
            out.push_back(0);
    }
    return writeFile(path, out);
}

bool writeMaskedBmp(const std::string& colourPath, const std::string& maskPath, const Image& img)
{
    return writeBmp(colourPath, img.w, img.h, 24, img.rgb) && writeBmp(maskPath, img.w, img.h, 8, img.alpha);
}

// RGB PNG, for the previews (libpng's simplified writer).
bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr))
        return true;
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), image.message);
    return false;
}

// ---------------------------------------------------------------------------
// Shared car parts. All in world units, x from the rear end of the car (0) to
// its front end (its length), y up from the rail (0).

const Colour kBlack = rgb(0.08, 0.08, 0.09);
const Colour kIron = rgb(0.22, 0.22, 0.24);
const Colour kSteel = rgb(0.55, 0.56, 0.58);
const Colour kGlass = rgb(0.16, 0.22, 0.30);
const Colour kGlassLight = rgb(0.34, 0.44, 0.54);

// A rail wheel: dark tyre, grey disc, hub.
void plainWheel(Canvas& c, const Pen& p, double cx, double rad)
{
    circle(c, p, cx, rad, rad, kBlack);
    circle(c, p, cx, rad, rad * 0.78, kIron);
    circle(c, p, cx, rad, rad * 0.3, kSteel);
}

// A two-axle bogie centred at cx: wheels behind an outside frame with springs.
void bogie(Canvas& c, const Pen& p, double cx, double wheelRad, double halfBase)
{
    plainWheel(c, p, cx - halfBase, wheelRad);
    plainWheel(c, p, cx + halfBase, wheelRad);
    const double top = wheelRad * 1.75;
    roundRect(c, p, cx - halfBase - 0.45, wheelRad * 0.75, cx + halfBase + 0.45, top, 0.12, kIron);
    rect(c, p, cx - 0.32, wheelRad * 0.7, cx + 0.32, top + 0.05, kBlack);  // bolster
    for (int k = -1; k <= 1; k += 2)                                        // springs
        for (int i = 0; i < 3; ++i)
            rect(c, p, cx + k * halfBase - 0.2, top - 0.06 - i * 0.12, cx + k * halfBase + 0.2,
                 top - 0.02 - i * 0.12, kSteel);
    for (int k = -1; k <= 1; k += 2)  // axle boxes
        roundRect(c, p, cx + k * halfBase - 0.16, wheelRad - 0.16, cx + k * halfBase + 0.16,
                  wheelRad + 0.16, 0.05, kBlack);
}

// The coupler bar at one end: from the car end (x = end) inwards by len.
void coupler(Canvas& c, const Pen& p, double end, double inward, double y)
{
    const double x0 = std::min(end, end + inward), x1 = std::max(end, end + inward);
    rect(c, p, x0, y - 0.1, x1, y + 0.1, kIron);
}

// Buffers: a shank and a round head reaching the car end.
void buffer(Canvas& c, const Pen& p, double end, double dir, double y)
{
    const double x0 = std::min(end, end - dir * 0.4), x1 = std::max(end, end - dir * 0.4);
    rect(c, p, x0, y - 0.07, x1, y + 0.07, kIron);
    roundRect(c, p, std::min(end, end - dir * 0.12), y - 0.17, std::max(end, end - dir * 0.12), y + 0.17,
              0.05, kSteel);
}

// A window: glass with a lighter streak and a frame.
void window(Canvas& c, const Pen& p, double x0, double y0, double x1, double y1, double rad,
            const Colour& frame)
{
    roundRect(c, p, x0 - 0.05, y0 - 0.05, x1 + 0.05, y1 + 0.05, rad + 0.05, frame);
    roundRect(c, p, x0, y0, x1, y1, rad, vertical(kGlass, kGlassLight, y0, y1));
    polygon(c, p, {{x0 + 0.15, y1}, {x0 + 0.35, y1}, {x0 + 0.05, y0 + 0.25}, {x0, y0 + 0.25}, {x0, y1 - 0.1}},
            flat(rgb(0.6, 0.7, 0.78)), 0.35, Blend::Shade);
}

// ---------------------------------------------------------------------------
// The electric commuter train: red below, light grey window band, grey roof.

enum class Cab { None, Front, Rear };

const Colour kEmuRed = rgb(0.74, 0.07, 0.09);
const Colour kEmuGrey = rgb(0.88, 0.88, 0.86);
const Colour kEmuRoof = rgb(0.50, 0.51, 0.53);

const double kEmuLength = 10.0;
const double kEmuFloor = 1.0;   // underside of the body
const double kEmuBelt = 1.95;   // red below, grey above
const double kEmuTop = 3.2;     // top of the side wall
const double kEmuRoofTop = 3.42;
const double kCabSlope = 0.28;  // the cab front leans back by this per unit of height

// Outline of the body. A cab end has a large rounded top corner and a face that
// leans back above the belt line.
std::vector<Point> emuBody(Cab cab)
{
    const double x0 = 0.2, x1 = kEmuLength - 0.2;
    std::vector<Point> pts;
    auto arc = [&pts](double cx, double cy, double rad, double from, double to) {
        for (int i = 0; i <= 12; ++i) {
            const double a = from + (to - from) * i / 12.0;
            pts.push_back({cx + rad * std::cos(a), cy + rad * std::sin(a)});
        }
    };
    const double pi = 3.14159265358979;
    const double rFront = cab == Cab::Front ? 0.7 : 0.25;
    const double rRear = cab == Cab::Rear ? 0.7 : 0.25;
    arc(x0 + 0.1, kEmuFloor + 0.1, 0.1, pi, 1.5 * pi);
    arc(x1 - 0.1, kEmuFloor + 0.1, 0.1, 1.5 * pi, 2 * pi);
    arc(x1 - rFront, kEmuRoofTop - rFront, rFront, 0, 0.5 * pi);
    arc(x0 + rRear, kEmuRoofTop - rRear, rRear, 0.5 * pi, pi);
    for (Point& q : pts) {
        const double lean = std::max(0.0, q.y - kEmuBelt) * kCabSlope;
        if (cab == Cab::Front && q.x > kEmuLength * 0.5)
            q.x -= lean;
        if (cab == Cab::Rear && q.x < kEmuLength * 0.5)
            q.x += lean;
    }
    return pts;
}

// A sliding double door centred at cx.
void emuDoor(Canvas& c, const Pen& p, double cx)
{
    const double x0 = cx - 0.55, x1 = cx + 0.55;
    roundRect(c, p, x0 - 0.05, kEmuFloor + 0.05, x1 + 0.05, 2.95, 0.08, kIron);
    rect(c, p, x0, kEmuFloor + 0.1, cx - 0.02, 2.9, flat(kEmuRed));
    rect(c, p, cx + 0.02, kEmuFloor + 0.1, x1, 2.9, flat(kEmuRed));
    rect(c, p, x0, kEmuBelt, x1, 2.9, kEmuGrey);
    rect(c, p, cx - 0.02, kEmuFloor + 0.1, cx + 0.02, 2.9, kIron);
    window(c, p, x0 + 0.12, 2.05, cx - 0.12, 2.78, 0.06, kIron);
    window(c, p, cx + 0.12, 2.05, x1 - 0.12, 2.78, 0.06, kIron);
}

// Raised pantograph on the roof between x0 and x1: insulators, a diamond frame
// and the contact bar.
void pantograph(Canvas& c, const Pen& p, double x0, double x1)
{
    const double base = kEmuRoofTop, mid = (x0 + x1) * 0.5;
    rect(c, p, x0, base - 0.02, x1, base + 0.06, kIron);
    for (double x : {x0 + 0.1, x1 - 0.1})
        roundRect(c, p, x - 0.07, base, x + 0.07, base + 0.14, 0.03, rgb(0.75, 0.45, 0.25));
    // Light metal, so that it shows against a dark sky as well as a bright one.
    const Colour arm = rgb(0.62, 0.64, 0.67);
    const double footL = mid - 0.42, footR = mid + 0.42, knee = base + 0.36, top = 3.9;
    line(c, p, footL, base + 0.14, mid - 0.24, knee, 0.08, arm);
    line(c, p, footR, base + 0.14, mid + 0.24, knee, 0.08, arm);
    line(c, p, mid - 0.24, knee, mid, top - 0.04, 0.08, arm);
    line(c, p, mid + 0.24, knee, mid, top - 0.04, 0.08, arm);
    line(c, p, mid - 0.55, top, mid + 0.55, top, 0.09, rgb(0.75, 0.76, 0.78));
}

void emuCar(Canvas& c, const Pen& p, Cab cab, bool withPantograph)
{
    const double L = kEmuLength;
    // Running gear and couplers first: the body covers their upper edge.
    coupler(c, p, 0.0, 0.5, 1.1);
    coupler(c, p, L, -0.5, 1.1);
    bogie(c, p, 1.9, 0.4, 0.65);
    bogie(c, p, L - 1.9, 0.4, 0.65);
    roundRect(c, p, 3.2, 0.62, 4.6, kEmuFloor + 0.05, 0.05, kIron);  // equipment boxes
    roundRect(c, p, 4.8, 0.7, 5.6, kEmuFloor + 0.05, 0.05, kBlack);
    roundRect(c, p, 5.8, 0.62, 6.8, kEmuFloor + 0.05, 0.05, kIron);

    // Body: red below the belt, grey window band, roof shaded lighter upwards,
    // thin dark lines at the belt and at the eaves.
    const std::vector<Point> body = emuBody(cab);
    polygon(c, p, body, [](double, double y) {
        if (std::fabs(y - kEmuBelt) < 0.03 || std::fabs(y - kEmuTop) < 0.025)
            return kIron;
        if (y >= kEmuTop)
            return mix(kEmuRoof, scaled(kEmuRoof, 1.25), (y - kEmuTop) / (kEmuRoofTop - kEmuTop));
        if (y >= kEmuBelt)
            return kEmuGrey;
        return mix(scaled(kEmuRed, 0.8), kEmuRed, std::min(1.0, (y - kEmuFloor) / 0.3));
    });

    // Doors and windows.
    emuDoor(c, p, 2.45);
    emuDoor(c, p, L - 2.45);
    for (int i = 0; i < 3; ++i) {
        const double x0 = 3.35 + i * 1.13;
        window(c, p, x0, 2.05, x0 + 0.95, 2.85, 0.1, kIron);
    }
    if (cab != Cab::Rear)
        window(c, p, 0.55, 2.05, 1.6, 2.85, 0.1, kIron);
    if (cab != Cab::Front)
        window(c, p, L - 1.6, 2.05, L - 0.55, 2.85, 0.1, kIron);

    // Cab end: side window, windscreen on the leaning face, lamps.
    if (cab != Cab::None) {
        const bool front = cab == Cab::Front;
        const double face = front ? L - 0.2 : 0.2;          // end of the body at the belt
        const double dir = front ? 1.0 : -1.0;              // outwards
        const double sideX0 = front ? L - 1.55 : 0.75, sideX1 = front ? L - 0.85 : 1.45;
        window(c, p, sideX0, 2.05, sideX1, 2.8, 0.08, kIron);
        const double lean = kCabSlope;
        const double y0 = 2.05, y1 = 2.95;
        std::vector<Point> screen = {{face - dir * (0.55 + (y0 - kEmuBelt) * lean), y0},
                                     {face - dir * (0.06 + (y0 - kEmuBelt) * lean), y0},
                                     {face - dir * (0.06 + (y1 - kEmuBelt) * lean), y1},
                                     {face - dir * (0.45 + (y1 - kEmuBelt) * lean), y1}};
        polygon(c, p, screen, vertical(kGlass, kGlassLight, y0, y1));
        const Colour lamp = front ? rgb(1.0, 0.97, 0.8) : rgb(1.0, 0.2, 0.15);
        roundRect(c, p, std::min(face, face - dir * 0.28), 1.3, std::max(face, face - dir * 0.28), 1.5, 0.06,
                  kIron);
        roundRect(c, p, std::min(face - dir * 0.03, face - dir * 0.25), 1.33,
                  std::max(face - dir * 0.03, face - dir * 0.25), 1.47, 0.05, lamp);
        // Front skirt (cowcatcher) below the cab.
        polygon(c, p,
                {{face - dir * 1.0, 0.55}, {face - dir * 0.05, 0.55}, {face, 0.75}, {face, kEmuFloor + 0.05},
                 {face - dir * 1.0, kEmuFloor + 0.05}},
                kIron);
    }
    if (withPantograph)
        pantograph(c, p, 3.6, 5.2);
    // Roof equipment: a few boxes and vents.
    roundRect(c, p, 6.2, kEmuRoofTop - 0.02, 7.4, kEmuRoofTop + 0.14, 0.05, kEmuRoof);
    if (!withPantograph)
        roundRect(c, p, 3.8, kEmuRoofTop - 0.02, 4.8, kEmuRoofTop + 0.1, 0.04, kEmuRoof);
}

// ---------------------------------------------------------------------------
// The steam train: green locomotive and tender with red wheels, coaches.

const Colour kLocoGreen = rgb(0.09, 0.32, 0.17);
const Colour kBrass = rgb(0.85, 0.68, 0.25);
const Colour kWheelRed = rgb(0.62, 0.09, 0.07);

// A spoked driving wheel standing on the rail, centred at cx.
void spokedWheel(Canvas& c, const Pen& p, double cx, double rad, bool counterweight)
{
    const double cy = rad;
    circle(c, p, cx, cy, rad, kBlack);
    circle(c, p, cx, cy, rad * 0.86, scaled(kWheelRed, 0.55));
    const int spokes = rad > 0.6 ? 14 : 8;
    for (int i = 0; i < spokes; ++i) {
        const double a = 6.2831853 * i / spokes;
        line(c, p, cx, cy, cx + rad * 0.83 * std::cos(a), cy + rad * 0.83 * std::sin(a), rad * 0.1,
             kWheelRed);
    }
    ring(c, p, cx, cy, rad * 0.78, rad * 0.88, kWheelRed);
    if (counterweight)
        fill(c, p, cx - rad, cy - rad, cx + rad, cy + rad,
             [=](double x, double y) {
                 const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                 return d2 <= (rad * 0.8) * (rad * 0.8) && (y - cy) > rad * 0.35;
             },
             flat(kWheelRed));
    circle(c, p, cx, cy, rad * 0.22, kWheelRed);
    circle(c, p, cx, cy, rad * 0.1, kSteel);
}

const double kLocoLength = 12.0;
const double kChimneyX = 10.4;   // centre of the chimney, from the rear end
const double kChimneyTop = 3.9;  // top of the chimney above the rail

void locomotive(Canvas& c, const Pen& p)
{
    const double L = kLocoLength;
    const double drivers[3] = {3.55, 5.35, 7.15};
    const double driverRad = 0.8;
    // Frame plate behind the wheels, drawbar to the tender.
    rect(c, p, 0.5, 0.85, 10.9, 1.55, kBlack);
    coupler(c, p, 0.0, 0.8, 1.1);
    // Wheels: trailing axle under the cab, three drivers, a leading bogie.
    spokedWheel(c, p, 1.5, 0.5, false);
    for (double x : drivers)
        spokedWheel(c, p, x, driverRad, true);
    spokedWheel(c, p, 9.55, 0.42, false);
    spokedWheel(c, p, 10.6, 0.42, false);
    roundRect(c, p, 9.0, 0.35, 11.15, 0.62, 0.1, kIron);  // bogie frame
    // Cylinder with its valve chest, above the leading bogie.
    roundRect(c, p, 9.1, 0.85, 10.75, 1.5, 0.12, kBlack);
    roundRect(c, p, 9.2, 0.95, 10.65, 1.4, 0.1, kLocoGreen);
    rect(c, p, 9.15, 1.5, 10.7, 1.7, kBlack);
    // Rods: coupling rod between the drivers' crank pins, main rod to the
    // cylinder's crosshead.
    const double pinY = driverRad - 0.38;
    line(c, p, drivers[0] + 0.1, pinY, drivers[2] + 0.1, pinY, 0.13, kSteel);
    line(c, p, drivers[1] + 0.1, pinY, 8.7, 1.15, 0.12, rgb(0.7, 0.71, 0.73));
    rect(c, p, 8.4, 1.05, 9.2, 1.25, kSteel);  // slide bars
    for (double x : drivers)
        circle(c, p, x + 0.1, pinY, 0.07, kBlack);
    // Running board with the buffer beam and buffer at the front.
    rect(c, p, 0.35, 1.55, 11.45, 1.68, kBlack);
    rect(c, p, 11.35, 0.8, 11.65, 1.6, rgb(0.75, 0.1, 0.08));
    buffer(c, p, L, 1.0, 1.2);
    polygon(c, p, {{11.0, 0.35}, {11.6, 0.35}, {11.65, 0.8}, {11.0, 0.8}}, kIron);  // guard irons
    // Boiler: a cylinder shaded lighter towards its top, with brass bands.
    const double boilerBottom = 1.68, boilerTop = 3.0;
    roundRect(c, p, 2.8, boilerBottom, 10.1, boilerTop, 0.05, [=](double, double y) {
        const double t = (y - boilerBottom) / (boilerTop - boilerBottom);
        return scaled(kLocoGreen, 0.6 + 0.65 * std::sin(t * 2.8));
    });
    for (double x : {4.1, 5.6, 7.1, 8.6})
        rect(c, p, x, boilerBottom, x + 0.07, boilerTop, kBrass);
    line(c, p, 3.0, 2.55, 10.0, 2.55, 0.04, kBrass);  // handrail
    // Smokebox at the front, black, with a rounded front.
    roundRect(c, p, 10.1, 1.62, 11.35, 3.05, 0.28, [=](double, double y) {
        return scaled(rgb(0.13, 0.13, 0.14), 0.8 + 0.8 * std::sin((y - 1.62) / 1.43 * 2.8));
    });
    rect(c, p, 10.1, 1.62, 10.2, 3.05, kIron);
    // Chimney with a flared lip.
    polygon(c, p,
            {{kChimneyX - 0.3, 3.0}, {kChimneyX + 0.3, 3.0}, {kChimneyX + 0.22, 3.75}, {kChimneyX - 0.22, 3.75}},
            vertical(kBlack, rgb(0.25, 0.25, 0.27), 3.0, 3.75));
    roundRect(c, p, kChimneyX - 0.33, 3.72, kChimneyX + 0.33, kChimneyTop, 0.05, rgb(0.2, 0.2, 0.22));
    // Domes: sand dome and the brass-capped steam dome, safety valve.
    ellipse(c, p, 5.6, 3.0, 0.35, 0.3, vertical(kLocoGreen, scaled(kLocoGreen, 1.6), 3.0, 3.3));
    ellipse(c, p, 7.6, 3.0, 0.48, 0.45, vertical(kLocoGreen, scaled(kLocoGreen, 1.6), 3.0, 3.45));
    ellipse(c, p, 7.6, 3.36, 0.3, 0.1, flat(kBrass));
    rect(c, p, 3.35, 3.0, 3.55, 3.3, kBrass);
    circle(c, p, 3.45, 3.3, 0.1, kBrass);
    // Firebox between boiler and cab.
    rect(c, p, 2.6, 1.68, 3.0, 3.05, scaled(kLocoGreen, 0.9));
    // Cab: walls with a window, side opening and an overhanging roof.
    rect(c, p, 0.5, 1.6, 2.9, 3.5, [=](double, double y) { return y < 1.75 ? kBlack : kLocoGreen; });
    rect(c, p, 0.45, 1.0, 2.95, 1.62, kBlack);  // footplate and steps under the cab
    rect(c, p, 0.6, 0.7, 0.9, 1.0, kIron);
    rect(c, p, 0.62, 1.8, 2.78, 3.38, flat(scaled(kBrass, 0.9)), 1.0, Blend::Shade);
    rect(c, p, 0.68, 1.86, 2.72, 3.32, kLocoGreen);
    window(c, p, 1.75, 2.55, 2.5, 3.2, 0.12, kBrass);
    roundRect(c, p, 0.8, 1.86, 1.45, 3.05, 0.1, kBlack);  // the open side of the cab
    polygon(c, p, {{0.3, 3.45}, {3.1, 3.45}, {3.0, 3.62}, {0.4, 3.62}}, kBlack);
    // Lamp on the buffer beam.
    roundRect(c, p, 11.2, 1.7, 11.45, 1.98, 0.05, kBlack);
    circle(c, p, 11.4, 1.84, 0.09, rgb(1.0, 0.95, 0.75));
}

void tender(Canvas& c, const Pen& p, double L)
{
    coupler(c, p, 0.0, 0.6, 1.1);
    coupler(c, p, L, -0.6, 1.1);
    rect(c, p, 0.6, 0.55, L - 0.6, 1.1, kBlack);  // frame
    for (double x : {1.55, L * 0.5, L - 1.55})
        spokedWheel(c, p, x, 0.48, false);
    for (double x : {1.55, L * 0.5, L - 1.55})
        roundRect(c, p, x - 0.2, 0.3, x + 0.2, 0.7, 0.05, kIron);  // axle boxes
    rect(c, p, 0.4, 1.05, L - 0.4, 1.2, kBlack);
    // Coal heaped above the tank.
    std::vector<Point> coal = {{0.9, 2.8}};
    for (int i = 0; i <= 16; ++i) {
        const double x = 0.9 + (L - 2.2) * i / 16.0;
        const double bump = 0.12 * std::sin(i * 2.3) + 0.08 * std::sin(i * 5.1);
        coal.push_back({x, 3.05 + 0.22 * std::sin(3.14159 * i / 16.0) + bump});
    }
    coal.push_back({L - 1.3, 2.8});
    polygon(c, p, coal, rgb(0.1, 0.1, 0.11));
    // The tank: green with a brass line inset, a flared top edge.
    roundRect(c, p, 0.5, 1.2, L - 0.5, 2.85, 0.12, vertical(scaled(kLocoGreen, 0.8), kLocoGreen, 1.2, 2.85));
    roundRect(c, p, 0.38, 2.7, L - 0.38, 2.95, 0.06, kBlack);
    roundRect(c, p, 0.75, 1.45, L - 0.75, 2.5, 0.15, kBrass);
    roundRect(c, p, 0.81, 1.51, L - 0.81, 2.44, 0.12, vertical(scaled(kLocoGreen, 0.8), kLocoGreen, 1.2, 2.85));
    // A ladder at the front end.
    rect(c, p, L - 0.45, 1.2, L - 0.4, 2.7, kSteel);
}

// A passenger coach: two-tone body, compartment doors, clerestory roof.
void coach(Canvas& c, const Pen& p, const Colour& lower, const Colour& upper)
{
    const double L = 10.0, floor = 1.05, belt = 2.05, top = 2.95;
    coupler(c, p, 0.0, 0.5, 1.15);
    coupler(c, p, L, -0.5, 1.15);
    buffer(c, p, 0.0, -1.0, 1.2);
    buffer(c, p, L, 1.0, 1.2);
    bogie(c, p, 2.1, 0.4, 0.6);
    bogie(c, p, L - 2.1, 0.4, 0.6);
    rect(c, p, 3.4, 0.75, 6.6, floor, kIron);  // battery box and brake cylinder
    // Gangway bellows at both ends.
    rect(c, p, 0.08, 1.3, 0.35, 2.85, kBlack);
    rect(c, p, L - 0.35, 1.3, L - 0.08, 2.85, kBlack);
    // Body.
    roundRect(c, p, 0.3, floor, L - 0.3, top, 0.12, [=](double, double y) {
        if (y >= belt)
            return upper;
        return mix(scaled(lower, 0.75), lower, std::min(1.0, (y - floor) / 0.3));
    });
    rect(c, p, 0.3, belt - 0.03, L - 0.3, belt + 0.03, kBrass);
    rect(c, p, 0.3, top - 0.1, L - 0.3, top - 0.05, lower);
    // Roof: low arc and a clerestory with small lights.
    ellipse(c, p, L * 0.5, top, L * 0.5 - 0.25, 0.25, flat(rgb(0.35, 0.35, 0.37)));
    roundRect(c, p, 1.3, top + 0.15, L - 1.3, top + 0.42, 0.05, rgb(0.3, 0.3, 0.32));
    for (int i = 0; i < 12; ++i) {
        const double x = 1.6 + i * 0.62;
        rect(c, p, x, top + 0.22, x + 0.35, top + 0.34, kGlassLight);
    }
    // Compartments: door, window, window, repeated; doors have a drop light.
    const double start = 0.6, pitch = 2.2;
    for (int k = 0; k < 4; ++k) {
        const double x = start + k * pitch;
        roundRect(c, p, x, floor + 0.12, x + 0.62, top - 0.15, 0.06, kBlack);
        roundRect(c, p, x + 0.04, floor + 0.16, x + 0.58, top - 0.19, 0.05, [=](double, double y) {
            return y >= belt ? upper : lower;
        });
        window(c, p, x + 0.12, belt + 0.15, x + 0.5, top - 0.3, 0.08, kBlack);
        line(c, p, x + 0.5, 1.55, x + 0.5, 1.8, 0.05, kBrass);  // handle
        window(c, p, x + 0.8, belt + 0.12, x + 1.4, top - 0.28, 0.1, kBlack);
        window(c, p, x + 1.55, belt + 0.12, x + 2.05, top - 0.28, 0.1, kBlack);
    }
    roundRect(c, p, start + 4 * pitch, floor + 0.12, start + 4 * pitch + 0.62, top - 0.15, 0.06, kBlack);
    roundRect(c, p, start + 4 * pitch + 0.04, floor + 0.16, start + 4 * pitch + 0.58, top - 0.19, 0.05,
              [=](double, double y) { return y >= belt ? upper : lower; });
    window(c, p, start + 4 * pitch + 0.12, belt + 0.15, start + 4 * pitch + 0.5, top - 0.3, 0.08, kBlack);
    // Step boards under the doors.
    rect(c, p, 0.5, 0.9, L - 0.5, 1.0, kBlack);
}

// ---------------------------------------------------------------------------
// The diesel freight train: a hood locomotive and three kinds of wagon.

const Colour kDieselYellow = rgb(0.93, 0.69, 0.12);
const Colour kDieselBlue = rgb(0.12, 0.22, 0.42);
const double kDieselLength = 12.0;

// The running gear every freight car shares: frame, two bogies, couplers and
// buffers at both ends.
void freightUnderframe(Canvas& c, const Pen& p, double L, double wheelRad)
{
    coupler(c, p, 0.0, 0.5, 1.1);
    coupler(c, p, L, -0.5, 1.1);
    buffer(c, p, 0.0, -1.0, 1.15);
    buffer(c, p, L, 1.0, 1.15);
    bogie(c, p, 2.0, wheelRad, 0.65);
    bogie(c, p, L - 2.0, wheelRad, 0.65);
    rect(c, p, 0.3, 0.95, L - 0.3, 1.3, kBlack);  // sole bar
}

void dieselLocomotive(Canvas& c, const Pen& p)
{
    const double L = kDieselLength;
    freightUnderframe(c, p, L, 0.45);
    rect(c, p, 4.6, 0.7, 7.4, 0.95, kIron);  // fuel tank
    roundRect(c, p, 4.5, 0.55, 7.5, 0.95, 0.15, kIron);
    // Walkway with its yellow edge.
    rect(c, p, 0.3, 1.3, L - 0.3, 1.45, kDieselYellow);
    // The long hood with louvres, the cab near the front, a short nose.
    roundRect(c, p, 0.7, 1.45, 8.4, 3.0, 0.15, vertical(scaled(kDieselBlue, 0.8), kDieselBlue, 1.45, 3.0));
    for (int i = 0; i < 6; ++i) {
        const double x = 1.2 + i * 1.15;
        for (int k = 0; k < 4; ++k)
            rect(c, p, x, 1.75 + k * 0.26, x + 0.8, 1.83 + k * 0.26, scaled(kDieselBlue, 0.6));
    }
    rect(c, p, 0.7, 2.25, 8.4, 2.35, kDieselYellow);  // stripe
    // Exhaust stack and horn on the hood.
    rect(c, p, 6.9, 3.0, 7.3, 3.25, kBlack);
    rect(c, p, 2.0, 3.0, 3.2, 3.12, scaled(kDieselBlue, 0.7));
    // Cab: taller, with two windows and a roof.
    roundRect(c, p, 8.4, 1.45, 10.6, 3.7, 0.12, vertical(scaled(kDieselYellow, 0.85), kDieselYellow, 1.45, 3.7));
    window(c, p, 8.7, 2.65, 9.45, 3.35, 0.08, kBlack);
    window(c, p, 9.7, 2.65, 10.35, 3.35, 0.08, kBlack);
    rect(c, p, 8.3, 3.7, 10.7, 3.85, kBlack);
    // Nose with a headlight.
    roundRect(c, p, 10.6, 1.45, 11.6, 2.7, 0.2, kDieselYellow);
    rect(c, p, 10.6, 2.05, 11.6, 2.15, kDieselBlue);
    circle(c, p, 11.35, 2.45, 0.11, rgb(1.0, 0.95, 0.75));
    // Handrails along the walkway.
    line(c, p, 0.6, 1.95, 8.3, 1.95, 0.04, kSteel);
}

void boxWagon(Canvas& c, const Pen& p, const Colour& body)
{
    const double L = 10.0;
    freightUnderframe(c, p, L, 0.4);
    roundRect(c, p, 0.35, 1.3, L - 0.35, 3.35, 0.08, vertical(scaled(body, 0.75), body, 1.3, 3.35));
    for (int i = 1; i < 8; ++i)  // ribs
        rect(c, p, 0.35 + i * 1.16, 1.3, 0.45 + i * 1.16, 3.35, scaled(body, 0.6));
    // Sliding door with its rail.
    rect(c, p, 3.7, 1.35, 6.3, 3.25, scaled(body, 0.85));
    rect(c, p, 3.6, 3.2, 6.4, 3.3, kIron);
    line(c, p, 5.0, 1.45, 5.0, 3.15, 0.05, scaled(body, 0.5));
    ellipse(c, p, L * 0.5, 3.35, L * 0.5 - 0.3, 0.18, flat(rgb(0.4, 0.4, 0.42)));  // roof
}

void hopperWagon(Canvas& c, const Pen& p)
{
    const double L = 10.0;
    const Colour body = rgb(0.32, 0.33, 0.35);
    freightUnderframe(c, p, L, 0.4);
    // Two hoppers narrowing to their chutes.
    polygon(c, p, {{0.4, 3.1}, {L - 0.4, 3.1}, {L - 0.4, 1.9}, {7.4, 1.3}, {2.6, 1.3}, {0.4, 1.9}},
            vertical(scaled(body, 0.7), body, 1.3, 3.1));
    for (double x : {3.0, 6.4})
        rect(c, p, x, 0.95, x + 0.6, 1.35, kBlack);
    for (int i = 1; i < 6; ++i)
        rect(c, p, 0.4 + i * 1.55, 1.5, 0.5 + i * 1.55, 3.1, scaled(body, 0.6));
    // Coal heaped above the top edge.
    std::vector<Point> coal = {{0.6, 3.05}};
    for (int i = 0; i <= 16; ++i) {
        const double x = 0.6 + (L - 1.2) * i / 16.0;
        coal.push_back({x, 3.2 + 0.25 * std::sin(3.14159 * i / 16.0) + 0.07 * std::sin(i * 3.7)});
    }
    coal.push_back({L - 0.6, 3.05});
    polygon(c, p, coal, rgb(0.1, 0.1, 0.11));
}

void tankWagon(Canvas& c, const Pen& p)
{
    const double L = 10.0;
    const Colour body = rgb(0.85, 0.86, 0.84);
    freightUnderframe(c, p, L, 0.4);
    // The tank on two saddles, shaded as a cylinder, with a dome and a ladder.
    rect(c, p, 1.6, 1.3, 2.4, 1.6, kBlack);
    rect(c, p, L - 2.4, 1.3, L - 1.6, 1.6, kBlack);
    roundRect(c, p, 0.45, 1.45, L - 0.45, 3.15, 0.8, [=](double, double y) {
        const double t = (y - 1.45) / 1.7;
        return scaled(body, 0.55 + 0.55 * std::sin(t * 2.8));
    });
    rect(c, p, 0.45, 2.2, L - 0.45, 2.32, rgb(0.8, 0.2, 0.1));  // stripe
    roundRect(c, p, 4.5, 3.05, 5.5, 3.45, 0.1, scaled(body, 0.8));
    rect(c, p, 4.3, 3.42, 5.7, 3.5, kBlack);
    for (int k = 0; k < 5; ++k)
        rect(c, p, 6.0, 1.5 + k * 0.35, 6.4, 1.55 + k * 0.35, kSteel);
}

// ---------------------------------------------------------------------------
// Sheets.

struct CarPicture {
    int slot;                 // 0..3
    double length;            // world units
    const char* name;
    std::function<void(Canvas&, const Pen&)> draw;
};

// Where a car of this length sits in its slot.
Pen carPen(int slot, double length)
{
    Pen p;
    const int slotX = (slot % 2) * kSlotWidth, slotY = (slot / 2) * kSlotHeight;
    p.originX = slotX + (kSlotWidth - length * kPxPerUnit) * 0.5;
    p.originY = slotY + kRailRow;
    return p;
}

struct TexRect {
    double left, top, right, bottom;
};

TexRect carTexRect(int slot, double length)
{
    const Pen p = carPen(slot, length);
    return TexRect{p.originX / kSheetWidth, (p.originY - kCarHeight * kPxPerUnit) / kSheetHeight,
                   (p.originX + length * kPxPerUnit) / kSheetWidth, p.originY / kSheetHeight};
}

Image drawSheet(const std::vector<CarPicture>& cars)
{
    Canvas c(kSheetWidth, kSheetHeight);
    for (const CarPicture& car : cars) {
        // Each car draws on its own canvas so nothing spills into another slot.
        Canvas one(kSheetWidth, kSheetHeight);
        car.draw(one, carPen(car.slot, car.length));
        const int sx0 = (car.slot % 2) * kSlotWidth * kSuper, sy0 = (car.slot / 2) * kSlotHeight * kSuper;
        for (int y = sy0; y < sy0 + kSlotHeight * kSuper; ++y)
            for (int x = sx0; x < sx0 + kSlotWidth * kSuper; ++x) {
                const size_t i = size_t(y) * c.w + x;
                c.r[i] = one.r[i], c.g[i] = one.g[i], c.b[i] = one.b[i], c.a[i] = one.a[i];
            }
    }
    return reduce(c);
}

std::vector<CarPicture> sbahnCars()
{
    return {
        {0, kEmuLength, "front car", [](Canvas& c, const Pen& p) { emuCar(c, p, Cab::Front, true); }},
        {1, kEmuLength, "middle car", [](Canvas& c, const Pen& p) { emuCar(c, p, Cab::None, false); }},
        {2, kEmuLength, "rear car", [](Canvas& c, const Pen& p) { emuCar(c, p, Cab::Rear, false); }},
        {3, kEmuLength, "middle car with pantograph",
         [](Canvas& c, const Pen& p) { emuCar(c, p, Cab::None, true); }},
    };
}

std::vector<CarPicture> steamCars()
{
    return {
        {0, kLocoLength, "locomotive", [](Canvas& c, const Pen& p) { locomotive(c, p); }},
        {1, 8.0, "tender", [](Canvas& c, const Pen& p) { tender(c, p, 8.0); }},
        {2, 10.0, "coach",
         [](Canvas& c, const Pen& p) { coach(c, p, rgb(0.36, 0.16, 0.09), rgb(0.93, 0.86, 0.68)); }},
        {3, 10.0, "coach, green",
         [](Canvas& c, const Pen& p) { coach(c, p, rgb(0.12, 0.3, 0.2), rgb(0.86, 0.84, 0.72)); }},
    };
}

std::vector<CarPicture> freightCars()
{
    return {
        {0, kDieselLength, "diesel locomotive", [](Canvas& c, const Pen& p) { dieselLocomotive(c, p); }},
        {1, 10.0, "box wagon", [](Canvas& c, const Pen& p) { boxWagon(c, p, rgb(0.55, 0.2, 0.12)); }},
        {2, 10.0, "hopper wagon", [](Canvas& c, const Pen& p) { hopperWagon(c, p); }},
        {3, 10.0, "tank wagon", [](Canvas& c, const Pen& p) { tankWagon(c, p); }},
    };
}

// One puff: overlapping soft blobs, light grey, lit from the side that the game
// shows on top (the image's bottom rows).
Image drawSmoke()
{
    Image img;
    img.w = img.h = kSmokeSize;
    img.rgb.resize(size_t(img.w) * img.h * 3);
    img.alpha.resize(size_t(img.w) * img.h);
    struct Blob {
        double x, y, r;
    };
    const Blob blobs[] = {{32, 32, 22}, {22, 38, 12}, {42, 39, 12}, {31, 43, 13}, {25, 24, 11}, {41, 25, 10}};
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double field = 0;
            for (const Blob& b : blobs) {
                const double d2 = ((px - b.x) * (px - b.x) + (py - b.y) * (py - b.y)) / (b.r * b.r);
                field += std::exp(-2.2 * d2);
            }
            // Fade to nothing well inside the border so the square never shows.
            const double edge = std::hypot(px - 32.0, py - 32.0) / 31.0;
            const double fade = std::clamp((1.0 - edge) / 0.25, 0.0, 1.0);
            const double a = std::clamp((field - 0.08) / 0.9, 0.0, 1.0) * fade;
            const double soft = a * a * (3 - 2 * a);
            const double lit = std::clamp(0.8 + 0.2 * (py / img.h) + 0.06 * field, 0.0, 1.0);
            const size_t p = size_t(y) * img.w + x;
            img.rgb[3 * p] = toByte(lit * 0.97);
            img.rgb[3 * p + 1] = toByte(lit * 0.97);
            img.rgb[3 * p + 2] = toByte(lit * 0.98);
            img.alpha[p] = toByte(soft * 0.92);
        }
    return img;
}

// ---------------------------------------------------------------------------
// Previews.

Colour checker(int x, int y)
{
    return ((x / 8 + y / 8) % 2) ? rgb(0.75, 0.85, 0.95) : rgb(0.55, 0.65, 0.75);
}

// The picture over a checkerboard, magnified by zoom.
bool previewSheet(const std::string& path, const Image& img, int zoom)
{
    const int w = img.w * zoom, h = img.h * zoom;
    std::vector<uint8_t> out(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t s = size_t(y / zoom) * img.w + x / zoom;
            const double a = img.alpha[s] / 255.0;
            const Colour bg = checker(x, y);
            const size_t o = (size_t(y) * w + x) * 3;
            out[o] = toByte(bg.r + (img.rgb[3 * s] / 255.0 - bg.r) * a);
            out[o + 1] = toByte(bg.g + (img.rgb[3 * s + 1] / 255.0 - bg.g) * a);
            out[o + 2] = toByte(bg.b + (img.rgb[3 * s + 2] / 255.0 - bg.b) * a);
        }
    return writePng(path, w, h, out);
}

// Bilinear texture lookup as OpenGL's linear filter does it (texel centres at
// half-integers, edges clamped).
void sample(const Image& img, double s, double t, double out[4])
{
    const double fx = s * img.w - 0.5, fy = t * img.h - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    for (int k = 0; k < 4; ++k)
        out[k] = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int x = std::clamp(x0 + i, 0, img.w - 1), y = std::clamp(y0 + j, 0, img.h - 1);
            const double wgt = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
            const size_t p = size_t(y) * img.w + x;
            out[0] += wgt * img.rgb[3 * p], out[1] += wgt * img.rgb[3 * p + 1];
            out[2] += wgt * img.rgb[3 * p + 2], out[3] += wgt * img.alpha[p];
        }
}

// The train as the game draws it, running right, the first car at the front
// (right), at zoom times the game's size; over sky with a deck line.
bool previewTrain(const std::string& path, const Image& img, const std::vector<int>& slots,
                  const std::vector<CarPicture>& pictures, double zoom)
{
    const double ppu = kScreenPxPerUnit * zoom;
    double total = 0;
    for (int s : slots)
        total += pictures[s].length;
    const int margin = int(2 * ppu);
    const int w = int(total * ppu) + 2 * margin, h = int(kCarHeight * ppu) + 2 * margin;
    const double rail = h - margin;
    std::vector<uint8_t> out(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour sky = y > rail ? rgb(0.45, 0.36, 0.25) : mix(rgb(0.55, 0.7, 0.9), rgb(0.8, 0.88, 0.95), y / rail);
            const size_t o = (size_t(y) * w + x) * 3;
            out[o] = toByte(sky.r), out[o + 1] = toByte(sky.g), out[o + 2] = toByte(sky.b);
        }
    double front = w - margin;  // screen x of the first car's front end
    for (int s : slots) {
        const CarPicture& car = pictures[s];
        const TexRect tr = carTexRect(car.slot, car.length);
        const double rear = front - car.length * ppu;
        for (int y = int(rail - kCarHeight * ppu); y < int(rail); ++y)
            for (int x = int(rear); x < int(front); ++x) {
                const double u = (x + 0.5 - rear) / (front - rear);        // 0 rear .. 1 front
                const double v = (rail - (y + 0.5)) / (kCarHeight * ppu);  // 0 rail .. 1 top
                double c[4];
                sample(img, tr.left + (tr.right - tr.left) * u, tr.bottom + (tr.top - tr.bottom) * v, c);
                const double a = c[3] / 255.0;
                const size_t o = (size_t(y) * w + x) * 3;
                for (int k = 0; k < 3; ++k)
                    out[o + k] = toByte(out[o + k] / 255.0 + (c[k] / 255.0 - out[o + k] / 255.0) * a);
            }
        front = rear;
    }
    return writePng(path, w, h, out);
}

void printRects(const char* train, const std::vector<CarPicture>& cars)
{
    for (const CarPicture& car : cars) {
        const TexRect r = carTexRect(car.slot, car.length);
        std::printf("%s slot %d (%s, length %g, height %g): %.9g %.9g %.9g %.9g\n", train, car.slot, car.name,
                    car.length, kCarHeight, r.left, r.top, r.right, r.bottom);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string previewDir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc) {
            previewDir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: make_bitmaps [--preview DIR]\n");
            return 1;
        }
    }
    const Image smoke = drawSmoke();
    const std::vector<CarPicture> sbahn = sbahnCars();
    const std::vector<CarPicture> steam = steamCars();
    const Image sbahnSheet = drawSheet(sbahn);
    const Image steamSheet = drawSheet(steam);
    const std::vector<CarPicture> freight = freightCars();
    const Image freightSheet = drawSheet(freight);
    bool ok = writeMaskedBmp("data/smoke.bmp", "data/smokemask.bmp", smoke) &&
              writeMaskedBmp("data/sbahn.bmp", "data/sbahnmask.bmp", sbahnSheet) &&
              writeMaskedBmp("data/steam.bmp", "data/steammask.bmp", steamSheet) &&
              writeMaskedBmp("data/freight.bmp", "data/freightmask.bmp", freightSheet);
    if (!ok)
        return 1;
    printRects("sbahn", sbahn);
    printRects("steam", steam);
    printRects("freight", freight);
    std::printf("steam chimney offset: %.9g %.9g (y squared = %.9g)\n", kLocoLength - kChimneyX,
                std::sqrt(kChimneyTop), kChimneyTop);
    if (!previewDir.empty()) {
        ok = previewSheet(previewDir + "/smoke.png", smoke, 4) &&
             previewSheet(previewDir + "/sbahn_sheet.png", sbahnSheet, 2) &&
             previewSheet(previewDir + "/steam_sheet.png", steamSheet, 2) &&
             previewTrain(previewDir + "/sbahn_train.png", sbahnSheet, {0, 1, 2}, sbahn, 1.0) &&
             previewTrain(previewDir + "/steam_train.png", steamSheet, {0, 1, 2, 3}, steam, 1.0) &&
             previewSheet(previewDir + "/freight_sheet.png", freightSheet, 2) &&
             previewTrain(previewDir + "/freight_train.png", freightSheet, {0, 1, 2, 3, 1, 2}, freight, 1.0) &&
             previewTrain(previewDir + "/sbahn_train_x2.png", sbahnSheet, {0, 1, 2}, sbahn, 2.0) &&
             previewTrain(previewDir + "/steam_train_x2.png", steamSheet, {0, 1, 2, 3}, steam, 2.0);
        if (!ok)
            return 1;
    }
    return 0;
}
