// The scroll-bar hooks: replacements of six user32 functions for the whole process, the window
// property's atom and the register of live hook-data records, and the unit's start and end.
//
// The replacements are called from system code on any thread: they let no exception out, and
// they follow a window property only after checking that its value is one of our live records
// attached to that window and that the window is the calling thread's.
#include "KVNCScrlbr.h"
#include "KVNCScrlbrPrivate.h"

#include "KVApiHook.h"
#include "Themes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

ATOM HookPropAtom = 0;
bool ScrollHooksInstalled = false;
bool InlineScrollHooks = false;
void* SavedScrollFunctions[shFunctionCount] = {};

namespace {

// Set at the unit's end: from then on every replacement forwards unchanged without looking at
// any property (import patches are never undone, so the replacements outlive the unit).
std::atomic<bool> Retired{false};

// The live records. Scroll bars come and go on their windows' threads while replacements look
// records up on any thread.
SRWLOCK RecordsLock = SRWLOCK_INIT;
std::vector<TNCScrollBarHookData*>& Records()
{
    static std::vector<TNCScrollBarHookData*> records;
    return records;
}

const char* const FunctionNames[shFunctionCount] = {
    "SetScrollInfo", "SetScrollPos", "SetScrollRange", "GetScrollInfo", "DispatchMessageA", "DispatchMessageW",
};

// The real functions, by their exports: the program's own import slots (which &::SetScrollInfo
// reads) may hold the replacements once imports are patched.
void* RealFunction(TScrollHookFunction f)
{
    static void* real[shFunctionCount] = {};
    if (f < 0 || f >= shFunctionCount)
        return nullptr;
    if (!real[f])
        if (HMODULE user32 = GetModuleHandleA("user32.dll"))
            real[f] = reinterpret_cast<void*>(GetProcAddress(user32, FunctionNames[f]));
    return real[f];
}

// The function's own behaviour: the saved pointer, or the real function while none is saved.
template <class F>
F Forward(TScrollHookFunction f)
{
    void* p = SavedScrollFunctions[f];
    return reinterpret_cast<F>(p ? p : RealFunction(f));
}

bool DefaultThemeCheck()
{
    try {
        return ThemeServices()->ThemesEnabled();
    } catch (...) {
        return false;
    }
}

TScrollHooksThemeCheck ThemeCheck = &DefaultThemeCheck;

// Calls the record's Repaint; whatever it raises stays here.
void CallRepaint(TNCScrollBarHookData* data) noexcept
{
    try {
        if (data->Repaint)
            data->Repaint();
    } catch (...) {
    }
}

} // namespace

// =============================================================================================
// The register of live records

namespace ncscrlbr_detail {

void RegisterHookData(TNCScrollBarHookData* data)
{
    AcquireSRWLockExclusive(&RecordsLock);
    try {
        Records().push_back(data);
    } catch (...) {
        ReleaseSRWLockExclusive(&RecordsLock);
        throw;
    }
    ReleaseSRWLockExclusive(&RecordsLock);
}

void UnregisterHookData(TNCScrollBarHookData* data)
{
    AcquireSRWLockExclusive(&RecordsLock);
    auto& records = Records();
    records.erase(std::remove(records.begin(), records.end(), data), records.end());
    ReleaseSRWLockExclusive(&RecordsLock);
}

bool IsHookDataOf(const void* value, HWND wnd) noexcept
{
    bool found = false;
    AcquireSRWLockShared(&RecordsLock);
    for (TNCScrollBarHookData* data : Records())
        if (data == value) {
            found = data->Owner && data->Owner->Handle() == wnd;
            break;
        }
    ReleaseSRWLockShared(&RecordsLock);
    return found;
}

Int64 MulDiv64(Int64 a, Int64 b, Int64 c) noexcept
{
    if (c == 0)
        return -1;
    Int64 product;
    if (__builtin_mul_overflow(a, b, &product)) {
        const long double q = static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(c);
        if (q >= 9.2e18L)
            return INT64_MAX;
        if (q <= -9.2e18L)
            return INT64_MIN;
        return std::llround(q);
    }
    const bool negative = (product < 0) != (c < 0);
    const unsigned long long up = product < 0 ? 0ull - static_cast<unsigned long long>(product)
                                              : static_cast<unsigned long long>(product);
    const unsigned long long uc = c < 0 ? 0ull - static_cast<unsigned long long>(c) : static_cast<unsigned long long>(c);
    unsigned long long q = up / uc;
    const unsigned long long r = up % uc;
    if (r >= uc - r)
        ++q;
    return negative ? -static_cast<Int64>(q) : static_cast<Int64>(q);
}

Integer ClampToInteger(Int64 v) noexcept
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<Integer>(v);
}

} // namespace ncscrlbr_detail

TNCScrollBarHookData* FindScrollBarHookData(HWND wnd) noexcept
{
    if (Retired.load(std::memory_order_acquire) || !HookPropAtom || !wnd)
        return nullptr;
    if (GetWindowThreadProcessId(wnd, nullptr) != GetCurrentThreadId())
        return nullptr;
    HANDLE value = GetPropA(wnd, MAKEINTATOM(HookPropAtom));
    if (!value || !ncscrlbr_detail::IsHookDataOf(value, wnd))
        return nullptr;
    return static_cast<TNCScrollBarHookData*>(value);
}

// =============================================================================================
// The replacements

namespace {

// The setters' common course: the redraw request is taken away from a window whose skin is on,
// and the skin repaints after the call instead (unless the window is hidden, or, for
// SetScrollInfo, an attached list is deleting all its items).
template <class Call>
auto SetWithoutRedraw(HWND wnd, BOOL redraw, bool watchListDeleting, Call call) noexcept
{
    if (!redraw || Retired.load(std::memory_order_acquire))
        return call(redraw);
    TNCScrollBarHookData* data = FindScrollBarHookData(wnd);
    const bool taken = data && data->Active && data->SuppressSetRedraw;
    auto result = call(taken ? FALSE : redraw);
    if (taken) {
        // The call may have destroyed the scroll bar: looked up again.
        data = FindScrollBarHookData(wnd);
        if (data && IsWindowVisible(wnd) && !(watchListDeleting && data->ListDeleting))
            CallRepaint(data);
    }
    return result;
}

template <class Dispatch>
LRESULT DispatchWithCutRegion(const MSG* msg, Dispatch dispatch) noexcept
{
    if (!msg || msg->message != WM_TIMER || msg->lParam == 0 || Retired.load(std::memory_order_acquire))
        return dispatch(msg);
    HWND wnd = msg->hwnd;
    TNCScrollBarHookData* data = FindScrollBarHookData(wnd);
    if (!data || !data->Active || !data->RepaintOnTimer)
        return dispatch(msg);
    // The timer procedure may paint the window: the bar areas are kept out of its region while
    // it runs, and the skin repaints them afterwards.
    HRGN previous = nullptr;
    const bool cut = data->CutRegionOnTimer && CutScrollBarAreas(wnd, previous);
    const LRESULT result = dispatch(msg);
    if (cut)
        RestoreWindowRgn(wnd, previous);
    if ((data = FindScrollBarHookData(wnd)) != nullptr)
        CallRepaint(data);
    return result;
}

} // namespace

int WINAPI NewSetScrollInfo(HWND wnd, int bar, LPCSCROLLINFO info, BOOL redraw) noexcept
{
    auto real = Forward<decltype(&::SetScrollInfo)>(shSetScrollInfo);
    return SetWithoutRedraw(wnd, redraw, true, [&](BOOL r) { return real(wnd, bar, info, r); });
}

int WINAPI NewSetScrollPos(HWND wnd, int bar, int pos, BOOL redraw) noexcept
{
    auto real = Forward<decltype(&::SetScrollPos)>(shSetScrollPos);
    return SetWithoutRedraw(wnd, redraw, false, [&](BOOL r) { return real(wnd, bar, pos, r); });
}

BOOL WINAPI NewSetScrollRange(HWND wnd, int bar, int minPos, int maxPos, BOOL redraw) noexcept
{
    auto real = Forward<decltype(&::SetScrollRange)>(shSetScrollRange);
    return SetWithoutRedraw(wnd, redraw, false, [&](BOOL r) { return real(wnd, bar, minPos, maxPos, r); });
}

BOOL WINAPI NewGetScrollInfo(HWND wnd, int bar, LPSCROLLINFO info) noexcept
{
    auto real = Forward<decltype(&::GetScrollInfo)>(shGetScrollInfo);
    const BOOL result = real(wnd, bar, info);
    if (!result || !info || !(info->fMask & SIF_TRACKPOS) || Retired.load(std::memory_order_acquire))
        return result;
    // During the skin's own thumb drag the window asks for the drag position (all 32 bits of it,
    // where SB_THUMBTRACK carries 16): only for the bar being dragged.
    TNCScrollBarHookData* data = FindScrollBarHookData(wnd);
    if (data && data->Active && data->Owner && data->Owner->Dragging) {
        const Integer dragBar = data->Owner->DragBar();
        if ((bar == SB_HORZ && dragBar == 0) || (bar == SB_VERT && dragBar == 1))
            info->nTrackPos = data->TrackPos;
    }
    return result;
}

LRESULT WINAPI NewDispatchMessageA(const MSG* msg) noexcept
{
    auto real = Forward<decltype(&::DispatchMessageA)>(shDispatchMessageA);
    return DispatchWithCutRegion(msg, real);
}

LRESULT WINAPI NewDispatchMessageW(const MSG* msg) noexcept
{
    auto real = Forward<decltype(&::DispatchMessageW)>(shDispatchMessageW);
    return DispatchWithCutRegion(msg, real);
}

// =============================================================================================
// Regions

bool CutScrollBarAreas(HWND wnd, HRGN& previous) noexcept
{
    previous = nullptr;
    RECT w;
    if (!GetWindowRect(wnd, &w))
        return false;
    HRGN rgn = CreateRectRgn(0, 0, w.right - w.left + 1, w.bottom - w.top + 1);
    if (!rgn)
        return false;
    if (GetWindowRgn(wnd, rgn) == ERROR) {
        // No region of its own: the window's rectangle less the bars becomes its region.
        if (CutScrollBarsFromRgn(wnd, rgn, false) && SetWindowRgn(wnd, rgn, FALSE))
            return true;   // the system owns it now
        DeleteObject(rgn);
        return false;
    }
    // rgn holds the window's region: kept for the restore; a copy less the bars replaces it.
    HRGN cut = CreateRectRgn(0, 0, 0, 0);
    if (cut && CombineRgn(cut, rgn, nullptr, RGN_COPY) != ERROR && CutScrollBarsFromRgn(wnd, cut, false) &&
        SetWindowRgn(wnd, cut, FALSE)) {
        previous = rgn;
        return true;
    }
    if (cut)
        DeleteObject(cut);
    DeleteObject(rgn);
    return false;
}

HRGN CutScrollBarAreas(HWND wnd) noexcept
{
    HRGN previous = nullptr;
    CutScrollBarAreas(wnd, previous);
    return previous;
}

void RestoreWindowRgn(HWND wnd, HRGN rgn) noexcept
{
    if (!SetWindowRgn(wnd, rgn, FALSE) && rgn)
        DeleteObject(rgn);
}

// =============================================================================================
// Installation

TScrollHooksThemeCheck SetScrollHooksThemeCheck(TScrollHooksThemeCheck check)
{
    TScrollHooksThemeCheck previous = ThemeCheck;
    ThemeCheck = check ? check : &DefaultThemeCheck;
    return previous;
}

namespace {

void* NewFunction(TScrollHookFunction f)
{
    switch (f) {
    case shSetScrollInfo: return reinterpret_cast<void*>(&NewSetScrollInfo);
    case shSetScrollPos: return reinterpret_cast<void*>(&NewSetScrollPos);
    case shSetScrollRange: return reinterpret_cast<void*>(&NewSetScrollRange);
    case shGetScrollInfo: return reinterpret_cast<void*>(&NewGetScrollInfo);
    case shDispatchMessageA: return reinterpret_cast<void*>(&NewDispatchMessageA);
    case shDispatchMessageW: return reinterpret_cast<void*>(&NewDispatchMessageW);
    default: return nullptr;
    }
}

int PatchImports(TScrollHookFunction f)
{
    return HookImport(RealFunction(f), NewFunction(f), &SavedScrollFunctions[f]);
}

bool Detour(TScrollHookFunction f)
{
    return HookProc("user32.dll", FunctionNames[f], NewFunction(f), &SavedScrollFunctions[f]);
}

} // namespace

bool InstallScrollHooks()
{
    if (ScrollHooksInstalled)
        return true;
    if (Retired.load(std::memory_order_acquire))
        return false;
    const bool dispatchToo = CheckWin32Version(6, 0);
    if (ThemeCheck())
        ScrollHooksInstalled = PatchImports(shSetScrollInfo) >= 2;
    if (ScrollHooksInstalled) {
        InlineScrollHooks = false;
        PatchImports(shSetScrollPos);
        PatchImports(shSetScrollRange);
        PatchImports(shGetScrollInfo);
        if (dispatchToo) {
            PatchImports(shDispatchMessageA);
            PatchImports(shDispatchMessageW);
        }
        return true;
    }
    // Without themes (or with SetScrollInfo imported in fewer than two places) the functions
    // themselves are detoured; a slot already patched keeps the replacement, which then reaches
    // the function through the trampoline.
    ScrollHooksInstalled = Detour(shSetScrollInfo);
    if (ScrollHooksInstalled) {
        Detour(shSetScrollPos);
        Detour(shSetScrollRange);
        if (dispatchToo) {
            Detour(shDispatchMessageA);
            Detour(shDispatchMessageW);
        }
        Detour(shGetScrollInfo);
        InlineScrollHooks = true;
    }
    return ScrollHooksInstalled;
}

bool RemoveScrollHooks()
{
    if (!ScrollHooksInstalled)
        return false;
    if (InlineScrollHooks) {
        static const TScrollHookFunction order[] = {shSetScrollInfo,    shSetScrollPos,     shSetScrollRange,
                                                    shDispatchMessageA, shDispatchMessageW, shGetScrollInfo};
        for (TScrollHookFunction f : order) {
            // Unhooked, the function is itself again and a replacement still reached through a
            // patched import slot calls it directly. A detour that stays (the write failed, or a
            // later patch copied our jump) keeps its trampoline: through the function the
            // replacement would reach itself again.
            if (UnhookProc(SavedScrollFunctions[f]))
                InterlockedExchangePointer(&SavedScrollFunctions[f], RealFunction(f));
        }
    }
    ScrollHooksInstalled = false;
    return true;
}

// =============================================================================================
// The unit

TUnit KVNCScrlbrUnit(
    "KVNCScrlbr", {},
    [] {
        Retired.store(false, std::memory_order_release);
        HookPropAtom = GlobalAddAtomA("KV_HOOK_WNDPROP");
    },
    [] {
        // The replacements stop reading properties first; then the detours go and the atom.
        Retired.store(true, std::memory_order_release);
        RemoveScrollHooks();
        if (HookPropAtom)
            GlobalDeleteAtom(HookPropAtom);
        HookPropAtom = 0;
    });
