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
#include "utils/fmgrprotos.h"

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

}								/* namespace */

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
