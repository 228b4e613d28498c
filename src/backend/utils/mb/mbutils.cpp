/*
 * mbutils.cpp
 *	  The encodings of a server process: the database encoding, the
 *	  platform's encoding, and the database encoding's character routines,
 *	  counting and clipping.
 *
 * The database encoding is set once when a process knows its database;
 * until then it is SQL_ASCII.  Text is converted between two encodings by
 * the default conversion procedure between them; the two procedures of
 * the current client encoding are looked up once and cached, so that text
 * crossing the client boundary needs no catalog access.  Counting and
 * clipping take byte-count shortcuts when the encoding's characters are
 * single bytes.
 *
 * Text is never handed on unchanged under another encoding's name: where a
 * conversion into the database encoding (or one asked for by SQL) does not
 * exist, that is an error, not a copy.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "mb/vq_wchar.h"
#include "nodes/memnodes.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <cstring>
#include <libintl.h>

namespace
{

/* The two lookup records for one (database, client) pair, kept for the process. */
struct ConversionCacheEntry
{
	int32		s_encoding;
	int32		c_encoding;
	FunctionLookupInfo to_server_info;
	FunctionLookupInfo to_client_info;
	ConversionCacheEntry *next;	/* newer entries first */
};

/* A conversion of this many bytes or more would need more than 1 GB. */
constexpr int kMaxConversionLength = static_cast<int>(MaxAllocRequest / MAX_CONVERSION_GROWTH);

}							/* namespace */

static ConversionCacheEntry *ConvProcList = nullptr;
static FunctionLookupInfo *ToServerConvProc = nullptr;
static FunctionLookupInfo *ToClientConvProc = nullptr;
static const vq_enc2name *ClientEncoding = &vq_enc2name_tbl[VQ_SQL_ASCII];
static bool backend_startup_complete = false;
static int	pending_client_encoding = VQ_SQL_ASCII;

static const vq_enc2name *DatabaseEncoding = &vq_enc2name_tbl[VQ_SQL_ASCII];
static const vq_enc2name *PlatformEncoding = nullptr;

void
SetDatabaseEncoding(int encoding)
{
	if (!VQ_VALID_BE_ENCODING(encoding))
		elog(ERROR, "invalid database encoding: %d", encoding);
	DatabaseEncoding = &vq_enc2name_tbl[encoding];
	Assert(DatabaseEncoding->encoding == encoding);
}

int
GetDatabaseEncoding(void)
{
	return DatabaseEncoding->encoding;
}

const char *
GetDatabaseEncodingName(void)
{
	return DatabaseEncoding->name;
}

int
GetPlatformEncoding(void)
{
	if (PlatformEncoding == nullptr)
	{
		/* The environment's locale; an unknown code set counts as SQL_ASCII. */
		int			encoding = vq_get_encoding_from_locale("", true);

		if (encoding < 0)
			encoding = VQ_SQL_ASCII;
		PlatformEncoding = &vq_enc2name_tbl[encoding];
	}
	return PlatformEncoding->encoding;
}

int
vq_database_encoding_max_length(void)
{
	return vq_wchar_table[GetDatabaseEncoding()].maxmblen;
}

void
vq_bind_textdomain_codeset(const char *domainname)
{
	int			encoding = GetDatabaseEncoding();

	for (int i = 0; vq_enc2gettext_tbl[i].name != nullptr; i++)
	{
		if (vq_enc2gettext_tbl[i].encoding == encoding)
		{
			if (bind_textdomain_codeset(domainname, vq_enc2gettext_tbl[i].name) == nullptr)
				elog(LOG, "bind_textdomain_codeset failed");
			break;
		}
	}
}

int
vq_mb2wchar(const char *from, vq_wchar *to)
{
	return vq_wchar_table[GetDatabaseEncoding()].mb2wchar_with_len(
		reinterpret_cast<const unsigned char *>(from), to, static_cast<int>(strlen(from)));
}

int
vq_mb2wchar_with_len(const char *from, vq_wchar *to, int len)
{
	return vq_wchar_table[GetDatabaseEncoding()].mb2wchar_with_len(
		reinterpret_cast<const unsigned char *>(from), to, len);
}

int
vq_wchar2mb(const vq_wchar *from, char *to)
{
	return vq_wchar_table[GetDatabaseEncoding()].wchar2mb_with_len(
		from, reinterpret_cast<unsigned char *>(to), static_cast<int>(vq_wchar_strlen(from)));
}

int
vq_wchar2mb_with_len(const vq_wchar *from, char *to, int len)
{
	return vq_wchar_table[GetDatabaseEncoding()].wchar2mb_with_len(
		from, reinterpret_cast<unsigned char *>(to), len);
}

int
vq_mblen(const char *mbstr)
{
	return vq_wchar_table[GetDatabaseEncoding()].mblen(reinterpret_cast<const unsigned char *>(mbstr));
}

int
vq_dsplen(const char *mbstr)
{
	return vq_wchar_table[GetDatabaseEncoding()].dsplen(reinterpret_cast<const unsigned char *>(mbstr));
}

int
vq_mbstrlen(const char *mbstr)
{
	if (vq_database_encoding_max_length() == 1)
		return static_cast<int>(strlen(mbstr));

	int			len = 0;

	while (*mbstr != '\0')
	{
		mbstr += vq_mblen(mbstr);
		len++;
	}
	return len;
}

int
vq_mbstrlen_with_len(const char *mbstr, int limit)
{
	if (vq_database_encoding_max_length() == 1)
		return limit;

	int			len = 0;

	while (limit > 0 && *mbstr != '\0')
	{
		int			l = vq_mblen(mbstr);

		limit -= l;
		mbstr += l;
		len++;
	}
	return len;
}

/* Bytes before the first NUL within min(len, limit). */
static int
cliplen(const char *str, int len, int limit)
{
	int			l = 0;

	len = Min(len, limit);
	while (l < len && str[l] != '\0')
		l++;
	return l;
}

int
vq_encoding_mbcliplen(int encoding, const char *mbstr, int len, int limit)
{
	if (vq_encoding_max_length(encoding) == 1)
		return cliplen(mbstr, len, limit);

	mblen_converter mblen_fn = vq_wchar_table[encoding].mblen;
	int			clen = 0;

	while (len > 0 && *mbstr != '\0')
	{
		int			l = mblen_fn(reinterpret_cast<const unsigned char *>(mbstr));

		if (clen + l > limit)
			break;
		clen += l;
		if (clen == limit)
			break;
		len -= l;
		mbstr += l;
	}
	return clen;
}

int
vq_mbcliplen(const char *mbstr, int len, int limit)
{
	return vq_encoding_mbcliplen(GetDatabaseEncoding(), mbstr, len, limit);
}

int
vq_mbcharcliplen(const char *mbstr, int len, int limit)
{
	if (vq_database_encoding_max_length() == 1)
		return cliplen(mbstr, len, limit);

	int			clen = 0;
	int			nch = 0;

	while (len > 0 && *mbstr != '\0')
	{
		int			l = vq_mblen(mbstr);

		nch++;
		if (nch > limit)
			break;
		clen += l;
		len -= l;
		mbstr += l;
	}
	return clen;
}

int
vq_get_client_encoding(void)
{
	return ClientEncoding->encoding;
}

const char *
vq_get_client_encoding_name(void)
{
	return ClientEncoding->name;
}

int
PrepareClientEncoding(int encoding)
{
	if (!VQ_VALID_FE_ENCODING(encoding))
		return -1;

	/* Before start-up completes nothing can be looked up: the value is only checked. */
	if (!backend_startup_complete)
		return 0;

	int			current_server_encoding = GetDatabaseEncoding();

	if (current_server_encoding == encoding ||
		current_server_encoding == VQ_SQL_ASCII || encoding == VQ_SQL_ASCII)
		return 0;

	if (IsTransactionState())
	{
		Oid			to_server_proc = FindDefaultConversionProc(encoding, current_server_encoding);
		Oid			to_client_proc = FindDefaultConversionProc(current_server_encoding, encoding);

		if (to_server_proc == 0 || to_client_proc == 0)
			return -1;

		/*
		 * Older entries for the same pair stay: one of them may be the
		 * current one until SetClientEncoding switches.
		 */
		auto	   *entry = static_cast<ConversionCacheEntry *>(
			MemoryContextAlloc(TopMemoryContext, sizeof(ConversionCacheEntry)));

		entry->s_encoding = current_server_encoding;
		entry->c_encoding = encoding;
		fmgr_info_cxt(to_server_proc, &entry->to_server_info, TopMemoryContext);
		fmgr_info_cxt(to_client_proc, &entry->to_client_info, TopMemoryContext);
		entry->next = ConvProcList;
		ConvProcList = entry;
		return 0;
	}

	/* Outside a transaction only what is cached already can be used. */
	for (ConversionCacheEntry *entry = ConvProcList; entry != nullptr; entry = entry->next)
		if (entry->s_encoding == current_server_encoding && entry->c_encoding == encoding)
			return 0;
	return -1;
}

int
SetClientEncoding(int encoding)
{
	if (!VQ_VALID_FE_ENCODING(encoding))
		return -1;

	if (!backend_startup_complete)
	{
		pending_client_encoding = encoding;
		return 0;
	}

	int			current_server_encoding = GetDatabaseEncoding();

	if (current_server_encoding == encoding ||
		current_server_encoding == VQ_SQL_ASCII || encoding == VQ_SQL_ASCII)
	{
		ClientEncoding = &vq_enc2name_tbl[encoding];
		ToServerConvProc = nullptr;
		ToClientConvProc = nullptr;
		return 0;
	}

	/* The newest entry for the pair becomes current; older ones for it go. */
	bool		found = false;
	ConversionCacheEntry **link = &ConvProcList;

	while (*link != nullptr)
	{
		ConversionCacheEntry *entry = *link;

		if (entry->s_encoding == current_server_encoding && entry->c_encoding == encoding)
		{
			if (!found)
			{
				ClientEncoding = &vq_enc2name_tbl[encoding];
				ToServerConvProc = &entry->to_server_info;
				ToClientConvProc = &entry->to_client_info;
				found = true;
			}
			else
			{
				*link = entry->next;
				pfree(entry);
				continue;
			}
		}
		link = &entry->next;
	}
	return found ? 0 : -1;
}

void
InitializeClientEncoding(void)
{
	Assert(!backend_startup_complete);
	backend_startup_complete = true;

	if (PrepareClientEncoding(pending_client_encoding) < 0 ||
		SetClientEncoding(pending_client_encoding) < 0)
		ereport(FATAL,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("conversion between %s and %s is not supported",
						vq_enc2name_tbl[pending_client_encoding].name,
						GetDatabaseEncodingName())));
}

/* The error of a conversion that does not exist. */
vq_attribute_noreturn static void
report_unsupported_conversion(int src_encoding, int dest_encoding)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("conversion between %s and %s is not supported",
					vq_encoding_to_char(src_encoding), vq_encoding_to_char(dest_encoding))));
	__builtin_unreachable();
}

static void
check_conversion_length(int len)
{
	if (len >= kMaxConversionLength)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("out of memory"),
				 errdetail("String of %d bytes is too long for encoding conversion.", len)));
}

/*
 * The conversion by the default procedure for (src, dest).  Where none can
 * be found, `required` makes that the "not supported" error; otherwise the
 * input comes back (the caller keeps the text as it is).
 */
static unsigned char *
convert_by_default_proc(unsigned char *src, int len, int src_encoding, int dest_encoding,
						bool required)
{
	if (len <= 0 || src_encoding == dest_encoding ||
		src_encoding == VQ_SQL_ASCII || dest_encoding == VQ_SQL_ASCII)
		return src;

	if (!IsTransactionState())
	{
		if (required)
			report_unsupported_conversion(src_encoding, dest_encoding);
		return src;
	}

	Oid			proc = FindDefaultConversionProc(src_encoding, dest_encoding);

	if (proc == 0)
	{
		if (required)
			report_unsupported_conversion(src_encoding, dest_encoding);
		ereport(LOG,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("default conversion function for encoding \"%s\" to \"%s\" does not exist",
						vq_encoding_to_char(src_encoding), vq_encoding_to_char(dest_encoding))));
		return src;
	}

	/* The row of the procedure may have gone since the conversion was made. */
	if (!SearchSysCacheExists(FunctionByOid, ObjectIdGetDatum(proc)))
	{
		elog(LOG, "cache lookup failed for function %u", proc);
		if (required)
			report_unsupported_conversion(src_encoding, dest_encoding);
		return src;
	}

	check_conversion_length(len);

	auto	   *result = static_cast<unsigned char *>(palloc(static_cast<Size>(len) * MAX_CONVERSION_GROWTH + 1));

	(void) OidFunctionCall5Coll(proc, InvalidOid, Int32GetDatum(src_encoding),
								Int32GetDatum(dest_encoding), CStringGetDatum(reinterpret_cast<char *>(src)),
								CStringGetDatum(reinterpret_cast<char *>(result)), Int32GetDatum(len));
	return result;
}

unsigned char *
vq_do_encoding_conversion(unsigned char *src, int len, int src_encoding, int dest_encoding)
{
	return convert_by_default_proc(src, len, src_encoding, dest_encoding, false);
}

/* Converts with the cached procedure of the client encoding. */
static char *
perform_default_encoding_conversion(const char *src, int len, bool is_client_to_server)
{
	FunctionLookupInfo *flinfo;
	int			src_encoding;
	int			dest_encoding;

	if (is_client_to_server)
	{
		src_encoding = ClientEncoding->encoding;
		dest_encoding = DatabaseEncoding->encoding;
		flinfo = ToServerConvProc;
	}
	else
	{
		src_encoding = DatabaseEncoding->encoding;
		dest_encoding = ClientEncoding->encoding;
		flinfo = ToClientConvProc;
	}
	if (flinfo == nullptr)
		return const_cast<char *>(src);

	check_conversion_length(len);

	char	   *result = static_cast<char *>(palloc(static_cast<Size>(len) * MAX_CONVERSION_GROWTH + 1));

	(void) FunctionCall5Coll(flinfo, InvalidOid, Int32GetDatum(src_encoding),
							 Int32GetDatum(dest_encoding), CStringGetDatum(src),
							 CStringGetDatum(result), Int32GetDatum(len));
	return result;
}

char *
vq_any_to_server(const char *s, int len, int encoding)
{
	if (len <= 0)
		return const_cast<char *>(s);

	int			db_encoding = DatabaseEncoding->encoding;

	if (encoding == db_encoding || encoding == VQ_SQL_ASCII)
	{
		(void) vq_verify_mbstr(db_encoding, s, len, false);
		return const_cast<char *>(s);
	}

	if (db_encoding == VQ_SQL_ASCII)
	{
		/* A database without an encoding takes what it can check. */
		if (VQ_VALID_BE_ENCODING(encoding))
			(void) vq_verify_mbstr(encoding, s, len, false);
		else
		{
			for (int i = 0; i < len; i++)
			{
				if (s[i] == '\0' || IS_HIGHBIT_SET(s[i]))
					ereport(ERROR,
							(errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
							 errmsg("invalid byte value for encoding \"%s\": 0x%02x",
									vq_enc2name_tbl[VQ_SQL_ASCII].name,
									static_cast<unsigned char>(s[i]))));
			}
		}
		return const_cast<char *>(s);
	}

	if (ClientEncoding->encoding == encoding)
	{
		/* A client whose pair has no procedures cached was refused when it was set. */
		return perform_default_encoding_conversion(s, len, true);
	}

	/* The conversion procedures check their input themselves. */
	return reinterpret_cast<char *>(convert_by_default_proc(
		reinterpret_cast<unsigned char *>(const_cast<char *>(s)), len, encoding, db_encoding, true));
}

char *
vq_client_to_server(const char *s, int len)
{
	return vq_any_to_server(s, len, ClientEncoding->encoding);
}

char *
vq_server_to_any(const char *s, int len, int encoding)
{
	int			db_encoding = DatabaseEncoding->encoding;

	if (len <= 0 || encoding == db_encoding || encoding == VQ_SQL_ASCII ||
		db_encoding == VQ_SQL_ASCII)
		return const_cast<char *>(s);	/* taken as valid */

	if (ClientEncoding->encoding == encoding)
		return perform_default_encoding_conversion(s, len, false);

	return reinterpret_cast<char *>(vq_do_encoding_conversion(
		reinterpret_cast<unsigned char *>(const_cast<char *>(s)), len, db_encoding, encoding));
}

char *
vq_server_to_client(const char *s, int len)
{
	return vq_server_to_any(s, len, ClientEncoding->encoding);
}

char *
vq_convert_bytes(const char *src, int len, const char *src_encoding_name,
				 const char *dest_encoding_name, int *result_len)
{
	int			src_encoding = vq_char_to_encoding(src_encoding_name);
	int			dest_encoding = vq_char_to_encoding(dest_encoding_name);

	if (src_encoding < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid source encoding name \"%s\"", src_encoding_name)));
	if (dest_encoding < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid destination encoding name \"%s\"", dest_encoding_name)));

	(void) vq_verify_mbstr(src_encoding, src, len, false);

	auto	   *converted = convert_by_default_proc(
		reinterpret_cast<unsigned char *>(const_cast<char *>(src)), len, src_encoding,
		dest_encoding, true);
	int			n = len;

	if (reinterpret_cast<const char *>(converted) != src)
		n = static_cast<int>(strlen(reinterpret_cast<char *>(converted)));

	char	   *result = static_cast<char *>(palloc(static_cast<Size>(n) + 1));

	memcpy(result, converted, n);
	result[n] = '\0';
	if (reinterpret_cast<const char *>(converted) != src)
		pfree(converted);
	*result_len = n;
	return result;
}

int
vq_length_in_encoding(const char *src, int len, const char *encoding_name)
{
	int			encoding = vq_char_to_encoding(encoding_name);

	if (encoding < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid encoding name \"%s\"", encoding_name)));
	return vq_verify_mbstr_len(encoding, src, len, false);
}

/* The SQL-callable functions (built-in function table). */

/* The bytes and length of a byte-string or text argument. */
static const char *
varlena_bytes(FunctionCallFrame *fcinfo, int n, int *len)
{
	struct varlena *v = VQ_GETARG_VARLENA_P(n);

	*len = static_cast<int>(VARSIZE(v) - VARHDRSZ);
	return VARDATA(v);
}

/* A new byte string (or text) holding len bytes. */
static Datum
bytes_to_varlena(const char *bytes, int len)
{
	auto	   *v = static_cast<struct varlena *>(palloc(static_cast<Size>(len) + VARHDRSZ));

	SET_VARSIZE(v, static_cast<Size>(len) + VARHDRSZ);
	memcpy(VARDATA(v), bytes, len);
	return PointerGetDatum(v);
}

/* A name argument: NAMEDATALEN bytes, NUL-terminated. */
static const char *
name_arg(FunctionCallFrame *fcinfo, int n)
{
	return static_cast<const char *>(VQ_GETARG_POINTER(n));
}

Datum
VQ_char_to_encoding(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(vq_char_to_encoding(name_arg(fcinfo, 0)));
}

/* An encoding name as a name value (the name type's input cuts it to 63 bytes). */
static Datum
encoding_name_datum(const char *name)
{
	return DirectFunctionCall1(namein, CStringGetDatum(name));
}

Datum
VQ_encoding_to_char(VQ_FUNCTION_ARGS)
{
	return encoding_name_datum(vq_encoding_to_char(VQ_GETARG_INT32(0)));
}

Datum
getdatabaseencoding(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	return encoding_name_datum(GetDatabaseEncodingName());
}

Datum
vq_client_encoding(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	return encoding_name_datum(vq_get_client_encoding_name());
}

Datum
vq_encoding_max_length_sql(VQ_FUNCTION_ARGS)
{
	int			encoding = VQ_GETARG_INT32(0);

	if (!VQ_VALID_ENCODING(encoding))
		VQ_RETURN_NULL();
	VQ_RETURN_INT32(vq_wchar_table[encoding].maxmblen);
}

Datum
length_in_encoding(VQ_FUNCTION_ARGS)
{
	int			len;
	const char *bytes = varlena_bytes(fcinfo, 0, &len);

	VQ_RETURN_INT32(vq_length_in_encoding(bytes, len, name_arg(fcinfo, 1)));
}

/* vq_convert(bytes, source, destination) and the two forms with the database encoding. */
static Datum
convert_varlena(FunctionCallFrame *fcinfo, const char *src_name, const char *dest_name)
{
	int			len;
	const char *bytes = varlena_bytes(fcinfo, 0, &len);
	int			result_len;
	char	   *converted = vq_convert_bytes(bytes, len, src_name, dest_name, &result_len);
	Datum		result = bytes_to_varlena(converted, result_len);

	pfree(converted);
	return result;
}

Datum
vq_convert(VQ_FUNCTION_ARGS)
{
	return convert_varlena(fcinfo, name_arg(fcinfo, 1), name_arg(fcinfo, 2));
}

Datum
vq_convert_to(VQ_FUNCTION_ARGS)
{
	return convert_varlena(fcinfo, GetDatabaseEncodingName(), name_arg(fcinfo, 1));
}

Datum
vq_convert_from(VQ_FUNCTION_ARGS)
{
	return convert_varlena(fcinfo, name_arg(fcinfo, 1), GetDatabaseEncodingName());
}
