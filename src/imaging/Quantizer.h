// Octree colour quantizer: reduces a true-colour GDI+ image to an 8-bit indexed bitmap of at most
// a given number of colours. The first pass builds an octree of the pixel colours and reduces it
// to the palette; the second maps every pixel to the palette with Stucki error diffusion, rows
// walked in alternating directions. Fully transparent pixels keep a transparent palette entry.
#pragma once

#include "GDIPOBJ.h"

class TQuantizer : public TObject {
    KV_CLASS(TQuantizer, TObject)
public:
    // A new 8-bit indexed bitmap of the image's size, owned by the caller; the image is unchanged.
    TGPBitmap* Quantize(TGPImage* image);

    bool SinglePass = false;

protected:
    friend class TOctreeColorLookup;
    virtual void InitialQuantizePixel(ARGB) {}
    virtual void FirstPass(const BitmapData& source, int width, int height);
    virtual void SecondPass(const BitmapData& source, TGPBitmap* output, int width, int height, const TGPRect& bounds);
    // The palette index of a pixel and the colour it stands for.
    virtual BYTE QuantizePixel(ARGB pixel, ARGB& matched) = 0;
    // Fills the palette block GDI+ gave the output bitmap and returns it.
    virtual ColorPalette* GetPalette(TGPColorPalette& palette) = 0;
    // The index that fully transparent pixels get; none when negative.
    virtual int TransparentIndex() const { return -1; }

    bool FTransparentSeen = false;
};

// A node of the octree; the tree keeps its nodes in an arena.
struct TOctreeNode {
    TOctreeNode* Children[8];
    UINT64 Red, Green, Blue;   // channel sums of the pixels in the node
    bool Leaf;
    TOctreeNode* NextReducible;
    int PaletteIndex;
    UINT PixelCount;
};

class TOctree {
public:
    explicit TOctree(int maxColorBits);
    TOctree(const TOctree&) = delete;
    TOctree& operator=(const TOctree&) = delete;

    void AddColor(ARGB pixel);
    // Merges the children of the newest reducible node of the deepest level that has one.
    void Reduce();
    // Reduces to at most colorCount leaves and numbers them depth first; their average colours.
    std::vector<ARGB> Palletize(int colorCount);
    int GetPaletteIndex(ARGB pixel, ARGB& matched) const;

    int LeafCount = 0;
    int MaxColorBits;
    // The tree is reduced while it holds more nodes than this, so its memory stays bounded even
    // when every pixel differs; below it the result is that of one reduction at the end.
    static constexpr size_t NodeLimit = 1 << 15;

private:
    static constexpr size_t BlockNodes = 4096;
    TOctreeNode* NewNode(int level);
    void FreeNode(TOctreeNode* node);
    static void Increment(TOctreeNode* node, ARGB pixel);

    ARGB FPreviousColor = 0;
    TOctreeNode* FReducibleNodes[8] = {};
    TOctreeNode* FPreviousNode = nullptr;
    TOctreeNode* FRoot;
    std::vector<std::unique_ptr<TOctreeNode[]>> FBlocks;
    TOctreeNode* FFree = nullptr;
    size_t FUsedInBlock = BlockNodes;
    size_t FLive = 0;
};

class TOctreeQuantizer : public TQuantizer {
    KV_CLASS(TOctreeQuantizer, TQuantizer)
public:
    // Exception "The number of colors should be less than 256" above 255, "The number of colors
    // should be at least 2" below 2, "This should be between 1 and 8" for the bits.
    TOctreeQuantizer(int maxColors, int maxColorBits);
    ~TOctreeQuantizer() override;

    int MaxColors;
    TOctree* Octree;
    // The last quantized image had fully transparent pixels: they have index MaxColors.
    bool TransparentUsed() const { return FTransparentSeen; }

protected:
    void InitialQuantizePixel(ARGB pixel) override { Octree->AddColor(pixel); }
    BYTE QuantizePixel(ARGB pixel, ARGB& matched) override;
    ColorPalette* GetPalette(TGPColorPalette& palette) override;
    int TransparentIndex() const override { return MaxColors; }
};

// Colour lookup for the ditherer.
class TColorLookup {
public:
    virtual ~TColorLookup() = default;
    virtual BYTE Lookup(int r, int g, int b, int& outR, int& outG, int& outB) = 0;
};

class TOctreeColorLookup : public TColorLookup {
public:
    explicit TOctreeColorLookup(TQuantizer* quantizer) : FQuantizer(quantizer) {}
    BYTE Lookup(int r, int g, int b, int& outR, int& outG, int& outB) override;

private:
    TQuantizer* FQuantizer;
};

// Error diffusion along rows walked left to right, then right to left, and so on.
class TDitherEngine {
public:
    TDitherEngine(int width, TColorLookup* lookup) : Width(width), ColorLookup(lookup) {}
    virtual ~TDitherEngine() = default;
    virtual BYTE Dither(int r, int g, int b, int& outR, int& outG, int& outB);
    virtual void NextLine();

    int Direction = 1;
    int Column = 0;
    int Width;
    TColorLookup* ColorLookup;
};

// Diffusion over a window five columns wide and three rows deep.
class T5by3Ditherer : public TDitherEngine {
public:
    T5by3Ditherer(int width, TColorLookup* lookup);
    BYTE Dither(int r, int g, int b, int& outR, int& outG, int& outB) override;
    void NextLine() override;
    // Passes over a pixel that is not diffused (a transparent one): its error is dropped.
    void Skip();

protected:
    virtual void Propagate(int* current, int* next, int* afterNext, int error) = 0;
    int Direction2 = 2;
    int Divisor = 1;

private:
    void PlaceCursors();
    // Rows 0-2 current, 3-5 next, 6-8 after next, each red, green, blue; column c at c + 2.
    std::vector<int> FRows[9];
    int* FCursors[9];
};

class TStuckiDitherer : public T5by3Ditherer {
public:
    TStuckiDitherer(int width, TColorLookup* lookup) : T5by3Ditherer(width, lookup) { Divisor = 42; }

protected:
    void Propagate(int* current, int* next, int* afterNext, int error) override;
};

// Marks a palette index of the first image of a GIF file as transparent, adding the graphic
// control block when the encoder wrote none (some GIF encoders ignore the palette's alpha).
// False when the bytes are not a GIF that can be marked.
bool SetGifTransparentIndex(AnsiString& gif, int index);
