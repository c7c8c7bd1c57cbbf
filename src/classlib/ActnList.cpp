/*
 * Runs shared commands and keeps their clients in step with them. An execute request starts at a
 * link, which names its component on the action; the action then offers itself to its list and
 * falls back to its own handler. State flows the other way: a setter on the action tells the
 * registered links before storing the value. Links and actions point at each other, as do actions
 * and lists, so both sides are always changed together through the register and add or remove
 * pairs. Teardown relies on those pairs too, whichever side goes first.
 */
#include "ActnList.h"

#include <algorithm>

KV_REGISTER(TBasicAction, c)
{
    c.Property("OnExecute", &TBasicAction::OnExecute);
    c.Property("OnUpdate", &TBasicAction::OnUpdate);
}

TBasicAction::TBasicAction(TComponent* owner) : TComponent(owner) {}

TBasicAction::~TBasicAction()
{
    // Links outlive nothing of ours: they forget the action.
    while (!FClients.empty())
        FClients.back()->SetAction(nullptr);
}

void TBasicAction::BeforeDestruction()
{
    // Each SetAction(nullptr) comes back through UnRegisterChanges and takes the link off
    // FClients, which is what ends the loop. An override of SetAction must therefore reach the
    // base, or this would spin forever.
    while (!FClients.empty())
        FClients.back()->SetAction(nullptr);
    TComponent::BeforeDestruction();
}

bool TBasicAction::Execute()
{
    if (!OnExecute)
        return false;
    OnExecute(this);
    return true;
}

bool TBasicAction::Update()
{
    if (!OnUpdate)
        return false;
    OnUpdate(this);
    return true;
}

void TBasicAction::SetActionComponent(TComponent* component)
{
    if (FActionComponent == component)
        return;
    // The free notification is held for as long as the component is remembered, so that
    // Notification can clear the pointer when the component is freed while a handler runs.
    if (FActionComponent)
        FActionComponent->RemoveFreeNotification(this);
    FActionComponent = component;
    if (component)
        component->FreeNotification(this);
}

void TBasicAction::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == FActionComponent)
        FActionComponent = nullptr;
}

void TBasicAction::RegisterChanges(TBasicActionLink* link)
{
    FClients.push_back(link);
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* link)
{
    // Erases by value, so a link that is not registered changes nothing.
    FClients.erase(std::remove(FClients.begin(), FClients.end(), link), FClients.end());
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TBasicActionLink, c) {}

TBasicActionLink::TBasicActionLink(TObject*) {}

TBasicActionLink::~TBasicActionLink()
{
    if (FAction)
        FAction->UnRegisterChanges(this);
}

void TBasicActionLink::SetAction(TBasicAction* action)
{
    if (action == FAction)
        return;
    if (FAction)
        FAction->UnRegisterChanges(this);
    FAction = action;
    if (FAction)
        FAction->RegisterChanges(this);
}

bool TBasicActionLink::Execute(TComponent* component)
{
    if (!FAction)
        return false;
    FAction->SetActionComponent(component);
    bool result = false;
    try {
        result = FAction->Execute();
    } catch (...) {
        if (FAction)
            FAction->SetActionComponent(nullptr);
        throw;
    }
    // The handler may have destroyed the action, whose teardown then set FAction to null through
    // SetAction. The member is therefore tested again rather than a pointer kept from before the
    // call.
    if (FAction)
        FAction->SetActionComponent(nullptr);
    return result;
}

bool TBasicActionLink::Update()
{
    return FAction && FAction->Update();
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TContainedAction, c)
{
    c.Property("Category", &TContainedAction::Category, &TContainedAction::SetCategory);
}

TContainedAction::TContainedAction(TComponent* owner) : TBasicAction(owner) {}

void TContainedAction::BeforeDestruction()
{
    // Leaving the list first also withdraws the list's free notification, before the base class
    // starts detaching links.
    SetActionList(nullptr);
    TBasicAction::BeforeDestruction();
}

bool TContainedAction::Execute()
{
    if (FActionList && FActionList->ExecuteAction(this))
        return true;
    return TBasicAction::Execute();
}

bool TContainedAction::Update()
{
    if (FActionList && FActionList->UpdateAction(this))
        return true;
    return TBasicAction::Update();
}

void TContainedAction::SetActionList(TCustomActionList* list)
{
    if (list == FActionList)
        return;
    // FActionList is written by RemoveAction and AddAction, not here. Leaving the old list first
    // keeps the action in one list at a time; a null list just detaches it.
    if (FActionList)
        FActionList->RemoveAction(this);
    if (list)
        list->AddAction(this);
}

void TContainedAction::SetCategory(const AnsiString& category)
{
    FCategory = category;
}

int TContainedAction::Index() const
{
    if (!FActionList)
        return -1;
    auto& list = FActionList->FActions;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TContainedAction::SetIndex(int index)
{
    int current = Index();
    if (current < 0)
        return;
    auto& list = FActionList->FActions;
    // The index is the final position, counted after the action has been taken out. With A B C D,
    // moving A to 2 leaves B C D and gives B C A D; asking for 9 is clamped to 3 and puts A last.
    index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    list.erase(list.begin() + current);
    list.insert(list.begin() + index, this);
}

TComponent* TContainedAction::GetParentComponent() const
{
    return FActionList;
}

void TContainedAction::SetParentComponent(TComponent* parent)
{
    // A parent that is not an action list casts to null, which takes the action out of its present
    // list.
    SetActionList(dynamic_cast<TCustomActionList*>(parent));
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TCustomAction, c) {}

// The defaults must match the initial values of the fields: a form stream leaves out a property
// equal to its default, and the loaded action then keeps what its constructor gave it.
KV_REGISTER(TAction, c)
{
    c.Property("Caption", &TAction::Caption, &TAction::SetCaption);
    c.Property("Checked", &TAction::Checked, &TAction::SetChecked).Default(0);
    c.Property("Enabled", &TAction::Enabled, &TAction::SetEnabled).Default(1);
    c.Property("Hint", &TAction::Hint, &TAction::SetHint);
    c.Property("Visible", &TAction::Visible, &TAction::SetVisible).Default(1);
}

TCustomAction::TCustomAction(TComponent* owner) : TContainedAction(owner) {}

bool TCustomAction::Execute()
{
    // Update comes first so that an OnUpdate handler can still enable or disable the action for
    // this very call. A disabled action is not offered to the list either.
    Update();
    if (!FEnabled)
        return false;
    return TContainedAction::Execute();
}

template <class F>
void TCustomAction::ForLinks(F apply)
{
    // The links see the new value before the action stores it, so each can compare its
    // client's property with the action's old value (IsXLinked).
    std::vector<TBasicActionLink*> clients = Clients();
    // Walks a copy, because a link may register or unregister during its call and so change
    // FClients.
    for (TBasicActionLink* link : clients)
        if (auto* actionLink = dynamic_cast<TActionLink*>(link))
            apply(actionLink);
}

void TCustomAction::SetCaption(const AnsiString& caption)
{
    if (caption == FCaption)
        return;
    // If a link throws, the store below is skipped and the action keeps its old caption. The other
    // setters work the same way.
    ForLinks([&](TActionLink* l) { l->SetCaption(caption); });
    FCaption = caption;
}

void TCustomAction::SetHint(const AnsiString& hint)
{
    if (hint == FHint)
        return;
    ForLinks([&](TActionLink* l) { l->SetHint(hint); });
    FHint = hint;
}

void TCustomAction::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    ForLinks([&](TActionLink* l) { l->SetEnabled(enabled); });
    FEnabled = enabled;
}

void TCustomAction::SetChecked(bool checked)
{
    if (checked == FChecked)
        return;
    ForLinks([&](TActionLink* l) { l->SetChecked(checked); });
    FChecked = checked;
}

void TCustomAction::SetVisible(bool visible)
{
    if (visible == FVisible)
        return;
    ForLinks([&](TActionLink* l) { l->SetVisible(visible); });
    FVisible = visible;
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TActionLink, c) {}
KV_REGISTER(TCustomActionList, c) {}

KV_REGISTER(TActionList, c)
{
    c.Property("OnExecute", &TActionList::OnExecute);
    c.Property("OnUpdate", &TActionList::OnUpdate);
}

TCustomActionList::TCustomActionList(TComponent* owner) : TComponent(owner) {}

TCustomActionList::~TCustomActionList()
{
    // Detaches the actions without freeing them; each pass ends in RemoveAction, which shrinks
    // FActions.
    while (!FActions.empty())
        FActions.back()->SetActionList(nullptr);
}

TContainedAction* TCustomActionList::Actions(int index) const
{
    if (index < 0 || index >= ActionCount())
        TList::Error("List index out of bounds (%d)", index);
    return FActions[static_cast<size_t>(index)];
}

bool TCustomActionList::ExecuteAction(TBasicAction* action)
{
    // Only a handler that sets this to true keeps the action's own OnExecute from running.
    bool handled = false;
    if (OnExecute)
        OnExecute(action, handled);
    return handled;
}

bool TCustomActionList::UpdateAction(TBasicAction* action)
{
    bool handled = false;
    if (OnUpdate)
        OnUpdate(action, handled);
    return handled;
}

void TCustomActionList::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root)
{
    // Iterates over a copy so that proc may add or remove actions. Those with another owner than
    // root are passed over.
    for (TContainedAction* action : std::vector<TContainedAction*>(FActions))
        if (action->Owner() == root)
            proc(action);
}

void TCustomActionList::SetChildOrder(TComponent* child, int order)
{
    if (auto* action = dynamic_cast<TContainedAction*>(child); action && action->ActionList() == this)
        action->SetIndex(order);
}

void TCustomActionList::AddAction(TContainedAction* action)
{
    // Does not check for duplicates or an earlier list; SetActionList has dealt with both before
    // it calls.
    FActions.push_back(action);
    action->FActionList = this;
    action->FreeNotification(this);
}

void TCustomActionList::RemoveAction(TContainedAction* action)
{
    auto it = std::find(FActions.begin(), FActions.end(), action);
    // An action already gone is ignored, so a removal notice that arrives after
    // SetActionList(nullptr), or for another list's action, does no harm.
    if (it == FActions.end())
        return;
    FActions.erase(it);
    action->FActionList = nullptr;
    action->RemoveFreeNotification(this);
}

void TCustomActionList::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation == opRemove)
        if (auto* action = dynamic_cast<TContainedAction*>(component))
            RemoveAction(action);
}
