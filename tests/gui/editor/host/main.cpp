// The editor host tests' program; the leak checker leaves the X drawing
// libraries' own per-display allocations alone.
#include "gui/x11_leak_suppressions.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
