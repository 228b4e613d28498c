/*
 * txid.cpp
 *	  64-bit transaction ids and the txid_snapshot type.
 *
 * A 32-bit transaction id wraps around; clients that compare ids across
 * wraparounds (replication and queueing tools) get them extended by the
 * epoch, the count of wraparounds, into ids that never repeat.  A
 * txid_snapshot holds such ids: xmin, xmax and the ids in progress, kept
 * sorted and free of duplicates so that the visibility test can bisect.
 */
#include "vortaq.h"

#include <algorithm>
#include <cstring>

#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "tcop/utility.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/snapmgr.h"
#include "utils/snapshot.h"
#include "utils/txid.h"

namespace
{

TxidEpochState
load_epoch_state()
{
	TxidEpochState state;

	GetNextXidAndEpoch(&state.reference_xid, &state.epoch);
	return state;
}

TxidSnapshotValue *
snapshot_arg(FunctionCallFrame *fcinfo, int n)
{
	return reinterpret_cast<TxidSnapshotValue *>(VQ_GETARG_VARLENA_P(n));
}

/*
 * An unsigned decimal number at *pos: digits only.  A value that would pass
 * MAX_TXID stops the reader at that digit and reads as 0 (invalid).
 */
txid
read_txid(const char **pos)
{
	const char *p = *pos;
	txid		value = 0;

	while (*p >= '0' && *p <= '9')
	{
		const txid	digit = static_cast<txid>(*p - '0');

		if (value > (MAX_TXID - digit) / 10)
		{
			value = 0;
			break;
		}
		value = value * 10 + digit;
		p++;
	}
	*pos = p;
	return value;
}

[[noreturn]] void
bad_snapshot_text(const char *input)
{
	ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid input for txid_snapshot: \"%s\"", input)));
	__builtin_unreachable();
}

TxidSnapshotValue *
parse_snapshot(const char *input)
{
	const char *p = input;
	const txid	xmin = read_txid(&p);

	if (*p++ != ':')
		bad_snapshot_text(input);

	const txid	xmax = read_txid(&p);

	if (*p++ != ':')
		bad_snapshot_text(input);
	if (xmin == 0 || xmax == 0 || xmin > xmax)
		bad_snapshot_text(input);

	/* Every listed id takes at least two characters, a digit and a separator (or the end). */
	const size_t rest = strlen(p);
	const uint32 capacity = static_cast<uint32>(std::min<size_t>(rest / 2 + 1, TXID_SNAPSHOT_MAX_NXIP));
	auto	   *snap = static_cast<TxidSnapshotValue *>(palloc(txid_snapshot_size(capacity)));
	txid	   *xip = txid_snapshot_xip_array(snap);
	uint32		count = 0;
	txid		last = 0;

	snap->xmin = xmin;
	snap->xmax = xmax;
	while (*p != '\0')
	{
		const txid	value = read_txid(&p);

		if (value < xmin || value >= xmax || value < last)
			bad_snapshot_text(input);
		if (value != last)
		{
			if (count >= capacity)
				bad_snapshot_text(input);
			xip[count++] = value;
		}
		last = value;

		if (*p == ',')
			p++;
		else if (*p != '\0')
			bad_snapshot_text(input);
	}
	snap->xip_count = count;
	SET_VARSIZE(snap, txid_snapshot_size(count));
	return snap;
}

/* What txid_snapshot_xip keeps between its calls. */
struct XipListing
{
	TxidSnapshotValue *snap;
};

}								/* namespace */

txid
txid_from_xid(TransactionId xid, const TxidEpochState &state)
{
	/* The invalid, bootstrap and frozen ids belong to no epoch. */
	if (!TransactionIdIsNormal(xid))
		return static_cast<txid>(xid);

	uint64		epoch = state.epoch;

	/* Ids on the other side of the wraparound from the next id. */
	if (xid > state.reference_xid && TransactionIdPrecedes(xid, state.reference_xid))
		epoch--;
	else if (xid < state.reference_xid && TransactionIdFollows(xid, state.reference_xid))
		epoch++;
	return (epoch << 32) | xid;
}

bool
txid_snapshot_sees(const TxidSnapshotValue *snap, txid value)
{
	if (value < snap->xmin)
		return true;
	if (value >= snap->xmax)
		return false;

	const txid *xip = txid_snapshot_xip_array(snap);

	if (snap->xip_count > TXID_SNAPSHOT_LINEAR_SEARCH_MAX)
		return !std::binary_search(xip, xip + snap->xip_count, value);
	for (uint32 i = 0; i < snap->xip_count; i++)
	{
		if (xip[i] == value)
			return false;
	}
	return true;
}

Datum
txid_current(VQ_FUNCTION_ARGS)
{
	PreventCommandDuringRecovery("txid_current()");

	/* Read before the id is assigned: a new id equals the reference id and keeps its epoch. */
	const TxidEpochState state = load_epoch_state();
	const TransactionId xid = GetTopTransactionId();

	VQ_RETURN_INT64(static_cast<int64>(txid_from_xid(xid, state)));
}

Datum
txid_current_snapshot(VQ_FUNCTION_ARGS)
{
	if (!ActiveSnapshotSet())
	{
		elog(ERROR, "no active snapshot set");
		__builtin_unreachable();
	}

	Snapshot	cur = GetActiveSnapshot();
	const TxidEpochState state = load_epoch_state();
	const uint32 nxip = cur->xcnt;
	auto	   *snap = static_cast<TxidSnapshotValue *>(palloc(txid_snapshot_size(nxip)));
	txid	   *xip = txid_snapshot_xip_array(snap);

	snap->xmin = txid_from_xid(cur->xmin, state);
	snap->xmax = txid_from_xid(cur->xmax, state);
	for (uint32 i = 0; i < nxip; i++)
		xip[i] = txid_from_xid(cur->xip[i], state);

	/* Sorted and without repeats, for the bisection of the visibility test. */
	uint32		count = nxip;

	if (nxip > 1)
	{
		std::sort(xip, xip + nxip);
		count = static_cast<uint32>(std::unique(xip, xip + nxip) - xip);
	}
	snap->xip_count = count;
	SET_VARSIZE(snap, txid_snapshot_size(count));
	VQ_RETURN_POINTER(snap);
}

Datum
txid_snapshot_in(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(parse_snapshot(VQ_GETARG_CSTRING(0)));
}

Datum
txid_snapshot_out(VQ_FUNCTION_ARGS)
{
	const TxidSnapshotValue *snap = snapshot_arg(fcinfo, 0);
	const txid *xip = txid_snapshot_xip_array(snap);
	StringInfoData str;

	initStringInfo(&str);
	appendStringInfo(&str, "%llu:", static_cast<unsigned long long>(snap->xmin));
	appendStringInfo(&str, "%llu:", static_cast<unsigned long long>(snap->xmax));
	for (uint32 i = 0; i < snap->xip_count; i++)
	{
		if (i > 0)
			appendStringInfoChar(&str, ',');
		appendStringInfo(&str, "%llu", static_cast<unsigned long long>(xip[i]));
	}
	VQ_RETURN_CSTRING(str.data);
}

Datum
txid_snapshot_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	const int32 nxip = static_cast<int32>(wq_getmsgint(buf, 4));

	/* Nothing is allocated for more ids than the message still holds. */
	if (nxip < 0 || static_cast<uint32>(nxip) > TXID_SNAPSHOT_MAX_NXIP ||
		static_cast<int64>(buf->content_length - buf->cursor) < 16 + 8 * static_cast<int64>(nxip))
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid snapshot data")));

	const txid	xmin = static_cast<txid>(wq_getmsgint64(buf));
	const txid	xmax = static_cast<txid>(wq_getmsgint64(buf));

	if (xmin == 0 || xmax == 0 || xmin > xmax || xmax > MAX_TXID)
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid snapshot data")));

	auto	   *snap = static_cast<TxidSnapshotValue *>(palloc(txid_snapshot_size(static_cast<uint32>(nxip))));
	txid	   *xip = txid_snapshot_xip_array(snap);
	uint32		count = 0;
	txid		last = 0;

	snap->xmin = xmin;
	snap->xmax = xmax;
	for (int32 i = 0; i < nxip; i++)
	{
		const txid	value = static_cast<txid>(wq_getmsgint64(buf));

		if (value < last || value < xmin || value >= xmax)
			ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("invalid snapshot data")));
		/* A repeated id is read but not stored. */
		if (value != last)
			xip[count++] = value;
		last = value;
	}
	snap->xip_count = count;
	SET_VARSIZE(snap, txid_snapshot_size(count));
	VQ_RETURN_POINTER(snap);
}

Datum
txid_snapshot_send(VQ_FUNCTION_ARGS)
{
	const TxidSnapshotValue *snap = snapshot_arg(fcinfo, 0);
	const txid *xip = txid_snapshot_xip_array(snap);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, static_cast<int>(snap->xip_count), 4);
	wq_sendint64(&buf, static_cast<int64>(snap->xmin));
	wq_sendint64(&buf, static_cast<int64>(snap->xmax));
	for (uint32 i = 0; i < snap->xip_count; i++)
		wq_sendint64(&buf, static_cast<int64>(xip[i]));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
txid_visible_in_snapshot(VQ_FUNCTION_ARGS)
{
	/* Taken unsigned: a negative int8 lies at or above every xmax and is never visible. */
	const txid	value = static_cast<txid>(VQ_GETARG_INT64(0));

	VQ_RETURN_BOOL(txid_snapshot_sees(snapshot_arg(fcinfo, 1), value));
}

Datum
txid_snapshot_xmin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(static_cast<int64>(snapshot_arg(fcinfo, 0)->xmin));
}

Datum
txid_snapshot_xmax(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(static_cast<int64>(snapshot_arg(fcinfo, 0)->xmax));
}

Datum
txid_snapshot_xip(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *fctx;

	if (SRF_IS_FIRSTCALL())
	{
		const TxidSnapshotValue *arg = snapshot_arg(fcinfo, 0);

		fctx = SRF_FIRSTCALL_INIT();

		auto	   *listing = static_cast<XipListing *>(MemoryContextAlloc(fctx->multi_call_memory_ctx, sizeof(XipListing)));

		listing->snap = static_cast<TxidSnapshotValue *>(MemoryContextAlloc(fctx->multi_call_memory_ctx, VARSIZE(arg)));
		memcpy(listing->snap, arg, VARSIZE(arg));
		fctx->user_fctx = listing;
	}

	fctx = SRF_PERCALL_SETUP();

	const TxidSnapshotValue *snap = static_cast<XipListing *>(fctx->user_fctx)->snap;

	if (fctx->call_cntr < snap->xip_count)
	{
		const Datum value = Int64GetDatum(static_cast<int64>(txid_snapshot_xip_array(snap)[fctx->call_cntr]));

		SRF_RETURN_NEXT(fctx, value);
	}
	SRF_RETURN_DONE(fctx);
}
