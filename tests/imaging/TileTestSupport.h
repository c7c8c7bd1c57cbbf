// Test support for runs of tiles: pictures whose pixels all differ, their bytes compared, and
// the blits, bitmaps and memory contexts this program asks the GDI for, counted through its
// import slots of those functions (installed once, for the rest of the run). Tests measure how
// drawing work grows by these counts, never by time. A bitmap asked for can also be refused,
// as when the system has no memory for it.
#pragma once

#include "ColorBlend.h"
#include "KVApiHook.h"
#include "TestGraphics.h"

#include <atomic>
#include <cstdlib>
#include <functional>

// A w x h picture whose pixels all differ; one in seven is magenta (0xFF00FF, a key colour),
// and the alpha bytes run through 0, 255 and values between.
inline std::unique_ptr<TBitmap> Patterned(int w, int h, unsigned seed, TPixelFormat pf = pf32bit)
{
    auto b = Surface(w, h);
    const BYTE alphas[7] = {255, 0, 37, 255, 128, 200, 255};
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<TColor32*>(b->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            const unsigned i = static_cast<unsigned>(y * w + x) + seed;
            TColor32 rgb = (i * 2654435761u >> 8) & 0xFFFFFF;
            rgb = i % 7 == 3 ? 0xFF00FF : rgb == 0xFF00FF ? rgb ^ 1 : rgb;
            row[x] = TColor32(alphas[i % 7]) << 24 | rgb;
        }
    }
    if (pf != pf32bit)
        b->SetPixelFormat(pf);
    return b;
}

// Every byte of every row.
inline std::vector<BYTE> AllBytes(TBitmap& b)
{
    GdiFlush();
    std::vector<BYTE> bytes;
    const int n = b.Width() * PixelFormatBits(b.PixelFormat()) / 8;
    for (int y = 0; y < b.Height(); ++y) {
        const auto* row = static_cast<const BYTE*>(b.ScanLine(y));
        bytes.insert(bytes.end(), row, row + n);
    }
    return bytes;
}

// The first byte at which A and B differ by more than tolerance (-1: none; 0 when their sizes
// differ).
inline long FirstDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b, int tolerance = 0)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return static_cast<long>(i);
    return -1;
}

namespace GdiCallCount {

inline std::atomic<long> Calls{0};

inline decltype(&BitBlt) RealBitBlt = nullptr;
inline decltype(&StretchBlt) RealStretchBlt = nullptr;
inline decltype(&PatBlt) RealPatBlt = nullptr;
inline decltype(&CreateDIBSection) RealCreateDIBSection = nullptr;
inline decltype(&CreateBitmap) RealCreateBitmap = nullptr;
inline decltype(&CreateCompatibleDC) RealCreateCompatibleDC = nullptr;
inline decltype(&CreateCompatibleBitmap) RealCreateCompatibleBitmap = nullptr;

// Bitmaps still to be made before one is refused (0: none is).
inline std::atomic<long> BitmapsBeforeRefusal{0};

// Counts a bitmap asked for; true when it is the one to refuse.
inline bool CountBitmap()
{
    ++Calls;
    long left = BitmapsBeforeRefusal;
    while (left > 0 && !BitmapsBeforeRefusal.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

inline BOOL WINAPI CountedBitBlt(HDC d, int x, int y, int w, int h, HDC s, int sx, int sy, DWORD rop)
{
    ++Calls;
    return RealBitBlt(d, x, y, w, h, s, sx, sy, rop);
}
inline BOOL WINAPI CountedStretchBlt(HDC d, int x, int y, int w, int h, HDC s, int sx, int sy, int sw, int sh, DWORD rop)
{
    ++Calls;
    return RealStretchBlt(d, x, y, w, h, s, sx, sy, sw, sh, rop);
}
inline BOOL WINAPI CountedPatBlt(HDC d, int x, int y, int w, int h, DWORD rop)
{
    ++Calls;
    return RealPatBlt(d, x, y, w, h, rop);
}
inline HBITMAP WINAPI CountedCreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                             DWORD offset)
{
    return CountBitmap() ? nullptr : RealCreateDIBSection(dc, info, usage, bits, section, offset);
}
inline HBITMAP WINAPI CountedCreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits)
{
    return CountBitmap() ? nullptr : RealCreateBitmap(w, h, planes, bpp, bits);
}
inline HBITMAP WINAPI CountedCreateCompatibleBitmap(HDC dc, int w, int h)
{
    return CountBitmap() ? nullptr : RealCreateCompatibleBitmap(dc, w, h);
}
inline HDC WINAPI CountedCreateCompatibleDC(HDC dc)
{
    ++Calls;
    return RealCreateCompatibleDC(dc);
}

template <class F>
bool Redirect(F real, F counted, F& saved)
{
    return HookImport(reinterpret_cast<void*>(real), reinterpret_cast<void*>(counted), reinterpret_cast<void**>(&saved)) > 0;
}

inline bool Install()
{
    static const bool installed = Redirect(&BitBlt, &CountedBitBlt, RealBitBlt) &&
                                  Redirect(&StretchBlt, &CountedStretchBlt, RealStretchBlt) &&
                                  Redirect(&PatBlt, &CountedPatBlt, RealPatBlt) &&
                                  Redirect(&CreateDIBSection, &CountedCreateDIBSection, RealCreateDIBSection) &&
                                  Redirect(&CreateBitmap, &CountedCreateBitmap, RealCreateBitmap) &&
                                  Redirect(&CreateCompatibleDC, &CountedCreateCompatibleDC, RealCreateCompatibleDC) &&
                                  Redirect(&CreateCompatibleBitmap, &CountedCreateCompatibleBitmap,
                                           RealCreateCompatibleBitmap);
    return installed;
}

} // namespace GdiCallCount

// The GDI calls (blits, bitmaps, memory contexts) made while fn runs; -1 when they cannot be
// counted.
inline long GdiCallsDuring(const std::function<void()>& fn)
{
    if (!GdiCallCount::Install())
        return -1;
    const long before = GdiCallCount::Calls;
    fn();
    return GdiCallCount::Calls - before;
}

// Runs fn with the n-th bitmap it asks for refused; false when the refusal cannot be arranged
// or fn asked for fewer bitmaps.
inline bool RefusingBitmap(long n, const std::function<void()>& fn)
{
    if (!GdiCallCount::Install())
        return false;
    GdiCallCount::BitmapsBeforeRefusal = n;
    fn();
    return GdiCallCount::BitmapsBeforeRefusal.exchange(0) == 0;
}
