/*
 * relcache_init.cpp
 *	  The relation-cache init files: finished entries of the core catalogs
 *	  and their indexes, written by the first process that had to build them
 *	  and read by every later one, so that a new process starts with
 *	  complete entries instead of building them from the catalogs again.
 *
 * There are two files named RELCACHE_INIT_FILENAME: the shared one in
 * "global" (the shared catalogs, read before a database is chosen) and one
 * in each database directory.  A file is a magic number followed, for each
 * relation, by items of an 8-byte length and that many bytes: the entry
 * record itself (whose size doubles as a check that the same build wrote
 * it), its class row, one record per column, its parsed options (length 0:
 * none) and, for an index, its vq_index row (tuple handle and tuple), its
 * access method's row and the five per-column arrays.  Every item must
 * have exactly the length its relation implies; a file with anything else
 * in it is damaged and ignored as a whole.
 *
 * Invalidation of a relation in the local file removes the file under
 * RelCacheInitFileLWLock (RelationCacheInitFilePreInvalidate); a writer
 * renames its finished file into place only under the same lock and after
 * reading every pending message, so a removed file is never replaced by
 * one built from data older than the change that removed it.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <vector>

#include "catalog/catversion.h"
#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/vq_am.h"
#include "catalog/vq_index.h"
#include "catalog/vq_index_oids.h"
#include "common/relpath.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/syscache.h"
#include "vq_varlena.h"

namespace
{

constexpr int32 kInitFileMagic = 0x573266;

/* Nailed entries a complete file holds: shared catalogs and indexes, then those of a database. */
constexpr int kNailedSharedRels = 3;
constexpr int kNailedSharedIndexes = 5;
constexpr int kNailedLocalRels = 4;
constexpr int kNailedLocalIndexes = 7;

/* The index on vq_trigger's (tgrelid, tgname): no catalog cache uses it, but the file keeps it. */

/*
 * Limits on the lengths a damaged file could claim, checked before
 * anything is allocated: parsed options are a small fixed record, and a
 * vq_index row must fit on a heap page.
 */
constexpr uint64 kMaxOptionsLength = BLCKSZ;

/* The file's name: shared "global/<name>", else "<database path>/<name>"; with the process id while written. */
void
init_file_name(char *path, bool shared, bool temporary)
{
	if (shared)
	{
		if (temporary)
			vq_snprintf(path, MAXVQPATH, "global/%s.%d", RELCACHE_INIT_FILENAME, MyProcPid);
		else
			vq_snprintf(path, MAXVQPATH, "global/%s", RELCACHE_INIT_FILENAME);
	}
	else
	{
		if (temporary)
			vq_snprintf(path, MAXVQPATH, "%s/%s.%d", DatabasePath, RELCACHE_INIT_FILENAME, MyProcPid);
		else
			vq_snprintf(path, MAXVQPATH, "%s/%s", DatabasePath, RELCACHE_INIT_FILENAME);
	}
}

/* ---- reading ---- */

/* The outcome of reading one item's length. */
enum class LengthRead
{
	Found,
	EndOfFile,					/* no byte at all */
	Short,						/* part of a length */
};

LengthRead
read_length(FILE *fp, uint64 *len)
{
	size_t		got = fread(len, 1, sizeof(*len), fp);

	if (got == sizeof(*len))
		return LengthRead::Found;
	return got == 0 ? LengthRead::EndOfFile : LengthRead::Short;
}

/* Reads an item that must be exactly `expected` bytes long into dest. */
bool
read_exact_item(FILE *fp, void *dest, uint64 expected)
{
	uint64		len;

	if (read_length(fp, &len) != LengthRead::Found || len != expected)
		return false;
	return expected == 0 || fread(dest, 1, expected, fp) == expected;
}

/* The same for an array of an index entry: allocated in the index context (null when it is empty). */
bool
read_index_array(FILE *fp, MemoryContext context, uint64 expected, void **dest)
{
	*dest = expected > 0 ? MemoryContextAlloc(context, expected) : nullptr;
	return read_exact_item(fp, *dest, expected);
}

/*
 * Takes over from the image of an entry only what stays true in another
 * process: its identity and its kind flags.  The entry itself is fresh and
 * zero-filled, so every pointer, count and mark of the writer is left
 * behind.
 */
void
take_image_scalars(Relation rel, const unsigned char *image)
{
	auto		flag = [&](size_t offset) { return image[offset] != 0; };

	memcpy(&rel->relId, image + offsetof(RelationData, relId), sizeof(rel->relId));
	memcpy(&rel->tempBackend, image + offsetof(RelationData, tempBackend), sizeof(rel->tempBackend));
	memcpy(&rel->toastOid, image + offsetof(RelationData, toastOid), sizeof(rel->toastOid));
	rel->isLocalTemp = flag(offsetof(RelationData, isLocalTemp));
	rel->isNailed = flag(offsetof(RelationData, isNailed));
	rel->isValid = flag(offsetof(RelationData, isValid));
}

/*
 * Reads the index items of an index entry: its vq_index row, its access
 * method's row and its per-column arrays.  The row's handle is rebuilt
 * here; its stated length must match the item and its data offset must
 * leave the row's fixed part inside the tuple.
 */
bool
read_index_items(FILE *fp, Relation rel)
{
	const int16 natts = rel->classRow->relnatts;
	uint64		len;

	if (read_length(fp, &len) != LengthRead::Found || len < HEAPTUPLESIZE + SizeofHeapTupleHeader ||
		len > HEAPTUPLESIZE + MaxHeapTupleSize)
		return false;

	auto	   *tuple = static_cast<HeapTuple>(palloc(len));

	rel->indexTuple = tuple;
	if (fread(tuple, 1, len, fp) != len)
		return false;
	tuple->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(tuple) + HEAPTUPLESIZE);
	if (tuple->t_len != len - HEAPTUPLESIZE || tuple->t_data->t_hoff < SizeofHeapTupleHeader ||
		static_cast<uint64>(tuple->t_data->t_hoff) + kVqIndexKeyOffset > tuple->t_len)
		return false;
	rel->indexRow = reinterpret_cast<FormData_vq_index *>(reinterpret_cast<char *>(tuple->t_data) +
														   tuple->t_data->t_hoff);
	if (rel->indexRow->indnatts != natts)
		return false;

	rel->accessMethod = static_cast<FormData_vq_am *>(palloc(sizeof(FormData_vq_am)));
	if (!read_exact_item(fp, rel->accessMethod, sizeof(FormData_vq_am)))
		return false;

	const int16 amsupport = rel->accessMethod->amsupport;

	if (amsupport < 0)
		return false;

	MemoryContext context = AllocSetContextCreate(CacheMemoryContext, RelationGetRelationName(rel),
												  ALLOCSET_SMALL_SIZES);

	rel->indexContext = context;

	const uint64 n = static_cast<uint64>(natts);
	void	   *opFamilies;
	void	   *opcInputTypes;
	void	   *supportProcs;
	void	   *indexCollations;
	void	   *indexOptions;

	if (!read_index_array(fp, context, n * sizeof(Oid), &opFamilies) ||
		!read_index_array(fp, context, n * sizeof(Oid), &opcInputTypes) ||
		!read_index_array(fp, context, n * static_cast<uint64>(amsupport) * sizeof(Oid), &supportProcs) ||
		!read_index_array(fp, context, n * sizeof(Oid), &indexCollations) ||
		!read_index_array(fp, context, n * sizeof(int16), &indexOptions))
		return false;
	rel->opFamilies = static_cast<Oid *>(opFamilies);
	rel->opcInputTypes = static_cast<Oid *>(opcInputTypes);
	rel->supportProcs = static_cast<Oid *>(supportProcs);
	rel->indexCollations = static_cast<Oid *>(indexCollations);
	rel->indexOptions = static_cast<int16 *>(indexOptions);

	/* The lookup records are this process's own: filled on first use. */
	rel->amInfo = static_cast<IndexMethodCallCache *>(MemoryContextAllocZero(context, sizeof(IndexMethodCallCache)));
	if (amsupport > 0)
		rel->supportInfo = static_cast<FunctionLookupInfo *>(
			MemoryContextAllocZero(context, n * static_cast<uint64>(amsupport) * sizeof(FunctionLookupInfo)));
	return true;
}

/*
 * Reads the items of one relation into rel (fresh and zero-filled but for
 * its class row's storage; current context CacheMemoryContext), counting
 * it when nailed.  False when the file is damaged.
 */
bool
read_entry(FILE *fp, Relation rel, int *nailedRels, int *nailedIndexes)
{
	alignas(RelationData) unsigned char image[sizeof(RelationData)];

	if (fread(image, 1, sizeof image, fp) != sizeof image)
		return false;
	take_image_scalars(rel, image);

	if (!read_exact_item(fp, rel->classRow, sizeof(FormData_vq_class)))
		return false;

	FormData_vq_class *cls = rel->classRow;

	/* The name is used as a string (it names the index context). */
	if (cls->relnatts < 0 || memchr(cls->relname.data, '\0', NAMEDATALEN) == nullptr)
		return false;

	/* The descriptor as a build makes it: counted by the entry, the row type of the relation. */
	rel->tupleDesc = CreateTemplateTupleDesc(cls->relnatts, cls->relhasoids);
	rel->tupleDesc->tdtypeid = cls->reltype;
	rel->tupleDesc->tdtypmod = -1;
	rel->tupleDesc->tdrefcount = 1;

	bool		hasNotNull = false;

	for (int i = 0; i < cls->relnatts; i++)
	{
		if (!read_exact_item(fp, rel->tupleDesc->attrs[i], sizeof(AttributeRecord)))
			return false;
		hasNotNull |= rel->tupleDesc->attrs[i]->attnotnull;
	}
	if (hasNotNull)
	{
		rel->tupleDesc->constr = palloc0_object<TupleConstraints>();
		rel->tupleDesc->constr->has_not_null = true;
	}

	uint64		len;

	if (read_length(fp, &len) != LengthRead::Found)
		return false;
	if (len > 0)
	{
		if (len < VARHDRSZ || len > kMaxOptionsLength)
			return false;
		rel->options = static_cast<StandardRelOptions *>(palloc(len));
		if (fread(rel->options, 1, len, fp) != len || !VARATT_IS_4B_U(rel->options) || VARSIZE(rel->options) != len)
			return false;
	}

	if (cls->relkind == RELKIND_INDEX)
	{
		if (!read_index_items(fp, rel))
			return false;
		if (rel->isNailed)
			(*nailedIndexes)++;
	}
	else if (rel->isNailed)
		(*nailedRels)++;

	/* Transient state starts afresh (the entry is zero-filled): only the references of a nailed entry. */
	rel->refCount = rel->isNailed ? 1 : 0;
	rel->indexListState = RELATION_INDEX_LIST_NONE;
	RelationInitLockInfo(rel);
	RelationInitPhysicalAddr(rel);
	return true;
}

/* Reads the whole file; entries read so far are in entries, whatever the outcome. */
bool
read_init_file(FILE *fp, bool shared, std::vector<Relation> &entries)
{
	int32		magic;

	if (fread(&magic, 1, sizeof magic, fp) != sizeof magic || magic != kInitFileMagic)
		return false;

	int			nailedRels = 0;
	int			nailedIndexes = 0;

	for (;;)
	{
		uint64		len;
		LengthRead	r = read_length(fp, &len);

		if (r == LengthRead::EndOfFile)
			break;
		if (r == LengthRead::Short || len != sizeof(RelationData))
			return false;

		Relation	rel = palloc0_object<RelationData>();

		/* Every entry kept has its class row, so that it can be destroyed as any entry is. */
		rel->classRow = palloc0_object<FormData_vq_class>();
		entries.push_back(rel);
		if (!read_entry(fp, rel, &nailedRels, &nailedIndexes))
			return false;
	}

	if (shared)
	{
		if (nailedRels != kNailedSharedRels || nailedIndexes != kNailedSharedIndexes)
		{
			elog(WARNING, "found %d nailed shared rels and %d nailed shared indexes in init file, but expected %d and %d respectively",
				 nailedRels, nailedIndexes, kNailedSharedRels, kNailedSharedIndexes);
			return false;
		}
	}
	else if (nailedRels != kNailedLocalRels || nailedIndexes != kNailedLocalIndexes)
	{
		elog(WARNING, "found %d nailed rels and %d nailed indexes in init file, but expected %d and %d respectively",
			 nailedRels, nailedIndexes, kNailedLocalRels, kNailedLocalIndexes);
		return false;
	}
	return true;
}

/* ---- writing ---- */

void
write_failed(void)
{
	ereport(FATAL, (errcode_for_file_access(), errmsg("could not write init file")));
}

/* The bytes of an item, which write_item_header has announced. */
void
write_bytes(FILE *fp, const void *data, uint64 len)
{
	if (len > 0 && fwrite(data, 1, len, fp) != len)
		write_failed();
}

void
write_item(FILE *fp, const void *data, uint64 len)
{
	write_bytes(fp, &len, sizeof len);
	write_bytes(fp, data, len);
}

/* Writes the items of one entry. */
void
write_entry(FILE *fp, Relation rel)
{
	FormData_vq_class *cls = rel->classRow;
	const uint64 natts = static_cast<uint64>(cls->relnatts);

	Assert(rel->tupleDesc->natts == cls->relnatts);
	write_item(fp, rel, sizeof(RelationData));
	write_item(fp, cls, sizeof(FormData_vq_class));
	for (int i = 0; i < cls->relnatts; i++)
		write_item(fp, rel->tupleDesc->attrs[i], sizeof(AttributeRecord));
	write_item(fp, rel->options, rel->options != nullptr ? VARSIZE(rel->options) : 0);

	if (cls->relkind != RELKIND_INDEX)
		return;

	/* The row's handle, then the row: one item, whether or not the two are in one allocation. */
	HeapTuple	tuple = rel->indexTuple;
	uint64		tupleItem = HEAPTUPLESIZE + static_cast<uint64>(tuple->t_len);
	const uint64 amsupport = static_cast<uint64>(rel->accessMethod->amsupport);

	write_bytes(fp, &tupleItem, sizeof tupleItem);
	write_bytes(fp, tuple, HEAPTUPLESIZE);
	write_bytes(fp, tuple->t_data, tuple->t_len);
	write_item(fp, rel->accessMethod, sizeof(FormData_vq_am));
	write_item(fp, rel->opFamilies, natts * sizeof(Oid));
	write_item(fp, rel->opcInputTypes, natts * sizeof(Oid));
	write_item(fp, rel->supportProcs, natts * amsupport * sizeof(Oid));
	write_item(fp, rel->indexCollations, natts * sizeof(Oid));
	write_item(fp, rel->indexOptions, natts * sizeof(int16));
}

/* The entries each file holds: every shared relation, or the unshared ones RelationIdIsInInitFile names. */
bool
belongs_in_file(Relation rel, bool shared)
{
	if (shared)
		return rel->classRow->relisshared;
	return !rel->classRow->relisshared && RelationIdIsInInitFile(rel->relId);
}

/* ---- removing ---- */

/* Removes one file; a failure other than its absence is logged. */
void
unlink_initfile(const char *path)
{
	if (fd_sys_unlink(path) < 0 && errno != ENOENT)
		ereport(LOG, (errcode_for_file_access(), errmsg("could not remove cache file \"%s\": %m", path)));
}

bool
all_digits(const char *name)
{
	return name[0] != '\0' && strspn(name, "0123456789") == strlen(name);
}

/* Removes the file of every database directory (all-digit entries) under tblspcpath. */
void
unlink_initfiles_in_tablespace(const char *tblspcpath)
{
	DIR		   *dir = AllocateDir(tblspcpath);

	if (dir == nullptr)
	{
		ereport(LOG, (errcode_for_file_access(), errmsg("could not open tablespace directory \"%s\": %m", tblspcpath)));
		return;
	}

	struct dirent *de;

	while ((de = ReadDirExtended(dir, tblspcpath, LOG)) != nullptr)
	{
		if (!all_digits(de->d_name))
			continue;

		char		path[MAXVQPATH];

		vq_snprintf(path, sizeof path, "%s/%s/%s", tblspcpath, de->d_name, RELCACHE_INIT_FILENAME);
		unlink_initfile(path);
	}
	FreeDir(dir);
}

}								/* namespace */

bool
load_relcache_init_file(bool shared)
{
	char		path[MAXVQPATH];

	init_file_name(path, shared, false);

	FILE	   *fp = AllocateFile(path, "rb");

	if (fp == nullptr)
		return false;

	if (CacheMemoryContext == nullptr)
		CreateCacheMemoryContext();

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	std::vector<Relation> entries;

	entries.reserve(100);

	bool		ok = read_init_file(fp, shared, entries);

	SwitchToMemoryContext(old);
	FreeFile(fp);

	if (!ok)
	{
		for (Relation rel : entries)
			RelationDestroyRelation(rel);
		return false;
	}

	for (Relation rel : entries)
		RelationCacheInsert(rel);
	if (shared)
		criticalSharedRelcachesBuilt = true;
	else
		criticalRelcachesBuilt = true;
	return true;
}

void
write_relcache_init_file(bool shared)
{
	/* What was built after an invalidation arrived may already be stale. */
	if (relcacheInvalsReceived != 0)
		return;

	char		tempfilename[MAXVQPATH];
	char		finalfilename[MAXVQPATH];

	init_file_name(tempfilename, shared, true);
	init_file_name(finalfilename, shared, false);

	(void) fd_sys_unlink(tempfilename);

	FILE	   *fp = AllocateFile(tempfilename, "wb");

	if (fp == nullptr)
	{
		ereport(WARNING, (errcode_for_file_access(),
						  errmsg("could not create relation-cache initialization file \"%s\": %m", tempfilename),
						  errdetail("Continuing anyway, but there's something wrong.")));
		return;
	}

	write_bytes(fp, &kInitFileMagic, sizeof kInitFileMagic);

	if (RelationIdCache != nullptr)
	{
		DynaHashScan scan;
		RelIdCacheEnt *hentry;

		hash_seq_init(&scan, RelationIdCache);
		while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
		{
			if (belongs_in_file(hentry->reldesc, shared))
				write_entry(fp, hentry->reldesc);
		}
	}

	if (FreeFile(fp) != 0)
		write_failed();

	/*
	 * Under the lock, with every pending message read: a relation in this
	 * file that changed since it was built has removed the file already, or
	 * its message is counted now.
	 */
	LWLockAcquire(RelCacheInitFileLWLock, LW_EXCLUSIVE);
	AcceptInvalidationMessages();
	if (relcacheInvalsReceived != 0 || fd_sys_rename(tempfilename, finalfilename) < 0)
		(void) fd_sys_unlink(tempfilename);
	LWLockRelease(RelCacheInitFileLWLock);
}

bool
RelationIdIsInInitFile(Oid relationId)
{
	return relationId == index_oid::vq_trigger_tgrelid_tgname_index || RelationSupportsSysCache(relationId);
}

void
RelationCacheInitFilePreInvalidate(void)
{
	char		path[MAXVQPATH];

	init_file_name(path, false, false);
	LWLockAcquire(RelCacheInitFileLWLock, LW_EXCLUSIVE);

	/* On an error the lock goes with every other lightweight lock at abort. */
	if (fd_sys_unlink(path) < 0 && errno != ENOENT)
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not remove cache file \"%s\": %m", path)));
}

void
RelationCacheInitFilePostInvalidate(void)
{
	LWLockRelease(RelCacheInitFileLWLock);
}

void
RelationCacheInitFileRemove(void)
{
	char		path[MAXVQPATH];

	init_file_name(path, true, false);
	unlink_initfile(path);

	unlink_initfiles_in_tablespace("base");

	const char *tblspcdir = "vq_tblspc";
	DIR		   *dir = AllocateDir(tblspcdir);

	if (dir == nullptr)
	{
		ereport(LOG, (errcode_for_file_access(),
					  errmsg("could not open tablespace link directory \"%s\": %m", tblspcdir)));
		return;
	}

	struct dirent *de;

	while ((de = ReadDirExtended(dir, tblspcdir, LOG)) != nullptr)
	{
		if (!all_digits(de->d_name))
			continue;
		vq_snprintf(path, sizeof path, "%s/%s/%s", tblspcdir, de->d_name, TABLESPACE_VERSION_DIRECTORY);
		unlink_initfiles_in_tablespace(path);
	}
	FreeDir(dir);
}
