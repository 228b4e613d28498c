/*
 * collationcmds.cpp
 *	  CREATE COLLATION and the name check of collations moved or renamed
 *	  into a schema.
 *
 * A new collation is always for the database's encoding, also when it is
 * copied FROM one made for another.  Its row is written before its locale
 * is opened: a locale name the operating system does not know fails the
 * command after the row exists, and the transaction's rollback takes the
 * row away.
 */
#include "vortaq.h"

#include "commands/defrem.h"

#include <cstring>

#include "access/htup.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_collation_writer.h"
#include "commands/dbcommands.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_rels.h"
#include "utils/syscache.h"
#include "utils/vq_locale.h"

namespace
{

/* The encoding of a collation usable with any encoding. */
constexpr int32 kAnyEncoding = -1;

[[noreturn]] void
conflicting_options_error()
{
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
	__builtin_unreachable();
}

/* The options of the statement; a repeated one replaces the earlier value. */
struct CollationOptions
{
	DefElem    *from = nullptr;
	DefElem    *locale = nullptr;
	DefElem    *lccollate = nullptr;
	DefElem    *lcctype = nullptr;
};

CollationOptions
read_options(List *parameters)
{
	struct Slot
	{
		const char *name;
		DefElem *CollationOptions::*member;
	};
	static constexpr Slot kSlots[] = {
		{"from", &CollationOptions::from},
		{"locale", &CollationOptions::locale},
		{"lc_collate", &CollationOptions::lccollate},
		{"lc_ctype", &CollationOptions::lcctype},
	};
	CollationOptions opts;
	ListElement *cell;

	foreach(cell, parameters)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));
		const Slot *found = nullptr;

		for (const Slot &slot : kSlots)
			if (vq_strcasecmp(defel->defname, slot.name) == 0)
				found = &slot;
		if (found == nullptr)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("collation attribute \"%s\" not recognized", defel->defname)));
		opts.*(found->member) = defel;
	}

	if (opts.locale != nullptr && (opts.lccollate != nullptr || opts.lcctype != nullptr))
		conflicting_options_error();
	if (opts.from != nullptr && (opts.locale != nullptr || opts.lccollate != nullptr || opts.lcctype != nullptr))
		conflicting_options_error();
	return opts;
}

bool
collation_in_schema(const char *collname, int32 encoding, Oid nspOid)
{
	NameData	name;

	namestrcpy(&name, collname);
	return SearchSysCacheExists(CollationByNameEncodingSchema, PointerGetDatum(&name), Int32GetDatum(encoding),
								ObjectIdGetDatum(nspOid));
}

}								/* namespace */

Oid
DefineCollation(List *names, List *parameters)
{
	char	   *collName = nullptr;
	const Oid	collNamespace = QualifiedNameGetCreationNamespace(names, &collName);
	const AclResult aclresult = vq_namespace_aclcheck(collNamespace, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(collNamespace));

	const CollationOptions opts = read_options(parameters);
	char	   *collcollate = nullptr;
	char	   *collctype = nullptr;

	if (opts.from != nullptr)
	{
		const Oid	collid = get_collation_oid(defGetQualifiedName(opts.from), false);
		HeapTuple	tp = SearchSysCache(CollationByOid, ObjectIdGetDatum(collid));

		if (tp == nullptr)
		{
			elog(ERROR, "cache lookup failed for collation %u", collid);
			__builtin_unreachable();
		}

		const auto *row = vq_row_fixed_part<FormData_vq_collation>(tp);

		collcollate = pstrdup(NameStr(row->collcollate));
		collctype = pstrdup(NameStr(row->collctype));
		ReleaseSysCache(tp);
	}
	if (opts.locale != nullptr)
	{
		collcollate = defGetString(opts.locale);
		collctype = defGetString(opts.locale);
	}
	if (opts.lccollate != nullptr)
		collcollate = defGetString(opts.lccollate);
	if (opts.lcctype != nullptr)
		collctype = defGetString(opts.lcctype);

	if (collcollate == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("parameter \"lc_collate\" must be specified")));
	if (collctype == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("parameter \"lc_ctype\" must be specified")));

	check_encoding_locale_matches(GetDatabaseEncoding(), collcollate, collctype);

	const Oid	newoid = CollationCreate(collName, collNamespace, GetUserId(), GetDatabaseEncoding(), collcollate,
										 collctype);

	/* Opened once now, so that a locale the system does not know fails here. */
	CommandCounterIncrement();
	(void) vq_newlocale_from_collation(newoid);
	return newoid;
}

void
IsThereCollationInNamespace(const char *collname, Oid nspOid)
{
	if (collation_in_schema(collname, GetDatabaseEncoding(), nspOid))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("collation \"%s\" for encoding \"%s\" already exists in schema \"%s\"", collname,
							   GetDatabaseEncodingName(), get_namespace_name(nspOid))));
	if (collation_in_schema(collname, kAnyEncoding, nspOid))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("collation \"%s\" already exists in schema \"%s\"", collname,
							   get_namespace_name(nspOid))));
}
