// Import patching: jump stubs followed to their functions, and the walk over the import tables
// of the modules reachable from the main module.
#include "KVApiHook.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The name an import descriptor points to, when it is readable and ends within MAX_PATH.
bool ReadModuleName(const char* at, char (&name)[MAX_PATH])
{
    const std::size_t size = ReadableBytes(at, MAX_PATH);
    const void* end = std::memchr(at, 0, size);
    if (!end)
        return false;
    std::memcpy(name, at, static_cast<const char*>(end) - at + 1);
    return true;
}

} // namespace

void* FollowJumpStub(void* address) noexcept
{
    std::uint8_t code[8];
    const std::size_t size = ReadableBytes(address, 7);
    if (size == 0)
        return nullptr;
    std::memcpy(code, address, size);
    const std::uint64_t slot = JumpStubSlot(code, size, reinterpret_cast<std::uintptr_t>(address), NativeCpuMode);
    if (slot == 0)
        return address;
    void* const* slotPtr = reinterpret_cast<void* const*>(static_cast<std::uintptr_t>(slot));
    if (ReadableBytes(slotPtr, sizeof(void*)) != sizeof(void*))
        return nullptr;
    return *slotPtr;
}

int HookImport(void* proc, void* newProc, void** realProc) noexcept
{
    if (!proc || !newProc || !realProc)
        return 0;
    void* real = FollowJumpStub(proc);
    void* target = FollowJumpStub(real);
    // A stub that already leads to the replacement was patched before: its real address must
    // not become the replacement's own.
    if (!real || !target || real == newProc || target == newProc)
        return 0;
    InterlockedExchangePointer(realProc, real);
    TModuleSet visited;
    return PatchModuleImports(nullptr, target, newProc, visited);
}

int PatchModuleImports(const char* moduleName, void* target, void* newProc, TModuleSet& visited) noexcept
{
    HMODULE module = GetModuleHandleA(moduleName);
    if (!module || std::find(visited.begin(), visited.end(), module) != visited.end())
        return 0;
    try {
        visited.push_back(module);
    } catch (const std::bad_alloc&) {
        return 0;
    }

    auto* base = reinterpret_cast<std::uint8_t*>(module);
    if (ReadableBytes(base, 64) != 64 || base[0] != 'M' || base[1] != 'Z')
        return 0;
    const LONG headerOffset = reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + headerOffset);
    // IMAGE_NT_HEADERS is this code's own form: the import directory lies at offset 0x80 of a
    // PE32 header and at 0x90 of a PE32+ header.
    if (headerOffset <= 0 || ReadableBytes(nt, sizeof *nt) != sizeof *nt || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
        return 0;
    const DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    if (importRva == 0)
        return 0;

    int count = 0;
    for (auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + importRva);
         ReadableBytes(desc, sizeof *desc) == sizeof *desc && desc->Name != 0; ++desc) {
        char name[MAX_PATH];
        if (ReadModuleName(reinterpret_cast<const char*>(base + desc->Name), name))
            count += PatchModuleImports(name, target, newProc, visited);
        if (desc->FirstThunk == 0)
            continue;
        for (auto* slot = reinterpret_cast<void**>(base + desc->FirstThunk);
             ReadableBytes(slot, sizeof *slot) == sizeof *slot && *slot; ++slot) {
            void* value = *slot;
            if ((value == target || FollowJumpStub(value) == target) &&
                WriteCode(slot, &newProc, &value, sizeof value))
                ++count;
        }
    }
    return count;
}
