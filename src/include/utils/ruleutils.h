/*
 * ruleutils.h
 *	  The deparser's name-resolution levels, and the names it writes for
 *	  relations: quoted, and qualified by their schema where a reader
 *	  would otherwise find another object.
 */
#ifndef VQ_UTILS_RULEUTILS_H
#define VQ_UTILS_RULEUTILS_H

#include "c.h"

#include "nodes/vq_list.h"

struct JoinExpr;
struct Node;
struct PlanState;
struct Query;
struct RangeTblEntry;
struct StringInfoData;

/* Layout flags of a deparse: parentheses only where precedence needs them; clauses on lines of their own. */
constexpr int DEPARSE_FLAG_PARENS = 1;
constexpr int DEPARSE_FLAG_INDENT = 2;

/* One query level of a deparse; a deparse context is a list of them, innermost first. */
struct DeparseLevel
{
	List	   *range_table;	/* RangeTblEntry of the level */
	List	   *relation_aliases;	/* unique alias of each entry, or null */
	List	   *column_alias_sets;	/* column names of each entry */
	List	   *with_queries;	/* CommonTableExpr of the level */
	bool		unique_using;	/* USING names must be unique across the level */
	List	   *using_names;	/* names given to merged USING columns */
	PlanState  *plan_node;		/* plan contexts: the node whose expressions are printed */
	List	   *ancestors;		/* its parents, nearest first */
	PlanState  *outer_child;
	PlanState  *inner_child;
	List	   *outer_tlist;
	List	   *inner_tlist;
	List	   *index_tlist;
};

/*
 * The names under which one range-table entry's columns are written.
 * Existing names are indexed by attribute number - 1 and cover the
 * columns the query knew (null: dropped); current names are the columns
 * the entry would have if the query were parsed now, the alias list its
 * FROM item prints when print_aliases is set.
 */
struct ColumnAliasSet
{
	int			existing_count;
	char	  **existing_names;
	int			current_count;
	char	  **current_names;
	bool	   *is_new;			/* per current name: added since the query was made */
	bool		print_aliases;
	List	   *parent_using;	/* names of merged USING columns of the joins above */
	int			left_input;		/* joins: range-table indexes of the two inputs */
	int			right_input;
	int			join_column_count;	/* length of the two maps */
	int		   *left_attnos;	/* per join column: its attribute number in each input (0: none) */
	int		   *right_attnos;
	List	   *using_names;	/* names chosen for this join's merged columns, in USING order */
};

/* Gives every entry of the level a fresh set named from its own columns (no joins are printed). */
extern void assign_simple_column_aliases(DeparseLevel *level);
/* Fills a level for a query: relation aliases against the parent levels, then every entry's column names. */
extern void prepare_query_level(DeparseLevel *level, Query *query, List *parent_levels);
/* The set of the level's entry rti (1-based), or null when the level has none. */
extern const ColumnAliasSet *column_alias_set_of(const DeparseLevel *level, int rti);
/* Whether a merged USING column must have a name unique across the whole level. */
extern bool has_dangerous_join_using(const DeparseLevel *level, Node *jtnode);
/* Chooses merged-column names top-down over the join tree and pushes them into the inputs' sets. */
extern void set_using_names(DeparseLevel *level, Node *jtnode, List *parent_using);
/* The join's inputs and, per join column, its attribute number in each. */
extern void identify_join_columns(JoinExpr *j, RangeTblEntry *jrte, ColumnAliasSet *set);
/* The column pairs (left, right) of a USING condition. */
extern void flatten_join_using_qual(Node *qual, List **leftvars, List **rightvars);
extern void assign_relation_column_aliases(DeparseLevel *level, RangeTblEntry *rte, ColumnAliasSet *set);
/* Run after both inputs of the join are done. */
extern void assign_join_column_aliases(DeparseLevel *level, RangeTblEntry *rte, ColumnAliasSet *set);
extern bool column_name_is_unique(const char *name, const DeparseLevel *level, const ColumnAliasSet *set);
/* The name itself when unique, else the name with the first free "_n" (cut at a character boundary). */
extern char *make_column_name_unique(const char *name, const DeparseLevel *level, const ColumnAliasSet *set);
/* Enlarges the existing-name array to count slots, the new ones null. */
extern void grow_column_names(ColumnAliasSet *set, int count);
/*
 * The column names the deparser has tried in this process (each candidate
 * checked against the names taken): a measure of its work that does not
 * depend on the machine's load, read by the tests of how it grows.
 */
extern uint64 column_names_tried;

/* Appends val as a single-quoted literal (quotes doubled; backslashes too unless strings conform). */
extern void append_quoted_literal(StringInfoData *buf, const char *val);

/* The relation's bare name. */
extern char *get_relation_name(Oid relid);
/*
 * The relation's quoted name, with its schema when it is not visible on
 * the search path or when a WITH query of one of the levels has its name.
 */
extern char *generate_relation_name(Oid relid, List *levels);
/* The same, always with its schema. */
extern char *generate_qualified_relation_name(Oid relid);

/*
 * The function's quoted name for a call with these argument types (and
 * names of named arguments), qualified by its schema unless the bare
 * name resolves to this very function.  With use_variadic_p, also
 * whether the call is to be printed with VARIADIC (has_variadic: the
 * call had it).
 */
extern char *generate_function_name(Oid funcid, int nargs, List *argnames, Oid *argtypes, bool has_variadic,
									bool *use_variadic_p);

/*
 * The operator's name for operands of these types (0: none), bare when
 * it resolves to this very operator, else OPERATOR(schema.name).
 */
extern char *generate_operator_name(Oid opno, Oid left, Oid right);

/* The collation's quoted name, with its schema when it is not visible. */
extern char *generate_collation_name(Oid collid);
/*
 * Appends a space and the operator class's quoted name (with its schema
 * when it is not visible), or nothing when it is the default class of its
 * method for actual_datatype (0: no type, always appended).
 */
extern void get_opclass_name(Oid opclass, Oid actual_datatype, StringInfoData *buf);

/* A deparse context for expressions over the one relation relid, called aliasname. */
extern List *deparse_context_for(const char *aliasname, Oid relid);
/*
 * The SQL text of an expression in that context: column references with
 * their relation's name when forceprefix, implicit casts shown when
 * showimplicit.
 */
extern char *deparse_expression(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit);

/* The same with the layout flags (DEPARSE_FLAG_*) and the indentation the text starts at. */
extern char *deparse_expression_with_layout(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit,
											int prettyFlags, int startIndent);

/*
 * Chooses a unique alias for every entry of the level's range table
 * whose index is in rels_used (all when null; the others get none),
 * never one of the parent levels' aliases: the entry's alias or
 * relation name, or that name with the first free "_n" (cut at a
 * character boundary to fit a name).
 */
extern void assign_relation_aliases(DeparseLevel *level, List *parent_levels, struct Bitmapset *rels_used);
/* EXPLAIN's contexts.  The aliases of the range table's entries, as above. */
extern List *select_rtable_names_for_explain(List *rtable, struct Bitmapset *rels_used);
/* A context over a plan's flat range table with those names. */
extern List *deparse_context_for_plan_rtable(List *rtable, List *rtable_names);
/*
 * Points the context at one plan node: its columns, references to its
 * children's outputs and (index-only scans) to the index's columns
 * resolve there; ancestors are its parents, nearest first.
 */
extern List *set_deparse_context_planstate(List *dpcontext, PlanState *planstate, List *ancestors);

/* The relation's storage options as "name=value, ...", or null when it has none. */
extern char *flatten_reloptions(Oid relid);

/* CREATE INDEX statement that makes the index again. */
extern char *vq_get_indexdef_string(Oid indexrelid);
/* ALTER TABLE ONLY ... ADD CONSTRAINT statement that makes the table constraint again. */
extern char *vq_get_constraintdef_string(Oid constraintId);

#endif							/* VQ_UTILS_RULEUTILS_H */
