/*
 * Entry of every unit-test program.  A server process installs its terminate
 * handler and creates its root memory context before anything else
 * allocates; the tests do the same, so that each test program behaves like a
 * freshly started server process.
 */
#include <gtest/gtest.h>

#include "vortaq.h"

#include "port/vq_terminate.h"
#include "utils/memutils.h"

int main(int argc, char **argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
