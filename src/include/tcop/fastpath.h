/*
 * fastpath.h
 *	  The fast-path function call: a client calls one function by OID with
 *	  arguments in text or binary form and gets its result back in a 'V'
 *	  message, without SQL.
 */
#ifndef VQ_TCOP_FASTPATH_H
#define VQ_TCOP_FASTPATH_H

#include "fmgr.h"
#include "lib/stringinfo.h"

/* What a call needs to know of its function; funcid is set last, once the rest is filled. */
struct FastPathCallInfo
{
	Oid			funcid;
	FunctionLookupInfo flinfo;
	Oid			namespace_oid;
	Oid			rettype;
	Oid			argtypes[FUNC_MAX_ARGS];
	char		fname[NAMEDATALEN];
};

/*
 * Reads a protocol-2 function-call body from the client into buf, in the
 * layout of the message (the leading string with its zero byte, the
 * function OID, the argument count, each argument's length word and
 * bytes), so that HandleFunctionRequest parses it like a framed body.
 * Returns 0, or -1 at end of input.  A length below -1 is FATAL: the
 * message cannot be skipped.
 */
extern int	GetOldFunctionMessage(StringInfo buf);

/*
 * Runs the call in msgBuf (the body of an 'F' message) and queues its
 * 'V' result; returns 0.  The caller runs it inside a transaction command.
 */
extern int	HandleFunctionRequest(StringInfo msgBuf);

#endif							/* VQ_TCOP_FASTPATH_H */
