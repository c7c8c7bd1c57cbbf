// The skinned panel.
#include "KVPanel.h"

KV_REGISTER(TKVPanel, c)
{
    c.Property("Caption", &TKVPanel::Caption, &TKVPanel::SetCaption);
    c.Property("SkinName", &TKVPanel::SkinName, &TKVPanel::SetSkinName).Stored(&TKVPanel::IsSkinNameStored);
    c.Property("Transparent", &TKVPanel::Transparent, &TKVPanel::SetTransparent).Default(0);
    c.Property("Color", &TKVPanel::Color, &TKVPanel::SetColor, &ColorTypeInfo)
        .Default(clWindow)
        .Stored(&TKVPanel::IsColorStored);
    c.Property("UseDockManager", &TKVPanel::UseDockManager, &TKVPanel::SetUseDockManager).Default(1);
    c.Message(WM_ERASEBKGND, &TKVPanel::WMEraseBkgnd);
    c.Message(CM_SKINCHANGED, &TKVPanel::CMSkinChanged);
}

TKVPanel::TKVPanel(TComponent* owner) : TCustomControl(owner)
{
    FControlStyle.Include(csAcceptsControls).Include(csReplicatable).Include(csPannable);
    FWidth = 185;
    FHeight = 41;
    SetUseDockManager(true);
    FSkinName = "Panel";
    UpdateSkin();
}

void TKVPanel::SetSkinName(const TSkinName& value)
{
    if (value == SkinName())
        return;
    ParseSkinRef(value, FSkinName, FPartIndex);
    FPart = nullptr;
    UpdateSkin();
    // The frame may change with the part: the non-client area is calculated again, nothing
    // moves (0x800 and 0x1000: the client area keeps its size and place).
    if (HandleAllocated())
        SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | 0x800 | 0x1000);
}

void TKVPanel::UpdateSkin()
{
    FPart = SkinEngine ? SkinEngine->GetPart(FSkinName, FPartIndex) : nullptr;
    if (FPart) {
        FPart->ApplyToControl(this);
        SetTransparent(TSkinItemPart::IsTransparent(FPart));
    }
    // A see-through panel paints its parent's background first: double-buffered, that does not
    // flicker. It stays so.
    if (Transparent())
        SetDoubleBuffered(true);
    Invalidate();
}

void TKVPanel::Loaded()
{
    TCustomControl::Loaded();
    UpdateSkin();
}

void TKVPanel::Paint()
{
    const TRect r = ClientRect();
    if (!Transparent()) {
        Canvas()->Brush()->SetColor(Color());
        Canvas()->Brush()->SetStyle(bsSolid);
        Canvas()->FillRect(r);
    }
    DrawDesignFrame(this, Canvas());
    if (TSkinItemState* state = TSkinItemPart::GetState(FPart, 0))
        state->Draw(Canvas(), r);
}

void TKVPanel::WMEraseBkgnd(TMessage& m)
{
    // The double-buffered paint erases its memory context with wParam and lParam both that
    // context; the window's own erase then has nothing to do.
    if (Transparent() && (!DoubleBuffered() || m.WParam == static_cast<WPARAM>(m.LParam)))
        DrawParentBackground(this, reinterpret_cast<HDC>(m.WParam));
    m.Result = 1;
}

void TKVPanel::CMSkinChanged(TMessage& m)
{
    DefaultHandler(m);
    UpdateSkin();
}
