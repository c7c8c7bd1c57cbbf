// Bitmap and device-context primitives of the skin engine: row copies and extraction, alpha,
// graying, drawing a graphic grayed or into a raw device context, image loaders, and nine-grid
// drawing with its colour-key blit.
#pragma once

#include "ColorBlend.h"
#include "GPGraphics.h"

#include <algorithm>

void StretchDrawToDC(TGraphic* graphic, HDC dc, const TRect& rect);
// pf32bit only: the alpha byte of every pixel (of the rectangle, clipped to the bitmap).
void SetBitmapAlpha(TBitmap* bitmap, BYTE alpha);
void SetBitmapRectAlpha(TBitmap* bitmap, const TRect& rect, BYTE alpha);
// Copies count 32-bit pixels (they may overlap) unless src and dst are the same; returns count.
int MovePixels(const TColor32* src, TColor32* dst, int count);
// Both pf32bit: the rectangle of src to (dstX, dstY) of dst, clipped to both bitmaps.
void CopyBitmapRect32(TBitmap* src, TBitmap* dst, const TRect& srcRect, int dstX, int dstY);
// Equal size and format (pf24bit or pf32bit): every row of src into dst; otherwise nothing.
void CopyBitmapPixels(TBitmap* dst, TBitmap* src);
// dst becomes the rectangle of src (clipped to src) in src's format; false for pfDevice and
// pfCustom, which leave dst as it was.
bool ExtractBitmapRect(TBitmap* src, const TRect& rect, TBitmap* dst);
// Grays every pixel (luma into red, green and blue) except those of the key colour; formats
// other than pf24bit and pf32bit become pf24bit first.
void GrayscaleBitmap(TBitmap* bitmap, TColor keyColour);
// A grayed copy of the rectangle: pf32bit with alpha kept in mode 2 (per-pixel alpha), else
// pf24bit; in mode 1 (colour key) pixels of the key colour stay as they are. Null for null.
TBitmap* CreateGrayedBitmap(TBitmap* bitmap, const TRect& rect, BYTE mode, TColor keyColour);
void DrawGraphicGrayed(TCanvas* canvas, TGraphic* graphic, const TRect& rect);
// An editable picture of the file, or null.
TGPGraphic* LoadGPGraphic(const WideString& fileName);
// A picture with several frame dimensions stays a TPNGImage; anything else becomes a bitmap
// (pf32bit with alpha, pf24bit without). Null when the file cannot be read.
TGraphic* LoadPNGGraphic(const WideString& fileName);
// A Windows bitmap file as pf24bit; raises when it cannot be read.
TBitmap* LoadBitmapFile(const WideString& fileName);

// ---------------------------------------------------------------------------------------------
// Nine-grid drawing

// Border widths in the order Left, Right, Top, Bottom.
struct TMargins {
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
};

enum TTransparencyKind : BYTE { tkOpaque = 0, tkColorKey = 1, tkAlpha = 2 };

// One blit of the grid: a destination and a source rectangle relative to the rectangles drawn.
struct TSlicePiece {
    enum TName { TopLeft, TopRight, BottomLeft, BottomRight, Top, Left, Centre, Right, Bottom };
    TName Name;
    TRect Dest;
    TRect Source;
};

// The pieces of the grid for a destination of width x height from a source of sourceWidth x
// sourceHeight, after the margins are fitted to the destination; corners first.
std::vector<TSlicePiece> SlicePieces(int width, int height, int sourceWidth, int sourceHeight, TMargins src,
                                     TMargins dst, BYTE pieceSelector);

// Draws the rectangle of a bitmap into a rectangle of dc as a nine-grid (or the pieces the
// selector names) in the transparency kind; true when the last blit succeeded. The clip
// rectangle, when given, limits the drawing; the context's clip region is restored afterwards.
bool DrawSlicedBitmap(HDC dc, const TRect& destRect, HBITMAP bitmap, const TRect& srcRect, const TMargins& srcMargins,
                      const TMargins& destMargins, BYTE transparencyKind, COLORREF keyColour, BYTE pieceSelector,
                      const TRect* clipRect);
bool DrawSlicedDC(HDC dc, const TRect& destRect, HDC srcDC, const TRect& srcRect, const TMargins& srcMargins,
                  const TMargins& destMargins, BYTE transparencyKind, COLORREF keyColour, BYTE pieceSelector,
                  const TRect* clipRect);

// A 64-bit coordinate or size clamped to the 32 bits that GDI takes.
inline LONG Clamp32(Int64 v) { return static_cast<LONG>(std::clamp<Int64>(v, INT32_MIN, INT32_MAX)); }

// Equal tiles side by side: Columns x Rows of Width x Height, the first at (Left, Top). 64-bit,
// so that the tiles of a huge rectangle are placed without overflow.
struct TTileGrid {
    Int64 Left = 0, Top = 0, Width = 0, Height = 0, Columns = 0, Rows = 0;
};

// Draws each tile of the grid as DrawSlicedDC draws it into the tile's rectangle (row by row;
// true when every tile's draw succeeded, also for no tiles). When many tiles share a strip and
// nothing can differ, one tile is drawn off screen, repeated into a strip, and the strip copied
// across, so the work grows with the area, not with the number of tiles; the pixels are those
// of drawing tile by tile.
bool DrawSlicedTiles(HDC dc, const TTileGrid& grid, HDC srcDC, const TRect& srcRect, const TMargins& srcMargins,
                     const TMargins& destMargins, BYTE transparencyKind, COLORREF keyColour, BYTE pieceSelector,
                     const TRect* clipRect);
// Stretches the source area to the destination area, leaving destination pixels alone where
// the source pixel is keyColour (the arguments of the system's TransparentBlt).
bool ColorKeyBlt(HDC destDC, int destX, int destY, int destWidth, int destHeight, HDC srcDC, int srcX, int srcY,
                 int srcWidth, int srcHeight, COLORREF keyColour);
