// Shared images, the abstract graphic, icons, and the picture with its file-format registry.
#include "Graphics.h"

#include <cstring>

KV_REGISTER(TSharedImage, c) {}
KV_REGISTER(TGraphic, c) {}
KV_REGISTER(TIcon, c) {}
KV_REGISTER(TPicture, c) {}

// The count reaching zero frees the handle and then the object itself, so nobody may touch the
// image after their own Release. FreeHandle is called here, before delete, while the derived class
// is still whole and its override is reached.
void TSharedImage::Release()
{
    if (--FRefCount <= 0) {
        FreeHandle();
        delete this;
    }
}

// ---------------------------------------------------------------------------------------------
// TGraphic

bool TGraphic::Equals(TGraphic* graphic)
{
    // The classes must match exactly: a descendant is never equal to its ancestor, whatever it
    // shows.
    if (!graphic || graphic->ClassType() != ClassType())
        return false;
    if (graphic == this)
        return true;
    // Empty graphics are settled before any encoding: two empty ones of one class are equal, and
    // one empty against one filled is not.
    if (Empty() || graphic->Empty())
        return Empty() && graphic->Empty();
    // Content is compared by its encoded form, so the result is only as fine as what SaveToStream
    // writes, and each call pays for two full encodings. The sizes are compared first, which keeps
    // memcmp inside both buffers.
    TMemoryStream a, b;
    SaveToStream(&a);
    graphic->SaveToStream(&b);
    return a.Size() == b.Size() && std::memcmp(a.Memory(), b.Memory(), static_cast<size_t>(a.Size())) == 0;
}

void TGraphic::SetSize(Integer width, Integer height)
{
    SetWidth(width);
    SetHeight(height);
}

void TGraphic::SetModified(bool v)
{
    // Setting the flag goes through Changed and so fires OnChange; clearing it is silent.
    if (v)
        Changed(this);
    else
        FModified = false;
}

void TGraphic::LoadFromFile(const WideString& fileName)
{
    // Other readers may share the file while it loads, but writers are kept out so that the
    // decoder sees one consistent content.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

void TGraphic::SaveToFile(const WideString& fileName)
{
    // Encoded in memory first, so a failed encoding leaves no broken file behind.
    TMemoryStream data;
    SaveToStream(&data);
    TFileStream file(fileName, fmCreate);
    // An encoding of no bytes still leaves an empty file, as the file has been created by now.
    if (data.Size())
        file.WriteBuffer(data.Memory(), static_cast<Integer>(data.Size()));
}

void TGraphic::ReadData(TStream* stream) { LoadFromStream(stream); }

void TGraphic::WriteData(TStream* stream) { SaveToStream(stream); }

void TGraphic::DefineProperties(TFiler* filer)
{
    // The stored form is whatever SaveToStream writes. The last argument says whether there is
    // anything to store: an empty graphic has no data.
    filer->DefineBinaryProperty(
        "Data", [this](TStream* s) { ReadData(s); }, [this](TStream* s) { WriteData(s); }, !Empty());
}

void TGraphic::Changed(TObject*)
{
    // The flag is set before the handler runs, so a handler that looks at it sees the change.
    FModified = true;
    if (OnChange)
        OnChange(this);
}

void TGraphic::SetTransparentValue(bool value)
{
    // Setting the same value again is no change and must not fire OnChange.
    if (value == FTransparent)
        return;
    FTransparent = value;
    Changed(this);
}

// Makes a graphic from its class record alone, which lets TPicture create classes it knows only
// through the registry or a stream. The caller owns the result.
TGraphic* NewGraphic(TClass graphicClass)
{
    // A class without a Construct function cannot be instantiated and is refused like one that is
    // no graphic at all.
    if (!graphicClass || !graphicClass->InheritsFrom(TGraphic::StaticClass()) || !graphicClass->Construct)
        throw EInvalidGraphic(Format("%s is not a graphic class", graphicClass ? graphicClass->Name : "nil"));
    TObject* obj = graphicClass->Construct(nullptr);
    try {
        // AfterConstruction is a separate step after Construct. If it throws, the object has no
        // owner yet and must be deleted here.
        obj->AfterConstruction();
    } catch (...) {
        delete obj;
        throw;
    }
    return static_cast<TGraphic*>(obj);
}

// ---------------------------------------------------------------------------------------------
// TIcon

class TIconImage : public TSharedImage {
    KV_CLASS(TIconImage, TSharedImage)
public:
    // The destructor calls this class's own FreeHandle. After Release has already called it,
    // Handle is null and the second call does nothing, so the icon is destroyed once.
    ~TIconImage() override { FreeHandle(); }
    // Owned by the image; null stands for an empty icon, for which the width and height stay 0.
    HICON Handle = nullptr;
    int Width = 0;
    int Height = 0;

protected:
    void FreeHandle() override
    {
        if (Handle)
            DestroyIcon(Handle);
        Handle = nullptr;
    }
};

KV_REGISTER(TIconImage, c) {}

namespace {

#pragma pack(push, 1)
// These two records are read straight from the file's bytes, so the packing and field order are
// the file layout and must not change.
struct TIconDir {
    WORD Reserved;
    WORD Type;
    WORD Count;
};
struct TIconDirEntry {
    BYTE Width;
    BYTE Height;
    BYTE ColorCount;
    BYTE Reserved;
    WORD Planes;
    WORD BitCount;
    DWORD BytesInRes;
    DWORD ImageOffset;
};
#pragma pack(pop)
static_assert(sizeof(TIconDir) == 6 && sizeof(TIconDirEntry) == 16);

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic("Icon image is not valid"); }

// Size of an icon handle from its bitmaps.
void IconSize(HICON icon, int& width, int& height)
{
    width = height = 0;
    // GetIconInfo creates new bitmaps for the caller, so both are deleted below on every path that
    // got them.
    ICONINFO ii{};
    if (!icon || !GetIconInfo(icon, &ii))
        return;
    BITMAP bm{};
    if (ii.hbmColor && GetObjectW(ii.hbmColor, sizeof bm, &bm)) {
        width = bm.bmWidth;
        height = bm.bmHeight;
    } else if (ii.hbmMask && GetObjectW(ii.hbmMask, sizeof bm, &bm)) {
        width = bm.bmWidth;
        // An icon without a colour bitmap keeps two masks stacked in one bitmap, so a mask of 32
        // by 64 means an icon of 32 by 32.
        height = bm.bmHeight / 2;
    }
    if (ii.hbmColor)
        DeleteObject(ii.hbmColor);
    if (ii.hbmMask)
        DeleteObject(ii.hbmMask);
}

// Reads an icon file from the stream's current position, which need not be 0: offsets in the
// directory count from there. The image comes back without a reference held for it; the caller
// passes it to NewImage, which takes one.
TIconImage* ReadIcon(TStream* s)
{
    const Int64 start = s->Position();
    const Int64 avail = s->Size() - start;
    TIconDir dir{};
    if (s->Read(&dir, sizeof dir) != sizeof dir || dir.Reserved != 0 || dir.Type != 1 || dir.Count == 0)
        InvalidIcon();
    std::vector<TIconDirEntry> entries(dir.Count);
    Integer dirBytes = static_cast<Integer>(dir.Count * sizeof(TIconDirEntry));
    if (s->Read(entries.data(), dirBytes) != dirBytes)
        InvalidIcon();
    // Offsets from here on are relative to start. With two entries the directory ends at 6 + 2 *
    // 16 = 38, and no image may begin before that.
    const Int64 headerEnd = sizeof dir + dirBytes;
    Int64 end = headerEnd;
    for (const TIconDirEntry& e : entries) {
        // The sum is made in 64 bits, since two DWORDs from the file could wrap in 32 bits and
        // pass the test. Every entry must lie inside the stream, even one that will not be chosen.
        if (e.ImageOffset < headerEnd || e.BytesInRes == 0 || Int64(e.ImageOffset) + e.BytesInRes > avail)
            InvalidIcon();
        // Images may come in any order, so the end of the icon is the furthest end among them, not
        // that of the last entry.
        end = std::max<Int64>(end, Int64(e.ImageOffset) + e.BytesInRes);
    }
    // Holds everything after the directory, so an image at file offset o is found at o -
    // headerEnd.
    std::string data(static_cast<size_t>(end - headerEnd), '\0');
    Integer rest = static_cast<Integer>(data.size());
    if (s->Read(data.data(), rest) != rest)
        InvalidIcon();

    // The system chooses the image (nearest its icon size, deepest colours) from a directory
    // in the form of an icon-group resource: the file's entries with their numbers for ids.
    std::string group(reinterpret_cast<const char*>(&dir), sizeof dir);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The first 12 bytes of an entry, through BytesInRes, are the same in a file and in a
        // resource; only the 4-byte file offset gives way to a 2-byte id.
        group.append(reinterpret_cast<const char*>(&entries[i]), 12);
        WORD id = static_cast<WORD>(i + 1);
        group.append(reinterpret_cast<const char*>(&id), sizeof id);
    }
    int id = LookupIconIdFromDirectoryEx(reinterpret_cast<BYTE*>(group.data()), TRUE, 0, 0, LR_DEFAULTCOLOR);
    // Ids were given as index + 1, so 0, the failure result, and anything past the entry count are
    // both refused before the id is used as an index.
    if (id < 1 || id > static_cast<int>(entries.size()))
        InvalidIcon();
    const TIconDirEntry& best = entries[static_cast<size_t>(id - 1)];
    auto img = std::make_unique<TIconImage>();
    // The size fields are single bytes and cannot hold 256, so 0 stands for it.
    img->Width = best.Width ? best.Width : 256;
    img->Height = best.Height ? best.Height : 256;
    // The icon is made at the entry's own size, so it is not scaled and Width and Height agree
    // with the handle.
    img->Handle = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(data.data()) + (best.ImageOffset - headerEnd),
                                           best.BytesInRes, TRUE, 0x00030000, img->Width, img->Height, LR_DEFAULTCOLOR);
    if (!img->Handle)
        InvalidIcon();
    // Leaves the stream just behind the icon, so data following it can be read next.
    s->SetPosition(start + end);
    return img.release();
}

} // namespace

// FImage is never null after construction: an empty icon has an image with a null handle, which is
// why the other methods use FImage unchecked.
TIcon::TIcon() { NewImage(new TIconImage); }

TIcon::~TIcon() { FImage->Release(); }

void TIcon::NewImage(TIconImage* image)
{
    // The new image is referenced before the old one is released. When both are the same, as on
    // assigning an icon that already shares it, the other order could free it in between.
    image->Reference();
    if (FImage)
        FImage->Release();
    FImage = image;
}

void TIcon::Assign(TPersistent* source)
{
    if (source == this)
        return;
    if (!source) {
        NewImage(new TIconImage);
        Changed(this);
        return;
    }
    if (auto* icon = dynamic_cast<TIcon*>(source)) {
        // Only a reference is taken: both icons show one image until one of them gets another.
        NewImage(icon->FImage);
        Changed(this);
        return;
    }
    inherited::Assign(source);
}

HICON TIcon::Handle() { return FImage->Handle; }

void TIcon::SetHandle(HICON icon)
{
    // Setting the handle already held is ignored, because replacing the image would destroy that
    // very handle.
    if (icon == FImage->Handle)
        return;
    auto* img = new TIconImage;
    // The icon takes ownership of the handle and destroys it with the image.
    img->Handle = icon;
    IconSize(icon, img->Width, img->Height);
    NewImage(img);
    Changed(this);
}

HICON TIcon::ReleaseHandle()
{
    HICON icon = FImage->Handle;
    if (!icon)
        return nullptr;
    if (FImage->RefCount() > 1) {
        // Others keep the shared icon: the caller gets a handle of its own.
        return CopyIcon(icon);
    }
    // The handle is cleared first, so that releasing the old image in NewImage does not destroy
    // the icon being handed to the caller.
    FImage->Handle = nullptr;
    NewImage(new TIconImage);
    Changed(this);
    return icon;
}

void TIcon::LoadFromStream(TStream* stream)
{
    // ReadIcon throws before NewImage is entered, so a bad stream leaves the present icon as it
    // was.
    NewImage(ReadIcon(stream));
    Changed(this);
}

void TIcon::SaveToStream(TStream*)
{
    throw EInvalidGraphicOperation("Icons cannot be saved");
}

void TIcon::Draw(TCanvas* canvas, const TRect& rect)
{
    if (FImage->Handle)
        DrawIconEx(canvas->Handle(), rect.left, rect.top, FImage->Handle, rect.Width(), rect.Height(), 0, nullptr, DI_NORMAL);
}

bool TIcon::GetEmpty() { return FImage->Handle == nullptr; }

Integer TIcon::GetWidth() { return FImage->Width; }

Integer TIcon::GetHeight() { return FImage->Height; }

void TIcon::SetWidthValue(Integer) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::SetHeightValue(Integer) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

// ---------------------------------------------------------------------------------------------
// TPicture and the registry of file formats

namespace {

struct TFormatRegistry {
    std::mutex Lock;
    std::vector<TFileFormat> Formats;
    TFormatRegistry()
    {
        Formats.push_back({"bmp", "Bitmaps", TBitmap::StaticClass()});
        Formats.push_back({"ico", "Icons", TIcon::StaticClass()});
    }
};

TFormatRegistry& Registry()
{
    // Built on first use, so formats can be registered from static initialisers in any order; the
    // built-in ones are then already in the list.
    static TFormatRegistry registry;
    return registry;
}

AnsiString NormalExtension(std::string_view ext)
{
    // Extensions are kept without the dot and in lower case: ".BMP" and "bmp" both become "bmp".
    // Registering and searching must both go through here.
    if (!ext.empty() && ext.front() == '.')
        ext.remove_prefix(1);
    return LowerCase(ext);
}

} // namespace

void TPicture::RegisterFileFormat(const AnsiString& extension, const AnsiString& description, TClass graphicClass)
{
    if (!graphicClass || !graphicClass->InheritsFrom(TGraphic::StaticClass()))
        throw EInvalidGraphic(Format("%s is not a graphic class", graphicClass ? graphicClass->Name : "nil"));
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    // Duplicates are allowed. The newest entry for an extension wins in FindGraphicClass, and an
    // older one shows again once the newer class is unregistered.
    r.Formats.push_back({NormalExtension(extension), description, graphicClass});
}

void TPicture::UnregisterGraphicClass(TClass graphicClass)
{
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    // Removes every extension of the class, and only for exactly this class, not its descendants.
    std::erase_if(r.Formats, [&](const TFileFormat& f) { return f.GraphicClass == graphicClass; });
}

std::vector<TFileFormat> TPicture::FileFormats()
{
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    // A copy made under the lock, so callers can walk it while other threads register formats.
    return r.Formats;
}

TClass TPicture::FindGraphicClass(std::string_view extension)
{
    AnsiString ext = NormalExtension(extension);
    TFormatRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    // Searched from the back, so a later registration overrides an earlier one, built-in formats
    // included.
    for (auto it = r.Formats.rbegin(); it != r.Formats.rend(); ++it)
        if (it->Extension == ext)
            return it->GraphicClass;
    return nullptr;
}

TPicture::~TPicture() { Free(FGraphic); }

void TPicture::ReplaceGraphic(TGraphic* graphic)
{
    // Takes ownership of graphic. FGraphic is switched before the old one is freed, so the picture
    // never points at a dying object. OnChange is not fired here; callers call Changed afterwards.
    TGraphic* old = std::exchange(FGraphic, graphic);
    if (graphic)
        graphic->OnChange = TNotifyEvent(this, &TPicture::Changed);
    Free(old);
}

void TPicture::Changed(TObject*)
{
    // Passes on changes of the graphic as well as those of the picture; the handler gets the
    // picture as sender in both cases.
    if (OnChange)
        OnChange(this);
}

void TPicture::Assign(TPersistent* source)
{
    if (source == this)
        return;
    if (!source)
        SetGraphic(nullptr);
    else if (auto* p = dynamic_cast<TPicture*>(source))
        SetGraphic(p->FGraphic);
    else if (auto* g = dynamic_cast<TGraphic*>(source))
        SetGraphic(g);
    else
        inherited::Assign(source);
}

void TPicture::AssignTo(TPersistent* dest)
{
    // Without a graphic the target gets Assign(nullptr), which for a TIcon means becoming empty.
    if (auto* g = dynamic_cast<TGraphic*>(dest))
        g->Assign(FGraphic);
    else
        inherited::AssignTo(dest);
}

void TPicture::DefineProperties(TFiler* filer)
{
    filer->DefineBinaryProperty(
        "Data", [this](TStream* s) { ReadData(s); }, [this](TStream* s) { WriteData(s); }, FGraphic != nullptr);
}

void TPicture::SetGraphic(TGraphic* graphic)
{
    // Assigning the picture's own graphic back must stop here. Setting nullptr goes on, and
    // reports a change even when there was no graphic.
    if (graphic == FGraphic && graphic)
        return;
    TGraphic* copy = nullptr;
    if (graphic) {
        // The picture keeps a copy, never the caller's object. The copy is complete before
        // ReplaceGraphic, so a failing Assign leaves the old graphic, and changes made while
        // copying do not reach OnChange.
        copy = NewGraphic(graphic->ClassType());
        try {
            copy->Assign(graphic);
        } catch (...) {
            Free(copy);
            throw;
        }
    }
    ReplaceGraphic(copy);
    Changed(this);
}

TBitmap* TPicture::Bitmap()
{
    // Asking for a bitmap discards a graphic of another class instead of converting it. The result
    // belongs to the picture and is valid until the graphic is replaced.
    if (!Is<TBitmap>(FGraphic)) {
        ReplaceGraphic(New<TBitmap>());
        Changed(this);
    }
    return static_cast<TBitmap*>(FGraphic);
}

TIcon* TPicture::Icon()
{
    if (!Is<TIcon>(FGraphic)) {
        ReplaceGraphic(New<TIcon>());
        Changed(this);
    }
    return static_cast<TIcon*>(FGraphic);
}

Integer TPicture::Width() const { return FGraphic ? FGraphic->Width() : 0; }

Integer TPicture::Height() const { return FGraphic ? FGraphic->Height() : 0; }

void TPicture::LoadFromFile(const WideString& fileName)
{
    size_t dot = fileName.find_last_of(L'.');
    size_t slash = fileName.find_last_of(L"\\/");
    // A dot before the last separator belongs to a folder: for "C:\a.b\pic" the dot is at 4 and
    // the separator at 6, so the extension is empty.
    WideString ext = dot == WideString::npos || (slash != WideString::npos && dot < slash) ? L"" : fileName.substr(dot + 1);
    AnsiString extA = WideToAnsi(ext);
    TClass cls = FindGraphicClass(extA);
    if (!cls)
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", extA));
    TGraphic* graphic = NewGraphic(cls);
    try {
        // Loaded into a new graphic first: an unreadable file leaves the present picture
        // untouched.
        graphic->LoadFromFile(fileName);
    } catch (...) {
        Free(graphic);
        throw;
    }
    ReplaceGraphic(graphic);
    Changed(this);
}

void TPicture::SaveToFile(const WideString& fileName)
{
    if (FGraphic)
        FGraphic->SaveToFile(fileName);
}

void TPicture::ReadData(TStream* stream)
{
    // The stored form is a length byte, the class name of that length, then the graphic's own
    // data. A length of 0 means no graphic and nothing follows.
    BYTE len = 0;
    stream->ReadBuffer(&len, 1);
    AnsiString name(len, '\0');
    if (len)
        stream->ReadBuffer(name.data(), len);
    if (name.empty()) {
        SetGraphic(nullptr);
        return;
    }
    TClass cls = nullptr;
    // No break on a match, so the last registered class of that name wins, as in FindGraphicClass.
    for (const TFileFormat& f : FileFormats())
        if (SameText(f.GraphicClass->Name, name))
            cls = f.GraphicClass;
    if (!cls) {
        // A class not registered for any file format can still be found by name, but only a
        // graphic is accepted, because NewGraphic casts the object to TGraphic.
        cls = GetClass(name);
        if (cls && !cls->InheritsFrom(TGraphic::StaticClass()))
            cls = nullptr;
    }
    if (!cls)
        throw EInvalidGraphic(Format("Unknown picture class %s", name));
    TGraphic* graphic = NewGraphic(cls);
    try {
        graphic->ReadData(stream);
    } catch (...) {
        Free(graphic);
        throw;
    }
    ReplaceGraphic(graphic);
    Changed(this);
}

void TPicture::WriteData(TStream* stream)
{
    AnsiString name = FGraphic ? FGraphic->ClassName() : AnsiString();
    // The length must fit the single byte ReadData expects, hence the limit of 255. A seven-letter
    // class name is written as the byte 7 and seven characters.
    BYTE len = static_cast<BYTE>(std::min<size_t>(name.size(), 255));
    stream->WriteBuffer(&len, 1);
    if (len)
        stream->WriteBuffer(name.data(), len);
    if (FGraphic)
        FGraphic->WriteData(stream);
}
