// BlendBitmaps against the system's AlphaBlend on the same 1024 x 1024 32-bit bitmaps and against
// the floor of one plain pass over them, and DrawSlicedBitmap of a 200 x 30 button from a 30 x 30
// source against GDI+ drawing the same nine pieces, side by side in one run.
#include "BenchSupport.h"
#include "BmpUtils.h"

namespace {

std::unique_ptr<TBitmap> Random32(int w, int h, unsigned seed)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<DWORD*>(b->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = seed;
        }
    }
    return b;
}

void BenchBlend()
{
    const int N = 1024;
    auto src = Random32(N, N, 1), dst = Random32(N, N, 2), dst2 = Random32(N, N, 2);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 200, AC_SRC_ALPHA};
    double ours = MedianMs(9, [&] { BlendBitmaps(dst.get(), src.get(), 0, 0, N, N, 0, 0, 200); });
    HDC s = src->Canvas()->Handle(), d = dst2->Canvas()->Handle();
    double peer = MedianMs(9, [&] { AlphaBlend(d, 0, 0, N, N, s, 0, 0, N, N, bf); });
    Bench("blend_bitmaps_1024", ours, peer, "ms");
    // The floor no blend can beat here: one plain pass that reads both bitmaps and writes one.
    const auto* a = static_cast<const DWORD*>(src->ScanLine(N - 1));   // rows are bottom-up in memory
    auto* b = static_cast<DWORD*>(dst->ScanLine(N - 1));
    double floor = MedianMs(9, [&] {
        for (size_t i = 0; i < size_t(N) * N; ++i)
            b[i] = a[i] ^ b[i];
    });
    Bench("blend_bitmaps_1024_vs_floor", ours, floor, "ms");
}

void BenchNineGrid()
{
    const int Reps = 500;
    auto src = Random32(30, 30, 3);
    auto dst = Random32(220, 50, 4);
    TMargins m{10, 10, 10, 10};
    HBITMAP srcHandle = src->Handle();
    HDC dc = dst->Canvas()->Handle();
    // GDI+ draws the same nine pieces from a bitmap over the same pixels.
    Gdiplus::GpBitmap* gpSrc = nullptr;
    GdipCreateBitmapFromScan0(30, 30, -30 * 4, PixelFormat32bppARGB, static_cast<BYTE*>(src->ScanLine(0)), &gpSrc);
    Gdiplus::GpGraphics* g = nullptr;
    GdipCreateFromHDC(dc, &g);
    GdipSetInterpolationMode(g, Gdiplus::InterpolationModeNearestNeighbor);
    GdipSetPixelOffsetMode(g, Gdiplus::PixelOffsetModeHalf);
    auto pieces = SlicePieces(200, 30, 30, 30, m, m, 0);
    struct Kind {
        const char* name;
        BYTE kind;
        Gdiplus::CompositingMode mode;
    };
    const Kind kinds[] = {{"nine_grid_opaque", tkOpaque, Gdiplus::CompositingModeSourceCopy},
                          {"nine_grid_alpha", tkAlpha, Gdiplus::CompositingModeSourceOver}};
    for (const Kind& k : kinds) {
        double ours = MedianMs(5, [&] {
            for (int i = 0; i < Reps; ++i)
                DrawSlicedBitmap(dc, Rect(10, 10, 210, 40), srcHandle, Rect(0, 0, 30, 30), m, m, k.kind, 0, 0, nullptr);
        });
        GdipSetCompositingMode(g, k.mode);
        double peer = MedianMs(5, [&] {
            for (int i = 0; i < Reps; ++i)
                for (const TSlicePiece& p : pieces)
                    GdipDrawImageRectRectI(g, gpSrc, 10 + p.Dest.left, 10 + p.Dest.top, p.Dest.Width(), p.Dest.Height(),
                                           p.Source.left, p.Source.top, p.Source.Width(), p.Source.Height(),
                                           Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
        });
        Bench(k.name, ours / Reps * 1000, peer / Reps * 1000, "us");
    }
    GdipDeleteGraphics(g);
    GdipDisposeImage(gpSrc);
}

} // namespace

int main()
{
    // Binds the blend routines this processor runs, as a program's start does.
    InitializeUnits();
    BenchBlend();
    BenchNineGrid();
    FinalizeUnits();
    return 0;
}
