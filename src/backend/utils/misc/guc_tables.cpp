/*
 * guc_tables.cpp
 *	  The table of the server's configuration variables: one row per
 *	  setting, with its context, group, descriptions, flags, boot value,
 *	  bounds and hooks, and the program variable it sets.
 *
 * This is the one place where a built-in setting is declared.  The
 * registry (guc.cpp) sorts these rows, the listing (help_config.cpp) prints
 * them, and SHOW ALL and the settings view read them.  The hooks that belong
 * to the table itself are here too; hooks of other subsystems live with
 * those subsystems and are only named here.
 *
 * Program variables that error reporting reads before the registry is
 * initialised start with their boot values; all others are set when the
 * registry gives every record its boot value.
 */
#include "vortaq.h"

#include <cfloat>

#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/namespace.h"
#include "commands/tablespace.h"
#include "commands/variable.h"
#include "lib/stringinfo.h"
#include "nodes/vq_list.h"
#include "libwq/libwq-be.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "optimizer/cost.h"
#include "optimizer/planmain.h"
#include "port/path.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "replication/syncrep.h"
#include "replication/walreceiver.h"
#include "storage/bufmgr.h"
#include "storage/predicate.h"
#include "tcop/tcopprot.h"
#include "tsearch/ts_cache.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/guc_tables.h"
#include "utils/plancache.h"
#include "utils/vq_locale.h"
#include "vqmaster/bgworker.h"
#include "vqmaster/vqstat.h"

/* Display words of the enumerations of the records. */
const char *const GucContext_Names[] = {
	"internal", "vqmaster", "sighup", "backend", "superuser", "user",
};
// The check ties the list to the enum by length: six words, so VQC_USERSET must be 5. It catches a
// context added without a word, but not two words in the wrong order, so a new word has to go at
// the position of its enum value.
static_assert(lengthof(GucContext_Names) == VQC_USERSET + 1);

// Indexed by GucSource, so the order must follow the enum. The first two entries carry the same
// word, "default", which means the word alone does not tell which of the two sources a setting
// has. Code that needs the difference, such as the test against VQC_S_DEFAULT in
// write_nondefault_variables, has to compare the enum value.
const char *const GucSource_Names[] = {
	"default", "default", "environment variable", "configuration file", "command line",
	"global", "database", "user", "database user", "client", "override", "interactive",
	"test", "session",
};
// Fourteen words, so VQC_S_SESSION must be 13. That is also the highest source
// read_nondefault_variables accepts from the hand-over file, so a source that passes its range
// test has a word here.
static_assert(lengthof(GucSource_Names) == VQC_S_SESSION + 1);

// Indexed by the vartype of a record, the same value that append_record switches on to choose the
// record's real type.
const char *const config_type_names[] = {"bool", "integer", "real", "string", "enum"};
// Five words for VQC_BOOL to VQC_ENUM. A new variable type needs a word here, and also a case in
// append_record, which has no default branch and would otherwise write a record without its value
// text.
static_assert(lengthof(config_type_names) == VQC_ENUM + 1);

// Indexed by the group member of a row, for example QUERY_TUNING_GEQO. A slash in the text
// separates a main group from its subgroup. gettext_noop only marks the text for translation and
// leaves it as it is, so code that shows a group has to translate it at that point.
const char *const config_group_names[] = {
	gettext_noop("Ungrouped"),
	gettext_noop("File Locations"),
	gettext_noop("Connections and Authentication"),
	gettext_noop("Connections and Authentication / Connection Settings"),
	gettext_noop("Connections and Authentication / Security and Authentication"),
	gettext_noop("Resource Usage"),
	gettext_noop("Resource Usage / Memory"),
	gettext_noop("Resource Usage / Disk"),
	gettext_noop("Resource Usage / Kernel Resources"),
	gettext_noop("Resource Usage / Cost-Based Vacuum Delay"),
	gettext_noop("Resource Usage / Background Writer"),
	gettext_noop("Resource Usage / Asynchronous Behavior"),
	gettext_noop("Write-Ahead Log"),
	gettext_noop("Write-Ahead Log / Settings"),
	gettext_noop("Write-Ahead Log / Checkpoints"),
	gettext_noop("Write-Ahead Log / Archiving"),
	gettext_noop("Replication"),
	gettext_noop("Replication / Sending Servers"),
	gettext_noop("Replication / Master Server"),
	gettext_noop("Replication / Standby Servers"),
	gettext_noop("Query Tuning"),
	gettext_noop("Query Tuning / Planner Method Configuration"),
	gettext_noop("Query Tuning / Planner Cost Constants"),
	gettext_noop("Query Tuning / Genetic Query Optimizer"),
	gettext_noop("Query Tuning / Other Planner Options"),
	gettext_noop("Reporting and Logging"),
	gettext_noop("Reporting and Logging / Where to Log"),
	gettext_noop("Reporting and Logging / When to Log"),
	gettext_noop("Reporting and Logging / What to Log"),
	gettext_noop("Statistics"),
	gettext_noop("Statistics / Monitoring"),
	gettext_noop("Statistics / Query and Index Statistics Collector"),
	gettext_noop("Autovacuum"),
	gettext_noop("Client Connection Defaults"),
	gettext_noop("Client Connection Defaults / Statement Behavior"),
	gettext_noop("Client Connection Defaults / Locale and Formatting"),
	gettext_noop("Client Connection Defaults / Other Defaults"),
	gettext_noop("Lock Management"),
	gettext_noop("Version and Platform Compatibility"),
	gettext_noop("Version and Platform Compatibility / Previous Vortaq Versions"),
	gettext_noop("Version and Platform Compatibility / Other Platforms and Clients"),
	gettext_noop("Error Handling"),
	gettext_noop("Preset Options"),
	gettext_noop("Customized Options"),
	gettext_noop("Developer Options"),
	nullptr,
};
// The 2 is one for counting from zero and one for the closing null: 45 group texts and the null
// make 46 entries, so DEVELOPER_OPTIONS must be 44. It also has to stay the last group of the
// enum, since the sum is built from it.
static_assert(lengthof(config_group_names) == DEVELOPER_OPTIONS + 2);

/* ---- Option lists of the enumerated variables ---- */

/* Message levels for the client: LOG ranks below NOTICE here. */
static const ConfigEnumOption client_message_level_options[] = {
	{"debug", DEBUG2, true},
	{"debug5", DEBUG5, false},
	{"debug4", DEBUG4, false},
	{"debug3", DEBUG3, false},
	{"debug2", DEBUG2, false},
	{"debug1", DEBUG1, false},
	{"log", LOG, false},
	{"info", INFO, true},
	{"notice", NOTICE, false},
	{"warning", WARNING, false},
	{"error", ERROR, false},
	{"fatal", FATAL, true},
	{"panic", PANIC, true},
	{nullptr, 0, false},
};

/* Message levels for the server log: LOG ranks between ERROR and FATAL. */
static const ConfigEnumOption server_message_level_options[] = {
	{"debug", DEBUG2, true},
	{"debug5", DEBUG5, false},
	{"debug4", DEBUG4, false},
	{"debug3", DEBUG3, false},
	{"debug2", DEBUG2, false},
	{"debug1", DEBUG1, false},
	{"info", INFO, false},
	{"notice", NOTICE, false},
	{"warning", WARNING, false},
	{"error", ERROR, false},
	{"log", LOG, false},
	{"fatal", FATAL, false},
	{"panic", PANIC, false},
	{nullptr, 0, false},
};

/* A boolean with a third value, 2: "safe_encoding" or "partition". */
#define BOOLEAN_WITH_THIRD(third) \
	{ \
		{third, 2, false}, {"on", 1, false}, {"off", 0, false}, \
		{"true", 1, true}, {"false", 0, true}, {"yes", 1, true}, {"no", 0, true}, \
		{"1", 1, true}, {"0", 0, true}, {nullptr, 0, false}, \
	}

// The row's boot value is 2, the word "safe_encoding". The other spellings give 1 or 0, so "on",
// "true", "yes" and "1" cannot be told apart once the setting is stored.
static const ConfigEnumOption backslash_quote_options[] = BOOLEAN_WITH_THIRD("safe_encoding");
// Same numbers as above with "partition" for 2, which is the boot value. Code that tests the
// variable as a plain boolean would treat 2 like "on", so a reader has to compare with 2 where the
// two differ.
static const ConfigEnumOption constraint_exclusion_options[] = BOOLEAN_WITH_THIRD("partition");

// The boot value in the row is 1, "hex". The list ends with an entry whose name is null, as the
// other option lists do; there is no count, so a list without that entry would be read past its
// end.
static const ConfigEnumOption bytea_output_options[] = {
	{"escape", 0, false}, {"hex", 1, false}, {nullptr, 0, false},
};

// The numbers grow with the strictness of the level, from 0 for "read uncommitted" to 3 for
// "serializable", while the list runs from strict to loose. The number decides the meaning, not
// the position. The boot value of default_transaction_isolation is 1, "read committed".
static const ConfigEnumOption isolation_level_options[] = {
	{"serializable", 3, false},
	{"repeatable read", 2, false},
	{"read committed", 1, false},
	{"read uncommitted", 0, false},
	{nullptr, 0, false},
};

// The number, not the word, is what IntervalStyle holds, and the row's boot value 0 is "vortaq".
// Renumbering an entry changes the meaning for code that compares with the number.
static const ConfigEnumOption intervalstyle_options[] = {
	{"vortaq", 0, false},
	{"vortaq_verbose", 1, false},
	{"sql_standard", 2, false},
	{"iso_8601", 3, false},
	{nullptr, 0, false},
};

// These take the VQERROR constants instead of plain numbers because error reporting reads
// Log_error_verbosity with the same constants, and the variable starts as VQERROR_DEFAULT before
// this list is used at all.
static const ConfigEnumOption log_error_verbosity_options[] = {
	{"terse", VQERROR_TERSE, false},
	{"default", VQERROR_DEFAULT, false},
	{"verbose", VQERROR_VERBOSE, false},
	{nullptr, 0, false},
};

// The numbers rise from logging nothing (0, the boot value) to logging all statements (3). A new
// class has to be given a number that keeps this order if code compares by size.
static const ConfigEnumOption log_statement_options[] = {
	{"none", 0, false}, {"ddl", 1, false}, {"mod", 2, false}, {"all", 3, false},
	{nullptr, 0, false},
};

// With "none" as the single choice, any other facility name in a configuration file has no match
// here. The variable can thus hold only 0 through this list, and assign_syslog_facility has
// nothing to do.
static const ConfigEnumOption syslog_facility_options[] = {
	{"none", 0, false}, {nullptr, 0, false},
};

// "origin" is 0 and the boot value. A change from one of these numbers to another makes
// assign_session_replication_role drop the cached plans.
static const ConfigEnumOption session_replication_role_options[] = {
	{"origin", 0, false}, {"replica", 1, false}, {"local", 2, false}, {nullptr, 0, false},
};

// "on" is 3, not 1: the plain boolean spellings "true", "yes" and "1" map to 3, and "false", "no"
// and "0" map to 0. So the text "1" does not give the number 1, which belongs to "local". The
// words between the two ends, "local" (1) and "remote_write" (2), have no boolean spelling. The
// row's boot value is 3.
static const ConfigEnumOption synchronous_commit_options[] = {
	{"local", 1, false},
	{"remote_write", 2, false},
	{"on", 3, false},
	{"off", 0, false},
	{"true", 3, true},
	{"false", 0, true},
	{"yes", 3, true},
	{"no", 0, true},
	{"1", 3, true},
	{"0", 0, true},
	{nullptr, 0, false},
};

// Boot value 0, "none". The numbers widen the set of tracked functions step by step: 1 for "pl", 2
// for "all".
static const ConfigEnumOption track_function_options[] = {
	{"none", 0, false}, {"pl", 1, false}, {"all", 2, false}, {nullptr, 0, false},
};

// The order of the numbers matters: show_archive_command tests wal_level > 0, meaning anything
// above "minimal". A new level that is too low for archiving would need a number that keeps that
// test true to its purpose. The boot value is 0, "minimal".
static const ConfigEnumOption wal_level_options[] = {
	{"minimal", 0, false}, {"archive", 1, false}, {"hot_standby", 2, false},
	{nullptr, 0, false},
};

// The numbers 1 and 2 are not in use here, so the values are not positions in the list: the third
// entry is 4. The row's boot value is that 4, "open_datasync", and assign_xlog_sync_method
// receives the number.
static const ConfigEnumOption sync_method_options[] = {
	{"fsync", 0, false}, {"fsync_writethrough", 3, false}, {"open_datasync", 4, false},
	{nullptr, 0, false},
};

// Boot value 0, "base64". The "hex" here is 1, as in bytea_output_options, but the two lists are
// separate settings with their own variables.
static const ConfigEnumOption xmlbinary_options[] = {
	{"base64", 0, false}, {"hex", 1, false}, {nullptr, 0, false},
};

// The first entry has the value 1 and the second 0. The boot value in the row is 1, "content", so
// a variable still at zero before the registry is initialised would read as "document".
static const ConfigEnumOption xmloption_options[] = {
	{"content", 1, false}, {"document", 0, false}, {nullptr, 0, false},
};

/* ---- Program variables ---- */

/* Read by error reporting before the registry exists: boot values here. */
int			log_min_messages = WARNING;
// Start value and the row's boot value in ConfigureNamesEnum are written separately and must be
// changed together. If they differed, messages sent before the registry is initialised would be
// filtered at another level than those after it.
int			client_min_messages = NOTICE;
// Shares server_message_level_options with log_min_messages, so "log" and "error" mean the same
// levels in both settings. The start value repeats the row's boot value, ERROR.
int			log_min_error_statement = ERROR;
// Its row uses the client list of levels and boots with LOG, the same value as here.
int			trace_recovery_messages = LOG;
// Starts as null although the row's boot value is an empty text, so a reader that runs before the
// registry is initialised has to accept null as well as "". The same holds for application_name
// and event_source below.
char	   *Log_line_prefix = nullptr;
// No row points at this variable. The setting log_destination stores its text in
// Log_destination_string, and assign_log_destination copies the bit mask worked out by
// check_log_destination into this one. Error reporting can then test a bit instead of parsing a
// list for each message. The start value is the mask for the boot text "stderr".
int			Log_destination = LOG_DESTINATION_STDERR;
// The start value matches the row, VQERROR_DEFAULT.
int			Log_error_verbosity = VQERROR_DEFAULT;
// Its text has passed check_application_name by the time the registry stores it, so bytes outside
// printable ASCII are already question marks.
char	   *application_name = nullptr;
// Null until the registry stores the row's boot text "Vortaq"; the setting can then change at
// server start only, since its context is VQC_VQMASTER.
char	   *event_source = nullptr;

// The variables from here on have no initialiser and so start as false, zero or null, as C++ does
// for static storage. That is not the boot value in many cases: enable_geqo, enableFsync and
// fullPageWrites boot as true. Code that can run before the registry is initialised must not take
// these values for the real defaults.
bool		enable_geqo;
// Can only end up false: check_bonjour refuses true.
bool		enable_bonjour;
bool		EnableSSL;
// False until the registry has set it, while the row's boot value is true. The row has context
// VQC_SIGHUP, so the value can change in a running server when the configuration is read again.
bool		enableFsync;
bool		ignore_checksum_failure;
bool		zero_damaged_pages;
bool		fullPageWrites;
bool		log_checkpoints;
bool		Log_connections;
bool		Log_disconnections;
// check_debug_assertions refuses true, so the stored value stays false through the registry.
bool		assert_enabled;
bool		restart_after_crash;
bool		log_duration;
bool		Debug_print_parse;
bool		Debug_print_rewritten;
bool		Debug_print_plan;
bool		Debug_pretty_print;
// This and the next two are the per-stage statistics; log_statement_stats is the total. The check
// hooks keep the total and the stages from being on together, and they read these variables to do
// so. Setting one of them directly, past the registry, would go round that rule.
bool		log_parser_stats;
bool		log_planner_stats;
bool		log_executor_stats;
bool		log_statement_stats;
bool		vqstat_track_activities;
bool		vqstat_track_counts;
bool		track_io_timing;
bool		update_process_title;
bool		autovacuum_start_daemon;
bool		Trace_notify;
bool		log_lock_waits;
bool		SQL_inheritance;
bool		Password_encryption;
bool		Transform_null_equals;
bool		Db_user_namespace;
// The defaults for new transactions. The settings for the running transaction are other rows,
// transaction_read_only and transaction_deferrable, bound to XactReadOnly and XactDeferrable and
// checked by their own hooks.
bool		DefaultXactReadOnly;
bool		DefaultXactDeferrable;
bool		check_function_bodies;
bool		Array_nulls;
bool		default_with_oids;
bool		Logging_collector;
bool		Log_truncate_on_rotation;
bool		trace_sort;
bool		escape_string_warning;
bool		standard_conforming_strings;
bool		synchronize_seqscans;
// Read by show_archive_command together with wal_level: the command is shown only when this is
// true and wal_level is above 0.
bool		XLogArchiveMode;
bool		EnableHotStandby;
bool		allowSystemTableMods;
bool		IgnoreSystemIndexes;
bool		quote_all_identifiers;

// In seconds, as CVF_UNIT_S in the row says. Values with a unit are stored as plain numbers, so
// the row's flag is the one place that tells the unit of the variable; a change of the flag means
// a change in the code that reads it.
int			XLogArchiveTimeout;
// In seconds, with INT_MAX / 1000000 = 2147 as the maximum. With that bound the delay can be
// turned into microseconds in an int: 2147 * 1000000 = 2147000000, still below INT_MAX.
int			PostAuthDelay;
int			default_statistics_target;
// In milliseconds; the boot value 1000 is one second. The minimum is 1, so the wait cannot be set
// to zero.
int			DeadlockTimeout;
// In milliseconds, like the next one. The boot value 30 * 1000 is half a minute, and -1 is inside
// the accepted range, so a reader must handle a negative value before using it as a time.
int			max_standby_archive_delay;
int			max_standby_streaming_delay;
// Also read by check_autovacuum_max_workers, which adds it to the proposed number of workers.
// check_max_connections does the reverse, so neither setting can be judged alone.
int			MaxConnections;
int			autovacuum_max_workers;	/* read by shared memory sizing */
// Counted in blocks, not bytes. With the block size of 8192 from the block_size row, the boot
// value 1024 is 8 MB and the minimum 16 is 128 kB.
int			NBuffers;
int			autovacuum_freeze_max_age;
int			autovacuum_multixact_freeze_max_age;
// Counted in blocks: 1024 at boot is 8 MB per session. It is the wanted size; NLocBuffer holds the
// size in use, and check_temp_buffers compares the two once the pool exists.
int			num_temp_buffers;
// A file mode, so the row writes it in octal: 0600, which is 384 in decimal. A value without the
// leading zero in a configuration file is a decimal number and gives other permission bits.
// show_log_file_mode prints it back in octal.
int			Log_file_mode;
/*
 * The memory budgets start at their boot values, so that a process that
 * never reads the configuration (a test child, a bootstrap helper) still
 * sorts and hashes within a budget the sort accepts.
 */
constexpr int kWorkMemBoot = 1024;
// In kB, so 16 MB. The row takes its boot value from this constant too, which keeps the value
// before and after the registry is initialised the same.
constexpr int kMaintenanceWorkMemBoot = 16384;
// In kB: 1024 is 1 MB. The row's maximum, INT_MAX / 1024 = 2097151, leaves room to turn kB into
// bytes in an int: 2097151 * 1024 = 2147482624. Many sorts and hash tables may each use this much
// at the same time, so it is not a limit for the whole query.
int			work_mem = kWorkMemBoot;
int			maintenance_work_mem = kMaintenanceWorkMemBoot;
// In kB, zero until the registry sets it. The boot value 100 is also the lowest value the row
// accepts. check_max_stack_depth can refuse a value inside the bounds, and assign_max_stack_depth
// is told of each accepted one.
int			max_stack_depth;
// In kB, with -1 for no limit. Zero is a real limit of nothing, so a test for "no limit" has to
// look for a negative value.
int			temp_file_limit;
// The three page costs are points that count against VacuumCostLimit. With the boot values, 200
// points are used up by 200 pages found in the cache (1 each), by 20 pages that had to be read (10
// each) or by 10 pages dirtied (20 each).
int			VacuumCostPageHit;
int			VacuumCostPageMiss;
int			VacuumCostPageDirty;
int			VacuumCostLimit;
// In milliseconds, at most 100. The boot value is 0, while autovacuum has its own delay with a
// boot value of 20.
int			VacuumCostDelay;
int			max_files_per_process;
int			max_prepared_xacts;
int			vacuum_defer_cleanup_age;
// In milliseconds; 0 turns the timeout off, so zero must not be taken as a time that has run out.
// LockTimeout follows the same rule.
int			StatementTimeout;
int			LockTimeout;
// In seconds, unlike the two timeouts above, and between 1 and 600. There is no value that turns
// it off.
int			AuthenticationTimeout;
int			PreAuthDelay;
int			wal_keep_segments;
// Counted in log segments. With 2048 pages of 8192 bytes in a segment, each is 16 MB, so the boot
// value 3 stands for 48 MB of WAL.
int			CheckPointSegments;
int			CheckPointTimeout;
int			CheckPointWarning;
/*
 * wal_buffers starts at its boot value, -1: its check hook keeps a -1 as
 * long as the current value is -1, so that shared memory sizing picks the
 * size from the final shared_buffers rather than from its boot value.
 */
constexpr int kWalBuffersBoot = -1;
// Row and variable take the same constant. Were this left at zero, the current value would not be
// -1 when the check hook first runs, and the automatic size would be fixed too early. The unit is
// WAL blocks; the maximum INT_MAX / 8192 = 262143 keeps the size in bytes within an int.
int			XLOGbuffers = kWalBuffersBoot;
int			WalWriterDelay;
int			max_wal_senders;
int			wal_sender_timeout;
// In microseconds, while most delays near it are in milliseconds. Its row has no unit flag, so
// only the description there tells the unit. The maximum 100000 is a tenth of a second.
int			CommitDelay;
int			CommitSiblings;
// An offset that is added to the standard number of digits, not a number of digits itself. For a
// double DBL_DIG is 15, so the maximum 3 asks for 18 digits and 0 for the standard 15.
int			extra_float_digits;
// Zero does not mean off here: it logs all statements, and -1, the boot value, turns logging off.
// Log_autovacuum_min_duration and log_temp_files use the same two special values.
int			log_min_duration_statement;
int			Log_autovacuum_min_duration;
int			BgWriterDelay;
int			bgwriter_lru_maxpages;
// In minutes: 24 * 60 = 1440 is one day. The maximum INT_MAX / 60 = 35791394 lets code turn it
// into seconds without leaving the range of int.
int			Log_RotationAge;
// In kB, so 10 * 1024 is 10 MB. The maximum INT_MAX / 1024 gives room for the same number in
// bytes.
int			Log_RotationSize;
int			GinFuzzySearchLimit;
int			log_temp_files;
// In bytes, between 100 and 102400. It sets the size of a reserved area, which is why its row has
// a context that lets it change at server start only.
int			vqstat_track_activity_query_size;

// A fraction from 0.0 to 1.0; the boot value 0.1 has the planner expect a tenth of a cursor's rows
// to be fetched.
double		cursor_tuple_fraction;
double		bgwriter_lru_multiplier;
// A fraction of the checkpoint interval. With the boot value 0.5 and checkpoint_timeout at 300
// seconds, the writes are spread over about 150 seconds.
double		CheckPointCompletionTarget;

// The row limits it to 1 to 65535, the range of TCP ports without 0, so a value that came through
// the registry fits in 16 bits.
int			VqmasterPortNumber;
int			ReservedBackends;

// The text pointers from here on are null until the registry stores a value. Each is the storage
// of one row in ConfigureNamesString, so other code should change it through the registry: a
// direct write would skip the check and assign hooks and leave the record's source wrong.
char	   *XLogArchiveCommand;
char	   *default_tablespace;
char	   *temp_tablespaces;
char	   *shared_preload_libraries_string;
char	   *local_preload_libraries_string;
char	   *namespace_search_path;
// The text of the list as it was given, for showing it. The mask that decides where messages go is
// Log_destination.
char	   *Log_destination_string;
char	   *Log_directory;
char	   *Log_filename;
char	   *TSCurrentConfig;
char	   *SSLCipherSuites;
// Null here means that nobody named a directory, which is why the row's boot value is null and not
// an empty text. SelectConfigFiles reads the file first, then uses this if it is set and the
// configuration directory if not, and at the end stores the chosen directory back into the
// setting.
char	   *data_directory;
// Null until --config-file or SelectConfigFiles sets it. SelectConfigFiles stores the absolute
// path and then reads this variable again for its file test and its messages, so it depends on
// SetConfigOption updating the variable at once.
char	   *ConfigFileName;
// Null means that the file was not named, and then set_auth_file falls back to vq_hba.conf in the
// configuration directory. An empty boot text would be taken as a given path and block that
// fallback. IdentFileName works the same way with vq_ident.conf.
char	   *HbaFileName;
char	   *IdentFileName;
// May stay null for the whole life of the server, as the setting has no default path. That is the
// case for which check_canonical_path tests for null.
char	   *external_pid_file;
char	   *Dynamic_library_path;

// The enumerated settings are held in int because config_enum stores the number of the chosen
// option through an int pointer. The meaning of each number is in the option list of the row; the
// append_record function turns it back into a word when it writes the hand-over file.
int			backslash_quote;
int			bytea_output;
int			xmlbinary;
int			xmloption;
int			constraint_exclusion;
// The level for new transactions, as a number from isolation_level_options. The level of the
// running transaction is a string setting, transaction_isolation, with its own check and assign
// hooks.
int			DefaultXactIsoLevel;
int			IntervalStyle;
int			log_statement;
// assign_session_replication_role compares this with the new value, so it must still hold the old
// one when the hook runs.
int			SessionReplicationRole;
// Takes numbers from synchronous_commit_options, where "on" is 3. A test for equality with 1 would
// find "local", not "on".
int			synchronous_commit;
int			vqstat_track_functions;
int			wal_level;
int			sync_method;
// Multiplied by max_connections when the shared lock table is sized: 64 * 100 = 6400 objects with
// the boot values. It is an average for sizing, so one transaction may hold more.
int			max_locks_per_xact;
// Holds the value as it was set, with 0 for the system default. SHOW does not read this variable:
// show_tcp_keepalives_idle asks the connection. The next two settings are split the same way.
int			tcp_keepalives_idle;
int			tcp_keepalives_interval;
int			tcp_keepalives_count;
bool		lo_compat_privileges;

/* Read by the supervisor. */
bool		log_hostname;
// A comma-separated list in one text. The row's boot value "localhost" limits the server to local
// connections until the setting is changed.
char	   *ListenAddresses;

/* Settings of the SSL layer (libwq/libwq-be.h). */
int			ssl_renegotiation_limit;
// The certificate and key files have boot names, "server.crt" and "server.key"; the authority and
// revocation lists boot as empty text, which names no file. A test for null would therefore not
// tell whether the latter two were set.
char	   *ssl_cert_file;
char	   *ssl_key_file;
char	   *ssl_ca_file;
char	   *ssl_crl_file;

/* The freeze ages of VACUUM (commands/vacuum.h). */
int			vacuum_freeze_min_age;
// Boot value 150000000, below the 200000000 of autovacuum_freeze_max_age, so with the boot values
// a plain VACUUM reaches its scan of the whole table at a lower age than the one at which
// autovacuum steps in. Changing one of the two can turn that order round; the rows do not compare
// them.
int			vacuum_freeze_table_age;
// Counts multixact ids, not transaction ids, so it cannot be mixed with the two ages above. Its
// boot value is 5000000, a tenth of vacuum_freeze_min_age.
int			vacuum_multixact_freeze_min_age;
int			vacuum_multixact_freeze_table_age;

/* The genetic join search (optimizer/geqo.h). */
int			geqo_threshold;
// From 1 to 10, with 5 at boot. It matters for geqo_pool_size and geqo_generations when those are
// 0, since zero there asks for a value chosen by default.
int			geqo_effort;
int			geqo_pool_size;
int			geqo_generations;
// The accepted range is narrow, 1.5 to 2.0, and the boot value is its upper end. Before the
// registry is initialised the variable is 0.0, which lies outside that range.
double		Geqo_selection_bias;
double		Geqo_seed;

/* The settings of autovacuum's launcher and workers (vqmaster/autovacuum.h). */
int			autovacuum_naptime;
// A number of rows, while autovacuum_vac_scale is a fraction of the table. For a table with 1000
// rows the boot scale 0.2 stands for 200 rows, against 50 here.
int			autovacuum_vac_thresh;
int			autovacuum_anl_thresh;
double		autovacuum_vac_scale;
double		autovacuum_anl_scale;
// In milliseconds; -1 means to take vacuum_cost_delay. The boot value is 20, so autovacuum is
// slowed down by default although vacuum_cost_delay boots as 0.
int			autovacuum_vac_cost_delay;
// Boots as -1 and so follows vacuum_cost_limit, unlike the delay above, which has a value of its
// own. A reader has to resolve the -1 before counting with it.
int			autovacuum_vac_cost_limit;

/* Storage of settings that no other code reads by a program variable yet. */
namespace
{
// A row needs the address of a variable even if the value is just shown, so the rows for such
// settings point here. The unnamed namespace keeps the names local to this file; a setting that
// other code begins to read has to move out of it and be declared in a header.
bool		session_auth_is_superuser;
bool		autocommit;
bool		integer_datetimes;
// Stored and shown by the registry like any other setting; the row gives it no hooks.
bool		krb_caseins_users;
bool		data_checksums;

// Read by show_unix_socket_permissions, which prints it in octal: the boot value 0777 is 511 in
// decimal and would otherwise be shown as that.
int			Unix_socket_permissions;
// The row gives 0 as boot value, minimum and maximum, so no other value passes the bounds.
int			effective_io_concurrency;
// This and the other preset numbers have the same value as boot value, minimum and maximum, for
// example 100, 100, 100. The bounds thus refuse a change to another value, in addition to the
// context VQC_INTERNAL.
int			max_function_args;
int			max_index_keys;
int			max_identifier_length;
// In bytes, 8192. The two sizes next to it are counted in pages of this kind: a segment_size of
// 131072 pages is 1 GB for each disk file, and a wal_segment_size of 2048 WAL pages is 16 MB.
int			block_size;
int			segment_size;
int			wal_block_size;
int			wal_segment_size;
// The row spells this number out, while server_version takes its text from VQ_VERSION. A change of
// version has to touch both, or clients that compare the number and people who read the text see
// different versions.
int			server_version_num;

// Takes the value of the setting "seed" so that the row has a variable. The effect of setting it
// comes from assign_random_seed and the shown text from show_random_seed, not from this number.
double		phony_random_seed;

// Holds the name as text; assign_client_encoding is what puts an accepted encoding into effect.
// The log time zone, date style and time zone texts work in the same way with their own hooks.
char	   *client_encoding_string;
char	   *log_timezone_string;
char	   *datestyle_string;
char	   *vq_krb_server_keyfile;
char	   *vq_krb_srvname;
char	   *bonjour_name;
char	   *locale_collate;
char	   *locale_ctype;
char	   *locale_messages;
char	   *locale_monetary;
char	   *locale_numeric;
char	   *locale_time;
char	   *server_encoding_string;
char	   *server_version_string;
// Its row has a null boot value, so this can be null until a session user is set.
char	   *session_authorization_string;
char	   *syslog_ident_str;
char	   *timezone_string;
// Null until a set is named, which SelectConfigFiles does with "Default" at a low-ranking source.
// The table of abbreviations itself is carried by the extra pointer of the hooks, not by this
// text.
char	   *timezone_abbreviations_string;
// The level as text, with "default" at boot, which is not one of the words in
// isolation_level_options. The hooks named in the row have to deal with that word.
char	   *XactIsoLevel_string;
char	   *Unix_socket_group;
char	   *Unix_socket_directories;
// The text as it was set. The paths that the statistics code opens are built from it by
// assign_vqstat_temp_directory, so writing to this variable alone would not move any file.
char	   *vqstat_temp_directory;

// Enumerated, so it is an int as well. Zero, the value of "none", is both its start value and the
// row's boot value.
int			syslog_facility;
}

/* ---- Hooks of the table itself ---- */

namespace
{

// A check hook returns false to refuse the proposed value, and the stored setting then stays as it
// was. newval points at the proposal, which a hook may also alter; extra can carry a prepared
// result to the assign hook and is left alone here.
bool
check_bonjour(bool *newval, void **extra, GucSource source)
{
	// False has to pass, since it is the boot value and also what a configuration file may say
	// explicitly.
	if (*newval)
	{
		// Replaces the general message for a refused value, so that the user learns that the build
		// is the reason and not the spelling of the value.
		GUC_check_errmsg("Bonjour is not supported by this build");
		return false;
	}
	return true;
}

// Accepts both values, so whether SSL can really be started is not decided here. The hook stays as
// the place to refuse true.
bool
check_ssl(bool *newval, void **extra, GucSource source)
{
	return true;
}

// Same rule as check_bonjour: false passes and true is refused with the reason.
bool
check_debug_assertions(bool *newval, void **extra, GucSource source)
{
	// The row has context VQC_USERSET, so this can be reached from a plain SET in a session as
	// well as from the configuration file.
	if (*newval)
	{
		GUC_check_errmsg("assertion checking is not supported by this build");
		return false;
	}
	return true;
}

/* The per-stage statistics and the whole-statement statistics exclude each other. */
bool
check_stage_log_stats(bool *newval, void **extra, GucSource source)
{
	// Shared by the parser, planner and executor rows; it needs no knowledge of which of them is
	// being set, because the three may be on together. Turning a stage off passes whatever the
	// total is, so a session can get out of either state. To go from the total to a stage,
	// log_statement_stats has to be turned off first.
	if (*newval && log_statement_stats)
	{
		// Sets the detail line and leaves the main message to the caller, which knows the name of
		// the setting; this hook serves three.
		GUC_check_errdetail("Cannot enable parameter when \"log_statement_stats\" is true.");
		return false;
	}
	return true;
}

// The other half of the rule in check_stage_log_stats. Both halves are needed: each setting is
// checked only when it is itself changed.
bool
check_log_stats(bool *newval, void **extra, GucSource source)
{
	// One stage is enough to refuse the total. With log_parser_stats on, for example, setting
	// log_statement_stats to true fails, while setting it to false passes without looking at the
	// stages.
	if (*newval && (log_parser_stats || log_planner_stats || log_executor_stats))
	{
		GUC_check_errdetail("Cannot enable \"log_statement_stats\" when "
							"\"log_parser_stats\", \"log_planner_stats\", "
							"or \"log_executor_stats\" is true.");
		return false;
	}
	return true;
}

// Old clients send SET AUTOCOMMIT TO ON, and that must succeed without any effect. Turning it off
// would promise a behaviour that the server does not have, so that is an error.
bool
check_autocommit(bool *newval, void **extra, GucSource source)
{
	if (!*newval)
	{
		// Gives the refusal the error code for an unsupported feature in place of the one for an
		// invalid value, so a client can tell the two cases apart.
		GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
		GUC_check_errmsg("SET AUTOCOMMIT TO OFF is no longer supported");
		return false;
	}
	return true;
}

/* The local buffer pool is sized once, when the first temporary table is touched. */
bool
check_temp_buffers(int *newval, void **extra, GucSource source)
{
	// NLocBuffer is 0 while no pool exists, and any size inside the row's bounds passes then.
	// Later the size in use is still accepted: with a pool of 1024 buffers, setting 1024 again
	// succeeds and 2048 is refused. Without that case, applying an unchanged setting a second time
	// would fail.
	if (NLocBuffer != 0 && NLocBuffer != *newval)
	{
		// Explains a refusal that otherwise looks odd, as the same value would have been accepted
		// earlier in the session.
		GUC_check_errdetail("\"temp_buffers\" cannot be changed after any temporary "
							"tables have been accessed in the session.");
		return false;
	}
	return true;
}

/* Every process slot of shared memory must stay addressable (at most 2^23 - 1). */
constexpr int64 MAX_BACKENDS = 0x7fffff;

// The row's own maximum is MAX_BACKENDS for this setting alone. This hook checks the sum of all
// users of process slots, which the bounds of a single row cannot express.
bool
check_max_connections(int *newval, void **extra, GucSource source)
{
	// The sum is built in int64 because each int may be near its limit. The setting being changed
	// comes from newval, as MaxConnections still holds the old value. With 3 autovacuum workers
	// and no background workers, 8388603 + 3 + 1 = 8388607 just passes and 8388604 is refused.
	// While the registry hands out boot values the other variable may still be 0, which makes the
	// sum smaller and so cannot cause a false refusal.
	return int64(*newval) + autovacuum_max_workers + 1 + GetNumShmemAttachedBgworkers() <=
		MAX_BACKENDS;
}

// The same sum as check_max_connections with the roles exchanged. A new kind of process slot has
// to be added to both, or the limit would depend on which setting was changed last.
bool
check_autovacuum_max_workers(int *newval, void **extra, GucSource source)
{
	// Here newval stands for the workers and MaxConnections is read as stored. When both settings
	// are raised, the one that is set second is checked against the new value of the first.
	return int64(MaxConnections) + *newval + 1 + GetNumShmemAttachedBgworkers() <=
		MAX_BACKENDS;
}

/* Prefetching is not available on this platform; the setting stays 0. */
bool
check_effective_io_concurrency(int *newval, void **extra, GucSource source)
{
	// Nothing is left to refuse: the row's bounds of 0 and 0 already limit the value.
	return true;
}

// Has nothing to apply, since the value cannot differ from 0.
void
assign_effective_io_concurrency(int newval, void *extra)
{
}

// Turns a mode into the form in which it is usually written: 384 becomes "0600" and 0 becomes
// "0000". The result is a static buffer that the next call overwrites, so a caller has to copy it
// before it shows another mode.
const char *
show_octal_mode(int mode)
{
	// Twelve bytes hold the longest case: a 32-bit number has at most 11 octal digits, and the
	// closing NUL makes 12.
	static char buf[12];

	// The format pads to four digits, and the leading zero has a use: the text can be copied into
	// a configuration file and is read as octal again.
	vq_snprintf(buf, sizeof buf, "%04o", mode);
	return buf;
}

// A show hook takes no argument, so it reads the variable itself and needs one function for each
// setting.
const char *
show_unix_socket_permissions(void)
{
	return show_octal_mode(Unix_socket_permissions);
}

// Uses the same static buffer as show_unix_socket_permissions, so the text of one is lost when the
// other is shown.
const char *
show_log_file_mode(void)
{
	return show_octal_mode(Log_file_mode);
}

// Passes the new value on to the socket of the connection. The result is dropped because an assign
// hook has no way to refuse a value; what really took effect can be seen through the matching show
// hook.
void
assign_tcp_keepalives_idle(int newval, void *extra)
{
	(void) wq_setkeepalivesidle(newval, MyProcPort);
}

// Works on MyProcPort like the idle time above, so it affects just the connection of this process.
void
assign_tcp_keepalives_interval(int newval, void *extra)
{
	(void) wq_setkeepalivesinterval(newval, MyProcPort);
}

// A number of lost probes, not a time, which is why its row has no unit flag.
void
assign_tcp_keepalives_count(int newval, void *extra)
{
	(void) wq_setkeepalivescount(newval, MyProcPort);
}

// Shared by the three keepalive show hooks. The static buffer belongs to this function and is
// overwritten by each call; it is separate from the one in show_octal_mode.
const char *
show_int_value(int value)
{
	// Enough for any 32-bit int: "-2147483648" takes 11 characters and a NUL.
	static char buf[16];

	vq_snprintf(buf, sizeof buf, "%d", value);
	return buf;
}

// Asks the connection for its value instead of printing tcp_keepalives_idle, so the text shown can
// differ from what was set, for instance after a 0, which asks for the system default.
const char *
show_tcp_keepalives_idle(void)
{
	return show_int_value(wq_getkeepalivesidle(MyProcPort));
}

// Reads back through the connection, for the same reason as the idle time.
const char *
show_tcp_keepalives_interval(void)
{
	return show_int_value(wq_getkeepalivesinterval(MyProcPort));
}

// Completes the three; the assign and show hooks of a setting must talk to the same connection,
// and both use MyProcPort.
const char *
show_tcp_keepalives_count(void)
{
	return show_int_value(wq_getkeepalivescount(MyProcPort));
}

// Turns the list into a bit mask once, when the setting is checked, and hands it to
// assign_log_destination through extra. All that can fail happens here, so the assign step is a
// plain copy. "stderr,csvlog" gives the two bits joined, and a word given twice sets its bit once.
bool
check_log_destination(char **newval, void **extra, GucSource source)
{
	// The split works on a copy, so the text in newval, which the registry keeps and shows, stays
	// as the user wrote it.
	char	   *rawstring = pstrdup(*newval);
	List	   *elemlist;
	// Starts with no bit set. A list without any element would leave it 0, which means no
	// destination at all.
	int			newlogdest = 0;

	// Fails on a text that is not a well-formed list. The words themselves are judged further
	// down, which is why there are two different detail messages.
	if (!SplitIdentifierString(rawstring, ',', &elemlist))
	{
		GUC_check_errdetail("List syntax is invalid.");
		pfree(rawstring);
		// The list is released on the failure path too, so this depends on the split setting
		// elemlist even when it returns false.
		list_free(elemlist);
		return false;
	}

	ListElement *cell;

	foreach(cell, elemlist)
	{
		const char *tok = static_cast<const char *>(lfirst(cell));

		// Words are compared without regard to case, so "STDERR" and "stderr" are the same. A new
		// destination needs a branch here, a bit of its own and a mention in the description of
		// the log_destination row.
		if (vq_strcasecmp(tok, "stderr") == 0)
			newlogdest |= LOG_DESTINATION_STDERR;
		else if (vq_strcasecmp(tok, "csvlog") == 0)
			newlogdest |= LOG_DESTINATION_CSVLOG;
		else if (vq_strcasecmp(tok, "eventlog") == 0)
			newlogdest |= LOG_DESTINATION_EVENTLOG;
		else
		{
			// The message has to be set before the copy and the list are released, because tok
			// came out of them.
			GUC_check_errdetail("Unrecognized key word: \"%s\".", tok);
			// Each way out of the function releases the copy and the list; an added return has to
			// do the same.
			pfree(rawstring);
			list_free(elemlist);
			return false;
		}
	}
	pfree(rawstring);
	list_free(elemlist);

	// Allocated with guc_malloc and not palloc because the registry keeps the pointer along with
	// the value, longer than the memory of the current statement lasts. It comes after the last
	// refusal, so no failure path has to free it.
	int		   *myextra = static_cast<int *>(guc_malloc(ERROR, sizeof(int)));

	*myextra = newlogdest;
	*extra = myextra;
	return true;
}

// Runs after the value was accepted and must not fail, so it does no parsing. The text in newval
// is ignored; the registry stores it in Log_destination_string.
void
assign_log_destination(const char *newval, void *extra)
{
	// There is no test for null, because check_log_destination sets extra on each path that
	// returns true. If that hook ever accepts a value without setting it, this line has to change
	// as well.
	Log_destination = *static_cast<int *>(extra);
}

/* Only the facility "none" is offered, and the ident is taken from event_source. */
void
assign_syslog_facility(int newval, void *extra)
{
}

// Does nothing, so a change of syslog_ident is stored and shown but has no other effect here.
void
assign_syslog_ident(const char *newval, void *extra)
{
}

void
assign_session_replication_role(int newval, void *extra)
{
	/* Cached plans may depend on which triggers and rules fire. */
	if (SessionReplicationRole != newval)
		ResetPlanCache();
}

/* Paths are stored in canonical form, so that later comparisons hold. */
bool
check_canonical_path(char **newval, void **extra, GucSource source)
{
	// Rewrites the text in place, so the registry stores and shows the cleaned path and not the
	// one typed in. Null is let through for external_pid_file, whose boot value is none;
	// log_directory and stats_temp_directory boot with a text.
	if (*newval != nullptr)
		canonicalize_path(*newval);
	return true;
}

// Loads the whole set while the value can still be refused, and passes the finished table through
// extra. A name that cannot be loaded then leaves the old abbreviations in force.
bool
check_timezone_abbreviations(char **newval, void **extra, GucSource source)
{
	/* The boot value is none: nothing to load until a set is named. */
	if (*newval == nullptr)
		return true;

	// The name is the setting's value, "Default" for example, as SelectConfigFiles sets it when no
	// stronger source has chosen another.
	ZoneAbbrevTable *table = load_tzoffsets(*newval);

	// A failed load refuses the setting and leaves extra unset; no message is added at this point.
	if (table == nullptr)
		return false;
	*extra = table;
	// The table now belongs to the setting's extra data, from which the assign hook installs it.
	return true;
}

void
assign_timezone_abbreviations(const char *newval, void *extra)
{
	// extra is null when the boot value of none is assigned, as the check hook returns early then.
	// The table installed before, if there is one, stays in use in that case.
	if (extra != nullptr)
		InstallTimeZoneAbbrevs(static_cast<ZoneAbbrevTable *>(extra));
}

// Shows the command when archiving can run: archive_mode is on and wal_level is above "minimal".
// With archive_mode on and wal_level at 0 the text is "(disabled)", even if a command is set, so
// the shown text is not proof that archive_command is empty.
const char *
show_archive_command(void)
{
	if (XLogArchiveMode && wal_level > 0)
		return XLogArchiveCommand;
	// Covers both reasons, archive_mode off and a wal_level that is too low. An enabled but empty
	// command is shown as an empty text instead.
	return "(disabled)";
}

/* The name goes into logs and the statistics view: printable ASCII only. */
bool
check_application_name(char **newval, void **extra, GucSource source)
{
	// Reads the text without a test for null: the row's boot value is an empty text, not none. An
	// empty text ends the loop at once.
	for (char *p = *newval; *p != '\0'; p++)
	{
		if (*p < 32 || *p > 126)
			*p = '?';
	}
	// The name is cleaned and not refused, so a client with an unusual name can still connect.
	return true;
}

// Passes the cleaned name to the statistics, since check_application_name has already changed the
// text that arrives here.
void
assign_application_name(const char *newval, void *extra)
{
	vqstat_report_appname(newval);
}

/* Replaces one statistics path, freeing the previous string. */
void
replace_stat_path(char **slot, const char *dir, const char *suffix)
{
	// The 1 is for the closing NUL. With the boot directory "vq_stat_tmp" (11 characters) and
	// "/global.stat" (12), the length is 24.
	size_t		len = strlen(dir) + strlen(suffix) + 1;
	// The new string is allocated before the old one is released, so a failed allocation leaves
	// the slot pointing at a valid path.
	char	   *path = static_cast<char *>(guc_malloc(ERROR, len));

	vq_snprintf(path, len, "%s%s", dir, suffix);
	// The slot has to be null or hold memory that free accepts, such as a string from an earlier
	// call. A slot that started out pointing at a string literal would break here.
	free(*slot);
	*slot = path;
}

// Builds the three paths from the one setting, so the directory and the two file names in it
// change together. They are copies: the text in newval is not kept by the slots.
void
assign_vqstat_temp_directory(const char *newval, void *extra)
{
	// The empty suffix makes a plain copy of the directory name, through the same code that frees
	// the old string.
	replace_stat_path(&vqstat_stat_directory, newval, "");
	// The temporary file lies in the same directory as the final one below, since both are built
	// from newval.
	replace_stat_path(&vqstat_stat_tmpname, newval, "/global.tmp");
	replace_stat_path(&vqstat_stat_filename, newval, "/global.stat");
}

}								/* namespace */

/* ---- The tables ---- */

ConfigBoolVariable ConfigureNamesBool[] = {
	{{"enable_seqscan", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of sequential-scan plans.")},
	 &enable_seqscan, true},
	{{"enable_indexscan", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of index-scan plans.")},
	 &enable_indexscan, true},
	{{"enable_indexonlyscan", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of index-only-scan plans.")},
	 &enable_indexonlyscan, true},
	{{"enable_bitmapscan", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of bitmap-scan plans.")},
	 &enable_bitmapscan, true},
	{{"enable_tidscan", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of TID scan plans.")},
	 &enable_tidscan, true},
	{{"enable_sort", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of explicit sort steps.")},
	 &enable_sort, true},
	{{"enable_hashagg", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of hashed aggregation plans.")},
	 &enable_hashagg, true},
	{{"enable_material", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of materialization.")},
	 &enable_material, true},
	{{"enable_nestloop", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of nested-loop join plans.")},
	 &enable_nestloop, true},
	{{"enable_mergejoin", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of merge join plans.")},
	 &enable_mergejoin, true},
	{{"enable_hashjoin", VQC_USERSET, QUERY_TUNING_METHOD,
	  gettext_noop("Enables the planner's use of hash join plans.")},
	 &enable_hashjoin, true},
	{{"geqo", VQC_USERSET, QUERY_TUNING_GEQO,
	  gettext_noop("Enables genetic query optimization."),
	  gettext_noop("This algorithm attempts to do planning without exhaustive searching.")},
	 &enable_geqo, true},
	{{"is_superuser", VQC_INTERNAL, UNGROUPED,
	  gettext_noop("Shows whether the current user is a superuser."), nullptr,
	  CVF_NO_SHOW_ALL | CVF_NO_RESET_ALL | CVF_REPORT | CVF_UNLISTED | CVF_NO_FILE},
	 &session_auth_is_superuser, false},
	{{"bonjour", VQC_VQMASTER, CONN_AUTH_SETTINGS,
	  gettext_noop("Enables advertising the server via Bonjour.")},
	 &enable_bonjour, false, check_bonjour},
	{{"ssl", VQC_VQMASTER, CONN_AUTH_SECURITY, gettext_noop("Enables SSL connections.")},
	 &EnableSSL, false, check_ssl},
	{{"fsync", VQC_SIGHUP, WAL_SETTINGS,
	  gettext_noop("Forces synchronization of updates to disk."),
	  gettext_noop("The server will use the fsync() system call in several places to make "
				   "sure that updates are physically written to disk. This ensures that a "
				   "database cluster will recover to a consistent state after an operating "
				   "system or hardware crash.")},
	 &enableFsync, true},
	{{"ignore_checksum_failure", VQC_SUSET, DEVELOPER_OPTIONS,
	  gettext_noop("Continues processing after a checksum failure."),
	  gettext_noop("Detection of a checksum failure normally causes an error to be reported, "
				   "aborting the current transaction. Setting this to true reports a "
				   "warning instead and continues processing; this can lead to crashes or "
				   "spreading of damaged data."),
	  CVF_UNLISTED},
	 &ignore_checksum_failure, false},
	{{"zero_damaged_pages", VQC_SUSET, DEVELOPER_OPTIONS,
	  gettext_noop("Continues processing past damaged page headers."),
	  gettext_noop("Detection of a damaged page header normally causes an error to be "
				   "reported, aborting the current transaction. Setting this to true zeroes "
				   "the damaged page in memory and continues processing; the rows on that "
				   "page are lost."),
	  CVF_UNLISTED},
	 &zero_damaged_pages, false},
	{{"full_page_writes", VQC_SIGHUP, WAL_SETTINGS,
	  gettext_noop("Writes full pages to WAL when first modified after a checkpoint."),
	  gettext_noop("A page write in process during an operating system crash might be only "
				   "partially written to disk. During recovery, the row changes stored in "
				   "WAL are not enough to recover. This option writes pages when first "
				   "modified after a checkpoint to WAL so full recovery is possible.")},
	 &fullPageWrites, true},
	{{"log_checkpoints", VQC_SIGHUP, LOGGING_WHAT,
	  gettext_noop("Logs each checkpoint.")},
	 &log_checkpoints, false},
	{{"log_connections", VQC_BACKEND, LOGGING_WHAT,
	  gettext_noop("Logs each successful connection.")},
	 &Log_connections, false},
	{{"log_disconnections", VQC_BACKEND, LOGGING_WHAT,
	  gettext_noop("Logs end of a session, including duration.")},
	 &Log_disconnections, false},
	{{"debug_assertions", VQC_USERSET, DEVELOPER_OPTIONS,
	  gettext_noop("Turns on various assertion checks."),
	  gettext_noop("This is a debugging aid."), CVF_UNLISTED},
	 &assert_enabled, false, check_debug_assertions},
	{{"exit_on_error", VQC_USERSET, ERROR_HANDLING_OPTIONS,
	  gettext_noop("Terminates the session on any error.")},
	 &ExitOnAnyError, false},
	{{"restart_after_crash", VQC_SIGHUP, ERROR_HANDLING_OPTIONS,
	  gettext_noop("Reinitializes the server after a backend crash.")},
	 &restart_after_crash, true},
	{{"log_duration", VQC_SUSET, LOGGING_WHAT,
	  gettext_noop("Logs the duration of each completed SQL statement.")},
	 &log_duration, false},
	{{"debug_print_parse", VQC_USERSET, LOGGING_WHAT,
	  gettext_noop("Logs each query's parse tree.")},
	 &Debug_print_parse, false},
	{{"debug_print_rewritten", VQC_USERSET, LOGGING_WHAT,
	  gettext_noop("Logs each query's rewritten parse tree.")},
	 &Debug_print_rewritten, false},
	{{"debug_print_plan", VQC_USERSET, LOGGING_WHAT,
	  gettext_noop("Logs each query's execution plan.")},
	 &Debug_print_plan, false},
	{{"debug_pretty_print", VQC_USERSET, LOGGING_WHAT,
	  gettext_noop("Indents parse and plan tree displays.")},
	 &Debug_pretty_print, true},
	{{"log_parser_stats", VQC_SUSET, STATS_MONITORING,
	  gettext_noop("Writes parser performance statistics to the server log.")},
	 &log_parser_stats, false, check_stage_log_stats},
	{{"log_planner_stats", VQC_SUSET, STATS_MONITORING,
	  gettext_noop("Writes planner performance statistics to the server log.")},
	 &log_planner_stats, false, check_stage_log_stats},
	{{"log_executor_stats", VQC_SUSET, STATS_MONITORING,
	  gettext_noop("Writes executor performance statistics to the server log.")},
	 &log_executor_stats, false, check_stage_log_stats},
	{{"log_statement_stats", VQC_SUSET, STATS_MONITORING,
	  gettext_noop("Writes cumulative performance statistics to the server log.")},
	 &log_statement_stats, false, check_log_stats},
	{{"track_activities", VQC_SUSET, STATS_COLLECTOR,
	  gettext_noop("Collects information about executing commands."),
	  gettext_noop("Enables the collection of information on the currently executing command "
				   "of each session, along with the time at which that command began "
				   "execution.")},
	 &vqstat_track_activities, true},
	{{"track_counts", VQC_SUSET, STATS_COLLECTOR,
	  gettext_noop("Collects statistics on database activity.")},
	 &vqstat_track_counts, true},
	{{"track_io_timing", VQC_SUSET, STATS_COLLECTOR,
	  gettext_noop("Collects timing statistics for database I/O activity.")},
	 &track_io_timing, false},
	{{"update_process_title", VQC_SUSET, STATS_COLLECTOR,
	  gettext_noop("Updates the process title to show the active SQL command."),
	  gettext_noop("Enables updating of the process title every time a new SQL command is "
				   "received by the server.")},
	 &update_process_title, true},
	{{"autovacuum", VQC_SIGHUP, AUTOVACUUM,
	  gettext_noop("Starts the autovacuum subprocess.")},
	 &autovacuum_start_daemon, true},
	{{"trace_notify", VQC_USERSET, DEVELOPER_OPTIONS,
	  gettext_noop("Generates debugging output for LISTEN and NOTIFY."), nullptr,
	  CVF_UNLISTED},
	 &Trace_notify, false},
	{{"log_lock_waits", VQC_SUSET, LOGGING_WHAT,
	  gettext_noop("Logs long lock waits.")},
	 &log_lock_waits, false},
	{{"log_hostname", VQC_SIGHUP, LOGGING_WHAT,
	  gettext_noop("Logs the host name in the connection logs."),
	  gettext_noop("By default, connection logs only show the IP address of the connecting "
				   "host. If you want them to show the host name you can turn this on, but "
				   "depending on your host name resolution setup it might impose a "
				   "non-negligible performance penalty.")},
	 &log_hostname, false},
	{{"sql_inheritance", VQC_USERSET, COMPAT_OPTIONS_PREVIOUS,
	  gettext_noop("Causes subtables to be included by default in various commands.")},
	 &SQL_inheritance, true},
	{{"password_encryption", VQC_USERSET, CONN_AUTH_SECURITY,
	  gettext_noop("Encrypts passwords."),
	  gettext_noop("When a password is specified in CREATE USER or ALTER USER without writing "
				   "either ENCRYPTED or UNENCRYPTED, this parameter determines whether the "
				   "password is to be encrypted.")},
	 &Password_encryption, true},
	{{"transform_null_equals", VQC_USERSET, COMPAT_OPTIONS_CLIENT,
	  gettext_noop("Treats \"expr=NULL\" as \"expr IS NULL\"."),
	  gettext_noop("When turned on, expressions of the form expr = NULL (or NULL = expr) are "
				   "treated as expr IS NULL, that is, they return true if expr evaluates to "
				   "the null value, and false otherwise. The correct behavior of expr = NULL "
				   "is to always return null (unknown).")},
	 &Transform_null_equals, false},
	{{"db_user_namespace", VQC_SIGHUP, CONN_AUTH_SECURITY,
	  gettext_noop("Enables per-database user names.")},
	 &Db_user_namespace, false},
	{{"autocommit", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("This parameter doesn't do anything."),
	  gettext_noop("It's just here so that we won't choke on SET AUTOCOMMIT TO ON from "
				   "older clients."),
	  CVF_NO_SHOW_ALL | CVF_UNLISTED},
	 &autocommit, true, check_autocommit},
	{{"default_transaction_read_only", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the default read-only status of new transactions.")},
	 &DefaultXactReadOnly, false},
	{{"transaction_read_only", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the current transaction's read-only status."), nullptr,
	  CVF_NO_RESET_ALL | CVF_UNLISTED | CVF_NO_FILE},
	 &XactReadOnly, false, check_transaction_read_only},
	{{"default_transaction_deferrable", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the default deferrable status of new transactions.")},
	 &DefaultXactDeferrable, false},
	{{"transaction_deferrable", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Whether to defer a read-only serializable transaction until it can be "
				   "executed with no possible serialization failures."),
	  nullptr, CVF_NO_RESET_ALL | CVF_UNLISTED | CVF_NO_FILE},
	 &XactDeferrable, false, check_transaction_deferrable},
	{{"check_function_bodies", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Checks function bodies during CREATE FUNCTION.")},
	 &check_function_bodies, true},
	{{"array_nulls", VQC_USERSET, COMPAT_OPTIONS_PREVIOUS,
	  gettext_noop("Enables input of NULL elements in arrays."),
	  gettext_noop("When turned on, unquoted NULL in an array input value means a null "
				   "value; otherwise it is taken literally.")},
	 &Array_nulls, true},
	{{"default_with_oids", VQC_USERSET, COMPAT_OPTIONS_PREVIOUS,
	  gettext_noop("Creates new tables with OIDs by default.")},
	 &default_with_oids, false},
	{{"logging_collector", VQC_VQMASTER, LOGGING_WHERE,
	  gettext_noop("Starts a subprocess to capture stderr output and/or csvlogs into log "
				   "files.")},
	 &Logging_collector, false},
	{{"log_truncate_on_rotation", VQC_SIGHUP, LOGGING_WHERE,
	  gettext_noop("Truncates existing log files of same name during log rotation.")},
	 &Log_truncate_on_rotation, false},
	{{"trace_sort", VQC_USERSET, DEVELOPER_OPTIONS,
	  gettext_noop("Emits information about resource usage in sorting."), nullptr,
	  CVF_UNLISTED},
	 &trace_sort, false},
	{{"integer_datetimes", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Datetimes are integer based."), nullptr,
	  CVF_REPORT | CVF_UNLISTED | CVF_NO_FILE},
	 &integer_datetimes, true},
	{{"krb_caseins_users", VQC_SIGHUP, CONN_AUTH_SECURITY,
	  gettext_noop("Sets whether Kerberos and GSSAPI user names should be treated as "
				   "case-insensitive.")},
	 &krb_caseins_users, false},
	{{"escape_string_warning", VQC_USERSET, COMPAT_OPTIONS_PREVIOUS,
	  gettext_noop("Warns about backslash escapes in ordinary string literals.")},
	 &escape_string_warning, true},
	{{"standard_conforming_strings", VQC_USERSET, COMPAT_OPTIONS_PREVIOUS,
	  gettext_noop("Causes '...' strings to treat backslashes literally."), nullptr,
	  CVF_REPORT},
	 &standard_conforming_strings, true},
	{{"synchronize_seqscans", VQC_USERSET, COMPAT_OPTIONS_PREVIOUS,
	  gettext_noop("Enable synchronized sequential scans.")},
	 &synchronize_seqscans, true},
	{{"archive_mode", VQC_VQMASTER, WAL_ARCHIVING,
	  gettext_noop("Allows archiving of WAL files using archive_command.")},
	 &XLogArchiveMode, false},
	{{"hot_standby", VQC_VQMASTER, REPLICATION_STANDBY,
	  gettext_noop("Allows connections and queries during recovery.")},
	 &EnableHotStandby, false},
	{{"hot_standby_feedback", VQC_SIGHUP, REPLICATION_STANDBY,
	  gettext_noop("Allows feedback from a hot standby to the primary that will avoid query "
				   "conflicts.")},
	 &hot_standby_feedback, false},
	{{"allow_system_table_mods", VQC_VQMASTER, DEVELOPER_OPTIONS,
	  gettext_noop("Allows modifications of the structure of system tables."), nullptr,
	  CVF_UNLISTED},
	 &allowSystemTableMods, false},
	{{"ignore_system_indexes", VQC_BACKEND, DEVELOPER_OPTIONS,
	  gettext_noop("Disables reading from system indexes."),
	  gettext_noop("It does not prevent updating the indexes, so it is safe to use. The "
				   "worst consequence is slowness."),
	  CVF_UNLISTED},
	 &IgnoreSystemIndexes, false},
	{{"lo_compat_privileges", VQC_SUSET, COMPAT_OPTIONS_PREVIOUS,
	  gettext_noop("Enables backward compatibility mode for privilege checks on large "
				   "objects."),
	  gettext_noop("Skips privilege checks when reading or modifying large objects, for "
				   "compatibility with older releases.")},
	 &lo_compat_privileges, false},
	{{"quote_all_identifiers", VQC_USERSET, COMPAT_OPTIONS_PREVIOUS,
	  gettext_noop("When generating SQL fragments, quotes all identifiers.")},
	 &quote_all_identifiers, false},
	{{"data_checksums", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Shows whether data checksums are turned on for this cluster."), nullptr,
	  CVF_UNLISTED | CVF_NO_FILE},
	 &data_checksums, false},
	{{nullptr}},
};

// After the braces with name, context, group, texts and flags, a row gives the variable, boot
// value, minimum, maximum and then the check, assign and show hooks. Hooks that are left out
// become null; to give just a show hook, write nullptr for the two before it, as log_file_mode
// does. Bounds such as INT_MAX / 1024 leave room to convert the value to a smaller unit. Boot
// values must lie inside the bounds. The row with a null name ends the table and has to stay last.
ConfigIntVariable ConfigureNamesInt[] = {
	{{"archive_timeout", VQC_SIGHUP, WAL_ARCHIVING,
	  gettext_noop("Forces a switch to the next xlog file if a new file has not been started "
				   "within N seconds."),
	  nullptr, CVF_UNIT_S},
	 &XLogArchiveTimeout, 0, 0, INT_MAX / 2},
	{{"post_auth_delay", VQC_BACKEND, DEVELOPER_OPTIONS,
	  gettext_noop("Waits N seconds on connection startup after authentication."),
	  gettext_noop("This allows attaching a debugger to the process."),
	  CVF_UNLISTED | CVF_UNIT_S},
	 &PostAuthDelay, 0, 0, INT_MAX / 1000000},
	{{"default_statistics_target", VQC_USERSET, QUERY_TUNING_OTHER,
	  gettext_noop("Sets the default statistics target."),
	  gettext_noop("This applies to table columns that have not had a column-specific target "
				   "set via ALTER TABLE SET STATISTICS.")},
	 &default_statistics_target, 100, 1, 10000},
	{{"from_collapse_limit", VQC_USERSET, QUERY_TUNING_OTHER,
	  gettext_noop("Sets the FROM-list size beyond which subqueries are not collapsed."),
	  gettext_noop("The planner will merge subqueries into upper queries if the resulting "
				   "FROM list would have no more than this many items.")},
	 &from_collapse_limit, 8, 1, INT_MAX},
	{{"join_collapse_limit", VQC_USERSET, QUERY_TUNING_OTHER,
	  gettext_noop("Sets the FROM-list size beyond which JOIN constructs are not flattened."),
	  gettext_noop("The planner will flatten explicit JOIN constructs into lists of FROM "
				   "items whenever a list of no more than this many items would result.")},
	 &join_collapse_limit, 8, 1, INT_MAX},
	{{"geqo_threshold", VQC_USERSET, QUERY_TUNING_GEQO,
	  gettext_noop("Sets the threshold of FROM items beyond which GEQO is used.")},
	 &geqo_threshold, 12, 2, INT_MAX},
	{{"geqo_effort", VQC_USERSET, QUERY_TUNING_GEQO,
	  gettext_noop("GEQO: effort is used to set the default for other GEQO parameters.")},
	 &geqo_effort, 5, 1, 10},
	{{"geqo_pool_size", VQC_USERSET, QUERY_TUNING_GEQO,
	  gettext_noop("GEQO: number of individuals in the population."),
	  gettext_noop("Zero selects a suitable default value.")},
	 &geqo_pool_size, 0, 0, INT_MAX},
	{{"geqo_generations", VQC_USERSET, QUERY_TUNING_GEQO,
	  gettext_noop("GEQO: number of iterations of the algorithm."),
	  gettext_noop("Zero selects a suitable default value.")},
	 &geqo_generations, 0, 0, INT_MAX},
	{{"deadlock_timeout", VQC_SUSET, LOCK_MANAGEMENT,
	  gettext_noop("Sets the time to wait on a lock before checking for deadlock."), nullptr,
	  CVF_UNIT_MS},
	 &DeadlockTimeout, 1000, 1, INT_MAX},
	{{"max_standby_archive_delay", VQC_SIGHUP, REPLICATION_STANDBY,
	  gettext_noop("Sets the maximum delay before canceling queries when a hot standby "
				   "server is processing archived WAL data."),
	  nullptr, CVF_UNIT_MS},
	 &max_standby_archive_delay, 30 * 1000, -1, INT_MAX},
	{{"max_standby_streaming_delay", VQC_SIGHUP, REPLICATION_STANDBY,
	  gettext_noop("Sets the maximum delay before canceling queries when a hot standby "
				   "server is processing streamed WAL data."),
	  nullptr, CVF_UNIT_MS},
	 &max_standby_streaming_delay, 30 * 1000, -1, INT_MAX},
	{{"wal_receiver_status_interval", VQC_SIGHUP, REPLICATION_STANDBY,
	  gettext_noop("Sets the maximum interval between WAL receiver status reports to the "
				   "primary."),
	  nullptr, CVF_UNIT_S},
	 &wal_receiver_status_interval, 10, 0, INT_MAX / 1000},
	{{"wal_receiver_timeout", VQC_SIGHUP, REPLICATION_STANDBY,
	  gettext_noop("Sets the maximum wait time to receive data from the primary."), nullptr,
	  CVF_UNIT_MS},
	 &wal_receiver_timeout, 60 * 1000, 0, INT_MAX},
	{{"max_connections", VQC_VQMASTER, CONN_AUTH_SETTINGS,
	  gettext_noop("Sets the maximum number of concurrent connections.")},
	 &MaxConnections, 100, 1, MAX_BACKENDS, check_max_connections},
	{{"superuser_reserved_connections", VQC_VQMASTER, CONN_AUTH_SETTINGS,
	  gettext_noop("Sets the number of connection slots reserved for superusers.")},
	 &ReservedBackends, 3, 0, MAX_BACKENDS},
	{{"shared_buffers", VQC_VQMASTER, RESOURCES_MEM,
	  gettext_noop("Sets the number of shared memory buffers used by the server."), nullptr,
	  CVF_UNIT_BLOCKS},
	 &NBuffers, 1024, 16, INT_MAX / 2},
	{{"temp_buffers", VQC_USERSET, RESOURCES_MEM,
	  gettext_noop("Sets the maximum number of temporary buffers used by each session."),
	  nullptr, CVF_UNIT_BLOCKS},
	 &num_temp_buffers, 1024, 100, INT_MAX / 2, check_temp_buffers},
	{{"port", VQC_VQMASTER, CONN_AUTH_SETTINGS,
	  gettext_noop("Sets the TCP port the server listens on.")},
	 &VqmasterPortNumber, 5432, 1, 65535},
	{{"unix_socket_permissions", VQC_VQMASTER, CONN_AUTH_SETTINGS,
	  gettext_noop("Sets the access permissions of the Unix-domain socket."),
	  gettext_noop("Unix-domain sockets use the usual Unix file system permission set. The "
				   "parameter value is expected to be a numeric mode specification in the "
				   "form accepted by the chmod and umask system calls. (To use the customary "
				   "octal format the number must start with a 0 (zero).)")},
	 &Unix_socket_permissions, 0777, 0000, 0777, nullptr, nullptr,
	 show_unix_socket_permissions},
	{{"log_file_mode", VQC_SIGHUP, LOGGING_WHERE,
	  gettext_noop("Sets the file permissions for log files."),
	  gettext_noop("The parameter value is expected to be a numeric mode specification in "
				   "the form accepted by the chmod and umask system calls. (To use the "
				   "customary octal format the number must start with a 0 (zero).)")},
	 &Log_file_mode, 0600, 0000, 0777, nullptr, nullptr, show_log_file_mode},
	{{"work_mem", VQC_USERSET, RESOURCES_MEM,
	  gettext_noop("Sets the maximum memory to be used for query workspaces."),
	  gettext_noop("This much memory can be used by each internal sort operation and hash "
				   "table before switching to temporary disk files."),
	  CVF_UNIT_KB},
	 &work_mem, kWorkMemBoot, 64, INT_MAX / 1024},
	{{"maintenance_work_mem", VQC_USERSET, RESOURCES_MEM,
	  gettext_noop("Sets the maximum memory to be used for maintenance operations."),
	  gettext_noop("This includes operations such as VACUUM and CREATE INDEX."),
	  CVF_UNIT_KB},
	 &maintenance_work_mem, kMaintenanceWorkMemBoot, 1024, INT_MAX / 1024},
	{{"max_stack_depth", VQC_SUSET, RESOURCES_MEM,
	  gettext_noop("Sets the maximum stack depth, in kilobytes."), nullptr, CVF_UNIT_KB},
	 &max_stack_depth, 100, 100, INT_MAX / 1024, check_max_stack_depth,
	 assign_max_stack_depth},
	{{"temp_file_limit", VQC_SUSET, RESOURCES_DISK,
	  gettext_noop("Limits the total size of all temporary files used by each session."),
	  gettext_noop("-1 means no limit."), CVF_UNIT_KB},
	 &temp_file_limit, -1, -1, INT_MAX},
	{{"vacuum_cost_page_hit", VQC_USERSET, RESOURCES_VACUUM_DELAY,
	  gettext_noop("Vacuum cost for a page found in the buffer cache.")},
	 &VacuumCostPageHit, 1, 0, 10000},
	{{"vacuum_cost_page_miss", VQC_USERSET, RESOURCES_VACUUM_DELAY,
	  gettext_noop("Vacuum cost for a page not found in the buffer cache.")},
	 &VacuumCostPageMiss, 10, 0, 10000},
	{{"vacuum_cost_page_dirty", VQC_USERSET, RESOURCES_VACUUM_DELAY,
	  gettext_noop("Vacuum cost for a page dirtied by vacuum.")},
	 &VacuumCostPageDirty, 20, 0, 10000},
	{{"vacuum_cost_limit", VQC_USERSET, RESOURCES_VACUUM_DELAY,
	  gettext_noop("Vacuum cost amount available before napping.")},
	 &VacuumCostLimit, 200, 1, 10000},
	{{"vacuum_cost_delay", VQC_USERSET, RESOURCES_VACUUM_DELAY,
	  gettext_noop("Vacuum cost delay in milliseconds."), nullptr, CVF_UNIT_MS},
	 &VacuumCostDelay, 0, 0, 100},
	{{"autovacuum_vacuum_cost_delay", VQC_SIGHUP, AUTOVACUUM,
	  gettext_noop("Vacuum cost delay in milliseconds, for autovacuum."),
	  gettext_noop("-1 means use vacuum_cost_delay."), CVF_UNIT_MS},
	 &autovacuum_vac_cost_delay, 20, -1, 100},
	{{"autovacuum_vacuum_cost_limit", VQC_SIGHUP, AUTOVACUUM,
	  gettext_noop("Vacuum cost amount available before napping, for autovacuum."),
	  gettext_noop("-1 means use vacuum_cost_limit.")},
	 &autovacuum_vac_cost_limit, -1, -1, 10000},
	{{"max_files_per_process", VQC_VQMASTER, RESOURCES_KERNEL,
	  gettext_noop("Sets the maximum number of simultaneously open files for each server "
				   "process.")},
	 &max_files_per_process, 1000, 25, INT_MAX},
	{{"max_prepared_transactions", VQC_VQMASTER, RESOURCES_MEM,
	  gettext_noop("Sets the maximum number of simultaneously prepared transactions.")},
	 &max_prepared_xacts, 0, 0, MAX_BACKENDS},
	{{"statement_timeout", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the maximum allowed duration of any statement."),
	  gettext_noop("A value of 0 turns off the timeout."), CVF_UNIT_MS},
	 &StatementTimeout, 0, 0, INT_MAX},
	{{"lock_timeout", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the maximum allowed duration of any wait for a lock."),
	  gettext_noop("A value of 0 turns off the timeout."), CVF_UNIT_MS},
	 &LockTimeout, 0, 0, INT_MAX},
	{{"vacuum_freeze_min_age", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Minimum age at which VACUUM should freeze a table row.")},
	 &vacuum_freeze_min_age, 50000000, 0, 1000000000},
	{{"vacuum_freeze_table_age", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Age at which VACUUM should scan whole table to freeze tuples.")},
	 &vacuum_freeze_table_age, 150000000, 0, 2000000000},
	{{"vacuum_multixact_freeze_min_age", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Minimum age at which VACUUM should freeze a MultiXactId in a table "
				   "row.")},
	 &vacuum_multixact_freeze_min_age, 5000000, 0, 1000000000},
	{{"vacuum_multixact_freeze_table_age", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Multixact age at which VACUUM should scan whole table to freeze "
				   "tuples.")},
	 &vacuum_multixact_freeze_table_age, 150000000, 0, 2000000000},
	{{"vacuum_defer_cleanup_age", VQC_SIGHUP, REPLICATION_MASTER,
	  gettext_noop("Number of transactions by which VACUUM and HOT cleanup should be "
				   "deferred, if any.")},
	 &vacuum_defer_cleanup_age, 0, 0, 1000000},
	{{"max_locks_per_transaction", VQC_VQMASTER, LOCK_MANAGEMENT,
	  gettext_noop("Sets the maximum number of locks per transaction."),
	  gettext_noop("The shared lock table is sized on the assumption that at most "
				   "max_locks_per_transaction * max_connections distinct objects will need "
				   "to be locked at any one time.")},
	 &max_locks_per_xact, 64, 10, INT_MAX},
	{{"max_pred_locks_per_transaction", VQC_VQMASTER, LOCK_MANAGEMENT,
	  gettext_noop("Sets the maximum number of predicate locks per transaction."),
	  gettext_noop("The shared predicate lock table is sized on the assumption that at most "
				   "max_pred_locks_per_transaction * max_connections distinct objects will "
				   "need to be locked at any one time.")},
	 &max_predicate_locks_per_xact, 64, 10, INT_MAX},
	{{"authentication_timeout", VQC_SIGHUP, CONN_AUTH_SECURITY,
	  gettext_noop("Sets the maximum allowed time to complete client authentication."),
	  nullptr, CVF_UNIT_S},
	 &AuthenticationTimeout, 60, 1, 600},
	{{"pre_auth_delay", VQC_SIGHUP, DEVELOPER_OPTIONS,
	  gettext_noop("Waits N seconds on connection startup before authentication."),
	  gettext_noop("This allows attaching a debugger to the process."),
	  CVF_UNLISTED | CVF_UNIT_S},
	 &PreAuthDelay, 0, 0, 60},
	{{"wal_keep_segments", VQC_SIGHUP, REPLICATION_SENDING,
	  gettext_noop("Sets the number of WAL files held for standby servers.")},
	 &wal_keep_segments, 0, 0, INT_MAX},
	{{"checkpoint_segments", VQC_SIGHUP, WAL_CHECKPOINTS,
	  gettext_noop("Sets the maximum distance in log segments between automatic WAL "
				   "checkpoints.")},
	 &CheckPointSegments, 3, 1, INT_MAX},
	{{"checkpoint_timeout", VQC_SIGHUP, WAL_CHECKPOINTS,
	  gettext_noop("Sets the maximum time between automatic WAL checkpoints."), nullptr,
	  CVF_UNIT_S},
	 &CheckPointTimeout, 300, 30, 3600},
	{{"checkpoint_warning", VQC_SIGHUP, WAL_CHECKPOINTS,
	  gettext_noop("Enables warnings if checkpoint segments are filled more frequently than "
				   "this."),
	  gettext_noop("Write a message to the server log if checkpoints caused by the filling "
				   "of checkpoint segment files happens more frequently than this number of "
				   "seconds. Zero turns off the warning."),
	  CVF_UNIT_S},
	 &CheckPointWarning, 30, 0, INT_MAX},
	{{"wal_buffers", VQC_VQMASTER, WAL_SETTINGS,
	  gettext_noop("Sets the number of disk-page buffers in shared memory for WAL."),
	  gettext_noop("-1 sizes the buffers automatically from shared_buffers."),
	  CVF_UNIT_WAL_BLOCKS},
	 &XLOGbuffers, kWalBuffersBoot, -1, INT_MAX / 8192, check_wal_buffers},
	{{"wal_writer_delay", VQC_SIGHUP, WAL_SETTINGS,
	  gettext_noop("WAL writer sleep time between WAL flushes."), nullptr, CVF_UNIT_MS},
	 &WalWriterDelay, 200, 1, 10000},
	{{"max_wal_senders", VQC_VQMASTER, REPLICATION_SENDING,
	  gettext_noop("Sets the maximum number of simultaneously running WAL sender "
				   "processes.")},
	 &max_wal_senders, 0, 0, MAX_BACKENDS},
	{{"wal_sender_timeout", VQC_SIGHUP, REPLICATION_SENDING,
	  gettext_noop("Sets the maximum time to wait for WAL replication."), nullptr,
	  CVF_UNIT_MS},
	 &wal_sender_timeout, 60 * 1000, 0, INT_MAX},
	{{"commit_delay", VQC_SUSET, WAL_SETTINGS,
	  gettext_noop("Sets the delay in microseconds between transaction commit and flushing "
				   "WAL to disk.")},
	 &CommitDelay, 0, 0, 100000},
	{{"commit_siblings", VQC_USERSET, WAL_SETTINGS,
	  gettext_noop("Sets the minimum concurrent open transactions before performing "
				   "commit_delay.")},
	 &CommitSiblings, 5, 0, 1000},
	{{"extra_float_digits", VQC_USERSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets the number of digits displayed for floating-point values."),
	  gettext_noop("This affects real, double precision, and geometric data types. The "
				   "parameter value is added to the standard number of digits (FLT_DIG or "
				   "DBL_DIG as appropriate).")},
	 &extra_float_digits, 0, -15, 3},
	{{"log_min_duration_statement", VQC_SUSET, LOGGING_WHEN,
	  gettext_noop("Sets the minimum execution time above which statements will be logged."),
	  gettext_noop("Zero prints all queries. -1 turns this feature off."), CVF_UNIT_MS},
	 &log_min_duration_statement, -1, -1, INT_MAX},
	{{"log_autovacuum_min_duration", VQC_SIGHUP, LOGGING_WHAT,
	  gettext_noop("Sets the minimum execution time above which autovacuum actions will be "
				   "logged."),
	  gettext_noop("Zero prints all actions. -1 turns autovacuum logging off."),
	  CVF_UNIT_MS},
	 &Log_autovacuum_min_duration, -1, -1, INT_MAX},
	{{"bgwriter_delay", VQC_SIGHUP, RESOURCES_BGWRITER,
	  gettext_noop("Background writer sleep time between rounds."), nullptr, CVF_UNIT_MS},
	 &BgWriterDelay, 200, 10, 10000},
	{{"bgwriter_lru_maxpages", VQC_SIGHUP, RESOURCES_BGWRITER,
	  gettext_noop("Background writer maximum number of LRU pages to flush per round.")},
	 &bgwriter_lru_maxpages, 100, 0, 1000},
	{{"effective_io_concurrency", VQC_INTERNAL, RESOURCES_ASYNCHRONOUS,
	  gettext_noop("Number of simultaneous requests that can be handled efficiently by the "
				   "disk subsystem."),
	  gettext_noop("Prefetching is not available on this platform, so the value is always "
				   "0.")},
	 &effective_io_concurrency, 0, 0, 0, check_effective_io_concurrency,
	 assign_effective_io_concurrency},
	{{"log_rotation_age", VQC_SIGHUP, LOGGING_WHERE,
	  gettext_noop("Automatic log file rotation will occur after N minutes."), nullptr,
	  CVF_UNIT_MIN},
	 &Log_RotationAge, 24 * 60, 0, INT_MAX / 60},
	{{"log_rotation_size", VQC_SIGHUP, LOGGING_WHERE,
	  gettext_noop("Automatic log file rotation will occur after N kilobytes."), nullptr,
	  CVF_UNIT_KB},
	 &Log_RotationSize, 10 * 1024, 0, INT_MAX / 1024},
	{{"max_function_args", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Shows the maximum number of function arguments."), nullptr,
	  CVF_UNLISTED | CVF_NO_FILE},
	 &max_function_args, 100, 100, 100},
	{{"max_index_keys", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Shows the maximum number of index keys."), nullptr,
	  CVF_UNLISTED | CVF_NO_FILE},
	 &max_index_keys, 32, 32, 32},
	{{"max_identifier_length", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Shows the maximum identifier length."), nullptr,
	  CVF_UNLISTED | CVF_NO_FILE},
	 &max_identifier_length, 63, 63, 63},
	{{"block_size", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Shows the size of a disk block."), nullptr, CVF_UNLISTED | CVF_NO_FILE},
	 &block_size, 8192, 8192, 8192},
	{{"segment_size", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Shows the number of pages per disk file."), nullptr,
	  CVF_UNLISTED | CVF_NO_FILE | CVF_UNIT_BLOCKS},
	 &segment_size, 131072, 131072, 131072},
	{{"wal_block_size", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Shows the block size in the write ahead log."), nullptr,
	  CVF_UNLISTED | CVF_NO_FILE},
	 &wal_block_size, 8192, 8192, 8192},
	{{"wal_segment_size", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Shows the number of pages per write ahead log segment."), nullptr,
	  CVF_UNLISTED | CVF_NO_FILE | CVF_UNIT_WAL_BLOCKS},
	 &wal_segment_size, 2048, 2048, 2048},
	{{"autovacuum_naptime", VQC_SIGHUP, AUTOVACUUM,
	  gettext_noop("Time to sleep between autovacuum runs."), nullptr, CVF_UNIT_S},
	 &autovacuum_naptime, 60, 1, INT_MAX / 1000},
	{{"autovacuum_vacuum_threshold", VQC_SIGHUP, AUTOVACUUM,
	  gettext_noop("Minimum number of tuple updates or deletes prior to vacuum.")},
	 &autovacuum_vac_thresh, 50, 0, INT_MAX},
	{{"autovacuum_analyze_threshold", VQC_SIGHUP, AUTOVACUUM,
	  gettext_noop("Minimum number of tuple inserts, updates, or deletes prior to "
				   "analyze.")},
	 &autovacuum_anl_thresh, 50, 0, INT_MAX},
	{{"autovacuum_freeze_max_age", VQC_VQMASTER, AUTOVACUUM,
	  gettext_noop("Age at which to autovacuum a table to prevent transaction ID "
				   "wraparound.")},
	 &autovacuum_freeze_max_age, 200000000, 100000, 2000000000},
	{{"autovacuum_multixact_freeze_max_age", VQC_VQMASTER, AUTOVACUUM,
	  gettext_noop("Multixact age at which to autovacuum a table to prevent multixact "
				   "wraparound.")},
	 &autovacuum_multixact_freeze_max_age, 400000000, 10000, 2000000000},
	{{"autovacuum_max_workers", VQC_VQMASTER, AUTOVACUUM,
	  gettext_noop("Sets the maximum number of simultaneously running autovacuum worker "
				   "processes.")},
	 &autovacuum_max_workers, 3, 1, MAX_BACKENDS, check_autovacuum_max_workers},
	{{"tcp_keepalives_idle", VQC_USERSET, CLIENT_CONN_OTHER,
	  gettext_noop("Time between issuing TCP keepalives."),
	  gettext_noop("A value of 0 uses the system default."), CVF_UNIT_S},
	 &tcp_keepalives_idle, 0, 0, INT_MAX, nullptr, assign_tcp_keepalives_idle,
	 show_tcp_keepalives_idle},
	{{"tcp_keepalives_interval", VQC_USERSET, CLIENT_CONN_OTHER,
	  gettext_noop("Time between TCP keepalive retransmits."),
	  gettext_noop("A value of 0 uses the system default."), CVF_UNIT_S},
	 &tcp_keepalives_interval, 0, 0, INT_MAX, nullptr, assign_tcp_keepalives_interval,
	 show_tcp_keepalives_interval},
	{{"ssl_renegotiation_limit", VQC_USERSET, CONN_AUTH_SECURITY,
	  gettext_noop("Set the amount of traffic to send and receive before renegotiating the "
				   "encryption keys."),
	  gettext_noop("A value of 0 turns off renegotiation."), CVF_UNIT_KB},
	 &ssl_renegotiation_limit, 0, 0, INT_MAX / 1024},
	{{"tcp_keepalives_count", VQC_USERSET, CLIENT_CONN_OTHER,
	  gettext_noop("Maximum number of TCP keepalive retransmits."),
	  gettext_noop("This controls the number of consecutive keepalive retransmits that can "
				   "be lost before a connection is considered dead. A value of 0 uses the "
				   "system default.")},
	 &tcp_keepalives_count, 0, 0, INT_MAX, nullptr, assign_tcp_keepalives_count,
	 show_tcp_keepalives_count},
	{{"gin_fuzzy_search_limit", VQC_USERSET, CLIENT_CONN_OTHER,
	  gettext_noop("Sets the maximum allowed result for exact search by GIN."),
	  gettext_noop("A value of 0 means no limit.")},
	 &GinFuzzySearchLimit, 0, 0, INT_MAX},
	{{"effective_cache_size", VQC_USERSET, QUERY_TUNING_COST,
	  gettext_noop("Sets the planner's assumption about the size of the disk cache."),
	  gettext_noop("That is, the portion of the kernel's disk cache that will be used for "
				   "Vortaq data files. This is measured in disk pages, which are normally 8 kB "
				   "each."),
	  CVF_UNIT_BLOCKS},
	 &effective_cache_size, 16384, 1, INT_MAX},
	{{"server_version_num", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Shows the server version as an integer."), nullptr,
	  CVF_UNLISTED | CVF_NO_FILE},
	 &server_version_num, 90312, 90312, 90312},
	{{"log_temp_files", VQC_SUSET, LOGGING_WHAT,
	  gettext_noop("Log the use of temporary files larger than this number of kilobytes."),
	  gettext_noop("Zero logs all files. The default is -1 (turning this feature off)."),
	  CVF_UNIT_KB},
	 &log_temp_files, -1, -1, INT_MAX},
	{{"track_activity_query_size", VQC_VQMASTER, RESOURCES_MEM,
	  gettext_noop("Sets the size reserved for the text of each session's current command, in bytes.")},
	 &vqstat_track_activity_query_size, 1024, 100, 102400},
	{{nullptr}},
};

// Rows have the same layout as the integer ones, with double for the boot value and bounds. Both
// bounds are part of the accepted range: geqo_selection_bias boots at its maximum of 2.0. The cost
// settings have no real upper limit, hence DBL_MAX, and count relative to each other: with the
// boot values a page fetched out of order costs 4.0 and one in sequence 1.0. The hand-over file
// writes these values with 17 digits, so a child gets the same double.
ConfigRealVariable ConfigureNamesReal[] = {
	{{"seq_page_cost", VQC_USERSET, QUERY_TUNING_COST,
	  gettext_noop("Sets the planner's estimate of the cost of a sequentially fetched disk "
				   "page.")},
	 &seq_page_cost, 1.0, 0, DBL_MAX},
	{{"random_page_cost", VQC_USERSET, QUERY_TUNING_COST,
	  gettext_noop("Sets the planner's estimate of the cost of a nonsequentially fetched "
				   "disk page.")},
	 &random_page_cost, 4.0, 0, DBL_MAX},
	{{"cpu_tuple_cost", VQC_USERSET, QUERY_TUNING_COST,
	  gettext_noop("Sets the planner's estimate of the cost of processing each tuple "
				   "(row).")},
	 &cpu_tuple_cost, 0.01, 0, DBL_MAX},
	{{"cpu_index_tuple_cost", VQC_USERSET, QUERY_TUNING_COST,
	  gettext_noop("Sets the planner's estimate of the cost of processing each index entry "
				   "during an index scan.")},
	 &cpu_index_tuple_cost, 0.005, 0, DBL_MAX},
	{{"cpu_operator_cost", VQC_USERSET, QUERY_TUNING_COST,
	  gettext_noop("Sets the planner's estimate of the cost of processing each operator or "
				   "function call.")},
	 &cpu_operator_cost, 0.0025, 0, DBL_MAX},
	{{"cursor_tuple_fraction", VQC_USERSET, QUERY_TUNING_OTHER,
	  gettext_noop("Sets the planner's estimate of the fraction of a cursor's rows that "
				   "will be retrieved.")},
	 &cursor_tuple_fraction, 0.1, 0.0, 1.0},
	{{"geqo_selection_bias", VQC_USERSET, QUERY_TUNING_GEQO,
	  gettext_noop("GEQO: selective pressure within the population.")},
	 &Geqo_selection_bias, 2.0, 1.5, 2.0},
	{{"geqo_seed", VQC_USERSET, QUERY_TUNING_GEQO,
	  gettext_noop("GEQO: seed for random path selection.")},
	 &Geqo_seed, 0.0, 0.0, 1.0},
	{{"bgwriter_lru_multiplier", VQC_SIGHUP, RESOURCES_BGWRITER,
	  gettext_noop("Multiple of the average buffer usage to free per round.")},
	 &bgwriter_lru_multiplier, 2.0, 0.0, 10.0},
	{{"seed", VQC_USERSET, UNGROUPED,
	  gettext_noop("Sets the seed for random-number generation."), nullptr,
	  CVF_NO_SHOW_ALL | CVF_NO_RESET_ALL | CVF_UNLISTED | CVF_NO_FILE},
	 &phony_random_seed, 0.0, -1.0, 1.0, check_random_seed, assign_random_seed,
	 show_random_seed},
	{{"autovacuum_vacuum_scale_factor", VQC_SIGHUP, AUTOVACUUM,
	  gettext_noop("Number of tuple updates or deletes prior to vacuum as a fraction of "
				   "reltuples.")},
	 &autovacuum_vac_scale, 0.2, 0.0, 100.0},
	{{"autovacuum_analyze_scale_factor", VQC_SIGHUP, AUTOVACUUM,
	  gettext_noop("Number of tuple inserts, updates, or deletes prior to analyze as a "
				   "fraction of reltuples.")},
	 &autovacuum_anl_scale, 0.1, 0.0, 100.0},
	{{"checkpoint_completion_target", VQC_SIGHUP, WAL_CHECKPOINTS,
	  gettext_noop("Time spent flushing dirty buffers during checkpoint, as fraction of "
				   "checkpoint interval.")},
	 &CheckPointCompletionTarget, 0.5, 0.0, 1.0},
	{{nullptr}},
};

// Text rows have no bounds, so the hooks follow the boot value directly. The kind of boot value
// matters: "" is a value, while nullptr means that none was given, which SelectConfigFiles tests
// for the file and directory settings. A check hook on a row with a null boot value has to accept
// null. Names keep their case here, as in "DateStyle" and "TimeZone". CVF_LIST_INPUT marks
// settings whose text is a list, and CVF_SUPERUSER_ONLY those that hold paths or library names
// that are not for all users to see.
ConfigStringVariable ConfigureNamesString[] = {
	{{"archive_command", VQC_SIGHUP, WAL_ARCHIVING,
	  gettext_noop("Sets the shell command that will be called to archive a WAL file.")},
	 &XLogArchiveCommand, "", nullptr, nullptr, show_archive_command},
	{{"client_encoding", VQC_USERSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets the client's character set encoding."), nullptr,
	  CVF_IS_NAME | CVF_REPORT},
	 &client_encoding_string, "SQL_ASCII", check_client_encoding, assign_client_encoding},
	{{"log_line_prefix", VQC_SIGHUP, LOGGING_WHAT,
	  gettext_noop("Controls information prefixed to each log line."),
	  gettext_noop("If blank, no prefix is used.")},
	 &Log_line_prefix, ""},
	{{"log_timezone", VQC_SIGHUP, LOGGING_WHAT,
	  gettext_noop("Sets the time zone to use in log messages.")},
	 &log_timezone_string, "GMT", check_log_timezone, assign_log_timezone,
	 show_log_timezone},
	{{"DateStyle", VQC_USERSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets the display format for date and time values."),
	  gettext_noop("Also controls interpretation of ambiguous date inputs."),
	  CVF_LIST_INPUT | CVF_REPORT},
	 &datestyle_string, "ISO, MDY", check_datestyle, assign_datestyle},
	{{"default_tablespace", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the default tablespace to create tables and indexes in."),
	  gettext_noop("An empty string selects the database's default tablespace."),
	  CVF_IS_NAME},
	 &default_tablespace, "", check_default_tablespace},
	{{"temp_tablespaces", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the tablespace(s) to use for temporary tables and sort files."),
	  nullptr, CVF_LIST_INPUT | CVF_LIST_QUOTE},
	 &temp_tablespaces, "", check_temp_tablespaces, assign_temp_tablespaces},
	{{"dynamic_library_path", VQC_SUSET, CLIENT_CONN_OTHER,
	  gettext_noop("Sets the path for dynamically loadable modules."),
	  gettext_noop("If a dynamically loadable module needs to be opened and the specified "
				   "name does not have a directory component (i.e., the name does not "
				   "contain a slash), the system will search this path for the specified "
				   "file."),
	  CVF_SUPERUSER_ONLY},
	 &Dynamic_library_path, "$libdir"},
	{{"krb_server_keyfile", VQC_SIGHUP, CONN_AUTH_SECURITY,
	  gettext_noop("Sets the location of the Kerberos server key file."), nullptr,
	  CVF_SUPERUSER_ONLY},
	 &vq_krb_server_keyfile, ""},
	{{"krb_srvname", VQC_SIGHUP, CONN_AUTH_SECURITY,
	  gettext_noop("Sets the name of the Kerberos service.")},
	 &vq_krb_srvname, "vortaq"},
	{{"bonjour_name", VQC_VQMASTER, CONN_AUTH_SETTINGS,
	  gettext_noop("Sets the Bonjour service name.")},
	 &bonjour_name, ""},
	{{"lc_collate", VQC_INTERNAL, CLIENT_CONN_LOCALE,
	  gettext_noop("Shows the collation order locale."), nullptr,
	  CVF_UNLISTED | CVF_NO_FILE},
	 &locale_collate, "C"},
	{{"lc_ctype", VQC_INTERNAL, CLIENT_CONN_LOCALE,
	  gettext_noop("Shows the character classification and case conversion locale."),
	  nullptr, CVF_UNLISTED | CVF_NO_FILE},
	 &locale_ctype, "C"},
	{{"lc_messages", VQC_SUSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets the language in which messages are displayed.")},
	 &locale_messages, "", check_locale_messages, assign_locale_messages},
	{{"lc_monetary", VQC_USERSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets the locale for formatting monetary amounts.")},
	 &locale_monetary, "C", check_locale_monetary, assign_locale_monetary},
	{{"lc_numeric", VQC_USERSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets the locale for formatting numbers.")},
	 &locale_numeric, "C", check_locale_numeric, assign_locale_numeric},
	{{"lc_time", VQC_USERSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets the locale for formatting date and time values.")},
	 &locale_time, "C", check_locale_time, assign_locale_time},
	{{"shared_preload_libraries", VQC_VQMASTER, RESOURCES_KERNEL,
	  gettext_noop("Lists shared libraries to preload into server."), nullptr,
	  CVF_LIST_INPUT | CVF_LIST_QUOTE | CVF_SUPERUSER_ONLY},
	 &shared_preload_libraries_string, ""},
	{{"local_preload_libraries", VQC_BACKEND, CLIENT_CONN_OTHER,
	  gettext_noop("Lists shared libraries to preload into each backend."), nullptr,
	  CVF_LIST_INPUT | CVF_LIST_QUOTE},
	 &local_preload_libraries_string, ""},
	{{"search_path", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the schema search order for names that are not schema-qualified."),
	  nullptr, CVF_LIST_INPUT | CVF_LIST_QUOTE},
	 &namespace_search_path, "\"$user\",public", check_search_path, assign_search_path},
	{{"server_encoding", VQC_INTERNAL, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets the server (database) character set encoding."), nullptr,
	  CVF_IS_NAME | CVF_REPORT | CVF_UNLISTED | CVF_NO_FILE},
	 &server_encoding_string, "SQL_ASCII"},
	{{"server_version", VQC_INTERNAL, PRESET_OPTIONS,
	  gettext_noop("Shows the server version."), nullptr,
	  CVF_REPORT | CVF_UNLISTED | CVF_NO_FILE},
	 &server_version_string, VQ_VERSION},
	{{"role", VQC_USERSET, UNGROUPED, gettext_noop("Sets the current role."), nullptr,
	  CVF_IS_NAME | CVF_NO_SHOW_ALL | CVF_NO_RESET_ALL | CVF_UNLISTED | CVF_NO_FILE |
	  CVF_NOT_IN_RESTRICTED},
	 &role_string, "none", check_role, assign_role, show_role},
	{{"session_authorization", VQC_USERSET, UNGROUPED,
	  gettext_noop("Sets the session user name."), nullptr,
	  CVF_IS_NAME | CVF_REPORT | CVF_NO_SHOW_ALL | CVF_NO_RESET_ALL | CVF_UNLISTED |
	  CVF_NO_FILE | CVF_NOT_IN_RESTRICTED},
	 &session_authorization_string, nullptr, check_session_authorization,
	 assign_session_authorization},
	{{"log_destination", VQC_SIGHUP, LOGGING_WHERE,
	  gettext_noop("Sets the destination for server log output."),
	  gettext_noop("Valid values are combinations of \"stderr\", \"csvlog\" and "
				   "\"eventlog\"."),
	  CVF_LIST_INPUT},
	 &Log_destination_string, "stderr", check_log_destination, assign_log_destination},
	{{"log_directory", VQC_SIGHUP, LOGGING_WHERE,
	  gettext_noop("Sets the destination directory for log files."),
	  gettext_noop("Can be specified as relative to the data directory or as absolute "
				   "path."),
	  CVF_SUPERUSER_ONLY},
	 &Log_directory, "vq_log", check_canonical_path},
	{{"log_filename", VQC_SIGHUP, LOGGING_WHERE,
	  gettext_noop("Sets the file name pattern for log files."), nullptr,
	  CVF_SUPERUSER_ONLY},
	 &Log_filename, "vortaq-%Y-%m-%d_%H%M%S.log"},
	{{"syslog_ident", VQC_SIGHUP, LOGGING_WHERE,
	  gettext_noop("Sets the program name used to identify Vortaq messages in syslog.")},
	 &syslog_ident_str, "vortaq", nullptr, assign_syslog_ident},
	{{"event_source", VQC_VQMASTER, LOGGING_WHERE,
	  gettext_noop("Sets the application name used to identify Vortaq messages in the event "
				   "log.")},
	 &event_source, "Vortaq"},
	{{"TimeZone", VQC_USERSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets the time zone for displaying and interpreting time stamps."),
	  nullptr, CVF_REPORT},
	 &timezone_string, "GMT", check_timezone, assign_timezone, show_timezone},
	{{"timezone_abbreviations", VQC_USERSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Selects a file of time zone abbreviations.")},
	 &timezone_abbreviations_string, nullptr, check_timezone_abbreviations,
	 assign_timezone_abbreviations},
	{{"transaction_isolation", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the current transaction's isolation level."), nullptr,
	  CVF_NO_RESET_ALL | CVF_UNLISTED | CVF_NO_FILE},
	 &XactIsoLevel_string, "default", check_XactIsoLevel, assign_XactIsoLevel,
	 show_XactIsoLevel},
	{{"unix_socket_group", VQC_VQMASTER, CONN_AUTH_SETTINGS,
	  gettext_noop("Sets the owning group of the Unix-domain socket."),
	  gettext_noop("The owning user of the socket is always the user that starts the "
				   "server.")},
	 &Unix_socket_group, ""},
	{{"unix_socket_directories", VQC_VQMASTER, CONN_AUTH_SETTINGS,
	  gettext_noop("Sets the directories where Unix-domain sockets will be created."),
	  nullptr, CVF_SUPERUSER_ONLY},
	 &Unix_socket_directories, ""},
	{{"listen_addresses", VQC_VQMASTER, CONN_AUTH_SETTINGS,
	  gettext_noop("Sets the host name or IP address(es) to listen to."), nullptr,
	  CVF_LIST_INPUT},
	 &ListenAddresses, "localhost"},
	{{"data_directory", VQC_VQMASTER, FILE_LOCATIONS,
	  gettext_noop("Sets the server's data directory."), nullptr, CVF_SUPERUSER_ONLY},
	 &data_directory, nullptr},
	{{"config_file", VQC_VQMASTER, FILE_LOCATIONS,
	  gettext_noop("Sets the server's main configuration file."), nullptr,
	  CVF_NO_FILE | CVF_SUPERUSER_ONLY},
	 &ConfigFileName, nullptr},
	{{"hba_file", VQC_VQMASTER, FILE_LOCATIONS,
	  gettext_noop("Sets the server's \"hba\" configuration file."), nullptr,
	  CVF_SUPERUSER_ONLY},
	 &HbaFileName, nullptr},
	{{"ident_file", VQC_VQMASTER, FILE_LOCATIONS,
	  gettext_noop("Sets the server's \"ident\" configuration file."), nullptr,
	  CVF_SUPERUSER_ONLY},
	 &IdentFileName, nullptr},
	{{"external_pid_file", VQC_VQMASTER, FILE_LOCATIONS,
	  gettext_noop("Writes the supervisor PID to the specified file."), nullptr,
	  CVF_SUPERUSER_ONLY},
	 &external_pid_file, nullptr, check_canonical_path},
	{{"ssl_cert_file", VQC_VQMASTER, CONN_AUTH_SECURITY,
	  gettext_noop("Location of the SSL server certificate file.")},
	 &ssl_cert_file, "server.crt"},
	{{"ssl_key_file", VQC_VQMASTER, CONN_AUTH_SECURITY,
	  gettext_noop("Location of the SSL server private key file.")},
	 &ssl_key_file, "server.key"},
	{{"ssl_ca_file", VQC_VQMASTER, CONN_AUTH_SECURITY,
	  gettext_noop("Location of the SSL certificate authority file.")},
	 &ssl_ca_file, ""},
	{{"ssl_crl_file", VQC_VQMASTER, CONN_AUTH_SECURITY,
	  gettext_noop("Location of the SSL certificate revocation list file.")},
	 &ssl_crl_file, ""},
	{{"stats_temp_directory", VQC_SIGHUP, STATS_COLLECTOR,
	  gettext_noop("Writes temporary statistics files to the specified directory."),
	  nullptr, CVF_SUPERUSER_ONLY},
	 &vqstat_temp_directory, "vq_stat_tmp", check_canonical_path,
	 assign_vqstat_temp_directory},
	{{"synchronous_standby_names", VQC_SIGHUP, REPLICATION_MASTER,
	  gettext_noop("List of names of potential synchronous standbys."), nullptr,
	  CVF_LIST_INPUT},
	 &SyncRepStandbyNames, "", check_synchronous_standby_names},
	{{"default_text_search_config", VQC_USERSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets default text search configuration.")},
	 &TSCurrentConfig, "vq_catalog.simple", check_TSCurrentConfig, assign_TSCurrentConfig},
	{{"ssl_ciphers", VQC_VQMASTER, CONN_AUTH_SECURITY,
	  gettext_noop("Sets the list of allowed SSL ciphers."), nullptr, CVF_SUPERUSER_ONLY},
	 &SSLCipherSuites, "DEFAULT:!LOW:!EXP:!MD5:@STRENGTH"},
	{{"application_name", VQC_USERSET, LOGGING_WHAT,
	  gettext_noop("Sets the application name to be reported in statistics and logs."),
	  nullptr, CVF_IS_NAME | CVF_REPORT | CVF_UNLISTED},
	 &application_name, "", check_application_name, assign_application_name},
	{{nullptr}},
};

// A row gives the boot value as a number, followed by its option list and then the hooks; there
// are no bounds, as the list defines what is accepted. The boot value must occur in that list,
// because config_enum_lookup_by_value has to find a word for it. So synchronous_commit boots with
// 3 for "on" and wal_sync_method with 4 for "open_datasync". Where two rows share a list, as
// log_min_messages and log_min_error_statement do, a change to the list affects both. The null
// name ends the table.
config_enum ConfigureNamesEnum[] = {
	{{"backslash_quote", VQC_USERSET, COMPAT_OPTIONS_PREVIOUS,
	  gettext_noop("Sets whether \"\\'\" is allowed in string literals.")},
	 &backslash_quote, 2, backslash_quote_options},
	{{"bytea_output", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the output format for bytea.")},
	 &bytea_output, 1, bytea_output_options},
	{{"client_min_messages", VQC_USERSET, LOGGING_WHEN,
	  gettext_noop("Sets the message levels that are sent to the client."),
	  gettext_noop("Each level includes all the levels that follow it. The later the level, "
				   "the fewer messages are sent.")},
	 &client_min_messages, NOTICE, client_message_level_options},
	{{"constraint_exclusion", VQC_USERSET, QUERY_TUNING_OTHER,
	  gettext_noop("Enables the planner to use constraints to optimize queries."),
	  gettext_noop("Table scans will be skipped if their constraints guarantee that no rows "
				   "match the query.")},
	 &constraint_exclusion, 2, constraint_exclusion_options},
	{{"default_transaction_isolation", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the transaction isolation level of each new transaction.")},
	 &DefaultXactIsoLevel, 1, isolation_level_options},
	{{"IntervalStyle", VQC_USERSET, CLIENT_CONN_LOCALE,
	  gettext_noop("Sets the display format for interval values."), nullptr, CVF_REPORT},
	 &IntervalStyle, 0, intervalstyle_options},
	{{"log_error_verbosity", VQC_SUSET, LOGGING_WHAT,
	  gettext_noop("Sets the verbosity of logged messages.")},
	 &Log_error_verbosity, VQERROR_DEFAULT, log_error_verbosity_options},
	{{"log_min_messages", VQC_SUSET, LOGGING_WHEN,
	  gettext_noop("Sets the message levels that are logged."),
	  gettext_noop("Each level includes all the levels that follow it. The later the level, "
				   "the fewer messages are sent.")},
	 &log_min_messages, WARNING, server_message_level_options},
	{{"log_min_error_statement", VQC_SUSET, LOGGING_WHEN,
	  gettext_noop("Causes all statements generating error at or above this level to be "
				   "logged."),
	  gettext_noop("Each level includes all the levels that follow it. The later the level, "
				   "the fewer messages are sent.")},
	 &log_min_error_statement, ERROR, server_message_level_options},
	{{"log_statement", VQC_SUSET, LOGGING_WHAT,
	  gettext_noop("Sets the type of statements logged.")},
	 &log_statement, 0, log_statement_options},
	{{"syslog_facility", VQC_SIGHUP, LOGGING_WHERE,
	  gettext_noop("Sets the syslog \"facility\" to be used when syslog enabled.")},
	 &syslog_facility, 0, syslog_facility_options, nullptr, assign_syslog_facility},
	{{"session_replication_role", VQC_SUSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets the session's behavior for triggers and rewrite rules.")},
	 &SessionReplicationRole, 0, session_replication_role_options, nullptr,
	 assign_session_replication_role},
	{{"synchronous_commit", VQC_USERSET, WAL_SETTINGS,
	  gettext_noop("Sets the current transaction's synchronization level.")},
	 &synchronous_commit, 3, synchronous_commit_options, nullptr,
	 assign_synchronous_commit},
	{{"trace_recovery_messages", VQC_SIGHUP, DEVELOPER_OPTIONS,
	  gettext_noop("Enables logging of recovery-related debugging information."),
	  gettext_noop("Each level includes all the levels that follow it. The later the level, "
				   "the fewer messages are sent.")},
	 &trace_recovery_messages, LOG, client_message_level_options},
	{{"track_functions", VQC_SUSET, STATS_COLLECTOR,
	  gettext_noop("Collects function-level statistics on database activity.")},
	 &vqstat_track_functions, 0, track_function_options},
	{{"wal_level", VQC_VQMASTER, WAL_SETTINGS,
	  gettext_noop("Set the level of information written to the WAL.")},
	 &wal_level, 0, wal_level_options},
	{{"wal_sync_method", VQC_SIGHUP, WAL_SETTINGS,
	  gettext_noop("Selects the method used for forcing WAL updates to disk.")},
	 &sync_method, 4, sync_method_options, nullptr, assign_xlog_sync_method},
	{{"xmlbinary", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets how binary values are to be encoded in XML.")},
	 &xmlbinary, 0, xmlbinary_options},
	{{"xmloption", VQC_USERSET, CLIENT_CONN_STATEMENT,
	  gettext_noop("Sets whether XML data in implicit parsing and serialization operations "
				   "is to be considered as documents or content fragments.")},
	 &xmloption, 1, xmloption_options},
	{{nullptr}},
};
