// The skinned panel on real windows: its face from the skin, a see-through part showing the
// parent, skin changes, and what a form stream keeps of it.
#include "KVPanel.h"
#include "SkinControlsTestSupport.h"

namespace {

// Item "Face": part 0 red, part 1 blue (language 2052 maps part 0 to 1); item "Keyed": left
// half magenta (see-through), right half red.
void WritePanelSkin(TTestSkin& skin)
{
    skin.Image("Face.bmp", {clRed, clBlue}, 16, 16);
    TOwned<TBitmap> keyed(New<TBitmap>());
    keyed->SetPixelFormat(pf24bit);
    keyed->SetSize(16, 16);
    keyed->Canvas()->Brush()->SetColor(clFuchsia);
    keyed->Canvas()->FillRect(Rect(0, 0, 8, 16));
    keyed->Canvas()->Brush()->SetColor(clRed);
    keyed->Canvas()->FillRect(Rect(8, 0, 16, 16));
    skin.Image("Keyed.bmp", keyed.get());
    skin.File("Controls.xml", R"(
      <Item name="Face"><Graphic Name="Face.bmp"/>
        <MapList><Map Id="0" LangId="2052" Mapto="1"/></MapList>
        <Part id="0"><State Left="0" Top="0" Width="16" Height="16"><Color>clYellow</Color></State></Part>
        <Part id="1"><State Left="16" Top="0" Width="16" Height="16"/></Part>
      </Item>
      <Item name="Keyed"><Graphic Name="Keyed.bmp"/>
        <Part id="0" TransparentColor="clFuchsia"><State Left="0" Top="0" Width="16" Height="16"/></Part>
      </Item>)");
    skin.Use();
}

// A panel of 100 x 60 at (10, 10) on the form.
TKVPanel* NewPanel(TForm* form, const char* skinName)
{
    TKVPanel* panel = New<TKVPanel>(form);
    panel->SetBounds(10, 10, 100, 60);
    panel->SetSkinName(skinName);
    panel->SetParent(form);
    return panel;
}

// Counts the bytes of name in a form stream: how often a property of that name was written.
int Written(const AnsiString& stream, const AnsiString& name)
{
    const AnsiString key = AnsiString(1, static_cast<char>(name.size())) + name;
    int n = 0;
    for (size_t at = stream.find(key); at != AnsiString::npos; at = stream.find(key, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(SkinnedPanel, PaintsStateZeroOfItsPartAndFollowsTheLanguage)
{
    TTestSkin skin;
    WritePanelSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TKVPanel* panel = NewPanel(form.get(), "Face");
    ASSERT_NE(panel->Part(), nullptr);
    EXPECT_EQ(panel->Color(), clYellow);   // state 0's colour
    EXPECT_FALSE(panel->Transparent());
    EXPECT_EQ(WindowPixel(panel->Handle(), 50, 30), RGBOf(clRed));

    // A language whose map shows part 1: nothing changes until the skin-change message.
    {
        TSkinLanguage chinese(2052);
        EXPECT_EQ(WindowPixel(panel->Handle(), 50, 30), RGBOf(clRed));
        panel->Perform(CM_SKINCHANGED, 0, 0);
        ASSERT_NE(panel->Part(), nullptr);
        EXPECT_EQ(panel->Part()->Id, 1);
        EXPECT_EQ(WindowPixel(panel->Handle(), 50, 30), RGBOf(clBlue));
    }
    panel->Perform(CM_SKINCHANGED, 0, 0);
    EXPECT_EQ(WindowPixel(panel->Handle(), 50, 30), RGBOf(clRed));
}

TEST(SkinnedPanel, AKeyedPartShowsTheParentThrough)
{
    TTestSkin skin;
    WritePanelSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100, clLime);
    TKVPanel* panel = NewPanel(form.get(), "Keyed");
    EXPECT_TRUE(panel->Transparent());
    EXPECT_TRUE(panel->DoubleBuffered());
    // Stretched over 100 x 60: the keyed half shows the form, the other half the part.
    EXPECT_EQ(WindowPixel(panel->Handle(), 20, 30), RGBOf(clLime));
    EXPECT_EQ(WindowPixel(panel->Handle(), 80, 30), RGBOf(clRed));
    // The form's own colour comes through as it changes.
    form->SetColor(clBlue);
    panel->Invalidate();
    EXPECT_EQ(WindowPixel(panel->Handle(), 20, 30), RGBOf(clBlue));

    // Another part, opaque, leaves the panel see-through and double-buffered: that is never
    // set back by the skin.
    panel->SetSkinName("Face");
    EXPECT_FALSE(panel->Transparent());
    EXPECT_TRUE(panel->DoubleBuffered());
}

TEST(SkinnedPanel, WithoutAnItemItPaintsItsColourOnly)
{
    TTestSkin skin;
    WritePanelSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TKVPanel* panel = New<TKVPanel>(form.get());
    panel->SetBounds(10, 10, 100, 60);
    panel->SetParentColor(false);
    panel->SetColor(clTeal);
    panel->SetSkinName("NoSuchItem(3)");
    panel->SetParent(form.get());
    EXPECT_EQ(panel->Part(), nullptr);
    EXPECT_EQ(panel->SkinName(), "NoSuchItem(3)");
    EXPECT_EQ(panel->PartIndex(), 3);
    EXPECT_EQ(panel->Color(), clTeal);
    EXPECT_EQ(WindowPixel(panel->Handle(), 50, 30), RGBOf(clTeal));
    // The system's erase never runs: the message is answered whatever the panel is.
    EXPECT_EQ(SendMessageA(panel->Handle(), WM_ERASEBKGND, 0, 0), 1);
}

TEST(SkinnedPanel, TheSameReferenceIsNotResolvedAgain)
{
    TTestSkin skin;
    WritePanelSkin(skin);
    TOwned<TForm> form = ShownForm(200, 100);
    TKVPanel* panel = New<TKVPanel>(form.get());
    panel->SetSkinName("Face");
    EXPECT_EQ(panel->Color(), clYellow);
    panel->SetColor(clNavy);
    panel->SetSkinName("Face");                 // the same text: nothing happens
    EXPECT_EQ(panel->Color(), clNavy);
    panel->SetSkinName("Face(0)");              // another text for the same part: resolved again
    EXPECT_EQ(panel->Color(), clYellow);
    EXPECT_EQ(panel->SkinName(), "Face");
}

TEST(SkinnedPanel, FormStreamsKeepTheReferenceUnlessItIsTheDefault)
{
    TTestSkin skin;
    WritePanelSkin(skin);
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetName("frmPanels");
    TKVPanel* panel = New<TKVPanel>(form.get());
    panel->SetName("pnl");
    panel->SetParent(form.get());
    EXPECT_EQ(panel->SkinName(), "Panel");
    AnsiString stream = WriteForm(form.get());
    EXPECT_EQ(Written(stream, "SkinName"), 0);
    EXPECT_EQ(Written(stream, "Transparent"), 0);
    EXPECT_EQ(Written(stream, "ParentBackground"), 0);
    EXPECT_EQ(Written(stream, "UseDockManager"), 0);   // true by default

    panel->SetSkinName("Panel(1)");
    panel->SetTransparent(true);
    panel->SetUseDockManager(false);
    stream = WriteForm(form.get());
    EXPECT_EQ(Written(stream, "SkinName"), 1);
    EXPECT_NE(stream.find("Panel(1)"), AnsiString::npos);
    EXPECT_EQ(Written(stream, "Transparent"), 1);
    EXPECT_EQ(Written(stream, "ParentBackground"), 0);
    EXPECT_EQ(Written(stream, "UseDockManager"), 1);
}

TEST(SkinnedPanel, AFormResourceSetsTheReferenceAndTheLoadResolvesIt)
{
    TTestSkin skin;
    WritePanelSkin(skin);
    TOwned<TForm> form = LoadForm(R"(object frmPanels: TForm
  Left = 0
  Top = 0
  Width = 200
  Height = 100
  object pnl: TKVPanel
    Left = 4
    Top = 4
    Width = 50
    Height = 30
    SkinName = 'Keyed'
    Caption = 'nav'
  end
end
)");
    auto* panel = dynamic_cast<TKVPanel*>(form->FindComponent("pnl"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->SkinName(), "Keyed");
    EXPECT_EQ(panel->Caption(), "nav");
    EXPECT_TRUE(panel->Transparent());
    EXPECT_TRUE(panel->DoubleBuffered());
}
