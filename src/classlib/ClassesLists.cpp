// Persistent objects and the pointer lists.
#include "Classes.h"

#include <algorithm>

// Copies one persistent object into another by asking the source to do it, and keeps lists of
// untyped pointers that report changes through Notify. Add, Insert, Put and Delete update the
// storage first and then notify, skipping null items. Removing, clearing, packing and shrinking
// all go through Delete, so the owning list needs to override only Notify to free its objects.
KV_REGISTER(TPersistent, c) {}

void TPersistent::Assign(TPersistent* source)
{
    if (source)
        source->AssignTo(this);
    else
        AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest)
{
    // Reaching this version means the source has no copy for dest. The error is raised on dest so
    // that the message names the source class first and the receiver second.
    dest->AssignError(this);
}

void TPersistent::AssignError(TPersistent* source)
{
    AnsiString name = source ? source->ClassName() : AnsiString("nil");
    throw EConvertError(Format("Cannot assign a %s to a %s", name, ClassName()));
}

AnsiString TPersistent::GetNamePath() const
{
    return ClassName();
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TList, c) {}

TList::~TList() = default;

void TList::Error(const char* msg, int data)
{
    throw EListError(Format(msg, data));
}

int TList::Add(void* item)
{
    FItems.push_back(item);
    int index = Count() - 1;
    if (item)
        Notify(item, lnAdded);
    return index;
}

void TList::Clear()
{
    // The count must drop first, because SetCapacity rejects a capacity below Count.
    SetCount(0);
    SetCapacity(0);
}

void TList::Delete(int index)
{
    if (index < 0 || index >= Count())
        Error("List index out of bounds (%d)", index);
    void* item = FItems[static_cast<size_t>(index)];
    FItems.erase(FItems.begin() + index);
    if (item)
        Notify(item, lnDeleted);
}

void TList::Exchange(int a, int b)
{
    if (a < 0 || a >= Count())
        Error("List index out of bounds (%d)", a);
    if (b < 0 || b >= Count())
        Error("List index out of bounds (%d)", b);
    std::swap(FItems[static_cast<size_t>(a)], FItems[static_cast<size_t>(b)]);
}

// Takes out the first match only and announces lnExtracted instead of lnDeleted, so an owning list
// leaves the object alive for the caller.
void* TList::Extract(void* item)
{
    int i = IndexOf(item);
    if (i < 0)
        return nullptr;
    // The slot is emptied first, so the deletion itself is not notified.
    FItems[static_cast<size_t>(i)] = nullptr;
    Delete(i);
    Notify(item, lnExtracted);
    return item;
}

void* TList::First() const
{
    return Get(0);
}

void* TList::Last() const
{
    // On an empty list this asks for index -1, so Get raises.
    return Get(Count() - 1);
}

int TList::IndexOf(void* item) const
{
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TList::Insert(int index, void* item)
{
    // An index equal to Count is valid and appends.
    if (index < 0 || index > Count())
        Error("List index out of bounds (%d)", index);
    FItems.insert(FItems.begin() + index, item);
    if (item)
        Notify(item, lnAdded);
}

void TList::Move(int from, int to)
{
    if (from == to)
        return;
    if (to < 0 || to >= Count())
        Error("List index out of bounds (%d)", to);
    void* item = Get(from);
    FItems.erase(FItems.begin() + from);
    // The target index counts after the removal: Move(0, 2) on A B C D gives B C A D.
    FItems.insert(FItems.begin() + to, item);
}

int TList::Remove(void* item)
{
    int i = IndexOf(item);
    if (i >= 0)
        Delete(i);
    return i;
}

void TList::Pack()
{
    // Runs backwards so that an erase shifts only slots already visited.
    for (int i = Count() - 1; i >= 0; --i)
        if (!FItems[static_cast<size_t>(i)])
            Delete(i);
}

void TList::Sort(TListSortCompare compare)
{
    std::stable_sort(FItems.begin(), FItems.end(), [compare](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::SetCount(int count)
{
    if (count < 0)
        Error("List count out of bounds (%d)", count);
    // Growth adds null slots without notifying; shrinking from 5 to 3 deletes index 4, then 3.
    if (count > Count())
        FItems.resize(static_cast<size_t>(count), nullptr);
    else
        for (int i = Count() - 1; i >= count; --i)
            Delete(i);
}

void TList::SetCapacity(int capacity)
{
    if (capacity < Count())
        Error("List capacity out of bounds (%d)", capacity);
    // A smaller nonzero capacity changes nothing.
    if (capacity > Capacity())
        FItems.reserve(static_cast<size_t>(capacity));
    else if (capacity == 0)
        FItems.shrink_to_fit();
}

void* TList::Get(int index) const
{
    if (index < 0 || index >= Count())
        Error("List index out of bounds (%d)", index);
    return FItems[static_cast<size_t>(index)];
}

void TList::Put(int index, void* item)
{
    if (index < 0 || index >= Count())
        Error("List index out of bounds (%d)", index);
    void* old = FItems[static_cast<size_t>(index)];
    // Without this exit, an owning list would free the very object it still stores.
    if (old == item)
        return;
    FItems[static_cast<size_t>(index)] = item;
    if (old)
        Notify(old, lnDeleted);
    if (item)
        Notify(item, lnAdded);
}

void TList::Notify(void*, TListNotification) {}

KV_REGISTER(TObjectList, c) {}

void TObjectList::Notify(void* item, TListNotification action)
{
    // The cast is valid only if items were added as TObject pointers.
    if (FOwnsObjects && action == lnDeleted)
        Free(static_cast<TObject*>(item));
    TList::Notify(item, action);
}
