/*
 * clauses.cpp
 *	  Construction and inspection of qualifier clauses: operator and boolean
 *	  clauses, the implicit-AND list form the planner keeps qualifiers in,
 *	  and the read-only tests over expressions (aggregates, window
 *	  functions, sub-plans, set-returning, mutable, volatile, non-strict and
 *	  leaky functions, the relations and columns a clause forces non-null).
 *
 * Every test is one walk that stops at the first hit.  What each test makes
 * of each node kind is kept in tables below (vq_volatility_rules,
 * vq_nonstrict_rules, vq_leak_rules, vq_nonnullable_rules), read by the
 * walkers: a wrong entry would silently change plans, and what a
 * security-barrier view lets a function see.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "catalog/vq_aggregate.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/plan_references.h"
#include "optimizer/var.h"
#include "parser/parse_coerce.h"
#include "rewrite/rewriteManip.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"
#include "utils/typcache.h"
#include "vq_datum.h"

/* ---- the node-kind tables ---- */

const VqVolatilityRuleEntry vq_volatility_rules[] = {
	{T_FuncExpr, VQ_VOLATILITY_FUNCTION},
	{T_OpExpr, VQ_VOLATILITY_OPERATOR},
	{T_DistinctExpr, VQ_VOLATILITY_OPERATOR},
	{T_NullIfExpr, VQ_VOLATILITY_OPERATOR},
	{T_ScalarArrayOpExpr, VQ_VOLATILITY_ARRAY_OPERATOR},
	{T_CoerceViaIO, VQ_VOLATILITY_IO_COERCION},
	{T_ArrayCoerceExpr, VQ_VOLATILITY_ELEMENT_FUNCTION},
	{T_RowCompareExpr, VQ_VOLATILITY_ROW_OPERATORS},
};
// The count comes from the array itself, so adding a row to a table needs no second edit. The same
// holds for the other three tables.
const int	vq_nvolatility_rules = lengthof(vq_volatility_rules);

// A kind absent from this table gets VQ_NONSTRICT_WALK, so only its children are examined. A node
// kind that can turn a null input into a non-null result must therefore have a row here, or the
// walker would report it as strict.
const VqNonstrictRuleEntry vq_nonstrict_rules[] = {
	{T_FuncExpr, VQ_NONSTRICT_FUNCTION},
	{T_OpExpr, VQ_NONSTRICT_OPERATOR},
	{T_DistinctExpr, VQ_NONSTRICT_ALWAYS},
	{T_NullIfExpr, VQ_NONSTRICT_ALWAYS},
	{T_ScalarArrayOpExpr, VQ_NONSTRICT_ARRAY_OPERATOR},
	{T_CoerceViaIO, VQ_NONSTRICT_WALK},
	{T_ArrayCoerceExpr, VQ_NONSTRICT_WALK},
	{T_RowCompareExpr, VQ_NONSTRICT_ALWAYS},
	{T_Aggref, VQ_NONSTRICT_ALWAYS},
	{T_WindowFunc, VQ_NONSTRICT_ALWAYS},
	{T_ArrayRef, VQ_NONSTRICT_ASSIGNMENT},
	{T_BoolExpr, VQ_NONSTRICT_AND_OR},
	{T_SubLink, VQ_NONSTRICT_ALWAYS},
	{T_SubPlan, VQ_NONSTRICT_ALWAYS},
	{T_AlternativeSubPlan, VQ_NONSTRICT_ALWAYS},
	{T_FieldStore, VQ_NONSTRICT_ALWAYS},
	{T_CaseExpression, VQ_NONSTRICT_ALWAYS},
	{T_ArrayExpr, VQ_NONSTRICT_ALWAYS},
	{T_RowConstructorExpr, VQ_NONSTRICT_ALWAYS},
	{T_CoalesceExpression, VQ_NONSTRICT_ALWAYS},
	{T_GreatestLeastExpr, VQ_NONSTRICT_ALWAYS},
	{T_XmlExpr, VQ_NONSTRICT_ALWAYS},
	{T_NullTest, VQ_NONSTRICT_ALWAYS},
	{T_BooleanTest, VQ_NONSTRICT_ALWAYS},
};
const int	vq_nnonstrict_rules = lengthof(vq_nonstrict_rules);

// Here the default goes the other way: vq_leak_rule answers VQ_LEAK_LEAKY for an absent kind, so
// each kind that is tolerated has to be listed by name. T_List is listed because argument lists
// are handed to the walker as nodes too.
const VqLeakRuleEntry vq_leak_rules[] = {
	{T_Var, VQ_LEAK_ACCEPTED},
	{T_Const, VQ_LEAK_ACCEPTED},
	{T_Param, VQ_LEAK_ACCEPTED},
	{T_NamedArgExpr, VQ_LEAK_ACCEPTED},
	{T_BoolExpr, VQ_LEAK_ACCEPTED},
	{T_RelabelType, VQ_LEAK_ACCEPTED},
	{T_CaseExpression, VQ_LEAK_ACCEPTED},
	{T_CaseTestExpr, VQ_LEAK_ACCEPTED},
	{T_ArrayExpr, VQ_LEAK_ACCEPTED},
	{T_RowConstructorExpr, VQ_LEAK_ACCEPTED},
	{T_GreatestLeastExpr, VQ_LEAK_ACCEPTED},
	{T_NullTest, VQ_LEAK_ACCEPTED},
	{T_BooleanTest, VQ_LEAK_ACCEPTED},
	{T_List, VQ_LEAK_ACCEPTED},
	{T_FuncExpr, VQ_LEAK_FUNCTION},
	{T_OpExpr, VQ_LEAK_OPERATOR},
	{T_DistinctExpr, VQ_LEAK_OPERATOR},
	{T_NullIfExpr, VQ_LEAK_OPERATOR},
	{T_ScalarArrayOpExpr, VQ_LEAK_ARRAY_OPERATOR},
	{T_RowCompareExpr, VQ_LEAK_ROW_OPERATORS},
	{T_CoerceViaIO, VQ_LEAK_IO_COERCION},
	{T_ArrayCoerceExpr, VQ_LEAK_ELEMENT_FUNCTION},
};
const int	vq_nleak_rules = lengthof(vq_leak_rules);

// Kinds left out prove nothing about nulls and contribute an empty result. A VQ_NONNULLABLE_INNER
// row also needs a case in inner_expression, otherwise the walk receives a null pointer and finds
// nothing.
const VqNonnullableRuleEntry vq_nonnullable_rules[] = {
	{T_Var, VQ_NONNULLABLE_VAR},
	{T_List, VQ_NONNULLABLE_LIST},
	{T_FuncExpr, VQ_NONNULLABLE_STRICT_CALL},
	{T_OpExpr, VQ_NONNULLABLE_STRICT_CALL},
	{T_ScalarArrayOpExpr, VQ_NONNULLABLE_ARRAY_OPERATOR},
	{T_BoolExpr, VQ_NONNULLABLE_BOOL},
	{T_RelabelType, VQ_NONNULLABLE_INNER},
	{T_ArrayCoerceExpr, VQ_NONNULLABLE_INNER},
	{T_ConvertRowtypeExpr, VQ_NONNULLABLE_INNER},
	{T_CollateClauseExpr, VQ_NONNULLABLE_INNER},
	{T_PlaceHolderVar, VQ_NONNULLABLE_INNER},
	{T_CoerceViaIO, VQ_NONNULLABLE_IO_COERCION},
	{T_NullTest, VQ_NONNULLABLE_NOT_NULL_TEST},
	{T_BooleanTest, VQ_NONNULLABLE_BOOLEAN_TEST},
};
const int	vq_nnonnullable_rules = lengthof(vq_nonnullable_rules);

namespace
{

/* The rule of a node kind in one of the tables, or the table's default. */
template <typename Entry>
auto
rule_of(const Entry *table, int nentries, NodeTag tag, decltype(Entry::rule) otherwise)
{
	// The scan is linear and the first match wins, so a second row for the same tag would have no
	// effect.
	for (int i = 0; i < nentries; i++)
		if (table[i].tag == tag)
			return table[i].rule;
	return otherwise;
}

}								/* namespace */

// The default is to walk on, so a node kind that calls a function by itself is noticed only if
// vq_volatility_rules has a row for it.
VqVolatilityRule
vq_volatility_rule(NodeTag tag)
{
	return rule_of(vq_volatility_rules, vq_nvolatility_rules, tag, VQ_VOLATILITY_WALK);
}

VqNonstrictRule
vq_nonstrict_rule(NodeTag tag)
{
	return rule_of(vq_nonstrict_rules, vq_nnonstrict_rules, tag, VQ_NONSTRICT_WALK);
}

VqLeakRule
vq_leak_rule(NodeTag tag)
{
	return rule_of(vq_leak_rules, vq_nleak_rules, tag, VQ_LEAK_LEAKY);
}

// Absence means "no proof", which at worst loses an optimization. A wrong row could make a caller
// treat a column as non-null when it is not.
VqNonnullableRule
vq_nonnullable_rule(NodeTag tag)
{
	return rule_of(vq_nonnullable_rules, vq_nnonnullable_rules, tag, VQ_NONNULLABLE_NOTHING);
}

namespace
{

/* Volatility letters of functions. */
constexpr char kImmutable = 'i';
constexpr char kVolatile = 'v';

// The list must not be empty, since the head cell is dereferenced without a test. Callers check
// the length first or rely on the node kind having an argument.
void *
list_first(const List *list)
{
	return lfirst(list_head(list));
}

// Needs at least two elements. is_strict_saop and get_rightop check the length before they call
// it.
void *
list_second(const List *list)
{
	return lfirst(lnext(list_head(list)));
}

/* The inner expression of the node kinds the non-nullable rule looks through. */
Node *
inner_expression(Node *node)
{
	switch (nodeTag(node))
	{
		case T_RelabelType:
			return (Node *) ((RelabelType *) node)->arg;
		case T_ArrayCoerceExpr:
			return (Node *) ((ArrayCoerceExpr *) node)->arg;
		case T_ConvertRowtypeExpr:
			return (Node *) ((ConvertRowtypeExpr *) node)->arg;
		case T_CollateClauseExpr:
			return (Node *) ((CollateClauseExpr *) node)->arg;
		case T_PlaceHolderVar:
			return (Node *) ((PlaceHolderVar *) node)->phexpr;
		default:
			// find_nonnullable treats a null node as "nothing found", so a kind without a case
			// here yields an empty answer and not an error.
			return nullptr;
	}
}

/* The function of an operator node, filled in from the operator when still 0. */
Oid
operator_function(Node *node)
{
	// ScalarArrayOpExpr has its own struct and setter. The other kinds sent here (OpExpr,
	// DistinctExpr, NullIfExpr) are handled through the OpExpr layout. The setter stores the
	// function in the node, so even these tests may write to the tree they inspect.
	if (IsA(node, ScalarArrayOpExpr))
	{
		set_sa_opfuncid((ScalarArrayOpExpr *) node);
		return ((ScalarArrayOpExpr *) node)->opfuncid;
	}
	set_opfuncid((OpExpr *) node);
	return ((OpExpr *) node)->opfuncid;
}

/* The input function of the coercion's result type and the output function of its argument's. */
void
io_coercion_functions(const CoerceViaIO *expr, Oid *iofunc_in, Oid *iofunc_out)
{
	Oid			typioparam;
	bool		typisvarlena;

	// An I/O coercion prints the value with the output function of the source type and reads it
	// back with the input function of the target type. Both run, so callers have to test both.
	getTypeInputInfo(expr->resulttype, iofunc_in, &typioparam);
	getTypeOutputInfo(exprType((Node *) expr->arg), iofunc_out, &typisvarlena);
}

/*
 * Whether ANY/ALL over an array yields null for a null input: the
 * operator's function must be strict; for ANY, with false counting as null,
 * that is enough; otherwise the array must be known to have an element.
 */
bool
is_strict_saop(ScalarArrayOpExpr *expr, bool falseOK)
{
	if (!func_strict(operator_function((Node *) expr)))
		return false;
	// A null left side over an empty array gives false for ANY, not null. With falseOK the caller
	// treats the two alike, so the array contents do not matter. ALL over an empty array gives
	// true, which is why it never takes this shortcut.
	if (expr->useOr && falseOK)
		return true;
	if (list_length(expr->args) != 2)
		return false;
	Node	   *rightop = (Node *) list_second(expr->args);

	// Only a constant or an ARRAY[] constructor shows its element count at plan time. For
	// instance, x = ALL ('{1,2}') has two items and passes, while x = ALL ('{}') has none and
	// fails, because it is true even for a null x.
	if (rightop != nullptr && IsA(rightop, Const))
	{
		const Const *c = (const Const *) rightop;

		// A null array has no header to read, so this test must come before the datum is
		// detoasted.
		if (c->constisnull)
			return false;
		auto	   *arr = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(c->constvalue));

		return ArrayGetNItems(arr->dim_count, ARR_DIMS(arr)) > 0;
	}
	if (rightop != nullptr && IsA(rightop, ArrayExpr))
	{
		const ArrayExpr *arrayexpr = (const ArrayExpr *) rightop;

		// With multidims the elements are themselves arrays and may be empty, so a non-empty
		// elements list does not prove that the result has an element.
		return arrayexpr->elements != NIL && !arrayexpr->multidims;
	}
	// The array is a column, parameter or other expression whose size is unknown here, so the
	// answer is the cautious one.
	return false;
}

/* ---- aggregates, windows, sub-plans, sets ---- */

bool
contain_agg_clause_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, Aggref))
		return true;
	// A true result from the callback ends the whole walk, which is how the boolean walkers here
	// stop at their first hit. The collecting walkers return false throughout so that the entire
	// tree is visited.
	return expression_tree_walker(node, contain_agg_clause_walker, context);
}

// Collects into the WindowFunctionLists passed as context, under the winref of each call. It
// reports its findings there and not through its return value.
bool
find_window_functions_walker(Node *node, void *context)
{
	auto	   *lists = static_cast<WindowFunctionLists *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, WindowFunc))
	{
		auto	   *wfunc = (WindowFunc *) node;

		// winref is used as an index just below, and by_winref has slots 0 to max_winref, so the
		// range test has to come first.
		if (wfunc->winref > lists->max_winref)
			elog(ERROR, "WindowFunc contains out-of-range winref %u", wfunc->winref);
		lists->by_winref[wfunc->winref] = lappend(lists->by_winref[wfunc->winref], wfunc);
		lists->function_count++;
		// The arguments are searched separately because the walk does not descend into them. A
		// nested call would otherwise go unnoticed.
		if (contain_windowfuncs((Node *) wfunc->args))
			ereport(ERROR,
					(errcode(ERRCODE_WINDOWING_ERROR),
					 errmsg("window function calls cannot be nested")));
		return false;			/* its arguments are not entered */
	}
	return expression_tree_walker(node, find_window_functions_walker, context);
}

// Carries the running totals through the walk. costs belongs to the caller and is added to, while
// root is needed to cost the argument expressions.
struct CountAggClausesContext
{
	PlannerInfo *root;
	AggregateCostSummary *costs;
};

/* The bytes of transition state per group of an aggregate with that transition type. */
uint64
transition_state_space(Oid aggtranstype, const Aggref *aggref, Oid first_input_type)
{
	// A by-value state takes no space beyond its slot and counts as 0. The internal type is also
	// passed by value, but it is a pointer to state held elsewhere, so it is charged a flat 8192
	// bytes.
	if (get_typbyval(aggtranstype))
		return aggtranstype == type_oid::internal ? 8192 : 0;

	int32		aggtranstypmod = -1;

	// When the state has the type of the first input, as for a max over strings, that input's type
	// modifier gives a better width estimate. In other cases -1 means that no modifier is known.
	if (aggref->args != NIL && first_input_type == aggtranstype)
	{
		const auto *tle = (const TargetEntry *) list_first(aggref->args);

		aggtranstypmod = exprTypmod((Node *) tle->expr);
	}
	const int32 avgwidth = get_typavgwidth(aggtranstype, aggtranstypmod);

	// The width is rounded up to a multiple of 8 and 16 bytes are added. An average width of 13
	// gives (13 + 7) / 8 * 8 = 16, so 32 in total; a width of 16 also gives 32.
	return static_cast<uint64>(((avgwidth + 7) / 8) * 8) + 16;
}

// Adds the costs of each aggregate call to the shared summary. An aggregate is handled completely
// at its own node, including its arguments, and the walk then goes on beside it.
bool
count_agg_clauses_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<CountAggClausesContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Aggref))
	{
		auto	   *aggref = (Aggref *) node;
		AggregateCostSummary *costs = ctx->costs;
		HeapTuple	aggTuple = SearchSysCache(AggregateByFunction, ObjectIdGetDatum(aggref->aggfnoid));

		if (aggTuple == nullptr)
			elog(ERROR, "cache lookup failed for aggregate %u", aggref->aggfnoid);
		// aggform points into the cached tuple, so the three fields are copied out before
		// ReleaseSysCache. Reading through aggform after that would touch memory that is no longer
		// pinned.
		const auto *aggform = vq_row_fixed_part<FormData_vq_aggregate>(aggTuple);
		const Oid	aggtransfn = aggform->aggtransfn;
		const Oid	aggfinalfn = aggform->aggfinalfn;
		Oid			aggtranstype = aggform->aggtranstype;

		ReleaseSysCache(aggTuple);

		costs->aggregate_count++;
		// An aggregate with both ORDER BY and DISTINCT is still counted once here.
		if (aggref->aggorder != NIL || aggref->aggdistinct != NIL)
			costs->ordered_aggregate_count++;

		// The transition function runs for every input row and is charged per tuple. The final
		// function is optional and runs once per group, so it goes to a separate total.
		costs->transition_cost.per_tuple += get_func_cost(aggtransfn) * cpu_operator_cost;
		if (OidIsValid(aggfinalfn))
			costs->final_cost += get_func_cost(aggfinalfn) * cpu_operator_cost;

		EvalCost	argcosts;

		// The arguments are evaluated for each input row as well, so their per-tuple cost joins
		// the transition cost, and their startup cost is kept apart.
		cost_qual_eval_node(&argcosts, (Node *) aggref->args, ctx->root);
		costs->transition_cost.startup += argcosts.startup;
		costs->transition_cost.per_tuple += argcosts.per_tuple;

		/* The types of the inputs, to resolve a polymorphic transition type. */
		Oid			inputTypes[FUNC_MAX_ARGS];
		// Entries marked resjunk exist only for sorting and are not passed to the aggregate, so
		// they must not shift the input types. The bound keeps the array from overflowing;
		// numArguments may end at 0, and then inputTypes[0] is not read.
		int			numArguments = 0;

		for (ListElement *l = list_head(aggref->args); l != nullptr; l = lnext(l))
		{
			const auto *tle = (const TargetEntry *) lfirst(l);

			if (!tle->resjunk && numArguments < FUNC_MAX_ARGS)
				inputTypes[numArguments++] = exprType((Node *) tle->expr);
		}
		// A polymorphic state type has no width of its own. It is resolved from the actual inputs:
		// a state declared anyarray with an anyelement input of type integer becomes an integer
		// array. This has to happen before the space estimate.
		if (IsPolymorphicType(aggtranstype))
		{
			Oid		   *declaredArgTypes;
			int			agg_nargs;

			(void) get_func_signature(aggref->aggfnoid, &declaredArgTypes, &agg_nargs);
			aggtranstype = enforce_generic_type_consistency(inputTypes, declaredArgTypes, agg_nargs,
															aggtranstype, false);
		}
		costs->transition_space += transition_state_space(aggtranstype, aggref,
														  numArguments > 0 ? inputTypes[0] : InvalidOid);

		// Since the walk stops at this node, a nested aggregate has to be looked for explicitly.
		// The error abandons the whole count, so totals already added for this node do no harm.
		if (contain_agg_clause((Node *) aggref->args))
			ereport(ERROR,
					(errcode(ERRCODE_GROUPING_ERROR),
					 errmsg("aggregate function calls cannot be nested")));
		return false;			/* its arguments are not entered further */
	}
	return expression_tree_walker(node, count_agg_clauses_walker, context);
}

// Multiplies the row estimates of the set-returning calls it meets into the double passed as
// context, which must start at 1. A function returning 10 rows inside one returning 3 gives 30.
bool
expression_returns_set_rows_walker(Node *node, void *context)
{
	auto	   *count = static_cast<double *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, FuncExpr))
	{
		const FuncExpr *expr = (const FuncExpr *) node;

		if (expr->funcretset)
			*count *= get_func_rows(expr->funcid);
	}
	else if (IsA(node, OpExpr))
	{
		auto	   *expr = (OpExpr *) node;

		if (expr->opretset)
		{
			// The planner may not have looked up the operator's function yet, so it is filled in
			// before the row estimate is read.
			set_opfuncid(expr);
			*count *= get_func_rows(expr->opfuncid);
		}
	}
	else if (expression_kind_yields_one_value(nodeTag(node)))
		return false;			/* their insides are not counted */
	return expression_tree_walker(node, expression_returns_set_rows_walker, context);
}

bool
contain_subplans_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	// A SubLink is the form before planning, SubPlan and AlternativeSubPlan the forms after it.
	// All three are tested so that the answer does not depend on when the caller asks.
	if (IsA(node, SubPlan) || IsA(node, AlternativeSubPlan) || IsA(node, SubLink))
		return true;
	return expression_tree_walker(node, contain_subplans_walker, context);
}

/* ---- function properties ---- */

/* Whether the function's volatility letter makes the test hit. */
struct VolatilityContext
{
	// One walker serves both tests, and this flag is the only difference between them. It applies
	// to the whole walk and must not change on the way down.
	bool		mutable_test;	/* mutable: not 'i' hits; volatile: 'v' hits */
};

bool
volatility_hits(char letter, const VolatilityContext *ctx)
{
	// A letter that is neither 'i' nor 'v', such as that of a stable function, hits the mutable
	// test but not the volatile one.
	return ctx->mutable_test ? letter != kImmutable : letter == kVolatile;
}

bool
contain_volatility_walker(Node *node, void *context)
{
	const auto *ctx = static_cast<const VolatilityContext *>(context);

	/* columns and constants, the commonest nodes, call nothing and have no children */
	if (node == nullptr || IsA(node, Var) || IsA(node, Const))
		return false;
	switch (vq_volatility_rule(nodeTag(node)))
	{
		// No function is called by this node itself; its children are still visited below. The
		// other cases also break to that point when their own function does not hit, so an
		// immutable call with a volatile argument is found.
		case VQ_VOLATILITY_WALK:
			break;
		case VQ_VOLATILITY_FUNCTION:
			if (volatility_hits(func_volatile(((FuncExpr *) node)->funcid), ctx))
				return true;
			break;
		case VQ_VOLATILITY_OPERATOR:
		case VQ_VOLATILITY_ARRAY_OPERATOR:
			if (volatility_hits(func_volatile(operator_function(node)), ctx))
				return true;
			break;
		case VQ_VOLATILITY_IO_COERCION:
			{
				Oid			iofunc_in;
				Oid			iofunc_out;

				io_coercion_functions((CoerceViaIO *) node, &iofunc_in, &iofunc_out);
				// One hit is enough, whichever of the two conversion directions it comes from.
				if (volatility_hits(func_volatile(iofunc_in), ctx) ||
					volatility_hits(func_volatile(iofunc_out), ctx))
					return true;
				break;
			}
		case VQ_VOLATILITY_ELEMENT_FUNCTION:
			{
				const Oid	elemfuncid = ((ArrayCoerceExpr *) node)->elemfuncid;

				// elemfuncid is invalid when the elements need no conversion call. There is then
				// no function to look up, and only the array argument matters.
				if (OidIsValid(elemfuncid) && volatility_hits(func_volatile(elemfuncid), ctx))
					return true;
				break;
			}
		case VQ_VOLATILITY_ROW_OPERATORS:
			// A row comparison carries one operator for each column pair, and each of them may
			// have a different volatility.
			for (ListElement *l = list_head(((RowCompareExpr *) node)->opnos); l != nullptr; l = lnext(l))
				if (volatility_hits(op_volatile(lfirst_oid(l)), ctx))
					return true;
			break;
	}
	// A sub-query is no expression, and expression_tree_walker does not go into one. It needs
	// query_tree_walker, with the same callback and context, so that functions inside a sub-select
	// are found as well.
	if (IsA(node, Query))
		return query_tree_walker((Query *) node, contain_volatility_walker, context, 0);
	return expression_tree_walker(node, contain_volatility_walker, context);
}

bool
contain_nonstrict_functions_walker(Node *node, void *context)
{
	/* columns and constants, the commonest nodes, call nothing and have no children */
	if (node == nullptr || IsA(node, Var) || IsA(node, Const))
		return false;
	switch (vq_nonstrict_rule(nodeTag(node)))
	{
		case VQ_NONSTRICT_WALK:
			break;
		case VQ_NONSTRICT_ALWAYS:
			// These kinds can give a non-null result for a null input, as IS NULL, COALESCE or IS
			// DISTINCT FROM do, so their children need no look.
			return true;
		case VQ_NONSTRICT_FUNCTION:
			if (!func_strict(((FuncExpr *) node)->funcid))
				return true;
			break;
		case VQ_NONSTRICT_OPERATOR:
			if (!func_strict(operator_function(node)))
				return true;
			break;
		case VQ_NONSTRICT_ARRAY_OPERATOR:
			// falseOK is false here: the test asks for a null result, and an ANY that answers
			// false for a null input does not meet that.
			if (!is_strict_saop((ScalarArrayOpExpr *) node, false))
				return true;
			break;
		case VQ_NONSTRICT_ASSIGNMENT:
			// Fetching an element of a null array gives null, but assigning into one can produce a
			// non-null array. Only the assignment form has refassgnexpr set.
			if (((ArrayRef *) node)->refassgnexpr != nullptr)
				return true;
			break;
		case VQ_NONSTRICT_AND_OR:
			// AND and OR can absorb a null: null AND false is false, null OR true is true. NOT of
			// null stays null, so a NOT only passes the question to its argument.
			if (((BoolExpr *) node)->boolop == AND_EXPR || ((BoolExpr *) node)->boolop == OR_EXPR)
				return true;
			break;
	}
	return expression_tree_walker(node, contain_nonstrict_functions_walker, context);
}

// Returns true at the first function or node kind that is not accepted as leakproof. The argument
// walk at the end is needed even when the node itself passes, because an accepted node may hold a
// leaky call.
bool
contain_leaky_functions_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	switch (vq_leak_rule(nodeTag(node)))
	{
		case VQ_LEAK_ACCEPTED:

			/*
			 * The generic walker passes a CASE's arms by their condition
			 * and result, never the arm node itself: the arms are looked at
			 * here, so that a CASE with WHEN arms counts as leaky.
			 */
			if (IsA(node, CaseExpression) &&
				contain_leaky_functions_walker((Node *) ((CaseExpression *) node)->args, context))
				return true;
			break;
		case VQ_LEAK_LEAKY:
			// This is also the answer for unlisted kinds, so a new node type is held to be leaky
			// until it gets a row in vq_leak_rules.
			return true;
		case VQ_LEAK_FUNCTION:
			if (!get_func_leakproof(((FuncExpr *) node)->funcid))
				return true;
			break;
		case VQ_LEAK_OPERATOR:
		case VQ_LEAK_ARRAY_OPERATOR:
			if (!get_func_leakproof(operator_function(node)))
				return true;
			break;
		case VQ_LEAK_ROW_OPERATORS:
			// The list holds operators, while the leakproof mark belongs to functions, so each
			// operator is first mapped to its function.
			for (ListElement *l = list_head(((RowCompareExpr *) node)->opnos); l != nullptr; l = lnext(l))
				if (!get_func_leakproof(get_opcode(lfirst_oid(l))))
					return true;
			break;
		case VQ_LEAK_IO_COERCION:
			{
				Oid			iofunc_in;
				Oid			iofunc_out;

				io_coercion_functions((CoerceViaIO *) node, &iofunc_in, &iofunc_out);
				if (!get_func_leakproof(iofunc_out) || !get_func_leakproof(iofunc_in))
					return true;
				break;
			}
		case VQ_LEAK_ELEMENT_FUNCTION:
			{
				const Oid	elemfuncid = ((ArrayCoerceExpr *) node)->elemfuncid;

				if (OidIsValid(elemfuncid) && !get_func_leakproof(elemfuncid))
					return true;
				break;
			}
	}
	return expression_tree_walker(node, contain_leaky_functions_walker, context);
}

/* ---- non-nullable relations and columns ---- */

/*
 * The two finders share one walk: rels collects range-table indexes, vars
 * collects the Vars themselves.
 */
struct NonnullableResult
{
	// Only one of the two fields is filled in a given walk, chosen by want_vars. The other stays
	// empty throughout.
	Relids		rels;
	List	   *vars;
};

// Declared ahead because nonnullable_intersection and find_nonnullable call each other.
NonnullableResult find_nonnullable(Node *node, bool top_level, bool want_vars);

bool
nonnullable_is_empty(const NonnullableResult &r, bool want_vars)
{
	return want_vars ? r.vars == NIL : bms_is_empty(r.rels);
}

/* The intersection of the arms: stops as soon as it is empty. */
NonnullableResult
nonnullable_intersection(List *args, bool want_vars)
{
	NonnullableResult result{nullptr, NIL};
	bool		first = true;

	// A relation counts only if every arm forces it non-null, since any one arm may decide the
	// result. For a.x > 0 OR a.y > 0 the relations are {a} and {a}, which leaves {a}, while the
	// columns x and y have nothing in common and leave NIL.
	for (ListElement *l = list_head(args); l != nullptr; l = lnext(l))
	{
		NonnullableResult sub = find_nonnullable((Node *) lfirst(l), false, want_vars);

		// The first arm has to be taken as it is. Intersecting it with the initially empty result
		// would always give an empty answer.
		if (first)
		{
			result = sub;
			first = false;
		}
		else if (want_vars)
			result.vars = list_intersection(result.vars, sub.vars);
		else
			result.rels = bms_int_members(result.rels, sub.rels);
		// An empty set cannot grow again through intersection, so the remaining arms need no
		// visit. This also covers a first arm that proves nothing.
		if (nonnullable_is_empty(result, want_vars))
			break;
	}
	return result;
}

// Collects what must be non-null for the clause to accept a row. With top_level, both false and
// null reject the row; without it, only a null result for a null input counts as proof. Once
// top_level is false it stays false further down, because an enclosing operator or NOT may turn a
// false into an accepted row.
NonnullableResult
find_nonnullable(Node *node, bool top_level, bool want_vars)
{
	NonnullableResult result{nullptr, NIL};

	if (node == nullptr)
		return result;
	switch (vq_nonnullable_rule(nodeTag(node)))
	{
		case VQ_NONNULLABLE_NOTHING:
			break;
		case VQ_NONNULLABLE_VAR:
			{
				auto	   *var = (Var *) node;

				// A Var of an outer query is constant for this one, and its varno refers to
				// another range table, so it must not enter the result.
				if (var->varlevelsup == 0)
				{
					if (want_vars)
						result.vars = lappend(NIL, var);
					else
						result.rels = bms_make_singleton(static_cast<int>(var->varno));
				}
				break;
			}
		case VQ_NONNULLABLE_LIST:
			// The results of the items are united. This fits a top-level implicit AND, where each
			// condition must hold, and the arguments of a strict call, where one null argument is
			// enough to make the result null.
			for (ListElement *l = list_head((List *) node); l != nullptr; l = lnext(l))
			{
				NonnullableResult sub = find_nonnullable((Node *) lfirst(l), top_level, want_vars);

				// bms_join and list_concat may reuse their inputs, so sub must not be used after
				// this.
				result.rels = bms_join(result.rels, sub.rels);
				result.vars = list_concat(result.vars, sub.vars);
			}
			break;
		case VQ_NONNULLABLE_STRICT_CALL:
			{
				const bool	strict = IsA(node, FuncExpr) ? func_strict(((FuncExpr *) node)->funcid)
					: func_strict(operator_function(node));

				// Only a strict function is sure to return null for a null argument. The arguments
				// are entered with top_level false, as a false argument value says nothing about
				// the result.
				if (strict)
				{
					List	   *args = IsA(node, FuncExpr) ? ((FuncExpr *) node)->args : ((OpExpr *) node)->args;

					result = find_nonnullable((Node *) args, false, want_vars);
				}
				break;
			}
		case VQ_NONNULLABLE_ARRAY_OPERATOR:
			{
				auto	   *expr = (ScalarArrayOpExpr *) node;

				/*
				 * Where false and null both reject the row (top level), an
				 * = ANY over an empty array rejects a null left side by its
				 * false.  Below a NOT, IS FALSE or IS NOT UNKNOWN that false
				 * keeps the row, so there the operation must give null for a
				 * null input: only an array known to have elements does.
				 */
				if (is_strict_saop(expr, top_level))
					result = find_nonnullable((Node *) expr->args, false, want_vars);
				break;
			}
		case VQ_NONNULLABLE_BOOL:
			{
				auto	   *expr = (BoolExpr *) node;

				switch (expr->boolop)
				{
					case AND_EXPR:
						// At the top level each arm has to be true, so what any arm proves holds
						// for the whole AND. In NOT (a.x > 0 AND b.y > 0) a null a.x with a false
						// second arm still gives true, so neither relation is proven alone.
						if (top_level)
						{
							result = find_nonnullable((Node *) expr->args, top_level, want_vars);
							break;
						}
						/* below the top level an AND is like an OR */
						result = nonnullable_intersection(expr->args, want_vars);
						break;
					case OR_EXPR:
						result = nonnullable_intersection(expr->args, want_vars);
						break;
					case NOT_EXPR:
						// NOT maps null to null but false to true, so its argument loses the
						// top-level treatment.
						result = find_nonnullable((Node *) expr->args, false, want_vars);
						break;
					default:
						elog(ERROR, "unrecognized boolop: %d", static_cast<int>(expr->boolop));
						break;
				}
				break;
			}
		case VQ_NONNULLABLE_INNER:
			result = find_nonnullable(inner_expression(node), top_level, want_vars);
			break;
		case VQ_NONNULLABLE_IO_COERCION:
			// For relations the caller's level is kept, while for columns the argument is walked
			// as below the top level, which excludes the IS NOT NULL and boolean tests accepted
			// only there.
			result = find_nonnullable((Node *) ((CoerceViaIO *) node)->arg, want_vars ? false : top_level,
									  want_vars);
			break;
		case VQ_NONNULLABLE_NOT_NULL_TEST:
			{
				auto	   *expr = (NullTest *) node;

				// IS NOT NULL yields false, never null, for a null input, so it is proof only
				// where false rejects the row. Row arguments are left out because the test then
				// looks at the fields of the row.
				if (top_level && expr->nulltesttype == IS_NOT_NULL && !expr->argisrow)
					result = find_nonnullable((Node *) expr->arg, false, want_vars);
				break;
			}
		case VQ_NONNULLABLE_BOOLEAN_TEST:
			{
				auto	   *expr = (BooleanTest *) node;

				// These three tests give false for a null argument; IS NOT TRUE, IS NOT FALSE and
				// IS UNKNOWN give true and so prove nothing. The argument is entered with
				// top_level false, since IS FALSE accepts a row whose argument is false.
				if (top_level && (expr->booltesttype == IS_TRUE || expr->booltesttype == IS_FALSE ||
								  expr->booltesttype == IS_NOT_UNKNOWN))
					result = find_nonnullable((Node *) expr->arg, false, want_vars);
				break;
			}
	}
	return result;
}

bool
contain_volatile_functions_walker_entry(Node *clause, bool mutable_test)
{
	VolatilityContext ctx{mutable_test};

	return contain_volatility_walker(clause, &ctx);
}

}								/* namespace */

/* ---- constructors and accessors ---- */

Expr *
make_opclause(Oid opno, Oid opresulttype, bool opretset, Expr *leftop, Expr *rightop, Oid opcollid,
			  Oid inputcollid)
{
	OpExpr	   *expr = makeNode(OpExpr);

	expr->opno = opno;
	// The function is left unset and is filled in from opno on first need, as operator_function
	// does. Whoever changes opno has to reset this field too.
	expr->opfuncid = InvalidOid;
	expr->opresulttype = opresulttype;
	expr->opretset = opretset;
	expr->opcollid = opcollid;
	expr->inputcollid = inputcollid;
	// A null rightop makes a prefix or postfix operator with a single argument. get_rightop
	// returns null for such a clause.
	expr->args = rightop != nullptr ? lappend(lappend(NIL, leftop), rightop) : lappend(NIL, leftop);
	expr->location = -1;
	return (Expr *) expr;
}

// The clause is read as an OpExpr without a check of its tag, so the caller must know that it has
// that layout.
Node *
get_leftop(const Expr *clause)
{
	const OpExpr *expr = (const OpExpr *) clause;

	if (expr->args != NIL)
		return (Node *) list_first(expr->args);
	return nullptr;
}

Node *
get_rightop(const Expr *clause)
{
	const OpExpr *expr = (const OpExpr *) clause;

	if (list_length(expr->args) >= 2)
		return (Node *) list_second(expr->args);
	return nullptr;
}

bool
not_clause(Node *clause)
{
	return clause != nullptr && IsA(clause, BoolExpr) && ((BoolExpr *) clause)->boolop == NOT_EXPR;
}

bool
or_clause(Node *clause)
{
	return clause != nullptr && IsA(clause, BoolExpr) && ((BoolExpr *) clause)->boolop == OR_EXPR;
}

bool
and_clause(Node *clause)
{
	return clause != nullptr && IsA(clause, BoolExpr) && ((BoolExpr *) clause)->boolop == AND_EXPR;
}

Expr *
make_notclause(Expr *notclause)
{
	return makeBoolExpr(NOT_EXPR, lappend(NIL, notclause), -1);
}

// Valid only for a clause that not_clause accepts, since neither the tag nor the argument list is
// checked.
Expr *
get_notclausearg(Expr *notclause)
{
	return (Expr *) list_first(((BoolExpr *) notclause)->args);
}

Expr *
make_orclause(List *orclauses)
{
	return makeBoolExpr(OR_EXPR, orclauses, -1);
}

Expr *
make_andclause(List *andclauses)
{
	return makeBoolExpr(AND_EXPR, andclauses, -1);
}

// A null qualifier stands for "no condition", so the result is null only when both are. An input
// that is already an AND is nested and not flattened.
Node *
make_and_qual(Node *qual1, Node *qual2)
{
	if (qual1 == nullptr)
		return qual2;
	if (qual2 == nullptr)
		return qual1;
	return (Node *) make_andclause(lappend(lappend(NIL, qual1), qual2));
}

Expr *
make_ands_explicit(List *andclauses)
{
	// An empty list means no restriction, which as an expression is the constant TRUE. A single
	// condition is returned bare, so that no AND with one argument arises.
	if (andclauses == NIL)
		return (Expr *) makeBoolConst(true, false);
	if (list_length(andclauses) == 1)
		return (Expr *) list_first(andclauses);
	return make_andclause(andclauses);
}

List *
make_ands_implicit(Expr *clause)
{
	if (clause == nullptr)
		return NIL;
	// The AND's own argument list is returned, not a copy, so a caller that modifies the result in
	// place also changes the clause. Only the outermost AND is opened.
	if (and_clause((Node *) clause))
		return ((BoolExpr *) clause)->args;
	if (IsA(clause, Const))
	{
		const Const *c = (const Const *) clause;

		// Constant FALSE and constant null are kept as one-element lists. Dropping them would turn
		// a qualifier that rejects every row into one that accepts all.
		if (!c->constisnull && DatumGetBool(c->constvalue))
			return NIL;			/* constant TRUE: no condition at all */
	}
	return lappend(NIL, clause);
}

void
CommuteOpExpr(OpExpr *clause)
{
	if (!IsA(clause, OpExpr) || list_length(clause->args) != 2)
		elog(ERROR, "cannot commute non-binary-operator clause");
	// The commutator is looked up and checked before anything is changed, so a failed call leaves
	// the clause intact.
	const Oid	opoid = get_commutator(clause->opno);

	if (!OidIsValid(opoid))
		elog(ERROR, "could not find commutator for operator %u", clause->opno);
	clause->opno = opoid;
	// The stored function belongs to the old operator. Clearing it forces a new lookup; otherwise
	// the clause would run the old function on swapped arguments.
	clause->opfuncid = InvalidOid;
	/* Swap the two arguments in place. */
	ListElement *first = list_head(clause->args);
	ListElement *second = lnext(first);
	void	   *temp = lfirst(first);

	// This writes into the existing list cells, so another node that shares the args list sees the
	// swap as well. negate_clause builds nodes that share it with their original, for example.
	lfirst(first) = lfirst(second);
	lfirst(second) = temp;
}

void
CommuteRowCompareExpr(RowCompareExpr *clause)
{
	if (!IsA(clause, RowCompareExpr))
		elog(ERROR, "expected a RowCompareExpr");

	// The new operators go into a separate list, and clause is first written after all lookups
	// have succeeded.
	List	   *newops = NIL;

	for (ListElement *l = list_head(clause->opnos); l != nullptr; l = lnext(l))
	{
		const Oid	opoid = get_commutator(lfirst_oid(l));

		if (!OidIsValid(opoid))
			elog(ERROR, "could not find commutator for operator %u", lfirst_oid(l));
		newops = lappend_oid(newops, opoid);
	}
	// Swapping the sides mirrors the direction: (a, b) < (c, d) becomes (c, d) > (a, b). LE
	// therefore pairs with GE and not with GT. Comparison types other than these four raise an
	// error.
	switch (clause->rctype)
	{
		case ROWCOMPARE_LT:
			clause->rctype = ROWCOMPARE_GT;
			break;
		case ROWCOMPARE_LE:
			clause->rctype = ROWCOMPARE_GE;
			break;
		case ROWCOMPARE_GE:
			clause->rctype = ROWCOMPARE_LE;
			break;
		case ROWCOMPARE_GT:
			clause->rctype = ROWCOMPARE_LT;
			break;
		default:
			elog(ERROR, "unexpected RowCompare type: %d", static_cast<int>(clause->rctype));
			break;
	}
	clause->opnos = newops;

	List	   *temp = clause->largs;

	clause->largs = clause->rargs;
	clause->rargs = temp;
}

Node *
strip_implicit_coercions(Node *node)
{
	// Coercions can be stacked, so the loop goes on until a node is no implicit cast. An explicit
	// cast ends it, and implicit casts beneath that one stay in place.
	while (node != nullptr)
	{
		if (IsA(node, FuncExpr) && ((FuncExpr *) node)->funcformat == COERCE_IMPLICIT_CAST)
			node = (Node *) list_first(((FuncExpr *) node)->args);
		else if (IsA(node, RelabelType) && ((RelabelType *) node)->relabelformat == COERCE_IMPLICIT_CAST)
			node = (Node *) ((RelabelType *) node)->arg;
		else if (IsA(node, CoerceViaIO) && ((CoerceViaIO *) node)->coerceformat == COERCE_IMPLICIT_CAST)
			node = (Node *) ((CoerceViaIO *) node)->arg;
		else if (IsA(node, ArrayCoerceExpr) &&
				 ((ArrayCoerceExpr *) node)->coerceformat == COERCE_IMPLICIT_CAST)
			node = (Node *) ((ArrayCoerceExpr *) node)->arg;
		else if (IsA(node, ConvertRowtypeExpr) &&
				 ((ConvertRowtypeExpr *) node)->convertformat == COERCE_IMPLICIT_CAST)
			node = (Node *) ((ConvertRowtypeExpr *) node)->arg;
		else if (IsA(node, CoerceToDomain) && ((CoerceToDomain *) node)->coercionformat == COERCE_IMPLICIT_CAST)
			node = (Node *) ((CoerceToDomain *) node)->arg;
		else
			break;
	}
	return node;
}

bool
row_field_type_matches(Oid rowtypeid, int fieldnum, Oid expectedtype, int32 expectedtypmod,
					   Oid expectedcollation)
{
	// A plain record has no definition to look up by type alone, so there is nothing to compare
	// with and the field is accepted.
	if (rowtypeid == type_oid::record)
		return true;

	TupleDesc	tupdesc = lookup_rowtype_tupdesc(rowtypeid, -1);
	bool		matches = false;

	// Field numbers start at 1 while attrs starts at 0. A number outside the row type gives false,
	// as does a dropped column.
	if (fieldnum > 0 && fieldnum <= tupdesc->natts)
	{
		const AttributeRecord *attr = tupdesc->attrs[fieldnum - 1];

		matches = !attr->attisdropped && attr->atttypid == expectedtype &&
			attr->atttypmod == expectedtypmod && attr->attcollation == expectedcollation;
	}
	// The lookup took a reference on the descriptor, which is given back on both outcomes. attr
	// points into the descriptor, so the comparison has to be finished by now.
	DecrTupleDescRefCount(tupdesc);
	return matches;
}

/* ---- tests and collectors ---- */

bool
contain_agg_clause(Node *clause)
{
	return contain_agg_clause_walker(clause, nullptr);
}

bool
contain_window_function(Node *clause)
{
	return contain_windowfuncs(clause);
}

WindowFunctionLists *
find_window_functions(Node *clause, uint32 maxWinRef)
{
	auto	   *lists = (WindowFunctionLists *) palloc(sizeof(WindowFunctionLists));

	lists->function_count = 0;
	lists->max_winref = maxWinRef;
	// Zeroed memory makes every slot an empty list. The extra slot lets maxWinRef itself be an
	// index: with 2 there are slots 0, 1 and 2. The cast comes before the addition so that the
	// largest uint32 does not wrap to 0.
	lists->by_winref = (List **) palloc0(sizeof(List *) * (static_cast<size_t>(maxWinRef) + 1));
	(void) find_window_functions_walker(clause, lists);
	return lists;
}

// Adds to whatever costs already holds, so one summary can gather several clauses. The caller has
// to initialize it before the first call.
void
count_agg_clauses(PlannerInfo *root, Node *clause, AggregateCostSummary *costs)
{
	CountAggClausesContext ctx{root, costs};

	(void) count_agg_clauses_walker(clause, &ctx);
}

double
expression_returns_set_rows(Node *clause)
{
	double		result = 1;

	(void) expression_returns_set_rows_walker(clause, &result);
	return clamp_row_est(result);
}

double
tlist_returns_set_rows(List *tlist)
{
	double		result = 1;

	for (ListElement *lc = list_head(tlist); lc != nullptr; lc = lnext(lc))
	{
		const auto *tle = (const TargetEntry *) lfirst(lc);
		const double colresult = expression_returns_set_rows((Node *) tle->expr);

		// Columns are combined by their maximum, not their product: columns returning 10 and 4
		// rows give 10. An empty list or one without set-returning calls gives 1.
		if (result < colresult)
			result = colresult;
	}
	return result;
}

bool
contain_subplans(Node *clause)
{
	return contain_subplans_walker(clause, nullptr);
}

bool
contain_mutable_functions(Node *clause)
{
	return contain_volatile_functions_walker_entry(clause, true);
}

bool
contain_volatile_functions(Node *clause)
{
	return contain_volatile_functions_walker_entry(clause, false);
}

bool
contain_nonstrict_functions(Node *clause)
{
	return contain_nonstrict_functions_walker(clause, nullptr);
}

bool
contain_leaky_functions(Node *clause)
{
	return contain_leaky_functions_walker(clause, nullptr);
}

Relids
find_nonnullable_rels(Node *clause)
{
	// The clause starts at the top level, so it must be used where a null result rejects the row
	// just as false does. Otherwise the relations found are not really forced non-null.
	return find_nonnullable(clause, true, false).rels;
}

List *
find_nonnullable_vars(Node *clause)
{
	return find_nonnullable(clause, true, true).vars;
}

// Recognizes only a test applied directly to a column of this query level, x IS NULL or x IS
// UNKNOWN. An expression such as (x + 1) IS NULL gives a null pointer.
Var *
find_forced_null_var(Node *clause)
{
	if (clause == nullptr)
		return nullptr;
	if (IsA(clause, NullTest))
	{
		const NullTest *expr = (const NullTest *) clause;

		// A row can pass IS NULL because all its fields are null, so the test says nothing simple
		// about the row value itself and is skipped.
		if (expr->nulltesttype == IS_NULL && !expr->argisrow)
		{
			Var		   *var = (Var *) expr->arg;

			if (var != nullptr && IsA(var, Var) && var->varlevelsup == 0)
				return var;
		}
	}
	else if (IsA(clause, BooleanTest))
	{
		const BooleanTest *expr = (const BooleanTest *) clause;

		if (expr->booltesttype == IS_UNKNOWN)
		{
			Var		   *var = (Var *) expr->arg;

			if (var != nullptr && IsA(var, Var) && var->varlevelsup == 0)
				return var;
		}
	}
	return nullptr;
}

List *
find_forced_null_vars(Node *clause)
{
	if (clause == nullptr)
		return NIL;
	Var		   *var = find_forced_null_var(clause);

	if (var != nullptr)
		return lappend(NIL, var);
	List	   *result = NIL;

	// Accepts both forms of a conjunction, the implicit-AND list and an AND node, whose arguments
	// come back here as a list. Below an OR or NOT nothing is collected, as a test there need not
	// hold. A column tested twice appears twice.
	if (IsA(clause, List))
	{
		for (ListElement *l = list_head((List *) clause); l != nullptr; l = lnext(l))
			result = list_concat(result, find_forced_null_vars((Node *) lfirst(l)));
	}
	else if (and_clause(clause))
		result = find_forced_null_vars((Node *) ((BoolExpr *) clause)->args);
	return result;
}

bool
is_pseudo_constant_clause(Node *clause)
{
	// Stable functions are allowed, so the value is fixed during a scan but is not necessarily a
	// true constant.
	return !contain_var_clause(clause) && !contain_volatile_functions(clause);
}

bool
is_pseudo_constant_clause_relids(Node *clause, Relids relids)
{
	// relids must be the set of relations used in clause. It replaces the search for variables,
	// which saves a walk when the caller already has it.
	return bms_is_empty(relids) && !contain_volatile_functions(clause);
}

int
NumRelids(Node *clause)
{
	// The result counts distinct relations, not column references, so a.x = a.y gives 1. The set
	// is built for this call alone and is freed once its members are counted.
	Relids		varnos = pull_varnos(clause);
	const int	result = bms_num_members(varnos);

	bms_free(varnos);
	return result;
}
