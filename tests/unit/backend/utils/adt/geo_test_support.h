/*
 * geo_test_support.h
 *	  Calls of the geometric routines with their arguments given as text.
 *	  The line type has no text form, so an argument of type "line" is
 *	  written as the two points the line runs through ("(0,0),(1,0)") and
 *	  made by line_construct_pp; every other argument is read by its type's
 *	  input routine.
 */
#ifndef VQ_TESTS_GEO_TEST_SUPPORT_H
#define VQ_TESTS_GEO_TEST_SUPPORT_H

#include "builtin_call.h"

#include "utils/geo_decls.h"

static inline Datum
geo_arg(const TypedArg &a)
{
	if (std::string(a.type) == "line")
	{
		LSEG	   *seg = DatumGetLsegP(type_input("lseg", a.text));
		Datum		p0 = PointerGetDatum(&seg->p[0]);
		Datum		p1 = PointerGetDatum(&seg->p[1]);

		return call_builtin("line_construct_pp", p0, p1);
	}
	return type_input(a.type, a.text);
}

/* The result's text, "NULL", or "ERROR <sqlstate>: <message>". */
static inline std::string
geo_call(const char *fn, const std::vector<TypedArg> &args, const char *restype)
{
	std::string result;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;

		fmgr_info(builtin_oid(fn), &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, static_cast<int>(args.size()), InvalidOid,
							  nullptr, nullptr);
		for (size_t i = 0; i < args.size(); i++)
		{
			frame.argnull[i] = false;
			frame.arg[i] = geo_arg(args[i]);
		}

		Datum		value = FunctionCallInvoke(&frame);

		result = frame.isnull ? "NULL" : type_output(restype, value);
	});

	return e.raised ? error_text(e) : result;
}

static inline void
run_geo_cases(const std::vector<CallCase> &cases)
{
	for (const CallCase &c : cases)
	{
		std::string where = c.fn;

		for (const TypedArg &a : c.args)
			where += std::string(" '") + a.text + "'";
		EXPECT_EQ(geo_call(c.fn, c.args, c.restype), c.expected) << where;
	}
}

#endif							/* VQ_TESTS_GEO_TEST_SUPPORT_H */
