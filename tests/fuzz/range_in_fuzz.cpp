/*
 * range_in_fuzz.cpp
 *	  libFuzzer target of the range input routines: the text input
 *	  (range_in), or with FUZZ_BINARY the binary input (range_recv).  The
 *	  first byte picks the range type (int4range, int8range or numrange);
 *	  the rest is the literal or the message.  A value that comes back is
 *	  written in text and read again, and sent and received again: both
 *	  must give the same stored bytes.  An ERROR is an acceptable answer; a
 *	  crash, a sanitizer report or a changed value is not.  The range
 *	  types' facts (element type, comparison, canonical function) come from
 *	  the catalogs of the process's session.
 */
#include "vortaq.h"

#include "fuzz_session.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "utils/rangetypes.h"
#include "utils/typcache.h"

static MemoryContext fuzz_context;

static const Oid range_types[] = {type_oid::int4range, type_oid::int8range, type_oid::numrange};

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_context = vq_fuzz_become_catalog_session();
	return 0;
}

static Datum
read_text(const char *text, Oid type)
{
	return OidFunctionCall3(fn_oid::range_in, CStringGetDatum(text), ObjectIdGetDatum(type), Int32GetDatum(-1));
}

static Datum
read_binary(const char *data, int len, Oid type)
{
	StringInfoData buf;

	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, data, len);
	return OidFunctionCall3(fn_oid::range_recv, PointerGetDatum(&buf), ObjectIdGetDatum(type), Int32GetDatum(-1));
}

static void
same_bytes(Datum a, Datum b)
{
	const RangeValue *x = DatumGetRangeValue(a);
	const RangeValue *y = DatumGetRangeValue(b);

	if (VARSIZE(x) != VARSIZE(y) || memcmp(x, y, VARSIZE(x)) != 0)
		abort();
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);
	const Oid	type = range_types[data[0] % 3];

	VQ_TRY();
	{
#ifdef FUZZ_BINARY
		Datum		value = read_binary(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1), type);
#else
		char	   *text = static_cast<char *>(palloc(size));

		memcpy(text, data + 1, size - 1);
		text[size - 1] = '\0';

		Datum		value = read_text(text, type);
#endif
		same_bytes(value, read_text(DatumGetCString(OidFunctionCall1(fn_oid::range_out, value)), type));

		bytea	   *sent = reinterpret_cast<bytea *>(DatumGetPointer(OidFunctionCall1(fn_oid::range_send, value)));

		same_bytes(value, read_binary(VARDATA(sent), static_cast<int>(VARSIZE(sent) - VARHDRSZ), type));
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
