/*
 * adt_test_support.h
 *	  Calling the built-in routines of the data types the way the server
 *	  does: by registered name through the function manager, with the
 *	  arguments read by their types' input routines and the result written
 *	  by its type's output routine.
 *
 * A call gives the result's text, "NULL", or "ERROR <sqlstate>: <message>",
 * so that tables of cases can hold every expectation as one string.
 */
#ifndef VQ_ADT_TEST_SUPPORT_H
#define VQ_ADT_TEST_SUPPORT_H

#include "vq_test.h"
#include "vq_test_srf.h"

#include <string>
#include <vector>

#include "fmgr.h"
#include "utils/elog.h"
#include "catalog/namespace.h"
#include "utils/lsyscache_types.h"

/* A typed argument: the type's name and the argument's text (null: an SQL null). */
struct TypedArg
{
	const char *type;
	const char *text;
};

/* The identifier of a built-in routine by its registered name. */
static inline Oid
builtin_oid(const char *name)
{
	Oid			oid = fmgr_internal_function(name);

	EXPECT_NE(oid, InvalidOid) << name;
	return oid;
}

/* The text input and output routines of a type named like "int4". */
static inline std::string
type_routine(const char *type, const char *suffix)
{
	return std::string(type) + suffix;
}

/* The type of that name on the search path (the session's type catalog), or 0. */
static inline Oid
builtin_type_oid(const char *name)
{
	return TypenameGetTypid(name);
}

static inline Datum
type_input(const char *type, const char *text, int32 typmod = -1)
{
	if (std::string(type) == "cstring")
		return CStringGetDatum(text);

	Oid			typid = builtin_type_oid(type);

	/* a type with a row reads through its own routine (money's is cash_in) */
	if (typid != InvalidOid)
	{
		Oid			input;
		Oid			ioparam;

		getTypeInputInfo(typid, &input, &ioparam);
		return OidInputFunctionCall(input, const_cast<char *>(text), InvalidOid, typmod);
	}
	return OidInputFunctionCall(builtin_oid(type_routine(type, "in").c_str()),
								const_cast<char *>(text), InvalidOid, typmod);
}

static inline std::string
type_output(const char *type, Datum value)
{
	if (std::string(type) == "cstring")
		return DatumGetCString(value);

	Oid			typid = builtin_type_oid(type);

	if (typid != InvalidOid)
	{
		Oid			output;
		bool		varlena;

		getTypeOutputInfo(typid, &output, &varlena);
		return OidOutputFunctionCall(output, value);
	}
	return OidOutputFunctionCall(builtin_oid(type_routine(type, "out").c_str()), value);
}

static inline std::string
error_text(const CaughtError &e)
{
	return std::string("ERROR ") + unpack_sql_state(e.sqlerrcode) + ": " + e.message;
}

/*
 * Calls fn with the arguments and writes its result as restype; an error
 * raised anywhere (argument input included) is the error text.
 */
static inline std::string
call_text(const char *fn, const std::vector<TypedArg> &args, const char *restype)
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
			frame.argnull[i] = args[i].text == nullptr;
			frame.arg[i] = frame.argnull[i] ? Datum(0) : type_input(args[i].type, args[i].text);
		}

		Datum		value = FunctionCallInvoke(&frame);

		result = frame.isnull ? "NULL" : type_output(restype, value);
	});

	return e.raised ? error_text(e) : result;
}

/* One case of a table: a routine, its arguments, the result type and the expected text. */
struct CallCase
{
	const char *fn;
	std::vector<TypedArg> args;
	const char *restype;
	const char *expected;
};

static inline void
run_cases(const std::vector<CallCase> &cases)
{
	for (const CallCase &c : cases)
	{
		std::string where = c.fn;

		for (const TypedArg &a : c.args)
			where += std::string(" '") + a.text + "'";
		EXPECT_EQ(call_text(c.fn, c.args, c.restype), c.expected) << where;
	}
}

/*
 * Runs a set-returning routine to its end through the multi-call
 * protocol, as the executor does; the rows' texts, or the error.
 */
/*
 * A comparison matrix: the routines <prefix>eq, ne, lt, le, gt and ge over
 * one pair of operands, with their six expected results as "t"/"f" letters.
 */
struct ComparisonCase
{
	const char *prefix;
	const char *t1;
	const char *a;
	const char *t2;
	const char *b;
	const char *want;			/* eq ne lt le gt ge */
};

static inline void
check_comparisons(const std::vector<ComparisonCase> &cases)
{
	static const char *const ops[] = {"eq", "ne", "lt", "le", "gt", "ge"};

	for (const ComparisonCase &c : cases)
		for (int i = 0; i < 6; i++)
		{
			std::string fn = std::string(c.prefix) + ops[i];

			EXPECT_EQ(call_text(fn.c_str(), {{c.t1, c.a}, {c.t2, c.b}}, "bool"),
					  std::string(1, c.want[i])) << fn << " " << c.a << " " << c.b;
		}
}

static inline std::vector<std::string>
series_rows(const char *fn, const std::vector<TypedArg> &args, const char *restype)
{
	std::vector<std::string> rows;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;
		SetCall call;

		fmgr_info(builtin_oid(fn), &flinfo);
		call.run(&frame, [&](FunctionCallFrame *f) {
			InitFunctionCallFrame(f, &flinfo, static_cast<int>(args.size()), InvalidOid, nullptr,
								  call.resultinfo());
			for (size_t i = 0; i < args.size(); i++)
			{
				f->arg[i] = type_input(args[i].type, args[i].text);
				f->argnull[i] = false;
			}
		}, [&](Datum value, bool) { rows.push_back(type_output(restype, value)); });
	});

	if (e.raised)
		rows.push_back(error_text(e));
	return rows;
}

#endif							/* VQ_ADT_TEST_SUPPORT_H */
