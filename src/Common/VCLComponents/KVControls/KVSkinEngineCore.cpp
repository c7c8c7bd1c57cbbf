// The engine: the loaded skin files, the index of their items by name with its one-entry cache,
// loading a skin file on demand, reloading, the shared images as the image references see them,
// and the unit that makes and frees the one SkinEngine.
#include "KVSkinEngine.h"
#include "GPGraphics.h"

KV_REGISTER(TKVSkinEngine, c) {}

TKVSkinEngine::TKVSkinEngine(TComponent* owner)
    : TComponent(owner),
      FFiles(New<TSkinFileList>(this)),
      FItemIndex(New<TSkinItemList>(this, false)),
      FImageCache(New<TSkinShareImageList>()),
      FReader(New<TKVFileSkinReader>(this)),
      FDefaultFiles(New<TStringList>()),
      FListeners(New<TKVEventList>()),
      FFailedImages(New<TStringList>()),
      FReadOnDemand(New<TStringList>())
{
    FItemIndex->OnNotify = TSkinItemNotifyEvent(this, &TKVSkinEngine::ItemIndexChanged);
    FDefaultFiles->SetCaseSensitive(false);
    FDefaultFiles->Add("Controls");
    FFailedImages->SetCaseSensitive(false);
    FFailedImages->SetDuplicates(dupIgnore);
    FFailedImages->SetSorted(true);
    FReadOnDemand->SetCaseSensitive(false);
    FReadOnDemand->SetDuplicates(dupIgnore);
    FReadOnDemand->SetSorted(true);
}

TKVSkinEngine::~TKVSkinEngine()
{
    // The files free their items without touching the index, which goes after them.
    FDestroying = true;
    FFiles.reset();
    FListeners.reset();
    FLastItem = nullptr;
    FItemIndex.reset();
    FDefaultFiles.reset();
    FReader.reset();
    FImageCache.reset();
}

// ---------------------------------------------------------------------------------------------
// Items and parts

TSkinItem* TKVSkinEngine::FindItem(const AnsiString& name)
{
    if (FLastItem && name == FLastName)
        return FLastItem;
    Integer index = FItemIndex->IndexOf(name.empty() ? AnsiString("Default") : name);
    if (index < 0)
        return nullptr;
    FLastItem = FItemIndex->GetItem(index);
    FLastName = name;
    return FLastItem;
}

namespace {

// A skin file that fails is no file: whoever asked goes without its items, and the failure goes
// to the debugger output. A report that fails in turn is dropped.
void ReportFileFailure(const AnsiString& name, const AnsiString& failure)
{
    try {
        OutputDebugStringA(Format("Skin file \"%s\" fails to read: %s\n", name, failure).c_str());
    } catch (...) {
    }
}

} // namespace

TSkinItem* TKVSkinEngine::GetItem(const AnsiString& name)
{
    if (name.empty())
        return nullptr;
    if (TSkinItem* item = FindItem(name))
        return item;
    // A file of the item's name, from the skin folder; tried again at the next request when it
    // is not there. One that was loaded but defines other items, or that failed to read, is not
    // read again (nor kept twice, nor reported twice) until the next reload.
    Integer index;
    if (FReadOnDemand->Find(name, index))
        return nullptr;
    AnsiString failure;
    const bool loaded = ReadSkinFile(name, &failure);
    if (!loaded && failure.empty())
        return nullptr;
    FReadOnDemand->Add(name);
    if (!loaded) {
        ReportFileFailure(name, failure);
        return nullptr;
    }
    return FindItem(name);
}

TSkinItemPart* TKVSkinEngine::GetPart(const AnsiString& name, Integer partId)
{
    TSkinItem* item = GetItem(name);
    return item ? item->GetPart(partId) : nullptr;
}

void TKVSkinEngine::ItemIndexChanged(TSkinItem* item, TListNotification action)
{
    if (action != lnAdded && item == FLastItem)
        FLastItem = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Skin files

bool TKVSkinEngine::LoadSkinFile(const AnsiString& name) { return ReadSkinFile(name, nullptr); }

bool TKVSkinEngine::ReadSkinFile(const AnsiString& name, AnsiString* failure)
{
    TOwned<TSkinFile> file(New<TSkinFile>(this));
    try {
        if (!file->LoadFromFile(name, failure))
            return false;
    } catch (const std::exception& e) {
        // A file that fails to read (a malformed colour, a document that cannot be read) is
        // dropped whole: freeing it takes the items it had read out of the index.
        if (failure)
            *failure = *e.what() ? AnsiString(e.what()) : AnsiString("it cannot be read");
        return false;
    }
    FFiles->Add(file.release());
    return true;
}

void TKVSkinEngine::LoadDefaultFiles()
{
    for (Integer i = 0; i < FDefaultFiles->Count(); ++i)
        LoadSkinFile(FDefaultFiles->Strings(i));
}

bool TKVSkinEngine::SelectSkin(const AnsiString& name) { return FReader->SelectSkin(name); }

void TKVSkinEngine::SetSkinFolder(const AnsiString& path) { SetSkinFolder(AnsiToWide(path)); }

void TKVSkinEngine::SetSkinFolder(const WideString& path)
{
    if (auto* reader = dynamic_cast<TKVFileSkinReader*>(FReader.get()))
        reader->SetSkinFolder(path);
}

bool TKVSkinEngine::Reload(Integer a, Integer b, bool loadDefaults, const TSkinReloadCallback& callback)
{
    // The old files and images move to lists of their own, which free them when this ends
    // (the images first), whether the steps between succeed or raise. The new, empty lists are
    // made first; the moves that follow cannot fail, so each object has one owner throughout.
    TOwned<TSkinFileList> oldFiles(New<TSkinFileList>(this));
    TOwned<TSkinShareImageList> oldImages(New<TSkinShareImageList>());
    struct TRelease {
        TOwned<TSkinShareImageList>& Images;
        TOwned<TSkinFileList>& Files;
        ~TRelease()
        {
            Images.reset();
            Files.reset();
        }
    } release{oldImages, oldFiles};
    FFiles.swap(oldFiles);
    FImageCache.swap(oldImages);
    FFailedImages->Clear();
    FReadOnDemand->Clear();
    FItemIndex->Clear();
    FLastName.clear();
    FLastItem = nullptr;

    if (loadDefaults)
        LoadDefaultFiles();
    if (callback)
        callback(this, a, b);
    if (OnReloaded)
        OnReloaded(this);
    if (OnSkinChange)
        OnSkinChange(this);
    NotifyListeners(0);
    NotifyListeners(1);
    return true;
}

void TKVSkinEngine::NotifyListeners(BYTE code)
{
    for (int i = 0; i < FListeners->Count(); ++i)
        FListeners->GetItem(i)(this, code);
}

// ---------------------------------------------------------------------------------------------
// Images

Integer TKVSkinEngine::AddSharedImage(const AnsiString& name, TGraphic* graphic)
{
    return FImageCache->Add(name, graphic);
}

TSkinImage* TKVSkinEngine::FindImage(const AnsiString& name) { return FImageCache->Find(name); }

TSkinImage* TKVSkinEngine::AddImage(const AnsiString& name, TGraphic* graphic)
{
    return FImageCache->Get(AddSharedImage(name, graphic));
}

void TKVSkinEngine::RemoveImage(const AnsiString& name) { FImageCache->Remove(name); }

TGraphic* TKVSkinEngine::LoadGraphic(const AnsiString& name, const AnsiString& type, const AnsiString& baseFolder,
                                     BYTE kind)
{
    return FReader->LoadGraphic(name, type, baseFolder, kind);
}

bool TKVSkinEngine::FirstLoadFailure(const AnsiString& name)
{
    Integer index;
    if (FFailedImages->Find(name, index))
        return false;
    FFailedImages->Add(name);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The unit

TKVSkinEngine* SkinEngine = nullptr;

// The engine frees its images, some of them GDI+ pictures, so it stops before GDI+ and the
// picture classes; the animator thread's unit uses this one, so it stops first.
TUnit KVSkinEngineUnit(
    "KVSkinEngine", {&GDIPOBJUnit, &GPGraphicsUnit},
    [] {
        SkinEngine = New<TKVSkinEngine>(nullptr);
        SkinEngine->SetName("SkinEngine");
    },
    [] { FreeAndNil(SkinEngine); });
