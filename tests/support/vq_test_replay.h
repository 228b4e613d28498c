/*
 * vq_test_replay.h
 *	  The replay harness of the tests: a copy of a data directory as a crash
 *	  left it, a fresh process with shared memory of its own over that copy,
 *	  and the replay of its WAL from the last checkpoint's redo position
 *	  through the redo loop of start-up, in crash recovery.
 */
#ifndef VQ_TEST_REPLAY_H
#define VQ_TEST_REPLAY_H

#include <string>
#include <vector>

#include "access/xlogdefs.h"

/* Copies the directory tree src into the new directory dst, every regular file byte for byte. */
bool		vq_test_copy_tree(const std::string &src, const std::string &dst);

/*
 * The exit code of test child child, started with a copy of the current
 * directory (the data directory as a crash left it) as its argument, then
 * args; the copy is made in a scratch directory named after tag and
 * removed afterwards.  A failed copy is a failed expectation and gives -2.
 */
int			vq_test_run_on_copy(const char *tag, const char *child, int timeout_ms = 20000,
								const std::vector<std::string> &args = {});

/*
 * In a test child: makes datadir current and this process a standalone
 * server process over it (settings of a small cluster, its own shared
 * memory built from the control file, a process record).
 */
void		vq_test_become_standalone(const char *datadir);

/* What a replay did. */
struct ReplayResult
{
	int			records = 0;	/* replayed, the checkpoint record included */
	WalPosition end = 0;		/* end of the last one */
	WalPosition last = 0;		/* start of the last one */
	std::string stopped_by;		/* the reader's message at the end of the log, if any */
	std::string end_page;		/* the WAL page that end falls in, as the reader read it */
};

/*
 * Sets the counters from the control file's checkpoint, starts the commit
 * log and the subtransaction map, and replays every record from the
 * checkpoint's redo position to the end of the log with ReadRecord and
 * RunRedoLoop, as crash recovery does (in recovery and in redo, the shared
 * recovery flag set while it runs).
 */
ReplayResult vq_test_replay_wal(void);

/*
 * After a replay, as the end of recovery does: insertion goes on at the end
 * of the replayed log (XLogPrepareInsertionAtEnd, the bytes after the end
 * on its page zeroed), full-page writes going from the checkpoint's to the
 * setting's, so that the work after replay can write WAL.
 */
void		vq_test_start_insertion_after_replay(const ReplayResult &replay);

#endif							/* VQ_TEST_REPLAY_H */
