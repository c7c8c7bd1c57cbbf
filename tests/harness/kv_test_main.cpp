// The main routine of the system's test programs: the units start as they do before a program's
// main routine, the tests run, and the units stop again in the reverse order; the program then
// says that it ran to its end.
#include "System.h"
#include "TestProgramEnd.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    InitializeUnits();
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    FinalizeUnits();
    return TestProgramEnds(result);
}
