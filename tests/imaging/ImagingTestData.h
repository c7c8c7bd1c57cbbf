// Test fixtures for the imaging tests: hand-made GIF files, images encoded by GDI+, and pixel
// access through locked bits.
#pragma once

#include "GDIPOBJ.h"
#include "TestStreams.h"

#include <cstring>

// One frame of a GIF: 2-bit indices into the global colour table, row by row.
struct TGifFrame {
    std::vector<BYTE> Indices;
    WORD Delay = 0;            // hundredths of a second
    int Transparent = -1;      // transparent index, or none
};

// A GIF89a of width x height with a four-colour global table (red, green, blue, white) and the
// frames given. The LZW stream restarts with a clear code every two pixels, so every code is
// three bits wide.
inline AnsiString MakeGif(int width, int height, const std::vector<TGifFrame>& frames)
{
    AnsiString g = "GIF89a";
    auto word = [&](int v) {
        g += static_cast<char>(v & 0xFF);
        g += static_cast<char>((v >> 8) & 0xFF);
    };
    word(width);
    word(height);
    g += static_cast<char>(0xF1);   // global table of 4 entries
    g += '\0';
    g += '\0';
    g += AnsiString("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
    if (frames.size() > 1)
        g += AnsiString("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const TGifFrame& f : frames) {
        g += AnsiString("\x21\xF9\x04", 3);
        g += static_cast<char>(f.Transparent >= 0 ? 1 : 0);
        word(f.Delay);
        g += static_cast<char>(f.Transparent >= 0 ? f.Transparent : 0);
        g += '\0';
        g += '\x2C';
        word(0);
        word(0);
        word(width);
        word(height);
        g += '\0';
        g += '\x02';   // minimum code size
        std::vector<int> codes;
        for (size_t i = 0; i < f.Indices.size(); ++i) {
            if (i % 2 == 0)
                codes.push_back(4);   // clear
            codes.push_back(f.Indices[i]);
        }
        codes.push_back(5);   // end
        AnsiString data;
        unsigned acc = 0;
        int bits = 0;
        for (int c : codes) {
            acc |= static_cast<unsigned>(c) << bits;
            bits += 3;
            while (bits >= 8) {
                data += static_cast<char>(acc & 0xFF);
                acc >>= 8;
                bits -= 8;
            }
        }
        if (bits)
            data += static_cast<char>(acc & 0xFF);
        for (size_t i = 0; i < data.size(); i += 255) {
            AnsiString block = data.substr(i, 255);
            g += static_cast<char>(block.size());
            g += block;
        }
        g += '\0';
    }
    g += '\x3B';
    return g;
}

// A 32-bit ARGB GDI+ bitmap with the given pixels, row by row.
inline TGPBitmap* MakeArgbBitmap(int width, int height, const std::vector<ARGB>& pixels)
{
    auto* b = new TGPBitmap(width, height, PixelFormat32bppARGB);
    TGPRect r = MakeRect(0, 0, width, height);
    BitmapData data{};
    b->CheckStatus(GdipBitmapLockBits(static_cast<GpBitmap*>(b->NativeImage), &r, Gdiplus::ImageLockModeWrite,
                                      PixelFormat32bppARGB, &data));
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<BYTE*>(data.Scan0) + y * data.Stride, &pixels[static_cast<size_t>(y) * width], width * 4u);
    GdipBitmapUnlockBits(static_cast<GpBitmap*>(b->NativeImage), &data);
    return b;
}

// The pixels of an image read back as 32-bit ARGB, row by row.
inline std::vector<ARGB> ArgbPixels(TGPImage* image)
{
    TSize s = image->GetSize();
    TOwned<TGPBitmap> copy(new TGPBitmap(s.cx, s.cy, PixelFormat32bppARGB));
    {
        TOwned<TGPGraphics> g(new TGPGraphics(copy.get()));
        g->CheckStatus(GdipSetCompositingMode(g->NativeGraphics, Gdiplus::CompositingModeSourceCopy));
        g->DrawImage(image, 0, 0, s.cx, s.cy);
    }
    TGPRect r = MakeRect(0, 0, s.cx, s.cy);
    BitmapData data{};
    copy->CheckStatus(GdipBitmapLockBits(static_cast<GpBitmap*>(copy->NativeImage), &r, Gdiplus::ImageLockModeRead,
                                         PixelFormat32bppARGB, &data));
    std::vector<ARGB> pixels(static_cast<size_t>(s.cx) * s.cy);
    for (int y = 0; y < s.cy; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * s.cx], static_cast<BYTE*>(data.Scan0) + y * data.Stride, s.cx * 4u);
    GdipBitmapUnlockBits(static_cast<GpBitmap*>(copy->NativeImage), &data);
    return pixels;
}

// The 8-bit indices of an indexed bitmap, row by row.
inline std::vector<BYTE> Indices(TGPBitmap* b)
{
    TSize s = b->GetSize();
    TGPRect r = MakeRect(0, 0, s.cx, s.cy);
    BitmapData data{};
    b->CheckStatus(GdipBitmapLockBits(static_cast<GpBitmap*>(b->NativeImage), &r, Gdiplus::ImageLockModeRead,
                                      PixelFormat8bppIndexed, &data));
    std::vector<BYTE> out(static_cast<size_t>(s.cx) * s.cy);
    for (int y = 0; y < s.cy; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * s.cx], static_cast<BYTE*>(data.Scan0) + y * data.Stride, s.cx);
    GdipBitmapUnlockBits(static_cast<GpBitmap*>(b->NativeImage), &data);
    return out;
}

// The palette of an image.
inline std::vector<ARGB> PaletteOf(TGPImage* image)
{
    INT size = 0;
    image->CheckStatus(GdipGetImagePaletteSize(image->NativeImage, &size));
    TGPColorPalette p;
    InitColorPalette(p, static_cast<UINT>(size));
    image->CheckStatus(GdipGetImagePalette(image->NativeImage, ColorPaletteData(p), size));
    ColorPalette* cp = ColorPaletteData(p);
    return std::vector<ARGB>(cp->Entries, cp->Entries + cp->Count);
}

inline AnsiString Encode(TGPImage* image, const GUID& format)
{
    TMemoryStream s;
    image->Save(&s, format);
    return AnsiString(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}
