/*
 * relcache_init_test.cpp
 *	  The relation-cache init files: what a write puts in each file (read
 *	  back here item by item), what a read takes over from the entry image
 *	  and what it starts afresh, the refusal of damaged files as a whole
 *	  (cut inside an item, an item of any but its exact length, a foreign
 *	  entry size, an unbounded index-row length, wrong nailed counts), the
 *	  writer that writes nothing once an invalidation arrived, the
 *	  lock-and-remove pair around invalidations, and the removal of every
 *	  file at server start.
 *
 * Entries are built here by hand in a hash table of the test's own, in
 * database 5 of the default tablespace, with shared memory for the
 * init-file lock.
 */
#include "vq_test.h"
#include "guc_test_support.h"
#include "vq_test_database.h"

#include "catalog/vq_builtin_oids.h"
#include "port/vq_strings.h"
#include "vq_test_child.h"
#include "vq_test_death.h"
#include "vq_test_dirs.h"
#include "multiproc/multiproc.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "access/genam.h"
#include "access/htup.h"
#include "access/reloptions.h"
#include "catalog/vq_am.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/fd_fault.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "vq_varlena.h"

namespace
{

constexpr Oid kDb = 5;
constexpr Oid kDefaultTablespace = tablespace_oid::vq_default;
constexpr Oid kGlobalTablespace = tablespace_oid::vq_global;
const char *const kLocalFile = "base/5/vq_internal.init";
const char *const kSharedFile = "global/vq_internal.init";
constexpr int16 kSupportProcsPerColumn = 2;

/* A relation of the test's cache. */
struct EntrySpec
{
	Oid			relid;
	const char *name;
	char		kind;			/* RELKIND_RELATION or RELKIND_INDEX */
	bool		shared;
	bool		nailed;
	int			natts;
	int			fillfactor = 0; /* 0: no options */
};

/* The nailed catalogs and indexes of a database's file, and one more catalog that belongs in it. */
const std::vector<EntrySpec> kLocalEntries = {
	{relation_oid::vq_class, "vq_class", RELKIND_RELATION, false, true, 3},
	{relation_oid::vq_attribute, "vq_attribute", RELKIND_RELATION, false, true, 2},
	{relation_oid::vq_proc, "vq_proc", RELKIND_RELATION, false, true, 2, 70},
	{relation_oid::vq_type, "vq_type", RELKIND_RELATION, false, true, 1},
	{index_oid::vq_class_oid_index, "vq_class_oid_index", RELKIND_INDEX, false, true, 1},
	{index_oid::vq_attribute_attrelid_attnum_index, "vq_attribute_relid_attnum_index", RELKIND_INDEX, false, true, 2},
	{index_oid::vq_index_indexrelid_index, "vq_index_indexrelid_index", RELKIND_INDEX, false, true, 1, 90},
	{index_oid::vq_opclass_oid_index, "vq_opclass_oid_index", RELKIND_INDEX, false, true, 1},
	{index_oid::vq_amproc_2655_index, "vq_amproc_fam_proc_index", RELKIND_INDEX, false, true, 3},
	{index_oid::vq_rewrite_ev_class_rulename_index, "vq_rewrite_rel_rulename_index", RELKIND_INDEX, false, true, 2},
	{index_oid::vq_trigger_tgrelid_tgname_index, "vq_trigger_tgrelid_tgname_index", RELKIND_INDEX, false, true, 2},
	{relation_oid::vq_am, "vq_am", RELKIND_RELATION, false, false, 2},
};

/* Those of the shared file. */
const std::vector<EntrySpec> kSharedEntries = {
	{relation_oid::vq_database, "vq_database", RELKIND_RELATION, true, true, 2},
	{relation_oid::vq_authid, "vq_authid", RELKIND_RELATION, true, true, 2},
	{relation_oid::vq_auth_members, "vq_auth_members", RELKIND_RELATION, true, true, 1},
	{index_oid::vq_database_datname_index, "vq_database_datname_index", RELKIND_INDEX, true, true, 1},
	{index_oid::vq_database_oid_index, "vq_database_oid_index", RELKIND_INDEX, true, true, 1},
	{index_oid::vq_authid_rolname_index, "vq_authid_rolname_index", RELKIND_INDEX, true, true, 1},
	{index_oid::vq_authid_oid_index, "vq_authid_oid_index", RELKIND_INDEX, true, true, 1},
	{index_oid::vq_auth_members_member_roleid_index, "vq_auth_members_member_role_index", RELKIND_INDEX, true, true, 2},
};

/* Entries that belong in neither file: a user table and an index no catalog cache uses. */
const std::vector<EntrySpec> kOtherEntries = {
	{16384, "t", RELKIND_RELATION, false, false, 2},
	{index_oid::vq_index_indrelid_index, "vq_index_indrelid_index", RELKIND_INDEX, false, false, 1},
};

/* Targets of pointers in a written entry: the file must not carry them into the reader. */
RelationRules writer_rules;
int			writer_am_cache;

/* A value distinct per relation, column and slot, for the per-column arrays. */
uint32
marker(Oid relid, int column, int slot)
{
	return relid * 100 + static_cast<uint32>(column) * 10 + static_cast<uint32>(slot);
}

/* The vq_index row of an index over the first natts columns of its table, in CacheMemoryContext. */
HeapTuple
make_index_tuple(Oid indexid, int natts)
{
	std::vector<int16> keys;
	std::vector<Oid> collations;
	std::vector<Oid> classes;
	std::vector<int16> options;

	for (int i = 1; i <= natts; i++)
	{
		keys.push_back(static_cast<int16>(i));
		collations.push_back(0);
		classes.push_back(1981);
		options.push_back(0);
	}

	Datum		values[Natts_vq_index] = {};
	bool		nulls[Natts_vq_index] = {};

	values[Anum_vq_index_indexrelid - 1] = ObjectIdGetDatum(indexid);
	values[Anum_vq_index_indrelid - 1] = ObjectIdGetDatum(indexid + 50000);
	values[Anum_vq_index_indnatts - 1] = Int16GetDatum(static_cast<int16>(natts));
	/* the flags, indisunique to indislive */
	for (int i = Anum_vq_index_indisunique - 1; i < Anum_vq_index_indkey - 1; i++)
		values[i] = BoolGetDatum(true);
	values[Anum_vq_index_indkey - 1] = PointerGetDatum(buildint2vector(keys.data(), natts));
	values[Anum_vq_index_indcollation - 1] = PointerGetDatum(buildoidvector(collations.data(), natts));
	values[Anum_vq_index_indclass - 1] = PointerGetDatum(buildoidvector(classes.data(), natts));
	values[Anum_vq_index_indoption - 1] = PointerGetDatum(buildint2vector(options.data(), natts));
	nulls[Anum_vq_index_indexprs - 1] = true;
	nulls[Anum_vq_index_indpred - 1] = true;

	HeapTuple	formed = heap_form_tuple(IndexRowDescriptor(), values, nulls);
	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	HeapTuple	copy = heap_copytuple(formed);

	SwitchToMemoryContext(old);
	copy->t_self.ip_posid = 7;
	copy->t_tableOid = relation_oid::vq_index;
	return copy;
}

/*
 * Builds an entry as the relation cache holds one (in CacheMemoryContext),
 * with transient state a reader must not take over, and enters it.
 */
Relation
make_entry(const EntrySpec &s)
{
	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	Relation	rel = palloc0_object<RelationData>();
	FormData_vq_class *cls = palloc0_object<FormData_vq_class>();

	strncpy(cls->relname.data, s.name, NAMEDATALEN - 1);
	cls->relnamespace = namespace_oid::vq_catalog;
	cls->reltype = s.kind == RELKIND_INDEX ? InvalidOid : s.relid + 70000;
	cls->relowner = role_oid::bootstrap_superuser;
	cls->relam = s.kind == RELKIND_INDEX ? 403 : InvalidOid;
	cls->relfilenode = s.relid + 30000;
	cls->reltablespace = s.shared ? kGlobalTablespace : InvalidOid;
	cls->relpages = static_cast<int32>(s.relid % 97);
	cls->relisshared = s.shared;
	cls->relpersistence = RELPERSISTENCE_PERMANENT;
	cls->relkind = s.kind;
	cls->relnatts = static_cast<int16>(s.natts);
	cls->relhasoids = s.kind != RELKIND_INDEX;
	cls->relispopulated = true;
	rel->classRow = cls;

	TupleDesc	desc = CreateTemplateTupleDesc(s.natts, cls->relhasoids);

	for (int i = 1; i <= s.natts; i++)
	{
		std::string name = "col" + std::to_string(i);

		/* The columns' facts are given here: the test's relation cache holds no type catalog. */
		AttributeRecord *att = desc->attrs[i - 1];
		const bool	wide = i % 2 != 0;

		strlcpy(att->attname, name.c_str(), NAMEDATALEN);
		att->attstattarget = -1;
		att->attcacheoff = -1;
		att->atttypmod = -1;
		att->attnum = static_cast<int16>(i);
		att->attislocal = true;
		att->atttypid = wide ? type_oid::oid : type_oid::int2;
		att->attlen = wide ? sizeof(Oid) : sizeof(int16);
		att->attbyval = true;
		att->attalign = wide ? 'i' : 's';
		att->attstorage = 'p';
		desc->attrs[i - 1]->attrelid = s.relid;
		desc->attrs[i - 1]->attnotnull = i == 1;
	}
	desc->tdtypeid = cls->reltype;
	desc->tdrefcount = 1;
	rel->tupleDesc = desc;

	if (s.fillfactor != 0)
	{
		auto	   *opts = palloc0_object<StandardRelOptions>();

		SET_VARSIZE(opts, sizeof(StandardRelOptions));
		opts->fillfactor = s.fillfactor;
		opts->autovacuum_vacuum_scale_factor = 0.25;
		rel->options = opts;
	}

	if (s.kind == RELKIND_INDEX)
	{
		rel->indexTuple = make_index_tuple(s.relid, s.natts);
		rel->indexRow = reinterpret_cast<FormData_vq_index *>(reinterpret_cast<char *>(rel->indexTuple->t_data) +
															  rel->indexTuple->t_data->t_hoff);
		rel->accessMethod = palloc0_object<FormData_vq_am>();
		strcpy(rel->accessMethod->amname.data, "btree");
		rel->accessMethod->strategyCount = 5;
		rel->accessMethod->amsupport = kSupportProcsPerColumn;
		rel->accessMethod->optionsProc = 2785;
		rel->indexContext = AllocSetContextCreate(CacheMemoryContext, s.name, ALLOCSET_SMALL_SIZES);
		SwitchToMemoryContext(rel->indexContext);
		rel->opFamilies = palloc_array<Oid>(s.natts);
		rel->opcInputTypes = palloc_array<Oid>(s.natts);
		rel->supportProcs = palloc_array<Oid>(s.natts * kSupportProcsPerColumn);
		rel->indexCollations = palloc_array<Oid>(s.natts);
		rel->indexOptions = palloc_array<int16>(s.natts);
		for (int i = 0; i < s.natts; i++)
		{
			rel->opFamilies[i] = marker(s.relid, i, 1);
			rel->opcInputTypes[i] = marker(s.relid, i, 2);
			for (int p = 0; p < kSupportProcsPerColumn; p++)
				rel->supportProcs[i * kSupportProcsPerColumn + p] = marker(s.relid, i, 3 + p);
			rel->indexCollations[i] = marker(s.relid, i, 6);
			rel->indexOptions[i] = static_cast<int16>(i + 1);
		}
		rel->amInfo = palloc0_object<IndexMethodCallCache>();
		rel->amInfo->aminsert.fn_oid = fn_oid::btgettuple;
		rel->amCache = &writer_am_cache;
	}
	SwitchToMemoryContext(old);

	rel->relId = s.relid;
	rel->isNailed = s.nailed;
	rel->isValid = true;
	rel->tempBackend = InvalidBackendId;
	rel->toastOid = s.relid + 1;
	/* Transient: what the reader must start afresh. */
	rel->refCount = 3;
	rel->createSubid = 4;
	rel->newFileSubid = 5;
	rel->indexListState = RELATION_INDEX_LIST_LOADED;
	rel->oidIndex = index_oid::vq_class_oid_index;
	rel->rules = &writer_rules;
	rel->fileLocator = RelFileNode{1, 2, 3};
	RelationInitLockInfo(rel);
	RelationCacheInsert(rel);
	return rel;
}

std::string
read_file(const char *path)
{
	return read_whole_file(path);
}

void
write_bytes(const char *path, const std::string &bytes)
{
	FILE	   *f = fopen(path, "wb");

	ASSERT_NE(f, nullptr);
	ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
	fclose(f);
}

/* One relation of a file: its items' bytes, in order. */
using Items = std::vector<std::string>;

uint64
le64(const std::string &bytes, size_t at)
{
	uint64		v = 0;

	for (int i = 7; i >= 0; i--)
		v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
	return v;
}

template<typename T>
T
field_at(const std::string &item, size_t offset)
{
	T			v;

	memcpy(&v, item.data() + offset, sizeof v);
	return v;
}

/*
 * Splits a file into relations and their items by the format alone: entry,
 * class row, one item per column of the class row's relnatts, options, and
 * for an index seven more.  ok is false when the file does not parse.
 */
std::vector<Items>
parse_file(const std::string &bytes, bool *ok)
{
	std::vector<Items> rels;
	size_t		at = 4;
	auto		item = [&](std::string *out) {
		if (at + 8 > bytes.size())
			return false;
		uint64		len = le64(bytes, at);

		if (len > bytes.size() - at - 8)
			return false;
		*out = bytes.substr(at + 8, len);
		at += 8 + len;
		return true;
	};

	*ok = bytes.size() >= 4 && field_at<int32>(bytes, 0) == 0x573266;
	while (*ok && at < bytes.size())
	{
		Items		rel(2);

		if (!item(&rel[0]) || !item(&rel[1]) || rel[1].size() != sizeof(FormData_vq_class))
		{
			*ok = false;
			break;
		}

		int			natts = field_at<int16>(rel[1], offsetof(FormData_vq_class, relnatts));
		bool		index = field_at<char>(rel[1], offsetof(FormData_vq_class, relkind)) == RELKIND_INDEX;
		int			more = natts + 1 + (index ? 7 : 0);

		for (int i = 0; i < more && *ok; i++)
		{
			rel.emplace_back();
			*ok = item(&rel.back());
		}
		rels.push_back(rel);
	}
	return rels;
}

std::string
serialize(const std::vector<Items> &rels)
{
	std::string out("\x66\x32\x57\x00", 4);

	for (const Items &rel : rels)
		for (const std::string &item : rel)
		{
			uint64		len = item.size();

			out.append(reinterpret_cast<const char *>(&len), sizeof len);
			out += item;
		}
	return out;
}

Oid
relid_of(const Items &rel)
{
	return field_at<Oid>(rel[0], offsetof(RelationData, relId));
}

/* The items' positions in the file: for each, where its length starts. */
std::vector<size_t>
item_offsets(const std::vector<Items> &rels)
{
	std::vector<size_t> out;
	size_t		at = 4;

	for (const Items &rel : rels)
		for (const std::string &item : rel)
		{
			out.push_back(at);
			at += 8 + item.size();
		}
	return out;
}

/*
 * A session of database 5 with shared memory (the init-file lock) and a
 * relation cache of its own, empty at the start; the process's table and
 * flags are put back at the end.
 */
class RelcacheInitFileTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		StartSharedMemory();
		ASSERT_TRUE(path_exists("global")) << "the control file's directory";
		ASSERT_EQ(mkdir("base", 0700), 0);
		ASSERT_EQ(mkdir("base/5", 0700), 0);
		database_ = std::make_unique<VqTestDatabase>(kDb, kDefaultTablespace, "base/5");

		saved_cache_ = RelationIdCache;
		saved_invals_ = relcacheInvalsReceived;
		saved_critical_ = criticalRelcachesBuilt;
		saved_critical_shared_ = criticalSharedRelcachesBuilt;
		relcacheInvalsReceived = 0;
		criticalRelcachesBuilt = false;
		criticalSharedRelcachesBuilt = false;
		RelationCacheInitialize();	/* a table of the test's own, the earlier one put back at the end */
	}
	void TearDown() override
	{
		fd_fault_clear();
		clear_cache();
		hash_destroy(RelationIdCache);
		RelationIdCache = saved_cache_;
		relcacheInvalsReceived = saved_invals_;
		criticalRelcachesBuilt = saved_critical_;
		criticalSharedRelcachesBuilt = saved_critical_shared_;
		database_.reset();
		MultiProcTest::TearDown();
	}

	void make_entries(const std::vector<EntrySpec> &specs)
	{
		for (const EntrySpec &s : specs)
			(void) make_entry(s);
	}

	/* Destroys every entry of the test's table. */
	void clear_cache()
	{
		std::vector<Relation> all = cached();

		for (Relation rel : all)
		{
			RelationCacheDelete(rel);
			RelationDestroyRelation(rel);
		}
	}

	std::vector<Relation> cached()
	{
		std::vector<Relation> out;
		DynaHashScan scan;
		RelIdCacheEnt *hentry;

		hash_seq_init(&scan, RelationIdCache);
		while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
			out.push_back(hentry->reldesc);
		return out;
	}

	/* Writes the file from the given entries (built here and destroyed again); returns its bytes. */
	std::string written_file(bool shared, const std::vector<EntrySpec> &specs)
	{
		make_entries(specs);
		write_relcache_init_file(shared);
		clear_cache();
		return read_file(shared ? kSharedFile : kLocalFile);
	}

	std::unique_ptr<VqTestDatabase> database_;
	DynaHashTable *saved_cache_ = nullptr;
	long		saved_invals_ = 0;
	bool		saved_critical_ = false;
	bool		saved_critical_shared_ = false;
};

std::vector<EntrySpec>
concat(std::initializer_list<const std::vector<EntrySpec> *> parts)
{
	std::vector<EntrySpec> out;

	for (const auto *p : parts)
		out.insert(out.end(), p->begin(), p->end());
	return out;
}

TEST_F(RelcacheInitFileTest, EachFileHoldsItsRelationsItemByItem)
{
	const std::vector<EntrySpec> all = concat({&kLocalEntries, &kSharedEntries, &kOtherEntries});

	struct
	{
		bool		shared;
		const char *path;
		const std::vector<EntrySpec> *expected;
	} cases[] = {
		{false, kLocalFile, &kLocalEntries},
		{true, kSharedFile, &kSharedEntries},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.path);
		make_entries(all);
		std::map<Oid, Relation> byId;

		for (Relation rel : cached())
			byId[rel->relId] = rel;

		write_relcache_init_file(c.shared);
		std::string bytes = read_file(c.path);
		std::string temp = std::string(c.path) + "." + std::to_string(MyProcPid);

		EXPECT_FALSE(path_exists(temp)) << "the temporary file was renamed";
		ASSERT_GE(bytes.size(), 4u);
		EXPECT_EQ(bytes.substr(0, 4), std::string("\x66\x32\x57\x00", 4));

		bool		ok;
		std::vector<Items> rels = parse_file(bytes, &ok);

		ASSERT_TRUE(ok);
		EXPECT_EQ(serialize(rels), bytes) << "the file ends right after its last relation's last item";

		std::map<Oid, const Items *> inFile;

		for (const Items &rel : rels)
			inFile[relid_of(rel)] = &rel;
		ASSERT_EQ(inFile.size(), c.expected->size());
		for (const EntrySpec &s : *c.expected)
		{
			SCOPED_TRACE(s.name);
			ASSERT_EQ(inFile.count(s.relid), 1u);
			const Items &items = *inFile[s.relid];
			Relation	rel = byId[s.relid];
			const size_t natts = static_cast<size_t>(s.natts);
			const size_t index = s.kind == RELKIND_INDEX ? 7 : 0;

			ASSERT_EQ(items.size(), 2 + natts + 1 + index);
			EXPECT_EQ(items[0], std::string(reinterpret_cast<const char *>(rel), sizeof(RelationData)));
			EXPECT_EQ(items[1], std::string(reinterpret_cast<const char *>(rel->classRow), 136));
			for (size_t i = 0; i < natts; i++)
				EXPECT_EQ(items[2 + i], std::string(reinterpret_cast<const char *>(rel->tupleDesc->attrs[i]), 108));

			const std::string &opts = items[2 + natts];

			if (s.fillfactor == 0)
				EXPECT_TRUE(opts.empty());
			else
			{
				ASSERT_EQ(opts.size(), sizeof(StandardRelOptions));
				EXPECT_EQ(field_at<int32>(opts, offsetof(StandardRelOptions, fillfactor)), s.fillfactor);
			}
			if (index == 0)
				continue;

			const size_t base = 3 + natts;
			HeapTuple	tuple = rel->indexTuple;

			ASSERT_EQ(items[base].size(), 24 + tuple->t_len);
			EXPECT_EQ(field_at<uint32>(items[base], 0), tuple->t_len);
			EXPECT_EQ(items[base].substr(24), std::string(reinterpret_cast<const char *>(tuple->t_data), tuple->t_len));
			EXPECT_EQ(items[base + 1], std::string(reinterpret_cast<const char *>(rel->accessMethod), 144));
			EXPECT_EQ(items[base + 2].size(), natts * 4);
			EXPECT_EQ(items[base + 3].size(), natts * 4);
			EXPECT_EQ(items[base + 4].size(), natts * kSupportProcsPerColumn * 4);
			EXPECT_EQ(items[base + 5].size(), natts * 4);
			EXPECT_EQ(items[base + 6].size(), natts * 2);
			for (size_t i = 0; i < natts; i++)
			{
				const int col = static_cast<int>(i);

				EXPECT_EQ(field_at<Oid>(items[base + 2], 4 * i), marker(s.relid, col, 1));
				EXPECT_EQ(field_at<Oid>(items[base + 3], 4 * i), marker(s.relid, col, 2));
				EXPECT_EQ(field_at<Oid>(items[base + 4], 8 * i), marker(s.relid, col, 3));
				EXPECT_EQ(field_at<Oid>(items[base + 4], 8 * i + 4), marker(s.relid, col, 4));
				EXPECT_EQ(field_at<Oid>(items[base + 5], 4 * i), marker(s.relid, col, 6));
				EXPECT_EQ(field_at<int16>(items[base + 6], 2 * i), static_cast<int16>(i + 1));
			}
		}
		clear_cache();
	}
}

TEST_F(RelcacheInitFileTest, AReadTakesTheRecordsAndStartsTransientStateAfresh)
{
	struct
	{
		bool		shared;
		const std::vector<EntrySpec> *entries;
		bool	   *flag;
	} cases[] = {
		{false, &kLocalEntries, &criticalRelcachesBuilt},
		{true, &kSharedEntries, &criticalSharedRelcachesBuilt},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.shared ? "shared" : "local");
		const std::string bytes = written_file(c.shared, *c.entries);
		bool		ok;
		std::vector<Items> rels = parse_file(bytes, &ok);

		ASSERT_TRUE(ok);
		std::map<Oid, const Items *> inFile;

		for (const Items &rel : rels)
			inFile[relid_of(rel)] = &rel;

		ASSERT_FALSE(*c.flag);
		ASSERT_TRUE(load_relcache_init_file(c.shared));
		EXPECT_TRUE(*c.flag);
		EXPECT_EQ(hash_get_num_entries(RelationIdCache), static_cast<int32>(c.entries->size()));

		for (const EntrySpec &s : *c.entries)
		{
			SCOPED_TRACE(s.name);
			Relation	rel = RelationCacheLookup(s.relid);

			ASSERT_NE(rel, nullptr);
			const Items &items = *inFile[s.relid];
			const size_t natts = static_cast<size_t>(s.natts);

			/* Taken over from the image. */
			EXPECT_EQ(rel->relId, s.relid);
			EXPECT_EQ(rel->isNailed, s.nailed);
			EXPECT_TRUE(rel->isValid);
			EXPECT_FALSE(rel->isLocalTemp);
			EXPECT_EQ(rel->tempBackend, InvalidBackendId);
			EXPECT_EQ(rel->toastOid, s.relid + 1);
			/* Started afresh. */
			EXPECT_EQ(rel->refCount, s.nailed ? 1 : 0);
			EXPECT_EQ(rel->createSubid, InvalidSubTransactionId);
			EXPECT_EQ(rel->newFileSubid, InvalidSubTransactionId);
			EXPECT_EQ(rel->indexListState, RELATION_INDEX_LIST_NONE);
			EXPECT_EQ(rel->oidIndex, InvalidOid);
			EXPECT_EQ(rel->rules, nullptr);
			EXPECT_EQ(rel->rulesContext, nullptr);
			EXPECT_EQ(rel->triggers, nullptr);
			EXPECT_EQ(rel->storage, nullptr);
			EXPECT_EQ(rel->indexList, nullptr);
			EXPECT_EQ(rel->amCache, nullptr);
			EXPECT_EQ(rel->statsInfo, nullptr);
			/* Recomputed: the class row's file in this process's database or the global tablespace. */
			EXPECT_EQ(rel->fileLocator.relNode, s.relid + 30000);
			EXPECT_EQ(rel->fileLocator.spcNode, s.shared ? kGlobalTablespace : kDefaultTablespace);
			EXPECT_EQ(rel->fileLocator.dbNode, s.shared ? InvalidOid : kDb);
			EXPECT_EQ(rel->lockInfo.lockRelId.relId, s.relid);
			EXPECT_EQ(rel->lockInfo.lockRelId.dbId, s.shared ? InvalidOid : kDb);

			/* The records, byte for byte. */
			EXPECT_EQ(std::string(reinterpret_cast<const char *>(rel->classRow), 136), items[1]);
			ASSERT_EQ(rel->tupleDesc->natts, s.natts);
			EXPECT_EQ(rel->tupleDesc->tdrefcount, 1);
			EXPECT_EQ(rel->tupleDesc->tdtypeid, rel->classRow->reltype);
			EXPECT_EQ(rel->tupleDesc->tdtypmod, -1);
			EXPECT_EQ(rel->tupleDesc->tdhasoid, s.kind != RELKIND_INDEX);
			for (size_t i = 0; i < natts; i++)
				EXPECT_EQ(std::string(reinterpret_cast<const char *>(rel->tupleDesc->attrs[i]), 108), items[2 + i]);
			ASSERT_NE(rel->tupleDesc->constr, nullptr) << "column 1 is not null";
			EXPECT_TRUE(rel->tupleDesc->constr->has_not_null);
			EXPECT_EQ(rel->tupleDesc->constr->num_defval, 0);
			EXPECT_EQ(rel->tupleDesc->constr->num_check, 0);
			if (s.fillfactor == 0)
				EXPECT_EQ(rel->options, nullptr);
			else
			{
				ASSERT_NE(rel->options, nullptr);
				EXPECT_EQ(RelationGetFillFactor(rel, 100), s.fillfactor);
				EXPECT_EQ(rel->options->autovacuum_vacuum_scale_factor, 0.25);
			}

			if (s.kind != RELKIND_INDEX)
			{
				EXPECT_EQ(rel->indexTuple, nullptr);
				EXPECT_EQ(rel->indexContext, nullptr);
				continue;
			}
			HeapTuple	tuple = rel->indexTuple;

			ASSERT_NE(tuple, nullptr);
			EXPECT_EQ(reinterpret_cast<char *>(tuple->t_data), reinterpret_cast<char *>(tuple) + 24);
			EXPECT_EQ(static_cast<size_t>(tuple->t_len) + 24, items[3 + natts].size());
			EXPECT_EQ(reinterpret_cast<char *>(rel->indexRow),
					  reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff);
			EXPECT_EQ(rel->indexRow->indexrelid, s.relid);
			EXPECT_EQ(rel->indexRow->indnatts, s.natts);
			EXPECT_EQ(reinterpret_cast<const int16 *>(ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(
						  reinterpret_cast<char *>(rel->indexRow) + kVqIndexKeyOffset)))[s.natts - 1],
					  s.natts);
			EXPECT_EQ(rel->accessMethod->amsupport, kSupportProcsPerColumn);
			EXPECT_STREQ(rel->accessMethod->amname.data, "btree");
			ASSERT_NE(rel->indexContext, nullptr);
			for (size_t i = 0; i < natts; i++)
			{
				const int col = static_cast<int>(i);

				EXPECT_EQ(rel->opFamilies[i], marker(s.relid, col, 1));
				EXPECT_EQ(rel->opcInputTypes[i], marker(s.relid, col, 2));
				EXPECT_EQ(rel->supportProcs[i * kSupportProcsPerColumn], marker(s.relid, col, 3));
				EXPECT_EQ(rel->supportProcs[i * kSupportProcsPerColumn + 1], marker(s.relid, col, 4));
				EXPECT_EQ(rel->indexCollations[i], marker(s.relid, col, 6));
				EXPECT_EQ(rel->indexOptions[i], static_cast<int16>(i + 1));
				for (int p = 0; p < kSupportProcsPerColumn; p++)
					EXPECT_EQ(rel->supportInfo[i * kSupportProcsPerColumn + p].fn_oid, InvalidOid);
			}
			/* Everything but the lookup records and the index row lives in the index context. */
			EXPECT_EQ(GetMemoryChunkContext(rel->opFamilies), rel->indexContext);
			EXPECT_EQ(GetMemoryChunkContext(rel->indexOptions), rel->indexContext);
			ASSERT_NE(rel->amInfo, nullptr);
			EXPECT_EQ(rel->amInfo->aminsert.fn_oid, InvalidOid) << "the writer's resolved routine is not taken over";
			EXPECT_EQ(rel->indexExprs, nullptr);
			EXPECT_EQ(rel->indexPred, nullptr);
			EXPECT_EQ(rel->exclOps, nullptr);
		}
		clear_cache();
	}
}

TEST_F(RelcacheInitFileTest, ADamagedFileIsIgnoredAsAWhole)
{
	const std::string good = written_file(false, kLocalEntries);
	bool		ok;
	std::vector<Items> rels = parse_file(good, &ok);

	ASSERT_TRUE(ok);
	ASSERT_EQ(rels.size(), kLocalEntries.size());

	/* The file is in hash order; put the one relation that is not nailed last, and an index first. */
	std::stable_partition(rels.begin(), rels.end(), [](const Items &r) { return relid_of(r) != relation_oid::vq_am; });
	std::stable_partition(rels.begin(), rels.end(),
						  [](const Items &r) { return relid_of(r) == index_oid::vq_attribute_attrelid_attnum_index; });
	ASSERT_EQ(relid_of(rels.front()), index_oid::vq_attribute_attrelid_attnum_index);
	ASSERT_EQ(relid_of(rels.back()), relation_oid::vq_am);

	/*
	 * The first relation's items: 0 entry, 1 class row, 2-3 columns, 4
	 * options, 5 index row, 6 access-method row, 7 operator families, 8
	 * input types, 9 support procedures, 10 collations, 11 index options.
	 */
	const Items &first = rels.front();

	ASSERT_EQ(first.size(), 12u);

	auto		changed = [&](size_t item, auto edit) {
		std::vector<Items> r = rels;

		edit(r.front()[item]);
		return serialize(r);
	};
	auto		grown = [&](size_t item) { return changed(item, [](std::string &s) { s.push_back('\0'); }); };
	auto		shrunk = [&](size_t item) { return changed(item, [](std::string &s) { s.pop_back(); }); };
	auto		with_length = [&](size_t item, uint64 len) {
		std::string b = serialize(rels);
		size_t		at = item_offsets(rels)[item];

		memcpy(&b[at], &len, sizeof len);
		return b;
	};
	auto		with_class_natts = [&](int16 natts) {
		return changed(1, [&](std::string &s) { memcpy(&s[offsetof(FormData_vq_class, relnatts)], &natts, 2); });
	};
	auto		with_am_support = [&](int16 n) {
		return changed(6, [&](std::string &s) { memcpy(&s[offsetof(FormData_vq_am, amsupport)], &n, 2); });
	};
	auto		with_tuple_len = [&](uint32 len) {
		return changed(5, [&](std::string &s) { memcpy(&s[0], &len, 4); });
	};
	auto		with_hoff = [&](uint8 hoff) {
		return changed(5, [&](std::string &s) { s[24 + 22] = static_cast<char>(hoff); });
	};
	std::string options_mismatch;
	{
		std::vector<Items> r = rels;
		auto		it = std::find_if(r.begin(), r.end(), [](const Items &x) {
			return relid_of(x) == index_oid::vq_index_indexrelid_index;
		});

		ASSERT_NE(it, r.end());
		std::string &opts = (*it)[3];

		ASSERT_EQ(opts.size(), sizeof(StandardRelOptions));
		SET_VARSIZE(opts.data(), sizeof(StandardRelOptions) - 8);
		options_mismatch = serialize(r);
	}

	std::string whole = serialize(rels);
	const std::vector<size_t> offsets = item_offsets(rels);

	struct Case
	{
		std::string what;
		std::string bytes;
	};
	std::vector<Case> cases = {
		{"empty file", ""},
		{"magic only", whole.substr(0, 4)},
		{"wrong magic", "\x67" + whole.substr(1)},
		{"entry image 8 bytes longer", changed(0, [](std::string &s) { s.append(8, '\0'); })},
		{"entry image 1 byte shorter", shrunk(0)},
		{"class row 1 byte longer", grown(1)},
		{"class row 1 byte shorter", shrunk(1)},
		{"column 1 byte longer", grown(2)},
		{"column 1 byte shorter", shrunk(3)},
		{"options header disagrees with the item", options_mismatch},
		{"index row with a handle length of one byte more", with_tuple_len(static_cast<uint32>(first[5].size() - 24 + 1))},
		{"index row item 1 byte longer than its handle says", grown(5)},
		{"index row data offset past the row", with_hoff(static_cast<uint8>(first[5].size()))},
		{"index row data offset inside the header", with_hoff(8)},
		{"index row length beyond a page", with_length(5, 24 + 8192 + 1)},
		{"index row length of 2^40", with_length(5, uint64{1} << 40)},
		{"index row length below a tuple header", with_length(5, 24 + 8)},
		{"access-method row 1 byte longer", grown(6)},
		{"access-method row 1 byte shorter", shrunk(6)},
		{"negative support count", with_am_support(-1)},
		{"operator families 1 byte longer", grown(7)},
		{"input types 1 byte shorter", shrunk(8)},
		{"support procedures 4 bytes shorter", changed(9, [](std::string &s) { s.resize(s.size() - 4); })},
		{"support procedures 4 bytes longer", changed(9, [](std::string &s) { s.append(4, '\0'); })},
		{"collations 1 byte longer", grown(10)},
		{"index options 2 bytes longer", changed(11, [](std::string &s) { s.append(2, '\0'); })},
		{"index options 1 byte shorter", shrunk(11)},
		{"class row with a column more than the file has", with_class_natts(3)},
		{"class row with a column fewer", with_class_natts(1)},
		{"class row with -1 columns", with_class_natts(-1)},
		{"class row whose name fills its field", changed(1, [](std::string &s) { memset(&s[0], 'n', NAMEDATALEN); })},
		{"one byte after the last relation", whole + std::string(1, '\0')},
		{"seven bytes after the last relation", whole + std::string(7, '\0')},
	};
	/* Cut inside every item of the first relation: within its length, after it, within its bytes. */
	for (size_t i = 0; i < first.size(); i++)
	{
		const size_t at = offsets[i];

		cases.push_back({"cut inside the length of item " + std::to_string(i), whole.substr(0, at + 4)});
		cases.push_back({"cut after the length of item " + std::to_string(i), whole.substr(0, at + 8)});
		if (first[i].size() > 1)
			cases.push_back({"cut inside item " + std::to_string(i), whole.substr(0, at + 8 + first[i].size() / 2)});
	}
	/* And a cut one byte before the end. */
	cases.push_back({"last byte missing", whole.substr(0, whole.size() - 1)});

	ReportRecorder reports;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		write_bytes(kLocalFile, c.bytes);
		bool		loaded = false;
		CaughtError err = catch_error([&] { loaded = load_relcache_init_file(false); });

		EXPECT_FALSE(err.raised) << err.message;
		EXPECT_FALSE(loaded);
		EXPECT_EQ(hash_get_num_entries(RelationIdCache), 0) << "nothing read is entered";
		EXPECT_FALSE(criticalRelcachesBuilt);
		clear_cache();
		criticalRelcachesBuilt = false;
	}
	/* Only the files whose relations all parsed got as far as counting the nailed ones. */
	EXPECT_EQ(reports.messages_at(WARNING).size(), 1u) << "the file of the magic alone";

	/* The same relations, in the order chosen above, are a good file; cut before the last relation, too. */
	struct
	{
		const char *what;
		std::string bytes;
		int			entries;
	} accepted[] = {
		{"reordered whole file", whole, static_cast<int>(kLocalEntries.size())},
		{"cut exactly before the relation that is not nailed", whole.substr(0, offsets[offsets.size() - rels.back().size()]),
		 static_cast<int>(kLocalEntries.size()) - 1},
	};

	for (const auto &c : accepted)
	{
		SCOPED_TRACE(c.what);
		write_bytes(kLocalFile, c.bytes);
		ASSERT_TRUE(load_relcache_init_file(false));
		EXPECT_EQ(hash_get_num_entries(RelationIdCache), c.entries);
		EXPECT_TRUE(criticalRelcachesBuilt);
		clear_cache();
		criticalRelcachesBuilt = false;
	}
}

TEST_F(RelcacheInitFileTest, WrongNailedCountsWarnAndTheFileIsIgnored)
{
	const std::string local = written_file(false, kLocalEntries);
	const std::string shared = written_file(true, kSharedEntries);
	bool		ok1;
	bool		ok2;
	const std::vector<Items> localRels = parse_file(local, &ok1);
	const std::vector<Items> sharedRels = parse_file(shared, &ok2);

	ASSERT_TRUE(ok1 && ok2);

	auto		without = [](const std::vector<Items> &rels, Oid relid) {
		std::vector<Items> out;

		for (const Items &r : rels)
			if (relid_of(r) != relid)
				out.push_back(r);
		return serialize(out);
	};
	auto		with_twice = [](const std::vector<Items> &rels, Oid relid) {
		std::vector<Items> out = rels;

		for (const Items &r : rels)
			if (relid_of(r) == relid)
				out.push_back(r);
		return serialize(out);
	};

	struct
	{
		bool		shared;
		std::string bytes;
		const char *warning;
	} cases[] = {
		{false, without(localRels, index_oid::vq_trigger_tgrelid_tgname_index),
		 "found 4 nailed rels and 6 nailed indexes in init file, but expected 4 and 7 respectively"},
		{false, without(localRels, relation_oid::vq_proc),
		 "found 3 nailed rels and 7 nailed indexes in init file, but expected 4 and 7 respectively"},
		{false, with_twice(localRels, index_oid::vq_class_oid_index),
		 "found 4 nailed rels and 8 nailed indexes in init file, but expected 4 and 7 respectively"},
		{false, serialize(sharedRels),
		 "found 3 nailed rels and 5 nailed indexes in init file, but expected 4 and 7 respectively"},
		{true, without(sharedRels, index_oid::vq_auth_members_member_roleid_index),
		 "found 3 nailed shared rels and 4 nailed shared indexes in init file, but expected 3 and 5 respectively"},
		{true, without(sharedRels, relation_oid::vq_auth_members),
		 "found 2 nailed shared rels and 5 nailed shared indexes in init file, but expected 3 and 5 respectively"},
		{true, serialize(localRels),
		 "found 4 nailed shared rels and 7 nailed shared indexes in init file, but expected 3 and 5 respectively"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.warning);
		ReportRecorder reports;

		write_bytes(c.shared ? kSharedFile : kLocalFile, c.bytes);
		EXPECT_FALSE(load_relcache_init_file(c.shared));
		EXPECT_EQ(reports.messages_at(WARNING), std::vector<std::string>{c.warning});
		EXPECT_EQ(hash_get_num_entries(RelationIdCache), 0);
		EXPECT_FALSE(c.shared ? criticalSharedRelcachesBuilt : criticalRelcachesBuilt);
	}
}

TEST_F(RelcacheInitFileTest, NoFileIsWrittenOnceAnInvalidationArrived)
{
	const std::string temp = std::string(kLocalFile) + "." + std::to_string(MyProcPid);

	make_entries(kLocalEntries);

	/* An older file stays as it is: removing it was the invalidation's business. */
	write_bytes(kLocalFile, "older");
	relcacheInvalsReceived = 1;
	write_relcache_init_file(false);
	EXPECT_EQ(read_file(kLocalFile), "older");
	EXPECT_FALSE(path_exists(temp));

	unlink(kLocalFile);
	write_relcache_init_file(false);
	EXPECT_FALSE(path_exists(kLocalFile));
	EXPECT_FALSE(path_exists(temp));

	/* The same process, had nothing arrived, writes it. */
	relcacheInvalsReceived = 0;
	write_relcache_init_file(false);
	EXPECT_TRUE(path_exists(kLocalFile));
	EXPECT_FALSE(path_exists(temp));
}

/*
 * The relation cache counts the relation-cache messages it receives for
 * entries it has; a relation-cache callback counts them as well here (so
 * that the test holds whether or not the cache's own handler is reached
 * from the queue), and a message that arrives only when the writer reads
 * the queue is seen.  Callback slots are few and never given back, so the
 * test registers it in a child process of its own.
 */
void
count_relcache_message(Datum, Oid)
{
	relcacheInvalsReceived++;
}

/* The same session as a process that reads the invalidation queue. */
class RelcacheInitFileQueueTest : public RelcacheInitFileTest
{
protected:
	void SetUp() override
	{
		RelcacheInitFileTest::SetUp();
		InitProcess();
		SharedInvalBackendInit(false);
		MyProc->databaseId = kDb;
	}

	/*
	 * The entries as a session holds them between transactions: the end of
	 * the transaction that built them cleared their subtransaction marks, so
	 * a message for one of them is handled as for any committed relation
	 * (the cache's handler does not try to keep it as a new one).
	 */
	static void outside_any_transaction(const std::vector<EntrySpec> &specs)
	{
		for (const EntrySpec &s : specs)
		{
			Relation	rel = RelationCacheLookup(s.relid);

			ASSERT_NE(rel, nullptr);
			rel->createSubid = InvalidSubTransactionId;
			rel->newFileSubid = InvalidSubTransactionId;
		}
	}

	/* Queues a relation-cache message for every process, this one included. */
	static void send_relcache_message(Oid db, Oid relid)
	{
		SharedInvalidMessage msg;

		memset(&msg, 0, sizeof msg);
		msg.data[0] = static_cast<unsigned char>(-2);
		memcpy(&msg.data[4], &db, sizeof db);
		memcpy(&msg.data[8], &relid, sizeof relid);
		SendSharedInvalidMessages(&msg, 1);
	}
};

TEST_F(RelcacheInitFileQueueTest, AMessageReadBeforeTheRenameRemovesTheNewFile)
{
	ScopedDeathTestStyle death_style("fast");
	const std::string temp = std::string(kLocalFile) + "." + std::to_string(MyProcPid);

	make_entries(kLocalEntries);
	outside_any_transaction(kLocalEntries);
	auto		child = [&]() -> int {
		CacheRegisterRelcacheCallback(count_relcache_message, 0);

		/* Queued before the write began: read only under the lock, after the file was written. */
		send_relcache_message(kDb, 1259);
		write_relcache_init_file(false);
		CHILD_CHECK(relcacheInvalsReceived > 0);
		CHILD_CHECK(!path_exists(kLocalFile));
		CHILD_CHECK(!path_exists(temp));

		/* With nothing queued the same process still writes nothing: what it built may be stale. */
		write_relcache_init_file(false);
		CHILD_CHECK(!path_exists(kLocalFile));

		/* A message of another database is not this process's. */
		relcacheInvalsReceived = 0;
		send_relcache_message(kDb + 1, 1259);
		write_relcache_init_file(false);
		CHILD_CHECK(relcacheInvalsReceived == 0);
		CHILD_CHECK(path_exists(kLocalFile));
		CHILD_CHECK(!path_exists(temp));
		return 0;
	};

	EXPECT_EXIT(_exit(child()), ::testing::ExitedWithCode(0), "");
}

TEST_F(RelcacheInitFileTest, AWriteThatCannotFinishLeavesNoFile)
{
	make_entries(kSharedEntries);
	const std::string temp = std::string(kSharedFile) + "." + std::to_string(MyProcPid);

	/* Removing a leftover temporary file is the first unlink, the rename the second. */
	write_bytes(temp.c_str(), "leftover");
	fd_fault_arm(FdFaultOp::Unlink, 2, EIO, "vq_internal.init");
	write_relcache_init_file(true);
	fd_fault_clear();
	EXPECT_FALSE(path_exists(kSharedFile)) << "the rename failed";
	EXPECT_FALSE(path_exists(temp)) << "and the temporary file was removed";

	/* A file that cannot be created: a warning, and the process goes on. */
	ReportRecorder reports;

	fd_fault_arm(FdFaultOp::Open, 1, ENOENT, "vq_internal.init");
	write_relcache_init_file(true);
	fd_fault_clear();
	EXPECT_FALSE(path_exists(kSharedFile));
	ASSERT_EQ(reports.messages_at(WARNING).size(), 1u);
	EXPECT_EQ(reports.messages_at(WARNING)[0],
			  "could not create relation-cache initialization file \"" + temp + "\": No such file or directory");
	EXPECT_EQ(reports.reports.back().detail, "Continuing anyway, but there's something wrong.");
}

TEST_F(RelcacheInitFileTest, WhichRelationsBelongInTheLocalFile)
{
	struct
	{
		Oid			relid;
		bool		inFile;
	} cases[] = {
		{index_oid::vq_trigger_tgrelid_tgname_index,
		 true},				/* the trigger index, used by no catalog cache */
		{relation_oid::vq_class, true},				/* catalogs and indexes of the catalog caches */
		{index_oid::vq_class_oid_index, true},
		{index_oid::vq_index_indexrelid_index, true},
		{relation_oid::vq_database, true},
		{index_oid::vq_index_indrelid_index, false},				/* an index no catalog cache uses */
		{relation_oid::vq_trigger, false},				/* the trigger catalog itself */
		{16384, false},
		{InvalidOid, false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(RelationIdIsInInitFile(c.relid), c.inFile) << c.relid;
}

TEST_F(RelcacheInitFileTest, InvalidatingRemovesTheFileUnderTheLock)
{
	write_bytes(kLocalFile, "x");
	write_bytes(kSharedFile, "x");

	RelationCacheInitFilePreInvalidate();
	EXPECT_TRUE(LWLockHeldByMe(RelCacheInitFileLWLock));
	EXPECT_FALSE(path_exists(kLocalFile));
	EXPECT_TRUE(path_exists(kSharedFile)) << "invalidations leave the shared file alone";
	RelationCacheInitFilePostInvalidate();
	EXPECT_FALSE(LWLockHeldByMe(RelCacheInitFileLWLock));

	/* No file: nothing to remove, no error. */
	CaughtError none = catch_error([] { RelationCacheInitFilePreInvalidate(); });

	EXPECT_FALSE(none.raised) << none.message;
	RelationCacheInitFilePostInvalidate();

	/* A removal that fails otherwise is an error; abort's clean-up releases the lock. */
	write_bytes(kLocalFile, "x");
	fd_fault_arm(FdFaultOp::Unlink, 1, EACCES, "vq_internal.init");
	CaughtError err = catch_error([] { RelationCacheInitFilePreInvalidate(); });

	fd_fault_clear();
	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.elevel, ERROR);
	EXPECT_EQ(err.message, "could not remove cache file \"base/5/vq_internal.init\": Permission denied");
	EXPECT_TRUE(LWLockHeldByMe(RelCacheInitFileLWLock));
	LWLockReleaseAll();
	EXPECT_TRUE(path_exists(kLocalFile));
}

TEST_F(RelcacheInitFileTest, ServerStartRemovesEveryFile)
{
	const std::string ts = "vq_tblspc/16500/VQ_9.3_201306122";
	const std::vector<std::string> made = {"base/1", "base/tmp_7", "vq_tblspc", "vq_tblspc/16500", ts, ts + "/16401",
										   "vq_tblspc/other", "vq_tblspc/other/VQ_9.3_201306122",
										   "vq_tblspc/other/VQ_9.3_201306122/5"};

	for (const std::string &d : made)
		ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;

	struct
	{
		std::string path;
		bool		removed;
	} files[] = {
		{kSharedFile, true},
		{kLocalFile, true},
		{"base/1/vq_internal.init", true},
		{ts + "/16401/vq_internal.init", true},
		{"base/tmp_7/vq_internal.init", false},	/* not a database directory */
		{"base/5/vq_internal.init.123", false},	/* another name */
		{"global/vq_filenode.map", false},
		{"vq_tblspc/other/VQ_9.3_201306122/5/vq_internal.init", false},	/* not a tablespace link */
	};

	for (const auto &f : files)
		write_bytes(f.path.c_str(), "x");

	ReportRecorder reports;

	RelationCacheInitFileRemove();
	for (const auto &f : files)
		EXPECT_EQ(path_exists(f.path), !f.removed) << f.path;
	EXPECT_TRUE(reports.messages_at(LOG).empty());

	/* Without tablespace links, and with a file that cannot be removed: logged, and the rest goes on. */
	ASSERT_EQ(system("rm -rf vq_tblspc"), 0);
	write_bytes(kSharedFile, "x");
	write_bytes(kLocalFile, "x");
	fd_fault_arm(FdFaultOp::Unlink, 1, EBUSY, "global/vq_internal.init");
	RelationCacheInitFileRemove();
	fd_fault_clear();
	EXPECT_TRUE(path_exists(kSharedFile));
	EXPECT_FALSE(path_exists(kLocalFile));
	EXPECT_EQ(reports.messages_at(LOG),
			  (std::vector<std::string>{"could not remove cache file \"global/vq_internal.init\": Device or resource busy",
										"could not open tablespace link directory \"vq_tblspc\": No such file or directory"}));

	/* A tablespace without this version's directory, and no database directory at all: logged. */
	reports.reports.clear();
	ASSERT_EQ(system("rm -rf base"), 0);
	ASSERT_EQ(mkdir("vq_tblspc", 0700), 0);
	ASSERT_EQ(mkdir("vq_tblspc/16600", 0700), 0);
	RelationCacheInitFileRemove();
	EXPECT_FALSE(path_exists(kSharedFile));
	EXPECT_EQ(reports.messages_at(LOG),
			  (std::vector<std::string>{
				  "could not open tablespace directory \"base\": No such file or directory",
				  "could not open tablespace directory \"vq_tblspc/16600/VQ_9.3_201306122\": No such file or directory"}));
}

}								/* namespace */
