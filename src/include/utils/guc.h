/*
 * guc.h
 *	  Configuration variables: the interface the rest of the server uses to
 *	  read, set and nest settings, to read the configuration file and to hand
 *	  settings over to re-executed children.
 *
 * Every setting is a plain process variable holding its current value; the
 * registry (utils/guc_tables.h) knows its name, type, limits and hooks, and
 * set_config_option is the one road by which a value changes.
 */
#ifndef VQ_UTILS_GUC_H
#define VQ_UTILS_GUC_H

#include "c.h"

/* When a variable may be set, and in which situation a caller sets one. */
enum GucContext : int32
{
	VQC_INTERNAL = 0,
	VQC_VQMASTER = 1,
	VQC_SIGHUP = 2,
	VQC_BACKEND = 3,
	VQC_SUSET = 4,
	VQC_USERSET = 5,
};

/* Where a value came from, in rising priority. */
enum GucSource : int32
{
	VQC_S_DEFAULT = 0,			/* boot value */
	VQC_S_DYNAMIC_DEFAULT = 1,	/* default computed at start-up */
	VQC_S_ENV_VAR = 2,
	VQC_S_FILE = 3,
	VQC_S_ARGV = 4,
	VQC_S_GLOBAL = 5,
	VQC_S_DATABASE = 6,
	VQC_S_USER = 7,
	VQC_S_DATABASE_USER = 8,
	VQC_S_CLIENT = 9,
	VQC_S_OVERRIDE = 10,
	VQC_S_INTERACTIVE = 11,
	VQC_S_TEST = 12,			/* a trial that changes nothing */
	VQC_S_SESSION = 13,			/* SET */
};

/* How long a change lasts. */
enum ConfigSetAction : int32
{
	GUC_ACTION_SET = 0,			/* beyond the transaction, if it commits */
	GUC_ACTION_LOCAL = 1,		/* to the end of the transaction */
	GUC_ACTION_SAVE = 2,		/* to the end of the nesting level */
};

/* Flag bits of a variable. */
#define CVF_LIST_INPUT 0x0001
#define CVF_LIST_QUOTE 0x0002
#define CVF_NO_SHOW_ALL 0x0004
#define CVF_NO_RESET_ALL 0x0008
#define CVF_REPORT 0x0010
#define CVF_UNLISTED 0x0020
#define CVF_NO_FILE 0x0040
#define CVF_PLACEHOLDER 0x0080
#define CVF_SUPERUSER_ONLY 0x0100
#define CVF_IS_NAME 0x0200
#define CVF_UNIT_KB 0x0400
#define CVF_UNIT_BLOCKS 0x0800
#define CVF_UNIT_WAL_BLOCKS 0x0C00
#define CVF_UNIT_MEMORY 0x0C00		/* mask of the memory units */
#define CVF_UNIT_MS 0x1000
#define CVF_UNIT_S 0x2000
#define CVF_UNIT_MIN 0x4000
#define CVF_UNIT_TIME 0x7000		/* mask of the time units */
#define CVF_NOT_IN_RESTRICTED 0x8000

/* One setting line of a configuration file. */
struct ConfigVariable
{
	char	   *name;
	char	   *value;
	char	   *filename;		/* absolute path of the file holding the line */
	int32		sourceline;
	ConfigVariable *next;
};

/* Hook signatures, by value type. */
using GucBoolCheckHook = bool (*)(bool *newval, void **extra, GucSource source);
using GucIntCheckHook = bool (*)(int *newval, void **extra, GucSource source);
using GucRealCheckHook = bool (*)(double *newval, void **extra, GucSource source);
using GucStringCheckHook = bool (*)(char **newval, void **extra, GucSource source);
using GucEnumCheckHook = bool (*)(int *newval, void **extra, GucSource source);
using GucBoolAssignHook = void (*)(bool newval, void *extra);
using GucIntAssignHook = void (*)(int newval, void *extra);
using GucRealAssignHook = void (*)(double newval, void *extra);
using GucStringAssignHook = void (*)(const char *newval, void *extra);
using GucEnumAssignHook = void (*)(int newval, void *extra);
using GucShowHook = const char *(*)(void);

/*
 * Shaping the report of a rejected value: a check hook sets these (texts
 * formatted with format_elog_string, so they live in the error context).
 */
extern char *GUC_check_errmsg_string;
extern char *GUC_check_errdetail_string;
extern char *GUC_check_errhint_string;
extern void GUC_check_errcode(int sqlerrcode);

#define GUC_check_errmsg \
	pre_format_elog_string(errno, TEXTDOMAIN), \
	GUC_check_errmsg_string = format_elog_string
#define GUC_check_errdetail \
	pre_format_elog_string(errno, TEXTDOMAIN), \
	GUC_check_errdetail_string = format_elog_string
#define GUC_check_errhint \
	pre_format_elog_string(errno, TEXTDOMAIN), \
	GUC_check_errhint_string = format_elog_string

/* Start-up of the registry. */
extern void InitializeGUCOptions(void);
extern void initialize_from_environment(void);
/*
 * Finds the configuration file, reads it, and fixes the data directory and
 * the access-control files; false (after a message on standard error) ends
 * the caller.
 */
extern bool SelectConfigFiles(const char *data_dir_option, const char *program_name);

/* Setting values. */
extern int	set_config_option(const char *name, const char *value, GucContext context,
							  GucSource source, ConfigSetAction action, bool change,
							  int report_level);
extern void SetConfigOption(const char *name, const char *value, GucContext context,
							GucSource source);
extern void set_config_sourcefile(const char *name, const char *sourcefile, int sourceline);

/*
 * Splits "name=value" into malloc'd copies, '-' in the name becoming '_';
 * the value is none without '='.
 */
extern void ParseLongOption(const char *string, char **out_name, char **out_value);

/*
 * A "-c name=value" (opt 'c') or "--name=value" (opt '-') option of the
 * command line, set with that context and source; without "=value" an
 * ERROR 42601 "-c %s requires a value" or "--%s requires a value".
 */
extern void SetConfigOptionArgument(int opt, const char *argument, GucContext context,
									GucSource source);

/* Values as other subsystems read them (static buffers: valid until the next call). */
extern const char *GetConfigOption(const char *name, bool allow_missing, bool superuser_check);
extern const char *GetConfigOptionResetString(const char *name);
/* The shown value with units, palloc'd; varname receives the stored name when asked. */
extern char *GetConfigOptionByName(const char *name, const char **out_name);

/*
 * The 16 column texts of the settings view for the variable at varnum of
 * the registry (none for null); noshow tells whether the caller may see it.
 */
constexpr int kSettingsViewColumns = 16;
extern void GetConfigOptionByNum(int index, char **values, bool *hidden_from_caller);

/*
 * Whether name=value may be stored in a database's or role's settings:
 * false (when skipping) or ERROR for an unknown variable or one the caller
 * may not set; the value is checked without changing anything.
 */
extern bool validate_option_array_item(const char *name, const char *value,
									   bool quiet_if_denied);

/*
 * Setting arrays: one-dimensional text arrays of "name=value" items, as
 * stored for databases, roles and functions.  ProcessGUCArray applies each
 * item (an item without '=' is skipped with a WARNING); GUCArrayAdd gives a
 * new array in which name=value replaces the variable's item or is
 * appended (no array: a one-item array); GUCArrayDelete drops the
 * variable's items; GUCArrayReset keeps only the items the current role may
 * not reset.  Add and Delete validate first (ERROR when refused); Delete
 * and Reset answer null when nothing remains.
 */
struct ArrayHeader;
extern void ProcessGUCArray(ArrayHeader *array, GucContext context, GucSource source,
							ConfigSetAction action);
extern ArrayHeader *GUCArrayAdd(ArrayHeader *array, const char *name, const char *value);
extern ArrayHeader *GUCArrayDelete(ArrayHeader *array, const char *name);
extern ArrayHeader *GUCArrayReset(ArrayHeader *array);

/* The row descriptor of SHOW name (one column named as stored) or SHOW ALL (three). */
struct TupleDescData;
extern TupleDescData *GetVQVariableResultDesc(const char *name);
/* Runs SHOW name (or SHOW ALL): its rows go to the receiver through the tuple output. */
struct DestReceiver;
extern void GetVQVariable(const char *name, DestReceiver *dest);

/* SET and RESET statements. */
struct SetVariableStmt;
struct List;
extern void ExecSetVariableStmt(SetVariableStmt *stmt);
extern void SetVQVariable(const char *name, List *args, bool is_local);
extern char *flatten_set_variable_args(const char *name, List *args);
extern char *ExtractSetVariableArgs(SetVariableStmt *stmt);

/* Nesting per transaction, subtransaction and function call. */
extern int	NewGUCNestLevel(void);
extern void AtStart_GUC(void);
extern void AtEOXact_GUC(bool isCommit, int nestLevel);
extern void ResetAllOptions(void);

/* Reporting changes of CVF_REPORT variables to the client. */
extern void BeginReportingGUCOptions(void);

/* Parsing of values. */
extern bool parse_int(const char *value, int *result, int flags, const char **hintmsg);
extern bool parse_real(const char *value, double *result);

/* The configuration file. */
extern bool ParseConfigFp(FILE *fp, const char *config_file, int depth, int report_level,
						  ConfigVariable **head_p, ConfigVariable **tail_p);
extern bool ParseConfigFile(const char *config_file, const char *including_file, bool strict,
							int depth, int report_level,
							ConfigVariable **head_p, ConfigVariable **tail_p);
extern bool ParseConfigDirectory(const char *includedir, const char *including_file,
								 int depth, int report_level,
								 ConfigVariable **head_p, ConfigVariable **tail_p);
extern char *AbsoluteConfigLocation(const char *location, const char *including_file);
extern char *unescape_config_string(const char *token);
extern void FreeConfigVariables(ConfigVariable *list);
extern void ProcessConfigFile(GucContext context);

/* When the configuration was last loaded (a timestamp; 0 before the first load). */
extern int64 config_load_time;

/* The hand-over file of non-default settings. */
extern void write_nondefault_variables(GucContext context);
extern void read_nondefault_variables(void);

/*
 * Program variables of the settings.  Error reporting reads the first group
 * before the registry is initialised, so these start with their boot values;
 * the registry sets all of them at start-up.
 */
extern int	log_min_messages;
extern int	client_min_messages;
extern int	log_min_error_statement;
extern int	trace_recovery_messages;
extern char *application_name;
extern char *event_source;

/* Settings read by other subsystems through their program variables. */
extern bool enable_geqo;
extern bool enable_bonjour;
extern bool EnableSSL;
extern bool enableFsync;
extern bool ignore_checksum_failure;
extern bool zero_damaged_pages;
extern bool fullPageWrites;
extern bool log_checkpoints;
extern bool Log_connections;
extern bool Log_disconnections;
extern bool assert_enabled;
extern bool restart_after_crash;
extern bool log_duration;
extern bool Debug_print_parse;
extern bool Debug_print_rewritten;
extern bool Debug_print_plan;
extern bool Debug_pretty_print;
extern bool log_parser_stats;
extern bool log_planner_stats;
extern bool log_executor_stats;
extern bool log_statement_stats;
extern bool vqstat_track_activities;
extern bool vqstat_track_counts;
extern bool track_io_timing;
extern bool update_process_title;
extern bool autovacuum_start_daemon;
extern bool Trace_notify;
extern bool log_lock_waits;
extern bool SQL_inheritance;
extern bool Password_encryption;
extern bool Transform_null_equals;
extern bool Db_user_namespace;
extern bool DefaultXactReadOnly;
extern bool DefaultXactDeferrable;
extern bool check_function_bodies;
extern bool Array_nulls;
extern bool default_with_oids;
extern bool Logging_collector;
extern bool Log_truncate_on_rotation;
extern bool trace_sort;
extern bool escape_string_warning;
extern bool standard_conforming_strings;
extern bool synchronize_seqscans;
extern bool XLogArchiveMode;
extern bool EnableHotStandby;
extern bool allowSystemTableMods;
extern bool IgnoreSystemIndexes;
extern bool quote_all_identifiers;
extern bool lo_compat_privileges;

extern int	XLogArchiveTimeout;
extern int	PostAuthDelay;
extern int	default_statistics_target;
extern int	DeadlockTimeout;
extern int	max_standby_archive_delay;
extern int	max_standby_streaming_delay;
extern int	MaxConnections;
extern int	NBuffers;
extern int	autovacuum_freeze_max_age;
extern int	autovacuum_multixact_freeze_max_age;
extern int	num_temp_buffers;
extern int	Log_file_mode;
extern int	work_mem;
extern int	maintenance_work_mem;
extern int	max_stack_depth;
extern int	temp_file_limit;
extern int	VacuumCostPageHit;
extern int	VacuumCostPageMiss;
extern int	VacuumCostPageDirty;
extern int	VacuumCostLimit;
extern int	VacuumCostDelay;
extern int	max_files_per_process;
extern int	max_prepared_xacts;
extern int	vacuum_defer_cleanup_age;
extern int	max_locks_per_xact;
extern int	StatementTimeout;
extern int	LockTimeout;
extern int	max_locks_per_xact;
extern int	AuthenticationTimeout;
extern int	PreAuthDelay;
extern int	wal_keep_segments;
extern int	CheckPointSegments;
extern int	CheckPointTimeout;
extern int	CheckPointWarning;
extern int	XLOGbuffers;
extern int	WalWriterDelay;
extern int	max_wal_senders;
extern int	wal_sender_timeout;
extern int	CommitDelay;
extern int	CommitSiblings;
extern int	extra_float_digits;
extern int	log_min_duration_statement;
extern int	Log_autovacuum_min_duration;
extern int	BgWriterDelay;
extern int	bgwriter_lru_maxpages;
extern int	Log_RotationAge;
extern int	Log_RotationSize;
extern int	GinFuzzySearchLimit;
extern int	log_temp_files;
extern int	vqstat_track_activity_query_size;

extern double cursor_tuple_fraction;
extern double bgwriter_lru_multiplier;
extern double CheckPointCompletionTarget;

extern char *XLogArchiveCommand;
extern char *default_tablespace;
extern char *temp_tablespaces;
extern char *shared_preload_libraries_string;
extern char *local_preload_libraries_string;
extern char *namespace_search_path;
extern char *Log_destination_string;
extern char *Log_directory;
extern char *Log_filename;
extern char *TSCurrentConfig;
extern char *SSLCipherSuites;

/* File locations (absolute once the start-up has fixed them). */
extern char *data_directory;
extern char *ConfigFileName;
extern char *HbaFileName;
extern char *IdentFileName;
extern int	VqmasterPortNumber;
extern int	ReservedBackends;
extern int	autovacuum_max_workers;
extern char *external_pid_file;
extern char *ListenAddresses;
extern bool log_hostname;

extern int	backslash_quote;
extern int	bytea_output;
extern int	constraint_exclusion;
extern int	DefaultXactIsoLevel;
extern int	IntervalStyle;
extern int	log_statement;
extern int	SessionReplicationRole;
extern int	synchronous_commit;
extern int	vqstat_track_functions;
extern int	wal_level;
extern int	sync_method;

/* Values of backslash_quote. */
enum BackslashQuoteType
{
	BACKSLASH_QUOTE_OFF = 0,
	BACKSLASH_QUOTE_ON = 1,
	BACKSLASH_QUOTE_SAFE_ENCODING = 2,
};

#endif /* VQ_UTILS_GUC_H */
