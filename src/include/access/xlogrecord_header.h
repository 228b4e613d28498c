/*
 * xlogrecord_header.h
 *	  The fixed part of every WAL record: the resource manager ids and the
 *	  32-byte record header with its CRC rule.  Kept apart from
 *	  xlogrecord.h so that the cluster tools, which write a checkpoint
 *	  record of their own, see the layout without the server's buffer
 *	  manager.
 */
#ifndef VQ_ACCESS_XLOGRECORD_HEADER_H
#define VQ_ACCESS_XLOGRECORD_HEADER_H

#include "c.h"
#include "access/xlogdefs.h"
#include "common/vq_crc.h"

typedef uint8 RmgrId;

enum RmgrIds : RmgrId
{
	RM_XLOG_ID = 0,
	RM_XACT_ID = 1,
	RM_SMGR_ID = 2,
	RM_CLOG_ID = 3,
	RM_DBASE_ID = 4,
	RM_TBLSPC_ID = 5,
	RM_MULTIXACT_ID = 6,
	RM_RELMAP_ID = 7,
	RM_STANDBY_ID = 8,
	RM_HEAP2_ID = 9,
	RM_HEAP_ID = 10,
	RM_BTREE_ID = 11,
	RM_HASH_ID = 12,
	RM_GIN_ID = 13,
	RM_GIST_ID = 14,
	RM_SEQ_ID = 15,
	RM_SPGIST_ID = 16,
};

/* Ids above this are invalid in a record. */
#define RM_MAX_ID RM_SPGIST_ID

struct WalRecordHeader
{
	uint32		xl_tot_len;		/* header + main data + backup blocks */
	TransactionId xl_xid;		/* the inserting transaction, 0 if none */
	uint32		xl_len;			/* main data length */
	uint8		xl_info;		/* kind (high 4 bits) and backup-block flags */
	RmgrId		xl_rmid;		/* resource manager */
	uint8		xl_pad1[2];
	WalPosition xl_prev;		/* position of the previous record */
	uint32		xl_crc;			/* over the main data, the backup blocks, then bytes 0 to 23 */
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

#endif /* VQ_ACCESS_XLOGRECORD_HEADER_H */
