// The menu's items: state, mouse messages, background, icon and caption, and their collection.
#include "MenuControl.h"
#include "WideFileUtils.h"

#include <cmath>

namespace {

// Part 0 of a skin item from the engine with its normal and hot states; none for a name that
// finds no part (nothing of an earlier skin stays behind).
void ResolveSkin(const TSkinName& name, TSkinItemPart*& part, TSkinItemState*& normal, TSkinItemState*& hot)
{
    // With no skin engine the part is null, yet all three outputs are still assigned on every
    // call, so pointers from the previous lookup are always replaced.
    part = SkinEngine ? SkinEngine->GetPart(name, 0) : nullptr;
    normal = TSkinItemPart::GetState(part, 0);
    hot = TSkinItemPart::GetState(part, 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TItem, c)
{
    c.Message(CM_MOUSEENTER, &TItem::CMMouseEnter);
    c.Message(CM_MOUSELEAVE, &TItem::CMMouseLeave);
    c.Message(WM_LBUTTONDOWN, &TItem::WMLButtonDown);
    c.Message(WM_MOUSEMOVE, &TItem::WMMouseMove);
}

TItem::TItem(TCollection* collection)
    : TCollectionItem(collection), FPicture(New<TPicture>()), FFont(New<TFont>())
{
    // SendItemMessage calls WindowProc rather than WndProc, so whoever replaces this pointer sees
    // the item's messages before Dispatch picks a handler.
    WindowProc = TWndMethod(this, &TItem::WndProc);
    if (auto* items = dynamic_cast<TItems*>(collection))
        FMenu = items->Menu();
    FFont->SetName("Arial");
    FFont->SetColor(0xFFFFFF);
    FFont->SetSize(9);
}

TItem::~TItem() = default;

// Setters are used where a change must repaint or mark the menu. Any exception ends here, so a
// failed copy returns normally and keeps the fields set up to that point. Font, skin name and
// enabled flag are not copied.
void TItem::Assign(TPersistent* source)
{
    try {
        auto* other = dynamic_cast<TItem*>(source);
        if (!other) {
            TCollectionItem::Assign(source);
            return;
        }
        FItemRect = other->FItemRect;
        SetCaption(other->FCaption);
        SetSelected(other->FSelected);
        SetVisible(other->FVisible);
        OnClick = other->OnClick;
    } catch (...) {
    }
}

void TItem::WndProc(TMessage& message)
{
    Dispatch(message);
}

void TItem::UpdateSkins()
{
    ResolveSkin(FSkinName, FPart, FNormalState, FHotState);
}

// Only marks the width as out of date. Popup does the measuring, when automatic width is on,
// before it places the menu.
void TItem::MenuWidthChanged()
{
    if (FMenu)
        FMenu->SetWidthDirty(true);
}

void TItem::SetCaption(const AnsiString& caption)
{
    if (caption == FCaption)
        return;
    FCaption = caption;
    MenuWidthChanged();
    Repaint();
}

void TItem::SetIconFile(const AnsiString& fileName)
{
    if (fileName == FIconFile)
        return;
    FIconFile = fileName;
    // Dropping the loaded picture is what makes DrawIcon read the new file; otherwise it would go
    // on drawing the cached graphic.
    FPicture->SetGraphic(nullptr);
    if (FCanvas && FMenu && WideFileExists(AnsiToWide(FIconFile)))
        FMenu->PaintItem(this);
}

void TItem::SetSkinName(const TSkinName& name)
{
    if (name == FSkinName)
        return;
    FSkinName = name;
    // A name that finds nothing leaves no state of the old skin behind either.
    UpdateSkins();
    if (FPart)
        Repaint();
}

void TItem::SetSelected(bool value)
{
    // The unchanged test also protects the hot look: CMMouseEnter clears FSelected directly, so a
    // later SetSelected(false) on the hovered item returns here and leaves FState at isHot.
    if (value == FSelected)
        return;
    FSelected = value;
    if (value)
        FState = isSelected;
    else if (FState != isHot)
        FState = isNormal;
    Repaint();
}

void TItem::SetVisible(bool value)
{
    if (value == FVisible)
        return;
    FVisible = value;
    // The layout changes at the menu's next paint.
    if (FMenu)
        FMenu->Invalidate();
}

void TItem::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    Repaint();
}

// Setters called before the first paint draw nothing, because FCanvas gets its value in PaintTo.
void TItem::Repaint()
{
    if (FCanvas && FMenu)
        FMenu->PaintItem(this);
}

void TItem::PaintTo(TCanvas* canvas)
{
    // The first canvas is kept and later arguments are ignored, so the menu must pass one that
    // stays valid as long as the item may repaint.
    if (!FCanvas)
        FCanvas = canvas;
    Paint();
}

void TItem::Paint()
{
    TCanvas* canvas = FCanvas;
    if (!canvas)
        return;
    // Coordinates are the item's own, starting at 0,0: the canvas origin must already be at the
    // item's corner when this runs.
    TRect r(0, 0, FWidth, FHeight);
    canvas->Brush()->SetStyle(bsSolid);
    // Selected and hot share one look; only isNormal is drawn differently.
    if (FState == isNormal) {
        if (FNormalState)
            FNormalState->Draw(canvas, r);
        else {
            // The background fills the whole item first and the icon column is painted over its
            // left part. Without a menu the column has zero width.
            canvas->Brush()->SetColor(FMenu ? FMenu->BackgroudColor() : clWhite);
            canvas->FillRect(r);
            canvas->Brush()->SetColor(FMenu ? FMenu->ImageBackColor() : clSilver);
            canvas->FillRect(Rect(0, 0, FMenu ? FMenu->ImageWidth() : 0, FHeight));
        }
    } else if (FEnabled) {
        if (FHotState)
            FHotState->Draw(canvas, r);
        else {
            canvas->Brush()->SetColor(FHotColor);
            canvas->Rectangle(r);
        }
        if (FMenu && FMenu->HasHotEdge()) {
            // The clear brush makes Rectangle draw an outline only; a solid one would cover the
            // hot background just drawn.
            canvas->Brush()->SetStyle(bsClear);
            canvas->Pen()->SetColor(FMenu->HotEdgeColor());
            canvas->Rectangle(r);
        }
    }
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(FMenu ? FMenu->BackgroudColor() : clWhite);
    canvas->Pen()->SetColor(0x808080);
}

// The file is loaded into FPicture, which then serves later paints. A missing or unreadable file
// leaves the item without an icon, and the next paint tries again.
void TItem::DrawImageFile(const AnsiString& fileName, const TRect& r)
{
    try {
        if (!WideFileExists(AnsiToWide(fileName)))
            return;
        FPicture->LoadFromFile(AnsiToWide(fileName));
        DrawPicture(FPicture.get(), r);
    } catch (...) {
    }
}

void TItem::DrawPicture(TPicture* picture, const TRect& r)
{
    if (!FCanvas || !picture || !picture->Graphic())
        return;
    int pw = picture->Width(), ph = picture->Height();
    // The width is a divisor below, so an empty picture must stop here.
    if (pw <= 0 || ph <= 0)
        return;
    // Rounded half to even, as the system's floating-point rounding does by default.
    double h = double(ph) * r.Width() / pw;
    // The picture fills the width of r and is centred in height: 32 by 16 in a 16 by 16 box gives
    // h = 8 and offset 4. A tall one, 16 by 32, gives -8, which is raised to 0, so it starts at
    // the top and runs past the bottom.
    LONG offset = std::max(0L, std::lrint((r.Height() - h) / 2));
    LONG top = r.top + offset;
    FCanvas->StretchDraw(Rect(r.left, top, r.right, top + std::lrint(h)), picture->Graphic());
}

void TItem::CMMouseEnter(TMessage&)
{
    if (!FMenu)
        return;
    // A disabled item takes the selection away from the menu but keeps its own state, so it never
    // turns hot from the mouse.
    if (!FEnabled) {
        FMenu->SetSelectedItem(nullptr);
        return;
    }
    // The mouse takes over from the keyboard: no item stays selected, this one neither (its
    // look is the mouse's now).
    for (int i = 0; FMenu->Items() && i < FMenu->Items()->Count(); ++i) {
        TItem* other = FMenu->Items()->Items(i);
        if (other != this && other->FSelected)
            other->SetSelected(false);
    }
    // Set directly, because SetSelected(false) would put a selected item back to isNormal and
    // paint it once more before the hot look.
    FSelected = false;
    FState = isHot;
    // The hovered item also becomes the starting point for the keys: Enter and the arrows work
    // from the menu's selected item.
    FMenu->SetSelectedItem(this);
    Repaint();
}

void TItem::CMMouseLeave(TMessage&)
{
    // The look goes, and a keyboard selection of this item with it: the keys select it again.
    FState = isNormal;
    FSelected = false;
    // A keyboard selection made meanwhile stays the menu's selected item.
    if (FMenu && FMenu->SelectedItem() == this)
        FMenu->SetSelectedItem(nullptr);
    Repaint();
}

void TItem::WMLButtonDown(TMessage&)
{
    if (!FEnabled || !FMenu)
        return;
    // The selected item need not be this one, so it is cleared through the menu's pointer.
    if (TItem* selected = FMenu->SelectedItem()) {
        selected->SetSelected(false);
        FMenu->SetSelectedItem(nullptr);
    }
    // Closing and clearing come before OnClick, since the handler may free the menu and this item
    // with it. Nothing of the item may be touched after that call.
    FMenu->CloseMenu();
    if (OnClick)
        OnClick(this);
}

void TItem::WMMouseMove(TMessage&) {}

// Returns 0 for a null item, so SetHoverItem can send a leave when nothing was hovered. An
// exception becomes -1, which SetHoverItem reads as a reason not to send the enter message.
LRESULT SendItemMessage(TItem* item, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!item)
        return 0;
    TMessage m{msg, wParam, lParam, 0};
    try {
        item->WindowProc(m);
    } catch (...) {
        return -1;
    }
    // The message lives on this stack, so its result can be read even if the handler freed the
    // item.
    return m.Result;
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TMuItem, c)
{
    c.Property("ImageIndex", &TMuItem::ImageIndex, &TMuItem::SetImageIndex).Default(0);
    c.Property("Checked", &TMuItem::Checked, &TMuItem::SetChecked).Default(0);
    c.Property("IconSkinName", &TMuItem::IconSkinName, &TMuItem::SetIconSkinName);
    c.Property("CheckSkinName", &TMuItem::CheckSkinName, &TMuItem::SetCheckSkinName);
}

TMuItem::TMuItem(TCollection* collection) : TItem(collection)
{
    // Holds for items created directly; TItems::Add replaces it with the menu's item height.
    SetHeight(30);
}

void TMuItem::Assign(TPersistent* source)
{
    TItem::Assign(source);
    if (auto* other = dynamic_cast<TMuItem*>(source)) {
        FIconRect = other->FIconRect;
        FTextRect = other->FTextRect;
        // Goes through the setter so that a picture loaded from the old file is dropped. The
        // rectangles copied above last only until the next Paint, which works them out again.
        SetIconFile(other->IconFile());
        FImageIndex = other->FImageIndex;
    }
}

void TMuItem::AfterConstruction()
{
    TItem::AfterConstruction();
    // The base constructor placed the item in its collection where this class's SetCollection
    // could not see it: the step runs once the item is whole.
    JoinedCollection(Collection());
}

void TMuItem::SetCollection(TCollection* collection)
{
    TItem::SetCollection(collection);
    JoinedCollection(collection);
}

// A null collection, or one of another kind, fails the cast and marks nothing. The item's own menu
// pointer is not changed here.
void TMuItem::JoinedCollection(TCollection* collection)
{
    if (auto* items = dynamic_cast<TItems*>(collection))
        if (items->Menu())
            items->Menu()->SetWidthDirty(true);
}

void TMuItem::UpdateSkins()
{
    TItem::UpdateSkins();
    ResolveSkin(FIconSkinName, FIconPart, FIconNormalState, FIconHotState);
    ResolveSkin(FCheckSkinName, FCheckPart, FCheckNormalState, FCheckHotState);
}

void TMuItem::SetChecked(bool value)
{
    if (value == FChecked)
        return;
    FChecked = value;
    Repaint();
}

void TMuItem::SetIconSkinName(const TSkinName& name)
{
    if (name == FIconSkinName)
        return;
    FIconSkinName = name;
    ResolveSkin(name, FIconPart, FIconNormalState, FIconHotState);
    if (FIconPart)
        Repaint();
}

void TMuItem::SetCheckSkinName(const TSkinName& name)
{
    if (name == FCheckSkinName)
        return;
    FCheckSkinName = name;
    ResolveSkin(name, FCheckPart, FCheckNormalState, FCheckHotState);
    if (FCheckPart)
        Repaint();
}

void TMuItem::Paint()
{
    // The order matters: the base paints over the whole item, so it goes first, and the text
    // rectangle is derived from the icon rectangle.
    TItem::Paint();
    CalcIconRect();
    CalcTextRect();
    DrawText(FTextRect);
    DrawIcon(FIconRect);
}

void TMuItem::CalcIconRect()
{
    int imageWidth = Menu() ? Menu()->ImageWidth() : 0;
    // A skinned icon is centred in the icon column at its own size. Otherwise a 16 by 16 box is
    // used: column 30 and height 30 give left (30 - 20) / 2 + 4 = 9, top 5, right 25.
    if (FIconNormalState) {
        int w = FIconNormalState->GetWidth(), h = FIconNormalState->GetHeight();
        FIconRect = Bounds((imageWidth - w) / 2, (Height() - h) / 2, w, h);
    } else
        FIconRect = Bounds((imageWidth - (Height() - 10)) / 2 + 4, 5, 16, 16);
}

void TMuItem::CalcTextRect()
{
    int imageWidth = Menu() ? Menu()->ImageWidth() : 0;
    // Windows font heights may be negative, hence the absolute value. With icon right edge 25,
    // item 200 by 30, column 30 and font height -12, the text box starts at 35, 9 and is 150 wide
    // and 12 high.
    int f = std::abs(Font()->Height());
    FTextRect = Bounds(FIconRect.right + 10, (Height() - f) / 2, Width() - imageWidth - 20, f);
}

void TMuItem::CalcCheckRect()
{
    if (FCheckNormalState) {
        int w = FCheckNormalState->GetWidth(), h = FCheckNormalState->GetHeight();
        FCheckRect = Bounds(Width() - w - 20, (Height() - h) / 2, w, h);
    } else
        FCheckRect = Bounds(Width() - 20, (Height() - 10) / 2, 10, 10);
}

void TMuItem::DrawText(const TRect& r)
{
    TCanvas* canvas = Canvas();
    if (!canvas)
        return;
    // Base painting left a solid brush, which would put a filled box behind the letters.
    canvas->Brush()->SetStyle(bsClear);
    canvas->Font()->SetColor(Enabled() ? 0xFFFFFF : 0xC0C0C0);
    // DrawTextA wants a writable rectangle, so r is copied. Without DT_NOPREFIX an ampersand in
    // the caption underlines the next character.
    RECT box = r;
    ::DrawTextA(canvas->Handle(), Caption().c_str(), static_cast<int>(Caption().size()), &box,
                DT_LEFT | DT_SINGLELINE | DT_VCENTER);
}

void TMuItem::DrawIcon(const TRect& r)
{
    // An icon file takes precedence over the skin: once a name is set, the skin icon is not drawn,
    // even if the file cannot be loaded.
    if (!IconFile().empty()) {
        TGraphic* graphic = Picture()->Graphic();
        if (!graphic || graphic->Empty())
            DrawImageFile(IconFile(), r);
        else
            DrawPicture(Picture(), r);
        return;
    }
    // Both states are required, even though only one is drawn, so a skin part with just a normal
    // icon shows none.
    if (!FIconNormalState || !FIconHotState || !Canvas())
        return;
    (State() == isNormal ? FIconNormalState : FIconHotState)->Draw(Canvas(), r);
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TItems, c) {}

// The menu must not be null: its item class is read here and decides what Add creates.
TItems::TItems(TSimpleMenu* menu) : TCollection(menu->ItemClass()), FMenu(menu) {}

TItem* TItems::Add()
{
    TCollectionItem* added = TCollection::Add();
    auto* item = dynamic_cast<TItem*>(added);
    if (!item) {
        // The base has already put the object in the collection, so it is freed before the throw
        // rather than left among the items.
        Free(added);
        throw EInvalidOperation(Format("%s is not a menu item class", ItemClass()->Name));
    }
    item->SetMenu(FMenu);
    item->SetHeight(FMenu->ItemHeight());
    // The menu's font is copied over the constructor's default, so later changes to the menu's
    // font do not reach this item by themselves.
    item->Font()->Assign(FMenu->Font());
    FMenu->SetWidthDirty(true);
    return item;
}

void TItems::Notify(TCollectionItem* item, int action)
{
    // For any action other than 0 the menu is told as well, because it holds plain pointers to the
    // hovered, pressed and selected items.
    TCollection::Notify(item, action);
    if (action != 0)
        FMenu->ItemRemoved(static_cast<TItem*>(item));
}
