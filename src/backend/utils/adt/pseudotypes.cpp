/*
 * pseudotypes.cpp
 *	  Input and output routines of the pseudo-types: the types that may be
 *	  argument or result types of functions but never the type of a
 *	  column, and the catalog's stored node trees.
 *
 * Every type needs input and output routines in the catalog.  Most of
 * these refuse at once, so that no value of such a type can be typed in
 * or printed by accident; the input routines of the special function
 * kinds and of internal, opaque and shell types are not strict, so they
 * refuse a null as well.  cstring and void have real routines, and the
 * polymorphic anyarray, anyenum and anyrange print (and anyarray sends)
 * through the routines of the value's real type.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"

/* A refusing routine: its whole message is the literal given. */
#define VQ_REFUSE(routine, message) \
	Datum routine(VQ_FUNCTION_ARGS) \
	{ \
		(void) fcinfo; \
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg(message))); \
		__builtin_unreachable(); \
	}

VQ_REFUSE(any_in, "cannot accept a value of type any")
VQ_REFUSE(any_out, "cannot display a value of type any")
VQ_REFUSE(anyarray_in, "cannot accept a value of type anyarray")
VQ_REFUSE(anyarray_recv, "cannot accept a value of type anyarray")
VQ_REFUSE(anyenum_in, "cannot accept a value of type anyenum")
VQ_REFUSE(anyrange_in, "cannot accept a value of type anyrange")
VQ_REFUSE(trigger_in, "cannot accept a value of type trigger")
VQ_REFUSE(trigger_out, "cannot display a value of type trigger")
VQ_REFUSE(event_trigger_in, "cannot accept a value of type event_trigger")
VQ_REFUSE(event_trigger_out, "cannot display a value of type event_trigger")
VQ_REFUSE(language_handler_in, "cannot accept a value of type language_handler")
VQ_REFUSE(language_handler_out, "cannot display a value of type language_handler")
VQ_REFUSE(fdw_handler_in, "cannot accept a value of type fdw_handler")
VQ_REFUSE(fdw_handler_out, "cannot display a value of type fdw_handler")
VQ_REFUSE(internal_in, "cannot accept a value of type internal")
VQ_REFUSE(internal_out, "cannot display a value of type internal")
VQ_REFUSE(opaque_in, "cannot accept a value of type opaque")
VQ_REFUSE(opaque_out, "cannot display a value of type opaque")
VQ_REFUSE(anyelement_in, "cannot accept a value of type anyelement")
VQ_REFUSE(anyelement_out, "cannot display a value of type anyelement")
VQ_REFUSE(anynonarray_in, "cannot accept a value of type anynonarray")
VQ_REFUSE(anynonarray_out, "cannot display a value of type anynonarray")
VQ_REFUSE(shell_in, "cannot accept a value of a shell type")
VQ_REFUSE(shell_out, "cannot display a value of a shell type")
VQ_REFUSE(vq_node_tree_in, "cannot accept a value of type vq_node_tree")
VQ_REFUSE(vq_node_tree_recv, "cannot accept a value of type vq_node_tree")

Datum
cstring_in(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(pstrdup(VQ_GETARG_CSTRING(0)));
}

Datum
cstring_out(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(pstrdup(VQ_GETARG_CSTRING(0)));
}

/* The rest of the message, converted from the client encoding. */
Datum
cstring_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	int			nbytes;

	VQ_RETURN_CSTRING(wq_getmsgtext(buf, buf->content_length - buf->cursor, &nbytes));
}

Datum
cstring_send(VQ_FUNCTION_ARGS)
{
	const char *s = VQ_GETARG_CSTRING(0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendtext(&buf, s, static_cast<int>(strlen(s)));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

namespace
{

/*
 * A column of type anyarray (a statistics slot) is stored with int
 * alignment, while an array's elements are placed by their own alignment
 * measured from the array's start: an array of doubles or int8s read in
 * place from a spot that is not maximally aligned would have its elements
 * misplaced.  The argument becomes an aligned copy then.
 */
void
align_array_argument(FunctionCallFrame *fcinfo)
{
	struct varlena *plain = VQ_GETARG_VARLENA_P(0);

	if (reinterpret_cast<uintptr_t>(plain) % MAXIMUM_ALIGNOF != 0)
	{
		const Size	size = VARSIZE_ANY(plain);
		auto	   *aligned = static_cast<struct varlena *>(palloc(size));

		memcpy(aligned, plain, size);
		plain = aligned;
	}
	fcinfo->arg[0] = PointerGetDatum(plain);
}

}								/* namespace */

Datum
anyarray_out(VQ_FUNCTION_ARGS)
{
	align_array_argument(fcinfo);
	return array_out(fcinfo);
}

Datum
anyarray_send(VQ_FUNCTION_ARGS)
{
	align_array_argument(fcinfo);
	return array_send(fcinfo);
}

Datum
anyenum_out(VQ_FUNCTION_ARGS)
{
	return OidFunctionCall1(fn_oid::enum_out, VQ_GETARG_DATUM(0));
}

Datum
anyrange_out(VQ_FUNCTION_ARGS)
{
	return OidFunctionCall1(fn_oid::range_out, VQ_GETARG_DATUM(0));
}

Datum
void_in(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	VQ_RETURN_VOID();
}

Datum
void_out(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	VQ_RETURN_CSTRING(pstrdup(""));
}

/* Nothing is read: a void value has no bytes. */
Datum
void_recv(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	VQ_RETURN_VOID();
}

Datum
void_send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	(void) fcinfo;
	wq_begintypsend(&buf);
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

/* A stored node tree prints as its text. */
Datum
vq_node_tree_out(VQ_FUNCTION_ARGS)
{
	return textout(fcinfo);
}

Datum
vq_node_tree_send(VQ_FUNCTION_ARGS)
{
	return textsend(fcinfo);
}
