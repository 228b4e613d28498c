/*
 * functions.cpp
 *	  SQL-language functions.  The function manager puts fmgr_sql into the
 *	  lookup record of every function of language SQL; running their bodies
 *	  is not built yet.  Built here: the parse hooks through which a body
 *	  refers to its arguments ($n, or by name), used by the validator and by
 *	  the planner's inlining, and the check of the body's result against the
 *	  declared result type.
 */
#include "vortaq.h"

#include "executor/functions.h"

#include "catalog/vq_type_oids.h"
#include "executor/execGrouping.h"
#include "executor/execProject.h"
#include "fmgr.h"
#include "funcapi.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/syscache.h"

/* stand-in [fmgr-sql] until SQL functions */
Datum
fmgr_sql(FunctionCallFrame *fcinfo)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("SQL-language functions are not implemented yet")));
	return 0;
}

/* stand-in [sql-function-receiver] until SQL functions */
DestReceiver *
CreateSQLFunctionDestReceiver(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("results of SQL-language functions are not available yet")));
	__builtin_unreachable();
}

namespace
{

/* The external parameter that stands for argument paramno (1-based). */
Node *
sql_fn_make_param(const SqlBodyParseHooks *pinfo, int paramno, int location)
{
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXTERN;
	param->paramid = paramno;
	param->paramtype = pinfo->argtypes[paramno - 1];
	param->paramtypmod = -1;
	param->paramcollid = get_typcollation(param->paramtype);
	param->location = location;

	/* A collatable argument takes the collation the call gives it. */
	if (OidIsValid(param->paramcollid) && OidIsValid(pinfo->collation))
		param->paramcollid = pinfo->collation;
	return (Node *) param;
}

/* The argument whose name is name, or null; unnamed arguments never match. */
Node *
sql_fn_resolve_param_name(const SqlBodyParseHooks *pinfo, const char *name, int location)
{
	if (pinfo->argnames == nullptr)
		return nullptr;
	for (int i = 0; i < pinfo->nargs; i++)
	{
		if (pinfo->argnames[i] != nullptr && strcmp(pinfo->argnames[i], name) == 0)
			return sql_fn_make_param(pinfo, i + 1, location);
	}
	return nullptr;
}

/*
 * After the ordinary resolution of a column reference: a name that no
 * table column matched may name an argument (a, or f.a with the function's
 * name f), or a field of a composite argument (a.x, f.a.x).
 */
Node *
sql_fn_post_column_ref(ParseState *pstate, ColumnRef *cref, Node *var)
{
	const auto *pinfo = static_cast<const SqlBodyParseHooks *>(pstate->hook_state);

	/* a table column always wins */
	if (var != nullptr)
		return nullptr;

	int			nnames = list_length(cref->fields);

	if (nnames > 3)
		return nullptr;

	Node	   *fields[3] = {nullptr, nullptr, nullptr};
	int			i = 0;
	ListElement *lc;

	foreach(lc, cref->fields)
		fields[i++] = static_cast<Node *>(lfirst(lc));

	/* a trailing * does not count: the row it expands is resolved here */
	if (IsA(fields[nnames - 1], A_Star))
		nnames--;
	if (nnames == 0)
		return nullptr;

	const char *name1 = strVal(fields[0]);
	Node	   *param = nullptr;
	const char *subfield = nullptr;

	if (nnames == 1)
		param = sql_fn_resolve_param_name(pinfo, name1, cref->location);
	else if (nnames == 2 && strcmp(name1, pinfo->fname) == 0)
	{
		param = sql_fn_resolve_param_name(pinfo, strVal(fields[1]), cref->location);
		if (param == nullptr)
		{
			param = sql_fn_resolve_param_name(pinfo, name1, cref->location);
			subfield = strVal(fields[1]);
		}
	}
	else if (nnames == 2)
	{
		param = sql_fn_resolve_param_name(pinfo, name1, cref->location);
		subfield = strVal(fields[1]);
	}
	else if (strcmp(name1, pinfo->fname) == 0)
	{
		param = sql_fn_resolve_param_name(pinfo, strVal(fields[1]), cref->location);
		subfield = strVal(fields[2]);
	}

	if (param == nullptr || subfield == nullptr)
		return param;

	/* a field of a composite argument, selected like a column-style call */
	List	   *funcname = lappend(NIL, makeString(pstrdup(subfield)));

	return ParseFuncOrColumn(pstate, funcname, lappend(NIL, param), NIL, false, false, false, nullptr,
							 true, cref->location);
}

/* $n for an argument number; any other number is left to the default handling. */
Node *
sql_fn_param_ref(ParseState *pstate, ParamRef *pref)
{
	const auto *pinfo = static_cast<const SqlBodyParseHooks *>(pstate->hook_state);
	const int	paramno = pref->number;

	if (paramno <= 0 || paramno > pinfo->nargs)
		return nullptr;
	return sql_fn_make_param(pinfo, paramno, pref->location);
}

/* The body's result cannot be the declared type; the detail says why. */
#define return_type_mismatch(rettype, ...) \
	ereport(ERROR, \
			(errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), \
			 errmsg("return type mismatch in function declared to return %s", format_type_be(rettype)), \
			 errdetail(__VA_ARGS__)))

/* The first output column that is not junk. */
TargetEntry *
first_clean_entry(List *tlist)
{
	ListElement *lc;

	foreach(lc, tlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(lc));

		if (!tle->resjunk)
			return tle;
	}
	return nullptr;
}

/*
 * When modifying: relabels the column to type (a binary coercion) and
 * raises *modified when the change can matter to a sort, a grouping or a
 * set operation.
 */
void
relabel_output_column(TargetEntry *tle, Oid type, const Query *parse, bool *modified)
{
	tle->expr = (Expr *) makeRelabelType(tle->expr, type, -1, get_typcollation(type), COERCE_IMPLICIT_CAST);
	if (tle->ressortgroupref != 0 || parse->setOperations != nullptr)
		*modified = true;
}

/* A single output column that must be usable as rettype as it is. */
void
check_scalar_result(Oid rettype, List *tlist, const Query *parse, bool *modifyTargetList,
					JunkFilter **junkFilter)
{
	TargetEntry *tle = first_clean_entry(tlist);
	const Oid	restype = exprType((Node *) tle->expr);

	if (!IsBinaryCoercible(restype, rettype))
		return_type_mismatch(rettype, "Actual return type is %s.", format_type_be(restype));
	if (modifyTargetList != nullptr && restype != rettype)
		relabel_output_column(tle, rettype, parse, modifyTargetList);
	if (junkFilter != nullptr)
		*junkFilter = ExecInitJunkFilter(tlist, false, nullptr);
}

/* A null integer column standing for a dropped attribute. */
TargetEntry *
dropped_column_entry(int resno, const Query *parse, bool *modified)
{
	if (parse->setOperations != nullptr)
		*modified = true;
	return makeTargetEntry((Expr *) makeNullConst(type_oid::int4, -1, InvalidOid), static_cast<int16>(resno),
						   nullptr, false);
}

/*
 * The output columns matched, in order, to the attributes of the row type
 * (dropped attributes skipped); with modifyTargetList given, *tlist becomes
 * one column per attribute followed by the junk columns.
 */
void
check_row_result(Oid rettype, List **tlist, TupleDesc tupdesc, const Query *parse, bool *modifyTargetList,
				 JunkFilter **junkFilter)
{
	const bool	modify = modifyTargetList != nullptr;
	List	   *original = *tlist;
	const int	tupnatts = tupdesc->natts;
	int			tuplogcols = 0;
	int			colindex = 0;
	List	   *newtlist = NIL;
	List	   *junkattrs = NIL;
	ListElement *lc;

	foreach(lc, *tlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(lc));

		if (tle->resjunk)
		{
			if (modify)
				junkattrs = lappend(junkattrs, tle);
			continue;
		}

		const AttributeRecord *attr;

		for (;;)
		{
			colindex++;
			if (colindex > tupnatts)
				return_type_mismatch(rettype, "Final statement returns too many columns.");
			attr = tupdesc->attrs[colindex - 1];
			if (!attr->attisdropped)
				break;
			if (modify)
				newtlist = lappend(newtlist, dropped_column_entry(colindex, parse, modifyTargetList));
		}
		tuplogcols++;

		const Oid	tletype = exprType((Node *) tle->expr);
		const Oid	atttype = attr->atttypid;

		if (!IsBinaryCoercible(tletype, atttype))
			return_type_mismatch(rettype, "Final statement returns %s instead of %s at column %d.",
								 format_type_be(tletype), format_type_be(atttype), tuplogcols);
		if (modify)
		{
			if (tletype != atttype)
				relabel_output_column(tle, atttype, parse, modifyTargetList);
			tle->resno = static_cast<int16>(colindex);
			newtlist = lappend(newtlist, tle);
		}
	}

	for (colindex++; colindex <= tupnatts; colindex++)
	{
		if (!tupdesc->attrs[colindex - 1]->attisdropped)
			return_type_mismatch(rettype, "Final statement returns too few columns.");
		if (modify)
			newtlist = lappend(newtlist, dropped_column_entry(colindex, parse, modifyTargetList));
	}

	if (modify)
	{
		foreach(lc, junkattrs)
		{
			auto	   *tle = static_cast<TargetEntry *>(lfirst(lc));

			tle->resno = static_cast<int16>(colindex++);
			newtlist = lappend(newtlist, tle);
		}
		*tlist = newtlist;
	}
	/*
	 * The conversion takes one output column per attribute that is not
	 * dropped, so it is built over the statement's own columns: in a list
	 * filled with a null column per dropped attribute it would take those
	 * nulls for the attributes after them.  The matched columns carry their
	 * attribute's position as result number, which is where they stand in
	 * the filled list too.
	 */
	if (junkFilter != nullptr)
		*junkFilter = ExecInitJunkFilterConversion(original, CreateTupleDescCopy(tupdesc), nullptr);
}

}								/* namespace */

SqlBodyParseHooks *
prepare_sql_fn_parse_info(HeapTuple procedureTuple, Node *call_expr, Oid inputCollation)
{
	const FormData_vq_proc *proc = vq_proc_row_of(procedureTuple, VQ_PROC_ARGTYPES | VQ_PROC_ARGLIST);
	SqlBodyParseHooks *pinfo = palloc0_object<SqlBodyParseHooks>();

	pinfo->fname = pstrdup(proc->proname);
	pinfo->nargs = proc->pronargs;
	pinfo->collation = inputCollation;

	if (pinfo->nargs > 0)
	{
		Oid		   *argOidVect = palloc_array<Oid>(pinfo->nargs);

		for (int i = 0; i < pinfo->nargs; i++)
		{
			Oid			argtype = proc->proargtypes[i];

			if (IsPolymorphicType(argtype))
			{
				argtype = call_expr != nullptr ? get_call_expr_argtype(call_expr, i) : InvalidOid;
				if (!OidIsValid(argtype))
					ereport(ERROR,
							(errcode(ERRCODE_DATATYPE_MISMATCH),
							 errmsg("could not determine actual type of argument declared %s",
									format_type_be(proc->proargtypes[i]))));
			}
			argOidVect[i] = argtype;
		}
		pinfo->argtypes = argOidVect;

		/* names only when every argument can have one */
		const int	nnames = proc->proallargtypes != nullptr ? proc->nallargs : proc->pronargs;
		char	  **argnames = nullptr;

		if (get_func_input_arg_names(proc->proargnames, proc->proargmodes, nnames, &argnames) >= pinfo->nargs)
			pinfo->argnames = argnames;
	}
	return pinfo;
}

void
sql_fn_parser_setup(ParseState *pstate, void *arg)
{
	pstate->before_column_hook = nullptr;
	pstate->after_column_hook = sql_fn_post_column_ref;
	pstate->param_reference_hook = sql_fn_param_ref;
	/* coercion of parameters is the ordinary one */
	pstate->hook_state = arg;
}

bool
check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, bool *modifyTargetList,
					JunkFilter **junkFilter)
{
	if (modifyTargetList != nullptr)
		*modifyTargetList = false;
	if (junkFilter != nullptr)
		*junkFilter = nullptr;

	/* the deciding query: the last one that sets the command result */
	Query	   *parse = nullptr;
	ListElement *lc;

	foreach(lc, queryTreeList)
	{
		auto	   *q = static_cast<Query *>(lfirst(lc));

		if (q->canSetTag)
			parse = q;
	}

	List	  **tlist = nullptr;

	if (parse != nullptr && parse->commandType == CMD_SELECT && parse->utilityStmt == nullptr)
		tlist = &parse->targetList;
	else if (parse != nullptr &&
			 (parse->commandType == CMD_INSERT || parse->commandType == CMD_UPDATE ||
			  parse->commandType == CMD_DELETE) &&
			 parse->returningList != NIL)
		tlist = &parse->returningList;
	else
	{
		if (rettype != type_oid::void_)
			return_type_mismatch(rettype,
								 "Function's final statement must be SELECT or INSERT/UPDATE/DELETE RETURNING.");
		return false;
	}

	const int	tlistlen = ExecCleanTargetListLength(*tlist);
	const char	fn_typtype = get_typtype(rettype);

	if (fn_typtype == TYPTYPE_BASE || fn_typtype == TYPTYPE_DOMAIN || fn_typtype == TYPTYPE_ENUM ||
		fn_typtype == TYPTYPE_RANGE || rettype == type_oid::void_)
	{
		if (tlistlen != 1)
			return_type_mismatch(rettype, "Final statement must return exactly one column.");
		check_scalar_result(rettype, *tlist, parse, modifyTargetList, junkFilter);
		return false;
	}

	if (fn_typtype != TYPTYPE_COMPOSITE && rettype != type_oid::record)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
				 errmsg("return type %s is not supported for SQL functions", format_type_be(rettype))));

	/* one column of the row type itself: the function returns that value */
	if (tlistlen == 1 &&
		IsBinaryCoercible(exprType((Node *) first_clean_entry(*tlist)->expr), rettype))
	{
		check_scalar_result(rettype, *tlist, parse, modifyTargetList, junkFilter);
		return false;
	}

	TupleDesc	tupdesc = nullptr;

	if (get_func_result_type(func_id, nullptr, &tupdesc) != TYPEFUNC_COMPOSITE)
	{
		/* a row type the declaration leaves open: whatever the statement returns */
		if (junkFilter != nullptr)
			*junkFilter = ExecInitJunkFilter(*tlist, false, nullptr);
		return true;
	}

	check_row_result(rettype, tlist, tupdesc, parse, modifyTargetList, junkFilter);
	return true;
}
