// Published properties and methods by name, the class registry and message dispatch.
#include "Classes.h"
#include "TestStreams.h"

#include <gtest/gtest.h>

// Publishes properties, methods and message handlers of three small classes in KV_REGISTER blocks,
// then reaches them again through their names as text. TTestObj derives from TTestBase, so
// property lookup and message dispatch have to cross a class chain, and it holds a TTestFont as a
// property of class type. A name in a test must match one in a registration block, though not in
// case. Each test works on objects of its own, so no state passes from one to the next.
KV_ENUM(TTestShade, tsRed, tsGreen, tsBlue)
using TTestShades = TSet<TTestShade>;

namespace {

// A persistent object that is no component: the value behind TTestObj's Font property, with a
// plain field published without accessors.
class TTestFont : public TPersistent {
    KV_CLASS(TTestFont, TPersistent)
public:
    int Height = 0;
};

class TTestBase : public TComponent {
    KV_CLASS(TTestBase, TComponent)
public:
    using TComponent::TComponent;
    int Left() const { return FLeft; }
    void SetLeft(int v) { FLeft = v; }
    AnsiString log;

protected:
    // Each handler leaves its own word in log and its own Result, so a test can tell which ones
    // ran and in what order.
    void WMHello(TMessage& m) { log += "base"; m.Result = 1; }
    void WMBye(TMessage& m) { log += "bye"; m.Result = 2; }
    void DefaultHandler(TMessage& m) override { log += "default"; m.Result = -1; }

private:
    int FLeft = 0;
};

class TTestObj : public TTestBase {
    KV_CLASS(TTestObj, TTestBase)
public:
    // The font is made here and freed in the destructor, so FFont stays the same object for the
    // whole life of its holder.
    explicit TTestObj(TComponent* owner) : TTestBase(owner), FFont(new TTestFont) {}
    ~TTestObj() override { Free(FFont); }

    char Ch = 'a';
    wchar_t WCh = L'w';
    TTestShade Shade = tsRed;
    TTestShades Shades;
    double Ratio = 0;
    AnsiString Caption;
    WideString Title;
    Int64 Big = 0;
    bool Flag = false;
    TNotifyEvent OnClick;
    TMethod<void(TObject*, int&)> OnCount;
    // Public but left out of the registration on purpose: IsPublishedProp must say no to it.
    int clicks = 0;
    AnsiString Secret;
    int Code = 0;

    TTestFont* Font() const { return FFont; }
    void SetSecret(const AnsiString& v) { Secret = v; }
    // Copies the height instead of keeping the pointer. Taking f over would leak the font made in
    // the constructor and free the caller's font later.
    void SetFont(TTestFont* f) { FFont->Height = f->Height; }
    int Area() const { return 42; }
    void Clicked(TObject*) { ++clicks; }
    void Counted(TObject*, int& n) { n += 10; }

protected:
    // Logs before it calls the inherited handler, which gives "derived;base"; the Result of 1
    // comes from the base.
    void WMHello(TMessage& m) { log += "derived;"; TTestBase::WMHello(m); }

private:
    TTestFont* FFont;
};

} // namespace

KV_REGISTER(TTestFont, c)
{
    c.Property("Height", &TTestFont::Height);
}

KV_REGISTER(TTestBase, c)
{
    c.Property("Left", &TTestBase::Left, &TTestBase::SetLeft);
    // WM_USER + 1 is registered here and again in TTestObj, WM_USER + 2 only here, and WM_USER + 3
    // nowhere: the three cases of the dispatch test.
    c.Message(WM_USER + 1, &TTestBase::WMHello);
    c.Message(WM_USER + 2, &TTestBase::WMBye);
}

KV_REGISTER(TTestObj, c)
{
    c.Property("Ch", &TTestObj::Ch);
    c.Property("WCh", &TTestObj::WCh);
    c.Property("Shade", &TTestObj::Shade);
    c.Property("Shades", &TTestObj::Shades);
    c.Property("Ratio", &TTestObj::Ratio);
    c.Property("Caption", &TTestObj::Caption);
    c.Property("Title", &TTestObj::Title);
    c.Property("Big", &TTestObj::Big);
    c.Property("Flag", &TTestObj::Flag);
    c.Property("Font", &TTestObj::Font, &TTestObj::SetFont);
    c.Property("OnClick", &TTestObj::OnClick);
    c.Property("OnCount", &TTestObj::OnCount);
    c.ReadOnly("Area", &TTestObj::Area);
    // A write-only property can stand on a setter, as here, or directly on a field, as Code does.
    c.WriteOnly("Secret", &TTestObj::SetSecret);
    c.WriteOnly("Code", &TTestObj::Code);
    c.Method("Clicked", &TTestObj::Clicked);
    // The extra int& makes this method fit OnCount but not OnClick; the event test needs both
    // outcomes.
    c.Method("Counted", &TTestObj::Counted);
    c.Message(WM_USER + 1, &TTestObj::WMHello);
}

TEST(TypInfo, PropertiesOfEveryKindByName)
{
    TOwned<TTestObj> owned(New<TTestObj>(nullptr));
    TTestObj& obj = *owned;
    struct Case {
        const char* name;
        TTypeKind kind;
        TPropValue value;
    };
    // The value for Shades is a bit mask with one bit per ordinal: tsRed is 0 and tsBlue is 2, so
    // 1 + 4 = 5, and tsGreen's bit (2) stays clear.
    const Case cases[] = {
        {"Left", tkInteger, Int64(-12)},
        {"Ch", tkChar, Int64('z')},
        {"WCh", tkWChar, Int64(0x3A9)},
        {"Shade", tkEnumeration, Int64(tsBlue)},
        {"Shades", tkSet, Int64(5)},
        {"Ratio", tkFloat, 2.5},
        {"Caption", tkLString, AnsiString("Go")},
        {"Title", tkWString, WideString(L"\u03A9")},
        {"Big", tkInt64, Int64(1) << 40},
        {"Flag", tkEnumeration, Int64(1)},
        {"Tag", tkInteger, Int64(9)},   // 32 bits in both builds
        {"Name", tkLString, AnsiString("obj1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPropInfo* p = GetPropInfo(&obj, c.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Type()->Kind, c.kind);
        // Writing and reading by name could hide two errors that cancel out, so the checks after
        // the loop look at some of the members themselves.
        SetPropValue(&obj, c.name, c.value);
        EXPECT_EQ(GetPropValue(&obj, c.name), c.value);
    }
    EXPECT_EQ(obj.Left(), -12);
    EXPECT_EQ(obj.Shade, tsBlue);
    EXPECT_TRUE(obj.Shades.Contains(tsRed) && obj.Shades.Contains(tsBlue) && !obj.Shades.Contains(tsGreen));
    EXPECT_EQ(obj.Title, L"\u03A9");
    EXPECT_EQ(obj.Name(), "obj1");
    // Texts cross between the two string kinds.
    SetStrProp(&obj, "Title", "ansi");
    EXPECT_EQ(obj.Title, L"ansi");
    EXPECT_EQ(GetWideStrProp(&obj, "Caption"), L"Go");
}

TEST(TypInfo, EnumerationsAndSetsByTheirNames)
{
    TOwned<TTestObj> owned(New<TTestObj>(nullptr));
    TTestObj& obj = *owned;
    SetEnumProp(&obj, "shade", "TSGREEN");
    EXPECT_EQ(obj.Shade, tsGreen);
    EXPECT_EQ(GetEnumProp(&obj, "Shade"), "tsGreen");
    SetEnumProp(&obj, "Flag", "True");
    EXPECT_TRUE(obj.Flag);
    SetSetProp(&obj, "Shades", "[tsGreen, tsBlue]");
    // The text given has a space after the comma and the text read back has none: reading is more
    // lenient than writing.
    EXPECT_EQ(obj.Shades, (TTestShades{tsGreen, tsBlue}));
    EXPECT_EQ(GetSetProp(&obj, "Shades"), "[tsGreen,tsBlue]");
    SetSetProp(&obj, "Shades", "[]");
    EXPECT_TRUE(obj.Shades.Empty());
    // Setting an unknown name raises, while GetEnumValue below reports one as -1.
    EXPECT_THROW(SetSetProp(&obj, "Shades", "[tsPink]"), EPropertyError);
    EXPECT_THROW(SetEnumProp(&obj, "Shade", "tsPink"), EPropertyError);
    EXPECT_EQ(GetEnumValue(TypeInfoFor(static_cast<TTestShade*>(nullptr)), "tsblue"), 2);
    EXPECT_EQ(GetEnumValue(TypeInfoFor(static_cast<TTestShade*>(nullptr)), "x"), -1);
}

TEST(TypInfo, ClassPropertiesAndErrors)
{
    TOwned<TTestObj> owned(New<TTestObj>(nullptr));
    TTestObj& obj = *owned;
    auto* font = dynamic_cast<TTestFont*>(GetObjectProp(&obj, "Font"));
    // The property hands out the object's own font, not a copy, so the height set through it shows
    // up in obj.
    ASSERT_EQ(font, obj.Font());
    SetOrdProp(font, "Height", -11);   // a dotted property: Font.Height
    EXPECT_EQ(obj.Font()->Height, -11);
    EXPECT_EQ(GetPropInfo(&obj, "Font")->Type()->ClassType(), TTestFont::StaticClass());

    try {
        GetPropValue(&obj, "Nope");
        ADD_FAILURE();
    } catch (const EPropertyError& e) {
        EXPECT_STREQ(e.what(), "Property Nope does not exist");
    }
    EXPECT_EQ(GetOrdProp(&obj, "Area"), 42);
    EXPECT_THROW(SetOrdProp(&obj, "Area", 1), EPropertyError);
    EXPECT_THROW(SetStrProp(&obj, "Left", "x"), EPropertyError);
    // obj is an object but no TTestFont. The wrong class gives EInvalidCast, unlike the
    // EPropertyError for a read-only property or a text given to a number.
    EXPECT_THROW(SetPropValue(&obj, "Font", static_cast<TObject*>(&obj)), EInvalidCast);
    EXPECT_FALSE(IsPublishedProp(&obj, "clicks"));

    auto list = GetPropList(TTestObj::StaticClass());
    // Stops the test before the fixed indexes 0 and 2 below could run past the end.
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[0]->Name, "Name");   // base classes first
    EXPECT_EQ(list[2]->Name, "Left");
}

TEST(TypInfo, EventsBoundToPublishedMethodsByName)
{
    TOwned<TTestObj> owned(New<TTestObj>(nullptr));
    TTestObj& obj = *owned;
    TMethodValue clicked = MethodByName(&obj, "CLICKED");
    ASSERT_TRUE(clicked);
    SetMethodProp(&obj, "OnClick", clicked);
    ASSERT_TRUE(obj.OnClick);
    obj.OnClick(&obj);
    EXPECT_EQ(obj.clicks, 1);
    EXPECT_TRUE(obj.OnClick == TNotifyEvent(&obj, &TTestObj::Clicked));

    // By-reference arguments reach the handler.
    SetMethodProp(&obj, "OnCount", MethodByName(&obj, "Counted"));
    // Counted adds 10 through its reference: 1 becomes 11. Had the event passed a copy, n would
    // still be 1.
    int n = 1;
    obj.OnCount(&obj, n);
    EXPECT_EQ(n, 11);

    // A method whose parameters do not fit the event is refused.
    EXPECT_THROW(SetMethodProp(&obj, "OnClick", MethodByName(&obj, "Counted")), EInvalidCast);
    EXPECT_FALSE(MethodByName(&obj, "Missing"));
    // An empty method value unbinds the event.
    SetMethodProp(&obj, "OnClick", TMethodValue{});
    EXPECT_FALSE(obj.OnClick);
}

TEST(TypInfo, ClassRegistryMakesComponentsByName)
{
    EXPECT_EQ(FindClass("ttestobj"), TTestObj::StaticClass());
    // GetClass answers null for an unknown name where FindClass raises.
    EXPECT_EQ(GetClass("TNoSuchClass"), nullptr);
    try {
        FindClass("TNoSuchClass");
        ADD_FAILURE();
    } catch (const EClassNotFound& e) {
        EXPECT_STREQ(e.what(), "Class TNoSuchClass not found");
    }
    TOwned<TComponent> ownerOwned(New<TComponent>(nullptr));
    TComponent& owner = *ownerOwned;
    TClass cls = FindClass("TTestObj");
    ASSERT_NE(cls->Construct, nullptr);
    // The component made here has no TOwned of its own, because it is given an owner, as Owner()
    // confirms below.
    TObject* made = cls->Construct(&owner);
    ASSERT_TRUE(Is<TTestObj>(made));
    EXPECT_EQ(static_cast<TComponent*>(made)->Owner(), &owner);
    EXPECT_TRUE(made->InheritsFrom(TComponent::StaticClass()));
    EXPECT_FALSE(made->InheritsFrom(TStrings::StaticClass()));
    EXPECT_EQ(made->ClassName(), "TTestObj");
    EXPECT_EQ(FindClass("TStringList")->Name, AnsiString("TStringList"));
}

TEST(TypInfo, MessagesDispatchThroughTheClassChain)
{
    TOwned<TTestObj> owned(New<TTestObj>(nullptr));
    TTestObj& obj = *owned;
    struct Case {
        UINT msg;
        const char* log;
        LRESULT result;
    };
    const Case cases[] = {
        {WM_USER + 1, "derived;base", 1},   // the derived handler, which calls the inherited one
        {WM_USER + 2, "bye", 2},            // inherited from the base
        {WM_USER + 3, "default", -1},       // no handler: DefaultHandler
    };
    for (const Case& c : cases) {
        // The object is shared by the cases, so the log of the one before has to go first.
        obj.log.clear();
        // The message starts with zeros, so a Result of 1, 2 or -1 can only have been set by a
        // handler.
        TMessage m{c.msg, 0, 0, 0};
        obj.Dispatch(m);
        EXPECT_EQ(obj.log, c.log);
        EXPECT_EQ(m.Result, c.result);
    }
}

TEST(TypInfo, WriteOnlyPropertiesAreSetButNeverRead)
{
    TOwned<TTestObj> obj(New<TTestObj>(nullptr));
    obj->SetName("obj");
    // The type of a write-only property can still be asked for; only reading its value fails.
    EXPECT_EQ(GetPropInfo(obj.get(), "Secret")->Type()->Kind, tkLString);
    EXPECT_EQ(GetPropInfo(obj.get(), "Code")->Type()->Kind, tkInteger);
    SetStrProp(obj.get(), "Secret", "s3");
    SetOrdProp(obj.get(), "code", 7);
    EXPECT_EQ(obj->Secret, "s3");
    EXPECT_EQ(obj->Code, 7);
    for (const char* name : {"Secret", "Code"}) {
        SCOPED_TRACE(name);
        try {
            GetPropValue(obj.get(), name);
            ADD_FAILURE();
        } catch (const EPropertyError& e) {
            EXPECT_EQ(AnsiString(e.what()), Format("Property %s is write-only", name));
        }
    }
    // A form stream has nothing to write for them, and sets them when it names them.
    obj->Caption = "cap";
    TMemoryStream written;
    WriteComponentToStream(&written, obj.get());
    // Built with an explicit size because a binary stream may hold zero bytes, where a plain C
    // string would end.
    std::string bytes(static_cast<const char*>(written.Memory()), static_cast<size_t>(written.Size()));
    EXPECT_EQ(bytes.find("Secret"), std::string::npos);
    // Shows that property names can be found in these bytes at all; without it, the missing
    // "Secret" would prove little.
    EXPECT_NE(bytes.find("Caption"), std::string::npos);
    TStringStream text("object obj: TTestObj\n  Secret = 'read'\n  Code = 12\nend\n");
    TMemoryStream stream;
    ObjectTextToBinary(&text, &stream);
    // The conversion leaves the position at the end of what it wrote, so reading has to go back to
    // the start.
    stream.SetPosition(0);
    // A fresh object, so "read" and 12 can come from the stream alone and not from the values set
    // above.
    TOwned<TTestObj> read(New<TTestObj>(nullptr));
    ReadComponentFromStream(&stream, read.get());
    EXPECT_EQ(read->Secret, "read");
    EXPECT_EQ(read->Code, 12);
}
