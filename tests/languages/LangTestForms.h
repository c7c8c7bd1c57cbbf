// The languages tests' own form and classes: a form read from its form resource with nested
// components, pages, a scrolling control, actions and a component with a collection, string
// lists, a sub-object and properties of every kind; a recorder of the language messages; and
// language files written into temporary folders.
#pragma once

#include "ChildProcess.h"
#include "MultiLang.h"
#include "StandardControls.h"

#include <functional>
#include <map>
#include <string>

class TLangItem : public TCollectionItem {
    KV_CLASS(TLangItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    AnsiString Caption;
    WideString Title;
    Integer Number = 0;
};

class TLangItems : public TCollection {
    KV_CLASS(TLangItems, TCollection)
public:
    TLangItems() : TCollection(TLangItem::StaticClass()) {}
    TLangItem* Item(int index) const { return static_cast<TLangItem*>(Items(index)); }
};

// A sub-object with a sub-object of its own.
class TLangData : public TPersistent {
    KV_CLASS(TLangData, TPersistent)
public:
    TLangData();
    ~TLangData() override;
    TLangData* Inner() const { return FInner; }
    AnsiString Text;
    Integer Count = 0;

private:
    TLangData* FInner = nullptr;   // only the outer object has one
    friend class TLangBox;
};

KV_ENUM(TLangKind, lkPlain, lkFancy)

// A panel with published properties of every kind the translation meets.
class TLangBox : public TPanel {
    KV_CLASS(TLangBox, TPanel)
public:
    explicit TLangBox(TComponent* owner);
    TLangItems* Items() const { return FItems.get(); }
    TStringList* Lines() const { return FLines.get(); }
    TWideStringList* WideLines() const { return FWideLines.get(); }
    TLangData* Data() const { return FData.get(); }
    Int64 Big = 0;
    double Ratio = 1.5;
    bool Flag = false;
    TLangKind Kind = lkPlain;
    char Letter = 'a';
    WideString Wide;
    AnsiString Secret;   // write-only
    TLangBox* Buddy = nullptr;   // a component reference

private:
    TOwned<TLangItems> FItems;
    TOwned<TStringList> FLines;
    TOwned<TWideStringList> FWideLines;
    TOwned<TLangData> FData;
};

// A scrolling control below the form: it is asked WM_LANGUAGEQUERY too.
class TLangScroll : public TScrollingWinControl {
    KV_CLASS(TLangScroll, TScrollingWinControl)
public:
    using TScrollingWinControl::TScrollingWinControl;
};

class TLangTestForm : public TForm {
    KV_CLASS(TLangTestForm, TForm)
public:
    using TForm::TForm;
    KV_FIELD(TPanel, Pages);
    KV_FIELD(TPanel, PageOne);
    KV_FIELD(TButton, btnOk);
    KV_FIELD(TPanel, PageTwo);
    KV_FIELD(TLangBox, Box);
    KV_FIELD(TLangScroll, Scroller);
    KV_FIELD(TEdit, edtName);
    KV_FIELD(TActionList, Actions);
    KV_FIELD(TAction, actOpen);
};

// The language messages every control of a tree receives through its window-procedure
// property, in order, and answers the test chooses.
class TMessageRecorder {
public:
    struct TEntry {
        AnsiString Control;
        UINT Msg;
        WPARAM WParam;
        LPARAM LParam;
    };
    explicit TMessageRecorder(TControl* root);
    ~TMessageRecorder();
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    // Runs after a control's own handling of a recorded message; may set its result.
    std::function<void(TControl*, TMessage&)> Answer;
    std::vector<TEntry> Log;
    // "name:WM_LANGUAGECHANGED"... for the messages of the kind asked (all when 0).
    std::vector<std::string> Names(UINT msg = 0) const;
    // The control and every control below it are about to be freed: nothing is put back on them.
    void Forget(TControl* control);

private:
    void Attach(TControl* control);
    std::map<TControl*, TWndMethod> FSaved;
};

// The form read from its form resource (TLANGTESTFORM).
TLangTestForm* NewTestForm();

// Language files in a folder of their own, and the manager loaded from them.
class TLanguageFolder {
public:
    // Writes a file (UTF-8 text) and returns its full path.
    std::wstring Write(const std::wstring& name, const std::string& text) const { return FTemp.WriteFile(name, text); }
    const std::wstring& Path() const { return FTemp.Path(); }
    // LoadLanguages over "<folder>*.dat": the manager's count.
    int Load() const { return LanguageMgr()->LoadLanguages(FTemp.Path() + L"*.dat"); }

private:
    TTempFolder FTemp;
};

// A language file: the root with Id, name and more attributes, then the body.
std::string LanguageFile(const std::string& rootAttributes, const std::string& body);

// A file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);

// Exceptions that the application's handler reports, recorded instead of shown.
class TReportedErrors {
public:
    TReportedErrors();
    ~TReportedErrors();
    std::vector<std::string> Messages;
};
