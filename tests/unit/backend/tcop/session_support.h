/*
 * session_support.h
 *	  Transaction states a session can be in when a request reaches it,
 *	  entered the way the command loop would enter them.
 */
#ifndef VQ_TEST_TCOP_SESSION_SUPPORT_H
#define VQ_TEST_TCOP_SESSION_SUPPORT_H

#include "vq_test_cluster.h"
#include "vq_test_xact.h"

#include "access/xact.h"

enum class SessionState
{
	idle,						/* no transaction */
	statement,					/* a single-statement transaction runs */
	block,						/* inside BEGIN ... */
	subtransaction,				/* a statement runs in a subtransaction */
	failed_block,				/* inside a block after an error */
};

inline const char *
session_state_name(SessionState state)
{
	switch (state)
	{
		case SessionState::idle:
			return "idle";
		case SessionState::statement:
			return "statement";
		case SessionState::block:
			return "block";
		case SessionState::subtransaction:
			return "subtransaction";
		case SessionState::failed_block:
			return "failed block";
	}
	return "?";
}

/* Enters the state from a session outside any transaction; vq_test_leave_transaction leaves it. */
inline void
enter_session_state(SessionState state)
{
	switch (state)
	{
		case SessionState::idle:
			break;
		case SessionState::statement:
			vq_test_start_command();
			break;
		case SessionState::subtransaction:
			vq_test_start_command();
			vq_test_begin_subtransaction();
			break;
		case SessionState::block:
		case SessionState::failed_block:
			vq_test_start_command();
			BeginTransactionBlock();
			vq_test_commit_command();
			if (state == SessionState::failed_block)
			{
				vq_test_start_command();
				vq_test_abort_command();
			}
			break;
	}
}

#endif							/* VQ_TEST_TCOP_SESSION_SUPPORT_H */
