/*
 * nodeMergejoin.cpp
 *	  The merge join.
 *
 * Both inputs arrive sorted on the merge keys.  The join keeps one current
 * row of each side and advances the side whose key is lower.  When keys
 * are equal the inner position is marked; after the outer row has been
 * joined with every inner row of that group, the next outer row is
 * compared with the marked row, and when it has the same key the inner
 * side is restored to the mark and the group is joined again.
 *
 * A row whose key is null never joins.  Nulls sort last or first as the
 * merge clause says; with nulls last, a null in the first key of a side
 * that is not filled ends that side (every row after it is null too).
 */
#include "vortaq.h"

#include "executor/execExpr.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/nodeJoin.h"
#include "executor/nodeMergejoin.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "utils/lsyscache_ops.h"
#include "utils/memutils.h"

/* The states of the join between two calls. */
enum MergeJoinState : int32
{
	MERGE_START_OUTER = 1,
	MERGE_START_INNER = 2,
	MERGE_MATCHED = 3,
	MERGE_ADVANCE_OUTER = 4,
	MERGE_RETEST_MARK = 5,
	MERGE_ADVANCE_INNER = 6,
	MERGE_COMPARE = 7,
	MERGE_SKIP_OUTER = 8,
	MERGE_SKIP_INNER = 9,
	MERGE_OUTER_DONE = 10,
	MERGE_INNER_DONE = 11,
};

/* What evaluating a side's keys found. */
enum MergeKeyResult
{
	MERGE_KEYS_MATCHABLE = 0,
	MERGE_KEYS_NOT_MATCHABLE = 1,
	MERGE_KEYS_END = 2,
};

/* B-tree strategies of the merge clauses. */
constexpr int32 kMergeLessStrategy = 1;
constexpr int32 kMergeEqualStrategy = 3;
constexpr int32 kMergeGreaterStrategy = 5;
/* B-tree support procedure: three-way comparison. */
constexpr int16 kMergeCompareProc = 1;

static MergeJoinKey *
MJExamineQuals(MergeJoin *plan, PlanState *parent)
{
	int32		count = list_length(plan->mergeclauses);
	MergeJoinKey *keys = palloc0_array<MergeJoinKey>(static_cast<size_t>(count));
	int32		i = 0;
	ListElement *lc;

	foreach(lc, plan->mergeclauses)
	{
		Node	   *clause = static_cast<Node *>(lfirst(lc));
		MergeJoinKey *key = &keys[i];

		if (!IsA(clause, OpExpr))
			elog(ERROR, "mergejoin clause is not an OpExpr");

		OpExpr	   *op = reinterpret_cast<OpExpr *>(clause);

		key->left_state = ExecInitExpr(static_cast<Expr *>(list_nth(op->args, 0)), parent);
		key->right_state = ExecInitExpr(static_cast<Expr *>(list_nth(op->args, 1)), parent);
		key->collation = plan->mergeCollations[i];
		key->nulls_first = plan->mergeNullsFirst[i];
		if (plan->mergeStrategies[i] == kMergeLessStrategy)
			key->reverse = false;
		else if (plan->mergeStrategies[i] == kMergeGreaterStrategy)
			key->reverse = true;
		else
			elog(ERROR, "unsupported mergejoin strategy %d", plan->mergeStrategies[i]);

		int			strategy;
		Oid			lefttype;
		Oid			righttype;
		Oid			family = plan->mergeFamilies[i];

		get_op_opfamily_properties(op->opno, family, false, &strategy, &lefttype, &righttype);
		if (strategy != kMergeEqualStrategy)
			elog(ERROR, "cannot merge using non-equality operator %u", op->opno);

		Oid			proc = get_opfamily_proc(family, lefttype, righttype, kMergeCompareProc);

		if (!OidIsValid(proc))
			elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", kMergeCompareProc, lefttype,
				 righttype, family);
		fmgr_info(proc, &key->compare);
		i++;
	}
	return keys;
}

/*
 * A RIGHT or FULL merge join can only have constants as join condition;
 * a null or false one makes every row unmatched.
 */
static bool
MergeCheckConstantQual(List *qual, bool *constant_false)
{
	ListElement *lc;

	foreach(lc, qual)
	{
		Node	   *item = static_cast<Node *>(lfirst(lc));

		if (!IsA(item, Const))
			return false;

		Const	   *c = reinterpret_cast<Const *>(item);

		if (c->constisnull || !DatumGetBool(c->constvalue))
			*constant_false = true;
	}
	return true;
}

MergeJoinExec *
ExecInitMergeJoin(MergeJoin *node, ExecutorState *estate, int32 eflags)
{
	MergeJoinExec *mjstate = palloc0_object<MergeJoinExec>();

	mjstate->type = T_MergeJoinState;
	vq_join_init_head(mjstate, node, estate);
	mjstate->outer_key_context = CreateExprContext(estate);
	mjstate->inner_key_context = CreateExprContext(estate);
	mjstate->constant_false_join = false;

	mjstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);
	mjstate->inner_child = ExecInitNode(node->righttree, estate, eflags | XFLAG_MARK);

	/* A Material inner side can free the rows the join has stepped past for good. */
	mjstate->extra_marks = IsA(node->righttree, Material) && (eflags & XFLAG_REWIND) == 0;

	ExecInitResultTupleSlot(estate, mjstate);
	mjstate->marked_slot = ExecInitExtraTupleSlot(estate);
	ExecSetSlotDescriptor(mjstate->marked_slot, ExecGetResultType(mjstate->inner_child));

	TupleDesc	outer_desc = ExecGetResultType(mjstate->outer_child);
	TupleDesc	inner_desc = ExecGetResultType(mjstate->inner_child);

	switch (node->jointype)
	{
		case JOIN_INNER:
		case JOIN_SEMI:
			break;
		case JOIN_LEFT:
		case JOIN_ANTI:
			mjstate->fill_outer = true;
			mjstate->null_inner_slot = ExecInitNullTupleSlot(estate, inner_desc);
			break;
		case JOIN_RIGHT:
			mjstate->fill_inner = true;
			mjstate->null_outer_slot = ExecInitNullTupleSlot(estate, outer_desc);
			if (!MergeCheckConstantQual(node->joinqual, &mjstate->constant_false_join))
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("RIGHT JOIN is only supported with merge-joinable join conditions")));
			break;
		case JOIN_FULL:
			mjstate->fill_outer = true;
			mjstate->fill_inner = true;
			mjstate->null_outer_slot = ExecInitNullTupleSlot(estate, outer_desc);
			mjstate->null_inner_slot = ExecInitNullTupleSlot(estate, inner_desc);
			if (!MergeCheckConstantQual(node->joinqual, &mjstate->constant_false_join))
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("FULL JOIN is only supported with merge-joinable join conditions")));
			break;
		default:
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(node->jointype));
	}

	ExecAssignResultTypeFromTL(mjstate);
	ExecAssignProjectionInfo(mjstate, nullptr);

	mjstate->key_count = list_length(node->mergeclauses);
	mjstate->keys = MJExamineQuals(node, mjstate);
	mjstate->join_state = MERGE_START_OUTER;
	mjstate->more_from_tlist = false;
	mjstate->outer_matched = false;
	mjstate->inner_matched = false;
	mjstate->outer_slot = nullptr;
	mjstate->inner_slot = nullptr;
	return mjstate;
}

/* Evaluates one side's keys of the row in slot and classifies the row. */
static MergeKeyResult
merge_eval_keys(MergeJoinExec *node, TupleTableSlot *slot, bool outer_side)
{
	if (slot == nullptr || slot->is_empty)
		return MERGE_KEYS_END;

	ExprContext *econtext = outer_side ? node->outer_key_context : node->inner_key_context;
	bool		filling = outer_side ? node->fill_outer : node->fill_inner;
	MergeKeyResult result = MERGE_KEYS_MATCHABLE;

	vq_reset_per_tuple_memory(econtext);
	if (outer_side)
		econtext->outer_tuple = slot;
	else
		econtext->inner_tuple = slot;

	for (int32 i = 0; i < node->key_count; i++)
	{
		MergeJoinKey *key = &node->keys[i];
		Datum	   *value = outer_side ? &key->left_value : &key->right_value;
		bool	   *is_null = outer_side ? &key->left_is_null : &key->right_is_null;

		*value = ExecEvalExprSwitchContext(outer_side ? key->left_state : key->right_state, econtext,
										   is_null, nullptr);
		if (*is_null)
		{
			/* With nulls last, every later row of this side is null in the first key too. */
			if (i == 0 && !key->nulls_first && !filling)
				return MERGE_KEYS_END;
			result = MERGE_KEYS_NOT_MATCHABLE;
		}
	}
	return result;
}

static MergeKeyResult
MergeEvalOuterKeys(MergeJoinExec *node)
{
	return merge_eval_keys(node, node->outer_slot, true);
}

static MergeKeyResult
MergeEvalInnerKeys(MergeJoinExec *node, TupleTableSlot *slot)
{
	return merge_eval_keys(node, slot, false);
}

/* < 0, 0 or > 0 as the current outer keys sort before, with or after the inner ones. */
static int
MergeCompareKeys(MergeJoinExec *node)
{
	ExprContext *econtext = node->expr_context;
	MemoryContext saved = SwitchToMemoryContext(vq_per_tuple_memory(econtext));
	int			result = 0;
	bool		null_equals_null = false;

	for (int32 i = 0; i < node->key_count && result == 0; i++)
	{
		MergeJoinKey *key = &node->keys[i];

		if (key->left_is_null && key->right_is_null)
		{
			null_equals_null = true;
			continue;
		}
		if (key->left_is_null)
			result = key->nulls_first ? -1 : 1;
		else if (key->right_is_null)
			result = key->nulls_first ? 1 : -1;
		else
		{
			int32		cmp = DatumGetInt32(FunctionCall2Coll(&key->compare, key->collation, key->left_value,
															  key->right_value));

			result = cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
			if (key->reverse)
				result = -result;
		}
	}

	/* Equal keys that must not join make the inner side advance. */
	if (result == 0 && (null_equals_null || node->constant_false_join))
		result = 1;
	SwitchToMemoryContext(saved);
	return result;
}

/* The current outer row with nulls for the inner side, when the other condition passes. */
static TupleTableSlot *
MergeEmitOuterOnly(MergeJoinExec *node)
{
	ExprContext *econtext = node->expr_context;

	econtext->outer_tuple = node->outer_slot;
	econtext->inner_tuple = node->null_inner_slot;
	return vq_join_emit(node);
}

static TupleTableSlot *
MergeEmitInnerOnly(MergeJoinExec *node)
{
	ExprContext *econtext = node->expr_context;

	econtext->outer_tuple = node->null_outer_slot;
	econtext->inner_tuple = node->inner_slot;
	return vq_join_emit(node);
}

/* Sets *result to the outer fill row when the current outer row is unmatched; true to return it. */
static bool
merge_fill_outer(MergeJoinExec *node, TupleTableSlot **result)
{
	if (!node->fill_outer || node->outer_matched)
		return false;
	node->outer_matched = true;
	*result = MergeEmitOuterOnly(node);
	return *result != nullptr;
}

static bool
merge_fill_inner(MergeJoinExec *node, TupleTableSlot **result)
{
	if (!node->fill_inner || node->inner_matched)
		return false;
	node->inner_matched = true;
	*result = MergeEmitInnerOnly(node);
	return *result != nullptr;
}

static TupleTableSlot *
merge_fetch(PlanState *child)
{
	TupleTableSlot *slot = ExecProcNode(child);

	return slot == nullptr || slot->is_empty ? nullptr : slot;
}

/*
 * The next row of a side becomes the current one and starts unmatched,
 * whichever state fetched it: a fill row emitted for the row before must
 * not pass as a match of this one.
 */
static void
merge_fetch_outer(MergeJoinExec *node)
{
	node->outer_slot = merge_fetch(node->outer_child);
	node->outer_matched = false;
}

static void
merge_fetch_inner(MergeJoinExec *node)
{
	node->inner_slot = merge_fetch(node->inner_child);
	node->inner_matched = false;
}

/* What a step of the join found. */
enum MergeStep
{
	MERGE_STEP_ON,				/* go on in the (possibly new) state */
	MERGE_STEP_EMIT,			/* return the fill row */
	MERGE_STEP_END,				/* the join is done */
};

/*
 * The step of states 4 and 8: fills the current outer row, fetches the
 * next one, and goes to matchable_state when its keys can match.
 */
static MergeStep
merge_next_outer(MergeJoinExec *node, int32 matchable_state, TupleTableSlot **result)
{
	if (merge_fill_outer(node, result))
		return MERGE_STEP_EMIT;
	merge_fetch_outer(node);
	switch (MergeEvalOuterKeys(node))
	{
		case MERGE_KEYS_MATCHABLE:
			node->join_state = matchable_state;
			break;
		case MERGE_KEYS_NOT_MATCHABLE:
			break;
		case MERGE_KEYS_END:
			if (node->fill_inner && node->inner_slot != nullptr)
			{
				node->join_state = MERGE_OUTER_DONE;
				break;
			}
			return MERGE_STEP_END;
	}
	return MERGE_STEP_ON;
}

TupleTableSlot *
ExecMergeJoin(MergeJoinExec *node)
{
	ExprContext *econtext = node->expr_context;
	TupleTableSlot *result = vq_join_begin_fetch(node);

	if (result != nullptr)
		return result;

	for (;;)
	{
		switch (node->join_state)
		{
			case MERGE_START_OUTER:
				merge_fetch_outer(node);
				switch (MergeEvalOuterKeys(node))
				{
					case MERGE_KEYS_MATCHABLE:
						node->join_state = MERGE_START_INNER;
						break;
					case MERGE_KEYS_NOT_MATCHABLE:
						if (merge_fill_outer(node, &result))
							return result;
						break;
					case MERGE_KEYS_END:
						if (node->fill_inner)
						{
							/* No inner row was fetched yet: the first fetch in state 10 is not a fill. */
							node->inner_matched = true;
							node->join_state = MERGE_OUTER_DONE;
							break;
						}
						return nullptr;
				}
				break;

			case MERGE_START_INNER:
				merge_fetch_inner(node);
				switch (MergeEvalInnerKeys(node, node->inner_slot))
				{
					case MERGE_KEYS_MATCHABLE:
						node->join_state = MERGE_COMPARE;
						break;
					case MERGE_KEYS_NOT_MATCHABLE:
						if (node->extra_marks)
							ExecMarkPos(node->inner_child);
						if (merge_fill_inner(node, &result))
							return result;
						break;
					case MERGE_KEYS_END:
						if (node->fill_outer)
						{
							node->outer_matched = false;
							node->join_state = MERGE_INNER_DONE;
							break;
						}
						return nullptr;
				}
				break;

			case MERGE_MATCHED:
				{
					bool		matched;
					bool		outer_done;

					node->join_state = MERGE_ADVANCE_INNER;
					econtext->outer_tuple = node->outer_slot;
					econtext->inner_tuple = node->inner_slot;
					result = vq_join_test_pair(node, &matched, &outer_done);
					if (matched)
					{
						node->outer_matched = true;
						node->inner_matched = true;
					}
					if (outer_done)
						node->join_state = MERGE_ADVANCE_OUTER;
					if (result != nullptr)
						return result;
					break;
				}

			case MERGE_ADVANCE_OUTER:
			case MERGE_SKIP_OUTER:
				/* After a group the new outer row is compared with the mark first. */
				switch (merge_next_outer(node, node->join_state == MERGE_ADVANCE_OUTER ? MERGE_RETEST_MARK
										 : MERGE_COMPARE, &result))
				{
					case MERGE_STEP_ON:
						break;
					case MERGE_STEP_EMIT:
						return result;
					case MERGE_STEP_END:
						return nullptr;
				}
				break;

			case MERGE_RETEST_MARK:
				{
					/* The marked row's keys replace the current inner row's for the comparison. */
					MergeEvalInnerKeys(node, node->marked_slot);
					if (MergeCompareKeys(node) == 0)
					{
						ExecRestrPos(node->inner_child);
						node->inner_slot = node->marked_slot;
						node->join_state = MERGE_MATCHED;
						break;
					}
					switch (MergeEvalInnerKeys(node, node->inner_slot))
					{
						case MERGE_KEYS_MATCHABLE:
							node->join_state = MERGE_COMPARE;
							break;
						case MERGE_KEYS_NOT_MATCHABLE:
							node->join_state = MERGE_SKIP_INNER;
							break;
						case MERGE_KEYS_END:
							if (node->fill_outer)
							{
								node->join_state = MERGE_INNER_DONE;
								break;
							}
							return nullptr;
					}
					break;
				}

			case MERGE_ADVANCE_INNER:
				if (merge_fill_inner(node, &result))
					return result;
				merge_fetch_inner(node);
				switch (MergeEvalInnerKeys(node, node->inner_slot))
				{
					case MERGE_KEYS_MATCHABLE:
						node->join_state = MergeCompareKeys(node) == 0 ? MERGE_MATCHED : MERGE_ADVANCE_OUTER;
						break;
					case MERGE_KEYS_NOT_MATCHABLE:
						node->join_state = MERGE_ADVANCE_OUTER;
						break;
					case MERGE_KEYS_END:
						node->inner_slot = nullptr;
						node->join_state = MERGE_ADVANCE_OUTER;
						break;
				}
				break;

			case MERGE_COMPARE:
				{
					int			cmp = MergeCompareKeys(node);

					if (cmp == 0)
					{
						ExecMarkPos(node->inner_child);
						ExecCopySlot(node->marked_slot, node->inner_slot);
						node->join_state = MERGE_MATCHED;
					}
					else if (cmp < 0)
						node->join_state = MERGE_SKIP_OUTER;
					else
						node->join_state = MERGE_SKIP_INNER;
					break;
				}

			case MERGE_SKIP_INNER:
				if (merge_fill_inner(node, &result))
					return result;
				if (node->extra_marks)
					ExecMarkPos(node->inner_child);
				merge_fetch_inner(node);
				switch (MergeEvalInnerKeys(node, node->inner_slot))
				{
					case MERGE_KEYS_MATCHABLE:
						node->join_state = MERGE_COMPARE;
						break;
					case MERGE_KEYS_NOT_MATCHABLE:
						break;
					case MERGE_KEYS_END:
						if (node->fill_outer && node->outer_slot != nullptr)
						{
							node->join_state = MERGE_INNER_DONE;
							break;
						}
						return nullptr;
				}
				break;

			case MERGE_OUTER_DONE:
				Assert(node->fill_inner);
				if (merge_fill_inner(node, &result))
					return result;
				if (node->extra_marks)
					ExecMarkPos(node->inner_child);
				merge_fetch_inner(node);
				if (node->inner_slot == nullptr)
					return nullptr;
				break;

			case MERGE_INNER_DONE:
				Assert(node->fill_outer);
				if (merge_fill_outer(node, &result))
					return result;
				merge_fetch_outer(node);
				if (node->outer_slot == nullptr)
					return nullptr;
				break;

			default:
				elog(ERROR, "unrecognized mergejoin state: %d", node->join_state);
				__builtin_unreachable();
		}
	}
}

void
ExecEndMergeJoin(MergeJoinExec *node)
{
	ExecFreeExprContext(node);
	ExecClearTuple(node->result_slot);
	ExecClearTuple(node->marked_slot);
	ExecEndNode(node->inner_child);
	ExecEndNode(node->outer_child);
}

void
ExecReScanMergeJoin(MergeJoinExec *node)
{
	ExecClearTuple(node->marked_slot);
	node->join_state = MERGE_START_OUTER;
	node->more_from_tlist = false;
	node->outer_matched = false;
	node->inner_matched = false;
	node->outer_slot = nullptr;
	node->inner_slot = nullptr;

	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
	if (node->inner_child->changed_params == nullptr)
		ExecReScan(node->inner_child);
}
