/*
 * selfuncs.h
 *	  The planner's estimators: what is known about the expression a clause
 *	  compares (statistics row, relation, uniqueness), the scaling of values
 *	  for histogram interpolation, restriction and join selectivities,
 *	  pattern prefixes, group counts, hash-bucket fractions and the index
 *	  cost estimators.
 *
 * The SQL-callable estimators (eqsel, scalarltsel, likesel, eqjoinsel,
 * btcostestimate, ...) are declared with the other built-in entry points in
 * utils/fmgrprotos.h.
 */
#ifndef VQ_SELFUNCS_H
#define VQ_SELFUNCS_H

#include "access/htup.h"
#include "access/skey.h"
#include "fmgr.h"
#include "nodes/relation.h"

/* Default estimates, used when nothing better is known. */
constexpr double EST_EQ_DEFAULT = 0.005;
constexpr double EST_INEQ_DEFAULT = 0.3333333333333333;
constexpr double EST_UNKNOWN_DEFAULT = 0.005;
constexpr double EST_NOT_UNKNOWN_DEFAULT = 0.995;
constexpr double EST_MATCH_DEFAULT = 0.005;
constexpr int EST_ARRAY_LENGTH_DEFAULT = 10;
constexpr double EST_DISTINCT_DEFAULT = 200.0;

/* A fraction held within 0 and 1. */
static inline Selectivity
clamp_fraction(double s)
{
	if (s < 0.0)
		return 0.0;
	if (s > 1.0)
		return 1.0;
	return s;
}

/* Slot kinds of a vq_statistic row that the estimators read. */
enum StatisticsSlotKind : int
{
	STATS_SLOT_MOST_COMMON = 1, /* values most frequent first, numbers their frequencies */
	STATS_SLOT_HISTOGRAM = 2,	/* equal-count bucket bounds of the other values */
	STATS_SLOT_CORRELATION = 3, /* one number: physical order against the slot's operator */
	/* of arrays: the most common elements sorted, numbers their frequencies, then min, max and null-element fraction */
	STATS_SLOT_MOST_COMMON_ELEMENTS = 4,
	/* of arrays: ascending bounds of the distinct-element counts, then the average count */
	STATS_SLOT_DISTINCT_COUNT_HISTOGRAM = 5,
	/* of ranges: ascending lengths, the one number the fraction of empty ranges */
	STATS_SLOT_RANGE_LENGTH_HISTOGRAM = 6,
	/* of ranges: ranges of the i-th sorted lower and the i-th sorted upper bound */
	STATS_SLOT_BOUNDS_HISTOGRAM = 7,
};

/*
 * What examine_variable learns about one expression.  The caller owns the
 * record; release_variable_stats gives the statistics row back.
 */
struct VariableStats
{
	Node	   *expr;			/* the expression (a top relabelling stripped when tied to a relation) */
	RelOptInfo *rel;			/* its relation, or null for a constant */
	HeapTuple	stats_row;		/* vq_statistic row, or null */
	void		(*release_stats) (HeapTuple row);
	Oid			expr_type;		/* type as written */
	Oid			column_type;	/* type the statistics values are stored in */
	int32		column_typmod;
	bool		is_unique;		/* values known distinct */
};

static inline void
release_variable_stats(VariableStats *vardata)
{
	if (vardata->stats_row)
		vardata->release_stats(vardata->stats_row);
	vardata->stats_row = nullptr;
}

/* Plug-in hooks that take over the statistics lookup (true: taken over). */
typedef bool (*get_relation_stats_hook_type) (PlannerInfo *root, RangeTblEntry *rte, AttrNumber attnum,
											  VariableStats *vardata);
typedef bool (*get_index_stats_hook_type) (PlannerInfo *root, Oid indexoid, AttrNumber indexattnum,
										   VariableStats *vardata);
extern get_relation_stats_hook_type get_relation_stats_hook;
extern get_index_stats_hook_type get_index_stats_hook;

/* Estimation variables and statistics lookup. */
extern void examine_variable(PlannerInfo *root, Node *node, int varRelid, VariableStats *vardata);
extern void examine_simple_variable(PlannerInfo *root, Var *var, VariableStats *vardata);
extern bool get_restriction_variable(PlannerInfo *root, List *args, int varRelid, VariableStats *vardata,
									 Node **other, bool *varonleft);
extern void get_join_variables(PlannerInfo *root, List *args, SpecialJoinInfo *sjinfo, VariableStats *vardata1,
							   VariableStats *vardata2, bool *join_is_reversed);
extern RelOptInfo *find_join_input_rel(PlannerInfo *root, Relids relids);
/* The null fraction of the variable's statistics row, 0 without one. */
extern double stats_null_fraction(const VariableStats *vardata);
extern double get_variable_numdistinct(VariableStats *vardata, bool *isdefault);
extern bool statistics_value_range(VariableStats *vardata, Oid sortop, Datum *min, Datum *max);
extern bool get_actual_variable_range(PlannerInfo *root, VariableStats *vardata, Oid sortop, Datum *min,
									  Datum *max);

/* Value scaling for histogram interpolation. */
extern bool convert_value_to_scalar(Datum value, Oid valuetypid, double *scaledvalue, Datum lobound,
									Datum hibound, Oid boundstypid, double *scaledlobound, double *scaledhibound);
extern double convert_numeric_to_scalar(Datum value, Oid typid);
extern char *convert_string_datum(Datum value, Oid typid);
extern void string_triple_to_scalar(const char *value, double *scaledvalue, const char *lobound,
									double *scaledlobound, const char *hibound, double *scaledhibound);
extern void bytea_triple_to_scalar(Datum value, double *scaledvalue, Datum lobound, double *scaledlobound,
								   Datum hibound, double *scaledhibound);
extern double convert_timevalue_to_scalar(Datum value, Oid typid);

/* Restriction selectivity. */
extern Selectivity booltestsel(PlannerInfo *root, BoolTestType booltesttype, Node *arg, int varRelid,
							   JoinType jointype, SpecialJoinInfo *sjinfo);
extern Selectivity nulltestsel(PlannerInfo *root, NullTestType nulltesttype, Node *arg, int varRelid,
							   JoinType jointype, SpecialJoinInfo *sjinfo);
extern Selectivity scalararraysel(PlannerInfo *root, ScalarArrayOpExpr *clause, bool is_join_clause,
								  int varRelid, JoinType jointype, SpecialJoinInfo *sjinfo);
extern int	estimate_array_length(Node *arrayexpr);
/* x = ANY/ALL (array) by the array's element statistics; below 0 when not handled. */
extern Selectivity scalararraysel_containment(PlannerInfo *root, Node *leftop, Node *rightop, Oid elemtype,
											  bool isEquality, bool useOr, int varRelid);
extern Selectivity rowcomparesel(PlannerInfo *root, RowCompareExpr *clause, int varRelid, JoinType jointype,
								 SpecialJoinInfo *sjinfo);
extern double mcv_selectivity(VariableStats *vardata, FunctionLookupInfo *opproc, Datum constval,
							  bool varonleft, double *sumcommonp);
extern double histogram_selectivity(VariableStats *vardata, FunctionLookupInfo *opproc, Datum constval,
									bool varonleft, int min_hist_size, int n_skip, int *hist_size);
extern double eq_const_selectivity(VariableStats *vardata, Oid opno, Datum constval, bool constisnull,
								   bool varonleft);
extern double eq_nonconst_selectivity(VariableStats *vardata, Oid opno, Node *other, bool varonleft);
extern double scalar_ineq_selectivity(PlannerInfo *root, Oid opno, bool isgt, VariableStats *vardata,
									  Datum constval, Oid consttype);
extern double histogram_ineq_fraction(PlannerInfo *root, VariableStats *vardata, FunctionLookupInfo *opproc,
									  bool isgt, Datum constval, Oid consttype);

/* Pattern selectivity and fixed prefixes. */
enum PatternKind : int
{
	PATTERN_LIKE = 0,
	PATTERN_LIKE_IC = 1,
	PATTERN_REGEX = 2,
	PATTERN_REGEX_IC = 3,
};

enum PrefixStatus : int
{
	PREFIX_NONE = 0,
	PREFIX_PARTIAL = 1,
	PREFIX_EXACT = 2,
};

extern double patternsel(FunctionCallFrame *fcinfo, PatternKind ptype, bool negate);
extern PrefixStatus pattern_fixed_prefix(Const *patt, PatternKind ptype, Oid collation, Const **prefix,
										 Selectivity *rest_selec);
extern Selectivity prefix_selectivity(PlannerInfo *root, VariableStats *vardata, Oid vartype, Oid opfamily,
									  Const *prefixcon);
extern Const *make_greater_string(const Const *str_const, FunctionLookupInfo *ltproc, Oid collation);
extern Const *string_to_const(const char *str, Oid datatype);

/* Join selectivity and merge-join scan fractions. */
extern void mergejoinscansel(PlannerInfo *root, Node *clause, Oid opfamily, int strategy, bool nulls_first,
							 Selectivity *leftstart, Selectivity *leftend, Selectivity *rightstart,
							 Selectivity *rightend);

/* Group counts and hash buckets. */
extern double estimate_num_groups(PlannerInfo *root, List *groupExprs, double input_rows);
extern Selectivity estimate_hash_bucketsize(PlannerInfo *root, Node *hashkey, double nbuckets);

/* Index cost estimators: the generic estimate the methods share. */
struct IndexCostEstimate
{
	Cost		startup_cost;
	Cost		total_cost;
	Selectivity selectivity;
	double		correlation;
	double		index_pages;
	double		index_tuples;	/* on input: the caller's estimate when positive */
	double		random_page_cost;
	double		array_scans;
};

extern List *add_index_predicate(IndexOptInfo *index, List *indexQuals);
/* The conditions' argument cost less their operators' (at least 0); the operators' cost per row out. */
extern Cost index_qual_arg_cost(PlannerInfo *root, List *indexQuals, List *indexOrderBys, Cost *qual_op_cost);
extern void generic_index_cost(PlannerInfo *root, IndexPath *path, double loop_count,
							   IndexCostEstimate *costs);

#endif /* VQ_SELFUNCS_H */
