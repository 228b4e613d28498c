/*
 * nodeFuncs.h
 *	  Properties of expression trees (result type, type modifier, collation,
 *	  start location, set results) and the generic tree walkers and mutators.
 */
#ifndef VQ_NODEFUNCS_H
#define VQ_NODEFUNCS_H

#include "nodes/parsenodes.h"

/* Flags of the query and range-table walkers and mutators. */
#define WALK_SKIP_RTE_SUBQUERIES	0x01	/* leave the sub-queries of the range table */
#define WALK_SKIP_CTE_SUBQUERIES	0x02	/* leave the WITH queries */
#define WALK_SKIP_JOIN_ALIASES		0x04	/* leave the alias lists of join entries */
#define WALK_SKIP_RANGE_TABLE		0x08	/* the query walker leaves the range table */
#define WALK_VISIT_RTES				0x10	/* pass each range-table entry itself first */
#define WALK_QUERY_IN_PLACE			0x20	/* the query mutator changes the given query */

extern Oid	exprType(const Node *expr);
extern int32 exprTypmod(const Node *expr);
extern bool exprIsLengthCoercion(const Node *expr, int32 *typmod_out);
extern Node *relabel_to_typmod(Node *expr, int32 typmod);
extern Oid	exprCollation(const Node *expr);
/* The results a CASE can give: each arm's, then the ELSE result when written. */
extern List *case_results(const CaseExpression *caseexpr);
extern Oid	exprInputCollation(const Node *expr);
extern void exprSetCollation(Node *expr, Oid collation);
extern void exprSetInputCollation(Node *expr, Oid inputcollation);
extern int	exprLocation(const Node *expr);
extern bool expression_returns_set(Node *clause);
/*
 * Whether expressions of this kind yield one value whatever their inputs
 * do (aggregates, window functions, boolean and comparison kinds, ...): a
 * set-returning call inside them does not make them return a set.
 */
extern bool expression_kind_yields_one_value(NodeTag tag);

/*
 * A walker callback answers true to stop the whole walk; a mutator callback
 * returns the replacement of the node it is given.  The routines call the
 * callback on the children of the node they are given, never on the node.
 */
typedef bool (*tree_walker_fn) (Node *node, void *context);
typedef Node *(*tree_mutator_fn) (Node *node, void *context);

extern bool expression_tree_walker(Node *node, tree_walker_fn walker, void *context);
extern Node *expression_tree_mutator(Node *node, tree_mutator_fn mutator, void *context);
extern bool query_tree_walker(Query *query, tree_walker_fn walker, void *context, int flags);
extern Query *query_tree_mutator(Query *query, tree_mutator_fn mutator, void *context, int flags);
extern bool range_table_walker(List *rtable, tree_walker_fn walker, void *context, int flags);
extern List *range_table_mutator(List *rtable, tree_mutator_fn mutator, void *context, int flags);
extern bool query_or_expression_tree_walker(Node *node, tree_walker_fn walker, void *context,
											int flags);
extern Node *query_or_expression_tree_mutator(Node *node, tree_mutator_fn mutator, void *context,
											  int flags);
extern bool raw_expression_tree_walker(Node *node, tree_walker_fn walker, void *context);

/*
 * The expression, stripped of outer relabellings, wrapped in one relabelling
 * to the type modifier (same type and collation, shown as an explicit cast).
 */
extern Node *relabel_to_typmod(Node *expr, int32 typmod);

/*
 * Of a length-coercion call (value, type modifier, ...): the value and the
 * modifier when the modifier is a non-null constant; false otherwise.  The
 * planner-support routines of the coercions decide from these whether the
 * call can change a value at all.
 */
extern bool coercion_call_target(Node *node, Node **source, int32 *new_typmod);

#endif /* VQ_NODEFUNCS_H */
