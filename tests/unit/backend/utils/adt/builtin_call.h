/*
 * builtin_call.h
 *	  Calls of built-in routines by their registered name through the
 *	  function manager, for the type tests.
 */
#ifndef VQ_TESTS_ADT_BUILTIN_CALL_H
#define VQ_TESTS_ADT_BUILTIN_CALL_H

#include "vq_test.h"

#include <string>

#include "fmgr.h"

/* Calls the built-in routine registered under name with the arguments. */
template <typename... A>
Datum
call_builtin(const char *name, A... args)
{
	Oid			fn = fmgr_internal_function(name);
	Datum		a[4] = {static_cast<Datum>(args)...};

	EXPECT_NE(fn, InvalidOid) << name;
	switch (sizeof...(A))
	{
		case 0:
			return OidFunctionCall0Coll(fn, InvalidOid);
		case 1:
			return OidFunctionCall1Coll(fn, InvalidOid, a[0]);
		case 2:
			return OidFunctionCall2Coll(fn, InvalidOid, a[0], a[1]);
		case 3:
			return OidFunctionCall3Coll(fn, InvalidOid, a[0], a[1], a[2]);
		default:
			return OidFunctionCall4Coll(fn, InvalidOid, a[0], a[1], a[2], a[3]);
	}
}

/* The output routine's text of a value. */
inline std::string
out_text(const char *outname, Datum value)
{
	return DatumGetCString(call_builtin(outname, value));
}

#endif
