/*
 * execnodes.h
 *	  Run-time records of the executor: index descriptions, expression
 *	  state trees, plan states, projections, junk filters, hash tables of
 *	  rows, result relations and row marks.
 *
 * IndexInfo describes one index as its maintenance needs it: which table
 * columns (or expressions) make its keys, its partial-index predicate,
 * uniqueness and exclusion data.  Building an index, inserting into it
 * from the executor or from catalog upkeep, statistics and CLUSTER all
 * work from this record, built by BuildIndexInfo or by the index-definition
 * command.
 *
 * Every expression the executor evaluates is first turned into a parallel
 * tree of expression states (ExecInitExpr, executor/execExpr.h); each state
 * holds the evaluator of its kind and what that kind needs at run time.
 * Every plan node has a plan state, built once at query start.
 */
#ifndef VQ_NODES_EXECNODES_H
#define VQ_NODES_EXECNODES_H

#include "fmgr.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "nodes/bitmapset.h"
#include "nodes/nodes.h"
#include "nodes/plannodes.h"
#include "nodes/vq_list.h"
#include "storage/itemptr.h"
#include "utils/array.h"

/* The state of one value of a set-returning call (executor/setresult.h). */
enum SetProgress : int32;
struct ExecutorState;
struct ExprContext;
struct RelationData;
struct TriggerDesc;
struct TupleTableSlot;
struct NodeInstrumentation;
struct HeapScanDescriptorData;
struct TupleStoreHandle;
struct RowConversionMap;
struct DynaHashTable;
struct FdwRoutine;

struct IndexInfo
{
	NodeTag		type;			/* T_IndexInfo */
	int32		numKeys;		/* index columns, 1..INDEX_MAX_KEYS */
	/* table column of each index column: 0 an expression, negative a system column */
	int16		keyAttrs[INDEX_MAX_KEYS];
	List	   *expressions;	/* expression trees of the expression columns, in order */
	List	   *expressionStates;	/* their prepared states, made on first use */
	List	   *predicate;		/* implicit-AND list of the partial-index predicate */
	List	   *predicateState; /* its prepared state */
	Oid		   *exclusionOps;	/* per key column for an exclusion constraint, else null */
	Oid		   *exclusionProcs;
	uint16	   *exclusionStrats;
	bool		unique;
	bool		readyForInserts;	/* indisready */
	bool		concurrent;		/* built concurrently */
	bool		brokenHotChain; /* the build left out a HOT-updated row version */
};

/* ------------------------------------------------------------------------
 * Expression states
 * ------------------------------------------------------------------------
 */

struct ExpressionState;

/*
 * An evaluator: computes the state's value for the rows of the context,
 * sets *is_null, and reports through progress (when given) whether the
 * value is one of a set.  A caller that passes no progress cannot accept a
 * set.  Evaluators that check their input on the first call replace the
 * state's evaluator by a faster one.
 */
typedef Datum (*ExpressionEvaluator) (ExpressionState *state, ExprContext *econtext,
									  bool *is_null, SetProgress *progress);

/*
 * The head of every expression state (tags 400 to 426).  Tag 400 itself is
 * the state of a column Var, a Const, a Param, a CaseTestExpr, a
 * CoerceToDomainValue or a CurrentOfExpr, which need nothing more.
 */
struct ExpressionState : Node
{
	Expr	   *expr;			/* the expression node this state evaluates */
	ExpressionEvaluator evaluate;	/* null for states never evaluated alone */
};

/* 401: RelabelType, BooleanTest and TargetEntry. */
struct GenericExprState : ExpressionState
{
	ExpressionState *arg;		/* state of the single argument */
};

struct JunkFilter;
struct PlanState;

/* 402: a whole-row Var. */
struct WholeRowVarExprState : ExpressionState
{
	PlanState  *parent;			/* or null */
	JunkFilter *junk_filter;	/* or null */
	TupleDesc	row_desc;		/* of the produced values, null until the first call */
};

/* 403: an aggregate call; its value comes from the Agg node. */
struct AggrefExprState : ExpressionState
{
	List	   *args;			/* argument states */
	int32		agg_index;		/* into the context's aggregate values */
};

/* 404: a window-function call. */
struct WindowFuncExprState : ExpressionState
{
	List	   *args;
	int32		wfunc_index;	/* into the context's window-function values */
};

/* 405: an array subscript fetch or assignment. */
struct ArrayRefExprState : ExpressionState
{
	List	   *upper_index;	/* states of the upper subscripts */
	List	   *lower_index;	/* states of the lower subscripts, for a slice */
	ExpressionState *array_expr;
	ExpressionState *assign_expr;	/* null for a fetch */
	int16		array_typlen;	/* length of the array type */
	int16		elem_typlen;
	bool		elem_byval;
	char		elem_align;
};

/*
 * 406: a function or operator call (FuncExpr, OpExpr, DistinctExpr,
 * NullIfExpr).  The call frame is kept in the state, so one call site
 * looks its function up once and reuses the frame for every row.
 */
struct FunctionCallState : ExpressionState
{
	List	   *args;			/* argument states */
	FunctionLookupInfo function;	/* fn_oid 0: not yet looked up */
	TupleStoreHandle *result_store; /* a materialised set being read back, or null */
	TupleTableSlot *result_slot;	/* stand-alone slot for reading result_store */
	TupleDesc	result_desc;	/* row type expected from a set-returning function */
	bool		returns_tuple;	/* the results are composite values */
	bool		args_valid;		/* call_frame holds the arguments of an unfinished set */
	bool		had_set_arg;	/* those arguments came from a set-valued argument */
	bool		shutdown_registered;	/* shut-down callback registered */
	MemoryContext argument_memory;	/* the arguments of a set-capable call, or null */
	/* A strict call of one column and one non-null constant: set when its evaluator is installed. */
	ExpressionState *column_state;	/* the column argument's state */
	int16		column_arg;		/* its position, 0 or 1; the constant is the other */
	Datum		constant_value; /* the constant argument's value */
	FunctionCallFrame call_frame;
};

/* 407: scalar op ANY/ALL (array). */
struct ScalarArrayOpExprState : FunctionCallState
{
	Oid			element_type;	/* 0 until first use */
	int16		element_typlen;
	bool		element_byval;
	char		element_align;
};

/* 408: AND, OR, NOT. */
struct BoolExprState : ExpressionState
{
	List	   *args;
};

struct ProjectionInfo;
struct TupleHashTable;

/*
 * 409 (T_SubPlanState): a sub-select in an expression or an initialisation
 * plan (executor/nodeSubplan.cpp).
 */
struct SubPlanExec : ExpressionState
{
	SubPlan    *subplan;
	PlanState  *planstate;		/* of the sub-select, from the executor state's subplan states */
	ExpressionState *testexpr;	/* the combining expression, or null */
	List	   *args;			/* states of the values of parParam */
	HeapTuple	current_row;	/* copy of the last row read, which results may point into */
	Datum		current_array;	/* the last array of an ARRAY initialisation plan, 0 none */
	/* hashed ANY */
	ProjectionInfo *left_projection;	/* the outer values, evaluated in the caller's context */
	ProjectionInfo *right_projection;	/* the sub-select's values, in inner_context */
	TupleHashTable *hash_table; /* rows without nulls */
	TupleHashTable *hash_nulls; /* rows with some null, when nulls must be told from false */
	bool		have_hash_rows;
	bool		have_null_rows;
	MemoryContext hash_table_context;	/* "Subplan HashTable Context" */
	MemoryContext hash_temp_context;	/* "Subplan HashTable Temp Context" */
	ExprContext *inner_context;
	TupleTableSlot *entry_slot; /* reads stored rows of the tables */
	int16	   *key_columns;	/* 1..n */
	FunctionLookupInfo *table_eq_functions; /* right against right */
	FunctionLookupInfo *table_hash_functions;	/* of right values */
	FunctionLookupInfo *left_hash_functions;	/* of left values */
	FunctionLookupInfo *compare_functions;	/* the operators' own: left against right */
	Size		table_space;	/* bytes the stored rows hold */
};

/* 410 (T_AlternativeSubPlanState): the hashed and the plain form of one sub-select. */
struct AlternativeSubPlanExec : ExpressionState
{
	List	   *subplans;		/* the two SubPlanExec */
	int32		active;			/* index of the one evaluated */
};

/* 411: a field of a composite value. */
struct FieldSelectState : ExpressionState
{
	ExpressionState *arg;
	TupleDesc	arg_desc;		/* cached row type of the input, null at first */
};

/* 412: a composite value with some fields replaced. */
struct FieldStoreState : ExpressionState
{
	ExpressionState *arg;
	List	   *new_values;		/* states of the new field values */
	TupleDesc	arg_desc;
};

/* 413: conversion through the text form. */
struct CoerceViaIOState : ExpressionState
{
	ExpressionState *arg;
	FunctionLookupInfo output_function; /* of the argument's type */
	FunctionLookupInfo input_function;	/* of the result type */
	Oid			input_io_param;
};

/* 414: element-wise array conversion. */
struct ArrayCoerceExprState : ExpressionState
{
	ExpressionState *arg;
	Oid			result_elem_type;
	FunctionLookupInfo elem_function;	/* not yet looked up at start */
	ArrayMapCache map_cache;	/* zero-filled work area of the array mapper */
};

/* 415: a row converted to another row type. */
struct ConvertRowtypeExprState : ExpressionState
{
	ExpressionState *arg;
	TupleDesc	in_desc;
	TupleDesc	out_desc;
	RowConversionMap *map;		/* or null: no conversion needed */
	bool		map_ready;
};

/* 416: CASE. */
struct CaseExpressionState : ExpressionState
{
	ExpressionState *arg;		/* state of the tested value, or null */
	List	   *arms;			/* CaseWhenArmState */
	ExpressionState *default_result;	/* or null */
};

/* 417: one WHEN arm of a CASE; never evaluated alone. */
struct CaseWhenArmState : ExpressionState
{
	ExpressionState *condition;
	ExpressionState *result;
};

/* 418: ARRAY[...]. */
struct ArrayExprState : ExpressionState
{
	List	   *elements;
	int16		elem_typlen;
	bool		elem_byval;
	char		elem_align;
};

/* 419: ROW(...). */
struct RowConstructorExprState : ExpressionState
{
	List	   *args;
	TupleDesc	row_desc;
};

/* 420: row-wise comparison. */
struct RowCompareExprState : ExpressionState
{
	List	   *left_args;
	List	   *right_args;
	FunctionLookupInfo *compare_functions;	/* one per column */
	Oid		   *collations;
};

/* 421: COALESCE. */
struct CoalesceExpressionState : ExpressionState
{
	List	   *args;
};

/* 422: GREATEST and LEAST. */
struct GreatestLeastExprState : ExpressionState
{
	List	   *args;
	FunctionLookupInfo compare_function;
};

/* 423: the XML constructors and predicates. */
struct XmlExprState : ExpressionState
{
	List	   *named_args;
	List	   *args;
};

/* 424: IS [NOT] NULL. */
struct NullTestState : ExpressionState
{
	ExpressionState *arg;
	TupleDesc	arg_desc;		/* cached row type of a row-valued argument */
};

/* 425: a value coerced to a domain, checked against its constraints. */
struct CoerceToDomainState : ExpressionState
{
	ExpressionState *arg;
	List	   *constraints;	/* DomainConstraintEntry, from GetDomainConstraints */
};

/* The kind of one domain check. */
enum DomainConstraintKind : int32
{
	VQ_DOMAIN_NOT_NULL = 0,
	VQ_DOMAIN_CHECK = 1,
};

/* 426: one domain check at run time. */
struct DomainConstraintEntry : Node
{
	DomainConstraintKind kind;
	char	   *name;			/* constraint name */
	ExpressionState *check_expr;	/* prepared check; null for NOT NULL */
};

/* ------------------------------------------------------------------------
 * Projection, junk filter, hash tables of rows
 * ------------------------------------------------------------------------
 */

/* Which input slot of the context a plain column copy reads. */
enum VarSlotKind : int32
{
	VQ_VAR_SLOT_SCAN = 0,
	VQ_VAR_SLOT_INNER = 1,
	VQ_VAR_SLOT_OUTER = 2,
};

/*
 * A node's projection: the target list split into plain column copies,
 * moved straight from the input slots, and the other entries, evaluated.
 * The three int32 arrays are one allocation of three times the target-list
 * length.
 */
struct ProjectionInfo
{
	NodeTag		type;			/* T_ProjectionInfo */
	List	   *generic_exprs;	/* TargetEntry states that are not plain copies */
	ExprContext *context;
	TupleTableSlot *slot;		/* output slot, filled as a virtual row */
	SetProgress *item_progress; /* one per output column; only with generic_exprs */
	bool		direct_map;		/* copy i goes to output column i for all */
	int32		simple_count;	/* number of plain column copies */
	int32	   *var_slot_kinds; /* VarSlotKind of each copy */
	int32	   *var_columns;	/* input column of each copy */
	int32	   *var_output_columns; /* output column of each copy */
	int32		constant_count; /* number of entries that are constants */
	const TargetEntry **constant_entries;	/* those entries, stored without evaluation */
	int32		last_inner_column;	/* highest column referenced, 0 none */
	int32		last_outer_column;
	int32		last_scan_column;
};

/* Removes the junk columns of rows before they leave the executor. */
struct JunkFilter
{
	NodeTag		type;			/* T_JunkFilter */
	List	   *target_list;	/* the full target list of the filtered rows */
	TupleDesc	clean_desc;		/* rows without junk columns */
	int16	   *clean_map;		/* full-row column of each clean one, 0 null; null when none */
	TupleTableSlot *result_slot;	/* receives the clean rows */
	int16		junk_column;	/* kept for the table-modification node */
};

/* An entry of a hash table of rows; the caller's per-group data follows. */
struct TupleHashEntry
{
	MinimalTuple first_row;		/* copy of the row that created the group */
};

/* A hash table of rows keyed on some of their columns. */
struct TupleHashTable
{
	DynaHashTable *table;		/* named "TupleHashTable" */
	int32		key_count;
	int16	   *key_columns;
	FunctionLookupInfo *hash_functions; /* per key column, for stored rows */
	FunctionLookupInfo *eq_functions;
	MemoryContext table_memory; /* the table, its entries and the copied rows */
	MemoryContext temp_memory;	/* reset before every comparison */
	Size		entry_size;		/* at least sizeof(TupleHashEntry) */
	TupleTableSlot *table_slot; /* for reading stored rows, made on first lookup */
	TupleTableSlot *input_slot; /* the row being looked up */
	FunctionLookupInfo *input_hash_functions;
	FunctionLookupInfo *current_eq_functions;
};

/* ------------------------------------------------------------------------
 * Result relations and row marks
 * ------------------------------------------------------------------------
 */

/*
 * A relation rows are written to (or one opened only because a trigger
 * fires on it): the relation, its range-table position, its open indexes
 * (filled by ExecOpenIndices), its triggers and checks.  Catalog writers use
 * it for catalog index upkeep (catalog/indexing.h).
 */
struct ResultRelInfo
{
	NodeTag		type;			/* T_ResultRelInfo */
	uint32		range_table_index;	/* 1-based position in the range table, 0 none */
	RelationData *relation;
	int32		index_count;	/* 0 until ExecOpenIndices */
	RelationData **index_relations; /* index_count open indexes */
	IndexInfo **index_infos;	/* their descriptions */
	TriggerDesc *trigger_desc;	/* a private copy; null: no triggers */
	FunctionLookupInfo *trigger_functions;	/* one per trigger, looked up on first firing */
	List	  **trigger_when_exprs; /* one state list per trigger, on first use */
	NodeInstrumentation *trigger_instrumentation;	/* one per trigger, when instrumented */
	FdwRoutine *fdw_routine;	/* of a foreign table, else null */
	void	   *fdw_state;		/* owned by the foreign-data wrapper */
	List	  **check_exprs;	/* prepared CHECK constraints, on the first row tested */
	JunkFilter *junk_filter;
	ProjectionInfo *returning_projection;
};

/* The run-time form of one row mark that is not a parent mark. */
struct ExecRowMark
{
	RelationData *relation;		/* null for ROW_MARK_COPY */
	uint32		rti;
	uint32		prti;			/* the parent's range-table index, or rti */
	uint32		rowmarkId;		/* names the mark's junk columns */
	RowMarkKind markType;
	bool		noWait;
	ItemPointerData current_tid;	/* the row last locked through this mark */
};

/* The junk columns of one row mark in a node's input (0 where none). */
struct RowMarkColumns
{
	ExecRowMark *rowmark;
	int16		ctid_column;
	int16		tableoid_column;
	int16		wholerow_column;
};

/* ------------------------------------------------------------------------
 * Plan states
 * ------------------------------------------------------------------------
 */

/*
 * The head of every plan state.  A state's tag is its plan's tag plus 100.
 */
struct PlanState
{
	NodeTag		type;
	Plan	   *plan;			/* the plan node this state runs */
	ExecutorState *state;
	NodeInstrumentation *instrument;	/* or null when not instrumented */
	List	   *target_states;	/* the initialised target list */
	List	   *qual_states;	/* the initialised qualification, an implicit AND */
	PlanState  *outer_child;	/* state of lefttree, or null */
	PlanState  *inner_child;	/* state of righttree, or null */
	List	   *init_plans;		/* subplan states of initPlan */
	List	   *sub_plans;		/* subplans met in this node's expressions */
	Bitmapset  *changed_params; /* non-empty: rescan before the next row */
	TupleTableSlot *result_slot;
	ExprContext *expr_context;
	ProjectionInfo *projection; /* null: input rows returned unchanged */
	bool		more_from_tlist;	/* a target-list set has more rows for this input */
};

/* The head of the scan kinds. */
struct ScanState : PlanState
{
	RelationData *scan_relation;	/* or null */
	HeapScanDescriptorData *scan_desc;	/* the open heap scan, or null */
	TupleTableSlot *scan_slot;	/* the current scan row */
};

/* The head of the join kinds. */
struct JoinExec : PlanState
{
	JoinType	jointype;
	List	   *joinqual_states;	/* decides whether an outer row has a match */
};

#endif							/* VQ_NODES_EXECNODES_H */
