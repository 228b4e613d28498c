/*
 * exec_join_nodes_test.cpp
 *	  Nested-loop, merge and hash joins on plans built here: every join
 *	  type each kind serves over keys with duplicates and nulls; merge
 *	  joins rereading a group from the mark, with and without a Material
 *	  inner side; hash joins whose inner side spills into batches (sized
 *	  for it or growing), whose keys cannot be split, with an empty side,
 *	  rescanned over the same table, and whose batch files an error
 *	  removes.
 */
#include "exec_plan_fixture.h"

#include <dirent.h>

#include <algorithm>

#include <string>
#include <vector>

#include "executor/nodeHash.h"
#include "executor/nodeHashjoin.h"
#include "executor/nodeMaterial.h"
#include "executor/nodeMergejoin.h"
#include "executor/nodeNestloop.h"
#include "executor/nodeValuesscan.h"
#include "executor/planstate_setup.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "storage/fd.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "vq_test_catalog.h"
#include "vq_test_statistics.h"

namespace
{

enum class JoinKind
{
	nest_loop,
	merge,
	hash,
};

const char *
kind_name(JoinKind kind)
{
	switch (kind)
	{
		case JoinKind::nest_loop:
			return "nested loop";
		case JoinKind::merge:
			return "merge join";
		case JoinKind::hash:
			return "hash join";
	}
	return "?";
}

class ExecJoinTest : public ExecPlanTest
{
protected:
	/*
	 * A join of outer and inner on outer.c1 = inner.c1, returning (outer.c1,
	 * inner.c1); a merge join's inputs sort nulls first when nulls_first.
	 */
	Join *join_plan(JoinKind kind, JoinType type, Plan *outer, Plan *inner, bool nulls_first = false)
	{
		Join	   *join = nullptr;
		List	   *clauses = lappend(NIL, join_keys_equal());

		switch (kind)
		{
			case JoinKind::nest_loop:
				{
					NestLoop   *nl = makeNode(NestLoop);

					nl->joinqual = clauses;
					join = nl;
					break;
				}
			case JoinKind::merge:
				{
					MergeJoin  *mj = makeNode(MergeJoin);

					mj->mergeclauses = clauses;
					mj->mergeFamilies = palloc_array<Oid>(1);
					mj->mergeFamilies[0] = kIntegerBtreeFamily;
					mj->mergeCollations = palloc_array<Oid>(1);
					mj->mergeCollations[0] = InvalidOid;
					mj->mergeStrategies = palloc_array<int32>(1);
					mj->mergeStrategies[0] = 1;
					mj->mergeNullsFirst = palloc_array<bool>(1);
					mj->mergeNullsFirst[0] = nulls_first;
					join = mj;
					break;
				}
			case JoinKind::hash:
				{
					HashJoin   *hj = makeNode(HashJoin);
					Hash	   *hash = makeNode(Hash);

					hash->lefttree = inner;
					hash->targetlist = outer_columns(1);
					hash->plan_rows = inner->plan_rows;
					hash->plan_width = inner->plan_width;
					hash->total_cost = 10;
					hj->hashclauses = clauses;
					inner = hash;
					join = hj;
					break;
				}
		}
		join->jointype = type;
		join->lefttree = outer;
		join->righttree = inner;
		join->targetlist = target_list({reinterpret_cast<Expr *>(outer_column(1)),
										reinterpret_cast<Expr *>(inner_column(1))});
		return join;
	}

	std::vector<std::string> run_join(Join *plan, int32 eflags = 0)
	{
		PlanState  *state = ExecInitNode(plan, estate_, eflags);
		std::vector<std::string> rows = drain(state);

		ExecEndNode(state);
		return sorted(rows);
	}

	/* The number of files in the temporary-file directory of the default tablespace. */
	static int temp_file_count()
	{
		DIR		   *dir = opendir("base/" VQ_TEMP_FILES_DIR);
		int			count = 0;

		if (dir == nullptr)
			return 0;
		while (struct dirent *entry = readdir(dir))
		{
			if (entry->d_name[0] != '.')
				count++;
		}
		closedir(dir);
		return count;
	}
};

/* Restores work_mem when a test is done with it. */
class WorkMemScope
{
public:
	explicit WorkMemScope(int kb) : saved_(work_mem) { work_mem = kb; }
	~WorkMemScope() { work_mem = saved_; }

private:
	int			saved_;
};

}								/* namespace */

TEST_F(ExecJoinTest, JoinTypesOverDuplicatesAndNulls)
{
	/* Both sides sorted, nulls last, as a merge join needs them. */
	const VqRows outer_rows = {{1}, {1}, {2}, {4}, {kNullColumn}};
	const VqRows inner_rows = {{1}, {1}, {3}, {4}, {kNullColumn}};
	const std::vector<std::string> joined = {"1,1", "1,1", "1,1", "1,1", "4,4"};
	auto with = [&](std::vector<std::string> extra) {
		extra.insert(extra.end(), joined.begin(), joined.end());
		return sorted(extra);
	};
	const struct
	{
		JoinType	type;
		std::vector<JoinKind> kinds;
		std::vector<std::string> rows;
	}			cases[] = {
		/* duplicates 1, 1 against 1, 1 give four rows; null keys never join */
		{JOIN_INNER, {JoinKind::nest_loop, JoinKind::merge, JoinKind::hash}, with({})},
		{JOIN_LEFT, {JoinKind::nest_loop, JoinKind::merge, JoinKind::hash}, with({"2,null", "null,null"})},
		{JOIN_RIGHT, {JoinKind::merge, JoinKind::hash}, with({"null,3", "null,null"})},
		{JOIN_FULL, {JoinKind::merge, JoinKind::hash}, with({"2,null", "null,null", "null,3", "null,null"})},
		/* each outer row at most once, however many inner rows match */
		{JOIN_SEMI, {JoinKind::nest_loop, JoinKind::merge, JoinKind::hash}, sorted({"1,1", "1,1", "4,4"})},
		/* an outer row only when no inner row passed */
		{JOIN_ANTI, {JoinKind::nest_loop, JoinKind::merge, JoinKind::hash}, sorted({"2,null", "null,null"})},
	};

	for (const auto &c : cases)
	{
		for (JoinKind kind : c.kinds)
		{
			Join	   *plan = join_plan(kind, c.type, values_scan(outer_rows), values_scan(inner_rows));

			EXPECT_EQ(run_join(plan), c.rows) << kind_name(kind) << " join type " << static_cast<int>(c.type);
		}
	}
}

/*
 * With nulls first a null key does not end a side: each side starts with
 * a row that cannot match, filled, and then a row that matches nothing,
 * which must be filled too.
 */
TEST_F(ExecJoinTest, UnmatchedRowAfterNullKeyRow)
{
	const VqRows outer_rows = {{kNullColumn}, {1}, {5}};
	const VqRows inner_rows = {{kNullColumn}, {0}, {5}};
	const std::vector<JoinKind> all = {JoinKind::nest_loop, JoinKind::merge, JoinKind::hash};
	const std::vector<JoinKind> fill_inner = {JoinKind::merge, JoinKind::hash};
	const struct
	{
		JoinType	type;
		std::vector<JoinKind> kinds;
		std::vector<std::string> rows;
	}			cases[] = {
		{JOIN_INNER, all, {"5,5"}},
		{JOIN_LEFT, all, sorted({"null,null", "1,null", "5,5"})},
		{JOIN_RIGHT, fill_inner, sorted({"null,null", "null,0", "5,5"})},
		{JOIN_FULL, fill_inner, sorted({"null,null", "1,null", "null,null", "null,0", "5,5"})},
		{JOIN_SEMI, all, {"5,5"}},
		{JOIN_ANTI, all, sorted({"null,null", "1,null"})},
	};

	for (const auto &c : cases)
	{
		for (JoinKind kind : c.kinds)
		{
			Join	   *plan = join_plan(kind, c.type, values_scan(outer_rows), values_scan(inner_rows), true);

			EXPECT_EQ(run_join(plan), c.rows) << kind_name(kind) << " join type " << static_cast<int>(c.type);
		}
	}
}

TEST_F(ExecJoinTest, OtherConditionAndEmptySides)
{
	const struct
	{
		const char *name;
		JoinKind	kind;
		JoinType	type;
		VqRows		outer_rows;
		VqRows		inner_rows;
		bool		filter_inner_null;	/* qual: inner.c1 IS NOT NULL-like test, as inner.c1 = 1 */
		std::vector<std::string> rows;
	}			cases[] = {
		/* the other condition removes the null-extended row; the outer row is not returned */
		{"left nested loop, failing filter", JoinKind::nest_loop, JOIN_LEFT, {{1}, {2}}, {{1}}, true, {"1,1"}},
		{"left hash join, failing filter", JoinKind::hash, JOIN_LEFT, {{1}, {2}}, {{1}}, true, {"1,1"}},
		{"left merge join, failing filter", JoinKind::merge, JOIN_LEFT, {{1}, {2}}, {{1}}, true, {"1,1"}},
		{"left hash join, empty inner side", JoinKind::hash, JOIN_LEFT, {{1}, {2}}, {}, false, {"1,null", "2,null"}},
		{"left merge join, empty inner side", JoinKind::merge, JOIN_LEFT, {{1}, {2}}, {}, false,
		 {"1,null", "2,null"}},
		{"right hash join, empty outer side", JoinKind::hash, JOIN_RIGHT, {}, {{1}, {kNullColumn}}, false,
		 {"null,1", "null,null"}},
		{"full merge join, empty outer side", JoinKind::merge, JOIN_FULL, {}, {{1}, {2}}, false,
		 {"null,1", "null,2"}},
		{"inner hash join, empty inner side", JoinKind::hash, JOIN_INNER, {{1}}, {}, false, {}},
	};

	for (const auto &c : cases)
	{
		Join	   *plan = join_plan(c.kind, c.type, rows_plan(c.outer_rows), rows_plan(c.inner_rows));

		if (c.filter_inner_null)
			plan->qual = lappend(NIL, int4_eq(reinterpret_cast<Expr *>(inner_column(1)),
											  reinterpret_cast<Expr *>(int4_const(1))));
		EXPECT_EQ(run_join(plan), sorted(c.rows)) << c.name;
	}
}

TEST_F(ExecJoinTest, NestedLoopPassesOuterValuesAsParameters)
{
	/* The inner side returns the parameter's value: one inner row per outer row, equal to it. */
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXEC;
	param->paramid = 0;
	param->paramtype = type_oid::int4;
	param->paramtypmod = -1;
	param->location = -1;

	ValuesScan *inner = values_scan({{0}}, 1, {{0, reinterpret_cast<Expr *>(param)}});

	inner->allParam = bms_make_singleton(0);

	NestLoop   *plan = static_cast<NestLoop *>(join_plan(JoinKind::nest_loop, JOIN_INNER,
														 values_scan({{5}, {kNullColumn}, {7}}), inner));
	NestLoopParam *nlp = makeNode(NestLoopParam);

	nlp->paramno = 0;
	nlp->paramval = outer_column(1);
	plan->nestParams = lappend(NIL, nlp);
	plan->joinqual = NIL;
	estate_->internal_params = palloc0_array<ParamExecValue>(1);

	EXPECT_EQ(run_join(plan), sorted({"5,5", "7,7", "null,null"}));
}

TEST_F(ExecJoinTest, MergeJoinRereadsTheMarkedGroup)
{
	const struct
	{
		const char *name;
		bool		material;	/* the inner side is a Material node (extra marks) */
		VqRows		outer_rows;
		VqRows		inner_rows;
		std::vector<std::string> rows;
	}			cases[] = {
		{"values inner side", false, {{1}, {1}, {2}, {2}, {3}}, {{1}, {1}, {2}, {4}},
		 {"1,1", "1,1", "1,1", "1,1", "2,2", "2,2"}},
		{"material inner side", true, {{1}, {1}, {2}, {2}, {3}}, {{1}, {1}, {2}, {4}},
		 {"1,1", "1,1", "1,1", "1,1", "2,2", "2,2"}},
		{"group at the end of the inner side", true, {{1}, {2}, {2}}, {{0}, {2}, {2}, {2}},
		 {"2,2", "2,2", "2,2", "2,2", "2,2", "2,2"}},
		/* an inner join stops reading the outer side at its first null key */
		{"outer nulls", false, {{1}, {kNullColumn}, {kNullColumn}}, {{1}, {kNullColumn}}, {"1,1"}},
	};

	for (const auto &c : cases)
	{
		Plan	   *inner = values_scan(c.inner_rows);

		if (c.material)
		{
			Material   *mat = makeNode(Material);

			mat->lefttree = inner;
			mat->targetlist = outer_columns(1);
			inner = mat;
		}

		Join	   *plan = join_plan(JoinKind::merge, JOIN_INNER, values_scan(c.outer_rows), inner);
		PlanState  *state = ExecInitNode(plan, estate_, 0);

		EXPECT_EQ(static_cast<MergeJoinExec *>(state)->extra_marks, c.material) << c.name;
		EXPECT_EQ(drain(state), c.rows) << c.name;
		/* a rescan gives the same rows again */
		ExecReScan(state);
		EXPECT_EQ(drain(state), c.rows) << c.name << " after a rescan";
		ExecEndNode(state);
	}
}

TEST_F(ExecJoinTest, FullMergeJoinWithConstantFalseCondition)
{
	Join	   *plan = join_plan(JoinKind::merge, JOIN_FULL, values_scan({{1}, {2}}), values_scan({{1}, {3}}));

	plan->joinqual = lappend(NIL, makeConst(type_oid::bool_, -1, InvalidOid, 1, BoolGetDatum(false), false, true));
	EXPECT_EQ(run_join(plan), sorted({"1,null", "2,null", "null,1", "null,3"}));

	/* a condition that is not a constant cannot serve a right or full merge join */
	for (JoinType type : {JOIN_RIGHT, JOIN_FULL})
	{
		Join	   *bad = join_plan(JoinKind::merge, type, values_scan({{1}}), values_scan({{1}}));

		bad->joinqual = lappend(NIL, join_keys_equal());

		CaughtError e = catch_error([&] { ExecInitNode(bad, estate_, 0); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
		EXPECT_EQ(e.message, std::string(type == JOIN_RIGHT ? "RIGHT" : "FULL") +
				  " JOIN is only supported with merge-joinable join conditions");
	}
}

TEST_F(ExecJoinTest, MaterialRescanMarkAndBackward)
{
	Material   *plan = makeNode(Material);

	plan->lefttree = values_scan({{1}, {2}, {3}});
	plan->targetlist = outer_columns(1);

	PlanState  *state = ExecInitNode(plan, estate_, XFLAG_REWIND | XFLAG_BACKWARD | XFLAG_MARK);
	auto		fetch = [&](ScanDirection dir) {
		estate_->direction = dir;

		TupleTableSlot *slot = ExecProcNode(state);

		estate_->direction = ForwardScanDirection;
		return slot == nullptr || slot->is_empty ? std::string("end") : text_of(slot);
	};
	std::vector<std::string> steps;

	steps.push_back(fetch(ForwardScanDirection));
	ExecMarkPos(state);
	steps.push_back(fetch(ForwardScanDirection));
	steps.push_back(fetch(ForwardScanDirection));
	steps.push_back(fetch(ForwardScanDirection));
	steps.push_back(fetch(BackwardScanDirection));
	ExecRestrPos(state);
	steps.push_back(fetch(ForwardScanDirection));
	EXPECT_EQ(steps, (std::vector<std::string>{"1", "2", "3", "end", "3", "2"}));

	/* a rescan without changed parameters rereads the store, not the child */
	ValuesScanExec *child = reinterpret_cast<ValuesScanExec *>(state->outer_child);

	ExecReScan(state);
	EXPECT_EQ(drain(state), (std::vector<std::string>{"1", "2", "3"}));
	EXPECT_EQ(child->current_index, 3);

	/* with changed parameters the child is read again */
	plan->allParam = bms_make_singleton(1);
	plan->lefttree->allParam = bms_make_singleton(1);
	UpdateChangedParamSet(state, bms_make_singleton(1));
	ExecReScan(state);
	EXPECT_EQ(drain(state), (std::vector<std::string>{"1", "2", "3"}));
	ExecEndNode(state);
}

TEST_F(ExecJoinTest, HashJoinSpillsIntoBatches)
{
	WorkMemScope mem(64);
	const int	n = 20000;
	const struct
	{
		const char *name;
		double		estimate;	/* the inner side's row estimate */
		JoinType	type;
		int			rows;		/* expected */
	}			cases[] = {
		/* sized for several batches from the start */
		{"batches from the estimate", n, JOIN_INNER, n / 2},
		/* sized for one batch, growing as the rows arrive */
		{"batches grown", 100, JOIN_INNER, n / 2},
		{"batches grown, left join", 100, JOIN_LEFT, n},
		{"batches grown, right join", 100, JOIN_RIGHT, n / 2 + n / 2},
	};

	for (const auto &c : cases)
	{
		/* outer 0..n-1, inner the even numbers 0..2n-2: half of each side joins */
		Plan	   *inner = series(n, [](int i) { return static_cast<int64>(2 * i); });

		inner->plan_rows = c.estimate;

		Join	   *plan = join_plan(JoinKind::hash, c.type, series(n, [](int i) { return static_cast<int64>(i); }),
									 inner);
		PlanState  *state = ExecInitNode(plan, estate_, 0);
		std::vector<std::string> rows = drain(state);
		HashJoinExec *hj = reinterpret_cast<HashJoinExec *>(state);

		ASSERT_NE(hj->table, nullptr) << c.name;
		EXPECT_GT(hj->table->batch_count, 1) << c.name;
		EXPECT_EQ(static_cast<int>(rows.size()), c.rows) << c.name;
		if (c.type == JOIN_INNER)
		{
			int			wrong = 0;

			for (const std::string &r : rows)
			{
				int			a = std::stoi(r.substr(0, r.find(','))),
							b = std::stoi(r.substr(r.find(',') + 1));

				wrong += a != b || a % 2 != 0;
			}
			EXPECT_EQ(wrong, 0) << c.name;
		}
		ExecEndNode(state);
	}
}

/* The entries of the batch a hash table holds now, and whether each lies in the bucket its hash gives. */
static int64
entries_in_buckets(BatchedHashTable *table, bool *misplaced)
{
	int64		count = 0;

	*misplaced = false;
	for (int32 b = 0; b < table->bucket_count; b++)
	{
		for (HashJoinEntry *entry = table->buckets[b]; entry != nullptr; entry = entry->next)
		{
			int32		bucket;
			int32		batch;

			ExecHashGetBucketAndBatch(table, entry->hashvalue, &bucket, &batch);
			*misplaced = *misplaced || bucket != b || batch != table->current_batch;
			count++;
		}
	}
	return count;
}

/*
 * The bytes the main table's entry blocks of the current batch take.  They
 * may exceed what the batch counts (each row's length plus 16) only by
 * each entry's rounding to the alignment, each block's header and the end
 * too short for the next entry, the free end of the last block and, in a
 * packed batch, the free ends of the blocks between the packing's digits:
 * at most a sixteenth more.
 */
static bool
entry_blocks_match_count(const BatchedHashTable *table, std::string *detail)
{
	Size		held = 0;
	Size		slack = 0;

	/* rows held apart count only by their stubs here: the cases' rows are narrow */
	for (const HashEntryBlock *block = table->first_block; block != nullptr; block = block->next)
	{
		held += HASH_ENTRY_BLOCK_HEADER_SIZE + block->size;
		slack = block->size - block->used;
	}

	Size		rounding = 0;
	Size		largest = 0;
	int64		entries = 0;

	for (int32 b = 0; b < table->bucket_count; b++)
	{
		for (HashJoinEntry *entry = table->buckets[b]; entry != nullptr; entry = entry->next)
		{
			const Size	size = HJENTRY_HEADER_SIZE + HJENTRY_ROW(entry)->t_len;

			rounding += MAXALIGN(size) - (HJENTRY_ROW(entry)->t_len + kHashEntryCountedOverhead);
			largest = std::max(largest, static_cast<Size>(MAXALIGN(size)));
			entries++;
		}
	}

	const Size	counted = table->space_used - table->skew_space_used;

	*detail = "blocks " + std::to_string(held) + " bytes, free end " + std::to_string(slack) + ", counted " +
		std::to_string(counted) + ", rounding " + std::to_string(rounding) + ", entries " + std::to_string(entries);
	const Size	headers = (HASH_ENTRY_BLOCK_HEADER_SIZE + largest) * (held / kHashEntryBlockSize + 1);
	const Size	between = table->packed ? (counted + rounding) / 16 : 0;

	return held - slack <= counted + rounding + headers + between;
}

static int64
blocks_of(const BatchedHashTable *table)
{
	int64		n = 0;

	for (const HashEntryBlock *block = table->first_block; block != nullptr; block = block->next)
		n++;
	return n;
}

/*
 * The links of the buckets' chains whose next entry is not the one just
 * before in memory: a packed batch lays each chain out backwards in one
 * piece, so only a chain that crosses from one block to another has one.
 */
static int64
chain_links_apart(const BatchedHashTable *table)
{
	int64		apart = 0;

	for (int32 b = 0; b < table->bucket_count; b++)
	{
		for (HashJoinEntry *entry = table->buckets[b]; entry != nullptr && entry->next != nullptr; entry = entry->next)
		{
			const char *next_end = reinterpret_cast<const char *>(entry->next) +
				MAXALIGN(HJENTRY_HEADER_SIZE + HJENTRY_ROW(entry->next)->t_len);

			apart += next_end != reinterpret_cast<const char *>(entry);
		}
	}
	return apart;
}

/*
 * Whether the probe index of a complete batch lists every bucket's chain, in
 * its order, with each entry's hash value; a batch without an index has none
 * to differ.
 */
static bool
probe_index_matches_chains(const BatchedHashTable *table)
{
	if (table->probe_slots == nullptr)
		return table->probe_firsts == nullptr;

	int32		slot = 0;

	for (int32 b = 0; b < table->bucket_count; b++)
	{
		if (table->probe_firsts[b] != slot)
			return false;
		for (HashJoinEntry *entry = table->buckets[b]; entry != nullptr; entry = entry->next, slot++)
		{
			if (slot >= table->probe_firsts[b + 1] || table->probe_slots[slot].entry != entry ||
				table->probe_slots[slot].hashvalue != entry->hashvalue)
				return false;
		}
	}
	return table->probe_firsts[table->bucket_count] == slot;
}

TEST_F(ExecJoinTest, HashTableGrowsBucketsForUnderestimatedInnerSide)
{
	const struct
	{
		const char *name;
		int			work_mem_kb;
		int			distinct;	/* inner keys 0..distinct-1, each four times */
		int			sevens;		/* extra inner rows of key 7 */
		double		estimate;	/* the inner side's row estimate */
		int			buckets;	/* at the end; 0: more than 1024, as the rows need */
		bool		batches;	/* the rows spill into several batches */
		bool		nest_loop;	/* an inner nested loop checks the inner hash join too */
		int			misses = 0; /* outer keys below the inner ones, read first: most probes find nothing */
		bool		packed = false; /* the batch is large enough to lay each chain out in one piece */
	}			cases[] = {
		/* 30,000 rows want 3,000 buckets: 4,096, as an exact estimate gives from the start */
		{"one batch, estimate 100", 8192, 7500, 0, 100, 4096, false, true},
		{"one batch, exact estimate", 8192, 7500, 0, 30003, 4096, false, false},
		/* one key holds half of the rows: its chain stays long, the others get short */
		{"one batch, skewed keys", 8192, 4000, 16000, 100, 4096, false, false},
		/* the batches each hold more rows than 1,024 buckets are meant for */
		{"batches grown, estimate 100", 1024, 15000, 0, 100, 0, true, false},
		{"batches grown, skewed keys", 1024, 15000, 8000, 100, 0, true, true},
		/* probes that find nothing go through the probe index, and so do the later ones that find rows */
		{"one batch, most probes miss", 8192, 7500, 0, 30003, 4096, false, true, 500},
		/* 80,000 rows, about 3 MB: packed */
		{"one batch, packed", 8192, 20000, 0, 100, 8192, false, false, 0, true},
		{"one batch, packed, skewed keys", 8192, 19000, 4000, 80000, 8192, false, false, 0, true},
		{"one batch, packed, most probes miss", 8192, 20000, 0, 80000, 8192, false, false, 2000, true},
	};
	const JoinType types[] = {JOIN_INNER, JOIN_LEFT, JOIN_RIGHT, JOIN_FULL, JOIN_SEMI, JOIN_ANTI};

	for (const auto &c : cases)
	{
		WorkMemScope mem(c.work_mem_kb);
		/* both sides sorted, nulls last, for the merge join that gives the expected rows */
		VqRows		inner_rows;
		VqRows		outer_rows;

		for (int i = 0; i < c.distinct * 4; i++)
		{
			inner_rows.push_back({i / 4});
			if (i / 4 == 7 && i % 4 == 3)
				for (int k = 0; k < c.sevens; k++)
					inner_rows.push_back({7});
		}
		inner_rows.insert(inner_rows.end(), 3, {kNullColumn});
		for (int k = -c.misses; k < 0; k++)
			outer_rows.push_back({k});
		/* duplicates, keys past the inner ones, a null */
		for (int k = 0; k < 30; k++)
			outer_rows.insert(outer_rows.end(), 2, {k});
		for (int k = c.distinct - 10; k < c.distinct + 10; k++)
			outer_rows.push_back({k});
		outer_rows.push_back({kNullColumn});

		ValuesScan *outer = values_scan(outer_rows);
		ValuesScan *inner = values_scan(inner_rows);

		inner->plan_rows = c.estimate;

		/* the nested loop rereads its inner side from a store */
		Material   *inner_store = makeNode(Material);

		inner_store->lefttree = inner;
		inner_store->targetlist = outer_columns(1);
		for (JoinType type : types)
		{
			Join	   *plan = join_plan(JoinKind::hash, type, outer, inner);
			PlanState  *state = ExecInitNode(plan, estate_, 0);
			std::vector<std::string> rows = sorted(drain(state));
			BatchedHashTable *table = reinterpret_cast<HashJoinExec *>(state)->table;
			std::string what = std::string(c.name) + ", join type " + std::to_string(static_cast<int>(type));

			ASSERT_NE(table, nullptr) << what;
			EXPECT_EQ(table->batch_count > 1, c.batches) << what;
			if (c.buckets != 0)
			{
				EXPECT_EQ(table->bucket_count, c.buckets) << what;
			}
			else
			{
				EXPECT_GT(table->bucket_count, 1024) << what;
			}

			/* the batch in memory now keeps the load of ten rows per bucket, every entry where its hash says */
			bool		misplaced;
			int64		entries = entries_in_buckets(table, &misplaced);

			EXPECT_GT(entries, 10240) << what;
			EXPECT_LE(entries, static_cast<int64>(table->bucket_count) * 10) << what;
			EXPECT_FALSE(misplaced) << what;
			/* a complete batch's index, when probes made one, must list the chains as they are */
			EXPECT_TRUE(probe_index_matches_chains(table)) << what;
			EXPECT_TRUE(table->complete) << what;
			EXPECT_EQ(table->packed, c.packed) << what;
			if (c.packed)
			{
				EXPECT_LE(chain_links_apart(table), blocks_of(table)) << what << ": chains are not in one piece";
			}

			/* the entries' memory is what the batch counts */
			std::string held;

			EXPECT_TRUE(entry_blocks_match_count(table, &held)) << what << ": " << held;
			if (c.misses > 0)
			{
				const auto *hj = reinterpret_cast<HashJoinExec *>(state);

				EXPECT_NE(table->probe_slots, nullptr) << what;
				EXPECT_LT(hj->probes_matched * 2, hj->probes) << what << ": the index was not the way taken";
			}

			/* a one-batch table is probed again as it is, match flags cleared */
			if (!c.batches)
			{
				ExecReScan(state);
				EXPECT_EQ(sorted(drain(state)), rows) << what << " after a rescan";
				EXPECT_EQ(reinterpret_cast<HashJoinExec *>(state)->table, table) << what;
			}
			ExecEndNode(state);

			EXPECT_EQ(rows, run_join(join_plan(JoinKind::merge, type, outer, inner))) << what;
			if (type == JOIN_INNER && c.nest_loop)
			{
				EXPECT_EQ(rows, run_join(join_plan(JoinKind::nest_loop, type, outer, inner_store))) << what;
			}
		}
	}
}

TEST_F(ExecJoinTest, OneRepeatedKeyStopsBatchGrowth)
{
	WorkMemScope mem(64);
	Plan	   *inner = series(8000, [](int) { return static_cast<int64>(7); });

	inner->plan_rows = 10;

	Join	   *plan = join_plan(JoinKind::hash, JOIN_INNER, values_scan({{7}, {8}}), inner);
	PlanState  *state = ExecInitNode(plan, estate_, 0);
	std::vector<std::string> rows = drain(state);
	HashJoinExec *hj = reinterpret_cast<HashJoinExec *>(state);

	EXPECT_EQ(rows.size(), 8000u);
	/* one doubling moved nothing, so the table grows past work_mem instead */
	EXPECT_EQ(hj->table->batch_count, 2);
	EXPECT_FALSE(hj->table->may_grow);
	EXPECT_GT(hj->table->space_used, static_cast<Size>(64 * 1024));
	ExecEndNode(state);
}

TEST_F(ExecJoinTest, HashJoinBuildAndRescan)
{
	/* an empty outer side: the build is skipped and the inner side never read */
	{
		Join	   *plan = join_plan(JoinKind::hash, JOIN_INNER, empty_scan(), values_scan({{1}, {2}}));
		PlanState  *state = ExecInitNode(plan, estate_, 0);

		EXPECT_TRUE(drain(state).empty());
		EXPECT_EQ(reinterpret_cast<HashJoinExec *>(state)->table, nullptr);
		EXPECT_EQ(reinterpret_cast<ValuesScanExec *>(state->inner_child->outer_child)->current_index, -1);
		ExecEndNode(state);
	}

	/* a rescan with unchanged parameters probes the same one-batch table; a right join clears the match flags */
	for (JoinType type : {JOIN_INNER, JOIN_RIGHT})
	{
		Join	   *plan = join_plan(JoinKind::hash, type, values_scan({{1}, {3}}), values_scan({{1}, {2}}));
		PlanState  *state = ExecInitNode(plan, estate_, 0);
		std::vector<std::string> first = sorted(drain(state));
		BatchedHashTable *table = reinterpret_cast<HashJoinExec *>(state)->table;
		ValuesScanExec *inner_scan = reinterpret_cast<ValuesScanExec *>(state->inner_child->outer_child);

		inner_scan->current_index = 100;	/* a reread of the inner side would start it again */
		ExecReScan(state);
		EXPECT_EQ(sorted(drain(state)), first) << type;
		EXPECT_EQ(reinterpret_cast<HashJoinExec *>(state)->table, table) << type;
		EXPECT_EQ(inner_scan->current_index, 100) << type;
		EXPECT_EQ(first, type == JOIN_INNER ? sorted({"1,1"}) : sorted({"1,1", "null,2"})) << type;

		/* changed parameters of the inner side build the table again */
		plan->righttree->allParam = bms_make_singleton(2);
		plan->righttree->lefttree->allParam = bms_make_singleton(2);
		plan->allParam = bms_make_singleton(2);
		UpdateChangedParamSet(state, bms_make_singleton(2));
		ExecReScan(state);
		EXPECT_EQ(sorted(drain(state)), first) << type;
		EXPECT_EQ(inner_scan->current_index, 2) << type;
		ExecEndNode(state);
	}
}

TEST_F(ExecJoinTest, SkewBucketsServeTheMostCommonOuterValues)
{
	constexpr Oid kSkewTable = 48310;
	const int	n = 20000;

	/* statistics of the outer column: 7 and 8 are its most common values */
	vq_test_catalog_add_table({.relid = kSkewTable, .name = "skewed", .columns = {{"a", type_oid::int4}}});
	vq_test_write_statistics({.relid = kSkewTable, .attnum = 1, .distinct = -1,
							  .slots = {vq_test_mcv_slot(kInt4EqOp, type_oid::int4, {Int32GetDatum(7), Int32GetDatum(8)},
														 {0.5f, 0.1f})}});

	const struct
	{
		const char *name;
		int			work_mem_kb;
		int			extra_sevens;	/* inner rows of key 7 beyond the one of the series */
		bool		skew_kept;		/* the skew buckets stay within their share of work_mem */
	}			cases[] = {
		{"few rows of the common values", 64, 10, true},
		{"more rows than the skew share holds", 64, 3000, false},
		{"few rows of the common values, large batches", 512, 10, true},
	};

	for (const auto &c : cases)
	{
		WorkMemScope mem(c.work_mem_kb);
		VqRows		inner_rows;

		for (int i = 0; i < n; i++)
			inner_rows.push_back({i});
		for (int i = 0; i < c.extra_sevens; i++)
			inner_rows.push_back({7});

		Join	   *plan = join_plan(JoinKind::hash, JOIN_INNER, series(n, [](int i) { return static_cast<int64>(i); }),
									 values_scan(inner_rows));
		Hash	   *hash = static_cast<Hash *>(plan->righttree);

		hash->skewTable = kSkewTable;
		hash->skewColumn = 1;
		hash->skewColType = type_oid::int4;
		hash->skewColTypmod = -1;

		PlanState  *state = ExecInitNode(plan, estate_, 0);
		std::vector<std::string> rows = drain(state, 1);
		BatchedHashTable *table = reinterpret_cast<HashJoinExec *>(state)->table;

		ASSERT_NE(table, nullptr) << c.name;
		EXPECT_GT(table->batch_count, 1) << c.name;
		EXPECT_EQ(table->skew_enabled, c.skew_kept) << c.name;
		/* rows the dropped skew buckets gave to the main table are in its blocks like the others */
		std::string held;

		EXPECT_TRUE(entry_blocks_match_count(table, &held)) << c.name << ": " << held;
		if (c.skew_kept)
		{
			EXPECT_EQ(table->skew_used, 2) << c.name;
			EXPECT_LE(table->skew_space_used, table->skew_space_allowed) << c.name;
		}
		for (const std::string &r : drain(state))
			rows.push_back(r);
		EXPECT_EQ(static_cast<int>(rows.size()), n + c.extra_sevens) << c.name;
		EXPECT_EQ(std::count(rows.begin(), rows.end(), "7,7"), 1 + c.extra_sevens) << c.name;
		ExecEndNode(state);
	}
}

TEST_F(ExecJoinTest, HashNodeHandsOverItsTableOnly)
{
	Join	   *plan = join_plan(JoinKind::hash, JOIN_INNER, values_scan({{1}}), values_scan({{1}}));
	PlanState  *state = ExecInitNode(plan, estate_, 0);
	CaughtError e = catch_error([&] { ExecProcNode(state->inner_child); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_EQ(e.message, "Hash node does not support ExecProcNode call convention");
	ExecEndNode(state);
}

TEST_F(ExecJoinTest, ErrorOrCancelRemovesBatchFiles)
{
	WorkMemScope mem(64);
	const int	n = 20000;
	const struct
	{
		const char *name;
		bool		cancel;		/* a cancel arrives once batches are on disk; else the last outer row fails */
		int			sqlstate;
	}			cases[] = {
		{"division by zero", false, ERRCODE_DIVISION_BY_ZERO},
		{"cancel", true, ERRCODE_QUERY_CANCELED},
	};

	ASSERT_EQ(temp_file_count(), 0);
	for (const auto &c : cases)
	{
		VqRows		outer_rows;

		for (int i = 0; i < n; i++)
			outer_rows.push_back({i});

		Expr	   *division = reinterpret_cast<Expr *>(int4_op(0, fn_oid::int4div,
																reinterpret_cast<Expr *>(int4_const(1)),
																reinterpret_cast<Expr *>(int4_const(0))));
		std::vector<std::pair<size_t, Expr *>> failing;

		if (!c.cancel)
			failing.push_back({static_cast<size_t>(n - 1), division});

		Plan	   *outer = values_scan(outer_rows, 1, failing);
		Join	   *plan = join_plan(JoinKind::hash, JOIN_INNER, outer,
									 series(n, [](int i) { return static_cast<int64>(i); }));
		PlanState  *state = ExecInitNode(plan, estate_, 0);
		int			files_seen = 0;
		CaughtError e = catch_error([&] {
			for (;;)
			{
				TupleTableSlot *slot = ExecProcNode(state);

				files_seen = std::max(files_seen, temp_file_count());
				if (c.cancel && files_seen > 0)
				{
					InterruptPending = true;
					QueryCancelPending = true;
				}
				if (slot == nullptr || slot->is_empty)
					break;
			}
		});

		InterruptPending = false;
		QueryCancelPending = false;
		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.name;
		EXPECT_GT(files_seen, 0) << c.name;
		EXPECT_GT(temp_file_count(), 0) << c.name;

		/* the statement's end by error gives the files back with its resource owner */
		abort();
		EXPECT_EQ(temp_file_count(), 0) << c.name;
		begin();
	}
}
