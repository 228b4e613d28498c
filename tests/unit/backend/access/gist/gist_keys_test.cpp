/*
 * The GiST key logic outside the pages: the box class's penalty, sameness
 * and double-sorting picksplit, the point class's distance and tolerant
 * comparisons, the null rules of the generic penalty, the subtree choice
 * with its coin flips, and the split of tuple vectors (nulls apart,
 * too-large tuples refused, three pages when two do not suffice).
 */
#include "vq_test.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "access/gist_private.h"
#include "port/vq_random.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "catalog/vq_class.h"
#include "utils/geo_decls.h"
#include "utils/rel.h"

namespace
{

using GistKeysTest = ContextTest;

BOX
mkbox(double lx, double ly, double hx, double hy)
{
	BOX			b;

	b.low.x = lx;
	b.low.y = ly;
	b.high.x = hx;
	b.high.y = hy;
	return b;
}

/* A vector whose entries 1..n hold the boxes (entry 0 left empty, as picksplit gets it). */
GistKeyVector *
box_vector(std::vector<BOX> &boxes)
{
	GistKeyVector *v = static_cast<GistKeyVector *>(palloc0(GEVHDRSZ + sizeof(GistKeyEntry) * (boxes.size() + 1)));

	v->n = static_cast<int32>(boxes.size() + 1);
	for (size_t i = 0; i < boxes.size(); i++)
		gistentryinit(v->vector[i + 1], PointerGetDatum(&boxes[i]), nullptr, nullptr, 0, false);
	return v;
}

GistSplitResult
box_picksplit(std::vector<BOX> &boxes)
{
	GistSplitResult r;

	memset(&r, 0, sizeof r);
	DirectFunctionCall2(gist_box_picksplit, PointerGetDatum(box_vector(boxes)), PointerGetDatum(&r));
	return r;
}

std::vector<int>
side(const OffsetNumber *offs, int n)
{
	return std::vector<int>(offs, offs + n);
}

float
box_penalty(BOX orig, BOX add)
{
	GistKeyEntry e1, e2;
	float		p = -1;

	gistentryinit(e1, PointerGetDatum(&orig), nullptr, nullptr, 0, false);
	gistentryinit(e2, PointerGetDatum(&add), nullptr, nullptr, 0, false);
	DirectFunctionCall3(gist_box_penalty, PointerGetDatum(&e1), PointerGetDatum(&e2), PointerGetDatum(&p));
	return p;
}

TEST_F(GistKeysTest, BoxPenaltyAndSameness)
{
	/* Growth of the area; a key of zero width grows from area 0 to the whole union. */
	EXPECT_EQ(box_penalty(mkbox(0, 0, 2, 2), mkbox(1, 1, 2, 2)), 0.0f);
	EXPECT_EQ(box_penalty(mkbox(0, 0, 2, 2), mkbox(0, 0, 4, 2)), 4.0f);
	EXPECT_EQ(box_penalty(mkbox(3, 0, 3, 10), mkbox(4, 0, 5, 10)), 20.0f);

	BOX			a = mkbox(0, 0, 1, 1);
	BOX			b = mkbox(0, 0, 1, 1 + 1e-9);
	bool		same = true;

	DirectFunctionCall3(gist_box_same, PointerGetDatum(&a), PointerGetDatum(&b), PointerGetDatum(&same));
	EXPECT_FALSE(same) << "sameness is exact, not within the geometric tolerance";
	DirectFunctionCall3(gist_box_same, PointerGetDatum(&a), PointerGetDatum(&a), PointerGetDatum(&same));
	EXPECT_TRUE(same);
}

TEST_F(GistKeysTest, BoxPicksplitSeparatesClustersAndFallsBackOnIdenticalBoxes)
{
	std::vector<BOX> clusters;

	for (int i = 0; i < 6; i++)
		clusters.push_back(mkbox(i % 2 ? 100 + i : i, i, (i % 2 ? 100 + i : i) + 1, i + 1));
	GistSplitResult r = box_picksplit(clusters);

	ASSERT_EQ(r.spl_nleft + r.spl_nright, 6);
	std::vector<int> left = side(r.spl_left, r.spl_nleft);
	std::vector<int> right = side(r.spl_right, r.spl_nright);
	/* Offsets 1, 3, 5 hold the boxes near x = 0; 2, 4, 6 those near x = 100. */
	std::vector<int> low = {1, 3, 5}, high = {2, 4, 6};

	std::sort(left.begin(), left.end());
	std::sort(right.begin(), right.end());
	EXPECT_TRUE((left == low && right == high) || (left == high && right == low));
	BOX		   *lu = DatumGetBoxP(r.spl_ldatum);
	BOX		   *ru = DatumGetBoxP(r.spl_rdatum);

	EXPECT_TRUE(lu->high.x < ru->low.x || ru->high.x < lu->low.x) << "the unions do not overlap";

	std::vector<BOX> same(7, mkbox(1, 1, 2, 2));
	r = box_picksplit(same);
	EXPECT_EQ(side(r.spl_left, r.spl_nleft), (std::vector<int>{1, 2, 3}));
	EXPECT_EQ(side(r.spl_right, r.spl_nright), (std::vector<int>{4, 5, 6, 7}));
}

double
point_distance_to(BOX key, Point q, bool leaf)
{
	char		pagebuf[BLCKSZ];
	GistKeyEntry e;

	gistinitpage(pagebuf, leaf ? F_LEAF : 0);
	gistentryinit(e, PointerGetDatum(&key), nullptr, pagebuf, 1, false);
	return DatumGetFloat8(DirectFunctionCall4Coll(gist_point_distance, InvalidOid, PointerGetDatum(&e), PointerGetDatum(&q),
											  Int32GetDatum(15), ObjectIdGetDatum(0)));
}

TEST_F(GistKeysTest, PointDistancesAndTolerance)
{
	BOX			k = mkbox(10, 10, 20, 20);
	struct Case
	{
		Point		q;
		double		expected;
	}			cases[] = {
		{{15, 15}, 0},			/* inside */
		{{15, 25}, 5},			/* above */
		{{5, 12}, 5},			/* left */
		{{7, 24}, 5},			/* left of and above: the corner (low.x, high.y) */
		{{23, 6}, 5},			/* right of and below: the corner (high.x, low.y) */
	};

	for (const Case &c : cases)
		EXPECT_DOUBLE_EQ(point_distance_to(k, c.q, false), c.expected) << c.q.x << "," << c.q.y;

	/* NaN anywhere: +infinity, on inner pages and leaves alike. */
	EXPECT_TRUE(std::isinf(point_distance_to(k, {NAN, 15}, false)));
	EXPECT_TRUE(std::isinf(point_distance_to(mkbox(NAN, 1, NAN, 1), {3, 4}, true)));
	EXPECT_DOUBLE_EQ(point_distance_to(mkbox(3, 4, 3, 4), {0, 0}, true), 5);

	/* Strategy 1 (left of) on a leaf, within the tolerance of equality: false. */
	char		pagebuf[BLCKSZ];
	BOX			leafkey = mkbox(1, 1, 1, 1);
	GistKeyEntry e;
	bool		recheck = true;
	Point		q = {1 + 0.5e-6, 1};

	gistinitpage(pagebuf, F_LEAF);
	gistentryinit(e, PointerGetDatum(&leafkey), nullptr, pagebuf, 1, false);
	EXPECT_FALSE(DatumGetBool(DirectFunctionCall5Coll(gist_point_consistent, InvalidOid, PointerGetDatum(&e), PointerGetDatum(&q),
												  Int32GetDatum(1), ObjectIdGetDatum(0), PointerGetDatum(&recheck))));
	q.x = 2;
	EXPECT_TRUE(DatumGetBool(DirectFunctionCall5Coll(gist_point_consistent, InvalidOid, PointerGetDatum(&e), PointerGetDatum(&q),
												 Int32GetDatum(1), ObjectIdGetDatum(0), PointerGetDatum(&recheck))));
	EXPECT_FALSE(recheck);
}

/* A one-column box index's working state, built without a catalog. */
struct BoxState
{
	GISTstate	state;
	TupleDesc	desc;
	Relation	rel;

	BoxState()
	{
		memset(&state, 0, sizeof state);
		AttributeRecord *att = static_cast<AttributeRecord *>(palloc0(sizeof(AttributeRecord)));
		AttributeRecord **atts = static_cast<AttributeRecord **>(palloc(sizeof(AttributeRecord *)));

		att->attlen = sizeof(BOX);
		att->attbyval = false;
		att->attalign = 'd';
		att->attcacheoff = -1;
		att->attstorage = 'p';
		att->attnum = 1;
		atts[0] = att;

		desc = CreateTupleDesc(1, false, atts);
		rel = static_cast<Relation>(palloc0(sizeof(RelationData)));
		rel->tupleDesc = desc;
		rel->classRow = static_cast<FormData_vq_class *>(palloc0(sizeof(FormData_vq_class)));
		strcpy(rel->classRow->relname.data, "gidx");
		state.tupdesc = desc;
		state.scanCxt = state.tempCxt = CurrentMemoryContext;
		const Oid	procs[7] = {fn_oid::gist_box_consistent, fn_oid::gist_box_union, fn_oid::gist_box_compress,
								fn_oid::gist_box_decompress, fn_oid::gist_box_penalty, fn_oid::gist_box_picksplit,
								fn_oid::gist_box_same};
		FunctionLookupInfo *slots[7] = {state.consistentFn, state.unionFn, state.compressFn, state.decompressFn,
										state.penaltyFn, state.picksplitFn, state.equalFn};

		for (int i = 0; i < 7; i++)
			fmgr_info(procs[i], slots[i]);
		state.supportCollation[0] = 100;
	}

	IndexTuple tuple(BOX b, bool isnull = false)
	{
		Datum		d = PointerGetDatum(geo_box_copy(&b));
		IndexTuple	t = index_form_tuple(desc, &d, &isnull);

		ItemPointerSet(&t->t_tid, 1, TUPLE_IS_VALID);
		return t;
	}
};

TEST_F(GistKeysTest, PenaltyNullRules)
{
	BoxState	s;
	BOX			b = mkbox(0, 0, 1, 1);
	GistKeyEntry e;

	gistentryinit(e, PointerGetDatum(&b), nullptr, nullptr, 0, false);
	ASSERT_TRUE(s.state.penaltyFn[0].fn_strict);
	EXPECT_EQ(gistpenalty(&s.state, 0, &e, true, &e, true), 0.0f);
	EXPECT_TRUE(std::isinf(gistpenalty(&s.state, 0, &e, true, &e, false)));
	EXPECT_TRUE(std::isinf(gistpenalty(&s.state, 0, &e, false, &e, true)));
	EXPECT_EQ(gistpenalty(&s.state, 0, &e, false, &e, false), 0.0f);
}

TEST_F(GistKeysTest, ChooseTakesTheLeastGrowthAndFlipsCoinsBetweenEquals)
{
	BoxState	s;
	char		pagebuf[BLCKSZ];

	gistinitpage(pagebuf, 0);
	EXPECT_EQ(gistchoose(s.rel, pagebuf, s.tuple(mkbox(0, 0, 1, 1)), &s.state), 1) << "an empty page";

	IndexTuple	downlinks[3] = {s.tuple(mkbox(0, 0, 10, 10)), s.tuple(mkbox(100, 100, 110, 110)),
		s.tuple(mkbox(100, 100, 110, 110))};

	gistfillbuffer(pagebuf, downlinks, 3, InvalidOffsetNumber);

	Relation	rel = s.rel;

	EXPECT_EQ(gistchoose(rel, pagebuf, s.tuple(mkbox(1, 1, 2, 2)), &s.state), 1) << "inside the first key";

	/* Equal growth into the second and third keys: either is taken, each about half the time. */
	vq_srand48(127);
	int			second = 0;

	for (int i = 0; i < 400; i++)
	{
		OffsetNumber o = gistchoose(rel, pagebuf, s.tuple(mkbox(111, 111, 112, 112)), &s.state);

		ASSERT_TRUE(o == 2 || o == 3);
		second += o == 2;
	}
	EXPECT_GT(second, 120);
	EXPECT_LT(second, 280);
}

TEST_F(GistKeysTest, SplitKeepsNullsApartRefusesHugeTuplesAndMakesThreePages)
{
	BoxState	s;
	char		pagebuf[BLCKSZ];

	gistinitpage(pagebuf, F_LEAF);

	/* Some null keys: the non-null tuples go left, the null ones right, without a picksplit. */
	IndexTuple	mixed[4] = {s.tuple(mkbox(0, 0, 1, 1)), s.tuple(mkbox(0, 0, 0, 0), true), s.tuple(mkbox(5, 5, 6, 6)),
		s.tuple(mkbox(0, 0, 0, 0), true)};
	GistSplitPage *pages = gistSplit(s.rel, pagebuf, mixed, 4, &s.state);

	ASSERT_NE(pages, nullptr);
	ASSERT_NE(pages->next, nullptr);
	EXPECT_EQ(pages->next->next, nullptr);
	EXPECT_EQ(pages->block.num, 2);
	EXPECT_EQ(pages->next->block.num, 2);
	bool		isnull;

	(void) index_getattr(pages->itup, 1, s.desc, &isnull);
	EXPECT_FALSE(isnull);
	(void) index_getattr(pages->next->itup, 1, s.desc, &isnull);
	EXPECT_TRUE(isnull) << "the right page's downlink is null";

	/* Five tuples of more than a third of a page each: more than two pages are needed. */
	std::vector<IndexTuple> big;

	for (int i = 0; i < 5; i++)
	{
		IndexTuple	t = static_cast<IndexTuple>(palloc0(2800));

		memcpy(t, s.tuple(mkbox(i * 10, 0, i * 10 + 1, 1)), IndexTupleSize(s.tuple(mkbox(0, 0, 1, 1))));
		t->t_info = static_cast<uint16>((t->t_info & ~INDEX_SIZE_MASK) | 2800);
		big.push_back(t);
	}
	pages = gistSplit(s.rel, pagebuf, big.data(), 5, &s.state);
	int			npages = 0, ntuples = 0;

	for (GistSplitPage *p = pages; p != nullptr; p = p->next)
	{
		npages++;
		ntuples += p->block.num;
		EXPECT_LE(p->lenlist + 4 * p->block.num, static_cast<int>(GiSTPageSize));
	}
	EXPECT_EQ(npages, 3);
	EXPECT_EQ(ntuples, 5);

	/* One tuple that no page can hold. */
	IndexTuple	huge = static_cast<IndexTuple>(palloc0(8160));

	memcpy(huge, s.tuple(mkbox(0, 0, 1, 1)), 40);
	huge->t_info = static_cast<uint16>((huge->t_info & ~INDEX_SIZE_MASK) | 8160);
	CaughtError err = catch_error([&] { (void) gistSplit(s.rel, pagebuf, &huge, 1, &s.state); });

	EXPECT_EQ(err.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
	EXPECT_EQ(err.message, "index row size 8160 exceeds maximum 8152 for index \"gidx\"");
}

TEST_F(GistKeysTest, PageRoomIsExact)
{
	BoxState	s;
	IndexTuple	t = s.tuple(mkbox(0, 0, 1, 1));
	Size		sz = IndexTupleSize(t);

	/* Tuples of 8148 - 4 bytes and of the rest: exactly 8152 with their line pointers fits, one byte more does not. */
	IndexTuple	a = static_cast<IndexTuple>(palloc0(8100));
	IndexTuple	b = static_cast<IndexTuple>(palloc0(64));

	memcpy(a, t, sz);
	memcpy(b, t, sz);
	a->t_info = static_cast<uint16>((t->t_info & ~INDEX_SIZE_MASK) | 8100);
	b->t_info = static_cast<uint16>((t->t_info & ~INDEX_SIZE_MASK) | (8152 - 8100 - 8));
	IndexTuple	two[2] = {a, b};

	EXPECT_TRUE(gistfitpage(two, 2));
	b->t_info = static_cast<uint16>((t->t_info & ~INDEX_SIZE_MASK) | (8152 - 8100 - 8 + 1));
	EXPECT_FALSE(gistfitpage(two, 2));
}

}							/* namespace */
