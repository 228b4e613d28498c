/*
 * variable.cpp
 *	  Hooks of the session settings.
 *
 * Each check hook validates a proposed value and computes its extra; the
 * assign hook installs the extra into the server's globals.  The role
 * settings read the role catalog, which only a transaction can.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/vq_authid.h"
#include "commands/variable.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "nodes/vq_list.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_tables.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
#include "vqtime.h"

#include <cctype>
#include <cstdlib>

/* The role a session_authorization value names, found by its check hook. */
struct SessionRoleExtra
{
	Oid			roleid;
	bool		is_superuser;
};

int			XactIsoLevel = 1;
char	   *role_string;

/*
 * Reads a DateStyle value into style and order, starting from what they
 * hold; false (with the detail set) when the value is refused.
 */
static bool
parse_datestyle(const char *value, int *style, int *order)
{
	char	   *rawstring = pstrdup(value);
	List	   *elemlist;
	bool		have_style = false;
	bool		have_order = false;
	bool		ok = true;

	if (!SplitIdentifierString(rawstring, ',', &elemlist))
	{
		GUC_check_errdetail("List syntax is invalid.");
		pfree(rawstring);
		list_free(elemlist);
		return false;
	}

	ListElement *cell;

	foreach(cell, elemlist)
	{
		const char *tok = static_cast<const char *>(lfirst(cell));
		int			newstyle = -1;
		int			neworder = -1;

		if (vq_strcasecmp(tok, "ISO") == 0)
			newstyle = USE_ISO_DATES;
		else if (vq_strcasecmp(tok, "SQL") == 0)
			newstyle = USE_SQL_DATES;
		else if (vq_strncasecmp(tok, "VORTAQ", 6) == 0)
			newstyle = USE_VORTAQ_DATES;
		else if (vq_strcasecmp(tok, "GERMAN") == 0)
		{
			newstyle = USE_GERMAN_DATES;
			/* German implies DMY unless an order was given, without counting as one */
			if (!have_order)
				*order = ORDER_DMY;
		}
		else if (vq_strcasecmp(tok, "YMD") == 0)
			neworder = ORDER_YMD;
		else if (vq_strcasecmp(tok, "DMY") == 0 || vq_strncasecmp(tok, "EURO", 4) == 0)
			neworder = ORDER_DMY;
		else if (vq_strcasecmp(tok, "MDY") == 0 || vq_strcasecmp(tok, "US") == 0 ||
				 vq_strncasecmp(tok, "NONEURO", 7) == 0)
			neworder = ORDER_MDY;
		else if (vq_strcasecmp(tok, "DEFAULT") == 0)
		{
			/* The value the session started with, read by these same rules. */
			auto	   *record = reinterpret_cast<ConfigStringVariable *>(
				find_config_variable("datestyle", false, LOG));
			int			dstyle = *style;
			int			dorder = *order;

			if (record == nullptr || record->reset_val == nullptr ||
				!parse_datestyle(record->reset_val, &dstyle, &dorder))
			{
				ok = false;
				break;
			}
			if (!have_style)
				*style = dstyle;
			if (!have_order)
				*order = dorder;
			continue;
		}
		else
		{
			GUC_check_errdetail("Unrecognized key word: \"%s\".", tok);
			pfree(rawstring);
			list_free(elemlist);
			return false;
		}

		if (newstyle >= 0)
		{
			if (have_style && newstyle != *style)
				ok = false;
			*style = newstyle;
			have_style = true;
		}
		if (neworder >= 0)
		{
			if (have_order && neworder != *order)
				ok = false;
			*order = neworder;
			have_order = true;
		}
	}

	pfree(rawstring);
	list_free(elemlist);
	if (!ok)
		GUC_check_errdetail("Conflicting \"datestyle\" specifications.");
	return ok;
}

bool
check_datestyle(char **newval, void **extra, GucSource source)
{
	int			style = DateStyle;
	int			order = DateOrder;

	if (!parse_datestyle(*newval, &style, &order))
		return false;

	const char *stylename = style == USE_ISO_DATES ? "ISO"
		: style == USE_SQL_DATES ? "SQL"
		: style == USE_GERMAN_DATES ? "German" : "Vortaq";
	const char *ordername = order == ORDER_YMD ? "YMD" : order == ORDER_DMY ? "DMY" : "MDY";
	char		canonical[32];

	snprintf(canonical, sizeof canonical, "%s, %s", stylename, ordername);

	char	   *copy = guc_strdup(LOG, canonical);
	int		   *myextra = static_cast<int *>(guc_malloc(LOG, 2 * sizeof(int)));

	if (copy == nullptr || myextra == nullptr)
	{
		free(copy);
		free(myextra);
		return false;
	}
	free(*newval);
	*newval = copy;
	myextra[0] = style;
	myextra[1] = order;
	*extra = myextra;
	return true;
}

void
assign_datestyle(const char *newval, void *extra)
{
	const int  *myextra = static_cast<const int *>(extra);

	DateStyle = myextra[0];
	DateOrder = myextra[1];
}

/*
 * A number of hours east of UT ("-8", "5.5", "1e1"): the whole text is a
 * decimal number with an optional exponent.  The syntax is checked here, so
 * the C library converts only plain decimal text (no hexadecimal, no
 * "nan"); a value beyond the double range reads as infinite, which the
 * caller refuses as out of range.
 */
static bool
parse_hours(const char *text, double *hours)
{
	const char *p = text;
	bool		digits = false;

	if (*p == '+' || *p == '-')
		p++;
	for (; isdigit(static_cast<unsigned char>(*p)); p++)
		digits = true;
	if (*p == '.')
		for (p++; isdigit(static_cast<unsigned char>(*p)); p++)
			digits = true;
	if (!digits)
		return false;
	if (*p == 'e' || *p == 'E')
	{
		p++;
		if (*p == '+' || *p == '-')
			p++;
		if (!isdigit(static_cast<unsigned char>(*p)))
			return false;
		while (isdigit(static_cast<unsigned char>(*p)))
			p++;
	}
	if (*p != '\0')
		return false;
	*hours = strtod(text, nullptr);
	return true;
}

/*
 * The zone a zone name (or POSIX specification) gives; null when there is
 * none or it counts leap seconds (then with the report set).
 */
static vq_tz *
zone_of_name(const char *value)
{
	vq_tz	   *tz = vq_tzset(value);

	if (tz != nullptr && !vq_tz_acceptable(tz))
	{
		GUC_check_errmsg("time zone \"%s\" appears to use leap seconds", value);
		GUC_check_errdetail("Vortaq does not support leap seconds.");
		return nullptr;
	}
	return tz;
}

/* The zone as the hook's extra data, for the assign hook. */
static bool
keep_zone(vq_tz *tz, void **extra)
{
	if (tz == nullptr)
		return false;

	auto	   *myextra = static_cast<vq_tz **>(guc_malloc(LOG, sizeof(vq_tz *)));

	if (myextra == nullptr)
		return false;
	*myextra = tz;
	*extra = myextra;
	return true;
}

/* What SHOW says for a zone setting; "unknown" when the zone has no name. */
static const char *
zone_name_text(const vq_tz *tz)
{
	const char *name = vq_get_timezone_name(tz);

	return name != nullptr ? name : "unknown";
}

/* The extra data of TimeZone: the zone and, for a numeric setting, its offset. */
struct TimeZoneExtra
{
	vq_tz	   *zone;
	int			offset;			/* seconds west of UT */
	bool		offset_set;		/* the value was a number or an interval */
};

/*
 * Reads the text between the quotes of "interval '...'" as an interval.
 * The interval input raises ERROR on bad text; a check hook reports through
 * the check slots instead, so that a bad value in the configuration file
 * is refused like any other rather than ending the process reading it.
 */
static bool
read_zone_interval(const char *text, Interval *span)
{
	MemoryContext caller_context = CurrentMemoryContext;
	bool		read = false;

	VQ_TRY();
	{
		Datum		value = DirectFunctionCall3(interval_in, CStringGetDatum(text),
												ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));

		*span = *reinterpret_cast<const Interval *>(DatumGetPointer(value));
		read = true;
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(caller_context);
		ErrorData  *report = CopyErrorData();

		FlushErrorState();
		GUC_check_errcode(report->sqlerrcode);
		GUC_check_errmsg("%s", report->message);
		FreeErrorData(report);
	}
	VQ_END_TRY();
	return read;
}

/*
 * The offset (seconds west of UT) of "interval '...'", the interval form
 * of a time zone; false when the value is not of that form or is refused
 * (then with the report set).
 */
static bool
zone_interval_offset(const char *value, long *offset)
{
	const char *p = value + strlen("interval");

	while (isspace(static_cast<unsigned char>(*p)))
		p++;
	if (*p++ != '\'')
		return false;

	const size_t len = strlen(p);

	if (len == 0 || p[len - 1] != '\'')
		return false;

	char	   *text = pnstrdup(p, len - 1);
	Interval	span{0, 0, 0};
	const bool	read = read_zone_interval(text, &span);

	pfree(text);
	if (!read)
		return false;
	if (span.month_count != 0)
	{
		GUC_check_errdetail("Cannot specify months in time zone interval.");
		return false;
	}
	if (span.day_count != 0)
	{
		GUC_check_errdetail("Cannot specify days in time zone interval.");
		return false;
	}
	/* East positive in SQL, west in the offset; whole seconds, toward zero. */
	*offset = static_cast<long>(-(span.micros / USECS_PER_SEC));
	return true;
}

/* Beyond this many seconds no fixed zone exists (the POSIX limit is below a week). */
constexpr double kMaxZoneOffsetSeconds = 7 * 24 * 3600;

bool
check_timezone(char **newval, void **extra, GucSource source)
{
	TimeZoneExtra zone{nullptr, CTimeZone, false};
	double		hours;

	if (vq_strncasecmp(*newval, "interval", strlen("interval")) == 0)
	{
		long		offset;

		if (!zone_interval_offset(*newval, &offset))
			return false;
		if (offset >= -kMaxZoneOffsetSeconds && offset <= kMaxZoneOffsetSeconds)
		{
			zone.offset = static_cast<int>(offset);
			zone.zone = vq_tzset_offset(offset);
		}
		zone.offset_set = true;
	}
	else if (parse_hours(*newval, &hours))
	{
		const double seconds = hours * -3600;

		if (seconds >= -kMaxZoneOffsetSeconds && seconds <= kMaxZoneOffsetSeconds)
		{
			zone.offset = static_cast<int>(seconds);
			zone.zone = vq_tzset_offset(zone.offset);
		}
		zone.offset_set = true;
	}
	else
	{
		zone.zone = zone_of_name(*newval);
		if (zone.zone == nullptr)
			return false;
	}

	if (zone.zone == nullptr)
	{
		GUC_check_errdetail("UTC timezone offset is out of range.");
		return false;
	}

	/* A numeric setting is kept as hours east, so both forms read alike. */
	if (zone.offset_set)
	{
		char		canonical[64];

		vq_snprintf(canonical, sizeof canonical, "%.5f", -zone.offset / 3600.0);
		char	   *copy = guc_strdup(LOG, canonical);

		if (copy == nullptr)
			return false;
		free(*newval);
		*newval = copy;
	}

	auto	   *myextra = static_cast<TimeZoneExtra *>(guc_malloc(LOG, sizeof(TimeZoneExtra)));

	if (myextra == nullptr)
		return false;
	*myextra = zone;
	*extra = myextra;
	return true;
}

void
assign_timezone(const char *newval, void *extra)
{
	const auto *zone = static_cast<const TimeZoneExtra *>(extra);

	session_timezone = zone->zone;
	CTimeZone = zone->offset;
	HasCTZSet = zone->offset_set;
}

const char *
show_timezone(void)
{
	if (HasCTZSet)
	{
		static char buf[MAXDATELEN + 1];
		Interval	span{-static_cast<int64>(CTimeZone) * USECS_PER_SEC, 0, 0};
		char	   *text = DatumGetCString(DirectFunctionCall1(interval_out,
															   PointerGetDatum(&span)));

		strlcpy(buf, text, sizeof buf);
		pfree(text);
		return buf;
	}
	return zone_name_text(session_timezone);
}

bool
check_log_timezone(char **newval, void **extra, GucSource source)
{
	return keep_zone(zone_of_name(*newval), extra);
}

void
assign_log_timezone(const char *newval, void *extra)
{
	log_timezone = *static_cast<vq_tz **>(extra);
}

const char *
show_log_timezone(void)
{
	return zone_name_text(log_timezone);
}

/*
 * Only a change to read-write inside a running read-only transaction is
 * tested: setting read-only is always allowed.
 */
bool
check_transaction_read_only(bool *newval, void **extra, GucSource source)
{
	if (*newval || !XactReadOnly || !IsTransactionState())
		return true;
	if (IsSubTransaction())
	{
		GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
		GUC_check_errmsg("cannot set transaction read-write mode inside a read-only transaction");
		return false;
	}
	if (FirstSnapshotSet)
	{
		GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
		GUC_check_errmsg("transaction read-write mode must be set before any query");
		return false;
	}
	if (RecoveryInProgress())
	{
		GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
		GUC_check_errmsg("cannot set transaction read-write mode during recovery");
		return false;
	}
	return true;
}

bool
check_transaction_deferrable(bool *newval, void **extra, GucSource source)
{
	if (IsSubTransaction())
	{
		GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
		GUC_check_errmsg("SET TRANSACTION [NOT] DEFERRABLE cannot be called within a subtransaction");
		return false;
	}
	if (FirstSnapshotSet)
	{
		GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
		GUC_check_errmsg("SET TRANSACTION [NOT] DEFERRABLE must be called before any query");
		return false;
	}
	return true;
}

namespace
{
/* Isolation levels by name; "default" takes default_transaction_isolation. */
struct IsoLevelName
{
	const char *name;
	int			level;
};
constexpr IsoLevelName isolation_level_names[] = {
	{"serializable", 3},
	{"repeatable read", 2},
	{"read committed", 1},
	{"read uncommitted", 0},
};
}

bool
check_XactIsoLevel(char **newval, void **extra, GucSource source)
{
	int			newXactIsoLevel = -1;

	if (strcmp(*newval, "default") == 0)
		newXactIsoLevel = DefaultXactIsoLevel;
	for (const IsoLevelName &n : isolation_level_names)
	{
		if (strcmp(*newval, n.name) == 0)
			newXactIsoLevel = n.level;
	}
	if (newXactIsoLevel < 0)
		return false;

	/* Inside a running transaction the level may change only before its first snapshot, at top level. */
	if (newXactIsoLevel != XactIsoLevel && IsTransactionState())
	{
		if (FirstSnapshotSet)
		{
			GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
			GUC_check_errmsg("SET TRANSACTION ISOLATION LEVEL must be called before any query");
			return false;
		}
		if (IsSubTransaction())
		{
			GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
			GUC_check_errmsg("SET TRANSACTION ISOLATION LEVEL must not be called in a subtransaction");
			return false;
		}
		if (newXactIsoLevel == 3 /* serializable */ && RecoveryInProgress())
		{
			GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
			GUC_check_errmsg("cannot use serializable mode in a hot standby");
			GUC_check_errhint("You can use REPEATABLE READ instead.");
			return false;
		}
	}

	int		   *myextra = static_cast<int *>(guc_malloc(LOG, sizeof(int)));

	if (myextra == nullptr)
		return false;
	*myextra = newXactIsoLevel;
	*extra = myextra;
	return true;
}

void
assign_XactIsoLevel(const char *newval, void *extra)
{
	XactIsoLevel = *static_cast<int *>(extra);
}

const char *
show_XactIsoLevel(void)
{
	for (const IsoLevelName &n : isolation_level_names)
	{
		if (n.level == XactIsoLevel)
			return n.name;
	}
	return "bogus";
}

/* Only an explicit setting seeds the generator, never a default or a reload. */
bool
check_random_seed(double *newval, void **extra, GucSource source)
{
	bool	   *myextra = static_cast<bool *>(guc_malloc(LOG, sizeof(bool)));

	if (myextra == nullptr)
		return false;
	*myextra = (source >= VQC_S_INTERACTIVE);
	*extra = myextra;
	return true;
}

/* A value seeds once: a later assignment of the same extra (a rollback's) does not. */
void
assign_random_seed(double newval, void *extra)
{
	bool	   *applies = static_cast<bool *>(extra);

	if (*applies)
	{
		DirectFunctionCall1(setseed, Float8GetDatum(newval));
		*applies = false;
	}
}

const char *
show_random_seed(void)
{
	return "unavailable";
}

bool
check_client_encoding(char **newval, void **extra, GucSource source)
{
	int			encoding = vq_valid_client_encoding(*newval);

	if (encoding < 0)
		return false;

	if (PrepareClientEncoding(encoding) < 0)
	{
		if (IsTransactionState())
		{
			/* Must be a genuine no-such-conversion problem. */
			GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
			GUC_check_errdetail("Conversion between %s and %s is not supported.",
								vq_encoding_to_char(encoding), GetDatabaseEncodingName());
		}
		else
		{
			/* Outside a transaction only cached conversions can be set. */
			GUC_check_errdetail("Cannot change \"client_encoding\" now.");
		}
		return false;
	}

	/* The canonical name is what the setting shows. */
	const char *canonical = vq_encoding_to_char(encoding);

	if (strcmp(*newval, canonical) != 0)
	{
		char	   *copy = guc_strdup(LOG, canonical);

		if (copy == nullptr)
			return false;
		free(*newval);
		*newval = copy;
	}
	return true;
}

void
assign_client_encoding(const char *newval, void *extra)
{
	int			encoding = vq_valid_client_encoding(newval);

	if (encoding < 0 || SetClientEncoding(encoding) < 0)
		elog(LOG, "SetClientEncoding(%d) failed", encoding);
}

/*
 * The role named by a session_authorization or role value, found through
 * the role-by-name cache: false (with the check-error slots filled) when
 * there is none.  Only inside a transaction can the catalog be read.
 */
static bool
lookup_setting_role(const char *rolename, Oid *roleid, bool *is_superuser)
{
	HeapTuple	tuple = SearchSysCache(RoleByName, CStringGetDatum(rolename));

	if (tuple == nullptr)
	{
		GUC_check_errcode(ERRCODE_UNDEFINED_OBJECT);
		GUC_check_errmsg("role \"%s\" does not exist", rolename);
		return false;
	}
	*roleid = HeapTupleGetOid(tuple);
	*is_superuser = vq_row_fixed_part<FormData_vq_authid>(tuple)->rolsuper;
	ReleaseSysCache(tuple);
	return true;
}

/* The extra of both role settings, on the heap the settings machinery frees. */
static bool
make_role_extra(Oid roleid, bool is_superuser, void **extra)
{
	auto	   *myextra = static_cast<SessionRoleExtra *>(guc_malloc(LOG, sizeof(SessionRoleExtra)));

	if (myextra == nullptr)
		return false;
	myextra->roleid = roleid;
	myextra->is_superuser = is_superuser;
	*extra = myextra;
	return true;
}

bool
check_session_authorization(char **newval, void **extra, GucSource source)
{
	/* The reset value: nothing to look up. */
	if (*newval == nullptr)
		return true;

	/* The role catalog cannot be read outside a transaction (the command line, the file). */
	if (!IsTransactionState())
		return false;

	Oid			roleid;
	bool		is_superuser;

	if (!lookup_setting_role(*newval, &roleid, &is_superuser))
		return false;
	return make_role_extra(roleid, is_superuser, extra);
}

void
assign_session_authorization(const char *newval, void *extra)
{
	if (extra == nullptr)
		return;
	const auto *myextra = static_cast<const SessionRoleExtra *>(extra);

	SetSessionAuthorization(myextra->roleid, myextra->is_superuser);
}

bool
check_role(char **newval, void **extra, GucSource source)
{
	Oid			roleid = InvalidOid;
	bool		is_superuser = false;

	if (strcmp(*newval, "none") != 0)
	{
		if (!IsTransactionState())
			return false;
		if (!lookup_setting_role(*newval, &roleid, &is_superuser))
			return false;
		/* A superuser session is a member of every role. */
		if (!is_member_of_role(GetSessionUserId(), roleid))
		{
			GUC_check_errcode(ERRCODE_INSUFFICIENT_PRIVILEGE);
			GUC_check_errmsg("permission denied to set role \"%s\"", *newval);
			return false;
		}
	}
	return make_role_extra(roleid, is_superuser, extra);
}

void
assign_role(const char *newval, void *extra)
{
	if (extra == nullptr)
		return;
	const auto *myextra = static_cast<const SessionRoleExtra *>(extra);

	SetCurrentRoleId(myextra->roleid, myextra->is_superuser);
}

/* SET SESSION AUTHORIZATION ends a SET ROLE without changing this setting's text. */
const char *
show_role(void)
{
	if (!OidIsValid(GetCurrentRoleId()))
		return "none";
	return role_string != nullptr ? role_string : "none";
}
