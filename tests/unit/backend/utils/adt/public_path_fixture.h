/*
 * public_path_fixture.h
 *	  A transaction on the test cluster whose search path is public (with
 *	  the catalog schema implicitly first), for the tests that resolve and
 *	  print names of objects they make there.
 */
#ifndef VQ_TESTS_ADT_PUBLIC_PATH_FIXTURE_H
#define VQ_TESTS_ADT_PUBLIC_PATH_FIXTURE_H

#include "vq_test_cluster.h"

#include "catalog/namespace.h"
#include "utils/guc.h"

class PublicPathTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (HasFatalFailure())
			return;
		/* The search state is set up once per process, as at session start. */
		static bool initialized = false;

		if (!initialized)
		{
			InitializeSearchPath();
			initialized = true;
		}
		SetConfigOption("search_path", "public", VQC_USERSET, VQC_S_SESSION);
	}
};

#endif							/* VQ_TESTS_ADT_PUBLIC_PATH_FIXTURE_H */
