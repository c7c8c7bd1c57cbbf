// The octree quantizer on a 1-megapixel photo-like image and on noise whose every pixel differs:
// its time against one plain pass that reads every pixel and writes one byte (the floor), and
// the most memory the process held while it ran against the 32-bit pixel buffer. The memory is
// measured in a process of its own for each image (this program, started again with
// "--memory NAME"), so the peak it reads is the quantizer's and not an earlier one's.
#include "BenchSupport.h"
#include "Quantizer.h"

#include <psapi.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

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

std::vector<ARGB> Pixels(const std::string& name) { return name == "photo" ? PhotoLike() : UniqueNoise(); }

// The process's private bytes and working set, each now and at its peak so far.
struct TMemory {
    size_t Private, PeakPrivate, WorkingSet, PeakWorkingSet;
};

TMemory ProcessMemory()
{
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return {c.PagefileUsage, c.PeakPagefileUsage, c.WorkingSetSize, c.PeakWorkingSetSize};
}

// In a process of its own: the bytes by which one quantization raised the process's peak above
// what it held before. Peak private bytes are the figure; where the platform does not keep that
// peak (Wine reports the current value as the peak), the peak working set, which it does keep,
// stands in. Nothing has been freed before the quantization, so the peaks before it are the
// current values.
size_t MeasureMemory(const std::string& name)
{
    std::vector<ARGB> pixels = Pixels(name);
    TOwned<TGPBitmap> image(ToBitmap(pixels));
    TMemory before = ProcessMemory();
    {
        TOctreeQuantizer q(255, 8);
        TOwned<TGPBitmap> out(q.Quantize(image.get()));
    }
    TMemory after = ProcessMemory();
    auto rise = [](size_t peak, size_t base) { return peak > base ? peak - base : 0; };
    return std::max(rise(after.PeakPrivate, before.Private), rise(after.PeakWorkingSet, before.WorkingSet));
}

// Runs this program again with the arguments and returns what it printed.
std::string RunSelf(const std::wstring& arguments)
{
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
        return {};
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + std::wstring(module) + L"\" " + arguments;
    BOOL started = CreateProcessW(module, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(write);
    std::string out;
    if (started) {
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
            out.append(buffer, got);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(read);
    return out;
}

void Run(const std::string& name)
{
    std::vector<ARGB> pixels = Pixels(name);
    TOwned<TGPBitmap> image(ToBitmap(pixels));
    double ours = MedianMs(3, [&] {
        TOctreeQuantizer q(255, 8);
        TOwned<TGPBitmap> out(q.Quantize(image.get()));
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
    Bench(("quantizer_" + name + "_time").c_str(), ours, floor, "ms");
    double peak = std::strtod(RunSelf(L"--memory " + std::wstring(name.begin(), name.end())).c_str(), nullptr);
    Bench(("quantizer_" + name + "_memory").c_str(), peak, double(pixels.size() * 4), "bytes");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--memory") {
        std::printf("%zu\n", MeasureMemory(argv[2]));
        return 0;
    }
    Run("photo");
    Run("unique_noise");
    return 0;
}
