/*
 * bufpage.h
 *	  The slotted page every relation fork is stored in: a 24-byte header,
 *	  line pointers growing up from it, item data growing down from the
 *	  special space, and the page checksum field.
 *
 * All header fields are in native byte order.  A page whose upper offset is
 * 0 has never been initialised; an all-zero page is a valid new page.
 */
#ifndef VQ_STORAGE_BUFPAGE_H
#define VQ_STORAGE_BUFPAGE_H

#include "c.h"

#include "storage/itemptr.h"

#define BLCKSZ 8192

typedef char *Page;
typedef uint16 LocationIndex;

/* The WAL position in the header, as two halves (high first). */
struct PageXLogRecPtr
{
	uint32		xlogid;
	uint32		xrecoff;
};

struct PageHeaderData
{
	PageXLogRecPtr pd_lsn;		/* last change's WAL position */
	uint16		pd_checksum;	/* 0 when checksums are off or never set */
	uint16		pd_flags;		/* PD_* bits */
	LocationIndex pd_lower;		/* first byte after the line pointers */
	LocationIndex pd_upper;		/* start of item data */
	LocationIndex pd_special;	/* start of the special space */
	uint16		pd_pagesize_version;	/* page size | layout version */
	TransactionId pd_prune_xid; /* heap pruning hint */
	/* the line pointers follow */
};

typedef PageHeaderData *PageHeader;

static_assert(sizeof(PageHeaderData) == 24, "the page header is 24 bytes");
static_assert(offsetof(PageHeaderData, pd_checksum) == 8 && offsetof(PageHeaderData, pd_lower) == 12 &&
			  offsetof(PageHeaderData, pd_pagesize_version) == 18 &&
			  offsetof(PageHeaderData, pd_prune_xid) == 20, "page header field offsets");

#define SizeOfPageHeaderData ((Size) 24)

#define PD_HAS_FREE_LINES 0x0001
#define PD_PAGE_FULL 0x0002
#define PD_ALL_VISIBLE 0x0004
#define PD_VALID_FLAG_BITS 0x0007

#define VQ_PAGE_LAYOUT_VERSION 4

/* Line pointer states. */
#define LP_UNUSED 0
#define LP_NORMAL 1
#define LP_REDIRECT 2
#define LP_DEAD 3

/* A line pointer: offset (15 bits), state (2 bits), length (15 bits). */
typedef uint32 ItemIdData;
typedef ItemIdData *ItemId;

static inline unsigned ItemIdGetOffset(const ItemIdData *id) { return *id & 0x7FFF; }
static inline unsigned ItemIdGetFlags(const ItemIdData *id) { return (*id >> 15) & 0x3; }
static inline unsigned ItemIdGetLength(const ItemIdData *id) { return *id >> 17; }
static inline bool ItemIdIsUsed(const ItemIdData *id) { return ItemIdGetFlags(id) != LP_UNUSED; }
static inline bool ItemIdHasStorage(const ItemIdData *id) { return ItemIdGetLength(id) != 0; }
static inline void
ItemIdSet(ItemIdData *id, unsigned state, unsigned offset, unsigned length)
{
	*id = (length << 17) | (state << 15) | (offset & 0x7FFF);
}
static inline void ItemIdSetNormal(ItemIdData *id, unsigned offset, unsigned length)
{
	ItemIdSet(id, LP_NORMAL, offset, length);
}
static inline void ItemIdSetUnused(ItemIdData *id) { *id = 0; }
static inline bool ItemIdIsNormal(const ItemIdData *id) { return ItemIdGetFlags(id) == LP_NORMAL; }
static inline bool ItemIdIsRedirected(const ItemIdData *id) { return ItemIdGetFlags(id) == LP_REDIRECT; }
static inline bool ItemIdIsDead(const ItemIdData *id) { return ItemIdGetFlags(id) == LP_DEAD; }
/* A redirect keeps its target offset in the offset field, with length 0. */
static inline OffsetNumber ItemIdGetRedirect(const ItemIdData *id) { return static_cast<OffsetNumber>(ItemIdGetOffset(id)); }
static inline void ItemIdSetRedirect(ItemIdData *id, OffsetNumber target) { ItemIdSet(id, LP_REDIRECT, target, 0); }
/* A dead line pointer has no storage. */
static inline void ItemIdSetDead(ItemIdData *id) { ItemIdSet(id, LP_DEAD, 0, 0); }

#define MaxOffsetNumber ((OffsetNumber) 2048)
#define MaxHeapTuplesPerPage 291
#define MaxIndexTuplesPerPage 408

static inline bool OffsetNumberIsValid(OffsetNumber offset)
{
	return offset != InvalidOffsetNumber && offset <= MaxOffsetNumber;
}

static inline PageHeader PageHeaderOf(Page page) { return reinterpret_cast<PageHeader>(page); }
static inline bool PageIsNew(const char *page)
{
	return reinterpret_cast<const PageHeaderData *>(page)->pd_upper == 0;
}
static inline ItemId
PageGetItemId(Page page, OffsetNumber offset)
{
	return reinterpret_cast<ItemId>(page + SizeOfPageHeaderData) + (offset - 1);
}
static inline char *PageGetItem(Page page, const ItemIdData *id) { return page + ItemIdGetOffset(id); }
static inline OffsetNumber
PageGetMaxOffsetNumber(const char *page)
{
	const PageHeaderData *ph = reinterpret_cast<const PageHeaderData *>(page);

	return ph->pd_lower <= SizeOfPageHeaderData ? 0 :
		static_cast<OffsetNumber>((ph->pd_lower - SizeOfPageHeaderData) / sizeof(ItemIdData));
}
static inline Size PageGetPageSize(const char *page)
{
	return reinterpret_cast<const PageHeaderData *>(page)->pd_pagesize_version & 0xFF00;
}
static inline Size PageGetSpecialSize(const char *page)
{
	return PageGetPageSize(page) - reinterpret_cast<const PageHeaderData *>(page)->pd_special;
}
static inline char *PageGetSpecialPointer(Page page) { return page + PageHeaderOf(page)->pd_special; }
static inline uint64
PageGetLSN(const char *page)
{
	const PageHeaderData *ph = reinterpret_cast<const PageHeaderData *>(page);

	return (static_cast<uint64>(ph->pd_lsn.xlogid) << 32) | ph->pd_lsn.xrecoff;
}
static inline void
PageSetLSN(Page page, uint64 lsn)
{
	PageHeaderOf(page)->pd_lsn.xlogid = static_cast<uint32>(lsn >> 32);
	PageHeaderOf(page)->pd_lsn.xrecoff = static_cast<uint32>(lsn);
}
static inline bool PageHasFreeLinePointers(const char *page)
{
	return reinterpret_cast<const PageHeaderData *>(page)->pd_flags & PD_HAS_FREE_LINES;
}

extern void PageInit(Page page, Size pageSize, Size specialSize);
extern bool PageIsVerified(Page page, BlockNumber blockNumber);
extern OffsetNumber PageAddItem(Page page, const void *item, Size size, OffsetNumber offsetNumber,
								bool overwrite, bool isHeap);
extern Page PageGetTempPage(Page page);
extern Page PageGetTempPageCopy(Page page);
extern Page PageGetTempPageCopySpecial(Page page);
extern void PageRestoreTempPage(Page tempPage, Page oldPage);
extern void PageRepairFragmentation(Page page);
extern Size PageGetFreeSpace(Page page);
extern Size PageGetExactFreeSpace(Page page);
extern Size PageGetHeapFreeSpace(Page page);
extern void PageIndexTupleDelete(Page page, OffsetNumber offnum);
extern void PageIndexMultiDelete(Page page, const OffsetNumber *itemnos, int nitems);
extern char *PageSetChecksumCopy(Page page, BlockNumber blockNumber);
extern void PageSetChecksumInplace(Page page, BlockNumber blockNumber);

#endif /* VQ_STORAGE_BUFPAGE_H */
