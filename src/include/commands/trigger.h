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
struct Bitmapset;
struct FunctionLookupInfo;
struct NodeInstrumentation;
struct FunctionCallFrame;
enum RowLockMode : int;
typedef struct MemoryContextData *MemoryContext;

/* Type bits of a trigger (vq_trigger.tgtype). */
constexpr int16 TRIGGER_TYPE_ROW = 1 << 0;
constexpr int16 TRIGGER_TYPE_BEFORE = 1 << 1;
constexpr int16 TRIGGER_TYPE_INSERT = 1 << 2;
constexpr int16 TRIGGER_TYPE_DELETE = 1 << 3;
constexpr int16 TRIGGER_TYPE_UPDATE = 1 << 4;
constexpr int16 TRIGGER_TYPE_TRUNCATE = 1 << 5;
constexpr int16 TRIGGER_TYPE_INSTEAD = 1 << 6;
constexpr int16 TRIGGER_TYPE_AFTER = 0;	/* a timing: neither BEFORE nor INSTEAD OF */
/* The timing and level part of a type. */
constexpr int16 TRIGGER_TYPE_TIMING_LEVEL = TRIGGER_TYPE_ROW | TRIGGER_TYPE_BEFORE | TRIGGER_TYPE_INSTEAD;

/* Whether a trigger of that type fires at that level, timing and event. */
constexpr bool
trigger_type_matches(int16 type, int16 level_timing, int16 event)
{
	return (type & (TRIGGER_TYPE_TIMING_LEVEL | event)) == (level_timing | event);
}

/* Enabled modes (vq_trigger.tgenabled). */
constexpr char TRIGGER_FIRES_ON_ORIGIN = 'O';
constexpr char TRIGGER_FIRES_ALWAYS = 'A';
constexpr char TRIGGER_FIRES_ON_REPLICA = 'R';
constexpr char TRIGGER_DISABLED = 'D';

/* Values of session_replication_role. */
constexpr int SESSION_REPLICATION_ROLE_ORIGIN = 0;
constexpr int SESSION_REPLICATION_ROLE_REPLICA = 1;
constexpr int SESSION_REPLICATION_ROLE_LOCAL = 2;

/* The event word of a trigger call: operation in bits 0-1, then level and timing. */
constexpr uint32 TRIGGER_EVENT_INSERT = 0;
constexpr uint32 TRIGGER_EVENT_DELETE = 1;
constexpr uint32 TRIGGER_EVENT_UPDATE = 2;
constexpr uint32 TRIGGER_EVENT_TRUNCATE = 3;
constexpr uint32 TRIGGER_EVENT_OPMASK = 3;
constexpr uint32 TRIGGER_EVENT_ROW = 4;
constexpr uint32 TRIGGER_EVENT_BEFORE = 8;
constexpr uint32 TRIGGER_EVENT_INSTEAD = 16;
constexpr uint32 TRIGGER_EVENT_TIMINGMASK = TRIGGER_EVENT_BEFORE | TRIGGER_EVENT_INSTEAD;
/* Queue-only bits of an event word. */
constexpr uint32 AFTER_TRIGGER_DEFERRABLE = 32;
constexpr uint32 AFTER_TRIGGER_INITDEFERRED = 64;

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

/*
 * The call context of a trigger function.  The trigger row is the inserted
 * row for INSERT and the old row for DELETE and UPDATE; the new row is set
 * for UPDATE only.
 */
struct TriggerCallData
{
	NodeTag		type;			/* T_TriggerCallData */
	uint32		event;			/* TRIGGER_EVENT_... */
	RelationData *relation;
	HeapTuple	trigger_tuple;
	HeapTuple	new_tuple;
	TriggerEntry *trigger;
	int32		trigger_buffer; /* 0: none */
	int32		new_buffer;		/* 0: none */
};

/* Whether the function was called as a trigger. */
extern bool CalledAsTrigger(const FunctionCallFrame *fcinfo);

/* Sets the entry's trigger description from vq_trigger (null when it has none). */
extern void RelationBuildTriggers(RelationData *relation);
extern void FreeTriggerDesc(TriggerDesc *trigdesc);
/* A deep copy in the current memory context; null for none or for a descriptor without entries. */
extern TriggerDesc *CopyTriggerDesc(TriggerDesc *trigdesc);

/* ---------------- definitions ---------------- */

/*
 * CREATE TRIGGER and CREATE CONSTRAINT TRIGGER, and the internal triggers
 * of constraints (isInternal).  Non-zero relOid, refRelOid and
 * constraintOid stand in for the statement's relation, its FROM relation
 * and the constraint row to make; indexOid is the constraint's index.
 * Returns the new trigger's OID, or 0 when the statement was absorbed into
 * a legacy foreign-key trigger group.
 */
extern Oid	CreateTrigger(CreateTriggerDefStmt *stmt, const char *queryString, Oid relOid, Oid refRelOid,
						  Oid constraintOid, Oid indexOid, bool isInternal);
/* ALTER TRIGGER ... RENAME TO; returns the trigger's OID. */
extern Oid	renametrig(RenameStmt *stmt);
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
/*
 * Forgets the legacy foreign-key trigger groups that never completed
 * (DISCARD ALL and the end of the session).
 */
extern void ResetLegacyTriggerGroups(void);
/* The number of legacy trigger groups now waiting for their other triggers. */
extern int	LegacyTriggerGroupCount(void);

/* ---------------- firing ---------------- */

/* Trigger-function calls now active in this process, nested ones counted each. */
extern int	trigger_call_depth;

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

/*
 * Whether the trigger fires: its enabled mode against the replication
 * role, its column list against the columns an UPDATE assigns (modified,
 * offset by FirstLowInvalidHeapAttributeNumber), and its WHEN condition.
 */
extern bool TriggerShouldFire(ExecutorState *estate, ResultRelInfo *relinfo, int trigger_index, uint32 operation,
							  const Bitmapset *modified, HeapTuple oldtup, HeapTuple newtup);
/* The columns an UPDATE of the result relation assigns (its range-table entry's set). */
extern const Bitmapset *trigger_modified_columns(ExecutorState *estate, ResultRelInfo *relinfo);
/*
 * Calls trigger tgindx of the record with the call data, in memory
 * context per_call_memory; the returned row or null.  A function that
 * returns SQL null fails.
 */
extern HeapTuple ExecCallTriggerFunc(TriggerCallData *trigdata, int tgindx, FunctionLookupInfo *finfo,
									 NodeInstrumentation *instr, MemoryContext per_call_memory);
/*
 * The old row of a row trigger: locked (and re-checked when another
 * transaction changed it) when new_slot is given, else read as it is.
 * A copy, or null when the row is to be skipped.
 */
extern HeapTuple GetTupleForTrigger(ExecutorState *estate, RecheckState *recheck, ResultRelInfo *relinfo,
									ItemPointer tid, RowLockMode lockmode, TupleTableSlot **new_slot);

/* ---------------- the after-trigger queue ---------------- */

/* Transaction and subtransaction hooks. */
extern void AfterTriggerBeginXact(void);
extern void AfterTriggerFireDeferred(void);
extern void AfterTriggerEndXact(bool isCommit);
extern void AfterTriggerBeginSubXact(void);
extern void AfterTriggerEndSubXact(bool isCommit);

/*
 * The queue's query levels: the executor opens one when a query starts
 * and fires its queued events when the query finishes.
 */
extern void AfterTriggerBeginQuery(void);
extern void AfterTriggerEndQuery(ExecutorState *estate);
/* Queues the AFTER events of one row or statement of the result relation. */
extern void AfterTriggerSaveEvent(ExecutorState *estate, ResultRelInfo *relinfo, uint32 event, bool row_trigger,
								  HeapTuple oldtup, HeapTuple newtup, List *recheck_indexes,
								  const Bitmapset *modified);
/* SET CONSTRAINTS. */
extern void AfterTriggerSetState(SetConstraintsModeStmt *stmt);
/* Whether the after-trigger queue holds events of the relation not yet fired. */
extern bool AfterTriggerPendingOnRel(Oid relid);

/* ---------------- foreign-key trigger kinds ---------------- */

constexpr int RI_TRIGGER_PK = 1;	/* an action of the referenced table */
constexpr int RI_TRIGGER_FK = 2;	/* a check of the referencing table */
constexpr int RI_TRIGGER_NONE = 0;
/* Which side of a foreign key the trigger function serves, RI_TRIGGER_NONE for others. */
extern int	RI_FKey_trigger_type(Oid tgfoid);
/*
 * The text of the statement a foreign-key constraint runs for a query
 * number (1 and 2 the lookups of a referenced key, 3 to 10 the actions),
 * as it is prepared; an unknown number is an internal error.
 */
extern char *RI_StatementText(Oid constraintOid, int32 queryno);
/* Whether an UPDATE of the row needs the foreign key's action (referenced side) or check (referencing side). */
extern bool RI_FKey_pk_upd_check_required(TriggerEntry *trigger, RelationData *pk_rel, HeapTuple old_row,
										  HeapTuple new_row);
extern bool RI_FKey_fk_upd_check_required(TriggerEntry *trigger, RelationData *fk_rel, HeapTuple old_row,
										  HeapTuple new_row);
/*
 * Checks every existing row of a new foreign key in one query; false,
 * without checking, when the current user may not read the key columns.
 */
extern bool RI_Initial_Check(TriggerEntry *trigger, RelationData *fk_rel, RelationData *pk_rel);

#endif							/* VQ_COMMANDS_TRIGGER_H */
