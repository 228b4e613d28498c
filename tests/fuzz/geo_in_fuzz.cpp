/*
 * geo_in_fuzz.cpp
 *	  libFuzzer target of a geometric type's text input routine (FUZZ_IN,
 *	  FUZZ_OUT, FUZZ_RECV and FUZZ_SEND name the type's routines, FUZZ_SIZE
 *	  its stored size, 0 for a type with a length word).  Each input is read
 *	  as text; a value that comes back is written with every digit and read
 *	  again, and sent and received, and both must give the same bytes.  An
 *	  ERROR is an acceptable answer; a crash, a sanitizer report, a leak or a
 *	  changed value is not.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "lib/stringinfo.h"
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
	/* every digit, so that the text names the value exactly */
	extra_float_digits = 3;
	return 0;
}

static size_t
value_size(Datum value)
{
	return FUZZ_SIZE > 0 ? FUZZ_SIZE : VARSIZE(DatumGetPointer(value));
}

static bool
same_value(Datum a, Datum b)
{
	return value_size(a) == value_size(b) &&
		memcmp(DatumGetPointer(a), DatumGetPointer(b), value_size(a)) == 0;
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
		Datum		value = OidFunctionCall1(fn_oid::FUZZ_IN, CStringGetDatum(text));
		char	   *out = DatumGetCString(OidFunctionCall1(fn_oid::FUZZ_OUT, value));
		Datum		again = OidFunctionCall1(fn_oid::FUZZ_IN, CStringGetDatum(out));

		if (!same_value(value, again))
			abort();

		bytea	   *sent = reinterpret_cast<bytea *>(
			DatumGetPointer(OidFunctionCall1(fn_oid::FUZZ_SEND, value)));
		StringInfoData msg;

		initStringInfo(&msg);
		appendBinaryStringInfo(&msg, VARDATA(sent), VARSIZE(sent) - VARHDRSZ);

		Datum		received = OidFunctionCall1(fn_oid::FUZZ_RECV, PointerGetDatum(&msg));

		if (!same_value(value, received) || msg.cursor != msg.content_length)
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
