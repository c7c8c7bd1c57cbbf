// The languages in real second processes: the export run of the product and of a program that
// fails to write, command lines of hosts that never export, the language manager's place in the
// program's end, and language messages with junk parameters from another process.
#include "PumpMessages.h"
#include "LangTestForms.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::wstring WindowText(HWND wnd)
{
    wchar_t text[1024] = {};
    GetWindowTextW(wnd, text, 1024);
    return text;
}

// The text of a message box (its static text control).
std::wstring BoxText(HWND box)
{
    wchar_t text[2048] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 2048);
    return text;
}

// Runs program in folder with the arguments, waits for the message box its main thread shows,
// hands over its caption and text, presses OK and returns the exit code (STILL_ACTIVE when it
// did not end).
DWORD RunWithBox(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                 std::wstring& caption, std::wstring& text)
{
    wchar_t saved[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    SetCurrentDirectoryW(folder.c_str());   // the child starts in the folder
    TChildProcess child(program, L"\"" + program + L"\" " + arguments);
    SetCurrentDirectoryW(saved);
    if (!child.Started())
        return STILL_ACTIVE;
    HWND box = DialogOf(GetThreadId(child.MainThread()), 30000);
    if (!box)
        return STILL_ACTIVE;
    caption = WindowText(box);
    text = BoxText(box);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    return child.WaitForExit(30000) ? child.ExitCode() : STILL_ACTIVE;
}

std::vector<std::string> Lines(const std::string& output)
{
    std::vector<std::string> lines;
    std::stringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
    return lines;
}

} // namespace

TEST(ExportRun, TheProductWritesTheFileShowsTheBoxAndEnds)
{
    TTempFolder folder;
    std::wstring caption, text;
    DWORD code = RunWithBox(TestProgramFolder() + L"WebBrowser.exe", L"/MakeLangRes:lang.dat", folder.Path(),
                            caption, text);
    EXPECT_EQ(caption, L"Information");
    EXPECT_EQ(text, L"Make language resource file successfully complete.\r\nlang.dat");
    EXPECT_EQ(code, 0u);
    std::string bytes = ReadFileBytes(folder.Path() + L"lang.dat");
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("<frmWebPage Caption=\"Quillmoor Embedded Web\""), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Hint=\"Popular Sites\""), std::string::npos);
}

TEST(ExportRun, AFileThatCannotBeWrittenIsReportedAsAnError)
{
    TTempFolder folder;
    folder.WriteFile(L"old.dat", "earlier");
    HANDLE locked = CreateFileW((folder.Path() + L"old.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    std::wstring caption, text;
    DWORD code = RunWithBox(TestProgramFolder() + L"languages_child.exe", L"-MakeFormRes:old.dat",
                            folder.Path(), caption, text);
    CloseHandle(locked);
    EXPECT_EQ(caption, L"Error");
    EXPECT_EQ(text.rfind(L"Cannot create file \"" + folder.Path() + L"old.dat\".", 0), 0u) << WideToAnsi(text);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(ReadFileBytes(folder.Path() + L"old.dat"), "earlier");
}

TEST(ExportRun, AHostsCommandLineNeverExportsAPlainOneDoes)
{
    // %s stands for the file the switch names. A host's command line (or a new instance's)
    // begins with the host window's number and carries text a web page chose: quoted naively by
    // the host, a cookie value can become an argument of its own anywhere after the first.
    struct Case {
        const char* name;
        const wchar_t* arguments;
        bool exports;
    };
    const Case cases[] = {
        {"start URL", L"0 0 \"/MakeLangRes:%s\"", false},
        {"host tag", L"1234 \"/MakeLangRes:%s\"", false},
        {"a cookie split off", L"0 0 \"http://a/WBCOOKIEk=\" \"/MakeLangRes:%s\" \"\" s.ini", false},
        {"fifth, the number in blanks", L"\" 12 \" 0 about:blank s.ini \"-MakeFormRes:%s\"", false},
        {"alone", L"\"/MakeLangRes:%s\"", true},
        {"fourth after a word", L"word 0 about:blank \"/MakeLangRes:%s\"", true},
    };
    const std::wstring exe = TestProgramFolder() + L"languages_child.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder folder;
        const std::wstring file = folder.Path() + L"thesis.docx";
        std::wstring arguments = c.arguments;
        arguments.replace(arguments.find(L"%s"), 2, file);
        if (c.exports) {
            std::wstring caption, text;
            EXPECT_EQ(RunWithBox(exe, arguments, folder.Path(), caption, text), 0u);
            EXPECT_EQ(text, L"Make language resource file successfully complete.\r\n" + file);
            EXPECT_NE(ReadFileBytes(file).find("<LangForm"), std::string::npos);
        } else {
            TChildResult r = RunChild(exe, L"\"" + exe + L"\" " + arguments, 20000);
            ASSERT_TRUE(r.Started) << "start error " << r.StartError;
            EXPECT_FALSE(r.TimedOut);
            EXPECT_EQ(r.ExitCode, 3u);
            EXPECT_EQ(Lines(r.Output), std::vector<std::string>{"no export"});
            EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
        }
    }
}

TEST(LanguageManagerEnd, FreedAfterTheFormsBeforeTheExitHook)
{
    TLanguageFolder folder;
    folder.Write(L"order.dat", LanguageFile(R"(Id="OR" name="Order")", "<Strings><Text>translated</Text></Strings>"));
    const std::wstring exe = TestProgramFolder() + L"languages_child.exe";
    TChildResult r = RunChild(exe, L"\"" + exe + L"\" order \"" + folder.Path() + L"*.dat\"");
    ASSERT_TRUE(r.Started) << "start error " << r.StartError;
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    EXPECT_EQ(Lines(r.Output), (std::vector<std::string>{"form destroyed, text translated: manager alive",
                                                         "exit hook: manager freed", "unit end: manager freed"}));
}

TEST(LanguageMessages, JunkParametersFromAnotherProcessAreNotUsed)
{
    TOwned<TLangTestForm> form(NewTestForm());
    HWND wnd = form->Handle();
    TMessageRecorder recorder(form.get());
    int received = 0;
    int trusted = 0;
    recorder.Answer = [&](TControl* control, TMessage& m) {
        if (control != form.get())
            return;
        ++received;
        TObject* obj;
        TLanguageItem* item;
        if (LanguageChangedItem(m) || LanguageQueryOf(m, obj, item))
            ++trusted;
    };
    const std::wstring exe = TestProgramFolder() + L"languages_child.exe";
    TChildProcess child(exe, L"\"" + exe + L"\" send " + std::to_wstring(reinterpret_cast<LONG_PTR>(wnd)));
    ASSERT_TRUE(child.Started()) << "start error " << child.StartError();
    // Sent messages are handled while this thread pumps; the posted ones follow.
    EXPECT_TRUE(PumpUntil([&] { return !child.Running() && received >= 20; }, 30000));
    EXPECT_EQ(child.ExitCode(), 0u);
    EXPECT_EQ(received, 20);
    EXPECT_EQ(trusted, 0);
    // Nothing was broadcast or set.
    EXPECT_TRUE(recorder.Names(CM_SKINCHANGED).empty());
    EXPECT_EQ(form->Caption(), "Original form");
}
