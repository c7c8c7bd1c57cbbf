// The class library's general classes: persistent objects and components, pointer, object and
// interface lists, string lists, collections, streams and threads.
#pragma once

#include "ClassesFiler.h"
#include "TypInfo.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

class TFiler;
class TReader;
class TWriter;
class TStream;

// ---------------------------------------------------------------------------------------------
// TPersistent: objects that copy themselves with Assign.

class TPersistent : public TObject {
    KV_CLASS(TPersistent, TObject)
public:
    // Copies Source into this object. The base asks Source to AssignTo this object, which raises
    // EConvertError "Cannot assign a <source class> to a <this class>" ("nil" for no source).
    virtual void Assign(TPersistent* source);
    virtual AnsiString GetNamePath() const;

protected:
    virtual void AssignTo(TPersistent* dest);
    [[noreturn]] void AssignError(TPersistent* source);
    // Properties that a form stream stores beyond the published ones (binary picture data...).
    virtual void DefineProperties(TFiler*) {}
    virtual TPersistent* GetOwner() const { return nullptr; }
    friend class TFiler;
    friend class TReader;
    friend class TWriter;
};

// ---------------------------------------------------------------------------------------------
// TList: a list of untyped pointers. Descendants learn of every change through Notify, which is
// called after the array has changed; nil items are never notified.

enum TListNotification { lnAdded, lnExtracted, lnDeleted };
using TListSortCompare = int (*)(void* a, void* b);

class TList : public TObject {
    KV_CLASS(TList, TObject)
public:
    TList() = default;
    ~TList() override;   // clears without notifying: a descendant that must see its items go
                         // calls Clear in its own destructor

    int Add(void* item);
    virtual void Clear();
    void Delete(int index);
    void Exchange(int a, int b);
    void* Extract(void* item);
    void* First() const;
    void* Last() const;
    int IndexOf(void* item) const;
    void Insert(int index, void* item);
    void Move(int from, int to);
    int Remove(void* item);
    void Pack();
    void Sort(TListSortCompare compare);

    int Count() const { return static_cast<int>(FItems.size()); }
    void SetCount(int count);
    int Capacity() const { return static_cast<int>(FItems.capacity()); }
    void SetCapacity(int capacity);
    void* Get(int index) const;
    void Put(int index, void* item);
    void* operator[](int index) const { return Get(index); }
    void** List() { return FItems.data(); }

    // Raises EListError with the message formatted with data.
    [[noreturn]] static void Error(const char* msg, int data);

protected:
    virtual void Notify(void* item, TListNotification action);

private:
    std::vector<void*> FItems;
};

// A pointer list of objects that frees the objects it deletes when it owns them.
class TObjectList : public TList {
    KV_CLASS(TObjectList, TList)
public:
    explicit TObjectList(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
    ~TObjectList() override { Clear(); }
    int Add(TObject* obj) { return TList::Add(obj); }
    TObject* Items(int index) const { return static_cast<TObject*>(Get(index)); }
    TObject* operator[](int index) const { return Items(index); }
    int IndexOf(TObject* obj) const { return TList::IndexOf(obj); }
    int Remove(TObject* obj) { return TList::Remove(obj); }
    TObject* Extract(TObject* obj) { return static_cast<TObject*>(TList::Extract(obj)); }
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool v) { FOwnsObjects = v; }

protected:
    void Notify(void* item, TListNotification action) override;

private:
    bool FOwnsObjects;
};


// ---------------------------------------------------------------------------------------------
// String lists, in an ANSI and a wide form.

enum TDuplicates { dupIgnore, dupAccept, dupError };

template <class S>
class TStringsT : public TPersistent {
    KV_CLASS(TStringsT, TPersistent)
public:
    using Char = typename S::value_type;

    virtual S Get(int index) const = 0;
    virtual int GetCount() const = 0;
    virtual TObject* GetObject(int) const { return nullptr; }
    virtual void Put(int index, const S& s);
    virtual void PutObject(int, TObject*) {}
    virtual void Insert(int index, const S& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual int Add(const S& s);
    virtual int AddObject(const S& s, TObject* obj);
    void InsertObject(int index, const S& s, TObject* obj);
    virtual void Exchange(int a, int b);
    virtual void Move(int from, int to);
    virtual int IndexOf(const S& s) const;
    int IndexOfObject(TObject* obj) const;
    void AddStrings(const TStringsT* strings);
    void Assign(TPersistent* source) override;
    bool Equals(const TStringsT* other) const;

    int Count() const { return GetCount(); }
    S Strings(int index) const { return Get(index); }
    S operator[](int index) const { return Get(index); }
    TObject* Objects(int index) const { return GetObject(index); }

    // Every line followed by CR LF; set from text split at CR, LF or CR LF.
    virtual S Text() const;
    virtual void SetText(const S& text);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    void LoadFromStream(TStream* stream);
    void SaveToStream(TStream* stream) const;

protected:
    virtual void SetUpdateState(bool) {}
    virtual int CompareStrings(const S& a, const S& b) const;
    [[noreturn]] static void Error(const char* msg, int data);

private:
    int FUpdateCount = 0;
};

template <class S>
class TStringListT : public TStringsT<S> {
    KV_CLASS(TStringListT, TStringsT<S>)
public:
    TStringListT() = default;
    ~TStringListT() override;

    S Get(int index) const override;
    int GetCount() const override { return static_cast<int>(FList.size()); }
    TObject* GetObject(int index) const override;
    void Put(int index, const S& s) override;
    void PutObject(int index, TObject* obj) override;
    void Insert(int index, const S& s) override;
    void Delete(int index) override;
    void Clear() override;
    int Add(const S& s) override;
    int AddObject(const S& s, TObject* obj) override;
    void Exchange(int a, int b) override;
    int IndexOf(const S& s) const override;

    // Binary search of a sorted list: true and the index when found, else the insertion index.
    virtual bool Find(const S& s, int& index) const;
    virtual void Sort();
    void CustomSort(int (*compare)(TStringListT* list, int a, int b));

    bool Sorted() const { return FSorted; }
    void SetSorted(bool v);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates d) { FDuplicates = d; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool v);

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    virtual void Changed();
    virtual void Changing();
    void SetUpdateState(bool updating) override;
    int CompareStrings(const S& a, const S& b) const override;
    void InsertItem(int index, const S& s, TObject* obj);

private:
    struct Item {
        S Str;
        TObject* Obj;
    };
    std::vector<Item> FList;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = dupIgnore;
};

using TStrings = TStringsT<AnsiString>;
using TStringList = TStringListT<AnsiString>;
using TWideStrings = TStringsT<WideString>;
using TWideStringList = TStringListT<WideString>;

// ---------------------------------------------------------------------------------------------
// Components

KV_ENUM(TComponentStateItem, csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor,
        csUpdating, csFixups, csFreeNotification, csInline, csDesignInstance)
using TComponentState = TSet<TComponentStateItem>;
enum TOperation { opInsert, opRemove };

class TFieldBase;

// A named object in an ownership tree: an owner frees the components it owns. Components learn
// of the insertion and removal of the owner's components through Notification, and any two
// components can ask to be told when the other is freed (FreeNotification).
//
// Components are made with New<T>(owner) and freed with Free (or by their owner, or by a
// TOwned): plain new and delete do not compile, and a component destroyed without Free (on the
// stack, say) stops the program with a report when assertions are on.
class TComponent : public TPersistent {
    KV_CLASS(TComponent, TPersistent)
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    void BeforeDestruction() override;

    TComponent* Owner() const { return FOwner; }
    const AnsiString& Name() const { return FName; }
    virtual void SetName(const AnsiString& name);
    // A number for the program's own use; 32 bits in every build.
    Integer Tag() const { return FTag; }
    void SetTag(Integer tag) { FTag = tag; }
    TComponentState ComponentState() const { return FComponentState; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const;
    int ComponentIndex() const;
    // The owned component of that name, compared without regard to case; nullptr when none.
    TComponent* FindComponent(std::string_view name) const;

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    void DestroyComponents();
    void Destroying();
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // The parent in the visual tree, for form streams (a control's Parent); none by default.
    virtual bool HasParent() const { return false; }
    virtual TComponent* GetParentComponent() const { return nullptr; }
    virtual void SetParentComponent(TComponent*) {}
    // The components a form stream writes and reads below this one.
    virtual void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root);
    virtual TComponent* GetChildOwner() { return nullptr; }
    virtual TComponent* GetChildParent() { return this; }
    // Moves a child (as GetChildren lists it) to a position; a form stream's child position.
    virtual void SetChildOrder(TComponent*, int) {}

    // Component-state changes made by the form reader and writer.
    void SetLoading(bool on);
    void SetReading(bool on);
    void SetWriting(bool on);
    // Called after the whole form stream has been read and references resolved.
    virtual void Loaded();
    virtual void Notification(TComponent* component, TOperation operation);

    AnsiString GetNamePath() const override { return FName; }

    // The component fields declared in this component's class (TField), in declaration order.
    const std::vector<TFieldBase*>& Fields() const { return FFields; }

protected:
    // Only Free (through the virtual destructor) releases a component's memory.
    static void operator delete(void* p) { ::operator delete(p); }
    static void operator delete[](void* p) = delete;
    void IncludeState(TComponentStateItem s) { FComponentState.Include(s); }
    void ExcludeState(TComponentStateItem s) { FComponentState.Exclude(s); }
    virtual void ValidateRename(TComponent* component, const AnsiString& curName, const AnsiString& newName);
    virtual void ValidateInsert(TComponent*) {}
    virtual void ValidateContainer(TComponent* component);
    TPersistent* GetOwner() const override { return FOwner; }
    friend class TReader;
    friend class TFieldBase;

private:
    // Stores this component in (or clears it from) the owner's field of its name.
    void SetReference(bool enable);
    void Insert(TComponent* component);
    void Remove(TComponent* component);
    void RemoveNotification(TComponent* component);
    void TearDown();

    TComponent* FOwner = nullptr;
    AnsiString FName;
    Integer FTag = 0;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    std::vector<TFieldBase*> FFields;
    TComponentState FComponentState;
    bool FTornDown = false;
    bool FFreed = false;   // BeforeDestruction ran

    // Only New and the makers of classes by name allocate a component.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void* operator new[](std::size_t) = delete;
    template <class T, class... A>
    friend T* New(A&&... args);
    template <class T, class Arg>
    friend T* typinfo_detail::ConstructWith(TObject* arg);
    template <class T>
    friend T* typinfo_detail::ConstructDefault();
};

bool IsValidIdent(std::string_view ident);

// A component field of a form (or of any component that reads a form resource), declared once
// in the class with the name the form resource gives the component:
//
//   class TfrmWebPage : public TForm {
//       ...
//       KV_FIELD(TKVEdit, edtAddr);   // TField<TKVEdit> edtAddr{this, "edtAddr"}
//   };
//
// The field registers itself with its component when the object is made. When the form
// resource creates a component of that name (any letter case) and of that class, the field
// points to it; when the component goes, the field is cleared. A field that the form resource
// leaves empty fails the form's loading (EReadError "Field ... has no component ..."), so a
// mistyped name or class shows at once rather than at the field's first use. The field reads
// like a pointer: edtAddr->SetText(...), if (edtAddr), TControl* c = edtAddr.
class TFieldBase {
public:
    TFieldBase(const TFieldBase&) = delete;
    TFieldBase& operator=(const TFieldBase&) = delete;
    const char* Name() const { return FName; }
    virtual TClass FieldClass() const = 0;
    virtual TComponent* Component() const = 0;

protected:
    TFieldBase(TComponent* owner, const char* name);
    ~TFieldBase();

private:
    friend class TComponent;
    virtual void Set(TComponent* component) = 0;
    TComponent* FOwner;
    const char* FName;
};

template <class T>
class TField final : public TFieldBase {
public:
    TField(TComponent* owner, const char* name) : TFieldBase(owner, name) { T::StaticClass(); }
    T* get() const { return FValue; }
    operator T*() const { return FValue; }
    T* operator->() const { return FValue; }
    T& operator*() const { return *FValue; }
    TClass FieldClass() const override { return T::StaticClass(); }
    TComponent* Component() const override { return FValue; }

private:
    void Set(TComponent* component) override { FValue = static_cast<T*>(component); }
    T* FValue = nullptr;
};

#define KV_FIELD(Type, Name) TField<Type> Name{this, #Name}

// ---------------------------------------------------------------------------------------------
// Collections: owned lists of items of one class, set from form streams.

class TCollection;

class TCollectionItem : public TPersistent {
    KV_CLASS(TCollectionItem, TPersistent)
public:
    explicit TCollectionItem(TCollection* collection);
    ~TCollectionItem() override;

    TCollection* Collection() const { return FCollection; }
    // Moves the item to another collection (nullptr: out of any). Virtual, so an item class can
    // follow its moves; the constructor's first placement is not seen by overrides.
    virtual void SetCollection(TCollection* collection);
    int ID() const { return FID; }
    int Index() const;
    virtual void SetIndex(int index);
    virtual AnsiString DisplayName() const { return ClassName(); }
    AnsiString GetNamePath() const override;

protected:
    virtual void Changed(bool allItems);
    TPersistent* GetOwner() const override;

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
    int FID = 0;
};

class TCollection : public TPersistent {
    KV_CLASS(TCollection, TPersistent)
public:
    explicit TCollection(TClass itemClass);
    ~TCollection() override;

    TCollectionItem* Add();
    TCollectionItem* Insert(int index);
    void Delete(int index);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    TCollectionItem* FindItemID(int id) const;
    void Assign(TPersistent* source) override;

    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem* Items(int index) const;
    TCollectionItem* operator[](int index) const { return Items(index); }
    TClass ItemClass() const { return FItemClass; }
    int UpdateCount() const { return FUpdateCount; }
    AnsiString GetNamePath() const override;

protected:
    // Told of every change; item is nullptr when more than one item changed.
    virtual void Update(TCollectionItem*) {}
    virtual void Notify(TCollectionItem*, int /*0 added, 1 extracting, 2 deleting*/) {}
    void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);

    TClass FItemClass;
    std::vector<TCollectionItem*> FItems;
    int FUpdateCount = 0;
    int FNextID = 0;
};


// ---------------------------------------------------------------------------------------------
// Streams

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// File open modes: one access part and one share part, or fmCreate.
constexpr WORD fmCreate = 0xFFFF;
constexpr WORD fmOpenRead = 0x0000;
constexpr WORD fmOpenWrite = 0x0001;
constexpr WORD fmOpenReadWrite = 0x0002;
constexpr WORD fmShareCompat = 0x0000;
constexpr WORD fmShareExclusive = 0x0010;
constexpr WORD fmShareDenyWrite = 0x0020;
constexpr WORD fmShareDenyRead = 0x0030;
constexpr WORD fmShareDenyNone = 0x0040;

class TStream : public TObject {
    KV_CLASS(TStream, TObject)
public:
    // The number of bytes moved; less than asked at the end, -1 on a system failure.
    virtual Integer Read(void* buffer, Integer count) = 0;
    virtual Integer Write(const void* buffer, Integer count) = 0;
    virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;

    Int64 Position() { return Seek(0, soCurrent); }
    void SetPosition(Int64 pos) { Seek(pos, soBeginning); }
    virtual Int64 Size();
    virtual void SetSize(Int64 size);

    // Move exactly count bytes or raise EReadError "Stream read error" / EWriteError
    // "Stream write error".
    void ReadBuffer(void* buffer, Integer count);
    void WriteBuffer(const void* buffer, Integer count);
    // Copies count bytes from source's position; count 0 copies all of source from its start.
    Int64 CopyFrom(TStream* source, Int64 count);
};

// A stream over a system file handle; the handle is the caller's to close.
class THandleStream : public TStream {
    KV_CLASS(THandleStream, TStream)
public:
    explicit THandleStream(HANDLE handle) : FHandle(handle) {}
    Integer Read(void* buffer, Integer count) override;
    Integer Write(const void* buffer, Integer count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    void SetSize(Int64 size) override;
    HANDLE Handle() const { return FHandle; }

protected:
    HANDLE FHandle;
};

// A file opened or created by name with the open modes above; the file closes with the stream.
class TFileStream : public THandleStream {
    KV_CLASS(TFileStream, THandleStream)
public:
    // EFCreateError "Cannot create file "%s". %s" or EFOpenError "Cannot open file "%s". %s",
    // naming the full path and the system's reason.
    TFileStream(const WideString& fileName, WORD mode, DWORD rights = 0);
    TFileStream(const AnsiString& fileName, WORD mode, DWORD rights = 0);
    ~TFileStream() override;
    const WideString& FileName() const { return FFileName; }

private:
    WideString FFileName;
};

// The system's CreateFile arguments for an open mode (access part and share part).
DWORD FileModeAccess(WORD mode);
DWORD FileModeShare(WORD mode);

class TCustomMemoryStream : public TStream {
    KV_CLASS(TCustomMemoryStream, TStream)
public:
    Integer Read(void* buffer, Integer count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    Int64 Size() override { return FSize; }
    void* Memory() const { return FMemory; }
    void SaveToStream(TStream* stream);
    void SaveToFile(const WideString& fileName);

protected:
    void SetPointer(void* memory, Int64 size)
    {
        FMemory = memory;
        FSize = size;
    }
    void* FMemory = nullptr;
    Int64 FSize = 0;
    Int64 FPosition = 0;
};

class TMemoryStream : public TCustomMemoryStream {
    KV_CLASS(TMemoryStream, TCustomMemoryStream)
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    Integer Write(const void* buffer, Integer count) override;
    void SetSize(Int64 size) override;
    void Clear();
    void LoadFromStream(TStream* stream);
    void LoadFromFile(const WideString& fileName);
    Int64 Capacity() const { return FCapacity; }
    void SetCapacity(Int64 capacity);

private:
    Int64 FCapacity = 0;
};

// The bytes of a program resource, read-only. EResNotFound "Resource %s not found".
class TResourceStream : public TCustomMemoryStream {
    KV_CLASS(TResourceStream, TCustomMemoryStream)
public:
    TResourceStream(HINSTANCE instance, const AnsiString& resName, const char* resType);
    TResourceStream(HINSTANCE instance, int resId, const char* resType);
    Integer Write(const void* buffer, Integer count) override;

private:
    void Init(HINSTANCE instance, const char* name, const char* type, const AnsiString& shownName);
};


// ---------------------------------------------------------------------------------------------
// Form streams: the binary description of a component tree (a form and what it owns), read and
// written value by value; TReader also builds the live components from it. The byte layout is
// described at the top of ClassesReader.cpp.

using TFilerFlags = TSet<TFilerFlag>;

class TFiler : public TObject {
    KV_CLASS(TFiler, TObject)
public:
    using TReaderProc = std::function<void(TReader*)>;
    using TWriterProc = std::function<void(TWriter*)>;
    using TStreamProc = std::function<void(TStream*)>;

    TFiler(TStream* stream, int bufSize);
    TStream* Stream() const { return FStream; }
    TComponent* Root() const { return FRoot; }
    void SetRoot(TComponent* root) { FRoot = root; }

    // Properties stored beyond the published ones (see TPersistent::DefineProperties): a reader
    // calls readData when the stream holds the property, a writer calls writeData when hasData.
    virtual void DefineProperty(const AnsiString& name, const TReaderProc& readData, const TWriterProc& writeData,
                                bool hasData) = 0;
    // The same for a vaBinary value, handed over as a stream of its bytes.
    virtual void DefineBinaryProperty(const AnsiString& name, const TStreamProc& readData,
                                      const TStreamProc& writeData, bool hasData) = 0;

protected:
    TStream* FStream;
    Integer FBufSize;
    TComponent* FRoot = nullptr;
};

class TReader : public TFiler {
    KV_CLASS(TReader, TFiler)
public:
    explicit TReader(TStream* stream, int bufSize = 4096);
    // Leaves the stream positioned just after what was read.
    ~TReader() override;

    // Bytes. A stream that ends too early raises EReadError "Stream read error".
    void Read(void* buffer, Integer count);
    // The position in the stream of the next byte to read; SetPosition goes back (or on) to one.
    Int64 Position() const;
    void SetPosition(Int64 position);

    // Values. Every reader of a typed value raises EReadError "Invalid property value" when
    // the next value is of another kind.
    TValueType NextValue();   // peeks; the byte is returned as it is, even above vaDouble
    TValueType ReadValue();
    void CheckValue(TValueType type);
    bool EndOfList();
    void ReadListBegin() { CheckValue(vaList); }
    void ReadListEnd() { CheckValue(vaNull); }
    void ReadSignature();   // EReadError "Invalid stream format" unless "TPF0"
    void ReadPrefix(TFilerFlags& flags, int& childPos);
    AnsiString ReadStr();   // a name, without value type
    Integer ReadInteger();
    Int64 ReadInt64();
    // Any float or integer value.
    double ReadFloat();
    float ReadSingle();
    double ReadDouble();
    double ReadCurrency();
    double ReadDate();
    // Any of the four text kinds, converted.
    AnsiString ReadString();
    WideString ReadWideString();
    // An identifier, or "False", "True", "nil" and "Null" for those value types.
    AnsiString ReadIdent();
    bool ReadBoolean();
    std::vector<AnsiString> ReadSet();
    std::string ReadBinary();
    // Skips one value of any kind; EReadError "Invalid value type %d" for an unknown one.
    void SkipValue();
    void SkipProperty();

    // Components. ReadRootComponent reads a whole form stream into root (or into a new
    // component of the stream's class when root is null): each child is created by its
    // registered class name with Owner() as owner and the enclosing component's child parent
    // as parent; properties are set by name (dotted names reach sub-objects); references to
    // components are resolved once the whole stream is read; events are bound to the root's
    // published methods; every component is loading while it is read and gets Loaded after.
    TComponent* ReadRootComponent(TComponent* root);
    TComponent* ReadComponent(TComponent* component);
    // One property (name and value) into instance; errors become EReadError
    // "Error reading <object>.<property>: <reason>".
    void ReadProperty(TPersistent* instance);
    void ReadCollection(TCollection* collection);

    TComponent* Owner() const { return FOwner; }
    void SetOwner(TComponent* owner) { FOwner = owner; }
    TComponent* Parent() const { return FParent; }
    void SetParent(TComponent* parent) { FParent = parent; }
    // The property being read (its full dotted name).
    const AnsiString& PropName() const { return FPropName; }

    void DefineProperty(const AnsiString& name, const TReaderProc& readData, const TWriterProc& writeData,
                        bool hasData) override;
    void DefineBinaryProperty(const AnsiString& name, const TStreamProc& readData, const TStreamProc& writeData,
                              bool hasData) override;

private:
    struct Fixup {
        TPersistent* Instance;
        const TPropInfo* Prop;
        AnsiString ObjectName;
        AnsiString PropName;
        AnsiString Reference;
    };
    std::uint8_t ReadByte();
    [[noreturn]] static void PropValueError();
    void ReadPropertyValue(TPersistent* instance, const TPropInfo* prop);
    void ReadNamedProperty(TPersistent* instance, const AnsiString& name);
    void FixupReferences();
    void ClearLoading();

    std::vector<char> FBuffer;
    Int64 FBufStart = 0;   // stream position of FBuffer[0]
    Integer FBufPos = 0;
    Integer FBufEnd = 0;
    TComponent* FOwner = nullptr;
    TComponent* FParent = nullptr;
    AnsiString FPropName;
    AnsiString FDefinedName;   // the last part of FPropName, for DefineProperties
    bool FDefinedFound = false;
    AnsiString FObjectName;    // the component whose property is being read
    std::vector<Fixup> FFixups;
    std::vector<TComponent*> FLoaded;
};

class TWriter : public TFiler {
    KV_CLASS(TWriter, TFiler)
public:
    explicit TWriter(TStream* stream, int bufSize = 4096);
    // Writes what is still buffered; a failure there is lost, so call FlushBuffer to see it.
    ~TWriter() override;
    void FlushBuffer();
    void Write(const void* buffer, Integer count);
    Int64 Position() const;

    void WriteSignature() { Encode([](TFormEncoder& e) { e.WriteSignature(); }); }
    void WritePrefix(TFilerFlags flags, int childPos);
    void WriteStr(const AnsiString& s);
    void WriteValue(TValueType type);
    void WriteListBegin() { WriteValue(vaList); }
    void WriteListEnd() { WriteValue(vaNull); }
    void WriteInteger(Int64 value);
    void WriteFloat(double value);
    void WriteSingle(float value);
    void WriteDouble(double value);
    void WriteCurrency(double value);
    void WriteDate(double value);
    void WriteString(const AnsiString& s);
    void WriteWideString(const WideString& s);
    void WriteUTF8String(const AnsiString& s);
    void WriteIdent(const AnsiString& ident);
    void WriteBoolean(bool value);
    void WriteSet(const std::vector<AnsiString>& names);
    void WriteBinary(const void* data, size_t count);

    // Components: the signature and the tree below root as its GetChildren lists it. Each
    // object's published properties are written when stored and unequal to their defaults
    // (empty texts and nil objects are left out); sub-objects as dotted names, collections
    // item by item, components by name and events by the name of the root's method.
    void WriteRootComponent(TComponent* root);
    void WriteComponent(TComponent* component);
    void WriteProperties(TPersistent* instance);

    void DefineProperty(const AnsiString& name, const TReaderProc& readData, const TWriterProc& writeData,
                        bool hasData) override;
    void DefineBinaryProperty(const AnsiString& name, const TStreamProc& readData, const TStreamProc& writeData,
                              bool hasData) override;

private:
    template <class F>
    void Encode(F f)
    {
        try {
            f(FOut);
        } catch (const TFormFormatError& e) {
            throw EWriteError(e.what());
        }
        if (FOut.Bytes.size() >= static_cast<size_t>(FBufSize))
            FlushBuffer();
    }
    void WriteProperty(TPersistent* instance, const TPropInfo* prop);
    AnsiString ReferenceName(TComponent* component) const;
    TFormEncoder FOut;
    AnsiString FPropPath;   // "Font." while a sub-object's properties are written
};

// The module whose resources hold the forms: the program's own.
extern HINSTANCE HInstance;
// Reads the form resource (RT_RCDATA) named after the instance's class, or after the nearest
// base class below rootAncestor that has one, into instance. False when there is none.
bool InitInheritedComponent(TComponent* instance, TClass rootAncestor);
// Reads a whole form stream into instance (see TReader::ReadRootComponent).
TComponent* ReadComponentFromStream(TStream* stream, TComponent* instance);
// Writes root and its tree as a form stream (see TWriter::WriteRootComponent).
void WriteComponentToStream(TStream* stream, TComponent* root);

// ---------------------------------------------------------------------------------------------
// Threads

// The user-interface thread: the one that loaded the program.
extern DWORD MainThreadID;
// Runs the synchronised calls that other threads have queued, one at a time, those that were
// waiting when it began; true when it ran some. Only on the main thread. The application window
// runs it when it receives the wake-up that TThread::Synchronize posts (PostWakeUp), so a queued
// call runs from whatever loop pumps the main thread's messages: the application's, a message
// box's, a hand-written PeekMessage loop.
bool CheckSynchronize(DWORD timeoutMs = 0);
// An event that is set while synchronised calls are waiting.
HANDLE SyncEvent();
// Posts the wake-up, a WM_NULL with a mark of its own, to TThread::WakeWindow; false when there
// is no such window or the post failed. Safe from any thread.
bool PostWakeUp();
// The message is that wake-up: not any WM_NULL (another thread may send one, as a probe).
bool IsWakeUp(const TMessage& message);
// The application's handling of an exception that code outside a window procedure caught and
// must not let escape (a thread's OnTerminate, for instance); the application object sets it.
// Called with the sender and the exception.
extern std::function<void(TObject* sender, std::exception_ptr error)> ApplicationHandleException;

class TThread : public TObject {
    KV_CLASS(TThread, TObject)
public:
    // The system thread begins suspended; AfterConstruction (run by New) starts it unless
    // createSuspended is true. EThread "Thread creation error: %s" when it cannot begin.
    explicit TThread(bool createSuspended);
    // While the thread runs: asks it to terminate, resumes it when suspended and waits for it;
    // never returns before the thread procedure is done with the object.
    ~TThread() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    void Resume();
    void Suspend();
    void Terminate() { FTerminated = true; }
    // Waits for the thread to end and returns its ReturnValue. On the main thread, synchronised
    // calls of the thread are served meanwhile.
    DWORD WaitFor();

    bool Terminated() const { return FTerminated; }
    bool Finished() const { return FFinished; }
    bool Suspended() const { return FSuspended; }
    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool v) { FFreeOnTerminate = v; }
    HANDLE Handle() const { return FHandle; }
    DWORD ThreadID() const { return FThreadID; }
    int ReturnValue() const { return FReturnValue; }
    void SetReturnValue(int v) { FReturnValue = v; }
    // The exception that escaped Execute, if any.
    std::exception_ptr FatalException() const { return FFatalException; }

    TNotifyEvent OnTerminate;

    // Runs method on the main thread and waits for it; an exception it raises is raised again in
    // the calling thread. On the main thread it runs at once.
    static void Synchronize(const std::function<void()>& method);
    // The window that Synchronize wakes (PostWakeUp): the application window, or nullptr
    // before the application object exists. Safe from any thread.
    static HWND WakeWindow();

protected:
    // For descendants that begin the system thread on a procedure of their own: sets up the
    // state without beginning a thread; the descendant stores FHandle and FThreadID.
    struct TNoThread {};
    TThread(bool createSuspended, TNoThread) : FCreateSuspended(createSuspended) {}

    virtual void Execute() = 0;
    // Runs OnTerminate through Synchronize.
    virtual void DoTerminate();

    // The thread procedure's state is shared with descendants that run their own procedure.
    HANDLE FHandle = nullptr;
    DWORD FThreadID = 0;
    bool FCreateSuspended;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FSuspended{true};
    std::atomic<bool> FFreeOnTerminate{false};
    int FReturnValue = 0;
    std::exception_ptr FFatalException;

    // The body of a thread procedure: Execute, DoTerminate, Finished, and the self-freeing.
    static DWORD Run(TThread* thread);
    // Waits until the thread procedure has ended; on the main thread serves synchronised calls.
    void WaitForHandle();

private:
    // Only the application object names the wake-up window, once, when it makes its window.
    friend class TApplication;
    static void SetWakeWindow(HWND wnd);
    static DWORD WINAPI ThreadProc(LPVOID param);
};

// Many readers or one writer. A thread that holds the read or the write lock may take the read
// lock again (and the write lock again while it holds it) without waiting, even while a writer
// waits: writers wait for readers, new readers wait for waiting writers, nested ones never.
class TMultiReadExclusiveWriteSynchronizer {
public:
    TMultiReadExclusiveWriteSynchronizer() = default;
    TMultiReadExclusiveWriteSynchronizer(const TMultiReadExclusiveWriteSynchronizer&) = delete;
    void BeginRead();
    void EndRead();
    // True when no other writer held the lock between this call and the grant.
    bool BeginWrite();
    void EndWrite();

private:
    struct Holder {
        int Reads = 0;
        int Writes = 0;
    };
    std::mutex FLock;
    std::condition_variable FChanged;
    std::unordered_map<DWORD, Holder> FHolders;
    int FReaders = 0;          // threads holding the read lock
    DWORD FWriter = 0;         // thread holding the write lock, 0 when none
    int FWaitingWriters = 0;
    unsigned FWriteSequence = 0;
};

// The string lists are compiled once, in both forms, in the class library.
template <> TClass TStringsT<AnsiString>::StaticClass();
template <> TClass TStringsT<WideString>::StaticClass();
template <> TClass TStringListT<AnsiString>::StaticClass();
template <> TClass TStringListT<WideString>::StaticClass();
extern template class TStringsT<AnsiString>;
extern template class TStringsT<WideString>;
extern template class TStringListT<AnsiString>;
extern template class TStringListT<WideString>;
