/*
 * array_in_fuzz.cpp
 *	  libFuzzer target of the array text input.  The first byte picks the
 *	  element type (int4, text, numeric or bool) and whether array_nulls is
 *	  on; the rest is the literal.  A value that comes back is written, read
 *	  again and must print the same; its binary form must read back to the
 *	  same bytes.  An ERROR is an acceptable answer; a crash, a sanitizer
 *	  report or a changed value is not.
 */
#include "vortaq.h"

#include "fuzz_session.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "utils/array.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/memutils.h"

static MemoryContext fuzz_context;

static const Oid element_types[] = {type_oid::int4, type_oid::text, type_oid::numeric, type_oid::bool_};

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_context = vq_fuzz_become_catalog_session();
	return 0;
}

static Datum
read_text(const char *text, Oid element_type)
{
	return OidFunctionCall3(fn_oid::array_in, CStringGetDatum(text),
							ObjectIdGetDatum(element_type), Int32GetDatum(-1));
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	const Oid	element_type = element_types[data[0] % 4];
	char	   *text = static_cast<char *>(palloc(size));

	Array_nulls = (data[0] & 4) == 0;
	memcpy(text, data + 1, size - 1);
	text[size - 1] = '\0';

	VQ_TRY();
	{
		Datum		value = read_text(text, element_type);
		char	   *out = DatumGetCString(OidFunctionCall1(fn_oid::array_out, value));
		char	   *again = DatumGetCString(OidFunctionCall1(
			fn_oid::array_out, read_text(out, element_type)));

		if (strcmp(out, again) != 0)
			abort();

		bytea	   *sent = reinterpret_cast<bytea *>(
			DatumGetPointer(OidFunctionCall1(fn_oid::array_send, value)));
		StringInfoData buf;

		initStringInfo(&buf);
		appendBinaryStringInfo(&buf, VARDATA(sent), static_cast<int>(VARSIZE(sent) - VARHDRSZ));

		ArrayHeader *a = reinterpret_cast<ArrayHeader *>(DatumGetPointer(value));
		ArrayHeader *back = reinterpret_cast<ArrayHeader *>(DatumGetPointer(
			OidFunctionCall3(fn_oid::array_recv, PointerGetDatum(&buf),
							 ObjectIdGetDatum(element_type), Int32GetDatum(-1))));

		if (VARSIZE(back) != VARSIZE(a) || memcmp(back, a, VARSIZE(a)) != 0)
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
