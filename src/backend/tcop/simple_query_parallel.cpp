/*
 * simple_query_parallel.cpp
 *	  Weak bodies of routines the simple query message calls whose owners
 *	  are being written at the same time.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "port/vq_strings.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"

/* weak: written in parallel (session loop transaction commands), deleted at merge */
__attribute__((weak)) void
start_xact_command(void)
{
	if (!IsTransactionState())
		StartTransactionCommand();
}

/* weak: written in parallel (session loop transaction commands), deleted at merge */
__attribute__((weak)) void
finish_xact_command(void)
{
	if (IsTransactionState())
		CommitTransactionCommand();
}

/* weak: written in parallel (session loop unnamed statement), deleted at merge */
__attribute__((weak)) void
discard_unnamed_statement(void)
{
}

/* weak: written in parallel (utility statement dispatch), deleted at merge */
__attribute__((weak)) int
GetCommandLogLevel(Node *parsetree)
{
	(void) parsetree;
	return 3;
}
