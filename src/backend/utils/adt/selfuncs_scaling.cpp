/*
 * selfuncs_scaling.cpp
 *	  Value scaling for histogram interpolation: a value and the two bounds
 *	  of its bucket mapped onto doubles that keep their order, for the
 *	  numeric, string, byte-string, time and network types.
 */
#include "vortaq.h"

#include <climits>
#include <cstring>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/fmgrprotos.h"
#include "utils/inet.h"
#include "utils/nabstime.h"
#include "utils/numeric.h"
#include "utils/selfuncs.h"
#include "utils/timestamp.h"
#include "utils/vq_locale.h"

namespace
{

namespace ty = type_oid;

[[noreturn]] void
unsupported_type(Oid typid)
{
	elog(ERROR, "unsupported type: %u", typid);
	__builtin_unreachable();
}

/* The first bytes (at most limit) as digits of base high - low + 1, bytes outside the range just beyond it. */
double
digits_fraction(const unsigned char *value, int len, int limit, int rangelo, int rangehi)
{
	if (len <= 0)
		return 0.0;
	if (len > limit)
		len = limit;

	double		num = 0.0;
	double		denom = 1.0;
	double		base = rangehi - rangelo + 1;

	while (len-- > 0)
	{
		int			ch = *value++;

		if (ch < rangelo)
			ch = rangelo - 1;
		else if (ch > rangehi)
			ch = rangehi + 1;
		denom *= base;
		num += (ch - rangelo) / denom;
	}
	return num;
}

double
string_fraction(const unsigned char *value, int rangelo, int rangehi)
{
	return digits_fraction(value, static_cast<int>(strlen(reinterpret_cast<const char *>(value))), 20, rangelo,
						   rangehi);
}

double
bytea_fraction(int valuelen, const unsigned char *value)
{
	return digits_fraction(value, valuelen, 10, 0, 255);
}

bool
is_numeric_group(Oid typid)
{
	switch (typid)
	{
		case ty::bool_:
		case ty::int2:
		case ty::int4:
		case ty::int8:
		case ty::float4:
		case ty::float8:
		case ty::numeric:
		case ty::oid:
		case ty::regproc:
		case ty::regprocedure:
		case ty::regoper:
		case ty::regoperator:
		case ty::regclass:
		case ty::regtype:
		case ty::regconfig:
		case ty::regdictionary:
			return true;
		default:
			return false;
	}
}

}							/* namespace */

double
convert_numeric_to_scalar(Datum value, Oid typid)
{
	switch (typid)
	{
		case ty::bool_:
			return DatumGetBool(value) ? 1.0 : 0.0;
		case ty::int2:
			return static_cast<double>(DatumGetInt16(value));
		case ty::int4:
			return static_cast<double>(DatumGetInt32(value));
		case ty::int8:
			return static_cast<double>(DatumGetInt64(value));
		case ty::float4:
			return static_cast<double>(DatumGetFloat4(value));
		case ty::float8:
			return DatumGetFloat8(value);
		case ty::numeric:
			return DatumGetFloat8(DirectFunctionCall1(numeric_float8_no_overflow, value));
		case ty::oid:
		case ty::regproc:
		case ty::regprocedure:
		case ty::regoper:
		case ty::regoperator:
		case ty::regclass:
		case ty::regtype:
		case ty::regconfig:
		case ty::regdictionary:
			return static_cast<double>(DatumGetObjectId(value));
		default:
			unsupported_type(typid);
	}
}

char *
convert_string_datum(Datum value, Oid typid)
{
	char	   *val;

	switch (typid)
	{
		case ty::char_:
			val = static_cast<char *>(palloc(2));
			val[0] = DatumGetChar(value);
			val[1] = '\0';
			break;
		case ty::name:
			val = pstrdup(NameStr(*reinterpret_cast<Name>(DatumGetPointer(value))));
			break;
		case ty::text:
		case ty::bpchar:
		case ty::varchar:
			val = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(value)));
			break;
		default:
			unsupported_type(typid);
	}

	if (!lc_collate_is_c(collation_oid::default_))
	{
		/* Compare by the locale's sort key. */
		size_t		xfrmlen = strxfrm(nullptr, val, 0);

		if (xfrmlen == static_cast<size_t>(INT_MAX))
			return val;

		char	   *xfrmstr = static_cast<char *>(palloc(xfrmlen + 1));

		(void) strxfrm(xfrmstr, val, xfrmlen + 1);
		pfree(val);
		val = xfrmstr;
	}
	return val;
}

void
string_triple_to_scalar(const char *value, double *scaledvalue, const char *lobound, double *scaledlobound,
						const char *hibound, double *scaledhibound)
{
	const unsigned char *v = reinterpret_cast<const unsigned char *>(value);
	const unsigned char *lo = reinterpret_cast<const unsigned char *>(lobound);
	const unsigned char *hi = reinterpret_cast<const unsigned char *>(hibound);
	int			rangelo = *hi;
	int			rangehi = *hi;

	for (const unsigned char *p = lo; *p; p++)
	{
		if (rangelo > *p)
			rangelo = *p;
		if (rangehi < *p)
			rangehi = *p;
	}
	for (const unsigned char *p = hi; *p; p++)
	{
		if (rangelo > *p)
			rangelo = *p;
		if (rangehi < *p)
			rangehi = *p;
	}
	if (rangelo <= 'Z' && rangehi >= 'A')
	{
		if (rangelo > 'A')
			rangelo = 'A';
		if (rangehi < 'Z')
			rangehi = 'Z';
	}
	if (rangelo <= 'z' && rangehi >= 'a')
	{
		if (rangelo > 'a')
			rangelo = 'a';
		if (rangehi < 'z')
			rangehi = 'z';
	}
	if (rangelo <= '9' && rangehi >= '0')
	{
		if (rangelo > '0')
			rangelo = '0';
		if (rangehi < '9')
			rangehi = '9';
	}
	if (rangehi - rangelo < 9)
	{
		rangelo = ' ';
		rangehi = 127;
	}

	while (*lo && *lo == *hi && *lo == *v)
	{
		lo++;
		hi++;
		v++;
	}

	*scaledvalue = string_fraction(v, rangelo, rangehi);
	*scaledlobound = string_fraction(lo, rangelo, rangehi);
	*scaledhibound = string_fraction(hi, rangelo, rangehi);
}

void
bytea_triple_to_scalar(Datum value, double *scaledvalue, Datum lobound, double *scaledlobound, Datum hibound,
					   double *scaledhibound)
{
	struct varlena *vv = VQ_DETOAST_DATUM(value);
	struct varlena *lv = VQ_DETOAST_DATUM(lobound);
	struct varlena *hv = VQ_DETOAST_DATUM(hibound);
	int			valuelen = static_cast<int>(VARSIZE(vv) - VARHDRSZ);
	int			loboundlen = static_cast<int>(VARSIZE(lv) - VARHDRSZ);
	int			hiboundlen = static_cast<int>(VARSIZE(hv) - VARHDRSZ);
	const unsigned char *valstr = reinterpret_cast<const unsigned char *>(VARDATA(vv));
	const unsigned char *lostr = reinterpret_cast<const unsigned char *>(VARDATA(lv));
	const unsigned char *histr = reinterpret_cast<const unsigned char *>(VARDATA(hv));
	int			minlen = valuelen;

	if (minlen > loboundlen)
		minlen = loboundlen;
	if (minlen > hiboundlen)
		minlen = hiboundlen;

	int			i = 0;

	while (i < minlen && lostr[i] == histr[i] && lostr[i] == valstr[i])
		i++;

	*scaledvalue = bytea_fraction(valuelen - i, valstr + i);
	*scaledlobound = bytea_fraction(loboundlen - i, lostr + i);
	*scaledhibound = bytea_fraction(hiboundlen - i, histr + i);
}

double
convert_timevalue_to_scalar(Datum value, Oid typid)
{
	switch (typid)
	{
		case ty::timestamp:
		case ty::timestamptz:
		case ty::time:
			return static_cast<double>(DatumGetInt64(value));
		case ty::abstime:
			return static_cast<double>(DatumGetInt64(DirectFunctionCall1(abstime_timestamp, value)));
		case ty::date:
			return date2timestamp_no_overflow(DatumGetInt32(value));
		case ty::interval:
		{
			const Interval *interval = reinterpret_cast<const Interval *>(DatumGetPointer(value));

			return interval->micros + interval->day_count * 86400000000.0 +
				interval->month_count * 2629800000000.0;
		}
		case ty::reltime:
			return DatumGetInt32(value) * 1000000.0;
		case ty::tinterval:
		{
			const TintervalValue *tinterval = reinterpret_cast<const TintervalValue *>(DatumGetPointer(value));

			if (tinterval->status != 0)
				return (static_cast<double>(tinterval->end) - tinterval->start) * 1000000.0;
			return 0.0;
		}
		case ty::timetz:
		{
			const TimeTzValue *timetz = reinterpret_cast<const TimeTzValue *>(DatumGetPointer(value));

			return timetz->time + timetz->zone * 1000000.0;
		}
		default:
			unsupported_type(typid);
	}
}

bool
convert_value_to_scalar(Datum value, Oid valuetypid, double *scaledvalue, Datum lobound, Datum hibound,
						Oid boundstypid, double *scaledlobound, double *scaledhibound)
{
	if (is_numeric_group(valuetypid))
	{
		*scaledvalue = convert_numeric_to_scalar(value, valuetypid);
		*scaledlobound = convert_numeric_to_scalar(lobound, boundstypid);
		*scaledhibound = convert_numeric_to_scalar(hibound, boundstypid);
		return true;
	}

	switch (valuetypid)
	{
		case ty::char_:
		case ty::name:
		case ty::text:
		case ty::bpchar:
		case ty::varchar:
		{
			char	   *valstr = convert_string_datum(value, valuetypid);
			char	   *lostr = convert_string_datum(lobound, boundstypid);
			char	   *histr = convert_string_datum(hibound, boundstypid);

			string_triple_to_scalar(valstr, scaledvalue, lostr, scaledlobound, histr, scaledhibound);
			pfree(valstr);
			pfree(lostr);
			pfree(histr);
			return true;
		}
		case ty::bytea:
			bytea_triple_to_scalar(value, scaledvalue, lobound, scaledlobound, hibound, scaledhibound);
			return true;
		case ty::timestamp:
		case ty::timestamptz:
		case ty::abstime:
		case ty::date:
		case ty::interval:
		case ty::reltime:
		case ty::tinterval:
		case ty::time:
		case ty::timetz:
			*scaledvalue = convert_timevalue_to_scalar(value, valuetypid);
			*scaledlobound = convert_timevalue_to_scalar(lobound, boundstypid);
			*scaledhibound = convert_timevalue_to_scalar(hibound, boundstypid);
			return true;
		case ty::cidr:
		case ty::inet:
		case ty::macaddr:
			*scaledvalue = convert_network_to_scalar(value, valuetypid);
			*scaledlobound = convert_network_to_scalar(lobound, boundstypid);
			*scaledhibound = convert_network_to_scalar(hibound, boundstypid);
			return true;
		default:
			*scaledvalue = *scaledlobound = *scaledhibound = 0;
			return false;
	}
}
