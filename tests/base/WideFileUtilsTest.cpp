// Wide file, path, folder-search and command-line routines, in the wide form and, with IsWinNT
// forced off, in the ANSI fall-back form.
#include "WideFileUtils.h"

#include "ChildProcess.h"
#include "Classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Makes the routines take their ANSI branch for the life of the object.
class TForcedSystemKind {
public:
    // FSaved is initialized before the body changes the flag, so objects that are nested restore
    // the values in reverse order.
    explicit TForcedSystemKind(bool winNT) : FSaved(IsWinNT) { IsWinNT = winNT; }
    ~TForcedSystemKind() { IsWinNT = FSaved; }

private:
    bool FSaved;
};

std::string Utf8(const WideString& s)
{
    return UTF8Encode(s);
}

// Runs the routines once in each form: "Wide" and "Ansi".
class BothForms : public testing::TestWithParam<bool> {
protected:
    // Being a member, it is built before the test body and destroyed after it, so the flag is
    // restored even when an ASSERT leaves the test early.
    TForcedSystemKind FForm{GetParam()};
};

std::string FormName(const testing::TestParamInfo<bool>& info)
{
    return info.param ? "Wide" : "Ansi";
}

} // namespace

// The plain TEST cases below do not force the flag, so they take the wide form only if this
// starting value is true.
TEST(WideFileUtils, WineIsAnNTFamilySystem)
{
    EXPECT_TRUE(IsWinNT);
}

// ---------------------------------------------------------------------------------------------
// Paths

TEST(WideFileUtils, PathRoutines)
{
    struct Case {
        const wchar_t* in;
        const wchar_t* path;      // WideExtractFilePath
        const wchar_t* dir;       // WideExtractFileDir
        const wchar_t* trailing;  // WideIncludeTrailingPathDelimiter
    };
    // The path part runs through the last backslash or colon: in "C:\dir\a.dat" that is character
    // 7, giving "C:\dir\". The folder form also drops that backslash, except where it belongs to a
    // root: "C:\" stays whole, because "C:" would mean the current folder of the drive. Adding a
    // delimiter never doubles one, yet turns an empty text into "\".
    const Case cases[] = {
        {L"C:\\dir\\a.dat", L"C:\\dir\\", L"C:\\dir", L"C:\\dir\\a.dat\\"},
        {L"C:\\a.dat", L"C:\\", L"C:\\", L"C:\\a.dat\\"},
        {L"C:\\", L"C:\\", L"C:\\", L"C:\\"},
        {L"C:", L"C:", L"C:", L"C:\\"},
        {L"C:file", L"C:", L"C:", L"C:file\\"},
        {L"C:\\dir\\", L"C:\\dir\\", L"C:\\dir", L"C:\\dir\\"},
        {L"\\\\", L"\\\\", L"\\\\", L"\\\\"},
        {L"\\\\server\\share\\f.txt", L"\\\\server\\share\\", L"\\\\server\\share", L"\\\\server\\share\\f.txt\\"},
        {L"\\\\server\\share", L"\\\\server\\", L"\\\\server", L"\\\\server\\share\\"},
        {L"\\a.dat", L"\\", L"\\", L"\\a.dat\\"},
        {L"Languages\\*.dat", L"Languages\\", L"Languages", L"Languages\\*.dat\\"},
        {L"..\\up\\x", L"..\\up\\", L"..\\up", L"..\\up\\x\\"},
        {L"a.dat", L"", L"", L"a.dat\\"},
        {L"", L"", L"", L"\\"},
        {L"D:\\Языки\\日本語.dat", L"D:\\Языки\\", L"D:\\Языки", L"D:\\Языки\\日本語.dat\\"},
        {L"C:/dir/a.dat", L"C:", L"C:", L"C:/dir/a.dat\\"},   // only the backslash delimits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.in));
        EXPECT_EQ(WideExtractFilePath(c.in), c.path);
        EXPECT_EQ(WideExtractFileDir(c.in), c.dir);
        EXPECT_EQ(WideIncludeTrailingPathDelimiter(c.in), c.trailing);
    }
}

TEST(WideFileUtils, DelimiterPositions)
{
    // Positions count from 1 and 0 means not found. In "C:\dir\a" the delimiters stand at 2, 3 and
    // 7, and the last one wins.
    EXPECT_EQ(WideLastDelimiter(L"\\:", L"C:\\dir\\a"), 7);
    EXPECT_EQ(WideLastDelimiter(L"\\:", L"C:a"), 2);
    EXPECT_EQ(WideLastDelimiter(L"\\", L"abc"), 0);
    EXPECT_EQ(WideLastDelimiter(L"\\", L""), 0);
    // A character with code 0 never matches, even when it is among the delimiters.
    EXPECT_EQ(WideLastDelimiter(std::wstring_view(L"\\\0", 2), std::wstring_view(L"a\\b\0c", 5)), 2);

    struct Case {
        const wchar_t* s;
        int index;
        bool expected;
    };
    // The index also counts from 1. In "C:\" the backslash is at 3, while 0, negative values and
    // 4, one past the end, give false instead of reading outside the text.
    const Case cases[] = {{L"C:\\", 3, true}, {L"C:\\", 2, false}, {L"C:\\", 4, false}, {L"\\", 0, false},
                          {L"\\", 1, true},   {L"", 1, false},     {L"a\\", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.s) + " at " + std::to_string(c.index));
        EXPECT_EQ(WideIsPathDelimiter(c.s, c.index), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// The command line

namespace {

// Splits a whole line by calling GetNextParam from where the previous call stopped. An empty token
// is the only end mark, which works because empty quoted pairs between tokens are skipped and
// never returned.
std::vector<WideString> Tokens(const WideString& commandLine)
{
    std::vector<WideString> out;
    // The pointer walks inside commandLine's own buffer, so that string must stay alive and
    // unchanged until the loop ends.
    const wchar_t* p = commandLine.c_str();
    for (;;) {
        WideString t;
        p = GetNextParam(p, t);
        if (t.empty())
            return out;
        out.push_back(t);
    }
}

} // namespace

TEST(WideFileUtils, CommandLineTokens)
{
    const WideString longToken(5000, L'x');
    struct Case {
        WideString line;
        std::vector<WideString> tokens;
    };
    // Quotes only switch the meaning of blanks and are dropped from the result: ab"c d"e becomes
    // the single token "abc de". Outside quotes, tabs and line breaks separate tokens just as
    // spaces do. A missing closing quote lets the run go on to the end of the line.
    const Case cases[] = {
        {L"prog", {L"prog"}},
        {L"  prog   a\tb\r\nc  ", {L"prog", L"a", L"b", L"c"}},
        {L"prog \"\" a", {L"prog", L"a"}},                        // the empty pair is skipped
        {L"prog \"\" a \"\" b", {L"prog", L"a", L"b"}},
        {L"prog \"\"\"\" a", {L"prog", L"a"}},                    // two pairs in a row
        {L"prog a\"\"b", {L"prog", L"ab"}},                        // inside a token it is an empty run
        {L"prog \"C:\\Program Files\\x\" -s", {L"prog", L"C:\\Program Files\\x", L"-s"}},
        {L"prog ab\"c d\"e", {L"prog", L"abc de"}},
        {L"prog \"tab\there\"", {L"prog", L"tab\there"}},         // a quoted run keeps control characters
        {L"prog \"unterminated run  to the end", {L"prog", L"unterminated run  to the end"}},
        {L"prog a\"b", {L"prog", L"ab"}},
        {L"\"C:\\My Apps\\p.exe\" 1", {L"C:\\My Apps\\p.exe", L"1"}},
        {L"prog Язык 日本", {L"prog", L"Язык", L"日本"}},
        // A token longer than any fixed buffer stays one parameter.
        {L"prog " + longToken + L" next", {L"prog", longToken, L"next"}},
        {L"prog \"" + longToken + L" q\" next", {L"prog", longToken + L" q", L"next"}},
        {L"", {}},
        {L"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.line.substr(0, 60)));
        EXPECT_EQ(Tokens(c.line), c.tokens);
    }
}

TEST(WideFileUtils, SwitchMatching)
{
    const TSysCharSet dashes{'-', '/'};
    struct Case {
        const wchar_t* param;
        const wchar_t* switchName;
        bool useChars;
        bool ignoreCase;
        bool matches;
        const wchar_t* value;
    };
    // The first character is checked against the set, or accepted unseen when the set is empty,
    // and the name is compared from the second one. What follows the name is the value, separator
    // included: "-MakeLangRes:C:\out.dat" gives ":C:\out.dat". A longer word therefore matches as
    // well, with "X" left as its value.
    const Case cases[] = {
        {L"-MakeLangRes", L"MakeLangRes", true, true, true, L""},
        {L"/makelangres", L"MakeLangRes", true, true, true, L""},
        {L"-MakeLangRes:C:\\out.dat", L"MakeLangRes", true, true, true, L":C:\\out.dat"},
        {L"/makelangresX", L"MakeLangRes", true, true, true, L"X"},
        {L"/makelangres", L"MakeLangRes", true, false, false, L""},   // case respected
        {L"-MakeLangRes", L"MakeLangRes", true, false, true, L""},
        {L"-", L"MakeLangRes", true, true, false, L""},               // a bare prefix is no switch
        {L"-Make", L"MakeLangRes", true, true, false, L""},           // nor a shorter text
        {L"-MakeFormRes", L"MakeLangRes", true, true, false, L""},
        {L"+MakeLangRes", L"MakeLangRes", true, true, false, L""},    // not a switch character
        {L"MakeLangRes", L"MakeLangRes", false, true, false, L""},    // the first character never compares
        {L"xMakeLangRes", L"MakeLangRes", false, true, true, L""},    // any first character passes
        {L"\u2212MakeLangRes", L"MakeLangRes", true, true, false, L""},  // above 255: never in the set
        {L"\u2212MakeLangRes", L"MakeLangRes", false, true, true, L""},
        {L"", L"MakeLangRes", false, true, false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.param));
        // The marker text tells two results apart: a match with nothing after the name must write
        // an empty value, while a failed match must leave the caller's variable alone.
        WideString value = L"untouched";
        bool matched = WideMatchCmdLineSwitch(c.param, c.switchName, c.useChars ? dashes : TSysCharSet{},
                                              c.ignoreCase, value);
        EXPECT_EQ(matched, c.matches);
        EXPECT_EQ(value, c.matches ? WideString(c.value) : WideString(L"untouched"));
    }
}

namespace {

// The child prints what the routines read from its real command line, one line each.
std::string ChildReport(const std::wstring& args, bool ansi = false)
{
    std::wstring exe = TestProgramFolder() + L"base_params_child.exe";
    // The child is a separate process that IsWinNT in this one cannot reach, so the ANSI form is
    // asked for through an environment variable that the child reads at its start.
    std::vector<std::pair<std::wstring, std::wstring>> env;
    if (ansi)
        env.emplace_back(L"KV_FORCE_ANSI", L"1");
    // The program's name goes first on the line, quoted in case its folder contains blanks. It is
    // parameter 0 and so is missing from the reported count.
    TChildResult r = RunChild(exe, L"\"" + exe + L"\" " + args, 30000, env);
    // These checks do not stop the function, so after a failed start the caller still compares the
    // output and reports the arguments in its trace.
    EXPECT_TRUE(r.Started) << "start error " << r.StartError;
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    return r.Output;
}

} // namespace

TEST(WideFileUtils, ParametersOfARealCommandLine)
{
    const std::string longToken(5000, 'y');
    struct Case {
        std::wstring args;
        std::string report;   // count, parameters 1 to count + 1, then the MakeLangRes switch
    };
    // Each report goes one parameter past the count, to show that reading beyond the last one
    // gives an empty text. For "" a the empty pair is skipped, so the count is 1, p1 is "a" and p2
    // is empty.
    const Case cases[] = {
        {L"", "count=0\np1=\nswitch=no\n"},
        {L"\"\" a", "count=1\np1=a\np2=\nswitch=no\n"},
        {L"\"\" a \"\" b", "count=2\np1=a\np2=b\np3=\nswitch=no\n"},
        {L"123 7 \"http://x.test/a b\" \"C:\\My Settings\\s.ini\"",
         "count=4\np1=123\np2=7\np3=http://x.test/a b\np4=C:\\My Settings\\s.ini\np5=\nswitch=no\n"},
        {L"/makelangres:\"C:\\out dir\\l.dat\" -", "count=2\np1=/makelangres:C:\\out dir\\l.dat\np2=-\np3=\nswitch=yes :C:\\out dir\\l.dat\n"},
        {L"- -Make -MakeLang", "count=3\np1=-\np2=-Make\np3=-MakeLang\np4=\nswitch=no\n"},
        {L"0 0 " + std::wstring(longToken.begin(), longToken.end()) + L" s.ini",
         "count=4\np1=0\np2=0\np3=" + longToken + "\np4=s.ini\np5=\nswitch=no\n"},
    };
    // Seven command lines in two forms start fourteen child processes, each with its own time
    // limit of 30 seconds.
    for (bool ansi : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((ansi ? "ansi: " : "wide: ") + Utf8(c.args.substr(0, 60)));
            EXPECT_EQ(ChildReport(c.args, ansi), c.report);
        }
    }
}

TEST(WideFileUtils, ParametersOutsideTheAnsiCodePage)
{
    // Only the wide form is run, as the ANSI code page cannot hold these letters. The child writes
    // UTF-8, so the narrow literal here has to be compiled as UTF-8 for the comparison to hold.
    EXPECT_EQ(ChildReport(L"Язык \"日本 語\""), "count=2\np1=Язык\np2=日本 語\np3=\nswitch=no\n");
}

TEST(WideFileUtils, ProgramFileName)
{
    wchar_t expected[4096];
    // The system is asked directly, for a reference that does not depend on the routines under
    // test. The result n leaves out the terminating 0, so the string built from it has the exact
    // length.
    DWORD n = GetModuleFileNameW(nullptr, expected, 4096);
    for (bool winNT : {true, false}) {
        TForcedSystemKind form(winNT);
        EXPECT_EQ(WideGetModuleFileName(nullptr), WideString(expected, n));
        EXPECT_EQ(WideParamStr(0), WideString(expected, n));
    }
    // A handle that belongs to no module gives an empty text instead of an error or leftover
    // buffer contents.
    EXPECT_EQ(WideGetModuleFileName(reinterpret_cast<HMODULE>(static_cast<INT_PTR>(0x10))), L"");

    WideString folder = WideExtractFilePath(WideString(expected, n));
    // The folder already ends with a backslash, so the name is appended directly.
    EXPECT_EQ(AppFilePath("Skin"), WideToAnsi(folder) + "Skin");
    AnsiString dir, file;
    AppSubFolderPath("Skin", "ENG", dir, file);
    EXPECT_EQ(dir, WideToAnsi(folder) + "Skin");
    EXPECT_EQ(file, WideToAnsi(folder) + "Skin\\ENG");
    // A subfolder given with its own trailing backslash must not end up with two: "Skin\" and
    // "ENG" still join to "Skin\ENG".
    AppSubFolderPath("Skin\\", "ENG", dir, file);
    EXPECT_EQ(file, WideToAnsi(folder) + "Skin\\ENG");
}

// ---------------------------------------------------------------------------------------------
// Files and folders

TEST_P(BothForms, FilesAndFolders)
{
    TTempFolder temp;
    WideString root = temp.Path();
    WideString file = temp.WriteFile(L"a.txt", "hello");

    EXPECT_TRUE(WideFileExists(file));
    EXPECT_FALSE(WideDirectoryExists(file));
    EXPECT_TRUE(WideDirectoryExists(root));
    // The folder path ends with a backslash, and cutting it off here shows that a folder is found
    // in both spellings.
    EXPECT_TRUE(WideDirectoryExists(root.substr(0, root.size() - 1)));
    EXPECT_FALSE(WideFileExists(root));
    // The value -1 stands for a failed query. Its bits are all set, the folder bit too, so it must
    // be ruled out before any attribute is tested.
    EXPECT_EQ(WideFileGetAttr(root + L"missing"), -1);
    EXPECT_FALSE(WideFileExists(root + L"missing"));
    EXPECT_FALSE(WideDirectoryExists(root + L"missing"));

    EXPECT_TRUE(WideCreateDir(root + L"sub"));
    EXPECT_TRUE(WideDirectoryExists(root + L"sub"));
    EXPECT_FALSE(WideCreateDir(root + L"sub"));            // exists already
    EXPECT_FALSE(WideCreateDir(root + L"no\\such\\dir"));  // parents are never made
    EXPECT_FALSE(WideDirectoryExists(root + L"no"));

    HANDLE h = WideFileCreate(root + L"new.bin");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(h, "abc", 3, &done, nullptr);
    // The first handle is closed before the file is created again, so the result does not depend
    // on how WideFileCreate shares an open file.
    CloseHandle(h);
    h = WideFileCreate(root + L"new.bin");   // an existing file is emptied
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    EXPECT_EQ(WideFileCreate(root + L"no\\such.bin"), INVALID_HANDLE_VALUE);
    // The routine must leave the system's error code in place for its caller. A missing folder and
    // a missing file in an existing folder give different codes, which the two failures here tell
    // apart.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(WideFileOpen(root + L"missing", fmOpenRead), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(WideFileUtils, NamesOutsideTheAnsiCodePage)
{
    TTempFolder temp;
    WideString dir = temp.Path() + L"Языки 日本";
    ASSERT_TRUE(WideCreateDir(dir));
    EXPECT_TRUE(WideDirectoryExists(dir));
    WideString file = WideIncludeTrailingPathDelimiter(dir) + L"файл.dat";
    HANDLE h = WideFileCreate(file);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(WideFileExists(file));
    // A path that is already complete comes back unchanged, with its letters intact.
    EXPECT_EQ(WideExpandFileName(file), file);

    TSearchRecW f;
    // The mask 47 is 32 + 8 + 4 + 2 + 1. It lacks 16, the folder bit, so only files can match.
    ASSERT_EQ(WideFindFirst(WideIncludeTrailingPathDelimiter(dir) + L"*.dat", 47, f), 0);
    EXPECT_EQ(f.Name, L"файл.dat");
    WideFindClose(f);
}

TEST_P(BothForms, OpenModesShareAsAsked)
{
    TTempFolder temp;
    WideString file = temp.WriteFile(L"shared.txt", "data");
    struct Case {
        WORD first;
        WORD second;
        bool secondOpens;
    };
    // The second open always denies nothing, so only the first handle's sharing decides. For
    // example, a reader that denies writing lets another reader in but refuses a writer. Compat
    // mode behaves like exclusive here: even a second reader is refused.
    const Case cases[] = {
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
        {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
        {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
        {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
        {fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
        {fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        HANDLE a = WideFileOpen(file, c.first);
        // Without the first handle open, the second result would say nothing about sharing, so the
        // test stops here.
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = WideFileOpen(file, c.second);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens);
        if (b != INVALID_HANDLE_VALUE)
            CloseHandle(b);
        // Both handles have to be closed before the next case, since a leftover exclusive one
        // would make its first open fail.
        CloseHandle(a);
    }
    // The access part decides what the handle may do.
    HANDLE r = WideFileOpen(file, fmOpenRead | fmShareDenyNone);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    // Sharing that denies nothing does not widen the handle's own access: opened for reading only,
    // it must refuse the write.
    EXPECT_FALSE(WriteFile(r, "x", 1, &done, nullptr));
    CloseHandle(r);
}

TEST_P(BothForms, ExpandFileName)
{
    wchar_t cwd[4096];
    DWORD n = GetCurrentDirectoryW(4096, cwd);
    // The current folder may be a drive root that already ends with a backslash, so the delimiter
    // is added by the routine that never doubles it.
    WideString current = WideIncludeTrailingPathDelimiter(WideString(cwd, n));
    EXPECT_EQ(WideExpandFileName(L"a.dat"), current + L"a.dat");
    // The ".." removes "x" and the "." disappears, leaving "C:\y\z.dat". None of these folders has
    // to exist, because only the text is worked on.
    EXPECT_EQ(WideExpandFileName(L"C:\\x\\..\\y\\.\\z.dat"), L"C:\\y\\z.dat");
    EXPECT_EQ(WideExpandFileName(L"C:\\x\\"), L"C:\\x\\");
    // A full path longer than the first buffer comes back whole in the wide form; the ANSI
    // system calls refuse paths that long, which gives an empty text, never a cut path.
    WideString deep = L"C:\\" + WideString(700, L'd') + L"\\" + WideString(700, L'e') + L"\\f.dat";
    // The full path above has 3 + 700 + 1 + 700 + 6 = 1410 characters. This one has 1506 even
    // before the current folder is put in front.
    WideString relative = WideString(1500, L'r') + L"\\g.dat";
    EXPECT_EQ(WideExpandFileName(deep), IsWinNT ? deep : L"");
    EXPECT_EQ(WideExpandFileName(relative), IsWinNT ? current + relative : L"");
}

TEST_P(BothForms, FullPathNameReportsTheSizeItNeeds)
{
    wchar_t small[8] = {};
    // The result has two meanings. With a buffer that is too small it is the size to allocate, 19
    // with the terminating 0; with one that is large enough it is the length written, 18 without
    // it. A caller has to compare it with the buffer size.
    DWORD needed = WideGetFullPathName(L"C:\\folder\\file.dat", 8, small, nullptr);
    EXPECT_EQ(needed, 19u);   // the 18 characters and the terminating 0
    wchar_t buffer[64];
    wchar_t* filePart = nullptr;
    EXPECT_EQ(WideGetFullPathName(L"C:\\folder\\file.dat", 64, buffer, &filePart), 18u);
    EXPECT_STREQ(buffer, L"C:\\folder\\file.dat");
    ASSERT_NE(filePart, nullptr);
    // The pointer leads into the buffer itself, just after the last backslash, so it is valid only
    // as long as the buffer is.
    EXPECT_STREQ(filePart, L"file.dat");
}

// ---------------------------------------------------------------------------------------------
// Folder search

namespace {

// Collects the names in a set, because the order in which a folder search returns them is up to
// the file system. The code that ended the search goes to endCode, so callers can tell a normal
// end from a failure.
std::set<WideString> FindAll(const WideString& pattern, Integer attr, Integer& endCode)
{
    std::set<WideString> names;
    TSearchRecW f;
    Integer r = WideFindFirst(pattern, attr, f);
    while (r == 0) {
        names.insert(f.Name);
        r = WideFindNext(f);
    }
    endCode = r;
    // The close runs after a failed first search too, when there is no open handle, and must leave
    // the record marked as closed either way.
    WideFindClose(f);
    EXPECT_EQ(f.FindHandle, INVALID_HANDLE_VALUE);
    return names;
}

} // namespace

TEST_P(BothForms, FolderSearch)
{
    TTempFolder temp;
    WideString root = temp.Path();
    temp.WriteFile(L"a.dat", "12345");
    temp.WriteFile(L"b.dat", "");
    temp.WriteFile(L"other.txt", "");
    WideString hidden = temp.WriteFile(L"h.dat", "");
    // This replaces all attributes instead of adding one, so the file is left with the hidden bit
    // alone.
    SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN);
    CreateDirectoryW((root + L"folder.dat").c_str(), nullptr);

    struct Case {
        Integer attr;
        std::set<WideString> names;
    };
    // The mask names the special kinds to admit besides plain files; it is not a filter for them.
    // That is why faDirectory still returns a.dat and b.dat and adds folder.dat, while h.dat
    // appears only when the hidden bit is in the mask.
    const Case cases[] = {
        {47, {L"a.dat", L"b.dat", L"h.dat"}},   // what the language list asks: no folders
        {0, {L"a.dat", L"b.dat"}},              // plain files only: hidden ones skipped too
        {faArchive, {L"a.dat", L"b.dat"}},
        {faDirectory, {L"a.dat", L"b.dat", L"folder.dat"}},
        {faDirectory | faHidden, {L"a.dat", L"b.dat", L"folder.dat", L"h.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        Integer end = 0;
        EXPECT_EQ(FindAll(root + L"*.dat", c.attr, end), c.names);
        // The variable is filled by the search on the previous line, so this check has to come
        // second.
        EXPECT_EQ(end, static_cast<Integer>(ERROR_NO_MORE_FILES));
    }

    TSearchRecW f;
    ASSERT_EQ(WideFindFirst(root + L"a.dat", 47, f), 0);
    EXPECT_EQ(f.Name, L"a.dat");
    EXPECT_EQ(f.Size, 5);
    EXPECT_EQ(f.Attr & faDirectory, 0);
    // The record keeps the kinds that were not asked for. With 47 only the folder bit is left
    // over.
    EXPECT_EQ(f.ExcludeAttr, faDirectory);
    FILETIME local;
    WORD date = 0, time = 0;
    FileTimeToLocalFileTime(&f.FindData.ftLastWriteTime, &local);
    FileTimeToDosDateTime(&local, &date, &time);
    // The expected stamp is the local time in DOS form, the date in the upper 16 bits and the time
    // in the lower 16. The conversion to local time has to come first, since the file system's own
    // stamp is in UTC.
    EXPECT_EQ(f.Time, static_cast<Integer>((static_cast<DWORD>(date) << 16) | time));
    // Days and months count from 1, so a real date is never 0. This rules out a match of two zeros
    // after failed conversions.
    EXPECT_NE(date, 0);
    // The end of the folder leaves the search open for the caller to close, once.
    EXPECT_EQ(WideFindNext(f), static_cast<Integer>(ERROR_NO_MORE_FILES));
    EXPECT_NE(f.FindHandle, INVALID_HANDLE_VALUE);
    WideFindClose(f);
    EXPECT_EQ(f.FindHandle, INVALID_HANDLE_VALUE);
    // A second close finds the record already marked as closed and must leave it so.
    WideFindClose(f);
    EXPECT_EQ(f.FindHandle, INVALID_HANDLE_VALUE);
}

TEST_P(BothForms, FolderSearchWithoutMatch)
{
    TTempFolder temp;
    WideString root = temp.Path();
    CreateDirectoryW((root + L"only").c_str(), nullptr);
    CreateDirectoryW((root + L"folders").c_str(), nullptr);

    TSearchRecW none;
    // Here nothing fits the pattern at all, so the system's own "file not found" comes back, not
    // the code for a search that ran out.
    EXPECT_EQ(WideFindFirst(root + L"*.zzz", 47, none), static_cast<Integer>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(none.FindHandle, INVALID_HANDLE_VALUE);

    // Only folders (and "." and ".."): the search ends at once and is closed.
    TSearchRecW folders;
    // Entries do fit this pattern, but each is a folder and is skipped until the list ends, hence
    // the other code. As the first call failed, the routine closes the handle itself and the
    // caller has nothing to release.
    EXPECT_EQ(WideFindFirst(root + L"*", 47, folders), static_cast<Integer>(ERROR_NO_MORE_FILES));
    EXPECT_EQ(folders.FindHandle, INVALID_HANDLE_VALUE);

    TSearchRecW missing;
    // Only failure is required when the folder itself is missing, without fixing the code.
    EXPECT_NE(WideFindFirst(root + L"nofolder\\*.dat", 47, missing), 0);
    EXPECT_EQ(missing.FindHandle, INVALID_HANDLE_VALUE);
}

// Only the TEST_P cases on BothForms are doubled this way; the plain TEST cases in between run
// once.
INSTANTIATE_TEST_SUITE_P(WideFileUtils, BothForms, testing::Bool(), FormName);
