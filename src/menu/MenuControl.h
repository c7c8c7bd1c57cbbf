// The skinned pop-up list menu and its items.
//
// TSimpleMenu is a top-most tool window that lists its items one below the other, shows a
// skinned vertical scroll bar in its non-client area once the list reaches three quarters of the
// screen height, and is shown at a screen point by Popup, which runs a message loop of its own
// until the menu closes. It is never activated and never takes the focus: its loop hands it the
// keys meant for the focused window, and it closes on a click on an enabled item, on Esc, on
// Enter over an item with a click event, on a press anywhere not over an item, when the
// application is deactivated, when it loses the focus or the mouse capture to another window,
// and on WM_QUIT.
//
// Items are not windows: they paint themselves into their rectangle of the menu's canvas and
// receive the mouse messages the menu forwards to them through their own WindowProc, which a
// program may chain like a window's. TMuItem adds an icon (an image file or a skin part) and the
// layout of icon and caption.
//
// Skins come from SkinEngine (part 0 of the named item); states are taken by index: 0 normal,
// 1 hot. Everything runs on the user-interface thread.
#pragma once

#include "Forms.h"
#include "KVNCScrlbr.h"
#include "KVSkinEngine.h"

#include <memory>

class TSimpleMenu;
class TItems;

// ---------------------------------------------------------------------------------------------
// Items

// An item's state: the mouse is over it (hot) or the keyboard chose it (selected).
enum : BYTE { isNormal = 0, isHot = 1, isSelected = 2 };

class TItem : public TCollectionItem {
    KV_CLASS(TItem, TCollectionItem)
public:
    explicit TItem(TCollection* collection);
    ~TItem() override;
    // From another item: its rectangle, caption, selection, visibility and click event. Nothing
    // changes for anything else (the failure of such a copy is swallowed).
    void Assign(TPersistent* source) override;

    // Draws the item's background in its state on its canvas, at (0, 0, Width, Height).
    virtual void Paint();
    // Loads an existing file into Picture and draws it into r; faults are swallowed.
    virtual void DrawImageFile(const AnsiString& fileName, const TRect& r);
    // Draws the picture across r's width, its aspect kept, centred vertically (it may reach below
    // r: the item's clipping cuts it). A picture of no width draws nothing.
    virtual void DrawPicture(TPicture* picture, const TRect& r);
    // The item's message handling: the handlers registered for its class.
    virtual void WndProc(TMessage& message);
    // Resolves the item's skin parts again (after a skin or language change).
    virtual void UpdateSkins();

    // Paints the item where it lies on the menu's canvas; nothing before its first paint.
    void Repaint();
    // Remembers canvas as the item's canvas when it has none yet, then paints.
    void PaintTo(TCanvas* canvas);

    TSimpleMenu* Menu() const { return FMenu; }
    void SetMenu(TSimpleMenu* menu) { FMenu = menu; }
    // Origin in the menu's client area and size, as of the last layout; Height is the item's own.
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetHeight(int height) { FHeight = height; }
    // Neighbours in the list of laid-out items.
    TItem* Next() const { return FNext; }
    TItem* Prev() const { return FPrev; }
    // The rectangle for hit testing, in the menu's client coordinates.
    const TRect& ItemRect() const { return FItemRect; }

    const AnsiString& Caption() const { return FCaption; }
    void SetCaption(const AnsiString& caption);
    // An image file shown as the icon.
    const AnsiString& IconFile() const { return FIconFile; }
    void SetIconFile(const AnsiString& fileName);
    TPicture* Picture() const { return FPicture.get(); }
    TFont* Font() const { return FFont.get(); }
    TColor HotColor() const { return FHotColor; }
    void SetHotColor(TColor color) { FHotColor = color; }
    bool Selected() const { return FSelected; }
    // Selected with the keyboard: state selected; unselected: normal, unless the item is hot.
    void SetSelected(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    BYTE State() const { return FState; }
    void SetState(BYTE state) { FState = state; }
    // The background skin item; its part 0 gives the normal and the hot state.
    const TSkinName& SkinName() const { return FSkinName; }
    void SetSkinName(const TSkinName& name);
    TSkinItemPart* Part() const { return FPart; }
    TSkinItemState* HotState() const { return FHotState; }
    TSkinItemState* NormalState() const { return FNormalState; }
    // The canvas of the item's first paint (the menu's); none before.
    TCanvas* Canvas() const { return FCanvas; }

    TNotifyEvent OnClick;
    // The menu delivers the item's messages only through this; at first the item's WndProc.
    TWndMethod WindowProc;

protected:
    friend class TSimpleMenu;
    void CMMouseEnter(TMessage& m);
    void CMMouseLeave(TMessage& m);
    void WMLButtonDown(TMessage& m);
    void WMMouseMove(TMessage& m);
    // The menu's width must be measured again.
    void MenuWidthChanged();

private:
    TSimpleMenu* FMenu = nullptr;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    TItem* FNext = nullptr;
    TItem* FPrev = nullptr;
    AnsiString FCaption;
    AnsiString FIconFile;
    TOwned<TPicture> FPicture;
    TOwned<TFont> FFont;
    TColor FHotColor = clBlack;
    bool FSelected = false;
    bool FVisible = true;
    BYTE FState = isNormal;
    TSkinName FSkinName;
    TSkinItemPart* FPart = nullptr;
    TSkinItemState* FHotState = nullptr;
    TSkinItemState* FNormalState = nullptr;
    bool FEnabled = true;
    TCanvas* FCanvas = nullptr;
    TRect FItemRect;
};

// Builds a message with result 0 and hands it to the item's WindowProc: the handler's result,
// -1 when the handler raised (the fault goes no further), 0 for no item.
LRESULT SendItemMessage(TItem* item, UINT msg, WPARAM wParam, LPARAM lParam);

// The menu's item: an icon from an image file or a skin part in the menu's icon column, then
// the caption. A check part is resolved but never drawn.
class TMuItem : public TItem {
    KV_CLASS(TMuItem, TItem)
public:
    explicit TMuItem(TCollection* collection);
    // From another menu item also its icon and text rectangles, icon file and image index.
    void Assign(TPersistent* source) override;
    // Joining a collection (a menu's) makes the menu measure its width again: the first one once
    // the item is whole, later ones as the item moves.
    void AfterConstruction() override;
    void SetCollection(TCollection* collection) override;
    // Background, icon and caption.
    void Paint() override;
    void UpdateSkins() override;

    // The rectangles, in item coordinates.
    virtual void CalcIconRect();
    virtual void CalcCheckRect();
    virtual void CalcTextRect();
    // The caption, white (silver when disabled), left-aligned and centred vertically in r.
    virtual void DrawText(const TRect& r);
    // The icon file, else the icon skin's state for the item's state.
    void DrawIcon(const TRect& r);

    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer index) { FImageIndex = index; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);
    const TRect& CheckRect() const { return FCheckRect; }
    const TSkinName& IconSkinName() const { return FIconSkinName; }
    void SetIconSkinName(const TSkinName& name);
    const TSkinName& CheckSkinName() const { return FCheckSkinName; }
    void SetCheckSkinName(const TSkinName& name);
    TSkinItemPart* IconPart() const { return FIconPart; }
    TSkinItemPart* CheckPart() const { return FCheckPart; }
    TSkinItemState* IconHotState() const { return FIconHotState; }
    TSkinItemState* IconNormalState() const { return FIconNormalState; }
    TSkinItemState* CheckNormalState() const { return FCheckNormalState; }
    TSkinItemState* CheckHotState() const { return FCheckHotState; }
    const TRect& IconRect() const { return FIconRect; }
    const TRect& TextRect() const { return FTextRect; }

private:
    void JoinedCollection(TCollection* collection);

    Integer FImageIndex = 0;
    bool FChecked = false;
    TRect FCheckRect;
    TSkinName FIconSkinName;
    TSkinItemState* FIconHotState = nullptr;
    TSkinItemState* FIconNormalState = nullptr;
    TSkinItemState* FCheckNormalState = nullptr;
    TSkinItemState* FCheckHotState = nullptr;
    TSkinName FCheckSkinName;
    TSkinItemPart* FIconPart = nullptr;
    TSkinItemPart* FCheckPart = nullptr;
    TRect FIconRect;
    TRect FTextRect;
};

// The menu's items, of the menu's item class.
class TItems : public TCollection {
    KV_CLASS(TItems, TCollection)
public:
    explicit TItems(TSimpleMenu* menu);
    // A new item of the menu's item class with the menu's item height and font.
    TItem* Add();
    TItem* Items(int index) const { return static_cast<TItem*>(TCollection::Items(index)); }
    TItem* operator[](int index) const { return Items(index); }
    TSimpleMenu* Menu() const { return FMenu; }

protected:
    // An item that goes is forgotten by the menu.
    void Notify(TCollectionItem* item, int action) override;

private:
    TSimpleMenu* FMenu;
};

// ---------------------------------------------------------------------------------------------
// The menu

class TSimpleMenu : public TScrollingWinControl {
    KV_CLASS(TSimpleMenu, TScrollingWinControl)
public:
    // itemClass: the class of the items TItems::Add makes (TMuItem or a descendant).
    explicit TSimpleMenu(TComponent* owner, TClass itemClass = TMuItem::StaticClass());
    ~TSimpleMenu() override;
    // Frees the scroll bar first (it leaves the window and removes its property), then the window
    // goes, then the canvas, the back bitmap and the items.
    void BeforeDestruction() override;

    // Shows the menu at a screen point (moved to fit on the screen) and returns when it has
    // closed. The owner's windows keep receiving their messages meanwhile.
    void Popup(int x, int y);
    // Ends the menu from anywhere (a host's request): hidden, and the loop ends after the
    // message at hand.
    void Close() { CloseMenu(); }
    void CloseMenu();
    // The first visible item whose rectangle holds the client point; none for a point outside
    // the client area.
    TItem* ItemAt(TPoint p);

    // Lays the items out (with doLayout) and sizes the menu to them.
    void LayoutItems(bool doLayout);
    // Measures the width when it must, lays out and paints the items (unless updates are held).
    void UpdateItems(bool doLayout);
    // The width for the longest caption.
    void AutoWidth();
    // Background, then the items from first to before stop.
    void PaintItems(TItem* first, TItem* stop);
    // One item where it lies, on the menu's canvas.
    void PaintItem(TItem* item);
    // The point moved so that the menu lies on the screen.
    TPoint FitOnScreen(TPoint p) const;
    // Keys: Enter, Esc and the arrows.
    void HandleKey(WORD key);
    void MoveSelection(bool up);
    void ScrollIntoView(TItem* item);
    // Scrolls by 50 (fixed) or by amount, when the items do not fit.
    void ScrollItems(bool up, bool fixed, int amount);
    void BeginUpdate() { ++FUpdateLock; }
    void EndUpdate() { FUpdateLock = 0; }
    // The item the mouse is over: leave and enter messages go to the old and the new one.
    void SetHoverItem(TItem* item);
    // OnClickItem for a menu item.
    void DoClickItem(TItem* item);
    // Resolves the background skin again.
    void UpdateBackSkin();

    TControlCanvas* Canvas() const { return FCanvas.get(); }
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);
    TNCScrollBar* ScrollBar() const { return FScrollBar.get(); }
    TItems* Items() const { return FItems.get(); }
    TClass ItemClass() const { return FItemClass; }
    // Drawn stretched as the background when not empty and there is no background skin.
    TBitmap* BackBitmap() const { return FBackBitmap.get(); }
    // The heights of the visible items, as of the last layout.
    int ContentHeight() const { return FContentHeight; }
    TColor BackgroudColor() const { return FBackgroudColor; }
    void SetBackgroudColor(TColor color);
    TColor HotColor() const { return FHotColor; }
    void SetHotColor(TColor color);
    // The item under the last mouse press.
    TItem* PressedItem() const { return FPressedItem; }
    // The hot item (mouse) or the selected item (keyboard).
    TItem* SelectedItem() const { return FSelectedItem; }
    void SetSelectedItem(TItem* item) { FSelectedItem = item; }
    // The item that last received CM_MOUSEENTER.
    TItem* HoverItem() const { return FHoverItem; }
    // The height of items made by TItems::Add.
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int height) { FItemHeight = height; }
    int UpdateLock() const { return FUpdateLock; }
    // The first laid-out item that reaches into the client area, and the first one wholly below
    // the menu (painting stops before it).
    TItem* FirstItem() const { return FFirstItem; }
    TItem* StopItem() const { return FStopItem; }
    // The width of the icon column.
    int ImageWidth() const { return FImageWidth; }
    void SetImageWidth(int width);
    TColor ImageBackColor() const { return FImageBackColor; }
    void SetImageBackColor(TColor color);
    bool HasHotEdge() const { return FHasHotEdge; }
    void SetHasHotEdge(bool value);
    TColor HotEdgeColor() const { return FHotEdgeColor; }
    void SetHotEdgeColor(TColor color);
    bool WidthDirty() const { return FWidthDirty; }
    void SetWidthDirty(bool value) { FWidthDirty = value; }
    // True while the menu is shown.
    bool Popuping() const { return FPopuping; }
    bool LoopDone() const { return FLoopDone; }
    // The last left press that reached the menu's window lay outside its client area.
    bool PressOutside() const { return FPressOutside; }
    const TSkinName& SkinName() const { return FSkinName; }
    void SetSkinName(const TSkinName& name);
    TSkinItemPart* BackPart() const { return FBackPart; }
    // The width follows the longest caption.
    bool AutoCacluTextWidth() const { return FAutoCacluTextWidth; }
    void SetAutoCacluTextWidth(bool value);
    // The skin name of the scroll bar (written only).
    void SetScrollBarSkin(const AnsiString& name);

    // Sender: the item pressed with the left button.
    TNotifyEvent OnClickItem;
    // Kept for form resources; the menu never calls it.
    TNotifyEvent OnDblClick;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void WndProc(TMessage& message) override;
    void PaintWindow(HDC dc) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;

    void WMPaint(TMessage& m);
    void WMEraseBkgnd(TMessage& m);
    void WMKillFocus(TMessage& m);
    void WMActivateApp(TMessage& m);
    void WMCaptureChanged(TMessage& m);
    void WMMouseWheel(TMessage& m);
    void WMVScroll(TMessage& m);
    void WMSize(TMessage& m);
    void WMKeyDown(TMessage& m);
    void CMSkinChanged(TMessage& m);

private:
    friend class TItems;
    // One pass of Popup's loop.
    void LoopPass();
    // A press on the menu's scroll bar, or the release that ends its auto-repeat: no reason to
    // close.
    bool IsOwnScrollBarPress(const MSG& m) const;
    // BackgroudColor or HotColor changed.
    void ColorsChanged();
    // What the menu keeps of an item that leaves its collection.
    void ItemRemoved(TItem* item);
    // Selects item with the keyboard in place of the selected item.
    void SelectItem(TItem* item);
    // The first visible, enabled item from the index on, forwards or backwards; none.
    TItem* EnabledFrom(int index, bool forward) const;
    void SelectFirst();

    TOwned<TControlCanvas> FCanvas;
    TBorderStyle FBorderStyle = bsSingle;
    TOwned<TNCScrollBar> FScrollBar;
    TOwned<TItems> FItems;
    TClass FItemClass;
    TOwned<TBitmap> FBackBitmap;
    int FContentHeight = 0;
    TColor FBackgroudColor = 0xFFFFFF;
    TColor FHotColor = 0x93E9FB;
    TItem* FPressedItem = nullptr;
    TItem* FSelectedItem = nullptr;
    int FItemHeight = 30;
    TItem* FHoverItem = nullptr;
    int FUpdateLock = 0;
    TItem* FFirstItem = nullptr;
    TItem* FStopItem = nullptr;
    int FImageWidth = 30;
    TColor FImageBackColor = clSilver;
    bool FHasHotEdge = false;
    TColor FHotEdgeColor = clBlack;
    bool FWidthDirty = false;
    bool FPopuping = false;
    bool FLoopDone = false;
    bool FPressOutside = false;
    TSkinName FSkinName;
    TSkinItemPart* FBackPart = nullptr;
    bool FAutoCacluTextWidth = true;
    bool FDestroying = false;
    bool FInPaint = false;   // the canvas draws into a paint's context
    // Read after whatever may free the menu (a message of the loop, a handler of its events):
    // false once the menu is being destroyed.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
