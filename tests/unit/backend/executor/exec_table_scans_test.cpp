/*
 * exec_table_scans_test.cpp
 *	  The sequential, index and index-only scans over catalog tables and
 *	  their indexes, with hand-built plans: keys made from constants once,
 *	  run-time keys recomputed at every rescan, array keys stepping like an
 *	  odometer, null keys finding nothing, the errors of inconsistent index
 *	  conditions, direction, mark and restore; and SELECT statements that
 *	  scan a catalog table through the whole query path.
 *
 * Expected rows are not written down: each index plan's rows are checked
 * against a sequential scan of the same table that tests the same
 * condition as its qualification.
 */
#include "vq_test.h"
#include "vq_analysis_harness.h"
#include "exec_state_fixture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/visibilitymap.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeIndexonlyscan.h"
#include "executor/nodeIndexscan.h"
#include "executor/nodeSeqscan.h"
#include "executor/tupleslot.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "optimizer/plan_references.h"
#include "utils/array.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "access/genam.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"

namespace
{

// SetUp places this table in the range table as entry 1, so scanrelid 1 and variable number 1 in
// the plans below mean this table.
constexpr Oid kTypeTable = relation_oid::vq_type;		/* vq_type */
constexpr Oid kTypeOidIndex = index_oid::vq_type_oid_index;		/* vq_type (oid) */
// Two key columns of different types, oid and then int2, which the array-key and row-comparison
// tests need. Those tests build and inspect keys for this index without scanning it.
constexpr Oid kAttributeNumIndex = index_oid::vq_attribute_attrelid_attnum_index;	/* vq_attribute (attrelid,
																									 attnum) */

/* A row's columns as their output text, separated by "|". */
std::string
row_text(TupleTableSlot *slot)
{
	std::string text;

	// Has to come first: the loop reads the slot's values and nulls arrays directly, and a row
	// held as a heap tuple fills them only when it is deformed.
	slot_getallattrs(slot);
	for (int i = 0; i < slot->descriptor->natts; i++)
	{
		if (i > 0)
			text += "|";
		if (slot->nulls[i])
		{
			// The value of a null column means nothing, so the output function is skipped for it.
			// A row of 23 and a null reads as "23|NULL".
			text += "NULL";
			continue;
		}

		Oid			output;
		bool		varlena;

		// The output function is looked up from the column's own type in the descriptor, so one
		// routine serves the oid, the name and any other column a plan returns.
		getTypeOutputInfo(slot->descriptor->attrs[i]->atttypid, &output, &varlena);
		text += OidOutputFunctionCall(output, slot->values[i]);
	}
	return text;
}

/* The operator of strategy in the family of an index column for (left, right). */
Oid
family_operator(Relation index, int column, Oid left, Oid right, StrategyNumber strategy)
{
	// Index columns count from 1 and opFamilies from 0, so column 2 reads opFamilies[1]. The
	// lookup result goes back unchecked; some tests assert that it is a valid operator before they
	// build on it.
	return get_opfamily_member(index->opFamilies[column - 1], left, right, static_cast<int16>(strategy));
}

OpExpr *
comparison(Oid opno, Expr *left, Expr *right)
{
	OpExpr	   *op = makeNode(OpExpr);

	op->opno = opno;
	op->opresulttype = type_oid::bool_;
	op->args = lappend(lappend(NIL, left), right);
	// Fills in the function that belongs to the operator, so opno must already be set.
	set_opfuncid(op);
	return op;
}

Const *
oid_const(Oid value)
{
	// An oid is four bytes and passed by value, so the Datum carries the number itself and the
	// constant owns no memory.
	return makeConst(type_oid::oid, -1, InvalidOid, 4, ObjectIdGetDatum(value), false, true);
}

Const *
null_oid_const()
{
	return makeNullConst(type_oid::oid, -1, InvalidOid);
}

/* An array constant of oid or int2 elements (a null element where nulls[i]). */
Const *
array_const(Oid element, const std::vector<int> &values, const std::vector<bool> &nulls = {})
{
	// Two element types are served: oid, and int2 for whatever else is passed. The choice here
	// must agree with the Datum conversion in the loop below.
	const Oid	array_type = element == type_oid::oid ? type_oid::_oid : type_oid::_int2;
	std::vector<Datum> datums;
	// Starts with no nulls, so the nulls list may be left out or be shorter than values. Values
	// {0, 7} with nulls {true, false} give a null followed by 7; the 0 only holds the place.
	std::vector<bool> flags(values.size(), false);

	for (size_t i = 0; i < values.size(); i++)
	{
		datums.push_back(element == type_oid::oid ? ObjectIdGetDatum(static_cast<Oid>(values[i]))
						 : Int16GetDatum(static_cast<int16>(values[i])));
		if (i < nulls.size())
			flags[i] = nulls[i];
	}

	int16		elmlen;
	bool		elmbyval;
	char		elmalign;

	get_typlenbyvalalign(element, &elmlen, &elmbyval, &elmalign);

	int			dims[1] = {static_cast<int>(values.size())};
	int			lbs[1] = {1};
	// A vector of bool packs its elements into bits and has no bool pointer to hand out, so the
	// flags are copied into a plain array for construct_md_array.
	std::unique_ptr<bool[]> null_array(new bool[values.size() + 1]);

	for (size_t i = 0; i < values.size(); i++)
		null_array[i] = flags[i];

	// An empty list gets the dedicated empty array instead of a one-dimensional array of length 0.
	// The odometer test relies on this for arrays that yield no combination.
	ArrayHeader *array = values.empty() ? construct_empty_array(element)
		: construct_md_array(datums.data(), null_array.get(), 1, dims, lbs, element, elmlen, elmbyval, elmalign);

	// Length -1 and by-value false mark a variable-length value held by reference: constvalue is a
	// pointer to the array. A test below compares that pointer with a key's argument.
	return makeConst(array_type, -1, InvalidOid, -1, PointerGetDatum(array), false, false);
}

ScalarArrayOpExpr *
any_of(Oid opno, Expr *left, Expr *array)
{
	ScalarArrayOpExpr *op = makeNode(ScalarArrayOpExpr);

	op->opno = opno;
	// True makes the condition ANY, met by a match with one element; false would make it ALL.
	op->useOr = true;
	op->args = lappend(lappend(NIL, left), array);
	set_sa_opfuncid(op);
	return op;
}

/* Column attno of the index, as the planner hands index conditions over. */
Var *
index_column(int16 attno, Oid type)
{
	// The attribute number counts the index's columns, not the table's. The oid is therefore
	// column 1 here, while table_oid() reaches the same value in the table through the system
	// column number.
	return makeVar(INDEX_COLUMN_VARNO, attno, type, -1, InvalidOid, 0);
}

/* The oid column of range-table entry 1. */
Var *
table_oid()
{
	// The oid is a system column with a reserved attribute number. Attribute 1 of the table is
	// typname, which the scan plans below select beside it.
	return makeVar(1, ObjectIdAttributeNumber, type_oid::oid, -1, InvalidOid, 0);
}

List *
target_list(const std::vector<Expr *> &columns)
{
	// Result numbers count from 1 in the order given, and the names follow them: c1, c2 and so on.
	// row_text() prints the columns in this same order.
	List	   *list = NIL;
	int16		resno = 1;

	for (Expr *column : columns)
	{
		// The name is copied with pstrdup because the temporary string is gone at the end of this
		// statement while the target entry keeps the pointer.
		list = lappend(list, makeTargetEntry(column, resno, pstrdup(("c" + std::to_string(resno)).c_str()), false));
		resno++;
	}
	return list;
}

// Runs hand-built plans over one table. The executor state holds a range table with that table as
// its single entry, a snapshot and two internal parameters; the oid index stays open for the whole
// test so that operators can be looked up and keys built against it. Plans run in the query memory
// context that the base class made current.
class ExecTableScanTest : public ExecStateTest
{
protected:
	void SetUp() override
	{
		ExecStateTest::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, so this one must
		// stop by itself before it uses an executor state that may not exist.
		if (HasFatalFailure())
			return;
		RangeTblEntry *rte = makeNode(RangeTblEntry);

		rte->rtekind = RTE_RELATION;
		rte->relid = kTypeTable;
		estate_->range_table = lappend(NIL, rte);
		estate_->snapshot = GetTransactionSnapshot();
		// Parameters 0 and 1, zeroed, so neither is null and neither has a plan waiting to compute
		// it. Parameter numbers used in these tests must stay below 2.
		estate_->internal_params = palloc0_array<ParamExecValue>(2);
		// The base class created this context before the array existed. Without the assignment,
		// keys evaluated directly through econtext_ would not see the values the tests put into
		// the executor state.
		econtext_->internal_params = estate_->internal_params;
		type_oid_index_ = index_open(kTypeOidIndex, AccessShareLock);
	}
	void TearDown() override
	{
		// The pointer is still null when SetUp stopped early. Closing with NoLock gives up the
		// relation reference but keeps the lock until the transaction ends, and it comes before
		// the base class frees the executor state.
		if (type_oid_index_ != nullptr)
			index_close(type_oid_index_, NoLock);
		ExecStateTest::TearDown();
	}

	/* The vq_type operator of strategy on oids. */
	Oid			oid_operator(StrategyNumber strategy)
	{
		// Column 1 is the index's one column, and both operands are oids.
		return family_operator(type_oid_index_, 1, type_oid::oid, type_oid::oid, strategy);
	}

	/* oid and typname of each vq_type row of the index scan whose index condition is quals. */
	IndexScan  *type_index_scan(List *quals, List *quals_on_table,
								ScanDirection order = ForwardScanDirection)
	{
		// The condition is given twice because its left side differs. The form on index columns
		// becomes scan keys; the form on table columns is what the node tests against a table row
		// in a recheck. Tests that do not depend on that second form pass NIL.
		IndexScan  *plan = makeNode(IndexScan);

		plan->scanrelid = 1;
		plan->indexid = kTypeOidIndex;
		plan->indexqual = quals;
		plan->indexqualorig = quals_on_table;
		plan->indexorderdir = order;
		plan->targetlist = target_list({reinterpret_cast<Expr *>(table_oid()),
										reinterpret_cast<Expr *>(makeVar(1, 1, type_oid::name, -1,
																		 InvalidOid, 0))});
		return plan;
	}

	/* The same rows from a sequential scan of vq_type that tests qual. */
	SeqScan    *type_seq_scan(List *qual)
	{
		// The target list matches the one in type_index_scan() column for column, so the rows of
		// both plans can be compared as text.
		SeqScan    *plan = makeNode(SeqScan);

		plan->scanrelid = 1;
		plan->qual = qual;
		plan->targetlist = target_list({reinterpret_cast<Expr *>(table_oid()),
										reinterpret_cast<Expr *>(makeVar(1, 1, type_oid::name, -1,
																		 InvalidOid, 0))});
		return plan;
	}

	/* Up to limit rows of a started node (all when limit < 0). */
	static std::vector<std::string> fetch(PlanState *node, int limit = -1)
	{
		std::vector<std::string> rows;

		// The limit is tested before the next row is asked for. After fetch(node, 3) the node
		// therefore still stands on the third row, which is what the tests of mark and restore
		// depend on.
		while (limit < 0 || static_cast<int>(rows.size()) < limit)
		{
			TupleTableSlot *slot = ExecProcNode(node);

			// The end of a scan may show as a null pointer or as an empty slot; both stop the
			// loop.
			if (slot == nullptr || slot->is_empty)
				break;
			// The text is taken at once because the next fetch may reuse the slot.
			rows.push_back(row_text(slot));
		}
		return rows;
	}

	/* All rows of a plan, run from start to end. */
	std::vector<std::string> run(Plan *plan)
	{
		// Builds a new node for every call, so nothing carries over from an earlier run except
		// what the executor state holds: direction, parameters and recheck rows. Changing
		// estate_->direction before a call therefore changes the order of its rows.
		PlanState  *node = ExecInitNode(plan, estate_, 0);
		std::vector<std::string> rows = fetch(node);

		ExecEndNode(node);
		return rows;
	}

	// Works on its own copy and sorts as text, which is not oid order ("100" comes before "23").
	// That is enough to compare two results regardless of order, and a row returned twice still
	// shows as a difference.
	static std::vector<std::string> sorted(std::vector<std::string> rows)
	{
		std::sort(rows.begin(), rows.end());
		return rows;
	}

	Relation	type_oid_index_ = nullptr;
};

}								/* namespace */

// First compares the table scan with the index scan as sets, then drives a single scan node
// forward to its end, backward, through a rescan, and through mark and restore.
TEST_F(ExecTableScanTest, SequentialScanReadsEveryRowBothWaysAndRestoresItsMark)
{
	/* Every vq_type row once: the same set the oid index holds, read in index order. */
	const std::vector<std::string> forward = run(type_seq_scan(NIL));
	// With no condition the index scan has no keys and walks the whole index.
	const std::vector<std::string> by_index = run(type_index_scan(NIL, NIL));

	// Stops the test on a table too small to prove anything. The slices below reach
	// forward.begin() + 5 and need at least five rows.
	ASSERT_GT(forward.size(), 10u);
	EXPECT_EQ(sorted(forward), sorted(by_index));

	PlanState  *node = ExecInitNode(type_seq_scan(NIL), estate_, 0);

	EXPECT_EQ(nodeTag(node), T_SeqScanState);
	EXPECT_EQ(fetch(node), forward);

	/* past the end, a backward run gives the rows in reverse */
	estate_->direction = BackwardScanDirection;
	// The direction belongs to the executor state, not to the node, so the same node turns round.
	// It stands past the last row, and its first backward fetch must return that last row.
	std::vector<std::string> backward = fetch(node);

	std::reverse(backward.begin(), backward.end());
	EXPECT_EQ(backward, forward);

	/* a rescan starts over; a restored mark returns to the row after it */
	estate_->direction = ForwardScanDirection;
	// The direction was set back to forward first, so the rescan is followed by a read from the
	// first row.
	ExecReScan(node);
	EXPECT_EQ(fetch(node, 3), std::vector<std::string>(forward.begin(), forward.begin() + 3));
	// Three rows have been read, so the mark is on forward[2]. The next two fetches return
	// forward[3] and forward[4]; restoring goes back to forward[2], and the fetch after it returns
	// forward[3] again.
	ExecMarkPos(node);
	EXPECT_EQ(fetch(node, 2), std::vector<std::string>(forward.begin() + 3, forward.begin() + 5));
	ExecRestrPos(node);
	EXPECT_EQ(fetch(node, 1), std::vector<std::string>(forward.begin() + 3, forward.begin() + 4));
	ExecEndNode(node);
}

// A comparison with a constant has to become a finished key while the node is initialised. The
// test inspects the key first, then checks the rows against a sequential scan with the same
// condition.
TEST_F(ExecTableScanTest, ConstantKeysAreMadeOnceAndGivenAtStart)
{
	const struct
	{
		StrategyNumber strategy;
		Oid			value;
	}			cases[] = {
		{BTREE_EQUAL, type_oid::int4},
		{BTREE_EQUAL, type_oid::text},
		{BTREE_EQUAL, 9},			/* no such type */
		{BTREE_LESS, type_oid::int4},
		{BTREE_LESS_EQUAL, type_oid::int4},
		{BTREE_GREATER, type_oid::_int2},
		{BTREE_GREATER_EQUAL, type_oid::int2},
	};

	for (const auto &c : cases)
	{
		const Oid	opno = oid_operator(c.strategy);
		const std::string what = "strategy " + std::to_string(c.strategy) + " value " + std::to_string(c.value);

		ASSERT_TRUE(OidIsValid(opno)) << what;

		// The same comparison is built twice: here over the index column, for the scan key, and
		// below over the table's oid, for the sequential scan and the index scan's original
		// condition.
		List	   *index_qual = lappend(NIL, comparison(opno, reinterpret_cast<Expr *>(index_column(1, type_oid::oid)),
														  reinterpret_cast<Expr *>(oid_const(c.value))));
		List	   *table_qual = lappend(NIL, comparison(opno, reinterpret_cast<Expr *>(table_oid()),
														  reinterpret_cast<Expr *>(oid_const(c.value))));
		IndexScanExec *node = reinterpret_cast<IndexScanExec *>(
			ExecInitNode(type_index_scan(index_qual, table_qual), estate_, 0));

		ASSERT_EQ(nodeTag(node), T_IndexScanState) << what;
		EXPECT_EQ(node->scan_key_count, 1) << what;
		// No run-time key means no separate context to evaluate one in, so runtime_context stays
		// null as well.
		EXPECT_EQ(node->runtime_key_count, 0) << what;
		EXPECT_EQ(node->runtime_context, nullptr) << what;
		EXPECT_EQ(node->scan_keys[0].sk_flags, 0) << what;
		EXPECT_EQ(node->scan_keys[0].sk_strategy, c.strategy) << what;
		EXPECT_EQ(DatumGetObjectId(node->scan_keys[0].sk_argument), c.value) << what;
		/* the index already has its keys: the scan needs no rescan first */
		EXPECT_EQ(node->index_scan->keyCount, 1) << what;

		const std::vector<std::string> expected = sorted(run(type_seq_scan(table_qual)));
		const std::vector<std::string> rows = fetch(node);

		// A sequential scan returns rows in table order, so both sides are sorted for this
		// comparison. The unsorted rows are kept for the order check that follows, where stoul
		// reads the digits up to the bar: "23|int4" counts as 23.
		EXPECT_EQ(sorted(rows), expected) << what;
		/* index order is oid order */
		EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const std::string &a, const std::string &b)
								   { return std::stoul(a) < std::stoul(b); })) << what;
		/* a rescan reuses the same keys */
		ExecReScan(node);
		EXPECT_EQ(fetch(node), rows) << what;
		ExecEndNode(node);
	}
}

// An equality with null is true for no row. The key carries the null flag and, being a constant,
// needs no run-time evaluation; the scan ends without a row and without an error.
TEST_F(ExecTableScanTest, NullConstantKeyFindsNothing)
{
	const Oid	opno = oid_operator(BTREE_EQUAL);
	List	   *index_qual = lappend(NIL, comparison(opno, reinterpret_cast<Expr *>(index_column(1, type_oid::oid)),
													  reinterpret_cast<Expr *>(null_oid_const())));
	IndexScanExec *node = reinterpret_cast<IndexScanExec *>(
		ExecInitNode(type_index_scan(index_qual, NIL), estate_, 0));

	EXPECT_EQ(node->scan_keys[0].sk_flags, SK_ISNULL);
	EXPECT_EQ(node->runtime_key_count, 0);
	EXPECT_TRUE(fetch(node).empty());
	ExecEndNode(node);
}

// The key's value comes from internal parameter 1, which changes between fetches of one node. Each
// round checks the key itself and then the rows it selects.
TEST_F(ExecTableScanTest, RuntimeKeysAreRecomputedAtEveryRescan)
{
	const Oid	opno = oid_operator(BTREE_LESS_EQUAL);
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXEC;
	param->paramid = 1;
	param->paramtype = type_oid::oid;
	param->paramtypmod = -1;

	List	   *index_qual = lappend(NIL, comparison(opno, reinterpret_cast<Expr *>(index_column(1, type_oid::oid)),
													  reinterpret_cast<Expr *>(param)));
	IndexScan  *plan = type_index_scan(index_qual, NIL);

	// Declares that the plan depends on parameter 1, the one the loop changes.
	plan->allParam = bms_make_singleton(1);

	IndexScanExec *node = reinterpret_cast<IndexScanExec *>(ExecInitNode(plan, estate_, 0));

	ASSERT_EQ(node->runtime_key_count, 1);
	ASSERT_NE(node->runtime_context, nullptr);
	// The key values live in a context of their own. The node's ordinary context is reset as rows
	// are processed, while a key must last for the whole scan.
	EXPECT_NE(node->runtime_context, node->expr_context);
	// Initialisation must not evaluate the parameter, which has no value for this test yet; the
	// first fetch does it.
	EXPECT_FALSE(node->runtime_keys_ready);
	EXPECT_EQ(node->runtime_keys[0].scan_key, &node->scan_keys[0]);
	/* an oid is stored plainly: no detoasting */
	EXPECT_FALSE(node->runtime_keys[0].may_be_toasted);

	/* value (or null), as each rescan sees it */
	const struct
	{
		// The order matters: text follows the null, so the null flag of the earlier round must be
		// cleared again, and the last value lies just below bool's oid.
		Oid			value;
		bool		is_null;
	}			cases[] = {
		{type_oid::int4, false},
		{type_oid::bool_, false},
		{0, true},
		{type_oid::text, false},
		{type_oid::bool_ - 1, false},
	};
	bool		first = true;

	for (const auto &c : cases)
	{
		const std::string what = c.is_null ? std::string("null") : std::to_string(c.value);

		// Both fields are set in every round, because a null flag left from the round before would
		// hide the new value.
		estate_->internal_params[1].value = ObjectIdGetDatum(c.value);
		estate_->internal_params[1].is_null = c.is_null;
		/* the first fetch computes the keys; later ones after the parameter changed */
		if (!first)
			node->changed_params = bms_make_singleton(1);
		first = false;

		// ExecReScan is not called here. The fetch finds changed_params set, rescans the node
		// first and so recomputes the key; without the changed parameter the node would stay at
		// the end of its previous scan.
		const std::vector<std::string> rows = fetch(node);

		EXPECT_TRUE(node->runtime_keys_ready) << what;
		EXPECT_EQ((node->scan_keys[0].sk_flags & SK_ISNULL) != 0, c.is_null) << what;
		if (c.is_null)
			EXPECT_TRUE(rows.empty()) << what;
		else
		{
			EXPECT_EQ(DatumGetObjectId(node->scan_keys[0].sk_argument), c.value) << what;

			List	   *table_qual = lappend(NIL, comparison(opno, reinterpret_cast<Expr *>(table_oid()),
															  reinterpret_cast<Expr *>(oid_const(c.value))));

			EXPECT_EQ(sorted(rows), sorted(run(type_seq_scan(table_qual)))) << what;
		}
	}
	ExecEndNode(node);
}

// Two directions combine: the one in the plan and the one in the executor state. Backward in one
// of them reverses the rows, and backward in both gives index order again.
TEST_F(ExecTableScanTest, IndexDirectionAndMarks)
{
	const Oid	opno = oid_operator(BTREE_LESS);
	List	   *index_qual = lappend(NIL, comparison(opno, reinterpret_cast<Expr *>(index_column(1, type_oid::oid)),
													  reinterpret_cast<Expr *>(oid_const(type_oid::text))));
	const std::vector<std::string> forward = run(type_index_scan(index_qual, NIL));

	// The slices below reach forward.begin() + 5, so a shorter result has to stop the test here.
	ASSERT_GE(forward.size(), 6u);

	std::vector<std::string> reversed(forward.rbegin(), forward.rend());

	/* a backward plan run forward reads in reverse; run backward it reads forward */
	EXPECT_EQ(run(type_index_scan(index_qual, NIL, BackwardScanDirection)), reversed);
	estate_->direction = BackwardScanDirection;
	EXPECT_EQ(run(type_index_scan(index_qual, NIL, BackwardScanDirection)), forward);
	// Must be set back before the node below is read, since that node takes its direction from the
	// same executor state.
	estate_->direction = ForwardScanDirection;

	PlanState  *node = ExecInitNode(type_index_scan(index_qual, NIL), estate_, 0);

	EXPECT_EQ(fetch(node, 2), std::vector<std::string>(forward.begin(), forward.begin() + 2));
	// The mark is on forward[1], the second row. Three further rows are read, and after the
	// restore the next one is forward[2] again.
	ExecMarkPos(node);
	EXPECT_EQ(fetch(node, 3), std::vector<std::string>(forward.begin() + 2, forward.begin() + 5));
	ExecRestrPos(node);
	EXPECT_EQ(fetch(node, 1), std::vector<std::string>(forward.begin() + 2, forward.begin() + 3));
	ExecEndNode(node);
}

// With the explain-only flag, initialisation stops before the index is opened. An invalid index
// and a condition that cannot become a key therefore go unnoticed; they make the same plan fail
// when the flag is absent.
TEST_F(ExecTableScanTest, ExplainOnlyNeitherOpensTheIndexNorBuildsKeys)
{
	IndexScan  *plan = type_index_scan(lappend(NIL, makeNode(BooleanTest)), NIL);

	/* no index of this identifier exists and the condition is no index condition */
	plan->indexid = InvalidOid;

	IndexScanExec *node = reinterpret_cast<IndexScanExec *>(ExecInitNode(plan, estate_, XFLAG_EXPLAIN_ONLY));

	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->index_relation, nullptr);
	EXPECT_EQ(node->index_scan, nullptr);
	EXPECT_EQ(node->scan_key_count, 0);
	// The table is opened even so; only the index part is left out. ExecEndNode must then cope
	// with a null index relation and a null index scan.
	EXPECT_NE(node->scan_relation, nullptr);
	ExecEndNode(node);

	/* without the flag the same plan fails */
	EXPECT_TRUE(catch_error([&] { ExecInitNode(plan, estate_, 0); }).raised);
}

TEST_F(ExecTableScanTest, IndexOnlyScanReturnsTheIndexValues)
{
	const Oid	opno = oid_operator(BTREE_LESS_EQUAL);
	List	   *index_qual = lappend(NIL, comparison(opno, reinterpret_cast<Expr *>(index_column(1, type_oid::oid)),
													  reinterpret_cast<Expr *>(oid_const(type_oid::text))));
	// The oid part of each "oid|typname" row, cut at the bar, because the index holds no name. The
	// order is kept, since both scans read the index forward.
	std::vector<std::string> expected;

	for (const std::string &row : run(type_index_scan(index_qual, NIL)))
		expected.push_back(row.substr(0, row.find('|')));

	IndexOnlyScan *plan = makeNode(IndexOnlyScan);

	plan->scanrelid = 1;
	plan->indexid = kTypeOidIndex;
	plan->indexqual = index_qual;
	plan->indexorderdir = ForwardScanDirection;
	// indextlist describes the columns the index supplies and gives the scan slot its single
	// column. The target list refers to index columns too, as the values come from the index entry
	// and not from a table row.
	plan->indextlist = target_list({reinterpret_cast<Expr *>(index_column(1, type_oid::oid))});
	plan->targetlist = target_list({reinterpret_cast<Expr *>(index_column(1, type_oid::oid))});

	IndexOnlyScanExec *node = reinterpret_cast<IndexOnlyScanExec *>(ExecInitNode(plan, estate_, 0));

	ASSERT_EQ(nodeTag(node), T_IndexOnlyScanState);
	// The index scan must be asked to hand back the entry itself and not just the position of the
	// table row.
	EXPECT_TRUE(node->index_scan->wantIndexTuple);
	EXPECT_EQ(node->scan_slot->descriptor->natts, 1);

	const std::vector<std::string> rows = fetch(node);

	EXPECT_EQ(rows, expected);
	/*
	 * Pages not all-visible send the scan to the table, once per entry;
	 * all-visible ones never.
	 */
	const BlockNumber blocks = RelationGetNumberOfBlocks(node->scan_relation);
	// visibilitymap_test keeps the map page it last read pinned in this buffer, so the calls share
	// it and one release after the loop is enough. It stays invalid when the table has no blocks.
	Buffer		map_buffer = InvalidBuffer;
	BlockNumber visible_blocks = 0;

	for (BlockNumber block = 0; block < blocks; block++)
		visible_blocks += visibilitymap_test(node->scan_relation, block, &map_buffer) ? 1 : 0;
	if (map_buffer != InvalidBuffer)
		ReleaseBuffer(map_buffer);
	// The exact number of table visits is known only at the two extremes. When some pages are
	// all-visible, it depends on which pages the entries point to, so the row count serves as an
	// upper limit.
	if (visible_blocks == 0)
		EXPECT_EQ(node->heap_fetches, static_cast<long>(rows.size()));
	else if (visible_blocks == blocks)
		EXPECT_EQ(node->heap_fetches, 0);
	else
		EXPECT_LE(node->heap_fetches, static_cast<long>(rows.size()));

	// The counter runs on across rescans: if the first pass made 12 visits, it must read 24 after
	// the second.
	const long	fetches = node->heap_fetches;

	ExecReScan(node);
	EXPECT_EQ(fetch(node), expected);
	EXPECT_EQ(node->heap_fetches, 2 * fetches);
	ExecEndNode(node);
}

/* ---- scan keys built directly ---- */

namespace
{

// Collects the results of ExecIndexBuildScanKeys: the scan keys, the run-time keys whose values
// are computed later, and the array keys that are stepped through. Run-time and array keys point
// at the scan key they fill, so the keys array must stay in place while they are used.
struct BuiltKeys
{
	ScanKey		keys = nullptr;
	int			count = 0;
	// Starts empty with a count of 0 because the builder appends to the run-time keys it is given;
	// RuntimeKeyArrayGrowsAcrossCalls passes the same array twice.
	RuntimeScanKey *runtime = nullptr;
	int			runtime_count = 0;
	ArrayScanKey *arrays = nullptr;
	int			array_count = 0;
};

BuiltKeys
build_keys(Relation index, List *quals, bool allow_arrays = true)
{
	BuiltKeys	built;

	// No plan state is given, so the tests evaluate run-time and array expressions through
	// econtext_ themselves. Null array pointers tell the builder that the caller takes no array
	// keys.
	ExecIndexBuildScanKeys(nullptr, index, quals, false, &built.keys, &built.count, &built.runtime,
						   &built.runtime_count, allow_arrays ? &built.arrays : nullptr,
						   allow_arrays ? &built.array_count : nullptr);
	return built;
}

/* "(attrelid,attnum)" of the two keys, "null" for a null argument. */
std::string
pair_of(const BuiltKeys &built)
{
	// The null flag is tested before the argument, which holds no usable value when the flag is
	// set.
	auto		one = [](const ScanKeyData &key, bool is_oid)
	{
		if (key.sk_flags & SK_ISNULL)
			return std::string("null");
		return is_oid ? std::to_string(DatumGetObjectId(key.sk_argument))
			: std::to_string(DatumGetInt16(key.sk_argument));
	};

	// Reads exactly two keys, the first as oid and the second as int2, so it fits only keys built
	// with both columns of the attribute index.
	return "(" + one(built.keys[0], true) + "," + one(built.keys[1], false) + ")";
}

}								/* namespace */

// Checks how array conditions become keys and how those keys are stepped, looking at the key
// contents after each step. No index is scanned.
TEST_F(ExecTableScanTest, ArrayKeysStepLikeAnOdometer)
{
	Relation	index = index_open(kAttributeNumIndex, AccessShareLock);
	const Oid	oid_eq = family_operator(index, 1, type_oid::oid, type_oid::oid, BTREE_EQUAL);
	const Oid	int2_eq = family_operator(index, 2, type_oid::int2, type_oid::int2, BTREE_EQUAL);
	/* a method that cannot search arrays: the executor steps through them */
	const bool	searches_arrays = index->accessMethod->searchArray;

	// The builder consults this field on every call, so changing it decides between stepped array
	// keys and whole-array keys. The saved value goes back before the index is closed.
	index->accessMethod->searchArray = false;

	ASSERT_TRUE(OidIsValid(oid_eq));
	ASSERT_TRUE(OidIsValid(int2_eq));

	auto		quals = [&](Const *relids, Const *attnums)
	{
		return lappend(lappend(NIL, any_of(oid_eq, reinterpret_cast<Expr *>(index_column(1, type_oid::oid)),
										   reinterpret_cast<Expr *>(relids))),
					   any_of(int2_eq, reinterpret_cast<Expr *>(index_column(2, type_oid::int2)),
							  reinterpret_cast<Expr *>(attnums)));
	};

	BuiltKeys	built = build_keys(index, quals(array_const(type_oid::oid, {1, 2}),
												array_const(type_oid::int2, {10, 20})));

	ASSERT_EQ(built.count, 2);
	ASSERT_EQ(built.array_count, 2);
	EXPECT_EQ(built.runtime_count, 0);
	/* the executor steps through the elements: no array flag, no argument yet */
	for (int i = 0; i < 2; i++)
	{
		EXPECT_EQ(built.keys[i].sk_flags, 0);
		EXPECT_EQ(built.keys[i].sk_argument, static_cast<Datum>(0));
		// Each array key points at its scan key, so evaluating and advancing write straight into
		// built.keys, where pair_of() reads them.
		EXPECT_EQ(built.arrays[i].scan_key, &built.keys[i]);
	}

	// Loads the elements and sets the first combination; it must succeed before the keys can be
	// advanced.
	ASSERT_TRUE(ExecIndexEvalArrayKeys(econtext_, built.arrays, built.array_count));

	// The first combination is recorded before the loop because each advance moves on before its
	// result is read. The last key turns fastest: 10, then 20, then it wraps to 10 and the first
	// key moves from 1 to 2.
	std::vector<std::string> seen = {pair_of(built)};

	while (ExecIndexAdvanceArrayKeys(built.arrays, built.array_count))
		seen.push_back(pair_of(built));
	EXPECT_EQ(seen, (std::vector<std::string>{"(1,10)", "(1,20)", "(2,10)", "(2,20)"}));
	/* every key wrapped: back at the first combination */
	EXPECT_EQ(pair_of(built), "(1,10)");

	/* a null element sets the key's null flag, the next one clears it */
	built = build_keys(index, quals(array_const(type_oid::oid, {5}),
									array_const(type_oid::int2, {0, 7}, {true, false})));
	ASSERT_TRUE(ExecIndexEvalArrayKeys(econtext_, built.arrays, built.array_count));
	EXPECT_EQ(pair_of(built), "(5,null)");
	ASSERT_TRUE(ExecIndexAdvanceArrayKeys(built.arrays, built.array_count));
	EXPECT_EQ(pair_of(built), "(5,7)");
	// One element times two gives two combinations, so the second advance reports the end.
	EXPECT_FALSE(ExecIndexAdvanceArrayKeys(built.arrays, built.array_count));

	/* an empty or null array: nothing to scan */
	const struct
	{
		const char *what;
		Const	   *relids;
		Const	   *attnums;
	}			empty_cases[] = {
		{"empty first", array_const(type_oid::oid, {}), array_const(type_oid::int2, {1})},
		{"empty last", array_const(type_oid::oid, {1}), array_const(type_oid::int2, {})},
		{"null first", makeNullConst(type_oid::_oid, -1, InvalidOid), array_const(type_oid::int2, {1})},
		{"null last", array_const(type_oid::oid, {1}), makeNullConst(type_oid::_int2, -1, InvalidOid)},
	};

	for (const auto &c : empty_cases)
	{
		built = build_keys(index, quals(c.relids, c.attnums));
		// An array without elements leaves no combination whatever the other key holds, so the
		// result must be the same in either position.
		EXPECT_FALSE(ExecIndexEvalArrayKeys(econtext_, built.arrays, built.array_count)) << c.what;
	}

	/* no array conditions: no array keys, and stepping has nothing to do */
	built = build_keys(index, lappend(NIL, comparison(oid_eq, reinterpret_cast<Expr *>(index_column(1, type_oid::oid)),
													   reinterpret_cast<Expr *>(oid_const(3)))));
	EXPECT_EQ(built.arrays, nullptr);
	EXPECT_EQ(built.array_count, 0);
	EXPECT_FALSE(ExecIndexAdvanceArrayKeys(built.arrays, built.array_count));

	/* a caller that takes no array keys refuses array conditions */
	CaughtError e = catch_error([&]
	{
		build_keys(index, quals(array_const(type_oid::oid, {1}), array_const(type_oid::int2, {1})), false);
	});

	EXPECT_EQ(e.message, "ScalarArrayOpExpr index qual found where not allowed");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);

	/* a method that searches arrays itself gets each array whole, in one key flagged for it */
	index->accessMethod->searchArray = true;
	// Kept in a variable so that the key's argument can be compared with this very array below.
	Const	   *relids = array_const(type_oid::oid, {1, 2});

	built = build_keys(index, quals(relids, makeNullConst(type_oid::_int2, -1, InvalidOid)));
	EXPECT_EQ(built.array_count, 0);
	EXPECT_EQ(built.runtime_count, 0);
	EXPECT_EQ(built.keys[0].sk_flags, VQ_SK_SEARCH_ARRAY);
	// The argument is the constant's own Datum: the array is neither split nor copied.
	EXPECT_EQ(built.keys[0].sk_argument, relids->constvalue);
	EXPECT_EQ(built.keys[1].sk_flags, VQ_SK_SEARCH_ARRAY | SK_ISNULL) << "a null array";
	index->accessMethod->searchArray = searches_arrays;
	index_close(index, NoLock);
}

// Checks the layout of keys made from null tests and from a row comparison. The keys are examined
// and evaluated, but no scan is started.
TEST_F(ExecTableScanTest, NullTestsAndRowComparisonsBecomeKeys)
{
	Relation	index = index_open(kAttributeNumIndex, AccessShareLock);

	const struct
	{
		NullTestType test;
		// Both tests set the plain null flag, IS NOT NULL included; the second flag tells the two
		// apart.
		int			flags;
	}			null_cases[] = {
		{IS_NULL, SK_ISNULL | VQ_SK_SEARCH_NULL},
		{IS_NOT_NULL, SK_ISNULL | VQ_SK_SEARCH_NOT_NULL},
	};

	for (const auto &c : null_cases)
	{
		NullTest   *test = makeNode(NullTest);

		test->arg = reinterpret_cast<Expr *>(index_column(2, type_oid::int2));
		test->nulltesttype = c.test;

		BuiltKeys	built = build_keys(index, lappend(NIL, test));

		ASSERT_EQ(built.count, 1);
		EXPECT_EQ(built.keys[0].sk_flags, c.flags) << c.test;
		EXPECT_EQ(built.keys[0].sk_attno, 2) << c.test;
		// A null test has no operator, so the key carries neither a strategy nor a function and
		// its flags say everything.
		EXPECT_EQ(built.keys[0].sk_strategy, InvalidStrategy) << c.test;
		EXPECT_EQ(built.keys[0].sk_func.fn_oid, InvalidOid) << c.test;
	}

	/* (attrelid, attnum) > (constant, run-time value) */
	const Oid	oid_gt = family_operator(index, 1, type_oid::oid, type_oid::oid, BTREE_GREATER);
	const Oid	int2_gt = family_operator(index, 2, type_oid::int2, type_oid::int2, BTREE_GREATER);
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXEC;
	param->paramid = 0;
	param->paramtype = type_oid::int2;
	param->paramtypmod = -1;

	RowCompareExpr *row = makeNode(RowCompareExpr);

	row->rctype = ROWCOMPARE_GT;
	// The operator, collation and operand lists run in parallel: entry i of each describes column
	// i of the comparison.
	row->opnos = lappend_oid(lappend_oid(NIL, oid_gt), int2_gt);
	row->inputcollids = lappend_oid(lappend_oid(NIL, InvalidOid), InvalidOid);
	row->largs = lappend(lappend(NIL, index_column(1, type_oid::oid)), index_column(2, type_oid::int2));
	row->rargs = lappend(lappend(NIL, oid_const(kTypeTable)), param);

	BuiltKeys	built = build_keys(index, lappend(NIL, row));

	ASSERT_EQ(built.count, 1);
	EXPECT_EQ(built.keys[0].sk_flags, VQ_SK_ROW_HEADER);
	EXPECT_EQ(built.keys[0].sk_attno, 1);
	EXPECT_EQ(built.keys[0].sk_strategy, ROWCOMPARE_GT);

	// The whole row comparison is one key whose argument points to an array of member keys, one
	// for each column.
	const ScanKeyData *members = reinterpret_cast<const ScanKeyData *>(DatumGetPointer(built.keys[0].sk_argument));

	EXPECT_EQ(members[0].sk_flags, VQ_SK_ROW_MEMBER);
	EXPECT_EQ(DatumGetObjectId(members[0].sk_argument), kTypeTable);
	// The end flag marks the last member, which is how a reader of the array knows where to stop.
	EXPECT_EQ(members[1].sk_flags, VQ_SK_ROW_MEMBER | VQ_SK_ROW_END);
	EXPECT_EQ(members[1].sk_attno, 2);
	for (int i = 0; i < 2; i++)
	{
		const Oid	type = i == 0 ? type_oid::oid : type_oid::int2;

		// The members keep the strategy of the operator but hold the family's comparison
		// procedure. A three-way result shows when a column is equal and the next one decides:
		// with 42 as second value, (kTypeTable, 43) is greater because the first columns tie.
		EXPECT_EQ(members[i].sk_strategy, BTREE_GREATER) << i;
		EXPECT_EQ(members[i].sk_func.fn_oid,
				  get_opfamily_proc(index->opFamilies[i], type, type, BTREE_COMPARE_PROC)) << i;
	}
	ASSERT_EQ(built.runtime_count, 1);
	// The run-time key points into the member array, not at the header, so evaluating it changes
	// the second member in place. The constant member was filled in at build time.
	EXPECT_EQ(built.runtime[0].scan_key, &members[1]);

	/* the run-time member gets its value and loses it to a null */
	estate_->internal_params[0].value = Int16GetDatum(42);
	ExecIndexEvalRuntimeKeys(econtext_, built.runtime, built.runtime_count);
	EXPECT_EQ(DatumGetInt16(members[1].sk_argument), 42);
	EXPECT_EQ(members[1].sk_flags & SK_ISNULL, 0);
	estate_->internal_params[0].is_null = true;
	ExecIndexEvalRuntimeKeys(econtext_, built.runtime, built.runtime_count);
	EXPECT_EQ(members[1].sk_flags & SK_ISNULL, SK_ISNULL);
	index_close(index, NoLock);
}

// Two builder calls share one run-time key array, which has to grow without losing the earlier
// entries or the scan keys they point to.
TEST_F(ExecTableScanTest, RuntimeKeyArrayGrowsAcrossCalls)
{
	const Oid	opno = oid_operator(BTREE_EQUAL);
	List	   *quals = NIL;
	const int	count = 11;

	for (int i = 0; i < count; i++)
	{
		Param	   *param = makeNode(Param);

		param->paramkind = PARAM_EXEC;
		// Alternates between parameters 0 and 1, so neighbouring keys must end up with different
		// values and a mixed-up entry shows.
		param->paramid = i % 2;
		param->paramtype = type_oid::oid;
		param->paramtypmod = -1;
		quals = lappend(quals, comparison(opno, reinterpret_cast<Expr *>(index_column(1, type_oid::oid)),
										  reinterpret_cast<Expr *>(param)));
	}

	BuiltKeys	built = build_keys(type_oid_index_, quals);
	// The second call replaces built.keys with a new array, while the first eleven run-time keys
	// go on pointing into this one.
	ScanKey		first_keys = built.keys;

	/* a second call appends to the same run-time keys */
	ExecIndexBuildScanKeys(nullptr, type_oid_index_, quals, false, &built.keys, &built.count, &built.runtime,
						   &built.runtime_count, nullptr, nullptr);
	ASSERT_EQ(built.runtime_count, 2 * count);

	estate_->internal_params[0].value = ObjectIdGetDatum(100);
	estate_->internal_params[1].value = ObjectIdGetDatum(200);
	ExecIndexEvalRuntimeKeys(econtext_, built.runtime, built.runtime_count);
	for (int i = 0; i < 2 * count; i++)
	{
		// Entries 0 to 10 belong to the first call and 11 to 21 to the second. Entry 13 is key 2
		// of the second array; 2 is even, so it reads parameter 0 and expects 100.
		const ScanKeyData *key = i < count ? &first_keys[i] : &built.keys[i - count];

		EXPECT_EQ(built.runtime[i].scan_key, key) << i;
		EXPECT_EQ(DatumGetObjectId(key->sk_argument), (i % count) % 2 == 0 ? 100u : 200u) << i;
	}
}

// Each condition breaks one rule of the key builder and must be refused with that rule's message.
// The small helpers build a condition of each kind around a given left operand.
TEST_F(ExecTableScanTest, InconsistentIndexConditionsAreInternalErrors)
{
	const Oid	oid_eq = oid_operator(BTREE_EQUAL);
	auto		op = [&](Expr *left)
	{
		return reinterpret_cast<Node *>(comparison(oid_eq, left, reinterpret_cast<Expr *>(oid_const(1))));
	};
	// The kind is an int so that a value outside the enumeration, such as 7, can be passed.
	auto		null_test = [](Expr *arg, int kind)
	{
		NullTest   *test = makeNode(NullTest);

		test->arg = arg;
		test->nulltesttype = static_cast<NullTestType>(kind);
		return reinterpret_cast<Node *>(test);
	};
	auto		row = [&](RowCompareType kind, Expr *left)
	{
		RowCompareExpr *compare = makeNode(RowCompareExpr);

		// The operator is always equality, so ROWCOMPARE_EQ agrees with it and ROWCOMPARE_LT gives
		// the case of the wrong operator.
		compare->rctype = kind;
		compare->opnos = lappend_oid(NIL, oid_eq);
		compare->inputcollids = lappend_oid(NIL, InvalidOid);
		compare->largs = lappend(NIL, left);
		compare->rargs = lappend(NIL, oid_const(1));
		return reinterpret_cast<Node *>(compare);
	};
	auto		array = [&](Expr *left)
	{
		return reinterpret_cast<Node *>(any_of(oid_eq, left, reinterpret_cast<Expr *>(array_const(type_oid::oid, {1}))));
	};
	Expr	   *column = reinterpret_cast<Expr *>(index_column(1, type_oid::oid));
	Expr	   *table_column = reinterpret_cast<Expr *>(table_oid());
	// This index has a single column, so column 2 lies just past its end.
	Expr	   *past_last = reinterpret_cast<Expr *>(index_column(2, type_oid::oid));
	Expr	   *constant = reinterpret_cast<Expr *>(oid_const(1));

	const struct
	{
		const char *what;
		Node	   *qual;
		std::string message;
	}			cases[] = {
		{"table column on the left", op(table_column), "indexqual doesn't have key on left side"},
		{"constant on the left", op(constant), "indexqual doesn't have key on left side"},
		{"column past the index", op(past_last), "bogus index qualification"},
		{"array over a table column", array(table_column), "indexqual doesn't have key on left side"},
		{"array over a column past the index", array(past_last), "bogus index qualification"},
		{"null test of a table column", null_test(table_column, IS_NULL), "NullTest indexqual has wrong key"},
		{"null test past the index", null_test(past_last, IS_NOT_NULL), "NullTest indexqual has wrong key"},
		{"unknown null test", null_test(column, 7), "unrecognized nulltesttype: 7"},
		{"row of a table column", row(ROWCOMPARE_EQ, table_column), "indexqual doesn't have key on left side"},
		{"row past the index", row(ROWCOMPARE_EQ, past_last), "bogus RowCompare index qualification"},
		{"row with another kind than its operator", row(ROWCOMPARE_LT, column),
		 "RowCompare index qualification contains wrong operator"},
		{"a constant", reinterpret_cast<Node *>(oid_const(1)),
		 "unsupported indexqual type: " + std::to_string(static_cast<int>(T_Const))},
	};

	for (const auto &c : cases)
	{
		// Array keys are allowed here, so the array cases get as far as their column checks
		// instead of being refused as arrays.
		CaughtError e = catch_error([&] { build_keys(type_oid_index_, lappend(NIL, c.qual)); });

		EXPECT_EQ(e.message, c.message) << c.what;
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR) << c.what;
	}

	/* an index scan takes no array keys the executor would have to step through */
	const bool	searches_arrays = type_oid_index_->accessMethod->searchArray;

	type_oid_index_->accessMethod->searchArray = false;
	CaughtError e = catch_error([&]
	{
		ExecInitNode(type_index_scan(lappend(NIL, array(column)), NIL), estate_, 0);
	});

	// Put back as soon as the error has been caught, ahead of the check on its message.
	type_oid_index_->accessMethod->searchArray = searches_arrays;
	EXPECT_EQ(e.message, "ScalarArrayOpExpr index qual found where not allowed");
}

/* ---- through the whole query path ---- */

namespace
{

class ExecTableScanStatementTest : public VqAnalysisTest
{
};

}								/* namespace */

TEST_F(ExecTableScanStatementTest, SelectScansACatalogTable)
{
	// The expected text is a header line of column names with their types, followed by one line
	// for each row. The query for 'none' matches nothing and yields the header alone.
	expect_execute_cases({
		{"SELECT relname FROM vq_class WHERE relname = 'vq_type'", "relname:name\nvq_type"},
		{"SELECT typname, typlen FROM vq_type WHERE oid = 23", "typname:name | typlen:smallint\nint4 | 4"},
		{"SELECT amname FROM vq_am WHERE amname = 'none'", "amname:name"},
		{"SELECT 1 AS one FROM vq_am WHERE amname = 'hash'", "one:integer\n1"},
	});
}

// With a substitute row in the executor state, a scan must return that row in place of the table's
// contents, provided it passes the scan's own condition.
TEST_F(ExecTableScanTest, SubstitutedRowsOfARecheck)
{
	const Oid	opno = oid_operator(BTREE_EQUAL);
	auto		qual_on = [&](Expr *left)
	{
		return lappend(NIL, comparison(opno, left, reinterpret_cast<Expr *>(oid_const(type_oid::int4))));
	};

	/* the vq_type rows of int4 and text as the recheck's substitutes */
	auto		row_of = [&](Oid type)
	{
		PlanState  *scan = ExecInitNode(type_seq_scan(NIL), estate_, 0);
		// Stays null when no row has the wanted oid; the assertions after both calls catch that.
		HeapTuple	copy = nullptr;

		for (TupleTableSlot *slot = ExecProcNode(scan); !slot->is_empty; slot = ExecProcNode(scan))
		{
			bool		is_null;

			// The oid is column 1 of the projected row, but the copy is taken from the scan slot,
			// which holds the complete table row. The scans under test project from the substitute
			// again and need all its columns. Copying also lets the row outlive the node that read
			// it.
			if (DatumGetObjectId(slot_getattr(slot, 1, &is_null)) == type)
				copy = ExecCopySlotTuple(static_cast<ScanState *>(scan)->scan_slot);
		}
		ExecEndNode(scan);
		return copy;
	};
	HeapTuple	int4_row = row_of(type_oid::int4);
	HeapTuple	text_row = row_of(type_oid::text);

	ASSERT_NE(int4_row, nullptr);
	ASSERT_NE(text_row, nullptr);

	// The three arrays have one element for each range-table entry, so entry 1 is at index 0.
	estate_->recheck_tuples = palloc0_array<HeapTuple>(1);
	estate_->recheck_tuple_set = palloc0_array<bool>(1);
	estate_->recheck_scan_done = palloc0_array<bool>(1);
	// Set after row_of() has read both rows: from here on, a scan of this entry takes the
	// substitute and no longer reads the table.
	estate_->recheck_tuple_set[0] = true;

	/* the index scan tests its original condition on the substitute; the sequential scan takes it */
	const struct
	{
		const char *what;
		bool		index_scan;
		HeapTuple	row;
		std::vector<std::string> expected;
	}			cases[] = {
		{"index scan, matching row", true, int4_row, {std::to_string(type_oid::int4) + "|int4"}},
		{"index scan, other row", true, text_row, {}},
		{"sequential scan, other row", false, text_row, {std::to_string(type_oid::text) + "|text"}},
	};

	for (const auto &c : cases)
	{
		Plan	   *plan = c.index_scan
			? static_cast<Plan *>(type_index_scan(qual_on(reinterpret_cast<Expr *>(index_column(1, type_oid::oid))),
												  qual_on(reinterpret_cast<Expr *>(table_oid()))))
			: static_cast<Plan *>(type_seq_scan(NIL));

		estate_->recheck_tuples[0] = c.row;
		// A substitute is delivered once and then counts as used, so the mark must be cleared
		// before each run or the next scan would find nothing.
		estate_->recheck_scan_done[0] = false;
		EXPECT_EQ(run(plan), c.expected) << c.what;
	}

	/* an index-only scan cannot recheck */
	IndexOnlyScan *plan = makeNode(IndexOnlyScan);

	plan->scanrelid = 1;
	plan->indexid = kTypeOidIndex;
	plan->indexqual = qual_on(reinterpret_cast<Expr *>(index_column(1, type_oid::oid)));
	plan->indexorderdir = ForwardScanDirection;
	plan->indextlist = target_list({reinterpret_cast<Expr *>(index_column(1, type_oid::oid))});
	plan->targetlist = plan->indextlist;
	estate_->recheck_tuples[0] = int4_row;
	estate_->recheck_scan_done[0] = false;

	// Initialisation succeeds even with a substitute set; the refusal comes with the first fetch.
	// The node is therefore valid and still has to be ended after the error.
	PlanState  *node = ExecInitNode(plan, estate_, 0);
	CaughtError e = catch_error([&] { ExecProcNode(node); });

	EXPECT_EQ(e.message, "EvalPlanQual recheck is not supported in index-only scans");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	ExecEndNode(node);
}
