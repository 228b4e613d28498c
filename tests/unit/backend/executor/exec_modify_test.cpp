/*
 * exec_modify_test.cpp
 *	  The table modification node and the re-check of updated rows, in one
 *	  session: the check of a plan's rows against the table's columns (on
 *	  plans changed after planning, as no analysed statement makes them),
 *	  the processed count and the OID of the last row, and the re-check
 *	  machinery on update chains this transaction made (following the
 *	  chain, refusing a wrong inserter, a deleted row or a version of the
 *	  running command, re-running the plan for the newest version and
 *	  reusing the recheck state for the next row).
 */
#include "vq_analysis_harness.h"
#include "vq_test_utility.h"

#include <cstdio>
#include <functional>
#include <string>

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execMain.h"
#include "executor/execRecheck.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "tcop/dest.h"
#include "tcop/querydesc.h"
#include "utils/combocid.h"
#include "utils/lsyscache_rels.h"
#include "utils/snapmgr.h"

namespace
{

class ExecModifyTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		vq_test_run_utility("CREATE TABLE m (a int4, b int4)");
	}

	/* A statement whose effects the next one sees. */
	std::string step(const char *sql)
	{
		std::string result = execute_statement(sql);

		CommandCounterIncrement();
		return result;
	}

	/* The locator of the one visible row of m with that value of a. */
	ItemPointerData ctid_of(int a)
	{
		const std::string text = execute_statement(("SELECT ctid FROM m WHERE a = " + std::to_string(a)).c_str());
		unsigned	block = 0;
		unsigned	offset = 0;
		ItemPointerData tid;

		EXPECT_EQ(std::sscanf(text.c_str(), "ctid:tid\n(%u,%u)", &block, &offset), 2) << text;
		ItemPointerSet(&tid, block, static_cast<OffsetNumber>(offset));
		return tid;
	}

	/* The inserting transaction of that row (each statement of the fixture runs in a subtransaction). */
	TransactionId xmin_of(int a)
	{
		const std::string text = execute_statement(("SELECT xmin FROM m WHERE a = " + std::to_string(a)).c_str());
		unsigned	xid = 0;

		EXPECT_EQ(std::sscanf(text.c_str(), "xmin:xid\n%u", &xid), 1) << text;
		return xid;
	}

	/*
	 * Plans sql, lets change() alter the plan, and runs it; the processed
	 * count, or the error report.  last_oid, when given, receives the
	 * executor's OID of the last inserted row.
	 */
	std::string run_changed(const char *sql, const std::function<void(PlannedStmt *)> &change,
							Oid *last_oid = nullptr)
	{
		std::function<std::string(PlannedStmt *)> show = [&](PlannedStmt *stmt) -> std::string {
			change(stmt);

			QueryDesc  *qd = CreateQueryDesc(stmt, sql, GetTransactionSnapshot(), nullptr, None_Receiver, nullptr, 0);

			ExecutorStart(qd, 0);
			ExecutorRun(qd, ForwardScanDirection, 0);

			const uint32 processed = qd->executor_state->processed_count;

			if (last_oid != nullptr)
				*last_oid = qd->executor_state->last_oid;
			ExecutorFinish(qd);
			ExecutorEnd(qd);
			FreeQueryDesc(qd);
			return "(processed " + std::to_string(processed) + ")";
		};

		return plan_statement(sql, show);
	}
};

/* The target list of the node's first subplan. */
List *&
subplan_targets(PlannedStmt *stmt)
{
	auto	   *modify = reinterpret_cast<ModifyTable *>(stmt->planTree);

	return static_cast<Plan *>(list_nth(modify->plans, 0))->targetlist;
}

Const *
entry_const(PlannedStmt *stmt, int index)
{
	auto	   *entry = static_cast<TargetEntry *>(list_nth(subplan_targets(stmt), index));

	return reinterpret_cast<Const *>(entry->expr);
}

}								/* namespace */

/*
 * td(a int4, gone int4 dropped, c text): the analyser gives the dropped
 * column a null; a plan that does otherwise is refused before any row.
 */
TEST_F(ExecModifyTest, PlanRowsMustFitTheTable)
{
	make_case_tables();

	const char *mismatch = "ERROR 42804: table row type and query-specified row type do not match\nDETAIL: ";
	struct Case
	{
		const char *name;
		std::function<void(PlannedStmt *)> change;
		std::string expected;
	};
	const Case	cases[] = {
		{"as planned", [](PlannedStmt *) {}, "(processed 1)"},
		{"a value for the dropped column",
		 [](PlannedStmt *stmt) {
			 entry_const(stmt, 1)->constisnull = false;
			 entry_const(stmt, 1)->constvalue = Int32GetDatum(5);
		 },
		 std::string(mismatch) + "Query provides a value for a dropped column at ordinal position 2."},
		{"another type", [](PlannedStmt *stmt) { entry_const(stmt, 0)->consttype = type_oid::int8; },
		 std::string(mismatch) + "Table has type integer at ordinal position 1, but query expects bigint."},
		{"a column too many",
		 [](PlannedStmt *stmt) {
			 List	   *&targets = subplan_targets(stmt);

			 targets = lappend(targets, makeTargetEntry(reinterpret_cast<Expr *>(entry_const(stmt, 0)), 4,
														nullptr, false));
		 },
		 std::string(mismatch) + "Query has too many columns."},
		{"a column too few",
		 [](PlannedStmt *stmt) {
			 List	   *&targets = subplan_targets(stmt);

			 targets = list_truncate(list_copy(targets), 2);
		 },
		 std::string(mismatch) + "Query has too few columns."},
		/* A junk column makes the node filter the rows before storing them. */
		{"a junk column",
		 [](PlannedStmt *stmt) {
			 List	   *&targets = subplan_targets(stmt);

			 targets = lappend(list_copy(targets),
							   makeTargetEntry(reinterpret_cast<Expr *>(entry_const(stmt, 0)), 4,
											   const_cast<char *>("sortkey"), true));
		 },
		 "(processed 1)"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(run_changed("INSERT INTO td VALUES (1, 'x')", c.change), c.expected) << c.name;
	EXPECT_EQ(execute_statement("SELECT a, c FROM td"), "a:integer | c:text\n1 | x\n1 | x");
}

/* The node counts only the rows it changed; the last inserted OID is that of a single row. */
TEST_F(ExecModifyTest, CountsAndTheLastOid)
{
	vq_test_run_utility("CREATE TABLE wo (n int4) WITH OIDS");
	EXPECT_EQ(step("INSERT INTO m VALUES (1, 1), (2, 2), (3, 3)"), "(processed 3)");
	EXPECT_EQ(step("UPDATE m SET b = b + 1 WHERE a >= 2"), "(processed 2)");
	EXPECT_EQ(step("UPDATE m SET b = 0 WHERE a > 9"), "(processed 0)");
	EXPECT_EQ(step("DELETE FROM m WHERE b = 4"), "(processed 1)");
	EXPECT_EQ(execute_statement("SELECT a, b FROM m"), "a:integer | b:integer\n1 | 1\n2 | 3");

	Oid			last_oid = InvalidOid;

	EXPECT_EQ(run_changed("INSERT INTO wo VALUES (7)", [](PlannedStmt *) {}, &last_oid), "(processed 1)");
	CommandCounterIncrement();
	EXPECT_NE(last_oid, InvalidOid);
	const std::string same = "SELECT oid = " + std::to_string(last_oid) + " AS same FROM wo";

	EXPECT_EQ(execute_statement(same.c_str()), "same:boolean\nt");
}

/*
 * The update chain this transaction made: a row updated by an earlier
 * command leads to its newest version; a deleted one, one with another
 * inserter, and one made by the running command lead nowhere.
 */
TEST_F(ExecModifyTest, FetchFollowsTheUpdateChain)
{
	step("INSERT INTO m VALUES (1, 10), (2, 20)");

	const ItemPointerData first = ctid_of(1);
	const ItemPointerData second = ctid_of(2);
	const TransactionId inserter = xmin_of(1);

	step("UPDATE m SET b = 11 WHERE a = 1");
	step("UPDATE m SET b = 12 WHERE a = 1");
	step("DELETE FROM m WHERE a = 2");

	const ItemPointerData newest = ctid_of(1);
	const TransactionId updater = xmin_of(1);
	Relation	rel = heap_open(get_relname_relid("m", namespace_oid::public_), NoLock);
	ExecutorState *estate = CreateExecutorState();

	estate->output_command_id = GetCurrentCommandId(true);

	struct Case
	{
		const char *name;
		ItemPointerData tid;
		TransactionId prior_xmax;
		bool		found;
	};
	const Case	cases[] = {
		{"two updates away", first, inserter, true},
		{"the newest itself", newest, updater, true},
		{"another inserter", first, FrozenTransactionId, false},
		{"not the newest's inserter", newest, inserter, false},
		{"deleted", second, inserter, false},
	};

	for (const Case &c : cases)
	{
		ItemPointerData tid = c.tid;
		HeapTuple	copy = EvalPlanQualFetch(estate, rel, RowLockUpdate, &tid, c.prior_xmax);

		ASSERT_EQ(copy != nullptr, c.found) << c.name;
		if (copy == nullptr)
			continue;
		EXPECT_TRUE(ItemPointerEquals(&copy->t_self, &newest)) << c.name;
		EXPECT_TRUE(ItemPointerEquals(&tid, &c.tid)) << c.name << ": the caller's locator is left alone";
	}

	/* The statement that made the newest version does not see it again. */
	estate->output_command_id = HeapTupleHeaderGetCmin(
		[&]() {
			ItemPointerData tid = newest;
			HeapTuple	copy = EvalPlanQualFetch(estate, rel, RowLockUpdate, &tid, updater);

			return copy->t_data;
		}());

	ItemPointerData tid = first;

	EXPECT_EQ(EvalPlanQualFetch(estate, rel, RowLockUpdate, &tid, inserter), nullptr);

	FreeExecutorState(estate);
	relation_close(rel, NoLock);
}

/*
 * The recheck runs the UPDATE's subplan (a scan of m with its WHERE
 * clause) for the newest version of a row: a version that still
 * qualifies comes out, one that no longer does gives no row, and the
 * second recheck reuses the state the first one built.
 */
TEST_F(ExecModifyTest, RecheckRunsThePlanForTheNewestVersion)
{
	step("INSERT INTO m VALUES (1, 10), (2, 20)");

	const ItemPointerData old1 = ctid_of(1);
	const ItemPointerData old2 = ctid_of(2);
	const TransactionId inserter = xmin_of(1);

	step("UPDATE m SET b = b + 1");
	step("UPDATE m SET b = 1 WHERE a = 2");

	const ItemPointerData new1 = ctid_of(1);
	const ItemPointerData new2 = ctid_of(2);
	std::string seen;

	std::function<std::string(PlannedStmt *)> show = [&](PlannedStmt *stmt) -> std::string {
		auto	   *modify = reinterpret_cast<ModifyTable *>(stmt->planTree);
		ExecutorState *estate = CreateExecutorState();

		estate->range_table = stmt->rtable;
		estate->planned_stmt = stmt;
		estate->snapshot = GetTransactionSnapshot();
		estate->output_command_id = GetCurrentCommandId(true);
		estate->internal_params = palloc0_array<ParamExecValue>(stmt->nParamExec);

		Relation	rel = heap_open(get_relname_relid("m", namespace_oid::public_), NoLock);
		RecheckState recheck;

		EvalPlanQualInit(&recheck, estate, static_cast<Plan *>(list_nth(modify->plans, 0)), NIL, modify->epqParam);

		const struct
		{
			ItemPointerData tid;
			ItemPointerData newest;
		}			rows[] = {{old1, new1}, {old2, new2}, {old1, new1}};
		ExecutorState *first_state = nullptr;

		for (const auto &row : rows)
		{
			ItemPointerData tid = row.tid;
			TupleTableSlot *slot = EvalPlanQual(estate, &recheck, rel, 1, RowLockUpdate, &tid, inserter);

			EXPECT_TRUE(ItemPointerEquals(&tid, &row.newest));
			if (first_state == nullptr)
				first_state = recheck.executor_state;
			EXPECT_EQ(recheck.executor_state, first_state) << "the recheck state is built once";
			EXPECT_EQ(EvalPlanQualGetTuple(&recheck, 1), nullptr) << "the substitute goes after the recheck";
			if (slot == nullptr || slot->is_empty)
			{
				seen += "none;";
				continue;
			}

			bool		isnull;

			seen += std::to_string(DatumGetInt32(slot_getattr(slot, 2, &isnull))) + ";";
		}
		EvalPlanQualEnd(&recheck);
		EXPECT_EQ(recheck.executor_state, nullptr);
		relation_close(rel, NoLock);
		FreeExecutorState(estate);
		return std::string();
	};

	/* The subplan's first column is the new b (b * 2), the plan's WHERE is b > 5. */
	EXPECT_EQ(plan_statement("UPDATE m SET b = b * 2 WHERE b > 5", show), "");
	EXPECT_EQ(seen, "22;none;22;");
}
