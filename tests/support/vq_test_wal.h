/*
 * vq_test_wal.h
 *	  Data-directory set-up for tests that create shared memory: creating
 *	  the WAL's shared state reads the control file, so a test directory
 *	  needs one; tests of the WAL itself bootstrap a real log.
 */
#ifndef VQ_TEST_WAL_H
#define VQ_TEST_WAL_H

#include <string>

/*
 * Writes a valid control file (a freshly bootstrapped cluster's, without
 * WAL) as "<dir>/global/vq_control", creating "global" when missing.
 */
void		vq_test_write_control_file(const std::string &dir);

/*
 * In the current directory (the data directory), with shared memory
 * created in bootstrap processing mode: makes the WAL directories, writes
 * segment 1 and the control file (BootStrapXLOG), leaves bootstrap mode and
 * starts insertion after the bootstrap checkpoint.
 */
void		vq_test_bootstrap_wal(void);

#endif /* VQ_TEST_WAL_H */
