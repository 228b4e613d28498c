/*
 * reinit.cpp
 *	  Reset of unlogged relations, by file name only: no catalog is read.
 *	  Directory and unlink failures are only logged, so that start-up goes
 *	  on with the other databases; copy and flush failures are errors.
 */
#include "vortaq.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "catalog/catversion.h"
#include "access/hash.h"
#include "common/relpath.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/copydir.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/reinit.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

namespace
{

/* Whether the init fork holds the flagged metapage of a permanent hash index. */
bool
init_fork_flags_hash_rebuild(const char *path)
{
	alignas(8) char page[BLCKSZ];
	const int	fd = OpenTransientFile(path, O_RDONLY, 0);

	if (fd < 0)
		return false;

	const ssize_t got = read(fd, page, BLCKSZ);

	CloseTransientFile(fd);
	return got == BLCKSZ && vq_hash_page_is_rebuild_marker(page);
}

/* Key of the cleanup table: the digit part of a name, zero-padded. */
struct UnloggedRelationEntry
{
	char		oid[11];
};

/*
 * A relation data file name: 1 to 10 digits, then optionally "_" and a
 * fork name, then optionally "." and digits.  Returns false for any other
 * name (temporary relations' "t..." names included).
 */
bool
ParseRelationFileName(const char *name, int *oidchars, ForkId *fork)
{
	int			pos;

	for (pos = 0; isdigit(static_cast<unsigned char>(name[pos])); ++pos)
		;
	if (pos == 0 || pos > 10)
		return false;
	*oidchars = pos;

	if (name[pos] != '_')
		*fork = MAIN_FORKNUM;
	else
	{
		int			forkchar = forkname_chars(&name[pos + 1], fork);

		if (forkchar <= 0)
			return false;
		pos += forkchar + 1;
	}
	if (name[pos] == '.')
	{
		int			segchar;

		for (segchar = 1; isdigit(static_cast<unsigned char>(name[pos + segchar])); ++segchar)
			;
		if (segchar <= 1)
			return false;
		pos += segchar;
	}
	return name[pos] == '\0';
}

bool
all_digits(const char *name)
{
	return name[0] != '\0' && strspn(name, "0123456789") == strlen(name);
}

/* "16384_init.1" gives "16384.1": the digits and what follows the fork name. */
void
destination_name(char *out, Size outlen, const char *dbspacedirname, const char *name, int oidchars)
{
	vq_snprintf(out, outlen, "%s/%.*s%s", dbspacedirname, oidchars, name,
				name + oidchars + 1 + strlen(forkNames[INIT_FORKNUM]));
}

void
ResetUnloggedRelationsInDbspaceDir(const char *dbspacedirname, int op)
{
	if (op & UNLOGGED_RELATION_CLEANUP)
	{
		DIR		   *dbspace_dir = AllocateDir(dbspacedirname);

		if (dbspace_dir == nullptr)
		{
			elog(LOG, "could not open dbspace directory \"%s\": %m", dbspacedirname);
			return;
		}

		DynaHashControl ctl;

		memset(&ctl, 0, sizeof ctl);
		ctl.key_size = sizeof(UnloggedRelationEntry);
		ctl.entry_size = sizeof(UnloggedRelationEntry);
		ctl.hash = tag_hash;
		ctl.context = CurrentMemoryContext;

		DynaHashTable *hash = hash_create("unlogged hash", 32, &ctl,
										  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
		struct dirent *de;

		while ((de = ReadDirExtended(dbspace_dir, dbspacedirname, LOG)) != nullptr)
		{
			int			oidchars;
			ForkId		forkNum;

			if (!ParseRelationFileName(de->d_name, &oidchars, &forkNum) || forkNum != INIT_FORKNUM)
				continue;

			UnloggedRelationEntry ent;

			memset(ent.oid, 0, sizeof ent.oid);
			memcpy(ent.oid, de->d_name, oidchars);
			(void) hash_search(hash, &ent, HASH_ACTION_ENTER, nullptr);
		}
		FreeDir(dbspace_dir);

		/* No init fork: nothing to clean and nothing to copy. */
		if (hash_get_num_entries(hash) == 0)
		{
			hash_destroy(hash);
			return;
		}

		dbspace_dir = AllocateDir(dbspacedirname);
		if (dbspace_dir == nullptr)
		{
			elog(LOG, "could not open dbspace directory \"%s\": %m", dbspacedirname);
			hash_destroy(hash);
			return;
		}
		while ((de = ReadDirExtended(dbspace_dir, dbspacedirname, LOG)) != nullptr)
		{
			int			oidchars;
			ForkId		forkNum;

			if (!ParseRelationFileName(de->d_name, &oidchars, &forkNum) || forkNum == INIT_FORKNUM)
				continue;

			UnloggedRelationEntry ent;
			bool		found;

			memset(ent.oid, 0, sizeof ent.oid);
			memcpy(ent.oid, de->d_name, oidchars);
			(void) hash_search(hash, &ent, HASH_ACTION_FIND, &found);
			if (!found)
				continue;

			char		rm_path[MAXVQPATH * 2];

			vq_snprintf(rm_path, sizeof rm_path, "%s/%s", dbspacedirname, de->d_name);
			if (fd_sys_unlink(rm_path) < 0)
				elog(LOG, "could not unlink file \"%s\": %m", rm_path);
			else
				elog(DEBUG2, "unlinked file \"%s\"", rm_path);
		}
		FreeDir(dbspace_dir);
		hash_destroy(hash);
	}

	if (op & UNLOGGED_RELATION_INIT)
	{
		DIR		   *dbspace_dir = AllocateDir(dbspacedirname);

		if (dbspace_dir == nullptr)
		{
			elog(LOG, "could not open dbspace directory \"%s\": %m", dbspacedirname);
			return;
		}

		struct dirent *de;

		while ((de = ReadDir(dbspace_dir, dbspacedirname)) != nullptr)
		{
			int			oidchars;
			ForkId		forkNum;

			if (!ParseRelationFileName(de->d_name, &oidchars, &forkNum) || forkNum != INIT_FORKNUM)
				continue;

			char		srcpath[MAXVQPATH * 2];
			char		dstpath[MAXVQPATH * 2];

			vq_snprintf(srcpath, sizeof srcpath, "%s/%s", dbspacedirname, de->d_name);
			destination_name(dstpath, sizeof dstpath, dbspacedirname, de->d_name, oidchars);

			/*
			 * The cleanup pass removed the main fork, but replay may have
			 * made it again: a permanent hash index's creation and
			 * truncations are logged.  The init fork replaces it.
			 */
			if (unlink(dstpath) != 0 && errno != ENOENT)
				elog(LOG, "could not remove file \"%s\": %m", dstpath);
			if (init_fork_flags_hash_rebuild(srcpath))
				ereport(LOG,
						(errmsg("hash index in file \"%s\" must be rebuilt after the crash", dstpath),
						 errhint("Until REINDEX the index is neither used nor maintained.")));
			elog(DEBUG2, "copying %s to %s", srcpath, dstpath);
			copy_file(srcpath, dstpath);
		}
		FreeDir(dbspace_dir);

		/* Flush the copies in a second pass, after all of them are made. */
		dbspace_dir = AllocateDir(dbspacedirname);
		if (dbspace_dir == nullptr)
		{
			elog(LOG, "could not open dbspace directory \"%s\": %m", dbspacedirname);
			return;
		}
		while ((de = ReadDir(dbspace_dir, dbspacedirname)) != nullptr)
		{
			int			oidchars;
			ForkId		forkNum;

			if (!ParseRelationFileName(de->d_name, &oidchars, &forkNum) || forkNum != INIT_FORKNUM)
				continue;

			char		mainpath[MAXVQPATH * 2];

			destination_name(mainpath, sizeof mainpath, dbspacedirname, de->d_name, oidchars);
			fsync_fname(mainpath, false);
		}
		FreeDir(dbspace_dir);
		fsync_fname(dbspacedirname, true);
	}
}

void
ResetUnloggedRelationsInTablespaceDir(const char *tsdirname, int op)
{
	DIR		   *ts_dir = AllocateDir(tsdirname);

	if (ts_dir == nullptr)
	{
		if (errno != ENOENT)
			elog(LOG, "could not open tablespace directory \"%s\": %m", tsdirname);
		return;
	}

	struct dirent *de;

	while ((de = ReadDirExtended(ts_dir, tsdirname, LOG)) != nullptr)
	{
		if (!all_digits(de->d_name))
			continue;

		char		dbspace_path[MAXVQPATH * 2];

		vq_snprintf(dbspace_path, sizeof dbspace_path, "%s/%s", tsdirname, de->d_name);
		ResetUnloggedRelationsInDbspaceDir(dbspace_path, op);
	}
	FreeDir(ts_dir);
}

}							/* namespace */

void
ResetUnloggedRelations(int op)
{
	elog(DEBUG1, "resetting unlogged relations: cleanup %d init %d",
		 (op & UNLOGGED_RELATION_CLEANUP) != 0, (op & UNLOGGED_RELATION_INIT) != 0);

	MemoryContext tmpctx = AllocSetContextCreate(CurrentMemoryContext, "ResetUnloggedRelations",
												 ALLOCSET_DEFAULT_SIZES);
	MemoryContext oldctx = SwitchToMemoryContext(tmpctx);

	ResetUnloggedRelationsInTablespaceDir("base", op);

	DIR		   *spc_dir = AllocateDir("vq_tblspc");

	if (spc_dir != nullptr)
	{
		struct dirent *spc_de;

		while ((spc_de = ReadDirExtended(spc_dir, "vq_tblspc", LOG)) != nullptr)
		{
			if (strcmp(spc_de->d_name, ".") == 0 || strcmp(spc_de->d_name, "..") == 0)
				continue;

			char		temp_path[MAXVQPATH * 2];

			vq_snprintf(temp_path, sizeof temp_path, "vq_tblspc/%s/%s",
						spc_de->d_name, TABLESPACE_VERSION_DIRECTORY);
			ResetUnloggedRelationsInTablespaceDir(temp_path, op);
		}
		FreeDir(spc_dir);
	}

	SwitchToMemoryContext(oldctx);
	MemoryContextDelete(tmpctx);
}
