/*
 * hash_catalog_rows.h
 *	  A hash index of the test cluster: a table with one int4 column
 *	  indexed by the cluster's hash method with its int4 operator class.
 *	  Shared by the tests and the benchmark.
 */
#ifndef VQ_TEST_HASH_CATALOG_ROWS_H
#define VQ_TEST_HASH_CATALOG_ROWS_H

#include "vq_test_catalog.h"

#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_type_oids.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"

constexpr Oid kHashAm = access_method_oid::hash;
constexpr Oid kInt4HashOps = opclass_oid::hash_int4_ops;
constexpr Oid kInt4HashFamily = 7410;

/*
 * In a transaction: a table t (k int4) and its hash index h on the cluster's
 * int4_ops of the method.  The table is marked as vacuumed once (relpages
 * 1), so its size estimate is its real size, not the guess for a table
 * never vacuumed: a build over it starts with the fewest buckets.
 */
inline void
hash_test_add_catalog_rows(Oid table, Oid index)
{
	vq_test_catalog_add_table({.relid = table, .name = "t", .columns = {{"k", type_oid::int4}}, .relpages = 1});
	vq_test_catalog_add_index({.relid = index, .name = "h", .table = table, .keys = {1},
							   .opclasses = {kInt4HashOps}, .am = kHashAm});
}

#endif							/* VQ_TEST_HASH_CATALOG_ROWS_H */
