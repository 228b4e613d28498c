/*
 * operatorcmds.cpp
 *	  CREATE OPERATOR: reads the definition list, resolves the operand
 *	  types and the functions it names, checks the privileges on each and
 *	  leaves the writing (and the shells of a missing commutator or
 *	  negator) to OperatorCreate.
 */
#include "vortaq.h"

#include "commands/defrem.h"

#include "catalog/namespace.h"
#include "catalog/vq_operator_writer.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "parser/parse_type.h"
#include "port/vq_strings.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"

namespace
{

// Attributes gathered by read_operator_options, with types and functions still as parsed names. A
// null pointer, NIL or false means the attribute was not given, and DefineOperator relies on that
// to tell a missing operand or estimator from a named one.
struct OperatorOptions
{
	TypeName   *leftarg = nullptr;
	TypeName   *rightarg = nullptr;
	List	   *procedure = NIL;
	List	   *commutator = NIL;
	List	   *negator = NIL;
	List	   *restrict_ = NIL;
	List	   *join = NIL;
	bool		hashes = false;
	bool		merges = false;
};

// Checks the SETOF flag on the parsed type name, before any catalog lookup, because an operator
// takes one value per operand.
TypeName   *
operand_type(DefElem *def)
{
	TypeName   *type = defGetTypeName(def);

	if (type->setof)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("SETOF type not allowed for operator argument")));
	return type;
}

// Matches attribute names without regard to case. A repeated attribute overwrites the earlier one,
// and this also holds between the old sort names and "merges": sort1 followed by merges = false
// ends as false, while the reverse order ends as true. An unknown name only draws a warning, so
// the command goes on without it.
OperatorOptions
read_operator_options(List *parameters)
{
	OperatorOptions opts;
	ListElement *cell;

	foreach(cell, parameters)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(cell));
		const char *name = def->defname;

		if (vq_strcasecmp(name, "leftarg") == 0)
			opts.leftarg = operand_type(def);
		else if (vq_strcasecmp(name, "rightarg") == 0)
			opts.rightarg = operand_type(def);
		else if (vq_strcasecmp(name, "procedure") == 0)
			opts.procedure = defGetQualifiedName(def);
		else if (vq_strcasecmp(name, "commutator") == 0)
			opts.commutator = defGetQualifiedName(def);
		else if (vq_strcasecmp(name, "negator") == 0)
			opts.negator = defGetQualifiedName(def);
		else if (vq_strcasecmp(name, "restrict") == 0)
			opts.restrict_ = defGetQualifiedName(def);
		else if (vq_strcasecmp(name, "join") == 0)
			opts.join = defGetQualifiedName(def);
		else if (vq_strcasecmp(name, "hashes") == 0)
			opts.hashes = defGetBoolean(def);
		else if (vq_strcasecmp(name, "merges") == 0)
			opts.merges = defGetBoolean(def);
		else if (vq_strcasecmp(name, "sort1") == 0 || vq_strcasecmp(name, "sort2") == 0 ||
				 vq_strcasecmp(name, "ltcmp") == 0 || vq_strcasecmp(name, "gtcmp") == 0)
			opts.merges = true; /* the old way of saying "merges"; the value is not read */
		else
			ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("operator attribute \"%s\" not recognized", name)));
	}
	return opts;
}

// Raises an error unless the current user has USAGE on the type; returning at all means the check
// passed.
void
require_type_usage(Oid typeId)
{
	const AclResult aclresult = vq_type_aclcheck(typeId, GetUserId(), ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error_type(aclresult, typeId);
}

// The privilege is checked on the resolved funcId; name serves only for the error text.
void
require_execute(Oid funcId, List *name)
{
	const AclResult aclresult = vq_proc_aclcheck(funcId, GetUserId(), ACL_EXECUTE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, NameListToString(name));
}

/* A selectivity estimator: its result must be float8 and the user may call it. */
void
check_estimator(Oid funcId, List *name, const char *what)
{
	// The lookup matched argument types only, so the result type has to be checked separately.
	if (get_func_rettype(funcId) != type_oid::float8)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("%s estimator function %s must return type \"float8\"", what, NameListToString(name))));
	require_execute(funcId, name);
}

}								/* namespace */

// All checks and lookups come before the single call to OperatorCreate, so an error in any of them
// ends the command before that call. Returns what OperatorCreate returns.
Oid
DefineOperator(List *names, List *parameters)
{
	char	   *oprName = nullptr;
	// This call also sets oprName to the unqualified name, so it must run before oprName is
	// compared below.
	const Oid	oprNamespace = QualifiedNameGetCreationNamespace(names, &oprName);

	if (strcmp(oprName, "=>") == 0)
		ereport(WARNING, (errmsg("=> is deprecated as an operator name"),
						  errdetail("This name may be disallowed altogether in future versions of Vortaq.")));

	const AclResult aclresult = vq_namespace_aclcheck(oprNamespace, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(oprNamespace));

	const OperatorOptions opts = read_operator_options(parameters);

	if (opts.procedure == NIL)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("operator procedure must be specified")));

	// An operand left out becomes InvalidOid, which the checks below and OperatorCreate receive as
	// "no operand on this side".
	const Oid	typeId1 = opts.leftarg != nullptr ? typenameTypeId(nullptr, opts.leftarg) : InvalidOid;
	const Oid	typeId2 = opts.rightarg != nullptr ? typenameTypeId(nullptr, opts.rightarg) : InvalidOid;

	if (!OidIsValid(typeId1) && !OidIsValid(typeId2))
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("at least one of leftarg or rightarg must be specified")));
	if (OidIsValid(typeId1))
		require_type_usage(typeId1);
	if (OidIsValid(typeId2))
		require_type_usage(typeId2);

	// The function takes only the operands that exist, packed from index 0. With rightarg int4
	// alone, argtypes is {int4} and nargs is 1, the same lookup as for leftarg int4 alone; the
	// side is kept only in typeId1 and typeId2.
	Oid			argtypes[2];
	int			nargs;

	if (!OidIsValid(typeId1))
	{
		argtypes[0] = typeId2;
		nargs = 1;
	}
	else if (!OidIsValid(typeId2))
	{
		argtypes[0] = typeId1;
		nargs = 1;
	}
	else
	{
		argtypes[0] = typeId1;
		argtypes[1] = typeId2;
		nargs = 2;
	}

	const Oid	functionOid = LookupFuncName(opts.procedure, nargs, argtypes, false);

	// Besides EXECUTE on the function, the user needs USAGE on its result type, since that becomes
	// the type the operator yields.
	require_execute(functionOid, opts.procedure);
	require_type_usage(get_func_rettype(functionOid));

	Oid			restrictionOid = InvalidOid;

	if (opts.restrict_ != NIL)
	{
		// The signature is fixed, so a function of the same name with other arguments is not taken
		// as the estimator.
		static const Oid restrictArgs[] = {type_oid::internal, type_oid::oid, type_oid::internal, type_oid::int4};

		restrictionOid = LookupFuncName(opts.restrict_, lengthof(restrictArgs), restrictArgs, false);
		check_estimator(restrictionOid, opts.restrict_, "restriction");
	}

	Oid			joinOid = InvalidOid;

	if (opts.join != NIL)
	{
		// The first four entries are also the complete older signature, so both lookups share this
		// array and differ only in the count passed. The order of entries therefore matters:
		// anything new must go after the fourth.
		static const Oid joinArgs[] = {type_oid::internal, type_oid::oid, type_oid::internal, type_oid::int2,
									   type_oid::internal};

		joinOid = LookupFuncName(opts.join, 5, joinArgs, true);
		if (!OidIsValid(joinOid))
			joinOid = LookupFuncName(opts.join, 4, joinArgs, true);
		/* Neither form exists: the five-argument one is the one reported. */
		if (!OidIsValid(joinOid))
			joinOid = LookupFuncName(opts.join, 5, joinArgs, false);
		check_estimator(joinOid, opts.join, "join");
	}

	// Commutator and negator go on as unresolved names, as the operators they name may not exist
	// yet. The last two arguments are both bool, merges before hashes, so the compiler would not
	// notice a swap.
	return OperatorCreate(oprName, oprNamespace, typeId1, typeId2, functionOid, opts.commutator, opts.negator,
						  restrictionOid, joinOid, opts.merges, opts.hashes);
}
