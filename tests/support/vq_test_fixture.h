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

/*
 * Copies the run's cluster into the current directory (a test's data
 * directory, which may hold a control file and directories already: files
 * of the same names are replaced).  Unless db is 1, template1's directory
 * is copied as well to base/<db>, a database of the same catalogs without
 * a vq_database row of its own (a test adds one when it needs it).  The
 * relation-cache init files are left out.  Returns false, after a failed
 * expectation, when the environment names no cluster or the copy fails.
 */
bool		vq_test_fixture_copy_here(unsigned int db);

#endif							/* VQ_TEST_FIXTURE_H */
