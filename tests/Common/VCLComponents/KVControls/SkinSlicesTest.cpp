// Slices of an item's image: reading, drawing, copying into bitmaps, rectangles clipped where
// they are used, and the shared image left as it was.
#include "SkinEngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

// "img.png" in a skin folder, 8 x 4: columns 0-3 opaque blue, 4-5 half-transparent green, 6-7
// opaque red; an item of the engine whose image it is and whose slices the test reads.
struct TSliceRig {
    TSkinFolders Folders;
    TOwned<TKVSkinEngine> Engine = NewEngine();
    TOwned<TSkinItem> Item;

    TSliceRig()
    {
        std::vector<ARGB> pixels;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                pixels.push_back(x < 4 ? 0xFF0000FF : x < 6 ? 0x8000FF00 : 0xFFFF0000);
        TOwned<TGPBitmap> image(MakeArgbBitmap(8, 4, pixels));
        WideString folder = Folders.Make(L"skin");
        Folders.Write(L"skin\\img.png", Encode(image.get(), ImageFormatPNG));
        Engine->SetSkinFolder(folder);
        Item.reset(New<TSkinItem>(Engine.get(), "Sliced", nullptr));
        TSkinXML xml("<Item><Graphic Name='img.png'/></Item>");
        Item->LoadFromXML(xml.Root());
    }
    // A slice of the item read from Slice text.
    TSkinItemSlice* Slice(const AnsiString& xml)
    {
        TSkinXML doc(xml);
        TOwned<TSkinItemSlice> slice(New<TSkinItemSlice>(Item.get()));
        slice->LoadFromXML(doc.Root());
        Item->Slices()->Add(slice.get());
        return slice.release();
    }
    // The cached image.
    TBitmap* Image() { return dynamic_cast<TBitmap*>(Engine->FindImage("img.png")->Graphic()); }
};

} // namespace

TEST(SkinSlices, ReadingTakesTheAttributesAndTheRectTextOnlyForAnEmptyRectangle)
{
    struct Case {
        const char* xml;
        TRect rect;
        TColor key;
    };
    const Case cases[] = {
        {"<Slice Id='a' Left='1' Top='2' Width='3' Height='4'/>", TRect(1, 2, 4, 6), clDefault},
        {"<Slice rect='2,3,10,5'/>", TRect(2, 3, 12, 8), clDefault},
        {"<Slice Left='1' Width='3' Height='4' rect='2,3,10,5'/>", TRect(1, 0, 4, 4), clDefault},
        {"<Slice Left='1' Width='3' rect='2,3,10'/>", TRect(2, 3, 12, 0), clDefault},   // the bottom stays
        {"<Slice rect='2,-1,4,4' TransparentColor='clFuchsia'/>", TRect(2, 0, 0, 0), clFuchsia},
        {"<Slice Left='x' Width='5' Height='2' TransparentColor='$00FF00'/>", TRect(0, 0, 5, 2), 0x00FF00},
        {"<Slice Left='2147483647' Width='9' Height='1'/>", TRect(INT32_MAX, 0, INT32_MAX, 1), clDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TSkinXML xml(c.xml);
        TOwned<TSkinItemSlice> slice(New<TSkinItemSlice>());
        slice->LoadFromXML(xml.Root());
        EXPECT_EQ(slice->SliceRect, c.rect);
        EXPECT_EQ(slice->TransparentColor, c.key);
    }
    TSkinXML margins("<Slice Id='m'><Margins Left='1' Top='2'/><margins Right='3'/></Slice>");
    TOwned<TSkinItemSlice> slice(New<TSkinItemSlice>());
    slice->LoadFromXML(margins.Root());
    EXPECT_EQ(slice->Id, "m");
    EXPECT_EQ(slice->Margins()->Left, 0);   // each Margins element reads all values again
    EXPECT_EQ(slice->Margins()->Right, 3);
    EXPECT_TRUE(slice->Empty());
    EXPECT_EQ(slice->Width(), 0);
    TSkinXML bad("<Slice Width='2' Height='2' TransparentColor='reddish'/>");
    EXPECT_THROW(slice->LoadFromXML(bad.Root()), EConvertError);
}

TEST(SkinSlices, KeyedSlicesDrawOpaqueWithoutChangingTheSharedImage)
{
    TSliceRig rig;
    TSkinItemSlice* keyed = rig.Slice("<Slice Left='4' Top='0' Width='4' Height='4' TransparentColor='clRed'/>");
    TSkinItemSlice* blended = rig.Slice("<Slice Left='4' Top='0' Width='2' Height='4'/>");
    auto surface = Surface(8, 4);
    surface->Canvas()->StretchDraw(Rect(0, 0, 4, 4), keyed);
    // Green drawn opaque, the red key colour left out.
    EXPECT_EQ(Px(*surface, 0, 1), RGB(0, 255, 0));
    EXPECT_EQ(Px(*surface, 3, 1), RGB(255, 255, 255));
    // The cached image keeps its alpha, and the unkeyed slice still blends it.
    ASSERT_NE(rig.Image(), nullptr);
    EXPECT_EQ(AlphaAt(*rig.Image(), 4, 0), 0x80);
    surface->Canvas()->StretchDraw(Rect(4, 0, 6, 4), blended);
    COLORREF c = Px(*surface, 4, 2);
    EXPECT_EQ(GetGValue(c), 255);
    EXPECT_NEAR(GetRValue(c), 127, 3);
    EXPECT_EQ(AlphaAt(*rig.Image(), 5, 3), 0x80);
}

TEST(SkinSlices, RectanglesAreClippedWhereTheyAreUsedAndKeptAsRead)
{
    TSliceRig rig;
    struct Case {
        const char* xml;
        bool draws;
        TSize copied;   // 0 x 0: the bitmap is left as it was
        COLORREF pixel; // what the drawing shows at (1, 1) of a 4 x 4 destination
    };
    const Case cases[] = {
        {"<Slice Left='6' Top='2' Width='10' Height='10'/>", true, TSize{2, 2}, RGB(255, 0, 0)},
        {"<Slice Left='-2' Top='-2' Width='4' Height='4'/>", true, TSize{2, 2}, RGB(0, 0, 255)},
        {"<Slice Left='6' Top='0' Width='-3' Height='4'/>", false, TSize{0, 0}, RGB(255, 255, 255)},
        {"<Slice Left='20' Top='0' Width='4' Height='4'/>", false, TSize{0, 0}, RGB(255, 255, 255)},
        {"<Slice Left='0' Top='0' Width='0' Height='4'/>", false, TSize{0, 0}, RGB(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TSkinItemSlice* slice = rig.Slice(c.xml);
        const TRect read = slice->SliceRect;
        auto surface = Surface(4, 4);
        surface->Canvas()->StretchDraw(Rect(0, 0, 4, 4), slice);
        EXPECT_EQ(Px(*surface, 1, 1), c.pixel);
        EXPECT_EQ(PaintedArea(*surface, RGB(255, 255, 255)).IsEmpty(), !c.draws);
        auto copy = Surface(3, 3, clYellow);
        copy->Assign(slice);
        if (c.copied.cx == 0) {
            EXPECT_EQ(copy->Width(), 3);
            EXPECT_EQ(Px(*copy, 0, 0), RGB(255, 255, 0));
        } else {
            EXPECT_EQ(copy->Width(), c.copied.cx);
            EXPECT_EQ(copy->Height(), c.copied.cy);
            EXPECT_EQ(Px(*copy, 1, 1), c.pixel);
        }
        EXPECT_EQ(slice->SliceRect, read);
    }
}

TEST(SkinSlices, CopiesTakeTheKeyColourAndSlicesCompareByItemIdAndRectangle)
{
    TSliceRig rig;
    TSkinItemSlice* keyed = rig.Slice("<Slice Id='k' Left='4' Width='4' Height='4' TransparentColor='clRed'/>");
    TSkinItemSlice* plain = rig.Slice("<Slice Id='p' Left='4' Width='2' Height='4'/>");
    TOwned<TBitmap> a(New<TBitmap>());
    a->Assign(keyed);
    EXPECT_EQ(a->PixelFormat(), pf32bit);
    EXPECT_EQ(a->TransparentMode(), tmFixed);
    EXPECT_EQ(a->TransparentColor(), clRed);
    EXPECT_EQ(AlphaAt(*a, 0, 0), 255);   // taken from the opaque form
    TOwned<TBitmap> b(New<TBitmap>());
    b->Assign(plain);
    EXPECT_EQ(b->TransparentMode(), tmAuto);
    EXPECT_EQ(AlphaAt(*b, 0, 0), 0x80);
    TOwned<TSkinFont> font(New<TSkinFont>());
    EXPECT_THROW(font->Assign(keyed), EConvertError);

    // Another slice takes id, rectangle, margins and key; it keeps its own item.
    TOwned<TSkinItem> other(New<TSkinItem>(rig.Engine.get(), "Other", nullptr));
    TOwned<TSkinItemSlice> copy(New<TSkinItemSlice>(other.get()));
    copy->Assign(keyed);
    EXPECT_EQ(copy->Id, "k");
    EXPECT_EQ(copy->SliceRect, keyed->SliceRect);
    EXPECT_EQ(copy->TransparentColor, clRed);
    EXPECT_EQ(copy->Item(), other.get());
    EXPECT_FALSE(copy->Equals(keyed));   // same id and rectangle, another item
    TOwned<TSkinItemSlice> same(New<TSkinItemSlice>(rig.Item.get()));
    same->Assign(keyed);
    EXPECT_TRUE(same->Equals(keyed));
    same->SetWidth(3);
    EXPECT_EQ(same->SliceRect.right, 7);
    EXPECT_FALSE(same->Equals(keyed));
    EXPECT_FALSE(keyed->Equals(a.get()));
}
