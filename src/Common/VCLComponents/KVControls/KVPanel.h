// The skinned panel: a container whose face is state 0 of one skin part. It takes the part's
// placement, colour, font and transparency; a transparent panel (a colour-keyed or alpha part)
// shows its parent's background through it. User-interface thread only.
#pragma once

#include "KVSkinEngine.h"

class TKVPanel : public TCustomControl {
    KV_CLASS(TKVPanel, TCustomControl)
public:
    explicit TKVPanel(TComponent* owner);

    // The skin reference: an item name, with the part id in parentheses unless it is 0.
    TSkinName SkinName() const { return FormatSkinRef(FSkinName, FPartIndex); }
    void SetSkinName(const TSkinName& value);
    Integer PartIndex() const { return FPartIndex; }
    // The resolved part (the engine owns it), or none.
    TSkinItemPart* Part() const { return FPart; }
    // The parent shows through (the class library's ParentBackground).
    bool Transparent() const { return ParentBackground(); }
    void SetTransparent(bool value) { SetParentBackground(value); }

    // Resolves the part again and takes over what it gives the panel.
    void UpdateSkin();

protected:
    void Paint() override;
    void Loaded() override;
    void WMEraseBkgnd(TMessage& m);
    void CMSkinChanged(TMessage& m);

private:
    bool IsSkinNameStored() const { return !(FSkinName == "Panel" && FPartIndex == 0); }
    bool IsColorStored() const { return !ParentColor(); }

    AnsiString FSkinName;
    Integer FPartIndex = 0;
    TSkinItemPart* FPart = nullptr;
};
