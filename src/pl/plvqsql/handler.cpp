/*
 * handler.cpp
 *	  The entry points of the PL/vqSQL module: the call handler, the inline
 *	  handler of DO and the validator of CREATE FUNCTION, and the module's
 *	  initialisation, which finds the rendezvous variable of the
 *	  instrumentation record.
 *
 * An installation declares the language with
 *	  CREATE FUNCTION plvqsql_call_handler() RETURNS language_handler
 *		  AS '$libdir/plvqsql' LANGUAGE c;
 *	  (likewise plvqsql_inline_handler(internal) and plvqsql_validator(oid))
 *	  CREATE LANGUAGE plvqsql HANDLER plvqsql_call_handler
 *		  INLINE plvqsql_inline_handler VALIDATOR plvqsql_validator;
 */
#include "plvqsql.h"

#include "catalog/vq_proc.h"
#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "utils/guc.h"
#include "utils/syscache.h"

VQ_MODULE_MAGIC;

extern PlvqsqlPlugin **plvqsql_plugin_ptr;

extern "C" void _VQ_init(void);

void
_VQ_init(void)
{
	plvqsql_plugin_ptr = reinterpret_cast<PlvqsqlPlugin **>(find_rendezvous_variable("PLvqSQL_plugin"));
}

VQ_FUNCTION_INFO_V1(plvqsql_call_handler)
{
	if (fcinfo->context != nullptr)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("PL/vqSQL trigger functions are not supported")));
	PlvqsqlFunction *func = plvqsql_compile(fcinfo->flinfo->fn_oid, false);

	if (func->fn_retset)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("set-returning PL/vqSQL functions are not supported")));
	return plvqsql_exec_function(func, fcinfo);
}

VQ_FUNCTION_INFO_V1(plvqsql_inline_handler)
{
	const auto *request = reinterpret_cast<const InlineCodeRequest *>(VQ_GETARG_POINTER(0));

	if (!IsA(request, InlineCodeRequest))
		elog(ERROR, "the inline handler was not given an inline code request");
	PlvqsqlFunction *func = plvqsql_compile_inline(request->source_text);

	plvqsql_exec_function(func, nullptr);
	MemoryContextDelete(func->fn_cxt);
	VQ_RETURN_VOID();
}

/*
 * The kinds of function this subset cannot run are refused when they are
 * made (whether or not bodies are checked), not at their first call: a
 * trigger or event trigger made of one would make every statement that
 * fires it fail.
 */
namespace
{

void
refuse_unsupported_kind(Oid fn_oid)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(fn_oid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for function %u", fn_oid);
	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(tup);
	const Oid	rettype = proc->prorettype;
	const bool	retset = proc->proretset;

	ReleaseSysCache(tup);
	if (rettype == type_oid::trigger)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("PL/vqSQL trigger functions are not supported"),
						errhint("Write trigger functions in serpent3 or C.")));
	if (rettype == type_oid::event_trigger)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("PL/vqSQL event trigger functions are not supported"),
						errhint("Write event trigger functions in C.")));
	if (retset)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("set-returning PL/vqSQL functions are not supported")));
}

}								/* namespace */

VQ_FUNCTION_INFO_V1(plvqsql_validator)
{
	const Oid	fn_oid = VQ_GETARG_OID(0);

	if (!CheckFunctionValidatorAccess(fcinfo->flinfo->fn_oid, fn_oid))
		VQ_RETURN_VOID();
	refuse_unsupported_kind(fn_oid);
	if (check_function_bodies)
		plvqsql_compile(fn_oid, true);
	VQ_RETURN_VOID();
}
