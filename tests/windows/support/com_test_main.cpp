// The Windows tests' main: the test thread calls into the audio library, so it holds a COM
// apartment for its whole life, as the program's own threads do.
#include "common/com_apartment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    brevanta::ComApartment com;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
