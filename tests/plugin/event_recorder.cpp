/*
 * event_recorder.cpp
 *	  Event-trigger functions of the test plug-in (LANGUAGE c,
 *	  'vq_test_plugin').
 *
 * event_recorder reports each call as a NOTICE "<event>: <tag>"; called
 * for sql_drop it then reports each row of vq_event_trigger_dropped_objects()
 * as a NOTICE "dropped: <catalog> <subid> <type> <schema> <name> <identity>"
 * (a null column shows as "-").
 * event_refuser raises an error naming the event and tag.
 * event_dropped_objects calls vq_event_trigger_dropped_objects() whatever
 * the event, so that its refusal outside sql_drop shows.
 */
#include "vortaq.h"

#include "commands/event_trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

#include <cstring>

namespace
{

EventTriggerCallData *
call_data(FunctionCallFrame *fcinfo, const char *routine)
{
	if (!CALLED_AS_EVENT_TRIGGER(fcinfo))
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("%s: not called as an event trigger", routine)));
	return reinterpret_cast<EventTriggerCallData *>(fcinfo->context);
}

const char *
or_dash(const char *s)
{
	return s != nullptr ? s : "-";
}

void
report_dropped_objects()
{
	if (SPI_connect() != SPI_OK_CONNECT)
		ereport(ERROR, (errmsg("event_recorder: SPI_connect failed")));
	if (SPI_exec("SELECT classid::regclass, objsubid, object_type, schema_name, object_name, object_identity "
				 "FROM vq_event_trigger_dropped_objects()", 0) < 0)
		ereport(ERROR, (errmsg("event_recorder: the dropped objects could not be read")));
	for (uint32 i = 0; i < SPI_processed; i++)
	{
		HeapTuple	row = SPI_tuptable->vals[i];
		TupleDesc	desc = SPI_tuptable->tupdesc;

		ereport(NOTICE, (errmsg("dropped: %s %s %s %s %s %s", or_dash(SPI_getvalue(row, desc, 1)),
								or_dash(SPI_getvalue(row, desc, 2)), or_dash(SPI_getvalue(row, desc, 3)),
								or_dash(SPI_getvalue(row, desc, 4)), or_dash(SPI_getvalue(row, desc, 5)),
								or_dash(SPI_getvalue(row, desc, 6)))));
	}
	SPI_finish();
}

}								/* namespace */

VQ_FUNCTION_INFO_V1(event_recorder)
{
	const EventTriggerCallData *data = call_data(fcinfo, "event_recorder");

	ereport(NOTICE, (errmsg("%s: %s", data->event, data->tag)));
	if (strcmp(data->event, "sql_drop") == 0)
		report_dropped_objects();
	return PointerGetDatum(nullptr);
}

VQ_FUNCTION_INFO_V1(event_refuser)
{
	const EventTriggerCallData *data = call_data(fcinfo, "event_refuser");

	ereport(ERROR, (errcode(ERRCODE_RAISE_EXCEPTION), errmsg("event_refuser: %s refused at %s", data->tag,
															 data->event)));
	return PointerGetDatum(nullptr);
}

VQ_FUNCTION_INFO_V1(event_dropped_objects)
{
	(void) call_data(fcinfo, "event_dropped_objects");
	report_dropped_objects();
	return PointerGetDatum(nullptr);
}
