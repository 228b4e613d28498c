/*
 * nabstime_in_fuzz.cpp
 *	  libFuzzer target of the reltime and tinterval input routines, and of
 *	  those of the fixed-size types tid, uuid and macaddr (FUZZ_IN and
 *	  FUZZ_OUT name the pair; FUZZ_BYVAL says the value is a 32-bit datum,
 *	  else FUZZ_SIZE bytes by reference).  Each input is read
 *	  as text under a zone with daylight-saving time and the Default
 *	  abbreviations; a value that comes back is written and read again and
 *	  must be the same.  An ERROR is an acceptable answer; a crash, a
 *	  sanitizer report, a leak or a changed value is not.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "port/vq_terminate.h"
#include "utils/datetime.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "vqtime.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	strlcpy(my_exec_path, VQ_BUILD_DIR "/bin/vortaq", MAXVQPATH);
	vq_timezone_initialize();
	session_timezone = vq_tzset("America/New_York");
	InstallTimeZoneAbbrevs(load_tzoffsets("Default"));
	if (session_timezone == nullptr)
		abort();
	return 0;
}

static bool
same_value(Datum a, Datum b)
{
#ifdef FUZZ_BYVAL
	return DatumGetInt32(a) == DatumGetInt32(b);
#else
	return memcmp(DatumGetPointer(a), DatumGetPointer(b), FUZZ_SIZE) == 0;
#endif
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	char	   *text = (char *) palloc(size + 1);

	memcpy(text, data, size);
	text[size] = '\0';

	VQ_TRY();
	{
		Datum		value = OidFunctionCall1(fn_oid::FUZZ_IN, CStringGetDatum(text));
		char	   *out = DatumGetCString(OidFunctionCall1(fn_oid::FUZZ_OUT, value));
		Datum		again = OidFunctionCall1(fn_oid::FUZZ_IN, CStringGetDatum(out));

		if (!same_value(value, again))
			abort();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(fuzz_context);
		FlushErrorState();
	}
	VQ_END_TRY();

	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
