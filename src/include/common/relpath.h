/*
 * relpath.h
 *	  Where the files of a relation live under the data directory.
 *
 * Every relation is stored as one or more forks (the main data, the
 * free-space map, the visibility map and the initialisation fork of an
 * unlogged relation), and each fork is a file whose path, relative to the
 * data directory, is built here.  The storage manager, the buffer manager,
 * WAL replay, the size functions and the tablespace and database commands all
 * name relation files through relpathbackend; directory scans recognise fork
 * suffixes with forkname_chars.
 *
 * This header is shared by the server and the client programs.
 */
#ifndef VQ_COMMON_RELPATH_H
#define VQ_COMMON_RELPATH_H

#include "c.h"

/*
 * The forks of a relation.  The numbers are stored on disk and in WAL, so
 * they are fixed; InvalidForkNumber marks "no fork" in an empty buffer tag.
 */
enum ForkId : int32
{
	InvalidForkNumber = -1,
	MAIN_FORKNUM = 0,
	FSM_FORKNUM = 1,
	VISIBILITYMAP_FORKNUM = 2,
	INIT_FORKNUM = 3,
};

#define MAX_FORKNUM INIT_FORKNUM

/* Longest fork name ("main", "init"), not counting the terminator. */
#define FORKNAMECHARS 4

/* The fork names, indexed by ForkId: "main", "fsm", "vm", "init". */
extern const char *const forkNames[MAX_FORKNUM + 1];

/*
 * The physical identity of a relation: tablespace, database (0 for the
 * cluster-wide catalogs) and relation file number.  Stored in WAL records
 * and hashed as raw bytes, so it has no padding.
 */
typedef struct RelFileNode
{
	Oid			spcNode;		/* tablespace */
	Oid			dbNode;			/* database */
	Oid			relNode;		/* relation file number */
} RelFileNode;

static_assert(sizeof(RelFileNode) == 12, "RelFileNode is stored as three 32-bit ids");
static_assert(offsetof(RelFileNode, dbNode) == 4 && offsetof(RelFileNode, relNode) == 8,
			  "RelFileNode field offsets");

static inline bool
rel_file_nodes_equal(const RelFileNode &a, const RelFileNode &b)
{
	return a.relNode == b.relNode && a.dbNode == b.dbNode && a.spcNode == b.spcNode;
}

/*
 * The backend that owns a temporary relation; InvalidBackendId for a
 * permanent (or unlogged) relation.
 */
typedef int32 BackendId;

#define InvalidBackendId (-1)

/*
 * Returns the length of the fork name the text begins with ("fsm", "vm" or
 * "init") and stores that fork in *forknum when forknum is not null; 0 when
 * the text begins with none of them.  The main fork, which has no suffix in
 * file names, is never recognised.
 */
extern int	forkname_chars(const char *str, ForkId *forknum);

/*
 * Returns the directory of a database's files in a tablespace, relative to
 * the data directory, newly allocated: "global" for the cluster-wide
 * catalogs (the database is ignored), "base/<database>" for the default
 * tablespace, "vq_tblspc/<tablespace>/<version directory>/<database>" for
 * any other.
 */
extern char *GetDatabasePath(Oid dbNode, Oid spcNode);

/*
 * Returns the path of the first segment of a fork's file, relative to the
 * data directory, newly allocated in the current memory context.  backend is
 * InvalidBackendId for a permanent relation, else the owning backend of a
 * temporary one (ignored for the cluster-wide catalogs).
 */
extern char *relpathbackend(RelFileNode rnode, BackendId backend, ForkId forknum);

#endif /* VQ_COMMON_RELPATH_H */
