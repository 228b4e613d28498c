/*
 * matview.h
 *	  Materialized views: the populated flag, REFRESH MATERIALIZED VIEW and
 *	  the receiver that fills its new heap.
 */
#ifndef VQ_COMMANDS_MATVIEW_H
#define VQ_COMMANDS_MATVIEW_H

#include "nodes/parsenodes.h"
#include "nodes/params.h"

#include "tcop/dest.h"

struct RelationData;

/* Sets the populated flag of a materialized view's class row. */
extern void SetMatViewPopulatedState(RelationData *relation, bool newstate);

/* A receiver of kind DestTransientRel for the transient relation (InvalidOid: given later). */
extern DestReceiver *CreateTransientRelDestReceiver(Oid transientoid);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void ExecRefreshMatView(RefreshMaterializedStmt *stmt, const char *queryString, ParamList *params,
							   char *completionTag);

#endif							/* VQ_COMMANDS_MATVIEW_H */
