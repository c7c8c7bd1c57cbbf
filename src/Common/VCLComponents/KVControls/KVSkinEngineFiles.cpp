// Skin files: reading a skin file's items (the first definition of a name wins) and keeping the
// engine's index of items in step with the files; the engine's list of files; the shared image
// cache.
#include "KVSkinEngine.h"

KV_REGISTER(TSkinFile, c) {}
KV_REGISTER(TSkinFileList, c) {}
KV_REGISTER(TSkinShareImageList, c) {}

// ---------------------------------------------------------------------------------------------
// Skin files

TSkinFile::TSkinFile(TKVSkinEngine* engine)
    : FEngine(engine), FItems(New<TSkinItemList>(engine, true)), FImageRef(New<TSkinImageRef>(engine, this))
{
    FItems->OnNotify = TSkinItemNotifyEvent(this, &TSkinFile::ItemsChanged);
}

TSkinFile::~TSkinFile()
{
    // Each item is reported as deleted before it is freed, so it leaves the engine's index.
    FItems.reset();
    FImageRef.reset();
}

bool TSkinFile::LoadFromFile(const AnsiString& name, AnsiString* damage)
{
    IPtr<IXMLDocumentNode> doc = FEngine && FEngine->Reader() ? FEngine->Reader()->LoadDocument(name) : nullptr;
    if (!doc)
        return false;
    if (damage) {
        IPtr<IXMLParseError> error = doc->ParseError();
        if (error && error->ErrorCode() != 0)
            *damage = Format("line %d, position %d: %s", error->Line(), error->LinePosition(), error->Reason());
    }
    FItems->Clear();
    FFileName = name;
    const size_t folder = name.find_last_of("\\:");
    FFolder = folder == AnsiString::npos ? AnsiString() : name.substr(0, folder + 1);
    IPtr<IXMLNode> root = doc->DocumentElement();
    return ReadRoot(name, root.get());
}

bool TSkinFile::ReadRoot(const AnsiString& name, IXMLNode* root)
{
    FImageRef->BaseFolder = FFolder;
    IPtr<IXMLNodeList> children = root ? root->ChildNodes() : nullptr;
    if (!children)
        return false;
    bool result = false;
    // Every child is looked at by name; text and comments match nothing.
    const Integer count = children->Count();
    for (Integer i = 0; i < count; ++i) {
        IPtr<IXMLNode> child = children->Item(i);
        if (!child)
            continue;
        if (NodeHasName(child.get(), L"Item")) {
            ReadItem(child.get(), name);
            result = true;
        } else if (NodeHasName(child.get(), L"Graphic")) {
            FImageRef->LoadFromXML(child.get());
        }
    }
    return result;
}

void TSkinFile::ReadItem(IXMLNode* element, const AnsiString& fileName)
{
    AnsiString itemName = SkinAttr(element, L"name");
    if (itemName.empty())
        itemName = fileName;
    // The first definition of a name wins, in this file or an earlier one.
    if (FEngine && FEngine->FindItem(itemName))
        return;
    // The item is held here while it reads, so one that fails (a malformed colour) is freed; it
    // joins the file, and so the engine's index, only once it has read.
    TOwned<TSkinItem> item(New<TSkinItem>(FEngine, itemName, this));
    item->LoadFromXML(element);
    FItems->Add(item.release());
}

void TSkinFile::UnlistItems()
{
    if (!FEngine)
        return;
    for (Integer i = 0; i < FItems->Count(); ++i)
        FEngine->ItemIndex()->Remove(FItems->GetItem(i));
}

void TSkinFile::ItemsChanged(TSkinItem* item, TListNotification action)
{
    if (!FEngine || FEngine->Destroying())
        return;
    if (action == lnAdded)
        FEngine->ItemIndex()->Add(item);
    else
        FEngine->ItemIndex()->Remove(item);
}

// ---------------------------------------------------------------------------------------------
// The list of loaded files

TSkinFileList::TSkinFileList(TKVSkinEngine* engine) : FList(New<TKVObjectList>(true)), FEngine(engine)
{
    FList->OnNotify = TKVListNotifyEvent(this, &TSkinFileList::FilesChanged);
}

TSkinFileList::~TSkinFileList() { FList.reset(); }

void TSkinFileList::Add(TSkinFile* file) { FList->Add(file); }

void TSkinFileList::Assign(const TSkinFileList* other)
{
    FList->Clear();
    for (Integer i = 0; i < other->Count(); ++i)
        FList->Add(other->Items(i));
}

void TSkinFileList::Detach()
{
    const bool owns = FList->OwnsObjects();
    FList->SetOwnsObjects(false);
    try {
        FList->Clear();
    } catch (...) {
        FList->SetOwnsObjects(owns);
        throw;
    }
    FList->SetOwnsObjects(owns);
}

void TSkinFileList::FilesChanged(void* item, TListNotification action)
{
    if (!FEngine || FEngine->Destroying() || action == lnAdded)
        return;
    static_cast<TSkinFile*>(static_cast<TObject*>(item))->UnlistItems();
}

// ---------------------------------------------------------------------------------------------
// The shared image cache

TSkinShareImageList::TSkinShareImageList() : FEntries(New<TStringList>())
{
    FEntries->SetCaseSensitive(false);
    FEntries->SetDuplicates(dupIgnore);
    FEntries->SetSorted(true);
}

TSkinShareImageList::~TSkinShareImageList() { FreeAll(); }

Integer TSkinShareImageList::Add(const AnsiString& name, TGraphic* graphic)
{
    Integer index;
    if (FEntries->Find(name, index)) {
        // The present entry stays; the graphic offered is not needed.
        Free(graphic);
        return index;
    }
    TOwned<TSkinImage> entry(New<TSkinImage>(FImageId, graphic, name));
    index = FEntries->AddObject(name, entry.get());
    entry.release();
    return index;
}

TSkinImage* TSkinShareImageList::Find(const AnsiString& name) const
{
    Integer index;
    return FEntries->Find(name, index) ? Get(index) : nullptr;
}

Integer TSkinShareImageList::IndexOf(const AnsiString& name) const
{
    Integer index;
    return FEntries->Find(name, index) ? index : -1;
}

TSkinImage* TSkinShareImageList::Get(Integer index) const { return static_cast<TSkinImage*>(FEntries->Objects(index)); }

Integer TSkinShareImageList::Remove(const AnsiString& name)
{
    Integer index = IndexOf(name);
    if (index >= 0)
        Delete(index);
    return index;
}

void TSkinShareImageList::Delete(Integer index)
{
    TSkinImage* entry = Get(index);
    FEntries->Delete(index);
    Free(entry);
}

void TSkinShareImageList::Assign(const TSkinShareImageList* other)
{
    FEntries->Clear();
    for (Integer i = 0; i < other->Count(); ++i)
        FEntries->AddObject(other->FEntries->Strings(i), other->Get(i));
}

void TSkinShareImageList::Clear() { FEntries->Clear(); }

void TSkinShareImageList::FreeAll()
{
    for (Integer i = FEntries->Count() - 1; i >= 0; --i)
        Free(Get(i));
    FEntries->Clear();
}
