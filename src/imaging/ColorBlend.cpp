// Pixel blending in the plain and the SIMD arithmetic, BlendBitmaps and AlphaBlendDC.
#include "ColorBlend.h"

#include <algorithm>
#include <cpuid.h>
#include <cstdint>
#include <utility>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// Functions that use MMX registers; the 32-bit build does not enable them by default.
#define KV_MMX __attribute__((target("mmx")))

namespace {

inline int Channel(TColor32 c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The two per-channel arithmetics.
inline int P(int x, int y, int w) { return ((x * w + 128) >> 8) + ((y * (255 - w) + 128) >> 8); }
// The weights of Q add up to 256, so w = 0 gives y exactly and equal inputs come back unchanged:
// Q(255, 255, 1) = 65408 >> 8 = 255, where P gives 1 + 253 = 254. At w = 255 one part of y stays
// in: Q(0, 255, 255) = 383 >> 8 = 1. BlendLine and CombineColorsInPlace therefore copy x at 255 in
// each of their forms.
inline int Q(int x, int y, int w) { return (x * w + y * (256 - w) + 128) >> 8; }

// Blends the alpha byte like the colours. The two rounded halves of P add up to at most 255, so no
// channel spills into the next when they are ORed together. P misses the end points, as P(255, 0,
// 255) = 254, so the callers of P4 deal with weights 0 and 255 first.
inline TColor32 P4(TColor32 x, TColor32 y, int w)
{
    TColor32 r = 0;
    for (int s = 0; s < 32; s += 8)
        r |= static_cast<TColor32>(P(Channel(x, s), Channel(y, s), w)) << s;
    return r;
}

// Red, green and blue only; the alpha byte of the result is 0.
inline TColor32 P3(TColor32 x, TColor32 y, int w)
{
    TColor32 r = 0;
    for (int s = 0; s < 24; s += 8)
        r |= static_cast<TColor32>(P(Channel(x, s), Channel(y, s), w)) << s;
    return r;
}

// Keeps the weight a valid index into the 256 entries of WeightTable and keeps 255 - w from going
// negative.
inline int ClampWeight(int w) { return std::clamp(w, 0, 255); }

// ---------------------------------------------------------------------------------------------
// The SIMD arithmetic Q on one pixel. The 16-bit lanes wrap in between; the final value fits.

alignas(8) unsigned short WeightTable[256][4];   // entry w: w in four lanes; entry 128 rounds

// Must run before the first MMX blend, because Q4MMX takes both the weight and the rounding term
// from the table. With the table still zero, each weight would act as 0 and the blend would return
// y.
void BuildAlphaTable()
{
    for (int w = 0; w < 256; ++w)
        for (unsigned short& lane : WeightTable[w])
            lane = static_cast<unsigned short>(w);
}

// Written in assembly so that both builds run real MMX instructions: the compiler carries out
// MMX intrinsics with SSE registers in the 64-bit build. Leaves the MMX state set; the caller
// ends with EMMS.
KV_MMX inline TColor32 Q4MMX(TColor32 x, TColor32 y, int w)
{
    TColor32 r;
    // Works modulo 65536: for x = 0, y = 255, w = 255 the product is -65025, which wraps to 511;
    // adding 65280 wraps to 255, and 128 more gives 383 >> 8 = 1, as in Q. The true sum is at most
    // 65408, so the wrap always cancels out. The table is read through plain pointers, so the
    // "memory" clobber is what tells the compiler that its stores to the table must be finished
    // first.
    __asm__ volatile("pxor %%mm7, %%mm7\n\t"
                     "movd %1, %%mm0\n\t"
                     "movd %2, %%mm1\n\t"
                     "punpcklbw %%mm7, %%mm0\n\t"   // x, four 16-bit lanes
                     "punpcklbw %%mm7, %%mm1\n\t"   // y
                     "psubw %%mm1, %%mm0\n\t"
                     "pmullw (%3), %%mm0\n\t"       // (x - y) * w
                     "psllw $8, %%mm1\n\t"
                     "paddw %%mm1, %%mm0\n\t"       // + 256 * y
                     "paddw (%4), %%mm0\n\t"        // + 128
                     "psrlw $8, %%mm0\n\t"
                     "packuswb %%mm7, %%mm0\n\t"
                     "movd %%mm0, %0"
                     : "=r"(r)
                     : "r"(x), "r"(y), "r"(WeightTable[w]), "r"(WeightTable[128])
                     : "mm0", "mm1", "mm7", "memory");
    return r;
}

// Clears the MMX state, so that x87 instructions work again.
inline void Emms() { __asm__ volatile("emms" ::: "memory"); }

#if defined(__x86_64__)
// Takes the same steps as Q4MMX, but spreads the weight and the rounding term with set1, so it
// doesn't depend on WeightTable. It works in XMM registers and needs no EMMS afterwards.
inline TColor32 Q4SSE(TColor32 x, TColor32 y, int w)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i xs = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(x)), zero);
    __m128i ys = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(y)), zero);
    __m128i r = _mm_mullo_epi16(_mm_sub_epi16(xs, ys), _mm_set1_epi16(static_cast<short>(w)));
    r = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(r, _mm_slli_epi16(ys, 8)), _mm_set1_epi16(128)), 8);
    return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(r, zero)));
}
#endif

} // namespace

// ---------------------------------------------------------------------------------------------
// Plain forms

namespace BlendPlain {

TColor32 CombineColors(TColor32 x, TColor32 y, int w)
{
    w = ClampWeight(w);
    if (w == 0)
        return y;
    if (w == 255)
        return x;
    return P4(x, y, w);
}

// Differs from CombineColors in the alpha byte: for weights 1 to 254 the stored alpha is 0, while
// weight 0 keeps the whole of y and weight 255 copies the whole of x, alpha included.
void CombineColorsInPlace(TColor32 x, TColor32& y, int w)
{
    w = ClampWeight(w);
    if (w == 0)
        return;
    y = w == 255 ? x : P3(x, y, w);
}

// The colours of f must not be premultiplied, since they are multiplied by the alpha of f here.
// Alpha is weighted the same way: alpha 128 over an opaque b gives 64 + 127 = 191, not 255.
TColor32 BlendColors(TColor32 f, TColor32 b)
{
    int fa = static_cast<int>(f >> 24);
    if (fa == 255)
        return f;
    if (fa == 0)
        return b;
    return P4(f, b, fa);
}

void BlendColorsInPlace(TColor32 f, TColor32& b)
{
    int fa = static_cast<int>(f >> 24);
    if (fa == 0)
        return;
    b = fa == 255 ? f : P4(f, b, fa);
}

TColor32 BlendColorsMaster(TColor32 f, TColor32 b, int master)
{
    int fa = static_cast<int>(f >> 24);
    if (fa == 0)
        return b;
    // The + 1 makes a master of 255 neutral: 256 * fa >> 8 = fa. A master of 127 with fa = 200
    // gives 128 * 200 >> 8 = 100, and a master of 0 gives 0 for each fa, so b comes back
    // unchanged.
    int w = ((ClampWeight(master) + 1) * fa) >> 8;
    if (w == 0)
        return b;
    return P3(f, b, w);
}

void BlendColorsMasterInPlace(TColor32 f, TColor32& b, int master) { b = BlendColorsMaster(f, b, master); }

void BlendLine(const TColor32* src, TColor32* dst, int count)
{
    for (int i = 0; i < count; ++i)
        BlendColorsInPlace(src[i], dst[i]);
}

// The weight of each pixel comes from BlendColorsMaster, with the + 1 on the master. The MMX and
// SSE2 line routines put it on the alpha instead and can round differently.
void BlendLineMaster(const TColor32* src, TColor32* dst, int count, int master)
{
    for (int i = 0; i < count; ++i)
        BlendColorsMasterInPlace(src[i], dst[i], master);
}

} // namespace BlendPlain

// ---------------------------------------------------------------------------------------------
// MMX forms. Every routine ends with EMMS: MMX shares its registers with the x87 unit, and a
// floating-point instruction after MMX code without it reads a full register stack.

namespace BlendMMX {

KV_MMX TColor32 CombineColors(TColor32 x, TColor32 y, int w)
{
    // Weight 0 needs no branch, because Q then returns y exactly.
    TColor32 r = Q4MMX(x, y, ClampWeight(w));
    Emms();
    return r;
}

KV_MMX void CombineColorsInPlace(TColor32 x, TColor32& y, int w)
{
    w = ClampWeight(w);
    // Leaving without EMMS is allowed here, as no MMX instruction has run yet.
    if (w == 0)
        return;
    y = w == 255 ? x : Q4MMX(x, y, w);
    Emms();
}

KV_MMX TColor32 BlendColors(TColor32 f, TColor32 b)
{
    TColor32 r = Q4MMX(f, b, static_cast<int>(f >> 24));
    Emms();
    return r;
}

KV_MMX void BlendColorsInPlace(TColor32 f, TColor32& b)
{
    int fa = static_cast<int>(f >> 24);
    if (fa == 0)
        return;
    b = fa == 255 ? f : Q4MMX(f, b, fa);
    Emms();
}

KV_MMX TColor32 BlendColorsMaster(TColor32 f, TColor32 b, int master)
{
    int w = ((ClampWeight(master) + 1) * static_cast<int>(f >> 24)) >> 8;
    // Also covers a fully transparent f, whose alpha of 0 makes w = 0.
    if (w == 0)
        return b;
    TColor32 r = Q4MMX(f, b, w);
    Emms();
    return r;
}

KV_MMX void BlendColorsMasterInPlace(TColor32 f, TColor32& b, int master)
{
    int fa = static_cast<int>(f >> 24);
    int w = ((ClampWeight(master) + 1) * fa) >> 8;
    if (fa == 0 || w == 0)
        return;
    b = Q4MMX(f, b, w);
    Emms();
}

// One pixel per register; the weight of each pixel comes from the table.
KV_MMX void BlendLine(const TColor32* src, TColor32* dst, int count)
{
    for (int i = 0; i < count; ++i) {
        int fa = static_cast<int>(src[i] >> 24);
        if (fa == 0)
            continue;
        dst[i] = fa == 255 ? src[i] : Q4MMX(src[i], dst[i], fa);
    }
    // One EMMS serves the whole line. Q4MMX leaves the MMX state set from pixel to pixel, so no
    // floating-point work may be added inside the loop.
    Emms();
}

KV_MMX void BlendLineMaster(const TColor32* src, TColor32* dst, int count, int master)
{
    master = ClampWeight(master);
    for (int i = 0; i < count; ++i) {
        int fa = static_cast<int>(src[i] >> 24);
        if (fa == 0)
            continue;
        // The + 1 is on the alpha here, so an opaque pixel gets exactly the master as its weight,
        // and a master of 255 gives fa. The single-pixel routines add it to the master instead:
        // for fa = 200 and master = 10 they get 2200 >> 8 = 8, this line gets 2010 >> 8 = 7.
        int w = ((fa + 1) * master) >> 8;
        if (w == 0)
            continue;
        dst[i] = Q4MMX(src[i], dst[i], w);
    }
    Emms();
}

} // namespace BlendMMX

// ---------------------------------------------------------------------------------------------
// SSE2 forms, bound in the 64-bit build

#if defined(__x86_64__)
namespace BlendSIMD {

TColor32 CombineColors(TColor32 x, TColor32 y, int w) { return Q4SSE(x, y, ClampWeight(w)); }

void CombineColorsInPlace(TColor32 x, TColor32& y, int w)
{
    w = ClampWeight(w);
    if (w == 0)
        return;
    y = w == 255 ? x : Q4SSE(x, y, w);
}

// A transparent f needs no test, since weight 0 returns b bit for bit.
TColor32 BlendColors(TColor32 f, TColor32 b) { return Q4SSE(f, b, static_cast<int>(f >> 24)); }

void BlendColorsInPlace(TColor32 f, TColor32& b)
{
    int fa = static_cast<int>(f >> 24);
    if (fa == 0)
        return;
    b = fa == 255 ? f : Q4SSE(f, b, fa);
}

TColor32 BlendColorsMaster(TColor32 f, TColor32 b, int master)
{
    int w = ((ClampWeight(master) + 1) * static_cast<int>(f >> 24)) >> 8;
    return w == 0 ? b : Q4SSE(f, b, w);
}

void BlendColorsMasterInPlace(TColor32 f, TColor32& b, int master)
{
    int fa = static_cast<int>(f >> 24);
    int w = ((ClampWeight(master) + 1) * fa) >> 8;
    if (fa == 0 || w == 0)
        return;
    b = Q4SSE(f, b, w);
}

namespace {

// Q on four pixels, each with its own weight (0..255) in its 32-bit lane of w.
inline __m128i Q4x4(__m128i s, __m128i d, __m128i w)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(128);
    // A weight of 0x80 becomes 0x00800080. Doubling each 32-bit lane in the next step then gives
    // four equal 16-bit weights per pixel: wlo serves pixels 0 and 1, whi pixels 2 and 3. A weight
    // above 255 would break the range that the 16-bit sums rely on.
    w = _mm_or_si128(w, _mm_slli_epi32(w, 16));   // the weight in both 16-bit halves
    __m128i wlo = _mm_unpacklo_epi32(w, w), whi = _mm_unpackhi_epi32(w, w);
    __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    // The difference and the product may wrap, as in Q4MMX; adding 256 * d brings the sum back
    // into 0..65408 before the logical shift.
    __m128i rlo = _mm_mullo_epi16(_mm_sub_epi16(slo, dlo), wlo);
    __m128i rhi = _mm_mullo_epi16(_mm_sub_epi16(shi, dhi), whi);
    rlo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rlo, _mm_slli_epi16(dlo, 8)), round), 8);
    rhi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rhi, _mm_slli_epi16(dhi, 8)), round), 8);
    return _mm_packus_epi16(rlo, rhi);
}

} // namespace

// SSE2, four pixels at a time. A weight of 0 gives the destination unchanged, so only fully
// opaque pixels need a choice.
void BlendLine(const TColor32* src, TColor32* dst, int count)
{
    int i = 0;
    // Four pixels are read before any of them is written. Where src and dst overlap with an
    // offset, the result can therefore differ from that of a loop over single pixels.
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i a = _mm_srli_epi32(s, 24);
        __m128i r = Q4x4(s, d, a);
        // The comparison gives all ones in opaque lanes and zero elsewhere, so the next line takes
        // s there and the blended r in the others without a branch.
        __m128i opaque = _mm_cmpeq_epi32(a, _mm_set1_epi32(255));
        r = _mm_or_si128(_mm_and_si128(opaque, s), _mm_andnot_si128(opaque, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), r);
    }
    // The last one to three pixels use the same arithmetic and the same choice for opaque pixels,
    // so a pixel's result doesn't depend on its place in the line.
    for (; i < count; ++i)
        BlendColorsInPlace(src[i], dst[i]);
}

void BlendLineMaster(const TColor32* src, TColor32* dst, int count, int master)
{
    master = ClampWeight(master);
    // A 16-bit multiply is enough for the weights below: alpha + 1 is at most 256 and the master
    // at most 255, so the product is at most 65280 and fits the low half of the lane. The upper
    // halves are zero on both sides and stay zero.
    const __m128i m = _mm_set1_epi32(master);
    const __m128i one = _mm_set1_epi32(1);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        // ((Fa + 1) * M) >> 8; a fully transparent pixel gets weight M >> 8 = 0.
        __m128i w = _mm_srli_epi32(_mm_mullo_epi16(_mm_add_epi32(_mm_srli_epi32(s, 24), one), m), 8);
        // No mask is needed: lanes of weight 0 write back the destination they were loaded with.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Q4x4(s, d, w));
    }
    // Uses the same weight formula as the four-pixel loop, so that the end of a line matches the
    // rest.
    for (; i < count; ++i) {
        int fa = static_cast<int>(src[i] >> 24);
        int w = ((fa + 1) * master) >> 8;
        if (fa != 0 && w != 0)
            dst[i] = Q4SSE(src[i], dst[i], w);
    }
}

} // namespace BlendSIMD
#endif

// ---------------------------------------------------------------------------------------------
// Slots and binding

TColor32 (*CombineColors)(TColor32, TColor32, int) = &BlendPlain::CombineColors;
// The slots start out with the plain forms, so a call made before ColorBlendUnit is initialised
// still finds a working routine.
void (*CombineColorsInPlace)(TColor32, TColor32&, int) = &BlendPlain::CombineColorsInPlace;
TColor32 (*BlendColors)(TColor32, TColor32) = &BlendPlain::BlendColors;
void (*BlendColorsInPlace)(TColor32, TColor32&) = &BlendPlain::BlendColorsInPlace;
TColor32 (*BlendColorsMaster)(TColor32, TColor32, int) = &BlendPlain::BlendColorsMaster;
void (*BlendColorsMasterInPlace)(TColor32, TColor32&, int) = &BlendPlain::BlendColorsMasterInPlace;
void (*BlendLine)(const TColor32*, TColor32*, int) = &BlendPlain::BlendLine;
void (*BlendLineMaster)(const TColor32*, TColor32*, int, int) = &BlendPlain::BlendLineMaster;
// Set by BindBlendRoutines together with the slots; true means that they hold the BlendSIMD forms.
bool BlendUsesMMX = false;

// Ignores the alpha of the source as a weight and blends all four bytes with one constant. The
// shift truncates, with no rounding term. The bias is added after it and the sum is clamped: 200
// over 100 at alpha 128 gives 38400 >> 8 = 150, a bias of 10 makes it 160, and one of 120 stops at
// 255.
void BlendLineConstant(const TColor32* src, TColor32* dst, int count, int constantAlpha, int bias)
{
    int a = ClampWeight(constantAlpha);
    for (int i = 0; i < count; ++i) {
        TColor32 r = 0;
        for (int s = 0; s < 32; s += 8) {
            int t = (Channel(src[i], s) * a + Channel(dst[i], s) * (256 - a)) >> 8;
            r |= static_cast<TColor32>(std::clamp(t + bias, 0, 255)) << s;
        }
        dst[i] = r;
    }
}

void EndMMX() { Emms(); }

bool CPUIDAvailable()
{
#if defined(__x86_64__)
    return true;   // every 64-bit processor has it
#else
    // The identification instruction exists when the ID flag (bit 21 of EFLAGS) can be toggled.
    unsigned before, after;
    // Saves the flags, flips bit 21 in a copy, loads the copy and reads the flags back, then
    // restores the saved ones. If the bit kept its new value, the two results differ in it.
    __asm__ volatile("pushfl\n\t"
                     "popl %0\n\t"
                     "movl %0, %1\n\t"
                     "xorl $0x200000, %1\n\t"
                     "pushl %1\n\t"
                     "popfl\n\t"
                     "pushfl\n\t"
                     "popl %1\n\t"
                     "pushl %0\n\t"
                     "popfl"
                     : "=&r"(before), "=&r"(after)
                     :
                     : "cc");
    return ((before ^ after) & 0x200000) != 0;
#endif
}

// Returns EAX of CPUID leaf 1, or 0 when the instruction or the leaf isn't there. MMXAvailable
// reads that 0 as family 0 and so refuses.
DWORD CPUSignature()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!CPUIDAvailable() || !__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    return a;
}

// Returns EDX of CPUID leaf 1; 0 on failure looks like a processor with no features.
DWORD CPUFeatures()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!CPUIDAvailable() || !__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    return d;
}

bool MMXAvailable()
{
    // Bits 8 to 11 of the signature are the base family: 0x906EA >> 8 = 0x906, and its low four
    // bits give 6. Bit 23 of the feature word reports MMX.
    return CPUIDAvailable() && ((CPUSignature() >> 8) & 0xF) >= 5 && (CPUFeatures() & (1u << 23)) != 0;
}

// Switches all eight slots as a set. The plain and the SIMD forms round differently and treat the
// alpha byte differently, so a mixture would give results that depend on which routine is called.
// A new slot has to be set in both branches.
void BindBlendRoutines()
{
    BlendUsesMMX = MMXAvailable();
    if (BlendUsesMMX) {
        BuildAlphaTable();
        CombineColors = &BlendSIMD::CombineColors;
        CombineColorsInPlace = &BlendSIMD::CombineColorsInPlace;
        BlendColors = &BlendSIMD::BlendColors;
        BlendColorsInPlace = &BlendSIMD::BlendColorsInPlace;
        BlendColorsMaster = &BlendSIMD::BlendColorsMaster;
        BlendColorsMasterInPlace = &BlendSIMD::BlendColorsMasterInPlace;
        BlendLine = &BlendSIMD::BlendLine;
        BlendLineMaster = &BlendSIMD::BlendLineMaster;
    } else {
        CombineColors = &BlendPlain::CombineColors;
        CombineColorsInPlace = &BlendPlain::CombineColorsInPlace;
        BlendColors = &BlendPlain::BlendColors;
        BlendColorsInPlace = &BlendPlain::BlendColorsInPlace;
        BlendColorsMaster = &BlendPlain::BlendColorsMaster;
        BlendColorsMasterInPlace = &BlendPlain::BlendColorsMasterInPlace;
        BlendLine = &BlendPlain::BlendLine;
        BlendLineMaster = &BlendPlain::BlendLineMaster;
    }
}

// The routines are bound when the unit initialises.
TUnit ColorBlendUnit("ColorBlend", {}, [] {
    BuildAlphaTable();
    BindBlendRoutines();
});

// ---------------------------------------------------------------------------------------------
// Bitmaps and device contexts

bool BlendBitmaps(TBitmap* dst, TBitmap* src, int dstX, int srcY, int width, int height, int srcX, int dstY, BYTE master)
{
    // Mind the parameter order: the coordinates come as dstX, srcY, then the size, then srcX,
    // dstY. A missing bitmap or another pixel format gives false, while an area that is empty
    // after clipping counts as success.
    if (!dst || !src || dst->PixelFormat() != pf32bit || src->PixelFormat() != pf32bit)
        return false;
    // Clipped to both bitmaps before any row is touched.
    auto clip = [](int& a, int& b, int& len, int limitA, int limitB) {
        // Both starts move by the same amount, so source and destination pixels stay paired. With
        // srcX = -3, dstX = 5, width = 10 and both bitmaps 12 wide, the shift is 3: srcX = 0, dstX
        // = 8, width = 7, then cut to 12 - 8 = 4.
        int shift = std::max({0, -a, -b});
        a += shift;
        b += shift;
        len -= shift;
        len = std::min({len, limitA - a, limitB - b});
    };
    clip(srcX, dstX, width, src->Width(), dst->Width());
    clip(srcY, dstY, height, src->Height(), dst->Height());
    if (width <= 0 || height <= 0)
        return true;
    // Each bitmap's rows are found once, from its first two scan lines: a scan line per row
    // would flush the system's drawing queue at every row.
    auto rows = [height](TBitmap* b, int first, int x, BYTE*& at, ptrdiff_t& step) {
        at = static_cast<BYTE*>(b->ScanLine(first));
        // The second scan line is asked for only when the area has one, so a single-row area at
        // the bottom edge doesn't reach past the bitmap. The step is negative for bottom-up
        // bitmaps.
        step = height > 1 ? static_cast<BYTE*>(b->ScanLine(first + 1)) - at : 0;
        at += static_cast<ptrdiff_t>(x) * 4;
    };
    BYTE *s, *d;
    ptrdiff_t sStep, dStep;
    rows(src, srcY, srcX, s, sStep);
    rows(dst, dstY, dstX, d, dStep);
    // Bottom-up rows lie in memory in the reverse order; blended in memory order they run
    // faster. That order is taken only where the two areas do not overlap, since where they do
    // the order decides the result.
    auto span = [&](BYTE* at, ptrdiff_t step) {
        // A negative step wraps in the unsigned sum and still lands on the right address. The pair
        // is a half-open byte range: a first row at 10000 with step -400, 3 rows and a width of 50
        // pixels has its last row at 9200 and covers 9200 up to 10200.
        const auto first = reinterpret_cast<uintptr_t>(at), last = first + static_cast<uintptr_t>(step * (height - 1));
        return std::pair(std::min(first, last), std::max(first, last) + static_cast<uintptr_t>(width) * 4);
    };
    const auto [sLow, sHigh] = span(s, sStep);
    const auto [dLow, dHigh] = span(d, dStep);
    int r = 0, by = 1;
    // Both steps must be negative, since one row index drives both bitmaps. The row pairs stay the
    // same; only the order in which they are visited is turned round.
    if (sStep < 0 && dStep < 0 && (sHigh <= dLow || dHigh <= sLow)) {
        r = height - 1;
        by = -1;
    }
    for (int n = 0; n < height; ++n, r += by) {
        BlendLineMaster(reinterpret_cast<const TColor32*>(s + sStep * r), reinterpret_cast<TColor32*>(d + dStep * r),
                        width, master);
        EndMMX();
    }
    return true;
}

void* GetDCBitmapBits(HDC dc, int& width, int& height)
{
    // Cleared first, so that a caller sees zero sizes whenever the result is null.
    width = height = 0;
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for a device-dependent bitmap it
    // returns the smaller size of a BITMAP, which fails the comparison.
    DIBSECTION ds{};
    if (!bitmap || GetObjectW(bitmap, sizeof ds, &ds) != sizeof ds || !ds.dsBm.bmBits || ds.dsBmih.biBitCount != 32)
        return nullptr;
    // The height keeps its sign, and AlphaBlendDC picks the row order from it: positive means that
    // the bottom row comes first in memory.
    width = ds.dsBmih.biWidth;
    height = ds.dsBmih.biHeight;
    // GDI may still hold drawing calls in its batch; they must reach the bitmap before its memory
    // is read or written directly. The returned pointer belongs to the bitmap and must not be
    // freed.
    GdiFlush();
    return ds.dsBm.bmBits;
}

namespace {

// The device point of a logical one (window and viewport origins).
POINT DevicePoint(HDC dc, int x, int y)
{
    // Only the origins count, and a logical unit is taken as one pixel. With window origin (10, 0)
    // and viewport origin (50, 20), the point (15, 5) becomes (55, 25).
    POINT w{}, v{};
    GetWindowOrgEx(dc, &w);
    GetViewportOrgEx(dc, &v);
    return POINT{x - w.x + v.x, y - w.y + v.y};
}

} // namespace

bool AlphaBlendDC(HDC destDC, int destX, int destY, int destWidth, int destHeight, HDC srcDC, int srcX, int srcY,
                  int srcWidth, int srcHeight, BLENDFUNCTION blend)
{
    if (srcWidth <= 0 || srcHeight <= 0)
        return false;
    const bool stretched = srcWidth != destWidth || srcHeight != destHeight;
    // The destination size needs a check only when stretching; otherwise it equals the source
    // size, which is already known to be positive.
    if (stretched && (destWidth <= 0 || destHeight <= 0))
        return false;
    // Constant leaves the source alpha out of the weight. PerPixel is kept apart from
    // PerPixelMaster because BlendLine copies opaque pixels exactly, while BlendLineMaster runs
    // them through the arithmetic.
    enum { Constant, PerPixel, PerPixelMaster } mode;
    if (blend.AlphaFormat == 0)
        mode = Constant;
    else if (blend.AlphaFormat == AC_SRC_ALPHA)
        mode = blend.SourceConstantAlpha == 255 ? PerPixel : PerPixelMaster;
    else
        return true;
    // Direct blending needs a 32-bit DIB section in both contexts. The fallback calls this
    // function again with its own two 32-bit bitmaps, so the recursion relies on GetDCBitmapBits
    // succeeding for those.
    int sw, sh, dw, dh;
    auto* sbits = static_cast<BYTE*>(GetDCBitmapBits(srcDC, sw, sh));
    auto* dbits = static_cast<BYTE*>(GetDCBitmapBits(destDC, dw, dh));
    // A fallback that fails is a failure.
    if (!sbits || !dbits)
        return AlphaBlendViaBitmaps(destDC, destX, destY, destWidth, destHeight, srcDC, srcX, srcY, srcWidth, srcHeight, blend);
    auto blendRow = [&](const TColor32* sp, TColor32* dp, int count) {
        switch (mode) {
        case Constant: BlendLineConstant(sp, dp, count, blend.SourceConstantAlpha, 0); break;
        case PerPixel: BlendLine(sp, dp, count); break;
        case PerPixelMaster: BlendLineMaster(sp, dp, count, blend.SourceConstantAlpha); break;
        }
        EndMMX();
    };
    // The bits are addressed in device pixels, so the logical coordinates are converted before any
    // clipping.
    POINT s = DevicePoint(srcDC, srcX, srcY), d = DevicePoint(destDC, destX, destY);
    const int absSH = std::abs(sh), absDH = std::abs(dh);
    auto srcRow = [&](int row) {
        // Row 0 is the top row. In a bottom-up bitmap of 10 rows it lies at index 9, in a top-down
        // one at index 0. Rows of 32-bit pixels have no padding, so the stride is the width times
        // 4.
        return reinterpret_cast<const TColor32*>(sbits + static_cast<ptrdiff_t>(sh > 0 ? absSH - row - 1 : row) * sw * 4);
    };
    auto dstRow = [&](int row) {
        return reinterpret_cast<TColor32*>(dbits + static_cast<ptrdiff_t>(dh > 0 ? absDH - row - 1 : row) * dw * 4);
    };
    if (stretched) {
        // The source is stretched (nearest pixel) to the destination size, row by row, and
        // blended there; pixels outside either bitmap are left out.
        std::vector<TColor32> row(static_cast<size_t>(destWidth));
        // These are columns of the stretched picture, not of the bitmap: with d.x = -5, destWidth
        // = 20 and a bitmap 10 wide, the columns 5 up to 15 remain.
        const int x0 = std::max(0, -static_cast<int>(d.x)), x1 = std::min(destWidth, dw - static_cast<int>(d.x));
        for (int r = std::max(0, -static_cast<int>(d.y)); r < std::min(destHeight, absDH - static_cast<int>(d.y)); ++r) {
            // Scaled from the full destination height, not the clipped one, so clipping doesn't
            // shift the picture: 10 source rows on 4 destination rows give 0, 2, 5 and 7. The
            // 64-bit product keeps large sizes from overflowing.
            int sy = s.y + static_cast<int>(static_cast<Int64>(r) * srcHeight / destHeight);
            if (sy < 0 || sy >= absSH)
                continue;
            const TColor32* sp = srcRow(sy);
            // Starts as an empty range and grows with each column that hits the source. As sx
            // never decreases with c, the hits form one unbroken run, so no leftover pixel of an
            // earlier row can lie between first and last.
            int first = x1, last = x0;
            for (int c = x0; c < x1; ++c) {
                int sx = s.x + static_cast<int>(static_cast<Int64>(c) * srcWidth / destWidth);
                if (sx < 0 || sx >= sw)
                    continue;
                row[static_cast<size_t>(c)] = sp[sx];
                first = std::min(first, c);
                last = c + 1;
            }
            if (first < last)
                blendRow(row.data() + first, dstRow(d.y + r) + d.x + first, last - first);
        }
        return true;
    }
    int w = srcWidth, h = srcHeight;
    // Nothing is written outside either bitmap.
    int shiftX = std::max({0L, -s.x, -d.x}), shiftY = std::max({0L, -s.y, -d.y});
    // The larger overhang moves both points: s.x = -2 and d.x = -5 become 3 and 0, and the width
    // shrinks by 5.
    s.x += shiftX;
    d.x += shiftX;
    w -= shiftX;
    s.y += shiftY;
    d.y += shiftY;
    h -= shiftY;
    // May come out as 0 or less when the areas miss a bitmap; the row loop and the line routines
    // then do nothing, and the call still succeeds.
    w = std::min({w, sw - static_cast<int>(s.x), dw - static_cast<int>(d.x)});
    h = std::min({h, absSH - static_cast<int>(s.y), absDH - static_cast<int>(d.y)});
    for (int r = 0; r < h; ++r)
        blendRow(srcRow(s.y + r) + s.x, dstRow(d.y + r) + d.x, w);
    return true;
}

bool AlphaBlendViaBitmaps(HDC destDC, int destX, int destY, int destWidth, int destHeight, HDC srcDC, int srcX,
                          int srcY, int srcWidth, int srcHeight, BLENDFUNCTION blend)
{
    if (destWidth <= 0 || destHeight <= 0)
        return false;
    // Both bitmaps have the destination size: back takes a copy of what is on the destination,
    // source the picture already stretched.
    TBitmap back, source;
    back.SetPixelFormat(pf32bit);
    back.SetSize(destWidth, destHeight);
    source.SetPixelFormat(pf32bit);
    source.SetSize(destWidth, destHeight);
    back.Canvas()->Lock();
    source.Canvas()->Lock();
    // From here on the outcome is kept in ok instead of returning early, so that both Unlock calls
    // below are reached.
    bool ok = false;
    HDC b = back.Canvas()->Handle(), s = source.Canvas()->Handle();
    int sw, sh;
    // A source without an alpha channel is opaque, not transparent.
    bool sourceHasAlpha = GetDCBitmapBits(srcDC, sw, sh) != nullptr;
    // StretchBlt does the scaling, so the call of AlphaBlendDC below gets equal sizes and takes
    // its unstretched path.
    if (BitBlt(b, 0, 0, destWidth, destHeight, destDC, destX, destY, SRCCOPY) &&
        StretchBlt(s, 0, 0, destWidth, destHeight, srcDC, srcX, srcY, srcWidth, srcHeight, SRCCOPY)) {
        if (!sourceHasAlpha && blend.AlphaFormat == AC_SRC_ALPHA) {
            // The StretchBlt may still be waiting in the GDI batch; flushed later, it would
            // overwrite the alpha bytes set in this loop.
            GdiFlush();
            for (int y = 0; y < destHeight; ++y) {
                auto* row = static_cast<TColor32*>(source.ScanLine(y));
                for (int x = 0; x < destWidth; ++x)
                    row[x] |= 0xFF000000u;
            }
            // The handle is asked for again after the direct access to the rows instead of relying
            // on the earlier one.
            s = source.Canvas()->Handle();
        }
        // The destination is written only after a successful blend, so a failure before this copy
        // leaves it as it was.
        if (AlphaBlendDC(b, 0, 0, destWidth, destHeight, s, 0, 0, destWidth, destHeight, blend))
            ok = BitBlt(destDC, destX, destY, destWidth, destHeight, b, 0, 0, SRCCOPY) != FALSE;
    }
    source.Canvas()->Unlock();
    back.Canvas()->Unlock();
    return ok;
}
