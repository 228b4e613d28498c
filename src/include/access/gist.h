/*
 * gist.h
 *	  What GiST operator classes see of the index method: the page flags
 *	  and special area, the records through which keys travel to support
 *	  functions, and the support-function and strategy numbers.
 */
#ifndef VQ_ACCESS_GIST_H
#define VQ_ACCESS_GIST_H

#include "access/itup.h"
#include "access/xlogdefs.h"
#include "access/skey.h"
#include "storage/itemptr.h"
#include "storage/bufpage.h"
#include "utils/rel.h"

/* Support functions, by number. */
constexpr uint16 GIST_CONSISTENT_PROC = 1;
constexpr uint16 GIST_UNION_PROC = 2;
constexpr uint16 GIST_COMPRESS_PROC = 3;
constexpr uint16 GIST_DECOMPRESS_PROC = 4;
constexpr uint16 GIST_PENALTY_PROC = 5;
constexpr uint16 GIST_PICKSPLIT_PROC = 6;
constexpr uint16 GIST_EQUAL_PROC = 7;
constexpr uint16 GIST_DISTANCE_PROC = 8;
constexpr uint16 GISTNProcs = 8;

/* Page flags. */
constexpr uint16 F_LEAF = 0x0001;
constexpr uint16 F_DELETED = 0x0002;
constexpr uint16 F_TUPLES_DELETED = 0x0004;
constexpr uint16 F_FOLLOW_RIGHT = 0x0008;

constexpr uint16 GIST_PAGE_ID = 0xFF81;

/* The 16-byte special area at the end of every GiST page. */
struct GistPageSpecial
{
	uint32		nsn_hi;			/* node sequence number, high half */
	uint32		nsn_lo;			/* low half */
	BlockNumber rightlink;		/* right sibling, InvalidBlockNumber when none */
	uint16		flags;
	uint16		gist_page_id;
};
static_assert(sizeof(GistPageSpecial) == 16, "GiST special area is 16 bytes");

static inline GistPageSpecial *
GistPageGetOpaque(Page page)
{
	return reinterpret_cast<GistPageSpecial *>(PageGetSpecialPointer(page));
}
static inline bool GistPageIsLeaf(Page page) { return (GistPageGetOpaque(page)->flags & F_LEAF) != 0; }
static inline bool GistPageIsDeleted(Page page) { return (GistPageGetOpaque(page)->flags & F_DELETED) != 0; }
static inline bool GistFollowRight(Page page) { return (GistPageGetOpaque(page)->flags & F_FOLLOW_RIGHT) != 0; }
static inline void GistMarkFollowRight(Page page) { GistPageGetOpaque(page)->flags |= F_FOLLOW_RIGHT; }
static inline void GistClearFollowRight(Page page) { GistPageGetOpaque(page)->flags &= ~F_FOLLOW_RIGHT; }
static inline void GistMarkTuplesDeleted(Page page) { GistPageGetOpaque(page)->flags |= F_TUPLES_DELETED; }
static inline void GistClearTuplesDeleted(Page page) { GistPageGetOpaque(page)->flags &= ~F_TUPLES_DELETED; }
static inline WalPosition
GistPageGetNSN(Page page)
{
	const GistPageSpecial *o = GistPageGetOpaque(page);

	return (static_cast<uint64>(o->nsn_hi) << 32) | o->nsn_lo;
}
static inline void
GistPageSetNSN(Page page, WalPosition nsn)
{
	GistPageSpecial *o = GistPageGetOpaque(page);

	o->nsn_hi = static_cast<uint32>(nsn >> 32);
	o->nsn_lo = static_cast<uint32>(nsn);
}

/* A key on its way to or from a support function. */
struct GistKeyEntry
{
	Datum		key;
	Relation	rel;
	Page		page;			/* null when the key is not on a page */
	OffsetNumber offset;		/* 0 when the key is not on a page */
	bool		leafkey;		/* a column value still to be compressed */
};

static inline void
gistentryinit(GistKeyEntry &e, Datum key, Relation rel, Page page, OffsetNumber offset, bool leafkey)
{
	e.key = key;
	e.rel = rel;
	e.page = page;
	e.offset = offset;
	e.leafkey = leafkey;
}

/* A count and that many entries. */
struct GistKeyVector
{
	int32		n;
	GistKeyEntry vector[1];
};
constexpr Size GEVHDRSZ = offsetof(GistKeyVector, vector);

/* What a picksplit function fills. */
struct GistSplitResult
{
	OffsetNumber *spl_left;
	int			spl_nleft;
	Datum		spl_ldatum;
	bool		spl_ldatum_exists;
	OffsetNumber *spl_right;
	int			spl_nright;
	Datum		spl_rdatum;
	bool		spl_rdatum_exists;
};

/* Box strategies. */
constexpr StrategyNumber RTLeftStrategyNumber = 1;
constexpr StrategyNumber RTOverLeftStrategyNumber = 2;
constexpr StrategyNumber RTOverlapStrategyNumber = 3;
constexpr StrategyNumber RTOverRightStrategyNumber = 4;
constexpr StrategyNumber RTRightStrategyNumber = 5;
constexpr StrategyNumber RTSameStrategyNumber = 6;
constexpr StrategyNumber RTContainsStrategyNumber = 7;
constexpr StrategyNumber RTContainedByStrategyNumber = 8;
constexpr StrategyNumber RTOverBelowStrategyNumber = 9;
constexpr StrategyNumber RTBelowStrategyNumber = 10;
constexpr StrategyNumber RTAboveStrategyNumber = 11;
constexpr StrategyNumber RTOverAboveStrategyNumber = 12;
constexpr StrategyNumber RTOldContainsStrategyNumber = 13;
constexpr StrategyNumber RTOldContainedByStrategyNumber = 14;

#endif							/* VQ_ACCESS_GIST_H */
