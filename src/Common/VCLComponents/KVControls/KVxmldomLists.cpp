// Node lists, attribute maps and their enumerator.
#include "KVxmldom.h"

namespace {

// The nodes waiting to be released by the outermost release loop of this thread.
thread_local std::vector<IPtr<IXMLNode>>* tPendingRelease = nullptr;

} // namespace

// Drops the references in the vector and leaves it empty. The first call on a thread runs the
// release loop; a call made from a destructor during that loop just adds to its queue. A chain of
// 100000 nested nodes is thus freed one by one in a single loop.
void ReleaseNodesDeferred(std::vector<IPtr<IXMLNode>>& nodes)
{
    if (tPendingRelease) {
        for (IPtr<IXMLNode>& n : nodes)
            if (n)
                tPendingRelease->push_back(std::move(n));
        nodes.clear();
        return;
    }
    std::vector<IPtr<IXMLNode>> pending;
    pending.swap(nodes);
    tPendingRelease = &pending;
    // A node that dies here hands its own children to `pending` instead of freeing them in
    // its destructor, so the depth of a tree never becomes the depth of the call stack.
    while (!pending.empty()) {
        // The reference is moved out before the pop and the reset, because the reset can run a
        // destructor that pushes onto the same vector and moves its storage.
        IPtr<IXMLNode> last = std::move(pending.back());
        pending.pop_back();
        last.reset();
    }
    // Without this, the next call on the thread would push into a local vector that no longer
    // exists.
    tPendingRelease = nullptr;
}

// ---------------------------------------------------------------------------------------------

TXMLCustomList::~TXMLCustomList() { ReleaseNodesDeferred(FItems); }

// Counts a node only when the list has a child owner, so result lists do not affect a node's
// parent.
void TXMLCustomList::Entered(IXMLNode* node)
{
    if (FChildOwner)
        if (auto* n = dynamic_cast<TXMLNode*>(node))
            n->EnterChildList();
}

void TXMLCustomList::Left(IXMLNode* node)
{
    if (FChildOwner)
        if (auto* n = dynamic_cast<TXMLNode*>(node))
            n->LeaveChildList();
}

// Items leave under the old owner before they enter under the new one, which keeps their counts
// right. With nullptr they just leave.
void TXMLCustomList::SetChildOwner(TXMLNode* owner)
{
    if (owner == FChildOwner)
        return;
    if (FChildOwner)
        for (const IPtr<IXMLNode>& item : FItems)
            Left(item.get());
    FChildOwner = owner;
    for (const IPtr<IXMLNode>& item : FItems)
        Entered(item.get());
}

// Both parameters must refer to the same node; the typed pointer saves the cast made in Entered.
void TXMLCustomList::AddChild(TXMLNode* node, const IPtr<IXMLNode>& hold)
{
    FItems.push_back(hold);
    if (FChildOwner)
        node->EnterChildList();
}

void TXMLCustomList::CheckIndex(Integer index) const
{
    if (index < 0 || index >= static_cast<Integer>(FItems.size()))
        TList::Error("List index out of bounds (%d)", index);
}

IPtr<IXMLNode> TXMLCustomList::Item(Integer index)
{
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)];
}

IPtr<IXMLNode> TXMLCustomList::GetByName(const WideString& name)
{
    IPtr<IXMLNode> node = FindByName(name);
    if (!node)
        RaiseXMLErrorFmt("Node \"%s\" not found", name);
    return node;
}

Integer TXMLCustomList::Add(const IPtr<IXMLNode>& node)
{
    FItems.push_back(node);
    Entered(node.get());
    return static_cast<Integer>(FItems.size()) - 1;
}

Integer TXMLCustomList::IndexOf(IXMLNode* node)
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == node)
            return static_cast<Integer>(i);
    return -1;
}

void TXMLCustomList::Insert(Integer index, const IPtr<IXMLNode>& node)
{
    // An index equal to the count is allowed and appends: with 3 items, 0 to 3 pass.
    if (index < 0 || index > static_cast<Integer>(FItems.size()))
        TList::Error("List index out of bounds (%d)", index);
    FItems.insert(FItems.begin() + index, node);
    Entered(node.get());
}

Integer TXMLCustomList::Remove(IXMLNode* node)
{
    Integer i = IndexOf(node);
    if (i >= 0)
        Delete(i);
    return i;
}

void TXMLCustomList::Delete(Integer index)
{
    CheckIndex(index);
    // Holding the item here keeps it alive through Left, even if the list had the last reference.
    std::vector<IPtr<IXMLNode>> gone{std::move(FItems[static_cast<size_t>(index)])};
    FItems.erase(FItems.begin() + index);
    Left(gone[0].get());
    ReleaseNodesDeferred(gone);
}

void TXMLCustomList::Clear()
{
    // Swapping first means the list is already empty when node destructors run.
    std::vector<IPtr<IXMLNode>> gone;
    gone.swap(FItems);
    for (const IPtr<IXMLNode>& item : gone)
        Left(item.get());
    ReleaseNodesDeferred(gone);
}

Integer TXMLCustomList::IndexOfName(const WideString& name)
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] && SameXMLName(FItems[i]->NodeName(), name))
            return static_cast<Integer>(i);
    return -1;
}

IPtr<IXMLNode> TXMLCustomList::FindByName(const WideString& name)
{
    Integer i = IndexOfName(name);
    return i >= 0 ? FItems[static_cast<size_t>(i)] : nullptr;
}

Integer TXMLCustomList::RemoveByName(const WideString& name)
{
    Integer i = IndexOfName(name);
    if (i >= 0)
        Delete(i);
    return i;
}

IPtr<IXMLNodeEnumerator> TXMLCustomList::GetEnumerator() { return IPtr<IXMLNodeEnumerator>(new TXMLNodeListEnumerator(this)); }

// ---------------------------------------------------------------------------------------------

IPtr<IXMLNode> TXMLNodeList::AddNode(const IPtr<IXMLNode>& node)
{
    Add(node);
    return node;
}

// The position is stored in the list, so its callers share one cursor.
IPtr<IXMLNode> TXMLNodeList::NextNode()
{
    if (FNextNode < Count())
        return FItems[static_cast<size_t>(FNextNode++)];
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

IPtr<IXMLNode> TXMLNamedNodeMap::GetNamedItem(const WideString& name) { return FindByName(name); }

void TXMLNamedNodeMap::SetNamedItem(const IPtr<IXMLNode>& node)
{
    Integer i = node ? IndexOfName(node->NodeName()) : -1;
    if (i >= 0) {
        // The new node takes over the old slot, so the order of the map is kept.
        std::vector<IPtr<IXMLNode>> gone{std::exchange(FItems[static_cast<size_t>(i)], node)};
        // Entering before leaving keeps the count above 0 when a node replaces itself.
        Entered(node.get());
        Left(gone[0].get());
        ReleaseNodesDeferred(gone);
    } else {
        Add(node);
    }
}

IPtr<IXMLNode> TXMLNamedNodeMap::RemoveNamedItem(const WideString& name)
{
    Integer i = IndexOfName(name);
    if (i < 0)
        return nullptr;
    // This reference keeps the node alive for the caller after Delete.
    IPtr<IXMLNode> node = FItems[static_cast<size_t>(i)];
    Delete(i);
    return node;
}

// ---------------------------------------------------------------------------------------------

IPtr<IXMLNode> TXMLNodeListEnumerator::Current() { return FList->Item(FIndex); }

bool TXMLNodeListEnumerator::MoveNext()
{
    // The index stays on the last item once the end is reached: with 2 items it stops at 1.
    if (FIndex < FList->Count() - 1) {
        ++FIndex;
        return true;
    }
    return false;
}
