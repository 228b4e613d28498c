/*
 * tid.cpp
 *	  The row-locator type tid: text "(block,offset)" and binary input and
 *	  output, the ordering of block number then offset, and the locator of
 *	  the row this process stored last.
 *
 * The numbers read through the 32-bit strtoul and strtol forms, so that
 * the block number wraps and the range errors are the same whatever the
 * width of long.
 */
#include "vortaq.h"

#include <errno.h>

#include "fmgr.h"
#include "libwq/message_format.h"
#include "port/vq_snprintf.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/tid.h"
#include "utils/vq_strtol32.h"

/* Zeros until the first row is stored. */
static ItemPointerData last_tid;

void
setLastTid(const ItemPointerData *tid)
{
	last_tid = *tid;
}

const ItemPointerData *
lastTid(void)
{
	return &last_tid;
}

static void
invalid_tid_syntax(const char *s)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("invalid input syntax for type tid: \"%s\"", s)));
}

Datum
tidin(VQ_FUNCTION_ARGS)
{
	const char *str = VQ_GETARG_CSTRING(0);
	const char *coord[2];
	int			n = 0;

	/*
	 * Each comma starts a coordinate, and so does the opening parenthesis
	 * before any; nothing before it or after the closing one is examined.
	 */
	for (const char *p = str; *p && n < 2 && *p != ')'; p++)
		if (*p == ',' || (*p == '(' && n == 0))
			coord[n++] = p + 1;
	if (n < 2)
		invalid_tid_syntax(str);

	char	   *stop;
	BlockNumber block = vq_strtoul32(coord[0], &stop, 10);

	if (errno != 0 || *stop != ',')
		invalid_tid_syntax(str);

	int32		offset = vq_strtol32(coord[1], &stop, 10);

	if (errno != 0 || *stop != ')' || offset < 0 || offset > UINT16_MAX)
		invalid_tid_syntax(str);

	ItemPointer result = static_cast<ItemPointer>(palloc(sizeof(ItemPointerData)));

	ItemPointerSet(result, block, static_cast<OffsetNumber>(offset));
	VQ_RETURN_POINTER(result);
}

Datum
tidout(VQ_FUNCTION_ARGS)
{
	const ItemPointerData *tid = reinterpret_cast<const ItemPointerData *>(VQ_GETARG_POINTER(0));
	char		buf[32];

	vq_snprintf(buf, sizeof(buf), "(%u,%u)", ItemPointerGetBlockNumber(tid),
				static_cast<unsigned>(ItemPointerGetOffsetNumber(tid)));
	VQ_RETURN_CSTRING(pstrdup(buf));
}

Datum
tidrecv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	BlockNumber block = wq_getmsgint(buf, sizeof(BlockNumber));
	OffsetNumber offset = static_cast<OffsetNumber>(wq_getmsgint(buf, sizeof(OffsetNumber)));
	ItemPointer result = static_cast<ItemPointer>(palloc(sizeof(ItemPointerData)));

	ItemPointerSet(result, block, offset);
	VQ_RETURN_POINTER(result);
}

Datum
tidsend(VQ_FUNCTION_ARGS)
{
	const ItemPointerData *tid = reinterpret_cast<const ItemPointerData *>(VQ_GETARG_POINTER(0));
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, static_cast<int>(ItemPointerGetBlockNumber(tid)), sizeof(BlockNumber));
	wq_sendint(&buf, ItemPointerGetOffsetNumber(tid), sizeof(OffsetNumber));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

static int32
tid_compare(FunctionCallFrame *fcinfo)
{
	return ItemPointerCompare(reinterpret_cast<const ItemPointerData *>(VQ_GETARG_POINTER(0)),
							  reinterpret_cast<const ItemPointerData *>(VQ_GETARG_POINTER(1)));
}

#define TID_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(tid_compare(fcinfo) op 0); \
}

TID_CMP(tideq, ==)
TID_CMP(tidne, !=)
TID_CMP(tidlt, <)
TID_CMP(tidle, <=)
TID_CMP(tidgt, >)
TID_CMP(tidge, >=)

Datum
bttidcmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(tid_compare(fcinfo));
}

/* Both return one of the arguments itself; on a tie the first. */
Datum
tidlarger(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(tid_compare(fcinfo) >= 0 ? VQ_GETARG_POINTER(0) : VQ_GETARG_POINTER(1));
}

Datum
tidsmaller(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(tid_compare(fcinfo) <= 0 ? VQ_GETARG_POINTER(0) : VQ_GETARG_POINTER(1));
}
