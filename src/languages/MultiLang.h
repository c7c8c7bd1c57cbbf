// The language manager: XML language files that replace the user-interface texts at run time.
//
// At start-up every file matching a mask ("Languages\*.dat") is scanned and the valid ones are
// listed; one language is then made current by its Id. The current language answers string
// look-ups, carries a default font and translates forms: published properties of the form, its
// components and their sub-objects are set from the file's "Forms" part by name. After a
// translation the form and every control below it hear of the language (WM_LANGUAGECHANGED),
// and the controls that did not answer are told to resolve their skins again (CM_SKINCHANGED).
//
// The export mode writes a language-file skeleton from the program's own form resources when
// the program is started with the switch MakeLangRes (strings only) or MakeFormRes (every
// property), and ends the program.
//
// Everything here runs on the user-interface thread.
#pragma once

#include "Controls.h"
#include "Forms.h"
#include "KVClasses.h"
#include "KVxmldom.h"

// After a translation, to the form and every control below it: wParam the low 16 bits of the
// language's identifier, lParam the language item. A result left at 0 lets a control that is
// not a form receive CM_SKINCHANGED. Any process can send this number to our windows: a handler
// reads the item with LanguageChangedItem, never by casting lParam.
constexpr UINT WM_LANGUAGECHANGED = WM_USER + 100;
// Before an object is translated, to the form and every scrolling control below it: wParam the
// object, lParam the language item. A non-zero result claims the object: the control translates
// it itself and the language file's element for it is skipped. A handler reads the object with
// LanguageQueryOf, never by casting wParam.
constexpr UINT WM_LANGUAGEQUERY = WM_USER + 101;

class TLanguageList;
class TLanguageMgr;

// One language file.
class TLanguageItem : public TObject {
    KV_CLASS(TLanguageItem, TObject)
public:
    // FileName as the scan built it; relative names are taken from the current directory.
    TLanguageItem(TLanguageList* list, const WideString& fileName);
    ~TLanguageItem() override;

    // Loads the document when it is not loaded (a loaded one is not read from disk again) and
    // reads the root's attributes and the defaults from it. False when the file is missing or its
    // root is not "LanguageResource". Raises when a value cannot be read (an unreadable colour).
    bool LoadFile();
    // LoadFile succeeded and the language has a name.
    bool IsValid();
    // The text of "Strings"/<id>, blanks kept; def when the document or the element is missing.
    WideString GetString(const WideString& id, const WideString& def);
    // "Default": the font and the help file. Nothing for no node.
    void ReadDefault(IXMLNode* node);
    // Applies the attributes of "Default"/"Font" to the language's font; false for no node.
    bool ReadFont(IXMLNode* node);

    // Translation (MultiLangTranslate.cpp).

    // Copies the default font's charset, face and size to the form's font, sets the published
    // properties that the form's element names, then broadcasts the language change.
    void TranslateForm(TCustomForm* form);
    // The form's element: a child of "Forms" named after the form, or named after its class with
    // the attribute name="<form name>" (which switches the language to name-attribute mode).
    IPtr<IXMLNode> FindFormNode(TCustomForm* form);
    // The first node of a path query, the last query cached.
    IPtr<IXMLNode> SelectNode(const WideString& path);
    // The component name an element stands for: its "name" attribute in name-attribute mode
    // (its element name when that is empty), else its element name.
    AnsiString ElementName(IXMLNode* node);
    // Sets obj's properties from node's attributes, and with recursive its sub-objects, string
    // lists, collections and components from node's child elements. owner is the form.
    void ApplyElement(TComponent* owner, TObject* obj, IXMLNode* node, bool recursive);
    // Sets one published property from text: integers (colour names after "cl"), texts and 64-bit
    // integers. False when obj has no such property, or one of another kind or without setter.
    // Raises when the value cannot be converted or the setter raises.
    bool SetPropValue(TObject* obj, const AnsiString& propName, const WideString& value);
    // Pairs the collection's items with node's child nodes, of every kind, in order.
    void ApplyCollection(TComponent* owner, TCollection* collection, IXMLNode* node, bool recursive);
    // The list's whole text becomes node's text.
    void ApplyStrings(TComponent* owner, TPersistent* list, IXMLNode* node);
    // True when a scrolling control of owner answers WM_LANGUAGEQUERY for obj with non-zero.
    bool IsClaimed(TComponent* owner, TObject* obj);
    // WM_LANGUAGECHANGED to the form and every control below it, CM_SKINCHANGED to each
    // non-form control that left the result at 0; nothing while a broadcast of this language runs.
    void BroadcastLanguageChanged(TCustomForm* form);

    TLanguageList* List() const { return FList; }
    IPtr<IXMLDocumentNode> Document() const { return FDoc; }
    const AnsiString& Id() const { return FId; }
    const WideString& Name() const { return FName; }
    const WideString& FileName() const { return FFileName; }
    const WideString& FullPath() const { return FFullPath; }
    Integer LangID() const { return FLangID; }
    Integer CodePage() const { return FCodePage; }
    TFont* Font() const { return FFont.get(); }
    const WideString& LocaleName() const { return FLocaleName; }
    const WideString& HelpFile() const { return FHelpFile; }
    const WideString& Folder() const { return FFolder; }
    bool NameAttrMode() const { return FNameAttrMode; }

private:
    friend class TLanguageMgr;
    // The walk of ApplyElement and ApplyCollection, which keeps its own stack: a language file
    // may nest elements as deep as the parser reads.
    void Apply(TComponent* owner, TObject* obj, IXMLNode* node, bool recursive, bool collection);
    // The attributes of node set on obj; false when a setter raised (the rest is skipped).
    bool ApplyAttributes(TObject* obj, IXMLNode* node);
    // The object a child element of obj's element stands for, or nullptr.
    TObject* ResolveTarget(TComponent* owner, TObject* obj, IXMLNode* child);

    TLanguageList* FList;
    IPtr<IXMLDocumentNode> FDoc;
    AnsiString FId;
    WideString FName;
    WideString FFileName;
    WideString FFullPath;
    WideString FCachePath;
    IPtr<IXMLNode> FCacheNode;
    Integer FLangID = 0;
    Integer FCodePage = 0;
    TOwned<TFont> FFont;
    LONG FBroadcastDepth = 0;
    LONG FQueryDepth = 0;
    WideString FLocaleName;
    WideString FHelpFile;
    WideString FFolder;
    bool FNameAttrMode = false;
};

// The scanned languages, in scan order; the list owns them.
class TLanguageList : public TObject {
    KV_CLASS(TLanguageList, TObject)
public:
    explicit TLanguageList(TLanguageMgr* manager);
    void Add(TLanguageItem* item);
    // A new item for the file, appended when valid; nullptr (and the item freed) otherwise.
    TLanguageItem* AddFile(const WideString& path);
    void Clear();
    int Count() const { return FItems.Count(); }
    TLanguageItem* Items(int index) const { return static_cast<TLanguageItem*>(FItems.Items(index)); }
    // The first language whose Id equals id without regard to case, or -1. The empty Id names no
    // language, not one whose file has no Id.
    int IndexOfId(const AnsiString& id) const;
    TLanguageMgr* Manager() const { return FManager; }

private:
    TObjectList FItems{true};
    TLanguageMgr* FManager;
};

// The one language manager (LanguageMgr).
class TLanguageMgr : public TSingleton {
    KV_CLASS(TLanguageMgr, TSingleton)
public:
    TLanguageMgr();
    // Scans the files matching mask; returns how many languages were kept. No language is current
    // afterwards. An empty mask leaves the list as it was. A file whose reading raises is reported
    // by the application's exception handler and skipped.
    int LoadLanguages(const WideString& mask);
    // Makes the language of that Id current (loading its file) and gives its identifier to the
    // skin engine; false when no language has the Id (the current one stays) or its file could
    // not be loaded (it becomes current all the same, without document).
    bool SelectLanguage(const AnsiString& id);
    WideString GetLangString(const WideString& id, const WideString& def);
    // Nothing without a current language.
    void TranslateForm(TCustomForm* form);

    TLanguageList* List() const { return FList.get(); }
    int CurrentIndex() const { return FCurrentIndex; }
    TLanguageItem* Current() const { return FCurrent; }

private:
    TOwned<TLanguageList> FList;
    int FCurrentIndex = -1;
    TLanguageItem* FCurrent = nullptr;
};

// The manager, made on the first call; the exit procedure ReleaseLanguageMgr, registered then,
// frees it at the program's end, after the forms and before the exit hook.
TLanguageMgr* LanguageMgr();
void ReleaseLanguageMgr();

// The manager's scan; then, when the program was started with an export switch, the export:
// the file is written, a message box says so and the program ends (Halt(0)). A file that cannot
// be written raises EFCreateError, which ends the program with the error report.
int LoadLanguages(const WideString& mask);
bool SelectLanguage(const AnsiString& id);
WideString GetLangString(const WideString& id, const WideString& def);
void TranslateForm(TCustomForm* form);

// The object a dotted path of published properties leads to ("Font", "Lines.Strings"): each name
// before the last must hold a persistent object; the last names an object property (its object,
// or nullptr when it holds none) or nothing published (the object reached, when a step was
// taken; nullptr for a single name). nullptr when a step fails.
TObject* ResolvePropertyPath(TObject* obj, const AnsiString& path);
// The first child control of a windowed control whose text is caption (any letter case).
TControl* FindPageByCaption(TObject* obj, const WideString& caption);

// The localized display name of an installed locale; empty when the system has none for id.
WideString LocaleIdToName(Integer id);

// Gives the skin engine the current language's identifier, through which its items map their
// parts per language (nothing when the engine's unit has not started).
void SetSkinLanguage(Integer langId);

// Reading the two messages safely: the values come from the walk that is running, and only when
// the message's parameters are that walk's, so a message another process sent with the same
// number gives nothing.
//
// The item of a WM_LANGUAGECHANGED that the language manager's broadcast delivers; nullptr for
// any other message.
TLanguageItem* LanguageChangedItem(const TMessage& message);
// The object and item of a WM_LANGUAGEQUERY that the language manager's query delivers; false
// (and both null) for any other message.
bool LanguageQueryOf(const TMessage& message, TObject*& obj, TLanguageItem*& item);

// ---------------------------------------------------------------------------------------------
// Language-file export (MultiLangExport.cpp)

// Set by MakeLanguageResource: the export writes string properties only (MakeLangRes).
extern bool StringsOnlyMode;

// The export switch of a command line: MakeLangRes (looked for first) or MakeFormRes after "-" or
// "/" in any argument, any letter case; the file name is the rest of the argument less one
// leading ":", or "MakeNewLang.dat" / "MakeForms.xml". A command line whose first argument is an
// integer (a host's or a new instance's, which carry text from web pages) has no switch at all.
// False when there is no switch.
bool FindExportSwitch(const wchar_t* commandLine, bool& stringsOnly, WideString& fileName);

// The export over the program's form resources when the process's command line (or the one
// given) holds a switch: writes the language file and returns true with its name as written on
// the command line. False when there is no switch or the resources cannot be enumerated.
// EFCreateError when the file cannot be written (an earlier file stays as it was).
bool MakeLanguageResource(WideString& fileName);
bool MakeLanguageResource(const wchar_t* commandLine, WideString& fileName);

// A named data resource (RT_RCDATA) whose name begins with "T" and whose bytes begin with "TPF0".
bool IsFormResource(HMODULE module, LPCSTR type, LPCSTR name);
// Converts the form resource and puts its element under root's "Forms" (replacing an element of
// the resource's name). False when the conversion gave no element (said on the debugger output).
bool ExportFormResource(HMODULE module, const AnsiString& name, IXMLNode* root);
// The resource-enumeration callback: collects form resource names into the vector that param
// points to; always asks to continue.
BOOL CALLBACK EnumFormResource(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param);

// A form stream as an XML document: strings only (elements named after the objects, string
// properties as attributes), or every property (elements named after the classes).
IPtr<IXMLDocumentNode> FormResourceToXML(TStream* stream, bool stringsOnly);
// Writes the XML text of a form stream to output as UTF-16 without byte-order mark.
// EReadError for a stream that is no form stream or holds an unknown value type.
void ConvertFormStream(TStream* input, TStream* output, bool stringsOnly);
// The UTF-16 text a stream holds (byte count div 2 characters from its start).
WideString FormStreamToText(TCustomMemoryStream* stream);
