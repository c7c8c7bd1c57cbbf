// TWinControl: painting, double-buffered on request, and erasing the background.
#include "Controls.h"
#include "Themes.h"

#include <algorithm>


// Does nothing while the control has no window. The erase flag is set only for controls without
// csOpaque, so an opaque one is repainted without being wiped first.
void TWinControl::Invalidate()
{
    if (FHandle)
        InvalidateRect(FHandle, nullptr, !FControlStyle.Contains(csOpaque));
}

// UpdateWindow sends WM_PAINT at once if some area is invalid, so that painting is done before
// this returns.
void TWinControl::Update()
{
    if (FHandle)
        UpdateWindow(FHandle);
}

void TWinControl::CMInvalidate(TMessage&)
{
    Invalidate();
}

// Gives the DC to the window class's original procedure as the wParam of WM_PAINT, by way of
// DefaultHandler.
void TWinControl::PaintWindow(HDC dc)
{
    TMessage m{WM_PAINT, reinterpret_cast<WPARAM>(dc), 0, 0};
    DefaultHandler(m);
}

// Paints the windowless children in list order, so later ones land on top. A given child that is
// not in the list means starting from the beginning.
void TWinControl::PaintControls(HDC dc, TControl* first)
{
    auto it = first ? std::find(FControls.begin(), FControls.end(), first) : FControls.begin();
    if (it == FControls.end())
        it = FControls.begin();
    for (; it != FControls.end(); ++it) {
        TControl* c = *it;
        if (!(c->Visible() || c->ComponentState().Contains(csDesigning)))
            continue;
        RECT bounds = c->BoundsRect(), clip, common;
        if (GetClipBox(dc, &clip) != NULLREGION && !IntersectRect(&common, &bounds, &clip))
            continue;
        int saved = SaveDC(dc);
        POINT org;
        GetWindowOrgEx(dc, &org);
        // A child at Left 30, Top 10 under an origin of (0, 0) gets the origin (-30, -10), so its
        // own (0, 0) falls on the parent's (30, 10). The clip below is in these shifted
        // coordinates and must come second.
        SetWindowOrgEx(dc, org.x - c->Left(), org.y - c->Top(), nullptr);
        IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
        c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
        RestoreDC(dc, saved);
    }
}

// A DC in WParam belongs to the caller, who also ends the paint. Only without one are BeginPaint
// and EndPaint called here, and they stay paired when a handler raises.
void TWinControl::PaintHandler(TMessage& m)
{
    HDC dc = reinterpret_cast<HDC>(m.WParam);
    PAINTSTRUCT ps;
    if (!dc)
        dc = BeginPaint(FHandle, &ps);
    try {
        if (FControls.empty())
            PaintWindow(dc);
        else {
            // The window paints around the opaque windowless children; they paint themselves.
            int saved = SaveDC(dc);
            for (TControl* c : FControls)
                if (c->Visible() && c->FControlStyle.Contains(csOpaque))
                    ExcludeClipRect(dc, c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height());
            PaintWindow(dc);
            // Brings back the areas cut out above, or the opaque children could not paint there.
            RestoreDC(dc, saved);
        }
        PaintControls(dc, nullptr);
    } catch (...) {
        if (!m.WParam)
            EndPaint(FHandle, &ps);
        throw;
    }
    if (!m.WParam)
        EndPaint(FHandle, &ps);
}

// The buffered pass calls this method again with the memory DC in WParam, which takes the first
// branch, so it never nests further.
void TWinControl::WMPaint(TMessage& m)
{
    if (!FDoubleBuffered || m.WParam) {
        if (!FControlState.Contains(csCustomPaint) && FControls.empty())
            DefaultHandler(m);
        else
            PaintHandler(m);
        return;
    }
    // Double-buffered: erase and paint into a memory bitmap, then copy it to the window at once.
    // The erase gets the memory DC as both wParam and lParam, so handlers can tell.
    TRect client = ClientRect();
    HDC screen = GetDC(nullptr);
    // Made from the screen's DC, because a new memory DC is monochrome and so would be a bitmap
    // made to match it.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max(1L, client.right), std::max(1L, client.bottom));
    ReleaseDC(nullptr, screen);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bitmap);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(FHandle, &ps);
    try {
        Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(mem), reinterpret_cast<LPARAM>(mem));
        TMessage inner{WM_PAINT, reinterpret_cast<WPARAM>(mem), 0, 0};
        WMPaint(inner);
        BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    } catch (...) {
        EndPaint(FHandle, &ps);
        // A bitmap cannot be deleted while a DC has it selected, so the old one goes back first.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bitmap);
        throw;
    }
    EndPaint(FHandle, &ps);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bitmap);
}

// The erase that BeginPaint sends has lParam 0, which differs from the DC, so a buffered window
// fills nothing then; WMPaint's own erase has the two equal and fills.
void TWinControl::WMEraseBkgnd(TMessage& m)
{
    HDC dc = reinterpret_cast<HDC>(m.WParam);
    if (ThemeServices()->ThemesEnabled() && FParent && FControlStyle.Contains(csParentBackground))
        ThemeServices()->DrawParentBackground(FHandle, dc, nullptr, false);
    else if (!FDoubleBuffered || m.WParam == static_cast<WPARAM>(m.LParam)) {
        // Double-buffered windows erase only in their memory DC.
        RECT r = ClientRect();
        FillRect(dc, &r, FBrush->Handle());
    }
    m.Result = 1;
}

void TWinControl::SetParentBackground(bool v)
{
    if (v == ParentBackground())
        return;
    if (v)
        FControlStyle.Include(csParentBackground);
    else
        FControlStyle.Exclude(csParentBackground);
    Invalidate();
}

void TWinControl::SetZOrder(bool topMost)
{
    if (!FParent) {
        if (FHandle)
            SetWindowPos(FHandle, topMost ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return;
    }
    // The list is changed first and counts even without a window, since CreateHandle reads it when
    // it places a new one.
    if (!controls_detail::MoveInZOrder(FParent->FWinControls, static_cast<TWinControl*>(this), topMost))
        return;
    if (FHandle)
        SetWindowPos(FHandle, topMost ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
