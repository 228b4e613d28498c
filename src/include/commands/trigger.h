/*
 * trigger.h
 *	  Triggers as the relation cache holds them.  Until trigger definition
 *	  exists no relation has triggers: building the description leaves it
 *	  empty.
 */
#ifndef VQ_COMMANDS_TRIGGER_H
#define VQ_COMMANDS_TRIGGER_H

#include "access/htup.h"
#include "nodes/parsenodes.h"

#include "c.h"

struct ExecutorState;
struct RecheckState;
struct RelationData;
struct ResultRelInfo;
struct TupleTableSlot;

/* One trigger of a descriptor. */
struct TriggerEntry
{
	Oid			oid;
	char	   *name;
	Oid			function;
	int16		type;			/* type bits */
	char		enabled;
	bool		internal;
	Oid			constraint_relation;	/* the constraint's other table */
	Oid			constraint_index;
	Oid			constraint;
	bool		deferrable;
	bool		initially_deferred;
	int16		nargs;
	int16		ncolumns;
	int16	   *columns;		/* absent when ncolumns is 0 */
	char	  **args;			/* absent when nargs is 0 */
	char	   *when;			/* WHEN condition as node text, absent when none */
};

/*
 * The triggers of one table, with flags that tell at a glance which kinds
 * exist (set when at least one entry is of that kind).
 */
struct TriggerDesc
{
	TriggerEntry *triggers;
	int32		numtriggers;
	bool		insert_before_row;
	bool		insert_after_row;
	bool		insert_instead_row;
	bool		insert_before_statement;
	bool		insert_after_statement;
	bool		update_before_row;
	bool		update_after_row;
	bool		update_instead_row;
	bool		update_before_statement;
	bool		update_after_statement;
	bool		delete_before_row;
	bool		delete_after_row;
	bool		delete_instead_row;
	bool		delete_before_statement;
	bool		delete_after_statement;
	bool		truncate_before_statement;
	bool		truncate_after_statement;
};

/* Sets the entry's trigger description from vq_trigger (null when it has none). */
extern void RelationBuildTriggers(RelationData *relation);
extern void FreeTriggerDesc(TriggerDesc *trigdesc);
/* A deep copy in the current memory context; null for none or for a descriptor without entries. */
extern TriggerDesc *CopyTriggerDesc(TriggerDesc *trigdesc);

/*
 * The after-trigger queue's query levels: the executor opens one when a
 * query starts and fires its queued events when the query finishes.
 */
extern void AfterTriggerBeginQuery(void);
extern void AfterTriggerEndQuery(ExecutorState *estate);
/* Fire (or queue) the table's BEFORE and AFTER STATEMENT triggers of the event. */
extern void ExecBSInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
extern void ExecASInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
extern void ExecBSUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
extern void ExecASUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
extern void ExecBSDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
extern void ExecASDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
extern void ExecBSTruncateTriggers(ExecutorState *estate, ResultRelInfo *relinfo);
extern void ExecASTruncateTriggers(ExecutorState *estate, ResultRelInfo *relinfo);

/*
 * BEFORE ROW triggers: the same slot when no trigger changed the row, null
 * when one returned no row (skip it), else the executor state's trigger
 * row slot with the changed row.  The UPDATE and DELETE forms lock (and
 * re-check) the old row first; DELETE answers false to skip.
 */
extern TupleTableSlot *ExecBRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot);
extern TupleTableSlot *ExecBRUpdateTriggers(ExecutorState *estate, RecheckState *recheck, ResultRelInfo *relinfo,
											ItemPointer tupleid, TupleTableSlot *slot);
extern bool ExecBRDeleteTriggers(ExecutorState *estate, RecheckState *recheck, ResultRelInfo *relinfo,
								 ItemPointer tupleid);
/* INSTEAD OF ROW triggers of a view, with the same answers. */
extern TupleTableSlot *ExecIRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot);
extern TupleTableSlot *ExecIRUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTuple oldtuple,
											TupleTableSlot *slot);
extern bool ExecIRDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTuple oldtuple);
/* AFTER ROW triggers: queue their events (recheck_indexes: the indexes whose uniqueness is checked late). */
extern void ExecARInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTuple newtuple,
								 List *recheck_indexes);
extern void ExecARUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointer tupleid,
								 HeapTuple newtuple, List *recheck_indexes);
extern void ExecARDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointer tupleid);
/* Whether the after-trigger queue holds events of the relation not yet fired. */
extern bool AfterTriggerPendingOnRel(Oid relid);

/* Deletes the trigger's row and makes its table's cache entry be rebuilt. */
extern void RemoveTriggerById(Oid trigOid);
/*
 * ENABLE/DISABLE TRIGGER: sets the firing letter of the named trigger of
 * rel, or (tgname null) of all its triggers, skip_system leaving out the
 * internal ones.
 */
extern void EnableDisableTrigger(RelationData *rel, const char *tgname, char fires_when, bool skip_system);

/* The trigger of that name on the table; 0 when missing and missing_ok. */
extern Oid	get_trigger_oid(Oid relid, const char *trigname, bool missing_ok);
/* The event trigger of that name; 0 when missing and missing_ok. */
extern Oid	get_event_trigger_oid(const char *trigname, bool missing_ok);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void CreateTrigger(CreateTriggerDefStmt *stmt, const char *queryString, Oid relOid, Oid refRelOid,
						  Oid constraintOid, Oid indexOid, bool isInternal);
extern void AfterTriggerSetState(SetConstraintsModeStmt *stmt);

#endif							/* VQ_COMMANDS_TRIGGER_H */
