/*
 * format_fuzz.cpp
 *	  libFuzzer target of format().  The input is split at NUL bytes: the
 *	  first byte chooses the call's shape (bit 0: the arguments go in one
 *	  variadic text array), then come the format string and up to six
 *	  arguments; an argument beginning with '#' is an int4 (the digits
 *	  after it, bounded), one that is a lone 0x01 byte is a null, any other
 *	  is text.  Widths are kept small (int4 arguments within +-10000, no
 *	  run of more than four digits in the format or in a text argument,
 *	  which may give a width too) so that padding does not spend the run's
 *	  time; the limits themselves are unit-tested.  An ERROR is an
 *	  acceptable answer; a crash, a sanitizer report, a leak, or a format
 *	  without '%' that does not come back unchanged is not.
 */
#include "vortaq.h"

#include "fuzz_session.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/primnodes.h"
#include "nodes/vq_list.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_context = vq_fuzz_become_catalog_session();
	return 0;
}

namespace
{

constexpr int kMaxArgs = 6;
constexpr int64 kMaxWidth = 10000;

/* Whether the format holds a run of more than four digits. */
bool
has_long_number(const std::string &fmt)
{
	int			run = 0;

	for (char c : fmt)
	{
		run = (c >= '0' && c <= '9') ? run + 1 : 0;
		if (run > 4)
			return true;
	}
	return false;
}

struct FuzzArg
{
	Oid			type;
	Datum		value;
	bool		isnull;
};

FuzzArg
make_arg(const std::string &part)
{
	if (part == "\x01")
		return {type_oid::text, 0, true};
	if (!part.empty() && part[0] == '#')
	{
		int64		v = strtoll(part.c_str() + 1, nullptr, 10);

		if (v > kMaxWidth)
			v = kMaxWidth;
		if (v < -kMaxWidth)
			v = -kMaxWidth;
		return {type_oid::int4, Int32GetDatum(static_cast<int32>(v)), false};
	}
	return {type_oid::text, PointerGetDatum(cstring_to_text_with_len(part.data(),
																	  static_cast<int>(part.size()))),
			false};
}

/* Runs format() over the arguments; the result text, or null on a null result. */
text *
run_format(text *fmt, const std::vector<FuzzArg> &args, bool variadic)
{
	std::vector<FuzzArg> call_args;

	call_args.push_back({type_oid::text, PointerGetDatum(fmt), false});
	if (variadic)
	{
		std::vector<Datum> elems;

		for (const FuzzArg &a : args)
			if (a.type == type_oid::text && !a.isnull)
				elems.push_back(a.value);

		ArrayHeader *array = construct_array(elems.data(), static_cast<int>(elems.size()),
											 type_oid::text, -1, false, 'i');

		call_args.push_back({type_oid::_text, PointerGetDatum(array), false});
	}
	else
		call_args.insert(call_args.end(), args.begin(), args.end());

	const Oid	fn = call_args.size() == 1 ? fn_oid::text_format_nv : fn_oid::text_format;
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;
	List	   *exprs = NIL;

	fmgr_info(fn, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, static_cast<int>(call_args.size()), InvalidOid,
						  nullptr, nullptr);
	for (size_t i = 0; i < call_args.size(); i++)
	{
		const FuzzArg &a = call_args[i];
		bool		byval = a.type == type_oid::int4;

		frame.arg[i] = a.value;
		frame.argnull[i] = a.isnull;
		exprs = lappend(exprs, makeConst(a.type, -1, InvalidOid, byval ? 4 : -1, a.value,
										 a.isnull, byval));
	}

	FuncExpr   *expr = makeFuncExpr(fn, type_oid::text, exprs, InvalidOid, InvalidOid,
									COERCE_EXPLICIT_CALL);

	expr->funcvariadic = variadic;
	flinfo.fn_expr = reinterpret_cast<Node *>(expr);

	Datum		result = FunctionCallInvoke(&frame);

	return frame.isnull ? nullptr : reinterpret_cast<text *>(DatumGetPointer(result));
}

}	// namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	const bool	variadic = (data[0] & 1) != 0;
	std::vector<std::string> parts;
	std::string current;

	for (size_t i = 1; i < size; i++)
	{
		if (data[i] == '\0')
		{
			parts.push_back(current);
			current.clear();
		}
		else
			current.push_back(static_cast<char>(data[i]));
	}
	parts.push_back(current);

	const std::string &fmt_bytes = parts[0];

	for (const std::string &part : parts)
		if (has_long_number(part))
		{
			SwitchToMemoryContext(saved);
			return 0;
		}

	VQ_TRY();
	{
		std::vector<FuzzArg> args;

		for (size_t i = 1; i < parts.size() && static_cast<int>(args.size()) < kMaxArgs; i++)
			args.push_back(make_arg(parts[i]));

		text	   *fmt = cstring_to_text_with_len(fmt_bytes.data(),
												   static_cast<int>(fmt_bytes.size()));
		text	   *result = run_format(fmt, args, variadic);

		if (result == nullptr)
			abort();			/* a non-null format never gives a null result */
		if (fmt_bytes.find('%') == std::string::npos &&
			(VARSIZE_ANY_EXHDR(result) != fmt_bytes.size() ||
			 memcmp(VARDATA_ANY(result), fmt_bytes.data(), fmt_bytes.size()) != 0))
			abort();
	}
	VQ_CATCH();
	{
		vq_fuzz_recover(fuzz_context);
	}
	VQ_END_TRY();

	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
