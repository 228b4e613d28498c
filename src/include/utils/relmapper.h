/*
 * relmapper.h
 *	  The relation mapper: the file numbers of the catalogs whose own
 *	  vq_class rows cannot hold them (vq_class itself, the catalogs needed to
 *	  read it, the shared catalogs), kept in one small map file for the
 *	  shared catalogs ("global/vq_filenode.map") and one in each database
 *	  directory.
 *
 * A change of a mapped relation's file number is collected in the
 * transaction: pending until the next command boundary, then active (seen
 * by this process), and at commit written to the file with a WAL record of
 * its own, under the relation-map lock, after the file was read again so
 * that another process's committed change is kept.  Abort forgets both
 * stages.
 */
#ifndef VQ_UTILS_RELMAPPER_H
#define VQ_UTILS_RELMAPPER_H

#include "c.h"

#include "access/xlogdefs.h"

struct WalRecordHeader;

/* The map file's name, in "global" and in each database directory. */
#define VQ_RELMAP_FILENAME "vq_filenode.map"

/* The magic number of a map file, in its first four bytes. */
constexpr int32 VQ_RELMAP_MAGIC = 0x592717;

/* The most mappings one map holds. */
constexpr int VQ_RELMAP_MAX_MAPPINGS = 62;

/* One mapping: a relation and its current file number. */
struct VqRelMapping
{
	Oid			mapoid;
	Oid			mapfilenode;
};

/* A map file as stored, 512 bytes (little-endian on every supported machine). */
struct VqRelMapFile
{
	int32		magic;			/* VQ_RELMAP_MAGIC */
	int32		num_mappings;	/* 0..VQ_RELMAP_MAX_MAPPINGS */
	VqRelMapping mappings[VQ_RELMAP_MAX_MAPPINGS];
	uint32		crc;			/* over the bytes before it */
	int32		pad;			/* not covered by the CRC */
};
static_assert(sizeof(VqRelMapFile) == 512);
static_assert(offsetof(VqRelMapFile, num_mappings) == 4 && offsetof(VqRelMapFile, mappings) == 8 &&
			  offsetof(VqRelMapFile, crc) == 504 && offsetof(VqRelMapFile, pad) == 508);

/* The one kind of record of the "RelMap" resource manager: a whole new map file. */
constexpr uint8 VQ_RELMAP_UPDATE = 0x00;

struct VqRelMapUpdate
{
	Oid			dbid;			/* database, 0 for the shared map */
	Oid			tsid;			/* its tablespace */
	int32		nbytes;			/* the map's size, sizeof(VqRelMapFile) */
	char		data[1];		/* the map file image */
};
#define VQ_RELMAP_UPDATE_HEADER offsetof(VqRelMapUpdate, data)

/* The file number of a mapped relation (0 when it is not mapped): this process's view. */
extern Oid	RelationMapOidToFilenode(Oid relationId, bool shared);

/*
 * Records a new file number for a mapped relation (or maps a new one):
 * visible at the next command boundary, or at once when immediate; written
 * at commit.  In bootstrap mode it goes straight into the map.
 */
extern void RelationMapUpdateMap(Oid relationId, Oid fileNode, bool shared, bool immediate);

/* Forgets an active local update (a rewrite swapped the files back). */
extern void RelationMapRemoveMapping(Oid relationId);

/* Re-reads a map file after a relation-map invalidation; all of them after a cache reset. */
extern void RelationMapInvalidate(bool shared);
extern void RelationMapInvalidateAll(void);

/* Transaction hooks: command boundary, top-level end, prepare. */
extern void AtCCI_RelationMap(void);
extern void AtEOXact_RelationMap(bool isCommit);
extern void AtPrepare_RelationMap(void);

/* Checkpoint step: waits out a map update between its WAL record and its file. */
extern void CheckPointRelationMap(void);

/* Writes the shared and the current database's map at the end of bootstrap. */
extern void RelationMapFinishBootstrap(void);

/* Start-up: clears everything; phase 2 reads the shared map, phase 3 the database's. */
extern void RelationMapInitialize(void);
extern void RelationMapInitializePhase2(void);
extern void RelationMapInitializePhase3(void);

/* Replay of a map update record. */
extern void relmap_redo(WalPosition lsn, WalRecordHeader *record);

#endif							/* VQ_UTILS_RELMAPPER_H */
