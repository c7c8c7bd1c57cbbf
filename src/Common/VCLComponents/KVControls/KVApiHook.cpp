// Checked access to code, the trampoline memory and the inline detours of this process.
#include "KVApiHook.h"

#include <atomic>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// Protections

bool IsReadableProtection(DWORD protect)
{
    if (protect & (PAGE_GUARD | PAGE_NOACCESS))
        return false;
    switch (protect & 0xFF) {
    case PAGE_READONLY: case PAGE_READWRITE: case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READ: case PAGE_EXECUTE_READWRITE: case PAGE_EXECUTE_WRITECOPY:
        return true;
    default:
        return false;
    }
}

bool IsExecutableProtection(DWORD protect)
{
    if (protect & (PAGE_GUARD | PAGE_NOACCESS))
        return false;
    switch (protect & 0xFF) {
    case PAGE_EXECUTE: case PAGE_EXECUTE_READ: case PAGE_EXECUTE_READWRITE: case PAGE_EXECUTE_WRITECOPY:
        return true;
    default:
        return false;
    }
}

bool IsWritableProtection(DWORD protect)
{
    if (protect & (PAGE_GUARD | PAGE_NOACCESS))
        return false;
    switch (protect & 0xFF) {
    case PAGE_READWRITE: case PAGE_EXECUTE_READWRITE:
        return true;
    default:
        return false;
    }
}

// Whether all Size bytes at Address are committed and writable as they are.
bool IsWritable(const void* address, std::size_t size)
{
    auto p = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t end = p + size;
    while (p < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(reinterpret_cast<void*>(p), &mbi, sizeof mbi) || mbi.State != MEM_COMMIT ||
            !IsWritableProtection(mbi.Protect))
            return false;
        p = reinterpret_cast<std::uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    }
    return true;
}

// All writes to code go one at a time: two writers on one page would otherwise put back each
// other's temporary protection.
SRWLOCK WriteLock = SRWLOCK_INIT;

// The protection of a span of bytes, made writable for a write and put back afterwards.
class TWritableSpan {
public:
    TWritableSpan(std::uintptr_t begin, std::uintptr_t end)
    {
        for (std::uintptr_t p = begin; p < end;) {
            MEMORY_BASIC_INFORMATION mbi;
            if (FCount == MaxParts || !VirtualQuery(reinterpret_cast<void*>(p), &mbi, sizeof mbi) ||
                mbi.State != MEM_COMMIT || !IsReadableProtection(mbi.Protect))
                return;
            const std::uintptr_t regionEnd = reinterpret_cast<std::uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
            TPart& part = FParts[FCount];
            part.At = p;
            part.Size = (regionEnd < end ? regionEnd : end) - p;
            if (!IsWritableProtection(mbi.Protect)) {
                const DWORD writable = IsExecutableProtection(mbi.Protect) ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
                if (!VirtualProtect(reinterpret_cast<void*>(p), part.Size, writable, &part.Old))
                    return;
                part.Changed = true;
            }
            ++FCount;
            p += part.Size;
        }
        FOk = true;
    }
    ~TWritableSpan()
    {
        for (int i = FCount - 1; i >= 0; --i) {
            DWORD ignored;
            if (FParts[i].Changed)
                VirtualProtect(reinterpret_cast<void*>(FParts[i].At), FParts[i].Size, FParts[i].Old, &ignored);
        }
    }
    TWritableSpan(const TWritableSpan&) = delete;
    TWritableSpan& operator=(const TWritableSpan&) = delete;
    bool Ok() const { return FOk; }

private:
    struct TPart {
        std::uintptr_t At = 0;
        std::size_t Size = 0;
        DWORD Old = 0;
        bool Changed = false;
    };
    static constexpr int MaxParts = 2;   // at most 8 bytes: they cross at most one page boundary
    TPart FParts[MaxParts];
    int FCount = 0;
    bool FOk = false;
};

// Writes detours and their removal: WriteCode unless SetCodeWriter put another in place.
std::atomic<TCodeWriter> Writer{&WriteCode};

// ---------------------------------------------------------------------------------------------
// Trampoline memory: regions of the allocation granularity, cut into blocks that are never
// given back. In 64-bit code a block must lie within 2 GB of its function, so regions are
// found by scanning the free address space outward from the function.

void* DefaultAllocator(void* address, std::size_t size)
{
    return VirtualAlloc(address, size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
}

std::atomic<TCodeMemoryAllocator> Allocator{DefaultAllocator};

struct TCodeRegion {
    std::uint8_t* Base = nullptr;
    std::size_t Size = 0;
    std::size_t Used = 0;
};

constexpr int MaxRegions = 64;
TCodeRegion Regions[MaxRegions];
int RegionCount = 0;
// Guards the regions and keeps hooking and unhooking on one thread at a time.
SRWLOCK HookLock = SRWLOCK_INIT;

class TExclusive {
public:
    explicit TExclusive(SRWLOCK& lock) : FLock(lock) { AcquireSRWLockExclusive(&FLock); }
    ~TExclusive() { ReleaseSRWLockExclusive(&FLock); }
    TExclusive(const TExclusive&) = delete;
    TExclusive& operator=(const TExclusive&) = delete;

private:
    SRWLOCK& FLock;
};

std::uintptr_t Granularity()
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwAllocationGranularity ? si.dwAllocationGranularity : 0x10000;
}

#ifdef _WIN64
// How far a region may lie from its function: well inside the reach of a 32-bit displacement,
// with room for the region's own size and the function's first instructions.
constexpr std::uint64_t NearReach = 0x7FF00000;

std::uint64_t Distance(std::uintptr_t a, std::uintptr_t b)
{
    return a > b ? a - b : b - a;
}

bool RegionNear(const TCodeRegion& r, std::uintptr_t target)
{
    const auto base = reinterpret_cast<std::uintptr_t>(r.Base);
    return Distance(base, target) < NearReach && Distance(base + r.Size, target) < NearReach;
}

// The nearest free, granularity-aligned address of a whole region's room, at or above P
// (upward) or at or below P (downward), within [Low, High]; 0 when there is none.
std::uintptr_t NextFree(std::uintptr_t p, bool upward, std::uintptr_t low, std::uintptr_t high, std::uintptr_t gran)
{
    const std::uintptr_t mask = ~(gran - 1);
    for (int guard = 0; guard < 100000 && p >= low && p <= high; ++guard) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(reinterpret_cast<void*>(p), &mbi, sizeof mbi))
            return 0;
        const auto base = reinterpret_cast<std::uintptr_t>(mbi.BaseAddress);
        const std::uintptr_t end = base + mbi.RegionSize;
        const bool isFree = mbi.State == MEM_FREE;
        if (upward) {
            if (isFree && p + gran <= end)
                return p;
            p = (end + gran - 1) & mask;
            continue;
        }
        if (isFree && end >= gran) {
            const std::uintptr_t last = ((end - gran) < p ? end - gran : p) & mask;
            if (last >= base && last >= low)
                return last;
        }
        const std::uintptr_t start = isFree ? base : reinterpret_cast<std::uintptr_t>(mbi.AllocationBase);
        if (start < gran)
            return 0;
        p = (start - 1) & mask;
    }
    return 0;
}
#endif

// Adds a region within reach of Target; false when the allocator finds none.
bool AddRegion(std::uintptr_t target)
{
    if (RegionCount == MaxRegions)
        return false;
    const std::uintptr_t gran = Granularity();
    const TCodeMemoryAllocator allocate = Allocator.load();
    void* got = nullptr;
#ifdef _WIN64
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const auto minAddr = reinterpret_cast<std::uintptr_t>(si.lpMinimumApplicationAddress);
    const auto maxAddr = reinterpret_cast<std::uintptr_t>(si.lpMaximumApplicationAddress);
    const std::uintptr_t reach = NearReach - gran;
    std::uintptr_t low = target > minAddr + reach ? target - reach : minAddr;
    low = (low + gran - 1) & ~(gran - 1);
    const std::uintptr_t high = (maxAddr - target > reach ? target + reach - gran : maxAddr - gran) & ~(gran - 1);
    std::uintptr_t up = NextFree((target + gran - 1) & ~(gran - 1), true, low, high, gran);
    std::uintptr_t down = NextFree(target & ~(gran - 1), false, low, high, gran);
    while (!got && (up || down)) {
        const bool takeUp = up && (!down || Distance(up, target) <= Distance(down, target));
        const std::uintptr_t at = takeUp ? up : down;
        got = allocate(reinterpret_cast<void*>(at), gran);
        if (got && got != reinterpret_cast<void*>(at))
            got = nullptr;   // the allocator's contract is the exact address
        if (!got) {
            if (takeUp)
                up = NextFree(at + gran, true, low, high, gran);
            else
                down = at >= gran ? NextFree(at - gran, false, low, high, gran) : 0;
        }
    }
#else
    (void)target;
    got = allocate(nullptr, gran);
#endif
    if (!got)
        return false;
    Regions[RegionCount++] = TCodeRegion{static_cast<std::uint8_t*>(got), gran, 0};
    return true;
}

// A region with room for a block within reach of Target (the caller takes the block by raising
// Used); nullptr when there is no such memory.
TCodeRegion* RegionWithRoom(std::uintptr_t target)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = RegionCount - 1; i >= 0; --i) {
            TCodeRegion& r = Regions[i];
            if (r.Used + DetourBlockSize > r.Size)
                continue;
#ifdef _WIN64
            if (!RegionNear(r, target))
                continue;
#endif
            return &r;
        }
        if (pass == 0 && !AddRegion(target))
            return nullptr;
    }
    return nullptr;
}

// The block of a trampoline handed out here, or nullptr.
std::uint8_t* BlockOfTrampoline(void* trampoline)
{
    constexpr int ptr = sizeof(void*);
    const auto t = reinterpret_cast<std::uintptr_t>(trampoline);
    for (int i = 0; i < RegionCount; ++i) {
        const auto base = reinterpret_cast<std::uintptr_t>(Regions[i].Base);
        if (t < base + ptr + 1 || t >= base + Regions[i].Used)
            continue;
        const std::uintptr_t block = t - (ptr + 1);
        if ((block - base) % DetourBlockSize == 0)
            return reinterpret_cast<std::uint8_t*>(block);
    }
    return nullptr;
}

bool Fail(THookRefusal* why, THookRefusal reason)
{
    if (why)
        *why = reason;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::size_t ReadableBytes(const void* address, std::size_t size) noexcept
{
    if (!address)
        return 0;
    auto p = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t end = p + size < p ? UINTPTR_MAX : p + size;
    std::size_t readable = 0;
    while (p < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(reinterpret_cast<void*>(p), &mbi, sizeof mbi) || mbi.State != MEM_COMMIT ||
            !IsReadableProtection(mbi.Protect))
            break;
        const std::uintptr_t regionEnd = reinterpret_cast<std::uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
        const std::uintptr_t upto = regionEnd < end ? regionEnd : end;
        readable += upto - p;
        p = upto;
    }
    return readable;
}

bool IsExecutable(const void* address) noexcept
{
    MEMORY_BASIC_INFORMATION mbi;
    return address && VirtualQuery(address, &mbi, sizeof mbi) && mbi.State == MEM_COMMIT &&
           IsExecutableProtection(mbi.Protect);
}

bool WriteCode(void* address, const void* bytes, const void* expected, std::size_t size) noexcept
{
    if (!address || !bytes || !expected || size == 0 || size > 8)
        return false;
    TExclusive lock(WriteLock);
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const std::size_t inWord = at & 7;
    const bool oneWord = inWord + size <= 8;
    const std::uintptr_t begin = oneWord ? at - inWord : at;
    const std::uintptr_t end = oneWord ? begin + 8 : at + size;
    if (ReadableBytes(reinterpret_cast<void*>(begin), end - begin) != end - begin)
        return false;
    bool written = false;
    {
        TWritableSpan span(begin, end);
        if (!span.Ok() || std::memcmp(address, expected, size) != 0)
            return false;
        if (oneWord) {
            // One interlocked exchange of the aligned word; the bytes around ours are kept as
            // they are at that moment.
            auto* word = reinterpret_cast<volatile LONG64*>(begin);
            for (int attempt = 0; attempt < 64 && !written; ++attempt) {
                const LONG64 old = *word;
                if (std::memcmp(reinterpret_cast<const std::uint8_t*>(&old) + inWord, expected, size) != 0)
                    break;
                LONG64 now = old;
                std::memcpy(reinterpret_cast<std::uint8_t*>(&now) + inWord, bytes, size);
                written = InterlockedCompareExchange64(word, now, old) == old;
            }
        } else {
            std::memcpy(address, bytes, size);
            written = true;
        }
    }
    if (written)
        FlushInstructionCache(GetCurrentProcess(), address, size);
    return written;
}

TCodeMemoryAllocator SetCodeMemoryAllocator(TCodeMemoryAllocator allocator) noexcept
{
    return Allocator.exchange(allocator ? allocator : DefaultAllocator);
}

TCodeWriter SetCodeWriter(TCodeWriter writer) noexcept
{
    return Writer.exchange(writer ? writer : &WriteCode);
}

int InstructionLength(const void* code) noexcept
{
    std::uint8_t bytes[16];
    const std::size_t size = ReadableBytes(code, sizeof bytes);
    if (size == 0)
        return 0;
    std::memcpy(bytes, code, size);
    TInstruction in;
    return DecodeInstruction(bytes, size, NativeCpuMode, in);
}

int CopyWholeInstructions(const void* source, void* dest) noexcept
{
    std::uint8_t code[32];
    const std::size_t size = ReadableBytes(source, sizeof code);
    if (!dest || size == 0)
        return 0;
    std::memcpy(code, source, size);
    TCopyPlan plan;
    if (!PlanInstructionCopy(code, size, reinterpret_cast<std::uintptr_t>(source), reinterpret_cast<std::uintptr_t>(dest),
                             NativeCpuMode, plan) ||
        !IsWritable(dest, plan.Size))
        return 0;
    std::memcpy(dest, plan.Code, plan.Size);
    FlushInstructionCache(GetCurrentProcess(), dest, plan.Size);
    return plan.Length;
}

bool HookAddress(void* target, void* newProc, void** trampoline, THookRefusal* why) noexcept
{
    if (!target || !newProc || !trampoline)
        return Fail(why, THookRefusal::BadArgument);
    TExclusive lock(HookLock);
    std::uint8_t code[32];
    const std::size_t size = ReadableBytes(target, sizeof code);
    if (size < DetourPatchSize || !IsExecutable(target))
        return Fail(why, THookRefusal::Unreadable);
    std::memcpy(code, target, size);
    const auto targetAddr = reinterpret_cast<std::uintptr_t>(target);
    const auto newAddr = reinterpret_cast<std::uintptr_t>(newProc);

    // Refuse code that cannot be moved before any memory is taken: planned against a block
    // right behind the function, everything is within reach.
    TDetourPlan plan;
    if (!PlanDetour(code, size, targetAddr, newAddr, targetAddr, NativeCpuMode, plan) &&
        plan.Refusal != THookRefusal::OutOfReach)
        return Fail(why, plan.Refusal);

    TCodeRegion* region = RegionWithRoom(targetAddr);
    if (!region)
        return Fail(why, THookRefusal::NoNearMemory);
    std::uint8_t* block = region->Base + region->Used;
    if (!PlanDetour(code, size, targetAddr, newAddr, reinterpret_cast<std::uintptr_t>(block), NativeCpuMode, plan))
        return Fail(why, plan.Refusal);

    std::memcpy(block, plan.Block, plan.BlockSize);
    FlushInstructionCache(GetCurrentProcess(), block, plan.BlockSize);
    // From here the block is handed out and never used again for anything else: a thread may
    // reach it through the published trampoline even when the jump cannot be written.
    region->Used += DetourBlockSize;
    void* previous = InterlockedExchangePointer(trampoline, block + plan.TrampolineOffset);
    if (!Writer.load()(target, plan.Patch, code, DetourPatchSize)) {
        InterlockedExchangePointer(trampoline, previous);
        return Fail(why, THookRefusal::WriteFailed);
    }
    if (why)
        *why = THookRefusal::None;
    return true;
}

bool HookProc(const char* moduleName, const char* procName, void* newProc, void** trampoline, THookRefusal* why) noexcept
{
    if (!moduleName || !procName)
        return Fail(why, THookRefusal::BadArgument);
    HMODULE module = GetModuleHandleA(moduleName);
    FARPROC proc = module ? GetProcAddress(module, procName) : nullptr;
    if (!proc)
        return Fail(why, THookRefusal::NotFound);
    return HookAddress(reinterpret_cast<void*>(proc), newProc, trampoline, why);
}

bool UnhookProc(void* trampoline, THookRefusal* why) noexcept
{
    if (!trampoline)
        return Fail(why, THookRefusal::BadArgument);
    TExclusive lock(HookLock);
    const std::uint8_t* block = BlockOfTrampoline(trampoline);
    if (!block)
        return Fail(why, THookRefusal::BadArgument);
    constexpr int ptr = sizeof(void*);
    void* target;
    std::memcpy(&target, block, ptr);
    const int n = block[ptr];
    int originalOffset = ptr + 1 + n + DetourPatchSize;
    if (NativeCpuMode == TCpuMode::X64)
        originalOffset += 14;
    const std::uint8_t* original = block + originalOffset;
    const std::uint8_t* patch = original + DetourPatchSize;
    if (ReadableBytes(target, DetourPatchSize) != DetourPatchSize)
        return Fail(why, THookRefusal::Unreadable);
    if (std::memcmp(target, patch, DetourPatchSize) != 0)
        return Fail(why, THookRefusal::NotHooked);
    if (!Writer.load()(target, original, patch, DetourPatchSize))
        return Fail(why, THookRefusal::WriteFailed);
    if (why)
        *why = THookRefusal::None;
    return true;
}
