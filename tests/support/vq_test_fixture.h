/*
 * vq_test_fixture.h
 *	  The cluster one test run shares: vq_mkcluster makes it once per run
 *	  (the CTest fixture cluster_template1) and every unit test program is
 *	  told where it is through VQ_TEST_CLUSTER.  Nothing may change it; a
 *	  test that starts a server over it works on a copy of its own.
 */
#ifndef VQ_TEST_FIXTURE_H
#define VQ_TEST_FIXTURE_H

#include <string>

/* The run's cluster, "" when the environment names none. */
std::string vq_test_fixture_path();

/*
 * Copies the run's cluster to dir, which must not exist yet (its parent
 * must): the copy belongs to this process's user, its directories have
 * mode 0700 and its files 0600, as a server requires of its data
 * directory.  Returns false, after a failed expectation saying why, when
 * the environment names no cluster or the copy fails.
 */
bool		vq_test_fixture_copy(const std::string &dir);

#endif							/* VQ_TEST_FIXTURE_H */
