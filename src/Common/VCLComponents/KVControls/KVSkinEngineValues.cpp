// The value classes of the skin model: reading, copying and applying margins, placement, fonts,
// pens, brushes, frame edges, shadows, window shapes and animations.
#include "KVSkinEngine.h"

// Holds the small value objects that parts and states own and fill from XML attributes. Assign
// copies from the same class, and fonts, pens and brushes also take values from their VCL
// counterparts; an unsupported source goes to inherited. Going the other way, AssignTo and ApplyTo
// write to VCL objects, and ApplyToControl places a control. Markers such as clNone, a zero font
// size or an unset StyleGiven mean that the target keeps its own value, so a skin can override
// just part of it.
KV_REGISTER(TBorderMargins, c) {}
KV_REGISTER(TSkinItemPos, c) {}
KV_REGISTER(TSkinFont, c) {}
KV_REGISTER(TSkinPen, c) {}
KV_REGISTER(TSkinBrush, c) {}
KV_REGISTER(TSkinFrames, c) {}
KV_REGISTER(TSkinShadow, c) {}
KV_REGISTER(TSkinControlShape, c) {}
KV_REGISTER(TSkinAnimation, c) {}

// ---------------------------------------------------------------------------------------------
// Margins

TBorderMargins::TBorderMargins(TPersistent*, bool defaultScale) : DefaultScale(defaultScale) {}

void TBorderMargins::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TBorderMargins*>(source)) {
        Left = s->Left;
        Right = s->Right;
        Top = s->Top;
        Bottom = s->Bottom;
        Scale = s->Scale;
        DefaultScale = s->DefaultScale;
        return;
    }
    inherited::Assign(source);
}

void TBorderMargins::LoadFromXML(IXMLNode* element)
{
    // Scale must be known first, since the four lengths are read with it.
    Scale = SkinReadBool(element, L"Scale", DefaultScale);
    Left = SkinReadLength(element, L"Left", Scale);
    Top = SkinReadLength(element, L"Top", Scale);
    Right = SkinReadLength(element, L"Right", Scale);
    Bottom = SkinReadLength(element, L"Bottom", Scale);
}

// ---------------------------------------------------------------------------------------------
// Placement

void TSkinItemPos::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TSkinItemPos*>(source)) {
        RelPos = s->RelPos;
        X = s->X;
        Y = s->Y;
        X2 = s->X2;
        Y2 = s->Y2;
        Width = s->Width;
        Height = s->Height;
        Scale = s->Scale;
        return;
    }
    inherited::Assign(source);
}

void TSkinItemPos::LoadFromXML(IXMLNode* element)
{
    // Absent: size only (9); present but no integer: 255, also size only.
    AnsiString relPos = SkinAttr(element, L"RelPos");
    RelPos = relPos.empty() ? 9 : static_cast<BYTE>(SkinStrToInt(relPos, 255));
    Scale = SkinReadBool(element, L"Scale", true);
    X = SkinReadLength(element, L"X", Scale);
    Y = SkinReadLength(element, L"Y", Scale);
    X2 = SkinReadLength(element, L"X2", Scale);
    Y2 = SkinReadLength(element, L"Y2", Scale);
    Width = SkinReadLength(element, L"Width", Scale);
    Height = SkinReadLength(element, L"Height", Scale);
}

// Codes 0 to 8 name an anchor set, so they count as given even with zero lengths; 9 and 255 need a
// non-zero length.
bool TSkinItemPos::IsGiven() const
{
    return RelPos <= 8 || X != 0 || Y != 0 || X2 != 0 || Y2 != 0 || Width != 0 || Height != 0;
}

// Codes up to 8 set the anchors and derive the bounds from the parent's client area. Higher codes
// leave the control where it is and change its size alone, even if X or Y is given. A Width or
// Height of 0 stands for the control's present one.
void TSkinItemPos::ApplyToControl(TControl* control) const
{
    if (!control)
        return;
    TWinControl* parent = control->Parent();
    // Without a parent there is no client area to measure against, so just the size is applied.
    if (!parent || !IsGiven()) {
        if (Width != 0 || Height != 0)
            control->SetBounds(control->Left(), control->Top(), Width != 0 ? Width : control->Width(),
                               Height != 0 ? Height : control->Height());
        return;
    }
    // The anchor sets of the codes 0 to 8.
    static const TAnchors anchorSets[9] = {
        {akLeft, akTop},           {akTop, akRight},          {akLeft, akBottom},
        {akRight, akBottom},       {akLeft, akTop, akBottom}, {akLeft, akTop, akRight},
        {akTop, akRight, akBottom}, {akLeft, akRight, akBottom}, {akLeft, akTop, akRight, akBottom}};
    int left = control->Left(), top = control->Top();
    int width = Width != 0 ? Width : control->Width();
    int height = Height != 0 ? Height : control->Height();
    if (RelPos <= 8) {
        control->SetAnchors(anchorSets[RelPos]);
        TAnchors anchors = control->Anchors();
        // Offsets beyond the 32-bit range (a skin file can ask for them) are kept within it.
        auto fit = [](Int64 v) { return static_cast<int>(std::clamp<Int64>(v, INT32_MIN, INT32_MAX)); };
        const Int64 pw = parent->ClientWidth(), ph = parent->ClientHeight();
        if (anchors.Contains(akLeft))
            left = X;
        if (anchors.Contains(akTop))
            top = Y;
        // Anchored right but not left, X counts from the right edge: client width 200, Width 50
        // and X 10 give left 140. Anchored on both sides, X and X2 are the gaps and Width is
        // ignored: X 10 and X2 20 give width 170.
        if (anchors.Contains(akRight)) {
            if (anchors.Contains(akLeft)) {
                left = X;
                width = fit(pw - X2 - X);
            } else {
                left = fit(pw - width - X);
            }
        }
        // The same rule vertically: client height 100, Height 20 and Y 5 give top 75; with the top
        // anchored too, Y 5 and Y2 15 give height 80.
        if (anchors.Contains(akBottom)) {
            if (anchors.Contains(akTop)) {
                top = Y;
                height = fit(ph - Y2 - Y);
            } else {
                top = fit(ph - height - Y);
            }
        }
    }
    control->SetBounds(left, top, width, height);
}

// ---------------------------------------------------------------------------------------------
// Fonts

void TSkinFont::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TSkinFont*>(source)) {
        Name = s->Name;
        Size = s->Size;
        Color = s->Color;
        SetStyle(s->Style);
        Charset = s->Charset;
        Loaded = s->Loaded;
        return;
    }
    // A TFont source leaves Loaded as it was, since that flag records that a Font element was
    // read.
    if (auto* f = dynamic_cast<TFont*>(source)) {
        Name = f->Name();
        Size = f->Size();
        Color = f->Color();
        SetStyle(f->Style());
        Charset = f->Charset();
        return;
    }
    inherited::Assign(source);
}

void TSkinFont::AssignTo(TPersistent* dest)
{
    if (auto* f = dynamic_cast<TFont*>(dest)) {
        ApplyTo(f);
        return;
    }
    inherited::AssignTo(dest);
}

// Missing attributes reset their fields to the markers for "not given", so a second read does not
// keep values of the first.
void TSkinFont::LoadFromXML(IXMLNode* element)
{
    Name = SkinAttr(element, L"Name");
    Size = SkinReadInt(element, L"Size", 0);
    Color = SkinReadColor(element, L"Color", clNone);
    Charset = SkinStrToCharset(SkinAttr(element, L"Charset"));
    AnsiString style = LowerCase(SkinAttr(element, L"Style"));
    // Any non-empty text counts as a style. "normal" matches none of the words below, yet it makes
    // ApplyTo clear the styles of the target font, whereas a missing attribute leaves them.
    StyleGiven = !style.empty();
    Style = TFontStyles();
    // The words are searched as substrings of the lower-cased text, so "Bold,Italic" and
    // "bolditalic" both set two styles.
    if (style.find("bold") != AnsiString::npos)
        Style.Include(fsBold);
    if (style.find("italic") != AnsiString::npos)
        Style.Include(fsItalic);
    if (style.find("underline") != AnsiString::npos)
        Style.Include(fsUnderline);
    if (style.find("strikeout") != AnsiString::npos)
        Style.Include(fsStrikeOut);
    // Tells a state not to replace this font with the part's.
    Loaded = true;
}

void TSkinFont::ApplyTo(TFont* font) const
{
    if (!font)
        return;
    if (!Name.empty())
        font->SetName(Name);
    if (Color != clNone)
        font->SetColor(Color);
    if (Size != 0)
        font->SetSize(Size);
    if (StyleGiven)
        font->SetStyle(Style);
    if (Charset != 0)
        font->SetCharset(Charset);
}

// Raising the flag lets an empty set take effect: ApplyTo then removes bold and the rest instead
// of leaving them.
void TSkinFont::SetStyle(TFontStyles style)
{
    Style = style;
    StyleGiven = true;
}

// ---------------------------------------------------------------------------------------------
// Pens and brushes

void TSkinPen::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TSkinPen*>(source)) {
        Style = s->Style;
        Width = s->Width;
        Color = s->Color;
        return;
    }
    if (auto* p = dynamic_cast<TPen*>(source)) {
        Color = p->Color();
        Style = static_cast<BYTE>(p->Style());
        Width = p->Width();
        return;
    }
    inherited::Assign(source);
}

void TSkinPen::AssignTo(TPersistent* dest)
{
    if (auto* p = dynamic_cast<TPen*>(dest)) {
        if (Color != clNone)
            p->SetColor(Color);
        // Style is a plain byte that may hold a larger number, so it is capped at psAlternate
        // before the cast.
        p->SetStyle(static_cast<TPenStyle>(std::min<BYTE>(Style, psAlternate)));
        p->SetWidth(Width);
        return;
    }
    inherited::AssignTo(dest);
}

// A missing Color keeps the present one, while a missing Width goes back to 1 and Style is parsed
// again even from empty text.
void TSkinPen::LoadFromXML(IXMLNode* element)
{
    Color = SkinReadColor(element, L"Color", Color);
    Style = ParsePenStyle(SkinAttr(element, L"Style"));
    Width = SkinReadInt(element, L"Width", 1);
}

void TSkinBrush::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TSkinBrush*>(source)) {
        Color = s->Color;
        Style = s->Style;
        return;
    }
    if (auto* b = dynamic_cast<TBrush*>(source)) {
        Color = b->Color();
        Style = static_cast<BYTE>(b->Style());
        return;
    }
    inherited::Assign(source);
}

void TSkinBrush::AssignTo(TPersistent* dest)
{
    if (auto* b = dynamic_cast<TBrush*>(dest)) {
        if (Color != clNone)
            b->SetColor(Color);
        // Capped like the pen's style, here at bsDiagCross.
        b->SetStyle(static_cast<TBrushStyle>(std::min<BYTE>(Style, bsDiagCross)));
        return;
    }
    inherited::AssignTo(dest);
}

void TSkinBrush::LoadFromXML(IXMLNode* element)
{
    Color = SkinReadColor(element, L"Color", Color);
    // Unlike a pen, a brush keeps its style when the attribute is missing.
    AnsiString style = SkinAttr(element, L"Style");
    if (!style.empty())
        Style = ParseBrushStyle(style);
}

// ---------------------------------------------------------------------------------------------
// Frame edges, shadows, shapes and animations

void TSkinFrames::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TSkinFrames*>(source)) {
        Left = s->Left;
        Top = s->Top;
        Right = s->Right;
        Bottom = s->Bottom;
        return;
    }
    inherited::Assign(source);
}

void TSkinFrames::LoadFromXML(IXMLNode* element)
{
    Left = SkinReadBool(element, L"left", false);
    Top = SkinReadBool(element, L"top", false);
    Right = SkinReadBool(element, L"right", false);
    Bottom = SkinReadBool(element, L"bottom", false);
}

void TSkinShadow::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TSkinShadow*>(source)) {
        X = s->X;
        Y = s->Y;
        X2 = s->X2;
        Y2 = s->Y2;
        Color = s->Color;
        Color2 = s->Color2;
        Style = s->Style;
        return;
    }
    inherited::Assign(source);
}

void TSkinShadow::LoadFromXML(IXMLNode* element)
{
    AnsiString style = SkinAttr(element, L"style");
    // A missing style counts as 1 and does not go through ParseShadowStyle.
    Style = style.empty() ? 1 : ParseShadowStyle(style);
    X = SkinReadInt(element, L"X", 0);
    Y = SkinReadInt(element, L"Y", 0);
    X2 = SkinReadInt(element, L"X2", 0);
    Y2 = SkinReadInt(element, L"Y2", 0);
    Color = SkinReadColor(element, L"Color", Color);
    Color2 = SkinReadColor(element, L"Color2", Color2);
}

void TSkinControlShape::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TSkinControlShape*>(source)) {
        Width = s->Width;
        Height = s->Height;
        ShapeType = s->ShapeType;
        return;
    }
    inherited::Assign(source);
}

void TSkinControlShape::LoadFromXML(IXMLNode* element)
{
    ShapeType = ParseShapeType(SkinAttr(element, L"type"));
    // Width and height are read for type 2 alone; for other types they keep their former values.
    if (ShapeType == 2) {
        Width = SkinReadInt(element, L"width", 0);
        Height = SkinReadInt(element, L"height", 0);
    }
}

void TSkinAnimation::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TSkinAnimation*>(source)) {
        FrameCount = s->FrameCount;
        FrameDelay = s->FrameDelay;
        Vertical = s->Vertical;
        return;
    }
    inherited::Assign(source);
}

void TSkinAnimation::LoadFromXML(IXMLNode* element)
{
    // One frame is the default, for which GetFrameRect returns the source rectangle unchanged.
    FrameCount = SkinReadInt(element, L"FrameCount", 1);
    FrameDelay = SkinReadInt(element, L"FrameDelay", 10);
    Vertical = ParseArrangeVertical(SkinAttr(element, L"Arrange"));
}

// The source rectangle is frame 0, and later frames lie to the right of it or, if Vertical, below
// it. With four frames and a source of (0,0,16,16), index 2 gives (32,0,48,16), or (0,32,16,48)
// when Vertical. An index out of range gives the source itself.
TRect TSkinAnimation::GetFrameRect(Integer index, const TRect& source) const
{
    if (FrameCount <= 1 || index < 0 || index >= FrameCount)
        return source;
    // index times the frame's size can pass the 32-bit range: computed in 64 bits.
    const Int64 step = Vertical ? Int64(source.bottom) - source.top : Int64(source.right) - source.left;
    const Int64 shift = step * index;
    Int64 l = source.left, t = source.top, r = source.right, b = source.bottom;
    if (Vertical) {
        t += shift;
        b += shift;
    } else {
        l += shift;
        r += shift;
    }
    auto fits = [](Int64 v) { return v >= INT32_MIN && v <= INT32_MAX; };
    // An edge outside 32 bits would be changed by the casts below into a false position, so an
    // empty rectangle is returned instead.
    if (!fits(l) || !fits(t) || !fits(r) || !fits(b))
        return TRect();
    return TRect(static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b));
}
