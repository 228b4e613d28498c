/*
 * namespace_lock_test.cpp
 *	  Relation lookup against another session's lock: with no-wait the
 *	  lookup fails at once naming the relation as written; waiting, it is
 *	  repeated when the holder gave the name to another relation meanwhile,
 *	  and the lock on the old one is let go.  Each step waits for the other
 *	  process through the lock status.
 */
#include "../access/nbtree/btree_fixture.h"
#include "multiproc.h"
#include "namespace_test_support.h"

#include <atomic>

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "nodes/makefuncs.h"
#include "parser/gramstmts.h"
#include "utils/errcodes.h"
#include "utils/guc.h"

namespace
{

constexpr Oid kFirst = 40300;	/* "t" at first */
constexpr Oid kSecond = 40301;	/* "u" at first, "t" after the rename */
constexpr Oid kAdmin = role_oid::bootstrap_superuser;

struct LockBoard
{
	std::atomic<int> locked;
	std::atomic<int> lookerDone;
};

LockBoard *
board()
{
	return static_cast<LockBoard *>(multiproc_shared_area());
}

void
become_session(bool write)
{
	if (write)
		vq_test_become_public_session(kAdmin, [] {
			for (auto [relid, name] : {std::pair{kFirst, "t"}, std::pair{kSecond, "u"}})
				vq_test_catalog_add_table({.relid = relid, .name = name, .columns = {{"c", type_oid::int4}}});
		});
	else
		vq_test_become_public_session(kAdmin);
}

/* The relation locks of processes: holding (wait false) or waiting for (wait true) relid. */
bool
lock_seen(Oid relid, bool wait, bool mine)
{
	LockData   *data = GetLockStatusData();

	for (int i = 0; i < data->nelements; i++)
	{
		const LockHolderInfo &h = data->locks[i];

		if (h.locktag.kind != LOCKTAG_RELATION || h.locktag.field2 != relid || (h.pid == MyProcPid) != mine)
			continue;
		if (wait ? h.waitLockMode != 0 : h.holdMask != 0)
			return true;
	}
	return false;
}

RangeVar *
rv(const char *schema, const char *rel)
{
	return makeRangeVar(schema != nullptr ? pstrdup(schema) : nullptr, pstrdup(rel), -1);
}

/* argv: none.  The tables t and u in public. */
VQ_MULTIPROC_ROLE(ns_setup)
{
	become_session(true);
	return 0;
}

/* argv: "rename" or "hold".  Holds t exclusively until the other process waits for it or is done. */
VQ_MULTIPROC_ROLE(ns_holder)
{
	const bool	rename = strcmp(argv[1], "rename") == 0;

	become_session(false);
	vq_test_start_command();
	LockRelationOid(kFirst, AccessExclusiveLock);
	board()->locked = 1;
	if (rename)
	{
		CHILD_CHECK(poll_until([] { return lock_seen(kFirst, true, false); }, 20000));
		/* While the other waits: t becomes t_old, and u becomes t. */
		vq_test_rename_relation(kFirst, "t_old");
		vq_test_rename_relation(kSecond, "t");
	}
	else
		CHILD_CHECK(poll_until([] { return board()->lookerDone.load() != 0; }, 20000));
	vq_test_commit_command();
	return 0;
}

/* argv: none.  No-wait lookups of a name whose relation the holder has locked. */
VQ_MULTIPROC_ROLE(ns_nowait_looker)
{
	become_session(false);
	CHILD_CHECK(poll_until([] { return board()->locked.load() != 0; }, 20000));

	const struct
	{
		const char *schema;
		const char *message;
	}			cases[] = {
		{nullptr, "could not obtain lock on relation \"t\""},
		{"public", "could not obtain lock on relation \"public.t\""},
	};

	for (const auto &c : cases)
	{
		vq_test_start_command();

		CaughtError err = catch_error(
			[&] { (void) RangeVarGetRelidExtended(rv(c.schema, "t"), AccessShareLock, false, true, nullptr, nullptr); });

		vq_test_abort_command();
		CHILD_CHECK(err.message == c.message);
		CHILD_CHECK(err.sqlerrcode == ERRCODE_LOCK_NOT_AVAILABLE);
	}
	/* A relation nobody holds is locked at once, no-wait or not. */
	vq_test_start_command();
	CHILD_CHECK(RangeVarGetRelidExtended(rv(nullptr, "u"), AccessShareLock, false, true, nullptr, nullptr) == kSecond);
	CHILD_CHECK(lock_seen(kSecond, false, true));
	vq_test_commit_command();
	board()->lookerDone = 1;
	return 0;
}

/* argv: none.  Waits for t; by then t names the other relation. */
VQ_MULTIPROC_ROLE(ns_waiting_looker)
{
	become_session(false);
	CHILD_CHECK(poll_until([] { return board()->locked.load() != 0; }, 20000));
	vq_test_start_command();

	std::vector<Oid> passes;
	const Oid	relid = RangeVarGetRelidExtended(
		rv(nullptr, "t"), AccessShareLock, false, false,
		[](const RangeVar *, Oid relId, Oid, void *arg) { static_cast<std::vector<Oid> *>(arg)->push_back(relId); },
		&passes);

	CHILD_CHECK(relid == kSecond);
	CHILD_CHECK(passes.size() >= 2 && passes.front() == kFirst && passes.back() == kSecond);
	CHILD_CHECK(lock_seen(kSecond, false, true));
	CHILD_CHECK(!lock_seen(kFirst, false, true));
	vq_test_commit_command();
	return 0;
}

class NamespaceLockTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		area_size_ = sizeof(LockBoard);
		ASSERT_TRUE(StartClusterWal(kBtreeDb));
		StartRole("ns_setup");
		ASSERT_EQ(WaitOne(0).exit_code, 0);
	}
};

TEST_F(NamespaceLockTest, NoWaitNamesTheRelationAsWritten)
{
	int			holder = StartRole("ns_holder", {"hold"});
	int			looker = StartRole("ns_nowait_looker");

	EXPECT_EQ(WaitOne(looker).exit_code, 0);
	EXPECT_EQ(WaitOne(holder).exit_code, 0);
}

TEST_F(NamespaceLockTest, RenamedDuringTheWaitIsLookedUpAgain)
{
	int			holder = StartRole("ns_holder", {"rename"});
	int			looker = StartRole("ns_waiting_looker");

	EXPECT_EQ(WaitOne(holder).exit_code, 0);
	EXPECT_EQ(WaitOne(looker).exit_code, 0);
}

}								/* namespace */
