/*
 * aggregatecmds.cpp
 *	  CREATE AGGREGATE, in the form with an argument list and in the old
 *	  form with BASETYPE inside the definition list: reads the options,
 *	  resolves the input and state types and leaves the support functions'
 *	  checks and the writing to AggregateCreate.
 */
#include "vortaq.h"

#include "commands/defrem.h"

#include "catalog/namespace.h"
#include "catalog/vq_aggregate_writer.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "parser/parse_type.h"
#include "port/vq_strings.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/superuser.h"

namespace
{

// Turns the parsed definition list of an aggregate into a checked call of AggregateCreate.
// read_aggregate_options first gathers the list into this struct, where NIL or null means the
// option was not given; DefineAggregate then insists on a state type and a transition function,
// works out the argument types from whichever syntax was used and vets the state type. The
// creation right on the schema is checked before any option is read. Function and operator names
// are passed on unresolved.
struct AggregateOptions
{
	List	   *transfunc = NIL;
	List	   *finalfunc = NIL;
	List	   *sortop = NIL;
	TypeName   *basetype = nullptr;
	TypeName   *transtype = nullptr;
	char	   *initval = nullptr;
};

// Names are matched without regard to case. An unknown option brings a warning, not an error, and
// is otherwise ignored.
AggregateOptions
read_aggregate_options(List *parameters)
{
	AggregateOptions opts;
	ListElement *cell;

	foreach(cell, parameters)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(cell));
		const char *name = def->defname;

		// The spellings with a trailing 1 fill the same field as the plain ones, and the last one
		// given wins: sfunc = a followed by sfunc1 = b yields b.
		if (vq_strcasecmp(name, "sfunc") == 0 || vq_strcasecmp(name, "sfunc1") == 0)
			opts.transfunc = defGetQualifiedName(def);
		else if (vq_strcasecmp(name, "finalfunc") == 0)
			opts.finalfunc = defGetQualifiedName(def);
		else if (vq_strcasecmp(name, "sortop") == 0)
			opts.sortop = defGetQualifiedName(def);
		else if (vq_strcasecmp(name, "basetype") == 0)
			opts.basetype = defGetTypeName(def);
		else if (vq_strcasecmp(name, "stype") == 0 || vq_strcasecmp(name, "stype1") == 0)
			opts.transtype = defGetTypeName(def);
		else if (vq_strcasecmp(name, "initcond") == 0 || vq_strcasecmp(name, "initcond1") == 0)
			opts.initval = defGetString(def);
		else
			ereport(WARNING,
					(errcode(ERRCODE_SYNTAX_ERROR), errmsg("aggregate attribute \"%s\" not recognized", name)));
	}
	return opts;
}

/* The pseudo-types a state may have: the polymorphic ones, and internal for a superuser. */
bool
state_pseudo_type_allowed(Oid typeId)
{
	switch (typeId)
	{
		case type_oid::anyarray:
		case type_oid::anyelement:
		case type_oid::anynonarray:
		case type_oid::anyenum:
		case type_oid::anyrange:
			return true;
		case type_oid::internal:
			// Values of type internal are raw memory pointers, so the right to use them as state
			// is kept to superusers.
			return superuser();
		default:
			return false;
	}
}

}								/* namespace */

// Returns what AggregateCreate returns. oldstyle decides where the input type comes from: the
// basetype option when true, args when false.
Oid
DefineAggregate(List *names, List *args, bool oldstyle, List *parameters)
{
	char	   *aggName = nullptr;
	// Besides returning the schema, this sets aggName to the unqualified name.
	const Oid	aggNamespace = QualifiedNameGetCreationNamespace(names, &aggName);
	const AclResult aclresult = vq_namespace_aclcheck(aggNamespace, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(aggNamespace));

	const AggregateOptions opts = read_aggregate_options(parameters);

	if (opts.transtype == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("aggregate stype must be specified")));
	if (opts.transfunc == NIL)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("aggregate sfunc must be specified")));

	// These values stand for an aggregate without arguments and are left as they are for an
	// old-style basetype of ANY.
	int			numArgs = 0;
	Oid		   *aggArgTypes = nullptr;

	if (oldstyle)
	{
		if (opts.basetype == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("aggregate input type must be specified")));
		/* BASETYPE any: an aggregate of no arguments, like count(*). */
		if (vq_strcasecmp(TypeNameToString(opts.basetype), "ANY") != 0)
		{
			numArgs = 1;
			aggArgTypes = static_cast<Oid *>(palloc(sizeof(Oid)));
			aggArgTypes[0] = typenameTypeId(nullptr, opts.basetype);
		}
	}
	else
	{
		// With an argument list present, basetype would name the input a second time, so it is
		// refused instead of ignored.
		if (opts.basetype != nullptr)
			ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
							errmsg("basetype is redundant with aggregate input type specification")));
		numArgs = list_length(args);
		// At least one slot is allocated, so an empty argument list still gives a non-null array,
		// with numArgs 0.
		aggArgTypes = static_cast<Oid *>(palloc(sizeof(Oid) * (numArgs > 0 ? numArgs : 1)));

		int			i = 0;
		ListElement *cell;

		foreach(cell, args)
			aggArgTypes[i++] = typenameTypeId(nullptr, static_cast<TypeName *>(lfirst(cell)));
	}

	const Oid	transTypeId = typenameTypeId(nullptr, opts.transtype);
	const bool	transIsPseudo = get_typtype(transTypeId) == TYPTYPE_PSEUDO;

	// Ordinary types skip the helper, which would answer false for them. Of the pseudo-types,
	// anyelement passes while cstring is refused.
	if (transIsPseudo && !state_pseudo_type_allowed(transTypeId))
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("aggregate transition data type cannot be %s", format_type_be(transTypeId))));

	/* An initial state the state type cannot read fails now rather than at the first use. */
	if (opts.initval != nullptr && !transIsPseudo)
	{
		Oid			typinput;
		Oid			typioparam;

		// The converted value is thrown away; the call matters for the error it raises on bad
		// text, and the original string is what gets passed on. Pseudo-types skip this, because
		// the concrete type of a polymorphic state is not known until the aggregate is used.
		getTypeInputInfo(transTypeId, &typinput, &typioparam);
		(void) OidInputFunctionCall(typinput, opts.initval, typioparam, -1);
	}

	return AggregateCreate(aggName, aggNamespace, aggArgTypes, numArgs, opts.transfunc, opts.finalfunc, opts.sortop,
						   transTypeId, opts.initval);
}
