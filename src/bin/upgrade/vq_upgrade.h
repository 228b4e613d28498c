/*
 * vq_upgrade.h
 *	  The records and shared routines of the upgrade program.
 *
 * vq_upgrade moves a cluster of an older major version into a freshly made,
 * empty cluster of this version: it dumps and restores only the schema,
 * carries the transaction counters over with vq_resetxlog and then copies or
 * hard-links the old relation files under the new file numbers.  The steps
 * live in one file per group:
 *	  vq_upgrade.cpp		options, environment defaults, the main sequence
 *	  upgrade_log.cpp		messages, steps, the command runner, worker threads
 *	  upgrade_server.cpp	server start and stop through vq_ctl, connections
 *	  upgrade_control.cpp	versions, control data, locales
 *	  upgrade_checks.cpp	the consistency checks of both clusters
 *	  upgrade_info.cpp		databases, relations, tablespaces, file maps
 *	  upgrade_dump.cpp		schema dump and restore, new-cluster counters
 *	  upgrade_transfer.cpp	relation file transfer
 *	  upgrade_scripts.cpp	the two scripts, fix-ups and the closing advice
 *
 * Child programs run through /bin/sh -c; every path or name placed in such a
 * command line is one vq_shell_quote word.
 */
#ifndef VQ_BIN_UPGRADE_VQ_UPGRADE_H
#define VQ_BIN_UPGRADE_VQ_UPGRADE_H

#include "c.h"

#include "libwq.h"

#include <libintl.h>

#include <cstdio>
#include <string>
#include <vector>

/* A message in the program's text domain. */
__attribute__((format_arg(1))) inline const char *
_(const char *msgid)
{
	return gettext(msgid);
}

constexpr int kDefaultUpgradePort = 50432;
/* The longest command line the runner hands to the shell. */
constexpr size_t kMaxCommandLength = 2047;

constexpr const char *kInternalLog = "vq_upgrade_internal.log";
constexpr const char *kUtilityLog = "vq_upgrade_utility.log";
constexpr const char *kServerStartLog = "vq_upgrade_server_start.log";
constexpr const char *kServerLog = "vq_upgrade_server.log";
constexpr const char *kGlobalsDumpFile = "vq_upgrade_dump_globals.sql";
constexpr const char *kDbDumpFileFormat = "vq_upgrade_dump_%u.custom";
constexpr const char *kDbLogFileFormat = "vq_upgrade_dump_%u.log";

enum LogLevel
{
	VQ_VERBOSE = 0,
	VQ_STATUS = 1,
	VQ_REPORT = 2,
	VQ_WARNING = 3,
	VQ_FATAL = 4
};

enum class TransferMode
{
	copy,
	link
};

struct UpgradeOptions
{
	bool		check = false;
	TransferMode transfer_mode = TransferMode::copy;
	bool		retain = false;
	bool		verbose = false;
	int			jobs = 0;
};

struct ControlValues
{
	uint32		ctrl_ver = 0;
	uint32		cat_ver = 0;
	char		nextxlogfile[25] = "";
	uint32		chkpnt_nxtxid = 0;
	uint32		chkpnt_nxtepoch = 0;
	uint32		chkpnt_nxtoid = 0;
	uint32		chkpnt_nxtmulti = 0;
	uint32		chkpnt_nxtmxoff = 0;
	uint32		chkpnt_oldstMulti = 0;
	uint32		align = 0;
	uint32		blocksz = 0;
	uint32		largesz = 0;
	uint32		walsz = 0;
	uint32		walseg = 0;
	uint32		ident = 0;
	uint32		index = 0;
	uint32		toast = 0;
	bool		date_is_int = false;
	bool		float8_pass_by_value = false;
	uint8		data_checksum_version = 0;
	std::string lc_collate;		/* empty: none */
	std::string lc_ctype;
	std::string encoding;
};

struct RelationRecord
{
	std::string nspname;
	std::string relname;
	Oid			reloid = 0;
	Oid			relfilenode = 0;
	std::string tablespace;
};

struct DatabaseRecord
{
	Oid			db_oid = 0;
	std::string db_name;
	std::string db_tblspace;
	std::vector<RelationRecord> rel_arr;
};

struct RelationFileMap
{
	std::string old_tablespace;
	std::string new_tablespace;
	std::string old_tablespace_suffix;
	std::string new_tablespace_suffix;
	Oid			old_db_oid = 0;
	Oid			new_db_oid = 0;
	Oid			old_relfilenode = 0;
	Oid			new_relfilenode = 0;
	std::string nspname;
	std::string relname;
};

struct ClusterRecord
{
	ControlValues controldata;
	std::vector<DatabaseRecord> dbarr;
	std::string vqdata;
	std::string vqconfig;
	std::string bindir;
	std::string vqopts;			/* empty: none */
	std::string sockdir;		/* always none here */
	unsigned short port = kDefaultUpgradePort;
	int			major_version = 0;
	std::string major_version_str;
	int			bin_version = 0;
	Oid			install_role_oid = 0;
	int			role_count = 0;
	std::string tablespace_suffix;
	bool		is_new = false;
};

enum class RunningCluster
{
	none,
	old_cluster,
	new_cluster
};

struct UpgradeState
{
	const char *progname = "vq_upgrade";
	std::string user;
	std::string exec_path;		/* the directory of vq_upgrade */
	std::vector<std::string> old_tablespaces;
	std::vector<std::string> libraries;
	RunningCluster running_cluster = RunningCluster::none;
	FILE	   *internal_log = nullptr;
	bool		live_check = false;
};

extern ClusterRecord old_cluster;
extern ClusterRecord new_cluster;
extern UpgradeOptions user_opts;
extern UpgradeState os_info;

/* The name "old" or "new" of a cluster, for messages. */
inline const char *
cluster_name(const ClusterRecord &cluster)
{
	return cluster.is_new ? "new" : "old";
}

/* Options, main sequence (vq_upgrade.cpp). */
extern void parse_upgrade_options(int argc, char *argv[]);
extern void reexecute_restricted();
/* One trailing slash removed, as the options take directories. */
extern void remove_trailing_separator(std::string *dir);

/* Messages and the command runner (upgrade_log.cpp). */
extern void log_message(LogLevel level, const char *fmt,...) vq_attribute_printf(2, 3);
[[noreturn]] extern void log_fatal(const char *fmt,...) vq_attribute_printf(1, 2);
extern void begin_step(const char *fmt,...) vq_attribute_printf(1, 2);
extern void step_ok();
extern void log_line(LogLevel level, const char *fmt,...) vq_attribute_printf(2, 3);
extern void end_progress();
extern bool run_logged_command(const char *log_file, const char *second_log, bool fatal,
							   const char *fmt,...) vq_attribute_printf(4, 5);
extern void run_parallel_command(const char *log_file, const char *second_log,
								 const char *fmt,...) vq_attribute_printf(3, 4);
extern void run_parallel_transfer(const std::vector<DatabaseRecord> *old_dbs,
								  const std::vector<DatabaseRecord> *new_dbs,
								  const std::string &old_data, const std::string &new_data,
								  const char *tablespace);
extern bool reap_worker(bool wait);
extern void cleanup_files();
extern FILE *open_private_file(const char *path, const char *mode);
/* The text of a status line on a terminal: at most 58 characters, "..." and the last 55 if longer. */
extern std::string status_line_text(const std::string &message);
/* The quoted line the runner hands to the shell, or empty when too long. */
extern std::string logged_command_line(const std::string &command, const char *log_file);
/* A command, quoted names already in it, run with its output read: its first line or empty. */
extern bool read_command_first_line(const std::string &command, std::string *line);

/* Servers and connections (upgrade_server.cpp). */
extern bool start_cluster_server(ClusterRecord &cluster, bool fatal);
extern void stop_cluster_server(bool fast);
extern void check_libwq_environment();
extern WQconn *open_connection(const ClusterRecord &cluster, const char *dbname);
extern WQconn *connect_or_exit(const ClusterRecord &cluster, const char *dbname);
extern WQresult *query_or_exit(WQconn *conn, const char *fmt,...) vq_attribute_printf(2, 3);
extern const char *connection_options_text(const ClusterRecord &cluster);
extern std::string quote_sql_identifier(const std::string &name);
extern bool lock_file_present(const std::string &directory);
/* The connection text of open_connection. */
extern std::string connection_text(const ClusterRecord &cluster, const char *dbname);
/* The -o text and command of the server start. */
extern std::string server_start_command(const ClusterRecord &cluster);

/* Versions, control data, locales (upgrade_control.cpp). */
extern void check_cluster_versions();
extern int	read_data_version(ClusterRecord &cluster);
extern int	read_program_version(const ClusterRecord &cluster);
extern void check_cluster_compatibility(bool live);
extern void read_control_values(ClusterRecord &cluster, bool live);
extern void compare_control_values(const ControlValues &oldv, const ControlValues &newv);
extern void read_locale_and_encoding(ClusterRecord &cluster);
extern void compare_locale_and_encoding(const ControlValues &oldv, const ControlValues &newv);
extern bool locales_equivalent(int category, const std::string &a, const std::string &b);

/*
 * The control-data output of one cluster, parsed.  `problem` is the number
 * of the table row whose value could not be read (0: none); `missing` lists
 * the required values that were absent, in the order of the report.
 */
struct ControlParseResult
{
	int			problem = 0;
	bool		high_bit_in_83 = false;
	std::vector<const char *> missing;
};
extern ControlParseResult parse_control_output(const std::vector<std::string> &lines,
											   int major_version, bool live,
											   ControlValues *values);

/* Consistency checks (upgrade_checks.cpp). */
extern void check_directories();
extern std::string check_and_dump_old_cluster(bool live);
extern void check_new_cluster();
extern void handle_tsvector_columns(ClusterRecord &cluster, bool check_mode);
extern void handle_hash_gin_indexes(ClusterRecord &cluster, bool check_mode);
extern void handle_bpchar_ops_indexes(ClusterRecord &cluster, bool check_mode);
extern void handle_large_objects(ClusterRecord &cluster, bool check_mode);
/* The check of one program file: empty when good, else the message. */
extern std::string check_program_file(const std::string &dir, const char *program, bool want_93);

/* Cluster information (upgrade_info.cpp). */
extern void read_databases_and_relations(ClusterRecord &cluster);
extern void free_databases_and_relations(ClusterRecord &cluster);
extern void init_tablespaces();
extern std::vector<RelationFileMap> build_file_maps(const DatabaseRecord &old_db,
													const DatabaseRecord &new_db,
													const std::string &old_data,
													const std::string &new_data);
extern void print_file_maps(const std::vector<RelationFileMap> &maps, const char *dbname);
/* The version subdirectory of a cluster inside a user tablespace. */
extern std::string tablespace_suffix_of(int major_version, const std::string &major_text,
										uint32 catalog_version);

/* Schema dump and restore, counters (upgrade_dump.cpp). */
extern void dump_old_cluster();
extern void prepare_new_cluster();
extern void copy_commit_log_and_reset_wal();
extern void prepare_new_databases();
extern void create_new_objects();
extern void disable_old_cluster();
/* A database name as one word of a command line: quoted for the shell. */
extern std::string command_word(const std::string &text);
/* Recursive copy of a directory's contents into another (made when missing). */
extern bool copy_directory_tree(const std::string &from, const std::string &to, std::string *error);

/* File transfer (upgrade_transfer.cpp). */
extern void transfer_all_tablespaces(const std::vector<DatabaseRecord> &old_dbs,
									 const std::vector<DatabaseRecord> &new_dbs,
									 const std::string &old_data, const std::string &new_data);
extern void transfer_all_databases(const std::vector<DatabaseRecord> &old_dbs,
								   const std::vector<DatabaseRecord> &new_dbs,
								   const std::string &old_data, const std::string &new_data,
								   const char *tablespace);
/* Copies a file whole with copy_file_range, replacing the target: 0, or an errno. */
extern int	copy_relation_file_contents(const char *from, const char *to);

/* Scripts and completion (upgrade_scripts.cpp). */
extern std::string write_analyze_script();
extern std::string write_delete_script();
extern void issue_warnings(const std::string &sequence_script);
extern void print_completion(const std::string &analyze_script, const std::string &delete_script);

#endif							/* VQ_BIN_UPGRADE_VQ_UPGRADE_H */
