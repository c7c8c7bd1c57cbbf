// The edit field on the system's own EDIT class, that concrete edit controls derive from.
#pragma once

#include "Controls.h"

// CreateParams turns the choice into a window style; ecNormal adds none.
KV_ENUM(TEditCharCase, ecNormal, ecUpperCase, ecLowerCase)

// A single-line edit on the system EDIT class.
class TCustomEdit : public TWinControl {
    KV_CLASS(TCustomEdit, TWinControl)
public:
    explicit TCustomEdit(TComponent* owner);

    int MaxLength() const { return FMaxLength; }
    // Zero means no limit of the program's own.
    void SetMaxLength(int v);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);
    char PasswordChar() const { return FPasswordChar; }
    // Zero shows the text as it is; another character is shown in place of each one typed.
    void SetPasswordChar(char c);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);
    // The height follows the font.
    bool AutoSize() const { return FAutoSize; }
    // Switching it on fits the height at once; switching it off leaves the height as it stands.
    void SetAutoSize(bool v);
    bool AutoSelect() const { return FAutoSelect; }
    // Read only when the focus arrives, so there is nothing to send to the window.
    void SetAutoSelect(bool v) { FAutoSelect = v; }
    bool HideSelection() const { return FHideSelection; }
    // A real change recreates the window, as do the character case, OEM conversion and border
    // setters.
    void SetHideSelection(bool v);
    TEditCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TEditCharCase v);
    bool OEMConvert() const { return FOEMConvert; }
    void SetOEMConvert(bool v);
    bool Modified();
    // Has no effect before the window exists, as no field keeps the value.
    void SetModified(bool v);

    void SelectAll();
    void Clear() { SetText({}); }
    int SelStart();
    void SetSelStart(int v);
    int SelLength();
    // Keeps the start of the selection and moves its end.
    void SetSelLength(int v);

    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void Loaded() override;
    void DoEnter() override;
    // The text changed (by the user or the program).
    virtual void Change();
    // Does nothing when AutoSize is off or the component is loading.
    void AdjustHeight();
    void CNCommand(TMessage& m);
    void CMFontChanged(TMessage& m);
    void CMCtl3DChanged(TMessage& m);

private:
    int FMaxLength = 0;
    bool FReadOnly = false;
    char FPasswordChar = 0;
    TBorderStyle FBorderStyle = bsSingle;
    bool FAutoSize = true;
    bool FAutoSelect = true;
    bool FHideSelection = true;
    TEditCharCase FCharCase = ecNormal;
    bool FOEMConvert = false;
    // True only while CreateWnd runs the inherited creation; CNCommand reads it to hold back
    // OnChange.
    bool FCreating = false;
};

// Publishes an edit's own properties on C, a concrete edit class that form resources name.
template <class C>
void PublishEditProperties(TClassBuilder<C>& c)
{
    c.Property("Text", &C::Text, &C::SetText);
    // The defaults from here on repeat the initial values of the fields in TCustomEdit, so a
    // change to one has to be made in the other as well.
    c.Property("MaxLength", &C::MaxLength, &C::SetMaxLength).Default(0);
    c.Property("ReadOnly", &C::ReadOnly, &C::SetReadOnly).Default(0);
    c.Property("PasswordChar", &C::PasswordChar, &C::SetPasswordChar).Default(0);
    c.Property("BorderStyle", &C::BorderStyle, &C::SetBorderStyle, &BorderStyleTypeInfo).Default(bsSingle);
    c.Property("AutoSize", &C::AutoSize, &C::SetAutoSize).Default(1);
    c.Property("AutoSelect", &C::AutoSelect, &C::SetAutoSelect).Default(1);
    c.Property("HideSelection", &C::HideSelection, &C::SetHideSelection).Default(1);
    c.Property("CharCase", &C::CharCase, &C::SetCharCase).Default(ecNormal);
    c.Property("OEMConvert", &C::OEMConvert, &C::SetOEMConvert).Default(0);
    // An event has no default value to compare with.
    c.Property("OnChange", &C::OnChange);
}
