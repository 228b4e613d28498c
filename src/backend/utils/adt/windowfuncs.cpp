/*
 * windowfuncs.cpp
 *	  The built-in window functions: row numbers, ranks, buckets, and values
 *	  from other rows of the partition or of the frame.
 *
 * Each is called once per row of a partition, in partition order, with the
 * window object as its context; state that lasts over the partition lives
 * in the partition-local memory of the window interface.
 */
#include "vortaq.h"

#include <algorithm>
#include <cstdint>

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "windowapi.h"

namespace
{

/* Ranking state: 0 until the partition's first row. */
struct RankState
{
	int64		rank;
};

struct NtileState
{
	int32		ntile;			/* current bucket, 0 = not set up */
	int64		rows_per_bucket;	/* rows placed in the current bucket */
	int64		boundary;		/* rows the current bucket may hold */
	int64		remainder;		/* while non-zero the leading buckets hold one row more */
};

/* Whether the current row starts a new peer group (and so moves the rank). */
bool
rank_advance(WindowObject winobj)
{
	bool		up = false;
	int64		curpos = WinGetCurrentPosition(winobj);
	auto	   *context = static_cast<RankState *>(WinGetPartitionLocalMemory(winobj, sizeof(RankState)));

	if (context->rank == 0)
		context->rank = 1;
	else
	{
		Assert(curpos > 0);
		if (!WinRowsArePeers(winobj, curpos - 1, curpos))
			up = true;
	}

	/* The prior row has been read: earlier rows are not needed any more. */
	WinSetMarkPosition(winobj, curpos);
	return up;
}

/* lag and lead: forward for lead, the offset and default arguments when given. */
Datum
leadlag_common(FunctionCallFrame *fcinfo, bool forward, bool withoffset, bool withdefault)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();
	int32		offset;
	bool		const_offset;
	bool		isnull;

	if (withoffset)
	{
		offset = DatumGetInt32(WinGetFuncArgCurrent(winobj, 1, &isnull));
		if (isnull)
			VQ_RETURN_NULL();
		const_offset = get_fn_expr_arg_stable(fcinfo->flinfo, 1);
	}
	else
	{
		offset = 1;
		const_offset = true;
	}

	bool		isout;
	/* -offset of the smallest int32 does not fit: no partition reaches that far anyway. */
	const int64 relpos = std::clamp(forward ? static_cast<int64>(offset) : -static_cast<int64>(offset),
									static_cast<int64>(INT32_MIN), static_cast<int64>(INT32_MAX));
	Datum		result = WinGetFuncArgInPartition(winobj, 0, static_cast<int>(relpos), WINPOS_CURRENT,
												  const_offset, &isnull, &isout);

	if (isout && withdefault)
		result = WinGetFuncArgCurrent(winobj, 2, &isnull);
	if (isnull)
		VQ_RETURN_NULL();
	return result;
}

}								/* namespace */

Datum
window_row_number(VQ_FUNCTION_ARGS)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();
	int64		curpos = WinGetCurrentPosition(winobj);

	WinSetMarkPosition(winobj, curpos);
	VQ_RETURN_INT64(curpos + 1);
}

Datum
window_rank(VQ_FUNCTION_ARGS)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();
	auto	   *context = static_cast<RankState *>(WinGetPartitionLocalMemory(winobj, sizeof(RankState)));

	if (rank_advance(winobj))
		context->rank = WinGetCurrentPosition(winobj) + 1;
	VQ_RETURN_INT64(context->rank);
}

Datum
window_dense_rank(VQ_FUNCTION_ARGS)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();
	auto	   *context = static_cast<RankState *>(WinGetPartitionLocalMemory(winobj, sizeof(RankState)));

	if (rank_advance(winobj))
		context->rank++;
	VQ_RETURN_INT64(context->rank);
}

Datum
window_percent_rank(VQ_FUNCTION_ARGS)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();
	auto	   *context = static_cast<RankState *>(WinGetPartitionLocalMemory(winobj, sizeof(RankState)));
	int64		totalrows = WinGetPartitionRowCount(winobj);

	if (rank_advance(winobj))
		context->rank = WinGetCurrentPosition(winobj) + 1;

	if (totalrows <= 1)
		VQ_RETURN_FLOAT8(0.0);
	VQ_RETURN_FLOAT8(static_cast<double>(context->rank - 1) / static_cast<double>(totalrows - 1));
}

Datum
window_cume_dist(VQ_FUNCTION_ARGS)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();
	auto	   *context = static_cast<RankState *>(WinGetPartitionLocalMemory(winobj, sizeof(RankState)));
	int64		totalrows = WinGetPartitionRowCount(winobj);

	if (rank_advance(winobj) || context->rank == 1)
	{
		/* The position of the peer group's last row, counted from 1. */
		context->rank = WinGetCurrentPosition(winobj) + 1;
		for (int64 row = context->rank; row < totalrows; row++)
		{
			if (!WinRowsArePeers(winobj, row - 1, row))
				break;
			context->rank++;
		}
	}

	VQ_RETURN_FLOAT8(static_cast<double>(context->rank) / static_cast<double>(totalrows));
}

Datum
window_ntile(VQ_FUNCTION_ARGS)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();
	auto	   *context = static_cast<NtileState *>(WinGetPartitionLocalMemory(winobj, sizeof(NtileState)));

	if (context->ntile == 0)
	{
		/* The partition's first row with a bucket count sets the buckets up. */
		int64		total = WinGetPartitionRowCount(winobj);
		bool		isnull;
		int32		nbuckets = DatumGetInt32(WinGetFuncArgCurrent(winobj, 0, &isnull));

		if (isnull)
			VQ_RETURN_NULL();
		if (nbuckets <= 0)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_ARGUMENT_FOR_NTILE),
					 errmsg("argument of ntile must be greater than zero")));

		context->ntile = 1;
		context->rows_per_bucket = 0;
		context->boundary = total / nbuckets;
		if (context->boundary <= 0)
			context->boundary = 1;
		else
		{
			context->remainder = total % nbuckets;
			if (context->remainder != 0)
				context->boundary++;
		}
	}

	context->rows_per_bucket++;
	if (context->boundary < context->rows_per_bucket)
	{
		/* The buckets with an extra row are done. */
		if (context->remainder != 0 && context->ntile == context->remainder)
		{
			context->remainder = 0;
			context->boundary -= 1;
		}
		context->ntile += 1;
		context->rows_per_bucket = 1;
	}

	VQ_RETURN_INT32(context->ntile);
}

Datum
window_lag(VQ_FUNCTION_ARGS)
{
	return leadlag_common(fcinfo, false, false, false);
}

Datum
window_lag_with_offset(VQ_FUNCTION_ARGS)
{
	return leadlag_common(fcinfo, false, true, false);
}

Datum
window_lag_with_offset_and_default(VQ_FUNCTION_ARGS)
{
	return leadlag_common(fcinfo, false, true, true);
}

Datum
window_lead(VQ_FUNCTION_ARGS)
{
	return leadlag_common(fcinfo, true, false, false);
}

Datum
window_lead_with_offset(VQ_FUNCTION_ARGS)
{
	return leadlag_common(fcinfo, true, true, false);
}

Datum
window_lead_with_offset_and_default(VQ_FUNCTION_ARGS)
{
	return leadlag_common(fcinfo, true, true, true);
}

Datum
window_first_value(VQ_FUNCTION_ARGS)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();
	bool		isnull;
	Datum		result = WinGetFuncArgInFrame(winobj, 0, 0, WINPOS_HEAD, true, &isnull, nullptr);

	if (isnull)
		VQ_RETURN_NULL();
	return result;
}

Datum
window_last_value(VQ_FUNCTION_ARGS)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();
	bool		isnull;
	Datum		result = WinGetFuncArgInFrame(winobj, 0, 0, WINPOS_TAIL, true, &isnull, nullptr);

	if (isnull)
		VQ_RETURN_NULL();
	return result;
}

Datum
window_nth_value(VQ_FUNCTION_ARGS)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();
	bool		isnull;
	int32		nth = DatumGetInt32(WinGetFuncArgCurrent(winobj, 1, &isnull));

	if (isnull)
		VQ_RETURN_NULL();
	const bool	const_offset = get_fn_expr_arg_stable(fcinfo->flinfo, 1);

	if (nth <= 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_ARGUMENT_FOR_NTH_VALUE),
				 errmsg("argument of nth_value must be greater than zero")));

	Datum		result = WinGetFuncArgInFrame(winobj, 0, nth - 1, WINPOS_HEAD, const_offset, &isnull, nullptr);

	if (isnull)
		VQ_RETURN_NULL();
	return result;
}
