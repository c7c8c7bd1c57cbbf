// The node model: navigation, tree changes, values, attributes, by-name access, copies, the
// binding layer, and the node kinds other than the document.
#include "KVxmldom.h"

#include <unordered_set>
#include <utility>

// Implements the nodes of an XML tree: links, child and attribute lists, edits, lookups by name,
// deep copies and path queries. A node holds references to its children, while parent and document
// are a plain pointer with a link beside it. Nodes inserted by callers pass CheckInsertion, which
// keeps loops out, and then enter a list whose counting clears the parent when the last child list
// lets go. A node may also wrap another one and forward its name and value, or be hosted by one
// and read that host's children. Child reads go through ReadableChildList, which builds wrapped
// children when needed.
KV_REGISTER(TXMLNode, c) {}
KV_REGISTER(TXMLHostedNode, c) {}
KV_REGISTER(TXMLElement, c) {}
KV_REGISTER(TXMLAttr, c) {}
KV_REGISTER(TXMLProcessingInstruction, c) {}
KV_REGISTER(TXMLCharacterData, c) {}
KV_REGISTER(TXMLText, c) {}
KV_REGISTER(TXMLCDATASection, c) {}
KV_REGISTER(TXMLDocumentType, c) {}
KV_REGISTER(TXMLComment, c) {}
KV_REGISTER(TXMLDocumentFragment, c) {}

namespace {

TXMLNode* AsNode(IXMLNode* node) { return dynamic_cast<TXMLNode*>(node); }

bool IsTextLike(IXMLNode* node)
{
    TXMLNodeType t = node->NodeType();
    return t == TEXT_NODE || t == CDATA_SECTION_NODE;
}

} // namespace

// =============================================================================================
// Construction and links

TXMLNode::TXMLNode() = default;

TXMLNode::TXMLNode(IXMLNode* parent, TXMLDocument* ownerDocument)
{
    SetParentNode(parent);
    SetOwner(ownerDocument);
}

TXMLNode::~TXMLNode()
{
    // The children no longer have this node as a parent, even when someone still holds the list.
    if (FChildren)
        FChildren->SetChildOwner(nullptr);
    if (FBinding) {
        // A live host keeps a raw pointer to this node in its Hosted table, so the row has to go
        // before the node does. If the host died first, HostNode gives null and there is no table
        // left to update.
        if (TXMLNode* host = HostNode()) {
            auto& hosted = host->Binding().Hosted;
            for (size_t i = 0; i < hosted.size(); ++i) {
                if (hosted[i].first == this) {
                    hosted.erase(hosted.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
        }
    }
}

void TXMLNode::SetOwner(TXMLDocument* document)
{
    // The pointer and the link have to change together; a new place that sets one without the
    // other would leave the two describing different documents.
    FOwnerDoc = document;
    FOwnerLink = document ? static_cast<IInterface*>(document) : nullptr;
}

TXMLNode::TBinding& TXMLNode::Binding()
{
    // Made on first use, so a plain node carries just an empty pointer. Calling this creates the
    // binding, which is why code that merely asks tests FBinding instead.
    if (!FBinding)
        FBinding = std::make_unique<TBinding>();
    return *FBinding;
}

// Gives null both for a node that was not hosted and for one whose host has died. In the second
// case the node goes back to using its own lists.
TXMLNode* TXMLNode::HostNode() const
{
    return FBinding && FBinding->HostLink.Alive() ? FBinding->Host : nullptr;
}

IPtr<IXMLDocumentNode> TXMLNode::OwnerDocument()
{
    TXMLDocument* doc = OwnerDoc();
    return doc ? IPtr<IXMLDocumentNode>(doc) : nullptr;
}

IPtr<IXMLNode> TXMLNode::ParentNode()
{
    TXMLNode* p = ParentLink();
    return p ? IPtr<IXMLNode>(p) : nullptr;
}

void TXMLNode::SetParentNode(IXMLNode* parent)
{
    // A parent that is not a TXMLNode fails the cast and is stored as no parent at all.
    FParent = AsNode(parent);
    FParentLink = FParent ? static_cast<IInterface*>(FParent) : nullptr;
}

void TXMLNode::ClearParent() { SetParentNode(nullptr); }

// FChildListEntries counts the owned child lists that hold this node. With two lists, the first
// removal takes it from 2 to 1 and keeps the parent; the second reaches 0 and clears it.
void TXMLNode::LeaveChildList()
{
    if (--FChildListEntries == 0)
        ClearParent();
}

void TXMLNode::ClearOwnerDocument()
{
    // Walks children and attributes with its own stack, so a deep tree needs no call depth. There
    // is no record of visited nodes: one that sits in two lists is simply cleared twice, and the
    // loop ends because the tree has no cycles.
    std::vector<TXMLNode*> todo{this};
    while (!todo.empty()) {
        TXMLNode* n = todo.back();
        todo.pop_back();
        n->SetOwner(nullptr);
        for (TXMLCustomList* list : {static_cast<TXMLCustomList*>(n->FChildren.get()),
                                     static_cast<TXMLCustomList*>(n->FAttributes.get())})
            if (list)
                for (const IPtr<IXMLNode>& item : list->Items())
                    if (TXMLNode* c = AsNode(item.get()))
                        todo.push_back(c);
    }
}

// =============================================================================================
// Lists and navigation

TXMLNodeList* TXMLNode::EnsureChildList()
{
    if (!FChildren) {
        IPtr<TXMLNodeList> list(new TXMLNodeList);
        list->Reserve(4);   // most nodes that have children have a few
        // Installing the list, and not just storing it, gives it an owner, so nodes are counted
        // from the first Add on.
        InstallChildList(list);
    }
    return FChildren.get();
}

void TXMLNode::InstallChildList(const IPtr<TXMLNodeList>& list)
{
    // Installing the current list again must do nothing. Without this test the last step below
    // would take the owner away from the list still in use.
    if (list.get() == FChildren.get())
        return;
    IPtr<TXMLNodeList> old = std::exchange(FChildren, list);
    // The new list gets its owner before the old one loses it. A child that is in both lists goes
    // from 1 to 2 and back to 1; the other way round it would touch 0 and lose its parent.
    if (FChildren)
        FChildren->SetChildOwner(this);
    if (old)
        old->SetChildOwner(nullptr);
}

// No child owner is set on this map, so adding or removing attributes leaves their child list
// counts and parent links alone.
TXMLNamedNodeMap* TXMLNode::EnsureAttributeMap()
{
    if (!FAttributes) {
        FAttributes = IPtr<TXMLNamedNodeMap>(new TXMLNamedNodeMap);
        FAttributes->Reserve(4);
    }
    return FAttributes.get();
}

// The way to read children that also covers bound nodes. A hosted node reads its host's list, a
// plain node without a list gets an empty one, and a wrapping node without a list, or one marked
// outdated, has its list built again. The result is not null, so callers use it without a test.
TXMLNodeList* TXMLNode::ReadableChildList()
{
    if (TXMLNode* host = HostNode())
        return host->ReadableChildList();
    if (!FChildren && !(FBinding && FBinding->Wrapped)) {
        EnsureChildList();
    } else if (!FChildren || (FBinding && FBinding->ChildListOutdated)) {
        if (FBinding)
            FBinding->ChildListOutdated = false;
        SetChildNodes(BuildChildList());
        // SetChildNodes can leave the pointer null, for instance when the list it gets is not a
        // TXMLNodeList, and this keeps the promise of a usable list.
        if (!FChildren)
            EnsureChildList();
    }
    return FChildren.get();
}

IPtr<IXMLNodeList> TXMLNode::ChildNodes() { return IPtr<IXMLNodeList>(ReadableChildList()); }

IPtr<IXMLNamedNodeMap> TXMLNode::Attributes()
{
    if (TXMLNode* host = HostNode())
        return host->Attributes();
    return IPtr<IXMLNamedNodeMap>(EnsureAttributeMap());
}

IPtr<IXMLNode> TXMLNode::FirstChild()
{
    const auto& items = ReadableChildList()->Items();
    return items.empty() ? nullptr : items.front();
}

IPtr<IXMLNode> TXMLNode::LastChild()
{
    const auto& items = ReadableChildList()->Items();
    return items.empty() ? nullptr : items.back();
}

IPtr<IXMLNode> TXMLNode::NextSibling()
{
    TXMLNode* parent = ParentLink();
    if (!parent)
        return nullptr;
    const auto& items = parent->ReadableChildList()->Items();
    // The position is searched for on each call, so stepping through n children this way costs on
    // the order of n squared steps; a loop over the list is cheaper.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == static_cast<IXMLNode*>(this))
            return i + 1 < items.size() ? items[i + 1] : nullptr;
    return nullptr;
}

IPtr<IXMLNode> TXMLNode::PreviousSibling()
{
    TXMLNode* parent = ParentLink();
    if (!parent)
        return nullptr;
    const auto& items = parent->ReadableChildList()->Items();
    // Searches from the back, while NextSibling searches from the front. This matters when a node
    // is in the list twice: in a, b, a both calls on a give b.
    for (size_t i = items.size(); i-- > 0;)
        if (items[i].get() == static_cast<IXMLNode*>(this))
            return i > 0 ? items[i - 1] : nullptr;
    return nullptr;
}

bool TXMLNode::HasChildNodes() { return HasOwnChildren(); }

// Needs exactly one child, of type text or CDATA. Two text nodes side by side do not count, so
// SetNodeValue refuses such an element.
bool TXMLNode::IsTextOnly()
{
    return FNodeType == ELEMENT_NODE && FChildren && FChildren->Count() == 1 &&
           IsTextLike(FChildren->Items()[0].get());
}

bool TXMLNode::IsEmpty() { return !HasOwnChildren() && !(FAttributes && FAttributes->Count() > 0); }

// =============================================================================================
// Names and values

WideString TXMLNode::NodeName() { return FBinding && FBinding->Wrapped ? FBinding->Wrapped->NodeName() : FNodeName; }

TXMLNodeType TXMLNode::NodeType() { return FBinding && FBinding->Wrapped ? FBinding->Wrapped->NodeType() : FNodeType; }

WideString TXMLNode::NodeValue()
{
    if (FBinding && FBinding->Wrapped)
        return FBinding->Wrapped->NodeValue();
    if (FNodeType != ELEMENT_NODE)
        return FNodeValue;
    // An element's value is put together from its direct children, leaving out elements and
    // comments. For <a>x<b>y</b>z</a> the result is "xz", since the y belongs to b.
    WideString value;
    for (const IPtr<IXMLNode>& child : ReadableChildList()->Items()) {
        TXMLNodeType t = child->NodeType();
        if (t != ELEMENT_NODE && t != COMMENT_NODE)
            value += child->NodeValue();
    }
    return value;
}

// A wrapper passes the value on and keeps no copy. An element takes a value in two cases: without
// children it gains a text node, even for an empty value, and with a single text child that child
// is changed. Other content raises an error, so child elements are not lost; SetText is the call
// that replaces them.
void TXMLNode::SetNodeValue(const WideString& value)
{
    if (FBinding && FBinding->Wrapped) {
        FBinding->Wrapped->SetNodeValue(value);
        return;
    }
    if (FNodeType != ELEMENT_NODE) {
        FNodeValue = value;
        return;
    }
    if (!HasOwnChildren())
        AdoptChild(IPtr<IXMLNode>(new TXMLText(OwnerDoc(), value)));
    else if (IsTextOnly())
        FChildren->Items()[0]->SetNodeValue(value);
    else
        RaiseXMLCode(7, 89, XMLNodeTypeNames[ELEMENT_NODE]);
}

WideString TXMLNode::Text()
{
    // Whitespace is kept only if there is a document that asks for it; a node without a document
    // gets trimmed text.
    TXMLDocument* doc = OwnerDoc();
    if (doc && doc->PreserveWhiteSpace())
        return NodeValue();
    return TrimXMLWhitespace(NodeValue());
}

void TXMLNode::SetText(const WideString& text)
{
    // Goes from the last child to the first, so a deletion does not shift the ones still to come.
    // An empty text leaves the node with no children, where SetNodeValue would add an empty text
    // node.
    if (FChildren)
        for (Integer i = FChildren->Count() - 1; i >= 0; --i)
            FChildren->Delete(i);
    if (!text.empty())
        AppendChild(IPtr<IXMLNode>(new TXMLText(OwnerDoc(), text)));
}

// =============================================================================================
// Tree changes

void TXMLNode::CheckInsertion(IXMLNode* child)
{
    // Null and nodes of a foreign implementation both fail this cast and give the same error.
    TXMLNode* node = AsNode(child);
    if (!node)
        RaiseXMLCode(8, 0, "Invalid node");
    if (node == this)
        RaiseXMLCode(3, 0, "A node cannot be inserted under itself");
    // The tree as it is decides, not the parent links: one node can be in several child lists,
    // so the links need not lead up to every node above it. The walk keeps its own stack and
    // visits a node shared by several lists once.
    std::vector<TXMLNode*> todo{node};
    std::unordered_set<TXMLNode*> seen{node};
    while (!todo.empty()) {
        TXMLNode* n = todo.back();
        todo.pop_back();
        for (TXMLCustomList* list : {static_cast<TXMLCustomList*>(n->FChildren.get()),
                                     static_cast<TXMLCustomList*>(n->FAttributes.get())}) {
            if (!list)
                continue;
            for (const IPtr<IXMLNode>& item : list->Items()) {
                TXMLNode* below = AsNode(item.get());
                // With A over B over C, inserting A under C starts at A, goes down through B and
                // meets C, which is this node. Attribute maps are searched too. The error comes
                // before any list is touched, so a refused insertion leaves the tree as it was.
                if (below == this)
                    RaiseXMLCode(3, 0, "A node cannot be inserted under one of its descendants");
                if (below && seen.insert(below).second)
                    todo.push_back(below);
            }
        }
    }
}

// Adds without looking for loops. Callers have either run CheckInsertion first or just made the
// node themselves.
void TXMLNode::AdoptChild(const IPtr<IXMLNode>& child)
{
    EnsureChildList()->Add(child);
    child->SetParentNode(this);
}

// The variant for callers that already have the typed pointer; it sets pointer and link directly
// and so saves two casts. Both arguments must be the same node and neither may be null.
void TXMLNode::AdoptChild(TXMLNode* child, const IPtr<IXMLNode>& hold)
{
    EnsureChildList()->AddChild(child, hold);
    child->FParent = this;
    child->FParentLink = static_cast<IInterface*>(this);
}

IPtr<IXMLNode> TXMLNode::AppendChild(const IPtr<IXMLNode>& newChild)
{
    // An attribute belongs in the attribute map, so an element refuses it as a child. A null child
    // skips this test and is turned down by CheckInsertion.
    if (newChild && FNodeType == ELEMENT_NODE && newChild->NodeType() == ATTRIBUTE_NODE)
        RaiseXMLCode(3, 89, XMLNodeTypeNames[ATTRIBUTE_NODE]);
    CheckInsertion(newChild.get());
    AdoptChild(newChild);
    return newChild;
}

IPtr<IXMLNode> TXMLNode::InsertBefore(const IPtr<IXMLNode>& newChild, const IPtr<IXMLNode>& refChild)
{
    if (!refChild)
        return AppendChild(newChild);
    // The position is found before anything changes, so a reference node from elsewhere raises an
    // error and leaves the list untouched.
    Integer i = FChildren ? FChildren->IndexOf(refChild.get()) : -1;
    if (i < 0)
        RaiseXMLCode(8, 0, "Invalid RefChild");
    CheckInsertion(newChild.get());
    // Inserting at the index of the reference node moves that node one place back: putting n
    // before b in a, b gives a, n, b. The new node is not taken out of another list that holds it.
    FChildren->Insert(i, newChild);
    newChild->SetParentNode(this);
    return newChild;
}

IPtr<IXMLNode> TXMLNode::ReplaceChild(const IPtr<IXMLNode>& newChild, const IPtr<IXMLNode>& oldChild)
{
    Integer i = FChildren && oldChild ? FChildren->IndexOf(oldChild.get()) : -1;
    if (i < 0)
        return nullptr;
    CheckInsertion(newChild.get());
    // After the insertion the old child sits at i + 1. With b at index 1 of a, b, c, the list
    // becomes a, n, b, c and then a, n, c. Inserting first also keeps the count above 0 when a
    // child replaces itself.
    FChildren->Insert(i, newChild);
    FChildren->Delete(i + 1);
    newChild->SetParentNode(this);
    return oldChild;
}

IPtr<IXMLNode> TXMLNode::RemoveChild(const IPtr<IXMLNode>& oldChild)
{
    Integer i = FChildren && oldChild ? FChildren->IndexOf(oldChild.get()) : -1;
    if (i < 0)
        return nullptr;
    // The caller's reference keeps the child alive past this point, so it can be returned. A node
    // that is not a child here gives null and no error, unlike in InsertBefore.
    FChildren->Delete(i);
    return oldChild;
}

// =============================================================================================
// Attributes

IPtr<IXMLAttrNode> TXMLNode::GetAttributeNode(const WideString& name)
{
    // Looks at the member directly, since asking through Attributes would create an empty map on
    // each node that is merely queried.
    if (!FAttributes)
        return nullptr;
    return Supports<IXMLAttrNode>(FAttributes->FindByName(name));
}

WideString TXMLNode::GetAttribute(const WideString& name)
{
    if (!FAttributes)
        return WideString();
    IPtr<IXMLNode> attr = FAttributes->FindByName(name);
    return attr ? attr->NodeValue() : WideString();
}

void TXMLNode::SetAttribute(const WideString& name, const WideString& value)
{
    TXMLNamedNodeMap* map = EnsureAttributeMap();
    IPtr<IXMLNode> attr = map->FindByName(name);
    if (!attr) {
        TXMLDocument* doc = OwnerDoc();
        // Without a document the attribute is made directly and has no owner document; child
        // elements and copies are handled the same way.
        attr = doc ? IPtr<IXMLNode>(doc->CreateAttribute(name)) : IPtr<IXMLNode>(new TXMLAttr(nullptr, name));
    }
    attr->SetNodeValue(value);
    // Handles both cases: a new attribute is added at the end, and one that was found goes back
    // into its own slot, so the order does not change.
    map->SetNamedItem(attr);
}

IPtr<IXMLAttrNode> TXMLNode::FindOrAddAttribute(const WideString& name, const WideString& value)
{
    TXMLNamedNodeMap* map = EnsureAttributeMap();
    IPtr<IXMLNode> attr = map->FindByName(name);
    if (!attr) {
        TXMLDocument* doc = OwnerDoc();
        attr = doc ? IPtr<IXMLNode>(doc->CreateAttribute(name)) : IPtr<IXMLNode>(new TXMLAttr(nullptr, name));
        map->Add(attr);
    }
    // An empty value means "leave the value alone". For an attribute that holds "5", this call
    // with "" keeps "5", while SetAttribute with "" clears it.
    if (!value.empty())
        attr->SetNodeValue(value);
    return Supports<IXMLAttrNode>(attr);
}

void TXMLNode::RemoveAttribute(const WideString&) { XMLNotImplemented("RemoveAttribute"); }

void TXMLNode::RemoveAttributeNode(const IPtr<IXMLAttrNode>&) { XMLNotImplemented("RemoveAttributeNode"); }

void TXMLNode::SetAttributeNode(const IPtr<IXMLAttrNode>&) {}

// =============================================================================================
// Children by name

WideString TXMLNode::ChildNodeValue(const WideString& name)
{
    IPtr<IXMLNode> child = FChildren ? FChildren->FindByName(name) : nullptr;
    return child ? child->NodeValue() : WideString();
}

void TXMLNode::SetChildNodeValue(const WideString& name, const WideString& value)
{
    if (IPtr<IXMLNode> child = FChildren ? FChildren->FindByName(name) : nullptr) {
        child->SetNodeValue(value);
        return;
    }
    IPtr<IXMLNode> element = AddChildElement(name);
    // AddChildElement has passed the node through CheckInsertion, so the cast cannot give null
    // here. The text node is new and needs no check of its own.
    AsNode(element.get())->AdoptChild(IPtr<IXMLNode>(new TXMLText(OwnerDoc(), value)));
}

IPtr<IXMLNode> TXMLNode::AddChildElement(const WideString& name)
{
    TXMLDocument* doc = OwnerDoc();
    IPtr<IXMLNode> element =
        doc ? IPtr<IXMLNode>(doc->CreateElement(name)) : IPtr<IXMLNode>(new TXMLElement(nullptr, name));
    return AppendChild(element);
}

IPtr<IXMLNode> TXMLNode::FindOrAddChild(const WideString& name)
{
    if (IPtr<IXMLNode> child = FChildren ? FChildren->FindByName(name) : nullptr)
        return child;
    return AddChildElement(name);
}

IPtr<IXMLNodeList> TXMLNode::GetElementsByTagName(const WideString& name)
{
    // A separate list without a child owner: collecting nodes changes neither their parents nor
    // their counts, and later edits of the tree do not alter the result. The starting node itself
    // is not tested.
    IPtr<TXMLNodeList> result(new TXMLNodeList);
    // Document order without recursion: a stack of (list, next index).
    std::vector<std::pair<IPtr<IXMLNodeList>, Integer>> stack;
    stack.emplace_back(ChildNodes(), 0);
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second >= top.first->Count()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the node's children go onto the stack, because growing the
        // stack can leave the reference to its top entry dangling. For children b, which contains
        // c, and d, the visits run b, c, d.
        IPtr<IXMLNode> node = top.first->Item(top.second++);
        if (node->NodeType() == ELEMENT_NODE && SameXMLName(node->NodeName(), name))
            result->Add(node);
        stack.emplace_back(node->ChildNodes(), 0);
    }
    return IPtr<IXMLNodeList>(result.get());
}

// =============================================================================================
// Copies

namespace {

// One node without its children: the kind's copy, its value, its attributes.
IPtr<IXMLNode> CopyNode(IXMLNode* source, IXMLDocumentNode* document)
{
    TXMLNodeType type = source->NodeType();
    IPtr<IXMLNode> copy;
    switch (type) {
    case ELEMENT_NODE:
        // Each kind is made by the target document when one is given, and otherwise directly, with
        // no owner document.
        copy = document ? IPtr<IXMLNode>(document->CreateElement(source->NodeName()))
                        : IPtr<IXMLNode>(new TXMLElement(nullptr, source->NodeName()));
        break;
    case ATTRIBUTE_NODE:
        copy = document ? IPtr<IXMLNode>(document->CreateAttribute(source->NodeName()))
                        : IPtr<IXMLNode>(new TXMLAttr(nullptr, source->NodeName()));
        copy->SetNodeValue(source->NodeValue());
        break;
    case TEXT_NODE:
        copy = document ? IPtr<IXMLNode>(document->CreateTextNode(source->NodeValue()))
                        : IPtr<IXMLNode>(new TXMLText(nullptr, source->NodeValue()));
        break;
    case CDATA_SECTION_NODE:
        copy = document ? IPtr<IXMLNode>(document->CreateCDATASection(source->NodeValue()))
                        : IPtr<IXMLNode>(new TXMLCDATASection(nullptr, source->NodeValue()));
        break;
    case ENTITY_REFERENCE_NODE:
    case ENTITY_NODE:
    case DOCUMENT_TYPE_NODE: XMLNotImplemented("CloneNode");
    case PROCESSING_INSTRUCTION_NODE:
        copy = document ? IPtr<IXMLNode>(document->CreateProcessingInstruction(source->NodeName(), source->NodeValue()))
                        : IPtr<IXMLNode>(new TXMLProcessingInstruction(nullptr, source->NodeName(), source->NodeValue()));
        break;
    case COMMENT_NODE:
        copy = document ? IPtr<IXMLNode>(document->CreateComment(source->NodeValue()))
                        : IPtr<IXMLNode>(new TXMLComment(nullptr, source->NodeValue()));
        break;
    case DOCUMENT_NODE:
        copy = IPtr<IXMLNode>(new TXMLDocument);
        copy->SetNodeValue(source->NodeValue());
        break;
    case DOCUMENT_FRAGMENT_NODE:
        copy = document ? IPtr<IXMLNode>(document->CreateDocumentFragment())
                        : IPtr<IXMLNode>(new TXMLDocumentFragment(nullptr));
        break;
    case NOTATION_NODE: RaiseXMLError("Invalid operation: cannot clone Notation node");
    default: return nullptr;
    }
    // An element's text comes with its copied children, never as an extra text node.
    TXMLNode* node = AsNode(source);
    if (node && !node->OwnAttributeMap() && !node->WrappedNode())
        return copy;   // no attributes to copy (and no empty map made for asking)
    // Reached when there is a map of its own or a wrapped node to ask. Attributes are cloned one
    // at a time, and a clone that comes back null is left out.
    IPtr<IXMLNamedNodeMap> attrs = source->Attributes();
    for (Integer i = 0; i < attrs->Count(); ++i)
        if (IPtr<IXMLNode> a = attrs->Item(i)->CloneNodeTo(document, true))
            copy->Attributes()->Add(a);
    return copy;
}

} // namespace

IPtr<IXMLNode> TXMLNode::CloneNode(bool deep)
{
    IPtr<IXMLDocumentNode> doc = OwnerDocument();
    return CloneNodeTo(doc.get(), deep);
}

IPtr<IXMLNode> TXMLNode::CloneNodeTo(IXMLDocumentNode* document, bool deep)
{
    IPtr<IXMLNode> root = CopyNode(this, document);
    // A shallow copy stops here but already has its attributes, since CopyNode copies those for
    // both kinds.
    if (!root || !deep)
        return root;
    // Level by level with an explicit stack: the copy of a deep tree uses no call depth.
    std::vector<std::pair<IPtr<IXMLNode>, IPtr<IXMLNode>>> stack;
    stack.emplace_back(IPtr<IXMLNode>(this), root);
    while (!stack.empty()) {
        // The pair is moved out before the pop, because the loop below pushes new pairs onto the
        // same stack. Children are attached in source order, so the order in which pairs are taken
        // does not show in the copy.
        auto [source, copy] = std::move(stack.back());
        stack.pop_back();
        IPtr<IXMLNodeList> children = source->ChildNodes();
        TXMLNode* target = AsNode(copy.get());
        for (Integer i = 0; i < children->Count(); ++i) {
            IPtr<IXMLNode> child = children->Item(i);
            IPtr<IXMLNode> childCopy = CopyNode(child.get(), document);
            if (!childCopy)
                continue;
            // A copy was made a moment ago and cannot lie above its new parent, so the loop check
            // is skipped; running it would walk each copy for nothing.
            target->AdoptChild(childCopy);
            stack.emplace_back(child, childCopy);
        }
    }
    return root;
}




void TXMLNode::ReadNode(IXMLNode*, IXMLCharacterStream*) {}


// =============================================================================================
// Path queries

IPtr<IXMLNode> TXMLNode::SelectSingleNode(const WideString& path)
{
    IPtr<IXMLNode> start(this);
    TXMLDocument* doc = OwnerDoc();
    if (doc && !path.empty() && path[0] == L'/')
        start = IPtr<IXMLNode>(doc);
    TXPathLite query(path);
    // Evaluates with true as the second argument, where SelectNodes passes false, and takes the
    // first item of the result; an empty result gives null.
    IPtr<IXMLNodeList> found = query.Evaluate(start.get(), true);
    return found->Count() > 0 ? found->Item(0) : nullptr;
}

IPtr<IXMLNodeList> TXMLNode::SelectNodes(const WideString& path)
{
    IPtr<IXMLNode> start(this);
    TXMLDocument* doc = OwnerDoc();
    if (doc && !path.empty() && path[0] == L'/')
        start = doc->DocumentElement();
    TXPathLite query(path);
    return query.Evaluate(start.get(), false);
}

// =============================================================================================
// The binding layer

IPtr<IXMLNode> TXMLNode::CreateWrapping(TClass nodeClass, const IPtr<IXMLNode>& wrapped, TXMLDocument* ownerDocument,
                                        IXMLNode* parent)
{
    // A missing class, or one without a Construct function, ends up as a null object and so in the
    // same error as a class that is not a node.
    TObject* obj = nodeClass && nodeClass->Construct ? nodeClass->Construct(nullptr) : nullptr;
    TXMLNode* node = dynamic_cast<TXMLNode*>(obj);
    if (!node) {
        delete obj;
        RaiseXMLErrorFmt("%s is not a node class that can be made", AnsiString(nodeClass ? nodeClass->Name : "nil"));
    }
    // Takes the reference before InitWrapping runs, so the node is released if that call throws.
    IPtr<IXMLNode> result(node);
    node->InitWrapping(wrapped, ownerDocument, parent);
    return result;
}

void TXMLNode::InitWrapping(const IPtr<IXMLNode>& wrapped, TXMLDocument* ownerDocument, IXMLNode* parent)
{
    SetOwner(ownerDocument);
    SetParentNode(parent);
    if (wrapped) {
        // The wrapped node has to be stored before the lists are built, because both builders read
        // from it. A child that gets a node class is wrapped right away along with its own
        // children. With no wrapped node, no lists are made here.
        Binding().Wrapped = wrapped;
        IPtr<IXMLNodeList> list = BuildChildList();
        InstallChildList(IPtr<TXMLNodeList>(dynamic_cast<TXMLNodeList*>(list.get())));
        IPtr<IXMLNamedNodeMap> map = BuildAttributeMap();
        FAttributes = IPtr<TXMLNamedNodeMap>(dynamic_cast<TXMLNamedNodeMap*>(map.get()));
    }
}

IPtr<IXMLNode> TXMLNode::CreateHosted(TClass nodeClass, TXMLNode* host)
{
    // Climbs to the outermost host, so hosts do not form chains: hosting C on B, which is itself
    // hosted by A, attaches C to A.
    TXMLNode* top = host;
    while (TXMLNode* up = top->HostNode())
        top = up;
    IPtr<IXMLNode> result = CreateWrapping(nodeClass, top->WrappedNode(), top->OwnerDoc(), top->ParentLink());
    TXMLNode* node = AsNode(result.get());
    node->Binding().Host = top;
    node->Binding().HostLink = static_cast<IInterface*>(top);
    // The host keeps a pointer and a weak link, not a counted reference, so being hosted does not
    // keep the node alive. The pointer may be used only while the link is alive.
    top->Binding().Hosted.emplace_back(node, TWeakLink<IInterface>(static_cast<IInterface*>(node)));
    return result;
}

IPtr<IXMLNodeList> TXMLNode::BuildChildList()
{
    // Fills a new list and leaves the current one alone, since that one can be the source. A
    // wrapper reads the wrapped node's children; a plain node goes through its own again to apply
    // newly registered classes.
    IPtr<TXMLNodeList> list(new TXMLNodeList);
    IPtr<IXMLNodeList> source;
    if (FBinding && FBinding->Wrapped)
        source = FBinding->Wrapped->ChildNodes();
    else if (FChildren)
        source = IPtr<IXMLNodeList>(FChildren.get());
    if (source)
        for (Integer i = 0; i < source->Count(); ++i)
            list->Add(WrapChildNode(source->Item(i)));
    return IPtr<IXMLNodeList>(list.get());
}

IPtr<IXMLNode> TXMLNode::WrapChildNode(const IPtr<IXMLNode>& child)
{
    if (TXMLNode* host = HostNode())
        return host->WrapChildNode(child);
    TXMLDocument* doc = OwnerDoc();
    // The class chosen by the document comes first, and the rows registered on this node by tag
    // name are tried only without one. If neither gives a class, the child itself goes into the
    // list, not a copy.
    TClass cls = doc ? doc->DocumentNodeClass(child.get()) : nullptr;
    if (!cls && FBinding) {
        for (const TNodeClassInfo& row : FBinding->ChildNodeClasses) {
            if (SameXMLName(row.TagName, child->NodeName())) {
                cls = row.NodeClass;
                break;
            }
        }
    }
    if (!cls)
        return child;
    // A child that is already a wrapper is opened first, so rebuilding a list does not put one
    // wrapper inside another.
    IPtr<IXMLNode> inner = child->WrappedNode();
    return CreateWrapping(cls, inner ? inner : child, doc, this);
}

IPtr<IXMLNamedNodeMap> TXMLNode::BuildAttributeMap()
{
    IPtr<TXMLNamedNodeMap> map(new TXMLNamedNodeMap);
    // Needs a wrapped node and does not test for one; InitWrapping calls it after setting that
    // node.
    IPtr<IXMLNamedNodeMap> source = FBinding->Wrapped->Attributes();
    for (Integer i = 0; i < source->Count(); ++i) {
        // The empty name is not seen, since NodeName asks the wrapped attribute. Writing a value
        // to the wrapper goes through to the source as well.
        IPtr<IXMLNode> attr(new TXMLAttr(nullptr, WideString()));
        AsNode(attr.get())->InitWrapping(source->Item(i), OwnerDoc(), nullptr);
        map->Add(attr);
    }
    return IPtr<IXMLNamedNodeMap>(map.get());
}

void TXMLNode::SetChildNodes(const IPtr<IXMLNodeList>& list)
{
    // A node with a live host keeps its own list as it is, because ReadableChildList takes the
    // host's list for it.
    if (HostNode())
        return;
    InstallChildList(IPtr<TXMLNodeList>(dynamic_cast<TXMLNodeList*>(list.get())));
    if (FBinding)
        for (auto& hosted : FBinding->Hosted)
            if (hosted.second.Alive())
                hosted.first->SetChildNodes(list);
}

void TXMLNode::RegisterChildNode(const WideString& tagName, TClass nodeClass)
{
    if (TXMLNode* host = HostNode()) {
        host->RegisterChildNode(tagName, nodeClass);
        return;
    }
    SetNodeClassEntry(Binding().ChildNodeClasses, nodeClass, tagName);
    // Nothing is rebuilt here; the next ReadableChildList does it once, however many classes were
    // registered in between. Wrappers are made anew then, so one that a caller still holds may no
    // longer be in the list.
    Binding().ChildListOutdated = true;
}

void TXMLNode::RegisterChildNodes(const std::vector<WideString>& tagNames, const std::vector<TClass>& nodeClasses)
{
    // The sizes are compared before the first registration, so a mismatch changes nothing.
    if (tagNames.size() != nodeClasses.size())
        RaiseXMLError("Mismatched paramaters to RegisterChildNodes");
    for (size_t i = 0; i < tagNames.size(); ++i)
        RegisterChildNode(tagNames[i], nodeClasses[i]);
}

IPtr<IXMLNode> TXMLNode::CreateHostedNode(TClass nodeClass, const GUID& identifier, const WideString& itemTag)
{
    // Hosted classes receive the identifier and item tag through the fields of TXMLHostedNode.
    if (!nodeClass || !nodeClass->InheritsFrom(TXMLHostedNode::StaticClass()))
        RaiseXMLErrorFmt("%s does not derive from TXMLHostedNode", AnsiString(nodeClass ? nodeClass->Name : "nil"));
    IPtr<IXMLNode> result = CreateHosted(nodeClass, this);
    // The static cast relies on the InheritsFrom test above. Identifier and tag are set after
    // construction and wrapping are done, so a hosted class cannot read them in those steps.
    auto* node = static_cast<TXMLHostedNode*>(AsNode(result.get()));
    node->FIdentifier = identifier;
    node->FItemTag = itemTag;
    if (FChildren)
        node->SetChildNodes(IPtr<IXMLNodeList>(FChildren.get()));
    return result;
}

void TXMLNode::SetBindingValue(NativeInt value) { Binding().Value = value; }

// =============================================================================================
// Element

TXMLElement::TXMLElement(TXMLDocument* owner, const WideString& tagName) : TXMLNode(nullptr, owner)
{
    FNodeType = ELEMENT_NODE;
    FNodeName = tagName;
}



// =============================================================================================
// Attribute

TXMLAttr::TXMLAttr(TXMLDocument* owner, const WideString& name) : TXMLNode(nullptr, owner)
{
    FNodeType = ATTRIBUTE_NODE;
    FNodeName = name;
}

void TXMLAttr::SetNodeValue(const WideString& value)
{
    // The value is stored as given; unlike character data, its line ends are not normalised.
    if (IPtr<IXMLNode> wrapped = WrappedNode())
        wrapped->SetNodeValue(value);
    else
        FNodeValue = value;
}

WideString TXMLAttr::Text()
{
    TXMLDocument* doc = OwnerDoc();
    if (doc && doc->PreserveWhiteSpace())
        return NodeValue();
    return TrimXMLWhitespace(NodeValue());
}


// =============================================================================================
// Processing instruction

TXMLProcessingInstruction::TXMLProcessingInstruction(TXMLDocument* owner, const WideString& target,
                                                     const WideString& data)
    : TXMLNode(nullptr, owner)
{
    FNodeType = PROCESSING_INSTRUCTION_NODE;
    FNodeName = target;
    FNodeValue = data;
}


// =============================================================================================
// Character data

TXMLCharacterData::TXMLCharacterData(TXMLDocument* owner, TXMLNodeType type, const wchar_t* name)
    : TXMLNode(nullptr, owner)
{
    FNodeType = type;
    FNodeName = name;
}

void TXMLCharacterData::SetNodeValue(const WideString& value)
{
    if (IPtr<IXMLNode> wrapped = WrappedNode())
        wrapped->SetNodeValue(value);
    else
        FNodeValue = NormalizeLineEnds(value);
}

WideString TXMLCharacterData::SubstringData(Integer, Integer) { XMLNotImplemented("SubstringData"); }
void TXMLCharacterData::AppendData(const WideString&) { XMLNotImplemented("AppendData"); }
void TXMLCharacterData::InsertData(Integer, const WideString&) { XMLNotImplemented("InsertData"); }
void TXMLCharacterData::DeleteData(Integer, Integer) { XMLNotImplemented("DeleteData"); }
void TXMLCharacterData::ReplaceData(Integer, Integer, const WideString&) { XMLNotImplemented("ReplaceData"); }

TXMLText::TXMLText(TXMLDocument* owner, const WideString& data) : TXMLCharacterData(owner, TEXT_NODE, L"#text")
{
    // The binding does not exist yet during construction, so the value lands in this node's own
    // field.
    TXMLCharacterData::SetNodeValue(data);
}

IPtr<IXMLText> TXMLText::SplitText(Integer) { XMLNotImplemented("SplitText"); }


TXMLCDATASection::TXMLCDATASection(TXMLDocument* owner, const WideString& data)
    : TXMLText(owner, CDATA_SECTION_NODE, L"#cdata-section")
{
    // Going through the setter applies the "]]>" test to new sections too, so the constructor can
    // throw.
    TXMLCDATASection::SetNodeValue(data);
}

void TXMLCDATASection::SetNodeValue(const WideString& value)
{
    // "]]>" ends a CDATA section, so a value that contains it could not be written as one section.
    // The test comes before the wrapper branch and covers both ways of storing. The text is then
    // kept exactly, without changing line ends.
    if (value.find(L"]]>") != WideString::npos)
        RaiseXMLCode(5, 50);
    if (IPtr<IXMLNode> wrapped = WrappedNode())
        wrapped->SetNodeValue(value);
    else
        FNodeValue = value;
}


TXMLDocumentType::TXMLDocumentType(TXMLDocument* owner, const WideString& data)
    : TXMLText(owner, DOCUMENT_TYPE_NODE, L"#doctype")
{
    // Names the base setter, so the text has its line ends normalised like a text node, though the
    // node type differs.
    TXMLCharacterData::SetNodeValue(data);
}


TXMLComment::TXMLComment(TXMLDocument* owner, const WideString& data)
    : TXMLCharacterData(owner, COMMENT_NODE, L"#comment")
{
    TXMLCharacterData::SetNodeValue(data);
}


TXMLDocumentFragment::TXMLDocumentFragment(TXMLDocument* owner) : TXMLNode(nullptr, owner)
{
    FNodeType = DOCUMENT_FRAGMENT_NODE;
    FNodeName = L"#document-fragment";
}
