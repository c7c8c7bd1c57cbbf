// Components and collections.
#include "Classes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Keeps trees of owned components and ordered collections of items, with the links between them
// correct as objects come and go. A component enters its owner's list through InsertComponent and
// leaves it through RemoveComponent, and both run Notification down the tree. Teardown runs once
// per component, from BeforeDestruction or else from the destructor: links made by
// FreeNotification are cut first, then owned components are freed, then the owner is told. A
// collection item joins and leaves through SetCollection, which hands over to InsertItem and
// RemoveItem; FUpdateCount holds back the collection's Update during batches.
bool IsValidIdent(std::string_view ident)
{
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (ident.empty() || !alpha(ident[0]))
        return false;
    return std::all_of(ident.begin() + 1, ident.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

KV_REGISTER(TComponent, c)
{
    // A form stream carries the name in the object's header.
    c.Property("Name", &TComponent::Name, &TComponent::SetName).Stored(false);
    c.Property("Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
}

TComponent::TComponent(TComponent* owner)
{
    // The name is still empty here, so InsertComponent binds no field; SetName does that later.
    // Derived parts of the new object do not exist yet when the owner's Notification runs.
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent()
{
#ifndef NDEBUG
    // Free runs BeforeDestruction while the object is whole; without it the derived parts'
    // handlers never ran (a component on the stack, or deleted by hand). A constructor that
    // raised is the one honest way here: its exception is on its way.
    if (!FFreed && std::uncaught_exceptions() == 0) {
        AnsiString text = "Component " + ClassName() + " '" + FName +
                          "' destroyed without Free: make components with New and free them with Free\n";
        OutputDebugStringA(text.c_str());
        std::fputs(text.c_str(), stderr);
        std::abort();
    }
#endif
    TearDown();
}

void TComponent::BeforeDestruction()
{
    FFreed = true;
    TearDown();
}

TFieldBase::TFieldBase(TComponent* owner, const char* name) : FOwner(owner), FName(name)
{
    // SetReference searches this list to bind components to fields by name. It holds plain
    // pointers, so a field has to take itself out when it goes, while the owner's list still
    // exists.
    owner->FFields.push_back(this);
}

TFieldBase::~TFieldBase()
{
    auto& fields = FOwner->FFields;
    fields.erase(std::remove(fields.begin(), fields.end(), this), fields.end());
}

// Everything an owner and the components that asked to be told must learn before this
// component goes. Run while the object is still whole (BeforeDestruction), else from the
// destructor.
void TComponent::TearDown()
{
    if (FTornDown)
        return;
    // Set first, so that a second call, such as the destructor's after BeforeDestruction, returns
    // at once.
    FTornDown = true;
    // Marks the whole owned tree before any handler runs. SetReference reads the mark and leaves
    // this component's own fields alone while DestroyComponents empties the list.
    Destroying();
    while (!FFreeNotifies.empty()) {
        TComponent* other = FFreeNotifies.back();
        other->Notification(this, opRemove);
        // Notification removes the pair both ways; make sure the loop moves on regardless.
        RemoveNotification(other);
        other->RemoveNotification(this);
    }
    DestroyComponents();
    // When the owner's DestroyComponents is freeing this component, RemoveComponent has already
    // cleared FOwner and there is nothing left to do.
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::SetName(const AnsiString& name)
{
    if (FName == name)
        return;
    // An empty name is allowed. The checks come before any change, so a refused name leaves FName
    // and the fields as they were.
    if (!name.empty() && !IsValidIdent(name))
        throw EComponentError(Format("'%s' is not a valid component name", name));
    if (FOwner)
        FOwner->ValidateRename(this, FName, name);
    else
        ValidateRename(nullptr, FName, name);
    // The old name finds the fields to clear, so this must come before FName changes. Renaming
    // Button1 to Button2 empties the owner's field Button1 and then fills its field Button2, where
    // such fields exist and their class fits.
    SetReference(false);
    FName = name;
    SetReference(true);
}

void TComponent::SetReference(bool enable)
{
    // A dying owner's fields are left alone: its derived part may already be gone.
    if (!FOwner || FName.empty() || FOwner->FComponentState.Contains(csDestroying))
        return;
    // A field matches by name in any letter case and by class. Clearing touches a field just when
    // it still points at this component, so one that has been given to another keeps its value.
    for (TFieldBase* field : FOwner->FFields)
        if (SameText(field->FName, FName) && InheritsFrom(field->FieldClass())) {
            if (enable)
                field->Set(this);
            else if (field->Component() == this)
                field->Set(nullptr);
        }
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        TList::Error("List index out of bounds (%d)", index);
    return FComponents[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const
{
    if (!FOwner)
        return -1;
    auto& list = FOwner->FComponents;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view name) const
{
    // An empty name matches no component, though several may be unnamed. ValidateRename relies on
    // this when a name is cleared.
    if (name.empty())
        return nullptr;
    for (TComponent* c : FComponents)
        if (SameText(c->FName, name))
            return c;
    return nullptr;
}

void TComponent::ValidateRename(TComponent* component, const AnsiString& curName, const AnsiString& newName)
{
    // A change of letter case alone, such as Button1 to BUTTON1, is let through; otherwise
    // FindComponent would find the component itself and report a clash.
    if (component && !SameText(curName, newName) && component->FOwner == this && FindComponent(newName))
        throw EComponentError(Format("A component named %s already exists", newName));
}

void TComponent::ValidateContainer(TComponent* component)
{
    // The roles are swapped here: the parameter is the would-be owner and this is the component to
    // be inserted, so the owner gets to judge it.
    component->ValidateInsert(this);
}

void TComponent::Insert(TComponent* component)
{
    FComponents.push_back(component);
    component->FOwner = this;
}

void TComponent::Remove(TComponent* component)
{
    auto it = std::find(FComponents.begin(), FComponents.end(), component);
    if (it != FComponents.end())
        FComponents.erase(it);
    component->FOwner = nullptr;
}

void TComponent::InsertComponent(TComponent* component)
{
    component->ValidateContainer(this);
    ValidateRename(component, {}, component->FName);
    Insert(component);
    // SetReference reaches the fields through FOwner, so it must follow Insert.
    component->SetReference(true);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    ValidateRename(component, component->FName, {});
    // Handlers run while the component is still in the list, and SetReference needs FOwner to find
    // the fields, so Remove has to come last.
    Notification(component, opRemove);
    component->SetReference(false);
    Remove(component);
}

void TComponent::DestroyComponents()
{
    while (!FComponents.empty()) {
        TComponent* instance = FComponents.back();
        // The owner and its other components hear of the removal while the instance is whole.
        RemoveComponent(instance);
        Free(instance);
    }
}

void TComponent::Destroying()
{
    if (FComponentState.Contains(csDestroying))
        return;
    FComponentState.Include(csDestroying);
    for (TComponent* c : FComponents)
        c->Destroying();
}

void TComponent::RemoveNotification(TComponent* component)
{
    auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component);
    if (it != FFreeNotifies.end())
        FFreeNotifies.erase(it);
}

void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this)
        return;
    // Two components with the same owner need no entry, because the owner's Notification reaches
    // both. Any other pair is recorded on both sides, so whichever goes first tells the other.
    if (!FOwner || component->FOwner != FOwner) {
        if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
            FFreeNotifies.push_back(component);
            // The call back adds this to the other list; the call it makes in turn finds its entry
            // present, which ends the recursion.
            component->FreeNotification(this);
        }
    }
    FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component)
{
    RemoveNotification(component);
    component->RemoveNotification(this);
}

void TComponent::Notification(TComponent* component, TOperation operation)
{
    if (operation == opRemove && component)
        RemoveFreeNotification(component);
    // Every owned component hears of it too; the list may shrink while they are told.
    for (int i = ComponentCount() - 1; i >= 0; --i) {
        // Pulls i back when handlers have removed components: with i at 3 and two left, i becomes
        // 1; with none left it becomes -1 and the loop ends.
        if (i >= ComponentCount())
            i = ComponentCount() - 1;
        if (i < 0)
            break;
        FComponents[static_cast<size_t>(i)]->Notification(component, operation);
    }
}

void TComponent::GetChildren(const std::function<void(TComponent*)>&, TComponent*) {}

void TComponent::SetLoading(bool on)
{
    if (on)
        FComponentState.Include(csLoading);
    else
        FComponentState.Exclude(csLoading);
}

void TComponent::SetReading(bool on)
{
    if (on)
        FComponentState.Include(csReading);
    else
        FComponentState.Exclude(csReading);
}

void TComponent::SetWriting(bool on)
{
    if (on)
        FComponentState.Include(csWriting);
    else
        FComponentState.Exclude(csWriting);
}

void TComponent::Loaded()
{
    FComponentState.Exclude(csLoading);
}

// ---------------------------------------------------------------------------------------------
// Collections

KV_REGISTER(TCollectionItem, c) {}
KV_REGISTER(TCollection, c) {}

TCollectionItem::TCollectionItem(TCollection* collection)
{
    SetCollection(collection);
}

TCollectionItem::~TCollectionItem()
{
    // Freeing an item is enough to take it out of its collection. The loop in TCollection::Clear
    // depends on this to come to an end.
    SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* collection)
{
    if (FCollection == collection)
        return;
    // RemoveItem and InsertItem set FCollection themselves. An item that changes collection goes
    // to the end of the new one and gets a new ID there.
    if (FCollection)
        FCollection->RemoveItem(this);
    if (collection)
        collection->InsertItem(this);
}

int TCollectionItem::Index() const
{
    if (!FCollection)
        return -1;
    auto& items = FCollection->FItems;
    auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int index)
{
    int cur = Index();
    if (cur < 0 || cur == index)
        return;
    auto& items = FCollection->FItems;
    if (index < 0 || index >= static_cast<int>(items.size()))
        TList::Error("List index out of bounds (%d)", index);
    // The index is the place after the move: in A B C D, moving A to 2 gives B C D and then B C A
    // D.
    items.erase(items.begin() + cur);
    items.insert(items.begin() + index, this);
    Changed(true);
}

AnsiString TCollectionItem::GetNamePath() const
{
    if (FCollection)
        return Format("%s[%d]", FCollection->GetNamePath(), Index());
    return ClassName();
}

void TCollectionItem::Changed(bool allItems)
{
    // A null argument tells Update that the whole collection changed. Calls dropped during a batch
    // are made up for by the one from the last EndUpdate.
    if (FCollection && FCollection->FUpdateCount == 0)
        FCollection->Update(allItems ? nullptr : this);
}

TPersistent* TCollectionItem::GetOwner() const
{
    return FCollection;
}

TCollection::TCollection(TClass itemClass) : FItemClass(itemClass) {}

TCollection::~TCollection()
{
    // Keeps Update from running when derived parts are already gone: Clear raises the count to 2
    // and brings it back to 1, so its Changed does not see 0.
    FUpdateCount = 1;
    Clear();
}

TCollectionItem* TCollection::Add()
{
    if (!FItemClass || !FItemClass->Construct)
        throw EInvalidOperation(Format("Cannot create an item of class %s", FItemClass ? FItemClass->Name : "nil"));
    // The item's constructor inserts it into this collection.
    TObject* obj = FItemClass->Construct(this);
    auto* item = dynamic_cast<TCollectionItem*>(obj);
    if (!item) {
        delete obj;
        throw EInvalidOperation(Format("%s is not a collection item class", FItemClass->Name));
    }
    return Constructed(item);
}

TCollectionItem* TCollection::Insert(int index)
{
    // Add appends the item, so the Notify and Changed calls in InsertItem see it in last place
    // before SetIndex moves it.
    TCollectionItem* item = Add();
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int index)
{
    TCollectionItem* item = Items(index);
    // Sent while the item is whole. The 1 that RemoveItem sends from the item's destructor comes
    // when its derived parts are gone. Clear does not send a 2.
    Notify(item, 2);
    Free(item);
}

void TCollection::Clear()
{
    if (FItems.empty())
        return;
    BeginUpdate();
    while (!FItems.empty())
        Free(FItems.back());
    EndUpdate();
}

void TCollection::BeginUpdate()
{
    ++FUpdateCount;
}

void TCollection::EndUpdate()
{
    // Batches nest: with two open, the first EndUpdate brings the count to 1 and Changed stays
    // quiet, and the second brings it to 0 and Update runs.
    --FUpdateCount;
    Changed();
}

void TCollection::Changed()
{
    if (FUpdateCount == 0)
        Update(nullptr);
}

TCollectionItem* TCollection::FindItemID(int id) const
{
    for (TCollectionItem* item : FItems)
        if (item->FID == id)
            return item;
    return nullptr;
}

void TCollection::Assign(TPersistent* source)
{
    // The copies are new items made by Add, so they are numbered by this collection and do not
    // take the source's IDs.
    if (auto* other = dynamic_cast<TCollection*>(source)) {
        BeginUpdate();
        Clear();
        for (TCollectionItem* item : other->FItems)
            Add()->Assign(item);
        EndUpdate();
        return;
    }
    TPersistent::Assign(source);
}

TCollectionItem* TCollection::Items(int index) const
{
    if (index < 0 || index >= Count())
        TList::Error("List index out of bounds (%d)", index);
    return FItems[static_cast<size_t>(index)];
}

AnsiString TCollection::GetNamePath() const
{
    TPersistent* owner = GetOwner();
    if (!owner)
        return ClassName();
    AnsiString path = owner->GetNamePath();
    return path.empty() ? ClassName() : path + "." + ClassName();
}

void TCollection::InsertItem(TCollectionItem* item)
{
    FItems.push_back(item);
    item->FCollection = this;
    // RemoveItem does not give the number back, so an ID goes on naming the same item while its
    // Index shifts.
    item->FID = FNextID++;
    Notify(item, 0);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* item)
{
    // Comes before the erase, so Index still works in the handler; Changed comes last, when the
    // item is out.
    Notify(item, 1);
    auto it = std::find(FItems.begin(), FItems.end(), item);
    if (it != FItems.end())
        FItems.erase(it);
    item->FCollection = nullptr;
    Changed();
}
