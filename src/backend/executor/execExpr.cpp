/*
 * execExpr.cpp
 *	  Building expression state trees.
 *
 * ExecInitExpr walks an expression tree once, before the query runs, and
 * makes one state per node: the evaluator of the node's kind and whatever
 * that kind needs at run time (function lookup records not yet filled, type
 * length and alignment of array elements, comparison functions, row
 * descriptors, domain constraints).  The states are evaluated by the
 * routines of execExprEval.cpp (scalar kinds), execFunc.cpp (calls) and
 * execRowArray.cpp (row, array and XML kinds).
 */
#include "vortaq.h"

#include "executor/execExpr.h"

#include "catalog/vq_type_oids.h"
#include "commands/typecmds.h"
#include "executor/execFunc.h"
#include "executor/execRowArray.h"
#include "executor/execstate.h"
#include "executor/nodeAgg.h"
#include "executor/nodeSubplan.h"
#include "executor/nodeWindowAgg.h"
#include "executor/rowtype.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/planner.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/typcache.h"

namespace
{

/* The number of the B-tree comparison support function of an operator family. */
constexpr int16 kBtreeCompareProc = 1;

// Allocates the state of one node and fills the fields that evaluation goes through first. T must
// be a state type with expr and evaluate, and tag must be the tag of that same T, because later
// code casts by it. The remaining fields have to come zeroed from newNode: init_case, for one,
// appends to arms without setting the list first.
template <typename T>
T *
make_state(Expr *node, NodeTag tag, ExpressionEvaluator evaluate)
{
	T		   *state = static_cast<T *>(newNode(sizeof(T), tag));

	state->expr = node;
	state->evaluate = evaluate;
	return state;
}

// Attribute number 0 stands for the whole row and gets a state of its own; other numbers are
// single columns. No row type is checked here, since the slot is not known yet: ExecEvalScalarVar
// does that on the first evaluation.
ExpressionState *
init_var(Var *var, PlanState *parent)
{
	if (var->varattno == 0)
	{
		auto	   *state = make_state<WholeRowVarExprState>(reinterpret_cast<Expr *>(var),
															 T_WholeRowVarExprState, ExecEvalWholeRowVar);

		// An evaluator receives just its state and the expression context, so the plan node has to
		// be remembered here.
		state->parent = parent;
		return state;
	}
	return make_state<ExpressionState>(reinterpret_cast<Expr *>(var), T_ExpressionState, ExecEvalScalarVar);
}

// The two kinds differ in where the value comes from at run time: PARAM_EXTERN reads
// external_params of the expression context, PARAM_EXEC reads internal_params. Neither needs more
// than the plain state.
ExpressionState *
init_param(Param *param)
{
	switch (param->paramkind)
	{
		case PARAM_EXTERN:
			return make_state<ExpressionState>(reinterpret_cast<Expr *>(param), T_ExpressionState,
											   ExecEvalParamExtern);
		case PARAM_EXEC:
			return make_state<ExpressionState>(reinterpret_cast<Expr *>(param), T_ExpressionState,
											   ExecEvalParamInternal);
		default:
			elog(ERROR, "unrecognized paramkind: %d", static_cast<int>(param->paramkind));
			// elog at ERROR level does not return; this tells the compiler that no path reaches
			// the end without a value.
			__builtin_unreachable();
	}
}

/*
 * An aggregate call joins the list of its Agg node, which numbers the
 * distinct calls at its start; its arguments are evaluated by the node.
 */
ExpressionState *
init_aggref(Aggref *aggref, PlanState *parent)
{
	// The test has to come before the cast below, because other plan nodes have no aggs list to
	// join. A null parent, as ExecPrepareExpr passes, fails here too.
	if (parent == nullptr || nodeTag(parent) != T_AggState)
		elog(ERROR, "Aggref found in non-Agg plan node");

	auto	   *aggstate = reinterpret_cast<AggExec *>(parent);
	auto	   *state = make_state<AggrefExprState>(reinterpret_cast<Expr *>(aggref), T_AggrefExprState,
												  ExecEvalAggref);

	// The call's index into the result arrays is not known yet. ExecEvalAggref reads agg_index, so
	// the node has to number the list before the first evaluation.
	aggstate->aggs = lappend(aggstate->aggs, state);
	state->args = ExecInitExprList(aggref->args, parent);
	// The argument trees are searched, not the states: in sum(count(x)) the arguments of sum hold
	// another Aggref, so the error is raised.
	if (contain_agg_clause(reinterpret_cast<Node *>(aggref->args)))
		ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR), errmsg("aggregate function calls cannot be nested")));
	return state;
}

/*
 * A window-function call belongs to the window node whose target list is
 * being initialised: the node learns of it here and gives it its value.
 */
ExpressionState *
init_window_func(WindowFunc *wfunc, PlanState *parent)
{
	// As for aggregates, the tag must be checked before the cast, and an expression without a plan
	// node cannot hold a window function.
	if (parent == nullptr || !IsA(parent, WindowAggState))
		elog(ERROR, "WindowFunc found in non-WindowAgg plan node");

	auto	   *winstate = reinterpret_cast<WindowAggExec *>(parent);
	auto	   *state = make_state<WindowFuncExprState>(reinterpret_cast<Expr *>(wfunc), T_WindowFuncExprState,
													  ExecEvalWindowFunc);

	winstate->funcs = lappend(winstate->funcs, state);
	state->args = ExecInitExprList(wfunc->args, parent);
	// -1 is no usable position in agg_values and agg_nulls, so ExecEvalWindowFunc must not run
	// before the node has replaced it.
	state->wfunc_index = -1;	/* numbered by the node */
	return state;
}

ExpressionState *
init_array_ref(ArrayRef *aref, PlanState *parent)
{
	auto	   *state = make_state<ArrayRefExprState>(reinterpret_cast<Expr *>(aref), T_ArrayRefExprState,
													  ExecEvalArrayRef);

	// Absent parts need no test of their own: an empty index list gives NIL and a null expression
	// gives a null state. A plain fetch therefore ends up with a null assign_expr, while an
	// assignment has one set.
	state->upper_index = ExecInitExprList(aref->refupperindexpr, parent);
	state->lower_index = ExecInitExprList(aref->reflowerindexpr, parent);
	state->array_expr = ExecInitExpr(aref->refexpr, parent);
	state->assign_expr = ExecInitExpr(aref->refassgnexpr, parent);
	// The type properties are looked up once here instead of for each row. The array type gives
	// the length of the whole value; the element type gives the length, by-value flag and
	// alignment of what is stored inside it.
	state->array_typlen = get_typlen(aref->refarraytype);
	get_typlenbyvalalign(aref->refelemtype, &state->elem_typlen, &state->elem_byval, &state->elem_align);
	return state;
}

/* A function or operator call whose function is looked up on its first evaluation. */
FunctionCallState *
init_call(Expr *node, List *args, ExpressionEvaluator evaluate, PlanState *parent)
{
	// Function calls, operators, DISTINCT and NULLIF share this state and differ in the evaluator.
	// The caller hands over the argument list, because each node type keeps it in its own struct.
	auto	   *state = make_state<FunctionCallState>(node, T_FunctionCallState, evaluate);

	state->args = ExecInitExprList(args, parent);
	// The invalid OID marks the lookup record as empty. Leaving it so means that a call which is
	// never reached, such as one in a CASE arm not taken, costs no function lookup.
	state->function.fn_oid = InvalidOid;	/* not yet looked up */
	return state;
}

ExpressionState *
init_scalar_array_op(ScalarArrayOpExpr *op, PlanState *parent)
{
	auto	   *state = make_state<ScalarArrayOpExprState>(reinterpret_cast<Expr *>(op),
														   T_ScalarArrayOpExprState, ExecEvalScalarArrayOp);

	state->args = ExecInitExprList(op->args, parent);
	// The same mark as in init_call: the function is not looked up until the operator is first
	// evaluated.
	state->function.fn_oid = InvalidOid;
	state->element_type = InvalidOid;	/* filled on first use */
	return state;
}

ExpressionState *
init_bool_expr(BoolExpr *expr, PlanState *parent)
{
	// Each valid boolop sets this below and the default branch raises an error, so make_state
	// never receives the null. Choosing the evaluator now spares a switch on boolop for each row.
	ExpressionEvaluator evaluate = nullptr;

	switch (expr->boolop)
	{
		case AND_EXPR:
			evaluate = ExecEvalAnd;
			break;
		case OR_EXPR:
			evaluate = ExecEvalOr;
			break;
		case NOT_EXPR:
			evaluate = ExecEvalNot;
			break;
		default:
			elog(ERROR, "unrecognized boolop: %d", static_cast<int>(expr->boolop));
			__builtin_unreachable();
	}

	auto	   *state = make_state<BoolExprState>(reinterpret_cast<Expr *>(expr), T_BoolExprState, evaluate);

	// NOT keeps its operand in the same kind of list as AND and OR. ExecEvalNot takes the head of
	// the list without a test, so a NOT node must have an argument.
	state->args = ExecInitExprList(expr->args, parent);
	return state;
}

// Serves the kinds whose evaluator needs one argument state and otherwise reads the node itself. A
// null evaluator is allowed for a state that merely carries its argument, as TargetEntry does.
ExpressionState *
init_generic(Expr *node, Expr *arg, ExpressionEvaluator evaluate, PlanState *parent)
{
	auto	   *state = make_state<GenericExprState>(node, T_GenericExprState, evaluate);

	state->arg = ExecInitExpr(arg, parent);
	return state;
}

// The conversion goes through text, so it needs two functions: the output function of the
// argument's type and the input function of the result type. For the integer 42 cast to text, the
// first makes the string "42" and the second reads it back as text.
ExpressionState *
init_coerce_via_io(CoerceViaIO *iocoerce, PlanState *parent)
{
	auto	   *state = make_state<CoerceViaIOState>(reinterpret_cast<Expr *>(iocoerce), T_CoerceViaIOState,
													 ExecEvalCoerceViaIO);
	Oid			input_function;
	Oid			output_function;
	bool		is_varlena;

	state->arg = ExecInitExpr(iocoerce->arg, parent);
	getTypeInputInfo(iocoerce->resulttype, &input_function, &state->input_io_param);
	// Both functions are looked up during initialisation, unlike those of init_call, so
	// ExecEvalCoerceViaIO can use the records without testing them.
	fmgr_info(input_function, &state->input_function);
	// The source type is taken from the argument expression, as it stands before the conversion.
	getTypeOutputInfo(exprType(reinterpret_cast<Node *>(iocoerce->arg)), &output_function, &is_varlena);
	fmgr_info(output_function, &state->output_function);
	return state;
}

ExpressionState *
init_array_coerce(ArrayCoerceExpr *acoerce, PlanState *parent)
{
	auto	   *state = make_state<ArrayCoerceExprState>(reinterpret_cast<Expr *>(acoerce),
														 T_ArrayCoerceExprState, ExecEvalArrayCoerceExpr);

	state->arg = ExecInitExpr(acoerce->arg, parent);
	state->result_elem_type = get_element_type(acoerce->resulttype);
	// get_element_type gives an invalid OID for a type that is not an array. Refusing it here
	// means that evaluation can rely on result_elem_type being set.
	if (!OidIsValid(state->result_elem_type))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("target type is not an array")));
	state->elem_function.fn_oid = InvalidOid;	/* looked up on first use */
	return state;
}

ExpressionState *
init_case(CaseExpression *caseexpr, PlanState *parent)
{
	auto	   *state = make_state<CaseExpressionState>(reinterpret_cast<Expr *>(caseexpr),
														T_CaseExpressionState, ExecEvalCase);
	ListElement *lc;

	// Set for CASE x WHEN v, null for CASE WHEN condition. ExecEvalCase tells the two forms apart
	// by this pointer alone.
	state->arg = ExecInitExpr(caseexpr->arg, parent);
	foreach(lc, caseexpr->args)
	{
		CaseWhenArm *when = static_cast<CaseWhenArm *>(lfirst(lc));
		// An arm gets no evaluator because it is not an expression with a value: ExecEvalCase
		// evaluates its condition and, if that holds, its result. The arm state must not be passed
		// to ExecEvalExpr.
		auto	   *arm = make_state<CaseWhenArmState>(reinterpret_cast<Expr *>(when), T_CaseWhenArmState,
													   nullptr);

		check_stack_depth();
		arm->condition = ExecInitExpr(when->expr, parent);
		arm->result = ExecInitExpr(when->result, parent);
		// The arms keep the order of the query, which matters because the first true condition
		// wins.
		state->arms = lappend(state->arms, arm);
	}
	// Without an ELSE this is null, and ExecEvalCase then returns null when no arm matches.
	state->default_result = ExecInitExpr(caseexpr->defresult, parent);
	return state;
}

ExpressionState *
init_array_expr(ArrayExpr *arrayexpr, PlanState *parent)
{
	auto	   *state = make_state<ArrayExprState>(reinterpret_cast<Expr *>(arrayexpr), T_ArrayExprState,
												   ExecEvalArray);

	state->elements = ExecInitExprList(arrayexpr->elements, parent);
	// The elements have a common type, so one set of length, by-value flag and alignment serves to
	// build the whole array.
	get_typlenbyvalalign(arrayexpr->element_typeid, &state->elem_typlen, &state->elem_byval,
						 &state->elem_align);
	return state;
}

// Settles the row type of the result first and then matches the arguments with its columns by
// position, so that a mismatch is reported before any row is formed.
ExpressionState *
init_row(RowConstructorExpr *rowexpr, PlanState *parent)
{
	auto	   *state = make_state<RowConstructorExprState>(reinterpret_cast<Expr *>(rowexpr),
															T_RowConstructorExprState, ExecEvalRow);

	// An anonymous record has no catalog entry: its descriptor is built from the argument types
	// and column names, and blessing registers it so that the type of the finished row can be
	// recognised later. A named row type is taken from the type cache as a copy, which this state
	// may keep without holding a reference on the cached entry.
	if (rowexpr->row_typeid == type_oid::record)
		state->row_desc = BlessTupleDesc(ExecTypeFromExprList(rowexpr->args, rowexpr->colnames));
	else
		state->row_desc = lookup_rowtype_tupdesc_copy(rowexpr->row_typeid, -1);

	int			column = 0;
	ListElement *lc;

	foreach(lc, rowexpr->args)
	{
		Expr	   *arg = static_cast<Expr *>(lfirst(lc));

		// The argument at position n is checked against attrs[n]. The bound keeps the access
		// inside the descriptor.
		if (column < state->row_desc->natts)
		{
			const AttributeRecord *attr = state->row_desc->attrs[column];

			// Dropped columns still occupy a position in the descriptor, so the argument list has
			// to fill them to keep later columns aligned. The type test is skipped for them, as
			// their recorded type no longer means anything; the replaced argument is never
			// evaluated.
			if (attr->attisdropped)
			{
				/* a dropped column of the row type gets a null of some type */
				arg = reinterpret_cast<Expr *>(makeNullConst(type_oid::int4, -1, InvalidOid));
			}
			else if (exprType(reinterpret_cast<Node *>(arg)) != attr->atttypid)
				ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
								errmsg("ROW() column has type %s instead of type %s",
									   format_type_be(exprType(reinterpret_cast<Node *>(arg))),
									   format_type_be(attr->atttypid))));
		}
		// The state is made from arg after the possible replacement above, not from the list
		// element.
		state->args = lappend(state->args, ExecInitExpr(arg, parent));
		column++;
	}
	return state;
}

// Sets up one comparison function and one collation per column pair. (a, b) < (c, d) has two
// operators in opnos, so both arrays get two entries, at index 0 for a and c and at index 1 for b
// and d.
ExpressionState *
init_row_compare(RowCompareExpr *rcexpr, PlanState *parent)
{
	auto	   *state = make_state<RowCompareExprState>(reinterpret_cast<Expr *>(rcexpr),
														T_RowCompareExprState, ExecEvalRowCompare);
	int			ncolumns = list_length(rcexpr->opnos);

	state->left_args = ExecInitExprList(rcexpr->largs, parent);
	state->right_args = ExecInitExprList(rcexpr->rargs, parent);
	// At least one entry is requested, so an empty operator list does not lead to an allocation of
	// size zero.
	state->compare_functions = palloc0_array<FunctionLookupInfo>(ncolumns > 0 ? ncolumns : 1);
	state->collations = palloc0_array<Oid>(ncolumns > 0 ? ncolumns : 1);

	ListElement *lop = list_head(rcexpr->opnos);
	ListElement *lfam = list_head(rcexpr->opfamilies);
	ListElement *lcoll = list_head(rcexpr->inputcollids);

	// The three lists are walked in step with the arrays. opfamilies must be at least as long as
	// opnos, because lfam is read without a test; inputcollids may be shorter.
	for (int i = 0; i < ncolumns; i++)
	{
		Oid			opno = lfirst_oid(lop);
		Oid			opfamily = lfirst_oid(lfam);
		int			strategy;
		Oid			lefttype;
		Oid			righttype;

		// The operator's own input types within the family select the support function, so a pair
		// such as int4 and int8 gets the comparison made for just that combination.
		get_op_opfamily_properties(opno, opfamily, false, &strategy, &lefttype, &righttype);
		// The operator itself is not looked up for execution: the B-tree comparison function gives
		// a negative, zero or positive number, which shows whether a column decides the result or
		// the next one has to be compared.
		fmgr_info(get_opfamily_proc(opfamily, lefttype, righttype, kBtreeCompareProc),
				  &state->compare_functions[i]);
		// Once the collation list has run out, the remaining columns get an invalid OID, meaning
		// no collation.
		state->collations[i] = lcoll != nullptr ? lfirst_oid(lcoll) : InvalidOid;

		lop = lnext(lop);
		lfam = lnext(lfam);
		if (lcoll != nullptr)
			lcoll = lnext(lcoll);
	}
	return state;
}

// One comparison function serves all arguments, looked up for the common type minmaxtype. A type
// without one is refused during initialisation, even if there is a single argument and nothing
// would be compared.
ExpressionState *
init_greatest_least(GreatestLeastExpr *minmax, PlanState *parent)
{
	auto	   *state = make_state<GreatestLeastExprState>(reinterpret_cast<Expr *>(minmax),
														   T_GreatestLeastExprState, ExecEvalGreatestLeast);

	state->args = ExecInitExprList(minmax->args, parent);

	TypeCacheRecord *typentry = lookup_type_cache(minmax->minmaxtype, TYPECACHE_CMP_PROC);

	if (!OidIsValid(typentry->cmp_proc))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
						errmsg("could not identify a comparison function for type %s",
							   format_type_be(minmax->minmaxtype))));
	fmgr_info(typentry->cmp_proc, &state->compare_function);
	return state;
}

}								/* namespace */

// Keeps order and length, so that states and expressions can be matched by position; an empty list
// gives NIL and a null element gives a null state.
List *
ExecInitExprList(List *nodes, PlanState *parent)
{
	List	   *states = NIL;
	ListElement *lc;

	foreach(lc, nodes)
		states = lappend(states, ExecInitExpr(static_cast<Expr *>(lfirst(lc)), parent));
	return states;
}

// Dispatches on the node tag and recurses through ExecInitExprList and the init functions for the
// arguments. parent is handed down unchanged, so that an aggregate, window function or subplan at
// any depth can register with its plan node. It may be null for an expression outside a plan, in
// which case those kinds raise an error.
ExpressionState *
ExecInitExpr(Expr *node, PlanState *parent)
{
	// Optional parts of a node can thus be passed in without a test, and the null state tells the
	// evaluator that the part is absent.
	if (node == nullptr)
		return nullptr;

	// Each nesting level of the expression recurses here, so a very deep one ends in an ordinary
	// error instead of overrunning the stack.
	check_stack_depth();

	ExpressionState *state = nullptr;

	switch (nodeTag(node))
	{
		case T_Var:
			state = init_var(reinterpret_cast<Var *>(node), parent);
			break;
		case T_Const:
			state = make_state<ExpressionState>(node, T_ExpressionState, ExecEvalConst);
			break;
		case T_Param:
			state = init_param(reinterpret_cast<Param *>(node));
			break;
		case T_CaseTestExpr:
			state = make_state<ExpressionState>(node, T_ExpressionState, ExecEvalCaseTestExpr);
			break;
		case T_CoerceToDomainValue:
			state = make_state<ExpressionState>(node, T_ExpressionState, ExecEvalCoerceToDomainValue);
			break;
		case T_CurrentOfExpr:
			state = make_state<ExpressionState>(node, T_ExpressionState, ExecEvalCurrentOfExpr);
			break;
		case T_Aggref:
			state = init_aggref(reinterpret_cast<Aggref *>(node), parent);
			break;
		case T_WindowFunc:
			state = init_window_func(reinterpret_cast<WindowFunc *>(node), parent);
			break;
		case T_ArrayRef:
			state = init_array_ref(reinterpret_cast<ArrayRef *>(node), parent);
			break;
		case T_FuncExpr:
			state = init_call(node, reinterpret_cast<FuncExpr *>(node)->args, ExecEvalFunc, parent);
			break;
		case T_OpExpr:
			state = init_call(node, reinterpret_cast<OpExpr *>(node)->args, ExecEvalOper, parent);
			break;
		case T_DistinctExpr:
			state = init_call(node, reinterpret_cast<DistinctExpr *>(node)->args, ExecEvalDistinct, parent);
			break;
		case T_NullIfExpr:
			state = init_call(node, reinterpret_cast<NullIfExpr *>(node)->args, ExecEvalNullIf, parent);
			break;
		case T_ScalarArrayOpExpr:
			state = init_scalar_array_op(reinterpret_cast<ScalarArrayOpExpr *>(node), parent);
			break;
		case T_BoolExpr:
			state = init_bool_expr(reinterpret_cast<BoolExpr *>(node), parent);
			break;
		case T_SubPlan:
			{
				// The subplan is added to a list of the plan node, so there has to be one;
				// ExecPrepareExpr passes none.
				if (parent == nullptr)
					elog(ERROR, "SubPlan found with no parent plan");

				SubPlanExec *sstate = ExecInitSubPlan(reinterpret_cast<SubPlan *>(node), parent);

				// Registering the state lets the plan node reach the subplans hidden inside its
				// expressions.
				parent->sub_plans = lappend(parent->sub_plans, sstate);
				state = sstate;
				break;
			}
		case T_AlternativeSubPlan:
			if (parent == nullptr)
				elog(ERROR, "AlternativeSubPlan found with no parent plan");
			state = ExecInitAlternativeSubPlan(reinterpret_cast<AlternativeSubPlan *>(node), parent);
			break;
		case T_FieldSelect:
			{
				FieldSelect *fselect = reinterpret_cast<FieldSelect *>(node);
				auto	   *fstate = make_state<FieldSelectState>(node, T_FieldSelectState, ExecEvalFieldSelect);

				fstate->arg = ExecInitExpr(fselect->arg, parent);
				state = fstate;
				break;
			}
		case T_FieldStore:
			{
				FieldStore *fstore = reinterpret_cast<FieldStore *>(node);
				auto	   *fstate = make_state<FieldStoreState>(node, T_FieldStoreState, ExecEvalFieldStore);

				fstate->arg = ExecInitExpr(fstore->arg, parent);
				// The new field values are initialised in list order, so each keeps the position
				// of its expression in newvals.
				fstate->new_values = ExecInitExprList(fstore->newvals, parent);
				state = fstate;
				break;
			}
		case T_RelabelType:
			state = init_generic(node, reinterpret_cast<RelabelType *>(node)->arg, ExecEvalRelabelType, parent);
			break;
		case T_BooleanTest:
			state = init_generic(node, reinterpret_cast<BooleanTest *>(node)->arg, ExecEvalBooleanTest, parent);
			break;
		case T_CoerceViaIO:
			state = init_coerce_via_io(reinterpret_cast<CoerceViaIO *>(node), parent);
			break;
		case T_ArrayCoerceExpr:
			state = init_array_coerce(reinterpret_cast<ArrayCoerceExpr *>(node), parent);
			break;
		case T_ConvertRowtypeExpr:
			{
				auto	   *cstate = make_state<ConvertRowtypeExprState>(node, T_ConvertRowtypeExprState,
																		 ExecEvalConvertRowtype);

				cstate->arg = ExecInitExpr(reinterpret_cast<ConvertRowtypeExpr *>(node)->arg, parent);
				state = cstate;
				break;
			}
		case T_CaseExpression:
			state = init_case(reinterpret_cast<CaseExpression *>(node), parent);
			break;
		case T_ArrayExpr:
			state = init_array_expr(reinterpret_cast<ArrayExpr *>(node), parent);
			break;
		case T_RowConstructorExpr:
			state = init_row(reinterpret_cast<RowConstructorExpr *>(node), parent);
			break;
		case T_RowCompareExpr:
			state = init_row_compare(reinterpret_cast<RowCompareExpr *>(node), parent);
			break;
		case T_CoalesceExpression:
			{
				auto	   *cstate = make_state<CoalesceExpressionState>(node, T_CoalesceExpressionState,
																		 ExecEvalCoalesce);

				cstate->args = ExecInitExprList(reinterpret_cast<CoalesceExpression *>(node)->args, parent);
				state = cstate;
				break;
			}
		case T_GreatestLeastExpr:
			state = init_greatest_least(reinterpret_cast<GreatestLeastExpr *>(node), parent);
			break;
		case T_XmlExpr:
			{
				XmlExpr    *xexpr = reinterpret_cast<XmlExpr *>(node);
				auto	   *xstate = make_state<XmlExprState>(node, T_XmlExprState, ExecEvalXml);

				// Named and plain arguments stay in separate lists, so that each state still
				// matches its expression by position.
				xstate->named_args = ExecInitExprList(xexpr->named_args, parent);
				xstate->args = ExecInitExprList(xexpr->args, parent);
				state = xstate;
				break;
			}
		case T_NullTest:
			{
				auto	   *nstate = make_state<NullTestState>(node, T_NullTestState, ExecEvalNullTest);

				nstate->arg = ExecInitExpr(reinterpret_cast<NullTest *>(node)->arg, parent);
				state = nstate;
				break;
			}
		case T_CoerceToDomain:
			{
				CoerceToDomain *ctest = reinterpret_cast<CoerceToDomain *>(node);
				auto	   *dstate = make_state<CoerceToDomainState>(node, T_CoerceToDomainState,
																	 ExecEvalCoerceToDomain);

				dstate->arg = ExecInitExpr(ctest->arg, parent);
				// The constraints are collected once, so this state goes on checking the set found
				// now. Their check expressions must already be states, since
				// ExecEvalCoerceToDomain hands them straight to ExecEvalExpr.
				dstate->constraints = GetDomainConstraints(ctest->resulttype);
				state = dstate;
				break;
			}
		// A target entry has no evaluator of its own; whoever computes the target list has to
		// evaluate the arg of this state instead.
		case T_TargetEntry:
			state = init_generic(node, reinterpret_cast<TargetEntry *>(node)->expr, nullptr, parent);
			break;
		case T_List:
			/* a list of expressions gives a list of states */
			return reinterpret_cast<ExpressionState *>(
				ExecInitExprList(reinterpret_cast<List *>(node), parent));
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
			__builtin_unreachable();
	}

	// The states from make_state already have this; it matters for those built elsewhere, such as
	// the subplan states. The T_List case returns earlier because its result is a List, and this
	// store would overwrite part of it.
	state->expr = node;
	return state;
}

// Prepares a stand-alone expression, one that has not passed through the planner as part of a
// query. With no parent plan node, aggregates, window functions and subplans in it are refused.
ExpressionState *
ExecPrepareExpr(Expr *node, ExecutorState *estate)
{
	// The planned tree and the states must live as long as the query, since they are evaluated
	// again and again; in the caller's context they might be freed too early.
	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
	// States are built from the planner's result and keep pointers into it, not into the tree the
	// caller passed.
	Expr	   *planned = expression_planner(node);
	ExpressionState *state = ExecInitExpr(planned, nullptr);

	SwitchToMemoryContext(oldcontext);
	return state;
}
