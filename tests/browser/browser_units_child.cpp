// Starts and stops the product's units the way its entry does and prints their names, one line
// each: "start <name>" in the order they started, then "stop <name>" in the order they stopped.
// Like the product's entry it names the main routine and nothing else of the product, so the
// same units are linked.
#include "System.h"
#include "WebBrowser.h"

#include <string>

int main()
{
    int (*volatile mainRoutine)() = &RunWebBrowser;
    (void)mainRoutine;
    std::string out;
    InitializeUnits();
    for (const TUnit* unit : Units().StartOrder())
        out += std::string("start ") + unit->Name() + "\n";
    FinalizeUnits();
    for (const TUnit* unit : Units().StopOrder())
        out += std::string("stop ") + unit->Name() + "\n";
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &done, nullptr);
    return 0;
}
