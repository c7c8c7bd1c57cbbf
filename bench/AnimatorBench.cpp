// The animators: stopping an idle animator thread (the program's end) against the floor of
// waking and joining a bare thread that waits on an event, and one blended frame of a running
// fade (copy, blend, draw of a 75 x 25 button) against the system's AlphaBlend of the same two
// pictures into the same context.
#include "BenchSupport.h"
#include "KVSkinEngine.h"

namespace {

class TIdleAnimator : public TSkinAnimator {
    KV_CLASS(TIdleAnimator, TSkinAnimator)
public:
    TIdleAnimator() : TSkinAnimator(nullptr, true) { FActive = true; }
    void Tick() override { ++Ticks; }
    std::atomic<int> Ticks{0};
};

// A bare thread that waits for its event as the idle animator thread does.
DWORD WINAPI WaitForWake(LPVOID wake)
{
    return WaitForSingleObject(static_cast<HANDLE>(wake), 8000);
}

void BenchThreadStop()
{
    const int Runs = 5;
    TOwned<TIdleAnimator> animator(New<TIdleAnimator>());
    // Each run makes a thread, lets it tick, leaves it in its 8000 ms idle wait and times the stop.
    std::vector<double> stops;
    for (int i = 0; i < Runs; ++i) {
        animator->Ticks = 0;
        animator->Start();
        while (animator->Ticks == 0)
            Sleep(1);
        animator->Stop();
        Sleep(100);
        stops.push_back(MedianMs(1, [] { FreeAnimatorThread(); }));
    }
    std::sort(stops.begin(), stops.end());
    double ours = stops[stops.size() / 2];

    std::vector<double> floors;
    for (int i = 0; i < Runs; ++i) {
        HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, &WaitForWake, wake, 0, nullptr);
        Sleep(100);
        floors.push_back(MedianMs(1, [&] {
            SetEvent(wake);
            WaitForSingleObject(thread, INFINITE);
        }));
        CloseHandle(thread);
        CloseHandle(wake);
    }
    std::sort(floors.begin(), floors.end());
    Bench("animator_thread_stop_idle_vs_floor", ours, floors[floors.size() / 2], "ms");
}

void Fill(HDC dc, int w, int h, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void BenchFadeFrame()
{
    const int W = 75, H = 25, Reps = 200;
    TOwned<TBitmap> target(New<TBitmap>());
    target->SetPixelFormat(pf32bit);
    target->SetSize(W, H);
    HDC dc = target->Canvas()->Handle();
    TOwned<TSkinFadeAnimator> fade(New<TSkinFadeAnimator>(nullptr, false));
    // The normal look, then the hot one: a fade in runs between its steps.
    auto paint = [&](bool hot, COLORREF colour) {
        fade->SetState(true, hot, false, false);
        HDC mem = nullptr;
        if (fade->BeginPaintDC(dc, Rect(0, 0, W, H), mem)) {
            Fill(mem ? mem : dc, W, H, colour);
            fade->EndPaint(true);
        }
    };
    paint(false, RGB(0, 0, 255));
    paint(true, RGB(255, 0, 0));
    fade->SetStep(1);
    double ours = MedianMs(9, [&] {
        for (int i = 0; i < Reps; ++i) {
            HDC mem = nullptr;
            fade->BeginPaintDC(dc, Rect(0, 0, W, H), mem);   // draws the blended frame
        }
    });
    fade->EndPaint(false);

    HDC normal = fade->NormalBitmap()->Canvas()->Handle();
    HDC hot = fade->HotBitmap()->Canvas()->Handle();
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
    double peer = MedianMs(9, [&] {
        for (int i = 0; i < Reps; ++i) {
            BitBlt(dc, 0, 0, W, H, normal, 0, 0, SRCCOPY);
            AlphaBlend(dc, 0, 0, W, H, hot, 0, 0, W, H, bf);
        }
    });
    Bench("fade_frame_75x25_x200", ours, peer, "ms");
}

} // namespace

KV_REGISTER(TIdleAnimator, c) {}

int main()
{
    InitializeUnits();
    BenchThreadStop();
    BenchFadeFrame();
    FinalizeUnits();
    return 0;
}
