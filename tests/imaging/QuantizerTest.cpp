// The octree quantizer: limits, palettes and indices on small fixtures, the reduction order,
// serpentine Stucki diffusion, transparency, and GIFs saved through it.
#include "ImagingTestData.h"
#include "Quantizer.h"

#include <gtest/gtest.h>

namespace {

constexpr ARGB Black = 0xFF000000, Blue = 0xFF0000FF, Green = 0xFF00FF00, Red = 0xFFFF0000, White = 0xFFFFFFFF;

TGPBitmap* Quantize(TGPImage* image, int colors = 255, int bits = 8)
{
    TOctreeQuantizer q(colors, bits);
    return q.Quantize(image);
}

// A lookup that records what it is asked and answers black on the rows it is told to.
class TRecordingLookup : public TColorLookup {
public:
    std::vector<int> Reds;
    bool Black = false;
    BYTE Lookup(int r, int g, int b, int& outR, int& outG, int& outB) override
    {
        Reds.push_back(r);
        outR = Black ? 0 : r;
        outG = Black ? 0 : g;
        outB = Black ? 0 : b;
        return 0;
    }
};

} // namespace

TEST(TOctreeQuantizer, RefusesImpossibleLimits)
{
    struct Case {
        int colors, bits;
        const char* message;
    };
    const Case cases[] = {{256, 8, "The number of colors should be less than 256"},
                          {256, 9, "The number of colors should be less than 256"},
                          {1, 8, "The number of colors should be at least 2"},
                          {0, 8, "The number of colors should be at least 2"},
                          {255, 9, "This should be between 1 and 8"},
                          {255, 0, "This should be between 1 and 8"}};
    for (const Case& c : cases) {
        try {
            TOctreeQuantizer q(c.colors, c.bits);
            ADD_FAILURE() << c.colors << "/" << c.bits;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    EXPECT_NO_THROW(TOctreeQuantizer(2, 1));
}

TEST(TOctreeQuantizer, FewColoursKeepTheirOwnEntriesInTreeOrder)
{
    TOwned<TGPBitmap> src(MakeArgbBitmap(4, 2, {Red, Green, Blue, White, Black, Red, Green, Blue}));
    TOwned<TGPBitmap> q(Quantize(src.get()));
    Gdiplus::PixelFormat pf = 0;
    GdipGetImagePixelFormat(q->NativeImage, &pf);
    EXPECT_EQ(pf, PixelFormat8bppIndexed);
    std::vector<ARGB> pal = PaletteOf(q.get());
    ASSERT_EQ(pal.size(), 256u);
    // Depth first by the children's index (red bit, green bit, blue bit): black, blue, green,
    // red, white.
    EXPECT_EQ(std::vector<ARGB>(pal.begin(), pal.begin() + 5), (std::vector<ARGB>{Black, Blue, Green, Red, White}));
    EXPECT_EQ(pal[255], 0xFF000000u);
    EXPECT_EQ(Indices(q.get()), (std::vector<BYTE>{3, 2, 1, 4, 0, 3, 2, 1}));

    TOwned<TGPBitmap> one(MakeArgbBitmap(3, 3, std::vector<ARGB>(9, 0xFF123456)));
    TOwned<TGPBitmap> q1(Quantize(one.get()));
    EXPECT_EQ(PaletteOf(q1.get())[0], 0xFF123456u);
    EXPECT_EQ(Indices(q1.get()), std::vector<BYTE>(9, 0));
    EXPECT_EQ(PaletteOf(q1.get())[255], 0xFF000000u);

    // Colours that differ only in alpha share a leaf; alpha does not reach the output.
    TOwned<TGPBitmap> alpha(MakeArgbBitmap(2, 1, {0x80FF0000, 0xFFFF0000}));
    TOwned<TGPBitmap> qa(Quantize(alpha.get()));
    EXPECT_EQ(Indices(qa.get()), (std::vector<BYTE>{0, 0}));
    EXPECT_EQ(PaletteOf(qa.get())[0] & 0xFFFFFF, 0xFF0000u);
}

TEST(TOctree, ReducesTheNewestNodeOfTheDeepestLevelFirst)
{
    // Two pairs of colours that differ only in their lowest bits: each pair shares a node on
    // level 7; the pair added second made the newer node.
    TOctree tree(8);
    for (ARGB c : {0xFF101010u, 0xFF101011u, 0xFF202020u, 0xFF202021u})
        tree.AddColor(c);
    EXPECT_EQ(tree.LeafCount, 4);
    std::vector<ARGB> pal = tree.Palletize(3);
    EXPECT_EQ(pal, (std::vector<ARGB>{0xFF101010, 0xFF101011, 0xFF202020}));   // 0x20..20 and ..21 merged: average 0x20
    ARGB matched = 0;
    EXPECT_EQ(tree.GetPaletteIndex(0xFF202021, matched), 2);
    EXPECT_EQ(matched, 0xFF202020u);
    // A colour whose branch is missing takes the highest present child on the way.
    EXPECT_EQ(tree.GetPaletteIndex(0xFFFFFFFF, matched), 2);
}

TEST(TStuckiDitherer, SecondRowRunsRightToLeftAndSpreadsItsError)
{
    TRecordingLookup lookup;
    TStuckiDitherer d(4, &lookup);
    int r, g, b;
    for (int i = 0; i < 4; ++i)
        d.Dither(0, 0, 0, r, g, b);   // first row: no error
    EXPECT_EQ(d.Column, 4);
    d.NextLine();
    EXPECT_EQ(d.Direction, -1);
    EXPECT_EQ(d.Column, 3);
    lookup.Black = true;
    lookup.Reds.clear();
    d.Dither(42, 0, 0, r, g, b);   // column 3: error 42
    for (int i = 0; i < 3; ++i)
        d.Dither(0, 0, 0, r, g, b);
    EXPECT_EQ(d.Column, -1);
    // Column 2 gets 8/42 of 42, column 1 4/42 of it plus 8/42 of column 2's error, and so on;
    // each division rounds (error + 21) / 42.
    EXPECT_EQ(lookup.Reds, (std::vector<int>{42, 8, 6, 2}));
    d.NextLine();
    EXPECT_EQ(d.Column, 0);
    lookup.Reds.clear();
    lookup.Black = false;
    d.Dither(0, 0, 0, r, g, b);
    // Column 0 of the third row: 8/42 of column 0's error 2 above, 4/42 of column 1's error 6.
    EXPECT_EQ(lookup.Reds[0], (8 * 2 + 4 * 6 + 2 * 8 + 21) / 42);
}

TEST(TOctreeQuantizer, TransparentPixelsStayTransparentThroughAGif)
{
    TOwned<TGPBitmap> src(MakeArgbBitmap(3, 2, {Red, 0x00000000, Green, Blue, 0x00FFFFFF, Red}));
    TOwned<TGPBitmap> q(Quantize(src.get()));
    std::vector<BYTE> idx = Indices(q.get());
    EXPECT_EQ(idx[1], 255);
    EXPECT_EQ(idx[4], 255);
    EXPECT_EQ(PaletteOf(q.get())[255] >> 24, 0u);
    AnsiString gif = Encode(q.get(), ImageFormatGIF);
    EXPECT_EQ(gif.substr(0, 3), "GIF");
    // Some encoders drop the palette's alpha: the index is marked in the file itself.
    ASSERT_TRUE(SetGifTransparentIndex(gif, 255));

    TStringStream in(gif);
    TOwned<TGPImage> back(TGPImage::FromStream(&in));
    std::vector<ARGB> px = ArgbPixels(back.get());
    EXPECT_EQ(px[0], Red);
    EXPECT_EQ(px[1] >> 24, 0u);
    EXPECT_EQ(px[2], Green);
    EXPECT_EQ(px[4] >> 24, 0u);
    EXPECT_EQ(px[5], Red);
}

TEST(TOctreeQuantizer, TrueColourImagesSaveAsGifThroughIt)
{
    // A 24-bit picture of many colours: the quantized GIF reads back with at most 255 colours,
    // each pixel near its original.
    const int w = 64, h = 32;
    std::vector<ARGB> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(MakeOpaqueColor(BYTE(x * 4), BYTE(y * 8), BYTE((x + y) * 2)));
    TOwned<TGPBitmap> src(MakeArgbBitmap(w, h, pixels));
    TOwned<TGPBitmap> q(Quantize(src.get()));
    TStringStream in(Encode(q.get(), ImageFormatGIF));
    TOwned<TGPImage> back(TGPImage::FromStream(&in));
    std::vector<ARGB> px = ArgbPixels(back.get());
    ASSERT_EQ(px.size(), pixels.size());
    std::vector<ARGB> distinct(px);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_LE(distinct.size(), 255u);
    double total = 0;
    for (size_t i = 0; i < px.size(); ++i)
        for (int shift : {0, 8, 16})
            total += std::abs(int((px[i] >> shift) & 0xFF) - int((pixels[i] >> shift) & 0xFF));
    EXPECT_LT(total / (px.size() * 3), 12.0);   // mean error per channel
}

TEST(SetGifTransparentIndex, MarksTheFirstImagesControlBlock)
{
    AnsiString plain = MakeGif(2, 2, {{{0, 1, 2, 3}}});   // has a control block without transparency
    ASSERT_TRUE(SetGifTransparentIndex(plain, 2));
    TStringStream in(plain);
    TOwned<TGPImage> img(TGPImage::FromStream(&in));
    std::vector<ARGB> px = ArgbPixels(img.get());
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[2] >> 24, 0u);
    AnsiString notGif("BM....");
    EXPECT_FALSE(SetGifTransparentIndex(notGif, 1));
}
