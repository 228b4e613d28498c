/*
 * vq_test_shard.h
 *	  A program's run may be split into shards (GTEST_TOTAL_SHARDS and
 *	  GTEST_SHARD_INDEX, as the sanitizer build's repeated runs are).
 *	  GoogleTest picks the shard's cases before it sets up the first
 *	  environment; from then on the two variables are dropped, so that the
 *	  program's own children (a test run again in a fresh process, a helper
 *	  started with a filter) run what they are asked to, not a share of it.
 */
#ifndef VQ_TEST_SHARD_H
#define VQ_TEST_SHARD_H

#include <gtest/gtest.h>

#include <cstdlib>

class VqTestShardEnvironment : public ::testing::Environment
{
public:
	void SetUp() override
	{
		unsetenv("GTEST_TOTAL_SHARDS");
		unsetenv("GTEST_SHARD_INDEX");
	}
};

/* Called by the test entries after InitGoogleTest. */
inline void
vq_test_drop_shard_variables_once_picked()
{
	::testing::AddGlobalTestEnvironment(new VqTestShardEnvironment);
}

#endif							/* VQ_TEST_SHARD_H */
