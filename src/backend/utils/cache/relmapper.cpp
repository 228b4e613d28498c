/*
 * relmapper.cpp
 *	  The relation mapper: reading and writing the map files, the
 *	  transaction's pending and active updates, their WAL record and its
 *	  replay.
 *
 * This process keeps six map images: the shared and the local map as last
 * read or written, the active updates of each (seen by this process, not
 * yet written) and the pending updates of each (made since the last
 * command boundary).  Of the update sets only the count and the pairs are
 * used.
 *
 * A map file is rewritten in place, always whole, and readers take no
 * lock: every change is announced by a relation-map invalidation after the
 * file was fsynced, and the readers read it again then.  Writers serialise
 * on the relation-map lock, and each reads the file again under it before
 * merging its own updates, so two transactions changing different mapped
 * relations both survive.
 */
#include "vortaq.h"

#include "utils/relmapper.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "access/rmgr.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "catalog/storage.h"
#include "catalog/vq_builtin_oids.h"
#include "common/relpath.h"
#include "common/vq_crc.h"
#include "miscadmin.h"
#include "port/vq_file.h"
#include "port/vq_snprintf.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/lwlock.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/palloc.h"
#include "access/rmgrdesc.h"

namespace
{

VqRelMapFile shared_map;
VqRelMapFile local_map;
VqRelMapFile active_shared_updates;
VqRelMapFile active_local_updates;
VqRelMapFile pending_shared_updates;
VqRelMapFile pending_local_updates;

/* The CRC of a map: every byte before the CRC field. */
uint32
map_crc(const VqRelMapFile *map)
{
	return vq_crc32(map, offsetof(VqRelMapFile, crc));
}

/* The path of the shared map, or of a database's map in dbpath. */
void
map_path(char *path, bool shared, const char *dbpath)
{
	if (shared)
		vq_snprintf(path, MAXVQPATH, "global/%s", VQ_RELMAP_FILENAME);
	else
		vq_snprintf(path, MAXVQPATH, "%s/%s", dbpath, VQ_RELMAP_FILENAME);
}

/*
 * Sets relationId's file number in map: an existing pair gets the new
 * number, a new pair is appended when add_okay and there is room.
 */
void
apply_map_update(VqRelMapFile *map, Oid relationId, Oid fileNode, bool add_okay)
{
	for (int i = 0; i < map->num_mappings; i++)
	{
		if (map->mappings[i].mapoid == relationId)
		{
			map->mappings[i].mapfilenode = fileNode;
			return;
		}
	}
	if (!add_okay)
		elog(ERROR, "attempt to apply a mapping to unmapped relation %u", relationId);
	if (map->num_mappings >= VQ_RELMAP_MAX_MAPPINGS)
		elog(ERROR, "ran out of space in relation map");
	map->mappings[map->num_mappings].mapoid = relationId;
	map->mappings[map->num_mappings].mapfilenode = fileNode;
	map->num_mappings++;
}

/* Applies every update of updates to map, in order. */
void
merge_map_updates(VqRelMapFile *map, const VqRelMapFile *updates, bool add_okay)
{
	for (int i = 0; i < updates->num_mappings; i++)
		apply_map_update(map, updates->mappings[i].mapoid, updates->mappings[i].mapfilenode, add_okay);
}

Oid
lookup_in(const VqRelMapFile *map, Oid relationId)
{
	for (int i = 0; i < map->num_mappings; i++)
	{
		if (map->mappings[i].mapoid == relationId)
			return map->mappings[i].mapfilenode;
	}
	return InvalidOid;
}

/* Reads the shared or the local map file into this process's map; any fault is FATAL. */
void
load_relmap_file(bool shared)
{
	VqRelMapFile *map = shared ? &shared_map : &local_map;
	char		path[MAXVQPATH];

	map_path(path, shared, DatabasePath);

	int			fd = OpenTransientFile(path, O_RDONLY | VQ_BINARY, S_IRUSR | S_IWUSR);

	if (fd < 0)
		ereport(FATAL, (errcode_for_file_access(),
						errmsg("could not open relation mapping file \"%s\": %m", path)));

	/*
	 * No lock: a writer rewrites the file whole and then tells every reader
	 * to read it again, so a torn read is followed by a good one (and is
	 * caught by the checksum meanwhile).
	 */
	if (fd_sys_read(fd, map, sizeof(VqRelMapFile), path) != static_cast<ssize_t>(sizeof(VqRelMapFile)))
		ereport(FATAL, (errcode_for_file_access(),
						errmsg("could not read relation mapping file \"%s\": %m", path)));
	CloseTransientFile(fd);

	if (map->magic != VQ_RELMAP_MAGIC || map->num_mappings < 0 ||
		map->num_mappings > VQ_RELMAP_MAX_MAPPINGS)
		ereport(FATAL, (errmsg("relation mapping file \"%s\" contains invalid data", path)));
	if (map_crc(map) != map->crc)
		ereport(FATAL, (errmsg("relation mapping file \"%s\" contains incorrect checksum", path)));
}

/*
 * Writes newmap as the shared map or as database dbid's map in dbpath;
 * with write_wal inside a critical section after its record was flushed,
 * so that a failed write is a PANIC and replay writes the file again.
 * Then, as asked: announces the new map to every process, and keeps the
 * files it names from being removed when the transaction ends.
 */
void
write_relmap_file(bool shared, VqRelMapFile *newmap, bool write_wal, bool send_sinval,
				  bool preserve_files, Oid dbid, Oid tsid, const char *dbpath)
{
	newmap->magic = VQ_RELMAP_MAGIC;
	if (newmap->num_mappings < 0 || newmap->num_mappings > VQ_RELMAP_MAX_MAPPINGS)
		elog(ERROR, "attempt to write bogus relation mapping");
	newmap->crc = map_crc(newmap);

	char		path[MAXVQPATH];

	map_path(path, shared, dbpath);

	/* Opened before the critical section: failing to open is an ordinary error. */
	int			fd = OpenTransientFile(path, O_WRONLY | O_CREAT | VQ_BINARY, S_IRUSR | S_IWUSR);

	if (fd < 0)
		ereport(ERROR, (errcode_for_file_access(),
						errmsg("could not open relation mapping file \"%s\": %m", path)));

	if (write_wal)
	{
		VqRelMapUpdate header;
		WalRecordPiece rdata[2];

		header.dbid = dbid;
		header.tsid = tsid;
		header.nbytes = sizeof(VqRelMapFile);
		rdata[0] = {reinterpret_cast<char *>(&header), static_cast<uint32>(VQ_RELMAP_UPDATE_HEADER), 0, false,
					&rdata[1]};
		rdata[1] = {reinterpret_cast<char *>(newmap), static_cast<uint32>(sizeof(VqRelMapFile)), 0, false,
					nullptr};

		START_CRIT_SECTION();

		/* The record must be durable before the file changes. */
		XLogFlush(XLogInsert(RM_RELMAP_ID, VQ_RELMAP_UPDATE, rdata));
	}

	errno = 0;
	if (fd_sys_write(fd, newmap, sizeof(VqRelMapFile), path) != static_cast<ssize_t>(sizeof(VqRelMapFile)))
	{
		/* A short write without an error means the disk is full. */
		if (errno == 0)
			errno = ENOSPC;
		ereport(ERROR, (errcode_for_file_access(),
						errmsg("could not write to relation mapping file \"%s\": %m", path)));
	}
	if (vq_fsync(fd, path) != 0)
		ereport(ERROR, (errcode_for_file_access(),
						errmsg("could not fsync relation mapping file \"%s\": %m", path)));
	if (CloseTransientFile(fd) != 0)
		ereport(ERROR, (errcode_for_file_access(),
						errmsg("could not close relation mapping file \"%s\": %m", path)));

	if (send_sinval)
		CacheInvalidateRelmap(dbid);

	/* The files the map names are permanent now, whatever the transaction does next. */
	if (preserve_files)
	{
		for (int i = 0; i < newmap->num_mappings; i++)
		{
			RelFileNode rnode = {tsid, dbid, newmap->mappings[i].mapfilenode};

			RelationPreserveStorage(rnode, false);
		}
	}

	memcpy(shared ? &shared_map : &local_map, newmap, sizeof(VqRelMapFile));

	if (write_wal)
		END_CRIT_SECTION();
}

/* At commit: the file read again under the lock, the updates merged, the result written. */
void
perform_relmap_update(bool shared, const VqRelMapFile *updates)
{
	VqRelMapFile newmap;

	LWLockAcquire(RelationMapLWLock, LW_EXCLUSIVE);

	/* Another process may have committed a change since this one last read the file. */
	load_relmap_file(shared);
	memcpy(&newmap, shared ? &shared_map : &local_map, sizeof newmap);

	/* New mappings are made only by bootstrap, or with system-table changes allowed. */
	merge_map_updates(&newmap, updates, allowSystemTableMods);

	if (shared)
		write_relmap_file(true, &newmap, true, true, true, InvalidOid, tablespace_oid::vq_global, nullptr);
	else
		write_relmap_file(false, &newmap, true, true, true, MyDatabaseId, MyDatabaseTableSpace,
						  DatabasePath);

	LWLockRelease(RelationMapLWLock);
}

}								/* namespace */

Oid
RelationMapOidToFilenode(Oid relationId, bool shared)
{
	const Oid	active = lookup_in(shared ? &active_shared_updates : &active_local_updates, relationId);

	if (OidIsValid(active))
		return active;
	return lookup_in(shared ? &shared_map : &local_map, relationId);
}

void
RelationMapUpdateMap(Oid relationId, Oid fileNode, bool shared, bool immediate)
{
	VqRelMapFile *map;

	if (IsBootstrapProcessingMode())
		map = shared ? &shared_map : &local_map;
	else
	{
		/* A subtransaction's abort could not take back a change the parent already saw. */
		if (GetCurrentTransactionNestLevel() > 1)
			elog(ERROR, "cannot change relation mapping within subtransaction");
		if (immediate)
			map = shared ? &active_shared_updates : &active_local_updates;
		else
			map = shared ? &pending_shared_updates : &pending_local_updates;
	}
	apply_map_update(map, relationId, fileNode, true);
}

void
RelationMapRemoveMapping(Oid relationId)
{
	VqRelMapFile *map = &active_local_updates;

	for (int i = 0; i < map->num_mappings; i++)
	{
		if (map->mappings[i].mapoid == relationId)
		{
			/* The order of updates does not matter: the last one takes its place. */
			map->mappings[i] = map->mappings[map->num_mappings - 1];
			map->num_mappings--;
			return;
		}
	}
	elog(ERROR, "could not find temporary mapping for relation %u", relationId);
}

void
RelationMapInvalidate(bool shared)
{
	/* A map never read (no magic) is read by its start-up phase. */
	if ((shared ? shared_map : local_map).magic == VQ_RELMAP_MAGIC)
		load_relmap_file(shared);
}

void
RelationMapInvalidateAll(void)
{
	RelationMapInvalidate(true);
	RelationMapInvalidate(false);
}

void
AtCCI_RelationMap(void)
{
	if (pending_shared_updates.num_mappings != 0)
	{
		merge_map_updates(&active_shared_updates, &pending_shared_updates, true);
		pending_shared_updates.num_mappings = 0;
	}
	if (pending_local_updates.num_mappings != 0)
	{
		merge_map_updates(&active_local_updates, &pending_local_updates, true);
		pending_local_updates.num_mappings = 0;
	}
}

void
AtEOXact_RelationMap(bool isCommit)
{
	if (isCommit)
	{
		/* Shared first, then local; each set is emptied once it is written. */
		if (active_shared_updates.num_mappings != 0)
		{
			perform_relmap_update(true, &active_shared_updates);
			active_shared_updates.num_mappings = 0;
		}
		if (active_local_updates.num_mappings != 0)
		{
			perform_relmap_update(false, &active_local_updates);
			active_local_updates.num_mappings = 0;
		}
	}
	else
	{
		active_shared_updates.num_mappings = 0;
		active_local_updates.num_mappings = 0;
	}
	pending_shared_updates.num_mappings = 0;
	pending_local_updates.num_mappings = 0;
}

void
AtPrepare_RelationMap(void)
{
	if (active_shared_updates.num_mappings != 0 || active_local_updates.num_mappings != 0 ||
		pending_shared_updates.num_mappings != 0 || pending_local_updates.num_mappings != 0)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot PREPARE a transaction that modified relation mapping")));
}

void
CheckPointRelationMap(void)
{
	/*
	 * A writer holds the lock from its WAL record to its file write; taking
	 * it once means no update is caught between the two when the
	 * checkpoint's redo position is already past its record.
	 */
	LWLockAcquire(RelationMapLWLock, LW_SHARED);
	LWLockRelease(RelationMapLWLock);
}

void
RelationMapFinishBootstrap(void)
{
	write_relmap_file(true, &shared_map, false, false, false, InvalidOid, tablespace_oid::vq_global, nullptr);
	write_relmap_file(false, &local_map, false, false, false, MyDatabaseId, MyDatabaseTableSpace,
					  DatabasePath);
}

void
RelationMapInitialize(void)
{
	/*
	 * Whole images, not only magic and counts: bootstrap builds its maps in
	 * these, and a map built from scratch has zero padding and zero unused
	 * pairs, whatever this process read before.
	 */
	memset(&shared_map, 0, sizeof shared_map);
	memset(&local_map, 0, sizeof local_map);
	memset(&active_shared_updates, 0, sizeof active_shared_updates);
	memset(&active_local_updates, 0, sizeof active_local_updates);
	memset(&pending_shared_updates, 0, sizeof pending_shared_updates);
	memset(&pending_local_updates, 0, sizeof pending_local_updates);
}

void
RelationMapInitializePhase2(void)
{
	/* Bootstrap builds the maps in memory and writes them at its end. */
	if (IsBootstrapProcessingMode())
		return;
	load_relmap_file(true);
}

void
RelationMapInitializePhase3(void)
{
	if (IsBootstrapProcessingMode())
		return;
	load_relmap_file(false);
}

void
relmap_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;

	const uint8 info = record->xl_info & ~XLR_INFO_MASK;

	if (info != VQ_RELMAP_UPDATE)
		RedoUnknownOpCode("relmap_redo", info);

	VqRelMapUpdate header;

	memcpy(&header, XLogRecGetData(record), VQ_RELMAP_UPDATE_HEADER);
	if (header.nbytes != static_cast<int32>(sizeof(VqRelMapFile)))
		elog(PANIC, "relmap_redo: wrong size %u in relmap update record", static_cast<uint32>(header.nbytes));

	VqRelMapFile newmap;

	memcpy(&newmap, XLogRecGetData(record) + VQ_RELMAP_UPDATE_HEADER, sizeof newmap);

	/* Nothing else writes maps during replay, so no lock is taken. */
	char	   *dbpath = GetDatabasePath(header.dbid, header.tsid);

	write_relmap_file(header.dbid == InvalidOid, &newmap, false, true, false, header.dbid, header.tsid,
					  dbpath);
	pfree(dbpath);
}

void
relmap_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	if ((xl_info & ~XLR_INFO_MASK) != VQ_RELMAP_UPDATE)
	{
		appendStringInfoString(buf, "UNKNOWN");
		return;
	}

	VqRelMapUpdate xlrec;

	memcpy(&xlrec, rec, VQ_RELMAP_UPDATE_HEADER);
	appendStringInfo(buf, "update relmap: database %u tablespace %u size %u", xlrec.dbid, xlrec.tsid,
					 static_cast<uint32>(xlrec.nbytes));
}
