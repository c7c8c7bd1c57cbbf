// The skin folder reader: skin folders below the program's folder, skin file names completed
// with the folder and the extension, image names resolved against the skin file's folder or the
// skin folder and decoded as the engine asks. Every path is made and opened in wide characters.
#include "KVSkinEngine.h"
#include "WideFileUtils.h"

KV_REGISTER(TKVSkinReader, c) {}
KV_REGISTER(TKVFileSkinReader, c) {}

namespace {

// The name has a folder part: a backslash or a colon.
bool HasFolderPart(const AnsiString& name) { return name.find_first_of("\\:") != AnsiString::npos; }

// folder, a backslash unless it ends with one, name.
WideString JoinPath(const WideString& folder, const AnsiString& name)
{
    return WideIncludeTrailingPathDelimiter(folder) + AnsiToWide(name);
}

} // namespace

TKVFileSkinReader::TKVFileSkinReader(TKVSkinEngine* engine) : TKVSkinReader(engine) { RootFolder = "Skin"; }

WideString TKVFileSkinReader::ProgramFolder() { return WideExtractFilePath(WideGetModuleFileName(nullptr)); }

bool TKVFileSkinReader::SelectSkin(const AnsiString& name)
{
    const WideString path = name.find('\\') != AnsiString::npos
                                ? AnsiToWide(name)
                                : ProgramFolder() + AnsiToWide(RootFolder) + L"\\" + AnsiToWide(name);
    SkinName = name;
    const bool exists = WideDirectoryExists(path);
    SetSkinFolder(path);
    return exists;
}

void TKVFileSkinReader::SetSkinFolder(const WideString& path)
{
    if (path == FSkinFolder)
        return;
    FSkinFolder = path;
    if (Engine)
        Engine->ReloadDefaults();
}

IPtr<IXMLDocumentNode> TKVFileSkinReader::LoadDocument(const AnsiString& name)
{
    WideString path = HasFolderPart(name) || FSkinFolder.empty() ? AnsiToWide(name) : JoinPath(FSkinFolder, name);
    const size_t dot = name.rfind('.');
    const size_t folder = name.find_last_of("\\:");
    if (dot == AnsiString::npos || (folder != AnsiString::npos && dot < folder))
        path += L"." + AnsiToWide(DefaultExt);
    IPtr<IXMLDocumentNode> doc = LoadXMLDocumentFromFile(path);
    // Else the name exactly as given, from the current directory.
    if (!doc)
        doc = LoadXMLDocumentFromFile(AnsiToWide(name));
    return doc;
}

TGraphic* TKVFileSkinReader::LoadGraphic(const AnsiString& name, const AnsiString& type, const AnsiString& baseFolder,
                                         BYTE mode)
{
    if (name.empty())
        return nullptr;
    // A name with a folder part is used as it is, unless it begins with "." (..\Common\x.png),
    // which is taken from the skin file's folder or the skin folder like a bare name.
    WideString path;
    if (HasFolderPart(name) && name[0] != '.')
        path = AnsiToWide(name);
    else if (!baseFolder.empty())
        path = JoinPath(AnsiToWide(baseFolder), name);
    else if (!FSkinFolder.empty())
        path = JoinPath(FSkinFolder, name);
    else
        path = AnsiToWide(name);
    const AnsiString kind = type.empty() ? ExtractImageType(name) : type;
    if (mode != ikBitmap)
        return LoadGPGraphic(path);
    if (kind.empty() || SameText(kind, "bmp"))
        return LoadBitmapFile(path);
    return LoadPNGGraphic(path);
}

Integer TKVFileSkinReader::EnumSkins(Integer data1, Integer data2, const TSkinFolderCallback& callback)
{
    Integer count = 0;
    TSearchRecW f;
    if (WideFindFirst(ProgramFolder() + AnsiToWide(RootFolder) + L"\\*.*", faDirectory, f) != 0)
        return 0;
    // The search is closed however the callback ends.
    struct TCloser {
        TSearchRecW& F;
        ~TCloser() { WideFindClose(F); }
    } closer{f};
    do {
        if (!(f.Attr & faDirectory) || f.Name == L"." || f.Name == L"..")
            continue;
        const AnsiString name = WideToAnsi(f.Name);
        if (!callback || !callback(name, name, data1, data2))
            break;
        ++count;
    } while (WideFindNext(f) == 0);
    return count;
}
