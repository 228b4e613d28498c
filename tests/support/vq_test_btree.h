/*
 * vq_test_btree.h
 *	  B-tree indexes for tests and benchmarks: int4 (or bytea) key columns
 *	  with the option bits given and a metapage without root, written as
 *	  catalog rows of the test cluster (vq_test_catalog.h), whose entry the
 *	  relation cache builds.
 */
#ifndef VQ_TEST_BTREE_H
#define VQ_TEST_BTREE_H

#include "vq_test_catalog.h"
#include "vq_test_index.h"

#include <cstring>
#include <string>
#include <vector>

#include "access/nbtree.h"
#include "access/reloptions.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "storage/bufmgr.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"

constexpr Oid kInt4CmpProc = fn_oid::btint4cmp;
constexpr Oid kByteaCmpProc = fn_oid::byteacmp;

/* What an index entry is made of. */
struct VqTestIndexSpec
{
	Oid			relid = 17001;
	const char *name = "i";
	std::vector<const char *> columns{"id"};
	std::vector<Oid> types{};	/* default: int4 for every column */
	std::vector<int16> options{}; /* VQ_INDOPTION_* per column, default 0 */
	int			fillfactor = 0;	/* 0: no options (leaves split at the default 90) */
	char		persistence = RELPERSISTENCE_PERMANENT;
	Oid			table = 0;		/* the indexed table, whose columns 1, 2, ... are the keys */
	/* For an index of the test cluster: the key columns' operator classes, default the cluster's. */
	std::vector<Oid> opclasses{};
};

/* The OID of the table an index of the test cluster gets when its description names none: the index's plus this. */
constexpr Oid kVqTestBtreeTableOffset = 100000;

/*
 * Writes the index as catalog rows of the test cluster in the running
 * transaction, on columns 1, 2, ... of spec.table (one per name in
 * spec.columns; the table's own names and types count), in the table's
 * schema.  With spec.table 0 a table of its own comes first, in schema
 * nsp, OID spec.relid + kVqTestBtreeTableOffset, named after the index
 * with "_t", whose columns are the key columns with the names and types
 * given.  The index's file gets a metapage without root.
 */
inline void
vq_test_catalog_add_btree_index(const VqTestIndexSpec &spec, Oid nsp = namespace_oid::public_)
{
	std::vector<Oid> types = spec.types;
	Oid			table = spec.table;

	types.resize(spec.columns.size(), type_oid::int4);
	if (table == InvalidOid)
	{
		VqTestTable t{.relid = spec.relid + kVqTestBtreeTableOffset, .name = std::string(spec.name) + "_t"};

		for (size_t i = 0; i < spec.columns.size(); i++)
			t.columns.push_back({spec.columns[i], types[i]});
		t.persistence = spec.persistence;
		t.relnamespace = nsp;
		vq_test_catalog_add_table(t);
		table = t.relid;
	}

	VqTestIndex x{.relid = spec.relid, .name = spec.name, .table = table};

	for (size_t i = 0; i < spec.columns.size(); i++)
		x.keys.push_back(static_cast<int16>(i + 1));
	x.options = spec.options;
	x.opclasses = spec.opclasses;
	x.fillfactor = spec.fillfactor;
	vq_test_catalog_add_index(x);
}

/* The n-th made-up heap locator (no heap behind it): 200 to a block from block 1. */
inline ItemPointerData
vq_test_nth_locator(uint32 n)
{
	ItemPointerData t;

	ItemPointerSet(&t, 1 + n / 200, static_cast<OffsetNumber>(1 + n % 200));
	return t;
}

/* n again from vq_test_nth_locator(n). */
inline uint32
vq_test_locator_number(const ItemPointerData &t)
{
	return (ItemPointerGetBlockNumber(&t) - 1) * 200 + (t.ip_posid - 1);
}

#endif							/* VQ_TEST_BTREE_H */
