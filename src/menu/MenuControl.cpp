// The pop-up list menu: its window, properties, layout and painting.
#include "MenuControl.h"

KV_REGISTER(TSimpleMenu, c)
{
    c.Property("BorderStyle", &TSimpleMenu::BorderStyle, &TSimpleMenu::SetBorderStyle, &BorderStyleTypeInfo)
        .Default(bsSingle);
    c.ReadOnly("Items", &TSimpleMenu::Items);
    c.Property("BackgroudColor", &TSimpleMenu::BackgroudColor, &TSimpleMenu::SetBackgroudColor, &ColorTypeInfo)
        .Default(0xFFFFFF);
    c.Property("HotColor", &TSimpleMenu::HotColor, &TSimpleMenu::SetHotColor, &ColorTypeInfo).Default(0x93E9FB);
    c.Property("ItemHeight", &TSimpleMenu::ItemHeight, &TSimpleMenu::SetItemHeight).Default(30);
    c.Property("OnClickItem", &TSimpleMenu::OnClickItem);
    c.Property("OnDblClick", &TSimpleMenu::OnDblClick);
    c.Property("ImageWidth", &TSimpleMenu::ImageWidth, &TSimpleMenu::SetImageWidth).Default(30);
    c.Property("ImageBackColor", &TSimpleMenu::ImageBackColor, &TSimpleMenu::SetImageBackColor, &ColorTypeInfo)
        .Default(clSilver);
    c.Property("HasHotEdge", &TSimpleMenu::HasHotEdge, &TSimpleMenu::SetHasHotEdge).Default(0);
    c.Property("HotEdgeColor", &TSimpleMenu::HotEdgeColor, &TSimpleMenu::SetHotEdgeColor, &ColorTypeInfo);
    c.ReadOnly("Popuping", &TSimpleMenu::Popuping);
    c.Property("SkinName", &TSimpleMenu::SkinName, &TSimpleMenu::SetSkinName);
    c.Property("AutoCacluTextWidth", &TSimpleMenu::AutoCacluTextWidth, &TSimpleMenu::SetAutoCacluTextWidth)
        .Default(1);
    c.WriteOnly("ScrollBarSkin", &TSimpleMenu::SetScrollBarSkin);
    // Align, Anchors, Font, Color, ShowHint, Hint, Visible and Cursor come published from the
    // class library; ParentColor is published again in the spelling form resources use here.
    c.Property("parentColor", &TSimpleMenu::ParentColor, &TSimpleMenu::SetParentColor);

    c.Message(WM_PAINT, &TSimpleMenu::WMPaint);
    c.Message(WM_ERASEBKGND, &TSimpleMenu::WMEraseBkgnd);
    c.Message(WM_KILLFOCUS, &TSimpleMenu::WMKillFocus);
    c.Message(WM_ACTIVATEAPP, &TSimpleMenu::WMActivateApp);
    c.Message(WM_CAPTURECHANGED, &TSimpleMenu::WMCaptureChanged);
    c.Message(WM_MOUSEWHEEL, &TSimpleMenu::WMMouseWheel);
    c.Message(WM_VSCROLL, &TSimpleMenu::WMVScroll);
    c.Message(WM_SIZE, &TSimpleMenu::WMSize);
    c.Message(WM_KEYDOWN, &TSimpleMenu::WMKeyDown);
    c.Message(CM_SKINCHANGED, &TSimpleMenu::CMSkinChanged);
}

TSimpleMenu::TSimpleMenu(TComponent* owner, TClass itemClass)
    : TScrollingWinControl(owner), FCanvas(New<TControlCanvas>()), FItemClass(itemClass)
{
    if (!itemClass || !itemClass->InheritsFrom(TItem::StaticClass()))
        throw EInvalidOperation(Format("%s is not a menu item class", itemClass ? itemClass->Name : "nil"));
    FControlStyle = FControlStyle + TControlStyle{csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks};
    SetDoubleBuffered(true);
    FCanvas->SetControl(this);
    SetBounds(Left(), Top(), 150, 300);
    FItems.reset(New<TItems>(this));
    FScrollBar.reset(New<TNCScrollBar>(this));
    SetAutoScroll(true);
    HorzScrollBar()->SetVisible(false);
    VertScrollBar()->SetTracking(true);
    VertScrollBar()->SetIncrement(50);
    SetColor(clBlack);
    FBackBitmap.reset(New<TBitmap>());
}

TSimpleMenu::~TSimpleMenu() = default;

void TSimpleMenu::BeforeDestruction()
{
    FDestroying = true;
    *FAlive = false;
    // The scroll bar leaves the window (its WindowProc and window property) while both exist.
    FScrollBar.reset();
    FCanvas->FreeHandle();
    TScrollingWinControl::BeforeDestruction();   // the window goes here
    FCanvas.reset();
    FBackBitmap.reset();
    FItems.reset();
    FHoverItem = FSelectedItem = FPressedItem = FFirstItem = FStopItem = nullptr;
}

void TSimpleMenu::CreateParams(TCreateParams& params)
{
    TScrollingWinControl::CreateParams(params);
    params.Style = (params.Style & ~WS_CHILD) | WS_POPUP;
    params.WndParent = GetDesktopWindow();
    if (FBorderStyle == bsSingle)
        params.Style |= WS_BORDER;
    params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
}

void TSimpleMenu::CreateWnd()
{
    TScrollingWinControl::CreateWnd();
    if (FScrollBar)
        FScrollBar->AttachControl(this, true);
}

// ---------------------------------------------------------------------------------------------
// Properties

void TSimpleMenu::SetBorderStyle(TBorderStyle style)
{
    if (style == FBorderStyle)
        return;
    FBorderStyle = style;
    RecreateWnd();
}

namespace {

// Stores a value that differs from the field's; false when it is the same.
template <class T>
bool Change(T& field, T value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void TSimpleMenu::SetBackgroudColor(TColor color)
{
    if (Change(FBackgroudColor, color))
        ColorsChanged();
}

void TSimpleMenu::SetHotColor(TColor color)
{
    if (Change(FHotColor, color))
        ColorsChanged();
}

void TSimpleMenu::ColorsChanged()
{
    // Laid out again at once (the items take the new hot colour), so the wheel and the keys that
    // come before the next paint find the items where they are.
    UpdateItems(true);
    Invalidate();
}

void TSimpleMenu::SetImageWidth(int width)
{
    if (!Change(FImageWidth, width))
        return;
    FWidthDirty = true;
    Invalidate();
}

void TSimpleMenu::SetImageBackColor(TColor color)
{
    if (Change(FImageBackColor, color))
        Invalidate();
}

void TSimpleMenu::SetHasHotEdge(bool value)
{
    if (Change(FHasHotEdge, value))
        Invalidate();
}

void TSimpleMenu::SetHotEdgeColor(TColor color)
{
    if (Change(FHotEdgeColor, color))
        Invalidate();
}

void TSimpleMenu::SetAutoCacluTextWidth(bool value)
{
    if (value == FAutoCacluTextWidth)
        return;
    FAutoCacluTextWidth = value;
    if (value) {
        FWidthDirty = true;
        Invalidate();
    }
}

void TSimpleMenu::SetSkinName(const TSkinName& name)
{
    if (name == FSkinName)
        return;
    FSkinName = name;
    UpdateBackSkin();
    Invalidate();
}

void TSimpleMenu::UpdateBackSkin()
{
    FBackPart = SkinEngine ? SkinEngine->GetPart(FSkinName, 0) : nullptr;
}

void TSimpleMenu::SetScrollBarSkin(const AnsiString& name)
{
    FScrollBar->SetSkinName(name);
    Invalidate();
}

void TSimpleMenu::CMSkinChanged(TMessage&)
{
    UpdateBackSkin();
    for (int i = 0; i < FItems->Count(); ++i)
        FItems->Items(i)->UpdateSkins();
    Invalidate();
}

void TSimpleMenu::ItemRemoved(TItem* item)
{
    // Called while the item is going (perhaps already half destroyed): only its address counts.
    if (FDestroying)
        return;
    for (TItem** link : {&FPressedItem, &FSelectedItem, &FHoverItem, &FFirstItem, &FStopItem})
        if (*link == item)
            *link = nullptr;
    for (int i = 0; i < FItems->Count(); ++i) {
        TItem* other = FItems->Items(i);
        if (other->FNext == item)
            other->FNext = nullptr;
        if (other->FPrev == item)
            other->FPrev = nullptr;
    }
    FWidthDirty = true;
    Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Layout

TItem* TSimpleMenu::ItemAt(TPoint p)
{
    // Items scrolled out of view keep their rectangles above and below the client area, and an
    // item's rectangle reaches under the scroll bar: only a point inside finds an item.
    if (!ClientRect().Contains(p))
        return nullptr;
    for (int i = 0; i < FItems->Count(); ++i) {
        TItem* item = FItems->Items(i);
        if (item->Visible() && item->ItemRect().Contains(p))
            return item;
    }
    return nullptr;
}

void TSimpleMenu::LayoutItems(bool doLayout)
{
    FFirstItem = FStopItem = nullptr;
    int y = -VertScrollBar()->Position();
    FContentHeight = 0;
    if (!doLayout)
        return;
    int width = Width(), height = Height();
    TItem* prev = nullptr;
    for (int i = 0; i < FItems->Count(); ++i) {
        TItem* item = FItems->Items(i);
        if (!item->Visible()) {
            item->FPrev = item->FNext = nullptr;
            continue;
        }
        FContentHeight += item->FHeight;
        item->FLeft = 0;
        item->FTop = y;
        item->FWidth = width;
        item->FItemRect = Rect(0, y, width - 2, y + item->FHeight);
        item->SetHotColor(FHotColor);
        item->FPrev = prev;
        item->FNext = nullptr;
        if (prev)
            prev->FNext = item;
        prev = item;
        y += item->FHeight;
        if (!FFirstItem) {
            if (y > 0)
                FFirstItem = item;
        } else if (!FStopItem && item->FTop >= height)
            FStopItem = item;
    }
    if (FContentHeight >= Screen->Height() / 4 * 3)
        VertScrollBar()->SetRange(FContentHeight);
    else {
        // A list that fits has nothing to scroll (it may have had before items went).
        if (VertScrollBar()->Range() != 0)
            VertScrollBar()->SetRange(0);
        if (FContentHeight >= FItemHeight)
            SetHeight(FContentHeight + 2);
    }
}

void TSimpleMenu::AutoWidth()
{
    // The longest caption by its length; the first of equal ones.
    TItem* longest = nullptr;
    for (int i = 0; i < FItems->Count(); ++i) {
        TItem* item = FItems->Items(i);
        if (!longest || item->Caption().size() > longest->Caption().size())
            longest = item;
    }
    int w = (longest ? FCanvas->TextWidth(longest->Caption()) : 0) + FImageWidth + 29;
    if (w != Width())
        SetWidth(std::max(w, 60));
}

void TSimpleMenu::UpdateItems(bool doLayout)
{
    if (FDestroying)
        return;
    // Measuring and painting need the window; before it exists only the layout runs.
    if (FAutoCacluTextWidth && FWidthDirty && HandleAllocated()) {
        FWidthDirty = false;
        AutoWidth();
    }
    if (FUpdateLock > 0)
        return;
    LayoutItems(doLayout);
    // On the window itself only while it is shown: a hidden menu (sized while it is made) is
    // painted whole when it shows.
    if (HandleAllocated() && (FInPaint || IsWindowVisible(FHandle)))
        PaintItems(FFirstItem, FStopItem);
}

// ---------------------------------------------------------------------------------------------
// Painting

void TSimpleMenu::PaintItems(TItem* first, TItem* stop)
{
    if (FUpdateLock > 0)
        return;
    TRect client = ClientRect();
    if (FBackPart) {
        if (TSkinItemState* state = TSkinItemPart::GetState(FBackPart, 0))
            state->Draw(FCanvas.get(), client);
    } else if (!FBackBitmap->Empty())
        FCanvas->StretchDraw(client, FBackBitmap.get());
    else {
        FCanvas->Brush()->SetStyle(bsSolid);
        FCanvas->Brush()->SetColor(FBackgroudColor);
        FCanvas->FillRect(client);
    }
    for (TItem* item = first; item && item != stop; item = item->Next())
        if (Is<TMuItem>(item))
            PaintItem(item);
}

void TSimpleMenu::PaintItem(TItem* item)
{
    // The item draws at (0, 0) and no further than its own rectangle. The canvas lets go of its
    // font, pen and brush around the saved state, so what the item selects never outlives it.
    HDC dc = FCanvas->Handle();
    FCanvas->Refresh();
    int saved = SaveDC(dc);
    POINT org;
    GetWindowOrgEx(dc, &org);
    SetWindowOrgEx(dc, org.x - item->Left(), org.y - item->Top(), nullptr);
    IntersectClipRect(dc, 0, 0, item->Width(), item->Height());
    try {
        item->PaintTo(FCanvas.get());
    } catch (...) {
        FCanvas->Refresh();
        RestoreDC(dc, saved);
        throw;
    }
    FCanvas->Refresh();
    RestoreDC(dc, saved);
}

void TSimpleMenu::WMPaint(TMessage& m)
{
    // Painted by PaintWindow, into the double buffer.
    FControlState.Include(csCustomPaint);
    try {
        TScrollingWinControl::WMPaint(m);
    } catch (...) {
        FControlState.Exclude(csCustomPaint);
        throw;
    }
    FControlState.Exclude(csCustomPaint);
}

void TSimpleMenu::PaintWindow(HDC dc)
{
    FInPaint = true;
    try {
        PaintOnCanvas(FCanvas.get(), dc, [this] { UpdateItems(true); });
    } catch (...) {
        FInPaint = false;
        throw;
    }
    FInPaint = false;
}

void TSimpleMenu::WMEraseBkgnd(TMessage& m)
{
    m.Result = 1;
}

void TSimpleMenu::WMSize(TMessage& m)
{
    TScrollingWinControl::WMSize(m);
    UpdateItems(true);
}
