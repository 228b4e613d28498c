/*
 * hash_catalog_rows.h
 *	  The catalog rows a hash index of the test cluster needs: the hash
 *	  method's access-method row, its int4 operator class, and a table
 *	  with one int4 column indexed by the method.  Shared by the tests and
 *	  the benchmark.
 */
#ifndef VQ_TEST_HASH_CATALOG_ROWS_H
#define VQ_TEST_HASH_CATALOG_ROWS_H

#include "vq_test_catalog.h"

#include "catalog/vq_am.h"
#include "catalog/vq_type_oids.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"

constexpr Oid kHashAm = 405;
constexpr Oid kInt4HashOps = 7021;
constexpr Oid kInt4HashFamily = 7410;

/* The hash method's access-method row as the cluster's catalog data has it. */
inline FormData_vq_am
hash_test_am_row()
{
	FormData_vq_am am{};

	namestrcpy(&am.amname, "hash");
	am.strategyCount = 1;
	am.amsupport = 1;
	am.canBackward = true;
	am.aminsert = fn_oid::hashinsert;
	am.ambeginscan = fn_oid::hashbeginscan;
	am.amgettuple = fn_oid::hashgettuple;
	am.amgetbitmap = fn_oid::hashgetbitmap;
	am.amrescan = fn_oid::hashrescan;
	am.amendscan = fn_oid::hashendscan;
	am.ammarkpos = fn_oid::hashmarkpos;
	am.amrestrpos = fn_oid::hashrestrpos;
	am.buildProc = fn_oid::hashbuild;
	am.buildEmptyProc = fn_oid::hashbuildempty;
	am.ambulkdelete = fn_oid::hashbulkdelete;
	am.amvacuumcleanup = fn_oid::hashvacuumcleanup;
	am.optionsProc = fn_oid::hashoptions;
	return am;
}

/* In a transaction: the method's row, its int4 class, a table t (k int4) and its hash index h. */
inline void
hash_test_add_catalog_rows(Oid table, Oid index)
{
	vq_test_catalog_add_access_method(kHashAm, hash_test_am_row());
	vq_test_catalog_add_opclass({.oid = kInt4HashOps, .name = "int4_ops", .method = kHashAm,
								 .family = kInt4HashFamily, .type = type_oid::int4,
								 .procs = {fn_oid::hashint4}});
	vq_test_catalog_add_table({.relid = table, .name = "t", .columns = {{"k", type_oid::int4}}});
	vq_test_catalog_add_index({.relid = index, .name = "h", .table = table, .keys = {1},
							   .opclasses = {kInt4HashOps}, .am = kHashAm});
}

#endif							/* VQ_TEST_HASH_CATALOG_ROWS_H */
