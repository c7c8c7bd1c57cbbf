// Form loading: components created by class name from a form resource, with parents, dotted
// properties, sets, collections, forward references, events bound by name and Loaded.
#include "Classes.h"
#include "TestStreams.h"

#include <gtest/gtest.h>

// Streams form resources into live components and back, and checks the resulting objects and the
// messages of failed loads. The KV_REGISTER blocks publish properties and event methods under the
// names the form text uses, while the form's KV_FIELD members are filled from component names. Two
// setters of the control record whether csLoading was set when they ran, and its Loaded appends to
// the shared LoadLog, which lets a test see both the loading phase and the order after it. Each
// test gets its form from the form resource, from text compiled with ObjectTextToBinary, or from a
// stream written by another form.
KV_ENUM(TLoadStyle, lsBold, lsItalic, lsUnderline)
using TLoadStyles = TSet<TLoadStyle>;

namespace {

// Shared by every TLoadControl in the program, so a test that compares it has to clear it before
// loading; other tests load forms too and leave their names behind.
std::vector<AnsiString> LoadLog;

class TLoadFont : public TPersistent {
    KV_CLASS(TLoadFont, TPersistent)
public:
    int Height = 0;
};

// The item class handed to the collection in TLoadControl's constructor, which is how reading an
// item in the form text ends up with an object that has a Caption.
class TLoadItem : public TCollectionItem {
    KV_CLASS(TLoadItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    AnsiString Caption;
};

// Derives straight from TComponent, not from TLoadControl. It therefore takes no place in the
// parent tree, adds nothing to LoadLog, and reaches the writer through the second loop of
// GetChildren.
class TLoadAction : public TComponent {
    KV_CLASS(TLoadAction, TComponent)
public:
    using TComponent::TComponent;
    AnsiString Caption;
};

class TLoadControl : public TComponent {
    KV_CLASS(TLoadControl, TComponent)
public:
    // FFont and FItems both exist before any property is read. That matters because the two are
    // published read-only: loading changes the objects in place and cannot supply them.
    explicit TLoadControl(TComponent* owner)
        : TComponent(owner), FItems(New<TCollection>(TLoadItem::StaticClass()))
    {
    }
    // The font and the collection belong to the control. FAction is left alone, since it points to
    // a component that the form owns.
    ~TLoadControl() override
    {
        Free(FItems);
        Free(FFont);
    }

    TLoadControl* Parent = nullptr;
    std::vector<TLoadControl*> Children;
    TLoadStyles Styles;
    TNotifyEvent OnClick;
    std::string Data;
    // Starts true and can only drop to false: each setter combines it with the present state, so a
    // single call outside loading leaves it false for good.
    bool PropsSetWhileLoading = true;

    AnsiString Caption() const { return FCaption; }
    // Needs to be a setter and not a plain member, because the csLoading state can be observed
    // only at the moment the value arrives.
    void SetCaption(AnsiString v)
    {
        PropsSetWhileLoading = PropsSetWhileLoading && ComponentState().Contains(csLoading);
        FCaption = v;
    }
    TLoadFont* Font() const { return FFont; }
    TLoadAction* Action() const { return FAction; }
    void SetAction(TLoadAction* a)
    {
        FAction = a;
        // The reference is set while the form is still loading.
        PropsSetWhileLoading = PropsSetWhileLoading && ComponentState().Contains(csLoading);
    }
    TCollection* Items() const { return FItems; }
    int Width = 75;
    AnsiString Hint;
    // Makes "none" the one value that is left out when writing. A form read back from such a
    // stream keeps the empty Hint it was constructed with.
    bool IsHintStored() const { return Hint != "none"; }

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override { return Parent; }
    // A parent of another class gives null from the dynamic_cast, and the control is then listed
    // nowhere. Otherwise it goes to the end of Children, so that list keeps the order in which the
    // components were read.
    void SetParentComponent(TComponent* parent) override
    {
        Parent = dynamic_cast<TLoadControl*>(parent);
        if (Parent)
            Parent->Children.push_back(this);
    }
    // Decides what gets written and in which order. For frmLoad as root, the first loop passes
    // pnlTop; the second goes through the owned components, skips pnlTop and btnGo because they
    // are TLoadControls, and passes actGo. btnGo is passed when pnlTop is asked for its children.
    // Without the filter, controls would be listed twice.
    void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override
    {
        for (TLoadControl* c : Children)
            proc(c);
        // The root also lists what it owns outside the parent tree.
        for (int i = 0; this == root && i < ComponentCount(); ++i)
            if (!Is<TLoadControl>(Components(i)))
                proc(Components(i));
    }
    void Loaded() override
    {
        TComponent::Loaded();
        LoadLog.push_back(Name());
    }

protected:
    // Data has no entry in the KV_REGISTER block; it is streamed by this pair of functions. The
    // reader resizes the string to the stream's size first, since ReadBuffer fills memory that
    // must already be there. The last argument keeps an empty Data out of the written form.
    void DefineProperties(TFiler* filer) override
    {
        filer->DefineBinaryProperty(
            "Data", [this](TStream* s) { Data.resize(static_cast<size_t>(s->Size())); s->ReadBuffer(Data.data(), static_cast<Integer>(Data.size())); },
            [this](TStream* s) { s->WriteBuffer(Data.data(), static_cast<Integer>(Data.size())); }, !Data.empty());
    }

private:
    AnsiString FCaption;
    TLoadFont* FFont = new TLoadFont;
    TLoadAction* FAction = nullptr;
    TCollection* FItems;
};

class TLoadForm : public TLoadControl {
    KV_CLASS(TLoadForm, TLoadControl)
public:
    using TLoadControl::TLoadControl;
    // The member name doubles as the component name looked up in the form, so renaming a field
    // here without renaming the component makes the load fail.
    KV_FIELD(TLoadControl, pnlTop);
    KV_FIELD(TLoadControl, btnGo);
    KV_FIELD(TLoadAction, actGo);
    AnsiString clicked;
    void FormClicked(TObject*) { clicked += "form;"; }
    // The cast is unchecked, so this method may be bound only to events whose sender is a
    // component.
    void ButtonClicked(TObject* sender) { clicked += static_cast<TComponent*>(sender)->Name() + ";"; }
    // Its extra int& does not fit TNotifyEvent. It is published so that binding OnClick to it can
    // fail with the wrong-parameters message.
    void Counted(TObject*, int&) {}
};

} // namespace

KV_REGISTER(TLoadFont, c)
{
    c.Property("Height", &TLoadFont::Height);
}
KV_REGISTER(TLoadItem, c)
{
    c.Property("Caption", &TLoadItem::Caption);
}
KV_REGISTER(TLoadAction, c)
{
    c.Property("Caption", &TLoadAction::Caption);
}
KV_REGISTER(TLoadControl, c)
{
    c.Property("Caption", &TLoadControl::Caption, &TLoadControl::SetCaption);
    // There is no setter, yet text such as Font.Height = -13 still works: the dotted name fetches
    // the font and sets Height on it.
    c.ReadOnly("Font", &TLoadControl::Font);
    c.Property("Action", &TLoadControl::Action, &TLoadControl::SetAction);
    c.Property("Styles", &TLoadControl::Styles);
    c.Property("OnClick", &TLoadControl::OnClick);
    c.ReadOnly("Items", &TLoadControl::Items);
    // This default has to equal the member's initial value. A width of 75 is not written, and the
    // reader then relies on the constructor having set 75.
    c.Property("Width", &TLoadControl::Width).Default(75);
    c.Property("Hint", &TLoadControl::Hint).Stored(&TLoadControl::IsHintStored);
}
// An event in the form text names one of these strings; a method that is not registered here is
// reported as not found.
KV_REGISTER(TLoadForm, c)
{
    c.Method("FormClicked", &TLoadForm::FormClicked);
    c.Method("ButtonClicked", &TLoadForm::ButtonClicked);
    c.Method("Counted", &TLoadForm::Counted);
}

TEST(FormLoad, FormResourceBuildsTheLiveObjects)
{
    LoadLog.clear();
    TOwned<TLoadForm> form(New<TLoadForm>(nullptr));
    ASSERT_TRUE(InitInheritedComponent(form.get(), TLoadControl::StaticClass()));

    EXPECT_EQ(form->Name(), "frmLoad");
    EXPECT_EQ(form->Caption(), "Loading");
    // Fields are filled from the component names, the form owns everything.
    ASSERT_NE(form->pnlTop, nullptr);
    ASSERT_NE(form->btnGo, nullptr);
    ASSERT_NE(form->actGo, nullptr);
    // The three are pnlTop, btnGo and actGo. Ownership is flat, so btnGo counts although its
    // parent is the panel.
    EXPECT_EQ(form->ComponentCount(), 3);
    EXPECT_EQ(form->btnGo->Owner(), form.get());
    // Nesting gives the parents.
    EXPECT_EQ(form->pnlTop->Parent, form.get());
    EXPECT_EQ(form->btnGo->Parent, form->pnlTop);
    // A dotted property, a set, a collection and a defined binary property.
    EXPECT_EQ(form->pnlTop->Font()->Height, -13);
    EXPECT_EQ(form->pnlTop->Styles, (TLoadStyles{lsBold, lsUnderline}));
    ASSERT_EQ(form->btnGo->Items()->Count(), 2);
    EXPECT_EQ(static_cast<TLoadItem*>(form->btnGo->Items()->Items(1))->Caption, "two");
    EXPECT_EQ(form->btnGo->Data, "\x01\x02");
    // The action comes later in the stream than the button naming it.
    EXPECT_EQ(form->btnGo->Action(), form->actGo);
    EXPECT_EQ(form->actGo->Caption, "Go!");
    // Events are the form's published methods.
    ASSERT_TRUE(form->btnGo->OnClick);
    form->btnGo->OnClick(form->btnGo);
    form->OnClick(form.get());
    // Each handler appends its own mark, so the text proves both which method was bound to which
    // event and that btnGo arrived as the sender.
    EXPECT_EQ(form->clicked, "btnGo;form;");
    // Everything was loading while read, and got Loaded afterwards, parents first.
    EXPECT_TRUE(form->btnGo->PropsSetWhileLoading);
    EXPECT_TRUE(form->PropsSetWhileLoading);
    // actGo is loaded as well but is missing here, because TLoadAction does not override Loaded to
    // log its name.
    EXPECT_EQ(LoadLog, (std::vector<AnsiString>{"frmLoad", "pnlTop", "btnGo"}));
    for (int i = 0; i < form->ComponentCount(); ++i)
        EXPECT_FALSE(form->Components(i)->ComponentState().Contains(csLoading));
    // Freeing a component clears the form's field.
    Free(form->btnGo);
    EXPECT_EQ(form->btnGo, nullptr);
}

// Each case puts one faulty piece of text inside a frmLoad object and compares the full message.
// Errors in a property carry the path to it, such as b.Font.Nope, while an unknown class or a
// duplicate component name has no property to point at and comes without that prefix.
TEST(FormLoad, BadStreamsNameWhatFailed)
{
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"object x: TNoSuchClass\nend", "Class TNoSuchClass not found"},
        {"object b: TLoadControl\n Nope = 1\nend", "Error reading b.Nope: Property Nope does not exist"},
        {"object b: TLoadControl\n Font.Nope = 1\nend", "Error reading b.Font.Nope: Property Nope does not exist"},
        {"object b: TLoadControl\n Action = actMissing\nend", "Error reading b.Action: Component actMissing not found"},
        {"object b: TLoadControl\n OnClick = Missing\nend", "Error reading b.OnClick: Method Missing not found"},
        {"object b: TLoadControl\n OnClick = Counted\nend", "Error reading b.OnClick: Event handler has the wrong parameters"},
        {"object b: TLoadControl\n Styles = [lsBold, lsWide]\nend", "Error reading b.Styles: Invalid property value"},
        {"object b: TLoadControl\n Caption = 12\nend", "Error reading b.Caption: Invalid property value"},
        {"object b: TLoadControl\n Items = <\n item\n Nope = 1\n end>\nend", "Error reading b.Items: Property Nope does not exist"},
        {"object b: TLoadControl\nend\nobject b: TLoadControl\nend", "A component named b already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        AnsiString text = AnsiString("object frmLoad: TLoadForm\n") + c.body + "\nend\n";
        TStringStream in(text);
        TMemoryStream bin;
        ObjectTextToBinary(&in, &bin);
        // Writing left the position at the end of the stream; without going back, the reader would
        // find nothing.
        bin.SetPosition(0);
        // Declared outside the try block so that the half-loaded form survives the exception and
        // its state can still be examined.
        TOwned<TLoadForm> form(New<TLoadForm>(nullptr));
        try {
            ReadComponentFromStream(&bin, form.get());
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Nothing stays marked as loading after a failure.
        EXPECT_FALSE(form->ComponentState().Contains(csLoading));
    }
}

// With nullptr as the root, the reader creates the object from the class name in the stream, and
// the caller owns what comes back.
TEST(FormLoad, RootOfTheStreamClassWhenNoneIsGiven)
{
    // The text has a component for each of TLoadForm's three fields: pnlTop, btnGo and actGo.
    TStringStream in("object frmOther: TLoadForm\n  Caption = 'made'\n"
                     "  object pnlTop: TLoadControl\n    object btnGo: TLoadControl\n    end\n  end\n"
                     "  object actGo: TLoadAction\n  end\nend\n");
    TMemoryStream bin;
    ObjectTextToBinary(&in, &bin);
    bin.SetPosition(0);
    TOwned<TComponent> root(ReadComponentFromStream(&bin, nullptr));
    ASSERT_TRUE(Is<TLoadForm>(root.get()));
    EXPECT_EQ(static_cast<TLoadForm*>(root.get())->Caption(), "made");
    // The position must end exactly behind the form, even if the reader fetched its input in
    // larger blocks.
    EXPECT_EQ(bin.Position(), bin.Size());
}

TEST(FormLoad, WrittenFormReadsBackTheSame)
{
    TOwned<TLoadForm> form(New<TLoadForm>(nullptr));
    ASSERT_TRUE(InitInheritedComponent(form.get(), TLoadControl::StaticClass()));
    form->pnlTop->Width = 100;
    form->pnlTop->Hint = "none";   // not stored
    form->btnGo->Hint = "tip";
    TMemoryStream stream;
    WriteComponentToStream(&stream, form.get());
    // Copied with an explicit length, because the binary form may contain zero bytes.
    std::string bytes(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1))
            ++n;
        return n;
    };
    // Defaults and what is not stored stay out; the name travels in the header only.
    EXPECT_EQ(count("\x05Width"), 1);
    EXPECT_EQ(count("\x04Hint"), 1);
    EXPECT_EQ(count("\x04Name"), 0);
    EXPECT_EQ(count("\x03Tag"), 0);

    TOwned<TLoadForm> copy(New<TLoadForm>(nullptr));
    stream.SetPosition(0);
    ReadComponentFromStream(&stream, copy.get());
    EXPECT_EQ(copy->Name(), "frmLoad");
    ASSERT_NE(copy->btnGo, nullptr);
    EXPECT_EQ(copy->btnGo->Parent, copy->pnlTop);
    EXPECT_EQ(copy->btnGo->Action(), copy->actGo);
    EXPECT_EQ(copy->actGo->Caption, "Go!");
    EXPECT_EQ(copy->pnlTop->Font()->Height, -13);
    EXPECT_EQ(copy->pnlTop->Styles, (TLoadStyles{lsBold, lsUnderline}));
    EXPECT_EQ(copy->pnlTop->Width, 100);
    EXPECT_EQ(copy->pnlTop->Hint, "");
    EXPECT_EQ(copy->btnGo->Width, 75);
    EXPECT_EQ(copy->btnGo->Hint, "tip");
    ASSERT_EQ(copy->btnGo->Items()->Count(), 2);
    EXPECT_EQ(static_cast<TLoadItem*>(copy->btnGo->Items()->Items(0))->Caption, "one");
    EXPECT_EQ(copy->btnGo->Data, "\x01\x02");
    ASSERT_TRUE(copy->btnGo->OnClick);
    copy->btnGo->OnClick(copy->btnGo);
    EXPECT_EQ(copy->clicked, "btnGo;");
    // The copy's button must call the copy. Had the event kept pointing at the first form, its
    // clicked string would have changed instead.
    EXPECT_EQ(form->clicked, "");
}

namespace {

// One field more than the form resource has.
class TFieldForm : public TLoadForm {
    KV_CLASS(TFieldForm, TLoadForm)
public:
    using TLoadForm::TLoadForm;
    KV_FIELD(TLoadControl, pnlExtra);
};

// A field whose class is not the class of the resource's component of that name.
class TMistypedForm : public TLoadForm {
    KV_CLASS(TMistypedForm, TLoadForm)
public:
    using TLoadForm::TLoadForm;
    // Hides the inherited btnGo, so the object has two fields of that name with different classes.
    // The resource's button fits the inherited one and leaves this one unfilled.
    KV_FIELD(TLoadAction, btnGo);
};

} // namespace

KV_REGISTER(TFieldForm, c) {}
KV_REGISTER(TMistypedForm, c) {}

TEST(FormLoad, FieldsAreDeclaredOnceAndAnUnfilledOneFailsTheLoad)
{
    // Each field registers itself, by the name the form resource uses, as the object is made.
    TOwned<TLoadForm> plain(New<TLoadForm>(nullptr));
    std::vector<std::string> names;
    for (TFieldBase* field : plain->Fields())
        names.push_back(field->Name());
    // The list follows the order of declaration in the class.
    EXPECT_EQ(names, (std::vector<std::string>{"pnlTop", "btnGo", "actGo"}));

    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer. Each case builds its
        // own object when the loop reaches it.
        TComponent* (*make)();
        const char* message;
    };
    const Case cases[] = {
        {"a field the resource lacks", [] { return static_cast<TComponent*>(New<TFieldForm>(nullptr)); },
         "Field TFieldForm.pnlExtra has no component of class TLoadControl in the form resource"},
        {"a field of another class", [] { return static_cast<TComponent*>(New<TMistypedForm>(nullptr)); },
         "Field TMistypedForm.btnGo has no component of class TLoadAction in the form resource"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOwned<TComponent> form(c.make());
        try {
            InitInheritedComponent(form.get(), TLoadControl::StaticClass());
            ADD_FAILURE();
        } catch (const EReadError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(form->ComponentState().Contains(csLoading));
    }
}
