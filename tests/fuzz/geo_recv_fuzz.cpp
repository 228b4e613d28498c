/*
 * geo_recv_fuzz.cpp
 *	  libFuzzer target of a geometric type's binary input routine (FUZZ_IN,
 *	  FUZZ_OUT, FUZZ_RECV and FUZZ_SEND name the type's routines, FUZZ_SIZE
 *	  its stored size, 0 for a type with a length word).  Each input is a
 *	  message received as the type; a value that comes back is sent and
 *	  received again, which must give the same bytes, and its text must read
 *	  back as a value with the same text (the text names one NaN, where a
 *	  message may carry any).  An ERROR is an acceptable answer; a crash, a
 *	  sanitizer report, a leak or a changed value is not.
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
	extra_float_digits = 3;
	return 0;
}

static size_t
value_size(Datum value)
{
	return FUZZ_SIZE > 0 ? FUZZ_SIZE : VARSIZE(DatumGetPointer(value));
}

/* The value's send routine's message, ready to be received. */
static void
sent_message(Datum value, StringInfo msg)
{
	bytea	   *sent = reinterpret_cast<bytea *>(
		DatumGetPointer(OidFunctionCall1(fn_oid::FUZZ_SEND, value)));

	initStringInfo(msg);
	appendBinaryStringInfo(msg, VARDATA(sent), VARSIZE(sent) - VARHDRSZ);
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	StringInfoData input;

	initStringInfo(&input);
	appendBinaryStringInfo(&input, reinterpret_cast<const char *>(data), static_cast<int>(size));

	VQ_TRY();
	{
		Datum		value = OidFunctionCall1(fn_oid::FUZZ_RECV, PointerGetDatum(&input));
		StringInfoData msg;

		sent_message(value, &msg);

		Datum		received = OidFunctionCall1(fn_oid::FUZZ_RECV, PointerGetDatum(&msg));

		if (value_size(value) != value_size(received) ||
			memcmp(DatumGetPointer(value), DatumGetPointer(received), value_size(value)) != 0 ||
			msg.cursor != msg.content_length)
			abort();

		char	   *out = DatumGetCString(OidFunctionCall1(fn_oid::FUZZ_OUT, value));
		Datum		again = OidFunctionCall1(fn_oid::FUZZ_IN, CStringGetDatum(out));

		if (strcmp(out, DatumGetCString(OidFunctionCall1(fn_oid::FUZZ_OUT, again))) != 0)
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
