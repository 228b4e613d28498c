/*
 * trigger_recorder.cpp
 *	  Trigger functions of the test plug-in (LANGUAGE c, 'vq_test_plugin').
 *
 * trigger_recorder reports each call as a NOTICE
 *	  "<trigger>: <timing> <level> <event> on <table> depth <n>[ old (...)][ new (...)]"
 * and then carries out its arguments in order:
 *	  "quiet"			no NOTICE
 *	  "null"			return no row (a BEFORE ROW trigger skips the row)
 *	  "sqlnull"			return SQL null (a protocol violation)
 *	  "row"				return the trigger row even when the trigger is not a row trigger
 *	  "set:N:TEXT"		return the row with column N set to TEXT ("set:N:" makes it null)
 *	  "sql:STATEMENT"	run the statement (through SPI) before returning
 * Without "null", "sqlnull" or "row" a BEFORE or INSTEAD OF row trigger
 * returns the new row (UPDATE) or the trigger row, every other trigger no
 * row.
 *
 * trigger_nothing does nothing at all and returns no row.
 */
#include "vortaq.h"

#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"

#include <cstdlib>
#include <cstring>

namespace
{

const char *
timing_name(uint32 event)
{
	if ((event & TRIGGER_EVENT_BEFORE) != 0)
		return "BEFORE";
	if ((event & TRIGGER_EVENT_INSTEAD) != 0)
		return "INSTEAD OF";
	return "AFTER";
}

const char *
event_name(uint32 event)
{
	switch (event & TRIGGER_EVENT_OPMASK)
	{
		case TRIGGER_EVENT_INSERT:
			return "INSERT";
		case TRIGGER_EVENT_DELETE:
			return "DELETE";
		case TRIGGER_EVENT_UPDATE:
			return "UPDATE";
		default:
			return "TRUNCATE";
	}
}

void
append_row(StringInfo buf, const char *label, HeapTuple tuple, TupleDesc desc)
{
	appendStringInfo(buf, " %s (", label);
	for (int i = 0; i < desc->natts; i++)
	{
		bool		isnull;
		const Datum value = heap_getattr(tuple, i + 1, desc, &isnull);

		if (i > 0)
			appendStringInfoChar(buf, ',');
		if (isnull)
		{
			appendStringInfoString(buf, "null");
			continue;
		}

		Oid			output;
		bool		varlena;

		getTypeOutputInfo(desc->attrs[i]->atttypid, &output, &varlena);
		appendStringInfoString(buf, OidOutputFunctionCall(output, value));
	}
	appendStringInfoChar(buf, ')');
}

/* The row with column attnum (1-based) set from its text; empty text makes it null. */
HeapTuple
set_column(HeapTuple tuple, TupleDesc desc, int attnum, const char *text)
{
	Datum	   *values = static_cast<Datum *>(palloc0(sizeof(Datum) * desc->natts));
	bool	   *nulls = static_cast<bool *>(palloc0(sizeof(bool) * desc->natts));
	bool	   *replace = static_cast<bool *>(palloc0(sizeof(bool) * desc->natts));

	if (attnum < 1 || attnum > desc->natts)
		ereport(ERROR, (errmsg("trigger_recorder: no column %d", attnum)));
	replace[attnum - 1] = true;
	if (*text == '\0')
		nulls[attnum - 1] = true;
	else
	{
		Oid			input;
		Oid			ioparam;

		getTypeInputInfo(desc->attrs[attnum - 1]->atttypid, &input, &ioparam);
		values[attnum - 1] = OidInputFunctionCall(input, const_cast<char *>(text), ioparam,
												  desc->attrs[attnum - 1]->atttypmod);
	}
	return heap_modify_tuple(tuple, desc, values, nulls, replace);
}

void
run_statement(const char *sql)
{
	if (SPI_connect() != SPI_OK_CONNECT)
		ereport(ERROR, (errmsg("trigger_recorder: SPI_connect failed")));
	if (SPI_exec(sql, 0) < 0)
		ereport(ERROR, (errmsg("trigger_recorder: statement failed: %s", sql)));
	SPI_finish();
}

}								/* namespace */

VQ_FUNCTION_INFO_V1(trigger_recorder)
{
	if (!CalledAsTrigger(fcinfo))
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("trigger_recorder: not called as a trigger")));

	auto	   *data = reinterpret_cast<TriggerCallData *>(fcinfo->context);
	const TriggerEntry *trigger = data->trigger;
	TupleDesc	desc = RelationGetDescr(data->relation);
	const bool	row = (data->event & TRIGGER_EVENT_ROW) != 0;
	bool		quiet = false;

	for (int i = 0; i < trigger->nargs; i++)
		quiet = quiet || strcmp(trigger->args[i], "quiet") == 0;
	if (!quiet)
	{
		StringInfoData buf;

		initStringInfo(&buf);
		appendStringInfo(&buf, "%s: %s %s %s on %s depth %d", trigger->name, timing_name(data->event),
						 row ? "ROW" : "STATEMENT", event_name(data->event), RelationGetRelationName(data->relation),
						 trigger_call_depth);
		const uint32 op = data->event & TRIGGER_EVENT_OPMASK;

		if (data->trigger_tuple != nullptr)
			append_row(&buf, op == TRIGGER_EVENT_INSERT ? "new" : "old", data->trigger_tuple, desc);
		if (data->new_tuple != nullptr)
			append_row(&buf, "new", data->new_tuple, desc);
		ereport(NOTICE, (errmsg_internal("%s", buf.data)));
	}

	HeapTuple	result = nullptr;
	const bool	before_or_instead = (data->event & TRIGGER_EVENT_TIMINGMASK) != 0;

	if (row && before_or_instead)
		result = (data->event & TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_UPDATE ? data->new_tuple
			: data->trigger_tuple;

	for (int i = 0; i < trigger->nargs; i++)
	{
		const char *arg = trigger->args[i];

		if (strcmp(arg, "null") == 0)
			return PointerGetDatum(nullptr);
		if (strcmp(arg, "sqlnull") == 0)
			VQ_RETURN_NULL();
		if (strcmp(arg, "row") == 0)
			result = data->trigger_tuple != nullptr ? data->trigger_tuple : data->new_tuple;
		else if (strncmp(arg, "set:", 4) == 0 && result != nullptr)
		{
			char	   *end;
			const long	attnum = strtol(arg + 4, &end, 10);

			result = set_column(result, desc, static_cast<int>(attnum), *end == ':' ? end + 1 : end);
		}
		else if (strncmp(arg, "sql:", 4) == 0)
			run_statement(arg + 4);
	}
	/* A statement trigger asked for a row gets a dummy one when it has none. */
	if (result == nullptr)
		for (int i = 0; i < trigger->nargs; i++)
			if (strcmp(trigger->args[i], "row") == 0)
				result = heap_form_tuple(desc, static_cast<Datum *>(palloc0(sizeof(Datum) * desc->natts)),
										 static_cast<bool *>(memset(palloc(desc->natts + 1), 1, desc->natts + 1)));
	return PointerGetDatum(result);
}

VQ_FUNCTION_INFO_V1(trigger_nothing)
{
	(void) fcinfo;
	return PointerGetDatum(nullptr);
}
