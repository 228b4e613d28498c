/*
 * bytea_fuzz.cpp
 *	  libFuzzer targets of binary string input: with FUZZ_DECODE, decode()
 *	  in the encoding the first byte picks (hex, base64, escape) over the
 *	  rest; otherwise byteain over the whole input.  A value that comes back
 *	  is written again (by encode() in the same encoding, or by byteaout in
 *	  both output forms) and read back, and must hold the same bytes.  An
 *	  ERROR is an acceptable answer; a crash, a sanitizer report, a leak or
 *	  changed bytes are not.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "fmgr.h"
#include "port/vq_terminate.h"
#include "utils/builtins.h"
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
	return 0;
}

static bool
same_bytes(Datum a, Datum b)
{
	bytea	   *x = reinterpret_cast<bytea *>(DatumGetPointer(a));
	bytea	   *y = reinterpret_cast<bytea *>(DatumGetPointer(b));

	return VARSIZE_ANY_EXHDR(x) == VARSIZE_ANY_EXHDR(y) &&
		memcmp(VARDATA_ANY(x), VARDATA_ANY(y), VARSIZE_ANY_EXHDR(x)) == 0;
}

static void
check(const uint8_t *data, size_t size)
{
#ifdef FUZZ_DECODE
	static const char *const names[] = {"hex", "base64", "escape"};

	if (size == 0)
		return;

	Datum		name = PointerGetDatum(cstring_to_text(names[data[0] % 3]));
	Datum		in = PointerGetDatum(cstring_to_text_with_len(reinterpret_cast<const char *>(data + 1),
															  static_cast<int>(size - 1)));
	Datum		value = OidFunctionCall2(fn_oid::binary_decode, in, name);
	Datum		encoded = OidFunctionCall2(fn_oid::binary_encode, value, name);

	if (!same_bytes(value, OidFunctionCall2(fn_oid::binary_decode, encoded, name)))
		abort();
#else
	char	   *text = static_cast<char *>(palloc(size + 1));

	memcpy(text, data, size);
	text[size] = '\0';

	Datum		value = OidFunctionCall1(fn_oid::byteain, CStringGetDatum(text));

	for (int form : {0, 1})
	{
		bytea_output = form;

		Datum		out = OidFunctionCall1(fn_oid::byteaout, value);

		if (!same_bytes(value, OidFunctionCall1(fn_oid::byteain, out)))
			abort();
	}
#endif
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	MemoryContext saved = SwitchToMemoryContext(fuzz_context);

	VQ_TRY();
	{
		check(data, size);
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
