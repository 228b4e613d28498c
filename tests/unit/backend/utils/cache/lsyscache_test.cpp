/*
 * lsyscache_test.cpp
 *	  The catalog lookup routines over small catalogs made here (heaps with
 *	  the catalogs' OIDs and column layouts, rows inserted and committed):
 *	  operator families (B-tree and hash roles, ordering and equality
 *	  partners, sort and hash support, the not-equal interpretation),
 *	  operators and operator classes, columns, relations, schemas,
 *	  collations, constraints, the function and type facts the built-in
 *	  tables do not hold, domains and defaults, average widths and
 *	  statistics slots.
 */
#include "vq_test.h"
#include "guc_test_support.h"
#include "vq_test_cluster.h"
#include "vq_test_catalog.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"

#include "../../access/transam/wal_buffer_support.h"

#include <algorithm>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_stats.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

namespace ty = type_oid;

constexpr Oid kDb = 5;

/* Objects of the test catalogs (identifiers of this test only). */
constexpr Oid kBtreeFamily = 9100;		/* int4 and int2 ordering, with sort support */
constexpr Oid kBtreeFamily2 = 9101;		/* int4 again, comparison function only */
constexpr Oid kBareFamily = 9102;		/* an ordering operator, no support at all */
constexpr Oid kHashFamily = 9103;
constexpr Oid kSortFamily = 9104;
constexpr Oid kOpclass = 9110;

constexpr Oid kInt4Eq = 9200, kInt4Lt = 9201, kInt4Gt = 9202, kInt4Ne = 9203;
constexpr Oid kInt2Eq = 9204, kInt2Lt = 9205;
constexpr Oid kInt24Eq = 9206;		/* int2 = int4, cross-type */
constexpr Oid kTextEq = 9207;		/* in no family */
constexpr Oid kBareLt = 9208;		/* orders in kBareFamily only */
constexpr Oid kInt4Distance = 9209; /* ordering (purpose o) member */
constexpr Oid kInt42Eq = 9210;		/* int4 = int2: hash member whose int2 side has no hash function */
constexpr Oid kShell = 9211;		/* an operator row without a function */
constexpr Oid kArrayEq = operator_oid::array_eq;
constexpr Oid kRecordEq = operator_oid::record_eq;

constexpr Oid kCatalogFunction = 9310, kStoredFunction = 9311;
constexpr Oid kSortSupport = 9300, kHashInt4 = 9301;

constexpr Oid kTable = 16400;
constexpr Oid kSchema = 9400;
constexpr Oid kCollation = 9410;
constexpr Oid kConstraint = 9420;
constexpr Oid kTablespace = 9430;
constexpr Oid kRowType = 9440;
constexpr Oid kDomainOuter = 9450, kDomainInner = 9451, kDomainBroken = 9452, kShellType = 9453;
constexpr Oid kDefaultType = 9454;

/* Average widths a plug-in gives. */
int32		hook_width = 0;

int32
width_hook(Oid, AttrNumber)
{
	return hook_width;
}

/* A datum of one column value, kept alive by the test for the row it goes into. */
struct Value
{
	Datum		datum = 0;
	bool		isnull = true;
};

Value
oid_(Oid v)
{
	return {ObjectIdGetDatum(v), false};
}

Value
int2_(int16 v)
{
	return {Int16GetDatum(v), false};
}

Value
int4_(int32 v)
{
	return {Int32GetDatum(v), false};
}

Value
bool_(bool v)
{
	return {BoolGetDatum(v), false};
}

Value
char_(char v)
{
	return {CharGetDatum(v), false};
}

Value
float4_(float v)
{
	return {Float4GetDatum(v), false};
}

Value
name_(const char *s)
{
	NameData   *n = static_cast<NameData *>(palloc0(sizeof(NameData)));

	namestrcpy(n, s);
	return {PointerGetDatum(n), false};
}

Value
text_(const char *s)
{
	return {PointerGetDatum(cstring_to_text(s)), false};
}

Value
null_()
{
	return {};
}

Value
int4_array(std::vector<int32> items)
{
	std::vector<Datum> d;

	for (int32 i : items)
		d.push_back(Int32GetDatum(i));
	return {PointerGetDatum(construct_array(d.data(), static_cast<int>(d.size()), type_oid::int4, 4, true, 'i')),
			false};
}

Value
text_array(std::vector<const char *> items)
{
	std::vector<Datum> d;

	for (const char *s : items)
		d.push_back(PointerGetDatum(cstring_to_text(s)));
	return {PointerGetDatum(construct_array(d.data(), static_cast<int>(d.size()), type_oid::text, -1, false, 'i')),
			false};
}

Value
float4_array(std::vector<float> items, int ndims = 1)
{
	std::vector<Datum> d;

	for (float f : items)
		d.push_back(Float4GetDatum(f));
	int			dims[2] = {static_cast<int>(d.size()), 1};
	int			lbs[2] = {1, 1};

	return {PointerGetDatum(construct_md_array(d.data(), nullptr, ndims, dims, lbs, type_oid::float4, 4, true, 'i')),
			false};
}

/* A catalog the test cluster does not hold: a test table with the catalog's OID, name and column layout. */
struct TestCatalog
{
	Oid			relid;
	const char *name;
	std::vector<Oid> columns;
	bool		hasoids;
};

/*
 * A session of the test cluster in database kDb.  The catalogs the cluster
 * holds (vq_amproc, vq_opclass, vq_namespace, vq_constraint and the core
 * ones) are its own; those it does not hold are test tables written as
 * catalog rows with the catalogs' OIDs and column layouts.  The rows the
 * tests add go in with plain heap calls and have no index entries, so
 * cache misses read the heaps.
 */
class LsyscacheTest : public VqClusterSessionTest
{
protected:
	LsyscacheTest() : VqClusterSessionTest(kDb) {}

	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;

		const TestCatalog own[] = {
			{relation_oid::vq_amop, "vq_amop", {ty::oid, ty::oid, ty::oid, ty::int2, ty::char_, ty::oid,
												ty::oid, ty::oid}, true},
			{relation_oid::vq_operator, "vq_operator",
			 {ty::name, ty::oid, ty::oid, ty::char_, ty::bool_, ty::bool_, ty::oid, ty::oid, ty::oid, ty::oid,
			  ty::oid, ty::regproc, ty::regproc, ty::regproc},
			 true},
			{relation_oid::vq_collation, "vq_collation", {ty::name, ty::oid, ty::oid, ty::int4, ty::name,
														  ty::name}, true},
			{relation_oid::vq_statistic, "vq_statistic",
			 {ty::oid, ty::int2, ty::bool_, ty::float4, ty::int4, ty::float4, ty::int2, ty::int2, ty::int2,
			  ty::int2, ty::int2, ty::oid, ty::oid, ty::oid, ty::oid, ty::oid, ty::_float4, ty::_float4,
			  ty::_float4, ty::_float4, ty::_float4, ty::anyarray, ty::anyarray, ty::anyarray, ty::anyarray,
			  ty::anyarray},
			 false},
		};

		begin();
		for (const TestCatalog &c : own)
		{
			/* The run's cluster holds the catalog already. */
			if (SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(c.relid)))
				continue;

			VqTestTable t{.relid = c.relid, .name = c.name, .hasoids = c.hasoids,
						  .relnamespace = namespace_oid::vq_catalog};

			for (Oid type : c.columns)
				t.columns.push_back({"c" + std::to_string(t.columns.size() + 1), type});
			vq_test_catalog_add_table(t);
		}
		commit();
		saved_ignore_ = IgnoreSystemIndexes;
		IgnoreSystemIndexes = true;
		ResetCatalogCaches();
		begin();
		fill();
		commit();
		ResetCatalogCaches();
		begin();
	}

	void TearDown() override
	{
		get_attavgwidth_hook = nullptr;
		IgnoreSystemIndexes = saved_ignore_;
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		Mode = PROCESSING_NORMAL;
		VqClusterSessionTest::TearDown();
	}

	/* Inserts a row; columns beyond the given values are null. */
	void insert(Oid relid, Oid rowoid, std::vector<Value> values)
	{
		Relation	rel = heap_open(relid, RowExclusiveLock);
		TupleDesc	desc = RelationGetDescr(rel);
		std::vector<Datum> datums(desc->natts, 0);
		std::vector<bool> nullv(desc->natts, true);

		ASSERT_LE(static_cast<int>(values.size()), desc->natts);
		for (size_t i = 0; i < values.size(); i++)
		{
			datums[i] = values[i].datum;
			nullv[i] = values[i].isnull;
		}
		bool	   *nulls = static_cast<bool *>(palloc(sizeof(bool) * desc->natts));

		for (int i = 0; i < desc->natts; i++)
			nulls[i] = nullv[i];
		HeapTuple	tup = heap_form_tuple(desc, datums.data(), nulls);

		if (desc->tdhasoid)
		{
			HeapTupleHeaderSetOid(tup->t_data, rowoid);
			/* The cluster's own row of that OID gives way to the test's. */
			std::vector<ItemPointerData> doomed;

			vq_test_scan_catalog(relid, [&](HeapTuple old, TupleDesc) {
				if (HeapTupleGetOid(old) == rowoid)
					doomed.push_back(old->t_self);
			});
			for (ItemPointerData &tid : doomed)
				simple_heap_delete(rel, &tid);
		}
		(void) heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
		relation_close(rel, RowExclusiveLock);
	}

	void member(Oid family, Oid left, Oid right, int16 strategy, Oid opr, Oid method, char purpose = 's',
				Oid sortfamily = InvalidOid)
	{
		insert(2602, 0, {oid_(family), oid_(left), oid_(right), int2_(strategy), char_(purpose), oid_(opr),
						 oid_(method), oid_(sortfamily)});
	}

	void support(Oid family, Oid left, Oid right, int16 number, Oid proc)
	{
		insert(2603, 0, {oid_(family), oid_(left), oid_(right), int2_(number), oid_(proc)});
	}

	void oper(Oid opno, const char *name, Oid left, Oid right, Oid code, bool canmerge = false, bool canhash = false,
			  Oid com = 0, Oid negate = 0, Oid rest = 0, Oid join = 0)
	{
		insert(relation_oid::vq_operator, opno, {name_(name), oid_(namespace_oid::vq_catalog), oid_(10),
												 char_('b'), bool_(canmerge),
							bool_(canhash), oid_(left), oid_(right), oid_(type_oid::bool_), oid_(com),
							oid_(negate), oid_(code), oid_(rest), oid_(join)});
	}

	/* A column row: the fixed part with the given facts, the rest as a table column has them. */
	void column(Oid relid, const char *name, int16 attnum, Oid type, int32 typmod, Oid collation, bool dropped)
	{
		insert(relation_oid::vq_attribute, 0,
			   {oid_(relid), name_(name), oid_(type), int4_(-1), int2_(get_typlen(type)), int2_(attnum), int4_(0),
				int4_(-1), int4_(typmod), bool_(get_typbyval(type)), char_('p'), char_('i'), bool_(false),
				bool_(false), bool_(dropped), bool_(true), int4_(0), oid_(collation)});
	}

	/*
	 * A type row with the facts given; a built-in type keeps the layout,
	 * routines and collation of the cluster's row, any other has int4's
	 * layout and no routines.
	 */
	void type(Oid typid, const char *name, char typtype, bool defined, Oid relid, Oid basetype, int32 typmod,
			  Value defaultbin = null_(), Value defaulttext = null_(), char category = 'U', bool preferred = false)
	{
		FormData_vq_type b{};

		b.typlen = 4;
		b.typbyval = true;
		b.typalign = 'i';
		b.typstorage = 'p';
		if (HeapTuple own = SearchSysCache(TypeByOid, ObjectIdGetDatum(typid)))
		{
			memcpy(&b, reinterpret_cast<const char *>(own->t_data) + own->t_data->t_hoff, sizeof(b));
			ReleaseSysCache(own);
		}
		insert(relation_oid::vq_type, typid,
			   {name_(name), oid_(2200), oid_(10), int2_(b.typlen), bool_(b.typbyval), char_(typtype),
				char_(category), bool_(preferred), bool_(defined), char_(','), oid_(relid), oid_(b.typelem),
				oid_(b.typarray), oid_(b.typinput), oid_(b.typoutput), oid_(b.typreceive), oid_(b.typsend),
				oid_(b.typmodin), oid_(b.typmodout), oid_(0), char_(b.typalign), char_(b.typstorage),
				bool_(false), oid_(basetype), int4_(typmod), int4_(0), oid_(b.typcollation), defaultbin,
				defaulttext});
	}

	void function(Oid fn, const char *name, Oid nsp, float cost, float rows, bool leakproof, bool strict,
				  bool retset, char volatility, Oid rettype, std::vector<Oid> args)
	{
		insert(relation_oid::vq_proc, fn,
			   {name_(name), oid_(nsp), oid_(10), oid_(12), float4_(cost), float4_(rows), oid_(0), oid_(0),
				bool_(false), bool_(false), bool_(false), bool_(leakproof), bool_(strict), bool_(retset),
				char_(volatility), int2_(static_cast<int16>(args.size())), int2_(0), oid_(rettype),
				{PointerGetDatum(buildoidvector(args.data(), static_cast<int>(args.size()))), false}});
	}

	void stats(AttrNumber attnum, bool inherit, int32 width, std::vector<Value> slots)
	{
		std::vector<Value> row = {oid_(kTable), int2_(attnum), bool_(inherit), float4_(0), int4_(width),
								  float4_(0)};

		row.insert(row.end(), slots.begin(), slots.end());
		insert(2619, 0, row);
	}

	void fill()
	{
		constexpr Oid btree = access_method_oid::btree, hash = access_method_oid::hash;

		/* B-tree family over int4 and ty::int2, with sort support for int4. */
		member(kBtreeFamily, ty::int4, ty::int4, 1, kInt4Lt, btree);
		member(kBtreeFamily, ty::int4, ty::int4, 3, kInt4Eq, btree);
		member(kBtreeFamily, ty::int4, ty::int4, 5, kInt4Gt, btree);
		member(kBtreeFamily, ty::int2, ty::int2, 1, kInt2Lt, btree);
		member(kBtreeFamily, ty::int2, ty::int2, 3, kInt2Eq, btree);
		member(kBtreeFamily, ty::int2, ty::int4, 3, kInt24Eq, btree);
		support(kBtreeFamily, ty::int4, ty::int4, 1, fn_oid::btint4cmp);
		support(kBtreeFamily, ty::int4, ty::int4, 2, kSortSupport);
		support(kBtreeFamily, ty::int2, ty::int2, 1, fn_oid::btint2cmp);
		/* A second B-tree family where int4 equality is a member too. */
		member(kBtreeFamily2, ty::int4, ty::int4, 3, kInt4Eq, btree);
		/* An ordering operator of a family without support functions. */
		member(kBareFamily, ty::int4, ty::int4, 1, kBareLt, btree);
		/* Hash family: int4 and int2 equality, the cross-type ones. */
		member(kHashFamily, ty::int4, ty::int4, 1, kInt4Eq, hash);
		member(kHashFamily, ty::int2, ty::int2, 1, kInt2Eq, hash);
		member(kHashFamily, ty::int2, ty::int4, 1, kInt24Eq, hash);
		member(kHashFamily, ty::int4, ty::int2, 1, kInt42Eq, hash);
		support(kHashFamily, ty::int4, ty::int4, 1, kHashInt4);
		/* (no hash function for int2 here on purpose: the int4 = int2 operator's right side lacks one) */
		/* An ordering (purpose o) member with its sort family. */
		member(kBtreeFamily2, ty::int4, ty::int4, 1, kInt4Distance, btree, 'o', kSortFamily);

		oper(kInt4Eq, "=", ty::int4, ty::int4, fn_oid::int4eq, true, true, kInt4Eq, kInt4Ne, fn_oid::eqsel, fn_oid::eqjoinsel);
		oper(kInt4Ne, "<>", ty::int4, ty::int4, fn_oid::int4ne, false, false, kInt4Ne, kInt4Eq);
		oper(kInt4Lt, "<", ty::int4, ty::int4, fn_oid::int4lt, false, false, kInt4Gt);
		oper(kInt4Gt, ">", ty::int4, ty::int4, fn_oid::int4gt, false, false, kInt4Lt);
		oper(kInt24Eq, "=", ty::int2, ty::int4, fn_oid::int24eq, true, true);
		oper(kTextEq, "=", ty::text, ty::text, fn_oid::texteq, true, false);
		oper(kShell, "===", ty::int4, ty::int4, InvalidOid);
		oper(kArrayEq, "=", ty::anyarray, ty::anyarray, fn_oid::array_eq, true, true);
		oper(kRecordEq, "=", ty::record, ty::record, fn_oid::record_eq, true, false);

		/* Not a default class: the test cluster's own int4 class is the default one. */
		insert(relation_oid::vq_opclass, kOpclass, {oid_(btree), name_("int4_ops"),
													oid_(namespace_oid::vq_catalog), oid_(10),
								oid_(kBtreeFamily), oid_(ty::int4), bool_(false), oid_(0)});
		insert(2615, kSchema, {name_("lookups"), oid_(10)});
		insert(3456, kCollation, {name_("vq_test_coll"), oid_(kSchema), oid_(10), int4_(-1), name_("C"), name_("C")});
		insert(2606, kConstraint, {name_("t_positive"), oid_(kSchema)});

		/* A relation with two columns (the second one dropped) and a third. */
		Relation	cls = heap_open(relation_oid::vq_class, AccessShareLock);
		std::vector<Value> classrow = {name_("lookup_t"), oid_(kSchema), oid_(kRowType), oid_(0), oid_(10),
									   oid_(0), oid_(kTable), oid_(kTablespace), int4_(0), float4_(0),
									   int4_(0), oid_(0), oid_(0), bool_(false), bool_(false), char_('p'),
									   char_('v')};

		while (static_cast<int>(classrow.size()) < RelationGetDescr(cls)->natts)
			classrow.push_back(RelationGetDescr(cls)->attrs[classrow.size()]->attlen > 0 ? int4_(0) : null_());
		relation_close(cls, AccessShareLock);
		insert(relation_oid::vq_class, kTable, classrow);
		column(kTable, "a", 1, ty::int4, -1, 0, false);
		column(kTable, "........vq.dropped.2........", 2, ty::int4, -1, 0, true);
		column(kTable, "label", 3, ty::varchar, 24, kCollation, false);

		/* Statistics of column 1: two slots; column 3: width 0; inherited row of column 1. */
		stats(1, false, 17,
			  {int2_(1), int2_(2), int2_(3), int2_(0), int2_(0), oid_(kInt4Eq), oid_(kInt4Lt), oid_(kInt4Lt),
			   oid_(0), oid_(0), float4_array({0.5f, 0.25f}), {PointerGetDatum(construct_empty_array(ty::float4)), false}, null_(), null_(), null_(),
			   int4_array({7, 8, 9}), text_array({"x", "yy"}), null_(), null_(), null_()});
		stats(1, true, 99, {});
		stats(3, false, 0, {});
		stats(4, false, 10,
			  {int2_(1), int2_(0), int2_(0), int2_(0), int2_(0), oid_(0), oid_(0), oid_(0), oid_(0), oid_(0),
			   float4_array({0.5f, 0.5f}, 2)});

		/* Function rows: two built-in functions and one only the catalog has. */
		function(fn_oid::int4eq, "int4eq", namespace_oid::vq_catalog, 1.5f, 0, true, true, false, 'i',
				 ty::bool_, {ty::int4, ty::int4});
		function(fn_oid::int4lt, "int4lt", kSchema, 3.0f, 250.0f, false, true, false, 'v', ty::bool_,
				 {ty::int4, ty::int4});
		function(kCatalogFunction, "catalog_only", kSchema, 7.0f, 10.0f, false, false, true, 's', ty::text,
				 {ty::text, ty::int4, ty::oid});

		/* Types: a composite, a domain over a domain over ty::int4, a shell, a broken domain, defaults. */
		type(kRowType, "lookup_t", 'c', true, kTable, 0, -1);
		type(kDomainOuter, "outer_d", 'd', true, 0, kDomainInner, 12);
		type(kDomainInner, "inner_d", 'd', true, 0, ty::int4, 34);
		type(kDomainBroken, "broken_d", 'd', true, 0, 9999, 1);
		type(kShellType, "shell_t", 'p', false, 0, 0, -1);
		type(ty::int4, "int4", 'b', true, 0, 0, -1, null_(), text_("42"), 'N', false);
		Const	   *tree = makeConst(ty::int2, -1, 0, 2, Int16GetDatum(7), false, true);

		type(kDefaultType, "default_t", 'b', true, 0, 0, -1, text_(nodeToString(tree)), text_("ignored"), 'S', true);
		type(ty::text, "text", 'b', true, 0, 0, -1, null_(), null_(), 'S', true);
	}

	bool		saved_ignore_ = false;
};

/* Family memberships by operator: search roles, strategies, sort families and properties. */
TEST_F(LsyscacheTest, FamilyMemberships)
{
	struct Case
	{
		Oid			opno;
		Oid			family;
		bool		member;
		int			strategy;
	};
	for (const Case &c : {Case{kInt4Eq, kBtreeFamily, true, 3}, Case{kInt4Eq, kHashFamily, true, 1},
						  Case{kInt4Gt, kBtreeFamily, true, 5}, Case{kInt4Ne, kBtreeFamily, false, 0},
						  Case{kInt4Lt, kHashFamily, false, 0},
						  Case{kInt4Distance, kBtreeFamily2, false, 0} /* ordering purpose only */})
	{
		SCOPED_TRACE(c.opno);
		EXPECT_EQ(op_in_opfamily(c.opno, c.family), c.member);
		EXPECT_EQ(get_op_opfamily_strategy(c.opno, c.family), c.strategy);
	}
	EXPECT_EQ(get_op_opfamily_sortfamily(kInt4Distance, kBtreeFamily2), kSortFamily);
	EXPECT_EQ(get_op_opfamily_sortfamily(kInt4Lt, kBtreeFamily), InvalidOid) << "a search member has none";

	int			strategy = -1;
	Oid			left = 1, right = 1;

	get_op_opfamily_properties(kInt24Eq, kBtreeFamily, false, &strategy, &left, &right);
	EXPECT_EQ(strategy, 3);
	EXPECT_EQ(left, type_oid::int2);
	EXPECT_EQ(right, type_oid::int4);
	get_op_opfamily_properties(kInt4Distance, kBtreeFamily2, true, &strategy, &left, &right);
	EXPECT_EQ(strategy, 1);
	EXPECT_EQ(catch_error([&] { get_op_opfamily_properties(kInt4Distance, kBtreeFamily2, false, &strategy, &left,
														   &right); }).message,
			  "operator 9209 is not a member of opfamily 9101");

	struct Lookup
	{
		Oid			family;
		Oid			left;
		Oid			right;
		int16		number;
		Oid			member;
		Oid			proc;
	};
	for (const Lookup &l : {Lookup{kBtreeFamily, type_oid::int4, type_oid::int4, 3, kInt4Eq, InvalidOid},
							Lookup{kBtreeFamily, type_oid::int4, type_oid::int4, 1, kInt4Lt, fn_oid::btint4cmp},
							Lookup{kBtreeFamily, type_oid::int4, type_oid::int4, 2, InvalidOid, kSortSupport},
							Lookup{kBtreeFamily, type_oid::int2, type_oid::int4, 3, kInt24Eq, InvalidOid},
							Lookup{kBtreeFamily, type_oid::int4, type_oid::int2, 3, InvalidOid, InvalidOid},
							Lookup{kHashFamily, type_oid::int4, type_oid::int4, 1, kInt4Eq, kHashInt4}})
	{
		SCOPED_TRACE(l.number);
		EXPECT_EQ(get_opfamily_member(l.family, l.left, l.right, l.number), l.member);
		EXPECT_EQ(get_opfamily_proc(l.family, l.left, l.right, l.number), l.proc);
	}
}

/* Ordering operators, their equality partners and the families they merge in. */
TEST_F(LsyscacheTest, OrderingAndEquality)
{
	struct Case
	{
		Oid			opno;
		bool		ordering;
		int16		strategy;
		Oid			equality;
		bool		reverse;
	};
	for (const Case &c : {Case{kInt4Lt, true, 1, kInt4Eq, false}, Case{kInt4Gt, true, 5, kInt4Eq, true},
						  Case{kInt4Eq, false, 0, InvalidOid, false}, Case{kBareLt, true, 1, InvalidOid, false}})
	{
		SCOPED_TRACE(c.opno);
		Oid			family = 1, type = 1;
		int16		strategy = -1;

		EXPECT_EQ(get_ordering_op_properties(c.opno, &family, &type, &strategy), c.ordering);
		EXPECT_EQ(strategy, c.strategy);
		EXPECT_EQ(type, c.ordering ? type_oid::int4 : InvalidOid);
		EXPECT_EQ(family, c.ordering ? (c.opno == kBareLt ? kBareFamily : kBtreeFamily) : InvalidOid);

		bool		reverse = !c.reverse;	/* must be overwritten when an ordering membership exists */

		EXPECT_EQ(get_equality_op_for_ordering_op(c.opno, &reverse), c.equality);
		EXPECT_EQ(reverse, c.ordering ? c.reverse : !c.reverse) << "untouched without a membership";
	}

	EXPECT_EQ(get_ordering_op_for_equality_op(kInt4Eq, true), kInt4Lt);
	EXPECT_EQ(get_ordering_op_for_equality_op(kInt24Eq, true), kInt2Lt) << "by the left type";
	EXPECT_EQ(get_ordering_op_for_equality_op(kInt24Eq, false), kInt4Lt) << "by the right type";
	EXPECT_EQ(get_ordering_op_for_equality_op(kTextEq, true), InvalidOid);

	List	   *families = get_mergejoin_opfamilies(kInt4Eq);

	ASSERT_EQ(list_length(families), 2);
	EXPECT_TRUE(list_member_oid(families, kBtreeFamily));
	EXPECT_TRUE(list_member_oid(families, kBtreeFamily2));
	EXPECT_EQ(get_mergejoin_opfamilies(kInt4Lt), NIL);
	EXPECT_EQ(get_mergejoin_opfamilies(kTextEq), NIL);

	struct Compat
	{
		Oid			a;
		Oid			b;
		bool		compatible;
	};
	for (const Compat &c : {Compat{kTextEq, kTextEq, true}, Compat{kInt4Eq, kInt24Eq, true},
							Compat{kInt4Eq, kInt2Lt, true} /* a search member of the B-tree family */,
							Compat{kInt4Eq, kTextEq, false}, Compat{kTextEq, kInt4Eq, false}})
	{
		SCOPED_TRACE(c.b);
		EXPECT_EQ(equality_ops_are_compatible(c.a, c.b), c.compatible);
	}
}

/* Sort functions: sort support first, else the comparison function; neither is an error. */
TEST_F(LsyscacheTest, SortFunctionForOrderingOperator)
{
	Oid			fn = 1;
	bool		is_sort_support = true;
	bool		reverse = true;

	ASSERT_TRUE(get_sort_function_for_ordering_op(kInt4Gt, &fn, &is_sort_support, &reverse));
	EXPECT_EQ(fn, kSortSupport);
	EXPECT_TRUE(is_sort_support);
	EXPECT_TRUE(reverse);

	EXPECT_FALSE(get_sort_function_for_ordering_op(kInt4Eq, &fn, &is_sort_support, &reverse));
	EXPECT_EQ(fn, InvalidOid);
	EXPECT_FALSE(is_sort_support);
	EXPECT_FALSE(reverse);

	EXPECT_EQ(catch_error([&] { (void) get_sort_function_for_ordering_op(kBareLt, &fn, &is_sort_support, &reverse); })
				  .message,
			  "missing support function 1(23,23) in opfamily 9102");
}

/* Hash partners and hash functions of equality operators. */
TEST_F(LsyscacheTest, HashOperatorsAndFunctions)
{
	struct Case
	{
		Oid			opno;
		bool		found;
		Oid			lhs;
		Oid			rhs;
		bool		fnfound;
		Oid			lhsfn;
		Oid			rhsfn;
	};
	for (const Case &c : {Case{kInt4Eq, true, kInt4Eq, kInt4Eq, true, kHashInt4, kHashInt4},
						  Case{kInt24Eq, true, kInt2Eq, kInt4Eq, false, 0, 0},
						  Case{kInt42Eq, true, kInt4Eq, kInt2Eq, false, 0, 0},
						  Case{kTextEq, false, 0, 0, false, 0, 0}})
	{
		SCOPED_TRACE(c.opno);
		Oid			lhs = 1, rhs = 1;

		EXPECT_EQ(get_compatible_hash_operators(c.opno, &lhs, &rhs), c.found);
		EXPECT_EQ(lhs, c.lhs);
		EXPECT_EQ(rhs, c.rhs);
		lhs = rhs = 1;
		EXPECT_EQ(get_op_hash_functions(c.opno, &lhs, &rhs), c.fnfound);
		EXPECT_EQ(lhs, c.lhsfn) << "a missing right function clears the left one";
		EXPECT_EQ(rhs, c.rhsfn);
	}
	/* Only one side wanted: the int4 side of int4 = int2 has a hash function. */
	Oid			lhs = 0;

	EXPECT_TRUE(get_op_hash_functions(kInt42Eq, &lhs, nullptr));
	EXPECT_EQ(lhs, kHashInt4);
	Oid			rhs = 0;

	EXPECT_FALSE(get_op_hash_functions(kInt42Eq, nullptr, &rhs));
	EXPECT_EQ(rhs, InvalidOid);
}

/* B-tree roles of an operator; a not-equal operator through its negator gets strategy 6. */
TEST_F(LsyscacheTest, BtreeInterpretation)
{
	struct Case
	{
		Oid			opno;
		std::vector<std::pair<Oid, int>> roles;	/* family, strategy, in list order */
	};
	for (const Case &c : {Case{kInt4Lt, {{kBtreeFamily, 1}}},
						  Case{kInt4Ne, {{kBtreeFamily, ROWCOMPARE_NE}, {kBtreeFamily2, ROWCOMPARE_NE}}},
						  Case{kTextEq, {}}})
	{
		SCOPED_TRACE(c.opno);
		List	   *roles = get_op_btree_interpretation(c.opno);
		std::vector<std::pair<Oid, int>> got;
		ListElement *lc;

		foreach(lc, roles)
		{
			const OperatorBtreeRole *r = static_cast<const OperatorBtreeRole *>(lfirst(lc));

			got.emplace_back(r->family, r->strategy);
			EXPECT_EQ(r->lefttype, type_oid::int4);
			EXPECT_EQ(r->righttype, type_oid::int4);
		}
		std::sort(got.begin(), got.end());
		std::vector<std::pair<Oid, int>> want = c.roles;

		std::sort(want.begin(), want.end());
		EXPECT_EQ(got, want);
	}
}

/* The operator row's columns, merge and hash flags, and what a missing row answers. */
TEST_F(LsyscacheTest, OperatorFacts)
{
	EXPECT_EQ(get_opcode(kInt4Eq), fn_oid::int4eq);
	EXPECT_STREQ(get_opname(kInt4Ne), "<>");
	EXPECT_EQ(get_commutator(kInt4Lt), kInt4Gt);
	EXPECT_EQ(get_negator(kInt4Eq), kInt4Ne);
	EXPECT_EQ(get_oprrest(kInt4Eq), fn_oid::eqsel);
	EXPECT_EQ(get_oprjoin(kInt4Eq), fn_oid::eqjoinsel);
	Oid			left = 0, right = 0;

	op_input_types(kInt24Eq, &left, &right);
	EXPECT_EQ(left, type_oid::int2);
	EXPECT_EQ(right, type_oid::int4);

	constexpr Oid missing = 9999;

	EXPECT_EQ(get_opcode(missing), InvalidOid);
	EXPECT_EQ(get_opname(missing), nullptr);
	EXPECT_EQ(get_commutator(missing), InvalidOid);
	EXPECT_EQ(get_negator(missing), InvalidOid);
	EXPECT_EQ(get_oprrest(missing), InvalidOid);
	EXPECT_EQ(get_oprjoin(missing), InvalidOid);
	EXPECT_EQ(catch_error([&] { op_input_types(missing, &left, &right); }).message,
			  "cache lookup failed for operator 9999");

	EXPECT_TRUE(op_strict(kInt4Eq));
	EXPECT_EQ(op_volatile(kInt4Eq), 'i');
	EXPECT_EQ(op_volatile(kInt4Lt), 'v');
	for (Oid opno : {missing, kShell})
	{
		SCOPED_TRACE(opno);
		EXPECT_EQ(catch_error([opno] { (void) op_strict(opno); }).message,
				  "operator " + std::to_string(opno) + " does not exist");
	}

	struct Join
	{
		Oid			opno;
		Oid			type;
		bool		merge;
		bool		hash;
	};
	for (const Join &j : {Join{kInt4Eq, type_oid::int4, true, true}, Join{kTextEq, type_oid::text, true, false},
						  Join{kInt4Lt, type_oid::int4, false, false}, Join{missing, type_oid::int4, false, false},
						  Join{kArrayEq, type_oid::_int4, true, true},
						  /* xml has neither a B-tree comparison nor a hash function; bit has no hash function */
						  Join{kArrayEq, type_oid::_xml, false, false}, Join{kArrayEq, type_oid::_bit, true, false},
						  Join{kRecordEq, type_oid::int4, false, false}})
	{
		SCOPED_TRACE(j.opno);
		SCOPED_TRACE(j.type);
		EXPECT_EQ(op_mergejoinable(j.opno, j.type), j.merge);
		EXPECT_EQ(op_hashjoinable(j.opno, j.type), j.hash);
	}

	EXPECT_EQ(get_opclass_family(kOpclass), kBtreeFamily);
	EXPECT_EQ(get_opclass_input_type(kOpclass), type_oid::int4);
	EXPECT_EQ(catch_error([] { (void) get_opclass_family(9998); }).message, "cache lookup failed for opclass 9998");
}

/*
 * The operator rows, family memberships, function facts and whether a
 * relation has statistics, which the planner asks for at every statement,
 * are kept between lookups; each is read anew once its catalog row changes
 * (a new membership or statistics row, too, though their keys name no
 * operator or relation alone), and an operator that appears is seen.
 */
TEST_F(LsyscacheTest, KeptFactsFollowChangesOfTheirRows)
{
	constexpr Oid btree = access_method_oid::btree;
	constexpr Oid later = 9212;
	constexpr Oid unanalysed = 16401;

	auto		families = [](Oid opno) {
		std::vector<Oid> result;
		const ListElement *lc;

		foreach(lc, get_mergejoin_opfamilies(opno))
			result.push_back(lfirst_oid(lc));
		std::sort(result.begin(), result.end());
		return result;
	};

	EXPECT_EQ(get_oprrest(kInt4Eq), fn_oid::eqsel);
	EXPECT_TRUE(op_mergejoinable(kInt4Eq, ty::int4));
	EXPECT_EQ(families(kInt4Eq), (std::vector<Oid>{kBtreeFamily, kBtreeFamily2}));
	EXPECT_FALSE(op_in_opfamily(kInt4Ne, kBtreeFamily));
	EXPECT_EQ(get_opcode(later), InvalidOid);
	EXPECT_EQ(func_volatile(kCatalogFunction), 's');
	EXPECT_EQ(get_func_cost(kCatalogFunction), 7.0f);
	EXPECT_EQ(get_func_rows(kCatalogFunction), 10.0f);
	EXPECT_FALSE(get_func_leakproof(kCatalogFunction));
	EXPECT_EQ(get_attavgwidth(unanalysed, 1), 0);
	EXPECT_EQ(vq_column_statistics_row(unanalysed, 1, false), nullptr);

	oper(kInt4Eq, "=", ty::int4, ty::int4, fn_oid::int4eq, false, true, kInt4Eq, kInt4Ne, fn_oid::scalarltsel,
		 fn_oid::eqjoinsel);
	oper(later, "==", ty::int4, ty::int4, fn_oid::int4eq);
	member(kSortFamily, ty::int4, ty::int4, 3, kInt4Eq, btree);
	member(kBtreeFamily, ty::int4, ty::int4, 4, kInt4Ne, btree);
	function(kCatalogFunction, "catalog_only", kSchema, 8.0f, 20.0f, true, false, true, 'v', ty::text,
			 {ty::text, ty::int4, ty::oid});
	insert(2619, 0, {oid_(unanalysed), int2_(1), bool_(false), float4_(0), int4_(31), float4_(0)});
	CommandCounterIncrement();

	EXPECT_EQ(get_attavgwidth(unanalysed, 1), 31);
	HeapTuple	stats_row = vq_column_statistics_row(unanalysed, 1, false);

	ASSERT_NE(stats_row, nullptr);
	ReleaseSysCache(stats_row);
	EXPECT_EQ(vq_column_statistics_row(unanalysed, 1, true), nullptr) << "only the plain row was added";
	EXPECT_EQ(vq_column_statistics_row(unanalysed, 2, false), nullptr);
	EXPECT_EQ(get_oprrest(kInt4Eq), fn_oid::scalarltsel);
	EXPECT_FALSE(op_mergejoinable(kInt4Eq, ty::int4));
	EXPECT_EQ(families(kInt4Eq), (std::vector<Oid>{kBtreeFamily, kBtreeFamily2, kSortFamily}));
	EXPECT_TRUE(op_in_opfamily(kInt4Ne, kBtreeFamily));
	EXPECT_EQ(get_op_opfamily_strategy(kInt4Ne, kBtreeFamily), 4);
	EXPECT_EQ(get_opcode(later), fn_oid::int4eq);
	EXPECT_EQ(func_volatile(kCatalogFunction), 'v');
	EXPECT_EQ(get_func_cost(kCatalogFunction), 8.0f);
	EXPECT_EQ(get_func_rows(kCatalogFunction), 20.0f);
	EXPECT_TRUE(get_func_leakproof(kCatalogFunction));
}

/* Columns by number and name, relations, schemas, collations and constraints. */
TEST_F(LsyscacheTest, ColumnsAndRelations)
{
	struct Col
	{
		AttrNumber	attnum;
		const char *name;			/* null: no such column */
		Oid			type;
		int32		typmod;
	};
	for (const Col &c : {Col{1, "a", type_oid::int4, -1}, Col{3, "label", type_oid::varchar, 24},
						 Col{4, nullptr, InvalidOid, -1}})
	{
		SCOPED_TRACE(c.attnum);
		char	   *name = get_attname(kTable, c.attnum);

		EXPECT_EQ(name ? std::string(name) : "(null)", c.name ? c.name : "(null)");
		EXPECT_EQ(get_atttype(kTable, c.attnum), c.type);
		EXPECT_EQ(get_atttypmod(kTable, c.attnum), c.typmod);
		if (c.name)
		{
			EXPECT_EQ(get_attnum(kTable, c.name), c.attnum);
		}
	}
	EXPECT_EQ(get_attnum(kTable, "........vq.dropped.2........"), 0) << "dropped columns do not count";
	EXPECT_EQ(get_attnum(kTable, "nothing"), 0);
	EXPECT_STREQ(get_relid_attribute_name(kTable, 3), "label");
	EXPECT_EQ(catch_error([] { (void) get_relid_attribute_name(kTable, 4); }).message,
			  "cache lookup failed for attribute 4 of relation 16400");

	Oid			type = 0, coll = 0;
	int32		typmod = 0;

	get_atttypetypmodcoll(kTable, 3, &type, &typmod, &coll);
	EXPECT_EQ(type, type_oid::varchar);
	EXPECT_EQ(typmod, 24);
	EXPECT_EQ(coll, kCollation);
	EXPECT_EQ(catch_error([&] { get_atttypetypmodcoll(kTable, 7, &type, &typmod, &coll); }).message,
			  "cache lookup failed for attribute 7 of relation 16400");

	EXPECT_EQ(get_relname_relid("lookup_t", kSchema), kTable);
	EXPECT_EQ(get_relname_relid("lookup_t", 2200), InvalidOid);
	EXPECT_STREQ(get_rel_name(kTable), "lookup_t");
	EXPECT_EQ(get_rel_namespace(kTable), kSchema);
	EXPECT_EQ(get_rel_type_id(kTable), kRowType);
	EXPECT_EQ(get_rel_tablespace(kTable), kTablespace);
	EXPECT_EQ(get_rel_relkind(kTable), 'v');

	constexpr Oid missing = 9997;

	EXPECT_EQ(get_rel_name(missing), nullptr);
	EXPECT_EQ(get_rel_namespace(missing), InvalidOid);
	EXPECT_EQ(get_rel_type_id(missing), InvalidOid);
	EXPECT_EQ(get_rel_tablespace(missing), InvalidOid);
	EXPECT_EQ(get_rel_relkind(missing), '\0');

	EXPECT_STREQ(get_namespace_name(kSchema), "lookups");
	EXPECT_STREQ(get_collation_name(kCollation), "vq_test_coll");
	EXPECT_STREQ(get_constraint_name(kConstraint), "t_positive");
	EXPECT_EQ(get_namespace_name(missing), nullptr);
	EXPECT_EQ(get_collation_name(missing), nullptr);
	EXPECT_EQ(get_constraint_name(missing), nullptr);
}

/* Average column widths: the plug-in first, then the non-inherited statistics row. */
TEST_F(LsyscacheTest, AverageColumnWidth)
{
	struct Case
	{
		bool		hook;
		int32		hookWidth;
		AttrNumber	attnum;
		int32		width;
	};
	for (const Case &c : {Case{false, 0, 1, 17} /* not the inherited row's 99 */, Case{false, 0, 3, 0},
						  Case{false, 0, 2, 0} /* no row */, Case{true, 40, 1, 40}, Case{true, 0, 1, 17},
						  Case{true, -5, 3, 0}})
	{
		SCOPED_TRACE(c.attnum);
		hook_width = c.hookWidth;
		get_attavgwidth_hook = c.hook ? width_hook : nullptr;
		EXPECT_EQ(get_attavgwidth(kTable, c.attnum), c.width);
	}
}

/*
 * Function facts: from the built-in table for what it holds, else the
 * catalog's function row; the catalog alone has
 * schemas, costs, volatility and leak-proofness.
 */
TEST_F(LsyscacheTest, FunctionFacts)
{
	/* A row the test writes now, read through the cache like the others. */
	function(kStoredFunction, "stored_fn", kSchema, 1.0f, 0, false, true, false, 'v', ty::int8, {ty::int8});
	CommandCounterIncrement();

	struct Case
	{
		Oid			fn;
		const char *name;
		int			nargs;
		bool		strict;
		bool		retset;
		Oid			rettype;
		std::vector<Oid> args;
	};
	for (const Case &c : {Case{fn_oid::int4eq, "int4eq", 2, true, false, ty::bool_, {ty::int4, ty::int4}},
						  Case{kCatalogFunction, "catalog_only", 3, false, true, ty::text, {ty::text, ty::int4, ty::oid}},
						  Case{kStoredFunction, "stored_fn", 1, true, false, ty::int8, {ty::int8}}})
	{
		SCOPED_TRACE(c.fn);
		EXPECT_STREQ(get_func_name(c.fn), c.name);
		EXPECT_EQ(get_func_nargs(c.fn), c.nargs);
		EXPECT_EQ(func_strict(c.fn), c.strict);
		EXPECT_EQ(get_func_retset(c.fn), c.retset);
		EXPECT_EQ(get_func_rettype(c.fn), c.rettype);

		Oid		   *args = nullptr;
		int			nargs = -1;

		EXPECT_EQ(get_func_signature(c.fn, &args, &nargs), c.rettype);
		EXPECT_EQ(std::vector<Oid>(args, args + nargs), c.args);
	}

	struct CatalogCase
	{
		Oid			fn;
		Oid			nsp;
		bool		leakproof;
		char		volatility;
		float		cost;
		float		rows;
	};
	for (const CatalogCase &c : {CatalogCase{fn_oid::int4eq, namespace_oid::vq_catalog, true, 'i', 1.5f, 0},
								 CatalogCase{fn_oid::int4lt, kSchema, false, 'v', 3.0f, 250.0f},
								 CatalogCase{kCatalogFunction, kSchema, false, 's', 7.0f, 10.0f}})
	{
		SCOPED_TRACE(c.fn);
		EXPECT_EQ(get_func_namespace(c.fn), c.nsp);
		EXPECT_EQ(get_func_leakproof(c.fn), c.leakproof);
		EXPECT_EQ(func_volatile(c.fn), c.volatility);
		EXPECT_EQ(get_func_cost(c.fn), c.cost);
		EXPECT_EQ(get_func_rows(c.fn), c.rows);
	}

	constexpr Oid missing = 9996;

	EXPECT_EQ(get_func_name(missing), nullptr);
	EXPECT_EQ(get_func_namespace(missing), InvalidOid);
	const std::string failed = "cache lookup failed for function 9996";

	EXPECT_EQ(catch_error([] { (void) get_func_rettype(missing); }).message, failed);
	EXPECT_EQ(catch_error([] { (void) get_func_nargs(missing); }).message, failed);
	EXPECT_EQ(catch_error([] { (void) func_strict(missing); }).message, failed);
	EXPECT_EQ(catch_error([] { (void) func_volatile(missing); }).message, failed);
	EXPECT_EQ(catch_error([] { (void) get_func_cost(missing); }).message, failed);
	EXPECT_EQ(catch_error([] { (void) get_func_leakproof(missing); }).message, failed);
	EXPECT_EQ(catch_error([] {
				  Oid		   *args;
				  int			n;

				  (void) get_func_signature(missing, &args, &n);
			  }).message,
			  failed);
}

/* Domains down to their base type, defaults, categories, row relations and shells. */
TEST_F(LsyscacheTest, TypeCatalogFacts)
{
	struct Base
	{
		Oid			type;
		Oid			base;
		int32		typmod;
	};
	for (const Base &b : {Base{kDomainOuter, type_oid::int4, 34}, Base{kDomainInner, type_oid::int4, 34},
						  Base{type_oid::int4, type_oid::int4, 5}})
	{
		SCOPED_TRACE(b.type);
		int32		typmod = 5;

		EXPECT_EQ(getBaseTypeAndTypmod(b.type, &typmod), b.base);
		EXPECT_EQ(typmod, b.typmod);
		EXPECT_EQ(getBaseType(b.type), b.base);
	}
	EXPECT_EQ(catch_error([] { (void) getBaseType(kDomainBroken); }).message, "cache lookup failed for type 9999");

	EXPECT_EQ(get_typ_typrelid(kRowType), kTable);
	EXPECT_EQ(get_typ_typrelid(type_oid::int4), InvalidOid);
	EXPECT_TRUE(get_typisdefined(type_oid::int4));
	EXPECT_TRUE(get_typisdefined(kDomainOuter));
	EXPECT_FALSE(get_typisdefined(kShellType));
	EXPECT_FALSE(get_typisdefined(9995));

	char		category = 0;
	bool		preferred = false;

	get_type_category_preferred(type_oid::text, &category, &preferred);
	EXPECT_EQ(category, 'S');
	EXPECT_TRUE(preferred);
	get_type_category_preferred(type_oid::int4, &category, &preferred);
	EXPECT_EQ(category, 'N');
	EXPECT_FALSE(preferred);
	EXPECT_EQ(catch_error([&] { get_type_category_preferred(9995, &category, &preferred); }).message,
			  "cache lookup failed for type 9995");

	/* Defaults: the stored tree first, else the text through the input function, else none. */
	Node	   *tree = get_typdefault(kDefaultType);

	ASSERT_NE(tree, nullptr);
	EXPECT_TRUE(equal(tree, makeConst(type_oid::int2, -1, 0, 2, Int16GetDatum(7), false, true)));
	Node	   *fromtext = get_typdefault(type_oid::int4);

	ASSERT_NE(fromtext, nullptr);
	ASSERT_TRUE(IsA(fromtext, Const));
	const Const *k = reinterpret_cast<const Const *>(fromtext);

	EXPECT_EQ(k->consttype, type_oid::int4);
	EXPECT_EQ(k->consttypmod, -1);
	EXPECT_EQ(DatumGetInt32(k->constvalue), 42);
	EXPECT_FALSE(k->constisnull);
	EXPECT_EQ(get_typdefault(type_oid::text), nullptr);
	EXPECT_EQ(catch_error([] { (void) get_typdefault(9995); }).message, "cache lookup failed for type 9995");
}

/* Planner widths of types: fixed lengths, maxima from the modifier, no maximum. */
TEST_F(LsyscacheTest, TypeAverageWidth)
{
	const int	enclen = vq_database_encoding_max_length();
	struct Case
	{
		Oid			type;
		int32		maximum;		/* wanted maximum size; 0: no modifier */
		int32		width;
	};
	for (const Case &c : {Case{type_oid::varchar, 20, 20}, Case{type_oid::varchar, 100, 66},
						  Case{type_oid::varchar, 5000, 516}, Case{type_oid::varchar, 32, 32},
						  Case{type_oid::varchar, 999, 515}, Case{type_oid::varchar, 1000, 516},
						  Case{type_oid::bpchar, 5000, 5000}, Case{type_oid::text, 0, 32},
						  Case{type_oid::varchar, 0, 32}, Case{type_oid::int4, 0, 4},
						  Case{type_oid::int8, 0, 8}, Case{9995, 0, 32}})
	{
		SCOPED_TRACE(c.type);
		SCOPED_TRACE(c.maximum);
		int32		typmod = -1;

		if (c.maximum > 0)
		{
			ASSERT_EQ((c.maximum - VARHDRSZ) % enclen, 0) << "pick maxima the encoding can reach";
			typmod = (c.maximum - VARHDRSZ) / enclen + VARHDRSZ;
			ASSERT_EQ(type_maximum_size(c.type, typmod), c.maximum);
		}
		EXPECT_EQ(get_typavgwidth(c.type, typmod), c.width);
	}
}

/* Type facts read from the type catalog, and the input-function errors. */
TEST_F(LsyscacheTest, TypeTableFacts)
{
	EXPECT_EQ(get_typlen(type_oid::int4), 4);
	EXPECT_EQ(get_typlen(9995), 0);
	EXPECT_TRUE(get_typbyval(type_oid::int4));
	EXPECT_FALSE(get_typbyval(type_oid::text));
	EXPECT_FALSE(get_typbyval(9995));
	EXPECT_EQ(get_typstorage(9995), 'p');
	EXPECT_EQ(get_typtype(9995), '\0');
	EXPECT_TRUE(type_is_range(type_oid::int4range));
	EXPECT_FALSE(type_is_range(type_oid::int4));
	EXPECT_TRUE(type_is_collatable(type_oid::text));
	EXPECT_FALSE(type_is_collatable(type_oid::int4));

	Oid			fn = 0, param = 0;

	getTypeInputInfo(type_oid::_int4, &fn, &param);
	EXPECT_EQ(fn, fn_oid::array_in);
	EXPECT_EQ(param, type_oid::int4) << "an array's I/O parameter is its element type";
	getTypeBinaryInputInfo(type_oid::int4, &fn, &param);
	EXPECT_EQ(fn, fn_oid::int4recv);
	EXPECT_EQ(param, type_oid::int4);

	/* A type without a receive function: type_lookups_test, on a real type row. */
	EXPECT_EQ(catch_error([&] { getTypeInputInfo(9995, &fn, &param); }).message, "cache lookup failed for type 9995");

	/* In bootstrap mode only text I/O is answered. */
	int16		len;
	bool		byval;
	char		align, delim;

	Mode = PROCESSING_BOOTSTRAP;
	for (IOFuncSelector which : {IOFunc_input, IOFunc_output, IOFunc_receive, IOFunc_send})
	{
		SCOPED_TRACE(which);
		CaughtError err = catch_error(
			[&] { get_type_io_data(type_oid::int4, which, &len, &byval, &align, &delim, &param, &fn); });

		EXPECT_EQ(err.raised, which == IOFunc_receive || which == IOFunc_send);
		if (err.raised)
		{
			EXPECT_EQ(err.message, "binary I/O not supported during bootstrap");
		}
	}
	Mode = PROCESSING_NORMAL;
	get_type_io_data(type_oid::int4, IOFunc_send, &len, &byval, &align, &delim, &param, &fn);
	EXPECT_EQ(fn, fn_oid::int4send);
}

/* Statistics slots by kind and operator: values copied out, numbers checked. */
TEST_F(LsyscacheTest, StatisticsSlots)
{
	auto		with_row = [](AttrNumber attnum, auto &&body) {
		HeapTuple	tup = SearchSysCache(StatisticByRelationAttribute, ObjectIdGetDatum(kTable),
										 Int16GetDatum(attnum), BoolGetDatum(false));

		ASSERT_NE(tup, nullptr);
		body(tup);
		ReleaseSysCache(tup);
	};

	with_row(1, [](HeapTuple tup) {
		struct Case
		{
			int			kind;
			Oid			op;
			bool		found;
			Oid			actual;
		};
		for (const Case &c : {Case{1, InvalidOid, true, kInt4Eq}, Case{2, kInt4Lt, true, kInt4Lt},
							  Case{2, kInt4Eq, false, 0} /* no slot of kind 2 carries it */,
							  Case{9, InvalidOid, false, 0}})
		{
			SCOPED_TRACE(c.kind);
			Oid			actual = 0;

			EXPECT_EQ(get_attstatsslot(tup, type_oid::int4, -1, c.kind, c.op, &actual, nullptr, nullptr, nullptr,
									   nullptr),
					  c.found);
			EXPECT_EQ(actual, c.actual);
		}

		Datum	   *values = nullptr;
		float	   *numbers = nullptr;
		int			nvalues = 0, nnumbers = 0;

		ASSERT_TRUE(get_attstatsslot(tup, type_oid::int4, -1, 1, InvalidOid, nullptr, &values, &nvalues, &numbers,
									 &nnumbers));
		ASSERT_EQ(nvalues, 3);
		EXPECT_EQ(DatumGetInt32(values[0]), 7);
		EXPECT_EQ(DatumGetInt32(values[2]), 9);
		ASSERT_EQ(nnumbers, 2);
		EXPECT_EQ(numbers[0], 0.5f);
		EXPECT_EQ(numbers[1], 0.25f);
		free_attstatsslot(type_oid::int4, values, nvalues, numbers, nnumbers);

		/* By-reference elements are copies of their own, not pointers into the cached row. */
		ASSERT_TRUE(get_attstatsslot(tup, type_oid::text, -1, 2, InvalidOid, nullptr, &values, &nvalues, nullptr,
									 nullptr));
		ASSERT_EQ(nvalues, 2);
		const char *rowstart = reinterpret_cast<const char *>(tup->t_data);

		for (int i = 0; i < nvalues; i++)
		{
			const char *p = DatumGetPointer(values[i]);

			EXPECT_FALSE(p >= rowstart && p < rowstart + tup->t_len) << i;
		}
		EXPECT_EQ(std::string(text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(values[1])))),
				  "yy");
		free_attstatsslot(type_oid::text, values, nvalues, nullptr, 0);

		/*
		 * Values of another form than the reader's type (kept from before a
		 * type change) are as good as missing; a type of the same form reads
		 * them.
		 */
		for (Oid other : {type_oid::int8, type_oid::text, type_oid::int2})
		{
			SCOPED_TRACE(other);
			EXPECT_FALSE(get_attstatsslot(tup, other, -1, 1, InvalidOid, nullptr, &values, &nvalues, &numbers,
										  &nnumbers));
		}
		EXPECT_FALSE(get_attstatsslot(tup, type_oid::int4, -1, 2, InvalidOid, nullptr, &values, &nvalues, nullptr,
									  nullptr));
		ASSERT_TRUE(get_attstatsslot(tup, type_oid::varchar, -1, 2, InvalidOid, nullptr, &values, &nvalues, nullptr,
									 nullptr));
		EXPECT_EQ(nvalues, 2);
		free_attstatsslot(type_oid::varchar, values, nvalues, nullptr, 0);
		ASSERT_TRUE(get_attstatsslot(tup, type_oid::oid, -1, 1, InvalidOid, nullptr, &values, &nvalues, nullptr,
									 nullptr));
		EXPECT_EQ(DatumGetInt32(values[0]), 7);
		free_attstatsslot(type_oid::oid, values, nvalues, nullptr, 0);

		/* An empty numbers array and a null values column are errors. */
		EXPECT_EQ(catch_error([&] { (void) get_attstatsslot(tup, type_oid::int4, -1, 2, InvalidOid, nullptr, nullptr,
															nullptr, &numbers, &nnumbers); }).message,
				  "stanumbers is not a 1-D float4 array");
		EXPECT_EQ(catch_error([&] { (void) get_attstatsslot(tup, type_oid::int4, -1, 3, InvalidOid, nullptr, &values,
															&nvalues, nullptr, nullptr); }).message,
				  "stavalues is null");
		EXPECT_EQ(catch_error([&] { (void) get_attstatsslot(tup, type_oid::int4, -1, 3, InvalidOid, nullptr, nullptr,
															nullptr, &numbers, &nnumbers); }).message,
				  "stanumbers is null");
	});

	with_row(4, [](HeapTuple tup) {
		float	   *numbers = nullptr;
		int			nnumbers = 0;

		EXPECT_EQ(catch_error([&] { (void) get_attstatsslot(tup, type_oid::int4, -1, 1, InvalidOid, nullptr, nullptr,
															nullptr, &numbers, &nnumbers); }).message,
				  "stanumbers is not a 1-D float4 array") << "two dimensions";
	});
}

/*
 * Every lookup gives its rows and lists back: after one call of each, on
 * present and on missing objects and through their errors, the commit
 * reports no leaked cache reference.
 */
TEST_F(LsyscacheTest, LookupsHoldNoPins)
{
	std::vector<Oid> ops = {kInt4Eq, kInt4Lt, kInt4Gt, kInt4Ne, kInt24Eq, kBareLt, kTextEq, 9999};

	for (Oid op : ops)
	{
		Oid			a, b;
		int16		s16;
		int			s;
		bool		f1, f2;

		(void) op_in_opfamily(op, kBtreeFamily);
		(void) get_op_opfamily_strategy(op, kBtreeFamily);
		(void) get_op_opfamily_sortfamily(op, kBtreeFamily);
		(void) catch_error([&] { get_op_opfamily_properties(op, kBtreeFamily, false, &s, &a, &b); });
		(void) get_ordering_op_properties(op, &a, &b, &s16);
		(void) get_equality_op_for_ordering_op(op, &f1);
		(void) get_ordering_op_for_equality_op(op, true);
		(void) get_mergejoin_opfamilies(op);
		(void) get_compatible_hash_operators(op, &a, &b);
		(void) get_op_hash_functions(op, &a, &b);
		(void) equality_ops_are_compatible(op, kInt4Eq);
		(void) catch_error([&] { (void) get_sort_function_for_ordering_op(op, &a, &f1, &f2); });
		(void) get_op_btree_interpretation(op);
		(void) op_mergejoinable(op, ty::int4);
		(void) op_hashjoinable(op, ty::int4);
		(void) get_opname(op);
		(void) catch_error([&] { op_input_types(op, &a, &b); });
		(void) catch_error([&] { (void) op_volatile(op); });
	}
	for (AttrNumber attnum : {1, 2, 3, 4})
	{
		Oid			t, c;
		int32		m;

		(void) get_attname(kTable, attnum);
		(void) get_atttypmod(kTable, attnum);
		(void) get_attavgwidth(kTable, attnum);
		(void) catch_error([&] { get_atttypetypmodcoll(kTable, attnum, &t, &m, &c); });
	}
	(void) get_attnum(kTable, "a");
	(void) get_relname_relid("lookup_t", kSchema);
	(void) get_rel_relkind(kTable);
	(void) get_namespace_name(kSchema);
	(void) get_func_namespace(fn_oid::int4eq);
	(void) catch_error([] { (void) get_func_cost(9996); });
	for (Oid type : {kDomainOuter, kDomainBroken, kDefaultType, ty::int4, kShellType})
	{
		char		cat;
		bool		pref;

		(void) catch_error([&] { (void) getBaseType(type); });
		(void) catch_error([&] { (void) get_typdefault(type); });
		(void) catch_error([&] { get_type_category_preferred(type, &cat, &pref); });
		(void) get_typ_typrelid(type);
		(void) get_typisdefined(type);
	}

	ReportRecorder reports;

	commit();
	EXPECT_EQ(reports.messages_at(WARNING), std::vector<std::string>{});
	begin();
}

/* A schema whose row is gone is not known, the built-in ones included. */
TEST_F(LsyscacheTest, WithoutTheRow)
{
	EXPECT_STREQ(get_namespace_name(kSchema), "lookups");

	Relation	namespaces = heap_open(relation_oid::vq_namespace, RowExclusiveLock);
	HeapScanDescriptor scan = heap_beginscan(namespaces, SnapshotNow, 0, nullptr);
	int			deleted = 0;

	while (HeapTuple tup = heap_getnext(scan, ForwardScanDirection))
	{
		if (HeapTupleGetOid(tup) == namespace_oid::public_)
		{
			simple_heap_delete(namespaces, &tup->t_self);
			deleted++;
		}
	}
	heap_endscan(scan);
	relation_close(namespaces, RowExclusiveLock);
	ASSERT_EQ(deleted, 1);
	CommandCounterIncrement();
	EXPECT_EQ(get_namespace_name(namespace_oid::public_), nullptr) << "the catalog has no row for it";
	EXPECT_STREQ(get_namespace_name(kSchema), "lookups");
	abort();
	begin();
	EXPECT_STREQ(get_namespace_name(namespace_oid::public_), "public") << "the row is back with the rollback";
}

}							/* namespace */
