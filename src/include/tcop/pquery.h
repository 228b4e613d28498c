/*
 * pquery.h
 *	  Running portals: here only what the row printer asks of them, the
 *	  target list of a portal's primary statement.
 */
#ifndef VQ_TCOP_PQUERY_H
#define VQ_TCOP_PQUERY_H

#include "nodes/vq_list.h"
#include "utils/portal.h"

/* The target list of the portal's primary statement (none for a multi-statement portal). */
extern List *FetchPortalTargetList(Portal portal);
/* The result target list of one statement, or none. */
extern List *FetchStatementTargetList(Node *stmt);

#endif							/* VQ_TCOP_PQUERY_H */
