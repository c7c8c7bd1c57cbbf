// Nine-grid drawing of a bitmap rectangle in three transparency kinds, and the colour-key blit.
#include "BmpUtils.h"

#include <cmath>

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

// A 32-bit off-screen bitmap in a memory context, released with the object.
class TOffscreen {
public:
    TOffscreen(HDC compatible, int w, int h, int stretchMode)
    {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        FBitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        FDC = CreateCompatibleDC(compatible);
        if (FBitmap && FDC) {
            FOld = SelectObject(FDC, FBitmap);
            SetStretchBltMode(FDC, stretchMode);
        }
    }
    ~TOffscreen()
    {
        if (FDC) {
            if (FOld)
                SelectObject(FDC, FOld);
            DeleteDC(FDC);
        }
        if (FBitmap)
            DeleteObject(FBitmap);
    }
    TOffscreen(const TOffscreen&) = delete;
    TOffscreen& operator=(const TOffscreen&) = delete;
    bool Ok() const { return FBitmap && FDC && FOld; }
    operator HDC() const { return FDC; }

private:
    HBITMAP FBitmap = nullptr;
    HDC FDC = nullptr;
    HGDIOBJ FOld = nullptr;
};

using TBlit = std::function<bool(const TSlicePiece&)>;

// The pieces in the order of a kind, blitted; the success of the last blit (true for none).
bool DrawPieces(const std::vector<TSlicePiece>& pieces, std::initializer_list<TSlicePiece::TName> order, const TBlit& blit)
{
    bool result = true;
    for (TSlicePiece::TName name : order)
        for (const TSlicePiece& p : pieces)
            if (p.Name == name && p.Dest.Width() > 0 && p.Dest.Height() > 0 && p.Source.Width() > 0 && p.Source.Height() > 0)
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
    if (pieceSelector == 0 && srcMargins.Left == 0 && srcMargins.Right == 0 && srcMargins.Top == 0 && srcMargins.Bottom == 0)
        return DrawWholeBitmap(dc, destRect, srcDC, srcRect, transparencyKind, keyColour);
    if (transparencyKind > tkAlpha)
        return false;
    std::vector<TSlicePiece> pieces =
        SlicePieces(W, H, srcRect.Width(), srcRect.Height(), srcMargins, destMargins, pieceSelector);
    // The caller's clip region is narrowed for this drawing only.
    HRGN saved = nullptr;
    int hadRegion = 0;
    if (clipRect) {
        saved = CreateRectRgn(0, 0, 0, 0);
        hadRegion = GetClipRgn(dc, saved);
        IntersectClipRect(dc, clipRect->left, clipRect->top, clipRect->right, clipRect->bottom);
    }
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
    if (clipRect) {
        SelectClipRgn(dc, hadRegion == 1 ? saved : nullptr);
        DeleteObject(saved);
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
