// Test support for drawing: a 32-bit bitmap to draw on, its pixels, and the bytes of streams and files.
#pragma once

#include "Graphics.h"
#include "TestStreams.h"

// A 32-bit bitmap of w x h filled with one colour.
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

// The bytes a memory stream holds.
inline AnsiString Bytes(TCustomMemoryStream& s)
{
    return AnsiString(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// The bytes of a whole file.
inline AnsiString ReadBytes(const WideString& name)
{
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    AnsiString bytes(static_cast<size_t>(f.Size()), '\0');
    if (!bytes.empty())
        f.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return bytes;
}
