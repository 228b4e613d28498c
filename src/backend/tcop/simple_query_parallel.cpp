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

/* weak: written in parallel (portals), deleted at merge */
__attribute__((weak)) void
PortalStart(Portal portal, ParamList *params, int eflags, Snapshot snapshot)
{
	(void) params;
	(void) eflags;
	(void) snapshot;
	portal->strategy = PORTAL_MULTI_QUERY;
	portal->status = PORTAL_PHASE_READY;
}

/* weak: written in parallel (portals), deleted at merge */
__attribute__((weak)) void
PortalSetResultFormat(Portal portal, int nFormats, const int16 *formats)
{
	(void) portal;
	(void) nFormats;
	(void) formats;
}

/* weak: written in parallel (portals), deleted at merge */
__attribute__((weak)) bool
PortalRun(Portal portal, long count, bool isTopLevel, DestReceiver *dest, DestReceiver *altdest,
		  char *completionTag)
{
	(void) count;
	(void) isTopLevel;
	(void) dest;
	(void) altdest;
	strlcpy(completionTag, portal->command_tag, COMPLETION_TAG_BUFSIZE);
	return true;
}

/* weak: written in parallel (utility statement dispatch), deleted at merge */
__attribute__((weak)) int
GetCommandLogLevel(Node *parsetree)
{
	(void) parsetree;
	return 3;
}
