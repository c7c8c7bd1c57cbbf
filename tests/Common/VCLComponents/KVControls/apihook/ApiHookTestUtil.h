// Helpers shared by the hooking tests and their child program: names of refusals for readable
// reports, and executable memory for synthetic code.
#pragma once

#include "KVApiHook.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Turns refusal codes into text and supplies what is needed to build, place and inspect machine
// code. Le32 and Cat assemble byte sequences, TCodeBuffer holds them in executable pages, and
// BytesAt takes copies for comparison. Bytes must be put in before Protect takes away write
// access, and callers keep offsets within the buffer, as they are not checked.
inline const char* RefusalName(THookRefusal why)
{
    switch (why) {
    case THookRefusal::None: return "None";
    case THookRefusal::BadArgument: return "BadArgument";
    case THookRefusal::NotFound: return "NotFound";
    case THookRefusal::Unreadable: return "Unreadable";
    case THookRefusal::Undecodable: return "Undecodable";
    case THookRefusal::UndefinedOpcode: return "UndefinedOpcode";
    case THookRefusal::RelativeBranch: return "RelativeBranch";
    case THookRefusal::FunctionEnds: return "FunctionEnds";
    case THookRefusal::SplitPrefix: return "SplitPrefix";
    case THookRefusal::LoadsStackPointer: return "LoadsStackPointer";
    case THookRefusal::RipRelativeOutOfReach: return "RipRelativeOutOfReach";
    case THookRefusal::RipRelative32BitAddress: return "RipRelative32BitAddress";
    case THookRefusal::OutOfReach: return "OutOfReach";
    case THookRefusal::NoNearMemory: return "NoNearMemory";
    case THookRefusal::WriteFailed: return "WriteFailed";
    case THookRefusal::NotHooked: return "NotHooked";
    }
    // Reached only by a value that is none of the cases above.
    return "?";
}

using TBytes = std::vector<std::uint8_t>;

// Copies the bytes, so the result stays as it was when the memory is patched later. All n bytes
// must be readable.
inline TBytes BytesAt(const void* p, std::size_t n)
{
    auto* b = static_cast<const std::uint8_t*>(p);
    return TBytes(b, b + n);
}

inline std::string Hex(const TBytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : bytes) {
        // The space goes before each byte but the first: 0A and FF give "0A FF", and no bytes give
        // an empty string.
        if (!s.empty())
            s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Executable memory of its own (64 KB by default), released when the object goes. Trampolines
// made for code in it stay behind, unused, once it is gone.
class TCodeBuffer {
public:
    explicit TCodeBuffer(std::size_t size = 0x10000)
        : FSize(size),
          FBase(static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE)))
    {
    }
    ~TCodeBuffer()
    {
        // MEM_RELEASE requires a size of 0 and frees the whole reservation.
        if (FBase)
            VirtualFree(FBase, 0, MEM_RELEASE);
    }
    // A copy would release the same pages a second time.
    TCodeBuffer(const TCodeBuffer&) = delete;
    TCodeBuffer& operator=(const TCodeBuffer&) = delete;

    std::uint8_t* At(std::size_t offset) const { return FBase + offset; }
    std::uint8_t* Put(std::size_t offset, const TBytes& bytes) const
    {
        std::memcpy(FBase + offset, bytes.data(), bytes.size());
        // Without the flush the processor may run instructions it fetched before the bytes
        // changed.
        FlushInstructionCache(GetCurrentProcess(), FBase + offset, bytes.size());
        return FBase + offset;
    }
    bool Protect(std::size_t offset, std::size_t size, DWORD protect) const
    {
        // VirtualProtect fails without a place to store the old protection.
        DWORD old;
        return VirtualProtect(FBase + offset, size, protect, &old) != 0;
    }
    DWORD Protection(std::size_t offset) const
    {
        // Zeroed first, so a failed query reads as protection 0.
        MEMORY_BASIC_INFORMATION mbi{};
        VirtualQuery(FBase + offset, &mbi, sizeof mbi);
        return mbi.Protect;
    }

private:
    std::size_t FSize;
    std::uint8_t* FBase;
};

// Little-endian bytes of a 32-bit value.
inline TBytes Le32(std::int64_t v)
{
    // Keeps the low 32 bits, so a backward distance comes out in two's complement: -2 gives FE FF
    // FF FF.
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}

inline TBytes Cat(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const TBytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
