// The octree quantizer on a 1-megapixel photo-like image and on noise whose every pixel differs:
// its time against one plain pass that reads every pixel and writes one byte (the floor), and
// the peak memory of its tree and error rows against the 32-bit pixel buffer.
#include "BenchSupport.h"
#include "Quantizer.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int W = 1024, H = 1024;

// Smooth gradients with soft shapes and a little grain, like a photograph.
std::vector<ARGB> PhotoLike()
{
    std::vector<ARGB> px(static_cast<size_t>(W) * H);
    unsigned seed = 12345;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1103515245u + 12345u;
            int grain = static_cast<int>((seed >> 16) % 9) - 4;
            double s = std::sin(x * 0.011) * std::cos(y * 0.017);
            int r = std::clamp(int(120 + 90 * s + x * 0.05) + grain, 0, 255);
            int g = std::clamp(int(100 + 60 * std::sin((x + y) * 0.006)) + grain, 0, 255);
            int b = std::clamp(int(80 + y * 0.15 + 40 * s) + grain, 0, 255);
            px[static_cast<size_t>(y) * W + x] = MakeOpaqueColor(BYTE(r), BYTE(g), BYTE(b));
        }
    return px;
}

// 2^20 pixels, all different: an odd multiplier permutes the 24-bit colours.
std::vector<ARGB> UniqueNoise()
{
    std::vector<ARGB> px(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = 0xFF000000u | ((static_cast<ARGB>(i) * 0x9E3779B1u) & 0xFFFFFFu);
    return px;
}

TGPBitmap* ToBitmap(const std::vector<ARGB>& px)
{
    auto* b = new TGPBitmap(W, H, PixelFormat32bppARGB);
    TGPRect r = MakeRect(0, 0, W, H);
    BitmapData data{};
    b->CheckStatus(GdipBitmapLockBits(static_cast<GpBitmap*>(b->NativeImage), &r, Gdiplus::ImageLockModeWrite,
                                      PixelFormat32bppARGB, &data));
    for (int y = 0; y < H; ++y)
        std::memcpy(static_cast<BYTE*>(data.Scan0) + y * data.Stride, &px[static_cast<size_t>(y) * W], W * 4u);
    GdipBitmapUnlockBits(static_cast<GpBitmap*>(b->NativeImage), &data);
    return b;
}

void Run(const char* name, const std::vector<ARGB>& pixels)
{
    TOwned<TGPBitmap> image(ToBitmap(pixels));
    size_t peak = 0;
    double ours = MedianMs(3, [&] {
        TOctreeQuantizer q(255, 8);
        TOwned<TGPBitmap> out(q.Quantize(image.get()));
        peak = std::max(peak, q.PeakMemory());
    });
    std::vector<BYTE> bytes(pixels.size());
    volatile BYTE sink = 0;
    double floor = MedianMs(5, [&] {
        for (size_t i = 0; i < pixels.size(); ++i) {
            ARGB p = pixels[i];
            bytes[i] = static_cast<BYTE>(((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3);
        }
        sink = sink + bytes[pixels.size() / 2];
    });
    Bench((std::string("quantizer_") + name + "_time").c_str(), ours, floor, "ms");
    Bench((std::string("quantizer_") + name + "_memory").c_str(), double(peak), double(pixels.size() * 4), "bytes");
}

} // namespace

int main()
{
    Run("photo", PhotoLike());
    Run("unique_noise", UniqueNoise());
    return 0;
}
