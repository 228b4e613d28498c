/*
 * builtin_call.h
 *	  Calls of built-in routines by their registered name through the
 *	  function manager with datums (adt_test_support.h calls them with
 *	  texts), for the tests that build their arguments themselves.
 */
#ifndef VQ_TESTS_ADT_BUILTIN_CALL_H
#define VQ_TESTS_ADT_BUILTIN_CALL_H

#include "adt_test_support.h"

/* Calls the built-in routine registered under name with the arguments. */
template <typename... A>
Datum
call_builtin(const char *name, A... args)
{
	Oid			fn = builtin_oid(name);
	Datum		a[4] = {static_cast<Datum>(args)...};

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

/*
 * Text read by the input routine in and written back by the output routine
 * out (for types whose routines are not named "<type>in"), or the error.
 */
inline std::string
in_out_text(const char *in, const char *out, const char *text)
{
	std::string result;
	CaughtError e = catch_error([&] {
		result = out_text(out, call_builtin(in, CStringGetDatum(text)));
	});

	return e.raised ? error_text(e) : result;
}

#endif
