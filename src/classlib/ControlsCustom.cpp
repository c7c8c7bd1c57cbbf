// Controls that paint on a canvas: TControlCanvas, TCustomControl, TGraphicControl; the hint
// window; the mouse.
#include "Controls.h"

#include <algorithm>
#include <mutex>

namespace {

// Lets controls draw through a canvas whose device context is either fetched on demand from the
// control's window or lent for a single paint. A canvas that fetched its own context enters a
// shared list, guarded by this lock, so that FreeDeviceContexts can give back the contexts of
// canvases not in use. During painting, PaintOnCanvas puts the lent context into the canvas, runs
// the control's Paint and takes the context out again. The hint window builds on this:
// CalcHintRect measures the text, and ActivateHint places and shows the window.
std::mutex CanvasListLock;
std::vector<TControlCanvas*>& CanvasList()
{
    static std::vector<TControlCanvas*> list;
    return list;
}

} // namespace

KV_REGISTER(TControlCanvas, c) {}

TControlCanvas::~TControlCanvas()
{
    FreeHandle();
}

void TControlCanvas::SetControl(TControl* control)
{
    if (control == FControl)
        return;
    // The held context belongs to the old control's window, so it goes back before FControl
    // changes.
    FreeHandle();
    FControl = control;
}

void TControlCanvas::CreateHandle()
{
    if (!FControl) {
        TCanvas::CreateHandle();
        return;
    }
    if (!FDeviceContext) {
        FDeviceContext = FControl->GetDeviceContext(FWindowHandle);
        std::lock_guard<std::mutex> g(CanvasListLock);
        CanvasList().push_back(this);
    }
    SetHandle(FDeviceContext);
}

void TControlCanvas::FreeHandle()
{
    // A context lent by PaintOnCanvas is not in FDeviceContext, so this return also keeps it from
    // being released here.
    if (!FDeviceContext)
        return;
    SetHandle(nullptr);
    ReleaseDC(FWindowHandle, std::exchange(FDeviceContext, nullptr));
    std::lock_guard<std::mutex> g(CanvasListLock);
    auto& list = CanvasList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TControlCanvas::FreeDeviceContexts()
{
    // Works on a copy because FreeHandle takes CanvasListLock itself and erases the canvas from
    // the list: holding the lock through the loop would deadlock. A canvas whose TryLock fails is
    // in use and keeps its context.
    std::vector<TControlCanvas*> list;
    {
        std::lock_guard<std::mutex> g(CanvasListLock);
        list = CanvasList();
    }
    for (TControlCanvas* canvas : list)
        if (canvas->TryLock()) {
            canvas->FreeHandle();
            canvas->Unlock();
        }
}

void PaintOnCanvas(TControlCanvas* canvas, HDC dc, const std::function<void()>& paint)
{
    canvas->Lock();
    // The canvas's own context is released first, or SetHandle would cover it while FDeviceContext
    // still held it.
    canvas->FreeHandle();
    canvas->SetHandle(dc);
    try {
        paint();
    } catch (...) {
        // The lent context belongs to the caller, so it is detached but not released, on this path
        // as on the normal one.
        canvas->SetHandle(nullptr);
        canvas->Unlock();
        throw;
    }
    canvas->SetHandle(nullptr);
    canvas->Unlock();
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TCustomControl, c)
{
    c.Message(WM_PAINT, &TCustomControl::WMPaint);
}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner), FCanvas(New<TControlCanvas>())
{
    FCanvas->SetControl(this);
}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(HDC dc)
{
    PaintOnCanvas(FCanvas.get(), dc, [this] { Paint(); });
}

void TCustomControl::WMPaint(TMessage& m)
{
    // The flag must last just as long as the inherited handler runs, hence its removal on the
    // exception path too.
    FControlState.Include(csCustomPaint);
    try {
        TWinControl::WMPaint(m);
    } catch (...) {
        FControlState.Exclude(csCustomPaint);
        throw;
    }
    FControlState.Exclude(csCustomPaint);
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TGraphicControl, c)
{
    c.Message(WM_PAINT, &TGraphicControl::WMPaint);
}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner), FCanvas(New<TControlCanvas>())
{
    FCanvas->SetControl(this);
}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::WMPaint(TMessage& m)
{
    // Without a context in WParam there is nothing to draw on, and the message is ignored.
    if (m.WParam)
        PaintOnCanvas(FCanvas.get(), reinterpret_cast<HDC>(m.WParam), [this] { Paint(); });
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(THintWindow, c)
{
    c.Message(WM_NCHITTEST, &THintWindow::WMNCHitTest);
    c.Message(WM_NCPAINT, &THintWindow::WMNCPaint);
    c.Message(CM_TEXTCHANGED, &THintWindow::CMTextChanged);
}

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner)
{
    SetColor(clInfoBk);
    // The system's status-bar font, as tooltips use.
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        Font()->SetName(metrics.lfStatusFont.lfFaceName);
        Font()->SetHeight(metrics.lfStatusFont.lfHeight);
    }
    Font()->SetColor(clInfoText);
    Canvas()->Font()->Assign(Font());
    Canvas()->Brush()->SetStyle(bsClear);
    SetVisible(false);
}

void THintWindow::CreateParams(TCreateParams& params)
{
    TCustomControl::CreateParams(params);
    // Style and ExStyle are replaced outright, dropping what the base class chose, while the class
    // style only gains a bit. With no parent window, the popup is not clipped to a form.
    params.Style = WS_POPUP | WS_BORDER;
    params.WindowClass.style |= CS_SAVEBITS;
    params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    params.WndParent = nullptr;
}

TRect THintWindow::CalcHintRect(int maxWidth, const AnsiString& hint, void*)
{
    // DT_CALCRECT draws nothing: it wraps the text at maxWidth and sets the rectangle to the size
    // needed. Text measured at 100 by 13 comes back as 106 by 15.
    RECT r{0, 0, maxWidth, 0};
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font()->Handle());
    DrawTextA(dc, hint.c_str(), -1, &r, DrawTextBiDiModeFlags(DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX));
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // Room for the border and the text's margin.
    r.right += 6;
    r.bottom += 2;
    return r;
}

void THintWindow::ActivateHint(TRect rect, const AnsiString& hint)
{
    SetCaption(hint);
    // Kept on the screen: above the point when there is no room below.
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    int w = rect.Width(), h = rect.Height();
    // On a screen 1920 wide, a hint 106 wide at 1900 moves to 1814. One wider than the screen
    // would go negative, so the next test pins it to 0.
    if (rect.left + w > sw)
        rect.left = sw - w;
    if (rect.left < 0)
        rect.left = 0;
    // With a screen height of 1080, a hint 15 high at 1070 moves to 1070 - 15 - 20 = 1035.
    if (rect.top + h > sh)
        rect.top = std::max(0L, rect.top - h - 20);
    SetBounds(rect.left, rect.top, w, h);
    SetWindowPos(Handle(), HWND_TOPMOST, rect.left, rect.top, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    Invalidate();
}

void THintWindow::ReleaseHandle()
{
    DestroyHandle();
}

bool THintWindow::IsHintShowing()
{
    // Testing HandleAllocated first means that a hint with no window yet simply answers false.
    return HandleAllocated() && IsWindowVisible(FHandle);
}

void THintWindow::Paint()
{
    RECT r = ClientRect();
    r.left += 2;
    r.top += 2;
    Canvas()->Font()->Assign(Font());
    SetBkMode(Canvas()->Handle(), TRANSPARENT);
    AnsiString text = Caption();
    DrawTextA(Canvas()->Handle(), text.c_str(), -1, &r, DrawTextBiDiModeFlags(DT_LEFT | DT_NOPREFIX | DT_WORDBREAK));
}

void THintWindow::WMNCHitTest(TMessage& m)
{
    // The mouse passes through to the window of the same thread beneath the hint.
    m.Result = HTTRANSPARENT;
}

void THintWindow::WMNCPaint(TMessage&)
{
    // The window's context, unlike a client one, includes the border, with its origin at the
    // window's corner.
    HDC dc = GetWindowDC(FHandle);
    RECT r{0, 0, Width(), Height()};
    DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT);
    ReleaseDC(FHandle, dc);
}

void THintWindow::CMTextChanged(TMessage&)
{
    Invalidate();
}

