/*
 * json_test_support.h
 *	  Fixtures of the JSON function tests: a composite type written into the
 *	  catalogs of a copy of the run's cluster, and the set-result information
 *	  of a caller that takes a materialised set.
 */
#ifndef VQ_JSON_TEST_SUPPORT_H
#define VQ_JSON_TEST_SUPPORT_H

#include "../cache/fixture_session.h"

#include "access/tupdesc.h"
#include "executor/execstate.h"
#include "executor/setresult.h"
#include "nodes/nodetags.h"

/*
 * In a transaction of a fixture session: creates the composite type with
 * this identifier and name whose row is desc (dropped columns included);
 * desc becomes that type's row.
 */
inline void
register_row_type(Oid type, const char *name, TupleDesc desc)
{
	(void) vq_fixture_create_row_type(type, name, desc);
	desc->tdtypeid = type;
}

/* A caller's set-result information that accepts the modes given, expecting rows of expected. */
struct MaterialisingCaller
{
	ExprContext econtext{};
	SetResultInfo rsinfo{};

	MaterialisingCaller(TupleDesc expected, int allowed_modes)
	{
		econtext.type = T_ExprContext;
		econtext.per_query_memory = CurrentMemoryContext;
		rsinfo.type = T_SetResultInfo;
		rsinfo.context = &econtext;
		rsinfo.allowed_modes = allowed_modes;
		rsinfo.expected_desc = expected;
	}

	Node	   *resultinfo() { return reinterpret_cast<Node *>(&rsinfo); }
};

#endif							/* VQ_JSON_TEST_SUPPORT_H */
