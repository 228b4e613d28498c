/*
 * vq_control.h
 *	  The control file "global/vq_control": the record that tells start-up
 *	  what state the cluster is in and where recovery begins, with the build
 *	  constants the data files depend on; and the checkpoint record body and
 *	  the kinds of the WAL's own (XLOG) records, which the control file and
 *	  the log share.
 *
 * The file is 8192 bytes; only the first 232 (ControlFileData) are read or
 * rewritten.  The record is zeroed before it is filled, so its padding is
 * zero and covered by the CRC in its last four bytes.
 */
#ifndef VQ_CATALOG_VQ_CONTROL_H
#define VQ_CATALOG_VQ_CONTROL_H

#include "access/xlogdefs.h"

/* Path of the file, relative to the data directory, and its size on disk. */
#define XLOG_CONTROL_FILE "global/vq_control"
#define VQ_CONTROL_SIZE 8192

#define VQ_CONTROL_VERSION 937

/* The floating-point format check value. */
#define FLOATFORMAT_VALUE 1234567.0

/* Body of a checkpoint record, also kept in the control file: 72 bytes. */
struct CheckPoint
{
	WalPosition redo;			/* where replay starts */
	TimeLineID	ThisTimeLineID;
	TimeLineID	PrevTimeLineID; /* differs only in an end-of-recovery checkpoint */
	bool		fullPageWrites;
	uint8		pad1[3];
	uint32		nextXidEpoch;
	TransactionId nextXid;
	Oid			nextOid;
	uint32		nextMulti;		/* MultiXactId */
	uint32		nextMultiOffset;	/* MultiXactOffset */
	TransactionId oldestXid;	/* oldest frozen transaction id */
	Oid			oldestXidDB;
	uint32		oldestMulti;
	Oid			oldestMultiDB;
	int64		time;			/* seconds since 1970 */
	TransactionId oldestActiveXid;	/* 0 in shutdown checkpoints and below hot_standby */
	uint8		pad2[4];
};

static_assert(sizeof(CheckPoint) == 72);
static_assert(offsetof(CheckPoint, fullPageWrites) == 16 && offsetof(CheckPoint, nextXidEpoch) == 20 &&
			  offsetof(CheckPoint, nextOid) == 28 && offsetof(CheckPoint, oldestXid) == 40 &&
			  offsetof(CheckPoint, oldestMultiDB) == 52 && offsetof(CheckPoint, time) == 56 &&
			  offsetof(CheckPoint, oldestActiveXid) == 64);

/* Kinds of the XLOG resource manager's records (high 4 bits of xl_info). */
#define XLOG_CHECKPOINT_SHUTDOWN 0x00
#define XLOG_CHECKPOINT_ONLINE 0x10
#define XLOG_NOOP 0x20
#define XLOG_NEXTOID 0x30
#define XLOG_SWITCH 0x40
#define XLOG_BACKUP_END 0x50
#define XLOG_PARAMETER_CHANGE 0x60
#define XLOG_RESTORE_POINT 0x70
#define XLOG_FPW_CHANGE 0x80
#define XLOG_END_OF_RECOVERY 0x90
#define XLOG_FPI 0xA0

/* State of the cluster as the control file records it. */
enum ClusterState : uint32
{
	DB_STARTUP = 0,
	DB_SHUTDOWNED = 1,
	DB_SHUTDOWNED_IN_RECOVERY = 2,
	DB_SHUTDOWNING = 3,
	DB_IN_CRASH_RECOVERY = 4,
	DB_IN_ARCHIVE_RECOVERY = 5,
	DB_IN_PRODUCTION = 6,
};

struct ControlFileData
{
	uint64		system_identifier;
	uint32		vq_control_version; /* VQ_CONTROL_VERSION */
	uint32		catalog_version_no; /* CATALOG_VERSION_NO */
	ClusterState state;
	uint8		pad1[4];
	int64		time;			/* last update, seconds since 1970 */
	WalPosition checkPoint;		/* last checkpoint record */
	WalPosition prevCheckPoint; /* the one before */
	CheckPoint	checkPointCopy; /* body of the last checkpoint */
	WalPosition unloggedLSN;	/* fake-LSN counter, saved at checkpoints */
	WalPosition minRecoveryPoint;	/* 0: none */
	TimeLineID	minRecoveryPointTLI;
	uint8		pad2[4];
	WalPosition backupStartPoint;	/* 0: not restored from a base backup */
	WalPosition backupEndPoint; /* 0: not yet known */
	bool		backupEndRequired;	/* an end-of-backup record must be replayed */
	uint8		pad3[3];
	int32		wal_level;		/* settings in effect when last written */
	int32		MaxConnections;
	int32		max_prepared_xacts;
	int32		max_locks_per_xact;
	uint32		maxAlign;		/* build constants */
	double		floatFormat;	/* FLOATFORMAT_VALUE */
	uint32		blcksz;
	uint32		relseg_size;
	uint32		xlog_blcksz;
	uint32		xlog_seg_size;
	uint32		nameDataLen;
	uint32		indexMaxKeys;
	uint32		toast_max_chunk_size;
	bool		enableIntTimes; /* 64-bit integer timestamps: 1 */
	bool		float4ByVal;	/* 1 */
	bool		float8ByVal;	/* 0 */
	uint8		pad4[1];
	uint32		data_checksum_version;	/* 0: data checksums off */
	uint32		crc;			/* over bytes 0 to 227 */
};

static_assert(sizeof(ControlFileData) == 232);
static_assert(offsetof(ControlFileData, vq_control_version) == 8 && offsetof(ControlFileData, state) == 16 &&
			  offsetof(ControlFileData, time) == 24 && offsetof(ControlFileData, checkPoint) == 32 &&
			  offsetof(ControlFileData, checkPointCopy) == 48 &&
			  offsetof(ControlFileData, unloggedLSN) == 120 &&
			  offsetof(ControlFileData, minRecoveryPoint) == 128 &&
			  offsetof(ControlFileData, minRecoveryPointTLI) == 136 &&
			  offsetof(ControlFileData, backupStartPoint) == 144 &&
			  offsetof(ControlFileData, backupEndRequired) == 160 &&
			  offsetof(ControlFileData, wal_level) == 164 && offsetof(ControlFileData, maxAlign) == 180 &&
			  offsetof(ControlFileData, floatFormat) == 184 && offsetof(ControlFileData, blcksz) == 192 &&
			  offsetof(ControlFileData, toast_max_chunk_size) == 216 &&
			  offsetof(ControlFileData, enableIntTimes) == 220 &&
			  offsetof(ControlFileData, data_checksum_version) == 224 &&
			  offsetof(ControlFileData, crc) == 228);

/* The bytes the control file's CRC covers. */
#define VQ_CONTROL_CRC_LENGTH ((uint32) offsetof(ControlFileData, crc))

#endif /* VQ_CATALOG_VQ_CONTROL_H */
