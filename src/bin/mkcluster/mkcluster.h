/*
 * mkcluster.h
 *	  The routines of vq_mkcluster, the program that creates a new cluster:
 *	  its data directory, the directories and files the server expects to
 *	  find there, and the catalogs, which the server itself builds in
 *	  bootstrap mode from the bootstrap script of the share directory.
 *
 * vq_mkcluster.cpp reads the command line and runs the steps in order;
 * cluster_files.cpp makes the directory tree and the small files, fills the
 * script's placeholders and flushes the finished tree to disk.  Every
 * routine that can fail prints its own message (prefixed with the program
 * name) and returns false; the caller then removes what was created.
 */
#ifndef VQ_BIN_MKCLUSTER_MKCLUSTER_H
#define VQ_BIN_MKCLUSTER_MKCLUSTER_H

#include "c.h"

#include <string>

/* The program's name for messages (argv[0] after its last separator). */
extern const char *mkcluster_progname;

/* "progname: message\n" on standard error; the format is translated. */
extern void mkcluster_error(const char *fmt, ...) vq_attribute_printf(1, 2);

/* The values written into the bootstrap script's placeholders. */
struct MkclusterScriptValues
{
	const char *superuser;		/* name of the superuser role */
	int			encoding;		/* database encoding number */
	const char *lc_collate;
	const char *lc_ctype;
};

/*
 * The script with every placeholder word replaced: VQ_SUPERUSER_NAME,
 * VQ_LC_COLLATE and VQ_LC_CTYPE by the value as a double-quoted word (a
 * backslash and a double quote inside it each get a backslash before
 * them), VQ_ENCODING by the bare number.  Only whole words outside
 * quoted words and comment lines are replaced.
 */
extern std::string mkcluster_fill_script(const std::string &script,
										 const MkclusterScriptValues &values);

/*
 * The statements of an SQL file, one per line as a single-user run reads
 * them: comment lines ("--" first) and blank lines dropped, the lines of
 * a statement joined by spaces up to the one that ends in a semicolon.
 */
extern std::string mkcluster_sql_lines(const std::string &sql);

/* The whole file into *text; false (with a message) when it cannot be read. */
extern bool mkcluster_read_file(const char *path, std::string *text);

/*
 * Below an existing, empty data directory: the directory tree of a
 * cluster (mode 0700), the version files and the three configuration files
 * (mode 0600).
 */
extern bool mkcluster_make_tree(const char *datadir);

/*
 * Flushes every file and directory of the data directory to disk, the
 * directory itself and its parent last; the WAL directory and tablespace
 * links are followed.
 */
extern bool mkcluster_fsync_tree(const char *datadir);

#endif /* VQ_BIN_MKCLUSTER_MKCLUSTER_H */
