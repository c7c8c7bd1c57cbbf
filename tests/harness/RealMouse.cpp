#include "RealMouse.h"

#include <vector>

namespace {

// The places reported by the system's own mouse moves (not the injected ones) while a move runs:
// the desktop process's reports of where the pointer was, and the windows' owners' reports of
// where it arrived.
std::vector<POINT>* Reports = nullptr;

LRESULT CALLBACK NoteReport(int code, WPARAM msg, LPARAM data)
{
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    if (code == HC_ACTION && msg == WM_MOUSEMOVE && !(m->flags & LLMHF_INJECTED) && Reports)
        Reports->push_back(m->pt);
    return CallNextHookEx(nullptr, code, msg, data);
}

class TReportWatch {
public:
    TReportWatch()
        : FHook(SetWindowsHookExW(WH_MOUSE_LL, &NoteReport, GetModuleHandleW(nullptr), 0))
    {
        Reports = &FReports;
    }
    ~TReportWatch()
    {
        Reports = nullptr;
        if (FHook)
            UnhookWindowsHookEx(FHook);
    }
    TReportWatch(const TReportWatch&) = delete;
    TReportWatch& operator=(const TReportWatch&) = delete;

    bool Active() const { return FHook != nullptr; }
    size_t Count() const { return FReports.size(); }
    // Handles the sent messages (the hook's calls) until a report of `at` follows the first
    // `seen`; nothing posted is taken, so the caller's messages wait for its own loop.
    bool WaitFor(POINT at, size_t seen) const
    {
        const DWORD end = GetTickCount() + 5000;
        for (;;) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            for (size_t i = seen; i < FReports.size(); ++i) {
                if (FReports[i].x == at.x && FReports[i].y == at.y)
                    return true;
            }
            const int left = static_cast<int>(end - GetTickCount());
            if (left <= 0)
                return false;
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_SENDMESSAGE, 0);
        }
    }

private:
    std::vector<POINT> FReports;
    HHOOK FHook;
};

// A strip of six pixels beside the target, above every other window, that the pointer crosses
// on its way: a move that starts over a window is always reported, so the two places on it give
// reports that nothing else makes.
class TPad {
public:
    explicit TPad(POINT at)
    {
        static const ATOM padClass = [] {
            WNDCLASSA c{};
            c.lpfnWndProc = DefWindowProcA;
            c.hInstance = GetModuleHandleA(nullptr);
            c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
            c.lpszClassName = "KVTestMousePad";
            return RegisterClassA(&c);
        }();
        const int left = at.x >= 8 ? at.x - 7 : at.x + 2;
        First = {left + 1, at.y};
        Second = {left + 4, at.y};
        FWnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, MAKEINTATOM(padClass), "",
                               WS_POPUP, left, at.y, 6, 1, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (FWnd)
            SetWindowPos(FWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    ~TPad()
    {
        if (FWnd)
            DestroyWindow(FWnd);
    }
    TPad(const TPad&) = delete;
    TPad& operator=(const TPad&) = delete;

    bool Shown() const { return FWnd != nullptr; }
    POINT First{}, Second{};

private:
    HWND FWnd = nullptr;
};

} // namespace

bool MoveMouseTo(POINT at)
{
    TPad pad(at);
    TReportWatch watch;
    if (!pad.Shown() || !watch.Active())
        return false;
    // Each step moves the server's place first, so that the pointer move that follows is one.
    // Onto the pad from wherever the pointer was (a report of that place may come), then along
    // it: the report of the first place follows every earlier one.
    MouseInputAt(0, pad.Second);
    SetCursorPos(pad.First.x, pad.First.y);
    size_t seen = watch.Count();
    SetCursorPos(pad.Second.x, pad.Second.y);
    if (!watch.WaitFor(pad.First, seen))
        return false;
    // To the target: the report of the pad's second place is the last one.
    MouseInputAt(0, pad.First);
    seen = watch.Count();
    SetCursorPos(at.x, at.y);
    if (!watch.WaitFor(pad.Second, seen))
        return false;
    // The server's place, which that report set back, at the pointer.
    MouseInputAt(0, at);
    return true;
}

void MouseInputAt(DWORD flags, POINT at)
{
    // Normalised coordinates of the middle of the pixel, which map back to it.
    const LONGLONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>((2 * at.x + 1) * 65536 / (2 * width));
    in.mi.dy = static_cast<LONG>((2 * at.y + 1) * 65536 / (2 * height));
    in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

bool ClickAt(POINT at)
{
    if (!MoveMouseTo(at))
        return false;
    MouseInputAt(MOUSEEVENTF_LEFTDOWN, at);
    MouseInputAt(MOUSEEVENTF_LEFTUP, at);
    return true;
}
