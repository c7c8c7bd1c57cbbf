// What the class library takes from other threads and other processes, in one place.
//
// Any process on the desktop can send or post any number to our windows and write their
// properties and GWLP_USERDATA; other threads of ours queue calls for the user-interface thread.
// - A window's control, and the application window's object, are found in this process's own
//   records, made when the window is made and dropped at WM_NCDESTROY and when the control is
//   destroyed: nothing that names an object is ever read from the window.
// - The private messages (CM_, CN_) and WM_NOTIFY carry pointers: a control takes them only
//   when its own thread sent them, which the thread's WH_CALLWNDPROC hook reports for each sent
//   message itself (a thread whose hook could not be set goes by the system's word on the message
//   it handles now, InSendMessageEx, and one without either hook takes none). Posted, they are
//   shown to every loop as WM_NULL, and the window procedure drops a posted WM_NOTIFY.
// - Other threads wake the user-interface thread with a WM_NULL posted to the application window
//   and marked with a number that the process chose at random; a WM_NULL without the mark (the
//   browser's watchdog sends one as its probe, and blanked messages are one), or one sent rather
//   than posted, runs nothing.
#include "Forms.h"

#include <bcrypt.h>

#include <cstdio>
#include <shared_mutex>
#include <unordered_map>

namespace {

// ---------------------------------------------------------------------------------------------
// The wake-up

// The window woken for queued calls; written by the application object, read by any thread.
std::atomic<HWND> GWakeWindow{nullptr};

// wParam of the wake-up's WM_NULL: drawn from the system's random source once per process (the
// application fixes it when it makes its window), so no other process can know it. Never 0,
// which plain WM_NULL probes carry.
WPARAM WakeUpMark()
{
    static const WPARAM mark = [] {
        WPARAM m = 0;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&m), sizeof m, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            OutputDebugStringA("Class library: no random wake-up mark; the tick counter stands in\n");
            LARGE_INTEGER t{};
            QueryPerformanceCounter(&t);
            m = static_cast<WPARAM>(t.QuadPart) * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
        }
        return m | 1;
    }();
    return mark;
}

// The application window and its object; on the user-interface thread only.
HWND GAppWindow = nullptr;
TApplication* GAppObject = nullptr;

// ---------------------------------------------------------------------------------------------
// Windows and their controls

struct TControlWindows {
    std::shared_mutex Lock;
    std::unordered_map<HWND, TWinControl*> Map;
};

// Never destroyed: windows may still go while the program's statics are destroyed.
TControlWindows& ControlWindows()
{
    static auto* windows = new TControlWindows;
    return *windows;
}

void LinkControlWindow(HWND wnd, TWinControl* control)
{
    TControlWindows& w = ControlWindows();
    std::unique_lock<std::shared_mutex> guard(w.Lock);
    w.Map[wnd] = control;
}

void UnlinkControlWindow(HWND wnd)
{
    TControlWindows& w = ControlWindows();
    std::unique_lock<std::shared_mutex> guard(w.Lock);
    w.Map.erase(wnd);
}

// Every record of the control, whichever windows it had: a window whose WM_NCDESTROY never
// reached StdWndProc (a subclass kept it) leaves one behind.
void UnlinkControlWindows(const TWinControl* control)
{
    TControlWindows& w = ControlWindows();
    std::unique_lock<std::shared_mutex> guard(w.Lock);
    for (auto it = w.Map.begin(); it != w.Map.end();)
        it = it->second == control ? w.Map.erase(it) : std::next(it);
}

// The control whose window CreateWindowEx is making on this thread: its first message links them.
thread_local TWinControl* CreationControl = nullptr;

// ---------------------------------------------------------------------------------------------
// Who sent a message

// The messages a control takes only from its own thread's sends.
bool NeedsOwnThread(UINT msg)
{
    return IsPrivateMessage(msg) || msg == WM_NOTIFY;
}

// A message sent to one of our windows, as the thread's WH_CALLWNDPROC hook saw it just before
// the window procedure runs; the entry takes it back. A few are kept, for a send that another
// party's subclass procedure handles on its own and never passes on.
struct TSentMessage {
    HWND Wnd;
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    bool FromThisThread;
};
constexpr int SentKept = 16;
thread_local TSentMessage SentMessages[SentKept];
thread_local int SentCount = 0;

void RecordSend(const CWPSTRUCT& m, bool fromThisThread)
{
    if (SentCount == SentKept) {
        std::move(SentMessages + 1, SentMessages + SentKept, SentMessages);
        --SentCount;
    }
    SentMessages[SentCount++] = {m.hwnd, m.message, m.wParam, m.lParam, fromThisThread};
}

// True when this thread sent the message that the window procedure has now. A message the hook
// never saw was not sent at all (a post that no hook blanked, or a call from anywhere).
bool TakeHookedSend(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    for (int i = SentCount - 1; i >= 0; --i) {
        const TSentMessage& s = SentMessages[i];
        if (s.Wnd == wnd && s.Msg == msg && s.WParam == wParam && s.LParam == lParam) {
            bool own = s.FromThisThread;
            std::move(SentMessages + i + 1, SentMessages + SentCount, SentMessages + i);
            --SentCount;
            return own;
        }
    }
    return false;
}

// Sees each message sent to a window of the thread, whoever sent it; wParam says whether the
// thread itself did.
LRESULT CALLBACK CallWndProcHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && lParam) {
        const auto& m = *reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (NeedsOwnThread(m.message) && FindControl(m.hwnd))
            RecordSend(m, wParam != 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Sees every message that a loop of the thread takes from its queue, whoever's loop it is: a
// private message or WM_NOTIFY posted to one of our controls becomes WM_NULL before it is
// dispatched.
LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && lParam) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        if (NeedsOwnThread(msg->message) && msg->hwnd && FindControl(msg->hwnd)) {
            msg->message = WM_NULL;
            msg->wParam = 0;
            msg->lParam = 0;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The thread's WH_CALLWNDPROC and WH_GETMESSAGE hooks are in place.
thread_local bool SendsHooked = false;
thread_local bool PostsHooked = false;

// True when this thread sent the message that the window procedure has now. Without the send
// hook, the system's word on the message the thread handles now stands in: the thread's own
// sends then arrive except while it handles another thread's message, and the blanking of posts
// depends on the WH_GETMESSAGE hook alone. Without either hook a post looks like the thread's
// own send (neither is "in a send"), so nothing is taken.
bool SentByThisThread(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (SendsHooked)
        return TakeHookedSend(wnd, msg, wParam, lParam);
    return PostsHooked && InSendMessageEx(nullptr) == ISMEX_NOSEND;
}

// Sets one hook of the calling thread; one that cannot be set goes to the debugger output.
HHOOK SetThreadHook(int kind, const char* name, HOOKPROC proc)
{
    HHOOK hook = SetWindowsHookExA(kind, proc, nullptr, GetCurrentThreadId());
    if (!hook) {
        char text[160];
        std::snprintf(text, sizeof text, "Class library: thread %lu could not set its %s hook (error %lu)\n",
                      GetCurrentThreadId(), name, GetLastError());
        OutputDebugStringA(text);
    }
    return hook;
}

// The hooks of the calling thread, set (or reported missing) once, before its first control
// window is made.
void HookThreadMessages()
{
    struct THooks {
        HHOOK Posted = SetThreadHook(WH_GETMESSAGE, "WH_GETMESSAGE", &GetMessageHook);
        HHOOK Sent = SetThreadHook(WH_CALLWNDPROC, "WH_CALLWNDPROC", &CallWndProcHook);
        THooks()
        {
            SendsHooked = Sent != nullptr;
            PostsHooked = Posted != nullptr;
        }
        ~THooks()
        {
            SendsHooked = PostsHooked = false;
            if (Posted)
                UnhookWindowsHookEx(Posted);
            if (Sent)
                UnhookWindowsHookEx(Sent);
        }
    };
    thread_local THooks hooks;
    (void)hooks;
}

} // namespace

// ---------------------------------------------------------------------------------------------

HWND TThread::WakeWindow()
{
    return GWakeWindow.load();
}

void TThread::SetWakeWindow(HWND wnd)
{
    GWakeWindow.store(wnd);
}

bool PostWakeUp()
{
    HWND wnd = GWakeWindow.load();
    return wnd && PostMessageA(wnd, WM_NULL, WakeUpMark(), 0);
}

bool IsWakeUp(const TMessage& message)
{
    // Posted, so taken from the queue by a loop: never inside another thread's send.
    return message.Msg == WM_NULL && message.WParam == WakeUpMark() && InSendMessageEx(nullptr) == ISMEX_NOSEND;
}

void TApplication::LinkWindow()
{
    WakeUpMark();
    GAppWindow = FHandle;
    GAppObject = this;
    TThread::SetWakeWindow(FHandle);
}

void TApplication::UnlinkWindow()
{
    if (GAppObject == this) {
        GAppObject = nullptr;
        GAppWindow = nullptr;
    }
    if (TThread::WakeWindow() == FHandle)
        TThread::SetWakeWindow(nullptr);
}

LRESULT CALLBACK AppWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TApplication* app = wnd == GAppWindow ? GAppObject : nullptr;
    if (!app)
        return DefWindowProcA(wnd, msg, wParam, lParam);
    TMessage m{msg, wParam, lParam, 0};
    app->MainWndProc(m);
    return m.Result;
}

// ---------------------------------------------------------------------------------------------

TWinControl* FindControl(HWND wnd)
{
    if (!wnd)
        return nullptr;
    TControlWindows& w = ControlWindows();
    std::shared_lock<std::shared_mutex> guard(w.Lock);
    auto it = w.Map.find(wnd);
    return it == w.Map.end() ? nullptr : it->second;
}

void TWinControl::CreateLinkedWindow(const TCreateParams& params)
{
    HookThreadMessages();
    CreationControl = this;
    try {
        CreateWindowHandle(params);
    } catch (...) {
        CreationControl = nullptr;
        throw;
    }
    CreationControl = nullptr;
}

void TWinControl::UnlinkWindows()
{
    UnlinkControlWindows(this);
}

LRESULT CALLBACK StdWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (NeedsOwnThread(msg) && !SentByThisThread(wnd, msg, wParam, lParam))
        return 0;
    TWinControl* control = FindControl(wnd);
    if (!control) {
        control = CreationControl;
        if (!control)
            return DefWindowProcA(wnd, msg, wParam, lParam);
        CreationControl = nullptr;
        control->FHandle = wnd;
        LinkControlWindow(wnd, control);
    }
    TMessage m{msg, wParam, lParam, 0};
    control->MainWndProc(m);
    if (msg == WM_NCDESTROY)
        UnlinkControlWindow(wnd);
    return m.Result;
}
