/*
 * dropcmds.cpp
 *	  DROP of objects that are not relations: every name is resolved and
 *	  locked first, a missing one under IF EXISTS only noticed, ownership
 *	  checked, and then everything goes in one pass of the dependency walk,
 *	  so that a statement drops all of its objects or none.
 *
 * Relations are dropped by RemoveRelations (tablecmds.cpp).
 */
#include "vortaq.h"

#include "commands/defrem.h"

#include "access/heapam.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_type.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

/* What fills a skipping notice's %s, from the statement's name and argument lists. */
enum class SkipNoticeArgs
{
	Name,				/* the one name */
	DottedName,			/* the qualified name, dotted */
	TypeName,			/* the name as a type name */
	NameAndArgTypes,	/* the dotted name, then the argument types */
	CastTypes,			/* the source type, then the target type */
	NameAndMethod,		/* the dotted name, then the access method */
	NameOnRelation,		/* the last name part, then the parts before it, dotted */
};

struct SkipNotice
{
	SqlObjectType objtype;
	SkipNoticeArgs args;
	const char *message;
};

constexpr SkipNotice kSkipNotices[] = {
	{OBJECT_AGGREGATE, SkipNoticeArgs::NameAndArgTypes, gettext_noop("aggregate %s(%s) does not exist, skipping")},
	{OBJECT_CAST, SkipNoticeArgs::CastTypes, gettext_noop("cast from type %s to type %s does not exist, skipping")},
	{OBJECT_COLLATION, SkipNoticeArgs::DottedName, gettext_noop("collation \"%s\" does not exist, skipping")},
	{OBJECT_CONVERSION, SkipNoticeArgs::DottedName, gettext_noop("conversion \"%s\" does not exist, skipping")},
	{OBJECT_TYPE, SkipNoticeArgs::TypeName, gettext_noop("type \"%s\" does not exist, skipping")},
	{OBJECT_DOMAIN, SkipNoticeArgs::TypeName, gettext_noop("type \"%s\" does not exist, skipping")},
	{OBJECT_EVENT_TRIGGER, SkipNoticeArgs::Name, gettext_noop("event trigger \"%s\" does not exist, skipping")},
	{OBJECT_EXTENSION, SkipNoticeArgs::Name, gettext_noop("extension \"%s\" does not exist, skipping")},
	{OBJECT_FDW, SkipNoticeArgs::Name, gettext_noop("foreign-data wrapper \"%s\" does not exist, skipping")},
	{OBJECT_FOREIGN_SERVER, SkipNoticeArgs::Name, gettext_noop("server \"%s\" does not exist, skipping")},
	{OBJECT_FUNCTION, SkipNoticeArgs::NameAndArgTypes, gettext_noop("function %s(%s) does not exist, skipping")},
	{OBJECT_LANGUAGE, SkipNoticeArgs::Name, gettext_noop("language \"%s\" does not exist, skipping")},
	{OBJECT_OPCLASS, SkipNoticeArgs::NameAndMethod,
	 gettext_noop("operator class \"%s\" does not exist for access method \"%s\", skipping")},
	{OBJECT_OPERATOR, SkipNoticeArgs::DottedName, gettext_noop("operator %s does not exist, skipping")},
	{OBJECT_OPFAMILY, SkipNoticeArgs::NameAndMethod,
	 gettext_noop("operator family \"%s\" does not exist for access method \"%s\", skipping")},
	{OBJECT_RULE, SkipNoticeArgs::NameOnRelation, gettext_noop("rule \"%s\" for relation \"%s\" does not exist, skipping")},
	{OBJECT_SCHEMA, SkipNoticeArgs::Name, gettext_noop("schema \"%s\" does not exist, skipping")},
	{OBJECT_TRIGGER, SkipNoticeArgs::NameOnRelation,
	 gettext_noop("trigger \"%s\" for table \"%s\" does not exist, skipping")},
	{OBJECT_TSCONFIGURATION, SkipNoticeArgs::DottedName,
	 gettext_noop("text search configuration \"%s\" does not exist, skipping")},
	{OBJECT_TSDICTIONARY, SkipNoticeArgs::DottedName,
	 gettext_noop("text search dictionary \"%s\" does not exist, skipping")},
	{OBJECT_TSPARSER, SkipNoticeArgs::DottedName, gettext_noop("text search parser \"%s\" does not exist, skipping")},
	{OBJECT_TSTEMPLATE, SkipNoticeArgs::DottedName,
	 gettext_noop("text search template \"%s\" does not exist, skipping")},
};

const TypeName *
first_type_name(List *names)
{
	return static_cast<const TypeName *>(lfirst(list_head(names)));
}

/* The name list without its last element. */
List *
leading_names(List *objname)
{
	return list_truncate(list_copy(objname), list_length(objname) - 1);
}

const char *
last_name_part(List *objname)
{
	return strVal(list_nth(objname, list_length(objname) - 1));
}

/* Sends the NOTICE that a DROP ... IF EXISTS gives for an object it did not find. */
void
does_not_exist_skipping(SqlObjectType objtype, List *objname, List *objargs)
{
	for (const SkipNotice &notice : kSkipNotices)
	{
		if (notice.objtype != objtype)
			continue;

		const char *first = nullptr;
		const char *second = nullptr;

		switch (notice.args)
		{
			case SkipNoticeArgs::Name:
				first = strVal(lfirst(list_head(objname)));
				break;
			case SkipNoticeArgs::DottedName:
				first = NameListToString(objname);
				break;
			case SkipNoticeArgs::TypeName:
				first = TypeNameToString(makeTypeNameFromNameList(objname));
				break;
			case SkipNoticeArgs::NameAndArgTypes:
				first = NameListToString(objname);
				second = TypeNameListToString(objargs);
				break;
			case SkipNoticeArgs::CastTypes:
				first = TypeNameToString(first_type_name(objname));
				second = TypeNameToString(first_type_name(objargs));
				break;
			case SkipNoticeArgs::NameAndMethod:
				first = NameListToString(objname);
				second = strVal(lfirst(list_head(objargs)));
				break;
			case SkipNoticeArgs::NameOnRelation:
				first = last_name_part(objname);
				second = NameListToString(leading_names(objname));
				break;
		}
		ereport(NOTICE, (errmsg(notice.message, first, second)));
		return;
	}
	elog(ERROR, "unexpected object type (%d)", static_cast<int>(objtype));
}

/* DROP FUNCTION does not drop an aggregate. */
void
refuse_aggregate(Oid funcOid, List *objname)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcOid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for function %u", funcOid);

	bool		isnull;
	const bool	isagg = DatumGetBool(SysCacheGetAttr(FunctionByOid, tup, Anum_vq_proc_proisagg, &isnull));

	ReleaseSysCache(tup);
	if (isagg)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("\"%s\" is an aggregate function", NameListToString(objname)),
				 errhint("Use DROP AGGREGATE to drop aggregate functions.")));
}

}	/* namespace */

void
RemoveObjects(DropObjectsStmt *stmt)
{
	ObjectAddresses *objects = new_object_addresses();
	ListElement *cell;
	int			position = 0;

	foreach(cell, stmt->objects)
	{
		auto	   *objname = static_cast<List *>(lfirst(cell));
		List	   *objargs = stmt->arguments != NIL ? static_cast<List *>(list_nth(stmt->arguments, position)) : NIL;
		Relation	relation = nullptr;

		position++;

		const ObjectAddress address = get_object_address(stmt->object_type, objname, objargs, &relation,
														 AccessExclusiveLock, stmt->if_exists);

		if (!OidIsValid(address.objectId))
		{
			does_not_exist_skipping(stmt->object_type, objname, objargs);
			continue;
		}
		if (stmt->object_type == OBJECT_FUNCTION)
			refuse_aggregate(address.objectId, objname);

		/* The owner of the schema may drop what others own in it. */
		const Oid	namespaceId = get_object_namespace(&address);

		if (!OidIsValid(namespaceId) || !vq_namespace_ownercheck(namespaceId, GetUserId()))
			check_object_ownership(GetUserId(), stmt->object_type, address, objname, objargs, relation);

		/* The relation of a rule or trigger stays locked until the transaction ends. */
		if (relation != nullptr)
			relation_close(relation, NoLock);
		add_exact_object_address(&address, objects);
	}

	performMultipleDeletions(objects, stmt->drop_behaviour, 0);
	free_object_addresses(objects);
}
