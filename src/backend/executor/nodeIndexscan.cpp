/*
 * nodeIndexscan.cpp
 *	  The index scan, and the scan keys of index conditions.
 *
 * The planner hands over the index conditions with their index column
 * references rewritten (range-table index INDEX_COLUMN_VARNO, attribute
 * the index column) and the original conditions for rechecks.  Each
 * condition becomes one scan key.  A key whose comparison value is a
 * constant is final when the node is built and goes to the index at once;
 * one with any other value is a run-time key, and then the whole key set
 * is computed and passed at every rescan (the first one included, made by
 * the first fetch).  Run-time values live in an expression context of
 * their own, reset only at rescans, because the scan loop resets the
 * node's context for every row.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeIndexscan.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "optimizer/clauses.h"
#include "optimizer/plan_references.h"
#include "utils/array.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"

namespace
{

/* The first room of the run-time key array, doubled whenever it is full. */
constexpr int kFirstRuntimeKeys = 8;

Expr *
strip_relabel(Node *operand)
{
	if (operand != nullptr && IsA(operand, RelabelType))
		operand = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(operand)->arg);
	return reinterpret_cast<Expr *>(operand);
}

/* The index column a condition's left operand refers to. */
AttrNumber
index_column_of(Expr *leftop, RelationData *index, const char *wrong_key, const char *bogus)
{
	if (leftop == nullptr || !IsA(leftop, Var) ||
		reinterpret_cast<Var *>(leftop)->varno != INDEX_COLUMN_VARNO)
		elog(ERROR, "%s", wrong_key);

	const AttrNumber attno = reinterpret_cast<Var *>(leftop)->varattno;

	if (attno < 1 || attno > RelationGetNumberOfAttributes(index))
		elog(ERROR, "%s", bogus);
	return attno;
}

/* Run-time keys being appended to: the caller's array, its count and its room. */
struct RuntimeKeyList
{
	RuntimeScanKey *keys;
	int			count;
	int			room;
};

void
add_runtime_key(RuntimeKeyList *list, ScanKey key, Expr *value, PlanState *planstate, bool may_be_toasted)
{
	if (list->count >= list->room)
	{
		if (list->room == 0)
		{
			list->room = kFirstRuntimeKeys;
			list->keys = palloc_array<RuntimeScanKey>(static_cast<Size>(list->room));
		}
		else
		{
			list->room *= 2;
			list->keys = static_cast<RuntimeScanKey *>(
				repalloc(list->keys, sizeof(RuntimeScanKey) * static_cast<Size>(list->room)));
		}
	}

	RuntimeScanKey *runtime = &list->keys[list->count++];

	runtime->scan_key = key;
	runtime->key_expr = ExecInitExpr(value, planstate);
	runtime->may_be_toasted = may_be_toasted;
}

/* The value of a constant operand into *argument and its null flag into *flags; false for another operand. */
bool
constant_argument(Expr *operand, Datum *argument, int *flags)
{
	if (!IsA(operand, Const))
		return false;

	const Const *constant = reinterpret_cast<const Const *>(operand);

	*argument = constant->constvalue;
	if (constant->constisnull)
		*flags |= SK_ISNULL;
	return true;
}

/*
 * The index column of an operator condition whose left operand (the first
 * of args) must be one, with the operator's strategy and right-hand type
 * in the column's family.
 */
AttrNumber
operator_column(List *args, Oid opno, RelationData *index, bool is_order_by, int *strategy, Oid *righttype)
{
	const AttrNumber attno = index_column_of(strip_relabel(static_cast<Node *>(list_nth(args, 0))), index,
											 "indexqual doesn't have key on left side",
											 "bogus index qualification");
	Oid			lefttype;

	get_op_opfamily_properties(opno, index->opFamilies[attno - 1], is_order_by, strategy, &lefttype, righttype);
	return attno;
}

void
operator_key(OpExpr *clause, ScanKey key, RelationData *index, bool is_order_by, PlanState *planstate,
			 RuntimeKeyList *runtime)
{
	int			strategy;
	Oid			righttype;
	const AttrNumber attno = operator_column(clause->args, clause->opno, index, is_order_by, &strategy, &righttype);

	Expr	   *rightop = strip_relabel(static_cast<Node *>(list_nth(clause->args, 1)));
	int			flags = is_order_by ? VQ_SK_ORDER_BY : 0;
	Datum		argument = 0;

	if (!constant_argument(rightop, &argument, &flags))
		add_runtime_key(runtime, key, rightop, planstate, get_typstorage(righttype) != 'p');

	if (!OidIsValid(clause->opfuncid))
		set_opfuncid(clause);
	ScanKeyEntryInitialize(key, flags, attno, static_cast<StrategyNumber>(strategy), righttype,
						   clause->inputcollid, clause->opfuncid, argument);
}

void
row_compare_key(RowCompareExpr *clause, ScanKey key, RelationData *index, bool is_order_by,
				PlanState *planstate, RuntimeKeyList *runtime)
{
	const int	members = list_length(clause->largs);
	ScanKey		first_member = palloc0_array<ScanKeyData>(static_cast<Size>(members));
	ListElement *left = list_head(clause->largs);
	ListElement *right = list_head(clause->rargs);
	ListElement *opno = list_head(clause->opnos);
	ListElement *collation = list_head(clause->inputcollids);

	for (int i = 0; i < members; i++)
	{
		ScanKey		member = &first_member[i];
		Expr	   *leftop = strip_relabel(static_cast<Node *>(lfirst(left)));

		if (leftop == nullptr || !IsA(leftop, Var) ||
			reinterpret_cast<Var *>(leftop)->varno != INDEX_COLUMN_VARNO)
			elog(ERROR, "indexqual doesn't have key on left side");

		const AttrNumber attno = reinterpret_cast<Var *>(leftop)->varattno;

		if (RelationGetForm(index)->relam != access_method_oid::btree || attno < 1 ||
			attno > RelationGetNumberOfAttributes(index))
			elog(ERROR, "bogus RowCompare index qualification");

		const Oid	opfamily = index->opFamilies[attno - 1];
		int			strategy;
		Oid			lefttype;
		Oid			righttype;

		get_op_opfamily_properties(lfirst_oid(opno), opfamily, is_order_by, &strategy, &lefttype, &righttype);
		if (strategy != static_cast<int>(clause->rctype))
			elog(ERROR, "RowCompare index qualification contains wrong operator");

		const Oid	comparison = get_opfamily_proc(opfamily, lefttype, righttype, BTREE_COMPARE_PROC);
		Expr	   *rightop = strip_relabel(static_cast<Node *>(lfirst(right)));
		int			flags = VQ_SK_ROW_MEMBER;
		Datum		argument = 0;

		if (!constant_argument(rightop, &argument, &flags))
			add_runtime_key(runtime, member, rightop, planstate, get_typstorage(righttype) != 'p');

		ScanKeyEntryInitialize(member, flags, attno, static_cast<StrategyNumber>(strategy), righttype,
							   lfirst_oid(collation), comparison, argument);

		left = lnext(left);
		right = lnext(right);
		opno = lnext(opno);
		collation = lnext(collation);
	}
	first_member[members - 1].sk_flags |= VQ_SK_ROW_END;

	memset(key, 0, sizeof(ScanKeyData));
	key->sk_flags = VQ_SK_ROW_HEADER;
	key->sk_attno = first_member[0].sk_attno;
	key->sk_strategy = static_cast<StrategyNumber>(clause->rctype);
	key->sk_argument = PointerGetDatum(first_member);
}

/*
 * An array condition.  A method that searches arrays itself gets one key
 * flagged as an array search: a constant array is its argument (null
 * flagged), any other array a run-time key.  For any other method the
 * executor steps through the elements with an array key: the scan key gets
 * no flags and no argument until then.  Returns whether the array went to
 * the method.
 */
bool
array_key(ScalarArrayOpExpr *clause, ScanKey key, RelationData *index, bool is_order_by, PlanState *planstate,
		  RuntimeKeyList *runtime, ArrayScanKey *array_keys, int *array_key_count)
{
	Assert(!is_order_by);

	int			strategy;
	Oid			righttype;
	const AttrNumber attno = operator_column(clause->args, clause->opno, index, is_order_by, &strategy, &righttype);
	Expr	   *array_expr = strip_relabel(static_cast<Node *>(list_nth(clause->args, 1)));

	if (!OidIsValid(clause->opfuncid))
		set_sa_opfuncid(clause);
	if (index->accessMethod->searchArray)
	{
		int			flags = VQ_SK_SEARCH_ARRAY;
		Datum		argument = 0;

		if (!constant_argument(array_expr, &argument, &flags))
			add_runtime_key(runtime, key, array_expr, planstate, true);
		ScanKeyEntryInitialize(key, flags, attno, static_cast<StrategyNumber>(strategy), righttype,
							   clause->inputcollid, clause->opfuncid, argument);
		return true;
	}

	ArrayScanKey *array = &array_keys[(*array_key_count)++];

	array->scan_key = key;
	array->array_expr = ExecInitExpr(array_expr, planstate);
	ScanKeyEntryInitialize(key, 0, attno, static_cast<StrategyNumber>(strategy), righttype, clause->inputcollid,
						   clause->opfuncid, 0);
	return false;
}

void
null_test_key(NullTest *clause, ScanKey key, RelationData *index)
{
	const AttrNumber attno = index_column_of(strip_relabel(reinterpret_cast<Node *>(clause->arg)), index,
											 "NullTest indexqual has wrong key", "NullTest indexqual has wrong key");
	int			flags;

	switch (clause->nulltesttype)
	{
		case IS_NULL:
			flags = SK_ISNULL | VQ_SK_SEARCH_NULL;
			break;
		case IS_NOT_NULL:
			flags = SK_ISNULL | VQ_SK_SEARCH_NOT_NULL;
			break;
		default:
			elog(ERROR, "unrecognized nulltesttype: %d", static_cast<int>(clause->nulltesttype));
			__builtin_unreachable();
	}
	ScanKeyEntryInitialize(key, flags, attno, InvalidStrategy, InvalidOid, InvalidOid, InvalidOid, 0);
}

}								/* namespace */

void
ExecIndexBuildScanKeys(PlanState *planstate, RelationData *index, List *quals, bool is_order_by,
					   ScanKey *scan_keys, int *scan_key_count, RuntimeScanKey **runtime_keys,
					   int *runtime_key_count, ArrayScanKey **array_keys, int *array_key_count)
{
	const int	count = list_length(quals);
	ScanKey		keys = palloc_array<ScanKeyData>(static_cast<Size>(count));
	RuntimeKeyList runtime = {*runtime_keys, *runtime_key_count, *runtime_key_count};
	int			position = 0;
	ListElement *l;
	bool		has_array_condition = false;

	/* Only array conditions may need array keys: most key sets have none and make no room for them. */
	foreach(l, quals)
		has_array_condition = has_array_condition || IsA(lfirst(l), ScalarArrayOpExpr);

	ArrayScanKey *arrays = has_array_condition ? palloc0_array<ArrayScanKey>(static_cast<Size>(count)) : nullptr;
	int			array_count = 0;

	foreach(l, quals)
	{
		Node	   *clause = static_cast<Node *>(lfirst(l));
		ScanKey		key = &keys[position++];

		switch (nodeTag(clause))
		{
			case T_OpExpr:
				operator_key(reinterpret_cast<OpExpr *>(clause), key, index, is_order_by, planstate, &runtime);
				break;
			case T_RowCompareExpr:
				row_compare_key(reinterpret_cast<RowCompareExpr *>(clause), key, index, is_order_by, planstate,
								&runtime);
				break;
			case T_ScalarArrayOpExpr:
				(void) array_key(reinterpret_cast<ScalarArrayOpExpr *>(clause), key, index, is_order_by, planstate,
								 &runtime, arrays, &array_count);
				break;
			case T_NullTest:
				null_test_key(reinterpret_cast<NullTest *>(clause), key, index);
				break;
			default:
				elog(ERROR, "unsupported indexqual type: %d", static_cast<int>(nodeTag(clause)));
		}
	}

	*scan_keys = keys;
	*scan_key_count = count;
	*runtime_keys = runtime.keys;
	*runtime_key_count = runtime.count;
	if (array_keys == nullptr)
	{
		if (array_count != 0)
			elog(ERROR, "ScalarArrayOpExpr index qual found where not allowed");
		if (arrays != nullptr)
			pfree(arrays);
	}
	else if (array_count == 0)
	{
		if (arrays != nullptr)
			pfree(arrays);
		*array_keys = nullptr;
		*array_key_count = 0;
	}
	else
	{
		*array_keys = arrays;
		*array_key_count = array_count;
	}
}

void
ExecIndexEvalRuntimeKeys(ExprContext *econtext, RuntimeScanKey *runtime_keys, int runtime_key_count)
{
	MemoryContext saved = SwitchToMemoryContext(vq_per_tuple_memory(econtext));

	for (int i = 0; i < runtime_key_count; i++)
	{
		RuntimeScanKey *runtime = &runtime_keys[i];
		ScanKey		key = runtime->scan_key;
		bool		is_null;
		Datum		value = ExecEvalExpr(runtime->key_expr, econtext, &is_null, nullptr);

		if (is_null)
		{
			key->sk_argument = value;
			key->sk_flags |= SK_ISNULL;
		}
		else
		{
			if (runtime->may_be_toasted)
				value = PointerGetDatum(VQ_DETOAST_DATUM(value));
			key->sk_argument = value;
			key->sk_flags &= ~SK_ISNULL;
		}
	}
	SwitchToMemoryContext(saved);
}

bool
ExecIndexEvalArrayKeys(ExprContext *econtext, ArrayScanKey *array_keys, int array_key_count)
{
	bool		result = true;
	MemoryContext saved = SwitchToMemoryContext(vq_per_tuple_memory(econtext));

	for (int i = 0; i < array_key_count; i++)
	{
		ArrayScanKey *array = &array_keys[i];
		bool		is_null;
		Datum		value = ExecEvalExpr(array->array_expr, econtext, &is_null, nullptr);

		if (is_null)
		{
			result = false;
			break;
		}

		ArrayHeader *header = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(value));
		int16		elmlen;
		bool		elmbyval;
		char		elmalign;
		int			count;

		get_typlenbyvalalign(header->element_oid, &elmlen, &elmbyval, &elmalign);
		deconstruct_array(header, header->element_oid, elmlen, elmbyval, elmalign, &array->elements,
						  &array->element_nulls, &count);
		if (count <= 0)
		{
			result = false;
			break;
		}

		ScanKey		key = array->scan_key;

		key->sk_argument = array->elements[0];
		if (array->element_nulls[0])
			key->sk_flags |= SK_ISNULL;
		else
			key->sk_flags &= ~SK_ISNULL;
		array->next_element = 1;
		array->element_count = count;
	}
	SwitchToMemoryContext(saved);
	return result;
}

bool
ExecIndexAdvanceArrayKeys(ArrayScanKey *array_keys, int array_key_count)
{
	/* An odometer: the last key turns fastest, a key that wraps carries into the one before. */
	for (int i = array_key_count - 1; i >= 0; i--)
	{
		ArrayScanKey *array = &array_keys[i];
		int32		next = array->next_element;
		const bool	advanced = next < array->element_count;

		if (!advanced)
			next = 0;

		ScanKey		key = array->scan_key;

		key->sk_argument = array->elements[next];
		if (array->element_nulls[next])
			key->sk_flags |= SK_ISNULL;
		else
			key->sk_flags &= ~SK_ISNULL;
		array->next_element = next + 1;
		if (advanced)
			return true;
	}
	return false;
}

ScanDirection
vq_index_scan_direction(ScanDirection direction, ScanDirection index_order)
{
	if (index_order == BackwardScanDirection)
		return static_cast<ScanDirection>(-static_cast<int32>(direction));
	return direction;
}

/* ---- the index scan node ---- */

bool
vq_index_recheck_row(ScanState *node, List *qual_states, TupleTableSlot *slot)
{
	ExprContext *econtext = node->expr_context;

	econtext->scan_tuple = slot;
	vq_reset_per_tuple_memory(econtext);
	return ExecQual(qual_states, econtext, false);
}

namespace
{

/*
 * The states of the original index conditions.  Only a row that the index
 * matched lossily, or a row of an update chain tested again, needs them,
 * so they are made at the first such test, in the query's memory; a scan
 * that never rechecks never makes them.
 */
List *
indexqualorig_states(IndexScanExec *node)
{
	if (!node->indexqualorig_ready)
	{
		MemoryContext oldcontext = SwitchToMemoryContext(node->state->query_memory);

		node->indexqualorig_states = reinterpret_cast<List *>(
			ExecInitExpr(reinterpret_cast<Expr *>(reinterpret_cast<const IndexScan *>(node->plan)->indexqualorig),
						 node));
		node->indexqualorig_ready = true;
		SwitchToMemoryContext(oldcontext);
	}
	return node->indexqualorig_states;
}

/* The statement has sub-plans, or the executor state has no statement to tell. */
bool
statement_has_subplans(const ExecutorState *estate)
{
	return estate->planned_stmt == nullptr || estate->planned_stmt->subplans != NIL;
}

TupleTableSlot *
IndexScanFetch(ScanState *scan)
{
	IndexScanExec *node = static_cast<IndexScanExec *>(scan);
	const IndexScan *plan = reinterpret_cast<const IndexScan *>(node->plan);
	const ScanDirection direction = vq_index_scan_direction(node->state->direction, plan->indexorderdir);
	IndexScanDescriptor index_scan = node->index_scan;
	TupleTableSlot *slot = node->scan_slot;
	HeapTuple	tuple;

	while ((tuple = index_getnext(index_scan, direction)) != nullptr)
	{
		ExecStoreTuple(tuple, slot, index_scan->heapBuffer, false);
		if (index_scan->recheck && !vq_index_recheck_row(node, indexqualorig_states(node), slot))
		{
			if (node->instrument != nullptr)
				node->instrument->removed_second += 1;
			continue;
		}
		return slot;
	}
	return ExecClearTuple(slot);
}

bool
IndexScanRecheck(ScanState *scan, TupleTableSlot *slot)
{
	return vq_index_recheck_row(scan, indexqualorig_states(static_cast<IndexScanExec *>(scan)), slot);
}

}								/* namespace */

void
vq_begin_index_scan(VqIndexScanHead *node, Oid indexid, List *indexqual, List *indexorderby,
					bool want_index_tuple)
{
	ExecutorState *estate = node->state;
	const uint32 scanrelid = reinterpret_cast<const Scan *>(node->plan)->scanrelid;
	const LockMode lockmode = ExecRelationIsTargetRelation(estate, scanrelid) ? NoLock : AccessShareLock;

	node->index_relation = index_open(indexid, lockmode);

	int			keys = 0;
	int			ordering = 0;
	int			runtime = 0;

	node->runtime_keys = nullptr;
	ExecIndexBuildScanKeys(node, node->index_relation, indexqual, false, &node->scan_keys, &keys,
						   &node->runtime_keys, &runtime, nullptr, nullptr);
	/* most scans order by nothing: no keys to build (a method reads none with a count of 0) */
	node->order_keys = nullptr;
	if (indexorderby != NIL)
		ExecIndexBuildScanKeys(node, node->index_relation, indexorderby, true, &node->order_keys, &ordering,
							   &node->runtime_keys, &runtime, nullptr, nullptr);
	node->scan_key_count = keys;
	node->order_key_count = ordering;
	node->runtime_key_count = runtime;

	if (runtime != 0)
	{
		/* A second context of the node's, kept aside: the node's own stays the one the scan loop resets. */
		ExprContext *own = node->expr_context;

		ExecAssignExprContext(estate, node);
		node->runtime_context = node->expr_context;
		node->expr_context = own;
	}
	else
		node->runtime_context = nullptr;

	node->index_scan = index_beginscan(node->scan_relation, node->index_relation, estate->snapshot, keys,
									   ordering);
	node->index_scan->wantIndexTuple = want_index_tuple;
	if (runtime == 0)
		index_rescan(node->index_scan, node->scan_keys, keys, node->order_keys, ordering);
}

void
vq_rescan_index_scan(VqIndexScanHead *node)
{
	if (node->runtime_key_count != 0)
	{
		vq_reset_per_tuple_memory(node->runtime_context);
		ExecIndexEvalRuntimeKeys(node->runtime_context, node->runtime_keys, node->runtime_key_count);
	}
	node->runtime_keys_ready = true;
	index_rescan(node->index_scan, node->scan_keys, node->scan_key_count, node->order_keys,
				 node->order_key_count);
	ExecScanReScan(node);
}

void
vq_end_index_scan(VqIndexScanHead *node)
{
	ExecFreeExprContext(node);
	ExecClearTuple(node->result_slot);
	ExecClearTuple(node->scan_slot);
	vq_close_index_scan(&node->index_scan, &node->index_relation);
	ExecCloseScanRelation(node->scan_relation);
}

void
vq_close_index_scan(IndexScanDescriptor *index_scan, RelationData **index_relation)
{
	if (*index_scan != nullptr)
		index_endscan(*index_scan);
	*index_scan = nullptr;
	if (*index_relation != nullptr)
		index_close(*index_relation, NoLock);
	*index_relation = nullptr;
}

IndexScanExec *
ExecInitIndexScan(IndexScan *node, ExecutorState *estate, int32 eflags)
{
	IndexScanExec *indexstate = palloc0_object<IndexScanExec>();

	indexstate->type = T_IndexScanState;
	indexstate->plan = node;
	indexstate->state = estate;

	ExecAssignExprContext(estate, indexstate);
	/* Columns the projection copies get no state (ExecAssignScanProjectionInfo). */
	indexstate->target_states = ExecInitTargetList(node->targetlist, indexstate);
	indexstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->qual), indexstate));
	/*
	 * A sub-plan's state belongs to the node from the start (EXPLAIN shows
	 * it, rescans reach it).  Every sub-plan of an expression is one of the
	 * statement's, so a statement without any has none to look for.
	 */
	if (statement_has_subplans(estate) && contain_subplans(reinterpret_cast<Node *>(node->indexqualorig)))
		(void) indexqualorig_states(indexstate);

	ExecInitResultTupleSlot(estate, indexstate);
	ExecInitScanTupleSlot(estate, indexstate);

	Relation	relation = ExecOpenScanRelation(estate, node->scanrelid, eflags);

	indexstate->scan_relation = relation;
	ExecAssignScanType(indexstate, RelationGetDescr(relation));
	ExecAssignResultTypeFromTL(indexstate);
	ExecAssignScanProjectionInfo(indexstate);

	/* Only explaining: the index is neither opened nor looked at. */
	if ((eflags & XFLAG_EXPLAIN_ONLY) != 0)
		return indexstate;

	vq_begin_index_scan(indexstate, node->indexid, node->indexqual, node->indexorderby, false);
	return indexstate;
}

TupleTableSlot *
ExecIndexScan(IndexScanExec *node)
{
	/* The first fetch computes the run-time keys. */
	if (node->runtime_key_count != 0 && !node->runtime_keys_ready)
		ExecReScan(node);
	return ExecScan(node, IndexScanFetch, IndexScanRecheck);
}

void
ExecEndIndexScan(IndexScanExec *node)
{
	vq_end_index_scan(node);
}

void
ExecReScanIndexScan(IndexScanExec *node)
{
	vq_rescan_index_scan(node);
}

void
ExecIndexMarkPos(IndexScanExec *node)
{
	index_markpos(node->index_scan);
}

void
ExecIndexRestrPos(IndexScanExec *node)
{
	index_restrpos(node->index_scan);
}
