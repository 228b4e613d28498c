/*
 * createplan_index.cpp
 *	  Plans of index, index-only and bitmap scan paths.
 */
#include "vortaq.h"

#include "optimizer/planmain.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

/* stand-in [index-scan-plans] until index scan planning */
Plan *
build_indexscan(PlannerInfo *root, IndexPath *best_path, List *tlist, List *scan_clauses, bool indexonly)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("index scan plans are not supported yet")));
	return nullptr;
}

/* stand-in [index-scan-plans] until index scan planning */
Plan *
build_bitmap_heapscan(PlannerInfo *root, BitmapHeapPath *best_path, List *tlist, List *scan_clauses)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("bitmap scan plans are not supported yet")));
	return nullptr;
}
