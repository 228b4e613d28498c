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
#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "common/vq_crc.h"
#include "storage/bufmgr.h"

struct WalRecordHeader
{
	uint32		xl_tot_len;		/* header + main data + backup blocks */
	TransactionId xl_xid;		/* the inserting transaction, 0 if none */
	uint32		xl_len;			/* main data length */
	uint8		xl_info;		/* kind (high 4 bits) and backup-block flags */
	RmgrId		xl_rmid;		/* resource manager */
	uint8		xl_pad1[2];
	WalPosition xl_prev;		/* position of the previous record */
	uint32		xl_crc;			/* see above */
	uint8		xl_pad2[4];
	/* the main data, then the backup blocks, follow */
};
typedef WalRecordHeader *WalRecord;

static_assert(sizeof(WalRecordHeader) == 32);
static_assert(offsetof(WalRecordHeader, xl_xid) == 4 && offsetof(WalRecordHeader, xl_len) == 8 &&
			  offsetof(WalRecordHeader, xl_info) == 12 && offsetof(WalRecordHeader, xl_rmid) == 13 &&
			  offsetof(WalRecordHeader, xl_prev) == 16 && offsetof(WalRecordHeader, xl_crc) == 24);

#define SizeOfWalRecordHeader ((uint32) sizeof(WalRecordHeader))
/* The header bytes the CRC covers: everything before the CRC field. */
#define SizeOfWalRecordCrcPart ((uint32) offsetof(WalRecordHeader, xl_crc))

/*
 * The stored CRC of a record, given the running CRC of its body (main data,
 * then backup blocks): the header, up to its CRC field, comes last.
 */
static inline uint32
WalRecordCrcFinish(uint32 body_crc, const WalRecordHeader *record)
{
	return vq_crc32_final(vq_crc32_update(body_crc, record, SizeOfWalRecordCrcPart));
}

/* The main data of a record. */
#define XLogRecGetData(record) (reinterpret_cast<char *>(record) + SizeOfWalRecordHeader)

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
