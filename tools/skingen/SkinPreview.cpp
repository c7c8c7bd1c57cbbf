/*
 * Paints a sheet of the skin's controls in their various looks, using its own software version of
 * nine-grid stretching. DrawPreview moves a y cursor down the sheet and calls one routine for each
 * kind of control; these pick a part and a state, DrawState places it, Sliced cuts it into pieces
 * and Piece composites the pixels. All of them write to the same canvas, so the order of calls is
 * the stacking order, background first. The skin must be loaded beforehand with the items named
 * here, and the site icons must include the indices used by the menus.
 */
#include "SkinPreview.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace skingen {

namespace {

struct Rect {
  int left, top, right, bottom;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  Rect Moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
};

Rect Bounds(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

// Rectangles that do not overlap give one with right at or below left, or bottom at or below top.
// As a clip this rejects each pixel, so callers need no separate test for empty.
Rect Intersection(Rect a, Rect b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Halves go to the even neighbour: 1.5 gives 2 and 2.5 also gives 2. Centring and margin shrinking
// both use it, and std::lround would place some pieces one pixel further.
int RoundHalfEven(double v) { return int(std::nearbyint(v)); }  // the default rounding mode is to even

// Packs a colour as 0xRRGGBB for comparison with a key colour; alpha is dropped. Channels are
// rounded as in SkinModel::Load, so the pixels hidden here are those counted as key pixels there.
uint32_t Rgb8(Colour c) {
  auto ch = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

// --- drawing a state, as the engine's nine-grid does it ---

struct Source {
  const Canvas& image;
  int mode;  // 0 opaque, 1 colour key, 2 per-pixel alpha
  uint32_t key;
  bool grayed;
};

// One piece: a nearest-pixel stretch of a source rectangle into a destination rectangle.
void Piece(Canvas& dst, const Source& src, Rect clip, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  // Sliced relies on this to drop margins or centres of zero size, and it also keeps the divisions
  // below from dividing by zero.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  for (int py = 0; py < dh; ++py)
    for (int px = 0; px < dw; ++px) {
      int x = dx + px, y = dy + py;
      // Clipping skips destination pixels instead of cutting the rectangles, so a partly hidden
      // piece still samples the same source pixels as a fully visible one.
      if (x < clip.left || y < clip.top || x >= clip.right || y >= clip.bottom) continue;
      if (x < 0 || y < 0 || x >= dst.Width() || y >= dst.Height()) continue;
      // Integer division picks the source pixel: stretching 4 pixels to 10, px 0 to 2 read pixel 0
      // and px 9 reads 9 * 4 / 10 = 3, so the index stays below sw.
      Colour p = src.image.Pixel(sx + px * sw / dw, sy + py * sh / dh);
      // The key test has to precede the graying, which would change the key colour and make it
      // visible.
      if (src.mode == 1 && Rgb8(p) == src.key) continue;
      if (src.grayed) p = Gray(p);
      // Outside mode 2 the image's alpha is ignored and the pixel replaces what lies below.
      if (src.mode != 2) p.a = 1;
      dst.SetPixel(x, y, Over(p, dst.Pixel(x, y)));
    }
}

// Margins wider than the destination (size, centre DC < 0) shrink in proportion, source and
// destination alike; the source centre grows by the shortfall.
void FitMargins(int size, int DC, int& S1, int& S2, int& SC, int& D1, int& D2) {
  // DC is negative when the two margins exceed the size. The second test guards the division.
  if (DC >= 0 || D1 + D2 <= 0) return;
  int shortfall = -DC;
  // With size 5 and margins 4 and 4, DC is -3 and r is 0.375; each margin loses 1.5 rounded to 2,
  // leaving 2 and 2.
  double r = double(shortfall) / (D1 + D2);
  S1 -= RoundHalfEven(S1 * r);
  S2 -= RoundHalfEven(S2 * r);
  // Keeps the source sum intact, so the far margin still takes the outermost pixels. In a source
  // 10 wide with margins 4 and 4, the centre grows from 2 to 5 and the margins end as 3 and 2,
  // again 10 in total.
  SC += shortfall;
  D1 -= RoundHalfEven(D1 * r);
  D2 -= RoundHalfEven(D2 * r);
  // Gives a pixel lost to rounding back to the first margin: 2 and 2 in a size of 5 become 3 and
  // 2.
  if (size - S1 - S2 > 0) ++S1, ++D1;
}

// The nine pieces of a rectangle of the image, corners kept, edges and centre stretched; the
// margins shrink in proportion when the destination is smaller than they are.
void Sliced(Canvas& dst, Rect d, const Source& src, Rect s, SkinMargins m, Rect clip) {
  const int W = d.Width(), H = d.Height();
  if (W <= 0 || H <= 0) return;
  // Without margins the whole state is one stretch, and the nine pieces are not needed.
  if (!m.left && !m.right && !m.top && !m.bottom) {
    Piece(dst, src, clip, d.left, d.top, W, H, s.left, s.top, s.Width(), s.Height());
    return;
  }
  // Source and destination margins start equal, so corners are copied pixel for pixel. They are
  // kept apart because the pieces need a source size and a destination size.
  int SL = m.left, SR = m.right, ST = m.top, SB = m.bottom;
  int DL = SL, DR = SR, DT = ST, DB = SB;
  int SCW = std::max(s.Width() - SL - SR, 0), SCH = std::max(s.Height() - ST - SB, 0);
  int DCW = W - DL - DR, DCH = H - DT - DB;
  FitMargins(W, DCW, SL, SR, SCW, DL, DR);
  FitMargins(H, DCH, ST, SB, SCH, DT, DB);
  const int x = d.left, y = d.top, sx = s.left, sy = s.top;
  // Worked out again because FitMargins changes the margins but not DCW and DCH. A state 20 wide
  // with margins 4 and 4, drawn 100 wide, stretches its 12 centre pixels to 92; when the margins
  // fill the destination, the centre is 0 and its pieces drop out.
  const int CW = std::max(W - DL - DR, 0), CH = std::max(H - DT - DB, 0);
  Piece(dst, src, clip, x, y, DL, DT, sx, sy, SL, ST);
  Piece(dst, src, clip, x + W - DR, y, DR, DT, sx + SL + SCW, sy, SR, ST);
  Piece(dst, src, clip, x, y + H - DB, DL, DB, sx, sy + ST + SCH, SL, SB);
  Piece(dst, src, clip, x + W - DR, y + H - DB, DR, DB, sx + SL + SCW, sy + ST + SCH, SR, SB);
  Piece(dst, src, clip, x + DL, y, CW, DT, sx + SL, sy, SCW, ST);
  Piece(dst, src, clip, x, y + DT, DL, CH, sx, sy + ST, SL, SCH);
  Piece(dst, src, clip, x + DL, y + DT, CW, CH, sx + SL, sy + ST, SCW, SCH);
  Piece(dst, src, clip, x + W - DR, y + DT, DR, CH, sx + SL + SCW, sy + ST, SR, SCH);
  Piece(dst, src, clip, x + DL, y + H - DB, CW, DB, sx + SL, sy + ST + SCH, SCW, SB);
}

// A state to draw and whether to gray it. The pointer leads into the model's part, so it is valid
// while the model is unchanged; null means there is nothing to draw.
struct Chosen {
  const SkinState* state = nullptr;
  bool grayed = false;
};

// The state for a control's condition: disabled 3, pressed 2, hot 1, else 0; a missing or
// empty state falls back to state 0, and a disabled control without state 3 gets state 0 grayed.
Chosen FindState(const SkinPart* part, bool enabled, bool hot, bool down) {
  if (!part || part->states.empty()) return {};
  // Disabled outranks pressed, and pressed outranks hot, so a control that is both pressed and hot
  // takes state 2.
  size_t wanted = !enabled ? 3 : down ? 2 : hot ? 1 : 0;
  // With two states, a pressed control wants index 2 and gets state 0, not the hot state 1.
  if (wanted < part->states.size()) return {&part->states[wanted], false};
  if (!enabled) return {&part->states[0], true};
  return {&part->states[0], false};
}

// Turns a missing item or part into an error that names it, so the callers can use the result
// without a null test.
const SkinPart* PartOf(const SkinModel& skin, const char* item, int id = 0) {
  const SkinItem* i = skin.Item(item);
  if (!i) throw std::runtime_error(std::string("the skin has no item ") + item);
  const SkinPart* p = i->Part(id);
  if (!p) throw std::runtime_error(std::string(item) + " has no part " + std::to_string(id));
  return p;
}

// Draws a state into a rectangle; centred: at its natural size in the middle, and with
// noShrink not at all when it does not fit.
void DrawState(Canvas& dst, const SkinModel& skin, const SkinPart* part, Chosen c, Rect r, bool centre = false,
               bool noShrink = false, Rect clip = {-100000, -100000, 100000, 100000}) {
  if (!c.state) return;
  const SkinState& s = *c.state;
  // The key colour is handed on whatever the mode is; Piece looks at it in mode 1 alone.
  Source src{skin.Image(*part), part->transparentMode, part->keyColour, c.grayed};
  Rect srcRect{s.left, s.top, s.right, s.bottom};
  if (centre || part->fillMode == 3) {
    int w = s.Width(), h = s.Height();
    if (r.Width() >= w && r.Height() >= h) {
      // A 17-pixel state in 20 pixels gets an offset of 1.5 rounded to 2, and a 15-pixel one gets
      // 2.5 rounded to 2. The rectangle then has the state's own size, so nothing is stretched.
      int x = r.left + RoundHalfEven((r.Width() - w) / 2.0), y = r.top + RoundHalfEven((r.Height() - h) / 2.0);
      r = Bounds(x, y, w, h);
    } else if (noShrink) {
      return;
    } else {
      // A state that does not fit is squeezed into the rectangle less one pixel on each side. If
      // nothing is left of it, Sliced draws nothing.
      r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
  }
  Sliced(dst, r, src, srcRect, s.margins, clip);
}

// --- a small pixel font for the preview's texts (5 x 7, lower case, digits, a few signs) ---

const char* Glyph(char ch) {
  // Each string holds seven rows of five dots from the top, '1' for a set dot; DrawText reads dot
  // (col, row) at row * 5 + col, so the length must stay 35.
  static const std::pair<char, const char*> glyphs[] = {
      {'a', "00000000000111000001011111000101111"}, {'b', "10000100001011011001100011000111110"},
      {'c', "00000000000111010000100001000101110"}, {'d', "00001000010110110011100011000101111"},
      {'e', "00000000000111010001111111000001110"}, {'f', "00110010010100011100010000100001000"},
      {'g', "00000011111000110001011110000101110"}, {'h', "10000100001011011001100011000110001"},
      {'i', "00100000000110000100001000010001110"}, {'j', "00010000000011000010000101001001100"},
      {'k', "10000100001001010100110001010010010"}, {'l', "01100001000010000100001000010001110"},
      {'m', "00000000001101010101101011000110001"}, {'n', "00000000001011011001100011000110001"},
      {'o', "00000000000111010001100011000101110"}, {'p', "00000000001111010001111101000010000"},
      {'q', "00000000000110110011011110000100001"}, {'r', "00000000001011011001100001000010000"},
      {'s', "00000000000111010000011100000111110"}, {'t', "01000010001110001000010000100100110"},
      {'u', "00000000001000110001100011001101101"}, {'v', "00000000001000110001100010101000100"},
      {'w', "00000000001000110001101011010101010"}, {'x', "00000000001000101010001000101010001"},
      {'y', "00000000001000110001011110000101110"}, {'z', "00000000001111100010001000100011111"},
      {'0', "01110100011001110101110011000101110"}, {'1', "00100011000010000100001000010001110"},
      {'2', "01110100010000100010001000100011111"}, {'3', "11111000100010000010000011000101110"},
      {'4', "00010001100101010010111110001000010"}, {'5', "11111100001111000001000011000101110"},
      {'6', "00110010001000011110100011000101110"}, {'7', "11111000010001000100010000100001000"},
      {'8', "01110100011000101110100011000101110"}, {'9', "01110100011000101111000010001001100"},
      {':', "00000011000110000000011000110000000"}, {'/', "00000000010001000100010001000000000"},
      {'.', "00000000000000000000000000110001100"}, {'-', "00000000000000011111000000000000000"},
      {'(', "00010001000100001000010000010000010"}, {')', "01000001000001000010000100010001000"},
      {',', "00000000000000000000001100010001000"}, {' ', "00000000000000000000000000000000000"},
  };
  for (auto [c, bits] : glyphs)
    if (c == ch) return bits;
  // The last entry, the blank, stands in for a character without a glyph, capitals included. New
  // glyphs therefore have to go before it.
  return glyphs[sizeof(glyphs) / sizeof(glyphs[0]) - 1].second;
}

// Each character advances by 6, of which the last pixel is a gap; the final gap is not counted, so
// 4 characters measure 23.
int TextWidth(const std::string& text) { return text.empty() ? 0 : int(text.size()) * 6 - 1; }

// x and y give the top-left of the first glyph. Set dots are composited and the others leave the
// background alone, so the text needs its background drawn first.
void DrawText(Canvas& dst, int x, int y, const std::string& text, Colour colour, Rect clip = {0, 0, 100000, 100000}) {
  for (char ch : text) {
    const char* bits = Glyph(ch);
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col) {
        int px = x + col, py = y + row;
        if (bits[row * 5 + col] == '1' && px >= clip.left && py >= clip.top && px < clip.right && py < clip.bottom)
          dst.SetPixel(px, py, Over(colour, dst.Pixel(px, py)));
      }
    x += 6;
  }
}

// --- the navigation bar ---

enum class Look { Normal, Hot, Pressed, Disabled };

const char* LookName(Look look) {
  switch (look) {
    case Look::Normal: return "normal";
    case Look::Hot: return "hot";
    case Look::Pressed: return "pressed";
    default: return "disabled";
  }
}

// The bar as the form lays it out (792 wide), every control in one look.
void DrawNavBar(Canvas& dst, const SkinModel& skin, int x0, int y0, Look look, int width = 792) {
  const bool enabled = look != Look::Disabled, hot = look == Look::Hot, down = look == Look::Pressed;
  // The panel has no looks of its own here and is drawn in state 0, before the controls that lie
  // on it.
  const SkinPart* panel = PartOf(skin, "NavPanel");
  DrawState(dst, skin, panel, {&panel->states[0], false}, Bounds(x0, y0, width, 27));

  struct Button {
    int left;
    const char* glyph;
  };
  const Button buttons[] = {{3, "btnMediaLib_GoHomeIcon"},
                            {31, "btnBrowser_GoBackIcon"},
                            {59, "btnBrowser_GoForwardIcon"},
                            {87, "btnBrowser_RefreshIcon"}};
  for (const Button& b : buttons) {
    // A 16 x 16 glyph sits centred in the 20 x 20 button and moves one pixel while pressed.
    const SkinPart* part = PartOf(skin, b.glyph);
    // FindState gives a state here: PartOf has refused a missing part, and Load refuses a part
    // without states. That is why c.state is used without a test.
    Chosen c = FindState(part, enabled, hot, down);
    int offset = down ? 1 : 0;
    // A glyph 16 wide gets (20 - 16) / 2 = 2, or 3 while pressed. The rectangle has the state's
    // own size, so the glyph is not stretched.
    int gx = (20 - c.state->Width()) / 2 + offset, gy = (20 - c.state->Height()) / 2 + offset;
    DrawState(dst, skin, part, c, Bounds(x0 + b.left + gx, y0 + 4 + gy, c.state->Width(), c.state->Height()));
  }
  // The popular-sites button draws its background at its natural size, centred.
  const SkinPart* fav = PartOf(skin, "btnMediaLib_FavIcon");
  Chosen f = FindState(fav, enabled, hot, down);
  DrawState(dst, skin, fav, f,
            Bounds(x0 + 115 + (20 - f.state->Width()) / 2, y0 + 4 + (20 - f.state->Height()) / 2, f.state->Width(),
                   f.state->Height()));

  // The address box: its frame state over the whole window, the text in its client area.
  const SkinPart* edit = PartOf(skin, "AddressEdit");
  // With the bar 792 wide the box is 648 wide and ends 3 pixels before the bar does. A row of text
  // 7 high, placed 7 down, is centred in its 21 pixels.
  Rect box = Bounds(x0 + 141, y0 + 3, width - 141 - 3, 21);
  DrawState(dst, skin, edit, FindState(edit, enabled, hot, down), box);
  Colour text = enabled ? Rgb(0x000000) : Rgb(0x6D6D6D);
  DrawText(dst, box.left + 4, box.top + 7, "https://www.reelwarp.example/library", text);
}

// --- the scroll bar ---

struct BarLook {
  bool scrollable = true;
  int hot = 0;      // 0 none, 1 first arrow, 2 second arrow, 5 thumb
  int pressed = 0;  // the same codes
};

// One bar, as the scroll bar paints it: track, arrow buttons, arrow glyphs, thumb, thumb grip.
void DrawBar(Canvas& dst, const SkinModel& skin, Rect r, bool vertical, int thumbPos, int thumbSize, BarLook look) {
  const SkinItem* item = skin.Item("ScrollBar");
  // Parts 0 to 6 are the horizontal bar and 7 to 13 the vertical one, in the same order of roles.
  const int base = vertical ? 7 : 0;
  const int length = vertical ? r.Height() : r.Width(), across = vertical ? r.Width() : r.Height();
  int arrow = across;
  // Arrow buttons are square until two of them no longer fit: a bar 17 across and 30 long gets
  // arrows of 17 / 2 = 8, which leaves 14 for the track.
  if (length < 2 * arrow) arrow /= 2;
  // Maps a stretch along the bar to a rectangle of its full breadth, so the drawing below is
  // written once for both directions.
  auto along = [&](int start, int size) {
    return vertical ? Rect{r.left, r.top + start, r.right, r.top + start + size}
                    : Rect{r.left + start, r.top, r.left + start + size, r.bottom};
  };
  auto draw = [&](int role, Rect where, bool enabled, int code, bool centre, bool noShrink) {
    const SkinPart* part = item->Part(base + role);
    DrawState(dst, skin, part, FindState(part, enabled, look.hot == code, look.pressed == code), where, centre, noShrink,
              r);
  };
  const SkinPart* track = item->Part(base + 3);
  // The track fills the whole bar and must come first, as buttons and thumb lie on top of it.
  DrawState(dst, skin, track, {&track->states[0], false}, r, false, false, r);
  draw(0, along(0, arrow), look.scrollable, 1, false, false);
  draw(2, along(length - arrow, arrow), look.scrollable, 2, false, false);
  // The arrow glyphs share their buttons' codes and so change look with them. They may be squeezed
  // when the button is small, whereas the thumb's grip is left out.
  draw(4, along(0, arrow), look.scrollable, 1, true, false);
  draw(5, along(length - arrow, arrow), look.scrollable, 2, true, false);
  int trackLength = length - 2 * arrow;
  // No thumb appears when it would fill the track. thumbPos counts from the end of the first
  // arrow: in a bar 130 long and 17 across, position 24 and size 40 cover 41 to 81 of a track
  // running from 17 to 113.
  if (look.scrollable && trackLength > 0 && thumbSize < trackLength) {
    Rect thumb = along(arrow + thumbPos, thumbSize);
    draw(1, thumb, true, 5, false, false);
    draw(6, thumb, true, 5, true, true);
  }
}

// --- the popular-sites menu ---

struct MenuRow {
  std::string caption;
  int siteIcon;  // the index of the icon file, or -1 for the skin's media-site icon
};

// Returns a copy of the canvas; an index missing from the map throws std::out_of_range.
Canvas LoadedSiteIcon(const std::map<int, const Canvas*>& icons, int index) { return *icons.at(index); }

// The menu as a pop-up window: a thin dark border, the rows (26 high, the icon column 16
// wide), and when the rows do not fit, the vertical scroll bar in the non-client area.
void DrawMenu(Canvas& dst, const SkinModel& skin, const std::map<int, const Canvas*>& icons, int x, int y,
              const std::vector<MenuRow>& rows, int hotRow, int visibleRows, BarLook barLook) {
  const int imageWidth = 16, itemHeight = 26;
  int longest = 0;
  for (const MenuRow& row : rows) longest = std::max(longest, TextWidth(row.caption));
  // The longest caption sets the width: 16 characters measure 95, and 95 + 16 + 29 gives 140.
  // Short captions are held at 60 or more.
  const int width = std::max(longest + imageWidth + 29, 60);
  // A visibleRows at or above the number of rows shows them all without a bar, which is why
  // callers can pass 99.
  const bool scrolls = visibleRows < int(rows.size());
  const int clientHeight = (scrolls ? visibleRows : int(rows.size())) * itemHeight;
  const int barWidth = scrolls ? 17 : 0;
  const int height = clientHeight + 2;
  Rect window = Bounds(x, y, width + barWidth, height);  // the preview widens it by the bar
  // Fills the whole window; client is one pixel smaller on each side, so what stays uncovered
  // forms the border.
  dst.FillRect(window.left, window.top, window.right, window.bottom, Rgb(0x0A0B0D));
  Rect client = Bounds(x + 1, y + 1, width + barWidth - 2 - barWidth, clientHeight);

  const SkinPart* back = PartOf(skin, "btnMediaLib_MenuBack");
  DrawState(dst, skin, back, {&back->states[0], false}, client, false, false, client);
  const SkinPart* itemPart = PartOf(skin, "btnMediaLib_MenuItem");
  const SkinPart* iconPart = PartOf(skin, "btnMediaLib_MenuIcon");
  for (size_t i = 0; i < rows.size(); ++i) {
    // A row is as wide as the window without its bar, two pixels more than client, so its right
    // end is cut by clip and not squeezed.
    Rect row = Bounds(client.left, client.top + int(i) * itemHeight, width, itemHeight);
    // Rows beyond the visible ones are not drawn: with 5 rows shown, row 5 starts exactly at
    // client.bottom and ends the loop.
    if (row.top >= client.bottom) break;
    Rect clip = Intersection(row, client);
    bool hot = int(i) == hotRow;
    // The state is picked by index without FindState's fallback, so the item part needs a second
    // state for the hot row, and the icon part likewise.
    DrawState(dst, skin, itemPart, {&itemPart->states[hot ? 1 : 0], false}, row, false, false, clip);
    Rect icon;
    if (rows[i].siteIcon >= 0) {
      // An icon file: fitted to a 16-pixel rectangle 4 pixels in.
      icon = Bounds(row.left + (imageWidth - (itemHeight - 10)) / 2 + 4, row.top + 5, 16, 16);
      // The icon is copied one to one from its top-left 16 x 16 pixels, with no scaling, and
      // composited so the row shows through where it is transparent.
      Canvas picture = LoadedSiteIcon(icons, rows[i].siteIcon);
      for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px) {
          int X = icon.left + px, Y = icon.top + py;
          if (X >= clip.left && Y >= clip.top && X < clip.right && Y < clip.bottom)
            dst.SetPixel(X, Y, Over(picture.Pixel(px, py), dst.Pixel(X, Y)));
        }
    } else {
      // Icons from the skin keep their own size and are centred in the 16-pixel column, so the
      // caption, placed from icon.right, starts at a different x than beside an icon file.
      const SkinState& s = iconPart->states[hot ? 1 : 0];
      icon = Bounds(row.left + (imageWidth - s.Width()) / 2, row.top + (itemHeight - s.Height()) / 2, s.Width(),
                    s.Height());
      DrawState(dst, skin, iconPart, {&s, false}, icon, false, false, clip);
    }
    DrawText(dst, icon.right + 10, row.top + (itemHeight - 7) / 2, rows[i].caption, Rgb(0xFFFFFF), clip);
  }
  if (scrolls) {
    int total = int(rows.size()) * itemHeight, track = clientHeight - 2 * 17;
    // The thumb's share of the track is the visible share of the rows: 12 rows with 5 shown give
    // 130 * 96 / 312 = 40. It does not go below 17.
    int thumb = std::max(clientHeight * track / total, 17);
    DrawBar(dst, skin, Bounds(client.right, client.top, 17, clientHeight), true, 0, thumb, barLook);
  }
}

}  // namespace

// Repeats each pixel as a block of factor by factor, without smoothing: with factor 3, columns 0
// to 2 all read column 0.
Canvas Zoom(const Canvas& c, int factor) {
  Canvas out(c.Width() * factor, c.Height() * factor);
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, c.Pixel(x / factor, y / factor));
  return out;
}

Canvas DrawPreview(const SkinModel& skin, const std::map<int, const Canvas*>& siteIcons) {
  const int margin = 16, barWidth = 792;
  // The height of 900 is working space, cut to the used part at the end. The sections now end at
  // 686; new ones must stay inside 900 or be given more.
  Canvas c(barWidth + 2 * margin, 900);
  const Colour ground = Rgb(0xE6E8EC), label = Rgb(0x3A3F47);
  c.FillRect(0, 0, c.Width(), c.Height(), ground);

  // The navigation bar in each look.
  int y = 14;
  for (Look look : {Look::Normal, Look::Hot, Look::Pressed, Look::Disabled}) {
    DrawText(c, margin, y, LookName(look), label);
    DrawNavBar(c, skin, margin, y + 10, look);
    // The label's 10 pixels, the bar's 27 and a gap of 12 make each sample 49 high.
    y += 10 + 27 + 12;
  }

  // The window with its menu open under the popular-sites button.
  y += 6;
  DrawText(c, margin, y, "popular sites menu, second row hot", label);
  y += 10;
  DrawNavBar(c, skin, margin, y, Look::Normal);
  // The white page goes on before the menus so that they lie over it, as does the menu that begins
  // one pixel above its top edge.
  c.FillRect(margin, y + 27, margin + barWidth, y + 27 + 200, Rgb(0xFFFFFF));
  const std::vector<MenuRow> sites = {
      {"reelwarp.example", 0}, {"news.example", 2}, {"music.example", 3}, {"video.example", 1}};
  // The offset skips the button's top of 4, its height of 20 and a gap of 2, so the menu opens
  // just below the button and aligned with its left edge.
  DrawMenu(c, skin, siteIcons, margin + 115, y + 4 + 20 + 2, sites, 1, 99, {});
  DrawText(c, margin + 300, y + 40, "no sites configured", label);
  DrawMenu(c, skin, siteIcons, margin + 300, y + 52, {{"reelwarp", -1}}, -1, 99, {});
  DrawMenu(c, skin, siteIcons, margin + 300 + 90, y + 52, {{"reelwarp", -1}}, 0, 99, {});
  DrawText(c, margin + 540, y + 40, "many sites", label);
  std::vector<MenuRow> many;
  for (int i = 0; i < 12; ++i) many.push_back({"site" + std::to_string(i + 1) + ".example", i % 4});
  // Twelve rows with five visible bring up the scroll bar; its second arrow is hot and the third
  // row is highlighted.
  DrawMenu(c, skin, siteIcons, margin + 540, y + 52, many, 2, 5, {true, 2, 0});
  y += 27 + 200 + 14;

  // The scroll bar's parts in each look, and the size grip.
  DrawText(c, margin, y, "scroll bar: normal, hot arrow, pressed thumb, hot thumb, disabled", label);
  y += 10;
  const BarLook looks[] = {{true, 0, 0}, {true, 1, 0}, {true, 5, 5}, {true, 5, 0}, {false, 0, 0}};
  int x = margin;
  for (const BarLook& look : looks) {
    DrawBar(c, skin, Bounds(x, y, 17, 130), true, 24, 40, look);
    x += 30;
  }
  for (const BarLook& look : looks) {
    // The row number comes from the element's address within looks, so the loop has to take look
    // by reference. Five rows of 26 end at 121, inside the 130 of the vertical bars.
    DrawBar(c, skin, Bounds(x, y + (&look - looks) * 26, 220, 17), false, 60, 50, look);
  }
  // Both bars meeting at the size grip, the grip hot in the second one.
  for (int hot = 0; hot < 2; ++hot) {
    int gx = x + 250 + hot * 140, gy = y;
    c.FillRect(gx, gy, gx + 120, gy + 110, Rgb(0xFFFFFF));
    // Each bar stops 17 pixels short of the corner, leaving a 17 x 17 square for the grip.
    DrawBar(c, skin, Bounds(gx + 120 - 17, gy, 17, 110 - 17), true, 10, 30, {});
    DrawBar(c, skin, Bounds(gx, gy + 110 - 17, 120 - 17, 17), false, 20, 30, {});
    const SkinItem* grid = skin.Item("SizeGrid");
    Rect grip = Bounds(gx + 120 - 17, gy + 110 - 17, 17, 17);
    // Part 0 fills the corner as background, so it comes before part 1, which is set at its own
    // size against the bottom right.
    DrawState(c, skin, grid->Part(0), FindState(grid->Part(0), true, hot, false), grip);
    Chosen dots = FindState(grid->Part(1), true, hot, false);
    DrawState(c, skin, grid->Part(1), dots,
              Bounds(grip.right - dots.state->Width(), grip.bottom - dots.state->Height(), dots.state->Width(),
                     dots.state->Height()));
  }
  y += 130 + 14;

  // The plain panel and edit, in each look of the edit.
  DrawText(c, margin, y, "plain panel and edit: normal, hot, pressed, disabled", label);
  y += 10;
  const SkinPart* panel = PartOf(skin, "Panel");
  DrawState(c, skin, panel, {&panel->states[0], false}, Bounds(margin, y, barWidth, 41));
  const SkinPart* edit = PartOf(skin, "Edit");
  for (Look look : {Look::Normal, Look::Hot, Look::Pressed, Look::Disabled}) {
    // The enum value is the column: the edits are 180 wide and start every 195 pixels.
    int i = int(look);
    Rect box = Bounds(margin + 10 + i * 195, y + 10, 180, 21);
    DrawState(c, skin, edit, FindState(edit, look != Look::Disabled, look == Look::Hot, look == Look::Pressed), box);
    DrawText(c, box.left + 4, box.top + 7, LookName(look), look == Look::Disabled ? Rgb(0x6D6D6D) : Rgb(0x000000));
  }
  // y is the top of the last panel, so the cut keeps its 41 pixels and 14 of ground below.
  return c.Crop(0, 0, c.Width(), y + 41 + 14);
}

}  // namespace skingen
