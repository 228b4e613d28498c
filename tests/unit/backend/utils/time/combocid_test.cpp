/*
 * combocid_test.cpp
 *	  Combo command ids: one id per distinct (cmin, cmax) pair of the
 *	  transaction, the pair array growing past its first 100 pairs, cmin
 *	  kept through an existing combo id, no combo id for a tuple that
 *	  another transaction inserted, and a fresh start at transaction end.
 */
#include "time_test_support.h"

#include "utils/combocid.h"
#include "utils/memutils.h"

namespace
{

constexpr TransactionId kOwn = 100;
constexpr TransactionId kOther = 120;

class ComboCidTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransactionContext",
													  ALLOCSET_DEFAULT_SIZES);
		fake_.current = {kOwn};
		fake_.committed = {kOther};
	}
	void TearDown() override
	{
		AtEOXact_ComboCid();
		MemoryContextDelete(TopTransactionContext);
		TopTransactionContext = nullptr;
		ContextTest::TearDown();
	}

	/* Deletes a tuple this transaction inserted by cmin with cmax: the header as the deletion leaves it. */
	TestHeader deleted_own(CommandId cmin, CommandId cmax, bool *made)
	{
		TestHeader	t(kOwn, kOwn, cmin, HEAP_XMAX_INVALID);

		HeapTupleHeaderAdjustCmax(t.get(), &cmax, made);
		t.get()->t_choice.t_heap.t_field3.t_cid = cmax;
		if (*made)
			t.get()->t_infomask |= HEAP_COMBOCID;
		return t;
	}

	FakeTransactions fake_;
};

TEST_F(ComboCidTest, OneIdPerPairAndBothCommandsReadBack)
{
	bool		made;
	const struct
	{
		CommandId	cmin;
		CommandId	cmax;
		CommandId	combo;
	} pairs[] = {{1, 2, 0}, {1, 3, 1}, {1, 2, 0}, {0, 4294967295u, 2}, {1, 3, 1}};

	for (const auto &p : pairs)
	{
		SCOPED_TRACE(std::to_string(p.cmin) + "/" + std::to_string(p.cmax));
		TestHeader	t = deleted_own(p.cmin, p.cmax, &made);

		EXPECT_TRUE(made);
		EXPECT_EQ(t.get()->t_choice.t_heap.t_field3.t_cid, p.combo);
		EXPECT_EQ(HeapTupleHeaderGetCmin(t.get()), p.cmin);
		EXPECT_EQ(HeapTupleHeaderGetCmax(t.get()), p.cmax);
	}
}

TEST_F(ComboCidTest, PairsBeyondTheFirstHundredKeepTheEarlierOnes)
{
	std::vector<TestHeader> tuples;
	bool		made;

	for (CommandId i = 0; i < 250; i++)
		tuples.push_back(deleted_own(i, i + 1000, &made));
	for (CommandId i = 0; i < 250; i++)
	{
		EXPECT_EQ(tuples[i].get()->t_choice.t_heap.t_field3.t_cid, i);
		EXPECT_EQ(HeapTupleHeaderGetCmin(tuples[i].get()), i);
		EXPECT_EQ(HeapTupleHeaderGetCmax(tuples[i].get()), i + 1000);
	}
}

TEST_F(ComboCidTest, WhoseInsertKeepsThePlainCommandId)
{
	const struct
	{
		const char *desc;
		TransactionId xmin;
		uint16		infomask;
	} cases[] = {
		{"inserted by another transaction", kOther, HEAP_XMAX_INVALID},
		{"inserted by this one, but hinted committed", kOwn, HEAP_XMIN_COMMITTED},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.desc);
		TestHeader	t(c.xmin, 0, 7, c.infomask);
		CommandId	cmax = 9;
		bool		made = true;

		HeapTupleHeaderAdjustCmax(t.get(), &cmax, &made);
		EXPECT_FALSE(made);
		EXPECT_EQ(cmax, 9u);
		EXPECT_EQ(HeapTupleHeaderGetCmin(t.get()), 7u) << "a plain field is its own command";
	}
}

/* A tuple deleted again (the first deletion was rolled back) keeps its cmin, not the combo id. */
TEST_F(ComboCidTest, CminComesThroughAnExistingComboId)
{
	bool		made;

	deleted_own(10, 11, &made);	/* takes combo id 0, so ids and commands differ below */

	TestHeader	t = deleted_own(3, 5, &made);
	CommandId	cmax = 8;

	ASSERT_EQ(t.get()->t_choice.t_heap.t_field3.t_cid, 1u);
	HeapTupleHeaderAdjustCmax(t.get(), &cmax, &made);
	EXPECT_TRUE(made);
	t.get()->t_choice.t_heap.t_field3.t_cid = cmax;
	EXPECT_EQ(HeapTupleHeaderGetCmin(t.get()), 3u);
	EXPECT_EQ(HeapTupleHeaderGetCmax(t.get()), 8u);
}

TEST_F(ComboCidTest, TransactionEndForgetsThePairs)
{
	bool		made;

	deleted_own(1, 2, &made);
	deleted_own(1, 3, &made);
	AtEOXact_ComboCid();
	MemoryContextReset(TopTransactionContext);

	TestHeader	t = deleted_own(4, 5, &made);

	EXPECT_EQ(t.get()->t_choice.t_heap.t_field3.t_cid, 0u);
	EXPECT_EQ(HeapTupleHeaderGetCmin(t.get()), 4u);
}

}								/* namespace */
