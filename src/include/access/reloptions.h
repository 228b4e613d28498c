/*
 * reloptions.h
 *	  Storage parameters of tables, TOAST tables, views, indexes, columns
 *	  and tablespaces: the option registry, the conversion between statement
 *	  option lists and the stored "name=value" text array, the parser and the
 *	  binary records the storage code reads.
 */
#ifndef VQ_ACCESS_RELOPTIONS_H
#define VQ_ACCESS_RELOPTIONS_H

#include "access/htup.h"
#include "nodes/vq_list.h"

enum relopt_type : int32
{
	RELOPT_TYPE_BOOL = 0,
	RELOPT_TYPE_INT = 1,
	RELOPT_TYPE_REAL = 2,
	RELOPT_TYPE_STRING = 3,
};

/* Kinds of relation an option applies to (bits of a mask). */
typedef uint32 relopt_kind;
constexpr relopt_kind RELOPT_KIND_HEAP = 0x001;
constexpr relopt_kind RELOPT_KIND_TOAST = 0x002;
constexpr relopt_kind RELOPT_KIND_BTREE = 0x004;
constexpr relopt_kind RELOPT_KIND_HASH = 0x008;
constexpr relopt_kind RELOPT_KIND_GIN = 0x010;
constexpr relopt_kind RELOPT_KIND_GIST = 0x020;
constexpr relopt_kind RELOPT_KIND_ATTRIBUTE = 0x040;
constexpr relopt_kind RELOPT_KIND_TABLESPACE = 0x080;
constexpr relopt_kind RELOPT_KIND_SPGIST = 0x100;
constexpr relopt_kind RELOPT_KIND_VIEW = 0x200;
constexpr relopt_kind RELOPT_KIND_LAST_DEFAULT = RELOPT_KIND_VIEW;
constexpr relopt_kind RELOPT_KIND_MAX = 0x40000000;

/* The head every registry entry starts with. */
struct RelOptionDef
{
	const char *name;
	const char *desc;			/* may be null */
	relopt_kind kinds;
	int			namelen;		/* cached for matching */
	relopt_type type;
};

struct RelOptionBool
{
	RelOptionDef gen;
	bool		default_val;
};

struct RelOptionInt
{
	RelOptionDef gen;
	int			default_val;
	int			min;
	int			max;
};

struct RelOptionReal
{
	RelOptionDef gen;
	double		default_val;
	double		min;
	double		max;
};

/* Called with a candidate value; raises an error itself when it is wrong. */
typedef void (*validate_string_relopt) (const char *value);

struct RelOptionString
{
	RelOptionDef gen;
	int			default_len;
	bool		default_isnull;
	validate_string_relopt validate_cb;
	const char *default_val;	/* empty when the default is null */
};

/* One applicable option during a parse. */
struct RelOptionValue
{
	RelOptionDef *gen;
	bool		isset;
	union
	{
		bool		bool_val;
		int			int_val;
		double		real_val;
		char	   *string_val;
	}			values;
};

/* Where an option's value goes in a parsed record. */
struct RelOptionParseEntry
{
	const char *optname;
	relopt_type opttype;
	int			offset;
};

/* Parsed options of tables, TOAST tables and views. */
struct StandardRelOptions
{
	int32		vl_len_;		/* variable-length header: the record's size */
	int32		fillfactor;
	bool		autovacuum_enabled;
	int32		autovacuum_vacuum_threshold;
	int32		autovacuum_analyze_threshold;
	int32		autovacuum_vacuum_cost_delay;
	int32		autovacuum_vacuum_cost_limit;
	int32		autovacuum_freeze_min_age;
	int32		autovacuum_freeze_max_age;
	int32		autovacuum_freeze_table_age;
	double		autovacuum_vacuum_scale_factor;
	double		autovacuum_analyze_scale_factor;
	bool		security_barrier;
	int32		autovacuum_multixact_freeze_min_age;
	int32		autovacuum_multixact_freeze_max_age;
	int32		autovacuum_multixact_freeze_table_age;
};

static_assert(offsetof(StandardRelOptions, fillfactor) == 4 &&
			  offsetof(StandardRelOptions, autovacuum_enabled) == 8 &&
			  offsetof(StandardRelOptions, autovacuum_vacuum_threshold) == 12 &&
			  offsetof(StandardRelOptions, autovacuum_freeze_table_age) == 36 &&
			  offsetof(StandardRelOptions, autovacuum_vacuum_scale_factor) == 40 &&
			  offsetof(StandardRelOptions, autovacuum_analyze_scale_factor) == 48 &&
			  offsetof(StandardRelOptions, security_barrier) == 56 &&
			  offsetof(StandardRelOptions, autovacuum_multixact_freeze_min_age) == 60 &&
			  offsetof(StandardRelOptions, autovacuum_multixact_freeze_table_age) == 68 &&
			  sizeof(StandardRelOptions) == 72, "standard options record layout");

/* Parsed options of a column. */
struct ColumnOptions
{
	int32		vl_len_;
	double		n_distinct;
	double		n_distinct_inherited;
};

/* Parsed options of a tablespace (a negative cost: not set). */
struct TablespaceOptions
{
	int32		vl_len_;
	double		random_page_cost;
	double		seq_page_cost;
};

extern relopt_kind add_reloption_kind(void);
extern void add_bool_reloption(relopt_kind kinds, const char *name, const char *desc, bool default_val);
extern void add_int_reloption(relopt_kind kinds, const char *name, const char *desc, int default_val,
							  int min_val, int max_val);
extern void add_real_reloption(relopt_kind kinds, const char *name, const char *desc, double default_val,
							   double min_val, double max_val);
extern void add_string_reloption(relopt_kind kinds, const char *name, const char *desc,
								 const char *default_val, validate_string_relopt validator);

extern Datum transformRelOptions(Datum oldOptions, List *defList, const char *namspace,
								 const char *const validNamespaces[], bool ignoreOids, bool isReset);
extern List *untransformRelOptions(Datum options);
extern RelOptionValue *parseRelOptions(Datum options, bool validate, relopt_kind kind, int *numOptions);
extern void *allocateReloptStruct(Size baseSize, RelOptionValue *options, int numOptions);
extern void fillRelOptions(void *rdopts, Size baseSize, RelOptionValue *options, int numOptions,
						   bool validate, const RelOptionParseEntry *parseTable, int numEntries);

extern bytea *default_reloptions(Datum reloptions, bool validate, relopt_kind kind);
extern bytea *heap_reloptions(char relkind, Datum reloptions, bool validate);
extern bytea *attribute_reloptions(Datum reloptions, bool validate);
extern bytea *tablespace_reloptions(Datum reloptions, bool validate);
extern bytea *index_reloptions(Oid amoptions, Datum reloptions, bool validate);
extern bytea *extractRelOptions(HeapTuple classTuple, TupleDesc classDesc, Oid amoptions);

#endif							/* VQ_ACCESS_RELOPTIONS_H */
