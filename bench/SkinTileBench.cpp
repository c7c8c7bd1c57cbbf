// Tiling: one 800 x 40 colour-key paint of a tiled skin part from a 1 x 1 tile against the same
// paint from a 64 x 64 tile of the same colour. The work of a paint should follow its area, not
// its number of tiles (32,000 against 13 here).
#include "BenchSupport.h"
#include "KVSkinEngine.h"

#include <map>

namespace {

const TColor TileColour = static_cast<TColor>(RGB(40, 90, 160));

// The skin parts' images, held here instead of in a skin folder, and the item the parts belong to.
class TBenchImages : public TSkinImageSource, public TSkinPartHost {
public:
    TBenchImages()
    {
        for (int size : {1, 64}) {
            TOwned<TBitmap> b(New<TBitmap>());
            b->SetPixelFormat(pf24bit);
            b->SetSize(size, size);
            b->Canvas()->Brush()->SetColor(TileColour);
            b->Canvas()->FillRect(Rect(0, 0, size, size));
            FFiles["tile" + std::to_string(size) + ".bmp"] = std::move(b);
        }
    }
    TSkinImage* FindImage(const AnsiString& name) override
    {
        auto it = FCache.find(name);
        return it == FCache.end() ? nullptr : it->second.get();
    }
    TSkinImage* AddImage(const AnsiString& name, TGraphic* graphic) override
    {
        FCache[name].reset(New<TSkinImage>(0, graphic, name));
        return FCache[name].get();
    }
    void RemoveImage(const AnsiString& name) override { FCache.erase(name); }
    TGraphic* LoadGraphic(const AnsiString& name, const AnsiString&, const AnsiString&, BYTE) override
    {
        TBitmap* copy = New<TBitmap>();
        copy->Assign(FFiles.at(name).get());
        return copy;
    }
    bool FirstLoadFailure(const AnsiString&) override { return true; }
    TSkinImageSource* ImageSource() override { return this; }
    AnsiString ImageFolder() override { return AnsiString(); }
    TSkinImageRef* GetImageRef() override { return nullptr; }
    Integer GetPartCount() override { return 0; }

private:
    std::map<AnsiString, TOwned<TBitmap>> FFiles;
    std::map<AnsiString, TOwned<TSkinImage>> FCache;
};

// A tiled part with a magenta key whose one state is the whole size x size image.
TOwned<TSkinItemPart> TiledPart(TBenchImages& images, int size)
{
    const AnsiString n = std::to_string(size);
    auto doc = NewXMLDocumentFromText(AnsiToWide("<Part FillMode='tile' TransparentColor='clFuchsia'><Graphic Name='tile" +
                                                 n + ".bmp'/><State Left='0' Top='0' Width='" + n + "' Height='" + n +
                                                 "'/></Part>"));
    TOwned<TSkinItemPart> part(New<TSkinItemPart>(&images));
    part->LoadFromXML(doc->DocumentElement().get());
    return part;
}

void BenchTiles()
{
    const int W = 800, H = 40, Reps = 10;
    TBenchImages images;
    auto small = TiledPart(images, 1), large = TiledPart(images, 64);
    TOwned<TBitmap> a(New<TBitmap>()), b(New<TBitmap>());
    for (TBitmap* target : {a.get(), b.get()}) {
        target->SetPixelFormat(pf32bit);
        target->SetSize(W, H);
    }
    auto paint = [&](TSkinItemPart* part, TBitmap* target) {
        for (int i = 0; i < Reps; ++i)
            part->StateAt(0)->Draw(target->Canvas(), Rect(0, 0, W, H));
    };
    // Once each before timing: the images are read, and both paints must give the same picture.
    paint(small.get(), a.get());
    paint(large.get(), b.get());
    for (int y = 0; y < H; ++y)
        if (std::memcmp(a->ScanLine(y), b->ScanLine(y), W * 4) != 0) {
            std::fprintf(stderr, "skin_tile: the two paints differ in row %d\n", y);
            break;
        }
    // The two paints take turns, so that a change in the machine's load reaches both alike.
    std::vector<double> ours, peer;
    for (int run = 0; run < 21; ++run) {
        ours.push_back(MedianMs(1, [&] { paint(small.get(), a.get()); }) / Reps);
        peer.push_back(MedianMs(1, [&] { paint(large.get(), b.get()); }) / Reps);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    Bench("skin_tile_1px_vs_64px", ours[ours.size() / 2], peer[peer.size() / 2], "ms");
}

} // namespace

int main()
{
    InitializeUnits();
    BenchTiles();
    FinalizeUnits();
    return 0;
}
