#include "SkinArt.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace skingen {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180;

// The palette: graphite surfaces, one azure accent, light glyphs, a white address field.
namespace palette {
constexpr uint32_t kNavHighlight = 0x4B5366;  // top edge of the navigation bar
constexpr uint32_t kNavTop = 0x3A414F;
constexpr uint32_t kNavBottom = 0x2A2F39;
constexpr uint32_t kNavShadow = 0x16191E;  // bottom edge
constexpr uint32_t kPanel = 0x323844;      // the plain panel
constexpr uint32_t kAccent = 0x3DA5F4;
constexpr uint32_t kAccentDeep = 0x1F7ACC;
constexpr uint32_t kAccentSoft = 0x9ED0F8;
constexpr uint32_t kGlyph = 0xCDD4DE;
constexpr uint32_t kGlyphHot = 0xFFFFFF;
constexpr uint32_t kGlyphDisabled = 0x5A6170;
constexpr uint32_t kStar = 0xF2B63C;
constexpr uint32_t kStarHot = 0xFFCF5E;
constexpr uint32_t kStarDown = 0xDDA02A;
constexpr uint32_t kMenu = 0x22262E;
constexpr uint32_t kMenuRule = 0x2B3039;
constexpr uint32_t kMenuHotTop = 0x2F5D8C;
constexpr uint32_t kMenuHotBottom = 0x274E77;
constexpr uint32_t kTrack = 0x1B1E24;
constexpr uint32_t kTrackEdge = 0x131519;
constexpr uint32_t kEditBorder = 0x12151A;
constexpr uint32_t kEditRing = 0xDCE1E8;
constexpr uint32_t kEditBorderHot = 0x6AA9E0;
constexpr uint32_t kEditRingHot = 0xE3F0FB;
constexpr uint32_t kEditBorderDisabled = 0x3A404C;
constexpr uint32_t kEditDisabled = 0xD3D8DF;
constexpr uint32_t kEditRingDisabled = 0xC6CCD4;
}  // namespace palette

// The four looks of a glyph on the navigation bar: normal, hot, pressed and disabled.
struct GlyphLook {
  Colour fill;
  Colour glow;
  float glowRadius;
};

const GlyphLook kGlyphLooks[4] = {
    {Rgb(palette::kGlyph), {}, 0},
    {Rgb(palette::kGlyphHot), Rgb(palette::kAccent, 0.75f), 2.4f},
    {Rgb(palette::kAccent), {}, 0},
    {Rgb(palette::kGlyphDisabled), {}, 0},
};

// A strip of cells side by side, one cell per state.
Canvas Strip(int cellWidth, int cellHeight, int cells, const std::function<Canvas(int state)>& draw) {
  Canvas strip(cellWidth * cells, cellHeight);
  for (int s = 0; s < cells; ++s) strip.Copy(draw(s), s * cellWidth, 0);
  return strip;
}

Canvas GlyphStrip(const Shape& shape) {
  return Strip(16, 16, 4, [&](int state) {
    Canvas c(16, 16);
    const GlyphLook& look = kGlyphLooks[state];
    if (look.glowRadius > 0) c.Glow(shape, look.glow, look.glowRadius);
    c.Paint(shape, look.fill);
    return c;
  });
}

// One colour all over.
Canvas Flat(int width, int height, uint32_t colour) {
  Canvas c(width, height);
  c.FillRect(0, 0, width, height, Rgb(colour));
  return c;
}

// Keyed bitmaps: transparent pixels become the key colour, the rest are laid over the colour
// that will lie behind them on screen, so the anti-aliased edges blend in.
Canvas Flatten(const Canvas& c, const std::function<Colour(int x, int y)>& behind) {
  Canvas out(c.Width(), c.Height());
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      Colour p = c.Pixel(x, y);
      if (std::lround(p.a * 255) == 0) {
        out.SetPixel(x, y, Rgb(kKeyColour));
        continue;
      }
      out.SetPixel(x, y, Over(p, behind(x, y)));
    }
  return out;
}

Colour Vertical(uint32_t top, uint32_t bottom, float y, float y0, float y1) {
  return Mix(Rgb(top), Rgb(bottom), std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f));
}

// --- navigation bar glyphs (16 x 16; a 2-pixel stroke centred on y = 8 covers rows 7 and 8) ---

Shape BackArrow() {
  return Union(Capsule({3.6f, 8}, {13, 8}, 1.05f), Polyline({{8.2f, 3.3f}, {3.6f, 8}, {8.2f, 12.7f}}, 1.05f));
}

Shape ForwardArrow() {
  Shape back = BackArrow();
  return [back](float x, float y) { return back(16 - x, y); };
}

Shape Home() {
  Shape roof = Polyline({{1.9f, 8.3f}, {8, 2.3f}, {14.1f, 8.3f}}, 1.05f);
  Shape body = Subtract(RoundBox(4.1f, 7.4f, 11.9f, 14.4f, 1.0f), RoundBox(6.85f, 9.7f, 9.15f, 16, 0.6f));
  return Union(roof, body);
}

Shape Refresh() {
  // A clockwise arc open at the upper right, its arrow head at the upper end pointing on.
  const Point c{7.6f, 8.4f};
  const float radius = 5.0f, a0 = 25 * kDeg, a1 = 300 * kDeg;
  Shape ring = Arc(c, radius, 1.0f, a0, a1);
  Point end{c.x + radius * std::cos(a1), c.y + radius * std::sin(a1)};
  Point t{-std::sin(a1), std::cos(a1)}, n{std::cos(a1), std::sin(a1)};
  Shape head = Grow(Polygon({{end.x + t.x * 3.4f, end.y + t.y * 3.4f},
                             {end.x + n.x * 3.2f - t.x * 0.6f, end.y + n.y * 3.2f - t.y * 0.6f},
                             {end.x - n.x * 3.2f - t.x * 0.6f, end.y - n.y * 3.2f - t.y * 0.6f}}),
                    0.2f);
  return Union(ring, head);
}

Shape Star(Point c, float outer, float inner) {
  std::vector<Point> points;
  for (int i = 0; i < 10; ++i) {
    float a = (-90 + 36 * i) * kDeg, r = i % 2 ? inner : outer;
    points.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return Polygon(points);
}

// The popular-sites button's own face (20 x 20): a star with a drop-down caret; a plate
// appears under the mouse and sinks when pressed.
Canvas FavIcon() {
  return Strip(20, 20, 4, [](int state) {
    Canvas c(20, 20);
    const float dy = state == 2 ? 1.0f : 0.0f;
    Shape plate = RoundBox(0.5f, 0.5f, 19.5f, 19.5f, 3.5f);
    Shape rim = Subtract(plate, Grow(plate, -1));
    if (state == 1) {
      c.Paint(plate, Rgb(0xFFFFFF, 0.10f));
      c.Paint(rim, Rgb(0xFFFFFF, 0.22f));
    } else if (state == 2) {
      c.Paint(plate, Rgb(0x0B0D11, 0.45f));
      c.Paint(rim, Rgb(palette::kAccent, 0.85f));
    }
    Shape star = Grow(Star({8.6f, 10.3f + dy}, 6.6f, 2.75f), 0.45f);
    Shape caret = Grow(Polygon({{15.7f, 12.3f + dy}, {19.1f, 12.3f + dy}, {17.4f, 14.5f + dy}}), 0.25f);
    const uint32_t starColour[4] = {palette::kStar, palette::kStarHot, palette::kStarDown, palette::kGlyphDisabled};
    const uint32_t caretColour[4] = {palette::kGlyph, palette::kGlyphHot, palette::kGlyphHot, palette::kGlyphDisabled};
    if (state != 3) c.Paint(Move(star, 0, 0.8f), Rgb(0x000000, 0.35f));  // soft drop shadow
    c.Paint(star, Rgb(starColour[state]));
    c.Paint(caret, Rgb(caretColour[state]));
    return c;
  });
}

// --- the address box (a keyed bitmap, 24 x 21 per state: normal, hot, focused, disabled) ---

Canvas EditStrip(const std::function<Colour(int row)>& behind) {
  struct Look {
    uint32_t border, ring, fill;
  };
  const Look looks[4] = {
      {palette::kEditBorder, palette::kEditRing, 0xFFFFFF},
      {palette::kEditBorderHot, palette::kEditRingHot, 0xFFFFFF},
      {palette::kAccent, palette::kAccentSoft, 0xFFFFFF},
      {palette::kEditBorderDisabled, palette::kEditRingDisabled, palette::kEditDisabled},
  };
  Canvas strip = Strip(24, 21, 4, [&](int state) {
    Canvas c(24, 21);
    Shape outer = RoundBox(0, 0, 24, 21, 3.5f);
    Shape inner = Grow(outer, -1);
    c.Paint(outer, Rgb(looks[state].border));
    c.Paint(inner, Rgb(looks[state].ring));
    c.Paint(Grow(inner, -1), Rgb(looks[state].fill));
    return c;
  });
  return Flatten(strip, [&](int, int y) { return behind(y); });
}

// --- the navigation bar and the plain panel (opaque bitmaps) ---

Canvas NavPanel() {
  Canvas c(48, 27);
  c.FillRect(0, 0, 48, 27, [](int, int y) { return NavPanelColour(y); });
  return c;
}

Canvas PlainPanel() {
  Canvas c = Flat(24, 24, palette::kPanel);
  c.FillRect(0, 0, 24, 1, Rgb(palette::kNavHighlight));
  c.FillRect(0, 23, 24, 24, Rgb(palette::kNavShadow));
  return c;
}

// --- the popular-sites menu ---

Canvas MenuBack() { return Flat(24, 24, palette::kMenu); }

// Rows of 26 pixels: normal (a hairline rule at the bottom) and hot (azure, with an accent bar
// at the left edge, clear of the icons that start 4 pixels in).
Canvas MenuItem() {
  Canvas c(64, 26);
  c.FillRect(0, 0, 32, 25, Rgb(palette::kMenu));
  c.FillRect(0, 25, 32, 26, Rgb(palette::kMenuRule));
  c.FillRect(32, 0, 64, 26, [](int, int y) { return Vertical(palette::kMenuHotTop, palette::kMenuHotBottom, float(y), 0, 25); });
  c.FillRect(32, 0, 64, 1, Rgb(0x3B6E9F));
  c.FillRect(32, 0, 35, 26, Rgb(palette::kAccent));
  return c;
}

// The media site's icon for the menu's fallback item: a play button. The cell is 24 wide with the
// icon in its right 16 pixels: the menu centres the cell in its 16-pixel icon column, which puts
// the icon 4 pixels from the edge and the caption 30 pixels in, like the items with icon files.
Canvas MediaSiteIcon() {
  return Strip(24, 16, 2, [](int state) {
    Canvas c(24, 16);
    Shape disc = Circle(16, 8, 7.2f);
    uint32_t top = state ? 0x86CBFB : 0x5CB6F8, bottom = state ? 0x3DA5F4 : 0x2383DA;
    c.Paint(disc, [&](float, float y) { return Vertical(top, bottom, y, 1, 15); });
    if (state) c.Paint(Subtract(disc, Grow(disc, -1)), Rgb(0xFFFFFF, 0.55f));
    c.Paint(Grow(Polygon({{13.9f, 4.9f}, {13.9f, 11.1f}, {19.3f, 8}}), 0.35f), Rgb(0xFFFFFF));
    return c;
  });
}

Canvas MenuCheck() {
  return Strip(10, 10, 2, [](int state) {
    Canvas c(10, 10);
    c.Paint(Polyline({{1.6f, 5.3f}, {4.0f, 7.7f}, {8.4f, 2.5f}}, 0.85f),
            Rgb(state ? palette::kGlyphHot : palette::kGlyph));
    return c;
  });
}

// --- the scroll bar (the menu's vertical one; horizontal parts are the same turned) ---

// Track cells, 17 x 17: the vertical track with a darker edge on its left, the horizontal one
// with it on top.
Canvas VerticalTrack() {
  Canvas c = Flat(17, 17, palette::kTrack);
  c.FillRect(0, 0, 1, 17, Rgb(palette::kTrackEdge));
  return c;
}

// Arrow-button plates, 17 x 17 per state, keyed around a rounded square.
Canvas ButtonPlates() {
  const uint32_t fill[4] = {0x272B33, 0x383E4A, palette::kAccentDeep, 0x1F2228};
  Canvas strip = Strip(17, 17, 4, [&](int state) {
    Canvas c(17, 17);
    c.Paint(RoundBox(2, 2, 15, 15, 3), Rgb(fill[state]));
    return c;
  });
  return Flatten(strip, [](int, int) { return Rgb(palette::kTrack); });
}

// Vertical thumbs, 17 x 17 per state: a pill 9 pixels wide, keyed around it.
Canvas VerticalThumbs() {
  const uint32_t fill[4] = {0x4A5160, 0x5E6677, palette::kAccent, 0x30343D};
  Canvas strip = Strip(17, 17, 4, [&](int state) {
    Canvas c(17, 17);
    c.Paint(RoundBox(4, 1, 13, 16, 4.5f), Rgb(fill[state]));
    return c;
  });
  return Flatten(strip, [](int, int) { return Rgb(palette::kTrack); });
}

// One image for every bitmap part of the scroll bar; the skin file names the cells:
//   row 0 (y 0):  arrow-button plates, states 0..3
//   row 1 (y 17): vertical thumbs, states 0..3
//   row 2 (y 34): horizontal thumbs, states 0..3
//   row 3 (y 51): vertical track (x 0), horizontal track (x 17)
Canvas ScrollBarAtlas() {
  Canvas atlas(68, 68);
  atlas.FillRect(0, 0, 68, 68, Rgb(kKeyColour));
  atlas.Copy(ButtonPlates(), 0, 0);
  Canvas thumbs = VerticalThumbs();
  atlas.Copy(thumbs, 0, 17);
  for (int s = 0; s < 4; ++s) atlas.Copy(thumbs.Crop(s * 17, 0, 17, 17).Transpose(), s * 17, 34);
  atlas.Copy(VerticalTrack(), 0, 51);
  atlas.Copy(VerticalTrack().Transpose(), 17, 51);
  return atlas;
}

// The scroll bar's glyphs, 9 x 9 cells, states 0..3 across:
//   rows up, down, left, right arrows, then the vertical and the horizontal thumb grip.
Canvas ScrollGlyphs() {
  const uint32_t arrow[4] = {0x9AA3B1, 0xFFFFFF, 0xFFFFFF, 0x464B56};
  const uint32_t grip[4] = {0x343946, 0x464D5B, 0xCFE8FC, 0x292C33};
  Canvas atlas(36, 54);
  for (int s = 0; s < 4; ++s) {
    Canvas up(9, 9);
    up.Paint(Polyline({{1.7f, 6.1f}, {4.5f, 3.3f}, {7.3f, 6.1f}}, 0.85f), Rgb(arrow[s]));
    Canvas down(9, 9);
    down.Paint(Polyline({{1.7f, 2.9f}, {4.5f, 5.7f}, {7.3f, 2.9f}}, 0.85f), Rgb(arrow[s]));
    Canvas vgrip(9, 9);
    for (float y : {2.5f, 4.5f, 6.5f}) vgrip.Paint(Capsule({2.5f, y}, {6.5f, y}, 0.5f), Rgb(grip[s]));
    atlas.Copy(up, s * 9, 0);
    atlas.Copy(down, s * 9, 9);
    atlas.Copy(up.Transpose(), s * 9, 18);
    atlas.Copy(down.Transpose(), s * 9, 27);
    atlas.Copy(vgrip, s * 9, 36);
    atlas.Copy(vgrip.Transpose(), s * 9, 45);
  }
  return atlas;
}

Canvas SizeGridBack() { return Flat(17, 17, palette::kTrack); }

// The gripper dots, 12 x 12 per state (normal, hot), drawn at the grip's bottom-right corner.
Canvas SizeGrip() {
  return Strip(12, 12, 2, [](int state) {
    Canvas c(12, 12);
    const Point dots[6] = {{9.5f, 9.5f}, {5.5f, 9.5f}, {1.5f, 9.5f}, {9.5f, 5.5f}, {5.5f, 5.5f}, {9.5f, 1.5f}};
    for (Point p : dots) c.Paint(Circle(p.x, p.y, 1.15f), Rgb(state ? 0x9AA3B1 : 0x5A6170));
    return c;
  });
}

// --- the popular sites' icons (16 x 16) ---

Canvas GlobeIcon() {
  Canvas c(16, 16);
  Shape disc = Circle(8, 8, 7.3f);
  c.Paint(disc, [](float, float y) { return Vertical(0x5AAEF5, 0x1F63BD, y, 1, 15); });
  Shape lines = Union(EllipseRing({8, 8}, 2.9f, 6.8f, 0.45f), Capsule({1, 8}, {15, 8}, 0.45f));
  lines = Union(lines, Union(Capsule({1, 4.7f}, {15, 4.7f}, 0.4f), Capsule({1, 11.3f}, {15, 11.3f}, 0.4f)));
  c.Paint(Intersect(lines, Grow(disc, -0.8f)), Rgb(0xFFFFFF, 0.78f));
  return c;
}

Canvas VideoIcon() {
  Canvas c(16, 16);
  c.Paint(RoundBox(0.5f, 2.5f, 15.5f, 13.5f, 3), [](float, float y) { return Vertical(0xF3585D, 0xC62A30, y, 2, 14); });
  c.Paint(Grow(Polygon({{6.2f, 5.4f}, {6.2f, 10.6f}, {10.8f, 8}}), 0.3f), Rgb(0xFFFFFF));
  return c;
}

Canvas NewsIcon() {
  Canvas c(16, 16);
  Shape page = RoundBox(2, 0.5f, 14, 15.5f, 1.8f);
  c.Paint(page, Rgb(0xF4F6F8));
  c.Paint(Intersect(page, [](float, float y) { return y - 4.8f; }), Rgb(0x2FA36B));
  for (float y : {7.5f, 10.0f}) c.Paint(Capsule({4.6f, y}, {11.4f, y}, 0.55f), Rgb(0x9AA3AE));
  c.Paint(Capsule({4.6f, 12.5f}, {9.0f, 12.5f}, 0.55f), Rgb(0x9AA3AE));
  return c;
}

Canvas MusicIcon() {
  Canvas c(16, 16);
  c.Paint(RoundBox(0.5f, 0.5f, 15.5f, 15.5f, 3.5f), [](float, float y) { return Vertical(0xAE70E6, 0x7138B8, y, 0, 16); });
  Shape note = Union(Circle(5.3f, 11.4f, 1.9f), Circle(11.1f, 10.2f, 1.9f));
  note = Union(note, Capsule({6.8f, 11.2f}, {6.8f, 4.6f}, 0.6f));
  note = Union(note, Capsule({12.6f, 10.0f}, {12.6f, 3.4f}, 0.6f));
  note = Union(note, Polygon({{6.2f, 3.9f}, {13.2f, 2.6f}, {13.2f, 4.8f}, {6.2f, 6.1f}}));
  c.Paint(note, Rgb(0xFFFFFF));
  return c;
}

}  // namespace

Colour NavPanelColour(int row) {
  if (row <= 0) return Rgb(palette::kNavHighlight);
  if (row >= 26) return Rgb(palette::kNavShadow);
  return Vertical(palette::kNavTop, palette::kNavBottom, float(row), 1, 25);
}

std::vector<SkinImageFile> DrawSkinImages() {
  std::vector<SkinImageFile> files = {
      // Controls.xml
      {"ENG/Panel.bmp", PlainPanel(), true},
      {"ENG/Edit.bmp", EditStrip([](int) { return Rgb(palette::kPanel); }), true},
      {"ENG/ScrollBar.bmp", ScrollBarAtlas(), true},
      {"ENG/ScrollGlyphs.png", ScrollGlyphs(), false},
      {"ENG/SizeGrid.bmp", SizeGridBack(), true},
      {"ENG/SizeGrip.png", SizeGrip(), false},
      // MediaLib.xml
      {"ENG/NavPanel.bmp", NavPanel(), true},
      {"ENG/AddressEdit.bmp", EditStrip([](int row) { return NavPanelColour(row + 3); }), true},
      {"ENG/GoBack.png", GlyphStrip(BackArrow()), false},
      {"ENG/GoForward.png", GlyphStrip(ForwardArrow()), false},
      {"ENG/GoHome.png", GlyphStrip(Home()), false},
      {"ENG/Refresh.png", GlyphStrip(Refresh()), false},
      {"ENG/FavIcon.png", FavIcon(), false},
      {"ENG/MenuBack.bmp", MenuBack(), true},
      {"ENG/MenuItem.bmp", MenuItem(), true},
      {"ENG/MenuCheck.png", MenuCheck(), false},
      {"Common/SiteIcon/MediaSite.png", MediaSiteIcon(), false},
      // The popular sites' icons, found by the program itself.
      {"Common/SiteIcon/Site0.png", GlobeIcon(), false},
      {"Common/SiteIcon/Site1.png", VideoIcon(), false},
      {"Common/SiteIcon/Site2.png", NewsIcon(), false},
      {"Common/SiteIcon/Site3.png", MusicIcon(), false},
  };
  for (const SkinImageFile& f : files)
    if (f.bmp && !f.image.IsOpaque()) throw std::runtime_error(f.path + ": a bitmap must be opaque");
  return files;
}

}  // namespace skingen
