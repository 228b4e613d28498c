/*
 * vq_test_utility.h
 *	  Runs utility statements from SQL text through the dispatcher inside
 *	  the test's running transaction, as a client's statements would run
 *	  (each under a snapshot of its own, the command counter advanced
 *	  after it).  Transaction control is vq_test_xact.h's.
 */
#ifndef VQ_TEST_UTILITY_H
#define VQ_TEST_UTILITY_H

#include "access/xact.h"
#include "nodes/vq_list.h"
#include "parser/parser.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/snapmgr.h"

inline void
vq_test_run_utility(const char *sql)
{
	List	   *stmts = raw_parser(sql);
	ListElement *cell;

	foreach(cell, stmts)
	{
		PushActiveSnapshot(GetTransactionSnapshot());
		ProcessUtility(static_cast<Node *>(lfirst(cell)), sql, UTILITY_CONTEXT_TOPLEVEL, nullptr, None_Receiver,
					   nullptr);
		/* A statement that commits on its way (a concurrent drop) gave up the snapshot itself. */
		if (ActiveSnapshotSet())
			PopActiveSnapshot();
		CommandCounterIncrement();
	}
}

#endif							/* VQ_TEST_UTILITY_H */
