/*
 * cash_in_fuzz.cpp
 *	  libFuzzer target of money's text input under lc_monetary C: the input
 *	  is read as text; an amount that comes back is written and read again
 *	  and must be the same count.  An ERROR is an acceptable answer (outside
 *	  the range of money it is 22003); a crash, a sanitizer report, a leak or
 *	  a changed amount is not.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "port/vq_terminate.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/memutils.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	InitializeGUCOptions();
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	char	   *text = static_cast<char *>(palloc(size + 1));

	memcpy(text, data, size);
	text[size] = '\0';

	VQ_TRY();
	{
		Datum		value = OidFunctionCall1(fn_oid::cash_in, CStringGetDatum(text));
		char	   *out = DatumGetCString(OidFunctionCall1(fn_oid::cash_out, value));
		Datum		again = OidFunctionCall1(fn_oid::cash_in, CStringGetDatum(out));

		if (DatumGetInt64(again) != DatumGetInt64(value))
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
