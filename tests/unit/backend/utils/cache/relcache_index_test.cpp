/*
 * relcache_index_test.cpp
 *	  Index support in relation-cache entries, in a session of a test
 *	  cluster whose relation cache has started: the test's tables, indexes,
 *	  operator classes and their procedures are catalog rows (vq_class,
 *	  vq_attribute, vq_index, vq_opclass, vq_amproc, vq_amop, vq_constraint;
 *	  vq_amop is added here), and the cache builds its entries from them.
 *	  Every catalog is read by heap scan, as the rows written here have no
 *	  catalog index entries.  Covered: the per-column support of an index
 *	  entry and the damaged rows it refuses, the operator class cache, a
 *	  table's index list and OID index, forced lists, the indexed-column
 *	  sets, expressions and predicates, exclusion operators, revalidation,
 *	  and the error-report fields naming a relation.
 */
#include "vq_test.h"
#include "vq_test_bitmapset.h"
#include "vq_test_cluster.h"

#include <functional>
#include <string>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "storage/lmgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/resowner.h"

namespace
{

constexpr int16 kBtreeSupport = 2;

/*
 * The cluster's class on oid (the one an OID index must use) and the test's
 * own classes on int4 and int2, both in one family of the test's own.
 */
constexpr Oid kOidClass = kVqOidBtreeOpclass;
constexpr Oid kIntegerFamily = 60900;
constexpr Oid kInt4Class = 60901;
constexpr Oid kInt2Class = 60902;

/*
 * The cluster's int4 = and < operators (rows of its operator catalog) with
 * their functions; their strategies in the test's family are the vq_amop
 * rows written here.
 */
constexpr Oid kEqOp = operator_oid::int4eq;
constexpr Oid kEqProc = fn_oid::int4eq;
constexpr Oid kLtOp = operator_oid::int4lt;
constexpr Oid kLtProc = fn_oid::int4lt;

/* The row locator's type (only named in expression trees here). */
constexpr Oid kTidType = type_oid::tid;

using Rows = std::vector<Datum>;

class RelcacheIndexTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		/* The rows written here have no catalog index entries: every catalog scan reads the heap. */
		IgnoreSystemIndexes = true;

		/* The test's classes on int4 and int2, their procedures and operators (the B-tree's row is the cluster's). */
		begin();
		insert_opclass(kInt4Class, kIntegerFamily, type_oid::int4);
		insert_opclass(kInt2Class, kIntegerFamily, type_oid::int2);
		insert_amproc(kIntegerFamily, type_oid::int4, 1, 351);
		insert_amproc(kIntegerFamily, type_oid::int4, 2, 3130);
		insert_amproc(kIntegerFamily, type_oid::int2, 1, 350);
		insert_amop(kIntegerFamily, type_oid::int4, 3, kEqOp);
		insert_amop(kIntegerFamily, type_oid::int4, 1, kLtOp);
		commit();
		begin();
	}

	void TearDown() override
	{
		for (Relation rel : opened_)
			RelationClose(rel);
		opened_.clear();
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		IgnoreSystemIndexes = false;
		/* Gives back the flags of the critical entries too. */
		VqClusterSessionTest::TearDown();
	}

	/* Inserts a row (nulls where nulls says so) with the given OID when the catalog has OIDs. */
	static ItemPointerData insert(Oid catalog, const Rows &values, std::vector<bool> nulls = {},
								  Oid oid = InvalidOid)
	{
		nulls.resize(values.size(), false);

		bool		isnull[64];

		for (size_t i = 0; i < values.size(); i++)
			isnull[i] = nulls[i];

		Relation	rel = heap_open(catalog, RowExclusiveLock);
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), const_cast<Datum *>(values.data()), isnull);

		if (oid != InvalidOid)
			HeapTupleHeaderSetOid(tup->t_data, oid);
		(void) heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
		relation_close(rel, RowExclusiveLock);
		return tup->t_self;
	}

	static Datum name_datum(const char *s)
	{
		auto	   *n = static_cast<NameData *>(palloc0(sizeof(NameData)));

		namestrcpy(n, s);
		return PointerGetDatum(n);
	}

	static void insert_am(Oid oid, const char *name, int16 amsupport)
	{
		Rows		v{name_datum(name), Int16GetDatum(5), Int16GetDatum(amsupport)};

		v.insert(v.end(), 11, BoolGetDatum(true));
		v.insert(v.end(), 16, ObjectIdGetDatum(InvalidOid));
		insert(relation_oid::vq_am, v, {}, oid);
	}

	static void insert_opclass(Oid oid, Oid family, Oid intype)
	{
		insert(relation_oid::vq_opclass,
			   {ObjectIdGetDatum(kVqBtreeAm), name_datum("c"), ObjectIdGetDatum(11), ObjectIdGetDatum(10),
				ObjectIdGetDatum(family), ObjectIdGetDatum(intype), BoolGetDatum(true), ObjectIdGetDatum(InvalidOid)},
			   {}, oid);
	}

	static void insert_amproc(Oid family, Oid type, int16 number, Oid proc)
	{
		insert(relation_oid::vq_amproc, {ObjectIdGetDatum(family), ObjectIdGetDatum(type), ObjectIdGetDatum(type),
										 Int16GetDatum(number), ObjectIdGetDatum(proc)});
	}

	static void insert_amop(Oid family, Oid type, int16 strategy, Oid opno)
	{
		insert(relation_oid::vq_amop, {ObjectIdGetDatum(family), ObjectIdGetDatum(type), ObjectIdGetDatum(type),
									   Int16GetDatum(strategy), CharGetDatum('s'), ObjectIdGetDatum(opno),
									   ObjectIdGetDatum(kVqBtreeAm), ObjectIdGetDatum(InvalidOid)});
	}

	struct IndexRow
	{
		Oid			index;
		Oid			table;
		std::vector<int16> keys;
		std::vector<Oid> classes;
		bool		unique = false;
		bool		immediate = true;
		bool		valid = true;
		bool		live = true;
		Node	   *exprs = nullptr;	/* stored as text when set */
		Node	   *pred = nullptr;
		std::vector<Oid> collations{};	/* 0 for each key when empty */
		std::vector<int16> options{};
	};

	static ItemPointerData insert_index_row(const IndexRow &r)
	{
		int			n = static_cast<int>(r.keys.size());
		std::vector<Oid> collations = r.collations.empty() ? std::vector<Oid>(n, InvalidOid) : r.collations;
		std::vector<int16> options = r.options.empty() ? std::vector<int16>(n, 0) : r.options;
		Rows		v{ObjectIdGetDatum(r.index), ObjectIdGetDatum(r.table), Int16GetDatum(static_cast<int16>(n)),
					  BoolGetDatum(r.unique), BoolGetDatum(false), BoolGetDatum(false),
					  BoolGetDatum(r.immediate), BoolGetDatum(false), BoolGetDatum(r.valid),
					  BoolGetDatum(false), BoolGetDatum(true), BoolGetDatum(r.live),
					  PointerGetDatum(buildint2vector(r.keys.data(), n)),
					  PointerGetDatum(buildoidvector(collations.data(), n)),
					  PointerGetDatum(buildoidvector(r.classes.data(), static_cast<int>(r.classes.size()))),
					  PointerGetDatum(buildint2vector(options.data(), n)),
					  r.exprs ? PointerGetDatum(cstring_to_text(nodeToString(r.exprs))) : 0,
					  r.pred ? PointerGetDatum(cstring_to_text(nodeToString(r.pred))) : 0};

		return insert(relation_oid::vq_index, v,
					  {false, false, false, false, false, false, false, false, false, false, false, false, false,
					   false, false, false, r.exprs == nullptr, r.pred == nullptr});
	}

	/*
	 * A row of the catalog whose fixed part is the given record (every
	 * column after it null), with the given OID when the catalog has OIDs.
	 */
	static void insert_fixed_row(Oid catalog, const void *fixed, Size size, Oid oid)
	{
		Relation	rel = heap_open(catalog, RowExclusiveLock);
		TupleDesc	desc = RelationGetDescr(rel);
		Rows		v(desc->natts, 0);
		bool		isnull[64];

		for (int i = 0; i < desc->natts; i++)
		{
			isnull[i] = desc->attrs[i]->attlen < 0;
			if (desc->attrs[i]->atttypid == type_oid::name)
				v[i] = name_datum("");
		}

		HeapTuple	tup = heap_form_tuple(desc, v.data(), isnull);

		memcpy(reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff, fixed, size);
		if (oid != InvalidOid)
			HeapTupleHeaderSetOid(tup->t_data, oid);
		(void) heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
		relation_close(rel, RowExclusiveLock);
	}

	/*
	 * The class row and the column rows (int4 columns c1, c2, ...) of a
	 * relation: of schema vq_catalog (a system relation) with an OID below
	 * the first one of user objects, else of schema public.
	 */
	static void write_relation(Oid relid, const char *name, char kind, int ncols, Oid am, bool hasindex,
							   bool shared = false)
	{
		FormData_vq_class cls{};

		namestrcpy(&cls.relname, name);
		cls.relnamespace = relid < FirstNormalObjectId ? 11 : 2200;
		cls.relowner = role_oid::bootstrap_superuser;
		cls.relam = am;
		cls.relfilenode = relid;
		cls.relhasindex = hasindex;
		cls.relisshared = shared;
		cls.relpersistence = RELPERSISTENCE_PERMANENT;
		cls.relkind = kind;
		cls.relnatts = static_cast<int16>(ncols);
		cls.relispopulated = true;
		insert_fixed_row(relation_oid::vq_class, &cls, sizeof cls, relid);

		TupleDesc	desc = CreateTemplateTupleDesc(ncols, false);

		for (int i = 0; i < ncols; i++)
		{
			std::string colname = "c" + std::to_string(i + 1);

			TupleDescInitEntry(desc, static_cast<AttrNumber>(i + 1), colname.c_str(), type_oid::int4, -1, 0);
			desc->attrs[i]->attrelid = relid;
			insert_fixed_row(relation_oid::vq_attribute, desc->attrs[i], sizeof(AttributeRecord), InvalidOid);
		}
		FreeTupleDesc(desc);
	}

	/* The relation's entry, built by the relation cache from the rows; referenced until the test ends. */
	Relation open(Oid relid)
	{
		Relation	rel = RelationIdGetRelation(relid);

		if (rel == nullptr)
			ADD_FAILURE() << "no entry for relation " << relid;
		else
			opened_.push_back(rel);
		return rel;
	}

	/* A table (columns int4) whose class row says whether it has indexes. */
	Relation make_table(Oid relid, int ncols = 1, bool hasindex = true)
	{
		write_relation(relid, "t", RELKIND_RELATION, ncols, InvalidOid, hasindex);
		CommandCounterIncrement();
		return open(relid);
	}

	/* The class and column rows of an index (int4 key columns); its vq_index row is written apart. */
	static void write_index(Oid relid, int ncols = 1, Oid am = kVqBtreeAm, bool shared = false)
	{
		write_relation(relid, "t_idx", RELKIND_INDEX, ncols, am, false, shared);
	}

	/* An index with its catalog rows, its entry built by the relation cache. */
	Relation make_ready_index(const IndexRow &row, bool shared = false)
	{
		write_index(row.index, static_cast<int>(row.keys.size()), kVqBtreeAm, shared);
		insert_index_row(row);
		CommandCounterIncrement();
		return open(row.index);
	}

	static std::vector<Oid> oids(List *list)
	{
		std::vector<Oid> out;
		ListElement *l;

		foreach(l, list)
			out.push_back(lfirst_oid(l));
		return out;
	}

	static Node *equality(int16 left, int16 right)
	{
		OpExpr	   *op = makeNode(OpExpr);

		op->opno = kEqOp;
		op->opresulttype = type_oid::bool_;
		op->args = lappend(lappend(NIL, makeVar(1, left, type_oid::int4, -1, InvalidOid, 0)),
						   makeVar(1, right, type_oid::int4, -1, InvalidOid, 0));
		op->location = -1;
		return reinterpret_cast<Node *>(op);
	}

	std::vector<Relation> opened_;
};

TEST_F(RelcacheIndexTest, IndexEntryCarriesPerColumnSupport)
{
	Relation	idx = make_ready_index({.index = 16500, .table = 16499, .keys = {2, 1},
										.classes = {kInt4Class, kInt2Class}, .unique = true,
										.collations = {100, 0}, .options = {1, 3}});

	ASSERT_NE(idx->indexTuple, nullptr);
	EXPECT_EQ(idx->indexRow->indexrelid, 16500u);
	EXPECT_EQ(idx->indexRow->indrelid, 16499u);
	EXPECT_TRUE(idx->indexRow->indisunique);
	ASSERT_NE(idx->accessMethod, nullptr);
	EXPECT_EQ(idx->accessMethod->amsupport, kBtreeSupport);
	EXPECT_STREQ(idx->accessMethod->amname.data, "btree");
	EXPECT_EQ(std::vector<Oid>(idx->opFamilies, idx->opFamilies + 2),
			  (std::vector<Oid>{kIntegerFamily, kIntegerFamily}));
	EXPECT_EQ(std::vector<Oid>(idx->opcInputTypes, idx->opcInputTypes + 2),
			  (std::vector<Oid>{type_oid::int4, type_oid::int2}));
	/* Column-major: column 1's two procedures, then column 2's (its second is missing). */
	EXPECT_EQ(std::vector<Oid>(idx->supportProcs, idx->supportProcs + 4), (std::vector<Oid>{351, 3130, 350, 0}));
	EXPECT_EQ(std::vector<Oid>(idx->indexCollations, idx->indexCollations + 2), (std::vector<Oid>{collation_oid::default_, 0}));
	EXPECT_EQ(std::vector<int16>(idx->indexOptions, idx->indexOptions + 2), (std::vector<int16>{1, 3}));
	ASSERT_NE(idx->supportInfo, nullptr);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(idx->supportInfo[i].fn_oid, InvalidOid) << i;
	ASSERT_NE(idx->amInfo, nullptr);
	EXPECT_EQ(idx->amInfo->aminsert.fn_oid, InvalidOid);
	EXPECT_EQ(MemoryContextGetParent(idx->indexContext), CacheMemoryContext);
	EXPECT_EQ(idx->indexExprs, NIL);
	EXPECT_EQ(idx->indexPred, NIL);
	EXPECT_EQ(idx->exclOps, nullptr);
}

TEST_F(RelcacheIndexTest, MethodWithoutSupportProceduresHasNoSupportArrays)
{
	constexpr Oid kBareAm = 60500;

	constexpr Oid kBareClass = 60501;
	constexpr Oid kBareFamily = 60502;

	insert_am(kBareAm, "bare", 0);
	insert_opclass(kBareClass, kBareFamily, type_oid::int4);
	/* Procedures of the family are not read for a method that has none. */
	insert_amproc(kBareFamily, type_oid::int4, 1, 351);
	CommandCounterIncrement();

	write_index(16510, 1, kBareAm);
	insert_index_row({.index = 16510, .table = 16499, .keys = {1}, .classes = {kBareClass}});
	CommandCounterIncrement();

	Relation	idx = open(16510);

	ASSERT_NE(idx, nullptr);
	EXPECT_EQ(idx->supportProcs, nullptr);
	EXPECT_EQ(idx->supportInfo, nullptr);
	EXPECT_EQ(idx->opFamilies[0], kBareFamily);
	EXPECT_EQ(idx->opcInputTypes[0], type_oid::int4);
}

TEST_F(RelcacheIndexTest, DamagedIndexCatalogRowsAreErrors)
{
	struct Case
	{
		const char *name;
		Oid			index;
		std::function<void()> write;
		std::string message;
	};
	const Case	cases[] = {
		{"no index row", 16520, [] { write_index(16520); }, "cache lookup failed for index 16520"},
		{"unknown access method", 16521,
		 [] {
			 write_index(16521, 1, 60999);
			 insert_index_row({.index = 16521, .table = 16499, .keys = {1}, .classes = {kInt4Class}});
		 },
		 "cache lookup failed for access method 60999"},
		{"column counts disagree", 16522,
		 [] {
			 write_index(16522, 2);
			 insert_index_row({.index = 16522, .table = 16499, .keys = {1}, .classes = {kInt4Class}});
		 },
		 "relnatts disagrees with indnatts for index 16522"},
		{"no operator class", 16523,
		 [] {
			 write_index(16523);
			 insert_index_row({.index = 16523, .table = 16499, .keys = {1}, .classes = {InvalidOid}});
		 },
		 "bogus vq_index tuple"},
		{"unknown operator class", 16524,
		 [] {
			 write_index(16524);
			 insert_index_row({.index = 16524, .table = 16499, .keys = {1}, .classes = {60001}});
		 },
		 "could not find tuple for opclass 60001"},
		{"procedure number above the method's count", 16525,
		 [] {
			 write_index(16525);
			 insert_opclass(60002, 60003, type_oid::int4);
			 insert_amproc(60003, type_oid::int4, 3, 351);
			 insert_index_row({.index = 16525, .table = 16499, .keys = {1}, .classes = {60002}});
		 },
		 "invalid amproc number 3 for opclass 60002"},
		{"procedure number 0", 16526,
		 [] {
			 write_index(16526);
			 insert_opclass(60004, 60005, type_oid::int4);
			 insert_amproc(60005, type_oid::int4, 0, 351);
			 insert_index_row({.index = 16526, .table = 16499, .keys = {1}, .classes = {60004}});
		 },
		 "invalid amproc number 0 for opclass 60004"},
	};

	for (const Case &c : cases)
	{
		c.write();
		CommandCounterIncrement();

		Relation	built = nullptr;
		CaughtError e = catch_error([&] { built = RelationIdGetRelation(c.index); });

		EXPECT_TRUE(e.raised) << c.name;
		EXPECT_EQ(e.message, c.message) << c.name;
		EXPECT_EQ(built, nullptr) << c.name;
		/* A failed build leaves no entry behind. */
		EXPECT_EQ(RelationCacheLookup(c.index), nullptr) << c.name;
	}
}

TEST_F(RelcacheIndexTest, OperatorClassCacheKeepsWhatItFirstRead)
{
	insert_opclass(60010, 60011, type_oid::int4);
	insert_amproc(60011, type_oid::int4, 1, 500);
	CommandCounterIncrement();

	Relation	first = make_ready_index({.index = 16530, .table = 16499, .keys = {1}, .classes = {60010}});

	EXPECT_EQ(std::vector<Oid>(first->supportProcs, first->supportProcs + 2), (std::vector<Oid>{500, 0}));

	/* A procedure added later is not seen through the cached class ... */
	insert_amproc(60011, type_oid::int4, 2, 501);
	CommandCounterIncrement();

	Relation	second = make_ready_index({.index = 16531, .table = 16499, .keys = {1}, .classes = {60010}});

	EXPECT_EQ(std::vector<Oid>(second->supportProcs, second->supportProcs + 2), (std::vector<Oid>{500, 0}));

	/* ... but a class of the same family read for the first time sees it. */
	insert_opclass(60012, 60011, type_oid::int4);
	CommandCounterIncrement();

	Relation	third = make_ready_index({.index = 16532, .table = 16499, .keys = {1}, .classes = {60012}});

	EXPECT_EQ(std::vector<Oid>(third->supportProcs, third->supportProcs + 2), (std::vector<Oid>{500, 501}));
}

TEST_F(RelcacheIndexTest, OnlyTheClassesOfTheCriticalIndexesAreReadByHeapScanAtStartUp)
{
	/*
	 * With catalog indexes in use but the critical entries not built yet.
	 * The class row written here is in the catalog's heap only, so a read
	 * through the catalog's index does not find it.  (The classes of the
	 * critical indexes were read at the fixture's start-up, before those
	 * indexes had entries: read through them, the start-up would not end.)
	 */
	IgnoreSystemIndexes = false;
	criticalRelcachesBuilt = false;
	insert_opclass(60020, kIntegerFamily, type_oid::int4);
	CommandCounterIncrement();

	Relation	oids = make_ready_index({.index = 16535, .table = 16499, .keys = {ObjectIdAttributeNumber},
										 .classes = {kOidClass}});

	ASSERT_NE(oids, nullptr);
	EXPECT_EQ(oids->opFamilies[0], vq_test_btree_opfamily(kOidClass));
	EXPECT_EQ(oids->supportProcs[0], vq_test_btree_cmp_proc(kOidClass));

	write_index(16536);
	insert_index_row({.index = 16536, .table = 16499, .keys = {1}, .classes = {60020}});
	CommandCounterIncrement();

	CaughtError e = catch_error([&] { (void) RelationIdGetRelation(16536); });

	EXPECT_EQ(e.message, "could not find tuple for opclass 60020");
}

TEST_F(RelcacheIndexTest, IndexListIsAscendingAndLeavesOutIndexesBeingDropped)
{
	Relation	table = make_table(16540);

	insert_index_row({.index = 16590, .table = 16540, .keys = {1}, .classes = {kInt4Class}});
	insert_index_row({.index = 16585, .table = 16540, .keys = {1}, .classes = {kInt4Class}});
	insert_index_row({.index = 16588, .table = 16540, .keys = {1}, .classes = {kInt4Class}, .live = false});
	insert_index_row({.index = 16587, .table = 16540, .keys = {1}, .classes = {kInt4Class}, .valid = false});
	insert_index_row({.index = 16586, .table = 16541, .keys = {1}, .classes = {kInt4Class}});
	CommandCounterIncrement();

	List	   *list = RelationGetIndexList(table);

	EXPECT_EQ(oids(list), (std::vector<Oid>{16585, 16587, 16590}));
	EXPECT_EQ(table->indexListState, RELATION_INDEX_LIST_LOADED);
	EXPECT_EQ(RelationGetOidIndex(table), InvalidOid);

	/* The caller owns its copy; the entry answers from its own until it is invalidated ... */
	list = lappend_oid(list, 1);
	insert_index_row({.index = 16584, .table = 16540, .keys = {1}, .classes = {kInt4Class}});
	CommandCounterIncrement();
	EXPECT_EQ(oids(RelationGetIndexList(table)), (std::vector<Oid>{16585, 16587, 16590}));
	list_free(list);

	/* ... as making an index does to its table. */
	CacheInvalidateRelcache(table);
	CommandCounterIncrement();
	EXPECT_EQ(oids(RelationGetIndexList(table)), (std::vector<Oid>{16584, 16585, 16587, 16590}));
}

TEST_F(RelcacheIndexTest, OidIndexIsAValidUniqueImmediateSingleColumnIndexOnOids)
{
	Node	   *pred = reinterpret_cast<Node *>(makeBoolConst(true, false));
	struct Case
	{
		const char *name;
		IndexRow	row;
		bool		chosen;
	};
	const Case	cases[] = {
		{"all properties", {.keys = {ObjectIdAttributeNumber}, .classes = {kOidClass}, .unique = true}, true},
		{"not valid", {.keys = {ObjectIdAttributeNumber}, .classes = {kOidClass}, .unique = true, .valid = false},
		 false},
		{"not unique", {.keys = {ObjectIdAttributeNumber}, .classes = {kOidClass}}, false},
		{"deferred", {.keys = {ObjectIdAttributeNumber}, .classes = {kOidClass}, .unique = true, .immediate = false},
		 false},
		{"two columns",
		 {.keys = {ObjectIdAttributeNumber, 1}, .classes = {kOidClass, kInt4Class}, .unique = true}, false},
		{"user column", {.keys = {1}, .classes = {kOidClass}, .unique = true}, false},
		{"other class", {.keys = {ObjectIdAttributeNumber}, .classes = {kInt4Class}, .unique = true}, false},
		{"partial",
		 {.keys = {ObjectIdAttributeNumber}, .classes = {kOidClass}, .unique = true, .pred = pred}, false},
	};
	Oid			relid = 16600;

	for (const Case &c : cases)
	{
		Relation	table = make_table(relid);
		IndexRow	row = c.row;

		row.index = relid + 1;
		row.table = relid;
		insert_index_row(row);
		CommandCounterIncrement();
		EXPECT_EQ(RelationGetOidIndex(table), c.chosen ? relid + 1 : InvalidOid) << c.name;
		EXPECT_EQ(oids(RelationGetIndexList(table)), (std::vector<Oid>{relid + 1})) << c.name;
		relid += 2;
	}
}

TEST_F(RelcacheIndexTest, ForcedIndexListReplacesTheCatalogs)
{
	Relation	table = make_table(16620);

	insert_index_row({.index = 16621, .table = 16620, .keys = {1}, .classes = {kInt4Class}});
	CommandCounterIncrement();
	EXPECT_EQ(oids(RelationGetIndexList(table)), (std::vector<Oid>{16621}));

	List	   *forced = lappend_oid(lappend_oid(NIL, 16630), 16631);

	RelationSetIndexList(table, forced, 16631);
	/* The entry keeps its own copy. */
	forced = lappend_oid(forced, 16632);
	CommandCounterIncrement();
	EXPECT_EQ(table->indexListState, RELATION_INDEX_LIST_FORCED);
	EXPECT_EQ(oids(RelationGetIndexList(table)), (std::vector<Oid>{16630, 16631}));
	EXPECT_EQ(RelationGetOidIndex(table), 16631u);
}

TEST_F(RelcacheIndexTest, IndexedColumnSets)
{
	Relation	table = make_table(16640, 7);

	/* unique (1, 2): both sets */
	make_ready_index({.index = 16641, .table = 16640, .keys = {1, 2}, .classes = {kInt4Class, kInt4Class},
					  .unique = true});
	/* non-unique (3): all only */
	make_ready_index({.index = 16642, .table = 16640, .keys = {3}, .classes = {kInt4Class}});
	/* unique over expressions of column 4 and the row locator (-1): all only */
	List	   *exprs = lappend(lappend(NIL, makeVar(1, 4, type_oid::int4, -1, InvalidOid, 0)),
								makeVar(1, -1, kTidType, -1, InvalidOid, 0));

	make_ready_index({.index = 16643, .table = 16640, .keys = {0, 0}, .classes = {kInt4Class, kInt4Class},
					  .unique = true, .exprs = reinterpret_cast<Node *>(exprs)});
	/* unique (5) with a predicate on column 6: all only */
	make_ready_index({.index = 16644, .table = 16640, .keys = {5}, .classes = {kInt4Class}, .unique = true,
					  .pred = equality(6, 6)});

	const std::vector<int> all{-1 + 8, 1 + 8, 2 + 8, 3 + 8, 4 + 8, 5 + 8, 6 + 8};
	const std::vector<int> keys{1 + 8, 2 + 8};

	EXPECT_EQ(vq_test_members(RelationGetIndexAttrBitmap(table, false)), all);
	EXPECT_EQ(vq_test_members(RelationGetIndexAttrBitmap(table, true)), keys);

	/* Computed once: a later index (on column 7) is not seen until the entry is rebuilt ... */
	make_ready_index({.index = 16645, .table = 16640, .keys = {7}, .classes = {kInt4Class}});
	table->indexListState = RELATION_INDEX_LIST_NONE;
	EXPECT_EQ(vq_test_members(RelationGetIndexAttrBitmap(table, false)), all);

	/* ... by the invalidation that making an index sends for its table. */
	CacheInvalidateRelcache(table);
	CommandCounterIncrement();

	std::vector<int> more = all;

	more.push_back(7 + 8);
	EXPECT_EQ(vq_test_members(RelationGetIndexAttrBitmap(table, false)), more);
	EXPECT_EQ(vq_test_members(RelationGetIndexAttrBitmap(table, true)), keys);
}

TEST_F(RelcacheIndexTest, NoIndexesNoColumnSets)
{
	Relation	noflag = make_table(16650, 1, false);

	insert_index_row({.index = 16651, .table = 16650, .keys = {1}, .classes = {kInt4Class}});

	Relation	none = make_table(16652);

	CommandCounterIncrement();
	EXPECT_EQ(RelationGetIndexAttrBitmap(noflag, false), nullptr);
	EXPECT_EQ(noflag->indexListState, RELATION_INDEX_LIST_NONE);
	EXPECT_EQ(RelationGetIndexAttrBitmap(none, true), nullptr);
	EXPECT_EQ(none->indexedAttrs, nullptr);
}

TEST_F(RelcacheIndexTest, ExpressionsAndPredicateComeBackReadyToEvaluate)
{
	Node	   *exprs = reinterpret_cast<Node *>(lappend(NIL, equality(1, 2)));
	Node	   *pred = reinterpret_cast<Node *>(
		makeBoolExpr(AND_EXPR, lappend(lappend(NIL, equality(1, 1)), equality(2, 2)), -1));
	Relation	idx = make_ready_index({.index = 16660, .table = 16499, .keys = {0}, .classes = {kInt4Class},
										.exprs = exprs, .pred = pred});

	List	   *e = RelationGetIndexExpressions(idx);

	ASSERT_EQ(list_length(e), 1);
	auto	   *op = static_cast<OpExpr *>(lfirst(list_head(e)));

	ASSERT_TRUE(IsA(op, OpExpr));
	EXPECT_EQ(op->opfuncid, kEqProc);	/* the text form stores none */

	List	   *p = RelationGetIndexPredicate(idx);

	ASSERT_EQ(list_length(p), 2);
	for (int i = 0; i < 2; i++)
	{
		auto	   *clause = static_cast<OpExpr *>(list_nth(p, i));

		ASSERT_TRUE(IsA(clause, OpExpr)) << i;
		EXPECT_EQ(clause->opfuncid, kEqProc) << i;
	}

	/* Cached: the next caller gets an equal copy of its own. */
	op->opno = 1;
	List	   *again = RelationGetIndexExpressions(idx);

	EXPECT_NE(again, e);
	EXPECT_EQ(static_cast<OpExpr *>(lfirst(list_head(again)))->opno, kEqOp);
	EXPECT_TRUE(equal(RelationGetIndexPredicate(idx), p));
	EXPECT_NE(RelationGetIndexPredicate(idx), p);
}

TEST_F(RelcacheIndexTest, IndexWithoutExpressionsOrPredicate)
{
	Relation	plain = make_ready_index({.index = 16670, .table = 16499, .keys = {1}, .classes = {kInt4Class}});
	Relation	always = make_ready_index({.index = 16671, .table = 16499, .keys = {1}, .classes = {kInt4Class},
										   .pred = reinterpret_cast<Node *>(makeBoolConst(true, false))});

	EXPECT_EQ(RelationGetIndexExpressions(plain), NIL);
	EXPECT_EQ(RelationGetIndexPredicate(plain), NIL);
	EXPECT_EQ(RelationGetIndexPredicate(always), NIL);	/* constant TRUE: no condition */
}

TEST_F(RelcacheIndexTest, ExclusionOperators)
{
	auto		constraint = [&](Oid table, Oid index, char type, std::vector<Oid> ops, bool null_ops = false) {
		std::vector<Datum> elems;

		for (Oid op : ops)
			elems.push_back(ObjectIdGetDatum(op));

		Datum		array = PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()),
															type_oid::oid, sizeof(Oid), true, 'i'));
		Rows		v{name_datum("k"), ObjectIdGetDatum(2200), CharGetDatum(type), BoolGetDatum(false),
					  BoolGetDatum(false), BoolGetDatum(true), ObjectIdGetDatum(table), ObjectIdGetDatum(0),
					  ObjectIdGetDatum(index)};
		std::vector<bool> nulls(Natts_vq_constraint, true);

		for (int i = 0; i < Anum_vq_constraint_conindid; i++)
			nulls[i] = false;
		v.resize(Natts_vq_constraint, 0);
		v[Anum_vq_constraint_conexclop - 1] = array;
		nulls[Anum_vq_constraint_conexclop - 1] = null_ops;
		insert(relation_oid::vq_constraint, v, nulls, index + 1000);
	};

	/* A good one, among a check constraint and the exclusion constraint of another index. */
	Relation	idx = make_ready_index({.index = 16680, .table = 16679, .keys = {1, 2},
										.classes = {kInt4Class, kInt4Class}});

	constraint(16679, 16680, 'c', {kEqOp, kEqOp});
	constraint(16679, 16690, 'x', {kLtOp, kLtOp});
	constraint(16679, 16680, 'x', {kEqOp, kLtOp});
	CommandCounterIncrement();

	Oid		   *ops;
	Oid		   *procs;
	uint16	   *strategies;

	RelationGetExclusionInfo(idx, &ops, &procs, &strategies);
	EXPECT_EQ(std::vector<Oid>(ops, ops + 2), (std::vector<Oid>{kEqOp, kLtOp}));
	EXPECT_EQ(std::vector<Oid>(procs, procs + 2), (std::vector<Oid>{kEqProc, kLtProc}));
	EXPECT_EQ(std::vector<uint16>(strategies, strategies + 2), (std::vector<uint16>{3, 1}));
	ASSERT_NE(idx->exclOps, nullptr);

	/* Cached: the caller's arrays are its own. */
	ops[0] = 1;
	RelationGetExclusionInfo(idx, &ops, &procs, &strategies);
	EXPECT_EQ(ops[0], kEqOp);

	struct Case
	{
		const char *name;
		Oid			index;
		std::function<void()> rows;
		std::string message;
	};
	const Case	cases[] = {
		{"none", 16700, [] {}, "exclusion constraint record missing for rel t_idx"},
		{"two",
		 16701,
		 [&] {
			 constraint(16699, 16701, 'x', {kEqOp, kEqOp});
			 constraint(16699, 16701, 'x', {kEqOp, kEqOp});
		 },
		 "unexpected exclusion constraint record found for rel t_idx"},
		{"null operators", 16702, [&] { constraint(16699, 16702, 'x', {kEqOp, kEqOp}, true); },
		 "null conexclop for rel t_idx"},
		{"one operator for two columns", 16703, [&] { constraint(16699, 16703, 'x', {kEqOp}); },
		 "conexclop is not a 1-D Oid array"},
		{"operator outside the family", 16704, [&] { constraint(16699, 16704, 'x', {kEqOp, 60777}); },
		 "could not find strategy for operator 60777 in family " + std::to_string(kIntegerFamily)},
	};

	for (const Case &c : cases)
	{
		Relation	bad = make_ready_index({.index = c.index, .table = 16699, .keys = {1, 2},
											.classes = {kInt4Class, kInt4Class}});

		c.rows();
		CommandCounterIncrement();

		CaughtError e = catch_error([&] { RelationGetExclusionInfo(bad, &ops, &procs, &strategies); });

		EXPECT_EQ(e.message, c.message) << c.name;
		EXPECT_EQ(bad->exclOps, nullptr) << c.name;
	}
}

TEST_F(RelcacheIndexTest, RevalidationRereadsClassRowAndIndexFlags)
{
	Relation	idx = make_ready_index({.index = 16710, .table = 16499, .keys = {1}, .classes = {kInt4Class},
										.valid = false});


	/* The entry went stale: other flags, other sizes, a method cache, an unknown inserter. */
	idx->indexRow->indisvalid = true;
	idx->indexRow->indislive = false;
	idx->classRow->relpages = 77;
	idx->amCache = MemoryContextAlloc(idx->indexContext, 16);
	heap_set_xmin(idx->indexTuple->t_data, InvalidTransactionId);
	idx->isValid = false;

	RelationReloadIndexInfo(idx);
	EXPECT_TRUE(idx->isValid);
	EXPECT_FALSE(idx->indexRow->indisvalid);
	EXPECT_TRUE(idx->indexRow->indislive);
	EXPECT_EQ(idx->classRow->relpages, 0);
	EXPECT_EQ(idx->amCache, nullptr);
	EXPECT_EQ(heap_xmin(idx->indexTuple->t_data), GetCurrentTransactionId());
	/* Keys and classes are never read again. */
	EXPECT_EQ(idx->opFamilies[0], kIntegerFamily);
}

TEST_F(RelcacheIndexTest, RevalidationOfSystemAndSharedIndexes)
{
	/* A system index: the class row is read again, the index flags are not. */
	Relation	sys = make_ready_index({.index = 16000, .table = relation_oid::vq_class, .keys = {1},
										.classes = {kInt4Class}});

	ASSERT_NE(sys, nullptr);
	sys->indexRow->indisvalid = false;
	sys->classRow->relpages = 77;
	RelationReloadIndexInfo(sys);
	EXPECT_FALSE(sys->indexRow->indisvalid);
	EXPECT_EQ(sys->classRow->relpages, 0);

	/* A shared index before the critical entries exist: only marked valid, its class row not read. */
	Relation	shared = make_ready_index({.index = 16001, .table = relation_oid::vq_database, .keys = {1},
										   .classes = {kInt4Class}},
										  true);

	ASSERT_NE(shared, nullptr);
	ASSERT_TRUE(shared->classRow->relisshared);
	criticalRelcachesBuilt = false;
	shared->classRow->relpages = 77;
	shared->isValid = false;
	RelationReloadIndexInfo(shared);
	EXPECT_TRUE(shared->isValid);
	EXPECT_EQ(shared->classRow->relpages, 77);

	/*
	 * Once they exist, a missing class row is an error: a copy of the entry
	 * (outside the cache) for an index that has no class row.
	 */
	criticalRelcachesBuilt = true;

	RelationData orphan = *shared;

	orphan.relId = 16002;
	orphan.isValid = false;

	CaughtError e = catch_error([&] { RelationReloadIndexInfo(&orphan); });

	EXPECT_EQ(e.message, "could not find vq_class tuple for index 16002");
	EXPECT_FALSE(orphan.isValid);
}

TEST_F(RelcacheIndexTest, ErrorReportFieldsNameTheRelation)
{
	Relation	table = make_table(16720, 3);

	/* A system column is named by the column catalog. */
	AttributeRecord ctid{};

	ctid.attrelid = 16720;
	strcpy(ctid.attname, "ctid");
	ctid.attnum = -1;
	insert_fixed_row(relation_oid::vq_attribute, &ctid, sizeof ctid, InvalidOid);
	CommandCounterIncrement();

	struct Case
	{
		const char *name;
		std::function<int()> fields;
		std::string column;
		std::string constraint;
	};
	const Case	cases[] = {
		{"table", [&] { return errtable(table); }, "", ""},
		{"column by number", [&] { return errtablecol(table, 2); }, "c2", ""},
		{"system column", [&] { return errtablecol(table, -1); }, "ctid", ""},
		{"column by name", [&] { return errtablecolname(table, "other"); }, "other", ""},
		{"constraint", [&] { return errtableconstraint(table, "t_pkey"); }, "", "t_pkey"},
	};

	for (const Case &c : cases)
	{
		CaughtError e = catch_error([&] { ereport(ERROR, (errmsg("failed"), c.fields())); });

		EXPECT_EQ(e.schema, "public") << c.name;
		EXPECT_EQ(e.table, "t") << c.name;
		EXPECT_EQ(e.column, c.column) << c.name;
		EXPECT_EQ(e.constraint, c.constraint) << c.name;
	}

	CaughtError unknown = catch_error([&] { ereport(ERROR, (errmsg("failed"), errtablecol(table, 9))); });

	EXPECT_EQ(unknown.message, "cache lookup failed for attribute 9 of relation 16720");
}

}								/* namespace */
