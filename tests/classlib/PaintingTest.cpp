// Painting: a failure is reported once to the debugger output and ends its pass (no box, no
// storm); windowless children see one origin convention, in painting and outside it; a control
// whose constructor fails cuts only its own link to its window; a freed control's canvas gives
// its DC back before the window goes; theme data follow WM_THEMECHANGED.
#include "DebugOutput.h"
#include "Forms.h"
#include "PumpMessages.h"
#include "Themes.h"

#include <gtest/gtest.h>

#include <vssym32.h>

namespace {

// A windowless control that counts its paints, records the origins it painted with, and fails
// while Failing is set.
class TPaintProbe : public TGraphicControl {
    KV_CLASS(TPaintProbe, TGraphicControl)
public:
    using TGraphicControl::TGraphicControl;
    bool Failing = false;
    int Paints = 0;
    POINT WindowOrg{1, 1};
    POINT ViewportOrg{1, 1};

protected:
    void Paint() override
    {
        if (Failing)
            throw EInvalidOperation("the paint fails");
        ++Paints;
        GetWindowOrgEx(Canvas()->Handle(), &WindowOrg);
        GetViewportOrgEx(Canvas()->Handle(), &ViewportOrg);
        Canvas()->Brush()->SetColor(clLime);
        Canvas()->FillRect(ClientRect());
    }
};

// Makes its window in its constructor and then fails, with a subclass of someone else's over
// its window procedure.
class TFailingMaker : public TWinControl {
    KV_CLASS(TFailingMaker, TWinControl)
public:
    TFailingMaker(TComponent* owner, HWND parent) : TWinControl(owner)
    {
        SetParentWindow(parent);
        HandleNeeded();
        Made = FHandle;
        Previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
        throw EInvalidOperation("cannot finish");
    }
    static inline HWND Made = nullptr;
    static inline WNDPROC Previous = nullptr;
    static inline bool SubclassSawTheEnd = false;

private:
    static LRESULT CALLBACK Subclass(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_NCDESTROY)
            SubclassSawTheEnd = true;
        return CallWindowProcA(Previous, wnd, msg, wParam, lParam);
    }
};

// A windowed control with a canvas that records, as its window goes, whether the canvas still
// held a DC of it.
class TCanvasHolder : public TCustomControl {
    KV_CLASS(TCanvasHolder, TCustomControl)
public:
    using TCustomControl::TCustomControl;
    bool* HeldAtDestroy = nullptr;
    void WMDestroy(TMessage& m)
    {
        if (HeldAtDestroy)
            *HeldAtDestroy = Canvas()->HandleAllocated();
        DefaultHandler(m);
    }
};

} // namespace

KV_REGISTER(TPaintProbe, c) {}
KV_REGISTER(TFailingMaker, c) {}
KV_REGISTER(TCanvasHolder, c)
{
    c.Message(WM_DESTROY, &TCanvasHolder::WMDestroy);
}

TEST(Painting, AFailureIsReportedOnceAndEndsThePass)
{
    TDebugOutputMonitor output;
    ASSERT_TRUE(output.Running());
    int reported = 0;
    Application->OnException = TExceptionEvent::FromFunction([&](TObject*, const Exception&) { ++reported; });
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetName("frmPaint");
    form->SetBounds(30, 30, 200, 150);
    // Painted in this order: the failing one first, then its sibling.
    auto* failing = New<TPaintProbe>(form.get());
    failing->SetBounds(10, 10, 40, 40);
    failing->SetParent(form.get());
    failing->Failing = true;
    auto* sibling = New<TPaintProbe>(form.get());
    sibling->SetBounds(60, 10, 40, 40);
    sibling->SetParent(form.get());
    form->Show();
    for (int pass = 0; pass < 5; ++pass) {
        form->Invalidate();
        Pump(60);
    }
    EXPECT_EQ(reported, 0);                          // no HandleException, so no box per pass
    EXPECT_EQ(DialogOf(GetCurrentThreadId(), 0), nullptr);
    EXPECT_EQ(sibling->Paints, 0);                   // nothing more is painted in a failed pass
    EXPECT_TRUE(PumpUntil([&] { return output.Count("Exception while painting TForm 'frmPaint': the paint fails") == 1; }));
    Pump(100);
    EXPECT_EQ(output.Count("Exception while painting"), 1);   // once, not once per pass

    // A pass that succeeds paints everything; the next failure is reported again.
    failing->Failing = false;
    form->Invalidate();
    EXPECT_TRUE(PumpUntil([&] { return sibling->Paints > 0 && failing->Paints > 0; }));
    failing->Failing = true;
    form->Invalidate();
    EXPECT_TRUE(PumpUntil([&] { return output.Count("Exception while painting") == 2; }));
    Application->OnException = nullptr;
}

TEST(Painting, WindowlessChildrenDrawWithTheWindowOrigin)
{
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetBounds(30, 30, 200, 150);
    auto* probe = New<TPaintProbe>(form.get());
    probe->SetBounds(17, 9, 40, 30);
    probe->SetParent(form.get());
    form->Show();
    ASSERT_TRUE(PumpUntil([&] { return probe->Paints > 0; }));
    // In painting: the parent's DC with its window origin moved to the child.
    EXPECT_EQ(probe->WindowOrg.x, -17);
    EXPECT_EQ(probe->WindowOrg.y, -9);
    EXPECT_EQ(probe->ViewportOrg.x, 0);
    EXPECT_EQ(probe->ViewportOrg.y, 0);

    // Outside painting the control's canvas has the same origin, and draws where painting does.
    HDC dc = probe->Canvas()->Handle();
    POINT window{1, 1}, viewport{1, 1};
    GetWindowOrgEx(dc, &window);
    GetViewportOrgEx(dc, &viewport);
    EXPECT_EQ(window.x, -17);
    EXPECT_EQ(window.y, -9);
    EXPECT_EQ(viewport.x, 0);
    EXPECT_EQ(viewport.y, 0);
    probe->Canvas()->SetPixels(0, 0, clRed);
    probe->Canvas()->SetPixels(39, 29, clBlue);
    probe->Canvas()->SetPixels(45, 5, clRed);   // outside the control: clipped
    HDC parent = GetDC(form->Handle());
    EXPECT_EQ(GetPixel(parent, 17, 9), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(parent, 17 + 39, 9 + 29), RGB(0, 0, 255));
    EXPECT_NE(GetPixel(parent, 17 + 45, 9 + 5), RGB(255, 0, 0));
    ReleaseDC(form->Handle(), parent);
    TControlCanvas::FreeDeviceContexts();
}

TEST(Painting, AFailedConstructionCutsOnlyItsOwnLink)
{
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->HandleNeeded();
    EXPECT_THROW(New<TFailingMaker>(nullptr, form->Handle()), EInvalidOperation);
    // The window is gone, and the subclass put over ours saw it go: it was not torn out first.
    ASSERT_NE(TFailingMaker::Made, nullptr);
    EXPECT_FALSE(IsWindow(TFailingMaker::Made));
    EXPECT_TRUE(TFailingMaker::SubclassSawTheEnd);
}

TEST(Painting, AFreedControlsCanvasGivesItsDCBackBeforeTheWindowGoes)
{
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetBounds(30, 30, 200, 150);
    auto* holder = New<TCanvasHolder>(form.get());
    holder->SetBounds(10, 10, 50, 50);
    holder->SetParent(form.get());
    form->Show();
    Pump(50);
    // Drawn on outside painting: the canvas takes the window's DC and keeps it until idle time.
    holder->Canvas()->Brush()->SetColor(clRed);
    holder->Canvas()->FillRect(holder->ClientRect());
    ASSERT_TRUE(holder->Canvas()->HandleAllocated());
    bool held = true;
    holder->HeldAtDestroy = &held;
    Free(holder);
    EXPECT_FALSE(held);
}

TEST(Themes, ThemeDataFollowTheSystemAndTheSizeBoxIsThere)
{
    int changes = 0;
    ThemeServices()->OnThemeChange = TNotifyEvent::FromFunction([&](TObject*) { ++changes; });
    SendMessageA(Application->Handle(), WM_THEMECHANGED, 0, 0);
    EXPECT_EQ(changes, 1);
    ThemeServices()->OnThemeChange = nullptr;

    TThemedElementDetails right = ThemeServices()->GetElementDetails(tsSizeBoxRightAlign);
    TThemedElementDetails left = ThemeServices()->GetElementDetails(tsSizeBoxLeftAlign);
    EXPECT_EQ(right.Element, teScrollBar);
    EXPECT_EQ(right.Part, SBP_SIZEBOX);
    EXPECT_EQ(right.State, SZB_RIGHTALIGN);
    EXPECT_EQ(left.State, SZB_LEFTALIGN);
    // With visual styles on, the scroll bar's theme data open; off, there are none to draw with.
    EXPECT_EQ(ThemeServices()->Theme(teScrollBar) != nullptr, ThemeServices()->ThemesEnabled());
}
