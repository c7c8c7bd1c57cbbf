// The skinned panel, button and edit with the product's own skin, put together as the browser
// window's navigation bar puts them: what each shows is compared with the skin's states drawn
// the same way on a bitmap.
#include "KVEdit.h"
#include "KVPanel.h"
#include "KVSkinButton.h"
#include "SkinControlsTestSupport.h"

#include <cstdlib>

namespace {

// The skin "ENG" beside the program made the engine's skin, "MediaLib.xml" loaded as the
// browser loads it; the engine emptied again afterwards.
class TShippedSkinInUse {
public:
    TShippedSkinInUse()
    {
        SkinEngine->SetSkinFolder(TKVFileSkinReader::ProgramFolder() + L"Skin\\ENG");
        SkinEngine->Reload(0, 0, true);
        MediaLibLoaded = SkinEngine->LoadSkinFile("MediaLib.xml");
    }
    ~TShippedSkinInUse() { SkinEngine->Reload(0, 0, false); }
    TShippedSkinInUse(const TShippedSkinInUse&) = delete;
    TShippedSkinInUse& operator=(const TShippedSkinInUse&) = delete;

    bool MediaLibLoaded = false;
};

// What a window shows in rect (coordinates of its client area, or of its whole window rectangle
// when whole), after pending paints.
std::unique_ptr<TBitmap> Shown(HWND wnd, const TRect& rect, bool whole = false)
{
    RedrawWindow(wnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | (whole ? RDW_FRAME | RDW_INVALIDATE : 0));
    auto b = Surface(rect.Width(), rect.Height(), clFuchsia);
    HDC dc = whole ? GetWindowDC(wnd) : GetDC(wnd);
    BitBlt(b->Canvas()->Handle(), 0, 0, rect.Width(), rect.Height(), dc, rect.left, rect.top, SRCCOPY);
    ReleaseDC(wnd, dc);
    return b;
}

// The pixels of shown that differ from expected (at an offset into it) by more than 2 in a
// channel (alpha blending may round differently on the screen), where inside(x, y) says.
template <class Inside>
int Differing(TBitmap& shown, TBitmap& expected, TPoint offset, Inside inside)
{
    int n = 0;
    for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x) {
            if (!inside(x, y))
                continue;
            const COLORREF a = Px(shown, x, y), b = Px(expected, x + offset.x, y + offset.y);
            n += std::abs(GetRValue(a) - GetRValue(b)) > 2 || std::abs(GetGValue(a) - GetGValue(b)) > 2 ||
                 std::abs(GetBValue(a) - GetBValue(b)) > 2;
        }
    return n;
}

int Differing(TBitmap& shown, TBitmap& expected, TPoint offset = TPoint(0, 0))
{
    return Differing(shown, expected, offset, [](int, int) { return true; });
}

// A panel's face as its paint makes it: its colour, state 0 of its part stretched over it.
std::unique_ptr<TBitmap> PanelFace(TKVPanel* panel)
{
    auto b = Surface(panel->ClientWidth(), panel->ClientHeight(), panel->Color());
    TSkinItemPart::GetState(panel->Part(), 0)->Draw(b->Canvas(), Rect(0, 0, b->Width(), b->Height()));
    return b;
}

// The navigation bar along the top of a form 300 wide.
TKVPanel* NavBar(TForm* form)
{
    TKVPanel* nav = New<TKVPanel>(form);
    nav->SetBounds(0, 0, 300, 27);
    nav->SetSkinName("NavPanel");
    nav->SetParent(form);
    return nav;
}

} // namespace

TEST(ShippedSkinControls, PanelsDrawTheirItemsFace)
{
    TShippedSkinInUse skin;
    ASSERT_TRUE(skin.MediaLibLoaded);
    TOwned<TForm> form = ShownForm(300, 100, clLime);
    // A new panel takes "Panel" by itself; the navigation bar names its own item.
    TKVPanel* plain = New<TKVPanel>(form.get());
    plain->SetBounds(0, 40, 300, 50);
    plain->SetParent(form.get());
    TKVPanel* nav = NavBar(form.get());
    struct Case {
        TKVPanel* panel;
        const char* item;
    };
    for (const Case& c : {Case{plain, "Panel"}, Case{nav, "NavPanel"}}) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(c.panel->SkinName(), c.item);
        ASSERT_EQ(c.panel->Part(), SkinEngine->GetPart(c.item, 0));
        ASSERT_NE(c.panel->Part(), nullptr);
        EXPECT_EQ(c.panel->Color(), static_cast<TColor>(0x443832));   // the state's colour
        EXPECT_FALSE(c.panel->Transparent());
        auto shown = Shown(c.panel->Handle(), c.panel->ClientRect());
        auto face = PanelFace(c.panel);
        EXPECT_EQ(Differing(*shown, *face), 0);
    }
}

TEST(ShippedSkinControls, TheAddressBoxShowsItsFrameOverTheBarAndAWhiteField)
{
    TShippedSkinInUse skin;
    ASSERT_TRUE(skin.MediaLibLoaded);
    TOwned<TForm> form = ShownForm(300, 60, clLime);
    TKVPanel* nav = NavBar(form.get());
    // The address box as the browser window makes it.
    TKVEdit* edit = New<TKVEdit>(form.get());
    edit->SetAutoSize(false);
    edit->SetBounds(110, 3, 180, 21);
    edit->SetSkinName("AddressEdit");
    edit->SetBorderColor(clWhite);
    edit->SetTransparent(true);
    edit->SetCtl3D(true);
    edit->SetDoubleBuffered(true);
    edit->SetColor(clWhite);
    edit->SetParent(nav);
    edit->HandleNeeded();
    SetFocus(form->Handle());
    Pump(20);
    ASSERT_EQ(edit->SkinItem(), SkinEngine->GetItem("AddressEdit"));
    ASSERT_NE(edit->FramePart(), nullptr);
    EXPECT_TRUE(edit->Transparent());   // its corners are keyed
    EXPECT_EQ(edit->FrameOffset(), TPoint(2, 2));

    // The bar with state 0 of the box drawn over it where the box is: the keyed corners show the
    // bar, the frame and the field the box's state.
    auto expected = PanelFace(nav);
    TSkinItemPart* part = edit->FramePart();
    const TRect box = edit->BoundsRect();
    ASSERT_TRUE(TSkinItemPart::GetState(part, 0)->Draw(expected->Canvas(), box));
    const int w = edit->Width(), h = edit->Height();
    auto frame = Shown(edit->Handle(), Rect(0, 0, w, h), true);
    EXPECT_EQ(Differing(*frame, *expected, box.TopLeft(),
                        [&](int x, int y) { return x < 2 || y < 2 || x >= w - 2 || y >= h - 2; }),
              0);
    // A corner keyed away shows the bar, not the key colour.
    EXPECT_NE(Px(*frame, 0, 0), RGBOf(part->TransparentColor));
    // Unfocused and empty, the field behind the text is the state's interior: white.
    auto field = Shown(edit->Handle(), edit->ClientRect());
    EXPECT_EQ(Px(*field, field->Width() / 2, field->Height() / 2), RGBOf(clWhite));
    EXPECT_EQ(Differing(*field, *expected, TPoint(box.left + 2, box.top + 2)), 0);
}

TEST(ShippedSkinControls, TheBackButtonsGlyphFollowsTheButtonsCondition)
{
    TShippedSkinInUse skin;
    ASSERT_TRUE(skin.MediaLibLoaded);
    TOwned<TForm> form = ShownForm(300, 60, clLime);
    TKVPanel* nav = NavBar(form.get());
    // The back button as the browser window makes it.
    TKVSkinButton* back = New<TKVSkinButton>(form.get());
    back->SetBounds(4, 3, 20, 20);
    back->SetGlyphSkinName("btnBrowser_GoBackIcon");
    back->SetEnableFadeEffect(false);
    back->SetParent(nav);
    TSkinItemPart* glyph = back->GlyphSkin().Part;
    ASSERT_EQ(glyph, SkinEngine->GetPart("btnBrowser_GoBackIcon", 0));
    ASSERT_NE(glyph, nullptr);
    ASSERT_EQ(glyph->GetStateCount(), 4);

    const TPoint press(14, 13);   // the button's middle on the bar
    struct Case {
        const char* condition;
        std::function<void()> make;
        Integer state;   // the glyph state drawn
    };
    const Case cases[] = {
        {"normal", [] {}, 0},
        {"hot", [&] { back->Perform(CM_MOUSEENTER, 0, 0); }, 1},
        {"pressed",
         [&] { SendMessageA(nav->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(press.x, press.y)); }, 2},
        {"released",
         [&] {
             SendMessageA(nav->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(press.x, press.y));
             back->Perform(CM_MOUSELEAVE, 0, 0);
         },
         0},
        {"disabled", [&] { back->SetEnabled(false); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        c.make();
        // The bar, and the glyph's state at its place in the button (pressed: one pixel right
        // and down).
        TPoint at, textAt;
        TSize text;
        back->CalcLayout(back->ClientRect(), at, textAt, text);
        auto expected = PanelFace(nav);
        ASSERT_TRUE(TSkinItemState::DrawAt(glyph->StateAt(c.state), expected->Canvas(), back->Left() + at.x,
                                           back->Top() + at.y));
        auto shown = Shown(nav->Handle(), back->BoundsRect());
        EXPECT_EQ(Differing(*shown, *expected, back->BoundsRect().TopLeft()), 0);
    }
}
