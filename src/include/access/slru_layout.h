/*
 * slru_layout.h
 *	  Where the simple-LRU logs keep an entry: the page and segment geometry
 *	  of "vq_clog" and the two multixact logs.  The cluster tools see this
 *	  header too, to make sure the page of a counter they set exists.
 *
 * A segment file is named "%04X" after its number and holds 32 pages of
 * 8192 bytes; page p is in segment p / 32 at byte (p % 32) * 8192.
 */
#ifndef VQ_ACCESS_SLRU_LAYOUT_H
#define VQ_ACCESS_SLRU_LAYOUT_H

#include "c.h"

/* Pages per segment file: a segment is 32 pages (262144 bytes). */
#define SLRU_PAGES_PER_SEGMENT 32
#define SLRU_PAGE_SIZE 8192

/* Commit log: 4 ids per byte, 32768 per page; groups of 32 ids, 1024 per page. */
constexpr int CLOG_BITS_PER_XACT = 2;
constexpr int CLOG_XACTS_PER_BYTE = 4;
constexpr int CLOG_XACTS_PER_PAGE = SLRU_PAGE_SIZE * CLOG_XACTS_PER_BYTE;
constexpr int CLOG_XACTS_PER_LSN_GROUP = 32;
constexpr int CLOG_LSNS_PER_PAGE = CLOG_XACTS_PER_PAGE / CLOG_XACTS_PER_LSN_GROUP;

/*
 * Multixact logs: "offsets" holds one 4-byte member offset per multixact
 * id; "members" holds groups of four members, a flag word (one byte of
 * lock mode per member) then their four transaction ids.
 */
constexpr uint32 MULTIXACT_OFFSETS_PER_PAGE = SLRU_PAGE_SIZE / sizeof(uint32);
constexpr uint32 MULTIXACT_MEMBERS_PER_GROUP = 4;
constexpr uint32 MULTIXACT_GROUP_BYTES = sizeof(uint32) + MULTIXACT_MEMBERS_PER_GROUP * sizeof(uint32);
constexpr uint32 MULTIXACT_GROUPS_PER_PAGE = SLRU_PAGE_SIZE / MULTIXACT_GROUP_BYTES;
constexpr uint32 MULTIXACT_MEMBERS_PER_PAGE = MULTIXACT_GROUPS_PER_PAGE * MULTIXACT_MEMBERS_PER_GROUP;
static_assert(MULTIXACT_OFFSETS_PER_PAGE == 2048 && MULTIXACT_GROUPS_PER_PAGE == 409 &&
			  MULTIXACT_MEMBERS_PER_PAGE == 1636);

#endif /* VQ_ACCESS_SLRU_LAYOUT_H */
