/*
 * catalog_writer_test.cpp
 *	  The catalog writers on the test cluster: relation files created and
 *	  removed with their transactions (pending deletes, subtransactions,
 *	  prepare, truncation and its replay), new file numbers free on disk
 *	  and in vq_class, plain tables created and dropped with their class,
 *	  column and row-type rows, and type rows (shells, completion, array
 *	  names, renaming).
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_storage.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "access/heapam.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "catalog/catalog.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/storage.h"
#include "catalog/toasting.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "common/relpath.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "storage/fd_fault.h"
#include "storage/itemptr.h"
#include "storage/procarray.h"
#include "storage/smgr.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

constexpr Oid kDb = kVqClusterDb;
constexpr Oid kPublic = namespace_oid::public_;

RelFileNode
node(Oid relNode)
{
	return {1663, kDb, relNode};
}

/*
 * The main fork of a removed permanent relation is emptied at once and
 * unlinked after the next checkpoint (so that its number is not reused
 * before then); the checkpoint's end is run here before looking.
 */
bool
fork_exists(Oid relNode, ForkId fork = MAIN_FORKNUM, BackendId backend = InvalidBackendId)
{
	smgrpreckpt();
	smgrpostckpt();

	char	   *path = relpathbackend(node(relNode), backend, fork);
	const bool	exists = access(path, F_OK) == 0;

	pfree(path);
	return exists;
}

class CatalogWriterTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		ensure_storage_manager();
		CurrentResourceOwner = owner_;
	}
	void TearDown() override
	{
		fd_fault_clear();
		vq_xlog_insert_hook = nullptr;
		VqClusterSessionTest::TearDown();
	}

	/* Schedules the file's removal at commit, as dropping its relation does. */
	static void drop(Oid relNode)
	{
		/* Removal at commit is written in the commit record, which needs an id. */
		(void) GetCurrentTransactionId();

		Relation	rel = CreateFakeRelcacheEntry(node(relNode));

		RelationDropStorage(rel);
		FreeFakeRelcacheEntry(rel);
	}

	/* The relation files due for removal at commit or abort, by file number. */
	static std::set<Oid> pending(bool atCommit)
	{
		RelFileNode *rels;
		const int	n = smgrGetPendingDeletes(atCommit, &rels);
		std::set<Oid> out;

		for (int i = 0; i < n; i++)
			out.insert(rels[i].relNode);
		return out;
	}
};

TEST_F(CatalogWriterTest, FilesLiveAndDieWithTheirTransactions)
{
	/* Files to drop later, committed first. */
	vq_test_start_command();
	RelationCreateStorage(node(40010), RELPERSISTENCE_PERMANENT);
	RelationCreateStorage(node(40011), RELPERSISTENCE_PERMANENT);
	{
		SMgrRelation srel = smgropen(node(40010), InvalidBackendId);

		for (ForkId f : {FSM_FORKNUM, VISIBILITYMAP_FORKNUM, INIT_FORKNUM})
			smgrcreate(srel, f, false);
	}
	vq_test_commit_command();
	ASSERT_TRUE(fork_exists(40010) && fork_exists(40010, INIT_FORKNUM) && fork_exists(40011));

	const struct
	{
		const char *what;
		void		(*work)();
		bool		commit;
		std::vector<Oid> present;
		std::vector<Oid> absent;
	} cases[] = {
		{"created, rolled back", [] { RelationCreateStorage(node(40001), RELPERSISTENCE_PERMANENT); }, false, {},
		 {40001}},
		{"created, committed", [] { RelationCreateStorage(node(40002), RELPERSISTENCE_PERMANENT); }, true,
		 {40002}, {}},
		{"dropped, rolled back", [] { drop(40011); }, false, {40011}, {}},
		{"created and dropped, committed",
		 [] {
			 RelationCreateStorage(node(40003), RELPERSISTENCE_PERMANENT);
			 drop(40003);
		 },
		 true, {}, {40003}},
		{"created and dropped, rolled back",
		 [] {
			 RelationCreateStorage(node(40004), RELPERSISTENCE_UNLOGGED);
			 drop(40004);
		 },
		 false, {}, {40004}},
		{"dropped, committed", [] { drop(40010); }, true, {}, {40010}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_start_command();
		c.work();
		if (c.commit)
			vq_test_commit_command();
		else
			vq_test_abort_command();
		for (Oid f : c.present)
			EXPECT_TRUE(fork_exists(f)) << f;
		for (Oid f : c.absent)
			EXPECT_FALSE(fork_exists(f)) << f;
	}
	/* Every fork of a dropped relation goes. */
	for (ForkId f : {FSM_FORKNUM, VISIBILITYMAP_FORKNUM, INIT_FORKNUM})
		EXPECT_FALSE(fork_exists(40010, f)) << f;
}

TEST_F(CatalogWriterTest, PendingDeletesFollowSubtransactionsAndSkipTemporaryFiles)
{
	vq_test_start_command();
	RelationCreateStorage(node(40020), RELPERSISTENCE_PERMANENT);
	RelationCreateStorage(node(40021), RELPERSISTENCE_TEMP);
	drop(40099);
	EXPECT_EQ(pending(false), (std::set<Oid>{40020}));
	EXPECT_EQ(pending(true), (std::set<Oid>{40099}));
	EXPECT_TRUE(fork_exists(40021, MAIN_FORKNUM, MyBackendId));

	/* A rolled-back subtransaction removes its file at once; the parent's stay. */
	vq_test_begin_subtransaction("a");
	RelationCreateStorage(node(40022), RELPERSISTENCE_PERMANENT);
	/* The subtransaction's own record lists only its own files. */
	EXPECT_EQ(pending(false), (std::set<Oid>{40022}));
	vq_test_end_subtransaction(false);
	EXPECT_FALSE(fork_exists(40022));
	EXPECT_TRUE(fork_exists(40020));

	/* A released one hands its files to the parent. */
	vq_test_begin_subtransaction("b");
	RelationCreateStorage(node(40023), RELPERSISTENCE_PERMANENT);
	vq_test_end_subtransaction(true);
	EXPECT_TRUE(fork_exists(40023));
	EXPECT_EQ(pending(false), (std::set<Oid>{40020, 40023}));

	vq_test_abort_command();
	for (Oid f : {40020u, 40023u})
		EXPECT_FALSE(fork_exists(f)) << f;
	/* Never WAL-logged, but removed all the same. */
	EXPECT_FALSE(fork_exists(40021, MAIN_FORKNUM, MyBackendId));
}

TEST_F(CatalogWriterTest, PrepareHandsThePendingDeletesOver)
{
	vq_test_start_command();
	RelationCreateStorage(node(40030), RELPERSISTENCE_PERMANENT);
	PostPrepare_smgr();
	EXPECT_TRUE(pending(false).empty());
	vq_test_abort_command();
	/* The prepared transaction's own end removes it; this one's abort does not. */
	EXPECT_TRUE(fork_exists(40030));
}

TEST_F(CatalogWriterTest, TruncationLogsFirstAndFlushesWhenTheMapsExist)
{
	static std::vector<std::pair<uint8, WalPosition>> records;

	vq_xlog_insert_hook = [](RmgrId rmid, uint8 info, WalPosition end) {
		if (rmid == RM_SMGR_ID)
			records.emplace_back(info, end);
	};

	const struct
	{
		const char *what;
		Oid			relNode;
		char		persistence;
		bool		fsm;
	} cases[] = {
		{"permanent with a free-space map", 40040, RELPERSISTENCE_PERMANENT, true},
		{"permanent without maps", 40041, RELPERSISTENCE_PERMANENT, false},
		{"unlogged with a free-space map", 40042, RELPERSISTENCE_UNLOGGED, true},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_start_command();
		RelationCreateStorage(node(c.relNode), c.persistence);

		Relation	rel = CreateFakeRelcacheEntry(node(c.relNode));

		rel->classRow->relpersistence = c.persistence;
		RelationOpenSmgr(rel);

		char		page[BLCKSZ] = {};

		for (BlockNumber b = 0; b < 3; b++)
			smgrextend(rel->storage, MAIN_FORKNUM, b, page, true);
		if (c.fsm)
			smgrcreate(rel->storage, FSM_FORKNUM, false);

		records.clear();
		RelationTruncate(rel, 1);
		RelationOpenSmgr(rel);
		EXPECT_EQ(smgrnblocks(rel->storage, MAIN_FORKNUM), 1u);

		if (c.persistence == RELPERSISTENCE_PERMANENT)
		{
			ASSERT_EQ(records.size(), 1u);
			EXPECT_EQ(records[0].first, XLOG_SMGR_TRUNCATE);
			if (c.fsm)
			{
				EXPECT_GE(GetFlushRecPtr(), records[0].second);
			}
		}
		else
			EXPECT_TRUE(records.empty());
		FreeFakeRelcacheEntry(rel);
		vq_test_commit_command();
	}
}

/* A storage record with its data, as replay hands it over. */
std::vector<char>
storage_record(uint8 info, const std::vector<uint32> &words)
{
	std::vector<char> buf(SizeOfWalRecordHeader + 4 * words.size(), 0);
	auto	   *hdr = reinterpret_cast<WalRecordHeader *>(buf.data());

	hdr->xl_rmid = RM_SMGR_ID;
	hdr->xl_info = info;
	hdr->xl_len = static_cast<uint32>(4 * words.size());
	hdr->xl_tot_len = static_cast<uint32>(buf.size());
	memcpy(buf.data() + SizeOfWalRecordHeader, words.data(), 4 * words.size());
	return buf;
}

TEST_F(CatalogWriterTest, ReplayCreatesAndTruncates)
{
	std::vector<char> create = storage_record(XLOG_SMGR_CREATE, {1663, kDb, 40050, INIT_FORKNUM});

	smgr_redo(GetXLogInsertRecPtr(), reinterpret_cast<WalRecordHeader *>(create.data()));
	EXPECT_TRUE(fork_exists(40050, INIT_FORKNUM));
	/* An existing file is accepted. */
	smgr_redo(GetXLogInsertRecPtr(), reinterpret_cast<WalRecordHeader *>(create.data()));
	EXPECT_TRUE(fork_exists(40050, INIT_FORKNUM));

	SMgrRelation srel = smgropen(node(40051), InvalidBackendId);
	char		page[BLCKSZ] = {};

	smgrcreate(srel, MAIN_FORKNUM, false);
	for (BlockNumber b = 0; b < 4; b++)
		smgrextend(srel, MAIN_FORKNUM, b, page, true);

	std::vector<char> truncate = storage_record(XLOG_SMGR_TRUNCATE, {2, 1663, kDb, 40051});

	smgr_redo(GetXLogInsertRecPtr(), reinterpret_cast<WalRecordHeader *>(truncate.data()));
	srel = smgropen(node(40051), InvalidBackendId);
	EXPECT_EQ(smgrnblocks(srel, MAIN_FORKNUM), 2u);

	/* A truncation of a file that is gone makes an empty one to go on with. */
	std::vector<char> missing = storage_record(XLOG_SMGR_TRUNCATE, {0, 1663, kDb, 40052});

	smgr_redo(GetXLogInsertRecPtr(), reinterpret_cast<WalRecordHeader *>(missing.data()));
	EXPECT_TRUE(fork_exists(40052));
}

TEST_F(CatalogWriterTest, NewFileNumbersAreFreeAsFilesAndAsClassRows)
{
	vq_test_start_command();
	/* A class row of OID 40101 without a file; a file 40100 without a class row. */
	vq_test_catalog_add_table({.relid = 40101, .name = "has_row", .columns = {{"a", type_oid::int4}},
							   .create_storage = false});
	CommandCounterIncrement();
	/* Its file was made (and listed) by the writers and removed again: no longer listed either. */
	smgr_unlist_files();
	RelationCreateStorage(node(40100), RELPERSISTENCE_PERMANENT);
	/* A number whose file a committing drop has not removed yet is not free, the file gone or not. */
	const RelFileNode dropped = node(40105);

	smgr_list_dropped_files(GetTopTransactionId(), 1, &dropped);

	Relation	vq_class = heap_open(relation_oid::vq_class, AccessShareLock);
	const struct
	{
		const char *what;
		Oid			next;		/* the OID counter's next value */
		Relation	classes;
		char		persistence;
		Oid			expected;
	} cases[] = {
		{"a file of that number exists", 40100, nullptr, RELPERSISTENCE_PERMANENT, 40101},
		{"and then a class row", 40100, vq_class, RELPERSISTENCE_PERMANENT, 40102},
		/* Temporary files carry the backend in their names; that name is probed. */
		{"a temporary file", 40103, nullptr, RELPERSISTENCE_TEMP, 40104},
		{"not a permanent one", 40103, nullptr, RELPERSISTENCE_PERMANENT, 40103},
		{"listed for a drop", 40105, nullptr, RELPERSISTENCE_PERMANENT, 40106},
		{"a temporary file of a listed number", 40105, nullptr, RELPERSISTENCE_TEMP, 40105},
	};

	RelationCreateStorage(node(40103), RELPERSISTENCE_TEMP);
	for (const auto &c : cases)
	{
		ShmemVariableCache->nextOid = c.next;
		ShmemVariableCache->oidCount = 0;
		EXPECT_EQ(GetNewRelFileNode(0, c.classes, c.persistence), c.expected) << c.what;
	}

	/* Only a missing file makes a number free: any other failure to look is an error. */
	for (int err : {EACCES, EIO})
	{
		ShmemVariableCache->nextOid = 40110;
		ShmemVariableCache->oidCount = 0;
		fd_fault_arm(FdFaultOp::Open, 1, err, "/40110");
		CaughtError e = catch_error([] { (void) GetNewRelFileNode(0, nullptr, RELPERSISTENCE_PERMANENT); });

		fd_fault_clear();
		EXPECT_EQ(e.message, std::string("could not access file \"base/16384/40110\": ") + strerror(err));
	}

	EXPECT_EQ(catch_error([] { (void) GetNewRelFileNode(0, nullptr, 'x'); }).message, "invalid relpersistence: x");
	relation_close(vq_class, AccessShareLock);
	vq_test_abort_command();
}

/* A descriptor of int4 and text columns named as given (text with the default collation). */
TupleDesc
table_columns(const std::vector<std::pair<const char *, Oid>> &cols, bool hasoid = false)
{
	TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(cols.size()), hasoid);

	for (size_t i = 0; i < cols.size(); i++)
	{
		TupleDescInitEntry(desc, static_cast<int>(i + 1), cols[i].first, cols[i].second, -1, 0);
		TupleDescInitEntryCollation(desc, static_cast<int>(i + 1), type_is_collatable(cols[i].second) ? 100 : 0);
	}
	return desc;
}

Oid
create_table(const char *name, TupleDesc desc, char persistence = RELPERSISTENCE_PERMANENT)
{
	return heap_create_with_catalog(name, kPublic, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc, NIL,
									RELKIND_RELATION, persistence, false, false, true, 0, ONCOMMIT_NOOP, 0, true,
									false, false);
}

/* The column numbers of the relation's vq_attribute rows, ascending. */
std::vector<int> column_numbers(Oid relid)
{
	std::vector<int> out;

	vq_test_scan_catalog(relation_oid::vq_attribute, [&](HeapTuple tup, TupleDesc) {
		const auto *att =
			reinterpret_cast<const AttributeRecord *>(reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff);

		if (att->attrelid == relid)
			out.push_back(att->attnum);
	});
	std::sort(out.begin(), out.end());
	return out;
}

TEST_F(CatalogWriterTest, APlainTableIsCreatedAndDroppedWithItsRows)
{
	vq_test_start_command();

	const Oid	relid = create_table("t1", table_columns({{"a", type_oid::int4}, {"b", type_oid::text}}));

	vq_test_commit_command();

	EXPECT_GE(relid, FirstBootstrapObjectId);
	EXPECT_TRUE(fork_exists(relid));

	vq_test_start_command();
	/* Every catalog index has an entry for every new row. */
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
	EXPECT_EQ(get_relname_relid("t1", kPublic), relid);
	EXPECT_EQ(column_numbers(relid), (std::vector<int>{-7, -6, -5, -4, -3, -1, 1, 2}));

	/* The row type names the relation; no array type outside a running cluster. */
	const Oid	rowtype = GetSysCacheOid(TypeByNameSchema, CStringGetDatum("t1"), ObjectIdGetDatum(kPublic));

	ASSERT_NE(rowtype, InvalidOid);

	HeapTuple	typtup = SearchSysCache(TypeByOid, ObjectIdGetDatum(rowtype));

	ASSERT_NE(typtup, nullptr);
	const auto *typ =
		reinterpret_cast<const FormData_vq_type *>(reinterpret_cast<char *>(typtup->t_data) + typtup->t_data->t_hoff);

	EXPECT_EQ(typ->typrelid, relid);
	EXPECT_EQ(typ->typtype, 'c');
	EXPECT_EQ(typ->typlen, -1);
	EXPECT_EQ(typ->typarray, InvalidOid);
	EXPECT_TRUE(typ->typisdefined);
	ReleaseSysCache(typtup);

	Relation	rel = relation_open(relid, AccessShareLock);

	EXPECT_EQ(rel->classRow->reltype, rowtype);
	EXPECT_EQ(rel->classRow->relowner, 10u);
	EXPECT_EQ(rel->classRow->relkind, 'r');
	EXPECT_EQ(rel->classRow->relnatts, 2);
	EXPECT_EQ(rel->classRow->relfrozenxid, RecentXmin);
	EXPECT_STREQ(rel->tupleDesc->attrs[1]->attname, "b");
	relation_close(rel, AccessShareLock);

	/* The name is taken now. */
	CaughtError dup = catch_error([] { (void) create_table("t1", table_columns({{"x", type_oid::int4}})); });

	EXPECT_EQ(dup.message, "relation \"t1\" already exists");
	EXPECT_EQ(dup.sqlerrcode, ERRCODE_DUPLICATE_TABLE);
	vq_test_abort_command();

	/*
	 * Removal, step by step as a drop does it (the test cluster has no
	 * inheritance or statistics catalog for the whole drop to clean):
	 * system columns, one system column, the files, the rows.
	 */
	vq_test_start_command();
	DeleteSystemAttributeTuples(relid);
	CommandCounterIncrement();
	EXPECT_EQ(column_numbers(relid), (std::vector<int>{1, 2}));
	vq_test_abort_command();

	vq_test_start_command();
	RemoveAttributeById(relid, -3);
	CommandCounterIncrement();
	EXPECT_EQ(column_numbers(relid), (std::vector<int>{-7, -6, -5, -4, -1, 1, 2}));
	EXPECT_EQ(catch_error([&] { RemoveAttributeById(relid, -3); }).message,
			  "cache lookup failed for attribute -3 of relation " + std::to_string(relid));
	vq_test_abort_command();

	vq_test_start_command();
	rel = relation_open(relid, AccessExclusiveLock);
	RelationDropStorage(rel);
	relation_close(rel, NoLock);
	RelationForgetRelation(relid);
	DeleteAttributeTuples(relid);
	DeleteRelationTuple(relid);
	EXPECT_TRUE(fork_exists(relid));	/* until commit */
	vq_test_commit_command();
	EXPECT_FALSE(fork_exists(relid));

	vq_test_start_command();
	EXPECT_EQ(get_relname_relid("t1", kPublic), InvalidOid);
	EXPECT_TRUE(column_numbers(relid).empty());
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
	vq_test_commit_command();

	vq_test_start_command();
	EXPECT_EQ(catch_error([&] { DeleteRelationTuple(relid); }).message,
			  "cache lookup failed for relation " + std::to_string(relid));
	vq_test_abort_command();
}

TEST_F(CatalogWriterTest, ARolledBackCreationLeavesNothing)
{
	vq_test_start_command();

	const Oid	relid = create_table("gone", table_columns({{"a", type_oid::int4}}));

	EXPECT_TRUE(fork_exists(relid));
	vq_test_abort_command();

	EXPECT_FALSE(fork_exists(relid));
	vq_test_start_command();
	EXPECT_EQ(get_relname_relid("gone", kPublic), InvalidOid);
	EXPECT_TRUE(column_numbers(relid).empty());
	vq_test_commit_command();
}

TEST_F(CatalogWriterTest, OidColumnsAndUnloggedTables)
{
	vq_test_start_command();

	const Oid	withoids = create_table("w", table_columns({{"a", type_oid::int4}}, true));
	const Oid	unlogged = create_table("u", table_columns({{"a", type_oid::int4}}), RELPERSISTENCE_UNLOGGED);

	vq_test_commit_command();

	vq_test_start_command();
	EXPECT_EQ(column_numbers(withoids), (std::vector<int>{-7, -6, -5, -4, -3, -2, -1, 1}));
	vq_test_commit_command();
	EXPECT_TRUE(fork_exists(unlogged));
	EXPECT_TRUE(fork_exists(unlogged, INIT_FORKNUM));

	/* A table with OIDs may not name a column oid. */
	vq_test_start_command();
	EXPECT_EQ(catch_error([] { (void) create_table("o", table_columns({{"oid", type_oid::int4}}, true)); }).message,
			  "column name \"oid\" conflicts with a system column name");
	vq_test_abort_command();
}

/* A by-value base type of 4 bytes, its array type as given. */
Oid
create_base_type(const char *name, Oid newoid = InvalidOid, Oid owner = role_oid::bootstrap_superuser, Oid elem = InvalidOid,
				 Oid array = InvalidOid)
{
	const bool	isarray = OidIsValid(elem);

	return TypeCreate(newoid, name, kPublic, InvalidOid, 0, owner, isarray ? -1 : 4, 'b', isarray ? 'A' : 'U',
					  false, ',', isarray ? 750 : 42, isarray ? 751 : 43, 0, 0, 0, 0, 0, elem, isarray, array,
					  InvalidOid, nullptr, nullptr, !isarray, 'i', isarray ? 'x' : 'p', -1, 0, false, InvalidOid);
}

const FormData_vq_type *
type_row(HeapTuple tup)
{
	return reinterpret_cast<const FormData_vq_type *>(reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff);
}

TEST_F(CatalogWriterTest, ShellsAreCompletedOnlyByTheirOwnerWithoutANewOid)
{
	vq_test_start_command();

	const Oid	shell = TypeShellMake("sh", kPublic, 10);

	CommandCounterIncrement();

	HeapTuple	tup = SearchSysCacheCopy(TypeByOid, ObjectIdGetDatum(shell));

	ASSERT_NE(tup, nullptr);
	EXPECT_FALSE(type_row(tup)->typisdefined);
	EXPECT_EQ(type_row(tup)->typtype, 'p');
	EXPECT_EQ(type_row(tup)->typinput, 2398u);
	EXPECT_EQ(type_row(tup)->typoutput, 2399u);

	CaughtError notowner = catch_error([] { (void) create_base_type("sh", InvalidOid, 11); });

	EXPECT_EQ(notowner.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	EXPECT_EQ(notowner.message, "must be owner of type sh");
	EXPECT_EQ(catch_error([] { (void) create_base_type("sh", 40200); }).message,
			  "cannot assign new OID to existing shell type");

	EXPECT_EQ(create_base_type("sh"), shell);
	CommandCounterIncrement();
	tup = SearchSysCacheCopy(TypeByOid, ObjectIdGetDatum(shell));
	ASSERT_NE(tup, nullptr);
	EXPECT_TRUE(type_row(tup)->typisdefined);
	EXPECT_EQ(type_row(tup)->typlen, 4);
	EXPECT_EQ(type_row(tup)->typinput, 42u);

	CaughtError again = catch_error([] { (void) create_base_type("sh"); });

	EXPECT_EQ(again.message, "type \"sh\" already exists");
	EXPECT_EQ(again.sqlerrcode, ERRCODE_DUPLICATE_OBJECT);

	/* A forced OID is the new row's OID. */
	EXPECT_EQ(create_base_type("forced", 40201), 40201u);
	vq_test_abort_command();
}

TEST_F(CatalogWriterTest, ArrayTypeNamesTakeTheFirstFreeUnderscorePrefix)
{
	vq_test_start_command();
	EXPECT_STREQ(makeArrayTypeName("t", kPublic), "_t");
	(void) create_base_type("_t");
	CommandCounterIncrement();
	EXPECT_STREQ(makeArrayTypeName("t", kPublic), "__t");

	/* A 63-byte name loses its last byte to the underscore. */
	const std::string longname(63, 'n');

	EXPECT_EQ(std::string(makeArrayTypeName(longname.c_str(), kPublic)), "_" + std::string(62, 'n'));
	vq_test_abort_command();
}

TEST_F(CatalogWriterTest, RenamingATypeRenamesItsArrayAndMovingMakesRoom)
{
	vq_test_start_command();

	const Oid	elem = create_base_type("r1", 40300, 10, InvalidOid, 40301);
	const Oid	array = create_base_type("_r1", 40301, 10, 40300);

	CommandCounterIncrement();
	(void) create_base_type("taken");
	CommandCounterIncrement();

	/* A clash is refused before anything changes. */
	EXPECT_EQ(catch_error([&] { RenameTypeInternal(elem, "taken", kPublic); }).message,
			  "type \"taken\" already exists");

	RenameTypeInternal(elem, "r2", kPublic);
	CommandCounterIncrement();
	EXPECT_EQ(GetSysCacheOid(TypeByNameSchema, CStringGetDatum("r2"), ObjectIdGetDatum(kPublic)), elem);
	EXPECT_EQ(GetSysCacheOid(TypeByNameSchema, CStringGetDatum("_r2"), ObjectIdGetDatum(kPublic)), array);
	EXPECT_EQ(GetSysCacheOid(TypeByNameSchema, CStringGetDatum("_r1"), ObjectIdGetDatum(kPublic)), InvalidOid);

	/* A table named like the automatic array type moves it to the next free name. */
	const Oid	relid = create_table("_r2", table_columns({{"a", type_oid::int4}}));

	CommandCounterIncrement();
	EXPECT_EQ(GetSysCacheOid(TypeByNameSchema, CStringGetDatum("__r2"), ObjectIdGetDatum(kPublic)), array);
	EXPECT_EQ(get_relname_relid("_r2", kPublic), relid);

	/* Any other type of that name stays, and the table is refused with the hint. */
	CaughtError e = catch_error([] { (void) create_table("taken", table_columns({{"a", type_oid::int4}})); });

	EXPECT_EQ(e.message, "type \"taken\" already exists");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DUPLICATE_OBJECT);
	EXPECT_EQ(e.hint, "A relation has an associated type of the same name, so you must use a name that doesn't "
			  "conflict with any existing type.");
	vq_test_abort_command();
}

TEST_F(CatalogWriterTest, ToastTablesOfSharedOrToastedTablesAreNotMade)
{
	FormData_vq_class cls{};
	RelationData rel{};

	rel.classRow = &cls;
	rel.tupleDesc = table_columns({{"a", type_oid::text}});
	cls.relisshared = true;

	CaughtError e = catch_error([&] { (void) create_toast_table(&rel, InvalidOid, InvalidOid, 0); });

	EXPECT_EQ(e.message, "shared tables cannot be toasted after vq_mkcluster");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);

	cls.relisshared = false;
	cls.reltoastrelid = 40400;
	EXPECT_FALSE(create_toast_table(&rel, InvalidOid, InvalidOid, 0));
}

TEST_F(CatalogWriterTest, HeapOnlyRowsGetNoIndexEntries)
{
	vq_test_start_command();

	Relation	vq_class = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	row = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relation_oid::vq_class));

	ASSERT_NE(row, nullptr);
	/* A second version of the catalog's own class row, elsewhere. */
	ItemPointerSet(&row->t_self, 0, 200);

	CatalogIndexSet indstate = CatalogOpenIndexes(vq_class);

	EXPECT_GE(indstate->index_count, 2);

	/* Its entries would point at a row that is not there. */
	row->t_data->t_infomask2 |= HEAP_ONLY_TUPLE;
	CatalogIndexInsert(indstate, row);
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});

	row->t_data->t_infomask2 &= ~HEAP_ONLY_TUPLE;
	CatalogIndexInsert(indstate, row);
	EXPECT_NE(vq_test_check_catalog_indexes(), std::vector<std::string>{});
	CatalogCloseIndexes(indstate);
	relation_close(vq_class, RowExclusiveLock);
	vq_test_abort_command();
}

TEST_F(CatalogWriterTest, UnderTheSupervisorARowTypeGetsItsArrayType)
{
	vq_test_start_command();
	IsUnderVqmaster = true;

	const Oid	relid = create_table("ta", table_columns({{"a", type_oid::int4}}));

	IsUnderVqmaster = false;
	CommandCounterIncrement();

	const Oid	rowtype = GetSysCacheOid(TypeByNameSchema, CStringGetDatum("ta"), ObjectIdGetDatum(kPublic));
	const Oid	arraytype = GetSysCacheOid(TypeByNameSchema, CStringGetDatum("_ta"), ObjectIdGetDatum(kPublic));

	ASSERT_NE(rowtype, InvalidOid);
	ASSERT_NE(arraytype, InvalidOid);

	HeapTuple	row = SearchSysCacheCopy(TypeByOid, ObjectIdGetDatum(rowtype));
	HeapTuple	array = SearchSysCacheCopy(TypeByOid, ObjectIdGetDatum(arraytype));

	ASSERT_NE(row, nullptr);
	ASSERT_NE(array, nullptr);
	EXPECT_EQ(type_row(row)->typarray, arraytype);
	EXPECT_EQ(type_row(row)->typrelid, relid);
	EXPECT_EQ(type_row(array)->typelem, rowtype);
	EXPECT_EQ(type_row(array)->typcategory, 'A');
	EXPECT_EQ(type_row(array)->typrelid, InvalidOid);
	EXPECT_EQ(type_row(array)->typanalyze, 3816u);
	vq_test_abort_command();
}

TEST_F(CatalogWriterTest, BootstrapModeWritesACatalogWithTheGivenOid)
{
	Oid			relid = InvalidOid;

	vq_test_catalog_in_bootstrap([&] {
		relid = heap_create_with_catalog("vq_boot_test", 11, 0, 40600, 40601, InvalidOid, 10,
										 table_columns({{"a", type_oid::int4}, {"n", type_oid::name}}), NIL,
										 RELKIND_RELATION, RELPERSISTENCE_PERMANENT, false, false, true, 0,
										 ONCOMMIT_NOOP, 0, false, true, false);
	});
	EXPECT_EQ(relid, 40600u);
	EXPECT_TRUE(fork_exists(40600));

	vq_test_start_command();
	EXPECT_EQ(get_relname_relid("vq_boot_test", 11), 40600u);
	EXPECT_EQ(GetSysCacheOid(TypeByNameSchema, CStringGetDatum("vq_boot_test"), ObjectIdGetDatum(namespace_oid::vq_catalog)), 40601u);
	EXPECT_EQ(column_numbers(40600), (std::vector<int>{-7, -6, -5, -4, -3, -1, 1, 2}));
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});

	/* Outside bootstrap mode, vq_catalog is closed to creation without the system's leave. */
	CaughtError e = catch_error([] {
		(void) heap_create_with_catalog("vq_late", 11, 0, InvalidOid, InvalidOid, InvalidOid, 10,
										table_columns({{"a", type_oid::int4}}), NIL, RELKIND_RELATION,
										RELPERSISTENCE_PERMANENT, false, false, true, 0, ONCOMMIT_NOOP, 0, false,
										false, false);
	});

	EXPECT_EQ(e.message, "permission denied to create \"vq_catalog.vq_late\"");
	EXPECT_EQ(e.detail, "System catalog modifications are currently disallowed.");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	vq_test_abort_command();
}

}								/* namespace */
