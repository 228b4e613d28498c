/*
 * gin.h
 *	  What the rest of the server uses of the GIN index method: the
 *	  metapage statistics, the fuzzy search limit, the support procedure
 *	  numbers and the resource-manager routines.
 */
#ifndef VQ_ACCESS_GIN_H
#define VQ_ACCESS_GIN_H

#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "lib/stringinfo.h"
#include "utils/relcache.h"

struct WalRecordHeader;

/* Support procedure numbers of GIN operator classes. */
constexpr uint16 GIN_COMPARE_PROC = 1;
constexpr uint16 GIN_EXTRACTVALUE_PROC = 2;
constexpr uint16 GIN_EXTRACTQUERY_PROC = 3;
constexpr uint16 GIN_CONSISTENT_PROC = 4;
constexpr uint16 GIN_COMPARE_PARTIAL_PROC = 5;
constexpr uint16 GINNProcs = 5;

/* Search modes an extractQuery function may choose. */
constexpr int32 GIN_SEARCH_MODE_DEFAULT = 0;
constexpr int32 GIN_SEARCH_MODE_INCLUDE_EMPTY = 1;
constexpr int32 GIN_SEARCH_MODE_ALL = 2;
constexpr int32 GIN_SEARCH_MODE_EVERYTHING = 3;	/* scans without keys only */

/* The statistics kept in the metapage. */
struct GinStats
{
	uint32		nPendingPages;
	uint32		nTotalPages;
	uint32		nEntryPages;
	uint32		nDataPages;
	int64		nEntries;
	int32		ginVersion;
};

extern void ginGetStats(Relation index, GinStats *stats);
extern void ginUpdateStats(Relation index, const GinStats *stats);

extern void gin_redo(WalPosition lsn, WalRecordHeader *record);
extern void gin_xlog_startup(void);
extern void gin_xlog_cleanup(void);
extern bool gin_safe_restartpoint(void);
extern void gin_xlog_forget(RelFileNode rnode, BlockNumber nblocks);

#endif /* VQ_ACCESS_GIN_H */
