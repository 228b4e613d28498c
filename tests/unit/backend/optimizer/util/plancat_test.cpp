/*
 * plancat_test.cpp
 *	  Relation facts from the catalog and the relation records built from
 *	  them: size estimates by kind and statistics (the ten-page guess for a
 *	  table never vacuumed, the density from the column widths, the
 *	  all-visible fraction), the column and index facts of a base relation,
 *	  the base-relation arrays, the join-relation list and its hash index,
 *	  join target lists and parameterisation records.
 */
#include "planner_support.h"
#include "vq_test_bitmapset.h"

#include <memory>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_operator_oids.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/plancat.h"
#include "optimizer/restrictinfo.h"
#include "nodes/value.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/rel.h"
#include "utils/selfuncs.h"

namespace
{

/* The cluster's int4 <> operator. */
constexpr Oid kInt4NotEq = operator_oid::int4ne;

/* Table OIDs of these tests, clear of the harness's own. */
constexpr Oid kFirstTable = 46000;

// Fixture for the tests below. Tables and indexes draw their OIDs from one rising counter, so an
// object made later has the higher OID. The index-order check in BaseRelationFactsAndIndexes
// depends on that.
class RelationFactsTest : public ClauseTest
{
protected:
	Oid			table(VqTestTable t)
	{
		// The parameter is a copy, so an OID set by the caller is overwritten here without
		// touching the caller's value.
		t.relid = next_++;
		if (t.name.empty())
			t.name = "r" + std::to_string(t.relid);
		// The default of one int4 column is part of the expected numbers: a data width of 4 gives
		// the 240 rows a page used in several tests.
		if (t.columns.empty())
			t.columns = {{"a", type_oid::int4}};
		vq_test_catalog_add_table(t);
		return t.relid;
	}

	// The keys are table column numbers in index order, so {2, 1} sorts by the second column
	// first. The OID also goes into the name, which keeps names distinct within a test.
	Oid			index_on(Oid tab, std::vector<int16> keys, bool unique = false)
	{
		const Oid	oid = next_++;

		vq_test_catalog_add_index({.relid = oid, .name = "i" + std::to_string(oid), .table = tab,
								   .keys = keys, .unique = unique});
		return oid;
	}

	/* Fills the table's first column with n rows 1..n (the other columns null). */
	void		fill(Oid tab, int n)
	{
		// The lock is taken here and kept past the close below, which passes NoLock and so leaves
		// it to the end of the transaction.
		Relation	rel = relation_open(tab, RowExclusiveLock);
		const int	natts = RelationGetDescr(rel)->natts;
		std::vector<Datum> values(natts, Datum(0));
		// A plain bool array, because std::vector<bool> packs its bits and cannot hand out the
		// bool pointer that heap_form_tuple takes.
		std::unique_ptr<bool[]> nulls(new bool[natts]);

		for (int a = 0; a < natts; a++)
			nulls[a] = a != 0;
		for (int i = 1; i <= n; i++)
		{
			values[0] = Int32GetDatum(i);
			// This writes the heap only and adds no index entries, so a table must be filled
			// before its indexes are created if they are to hold its rows.
			simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), values.data(), nulls.get()));
		}
		relation_close(rel, NoLock);
		// Without this step the rows just inserted would stay invisible to later commands of the
		// same transaction.
		CommandCounterIncrement();
	}

	struct Size
	{
		BlockNumber pages;
		double		tuples;
		double		allvisfrac;
	};

	// Runs the size estimate with no array of column widths, so every width has to come from the
	// estimate's own lookup. The build_simple_rel tests cover the case where widths are kept.
	Size		size_of(Oid relid)
	{
		Relation	rel = relation_open(relid, AccessShareLock);
		Size		s{};

		estimate_rel_size(rel, nullptr, &s.pages, &s.tuples, &s.allvisfrac);
		relation_close(rel, NoLock);
		return s;
	}

	// The real block count of the relation, used to confirm the block numbers on which expected
	// estimates are built.
	BlockNumber blocks_of(Oid relid)
	{
		Relation	rel = relation_open(relid, AccessShareLock);
		const BlockNumber n = RelationGetNumberOfBlocks(rel);

		relation_close(rel, NoLock);
		return n;
	}

	/* A planner info over a range table of the given entries. */
	PlannerInfo *planner_over(List *rtable)
	{
		PlannerInfo *root = makeNode(PlannerInfo);

		root->parse = makeNode(Query);
		root->parse->rtable = rtable;
		root->glob = makeNode(PlannerGlobal);
		root->planner_context = CurrentMemoryContext;
		// This comes last because the arrays are sized and filled from the range table set above.
		// An empty range table is allowed; the join-list test passes NIL.
		setup_simple_rel_arrays(root);
		return root;
	}

	// googletest makes a new fixture object for each test, so numbering starts again at
	// kFirstTable every time.
	Oid			next_ = kFirstTable;
};

// A range-table entry for an ordinary table. The inh flag keeps the zero that makeNode gives it,
// so a test that wants inheritance expansion must set it itself.
RangeTblEntry *
relation_entry(Oid relid)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relid;
	rte->relkind = 'r';
	return rte;
}

RangeTblEntry *
subquery_entry(int ncolumns)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_SUBQUERY;
	rte->subquery = makeNode(Query);
	rte->eref = makeNode(Alias);
	// Only the number of names matters: the relation record takes its highest column number from
	// the length of this list, so all the names may be the same.
	for (int i = 0; i < ncolumns; i++)
		rte->eref->colnames = lappend(rte->eref->colnames, makeString(pstrdup("c")));
	return rte;
}

/* The join-order record of a plain inner join of the two inputs. */
SpecialJoinInfo *
inner_join(RelOptInfo *outer, RelOptInfo *inner)
{
	SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);

	sjinfo->jointype = JOIN_INNER;
	// The minimum and syntactic sides share the input relation's own set, with no copy made. For
	// an inner join of just these two inputs they are equal.
	sjinfo->min_lefthand = sjinfo->syn_lefthand = outer->relids;
	sjinfo->min_righthand = sjinfo->syn_righthand = inner->relids;
	return sjinfo;
}

}							/* namespace */

TEST_F(RelationFactsTest, SizeEstimatesByKindAndStatistics)
{
	const Oid	fresh = table({.name = "e"});
	const Oid	wide = table({.columns = {{"a", type_oid::int4}, {"b", type_oid::int8}}});
	// Same empty, never vacuumed state as the first table, but marked as having children. That
	// mark alone turns off the ten-page guess.
	const Oid	parent = table({.hassubclass = true});
	// The class row claims 3 pages and 1,000 rows while the heap has no blocks, so the case shows
	// that the real block count wins.
	const Oid	vacuumed_empty = table({.relpages = 3, .reltuples = 1000});
	// No storage exists to measure here, so the class row's numbers are the only source for the
	// estimate.
	const Oid	foreign = table({.kind = 'f', .create_storage = false, .relpages = 7, .reltuples = 700});
	const Oid	one_block = table({});
	// The class row is out of date on purpose: 500 rows on 2 pages is a density of 250, and the
	// heap really has 3 blocks, so 3 * 250 = 750 rows are expected. One all-visible page out of 3
	// gives the fraction 1/3.
	const Oid	dense = table({.relpages = 2, .reltuples = 500, .relallvisible = 1});
	// Nine all-visible pages against 3 real ones would give a fraction of 3; the estimate has to
	// stop at 1.
	const Oid	all_visible = table({.relpages = 2, .reltuples = 500, .relallvisible = 9});
	const Oid	big = table({});

	fill(one_block, 10);
	fill(dense, 500);
	fill(all_visible, 500);
	// With 12 real blocks the ten-page minimum no longer applies, but the density is still the
	// guess from the widths: 12 * 240 = 2,880 rows, not the 2,500 inserted.
	fill(big, 2500);

	const Oid	index = index_on(fresh, {1});
	const BlockNumber dense_blocks = 3;	/* 500 rows of one int4 column */
	const BlockNumber big_blocks = 12;	/* 2,500 of them */

	const struct
	{
		const char *what;
		Oid			relid;
		BlockNumber pages;
		double		tuples;
		double		allvisfrac;
	}			cases[] = {
		{"never vacuumed, empty: ten pages of 8168 / (4 + 30) = 240 rows", fresh, 10, 2400, 0},
		{"two columns: 8168 / (12 + 30) = 194 rows a page", wide, 10, 1940, 0},
		{"an inheritance parent keeps its real size", parent, 0, 0, 0},
		{"vacuumed once: no blocks, no rows whatever the class row says", vacuumed_empty, 0, 0, 0},
		{"a foreign table: the class row", foreign, 7, 700, 0},
		{"never vacuumed, one block: still ten pages", one_block, 10, 2400, 0},
		{"density from the class row, all-visible share", dense, dense_blocks, 750, 1.0 / 3},
		{"more pages all-visible than exist", all_visible, dense_blocks, 750, 1},
		{"never vacuumed, over ten blocks: the real count", big, big_blocks, 2880, 0},
		{"an index keeps its real size; its metapage holds no entries", index, 1, 0, 0},
	};

	// These stop the test early: if the heap packed rows differently, the expected values in the
	// table above would rest on wrong block counts.
	ASSERT_EQ(blocks_of(dense), dense_blocks);
	ASSERT_EQ(blocks_of(big), big_blocks);
	for (const auto &c : cases)
	{
		const Size	s = size_of(c.relid);

		EXPECT_EQ(s.pages, c.pages) << c.what;
		// Exact comparison works because the row estimates are whole numbers; the fraction of 1/3
		// below needs the tolerant form.
		EXPECT_EQ(s.tuples, c.tuples) << c.what;
		EXPECT_DOUBLE_EQ(s.allvisfrac, c.allvisfrac) << c.what;
	}
}

TEST_F(RelationFactsTest, ColumnWidthsAreFilledAndKeptWhereKnown)
{
	const Oid	t = table({.columns = {{"a", type_oid::int4}, {"gone", type_oid::int8},
									 {"c", type_oid::int8}}});

	// Dropping a column leaves the numbers of the others alone, so c is still column 3 and keeps
	// slot 3 of the array.
	drop_column(t, 2);

	/* Slot n is column n; a known width is kept, an unknown one filled from the type. */
	int32		widths[4] = {0, 0, 0, 100};

	// Column a is filled in from its type as 4, c counts with the 100 already in its slot, and the
	// dropped int8 adds nothing. Slot 0 belongs to no column.
	EXPECT_EQ(get_relation_data_width(t, widths), 4 + 100);
	EXPECT_EQ(widths[1], 4);
	EXPECT_EQ(widths[2], 0);	/* dropped: neither counted nor filled */
	EXPECT_EQ(widths[3], 100);
	// With no array there is no known width to honour, so c falls back to the 8 bytes of its type.
	// The 100 lived only in the caller's array.
	EXPECT_EQ(get_relation_data_width(t, nullptr), 4 + 8);
}

TEST_F(RelationFactsTest, BaseRelationFactsAndIndexes)
{
	/* Vacuumed with 5 rows in its one block; and a table never vacuumed. */
	const Oid	e = table({.name = "e", .columns = {{"a", type_oid::int4}, {"b", type_oid::int4}},
						   .relpages = 1, .reltuples = 5});
	const Oid	fresh = table({.columns = {{"a", type_oid::int4}, {"b", type_oid::int4}}});

	// The rows go in before the indexes are made. The expected second index page, the root,
	// depends on there being rows to index.
	fill(e, 5);

	const Oid	first = index_on(e, {1}, true);
	const Oid	second = index_on(e, {2, 1});
	const Oid	on_b = index_on(e, {2}, true);
	PlannerInfo *root = planner_over(list_of({relation_entry(e), relation_entry(fresh)}));
	RelOptInfo *rel = build_simple_rel(root, 1, RELOPT_BASEREL);
	RelOptInfo *unvacuumed = build_simple_rel(root, 2, RELOPT_BASEREL);

	EXPECT_EQ(find_base_rel(root, 1), rel);
	// System columns have negative numbers, so per-column arrays start at min_attr and column n
	// sits in slot n - min_attr. With -7, column 1 is in slot 8.
	EXPECT_EQ(rel->min_attr, -7);
	EXPECT_EQ(rel->max_attr, 2);
	EXPECT_EQ(rel->pages, 1u);
	// The class row's density of 5 rows on 1 page, times the one real block, gives 5.
	EXPECT_EQ(rel->tuples, 5);
	EXPECT_EQ(rel->rtekind, RTE_RELATION);
	EXPECT_FALSE(rel->consider_startup);
	EXPECT_EQ(unvacuumed->pages, 10u);
	// Two int4 columns make 38 bytes a row; the integer division gives 214 rows a page, so 2,140
	// in all.
	EXPECT_EQ(unvacuumed->tuples, 10 * (8168 / (4 + 4 + 30)));
	/* The widths the size estimate used are kept per column. */
	EXPECT_EQ(unvacuumed->attr_width_est[1 - unvacuumed->min_attr], 4);
	EXPECT_EQ(unvacuumed->attr_width_est[2 - unvacuumed->min_attr], 4);
	// Number 0 is the whole-row reference, not a column, so the size estimate leaves its slot at
	// zero.
	EXPECT_EQ(unvacuumed->attr_width_est[0 - unvacuumed->min_attr], 0);
	EXPECT_EQ(unvacuumed->indexlist, NIL);

	/* The indexes in reverse order of the index list (ascending OIDs). */
	std::vector<Oid> order;
	ListElement *lc;

	foreach(lc, rel->indexlist)
		order.push_back(static_cast<IndexOptInfo *>(lfirst(lc))->indexoid);
	// An assertion, since the code below picks indexes by position: entry 1 must be the two-column
	// index and the head must be the one on b.
	ASSERT_EQ(order, (std::vector<Oid>{on_b, second, first}));

	IndexOptInfo *two = static_cast<IndexOptInfo *>(list_nth(rel->indexlist, 1));

	EXPECT_EQ(two->owner_rel, rel);
	EXPECT_EQ(two->ncolumns, 2);
	EXPECT_EQ(two->key_columns[0], 2);
	EXPECT_EQ(two->key_columns[1], 1);
	EXPECT_EQ(two->relam, access_method_oid::btree);
	// This compares the two array pointers, not their contents: both fields have to refer to the
	// same array.
	EXPECT_EQ(two->sort_opfamilies, two->key_opfamilies);	/* a B-tree's order is its families' */
	EXPECT_FALSE(two->sort_descending[0]);
	EXPECT_FALSE(two->unique);
	EXPECT_TRUE(two->immediate);
	EXPECT_FALSE(two->hypothetical);
	EXPECT_TRUE(two->am_tuple_scan);
	EXPECT_TRUE(two->am_bitmap_scan);
	EXPECT_EQ(two->tree_height, 0);	/* the root is a leaf */
	EXPECT_EQ(two->pages, 2u);	/* metapage and root */
	EXPECT_EQ(two->tuples, rel->tuples);
	ASSERT_EQ(length(two->indextlist), 2);

	// The index's target list follows the key order, so its first entry is a Var for column 2, the
	// leading key.
	Var		   *v = reinterpret_cast<Var *>(static_cast<TargetEntry *>(
		lfirst(list_head(two->indextlist)))->expr);

	EXPECT_EQ(v->varno, 1u);
	EXPECT_EQ(v->varattno, 2);

	/* Only a single-column unique index without predicate, or one proved, makes a column unique. */
	IndexOptInfo *b_index = static_cast<IndexOptInfo *>(lfirst(list_head(rel->indexlist)));

	// Column 1 is unique through the first index and column 2 through the one on b. The steps
	// below edit that second record in place, from partial and unproved to proved to not unique,
	// so their order matters.
	EXPECT_TRUE(has_unique_index(rel, 1));
	EXPECT_TRUE(has_unique_index(rel, 2));
	b_index->indpred = list_of({int4const(1)});
	EXPECT_FALSE(has_unique_index(rel, 2));
	b_index->predOK = true;
	EXPECT_TRUE(has_unique_index(rel, 2));
	b_index->unique = false;
	EXPECT_FALSE(has_unique_index(rel, 2));	/* the two-column index does not count */

	// A relid gets one record only; building it a second time is an error, not a lookup.
	CaughtError again = fails([&] { build_simple_rel(root, 1, RELOPT_BASEREL); });

	EXPECT_EQ(again.message, "rel 1 already exists");
}

TEST_F(RelationFactsTest, BaseRelationArraysAndPhysicalTargetLists)
{
	const Oid	t = table({.columns = {{"a", type_oid::int4}, {"b", type_oid::text}}});
	const Oid	td = table({.columns = {{"a", type_oid::int4}, {"gone", type_oid::int4}}});

	drop_column(td, 2);

	RangeTblEntry *join = makeNode(RangeTblEntry);

	join->rtekind = RTE_JOIN;

	PlannerInfo *root = planner_over(list_of({relation_entry(t), subquery_entry(3), join,
											  relation_entry(td)}));

	// Four entries plus the unused slot 0, which lets a relid serve directly as the subscript.
	EXPECT_EQ(root->base_rel_array_size, 5);
	EXPECT_EQ(root->range_entry_array[3], join);

	RelOptInfo *sub = build_simple_rel(root, 2, RELOPT_BASEREL);

	// A subquery has no system columns, so its numbers start at 0 and column n is simply in slot
	// n.
	EXPECT_EQ(sub->min_attr, 0);
	EXPECT_EQ(sub->max_attr, 3);
	EXPECT_EQ(sub->attr_width_est[3], 0);

	// Four ways to have no record: the unused slot 0, the join entry, a relid just past the array,
	// and a real table whose record is not built yet. The loop must therefore run before relation
	// 1 is built below.
	for (int relid : {0, 3, 5, 1})
	{
		CaughtError e = fails([&] { find_base_rel(root, relid); });

		EXPECT_EQ(e.message, "no relation entry for relid " + std::to_string(relid));
	}
	// A join entry keeps its place in the range table, but no base relation can be built from it.
	// The 2 in the message is the numeric value of RTE_JOIN.
	CaughtError e = fails([&] { build_simple_rel(root, 3, RELOPT_BASEREL); });

	EXPECT_EQ(e.message, "unrecognized RTE kind: 2");

	RelOptInfo *plain = build_simple_rel(root, 1, RELOPT_BASEREL);
	List	   *tlist = build_physical_tlist(root, plain);

	ASSERT_EQ(length(tlist), 2);
	TargetEntry *tle = static_cast<TargetEntry *>(list_nth(tlist, 1));

	EXPECT_EQ(tle->resno, 2);
	EXPECT_EQ(reinterpret_cast<Var *>(tle->expr)->vartype, type_oid::text);

	/* A dropped column anywhere: the caller keeps its own list. */
	EXPECT_EQ(build_physical_tlist(root, build_simple_rel(root, 4, RELOPT_BASEREL)), NIL);
}

TEST_F(RelationFactsTest, JoinRelationsAreFoundByTheirSetsBeforeAndAfterTheHashIndex)
{
	PlannerInfo *root = planner_over(NIL);
	RelOptInfo *outer = test_rel(1);
	RelOptInfo *inner = test_rel(2);
	std::vector<RelOptInfo *> built;

	for (int i = 0; i < 40; i++)
	{
		// Each set differs only in its third member. The set is passed apart from the two inputs,
		// so the same pair of relations can serve for all 40 records.
		Relids		set = relids_of({1, 2, 10 + i});

		EXPECT_EQ(find_join_rel(root, set), nullptr);
		built.push_back(build_join_rel(root, set, outer, inner, inner_join(outer, inner), nullptr));
		// The lookup at the top of this round still saw 32 relations and searched the list. The
		// record just built makes 33, and the next lookup is the one that creates the index.
		if (i == 32)
		{
			/* 33 relations: the next lookup builds the index over all of them. */
			EXPECT_EQ(root->join_rel_index, nullptr);
			EXPECT_EQ(find_join_rel(root, relids_of({1, 2, 10})), built[0]);
			EXPECT_NE(root->join_rel_index, nullptr);
		}
	}
	EXPECT_EQ(length(root->join_rel_list), 40);
	for (int i = 0; i < 40; i++)
	{
		// The set is built anew here, so a hit means lookup goes by members, not by pointer.
		// Records 33 to 39 were added after the index existed, which shows that new relations are
		// entered in it too.
		EXPECT_EQ(find_join_rel(root, relids_of({1, 2, 10 + i})), built[i]) << i;
		EXPECT_EQ(built[i]->reloptkind, RELOPT_JOINREL);
		// Zero, because a join covers several range-table entries and has no single number.
		EXPECT_EQ(built[i]->relid, 0u);
	}
	/* Asked again, the same record. */
	EXPECT_EQ(build_join_rel(root, relids_of({1, 2, 49}), outer, inner, inner_join(outer, inner), nullptr),
			  built[39]);
	EXPECT_EQ(length(root->join_rel_list), 40);
}

TEST_F(RelationFactsTest, JoinTargetListsClausesAndParameterisations)
{
	const Oid	t1 = table({.columns = {{"a", type_oid::int4}, {"b", type_oid::int4}}});
	const Oid	t2 = table({.columns = {{"c", type_oid::int4}}});
	const Oid	t3 = table({.columns = {{"d", type_oid::int4}}});
	PlannerInfo *root = planner_over(list_of({relation_entry(t1), relation_entry(t2), relation_entry(t3)}));
	RelOptInfo *r1 = build_simple_rel(root, 1, RELOPT_BASEREL);
	RelOptInfo *r2 = build_simple_rel(root, 2, RELOPT_BASEREL);
	RelOptInfo *r3 = build_simple_rel(root, 3, RELOPT_BASEREL);

	/* t1.a is needed above the join of 1 and 2, t1.b only by relation 2. */
	Var		   *a = col(1, 1);
	Var		   *b = col(1, 2);

	r1->reltargetlist = list_of({a, b});
	// The set lists who still needs the column. {0} is not contained in {1, 2}, so a stays in the
	// join's output; b's {2} is contained, so b is dropped once 1 and 2 are joined.
	r1->attr_needed_by[1 - r1->min_attr] = relids_of({0});
	r1->attr_needed_by[2 - r1->min_attr] = relids_of({2});
	r1->attr_width_est[1 - r1->min_attr] = 4;
	r1->attr_width_est[2 - r1->min_attr] = 4;

	/* Join clauses: 1-2 (evaluable at the join), 1-3 (still needs 3). */
	RestrictInfo *c12 = make_restrictinfo(reinterpret_cast<Expr *>(
		make_opclause(kInt4Eq, type_oid::bool_, false, reinterpret_cast<Expr *>(col(1, 1)),
					  reinterpret_cast<Expr *>(col(2, 1)), InvalidOid, InvalidOid)),
										  true, false, false, nullptr, nullptr, nullptr);
	RestrictInfo *c13 = make_restrictinfo(reinterpret_cast<Expr *>(
		make_opclause(kInt4Eq, type_oid::bool_, false, reinterpret_cast<Expr *>(col(1, 2)),
					  reinterpret_cast<Expr *>(col(3, 1)), InvalidOid, InvalidOid)),
										  true, false, false, nullptr, nullptr, nullptr);

	// Each clause is listed with both relations it mentions, as the same pointer. That is what
	// lets the join see c12 twice and still return it once.
	r1->joininfo = list_of({c12, c13});
	r2->joininfo = list_of({c12});
	r3->joininfo = list_of({c13});

	List	   *restrictlist = NIL;
	RelOptInfo *j12 = build_join_rel(root, relids_of({1, 2}), r1, r2, inner_join(r1, r2), &restrictlist);

	ASSERT_EQ(length(j12->reltargetlist), 1);
	EXPECT_EQ(lfirst(list_head(j12->reltargetlist)), a);
	EXPECT_EQ(j12->width, 4);	/* b, needed only inside the join, does not count */
	ASSERT_EQ(length(restrictlist), 1);	/* c12 once, though both inputs list it */
	EXPECT_EQ(lfirst(list_head(restrictlist)), c12);
	ASSERT_EQ(length(j12->joininfo), 1);
	EXPECT_EQ(lfirst(list_head(j12->joininfo)), c13);

	/* The join of all three from two pairs of inputs: one record, each pair's clauses. */
	RelOptInfo *j23 = build_join_rel(root, relids_of({2, 3}), r2, r3, inner_join(r2, r3), nullptr);
	List	   *from_12_3 = NIL;
	List	   *from_1_23 = NIL;
	// c12 was already applied inside the join of 1 and 2, so this pair of inputs has only c13 left
	// to check.
	RelOptInfo *j123 = build_join_rel(root, relids_of({1, 2, 3}), j12, r3, inner_join(j12, r3),
									  &from_12_3);

	// The record already exists and is returned, but the clause list belongs to the input pair and
	// is worked out again. Here relation 1 meets 2 and 3 for the first time, so both clauses
	// apply.
	EXPECT_EQ(build_join_rel(root, relids_of({1, 2, 3}), r1, j23, inner_join(r1, j23), &from_1_23),
			  j123);
	ASSERT_EQ(length(from_12_3), 1);
	EXPECT_EQ(lfirst(list_head(from_12_3)), c13);
	ASSERT_EQ(length(from_1_23), 2);
	EXPECT_EQ(list_nth(from_1_23, 0), c12);
	EXPECT_EQ(list_nth(from_1_23, 1), c13);
	// Nothing is left waiting, since every relation the clauses mention is inside the join.
	EXPECT_EQ(j123->joininfo, NIL);

	/* Parameterisations: none for an empty set; one record per set, shared. */
	const size_t before = static_cast<size_t>(length(r1->ppilist));

	EXPECT_EQ(get_baserel_parampathinfo(root, r1, nullptr), nullptr);
	EXPECT_EQ(get_appendrel_parampathinfo(r1, nullptr), nullptr);
	List	   *none = NIL;

	EXPECT_EQ(get_joinrel_parampathinfo(root, j12, test_path(r1, 0, 1, 1), test_path(r2, 0, 1, 1),
										inner_join(r1, r2), nullptr, &none), nullptr);
	EXPECT_EQ(static_cast<size_t>(length(r1->ppilist)), before);

	// With relation 3 supplied from outside, c13 can be checked during the scan of relation 1. c12
	// cannot, because it still needs relation 2.
	ParamPathInfo *by3 = get_baserel_parampathinfo(root, r1, relids_of({3}));

	ASSERT_NE(by3, nullptr);
	EXPECT_EQ(vq_test_members(by3->ppi_req_outer), (std::vector<int>{3}));
	ASSERT_EQ(length(by3->ppi_clauses), 1);	/* the clause with relation 3 moves into the scan */
	EXPECT_EQ(lfirst(list_head(by3->ppi_clauses)), c13);
	// A freshly built set with the same member finds the same record, so the match is by content
	// and the list does not grow.
	EXPECT_EQ(get_baserel_parampathinfo(root, r1, relids_of({3})), by3);
	EXPECT_EQ(length(r1->ppilist), 1);

	/* A join's record carries no clauses: they go out through the restriction list. */
	List	   *jclauses = NIL;
	// Neither input path is parameterised, so c13 has not been checked below the join and must be
	// handed to the join itself.
	ParamPathInfo *jppi = get_joinrel_parampathinfo(root, j12, test_path(r1, 0, 1, 1),
													test_path(r2, 0, 1, 1), inner_join(r1, r2),
													relids_of({3}), &jclauses);

	ASSERT_NE(jppi, nullptr);
	EXPECT_EQ(jppi->ppi_clauses, NIL);
	ASSERT_EQ(length(jclauses), 1);
	EXPECT_EQ(lfirst(list_head(jclauses)), c13);
}

TEST_F(RelationFactsTest, InheritanceChildrenAndTheirParents)
{
	const Oid	parent = table({.hassubclass = true});
	const Oid	child = table({});
	const Oid	grandchild = table({});
	RangeTblEntry *top = relation_entry(parent);
	RangeTblEntry *mid = relation_entry(child);

	// Both upper levels carry the flag, so that building the top relation goes on through the
	// middle one to the grandchild.
	top->inh = true;
	mid->inh = true;

	PlannerInfo *root = planner_over(list_of({top, mid, relation_entry(grandchild)}));
	AppendRelInfo *a12 = makeNode(AppendRelInfo);
	AppendRelInfo *a23 = makeNode(AppendRelInfo);

	a12->parent_relid = 1;
	a12->child_relid = 2;
	a23->parent_relid = 2;
	a23->child_relid = 3;
	// The list has to be in place before the build below, which finds the children through it.
	root->append_rel_list = list_of({a12, a23});

	// This one call makes all three records; relations 2 and 3 are only looked up afterwards.
	RelOptInfo *p = build_simple_rel(root, 1, RELOPT_BASEREL);

	/* The members follow their parent, children of children included. */
	RelOptInfo *c = find_base_rel(root, 2);
	RelOptInfo *g = find_base_rel(root, 3);

	EXPECT_EQ(c->reloptkind, RELOPT_OTHER_MEMBER_REL);
	EXPECT_EQ(g->reloptkind, RELOPT_OTHER_MEMBER_REL);
	EXPECT_EQ(p->pages, 0u);	/* the parent as the whole set has no size of its own */
	EXPECT_EQ(p->indexlist, NIL);
	// The lowest table is an ordinary one that was never vacuumed, so it gets the ten-page guess.
	EXPECT_EQ(g->pages, 10u);

	EXPECT_EQ(find_childrel_appendrelinfo(root, g), a23);
	EXPECT_EQ(find_childrel_top_parent(root, g), p);
	EXPECT_EQ(find_childrel_top_parent(root, p), p);
	// All ancestors, not just the nearest one, and without the relation itself.
	EXPECT_EQ(vq_test_members(find_childrel_parents(root, g)), (std::vector<int>{1, 2}));

	// The top relation is nobody's child, so asking for its parent link is an error, unlike asking
	// for its top parent, which returns the relation itself.
	CaughtError e = fails([&] { find_childrel_appendrelinfo(root, p); });

	EXPECT_EQ(e.message, "child rel 1 not found in append_rel_list");
}

TEST_F(RelationFactsTest, CheckConstraintsAndNotNullColumnsAsClauses)
{
	Expr	   *positive = make_opclause(kInt4Gt, type_oid::bool_, false, reinterpret_cast<Expr *>(col(1, 1)),
										 reinterpret_cast<Expr *>(int4const(0)), InvalidOid, InvalidOid);
	Expr	   *small = make_opclause(kInt4Lt, type_oid::bool_, false, reinterpret_cast<Expr *>(col(1, 2)),
									  reinterpret_cast<Expr *>(int4const(9)), InvalidOid, InvalidOid);
	// The constraints are given to the catalog as node text. Keeping the strings in named
	// variables keeps the c_str pointers valid while the table is added.
	std::string positive_text = nodeToString(positive);
	std::string small_text = nodeToString(small);
	const Oid	t = table({.columns = {{"a", type_oid::int4, true}, {"b", type_oid::int4}},
						   .checks = {{"positive", positive_text.c_str()},
									  {"small", small_text.c_str(), false}}});

	/* The table is entry 2 of the range table: the columns are renumbered to it. */
	RelOptInfo *rel = test_rel(2);
	List	   *with_notnull = relation_check_constraints(nullptr, t, rel, true);

	// The two are the check on a and the NOT NULL test for a; b is nullable and adds none.
	ASSERT_EQ(length(with_notnull), 2);	/* the NOT VALID constraint is left out */
	OpExpr	   *check = static_cast<OpExpr *>(list_nth(with_notnull, 0));

	ASSERT_TRUE(IsA(check, OpExpr));
	EXPECT_EQ(check->opno, kInt4Gt);
	// The stored expression names relation 1, so a 2 here proves the renumbering.
	EXPECT_EQ(static_cast<Var *>(lfirst(list_head(check->args)))->varno, 2u);

	NullTest   *nn = static_cast<NullTest *>(list_nth(with_notnull, 1));

	ASSERT_TRUE(IsA(nn, NullTest));
	EXPECT_EQ(nn->nulltesttype, IS_NOT_NULL);
	EXPECT_FALSE(nn->argisrow);
	EXPECT_EQ(reinterpret_cast<Var *>(nn->arg)->varno, 2u);
	EXPECT_EQ(reinterpret_cast<Var *>(nn->arg)->varattno, 1);

	// Without the flag the NOT NULL test goes away and only the valid check remains.
	EXPECT_EQ(length(relation_check_constraints(nullptr, t, rel, false)), 1);
}

TEST_F(RelationFactsTest, NeverVacuumedTableRowsAndScanCosts)
{
	const Oid	e = table({.name = "e"});
	PlannerInfo *root = planner_over(list_of({relation_entry(e)}));
	RelOptInfo *rel = build_simple_rel(root, 1, RELOPT_BASEREL);
	// The void pointers let Var and Const nodes be passed without a cast at each call.
	auto		op = [](Oid opno, void *left, void *right) {
		return reinterpret_cast<Expr *>(make_opclause(opno, type_oid::bool_, false, static_cast<Expr *>(left),
													  static_cast<Expr *>(right), InvalidOid, InvalidOid));
	};
	NullTest   *isnull = makeNode(NullTest);

	isnull->arg = reinterpret_cast<Expr *>(col(1, 1));
	isnull->nulltesttype = IS_NULL;

	Datum		elems[3] = {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3)};
	ScalarArrayOpExpr *in = makeNode(ScalarArrayOpExpr);

	in->opno = kInt4Eq;
	// Marks the ANY form, where one match is enough. Its estimate adds the three equalities, 3 *
	// 12 = 36 rows.
	in->useOr = true;
	in->args = list_of({col(1, 1), makeConst(type_oid::_int4, -1, InvalidOid, -1,
											 PointerGetDatum(construct_array(elems, 3, type_oid::int4, 4, true, 'i')),
											 false, false)});

	const struct
	{
		const char *what;
		Expr	   *clause;
		double		rows;
		Cost		total;			/* -1: not checked */
	}			cases[] = {
		/* 10 pages at 1.0 and 2,400 rows at 0.01. */
		{"no condition", nullptr, 2400, 34.00},
		/* and one operator per row at 0.0025; 0.005 of the rows without statistics. */
		{"a = 1", op(kInt4Eq, col(1, 1), int4const(1)), 12, 40.00},
		{"a < 1", op(kInt4Lt, col(1, 1), int4const(1)), 800, 40.00},
		{"a <> 1", op(kInt4NotEq, col(1, 1), int4const(1)), 2388, 40.00},
		{"a IS NULL", reinterpret_cast<Expr *>(isnull), 12, -1},
		{"a IN (1, 2, 3): the disjoint sum", reinterpret_cast<Expr *>(in), 36, -1},
	};

	for (const auto &c : cases)
	{
		// One relation record serves all cases, so its condition list is replaced each time and
		// the size estimate run again before the path is made. In the other order, the path would
		// carry the previous case's rows.
		rel->baserestrictinfo = c.clause == nullptr ? NIL
			: list_of({make_restrictinfo(c.clause, true, false, false, nullptr, nullptr, nullptr)});
		set_baserel_size_estimates(root, rel);

		Path	   *seq = create_seqscan_path(root, rel, nullptr);

		EXPECT_EQ(rel->rows, c.rows) << c.what;
		EXPECT_EQ(seq->rows, c.rows) << c.what;
		EXPECT_EQ(seq->startup_cost, 0) << c.what;
		// A condition adds 2,400 * 0.0025 = 6 to the 34 of the bare scan, which gives the 40 in
		// the table.
		if (c.total >= 0)
		{
			EXPECT_NEAR(seq->total_cost, c.total, 1e-9) << c.what;
		}
	}

	/* GROUP BY a over the whole table, without statistics: 200 groups. */
	rel->baserestrictinfo = NIL;
	// The last case left 36 rows in the record; this brings it back to the unfiltered 2,400 before
	// groups are counted.
	set_baserel_size_estimates(root, rel);
	EXPECT_EQ(estimate_num_groups(root, list_of({col(1, 1)}), 2400), 200);
}
