/*
 * zone_listings.cpp
 *	  The set-returning functions that list what date/time input accepts
 *	  as zone names (every loadable zone of the zone directory) and as zone
 *	  abbreviations (the installed abbreviation set), with their offsets at
 *	  the start of the current transaction.
 */
#include "vortaq.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/timestamp.h"
#include "vqtime.h"

namespace
{

/* What an unset local zone calls itself: such a zone is not listed. */
constexpr char kUnsetZoneAbbrev[] = "Local time zone must be set--see zonec manual page";

/* An offset east of Greenwich, in seconds, as an interval. */
Datum
offset_interval(int seconds_east)
{
	BrokenDownTime tm{};
	auto	   *span = static_cast<Interval *>(palloc(sizeof(Interval)));

	tm.seconds = seconds_east;
	if (tm2interval(&tm, 0, span) != 0)
		elog(ERROR, "could not convert zone offset %d to an interval", seconds_east);
	return PointerGetDatum(span);
}

/* The row descriptor of a listing: column names and types in order. */
TupleDesc
listing_descriptor(std::initializer_list<std::pair<const char *, Oid>> columns)
{
	TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(columns.size()), false);
	int			attno = 1;

	for (const auto &[name, type] : columns)
		TupleDescInitEntry(desc, attno++, name, type, -1, 0);
	return BlessTupleDesc(desc);
}

Datum
listing_row(MultiFuncCallContext *funcctx, Datum *values)
{
	bool		nulls[4] = {false, false, false, false};
	HeapTuple	tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);

	return heap_copy_tuple_as_datum(tuple, funcctx->tuple_desc);
}

}								/* namespace */

Datum
vq_timezone_names(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext saved = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);

		funcctx->tuple_desc = listing_descriptor({{"name", type_oid::text},
												  {"abbrev", type_oid::text},
												  {"utc_offset", type_oid::interval},
												  {"is_dst", type_oid::bool_}});
		funcctx->user_fctx = vq_tzenumerate_start();
		SwitchToMemoryContext(saved);
	}

	funcctx = SRF_PERCALL_SETUP();

	auto	   *zones = static_cast<vq_tzenum *>(funcctx->user_fctx);

	for (;;)
	{
		/* the enumeration keeps what it loads in the multi-call memory */
		MemoryContext saved = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		vq_tz	   *tz = vq_tzenumerate_next(zones);

		SwitchToMemoryContext(saved);
		if (tz == nullptr)
			break;

		BrokenDownTime tm;
		int32		fsec;
		int			displacement;
		const char *abbrev = nullptr;

		if (timestamp2tm(GetCurrentTransactionStartTimestamp(), &displacement, &tm, &fsec, &abbrev,
						 tz) != 0)
			continue;
		if (abbrev != nullptr && strcmp(abbrev, kUnsetZoneAbbrev) == 0)
			continue;

		Datum		values[4] = {
			PointerGetDatum(cstring_to_text(vq_get_timezone_name(tz))),
			PointerGetDatum(cstring_to_text(abbrev != nullptr ? abbrev : "")),
			offset_interval(-displacement),
			BoolGetDatum(tm.is_dst > 0),
		};

		SRF_RETURN_NEXT(funcctx, listing_row(funcctx, values));
	}

	vq_tzenumerate_end(zones);
	SRF_RETURN_DONE(funcctx);
}

Datum
vq_timezone_abbrevs(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext saved = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);

		funcctx->tuple_desc = listing_descriptor({{"abbrev", type_oid::text},
												  {"utc_offset", type_oid::interval},
												  {"is_dst", type_oid::bool_}});
		SwitchToMemoryContext(saved);
	}

	funcctx = SRF_PERCALL_SETUP();

	const ZoneAbbrevTable *table = zoneabbrevtbl;

	if (table == nullptr || funcctx->call_cntr >= static_cast<uint32>(table->numabbrevs))
		SRF_RETURN_DONE(funcctx);

	const TimeZoneAbbrevToken *tp = &table->abbrevs[funcctx->call_cntr];
	int			offset;
	bool		is_dst;

	switch (tp->kind)
	{
		case AbbrevKind::Fixed:
		case AbbrevKind::Daylight:
			offset = tp->value;
			is_dst = tp->kind == AbbrevKind::Daylight;
			break;
		case AbbrevKind::Dynamic:
			{
				vq_tz	   *tz = FetchDynamicTimeZone(table, tp);
				int			isdst;

				offset = -DetermineTimeZoneAbbrevOffsetTS(GetCurrentTransactionStartTimestamp(),
														  tp->token, tz, &isdst);
				is_dst = isdst != 0;
				break;
			}
		default:
			elog(ERROR, "unrecognized timezone type %d", static_cast<int>(tp->kind));
			__builtin_unreachable();
	}

	char		upper[TOKMAXLEN + 1];
	int			i = 0;

	for (; tp->token[i] != '\0' && i < TOKMAXLEN; i++)
		upper[i] = static_cast<char>(vq_toupper(static_cast<unsigned char>(tp->token[i])));
	upper[i] = '\0';

	Datum		values[4] = {
		PointerGetDatum(cstring_to_text(upper)),
		offset_interval(offset),
		BoolGetDatum(is_dst),
		0,
	};

	SRF_RETURN_NEXT(funcctx, listing_row(funcctx, values));
}
