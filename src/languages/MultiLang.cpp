// Language files, the list of languages, the manager, selection and strings.
#include "MultiLang.h"

#include "KVSkinEngine.h"
#include "WideFileUtils.h"

#include <set>

KV_REGISTER(TLanguageItem, c) {}
KV_REGISTER(TLanguageList, c) {}
KV_REGISTER(TLanguageMgr, c) {}

namespace {

const wchar_t* const RootName = L"LanguageResource";

// The attribute's text; empty for no node or no attribute.
WideString Attribute(IXMLNode* node, const wchar_t* name)
{
    return node ? node->GetAttribute(name) : WideString();
}

// The first child element of that name (any letter case), or none.
IPtr<IXMLNode> Child(IXMLNode* node, const wchar_t* name)
{
    if (!node)
        return nullptr;
    IPtr<IXMLNodeList> children = node->ChildNodes();
    return children ? children->FindByName(name) : nullptr;
}

// A decimal number (an optional sign, then digits), as the font's size is written.
bool TryDecimal(const WideString& text, Integer& value)
{
    AnsiString s = Trim(WideToAnsi(text));
    size_t digits = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (digits == s.size())
        return false;
    for (size_t i = digits; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return TryStrToInt(s, value);
}

// A charset the system can display with its ANSI code page: a national charset whose code page
// is not the system's gives way to the charset of the system's code page (or the default one).
Integer DisplayableCharset(Integer charset)
{
    if (charset <= SYMBOL_CHARSET)
        return charset;
    const UINT acp = GetACP();
    CHARSETINFO info{};
    if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(charset)), &info, TCI_SRCCHARSET) &&
        info.ciACP == acp)
        return charset;
    CHARSETINFO system{};
    if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(acp)), &system, TCI_SRCCODEPAGE))
        return static_cast<Integer>(system.ciCharset);
    return DEFAULT_CHARSET;
}

TLanguageMgr* TheManager = nullptr;

// The list EnumSystemLocalesW is filling (its callback takes no context).
std::set<LCID>* ListedLocales = nullptr;

BOOL CALLBACK AddListedLocale(LPWSTR text)
{
    ListedLocales->insert(static_cast<LCID>(wcstoul(text, nullptr, 16)));
    return TRUE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TLanguageItem

TLanguageItem::TLanguageItem(TLanguageList* list, const WideString& fileName)
    : FList(list), FFileName(fileName), FFullPath(WideExpandFileName(fileName)),
      FFont(New<TFont>()), FFolder(WideExtractFilePath(FFullPath))
{
}

TLanguageItem::~TLanguageItem() = default;

bool TLanguageItem::LoadFile()
{
    // Whatever happens, the form-element query is asked again afterwards.
    struct TClearCache {
        TLanguageItem* Item;
        ~TClearCache()
        {
            Item->FCachePath.clear();
            Item->FCacheNode.reset();
        }
    } clearCache{this};
    if (!FDoc)
        FDoc = LoadXMLDocumentFromFile(FFileName);
    if (!FDoc)
        return false;
    IPtr<IXMLNode> root = FDoc->DocumentElement();
    if (!root || !SameXMLName(root->NodeName(), RootName)) {
        FDoc.reset();
        return false;
    }
    FId = WideToAnsi(root->GetAttribute(L"Id"));
    FName = root->GetAttribute(L"name");
    FLocaleName = root->GetAttribute(L"LocaleName");
    FLangID = StrToIntDef(root->GetAttribute(L"LangID"), 0);
    FCodePage = StrToIntDef(root->GetAttribute(L"CodePage"), 0);
    if (FLangID != 0) {
        WideString system = LocaleIdToName(FLangID);
        if (!system.empty())
            FLocaleName = system;
    }
    ReadDefault(Child(root.get(), L"Default").get());
    return true;
}

bool TLanguageItem::IsValid()
{
    return LoadFile() && !FName.empty();
}

WideString TLanguageItem::GetString(const WideString& id, const WideString& def)
{
    if (!FDoc)
        return def;
    IPtr<IXMLNode> strings = Child(FDoc->DocumentElement().get(), L"Strings");
    IPtr<IXMLNode> text = Child(strings.get(), id.c_str());
    return text ? text->NodeValue() : def;
}

void TLanguageItem::ReadDefault(IXMLNode* node)
{
    if (!node)
        return;
    ReadFont(Child(node, L"Font").get());
    FHelpFile.clear();
    if (IPtr<IXMLNode> help = Child(node, L"Help")) {
        WideString file = help->GetAttribute(L"file");
        if (!file.empty())
            FHelpFile = FFolder + file;
    }
}

bool TLanguageItem::ReadFont(IXMLNode* node)
{
    if (!node)
        return false;
    Integer charset;
    if (IdentToCharset(WideToAnsi(Attribute(node, L"Charset")), charset))
        FFont->SetCharset(static_cast<TFontCharset>(DisplayableCharset(charset)));
    WideString name = Attribute(node, L"Name");
    if (!name.empty())
        FFont->SetName(WideToAnsi(name));
    Integer size;
    if (TryDecimal(Attribute(node, L"Size"), size))
        FFont->SetSize(size);
    WideString color = Attribute(node, L"Color");
    if (!color.empty())
        FFont->SetColor(StringToColor(WideToAnsi(color)));
    WideString style = WideLowerCase(Attribute(node, L"Style"));
    TFontStyles styles;
    const std::pair<const wchar_t*, TFontStyle> names[] = {
        {L"bold", fsBold}, {L"italic", fsItalic}, {L"underline", fsUnderline}, {L"strikeout", fsStrikeOut}};
    for (const auto& [word, value] : names)
        if (style.find(word) != WideString::npos)
            styles.Include(value);
    FFont->SetStyle(styles);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TLanguageList

TLanguageList::TLanguageList(TLanguageMgr* manager) : FManager(manager) {}

void TLanguageList::Add(TLanguageItem* item)
{
    FItems.Add(item);
}

TLanguageItem* TLanguageList::AddFile(const WideString& path)
{
    TOwned<TLanguageItem> item(New<TLanguageItem>(this, path));
    if (!item->IsValid())
        return nullptr;
    TLanguageItem* kept = item.release();
    Add(kept);
    return kept;
}

void TLanguageList::Clear()
{
    FItems.Clear();
}

int TLanguageList::IndexOfId(const AnsiString& id) const
{
    if (id.empty())
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Id(), id))
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// TLanguageMgr

TLanguageMgr::TLanguageMgr() : FList(New<TLanguageList>(this)) {}

int TLanguageMgr::LoadLanguages(const WideString& mask)
{
    int count = 0;
    FCurrent = nullptr;
    FCurrentIndex = -1;
    if (mask.empty())
        return 0;
    FList->Clear();
    WideString folder = WideExtractFileDir(mask);
    if (!folder.empty())
        folder = WideIncludeTrailingPathDelimiter(folder);
    TSearchRecW rec;
    for (Integer found = WideFindFirst(mask, 0x2F, rec); found == 0; found = WideFindNext(rec)) {
        try {
            if (TLanguageItem* item = FList->AddFile(folder + rec.Name)) {
                // Only the selected language keeps its document.
                item->FDoc.reset();
                ++count;
            }
        } catch (...) {
            Application->HandleException(this);
        }
    }
    WideFindClose(rec);
    return count;
}

bool TLanguageMgr::SelectLanguage(const AnsiString& id)
{
    FCurrentIndex = FList->IndexOfId(id);
    if (FCurrentIndex == -1)
        return false;
    TLanguageItem* item = FList->Items(FCurrentIndex);
    bool ok = item->LoadFile();
    FCurrent = item;
    SetSkinLanguage(item->LangID());
    return ok;
}

WideString TLanguageMgr::GetLangString(const WideString& id, const WideString& def)
{
    return FCurrent ? FCurrent->GetString(id, def) : def;
}

void TLanguageMgr::TranslateForm(TCustomForm* form)
{
    if (FCurrent)
        FCurrent->TranslateForm(form);
}

// ---------------------------------------------------------------------------------------------
// The unit's routines

TLanguageMgr* LanguageMgr()
{
    if (!TheManager) {
        TheManager = TSingleton::NewInstance<TLanguageMgr>();
        AddExitProc(&ReleaseLanguageMgr);
    }
    return TheManager;
}

void ReleaseLanguageMgr()
{
    if (TLanguageMgr* manager = std::exchange(TheManager, nullptr))
        manager->FreeInstance();
}

bool SelectLanguage(const AnsiString& id)
{
    return LanguageMgr()->SelectLanguage(id);
}

WideString GetLangString(const WideString& id, const WideString& def)
{
    return LanguageMgr()->GetLangString(id, def);
}

void TranslateForm(TCustomForm* form)
{
    LanguageMgr()->TranslateForm(form);
}

WideString LocaleIdToName(Integer id)
{
    // The system's locales, listed once.
    static const std::set<LCID> locales = [] {
        std::set<LCID> found;
        ListedLocales = &found;
        EnumSystemLocalesW(&AddListedLocale, LCID_SUPPORTED);
        ListedLocales = nullptr;
        return found;
    }();
    const LCID lcid = static_cast<LCID>(id);
    if (!locales.count(lcid))
        return {};
    wchar_t name[256] = {};
    int n = GetLocaleInfoW(lcid, LOCALE_SLOCALIZEDDISPLAYNAME, name, static_cast<int>(std::size(name)));
    return n > 1 ? WideString(name, static_cast<size_t>(n - 1)) : WideString();
}

void SetSkinLanguage(Integer langId)
{
    if (SkinEngine)
        SkinEngine->SetLangID(langId);
}
