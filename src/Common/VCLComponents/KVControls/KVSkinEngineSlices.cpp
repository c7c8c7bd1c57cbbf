// Slices: named rectangles of an item's image with their own margins and key colour, drawn as a
// nine-grid and copied into bitmaps like any picture. A slice's rectangle is kept as the skin file
// gives it and clipped to the image wherever it is used; the shared image is never changed.
#include "KVSkinEngine.h"

KV_REGISTER(TSkinItemSlice, c) {}
KV_REGISTER(TSkinSliceList, c) {}

namespace {

bool IsKeyColour(TColor color) { return color != clNone && color != clDefault; }

} // namespace

TSkinItemSlice::TSkinItemSlice() : FMargins(New<TBorderMargins>(this, false)) {}

TSkinItemSlice::TSkinItemSlice(TSkinItem* item) : TSkinItemSlice() { FItem = item; }

TSkinItemSlice::~TSkinItemSlice() = default;

void TSkinItemSlice::LoadFromXML(IXMLNode* element)
{
    Id = SkinAttr(element, L"Id");
    const LONG left = SkinReadInt(element, L"Left", 0);
    const LONG top = SkinReadInt(element, L"Top", 0);
    SliceRect = TRect(left, top, Clamp32(Int64(left) + SkinReadInt(element, L"Width", 0)),
                      Clamp32(Int64(top) + SkinReadInt(element, L"Height", 0)));
    TransparentColor = SkinReadColor(element, L"TransparentColor", TransparentColor);
    AnsiString rect = SkinAttr(element, L"rect");
    if (!rect.empty() && SliceRect.IsEmpty())
        ParseRectText(rect, SliceRect);
    ForEachChildElement(element, [&](IXMLNode* child) {
        if (NodeHasName(child, L"Margins"))
            FMargins->LoadFromXML(child);
    });
}

void TSkinItemSlice::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TSkinItemSlice*>(source)) {
        Id = s->Id;
        SliceRect = s->SliceRect;
        FMargins->Assign(s->FMargins.get());
        TransparentColor = s->TransparentColor;
        return;
    }
    inherited::Assign(source);
}

void TSkinItemSlice::AssignTo(TPersistent* dest)
{
    if (auto* slice = dynamic_cast<TSkinItemSlice*>(dest)) {
        slice->Assign(this);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        // Nothing to copy (no image, or no part of the rectangle inside it) leaves dest alone.
        TBitmap* source = GetItemBitmap();
        const TRect r = ClippedRect(source);
        if (r.IsEmpty())
            return;
        ExtractBitmapRect(source, r, bitmap);
        if (IsKeyColour(TransparentColor))
            bitmap->SetTransparentColor(TransparentColor);
        return;
    }
    inherited::AssignTo(dest);
}

bool TSkinItemSlice::Equals(TGraphic* graphic)
{
    auto* s = dynamic_cast<TSkinItemSlice*>(graphic);
    return s && s->Id == Id && s->FItem == FItem && s->SliceRect == SliceRect;
}

TSkinImageRef* TSkinItemSlice::GetImageRef() const { return FItem ? FItem->GetImageRef() : nullptr; }

TBitmap* TSkinItemSlice::GetItemBitmap()
{
    TSkinImageRef* ref = GetImageRef();
    TSkinImage* image = ref ? ref->Resolve(ikBitmap) : nullptr;
    if (!image)
        return nullptr;
    // A keyed slice is drawn and copied with every pixel opaque; the cached image keeps its alpha
    // for the parts and slices that blend it.
    if (IsKeyColour(TransparentColor))
        return ref->OpaqueBitmap(image);
    return dynamic_cast<TBitmap*>(image->Graphic());
}

TRect TSkinItemSlice::ClippedRect(TBitmap* bitmap) const
{
    if (!bitmap || SliceRect.left >= SliceRect.right || SliceRect.top >= SliceRect.bottom)
        return TRect();
    TRect r(std::max<LONG>(SliceRect.left, 0), std::max<LONG>(SliceRect.top, 0),
            std::min<LONG>(SliceRect.right, bitmap->Width()), std::min<LONG>(SliceRect.bottom, bitmap->Height()));
    return r.left < r.right && r.top < r.bottom ? r : TRect();
}

void TSkinItemSlice::Draw(TCanvas* canvas, const TRect& rect)
{
    if (GetEmpty())
        return;
    TBitmap* bitmap = GetItemBitmap();
    const TRect source = ClippedRect(bitmap);
    if (source.IsEmpty())
        return;
    BYTE kind = tkOpaque;
    if (IsKeyColour(TransparentColor))
        kind = tkColorKey;
    else if (bitmap->PixelFormat() == pf32bit)
        kind = tkAlpha;
    const TMargins margins = SaneMargins(FMargins->AsMargins());
    DrawSlicedBitmap(canvas->Handle(), rect, bitmap->Handle(), source, margins, margins, kind,
                     ColorToRGB(TransparentColor) & 0x00FFFFFF, 0, nullptr);
}

bool TSkinItemSlice::GetEmpty() { return SliceRect.right <= SliceRect.left || SliceRect.bottom <= SliceRect.top; }

Integer TSkinItemSlice::GetWidth() { return Clamp32(Int64(SliceRect.right) - SliceRect.left); }

Integer TSkinItemSlice::GetHeight() { return Clamp32(Int64(SliceRect.bottom) - SliceRect.top); }

void TSkinItemSlice::SetWidthValue(Integer value) { SliceRect.right = Clamp32(Int64(SliceRect.left) + value); }

void TSkinItemSlice::SetHeightValue(Integer value) { SliceRect.bottom = Clamp32(Int64(SliceRect.top) + value); }

void TSkinSliceList::Add(TSkinItemSlice* slice)
{
    TOwned<TSkinItemSlice> owned(slice);
    FSlices.push_back(std::move(owned));
}
