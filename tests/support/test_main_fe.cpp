/*
 * Entry of the unit-test programs built as client programs: no memory
 * contexts and no error reporter, only what a client program links (the
 * portability library and the client build of src/common).  Like a client
 * program it installs the terminate handler, which has no reporter there.
 */
#include <gtest/gtest.h>

#include "c.h"

#include "port/vq_terminate.h"
#include "vq_test_shard.h"

int main(int argc, char **argv)
{
	vq_install_terminate_handler(nullptr);
	::testing::InitGoogleTest(&argc, argv);
	vq_test_drop_shard_variables_once_picked();
	return RUN_ALL_TESTS();
}
