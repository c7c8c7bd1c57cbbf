// apihook_child SCENARIO: patches user32 or import tables of its own process, which nothing
// can undo for the test program, and prints what it saw, one fact a line.
//   user32   detours over six user32 functions: hooked, called, unhooked
//   nonear   no trampoline memory within reach: nothing changes; then with memory it works
//   imports  import patching over the two test DLLs and user32
#include "ApiHookTestUtil.h"
#include "HookTestLibs.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Runs the scenario named by the first argument and prints its findings as lines of text. The New
// functions count their calls in Calls and forward through the Old pointers, which HookProc or
// HookImport must fill before a hooked call arrives. Exercise makes the same calls on a new window
// each time, so its result strings can be compared before, during and after hooking. Exit code 0
// means the scenario ran to its end; whether the hooks worked is told only by the printed lines.
void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Flushed line by line, so what was already reported is not lost if a patched function brings
    // the process down.
    std::fflush(stdout);
}

std::string Flag(bool b) { return b ? "1" : "0"; }

// ---------------------------------------------------------------------------------------------
// The replacements: each counts its calls and forwards through its saved pointer.

enum { kSetScrollInfo, kSetScrollPos, kSetScrollRange, kGetScrollInfo, kDispatchMessageA, kDispatchMessageW, kCount };
// Indexed by the enum above. The counts add up over the whole run and are not reset between steps.
int Calls[kCount];

// These are null until a hook fills them. A detour stores its trampoline here, an import patch the
// address of the real function, and the replacements call either in the same way.
decltype(&SetScrollInfo) OldSetScrollInfo;
decltype(&SetScrollPos) OldSetScrollPos;
decltype(&SetScrollRange) OldSetScrollRange;
decltype(&GetScrollInfo) OldGetScrollInfo;
decltype(&DispatchMessageA) OldDispatchMessageA;
decltype(&DispatchMessageW) OldDispatchMessageW;

// The signature and calling convention have to match the system function exactly, since callers
// have already laid out the arguments for it.
int WINAPI NewSetScrollInfo(HWND wnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    ++Calls[kSetScrollInfo];
    return OldSetScrollInfo(wnd, bar, info, redraw);
}
int WINAPI NewSetScrollPos(HWND wnd, int bar, int pos, BOOL redraw)
{
    ++Calls[kSetScrollPos];
    return OldSetScrollPos(wnd, bar, pos, redraw);
}
BOOL WINAPI NewSetScrollRange(HWND wnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    ++Calls[kSetScrollRange];
    return OldSetScrollRange(wnd, bar, minPos, maxPos, redraw);
}
BOOL WINAPI NewGetScrollInfo(HWND wnd, int bar, LPSCROLLINFO info)
{
    ++Calls[kGetScrollInfo];
    return OldGetScrollInfo(wnd, bar, info);
}
LRESULT WINAPI NewDispatchMessageA(const MSG* msg)
{
    ++Calls[kDispatchMessageA];
    return OldDispatchMessageA(msg);
}
LRESULT WINAPI NewDispatchMessageW(const MSG* msg)
{
    ++Calls[kDispatchMessageW];
    return OldDispatchMessageW(msg);
}

// The saved member is the address of an Old pointer: HookProc writes through it, and unhooking
// reads the trampoline back from it.
struct THook {
    const char* name;
    void* replacement;
    void** saved;
};
// The rows follow the order of the enum, so index i means the same function here and in Calls.
const THook Hooks[kCount] = {
    {"SetScrollInfo", reinterpret_cast<void*>(&NewSetScrollInfo), reinterpret_cast<void**>(&OldSetScrollInfo)},
    {"SetScrollPos", reinterpret_cast<void*>(&NewSetScrollPos), reinterpret_cast<void**>(&OldSetScrollPos)},
    {"SetScrollRange", reinterpret_cast<void*>(&NewSetScrollRange), reinterpret_cast<void**>(&OldSetScrollRange)},
    {"GetScrollInfo", reinterpret_cast<void*>(&NewGetScrollInfo), reinterpret_cast<void**>(&OldGetScrollInfo)},
    {"DispatchMessageA", reinterpret_cast<void*>(&NewDispatchMessageA), reinterpret_cast<void**>(&OldDispatchMessageA)},
    {"DispatchMessageW", reinterpret_cast<void*>(&NewDispatchMessageW), reinterpret_cast<void**>(&OldDispatchMessageW)},
};

void* User32Proc(const char* name)
{
    // Asks the DLL itself instead of taking the function's address in this program, which could be
    // an import stub.
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name));
}

std::string CallCounts()
{
    std::string s = "calls";
    // One number for each function in enum order: a single counted SetScrollPos gives "calls 0 1 0
    // 0 0 0".
    for (int i = 0; i < kCount; ++i)
        s += " " + std::to_string(Calls[i]);
    return s;
}

LRESULT CALLBACK TestWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Doubling the parameter makes the dispatch result recognisable: 7 comes back as 14 and 9 as
    // 18, which shows that the message reached this procedure.
    if (msg == WM_APP)
        return static_cast<LRESULT>(wParam * 2);
    return DefWindowProcW(wnd, msg, wParam, lParam);
}

HWND MakeWindow()
{
    // A class name can be registered only once in a process, while the scenarios make several
    // windows.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = TestWndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KVApiHookChild";
        RegisterClassW(&wc);
        registered = true;
    }
    // The vertical scroll bar style gives the SB_VERT calls something to act on. Without
    // WS_VISIBLE the window stays hidden.
    return CreateWindowExW(0, L"KVApiHookChild", L"", WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, 0, 200, 200, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

// A call through this program's import slot as it is at the moment: within one function the
// compiler may keep a slot's value in a register across calls.
__attribute__((noinline)) int CallSetScrollPos(HWND wnd, int pos)
{
    // Returns the position before the call, which the scenarios use to check that the preceding
    // call took effect.
    return SetScrollPos(wnd, SB_VERT, pos, FALSE);
}

// Calls the six functions on a new window and reports their results.
std::string Exercise()
{
    // A new window gives each run the same starting state; positions left from an earlier run
    // would make the strings differ.
    HWND wnd = MakeWindow();
    // The range is set before any position, because a position is kept within the range.
    const BOOL range = SetScrollRange(wnd, SB_VERT, 0, 100, FALSE);
    const int previous = SetScrollPos(wnd, SB_VERT, 40, FALSE);
    // Only the position is marked as valid, so the zeros for range and page are ignored and the
    // range set above stays.
    SCROLLINFO set{sizeof set, SIF_POS, 0, 0, 0, 60, 0};
    const int info = SetScrollInfo(wnd, SB_VERT, &set, FALSE);
    SCROLLINFO get{sizeof get, SIF_ALL, 0, 0, 0, 0, 0};
    const BOOL got = GetScrollInfo(wnd, SB_VERT, &get);
    MSG msg;
    PostMessageW(wnd, WM_APP, 7, 0);
    // The filter takes just the posted message from the queue, so other window messages are not
    // dispatched here and cannot disturb the results.
    GetMessageW(&msg, wnd, WM_APP, WM_APP);
    const LRESULT dispatchedW = DispatchMessageW(&msg);
    PostMessageA(wnd, WM_APP, 9, 0);
    GetMessageA(&msg, wnd, WM_APP, WM_APP);
    const LRESULT dispatchedA = DispatchMessageA(&msg);
    DestroyWindow(wnd);
    return "results range=" + std::to_string(range) + " previous=" + std::to_string(previous) +
           " info=" + std::to_string(info) + " get=" + Flag(got != 0) + " min=" + std::to_string(get.nMin) +
           " max=" + std::to_string(get.nMax) + " pos=" + std::to_string(get.nPos) +
           " dispatchW=" + std::to_string(dispatchedW) + " dispatchA=" + std::to_string(dispatchedA);
}

int User32Scenario()
{
    // This run has to come before the first hook, as both later runs are compared with it.
    const std::string unhooked = Exercise();
    Say(unhooked);
    // Sixteen bytes each, more than a jump takes, so damage behind the patch would show too.
    TBytes before[kCount];
    for (int i = 0; i < kCount; ++i)
        before[i] = BytesAt(User32Proc(Hooks[i].name), 16);

    for (const THook& h : Hooks) {
        // Preset to a refusal, so the printed None can only come from HookProc.
        THookRefusal why = THookRefusal::NotHooked;
        const bool ok = HookProc("user32.dll", h.name, h.replacement, h.saved, &why);
        Say(std::string("hook ") + h.name + " " + Flag(ok) + " " + RefusalName(why));
    }
    const std::string hooked = Exercise();
    Say("hooked results match " + Flag(hooked == unhooked));
    Say(CallCounts());

    for (int i = 0; i < kCount; ++i) {
        const bool ok = UnhookProc(*Hooks[i].saved);
        // The function is looked up again and its code read afresh, so this tests the bytes in
        // memory, not what UnhookProc reported.
        const bool restored = BytesAt(User32Proc(Hooks[i].name), 16) == before[i];
        Say(std::string("unhook ") + Hooks[i].name + " " + Flag(ok) + " restored " + Flag(restored));
    }
    const std::string after = Exercise();
    Say("unhooked results match " + Flag(after == unhooked));
    // Calls is not reset, so the same numbers as in the earlier line mean that no replacement ran
    // after unhooking.
    Say(CallCounts());
    THookRefusal why = THookRefusal::None;
    // UnhookProc got the pointer by value, so the saved trampoline is still there to pass a second
    // time.
    const bool again = UnhookProc(*Hooks[0].saved, &why);
    Say(std::string("unhook again ") + Flag(again) + " " + RefusalName(why));
    return 0;
}

// ---------------------------------------------------------------------------------------------

std::vector<std::uintptr_t> Asked;

void* RefuseMemory(void* address, std::size_t)
{
    // Notes the wanted address and then reports failure, so a search for memory goes on to its end
    // and leaves a full list of what it tried.
    Asked.push_back(reinterpret_cast<std::uintptr_t>(address));
    return nullptr;
}

int NoNearMemoryScenario()
{
    void* proc = User32Proc("SetScrollPos");
    const TBytes before = BytesAt(proc, 16);
    // Has to be in place before HookProc, which would otherwise get real memory and succeed.
    SetCodeMemoryAllocator(RefuseMemory);
    // Any known non-null address will do; it shows whether a failed hook writes to the caller's
    // pointer.
    void* const sentinel = &Asked;
    void* trampoline = sentinel;
    THookRefusal why = THookRefusal::None;
    const bool ok = HookProc("user32.dll", "SetScrollPos", reinterpret_cast<void*>(&NewSetScrollPos), &trampoline, &why);
    Say("hook " + Flag(ok) + " " + RefusalName(why));
    Say("trampoline unchanged " + Flag(trampoline == sentinel));
    Say("bytes unchanged " + Flag(BytesAt(proc, 16) == before));

#ifdef _WIN64
    // Every address asked for lies within reach of the function, on the allocation granularity.
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // Both flags stay true if nothing was asked for, so the printed line also says whether the
    // list holds anything.
    bool inReach = true, aligned = true;
    for (std::uintptr_t a : Asked) {
        const auto p = reinterpret_cast<std::uintptr_t>(proc);
        // The smaller address is taken from the larger, since an unsigned difference would wrap
        // around. The limit is 64 KB less than the 2 GB a 32-bit displacement can span.
        inReach = inReach && (a > p ? a - p : p - a) < 0x7FFF0000u;
        // Zero is a multiple of the granularity but leaves the choice of place to the system, so
        // it is ruled out separately.
        aligned = aligned && a != 0 && a % si.dwAllocationGranularity == 0;
    }
    Say("asked " + Flag(!Asked.empty()) + " near " + Flag(inReach) + " aligned " + Flag(aligned));
#else
    // A 32-bit jump reaches the whole address space: the memory is asked for anywhere.
    bool anywhere = true;
    for (std::uintptr_t a : Asked)
        anywhere = anywhere && a == 0;
    Say("asked " + Flag(!Asked.empty()) + " anywhere " + Flag(anywhere));
#endif

    HWND wnd = MakeWindow();
    SetScrollRange(wnd, SB_VERT, 0, 10, FALSE);
    // After the refused hook this call must reach the system function directly and leave the
    // counts at zero. It also sets position 3 for the hooked call below.
    const int plain = CallSetScrollPos(wnd, 3);
    Say("plain call " + std::to_string(plain) + " " + CallCounts());

    // With memory the same hook works.
    Say("allocator put back " + Flag(SetCodeMemoryAllocator(nullptr) == RefuseMemory));
    // This time the trampoline goes into OldSetScrollPos, because NewSetScrollPos forwards through
    // it as soon as the function is called.
    const bool ok2 = HookProc("user32.dll", "SetScrollPos", reinterpret_cast<void*>(&NewSetScrollPos),
                              reinterpret_cast<void**>(&OldSetScrollPos), &why);
    Say("hook " + Flag(ok2) + " " + RefusalName(why));
    // A result of 3, the position set by the plain call, shows that the trampoline really ran the
    // system function.
    const int hooked = CallSetScrollPos(wnd, 5);
    Say("hooked call " + std::to_string(hooked) + " " + CallCounts());
    const bool unhooked = UnhookProc(reinterpret_cast<void*>(OldSetScrollPos));
    Say("unhook " + Flag(unhooked) + " restored " + Flag(BytesAt(proc, 16) == before));
    DestroyWindow(wnd);
    return 0;
}

// ---------------------------------------------------------------------------------------------

decltype(&HookTestAdd) RealAdd;
decltype(&HookTestMul) RealMul;
// The operand of decltype is not evaluated, so naming HookTestUnused here creates no import.
// ImportsScenario needs that, and fetches the address with GetProcAddress.
decltype(&HookTestUnused) RealUnused;
int AddCalls, MulCalls;

int WINAPI NewAdd(int a, int b)
{
    ++AddCalls;
    return RealAdd(a, b);
}
int WINAPI NewMul(int a, int b)
{
    ++MulCalls;
    // PatchModuleImports is given no pointer to fill, so the scenario sets RealMul itself before
    // patching.
    return RealMul(a, b);
}
int WINAPI NewUnused(int a) { return RealUnused(a); }

int ImportsScenario()
{
    HMODULE lib = GetModuleHandleW(L"apihook_testlib.dll");
    HMODULE user = GetModuleHandleW(L"apihook_testuser.dll");
    void* realAdd = reinterpret_cast<void*>(GetProcAddress(lib, HOOKTEST_EXPORT(HookTestAdd, 8)));
    void* realMul = reinterpret_cast<void*>(GetProcAddress(lib, HOOKTEST_EXPORT(HookTestMul, 8)));
    void* unused = reinterpret_cast<void*>(GetProcAddress(lib, HOOKTEST_EXPORT(HookTestUnused, 4)));

    // Through this program's own stub: its slot and the other DLL's slot.
    const int added = HookImport(reinterpret_cast<void*>(&HookTestAdd), reinterpret_cast<void*>(&NewAdd),
                                 reinterpret_cast<void**>(&RealAdd));
    // Compared with the address from GetProcAddress, since the stub passed in has to be followed
    // to the function in the DLL.
    Say("add slots " + std::to_string(added) + " real " + Flag(reinterpret_cast<void*>(RealAdd) == realAdd));
    // The first call goes through this program's slot and the second through the slot of the other
    // DLL. With both patched the results are 5 and 9, and AddCalls is 2.
    const int direct = HookTestAdd(2, 3), through = HookTestUserAdd(4, 5);
    Say("add results " + std::to_string(direct) + " " + std::to_string(through) + " calls " + std::to_string(AddCalls));
    // The stub now leads to the replacement: nothing more is done and the real address stays.
    const int again = HookImport(reinterpret_cast<void*>(&HookTestAdd), reinterpret_cast<void*>(&NewAdd),
                                 reinterpret_cast<void**>(&RealAdd));
    // If RealAdd had been replaced by the address of NewAdd, the next call would recurse without
    // end.
    Say("add again " + std::to_string(again) + " real " + Flag(reinterpret_cast<void*>(RealAdd) == realAdd));

    // Nothing imports it.
    const int none = HookImport(unused, reinterpret_cast<void*>(&NewUnused), reinterpret_cast<void**>(&RealUnused));
    Say("unused slots " + std::to_string(none) + " real " + Flag(reinterpret_cast<void*>(RealUnused) == unused));

    // A module already visited is not walked again.
    RealMul = reinterpret_cast<decltype(RealMul)>(realMul);
    // The user DLL counts as visited from the start, so its slot must stay as it is.
    TModuleSet visited = {user};
    const int muls = PatchModuleImports(nullptr, realMul, reinterpret_cast<void*>(&NewMul), visited);
    // The direct call gives 12 through NewMul. The other gives 30 straight from the library, so
    // MulCalls is 1.
    const int mulDirect = HookTestMul(3, 4), mulThrough = HookTestUserMul(5, 6);
    Say("mul slots " + std::to_string(muls) + " results " + std::to_string(mulDirect) + " " +
        std::to_string(mulThrough) + " calls " + std::to_string(MulCalls));
    // Several modules can import the same one; comparing each pair shows that it was still entered
    // only once.
    bool unique = true;
    for (std::size_t i = 0; i < visited.size(); ++i)
        for (std::size_t j = i + 1; j < visited.size(); ++j)
            unique = unique && visited[i] != visited[j];
    auto has = [&](HMODULE m) { return std::find(visited.begin(), visited.end(), m) != visited.end(); };
    Say("visited unique " + Flag(unique) + " main " + Flag(has(GetModuleHandleW(nullptr))) + " lib " + Flag(has(lib)) +
        " user32 " + Flag(has(GetModuleHandleW(L"user32.dll"))));

    // A system function: the walk goes through every module this program reaches.
    const int scroll = HookImport(reinterpret_cast<void*>(&SetScrollPos), reinterpret_cast<void*>(&NewSetScrollPos),
                                  reinterpret_cast<void**>(&OldSetScrollPos));
    HWND wnd = MakeWindow();
    SetScrollRange(wnd, SB_VERT, 0, 10, FALSE);
    CallSetScrollPos(wnd, 4);
    // Returns 4, the position set by the call before it, if the replacement passes calls on
    // properly.
    const int previous = CallSetScrollPos(wnd, 6);
    DestroyWindow(wnd);
    // Printed as at least one slot and not as a number, because how many loaded modules import the
    // function depends on the system.
    Say("user32 slots " + Flag(scroll >= 1) + " real " + Flag(reinterpret_cast<void*>(OldSetScrollPos) == User32Proc("SetScrollPos")) +
        " previous " + std::to_string(previous) + " " + CallCounts());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "user32")
        return User32Scenario();
    if (scenario == "nonear")
        return NoNearMemoryScenario();
    if (scenario == "imports")
        return ImportsScenario();
    // Goes to stderr, so stdout carries nothing but facts. A run without an argument ends here
    // too, and code 2 sets it apart from a completed scenario.
    std::fprintf(stderr, "usage: apihook_child user32|nonear|imports\n");
    return 2;
}
