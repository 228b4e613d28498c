/*
 * SP-GiST formats and page edits: tuple sizes and bytes, the size limits
 * of node and inner tuples, page initialisation, placeholder reuse, the
 * replacement of tuples by dead tuples in place, page requests and the
 * fill-factor reserve, the vacuum plans of leaf chains, the point classes'
 * quadrant rule with NaN coordinates, the text class's split of a prefix,
 * and the describe routine.
 */
#include "vq_test.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "access/reloptions.h"
#include "access/rmgrdesc.h"
#include "access/spgist_point.h"
#include "access/spgist_private.h"
#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/geo_decls.h"

namespace
{

// Fixture for the tests: each one gets a zeroed SpGistState and a private in-memory page, so page
// edits are checked without a buffer pool or a real relation.
class SpgLayoutTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		// All attribute types start as zeroes, so a test that stores a non-null value, label or
		// prefix has to fill in the matching type first.
		memset(&state_, 0, sizeof state_);
		state_.deadTupleStorage = static_cast<char *>(palloc0(SGDTSIZE));
		// MultiDeleteKeepsOtherOffsets expects this transaction id in the redirect tuple it
		// creates.
		state_.myXid = 1234;
		page_.assign(BLCKSZ, '\0');
	}

	Page page() { return page_.data(); }

	/* A leaf page holding n live leaf tuples of null values, chained as links says (offset -> next). */
	void leaf_page(int n, const std::vector<std::pair<int, int>> &links)
	{
		// Initialising again wipes the earlier contents, which lets a test call this helper
		// several times, as the vacuum test does for each case.
		SpGistInitPage(page(), SPGIST_LEAF);
		for (int i = 1; i <= n; i++)
		{
			ItemPointerData tid;

			// The heap offset equals the tuple's own page offset. Later checks use it as an
			// identity tag: a tuple found at offset 1 with heap offset 2 was moved there from 2.
			ItemPointerSet(&tid, 100, static_cast<OffsetNumber>(i));
			SpgLeafTuple lt = spgFormLeafTuple(&state_, &tid, Datum(0), true);

			// A failed ASSERT leaves only this helper, not the calling test, which would then go
			// on with a partly filled page.
			ASSERT_EQ(PageAddItem(page(), lt, SGLT_SIZE(lt), InvalidOffsetNumber, false, false), i);
		}
		// Links are written straight into the page once all tuples exist. A tuple not named as a
		// source keeps chainNext 0, which ends its chain.
		for (auto [from, to] : links)
			leaf(from)->chainNext = static_cast<OffsetNumber>(to);
	}

	// The result points into the page, so writes through it change the page. Tests also cast it to
	// SpgDeadTuple once the slot no longer holds a live tuple.
	SpgLeafTuple leaf(int off)
	{
		return reinterpret_cast<SpgLeafTuple>(PageGetItem(page(), PageGetItemId(page(), static_cast<OffsetNumber>(off))));
	}

	SpGistState state_;
	std::string page_;
};

/* A text value with a 4-byte header. */
Datum
long_text(const std::string &s)
{
	char	   *t = static_cast<char *>(palloc(s.size() + VARHDRSZ));

	// The stored length counts the header, so "hello" gives 9. No terminating zero byte is added.
	SET_VARSIZE(t, s.size() + VARHDRSZ);
	memcpy(t + VARHDRSZ, s.data(), s.size());
	return PointerGetDatum(t);
}

std::string
text_of(Datum d)
{
	const void *v = DatumGetPointer(d);

	// The ANY macros accept short and 4-byte headers alike, so this reads the results of the text
	// class whichever header they carry.
	return std::string(VARDATA_ANY(v), VARSIZE_ANY_EXHDR(v));
}

TEST_F(SpgLayoutTest, HeaderWordsUseFixedBitPositions)
{
	SpgInnerTupleData t;

	// The state takes bits 0-1, the all-the-same flag bit 2, the node count bits 3-15 and the
	// prefix size bits 16-31. 8191 is the largest 13-bit count, so an overlap with a neighbouring
	// field would show. The whole word is 0xABCDFFFD.
	SGIT_SET_HEADER(&t, SPGIST_REDIRECT, true, 8191, 0xABCD);
	EXPECT_EQ(t.header, 1u | (1u << 2) | (8191u << 3) | (0xABCDu << 16));
	EXPECT_EQ(SGIT_NNODES(&t), 8191);
	EXPECT_EQ(SGIT_PREFIXSIZE(&t), 0xABCDu);
	EXPECT_TRUE(SGIT_ALLTHESAME(&t));
	// Clearing the flag may drop bit 2 only, which turns 0xABCDFFFD into 0xABCDFFF9.
	SGIT_SET_ALLTHESAME(&t, false);
	EXPECT_EQ(t.header, 1u | (8191u << 3) | (0xABCDu << 16));

	SpgLeafTupleData l;

	// A leaf header keeps the size from bit 2 upwards. The live state is 0, so size 24 gives the
	// plain value 96.
	SGLT_SET(&l, SPGIST_LIVE, 24);
	EXPECT_EQ(l.header, 24u << 2);
}

TEST_F(SpgLayoutTest, LeafTupleSizes)
{
	ItemPointerData tid;

	ItemPointerSet(&tid, 7, 3);

	state_.attType = {type_oid::int4, true, 4};
	SpgLeafTuple nul = spgFormLeafTuple(&state_, &tid, Datum(0), true);
	SpgLeafTuple byval = spgFormLeafTuple(&state_, &tid, Int32GetDatum(-5), false);

	// The fixed fields need 4 + 2 + 6 = 12 bytes, rounded up to 16. A by-value int4 is stored as a
	// full 8-byte Datum, hence 24 on the next line.
	EXPECT_EQ(SGLT_SIZE(nul), 16u);
	EXPECT_EQ(SGLT_SIZE(byval), 24u);
	EXPECT_EQ(SGLT_STATE(byval), SPGIST_LIVE);
	EXPECT_EQ(byval->chainNext, 0);
	EXPECT_EQ(ItemPointerGetBlockNumber(&byval->heapPtr), 7u);
	EXPECT_EQ(DatumGetInt32(SpgStoredDatum(&state_.attType, SGLTDATAPTR(byval))), -5);

	/* A 9-byte variable-length value (header included) takes 16 bytes; the 7 after it are zero. */
	state_.attType = {type_oid::text, false, -1};
	Datum		nine = long_text("hello");
	SpgLeafTuple var = spgFormLeafTuple(&state_, &tid, nine, false);

	ASSERT_EQ(SGLT_SIZE(var), 32u);
	const char *bytes = reinterpret_cast<const char *>(var);

	// Data starts at byte 16, so the 9 value bytes fill 16 to 24 and the padding runs from 25 to
	// 31. Zeroed padding keeps the tuple's bytes deterministic.
	EXPECT_EQ(memcmp(bytes + 16, DatumGetPointer(nine), 9), 0);
	EXPECT_EQ(std::string(bytes + 25, 7), std::string(7, '\0'));
}

TEST_F(SpgLayoutTest, InnerAndNodeTupleLimits)
{
	state_.attLabelType = {type_oid::void_, true, 4};
	SpgNodeTuple node = spgFormNodeTuple(&state_, Datum(0), true);

	EXPECT_EQ(SGNT_SIZE(node), 8u);
	EXPECT_TRUE(SGNT_LABEL_IS_NULL(node));
	EXPECT_EQ(ItemPointerGetBlockNumber(&node->t_tid), InvalidBlockNumber);

	/* The largest size an 8-aligned tuple can have below the limit of 8156, and the next one. */
	state_.attPrefixType = {0, false, 8136};
	// One buffer serves both prefix lengths. With 8 bytes of header and 8 of node tuple, a prefix
	// of 8136 gives 8152, which fits, and 8144 gives 8160, which does not.
	std::string prefix(8144, 'p');
	SpgInnerTuple fits = spgFormInnerTuple(&state_, true, PointerGetDatum(prefix.data()), 1, &node);

	EXPECT_EQ(fits->size, 8152);
	EXPECT_EQ(SGIT_PREFIXSIZE(fits), 8136u);
	EXPECT_EQ(SGIT_NNODES(fits), 1);

	state_.attPrefixType = {0, false, 8144};
	CaughtError e = catch_error([&] { spgFormInnerTuple(&state_, true, PointerGetDatum(prefix.data()), 1, &node); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
	EXPECT_EQ(e.message, "SP-GiST inner tuple size 8160 exceeds maximum 8156");
	EXPECT_EQ(e.hint, "Values larger than a buffer page cannot be indexed.");

	/* A label whose stored size makes the node tuple larger than 8191 bytes. */
	state_.attLabelType = {0, false, 8184};
	std::string label(8184, 'l');

	// The 8-byte node header plus 8184 label bytes make 8192, one more than a 13-bit size field
	// can hold.
	e = catch_error([&] { spgFormNodeTuple(&state_, PointerGetDatum(label.data()), false); });
	EXPECT_EQ(e.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
	EXPECT_EQ(e.message, "index row requires 8192 bytes, maximum size is 8191");
}

TEST_F(SpgLayoutTest, NodeLabelsAndLinks)
{
	state_.attLabelType = {type_oid::int2, true, 2};
	SpgNodeTuple nodes[3] = {spgFormNodeTuple(&state_, Int16GetDatum(97), false),
							 spgFormNodeTuple(&state_, Datum(0), true),
							 spgFormNodeTuple(&state_, Int16GetDatum(99), false)};
	state_.attPrefixType = {type_oid::int2, true, 2};
	// Forming a tuple with mixed null and non-null labels succeeds; the error comes only when the
	// labels are extracted.
	SpgInnerTuple mixed = spgFormInnerTuple(&state_, false, Datum(0), 3, nodes);

	EXPECT_EQ(catch_error([&] { spgExtractNodeLabels(&state_, mixed); }).message,
			  "some but not all node labels are null in SPGiST inner tuple");

	nodes[1] = spgFormNodeTuple(&state_, Int16GetDatum(98), false);
	SpgInnerTuple labelled = spgFormInnerTuple(&state_, false, Datum(0), 3, nodes);
	Datum	   *labels = spgExtractNodeLabels(&state_, labelled);

	ASSERT_NE(labels, nullptr);
	EXPECT_EQ(DatumGetInt16(labels[2]), 99);

	// Node numbers count from 0, so node 2 is reached by two SGIT_NEXT_NODE steps from the first,
	// and node 3 is already past the end of this three-node tuple.
	spgUpdateNodeLink(labelled, 2, 40, 7);
	SpgNodeTuple third = SGIT_NEXT_NODE(SGIT_NEXT_NODE(SGITNODEPTR(labelled)));

	EXPECT_EQ(ItemPointerGetBlockNumber(&third->t_tid), 40u);
	EXPECT_EQ(ItemPointerGetOffsetNumber(&third->t_tid), 7);
	EXPECT_EQ(catch_error([&] { spgUpdateNodeLink(labelled, 3, 1, 1); }).message,
			  "failed to find requested node 3 in SPGiST inner tuple");
}

TEST_F(SpgLayoutTest, PagesAndMetapage)
{
	SpGistInitPage(page(), SPGIST_LEAF | SPGIST_NULLS);
	uint16		special[4];

	// The special space is the last 8 bytes of the 8192-byte page. Reading it raw pins the on-disk
	// order: flags (leaf 4 plus nulls 8), two zero counters, then the page id.
	memcpy(special, page() + 8184, sizeof special);
	EXPECT_EQ(special[0], 0xC);
	EXPECT_EQ(special[1], 0);
	EXPECT_EQ(special[2], 0);
	EXPECT_EQ(special[3], 0xFF82);
	EXPECT_EQ(PageGetExactFreeSpace(page()), SPGIST_PAGE_CAPACITY);

	SpGistInitMetapage(page());
	uint32		magic;
	uint32		firstBlock;

	// The metapage contents follow the 24-byte page header: the magic number first, then a block
	// number that starts out as InvalidBlockNumber.
	memcpy(&magic, page() + 24, 4);
	memcpy(&firstBlock, page() + 28, 4);
	EXPECT_EQ(magic, 0xBA0BABEEu);
	EXPECT_EQ(firstBlock, 0xFFFFFFFFu);
	// The same page was a leaf page for nulls just before, so an exact match also proves that
	// initialisation drops the old flags.
	EXPECT_EQ(SpGistPageGetOpaque(page())->flags, SPGIST_META);
}

TEST_F(SpgLayoutTest, MultiDeleteKeepsOtherOffsets)
{
	leaf_page(10, {});
	// The offsets are deliberately unsorted. The first entry of the array, 5, gets the redirect to
	// (7,2), and the others become placeholders; were the first state given to the lowest offset,
	// 3 would be the redirect.
	spgPageIndexMultiDelete(&state_, page(), std::vector<OffsetNumber>{5, 3, 9}.data(), 3, SPGIST_REDIRECT,
							SPGIST_PLACEHOLDER, 7, 2);

	for (int off = 1; off <= 10; off++)
	{
		SCOPED_TRACE(off);
		// The state bits sit at the same place in live and dead tuples, so the state can be read
		// before the tuple's kind is known.
		unsigned	st = spgTupleState(PageGetItem(page(), PageGetItemId(page(), static_cast<OffsetNumber>(off))));

		if (off == 5)
		{
			ASSERT_EQ(st, SPGIST_REDIRECT);
			SpgDeadTuple dt = reinterpret_cast<SpgDeadTuple>(leaf(5));

			EXPECT_EQ(ItemPointerGetBlockNumber(&dt->pointer), 7u);
			EXPECT_EQ(ItemPointerGetOffsetNumber(&dt->pointer), 2);
			EXPECT_EQ(dt->xid, 1234u);
		}
		else if (off == 3 || off == 9)
		{
			ASSERT_EQ(st, SPGIST_PLACEHOLDER);
			EXPECT_EQ(reinterpret_cast<SpgDeadTuple>(leaf(off))->xid, 0u);
		}
		else
		{
			ASSERT_EQ(st, SPGIST_LIVE);
			EXPECT_EQ(ItemPointerGetOffsetNumber(&leaf(off)->heapPtr), off) << "the tuple kept its offset";
		}
	}
	EXPECT_EQ(SpGistPageGetOpaque(page())->redirectCount, 1);
	EXPECT_EQ(SpGistPageGetOpaque(page())->placeholderCount, 2);
}

TEST_F(SpgLayoutTest, AddNewItemReusesPlaceholdersAndChecksTheRoom)
{
	leaf_page(6, {});
	spgPageIndexMultiDelete(&state_, page(), std::vector<OffsetNumber>{2, 4}.data(), 2, SPGIST_PLACEHOLDER,
							SPGIST_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber);
	ItemPointerData tid;

	ItemPointerSet(&tid, 9, 9);
	SpgLeafTuple lt = spgFormLeafTuple(&state_, &tid, Datum(0), true);
	// Placeholders are at 2 and 4. Starting from 3 the search finds 4 and moves the hint to 5;
	// from 5 it finds none up to 6, wraps round and takes 2.
	OffsetNumber hint = 3;

	EXPECT_EQ(SpGistPageAddNewItem(&state_, page(), lt, SGLT_SIZE(lt), &hint, false, nullptr), 4);
	EXPECT_EQ(hint, 5);
	EXPECT_EQ(SpGistPageAddNewItem(&state_, page(), lt, SGLT_SIZE(lt), &hint, false, nullptr), 2)
		<< "the search starts again from offset 1";
	EXPECT_EQ(SpGistPageGetOpaque(page())->placeholderCount, 0);

	/* A stale count: nothing to reuse, so the counter is cleared and the tuple appended. */
	SpGistPageGetOpaque(page())->placeholderCount = 3;
	// A null hint is allowed. The page holds six tuples and no placeholder, so the new one lands
	// at offset 7.
	EXPECT_EQ(SpGistPageAddNewItem(&state_, page(), lt, SGLT_SIZE(lt), nullptr, false, nullptr), 7);
	EXPECT_EQ(SpGistPageGetOpaque(page())->placeholderCount, 0);

	/* A damaged placeholder whose slot is shorter than it should be: ERROR, and the page is unchanged. */
	leaf_page(3, {});
	spgPageIndexMultiDelete(&state_, page(), std::vector<OffsetNumber>{2}.data(), 1, SPGIST_PLACEHOLDER,
							SPGIST_PLACEHOLDER, InvalidBlockNumber, InvalidOffsetNumber);
	// Three 16-byte tuples and their 4-byte line pointers leave 8160 - 60 = 8100 bytes free. The
	// item has 8108 bytes, 8112 when aligned: a full 16-byte placeholder would make enough room,
	// but one of length 4 frees at most 8.
	std::string big(PageGetExactFreeSpace(page()) + 8, 'b');

	SGLT_SET(reinterpret_cast<SpgLeafTuple>(big.data()), SPGIST_LIVE, static_cast<uint32>(big.size()));
	ItemIdData *id = PageGetItemId(page(), 2);

	// Only the length in the line pointer changes; the tuple's bytes still say placeholder, so the
	// search accepts the slot and the failure comes later, when the item is added.
	ItemIdSetNormal(id, ItemIdGetOffset(id), 4);
	// The copy is taken after the damage, so the final comparison covers only what the failed call
	// did.
	const std::string before = page_;
	CaughtError e = catch_error([&] {
		SpGistPageAddNewItem(&state_, page(), big.data(), big.size(), nullptr, false, nullptr);
	});

	EXPECT_EQ(e.elevel, ERROR);
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INDEX_CORRUPTED);
	EXPECT_NE(e.message.find("failed to add item of size"), std::string::npos) << e.message;
	EXPECT_TRUE(page_ == before);
}

TEST_F(SpgLayoutTest, PageRequestsAndTheFillFactorReserve)
{
	// 8161 is one byte above the page capacity of 8160. The relation is null, so the size has to
	// be checked before the relation is used.
	EXPECT_EQ(catch_error([] { bool isNew; SpGistGetBuffer(nullptr, GBUF_LEAF, 8161, &isNew); }).message,
			  "desired SPGiST tuple size is too big");

	RelationData rel;
	StandardRelOptions opts;

	memset(&rel, 0, sizeof rel);
	memset(&opts, 0, sizeof opts);
	// With no options set, the reserve is 8192 * (100 - 80) / 100 = 1638.4, cut to 1638. The loop
	// below checks the same rounding down, such as 7372.8 to 7372 for fill factor 10.
	EXPECT_EQ(SpGistGetFillFactorReserve(&rel), 1638) << "the default fill factor is 80";
	rel.options = &opts;
	for (auto [fillfactor, reserve] : {std::pair{10, 7372}, std::pair{100, 0}, std::pair{90, 819}})
	{
		opts.fillfactor = fillfactor;
		EXPECT_EQ(SpGistGetFillFactorReserve(&rel), reserve) << fillfactor;
	}
}

// One vacuum scenario: the chains and deletable offsets going in, then the expected plan. moveSrc
// pairs with moveDest and chainSrc with chainDest by index.
struct PlanCase
{
	const char *name;
	int			tuples;
	std::vector<std::pair<int, int>> links;
	std::vector<int> deletable;
	std::vector<int> dead, placeholder, moveSrc, moveDest, chainSrc, chainDest;
};

// Inner tuples point at a chain's head offset, so that offset must stay usable. In the first case
// 1 and 3 of 1-2-3-4 go: 2 moves into 1, 3 becomes a placeholder, and 1 is linked to 4. If no
// member survives, the head turns dead instead of becoming a placeholder.
TEST_F(SpgLayoutTest, VacuumPlansKeepChainHeads)
{
	/* Chains in offset order: h=1, a=2, b=3, d=4 unless a case says otherwise. */
	const std::vector<PlanCase> cases = {
		{"h and b of h, a, b, d", 4, {{1, 2}, {2, 3}, {3, 4}}, {1, 3}, {}, {3}, {2}, {1}, {1}, {4}},
		{"every member", 3, {{1, 2}, {2, 3}}, {1, 2, 3}, {1}, {2, 3}, {}, {}, {}, {}},
		{"the last member", 3, {{1, 2}, {2, 3}}, {3}, {}, {3}, {}, {}, {2}, {0}},
		{"a middle member", 3, {{1, 2}, {2, 3}}, {2}, {}, {2}, {}, {}, {1}, {3}},
		{"two chains", 4, {{1, 3}, {2, 4}}, {2, 3}, {}, {3}, {4}, {2}, {1}, {0}},
	};

	for (const PlanCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		leaf_page(c.tuples, c.links);
		// Offsets count from 1, hence the extra element. Both arrays are zeroed anew for each
		// case, and a predecessor of 0 marks a chain head.
		bool		deletable[SPGIST_MAX_PAGE_TUPLES + 1] = {};
		OffsetNumber predecessor[SPGIST_MAX_PAGE_TUPLES + 1] = {};

		for (int d : c.deletable)
			deletable[d] = true;
		for (auto [from, to] : c.links)
			predecessor[to] = static_cast<OffsetNumber>(from);

		SpgVacuumPlan plan;

		spgVacuumLeafPlan(page(), deletable, predecessor, &plan);
		// Copies only the first n entries, since the plan's arrays are compared up to their
		// counts.
		auto list = [](const OffsetNumber *a, int n) { return std::vector<int>(a, a + n); };

		EXPECT_EQ(list(plan.toDead, plan.nDead), c.dead);
		EXPECT_EQ(list(plan.toPlaceholder, plan.nPlaceholder), c.placeholder);
		EXPECT_EQ(list(plan.moveSrc, plan.nMove), c.moveSrc);
		EXPECT_EQ(list(plan.moveDest, plan.nMove), c.moveDest);
		EXPECT_EQ(list(plan.chainSrc, plan.nChain), c.chainSrc);
		EXPECT_EQ(list(plan.chainDest, plan.nChain), c.chainDest);

		// The plan is checked before it is applied, because applying it changes the page it was
		// computed from.
		spgVacuumLeafApply(&state_, page(), &plan);
		for (int off : c.placeholder)
			EXPECT_EQ(spgTupleState(leaf(off)), SPGIST_PLACEHOLDER) << off;
		for (int off : c.dead)
			EXPECT_EQ(spgTupleState(leaf(off)), SPGIST_DEAD) << off;
		for (size_t i = 0; i < c.moveSrc.size(); i++)
		{
			EXPECT_EQ(spgTupleState(leaf(c.moveSrc[i])), SPGIST_PLACEHOLDER);
			EXPECT_EQ(ItemPointerGetOffsetNumber(&leaf(c.moveDest[i])->heapPtr), c.moveSrc[i])
				<< "the survivor's bytes sit at the head's offset";
		}
		// Links are checked at the offsets valid after the moves: in the first case the link to 4
		// is read from offset 1, where the survivor now sits.
		for (size_t i = 0; i < c.chainSrc.size(); i++)
			EXPECT_EQ(leaf(c.chainSrc[i])->chainNext, c.chainDest[i]);
	}
}

TEST_F(SpgLayoutTest, QuadrantsWithToleranceAndNaN)
{
	const Point c = {10, 10};
	const double nan = std::nan("");
	// Coordinates closer than the tolerance count as equal, and equal x goes to the right-hand
	// quadrants 1 and 2. So x = 10 + 0.5e-6 with y = 9 gives 2. On the left, equal y belongs to 3,
	// as (9,10) shows.
	const struct
	{
		Point		p;
		int			quadrant;
	}			cases[] = {
		{{10, 10}, 1}, {{10 + 0.5e-6, 9}, 2}, {{10 + 0.5e-6, 10 - 0.5e-6}, 1}, {{11, 11}, 1}, {{11, 9}, 2},
		{{9, 9}, 3}, {{9, 10}, 3}, {{9, 11}, 4},
		/* NaN orders above every number and equal to itself. */
		{{nan, 3}, 2}, {{5, nan}, 4}, {{nan, nan}, 1}, {{nan, 11}, 1},
	};

	for (const auto &k : cases)
		EXPECT_EQ(spg_quad_getQuadrant(&c, &k.p), k.quadrant) << k.p.x << "," << k.p.y;

	const Point nanCentroid = {nan, nan};
	const Point plain = {1, 1};

	// Against a NaN centroid an ordinary point is lower on both axes, which is quadrant 3.
	EXPECT_EQ(spg_quad_getQuadrant(&nanCentroid, &plain), 3);
	EXPECT_EQ(spg_float8_order(nan, 1e308), 1);
	EXPECT_EQ(spg_float8_order(-1e308, nan), -1);
	EXPECT_EQ(spg_float8_order(nan, nan), 0);
}

TEST_F(SpgLayoutTest, TextChooseSplitsAPrefixThatStopsMatching)
{
	/* "abc" at level 0 meets the prefix "abd": upper prefix "ab", one node 'd', no lower prefix. */
	SpgChooseInput in;
	SpgChooseResult out;

	memset(&in, 0, sizeof in);
	memset(&out, 0, sizeof out);
	// At level 0 nothing has been consumed yet, so the full value and the rest are the same.
	in.value = in.restValue = long_text("abc");
	in.hasPrefix = true;
	in.prefix = long_text("abd");
	in.nodeCount = 0;
	(void) DirectFunctionCall2(spg_text_choose, PointerGetDatum(&in), PointerGetDatum(&out));
	ASSERT_EQ(out.kind, SpgSplitTuple);
	EXPECT_TRUE(out.result.splitTuple.upperHasPrefix);
	EXPECT_EQ(text_of(out.result.splitTuple.upperPrefix), "ab");
	EXPECT_EQ(DatumGetInt16(out.result.splitTuple.upperNodeLabel), 'd');
	EXPECT_FALSE(out.result.splitTuple.lowerHasPrefix);

	/* Then at the upper tuple (prefix "ab", one node 'd'), a node 'c' is added before it. */
	Datum		labels[1] = {Int16GetDatum('d')};

	// The result is a union reused by three calls; clearing it keeps fields of the previous answer
	// from passing the next checks.
	memset(&out, 0, sizeof out);
	in.prefix = long_text("ab");
	in.nodeCount = 1;
	in.labels = labels;
	(void) DirectFunctionCall2(spg_text_choose, PointerGetDatum(&in), PointerGetDatum(&out));
	ASSERT_EQ(out.kind, SpgAddNode);
	EXPECT_EQ(DatumGetInt16(out.result.addNode.label), 'c');
	// Labels are kept in ascending order, and 'c' sorts before 'd', so the new node goes to
	// position 0.
	EXPECT_EQ(out.result.addNode.position, 0);

	/* And the value descends into it with level increment 3 and an empty rest. */
	Datum		labels2[2] = {Int16GetDatum('c'), Int16GetDatum('d')};

	memset(&out, 0, sizeof out);
	in.nodeCount = 2;
	in.labels = labels2;
	(void) DirectFunctionCall2(spg_text_choose, PointerGetDatum(&in), PointerGetDatum(&out));
	ASSERT_EQ(out.kind, SpgMatchNode);
	EXPECT_EQ(out.result.matchNode.node, 0);
	// The increment is the two prefix bytes "ab" plus one byte for the label 'c', which uses up
	// all of "abc".
	EXPECT_EQ(out.result.matchNode.levelIncrement, 3);
	EXPECT_EQ(text_of(out.result.matchNode.restValue), "");
}

std::string
describe(uint8 info, const std::string &body)
{
	StringInfoData buf;
	std::string copy = body;

	// The record is brought to exactly 64 bytes, zero-filled after the body; a body longer than
	// that would be cut.
	copy.resize(64, '\0');
	initStringInfo(&buf);
	spg_desc(&buf, info, copy.data());
	return buf.data;
}

TEST_F(SpgLayoutTest, Descriptions)
{
	SpgWalSplitTuple st;

	memset(&st, 0, sizeof st);
	st.node = {1663, 5, 16384};
	st.blknoPrefix = 4;
	st.offnumPrefix = 2;
	st.blknoPostfix = 9;
	st.offnumPostfix = 1;
	std::string body(reinterpret_cast<char *>(&st), sizeof st);

	// The same bytes are passed for every op code. The create and picksplit lines print only the
	// relation, so those records must hold it at the same place as the split record does.
	EXPECT_EQ(describe(XLOG_SPGIST_CREATE_INDEX, body), "create_index: rel 1663/5/16384");
	EXPECT_EQ(describe(XLOG_SPGIST_SPLIT_TUPLE, body), "rel 1663/5/16384 split node 4:2 to 9:1");
	EXPECT_EQ(describe(XLOG_SPGIST_PICKSPLIT, body), "rel 1663/5/16384 split leaf page");
	// An unrecognised code is reported in decimal, 0x90 being 144, instead of raising an error.
	EXPECT_EQ(describe(0x90, body), "unknown spgist op code 144");
}

}							/* namespace */
