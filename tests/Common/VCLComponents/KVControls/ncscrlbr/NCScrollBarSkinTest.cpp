// The product's own skin ("Skin\ENG" beside the test program) through the one SkinEngine: a
// scroll bar resolves "ScrollBar" and "SizeGrid" from it, becomes active only then, and prints
// its bars and grip from the skin's cells in the state of each part.
#include "NCScrollBarTestSupport.h"

#include "TestGraphics.h"

namespace {

// Colours of the shipped cells (ScrollBar.bmp and SizeGrid.bmp): the arrow buttons' plate in the
// states normal, hot, pressed and disabled, the thumbs' plate likewise, and the tracks' ground.
constexpr COLORREF ButtonPlate[] = {RGB(0x27, 0x2b, 0x33), RGB(0x38, 0x3e, 0x4a), RGB(0x1f, 0x7a, 0xcc),
                                    RGB(0x1f, 0x22, 0x28)};
constexpr COLORREF ThumbPlate[] = {RGB(0x4a, 0x51, 0x60), RGB(0x5e, 0x66, 0x77), RGB(0x3d, 0xa5, 0xf4),
                                   RGB(0x30, 0x34, 0x3d)};
constexpr COLORREF TrackGround = RGB(0x1b, 0x1e, 0x24);
constexpr COLORREF GripGround = RGB(0x1b, 0x1e, 0x24);

// The window as WM_PRINT paints it, frame and bars, on a white ground.
std::unique_ptr<TBitmap> Printed(HWND wnd)
{
    RECT r;
    GetWindowRect(wnd, &r);
    auto b = Surface(r.right - r.left, r.bottom - r.top, clWhite);
    SendMessageA(wnd, WM_PRINT, reinterpret_cast<WPARAM>(b->Canvas()->Handle()), PRF_NONCLIENT);
    return b;
}

// Drops every loaded skin file when the test ends: the next test starts from an empty engine.
struct TShippedSkinSelected {
    bool Selected = SkinEngine->SelectSkin("ENG");
    ~TShippedSkinSelected() { SkinEngine->Reload(0, 0, false); }
};

} // namespace

TEST(NCScrollBarSkin, TheShippedSkinsBarsAndGripPrintThroughTheEngine)
{
    TShippedSkinSelected skin;
    ASSERT_TRUE(skin.Selected);
    TScrollWindow w(WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, 0, 240, 300);
    w.SetInfo(SB_VERT, 0, 99, 10, 0);
    w.SetInfo(SB_HORZ, 0, 99, 100, 0);   // the page takes the whole range: not scrollable
    TOwned<TDesigningOwner> owner(New<TDesigningOwner>());
    TOwned<TNCScrollBar> sb(New<TNCScrollBar>(owner.get()));
    sb->AttachWindow(w.Wnd, true);
    // Active because the skin has the item, not because a test said so.
    ASSERT_TRUE(sb->HookData.Active);
    EXPECT_EQ(sb->ScrollBarItem, SkinEngine->GetItem("ScrollBar"));
    EXPECT_EQ(sb->SizeGridItem, SkinEngine->GetItem("SizeGrid"));
    sb->Recalc(1);
    sb->Recalc(0);
    const TRect v = sb->VertRect, h = sb->HorzRect, g = sb->GripRect;
    const int arrowV = sb->Metrics[1].ArrowSize, arrowH = sb->Metrics[0].ArrowSize;
    ASSERT_GT(v.Height(), 4 * arrowV);
    ASSERT_TRUE(sb->Metrics[1].Scrollable);
    ASSERT_FALSE(sb->Metrics[0].Scrollable);
    ASSERT_GE(sb->Metrics[1].ThumbSize, 12);

    // A point on the up button's plate beside its glyph, on the thumb's plate above its grip, on
    // the track below the thumb; on the left button's plate and where a thumb would be.
    const TPoint upPlate(v.left + 2, v.top + arrowV / 2);
    const TPoint thumbPlate((v.left + v.right) / 2, v.top + arrowV + sb->Metrics[1].ThumbPos + 4);
    const TPoint vertTrack((v.left + v.right) / 2, v.bottom - arrowV - 4);
    const TPoint leftPlate(h.left + arrowH / 2, h.top + 2);
    const TPoint horzTrack(h.left + arrowH + 6, (h.top + h.bottom) / 2);

    struct Case {
        const char* Name;
        Integer Hot, Pressed;
        int Up, Thumb;   // the state index each plate shows
    };
    const Case cases[] = {
        {"nothing hot", npNone, npNone, 0, 0},
        {"thumb hot", npVertThumb, npNone, 0, 1},
        {"thumb pressed", npVertThumb, npVertThumb, 0, 2},
        {"up arrow hot", npUpArrow, npNone, 1, 0},
        {"up arrow pressed", npUpArrow, npUpArrow, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        sb->HotPart = c.Hot;
        sb->PressedPart = c.Pressed;
        auto b = Printed(w.Wnd);
        EXPECT_EQ(Px(*b, upPlate.x, upPlate.y), ButtonPlate[c.Up]);
        EXPECT_EQ(Px(*b, thumbPlate.x, thumbPlate.y), ThumbPlate[c.Thumb]);
        EXPECT_EQ(Px(*b, vertTrack.x, vertTrack.y), TrackGround);
        // The bar that cannot scroll: disabled arrows and no thumb.
        EXPECT_EQ(Px(*b, leftPlate.x, leftPlate.y), ButtonPlate[3]);
        EXPECT_EQ(Px(*b, horzTrack.x, horzTrack.y), TrackGround);
    }
    sb->HotPart = sb->PressedPart = npNone;

    // The grip square: the skin's ground, and at the sizable window's corner the gripper in the
    // bottom-right corner.
    auto b = Printed(w.Wnd);
    EXPECT_EQ(Px(*b, g.left + 1, g.top + 1), GripGround);
    int gripperPixels = 0;
    for (int y = g.bottom - 12; y < g.bottom; ++y)
        for (int x = g.right - 12; x < g.right; ++x)
            gripperPixels += Px(*b, x, y) != GripGround;
    EXPECT_GT(gripperPixels, 0);
}

TEST(NCScrollBarSkin, TheItemsResolveAgainWhenTheSkinChangesOrTheirNamesDo)
{
    TScrollWindow w(WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, 240, 300);
    w.SetInfo(SB_VERT, 0, 99, 10, 0);
    TOwned<TDesigningOwner> owner(New<TDesigningOwner>());
    TOwned<TNCScrollBar> sb(New<TNCScrollBar>(owner.get()));
    // No skin loaded yet: inactive, the window draws its own bars.
    SkinEngine->Reload(0, 0, false);
    sb->AttachWindow(w.Wnd, true);
    EXPECT_FALSE(sb->HookData.Active);
    EXPECT_EQ(sb->ScrollBarItem, nullptr);

    TShippedSkinSelected skin;
    ASSERT_TRUE(skin.Selected);
    // The skin arrived: CM_SKINCHANGED resolves both items.
    SendMessageA(w.Wnd, CM_SKINCHANGED, 0, 0);
    EXPECT_TRUE(sb->HookData.Active);
    EXPECT_EQ(sb->ScrollBarItem, SkinEngine->GetItem("ScrollBar"));
    EXPECT_EQ(sb->SizeGridItem, SkinEngine->GetItem("SizeGrid"));

    struct Case {
        const char* SkinName;
        const char* SizeGridName;
        bool Active;
        bool Grip;
    };
    const Case cases[] = {
        {"NoSuchItem", "SizeGrid", false, true},
        {"ScrollBar", "NoSuchItem", true, false},
        {"ScrollBar", "SizeGrid", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.SkinName + AnsiString(" / ") + c.SizeGridName);
        sb->SetSkinName(c.SkinName);
        sb->SetSizeGridSkinName(c.SizeGridName);
        EXPECT_EQ(sb->HookData.Active != FALSE, c.Active);
        EXPECT_EQ(sb->SizeGridItem != nullptr, c.Grip);
    }
    // Enabled off and on again follows the resolved item.
    sb->SetEnabled(false);
    EXPECT_FALSE(sb->HookData.Active);
    sb->SetEnabled(true);
    EXPECT_TRUE(sb->HookData.Active);
}
