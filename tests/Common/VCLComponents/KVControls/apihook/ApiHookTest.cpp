// Hooking in this process: checked reads and writes of code, synthetic functions in executable
// pages copied, detoured, run and restored, and the refusals. Hooks of user32 and import patches
// run in a child process each (ApiHookProcessTest.cpp).
#include "ApiHookTestUtil.h"
#include "HookTestLibs.h"

#include <gtest/gtest.h>

namespace {

// Runs the hooking library against memory the tests own. Byte sequences go into executable pages,
// are called through a function pointer, hooked, called again and unhooked, with bytes, page
// protection and results compared at each stage. TFencedPage adds an unreadable page for tests of
// how far a read may go. The 64-bit tests share Trampoline and ReplacementCalls: HookAddress has
// to fill Trampoline before hooked code is called, because Replacement forwards through it.
constexpr std::size_t Page = 0x1000;

// A buffer whose second page cannot be touched: reads that run into it must stop.
class TFencedPage {
public:
    // VirtualAlloc returns page-aligned memory, so offset Page is a page boundary and only the
    // second page loses its access.
    TFencedPage() : FBuffer(2 * Page) { FBuffer.Protect(Page, Page, PAGE_NOACCESS); }
    const TCodeBuffer& Buffer() const { return FBuffer; }
    // First byte that cannot be read; End() - n leaves exactly n readable bytes in front of the
    // fence.
    std::uint8_t* End() const { return FBuffer.At(Page); }

private:
    TCodeBuffer FBuffer;
};

} // namespace

TEST(ApiHookMemory, ReadsStopWhereMemoryCannotBeRead)
{
    TFencedPage fence;
    fence.Buffer().Put(Page - 1, {0x90});
    fence.Buffer().Put(Page - 2, {0xB8});
    // Sixteen bytes are asked for but only four lie before the fence, so the answer is the shorter
    // count, not a failure.
    EXPECT_EQ(ReadableBytes(fence.End() - 4, 16), 4u);
    EXPECT_EQ(ReadableBytes(fence.End(), 1), 0u);
    EXPECT_EQ(ReadableBytes(nullptr, 4), 0u);

    // A whole instruction right before the fence decodes; one that runs into it gives 0.
    EXPECT_EQ(InstructionLength(fence.End() - 1), 1);
    EXPECT_EQ(InstructionLength(fence.End() - 2), 0);   // B8 needs four more bytes
    EXPECT_EQ(InstructionLength(fence.End()), 0);
    EXPECT_EQ(InstructionLength(nullptr), 0);

    // Touching a guard page raises an exception and uses up its guard, so such a page has to count
    // as unreadable.
    fence.Buffer().Protect(0, Page, PAGE_READWRITE | PAGE_GUARD);
    EXPECT_EQ(ReadableBytes(fence.Buffer().At(0), 4), 0u);
    // This ends the guard and also takes away the execute right the buffer was allocated with,
    // which the first IsExecutable check below depends on.
    fence.Buffer().Protect(0, Page, PAGE_READWRITE);

    EXPECT_FALSE(IsExecutable(fence.Buffer().At(0)));
    EXPECT_FALSE(IsExecutable(fence.End()));
    EXPECT_TRUE(IsExecutable(reinterpret_cast<void*>(&ReadableBytes)));
}

TEST(ApiHookMemory, WritesToCodeAreCheckedAndPutTheProtectionBack)
{
    struct Case {
        const char* what;
        std::size_t offset;
        std::size_t size;
    };
    // The offsets decide how a write falls on 8-byte words. 0x203 covers 0x203 to 0x207 and stays
    // in one word, 0x305 covers 0x305 to 0x309 and crosses 0x308, and Page - 2 puts two bytes on
    // the first page and three on the second.
    const Case cases[] = {
        {"aligned word", 0x100, 5},
        {"inside a word", 0x203, 5},
        {"across two words", 0x305, 5},
        {"across two pages of different protection", Page - 2, 5},
        {"a pointer-sized slot", 0x408, sizeof(void*)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCodeBuffer buf(3 * Page);
        const TBytes before(16, 0xCC);
        // The filler starts four bytes before the target and goes on past its end, so a write that
        // spills over on either side shows. It has to be put in before the pages lose their write
        // access.
        buf.Put(c.offset - 4, before);
        buf.Protect(0, Page, PAGE_EXECUTE_READ);
        buf.Protect(Page, Page, PAGE_READONLY);
        std::uint8_t* at = buf.At(c.offset);
        const TBytes patch = {1, 2, 3, 4, 5, 6, 7, 8};

        // Expected bytes that are not there: nothing is written.
        const TBytes wrong(8, 0x90);
        EXPECT_FALSE(WriteCode(at, patch.data(), wrong.data(), c.size));
        EXPECT_EQ(BytesAt(at - 4, 16), before);

        EXPECT_TRUE(WriteCode(at, patch.data(), before.data(), c.size));
        TBytes after = before;
        // The snapshot starts at at - 4, so the patch belongs at index 4 and the bytes around it
        // must still be 0xCC.
        std::copy(patch.begin(), patch.begin() + c.size, after.begin() + 4);
        EXPECT_EQ(BytesAt(at - 4, 16), after);
        EXPECT_EQ(buf.Protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ));
        EXPECT_EQ(buf.Protection(Page), static_cast<DWORD>(PAGE_READONLY));
    }

    TFencedPage fence;
    const TBytes any(8, 0);
    EXPECT_FALSE(WriteCode(fence.End(), any.data(), any.data(), 5));
    EXPECT_FALSE(WriteCode(fence.End() - 2, any.data(), any.data(), 5));   // runs into the fence
    // Fresh pages are zero and so is the expected array, so only the size can be the ground for
    // refusal. Nine must be refused before the arrays are read, since they hold eight bytes.
    EXPECT_FALSE(WriteCode(fence.Buffer().At(0), any.data(), any.data(), 0));
    EXPECT_FALSE(WriteCode(fence.Buffer().At(0), any.data(), any.data(), 9));
}

TEST(ApiHookMemory, JumpStubsAreFollowedThroughReadableSlots)
{
    EXPECT_EQ(FollowJumpStub(nullptr), nullptr);
    TFencedPage fence;
    EXPECT_EQ(FollowJumpStub(fence.End()), nullptr);
    // Not a stub: the address itself.
    fence.Buffer().Put(0, {0x55, 0x8B, 0xEC});
    EXPECT_EQ(FollowJumpStub(fence.Buffer().At(0)), fence.Buffer().At(0));

    // This program's own import stub leads to the function in the DLL.
    HMODULE lib = GetModuleHandleW(L"apihook_testlib.dll");
    // This program imports from the DLL, so it is already loaded and GetModuleHandleW finds it
    // without loading anything.
    ASSERT_NE(lib, nullptr);
    void* real = reinterpret_cast<void*>(GetProcAddress(lib, HOOKTEST_EXPORT(HookTestAdd, 8)));
    ASSERT_NE(real, nullptr);
    void* stub = reinterpret_cast<void*>(&HookTestAdd);
    // The header declares the function without dllimport, so its address here is the jump stub
    // inside this program, not the code in the DLL.
    EXPECT_NE(stub, real);
    EXPECT_EQ(FollowJumpStub(stub), real);

#ifdef _WIN64
    // Synthetic stubs of both 64-bit forms, and one whose slot cannot be read.
    TCodeBuffer buf;
    void* const target = reinterpret_cast<void*>(&HookTestUnused);
    std::memcpy(buf.At(0x800), &target, sizeof target);
    // The displacement counts from the end of the instruction. FF 25 with its four bytes is six
    // long, so from 0x100 it counts from 0x106; the form with the 48 prefix is seven long and
    // counts from 0x207.
    buf.Put(0x100, Cat({{0xFF, 0x25}, Le32(0x800 - 0x106)}));
    buf.Put(0x200, Cat({{0x48, 0xFF, 0x25}, Le32(0x800 - 0x207)}));
    EXPECT_EQ(FollowJumpStub(buf.At(0x100)), target);
    EXPECT_EQ(FollowJumpStub(buf.At(0x200)), target);
    // The stub at 0x10 ends at 0x16, so this displacement leads exactly to the fence. The stub is
    // readable but its slot is not, and the result is null, not the stub's own address.
    fence.Buffer().Put(0x10, Cat({{0xFF, 0x25}, Le32(static_cast<std::int64_t>(Page - 0x16))}));
    EXPECT_EQ(FollowJumpStub(fence.Buffer().At(0x10)), nullptr);
#endif
}

TEST(ApiHook, HookProcAndUnhookProcRefuseWhatIsNotThere)
{
    void* trampoline = nullptr;
    THookRefusal why = THookRefusal::None;
    auto replacement = reinterpret_cast<void*>(&HookTestUnused);
    EXPECT_FALSE(HookProc("kv_not_loaded_here.dll", "Anything", replacement, &trampoline, &why));
    EXPECT_EQ(trampoline, nullptr);
    EXPECT_STREQ(RefusalName(why), "NotFound");
    EXPECT_FALSE(HookProc("user32.dll", "NoSuchFunctionInUser32", replacement, &trampoline, &why));
    EXPECT_EQ(trampoline, nullptr);
    EXPECT_STREQ(RefusalName(why), "NotFound");
    // Not loaded in this process, and HookProc never loads it.
    EXPECT_EQ(GetModuleHandleW(L"kv_not_loaded_here.dll"), nullptr);

    EXPECT_FALSE(HookAddress(nullptr, replacement, &trampoline, &why));
    EXPECT_STREQ(RefusalName(why), "BadArgument");
    EXPECT_FALSE(UnhookProc(nullptr, &why));
    EXPECT_STREQ(RefusalName(why), "BadArgument");
    // The pointer passed lies 32 bytes into the array, so there are readable zeros in front of it,
    // where a trampoline has its saved length and address.
    int notATrampoline[16] = {};
    EXPECT_FALSE(UnhookProc(&notATrampoline[8], &why));
    EXPECT_STREQ(RefusalName(why), "BadArgument");
}

#ifdef _WIN64

namespace {

using TIntFn = int (*)(int);

// Written by HookAddress and read by Replacement. It stays valid after unhooking, which the tests
// use to call the original code and to unhook a second time.
TIntFn Trampoline = nullptr;
int ReplacementCalls = 0;

int Replacement(int x)
{
    ++ReplacementCalls;
    // The added 1000 marks a result that came through the detour: tripling 5 gives 15 unhooked and
    // 1015 hooked.
    return Trampoline(x) + 1000;
}

// Displacement bytes of a RIP-relative operand at Operand for an instruction at At ending End
// bytes later.
TBytes Rip(const std::uint8_t* at, int end, const std::uint8_t* operand)
{
    // The end includes an immediate that follows the displacement. The compare at 0x402 is seven
    // bytes long, so its operand at 0x8004 gives 0x8004 - 0x409 = 0x7BFB.
    return Le32(operand - (at + end));
}

} // namespace

TEST(ApiHook, SyntheticCodeIsCopiedDetouredRunAndRestored)
{
    TCodeBuffer buf;
    // Code, copies and data lie on separate pages, so the code and data pages can be protected
    // while the copies stay writable.
    const std::size_t dataOffset = 0x8000, copyOffset = 0x4000;
    const int loaded = 1234, compared = 5;
    std::memcpy(buf.At(dataOffset), &loaded, 4);
    std::memcpy(buf.At(dataOffset + 4), &compared, 4);
    std::uint8_t* const data = buf.At(dataOffset);

    struct Case {
        const char* what;
        std::size_t offset;
        TBytes code;
        int (*expect)(int);
        // Length of the whole instructions that cover the five bytes of the jump. In the frame
        // entry, 1 + 3 bytes are too few, so the next three-byte instruction is taken as well and
        // n is 7.
        int length;   // n
    };
    // The two empty code entries depend on the buffer's address and are filled in below. The patch
    // at 0x205 covers 0x205 to 0x209 and so crosses the word boundary at 0x208.
    std::vector<Case> cases = {
        {"lea rsp,[rsp+0] entry, patch in one aligned word", 0x100,
         {0x48, 0x8D, 0xA4, 0x24, 0, 0, 0, 0, 0x8D, 0x04, 0x49, 0xC3}, [](int x) { return 3 * x; }, 8},
        {"frame entry, patch across two words", 0x205,
         {0x55, 0x48, 0x89, 0xE5, 0x8D, 0x41, 0x07, 0x5D, 0xC3}, [](int x) { return x + 7; }, 7},
        {"RIP-relative load, relocated", 0x300, {}, [](int x) { return 1234 + x; }, 6},
        {"RIP-relative compare with an immediate, relocated", 0x400, {}, [](int) { return 1; }, 9},
        {"patch across two pages", Page - 2,
         {0x48, 0x83, 0xEC, 0x28, 0x8D, 0x41, 0x01, 0x48, 0x83, 0xC4, 0x28, 0xC3}, [](int x) { return x + 1; }, 7},
    };
    // mov eax,[rip+d]; add eax,ecx; ret
    cases[2].code = Cat({{0x8B, 0x05}, Rip(buf.At(0x300), 6, data), {0x01, 0xC8, 0xC3}});
    // xor eax,eax; cmp dword [rip+d],5; sete al; ret
    cases[3].code = Cat({{0x31, 0xC0, 0x83, 0x3D}, Rip(buf.At(0x402), 7, data + 4), {0x05, 0x0F, 0x94, 0xC0, 0xC3}});
    for (const Case& c : cases)
        buf.Put(c.offset, c.code);
    // Protection comes after all code is written, since this page can no longer be written. The
    // next page gets a different one, so the case that spans both shows whether each page gets its
    // own back.
    buf.Protect(0, Page, PAGE_EXECUTE_READ);
    buf.Protect(Page, Page, PAGE_EXECUTE_READWRITE);
    buf.Protect(dataOffset, Page, PAGE_READONLY);

    const int inputs[] = {0, 5, -3};
    int copyIndex = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fn = reinterpret_cast<TIntFn>(buf.At(c.offset));
        for (int x : inputs)
            ASSERT_EQ(fn(x), c.expect(x));
        const TBytes original = BytesAt(buf.At(c.offset), c.code.size());

        // The copy alone runs like the function: its whole instructions, then the jump back.
        std::uint8_t* copy = buf.At(copyOffset + 0x100 * copyIndex++);
        // The return value counts the original bytes taken, and the jump back must stand right
        // behind that many copied bytes: relocating an operand changes its displacement, not the
        // instruction's length.
        ASSERT_EQ(CopyWholeInstructions(buf.At(c.offset), copy), c.length);
        EXPECT_EQ(copy[c.length], 0xE9);
        for (int x : inputs)
            EXPECT_EQ(reinterpret_cast<TIntFn>(copy)(x), c.expect(x));

        // The detour: every call goes through the replacement, which reaches the function.
        ReplacementCalls = 0;
        // Starts as something other than None, so reading None afterwards shows that success sets
        // it too.
        THookRefusal why = THookRefusal::NotHooked;
        ASSERT_TRUE(HookAddress(buf.At(c.offset), reinterpret_cast<void*>(&Replacement),
                                reinterpret_cast<void**>(&Trampoline), &why));
        EXPECT_STREQ(RefusalName(why), "None");
        EXPECT_EQ(buf.At(c.offset)[0], 0xE9);
        // Only five bytes are replaced. In the eight-byte lea, bytes 5 to 7 stay as leftovers that
        // are not reached, because the trampoline jumps back to byte 8.
        EXPECT_EQ(BytesAt(buf.At(c.offset) + 5, c.code.size() - 5), TBytes(original.begin() + 5, original.end()));
        EXPECT_EQ(buf.Protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ));
        EXPECT_EQ(buf.Protection(Page), static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
        for (int x : inputs)
            EXPECT_EQ(fn(x), c.expect(x) + 1000);
        EXPECT_EQ(ReplacementCalls, 3);
        // The saved length and address lie in front of the trampoline.
        auto* tramp = reinterpret_cast<std::uint8_t*>(Trampoline);
        // The length is the byte right before the trampoline and the address takes the eight bytes
        // before that, from -9 to -2.
        EXPECT_EQ(tramp[-1], c.length);
        void* saved;
        std::memcpy(&saved, tramp - 9, 8);
        EXPECT_EQ(saved, buf.At(c.offset));

        // Hooking it again is refused: it now begins with our jump.
        TIntFn second = nullptr;
        // A separate variable receives the result, because Replacement and the unhooking below
        // still need the first trampoline.
        EXPECT_FALSE(HookAddress(buf.At(c.offset), reinterpret_cast<void*>(&Replacement),
                                 reinterpret_cast<void**>(&second), &why));
        EXPECT_STREQ(RefusalName(why), "RelativeBranch");
        EXPECT_EQ(second, nullptr);

        // Unhooking puts the first bytes back; the trampoline stays usable.
        ASSERT_TRUE(UnhookProc(reinterpret_cast<void*>(Trampoline), &why));
        EXPECT_EQ(BytesAt(buf.At(c.offset), c.code.size()), original);
        EXPECT_EQ(buf.Protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ));
        EXPECT_EQ(buf.Protection(Page), static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
        // The function gives its plain result again, and the trampoline does too, since it runs
        // its own copy and then jumps to bytes the patch did not touch.
        for (int x : inputs) {
            EXPECT_EQ(fn(x), c.expect(x));
            EXPECT_EQ(Trampoline(x), c.expect(x));
        }
        EXPECT_EQ(ReplacementCalls, 3);
        // The trampoline is still recognised, but its function no longer begins with the jump, so
        // the answer is NotHooked and not BadArgument.
        EXPECT_FALSE(UnhookProc(reinterpret_cast<void*>(Trampoline), &why));
        EXPECT_STREQ(RefusalName(why), "NotHooked");
        EXPECT_EQ(BytesAt(buf.At(c.offset), c.code.size()), original);
    }
}

TEST(ApiHook, UnhookingLeavesAlonePatchesThatAreNoLongerOurs)
{
    TCodeBuffer buf;
    const TBytes code = {0x48, 0x8D, 0xA4, 0x24, 0, 0, 0, 0, 0x8D, 0x04, 0x49, 0xC3};
    std::uint8_t* fn = buf.Put(0x40, code);
    ASSERT_TRUE(HookAddress(fn, reinterpret_cast<void*>(&Replacement), reinterpret_cast<void**>(&Trampoline)));
    // Someone else writes their own jump over ours.
    const TBytes theirs = {0xE9, 0x11, 0x22, 0x33, 0x00};
    // The current bytes are passed as the expected ones, so the write goes through. The opcode is
    // the same E9 as ours, so only the displacement tells the two jumps apart. The function is not
    // run after this, since that jump leads out of the buffer.
    ASSERT_TRUE(WriteCode(fn, theirs.data(), BytesAt(fn, 5).data(), 5));
    THookRefusal why = THookRefusal::None;
    EXPECT_FALSE(UnhookProc(reinterpret_cast<void*>(Trampoline), &why));
    EXPECT_STREQ(RefusalName(why), "NotHooked");
    EXPECT_EQ(BytesAt(fn, 5), theirs);
}

TEST(ApiHook, CodeThatCannotBeMovedSafelyIsNotHookedAndNothingChanges)
{
    struct Case {
        const char* what;
        TBytes code;
        std::size_t offset;     // within a page followed by an inaccessible one
        DWORD protect;
        const char* why;
    };
    // The last two cases differ in how much can be read: three bytes are fewer than the jump
    // needs, while six are enough for the jump but cut the eight-byte lea short.
    const Case cases[] = {
        {"returns at once", {0xC3, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, 0x100, PAGE_EXECUTE_READ, "FunctionEnds"},
        {"ends within the bytes", {0x31, 0xC0, 0xC3, 0xCC, 0xCC, 0xCC}, 0x100, PAGE_EXECUTE_READ, "FunctionEnds"},
        {"jump stub", {0xFF, 0x25, 0, 0, 0, 0}, 0x100, PAGE_EXECUTE_READ, "FunctionEnds"},
        {"relative jump", {0xE9, 0, 0, 0, 0}, 0x100, PAGE_EXECUTE_READ, "RelativeBranch"},
        {"relative call", {0x90, 0xE8, 0, 0, 0, 0}, 0x100, PAGE_EXECUTE_READ, "RelativeBranch"},
        {"conditional jump", {0x85, 0xC9, 0x0F, 0x84, 0, 0, 0, 0}, 0x100, PAGE_EXECUTE_READ, "RelativeBranch"},
        {"jrcxz", {0x90, 0xE3, 0x00, 0x90, 0x90, 0x90}, 0x100, PAGE_EXECUTE_READ, "RelativeBranch"},
        {"multi-byte nop", {0x0F, 0x1F, 0x44, 0x00, 0x00, 0xC3}, 0x100, PAGE_EXECUTE_READ, "UndefinedOpcode"},
        {"invalid in 64-bit code", {0x06, 0x90, 0x90, 0x90, 0x90}, 0x100, PAGE_EXECUTE_READ, "Undecodable"},
        {"epilogue", {0x48, 0x89, 0xEC, 0x5D, 0xC3}, 0x100, PAGE_EXECUTE_READ, "LoadsStackPointer"},
        {"RIP-relative with 67", {0x67, 0x8B, 0x05, 0, 0, 0, 0}, 0x100, PAGE_EXECUTE_READ, "RipRelative32BitAddress"},
        {"data, not code", {0x48, 0x8D, 0xA4, 0x24, 0, 0, 0, 0}, 0x100, PAGE_READWRITE, "Unreadable"},
        {"cannot be read", {0x48, 0x8D, 0xA4, 0x24, 0, 0, 0, 0}, 0x100, PAGE_EXECUTE, "Unreadable"},
        {"three bytes before the fence", {0x48, 0x8D, 0xA4}, Page - 3, PAGE_EXECUTE_READ, "Unreadable"},
        {"instruction cut by the fence", {0x48, 0x8D, 0xA4, 0x24, 0, 0}, Page - 6, PAGE_EXECUTE_READ, "Undecodable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFencedPage fence;
        std::uint8_t* fn = fence.Buffer().Put(c.offset, c.code);
        fence.Buffer().Protect(0, Page, c.protect);
        // A known non-null value shows that a refusal leaves the caller's pointer alone and does
        // not even clear it.
        void* sentinel = &fence;
        void* trampoline = sentinel;
        THookRefusal why = THookRefusal::None;
        EXPECT_FALSE(HookAddress(fn, reinterpret_cast<void*>(&Replacement), &trampoline, &why));
        EXPECT_STREQ(RefusalName(why), c.why);
        EXPECT_EQ(trampoline, sentinel);
        EXPECT_EQ(fence.Buffer().Protection(0), c.protect);
        // PAGE_EXECUTE gives no right to read, so the bytes are compared only under the other
        // protections.
        if (c.protect != PAGE_EXECUTE) {
            EXPECT_EQ(BytesAt(fn, c.code.size()), c.code);
        }
        // Unreadable comes from the page's protection or from too few bytes before the fence, not
        // from an instruction, so the copy is tried only in the other cases.
        if (std::string(c.why) != "Unreadable") {
            // The copy refuses the same code and writes nothing.
            TCodeBuffer dest(Page);
            EXPECT_EQ(CopyWholeInstructions(fn, dest.At(0)), 0);
            EXPECT_EQ(BytesAt(dest.At(0), 32), TBytes(32, 0));
        }
    }
}

#endif
