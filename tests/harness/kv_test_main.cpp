// The main routine of the system's test programs: the units start as they do before a program's
// main routine, the tests run, and the units stop again in the reverse order.
#include "System.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    InitializeUnits();
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    FinalizeUnits();
    return result;
}
