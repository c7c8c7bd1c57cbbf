// Run-time type information for published members: the kinds of property values, enumeration
// and set names, published properties read and written by name, and published methods found
// by name (form resources wire events by name; language files set properties by name).
//
// A class publishes its members in one source file, one line per member:
//
//   KV_REGISTER(TButton, c)
//   {
//       c.Message(WM_LBUTTONDOWN, &TButton::WMLButtonDown);
//       c.Property("Caption", &TButton::GetCaption, &TButton::SetCaption);
//       c.Property("OnClick", &TButton::FOnClick);
//       c.Method("ButtonClick", &TButton::ButtonClick);
//   }
#pragma once

#include "System.h"

#include <any>
#include <initializer_list>
#include <optional>
#include <variant>

class TComponent;
class TCollection;

enum TTypeKind {
    tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
    tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64
};

struct TTypeInfo {
    TTypeKind Kind = tkUnknown;
    AnsiString Name;
    std::vector<AnsiString> Names;                 // enumeration: value names, value = index
    const TTypeInfo* (*ElementType)() = nullptr;   // set: the element enumeration
    TClass (*ClassType)() = nullptr;               // class: the property's class
    std::type_index MethodSig = typeid(void);      // method: the event's signature
    // Integers that files write as identifiers (colours, character sets).
    bool (*IdentToInt)(std::string_view ident, Integer& value) = nullptr;
    bool (*IntToIdent)(Integer value, AnsiString& ident) = nullptr;
};

// Builds an enumeration's type information from its declaration text ("a, b = 0, c").
TTypeInfo MakeEnumTypeInfo(const char* name, const char* valuesText);

// Declares an enumeration with published value names: KV_ENUM(TAlign, alNone, alTop, ...).
// The values must be the default 0, 1, 2 ...
#define KV_ENUM(Name, ...)                                                              \
    enum Name { __VA_ARGS__ };                                                          \
    inline const TTypeInfo* TypeInfoFor(Name*)                                          \
    {                                                                                   \
        static const TTypeInfo info = MakeEnumTypeInfo(#Name, #__VA_ARGS__);            \
        return &info;                                                                   \
    }

// A set of up to 64 elements of an enumeration.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items)
    {
        for (E e : items)
            FBits |= Bit(e);
    }
    static constexpr TSet FromBits(std::uint64_t bits)
    {
        TSet s;
        s.FBits = bits;
        return s;
    }
    constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
    constexpr TSet& Include(E e) { FBits |= Bit(e); return *this; }
    constexpr TSet& Exclude(E e) { FBits &= ~Bit(e); return *this; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr std::uint64_t Bits() const { return FBits; }
    constexpr TSet operator+(TSet o) const { return FromBits(FBits | o.FBits); }
    constexpr TSet operator-(TSet o) const { return FromBits(FBits & ~o.FBits); }
    constexpr TSet operator*(TSet o) const { return FromBits(FBits & o.FBits); }
    constexpr bool operator==(const TSet& o) const = default;

private:
    static constexpr std::uint64_t Bit(E e) { return std::uint64_t(1) << static_cast<unsigned>(e); }
    std::uint64_t FBits = 0;
};

// An event value as the registry passes it around: the TMethod<Sig> and its signature.
struct TMethodValue {
    std::type_index Sig = typeid(void);
    std::any Method;   // a TMethod<Sig>
    bool (*Equals)(const std::any&, const std::any&) = nullptr;
    explicit operator bool() const { return Method.has_value(); }

    template <class Sig>
    static TMethodValue Of(const TMethod<Sig>& m)
    {
        TMethodValue v;
        v.Sig = typeid(Sig);
        if (m)
            v.Method = m;
        v.Equals = [](const std::any& a, const std::any& b) {
            return std::any_cast<const TMethod<Sig>&>(a) == std::any_cast<const TMethod<Sig>&>(b);
        };
        return v;
    }
    friend bool operator==(const TMethodValue& a, const TMethodValue& b)
    {
        if (a.Method.has_value() != b.Method.has_value())
            return false;
        if (!a.Method.has_value())
            return true;
        return a.Sig == b.Sig && a.Equals && a.Equals(a.Method, b.Method);
    }
};

// A property value read or written by name: ordinal kinds (integers, characters,
// enumerations, sets as bit masks) as Int64, floats as double, texts, objects and events.
using TPropValue = std::variant<std::monostate, Int64, double, AnsiString, WideString, TObject*, TMethodValue>;

struct TPropInfo {
    AnsiString Name;
    const TTypeInfo* (*PropType)() = nullptr;
    TClass Owner = nullptr;
    std::function<TPropValue(TObject*)> Get;                // empty when write-only
    std::function<void(TObject*, const TPropValue&)> Set;   // empty when read-only
    // What a form stream writes: nothing when Stored says no, nor an ordinal value equal to
    // Default. Without Stored the property is stored; without Default it is always written.
    std::function<bool(TObject*)> Stored;
    std::optional<Int64> Default;
    const TTypeInfo* Type() const { return PropType(); }
    bool IsStored(TObject* obj) const { return !Stored || Stored(obj); }
};

// Returned by TClassBuilder::Property to add storage specifiers:
//   c.Property("Color", &TPanel::Color, &TPanel::SetColor).Default(clBtnFace);
//   c.Property("SkinName", ...).Stored(&TKVPanel::IsSkinNameStored);
class TPropSpec {
public:
    TPropSpec(std::vector<TPropInfo>& props, size_t index) : FProps(props), FIndex(index) {}
    TPropSpec& Default(Int64 value)
    {
        FProps[FIndex].Default = value;
        return *this;
    }
    TPropSpec& Stored(bool stored)
    {
        FProps[FIndex].Stored = [stored](TObject*) { return stored; };
        return *this;
    }
    template <class F>
    TPropSpec& Stored(bool (F::*fn)() const)
    {
        FProps[FIndex].Stored = [fn](TObject* o) { return (dynamic_cast<F*>(o)->*fn)(); };
        return *this;
    }

private:
    std::vector<TPropInfo>& FProps;
    size_t FIndex;
};

struct TPublishedMethod {
    AnsiString Name;
    std::type_index Sig = typeid(void);
    std::function<TMethodValue(TObject*)> Bind;   // the method bound to an instance
};

struct TPublishedTable {
    std::vector<TPropInfo> Props;
    std::vector<TPublishedMethod> Methods;
};

// ---------------------------------------------------------------------------------------------
// Type information of C++ types.

const TTypeInfo* BooleanTypeInfo();
inline const TTypeInfo* TypeInfoFor(bool*) { return BooleanTypeInfo(); }

namespace typinfo_detail {

template <class T, class = void>
struct HasEnumInfo : std::false_type {};
template <class T>
struct HasEnumInfo<T, std::void_t<decltype(TypeInfoFor(static_cast<T*>(nullptr)))>> : std::true_type {};

template <class T>
struct IsSet : std::false_type {};
template <class E>
struct IsSet<TSet<E>> : std::true_type { using Element = E; };

template <class T>
struct IsMethod : std::false_type {};
template <class Sig>
struct IsMethod<TMethod<Sig>> : std::true_type {};

const TTypeInfo* Simple(TTypeKind kind, const char* name);

template <class T>
const TTypeInfo* Of();

template <class E>
const TTypeInfo* SetOf()
{
    static const TTypeInfo info = [] {
        TTypeInfo i;
        i.Kind = tkSet;
        i.Name = "TSet";
        i.ElementType = &Of<E>;
        return i;
    }();
    return &info;
}

template <class C>
const TTypeInfo* ClassOf()
{
    static const TTypeInfo info = [] {
        TTypeInfo i;
        i.Kind = tkClass;
        i.Name = "class";
        i.ClassType = [] { return C::StaticClass(); };
        return i;
    }();
    return &info;
}

template <class M>
const TTypeInfo* MethodOf()
{
    static const TTypeInfo info = [] {
        TTypeInfo i;
        i.Kind = tkMethod;
        i.Name = "method";
        i.MethodSig = typeid(typename M::Signature);
        return i;
    }();
    return &info;
}

template <class T>
const TTypeInfo* Of()
{
    if constexpr (HasEnumInfo<T>::value)
        return TypeInfoFor(static_cast<T*>(nullptr));
    else if constexpr (IsSet<T>::value)
        return SetOf<typename IsSet<T>::Element>();
    else if constexpr (std::is_same_v<T, char>)
        return Simple(tkChar, "Char");
    else if constexpr (std::is_same_v<T, wchar_t>)
        return Simple(tkWChar, "WideChar");
    else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4)
        return Simple(tkInteger, "Integer");
    else if constexpr (std::is_integral_v<T>)
        return Simple(tkInt64, "Int64");
    else if constexpr (std::is_floating_point_v<T>)
        return Simple(tkFloat, "Double");
    else if constexpr (std::is_same_v<T, AnsiString>)
        return Simple(tkLString, "AnsiString");
    else if constexpr (std::is_same_v<T, WideString>)
        return Simple(tkWString, "WideString");
    else if constexpr (std::is_pointer_v<T>)
        return ClassOf<std::remove_cv_t<std::remove_pointer_t<T>>>();
    else if constexpr (IsMethod<T>::value)
        return MethodOf<T>();
    else
        static_assert(sizeof(T) == 0, "this type cannot be published");
}

// Conversions between a C++ value and a TPropValue.
template <class T>
TPropValue ToValue(const T& v)
{
    if constexpr (IsSet<T>::value)
        return static_cast<Int64>(v.Bits());
    else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>)
        return static_cast<Int64>(v);
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(v);
    else if constexpr (std::is_same_v<T, AnsiString> || std::is_same_v<T, WideString>)
        return v;
    else if constexpr (std::is_pointer_v<T>)
        return static_cast<TObject*>(const_cast<std::remove_cv_t<std::remove_pointer_t<T>>*>(v));
    else if constexpr (IsMethod<T>::value)
        return TMethodValue::Of(v);
}

[[noreturn]] void BadValue(const char* expected);

template <class T>
T FromValue(const TPropValue& pv)
{
    if constexpr (IsSet<T>::value) {
        if (auto p = std::get_if<Int64>(&pv))
            return T::FromBits(static_cast<std::uint64_t>(*p));
        BadValue("a set");
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        if (auto p = std::get_if<Int64>(&pv))
            return static_cast<T>(*p);
        BadValue("an ordinal value");
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto p = std::get_if<double>(&pv))
            return static_cast<T>(*p);
        if (auto p = std::get_if<Int64>(&pv))
            return static_cast<T>(*p);
        BadValue("a float");
    } else if constexpr (std::is_same_v<T, AnsiString>) {
        if (auto p = std::get_if<AnsiString>(&pv))
            return *p;
        if (auto p = std::get_if<WideString>(&pv))
            return WideToAnsi(*p);
        BadValue("a text");
    } else if constexpr (std::is_same_v<T, WideString>) {
        if (auto p = std::get_if<WideString>(&pv))
            return *p;
        if (auto p = std::get_if<AnsiString>(&pv))
            return AnsiToWide(*p);
        BadValue("a text");
    } else if constexpr (std::is_pointer_v<T>) {
        if (auto p = std::get_if<TObject*>(&pv)) {
            if (!*p)
                return nullptr;
            if (auto t = dynamic_cast<T>(*p))
                return t;
            throw EInvalidCast("Invalid class typecast");
        }
        BadValue("an object");
    } else if constexpr (IsMethod<T>::value) {
        if (auto p = std::get_if<TMethodValue>(&pv)) {
            if (!p->Method.has_value())
                return T();
            if (p->Sig != typeid(typename T::Signature))
                throw EInvalidCast("Event handler has the wrong parameters");
            return std::any_cast<T>(p->Method);
        }
        BadValue("an event");
    }
}

// Readers and writers of a member: a field, a getter, a setter.
template <class C, class F, class T>
auto Getter(T F::*field) requires(!std::is_function_v<T>)
{
    return [field](TObject* o) -> TPropValue { return ToValue<T>(static_cast<C*>(o)->*field); };
}
template <class C, class F, class T>
auto Getter(T (F::*get)() const)
{
    using V = std::remove_cvref_t<T>;
    return [get](TObject* o) -> TPropValue { return ToValue<V>((static_cast<C*>(o)->*get)()); };
}
template <class C, class F, class T>
auto Setter(T F::*field) requires(!std::is_function_v<T>)
{
    return [field](TObject* o, const TPropValue& v) { static_cast<C*>(o)->*field = FromValue<T>(v); };
}
template <class C, class F, class T>
auto Setter(void (F::*set)(T))
{
    using V = std::remove_cvref_t<T>;
    return [set](TObject* o, const TPropValue& v) { (static_cast<C*>(o)->*set)(FromValue<V>(v)); };
}

template <class T>
struct MemberValue;
template <class F, class T>
struct MemberValue<T F::*> { using type = std::remove_cvref_t<T>; };
template <class F, class T>
struct MemberValue<T (F::*)() const> { using type = std::remove_cvref_t<T>; };
template <class F, class T>
struct MemberValue<void (F::*)(T)> { using type = std::remove_cvref_t<T>; };

template <class T>
struct MemberOf;
template <class F, class R, class... A>
struct MemberOf<R (F::*)(A...)> { using Sig = R(A...); };

// The makers behind TClassInfo::Construct.
template <class T, class Arg>
T* ConstructWith(TObject* arg)
{
    return new T(dynamic_cast<Arg*>(arg));
}
template <class T>
T* ConstructDefault()
{
    return new T();
}

} // namespace typinfo_detail

template <class T>
const TTypeInfo* TypeInfoOf()
{
    return typinfo_detail::Of<T>();
}

// Fills a class's information: message handlers and published members.
template <class C>
class TClassBuilder {
public:
    explicit TClassBuilder(TClassInfo& info) : FInfo(info) {}

    template <class H>
    void Message(UINT msg, void (H::*handler)(TMessage&))
    {
        static_assert(std::is_base_of_v<H, C>);
        FInfo.Messages.emplace_back(msg, [handler](TObject* o, TMessage& m) { (static_cast<C*>(o)->*handler)(m); });
    }

    // A property with a reader and a writer (a field or a member function each); `type`
    // overrides the type information deduced from the reader (for identifiers such as colours).
    template <class G, class S>
    TPropSpec Property(const char* name, G get, S set, const TTypeInfo* (*type)() = nullptr)
    {
        using V = typename typinfo_detail::MemberValue<G>::type;
        TPropInfo p = Make<V>(name, type);
        p.Get = typinfo_detail::Getter<C>(get);
        p.Set = typinfo_detail::Setter<C>(set);
        return Add(std::move(p));
    }

    // A property read and written through one field.
    template <class F, class T>
    TPropSpec Property(const char* name, T F::*field, const TTypeInfo* (*type)() = nullptr)
    {
        return Property(name, field, field, type);
    }

    // Read-only: an object property of this kind (Font, Items) is still read and written
    // through its object's own properties.
    template <class G>
    TPropSpec ReadOnly(const char* name, G get, const TTypeInfo* (*type)() = nullptr)
    {
        TPropInfo p = Make<typename typinfo_detail::MemberValue<G>::type>(name, type);
        p.Get = typinfo_detail::Getter<C>(get);
        return Add(std::move(p));
    }

    // Write-only: set by name (form resources, language files) through a setter or a field,
    // never read (GetPropValue raises "Property %s is write-only") nor written to form streams.
    template <class S>
    TPropSpec WriteOnly(const char* name, S set, const TTypeInfo* (*type)() = nullptr)
    {
        TPropInfo p = Make<typename typinfo_detail::MemberValue<S>::type>(name, type);
        p.Set = typinfo_detail::Setter<C>(set);
        return Add(std::move(p));
    }

    // A published method: found by name and bound to an instance as an event handler.
    template <class F>
    void Method(const char* name, F fn)
    {
        using Sig = typename typinfo_detail::MemberOf<F>::Sig;
        TPublishedMethod m;
        m.Name = name;
        m.Sig = typeid(Sig);
        m.Bind = [fn](TObject* o) { return TMethodValue::Of(TMethod<Sig>(static_cast<C*>(o), fn)); };
        Table().Methods.push_back(std::move(m));
    }

private:
    TPropSpec Add(TPropInfo p)
    {
        auto& props = Table().Props;
        props.push_back(std::move(p));
        return TPropSpec(props, props.size() - 1);
    }
    template <class V>
    TPropInfo Make(const char* name, const TTypeInfo* (*type)())
    {
        TPropInfo p;
        p.Name = name;
        p.PropType = type ? type : &typinfo_detail::Of<V>;
        p.Owner = &FInfo;
        return p;
    }
    TPublishedTable& Table()
    {
        if (!FInfo.Published)
            FInfo.Published = new TPublishedTable;
        return *FInfo.Published;
    }
    TClassInfo& FInfo;
};

void FinishClassInfo(TClassInfo& info);

template <class C>
TClassInfo* BuildClassInfo(const char* name, void (*publish)(TClassBuilder<C>&))
{
    auto* info = new TClassInfo;
    info->Name = name;
    info->Parent = C::inherited::StaticClass();
    if constexpr (!std::is_abstract_v<C>) {
        if constexpr (std::is_constructible_v<C, TComponent*> && !std::is_default_constructible_v<C>)
            info->Construct = [](TObject* a) -> TObject* { return typinfo_detail::ConstructWith<C, TComponent>(a); };
        else if constexpr (std::is_constructible_v<C, TCollection*> && !std::is_default_constructible_v<C>)
            info->Construct = [](TObject* a) -> TObject* { return typinfo_detail::ConstructWith<C, TCollection>(a); };
        else if constexpr (std::is_default_constructible_v<C>)
            info->Construct = [](TObject*) -> TObject* { return typinfo_detail::ConstructDefault<C>(); };
    }
    TClassBuilder<C> builder(*info);
    publish(builder);
    FinishClassInfo(*info);
    return info;
}

// Defines Name::StaticClass() and registers the class at start-up. The block that follows is
// a member of the class (so it reaches protected handlers) and receives the builder `c`.
#define KV_REGISTER(Name, c)                                                          \
    TClass Name::StaticClass()                                                        \
    {                                                                                 \
        static const TClassInfo* info = BuildClassInfo<Name>(#Name, &Name::KvPublish); \
        return info;                                                                  \
    }                                                                                 \
    [[maybe_unused]] static const TClass KvRegistered_##Name = Name::StaticClass();   \
    void Name::KvPublish([[maybe_unused]] TClassBuilder<Name>& c)

// ---------------------------------------------------------------------------------------------
// Lookups and access by name. Names compare without regard to case; inherited members are
// found through the base classes.

const TPropInfo* GetPropInfo(TClass cls, std::string_view name);
const TPropInfo* GetPropInfo(const TObject* obj, std::string_view name);
// Every published property of the class, base classes first.
std::vector<const TPropInfo*> GetPropList(TClass cls);
bool IsPublishedProp(const TObject* obj, std::string_view name);

// EPropertyError "Property %s does not exist" for an unknown name; "Property %s is read-only".
TPropValue GetPropValue(TObject* obj, std::string_view name);
void SetPropValue(TObject* obj, std::string_view name, const TPropValue& value);
TPropValue GetPropValue(TObject* obj, const TPropInfo* prop);
void SetPropValue(TObject* obj, const TPropInfo* prop, const TPropValue& value);

Int64 GetOrdProp(TObject* obj, std::string_view name);
void SetOrdProp(TObject* obj, std::string_view name, Int64 value);
AnsiString GetStrProp(TObject* obj, std::string_view name);
void SetStrProp(TObject* obj, std::string_view name, const AnsiString& value);
WideString GetWideStrProp(TObject* obj, std::string_view name);
void SetWideStrProp(TObject* obj, std::string_view name, const WideString& value);
double GetFloatProp(TObject* obj, std::string_view name);
void SetFloatProp(TObject* obj, std::string_view name, double value);
Int64 GetInt64Prop(TObject* obj, std::string_view name);
void SetInt64Prop(TObject* obj, std::string_view name, Int64 value);
TObject* GetObjectProp(TObject* obj, std::string_view name);
void SetObjectProp(TObject* obj, std::string_view name, TObject* value);
TMethodValue GetMethodProp(TObject* obj, std::string_view name);
void SetMethodProp(TObject* obj, std::string_view name, const TMethodValue& value);
// Enumerations and sets by their names: "alClient", "[fsBold,fsItalic]".
AnsiString GetEnumProp(TObject* obj, std::string_view name);
void SetEnumProp(TObject* obj, std::string_view name, std::string_view value);
AnsiString GetSetProp(TObject* obj, std::string_view name, bool brackets = true);
void SetSetProp(TObject* obj, std::string_view name, std::string_view value);

AnsiString GetEnumName(const TTypeInfo* type, Int64 value);
int GetEnumValue(const TTypeInfo* type, std::string_view name);   // -1 when unknown
AnsiString SetToString(const TTypeInfo* setType, Int64 bits, bool brackets = true);
Int64 StringToSet(const TTypeInfo* setType, std::string_view text);  // EPropertyError on a bad name

const TPublishedMethod* FindPublishedMethod(TClass cls, std::string_view name);
// The published method `name` of obj bound to obj; empty when there is none.
TMethodValue MethodByName(TObject* obj, std::string_view name);
// The name of obj's published method that method is bound to; empty when it is none of them.
AnsiString PublishedMethodName(TObject* obj, const TMethodValue& method);
