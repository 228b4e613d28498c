/*
 * exec_utils_test.cpp
 *	  The executor state and its expression contexts: what a new state and
 *	  a new context hold, callbacks newest first and at most once, freed
 *	  without running after an error, removed in pairs, rescans that end
 *	  callbacks and reset the per-row memory, and the order in which freeing
 *	  the state frees its contexts.
 */
#include "vq_test_cluster.h"

#include <string>
#include <vector>

#include "executor/execstate.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

namespace
{

std::vector<std::string> *calls = nullptr;

void
record_call(Datum arg)
{
	calls->push_back(std::to_string(DatumGetInt32(arg)));
}

/* The expression contexts the state links, counted along its chain. */
int
chain_length(const ExecutorState *estate)
{
	int			n = 0;

	for (const ExprContext *c = estate->expression_contexts; c != nullptr; c = c->next_in_state)
		n++;
	return n;
}

class ExecUtilsTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		calls = &calls_;
	}
	void TearDown() override
	{
		calls = nullptr;
		VqClusterSessionTest::TearDown();
	}

	std::vector<std::string> calls_;
};

TEST_F(ExecUtilsTest, NewStateAndContextsStartAsDocumented)
{
	MemoryContext caller = CurrentMemoryContext;
	ExecutorState *estate = CreateExecutorState();

	EXPECT_EQ(estate->type, T_ExecutorState);
	EXPECT_EQ(estate->direction, ForwardScanDirection);
	EXPECT_EQ(estate->snapshot, SnapshotNow);
	EXPECT_STREQ(estate->query_memory->name, "ExecutorState");
	EXPECT_EQ(MemoryContextGetParent(estate->query_memory), caller);
	EXPECT_EQ(CurrentMemoryContext, caller);

	ExprContext *econtext = CreateExprContext(estate);

	EXPECT_EQ(econtext->per_query_memory, estate->query_memory);
	EXPECT_STREQ(vq_per_tuple_memory(econtext)->name, "ExprContext");
	EXPECT_EQ(MemoryContextGetParent(vq_per_tuple_memory(econtext)), estate->query_memory);
	EXPECT_TRUE(econtext->case_is_null);
	EXPECT_TRUE(econtext->domain_is_null);
	EXPECT_EQ(econtext->executor_state, estate);
	EXPECT_EQ(MakePerTupleExprContext(estate), MakePerTupleExprContext(estate)) << "made once";
	EXPECT_EQ(chain_length(estate), 2);

	ExprContext *standalone = CreateStandaloneExprContext();

	EXPECT_EQ(standalone->per_query_memory, caller);
	EXPECT_EQ(MemoryContextGetParent(vq_per_tuple_memory(standalone)), caller);
	EXPECT_EQ(standalone->executor_state, nullptr);
	FreeExprContext(standalone, true);

	/* Result relations answer by range-table index. */
	ResultRelInfo rels[2] = {};

	rels[0].range_table_index = 3;
	rels[1].range_table_index = 5;
	estate->result_relations = rels;
	estate->result_relation_count = 2;
	EXPECT_TRUE(ExecRelationIsTargetRelation(estate, 5));
	EXPECT_FALSE(ExecRelationIsTargetRelation(estate, 4));
	FreeExecutorState(estate);
}

TEST_F(ExecUtilsTest, CallbacksRunNewestFirstAndAtMostOnce)
{
	struct Case
	{
		const char *what;
		void		(*shut) (ExprContext *econtext);
		bool		frees;			/* the context is gone afterwards */
		std::vector<std::string> expected;
	};
	const Case	cases[] = {
		{"rescan", [](ExprContext *e) { ReScanExprContext(e); }, false, {"3", "2", "1"}},
		{"free after an error: nothing runs", [](ExprContext *e) { FreeExprContext(e, false); }, true, {}},
		{"free", [](ExprContext *e) { FreeExprContext(e, true); }, true, {"3", "2", "1"}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		ExecutorState *estate = CreateExecutorState();
		ExprContext *econtext = CreateExprContext(estate);

		calls_.clear();
		for (int i = 1; i <= 3; i++)
			RegisterExprContextCallback(econtext, record_call, Int32GetDatum(i));
		c.shut(econtext);
		EXPECT_EQ(calls_, c.expected);
		if (!c.frees)
		{
			/* A second shut-down finds nothing left. */
			ReScanExprContext(econtext);
			EXPECT_EQ(calls_, c.expected);
		}
		FreeExecutorState(estate);
	}
}

TEST_F(ExecUtilsTest, UnregisteringRemovesEveryMatchingRecordOnly)
{
	ExprContext *econtext = CreateStandaloneExprContext();

	RegisterExprContextCallback(econtext, record_call, Int32GetDatum(1));
	RegisterExprContextCallback(econtext, record_call, Int32GetDatum(2));
	RegisterExprContextCallback(econtext, record_call, Int32GetDatum(1));
	UnregisterExprContextCallback(econtext, record_call, Int32GetDatum(1));
	FreeExprContext(econtext, true);
	EXPECT_EQ(calls_, std::vector<std::string>({"2"}));
}

TEST_F(ExecUtilsTest, RescanResetsThePerRowMemory)
{
	ExecutorState *estate = CreateExecutorState();
	ExprContext *econtext = CreateExprContext(estate);
	MemoryContext per_tuple = vq_per_tuple_memory(econtext);

	(void) MemoryContextAlloc(per_tuple, 100000);
	EXPECT_FALSE(MemoryContextIsEmpty(per_tuple));
	ReScanExprContext(econtext);
	EXPECT_TRUE(MemoryContextIsEmpty(per_tuple));
	FreeExecutorState(estate);
}

/* The children of a memory context, counted. */
int
child_count(MemoryContext context)
{
	int			n = 0;

	for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
		n++;
	return n;
}

/* Where a callback found itself running. */
MemoryContext callback_memory = nullptr;

void
note_callback_memory(Datum)
{
	callback_memory = CurrentMemoryContext;
}

/*
 * A context's per-row memory is made the first time it is asked for, once,
 * under its name and parent; a reset before then makes nothing, and a
 * bare context (not made by the executor) has none at all.
 */
TEST_F(ExecUtilsTest, PerRowMemoryIsMadeOnFirstUse)
{
	ExecutorState *estate = CreateExecutorState();
	ExprContext *econtext = CreateExprContext(estate);

	EXPECT_EQ(child_count(estate->query_memory), 0) << "a new context makes no per-row memory";
	vq_reset_per_tuple_memory(econtext);
	ReScanExprContext(econtext);
	EXPECT_EQ(econtext->per_tuple_memory_made, nullptr) << "a reset made it";

	MemoryContext made = vq_per_tuple_memory(econtext);

	ASSERT_NE(made, nullptr);
	EXPECT_EQ(vq_per_tuple_memory(econtext), made) << "made twice";
	EXPECT_EQ(child_count(estate->query_memory), 1);
	EXPECT_STREQ(made->name, "ExprContext");
	EXPECT_EQ(MemoryContextGetParent(made), estate->query_memory);
	(void) MemoryContextAlloc(made, 100);
	vq_reset_per_tuple_memory(econtext);
	EXPECT_TRUE(MemoryContextIsEmpty(made));
	FreeExprContext(econtext, true);
	EXPECT_EQ(child_count(estate->query_memory), 0) << "freeing the context deletes its per-row memory";

	/* Callbacks only dropped (after an error) need no per-row memory. */
	ExprContext *dropping = CreateExprContext(estate);

	RegisterExprContextCallback(dropping, note_callback_memory, Datum(0));
	callback_memory = nullptr;
	ShutdownExprContext(dropping, false);
	EXPECT_EQ(callback_memory, nullptr) << "a dropped callback ran";
	EXPECT_EQ(dropping->per_tuple_memory_made, nullptr);
	EXPECT_EQ(dropping->callbacks, nullptr);

	/* Callbacks run in the per-row memory even when nothing asked for it before. */
	ExprContext *unused = CreateExprContext(estate);

	RegisterExprContextCallback(unused, note_callback_memory, Datum(0));
	callback_memory = nullptr;
	ShutdownExprContext(unused, true);
	EXPECT_NE(callback_memory, nullptr);
	EXPECT_EQ(callback_memory, unused->per_tuple_memory_made);
	FreeExecutorState(estate);

	ExprContext bare{};

	bare.type = T_ExprContext;
	bare.per_query_memory = CurrentMemoryContext;
	EXPECT_EQ(vq_per_tuple_memory(&bare), nullptr);
	vq_reset_per_tuple_memory(&bare);
}

TEST_F(ExecUtilsTest, FreeingTheStateFreesItsContextsNewestFirst)
{
	ExecutorState *estate = CreateExecutorState();

	for (int i = 1; i <= 3; i++)
		RegisterExprContextCallback(CreateExprContext(estate), record_call, Int32GetDatum(i));

	/* A context a plan state no longer links to is still freed with the state. */
	ExprContext *dropped = CreateExprContext(estate);

	RegisterExprContextCallback(dropped, record_call, Int32GetDatum(4));
	FreeExprContext(estate->expression_contexts, false);
	EXPECT_EQ(chain_length(estate), 3) << "freeing unlinks the context";

	FreeExecutorState(estate);
	EXPECT_EQ(calls_, std::vector<std::string>({"3", "2", "1"}));
}

TEST_F(ExecUtilsTest, FreeingAContextInTheMiddleKeepsTheOthersLinked)
{
	ExecutorState *estate = CreateExecutorState();
	ExprContext *oldest = CreateExprContext(estate);
	ExprContext *middle = CreateExprContext(estate);
	ExprContext *newest = CreateExprContext(estate);

	RegisterExprContextCallback(oldest, record_call, Int32GetDatum(1));
	RegisterExprContextCallback(middle, record_call, Int32GetDatum(2));
	RegisterExprContextCallback(newest, record_call, Int32GetDatum(3));
	FreeExprContext(middle, false);
	EXPECT_EQ(chain_length(estate), 2);
	EXPECT_EQ(estate->expression_contexts, newest);
	EXPECT_EQ(newest->next_in_state, oldest);

	FreeExecutorState(estate);
	EXPECT_EQ(calls_, std::vector<std::string>({"3", "1"})) << "the freed context's callback is dropped";
}

}								/* namespace */
