/*
 * vq_aggregate_writer.cpp
 *	  Writing an aggregate for CREATE AGGREGATE: resolving its transition
 *	  and final functions and its sort operator, the rules for polymorphic
 *	  and "internal" types, the usage rights on its types, then its function
 *	  row (through ProcedureCreate; the body is the placeholder routine
 *	  aggregate_dummy) and its vq_aggregate row with their dependencies.
 */
#include "vortaq.h"

#include "catalog/vq_aggregate_writer.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/vq_aggregate.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_proc_writer.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_funcs.h"
#include "utils/rel.h"

namespace
{

/*
 * The transition or final function called with exactly these argument
 * types (no variadic expansion, no defaults): its OID, with *rettype its
 * return type refined by the actual argument types.
 */
Oid
lookup_agg_function(List *fnName, int nargs, Oid *input_types, Oid *rettype)
{
	// The lookup fills these outputs along with *rettype. true_oid_array receives the declared
	// parameter types, which can differ from input_types where the lookup accepted a coercion.
	Oid			fnOid;
	bool		retset;
	int			nvargs;
	Oid		   *true_oid_array;
	const FunctionDetailKind fdresult = func_get_detail(fnName, NIL, NIL, nargs, input_types, false, false, &fnOid,
														rettype, &retset, &nvargs, &true_oid_array, nullptr);

	// Only an ordinary function will do, so a name that resolves to an aggregate, a window
	// function or a type coercion is reported as missing too.
	if (fdresult != FUNC_DETAIL_ORDINARY || !OidIsValid(fnOid))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
						errmsg("function %s does not exist", func_signature_string(fnName, nargs, NIL, input_types))));
	if (retset)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("function %s returns a set", func_signature_string(fnName, nargs, NIL, input_types))));

	*rettype = enforce_generic_type_consistency(input_types, true_oid_array, nargs, *rettype, true);

	/* The aggregate machinery calls the function without coercing its arguments. */
	for (int i = 0; i < nargs; i++)
	{
		// A varchar passed to a text parameter gets through, since both share one representation;
		// an int4 passed to an int8 parameter fails, since its value would have to be converted.
		// Polymorphic parameters are skipped because enforce_generic_type_consistency has already
		// matched them against the actual types.
		if (!IsPolymorphicType(true_oid_array[i]) && !IsBinaryCoercible(input_types[i], true_oid_array[i]))
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("function %s requires run-time type coercion",
								   func_signature_string(fnName, nargs, NIL, true_oid_array))));
	}

	// The right to execute is tested for the user creating the aggregate, and only once the
	// function is known to fit, so a mismatch is reported before a missing right.
	const AclResult aclresult = vq_proc_aclcheck(fnOid, GetUserId(), ACL_EXECUTE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, get_func_name(fnOid));
	return fnOid;
}

// Raises an error unless the current user has the USAGE right on the type.
void
check_type_usage(Oid typeOid)
{
	const AclResult aclresult = vq_type_aclcheck(typeOid, GetUserId(), ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error_type(aclresult, typeOid);
}

/* The vq_aggregate row of the aggregate's function. */
void
insert_aggregate_row(const FormData_vq_aggregate &agg, const char *agginitval)
{
	// The row is keyed by the function OID in agg, so ProcedureCreate must have returned that OID
	// before this runs.
	Relation	rel = heap_open(relation_oid::vq_aggregate, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);
	Datum		values[Natts_vq_aggregate];
	bool		nulls[Natts_vq_aggregate];

	Assert(desc->natts == Natts_vq_aggregate);
	// The count passed, Anum_vq_aggregate_agginitval - 1, is the number of columns before
	// agginitval, and these come from the struct. Only agginitval is filled by hand, so a column
	// added after it would be left unset in both arrays.
	vq_fixed_part_values(desc, Anum_vq_aggregate_agginitval - 1, &agg, values, nulls);
	values[Anum_vq_aggregate_agginitval - 1] = agginitval != nullptr ? PointerGetDatum(cstring_to_text(agginitval)) : 0;
	nulls[Anum_vq_aggregate_agginitval - 1] = agginitval == nullptr;

	HeapTuple	tup = heap_form_tuple(desc, values, nulls);

	(void) simple_heap_insert(rel, tup);
	// Index entries point at the row's place in the table, which is known only after the insert.
	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
}

}								/* namespace */

// Returns the OID of the aggregate's function, which also identifies its vq_aggregate row. Every
// check made here comes before ProcedureCreate, so a bad definition is refused before a row is
// written; the two rows and the dependencies then follow in that order.
Oid
AggregateCreate(const char *aggName, Oid aggNamespace, const Oid *aggArgTypes, int numArgs, List *aggtransfnName,
				List *aggfinalfnName, List *aggsortopName, Oid aggTransType, const char *agginitval)
{
	if (aggName == nullptr)
		elog(ERROR, "no aggregate name supplied");
	if (aggtransfnName == NIL)
		elog(ERROR, "aggregate must have a transition function");
	// The bound is strict because the transition function takes one argument more than the
	// aggregate: with numArgs at FUNC_MAX_ARGS - 1, the state and the arguments fill fnArgs
	// exactly.
	Assert(numArgs >= 0 && numArgs < FUNC_MAX_ARGS);

	// These two flags decide whether a polymorphic or internal type may appear in the state or the
	// result, where a call could otherwise not tie it to an actual argument.
	bool		hasPolyArg = false;
	bool		hasInternalArg = false;

	for (int i = 0; i < numArgs; i++)
	{
		if (IsPolymorphicType(aggArgTypes[i]))
			hasPolyArg = true;
		else if (aggArgTypes[i] == type_oid::internal)
			hasInternalArg = true;
	}

	if (IsPolymorphicType(aggTransType) && !hasPolyArg)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("cannot determine transition data type"),
						errdetail("An aggregate using a polymorphic transition type must have at least one polymorphic argument.")));

	/* The transition function takes the state, then the aggregate's arguments. */
	Oid			fnArgs[FUNC_MAX_ARGS];
	Oid			rettype;

	fnArgs[0] = aggTransType;
	for (int i = 0; i < numArgs; i++)
		fnArgs[i + 1] = aggArgTypes[i];

	// Passing numArgs + 1 types counts the state in slot 0; for a two-argument aggregate the
	// function is looked up with three.
	const Oid	transfn = lookup_agg_function(aggtransfnName, numArgs + 1, fnArgs, &rettype);

	// The result of one call is the state of the next, so the types must be identical, not merely
	// coercible. A polymorphic pair works too: with state anyarray and argument anyelement,
	// array_append gives back anyarray.
	if (rettype != aggTransType)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("return type of transition function %s is not %s", NameListToString(aggtransfnName),
							   format_type_be(aggTransType))));

	/* A strict transition function without an initial value starts from the first input. */
	if (func_strict(transfn) && agginitval == nullptr &&
		(numArgs < 1 || !IsBinaryCoercible(aggArgTypes[0], aggTransType)))
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("must not omit initial value when transition function is strict and transition type is not compatible with input type")));

	// InvalidOid stays in the row when there is no final function; the result is then the state
	// itself and has its type.
	Oid			finalfn = InvalidOid;
	Oid			finaltype;

	if (aggfinalfnName != NIL)
	{
		// The final function sees the state alone, so only slot 0 counts and the arguments left in
		// the later slots are ignored.
		fnArgs[0] = aggTransType;
		finalfn = lookup_agg_function(aggfinalfnName, 1, fnArgs, &finaltype);
	}
	else
		finaltype = aggTransType;

	if (IsPolymorphicType(finaltype) && !hasPolyArg)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("cannot determine result data type"),
						errdetail("An aggregate returning a polymorphic type must have at least one polymorphic argument.")));
	// The test is on the result only: an internal state is accepted without an internal argument
	// as long as a final function turns it into another type.
	if (finaltype == type_oid::internal && !hasInternalArg)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("unsafe use of pseudo-type \"internal\""),
						errdetail("A function returning \"internal\" must have at least one \"internal\" argument.")));

	Oid			sortop = InvalidOid;

	if (aggsortopName != NIL)
	{
		if (numArgs != 1)
			ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
							errmsg("sort operator can only be specified for single-argument aggregates")));
		// Both operands have the aggregate's one argument type, so for an int4 aggregate the name
		// must resolve to an operator taking int4 on each side.
		sortop = LookupOperName(nullptr, aggsortopName, aggArgTypes[0], aggArgTypes[0], false, -1);
	}

	// The result type is checked as well as the state type, because a final function can bring in
	// a type that appears in neither the state nor the arguments.
	for (int i = 0; i < numArgs; i++)
		check_type_usage(aggArgTypes[i]);
	check_type_usage(aggTransType);
	check_type_usage(finaltype);

	// The function is created with the result type, not the state type, as its return type, and
	// with the aggregate's own arguments. Its OID is needed for everything written below.
	const Oid	procOid = ProcedureCreate(aggName, aggNamespace, false, false, finaltype, GetUserId(),
										  language_oid::internal, InvalidOid, "aggregate_dummy", nullptr, true,
										  false, false, false, false, 'i', buildoidvector(aggArgTypes, numArgs),
										  nullptr, nullptr, nullptr, NIL, nullptr, 1, 0);

	const FormData_vq_aggregate agg = {procOid, transfn, finalfn, sortop, aggTransType};

	insert_aggregate_row(agg, agginitval);

	// Dependencies hang on the function's address, since the aggregate has no separate object
	// identity of its own.
	const ObjectAddress myself = {relation_oid::vq_proc, procOid, 0};
	const ObjectAddress transfnAddr = {relation_oid::vq_proc, transfn, 0};

	recordDependencyOn(&myself, &transfnAddr, DEPENDENCY_NORMAL);
	// The final function and sort operator are optional, and an OID of 0 names no object to depend
	// on.
	if (OidIsValid(finalfn))
	{
		const ObjectAddress finalfnAddr = {relation_oid::vq_proc, finalfn, 0};

		recordDependencyOn(&myself, &finalfnAddr, DEPENDENCY_NORMAL);
	}
	if (OidIsValid(sortop))
	{
		const ObjectAddress sortopAddr = {relation_oid::vq_operator, sortop, 0};

		recordDependencyOn(&myself, &sortopAddr, DEPENDENCY_NORMAL);
	}
	return procOid;
}
