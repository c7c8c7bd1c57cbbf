// Bitmap primitives and image loaders of the skin engine.
#include "BmpUtils.h"

#include <cstring>

namespace {

// Works on bitmap pixels directly through their scan lines: sets alpha, copies or cuts out
// rectangles, turns colours gray, and loads images from files. Rectangles given to the alpha,
// 32-bit copy and extract routines are first cut to the bitmap, so the row loops stay inside its
// memory. The gray drawing routines build on these: they gray a copy, or draw through a colour
// matrix, and leave the source image as it was. Bitmaps and graphics returned by pointer belong to
// the caller.
int RowSize(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

// A rectangle cut to the bitmap's area.
TRect ClipToBitmap(const TRect& r, TBitmap* b) { return IntersectRects(r, Rect(0, 0, b->Width(), b->Height())); }

// The weights add up to 256, so the shift by 8 divides them out and 128 rounds to nearest. White
// gives (255 * 256 + 128) >> 8 = 255, so the result stays within a byte.
inline int Luma(int r, int g, int b) { return (r * 77 + g * 150 + b * 29 + 128) >> 8; }

} // namespace

void StretchDrawToDC(TGraphic* graphic, HDC dc, const TRect& rect)
{
    TCanvas canvas;
    canvas.SetHandle(dc);
    canvas.StretchDraw(rect, graphic);
    // The canvas only borrows the caller's dc, so it lets go of it before it is destroyed.
    canvas.SetHandle(nullptr);
}

void SetBitmapAlpha(TBitmap* bitmap, BYTE alpha)
{
    if (bitmap)
        SetBitmapRectAlpha(bitmap, Rect(0, 0, bitmap->Width(), bitmap->Height()), alpha);
}

void SetBitmapRectAlpha(TBitmap* bitmap, const TRect& rect, BYTE alpha)
{
    // Only 32-bit pixels have a fourth byte for alpha; other formats are left unchanged.
    if (!bitmap || bitmap->PixelFormat() != pf32bit)
        return;
    TRect r = ClipToBitmap(rect, bitmap);
    for (int y = r.top; y < r.bottom; ++y) {
        BYTE* row = static_cast<BYTE*>(bitmap->ScanLine(y));
        for (int x = r.left; x < r.right; ++x)
            row[x * 4 + 3] = alpha;
    }
}

int MovePixels(const TColor32* src, TColor32* dst, int count)
{
    // memmove, unlike memcpy, allows the two runs to overlap, as they can within one row.
    if (src != dst && count > 0)
        std::memmove(dst, src, static_cast<size_t>(count) * sizeof(TColor32));
    return count;
}

void CopyBitmapRect32(TBitmap* src, TBitmap* dst, const TRect& srcRect, int dstX, int dstY)
{
    if (!src || !dst || src->PixelFormat() != pf32bit || dst->PixelFormat() != pf32bit)
        return;
    // Cut to the source, then to the destination, moving the target point along.
    TRect r = ClipToBitmap(srcRect, src);
    // Whatever was cut from the left or top shifts the target equally. With srcRect.left = -5 and
    // dstX = 10, r.left is 0 and dstX becomes 15.
    dstX += r.left - srcRect.left;
    dstY += r.top - srcRect.top;
    TRect d = IntersectRects(Bounds(dstX, dstY, r.Width(), r.Height()), Rect(0, 0, dst->Width(), dst->Height()));
    if (d.IsEmpty() || r.IsEmpty())
        return;
    // Pixels cut off at the destination's edge must be skipped in the source too: with dstX = -3,
    // d.left is 0 and reading starts at r.left + 3.
    int sx = r.left + (d.left - dstX), sy = r.top + (d.top - dstY);
    for (int i = 0; i < d.Height(); ++i)
        MovePixels(static_cast<const TColor32*>(src->ScanLine(sy + i)) + sx,
                   static_cast<TColor32*>(dst->ScanLine(d.top + i)) + d.left, d.Width());
}

// Copies only between bitmaps of equal size and format, 24 or 32 bits; in other cases dst is left
// untouched.
void CopyBitmapPixels(TBitmap* dst, TBitmap* src)
{
    if (!dst || !src || dst->Width() != src->Width() || dst->Height() != src->Height() ||
        dst->PixelFormat() != src->PixelFormat() || src->Empty())
        return;
    if (src->PixelFormat() == pf24bit) {
        size_t bytes = static_cast<size_t>(RowSize(src->Width(), 24));
        for (int y = 0; y < src->Height(); ++y)
            std::memcpy(dst->ScanLine(y), src->ScanLine(y), bytes);
    } else if (src->PixelFormat() == pf32bit) {
        for (int y = 0; y < src->Height(); ++y)
            MovePixels(static_cast<const TColor32*>(src->ScanLine(y)), static_cast<TColor32*>(dst->ScanLine(y)), src->Width());
    }
}

bool ExtractBitmapRect(TBitmap* src, const TRect& rect, TBitmap* dst)
{
    // A format with no fixed bit count cannot be addressed by pixel, so it is refused before dst
    // is changed.
    int bits = PixelFormatBits(src->PixelFormat());
    if (bits == 0)
        return false;
    TRect r = ClipToBitmap(rect, src);
    dst->SetPixelFormat(src->PixelFormat());
    dst->SetSize(std::max<LONG>(r.Width(), 0), std::max<LONG>(r.Height(), 0));
    // Pixels of up to 8 bits are palette indexes and keep their colours only with the source's
    // table.
    if (bits <= 8)
        dst->SetColorTable(src->ColorTable());
    // A rectangle wholly outside the source still succeeds and leaves dst with size 0 by 0.
    if (r.IsEmpty())
        return true;
    for (int i = 0; i < r.Height(); ++i) {
        const BYTE* s = static_cast<const BYTE*>(src->ScanLine(r.top + i));
        BYTE* d = static_cast<BYTE*>(dst->ScanLine(i));
        if (bits >= 8) {
            std::memcpy(d, s + (bits / 8) * r.left, static_cast<size_t>(r.Width()) * (bits / 8));
            continue;
        }
        // Pixels smaller than a byte move one by one.
        const int perByte = 8 / bits, mask = (1 << bits) - 1;
        for (int x = 0; x < r.Width(); ++x) {
            int sx = r.left + x;
            // The leftmost pixel sits in the highest bits. At 4 bits, perByte is 2 and mask 15, so
            // sx = 3 reads byte 1 with shift 0, its low half.
            int value = (s[sx / perByte] >> ((perByte - 1 - sx % perByte) * bits)) & mask;
            int shift = (perByte - 1 - x % perByte) * bits;
            // Clears and sets only this pixel's bits, keeping its neighbours in the same byte.
            d[x / perByte] = static_cast<BYTE>((d[x / perByte] & ~(mask << shift)) | (value << shift));
        }
    }
    return true;
}

void GrayscaleBitmap(TBitmap* bitmap, TColor keyColour)
{
    if (!bitmap)
        return;
    // The loop below needs separate colour bytes, so other formats become 24-bit, which changes
    // the caller's bitmap.
    if (bitmap->PixelFormat() != pf24bit && bitmap->PixelFormat() != pf32bit)
        bitmap->SetPixelFormat(pf24bit);
    const bool keyed = keyColour != clNone;
    const COLORREF key = ColorToRGB(keyColour);
    const int step = bitmap->PixelFormat() == pf32bit ? 4 : 3;
    for (int y = 0; y < bitmap->Height(); ++y) {
        BYTE* p = static_cast<BYTE*>(bitmap->ScanLine(y));
        for (int x = 0; x < bitmap->Width(); ++x, p += step) {
            // Pixels are stored blue, green, red, the reverse of RGB's arguments. The fourth byte
            // of a 32-bit pixel is never touched, so alpha survives.
            COLORREF c = RGB(p[2], p[1], p[0]);
            if (keyed && c == key)
                continue;
            p[0] = p[1] = p[2] = static_cast<BYTE>(Luma(p[2], p[1], p[0]));
        }
    }
}

TBitmap* CreateGrayedBitmap(TBitmap* bitmap, const TRect& rect, BYTE mode, TColor keyColour)
{
    if (!bitmap)
        return nullptr;
    TOwned<TBitmap> grayed(New<TBitmap>());
    grayed->SetPixelFormat(mode == tkAlpha ? pf32bit : pf24bit);
    grayed->SetSize(rect.Width(), rect.Height());
    if (mode == tkAlpha) {
        // Copies raw pixels so that alpha comes along; this needs a 32-bit source, since
        // CopyBitmapRect32 ignores others.
        CopyBitmapRect32(bitmap, grayed.get(), rect, 0, 0);
        GrayscaleBitmap(grayed.get(), clNone);
    } else {
        grayed->Canvas()->CopyRect(grayed->Canvas()->ClipRect(), bitmap->Canvas(), rect);
        // A colour-keyed image keeps its key colour, so the key stays transparent.
        GrayscaleBitmap(grayed.get(), mode == tkColorKey ? keyColour : clNone);
    }
    return grayed.release();
}

void DrawGraphicGrayed(TCanvas* canvas, TGraphic* graphic, const TRect& rect)
{
    // GDI+ images are grayed while being drawn, which keeps their alpha; other graphics go through
    // a 24-bit copy.
    if (auto* gp = dynamic_cast<TGPGraphic*>(graphic)) {
        TGPImage* image = gp->Image();
        if (!image)
            throw ArgumentException("GdiplusInvalidParameter");
        TOwned<TGPGraphics> g(TGPGraphics::FromHDC(canvas->Handle()));
        TOwned<TGPImageAttributes> attr(new TGPImageAttributes);
        // BT.601 luma into red, green and blue; alpha kept.
        ColorMatrix m = {{{0.299f, 0.299f, 0.299f, 0, 0},
                          {0.587f, 0.587f, 0.587f, 0, 0},
                          {0.114f, 0.114f, 0.114f, 0, 0},
                          {0, 0, 0, 1, 0},
                          {0, 0, 0, 0, 1}}};
        attr->CheckStatus(GdipSetImageAttributesColorMatrix(attr->NativeImageAttr, Gdiplus::ColorAdjustTypeBitmap,
                                                            TRUE, &m, nullptr, Gdiplus::ColorMatrixFlagsDefault));
        TSize size = image->GetSize();
        // The source area is the whole image in pixels, scaled to fill rect.
        g->DrawImage(image, MakeRect(rect.left, rect.top, rect.Width(), rect.Height()), 0, 0, size.cx, size.cy,
                     Gdiplus::UnitPixel, attr.get());
        return;
    }
    TBitmap copy;
    try {
        copy.Assign(graphic);
        copy.SetPixelFormat(pf24bit);
    } catch (...) {
    }
    // The copy is grayed too; a transparent bitmap keeps its key colour.
    TColor key = copy.Transparent() ? static_cast<TColor>(ColorToRGB(copy.TransparentColor()) & 0xFFFFFF) : clNone;
    if (!copy.Empty())
        GrayscaleBitmap(&copy, key);
    canvas->StretchDraw(rect, &copy);
}

// Returns nullptr when the file cannot be opened or decoded, so callers must test the result.
TGPGraphic* LoadGPGraphic(const WideString& fileName)
{
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        TOwned<TGPGraphic> graphic(New<TGPGraphic>());
        graphic->SetEditable(true);
        graphic->LoadFromStream(&file);
        return graphic.release();
    } catch (...) {
        return nullptr;
    }
}

TGraphic* LoadPNGGraphic(const WideString& fileName)
{
    TOwned<TPNGImage> png;
    TBitmap* bitmap = nullptr;
    try {
        png.reset(New<TPNGImage>());
        png->LoadFromFile(fileName);
        TGPImage* image = png->Image();
        if (!image)
            return nullptr;
        UINT dims = 0;
        image->CheckStatus(GdipImageGetFrameDimensionsCount(image->NativeImage, &dims));
        // An image with more than one frame dimension stays a TPNGImage, as a plain bitmap would
        // hold a single frame.
        if (dims > 1)
            return png.release();
        bitmap = New<TBitmap>();
        bitmap->Assign(png.get());
        // Keeps 32 bits only for images flagged as having alpha; callers can tell the two apart by
        // the pixel format.
        bitmap->SetPixelFormat((image->GetFlags() & Gdiplus::ImageFlagsHasAlpha) ? pf32bit : pf24bit);
        return bitmap;
    } catch (...) {
        return bitmap;
    }
}

// Unlike the two loaders above, lets exceptions from opening or reading reach the caller. The
// result is 24-bit whatever the file holds, so no alpha is kept.
TBitmap* LoadBitmapFile(const WideString& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    TOwned<TBitmap> bitmap(New<TBitmap>());
    bitmap->LoadFromStream(&file);
    bitmap->SetPixelFormat(pf24bit);
    return bitmap.release();
}
