/*
 * vq_proc_validators.cpp
 *	  The validators of the built-in languages, called through the function
 *	  manager with a new function's OID: internal (the body names a built-in
 *	  routine), c (the library and symbol load) and sql (the body parses and
 *	  analyses); and function_parse_error_transpose, which moves the position
 *	  of an error found inside a function body to the body's place in the
 *	  command text, so that the client sees it marked in its own statement.
 */
#include "vortaq.h"

#include "catalog/vq_proc_writer.h"

#include <cstring>

#include "catalog/vq_proc.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "executor/functions.h"
#include "fmgr.h"
#include "funcapi.h"
#include "mb/vq_wchar.h"
#include "nodes/vq_list.h"
#include "tcop/tcopprot.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/portal.h"
#include "utils/syscache.h"

namespace
{

HeapTuple
function_row(Oid funcoid)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcoid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for function %u", funcoid);
	return tup;
}

/* The row of the function to validate (the call's argument), or null when the caller may not validate it. */
HeapTuple
function_to_validate(FunctionCallFrame *fcinfo)
{
	const Oid	validatorOid = fcinfo->flinfo != nullptr ? fcinfo->flinfo->fn_oid : InvalidOid;
	const Oid	funcoid = VQ_GETARG_OID(0);

	if (!CheckFunctionValidatorAccess(validatorOid, funcoid))
		return nullptr;
	return function_row(funcoid);
}

/* The context of an error in an SQL function body. */
struct SqlBodyContext
{
	const char *proname;
	const char *prosrc;
};

void
sql_body_error_context(void *arg)
{
	const auto *ctx = static_cast<const SqlBodyContext *>(arg);

	if (!function_parse_error_transpose(ctx->prosrc))
		errcontext("SQL function \"%s\"", ctx->proname);
}

/*
 * Whether the body matches the quoted literal that starts at literal (just
 * after its opening quote).  p counts down the characters before the error;
 * each doubled quote or backslash before it moves the position (q) right
 * by one.
 */
bool
match_body_in_quoted_literal(const char *body, const char *literal, int p, int *q)
{
	*q = p;
	while (*body != '\0')
	{
		const int	len = vq_mblen(body);

		p--;
		if (*literal == '\\')
		{
			literal++;
			if (p > 0)
				(*q)++;
		}
		else if (*literal == '\'')
		{
			if (literal[1] != '\'')
				return false;
			literal++;
			if (p > 0)
				(*q)++;
		}
		if (strncmp(body, literal, static_cast<size_t>(len)) != 0)
			return false;
		body += len;
		literal += len;
	}
	return literal[0] == '\'' && literal[1] != '\'';
}

/* The position in the command of the error at position p of the body; 0 when absent or ambiguous. */
int
find_body_in_command(const char *body, const char *command, int p)
{
	const int	bodylen = static_cast<int>(strlen(body));
	const int	cmdlen = static_cast<int>(strlen(command));
	int			found = 0;

	for (int c = 0; c < cmdlen - bodylen; c++)
	{
		int			position = 0;
		int			q;

		if (command[c] == '$' && strncmp(command + c + 1, body, static_cast<size_t>(bodylen)) == 0 &&
			command[c + 1 + bodylen] == '$')
			position = vq_mbstrlen_with_len(command, c + 1) + p;
		else if (command[c] == '\'' && match_body_in_quoted_literal(body, command + c + 1, p, &q))
			position = vq_mbstrlen_with_len(command, c + 1) + q;
		if (position == 0)
			continue;
		if (found != 0)
			return 0;			/* the body occurs twice: no single place to mark */
		found = position;
	}
	return found;
}

}								/* namespace */

/* The source text of the portal being run; null outside one. */
static const char *
active_command_text()
{
	return ActivePortal != nullptr ? ActivePortal->source_text : nullptr;
}

bool
function_parse_error_transpose(const char *prosrc)
{
	int			origPosition = geterrposition();

	if (origPosition <= 0)
	{
		origPosition = getinternalerrposition();
		if (origPosition <= 0)
			return false;
	}

	const char *command = active_command_text();
	const int	newPosition = command != nullptr ? find_body_in_command(prosrc, command, origPosition) : 0;

	if (newPosition > 0)
	{
		(void) errposition(newPosition);
		(void) internalerrposition(0);
		(void) internalerrquery(nullptr);
	}
	else
	{
		/* Mark the place inside the body, shown as the internal query. */
		(void) errposition(0);
		(void) internalerrposition(origPosition);
		(void) internalerrquery(prosrc);
	}
	return true;
}

Datum
fmgr_internal_validator(FunctionCallFrame *fcinfo)
{
	HeapTuple	tup = function_to_validate(fcinfo);

	if (tup == nullptr)
		VQ_RETURN_VOID();

	char	   *prosrc = SysCacheGetText(FunctionByOid, tup, Anum_vq_proc_prosrc);

	if (prosrc == nullptr)
		elog(ERROR, "null prosrc");
	/* Checked whatever check_function_bodies says: the name is all there is to check. */
	if (!OidIsValid(fmgr_internal_function(prosrc)))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
						errmsg("there is no built-in function named \"%s\"", prosrc)));
	ReleaseSysCache(tup);
	VQ_RETURN_VOID();
}

Datum
fmgr_c_validator(FunctionCallFrame *fcinfo)
{
	HeapTuple	tup = function_to_validate(fcinfo);

	if (tup == nullptr)
		VQ_RETURN_VOID();

	const Oid	funcoid = HeapTupleGetOid(tup);
	char	   *prosrc = SysCacheGetText(FunctionByOid, tup, Anum_vq_proc_prosrc);
	char	   *probin = SysCacheGetText(FunctionByOid, tup, Anum_vq_proc_probin);

	if (prosrc == nullptr)
		elog(ERROR, "null prosrc for C function %u", funcoid);
	if (probin == nullptr)
		elog(ERROR, "null probin for C function %u", funcoid);

	/* The library is loaded always: a missing symbol is found now rather than at the first call. */
	void	   *libraryhandle = nullptr;

	(void) load_external_function(probin, prosrc, true, &libraryhandle);
	(void) fetch_finfo_record(libraryhandle, prosrc);
	ReleaseSysCache(tup);
	VQ_RETURN_VOID();
}

Datum
fmgr_sql_validator(FunctionCallFrame *fcinfo)
{
	HeapTuple	tup = function_to_validate(fcinfo);

	if (tup == nullptr)
		VQ_RETURN_VOID();

	const Oid	funcoid = HeapTupleGetOid(tup);
	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(tup);
	const Oid	rettype = proc->prorettype;

	if (get_typtype(rettype) == TYPTYPE_PSEUDO && rettype != type_oid::record && rettype != type_oid::void_ &&
		!IsPolymorphicType(rettype))
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("SQL functions cannot return type %s", format_type_be(rettype))));

	const int	nargs = proc->proargtypes.dim1;
	const Oid  *args = proc->proargtypes.values;
	bool		haspolyarg = false;

	for (int i = 0; i < nargs; i++)
	{
		if (get_typtype(args[i]) != TYPTYPE_PSEUDO)
			continue;
		if (IsPolymorphicType(args[i]))
			haspolyarg = true;
		else
			ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
							errmsg("SQL functions cannot have arguments of type %s", format_type_be(args[i]))));
	}

	if (check_function_bodies)
	{
		char	   *prosrc = SysCacheGetText(FunctionByOid, tup, Anum_vq_proc_prosrc);

		if (prosrc == nullptr)
			elog(ERROR, "null prosrc");

		bool		nameNull;
		SqlBodyContext ctx{
			pstrdup(NameStr(*reinterpret_cast<NameData *>(
				DatumGetPointer(SysCacheGetAttr(FunctionByOid, tup, Anum_vq_proc_proname, &nameNull))))),
			prosrc};
		ErrorContextEntry callback{error_context_stack, sql_body_error_context, &ctx};

		error_context_stack = &callback;

		List	   *raw = vq_parse_query(prosrc);

		/* With polymorphic arguments the body's types are known only at a call. */
		if (!haspolyarg)
		{
			SqlBodyParseHooks *pinfo = prepare_sql_fn_parse_info(tup, nullptr, InvalidOid);
			List	   *queries = NIL;
			ListElement *lc;

			foreach(lc, raw)
			{
				List	   *sublist = vq_analyze_and_rewrite_params(static_cast<Node *>(lfirst(lc)), prosrc,
																	 sql_fn_parser_setup, pinfo);

				queries = list_concat(queries, sublist);
			}
			(void) check_sql_fn_retval(funcoid, rettype, queries, nullptr, nullptr);
		}
		error_context_stack = callback.previous;
	}

	ReleaseSysCache(tup);
	VQ_RETURN_VOID();
}
