// TBitmap: a DIB section (or a device-dependent bitmap while pfDevice), shared between copies
// until one changes, with its canvas and BMP file reading and writing.
#include "Graphics.h"

#include <bit>
#include <climits>
#include <cstring>

// ReadBMP and WriteBMP move this structure as raw bytes using its sizeof, so padding inside it
// would shift the fields after the first one.
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BMP file header must be packed");

// The pixels of a bitmap, shared by the bitmaps assigned from one another.
class TBitmapImage : public TSharedImage {
    KV_CLASS(TBitmapImage, TSharedImage)
public:
    ~TBitmapImage() override { FreeHandle(); }

    HBITMAP Handle = nullptr;      // owned; null while the bitmap has no pixels
    HPALETTE Palette = nullptr;    // owned; made from Colors on demand, or given
    // Stays pfDevice for a device-dependent bitmap. A DIB section whose channel masks match no
    // named format gets pfCustom, which MakeImage refuses to create.
    TPixelFormat Format = pfDevice;
    int Width = 0;
    int Height = 0;
    BYTE* Bits = nullptr;          // DIB memory; null for a device-dependent bitmap
    // Bytes from one row to the next, padding included; stays 0 while there is no DIB memory.
    int Stride = 0;
    bool TopDown = false;          // only for DIB sections handed in through SetHandle
    std::vector<RGBQUAD> Colors;   // the colour table of 1, 4 and 8 bits per pixel

    // Row `row` counted from the top.
    BYTE* Row(int row) const { return Bits + static_cast<ptrdiff_t>(TopDown ? row : Height - 1 - row) * Stride; }

protected:
    void FreeHandle() override;
};

// The canvas of a bitmap: a memory context with the bitmap selected, made on first use.
class TBitmapCanvas : public TCanvas {
    KV_CLASS(TBitmapCanvas, TCanvas)
public:
    explicit TBitmapCanvas(TBitmap* bitmap) : FBitmap(bitmap) {}
    ~TBitmapCanvas() override { FreeContext(); }
    // Deselects the bitmap and deletes the context.
    void FreeContext();
    // Null while there is no context, and also when the context was made for a bitmap without
    // pixels. DeselectBitmap compares this value to find the holders.
    HBITMAP Selected() const { return FSelected; }
    HDC Context() const { return FDC; }

protected:
    void CreateHandle() override;

private:
    TBitmap* FBitmap;
    HDC FDC = nullptr;
    HBITMAP FSelected = nullptr;
    // What the new context held before the bitmap went in. It is put back before DeleteDC so that
    // the bitmap is no longer selected anywhere.
    HGDIOBJ FOldBitmap = nullptr;
    HPALETTE FOldPalette = nullptr;
};

KV_REGISTER(TBitmapImage, c) {}
KV_REGISTER(TBitmapCanvas, c) {}
KV_REGISTER(TBitmap, c) {}

namespace {

// A bitmap can be selected into one context at a time: the bitmap canvases that hold a context
// are listed, so a bitmap is taken out of any of them before another context selects it.
std::mutex& CanvasListLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<TBitmapCanvas*>& CanvasList()
{
    static std::vector<TBitmapCanvas*> list;
    return list;
}

// Takes the bitmap out of the canvas contexts that hold it. Several canvases may turn up here,
// because bitmaps that share an image share its handle. A canvas that loses its context this way
// builds a new one through CreateHandle.
void DeselectBitmap(HBITMAP bitmap)
{
    if (!bitmap)
        return;
    // The holders are collected under the lock and freed after it is released. FreeContext takes
    // the same non-recursive mutex and erases from the list, so calling it inside the loop would
    // deadlock and disturb the iteration.
    std::vector<TBitmapCanvas*> holders;
    {
        std::lock_guard<std::mutex> g(CanvasListLock());
        for (TBitmapCanvas* c : CanvasList())
            if (c->Selected() == bitmap)
                holders.push_back(c);
    }
    for (TBitmapCanvas* c : holders)
        c->FreeContext();
}

// A memory context with a bitmap selected for the lifetime of the object.
class TMemDC {
public:
    explicit TMemDC(HBITMAP bitmap)
    {
        // This comes before SelectObject, since GDI refuses to select a bitmap that another
        // context still holds.
        DeselectBitmap(bitmap);
        FDC = CreateCompatibleDC(nullptr);
        FOld = SelectObject(FDC, bitmap);
    }
    ~TMemDC()
    {
        // The bitmap must be out of the context again before others can select or delete it.
        SelectObject(FDC, FOld);
        DeleteDC(FDC);
    }
    TMemDC(const TMemDC&) = delete;
    TMemDC& operator=(const TMemDC&) = delete;
    operator HDC() const { return FDC; }

private:
    HDC FDC;
    HGDIOBJ FOld;
};

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

// Maps the colour depth of the screen to a DIB format. It is used where a device-dependent bitmap
// has to become a DIB, in ScanLine and SaveToStream. Depths without a case of their own become
// pf32bit.
TPixelFormat ScreenFormat()
{
    HDC dc = GetDC(nullptr);
    int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 15: return pf15bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    default: return pf32bit;
    }
}


// Bytes in a row rounded up to a multiple of 4, as DIBs require. For 5 pixels of 24 bits: 120 + 31
// = 151, 151 / 32 = 4, times 4 gives 16 bytes, of which 15 hold pixels. The product is formed in
// 64 bits.
int RowSize(int width, int bits) { return static_cast<int>(((static_cast<Int64>(width) * bits + 31) / 32) * 4); }

// RGBQUAD stores blue first, so the arguments are turned round here and callers can pass red,
// green, blue.
RGBQUAD Quad(BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; }

// The colours a new bitmap of 8 bits or fewer starts with: black and white; the 16 colours of
// the VGA; the screen's halftone palette.
std::vector<RGBQUAD> DefaultColors(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return {Quad(0, 0, 0), Quad(255, 255, 255)};
    case pf4bit:
        return {Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
                Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192),
                Quad(128, 128, 128), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
                Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};
    case pf8bit: {
        HDC dc = GetDC(nullptr);
        HPALETTE pal = CreateHalftonePalette(dc);
        ReleaseDC(nullptr, dc);
        PALETTEENTRY entries[256] = {};
        UINT n = pal ? GetPaletteEntries(pal, 0, 256, entries) : 0;
        if (pal)
            DeleteObject(pal);
        std::vector<RGBQUAD> colors;
        for (UINT i = 0; i < n; ++i)
            colors.push_back(Quad(entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
        // Without a halftone palette the index itself is read as 3 bits of red, 3 of green and 2
        // of blue. Index 181 (binary 101 101 01) gives red 5 * 255 / 7 = 182, green 182 and blue 1
        // * 85 = 85.
        if (colors.empty())
            for (int i = 0; i < 256; ++i)
                colors.push_back(Quad(BYTE((i >> 5) * 255 / 7), BYTE(((i >> 2) & 7) * 255 / 7), BYTE((i & 3) * 85)));
        return colors;
    }
    default: return {};
    }
}

// A new image of the format and size; its pixels start zero (black, alpha 0). A width or height
// of 0 gives an image without pixels.
TBitmapImage* MakeImage(TPixelFormat format, int width, int height, std::vector<RGBQUAD> colors)
{
    if (format == pfCustom)
        throw EInvalidGraphic("Invalid pixel format");
    auto img = std::make_unique<TBitmapImage>();
    img->Format = format;
    img->Width = std::max(width, 0);
    img->Height = std::max(height, 0);
    if (img->Width == 0 || img->Height == 0)
        return img.release();
    if (format == pfDevice) {
        HDC screen = GetDC(nullptr);
        img->Handle = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        if (!img->Handle)
            throw EOutOfMemory("Out of system resources");
        // CreateCompatibleBitmap does not promise cleared pixels, whereas the memory of a new DIB
        // section starts at zero, so this branch has to blacken them itself.
        TMemDC dc(img->Handle);
        PatBlt(dc, 0, 0, width, height, BLACKNESS);
        return img.release();
    }
    int bits = PixelFormatBits(format);
    if (bits <= 8) {
        if (colors.empty())
            colors = DefaultColors(format);
        // Cuts the table to what the depth can index: 2, 16 or 256 entries. This also keeps the
        // copy into info.Colors below within its 256 places.
        colors.resize(std::min<size_t>(colors.size(), size_t(1) << bits));
    } else
        colors.clear();
    // BITMAPINFO declares room for a single colour, so this local layout puts space for a full
    // table right behind the header.
    struct {
        BITMAPINFOHEADER Header;
        RGBQUAD Colors[256];
    } info{};
    info.Header.biSize = sizeof(BITMAPINFOHEADER);
    info.Header.biWidth = width;
    // A positive height makes the DIB bottom-up, which is why TopDown can stay false for images
    // made here.
    info.Header.biHeight = height;
    info.Header.biPlanes = 1;
    info.Header.biBitCount = static_cast<WORD>(bits);
    info.Header.biCompression = BI_RGB;
    info.Header.biClrUsed = static_cast<DWORD>(colors.size());
    std::copy(colors.begin(), colors.end(), info.Colors);
    // BI_RGB at 16 bits means 5-5-5, so 5-6-5 has to be spelled out as bit fields. The three masks
    // sit directly after the header, where the colour table would otherwise be.
    if (format == pf16bit) {
        static const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
        info.Header.biCompression = BI_BITFIELDS;
        std::memcpy(info.Colors, masks, sizeof masks);
    }
    if (static_cast<Int64>(RowSize(width, bits)) * height > 0x7FFFFFFF)
        throw EOutOfMemory("Out of system resources");
    void* pixels = nullptr;
    img->Handle = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!img->Handle)
        throw EOutOfMemory("Out of system resources");
    img->Bits = static_cast<BYTE*>(pixels);
    img->Stride = RowSize(width, bits);
    img->Colors = std::move(colors);
    return img.release();
}

// Copies the top-left pixels that both images hold. The same DIB format copies the bytes
// (alpha included); different formats go through GDI, which maps the colours.
void CopyPixels(TBitmapImage* src, TBitmapImage* dst)
{
    if (!src->Handle || !dst->Handle)
        return;
    int w = std::min(src->Width, dst->Width);
    int h = std::min(src->Height, dst->Height);
    if (src->Bits && dst->Bits && src->Format == dst->Format && src->Format != pfCustom) {
        // GDI may still hold drawing calls in its batch. They must reach the DIB memory before it
        // is read or written directly.
        GdiFlush();
        size_t bytes = static_cast<size_t>(RowSize(w, PixelFormatBits(src->Format)));
        for (int y = 0; y < h; ++y)
            std::memcpy(dst->Row(y), src->Row(y), bytes);
        return;
    }
    TMemDC s(src->Handle);
    TMemDC d(dst->Handle);
    BitBlt(d, 0, 0, w, h, s, 0, 0, SRCCOPY);
}

// Builds a new image of the same size and leaves the source's pixels and format alone. The result
// is unreferenced and belongs to the caller. `format` must not be pfCustom, or MakeImage throws.
TBitmapImage* ConvertImage(TBitmapImage* src, TPixelFormat format)
{
    std::vector<RGBQUAD> colors;
    int bits = PixelFormatBits(format);
    // The source's colours are kept only if they fit the new depth: a table of 16 entries survives
    // a change from 8 to 4 bits, one of 256 does not and gives way to the default 16 colours. GDI
    // then maps the pixels to those.
    if (bits > 0 && bits <= 8 && !src->Colors.empty() && src->Colors.size() <= (size_t(1) << bits))
        colors = src->Colors;
    TBitmapImage* img = MakeImage(format, src->Width, src->Height, colors);
    try {
        CopyPixels(src, img);
    } catch (...) {
        delete img;
        throw;
    }
    return img;
}

TBitmapImage* CloneImage(TBitmapImage* src)
{
    // MakeImage cannot create pfCustom, so such an image is cloned as 32 bits per pixel, with GDI
    // translating its channel layout.
    return ConvertImage(src, src->Format == pfCustom ? pf32bit : src->Format);
}

TPixelFormat FormatOfDIB(const DIBSECTION& ds)
{
    switch (ds.dsBmih.biBitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16:
        // Plain 16-bit data is 5-5-5 by definition, so the masks matter only under BI_BITFIELDS.
        // Masks that are neither 5-5-5 nor 5-6-5 give pfCustom, which keeps the byte-copying paths
        // away from pixels they would misread.
        if (ds.dsBmih.biCompression != BI_BITFIELDS || (ds.dsBitfields[0] == 0x7C00 && ds.dsBitfields[1] == 0x03E0 && ds.dsBitfields[2] == 0x001F))
            return pf15bit;
        if (ds.dsBitfields[0] == 0xF800 && ds.dsBitfields[1] == 0x07E0 && ds.dsBitfields[2] == 0x001F)
            return pf16bit;
        return pfCustom;
    case 24: return pf24bit;
    case 32:
        if (ds.dsBmih.biCompression != BI_BITFIELDS ||
            (ds.dsBitfields[0] == 0xFF0000 && ds.dsBitfields[1] == 0xFF00 && ds.dsBitfields[2] == 0xFF))
            return pf32bit;
        return pfCustom;
    default: return pfCustom;
    }
}

// Wraps a handle made elsewhere, without copying its pixels.
TBitmapImage* ImageFromHandle(HBITMAP bitmap)
{
    DIBSECTION ds{};
    int n = GetObjectW(bitmap, sizeof ds, &ds);
    if (n < static_cast<int>(sizeof(BITMAP)))
        throw EInvalidGraphic("Invalid bitmap handle");
    auto img = std::make_unique<TBitmapImage>();
    // GetObject fills the whole DIBSECTION for a DIB section and just the leading BITMAP part for
    // a device-dependent bitmap, so the returned size tells the two apart.
    if (n == sizeof(DIBSECTION) && ds.dsBm.bmBits) {
        img->Format = FormatOfDIB(ds);
        img->Width = ds.dsBmih.biWidth;
        img->Height = std::abs(ds.dsBmih.biHeight);
        // A negative height marks rows stored from the top down. Width and Height stay positive
        // and Row uses this flag instead.
        img->TopDown = ds.dsBmih.biHeight < 0;
        img->Bits = static_cast<BYTE*>(ds.dsBm.bmBits);
        img->Stride = ds.dsBm.bmWidthBytes;
        if (ds.dsBmih.biBitCount <= 8) {
            RGBQUAD table[256];
            TMemDC dc(bitmap);
            UINT count = GetDIBColorTable(dc, 0, 256, table);
            img->Colors.assign(table, table + count);
        }
    } else {
        img->Format = pfDevice;
        img->Width = ds.dsBm.bmWidth;
        img->Height = ds.dsBm.bmHeight;
    }
    // Ownership passes in this last step. If something above throws, the image is destroyed with a
    // null Handle and the bitmap still belongs to the caller.
    img->Handle = bitmap;
    return img.release();
}

// ---------------------------------------------------------------------------------------------
// BMP files

// Channel value of a bit-field pixel scaled to 8 bits.
struct TMaskChannel {
    DWORD Mask = 0;
    int Shift = 0;
    DWORD Max = 0;
    explicit TMaskChannel(DWORD mask) : Mask(mask)
    {
        if (mask) {
            Shift = std::countr_zero(mask);
            Max = mask >> Shift;
        }
    }
    BYTE operator()(DWORD px) const
    {
        // An absent mask, such as a file without alpha, yields 0 and avoids a division by zero.
        if (!Max)
            return 0;
        // Adding Max / 2 rounds to the nearest value. With Max 63, a channel value of 31 gives (31
        // * 255 + 31) / 63 = 125, and 63 gives 255.
        return static_cast<BYTE>((((px & Mask) >> Shift) * 255 + Max / 2) / Max);
    }
};

// Treats a short read as a broken image, so callers can use the buffer without checking a count.
// The upper bound keeps the count within what the cast to Integer can hold.
void ReadExact(TStream* s, void* buffer, Int64 count)
{
    if (count < 0 || count > 0x7FFFFFFF || s->Read(buffer, static_cast<Integer>(count)) != count)
        InvalidBitmap();
}

// Expands RLE8 or RLE4 data into bottom-up rows of 8 or 4 bits per pixel; pixels the data skips
// stay 0.
void DecodeRLE(const std::vector<BYTE>& data, bool rle4, TBitmapImage* img)
{
    int x = 0, y = 0;   // y counts from the bottom
    // Pixels outside the image are dropped, yet x still advances, so a run that is too long does
    // not wrap into the next row.
    auto put = [&](int index) {
        if (x < img->Width && y < img->Height) {
            BYTE* row = img->Bits + static_cast<ptrdiff_t>(y) * img->Stride;
            if (rle4) {
                BYTE& b = row[x / 2];
                // Two pixels share a byte in 4-bit rows, the even x in the high half. The other
                // half is kept.
                b = (x & 1) ? BYTE((b & 0xF0) | (index & 0x0F)) : BYTE((b & 0x0F) | (index << 4));
            } else
                row[x] = static_cast<BYTE>(index);
        }
        ++x;
    };
    size_t i = 0;
    while (i + 1 < data.size() && y < img->Height) {
        BYTE count = data[i], value = data[i + 1];
        i += 2;
        if (count) {
            // An RLE4 run alternates the two halves of its value byte: count 3 with value 0x1F
            // gives 1, 15, 1.
            for (int k = 0; k < count; ++k)
                put(rle4 ? ((k & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {   // end of line
            x = 0;
            ++y;
        } else if (value == 1) {   // end of bitmap
            return;
        } else if (value == 2) {   // delta
            if (i + 1 >= data.size())
                InvalidBitmap();
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else {   // a literal run of `value` pixels, padded to a word
            // The count is in pixels, so RLE4 needs half as many bytes, rounded up. Five RLE4
            // pixels take 3 bytes, and the step below then moves on by 4 to stay on a word
            // boundary.
            size_t bytes = rle4 ? (value + 1) / 2 : value;
            if (i + bytes > data.size())
                InvalidBitmap();
            for (int k = 0; k < value; ++k)
                put(rle4 ? ((k & 1) ? data[i + k / 2] & 0x0F : data[i + k / 2] >> 4) : data[i + k]);
            i += (bytes + 1) & ~size_t(1);
        }
    }
}

TBitmapImage* ReadBMP(TStream* s)
{
    // The bitmap may begin in the middle of a stream, so the sizes and offsets of the file header
    // are measured from here.
    const Int64 start = s->Position();
    const Int64 avail = s->Size() - start;
    BITMAPFILEHEADER fh{};
    ReadExact(s, &fh, sizeof fh);
    if (fh.bfType != 0x4D42)
        InvalidBitmap();
    DWORD headerSize = 0;
    ReadExact(s, &headerSize, 4);
    BITMAPINFOHEADER ih{};
    ih.biSize = headerSize;
    DWORD masks[4] = {0, 0, 0, 0};
    int entrySize = 4;
    // Counts the bytes of the file taken so far. It must grow with each further part read before
    // the pixels, because the seek to bfOffBits is worked out from it.
    Int64 consumed = sizeof fh + headerSize;
    // The old core header has four 16-bit fields after its size and stores its colours in 3 bytes
    // each, without the reserved fourth.
    if (headerSize == sizeof(BITMAPCOREHEADER)) {
        WORD core[4];
        ReadExact(s, core, sizeof core);
        ih.biWidth = core[0];
        ih.biHeight = core[1];
        ih.biPlanes = core[2];
        ih.biBitCount = core[3];
        ih.biCompression = BI_RGB;
        entrySize = 3;
    } else if (headerSize >= sizeof(BITMAPINFOHEADER) && headerSize <= 4096) {
        ReadExact(s, reinterpret_cast<BYTE*>(&ih) + 4, sizeof(BITMAPINFOHEADER) - 4);
        // Later header versions carry the masks in the header itself.
        DWORD extra = headerSize - sizeof(BITMAPINFOHEADER);
        // Up to four masks are read from a longer header and the rest is skipped. A 108-byte
        // header has 68 extra bytes: 16 are masks and 52 are passed over. A header with 12 extra
        // bytes leaves the alpha mask 0.
        DWORD inHeader = std::min<DWORD>(extra, sizeof masks);
        ReadExact(s, masks, inHeader);
        if (extra > inHeader)
            s->Seek(extra - inHeader, soCurrent);
        if (ih.biCompression == BI_BITFIELDS && extra == 0) {
            ReadExact(s, masks, 12);
            consumed += 12;
        } else if (ih.biCompression == 6 /* BI_ALPHABITFIELDS */ && extra == 0) {
            ReadExact(s, masks, 16);
            consumed += 16;
        }
        // From here on both bit-field kinds are handled alike; the alpha mask is either filled in
        // or 0.
        if (ih.biCompression == 6)
            ih.biCompression = BI_BITFIELDS;
    } else
        InvalidBitmap();

    const int bits = ih.biBitCount;
    const bool rle = ih.biCompression == BI_RLE8 || ih.biCompression == BI_RLE4;
    // INT_MIN is refused because its absolute value does not fit an int, which the std::abs below
    // would need.
    if (ih.biWidth <= 0 || ih.biHeight == 0 || ih.biHeight == INT_MIN || ih.biPlanes != 1)
        InvalidBitmap();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        InvalidBitmap();
    if (!(ih.biCompression == BI_RGB || (ih.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32)) ||
          (ih.biCompression == BI_RLE8 && bits == 8) || (ih.biCompression == BI_RLE4 && bits == 4)))
        InvalidBitmap();
    // RLE data is defined for bottom-up bitmaps only, and DecodeRLE relies on that.
    if (rle && ih.biHeight < 0)
        InvalidBitmap();
    const int width = ih.biWidth;
    const int height = std::abs(ih.biHeight);
    const bool topDown = ih.biHeight < 0;

    // Colour table.
    Int64 tableCount = ih.biClrUsed ? ih.biClrUsed : (bits <= 8 ? (1 << bits) : 0);
    // Checked before the table is allocated, so a false count in the header cannot ask for more
    // memory than the stream has bytes.
    if (tableCount * entrySize > avail)
        InvalidBitmap();
    std::vector<BYTE> table(static_cast<size_t>(tableCount * entrySize));
    ReadExact(s, table.data(), static_cast<Int64>(table.size()));
    consumed += static_cast<Int64>(table.size());
    std::vector<RGBQUAD> colors;
    if (bits <= 8)
        for (Int64 i = 0; i < std::min<Int64>(tableCount, 1 << bits); ++i) {
            const BYTE* e = &table[static_cast<size_t>(i * entrySize)];
            colors.push_back(RGBQUAD{e[0], e[1], e[2], 0});
        }
    // Skips any gap between the table and the pixels. An offset that points back into the headers
    // or past the end is ignored, and the pixels are taken from the current position.
    if (fh.bfOffBits >= consumed && fh.bfOffBits < avail)
        s->Seek(fh.bfOffBits - consumed, soCurrent);

    // Pixel data.
    const int stride = RowSize(width, bits);
    // Uncompressed data has a size fixed by its dimensions, so biSizeImage counts only for RLE. If
    // it is 0 there, the rest of the stream is taken and the decoder stops at the end marker.
    Int64 dataSize = rle ? static_cast<Int64>(ih.biSizeImage) : static_cast<Int64>(stride) * height;
    Int64 left = s->Size() - s->Position();
    if (rle && dataSize == 0)
        dataSize = left;
    if (dataSize <= 0 || dataSize > left)
        InvalidBitmap();
    std::vector<BYTE> data(static_cast<size_t>(dataSize));
    ReadExact(s, data.data(), dataSize);

    TPixelFormat format;
    bool convert = false;
    if (bits == 16) {
        if (ih.biCompression == BI_RGB) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        }
        // The two usual layouts can be copied byte for byte. Other 16-bit masks are widened to 24
        // bits channel by channel, which leaves no place for an alpha value.
        if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)
            format = pf15bit;
        else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
            format = pf16bit;
        else {
            format = pf24bit;
            convert = true;
        }
    } else if (bits == 32) {
        format = pf32bit;
        // 32-bit pixels with the standard masks are copied as they are, including the fourth byte.
        // With other masks the channels are reordered, and the fourth byte comes from the alpha
        // mask.
        convert = ih.biCompression == BI_BITFIELDS &&
                  !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF);
    } else
        format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : pf24bit;

    std::unique_ptr<TBitmapImage> img(MakeImage(format, width, height, colors));
    if (rle) {
        DecodeRLE(data, ih.biCompression == BI_RLE4, img.get());
    } else {
        for (int y = 0; y < height; ++y) {
            const BYTE* src = &data[static_cast<size_t>(y) * stride];
            // Stored rows run bottom-up unless the height was negative.
            BYTE* dst = img->Row(topDown ? y : height - 1 - y);
            if (!convert) {
                // Without conversion the new image has the same width and depth as the file, so
                // its Stride equals the local stride.
                std::memcpy(dst, src, static_cast<size_t>(img->Stride));
                continue;
            }
            TMaskChannel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
            for (int x = 0; x < width; ++x) {
                DWORD px = bits == 16 ? DWORD(src[2 * x] | src[2 * x + 1] << 8)
                                      : DWORD(src[4 * x] | src[4 * x + 1] << 8 | src[4 * x + 2] << 16 | DWORD(src[4 * x + 3]) << 24);
                BYTE* d = dst + x * (bits == 16 ? 3 : 4);
                d[0] = b(px);
                d[1] = g(px);
                d[2] = r(px);
                if (bits == 32)
                    d[3] = a(px);
            }
        }
    }
    // The file's own length, when it is plausible, says where the next data begins.
    if (fh.bfSize >= s->Position() - start && fh.bfSize <= avail)
        s->SetPosition(start + fh.bfSize);
    return img.release();
}

// Needs an image with DIB memory and a format other than pfCustom; SaveToStream converts the
// others first.
void WriteBMP(TBitmapImage* img, TStream* s)
{
    GdiFlush();
    const int bits = PixelFormatBits(img->Format);
    const DWORD masks = img->Format == pf16bit ? 3 : 0;
    const DWORD colors = bits <= 8 ? static_cast<DWORD>(img->Colors.size()) : 0;
    const DWORD imageSize = static_cast<DWORD>(img->Stride) * static_cast<DWORD>(img->Height);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    // The pixels follow the headers and either the masks or the table. An 8-bit image with 256
    // colours starts them at 14 + 40 + 1024 = 1078, a 5-6-5 image at 14 + 40 + 12 = 66.
    fh.bfOffBits = static_cast<DWORD>(sizeof fh + sizeof(BITMAPINFOHEADER) + (masks + colors) * 4);
    fh.bfSize = fh.bfOffBits + imageSize;
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = img->Width;
    ih.biHeight = img->Height;
    ih.biPlanes = 1;
    ih.biBitCount = static_cast<WORD>(bits);
    ih.biCompression = masks ? BI_BITFIELDS : BI_RGB;
    ih.biSizeImage = imageSize;
    ih.biClrUsed = colors;
    s->WriteBuffer(&fh, sizeof fh);
    s->WriteBuffer(&ih, sizeof ih);
    if (masks) {
        static const DWORD m[3] = {0xF800, 0x07E0, 0x001F};
        s->WriteBuffer(m, sizeof m);
    }
    if (colors)
        s->WriteBuffer(img->Colors.data(), static_cast<Integer>(colors * 4));
    // Row counts from the top, so going downwards in y writes the bottom row first, as the
    // positive biHeight announces, even when the image in memory is top-down.
    for (int y = img->Height - 1; y >= 0; --y)
        s->WriteBuffer(img->Row(y), img->Stride);
}

} // namespace

// Returns 0 for pfDevice and pfCustom, whose depth is not fixed by the format. Callers use that 0
// to tell that there is no colour table to handle.
int PixelFormatBits(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------

void TBitmapImage::FreeHandle()
{
    if (Handle) {
        // GDI does not delete a bitmap that is still selected into a context, so the canvases let
        // go of it first.
        DeselectBitmap(Handle);
        DeleteObject(Handle);
        Handle = nullptr;
    }
    if (Palette) {
        DeleteObject(Palette);
        Palette = nullptr;
    }
    // The pixel memory went with the DIB section, so the pointer must not outlive it.
    Bits = nullptr;
}

void TBitmapCanvas::CreateHandle()
{
    // Read from the bitmap at the time of the call, so a context made after NewImage holds the new
    // image.
    HBITMAP bitmap = FBitmap->FImage->Handle;
    DeselectBitmap(bitmap);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        throw EOutOfMemory("Out of system resources");
    // A bitmap without pixels still gets a context, just with nothing of its own selected.
    if (bitmap)
        FOldBitmap = SelectObject(dc, bitmap);
    if (HPALETTE pal = FBitmap->FImage->Palette) {
        FOldPalette = SelectPalette(dc, pal, TRUE);
        RealizePalette(dc);
    }
    FDC = dc;
    FSelected = bitmap;
    {
        std::lock_guard<std::mutex> g(CanvasListLock());
        // Once listed, the canvas can be found by DeselectBitmap; FreeContext removes it again.
        CanvasList().push_back(this);
    }
    SetHandle(dc);
}

// Safe to repeat: without a context it returns at once. The canvas object stays usable, as
// CreateHandle can set everything up again.
void TBitmapCanvas::FreeContext()
{
    if (!FDC)
        return;
    // The base canvas gives up the handle first, while the context still exists.
    SetHandle(nullptr);
    if (FOldBitmap)
        SelectObject(FDC, FOldBitmap);
    if (FOldPalette)
        SelectPalette(FDC, FOldPalette, TRUE);
    DeleteDC(FDC);
    FDC = nullptr;
    FSelected = nullptr;
    FOldBitmap = nullptr;
    FOldPalette = nullptr;
    std::lock_guard<std::mutex> g(CanvasListLock());
    auto& list = CanvasList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// ---------------------------------------------------------------------------------------------
// TBitmap

TBitmap::TBitmap() { NewImage(MakeImage(pfDevice, 0, 0, {})); }

TBitmap::~TBitmap()
{
    // The canvas goes first, because its context has the image's bitmap selected and it points
    // back to this object.
    FCanvas.reset();
    FImage->Release();
}

void TBitmap::NewImage(TBitmapImage* image)
{
    // The new image is referenced before the old one is released. They can be the same image, when
    // assigning between bitmaps that already share it, and releasing first could drop the last
    // reference.
    image->Reference();
    // The context still holds the old image's bitmap, so it is freed before that image is let go.
    if (FCanvas)
        FCanvas->FreeContext();
    if (FImage)
        FImage->Release();
    FImage = image;
}

// Gives this bitmap an image of its own if others share the current one. It has to run before
// pixels or colours are altered in place, otherwise the change would show in the other bitmaps
// too.
void TBitmap::Changing()
{
    if (FImage->RefCount() > 1)
        NewImage(CloneImage(FImage));
}

void TBitmap::Assign(TPersistent* source)
{
    if (source == this)
        return;
    if (!source) {
        NewImage(MakeImage(FImage->Format, 0, 0, {}));
        Changed(this);
        return;
    }
    if (auto* b = dynamic_cast<TBitmap*>(source)) {
        // Shares the image without copying pixels. The copy is made later by Changing, in
        // whichever bitmap is altered first.
        NewImage(b->FImage);
        FTransparentColor = b->FTransparentColor;
        FTransparentMode = b->FTransparentMode;
        TGraphic::SetTransparentValue(b->GetTransparent());
        Changed(this);
        return;
    }
    inherited::Assign(source);
}

HBITMAP TBitmap::Handle()
{
    // The caller may draw through the handle, so the image is separated from its sharers before it
    // is handed out. The image still owns the handle.
    Changing();
    // The caller may select the handle into a context of its own.
    DeselectBitmap(FImage->Handle);
    return FImage->Handle;
}

// The bitmap becomes the owner of the handle and later deletes it through FreeHandle.
void TBitmap::SetHandle(HBITMAP bitmap)
{
    if (bitmap == FImage->Handle)
        return;
    NewImage(bitmap ? ImageFromHandle(bitmap) : MakeImage(FImage->Format, 0, 0, {}));
    Changed(this);
}

HBITMAP TBitmap::ReleaseHandle()
{
    // A shared handle also belongs to other bitmaps, so it must not be given away; after this call
    // the image is ours alone.
    Changing();
    if (!FImage->Handle)
        return nullptr;
    // The copy that this bitmap keeps is made first. If it fails, the original handle is still in
    // place.
    TBitmapImage* copy = CloneImage(FImage);
    DeselectBitmap(FImage->Handle);
    // Leaving null behind stops the old image from deleting the bitmap, which now belongs to the
    // caller.
    HBITMAP handle = std::exchange(FImage->Handle, nullptr);
    NewImage(copy);
    return handle;
}

bool TBitmap::HandleAllocated() const { return FImage->Handle != nullptr; }

TCanvas* TBitmap::Canvas()
{
    if (!FCanvas) {
        FCanvas.reset(New<TBitmapCanvas>(this));
        FCanvas->OnChanging = TNotifyEvent(this, &TBitmap::CanvasChanging);
        FCanvas->OnChange = TNotifyEvent(this, &TBitmap::CanvasChanged);
    }
    return FCanvas.get();
}

TPixelFormat TBitmap::PixelFormat() const { return FImage->Format; }

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == FImage->Format)
        return;
    if (format == pfCustom)
        throw EInvalidGraphic("Invalid pixel format");
    NewImage(ConvertImage(FImage, format));
    Changed(this);
}

void TBitmap::SetSize(Integer width, Integer height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FImage->Width && height == FImage->Height)
        return;
    TPixelFormat format = FImage->Format == pfCustom ? pf32bit : FImage->Format;
    // The resized image stays in the unique_ptr until its pixels are copied, so a failure leaves
    // the bitmap unchanged. Area gained by growing starts out black; area lost by shrinking is cut
    // from the right and bottom.
    std::unique_ptr<TBitmapImage> img(MakeImage(format, width, height, FImage->Colors));
    CopyPixels(FImage, img.get());
    NewImage(img.release());
    Changed(this);
}

void* TBitmap::ScanLine(int row)
{
    // The caller can write through the pointer, so the image must be unshared first. The pointer
    // belongs to the current image: ask again after a resize, a format change or an assignment,
    // which may replace the image or share it.
    Changing();
    // A device-dependent bitmap has no memory to point into, so it becomes a DIB of the screen's
    // depth and remains one.
    if (FImage->Handle && !FImage->Bits)
        NewImage(ConvertImage(FImage, ScreenFormat()));
    if (!FImage->Bits || row < 0 || row >= FImage->Height)
        throw EInvalidGraphicOperation(Format("Scan line index out of range (%d)", row));
    // Completes drawing still waiting in GDI's batch, so that the caller sees it in memory.
    GdiFlush();
    return FImage->Row(row);
}

int TBitmap::RowBytes() const { return FImage->Stride; }

TColor TBitmap::TransparentColor()
{
    if (FTransparentMode == tmFixed)
        return FTransparentColor;
    if (GetEmpty())
        return clDefault;
    // In automatic mode the bottom-left pixel decides, so the result can change as the bitmap is
    // drawn on.
    return Canvas()->Pixels(0, FImage->Height - 1) | 0x02000000;
}

void TBitmap::SetTransparentColor(TColor color)
{
    if (color == FTransparentColor && FTransparentMode == (color == clDefault ? tmAuto : tmFixed))
        return;
    // clDefault is how a caller asks for automatic mode; any other colour fixes it.
    FTransparentMode = color == clDefault ? tmAuto : tmFixed;
    FTransparentColor = color;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode mode)
{
    if (mode == FTransparentMode)
        return;
    // TransparentColor runs while the mode is still automatic, so switching to tmFixed freezes the
    // present bottom-left colour. An empty bitmap yields clDefault and so stays automatic.
    SetTransparentColor(mode == tmAuto ? clDefault : TransparentColor());
}

std::vector<RGBQUAD> TBitmap::ColorTable() const { return FImage->Colors; }

void TBitmap::SetColorTable(const std::vector<RGBQUAD>& colors)
{
    int bits = PixelFormatBits(FImage->Format);
    // Does nothing for formats without a colour table or for a bitmap without pixels.
    if (bits == 0 || bits > 8 || !FImage->Handle)
        return;
    Changing();
    std::vector<RGBQUAD> table(colors.begin(), colors.begin() + std::min<size_t>(colors.size(), size_t(1) << bits));
    {
        // The colour table of a DIB section is reached through a context that has it selected. The
        // inner block ends that selection before listeners hear of the change.
        TMemDC dc(FImage->Handle);
        SetDIBColorTable(dc, 0, static_cast<UINT>(table.size()), table.data());
    }
    FImage->Colors = table;
    // The palette was made from, or given for, the previous colours. TMemDC has already freed the
    // canvas context that may have used it, and GetPalette makes a new one when asked.
    if (FImage->Palette) {
        DeleteObject(FImage->Palette);
        FImage->Palette = nullptr;
    }
    Changed(this);
}

// The palette is built once and kept in the image, so bitmaps sharing the image share it too. The
// image owns it and the caller must not delete it. Without colours or a given palette the result
// is null.
HPALETTE TBitmap::GetPalette()
{
    if (!FImage->Palette && !FImage->Colors.empty()) {
        std::vector<BYTE> block(sizeof(LOGPALETTE) + FImage->Colors.size() * sizeof(PALETTEENTRY));
        auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = static_cast<WORD>(FImage->Colors.size());
        for (size_t i = 0; i < FImage->Colors.size(); ++i) {
            const RGBQUAD& q = FImage->Colors[i];
            lp->palPalEntry[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
        }
        FImage->Palette = CreatePalette(lp);
    }
    return FImage->Palette;
}

void TBitmap::SetPaletteValue(HPALETTE palette)
{
    // The bitmap takes over the palette; a bitmap of 8 bits or fewer also takes its colours.
    PALETTEENTRY entries[256] = {};
    UINT n = palette ? GetPaletteEntries(palette, 0, 256, entries) : 0;
    if (n && FImage->Handle && PixelFormatBits(FImage->Format) > 0 && PixelFormatBits(FImage->Format) <= 8) {
        std::vector<RGBQUAD> colors;
        for (UINT i = 0; i < n; ++i)
            colors.push_back(Quad(entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
        SetColorTable(colors);
    } else
        Changing();
    if (FImage->Palette && FImage->Palette != palette)
        DeleteObject(FImage->Palette);
    FImage->Palette = palette;
    Changed(this);
}

void TBitmap::Draw(TCanvas* canvas, const TRect& rect)
{
    if (GetEmpty())
        return;
    HDC dst = canvas->Handle();
    HBITMAP bitmap = FImage->Handle;
    // Our own canvas may already hold the bitmap in a context; otherwise a temporary one does.
    std::optional<TMemDC> temp;
    HDC src;
    if (FCanvas && FCanvas->Selected() == bitmap)
        src = FCanvas->Context();
    else {
        temp.emplace(bitmap);
        src = *temp;
    }
    int w = FImage->Width, h = FImage->Height;
    bool stretch = rect.Width() != w || rect.Height() != h;
    // COLORONCOLOR drops surplus pixels instead of combining them, which would upset colours and
    // the transparent key. The target's own mode is restored afterwards.
    int oldMode = stretch ? SetStretchBltMode(dst, COLORONCOLOR) : 0;
    // TransparentBlt takes no raster operation, so the canvas's CopyMode has an effect only on
    // opaque drawing.
    if (GetTransparent()) {
        COLORREF key = ColorToRGB(TransparentColor()) & 0xFFFFFF;
        TransparentBlt(dst, rect.left, rect.top, rect.Width(), rect.Height(), src, 0, 0, w, h, key);
    } else
        StretchBlt(dst, rect.left, rect.top, rect.Width(), rect.Height(), src, 0, 0, w, h, canvas->CopyMode());
    if (stretch)
        SetStretchBltMode(dst, oldMode);
}

bool TBitmap::GetEmpty() { return FImage->Handle == nullptr; }

Integer TBitmap::GetWidth() { return FImage->Width; }

Integer TBitmap::GetHeight() { return FImage->Height; }

void TBitmap::LoadFromStream(TStream* stream)
{
    // The file is read completely before the image is replaced, so a broken one raises an error
    // and leaves the bitmap as it was.
    NewImage(ReadBMP(stream));
    Changed(this);
}

void TBitmap::SaveToStream(TStream* stream)
{
    if (GetEmpty())
        return;
    if (FImage->Bits && FImage->Format != pfCustom) {
        WriteBMP(FImage, stream);
        return;
    }
    // The converted image is temporary and the bitmap keeps its own format. It was never
    // referenced, so the unique_ptr may delete it directly.
    std::unique_ptr<TBitmapImage> dib(ConvertImage(FImage, FImage->Format == pfCustom ? pf32bit : ScreenFormat()));
    WriteBMP(dib.get(), stream);
}

// Reads a 4-byte length followed by a BMP file of that length, the form WriteData produces. A
// length of 0 stands for an empty bitmap.
void TBitmap::ReadData(TStream* stream)
{
    Integer size = 0;
    stream->ReadBuffer(&size, 4);
    if (size <= 0) {
        Assign(nullptr);
        return;
    }
    // The block is copied out so that ReadBMP sees the end of the picture as the end of its
    // stream, and its own seeking does not move the caller's stream.
    TMemoryStream data;
    data.CopyFrom(stream, size);
    data.SetPosition(0);
    LoadFromStream(&data);
}

void TBitmap::WriteData(TStream* stream)
{
    // Buffered first because the length has to be written ahead of the data. An empty bitmap saves
    // nothing, so just the length 0 is written.
    TMemoryStream data;
    SaveToStream(&data);
    Integer size = static_cast<Integer>(data.Size());
    stream->WriteBuffer(&size, 4);
    if (size)
        stream->WriteBuffer(data.Memory(), size);
}
