/*
 * formatting_fuzz.cpp
 *	  libFuzzer targets of the formatting templates (FUZZ_TO_CHAR,
 *	  FUZZ_TO_NUMBER or FUZZ_TO_DATE chooses which).  to_char: the input is a
 *	  template, applied to a fixed timestamp, timestamp with time zone,
 *	  interval, numeric, bigint and double; each call is made twice (the
 *	  second finds the template in its cache) and must give the same text.
 *	  to_number and to_date: the input is split at its first NUL byte into
 *	  the text and the template, and to_timestamp reads the same pair as
 *	  to_date.  Inputs are bounded to 256 bytes.  An ERROR is an acceptable
 *	  answer; a crash, a sanitizer report, a leak or two calls that disagree
 *	  are not.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "catalog/vq_builtin_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "port/vq_terminate.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "vqtime.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	strlcpy(my_exec_path, VQ_BUILD_DIR "/bin/vortaq", MAXVQPATH);
	InitializeGUCOptions();
	vq_timezone_initialize();
	session_timezone = vq_tzset("America/New_York");
	if (session_timezone == nullptr)
		abort();
	return 0;
}

namespace
{
constexpr size_t kMaxInput = 256;

Datum
text_datum(const char *s, size_t len)
{
	return PointerGetDatum(cstring_to_text_with_len(s, static_cast<int>(len)));
}

#if defined(FUZZ_TO_CHAR)
/* Two calls of fn over the same arguments give the same text (or both fail). */
void
same_twice(Oid fn, Datum value, Datum fmt)
{
	Datum		a = OidFunctionCall2Coll(fn, collation_oid::default_, value, fmt);
	Datum		b = OidFunctionCall2Coll(fn, collation_oid::default_, value, fmt);
	char	   *sa = text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(a)));
	char	   *sb = text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(b)));

	if (strcmp(sa, sb) != 0)
		abort();
}
#endif

/* Runs one call, an ERROR being an answer. */
template <typename F>
void
guarded(F body)
{
	VQ_TRY();
	{
		body();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(fuzz_context);
		FlushErrorState();
	}
	VQ_END_TRY();
}
}							/* namespace */

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > kMaxInput)
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	const char *bytes = reinterpret_cast<const char *>(data);

#if defined(FUZZ_TO_CHAR)
	Datum		fmt = text_datum(bytes, size);
	Interval	span = {INT64_C(93784000005), 45, 15};

	guarded([&] { same_twice(fn_oid::timestamp_to_char, Int64GetDatum(INT64_C(34567890123456)), fmt); });
	guarded([&] { same_twice(fn_oid::timestamptz_to_char, Int64GetDatum(-INT64_C(61234567890123)), fmt); });
	guarded([&] { same_twice(fn_oid::interval_to_char, PointerGetDatum(&span), fmt); });
	guarded([&] {
		Datum		n = DirectFunctionCall3(numeric_in, CStringGetDatum("-12345.678"),
											ObjectIdGetDatum(0), Int32GetDatum(-1));

		same_twice(fn_oid::numeric_to_char, n, fmt);
	});
	guarded([&] { same_twice(fn_oid::int8_to_char, Int64GetDatum(INT64_C(-9223372036854775807)), fmt); });
	guarded([&] { same_twice(fn_oid::float8_to_char, Float8GetDatum(1.5e-7), fmt); });
#else
	const char *nul = static_cast<const char *>(memchr(bytes, '\0', size));
	size_t		input_len = nul ? static_cast<size_t>(nul - bytes) : size;
	const char *tmpl = nul ? nul + 1 : bytes + size;
	size_t		tmpl_len = size - input_len - (nul ? 1 : 0);
	Datum		input = text_datum(bytes, input_len);
	Datum		fmt = text_datum(tmpl, tmpl_len);

#if defined(FUZZ_TO_NUMBER)
	guarded([&] { OidFunctionCall2(fn_oid::numeric_to_number, input, fmt); });
#else
	guarded([&] { OidFunctionCall2(fn_oid::to_date, input, fmt); });
	guarded([&] { OidFunctionCall2(fn_oid::to_timestamp, input, fmt); });
#endif
#endif

	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
