/*
 * relpath.cpp
 *	  Names of relation fork files, relative to the data directory.
 *
 * A relation's forks live in one of three places: "global" for the
 * cluster-wide catalogs, "base/<database>" for the default tablespace, and
 * "vq_tblspc/<tablespace>/VQ_9.3_<catalog version>/<database>" for any other
 * tablespace; those are also the directories of a database.  A temporary relation's file name carries its owning backend
 * ("t<backend>_<relation>"), and every fork but the main one adds
 * "_<fork name>".  Segments after the first are the caller's business (the
 * storage manager appends ".<segment>").
 *
 * The result is allocated with palloc, so this file is built into the server
 * and, through a front-end palloc, into the client programs.
 */
#include "c.h"

#include "catalog/catversion.h"
#include "catalog/vq_builtin_oids.h"
#include "common/relpath.h"
#include "port/vq_snprintf.h"
#ifdef FRONTEND
#include "common/fe_memutils.h"
#else
#include "utils/palloc.h"
#endif

const char *const forkNames[MAX_FORKNUM + 1] = {
	"main",						/* MAIN_FORKNUM */
	"fsm",						/* FSM_FORKNUM */
	"vm",						/* VISIBILITYMAP_FORKNUM */
	"init",						/* INIT_FORKNUM */
};

namespace
{

/*
 * Buffer sizes for the longest name of each form: 10 digits for an object
 * id, 11 for a backend number (room for a sign, so that no int can be
 * truncated), the version directory, "_" and the longest fork name, the
 * fixed characters and the terminator.
 */
constexpr size_t kOidChars = 10;
constexpr size_t kBackendChars = 11;
constexpr size_t kForkSuffix = 1 + FORKNAMECHARS;
constexpr size_t kVersionDirChars = sizeof(TABLESPACE_VERSION_DIRECTORY) - 1;

constexpr size_t kGlobalLen = sizeof("global/") - 1 + kOidChars + kForkSuffix + 1;
constexpr size_t kBaseLen = sizeof("base/") - 1 + kOidChars + 1 + kOidChars + kForkSuffix + 1;
constexpr size_t kBaseTempLen = kBaseLen + 1 + kBackendChars + 1;
constexpr size_t kTblspcLen = sizeof("vq_tblspc/") - 1 + kOidChars + 1 + kVersionDirChars + 1 +
	kOidChars + 1 + kOidChars + kForkSuffix + 1;
constexpr size_t kTblspcTempLen = kTblspcLen + 1 + kBackendChars + 1;

/* Database directories: "base/<database>", "vq_tblspc/<tablespace>/<version>/<database>". */
constexpr size_t kBaseDbLen = sizeof("base/") - 1 + kOidChars + 1;
constexpr size_t kTblspcDbLen =
	sizeof("vq_tblspc/") - 1 + kOidChars + 1 + kVersionDirChars + 1 + kOidChars + 1;

static_assert(kVersionDirChars == 16, "the version directory is 16 bytes");
static_assert(kGlobalLen == 23 && kBaseLen == 32 && kTblspcLen == 65,
			  "buffer sizes of the permanent forms");
static_assert(kBaseTempLen == 45 && kTblspcTempLen == 78,
			  "buffer sizes of the temporary forms (one byte more for a sign)");

}	/* namespace */

int
forkname_chars(const char *str, ForkId *forknum)
{
	/* Start at 1: the main fork has no suffix and is never matched. */
	for (int32 fork = FSM_FORKNUM; fork <= MAX_FORKNUM; fork++)
	{
		size_t		len = strlen(forkNames[fork]);

		if (strncmp(forkNames[fork], str, len) == 0)
		{
			if (forknum)
				*forknum = static_cast<ForkId>(fork);
			return static_cast<int>(len);
		}
	}
	return 0;
}

char *
GetDatabasePath(Oid dbNode, Oid spcNode)
{
	char	   *path;

	if (spcNode == tablespace_oid::vq_global)
		path = pstrdup("global");	/* the cluster-wide catalogs belong to no database */
	else if (spcNode == tablespace_oid::vq_default)
	{
		path = static_cast<char *>(palloc(kBaseDbLen));
		vq_snprintf(path, kBaseDbLen, "base/%u", dbNode);
	}
	else
	{
		path = static_cast<char *>(palloc(kTblspcDbLen));
		vq_snprintf(path, kTblspcDbLen, "vq_tblspc/%u/%s/%u", spcNode, TABLESPACE_VERSION_DIRECTORY,
					dbNode);
	}
	return path;
}

char *
relpathbackend(RelFileNode rnode, BackendId backend, ForkId forknum)
{
	Assert(forknum >= MAIN_FORKNUM && forknum <= MAX_FORKNUM);

	const bool	mainfork = (forknum == MAIN_FORKNUM);
	const char *forkname = forkNames[forknum];
	char	   *path;

	if (rnode.spcNode == tablespace_oid::vq_global)
	{
		/* Cluster-wide catalogs are never temporary: the backend is ignored. */
		path = static_cast<char *>(palloc(kGlobalLen));
		if (mainfork)
			vq_snprintf(path, kGlobalLen, "global/%u", rnode.relNode);
		else
			vq_snprintf(path, kGlobalLen, "global/%u_%s", rnode.relNode, forkname);
	}
	else if (rnode.spcNode == tablespace_oid::vq_default)
	{
		if (backend == InvalidBackendId)
		{
			path = static_cast<char *>(palloc(kBaseLen));
			if (mainfork)
				vq_snprintf(path, kBaseLen, "base/%u/%u", rnode.dbNode, rnode.relNode);
			else
				vq_snprintf(path, kBaseLen, "base/%u/%u_%s", rnode.dbNode, rnode.relNode,
							forkname);
		}
		else
		{
			path = static_cast<char *>(palloc(kBaseTempLen));
			if (mainfork)
				vq_snprintf(path, kBaseTempLen, "base/%u/t%d_%u", rnode.dbNode, backend,
							rnode.relNode);
			else
				vq_snprintf(path, kBaseTempLen, "base/%u/t%d_%u_%s", rnode.dbNode, backend,
							rnode.relNode, forkname);
		}
	}
	else
	{
		if (backend == InvalidBackendId)
		{
			path = static_cast<char *>(palloc(kTblspcLen));
			if (mainfork)
				vq_snprintf(path, kTblspcLen, "vq_tblspc/%u/%s/%u/%u", rnode.spcNode,
							TABLESPACE_VERSION_DIRECTORY, rnode.dbNode, rnode.relNode);
			else
				vq_snprintf(path, kTblspcLen, "vq_tblspc/%u/%s/%u/%u_%s", rnode.spcNode,
							TABLESPACE_VERSION_DIRECTORY, rnode.dbNode, rnode.relNode,
							forkname);
		}
		else
		{
			path = static_cast<char *>(palloc(kTblspcTempLen));
			if (mainfork)
				vq_snprintf(path, kTblspcTempLen, "vq_tblspc/%u/%s/%u/t%d_%u", rnode.spcNode,
							TABLESPACE_VERSION_DIRECTORY, rnode.dbNode, backend,
							rnode.relNode);
			else
				vq_snprintf(path, kTblspcTempLen, "vq_tblspc/%u/%s/%u/t%d_%u_%s",
							rnode.spcNode, TABLESPACE_VERSION_DIRECTORY, rnode.dbNode,
							backend, rnode.relNode, forkname);
		}
	}
	return path;
}
