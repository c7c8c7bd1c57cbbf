// Octree colour quantizer with Stucki error diffusion.
#include "Quantizer.h"

#include <cstring>

// Reduces an image to an 8-bit palette bitmap and can mark a GIF's transparent colour. Quantize
// copies the image to 32-bit pixels, the first pass feeds their colours to an octree, GetPalette
// merges the tree down and numbers its leaves, and the second pass looks each pixel up while
// spreading the colour error to its neighbours. That order matters, because leaves have no palette
// index until the tree is palletized. Fully transparent pixels bypass both the tree and the
// dithering when a transparent entry exists.
KV_REGISTER(TQuantizer, c) {}
KV_REGISTER(TOctreeQuantizer, c) {}

namespace {

inline int AlphaOf(ARGB c) { return static_cast<int>(c >> 24); }
inline int RedOf(ARGB c) { return static_cast<int>((c >> 16) & 0xFF); }
inline int GreenOf(ARGB c) { return static_cast<int>((c >> 8) & 0xFF); }
inline int BlueOf(ARGB c) { return static_cast<int>(c & 0xFF); }

// The child index at a level: bit (7 - level) of red, green and blue.
inline int ChildIndex(ARGB pixel, int level)
{
    int shift = 7 - level;
    return (((RedOf(pixel) >> shift) & 1) << 2) | (((GreenOf(pixel) >> shift) & 1) << 1) | ((BlueOf(pixel) >> shift) & 1);
}

// The sums are divided with truncation. A node without pixels gives opaque black, which avoids a
// division by zero.
inline ARGB AverageOf(const TOctreeNode* n)
{
    if (n->PixelCount == 0)
        return MakeOpaqueColor(0, 0, 0);
    return MakeOpaqueColor(static_cast<BYTE>(n->Red / n->PixelCount), static_cast<BYTE>(n->Green / n->PixelCount),
                           static_cast<BYTE>(n->Blue / n->PixelCount));
}

// Unlocks at the end of its scope, also when an exception passes. It only borrows the image, so it
// must be declared after the image's owner, as Quantize does, to be destroyed first.
struct TLockedBits {
    TGPImage* Image;
    BitmapData Data;
    ~TLockedBits() { GdipBitmapUnlockBits(static_cast<GpBitmap*>(Image->NativeImage), &Data); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TQuantizer

TGPBitmap* TQuantizer::Quantize(TGPImage* image)
{
    UINT width = 0, height = 0;
    image->CheckStatus(GdipGetImageWidth(image->NativeImage, &width));
    image->CheckStatus(GdipGetImageHeight(image->NativeImage, &height));
    TGPRect bounds = MakeRect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    TOwned<TGPBitmap> copy(new TGPBitmap(bounds.Width, bounds.Height, PixelFormat32bppARGB));
    TOwned<TGPBitmap> output(new TGPBitmap(bounds.Width, bounds.Height, PixelFormat8bppIndexed));
    {
        TOwned<TGPGraphics> g(new TGPGraphics(copy.get()));
        // Pixel units and an explicit target size keep the copy at one pixel per source pixel,
        // whatever resolution the image carries.
        g->CheckStatus(GdipSetPageUnit(g->NativeGraphics, Gdiplus::UnitPixel));
        g->DrawImage(image, 0, 0, bounds.Width, bounds.Height);
    }
    TLockedBits locked{copy.get(), {}};
    copy->CheckStatus(GdipBitmapLockBits(static_cast<GpBitmap*>(copy->NativeImage), &bounds, Gdiplus::ImageLockModeRead,
                                         PixelFormat32bppARGB, &locked.Data));
    FTransparentSeen = false;
    if (!SinglePass)
        FirstPass(locked.Data, bounds.Width, bounds.Height);
    auto* out = static_cast<GpBitmap*>(output->NativeImage);
    INT size = 0;
    output->CheckStatus(GdipGetImagePaletteSize(out, &size));
    TGPColorPalette palette;
    InitColorPalette(palette, static_cast<UINT>(size));
    output->CheckStatus(GdipGetImagePalette(out, ColorPaletteData(palette), size));
    // GetPalette does more than fill the entries: it also gives the leaves the indices that
    // SecondPass writes. It must run after FirstPass has filled the tree and before SecondPass
    // reads it.
    output->CheckStatus(GdipSetImagePalette(out, GetPalette(palette)));
    SecondPass(locked.Data, output.get(), bounds.Width, bounds.Height, bounds);
    return output.release();
}

void TQuantizer::FirstPass(const BitmapData& source, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<const ARGB*>(static_cast<const BYTE*>(source.Scan0) + static_cast<ptrdiff_t>(y) * source.Stride);
        for (int x = 0; x < width; ++x) {
            ARGB p = row[x];
            // Fully transparent pixels take no palette colour; they keep the transparent entry.
            if (AlphaOf(p) == 0 && TransparentIndex() >= 0) {
                FTransparentSeen = true;
                continue;
            }
            InitialQuantizePixel(p);
        }
    }
}

void TQuantizer::SecondPass(const BitmapData& source, TGPBitmap* output, int width, int height, const TGPRect& bounds)
{
    TLockedBits locked{output, {}};
    output->CheckStatus(GdipBitmapLockBits(static_cast<GpBitmap*>(output->NativeImage), &bounds,
                                           Gdiplus::ImageLockModeWrite, PixelFormat8bppIndexed, &locked.Data));
    TOctreeColorLookup lookup(this);
    TStuckiDitherer ditherer(width, &lookup);
    // With -1 no pixel takes the transparent branch. Partly transparent pixels are dithered by
    // their colour alone and become opaque.
    const int transparent = FTransparentSeen ? TransparentIndex() : -1;
    for (int y = 0; y < height; ++y) {
        auto* src = reinterpret_cast<const ARGB*>(static_cast<const BYTE*>(source.Scan0) + static_cast<ptrdiff_t>(y) * source.Stride);
        BYTE* dst = static_cast<BYTE*>(locked.Data.Scan0) + static_cast<ptrdiff_t>(y) * locked.Data.Stride;
        // Rows run in alternating directions, so the loop ends past either edge. At width 4 one
        // row visits columns 0 to 3 and stops at 4; the next visits 3 to 0 and stops at -1.
        while (ditherer.Column >= 0 && ditherer.Column < width) {
            int c = ditherer.Column;
            ARGB p = src[c];
            if (transparent >= 0 && AlphaOf(p) == 0) {
                dst[c] = static_cast<BYTE>(transparent);
                ditherer.Skip();
                continue;
            }
            int r, g, b;
            dst[c] = ditherer.Dither(RedOf(p), GreenOf(p), BlueOf(p), r, g, b);
        }
        ditherer.NextLine();
    }
}

// ---------------------------------------------------------------------------------------------
// TOctree

TOctree::TOctree(int maxColorBits) : MaxColorBits(maxColorBits) { FRoot = NewNode(0); }

// Takes a node from the free list first, then from the current block. Blocks are not moved or
// resized, so node pointers stay valid while the tree grows.
TOctreeNode* TOctree::NewNode(int level)
{
    TOctreeNode* n;
    if (FFree) {
        n = FFree;
        FFree = n->NextReducible;
    } else {
        if (FUsedInBlock == BlockNodes) {
            FBlocks.emplace_back(new TOctreeNode[BlockNodes]);
            FUsedInBlock = 0;
        }
        n = &FBlocks.back()[FUsedInBlock++];
    }
    // A recycled node still holds old sums and children, so it is cleared before use. The
    // free-list link was read above, before this wipes it.
    std::memset(n, 0, sizeof *n);
    ++FLive;
    n->Leaf = level == MaxColorBits;
    if (n->Leaf)
        ++LeafCount;
    else {
        // Inner nodes are chained by level, newest first, so Reduce can find the deepest ones
        // without walking the tree.
        n->NextReducible = FReducibleNodes[level];
        FReducibleNodes[level] = n;
    }
    return n;
}

// The node goes back to the free list through the same link field that chains reducible nodes, so
// it must not be on a reducible list at that time. Reduce passes only leaves, which are on none.
void TOctree::FreeNode(TOctreeNode* node)
{
    node->NextReducible = FFree;
    FFree = node;
    --FLive;
}

void TOctree::Increment(TOctreeNode* node, ARGB pixel)
{
    ++node->PixelCount;
    node->Red += static_cast<UINT64>(RedOf(pixel));
    node->Green += static_cast<UINT64>(GreenOf(pixel));
    node->Blue += static_cast<UINT64>(BlueOf(pixel));
}

void TOctree::AddColor(ARGB pixel)
{
    // A run of one colour goes straight to the leaf of the previous pixel.
    if (pixel == FPreviousColor && FPreviousNode) {
        Increment(FPreviousNode, pixel);
        return;
    }
    FPreviousColor = pixel;
    TOctreeNode* node = FRoot;
    for (int level = 0;; ++level) {
        // A leaf can lie above the full depth once Reduce has merged its children. Colours that
        // share its leading bits then stop there and join its average.
        if (node->Leaf) {
            Increment(node, pixel);
            FPreviousNode = node;
            break;
        }
        int index = ChildIndex(pixel, level);
        if (!node->Children[index])
            node->Children[index] = NewNode(level + 1);
        node = node->Children[index];
    }
    // One colour can add several nodes, so merging repeats until the tree is back within the
    // limit. This bounds memory for images with many colours.
    while (FLive > NodeLimit)
        Reduce();
}

// Merges the newest inner node of the deepest level that has one. All nodes below that level are
// leaves, so its children can be summed and freed without looking further down.
void TOctree::Reduce()
{
    int level = MaxColorBits - 1;
    while (level > 0 && !FReducibleNodes[level])
        --level;
    TOctreeNode* node = FReducibleNodes[level];
    if (!node)
        return;
    FReducibleNodes[level] = node->NextReducible;
    int children = 0;
    for (TOctreeNode*& child : node->Children) {
        if (!child)
            continue;
        node->Red += child->Red;
        node->Green += child->Green;
        node->Blue += child->Blue;
        node->PixelCount += child->PixelCount;
        FreeNode(child);
        child = nullptr;
        ++children;
    }
    node->Leaf = true;
    // The children vanish as leaves and the node becomes one: 3 children lower the count by 2, a
    // single child leaves it unchanged.
    LeafCount -= children - 1;
    // The remembered leaf may be among the freed nodes, so the shortcut in AddColor has to start
    // afresh.
    FPreviousNode = nullptr;
}

// Merges until at most colorCount leaves remain, and may end below that. From 256 leaves with a
// limit of 254, merging a node with 8 children leaves 249. An unchanged count alone does not end
// the loop, since merging a single child changes nothing yet brings later merges closer.
std::vector<ARGB> TOctree::Palletize(int colorCount)
{
    while (LeafCount > colorCount) {
        int before = LeafCount;
        Reduce();
        if (LeafCount == before && !FReducibleNodes[0])
            break;   // the root alone is left
    }
    std::vector<ARGB> colors;
    // Depth first, children in index order; each leaf takes the next index.
    std::vector<TOctreeNode*> stack{FRoot};
    while (!stack.empty()) {
        TOctreeNode* n = stack.back();
        stack.pop_back();
        if (n->Leaf) {
            n->PaletteIndex = static_cast<int>(colors.size());
            colors.push_back(AverageOf(n));
            continue;
        }
        // Children are pushed from 7 down to 0 so that child 0 is popped first.
        for (int i = 7; i >= 0; --i)
            if (n->Children[i])
                stack.push_back(n->Children[i]);
    }
    return colors;
}

int TOctree::GetPaletteIndex(ARGB pixel, ARGB& matched) const
{
    const TOctreeNode* node = FRoot;
    for (int level = 0;; ++level) {
        if (node->Leaf) {
            matched = AverageOf(node);
            return node->PaletteIndex;
        }
        const TOctreeNode* child = node->Children[ChildIndex(pixel, level)];
        // Dithering produces colours that were never added to the tree, so the matching child may
        // be missing. The highest-numbered existing child then stands in, which always leads to a
        // leaf.
        for (int i = 7; !child && i >= 0; --i)
            child = node->Children[i];
        // Reached when the tree took no colours, as with a fully transparent image. matched stays
        // as the caller set it, which is why Lookup presets it to black.
        if (!child)
            return node->PaletteIndex;
        node = child;
    }
}

// ---------------------------------------------------------------------------------------------
// TOctreeQuantizer

TOctreeQuantizer::TOctreeQuantizer(int maxColors, int maxColorBits) : MaxColors(maxColors), Octree(nullptr)
{
    // The transparent entry sits at index MaxColors and must fit in a byte, so 255 is the highest
    // value. The tree is created after all checks, so a rejected argument leaves nothing to free.
    if (maxColors > 255)
        throw Exception("The number of colors should be less than 256");
    // Reduction needs two colours to merge into one; fewer cannot be made.
    if (maxColors < 2)
        throw Exception("The number of colors should be at least 2");
    if (maxColorBits < 1 || maxColorBits > 8)
        throw Exception("This should be between 1 and 8");
    Octree = new TOctree(maxColorBits);
}

TOctreeQuantizer::~TOctreeQuantizer() { delete Octree; }

BYTE TOctreeQuantizer::QuantizePixel(ARGB pixel, ARGB& matched)
{
    if (AlphaOf(pixel) == 0)
        return static_cast<BYTE>(MaxColors);
    return static_cast<BYTE>(Octree->GetPaletteIndex(pixel, matched));
}

ColorPalette* TOctreeQuantizer::GetPalette(TGPColorPalette& palette)
{
    // With MaxColors 255 the tree yields at most 254 colours, at indices 0 to 253. The transparent
    // entry is 255, so the palette needs at least 256 entries.
    std::vector<ARGB> colors = Octree->Palletize(MaxColors - 1);
    if (ColorPaletteData(palette)->Count < static_cast<UINT>(MaxColors) + 1)
        SetColorPaletteCount(palette, static_cast<UINT>(MaxColors) + 1);
    ColorPalette* p = ColorPaletteData(palette);
    for (size_t i = 0; i < colors.size(); ++i)
        p->Entries[i] = colors[i];
    // The last entry is the transparent one when the image has transparent pixels.
    p->Entries[MaxColors] = FTransparentSeen ? 0x00000000 : 0xFF000000;
    if (FTransparentSeen)
        p->Flags |= Gdiplus::PaletteFlagsHasAlpha;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Lookup and dithering

BYTE TOctreeColorLookup::Lookup(int r, int g, int b, int& outR, int& outG, int& outB)
{
    ARGB matched = MakeOpaqueColor(0, 0, 0);
    BYTE index = FQuantizer->QuantizePixel(MakeOpaqueColor(BYTE(r), BYTE(g), BYTE(b)), matched);
    outR = RedOf(matched);
    outG = GreenOf(matched);
    outB = BlueOf(matched);
    return index;
}

// Column advances here, after the lookup. Derived ditherers call this before moving their error
// cursors and must move those by the same step.
BYTE TDitherEngine::Dither(int r, int g, int b, int& outR, int& outG, int& outB)
{
    BYTE index = ColorLookup->Lookup(r, g, b, outR, outG, outB);
    Column += Direction;
    return index;
}

void TDitherEngine::NextLine()
{
    Direction = -Direction;
    Column = Direction == 1 ? 0 : Width - 1;
}

T5by3Ditherer::T5by3Ditherer(int width, TColorLookup* lookup) : TDitherEngine(width, lookup)
{
    for (std::vector<int>& row : FRows)
        row.assign(static_cast<size_t>(width) + 4, 0);
    PlaceCursors();
}

void T5by3Ditherer::PlaceCursors()
{
    int column = Direction == 1 ? 0 : Width - 1;
    for (int i = 0; i < 9; ++i)
        FCursors[i] = FRows[i].data() + column + 2;
}

BYTE T5by3Ditherer::Dither(int r, int g, int b, int& outR, int& outG, int& outB)
{
    // Stored errors are weighted sums and are divided only when used, which keeps their fractions
    // until then. The clamp keeps each channel within the byte range that Lookup casts to.
    auto apply = [this](int value, int error) { return std::clamp(value + (error + Divisor / 2) / Divisor, 0, 255); };
    int vr = apply(r, *FCursors[0]);
    int vg = apply(g, *FCursors[1]);
    int vb = apply(b, *FCursors[2]);
    BYTE index = TDitherEngine::Dither(vr, vg, vb, outR, outG, outB);
    // The error is measured from the clamped value, so the part cut off by the clamp is not passed
    // on. The cursors must still stand on the current pixel here, and they move only after all
    // three channels are done.
    Propagate(FCursors[0], FCursors[3], FCursors[6], vr - outR);
    Propagate(FCursors[1], FCursors[4], FCursors[7], vg - outG);
    Propagate(FCursors[2], FCursors[5], FCursors[8], vb - outB);
    for (int*& c : FCursors)
        c += Direction;
    return index;
}

// Steps over a transparent pixel. Error stored for it is dropped, and it passes none to its
// neighbours.
void T5by3Ditherer::Skip()
{
    Column += Direction;
    for (int*& c : FCursors)
        c += Direction;
}

void T5by3Ditherer::NextLine()
{
    for (int ch = 0; ch < 3; ++ch) {
        std::fill(FRows[ch].begin(), FRows[ch].end(), 0);
        // current <- next, next <- after next, after next <- the zeroed row
        std::swap(FRows[ch], FRows[ch + 3]);
        std::swap(FRows[ch + 3], FRows[ch + 6]);
    }
    // The base class flips Direction first, because Direction2 and the cursors are derived from
    // it. The cursors must also be placed anew because the swaps gave each row a different buffer.
    TDitherEngine::NextLine();
    Direction2 = 2 * Direction;
    PlaceCursors();
}

// Offsets are multiplied by the direction, so the pattern is mirrored on rows that run right to
// left and error reaches only pixels not yet visited. The weights add up to 42: an error of 10
// gives 80 to the next pixel, 80 to the one below, and 420 in total.
void TStuckiDitherer::Propagate(int* current, int* next, int* afterNext, int error)
{
    if (error == 0)
        return;
    const int d = Direction, d2 = Direction2;
    current[d] += 8 * error;
    current[d2] += 4 * error;
    next[-d2] += 2 * error;
    next[-d] += 4 * error;
    next[0] += 8 * error;
    next[d] += 4 * error;
    next[d2] += 2 * error;
    afterNext[-d2] += error;
    afterNext[-d] += 2 * error;
    afterNext[0] += 4 * error;
    afterNext[d] += 2 * error;
    afterNext[d2] += error;
}

// ---------------------------------------------------------------------------------------------

bool SetGifTransparentIndex(AnsiString& gif, int index)
{
    auto byte = [&](size_t i) { return static_cast<BYTE>(gif[i]); };
    if (gif.size() < 13 || gif.compare(0, 3, "GIF") != 0)
        return false;
    size_t pos = 13;
    // The low three bits n stand for 2^(n+1) colours of 3 bytes each. With n = 7 the table takes 3
    // * 256 = 768 bytes, so the blocks start at 781.
    if (byte(10) & 0x80)
        pos += 3u * (2u << (byte(10) & 7));   // global colour table
    // Skips the data sub-blocks starting at i; the position after the terminator.
    auto skipBlocks = [&](size_t i) -> size_t {
        while (i < gif.size() && byte(i) != 0)
            i += 1u + byte(i);
        return i + 1;
    };
    while (pos < gif.size()) {
        BYTE b = byte(pos);
        if (b == 0x2C) {
            // No control block before the first image: one is added.
            AnsiString gce("\x21\xF9\x04\x01\x00\x00", 6);
            gce += static_cast<char>(index);
            gce += '\0';
            gif.insert(pos, gce);
            return true;
        }
        if (b != 0x21 || pos + 2 >= gif.size())
            return false;
        if (byte(pos + 1) == 0xF9 && byte(pos + 2) == 4 && pos + 7 < gif.size()) {
            // Bit 0 of the flags switches transparency on. The other flag bits and the delay stay
            // as they were, and the index byte follows the delay.
            gif[pos + 3] = static_cast<char>(byte(pos + 3) | 1);
            gif[pos + 6] = static_cast<char>(index);
            return true;
        }
        // Other extensions, such as comments, are passed over. In a damaged file the new position
        // can lie past the end, which stops the loop.
        pos = skipBlocks(pos + 2);
    }
    return false;
}
