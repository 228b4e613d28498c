/*
 * rule_two_process_test.cpp
 *	  Rules between two sessions of one cluster: a rule committed by one
 *	  process rewrites the other's next statement on a table the other has
 *	  already used; and a table that another process gave a row after this
 *	  one's repeatable-read snapshot is not turned into a view (the check
 *	  for rows looks with a snapshot taken after the table is locked, so the
 *	  row is not destroyed with the table's storage).  Each step waits for
 *	  the other process through a board in shared memory.
 */
#include "../access/nbtree/btree_fixture.h"
#include "multiproc.h"

#include <atomic>
#include <string>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteHandler.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace
{

constexpr Oid kRuled = 40500;	/* "ruled": gets an INSTEAD NOTHING rule */
constexpr Oid kLate = 40501;	/* "late": empty when the converter's snapshot is taken */
constexpr Oid kAdmin = role_oid::bootstrap_superuser;
constexpr int kStepMs = 20000;

struct RuleBoard
{
	std::atomic<int> used;		/* the user has rewritten once */
	std::atomic<int> defined;	/* the definer has committed its rule */
	std::atomic<int> snapshot;	/* the converter holds its snapshot */
	std::atomic<int> inserted;	/* the inserter has committed its row */
};

RuleBoard *
board()
{
	return static_cast<RuleBoard *>(multiproc_shared_area());
}

void
become_session(bool write)
{
	if (write)
		vq_test_become_public_session(kAdmin, [] {
			for (auto [relid, name] : {std::pair{kRuled, "ruled"}, std::pair{kLate, "late"}})
				vq_test_catalog_add_table({.relid = relid, .name = name, .columns = {{"a", type_oid::int4}}});
		});
	else
		vq_test_become_public_session(kAdmin);
}

Node *
parsed(const char *sql)
{
	return static_cast<Node *>(lfirst(list_head(raw_parser(sql))));
}

/* How many queries the statement rewrites to, in a transaction of its own. */
int
rewritten_count(const char *sql)
{
	vq_test_start_command();
	PushActiveSnapshot(GetTransactionSnapshot());

	const int	count = list_length(QueryRewrite(parse_analyze(parsed(sql), sql, nullptr, 0)));

	PopActiveSnapshot();
	vq_test_commit_command();
	return count;
}

/* argv: none.  The tables. */
VQ_MULTIPROC_ROLE(rule_setup)
{
	become_session(true);
	return 0;
}

/* argv: none.  Rewrites an INSERT before and after the definer's commit. */
VQ_MULTIPROC_ROLE(rule_user)
{
	become_session(false);
	CHILD_CHECK(rewritten_count("INSERT INTO ruled VALUES (1)") == 1);
	board()->used = 1;
	CHILD_CHECK(poll_until([] { return board()->defined.load() != 0; }, kStepMs));
	/* The rule came after this process built its entry of the table; the statement sees it. */
	CHILD_CHECK(rewritten_count("INSERT INTO ruled VALUES (1)") == 0);
	return 0;
}

/* argv: none.  Defines the rule once the user has used the table. */
VQ_MULTIPROC_ROLE(rule_definer)
{
	const char *sql = "CREATE RULE nothing_in AS ON INSERT TO ruled DO INSTEAD NOTHING";

	become_session(false);
	CHILD_CHECK(poll_until([] { return board()->used.load() != 0; }, kStepMs));
	vq_test_start_command();
	(void) DefineRule(reinterpret_cast<RuleStmt *>(parsed(sql)), sql);
	vq_test_commit_command();
	board()->defined = 1;
	return 0;
}

/* argv: none.  Takes a repeatable-read snapshot of the empty table, then tries to make it a view. */
VQ_MULTIPROC_ROLE(view_converter)
{
	const char *sql = "CREATE RULE \"_RETURN\" AS ON SELECT TO late DO INSTEAD SELECT 1::int4 AS a";

	become_session(false);
	vq_test_start_command();
	XactIsoLevel = 2;	/* repeatable read */
	PushActiveSnapshot(GetTransactionSnapshot());
	board()->snapshot = 1;
	CHILD_CHECK(poll_until([] { return board()->inserted.load() != 0; }, kStepMs));

	const CaughtError err = catch_error([&] { (void) DefineRule(reinterpret_cast<RuleStmt *>(parsed(sql)), sql); });

	vq_test_abort_command();
	CHILD_CHECK(err.sqlerrcode == ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
	CHILD_CHECK(err.message == "could not convert table \"late\" to a view because it is not empty");

	/* The table and its row are still there. */
	vq_test_start_command();
	PushActiveSnapshot(GetTransactionSnapshot());

	Relation	rel = heap_open(kLate, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(rel, GetActiveSnapshot(), 0, nullptr);
	int			rows = 0;

	while (heap_getnext(scan, ForwardScanDirection) != nullptr)
		rows++;
	heap_endscan(scan);
	CHILD_CHECK(rel->classRow->relkind == 'r');
	relation_close(rel, AccessShareLock);
	PopActiveSnapshot();
	vq_test_commit_command();
	CHILD_CHECK(rows == 1);
	return 0;
}

/* argv: none.  Commits one row into the table once the converter holds its snapshot. */
VQ_MULTIPROC_ROLE(row_inserter)
{
	become_session(false);
	CHILD_CHECK(poll_until([] { return board()->snapshot.load() != 0; }, kStepMs));
	vq_test_start_command();

	Relation	rel = heap_open(kLate, RowExclusiveLock);
	Datum		values[1] = {Int32GetDatum(7)};
	bool		nulls[1] = {false};

	simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), values, nulls));
	relation_close(rel, RowExclusiveLock);
	vq_test_commit_command();
	board()->inserted = 1;
	return 0;
}

class RuleTwoProcessTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		area_size_ = sizeof(RuleBoard);
		ASSERT_TRUE(StartClusterWal(kBtreeDb));
		StartRole("rule_setup");
		ASSERT_EQ(WaitOne(0).exit_code, 0);
	}
};

TEST_F(RuleTwoProcessTest, CommittedRuleRewritesTheOtherSessionsNextStatement)
{
	const int	user = StartRole("rule_user");
	const int	definer = StartRole("rule_definer");

	EXPECT_EQ(WaitOne(definer, 30000).exit_code, 0);
	EXPECT_EQ(WaitOne(user, 30000).exit_code, 0);
}

TEST_F(RuleTwoProcessTest, RowCommittedAfterTheSnapshotStillRefusesConversion)
{
	const int	converter = StartRole("view_converter");
	const int	inserter = StartRole("row_inserter");

	EXPECT_EQ(WaitOne(inserter, 30000).exit_code, 0);
	EXPECT_EQ(WaitOne(converter, 30000).exit_code, 0);
}

}								/* namespace */
