// Actions: commands that controls share. An action carries a caption, hint, enabled and checked
// state and an OnExecute handler; controls bound to it through action links follow its state
// and execute it when clicked. Action lists hold the actions of a form.
#pragma once

#include "Classes.h"

class TBasicActionLink;
class TCustomActionList;

class TBasicAction : public TComponent {
    KV_CLASS(TBasicAction, TComponent)
public:
    explicit TBasicAction(TComponent* owner);
    ~TBasicAction() override;
    void BeforeDestruction() override;

    // Runs OnExecute; true when there was a handler.
    virtual bool Execute();
    // Runs OnUpdate; true when there was a handler.
    virtual bool Update();
    // The control whose link is executing the action, during Execute.
    TComponent* ActionComponent() const { return FActionComponent; }
    void SetActionComponent(TComponent* component);

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

protected:
    friend class TBasicActionLink;
    void Notification(TComponent* component, TOperation operation) override;
    void RegisterChanges(TBasicActionLink* link);
    void UnRegisterChanges(TBasicActionLink* link);
    const std::vector<TBasicActionLink*>& Clients() const { return FClients; }

private:
    std::vector<TBasicActionLink*> FClients;
    TComponent* FActionComponent = nullptr;
};

// The tie between a client (a control) and its action.
class TBasicActionLink : public TObject {
    KV_CLASS(TBasicActionLink, TObject)
public:
    explicit TBasicActionLink(TObject* client);
    ~TBasicActionLink() override;

    TBasicAction* Action() const { return FAction; }
    virtual void SetAction(TBasicAction* action);
    // Executes the action on behalf of component.
    virtual bool Execute(TComponent* component = nullptr);
    virtual bool Update();

protected:
    friend class TBasicAction;
    // Descendants take their client here; they call it from their own constructor, where the
    // call reaches their override.
    virtual void AssignClient(TObject*) {}

    TBasicAction* FAction = nullptr;
};

// An action that lives in an action list.
class TContainedAction : public TBasicAction {
    KV_CLASS(TContainedAction, TBasicAction)
public:
    explicit TContainedAction(TComponent* owner);
    void BeforeDestruction() override;

    // The list first (its OnExecute may handle the action), then the action's own handler.
    bool Execute() override;
    bool Update() override;

    TCustomActionList* ActionList() const { return FActionList; }
    void SetActionList(TCustomActionList* list);
    const AnsiString& Category() const { return FCategory; }
    void SetCategory(const AnsiString& category);
    int Index() const;
    void SetIndex(int index);

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override;
    void SetParentComponent(TComponent* parent) override;

private:
    friend class TCustomActionList;
    TCustomActionList* FActionList = nullptr;
    AnsiString FCategory;
};

// The standard action: caption, hint, enabled, checked and visible state.
class TCustomAction : public TContainedAction {
    KV_CLASS(TCustomAction, TContainedAction)
public:
    explicit TCustomAction(TComponent* owner);

    // Does nothing while the action is disabled.
    bool Execute() override;

    const AnsiString& Caption() const { return FCaption; }
    void SetCaption(const AnsiString& caption);
    const AnsiString& Hint() const { return FHint; }
    void SetHint(const AnsiString& hint);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    bool Checked() const { return FChecked; }
    void SetChecked(bool checked);
    bool Visible() const { return FVisible; }
    void SetVisible(bool visible);

private:
    // Runs apply on every client link that is an action link.
    template <class F>
    void ForLinks(F apply);
    AnsiString FCaption;
    AnsiString FHint;
    bool FEnabled = true;
    bool FChecked = false;
    bool FVisible = true;
};

class TAction : public TCustomAction {
    KV_CLASS(TAction, TCustomAction)
public:
    using TCustomAction::TCustomAction;
};

// A link that carries a custom action's properties to its client. The IsXLinked tests say
// whether the client's property still follows the action's.
class TActionLink : public TBasicActionLink {
    KV_CLASS(TActionLink, TBasicActionLink)
public:
    using TBasicActionLink::TBasicActionLink;

    virtual bool IsCaptionLinked() { return Is<TCustomAction>(FAction); }
    virtual bool IsCheckedLinked() { return Is<TCustomAction>(FAction); }
    virtual bool IsEnabledLinked() { return Is<TCustomAction>(FAction); }
    virtual bool IsHintLinked() { return Is<TCustomAction>(FAction); }
    virtual bool IsVisibleLinked() { return Is<TCustomAction>(FAction); }
    virtual bool IsOnExecuteLinked() { return true; }

    // Called by the action before it takes a new value.
    virtual void SetCaption(const AnsiString&) {}
    virtual void SetChecked(bool) {}
    virtual void SetEnabled(bool) {}
    virtual void SetHint(const AnsiString&) {}
    virtual void SetVisible(bool) {}
};

using TActionEvent = TMethod<void(TBasicAction* Action, bool& Handled)>;

class TCustomActionList : public TComponent {
    KV_CLASS(TCustomActionList, TComponent)
public:
    explicit TCustomActionList(TComponent* owner);
    ~TCustomActionList() override;

    int ActionCount() const { return static_cast<int>(FActions.size()); }
    TContainedAction* Actions(int index) const;
    // Gives OnExecute the first say; true when it handled the action.
    virtual bool ExecuteAction(TBasicAction* action);
    virtual bool UpdateAction(TBasicAction* action);

    void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;
    void SetChildOrder(TComponent* child, int order) override;

    TActionEvent OnExecute;
    TActionEvent OnUpdate;

protected:
    friend class TContainedAction;
    void AddAction(TContainedAction* action);
    void RemoveAction(TContainedAction* action);
    void Notification(TComponent* component, TOperation operation) override;

private:
    std::vector<TContainedAction*> FActions;
};

class TActionList : public TCustomActionList {
    KV_CLASS(TActionList, TCustomActionList)
public:
    using TCustomActionList::TCustomActionList;
};
