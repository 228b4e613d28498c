/*
 * namespace_test_support.cpp
 *	  The function rows and relation renames of the namespace tests.
 */
#include "namespace_test_support.h"

#include "vortaq.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

/* Columns of a vq_proc row, from 1. */
enum ProcColumn
{
	// These are attribute numbers, so the arrays below are indexed with the number less one: kName
	// is 1 and goes to values[0]. heap_form_tuple matches values to columns by position alone, so
	// the order here must follow the columns of vq_proc exactly. kProcColumns takes its value from
	// the last column, kAcl, and sizes both arrays.
	kName = 1, kNamespace, kOwner, kLang, kCost, kRows, kVariadic, kTransform, kIsAgg, kIsWindow, kSecDef,
	kLeakProof, kStrict, kRetSet, kVolatile, kNargs, kNargDefaults, kRetType, kArgTypes, kAllArgTypes, kArgModes,
	kArgNames, kArgDefaults, kSrc, kBin, kConfig, kAcl, kProcColumns = kAcl
};

constexpr Oid kInternalLanguage = language_oid::internal;

}								/* namespace */

Oid
vq_test_add_function(const VqTestFunction &f)
{
	Relation	rel = heap_open(relation_oid::vq_proc, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);
	Datum		values[kProcColumns] = {};
	bool		nulls[kProcColumns] = {};
	NameData	name;

	// namestrcpy cuts a name that is too long for a NameData. The row value is a pointer to this
	// local, which is enough because heap_form_tuple copies the bytes into the tuple.
	namestrcpy(&name, f.name.c_str());
	for (int c : {kAllArgTypes, kArgModes, kArgDefaults, kBin, kConfig, kAcl})
		nulls[c - 1] = true;
	values[kName - 1] = PointerGetDatum(&name);
	values[kNamespace - 1] = ObjectIdGetDatum(f.nsp);
	values[kOwner - 1] = ObjectIdGetDatum(role_oid::bootstrap_superuser);
	values[kLang - 1] = ObjectIdGetDatum(kInternalLanguage);
	values[kCost - 1] = Float4GetDatum(1.0f);
	values[kRows - 1] = Float4GetDatum(0.0f);
	values[kVariadic - 1] = ObjectIdGetDatum(f.variadic);
	values[kTransform - 1] = ObjectIdGetDatum(InvalidOid);
	for (int c : {kIsAgg, kIsWindow, kSecDef, kLeakProof, kRetSet})
		values[c - 1] = BoolGetDatum(false);
	values[kStrict - 1] = BoolGetDatum(true);
	values[kVolatile - 1] = CharGetDatum('i');
	// The argument count includes the parameters with defaults: two args with ndefaults = 1 store
	// 2 and 1. Just the number of defaults is recorded; the column of their expressions stays
	// null.
	values[kNargs - 1] = Int16GetDatum(static_cast<int16>(f.args.size()));
	values[kNargDefaults - 1] = Int16GetDatum(static_cast<int16>(f.ndefaults));
	values[kRetType - 1] = ObjectIdGetDatum(type_oid::int4);
	values[kArgTypes - 1] = PointerGetDatum(buildoidvector(f.args.data(), static_cast<int>(f.args.size())));
	if (f.argnames.empty())
		nulls[kArgNames - 1] = true;
	else
	{
		std::vector<Datum> names;

		for (const std::string &n : f.argnames)
			names.push_back(PointerGetDatum(cstring_to_text(n.c_str())));
		values[kArgNames - 1] = PointerGetDatum(
			construct_array(names.data(), static_cast<int>(names.size()), type_oid::text, -1, false, 'i'));
	}
	values[kSrc - 1] = PointerGetDatum(cstring_to_text(f.name.c_str()));

	HeapTuple	tup = heap_form_tuple(desc, values, nulls);
	const Oid	oid = simple_heap_insert(rel, tup);

	// The insert fills in the tuple's position, which the index entries point to, so the indexes
	// come after it and before the tuple is freed. The counter increment then makes the row
	// visible to later lookups in the same transaction.
	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
	return oid;
}

void
vq_test_rename_relation(Oid relid, const char *newname)
{
	Relation	rel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	// A copy is taken because the name is overwritten in place, which must not touch the entry the
	// cache shares with other readers. The copy also keeps the row's position for the update.
	HeapTuple	tup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", relid);
	namestrcpy(&reinterpret_cast<FormData_vq_class *>(reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff)->relname,
			   newname);
	simple_heap_update(rel, &tup->t_self, tup);
	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
}
