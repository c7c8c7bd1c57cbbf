// The W3C XML conformance suite's xmltest cases through xmlcheck.exe, and every file of the
// suite through the parser. The suite is put beside the test program by the test set-up
// (tools/fetch-xml-suite); without it these cases fail.
#include "KVxmldom.h"
#include "WideFileUtils.h"
#include "XMLTestUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

// Where this parser knowingly differs from XML 1.0: it reads no DTD and checks names,
// references and a few separators only. Each row: the reason, then the cases it covers.
struct TDeviation {
    // Shown in the failure text when a listed case turns out to behave as XML 1.0 asks.
    const char* reason;
    // Ids parted by blanks. The literals of a row are joined by the compiler, so each piece but
    // the last must end in a blank; otherwise two ids fuse into one that matches no case.
    const char* cases;
};
// The table is checked both ways: a listed valid case must be rejected and a listed not-wf case
// must load. A parser change that ends a deviation therefore fails CheckCases until the id is
// taken out here. An id that names no case goes unnoticed.
const TDeviation Deviations[] = {
    {"the document type's internal subset is kept as text, not parsed or checked",
     "not-wf-sa-054 not-wf-sa-056 not-wf-sa-057 not-wf-sa-058 not-wf-sa-059 not-wf-sa-060 not-wf-sa-061 "
     "not-wf-sa-062 not-wf-sa-063 not-wf-sa-064 not-wf-sa-065 not-wf-sa-066 not-wf-sa-067 not-wf-sa-068 "
     "not-wf-sa-069 not-wf-sa-078 not-wf-sa-079 not-wf-sa-080 not-wf-sa-082 not-wf-sa-084 not-wf-sa-085 "
     "not-wf-sa-086 not-wf-sa-087 not-wf-sa-089 not-wf-sa-091 not-wf-sa-107 not-wf-sa-113 not-wf-sa-114 "
     "not-wf-sa-121 not-wf-sa-122 not-wf-sa-123 not-wf-sa-124 not-wf-sa-125 not-wf-sa-126 not-wf-sa-127 "
     "not-wf-sa-128 not-wf-sa-129 not-wf-sa-130 not-wf-sa-131 not-wf-sa-132 not-wf-sa-133 not-wf-sa-134 "
     "not-wf-sa-135 not-wf-sa-136 not-wf-sa-137 not-wf-sa-138 not-wf-sa-139 not-wf-sa-149 not-wf-sa-158 "
     "not-wf-sa-160 not-wf-sa-161 not-wf-sa-162 not-wf-sa-163 not-wf-sa-164 not-wf-sa-165 not-wf-sa-175 "
     "not-wf-sa-180 not-wf-sa-183 not-wf-sa-184 not-wf-not-sa-002"},
    {"external DTD subsets and entities are never read",
     "not-wf-not-sa-001 not-wf-not-sa-003 not-wf-not-sa-004 not-wf-not-sa-006 not-wf-not-sa-007 "
     "not-wf-not-sa-008 not-wf-not-sa-009"},
    {"entities declared in a document type are not expanded: a reference to one is undefined",
     "valid-sa-023 valid-sa-024 valid-sa-053 valid-sa-066 valid-sa-068 valid-sa-085 valid-sa-086 valid-sa-087 "
     "valid-sa-088 valid-sa-089 valid-sa-108 valid-sa-110 valid-sa-114 valid-sa-115 valid-sa-117 valid-sa-118 "
     "valid-not-sa-031 valid-ext-sa-001 valid-ext-sa-002 valid-ext-sa-003 valid-ext-sa-004 valid-ext-sa-005 "
     "valid-ext-sa-006 valid-ext-sa-007 valid-ext-sa-008 valid-ext-sa-009 valid-ext-sa-011 valid-ext-sa-012 "
     "valid-ext-sa-013 valid-ext-sa-014"},
    {"an attribute name must start with a letter or \"_\" here, not with \":\"", "valid-sa-012"},
    {"the document level takes any number of elements, text and CDATA sections in any order",
     "not-wf-sa-040 not-wf-sa-041 not-wf-sa-044 not-wf-sa-048 not-wf-sa-051 not-wf-sa-052 not-wf-sa-105 "
     "not-wf-sa-106"},
    {"an empty input loads as an empty document", "not-wf-sa-050"},
    {"unclosed elements at the end of the input simply end", "not-wf-sa-176"},
    {"what follows \"--\" inside a comment is dropped up to the next \">\"", "not-wf-sa-006 not-wf-sa-070"},
    {"text is not searched for \"]]>\"", "not-wf-sa-025 not-wf-sa-026 not-wf-sa-029"},
    {"characters are checked against the XML character class only in names and instruction data",
     "not-wf-sa-030 not-wf-sa-032 not-wf-sa-033 not-wf-sa-166 not-wf-sa-167 not-wf-sa-171 not-wf-sa-173 "
     "not-wf-sa-174 not-wf-sa-177"},
    {"a repeated attribute is kept twice; lookups find the first", "not-wf-sa-038"},
    {"attributes need no blank between them", "not-wf-sa-186"},
    {"the xml declaration's pseudo-attributes are read, not validated",
     "not-wf-sa-094 not-wf-sa-095 not-wf-sa-096 not-wf-sa-097 not-wf-sa-098 not-wf-sa-099 not-wf-sa-100 "
     "not-wf-sa-101 not-wf-sa-102 not-wf-sa-152"},
    {"an instruction named xml in any case is accepted anywhere",
     "not-wf-sa-147 not-wf-sa-148 not-wf-sa-150 not-wf-sa-151 not-wf-sa-154 not-wf-sa-155 not-wf-sa-156 "
     "not-wf-sa-157"},
};

// Turns the rows round, from one reason with many ids to one id with its reason, so that
// CheckCases can look up each case directly.
std::map<std::string, std::string> DeviationReasons()
{
    std::map<std::string, std::string> reasons;
    for (const TDeviation& d : Deviations) {
        std::istringstream ids(d.cases);
        std::string id;
        // Extraction skips any run of blanks. An id listed in two rows would end up with the later
        // row's reason.
        while (ids >> id)
            reasons[id] = d.reason;
    }
    return reasons;
}

// The name is appended directly, so TestProgramFolder has to end in a backslash; the result ends
// in one too, which the callers rely on.
WideString SuiteFolder() { return TestProgramFolder() + L"xmlconf\\"; }

struct TCase {
    std::string Id;
    // Only valid and not-wf lead to a verdict in CheckCases; cases of the other types must merely
    // run to a proper exit code.
    std::string Type;   // valid, invalid, not-wf, error
    WideString Uri;     // relative to the xmltest folder
};

// The xmltest cases, read with the document model itself.
std::vector<TCase> XmlTestCases()
{
    std::vector<TCase> cases;
    IPtr<IXMLDocumentNode> doc = LoadXMLDocumentFromFile(SuiteFolder() + L"xmltest\\xmltest.xml");
    // An unreadable case list gives no cases rather than an error; the count check in CheckCases
    // turns that into a failure.
    if (!doc)
        return cases;
    IPtr<IXMLNodeList> tests = doc->GetElementsByTagName(L"TEST");
    for (Integer i = 0; i < tests->Count(); ++i) {
        IPtr<IXMLNode> t = tests->Item(i);
        WideString uri = t->GetAttribute(L"URI");
        // The list writes its paths with "/", while CheckCases compares and opens them with "\".
        // So valid/sa/001.xml becomes valid\sa\001.xml.
        for (wchar_t& c : uri)
            if (c == L'/')
                c = L'\\';
        cases.push_back({WideToAnsi(t->GetAttribute(L"ID")), WideToAnsi(t->GetAttribute(L"TYPE")), uri});
    }
    return cases;
}

// Runs xmlcheck on every case whose file lies under the given folder of xmltest.
void CheckCases(const WideString& folder)
{
    // A failed ASSERT returns from this function only, which is why it must return void and why a
    // caller's loop goes on with its next folder.
    ASSERT_TRUE(WideFileExists(SuiteFolder() + L"xmltest\\xmltest.xml"))
        << "The XML conformance suite is missing from " << Narrow(SuiteFolder())
        << "; the test set-up (tools/fetch-xml-suite) puts it there.";
    std::vector<TCase> cases = XmlTestCases();
    // Guards against a case list that was read only in part, which would otherwise pass with few
    // cases.
    ASSERT_GT(cases.size(), 300u);
    std::map<std::string, std::string> deviations = DeviationReasons();
    WideString xmlcheck = TestProgramFolder() + L"xmlcheck.exe";
    int checked = 0;
    for (const TCase& tc : cases) {
        // rfind from position 0 can match only at the start, so this is a "starts with" test. The
        // folder must be spelt with backslashes, as the Uri is by now.
        if (tc.Uri.rfind(folder, 0) != 0)
            continue;
        ++checked;
        SCOPED_TRACE(tc.Id);
        WideString path = SuiteFolder() + L"xmltest\\" + tc.Uri;
        // Each case gets a process of its own, so a crash or hang of the parser cannot take the
        // test program down. The quotes keep a path with blanks in one argument.
        TChildResult r = RunChild(xmlcheck, L"xmlcheck \"" + path + L"\"", 60000);
        ASSERT_TRUE(r.Started) << "start error " << r.StartError;
        EXPECT_FALSE(r.TimedOut) << "hangs";
        // Exit code 0 means loaded and 1 means rejected. Any other code counts as a crash and ends
        // the run of this folder at this case.
        ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 1) << "exit code " << r.ExitCode << " (a crash)";
        bool loaded = r.ExitCode == 0;
        // The printed verdict has to agree with the exit code, so a process that ends with 1 for
        // another reason is noticed.
        EXPECT_EQ(r.Output.rfind(loaded ? "OK\n" : "ERROR ", 0), 0u) << r.Output;
        auto deviation = deviations.find(tc.Id);
        bool deviates = deviation != deviations.end();
        if (tc.Type == "valid") {
            // An unlisted case must load. For valid-sa-012, which is listed, deviates is true and
            // loaded must be false.
            EXPECT_EQ(loaded, !deviates) << (deviates ? "listed as a deviation (" + deviation->second + ") but loads"
                                                      : "a valid document is rejected: " + r.Output);
        } else if (tc.Type == "not-wf") {
            // The mirror image: an unlisted case must be rejected, while not-wf-sa-038, being
            // listed, must load.
            EXPECT_EQ(loaded, deviates) << (deviates ? "listed as a deviation (" + deviation->second + ") but rejected"
                                                     : "a not-well-formed document loads");
        }
    }
    // A misspelt folder would match no case and pass without having checked anything.
    EXPECT_GT(checked, 0);
}

// Appends the full path of each file below the folder, going down into subfolders. The folder must
// end in a backslash, since names and "*" are appended to it as they are.
void CollectFiles(const WideString& folder, std::vector<WideString>& files)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
    // A folder that cannot be searched adds nothing; the caller sees this only in the number of
    // files.
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        WideString name = fd.cFileName;
        // "." is the folder itself and ".." its parent; following them would make the recursion
        // run in circles.
        if (name == L"." || name == L"..")
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectFiles(folder + name + L"\\", files);
        else
            files.push_back(folder + name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

} // namespace

TEST(XMLConformance, ValidStandaloneCasesLoad) { CheckCases(L"valid\\sa\\"); }

TEST(XMLConformance, NotWellFormedStandaloneCasesAreRejected) { CheckCases(L"not-wf\\sa\\"); }

TEST(XMLConformance, OtherXmlTestCases)
{
    // The trace names the folder, and a failed ASSERT inside CheckCases still lets the remaining
    // folders run.
    for (const wchar_t* folder : {L"valid\\not-sa\\", L"valid\\ext-sa\\", L"not-wf\\not-sa\\", L"not-wf\\ext-sa\\",
                                  L"invalid\\"}) {
        SCOPED_TRACE(Narrow(folder));
        CheckCases(folder);
    }
}

// Takes files of every kind, not just XML, and runs in this process: any outcome is accepted
// except a crash or an unexpected exception.
TEST(XMLConformance, EveryFileOfTheSuiteLoadsOrFails)
{
    std::vector<WideString> files;
    CollectFiles(SuiteFolder(), files);
    ASSERT_GT(files.size(), 2000u) << "The XML conformance suite is missing from " << Narrow(SuiteFolder());
    int loaded = 0, failed = 0;
    for (const WideString& file : files) {
        SCOPED_TRACE(Narrow(file));
        try {
            IPtr<IXMLDocumentNode> doc = LoadXMLDocumentFromFile(file);
            ASSERT_TRUE(doc);
            if (doc->ParseError()->ErrorCode() == 0) {
                ++loaded;
                // The text is thrown away; the call only shows that a loaded tree can be written
                // or raises EXMLException. In that case the file is counted as loaded and as
                // failed.
                doc->XML();
            } else {
                ++failed;
            }
        } catch (const EXMLException&) {
            ++failed;   // read, but not writable as XML again
        } catch (const Exception& e) {
            ++failed;
            // The one other exception let through is the parser's own for "<!-", known by how its
            // message starts.
            EXPECT_EQ(std::string(e.what()).rfind("Invalid node", 0), 0u) << e.what();
        }
    }
    // Without these lower bounds a parser that rejected, or accepted, everything would pass.
    EXPECT_GT(loaded, 1000);
    EXPECT_GT(failed, 100);
}
