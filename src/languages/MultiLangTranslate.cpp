// Form translation through published properties, the language query and the language broadcast.
#include "MultiLang.h"

#include <algorithm>

namespace {

// The walks running now, innermost last: the messages they deliver are recognised by their
// parameters, so a handler never has to trust a pointer that arrived in a message.
struct TActiveQuery {
    TObject* Obj;
    TLanguageItem* Item;
};
std::vector<TActiveQuery> ActiveQueries;
std::vector<TLanguageItem*> ActiveBroadcasts;

// Pushes an entry for the lifetime of a walk.
template <class T>
class TActiveEntry {
public:
    TActiveEntry(std::vector<T>& list, T entry) : FList(list) { FList.push_back(entry); }
    ~TActiveEntry() { FList.pop_back(); }
    TActiveEntry(const TActiveEntry&) = delete;
    TActiveEntry& operator=(const TActiveEntry&) = delete;

private:
    std::vector<T>& FList;
};

// A re-entry counter raised for the lifetime of a walk.
class TDepth {
public:
    explicit TDepth(LONG& depth) : FDepth(depth) { InterlockedIncrement(&FDepth); }
    ~TDepth() { InterlockedDecrement(&FDepth); }
    TDepth(const TDepth&) = delete;
    TDepth& operator=(const TDepth&) = delete;

private:
    LONG& FDepth;
};

// WM_LANGUAGEQUERY to control when it is a scrolling control, then to every control below it;
// true at the first non-zero answer.
bool QueryControls(TControl* control, TObject* obj, TLanguageItem* item)
{
    if (Is<TScrollingWinControl>(control)) {
        TActiveEntry<TActiveQuery> active(ActiveQueries, {obj, item});
        if (control->Perform(WM_LANGUAGEQUERY, reinterpret_cast<WPARAM>(obj), reinterpret_cast<LPARAM>(item)) != 0)
            return true;
    }
    if (auto* parent = dynamic_cast<TWinControl*>(control))
        for (int i = 0; i < parent->ControlCount(); ++i)
            if (QueryControls(parent->Controls(i), obj, item))
                return true;
    return false;
}

// The controls a broadcast has reached, each entry told when its control is freed: a handler may
// free any control, the one it runs for included. An entry stays dead once its control is gone,
// whatever is made at the same address later.
class TBroadcastWatch : public TComponent {
    KV_CLASS(TBroadcastWatch, TComponent)
public:
    TBroadcastWatch() : TComponent(nullptr) {}
    void BeforeDestruction() override
    {
        for (TControl*& control : FEntries)
            if (control) {
                RemoveFreeNotification(control);
                control = nullptr;
            }
        TComponent::BeforeDestruction();
    }
    size_t Watch(TControl* control)
    {
        FEntries.push_back(control);
        control->FreeNotification(this);
        return FEntries.size() - 1;
    }
    // The entry's control; nullptr once it has been freed.
    TControl* Control(size_t entry) const { return FEntries[entry]; }

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        if (operation == opRemove)
            std::replace_if(FEntries.begin(), FEntries.end(), [component](TControl* c) { return c == component; }, nullptr);
        TComponent::Notification(component, operation);
    }

private:
    std::vector<TControl*> FEntries;   // nullptr for a control that has been freed
};

KV_REGISTER(TBroadcastWatch, c) {}

// The message to the entry's control through its window-procedure property (no window handle
// needed), CM_SKINCHANGED when the result stayed 0 and it is no form, then the same for every
// child, the parent before its children. The children are those of the moment the parent's own
// messages were handled; one that a handler has freed or moved to another parent since is
// skipped, and nothing more goes to a control that a handler has freed.
void BroadcastToControl(TBroadcastWatch& watch, size_t entry, TMessage& message)
{
    TControl* control = watch.Control(entry);
    const TMessage sent = message;
    if (control->WindowProc)
        control->WindowProc(message);
    else
        control->WndProc(message);
    if (!watch.Control(entry))
        return;
    if (message.Result == 0 && !Is<TCustomForm>(control)) {
        control->Perform(CM_SKINCHANGED, 0, 0);
        if (!watch.Control(entry))
            return;
    }
    auto* parent = dynamic_cast<TWinControl*>(control);
    if (!parent)
        return;
    std::vector<size_t> children;
    for (int i = 0; i < parent->ControlCount(); ++i)
        children.push_back(watch.Watch(parent->Controls(i)));
    for (size_t child : children) {
        if (!watch.Control(entry))
            return;
        TControl* c = watch.Control(child);
        if (!c || c->Parent() != parent)
            continue;
        message = sent;
        message.Result = 0;
        BroadcastToControl(watch, child, message);
    }
}

// The object a published property of class type holds, when it is a persistent object.
TObject* PersistentProperty(TObject* obj, const TPropInfo* prop)
{
    if (prop->Type()->Kind != tkClass)
        return nullptr;
    TPropValue value = GetPropValue(obj, prop);
    TObject* const* held = std::get_if<TObject*>(&value);
    return held && Is<TPersistent>(*held) ? *held : nullptr;
}

} // namespace

TObject* ResolvePropertyPath(TObject* obj, const AnsiString& path)
{
    std::vector<AnsiString> names;
    for (size_t start = 0;;) {
        size_t dot = path.find('.', start);
        names.push_back(path.substr(start, dot == AnsiString::npos ? AnsiString::npos : dot - start));
        if (dot == AnsiString::npos)
            break;
        start = dot + 1;
    }
    TObject* current = obj;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const TPropInfo* prop = GetPropInfo(current, names[i]);
        current = prop ? PersistentProperty(current, prop) : nullptr;
        if (!current)
            return nullptr;
    }
    if (const TPropInfo* prop = GetPropInfo(current, names.back()))
        return PersistentProperty(current, prop);
    return names.size() > 1 ? current : nullptr;
}

TControl* FindPageByCaption(TObject* obj, const WideString& caption)
{
    auto* parent = dynamic_cast<TWinControl*>(obj);
    if (!parent)
        return nullptr;
    for (int i = 0; i < parent->ControlCount(); ++i)
        if (WideSameText(AnsiToWide(parent->Controls(i)->Caption()), caption))
            return parent->Controls(i);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

void TLanguageItem::TranslateForm(TCustomForm* form)
{
    TFont* font = form->Font();
    font->SetCharset(FFont->Charset());
    font->SetName(FFont->Name());
    font->SetSize(FFont->Size());
    if (IPtr<IXMLNode> node = FindFormNode(form)) {
        ApplyElement(form, form, node.get(), false);
        IPtr<IXMLNodeList> children = node->ChildNodes();
        for (Integer i = 0; children && i < children->Count(); ++i) {
            IPtr<IXMLNode> child = children->Item(i);
            if (child->NodeType() != ELEMENT_NODE)
                continue;
            if (TComponent* component = form->FindComponent(ElementName(child.get())))
                ApplyElement(form, component, child.get(), true);
        }
    }
    BroadcastLanguageChanged(form);
}

IPtr<IXMLNode> TLanguageItem::FindFormNode(TCustomForm* form)
{
    const WideString root = L"LanguageResource";
    const WideString name = AnsiToWide(form->Name());
    IPtr<IXMLNode> node = SelectNode(L"/" + root + L"/Forms/" + name);
    if (!node) {
        node = SelectNode(L"/" + root + L"/Forms/" + AnsiToWide(form->ClassName()) + L"[@name=\"" + name + L"\"]");
        if (!FNameAttrMode && node)
            FNameAttrMode = true;
    }
    return node;
}

IPtr<IXMLNode> TLanguageItem::SelectNode(const WideString& path)
{
    if (!FDoc)
        return nullptr;
    if (path != FCachePath) {
        FCacheNode = FDoc->SelectSingleNode(path);
        FCachePath = path;
    }
    return FCacheNode;
}

AnsiString TLanguageItem::ElementName(IXMLNode* node)
{
    if (FNameAttrMode) {
        WideString name = node->GetAttribute(L"name");
        if (!name.empty())
            return WideToAnsi(name);
    }
    return WideToAnsi(node->NodeName());
}

void TLanguageItem::ApplyElement(TComponent* owner, TObject* obj, IXMLNode* node, bool recursive)
{
    Apply(owner, obj, node, recursive, false);
}

void TLanguageItem::ApplyCollection(TComponent* owner, TCollection* collection, IXMLNode* node, bool recursive)
{
    Apply(owner, collection, node, recursive, true);
}

void TLanguageItem::Apply(TComponent* owner, TObject* obj, IXMLNode* node, bool recursive, bool collection)
{
    if (!owner || !node)
        return;
    // One entry per element being walked: its object (or collection), its child nodes and the
    // next one to look at. Children are handled in document order, each subtree before the next
    // sibling, as a recursive walk would.
    struct TStep {
        TObject* Obj;
        IPtr<IXMLNodeList> Children;
        Integer Next;
        bool Collection;
    };
    std::vector<TStep> steps;
    auto enter = [&](TObject* target, IXMLNode* element) {
        if (IsClaimed(owner, target) || !ApplyAttributes(target, element) || !recursive)
            return;
        if (IPtr<IXMLNodeList> children = element->ChildNodes())
            steps.push_back({target, children, 0, false});
    };
    if (collection) {
        if (IPtr<IXMLNodeList> children = node->ChildNodes())
            steps.push_back({obj, children, 0, true});
    } else {
        enter(obj, node);
    }
    while (!steps.empty()) {
        TStep& step = steps.back();
        if (step.Collection) {
            // Items and child nodes of every kind pair up in order until either runs out.
            auto* items = static_cast<TCollection*>(step.Obj);
            if (step.Next >= items->Count() || step.Next >= step.Children->Count()) {
                steps.pop_back();
                continue;
            }
            TCollectionItem* item = items->Items(step.Next);
            IPtr<IXMLNode> child = step.Children->Item(step.Next);
            ++step.Next;
            enter(item, child.get());
            continue;
        }
        IPtr<IXMLNode> child;
        while (!child && step.Next < step.Children->Count()) {
            IPtr<IXMLNode> next = step.Children->Item(step.Next++);
            if (next->NodeType() == ELEMENT_NODE)
                child = next;
        }
        if (!child) {
            steps.pop_back();
            continue;
        }
        TObject* target = ResolveTarget(owner, step.Obj, child.get());
        if (!target)
            continue;
        if (Is<TCollection>(target)) {
            if (IPtr<IXMLNodeList> children = child->ChildNodes())
                steps.push_back({target, children, 0, true});
        } else if (Is<TStrings>(target) || Is<TWideStrings>(target)) {
            ApplyStrings(owner, static_cast<TPersistent*>(target), child.get());
        } else if (Is<TPersistent>(target)) {
            enter(target, child.get());
        }
    }
}

bool TLanguageItem::ApplyAttributes(TObject* obj, IXMLNode* node)
{
    IPtr<IXMLNamedNodeMap> attributes = node->Attributes();
    for (Integer i = 0; attributes && i < attributes->Count(); ++i) {
        IPtr<IXMLNode> attribute = attributes->Item(i);
        WideString name = attribute->NodeName();
        if (WideSameText(name, L"Name"))
            continue;
        try {
            SetPropValue(obj, WideToAnsi(name), attribute->NodeValue());
        } catch (...) {
            // A value that cannot be set ends this element: its other attributes and children.
            return false;
        }
    }
    return true;
}

TObject* TLanguageItem::ResolveTarget(TComponent* owner, TObject* obj, IXMLNode* child)
{
    try {
        if (SameXMLName(child->NodeName(), L"TPage"))
            return FindPageByCaption(obj, child->GetAttribute(L"Caption"));
        AnsiString name = ElementName(child);
        if (TObject* target = ResolvePropertyPath(obj, name))
            return target;
        if (TComponent* target = owner->FindComponent(name))
            return target;
        if (auto* component = dynamic_cast<TComponent*>(obj))
            return component->FindComponent(name);
    } catch (...) {
        // A path that cannot be followed names nothing.
    }
    return nullptr;
}

bool TLanguageItem::SetPropValue(TObject* obj, const AnsiString& propName, const WideString& value)
{
    const TPropInfo* prop = GetPropInfo(obj, propName);
    if (!prop || !prop->Set)
        return false;
    switch (prop->Type()->Kind) {
    case tkInteger: {
        AnsiString text = WideToAnsi(value);
        Integer number = 0;
        if (!TryStrToInt(text, number)) {
            if (text.size() >= 2 && SameText(text.substr(0, 2), "cl"))
                number = StringToColor(text);
            else
                number = 0;
        }
        ::SetPropValue(obj, prop, TPropValue(static_cast<Int64>(number)));
        return true;
    }
    case tkString:
    case tkLString:
    case tkWString:
        ::SetPropValue(obj, prop, TPropValue(value));
        return true;
    case tkInt64:
        ::SetPropValue(obj, prop, TPropValue(StrToInt64(WideToAnsi(value))));
        return true;
    default:
        return false;
    }
}

void TLanguageItem::ApplyStrings(TComponent*, TPersistent* list, IXMLNode* node)
{
    if (!node)
        return;
    if (auto* wide = dynamic_cast<TWideStrings*>(list))
        wide->SetText(node->NodeValue());
    else if (auto* ansi = dynamic_cast<TStrings*>(list))
        ansi->SetText(WideToAnsi(node->NodeValue()));
}

bool TLanguageItem::IsClaimed(TComponent* owner, TObject* obj)
{
    if (FQueryDepth > 0)
        return false;
    TDepth depth(FQueryDepth);
    auto* control = dynamic_cast<TControl*>(owner);
    return control && QueryControls(control, obj, this);
}

void TLanguageItem::BroadcastLanguageChanged(TCustomForm* form)
{
    if (FBroadcastDepth > 0)
        return;
    TDepth depth(FBroadcastDepth);
    TActiveEntry<TLanguageItem*> active(ActiveBroadcasts, this);
    TMessage message{WM_LANGUAGECHANGED, static_cast<WPARAM>(LOWORD(FLangID)), reinterpret_cast<LPARAM>(this), 0};
    TOwned<TBroadcastWatch> watch(New<TBroadcastWatch>());
    BroadcastToControl(*watch, watch->Watch(form), message);
}

// ---------------------------------------------------------------------------------------------

TLanguageItem* LanguageChangedItem(const TMessage& message)
{
    if (message.Msg != WM_LANGUAGECHANGED)
        return nullptr;
    for (TLanguageItem* item : ActiveBroadcasts)
        if (message.LParam == reinterpret_cast<LPARAM>(item) &&
            message.WParam == static_cast<WPARAM>(LOWORD(item->LangID())))
            return item;
    return nullptr;
}

bool LanguageQueryOf(const TMessage& message, TObject*& obj, TLanguageItem*& item)
{
    obj = nullptr;
    item = nullptr;
    if (message.Msg != WM_LANGUAGEQUERY)
        return false;
    for (const TActiveQuery& query : ActiveQueries)
        if (message.WParam == reinterpret_cast<WPARAM>(query.Obj) && message.LParam == reinterpret_cast<LPARAM>(query.Item)) {
            obj = query.Obj;
            item = query.Item;
            return true;
        }
    return false;
}
