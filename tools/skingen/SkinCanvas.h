// The skin generator's raster canvas: float RGBA pixels and shapes given as signed distance
// functions (negative inside, in pixels), so every edge is anti-aliased by its distance.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace skingen {

// A colour with straight (not premultiplied) alpha, every channel 0..1.
struct Colour {
  float r = 0, g = 0, b = 0, a = 0;
};

// 0xRRGGBB as written in the palette, with an opacity.
Colour Rgb(uint32_t rrggbb, float alpha = 1.0f);
// Linear mix of two colours, t = 0 gives a, t = 1 gives b.
Colour Mix(Colour a, Colour b, float t);
// top composited over bottom.
Colour Over(Colour top, Colour bottom);
// Luma gray of a colour, alpha kept (the engine grays disabled images the same way).
Colour Gray(Colour c);

struct Point {
  float x, y;
};

// A shape: the signed distance of a point to its outline.
using Shape = std::function<float(float x, float y)>;

Shape Circle(float cx, float cy, float r);
// A line segment of half-width r with round ends.
Shape Capsule(Point a, Point b, float r);
// Connected segments of half-width r with round joins and ends.
Shape Polyline(std::vector<Point> points, float r);
Shape RoundBox(float x0, float y0, float x1, float y1, float radius);
// A closed polygon (any winding, no self-crossings).
Shape Polygon(std::vector<Point> points);
// A stroke of half-width r along a circle, from angle a0 to a1 in radians, clockwise on
// screen (y grows downwards), with round ends.
Shape Arc(Point centre, float radius, float r, float a0, float a1);
// An ellipse outline of half-width r (approximate distance, fine for thin strokes).
Shape EllipseRing(Point centre, float rx, float ry, float r);

Shape Union(Shape a, Shape b);
Shape Subtract(Shape a, Shape b);
Shape Intersect(Shape a, Shape b);
// Grows (d > 0) or shrinks the shape.
Shape Grow(Shape s, float d);
// The shape moved by (dx, dy).
Shape Move(Shape s, float dx, float dy);

class Canvas {
 public:
  Canvas() = default;
  Canvas(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }

  Colour Pixel(int x, int y) const;
  void SetPixel(int x, int y, Colour c);

  // Replaces every pixel of a rectangle (right and bottom exclusive, clipped).
  void FillRect(int x0, int y0, int x1, int y1, Colour c);
  // Replaces every pixel of a rectangle by a colour that depends on the pixel.
  void FillRect(int x0, int y0, int x1, int y1, const std::function<Colour(int x, int y)>& c);
  // Composites a shape over the canvas, coverage from the distance at each pixel centre.
  void Paint(const Shape& s, Colour c);
  void Paint(const Shape& s, const std::function<Colour(float x, float y)>& c);
  // A soft halo outside a shape: full colour at the outline, fading out over radius pixels.
  void Glow(const Shape& s, Colour c, float radius);

  // Copies src (replacing) or composites it over this canvas with its top-left at (x, y).
  void Copy(const Canvas& src, int x, int y);
  void Overlay(const Canvas& src, int x, int y, float opacity = 1.0f);
  // The rectangle (x, y, w, h) of this canvas as a new canvas.
  Canvas Crop(int x, int y, int w, int h) const;
  // The canvas mirrored left to right, or turned a quarter (rows become columns).
  Canvas MirrorX() const;
  Canvas Transpose() const;

  // Straight 8-bit R, G, B, A bytes, row by row from the top.
  std::vector<uint8_t> Rgba8() const;
  bool IsOpaque() const;

 private:
  void Blend(int x, int y, Colour c, float coverage);

  int width_ = 0;
  int height_ = 0;
  std::vector<Colour> pixels_;  // straight alpha
};

}  // namespace skingen
