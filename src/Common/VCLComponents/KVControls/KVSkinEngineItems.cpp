// Items: reading an Item element with its parts, slices, image and language map, copying, the
// part lookups through the language map, and the lists of items by name.
#include "KVSkinEngine.h"

// Builds an item from its XML element or from another item, and answers requests for its parts and
// states by id. A requested id is first translated for the engine's current language through the
// optional map, then searched for among the parts the item owns. Item lists work in two modes: an
// owning list frees its items when they are cleared, while a non-owning one only points at items
// kept elsewhere. Both modes report additions and removals through OnNotify, and a handler sees a
// deleted item before it is freed.
KV_REGISTER(TSkinMapItem, c) {}
KV_REGISTER(TSkinMapList, c) {}
KV_REGISTER(TSkinItem, c) {}
KV_REGISTER(TSkinItemList, c) {}
KV_REGISTER(TSkinItemListEnumerator, c) {}

// ---------------------------------------------------------------------------------------------
// Language maps

TSkinMapItem::TSkinMapItem(IXMLNode* node)
{
    if (node)
        LoadFromXML(node);
}

// LangId falls back to 0, which makes a row without a language the one MapPartId uses when no row
// names the current language.
void TSkinMapItem::LoadFromXML(IXMLNode* node)
{
    Id = SkinReadInt(node, L"Id", 0);
    LangId = SkinReadInt(node, L"LangId", 0);
    Mapto = SkinReadInt(node, L"Mapto", 0);
}

void TSkinMapList::LoadFromXML(IXMLNode* element)
{
    FRows.clear();
    IPtr<IXMLNodeList> children = element ? element->ChildNodes() : nullptr;
    if (!children)
        return;
    // Every child counts as a row, whatever its kind: a comment among the rows is a row of zeros.
    const Integer count = children->Count();
    for (Integer i = 0; i < count; ++i) {
        IPtr<IXMLNode> child = children->Item(i);
        FRows.emplace_back(New<TSkinMapItem>(child.get()));
    }
}

// The rows are cleared before the copy, so the source must be another list; null leaves this one
// empty.
void TSkinMapList::Assign(const TSkinMapList* source)
{
    FRows.clear();
    if (source)
        for (const TOwned<TSkinMapItem>& row : source->FRows)
            AddRow(row->Id, row->LangId, row->Mapto);
}

TSkinMapItem* TSkinMapList::AddRow(Integer id, Integer langId, Integer mapto)
{
    TOwned<TSkinMapItem> row(New<TSkinMapItem>());
    row->Id = id;
    row->LangId = langId;
    row->Mapto = mapto;
    FRows.push_back(std::move(row));
    return FRows.back().get();
}

// The exact language wins over a language 0 row, and an unmapped id stands for itself. With the
// rows (5, 1031, 12) and (5, 0, 7), id 5 gives 12 for language 1031 and 7 for 1033, while id 6
// stays 6. Of several matching rows the first counts.
Integer TSkinMapList::MapPartId(Integer id, Integer langId) const
{
    for (const TOwned<TSkinMapItem>& row : FRows)
        if (row->Id == id && row->LangId == langId)
            return row->Mapto;
    if (langId == 0)
        return id;
    for (const TOwned<TSkinMapItem>& row : FRows)
        if (row->Id == id && row->LangId == 0)
            return row->Mapto;
    return id;
}

// ---------------------------------------------------------------------------------------------
// Items

TSkinItem::TSkinItem(TKVSkinEngine* engine, const AnsiString& name, TSkinFile* file)
    : Name(name),
      FEngine(engine),
      FFile(file),
      FSlices(New<TSkinSliceList>()),
      FImageRef(New<TSkinImageRef>(engine, this))
{
    // ImageFolder reads FFile, so the file's folder must be set before its items are created.
    FImageRef->BaseFolder = ImageFolder();
}

TSkinItem::~TSkinItem() = default;

TSkinImageSource* TSkinItem::ImageSource() { return FEngine; }

AnsiString TSkinItem::ImageFolder() { return FFile ? FFile->Folder() : AnsiString(); }

// The choice is made at each call, so a Graphic element that follows the items in the skin file
// still serves those without an image of their own.
TSkinImageRef* TSkinItem::GetImageRef()
{
    if (FImageRef->IsGiven())
        return FImageRef.get();
    return FFile ? FFile->GetImageRef() : nullptr;
}

void TSkinItem::LoadFromXML(IXMLNode* element)
{
    if (!element)
        return;
    InheritFrom = SkinAttr(element, L"InheritFrom");
    PartIdStart = SkinReadInt(element, L"PartIdStart", 0);
    // With PartIdStart 10, three parts of which only the second gives an id, 20, become 10, 20 and
    // 21.
    Integer running = PartIdStart;
    FImageRef->BaseFolder = ImageFolder();
    ForEachChildElement(element, [&](IXMLNode* child) {
        if (NodeHasName(child, L"Part")) {
            // Each new object is held here until the item owns it, so a malformed colour in it
            // frees it on the way out.
            TOwned<TSkinItemPart> part(New<TSkinItemPart>(this));
            part->Id = running;
            part->LoadFromXML(child);
            // The next part without an id follows this one's (wrapping like the 32-bit sum).
            running = static_cast<Integer>(static_cast<std::uint32_t>(part->Id) + 1u);
            FParts.push_back(std::move(part));
        } else if (NodeHasName(child, L"Slice")) {
            TOwned<TSkinItemSlice> slice(New<TSkinItemSlice>(this));
            slice->LoadFromXML(child);
            FSlices->Add(slice.release());
        } else if (NodeHasName(child, L"Graphic")) {
            FImageRef->LoadFromXML(child);
        } else if (NodeHasName(child, L"MapList")) {
            // The map is read in full before it replaces the old one, so a failed read leaves the
            // old map; of several MapList elements the last one counts.
            TOwned<TSkinMapList> map(New<TSkinMapList>());
            map->LoadFromXML(child);
            FMapList = std::move(map);
        }
    });
}

// Name and file stay this item's own. The map is replaced, but parts and slices are added behind
// those already here, so the source must be another item and a plain copy needs a target without
// parts or slices.
void TSkinItem::Assign(TPersistent* source)
{
    auto* s = dynamic_cast<TSkinItem*>(source);
    if (!s) {
        inherited::Assign(source);
        return;
    }
    PartIdStart = s->PartIdStart;
    InheritFrom = s->InheritFrom;
    FImageRef->Assign(s->FImageRef.get());
    if (s->FMapList) {
        TOwned<TSkinMapList> map(New<TSkinMapList>());
        map->Assign(s->FMapList.get());
        FMapList = std::move(map);
    } else {
        FMapList.reset();
    }
    for (const TOwned<TSkinItemPart>& part : s->FParts)
        NewPart()->Assign(part.get());
    for (Integer i = 0; i < s->FSlices->Count(); ++i) {
        TOwned<TSkinItemSlice> slice(New<TSkinItemSlice>(this));
        slice->Assign(s->FSlices->Items(i));
        FSlices->Add(slice.release());
    }
}

TSkinItemPart* TSkinItem::NewPart()
{
    // The part's constructor takes its id from the number of parts before it.
    TOwned<TSkinItemPart> part(New<TSkinItemPart>(this));
    part->ImageRef()->BaseFolder = ImageFolder();
    FParts.push_back(std::move(part));
    return FParts.back().get();
}

// Takes ownership at once, so the part is freed if the vector cannot grow.
void TSkinItem::AddPart(TSkinItemPart* part)
{
    TOwned<TSkinItemPart> owned(part);
    FParts.push_back(std::move(owned));
}

Integer TSkinItem::IndexOfPartId(Integer id) const
{
    for (size_t i = 0; i < FParts.size(); ++i)
        if (FParts[i]->Id == id)
            return static_cast<Integer>(i);
    return -1;
}

// A mapped id that no part carries falls back to the requested one: if 5 maps to 12 and there is
// no part 12, part 5 is returned. Null means neither was found.
TSkinItemPart* TSkinItem::GetPart(Integer id)
{
    const Integer wanted = FMapList ? FMapList->MapPartId(id, FEngine ? FEngine->LangID() : 0) : id;
    Integer index = IndexOfPartId(wanted);
    if (index < 0 && wanted != id)
        index = IndexOfPartId(id);
    return index < 0 ? nullptr : FParts[static_cast<size_t>(index)].get();
}

// The index is the part's position in reading order, not its id, and the language map plays no
// role.
TSkinItemPart* TSkinItem::GetPartByIndex(const TSkinItem* item, Integer index)
{
    if (!item || index < 0 || index >= static_cast<Integer>(item->FParts.size()))
        return nullptr;
    return item->FParts[static_cast<size_t>(index)].get();
}

TSkinItemState* TSkinItem::FindState(TSkinItem* item, Integer id, bool enabled, bool hot, bool down)
{
    TSkinItemPart* part = item ? item->GetPart(id) : nullptr;
    return part ? part->FindState(enabled, hot, down) : nullptr;
}

TSkinItemState* TSkinItem::GetPartState(TSkinItem* item, Integer id, Integer stateIndex)
{
    return TSkinItemPart::GetState(item ? item->GetPart(id) : nullptr, stateIndex);
}

// ---------------------------------------------------------------------------------------------
// Item lists

TSkinItemList::TSkinItemList(TKVSkinEngine* engine, bool ownsObjects)
    : FNames(New<TStringList>()), FEngine(engine), FOwnsObjects(ownsObjects)
{
    // An owning list (a skin file's) keeps the file's order; the index is sorted for halving.
    FNames->SetCaseSensitive(false);
    // Duplicates are ignored only in a sorted list, so the index has one entry per name, compared
    // without case, while an owning list can hold a name twice.
    if (!ownsObjects) {
        FNames->SetDuplicates(dupIgnore);
        FNames->SetSorted(true);
    }
}

TSkinItemList::~TSkinItemList() { Clear(); }

// The item is listed before the handler runs, so it stays in the list if the handler throws.
Integer TSkinItemList::Add(TSkinItem* item)
{
    Integer index = FNames->AddObject(item->Name, item);
    Notify(item, lnAdded);
    return index;
}

// Searches by pointer, not by name, so another item listed under the same name is left alone.
// Nothing is freed, even by an owning list: the item goes back to the caller.
TSkinItem* TSkinItemList::Remove(TSkinItem* item)
{
    Integer index = FNames->IndexOfObject(item);
    if (index < 0)
        return nullptr;
    Notify(item, lnExtracted);
    FNames->Delete(index);
    return item;
}

// The entries stay until every item has been reported, so in an owning list those above the
// current index already point to freed items and a handler must not read them.
void TSkinItemList::Clear()
{
    for (Integer i = FNames->Count() - 1; i >= 0; --i) {
        try {
            Notify(static_cast<TSkinItem*>(FNames->Objects(i)), lnDeleted);
        } catch (const std::exception&) {
            // One failing notification does not keep the others from coming.
        }
    }
    FNames->Clear();
}

// Only lnDeleted in an owning list frees the item, and the handler runs first because it may still
// need to read it.
void TSkinItemList::Notify(TSkinItem* item, TListNotification action)
{
    const bool release = FOwnsObjects && action == lnDeleted;
    try {
        if (OnNotify)
            OnNotify(item, action);
    } catch (...) {
        // A deleted item is freed even when its notification fails.
        if (release)
            Free(item);
        throw;
    }
    if (release)
        Free(item);
}

TSkinItem* TSkinItemList::GetItem(Integer index) const
{
    if (index < 0 || index >= FNames->Count())
        TList::Error("List index out of bounds (%d)", index);
    return static_cast<TSkinItem*>(FNames->Objects(index));
}

Integer TSkinItemList::IndexOf(const AnsiString& name) const { return FNames->IndexOf(name); }

// Each call makes a new enumerator, so nested loops keep separate positions.
TSkinItemListEnumerator* TSkinItemList::GetEnumerator() { return New<TSkinItemListEnumerator>(this); }

bool TSkinItemListEnumerator::MoveNext()
{
    // The count is read again at each step, and the position stays on the last item once the end
    // is reached.
    if (FIndex >= FList->Count() - 1)
        return false;
    ++FIndex;
    return true;
}
