/*
 * path.h
 *	  File-name handling shared by the server and every client program:
 *	  one canonical form for paths, joining and splitting them, the
 *	  program-name of argv[0], and the installation directories found
 *	  relative to the running executable so that an installation can be
 *	  moved as a whole.
 *
 * On this platform '/' is the only separator (a backslash is an ordinary
 * file-name byte), there are no drive letters or network-path prefixes, and
 * the entries of a search-path list are separated by ':'.  The routines work
 * in place on byte strings or into caller buffers of MAXVQPATH (1024) bytes,
 * terminator included; results that do not fit are cut at that size.  Only
 * get_progname allocates.
 */
#ifndef VQ_PORT_PATH_H
#define VQ_PORT_PATH_H

#include "c.h"

/* The one separator, and the separator of search-path lists. */
#define IS_DIR_SEP(ch) ((ch) == '/')
#define VQ_PATH_VAR_SEP ':'

/* An absolute path starts with a separator. */
#define is_absolute_path(filename) (IS_DIR_SEP((filename)[0]))

/* Always false here: the platform has no drive or network-path prefix. */
extern bool has_drive_prefix(const char *path);

/* First / last separator of the path, or null when there is none. */
extern char *first_dir_separator(const char *filename);
extern char *last_dir_separator(const char *filename);

/* First ':' of a search-path list, or null. */
extern char *first_path_var_separator(const char *pathlist);

/* Brings a canonical path into the platform's native form (nothing to do here). */
extern void make_native_path(char *filename);

/*
 * ret_path = head "/" tail, bounded to MAXVQPATH.  Leading "./" pairs of the
 * tail are dropped; no separator is put after an empty head.  ret_path may
 * be head itself.  A ".." in the tail is left for canonicalize_path.
 */
extern void join_path_components(char *ret_path, const char *head, const char *tail);

/*
 * Canonical form, in place: runs of separators collapse into one, trailing
 * separators go (a lone "/" stays), and trailing "." and ".." components are
 * resolved ("/a/b/.." is "/a", "a/.." is ".", "../.." stays).  Inner ".."
 * components are left alone: "a/../b" is unchanged.
 */
extern void canonicalize_path(char *path);

/* Removes the last component in place: "/a/b" -> "/a", "/a" -> "/", "a" -> "". */
extern void get_parent_directory(char *path);

/*
 * True when the path is "..", begins with "../", contains "/../" or ends in
 * "/..".  Only '/' is recognised, so callers canonicalize first.
 */
extern bool path_contains_parent_reference(const char *path);

/* False for an absolute path or one with a parent reference; true otherwise. */
extern bool path_is_relative_and_below_cwd(const char *path);

/* True when path2 is path1 or lies below it (byte-exact comparison). */
extern bool path_is_prefix_of_path(const char *path1, const char *path2);

/*
 * The program's name: argv[0] after its last separator, in new storage that
 * is never freed.  Running out of memory here prints "<name>: out of memory"
 * and aborts.
 */
extern const char *get_progname(const char *argv0);

/*
 * The user's own configuration directory, "$HOME/.vortaq", bounded to
 * MAXVQPATH; false when HOME is unset or empty.
 */
extern bool get_home_path(char *ret_path);

/*
 * Installation directories.  Each is derived from the path of the running
 * executable: when the executable lies in a directory whose trailing part
 * matches the configured binary directory, the configured directory is
 * placed relative to it (an executable at /opt/x/bin/vortaq, installed for
 * /usr/local/bin, finds its share directory at /opt/x/share/vortaq);
 * otherwise the configured directory is used as it stands.  ret_path is a
 * MAXVQPATH buffer and receives a canonical path.
 */
extern void get_share_path(const char *my_exec_path, char *ret_path);
extern void get_etc_path(const char *my_exec_path, char *ret_path);
extern void get_include_path(const char *my_exec_path, char *ret_path);
extern void get_pkginclude_path(const char *my_exec_path, char *ret_path);
extern void get_includeserver_path(const char *my_exec_path, char *ret_path);
extern void get_lib_path(const char *my_exec_path, char *ret_path);
extern void get_pkglib_path(const char *my_exec_path, char *ret_path);
extern void get_locale_path(const char *my_exec_path, char *ret_path);
extern void get_doc_path(const char *my_exec_path, char *ret_path);
extern void get_html_path(const char *my_exec_path, char *ret_path);
extern void get_man_path(const char *my_exec_path, char *ret_path);

/*
 * The rule behind the directory operations: target_path is where the
 * directory is installed and bin_path where the executables are, both as
 * configured; the result is target_path moved along with my_exec_path.
 */
extern void make_relative_path(char *ret_path, const char *target_path,
							   const char *bin_path, const char *my_exec_path);

#endif /* VQ_PORT_PATH_H */
