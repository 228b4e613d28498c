/*
 * array_test_support.h
 *	  Calls of array routines the way the server makes them: arguments read
 *	  from text by their types' input routines (array types through
 *	  array_in), a call site that records the argument types for the
 *	  polymorphic routines, and results written by the result type's output
 *	  routine, or "NULL", or "ERROR <sqlstate>: <message>".
 */
#ifndef VQ_TESTS_ARRAY_TEST_SUPPORT_H
#define VQ_TESTS_ARRAY_TEST_SUPPORT_H

#include "vq_test_cluster.h"
#include "adt_test_support.h"

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "utils/array.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"

/* A fixture with the array_nulls setting at its default, on. */
class ArrayTestBase : public VqCatalogContextTest
{
protected:
	void SetUp() override
	{
		VqCatalogContextTest::SetUp();
		saved_array_nulls_ = Array_nulls;
		Array_nulls = true;
	}
	void TearDown() override
	{
		Array_nulls = saved_array_nulls_;
		VqCatalogContextTest::TearDown();
	}

	bool		saved_array_nulls_ = false;
};

/* A typed argument; a null text is SQL null. */
struct TArg
{
	Oid			type;
	const char *text;
};

/* A type's I/O function of one direction and its I/O parameter. */
inline Oid
io_function(Oid type, IOFuncSelector which, Oid *ioparam)
{
	int16		len;
	bool		byval;
	char		align;
	char		delim;
	Oid			fn;

	get_type_io_data(type, which, &len, &byval, &align, &delim, ioparam, &fn);
	return fn;
}

inline Datum
typed_input(Oid type, const char *text)
{
	Oid			ioparam;
	Oid			fn = io_function(type, IOFunc_input, &ioparam);

	return OidInputFunctionCall(fn, const_cast<char *>(text), ioparam, -1);
}

inline std::string
typed_output(Oid type, Datum value)
{
	Oid			ioparam;

	return OidOutputFunctionCall(io_function(type, IOFunc_output, &ioparam), value);
}

/* An array value of the element type from its text. */
inline ArrayHeader *
array_from(const char *text, Oid element_type)
{
	return reinterpret_cast<ArrayHeader *>(DatumGetPointer(
		OidFunctionCall3(fn_oid::array_in, CStringGetDatum(text),
						 ObjectIdGetDatum(element_type), Int32GetDatum(-1))));
}

inline std::string
array_text(ArrayHeader *a)
{
	return DatumGetCString(OidFunctionCall1(fn_oid::array_out, PointerGetDatum(a)));
}

/*
 * Prepares a frame for the routine fn over the arguments (a strict routine
 * with a null argument is not called: *skip is set), with a call site
 * naming their types, and the given collation and context node.
 */
inline void
prepare_call(FunctionLookupInfo *flinfo, FunctionCallFrame *frame, Oid fn,
			 const std::vector<TArg> &args, Oid rettype, Oid collation, Node *context,
			 Node *resultinfo, bool *skip)
{
	List	   *exprs = NIL;

	fmgr_info(fn, flinfo);
	InitFunctionCallFrame(frame, flinfo, static_cast<int>(args.size()), collation, context,
						  resultinfo);
	*skip = false;
	for (size_t i = 0; i < args.size(); i++)
	{
		int16		len;
		bool		byval;

		get_typlenbyval(args[i].type, &len, &byval);
		frame->argnull[i] = args[i].text == nullptr;
		frame->arg[i] = frame->argnull[i] ? 0 : typed_input(args[i].type, args[i].text);
		exprs = lappend(exprs, makeConst(args[i].type, -1, InvalidOid, len, frame->arg[i],
										 frame->argnull[i], byval));
		if (frame->argnull[i] && flinfo->fn_strict)
			*skip = true;
	}
	flinfo->fn_expr = reinterpret_cast<Node *>(
		makeFuncExpr(fn, rettype, exprs, InvalidOid, collation, COERCE_EXPLICIT_CALL));
}

/* The result text of one call of fn, or "NULL", or the error. */
inline std::string
call_typed(Oid fn, const std::vector<TArg> &args, Oid rettype,
		   Oid collation = collation_oid::default_)
{
	std::string result;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;
		bool		skip;

		prepare_call(&flinfo, &frame, fn, args, rettype, collation, nullptr, nullptr, &skip);
		if (skip)
		{
			result = "NULL";
			return;
		}

		Datum		value = FunctionCallInvoke(&frame);

		result = frame.isnull ? "NULL" : typed_output(rettype, value);
	});

	return e.raised ? error_text(e) : result;
}

/*
 * The text result of one call of fn, or "NULL", or the error, with the call
 * marked variadic when asked (its last argument is then the array of the
 * variadic arguments).  Null arguments are passed even to strict routines.
 */
inline std::string
call_text_variadic(Oid fn, const std::vector<TArg> &args, bool variadic)
{
	std::string result;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;
		bool		skip;

		prepare_call(&flinfo, &frame, fn, args, type_oid::text, InvalidOid, nullptr, nullptr,
					 &skip);
		reinterpret_cast<FuncExpr *>(flinfo.fn_expr)->funcvariadic = variadic;

		Datum		value = FunctionCallInvoke(&frame);

		result = frame.isnull ? "NULL" : typed_output(type_oid::text, value);
	});

	return e.raised ? error_text(e) : result;
}

/* The rows of a set-returning routine, then the error if one was raised. */
inline std::vector<std::string>
call_rows(Oid fn, const std::vector<TArg> &args, Oid rettype)
{
	std::vector<std::string> rows;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;
		SetCall call;
		bool		skip;

		prepare_call(&flinfo, &frame, fn, args, rettype, InvalidOid, nullptr, call.resultinfo(), &skip);
		call.run(&frame, [](FunctionCallFrame *) {}, [&](Datum value, bool isnull) {
			rows.push_back(isnull ? "NULL" : typed_output(rettype, value));
		}, skip ? 0 : 1000);
	});

	if (e.raised)
		rows.push_back(error_text(e));
	return rows;
}

/* The text of what f returns as an array, or the error. */
template <typename F>
std::string
array_or_error(F f)
{
	std::string result;
	CaughtError e = catch_error([&] { result = array_text(f()); });

	return e.raised ? error_text(e) : result;
}

/* The bytea a send routine returned. */
inline bytea *
sent_bytes(Datum d)
{
	return reinterpret_cast<bytea *>(DatumGetPointer(d));
}

#endif							/* VQ_TESTS_ARRAY_TEST_SUPPORT_H */
