// Parts and states read from skin text, the state chosen for a control's condition, images found
// through the image source, and parts applied to controls.
#include "SkinTestSupport.h"

#include <gtest/gtest.h>

namespace {

// An image source with one 16 x 16 bitmap "img.bmp" and an item around it.
struct TRig {
    // The source is declared before the item because the item is built with its address. Members
    // are made in this order and destroyed in reverse.
    TTestImageSource Source;
    TTestItem Item{&Source};
    TRig() { Source.Files["img.bmp"] = SolidBitmap(16, 16, clRed); }
    // The part keeps a pointer to Item, so a rig has to be declared before its parts and live
    // longer than they do.
    TOwned<TSkinItemPart> Part(const AnsiString& xml) { return ReadPart(Item, xml); }
};

} // namespace

TEST(SkinParts, StatesInheritTheirRectangleFromThePreviousState)
{
    TRig rig;
    // Left and Top default to the right and bottom edge of the state before, and the size defaults
    // to 0. That gives the second state (16, 16, 16, 16) after a first one that ends at 16, 16.
    auto part = rig.Part("<Part>"
                         "<State Left='0' Top='0' Width='16' Height='16'/><State/><State/>"
                         "<State Top='2' Width='4' Height='5'/>"
                         "<State Left='1' Top='1' Right='9' Width='50' Bottom='0' Height='3'/>"
                         "<State Left='junk' Top='3' Width='2147483647' Height='1'/>"
                         "</Part>");
    ASSERT_EQ(part->GetStateCount(), 6);
    // State 3 takes its left edge 16 from state 2, then 16 + 4 = 20 and 2 + 5 = 7. In state 4
    // Right 9 wins over Width 50, while Bottom 0 counts as not given, so the height makes it 1 + 3
    // = 4. In state 5 the unreadable Left becomes 9, the right edge of state 4, and 9 + 2147483647
    // is held at INT32_MAX instead of wrapping.
    const TRect expected[] = {TRect(0, 0, 16, 16), TRect(16, 16, 16, 16), TRect(16, 16, 16, 16),
                              TRect(16, 2, 20, 7),  TRect(1, 1, 9, 4),    TRect(9, 3, INT32_MAX, 4)};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(part->StateAt(i)->Rect, expected[i]);
    }
}

TEST(SkinParts, OneMarginsServesBothSidesAndASecondIsScaled)
{
    // 144 dots per inch is one and a half times the usual 96, so a scaled 4 becomes 6 and a scaled
    // 2 becomes 3.
    TScreenResolution resolution(144);
    TRig rig;
    auto part = rig.Part("<Part>"
                         "<State><Margins Left='4' Right='4'/></State>"
                         "<State><Margins Left='4' Right='4'/><Margins Left='4' Right='2'/><Margins Left='99'/></State>"
                         "<State><Spaces Left='2'/></State>"
                         "</Part>");
    // With a single Margins element the destination gets the source's numbers and its scaling is
    // off. The 4 stays 4 at this resolution.
    TSkinItemState* one = part->StateAt(0);
    EXPECT_EQ(one->SrcMargins()->Left, 4);
    EXPECT_EQ(one->DstMargins()->Left, 4);
    EXPECT_EQ(one->DstMargins()->Right, 4);
    EXPECT_FALSE(one->DstMargins()->Scale);
    TSkinItemState* two = part->StateAt(1);
    EXPECT_EQ(two->SrcMargins()->Left, 4);
    EXPECT_EQ(two->DstMargins()->Left, 6);   // scaled by default; the third is ignored
    EXPECT_EQ(two->DstMargins()->Right, 3);
    // The next state starts with the previous source margins, not the destination ones.
    TSkinItemState* three = part->StateAt(2);
    EXPECT_EQ(three->SrcMargins()->Left, 4);
    // The destination side does not take over the 6 of the state before. It starts at 0, while
    // Spaces is scaled from 2 to 3.
    EXPECT_EQ(three->DstMargins()->Left, 0);
    EXPECT_EQ(three->Spaces()->Left, 3);
}

TEST(SkinParts, TransparencyOfThePartWinsOverItsStates)
{
    struct Case {
        const char* xml;
        int mode;
        TColor key;
    };
    // Without any setting the mode is 0 and the key colour 0xFF00FF. A state's setting is stored
    // in the part, and a later state overrides an earlier one: Alpha followed by a colour ends as
    // mode 1. A colour alone means mode 1. Once the part itself gives a colour or a mode, the
    // states' modes no longer count, so clLime on the part with Alpha on the state stays at 1.
    const Case cases[] = {
        {"<Part><State TransparentMode='Alpha'/></Part>", 2, 0xFF00FF},
        {"<Part TransparentMode='Mask'><State TransparentMode='Alpha'/></Part>", 1, 0xFF00FF},
        {"<Part TransparentColor='clLime'><State TransparentMode='Alpha'/></Part>", 1, clLime},
        {"<Part TransparentColor='clLime' TransparentMode='Opaque'/>", 0, clLime},
        {"<Part><State TransparentColor='$00FF00'/><State TransparentMode='alpha'/></Part>", 2, 0x00FF00},
        {"<Part><State TransparentMode='Alpha'/><State TransparentColor='clBlue'/></Part>", 1, clBlue},
        {"<Part/>", 0, 0xFF00FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TRig rig;
        auto part = rig.Part(c.xml);
        EXPECT_EQ(part->TransparentMode, c.mode);
        EXPECT_EQ(part->TransparentColor, c.key);
        EXPECT_EQ(TSkinItemPart::IsTransparent(part.get()), c.mode != 0);
    }
    // A missing part counts as not transparent, so callers need no test of their own.
    EXPECT_FALSE(TSkinItemPart::IsTransparent(nullptr));
}

TEST(SkinParts, FillModeAndStretch)
{
    struct Case {
        const char* xml;
        int fill;
    };
    // FillMode wins over Stretch, as 'tile' with Stretch='True' gives 4. A FillMode that is no
    // known name, such as '1', gives 0, the same as no attribute. Stretch='True' gives 2 and
    // 'false' gives 1, which is not the same as leaving it out. Neither attribute names nor mode
    // names depend on case.
    const Case cases[] = {{"<Part Stretch='True'/>", 2},   {"<Part Stretch='True' FillMode='tile'/>", 4},
                          {"<Part FillMode='1'/>", 0},     {"<Part/>", 0},
                          {"<Part FillMode='' Stretch='none'/>", 1}, {"<Part stretch='false'/>", 1},
                          {"<Part FILLMODE='VCenterTile'/>", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TRig rig;
        EXPECT_EQ(rig.Part(c.xml)->FillMode, c.fill);
    }
}

TEST(SkinParts, PartAttributesAndChildren)
{
    // 120 dots per inch scales by 1.25: 4 becomes 5 and 8 becomes 10.
    TScreenResolution resolution(120);
    TRig rig;
    // The folder and the part count are taken from the item while the part is read, so they have
    // to be set before the call below.
    rig.Item.Folder = "skins\\blue\\";
    rig.Item.PartCount = 3;
    // Repeated children follow different rules: the first Font is kept, but the last Graphic. The
    // comment and the unknown element are passed over without an error.
    auto part = rig.Part("<Part Name='Face' Visible='0' Enabled='no' LangID='2052' KeepingSize='Window' X='8'>"
                         "<font Name='First' Style='italic'/><Font Name='Second'/>"
                         "<Position RelPos='5' Y='4'/>"
                         "<Margins Left='8'/><Padding Top='4' Scale='0'/>"
                         "<Graphic Name='face.png' Type='PNG'/><Graphic Name='img.bmp'/>"
                         "<Shape type='RoundRect' width='3' height='4'/>"
                         "<!-- comment --><Unknown/>"
                         "<State/>"
                         "</Part>");
    EXPECT_EQ(part->Id, 3);   // the item's part count when none is given
    EXPECT_EQ(part->Name, "Face");
    EXPECT_FALSE(part->Visible);
    EXPECT_TRUE(part->Enabled);   // "no" is not a boolean: the default
    EXPECT_EQ(part->LangID, 2052);
    EXPECT_EQ(part->KeepingSize, 2);
    EXPECT_EQ(part->Font()->Name, "First");
    EXPECT_EQ(part->Font()->Style, TFontStyles({fsItalic}));
    // The Position child replaces every placement value of the attributes.
    EXPECT_EQ(part->Position()->RelPos, 5);
    // The X='8' attribute is lost, since the Position element has no X of its own.
    EXPECT_EQ(part->Position()->X, 0);
    // Y is scaled from 4 to 5. RelPos is a choice and not a length, so its 5 is the text's own
    // number.
    EXPECT_EQ(part->Position()->Y, 5);
    EXPECT_EQ(part->Margins()->Left, 10);
    // Scale='0' switches scaling off for this element, so 4 stays 4 while the margin above went
    // from 8 to 10.
    EXPECT_EQ(part->Padding()->Top, 4);
    EXPECT_EQ(part->ImageRef()->Name, "img.bmp");
    EXPECT_EQ(part->ImageRef()->ImageType, "");
    EXPECT_EQ(part->ImageRef()->BaseFolder, "skins\\blue\\");
    EXPECT_EQ(part->Shape()->ShapeType, 2);
    // The size of a shape is not scaled when it is read, even at this resolution.
    EXPECT_EQ(part->Shape()->Height, 4);
    // A state without a font of its own takes the part's.
    EXPECT_EQ(part->StateAt(0)->Font()->Name, "First");

    // A new rig has an item of its own, so the folder and part count set above do not reach this
    // part.
    TRig other;
    auto plain = other.Part("<Part id='x'/>");
    EXPECT_EQ(plain->Id, 0);
    EXPECT_EQ(plain->KeepingSize, 1);
    EXPECT_TRUE(plain->Visible);
}

TEST(SkinParts, StateChildren)
{
    TRig rig;
    // The three states differ in which children they have, to show what passes from one state to
    // the next: the font does, the colour, alignment and type do not.
    auto part = rig.Part("<Part><Font Name='PartFont'/>"
                         "<State type='roundrect'><Color>clRed</Color><Alignment>258</Alignment>"
                         "<Font Name='Own' Size='11'/></State>"
                         "<State><Color></Color><Alignment>x</Alignment></State>"
                         "<State type='Ellipse'><Color>$00FF00</Color><Font Size='7'/></State>"
                         "</Part>");
    TSkinItemState* s0 = part->StateAt(0);
    EXPECT_EQ(s0->StateType, stRoundRect);
    EXPECT_EQ(s0->Color, clRed);
    // 258 is 256 + 2, and only the low byte, 2, is left.
    EXPECT_EQ(s0->Alignment, 2);   // kept in one byte
    EXPECT_EQ(s0->Font()->Name, "Own");
    TSkinItemState* s1 = part->StateAt(1);
    // The type falls back to the image type and not to the rounded rectangle of the state before.
    EXPECT_EQ(s1->StateType, stImage);
    EXPECT_EQ(s1->Color, clNone);   // an empty text leaves it
    // A text that is no number gives 0; it does not raise as a bad colour does.
    EXPECT_EQ(s1->Alignment, 0);
    EXPECT_EQ(s1->Font()->Name, "Own");   // the previous state's font came from a Font element
    EXPECT_EQ(s1->Font()->Size, 11);
    TSkinItemState* s2 = part->StateAt(2);
    EXPECT_EQ(s2->Color, 0x00FF00);
    // The state before had the name "Own". A partial Font element does not merge with it: only the
    // size given here is set.
    EXPECT_EQ(s2->Font()->Name, "");   // a Font element replaces every setting
    EXPECT_EQ(s2->Font()->Size, 7);

    // The colour text is not trimmed: blanks around a name fail the whole part.
    TRig bad;
    EXPECT_THROW(bad.Part("<Part><State><Color> clRed </Color></State></Part>"), EConvertError);
    // An unknown colour is an error wherever it stands, in a state, in a pen or on the part.
    // Numbers and booleans that cannot be read fall back to a default instead.
    EXPECT_THROW(bad.Part("<Part><State><Pen Color='reddish'/></State></Part>"), EConvertError);
    EXPECT_THROW(bad.Part("<Part TransparentColor='none'/>"), EConvertError);
}

TEST(SkinParts, FindStateOverConditionsAndAvailableStates)
{
    TRig rig;
    const AnsiString img = "<Graphic Name='img.bmp'/>";
    // States are chosen by position: 0 normal, 1 hot, 2 down, 3 disabled. This part has only the
    // first two.
    auto two = rig.Part("<Part>" + img + "<State Left='0' Top='0' Width='8' Height='8'/><State Left='8' Top='0' Width='8' Height='8'/></Part>");
    auto three = rig.Part("<Part>" + img + "<State Width='8' Height='8'/><State/><State Left='0' Top='8' Width='8' Height='8'/></Part>");
    // State 1 of "three" starts at (8, 8) with size 0: empty.
    auto emptyDisabled = rig.Part("<Part>" + img + "<State Width='8' Height='8'/><State/><State/><State Width='0'/></Part>");
    // 10 + 8 = 18 lies beyond the 16 pixels of the image. Reading does not compare the rectangle
    // with the image, so state 3 looks usable until it is first asked for its bitmap.
    auto outsideDisabled =
        rig.Part("<Part>" + img + "<State Width='8' Height='8'/><State/><State/><State Left='10' Top='0' Width='8' Height='8'/></Part>");
    // A box needs no image rectangle. Its pen or brush makes it drawable, so this state 3 counts
    // as available although its rectangle is empty.
    auto boxDisabled = rig.Part("<Part>" + img +
                                "<State Width='8' Height='8'/><State/><State/><State type='box'><Brush Color='clRed'/></State></Part>");
    auto bareBoxDisabled = rig.Part("<Part>" + img + "<State Width='8' Height='8'/><State/><State/><State type='box'/></Part>");
    auto none = rig.Part("<Part/>");
    // Draw the outside state once: its check empties it.
    outsideDisabled->StateAt(3)->GetBitmap();

    struct Case {
        const char* name;
        TSkinItemPart* part;
        bool enabled, hot, down;
        int expected;   // state index, -1 the grayed copy, -2 none
    };
    // Disabled wins over hot and down, and down wins over hot. A part without a down state shows
    // state 0, even though it has a hot one. An empty hot state is still returned, but an empty
    // disabled state gives way to the grayed copy. With no states there is nothing to copy, so
    // even a disabled control gets nullptr.
    const Case cases[] = {
        {"two normal", two.get(), true, false, false, 0},
        {"two hot", two.get(), true, true, false, 1},
        {"two down", two.get(), true, false, true, 0},
        {"two disabled", two.get(), false, false, false, -1},
        {"three down and hot", three.get(), true, true, true, 2},
        {"three disabled, hot and down", three.get(), false, true, true, -1},
        {"three hot on an empty state", three.get(), true, true, false, 1},
        {"empty state 3", emptyDisabled.get(), false, false, false, -1},
        {"state 3 emptied by the check", outsideDisabled.get(), false, false, false, -1},
        {"box state 3 with a brush", boxDisabled.get(), false, false, false, 3},
        {"box state 3 without pen or brush", bareBoxDisabled.get(), false, false, false, -1},
        {"no states", none.get(), true, true, false, -2},
        {"no states, disabled", none.get(), false, false, false, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSkinItemState* found = c.part->FindState(c.enabled, c.hot, c.down);
        if (c.expected == -2) {
            EXPECT_EQ(found, nullptr);
        } else if (c.expected == -1) {
            // The check stops the test here, because the next lines read through the pointer.
            ASSERT_NE(found, nullptr);
            // The grayed copy is made on demand, so it is compared only after FindState has run.
            EXPECT_EQ(found, c.part->GrayedState());
            EXPECT_TRUE(found->Grayed);
        } else {
            EXPECT_EQ(found, c.part->StateAt(c.expected));
        }
    }
    EXPECT_EQ(TSkinItemPart::GetStateColor(none.get()), clNone);
    // The sizes start at 5 so that the zeros below prove that they are written even when there is
    // no state.
    Integer w = 5, h = 5;
    TSkinItemPart::GetImageSize(none.get(), w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // The size is that of state 0, 8 x 8, not that of the 16 x 16 image.
    TSkinItemPart::GetImageSize(two.get(), w, h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    // An index at or past the count, a negative one and a missing part all give nullptr, so
    // callers can ask without checking the range.
    EXPECT_EQ(TSkinItemPart::GetState(two.get(), 2), nullptr);
    EXPECT_EQ(TSkinItemPart::GetState(two.get(), -1), nullptr);
    EXPECT_EQ(TSkinItemPart::GetState(nullptr, 0), nullptr);
}

TEST(SkinParts, GrayedCopyIsMadeOnceFromStateZero)
{
    TRig rig;
    auto part = rig.Part("<Part><Graphic Name='img.bmp'/><State Width='8' Height='8'><Color>clRed</Color>"
                         "<Animation FrameCount='2'/><Spaces Left='3' Scale='0'/></State></Part>");
    // The part has no state 3, so a disabled control gets a copy of state 0.
    TSkinItemState* grayed = part->FindState(false, false, false);
    ASSERT_NE(grayed, nullptr);
    EXPECT_EQ(grayed->Color, clRed);
    EXPECT_EQ(grayed->Rect, TRect(0, 0, 8, 8));
    EXPECT_EQ(grayed->Spaces()->Left, 3);
    EXPECT_EQ(grayed->Animation()->FrameCount, 1);   // the copy has one frame
    // Changing state 0 afterwards shows that the copy is kept: a copy made afresh would come out
    // blue. Code that alters state 0 must not expect the grayed copy to follow.
    part->StateAt(0)->Color = clBlue;
    EXPECT_EQ(part->FindState(false, true, false), grayed);
    EXPECT_EQ(grayed->Color, clRed);
}

TEST(SkinParts, AssignCopiesSettingsAndStates)
{
    TRig rig;
    // The values differ from the defaults, so a setting that Assign forgot would show up below.
    auto source = rig.Part("<Part id='7' Name='P' FillMode='tile' TransparentMode='Alpha' Visible='0'>"
                           "<Graphic Name='img.bmp'/><State Width='4' Height='4'><Color>clRed</Color></State>"
                           "<State Left='4'><Pen Color='clBlue'/></State></Part>");
    TOwned<TSkinItemPart> copy(New<TSkinItemPart>(&rig.Item));
    copy->Assign(source.get());
    EXPECT_EQ(copy->Id, 7);
    EXPECT_EQ(copy->Name, "P");
    EXPECT_EQ(copy->FillMode, fmTile);
    EXPECT_EQ(copy->TransparentMode, tkAlpha);
    EXPECT_FALSE(copy->Visible);
    EXPECT_EQ(copy->ImageRef()->Name, "img.bmp");
    ASSERT_EQ(copy->GetStateCount(), 2);
    // The states are copied, not shared, since each part owns its own.
    EXPECT_NE(copy->StateAt(0), source->StateAt(0));
    // A copied state must refer to its new part, where it looks for its image and font.
    EXPECT_EQ(copy->StateAt(0)->Part(), copy.get());
    EXPECT_EQ(copy->StateAt(0)->Color, clRed);
    // State 1 gives only Left; its top is the bottom edge 4 of state 0 and its size is 0. The copy
    // takes over this finished rectangle instead of working it out again.
    EXPECT_EQ(copy->StateAt(1)->Rect, TRect(4, 4, 4, 4));
    EXPECT_EQ(copy->StateAt(1)->Pen()->Color, clBlue);
    // A font is no part, so Assign refuses it with an error.
    EXPECT_THROW(copy->Assign(source->Font()), EConvertError);
}

TEST(SkinParts, ApplyToControlTakesPlacementColourFlagsAndFont)
{
    TRig rig;
    auto hide = rig.Part("<Part Visible='0' Enabled='0' RelPos='0' X='3' Y='4'>"
                         "<Font Name='Verdana' Color='clRed'/><State><Color>clYellow</Color></State></Part>");
    // This part has no state, font or placement, so applying it can only touch the flags.
    auto show = rig.Part("<Part Visible='1' Enabled='1'/>");
    TOwned<TWinControl> parent(New<TWinControl>(nullptr));
    parent->SetBounds(0, 0, 100, 100);
    // The parent passed to the constructor owns the control and frees it, so the raw pointer is
    // not deleted here.
    TControl* control = New<TControl>(parent.get());
    control->SetParent(parent.get());
    control->SetBounds(10, 10, 20, 20);
    control->SetColor(clWhite);
    hide->ApplyToControl(control);
    // Only the position changes, to the scaled X and Y; the width and height of 20 stay.
    EXPECT_EQ(control->BoundsRect(), Bounds(ScaleDPI(3), ScaleDPI(4), 20, 20));
    // The colour comes from state 0 and replaces the white set above.
    EXPECT_EQ(control->Color(), clYellow);
    EXPECT_FALSE(control->Visible());
    EXPECT_FALSE(control->Enabled());
    EXPECT_EQ(control->Font()->Name(), "Verdana");
    EXPECT_EQ(control->Font()->Color(), clRed);
    // True values change nothing: the control stays hidden and disabled, its colour stays.
    show->ApplyToControl(control);
    EXPECT_FALSE(control->Visible());
    EXPECT_FALSE(control->Enabled());
    EXPECT_EQ(control->Color(), clYellow);
    // A missing control is ignored.
    show->ApplyToControl(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Images

TEST(SkinImages, ThePartsImageElseTheItemsElseNone)
{
    TRig rig;
    rig.Source.Files["item.bmp"] = SolidBitmap(8, 8, clBlue);
    auto own = rig.Part("<Part><Graphic Name='img.bmp'/><State Width='4' Height='4'/></Part>");
    auto inherit = rig.Part("<Part><State Width='4' Height='4'/></Part>");
    // Neither the part nor its item names an image yet, so there is no reference and, without an
    // error, no bitmap.
    EXPECT_EQ(inherit->StateAt(0)->GetImageRef(), nullptr);
    EXPECT_EQ(inherit->StateAt(0)->GetBitmap(), nullptr);
    // The item gets its image after the parts were read, so a state has to look for the reference
    // at each call and not remember the first answer.
    rig.Item.Image->Name = "item.bmp";
    EXPECT_EQ(inherit->StateAt(0)->GetImageRef(), rig.Item.Image.get());
    EXPECT_EQ(own->StateAt(0)->GetImageRef(), own->ImageRef());
    ASSERT_NE(inherit->StateAt(0)->GetBitmap(), nullptr);
    // GetBitmap gives the whole image, 8 wide, and not the 4 pixels of the state. The width also
    // tells which of the two files was used.
    EXPECT_EQ(inherit->StateAt(0)->GetBitmap()->Width(), 8);
    EXPECT_EQ(own->StateAt(0)->GetBitmap()->Width(), 16);
}

TEST(SkinImages, ReferencesShareCacheEntriesAndReloadAnotherKind)
{
    TRig rig;
    TOwned<TSkinImageRef> a(New<TSkinImageRef>(&rig.Source, nullptr));
    TOwned<TSkinImageRef> b(New<TSkinImageRef>(&rig.Source, nullptr));
    TSkinXML xml("<Graphic Name='IMG.BMP' Type='bmp'/>");
    a->LoadFromXML(xml.Root());
    a->BaseFolder = "base\\";
    b->Assign(a.get());
    // Assign copies the type and folder as well. Only the name is changed, to the same name in
    // lower case.
    b->Name = "img.bmp";
    EXPECT_EQ(b->ImageType, "bmp");
    EXPECT_EQ(b->BaseFolder, "base\\");
    TGraphic* first = a->GetImage(ikBitmap);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(b->GetImage(ikBitmap), first);   // same name in another case: the same entry
    // One load for two references: the cache belongs to the source and not to the reference.
    EXPECT_EQ(rig.Source.Loads, 1);
    EXPECT_EQ(rig.Source.LastFolder, "base\\");
    EXPECT_EQ(rig.Source.LastType, "bmp");
    // Asked as a GDI+ picture, the bitmap entry goes and the file is decoded again.
    TGraphic* picture = a->GetImage(ikGPGraphic);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Is<TGPGraphic>(picture));
    EXPECT_EQ(rig.Source.Removes, 1);
    EXPECT_EQ(rig.Source.Loads, 2);

    // The type comes from the name when the element gives none.
    TOwned<TSkinImageRef> c(New<TSkinImageRef>(&rig.Source, nullptr));
    c->Name = "..\\common\\x.y\\glyph.PNG";
    // The type is the text after the last dot, in the case it was written in. A dot counts only
    // after the last backslash or colon, so the dots in "x.y", "dir.v2" and "a.b:" belong to a
    // folder or drive and give no type.
    EXPECT_EQ(ExtractImageType(c->Name), "PNG");
    EXPECT_EQ(ExtractImageType("dir.v2\\noext"), "");
    EXPECT_EQ(ExtractImageType("c:file"), "");
    EXPECT_EQ(ExtractImageType("a.b:c"), "");
    c->Name.clear();
    // A reference without a name, or one without a source, has no image and raises no error.
    EXPECT_EQ(c->GetImage(ikBitmap), nullptr);
    TOwned<TSkinImageRef> sourceless(New<TSkinImageRef>());
    sourceless->Name = "img.bmp";
    EXPECT_EQ(sourceless->GetImage(ikBitmap), nullptr);
}

TEST(SkinImages, AMissingOrDamagedBitmapIsNoImageReportedOnceAndTriedAgain)
{
    TDebugOutputCapture debug;
    TRig rig;
    rig.Source.Damaged.insert("bad.bmp");
    // The first name is in no list of the source at all, while "bad.bmp" is there but cannot be
    // decoded. The second state has no width of its own and must look at the image to find one.
    auto missing = rig.Part("<Part><Graphic Name='gone.bmp'/><State Width='4' Height='4'/><State Left='0' Right='0'/></Part>");
    auto damaged = rig.Part("<Part><Graphic Name='bad.bmp'/><State Width='4' Height='4'/></Part>");
    auto canvas = Surface(8, 8);
    // The second round shows that a failure is not remembered as an answer: the file is asked for
    // again, but not reported again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(missing->StateAt(0)->Draw(canvas->Canvas(), Rect(0, 0, 8, 8)));
        EXPECT_FALSE(damaged->StateAt(0)->Draw(canvas->Canvas(), Rect(0, 0, 8, 8)));
        EXPECT_EQ(missing->StateAt(0)->GetBitmap(), nullptr);
        // Sizes and copies that look at the image do not fail either.
        Integer w, h;
        TSkinItemPart::GetImageSize(missing.get(), w, h);
        // The state gives its own width, so the size is known without the image.
        EXPECT_EQ(w, 4);
        // Here the width would have to come from the image, and without one it is 0.
        EXPECT_EQ(missing->StateAt(1)->GetWidth(), 0);
        TOwned<TSkinItemState> copy(New<TSkinItemState>(&rig.Item, missing.get()));
        // Copying a state and making the grayed copy may look at the image as well, and a missing
        // file must not stop them.
        copy->Assign(missing->StateAt(1));
        EXPECT_NE(missing->FindState(false, false, false), nullptr);
    }
    EXPECT_EQ(PaintedArea(*canvas, 0xFFFFFF), TRect());
    // Every request tried the file again; each name was reported once.
    EXPECT_GE(rig.Source.Loads, 8);
    std::vector<AnsiString> lines = TDebugOutputCapture::Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("gone.bmp"), AnsiString::npos);
    EXPECT_NE(lines[0].find("cannot find"), AnsiString::npos);
    EXPECT_NE(lines[1].find("bad.bmp"), AnsiString::npos);
    // After a reload the failure is reported again, once; a file that appears is then used.
    rig.Source.Reload();
    missing->StateAt(0)->GetBitmap();
    missing->StateAt(0)->GetBitmap();
    EXPECT_EQ(TDebugOutputCapture::Lines().size(), 3u);
    // No second Reload is needed, because a failed load leaves nothing in the cache that could
    // hide the new file.
    rig.Source.Files["gone.bmp"] = SolidBitmap(4, 4, clLime);
    EXPECT_TRUE(missing->StateAt(0)->Draw(canvas->Canvas(), Rect(0, 0, 8, 8)));
    EXPECT_EQ(Px(*canvas, 3, 3), COLORREF(clLime));
}

TEST(SkinImages, OpaqueDrawingNeverChangesTheSharedImage)
{
    // A 32-bit image whose pixels are half transparent (premultiplied dark red, alpha 128).
    TRig rig;
    // The colour has its red in the lowest byte, so 0x000080 is red 128. That is already the
    // premultiplied value for alpha 128.
    TOwned<TBitmap> image = SolidBitmap(8, 8, 0x000080);
    SetBitmapAlpha(image.get(), 128);
    // The source owns the bitmap from here on and image is empty, so the test looks at the picture
    // through the cache below.
    rig.Source.Files["glass.bmp"] = std::move(image);
    auto opaque = rig.Part("<Part><Graphic Name='glass.bmp'/><State Width='8' Height='8'/></Part>");
    auto blended = rig.Part("<Part TransparentMode='Alpha'><Graphic Name='glass.bmp'/><State Width='8' Height='8'/></Part>");

    auto a = Surface(8, 8);
    ASSERT_TRUE(opaque->StateAt(0)->Draw(a->Canvas(), Rect(0, 0, 8, 8)));
    // An opaque draw copies the stored colour as it is: no white is mixed in and the alpha becomes
    // 255.
    EXPECT_EQ(Px(*a, 4, 4), COLORREF(0x000080));
    EXPECT_EQ(AlphaAt(*a, 4, 4), 255);
    // The cached image keeps its alpha for the part that blends it.
    auto* shared = dynamic_cast<TBitmap*>(rig.Source.FindImage("glass.bmp")->Graphic());
    ASSERT_NE(shared, nullptr);
    // Had the opaque draw set the alpha in the cached image itself, this would be 255 and the
    // blended part would lose its transparency.
    EXPECT_EQ(AlphaAt(*shared, 4, 4), 128);
    auto b = Surface(8, 8);
    ASSERT_TRUE(blended->StateAt(0)->Draw(b->Canvas(), Rect(0, 0, 8, 8)));
    // Over white, blending adds 255 * (255 - 128) / 255 = 127 to each channel. Green comes to
    // about 127 and red to about 128 + 127 = 255, and the limits below leave room for rounding.
    COLORREF mixed = Px(*b, 4, 4);
    EXPECT_GT(GetGValue(mixed), 100);   // the white background shows through
    EXPECT_GT(GetRValue(mixed), 150);
    // The opaque form is made once per image and shared by the parts that draw opaque.
    auto again = rig.Part("<Part TransparentMode='Mask'><Graphic Name='glass.bmp'/><State Width='8' Height='8'/></Part>");
    // Mask draws through the same opaque form as Opaque. Only the Alpha part gets the cached image
    // itself.
    EXPECT_EQ(again->StateAt(0)->GetBitmap(), opaque->StateAt(0)->GetBitmap());
    EXPECT_NE(opaque->StateAt(0)->GetBitmap(), shared);
    EXPECT_EQ(blended->StateAt(0)->GetBitmap(), shared);
    // A 24-bit image needs no opaque form.
    rig.Source.Files["flat.bmp"] = SolidBitmap(4, 4, clRed);
    // The format has to change before the first load, while the bitmap still lies among the
    // source's files.
    rig.Source.Files["flat.bmp"]->SetPixelFormat(pf24bit);
    auto flat = rig.Part("<Part><Graphic Name='flat.bmp'/><State Width='4' Height='4'/></Part>");
    // This call also puts the image into the cache, which FindImage only searches, so it has to
    // come first.
    TBitmap* flatBitmap = flat->StateAt(0)->GetBitmap();
    ASSERT_NE(rig.Source.FindImage("flat.bmp"), nullptr);
    EXPECT_EQ(flatBitmap, rig.Source.FindImage("flat.bmp")->Graphic());
}

TEST(SkinImages, RectanglesOutsideTheImageDrawNothingFromTheFirstDrawOn)
{
    struct Case {
        const char* state;
        TRect after;   // the rectangle once checked
    };
    // The image is 16 x 16, so 17 in either direction and a left edge of -1 fall outside, and the
    // whole rectangle is emptied instead of being cut to fit. The inverted one is empty already
    // and keeps its numbers. In the last case 2147483600 + 100 passes INT32_MAX, and the check
    // must not be misled by the sum.
    const Case cases[] = {
        {"<State Left='0' Top='0' Width='17' Height='16'/>", TRect()},
        {"<State Left='0' Top='0' Width='16' Height='17'/>", TRect()},
        {"<State Left='-1' Top='0' Width='4' Height='4'/>", TRect()},
        {"<State Left='10' Top='0' Right='5' Height='4'/>", TRect(10, 0, 5, 4)},   // inverted: empty
        {"<State Left='2147483600' Top='0' Width='100' Height='4'/>", TRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        TRig rig;
        auto part = rig.Part(AnsiString("<Part><Graphic Name='img.bmp'/>") + c.state + "</Part>");
        // The grayed copy holds the rectangle as it was read, so it has to pass the check itself
        // when it is drawn.
        TSkinItemState* grayed = part->FindState(false, false, false);   // copied before any check
        ASSERT_NE(grayed, nullptr);
        auto canvas = Surface(40, 40);
        // Draw says whether anything was painted, and the untouched white surface below confirms
        // the answer.
        EXPECT_FALSE(part->StateAt(0)->Draw(canvas->Canvas(), Rect(0, 0, 40, 40)));
        EXPECT_FALSE(grayed->Draw(canvas->Canvas(), Rect(0, 0, 40, 40)));
        EXPECT_EQ(PaintedArea(*canvas, 0xFFFFFF), TRect());
        // The check stores its result in the state, so later calls see the emptied rectangle.
        EXPECT_EQ(part->StateAt(0)->GetRect(), c.after);
        EXPECT_TRUE(part->StateAt(0)->IsEmpty());
    }
}
