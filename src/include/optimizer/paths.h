/*
 * paths.h
 *	  Path generation services: sort orders (path keys), equivalence-class
 *	  join clauses and index clause matching.
 */
#ifndef VQ_OPTIMIZER_PATHS_H
#define VQ_OPTIMIZER_PATHS_H

#include "nodes/relation.h"
#include "optimizer/pathnode.h"

/* Result of comparing two path-key lists. */
enum PathKeysComparison : int32
{
	PATHKEYS_EQUAL = 0,
	PATHKEYS_BETTER1 = 1,		/* the first list is longer */
	PATHKEYS_BETTER2 = 2,		/* the second list is longer */
	PATHKEYS_DIFFERENT = 3,
};

/* ---- the entry of path generation ---- */

/* Replaces the join-order search when set; returns the final join relation. */
typedef RelOptInfo *(*join_search_hook_type) (PlannerInfo *root, int levels_needed,
											  List *initial_rels);
extern join_search_hook_type join_search_hook;

extern RelOptInfo *make_one_rel(PlannerInfo *root, List *joinlist);
extern RelOptInfo *make_rel_from_joinlist(PlannerInfo *root, List *joinlist);
extern void set_rel_size(PlannerInfo *root, RelOptInfo *rel, int rti, RangeTblEntry *rte);
extern void set_rel_pathlist(PlannerInfo *root, RelOptInfo *rel, int rti, RangeTblEntry *rte);
/* True when the relation is known empty (its cheapest path is the empty append). */
extern bool rel_is_empty(RelOptInfo *rel);

/* ---- join search and join legality ---- */

extern RelOptInfo *standard_join_search(PlannerInfo *root, int levels_needed, List *initial_rels);
extern RelOptInfo *standard_join_search_in_own_context(PlannerInfo *root, int levels_needed, List *initial_rels);
extern void join_search_one_level(PlannerInfo *root, int level);
/* The join relation of rel1 and rel2 with paths added, or null when joining them now is illegal. */
extern RelOptInfo *make_join_rel(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2);
extern bool have_relevant_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2);
extern bool have_join_order_restriction(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2);
extern bool have_dangerous_phv(PlannerInfo *root, Relids outer_relids, Relids inner_params);

/* ---- join paths ---- */

extern void add_paths_to_joinrel(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outerrel,
								 RelOptInfo *innerrel, JoinType jointype, SpecialJoinInfo *sjinfo,
								 List *restrictlist);

/* ---- sort orders ---- */

/* The canonical (unique) path key of a class, family, direction and nulls order. */
extern PathKey *canonical_pathkey(PlannerInfo *root, EquivalenceClass *eclass, Oid opfamily, int32 strategy,
								  bool nulls_first);
extern PathKey *make_pathkey_from_sortinfo(PlannerInfo *root, Expr *expr, Relids nullable_relids, Oid opfamily,
										   Oid opcintype, Oid collation, bool reverse_sort, bool nulls_first,
										   uint32 sortref, Relids rel, bool create_it);
extern PathKey *make_pathkey_from_sortop(PlannerInfo *root, Expr *expr, Relids nullable_relids, Oid ordering_op,
										 bool nulls_first, uint32 sortref, bool create_it);
extern List *make_pathkeys_for_sortclauses(PlannerInfo *root, List *sortclauses, List *tlist);
/* The order an index scan delivers; scandir -1 is a backward scan. */
extern List *build_index_pathkeys(PlannerInfo *root, IndexOptInfo *index, int scandir);
extern List *convert_subquery_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *subquery_pathkeys);
extern PathKeysComparison compare_pathkeys(List *keys1, List *keys2);
/* True when keys1 is a prefix of keys2. */
extern bool pathkeys_contained_in(List *keys1, List *keys2);
extern Path *get_cheapest_path_for_pathkeys(List *paths, List *pathkeys, Relids required_outer,
											CostCriterion cost_criterion);
extern Path *get_cheapest_fractional_path_for_pathkeys(List *paths, List *pathkeys, Relids required_outer,
													   double fraction);
extern void initialize_mergeclause_eclasses(PlannerInfo *root, RestrictInfo *restrictinfo);
extern void update_mergeclause_eclasses(PlannerInfo *root, RestrictInfo *restrictinfo);
extern List *find_mergeclauses_for_pathkeys(PlannerInfo *root, List *pathkeys, bool outer_keys,
											List *restrictinfos);
extern List *select_outer_pathkeys_for_merge(PlannerInfo *root, List *mergeclauses, RelOptInfo *joinrel);
extern List *make_inner_pathkeys_for_merge(PlannerInfo *root, List *mergeclauses, List *outer_pathkeys);
extern bool has_useful_pathkeys(PlannerInfo *root, RelOptInfo *rel);
extern List *truncate_useless_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *pathkeys);
extern List *build_join_pathkeys(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
								 List *outer_pathkeys);

/* ---- equivalence classes ---- */

/* Whether member em of class ec of rel is wanted (by index column matching). */
typedef bool (*ec_matches_callback_type)(PlannerInfo *root, RelOptInfo *rel, EquivalenceClass *ec,
										 EquivalenceMember *em, void *arg);

/* True when the merge-joinable equality was absorbed into the classes. */
extern bool process_equivalence(PlannerInfo *root, RestrictInfo *restrictinfo, bool below_outer_join);
/* The expression exposing the given type and collation (relabelled when needed). */
extern Expr *canonicalize_ec_expression(Expr *expr, Oid req_type, Oid req_collation);
extern EquivalenceClass *get_eclass_for_sort_expr(PlannerInfo *root, Expr *expr, Relids nullable_relids,
												  List *opfamilies, Oid opcintype, Oid collation, uint32 sortref,
												  Relids rel, bool create_it);
extern void generate_base_implied_equalities(PlannerInfo *root);
extern List *generate_join_implied_equalities(PlannerInfo *root, Relids join_relids,
											  Relids outer_relids, RelOptInfo *inner_rel);
extern void reconsider_outer_join_clauses(PlannerInfo *root);
extern void add_child_rel_equivalences(PlannerInfo *root, AppendRelInfo *appinfo, RelOptInfo *parent_rel,
									   RelOptInfo *child_rel);
extern void mutate_eclass_expressions(PlannerInfo *root, Node *(*mutator)(Node *node, void *context),
									  void *context, bool include_child_exprs);
extern List *generate_implied_equalities_for_column(PlannerInfo *root, RelOptInfo *rel,
													ec_matches_callback_type callback, void *callback_arg,
													Relids prohibited_rels);
extern bool have_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2);
extern bool has_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1);
extern bool eclass_useful_for_merging(PlannerInfo *root, EquivalenceClass *eclass, RelOptInfo *rel);
/* The number of the class's members (no constant, no child member) that share no relation with relids. */
extern int	eclass_members_outside(PlannerInfo *root, EquivalenceClass *eclass, Relids relids);
/* True when the clause was derived from the same equivalence class as a clause of the list. */
extern bool is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist);

/* ---- index clause matching ---- */

/*
 * The clauses one index can use, per index column (a clause under the
 * first column it matches only, at most once).
 */
struct IndexColumnClauses
{
	bool		clauses_found;
	List	   *column_clauses[INDEX_MAX_KEYS];
};

/* A pattern-match operator and the kind of pattern it takes. */
struct VqPatternOperator
{
	Oid			opno;
	int			kind;			/* a PatternKind */
};

/* The pattern operator of that identifier, or null. */
extern const VqPatternOperator *vq_pattern_operator(Oid opno);
extern bool is_subnet_operator(Oid opno);
/* The B-tree and hash families of boolean, whose columns match bare boolean clauses. */
extern bool is_boolean_opfamily(Oid opfamily);

extern void add_clause_to_index_clause_set(IndexOptInfo *index, RestrictInfo *rinfo,
										   IndexColumnClauses *clauseset);
extern void collect_clauses_for_index(IndexOptInfo *index, List *clauses, IndexColumnClauses *clauseset);
extern void collect_restriction_clauses_for_index(RelOptInfo *rel, IndexOptInfo *index,
												  IndexColumnClauses *clauseset);
extern void collect_join_clauses_for_index(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index,
										   IndexColumnClauses *clauseset, List **joinorclauses);
extern void collect_eclass_clauses_for_index(PlannerInfo *root, IndexOptInfo *index,
											 IndexColumnClauses *clauseset);
extern void match_sort_keys_to_ordering_ops(IndexOptInfo *index, List *pathkeys, List **orderby_clauses_p,
											List **clause_columns_p);
extern void expand_indexqual_conditions(IndexOptInfo *index, List *indexclauses,
										List *indexclausecols, List **indexquals_p,
										List **indexqualcols_p);
extern Expr *adjust_rowcompare_for_index(RowCompareExpr *clause, IndexOptInfo *index, int indexcol,
										 List **indexcolnos, bool *var_on_left_p);
extern void check_partial_indexes(PlannerInfo *root, RelOptInfo *rel);
extern bool relation_has_unique_index_for(PlannerInfo *root, RelOptInfo *rel,
										  List *restrictlist, List *exprlist, List *oprlist);

/* ---- index paths ---- */

extern void create_index_paths(PlannerInfo *root, RelOptInfo *rel);
/*
 * The bitmap OR paths of the OR clauses among clauses (the other clauses
 * may complete each arm's conditions); restriction_only drops from each
 * arm the clauses that mention other relations.
 */
extern List *generate_bitmap_or_paths(PlannerInfo *root, RelOptInfo *rel, List *clauses, List *other_clauses,
									  bool restriction_only);
/* The outer relations every index path of a bitmap tree needs. */
extern Relids get_bitmap_tree_required_outer(Path *bitmapqual);
/* The expected number of runs of a scan parameterised by these outer relations. */
extern double estimate_outer_loop_count(PlannerInfo *root, Relids outer_relids);

/* ---- index operands and known-equal expressions ---- */

/* True when the expression is index column indexcol (0-based) of the index. */
extern bool match_index_to_operand(Node *operand, int indexcol, IndexOptInfo *index);
/* True when some equivalence class of the query holds both expressions. */
extern bool exprs_known_equal(PlannerInfo *root, Node *item1, Node *item2);

/* ---- TID scan paths and OR restrictions from join clauses ---- */

/* Adds a TID scan path when a restriction fixes the tuple ids to read. */
extern void create_tidscan_paths(PlannerInfo *root, RelOptInfo *rel);
/*
 * Adds to the relation's restrictions one OR clause derived from its OR
 * join clauses; true when it did (sizes and partial indexes are then
 * estimated and proved again).
 */
extern bool create_or_index_quals(PlannerInfo *root, RelOptInfo *rel);

#endif							/* VQ_OPTIMIZER_PATHS_H */
