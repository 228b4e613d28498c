/*
 * xlogrecord.h
 *	  The format of one WAL record: the 32-byte header, the main data, and
 *	  up to four backup blocks (full-page images with their hole cut out);
 *	  and the chain of pieces by which a caller describes a record to
 *	  XLogInsert.
 *
 * A record starts at an 8-byte aligned position and may run over any
 * number of pages (its header too may be split).  Its CRC covers the main
 * data, then the backup blocks as stored, then header bytes 0 to 23.
 */
#ifndef VQ_ACCESS_XLOGRECORD_H
#define VQ_ACCESS_XLOGRECORD_H

#include "access/rmgr.h"
#include "access/xlogrecord_header.h"
#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "common/vq_crc.h"
#include "storage/bufmgr.h"

/* The low four bits of xl_info: one flag per backup block, block 0 first. */
#define XLR_INFO_MASK 0x0F
#define XLR_BKP_BLOCK_MASK 0x0F
#define XLR_MAX_BKP_BLOCKS 4
#define XLR_BKP_BLOCK(i) (0x08 >> (i))

/* Header of one backup block; the page image without its hole follows. */
struct WalBackupBlock
{
	RelFileNode node;
	ForkId		fork;
	BlockNumber block;
	uint16		hole_offset;	/* bytes before the hole */
	uint16		hole_length;	/* bytes of the hole */
};

static_assert(sizeof(WalBackupBlock) == 24);
static_assert(offsetof(WalBackupBlock, fork) == 12 && offsetof(WalBackupBlock, block) == 16 &&
			  offsetof(WalBackupBlock, hole_offset) == 20 && offsetof(WalBackupBlock, hole_length) == 22);

/* Largest total length of the backup blocks of one record: 4 × (24 + 8192). */
#define XLR_MAX_BKP_TOTAL (XLR_MAX_BKP_BLOCKS * ((uint32) sizeof(WalBackupBlock) + XLOG_BLCKSZ))

/*
 * A caller's description of a record: a chain of data pieces, each
 * possibly naming the buffer whose page it describes.  XLogInsert leaves
 * the data of pieces covered by a page image out of the record (the pieces
 * keep it) and appends pieces of its own after the last one, so a chain
 * must not be reused as it was.
 */
struct WalRecordPiece
{
	char	   *data;			/* bytes to copy, or null */
	uint32		len;
	Buffer		buffer;			/* 0 for none */
	bool		buffer_std;		/* the page has the standard layout (hole may be cut) */
	WalRecordPiece *next;
};

#endif /* VQ_ACCESS_XLOGRECORD_H */
