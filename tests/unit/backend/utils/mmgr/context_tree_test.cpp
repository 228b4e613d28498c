/*
 * context_tree_test.cpp
 *	  The kind-independent layer of memory contexts: creation, the order in
 *	  which reset, delete and statistics visit the tree, moving contexts,
 *	  and the chunk queries.
 *
 * The order of the kind's operations is observed through a tracing context
 * kind that logs every call made to it; the rest uses allocation sets.
 */
#include "mmgr_testing.h"
#include "nodes/nodetags.h"

#include <algorithm>
#include <utility>

using namespace mmgr_testing;

namespace
{

/* ------------------------------------------------------------------
 * A tracing context kind: chunks come from malloc (with the standard
 * header) and every reset, delete, is_empty and stats call is logged.
 * ------------------------------------------------------------------ */

std::vector<std::string> trace_log;
std::vector<std::pair<MemoryContext, StandardChunkHeader *>> trace_chunks;

void
trace_release_chunks(MemoryContext context)
{
	auto		mine = [&](const auto &entry) { return entry.first == context; };

	for (auto &entry : trace_chunks)
		if (mine(entry))
			free(entry.second);
	std::erase_if(trace_chunks, mine);
}

void *
trace_alloc(MemoryContext context, Size size)
{
	/* like every kind, usable sizes are rounded up to 8 */
	auto	   *header = (StandardChunkHeader *) malloc(STANDARDCHUNKHEADERSIZE + MAXALIGN(size));

	header->context = context;
	header->size = MAXALIGN(size);
	trace_chunks.emplace_back(context, header);
	return header + 1;
}

void
trace_free(MemoryContext context, void *pointer)
{
	auto	   *header = (StandardChunkHeader *) pointer - 1;

	std::erase_if(trace_chunks, [&](const auto &entry) { return entry.second == header; });
	free(header);
}

void *
trace_realloc(MemoryContext context, void *pointer, Size size)
{
	trace_log.push_back(std::string("realloc ") + context->name);
	return pointer;
}

void
trace_init(MemoryContext context)
{
	/* init runs before the context is linked under its parent */
	trace_log.push_back(std::string("init ") + context->name +
						(context->parent == nullptr ? " (unlinked)" : " (linked)"));
}

void
trace_reset(MemoryContext context)
{
	trace_log.push_back(std::string("reset ") + context->name);
	trace_release_chunks(context);
}

void
trace_delete(MemoryContext context)
{
	trace_log.push_back(std::string("delete ") + context->name +
						(context->parent == nullptr && context->nextchild == nullptr
						 ? " (unlinked)" : " (linked)"));
	trace_release_chunks(context);
}

Size
trace_chunk_space(MemoryContext context, void *pointer)
{
	return ((StandardChunkHeader *) pointer - 1)->size + STANDARDCHUNKHEADERSIZE;
}

bool
trace_is_empty(MemoryContext context)
{
	trace_log.push_back(std::string("is_empty ") + context->name);
	return context->isReset;
}

void
trace_stats(MemoryContext context, int depth)
{
	trace_log.push_back(std::string("stats ") + context->name + "@" + std::to_string(depth));
}

const MemoryContextMethodTable trace_methods = {
	trace_alloc, trace_free, trace_realloc, trace_init, trace_reset,
	trace_delete, trace_chunk_space, trace_is_empty, trace_stats,
};

MemoryContext
TraceContext(MemoryContext parent, const char *name)
{
	return MemoryContextCreate(T_AllocSetContext, sizeof(MemoryContextData),
							   &trace_methods, parent, name);
}

/*
 * P with children A (older) and B (newer); A has a child A1.  Listed newest
 * first, so P's children are B, A.
 */
class TraceTree : public ::testing::Test
{
protected:
	MemoryContext P = nullptr, A = nullptr, B = nullptr, A1 = nullptr;

	void SetUp() override
	{
		P = TraceContext(TopMemoryContext, "P");
		A = TraceContext(P, "A");
		B = TraceContext(P, "B");
		A1 = TraceContext(A, "A1");
		trace_log.clear();
	}
	void TearDown() override
	{
		if (P != nullptr)
			MemoryContextDelete(P);
		EXPECT_TRUE(trace_chunks.empty());
		trace_log.clear();
	}
	void UseAll()
	{
		for (MemoryContext c : {P, A, B, A1})
			MemoryContextAlloc(c, 10);
	}
	std::vector<std::string> TakeLog() { return std::exchange(trace_log, {}); }
};

TEST_F(TraceTree, CreationFillsTheHeaderAndLinksNewestFirst)
{
	MemoryContext c = TraceContext(P, "C");

	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"init C (unlinked)"}));
	EXPECT_EQ(c->type, T_AllocSetContext);
	EXPECT_STREQ(c->name, "C");
	EXPECT_EQ(c->name, (char *) c + sizeof(MemoryContextData));
	EXPECT_TRUE(c->isReset);
	EXPECT_EQ(MemoryContextGetParent(c), P);
	EXPECT_EQ(ChildNames(P), (std::vector<std::string>{"C", "B", "A"}));
	/* the record is a chunk of TopMemoryContext */
	EXPECT_EQ(GetMemoryChunkContext(c), TopMemoryContext);
}

TEST_F(TraceTree, ResetVisitsChildrenFirstAndSkipsResetContexts)
{
	UseAll();
	MemoryContextReset(P);
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"reset B", "reset A1", "reset A", "reset P"}));
	for (MemoryContext c : {P, A, B, A1})
		EXPECT_TRUE(c->isReset) << c->name;

	/* everything already reset: no reset operation at all */
	MemoryContextReset(P);
	EXPECT_TRUE(TakeLog().empty());

	/* a reset parent still resets a used grandchild */
	MemoryContextAlloc(A1, 10);
	MemoryContextReset(P);
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"reset A1"}));
}

TEST_F(TraceTree, ResetChildrenLeavesTheContextItself)
{
	UseAll();
	MemoryContextResetChildren(P);
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"reset B", "reset A1", "reset A"}));
	EXPECT_FALSE(P->isReset);
}

TEST_F(TraceTree, DeleteRemovesWholeSubtreesUnlinkedFirst)
{
	MemoryContextDelete(A);
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"delete A1 (unlinked)", "delete A (unlinked)"}));
	EXPECT_EQ(ChildNames(P), (std::vector<std::string>{"B"}));

	MemoryContextDelete(P);
	P = nullptr;
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"delete B (unlinked)", "delete P (unlinked)"}));
}

TEST_F(TraceTree, DeleteChildrenAndResetAndDeleteChildren)
{
	UseAll();
	MemoryContextDeleteChildren(A);
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"delete A1 (unlinked)"}));
	EXPECT_EQ(A->firstchild, nullptr);
	EXPECT_FALSE(A->isReset);

	MemoryContextResetAndDeleteChildren(P);
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"delete B (unlinked)", "delete A (unlinked)",
												   "reset P"}));
	EXPECT_EQ(P->firstchild, nullptr);
	EXPECT_TRUE(P->isReset);
}

TEST_F(TraceTree, StatsWalkDepthFirstWithDepth)
{
	MemoryContextStats(P);
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"stats P@0", "stats B@1", "stats A@1",
												   "stats A1@2"}));
}

TEST_F(TraceTree, IsEmptyAsksTheKindOnlyWithoutChildren)
{
	EXPECT_FALSE(MemoryContextIsEmpty(A));	/* A1 is empty, but a child */
	EXPECT_TRUE(TakeLog().empty());

	EXPECT_TRUE(MemoryContextIsEmpty(A1));
	MemoryContextAlloc(A1, 1);
	EXPECT_FALSE(MemoryContextIsEmpty(A1));
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"is_empty A1", "is_empty A1"}));
}

TEST_F(TraceTree, FrontEndsClearTheFlagButRepallocDoesNot)
{
	void	   *chunk = MemoryContextAlloc(B, 4);

	MemoryContextReset(B);
	TakeLog();

	/* a chunk carried over by the tracing kind; repalloc goes to its owner */
	chunk = trace_alloc(B, 4);
	SwitchToMemoryContext(A);
	EXPECT_EQ(repalloc(chunk, 100), chunk);
	SwitchToMemoryContext(TopMemoryContext);
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"realloc B"}));
	EXPECT_TRUE(B->isReset);

	struct FrontEnd
	{
		const char *name;
		std::function<void()> call;
	};
	const FrontEnd front_ends[] = {
		{"MemoryContextAlloc", [&] { MemoryContextAlloc(B, 1); }},
		{"MemoryContextAllocZero", [&] { MemoryContextAllocZero(B, 1); }},
		{"MemoryContextAllocZeroAligned", [&] { MemoryContextAllocZeroAligned(B, 1); }},
		{"MemoryContextStrdup", [&] { MemoryContextStrdup(B, "x"); }},
		{"palloc", [&] { SwitchToMemoryContext(B); palloc(1); SwitchToMemoryContext(TopMemoryContext); }},
		{"palloc0", [&] { SwitchToMemoryContext(B); palloc0(1); SwitchToMemoryContext(TopMemoryContext); }},
		{"pstrdup", [&] { SwitchToMemoryContext(B); pstrdup("x"); SwitchToMemoryContext(TopMemoryContext); }},
		{"pnstrdup", [&] { SwitchToMemoryContext(B); pnstrdup("x", 1); SwitchToMemoryContext(TopMemoryContext); }},
	};
	for (const FrontEnd &fe : front_ends)
	{
		MemoryContextReset(B);
		fe.call();
		EXPECT_FALSE(B->isReset) << fe.name;
	}
}

/* ------------------------------------------------------------------
 * Moving contexts (allocation sets)
 * ------------------------------------------------------------------ */

TEST(MemoryContextSetParent, MovesToTheHeadOfTheNewList)
{
	ScopedSet	p1("p1", ALLOCSET_SMALL_SIZES);
	ScopedSet	p2("p2", ALLOCSET_SMALL_SIZES);
	MemoryContext a = AllocSetContextCreate(p1, "a", ALLOCSET_SMALL_SIZES);
	MemoryContext b = AllocSetContextCreate(p1, "b", ALLOCSET_SMALL_SIZES);
	MemoryContext c = AllocSetContextCreate(p1, "c", ALLOCSET_SMALL_SIZES);

	using Names = std::vector<std::string>;
	EXPECT_EQ(ChildNames(p1), (Names{"c", "b", "a"}));

	/* from the middle of the sibling chain to another parent */
	MemoryContextSetParent(b, p2);
	EXPECT_EQ(ChildNames(p1), (Names{"c", "a"}));
	EXPECT_EQ(ChildNames(p2), (Names{"b"}));
	EXPECT_EQ(MemoryContextGetParent(b), p2.get());

	/* under the parent it already has: still moves to the head */
	MemoryContextSetParent(a, p1);
	EXPECT_EQ(ChildNames(p1), (Names{"a", "c"}));

	/* out of the tree, then back in */
	MemoryContextSetParent(c, nullptr);
	EXPECT_EQ(ChildNames(p1), (Names{"a"}));
	EXPECT_EQ(MemoryContextGetParent(c), nullptr);
	EXPECT_EQ(c->nextchild, nullptr);
	MemoryContextSetParent(c, p2);
	EXPECT_EQ(ChildNames(p2), (Names{"c", "b"}));

	/* deleting the new parent takes the moved contexts with it */
	HeapRecorder heap;
	void	   *chunk = MemoryContextAlloc(c, 100);

	ASSERT_NE(chunk, nullptr);
	EXPECT_EQ(heap.LiveBlocksOf(c), 1);
	MemoryContextDeleteChildren(p2);
	EXPECT_EQ(heap.LiveBlocksOf(c), 0);
	EXPECT_TRUE(ChildNames(p2).empty());
}

TEST(MemoryContextDelete, FreesEveryDescendantsBlocks)
{
	HeapRecorder heap;
	ScopedSet	parent("parent", ALLOCSET_SMALL_SIZES);
	MemoryContext child = AllocSetContextCreate(parent, "child", ALLOCSET_DEFAULT_SIZES);
	MemoryContext sibling = AllocSetContextCreate(parent, "sibling", ALLOCSET_DEFAULT_SIZES);
	MemoryContext grandchild = AllocSetContextCreate(child, "grandchild", 8192, 8192, 8192);
	MemoryContext great = AllocSetContextCreate(grandchild, "great", ALLOCSET_SMALL_SIZES);

	for (MemoryContext c : {child, grandchild, great})
	{
		MemoryContextAlloc(c, 100);
		MemoryContextAlloc(c, 20000);	/* a dedicated block too */
	}
	EXPECT_EQ(heap.LiveBlocksOf(child), 2);
	EXPECT_EQ(heap.LiveBlocksOf(grandchild), 2);	/* keeper + dedicated */
	EXPECT_EQ(heap.LiveBlocksOf(great), 2);

	MemoryContextDelete(child);
	for (MemoryContext c : {child, grandchild, great})
		EXPECT_EQ(heap.LiveBlocksOf(c), 0);
	EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"sibling"}));
	EXPECT_EQ(sibling->parent, parent.get());
}

/* ------------------------------------------------------------------
 * Chunk queries
 * ------------------------------------------------------------------ */

TEST(MemoryContextContains, OnlyAlignedChunksOfThatContext)
{
	ScopedSet	mine("mine", ALLOCSET_SMALL_SIZES);
	ScopedSet	other("other", ALLOCSET_SMALL_SIZES);
	char	   *small = (char *) MemoryContextAlloc(mine, 40);
	char	   *big = (char *) MemoryContextAlloc(mine, 5000);
	char	   *foreign = (char *) MemoryContextAlloc(other, 40);

	/* a header that names the context but no size a chunk can have */
	alignas(16) char forged[32] = {};

	((StandardChunkHeader *) forged)->context = mine;
	((StandardChunkHeader *) forged)->size = MaxAllocRequest + 1;

	struct Case
	{
		const char *what;
		void	   *pointer;
		bool		expected;
	};
	const Case cases[] = {
		{"small chunk", small, true},
		{"dedicated chunk", big, true},
		{"chunk of another context", foreign, false},
		{"null", nullptr, false},
		{"misaligned, inside a chunk", small + 1, false},
		{"aligned, inside a chunk", small + 8, false},
		{"header with an impossible size", forged + 16, false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(MemoryContextContains(mine, c.pointer), c.expected) << c.what;

	EXPECT_EQ(GetMemoryChunkContext(small), mine.get());
	EXPECT_EQ(GetMemoryChunkContext(foreign), other.get());
	EXPECT_EQ(GetMemoryChunkSpace(small), 64 + ALLOCSET_CHUNKHDRSZ);
	EXPECT_EQ(GetMemoryChunkSpace(big), 5000 + ALLOCSET_CHUNKHDRSZ);
}

/* ------------------------------------------------------------------
 * The standard contexts made at start-up
 * ------------------------------------------------------------------ */

TEST(MemoryContextInit, MakesTheRootAndTheErrorContext)
{
	ASSERT_NE(TopMemoryContext, nullptr);
	EXPECT_STREQ(TopMemoryContext->name, "TopMemoryContext");
	EXPECT_EQ(TopMemoryContext->parent, nullptr);
	EXPECT_EQ(TopMemoryContext->type, T_AllocSetContext);

	ASSERT_NE(ErrorContext, nullptr);
	EXPECT_EQ(ErrorContext->parent, TopMemoryContext);
	/* error reporting finds its keeper block already there */
	MemoryContextReset(ErrorContext);
	EXPECT_EQ(StatsOf(ErrorContext),
			  "ErrorContext: 8192 total in 1 blocks; " + std::to_string(8192 - ALLOCSET_BLOCKHDRSZ) +
			  " free (0 chunks); " + std::to_string(ALLOCSET_BLOCKHDRSZ) + " used\n");

	/* the root serves requests up to 1024 bytes from its free lists */
	void	   *pooled = MemoryContextAlloc(TopMemoryContext, 1024);
	void	   *dedicated = MemoryContextAlloc(TopMemoryContext, 1025);

	EXPECT_EQ(GetMemoryChunkSpace(pooled), 1024 + ALLOCSET_CHUNKHDRSZ);
	EXPECT_EQ(GetMemoryChunkSpace(dedicated), 1032 + ALLOCSET_CHUNKHDRSZ);
	pfree(pooled);
	pfree(dedicated);
}

}							/* namespace */
