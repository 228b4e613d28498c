/*
 * regproc.cpp
 *	  The object-identifier alias types (regproc, regprocedure, regoper,
 *	  regoperator, regclass, regtype, regconfig, regdictionary): OIDs that
 *	  read and print as the names of the objects they identify.
 *
 * Every input routine first takes the type's invalid marker ("-", or "0"
 * for the operator types) as 0 and a string of decimal digits as the OID
 * itself, without checking that such an object exists: that is how the
 * bootstrap script and the catalog data write them.  Binary input and
 * output are those of OIDs.
 */
#include "vortaq.h"

#include "utils/builtins.h"

#include "catalog/namespace.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_syscache_table.h"
#include "lib/stringinfo.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

namespace
{

/* The common start of every input routine: the marker or a plain number. */
bool
reg_numeric_input(const char *s, const char *marker, Oid *result)
{
	if (strcmp(s, marker) == 0)
	{
		*result = InvalidOid;
		return true;
	}
	if (s[0] >= '0' && s[0] <= '9' && strspn(s, "0123456789") == strlen(s))
	{
		*result = oidin_subr(s, nullptr);
		return true;
	}
	return false;
}

Datum
reg_in(FunctionCallFrame *fcinfo, const char *marker, const char *typname)
{
	const char *s = VQ_GETARG_CSTRING(0);
	Oid			result;

	if (reg_numeric_input(s, marker, &result))
		VQ_RETURN_OID(result);
	/* stand-in [reg-type-names] until the catalog-bound types */
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("input of %s values by name is not supported yet: \"%s\"", typname, s)));
	__builtin_unreachable();
}

Datum
reg_out(FunctionCallFrame *fcinfo, const char *marker)
{
	Oid			oid = VQ_GETARG_OID(0);

	if (oid == InvalidOid)
		VQ_RETURN_CSTRING(pstrdup(marker));
	/* stand-in [reg-type-names] until the catalog-bound types */
	return oidout(fcinfo);
}

/* The function's name and argument types, e.g. s.f(integer,text); the OID when it does not exist. */
char *
format_function_signature(Oid procedure_oid, bool force_qualify)
{
	const FormData_vq_proc *proc = vq_proc_row(procedure_oid);
	StringInfoData buf;

	initStringInfo(&buf);
	if (proc == nullptr)
	{
		appendStringInfo(&buf, "%u", procedure_oid);
		return buf.data;
	}

	const char *nspname =
		(!force_qualify && FunctionIsVisible(procedure_oid)) ? nullptr : get_namespace_name(get_func_namespace(procedure_oid));

	appendStringInfo(&buf, "%s(", quote_qualified_identifier(nspname, proc->proname));
	for (int i = 0; i < proc->pronargs; i++)
	{
		if (i > 0)
			appendStringInfoChar(&buf, ',');
		appendStringInfoString(&buf, force_qualify ? format_type_be_qualified(proc->proargtypes[i])
								: format_type_be(proc->proargtypes[i]));
	}
	appendStringInfoChar(&buf, ')');
	return buf.data;
}

/* The operator's name and operand types, e.g. s.+(integer,integer); NONE for a missing side. */
char *
format_operator_signature(Oid operator_oid, bool force_qualify)
{
	HeapTuple	tup = SearchSysCache(OperatorByOid, ObjectIdGetDatum(operator_oid));
	StringInfoData buf;

	initStringInfo(&buf);
	if (tup == nullptr)
	{
		appendStringInfo(&buf, "%u", operator_oid);
		return buf.data;
	}

	const FormData_vq_operator *oper = vq_row_fixed_part<FormData_vq_operator>(tup);
	auto		type_name = [force_qualify](Oid type) {
		return force_qualify ? format_type_be_qualified(type) : format_type_be(type);
	};

	if (force_qualify || !OperatorIsVisible(operator_oid))
		appendStringInfo(&buf, "%s.", quote_identifier(get_namespace_name(oper->oprnamespace)));
	appendStringInfo(&buf, "%s(", NameStr(oper->oprname));
	appendStringInfo(&buf, "%s,", oper->oprleft != InvalidOid ? type_name(oper->oprleft) : "NONE");
	appendStringInfo(&buf, "%s)", oper->oprright != InvalidOid ? type_name(oper->oprright) : "NONE");
	ReleaseSysCache(tup);
	return buf.data;
}

}								/* namespace */

char *
format_procedure(Oid procedure_oid)
{
	return format_function_signature(procedure_oid, false);
}

char *
format_procedure_qualified(Oid procedure_oid)
{
	return format_function_signature(procedure_oid, true);
}

char *
format_operator(Oid operator_oid)
{
	return format_operator_signature(operator_oid, false);
}

char *
format_operator_qualified(Oid operator_oid)
{
	return format_operator_signature(operator_oid, true);
}

#define VQ_REG_TYPE(type, marker) \
	Datum type##in(VQ_FUNCTION_ARGS) { return reg_in(fcinfo, marker, #type); } \
	Datum type##out(VQ_FUNCTION_ARGS) { return reg_out(fcinfo, marker); } \
	Datum type##recv(VQ_FUNCTION_ARGS) { return oidrecv(fcinfo); } \
	Datum type##send(VQ_FUNCTION_ARGS) { return oidsend(fcinfo); }

VQ_REG_TYPE(regproc, "-")
VQ_REG_TYPE(regprocedure, "-")
VQ_REG_TYPE(regoper, "0")
VQ_REG_TYPE(regoperator, "0")
VQ_REG_TYPE(regclass, "-")
VQ_REG_TYPE(regtype, "-")
VQ_REG_TYPE(regconfig, "-")
VQ_REG_TYPE(regdictionary, "-")
