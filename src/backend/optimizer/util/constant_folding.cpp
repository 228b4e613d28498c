/*
 * constant_folding.cpp
 *	  Simplification of expression trees before planning: sub-expressions
 *	  over constants are evaluated, constant arms of AND, OR and CASE go,
 *	  tests of constants become constants, and function calls are completed
 *	  (named arguments put in order, defaults filled in).
 *
 * The same walk runs in an estimate mode for the selectivity estimators:
 * there every bound parameter becomes its value, stable functions are
 * evaluated too and placeholders are stripped, since the result only has to
 * be good enough for estimation.  The input tree is never changed.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execExpr.h"
#include "executor/execFunc.h"
#include "executor/execstate.h"
#include "executor/functions.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/params.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/plan_references.h"
#include "optimizer/prep.h"
#include "parser/analyze.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "rewrite/rewriteManip.h"
#include "tcop/tcopprot.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/kept_facts.h"
#include "utils/datum.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

namespace
{
/* Volatility letters of the function catalog. */
constexpr char kImmutable = 'i';
constexpr char kStable = 's';
constexpr char kVolatile = 'v';


struct FoldContext
{
	ParamList  *boundParams;	/* bound parameters, or null */
	PlannerInfo *root;			/* for plan dependencies; null in estimate mode */
	List	   *active_fns;		/* SQL functions being simplified after inlining */
	Node	   *case_val;		/* what CaseTestExpr stands for, or null */
	bool		estimate;		/* estimate mode */
	ExecutorState *estate;		/* where constant calls are evaluated; made on first use */
	MemoryContext call_memory;	/* where built-in functions are called; made on first use */
};

/* The facts of a function's catalog row that the folding needs. */
struct FoldProc
{
	Oid			oid;
	Oid			lang;
	bool		secdef;
	bool		strict;
	bool		retset;
	char		volatility;
	int			nargs;
	int			nargdefaults;
	Oid			rettype;
	Oid			transform;
	/* the cached row, searched when a caller needs more of it (fold_proc_tuple), else null */
	mutable HeapTuple tuple;
};

/*
 * The facts of the functions folded in this session, one record per
 * function (utils/kept_facts.h): a statement's calls ask for the same few
 * functions every time.  A record holds until the function catalog cache
 * drops the function's row (or all rows), which is when the row itself
 * could have changed.  The kept records never hold a row (tuple is null).
 */
struct FoldProcFacts : KeptPlainFacts
{
	FoldProc	proc;
};

KeptFacts<FoldProcFacts> kept_fold_procs("Folded function facts", FunctionByOid, true);

FoldProc
read_fold_proc(Oid funcid)
{
	HeapTuple	tup = nullptr;
	FoldProc	p = kept_fold_procs.get(funcid, [&tup](Oid oid, FoldProcFacts *facts) {
		tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(oid));
		if (tup == nullptr)
			elog(ERROR, "cache lookup failed for function %u", oid);

		/*
		 * One search serves every fact; the argument types are read off the
		 * row when arguments have to be checked again
		 * (recheck_cast_function_args).
		 */
		const auto *row = vq_row_fixed_part<FormData_vq_proc>(tup);
		FoldProc   &f = facts->proc;

		f.oid = oid;
		f.lang = row->prolang;
		f.secdef = row->prosecdef;
		f.strict = row->proisstrict;
		f.retset = row->proretset;
		f.nargs = row->pronargs;
		f.rettype = row->prorettype;
		f.volatility = row->provolatile;
		f.nargdefaults = row->pronargdefaults;
		f.transform = row->protransform;
		f.tuple = nullptr;
	}).proc;

	/* A row searched for the facts serves the caller too, as fold_proc_tuple would. */
	p.tuple = tup;
	return p;
}

/* The function's cached row, searched on first need; released by release_fold_proc. */
HeapTuple
fold_proc_tuple(const FoldProc &proc)
{
	if (proc.tuple == nullptr)
	{
		proc.tuple = SearchSysCache(FunctionByOid, ObjectIdGetDatum(proc.oid));
		if (proc.tuple == nullptr)
			elog(ERROR, "cache lookup failed for function %u", proc.oid);
	}
	return proc.tuple;
}

void
release_fold_proc(const FoldProc &proc)
{
	if (proc.tuple != nullptr)
		ReleaseSysCache(proc.tuple);
	proc.tuple = nullptr;
}

Node	   *fold_mutator(Node *node, void *context);

bool
is_true_const(const Node *node)
{
	return node != nullptr && IsA(node, Const) && !((const Const *) node)->constisnull &&
		DatumGetBool(((const Const *) node)->constvalue);
}

Node *
first_of(List *list)
{
	return (Node *) lfirst(list_head(list));
}

/*
 * A copy of the node's own fields, its children shared: for a leaf (a
 * column or a constant, whose by-reference value the generic mutator
 * shares too), and for a node whose only child its caller replaces next
 * (the argument list or argument), which a deep copy would copy only to
 * drop.
 */
template <typename T>
T *
flat_node_copy(const T *node)
{
	T		   *copy = static_cast<T *>(palloc(sizeof(T)));

	memcpy(copy, node, sizeof(T));
	return copy;
}

List *
simplify_list(List *args, FoldContext *context)
{
	List	   *result = NIL;
	ListElement *lc;

	foreach(lc, args)
		result = lappend(result, fold_mutator((Node *) lfirst(lc), context));
	return result;
}

bool
all_constants(List *args)
{
	ListElement *lc;

	foreach(lc, args)
	{
		if (!IsA((Node *) lfirst(lc), Const))
			return false;
	}
	return true;
}

List *
fetch_function_defaults(HeapTuple func_tuple)
{
	bool		isnull;
	Datum		text = SysCacheGetAttr(FunctionByOid, func_tuple, Anum_vq_proc_proargdefaults, &isnull);

	if (isnull)
		elog(ERROR, "not enough default arguments");

	char	   *str = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(text)));
	List	   *defaults = static_cast<List *>(stringToNode(str));

	pfree(str);
	return defaults;
}

List *
reorder_function_arguments(List *args, const FoldProc &proc)
{
	if (proc.nargs > FUNC_MAX_ARGS)
		elog(ERROR, "too many function arguments");

	Node	   *argarray[FUNC_MAX_ARGS] = {};
	int			nargsprovided = 0;
	int			i = 0;
	ListElement *lc;

	foreach(lc, args)
	{
		Node	   *arg = (Node *) lfirst(lc);

		if (IsA(arg, NamedArgExpr))
		{
			NamedArgExpr *na = (NamedArgExpr *) arg;

			if (na->argnumber < 0 || na->argnumber >= proc.nargs)
				elog(ERROR, "too many function arguments");
			argarray[na->argnumber] = (Node *) na->arg;
		}
		else
			argarray[i] = arg;
		i++;
		nargsprovided++;
	}

	if (nargsprovided < proc.nargs)
	{
		List	   *defaults = fetch_function_defaults(fold_proc_tuple(proc));

		i = proc.nargs - proc.nargdefaults;
		foreach(lc, defaults)
		{
			if (i >= proc.nargs)
				break;
			if (argarray[i] == nullptr)
				argarray[i] = (Node *) lfirst(lc);
			i++;
		}
	}

	List	   *result = NIL;

	for (i = 0; i < proc.nargs; i++)
	{
		if (argarray[i] == nullptr)
			elog(ERROR, "not enough default arguments");
		result = lappend(result, argarray[i]);
	}
	return result;
}

List *
add_function_defaults(List *args, const FoldProc &proc)
{
	int			nargsprovided = list_length(args);
	List	   *defaults = fetch_function_defaults(fold_proc_tuple(proc));
	int			ndelete = nargsprovided + list_length(defaults) - proc.nargs;

	if (ndelete < 0)
		elog(ERROR, "not enough default arguments");
	return list_concat(list_copy(args), list_copy_tail(defaults, ndelete));
}

void
recheck_cast_function_args(List *args, Oid result_type, const FoldProc &proc)
{
	int			nargs = list_length(args);

	if (nargs > FUNC_MAX_ARGS)
		elog(ERROR, "too many function arguments");

	Oid			actual_arg_types[FUNC_MAX_ARGS];
	Oid			declared_arg_types[FUNC_MAX_ARGS];
	int			i = 0;
	ListElement *lc;

	foreach(lc, args)
		actual_arg_types[i++] = exprType((Node *) lfirst(lc));

	const Oid  *argtypes = vq_row_fixed_part<FormData_vq_proc>(fold_proc_tuple(proc))->proargtypes.values;

	for (i = 0; i < nargs && i < proc.nargs; i++)
		declared_arg_types[i] = argtypes[i];

	Oid			rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types,
														   nargs, proc.rettype, false);

	if (rettype != result_type)
		elog(ERROR, "function's resolved result type changed during planning");
	make_fn_arguments(nullptr, args, actual_arg_types, declared_arg_types);
}

List *
complete_function_arguments(List *args, Oid result_type, const FoldProc &proc)
{
	bool		has_named_args = false;
	ListElement *lc;

	foreach(lc, args)
	{
		if (IsA((Node *) lfirst(lc), NamedArgExpr))
		{
			has_named_args = true;
			break;
		}
	}

	if (has_named_args)
	{
		args = reorder_function_arguments(args, proc);
		recheck_cast_function_args(args, result_type, proc);
	}
	else if (list_length(args) < proc.nargs)
	{
		args = add_function_defaults(args, proc);
		recheck_cast_function_args(args, result_type, proc);
	}
	return args;
}

/*
 * Runs the expression once through the executor, in an executor state of
 * its own whose memory goes with it; the value is copied out first.
 */
/*
 * The executor state the constant calls of one simplification run share:
 * made for the first call and freed when the run ends (end_folding), so a
 * statement with several constant calls builds it once.  Everything an
 * evaluation leaves in the state's memory stays there until then.
 */
ExecutorState *
folding_executor_state(FoldContext *context)
{
	if (context->estate == nullptr)
		context->estate = CreateExecutorState();
	return context->estate;
}

Node *
end_folding(FoldContext *context, Node *result)
{
	if (context->estate != nullptr)
		FreeExecutorState(context->estate);
	context->estate = nullptr;
	if (context->call_memory != nullptr)
		MemoryContextDelete(context->call_memory);
	context->call_memory = nullptr;
	return result;
}

/* The constant of a computed value, copied into the current memory context. */
Expr *
constant_of_value(Datum value, bool isnull, Oid result_type, int32 result_typmod, Oid result_collation)
{
	int16		typlen;
	bool		typbyval;

	get_typlenbyval(result_type, &typlen, &typbyval);
	if (!isnull)
	{
		if (typlen == -1)
			value = PointerGetDatum(VQ_DETOAST_DATUM_COPY(value));
		else
			value = datumCopy(value, typbyval, typlen);
	}
	return (Expr *) makeConst(result_type, result_typmod, result_collation, typlen, value, isnull,
							  typbyval);
}

Expr *
evaluate_constant_expr(Expr *expr, Oid result_type, int32 result_typmod, Oid result_collation,
					   FoldContext *context)
{
	ExecutorState *estate = folding_executor_state(context);
	ExprContext *econtext = MakePerTupleExprContext(estate);
	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
	Expr	   *work = (Expr *) copyObject(expr);

	fix_opfuncids((Node *) work);

	ExpressionState *exprstate = ExecInitExpr(work, nullptr);
	bool		isnull;
	Datum		value = ExecEvalExprSwitchContext(exprstate, econtext, &isnull, nullptr);

	SwitchToMemoryContext(oldcontext);

	Expr	   *result = constant_of_value(value, isnull, result_type, result_typmod, result_collation);

	/*
	 * A call that registered a shut-down callback gets it run now, as with a
	 * state of its own; otherwise only the per-row memory is given back.
	 */
	if (econtext->callbacks != nullptr)
		end_folding(context, nullptr);
	else
		vq_reset_per_tuple_memory(econtext);
	return result;
}

/*
 * A built-in function called once with constant arguments as a call site
 * of the executor calls it (the execute right and the access hook checked,
 * the lookup knowing its call expression, a frame without calling context
 * or result information), but without an executor state and an expression
 * program of its own.  Sound for internal-language functions only: their
 * calls are never counted in the function statistics and never return a
 * set (excluded before), so they cannot register a shut-down callback
 * either, and nothing the executor would have done is left out.  The call
 * runs in memory that is emptied once the value is copied out.
 */
Expr *
call_constant_function(FuncExpr *call, int32 result_typmod, FoldContext *context)
{
	ExecCheckFunctionExecute(call->funcid);
	if (context->call_memory == nullptr)
		context->call_memory = AllocSetContextCreate(CurrentMemoryContext, "constant function call",
													 ALLOCSET_SMALL_SIZES);

	MemoryContext oldcontext = SwitchToMemoryContext(context->call_memory);
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;
	int			nargs = 0;
	ListElement *lc;

	fmgr_info(call->funcid, &flinfo);
	flinfo.fn_expr = (Node *) call;
	foreach(lc, call->args)
	{
		const Const *arg = (const Const *) lfirst(lc);

		frame.arg[nargs] = arg->constvalue;
		frame.argnull[nargs] = arg->constisnull;
		nargs++;
	}
	InitFunctionCallFrame(&frame, &flinfo, nargs, call->inputcollid, nullptr, nullptr);

	Datum		value = FunctionCallInvoke(&frame);
	const bool	isnull = frame.isnull;

	SwitchToMemoryContext(oldcontext);

	Expr	   *result = constant_of_value(value, isnull, call->funcresulttype, result_typmod, call->funccollid);

	MemoryContextReset(context->call_memory);
	return result;
}

Expr *
fold_function_call(Oid funcid, Oid result_type, int32 result_typmod, Oid result_collid,
				   Oid input_collid, List *args, bool funcvariadic, const FoldProc &proc,
				   FoldContext *context)
{
	if (proc.retset || proc.rettype == type_oid::record)
		return nullptr;

	bool		has_nonconst_input = false;
	bool		has_null_input = false;
	ListElement *lc;

	foreach(lc, args)
	{
		Node	   *arg = (Node *) lfirst(lc);

		if (IsA(arg, Const))
			has_null_input = has_null_input || ((Const *) arg)->constisnull;
		else
			has_nonconst_input = true;
	}

	if (proc.strict && has_null_input)
		return (Expr *) makeNullConst(result_type, result_typmod, result_collid);
	if (has_nonconst_input)
		return nullptr;

	/* Stable functions keep their value within one statement: good enough for estimates. */
	bool		foldable = proc.volatility == kImmutable ||
		(context->estimate && proc.volatility == kStable);

	if (!foldable)
		return nullptr;

	FuncExpr   *newexpr = makeFuncExpr(funcid, result_type, args, result_collid, input_collid,
									   COERCE_EXPLICIT_CALL);

	newexpr->funcvariadic = funcvariadic;
	if (proc.lang == language_oid::internal && list_length(args) <= FUNC_MAX_ARGS)
		return call_constant_function(newexpr, result_typmod, context);
	return evaluate_constant_expr((Expr *) newexpr, result_type, result_typmod, result_collid, context);
}

/* What the error context of an inlined body names and points into. */
struct InlineErrorInfo
{
	const char *proname;
	const char *prosrc;
};

/*
 * Errors raised while a body is parsed, analysed or checked for inlining:
 * a syntax error's position is moved into the body's text, shown as the
 * internal query, and a context line names the function.
 */
void
inline_error_context(void *arg)
{
	const auto *info = static_cast<const InlineErrorInfo *>(arg);
	const int	syntaxerrposition = geterrposition();

	if (syntaxerrposition > 0)
	{
		(void) errposition(0);
		(void) internalerrposition(syntaxerrposition);
		(void) internalerrquery(info->prosrc);
	}
	errcontext("SQL function \"%s\" during inlining", info->proname);
}

/* The work memory of one inlining attempt. */
MemoryContext
inline_memory(const char *name)
{
	return AllocSetContextCreate(CurrentMemoryContext, name, ALLOCSET_DEFAULT_SIZES);
}

/* The function's name and body, copied into the caller's memory for the error context. */
InlineErrorInfo
inline_error_info(HeapTuple tup, MemoryContext keep)
{
	MemoryContext old = SwitchToMemoryContext(keep);
	InlineErrorInfo info{pstrdup(NameStr(vq_row_fixed_part<FormData_vq_proc>(tup)->proname)),
		SysCacheGetText(FunctionByOid, tup, Anum_vq_proc_prosrc)};

	SwitchToMemoryContext(old);
	if (info.prosrc == nullptr)
		elog(ERROR, "null prosrc for function %u", HeapTupleGetOid(tup));
	return info;
}

/* The one raw statement of a body, or null when it has none or several. */
Node *
single_raw_statement(const char *src)
{
	List	   *raw = vq_parse_query(src);

	return list_length(raw) == 1 ? static_cast<Node *>(lfirst(list_head(raw))) : nullptr;
}

struct SubstituteParamsContext
{
	int			nargs;
	List	   *args;
	int		   *usecounts;
};

/* Each argument reference becomes the argument node itself (copied later), counted. */
Node *
substitute_actual_parameters_mutator(Node *node, void *ctx)
{
	auto	   *context = static_cast<SubstituteParamsContext *>(ctx);

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Param))
	{
		const Param *param = (const Param *) node;

		if (param->paramkind != PARAM_EXTERN)
			elog(ERROR, "unexpected paramkind: %d", (int) param->paramkind);
		if (param->paramid <= 0 || param->paramid > context->nargs)
			elog(ERROR, "invalid paramid: %d", param->paramid);
		context->usecounts[param->paramid - 1]++;
		return static_cast<Node *>(list_nth(context->args, param->paramid - 1));
	}
	return expression_tree_mutator(node, substitute_actual_parameters_mutator, context);
}

/*
 * Whether each argument is used in a way that keeps the call's meaning: a
 * strict function must use every argument (else a null argument would no
 * longer give null), and an argument used more than once must be cheap and
 * free of sub-selects and volatile functions (it is evaluated each time).
 */
bool
argument_uses_allow_inlining(List *args, const int *usecounts, bool strict)
{
	int			i = 0;
	ListElement *lc;

	foreach(lc, args)
	{
		Node	   *arg = static_cast<Node *>(lfirst(lc));
		const int	uses = usecounts[i++];

		if (uses == 0)
		{
			if (strict)
				return false;
		}
		else if (uses > 1)
		{
			if (contain_subplans(arg))
				return false;

			EvalCost	eval_cost;

			cost_qual_eval(&eval_cost, lappend(NIL, arg), nullptr);
			if (eval_cost.startup + eval_cost.per_tuple > 10 * cpu_operator_cost)
				return false;
			if (contain_volatile_functions(arg))
				return false;
		}
	}
	return true;
}

/* Whether an analysed body is a bare SELECT of one expression. */
bool
is_single_expression_select(const Query *q)
{
	return IsA(q, Query) && q->commandType == CMD_SELECT && q->utilityStmt == nullptr && !q->hasAggs &&
		!q->hasWindowFuncs && !q->hasSubLinks && q->cteList == NIL && q->rtable == NIL &&
		q->jointree->fromlist == NIL && q->jointree->quals == nullptr && q->groupClause == NIL &&
		q->havingQual == nullptr && q->windowClause == NIL && q->distinctClause == NIL &&
		q->sortClause == NIL && q->limitOffset == nullptr && q->limitCount == nullptr &&
		q->setOperations == nullptr && list_length(q->targetList) == 1;
}

/*
 * The body of a scalar SQL function with the call's arguments substituted,
 * built in the current (temporary) memory; null when the call must stay.
 */
Node *
inline_function_body(Oid funcid, Oid result_type, Oid result_collid, Oid input_collid, List *args,
					 bool funcvariadic, const FoldProc &proc, const char *src)
{
	FuncExpr   *fexpr = makeFuncExpr(funcid, result_type, args, result_collid, input_collid,
									 COERCE_EXPLICIT_CALL);

	fexpr->funcvariadic = funcvariadic;

	SqlBodyParseHooks *pinfo = prepare_sql_fn_parse_info(fold_proc_tuple(proc), (Node *) fexpr, input_collid);
	Node	   *rawstmt = single_raw_statement(src);

	if (rawstmt == nullptr)
		return nullptr;

	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = src;
	sql_fn_parser_setup(pstate, pinfo);

	Query	   *querytree = transformTopLevelStmt(pstate, rawstmt);

	free_parsestate(pstate);

	if (!is_single_expression_select(querytree))
		return nullptr;

	/* a binary-coercible result is relabelled; a whole-row result is not inlined */
	bool		modifyTargetList = false;

	if (check_sql_fn_retval(funcid, result_type, lappend(NIL, querytree), &modifyTargetList, nullptr))
		return nullptr;

	Node	   *newexpr = (Node *) static_cast<TargetEntry *>(lfirst(list_head(querytree->targetList)))->expr;

	/* the body must promise no less than the function's own marks */
	if (expression_returns_set(newexpr))
		return nullptr;
	if (proc.volatility == kImmutable && contain_mutable_functions(newexpr))
		return nullptr;
	if (proc.volatility == kStable && contain_volatile_functions(newexpr))
		return nullptr;
	if (proc.strict && contain_nonstrict_functions(newexpr))
		return nullptr;

	int		   *usecounts = palloc0_array<int>(Max(proc.nargs, 1));
	SubstituteParamsContext subst{proc.nargs, args, usecounts};

	newexpr = substitute_actual_parameters_mutator(newexpr, &subst);
	if (!argument_uses_allow_inlining(args, usecounts, proc.strict))
		return nullptr;
	return newexpr;
}

/*
 * A call of a SQL function whose body is SELECT of one expression,
 * replaced by that expression with the arguments in place of the
 * parameters, simplified in turn; null when the call must stay a call.
 */
Expr *
inline_function(Oid funcid, Oid result_type, Oid result_collid, Oid input_collid, List *args,
				bool funcvariadic, const FoldProc &proc, FoldContext *context)
{
	if (proc.lang != language_oid::sql || proc.secdef || proc.retset || proc.rettype == type_oid::record ||
		list_length(args) != proc.nargs)
		return nullptr;
	/* a function being simplified after its own inlining stays a call: no recursion */
	if (list_member_oid(context->active_fns, funcid))
		return nullptr;
	if (vq_proc_aclcheck(funcid, GetUserId(), ACL_EXECUTE) != ACLCHECK_OK)
		return nullptr;
	if (needs_fmgr_hook != nullptr && (*needs_fmgr_hook) (funcid))
		return nullptr;

	MemoryContext oldcxt = CurrentMemoryContext;
	MemoryContext mycxt = inline_memory("inline_function");

	SwitchToMemoryContext(mycxt);

	HeapTuple	tup = fold_proc_tuple(proc);

	if (!heap_attisnull(tup, Anum_vq_proc_proconfig))
	{
		SwitchToMemoryContext(oldcxt);
		MemoryContextDelete(mycxt);
		return nullptr;
	}

	InlineErrorInfo info = inline_error_info(tup, oldcxt);
	ErrorContextEntry sqlerrcontext{error_context_stack, inline_error_context, &info};

	error_context_stack = &sqlerrcontext;

	Node	   *newexpr = inline_function_body(funcid, result_type, result_collid, input_collid, args,
											   funcvariadic, proc, info.prosrc);

	SwitchToMemoryContext(oldcxt);
	if (newexpr != nullptr)
		newexpr = (Node *) copyObject(newexpr);
	MemoryContextDelete(mycxt);

	if (newexpr == nullptr)
	{
		error_context_stack = sqlerrcontext.previous;
		return nullptr;
	}

	/* the call's result collation holds over whatever the body computes */
	if (OidIsValid(result_collid))
	{
		const Oid	exprcoll = exprCollation(newexpr);

		if (OidIsValid(exprcoll) && exprcoll != result_collid)
		{
			CollateClauseExpr *collate = makeNode(CollateClauseExpr);

			collate->arg = (Expr *) newexpr;
			collate->collOid = result_collid;
			collate->location = -1;
			newexpr = (Node *) collate;
		}
	}

	/* the plan no longer calls the function, but a change of it must still invalidate the plan */
	if (context->root != nullptr)
		record_plan_function_dependency(context->root, funcid);

	context->active_fns = lcons_oid(funcid, context->active_fns);
	newexpr = fold_mutator(newexpr, context);
	context->active_fns = list_delete_first(context->active_fns);

	error_context_stack = sqlerrcontext.previous;
	return (Expr *) newexpr;
}

Expr *
simplify_function(Oid funcid, Oid result_type, int32 result_typmod, Oid result_collid,
				  Oid input_collid, List **args_p, bool funcvariadic, bool process_args,
				  bool allow_non_const, FoldContext *context)
{
	FoldProc	proc = read_fold_proc(funcid);
	List	   *args = *args_p;

	if (process_args)
	{
		args = complete_function_arguments(args, result_type, proc);
		args = simplify_list(args, context);
		*args_p = args;
	}

	Expr	   *newexpr = fold_function_call(funcid, result_type, result_typmod, result_collid,
											 input_collid, args, funcvariadic, proc, context);

	if (newexpr == nullptr && allow_non_const && proc.transform != InvalidOid)
	{
		FuncExpr   *fexpr = makeFuncExpr(funcid, result_type, args, result_collid, input_collid,
										 COERCE_EXPLICIT_CALL);

		fexpr->funcretset = proc.retset;
		fexpr->funcvariadic = funcvariadic;
		newexpr = (Expr *) DatumGetPointer(OidFunctionCall1(proc.transform, PointerGetDatum(fexpr)));
	}
	if (newexpr == nullptr && allow_non_const)
		newexpr = inline_function(funcid, result_type, result_collid, input_collid, args,
								  funcvariadic, proc, context);

	release_fold_proc(proc);
	return newexpr;
}

/*
 * TRUE = x is x, FALSE = x is NOT x; the reverse for <>; null without a
 * constant side.  The operators are told by their functions (boolean "="
 * and "<>"), which stay put whatever identifiers the operator rows get.
 */
Node *
fold_boolean_comparison(Oid funcid, List *args)
{
	Node	   *leftop = first_of(args);
	Node	   *rightop = (Node *) lfirst(lnext(list_head(args)));
	Const	   *constant;
	Node	   *other;

	if (IsA(leftop, Const))
	{
		constant = (Const *) leftop;
		other = rightop;
	}
	else if (IsA(rightop, Const))
	{
		constant = (Const *) rightop;
		other = leftop;
	}
	else
		return nullptr;

	if (constant->constisnull)
		return nullptr;

	bool		value = DatumGetBool(constant->constvalue);

	if (funcid == fn_oid::boolne)
		value = !value;
	return value ? other : negate_clause(other);
}

/*
 * The simplified arguments of an OR (for_or) or AND, flattened.  A NULL
 * argument sets *haveNull; the short-circuit value sets *forceResult and
 * leaves the list empty; the other constant is dropped.
 */
List *
flatten_bool_arguments(List *args, bool for_or, FoldContext *context, bool *haveNull,
					   bool *forceResult)
{
	BoolExprType kind = for_or ? OR_EXPR : AND_EXPR;
	List	   *newargs = NIL;
	List	   *unprocessed = list_copy(args);

	while (unprocessed != NIL)
	{
		Node	   *arg = first_of(unprocessed);

		unprocessed = list_delete_first(unprocessed);

		if (IsA(arg, BoolExpr) && ((BoolExpr *) arg)->boolop == kind)
		{
			unprocessed = list_concat(list_copy(((BoolExpr *) arg)->args), unprocessed);
			continue;
		}

		arg = fold_mutator(arg, context);

		if (IsA(arg, BoolExpr) && ((BoolExpr *) arg)->boolop == kind)
		{
			unprocessed = list_concat(list_copy(((BoolExpr *) arg)->args), unprocessed);
			continue;
		}

		if (IsA(arg, Const))
		{
			Const	   *c = (Const *) arg;

			if (c->constisnull)
				*haveNull = true;
			else if (DatumGetBool(c->constvalue) == for_or)
			{
				*forceResult = true;
				return NIL;
			}
			continue;
		}
		newargs = lappend(newargs, arg);
	}
	return newargs;
}

Node *
simplify_boolexpr(BoolExpr *expr, FoldContext *context)
{
	switch (expr->boolop)
	{
		case OR_EXPR:
		case AND_EXPR:
			{
				bool		for_or = (expr->boolop == OR_EXPR);
				bool		haveNull = false;
				bool		forceResult = false;
				List	   *newargs = flatten_bool_arguments(expr->args, for_or, context, &haveNull,
															 &forceResult);

				if (forceResult)
					return makeBoolConst(for_or, false);
				if (haveNull)
					newargs = lappend(newargs, makeBoolConst(false, true));
				if (newargs == NIL)
					return makeBoolConst(!for_or, false);
				if (list_length(newargs) == 1)
					return first_of(newargs);
				return (Node *) makeBoolExpr(expr->boolop, newargs, expr->location);
			}
		case NOT_EXPR:
			return negate_clause(fold_mutator(first_of(expr->args), context));
		default:
			elog(ERROR, "unrecognized boolop: %d", (int) expr->boolop);
			return nullptr;
	}
}

/* The argument with RelabelType nodes directly on top skipped. */
Node *
skip_relabels(Node *arg)
{
	while (arg != nullptr && IsA(arg, RelabelType))
		arg = (Node *) ((RelabelType *) arg)->arg;
	return arg;
}

Node *
simplify_param(Param *param, FoldContext *context)
{
	ParamList  *params = context->boundParams;

	if (param->paramkind == PARAM_EXTERN && params != nullptr && param->paramid > 0 &&
		param->paramid <= params->param_count)
	{
		const ParamListEntry *prm = &params->params[param->paramid - 1];

		if (prm->type != InvalidOid && (context->estimate || (prm->flags & PARAM_FLAG_CONST) != 0))
		{
			int16		typlen;
			bool		typbyval;
			Datum		value = prm->value;

			get_typlenbyval(param->paramtype, &typlen, &typbyval);
			if (!prm->is_null && !typbyval)
				value = datumCopy(value, typbyval, typlen);
			return (Node *) makeConst(param->paramtype, param->paramtypmod, param->paramcollid,
									  typlen, value, prm->is_null, typbyval);
		}
	}
	return (Node *) copyObject(param);
}

Node *
simplify_distinct(DistinctExpr *expr, FoldContext *context)
{
	List	   *args = simplify_list(expr->args, context);

	if (all_constants(args))
	{
		bool		all_null = true;
		bool		some_null = false;
		ListElement *lc;

		foreach(lc, args)
		{
			if (((Const *) lfirst(lc))->constisnull)
				some_null = true;
			else
				all_null = false;
		}
		if (all_null)
			return makeBoolConst(false, false);
		if (some_null)
			return makeBoolConst(true, false);

		Oid			funcid = expr->opfuncid != InvalidOid ? expr->opfuncid : get_opcode(expr->opno);
		FoldProc	proc = read_fold_proc(funcid);
		Expr	   *folded = fold_function_call(funcid, expr->opresulttype, -1, expr->opcollid,
												expr->inputcollid, args, false, proc, context);

		release_fold_proc(proc);
		if (folded != nullptr && IsA(folded, Const))
		{
			Const	   *c = (Const *) folded;

			c->constvalue = BoolGetDatum(!DatumGetBool(c->constvalue));
			return (Node *) c;
		}
	}

	DistinctExpr *newexpr = flat_node_copy(expr);

	newexpr->args = args;
	return (Node *) newexpr;
}

Node *
simplify_coerce_via_io(CoerceViaIO *expr, FoldContext *context)
{
	Oid			outfunc;
	bool		outtypisvarlena;
	Oid			infunc;
	Oid			intypioparam;

	getTypeOutputInfo(exprType((Node *) expr->arg), &outfunc, &outtypisvarlena);
	getTypeInputInfo(expr->resulttype, &infunc, &intypioparam);

	List	   *args = lappend(NIL, expr->arg);
	Expr	   *simple = simplify_function(outfunc, type_oid::cstring, -1, InvalidOid, InvalidOid,
										   &args, false, true, true, context);

	if (simple != nullptr)
	{
		List	   *inargs = lappend(NIL, simple);

		inargs = lappend(inargs, makeConst(type_oid::oid, -1, InvalidOid, sizeof(Oid),
										   ObjectIdGetDatum(intypioparam), false, true));
		inargs = lappend(inargs, makeConst(type_oid::int4, -1, InvalidOid, sizeof(int32),
										   Int32GetDatum(-1), false, true));
		simple = simplify_function(infunc, expr->resulttype, -1, expr->resultcollid, InvalidOid,
								   &inargs, false, false, true, context);
		if (simple != nullptr)
			return (Node *) simple;
	}

	CoerceViaIO *newexpr = flat_node_copy(expr);

	newexpr->arg = (Expr *) first_of(args);
	return (Node *) newexpr;
}

Node *
simplify_case(CaseExpression *caseexpr, FoldContext *context)
{
	Node	   *save_case_val = context->case_val;
	Node	   *newarg = fold_mutator((Node *) caseexpr->arg, context);

	if (newarg != nullptr && IsA(newarg, Const))
	{
		context->case_val = newarg;
		newarg = nullptr;
	}
	else
		context->case_val = nullptr;

	List	   *newargs = NIL;
	Node	   *defresult = nullptr;
	bool		const_true_cond = false;
	ListElement *lc;

	foreach(lc, caseexpr->args)
	{
		CaseWhenArm *oldwhen = (CaseWhenArm *) lfirst(lc);
		Node	   *casecond = fold_mutator((Node *) oldwhen->expr, context);

		if (casecond != nullptr && IsA(casecond, Const))
		{
			if (!is_true_const(casecond))
				continue;		/* FALSE or NULL: the arm can never be taken */
			const_true_cond = true;
		}

		Node	   *caseresult = fold_mutator((Node *) oldwhen->result, context);

		if (const_true_cond)
		{
			defresult = caseresult;
			break;
		}

		CaseWhenArm *newwhen = makeNode(CaseWhenArm);

		newwhen->expr = (Expr *) casecond;
		newwhen->result = (Expr *) caseresult;
		newwhen->location = oldwhen->location;
		newargs = lappend(newargs, newwhen);
	}
	if (!const_true_cond)
		defresult = fold_mutator((Node *) caseexpr->defresult, context);

	context->case_val = save_case_val;

	if (newargs == NIL)
		return defresult;

	CaseExpression *newcase = makeNode(CaseExpression);

	newcase->casetype = caseexpr->casetype;
	newcase->casecollid = caseexpr->casecollid;
	newcase->arg = (Expr *) newarg;
	newcase->args = newargs;
	newcase->defresult = (Expr *) defresult;
	newcase->location = caseexpr->location;
	return (Node *) newcase;
}

Node *
simplify_coalesce(CoalesceExpression *coalesceexpr, FoldContext *context)
{
	List	   *newargs = NIL;
	ListElement *lc;

	foreach(lc, coalesceexpr->args)
	{
		Node	   *e = fold_mutator((Node *) lfirst(lc), context);

		if (IsA(e, Const))
		{
			if (((Const *) e)->constisnull)
				continue;		/* a NULL never wins */
			if (newargs == NIL)
				return e;		/* the first non-null argument */
			newargs = lappend(newargs, e);
			break;				/* nothing after a non-null constant is reached */
		}
		newargs = lappend(newargs, e);
	}

	if (newargs == NIL)
		return (Node *) makeNullConst(coalesceexpr->coalescetype, -1, coalesceexpr->coalescecollid);

	CoalesceExpression *newcoalesce = makeNode(CoalesceExpression);

	newcoalesce->coalescetype = coalesceexpr->coalescetype;
	newcoalesce->coalescecollid = coalesceexpr->coalescecollid;
	newcoalesce->args = newargs;
	newcoalesce->location = coalesceexpr->location;
	return (Node *) newcoalesce;
}

Node *
simplify_field_select(FieldSelect *fselect, FoldContext *context)
{
	Node	   *arg = fold_mutator((Node *) fselect->arg, context);

	if (arg != nullptr && IsA(arg, Var) && ((Var *) arg)->varattno == 0 &&
		((Var *) arg)->varlevelsup == 0)
	{
		Var		   *var = (Var *) arg;

		if (row_field_type_matches(var->vartype, fselect->fieldnum, fselect->resulttype,
								   fselect->resulttypmod, fselect->resultcollid))
			return (Node *) makeVar(var->varno, fselect->fieldnum, fselect->resulttype,
									fselect->resulttypmod, fselect->resultcollid, var->varlevelsup);
	}
	if (arg != nullptr && IsA(arg, RowConstructorExpr))
	{
		RowConstructorExpr *rowexpr = (RowConstructorExpr *) arg;

		if (fselect->fieldnum > 0 && fselect->fieldnum <= list_length(rowexpr->args))
		{
			Node	   *fld = (Node *) list_nth(rowexpr->args, fselect->fieldnum - 1);

			if (row_field_type_matches(rowexpr->row_typeid, fselect->fieldnum,
									   fselect->resulttype, fselect->resulttypmod,
									   fselect->resultcollid) &&
				fselect->resulttype == exprType(fld) && fselect->resulttypmod == exprTypmod(fld) &&
				fselect->resultcollid == exprCollation(fld))
				return fld;
		}
	}

	FieldSelect *newfselect = (FieldSelect *) copyObject(fselect);

	newfselect->arg = (Expr *) arg;
	return (Node *) newfselect;
}

Node *
simplify_null_test(NullTest *ntest, FoldContext *context)
{
	Node	   *arg = fold_mutator((Node *) ntest->arg, context);

	if (arg != nullptr && IsA(arg, RowConstructorExpr))
	{
		List	   *newargs = NIL;
		ListElement *lc;

		foreach(lc, ((RowConstructorExpr *) arg)->args)
		{
			Node	   *relem = (Node *) lfirst(lc);

			if (IsA(relem, Const))
			{
				bool		isnull = ((Const *) relem)->constisnull;

				if ((ntest->nulltesttype == IS_NULL && !isnull) ||
					(ntest->nulltesttype == IS_NOT_NULL && isnull))
					return makeBoolConst(false, false);
				continue;
			}

			NullTest   *newntest = makeNode(NullTest);

			newntest->arg = (Expr *) relem;
			newntest->nulltesttype = ntest->nulltesttype;
			newntest->argisrow = type_is_rowtype(exprType(relem));
			newargs = lappend(newargs, newntest);
		}
		if (newargs == NIL)
			return makeBoolConst(true, false);
		if (list_length(newargs) == 1)
			return first_of(newargs);
		return (Node *) make_andclause(newargs);
	}
	if (!ntest->argisrow && arg != nullptr && IsA(arg, Const))
	{
		bool		isnull = ((Const *) arg)->constisnull;

		switch (ntest->nulltesttype)
		{
			case IS_NULL:
				return makeBoolConst(isnull, false);
			case IS_NOT_NULL:
				return makeBoolConst(!isnull, false);
			default:
				elog(ERROR, "unrecognized nulltesttype: %d", (int) ntest->nulltesttype);
		}
	}

	NullTest   *newntest = makeNode(NullTest);

	newntest->arg = (Expr *) arg;
	newntest->nulltesttype = ntest->nulltesttype;
	newntest->argisrow = ntest->argisrow;
	return (Node *) newntest;
}

Node *
simplify_boolean_test(BooleanTest *btest, FoldContext *context)
{
	Node	   *arg = fold_mutator((Node *) btest->arg, context);

	if (arg != nullptr && IsA(arg, Const))
	{
		Const	   *carg = (Const *) arg;
		bool		isnull = carg->constisnull;
		bool		value = !isnull && DatumGetBool(carg->constvalue);

		switch (btest->booltesttype)
		{
			case IS_TRUE:
				return makeBoolConst(value, false);
			case IS_NOT_TRUE:
				return makeBoolConst(!value, false);
			case IS_FALSE:
				return makeBoolConst(!isnull && !value, false);
			case IS_NOT_FALSE:
				return makeBoolConst(isnull || value, false);
			case IS_UNKNOWN:
				return makeBoolConst(isnull, false);
			case IS_NOT_UNKNOWN:
				return makeBoolConst(!isnull, false);
			default:
				elog(ERROR, "unrecognized booltesttype: %d", (int) btest->booltesttype);
		}
	}

	BooleanTest *newbtest = makeNode(BooleanTest);

	newbtest->arg = (Expr *) arg;
	newbtest->booltesttype = btest->booltesttype;
	return (Node *) newbtest;
}

Node *
fold_mutator(Node *node, void *ctx)
{
	FoldContext *context = static_cast<FoldContext *>(ctx);

	if (node == nullptr)
		return nullptr;
	/* an expression of a million items takes a while: a cancel is answered meanwhile */
	InterruptCheck();

	switch (nodeTag(node))
	{
		case T_Param:
			return simplify_param((Param *) node, context);
		case T_WindowFunc:
			{
				WindowFunc *expr = (WindowFunc *) node;
				FoldProc	proc = read_fold_proc(expr->winfnoid);
				List	   *args = complete_function_arguments(expr->args, expr->wintype, proc);

				release_fold_proc(proc);

				WindowFunc *newexpr = (WindowFunc *) copyObject(expr);

				newexpr->args = simplify_list(args, context);
				return (Node *) newexpr;
			}
		case T_FuncExpr:
			{
				FuncExpr   *expr = (FuncExpr *) node;
				List	   *args = expr->args;
				Expr	   *simple = simplify_function(expr->funcid, expr->funcresulttype,
													   exprTypmod(node), expr->funccollid,
													   expr->inputcollid, &args,
													   expr->funcvariadic, true, true, context);

				if (simple != nullptr)
					return (Node *) simple;

				FuncExpr   *newexpr = flat_node_copy(expr);

				newexpr->args = args;
				return (Node *) newexpr;
			}
		case T_OpExpr:
			{
				OpExpr	   *expr = (OpExpr *) node;
				Oid			funcid = expr->opfuncid != InvalidOid ? expr->opfuncid : get_opcode(expr->opno);
				List	   *args = expr->args;
				Expr	   *simple = simplify_function(funcid, expr->opresulttype, -1, expr->opcollid,
													   expr->inputcollid, &args, false, true, true,
													   context);

				if (simple != nullptr)
					return (Node *) simple;
				if (funcid == fn_oid::booleq || funcid == fn_oid::boolne)
				{
					Node	   *folded = fold_boolean_comparison(funcid, args);

					if (folded != nullptr)
						return folded;
				}

				OpExpr	   *newexpr = flat_node_copy(expr);

				newexpr->opfuncid = funcid;
				newexpr->args = args;
				return (Node *) newexpr;
			}
		case T_DistinctExpr:
			return simplify_distinct((DistinctExpr *) node, context);
		case T_BoolExpr:
			return simplify_boolexpr((BoolExpr *) node, context);
		case T_SubPlan:
		case T_AlternativeSubPlan:
			return node;
		case T_RelabelType:
			{
				RelabelType *relabel = (RelabelType *) node;
				Node	   *arg = skip_relabels(fold_mutator((Node *) relabel->arg, context));

				if (arg != nullptr && IsA(arg, Const))
				{
					Const	   *con = (Const *) arg;

					con->consttype = relabel->resulttype;
					con->consttypmod = relabel->resulttypmod;
					con->constcollid = relabel->resultcollid;
					return (Node *) con;
				}

				RelabelType *newrelabel = (RelabelType *) copyObject(relabel);

				newrelabel->arg = (Expr *) arg;
				return (Node *) newrelabel;
			}
		case T_CoerceViaIO:
			return simplify_coerce_via_io((CoerceViaIO *) node, context);
		case T_ArrayCoerceExpr:
			{
				ArrayCoerceExpr *expr = (ArrayCoerceExpr *) node;
				ArrayCoerceExpr *newexpr = (ArrayCoerceExpr *) copyObject(expr);

				newexpr->arg = (Expr *) fold_mutator((Node *) expr->arg, context);
				if (newexpr->arg != nullptr && IsA(newexpr->arg, Const) &&
					(newexpr->elemfuncid == InvalidOid ||
					 func_volatile(newexpr->elemfuncid) == kImmutable))
				{
					return (Node *) evaluate_constant_expr((Expr *) newexpr, newexpr->resulttype,
														   newexpr->resulttypmod, newexpr->resultcollid, context);
				}
				return (Node *) newexpr;
			}
		case T_CollateClauseExpr:
			{
				CollateClauseExpr *collate = (CollateClauseExpr *) node;
				Node	   *arg = fold_mutator((Node *) collate->arg, context);

				if (arg != nullptr && IsA(arg, Const))
				{
					((Const *) arg)->constcollid = collate->collOid;
					return arg;
				}
				if (exprCollation(arg) == collate->collOid)
					return arg;

				RelabelType *relabel = makeNode(RelabelType);

				relabel->resulttype = exprType(arg);
				relabel->resulttypmod = exprTypmod(arg);
				relabel->resultcollid = collate->collOid;
				relabel->relabelformat = COERCE_IMPLICIT_CAST;
				relabel->location = collate->location;
				relabel->arg = (Expr *) skip_relabels(arg);
				return (Node *) relabel;
			}
		case T_CaseExpression:
			return simplify_case((CaseExpression *) node, context);
		case T_CaseTestExpr:
			if (context->case_val != nullptr)
				return (Node *) copyObject(context->case_val);
			return (Node *) copyObject(node);
		case T_ArrayExpr:
			{
				ArrayExpr  *arrayexpr = (ArrayExpr *) node;
				ArrayExpr  *newarray = (ArrayExpr *) copyObject(arrayexpr);

				newarray->elements = simplify_list(arrayexpr->elements, context);
				if (all_constants(newarray->elements))
				{
					return (Node *) evaluate_constant_expr((Expr *) newarray, newarray->array_typeid,
														   exprTypmod(node), newarray->array_collid, context);
				}
				return (Node *) newarray;
			}
		case T_CoalesceExpression:
			return simplify_coalesce((CoalesceExpression *) node, context);
		case T_FieldSelect:
			return simplify_field_select((FieldSelect *) node, context);
		case T_NullTest:
			return simplify_null_test((NullTest *) node, context);
		case T_BooleanTest:
			return simplify_boolean_test((BooleanTest *) node, context);
		case T_PlaceHolderVar:
			if (context->estimate)
				return fold_mutator((Node *) ((PlaceHolderVar *) node)->phexpr, context);
			break;
		case T_Var:
			return (Node *) flat_node_copy((const Var *) node);
		case T_Const:
			return (Node *) flat_node_copy((const Const *) node);
		default:
			break;
	}
	return expression_tree_mutator(node, fold_mutator, context);
}
}							/* namespace */

Node *
eval_const_expressions(PlannerInfo *root, Node *node)
{
	FoldContext context{};

	context.boundParams = (root != nullptr && root->glob != nullptr) ? root->glob->bound_parameters
		: nullptr;
	context.root = root;
	context.estimate = false;
	return end_folding(&context, fold_mutator(node, &context));
}

/*
 * Column references and constants are copied by the folder and nothing in
 * them changes (fold_mutator's Var and Const cases); a target entry and a
 * list only carry their members.  So for a tree of these alone folding
 * gives back an equal copy and no more.
 */
bool
folding_changes_nothing(const Node *node)
{
	if (node == nullptr)
		return true;
	switch (nodeTag(node))
	{
		case T_Var:
		case T_Const:
			return true;
		case T_TargetEntry:
			return folding_changes_nothing((const Node *) ((const TargetEntry *) node)->expr);
		case T_List:
			{
				const ListElement *lc;

				foreach(lc, (const List *) node)
				{
					if (!folding_changes_nothing((const Node *) lfirst(lc)))
						return false;
				}
				return true;
			}
		default:
			return false;
	}
}

Node *
estimate_expression_value(PlannerInfo *root, Node *node)
{
	FoldContext context{};

	/* Estimators may run without a planning run (no root): then there are no parameters. */
	context.boundParams = (root != nullptr && root->glob != nullptr) ? root->glob->bound_parameters
		: nullptr;
	context.root = nullptr;		/* no plan dependencies in estimate mode */
	context.estimate = true;
	return end_folding(&context, fold_mutator(node, &context));
}

namespace
{

struct SubstituteSrfParamsContext
{
	int			nargs;
	List	   *args;
	int			sublevels_up;	/* query levels between the function's query and here, plus one */
};

/*
 * Each argument reference becomes a copy of the argument; the argument's
 * references to the calling query level are raised by the levels between
 * it and the reference, the function's query counting as one.
 */
Node *
substitute_actual_srf_parameters_mutator(Node *node, void *ctx)
{
	auto	   *context = static_cast<SubstituteSrfParamsContext *>(ctx);

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Query))
	{
		context->sublevels_up++;
		Node	   *result = (Node *) query_tree_mutator((Query *) node, substitute_actual_srf_parameters_mutator,
														 context, 0);

		context->sublevels_up--;
		return result;
	}
	if (IsA(node, Param) && ((const Param *) node)->paramkind == PARAM_EXTERN)
	{
		const Param *param = (const Param *) node;

		if (param->paramid <= 0 || param->paramid > context->nargs)
			elog(ERROR, "invalid paramid: %d", param->paramid);

		Node	   *result = (Node *) copyObject(list_nth(context->args, param->paramid - 1));

		IncrementVarSublevelsUp(result, context->sublevels_up, 0);
		return result;
	}
	return expression_tree_mutator(node, substitute_actual_srf_parameters_mutator, context);
}

/* Whether the non-junk entries have exactly the column types, in order. */
bool
targetlist_matches_column_types(List *tlist, List *coltypelist)
{
	ListElement *clistitem = list_head(coltypelist);
	ListElement *lc;

	foreach(lc, tlist)
	{
		const auto *tle = static_cast<const TargetEntry *>(lfirst(lc));

		if (tle->resjunk)
			continue;
		if (clistitem == nullptr || exprType((Node *) tle->expr) != lfirst_oid(clistitem))
			return false;
		clistitem = lnext(clistitem);
	}
	return clistitem == nullptr;
}

/*
 * The sub-query that can stand for the call of a set-returning SQL
 * function, built in the current (temporary) memory; null when the
 * function must stay a function scan.  Works on the planning run's
 * invalidation list, which the caller has set aside.
 */
Query *
inline_srf_body(PlannerInfo *root, RangeTblEntry *rte, FuncExpr *fexpr, HeapTuple func_tuple,
				const FormData_vq_proc *row, const char *src)
{
	const Oid	func_oid = fexpr->funcid;

	/* named arguments in order, defaults added, arguments simplified */
	Node	   *simplified = eval_const_expressions(root, (Node *) fexpr);

	if (!IsA(simplified, FuncExpr) || ((FuncExpr *) simplified)->funcid != func_oid)
		return nullptr;
	fexpr = (FuncExpr *) simplified;
	if (list_length(fexpr->args) != row->pronargs)
		return nullptr;

	SqlBodyParseHooks *pinfo = prepare_sql_fn_parse_info(func_tuple, (Node *) fexpr, fexpr->inputcollid);
	Node	   *rawstmt = single_raw_statement(src);

	if (rawstmt == nullptr)
		return nullptr;

	List	   *querytree_list = vq_analyze_and_rewrite_params(rawstmt, src, sql_fn_parser_setup, pinfo);

	if (list_length(querytree_list) != 1)
		return nullptr;

	Query	   *querytree = static_cast<Query *>(lfirst(list_head(querytree_list)));

	if (!IsA(querytree, Query) || querytree->commandType != CMD_SELECT || querytree->utilityStmt != nullptr)
		return nullptr;

	/* a row result must come as the whole row, and no change of the target list may be needed */
	bool		modifyTargetList = false;
	const Oid	rettype = fexpr->funcresulttype;

	if (!check_sql_fn_retval(func_oid, rettype, querytree_list, &modifyTargetList, nullptr) &&
		(get_typtype(rettype) == TYPTYPE_COMPOSITE || rettype == type_oid::record))
		return nullptr;
	if (modifyTargetList)
		return nullptr;

	/* a record result is checked against the column definition list, without complaint */
	if (rettype == type_oid::record && get_func_result_type(func_oid, nullptr, nullptr) == TYPEFUNC_RECORD &&
		!targetlist_matches_column_types(querytree->targetList, rte->funccoltypes))
		return nullptr;

	SubstituteSrfParamsContext subst{list_length(fexpr->args), fexpr->args, 1};

	return query_tree_mutator(querytree, substitute_actual_srf_parameters_mutator, &subst, 0);
}

}								/* namespace */

Query *
inline_set_returning_function(PlannerInfo *root, RangeTblEntry *rte)
{
	check_stack_depth();

	if (rte->funcexpr == nullptr || !IsA(rte->funcexpr, FuncExpr))
		return nullptr;

	FuncExpr   *fexpr = (FuncExpr *) rte->funcexpr;

	if (!fexpr->funcretset)
		return nullptr;
	/* the arguments are evaluated once by the scan; inlined, they might be evaluated more often */
	if (contain_volatile_functions((Node *) fexpr->args) || contain_subplans((Node *) fexpr->args))
		return nullptr;

	const Oid	func_oid = fexpr->funcid;

	if (vq_proc_aclcheck(func_oid, GetUserId(), ACL_EXECUTE) != ACLCHECK_OK)
		return nullptr;
	if (needs_fmgr_hook != nullptr && (*needs_fmgr_hook) (func_oid))
		return nullptr;

	HeapTuple	func_tuple = SearchSysCache(FunctionByOid, ObjectIdGetDatum(func_oid));

	if (func_tuple == nullptr)
		elog(ERROR, "cache lookup failed for function %u", func_oid);

	MemoryContext oldcxt = CurrentMemoryContext;
	MemoryContext mycxt = inline_memory("inline_set_returning_function");

	SwitchToMemoryContext(mycxt);

	const auto *row = vq_row_fixed_part<FormData_vq_proc>(func_tuple);

	/* a strict one would give no rows for a null argument; a volatile one must run as called */
	if (row->prolang != language_oid::sql || row->proisstrict || row->provolatile == kVolatile ||
		row->prosecdef || !row->proretset || !heap_attisnull(func_tuple, Anum_vq_proc_proconfig))
	{
		SwitchToMemoryContext(oldcxt);
		MemoryContextDelete(mycxt);
		ReleaseSysCache(func_tuple);
		return nullptr;
	}

	/* what the work adds to the invalidation list is kept only if the inlining succeeds */
	List	   *saveInvalItems = root->glob->invalItems;

	root->glob->invalItems = NIL;

	InlineErrorInfo info = inline_error_info(func_tuple, oldcxt);
	ErrorContextEntry sqlerrcontext{error_context_stack, inline_error_context, &info};

	error_context_stack = &sqlerrcontext;

	Query	   *querytree = inline_srf_body(root, rte, fexpr, func_tuple, row, info.prosrc);

	SwitchToMemoryContext(oldcxt);
	if (querytree != nullptr)
	{
		querytree = (Query *) copyObject(querytree);
		saveInvalItems = list_concat(saveInvalItems, (List *) copyObject(root->glob->invalItems));
	}
	root->glob->invalItems = saveInvalItems;
	MemoryContextDelete(mycxt);
	error_context_stack = sqlerrcontext.previous;
	ReleaseSysCache(func_tuple);

	if (querytree != nullptr)
		record_plan_function_dependency(root, func_oid);
	return querytree;
}

/* The routine of the folded facts' row in the kept answers' table (utils/kept_answers.h). */
void
forget_kept_fold_procs(Datum, int, uint32 hashvalue)
{
	kept_fold_procs.forget(hashvalue);
}
