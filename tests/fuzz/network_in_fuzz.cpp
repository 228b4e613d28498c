/*
 * network_in_fuzz.cpp
 *	  libFuzzer target of the inet and cidr input routines (FUZZ_IN,
 *	  FUZZ_OUT, FUZZ_RECV and FUZZ_SEND name the type's routines).  Each
 *	  input is read as text; a value that comes back is written as text and
 *	  in binary, and both must read back as the same value.  Its abbreviated
 *	  and host texts are made as well.  An ERROR is an acceptable answer; a
 *	  crash, a sanitizer report, a leak or a changed value is not.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "port/vq_terminate.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	return 0;
}

static bool
same_value(Datum a, Datum b)
{
	struct varlena *x = reinterpret_cast<struct varlena *>(DatumGetPointer(a));
	struct varlena *y = reinterpret_cast<struct varlena *>(DatumGetPointer(b));

	return VARSIZE_ANY(x) == VARSIZE_ANY(y) && memcmp(x, y, VARSIZE_ANY(x)) == 0;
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

		bytea	   *sent = reinterpret_cast<bytea *>(
			DatumGetPointer(OidFunctionCall1(fn_oid::FUZZ_SEND, value)));
		StringInfoData msg;

		initStringInfo(&msg);
		appendBinaryStringInfo(&msg, VARDATA(sent), VARSIZE(sent) - VARHDRSZ);

		Datum		received = OidFunctionCall1(fn_oid::FUZZ_RECV, PointerGetDatum(&msg));

		if (!same_value(value, received) || msg.cursor != msg.content_length)
			abort();
		(void) OidFunctionCall1(fn_oid::cidr_abbrev, OidFunctionCall1(fn_oid::inet_to_cidr, value));
		(void) OidFunctionCall1(fn_oid::network_host, value);
		(void) OidFunctionCall1(fn_oid::network_show, value);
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
