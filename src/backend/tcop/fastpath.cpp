/*
 * fastpath.cpp
 *	  The fast-path function call ('F').
 *
 * A client names a function by OID and sends its arguments, each in text
 * or binary form; the function runs with the same privilege checks as a
 * call from SQL (USAGE on its schema, EXECUTE on itself) and its result
 * goes back in one 'V' message.  Under protocol 3 the body arrives framed;
 * under protocol 2 GetOldFunctionMessage reads it from the socket by its
 * structure first.  Every failure is an ordinary ERROR except a broken
 * protocol-2 length word, after which the input cannot be resynchronised.
 */
#include "vortaq.h"

#include <arpa/inet.h>

#include "access/xact.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_proc.h"
#include "libwq/session_io.h"
#include "libwq/message_format.h"
#include "mb/vq_wchar.h"
#include "port/vq_strings.h"
#include "miscadmin.h"
#include "tcop/fastpath.h"
#include "tcop/tcopprot.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

/* The "all" level of log_statement. */
constexpr int kLogStatementAll = 3;

static bool
new_protocol(void)
{
	return VQ_PROTOCOL_MAJOR(ClientProtocolVersion) >= 3;
}

/* Reads one 4-byte word from the client and appends it to buf; false at end of input. */
static bool
copy_word(StringInfo buf, uint32 *word)
{
	uint32		raw;

	if (wq_getbytes(reinterpret_cast<char *>(&raw), 4) != 0)
		return false;
	appendBinaryStringInfo(buf, reinterpret_cast<const char *>(&raw), 4);
	*word = ntohl(raw);
	return true;
}

int
GetOldFunctionMessage(StringInfo buf)
{
	uint32		word;

	/* The leading string, its zero byte included, then the function OID and the argument count. */
	if (wq_getstring(buf) != 0)
		return EOF;
	if (!copy_word(buf, &word))
		return EOF;
	if (!copy_word(buf, &word))
		return EOF;

	int32		nargs = static_cast<int32>(word);

	while (nargs-- > 0)
	{
		if (!copy_word(buf, &word))
			return EOF;

		const int32 argsize = static_cast<int32>(word);

		if (argsize < -1)
			ereport(FATAL,
					(errcode(ERRCODE_PROTOCOL_VIOLATION),
					 errmsg("invalid argument size %d in function call message", argsize)));
		if (argsize > 0)
		{
			enlargeStringInfo(buf, argsize);
			if (wq_getbytes(buf->data + buf->content_length, static_cast<size_t>(argsize)) != 0)
				return EOF;
			buf->content_length += argsize;
			buf->data[buf->content_length] = '\0';
		}
	}
	return 0;
}

/* Looks the function up for calling and copies what the call needs of its catalog row. */
static void
fetch_fp_info(Oid func_id, FastPathCallInfo *fip)
{
	memset(fip, 0, sizeof(*fip));

	/* The lookup for calling fails with its own error for an unknown function. */
	fmgr_info(func_id, &fip->flinfo);

	HeapTuple	func_htp = SearchSysCache(FunctionByOid, ObjectIdGetDatum(func_id));

	if (func_htp == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("function with OID %u does not exist", func_id)));

	const auto *pp = vq_row_fixed_part<FormData_vq_proc>(func_htp);

	if (pp->pronargs > FUNC_MAX_ARGS)
		elog(ERROR, "function %s has more than %d arguments", NameStr(pp->proname), FUNC_MAX_ARGS);

	fip->namespace_oid = pp->pronamespace;
	fip->rettype = pp->prorettype;
	memcpy(fip->argtypes, pp->proargtypes.values, sizeof(Oid) * static_cast<size_t>(pp->pronargs));
	strlcpy(fip->fname, NameStr(pp->proname), NAMEDATALEN);
	fip->funcid = func_id;
	ReleaseSysCache(func_htp);
}

/* The argument count of the message against the function's. */
static void
check_argument_count(int nargs, const FastPathCallInfo *fip)
{
	if (fip->flinfo.fn_nargs != nargs || nargs > FUNC_MAX_ARGS)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("function call message contains %d arguments but function requires %d",
						nargs, fip->flinfo.fn_nargs)));
}

/* Reads one argument's length word and bytes into abuf; true for the null marker (-1). */
static bool
read_argument(StringInfo msgBuf, StringInfo abuf)
{
	const int	argsize = static_cast<int32>(wq_getmsgint(msgBuf, 4));

	resetStringInfo(abuf);
	if (argsize == -1)
		return true;
	if (argsize < 0)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid argument size %d in function call message", argsize)));
	appendBinaryStringInfo(abuf, wq_getmsgbytes(msgBuf, argsize), argsize);
	return false;
}

/* An argument in binary form: the receive routine must take every byte. */
static Datum
receive_argument(Oid argtype, StringInfo abuf, bool argnull, int argno)
{
	Oid			typreceive;
	Oid			typioparam;

	getTypeBinaryInputInfo(argtype, &typreceive, &typioparam);

	Datum		value = OidReceiveFunctionCall(typreceive, argnull ? nullptr : abuf, typioparam, -1);

	if (!argnull && abuf->cursor != abuf->content_length)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
				 errmsg("incorrect binary data format in function argument %d", argno)));
	return value;
}

/* An argument in text form, converted from the client's encoding; the input routine runs for nulls too. */
static Datum
input_argument(Oid argtype, StringInfo abuf, bool argnull)
{
	Oid			typinput;
	Oid			typioparam;

	getTypeInputInfo(argtype, &typinput, &typioparam);

	char	   *pstring = argnull ? nullptr : vq_client_to_server(abuf->data, abuf->content_length);
	Datum		value = OidInputFunctionCall(typinput, pstring, typioparam, -1);

	if (pstring != nullptr && pstring != abuf->data)
		pfree(pstring);
	return value;
}

/* The arguments of a protocol-3 call and its result format code. */
static int16
parse_fcall_arguments(StringInfo msgBuf, const FastPathCallInfo *fip, FunctionCallFrame *fcinfo)
{
	const int	numAFormats = static_cast<int16>(wq_getmsgint(msgBuf, 2));
	int16	   *aformats = nullptr;

	if (numAFormats > 0)
	{
		aformats = palloc_array<int16>(numAFormats);
		for (int i = 0; i < numAFormats; i++)
			aformats[i] = static_cast<int16>(wq_getmsgint(msgBuf, 2));
	}

	const int	nargs = static_cast<int16>(wq_getmsgint(msgBuf, 2));

	check_argument_count(nargs, fip);
	fcinfo->nargs = static_cast<int16>(nargs);
	if (numAFormats > 1 && numAFormats != nargs)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("function call message contains %d argument formats but %d arguments",
						numAFormats, nargs)));

	StringInfoData abuf;

	initStringInfo(&abuf);
	for (int i = 0; i < nargs; i++)
	{
		const bool	argnull = read_argument(msgBuf, &abuf);
		const int16 aformat = numAFormats > 1 ? aformats[i] : (numAFormats > 0 ? aformats[0] : 0);

		if (aformat == 0)
			fcinfo->arg[i] = input_argument(fip->argtypes[i], &abuf, argnull);
		else if (aformat == 1)
			fcinfo->arg[i] = receive_argument(fip->argtypes[i], &abuf, argnull, i + 1);
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unsupported format code: %d", aformat)));
		fcinfo->argnull[i] = argnull;
	}
	return static_cast<int16>(wq_getmsgint(msgBuf, 2));
}

/* The arguments of a protocol-2 call: always binary, and so is the result. */
static int16
parse_fcall_arguments_20(StringInfo msgBuf, const FastPathCallInfo *fip, FunctionCallFrame *fcinfo)
{
	const int	nargs = static_cast<int32>(wq_getmsgint(msgBuf, 4));

	check_argument_count(nargs, fip);
	fcinfo->nargs = static_cast<int16>(nargs);

	StringInfoData abuf;

	initStringInfo(&abuf);
	for (int i = 0; i < nargs; i++)
	{
		const bool	argnull = read_argument(msgBuf, &abuf);

		fcinfo->arg[i] = receive_argument(fip->argtypes[i], &abuf, argnull, i + 1);
		fcinfo->argnull[i] = argnull;
	}
	return 1;
}

/* Queues the 'V' message with the call's result. */
static void
SendFunctionResult(Datum retval, bool isnull, Oid rettype, int16 format)
{
	const bool	newstyle = new_protocol();
	StringInfoData buf;

	wq_beginmessage(&buf, 'V');
	if (isnull)
	{
		if (newstyle)
			wq_sendint(&buf, -1, 4);
	}
	else
	{
		if (!newstyle)
			wq_sendbyte(&buf, 'G');
		if (format == 0)
		{
			Oid			typoutput;
			bool		typisvarlena;

			getTypeOutputInfo(rettype, &typoutput, &typisvarlena);

			char	   *outputstr = OidOutputFunctionCall(typoutput, retval);

			wq_sendcountedtext(&buf, outputstr, static_cast<int>(strlen(outputstr)), false);
			pfree(outputstr);
		}
		else if (format == 1)
		{
			Oid			typsend;
			bool		typisvarlena;

			getTypeBinaryOutputInfo(rettype, &typsend, &typisvarlena);

			bytea	   *outputbytes = OidSendFunctionCall(typsend, retval);
			const int	nbytes = static_cast<int>(VARSIZE(outputbytes) - VARHDRSZ);

			wq_sendint(&buf, nbytes, 4);
			wq_sendbytes(&buf, VARDATA(outputbytes), nbytes);
			pfree(outputbytes);
		}
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unsupported format code: %d", format)));
	}
	if (!newstyle)
		wq_sendbyte(&buf, '0');
	wq_endmessage(&buf);
}

/* USAGE on the function's schema and EXECUTE on the function, as a call from SQL needs. */
static void
check_call_rights(const FastPathCallInfo *fip)
{
	AclResult	aclresult = vq_namespace_aclcheck(fip->namespace_oid, GetUserId(), ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(fip->namespace_oid));
	if (object_access_hook != nullptr)
		(void) RunNamespaceSearchHook(fip->namespace_oid, true);

	aclresult = vq_proc_aclcheck(fip->funcid, GetUserId(), ACL_EXECUTE);
	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, get_func_name(fip->funcid));
	if (object_access_hook != nullptr)
		RunFunctionExecuteHook(fip->funcid);
}

int
HandleFunctionRequest(StringInfo msgBuf)
{
	/* Only COMMIT or ROLLBACK may follow a failure in a transaction block. */
	if (IsAbortedTransactionBlockState())
		ereport(ERROR,
				(errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
				 errmsg("current transaction is aborted, "
						"commands ignored until end of transaction block")));

	PushActiveSnapshot(GetTransactionSnapshot());

	if (!new_protocol())
		(void) wq_getmsgstring(msgBuf);

	FastPathCallInfo *fip = palloc_object<FastPathCallInfo>();

	fetch_fp_info(static_cast<Oid>(wq_getmsgint(msgBuf, 4)), fip);

	bool		was_logged = false;

	if (log_statement == kLogStatementAll)
	{
		ereport(LOG,
				(errmsg("fastpath function call: \"%s\" (OID %u)", fip->fname, fip->funcid)));
		was_logged = true;
	}

	check_call_rights(fip);

	FunctionCallFrame *fcinfo = palloc0_object<FunctionCallFrame>();

	InitFunctionCallFrame(fcinfo, &fip->flinfo, 0, InvalidOid, nullptr, nullptr);

	const int16 rformat = new_protocol() ? parse_fcall_arguments(msgBuf, fip, fcinfo)
		: parse_fcall_arguments_20(msgBuf, fip, fcinfo);

	wq_getmsgend(msgBuf);

	Datum		retval = 0;
	bool		callit = true;

	/* A strict function is not called for a null argument: its result is null. */
	if (fip->flinfo.fn_strict)
	{
		for (int i = 0; i < fcinfo->nargs; i++)
		{
			if (fcinfo->argnull[i])
			{
				callit = false;
				break;
			}
		}
	}
	if (callit)
		retval = FunctionCallInvoke(fcinfo);
	else
	{
		fcinfo->isnull = true;
		retval = 0;
	}

	InterruptCheck();

	SendFunctionResult(retval, fcinfo->isnull, fip->rettype, rformat);
	PopActiveSnapshot();

	log_duration_as_asked(was_logged, false, [&](const char *msec_str) {
		ereport(LOG,
				(errmsg("duration: %s ms  fastpath function call: \"%s\" (OID %u)",
						msec_str, fip->fname, fip->funcid)));
	});
	return 0;
}
