// The product's own skin beside the test program, loaded the way the browser loads it at start:
// every item the controls ask for, the scroll bar's parts by role, and how the parts draw.
#include "SkinEngineTestSupport.h"
#include "StandardControls.h"

#include <gtest/gtest.h>

namespace {

// The browser's start: the folder "Skin" of the (empty) current directory, then the skin "ENG"
// of the program's folder, then "MediaLib.xml" from it.
struct TShippedSkin {
    TSkinFolders Folders;
    TOwned<TKVSkinEngine> Engine = NewEngine();
    bool Selected = false;
    bool MediaLibLoaded = false;

    TShippedSkin()
    {
        Engine->SetSkinFolder(AnsiString("Skin"));
        Selected = Engine->SelectSkin("ENG");
        MediaLibLoaded = Engine->LoadSkinFile("MediaLib.xml");
    }
};

// Every item a control of the product asks for, with the number of states of each part.
struct TItemSpec {
    const char* Name;
    std::vector<Integer> States;   // per part, ids 0, 1, 2 ...
};
const TItemSpec ShippedItems[] = {
    {"ScrollBar", {4, 4, 4, 1, 4, 4, 4, 4, 4, 4, 1, 4, 4, 4}},
    {"SizeGrid", {1, 2}},
    {"Panel", {1}},
    {"Edit", {4}},
    {"NavPanel", {1}},
    {"AddressEdit", {4}},
    {"btnBrowser_GoBackIcon", {4}},
    {"btnBrowser_GoForwardIcon", {4}},
    {"btnMediaLib_GoHomeIcon", {4}},
    {"btnBrowser_RefreshIcon", {4}},
    {"btnMediaLib_FavIcon", {4}},
    {"btnMediaLib_MenuBack", {1}},
    {"btnMediaLib_MenuItem", {2}},
    {"btnMediaLib_MenuIcon", {2}},
    {"btnMediaLib_MenuCheck", {2}},
};

// The navigation bar's plain colour, on which the glyphs and the address box sit.
constexpr TColor PanelColour = 0x443832;

// A pixel of a 24- or 32-bit bitmap, read from its rows: the colour and the alpha (255 for 24 bits).
struct TPixel {
    COLORREF Colour;
    BYTE Alpha;
};
TPixel PixelOf(TBitmap& b, int x, int y)
{
    const BYTE* p = static_cast<const BYTE*>(b.ScanLine(y));
    if (b.PixelFormat() == pf32bit)
        return {RGB(p[x * 4 + 2], p[x * 4 + 1], p[x * 4]), p[x * 4 + 3]};
    return {RGB(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]), 255};
}

// Calls f with every part of every shipped item and the part's description.
void ForEachShippedPart(TKVSkinEngine& engine, const std::function<void(TSkinItemPart*, const AnsiString&)>& f)
{
    for (const TItemSpec& spec : ShippedItems) {
        TSkinItem* item = engine.GetItem(spec.Name);
        for (Integer id = 0; id < static_cast<Integer>(spec.States.size()); ++id) {
            TSkinItemPart* part = item ? item->GetPart(id) : nullptr;
            if (part)
                f(part, Format("%s(%d)", spec.Name, id));
        }
    }
}

// The states of a part a control can show: its own, and the grayed copy a disabled control gets
// when the part has no state for it.
std::vector<TSkinItemState*> DrawnStates(TSkinItemPart* part)
{
    std::vector<TSkinItemState*> states;
    for (Integer i = 0; i < part->GetStateCount(); ++i)
        states.push_back(part->StateAt(i));
    TSkinItemState* disabled = part->FindState(false, false, false);
    if (std::find(states.begin(), states.end(), disabled) == states.end())
        states.push_back(disabled);
    return states;
}

// The extent of the pixels of a cell whose alpha is above half: per row (from the first to the
// last column inked) or per column.
struct TInk {
    int First = -1, Last = -1;   // rows (or columns) that have ink
    int FirstSpan = 0, LastSpan = 0;   // the ink's extent across the first and the last of them
};
TInk InkExtent(TBitmap& b, const TRect& cell, bool byRows)
{
    TInk ink;
    const int lines = byRows ? cell.Height() : cell.Width();
    const int across = byRows ? cell.Width() : cell.Height();
    for (int i = 0; i < lines; ++i) {
        int lo = -1, hi = -1;
        for (int j = 0; j < across; ++j) {
            int x = cell.left + (byRows ? j : i), y = cell.top + (byRows ? i : j);
            if (PixelOf(b, x, y).Alpha > 128) {
                if (lo < 0)
                    lo = j;
                hi = j;
            }
        }
        if (lo < 0)
            continue;
        if (ink.First < 0) {
            ink.First = i;
            ink.FirstSpan = hi - lo + 1;
        }
        ink.Last = i;
        ink.LastSpan = hi - lo + 1;
    }
    return ink;
}

// How many separate runs of ink a line through the middle of the cell crosses.
int InkRuns(TBitmap& b, const TRect& cell, bool vertical)
{
    int runs = 0;
    bool in = false;
    const int n = vertical ? cell.Height() : cell.Width();
    for (int i = 0; i < n; ++i) {
        int x = vertical ? cell.left + cell.Width() / 2 : cell.left + i;
        int y = vertical ? cell.top + i : cell.top + cell.Height() / 2;
        bool inked = PixelOf(b, x, y).Alpha > 128;
        runs += inked && !in;
        in = inked;
    }
    return runs;
}

} // namespace

TEST(ShippedSkin, EveryItemTheControlsAskForResolvesFromTheTwoStartFiles)
{
    TShippedSkin skin;
    EXPECT_TRUE(skin.Selected);
    EXPECT_TRUE(skin.MediaLibLoaded);
    for (const TItemSpec& spec : ShippedItems) {
        SCOPED_TRACE(spec.Name);
        TSkinItem* item = skin.Engine->GetItem(spec.Name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetPartCount(), static_cast<Integer>(spec.States.size()));
        for (Integer id = 0; id < static_cast<Integer>(spec.States.size()); ++id) {
            SCOPED_TRACE(id);
            TSkinItemPart* part = skin.Engine->GetPart(spec.Name, id);
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->GetStateCount(), spec.States[static_cast<size_t>(id)]);
            EXPECT_NE(part->GetImageRef(), nullptr);
        }
    }
    // Nothing was loaded on demand: the two files define them all.
    ASSERT_EQ(skin.Engine->Files()->Count(), 2);
    EXPECT_EQ(skin.Engine->Files()->Items(0)->FileName(), "Controls");
    EXPECT_EQ(skin.Engine->Files()->Items(1)->FileName(), "MediaLib.xml");
}

TEST(ShippedSkin, TheScrollBarsPartsFollowItsRoles)
{
    TShippedSkin skin;
    // Horizontal 0-6, vertical 7-13: first arrow button, thumb, second arrow button, track, first
    // arrow glyph, second arrow glyph, thumb grip.
    const char* names[] = {"LeftButton", "HorzThumb", "RightButton", "HorzTrack", "LeftArrow", "RightArrow",
                           "HorzThumbGrip", "UpButton", "VertThumb", "DownButton", "VertTrack", "UpArrow",
                           "DownArrow", "VertThumbGrip"};
    for (Integer id = 0; id < 14; ++id) {
        SCOPED_TRACE(id);
        TSkinItemPart* part = skin.Engine->GetPart("ScrollBar", id);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->Name, names[id]);
        EXPECT_EQ(part->Position()->IsGiven(), false);
    }
    // The arrows point the way of their role: the tip is the narrow end of the chevron.
    struct Arrow {
        Integer Id;
        bool ByRows;       // up and down arrows are measured row by row
        bool TipFirst;     // the tip is at the top or the left
    };
    for (Arrow a : {Arrow{4, false, true}, Arrow{5, false, false}, Arrow{11, true, true}, Arrow{12, true, false}}) {
        SCOPED_TRACE(a.Id);
        TSkinItemState* state = TSkinItem::GetPartState(skin.Engine->GetItem("ScrollBar"), a.Id, 0);
        ASSERT_NE(state, nullptr);
        TBitmap* image = state->GetBitmap();
        ASSERT_NE(image, nullptr);
        TInk ink = InkExtent(*image, state->GetRect(), a.ByRows);
        ASSERT_GE(ink.First, 0);
        if (a.TipFirst) {
            EXPECT_LT(ink.FirstSpan, ink.LastSpan);
        } else {
            EXPECT_GT(ink.FirstSpan, ink.LastSpan);
        }
    }
    // Grip lines run across the thumb: upright on the horizontal thumb, flat on the vertical one.
    for (Integer id : {6, 13}) {
        SCOPED_TRACE(id);
        TSkinItemState* state = TSkinItem::GetPartState(skin.Engine->GetItem("ScrollBar"), id, 0);
        ASSERT_NE(state, nullptr);
        TBitmap* image = state->GetBitmap();
        ASSERT_NE(image, nullptr);
        const bool horizontalThumb = id == 6;
        EXPECT_GE(InkRuns(*image, state->GetRect(), !horizontalThumb), 2);
        EXPECT_EQ(InkRuns(*image, state->GetRect(), horizontalThumb), 1);
    }
}

TEST(ShippedSkin, TheMenuIconHasTwoStatesOfTheSharedPicture)
{
    TShippedSkin skin;
    TSkinItemPart* icon = skin.Engine->GetPart("btnMediaLib_MenuIcon", 0);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->GetStateCount(), 2);
    for (Integer i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TSkinItemState* state = icon->StateAt(i);
        EXPECT_FALSE(state->IsEmpty());
        EXPECT_NE(state->GetBitmap(), nullptr);
    }
    // The picture lies in the skins' shared folder, named relative to the skin's own.
    EXPECT_EQ(icon->GetImageRef()->Name, "..\\Common\\SiteIcon\\MediaSite.png");
    EXPECT_NE(skin.Engine->FindImage("..\\Common\\SiteIcon\\MediaSite.png"), nullptr);
}

TEST(ShippedSkin, EveryStateDrawsSomething)
{
    TShippedSkin skin;
    const TColor ground = static_cast<TColor>(RGB(1, 254, 3));   // a colour the skin does not use
    int drawn = 0;
    ForEachShippedPart(*skin.Engine, [&](TSkinItemPart* part, const AnsiString& where) {
        std::vector<TSkinItemState*> states = DrawnStates(part);
        for (size_t i = 0; i < states.size(); ++i) {
            SCOPED_TRACE(testing::Message() << where << " state " << i);
            TSkinItemState* state = states[i];
            ASSERT_NE(state, nullptr);
            const int w = state->GetWidth(), h = state->GetHeight();
            ASSERT_GT(w, 0);
            ASSERT_GT(h, 0);
            // At its own size, and stretched as a bar or a field is.
            for (TSize size : {TSize{w, h}, TSize{w * 3 + 7, h * 2 + 1}}) {
                auto surface = Surface(size.cx, size.cy, ground);
                EXPECT_TRUE(state->Draw(surface->Canvas(), Rect(0, 0, size.cx, size.cy)));
                EXPECT_FALSE(PaintedArea(*surface, ColorToRGB(ground)).IsEmpty());
            }
            ++drawn;
        }
    });
    EXPECT_GT(drawn, 60);
}

TEST(ShippedSkin, PixelsOutsideTheDrawnShapeKeepThePanelsColour)
{
    TShippedSkin skin;
    const COLORREF panel = ColorToRGB(PanelColour);
    int checked = 0;
    ForEachShippedPart(*skin.Engine, [&](TSkinItemPart* part, const AnsiString& where) {
        if (!TSkinItemPart::IsTransparent(part))
            return;
        const COLORREF key = ColorToRGB(part->TransparentColor) & 0xFFFFFF;
        for (Integer i = 0; i < part->GetStateCount(); ++i) {
            SCOPED_TRACE(testing::Message() << where << " state " << i);
            TSkinItemState* state = part->StateAt(i);
            TBitmap* image = state->GetBitmap();
            ASSERT_NE(image, nullptr);
            const TRect r = state->GetRect();
            auto surface = Surface(r.Width(), r.Height(), PanelColour);
            ASSERT_TRUE(state->Draw(surface->Canvas(), Rect(0, 0, r.Width(), r.Height())));
            int clear = 0;
            for (int y = 0; y < r.Height(); ++y)
                for (int x = 0; x < r.Width(); ++x) {
                    const TPixel source = PixelOf(*image, r.left + x, r.top + y);
                    const COLORREF shown = Px(*surface, x, y);
                    const bool seeThrough = part->TransparentMode == tkAlpha ? source.Alpha == 0 : source.Colour == key;
                    const bool solid = part->TransparentMode == tkAlpha ? source.Alpha == 255 : !seeThrough;
                    if (seeThrough) {
                        ++clear;
                        EXPECT_EQ(shown, panel) << x << "," << y;
                    } else if (solid) {
                        EXPECT_EQ(shown, source.Colour) << x << "," << y;
                    }
                    if (HasFailure())
                        return;
                }
            EXPECT_GT(clear, 0);
            ++checked;
        }
    });
    EXPECT_GT(checked, 40);
}

TEST(ShippedSkin, ApplyingAPartLeavesTheControlsBoundsAlone)
{
    TShippedSkin skin;
    TOwned<TPanel> parent(New<TPanel>(nullptr));
    parent->SetBounds(0, 0, 400, 60);
    int applied = 0;
    ForEachShippedPart(*skin.Engine, [&](TSkinItemPart* part, const AnsiString& where) {
        SCOPED_TRACE(where.c_str());
        for (TControl* control : {static_cast<TControl*>(New<TPanel>(parent.get())),
                                  static_cast<TControl*>(New<TEdit>(parent.get())),
                                  static_cast<TControl*>(New<TButton>(parent.get()))}) {
            control->SetParent(parent.get());
            control->SetBounds(37, 3, 121, 21);
            const TAnchors anchors = control->Anchors();
            part->ApplyToControl(control);
            EXPECT_EQ(control->BoundsRect(), TRect(37, 3, 158, 24));
            EXPECT_EQ(control->Anchors(), anchors);
            EXPECT_TRUE(control->Visible());
            EXPECT_TRUE(control->Enabled());
            Free(control);
        }
        ++applied;
    });
    EXPECT_EQ(applied, 29);
}

TEST(ShippedSkin, TheLookKeepsTextReadableAndStatesApart)
{
    TShippedSkin skin;
    auto luma = [](COLORREF c) { return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000; };
    // The middle of a state drawn as a field of 80 x 26.
    auto middle = [](TSkinItemState* state) {
        auto surface = Surface(80, 26, clFuchsia);
        state->Draw(surface->Canvas(), Rect(0, 0, 80, 26));
        return Px(*surface, 40, 13);
    };
    // White menu text needs dark rows; the black address text a light field.
    for (const char* dark : {"btnMediaLib_MenuBack", "btnMediaLib_MenuItem"}) {
        SCOPED_TRACE(dark);
        TSkinItemPart* part = skin.Engine->GetPart(dark, 0);
        ASSERT_NE(part, nullptr);
        for (Integer i = 0; i < part->GetStateCount(); ++i)
            EXPECT_LT(luma(middle(part->StateAt(i))), 100);
    }
    for (const char* light : {"AddressEdit", "Edit"}) {
        SCOPED_TRACE(light);
        TSkinItemPart* part = skin.Engine->GetPart(light, 0);
        ASSERT_NE(part, nullptr);
        for (Integer i = 0; i < 3; ++i)
            EXPECT_GT(luma(middle(part->StateAt(i))), 200);
    }
    // Normal, hot, pressed and disabled glyphs differ visibly from one another.
    for (const char* glyph : {"btnBrowser_GoBackIcon", "btnBrowser_GoForwardIcon", "btnMediaLib_GoHomeIcon",
                              "btnBrowser_RefreshIcon", "btnMediaLib_FavIcon"}) {
        SCOPED_TRACE(glyph);
        TSkinItemPart* part = skin.Engine->GetPart(glyph, 0);
        ASSERT_NE(part, nullptr);
        std::vector<std::unique_ptr<TBitmap>> shown;
        for (Integer i = 0; i < 4; ++i) {
            TSkinItemState* state = part->StateAt(i);
            shown.push_back(Surface(state->GetWidth(), state->GetHeight(), PanelColour));
            state->Draw(shown.back()->Canvas(), Rect(0, 0, state->GetWidth(), state->GetHeight()));
        }
        for (size_t a = 0; a < 4; ++a)
            for (size_t b = a + 1; b < 4; ++b) {
                int differing = 0;
                for (int y = 0; y < shown[a]->Height(); ++y)
                    for (int x = 0; x < shown[a]->Width(); ++x) {
                        COLORREF p = Px(*shown[a], x, y), q = Px(*shown[b], x, y);
                        differing += std::abs(luma(p) - luma(q)) + std::abs(int(GetBValue(p)) - int(GetBValue(q))) > 24;
                    }
                EXPECT_GT(differing, 10) << "states " << a << " and " << b;
            }
    }
}
