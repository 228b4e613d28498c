/*
 * relcache_test.cpp
 *	  The relation cache: entries of relations being created and what the
 *	  end of a (sub)transaction does with them (the list of 32 and its
 *	  overflow, leaked references), discarding and closing entries by OID.
 */
#include "vq_test.h"
#include "guc_test_support.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"

#include "../../access/transam/wal_buffer_support.h"

#include <string>
#include <vector>

#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/resowner.h"

namespace
{

constexpr Oid kDb = 5;
constexpr Oid kFirstRel = 16384;

class RelCacheLocalTest : public WalTest, protected VqTestTransactions
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		ShmemVariableCache->nextXid = 5 * 32768;
		ShmemVariableCache->latestCompletedXid = 5 * 32768 - 1;
		InitProcess();
		InitProcessPhase2();
		vq_test_become_session(kDb, false);
		owner_ = CurrentResourceOwner;
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		for (Oid relid : made_)
		{
			Relation	rel = RelationCacheLookup(relid);

			if (rel != nullptr)
			{
				rel->refCount = 0;
				rel->createSubid = InvalidSubTransactionId;
				RelationForgetRelation(relid);
			}
		}
		LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	/* The entry of a new two-column table, its reference dropped again. */
	Relation make(Oid relid, const char *name = "t")
	{
		TupleDesc	desc = CreateTemplateTupleDesc(2, false);

		TupleDescInitEntry(desc, 1, "a", type_oid::int4, -1, 0);
		TupleDescInitEntry(desc, 2, "b", type_oid::text, -1, 0);
		desc->attrs[0]->attnotnull = true;

		Relation	rel = RelationBuildLocalRelation(name, 2200, desc, relid, relid, InvalidOid, false, false,
													 RELPERSISTENCE_PERMANENT, RELKIND_RELATION);

		FreeTupleDesc(desc);
		RelationClose(rel);
		made_.push_back(relid);
		return rel;
	}

	std::vector<Oid> made_;
};

TEST_F(RelCacheLocalTest, NewEntryTakesItsDescriptorAndMarks)
{
	begin();
	Relation	rel = make(kFirstRel, "fresh");

	EXPECT_EQ(RelationIdGetRelation(kFirstRel), rel);
	EXPECT_EQ(rel->refCount, 1);
	EXPECT_TRUE(rel->isValid);
	EXPECT_FALSE(rel->isNailed);
	EXPECT_EQ(rel->createSubid, GetCurrentSubTransactionId());
	EXPECT_STREQ(RelationGetRelationName(rel), "fresh");
	EXPECT_EQ(rel->tupleDesc->tdrefcount, 1);
	EXPECT_EQ(rel->tupleDesc->attrs[0]->attrelid, kFirstRel);
	ASSERT_NE(rel->tupleDesc->constr, nullptr);
	EXPECT_TRUE(rel->tupleDesc->constr->has_not_null);
	EXPECT_EQ(rel->fileLocator.relNode, kFirstRel);
	RelationClose(rel);
	commit();
	EXPECT_EQ(rel->createSubid, InvalidSubTransactionId);
}

/* What the end of the creating transaction leaves of the entries. */
TEST_F(RelCacheLocalTest, EndOfTransactionKeepsOrDiscardsNewEntries)
{
	struct
	{
		const char *what;
		int			count;		/* relations created in the transaction */
		bool		commit;
		bool		leak;		/* the first keeps a reference past the end */
		int			kept;		/* entries left */
	} cases[] = {
		{"commit", 3, true, false, 3},
		{"abort", 3, false, false, 0},
		{"abort with a leaked reference", 3, false, true, 1},
		{"33 committed: the list overflows", 33, true, false, 33},
		{"33 aborted: the list overflows", 33, false, false, 0},
		{"33 aborted, one leaked", 33, false, true, 1},
	};
	Oid			next = kFirstRel;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		ReportRecorder log;
		std::vector<Oid> ids;
		Relation	leaked = nullptr;

		begin();
		for (int i = 0; i < c.count; i++)
			ids.push_back(make(next++)->relId);
		if (c.leak)
		{
			/* A reference outside the transaction's resource owner outlives its end. */
			leaked = RelationCacheLookup(ids[0]);
			leaked->refCount++;
		}
		if (c.commit)
			commit();
		else
			abort();

		int			kept = 0;

		for (Oid id : ids)
		{
			Relation	rel = RelationCacheLookup(id);

			if (rel == nullptr)
				continue;
			kept++;
			EXPECT_EQ(rel->createSubid, InvalidSubTransactionId);
		}
		EXPECT_EQ(kept, c.kept);
		std::vector<std::string> warnings = log.messages_at(WARNING);

		if (c.leak)
		{
			ASSERT_EQ(warnings.size(), 1u);
			EXPECT_EQ(warnings[0], "cannot remove relcache entry for \"t\" because it has nonzero refcount");
			leaked->refCount--;
		}
		else
			EXPECT_TRUE(warnings.empty());
	}
}

TEST_F(RelCacheLocalTest, EndOfSubtransactionMovesOrDiscardsNewEntries)
{
	struct
	{
		const char *what;
		bool		commit;
		bool		kept;
	} cases[] = {
		{"committed subtransaction: the parent owns it", true, true},
		{"aborted subtransaction", false, false},
	};
	Oid			next = kFirstRel;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		begin();
		SubTransactionId parent = GetCurrentSubTransactionId();

		vq_test_begin_subtransaction();
		Oid			id = make(next++)->relId;
		Relation	rel = RelationCacheLookup(id);

		ASSERT_NE(rel, nullptr);
		EXPECT_NE(rel->createSubid, parent);
		vq_test_end_subtransaction(c.commit);
		rel = RelationCacheLookup(id);
		EXPECT_EQ(rel != nullptr, c.kept);
		if (rel != nullptr)
		{
			EXPECT_EQ(rel->createSubid, parent);
		}
		commit();
	}
}

TEST_F(RelCacheLocalTest, ForgetRefusesAnOpenRelation)
{
	begin();
	make(kFirstRel);
	commit();

	begin();
	Relation	rel = RelationIdGetRelation(kFirstRel);

	ASSERT_NE(rel, nullptr);
	EXPECT_EQ(catch_error([] { RelationForgetRelation(kFirstRel); }).message,
			  "relation " + std::to_string(kFirstRel) + " is still open");
	EXPECT_EQ(RelationCacheLookup(kFirstRel), rel);
	RelationClose(rel);
	RelationForgetRelation(kFirstRel);
	EXPECT_EQ(RelationCacheLookup(kFirstRel), nullptr);
	/* A missing entry is nothing to forget. */
	RelationForgetRelation(kFirstRel);
	commit();
}

TEST_F(RelCacheLocalTest, CloseSmgrByOidClosesTheEntrysHandle)
{
	begin();
	Relation	rel = make(kFirstRel);

	RelationOpenSmgr(rel);
	ASSERT_NE(rel->storage, nullptr);
	RelationCloseSmgrByOid(kFirstRel);
	EXPECT_EQ(rel->storage, nullptr);
	RelationCloseSmgrByOid(kFirstRel + 1);
	commit();
}

}								/* namespace */
