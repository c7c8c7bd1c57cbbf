// Nine-grid drawing of a bitmap rectangle in three transparency kinds, and the colour-key blit.
#include "BmpUtils.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Rounding half to even.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

bool Selects(BYTE selector, std::initializer_list<int> set)
{
    for (int s : set)
        if (s == selector)
            return true;
    return false;
}

struct TFitted {
    TMargins Src, Dst;
    int SCW, SCH;
};

// Shrinks the margins in proportion when the destination is smaller than them.
TFitted FitMargins(int w, int h, int sw, int sh, TMargins src, TMargins dst, BYTE selector)
{
    auto fit = [](int size, int& sa, int& sb, int& da, int& db, bool applies) {
        int centre = size - da - db;
        if (centre >= 0 || da + db <= 0 || !applies)
            return;
        int d = -centre;
        double r = static_cast<double>(d) / (da + db);
        sa -= RoundEven(sa * r);
        sb -= RoundEven(sb * r);
        da -= RoundEven(da * r);
        db -= RoundEven(db * r);
        if (size - sa - sb > 0) {
            ++sa;
            ++da;
        }
    };
    fit(w, src.Left, src.Right, dst.Left, dst.Right, Selects(selector, {0, 1, 6, 7, 8}));
    fit(h, src.Top, src.Bottom, dst.Top, dst.Bottom, Selects(selector, {0, 1, 3, 4, 5}));
    // The source centre is what the margins leave of the source, so no piece reads outside it.
    return TFitted{src, dst, std::max(sw - src.Left - src.Right, 0), std::max(sh - src.Top - src.Bottom, 0)};
}

constexpr BLENDFUNCTION PerPixelAlpha{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

// A bitmap selected into a memory context of its own; both are released with the object.
class TSelectedBitmap {
public:
    TSelectedBitmap(HDC compatible, HBITMAP bitmap) : FBitmap(bitmap), FDC(CreateCompatibleDC(compatible))
    {
        if (FBitmap && FDC)
            FOld = SelectObject(FDC, FBitmap);
    }
    ~TSelectedBitmap()
    {
        if (FDC) {
            if (FOld)
                SelectObject(FDC, FOld);
            DeleteDC(FDC);
        }
        if (FBitmap)
            DeleteObject(FBitmap);
    }
    TSelectedBitmap(const TSelectedBitmap&) = delete;
    TSelectedBitmap& operator=(const TSelectedBitmap&) = delete;
    bool Ok() const { return FBitmap && FDC && FOld; }
    operator HDC() const { return FDC; }

protected:
    HBITMAP FBitmap;
    HDC FDC;
    HGDIOBJ FOld = nullptr;
};

// A 32-bit off-screen bitmap whose pixels can also be reached directly.
class TOffscreen : public TSelectedBitmap {
public:
    TOffscreen(HDC compatible, int w, int h, int stretchMode)
        : TSelectedBitmap(compatible, Make32Bit(w, h)), FWidth(w), FHeight(h)
    {
        DIBSECTION ds{};
        if (FBitmap && GetObjectW(FBitmap, sizeof ds, &ds) == static_cast<int>(sizeof ds))
            FBits = ds.dsBm.bmBits;
        if (Ok())
            SetStretchBltMode(FDC, stretchMode);
    }
    bool Ok() const { return TSelectedBitmap::Ok() && FBits; }
    // Row y from the top (the rows are stored bottom-up); call GdiFlush before reading.
    TColor32* Row(int y) const
    {
        return static_cast<TColor32*>(FBits) + static_cast<ptrdiff_t>(FHeight - 1 - y) * FWidth;
    }
    void Fill(TColor32 value) const
    {
        GdiFlush();
        std::fill_n(static_cast<TColor32*>(FBits), static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight), value);
    }

private:
    static HBITMAP Make32Bit(int w, int h)
    {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    int FWidth, FHeight;
    void* FBits = nullptr;
};

// The context's clip region narrowed to a rectangle (none: left as it is) while the object lives.
class TClipNarrowing {
public:
    TClipNarrowing(HDC dc, const TRect* rect) : FDC(dc), FNarrowed(rect != nullptr)
    {
        if (!FNarrowed)
            return;
        FSaved = CreateRectRgn(0, 0, 0, 0);
        FHadRegion = GetClipRgn(dc, FSaved);
        IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
    }
    ~TClipNarrowing()
    {
        if (!FNarrowed)
            return;
        SelectClipRgn(FDC, FHadRegion == 1 ? FSaved : nullptr);
        DeleteObject(FSaved);
    }
    TClipNarrowing(const TClipNarrowing&) = delete;
    TClipNarrowing& operator=(const TClipNarrowing&) = delete;

private:
    HDC FDC;
    bool FNarrowed;
    HRGN FSaved = nullptr;
    int FHadRegion = 0;
};

// Selector 0 without source margins draws the whole bitmap at once, without the clip rectangle.
bool DrawsWhole(BYTE selector, const TMargins& src)
{
    return selector == 0 && src.Left == 0 && src.Right == 0 && src.Top == 0 && src.Bottom == 0;
}

// Pieces with nothing to draw or nothing to draw from are left out.
bool IsDrawn(const TSlicePiece& p)
{
    return p.Dest.Width() > 0 && p.Dest.Height() > 0 && p.Source.Width() > 0 && p.Source.Height() > 0;
}

using TBlit = std::function<bool(const TSlicePiece&)>;

// The pieces in the order of a kind, blitted; the success of the last blit (true for none).
bool DrawPieces(const std::vector<TSlicePiece>& pieces, std::initializer_list<TSlicePiece::TName> order, const TBlit& blit)
{
    bool result = true;
    for (TSlicePiece::TName name : order)
        for (const TSlicePiece& p : pieces)
            if (p.Name == name && IsDrawn(p))
                result = blit(p);
    return result;
}

using N = TSlicePiece::TName;

bool DrawSlicesOpaque(HDC dc, TPoint d, HDC src, TPoint s, const std::vector<TSlicePiece>& pieces)
{
    return DrawPieces(pieces, {N::TopLeft, N::TopRight, N::BottomLeft, N::BottomRight, N::Centre, N::Top, N::Left, N::Right, N::Bottom},
                      [&](const TSlicePiece& p) {
                          return StretchBlt(dc, d.x + p.Dest.left, d.y + p.Dest.top, p.Dest.Width(), p.Dest.Height(), src,
                                            s.x + p.Source.left, s.y + p.Source.top, p.Source.Width(), p.Source.Height(),
                                            SRCCOPY) != FALSE;
                      });
}

bool DrawSlicesKeyed(HDC dc, TPoint d, HDC src, TPoint s, const std::vector<TSlicePiece>& pieces, COLORREF key)
{
    return DrawPieces(pieces, {N::TopLeft, N::TopRight, N::BottomLeft, N::BottomRight, N::Top, N::Left, N::Centre, N::Right, N::Bottom},
                      [&](const TSlicePiece& p) {
                          return ColorKeyBlt(dc, d.x + p.Dest.left, d.y + p.Dest.top, p.Dest.Width(), p.Dest.Height(), src,
                                             s.x + p.Source.left, s.y + p.Source.top, p.Source.Width(), p.Source.Height(), key);
                      });
}

bool DrawSlicesAlpha(HDC dc, TPoint d, HDC src, TPoint s, const std::vector<TSlicePiece>& pieces)
{
    return DrawPieces(pieces, {N::TopLeft, N::TopRight, N::BottomLeft, N::BottomRight, N::Top, N::Bottom, N::Left, N::Right, N::Centre},
                      [&](const TSlicePiece& p) {
                          return AlphaBlendDC(dc, d.x + p.Dest.left, d.y + p.Dest.top, p.Dest.Width(), p.Dest.Height(), src,
                                              s.x + p.Source.left, s.y + p.Source.top, p.Source.Width(), p.Source.Height(),
                                              PerPixelAlpha);
                      });
}

// The alpha kind blends into a copy of the destination area, which then goes back whole.
bool DrawSlicesOffscreen(HDC dc, TPoint d, int w, int h, HDC src, TPoint s, const std::vector<TSlicePiece>& pieces)
{
    if (w < 0 || h < 0)
        return false;
    TOffscreen off(src, std::max(w, 1), std::max(h, 1), GetStretchBltMode(dc));
    if (!off.Ok() || !BitBlt(off, 0, 0, w, h, dc, d.x, d.y, SRCCOPY))
        return false;
    DrawSlicesAlpha(off, TPoint(0, 0), src, s, pieces);
    return BitBlt(dc, d.x, d.y, w, h, off, 0, 0, SRCCOPY) != FALSE;
}

bool DrawWholeBitmap(HDC dc, const TRect& dest, HDC src, const TRect& source, BYTE kind, COLORREF key)
{
    switch (kind) {
    case tkOpaque:
        return StretchBlt(dc, dest.left, dest.top, dest.Width(), dest.Height(), src, source.left, source.top,
                          source.Width(), source.Height(), SRCCOPY) != FALSE;
    case tkColorKey:
        return ColorKeyBlt(dc, dest.left, dest.top, dest.Width(), dest.Height(), src, source.left, source.top,
                           source.Width(), source.Height(), key);
    case tkAlpha: {
        int sw = source.Width(), sh = source.Height();
        if (sw <= 0 || sh <= 0)
            return false;
        // Blended at the source's resolution, then stretched back.
        TOffscreen off(src, sw, sh, GetStretchBltMode(dc));
        if (!off.Ok() || !StretchBlt(off, 0, 0, sw, sh, dc, dest.left, dest.top, dest.Width(), dest.Height(), SRCCOPY) ||
            !AlphaBlendDC(off, 0, 0, sw, sh, src, source.left, source.top, sw, sh, PerPixelAlpha))
            return false;
        return StretchBlt(dc, dest.left, dest.top, dest.Width(), dest.Height(), off, 0, 0, sw, sh, SRCCOPY) != FALSE;
    }
    default:
        return false;
    }
}

} // namespace

std::vector<TSlicePiece> SlicePieces(int width, int height, int sourceWidth, int sourceHeight, TMargins src,
                                     TMargins dst, BYTE selector)
{
    const int W = width, H = height;
    TFitted f = FitMargins(W, H, sourceWidth, sourceHeight, src, dst, selector);
    const int SL = f.Src.Left, SR = f.Src.Right, ST = f.Src.Top, SB = f.Src.Bottom;
    const int DL = f.Dst.Left, DR = f.Dst.Right, DT = f.Dst.Top, DB = f.Dst.Bottom;
    const int SCW = f.SCW, SCH = f.SCH;
    TRect R(0, 0, W, H);
    switch (selector) {
    case 3: R = TRect(0, 0, DL, H); break;
    case 5: R = TRect(W - DR, 0, W, H); break;
    case 6: R = TRect(0, 0, W, DT); break;
    case 8: R = TRect(0, H - DB, W, H); break;
    }
    std::vector<TSlicePiece> pieces;
    auto add = [&](N name, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
        pieces.push_back({name, Bounds(dx, dy, dw, dh), Bounds(sx, sy, sw, sh)});
    };
    int uL = 0, uR = 0, uT = 0, uB = 0;
    if (Selects(selector, {0, 1, 3, 6})) {
        add(N::TopLeft, R.left, R.top, DL, DT, 0, 0, SL, ST);
        uL = DL;
        uT = DT;
    }
    if (Selects(selector, {0, 1, 5, 6})) {
        add(N::TopRight, R.right - DR, 0, DR, DT, SL + SCW, 0, SR, ST);
        uT = DT;
        uR = DR;
    }
    if (Selects(selector, {0, 1, 3, 8})) {
        add(N::BottomLeft, R.left, R.bottom - DB, DL, DB, 0, ST + SCH, SL, SB);
        uL = DL;
        uB = DB;
    }
    if (Selects(selector, {0, 1, 5, 8})) {
        add(N::BottomRight, R.right - DR, R.bottom - DB, DR, DB, SL + SCW, ST + SCH, SR, SB);
        uB = DB;
        uR = DR;
    }
    if (selector == 4) {
        uT = DT;
        uB = DB;
    }
    if (selector == 7) {
        uL = DL;
        uR = DR;
    }
    const int CW = std::max(W - uL - uR, 0), CH = std::max(H - uT - uB, 0);
    if (Selects(selector, {0, 1, 4, 6}))
        add(N::Top, uL + R.left, R.top, CW, DT, SL, 0, SCW, ST);
    if (Selects(selector, {0, 1, 3, 7}))
        add(N::Left, R.left, uT + R.top, DL, CH, 0, ST, SL, SCH);
    if (Selects(selector, {0, 2, 4, 7}))
        add(N::Centre, uL + R.left, uT + R.top, CW, CH, SL, ST, SCW, SCH);
    if (Selects(selector, {0, 1, 5, 7}))
        add(N::Right, R.right - DR, uT + R.top, DR, CH, SL + SCW, ST, SR, SCH);
    if (Selects(selector, {0, 1, 4, 8}))
        add(N::Bottom, uL + R.left, R.bottom - DB, CW, DB, SL, ST + SCH, SCW, SB);
    return pieces;
}

bool DrawSlicedDC(HDC dc, const TRect& destRect, HDC srcDC, const TRect& srcRect, const TMargins& srcMargins,
                  const TMargins& destMargins, BYTE transparencyKind, COLORREF keyColour, BYTE pieceSelector,
                  const TRect* clipRect)
{
    SetStretchBltMode(dc, COLORONCOLOR);
    const int W = destRect.Width(), H = destRect.Height();
    if (W <= 0 || H <= 0)
        return false;
    if (DrawsWhole(pieceSelector, srcMargins))
        return DrawWholeBitmap(dc, destRect, srcDC, srcRect, transparencyKind, keyColour);
    if (transparencyKind > tkAlpha)
        return false;
    std::vector<TSlicePiece> pieces =
        SlicePieces(W, H, srcRect.Width(), srcRect.Height(), srcMargins, destMargins, pieceSelector);
    // The caller's clip region is narrowed for this drawing only.
    TClipNarrowing narrowed(dc, clipRect);
    const TPoint d = destRect.TopLeft(), s = srcRect.TopLeft();
    bool result = false;
    try {
        switch (transparencyKind) {
        case tkOpaque: result = DrawSlicesOpaque(dc, d, srcDC, s, pieces); break;
        case tkColorKey: result = DrawSlicesKeyed(dc, d, srcDC, s, pieces, keyColour); break;
        default: result = DrawSlicesOffscreen(dc, d, W, H, srcDC, s, pieces); break;
        }
    } catch (...) {
        result = false;
    }
    return result;
}

bool DrawSlicedBitmap(HDC dc, const TRect& destRect, HBITMAP bitmap, const TRect& srcRect, const TMargins& srcMargins,
                      const TMargins& destMargins, BYTE transparencyKind, COLORREF keyColour, BYTE pieceSelector,
                      const TRect* clipRect)
{
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!mem)
        return false;
    HGDIOBJ old = SelectObject(mem, bitmap);
    bool result = old && DrawSlicedDC(dc, destRect, mem, srcRect, srcMargins, destMargins, transparencyKind, keyColour,
                                      pieceSelector, clipRect);
    if (old)
        SelectObject(mem, old);
    DeleteDC(mem);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Runs of tiles

namespace {

// A strip aims to cover StripReach pixels each way, holds at most StripMaxPixels, and is used
// only when it stands for StripMinTiles tiles or more; tiles beyond CoordinateReach are drawn
// one by one.
constexpr Int64 StripReach = 256;
constexpr Int64 StripMaxPixels = Int64(1) << 20;
constexpr Int64 StripMinTiles = 4;
constexpr Int64 CoordinateReach = Int64(1) << 30;

// Whether logical coordinates reach device pixels by a shift alone, left to right: then a copy
// of the strip at a place gives the pixels that drawing the tiles there gives.
bool ShiftOnlyMapping(HDC dc)
{
    return GetMapMode(dc) == MM_TEXT && GetGraphicsMode(dc) == GM_COMPATIBLE && GetLayout(dc) == 0;
}

// Whether a bitmap made compatible with the context can hold the context's own pixels, so that
// raster operations act on the same bits in both: memory contexts (their bitmap's format is
// checked against the strip's once it is made) and display contexts, whose compatible bitmaps
// share their format and palette. Left to tile-by-tile drawing: metafiles and printers, which
// keep or pass on drawing calls rather than hold pixels, and a palette display's contexts other
// than DIB sections, whose colours go through the logical palette selected into the target,
// which a strip's context does not share.
bool StripCanMatch(HDC dc)
{
    const DWORD type = GetObjectType(dc);
    if (type != OBJ_MEMDC && (type != OBJ_DC || GetDeviceCaps(dc, TECHNOLOGY) != DT_RASDISPLAY))
        return false;
    if (!(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE))
        return true;
    DIBSECTION ds{};
    return type == OBJ_MEMDC &&
           GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof ds, &ds) == static_cast<int>(sizeof ds);
}

// Whether the strip's pixels are in the target's format: depth, colour masks and colour table.
// A display context's bitmap is not its pixels; its compatible bitmaps match it by definition.
bool SamePixelFormat(HDC target, HDC strip)
{
    if (GetObjectType(target) != OBJ_MEMDC)
        return true;
    DIBSECTION a{}, b{};
    const int sa = GetObjectW(GetCurrentObject(target, OBJ_BITMAP), sizeof a, &a);
    const int sb = GetObjectW(GetCurrentObject(strip, OBJ_BITMAP), sizeof b, &b);
    if (sa != sb || sa < static_cast<int>(sizeof(BITMAP)) || a.dsBm.bmBitsPixel != b.dsBm.bmBitsPixel ||
        a.dsBm.bmPlanes != b.dsBm.bmPlanes)
        return false;
    if (sa != static_cast<int>(sizeof a))
        return true;   // device-dependent bitmaps of one depth
    if (a.dsBmih.biCompression != b.dsBmih.biCompression ||
        (a.dsBmih.biCompression == BI_BITFIELDS &&
         !std::equal(std::begin(a.dsBitfields), std::end(a.dsBitfields), std::begin(b.dsBitfields))))
        return false;
    if (a.dsBm.bmBitsPixel > 8)
        return true;
    RGBQUAD ta[256], tb[256];
    const UINT na = GetDIBColorTable(target, 0, 256, ta), nb = GetDIBColorTable(strip, 0, 256, tb);
    return na == nb && std::equal(ta, ta + na, tb, [](const RGBQUAD& x, const RGBQUAD& y) {
               return x.rgbBlue == y.rgbBlue && x.rgbGreen == y.rgbGreen && x.rgbRed == y.rgbRed;
           });
}

// A bitmap made compatible with the target, in a context that converts colours as the target's
// does (a monochrome source takes the context's text and background colours).
class TCompatibleStrip : public TSelectedBitmap {
public:
    TCompatibleStrip(HDC target, int w, int h) : TSelectedBitmap(target, CreateCompatibleBitmap(target, w, h))
    {
        if (!TSelectedBitmap::Ok())
            return;
        FMatches = SamePixelFormat(target, FDC);
        SetStretchBltMode(FDC, COLORONCOLOR);
        SetTextColor(FDC, GetTextColor(target));
        SetBkColor(FDC, GetBkColor(target));
    }
    bool Ok() const { return TSelectedBitmap::Ok() && FMatches; }

private:
    bool FMatches = false;
};

bool Overlap(const TRect& a, const TRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether one tile's drawing stays inside the tile, so that tiles never meet, and for the alpha
// kind also blends each pixel once at most and at the destination's size; covered receives the
// number of pixels it blends.
bool TileKeepsToItself(int w, int h, const TRect& srcRect, const TMargins& srcMargins, const TMargins& destMargins,
                       BYTE kind, BYTE selector, Int64& covered)
{
    covered = Int64(w) * h;
    if (DrawsWhole(selector, srcMargins))
        return kind != tkAlpha || (srcRect.Width() == w && srcRect.Height() == h);
    covered = 0;
    std::vector<TRect> blended;
    for (const TSlicePiece& p : SlicePieces(w, h, srcRect.Width(), srcRect.Height(), srcMargins, destMargins, selector)) {
        if (!IsDrawn(p))
            continue;
        if (p.Dest.left < 0 || p.Dest.top < 0 || p.Dest.right > w || p.Dest.bottom > h)
            return false;
        if (kind == tkAlpha) {
            for (const TRect& q : blended)
                if (Overlap(p.Dest, q))
                    return false;
            blended.push_back(p.Dest);
            covered += Int64(p.Dest.Width()) * p.Dest.Height();
        }
    }
    return true;
}

// Repeats the first tile of each band (bands of rows tiles high, one under another) down its
// band, doubling the run, then the first column across the whole strip.
bool RepeatFirstTile(HDC strip, int w, int h, int columns, int rows, int bands = 1)
{
    bool ok = true;
    for (int top = 0; top < bands * rows * h && ok; top += rows * h)
        for (int have = 1; have < rows && ok; have += std::min(have, rows - have))
            ok = BitBlt(strip, 0, top + have * h, w, std::min(have, rows - have) * h, strip, 0, top, SRCCOPY) != FALSE;
    for (int have = 1; have < columns && ok; have += std::min(have, columns - have))
        ok = BitBlt(strip, have * w, 0, std::min(have, columns - have) * w, bands * rows * h, strip, 0, 0, SRCCOPY) !=
             FALSE;
    return ok;
}

struct TStripPlan {
    int TileWidth, TileHeight;
    Int64 Columns, Rows;   // tiles per strip
};

// Each place of the grid that a strip (or the part of it that the grid's end leaves) covers.
template <class F>
void ForEachCopy(const TTileGrid& g, const TStripPlan& plan, F copy)
{
    for (Int64 r = 0; r < g.Rows; r += plan.Rows)
        for (Int64 c = 0; c < g.Columns; c += plan.Columns)
            copy(static_cast<int>(g.Left + c * g.Width), static_cast<int>(g.Top + r * g.Height),
                 static_cast<int>(std::min(plan.Columns, g.Columns - c) * g.Width),
                 static_cast<int>(std::min(plan.Rows, g.Rows - r) * g.Height));
}

// Opaque and colour-key tiles: every blit of a tile writes a value or combines one by AND and
// OR, so the tile turns each destination pixel d into (d AND a) OR b, where a is what the tile
// makes of all ones and b what it makes of all zeros. Two strips in the target's own format
// (so that each colour comes to the same bits there) take the tile's own draws over all ones
// and over all zeros, and each copy applies them with AND, then OR. The two are the upper and
// lower half of one bitmap, so that they are made, filled and repeated together.
bool DrawRasterStrip(HDC dc, const TTileGrid& g, const TStripPlan& plan, HDC srcDC, const TRect& srcRect,
                     const TMargins& srcMargins, const TMargins& destMargins, BYTE kind, COLORREF key, BYTE selector,
                     const TRect* clipRect, bool& result)
{
    const int w = plan.TileWidth, h = plan.TileHeight, columns = static_cast<int>(plan.Columns),
              rows = static_cast<int>(plan.Rows), sw = columns * w, sh = rows * h;
    TCompatibleStrip strip(dc, sw, 2 * sh);
    if (!strip.Ok() || !PatBlt(strip, 0, 0, sw, 2 * sh, BLACKNESS) || !PatBlt(strip, 0, 0, sw, sh, DSTINVERT))
        return false;
    const bool overOnes = DrawSlicedDC(strip, TRect(0, 0, w, h), srcDC, srcRect, srcMargins, destMargins, kind, key,
                                       selector, nullptr);
    const bool overZeros = DrawSlicedDC(strip, TRect(0, sh, w, sh + h), srcDC, srcRect, srcMargins, destMargins, kind,
                                        key, selector, nullptr);
    if (!RepeatFirstTile(strip, w, h, columns, rows, 2))
        return false;
    SetStretchBltMode(dc, COLORONCOLOR);
    TClipNarrowing narrowed(dc, DrawsWhole(selector, srcMargins) ? nullptr : clipRect);
    result = overOnes && overZeros;
    ForEachCopy(g, plan, [&](int x, int y, int cw, int ch) {
        const bool masked = BitBlt(dc, x, y, cw, ch, strip, 0, 0, SRCAND) != FALSE;
        const bool painted = BitBlt(dc, x, y, cw, ch, strip, 0, sh, SRCPAINT) != FALSE;
        result = masked && painted && result;
    });
    return true;
}

// Alpha tiles: a tile blends each pixel it covers once with a pixel of the source (checked by
// the caller), and the blend depends on nothing else. The tile's own draw from an index image,
// whose opaque pixels hold their own positions and are therefore copied, tells which source
// pixel each strip pixel is blended from; the strip then holds those pixels (fully transparent
// elsewhere) and each copy blends it as the tiles blend: through a copy of the destination.
bool DrawAlphaStrip(HDC dc, const TTileGrid& g, const TStripPlan& plan, HDC srcDC, const TRect& srcRect,
                    const TMargins& srcMargins, const TMargins& destMargins, BYTE selector, const TRect* clipRect,
                    Int64 covered, bool& result)
{
    int bw = 0, bh = 0;
    const auto* bits = static_cast<const BYTE*>(GetDCBitmapBits(srcDC, bw, bh));
    const int fw = srcRect.Width(), fh = srcRect.Height();
    POINT at{srcRect.left, srcRect.top};
    if (!bits || !ShiftOnlyMapping(srcDC) || !LPtoDP(srcDC, &at, 1) || at.x < 0 || at.y < 0 || at.x + fw > bw ||
        at.y + fh > std::abs(bh) || Int64(fw) * fh > 0xFFFFFF)
        return false;
    const int sw = static_cast<int>(plan.Columns) * plan.TileWidth, sh = static_cast<int>(plan.Rows) * plan.TileHeight;
    TOffscreen index(srcDC, fw, fh, COLORONCOLOR), strip(srcDC, sw, sh, COLORONCOLOR), back(srcDC, sw, sh, COLORONCOLOR);
    if (!index.Ok() || !strip.Ok() || !back.Ok())
        return false;
    GdiFlush();
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x)
            index.Row(y)[x] = 0xFF000000u | static_cast<TColor32>(y * fw + x);
    strip.Fill(0);
    const bool drawn = DrawSlicedDC(strip, TRect(0, 0, plan.TileWidth, plan.TileHeight), index, TRect(0, 0, fw, fh),
                                    srcMargins, destMargins, tkAlpha, 0, selector, nullptr);
    GdiFlush();
    auto source = [&](int x, int y) {
        const int row = bh > 0 ? bh - 1 - y : y;
        return reinterpret_cast<const TColor32*>(bits + static_cast<ptrdiff_t>(row) * bw * 4)[x];
    };
    Int64 found = 0;
    for (int y = 0; y < plan.TileHeight; ++y) {
        TColor32* row = strip.Row(y);
        for (int x = 0; x < plan.TileWidth; ++x) {
            const TColor32 i = row[x] & 0xFFFFFF;
            if (row[x] == 0)
                continue;
            if (row[x] >> 24 != 0xFF || i >= static_cast<TColor32>(fw * fh))
                return false;   // not a copy of the index: the blend is not what it was taken to be
            row[x] = source(at.x + static_cast<int>(i) % fw, at.y + static_cast<int>(i) / fw);
            ++found;
        }
    }
    // Every blended pixel must have been seen, or the strip would leave some out.
    if (found != covered ||
        !RepeatFirstTile(strip, plan.TileWidth, plan.TileHeight, static_cast<int>(plan.Columns), static_cast<int>(plan.Rows)))
        return false;
    SetStretchBltMode(dc, COLORONCOLOR);
    TClipNarrowing narrowed(dc, DrawsWhole(selector, srcMargins) ? nullptr : clipRect);
    result = drawn;
    ForEachCopy(g, plan, [&](int x, int y, int w, int h) {
        const bool blended = BitBlt(back, 0, 0, w, h, dc, x, y, SRCCOPY) &&
                             AlphaBlendDC(back, 0, 0, w, h, strip, 0, 0, w, h, PerPixelAlpha);
        result = blended && BitBlt(dc, x, y, w, h, back, 0, 0, SRCCOPY) && result;
    });
    return true;
}

// Draws the grid through a strip when that gives the pixels of drawing tile by tile; false, with
// nothing drawn, when it does not apply.
bool DrawTilesThroughStrip(HDC dc, const TTileGrid& g, HDC srcDC, const TRect& srcRect, const TMargins& srcMargins,
                           const TMargins& destMargins, BYTE kind, COLORREF key, BYTE selector, const TRect* clipRect,
                           bool& result)
{
    if (kind > tkAlpha || g.Width <= 0 || g.Height <= 0 || g.Width > StripMaxPixels || g.Height > StripMaxPixels ||
        g.Columns > CoordinateReach || g.Rows > CoordinateReach)
        return false;
    for (Int64 v : {g.Left, g.Top, g.Left + g.Columns * g.Width, g.Top + g.Rows * g.Height})
        if (v < -CoordinateReach || v > CoordinateReach)
            return false;
    const Int64 tile = g.Width * g.Height;
    Int64 columns = std::min(g.Columns, std::max<Int64>(1, (StripReach + g.Width - 1) / g.Width));
    Int64 rows = std::min(g.Rows, std::max<Int64>(1, (StripReach + g.Height - 1) / g.Height));
    if (columns * rows * tile > StripMaxPixels) {
        rows = std::max<Int64>(1, StripMaxPixels / (columns * tile));
        columns = std::min(columns, std::max<Int64>(1, StripMaxPixels / (rows * tile)));
    }
    if (columns * rows * tile > StripMaxPixels || columns * rows < StripMinTiles)
        return false;
    if (!ShiftOnlyMapping(dc) || (kind != tkAlpha && !StripCanMatch(dc)))
        return false;
    const TStripPlan plan{static_cast<int>(g.Width), static_cast<int>(g.Height), columns, rows};
    Int64 covered = 0;
    if (!TileKeepsToItself(plan.TileWidth, plan.TileHeight, srcRect, srcMargins, destMargins, kind, selector, covered))
        return false;
    if (kind == tkAlpha)
        return DrawAlphaStrip(dc, g, plan, srcDC, srcRect, srcMargins, destMargins, selector, clipRect, covered, result);
    return DrawRasterStrip(dc, g, plan, srcDC, srcRect, srcMargins, destMargins, kind, key, selector, clipRect, result);
}

} // namespace

bool DrawSlicedTiles(HDC dc, const TTileGrid& grid, HDC srcDC, const TRect& srcRect, const TMargins& srcMargins,
                     const TMargins& destMargins, BYTE transparencyKind, COLORREF keyColour, BYTE pieceSelector,
                     const TRect* clipRect)
{
    if (grid.Columns <= 0 || grid.Rows <= 0)
        return true;
    bool result = true;
    try {
        if (DrawTilesThroughStrip(dc, grid, srcDC, srcRect, srcMargins, destMargins, transparencyKind, keyColour,
                                  pieceSelector, clipRect, result))
            return result;
    } catch (const std::bad_alloc&) {
        // Nothing has been drawn before the strip is complete: tile by tile, then.
    }
    result = true;
    for (Int64 r = 0; r < grid.Rows; ++r)
        for (Int64 c = 0; c < grid.Columns; ++c) {
            const Int64 x = grid.Left + c * grid.Width, y = grid.Top + r * grid.Height;
            const TRect tile(Clamp32(x), Clamp32(y), Clamp32(x + grid.Width), Clamp32(y + grid.Height));
            result = DrawSlicedDC(dc, tile, srcDC, srcRect, srcMargins, destMargins, transparencyKind, keyColour,
                                  pieceSelector, clipRect) &&
                     result;
        }
    return result;
}

bool ColorKeyBlt(HDC destDC, int destX, int destY, int destWidth, int destHeight, HDC srcDC, int srcX, int srcY,
                 int srcWidth, int srcHeight, COLORREF keyColour)
{
    // Mirroring (negative destination sizes) is not offered.
    if (destWidth <= 0 || destHeight <= 0 || srcWidth < 1 || srcHeight < 1)
        return false;
    HDC screen = GetDC(nullptr);
    const int bpp = GetDeviceCaps(screen, BITSPIXEL);
    // Memory contexts and bitmaps, released in every case.
    struct TTemp {
        HDC DC = nullptr;
        HBITMAP Bitmap = nullptr;
        HGDIOBJ Old = nullptr;
        ~TTemp()
        {
            if (DC && Old)
                SelectObject(DC, Old);
            if (DC)
                DeleteDC(DC);
            if (Bitmap)
                DeleteObject(Bitmap);
        }
        bool Make(HDC compatible, HBITMAP bitmap)
        {
            Bitmap = bitmap;
            DC = CreateCompatibleDC(compatible);
            if (!Bitmap || !DC)
                return false;
            Old = SelectObject(DC, Bitmap);
            return Old != nullptr;
        }
    } color, mask, stretchedMask, stretchedColor;
    const int dw = destWidth, dh = destHeight;
    // The source's colours are copied into 24 bits, so that the alpha byte of a 32-bit source
    // takes no part in the comparison with the key colour.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = srcWidth;
    info.bmiHeader.biHeight = srcHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bool ok = color.Make(screen, CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0)) &&
              BitBlt(color.DC, 0, 0, srcWidth, srcHeight, srcDC, srcX, srcY, SRCCOPY) &&
              mask.Make(screen, CreateBitmap(srcWidth, srcHeight, 1, 1, nullptr));
    if (ok) {
        // Mask bits are 1 exactly where the source pixel is the key colour.
        SetBkColor(mask.DC, RGB(0, 0, 0));
        SetTextColor(mask.DC, RGB(255, 255, 255));
        PatBlt(mask.DC, 0, 0, srcWidth, srcHeight, BLACKNESS);
        SetBkColor(color.DC, keyColour);
        BitBlt(mask.DC, 0, 0, srcWidth, srcHeight, color.DC, 0, 0, SRCINVERT);
        // Key pixels of the colour copy become black.
        SetBkColor(color.DC, RGB(0, 0, 0));
        SetTextColor(color.DC, RGB(255, 255, 255));
        BitBlt(color.DC, 0, 0, srcWidth, srcHeight, mask.DC, 0, 0, SRCAND);
        ok = stretchedMask.Make(screen, CreateBitmap(dw, dh, 1, bpp, nullptr)) &&
             stretchedColor.Make(screen, CreateBitmap(dw, dh, 1, bpp, nullptr));
    }
    ReleaseDC(nullptr, screen);
    if (!ok)
        return false;
    SetStretchBltMode(stretchedMask.DC, COLORONCOLOR);
    StretchBlt(stretchedMask.DC, 0, 0, destWidth, destHeight, mask.DC, 0, 0, srcWidth, srcHeight, SRCCOPY);
    StretchBlt(stretchedColor.DC, 0, 0, destWidth, destHeight, color.DC, 0, 0, srcWidth, srcHeight, SRCCOPY);
    BitBlt(destDC, destX, destY, dw, dh, stretchedMask.DC, 0, 0, SRCAND);
    return BitBlt(destDC, destX, destY, dw, dh, stretchedColor.DC, 0, 0, SRCPAINT) != FALSE;
}
