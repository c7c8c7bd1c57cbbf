// String lists, compiled for ANSI and wide strings.
#include "Classes.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps lists of strings, each with an object pointer, for both character types from one set of
// templates. TStringsT builds searching, moving, copying and text conversion on a few element
// operations, which TStringListT supplies over the vector FList. Changes to FList run between
// Changing and Changed, which stay silent while an update is open, so a batch raises one pair of
// notifications. In a sorted list Find searches by halves and gives AddObject the place for a new
// string.
int CompareNoCase(const AnsiString& a, const AnsiString& b) { return AnsiCompareText(a, b); }
int CompareNoCase(const WideString& a, const WideString& b) { return WideCompareText(a, b); }
int CompareCase(const AnsiString& a, const AnsiString& b) { return AnsiCompareStr(a, b); }
int CompareCase(const WideString& a, const WideString& b) { return WideCompareStr(a, b); }

} // namespace

// The string-list templates are registered under the class library's names.
#define KV_REGISTER_STRINGS(Type, Name)                                                  \
    template <>                                                                          \
    TClass Type::StaticClass()                                                           \
    {                                                                                    \
        static const TClassInfo* info = BuildClassInfo<Type>(Name, [](TClassBuilder<Type>&) {}); \
        return info;                                                                     \
    }

// Each StaticClass builds its information on the first call and keeps it. These specialisations
// must stand before the array below, which calls two of them during start-up.
KV_REGISTER_STRINGS(TStringsT<AnsiString>, "TStrings")
KV_REGISTER_STRINGS(TStringsT<WideString>, "TWideStrings")
KV_REGISTER_STRINGS(TStringListT<AnsiString>, "TStringList")
KV_REGISTER_STRINGS(TStringListT<WideString>, "TWideStringList")

[[maybe_unused]] static const TClass KvRegisteredStrings[] = {
    TStringListT<AnsiString>::StaticClass(), TStringListT<WideString>::StaticClass()};

// ---------------------------------------------------------------------------------------------
// TStringsT

template <class S>
void TStringsT<S>::Error(const char* msg, int data)
{
    throw EStringListError(Format(msg, data));
}

template <class S>
void TStringsT<S>::Put(int index, const S& s)
{
    TObject* obj = GetObject(index);
    Delete(index);
    InsertObject(index, s, obj);
}

template <class S>
int TStringsT<S>::Add(const S& s)
{
    int index = GetCount();
    Insert(index, s);
    return index;
}

template <class S>
int TStringsT<S>::AddObject(const S& s, TObject* obj)
{
    int index = Add(s);
    PutObject(index, obj);
    return index;
}

template <class S>
void TStringsT<S>::InsertObject(int index, const S& s, TObject* obj)
{
    Insert(index, s);
    PutObject(index, obj);
}

template <class S>
void TStringsT<S>::Exchange(int a, int b)
{
    BeginUpdate();
    S sa = Get(a);
    TObject* oa = GetObject(a);
    Put(a, Get(b));
    PutObject(a, GetObject(b));
    Put(b, sa);
    PutObject(b, oa);
    EndUpdate();
}

// The target counts positions after the removal: moving 0 to 2 in A B C D first leaves B C D, then
// gives B C A D.
template <class S>
void TStringsT<S>::Move(int from, int to)
{
    if (from == to)
        return;
    BeginUpdate();
    S s = Get(from);
    TObject* obj = GetObject(from);
    Delete(from);
    InsertObject(to, s, obj);
    EndUpdate();
}

template <class S>
int TStringsT<S>::CompareStrings(const S& a, const S& b) const
{
    return CompareNoCase(a, b);
}

template <class S>
int TStringsT<S>::IndexOf(const S& s) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (CompareStrings(Get(i), s) == 0)
            return i;
    return -1;
}

template <class S>
int TStringsT<S>::IndexOfObject(TObject* obj) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetObject(i) == obj)
            return i;
    return -1;
}

template <class S>
void TStringsT<S>::AddStrings(const TStringsT* strings)
{
    BeginUpdate();
    for (int i = 0; i < strings->GetCount(); ++i)
        AddObject(strings->Get(i), strings->GetObject(i));
    EndUpdate();
}

template <class S>
void TStringsT<S>::Assign(TPersistent* source)
{
    // The cast succeeds only for a list of the same string type; a null source or another kind
    // goes to TPersistent.
    if (auto* other = dynamic_cast<TStringsT*>(source)) {
        BeginUpdate();
        Clear();
        AddStrings(other);
        EndUpdate();
        return;
    }
    TPersistent::Assign(source);
}

// Compares exactly, so case matters even where IndexOf ignores it. Objects are not compared.
template <class S>
bool TStringsT<S>::Equals(const TStringsT* other) const
{
    if (GetCount() != other->GetCount())
        return false;
    for (int i = 0; i < GetCount(); ++i)
        if (Get(i) != other->Get(i))
            return false;
    return true;
}

template <class S>
S TStringsT<S>::Text() const
{
    S out;
    for (int i = 0; i < GetCount(); ++i) {
        out += Get(i);
        out += Char('\r');
        out += Char('\n');
    }
    return out;
}

// Takes CR, LF or CR LF as one line end, so a, CR LF, LF, b gives three items, the middle one
// empty. A break at the very end adds no empty item, so the output of Text, which also ends its
// last line, loads back unchanged unless an item itself holds a break.
template <class S>
void TStringsT<S>::SetText(const S& text)
{
    BeginUpdate();
    Clear();
    size_t i = 0, n = text.size();
    while (i < n) {
        size_t start = i;
        while (i < n && text[i] != Char('\r') && text[i] != Char('\n'))
            ++i;
        Add(text.substr(start, i - start));
        if (i < n && text[i] == Char('\r'))
            ++i;
        if (i < n && text[i] == Char('\n'))
            ++i;
    }
    EndUpdate();
}

template <class S>
void TStringsT<S>::BeginUpdate()
{
    // Called while the count is still zero, because Changing stays silent once it is above zero.
    // EndUpdate lowers the count first for the same reason, so only the outermost pair notifies.
    if (FUpdateCount == 0)
        SetUpdateState(true);
    ++FUpdateCount;
}

template <class S>
void TStringsT<S>::EndUpdate()
{
    if (--FUpdateCount == 0)
        SetUpdateState(false);
}

template <class S>
void TStringsT<S>::LoadFromStream(TStream* stream)
{
    Int64 size = stream->Size() - stream->Position();
    AnsiString bytes(static_cast<size_t>(std::max<Int64>(size, 0)), '\0');
    if (!bytes.empty())
        stream->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    if constexpr (std::is_same_v<S, AnsiString>) {
        SetText(bytes);
    } else {
        // UTF-16 little-endian, with or without its byte-order mark.
        size_t start = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                               static_cast<unsigned char>(bytes[1]) == 0xFE
                           ? 2
                           : 0;
        // An odd last byte is dropped: 7 bytes starting with the mark leave 5, which make 2
        // characters.
        S text((bytes.size() - start) / 2, Char(0));
        std::memcpy(text.data(), bytes.data() + start, text.size() * 2);
        SetText(text);
    }
}

template <class S>
void TStringsT<S>::SaveToStream(TStream* stream) const
{
    S text = Text();
    if constexpr (std::is_same_v<S, WideString>) {
        // The mark is written even for an empty list; LoadFromStream skips it again.
        static const unsigned char bom[2] = {0xFF, 0xFE};
        stream->WriteBuffer(bom, 2);
    }
    if (!text.empty())
        stream->WriteBuffer(text.data(), static_cast<Integer>(text.size() * sizeof(Char)));
}

// ---------------------------------------------------------------------------------------------
// TStringListT

template <class S>
TStringListT<S>::~TStringListT()
{
    OnChange = nullptr;
    OnChanging = nullptr;
}

template <class S>
S TStringListT<S>::Get(int index) const
{
    // Error always throws, so the access below runs only with a valid index. The this-> is
    // required because Error belongs to a base class that depends on S.
    if (index < 0 || index >= GetCount())
        this->Error("List index out of bounds (%d)", index);
    return FList[static_cast<size_t>(index)].Str;
}

template <class S>
TObject* TStringListT<S>::GetObject(int index) const
{
    if (index < 0 || index >= GetCount())
        this->Error("List index out of bounds (%d)", index);
    return FList[static_cast<size_t>(index)].Obj;
}

template <class S>
void TStringListT<S>::Put(int index, const S& s)
{
    // New text could break the order that Find relies on, so a sorted list takes new strings only
    // through Add or AddObject.
    if (FSorted)
        this->Error("Operation not allowed on sorted list", 0);
    if (index < 0 || index >= GetCount())
        this->Error("List index out of bounds (%d)", index);
    Changing();
    FList[static_cast<size_t>(index)].Str = s;
    Changed();
}

template <class S>
void TStringListT<S>::PutObject(int index, TObject* obj)
{
    if (index < 0 || index >= GetCount())
        this->Error("List index out of bounds (%d)", index);
    Changing();
    FList[static_cast<size_t>(index)].Obj = obj;
    Changed();
}

// Does not check the index: Insert has tested it, and AddObject passes the end or a place from
// Find.
template <class S>
void TStringListT<S>::InsertItem(int index, const S& s, TObject* obj)
{
    Changing();
    FList.insert(FList.begin() + index, Item{s, obj});
    Changed();
}

template <class S>
void TStringListT<S>::Insert(int index, const S& s)
{
    if (FSorted)
        this->Error("Operation not allowed on sorted list", 0);
    if (index < 0 || index > GetCount())
        this->Error("List index out of bounds (%d)", index);
    InsertItem(index, s, nullptr);
}

template <class S>
void TStringListT<S>::Delete(int index)
{
    if (index < 0 || index >= GetCount())
        this->Error("List index out of bounds (%d)", index);
    Changing();
    FList.erase(FList.begin() + index);
    Changed();
}

template <class S>
void TStringListT<S>::Clear()
{
    if (FList.empty())
        return;
    Changing();
    FList.clear();
    Changed();
}

template <class S>
int TStringListT<S>::Add(const S& s)
{
    return AddObject(s, nullptr);
}

template <class S>
int TStringListT<S>::AddObject(const S& s, TObject* obj)
{
    // An unsorted list skips Find and keeps the end as the place, so FDuplicates has no effect
    // there. In a sorted list Find replaces index with the match or the insertion point. With
    // dupIgnore the existing entry's index is returned and obj is not stored.
    int index = GetCount();
    if (FSorted && Find(s, index)) {
        if (FDuplicates == dupIgnore)
            return index;
        if (FDuplicates == dupError)
            this->Error("String list does not allow duplicates", 0);
    }
    InsertItem(index, s, obj);
    return index;
}

template <class S>
void TStringListT<S>::Exchange(int a, int b)
{
    if (a < 0 || a >= GetCount())
        this->Error("List index out of bounds (%d)", a);
    if (b < 0 || b >= GetCount())
        this->Error("List index out of bounds (%d)", b);
    Changing();
    std::swap(FList[static_cast<size_t>(a)], FList[static_cast<size_t>(b)]);
    Changed();
}

template <class S>
int TStringListT<S>::IndexOf(const S& s) const
{
    if (!FSorted)
        return TStringsT<S>::IndexOf(s);
    int index;
    return Find(s, index) ? index : -1;
}

// Halves the range until lo passes hi; index is then where s is or belongs. Looking for d in a, c,
// e tests c, then e, and ends with index 2 and false.
template <class S>
bool TStringListT<S>::Find(const S& s, int& index) const
{
    int lo = 0, hi = GetCount() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareStrings(FList[static_cast<size_t>(mid)].Str, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // When duplicates are accepted the search goes on to the left, so index ends at
                // the first of the equal items. Otherwise one match is enough: lo at mid and hi at
                // mid - 1 end the loop.
                if (FDuplicates != dupAccept)
                    lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

template <class S>
void TStringListT<S>::Sort()
{
    if (GetCount() < 2)
        return;
    Changing();
    // Stable, so strings that compare equal keep their order, which shows when case is ignored.
    std::stable_sort(FList.begin(), FList.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.Str, b.Str) < 0; });
    Changed();
}

template <class S>
void TStringListT<S>::CustomSort(int (*compare)(TStringListT* list, int a, int b))
{
    if (GetCount() < 2)
        return;
    Changing();
    // The comparison reads items by index, so sort an index permutation and apply it.
    std::vector<int> order(FList.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(FList.size());
    // The permutation holds old indexes by new position: 2, 0, 1 puts the third item first. FList
    // stays untouched until the swap, because compare looks items up in it.
    for (int i : order)
        sorted.push_back(FList[static_cast<size_t>(i)]);
    FList.swap(sorted);
    Changed();
}

template <class S>
void TStringListT<S>::SetSorted(bool v)
{
    // Sorts before the flag is set; turning sorting off leaves the items as they stand.
    if (v && !FSorted)
        Sort();
    FSorted = v;
}

template <class S>
void TStringListT<S>::SetCaseSensitive(bool v)
{
    if (v == FCaseSensitive)
        return;
    // The flag must change before the sort, since CompareStrings reads it. Without sorting again,
    // Find would search an order made by the other rule.
    FCaseSensitive = v;
    if (FSorted)
        Sort();
}

template <class S>
int TStringListT<S>::CompareStrings(const S& a, const S& b) const
{
    return FCaseSensitive ? CompareCase(a, b) : CompareNoCase(a, b);
}

template <class S>
void TStringListT<S>::Changed()
{
    if (this->UpdateCount() == 0 && OnChange)
        OnChange(this);
}

template <class S>
void TStringListT<S>::Changing()
{
    if (this->UpdateCount() == 0 && OnChanging)
        OnChanging(this);
}

// Reached from BeginUpdate and EndUpdate with the count at zero, so these calls pass the
// UpdateCount test: two nested updates raise one OnChanging and one OnChange.
template <class S>
void TStringListT<S>::SetUpdateState(bool updating)
{
    if (updating)
        Changing();
    else
        Changed();
}

// The method bodies are defined in this source, so a further string type would need its own
// instantiation here, after all the definitions.
template class TStringsT<AnsiString>;
template class TStringsT<WideString>;
template class TStringListT<AnsiString>;
template class TStringListT<WideString>;
