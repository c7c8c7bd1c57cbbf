// The plain panel, push button and edit on which the tests try the class library's controls,
// forms, form resources and translations: concrete controls that form resources name by class.
// They live with the tests; the product's windows use the skinned controls.
#pragma once

#include "Controls.h"
#include "StdCtrls.h"

KV_ENUM(TPanelBevel, bvNone, bvLowered, bvRaised, bvSpace)

// The panel, a container with a bevelled frame and a centred caption.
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
    void AdjustClientRect(TRect& rect) override;
    void CMTextChanged(TMessage& m);

private:
    void Changed();
    TAlignment FAlignment = taCenter;
    TPanelBevel FBevelInner = bvNone;
    TPanelBevel FBevelOuter = bvRaised;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
};

class TPanel : public TCustomPanel {
    KV_CLASS(TPanel, TCustomPanel)
public:
    using TCustomPanel::TCustomPanel;
};

// The edit on the system EDIT class, with the edit's properties published.
class TEdit : public TCustomEdit {
    KV_CLASS(TEdit, TCustomEdit)
public:
    using TCustomEdit::TCustomEdit;
};

// A push button on the system BUTTON class; Default and Cancel take Enter and Esc.
class TButton : public TWinControl {
    KV_CLASS(TButton, TWinControl)
public:
    explicit TButton(TComponent* owner);
    bool Default() const { return FDefault; }
    void SetDefault(bool v);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool v) { FCancel = v; }

protected:
    void CreateParams(TCreateParams& params) override;
    void CNCommand(TMessage& m);
    void CMDialogKey(TMessage& m);
    void CMDialogChar(TMessage& m);

private:
    bool FDefault = false;
    bool FCancel = false;
};
