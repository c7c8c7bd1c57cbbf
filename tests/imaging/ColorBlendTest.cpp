// Colour blending: each routine against a scalar reference of its arithmetic, the SIMD forms over
// the whole input space where the formula is fixed, and the bitmap and device-context blends.
#include "ColorBlend.h"
#include "TestGraphics.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Weights x by w and y by 255 - w, rounding each product on its own. Full weight is not exact:
// P(255, 0, 255) is (65025 + 128) >> 8 = 254, which is why the expectations below treat weights 0
// and 255 apart.
int P(int x, int y, int w) { return ((x * w + 128) >> 8) + ((y * (255 - w) + 128) >> 8); }
// The weights add up to 256 and the sum is rounded once. Weight 0 returns y exactly, but weight
// 255 still lets 1/256 of y in: Q(0, 255, 255) is (255 + 128) >> 8 = 1.
int Q(int x, int y, int w) { return (x * w + y * (256 - w) + 128) >> 8; }

// Applies f per channel; channels = 4 for all, 3 for red, green and blue (alpha 0).
TColor32 PerChannel(TColor32 a, TColor32 b, int w, int (*f)(int, int, int), int channels)
{
    // Channel 0 is the low byte and channel 3 the alpha. Both P and Q stay within 0 to 255, so the
    // shifted results can be ORed together without spilling into the next channel.
    TColor32 r = 0;
    for (int c = 0; c < channels; ++c)
        r |= static_cast<TColor32>(f((a >> (8 * c)) & 0xFF, (b >> (8 * c)) & 0xFF, w)) << (8 * c);
    return r;
}

using TLine = void (*)(const TColor32*, TColor32*, int);
using TLineMaster = void (*)(const TColor32*, TColor32*, int, int);

// The expected result of the SIMD line routines.
TColor32 SimdLine(TColor32 s, TColor32 d)
{
    // Alpha 255 has to be a case of its own, since Q at 255 would turn a source channel of 255
    // over 0 into 254. In between, the alpha byte is blended like the colours.
    int fa = static_cast<int>(s >> 24);
    return fa == 0 ? d : fa == 255 ? s : PerChannel(s, d, fa, Q, 4);
}
TColor32 SimdLineMaster(TColor32 s, TColor32 d, int m)
{
    // The one is added to the source alpha, not to the master: alpha 128 with master 127 gives
    // (129 * 127) >> 8 = 63. There is no copy case, so even an opaque source at master 255 goes
    // through Q.
    int fa = static_cast<int>(s >> 24), w = ((fa + 1) * m) >> 8;
    return fa == 0 || w == 0 ? d : PerChannel(s, d, w, Q, 4);
}
TColor32 PlainLineMaster(TColor32 s, TColor32 d, int m)
{
    // Here the one is added to the master, so master 255 gives back the source alpha exactly.
    // Alpha 128 with master 127 gives 64, where the SIMD line gets 63. Three channels are blended,
    // so a blended pixel ends with alpha 0.
    int fa = static_cast<int>(s >> 24), w = ((m + 1) * fa) >> 8;
    return fa == 0 || w == 0 ? d : PerChannel(s, d, w, P, 3);
}

// The alphas cover the special cases 0 and 255, their neighbours 1 and 254, and both sides of the
// midpoint, 0x7F and 0x80. Weights below does the same for the explicit weight.
const TColor32 Samples[] = {0x00000000, 0xFFFFFFFF, 0x80102030, 0x7F808080, 0x01FF00FF, 0xFE00FF00, 0x40C0C0C0, 0xFF000000};
const int Weights[] = {0, 1, 2, 64, 127, 128, 129, 200, 254, 255};

} // namespace

TEST(ColorBlend, BindsTheSimdFormsOnThisProcessor)
{
    EXPECT_TRUE(CPUIDAvailable());
    EXPECT_TRUE(MMXAvailable());
    EXPECT_TRUE(BlendUsesMMX);
    // BlendLine is itself a function pointer, so this compares which routine it is bound to. The
    // test therefore passes only on a processor with MMX.
    EXPECT_EQ(BlendLine, &BlendSIMD::BlendLine);
    // Bits 8 to 11 of the CPUID signature hold the processor family.
    EXPECT_GE((CPUSignature() >> 8) & 0xF, 5u);
}

TEST(ColorBlend, PlainRoutinesFollowTheirTable)
{
    for (TColor32 x : Samples)
        for (TColor32 y : Samples)
            for (int w : Weights) {
                SCOPED_TRACE(testing::Message() << std::hex << x << " " << y << " " << std::dec << w);
                int fx = static_cast<int>(x >> 24);
                EXPECT_EQ(BlendPlain::CombineColors(x, y, w), w == 0 ? y : w == 255 ? x : PerChannel(x, y, w, P, 4));
                TColor32 yy = y;
                BlendPlain::CombineColorsInPlace(x, yy, w);
                // The in-place form blends three channels and leaves alpha 0, while the returning
                // form above blends all four. The two agree only at the weights 0 and 255, where
                // one operand is taken whole.
                EXPECT_EQ(yy, w == 0 ? y : w == 255 ? x : PerChannel(x, y, w, P, 3));
                EXPECT_EQ(BlendPlain::BlendColors(x, y), fx == 255 ? x : fx == 0 ? y : PerChannel(x, y, fx, P, 4));
                yy = y;
                BlendPlain::BlendColorsInPlace(x, yy);
                EXPECT_EQ(yy, fx == 0 ? y : fx == 255 ? x : PerChannel(x, y, fx, P, 4));
                // From here w serves as the master alpha, which scales the alpha of x instead of
                // replacing it.
                EXPECT_EQ(BlendPlain::BlendColorsMaster(x, y, w), PlainLineMaster(x, y, w));
                TColor32 line[1] = {y};
                BlendPlain::BlendLineMaster(&x, line, 1, w);
                EXPECT_EQ(line[0], PlainLineMaster(x, y, w));
                line[0] = y;
                BlendPlain::BlendLine(&x, line, 1);
                EXPECT_EQ(line[0], fx == 0 ? y : fx == 255 ? x : PerChannel(x, y, fx, P, 4));
            }
    // The two arithmetics differ by one here: 127 plain, 128 SIMD.
    EXPECT_EQ(P(0, 255, 128), 127);
    // With P the 255 is weighted by 127: (32385 + 128) >> 8 = 127. With Q it is weighted by 128:
    // (32640 + 128) >> 8 = 128. So one expected value can't serve both families.
    EXPECT_EQ(Q(0, 255, 128), 128);
}

TEST(ColorBlend, SimdSingleColourRoutinesFollowTheirTable)
{
    // One row of function pointers per namespace, so that both implementations run through the
    // same expectations and have to agree bit for bit.
    struct Form {
        const char* name;
        TColor32 (*combine)(TColor32, TColor32, int);
        void (*combineInPlace)(TColor32, TColor32&, int);
        TColor32 (*blend)(TColor32, TColor32);
        void (*blendInPlace)(TColor32, TColor32&);
        TColor32 (*master)(TColor32, TColor32, int);
        void (*masterInPlace)(TColor32, TColor32&, int);
    };
    const Form forms[] = {
        {"bound", &BlendSIMD::CombineColors, &BlendSIMD::CombineColorsInPlace, &BlendSIMD::BlendColors,
         &BlendSIMD::BlendColorsInPlace, &BlendSIMD::BlendColorsMaster, &BlendSIMD::BlendColorsMasterInPlace},
        {"MMX", &BlendMMX::CombineColors, &BlendMMX::CombineColorsInPlace, &BlendMMX::BlendColors,
         &BlendMMX::BlendColorsInPlace, &BlendMMX::BlendColorsMaster, &BlendMMX::BlendColorsMasterInPlace},
    };
    for (const Form& f : forms)
        for (TColor32 x : Samples)
            for (TColor32 y : Samples)
                for (int w : Weights) {
                    SCOPED_TRACE(testing::Message() << f.name << " " << std::hex << x << " " << y << " " << std::dec << w);
                    int fx = static_cast<int>(x >> 24);
                    // The returning form has no case for 255 and mixes in a trace of y: 255 over 0
                    // gives 254. The in-place form below does return x unchanged at that weight.
                    EXPECT_EQ(f.combine(x, y, w), PerChannel(x, y, w, Q, 4));
                    TColor32 yy = y;
                    f.combineInPlace(x, yy, w);
                    EXPECT_EQ(yy, w == 0 ? y : w == 255 ? x : PerChannel(x, y, w, Q, 4));
                    // Alpha 0 needs no case of its own, because Q with weight 0 returns y exactly.
                    EXPECT_EQ(f.blend(x, y), PerChannel(x, y, fx, Q, 4));
                    yy = y;
                    f.blendInPlace(x, yy);
                    EXPECT_EQ(yy, SimdLine(x, y));
                    // These single-colour forms add the one to the master, unlike the SIMD line
                    // routines, which add it to the alpha. For alpha 128 and master 127 the weight
                    // is 64 here but 63 in SimdLineMaster, so the two expectations are not
                    // interchangeable.
                    int mw = ((w + 1) * fx) >> 8;
                    EXPECT_EQ(f.master(x, y, w), mw == 0 ? y : PerChannel(x, y, mw, Q, 4));
                    yy = y;
                    f.masterInPlace(x, yy, w);
                    EXPECT_EQ(yy, fx == 0 || mw == 0 ? y : PerChannel(x, y, mw, Q, 4));
                }
}

TEST(ColorBlend, MmxRoutinesLeaveTheFloatingPointUnitUsable)
{
    // MMX works in the x87 registers: a routine that returns without EMMS leaves every register
    // tagged in use, and the next x87 load overflows the stack into a NaN.
    auto tagWord = [] {
        // The 28 bytes are the 32-bit protected-mode environment. The tag word sits at byte 8 with
        // two bits for each of the eight registers, 11 meaning empty, so 0xFFFF says that all are
        // free.
        unsigned char env[28];
        __asm__ volatile("fnstenv %0" : "=m"(env));
        __asm__ volatile("fldenv %0" : : "m"(env));   // fnstenv masks exceptions; put them back
        return static_cast<unsigned>(env[8] | env[9] << 8);
    };
    auto x87Exact = [] {
        // Volatile keeps the sum from being worked out at compile time. In a 53-bit double 1 +
        // 2^-60 would round to 1 and the difference would be 0, and a NaN from a full register
        // stack fails the comparison as well.
        volatile long double tiny = 0x1p-60L;   // 1 + 2^-60 needs the x87's 64-bit mantissa
        volatile long double sum = 1.0L + tiny;
        return sum - 1.0L == tiny;
    };
    // The four alphas take in a partial blend, a copy and a skip, so the line routines meet each
    // kind of pixel before they return.
    TColor32 src[4] = {0x80102030, 0xFF405060, 0x00FFFFFF, 0x7F808080};
    TColor32 dst[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    // The cases share y and dst and keep changing them. That is harmless because only the state of
    // the floating-point unit is checked, not the colours.
    TColor32 y = 0x40C0C0C0;
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"CombineColors", [&] { y = BlendMMX::CombineColors(0x80102030, y, 100); }},
        {"CombineColorsInPlace", [&] { BlendMMX::CombineColorsInPlace(0x80102030, y, 100); }},
        {"BlendColors", [&] { y = BlendMMX::BlendColors(0x80102030, y); }},
        {"BlendColorsInPlace", [&] { BlendMMX::BlendColorsInPlace(0x80102030, y); }},
        {"BlendColorsMaster", [&] { y = BlendMMX::BlendColorsMaster(0x80102030, y, 200); }},
        {"BlendColorsMasterInPlace", [&] { BlendMMX::BlendColorsMasterInPlace(0x80102030, y, 200); }},
        {"BlendLine", [&] { BlendMMX::BlendLine(src, dst, 4); }},
        {"BlendLineMaster", [&] { BlendMMX::BlendLineMaster(src, dst, 4, 200); }},
    };
    // The starting state has to be clean, or a leftover from earlier code would be blamed on the
    // first case.
    ASSERT_EQ(tagWord(), 0xFFFFu);
    ASSERT_TRUE(x87Exact());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(tagWord(), 0xFFFFu);   // every x87 register empty
        EXPECT_TRUE(x87Exact());
        EndMMX();   // a failing routine must not spoil the next case
    }
}

TEST(ColorBlend, SimdLinesMatchTheFormulaOverTheWholeInputSpace)
{
    // Every (alpha, source channel, destination channel): 2^24 pixels through each line form.
    const TLine lines[] = {&BlendSIMD::BlendLine, &BlendMMX::BlendLine};
    std::vector<TColor32> src(256), dst(256), want(256);
    for (TLine line : lines) {
        // Counts lines of 256 pixels that differ, not pixels. The alpha loop stops after the first
        // alpha with a mismatch, so a broken routine yields one failure and not a flood.
        int bad = 0;
        for (int fa = 0; fa < 256 && bad == 0; ++fa)
            for (int x = 0; x < 256; ++x) {
                for (int y = 0; y < 256; ++y) {
                    // All three colour channels carry x and the alpha carries fa, while the
                    // destination holds y in all four bytes. One call thus covers every y for a
                    // given alpha and x.
                    src[y] = (TColor32(fa) << 24) | TColor32(x) * 0x010101u;
                    dst[y] = TColor32(y) * 0x01010101u;
                    want[y] = SimdLine(src[y], dst[y]);
                }
                line(src.data(), dst.data(), 256);
                // Clears whatever MMX state the routine left before the comparison and the next
                // round run ordinary code.
                EndMMX();
                bad += dst != want;
            }
        EXPECT_EQ(bad, 0);
    }
    // The master form: every alpha and master on a spread of channel values.
    const TLineMaster masters[] = {&BlendSIMD::BlendLineMaster, &BlendMMX::BlendLineMaster};
    // Twelve values give 144 pixels per call, for each of the 65536 pairs of alpha and master.
    const int values[] = {0, 1, 2, 63, 64, 127, 128, 129, 191, 253, 254, 255};
    for (TLineMaster line : masters) {
        int bad = 0;
        for (int fa = 0; fa < 256; ++fa)
            for (int m = 0; m < 256; ++m) {
                std::vector<TColor32> s, d, w;
                for (int x : values)
                    for (int y : values) {
                        // Red, green and blue differ for most x, so exchanged channels would show
                        // up. The XOR below inverts the destination's red for the same reason: y =
                        // 0x10 gives 0x10EF1010.
                        s.push_back((TColor32(fa) << 24) | TColor32(x) << 16 | TColor32(255 - x) << 8 | TColor32(x / 2));
                        d.push_back(TColor32(y) * 0x01010101u ^ 0x00FF0000u);
                        // The expected value must be taken now, because the routine later
                        // overwrites d in place.
                        w.push_back(SimdLineMaster(s.back(), d.back(), m));
                    }
                line(s.data(), d.data(), static_cast<int>(s.size()), m);
                EndMMX();
                bad += d != w;
            }
        EXPECT_EQ(bad, 0);
    }
}

TEST(ColorBlend, EdgeCasesHoldInBothForms)
{
    const TLineMaster masters[] = {&BlendPlain::BlendLineMaster, &BlendSIMD::BlendLineMaster, &BlendMMX::BlendLineMaster};
    const TLine lines[] = {&BlendPlain::BlendLine, &BlendSIMD::BlendLine, &BlendMMX::BlendLine};
    // Five pixels is an odd length, so a routine that handles several pixels per step must also
    // get the remainder right.
    const TColor32 dst0[5] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0x01020304};
    const TColor32 clear[5] = {0x00FFFFFF, 0x00000000, 0x00123456, 0x00FF00FF, 0x00ABCDEF};
    const TColor32 opaque[5] = {0xFF123456, 0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFF0000FF};
    for (TLineMaster line : masters)
        for (int m : {0, 1, 128, 255}) {
            TColor32 d[5];
            std::copy(dst0, dst0 + 5, d);
            line(clear, d, 5, m);   // alpha 0 leaves the destination
            EXPECT_TRUE(std::equal(d, d + 5, dst0));
            // Reuses d without resetting it, which works only because the call before has to leave
            // it equal to dst0.
            line(opaque, d, 5, 0);   // master 0 leaves it too
            EXPECT_TRUE(std::equal(d, d + 5, dst0));
        }
    for (TLine line : lines) {
        TColor32 d[5];
        std::copy(dst0, dst0 + 5, d);
        line(clear, d, 5);
        EXPECT_TRUE(std::equal(d, d + 5, dst0));
        line(opaque, d, 5);   // alpha 255 copies exactly, alpha included
        EXPECT_TRUE(std::equal(d, d + 5, opaque));
    }
    EndMMX();
    // Constant alpha: (s*a + d*(256 - a)) >> 8 plus the bias, clamped.
    struct Case {
        TColor32 s, d;
        int a, bias;
        TColor32 want;
    };
    // The division truncates: 255 * 128 >> 8 is 127, hence 0x7F. The bias is added afterwards: 0 +
    // 10 gives 0x0A, 255 + 20 stops at 255 and 16 - 40 at 0. The alpha byte is treated like any
    // other channel and does not weight the blend.
    const Case cases[] = {{0xFFFFFFFF, 0x00000000, 128, 0, 0x7F7F7F7F},
                          {0x00000000, 0xFFFFFFFF, 128, 0, 0x7F7F7F7F},
                          {0x10203040, 0x10203040, 255, 0, 0x10203040},
                          {0x80808080, 0x00000000, 0, 10, 0x0A0A0A0A},
                          {0xFFFFFFFF, 0xFFFFFFFF, 255, 20, 0xFFFFFFFF},
                          {0x10101010, 0x10101010, 128, -40, 0x00000000}};
    for (const Case& c : cases) {
        TColor32 d = c.d;
        BlendLineConstant(&c.s, &d, 1, c.a, c.bias);
        EXPECT_EQ(d, c.want) << std::hex << c.s << " " << c.d;
    }
}

TEST(BlendBitmaps, BlendsRowsTopDownAndClipsToBothBitmaps)
{
    auto dst = Surface(4, 3, clBlack);
    auto src = Surface(4, 3, clBlack);
    // Each source pixel holds its own position in the low byte, row times 16 plus column, so (1,
    // 1) is 0x11 and a wrong offset shows in the result.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<TColor32*>(src->ScanLine(y))[x] = 0xFF000000u | TColor32(y * 16 + x);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<TColor32*>(dst->ScanLine(y))[x] = 0xFF808080u;
    // A rectangle reaching outside both: only the part inside is blended.
    EXPECT_TRUE(BlendBitmaps(dst.get(), src.get(), 2, 0, 5, 5, 0, 1, 255));
    auto at = [&](int x, int y) { return static_cast<TColor32*>(dst->ScanLine(y))[x]; };
    EXPECT_EQ(at(0, 0), 0xFF808080u);
    // The call's coordinates run destination x, source y, width, height, source x, destination y.
    // So source (0, 0) lands at (2, 1), and of the 5 by 5 block only 2 by 2 pixels fit into the
    // destination.
    EXPECT_EQ(at(2, 1), SimdLineMaster(0xFF000000u, 0xFF808080u, 255));
    EXPECT_EQ(at(3, 2), SimdLineMaster(0xFF000011u, 0xFF808080u, 255));
    EXPECT_EQ(at(1, 1), 0xFF808080u);
    auto rgb = Surface(2, 2, clRed);
    rgb->SetPixelFormat(pf24bit);
    // Either bitmap being 24-bit makes the call return false, and the destination keeps its
    // pixels.
    EXPECT_FALSE(BlendBitmaps(rgb.get(), src.get(), 0, 0, 2, 2, 0, 0, 128));
    EXPECT_FALSE(BlendBitmaps(src.get(), rgb.get(), 0, 0, 2, 2, 0, 0, 128));
    EXPECT_EQ(Px(*rgb, 0, 0), 0x0000FFu);
}

TEST(BlendBitmaps, EveryPixelIsAsRowAfterRowFromTheTop)
{
    // Pixels of every kind of alpha, 0 and 255 among them.
    auto fill = [](TBitmap& b, unsigned seed) {
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                // A fixed pseudo-random sequence, relying on unsigned wrap-around, so that each
                // run sees the same pixels.
                seed = seed * 1664525u + 1013904223u;
                const TColor32 a = seed % 5 == 0 ? 0 : seed % 5 == 1 ? 255 : seed >> 24;
                static_cast<TColor32*>(b.ScanLine(y))[x] = a << 24 | (seed & 0xFFFFFF);
            }
    };
    using TPixels = std::vector<std::vector<TColor32>>;
    // Takes a copy of the pixels row by row from the top, so a snapshot does not change when the
    // bitmap is later blended into.
    auto pixels = [](TBitmap& b) {
        TPixels p(b.Height());
        for (int y = 0; y < b.Height(); ++y) {
            auto* row = static_cast<const TColor32*>(b.ScanLine(y));
            p[y].assign(row, row + b.Width());
        }
        return p;
    };
    enum TDst { Other, Same, SharingTheSource };
    // The integers stand in the order in which BlendBitmaps takes them, source y and destination y
    // being far apart. Swapping them would still compile.
    struct Case {
        const char* Name;
        TDst Dst;
        int DstX, SrcY, Width, Height, SrcX, DstY;
    };
    const Case cases[] = {
        {"another bitmap", Other, 2, 0, 4, 4, 1, 1},
        {"another bitmap, one row", Other, 0, 3, 6, 1, 0, 2},
        {"itself, a row lower", Same, 1, 0, 5, 5, 0, 1},
        {"itself, a row higher", Same, 0, 1, 6, 5, 0, 0},
        {"itself, side by side", Same, 3, 0, 3, 6, 0, 0},
        {"a bitmap sharing its image", SharingTheSource, 0, 1, 6, 4, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto src = Surface(6, 6, clBlack);
        fill(*src, 7);
        const TPixels before = pixels(*src);
        TPixels expected = before;
        std::unique_ptr<TBitmap> other;
        TBitmap* dst = src.get();
        if (c.Dst == Other) {
            other = Surface(7, 7, clBlack);
            fill(*other, 11);
            expected = pixels(*other);
            dst = other.get();
        } else if (c.Dst == SharingTheSource) {
            // Untouched since, so the two hold one image until the blend.
            other = std::make_unique<TBitmap>();
            other->Assign(src.get());
            dst = other.get();
        }
        // Row after row from the top, each row read after the rows before it were written.
        const TPixels& from = c.Dst == Same ? expected : before;
        // When a bitmap is blended onto itself, from refers to expected, so later rows read what
        // earlier rows wrote. In the case a row lower, row 1 is written first and then read as the
        // source of row 2. Otherwise from is the snapshot taken before.
        for (int r = 0; r < c.Height; ++r)
            for (int x = 0; x < c.Width; ++x) {
                TColor32& d = expected[c.DstY + r][c.DstX + x];
                d = SimdLineMaster(from[c.SrcY + r][c.SrcX + x], d, 200);
            }
        EXPECT_TRUE(BlendBitmaps(dst, src.get(), c.DstX, c.SrcY, c.Width, c.Height, c.SrcX, c.DstY, 200));
        EXPECT_EQ(pixels(*dst), expected);
        // A separate source must come out unchanged. For the bitmap sharing its image this shows
        // that the blend wrote to an image of the destination's own.
        if (dst != src.get()) {
            EXPECT_EQ(pixels(*src), before);
        }
    }
}

TEST(AlphaBlendDC, BlendsDibSectionsAndFallsBackThroughBitmaps)
{
    // Source alpha per pixel, with the constant alpha at 255 so that it does not weaken the blend
    // further.
    BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    auto src = Surface(2, 2, clBlack);
    static_cast<TColor32*>(src->ScanLine(0))[0] = 0xFFFF0000;   // opaque red
    static_cast<TColor32*>(src->ScanLine(0))[1] = 0x00FF0000;   // transparent
    static_cast<TColor32*>(src->ScanLine(1))[0] = 0x80000080;
    static_cast<TColor32*>(src->ScanLine(1))[1] = 0xFF00FF00;
    auto dst = Surface(30, 30, clWhite);
    HDC s = src->Canvas()->Handle(), d = dst->Canvas()->Handle();
    int w, h;
    // For a 32-bit DIB section the call returns its pixels and fills in the size. A positive
    // height stands for rows stored from the bottom up.
    EXPECT_NE(GetDCBitmapBits(d, w, h), nullptr);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 30);   // bottom-up

    // A window origin of (-10, -20): a blend at (0, 0) lands at row 20, column 10.
    SetWindowOrgEx(d, -10, -20, nullptr);
    EXPECT_TRUE(AlphaBlendDC(d, 0, 0, 2, 2, s, 0, 0, 2, 2, perPixel));
    // The origin goes back to zero so that the later calls use plain pixel coordinates again.
    SetWindowOrgEx(d, 0, 0, nullptr);
    EXPECT_EQ(Px(*dst, 10, 20), 0x0000FFu);
    EXPECT_EQ(Px(*dst, 11, 20), 0xFFFFFFu);
    EXPECT_EQ(Px(*dst, 11, 21), 0x00FF00u);
    // The source colour is weighted by its alpha, not taken as premultiplied: blue is (128 * 128 +
    // 255 * 128 + 128) >> 8 = 192, while red and green come to 128.
    EXPECT_EQ(Px(*dst, 10, 21), RGB(Q(0, 255, 0x80), Q(0, 255, 0x80), Q(0x80, 255, 0x80)));

    // Different sizes: stretched first, blended at the destination's size.
    EXPECT_TRUE(AlphaBlendDC(d, 0, 0, 4, 4, s, 0, 0, 2, 2, perPixel));
    // Each source pixel now covers a 2 by 2 block: (1, 1) shows the opaque red, (3, 0) the
    // transparent pixel that leaves white, and (3, 3) the green.
    EXPECT_EQ(Px(*dst, 1, 1), 0x0000FFu);
    EXPECT_EQ(Px(*dst, 3, 0), 0xFFFFFFu);
    EXPECT_EQ(Px(*dst, 3, 3), 0x00FF00u);

    // An alpha format of 2 draws nothing and succeeds.
    BLENDFUNCTION other{AC_SRC_OVER, 0, 255, 2};
    EXPECT_TRUE(AlphaBlendDC(d, 5, 5, 2, 2, s, 0, 0, 2, 2, other));
    EXPECT_EQ(Px(*dst, 5, 5), 0xFFFFFFu);

    // A 24-bit source has no alpha: it is drawn opaque, never read as 32-bit pixels.
    auto rgb = Surface(2, 2, clBlue);
    rgb->SetPixelFormat(pf24bit);
    EXPECT_TRUE(AlphaBlendDC(d, 6, 6, 2, 2, rgb->Canvas()->Handle(), 0, 0, 2, 2, perPixel));
    EXPECT_EQ(Px(*dst, 7, 7), 0xFF0000u);
    // The 24-bit bitmap yields no pixel pointer, so a caller must test for null before reading
    // 32-bit pixels.
    EXPECT_EQ(GetDCBitmapBits(rgb->Canvas()->Handle(), w, h), nullptr);
    // An empty destination is reported as failure, unlike the unsupported alpha format above,
    // which draws nothing yet succeeds.
    EXPECT_FALSE(AlphaBlendDC(d, 0, 0, 0, 0, s, 0, 0, 0, 2, perPixel));
}
