/*
 * analysis_state_test.cpp
 *	  The parse state over the test cluster: freeing it closes the target
 *	  relation and keeps its lock; and the tables the analysis harness
 *	  makes for the case tables.
 */
#include "vq_analysis_harness.h"

#include "access/heapam.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "parser/parse_node.h"
#include "storage/lock.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"

namespace
{

using AnalysisStateTest = VqAnalysisTest;

/* Whether this process holds a lock of mode on the relation. */
bool
holds_lock(Oid relid, LOCKMODE mode)
{
	LockTag		tag;

	SET_LOCKTAG_RELATION(tag, MyDatabaseId, relid);
	LockAcquireResult r = LockAcquire(&tag, mode, false, true);

	if (r != LOCKACQUIRE_NOT_AVAIL)
		LockRelease(&tag, mode, false);
	return r == LOCKACQUIRE_ALREADY_HELD;
}

}								/* namespace */

TEST_F(AnalysisStateTest, FreeingTheStateClosesTheTargetKeepingItsLock)
{
	Oid			relid = make_table("target", {{"a", type_oid::int4}});
	Relation	rel = relation_open(relid, RowExclusiveLock);
	int32		refs = rel->refCount;
	ParseState *pstate = make_parsestate(nullptr);

	pstate->target_relation = rel;
	free_parsestate(pstate);
	EXPECT_EQ(rel->refCount, refs - 1);
	EXPECT_TRUE(holds_lock(relid, RowExclusiveLock));

	/* a state without a target closes nothing */
	Relation	again = relation_open(relid, NoLock);

	refs = again->refCount;
	free_parsestate(make_parsestate(nullptr));
	EXPECT_EQ(again->refCount, refs);
	relation_close(again, NoLock);
}

TEST_F(AnalysisStateTest, CaseTables)
{
	make_case_tables();

	Oid			t2 = get_relname_relid("t2", namespace_oid::public_);
	Oid			s2 = get_namespace_oid("s2", false);
	Oid			s2t2 = get_relname_relid("t2", s2);
	Oid			td = get_relname_relid("td", namespace_oid::public_);
	Oid			tr = get_relname_relid("tr", namespace_oid::public_);

	ASSERT_NE(t2, InvalidOid);
	ASSERT_NE(s2t2, InvalidOid);
	ASSERT_NE(s2t2, t2);
	ASSERT_NE(td, InvalidOid);
	ASSERT_NE(tr, InvalidOid);

	EXPECT_EQ(get_atttype(t2, 1), type_oid::int4);
	EXPECT_EQ(get_atttype(t2, 2), type_oid::text);
	EXPECT_EQ(get_attnum(s2t2, "d"), 2);

	/* td's second column is dropped: gone by name, still counted */
	EXPECT_EQ(get_attnum(td, "gone"), 0);
	EXPECT_EQ(get_attnum(td, "c"), 3);

	/* tr.r is of t2's row type */
	EXPECT_EQ(get_atttype(tr, 2), get_rel_type_id(t2));
	EXPECT_NE(get_rel_type_id(t2), InvalidOid);
}

