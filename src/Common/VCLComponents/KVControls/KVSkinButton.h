// The skinned button: a windowless button drawn from up to two skin parts, a background
// (SkinName) and a glyph (GlyphSkinName), each in the state that fits the button's condition
// (enabled, mouse over, pressed). A picture can stand in for the glyph part; the glyph and the
// caption are laid out by CalcButtonLayout. Animated states play through the frame animators of
// the two skin references, and the change between the normal and the hot look can cross-fade.
// The button can latch down, alone or as one of a group (GroupIndex) in which at most one of
// the parent's buttons is down, and it runs its action or OnClick.
//
// The unit loads two cursors from the program's resources at its start ("ImageHandleUp", an
// open hand, and "ImageHandleDown", the hand holding) and destroys them at its stop.
//
// User-interface thread only; the animators' ticks come from the animator thread.
#pragma once

#include "KVSkinEngine.h"

class TKVSkinButton : public TGraphicControl {
    KV_CLASS(TKVSkinButton, TGraphicControl)
public:
    explicit TKVSkinButton(TComponent* owner);
    ~TKVSkinButton() override;

    // The background's and the glyph's skin references ("item" or "item(part)").
    TSkinName SkinName() const { return FBackgroundSkin.GetSkinName(); }
    void SetSkinName(const TSkinName& value);
    TSkinName GlyphSkinName() const { return FGlyphSkin.GetSkinName(); }
    void SetGlyphSkinName(const TSkinName& value);

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    TVerticalAlignment VerticalAlignment() const { return FVerticalAlignment; }
    void SetVerticalAlignment(TVerticalAlignment value);
    // Pixels the glyph and caption move right and down while pressed.
    Integer DownOffset() const { return FDownOffset; }
    void SetDownOffset(Integer value) { FDownOffset = value; }
    // A click latches the button (toggles it without a group).
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value) { FExclusive = value; }
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool value);
    // 0: no group.
    Integer GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(Integer value);
    // Latched down; latching a button of a group releases the others.
    bool Down() const { return FDown; }
    void SetDown(bool value);
    TKVButtonLayout Layout() const { return FLayout; }
    void SetLayout(TKVButtonLayout value);
    // Pixels from the edge; values below -1 are ignored.
    Integer Margin() const { return FMargin; }
    void SetMargin(Integer value);
    // A picture drawn instead of the glyph part; null when there is none.
    TPicture* Glyph() const { return FGlyph.get(); }
    // A non-empty picture is copied into the glyph; an empty one (or none) removes the glyph.
    void SetGlyph(TPicture* value);
    // Pixels between glyph and caption.
    Integer Spacing() const { return FSpacing; }
    void SetSpacing(Integer value);
    // The parent shows where the button does not paint (the control is not opaque).
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    // A push-button frame when there is no background part.
    bool ThemedFrame() const { return FThemedFrame; }
    void SetThemedFrame(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    // Follows the glyph part's fill mode; the glyph is always drawn at its own size.
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    // Hovering cross-fades between the normal and the hot look.
    bool EnableFadeEffect() const { return FEnableFadeEffect; }
    void SetEnableFadeEffect(bool value);

    // The button's condition.
    bool Hot() const { return FHot; }
    bool Dragging() const { return FDragging; }
    // 0 up, 1 disabled, 2 pressed, 3 latched down.
    BYTE State() const { return FState; }
    bool Pressed() const { return FState == 2 || FDown; }
    // The background state fills the whole button (else it is centred at its own size).
    bool StretchBackground() const { return FStretchBackground; }
    TControlSkinPart& BackgroundSkin() { return FBackgroundSkin; }
    TControlSkinPart& GlyphSkin() { return FGlyphSkin; }
    // Made at the first paint.
    TControlSkinFadeAnimator* FadeAnimator() const { return FFadeAnimator.get(); }

    // Resolve the reference again and take over what the part gives the button.
    void UpdateBackgroundSkin();
    void UpdateGlyphSkin();
    // Where the glyph and the caption go in the client rectangle, as the next paint puts them.
    void CalcLayout(const TRect& rect, TPoint& glyphPos, TPoint& textPos, TSize& textSize);
    // The glyph picture's size, else the glyph part's state 0's, else 0 x 0.
    TSize GetGlyphSize();
    UINT GetDrawTextFlags() const;

protected:
    void Loaded() override;
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void DrawGlyph(int x, int y);
    // Measures (DT_CALCRECT in flags, which updates rect) or draws the caption; a word-wrapped
    // caption loses words from its end until it fits.
    void DrawCaption(TRect& rect, UINT flags);

    void CMButtonPressed(TMessage& m);
    void CMDialogChar(TMessage& m);
    void CMEnabledChanged(TMessage& m);
    void CMFontChanged(TMessage& m);
    void CMTextChanged(TMessage& m);
    void CMSysColorChange(TMessage& m);
    void CMMouseEnter(TMessage& m);
    void CMMouseLeave(TMessage& m);
    void CMSkinChanged(TMessage& m);

private:
    bool NeedsStateRepaint() const;
    void SetHot(bool value);
    void SetState(BYTE value);
    void UpdateExclusive();
    void CreateGlyph();
    void GlyphChanged(TObject*) { Invalidate(); }
    void StopFade();
    // 0 <= x < width and 0 <= y <= height: the row just below the button counts as inside.
    bool IsInside(int x, int y);
    TSkinItemState* GlyphState() const;

    Integer FGroupIndex = 0;
    bool FDown = false;
    bool FDragging = false;
    bool FAllowAllUp = false;
    TKVButtonLayout FLayout = blGlyphLeft;
    Integer FSpacing = 4;
    bool FTransparent = true;
    Integer FMargin = 4;
    bool FHot = false;
    TVerticalAlignment FVerticalAlignment = taVerticalCenter;
    bool FExclusive = false;
    Integer FDownOffset = 1;
    TAlignment FAlignment = taCenter;
    bool FWordWrap = false;
    TOwned<TPicture> FGlyph;
    bool FStretchBackground = false;
    bool FStretch = true;
    bool FThemedFrame = false;
    BYTE FState = 0;
    bool FEnableFadeEffect = true;
    TControlSkinPart FBackgroundSkin;
    TControlSkinPart FGlyphSkin;
    TOwned<TControlSkinFadeAnimator> FFadeAnimator;
};

// The unit's cursors; null before its start, after its stop, or when the program lacks them.
HCURSOR ImageHandleUpCursor();
HCURSOR ImageHandleDownCursor();
extern TUnit KVSkinButtonUnit;
