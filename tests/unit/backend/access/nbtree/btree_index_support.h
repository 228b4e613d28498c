/*
 * btree_index_support.h
 *	  The index fields of a relation entry for B-tree tests: int4 key
 *	  columns of the cluster's integer family, with their comparison
 *	  procedure, collation and option bits; array and key reduction find the
 *	  family's operators in the cluster's catalogs.
 */
#ifndef VQ_TEST_BTREE_INDEX_SUPPORT_H
#define VQ_TEST_BTREE_INDEX_SUPPORT_H

#include <initializer_list>
#include <vector>

#include "catalog/vq_am.h"
#include "access/nbtree.h"
#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "vq_test_catalog.h"

/* The comparison procedures of the int4 operators, one per strategy. */
constexpr Oid kInt4Procs[BTREE_STRATEGY_COUNT] = {fn_oid::int4lt, fn_oid::int4le, fn_oid::int4eq, fn_oid::int4ge,
												  fn_oid::int4gt};

/* The cluster's integer family, that of its default int4 B-tree class (read in a session of the cluster). */
inline Oid
vq_test_int4_family(void)
{
	return vq_test_btree_opfamily(vq_test_btree_opclass(type_oid::int4));
}

/*
 * Fills rel's descriptor and index fields for one int4 key column per
 * option value (VQ_INDOPTION_* bits), in a new context under
 * TopMemoryContext that the caller deletes (rel->indexContext).
 */
inline void
vq_test_fill_int4_index(RelationData *rel, const std::vector<int16> &options)
{
	const Oid	family = vq_test_int4_family();
	int			ncols = static_cast<int>(options.size());
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "test index", ALLOCSET_SMALL_MINSIZE,
											  ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
	MemoryContext old = SwitchToMemoryContext(cxt);

	rel->indexContext = cxt;
	rel->tupleDesc = CreateTemplateTupleDesc(ncols, false);
	rel->opFamilies = palloc_array<Oid>(ncols);
	rel->opcInputTypes = palloc_array<Oid>(ncols);
	rel->supportProcs = palloc_array<Oid>(ncols);
	rel->supportInfo = palloc0_array<FunctionLookupInfo>(ncols);
	rel->indexCollations = palloc_array<Oid>(ncols);
	rel->indexOptions = palloc_array<int16>(ncols);
	rel->accessMethod = static_cast<FormData_vq_am *>(palloc0(sizeof(FormData_vq_am)));
	rel->accessMethod->amsupport = 1;

	int			i = 0;

	for (int16 option : options)
	{
		TupleDescInitEntry(rel->tupleDesc, i + 1, nullptr, type_oid::int4, -1, 0);
		rel->opFamilies[i] = family;
		rel->opcInputTypes[i] = type_oid::int4;
		rel->supportProcs[i] = fn_oid::btint4cmp;
		rel->indexCollations[i] = InvalidOid;
		rel->indexOptions[i] = option;
		i++;
	}
	SwitchToMemoryContext(old);
}

/* Calls a method routine the way the generic layer does; a null result comes back as 0. */
inline Datum
vq_test_call_method(VqFunction f, std::initializer_list<Datum> args)
{
	FunctionCallFrame frame;
	int			n = 0;

	InitFunctionCallFrame(&frame, nullptr, static_cast<int>(args.size()), InvalidOid, nullptr, nullptr);
	for (Datum d : args)
	{
		frame.arg[n] = d;
		frame.argnull[n++] = false;
	}
	Datum		result = f(&frame);

	return frame.isnull ? (Datum) 0 : result;
}

#endif							/* VQ_TEST_BTREE_INDEX_SUPPORT_H */
