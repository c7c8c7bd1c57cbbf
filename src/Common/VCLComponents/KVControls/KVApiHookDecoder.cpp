// The instruction-length decoder, the checks that decide whether an instruction can run from
// another address, and the byte layouts of copies, trampoline blocks and jump stubs. Everything
// here works on bytes and numeric addresses only, for either instruction mode.
#include "KVApiHook.h"

#include <cstring>

namespace OpcodeTables {
namespace {
constexpr std::uint16_t M = 2 << ModRMShift;   // a ModRM byte follows
constexpr std::uint16_t G = 1 << ModRMShift;   // a ModRM byte follows; the group row decides
constexpr std::uint16_t I1 = 1 << ImmShift;    // one-byte immediate
constexpr std::uint16_t I2 = 2 << ImmShift;    // two-byte immediate
constexpr std::uint16_t IV = 3 << ImmShift;    // operand-size immediate
constexpr std::uint16_t R = RelativeBranch;
constexpr std::uint16_t U = Undefined;
} // namespace

// The one-byte map. 0F, the prefixes, F0, F2 and F3 are 0; 9A, EA, A0-A3 and C8 carry
// immediates the decoder counts itself.
const std::uint16_t Primary[256] = {
    /* 00 */ M, M, M, M, I1, IV, 0, 0, M, M, M, M, I1, IV, 0, 0,
    /* 10 */ M, M, M, M, I1, IV, 0, 0, M, M, M, M, I1, IV, 0, 0,
    /* 20 */ M, M, M, M, I1, IV, 0, 0, M, M, M, M, I1, IV, 0, 0,
    /* 30 */ M, M, M, M, I1, IV, 0, 0, M, M, M, M, I1, IV, 0, 0,
    /* 40 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 50 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 60 */ 0, 0, M, M, 0, 0, 0, 0, IV, M | IV, I1, M | I1, 0, 0, 0, 0,
    /* 70 */ R | I1, R | I1, R | I1, R | I1, R | I1, R | I1, R | I1, R | I1,
             R | I1, R | I1, R | I1, R | I1, R | I1, R | I1, R | I1, R | I1,
    /* 80 */ M | I1, M | IV, M | I1, M | I1, M, M, M, M, M, M, M, M, M, M, M, M,
    /* 90 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* A0 */ 0, 0, 0, 0, 0, 0, 0, 0, I1, IV, 0, 0, 0, 0, 0, 0,
    /* B0 */ I1, I1, I1, I1, I1, I1, I1, I1, IV, IV, IV, IV, IV, IV, IV, IV,
    /* C0 */ M | I1, M | I1, I2, 0, M, M, M | I1, M | IV, 0, 0, I2, 0, 0, I1, 0, 0,
    /* D0 */ M, M, M, M, I1, I1, 0, 0, G, G, G, G, G, G, G, G,
    /* E0 */ R | I1, R | I1, R | I1, R | I1, I1, I1, I1, I1, R | IV, R | IV, 0, R | I1, 0, 0, 0, 0,
    /* F0 */ 0, 0, 0, 0, 0, 0, G, G, 0, 0, 0, 0, 0, 0, M, M,
};

// The map behind 0F, with MMX, SSE, SSE2 and 3DNow! (whose 0F 0F suffix counts as a one-byte
// immediate). The three-byte maps behind 0F 38 and 0F 3A are left undefined.
const std::uint16_t Secondary[256] = {
    /* 00 */ M, M, M, M, U, 0, 0, 0, 0, 0, U, U, U, M, 0, M | I1,
    /* 10 */ M, M, M, M, M, M, M, M, M, U, U, U, U, U, U, U,
    /* 20 */ M, M, M, M, U, U, U, U, M, M, M, M, M, M, M, M,
    /* 30 */ 0, 0, 0, 0, 0, 0, U, U, U, U, U, U, U, U, U, U,
    /* 40 */ M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
    /* 50 */ M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
    /* 60 */ M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
    /* 70 */ M | I1, M | I1, M | I1, M | I1, M, M, M, 0, U, U, U, U, U, U, M, M,
    /* 80 */ R | IV, R | IV, R | IV, R | IV, R | IV, R | IV, R | IV, R | IV,
             R | IV, R | IV, R | IV, R | IV, R | IV, R | IV, R | IV, R | IV,
    /* 90 */ M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
    /* A0 */ 0, 0, 0, M, M | I1, M, M, M, 0, 0, 0, M, M | I1, M, M, M,
    /* B0 */ M, M, M, M, M, M, M, M, U, U, M | I1, M, M, M, M, M,
    /* C0 */ M, M, M | I1, M, M | I1, M | I1, M | I1, M, 0, 0, 0, 0, 0, 0, 0, 0,
    /* D0 */ U, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
    /* E0 */ M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
    /* F0 */ U, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
};

// The group rows: only the immediate class and the reserved forms matter.
const std::uint16_t Group[10][16] = {
    /* F6 */ {I1, U, 0, 0, 0, 0, 0, 0, I1, U, 0, 0, 0, 0, 0, 0},
    /* F7 */ {IV, U, 0, 0, 0, 0, 0, 0, IV, U, 0, 0, 0, 0, 0, 0},
    /* D8 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* D9 */ {0, U, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* DA */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, U, 0, U, U},
    /* DB */ {0, U, 0, 0, U, 0, U, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* DC */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* DD */ {0, U, 0, 0, 0, U, 0, 0, 0, 0, 0, 0, 0, 0, U, U},
    /* DE */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* DF */ {0, U, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, U},
};
} // namespace OpcodeTables

namespace {

using namespace OpcodeTables;

constexpr std::size_t MaxInstructionLength = 15;

bool IsSegmentPrefix(std::uint8_t b)
{
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65;
}

// One-byte opcodes that 64-bit mode does not have (62, C4 and C5 there always begin EVEX and
// VEX encodings).
bool IsInvalidIn64(std::uint8_t op)
{
    switch (op) {
    case 0x06: case 0x07: case 0x0E: case 0x16: case 0x17: case 0x1E: case 0x1F:
    case 0x27: case 0x2F: case 0x37: case 0x3F: case 0x60: case 0x61: case 0x82:
    case 0x9A: case 0xCE: case 0xD4: case 0xD5: case 0xD6: case 0xEA:
        return true;
    default:
        return false;
    }
}

// The opcode-table entry of an instruction in a VEX or EVEX opcode map (1: 0F, 2: 0F 38,
// 3: 0F 3A). Every one has a ModRM byte except VZEROUPPER and VZEROALL (map 1, 77); the whole
// 0F 3A map and, in the 0F map, the shuffles and shifts by an immediate (70-73), the compares
// (C2), PINSRW, PEXTRW and SHUFPS (C4-C6) take a one-byte immediate; no other does. Other maps
// are undefined here.
std::uint16_t VexEntry(int map, std::uint8_t op)
{
    switch (map) {
    case 1:
        if (op == 0x77)
            return 0;
        if ((op >= 0x70 && op <= 0x73) || op == 0xC2 || (op >= 0xC4 && op <= 0xC6))
            return M | I1;
        return M;
    case 2:
        return M;
    case 3:
        return M | I1;
    default:
        return Undefined;
    }
}

int GroupRow(std::uint8_t op)
{
    if (op == 0xF6) return 0;
    if (op == 0xF7) return 1;
    return 2 + (op - 0xD8);
}

int Truncated(TInstruction& out)
{
    out.Length = 0;
    out.Truncated = true;
    return 0;
}

std::int32_t ReadInt32(const std::uint8_t* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteLE(std::uint8_t* p, std::uint64_t v, int size)
{
    for (int i = 0; i < size; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool FitsInt32(std::int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// An E9 jump at address From to address To; in 32-bit code every distance wraps.
bool WriteJump(std::uint8_t* p, std::uint64_t from, std::uint64_t to, TCpuMode mode)
{
    std::int64_t disp = static_cast<std::int64_t>(to - (from + DetourPatchSize));
    if (mode == TCpuMode::X86)
        disp = static_cast<std::int32_t>(static_cast<std::uint32_t>(to - (from + DetourPatchSize)));
    else if (!FitsInt32(disp))
        return false;
    p[0] = 0xE9;
    WriteLE(p + 1, static_cast<std::uint32_t>(disp), 4);
    return true;
}

// Returns, int3, far and indirect jumps: the code after them is not this function's.
bool EndsFunction(const TInstruction& in)
{
    if (in.TwoByte || in.VexPrefix)
        return false;
    switch (in.Opcode) {
    case 0xC2: case 0xC3: case 0xCA: case 0xCB: case 0xCC: case 0xCF:
        return true;
    case 0xFF: {
        int reg = (in.ModRM >> 3) & 7;
        return reg == 4 || reg == 5;
    }
    default:
        return false;
    }
}

// Sets the stack pointer from another register, memory or a constant: an epilogue or a stack
// switch. Adjusting it relative to itself (push, pop, sub rsp, lea rsp,[rsp+d], enter) runs the
// same from a trampoline and passes.
bool LoadsStackPointer(const TInstruction& in)
{
    const int rexR = (in.Rex >> 2) & 1, rexX = (in.Rex >> 1) & 1, rexB = in.Rex & 1;
    const int mod = in.ModRM >> 6;
    const int reg = ((in.ModRM >> 3) & 7) | (rexR << 3);
    const int rm = (in.ModRM & 7) | (rexB << 3);
    constexpr int SP = 4;
    if (in.VexPrefix)
        return false;
    if (in.TwoByte)
        return in.Opcode == 0xB2;   // lss
    switch (in.Opcode) {
    case 0xC9:                      // leave
        return true;
    case 0x5C: case 0x94: case 0xBC:   // pop rsp, xchg rax,rsp, mov rsp,imm
        return !rexB;
    case 0x8B:                      // mov rsp, r/m
        return reg == SP;
    case 0x89:                      // mov rsp, reg
        return mod == 3 && rm == SP;
    case 0x8F: case 0xC7:           // pop rsp / mov rsp, imm in their ModRM forms (/0)
        return mod == 3 && rm == SP && ((in.ModRM >> 3) & 7) == 0;
    case 0x87:                      // xchg
        return reg == SP || (mod == 3 && rm == SP);
    case 0x8E:                      // mov ss
        return ((in.ModRM >> 3) & 7) == 2;
    case 0x8D: {                    // lea rsp, [...]: only [rsp + displacement] passes
        if (reg != SP)
            return false;
        if (!in.HasSIB)
            return true;
        const int base = (in.SIB & 7) | (rexB << 3);
        const int index = ((in.SIB >> 3) & 7) | (rexX << 3);
        return base != SP || index != SP;
    }
    default:
        return false;
    }
}

bool IsLoneRepOrLock(const TInstruction& in)
{
    return !in.TwoByte && in.Length - in.PrefixCount == 1 &&
           (in.Opcode == 0xF0 || in.Opcode == 0xF2 || in.Opcode == 0xF3);
}

bool Refuse(THookRefusal why, THookRefusal& slot)
{
    slot = why;
    return false;
}

} // namespace

int DecodeInstruction(const std::uint8_t* code, std::size_t size, TCpuMode mode, TInstruction& out) noexcept
{
    out = TInstruction{};
    if (!code)
        return 0;
    const bool x64 = mode == TCpuMode::X64;
    const std::size_t limit = size < MaxInstructionLength ? size : MaxInstructionLength;
    std::size_t i = 0;

    // Prefixes. A REX byte counts only when the opcode follows it directly.
    std::uint8_t b = 0;
    for (;; ++i) {
        if (i >= limit)
            return Truncated(out);
        b = code[i];
        if (b == 0x66)
            out.OperandSize16 = true;
        else if (b == 0x67)
            out.AddressSizeOverride = true;
        else if (IsSegmentPrefix(b) || (x64 && (b == 0xF0 || b == 0xF2 || b == 0xF3))) {
        } else if (x64 && (b & 0xF0) == 0x40) {
            out.Rex = b;
            continue;
        } else
            break;
        out.Rex = 0;
    }
    out.PrefixCount = static_cast<int>(i);

    // VEX (C5: 2 bytes, C4: 3 bytes) and EVEX (62: 4 bytes) in front of an opcode of the map
    // they name. In 32-bit code they are LDS, LES and BOUND unless the next byte has the form
    // of a ModRM byte with mod 3, which those cannot take.
    std::uint16_t entry;
    if (b == 0xC4 || b == 0xC5 || b == 0x62) {
        if (i + 1 >= limit)
            return Truncated(out);
        if (x64 || code[i + 1] >= 0xC0) {
            const std::size_t vexSize = b == 0xC5 ? 2 : b == 0xC4 ? 3 : 4;
            out.VexPrefix = b;
            out.VexMap = static_cast<std::uint8_t>(b == 0xC5 ? 1 : b == 0xC4 ? code[i + 1] & 0x1F : code[i + 1] & 7);
            i += vexSize;
            if (i >= limit)
                return Truncated(out);
            b = code[i];
        }
    }
    if (out.VexPrefix) {
        entry = VexEntry(out.VexMap, b);
    } else if (b == 0x0F) {
        if (++i >= limit)
            return Truncated(out);
        b = code[i];
        out.TwoByte = true;
        entry = Secondary[b];
    } else {
        if (x64 && IsInvalidIn64(b)) {
            out.Opcode = b;
            out.InvalidIn64 = true;
            return 0;
        }
        entry = Primary[b];
    }
    out.Opcode = b;
    out.Entry = entry;
    ++i;

    int immClass = (entry & ImmMask) >> ImmShift;
    const int modrmClass = (entry & ModRMMask) >> ModRMShift;
    if (modrmClass != 0) {
        if (i >= limit)
            return Truncated(out);
        const std::uint8_t modrm = code[i++];
        out.HasModRM = true;
        out.ModRM = modrm;
        const int mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
        if (mod != 3) {
            std::size_t disp = 0;
            if (!x64 && out.AddressSizeOverride) {
                // 16-bit addressing: no SIB byte.
                disp = mod == 1 ? 1 : mod == 2 ? 2 : rm == 6 ? 2 : 0;
            } else {
                if (rm == 4) {
                    if (i >= limit)
                        return Truncated(out);
                    out.HasSIB = true;
                    out.SIB = code[i++];
                }
                if (mod == 1)
                    disp = 1;
                else if (mod == 2)
                    disp = 4;
                else if (rm == 5) {
                    disp = 4;
                    if (x64)
                        out.RipDisplacementOffset = static_cast<int>(i);
                } else if (rm == 4 && (out.SIB & 7) == 5)
                    disp = 4;
            }
            i += disp;
        }
        if (modrmClass == 1) {
            entry = Group[GroupRow(b)][mod == 3 ? 8 + reg : reg];
            out.Entry = entry;
            immClass = (entry & ImmMask) >> ImmShift;
        }
        // XBEGIN (C7 F8) carries the relative address of its abort code.
        if (!out.TwoByte && !out.VexPrefix && b == 0xC7 && modrm == 0xF8) {
            entry |= RelativeBranch;
            out.Entry = entry;
        }
    }
    out.Undefined = entry == Undefined;

    // The operand size of immediates: REX.W keeps them at 4 bytes (B8-BF excepted), and in
    // 64-bit code a 66 in front of 0F is a mandatory prefix and relative branches stay 32-bit.
    std::size_t operandSize = out.OperandSize16 ? 2 : 4;
    if (x64 && ((out.Rex & 8) || out.TwoByte || (entry != Undefined && (entry & RelativeBranch))))
        operandSize = 4;
    std::size_t imm = 0;
    switch (immClass) {
    case 1: imm = 1; break;
    case 2: imm = 2; break;
    case 3:
        imm = operandSize;
        if (x64 && !out.TwoByte && b >= 0xB8 && b <= 0xBF && (out.Rex & 8))
            imm = 8;
        break;
    default:
        if (out.TwoByte || out.VexPrefix || modrmClass == 1)
            break;
        if (b == 0x9A || b == 0xEA)
            imm = operandSize + 2;
        else if (b >= 0xA0 && b <= 0xA3)
            imm = x64 ? (out.AddressSizeOverride ? 4 : 8) : (out.AddressSizeOverride ? 2 : 4);
        else if (b == 0xC8)
            imm = 3;
        break;
    }
    i += imm;
    if (i > limit)
        return Truncated(out);
    out.Length = static_cast<int>(i);
    return out.Length;
}

THookRefusal CheckMovable(const TInstruction& in) noexcept
{
    if (in.Length == 0)
        return THookRefusal::Undecodable;
    if (in.Undefined)
        return THookRefusal::UndefinedOpcode;
    if (in.RelativeBranch())
        return THookRefusal::RelativeBranch;
    if (EndsFunction(in))
        return THookRefusal::FunctionEnds;
    if (LoadsStackPointer(in))
        return THookRefusal::LoadsStackPointer;
    if (in.RipDisplacementOffset >= 0 && in.AddressSizeOverride)
        return THookRefusal::RipRelative32BitAddress;
    return THookRefusal::None;
}

bool PlanInstructionCopy(const std::uint8_t* code, std::size_t size, std::uint64_t source, std::uint64_t dest,
                         TCpuMode mode, TCopyPlan& plan) noexcept
{
    plan = TCopyPlan{};
    if (!code)
        return Refuse(THookRefusal::BadArgument, plan.Refusal);
    // Every pass takes at least one byte, so this ends after at most five instructions.
    std::size_t n = 0;
    TInstruction in;
    while (n < DetourPatchSize) {
        DecodeInstruction(code + n, size - n, mode, in);
        const THookRefusal why = CheckMovable(in);
        if (why != THookRefusal::None)
            return Refuse(why, plan.Refusal);
        std::uint8_t* out = plan.Code + n;
        std::memcpy(out, code + n, in.Length);
        if (in.RipDisplacementOffset >= 0) {
            // The operand's address stays where it was: the displacement grows by the distance
            // the instruction moved.
            const std::uint64_t end = source + n + in.Length;
            const std::uint64_t operand = end + static_cast<std::int64_t>(ReadInt32(code + n + in.RipDisplacementOffset));
            const std::int64_t disp = static_cast<std::int64_t>(operand - (dest + n + in.Length));
            if (!FitsInt32(disp))
                return Refuse(THookRefusal::RipRelativeOutOfReach, plan.Refusal);
            WriteLE(out + in.RipDisplacementOffset, static_cast<std::uint32_t>(disp), 4);
        }
        n += in.Length;
    }
    // A lone lock or repeat prefix at the end would lose the instruction it belongs to.
    if (IsLoneRepOrLock(in))
        return Refuse(THookRefusal::SplitPrefix, plan.Refusal);
    if (!WriteJump(plan.Code + n, dest + n, source + n, mode))
        return Refuse(THookRefusal::OutOfReach, plan.Refusal);
    plan.Length = static_cast<int>(n);
    plan.Size = static_cast<int>(n) + DetourPatchSize;
    return true;
}

bool PlanDetour(const std::uint8_t* code, std::size_t size, std::uint64_t target, std::uint64_t newProc,
                std::uint64_t block, TCpuMode mode, TDetourPlan& plan) noexcept
{
    plan = TDetourPlan{};
    const int ptr = mode == TCpuMode::X64 ? 8 : 4;
    if (mode == TCpuMode::X86) {
        target &= 0xFFFFFFFFu;
        newProc &= 0xFFFFFFFFu;
        block &= 0xFFFFFFFFu;
    }
    TCopyPlan copy;
    if (!PlanInstructionCopy(code, size, target, block + ptr + 1, mode, copy))
        return Refuse(copy.Refusal, plan.Refusal);

    std::uint8_t* b = plan.Block;
    WriteLE(b, target, ptr);
    b[ptr] = static_cast<std::uint8_t>(copy.Length);
    std::memcpy(b + ptr + 1, copy.Code, copy.Size);
    int off = ptr + 1 + copy.Size;
    std::uint64_t jumpTo = newProc;
    if (mode == TCpuMode::X64) {
        // The relay: jmp [rip+0] with the replacement's address behind it.
        static const std::uint8_t relay[6] = {0xFF, 0x25, 0, 0, 0, 0};
        jumpTo = block + off;
        std::memcpy(b + off, relay, sizeof relay);
        WriteLE(b + off + 6, newProc, 8);
        off += 14;
    }
    if (!WriteJump(plan.Patch, target, jumpTo, mode))
        return Refuse(THookRefusal::OutOfReach, plan.Refusal);
    plan.OriginalOffset = off;
    std::memcpy(b + off, code, DetourPatchSize);
    off += DetourPatchSize;
    std::memcpy(b + off, plan.Patch, DetourPatchSize);
    off += DetourPatchSize;

    plan.Length = copy.Length;
    plan.BlockSize = off;
    plan.TrampolineOffset = ptr + 1;
    return true;
}

std::uint64_t JumpStubSlot(const std::uint8_t* code, std::size_t size, std::uint64_t address, TCpuMode mode) noexcept
{
    if (!code)
        return 0;
    if (mode == TCpuMode::X86) {
        if (size >= 6 && code[0] == 0xFF && code[1] == 0x25)
            return static_cast<std::uint32_t>(ReadInt32(code + 2));
        return 0;
    }
    if (size >= 6 && code[0] == 0xFF && code[1] == 0x25)
        return address + 6 + static_cast<std::int64_t>(ReadInt32(code + 2));
    if (size >= 7 && code[0] == 0x48 && code[1] == 0xFF && code[2] == 0x25)
        return address + 7 + static_cast<std::int64_t>(ReadInt32(code + 3));
    return 0;
}
