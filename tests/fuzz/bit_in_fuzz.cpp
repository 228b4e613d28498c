/*
 * bit_in_fuzz.cpp
 *	  libFuzzer target of the bit and bit varying input routines.  The
 *	  first byte chooses the routine and a modifier (none, or 1 to 16 bits);
 *	  the rest is the text.  A value that comes back must keep the unused
 *	  bits of its last byte 0, respect the modifier, and read back as the
 *	  same value from its text and from its binary form.  An ERROR is an
 *	  acceptable answer; a crash, a sanitizer report or a changed value is
 *	  not.
 */
#include "vortaq.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "port/vq_terminate.h"
#include "utils/bit_string.h"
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
same_value(const VarBitValue *a, const VarBitValue *b)
{
	return VARSIZE(a) == VARSIZE(b) && memcmp(a, b, VARSIZE(a)) == 0;
}

static Datum
input(Oid fn, char *text, int32 typmod)
{
	return OidFunctionCall3(fn, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid),
							Int32GetDatum(typmod));
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	bool		exact = (data[0] & 0x80) != 0;
	int32		typmod = (data[0] & 0x1F) > 16 ? -1 : (data[0] & 0x1F);
	char	   *text = (char *) palloc(size);

	memcpy(text, data + 1, size - 1);
	text[size - 1] = '\0';
	if (typmod == 0)
		typmod = -1;

	VQ_TRY();
	{
		Oid			in = exact ? fn_oid::bit_in : fn_oid::varbit_in;
		Oid			recv = exact ? fn_oid::bit_recv : fn_oid::varbit_recv;
		Datum		value = input(in, text, typmod);
		const VarBitValue *v = (const VarBitValue *) DatumGetPointer(value);
		int32		len = varbit_bit_length(v);
		int32		nbytes = varbit_data_bytes(v);
		int			pad = nbytes * 8 - len;

		if (len < 0 || nbytes != varbit_bytes_for(len))
			abort();
		if (pad > 0 && (varbit_data(v)[nbytes - 1] & ((1u << pad) - 1)) != 0)
			abort();
		if (typmod > 0 && (exact ? len != typmod : len > typmod))
			abort();

		char	   *out = DatumGetCString(OidFunctionCall1(fn_oid::varbit_out, value));
		Datum		again = input(in, out, typmod);

		if (!same_value(v, (const VarBitValue *) DatumGetPointer(again)))
			abort();

		bytea	   *sent = (bytea *) DatumGetPointer(OidFunctionCall1(fn_oid::varbit_send, value));
		StringInfoData buf;

		initStringInfo(&buf);
		appendBinaryStringInfo(&buf, VARDATA(sent), (int) (VARSIZE(sent) - VARHDRSZ));

		Datum		received = OidFunctionCall3(recv, PointerGetDatum(&buf),
												ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));

		if (!same_value(v, (const VarBitValue *) DatumGetPointer(received)))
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
