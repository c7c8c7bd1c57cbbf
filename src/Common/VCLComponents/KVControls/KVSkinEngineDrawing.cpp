// Drawing a state: shadow passes, then the state itself, as a nine-grid of its image rectangle in
// the part's fill mode (centred, tiled, middle column or row tiled, or one draw) or as a GDI
// shape. Everything a skin file gives is checked or computed in 64 bits before it reaches GDI.
#include "KVSkinEngine.h"

// What every pass of one drawing shares.
struct TSkinItemState::TPass {
    TMargins Src;
    TMargins Dst;
    Integer FrameIndex;
    BYTE PieceSelector;
    const TRect* ClipRect;
    bool Centre;
    bool NoShrink;
    BYTE Kind;            // transparency kind of the part
    COLORREF Key;         // its key colour
    bool ExtendRight = true;
    bool ExtendBottom = true;
};

namespace {

// a / b rounded down (b > 0).
Int64 FloorDiv(Int64 a, Int64 b)
{
    Int64 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Half of v (v >= 0), a half going to the even neighbour.
Int64 HalfToEven(Int64 v)
{
    Int64 q = v / 2;
    return (v % 2 != 0 && q % 2 != 0) ? q + 1 : q;
}

// A system colour resolved; a value that names no colour (clNone) as its low 24 bits.
COLORREF GdiColor(TColor color) { return ColorToRGB(color) & 0x00FFFFFF; }

// The device context's clip region, saved and put back when the drawing ends (also on errors).
class TClipRegionSaver {
public:
    explicit TClipRegionSaver(HDC dc) : FDC(dc), FSaved(CreateRectRgn(0, 0, 0, 0))
    {
        FHad = FSaved ? GetClipRgn(dc, FSaved) : -1;
    }
    ~TClipRegionSaver()
    {
        if (FHad >= 0)
            SelectClipRgn(FDC, FHad == 1 ? FSaved : nullptr);
        if (FSaved)
            DeleteObject(FSaved);
    }
    TClipRegionSaver(const TClipRegionSaver&) = delete;
    TClipRegionSaver& operator=(const TClipRegionSaver&) = delete;
    bool Ok() const { return FHad >= 0; }

private:
    HDC FDC;
    HRGN FSaved;
    int FHad;
};

// A bitmap selected into a memory context for the draws of one pass (the nine-grid draws of all
// tiles share it, instead of selecting the bitmap once per tile).
class TSourceContext {
public:
    explicit TSourceContext(HBITMAP bitmap) : FDC(CreateCompatibleDC(nullptr))
    {
        if (FDC)
            FOld = SelectObject(FDC, bitmap);
    }
    ~TSourceContext()
    {
        if (FOld)
            SelectObject(FDC, FOld);
        if (FDC)
            DeleteDC(FDC);
    }
    TSourceContext(const TSourceContext&) = delete;
    TSourceContext& operator=(const TSourceContext&) = delete;
    bool Ok() const { return FDC && FOld; }
    operator HDC() const { return FDC; }

private:
    HDC FDC;
    HGDIOBJ FOld = nullptr;
};

// The pen and brush of a shape pass, selected for the pass and taken out (and deleted) after it.
class TPenBrushSelection {
public:
    TPenBrushSelection(HDC dc, HPEN pen, HBRUSH brush) : FDC(dc), FPen(pen), FBrush(brush)
    {
        FOldPen = SelectObject(dc, pen ? static_cast<HGDIOBJ>(pen) : GetStockObject(NULL_PEN));
        FOldBrush = SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
    }
    ~TPenBrushSelection()
    {
        if (FOldPen)
            SelectObject(FDC, FOldPen);
        if (FOldBrush)
            SelectObject(FDC, FOldBrush);
        if (FPen)
            DeleteObject(FPen);
        if (FBrush)
            DeleteObject(FBrush);
    }
    TPenBrushSelection(const TPenBrushSelection&) = delete;
    TPenBrushSelection& operator=(const TPenBrushSelection&) = delete;
    HBRUSH Brush() const { return FBrush ? FBrush : static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)); }

private:
    HDC FDC;
    HPEN FPen;
    HBRUSH FBrush;
    HGDIOBJ FOldPen;
    HGDIOBJ FOldBrush;
};

HBRUSH MakeBrush(BYTE style, COLORREF color)
{
    switch (style) {
    case 1: {
        LOGBRUSH hollow{BS_HOLLOW, 0, 0};
        return CreateBrushIndirect(&hollow);
    }
    case 2: case 3: case 4: case 5: case 6: case 7:
        // horizontal, vertical, forward and backward diagonal, cross, diagonal cross
        return CreateHatchBrush(style - 2, color);
    default:
        return CreateSolidBrush(color);
    }
}

} // namespace

TMargins SaneMargins(const TMargins& m)
{
    static constexpr int limit = 1 << 24;
    auto c = [](int v) { return std::clamp(v, -limit, limit); };
    return TMargins{c(m.Left), c(m.Right), c(m.Top), c(m.Bottom)};
}

// ---------------------------------------------------------------------------------------------
// Entries

bool TSkinItemState::Draw(TCanvas* canvas, const TRect& dest, Integer frameIndex, BYTE pieceSelector,
                          const TRect* clipRect, bool centre, bool noShrink)
{
    return DrawToDC(canvas->Handle(), dest, frameIndex, pieceSelector, clipRect, centre, noShrink);
}

bool TSkinItemState::DrawToDC(HDC dc, const TRect& dest, Integer frameIndex, BYTE pieceSelector,
                              const TRect* clipRect, bool centre, bool noShrink)
{
    return DrawEx(dc, dest, FSrcMargins->AsMargins(), FDstMargins->AsMargins(), frameIndex, pieceSelector, clipRect,
                  centre, noShrink);
}

bool TSkinItemState::DrawAt(TSkinItemState* state, TCanvas* canvas, int x, int y, Integer frameIndex,
                            BYTE pieceSelector, const TRect* clipRect)
{
    if (!state)
        return false;
    const TRect dest(x, y, Clamp32(Int64(x) + state->GetWidth()), Clamp32(Int64(y) + state->GetHeight()));
    return state->Draw(canvas, dest, frameIndex, pieceSelector, clipRect, false, false);
}

bool TSkinItemState::DrawEx(HDC dc, const TRect& dest, const TMargins& srcMargins, const TMargins& dstMargins,
                            Integer frameIndex, BYTE pieceSelector, const TRect* clipRect, bool centre, bool noShrink)
{
    TPass pass{SaneMargins(srcMargins), SaneMargins(dstMargins), frameIndex, pieceSelector, clipRect, centre, noShrink,
               FPart ? FPart->TransparentMode : BYTE(tkOpaque), GdiColor(FPart ? FPart->TransparentColor : clFuchsia)};
    if (FShadow->IsGiven())
        DrawShadow(dc, dest, pass);
    return DrawPass(dc, dest, pass, false, 0);
}

// ---------------------------------------------------------------------------------------------
// Shadows and passes

bool TSkinItemState::DrawShadow(HDC dc, const TRect& dest, TPass& pass)
{
    auto shadowPass = [&](Integer dx, Integer dy, int index) {
        // A shadow to the right or below takes the extra pixel off the shapes that follow.
        pass.ExtendRight = dx <= 0;
        pass.ExtendBottom = dy <= 0;
        const Int64 l = Int64(dest.left) + dx, t = Int64(dest.top) + dy;
        const Int64 r = Int64(dest.right) + dx, b = Int64(dest.bottom) + dy;
        if (Clamp32(l) != l || Clamp32(t) != t || Clamp32(r) != r || Clamp32(b) != b)
            return;   // beyond the coordinate range: nothing to see
        OffsetClipRgn(dc, dx, dy);
        try {
            DrawPass(dc, TRect(LONG(l), LONG(t), LONG(r), LONG(b)), pass, true, index);
        } catch (...) {
            OffsetClipRgn(dc, -dx, -dy);
            throw;
        }
        OffsetClipRgn(dc, -dx, -dy);
    };
    if (FShadow->Style == 2 && (FShadow->X2 != 0 || FShadow->Y2 != 0))
        shadowPass(FShadow->X2, FShadow->Y2, 1);
    if (FShadow->Style == 1 || FShadow->Style == 2)
        shadowPass(FShadow->X, FShadow->Y, 0);
    return true;
}

bool TSkinItemState::DrawPass(HDC dc, const TRect& dest, TPass& pass, bool shadow, int shadowIndex)
{
    if (shadow || StateType != stImage)
        return DrawShape(dc, dest, pass, shadow, shadowIndex);
    return DrawImage(dc, dest, pass);
}

// ---------------------------------------------------------------------------------------------
// Image states

bool TSkinItemState::DrawImage(HDC dc, const TRect& dest, const TPass& pass)
{
    // The bitmap first: fetching it checks the rectangle against the image.
    TBitmap* bitmap = GetBitmap();
    if (!bitmap)
        return false;
    const Int64 w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0)
        return false;
    TRect source = FAnimation->GetFrameRect(pass.FrameIndex, Rect);
    if (source.IsEmpty() || source.left < 0 || source.top < 0 || source.right > bitmap->Width() ||
        source.bottom > bitmap->Height())
        return false;   // a frame that does not lie inside the image
    TOwned<TBitmap> grayed;
    if (Grayed) {
        grayed.reset(CreateGrayedBitmap(bitmap, source, pass.Kind, FPart ? FPart->TransparentColor : clFuchsia));
        if (!grayed)
            return false;
        source.Offset(-source.left, -source.top);
        bitmap = grayed.get();
    }
    TSourceContext sourceDC(bitmap->Handle());
    if (!sourceDC.Ok())
        return false;

    // Every draw stays inside the destination (and the caller's clip rectangle).
    TClipRegionSaver clip(dc);
    if (!clip.Ok())
        return false;
    IntersectClipRect(dc, dest.left, dest.top, dest.right, dest.bottom);
    if (pass.ClipRect)
        IntersectClipRect(dc, pass.ClipRect->left, pass.ClipRect->top, pass.ClipRect->right, pass.ClipRect->bottom);
    RECT visible{};
    const bool anyVisible = GetClipBox(dc, &visible) > NULLREGION && !TRect(visible).IsEmpty();

    auto draw = [&](Int64 l, Int64 t, Int64 r, Int64 b, BYTE selector) {
        return DrawSlicedDC(dc, TRect(Clamp32(l), Clamp32(t), Clamp32(r), Clamp32(b)), sourceDC, source, pass.Src,
                            pass.Dst, pass.Kind, pass.Key, selector, pass.ClipRect);
    };
    // Runs of equal tiles: drawn once into a strip off screen and copied across where that gives
    // the same pixels, so that small tiles cost no more than large ones.
    auto tiles = [&](const TTileGrid& grid, BYTE selector) {
        return DrawSlicedTiles(dc, grid, sourceDC, source, pass.Src, pass.Dst, pass.Kind, pass.Key, selector,
                               pass.ClipRect);
    };
    const Int64 L = dest.left, T = dest.top, R = dest.right, B = dest.bottom;
    const Int64 dw = R - L, dh = B - T;
    const BYTE fill = FPart ? FPart->FillMode : BYTE(fmNotGiven);

    if (pass.Centre || fill == fmCenter) {
        if (dw >= w && dh >= h) {
            const Int64 x = L + HalfToEven(dw - w), y = T + HalfToEven(dh - h);
            return draw(x, y, x + w, y + h, pass.PieceSelector);
        }
        if (pass.NoShrink)
            return false;
        return draw(L + 1, T + 1, R - 1, B - 1, pass.PieceSelector);
    }

    bool result = true;
    switch (fill) {
    case fmTile: {
        // Whole tiles from the top-left corner; the last row and column are cut by the clip.
        if (!anyVisible)
            break;
        const Int64 rows = dh / h, cols = dw / w;
        const Int64 r0 = std::max<Int64>(0, FloorDiv(visible.top - T, h));
        const Int64 r1 = std::min(rows, FloorDiv(visible.bottom - 1 - T, h));
        const Int64 c0 = std::max<Int64>(0, FloorDiv(visible.left - L, w));
        const Int64 c1 = std::min(cols, FloorDiv(visible.right - 1 - L, w));
        result = tiles(TTileGrid{L + c0 * w, T + r0 * h, w, h, c1 - c0 + 1, r1 - r0 + 1}, pass.PieceSelector);
        break;
    }
    case fmHCenterTile:
    case fmVCenterTile: {
        // One axis: the first end into the whole rectangle, the middle tiled at its own size,
        // the far end over the last tile (pieces 3, 4, 5 across, 6, 7, 8 down).
        const bool across = fill == fmHCenterTile;
        result = draw(L, T, R, B, across ? 3 : 6);
        const Int64 step = across ? w - pass.Src.Left - pass.Src.Right : h - pass.Src.Top - pass.Src.Bottom;
        if (step > 0 && anyVisible) {
            const Int64 n = (across ? dw - pass.Dst.Left - pass.Dst.Right : dh - pass.Dst.Top - pass.Dst.Bottom) / step;
            const Int64 start = across ? L + pass.Dst.Left : T + pass.Dst.Top;
            const Int64 lo = across ? visible.left : visible.top, hi = across ? visible.right : visible.bottom;
            const Int64 i0 = std::max<Int64>(0, FloorDiv(lo - start, step));
            const Int64 i1 = std::min(n, FloorDiv(hi - 1 - start, step));
            const Int64 at = start + i0 * step, count = i1 - i0 + 1;
            const TTileGrid grid = across ? TTileGrid{at, T, step, dh, count, 1} : TTileGrid{L, at, dw, step, 1, count};
            result = tiles(grid, across ? 4 : 7) && result;
        }
        result = draw(L, T, R, B, across ? 5 : 8) && result;
        break;
    }
    default:
        result = draw(L, T, R, B, pass.PieceSelector);
        break;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Shapes (and the shadow passes of every state)

bool TSkinItemState::DrawShape(HDC dc, const TRect& dest, const TPass& pass, bool shadow, int shadowIndex)
{
    const TColor shadowColor = shadowIndex == 0 ? FShadow->Color : FShadow->Color2;
    HPEN pen = nullptr;
    if (FPen->IsGiven())
        pen = CreatePen(FPen->Style, FPen->Width, GdiColor(shadow ? shadowColor : FPen->Color));
    HBRUSH brush = nullptr;
    if (FBrush->IsGiven()) {
        try {
            brush = MakeBrush(FBrush->Style, GdiColor(shadow ? shadowColor : FBrush->Color));
        } catch (...) {
            if (pen)
                DeleteObject(pen);
            throw;
        }
    }
    TPenBrushSelection selection(dc, pen, brush);

    const LONG L = dest.left, T = dest.top, R = dest.right, B = dest.bottom;
    const LONG R1 = pass.ExtendRight ? Clamp32(Int64(R) + 1) : R;
    const LONG B1 = pass.ExtendBottom ? Clamp32(Int64(B) + 1) : B;
    POINT was{};
    GetCurrentPositionEx(dc, &was);
    switch (StateType) {
    case stImage:   // only in shadow passes
    case stBox:
        if (FFrames->IsAll()) {
            Rectangle(dc, L, T, R1, B1);
        } else {
            if (FBrush->Style != 1) {
                RECT r{L, T, R, B};
                FillRect(dc, &r, selection.Brush());
            }
            // Each edge a line whose end point is left out.
            auto line = [dc](Int64 x1, Int64 y1, Int64 x2, Int64 y2) {
                MoveToEx(dc, Clamp32(x1), Clamp32(y1), nullptr);
                LineTo(dc, Clamp32(x2), Clamp32(y2));
            };
            if (FFrames->Left)
                line(L, Int64(B) - 1, L, Int64(T) - 1);
            if (FFrames->Top)
                line(L, T, R, T);
            if (FFrames->Right)
                line(Int64(R) - 1, T, Int64(R) - 1, B);
            if (FFrames->Bottom)
                line(Int64(R) - 1, Int64(B) - 1, Int64(L) - 1, Int64(B) - 1);
        }
        break;
    case stRoundRect:
        RoundRect(dc, L, T, R1, B1, GetWidth(), GetHeight());
        break;
    case stEllipse:
        Ellipse(dc, L, T, R1, B1);
        break;
    case stHorizontalLine:
        MoveToEx(dc, L, T, nullptr);
        LineTo(dc, R, T);
        break;
    case stVerticalLine:
        MoveToEx(dc, L, T, nullptr);
        LineTo(dc, L, B);
        break;
    default:
        break;
    }
    MoveToEx(dc, was.x, was.y, nullptr);
    return false;
}
