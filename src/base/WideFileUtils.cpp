/*
 * Wide text goes straight to the system on NT; elsewhere it is converted on the way in, and
 * results are widened on the way out, so callers see one form. IsWinNT picks the route and stays
 * false until the unit starts, so earlier calls would take the ANSI one. A folder search keeps its
 * handle and filter in TSearchRecW from WideFindFirst through WideFindNext to WideFindClose. The
 * path routines work on 1-based positions, where 0 means not found, and the command-line and
 * program-folder routines build on them.
 */
#include "WideFileUtils.h"

#include "Classes.h"

#include <algorithm>

namespace {

bool DetectWinNT()
{
    OSVERSIONINFOW info{};
    // The system reads the size to learn which structure it was given, so it is set before the
    // call. A failed call counts as not NT and selects the ANSI route.
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

AnsiString A(const WideString& s)
{
    return WideToAnsi(s);
}

void AnsiToWideInto(const char* text, wchar_t* out, int outChars)
{
    // The length -1 converts the terminating zero as well. A result of 0 means failure, a text too
    // long for the buffer included, and the name then becomes empty rather than partial.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, out, outChars);
    if (n == 0)
        out[0] = 0;
    out[outChars - 1] = 0;
}

// The ANSI find data in the wide record: numbers as they are, names through the code page.
void WideFindDataOf(const WIN32_FIND_DATAA& a, WIN32_FIND_DATAW& w)
{
    w.dwFileAttributes = a.dwFileAttributes;
    w.ftCreationTime = a.ftCreationTime;
    w.ftLastAccessTime = a.ftLastAccessTime;
    w.ftLastWriteTime = a.ftLastWriteTime;
    w.nFileSizeHigh = a.nFileSizeHigh;
    w.nFileSizeLow = a.nFileSizeLow;
    w.dwReserved0 = a.dwReserved0;
    w.dwReserved1 = a.dwReserved1;
    AnsiToWideInto(a.cFileName, w.cFileName, MAX_PATH);
    AnsiToWideInto(a.cAlternateFileName, w.cAlternateFileName, 14);
}

// Fills the record from its current entry, skipping entries with excluded attributes.
Integer FindMatchingFile(TSearchRecW& f)
{
    // A single excluded bit is enough to skip an entry. The loop ends at an acceptable entry or
    // hands back the error of the failed step, normally "no more files"; the other fields of the
    // record then keep their former values.
    while (f.FindData.dwFileAttributes & static_cast<DWORD>(f.ExcludeAttr)) {
        if (!WideFindNextFile(f.FindHandle, f.FindData))
            return static_cast<Integer>(GetLastError());
    }
    FILETIME local;
    WORD date = 0, time = 0;
    FileTimeToLocalFileTime(&f.FindData.ftLastWriteTime, &local);
    FileTimeToDosDateTime(&local, &date, &time);
    // Midnight on 1 January 2000 has the DOS date 0x2821 and the time 0, which gives 0x28210000.
    // DOS times count in steps of two seconds, so odd seconds are not kept.
    f.Time = static_cast<Integer>((static_cast<DWORD>(date) << 16) | time);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4,294,967,296 bytes.
    f.Size = static_cast<Int64>((static_cast<std::uint64_t>(f.FindData.nFileSizeHigh) << 32) | f.FindData.nFileSizeLow);
    f.Attr = static_cast<Integer>(f.FindData.dwFileAttributes);
    const wchar_t* name = f.FindData.cFileName;
    // The search for the zero is bounded by the array, so the name can't run past it.
    f.Name.assign(name, std::find(name, name + MAX_PATH, L'\0'));
    return 0;
}

// An ANSI path with one trailing backslash, judged on its characters rather than its bytes.
AnsiString IncludeTrailingDelimiterA(const AnsiString& s)
{
    // In double-byte code pages the second byte of a character can equal the backslash's code.
    // Looking at the last byte alone could then take half a character for a delimiter.
    return WideToAnsi(WideIncludeTrailingPathDelimiter(AnsiToWide(s)));
}

} // namespace

bool IsWinNT = false;

// Set when the unit starts; the units that use the wide routines stand on this one.
TUnit WideFileUtilsUnit("WideFileUtils", {}, [] { IsWinNT = DetectWinNT(); });

// ---------------------------------------------------------------------------------------------
// System calls

HANDLE WideCreateFile(const WideString& fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                      DWORD creation, DWORD flags, HANDLE templateFile)
{
    if (IsWinNT)
        return CreateFileW(fileName.c_str(), access, share, security, creation, flags, templateFile);
    return CreateFileA(A(fileName).c_str(), access, share, security, creation, flags, templateFile);
}

BOOL WideCreateDirectory(const WideString& dir, LPSECURITY_ATTRIBUTES security)
{
    if (IsWinNT)
        return CreateDirectoryW(dir.c_str(), security);
    return CreateDirectoryA(A(dir).c_str(), security);
}

DWORD WideGetFileAttributes(const WideString& fileName)
{
    if (IsWinNT)
        return GetFileAttributesW(fileName.c_str());
    return GetFileAttributesA(A(fileName).c_str());
}

DWORD WideGetFullPathName(const WideString& fileName, DWORD bufferLength, wchar_t* buffer, wchar_t** filePart)
{
    if (IsWinNT)
        return GetFullPathNameW(fileName.c_str(), bufferLength, buffer, filePart);
    AnsiString name = A(fileName);
    AnsiString full(1025, '\0');
    DWORD len = GetFullPathNameA(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // On success the length excludes the terminating zero and is below the buffer size; a value at
    // or above it is the size needed, zero included.
    if (len >= full.size()) {
        // The system asked for a bigger buffer: give it that one rather than read past ours.
        full.resize(len);
        len = GetFullPathNameA(name.c_str(), len, full.data(), nullptr);
        // The path can grow between the two calls, for example when the current directory changes.
        // That counts as failure instead of a further try.
        if (len >= full.size())
            return 0;
    }
    if (len == 0)
        return 0;
    full.resize(len);
    WideString wide = AnsiToWide(full);
    DWORD needed = static_cast<DWORD>(wide.size());
    // The terminating zero needs a place too: a path of 10 units is refused with 11 for a buffer
    // of 10, and fits one of 11.
    if (needed >= bufferLength)
        return needed + 1;
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[needed] = 0;
    if (filePart) {
        // The 1-based position of the last backslash is also the 0-based index of the character
        // after it. In C:\a.dat it is 3, where "a" stands; a path ending in a backslash has no
        // file part and gives null.
        int last = WideLastDelimiter(L"\\", wide);
        *filePart = last > 0 && static_cast<DWORD>(last) < needed ? buffer + last : nullptr;
    }
    return needed;
}

HANDLE WideFindFirstFile(const WideString& pattern, WIN32_FIND_DATAW& findData)
{
    if (IsWinNT)
        return FindFirstFileW(pattern.c_str(), &findData);
    WIN32_FIND_DATAA data{};
    HANDLE h = FindFirstFileA(A(pattern).c_str(), &data);
    // A failed search leaves the caller's record untouched.
    if (h != INVALID_HANDLE_VALUE)
        WideFindDataOf(data, findData);
    return h;
}

BOOL WideFindNextFile(HANDLE find, WIN32_FIND_DATAW& findData)
{
    if (IsWinNT)
        return FindNextFileW(find, &findData);
    WIN32_FIND_DATAA data{};
    BOOL ok = FindNextFileA(find, &data);
    if (ok)
        WideFindDataOf(data, findData);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Files and folders

HANDLE WideFileCreate(const WideString& fileName)
{
    return WideCreateFile(fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
}

HANDLE WideFileOpen(const WideString& fileName, WORD mode)
{
    return WideCreateFile(fileName, FileModeAccess(mode), FileModeShare(mode), nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WideCreateDir(const WideString& dir)
{
    return WideCreateDirectory(dir, nullptr) != FALSE;
}

WideString WideExpandFileName(const WideString& fileName)
{
    WideString full(1024, L'\0');
    DWORD len = WideGetFullPathName(fileName, static_cast<DWORD>(full.size()), full.data(), nullptr);
    // A length equal to the buffer size already means too small, as a successful length leaves out
    // the zero.
    if (len >= full.size()) {
        // Longer than the first buffer: the call told how much it needs.
        full.resize(len);
        len = WideGetFullPathName(fileName, len, full.data(), nullptr);
        if (len >= full.size())
            return {};
    }
    // A failed call returned 0, so this also produces the empty result.
    full.resize(len);
    return full;
}

Integer WideFileGetAttr(const WideString& fileName)
{
    return static_cast<Integer>(WideGetFileAttributes(fileName));
}

bool WideFileExists(const WideString& fileName)
{
    Integer attr = WideFileGetAttr(fileName);
    return attr != -1 && (attr & faDirectory) == 0;
}

bool WideDirectoryExists(const WideString& dir)
{
    Integer attr = WideFileGetAttr(dir);
    // The value -1 has every bit set, the folder bit included, so without the first test a missing
    // path would pass for a folder.
    return attr != -1 && (attr & faDirectory) != 0;
}

Integer WideFindFirst(const WideString& path, Integer attr, TSearchRecW& f)
{
    const Integer allowable = faHidden | faSysFile | faDirectory;
    // With attr = faDirectory this leaves 0x06: hidden and system entries are skipped, folders
    // pass. Read-only and archive bits never exclude an entry.
    f.ExcludeAttr = ~attr & allowable;
    f.FindHandle = WideFindFirstFile(path, f.FindData);
    if (f.FindHandle == INVALID_HANDLE_VALUE)
        return static_cast<Integer>(GetLastError());
    // The first entry found may itself be an excluded one, so it goes through the same filter as
    // later ones.
    Integer result = FindMatchingFile(f);
    if (result != 0)
        WideFindClose(f);
    return result;
}

Integer WideFindNext(TSearchRecW& f)
{
    if (!WideFindNextFile(f.FindHandle, f.FindData))
        return static_cast<Integer>(GetLastError());
    return FindMatchingFile(f);
}

void WideFindClose(TSearchRecW& f)
{
    if (f.FindHandle != INVALID_HANDLE_VALUE) {
        FindClose(f.FindHandle);
        // Marking the record closed makes a second call do nothing.
        f.FindHandle = INVALID_HANDLE_VALUE;
    }
}

// ---------------------------------------------------------------------------------------------
// Paths

int WideLastDelimiter(std::wstring_view delimiters, std::wstring_view s)
{
    // Testing before the decrement lets the unsigned index reach 0 without wrapping, and an empty
    // text skips the loop. A zero character never counts as a delimiter, even when listed as one.
    for (size_t i = s.size(); i-- > 0;)
        if (s[i] != 0 && delimiters.find(s[i]) != std::wstring_view::npos)
            return static_cast<int>(i) + 1;
    return 0;
}

bool WideIsPathDelimiter(std::wstring_view s, int index)
{
    // The lower bound is tested before the conversion to unsigned; positions outside the text give
    // false.
    return index >= 1 && static_cast<size_t>(index) <= s.size() && s[static_cast<size_t>(index) - 1] == L'\\';
}

WideString WideIncludeTrailingPathDelimiter(std::wstring_view s)
{
    WideString result(s);
    // An empty text becomes a lone backslash, and several backslashes at the end stay as they are.
    if (result.empty() || result.back() != L'\\')
        result.push_back(L'\\');
    return result;
}

WideString WideExtractFilePath(std::wstring_view fileName)
{
    int i = WideLastDelimiter(L"\\:", fileName);
    // The 1-based position doubles as the length of the part to keep; with no delimiter it is 0
    // and the result is empty.
    return WideString(fileName.substr(0, static_cast<size_t>(i)));
}

WideString WideExtractFileDir(std::wstring_view fileName)
{
    int i = WideLastDelimiter(L"\\:", fileName);
    // For C:\dir\a.dat the position is 7 with "r" before it, so 6 characters remain: C:\dir. In
    // \a.dat the position is 1, and the lone root backslash is kept.
    if (i > 1 && fileName[static_cast<size_t>(i) - 1] == L'\\' && fileName[static_cast<size_t>(i) - 2] != L'\\' &&
        fileName[static_cast<size_t>(i) - 2] != L':')
        --i;
    return WideString(fileName.substr(0, static_cast<size_t>(i)));
}

// ---------------------------------------------------------------------------------------------
// The program file and its command line

WideString WideGetModuleFileName(HMODULE module)
{
    // The name is read whole whatever its length: a cut name would point somewhere else.
    if (IsWinNT)
        return GetModuleNameW(module);
    return AnsiToWide(GetModuleName(module));
}

const wchar_t* GetNextParam(const wchar_t* p, WideString& param)
{
    return GetParamStr(p, param);
}

int WideParamCount()
{
    return ParamCountOf(GetCommandLineW());
}

WideString WideParamStr(int index)
{
    if (!IsWinNT)
        return AnsiToWide(ParamStr(index));
    // The first word of the command line is whatever the starter typed, perhaps without a folder,
    // so the module is asked for the file name instead.
    if (index == 0)
        return WideGetModuleFileName(nullptr);
    return ParamStrOf(GetCommandLineW(), index);
}

bool WideMatchCmdLineSwitch(const WideString& param, const WideString& switchName, const TSysCharSet& chars,
                            bool ignoreCase, WideString& value)
{
    if (param.empty())
        return false;
    if (!chars.Empty() && !chars.Contains(static_cast<unsigned>(param[0])))
        return false;
    // The whole switch must follow the first character: "-" or "-Make" alone is no switch.
    std::wstring_view rest = std::wstring_view(param).substr(1);
    if (rest.size() < switchName.size())
        return false;
    // Only the start is compared: for the switch "Make", "-MakeAll" matches and value becomes
    // "All", while "-Make" gives an empty value.
    std::wstring_view head = rest.substr(0, switchName.size());
    int cmp = ignoreCase ? WideCompareText(head, switchName) : WideCompareStr(head, switchName);
    if (cmp != 0)
        return false;
    value = WideString(rest.substr(switchName.size()));
    return true;
}

bool WideFindCmdLineSwitch(const WideString& switchName, const TSysCharSet& chars, bool ignoreCase, WideString& value)
{
    int count = WideParamCount();
    // Parameter 0, the program's name, is passed over, and the first match wins over later ones.
    for (int i = 1; i <= count; ++i)
        if (WideMatchCmdLineSwitch(WideParamStr(i), switchName, chars, ignoreCase, value))
            return true;
    return false;
}

AnsiString AppFilePath(const AnsiString& name)
{
    // The folder is cut off in wide form so that only real backslashes count. C:\App\x.exe with
    // the name "Data" gives C:\App\Data.
    WideString program = AnsiToWide(ParamStr(0));
    return WideToAnsi(WideIncludeTrailingPathDelimiter(WideExtractFileDir(program))) + name;
}

void AppSubFolderPath(const AnsiString& subDir, const AnsiString& name, AnsiString& dirPath, AnsiString& filePath)
{
    dirPath = AppFilePath(subDir);
    // dirPath itself gets no added backslash: "Data" and "a.ini" give C:\App\Data and
    // C:\App\Data\a.ini. With an empty subDir it already ends in one, and no second is added.
    filePath = IncludeTrailingDelimiterA(dirPath) + name;
}
