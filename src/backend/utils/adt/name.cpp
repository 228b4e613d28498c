/*
 * name.cpp
 *	  The name type: a 64-byte area holding a string of at most 63 bytes,
 *	  zero-padded, with input (cut at a character boundary), output, binary
 *	  forms, byte-wise comparisons, and the copy and compare helpers that
 *	  the catalogs use; current_user and session_user; and current_schema
 *	  and current_schemas, the search path as names.
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "libwq/message_format.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_rels.h"

/* A zero-filled name holding the first len bytes of s (len < NAMEDATALEN). */
static Name
make_name(const char *s, int len)
{
	Name		result = static_cast<Name>(palloc0(NAMEDATALEN));

	memcpy(NameStr(*result), s, len);
	return result;
}

Datum
namein(VQ_FUNCTION_ARGS)
{
	const char *s = VQ_GETARG_CSTRING(0);
	int			len = static_cast<int>(strlen(s));

	if (len >= NAMEDATALEN)
		len = vq_mbcliplen(s, len, NAMEDATALEN - 1);
	VQ_RETURN_NAME(make_name(s, len));
}

Datum
nameout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(pstrdup(NameStr(*VQ_GETARG_NAME(0))));
}

Datum
namerecv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	int			nbytes;
	char	   *str = wq_getmsgtext(buf, buf->content_length - buf->cursor, &nbytes);

	if (nbytes >= NAMEDATALEN)
		ereport(ERROR,
				(errcode(ERRCODE_NAME_TOO_LONG),
				 errmsg("identifier too long"),
				 errdetail("Identifier must be less than %d characters.", NAMEDATALEN)));

	Name		result = make_name(str, nbytes);

	pfree(str);
	VQ_RETURN_NAME(result);
}

Datum
namesend(VQ_FUNCTION_ARGS)
{
	const char *s = NameStr(*VQ_GETARG_NAME(0));
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendtext(&buf, s, static_cast<int>(strlen(s)));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

/* Byte order of at most NAMEDATALEN bytes, stopping at the terminator. */
static int
name_cmp(const NameData *a, const NameData *b)
{
	return strncmp(NameStr(*a), NameStr(*b), NAMEDATALEN);
}

#define NAME_CMP(fn, op) \
Datum \
fn(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(name_cmp(VQ_GETARG_NAME(0), VQ_GETARG_NAME(1)) op 0); \
}

NAME_CMP(nameeq, ==)
NAME_CMP(namene, !=)
NAME_CMP(namelt, <)
NAME_CMP(namele, <=)
NAME_CMP(namegt, >)
NAME_CMP(namege, >=)

int
namecpy(Name n1, const NameData *n2)
{
	if (n1 == nullptr || n2 == nullptr)
		return -1;
	strncpy(NameStr(*n1), NameStr(*n2), NAMEDATALEN);
	return 0;
}

int
namestrcpy(Name name, const char *str)
{
	if (name == nullptr || str == nullptr)
		return -1;
	strncpy(NameStr(*name), str, NAMEDATALEN);
	NameStr(*name)[NAMEDATALEN - 1] = '\0';
	return 0;
}

int
namestrcmp(Name name, const char *str)
{
	if (name == nullptr && str == nullptr)
		return 0;
	if (name == nullptr)
		return -1;
	if (str == nullptr)
		return 1;
	return strncmp(NameStr(*name), str, NAMEDATALEN);
}

/* The names of the current and the session role, as name values. */
Datum
current_user(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	return DirectFunctionCall1(namein, CStringGetDatum(GetUserNameFromId(GetUserId())));
}

Datum
session_user(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	return DirectFunctionCall1(namein, CStringGetDatum(GetUserNameFromId(GetSessionUserId())));
}

Datum
current_schema(VQ_FUNCTION_ARGS)
{
	List	   *search_path = fetch_search_path(false);
	char	   *nspname = search_path != NIL ? get_namespace_name(lfirst_oid(list_head(search_path))) : nullptr;

	list_free(search_path);
	/* An empty path, or a first schema dropped since the path was computed. */
	if (nspname == nullptr)
		VQ_RETURN_NULL();
	return DirectFunctionCall1(namein, CStringGetDatum(nspname));
}

Datum
current_schemas(VQ_FUNCTION_ARGS)
{
	List	   *search_path = fetch_search_path(VQ_GETARG_BOOL(0));
	Datum	   *names = palloc_array<Datum>(Max(list_length(search_path), 1));
	int			n = 0;
	ListElement *l;

	foreach(l, search_path)
	{
		char	   *nspname = get_namespace_name(lfirst_oid(l));

		/* A schema dropped since the path was computed is left out. */
		if (nspname)
			names[n++] = DirectFunctionCall1(namein, CStringGetDatum(nspname));
	}
	list_free(search_path);
	VQ_RETURN_POINTER(construct_array(names, n, type_oid::name, NAMEDATALEN, false, 'c'));
}
