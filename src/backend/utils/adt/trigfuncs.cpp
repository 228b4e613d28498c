/*
 * trigfuncs.cpp
 *	  suppress_redundant_updates_trigger: a BEFORE UPDATE row trigger that
 *	  skips an update whose new row is byte for byte the old one.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "commands/trigger.h"
#include "fmgr.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/rel.h"

#include <cstring>

// Rejects any call that is not a BEFORE UPDATE row trigger, then compares the old and new heap
// tuples of the row in place. The checks come first because the tuple pointers are read from the
// trigger data without further tests. A missing identifier is filled in before the comparison,
// since it is part of the bytes compared. A null result drops the update; otherwise the new tuple
// is handed back for the update to go on.
Datum
suppress_redundant_updates_trigger(VQ_FUNCTION_ARGS)
{
	if (!CalledAsTrigger(fcinfo))
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("suppress_redundant_updates_trigger: must be called as trigger")));

	auto	   *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->context);

	if ((trigdata->event & TRIGGER_EVENT_OPMASK) != TRIGGER_EVENT_UPDATE)
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("suppress_redundant_updates_trigger: must be called on update")));
	if ((trigdata->event & TRIGGER_EVENT_TIMINGMASK) != TRIGGER_EVENT_BEFORE)
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("suppress_redundant_updates_trigger: must be called before update")));
	if ((trigdata->event & TRIGGER_EVENT_ROW) == 0)
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("suppress_redundant_updates_trigger: must be called for each row")));

	HeapTuple	newtuple = trigdata->new_tuple;
	HeapTuple	oldtuple = trigdata->trigger_tuple;
	HeapTupleHeader newheader = newtuple->t_data;
	HeapTupleHeader oldheader = oldtuple->t_data;

	// An identifier not yet copied into the new row must not make the rows differ.
	if (RelationGetForm(trigdata->relation)->relhasoids && (newheader->t_infomask & HEAP_HASOID) != 0 &&
		HeapTupleHeaderGetOid(newheader) == InvalidOid)
		HeapTupleHeaderSetOid(newheader, HeapTupleHeaderGetOid(oldheader));

	// Only flags that describe the layout of the row take part; the others in t_infomask, such as
	// transaction status hints, may differ between equal rows.
	constexpr uint16 compared_flags = HEAP_HASNULL | HEAP_HASVARWIDTH | HEAP_HASEXTERNAL | HEAP_HASOID;
	constexpr size_t data_offset = offsetof(HeapTupleHeaderData, t_bits);

	// Cheap header tests run first, and equal lengths must be known before memcmp, which uses the
	// new tuple's length for both. It starts at the null bitmap, leaving out the transaction
	// fields before it.
	if (newtuple->t_len == oldtuple->t_len && newheader->t_hoff == oldheader->t_hoff &&
		HeapTupleHeaderGetNatts(newheader) == HeapTupleHeaderGetNatts(oldheader) &&
		(newheader->t_infomask & compared_flags) == (oldheader->t_infomask & compared_flags) &&
		memcmp(reinterpret_cast<const char *>(newheader) + data_offset,
			   reinterpret_cast<const char *>(oldheader) + data_offset, newtuple->t_len - data_offset) == 0)
		return PointerGetDatum(nullptr);

	return PointerGetDatum(newtuple);
}
