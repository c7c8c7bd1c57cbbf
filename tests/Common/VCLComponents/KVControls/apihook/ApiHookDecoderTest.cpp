// The instruction-length decoder, the move checks and the byte layouts of copies, trampoline
// blocks and jump stubs, as data for both instruction modes.
#include "ApiHookTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

constexpr TCpuMode X86 = TCpuMode::X86;
constexpr TCpuMode X64 = TCpuMode::X64;

const char* ModeName(TCpuMode m) { return m == X86 ? "x86" : "x64"; }

// Padding behind each case, so the decoder never runs out of bytes unless a case says so.
TBytes Padded(const TBytes& code)
{
    // The 16 zero bytes exceed the 15-byte limit of an x86 instruction, so a decoder that keeps to
    // that limit cannot run off the buffer, even when the listed bytes are only the start of an
    // instruction.
    TBytes b = code;
    b.resize(b.size() + 16, 0x00);
    return b;
}

// The values are separate bits because the table test compares each one with its own field of the
// decoded instruction. A row therefore also asserts that the flags it does not name are clear, and
// Plain asserts that none is set.
enum TFlag : unsigned {
    Plain = 0,
    Undef = 1,          // the tables mark it undefined
    Invalid = 2,        // invalid in 64-bit mode
    Rel = 4,            // a relative branch
    Trunc = 8,          // truncated or too long
};

} // namespace

TEST(ApiHookDecoder, LengthsAndFlagsInBothModes)
{
    // One instruction and what the decoder must report for it. The bytes may go on past the
    // instruction, as in F3 A5, where 32-bit mode counts one byte and leaves the second unread.
    struct Case {
        TCpuMode mode;
        TBytes code;
        // This is the length the decoder reports, which is 0 for truncated rows and for those
        // invalid in 64-bit mode. For undefined forms it is four more than opcode, ModRM, SIB and
        // displacement together: 0F 1F 00 gives 3 + 4 = 7, and F6 08 gives 2 + 4 = 6.
        int length;
        unsigned flags;
        // Counted from the first byte including prefixes, so 8B 05 has its displacement at 2 and
        // 48 8B 05 at 3. The copy planner's adjustment has to find the same four bytes.
        int rip;             // RIP-relative displacement offset, -1 none
        // Needed where missing bytes are the point of the row: with padding, B8 01 00 would be
        // completed by zeros and decode as a good five-byte mov. The row of fifteen 66 bytes needs
        // no such setting, since the length limit stops it even when more bytes follow.
        bool exact = false;  // decode exactly these bytes, no padding
    };
    const TBytes d32 = {0x11, 0x22, 0x33, 0x44};
    // In 32-bit rows C4, C5 and 62 are told apart by the top two bits of the next byte. LDS, LES
    // and BOUND take a memory operand only, so the value 3 there cannot be theirs: C5 F1 has 11
    // and is VEX, while C4 45 08 has 01 and is LES with an 8-bit displacement, three bytes long.
    // F3 and F0 also depend on the mode: in 32-bit rows they count as one-byte instructions of
    // their own, in 64-bit rows they belong to the instruction behind them.
    const Case cases[] = {
        // The usual 32-bit entry and the common forms.
        {X86, {0x8B, 0xFF}, 2, Plain, -1},
        {X86, {0x55}, 1, Plain, -1},
        {X86, {0x8B, 0xEC}, 2, Plain, -1},
        {X86, {0x8B, 0x44, 0x24, 0x04}, 4, Plain, -1},
        {X86, {0xB8, 1, 0, 0, 0}, 5, Plain, -1},
        {X86, {0x66, 0xB8, 1, 0}, 4, Plain, -1},
        {X86, {0x9A, 0, 0, 0, 0, 0, 0}, 7, Plain, -1},
        {X86, {0x66, 0x9A, 0, 0, 0, 0}, 6, Plain, -1},
        {X86, {0xEA, 0, 0, 0, 0, 8, 0}, 7, Plain, -1},
        {X86, {0xA1, 0, 0, 0, 0}, 5, Plain, -1},
        {X86, {0x67, 0xA1, 0, 0}, 4, Plain, -1},
        {X86, {0xC8, 0x10, 0, 0}, 4, Plain, -1},
        {X86, Cat({{0xF6, 0x05}, d32, {0x01}}), 7, Plain, -1},
        {X86, Cat({{0xF7, 0xC0}, d32}), 6, Plain, -1},
        {X86, {0xF7, 0xD0}, 2, Plain, -1},
        {X86, {0xF3, 0xA5}, 1, Plain, -1},
        {X86, {0xF0, 0x0F, 0xB1, 0x0A}, 1, Plain, -1},
        {X86, Cat({{0x0F, 0x84}, d32}), 6, Rel, -1},
        {X86, Cat({{0x66, 0x0F, 0x84}, {0x10, 0x00}}), 5, Rel, -1},
        {X86, {0x0F, 0x1F, 0x00}, 7, Undef, -1},
        {X86, {0x0F, 0x38, 0x00, 0xC1}, 7, Undef, -1},
        {X86, {0x0F, 0xB8, 0xC1}, 7, Undef, -1},
        {X86, Cat({{0x8B, 0x05}, d32}), 6, Plain, -1},        // absolute in 32-bit code
        {X86, Cat({{0x8B, 0x80}, d32}), 6, Plain, -1},
        {X86, Cat({{0x8B, 0x04, 0x25}, d32}), 7, Plain, -1},
        {X86, {0x8D, 0x04, 0x49}, 3, Plain, -1},
        {X86, {0x67, 0x8B, 0x46, 0x08}, 4, Plain, -1},        // 16-bit addressing
        {X86, {0x67, 0x8B, 0x06, 0x34, 0x12}, 5, Plain, -1},
        {X86, {0x67, 0x8B, 0x04}, 3, Plain, -1},
        {X86, {0x67, 0x8B, 0x86, 0x34, 0x12}, 5, Plain, -1},
        {X86, {0x0F, 0x0F, 0xC1, 0x9E}, 4, Plain, -1},        // 3DNow! suffix
        {X86, Cat({{0xE8}, d32}), 5, Rel, -1},
        {X86, {0x66, 0xE8, 0x10, 0x00}, 4, Rel, -1},
        {X86, {0xEB, 0x05}, 2, Rel, -1},
        {X86, {0xE3, 0x05}, 2, Rel, -1},
        {X86, {0x74, 0x05}, 2, Rel, -1},
        {X86, {0xC2, 0x08, 0x00}, 3, Plain, -1},
        {X86, {0xD9, 0xC0}, 2, Plain, -1},
        {X86, {0xD9, 0x08}, 6, Undef, -1},                     // D9 /1, memory form
        {X86, {0xDF, 0xE0}, 2, Plain, -1},
        {X86, {0xDF, 0xF8}, 6, Undef, -1},                     // DF /7, register form
        {X86, {0xF6, 0x08}, 6, Undef, -1},                     // F6 /1
        {X86, {0x40}, 1, Plain, -1},                           // inc eax
        {X86, {0x64, 0xA1, 0x18, 0, 0, 0}, 6, Plain, -1},
        {X86, {0x0F, 0xBA, 0xE0, 0x05}, 4, Plain, -1},
        {X86, {0x0F, 0xC7, 0x0E}, 3, Plain, -1},
        {X86, Cat({{0x69, 0xC0}, d32}), 6, Plain, -1},
        {X86, {0x83, 0xEC, 0x28}, 3, Plain, -1},
        {X86, {0xB8, 1, 0}, 0, Trunc, -1, true},
        {X86, TBytes(15, 0x66), 0, Trunc, -1, false},         // runs past 15 bytes
        // VEX and EVEX where LDS, LES and BOUND could not take the byte after them.
        {X86, {0xC5, 0xF1, 0xEF, 0xC0}, 4, Plain, -1},                    // vpxor xmm0,xmm1,xmm0
        {X86, {0xC5, 0xF8, 0x77}, 3, Plain, -1},                          // vzeroupper: no ModRM
        {X86, {0xC5, 0xF9, 0x70, 0xC1, 0x1B}, 5, Plain, -1},              // vpshufd, immediate
        {X86, {0xC5, 0xF8, 0xC6, 0xC1, 0x1B}, 5, Plain, -1},              // vshufps, immediate
        {X86, Cat({{0xC5, 0xFA, 0x6F, 0x84, 0x24}, d32}), 9, Plain, -1},  // vmovdqu xmm0,[esp+d32]
        {X86, {0x67, 0xC5, 0xF8, 0x10, 0x46, 0x08}, 6, Plain, -1},        // 16-bit addressing
        {X86, {0xC4, 0xE1, 0xF9, 0x7E, 0xC0}, 5, Plain, -1},              // map 0F, three-byte form
        {X86, {0xC4, 0xE2, 0x79, 0x18, 0x45, 0x08}, 6, Plain, -1},        // map 0F 38, no immediate
        {X86, {0xC4, 0xE3, 0x79, 0x0F, 0xC1, 0x08}, 6, Plain, -1},        // map 0F 3A, immediate
        {X86, {0xC4, 0xE4, 0x79, 0x00, 0xC1}, 9, Undef, -1},              // no such map
        {X86, {0x62, 0xF1, 0x7C, 0x48, 0x10, 0xC1}, 6, Plain, -1},        // vmovups zmm0,zmm1
        {X86, {0x62, 0xF1, 0x7C, 0x48, 0x10, 0x44, 0x24, 0x01}, 8, Plain, -1},
        {X86, {0x62, 0xF3, 0x7D, 0x48, 0x0F, 0xC1, 0x08}, 7, Plain, -1},  // map 0F 3A, immediate
        {X86, {0x62, 0xF1, 0x7D, 0x48, 0x72, 0xE0, 0x05}, 7, Plain, -1},  // vpsrad, immediate
        {X86, {0x62, 0xF5, 0x7C, 0x48, 0x58, 0xC1}, 10, Undef, -1},       // map 5: not read here
        {X86, {0xC5, 0xF8}, 0, Trunc, -1, true},
        {X86, {0xC5}, 0, Trunc, -1, true},
        {X86, {0xC5, 0x06}, 2, Plain, -1},                                // lds eax,[esi]
        {X86, {0xC4, 0x45, 0x08}, 3, Plain, -1},                          // les eax,[ebp+8]
        {X86, Cat({{0x62, 0x05}, d32}), 6, Plain, -1},                    // bound eax,[d32]
        // XBEGIN is a relative branch; XABORT and the other C7 forms are not.
        {X86, Cat({{0xC7, 0xF8}, d32}), 6, Rel, -1},
        {X86, {0x66, 0xC7, 0xF8, 0x10, 0x00}, 5, Rel, -1},
        {X86, {0xC6, 0xF8, 0x01}, 3, Plain, -1},
        {X86, Cat({{0xC7, 0xC0}, d32}), 6, Plain, -1},
        // 64-bit mode.
        {X64, {0x48, 0x8D, 0xA4, 0x24, 0, 0, 0, 0}, 8, Plain, -1},
        {X64, {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, 10, Plain, -1},
        {X64, {0x49, 0xBB, 1, 2, 3, 4, 5, 6, 7, 8}, 10, Plain, -1},
        {X64, Cat({{0x48, 0xC7, 0xC0}, d32}), 7, Plain, -1},
        {X64, Cat({{0x66, 0x48, 0xC7, 0xC0}, d32}), 8, Plain, -1},   // REX.W outweighs 66
        {X64, {0x48, 0x66, 0xC7, 0xC0, 1, 0}, 6, Plain, -1},          // REX not before the opcode
        {X64, Cat({{0x41, 0xB8}, d32}), 6, Plain, -1},
        {X64, {0x66, 0xB8, 1, 0}, 4, Plain, -1},
        {X64, {0xA1, 1, 2, 3, 4, 5, 6, 7, 8}, 9, Plain, -1},
        {X64, {0x67, 0xA1, 1, 2, 3, 4}, 6, Plain, -1},
        {X64, {0x48, 0xA1, 1, 2, 3, 4, 5, 6, 7, 8}, 10, Plain, -1},
        {X64, Cat({{0x8B, 0x05}, d32}), 6, Plain, 2},
        {X64, Cat({{0x48, 0x8B, 0x05}, d32}), 7, Plain, 3},
        {X64, Cat({{0x4C, 0x8B, 0x05}, d32}), 7, Plain, 3},
        {X64, Cat({{0x41, 0x8B, 0x05}, d32}), 7, Plain, 3},          // REX.B leaves RIP-relative
        {X64, Cat({{0x83, 0x3D}, d32, {0x05}}), 7, Plain, 2},
        {X64, Cat({{0xF6, 0x05}, d32, {0x01}}), 7, Plain, 2},
        {X64, Cat({{0xC7, 0x05}, d32, d32}), 10, Plain, 2},
        {X64, Cat({{0x67, 0x8B, 0x05}, d32}), 7, Plain, 3},
        {X64, Cat({{0xFF, 0x15}, d32}), 6, Plain, 2},
        {X64, Cat({{0x48, 0xFF, 0x25}, d32}), 7, Plain, 3},
        {X64, Cat({{0x8B, 0x04, 0x25}, d32}), 7, Plain, -1},         // absolute through SIB
        {X64, {0x41, 0x8B, 0x45, 0x00}, 4, Plain, -1},
        {X64, {0xF3, 0x48, 0xA5}, 3, Plain, -1},
        {X64, {0xF0, 0x0F, 0xB1, 0x0A}, 4, Plain, -1},
        {X64, {0xF2, 0x0F, 0x10, 0xC1}, 4, Plain, -1},
        {X64, {0x66, 0x0F, 0x6F, 0xC1}, 4, Plain, -1},
        {X64, {0xF3, 0x48, 0x0F, 0xB8, 0xC1}, 9, Undef, -1},
        {X64, Cat({{0x66, 0x0F, 0x84}, d32}), 7, Rel, -1},           // 66 leaves it 32-bit
        {X64, Cat({{0x66, 0xE8}, d32}), 6, Rel, -1},
        {X64, {0x0F, 0x1F, 0x44, 0x00, 0x00}, 9, Undef, -1},
        {X64, {0x40, 0x90}, 2, Plain, -1},
        {X64, {0x26, 0x48, 0x8B, 0x00}, 4, Plain, -1},
        {X64, {0x0F, 0x05}, 2, Plain, -1},
        {X64, {0x06}, 0, Invalid, -1},
        {X64, {0x1F}, 0, Invalid, -1},
        {X64, {0x27}, 0, Invalid, -1},
        {X64, {0x60}, 0, Invalid, -1},
        {X64, {0x82, 0xC0, 0x01}, 0, Invalid, -1},
        {X64, {0x9A, 0, 0, 0, 0, 0, 0}, 0, Invalid, -1},
        {X64, {0x66, 0xD6}, 0, Invalid, -1},
        // In 64-bit code 62, C4 and C5 always begin EVEX and VEX.
        {X64, {0x62, 0xF1, 0x7C, 0x48, 0x10, 0xC1}, 6, Plain, -1},
        {X64, {0x62, 0x71, 0x7C, 0x48, 0x10, 0xC1}, 6, Plain, -1},        // zmm8: R inverted to 0
        {X64, Cat({{0x62, 0xF1, 0x7C, 0x48, 0x10, 0x05}, d32}), 10, Plain, 6},
        {X64, {0x62, 0xF4, 0x7C, 0x48, 0x00, 0xC1}, 10, Undef, -1},       // map 4: not read here
        {X64, {0xC4, 0xE2, 0x79, 0x18, 0xC1}, 5, Plain, -1},
        {X64, {0xC4, 0x42, 0x79, 0x18, 0xC1}, 5, Plain, -1},              // not LES: R and X are 0
        {X64, Cat({{0xC4, 0xE3, 0x79, 0x0F, 0x05}, d32, {0x08}}), 10, Plain, 5},
        {X64, {0xC5, 0xF8, 0x77}, 3, Plain, -1},
        {X64, {0xC5, 0x79, 0x6F, 0xC1}, 4, Plain, -1},                    // vmovdqa xmm8,xmm1
        {X64, Cat({{0xC5, 0xFA, 0x6F, 0x05}, d32}), 8, Plain, 4},
        {X64, Cat({{0xC7, 0xF8}, d32}), 6, Rel, -1},                      // xbegin
        {X64, {0xEA, 0, 0, 0, 0, 0, 0}, 0, Invalid, -1},
        {X64, {0x48, 0xB8, 1, 2, 3, 4}, 0, Trunc, -1, true},
        {X64, Cat({TBytes(14, 0x2E), {0x48, 0x90}}), 0, Trunc, -1},
    };
    for (const Case& c : cases) {
        // The expectations below do not stop the loop, so one run can report several rows; the
        // trace tells which mode and bytes a failure belongs to.
        SCOPED_TRACE(std::string(ModeName(c.mode)) + ": " + Hex(c.code));
        const TBytes bytes = c.exact ? c.code : Padded(c.code);
        TInstruction in;
        // The length is checked both as return value and as field, since callers may use either;
        // for the rows with length 0 this means that failure must show in both.
        EXPECT_EQ(DecodeInstruction(bytes.data(), bytes.size(), c.mode, in), c.length);
        EXPECT_EQ(in.Length, c.length);
        EXPECT_EQ(in.Undefined, (c.flags & Undef) != 0);
        EXPECT_EQ(in.InvalidIn64, (c.flags & Invalid) != 0);
        EXPECT_EQ(in.RelativeBranch(), (c.flags & Rel) != 0);
        EXPECT_EQ(in.Truncated, (c.flags & Trunc) != 0);
        EXPECT_EQ(in.RipDisplacementOffset, c.rip);
    }
}

// Sweeps the one-byte opcodes, and the second bytes of 0F, in both modes. It uses ASSERT so that a
// broken table entry ends the test at its first failure instead of printing thousands.
TEST(ApiHookDecoder, EveryOpcodeDecodesWithinBoundsAndOnlyTheListedOnesAreInvalidIn64)
{
    // 62, C4 and C5 are absent although their old instructions do not exist in 64-bit code,
    // because there they begin EVEX and VEX. An opcode added here must also be flagged by the
    // decoder, since the loop checks both directions.
    const std::set<int> invalid64 = {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37,
                                     0x3F, 0x60, 0x61, 0x82, 0x9A, 0xCE, 0xD4, 0xD5, 0xD6, 0xEA};
    // These are the second bytes the decoder's tables mark, which is not the processor's own view:
    // 1F is the multi-byte nop, and 38 and 3A lead to further opcode maps. The set holds for both
    // modes, and a change to the tables has to be matched here.
    const std::set<int> undefined0F = {0x04, 0x0A, 0x0B, 0x0C, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x24,
                                       0x25, 0x26, 0x27, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,
                                       0x3F, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0xB8, 0xB9, 0xD0, 0xF0};
    for (TCpuMode mode : {X86, X64}) {
        for (int op = 0; op < 256; ++op) {
            SCOPED_TRACE(std::string(ModeName(mode)) + " opcode " + Hex({static_cast<std::uint8_t>(op)}));
            for (int second = 0; second < 256; ++second) {
                // 0F with every second byte; every other opcode with every ModRM byte.
                if (op != 0x0F && second > 0 && !(OpcodeTables::Primary[op] & OpcodeTables::ModRMMask))
                    break;
                // Two chosen bytes and 16 zeros make 18, more than the longest instruction, so a
                // Truncated result below can only mean a wrong length calculation.
                const TBytes bytes = Padded({static_cast<std::uint8_t>(op), static_cast<std::uint8_t>(second)});
                TInstruction in;
                DecodeInstruction(bytes.data(), bytes.size(), mode, in);
                // Invalid opcodes are left before the length checks, because the decoder reports
                // length 0 for them and the lower bound of 1 would fail.
                if (mode == X64 && invalid64.count(op)) {
                    ASSERT_TRUE(in.InvalidIn64);
                    continue;
                }
                ASSERT_FALSE(in.InvalidIn64);
                ASSERT_FALSE(in.Truncated);
                ASSERT_GE(in.Length, 1);
                ASSERT_LE(in.Length, 15);
                // For other opcodes, whether a form is undefined can depend on the reg field of
                // ModRM; the next test covers F6, F7 and D8 to DF.
                if (op == 0x0F) {
                    ASSERT_EQ(in.Undefined, undefined0F.count(second) == 1) << "0F " << second;
                }
            }
        }
    }
}

// Checks the opcodes where the reg field of ModRM chooses the operation, so that one opcode has
// both defined and undefined forms, which may differ again between memory and register operands.
TEST(ApiHookDecoder, ReservedFpuAndGroupFormsAreUndefined)
{
    // Rows F6, F7, D8-DF; memory forms (mod 0) and register forms (mod 3) by the reg field.
    struct Case {
        std::uint8_t op;
        // The position in the string is the reg value: for DB, ".u..u.u." marks /1, /4 and /6 as
        // undefined in memory forms.
        const char* memory;     // one character per reg value: u undefined, . defined
        const char* registers;
    };
    const Case cases[] = {
        {0xF6, ".u......", ".u......"}, {0xF7, ".u......", ".u......"},
        {0xD8, "........", "........"}, {0xD9, ".u......", "........"},
        {0xDA, "........", "....u.uu"}, {0xDB, ".u..u.u.", "........"},
        {0xDC, "........", "........"}, {0xDD, ".u...u..", "......uu"},
        {0xDE, "........", "........"}, {0xDF, ".u......", ".......u"},
    };
    for (const Case& c : cases) {
        for (int reg = 0; reg < 8; ++reg) {
            // Mod 0 stands for the memory forms and mod 3 is the register form; mods 1 and 2
            // differ from mod 0 in displacement size, not in the operation.
            for (int mod : {0, 3}) {
                SCOPED_TRACE(Hex({c.op}) + " /" + std::to_string(reg) + (mod == 3 ? " register" : " memory"));
                // The rm field stays 0. For DA with mod 3 and reg 4 the byte is C0 | 20 = E0, and
                // character 4 of "....u.uu" is u, so the form must be undefined.
                const TBytes bytes = Padded({c.op, static_cast<std::uint8_t>((mod << 6) | (reg << 3))});
                TInstruction in;
                DecodeInstruction(bytes.data(), bytes.size(), X86, in);
                EXPECT_EQ(in.Undefined, (mod == 3 ? c.registers : c.memory)[reg] == 'u');
            }
        }
    }
}

// Decodes single instructions and asks whether each could run from another address with the same
// effect, and if not, which reason is given. The reason matters as much as the refusal, so near
// twins with different answers stand in the same table.
TEST(ApiHookDecoder, WhatCanBeMovedAndWhyNot)
{
    struct Case {
        TCpuMode mode;
        TBytes code;
        THookRefusal why;
    };
    const TBytes d32 = {0x10, 0, 0, 0};
    // The stack pointer rows follow one rule: a change by a constant from its present value may
    // move, a value taken from elsewhere may not. So sub esp,28h and lea rsp,[rsp+8] pass, while
    // lea rsp,[rbp-10h] and lea rsp,[rsp+rcx] are refused. Register number 4 is rsp only without
    // the REX extension bit: 5C is pop rsp, but 41 5C is number 12, r12. The side also counts, as
    // 48 89 EC has rsp in the rm field and 8B E5 has esp in the reg field.
    const Case cases[] = {
        {X86, {0x55}, THookRefusal::None},                                  // push ebp
        {X86, {0x83, 0xEC, 0x28}, THookRefusal::None},                      // sub esp, 28h
        {X86, {0xC8, 0x10, 0, 0}, THookRefusal::None},                      // enter
        {X64, {0x48, 0x8D, 0xA4, 0x24, 0, 0, 0, 0}, THookRefusal::None},   // lea rsp,[rsp+0]
        {X64, {0x48, 0x8D, 0x64, 0x24, 0x08}, THookRefusal::None},         // lea rsp,[rsp+8]
        {X64, Cat({{0x48, 0x8B, 0x05}, d32}), THookRefusal::None},         // RIP-relative: adjusted
        {X64, Cat({{0xFF, 0x15}, d32}), THookRefusal::None},               // call [rip+d] returns here
        {X64, {0x41, 0x5C}, THookRefusal::None},                            // pop r12, not rsp
        {X64, {0x4C, 0x8B, 0xE5}, THookRefusal::None},                      // mov r12, rbp
        {X86, {0xC3}, THookRefusal::FunctionEnds},
        {X86, {0xC2, 0x08, 0x00}, THookRefusal::FunctionEnds},
        {X86, {0xCC}, THookRefusal::FunctionEnds},
        {X86, {0xCB}, THookRefusal::FunctionEnds},
        {X64, Cat({{0xFF, 0x25}, d32}), THookRefusal::FunctionEnds},       // jmp [rip+d]
        {X64, {0xFF, 0xE0}, THookRefusal::FunctionEnds},                    // jmp rax
        {X86, Cat({{0xE9}, d32}), THookRefusal::RelativeBranch},
        {X86, Cat({{0xE8}, d32}), THookRefusal::RelativeBranch},
        {X86, {0xEB, 0x00}, THookRefusal::RelativeBranch},
        {X64, {0x7F, 0x00}, THookRefusal::RelativeBranch},
        {X64, {0xE0, 0x00}, THookRefusal::RelativeBranch},
        {X64, Cat({{0x0F, 0x8F}, d32}), THookRefusal::RelativeBranch},
        {X86, Cat({{0xC7, 0xF8}, d32}), THookRefusal::RelativeBranch},      // xbegin
        {X64, Cat({{0xC7, 0xF8}, d32}), THookRefusal::RelativeBranch},
        {X86, {0xC5, 0xF8, 0xC2, 0xC1, 0x00}, THookRefusal::None},          // vcmpps, not ret
        {X64, {0xC5, 0xF8, 0x5C, 0xC1}, THookRefusal::None},                // vsubps, not pop rsp
        {X64, {0xC4, 0xE4, 0x79, 0x00, 0xC1}, THookRefusal::UndefinedOpcode},  // no such map
        {X86, {0x0F, 0x1F, 0x00}, THookRefusal::UndefinedOpcode},
        {X64, {0x06}, THookRefusal::Undecodable},
        {X64, {0xC9}, THookRefusal::LoadsStackPointer},                     // leave
        {X64, {0x5C}, THookRefusal::LoadsStackPointer},                     // pop rsp
        {X64, {0x48, 0x89, 0xEC}, THookRefusal::LoadsStackPointer},         // mov rsp, rbp
        {X86, {0x8B, 0xE5}, THookRefusal::LoadsStackPointer},               // mov esp, ebp
        {X64, {0x48, 0x87, 0xE0}, THookRefusal::LoadsStackPointer},         // xchg rsp, rax
        {X64, {0x48, 0x8D, 0x65, 0xF0}, THookRefusal::LoadsStackPointer},   // lea rsp,[rbp-10h]
        {X64, {0x48, 0x8D, 0x24, 0x0C}, THookRefusal::LoadsStackPointer},   // lea rsp,[rsp+rcx]
        {X86, {0xBC, 0, 0, 0, 0}, THookRefusal::LoadsStackPointer},         // mov esp, imm
        {X86, {0x8E, 0xD0}, THookRefusal::LoadsStackPointer},               // mov ss, ax
        {X64, Cat({{0x67, 0x8B, 0x05}, d32}), THookRefusal::RipRelative32BitAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ModeName(c.mode)) + ": " + Hex(c.code));
        const TBytes bytes = Padded(c.code);
        TInstruction in;
        // The returned length is not used, because CheckMovable judges the decoded record,
        // including the one left by a failed decode: 06 in 64-bit mode must come out as
        // Undecodable.
        DecodeInstruction(bytes.data(), bytes.size(), c.mode, in);
        // Comparing names instead of enum values makes a failure print the two reasons as text.
        EXPECT_STREQ(RefusalName(CheckMovable(in)), RefusalName(c.why));
    }
}

// A copy must cover the five bytes that the patch jump overwrites and must not end inside an
// instruction. These rows check where the planner stops, what it refuses, and the jump it puts
// behind the copied bytes.
TEST(ApiHookDecoder, CopyPlansTakeWholeInstructionsAndRefuseWhatCannotMove)
{
    struct Case {
        TCpuMode mode;
        TBytes code;
        // The sum of whole instructions up to at least five bytes. For 55, 8B EC, 83 EC 10 it is 1
        // + 2 + 3 = 6, since after three bytes the sub is still needed and has to be taken whole.
        int length;          // 0: refused
        THookRefusal why;
    };
    // The F3 A5 rows show the split prefix. Behind four nops a 32-bit copy would reach five bytes
    // between F3 and A5 and part the prefix from its instruction, so it is refused. Behind three
    // nops it ends after A5, at 5. In 64-bit mode the two decode as one instruction, so four nops
    // give 4 + 2 = 6.
    const Case cases[] = {
        {X86, {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10}, 5, THookRefusal::None},
        {X86, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10}, 6, THookRefusal::None},
        {X64, {0x48, 0x8D, 0xA4, 0x24, 0, 0, 0, 0, 0xC3}, 8, THookRefusal::None},
        {X64, {0x40, 0x53, 0x48, 0x83, 0xEC, 0x20}, 6, THookRefusal::None},
        {X86, {0x90, 0x90, 0x90, 0x90, 0xF3, 0xA5}, 0, THookRefusal::SplitPrefix},
        {X86, {0x90, 0x90, 0x90, 0xF3, 0xA5, 0x90}, 5, THookRefusal::None},
        {X64, {0x90, 0x90, 0x90, 0x90, 0xF3, 0xA5}, 6, THookRefusal::None},  // one instruction here
        {X86, {0x31, 0xC0, 0xC3, 0xCC, 0xCC}, 0, THookRefusal::FunctionEnds},
        {X86, {0x33, 0xC0, 0x40, 0xEB, 0x00}, 0, THookRefusal::RelativeBranch},
        {X64, {0x48, 0x85, 0xC9, 0x74, 0x10}, 0, THookRefusal::RelativeBranch},
        {X64, {0x0F, 0x1F, 0x44, 0x00, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90}, 0, THookRefusal::UndefinedOpcode},
        {X86, {0x90, 0x90}, 0, THookRefusal::Undecodable},    // the readable bytes end
        // vpxor, then an ordinary entry: the copy ends after mov edi,edi, before sub esp,10h.
        {X86, {0xC5, 0xF1, 0xEF, 0xC0, 0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10}, 6, THookRefusal::None},
        {X64, {0xC5, 0xF1, 0xEF, 0xC0, 0x48, 0x83, 0xEC, 0x28}, 8, THookRefusal::None},
        {X86, Cat({{0xC7, 0xF8}, Le32(0x10), {0x90}}), 0, THookRefusal::RelativeBranch},   // xbegin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ModeName(c.mode)) + ": " + Hex(c.code));
        TCopyPlan plan;
        const std::uint64_t source = c.mode == X86 ? 0x77001000 : 0x7FF000001000;
        // The code is passed without padding, so its size is the end of the readable bytes; zeros
        // behind the two nops would decode as further instructions and hide the Undecodable
        // result.
        EXPECT_EQ(PlanInstructionCopy(c.code.data(), c.code.size(), source, source + 0x100000, c.mode, plan),
                  c.length != 0);
        EXPECT_EQ(plan.Length, c.length);
        EXPECT_STREQ(RefusalName(plan.Refusal), RefusalName(c.why));
        if (c.length) {
            // The accepted rows have no RIP-relative operand, so the copy must be identical to the
            // source.
            EXPECT_EQ(BytesAt(plan.Code, c.length), TBytes(c.code.begin(), c.code.begin() + c.length));
            // The jump ends at source + 0x100000 + length + 5 and aims at source + length. The
            // length cancels out, so each accepted row expects the same displacement, -0x100005,
            // stored as FB FF EF FF.
            EXPECT_EQ(BytesAt(plan.Code + c.length, 5), Cat({{0xE9}, Le32(-0x100000 - 5)}));
        }
    }
}

// A RIP-relative operand is measured from the end of its instruction, so moving the instruction
// would make it point elsewhere. The planner has to change the displacement by the distance moved,
// or refuse when the result does not fit or cannot be expressed.
TEST(ApiHookDecoder, RipRelativeOperandsAreAdjustedOrRefused)
{
    const std::uint64_t source = 0x7FF000001000;
    // mov rax,[rip+10h]; push rbx
    const TBytes code = {0x48, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x00, 0x53};
    TCopyPlan plan;
    // ASSERT is used because the byte checks below have no meaning if no plan was made.
    ASSERT_TRUE(PlanInstructionCopy(code.data(), code.size(), source, 0x7FF000201009, X64, plan));
    // The mov alone fills the five bytes, so push rbx stays in the function and is where the jump
    // back arrives.
    EXPECT_EQ(plan.Length, 7);
    // The operand stays at source + 7 + 10h: the displacement shrinks by the 0x200009 moved.
    EXPECT_EQ(Hex(BytesAt(plan.Code, plan.Size)), "48 8B 05 07 00 E0 FF E9 F2 FF DF FF");

    // With an immediate behind the displacement: cmp dword [rip-8], 5.
    const TBytes cmp = {0x83, 0x3D, 0xF8, 0xFF, 0xFF, 0xFF, 0x05};
    ASSERT_TRUE(PlanInstructionCopy(cmp.data(), cmp.size(), source, source - 0x1000, X64, plan));
    // Moving 1000h down adds 1000h: -8 becomes FF8h, stored as F8 0F 00 00. The displacement lies
    // at offset 2 and not in the last four bytes, so a planner that counted back from the end
    // would damage the immediate 05.
    EXPECT_EQ(Hex(BytesAt(plan.Code, 7)), "83 3D F8 0F 00 00 05");

    // Behind VEX prefixes: vmovdqu xmm0,[rip+10h]; vpalignr xmm0,xmm0,[rip-8],8.
    const TBytes vex = {0xC5, 0xFA, 0x6F, 0x05, 0x10, 0x00, 0x00, 0x00, 0x53};
    ASSERT_TRUE(PlanInstructionCopy(vex.data(), vex.size(), source, 0x7FF000201009, X64, plan));
    EXPECT_EQ(Hex(BytesAt(plan.Code, plan.Size)), "C5 FA 6F 05 07 00 E0 FF E9 F2 FF DF FF");
    const TBytes vexImm = {0xC4, 0xE3, 0x79, 0x0F, 0x05, 0xF8, 0xFF, 0xFF, 0xFF, 0x08};
    ASSERT_TRUE(PlanInstructionCopy(vexImm.data(), vexImm.size(), source, source - 0x1000, X64, plan));
    // The same sum as for cmp, but the VEX prefix, opcode and ModRM put the displacement at offset
    // 5; the immediate 08 must survive behind it.
    EXPECT_EQ(Hex(BytesAt(plan.Code, 10)), "C4 E3 79 0F 05 F8 0F 00 00 08");

    struct Case {
        const char* what;
        TBytes code;
        std::uint64_t dest;
        THookRefusal why;
    };
    // 0x90000000 lies beyond the 0x80000000 that a signed 32-bit displacement can span. In the
    // first row the jump back is out of reach too, yet the operand's reason is expected, so
    // operands are judged before the jump. The last row moves just 1000h, which leaves the 67
    // prefix as the reason: the operand address is cut to 32 bits and cannot follow a shift.
    const Case cases[] = {
        {"displacement beyond 32 bits", code, source + 0x90000000, THookRefusal::RipRelativeOutOfReach},
        {"jump back beyond 32 bits", {0x53, 0x48, 0x83, 0xEC, 0x20}, source + 0x90000000, THookRefusal::OutOfReach},
        {"jump back below", {0x53, 0x48, 0x83, 0xEC, 0x20}, source - 0x90000000, THookRefusal::OutOfReach},
        {"32-bit address", {0x67, 0x8B, 0x05, 0x10, 0, 0, 0}, source + 0x1000, THookRefusal::RipRelative32BitAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(PlanInstructionCopy(c.code.data(), c.code.size(), source, c.dest, X64, plan));
        // The plan object is reused and held successful plans before, so each refused call has to
        // set its own reason.
        EXPECT_STREQ(RefusalName(plan.Refusal), RefusalName(c.why));
    }
    // 32-bit code wraps: every distance reaches.
    const TBytes entry = {0x8B, 0xFF, 0x55, 0x8B, 0xEC};
    // The destination lies 0x20000 above the source once the address wraps past zero. The
    // displacement is 0xFFFF0005 - 0x0001000A = 0xFFFDFFFB modulo 2^32, stored as FB FF FD FF.
    EXPECT_TRUE(PlanInstructionCopy(entry.data(), entry.size(), 0xFFFF0000, 0x00010000, X86, plan));
    EXPECT_EQ(Hex(BytesAt(plan.Code + 5, 5)), "E9 FB FF FD FF");
}

// Fixes the whole memory image of a detour, since code that reads a block back depends on these
// offsets: function address, copied length, trampoline, a relay in 64-bit mode, the original first
// bytes and the patch.
TEST(ApiHookDecoder, DetourBlockAndPatchLayoutsByteForByte)
{
    struct Case {
        const char* what;
        TCpuMode mode;
        TBytes code;
        std::uint64_t target, newProc, block;
        // Offsets count from the start of the block. In 32-bit mode the trampoline follows 4
        // address bytes and 1 length byte, at 5, and the saved bytes follow 5 copied and 5 jump
        // bytes, at 15. In 64-bit mode these are 8 + 1 = 9 and 9 + 8 + 5 + 14 = 36, the 14 being
        // the relay.
        int length, trampolineOffset, originalOffset;
        const char* blockBytes;
        const char* patch;
    };
    // The 32-bit patch holds 0x00401000 - 0x77001005 = 0x893FFFFB, which wraps and so reaches. In
    // the 64-bit row the replacement is too far for a 32-bit displacement, so the patch aims at
    // the relay at block + 22: 0x10016 - 0x1005 = 0xF011 in the low digits. The relay's FF 25 with
    // displacement 0 jumps through the eight address bytes right behind it.
    const Case cases[] = {
        {"32-bit: the jump goes straight to the replacement", X86, {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10},
         0x77001000, 0x00401000, 0x00A00000, 5, 5, 15,
         "00 10 00 77 "             // the function
         "05 "                      // n
         "8B FF 55 8B EC "          // its whole instructions
         "E9 F6 0F 60 76 "          // back to the function + 5
         "8B FF 55 8B EC "          // its first five bytes
         "E9 FB FF 3F 89",          // the patch
         "E9 FB FF 3F 89"},
        {"64-bit: the jump goes to the relay, which reaches anywhere", X64,
         {0x48, 0x8D, 0xA4, 0x24, 0, 0, 0, 0, 0x48, 0x89, 0x5C, 0x24, 0x08},
         0x00006FFFF0001000, 0x0000000140001000, 0x00006FFFF0010000, 8, 9, 36,
         "00 10 00 F0 FF 6F 00 00 "                     // the function
         "08 "                                          // n
         "48 8D A4 24 00 00 00 00 "                     // lea rsp,[rsp+0]
         "E9 F2 0F FF FF "                              // back to the function + 8
         "FF 25 00 00 00 00 00 10 00 40 01 00 00 00 "   // the relay
         "48 8D A4 24 00 "                              // the first five bytes
         "E9 11 F0 00 00",                              // the patch, towards the relay
         "E9 11 F0 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDetourPlan plan;
        ASSERT_TRUE(PlanDetour(c.code.data(), c.code.size(), c.target, c.newProc, c.block, c.mode, plan));
        EXPECT_EQ(plan.Length, c.length);
        EXPECT_EQ(plan.TrampolineOffset, c.trampolineOffset);
        EXPECT_EQ(plan.OriginalOffset, c.originalOffset);
        // Printing BlockSize bytes also checks the size, as a longer or shorter block gives a
        // different string.
        EXPECT_EQ(Hex(BytesAt(plan.Block, plan.BlockSize)), c.blockBytes);
        // The patch to be written into the function must equal the last five bytes of the block.
        EXPECT_EQ(Hex(BytesAt(plan.Patch, 5)), c.patch);
    }

    // A block out of reach of a 64-bit function.
    const TBytes code = {0x48, 0x8D, 0xA4, 0x24, 0, 0, 0, 0};
    TDetourPlan plan;
    // The relay frees only the replacement from the distance limit; the patch must still reach the
    // block, and the block the function, with 32-bit displacements.
    EXPECT_FALSE(PlanDetour(code.data(), code.size(), 0x00006FFFF0001000, 0x140001000, 0x00007FFFF0000000, X64, plan));
    EXPECT_STREQ(RefusalName(plan.Refusal), "OutOfReach");
}

// A jump stub is a jmp through a pointer in memory. The test checks that the address of that
// pointer is found, and that other code yields 0.
TEST(ApiHookDecoder, JumpStubSlotsInBothModes)
{
    struct Case {
        TCpuMode mode;
        TBytes code;
        std::uint64_t address;
        std::uint64_t slot;
    };
    // In 32-bit code the operand is the slot address itself and the stub's own address plays no
    // part. In 64-bit code it counts from the end of the instruction: 0x140001000 + 6 + 10h =
    // 0x140001016, and one more with the REX prefix, as the instruction is then seven bytes long.
    // The displacement -6 leads back to the stub's first byte, which checks sign extension.
    const Case cases[] = {
        {X86, {0xFF, 0x25, 0x78, 0x56, 0x34, 0x12}, 0x00401000, 0x12345678},
        {X86, {0x48, 0xFF, 0x25, 0x78, 0x56, 0x34, 0x12}, 0x00401000, 0},   // dec eax in 32-bit code
        {X64, {0xFF, 0x25, 0x10, 0x00, 0x00, 0x00}, 0x140001000, 0x140001016},
        {X64, {0xFF, 0x25, 0xFA, 0xFF, 0xFF, 0xFF}, 0x140001000, 0x140001000},
        {X64, {0x48, 0xFF, 0x25, 0x10, 0x00, 0x00, 0x00}, 0x140001000, 0x140001017},
        {X64, {0xFF, 0x15, 0x10, 0x00, 0x00, 0x00}, 0x140001000, 0},        // a call is no stub
        {X64, {0xFF, 0x25, 0x10, 0x00}, 0x140001000, 0},                    // too short to read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ModeName(c.mode)) + ": " + Hex(c.code));
        // The size passed is that of the listed bytes, so the four-byte row must give 0 without
        // reading the missing half of its displacement.
        EXPECT_EQ(JumpStubSlot(c.code.data(), c.code.size(), c.address, c.mode), c.slot);
    }
}
