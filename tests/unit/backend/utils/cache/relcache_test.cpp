/*
 * relcache_test.cpp
 *	  The relation cache: entries of relations being created and what the
 *	  end of a (sub)transaction does with them (the list of 32 and its
 *	  overflow, leaked references), discarding and closing entries by OID;
 *	  and, over a test cluster, entries built from catalog rows (columns,
 *	  defaults, checks, rules), damaged rows, invalidations that keep or
 *	  replace the descriptor, a failed rebuild, the order of a full reset and
 *	  nailed entries following the relation map.
 */
#include "vq_test.h"
#include "guc_test_support.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "vq_test_cluster.h"

#include "../../access/transam/wal_buffer_support.h"

#include <string>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/transam.h"
#include "access/tupmacs.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index_oids.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "catalog/vq_relation_oids.h"
#include "utils/catcache.h"
#include "utils/relmapper.h"
#include "utils/snapmgr.h"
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

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace
{

/* Node texts of expressions for defaults and checks: null constants of the types. */
constexpr const char *kNullText = "{CONST :consttype 25 :consttypmod -1 :constcollid 100 :constlen -1 :constbyval false :constisnull true :location -1 :constvalue <>}";
constexpr const char *kNullBool = "{CONST :consttype 16 :consttypmod -1 :constcollid 0 :constlen 1 :constbyval true :constisnull true :location -1 :constvalue <>}";

constexpr Oid kDb = 5;
constexpr Oid kRewriteCatalogId = relation_oid::vq_rewrite;
constexpr Oid kFirstRel = 16384;

class RelCacheLocalTest : public VqClusterSessionTest
{
protected:
	RelCacheLocalTest() : VqClusterSessionTest(kDb) {}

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
		VqClusterSessionTest::TearDown();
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

/*
 * Lookups are answered from the entries found last when they can be: an
 * entry taken out of the table, one put in over the same OID, and a table
 * that takes the place of another all change the answer at once.
 */
TEST_F(RelCacheLocalTest, LookupsFollowTheTableWhateverWasFoundLast)
{
	begin();
	/* Two OIDs that share a slot of the entries found last, and one that does not. */
	const Oid	other_in_slot = kFirstRel + 8;
	Relation	first = make(kFirstRel, "first");
	Relation	second = make(other_in_slot, "second");
	Relation	third = make(kFirstRel + 1, "third");

	for (int round = 0; round < 2; round++)
	{
		EXPECT_EQ(RelationCacheLookup(kFirstRel), first);
		EXPECT_EQ(RelationCacheLookup(other_in_slot), second);
		EXPECT_EQ(RelationCacheLookup(kFirstRel + 1), third);
	}

	RelationForgetRelation(kFirstRel);
	EXPECT_EQ(RelationCacheLookup(kFirstRel), nullptr) << "a deleted entry is not found";
	EXPECT_EQ(RelationCacheLookup(other_in_slot), second);

	/* An entry put in over an OID that is in a slot is what the next lookup finds. */
	EXPECT_EQ(RelationCacheLookup(kFirstRel + 1), third);

	Relation	replacement = RelationBuildLocalRelation("third", 2200, third->tupleDesc, kFirstRel + 1,
														 kFirstRel + 1, InvalidOid, false, false,
														 RELPERSISTENCE_PERMANENT, RELKIND_RELATION);

	EXPECT_EQ(RelationCacheLookup(kFirstRel + 1), replacement);
	RelationClose(replacement);
	RelationCacheInsert(third);
	EXPECT_EQ(RelationCacheLookup(kFirstRel + 1), third);
	RelationDestroyRelation(replacement);

	/* Another table in the place of this one: nothing of the old one is found. */
	DynaHashTable *saved = RelationIdCache;
	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = sizeof(Oid);
	ctl.entry_size = sizeof(RelIdCacheEnt);
	ctl.hash = oid_hash;
	RelationIdCache = hash_create("another relation cache", 16, &ctl, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
	EXPECT_EQ(RelationCacheLookup(other_in_slot), nullptr);
	EXPECT_EQ(RelationCacheLookup(kFirstRel + 1), nullptr);
	hash_destroy(RelationIdCache);
	RelationIdCache = saved;
	EXPECT_EQ(RelationCacheLookup(other_in_slot), second);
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


/*
 * Over a test cluster.  Start-up is not run: the entries of vq_class and
 * vq_attribute are nailed here from their built-in descriptions (mapped, as
 * start-up makes them), every other entry comes from the rows, and the
 * catalogs are read by heap scans (the critical entries are not built).
 */
class RelCacheCatalogTest : public VqClusterTest
{
protected:
	void SetUp() override
	{
		VqClusterTest::SetUp();
		CurrentResourceOwner = owner_;
		wipe_cache();
		nail(relation_oid::vq_class);
		nail(relation_oid::vq_attribute);
		invals_before_ = relcacheInvalsReceived;
	}

	void TearDown() override
	{
		vq_relcache_class_scan_hook = nullptr;
		scan_hook = nullptr;
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		wipe_cache();
		VqClusterTest::TearDown();
	}

	/* Every entry out of the table and destroyed; the catalog caches emptied. */
	static void wipe_cache()
	{
		if (RelationIdCache != nullptr)
		{
			DynaHashScan scan;
			RelIdCacheEnt *hentry;

			hash_seq_init(&scan, RelationIdCache);
			while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
			{
				Relation	rel = hentry->reldesc;

				RelationCacheDelete(rel);
				RelationDestroyRelation(rel);
			}
		}
		ResetCatalogCaches();
	}

	/* A nailed, mapped entry of a catalog from its built-in description. */
	void nail(Oid relid)
	{
		const VqCatalogDescription *cat = vq_core_catalog(relid);
		TupleDesc	desc = CreateTemplateTupleDesc(cat->natts, cat->relhasoids);

		for (int i = 0; i < cat->natts; i++)
			memcpy(desc->attrs[i], &cat->attrs[i], sizeof(AttributeRecord));
		desc->tdtypeid = cat->reltype;

		Relation	rel = RelationBuildLocalRelation(cat->relname, 11, desc, relid,
													 RelationMapOidToFilenode(relid, cat->relisshared),
													 cat->relisshared ? tablespace_oid::vq_global : InvalidOid,
													 cat->relisshared, false, RELPERSISTENCE_PERMANENT,
													 RELKIND_RELATION);

		FreeTupleDesc(desc);
		RelationClose(rel);
		rel->createSubid = InvalidSubTransactionId;
		/* Making the table (first time) starts the mapper afresh: the maps are read again from the files. */
		RelationMapInitializePhase2();
		RelationMapInitializePhase3();
		rel->classRow->relfilenode = InvalidOid;
		RelationInitPhysicalAddr(rel);
	}

	/* A committed test table: a not-null int4, a text with a default, a check and a rule. */
	static VqTestTable table(Oid relid, const char *name)
	{
		VqTestTable t;

		t.relid = relid;
		t.name = name;
		t.columns = {{"a", type_oid::int4, true, nullptr}, {"b", type_oid::text, false, kNullText}};
		t.checks = {{"a_positive", kNullBool, true, true}};
		t.rules = {{relid + 100, "r", '1', true, 'O', "<>", "<>"}};
		return t;
	}

	void add(const VqTestTable &t)
	{
		begin();
		vq_test_catalog_add_table(t);
		commit();
	}

public:
	/* Changes the fixed part of one row of a catalog (the first one match accepts), in a transaction. */
	void change_row(Oid catalog, const std::function<bool(HeapTuple)> &match,
					const std::function<void(char *)> &change)
	{
		begin();
		Relation	rel = heap_open(catalog, RowExclusiveLock);
		HeapScanDescriptor scan = heap_beginscan(rel, GetLatestSnapshot(), 0, nullptr);
		HeapTuple	tup;
		bool		changed = false;

		while (!changed && (tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		{
			if (!match(tup))
				continue;
			HeapTuple	copy = heap_copytuple(tup);

			change(reinterpret_cast<char *>(copy->t_data) + copy->t_data->t_hoff);
			simple_heap_update(rel, &copy->t_self, copy);
			changed = true;
		}
		heap_endscan(scan);
		relation_close(rel, RowExclusiveLock);
		commit();
		ASSERT_TRUE(changed);
	}

	void change_class_row(Oid relid, const std::function<void(FormData_vq_class *)> &change)
	{
		change_row(relation_oid::vq_class, [relid](HeapTuple t) { return HeapTupleGetOid(t) == relid; },
				   [&](char *row) { change(reinterpret_cast<FormData_vq_class *>(row)); });
	}

	void change_column_row(Oid relid, int16 attnum, const std::function<void(AttributeRecord *)> &change)
	{
		change_row(relation_oid::vq_attribute,
				   [=](HeapTuple t) {
					   const auto *col = reinterpret_cast<const AttributeRecord *>(
						   reinterpret_cast<const char *>(t->t_data) + t->t_data->t_hoff);

					   return col->attrelid == relid && col->attnum == attnum;
				   },
				   [&](char *row) { change(reinterpret_cast<AttributeRecord *>(row)); });
	}

	/* Adds column c (int4) to the table: a column row copied from column 1, relnatts one more. */
	void add_column(Oid relid)
	{
		AttributeRecord col{};
		bool		found = false;

		begin();
		vq_test_scan_catalog(relation_oid::vq_attribute, [&](HeapTuple t, TupleDesc) {
			const auto *c = reinterpret_cast<const AttributeRecord *>(
				reinterpret_cast<const char *>(t->t_data) + t->t_data->t_hoff);

			if (c->attrelid == relid && c->attnum == 1)
			{
				col = *c;
				found = true;
			}
		});
		ASSERT_TRUE(found);
		col.attnum = 3;
		col.attnotnull = false;
		strncpy(col.attname, "c", NAMEDATALEN);

		Relation	rel = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
		TupleDesc	desc = RelationGetDescr(rel);
		std::vector<Datum> values(desc->natts);
		std::unique_ptr<bool[]> nulls(new bool[desc->natts]);

		std::fill(nulls.get(), nulls.get() + desc->natts, true);

		/* The fixed part from the record; the variable columns stay null. */
		for (int i = 0; i < desc->natts; i++)
		{
			const AttributeRecord *att = desc->attrs[i];

			if (att->attlen < 0)
				break;
			nulls[i] = false;
			const char *field = reinterpret_cast<const char *>(&col) + vq_fixed_offset(desc, i);

			values[i] = att->attbyval ? fetch_att(field, true, att->attlen) : PointerGetDatum(field);
		}
		simple_heap_insert(rel, heap_form_tuple(desc, values.data(), nulls.get()));
		relation_close(rel, RowExclusiveLock);
		commit();
		change_class_row(relid, [](FormData_vq_class *cls) { cls->relnatts++; });
	}

	/* Byte offset of fixed column i in its catalog's record. */
	static int vq_fixed_offset(TupleDesc desc, int i)
	{
		int			off = 0;

		for (int j = 0; j <= i; j++)
		{
			off = static_cast<int>(att_align_nominal(off, desc->attrs[j]->attalign));
			if (j < i)
				off += desc->attrs[j]->attlen;
		}
		return off;
	}

protected:
	static int32 entries() { return hash_get_num_entries(RelationIdCache); }

	static inline std::function<void(Oid)> scan_hook;
	static void call_scan_hook(Oid relid)
	{
		if (scan_hook)
			scan_hook(relid);
	}

	long		invals_before_ = 0;
};

constexpr Oid kTable = 16400;
constexpr Oid kOtherTable = 16401;

TEST_F(RelCacheCatalogTest, EntryComesFromTheRows)
{
	add(table(kTable, "t"));
	begin();
	int32		before = entries();

	EXPECT_EQ(RelationIdGetRelation(16999), nullptr);

	Relation	rel = RelationIdGetRelation(kTable);

	ASSERT_NE(rel, nullptr);
	EXPECT_EQ(RelationCacheLookup(16999), nullptr);
	EXPECT_EQ(rel->refCount, 1);
	EXPECT_TRUE(rel->isValid);
	EXPECT_FALSE(rel->isNailed);
	EXPECT_STREQ(RelationGetRelationName(rel), "t");
	EXPECT_EQ(rel->fileLocator.relNode, kTable);
	EXPECT_EQ(rel->fileLocator.dbNode, kVqClusterDb);
	EXPECT_EQ(rel->lockInfo.lockRelId.relId, kTable);
	EXPECT_EQ(rel->tempBackend, InvalidBackendId);

	TupleDesc	desc = RelationGetDescr(rel);

	ASSERT_EQ(desc->natts, 2);
	EXPECT_STREQ(desc->attrs[0]->attname, "a");
	EXPECT_EQ(desc->attrs[1]->atttypid, type_oid::text);
	EXPECT_EQ(desc->attrs[0]->attcacheoff, 0);
	EXPECT_EQ(desc->attrs[1]->attcacheoff, -1);
	EXPECT_EQ(desc->tdrefcount, 1);
	ASSERT_NE(desc->constr, nullptr);
	EXPECT_TRUE(desc->constr->has_not_null);
	ASSERT_EQ(desc->constr->num_defval, 1);
	EXPECT_EQ(desc->constr->defval[0].adnum, 2);
	EXPECT_STREQ(desc->constr->defval[0].adbin, kNullText);
	ASSERT_EQ(desc->constr->num_check, 1);
	EXPECT_STREQ(desc->constr->check[0].ccname, "a_positive");
	EXPECT_STREQ(desc->constr->check[0].ccbin, kNullBool);
	EXPECT_TRUE(desc->constr->check[0].ccvalid);
	EXPECT_TRUE(desc->constr->check[0].ccnoinherit);

	ASSERT_NE(rel->rules, nullptr);
	ASSERT_EQ(rel->rules->numLocks, 1);
	EXPECT_EQ(rel->rules->rules[0]->ruleId, kTable + 100);
	EXPECT_EQ(rel->rules->rules[0]->event, 1);
	EXPECT_EQ(rel->rules->rules[0]->enabled, 'O');
	EXPECT_TRUE(rel->rules->rules[0]->isInstead);
	EXPECT_NE(rel->rulesContext, nullptr);

	/* The second open is the same entry; the missing OID left nothing behind. */
	EXPECT_EQ(RelationIdGetRelation(kTable), rel);
	EXPECT_EQ(rel->refCount, 2);
	EXPECT_GT(entries(), before);
	RelationClose(rel);
	RelationClose(rel);
	commit();
}

/* Rows that do not agree with each other (one table per case). */
TEST_F(RelCacheCatalogTest, DamagedRowsAreReported)
{
	using Damage = std::function<void(RelCacheCatalogTest *, Oid)>;
	struct
	{
		const char *what;
		Damage		damage;
		const char *error;		/* null: the entry is built */
		const char *warning;	/* null: none */
	} cases[] = {
		{"a column row missing",
		 [](RelCacheCatalogTest *t, Oid r) { t->change_class_row(r, [](FormData_vq_class *c) { c->relnatts = 3; }); },
		 "catalog is missing 1 attribute(s) for relid 16410", nullptr},
		{"a check row missing",
		 [](RelCacheCatalogTest *t, Oid r) { t->change_class_row(r, [](FormData_vq_class *c) { c->relchecks = 2; }); },
		 "1 constraint record(s) missing for rel t16411", nullptr},
		{"a column number past the count",
		 [](RelCacheCatalogTest *t, Oid r) { t->change_column_row(r, 2, [](AttributeRecord *a) { a->attnum = 5; }); },
		 "invalid attribute number 5 for t16412", nullptr},
		{"a default row missing",
		 [](RelCacheCatalogTest *t, Oid r) { t->change_column_row(r, 1, [](AttributeRecord *a) { a->atthasdef = true; }); },
		 nullptr, "1 attrdef record(s) missing for rel t16413"},
		{"the default row of another column",
		 [](RelCacheCatalogTest *t, Oid r) {
			 t->change_column_row(r, 1, [](AttributeRecord *a) { a->atthasdef = true; });
			 t->change_column_row(r, 2, [](AttributeRecord *a) { a->atthasdef = false; });
		 },
		 nullptr, "unexpected attrdef record found for attr 2 of rel t16414"},
		{"rows that agree", [](RelCacheCatalogTest *, Oid) {}, nullptr, nullptr},
	};
	Oid			relid = 16410;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		std::string name = "t" + std::to_string(relid);

		add(table(relid, name.c_str()));
		c.damage(this, relid);

		ReportRecorder log;
		Relation	rel = nullptr;

		begin();
		CaughtError e = catch_error([&] { rel = RelationIdGetRelation(relid); });

		if (c.error != nullptr)
		{
			EXPECT_EQ(e.message, c.error);
			EXPECT_EQ(RelationCacheLookup(relid), nullptr);
			abort();
		}
		else
		{
			EXPECT_FALSE(e.raised) << e.message;
			ASSERT_NE(rel, nullptr);
			RelationClose(rel);
			commit();
		}

		std::vector<std::string> warnings = log.messages_at(WARNING);

		if (c.warning != nullptr)
		{
			EXPECT_NE(std::find(warnings.begin(), warnings.end(), c.warning), warnings.end());
		}
		else
			EXPECT_TRUE(warnings.empty());
		relid++;
	}
}

TEST_F(RelCacheCatalogTest, InvalidationKeepsAnUnchangedDescriptorAndReplacesAChangedOne)
{
	add(table(kTable, "t"));
	add(table(kOtherTable, "u"));

	begin();
	Relation	rel = RelationIdGetRelation(kTable);
	Relation	other = RelationIdGetRelation(kOtherTable);

	ASSERT_NE(rel, nullptr);
	ASSERT_NE(other, nullptr);
	RelationClose(other);
	TupleDesc	desc = rel->tupleDesc;
	RelationRules *rules = rel->rules;
	FormData_vq_class *cls = rel->classRow;

	/* The creations' own invalidations are behind; the two here are counted. */
	invals_before_ = relcacheInvalsReceived;
	RelationCacheInvalidateEntry(kTable);
	EXPECT_EQ(RelationCacheLookup(kTable), rel);
	EXPECT_TRUE(rel->isValid);
	EXPECT_EQ(rel->tupleDesc, desc);
	EXPECT_EQ(rel->rules, rules);
	EXPECT_EQ(rel->classRow, cls);
	EXPECT_EQ(rel->refCount, 1);

	/* An entry nobody references is discarded. */
	RelationCacheInvalidateEntry(kOtherTable);
	EXPECT_EQ(RelationCacheLookup(kOtherTable), nullptr);
	EXPECT_EQ(relcacheInvalsReceived, invals_before_ + 2);
	RelationClose(rel);
	commit();

	/* A reference held across the transactions that add a column. */
	ASSERT_EQ(RelationCacheLookup(kTable), rel);
	rel->refCount++;
	add_column(kTable);
	begin();
	RelationCacheInvalidateEntry(kTable);
	EXPECT_EQ(RelationCacheLookup(kTable), rel);
	EXPECT_NE(rel->tupleDesc, desc);
	EXPECT_EQ(rel->tupleDesc->natts, 3);
	EXPECT_STREQ(rel->tupleDesc->attrs[2]->attname, "c");
	EXPECT_EQ(rel->classRow, cls);
	EXPECT_EQ(rel->classRow->relnatts, 3);
	EXPECT_EQ(rel->rules, rules);
	commit();
	rel->refCount--;
}

/*
 * A rule's action trees come back from their text with the table's owner as
 * the checking user of every range-table entry, subqueries included; an
 * invalidation that leaves the rules alone keeps their address, a changed
 * rule set replaces them.
 */
TEST_F(RelCacheCatalogTest, RulesAreReadWithTheOwnerAsCheckingUser)
{
	Query	   *inner = makeNode(Query);
	RangeTblEntry *innerRte = makeNode(RangeTblEntry);

	innerRte->rtekind = RTE_RELATION;
	innerRte->relid = kOtherTable;
	inner->rtable = lappend(NIL, innerRte);

	Query	   *action = makeNode(Query);
	RangeTblEntry *rte = makeNode(RangeTblEntry);
	RangeTblEntry *sub = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = kTable;
	sub->rtekind = RTE_SUBQUERY;
	sub->subquery = inner;
	action->rtable = lappend(lappend(NIL, rte), sub);

	std::string text = nodeToString(lappend(NIL, action));
	VqTestTable t = table(kTable, "t");

	t.rules = {{kTable + 100, "r1", '1', true, 'O', "<>", text.c_str()},
			   {kTable + 101, "r2", '4', false, 'D', "<>", "<>"}};
	add(t);

	begin();
	Relation	rel = RelationIdGetRelation(kTable);

	ASSERT_NE(rel, nullptr);
	ASSERT_NE(rel->rules, nullptr);
	ASSERT_EQ(rel->rules->numLocks, 2);

	const RelationRule *r1 = rel->rules->rules[0];
	const RelationRule *r2 = rel->rules->rules[1];

	EXPECT_EQ(r1->ruleId, kTable + 100);
	EXPECT_EQ(r2->ruleId, kTable + 101);
	EXPECT_EQ(r2->event, 4);
	EXPECT_EQ(r2->enabled, 'D');
	EXPECT_FALSE(r2->isInstead);
	ASSERT_EQ(list_length(r1->actions), 1);

	const Query *got = static_cast<const Query *>(list_nth(r1->actions, 0));

	ASSERT_EQ(list_length(got->rtable), 2);
	const RangeTblEntry *gotRte = static_cast<const RangeTblEntry *>(list_nth(got->rtable, 0));
	const RangeTblEntry *gotSub = static_cast<const RangeTblEntry *>(list_nth(got->rtable, 1));

	EXPECT_EQ(gotRte->relid, kTable);
	EXPECT_EQ(gotRte->checkAsUser, rel->classRow->relowner);
	EXPECT_NE(rel->classRow->relowner, InvalidOid);
	/* The subquery entry is descended into, not stamped itself. */
	EXPECT_EQ(gotSub->checkAsUser, InvalidOid);
	const RangeTblEntry *gotInner = static_cast<const RangeTblEntry *>(list_nth(gotSub->subquery->rtable, 0));

	EXPECT_EQ(gotInner->checkAsUser, rel->classRow->relowner);

	RelationRules *rules = rel->rules;

	RelationCacheInvalidateEntry(kTable);
	EXPECT_EQ(rel->rules, rules);
	RelationClose(rel);
	commit();

	/* The second rule's mode changes: a new rule set. */
	ASSERT_EQ(RelationCacheLookup(kTable), rel);
	rel->refCount++;
	change_row(kRewriteCatalogId, [](HeapTuple tup) { return HeapTupleGetOid(tup) == kTable + 101; },
			   [](char *row) { row[NAMEDATALEN + sizeof(Oid) + sizeof(int16) + 1] = 'A'; });
	begin();
	RelationCacheInvalidateEntry(kTable);
	EXPECT_NE(rel->rules, rules);
	ASSERT_NE(rel->rules, nullptr);
	EXPECT_EQ(rel->rules->rules[1]->enabled, 'A');
	commit();
	rel->refCount--;
}

TEST_F(RelCacheCatalogTest, FailedRebuildLeavesTheOldEntryToBeRetried)
{
	add(table(kTable, "t"));
	begin();
	Relation	rel = RelationIdGetRelation(kTable);

	ASSERT_NE(rel, nullptr);
	TupleDesc	desc = rel->tupleDesc;

	vq_relcache_class_scan_hook = call_scan_hook;
	scan_hook = [](Oid relid) {
		if (relid == kTable)
			elog(ERROR, "rebuild of %u failed", relid);
	};
	EXPECT_EQ(catch_error([] { RelationCacheInvalidateEntry(kTable); }).message, "rebuild of 16400 failed");
	scan_hook = nullptr;
	EXPECT_EQ(RelationCacheLookup(kTable), rel);
	EXPECT_FALSE(rel->isValid);
	EXPECT_EQ(rel->tupleDesc, desc);
	EXPECT_STREQ(RelationGetRelationName(rel), "t");

	/* The next open tries again. */
	Relation	again = RelationIdGetRelation(kTable);

	EXPECT_EQ(again, rel);
	EXPECT_TRUE(rel->isValid);
	EXPECT_EQ(rel->tupleDesc, desc);
	RelationClose(again);
	abort();
}

TEST_F(RelCacheCatalogTest, FullResetRebuildsTheClassIndexFirstAndDropsUnreferencedEntries)
{
	add(table(kTable, "t"));
	add(table(kOtherTable, "u"));
	for (Oid id = 16420; id < 16440; id++)
		add(table(id, ("m" + std::to_string(id)).c_str()));
	begin();
	Relation	t = RelationIdGetRelation(kTable);
	Relation	u = RelationIdGetRelation(kOtherTable);
	std::vector<Relation> many;

	for (Oid id = 16420; id < 16440; id++)
		many.push_back(RelationIdGetRelation(id));
	Relation	classIndex = index_open(index_oid::vq_class_oid_index, AccessShareLock);
	/* More referenced entries, so that a walk in table order would not start with 2662 by chance. */
	std::vector<Relation> catalogs;

	for (Oid cat : {relation_oid::vq_attrdef, relation_oid::vq_constraint, relation_oid::vq_rewrite})
		catalogs.push_back(heap_open(cat, AccessShareLock));
	for (Oid ind : {index_oid::vq_attrdef_adrelid_adnum_index, index_oid::vq_constraint_conrelid_index,
					index_oid::vq_rewrite_ev_class_rulename_index})
		catalogs.push_back(index_open(ind, AccessShareLock));

	ASSERT_NE(t, nullptr);
	ASSERT_NE(u, nullptr);
	RelationClose(u);
	TupleDesc	desc = t->tupleDesc;

	/* A relation created now is left alone. */
	TupleDesc	newdesc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(newdesc, 1, "x", type_oid::int4, -1, 0);
	Relation	fresh = RelationBuildLocalRelation("fresh", 2200, newdesc, 16500, 16500, InvalidOid, false, false,
												   RELPERSISTENCE_PERMANENT, RELKIND_RELATION);

	std::vector<Oid> scanned;

	vq_relcache_class_scan_hook = call_scan_hook;
	scan_hook = [&](Oid relid) { scanned.push_back(relid); };
	long		invals = relcacheInvalsReceived;

	RelationCacheInvalidate();
	scan_hook = nullptr;

	ASSERT_GE(scanned.size(), 28u);
	EXPECT_EQ(scanned[0], 2662u);
	EXPECT_NE(std::find(scanned.begin(), scanned.end(), kTable), scanned.end());
	EXPECT_EQ(std::find(scanned.begin(), scanned.end(), kOtherTable), scanned.end());
	EXPECT_EQ(std::find(scanned.begin(), scanned.end(), 16500u), scanned.end());
	EXPECT_EQ(RelationCacheLookup(kOtherTable), nullptr);
	EXPECT_EQ(RelationCacheLookup(kTable), t);
	EXPECT_EQ(t->tupleDesc, desc);
	EXPECT_TRUE(t->isValid);
	EXPECT_EQ(RelationCacheLookup(16500), fresh);
	EXPECT_GT(relcacheInvalsReceived, invals);
	EXPECT_NE(RelationCacheLookup(relation_oid::vq_class), nullptr);

	FreeTupleDesc(newdesc);
	RelationClose(fresh);
	for (Relation rel : catalogs)
		relation_close(rel, AccessShareLock);
	for (Relation rel : many)
		RelationClose(rel);
	index_close(classIndex, AccessShareLock);
	RelationClose(t);
	abort();
	EXPECT_EQ(RelationCacheLookup(16500), nullptr);
}

TEST_F(RelCacheCatalogTest, NailedEntrySurvivesInvalidationAndFollowsTheMap)
{
	Relation	attr = RelationCacheLookup(relation_oid::vq_attribute);

	ASSERT_NE(attr, nullptr);
	Oid			file = attr->fileLocator.relNode;

	begin();
	for (int i = 0; i < 3; i++)
		RelationCacheInvalidateEntry(relation_oid::vq_attribute);
	EXPECT_EQ(RelationCacheLookup(relation_oid::vq_attribute), attr);
	EXPECT_TRUE(attr->isNailed);
	EXPECT_EQ(attr->fileLocator.relNode, file);

	RelationMapUpdateMap(relation_oid::vq_attribute, 17777, false, true);
	RelationCacheInvalidateEntry(relation_oid::vq_attribute);
	EXPECT_EQ(RelationCacheLookup(relation_oid::vq_attribute), attr);
	EXPECT_EQ(attr->fileLocator.relNode, 17777u);
	RelationMapUpdateMap(relation_oid::vq_attribute, file, false, true);
	RelationCacheInvalidateEntry(relation_oid::vq_attribute);
	EXPECT_EQ(attr->fileLocator.relNode, file);
	abort();
}

}								/* namespace */
