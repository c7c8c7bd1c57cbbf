// Test helper for drawing: a 32-bit bitmap filled with one colour, and its pixels.
#pragma once

#include "Graphics.h"

inline std::unique_ptr<TBitmap> Surface(int w, int h, TColor fill = clWhite)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(w, h);
    b->Canvas()->Brush()->SetColor(fill);
    b->Canvas()->FillRect(Rect(0, 0, w, h));
    return b;
}

// The RGB colour of a pixel as the canvas reads it.
inline COLORREF Px(TBitmap& b, int x, int y) { return static_cast<COLORREF>(b.Canvas()->Pixels(x, y)); }
