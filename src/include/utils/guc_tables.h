/*
 * guc_tables.h
 *	  The records of the configuration variables and the registry that holds
 *	  them: for the configuration code itself, the listing, and plug-ins that
 *	  define their own variables.
 *
 * A record is a common head followed by the typed part.  The built-in
 * records are five static tables (guc_tables.cpp); the registry is an array
 * of pointers to records sorted by name, searched by bisection.
 */
#ifndef VQ_UTILS_GUC_TABLES_H
#define VQ_UTILS_GUC_TABLES_H

#include "utils/guc.h"

enum ConfigType : int32
{
	VQC_BOOL = 0,
	VQC_INT = 1,
	VQC_REAL = 2,
	VQC_STRING = 3,
	VQC_ENUM = 4,
};

/* Display groups (config_group_names). */
enum config_group : int32
{
	UNGROUPED,
	FILE_LOCATIONS,
	CONN_AUTH,
	CONN_AUTH_SETTINGS,
	CONN_AUTH_SECURITY,
	RESOURCES,
	RESOURCES_MEM,
	RESOURCES_DISK,
	RESOURCES_KERNEL,
	RESOURCES_VACUUM_DELAY,
	RESOURCES_BGWRITER,
	RESOURCES_ASYNCHRONOUS,
	WAL,
	WAL_SETTINGS,
	WAL_CHECKPOINTS,
	WAL_ARCHIVING,
	REPLICATION,
	REPLICATION_SENDING,
	REPLICATION_MASTER,
	REPLICATION_STANDBY,
	QUERY_TUNING,
	QUERY_TUNING_METHOD,
	QUERY_TUNING_COST,
	QUERY_TUNING_GEQO,
	QUERY_TUNING_OTHER,
	LOGGING,
	LOGGING_WHERE,
	LOGGING_WHEN,
	LOGGING_WHAT,
	STATS,
	STATS_MONITORING,
	STATS_COLLECTOR,
	AUTOVACUUM,
	CLIENT_CONN,
	CLIENT_CONN_STATEMENT,
	CLIENT_CONN_LOCALE,
	CLIENT_CONN_OTHER,
	LOCK_MANAGEMENT,
	COMPAT_OPTIONS,
	COMPAT_OPTIONS_PREVIOUS,
	COMPAT_OPTIONS_CLIENT,
	ERROR_HANDLING_OPTIONS,
	PRESET_OPTIONS,
	CUSTOM_OPTIONS,
	DEVELOPER_OPTIONS,
};

/* Status bits. */
#define CVS_IN_FILE 0x0001

/* A stacked value: the union of the types, and the hook's extra data. */
struct config_var_value
{
	union
	{
		bool		boolval;
		int			intval;
		double		realval;
		char	   *stringval;
		int			enumval;
	}			val;
	void	   *extra;
};

/* States of a stack entry. */
enum GucStackState : int32
{
	GUC_SAVE = 0,				/* entry made by a function's SET clause */
	GUC_SET = 1,				/* entry made by SET */
	GUC_LOCAL = 2,				/* entry made by SET LOCAL */
	GUC_SET_LOCAL = 3,			/* SET followed by SET LOCAL: masked holds the SET's value */
};

/* One nesting level's saved state of one variable. */
struct ConfigValueStack
{
	ConfigValueStack *prev;
	int			nest_level;
	GucStackState state;
	GucSource	source;			/* prior source */
	GucContext	scontext;		/* prior setting context */
	GucContext	masked_scontext;
	config_var_value prior;
	config_var_value masked;	/* its source is always VQC_S_SESSION */
};

struct ConfigVariableCommon
{
	const char *name;
	GucContext	context;
	config_group group;
	const char *short_desc;
	const char *long_desc;
	int			flags;
	/* Filled in at run time: */
	ConfigType	vartype;
	int			status;
	GucSource	source;
	GucSource	reset_source;
	GucContext	scontext;
	GucContext	reset_scontext;
	ConfigValueStack *stack;
	void	   *extra;
	char	   *sourcefile;
	int			sourceline;
};

struct ConfigBoolVariable
{
	ConfigVariableCommon gen;
	bool	   *variable;
	bool		boot_val;
	GucBoolCheckHook check_hook;
	GucBoolAssignHook assign_hook;
	GucShowHook show_hook;
	bool		reset_val;
	void	   *reset_extra;
};

struct ConfigIntVariable
{
	ConfigVariableCommon gen;
	int		   *variable;
	int			boot_val;
	int			min;
	int			max;
	GucIntCheckHook check_hook;
	GucIntAssignHook assign_hook;
	GucShowHook show_hook;
	int			reset_val;
	void	   *reset_extra;
};

struct ConfigRealVariable
{
	ConfigVariableCommon gen;
	double	   *variable;
	double		boot_val;
	double		min;
	double		max;
	GucRealCheckHook check_hook;
	GucRealAssignHook assign_hook;
	GucShowHook show_hook;
	double		reset_val;
	void	   *reset_extra;
};

struct ConfigStringVariable
{
	ConfigVariableCommon gen;
	char	  **variable;
	const char *boot_val;
	GucStringCheckHook check_hook;
	GucStringAssignHook assign_hook;
	GucShowHook show_hook;
	char	   *reset_val;
	void	   *reset_extra;
};

struct ConfigEnumOption
{
	const char *name;
	int			val;
	bool		hidden;
};

struct config_enum
{
	ConfigVariableCommon gen;
	int		   *variable;
	int			boot_val;
	const ConfigEnumOption *options;
	GucEnumCheckHook check_hook;
	GucEnumAssignHook assign_hook;
	GucShowHook show_hook;
	int			reset_val;
	void	   *reset_extra;
};

/* Display words. */
extern const char *const GucContext_Names[];
extern const char *const GucSource_Names[];
extern const char *const config_group_names[];
extern const char *const config_type_names[];

/* The five built-in tables, each ended by a record whose name is null. */
extern ConfigBoolVariable ConfigureNamesBool[];
extern ConfigIntVariable ConfigureNamesInt[];
extern ConfigRealVariable ConfigureNamesReal[];
extern ConfigStringVariable ConfigureNamesString[];
extern config_enum ConfigureNamesEnum[];

/* The registry. */
extern void build_guc_variables(void);
extern ConfigVariableCommon **get_guc_variables(void);
extern int	GetNumConfigOptions(void);
extern ConfigVariableCommon *find_config_variable(const char *name, bool allow_placeholder,
												  int report_level);
extern bool add_config_variable(ConfigVariableCommon *var, int report_level);
extern ConfigVariableCommon *create_placeholder_variable(const char *name, int report_level);
extern int	config_name_compare(const char *namea, const char *nameb);

/* Values. */
extern bool config_enum_lookup_by_name(const config_enum *record, const char *value,
									   int *retval);
extern const char *config_enum_lookup_by_value(const config_enum *record, int val);
extern char *enum_option_list(const config_enum *record, const char *prefix,
							  const char *suffix, const char *separator);
extern char *show_config_value(const ConfigVariableCommon *record, bool with_units);
extern void InitializeOneGUCOption(ConfigVariableCommon *gconf);

/* Sends a parameter-status message for a CVF_REPORT variable once reporting is on. */
extern void report_config_value(ConfigVariableCommon *record);

/* Check hooks, called with the reporting protocol of rejected values. */
extern bool call_bool_check_hook(ConfigBoolVariable *conf, bool *newval, void **extra,
								 GucSource source, int report_level);
extern bool call_int_check_hook(ConfigIntVariable *conf, int *newval, void **extra,
								GucSource source, int report_level);
extern bool call_real_check_hook(ConfigRealVariable *conf, double *newval, void **extra,
								 GucSource source, int report_level);
extern bool call_string_check_hook(ConfigStringVariable *conf, char **newval, void **extra,
								   GucSource source, int report_level);
extern bool call_enum_check_hook(config_enum *conf, int *newval, void **extra,
								 GucSource source, int report_level);

/* Process-heap allocation that reports "out of memory" at report_level. */
extern void *guc_malloc(int report_level, size_t size);
extern void *guc_realloc(int report_level, void *old, size_t size);
extern char *guc_strdup(int report_level, const char *src);

/* The nesting level (0 outside any transaction). */
extern int	GUCNestLevel;

/*
 * Counts the changes of any setting's current value in this process (set,
 * reset, restored at the end of a transaction or function): what was worked
 * out under the settings of one count holds while the count stays.
 */
extern uint64 ConfigChangeCount;

#endif /* VQ_UTILS_GUC_TABLES_H */
