// Skin images: the cache entry that owns an image, image references that find their image
// through the shared cache and the reader, and the bitmap a state draws from.
#include "KVSkinEngine.h"

KV_REGISTER(TSkinImage, c) {}
KV_REGISTER(TSkinImageRef, c) {}

// ---------------------------------------------------------------------------------------------
// Cache entries

TSkinImage::TSkinImage(Integer id, TGraphic* graphic, const AnsiString& name) : Id(id), Name(name), FGraphic(graphic)
{
}

TBitmap* TSkinImage::OpaqueBitmap()
{
    auto* bitmap = dynamic_cast<TBitmap*>(FGraphic.get());
    if (!bitmap || bitmap->PixelFormat() != pf32bit)
        return bitmap;
    if (!FOpaque) {
        TOwned<TBitmap> copy(New<TBitmap>());
        copy->Assign(bitmap);
        SetBitmapAlpha(copy.get(), 255);
        FOpaque = std::move(copy);
    }
    return FOpaque.get();
}

// ---------------------------------------------------------------------------------------------
// Image references

AnsiString ExtractImageType(const AnsiString& name)
{
    size_t dot = name.rfind('.');
    size_t folder = name.find_last_of("\\:");
    if (dot == AnsiString::npos || (folder != AnsiString::npos && dot < folder))
        return AnsiString();
    return name.substr(dot + 1);
}

TSkinImageRef::TSkinImageRef(TSkinImageSource* engine, TPersistent* owner) : FEngine(engine), FOwner(owner) {}

void TSkinImageRef::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TSkinImageRef*>(source)) {
        ImageType = s->ImageType;
        Name = s->Name;
        BaseFolder = s->BaseFolder;
        return;
    }
    inherited::Assign(source);
}

void TSkinImageRef::LoadFromXML(IXMLNode* element)
{
    Name = SkinAttr(element, L"Name");
    ImageType = SkinAttr(element, L"Type");
}

namespace {

bool IsOfKind(TGraphic* graphic, BYTE kind)
{
    return kind == ikBitmap ? Is<TBitmap>(graphic) : Is<TGPGraphic>(graphic);
}

// An image that fails is no image: whoever asked draws without it, and the failure goes to the
// debugger output once per name and skin load. A report that fails in turn is dropped.
void ReportImageFailure(TSkinImageSource* source, const AnsiString& name, const char* what, const std::exception& e)
{
    try {
        if (source->FirstLoadFailure(name))
            OutputDebugStringA(Format("Skin image \"%s\" %s: %s\n", name, AnsiString(what), AnsiString(e.what())).c_str());
    } catch (...) {
    }
}

} // namespace

TSkinImage* TSkinImageRef::Resolve(BYTE kind)
{
    if (Name.empty() || !FEngine)
        return nullptr;
    const AnsiString type = ImageType.empty() ? ExtractImageType(Name) : ImageType;
    if (TSkinImage* hit = FEngine->FindImage(Name)) {
        if (IsOfKind(hit->Graphic(), kind))
            return hit;
        // A picture that does not become a bitmap (one of several frame dimensions) is no image
        // in bitmap mode, and stays cached as such until the next reload instead of being
        // decoded again at every request.
        if (kind == ikBitmap)
            return nullptr;
        // A bitmap asked for as a picture: decoded again as one.
        FEngine->RemoveImage(Name);
    }
    TGraphic* graphic = nullptr;
    try {
        graphic = FEngine->LoadGraphic(Name, type, BaseFolder, kind);
    } catch (const std::exception& e) {
        // A missing or damaged file: the next request tries the file again.
        ReportImageFailure(FEngine, Name, "cannot be loaded", e);
        return nullptr;
    }
    if (!graphic)
        return nullptr;
    TSkinImage* image = FEngine->AddImage(Name, graphic);
    return IsOfKind(image->Graphic(), kind) ? image : nullptr;
}

TGraphic* TSkinImageRef::GetImage(BYTE kind)
{
    TSkinImage* image = Resolve(kind);
    return image ? image->Graphic() : nullptr;
}

TBitmap* TSkinImageRef::OpaqueBitmap(TSkinImage* image)
{
    try {
        return image->OpaqueBitmap();
    } catch (const std::exception& e) {
        // Out of memory for the copy of a large image: no image this time, as for a damaged file.
        if (FEngine)
            ReportImageFailure(FEngine, Name, "cannot be made opaque", e);
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// The bitmap of a state

TSkinImageRef* TSkinItemState::GetImageRef() const { return FPart ? FPart->GetImageRef() : nullptr; }

TBitmap* TSkinItemState::GetBitmap()
{
    TSkinImageRef* ref = GetImageRef();
    TSkinImage* image = ref ? ref->Resolve(ikBitmap) : nullptr;
    auto* bitmap = image ? dynamic_cast<TBitmap*>(image->Graphic()) : nullptr;
    if (!bitmap)
        return nullptr;
    if (!RectChecked) {
        // A rectangle that does not lie inside its image draws nothing, from the first drawing on.
        if (Rect.left < 0 || Rect.top < 0 || Rect.right > bitmap->Width() || Rect.bottom > bitmap->Height())
            Rect = TRect();
        RectChecked = true;
    }
    // Per-pixel alpha draws the image as it is; every other mode draws it opaque. The shared
    // image itself is never changed, since other parts may blend it.
    if (FPart && FPart->TransparentMode == tkAlpha)
        return bitmap;
    return ref->OpaqueBitmap(image);
}
