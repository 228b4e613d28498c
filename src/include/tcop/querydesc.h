/*
 * querydesc.h
 *	  The executor's description of one query: what to run (a plan or a
 *	  utility statement), its text, the snapshots it reads with, where its
 *	  rows go, its parameters and instrumentation options, and, once the
 *	  executor has started it, the executor's own state.
 *
 * Portals, SQL-language functions and the server programming interface
 * make one per statement and hand it to the executor control calls, which
 * fill and clear the executor fields.  The snapshots are registered when
 * the description is made and unregistered only by FreeQueryDesc (or, for
 * a description in a record of its owner's, ReleaseQueryDesc); the
 * receiver may be replaced before each run.
 */
#ifndef VQ_TCOP_QUERYDESC_H
#define VQ_TCOP_QUERYDESC_H

#include "nodes/nodes.h"
#include "tcop/dest.h"
#include "utils/snapshot.h"

struct ExecutorState;
struct NodeInstrumentation;
struct ParamList;
struct PlanState;
struct PlannedStmt;
struct TupleDescData;

struct QueryDesc
{
	CmdType		command_type;	/* CMD_UTILITY for a utility statement */
	PlannedStmt *planned_statement; /* none for a utility description */
	Node	   *utility_statement;	/* the plan's own, or the one given */
	const char *query_text;		/* source text for messages */
	Snapshot	query_snapshot; /* registered */
	Snapshot	check_snapshot; /* registered crosscheck snapshot, or none */
	DestReceiver *dest_receiver;
	ParamList  *parameters;		/* external parameter values, or none */
	int32		instrumentation;	/* instrumentation options, 0 none */

	/* Filled by the executor's start. */
	TupleDescData *result_descriptor;
	ExecutorState *executor_state;
	PlanState  *plan_state_tree;
	NodeInstrumentation *total_timing;	/* whole-query timing, or none */
};

/* A description of a planned statement; operation and utility statement come from the plan. */
extern QueryDesc *CreateQueryDesc(PlannedStmt *plannedstmt, const char *sourceText, Snapshot snapshot,
								  Snapshot crosscheck_snapshot, DestReceiver *dest, ParamList *params,
								  int instrument_options);

/* The same description, made in place in a record that outlives its use (a portal's). */
extern void InitQueryDesc(QueryDesc *qd, PlannedStmt *plannedstmt, const char *sourceText, Snapshot snapshot,
						  Snapshot crosscheck_snapshot, DestReceiver *dest, ParamList *params,
						  int instrument_options);

/* A description of a utility statement: CMD_UTILITY, no plan, no crosscheck, no instrumentation. */
extern QueryDesc *CreateUtilityQueryDesc(Node *utilitystmt, const char *sourceText, Snapshot snapshot,
										 DestReceiver *dest, ParamList *params);

/* Unregisters both snapshots and frees the record. */
extern void FreeQueryDesc(QueryDesc *qdesc);

/* Unregisters both snapshots of a description made by InitQueryDesc; its record stays. */
extern void ReleaseQueryDesc(QueryDesc *qdesc);

#endif							/* VQ_TCOP_QUERYDESC_H */
