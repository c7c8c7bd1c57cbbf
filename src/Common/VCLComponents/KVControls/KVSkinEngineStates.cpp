// Item states: their values, reading and copying. Their drawing is in KVSkinEngineDrawing.cpp.
#include "KVSkinEngine.h"

// Keeps the look of one state: its rectangle in the image, margins, font, pen, brush and effects.
// LoadFromXML works out the rectangle from the element and the state before it, and borrows the
// part's font when no other was loaded. GetRect may go through GetBitmap before answering, and
// GetWidth, GetHeight, IsEmpty and Assign depend on it, so even a size query can touch the image.
KV_REGISTER(TSkinItemState, c) {}

TSkinItemState::TSkinItemState(TSkinPartHost* item, TSkinItemPart* part)
    : FItem(item),
      FPart(part),
      FSrcMargins(New<TBorderMargins>(this, false)),
      FDstMargins(New<TBorderMargins>(this, true)),
      FSpaces(New<TBorderMargins>(this, true)),
      FFont(New<TSkinFont>()),
      FPen(New<TSkinPen>()),
      FBrush(New<TSkinBrush>()),
      FFrames(New<TSkinFrames>()),
      FShadow(New<TSkinShadow>()),
      FAnimation(New<TSkinAnimation>(this))
{
}

TSkinItemState::~TSkinItemState() = default;

void TSkinItemState::Assign(TPersistent* source)
{
    auto* s = dynamic_cast<TSkinItemState*>(source);
    if (!s) {
        inherited::Assign(source);
        return;
    }
    // GetRect rather than Rect, so a source whose Right is still 0 consults its bitmap before
    // being copied.
    Rect = s->GetRect();
    FSrcMargins->Assign(s->FSrcMargins.get());
    FDstMargins->Assign(s->FDstMargins.get());
    FSpaces->Assign(s->FSpaces.get());
    FFont->Assign(s->FFont.get());
    FPen->Assign(s->FPen.get());
    FBrush->Assign(s->FBrush.get());
    FShadow->Assign(s->FShadow.get());
    FFrames->Assign(s->FFrames.get());
    StateType = s->StateType;
    Color = s->Color;
    Grayed = s->Grayed;
    Alignment = s->Alignment;
    // The copy may belong to another part, so it has to check its rectangle anew.
    RectChecked = false;
}

void TSkinItemState::LoadFromXML(IXMLNode* element, TSkinItemState* previous)
{
    if (FPart)
        FPart->ReadTransparency(element);
    StateType = ParseStateType(SkinAttr(element, L"type"));
    // Left and Top follow the previous state's Right and Bottom (this state starts with the
    // previous rectangle); Right and Bottom of 0 count as absent. Sums are taken in 64 bits and
    // kept within range, where they can only fail the check against the image.
    const LONG left = SkinReadInt(element, L"Left", previous ? previous->Rect.right : Rect.left);
    // A horizontal strip must state Top. After (0,0,16,16), Top="0" Width="16" Height="16" gives
    // (16,0,32,16); leaving Top out gives (16,16,32,32).
    const LONG top = SkinReadInt(element, L"Top", previous ? previous->Rect.bottom : Rect.top);
    auto sum = [](LONG a, Integer b) { return static_cast<LONG>(std::clamp<Int64>(Int64(a) + b, INT32_MIN, INT32_MAX)); };
    LONG right = SkinReadInt(element, L"Right", 0);
    if (right == 0)
        right = sum(left, SkinReadInt(element, L"Width", 0));
    LONG bottom = SkinReadInt(element, L"Bottom", 0);
    if (bottom == 0)
        bottom = sum(top, SkinReadInt(element, L"Height", 0));
    Rect = TRect(left, top, right, bottom);

    int margins = 0;
    ForEachChildElement(element, [&](IXMLNode* child) {
        if (NodeHasName(child, L"Color")) {
            AnsiString text = SkinElementText(child);
            if (!text.empty())
                Color = SkinStrToColor(text);
        } else if (NodeHasName(child, L"Margins")) {
            // The first Margins element is for the source, the second for the destination, and
            // later ones are skipped.
            if (margins == 0)
                FSrcMargins->LoadFromXML(child);
            else if (margins == 1)
                FDstMargins->LoadFromXML(child);
            ++margins;
        } else if (NodeHasName(child, L"Spaces")) {
            FSpaces->LoadFromXML(child);
        } else if (NodeHasName(child, L"Alignment")) {
            Alignment = static_cast<BYTE>(SkinStrToInt(SkinElementText(child), 0));
        } else if (NodeHasName(child, L"Font")) {
            FFont->LoadFromXML(child);
        } else if (NodeHasName(child, L"Pen")) {
            FPen->LoadFromXML(child);
        } else if (NodeHasName(child, L"Brush")) {
            FBrush->LoadFromXML(child);
        } else if (NodeHasName(child, L"Shadow")) {
            FShadow->LoadFromXML(child);
        } else if (NodeHasName(child, L"Frame")) {
            FFrames->LoadFromXML(child);
        } else if (NodeHasName(child, L"Animation")) {
            FAnimation->LoadFromXML(child);
        }
    });
    // One Margins element serves the source and the destination alike.
    if (margins == 1)
        FDstMargins->Assign(FSrcMargins.get());
    // Loaded can also be true for a font taken over from the previous state, and that one then
    // stays ahead of the part's.
    if (!FFont->Loaded && FPart)
        FFont->Assign(FPart->Font());
}

TRect TSkinItemState::GetRect()
{
    // A Right of 0 is taken as a rectangle not yet known. GetBitmap's result is dropped here, and
    // a set RectChecked keeps the question from being asked again.
    if (!RectChecked && Rect.right == 0)
        GetBitmap();
    return Rect;
}

Integer TSkinItemState::GetWidth()
{
    TRect r = GetRect();
    // Right 2147483647 and Left -1 differ by 2147483648, which 32 bits cannot hold; the result is
    // clamped to 2147483647.
    return static_cast<Integer>(std::clamp<Int64>(Int64(r.right) - r.left, INT32_MIN, INT32_MAX));
}

Integer TSkinItemState::GetHeight()
{
    TRect r = GetRect();
    return static_cast<Integer>(std::clamp<Int64>(Int64(r.bottom) - r.top, INT32_MIN, INT32_MAX));
}

// An image state is judged by its size, the others by whether a pen or brush is given. SelectState
// relies on this to replace an empty disabled state with the grayed copy.
bool TSkinItemState::IsEmpty()
{
    if (StateType == stImage)
        return GetWidth() <= 0 || GetHeight() <= 0;
    return !FPen->IsGiven() && !FBrush->IsGiven();
}
