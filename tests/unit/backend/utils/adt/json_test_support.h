/*
 * json_test_support.h
 *	  Fixtures of the JSON function tests: a composite type made known to
 *	  the process, and the set-result information of a caller that takes a
 *	  materialised set.
 */
#ifndef VQ_JSON_TEST_SUPPORT_H
#define VQ_JSON_TEST_SUPPORT_H

#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "executor/executor.h"
#include "utils/lsyscache.h"

/* Registers desc as the row of a composite type with this identifier and name. */
inline void
register_row_type(Oid type, const char *name, TupleDesc desc)
{
	VqTypeRow	row = *vq_type_row(type_oid::record);

	desc->tdtypeid = type;
	row.oid = type;
	row.typname = name;
	row.typtype = 'c';
	row.tupdesc = desc;
	vq_type_row_store(&row);
}

/* A caller's set-result information that accepts the modes given, expecting rows of expected. */
struct MaterialisingCaller
{
	ExprContext econtext{};
	SetResultInfo rsinfo{};

	MaterialisingCaller(TupleDesc expected, int allowed_modes)
	{
		econtext.type = T_ExprContext;
		econtext.ecxt_per_query_memory = CurrentMemoryContext;
		rsinfo.type = T_SetResultInfo;
		rsinfo.econtext = &econtext;
		rsinfo.allowedModes = allowed_modes;
		rsinfo.expectedDesc = expected;
	}

	Node	   *resultinfo() { return reinterpret_cast<Node *>(&rsinfo); }
};

#endif							/* VQ_JSON_TEST_SUPPORT_H */
