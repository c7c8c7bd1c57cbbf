/*
 * Draws anti-aliased images in memory from shapes held as functions. A shape takes a point in
 * pixels and returns a signed distance to its edge, negative inside; the combining functions wrap
 * such functions in new ones, so nothing is computed until a canvas samples them. Painting and
 * glowing walk the whole canvas, sample at pixel centres, turn the distance into coverage and
 * blend the colour over what is already there, so the order of calls decides what ends up on top.
 * Colours stay in floating point with alpha kept separate, and are rounded to bytes only on export
 * or when a byte-level test needs it.
 */
#include "SkinCanvas.h"

#include <algorithm>
#include <cmath>

namespace skingen {

namespace {

constexpr float kPi = 3.14159265358979f;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

// Clamping first keeps the cast in range; 0.5 gives 127.5, which rounds to 128.
uint8_t To8(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

}  // namespace

Colour Rgb(uint32_t rrggbb, float alpha) {
  return {((rrggbb >> 16) & 0xFF) / 255.0f, ((rrggbb >> 8) & 0xFF) / 255.0f, (rrggbb & 0xFF) / 255.0f,
          alpha};
}

Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The sum is weighted by alpha, then divided by the resulting alpha because colours are not
// premultiplied. White at alpha 0.5 over opaque black gives alpha 1 and channels of 0.5. The early
// return avoids dividing by zero.
Colour Over(Colour top, Colour bottom) {
  float a = top.a + bottom.a * (1 - top.a);
  if (a <= 0) return {};
  auto channel = [&](float t, float b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
  return {channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

Colour Gray(Colour c) {
  int r = To8(c.r), g = To8(c.g), b = To8(c.b);
  // The weights add up to 256, so white stays 255 after the shift; 128 rounds to nearest.
  float y = ((r * 77 + g * 150 + b * 29 + 128) >> 8) / 255.0f;
  return {y, y, y, c.a};
}

Shape Circle(float cx, float cy, float r) {
  return [=](float x, float y) { return Length(x - cx, y - cy) - r; };
}

Shape Capsule(Point a, Point b, float r) {
  return [=](float x, float y) {
    float px = x - a.x, py = y - a.y, ex = b.x - a.x, ey = b.y - a.y;
    float len2 = ex * ex + ey * ey;
    // The nearest point on the segment, as a fraction from a to b; a zero-length segment becomes a
    // circle.
    float t = len2 > 0 ? Clamp01((px * ex + py * ey) / len2) : 0.0f;
    return Length(px - ex * t, py - ey * t) - r;
  };
}

Shape Polyline(std::vector<Point> points, float r) {
  return [points = std::move(points), r](float x, float y) {
    // With fewer than two points this large distance stands, and nothing is painted.
    float d = 1e9f;
    for (size_t i = 1; i < points.size(); ++i) d = std::min(d, Capsule(points[i - 1], points[i], r)(x, y));
    return d;
  };
}

Shape RoundBox(float x0, float y0, float x1, float y1, float radius) {
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
  return [=](float x, float y) {
    // Measures from a core box shrunk by the radius, so corners come out round. At the centre of a
    // 24 x 21 box with radius 3.5, qx is -8.5 and qy is -7, giving -7 - 3.5 = -10.5, the distance
    // to the nearest side.
    float qx = std::abs(x - cx) - (hx - radius), qy = std::abs(y - cy) - (hy - radius);
    return Length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}

// Keeps the smallest squared distance to an edge and flips the sign at each crossing, so either
// winding works. It needs at least one point, and neighbouring points must differ because the
// squared edge length is a divisor.
Shape Polygon(std::vector<Point> v) {
  return [v = std::move(v)](float x, float y) {
    size_t n = v.size();
    float d = (x - v[0].x) * (x - v[0].x) + (y - v[0].y) * (y - v[0].y);
    float s = 1.0f;
    for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
      float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
      float wx = x - v[i].x, wy = y - v[i].y;
      float t = Clamp01((wx * ex + wy * ey) / (ex * ex + ey * ey));
      float bx = wx - ex * t, by = wy - ey * t;
      d = std::min(d, bx * bx + by * by);
      // One end of the edge's y range is included and the other is not, so a vertex shared by two
      // edges is not counted twice.
      bool c1 = y >= v[i].y, c2 = y < v[j].y, c3 = ex * wy > ey * wx;
      if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
  };
}

Shape Arc(Point c, float radius, float r, float a0, float a1) {
  Point p0{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
  Point p1{c.x + radius * std::cos(a1), c.y + radius * std::sin(a1)};
  float sweep = a1 - a0;
  return [=](float x, float y) {
    float rel = std::atan2(y - c.y, x - c.x) - a0;
    // Brings the angle into one turn from a0. For an arc from 25 to 300 degrees, a point at -90
    // gives -115, then 245, which is within the sweep of 275. Points beyond the sweep measure to
    // the nearer end, giving round caps.
    rel = std::fmod(rel, 2 * kPi);
    if (rel < 0) rel += 2 * kPi;
    if (rel <= sweep) return std::abs(Length(x - c.x, y - c.y) - radius) - r;
    return std::min(Length(x - p0.x, y - p0.y), Length(x - p1.x, y - p1.y)) - r;
  };
}

Shape EllipseRing(Point c, float rx, float ry, float r) {
  return [=](float x, float y) {
    float u = (x - c.x) / rx, v = (y - c.y) / ry;
    float k = Length(u, v);
    // Avoids dividing by zero at the centre.
    if (k < 1e-6f) return std::min(rx, ry) - r;
    // Dividing by the gradient's length turns the scaled offset into approximate pixels; when rx
    // equals ry the result is exact.
    float grad = Length(u / rx, v / ry) / k;
    return std::abs((k - 1) / grad) - r;
  };
}

Shape Union(Shape a, Shape b) {
  return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Shape Subtract(Shape a, Shape b) {
  return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

Shape Intersect(Shape a, Shape b) {
  return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

// Moves the edge outwards by d, or inwards when d is negative: a rounded box of radius 3.5 grown
// by -1 has corners of radius 2.5.
Shape Grow(Shape s, float d) {
  return [=](float x, float y) { return s(x, y) - d; };
}

Shape Move(Shape s, float dx, float dy) {
  return [=](float x, float y) { return s(x - dx, y - dy); };
}

Canvas::Canvas(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {}

// Unlike SetPixel this does not check bounds, so the coordinates must lie on the canvas.
Colour Canvas::Pixel(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }

void Canvas::SetPixel(int x, int y, Colour c) {
  if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[size_t(y) * width_ + x] = c;
}

void Canvas::FillRect(int x0, int y0, int x1, int y1, Colour c) {
  FillRect(x0, y0, x1, y1, [c](int, int) { return c; });
}

// Replaces pixels, alpha included, rather than blending; x1 and y1 are exclusive.
void Canvas::FillRect(int x0, int y0, int x1, int y1, const std::function<Colour(int, int)>& c) {
  for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) pixels_[size_t(y) * width_ + x] = c(x, y);
}

// Does no bounds check; callers pass only pixels on the canvas.
void Canvas::Blend(int x, int y, Colour c, float coverage) {
  c.a = Clamp01(c.a * coverage);
  if (c.a <= 0) return;
  Colour& d = pixels_[size_t(y) * width_ + x];
  d = skingen::Over(c, d);
}

void Canvas::Paint(const Shape& s, Colour c) {
  Paint(s, [c](float, float) { return c; });
}

void Canvas::Paint(const Shape& s, const std::function<Colour(float, float)>& c) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      float px = x + 0.5f, py = y + 0.5f;
      // A ramp one pixel wide: distance -0.5 gives full coverage, 0 gives half and 0.5 none. Edges
      // on whole coordinates therefore stay sharp.
      float coverage = Clamp01(0.5f - s(px, py));
      if (coverage > 0) Blend(x, y, c(px, py), coverage);
    }
}

void Canvas::Glow(const Shape& s, Colour c, float radius) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      float d = s(x + 0.5f, y + 0.5f);
      // The inside is left untouched, and a radius of zero draws nothing.
      if (d <= 0 || d >= radius) continue;
      // Squared falloff: at half the radius the strength is 0.25.
      float t = 1 - d / radius;
      Blend(x, y, c, t * t);
    }
}

// Transparent source pixels also overwrite the target; SetPixel clips whatever falls outside.
void Canvas::Copy(const Canvas& src, int x, int y) {
  for (int sy = 0; sy < src.height_; ++sy)
    for (int sx = 0; sx < src.width_; ++sx) SetPixel(x + sx, y + sy, src.Pixel(sx, sy));
}

void Canvas::Overlay(const Canvas& src, int x, int y, float opacity) {
  for (int sy = 0; sy < src.height_; ++sy)
    for (int sx = 0; sx < src.width_; ++sx) {
      int dx = x + sx, dy = y + sy;
      if (dx >= 0 && dy >= 0 && dx < width_ && dy < height_) Blend(dx, dy, src.Pixel(sx, sy), opacity);
    }
}

// The rectangle must lie within this canvas, since Pixel reads it unchecked.
Canvas Canvas::Crop(int x, int y, int w, int h) const {
  Canvas out(w, h);
  for (int sy = 0; sy < h; ++sy)
    for (int sx = 0; sx < w; ++sx) out.SetPixel(sx, sy, Pixel(x + sx, y + sy));
  return out;
}

Canvas Canvas::MirrorX() const {
  Canvas out(width_, height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) out.SetPixel(width_ - 1 - x, y, Pixel(x, y));
  return out;
}

// Swaps x and y, so an upward arrow becomes a left one and a downward arrow a right one.
Canvas Canvas::Transpose() const {
  Canvas out(height_, width_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) out.SetPixel(y, x, Pixel(x, y));
  return out;
}

std::vector<uint8_t> Canvas::Rgba8() const {
  std::vector<uint8_t> out;
  out.reserve(pixels_.size() * 4);
  for (const Colour& c : pixels_) {
    uint8_t a = To8(c.a);
    // Fully transparent pixels carry black, so no stray colour shows where alpha is ignored.
    out.push_back(a ? To8(c.r) : 0);
    out.push_back(a ? To8(c.g) : 0);
    out.push_back(a ? To8(c.b) : 0);
    out.push_back(a);
  }
  return out;
}

// Tests the rounded byte, so an alpha of 0.999 still passes.
bool Canvas::IsOpaque() const {
  return std::all_of(pixels_.begin(), pixels_.end(), [](const Colour& c) { return To8(c.a) == 255; });
}

}  // namespace skingen
