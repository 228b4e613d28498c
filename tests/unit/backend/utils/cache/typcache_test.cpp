/*
 * typcache_test.cpp
 *	  The type cache on copies of the run's cluster, each in a stand-alone
 *	  server started over it: the default operators and support functions
 *	  of built-in types from their operator classes (arrays only with an
 *	  element type that has them), call records that work, shells and
 *	  unknown types refused, range facts, a table's row descriptor and its
 *	  reload after a column is dropped, the registry of anonymous record
 *	  types, and the order of an enum's values before and after a value is
 *	  added between two others.
 */
#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"

#include "cluster_test_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_enum.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "nodes/bitmapset.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

namespace
{

constexpr Oid kPublic = namespace_oid::public_;
constexpr Oid kCatalogSchema = namespace_oid::vq_catalog;

void
problem_unless(bool ok, const std::string &what)
{
	if (!ok)
		vq_cluster_problem(what);
}

/* The built-in binary operator by name and operand types, found by name in the operator catalog. */
Oid
operator_oid(const char *name, Oid left, Oid right)
{
	NameData	opname;

	memset(&opname, 0, sizeof opname);
	strncpy(opname.data, name, NAMEDATALEN - 1);

	HeapTuple	tup = SearchSysCache(OperatorByNameArgsSchema, PointerGetDatum(&opname), ObjectIdGetDatum(left),
									 ObjectIdGetDatum(right), ObjectIdGetDatum(kCatalogSchema));

	if (tup == nullptr)
		return InvalidOid;

	Oid			oid = HeapTupleGetOid(tup);

	ReleaseSysCache(tup);
	return oid;
}

/* "SQLSTATE: message" of what f raised, "" when it raised nothing. */
template <typename F>
std::string
raised(F &&f)
{
	CaughtError e = catch_error(f);

	return e.raised ? std::string(unpack_sql_state(e.sqlerrcode)) + ": " + e.message : "";
}

void
expect_raised(const std::string &got, const std::string &want, const std::string &what)
{
	problem_unless(got == want, what + ": raised \"" + got + "\", expected \"" + want + "\"");
}

/*
 * What the type cache must find for built-in types.  The operators are
 * named (the catalog's rows over the operand types give their OIDs);
 * a null name or a 0 function means the type has none.
 */
struct BuiltinCase
{
	Oid			type;
	Oid			operand;		/* the operand type of the class's operators */
	const char *eq;
	const char *lt;
	const char *gt;
	Oid			cmp;
	Oid			hash;
};

const BuiltinCase kBuiltinCases[] = {
	{type_oid::int4, type_oid::int4, "=", "<", ">", fn_oid::btint4cmp, fn_oid::hashint4},
	{type_oid::text, type_oid::text, "=", "<", ">", fn_oid::bttextcmp, fn_oid::hashtext},
	/* a B-tree class and no hash class */
	{type_oid::bit, type_oid::bit, "=", "<", ">", fn_oid::bitcmp_1672, InvalidOid},
	/* a hash function over another type stored alike */
	{type_oid::date, type_oid::date, "=", "<", ">", fn_oid::date_cmp, fn_oid::hashint4},
	{type_oid::bool_, type_oid::bool_, "=", "<", ">", fn_oid::btboolcmp, fn_oid::hashchar},
	{type_oid::bytea, type_oid::bytea, "=", "<", ">", fn_oid::byteacmp, fn_oid::hashvarlena},
	{type_oid::timestamp, type_oid::timestamp, "=", "<", ">", fn_oid::timestamp_cmp_2045, fn_oid::timestamp_hash},
	{type_oid::timestamptz, type_oid::timestamptz, "=", "<", ">", fn_oid::timestamp_cmp, fn_oid::timestamp_hash},
	{type_oid::interval, type_oid::interval, "=", "<", ">", fn_oid::interval_cmp, fn_oid::interval_hash},
	/* arrays: the anyarray classes, as far as the element type supports them */
	{type_oid::_int4, type_oid::anyarray, "=", "<", ">", fn_oid::btarraycmp, fn_oid::hash_array},
	{type_oid::_bit, type_oid::anyarray, "=", "<", ">", fn_oid::btarraycmp, InvalidOid},
	{type_oid::_xml, type_oid::anyarray, nullptr, nullptr, nullptr, InvalidOid, InvalidOid},
	/* no class at all */
	{type_oid::xml, type_oid::xml, nullptr, nullptr, nullptr, InvalidOid, InvalidOid},
};

VQ_TEST_CHILD(vq_typcache_builtin_child)
{
	vq_test_start_standalone(argv[1], argv[2]);
	vq_cluster_begin();

	const int	all = TYPECACHE_EQ_OPR | TYPECACHE_LT_OPR | TYPECACHE_GT_OPR | TYPECACHE_CMP_PROC |
		TYPECACHE_HASH_PROC | TYPECACHE_EQ_OPR_FINFO | TYPECACHE_CMP_PROC_FINFO | TYPECACHE_HASH_PROC_FINFO;

	for (const BuiltinCase &c : kBuiltinCases)
	{
		const std::string name = format_type_be(c.type);
		auto		op = [&c](const char *opname) {
			return opname ? operator_oid(opname, c.operand, c.operand) : InvalidOid;
		};
		const Oid	eq = op(c.eq);

		if (c.eq != nullptr && !OidIsValid(eq))
			vq_cluster_problem(name + ": no operator " + c.eq + " in the catalog");

		/* Asked one item at a time, then all at once: the same answers. */
		const Oid	eq_alone = lookup_type_cache(c.type, TYPECACHE_EQ_OPR)->eq_opr;
		const Oid	hash_alone = lookup_type_cache(c.type, TYPECACHE_HASH_PROC)->hash_proc;
		TypeCacheRecord *e = lookup_type_cache(c.type, all);

		problem_unless(e->type_id == c.type, name + ": entry of another type");
		problem_unless(eq_alone == eq && e->eq_opr == eq, name + ": equality operator " +
					   std::to_string(e->eq_opr) + " (alone " + std::to_string(eq_alone) + "), expected " +
					   std::to_string(eq));
		problem_unless(e->lt_opr == op(c.lt), name + ": less operator " + std::to_string(e->lt_opr));
		problem_unless(e->gt_opr == op(c.gt), name + ": greater operator " + std::to_string(e->gt_opr));
		problem_unless(e->cmp_proc == c.cmp, name + ": comparison " + std::to_string(e->cmp_proc));
		problem_unless(hash_alone == c.hash && e->hash_proc == c.hash,
					   name + ": hash function " + std::to_string(e->hash_proc) + " (alone " +
					   std::to_string(hash_alone) + ")");
		problem_unless(e->eq_opr_finfo.fn_oid == (OidIsValid(eq) ? get_opcode(eq) : InvalidOid),
					   name + ": equality call record");
		problem_unless(e->cmp_proc_finfo.fn_oid == c.cmp, name + ": comparison call record");
		problem_unless(e->hash_proc_finfo.fn_oid == c.hash, name + ": hash call record");

		int16		typlen;
		bool		typbyval;
		char		typalign;

		get_typlenbyvalalign(c.type, &typlen, &typbyval, &typalign);
		problem_unless(e->typlen == typlen && e->typbyval == typbyval && e->typalign == typalign,
					   name + ": storage facts");
		problem_unless(lookup_type_cache(c.type, 0) == e, name + ": a second lookup gives another entry");
	}

	/* The call records work. */
	TypeCacheRecord *int4 = lookup_type_cache(type_oid::int4, 0);

	problem_unless(DatumGetBool(FunctionCall2(&int4->eq_opr_finfo, Int32GetDatum(7), Int32GetDatum(7))),
				   "int4 equality of 7 and 7");
	problem_unless(!DatumGetBool(FunctionCall2(&int4->eq_opr_finfo, Int32GetDatum(7), Int32GetDatum(8))),
				   "int4 equality of 7 and 8");
	problem_unless(DatumGetInt32(FunctionCall2(&int4->cmp_proc_finfo, Int32GetDatum(2), Int32GetDatum(9))) < 0,
				   "int4 comparison of 2 and 9");

	/* Range types: the subtype's entry, its B-tree comparison and the range's own functions. */
	struct RangeCase
	{
		Oid			range;
		Oid			subtype;
		Oid			cmp;
		Oid			canonical;
		Oid			subdiff;
	};
	for (const RangeCase &r : {RangeCase{type_oid::int4range, type_oid::int4, fn_oid::btint4cmp,
										 fn_oid::int4range_canonical, fn_oid::int4range_subdiff},
							   RangeCase{type_oid::numrange, type_oid::numeric, fn_oid::numeric_cmp, InvalidOid,
										 fn_oid::numrange_subdiff}})
	{
		const std::string name = format_type_be(r.range);
		TypeCacheRecord *e = lookup_type_cache(r.range, TYPECACHE_RANGE_INFO);

		problem_unless(e->rngelemtype != nullptr && e->rngelemtype->type_id == r.subtype, name + ": element entry");
		problem_unless(e->rng_cmp_proc_finfo.fn_oid == r.cmp, name + ": subtype comparison");
		problem_unless(e->rng_canonical_finfo.fn_oid == r.canonical, name + ": canonical function");
		problem_unless(e->rng_subdiff_finfo.fn_oid == r.subdiff, name + ": subtype difference");
	}
	problem_unless(lookup_type_cache(type_oid::int4, TYPECACHE_RANGE_INFO)->rngelemtype == nullptr,
				   "int4 has range facts");

	expect_raised(raised([] { (void) lookup_type_cache(99999, 0); }), "XX000: cache lookup failed for type 99999",
				  "unknown type");
	vq_cluster_commit();

	/* A shell type is refused by its name. */
	vq_cluster_begin();
	const Oid	shell = TypeShellMake("vq_half_made", kPublic, 10);

	CommandCounterIncrement();
	expect_raised(raised([shell] { (void) lookup_type_cache(shell, TYPECACHE_EQ_OPR); }),
				  "42704: type \"vq_half_made\" is only a shell", "shell type");
	AbortCurrentTransaction();
	proc_exit(0);
	return 0;
}

TupleDesc
record_desc(const std::vector<std::pair<const char *, Oid>> &columns)
{
	TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(columns.size()), false);

	for (size_t i = 0; i < columns.size(); i++)
		TupleDescInitEntry(desc, static_cast<int>(i + 1), columns[i].first, columns[i].second, -1, 0);
	desc->tdtypeid = type_oid::record;
	desc->tdtypmod = -1;
	return desc;
}

/* Seventeen int4 columns, the last of type last. */
TupleDesc
wide_record_desc(Oid last)
{
	static const char *const names[] = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9",
										"c10", "c11", "c12", "c13", "c14", "c15", "c16", "c17"};
	std::vector<std::pair<const char *, Oid>> columns;

	for (const char *n : names)
		columns.emplace_back(n, type_oid::int4);
	columns.back().second = last;
	return record_desc(columns);
}

constexpr Oid kTableOid = 60200;
constexpr Oid kRowTypeOid = 60201;

VQ_TEST_CHILD(vq_typcache_rowtype_child)
{
	vq_test_start_standalone(argv[1], argv[2]);
	vq_cluster_begin();

	/* Anonymous records: equal descriptors share a modifier, others get the next. */
	TupleDesc	pair = record_desc({{"a", type_oid::int4}, {"b", type_oid::text}});
	TupleDesc	pair_again = record_desc({{"a", type_oid::int4}, {"b", type_oid::text}});
	TupleDesc	renamed = record_desc({{"a", type_oid::int4}, {"z", type_oid::text}});
	TupleDesc	wide_int = wide_record_desc(type_oid::int4);
	TupleDesc	wide_text = wide_record_desc(type_oid::text);

	assign_record_type_typmod(pair);
	assign_record_type_typmod(pair_again);
	assign_record_type_typmod(renamed);
	assign_record_type_typmod(wide_int);
	assign_record_type_typmod(wide_text);
	problem_unless(pair->tdtypmod == 0, "first record modifier " + std::to_string(pair->tdtypmod));
	problem_unless(pair_again->tdtypmod == pair->tdtypmod, "an equal descriptor got another modifier");
	problem_unless(renamed->tdtypmod == 1, "renamed column: modifier " + std::to_string(renamed->tdtypmod));
	/* The two differ only in the seventeenth column, beyond the registry's key. */
	problem_unless(wide_int->tdtypmod == 2 && wide_text->tdtypmod == 3,
				   "wide records: modifiers " + std::to_string(wide_int->tdtypmod) + ", " +
				   std::to_string(wide_text->tdtypmod));
	assign_record_type_typmod(wide_text);
	problem_unless(wide_text->tdtypmod == 3, "registering again changed the modifier");

	for (TupleDesc d : {pair, renamed, wide_int, wide_text})
	{
		TupleDesc	got = lookup_rowtype_tupdesc(type_oid::record, d->tdtypmod);

		problem_unless(got != d && equalTupleDescs(got, d) && got->tdtypmod == d->tdtypmod,
					   "registered record " + std::to_string(d->tdtypmod) + " reads back otherwise");
		DecrTupleDescRefCount(got);
	}
	problem_unless(lookup_rowtype_tupdesc_noerror(type_oid::record, 4, true) == nullptr, "modifier 4 is registered");
	problem_unless(lookup_rowtype_tupdesc_noerror(type_oid::int4, -1, true) == nullptr, "int4 has a row descriptor");
	expect_raised(raised([] { (void) lookup_rowtype_tupdesc(type_oid::record, 4); }),
				  "42809: record type has not been registered", "unregistered record");
	expect_raised(raised([] { (void) lookup_rowtype_tupdesc(type_oid::record, -1); }),
				  "42809: record type has not been registered", "record without modifier");
	expect_raised(raised([] { (void) lookup_rowtype_tupdesc(type_oid::int4, -1); }),
				  "42809: type integer is not composite", "int4 as a row type");

	/* A table's row type. */
	TupleDesc	columns = record_desc({{"a", type_oid::int4}, {"b", type_oid::xml}, {"c", type_oid::text}});

	columns->tdtypeid = InvalidOid;
	(void) heap_create_with_catalog("vq_rows", kPublic, 0, kTableOid, kRowTypeOid, InvalidOid, 10, columns, NIL,
									RELKIND_RELATION, RELPERSISTENCE_PERMANENT, false, false, true, 0, ONCOMMIT_NOOP,
									0, true, false, false);
	vq_cluster_commit();

	vq_cluster_begin();
	TupleDesc	before = lookup_rowtype_tupdesc(kRowTypeOid, -1);
	const int	refs = before->tdrefcount;

	problem_unless(before->natts == 3 && strcmp(before->attrs[1]->attname, "b") == 0 &&
				   before->attrs[1]->atttypid == type_oid::xml && !before->attrs[1]->attisdropped,
				   "the table's row descriptor");
	/* The cache and the relation hold references of their own, the caller one more. */
	problem_unless(refs >= 3, "reference count " + std::to_string(refs));
	TupleDesc	again = lookup_rowtype_tupdesc(kRowTypeOid, -1);

	problem_unless(again == before && again->tdrefcount == refs + 1, "a second lookup gives another descriptor");
	DecrTupleDescRefCount(again);
	DecrTupleDescRefCount(before);
	problem_unless(lookup_type_cache(kRowTypeOid, TYPECACHE_TUPDESC)->tupDesc == before,
				   "the entry's descriptor");

	/* Dropping a column invalidates the relation: the entry loads the new descriptor. */
	RemoveAttributeById(kTableOid, 2);
	CommandCounterIncrement();

	TypeCacheRecord *e = lookup_type_cache(kRowTypeOid, TYPECACHE_TUPDESC);

	problem_unless(e->tupDesc != nullptr && e->tupDesc->natts == 3 && e->tupDesc->attrs[1]->attisdropped,
				   "the descriptor after the column was dropped");
	problem_unless(e->typtype == TYPTYPE_COMPOSITE && e->typrelid == kTableOid, "the row type's facts");
	vq_cluster_commit();
	proc_exit(0);
	return 0;
}

constexpr Oid kEnumOid = 60300;

/* Adds a value of the enum with the given row OID and sort position. */
void
add_enum_value(Oid oid, float position, const char *label)
{
	Relation	rel = heap_open(relation_oid::vq_enum, RowExclusiveLock);
	NameData	name;

	memset(&name, 0, sizeof name);
	strncpy(name.data, label, NAMEDATALEN - 1);

	Datum		values[Natts_vq_enum] = {};
	bool		nulls[Natts_vq_enum] = {};

	values[Anum_vq_enum_enumtypid - 1] = ObjectIdGetDatum(kEnumOid);
	values[Anum_vq_enum_enumsortorder - 1] = Float4GetDatum(position);
	values[Anum_vq_enum_enumlabel - 1] = PointerGetDatum(&name);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	HeapTupleHeaderSetOid(tup->t_data, oid);
	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	relation_close(rel, RowExclusiveLock);
}

/* The order the cache gives: "<", "=" or ">" for each pair in turn. */
std::string
order_of(TypeCacheRecord *e, const std::vector<Oid> &values)
{
	std::string out;

	for (Oid a : values)
		for (Oid b : values)
		{
			int			c = compare_values_of_enum(e, a, b);

			out += c < 0 ? '<' : c > 0 ? '>' : '=';
		}
	return out;
}

/* Whether the value's OID is one the enum data compares by OID alone. */
bool
in_bitmap(const EnumOrderData *d, Oid value)
{
	return value >= d->bitmap_base && bms_is_member(static_cast<int>(value - d->bitmap_base), d->sorted_values);
}

VQ_TEST_CHILD(vq_typcache_enum_child)
{
	vq_test_start_standalone(argv[1], argv[2]);
	vq_cluster_begin();
	(void) TypeCreate(kEnumOid, "vq_mood", kPublic, InvalidOid, 0, 10, 4, TYPTYPE_ENUM, 'E', false, ',',
					  fn_oid::enum_in, fn_oid::enum_out, fn_oid::enum_recv, fn_oid::enum_send, InvalidOid,
					  InvalidOid, InvalidOid, InvalidOid, false, InvalidOid, InvalidOid, nullptr, nullptr, true, 'i',
					  'p', -1, 0, false, InvalidOid);
	/* Created in order: OID order is sort order. */
	add_enum_value(60310, 1, "sad");
	add_enum_value(60311, 2, "ok");
	add_enum_value(60312, 3, "happy");
	vq_cluster_commit();

	vq_cluster_begin();
	TypeCacheRecord *e = lookup_type_cache(kEnumOid, 0);
	const std::vector<Oid> three = {60310, 60311, 60312};

	problem_unless(order_of(e, three) == "=<<>=<>>=", "order of three values: " + order_of(e, three));
	problem_unless(e->enumData != nullptr && e->enumData->num_values == 3, "enum data of three values");
	for (Oid v : three)
		problem_unless(in_bitmap(e->enumData, v), "value " + std::to_string(v) + " is not compared by OID");
	vq_cluster_commit();

	/* A value added between "sad" and "ok" after the data was loaded: a higher OID, a middle position. */
	vq_cluster_begin();
	add_enum_value(60313, 1.5, "meh");
	vq_cluster_commit();

	vq_cluster_begin();
	const std::vector<Oid> four = {60310, 60313, 60311, 60312};	/* in sort order */

	problem_unless(order_of(e, four) == "=<<<>=<<>>=<>>>=", "order after the addition: " + order_of(e, four));
	problem_unless(e->enumData->num_values == 4, "the enum data was not loaded again");
	problem_unless(!in_bitmap(e->enumData, 60313), "the added value is compared by OID");
	problem_unless(in_bitmap(e->enumData, 60310) && in_bitmap(e->enumData, 60311) && in_bitmap(e->enumData, 60312),
				   "the values created in order left the bitmap");

	/* The message names the type as format_type_be does (or fails as it fails). */
	std::string name;
	const std::string name_error = raised([&name] { name = format_type_be(kEnumOid); });
	auto		missing = [&](Oid v) {
		return name_error.empty()
			? "XX000: enum value " + std::to_string(v) + " not found in cache for enum " + name : name_error;
	};

	expect_raised(raised([e] { (void) compare_values_of_enum(e, 60399, 60310); }), missing(60399),
				  "missing first value");
	expect_raised(raised([e] { (void) compare_values_of_enum(e, 60310, 60398); }), missing(60398),
				  "missing second value");
	/* A failed reload keeps the data: the known values still compare. */
	problem_unless(compare_values_of_enum(e, 60312, 60313) > 0, "happy after meh");
	expect_raised(raised([] { (void) compare_values_of_enum(lookup_type_cache(type_oid::int4, 0), 1, 2); }),
				  "42809: integer is not an enum", "int4 as an enum");
	vq_cluster_commit();
	proc_exit(0);
	return 0;
}

struct ChildCase
{
	const char *name;
	const char *child;
	bool		writes;			/* needs a copy of its own */
};

TEST(TypeCacheTest, OnCopiesOfTheCluster)
{
	const ChildCase cases[] = {
		{"built-in types, ranges, shells", "vq_typcache_builtin_child", false},
		{"row types and anonymous records", "vq_typcache_rowtype_child", true},
		{"enum order", "vq_typcache_enum_child", true},
	};

	for (const ChildCase &c : cases)
	{
		SCOPED_TRACE(c.name);

		VqClusterCopy *own = c.writes ? new VqClusterCopy("typcache") : nullptr;
		const std::string &dir = own ? own->dir() : vq_shared_cluster_copy();

		ASSERT_NE(dir, "");

		const VqStandaloneRun run = vq_test_run_standalone(dir, c.child);

		EXPECT_EQ(run.exit_code, 0) << run.text();
		EXPECT_EQ(vq_cluster_problems(run), std::vector<std::string>{});
		delete own;
	}
}

}							/* namespace */
