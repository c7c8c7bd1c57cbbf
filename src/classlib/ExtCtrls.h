// Extra controls: the panel, a container with a bevelled frame and a centred caption.
#pragma once

#include "Controls.h"

// Five private fields hold a panel's look, and each getter returns its field unchanged while
// changes go through the setters. TCustomPanel carries all this state and the painting and layout
// overrides; TPanel adds no fields of its own.
KV_ENUM(TPanelBevel, bvNone, bvLowered, bvRaised, bvSpace)

class TCustomPanel : public TCustomControl {
    KV_CLASS(TCustomPanel, TCustomControl)
public:
    explicit TCustomPanel(TComponent* owner);

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);
    TPanelBevel BevelInner() const { return FBevelInner; }
    void SetBevelInner(TPanelBevel v);
    TPanelBevel BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TPanelBevel v);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int v);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int v);

protected:
    void Paint() override;
    // The rectangle is passed by reference, so whatever is changed here reaches the caller.
    void AdjustClientRect(TRect& rect) override;
    void CMTextChanged(TMessage& m);

private:
    void Changed();
    TAlignment FAlignment = taCenter;
    // Until a setter runs, only the outer bevel is set: raised, width 1, with border width 0.
    TPanelBevel FBevelInner = bvNone;
    TPanelBevel FBevelOuter = bvRaised;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
};

// The inherited constructor stays explicit and still takes the owner.
class TPanel : public TCustomPanel {
    KV_CLASS(TPanel, TCustomPanel)
public:
    using TCustomPanel::TCustomPanel;
};
