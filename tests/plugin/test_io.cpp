/*
 * test_io.cpp
 *	  The part of the SQL scripts' test plug-in that is not about triggers:
 *	  the input and output routines of a small base type, so that CREATE
 *	  TYPE runs end to end from SQL, and the handlers of a toy procedural
 *	  language, so that CREATE LANGUAGE and DO can be seen working.
 *
 * This file holds the plug-in's one magic block; the other files of the
 * module (the trigger functions) must not declare another.
 *
 * The type, "pair" in the scripts, is two int4 values written "(a,b)",
 * stored in 8 bytes by reference with int4 alignment.
 */
#include "vortaq.h"

#include <cstdio>
#include <cstring>

#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "utils/elog.h"
#include "utils/palloc.h"

VQ_MODULE_MAGIC

namespace
{

struct TestPair
{
	int32		a;
	int32		b;
};
static_assert(sizeof(TestPair) == 8, "the pair is stored in 8 bytes");

}								/* namespace */

VQ_FUNCTION_INFO_V1(vq_test_pair_in)
{
	const char *str = VQ_GETARG_CSTRING(0);
	TestPair   *result = palloc_object<TestPair>();
	int			a = 0;
	int			b = 0;
	int			consumed = 0;

	if (sscanf(str, " ( %d , %d ) %n", &a, &b, &consumed) != 2 || str[consumed] != '\0')
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
						errmsg("invalid input syntax for type pair: \"%s\"", str)));
	result->a = a;
	result->b = b;
	VQ_RETURN_POINTER(result);
}

VQ_FUNCTION_INFO_V1(vq_test_pair_out)
{
	const auto *pair = reinterpret_cast<const TestPair *>(VQ_GETARG_POINTER(0));
	constexpr size_t kSize = 2 * 12 + 4;
	char	   *out = static_cast<char *>(palloc(kSize));

	snprintf(out, kSize, "(%d,%d)", pair->a, pair->b);
	VQ_RETURN_CSTRING(out);
}

/* The toy language's call handler: its functions cannot be called. */
VQ_FUNCTION_INFO_V1(vq_test_language_handler)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					errmsg("functions of the test language cannot be called")));
	VQ_RETURN_NULL();
}

/* The toy language's inline handler: says what it was given. */
VQ_FUNCTION_INFO_V1(vq_test_inline_handler)
{
	const auto *request = reinterpret_cast<const InlineCodeRequest *>(VQ_GETARG_POINTER(0));

	if (!IsA(request, InlineCodeRequest))
		elog(ERROR, "the inline handler was not given an inline code request");

	ereport(NOTICE, (errmsg("inline code \"%s\" (trusted: %s)", request->source_text,
							request->langIsTrusted ? "yes" : "no")));
	VQ_RETURN_VOID();
}

/*
 * An encoding conversion routine (source encoding, destination encoding,
 * source, destination, length) that says how it was called and, like
 * every conversion, ends its output with a terminator, also for empty
 * input.
 */
VQ_FUNCTION_INFO_V1(vq_test_conversion)
{
	const int	from = VQ_GETARG_INT32(0);
	const int	to = VQ_GETARG_INT32(1);
	const char *src = VQ_GETARG_CSTRING(2);
	char	   *dest = VQ_GETARG_CSTRING(3);
	const int	len = VQ_GETARG_INT32(4);

	ereport(NOTICE, (errmsg("conversion from %s to %s of %d bytes \"%s\"", vq_encoding_to_char(from),
							vq_encoding_to_char(to), len, src)));
	memcpy(dest, src, static_cast<size_t>(len));
	dest[len] = '\0';
	VQ_RETURN_VOID();
}
