/*
 * vq_test_fault.h
 *	  Failures that tests inject at named points of the server.
 *
 * The environment variable VQ_TEST_FAULT of the server holds a
 * comma-separated list of point names; a point named there raises an
 * ERROR when reached (vq_test_fault_point), or makes the code take a
 * misbehaving path (vq_test_fault_named).  Only the tests set it: it lets
 * them show that a command which fails at that point leaves nothing half
 * done, or how the server copes with a process that misbehaves.
 *
 * The points:
 *   dropdb-commit  the commit of a transaction that dropped a database,
 *                  before its commit record is written
 *   sleep-without-interrupts
 *                  vq_sleep sends the notice "sleeping without interrupt
 *                  checks" and waits its time out without a single
 *                  interrupt check, as a long loop that forgot them would
 *                  (nothing but SIGKILL ends it early)
 *   gist-split-downlinks
 *                  a GiST insertion after a split of a non-root page is
 *                  written, before the new pages' downlinks go into the
 *                  parent (the split stays incomplete for the next
 *                  inserter to finish)
 *   twophase-end-prepare, twophase-finish, gin-split-parent, tablespace-created
 *                  pause points rather than failures (vq_test_pause_point):
 *                  PREPARE TRANSACTION after its prepare record (the entry
 *                  valid and still locked), COMMIT or ROLLBACK PREPARED after its outcome
 *                  record (the entry no longer valid), a GIN insertion
 *                  after a page split is written and before the parent
 *                  gets the new page's downlink, CREATE TABLESPACE after
 *                  its link and directories are made and before its
 *                  record and commit; the process logs
 *                  'paused at "<point>"' and waits while the file
 *                  "<point>.hold" exists in the data directory
 *
 * Tests of one process make file operations fail through storage/fd_fault.h
 * instead; this seam is for failures in a running server.
 */
#ifndef VQ_UTILS_VQ_TEST_FAULT_H
#define VQ_UTILS_VQ_TEST_FAULT_H

/* Whether VQ_TEST_FAULT names the point. */
extern bool vq_test_fault_named(const char *point);

/* Raises ERROR "fault injected at \"<point>\"" when VQ_TEST_FAULT names the point. */
extern void vq_test_fault_point(const char *point);

/*
 * A pause point: when VQ_TEST_FAULT names it, logs 'paused at "<point>"'
 * and waits, checking no interrupts, while the file "<point>.hold" exists
 * in the data directory.
 */
extern void vq_test_pause_point(const char *point);

#endif /* VQ_UTILS_VQ_TEST_FAULT_H */
