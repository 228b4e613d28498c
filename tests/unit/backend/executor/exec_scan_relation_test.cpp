/*
 * exec_scan_relation_test.cpp
 *	  Opening the relation of a scan node: the lock it takes (none when the
 *	  query already holds a stronger one as a result relation or through a
 *	  row mark), and the refusal to scan a materialised view that holds no
 *	  data unless nothing will be read.
 */
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"

#include <functional>
#include <string>

#include "catalog/vq_type_oids.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "storage/lock.h"
#include "utils/errcodes.h"
#include "utils/rel.h"

namespace
{

constexpr Oid kTable = 90201;
constexpr Oid kMatview = 90202;

/* Whether this process holds an access-share lock on relid. */
bool
holds_access_share(Oid relid)
{
	LockData   *data = GetLockStatusData();

	for (int i = 0; i < data->nelements; i++)
	{
		const LockHolderInfo &h = data->locks[i];

		if (h.locktag.kind == LOCKTAG_RELATION && h.locktag.field2 == relid && h.pid == MyProcPid &&
			(h.holdMask & LOCKBIT_ON(AccessShareLock)) != 0)
			return true;
	}
	return false;
}

RangeTblEntry *
relation_entry(Oid relid)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relid;
	return rte;
}

class ExecScanRelationTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		CurrentResourceOwner = owner_;
		begin();
		vq_test_catalog_add_table({.relid = kTable, .name = "scanned", .columns = {{"a", type_oid::int4}}});
		/* a materialised view is made without data */
		vq_test_catalog_add_table({.relid = kMatview, .name = "unfilled", .columns = {{"a", type_oid::int4}},
								   .kind = 'm'});
		commit();
	}
};

}								/* namespace */

TEST_F(ExecScanRelationTest, LockUnlessTheQueryHoldsOne)
{
	const struct
	{
		const char *name;
		bool		result_relation;
		bool		row_mark;	/* with its relation open */
		bool		locks;
	}			cases[] = {
		{"plain scan", false, false, true},
		{"result relation", true, false, false},
		{"row mark with its relation", false, true, false},
	};

	for (const auto &c : cases)
	{
		begin();

		ExecutorState *estate = CreateExecutorState();
		ResultRelInfo rinfo{};
		ExecRowMark mark{};

		estate->range_table = lappend(lappend(NIL, relation_entry(kMatview)), relation_entry(kTable));
		if (c.result_relation)
		{
			rinfo.type = T_ResultRelInfo;
			rinfo.range_table_index = 2;
			estate->result_relations = &rinfo;
			estate->result_relation_count = 1;
		}
		if (c.row_mark)
		{
			mark.rti = 2;
			mark.prti = 2;
			/* any open relation stands for the one the mark opened */
			mark.relation = reinterpret_cast<RelationData *>(estate);
			estate->row_marks = lappend(NIL, &mark);
		}

		Relation	rel = ExecOpenScanRelation(estate, 2, 0);

		EXPECT_EQ(RelationGetRelid(rel), kTable) << c.name;
		EXPECT_EQ(holds_access_share(kTable), c.locks) << c.name;
		ExecCloseScanRelation(rel);
		/* closing keeps the lock until the transaction ends */
		EXPECT_EQ(holds_access_share(kTable), c.locks) << c.name;
		FreeExecutorState(estate);
		abort();
	}
}

TEST_F(ExecScanRelationTest, UnpopulatedMaterializedView)
{
	const struct
	{
		const char *name;
		int32		eflags;
		bool		refused;
	}			cases[] = {
		{"read", 0, true},
		{"read backward", XFLAG_BACKWARD, true},
		{"explain only", XFLAG_EXPLAIN_ONLY, false},
		{"without data", XFLAG_WITH_NO_DATA, false},
	};

	begin();
	for (const auto &c : cases)
	{
		ExecutorState *estate = CreateExecutorState();

		estate->range_table = lappend(NIL, relation_entry(kMatview));

		Relation	rel = nullptr;
		CaughtError e = catch_error([&] { rel = ExecOpenScanRelation(estate, 1, c.eflags); });

		EXPECT_EQ(e.raised, c.refused) << c.name;
		if (c.refused)
		{
			EXPECT_EQ(e.message, "materialized view \"unfilled\" has not been populated") << c.name;
			EXPECT_EQ(e.hint, "Use the REFRESH MATERIALIZED VIEW command.") << c.name;
			EXPECT_EQ(e.sqlerrcode, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE) << c.name;
		}
		else
		{
			ASSERT_NE(rel, nullptr) << c.name;
			ExecCloseScanRelation(rel);
		}
		FreeExecutorState(estate);
	}

	/* a table always holds data */
	ExecutorState *estate = CreateExecutorState();

	estate->range_table = lappend(NIL, relation_entry(kTable));
	ExecCloseScanRelation(ExecOpenScanRelation(estate, 1, 0));
	FreeExecutorState(estate);
	commit();
}
