/*
 * vq_proc_writer.cpp
 *	  Writing function rows: ProcedureCreate checks the argument count,
 *	  parameter modes and the rules for polymorphic and "internal" types,
 *	  refuses what a replacement may not change, writes or replaces the
 *	  vq_proc row with its dependencies and runs the language's validator on
 *	  the stored row; RemoveFunctionById deletes a function (and the
 *	  aggregate row of an aggregate) for the dependency walk.
 *
 * All checks of the arguments come before the catalog is touched; the
 * validator runs after the row is written, so its error aborts the
 * transaction together with the row.
 */
#include "vortaq.h"

#include "catalog/vq_proc_writer.h"

#include <cstring>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodes.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{

/* The parameters of a function: all of them in order, with modes and names where given. */
struct FunctionParams
{
	int			count = 0;
	Oid		   *types = nullptr;
	char	   *modes = nullptr;	/* null: every parameter is an input */
	char	  **names = nullptr;	/* null: no names; "" for an unnamed one */
};

int
array_length_1d(ArrayHeader *a)
{
	return a->dim_count == 0 ? 0 : ARR_DIMS(a)[0];
}

bool
is_1d_without_nulls(ArrayHeader *a, Oid elemtype)
{
	return a->dim_count == 1 && !ARR_HASNULL(a) && a->element_oid == elemtype;
}

Oid *
oid_elements(ArrayHeader *a, int n)
{
	Oid		   *out = palloc_array<Oid>(Max(n, 1));

	memcpy(out, ARR_DATA_PTR(a), sizeof(Oid) * static_cast<size_t>(n));
	return out;
}

char **
text_elements(ArrayHeader *a, int *n)
{
	Datum	   *elems;
	bool	   *nulls;

	deconstruct_array(a, type_oid::text, -1, false, 'i', &elems, &nulls, n);

	char	  **out = palloc_array<char *>(Max(*n, 1));

	for (int i = 0; i < *n; i++)
		out[i] = nulls[i] ? pstrdup("") : text_to_cstring(reinterpret_cast<varlena *>(DatumGetPointer(elems[i])));
	return out;
}

/* The parameters described by the arrays of a call or of a stored row (allTypes null: the declared ones). */
FunctionParams
param_list(ArrayHeader *declared, ArrayHeader *allTypes, ArrayHeader *modes, ArrayHeader *names)
{
	FunctionParams	p;

	if (allTypes != nullptr)
	{
		p.count = array_length_1d(allTypes);
		p.types = oid_elements(allTypes, p.count);
	}
	else
	{
		p.count = array_length_1d(declared);
		p.types = oid_elements(declared, p.count);
	}
	if (modes != nullptr)
	{
		p.modes = static_cast<char *>(palloc(static_cast<size_t>(p.count) + 1));
		memcpy(p.modes, ARR_DATA_PTR(modes), static_cast<size_t>(p.count));
	}
	if (names != nullptr)
	{
		int			n;
		char	  **given = text_elements(names, &n);

		/* Names beyond the given ones are empty. */
		p.names = palloc_array<char *>(Max(p.count, 1));
		for (int i = 0; i < p.count; i++)
			p.names[i] = i < n ? given[i] : pstrdup("");
	}
	return p;
}

struct TypeClasses
{
	bool		generic = false;
	bool		range = false;
	bool		internal = false;
};

void
classify(Oid type, TypeClasses *c)
{
	if (IsPolymorphicType(type))
	{
		c->generic = true;
		if (type == type_oid::anyrange)
			c->range = true;
	}
	else if (type == type_oid::internal)
		c->internal = true;
}

/* The result rules for polymorphic and "internal" types, before anything is written. */
void
check_result_rules(Oid returnType, const Oid *declared, int nargs, const FunctionParams &all, bool allGiven)
{
	TypeClasses in;
	TypeClasses out;

	for (int i = 0; i < nargs; i++)
		classify(declared[i], &in);
	if (allGiven && all.modes != nullptr)
	{
		for (int i = 0; i < all.count; i++)
		{
			if (all.modes[i] == PROARGMODE_IN || all.modes[i] == PROARGMODE_VARIADIC)
				continue;
			classify(all.types[i], &out);
		}
	}

	if ((IsPolymorphicType(returnType) || out.generic) && !in.generic)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("cannot determine result data type"),
						errdetail("A function returning a polymorphic type must have at least one polymorphic argument.")));
	if ((returnType == type_oid::anyrange || out.range) && !in.range)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("cannot determine result data type"),
						errdetail("A function returning \"anyrange\" must have at least one \"anyrange\" argument.")));
	if ((returnType == type_oid::internal || out.internal) && !in.internal)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("unsafe use of pseudo-type \"internal\""),
						errdetail("A function returning \"internal\" must have at least one \"internal\" argument.")));
}

/* The element type of a VARIADIC parameter, or 0 when there is none; checks the order of the modes. */
Oid
variadic_element_type(const FunctionParams &all)
{
	Oid			variadicType = InvalidOid;

	for (int i = 0; i < all.count; i++)
	{
		switch (all.modes[i])
		{
			case PROARGMODE_IN:
			case PROARGMODE_INOUT:
				if (OidIsValid(variadicType))
					elog(ERROR, "variadic parameter must be last");
				break;
			case PROARGMODE_OUT:
			case PROARGMODE_TABLE:
				break;
			case PROARGMODE_VARIADIC:
				if (OidIsValid(variadicType))
					elog(ERROR, "variadic parameter must be last");
				if (all.types[i] == type_oid::any)
					variadicType = type_oid::any;
				else if (all.types[i] == type_oid::anyarray)
					variadicType = type_oid::anyelement;
				else
				{
					variadicType = get_element_type(all.types[i]);
					if (!OidIsValid(variadicType))
						elog(ERROR, "variadic parameter is not an array");
				}
				break;
			default:
				elog(ERROR, "invalid parameter mode '%c'", all.modes[i]);
		}
	}
	return variadicType;
}

Datum
column(HeapTuple tup, AttrNumber attnum, bool *isnull)
{
	return SysCacheGetAttr(FunctionByOid, tup, attnum, isnull);
}

/* The row type implied by the OUT parameters, or null when there are none. */
TupleDesc
out_row_type(const FunctionParams &p)
{
	if (p.modes == nullptr)
		return nullptr;
	return build_function_result_tupdesc_d(p.types, p.modes, p.names, p.count);
}

/* What a replacement of the existing function may not change, in the order the checks are made. */
void
check_replacement(HeapTuple oldtup, const char *procedureName, bool returnsSet, Oid returnType,
				  const FunctionParams &newParams, List *parameterDefaults, bool isAgg, bool isWindowFunc)
{
	const Oid	oldOid = HeapTupleGetOid(oldtup);
	bool		isnull;
	const char *dropHint = format_procedure(oldOid);
	const auto *oldproc = vq_row_fixed_part<FormData_vq_proc>(oldtup);
	const Oid	oldRetType = oldproc->prorettype;
	const bool	oldRetSet = oldproc->proretset;

	if (oldRetType != returnType || oldRetSet != returnsSet)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("cannot change return type of existing function"),
						errhint("Use DROP FUNCTION %s first.", dropHint)));

	FunctionParams oldParams;

	oldParams.count = get_func_arg_info(oldtup, &oldParams.types, &oldParams.names, &oldParams.modes);

	if (returnType == type_oid::record)
	{
		TupleDesc	oldDesc = out_row_type(oldParams);
		TupleDesc	newDesc = out_row_type(newParams);

		if ((oldDesc == nullptr) != (newDesc == nullptr) ||
			(oldDesc != nullptr && !equalTupleDescs(oldDesc, newDesc)))
			ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
							errmsg("cannot change return type of existing function"),
							errdetail("Row type defined by OUT parameters is different."),
							errhint("Use DROP FUNCTION %s first.", dropHint)));
	}

	/* Names may be added where there were none, never changed or moved. */
	if (oldParams.names != nullptr)
	{
		char	  **oldNames;
		char	  **newNames = nullptr;
		const int	nOld = get_func_input_arg_names(oldParams.names, oldParams.modes, oldParams.count, &oldNames);
		const int	nNew = newParams.names == nullptr
			? 0
			: get_func_input_arg_names(newParams.names, newParams.modes, newParams.count, &newNames);

		for (int i = 0; i < nOld; i++)
		{
			if (oldNames[i] == nullptr || oldNames[i][0] == '\0')
				continue;
			if (i >= nNew || newNames[i] == nullptr || strcmp(oldNames[i], newNames[i]) != 0)
				ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
								errmsg("cannot change name of input parameter \"%s\"", oldNames[i]),
								errhint("Use DROP FUNCTION %s first.", dropHint)));
		}
	}

	/* Defaults may be added in front of the old ones; the old ones keep their types. */
	const int	oldDefaults = oldproc->pronargdefaults;

	if (oldDefaults > 0)
	{
		const int	newDefaults = list_length(parameterDefaults);

		if (newDefaults < oldDefaults)
			ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
							errmsg("cannot remove parameter defaults from existing function"),
							errhint("Use DROP FUNCTION %s first.", dropHint)));

		Datum		d = column(oldtup, Anum_vq_proc_proargdefaults, &isnull);

		if (isnull)
			elog(ERROR, "null proargdefaults for function %u", oldOid);

		List	   *oldList = static_cast<List *>(
			stringToNode(text_to_cstring(reinterpret_cast<varlena *>(DatumGetPointer(d)))));
		ListElement *oldCell;
		int			newIndex = newDefaults - oldDefaults;

		foreach(oldCell, oldList)
		{
			Node	   *newDefault = static_cast<Node *>(list_nth(parameterDefaults, newIndex++));

			if (exprType(static_cast<Node *>(lfirst(oldCell))) != exprType(newDefault))
				ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
								errmsg("cannot change data type of existing parameter default value"),
								errhint("Use DROP FUNCTION %s first.", dropHint)));
		}
	}

	const bool	oldIsAgg = oldproc->proisagg;

	if (oldIsAgg != isAgg)
	{
		if (oldIsAgg)
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("function \"%s\" is an aggregate function", procedureName)));
		else
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("function \"%s\" is not an aggregate function", procedureName)));
	}

	const bool	oldIsWindow = oldproc->proiswindow;

	if (oldIsWindow != isWindowFunc)
	{
		if (oldIsWindow)
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("function \"%s\" is a window function", procedureName)));
		else
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("function \"%s\" is not a window function", procedureName)));
	}
}

/* The function's dependencies; a replaced function's old ones (but its extension membership) go first. */
void
record_function_dependencies(Oid funcOid, bool isReplace, Oid procNamespace, Oid languageObjectId,
							 Oid returnType, const FunctionParams &all, List *parameterDefaults, Oid proowner,
							 Acl *proacl)
{
	const ObjectAddress myself = {relation_oid::vq_proc, funcOid, 0};

	if (isReplace)
		(void) deleteDependencyRecordsFor(relation_oid::vq_proc, funcOid, true);

	const ObjectAddress nsp = {relation_oid::vq_namespace, procNamespace, 0};
	const ObjectAddress lang = {relation_oid::vq_language, languageObjectId, 0};
	const ObjectAddress rettype = {relation_oid::vq_type, returnType, 0};

	recordDependencyOn(&myself, &nsp, DEPENDENCY_NORMAL);
	recordDependencyOn(&myself, &lang, DEPENDENCY_NORMAL);
	recordDependencyOn(&myself, &rettype, DEPENDENCY_NORMAL);
	for (int i = 0; i < all.count; i++)
	{
		const ObjectAddress argtype = {relation_oid::vq_type, all.types[i], 0};

		recordDependencyOn(&myself, &argtype, DEPENDENCY_NORMAL);
	}
	if (parameterDefaults != NIL)
		recordDependencyOnExpr(&myself, reinterpret_cast<Node *>(parameterDefaults), NIL, DEPENDENCY_NORMAL);

	if (!isReplace)
	{
		recordDependencyOnOwner(relation_oid::vq_proc, funcOid, proowner);
		if (proacl != nullptr)
		{
			Oid		   *members;
			const int	nmembers = aclmembers(proacl, &members);

			updateAclDependencies(relation_oid::vq_proc, funcOid, 0, proowner, 0, nullptr, nmembers, members);
		}
	}
	recordDependencyOnCurrentExtension(&myself, isReplace);
}

/* Runs the validator on the stored function, with its settings applied when bodies are checked. */
void
run_validator(Oid languageValidator, Oid funcOid, ArrayHeader *proconfig)
{
	CommandCounterIncrement();

	int			saveNestLevel = 0;
	const bool	applySettings = check_function_bodies && proconfig != nullptr;

	if (applySettings)
	{
		saveNestLevel = NewGUCNestLevel();
		ProcessGUCArray(proconfig, superuser() ? VQC_SUSET : VQC_USERSET, VQC_S_SESSION, GUC_ACTION_SAVE);
	}
	(void) OidFunctionCall1(languageValidator, ObjectIdGetDatum(funcOid));
	if (applySettings)
		AtEOXact_GUC(true, saveNestLevel);
}

}								/* namespace */

Oid
ProcedureCreate(const char *procedureName, Oid procNamespace, bool replace, bool returnsSet, Oid returnType,
				Oid proowner, Oid languageObjectId, Oid languageValidator, const char *prosrc,
				const char *probin, bool isAgg, bool isWindowFunc, bool security_definer, bool isLeakProof,
				bool isStrict, char volatility, oidvector *parameterTypes, ArrayHeader *allParameterTypes,
				ArrayHeader *parameterModes, ArrayHeader *parameterNames, List *parameterDefaults,
				ArrayHeader *proconfig, float procost, float prorows)
{
	Assert(prosrc != nullptr);

	const int	parameterCount = parameterTypes->dim1;

	if (parameterCount < 0 || parameterCount > FUNC_MAX_ARGS)
		ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
						errmsg_plural("functions cannot have more than %d argument",
									  "functions cannot have more than %d arguments", FUNC_MAX_ARGS,
									  FUNC_MAX_ARGS)));

	if (allParameterTypes != nullptr &&
		!(is_1d_without_nulls(allParameterTypes, type_oid::oid) && array_length_1d(allParameterTypes) > 0))
		elog(ERROR, "allParameterTypes is not a 1-D Oid array");

	const int	allParamCount = allParameterTypes != nullptr ? array_length_1d(allParameterTypes) : parameterCount;

	if (parameterModes != nullptr &&
		!(is_1d_without_nulls(parameterModes, type_oid::char_) && array_length_1d(parameterModes) == allParamCount))
		elog(ERROR, "parameterModes is not a 1-D char array");

	const Oid  *declared = parameterTypes->values;
	const FunctionParams all = param_list(reinterpret_cast<ArrayHeader *>(parameterTypes), allParameterTypes,
										  parameterModes, parameterNames);

	check_result_rules(returnType, declared, parameterCount, all, allParameterTypes != nullptr);

	/* A one-argument function named like a column of its argument's row type would hide the column. */
	if (parameterCount == 1)
	{
		const Oid	relid = get_typ_typrelid(declared[0]);

		if (OidIsValid(relid) && SearchSysCacheExistsAttName(relid, procedureName))
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
							errmsg("\"%s\" is already an attribute of type %s", procedureName,
								   format_type_be(declared[0]))));
	}

	const Oid	variadicType = parameterModes != nullptr ? variadic_element_type(all) : InvalidOid;

	Datum		values[Natts_vq_proc];
	bool		nulls[Natts_vq_proc];
	bool		replaces[Natts_vq_proc];
	NameData	procname;

	for (int i = 0; i < Natts_vq_proc; i++)
	{
		values[i] = 0;
		nulls[i] = false;
		replaces[i] = true;
	}
	namestrcpy(&procname, procedureName);
	values[Anum_vq_proc_proname - 1] = PointerGetDatum(&procname);
	values[Anum_vq_proc_pronamespace - 1] = ObjectIdGetDatum(procNamespace);
	values[Anum_vq_proc_proowner - 1] = ObjectIdGetDatum(proowner);
	values[Anum_vq_proc_prolang - 1] = ObjectIdGetDatum(languageObjectId);
	values[Anum_vq_proc_procost - 1] = Float4GetDatum(procost);
	values[Anum_vq_proc_prorows - 1] = Float4GetDatum(prorows);
	values[Anum_vq_proc_provariadic - 1] = ObjectIdGetDatum(variadicType);
	values[Anum_vq_proc_protransform - 1] = ObjectIdGetDatum(InvalidOid);
	values[Anum_vq_proc_proisagg - 1] = BoolGetDatum(isAgg);
	values[Anum_vq_proc_proiswindow - 1] = BoolGetDatum(isWindowFunc);
	values[Anum_vq_proc_prosecdef - 1] = BoolGetDatum(security_definer);
	values[Anum_vq_proc_proleakproof - 1] = BoolGetDatum(isLeakProof);
	values[Anum_vq_proc_proisstrict - 1] = BoolGetDatum(isStrict);
	values[Anum_vq_proc_proretset - 1] = BoolGetDatum(returnsSet);
	values[Anum_vq_proc_provolatile - 1] = CharGetDatum(volatility);
	values[Anum_vq_proc_pronargs - 1] = Int16GetDatum(static_cast<int16>(parameterCount));
	values[Anum_vq_proc_pronargdefaults - 1] = Int16GetDatum(static_cast<int16>(list_length(parameterDefaults)));
	values[Anum_vq_proc_prorettype - 1] = ObjectIdGetDatum(returnType);
	values[Anum_vq_proc_proargtypes - 1] = PointerGetDatum(parameterTypes);
	values[Anum_vq_proc_proallargtypes - 1] = PointerGetDatum(allParameterTypes);
	nulls[Anum_vq_proc_proallargtypes - 1] = allParameterTypes == nullptr;
	values[Anum_vq_proc_proargmodes - 1] = PointerGetDatum(parameterModes);
	nulls[Anum_vq_proc_proargmodes - 1] = parameterModes == nullptr;
	values[Anum_vq_proc_proargnames - 1] = PointerGetDatum(parameterNames);
	nulls[Anum_vq_proc_proargnames - 1] = parameterNames == nullptr;
	if (parameterDefaults != NIL)
		values[Anum_vq_proc_proargdefaults - 1] = PointerGetDatum(cstring_to_text(nodeToString(parameterDefaults)));
	nulls[Anum_vq_proc_proargdefaults - 1] = parameterDefaults == NIL;
	values[Anum_vq_proc_prosrc - 1] = PointerGetDatum(cstring_to_text(prosrc));
	values[Anum_vq_proc_probin - 1] = probin != nullptr ? PointerGetDatum(cstring_to_text(probin)) : 0;
	nulls[Anum_vq_proc_probin - 1] = probin == nullptr;
	values[Anum_vq_proc_proconfig - 1] = PointerGetDatum(proconfig);
	nulls[Anum_vq_proc_proconfig - 1] = proconfig == nullptr;
	nulls[Anum_vq_proc_proacl - 1] = true;

	Relation	rel = heap_open(relation_oid::vq_proc, RowExclusiveLock);
	TupleDesc	tupDesc = RelationGetDescr(rel);

	Assert(tupDesc->natts == Natts_vq_proc);

	HeapTuple	oldtup = SearchSysCache(FunctionByNameArgsSchema, PointerGetDatum(&procname),
										PointerGetDatum(parameterTypes), ObjectIdGetDatum(procNamespace));
	HeapTuple	tup;
	Oid			funcOid;
	Acl		   *proacl = nullptr;
	const bool	isReplace = oldtup != nullptr;

	if (isReplace)
	{
		if (!replace)
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
							errmsg("function \"%s\" already exists with same argument types", procedureName)));
		if (!vq_proc_ownercheck(HeapTupleGetOid(oldtup), proowner))
			aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_FUNCTION, procedureName);

		check_replacement(oldtup, procedureName, returnsSet, returnType, all, parameterDefaults, isAgg,
						  isWindowFunc);

		/* The owner and the access list stay those of the old row. */
		replaces[Anum_vq_proc_proowner - 1] = false;
		replaces[Anum_vq_proc_proacl - 1] = false;
		tup = heap_modify_tuple(oldtup, tupDesc, values, nulls, replaces);
		ReleaseSysCache(oldtup);
		simple_heap_update(rel, &tup->t_self, tup);
		funcOid = HeapTupleGetOid(tup);
	}
	else
	{
		proacl = get_user_default_acl(ACL_OBJECT_FUNCTION, proowner, procNamespace);
		if (proacl != nullptr)
		{
			values[Anum_vq_proc_proacl - 1] = PointerGetDatum(proacl);
			nulls[Anum_vq_proc_proacl - 1] = false;
		}
		tup = heap_form_tuple(tupDesc, values, nulls);
		funcOid = simple_heap_insert(rel, tup);
	}

	CatalogUpdateIndexes(rel, tup);
	record_function_dependencies(funcOid, isReplace, procNamespace, languageObjectId, returnType, all,
								 parameterDefaults, proowner, proacl);
	InvokeObjectPostCreateHook(relation_oid::vq_proc, funcOid, 0);

	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);

	if (OidIsValid(languageValidator))
		run_validator(languageValidator, funcOid, proconfig);

	return funcOid;
}

void
RemoveFunctionById(Oid funcOid)
{
	Relation	rel = heap_open(relation_oid::vq_proc, RowExclusiveLock);
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcOid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for function %u", funcOid);

	const bool	isAgg = vq_row_fixed_part<FormData_vq_proc>(tup)->proisagg;

	simple_heap_delete(rel, &tup->t_self);
	ReleaseSysCache(tup);
	relation_close(rel, RowExclusiveLock);

	if (!isAgg)
		return;

	/* An aggregate's own row goes with its function. */
	Relation	aggRel = heap_open(relation_oid::vq_aggregate, RowExclusiveLock);
	HeapTuple	aggtup = SearchSysCache(AggregateByFunction, ObjectIdGetDatum(funcOid));

	if (aggtup == nullptr)
		elog(ERROR, "cache lookup failed for aggregate %u", funcOid);
	simple_heap_delete(aggRel, &aggtup->t_self);
	ReleaseSysCache(aggtup);
	relation_close(aggRel, RowExclusiveLock);
}
