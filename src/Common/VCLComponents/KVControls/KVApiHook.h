// Redirecting, process-wide, the calls of a function of an already loaded system module to a
// replacement of the program. Two mechanisms:
//
// - the inline detour: the function's first five bytes become a relative jump (E9) towards the
//   replacement; the whole instructions they overwrote are kept in an executable trampoline
//   followed by a jump back into the function, and the replacement reaches the function's own
//   behaviour by calling the trampoline;
// - import patching: every import slot that leads to the function, in the main module and in
//   every module reachable from it through import tables, receives the replacement's address;
//   the replacement calls the function's real address.
//
// Both work for 32-bit and 64-bit code from one design. In 32-bit code the jump at the function
// goes straight to the replacement. In 64-bit code it goes to a relay (FF 25 with an 8-byte
// address) in the trampoline block, which lies within 2 GB of the function; the relay clobbers no
// register. A replacement has the signature and calling convention of the function it replaces.
//
// The detour copies instructions it has decoded, so it refuses any function whose first bytes it
// cannot move safely (see THookRefusal). Every read of code or import tables is preceded by a
// VirtualQuery, every write changes the protection of exactly the bytes written and restores it,
// and a write of the five patch bytes that lie in one aligned 8-byte word is a single interlocked
// exchange. Trampoline memory is never freed: a thread may still be running in it.
//
// None of these routines throws: the replacements that call them run inside system code.
//
// The decoder and the layout of copies, trampolines and patches are also offered as pure
// functions over bytes and numeric addresses, for either instruction mode, so the 32-bit forms
// can be checked byte for byte on a 64-bit system.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Instruction-length decoder

enum class TCpuMode : std::uint8_t { X86, X64 };

// The mode of the code this program runs.
#ifdef _WIN64
constexpr TCpuMode NativeCpuMode = TCpuMode::X64;
#else
constexpr TCpuMode NativeCpuMode = TCpuMode::X86;
#endif

// Entries of the opcode tables (16 bits each). The decoder reads two fields: the ModRM class in
// bits 3-5 (0 no ModRM byte, 1 group: a ModRM byte follows and the immediate class comes from
// the group table, 2-7 a ModRM byte follows) and the immediate class in bits 10-11 (0 none or a
// special case, 1 one byte, 2 two bytes, 3 the operand size). Bit 12 marks a relative branch
// target. An entry with all bits set marks an undefined opcode; read by the rule above it has a
// ModRM byte and an operand-size immediate.
namespace OpcodeTables {
constexpr std::uint16_t ModRMShift = 3, ImmShift = 10;
constexpr std::uint16_t ModRMMask = 7 << ModRMShift, ImmMask = 3 << ImmShift;
constexpr std::uint16_t RelativeBranch = 1 << 12;
constexpr std::uint16_t Undefined = 0xFFFF;
// The one-byte map, the map behind 0F, and the groups: rows for F6, F7, D8, D9, DA, DB, DC,
// DD, DE, DF; entries 0-7 the memory forms by ModRM reg, 8-15 the register forms by reg.
extern const std::uint16_t Primary[256];
extern const std::uint16_t Secondary[256];
extern const std::uint16_t Group[10][16];
} // namespace OpcodeTables

// One decoded instruction.
struct TInstruction {
    int Length = 0;             // bytes; 0 when it cannot be decoded (see below)
    bool Undefined = false;     // the tables mark the opcode undefined; Length is the tables' rule
    bool InvalidIn64 = false;   // an opcode that 64-bit mode does not have (Length 0)
    bool Truncated = false;     // the bytes given end inside it, or it runs past 15 bytes (Length 0)
    bool TwoByte = false;       // the opcode follows 0F
    std::uint8_t VexPrefix = 0; // C5, C4 (VEX) or 62 (EVEX) when the opcode follows one, else 0
    std::uint8_t VexMap = 0;    // the map the VEX or EVEX prefix names (1: 0F, 2: 0F 38, 3: 0F 3A)
    std::uint8_t Opcode = 0;
    std::uint16_t Entry = 0;    // its opcode-table entry (the group entry for group opcodes)
    int PrefixCount = 0;        // bytes before the opcode (and before 0F or VEX), REX included
    std::uint8_t Rex = 0;       // the REX prefix in effect (directly before the opcode), or 0
    bool OperandSize16 = false; // 66 in effect
    bool AddressSizeOverride = false;  // 67: 16-bit addressing in 32-bit code, 32-bit in 64-bit
    bool HasModRM = false;
    std::uint8_t ModRM = 0;
    bool HasSIB = false;
    std::uint8_t SIB = 0;
    int RipDisplacementOffset = -1;  // where a RIP-relative 32-bit displacement sits, or -1
    bool RelativeBranch() const { return Length > 0 && (Entry & OpcodeTables::RelativeBranch) && !Undefined; }
};

// Decodes the instruction at Code, of which Size bytes may be read, as Mode runs it. In 32-bit
// mode F0, F2 and F3 decode as instructions of one byte; in 64-bit mode they are prefixes like
// 66, 67 and the segment overrides, a REX byte counts only directly before the opcode, REX.W
// widens only the B8-BF immediates to 8 bytes, A0-A3 carry 8-byte offsets (4 after 67), and a
// 66 in front of 0F or of a relative branch leaves the operand size alone. VEX (C5, C4) and
// EVEX (62) prefixes are read in both modes (in 32-bit mode only where the byte after them
// could not be the ModRM byte of LDS, LES or BOUND), for the maps 0F, 0F 38 and 0F 3A; other
// maps are undefined. XBEGIN (C7 F8) is a relative branch. Returns Out.Length.
int DecodeInstruction(const std::uint8_t* Code, std::size_t Size, TCpuMode Mode, TInstruction& Out) noexcept;

// The length of the native instruction at Code; 0 for nullptr, for bytes that cannot be read
// and for what DecodeInstruction cannot decode.
int InstructionLength(const void* Code) noexcept;

// ---------------------------------------------------------------------------------------------
// Why code cannot be hooked or copied.
enum class THookRefusal : std::uint8_t {
    None,
    BadArgument,            // nullptr target or replacement, or a trampoline not made here
    NotFound,               // the module is not loaded or does not export the name
    Unreadable,             // the bytes cannot be read (or are not executable code)
    Undecodable,            // a length of 0: invalid in 64-bit mode, truncated or too long
    UndefinedOpcode,        // the tables mark the opcode undefined
    RelativeBranch,         // E8, E9, EB, 70-7F, E0-E3, 0F 80-8F, C7 F8 among the bytes to copy
    FunctionEnds,           // a return, int3 or indirect jump among the bytes to copy
    SplitPrefix,            // the bytes to copy end with a lone F0, F2 or F3
    LoadsStackPointer,      // sets the stack pointer from elsewhere (leave, mov rsp, pop rsp...)
    RipRelativeOutOfReach,  // a moved RIP-relative operand would need more than 32 bits
    RipRelative32BitAddress,// a RIP-relative operand with the 67 prefix
    OutOfReach,             // a jump between the code and its trampoline would need more than 32 bits
    NoNearMemory,           // no memory for a trampoline within reach
    WriteFailed,            // the protection could not be changed or the bytes changed meanwhile
    NotHooked,              // unhooking: our jump is no longer at the function
};

// Whether one decoded instruction can run from another address (RIP-relative operands are
// adjusted by the copy, so they pass here). Length 0 gives Undecodable.
THookRefusal CheckMovable(const TInstruction& Instruction) noexcept;

// ---------------------------------------------------------------------------------------------
// Layouts as data

constexpr int DetourPatchSize = 5;          // E9 and a 32-bit displacement
constexpr int MaxCopiedBytes = 4 + 15;      // the longest run of whole instructions of at least 5 bytes
constexpr int DetourBlockSize = 64;         // one trampoline block

// The whole instructions at the start of code at Source, moved to Dest and followed by the
// jump back (E9 to Source + Length).
struct TCopyPlan {
    int Length = 0;   // n: the bytes of whole instructions taken, at least DetourPatchSize
    int Size = 0;     // n + 5: the bytes to place at Dest
    std::uint8_t Code[MaxCopiedBytes + DetourPatchSize] = {};
    THookRefusal Refusal = THookRefusal::None;
};

// Plans the copy of the instructions at Code (Size bytes readable, as they lie at address
// Source) to address Dest: whole instructions until at least five bytes, each checked with
// CheckMovable, RIP-relative displacements adjusted for the new address. False with
// Plan.Refusal set when they cannot be moved, when the code ends (C3, C2, CA, CB, CF, CC, E9,
// EB or an indirect jump) within the bytes or when a jump would not reach.
bool PlanInstructionCopy(const std::uint8_t* Code, std::size_t Size, std::uint64_t Source, std::uint64_t Dest,
                         TCpuMode Mode, TCopyPlan& Plan) noexcept;

// A trampoline block, for a pointer size P of 4 (32-bit code) or 8 (64-bit code):
//
//   offset          size  content
//   0               P     the detoured function's address
//   P               1     n, the number of bytes taken from it (at least 5)
//   P + 1           n     its whole instructions (RIP-relative operands adjusted): the trampoline
//   P + 1 + n       5     E9 and the displacement back to the function's address + n
//   [64-bit only]   14    the relay: FF 25 00 00 00 00 and the replacement's 8-byte address
//   then            5     the function's first five bytes as they were (restored by unhooking)
//   then            5     the patch written over them (checked by unhooking)
//
// The trampoline that the hooking routines hand out is the block's address + P + 1. The patch is
// E9 and the displacement to the replacement (32-bit) or to the relay (64-bit); the function's
// bytes 5 to n - 1 stay as they are.
struct TDetourPlan {
    int Length = 0;            // n
    int BlockSize = 0;         // bytes of Block in use
    int TrampolineOffset = 0;  // P + 1
    int OriginalOffset = 0;    // where the first five bytes lie in the block
    std::uint8_t Block[DetourBlockSize] = {};
    std::uint8_t Patch[DetourPatchSize] = {};
    THookRefusal Refusal = THookRefusal::None;
};

// Plans a detour of the code at Target (Code, Size readable bytes) to NewProc with its block at
// address Block. False with Plan.Refusal set when the code cannot be moved or a jump would not
// reach.
bool PlanDetour(const std::uint8_t* Code, std::size_t Size, std::uint64_t Target, std::uint64_t NewProc,
                std::uint64_t Block, TCpuMode Mode, TDetourPlan& Plan) noexcept;

// The import slot that the indirect jump stub at Code (as it lies at Address) jumps through:
// FF 25 with a 32-bit absolute slot address in 32-bit code; FF 25 or 48 FF 25 with a
// RIP-relative slot in 64-bit code. 0 for anything else.
std::uint64_t JumpStubSlot(const std::uint8_t* Code, std::size_t Size, std::uint64_t Address, TCpuMode Mode) noexcept;

// ---------------------------------------------------------------------------------------------
// Checked access to code and import tables

// How many of the Size bytes at Address can be read (committed, readable, not a guard page).
std::size_t ReadableBytes(const void* Address, std::size_t Size) noexcept;
// Whether the memory at Address is committed executable code.
bool IsExecutable(const void* Address) noexcept;
// Writes Size (1 to 8) bytes over Address when they still hold Expected: the protection of the
// bytes written is made writable and put back, the instruction cache flushed. When the bytes lie
// in one aligned 8-byte word the write is one interlocked exchange of that word. False, with
// nothing written, when the memory cannot be read or made writable or does not hold Expected.
bool WriteCode(void* Address, const void* Bytes, const void* Expected, std::size_t Size) noexcept;

// Writes the five bytes of a detour or of its removal; WriteCode unless another is set.
using TCodeWriter = bool (*)(void* Address, const void* Bytes, const void* Expected, std::size_t Size);
// Sets the writer of detours (nullptr: WriteCode) and returns the previous one.
TCodeWriter SetCodeWriter(TCodeWriter Writer) noexcept;

// Commits Size bytes of executable, readable and writable memory at exactly Address (a multiple
// of the allocation granularity; nullptr: anywhere); nullptr when it cannot.
using TCodeMemoryAllocator = void* (*)(void* Address, std::size_t Size);
// Sets the allocator of trampoline memory (nullptr: VirtualAlloc) and returns the previous one.
TCodeMemoryAllocator SetCodeMemoryAllocator(TCodeMemoryAllocator Allocator) noexcept;

// ---------------------------------------------------------------------------------------------
// Detours

// Copies the whole instructions at Source to Dest (committed, writable) followed by the jump
// back; returns n, or 0 with nothing written when they cannot be moved (see PlanInstructionCopy).
int CopyWholeInstructions(const void* Source, void* Dest) noexcept;

// Writes a detour at Target towards NewProc. On success Trampoline holds the trampoline, stored
// before the jump is written, so a replacement entered at once finds it. On failure nothing
// changes: the code, Trampoline and the trampoline memory stay as they were; Why (when given)
// says why.
bool HookAddress(void* Target, void* NewProc, void** Trampoline, THookRefusal* Why = nullptr) noexcept;

// Looks up ModuleName among the modules already loaded (it never loads one) and ProcName among
// its exports, then HookAddress. False, with Trampoline unchanged, when either is missing.
bool HookProc(const char* ModuleName, const char* ProcName, void* NewProc, void** Trampoline,
              THookRefusal* Why = nullptr) noexcept;

// Removes a detour made by HookAddress: puts the function's first five bytes back when our
// jump is still there. False for nullptr, for a pointer that is no trampoline of ours, and when
// the jump is gone. The trampoline stays usable (it is never freed).
bool UnhookProc(void* Trampoline, THookRefusal* Why = nullptr) noexcept;

// ---------------------------------------------------------------------------------------------
// Import patching

// The destination of the indirect jump stub at Address (see JumpStubSlot), or Address itself
// when there is none there; nullptr for nullptr and when the bytes cannot be read.
void* FollowJumpStub(void* Address) noexcept;

// The modules a walk has been through.
using TModuleSet = std::vector<HMODULE>;

// Patches every import slot that leads to Proc (the function or a jump stub leading to it) so
// that it holds NewProc, in the main module and every module reachable from it through import
// tables; returns the number of slots written. RealProc receives the function's real address
// before any slot is written, so a replacement entered at once finds it. When Proc already leads
// to NewProc (its slots were patched before) nothing is done: 0, RealProc unchanged. Import
// patches are never undone; delay-load imports are not patched.
int HookImport(void* Proc, void* NewProc, void** RealProc) noexcept;

// The walk behind HookImport over the module loaded under ModuleName (nullptr: the main
// module): each module not yet in Visited is added to it, the modules it imports are walked
// first (depth first), then its slots that lead to Target receive NewProc. Returns the number of
// slots written.
int PatchModuleImports(const char* ModuleName, void* Target, void* NewProc, TModuleSet& Visited) noexcept;
