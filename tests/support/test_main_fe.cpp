/*
 * Entry of the unit-test programs built as client programs: no memory
 * contexts and no error reporter, only what a client program links (the
 * portability library and the client build of src/common).
 */
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
