/*
 * catalog_session_test.h
 *	  The session fixture of this program's index tests: a session of the
 *	  test cluster that gives the process back what the session changes
 *	  and later tests of the program rely on (the SIGCHLD disposition, the
 *	  column offsets cached in the fixed row descriptors).
 */
#ifndef VQ_CATALOG_SESSION_TEST_H
#define VQ_CATALOG_SESSION_TEST_H

#include "vq_test_cluster.h"

#include <csignal>

#include "access/tupdesc.h"
#include "catalog/vq_core_catalogs.h"

class CatalogSessionTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		/*
		 * The session's signal handling takes SIGCHLD without restarting
		 * system calls; tests that read from child processes after this one
		 * need the disposition the process had.
		 */
		sigaction(SIGCHLD, nullptr, &savedChild_);
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
	}

	void TearDown() override
	{
		VqClusterSessionTest::TearDown();
		/* Reading rows through the process's fixed descriptors caches column offsets in them. */
		for (TupleDesc desc : {ClassRowDescriptor(), IndexRowDescriptor()})
		{
			for (int i = 1; i < desc->natts; i++)
				desc->attrs[i]->attcacheoff = -1;
		}
		sigaction(SIGCHLD, &savedChild_, nullptr);
	}

	struct sigaction savedChild_ = {};
};

#endif							/* VQ_CATALOG_SESSION_TEST_H */
