/*
 * txid_snapshot_fuzz.cpp
 *	  libFuzzer target of the txid_snapshot input routines: the text input
 *	  (txid_snapshot_in), or with FUZZ_BINARY the binary input
 *	  (txid_snapshot_recv).  A value that comes back must hold its
 *	  invariants (1 <= xmin <= xmax <= the largest int8, the in-progress ids
 *	  strictly ascending inside [xmin, xmax), the stored size matching the
 *	  count), and written in text and read again, or sent and received
 *	  again, it must give the same stored bytes.  An ERROR is an acceptable
 *	  answer; a crash, a sanitizer report or a changed value is not.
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
#include "utils/txid.h"

static MemoryContext fuzz_context;

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	vq_install_terminate_handler(EmitTerminateReport);
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	return 0;
}

static Datum
read_text(const char *text)
{
	return OidFunctionCall1(fn_oid::txid_snapshot_in, CStringGetDatum(text));
}

static Datum
read_binary(const char *data, int len)
{
	StringInfoData buf;

	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, data, len);
	return OidFunctionCall1(fn_oid::txid_snapshot_recv, PointerGetDatum(&buf));
}

static void
check_invariants(Datum value)
{
	const auto *snap = reinterpret_cast<const TxidSnapshotValue *>(DatumGetPointer(value));
	const txid *xip = txid_snapshot_xip_array(snap);

	if (VARSIZE(snap) != txid_snapshot_size(snap->xip_count))
		abort();
	if (snap->xmin == 0 || snap->xmin > snap->xmax || snap->xmax > MAX_TXID)
		abort();
	for (uint32 i = 0; i < snap->xip_count; i++)
	{
		if (xip[i] < snap->xmin || xip[i] >= snap->xmax || (i > 0 && xip[i] <= xip[i - 1]))
			abort();
	}
}

static void
same_bytes(Datum a, Datum b)
{
	const struct varlena *x = reinterpret_cast<const struct varlena *>(DatumGetPointer(a));
	const struct varlena *y = reinterpret_cast<const struct varlena *>(DatumGetPointer(b));

	if (VARSIZE(x) != VARSIZE(y) || memcmp(x, y, VARSIZE(x)) != 0)
		abort();
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	MemoryContext saved = SwitchToMemoryContext(fuzz_context);

	VQ_TRY();
	{
#ifdef FUZZ_BINARY
		Datum		value = read_binary(reinterpret_cast<const char *>(data), static_cast<int>(size));
#else
		char	   *text = static_cast<char *>(palloc(size + 1));

		memcpy(text, data, size);
		text[size] = '\0';

		Datum		value = read_text(text);
#endif
		check_invariants(value);
		same_bytes(value, read_text(DatumGetCString(OidFunctionCall1(fn_oid::txid_snapshot_out, value))));

		bytea	   *sent = reinterpret_cast<bytea *>(DatumGetPointer(OidFunctionCall1(fn_oid::txid_snapshot_send, value)));

		same_bytes(value, read_binary(VARDATA(sent), static_cast<int>(VARSIZE(sent) - VARHDRSZ)));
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
