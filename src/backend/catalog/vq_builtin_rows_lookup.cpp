/*
 * vq_builtin_rows_lookup.cpp
 *	  Lookups in the generated tables of built-in function names,
 *	  operators, casts and aggregates.  The tables are small and read
 *	  rarely (bootstrap, tests), so a scan is enough.
 */
#include "vortaq.h"

#include <string.h>

#include "catalog/vq_builtin_rows.h"

const char *
builtin_proc_name(Oid funcoid)
{
	for (int i = 0; i < vq_builtin_nproc_names; i++)
		if (vq_builtin_proc_names[i].oid == funcoid)
			return vq_builtin_proc_names[i].proname;
	return nullptr;
}

const BuiltinOperatorRow *
builtin_operator(const char *name, Oid left, Oid right)
{
	for (int i = 0; i < vq_builtin_noperators; i++)
	{
		const BuiltinOperatorRow *op = &vq_builtin_operators[i];

		if (op->oprleft == left && op->oprright == right && strcmp(op->oprname, name) == 0)
			return op;
	}
	return nullptr;
}

const BuiltinCastRow *
builtin_cast(Oid source, Oid target)
{
	for (int i = 0; i < vq_builtin_ncasts; i++)
		if (vq_builtin_casts[i].castsource == source && vq_builtin_casts[i].casttarget == target)
			return &vq_builtin_casts[i];
	return nullptr;
}

const BuiltinAggregateRow *
builtin_aggregate(Oid aggfnoid)
{
	for (int i = 0; i < vq_builtin_naggregates; i++)
		if (vq_builtin_aggregates[i].aggfnoid == aggfnoid)
			return &vq_builtin_aggregates[i];
	return nullptr;
}
