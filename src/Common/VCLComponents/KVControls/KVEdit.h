// The skinned edit: a single-line edit on the system's EDIT control whose border and the
// background behind its text come from a skin item.
//
// The system control keeps text entry, caret and selection. The edit paints its non-client
// border itself (a state of the skin's frame part, else a themed or classic sunken border, or a
// flat two-colour frame without Ctl3D), paints the frame part's interior behind the text when
// the control asks its parent for colours (CN_CTLCOLOREDIT), and resolves its item again when
// the skin may have changed (CM_SKINCHANGED). User-interface thread only.
#pragma once

#include "KVSkinEngine.h"
#include "StdCtrls.h"

class TKVCustomEdit : public TCustomEdit {
    KV_CLASS(TKVCustomEdit, TCustomEdit)
public:
    explicit TKVCustomEdit(TComponent* owner);
    ~TKVCustomEdit() override;
    void AfterConstruction() override;

    // The frame's colour without Ctl3D.
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor value);
    // The item's name; a part index in parentheses is dropped.
    TSkinName SkinName() const;
    void SetSkinName(const TSkinName& value);
    // The text's horizontal alignment and digits-only entry: window styles, so a change makes
    // the window again.
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    bool NumberOnly() const { return FNumberOnly; }
    void SetNumberOnly(bool value);
    // The parent shows through where the skin does not paint (the class library's
    // ParentBackground).
    bool Transparent() const { return ParentBackground(); }
    void SetTransparent(bool value) { SetParentBackground(value); }

    // The resolved item (the engine owns it), or none.
    TSkinItem* SkinItem() const { return FSkinItem; }
    // The frame comes from the part with id 2 of a button-style item; else from part 0.
    bool ButtonFrame() const { return FButtonFrame; }
    // The part the frame is drawn from, placed and made transparent by: id 2 when ButtonFrame,
    // else id 0, looked up through the item's language map. None without an item.
    TSkinItemPart* FramePart() const;
    // The left mouse button went down on the edit and has not come up yet.
    bool Pressed() const { return FPressed; }
    // The width of the non-client border: 2 for a single 3-D border, 1 for a flat one, else 0.
    TPoint FrameOffset() const { return FFrameOffset; }

    // Resolves the item again and adopts its frame part.
    void UpdateSkin();
    // Height := the font's text height plus 8.
    void AdjustHeight();

protected:
    void Loaded() override;
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void PaintWindow(HDC dc) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void Resize() override;
    // Called with the window's rectangle after every border paint; nothing here.
    virtual void DrawFrameBackground(const TRect& rect);
    // The client area's painting: DrawFrame(false, true).
    virtual void PaintFrame();

    // Paints on the canvas's device context: with erase, the parent's background (when
    // transparent), the border and the frame background in window coordinates; with content,
    // the edit control's own painting of its text.
    void DrawFrame(bool erase, bool content);
    void PaintBorder(const TRect& rect);
    void PaintDefaultBorder(const TRect& rect);
    // The text (or a password character per character) at the client's place inside rect.
    void PaintText(const TRect& rect);
    void SetPressed(bool value);
    // The client rectangle in coordinates of the window's top-left corner.
    TRect GetWindowClientRect();
    TCanvas* Canvas() const { return FCanvas.get(); }

    void WMSetFocus(TMessage& m);
    void WMPaint(TMessage& m);
    void WMEraseBkgnd(TMessage& m);
    void WMNCCalcSize(TMessage& m);
    void WMNCPaint(TMessage& m);
    void WMLButtonUp(TMessage& m);
    void WMPrint(TMessage& m);
    void CMParentColorChanged(TMessage& m);
    void CMEnabledChanged(TMessage& m);
    void CMFontChanged(TMessage& m);
    void CMTextChanged(TMessage& m);
    void CMSysColorChange(TMessage& m);
    void CMSkinChanged(TMessage& m);
    void CNCtlColorEdit(TMessage& m);
    void CNCtlColorStatic(TMessage& m);

    // What form streams keep: a name other than "Edit", a transparent edit.
    bool IsSkinNameStored() const { return FSkinName != "Edit"; }
    bool IsTransparentStored() const { return Transparent(); }

private:
    void RedrawFrame(UINT extra = 0);
    // Paints the frame part's interior behind the text into dc, the client's context; false
    // when the edit has nothing of its own to paint there.
    bool PaintClientBackground(HDC dc);
    void InheritedPaint(HDC dc) { TCustomEdit::PaintWindow(dc); }

    TSkinItem* FSkinItem = nullptr;
    AnsiString FSkinName = "Edit";
    bool FButtonFrame = false;
    TOwned<TControlCanvas> FCanvas;
    HDC FCanvasDC = nullptr;     // the context the canvas is on while the edit paints
    TAlignment FAlignment = taLeftJustify;
    bool FNumberOnly = false;
    bool FPressed = false;
    TColor FBorderColor = clWindowFrame;
    AnsiString FPasswordText;
    TPoint FFrameOffset{0, 0};
};

// The edit as form resources name it: publishes the properties.
class TKVEdit : public TKVCustomEdit {
    KV_CLASS(TKVEdit, TKVCustomEdit)
public:
    using TKVCustomEdit::TKVCustomEdit;
};
