/*
 * Reads and writes published properties, and finds published methods, by name at run time. Lookups
 * climb from the object's class through its parents. The accessors that take a property name
 * resolve it through NeedProp, then pass a TPropValue through the property's Get or Set,
 * converting to or from the caller's type on the way. Enumeration and set texts rest on the Names
 * list of a TTypeInfo, where a name's index is its ordinal value and its bit number in a set.
 */
#include "TypInfo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

// Splits the text at commas, trims each item, cuts it at an equals sign and skips empty ones. A
// name's place in Names is then its value for GetEnumName and GetEnumValue: "False, True" gives
// False 0 and True 1.
TTypeInfo MakeEnumTypeInfo(const char* name, const char* valuesText)
{
    TTypeInfo info;
    info.Kind = tkEnumeration;
    info.Name = name;
    std::string_view text(valuesText);
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string_view item = text.substr(start, comma == std::string_view::npos ? AnsiString::npos : comma - start);
        if (size_t eq = item.find('='); eq != std::string_view::npos)
            item = item.substr(0, eq);
        AnsiString n = Trim(item);
        if (!n.empty())
            info.Names.push_back(n);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return info;
}

const TTypeInfo* BooleanTypeInfo()
{
    static const TTypeInfo info = MakeEnumTypeInfo("Boolean", "False, True");
    return &info;
}

namespace typinfo_detail {

// One description is kept per pair of kind and name, so repeated calls return the same pointer,
// which stays valid as the cache grows. The lock covers both the lookup and the filling of a new
// slot, so no caller gets a half-filled entry.
const TTypeInfo* Simple(TTypeKind kind, const char* name)
{
    static std::mutex lock;
    static std::map<std::pair<int, AnsiString>, std::unique_ptr<TTypeInfo>> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = cache[{kind, name}];
    if (!slot) {
        slot = std::make_unique<TTypeInfo>();
        slot->Kind = kind;
        slot->Name = name;
    }
    return slot.get();
}

void BadValue(const char* expected)
{
    throw EPropertyError(Format("Invalid property value: %s expected", expected));
}

} // namespace typinfo_detail

void FinishClassInfo(TClassInfo& info)
{
    // The sort is stable, so handlers for the same message number keep the order in which they
    // were added. It runs before RegisterClass, so the class is sorted by the time it can be found
    // by name.
    std::stable_sort(info.Messages.begin(), info.Messages.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    RegisterClass(&info);
}

// The search starts at cls itself, so a property published again in a derived class hides the
// base's entry. The result points into the class's own table and is not the caller's to free.
const TPropInfo* GetPropInfo(TClass cls, std::string_view name)
{
    for (TClass c = cls; c; c = c->Parent) {
        if (!c->Published)
            continue;
        for (const TPropInfo& p : c->Published->Props)
            if (SameText(p.Name, name))
                return &p;
    }
    return nullptr;
}

const TPropInfo* GetPropInfo(const TObject* obj, std::string_view name)
{
    return obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
}

std::vector<const TPropInfo*> GetPropList(TClass cls)
{
    // Collected from cls up to the root and then walked backwards, so that base properties come
    // first in the list.
    std::vector<TClass> chain;
    for (TClass c = cls; c; c = c->Parent)
        chain.push_back(c);
    std::vector<const TPropInfo*> list;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!(*it)->Published)
            continue;
        for (const TPropInfo& p : (*it)->Published->Props) {
            // A derived class may publish a property again; the later entry takes its place.
            auto same = std::find_if(list.begin(), list.end(), [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
            // The later entry keeps the earlier one's position. With A and B in the base and B and
            // C in the derived class, the list is A, the derived B, C.
            if (same != list.end())
                *same = &p;
            else
                list.push_back(&p);
        }
    }
    return list;
}

bool IsPublishedProp(const TObject* obj, std::string_view name)
{
    return GetPropInfo(obj, name) != nullptr;
}

namespace {

// A null object ends in the same exception as an unknown name, since GetPropInfo answers nullptr
// for both. Callers can therefore use the result unchecked.
const TPropInfo* NeedProp(TObject* obj, std::string_view name)
{
    const TPropInfo* p = GetPropInfo(obj, name);
    if (!p)
        throw EPropertyError(Format("Property %s does not exist", AnsiString(name)));
    return p;
}

} // namespace

TPropValue GetPropValue(TObject* obj, const TPropInfo* prop)
{
    // A property without a getter is refused here, before the empty Get could be called. prop
    // itself must not be null; the overload that takes a name ensures that through NeedProp.
    if (!prop->Get)
        throw EPropertyError(Format("Property %s is write-only", prop->Name));
    return prop->Get(obj);
}

void SetPropValue(TObject* obj, const TPropInfo* prop, const TPropValue& value)
{
    if (!prop->Set)
        throw EPropertyError(Format("Property %s is read-only", prop->Name));
    prop->Set(obj, value);
}

TPropValue GetPropValue(TObject* obj, std::string_view name)
{
    return GetPropValue(obj, NeedProp(obj, name));
}

void SetPropValue(TObject* obj, std::string_view name, const TPropValue& value)
{
    SetPropValue(obj, NeedProp(obj, name), value);
}

Int64 GetOrdProp(TObject* obj, std::string_view name)
{
    return typinfo_detail::FromValue<Int64>(GetPropValue(obj, name));
}

void SetOrdProp(TObject* obj, std::string_view name, Int64 value)
{
    SetPropValue(obj, name, value);
}

AnsiString GetStrProp(TObject* obj, std::string_view name)
{
    return typinfo_detail::FromValue<AnsiString>(GetPropValue(obj, name));
}

void SetStrProp(TObject* obj, std::string_view name, const AnsiString& value)
{
    const TPropInfo* p = NeedProp(obj, name);
    // The text is converted to the property's own string kind first, so a wide property's setter
    // is handed a WideString. SetWideStrProp does the same in the other direction.
    if (p->Type()->Kind == tkWString)
        SetPropValue(obj, p, AnsiToWide(value));
    else
        SetPropValue(obj, p, value);
}

WideString GetWideStrProp(TObject* obj, std::string_view name)
{
    return typinfo_detail::FromValue<WideString>(GetPropValue(obj, name));
}

void SetWideStrProp(TObject* obj, std::string_view name, const WideString& value)
{
    const TPropInfo* p = NeedProp(obj, name);
    if (p->Type()->Kind == tkLString)
        SetPropValue(obj, p, WideToAnsi(value));
    else
        SetPropValue(obj, p, value);
}

double GetFloatProp(TObject* obj, std::string_view name)
{
    return typinfo_detail::FromValue<double>(GetPropValue(obj, name));
}

void SetFloatProp(TObject* obj, std::string_view name, double value)
{
    SetPropValue(obj, name, value);
}

Int64 GetInt64Prop(TObject* obj, std::string_view name)
{
    return typinfo_detail::FromValue<Int64>(GetPropValue(obj, name));
}

void SetInt64Prop(TObject* obj, std::string_view name, Int64 value)
{
    SetPropValue(obj, name, value);
}

TObject* GetObjectProp(TObject* obj, std::string_view name)
{
    return typinfo_detail::FromValue<TObject*>(GetPropValue(obj, name));
}

void SetObjectProp(TObject* obj, std::string_view name, TObject* value)
{
    SetPropValue(obj, name, value);
}

TMethodValue GetMethodProp(TObject* obj, std::string_view name)
{
    TPropValue v = GetPropValue(obj, name);
    // Only a value that holds a TMethodValue is accepted. BadValue throws, so control does not run
    // off the end of the function.
    if (auto m = std::get_if<TMethodValue>(&v))
        return *m;
    typinfo_detail::BadValue("an event");
}

void SetMethodProp(TObject* obj, std::string_view name, const TMethodValue& value)
{
    SetPropValue(obj, name, value);
}

AnsiString GetEnumName(const TTypeInfo* type, Int64 value)
{
    // A value outside the list, or a null type, comes back as its decimal number: for Boolean, 1
    // gives "True" and 2 gives "2".
    if (type && value >= 0 && value < static_cast<Int64>(type->Names.size()))
        return type->Names[static_cast<size_t>(value)];
    return IntToStr(value);
}

// Matches names only and returns the index of the first match. A null type or an unknown name
// gives -1, which SetEnumProp and StringToSet turn into EPropertyError.
int GetEnumValue(const TTypeInfo* type, std::string_view name)
{
    if (!type)
        return -1;
    for (size_t i = 0; i < type->Names.size(); ++i)
        if (SameText(type->Names[i], name))
            return static_cast<int>(i);
    return -1;
}

AnsiString SetToString(const TTypeInfo* setType, Int64 bits, bool brackets)
{
    // Without an element type GetEnumName gets null, and the set is written as bit numbers.
    const TTypeInfo* element = setType && setType->ElementType ? setType->ElementType() : nullptr;
    AnsiString s;
    for (int i = 0; i < 64; ++i) {
        // Tested as unsigned so that bit 63, the sign bit of Int64, is handled like the others.
        // For elements A, B, C the bits 5 (1 + 4) give "[A,C]", with no space after the comma.
        if (!(static_cast<std::uint64_t>(bits) & (std::uint64_t(1) << i)))
            continue;
        if (!s.empty())
            s += ',';
        s += GetEnumName(element, i);
    }
    return brackets ? "[" + s + "]" : s;
}

Int64 StringToSet(const TTypeInfo* setType, std::string_view text)
{
    const TTypeInfo* element = setType && setType->ElementType ? setType->ElementType() : nullptr;
    AnsiString t = Trim(text);
    // Each bracket is optional and removed on its own. Both "" and "[]" leave no items and yield
    // 0.
    if (!t.empty() && t.front() == '[')
        t.erase(0, 1);
    if (!t.empty() && t.back() == ']')
        t.pop_back();
    std::uint64_t bits = 0;
    size_t start = 0;
    while (start <= t.size()) {
        size_t comma = t.find(',', start);
        AnsiString item = Trim(std::string_view(t).substr(start, comma == AnsiString::npos ? AnsiString::npos : comma - start));
        if (!item.empty()) {
            int v = GetEnumValue(element, item);
            // Refuses unknown names, and also elements from index 64 on, which have no bit in an
            // Int64. With A, B, C the text "[A, C]" sets bits 0 and 2, giving 5; naming an element
            // twice changes nothing.
            if (v < 0 || v >= 64)
                throw EPropertyError(Format("Invalid property element: %s", item));
            bits |= std::uint64_t(1) << v;
        }
        if (comma == AnsiString::npos)
            break;
        start = comma + 1;
    }
    return static_cast<Int64>(bits);
}

AnsiString GetEnumProp(TObject* obj, std::string_view name)
{
    const TPropInfo* p = NeedProp(obj, name);
    return GetEnumName(p->Type(), typinfo_detail::FromValue<Int64>(GetPropValue(obj, p)));
}

void SetEnumProp(TObject* obj, std::string_view name, std::string_view value)
{
    const TPropInfo* p = NeedProp(obj, name);
    int v = GetEnumValue(p->Type(), value);
    if (v < 0)
        throw EPropertyError(Format("Invalid property value: %s", AnsiString(value)));
    // Handed over as Int64, the same form in which GetEnumProp reads it back.
    SetPropValue(obj, p, static_cast<Int64>(v));
}

AnsiString GetSetProp(TObject* obj, std::string_view name, bool brackets)
{
    const TPropInfo* p = NeedProp(obj, name);
    return SetToString(p->Type(), typinfo_detail::FromValue<Int64>(GetPropValue(obj, p)), brackets);
}

void SetSetProp(TObject* obj, std::string_view name, std::string_view value)
{
    const TPropInfo* p = NeedProp(obj, name);
    // The whole text is parsed before the setter is called, so an invalid element raises and
    // leaves the property as it was.
    SetPropValue(obj, p, StringToSet(p->Type(), value));
}

const TPublishedMethod* FindPublishedMethod(TClass cls, std::string_view name)
{
    for (TClass c = cls; c; c = c->Parent) {
        if (!c->Published)
            continue;
        for (const TPublishedMethod& m : c->Published->Methods)
            if (SameText(m.Name, name))
                return &m;
    }
    return nullptr;
}

// The method found is bound to obj, ready to be stored in an event property with SetMethodProp. A
// null object or an unknown name gives an empty value instead of an exception.
TMethodValue MethodByName(TObject* obj, std::string_view name)
{
    if (!obj)
        return {};
    const TPublishedMethod* m = FindPublishedMethod(obj->ClassType(), name);
    return m ? m->Bind(obj) : TMethodValue{};
}

AnsiString PublishedMethodName(TObject* obj, const TMethodValue& method)
{
    if (!obj || !method)
        return {};
    for (TClass c = obj->ClassType(); c; c = c->Parent) {
        if (!c->Published)
            continue;
        // The reverse of MethodByName: each candidate is bound to obj and compared with the given
        // value. The signature is tested first, so Bind runs only for methods of the same kind.
        // The derived class is searched before its bases, and the name is empty when nothing
        // matches.
        for (const TPublishedMethod& m : c->Published->Methods)
            if (m.Sig == method.Sig && m.Bind(obj) == method)
                return m.Name;
    }
    return {};
}
