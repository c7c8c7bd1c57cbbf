// Skinned non-client scroll bars: the standard scroll bars a window gets from its scroll-bar
// styles (and the size grip between them) drawn from the skin and driven by the mouse, while the
// window keeps using the system's scroll-bar functions and messages unchanged.
//
// TSkinControl subclasses one window, a class-library control through its WindowProc or a raw
// window through the system's subclass chain, and splits every message into BeforeWndProc, the
// previous handler and AfterWndProc. TNCScrollBar takes over the painting and the mouse of the
// bars: it computes their geometry from the window's styles, client rectangle and the system
// metrics, reads the position from the system's scroll information and sends the WM_HSCROLL and
// WM_VSCROLL notifications the system would send.
//
// Attaching a scroll bar installs, once per process, replacements of six user32 functions
// (SetScrollInfo, SetScrollPos, SetScrollRange, GetScrollInfo, DispatchMessageA/W): the setters
// lose their redraw request and the skin repaints instead, GetScrollInfo reports the skin's own
// drag position, and timer messages with a timer procedure run while the window's region leaves
// out the bar areas. They find a window's scroll bar through the window property
// "KV_HOOK_WNDPROP", which points to the scroll bar's TNCScrollBarHookData. A property value is
// used only when it is the record of a live scroll bar of this process attached to that window,
// and the window belongs to the calling thread: any process can set properties on our windows.
//
// Everything but the replacements runs on the thread that owns the window.
#pragma once

#include "KVSkinEngine.h"

#include <functional>
#include <memory>

class TNCScrollBar;
class TSkinItem;

// ---------------------------------------------------------------------------------------------
// The base: one subclassed window

class TSkinControl : public TPersistent {
    KV_CLASS(TSkinControl, TPersistent)
public:
    // owner: the control served (its design-time state is consulted); may be nullptr for a raw
    // window.
    explicit TSkinControl(TComponent* owner);
    // Puts the control's previous WindowProc back while the control's WindowProc is still ours
    // (otherwise the link left in the chain forwards to that previous WindowProc from then on),
    // and leaves the system's subclass chain of a raw window.
    ~TSkinControl() override;

    // True lets the message go on to the previous handler and then to AfterWndProc. The base
    // answers true, except for WM_NCDESTROY, which it passes on itself exactly once, followed by
    // WindowDestroyed and AfterWndProc.
    virtual bool BeforeWndProc(TMessage& msg);
    virtual void AfterWndProc(TMessage& msg);
    // After the previous handler has processed WM_NCDESTROY.
    virtual void WindowDestroyed();
    // Fills the rectangle with clBtnFace.
    virtual void EraseBackground(HDC dc, const TRect& r);
    // Subclasses the owner (a windowed control) through its WindowProc; double-buffers and
    // invalidates it.
    virtual void HookControl();
    // Subclasses a raw window through the system's subclass chain.
    virtual void HookWindow(HWND wnd);
    // Paints the skin: into dc, or with dc 0 into the window's non-client context clipped to rgn
    // (0 or 1: the whole window). Faults while painting are swallowed.
    virtual void PaintWindow(HDC dc, HRGN rgn);
    // Paints the skin into dc; r is the whole window at the origin.
    virtual void PaintTo(HDC dc, const TRect& r);

    // The subclassing entry: BeforeWndProc, the previous handler, AfterWndProc (not when the
    // previous handler freed this object, as a control freed by its own event frees its bars).
    void WndProc(TMessage& msg);
    // The window's previous handler: the control's previous WindowProc or the next procedure of
    // the raw window's subclass chain.
    void CallPrevWndProc(TMessage& msg);
    // Has the system recalculate and repaint the window's frame.
    void FrameChanged();
    // PaintWindow(0, 0).
    void Repaint();

    TComponent* Owner() const { return FOwner; }
    HWND Handle() const { return FHandle; }
    TWinControl* Control() const { return FControl; }
    bool Hooked() const { return FHooked; }

protected:
    // Makes the control's WindowProc a link to this object's WndProc, remembering the previous
    // one.
    void LinkControl(TWinControl* control);
    // Whether the control's WindowProc is still our link.
    bool ControlProcIsOurs() const;
    void UnhookControl();
    // Leaves the raw window's subclass chain (when the window still exists).
    void UnhookWindow();
    bool Subclassed() const { return FSubclassed; }

    TWinControl* FControl = nullptr;    // the attached control, or none for a raw window
    TRect FWindowRect;                  // the window in screen coordinates at the last PaintWindow
    HWND FHandle = nullptr;
    bool FHooked = false;
    TComponent* FOwner;

private:
    // What the control's WindowProc calls: this object while it lives, the control's previous
    // WindowProc once it is gone. Whoever chained a WindowProc after ours keeps the link alive.
    struct TControlLink {
        TSkinControl* Target;
        TWndMethod Prev;   // the control's WindowProc before attaching
    };
    static LRESULT CALLBACK SubclassProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data);
    std::shared_ptr<TControlLink> FLink;   // while attached to a control
    bool FSubclassed = false;           // in the raw window's subclass chain
    // Read by WndProc after the previous handler: false once this object is being destroyed.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// ---------------------------------------------------------------------------------------------
// The record the window property points to. The hooks read it on the window's thread; the
// scroll bar writes it. Its address stays fixed while the scroll bar lives.

struct TNCScrollBarHookData {
    TNCScrollBar* Owner = nullptr;
    TMethod<void()> Repaint;            // repaints the skinned bars
    BOOL Active = TRUE;                 // the skin is on (Enabled and an item found)
    BOOL SuppressSetRedraw = TRUE;      // the setters lose their redraw request
    BOOL RepaintOnTimer = TRUE;         // timer procedures run with the skin repainted after
    BOOL CutRegionOnTimer = TRUE;       // ... and with the bar areas out of the window's region
    BOOL ThumbTracking = FALSE;         // the owner's ThumbTracking
    BOOL ListDeleting = FALSE;          // an attached list control handles LVM_DELETEALLITEMS
    Integer TrackPos = 0;               // the thumb's position during the skin's own drag
};

// Part codes (the hot and the pressed part).
enum : Integer {
    npNone = 0, npLeftArrow = 1, npRightArrow = 2, npUpArrow = 3, npDownArrow = 4, npHorzThumb = 5,
    npVertThumb = 6
};

// Zones along a bar (HitTestPart); 0 to 3 are also the scroll codes a press there sends.
enum : Integer {
    nzFirstArrow = 0, nzSecondArrow = 1, nzTrackBefore = 2, nzTrackAfter = 3, nzThumb = 5, nzBeyond = -1
};

// One bar's measures, in pixels along the bar.
struct TNCScrollBarMetrics {
    Integer ArrowLen = 0;    // an arrow button's length for hit testing
    Integer TrackLen = 0;    // the bar less two arrow metrics
    Integer ArrowSize = 0;   // the system's arrow metric, for painting
    Integer ThumbSize = 0;
    Integer ThumbPos = 0;    // the thumb's offset from the track's start
    bool Scrollable = false;
};

// The state one bar is drawn in.
struct TNCScrollBarLook {
    TNCScrollBarMetrics Metrics;
    Integer HotPart = npNone;
    Integer PressedPart = npNone;
    bool Enabled = true;     // the scroll bar's Enabled (the thumb grip's state)
};

// A skin item's part by id, or none.
using TSkinPartLookup = std::function<TSkinItemPart*(Integer id)>;

// Draws bar (0 horizontal, 1 vertical) into dc at r from the parts that parts gives (the
// "ScrollBar" item's: horizontal ids 0-6, vertical 7-13): track, arrow buttons, arrow glyphs,
// thumb and thumb grip. Composed off screen and copied in one piece; nothing for a bar outside
// 1 to 10000 pixels either way.
void DrawNCScrollBar(HDC dc, const TRect& r, Integer bar, const TNCScrollBarLook& look, const TSkinPartLookup& parts);

// Draws the size grip into dc at r from the parts that parts gives (the "SizeGrid" item's):
// the square (part 0, else erase, by default a clBtnFace fill) and, when wanted, the gripper
// (part 1 at its size in the bottom-right corner, else the theme's or the classic size box;
// left-aligned for leftScroll).
void DrawNCSizeGrip(HDC dc, const TRect& r, bool enabled, bool hot, bool gripper, bool leftScroll,
                    const TSkinPartLookup& parts, const std::function<void(HDC, const TRect&)>& erase = {});

// ---------------------------------------------------------------------------------------------
// The skinned scroll bars of one window

class TNCScrollBar : public TSkinControl {
    KV_CLASS(TNCScrollBar, TSkinControl)
public:
    explicit TNCScrollBar(TComponent* owner);
    // Leaves the window (see TSkinControl) and removes the window property while it still
    // points to this scroll bar.
    ~TNCScrollBar() override;

    // From another scroll bar: the control and owner, the hook flags and track position, the
    // grip and skin settings and Enabled.
    void Assign(TPersistent* source) override;
    bool BeforeWndProc(TMessage& msg) override;
    void AfterWndProc(TMessage& msg) override;
    void WindowDestroyed() override;
    void PaintTo(HDC dc, const TRect& r) override;

    // Attaches to a class-library control whose window exists (through its WindowProc) or to a
    // raw window (through the system's subclass chain): resolves the skin, sets the window
    // property and installs the hooks. ownThumbDrag: a thumb press runs the scroll bar's own
    // drag; else the window's default handling drags.
    virtual void AttachControl(TWinControl* control, bool ownThumbDrag);
    virtual void AttachWindow(HWND wnd, bool ownThumbDrag);

    // Resolves ScrollBarItem and SizeGridItem from the skin engine; Active follows.
    void UpdateSkin();
    // CalcLayout, then CalcBarMetrics(bar).
    void Recalc(Integer bar);
    void CalcLayout();
    // Skipped while Dragging.
    void CalcBarMetrics(Integer bar);
    // The zone at c along the bar, in client coordinates (the bars start where the client area
    // starts).
    Integer HitTestPart(Integer bar, Integer c) const;
    // The position for a drag point (screen) and the thumb's new offset.
    Integer ThumbPointToPos(Integer bar, TPoint p, Integer& offset) const;
    void SetThumbTracking(bool v);
    bool IsGripAtSizingCorner();

    // Published.
    bool AddSizeGrid() const { return FAddSizeGrid; }
    void SetAddSizeGrid(bool v) { FAddSizeGrid = v; }
    const AnsiString& SkinName() const { return FSkinName; }
    void SetSkinName(const AnsiString& v);
    const AnsiString& SizeGridSkinName() const { return FSizeGridSkinName; }
    void SetSizeGridSkinName(const AnsiString& v);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);

    bool Attached() const { return FAttached; }
    bool OwnThumbDrag() const { return FOwnThumbDrag; }
    // The bar being dragged by TrackThumb: 0 or 1, -1 when none.
    Integer DragBar() const { return Dragging ? FDragBar : -1; }
    // The auto-repeat runs.
    bool Repeating() const { return Timer != 0; }
    // The "ScrollBar" and "SizeGrid" items' parts by id (none without the item).
    TSkinItemPart* BarPart(Integer id) const;
    TSkinItemPart* GripPart(Integer id) const;

    TSkinItem* ScrollBarItem = nullptr;
    TSkinItem* SizeGridItem = nullptr;
    Integer PressedPart = npNone;
    Integer HotPart = npNone;
    LONG Style = 0;
    LONG ExStyle = 0;
    TRect GripRect;                     // window coordinates
    SCROLLINFO ScrollInfo[2] = {};      // the last read of each bar
    TRect HorzRect, VertRect;           // window coordinates
    TNCScrollBarMetrics Metrics[2];
    bool GripVisible = false;
    bool ThumbTracking = false;         // the thumb follows nTrackPos instead of nPos
    TPoint DragStart;                   // screen point of the thumb press
    Integer DragStartThumbPos = 0;
    bool Dragging = false;              // TrackThumb runs
    TNCScrollBarHookData HookData;
    UINT TimerMsg = 0;                  // the auto-repeat's WM_HSCROLL or WM_VSCROLL
    Integer TimerCode = 0;              // and its scroll code
    UINT_PTR Timer = 0;                 // the auto-repeat timer runs
    bool GripHot = false;
    HCURSOR SavedCursor = nullptr;

protected:
    // The messages of the table "before the window"; true lets the message go on.
    bool HotTrack(TMessage& msg);
    bool NCMouseDown(TMessage& msg);
    bool MouseLeave(TMessage& msg);
    void StopAutoRepeat();
    void TrackThumb(Integer bar, UINT scrollMsg);
    void TrackSizeGrip(TPoint start);
    void PaintBar(HDC dc, const TRect& r, Integer bar);
    void PaintSizeGrip(HDC dc);
    void InstallWindowProperty();
    void RemoveWindowProperty();
    bool OwnerDesigning() const;

private:
    bool IsSkinNameStored() const { return FSkinName != "ScrollBar"; }
    bool IsSizeGridSkinNameStored() const { return FSizeGridSkinName != "SizeGrid"; }
    // The next message of a modal drag loop on this thread; false when the loop must end:
    // WM_QUIT (posted again for the loop outside) or the mouse capture lost.
    bool NextDragMessage(MSG& m);
    void DispatchDragMessage(const MSG& m);
    // The point of a mouse message in screen coordinates.
    static TPoint MessageScreenPoint(const MSG& m);

    bool FAttached = false;
    bool FOwnThumbDrag = false;
    bool FAddSizeGrid = false;
    bool FEnabled = true;
    bool FRepeatCapture = false;        // the auto-repeat holds the mouse capture
    bool FDragMessageWide = false;      // the drag loop's message was taken in the wide form
    Integer FDragBar = -1;
    AnsiString FSkinName = "ScrollBar";
    AnsiString FSizeGridSkinName = "SizeGrid";
};

// ---------------------------------------------------------------------------------------------
// Bar geometry of any window

// The bar and grip rectangles relative to the window's top-left corner from its styles, client
// rectangle and the system metrics; empty for an absent bar (the grip unless both are present).
// False, with nothing written, when the window's rectangle cannot be read.
bool CalcScrollBarRects(HWND wnd, TRect& horz, TRect& vert, TRect& grip);
// Excludes the bars (and the grip) from dc's clipping region; dc is in window coordinates.
void ExcludeScrollBarsClip(HWND wnd, HDC dc);
// Removes the bars (and the grip) from rgn, which is in window coordinates or, with screen, in
// screen coordinates. False when the window's rectangle cannot be read.
bool CutScrollBarsFromRgn(HWND wnd, HRGN rgn, bool screen);

// ---------------------------------------------------------------------------------------------
// The scroll-bar hooks

// The global atom of "KV_HOOK_WNDPROP", added at the unit's start and deleted at its end.
extern ATOM HookPropAtom;
extern bool ScrollHooksInstalled;
extern bool InlineScrollHooks;   // installed as inline detours (which removal undoes)

// The replaced functions, in the order of the saved pointers.
enum TScrollHookFunction {
    shSetScrollInfo, shSetScrollPos, shSetScrollRange, shGetScrollInfo, shDispatchMessageA, shDispatchMessageW,
    shFunctionCount
};
// Through these the replacements reach each function's own behaviour: a detour's trampoline or
// the real address behind patched imports; nullptr (not replaced) calls the real function.
extern void* SavedScrollFunctions[shFunctionCount];

// Installs the replacements once per process: import patches when visual themes are on and
// SetScrollInfo is imported in at least two places, else inline detours. True once installed;
// a failed installation is tried again at the next call.
bool InstallScrollHooks();
// Removes inline detours (import patches stay and keep forwarding). A detour that cannot be
// removed keeps its trampoline as the saved pointer. False when nothing was installed.
bool RemoveScrollHooks();

// Whether visual themes are on, as the installation asks it; ThemeServices by default.
using TScrollHooksThemeCheck = bool (*)();
// Puts another check in place (nullptr: the default) and returns the previous one.
TScrollHooksThemeCheck SetScrollHooksThemeCheck(TScrollHooksThemeCheck check);

// The validated hook data of a window: the property's value when it is the record of a live
// scroll bar of this process attached to wnd and wnd belongs to the calling thread; else none.
// None for every window once the unit has ended.
TNCScrollBarHookData* FindScrollBarHookData(HWND wnd) noexcept;

// The replacements; same signatures, results and calling convention as the functions replaced.
// None of them lets an exception out.
int WINAPI NewSetScrollInfo(HWND wnd, int bar, LPCSCROLLINFO info, BOOL redraw) noexcept;
int WINAPI NewSetScrollPos(HWND wnd, int bar, int pos, BOOL redraw) noexcept;
BOOL WINAPI NewSetScrollRange(HWND wnd, int bar, int minPos, int maxPos, BOOL redraw) noexcept;
BOOL WINAPI NewGetScrollInfo(HWND wnd, int bar, LPSCROLLINFO info) noexcept;
LRESULT WINAPI NewDispatchMessageA(const MSG* msg) noexcept;
LRESULT WINAPI NewDispatchMessageW(const MSG* msg) noexcept;

// Makes the window's region leave out the bar areas (without redrawing). Returns the window's
// previous region for RestoreWindowRgn, or 0 when it had none (or nothing changed).
HRGN CutScrollBarAreas(HWND wnd) noexcept;
// The same, telling whether the window's region was replaced.
bool CutScrollBarAreas(HWND wnd, HRGN& previous) noexcept;
// Gives the window rgn as its region (0: none), without redrawing; rgn belongs to the system
// afterwards (or is deleted when that fails).
void RestoreWindowRgn(HWND wnd, HRGN rgn) noexcept;

extern TUnit KVNCScrlbrUnit;
