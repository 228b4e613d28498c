/*
 * objectaddress.cpp
 *	  Object addresses: the object a statement names by kind, name list and
 *	  argument list, found and locked so that the answer still holds once
 *	  the lock is granted; the ownership check of the generic commands
 *	  (comments, ALTER ... OWNER, ALTER ... SET SCHEMA); and the object
 *	  property table, which says per catalog where those commands find an
 *	  object's name, schema, owner and access list.
 *
 * The property table is data: the first row of a catalog wins, and the last
 * row found is remembered, since generic commands ask about one catalog many
 * times in a row.
 */
#include "vortaq.h"

#include "catalog/objectaddress.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/vq_authid.h"
#include "catalog/vq_class.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_constraint_lookup.h"
#include "catalog/vq_conversion.h"
#include "catalog/vq_database.h"
#include "catalog/vq_event_trigger.h"
#include "catalog/vq_extension.h"
#include "catalog/vq_foreign_data_wrapper.h"
#include "catalog/vq_foreign_server.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_language.h"
#include "catalog/vq_largeobject_metadata.h"
#include "catalog/vq_largeobject_rows.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_opfamily.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_rewrite.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_tablespace.h"
#include "catalog/vq_trigger.h"
#include "catalog/vq_ts_config.h"
#include "catalog/vq_ts_dict.h"
#include "catalog/vq_ts_parser.h"
#include "catalog/vq_ts_template.h"
#include "catalog/vq_type.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/proclang.h"
#include "commands/tablespace.h"
#include "commands/trigger.h"
#include "fmgr.h"
#include "foreign/foreign.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_type.h"
#include "rewrite/rewriteDefine.h"
#include "storage/lmgr.h"
#include "storage/sinval.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{

/* One row of the object property table. */
struct ObjectPropertyRow
{
	Oid			class_oid;		/* the catalog */
	Oid			oid_index;		/* its unique index on the row OID */
	int			oid_catcache;	/* its by-OID cache, or -1 */
	int			name_catcache;	/* its by-name cache, or -1 */
	AttrNumber	attnum_name;	/* 0: the catalog has no such column */
	AttrNumber	attnum_namespace;
	AttrNumber	attnum_owner;
	AttrNumber	attnum_acl;
	int32		acl_kind;		/* PrivilegeObjectKind, or -1 */
	bool		is_nsp_name_unique; /* name (with schema) identifies an object */
};

constexpr int kNoCache = -1;
constexpr int32 kNoAclKind = -1;

constexpr ObjectPropertyRow kObjectProperties[] = {
	{relation_oid::vq_cast, index_oid::vq_cast_oid_index, kNoCache, kNoCache, 0, 0, 0, 0, kNoAclKind, false},
	{relation_oid::vq_collation, index_oid::vq_collation_oid_index, CollationByOid, kNoCache,
	 Anum_vq_collation_collname, Anum_vq_collation_collnamespace, Anum_vq_collation_collowner, 0,
	 VQ_PRIVKIND_COLLATION, true},
	{relation_oid::vq_constraint, index_oid::vq_constraint_oid_index, ConstraintByOid, kNoCache,
	 Anum_vq_constraint_conname, Anum_vq_constraint_connamespace, 0, 0, kNoAclKind, false},
	{relation_oid::vq_conversion, index_oid::vq_conversion_oid_index, ConversionByOid, ConversionByNameSchema,
	 Anum_vq_conversion_conname, Anum_vq_conversion_connamespace, Anum_vq_conversion_conowner, 0,
	 VQ_PRIVKIND_CONVERSION, true},
	{relation_oid::vq_database, index_oid::vq_database_oid_index, DatabaseByOid, kNoCache,
	 Anum_vq_database_datname, 0, Anum_vq_database_datdba, Anum_vq_database_datacl, VQ_PRIVKIND_DATABASE,
	 true},
	{relation_oid::vq_extension, index_oid::vq_extension_oid_index, kNoCache, kNoCache,
	 Anum_vq_extension_extname, 0, Anum_vq_extension_extrole, 0, VQ_PRIVKIND_EXTENSION, true},
	{relation_oid::vq_foreign_data_wrapper, index_oid::vq_foreign_data_wrapper_oid_index,
	 ForeignDataWrapperByOid, ForeignDataWrapperByName, Anum_vq_foreign_data_wrapper_fdwname, 0,
	 Anum_vq_foreign_data_wrapper_fdwowner, Anum_vq_foreign_data_wrapper_fdwacl, VQ_PRIVKIND_FDW, true},
	{relation_oid::vq_foreign_server, index_oid::vq_foreign_server_oid_index, ForeignServerByOid,
	 ForeignServerByName, Anum_vq_foreign_server_srvname, 0, Anum_vq_foreign_server_srvowner,
	 Anum_vq_foreign_server_srvacl, VQ_PRIVKIND_FOREIGN_SERVER, true},
	{relation_oid::vq_proc, index_oid::vq_proc_oid_index, FunctionByOid, kNoCache, Anum_vq_proc_proname,
	 Anum_vq_proc_pronamespace, Anum_vq_proc_proowner, Anum_vq_proc_proacl, VQ_PRIVKIND_FUNCTION, false},
	{relation_oid::vq_language, index_oid::vq_language_oid_index, LanguageByOid, LanguageByName,
	 Anum_vq_language_lanname, 0, Anum_vq_language_lanowner, Anum_vq_language_lanacl, VQ_PRIVKIND_LANGUAGE,
	 true},
	{relation_oid::vq_largeobject_metadata, index_oid::vq_largeobject_metadata_oid_index, kNoCache, kNoCache,
	 0, 0, Anum_vq_largeobject_metadata_lomowner, Anum_vq_largeobject_metadata_lomacl,
	 VQ_PRIVKIND_LARGEOBJECT, false},
	{relation_oid::vq_opclass, index_oid::vq_opclass_oid_index, OperatorClassByOid, kNoCache,
	 Anum_vq_opclass_opcname, Anum_vq_opclass_opcnamespace, Anum_vq_opclass_opcowner, 0, VQ_PRIVKIND_OPCLASS,
	 true},
	{relation_oid::vq_operator, index_oid::vq_operator_oid_index, OperatorByOid, kNoCache,
	 Anum_vq_operator_oprname, Anum_vq_operator_oprnamespace, Anum_vq_operator_oprowner, 0,
	 VQ_PRIVKIND_OPERATOR, false},
	{relation_oid::vq_opfamily, index_oid::vq_opfamily_oid_index, OperatorFamilyByOid, kNoCache,
	 Anum_vq_opfamily_opfname, Anum_vq_opfamily_opfnamespace, Anum_vq_opfamily_opfowner, 0,
	 VQ_PRIVKIND_OPFAMILY, true},
	{relation_oid::vq_authid, index_oid::vq_authid_oid_index, RoleByOid, RoleByName, Anum_vq_authid_rolname,
	 0, 0, 0, kNoAclKind, true},
	{relation_oid::vq_rewrite, index_oid::vq_rewrite_oid_index, kNoCache, kNoCache, Anum_vq_rewrite_rulename,
	 0, 0, 0, kNoAclKind, false},
	{relation_oid::vq_namespace, index_oid::vq_namespace_oid_index, SchemaByOid, SchemaByName,
	 Anum_vq_namespace_nspname, 0, Anum_vq_namespace_nspowner, Anum_vq_namespace_nspacl,
	 VQ_PRIVKIND_NAMESPACE, true},
	{relation_oid::vq_class, index_oid::vq_class_oid_index, RelationByOid, RelationByNameSchema,
	 Anum_vq_class_relname, Anum_vq_class_relnamespace, Anum_vq_class_relowner, Anum_vq_class_relacl,
	 VQ_PRIVKIND_RELATION, true},
	{relation_oid::vq_tablespace, index_oid::vq_tablespace_oid_index, TablespaceByOid, kNoCache,
	 Anum_vq_tablespace_spcname, 0, Anum_vq_tablespace_spcowner, Anum_vq_tablespace_spcacl,
	 VQ_PRIVKIND_TABLESPACE, true},
	{relation_oid::vq_trigger, index_oid::vq_trigger_oid_index, kNoCache, kNoCache, Anum_vq_trigger_tgname, 0,
	 0, 0, kNoAclKind, false},
	{relation_oid::vq_event_trigger, index_oid::vq_event_trigger_oid_index, EventTriggerByOid,
	 EventTriggerByName, Anum_vq_event_trigger_evtname, 0, Anum_vq_event_trigger_evtowner, 0,
	 VQ_PRIVKIND_EVENT_TRIGGER, true},
	{relation_oid::vq_ts_config, index_oid::vq_ts_config_oid_index, TextSearchConfigByOid,
	 TextSearchConfigByNameSchema, Anum_vq_ts_config_cfgname, Anum_vq_ts_config_cfgnamespace,
	 Anum_vq_ts_config_cfgowner, 0, VQ_PRIVKIND_TSCONFIGURATION, true},
	{relation_oid::vq_ts_dict, index_oid::vq_ts_dict_oid_index, TextSearchDictionaryByOid,
	 TextSearchDictionaryByNameSchema, Anum_vq_ts_dict_dictname, Anum_vq_ts_dict_dictnamespace,
	 Anum_vq_ts_dict_dictowner, 0, VQ_PRIVKIND_TSDICTIONARY, true},
	{relation_oid::vq_ts_parser, index_oid::vq_ts_parser_oid_index, TextSearchParserByOid,
	 TextSearchParserByNameSchema, Anum_vq_ts_parser_prsname, Anum_vq_ts_parser_prsnamespace, 0, 0,
	 kNoAclKind, true},
	{relation_oid::vq_ts_template, index_oid::vq_ts_template_oid_index, TextSearchTemplateByOid,
	 TextSearchTemplateByNameSchema, Anum_vq_ts_template_tmplname, Anum_vq_ts_template_tmplnamespace, 0, 0,
	 kNoAclKind, true},
	{relation_oid::vq_type, index_oid::vq_type_oid_index, TypeByOid, TypeByNameSchema, Anum_vq_type_typname,
	 Anum_vq_type_typnamespace, Anum_vq_type_typowner, Anum_vq_type_typacl, VQ_PRIVKIND_TYPE, true},
};
static_assert(lengthof(kObjectProperties) == 26, "the object property table has 26 rows");

/* The row of the catalog, or null. */
const ObjectPropertyRow *
find_object_property(Oid class_id)
{
	static const ObjectPropertyRow *last = nullptr;

	if (last != nullptr && last->class_oid == class_id)
		return last;
	for (const ObjectPropertyRow &row : kObjectProperties)
	{
		if (row.class_oid == class_id)
		{
			last = &row;
			return last;
		}
	}
	return nullptr;
}

const ObjectPropertyRow &
get_object_property_data(Oid class_id)
{
	const ObjectPropertyRow *row = find_object_property(class_id);

	if (row == nullptr)
		elog(ERROR, "unrecognized class id: %u", class_id);
	return *row;
}

ObjectAddress
make_address(Oid classId, Oid objectId, int32 subId = 0)
{
	return ObjectAddress{classId, objectId, subId};
}

/* The name list without its last element: the relation of a column, constraint, rule or trigger. */
List *
leading_names(List *objname)
{
	return list_truncate(list_copy(objname), list_length(objname) - 1);
}

const char *
last_name(List *objname)
{
	return strVal(lfirst(list_tail(objname)));
}

/* The relation kind a statement object kind requires, with its message. */
struct RelationKindRule
{
	SqlObjectType objtype;
	char		relkind;
	const char *message;
};

constexpr RelationKindRule kRelationKinds[] = {
	{OBJECT_INDEX, 'i', "\"%s\" is not an index"},
	{OBJECT_SEQUENCE, 'S', "\"%s\" is not a sequence"},
	{OBJECT_TABLE, 'r', "\"%s\" is not a table"},
	{OBJECT_VIEW, 'v', "\"%s\" is not a view"},
	{OBJECT_MATVIEW, 'm', "\"%s\" is not a materialized view"},
	{OBJECT_FOREIGN_TABLE, 'f', "\"%s\" is not a foreign table"},
};

ObjectAddress
get_relation_by_qualified_name(SqlObjectType objtype, List *objname, Relation *relp, LOCKMODE lockmode,
							   bool missing_ok)
{
	Relation	relation = relation_openrv_extended(makeRangeVarFromNameList(objname), lockmode, missing_ok);

	if (relation == nullptr)
		return make_address(relation_oid::vq_class, InvalidOid);

	for (const RelationKindRule &rule : kRelationKinds)
	{
		if (rule.objtype == objtype && relation->classRow->relkind != rule.relkind)
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg(rule.message, RelationGetRelationName(relation))));
	}
	*relp = relation;
	return make_address(relation_oid::vq_class, RelationGetRelid(relation));
}

ObjectAddress
get_object_address_attribute(List *objname, Relation *relp, LOCKMODE lockmode, bool missing_ok)
{
	if (list_length(objname) < 2)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("column name must be qualified")));

	const char *attname = last_name(objname);
	List	   *relname = leading_names(objname);
	Relation	relation = relation_openrv(makeRangeVarFromNameList(relname), lockmode);
	const AttrNumber attnum = get_attnum(RelationGetRelid(relation), attname);

	if (attnum == 0)
	{
		if (!missing_ok)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
							errmsg("column \"%s\" of relation \"%s\" does not exist", attname,
								   NameListToString(relname))));
		relation_close(relation, lockmode);
		return make_address(relation_oid::vq_class, InvalidOid);
	}
	*relp = relation;
	return make_address(relation_oid::vq_class, RelationGetRelid(relation), attnum);
}

/* A constraint, rule or trigger: named by its table's name and its own. */
ObjectAddress
get_object_address_relobject(SqlObjectType objtype, List *objname, Relation *relp, bool missing_ok)
{
	const char *depname = last_name(objname);

	if (list_length(objname) < 2)
	{
		if (objtype != OBJECT_RULE)
			elog(ERROR, "must specify relation and object name");

		Oid			reloid = InvalidOid;
		const Oid	ruleoid = get_rewrite_oid_without_relid(depname, &reloid, missing_ok);

		if (OidIsValid(ruleoid))
			*relp = heap_open(reloid, AccessShareLock);
		return make_address(relation_oid::vq_rewrite, ruleoid);
	}

	Relation	relation = heap_openrv(makeRangeVarFromNameList(leading_names(objname)), AccessShareLock);
	const Oid	reloid = RelationGetRelid(relation);
	ObjectAddress address;

	switch (objtype)
	{
		case OBJECT_RULE:
			address = make_address(relation_oid::vq_rewrite, get_rewrite_oid(reloid, depname, missing_ok));
			break;
		case OBJECT_TRIGGER:
			address = make_address(relation_oid::vq_trigger, get_trigger_oid(reloid, depname, missing_ok));
			break;
		default:
			address = make_address(relation_oid::vq_constraint,
								   get_relation_constraint_oid(reloid, depname, missing_ok));
			break;
	}
	if (!OidIsValid(address.objectId))
	{
		relation_close(relation, AccessShareLock);
		return address;
	}
	*relp = relation;
	return address;
}

ObjectAddress
get_object_address_type(SqlObjectType objtype, List *objname, bool missing_ok)
{
	TypeName   *typname = makeTypeNameFromNameList(objname);
	HeapTuple	tup = LookupTypeName(nullptr, typname, nullptr);

	if (tup == nullptr)
	{
		if (!missing_ok)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
							errmsg("type \"%s\" does not exist", TypeNameToString(typname))));
		return make_address(relation_oid::vq_type, InvalidOid);
	}

	const Oid	typid = HeapTupleGetOid(tup);
	const char	typtype = vq_row_fixed_part<FormData_vq_type>(tup)->typtype;

	ReleaseSysCache(tup);
	if (objtype == OBJECT_DOMAIN && typtype != 'd')
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a domain", TypeNameToString(typname))));
	return make_address(relation_oid::vq_type, typid);
}

/* A kind named by one unqualified name: its catalog, by-name lookup and message for a qualified name. */
struct UnqualifiedKind
{
	SqlObjectType objtype;
	Oid			class_id;
	Oid			(*lookup) (const char *name, bool missing_ok);
	const char *qualified_message;
};

const UnqualifiedKind kUnqualifiedKinds[] = {
	{OBJECT_DATABASE, relation_oid::vq_database, get_database_oid, "database name cannot be qualified"},
	{OBJECT_EVENT_TRIGGER, relation_oid::vq_event_trigger, get_event_trigger_oid,
	 "event trigger name cannot be qualified"},
	{OBJECT_EXTENSION, relation_oid::vq_extension, get_extension_oid, "extension name cannot be qualified"},
	{OBJECT_FDW, relation_oid::vq_foreign_data_wrapper, get_foreign_data_wrapper_oid,
	 "foreign-data wrapper name cannot be qualified"},
	{OBJECT_FOREIGN_SERVER, relation_oid::vq_foreign_server, get_foreign_server_oid,
	 "server name cannot be qualified"},
	{OBJECT_LANGUAGE, relation_oid::vq_language, get_language_oid, "language name cannot be qualified"},
	{OBJECT_ROLE, relation_oid::vq_authid, get_role_oid, "role name cannot be qualified"},
	{OBJECT_SCHEMA, relation_oid::vq_namespace, get_namespace_oid, "schema name cannot be qualified"},
	{OBJECT_TABLESPACE, relation_oid::vq_tablespace, get_tablespace_oid, "tablespace name cannot be qualified"},
};

ObjectAddress
get_object_address_unqualified(const UnqualifiedKind &kind, List *objname, bool missing_ok)
{
	if (list_length(objname) != 1)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s", kind.qualified_message)));
	return make_address(kind.class_id, kind.lookup(strVal(lfirst(list_head(objname))), missing_ok));
}

TypeName   *
first_type_name(List *names)
{
	return static_cast<TypeName *>(lfirst(list_head(names)));
}

/* One pass of name resolution: the address the name denotes now, and the relation opened on the way. */
ObjectAddress
resolve_object_address(SqlObjectType objtype, List *objname, List *objargs, Relation *relp, LOCKMODE lockmode,
					   bool missing_ok)
{
	for (const UnqualifiedKind &kind : kUnqualifiedKinds)
	{
		if (kind.objtype == objtype)
			return get_object_address_unqualified(kind, objname, missing_ok);
	}

	switch (objtype)
	{
		case OBJECT_INDEX:
		case OBJECT_SEQUENCE:
		case OBJECT_TABLE:
		case OBJECT_VIEW:
		case OBJECT_MATVIEW:
		case OBJECT_FOREIGN_TABLE:
			return get_relation_by_qualified_name(objtype, objname, relp, lockmode, missing_ok);
		case OBJECT_COLUMN:
			return get_object_address_attribute(objname, relp, lockmode, missing_ok);
		case OBJECT_RULE:
		case OBJECT_TRIGGER:
		case OBJECT_CONSTRAINT:
			return get_object_address_relobject(objtype, objname, relp, missing_ok);
		case OBJECT_DOMAIN:
		case OBJECT_TYPE:
			return get_object_address_type(objtype, objname, missing_ok);
		case OBJECT_AGGREGATE:
			return make_address(relation_oid::vq_proc, LookupAggNameTypeNames(objname, objargs, missing_ok));
		case OBJECT_FUNCTION:
			return make_address(relation_oid::vq_proc, LookupFuncNameTypeNames(objname, objargs, missing_ok));
		case OBJECT_OPERATOR:
			return make_address(relation_oid::vq_operator,
								LookupOperNameTypeNames(nullptr, objname, first_type_name(objargs),
														static_cast<TypeName *>(list_nth(objargs, 1)),
														missing_ok, -1));
		case OBJECT_COLLATION:
			return make_address(relation_oid::vq_collation, get_collation_oid(objname, missing_ok));
		case OBJECT_CONVERSION:
			return make_address(relation_oid::vq_conversion, get_conversion_oid(objname, missing_ok));
		case OBJECT_OPCLASS:
		case OBJECT_OPFAMILY:
		{
			const Oid	amoid = get_am_oid(strVal(lfirst(list_head(objargs))), false);

			if (objtype == OBJECT_OPCLASS)
				return make_address(relation_oid::vq_opclass, get_opclass_oid(amoid, objname, missing_ok));
			return make_address(relation_oid::vq_opfamily, get_opfamily_oid(amoid, objname, missing_ok));
		}
		case OBJECT_LARGEOBJECT:
		{
			const Oid	loid = oidparse(static_cast<Node *>(lfirst(list_head(objname))));

			if (!LargeObjectExists(loid) && !missing_ok)
				ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("large object %u does not exist", loid)));
			/* With missing_ok the OID stays: the caller tests that the object exists. */
			return make_address(relation_oid::vq_largeobject, loid);
		}
		case OBJECT_CAST:
		{
			const Oid	sourcetypeid = typenameTypeId(nullptr, first_type_name(objname));
			const Oid	targettypeid = typenameTypeId(nullptr, first_type_name(objargs));

			return make_address(relation_oid::vq_cast, get_cast_oid(sourcetypeid, targettypeid, missing_ok));
		}
		case OBJECT_TSPARSER:
			return make_address(relation_oid::vq_ts_parser, get_ts_parser_oid(objname, missing_ok));
		case OBJECT_TSDICTIONARY:
			return make_address(relation_oid::vq_ts_dict, get_ts_dict_oid(objname, missing_ok));
		case OBJECT_TSTEMPLATE:
			return make_address(relation_oid::vq_ts_template, get_ts_template_oid(objname, missing_ok));
		case OBJECT_TSCONFIGURATION:
			return make_address(relation_oid::vq_ts_config, get_ts_config_oid(objname, missing_ok));
		default:
			elog(ERROR, "unrecognized objtype: %d", static_cast<int>(objtype));
	}
	__builtin_unreachable();
}

/* Objects other than relations are locked by address; relations were locked when opened. */
void
lock_object_address(const ObjectAddress &address, LOCKMODE lockmode, bool unlock)
{
	if (address.classId == relation_oid::vq_class)
		return;
	if (IsSharedRelation(address.classId))
	{
		if (unlock)
			UnlockSharedObject(address.classId, address.objectId, 0, lockmode);
		else
			LockSharedObject(address.classId, address.objectId, 0, lockmode);
	}
	else if (unlock)
		UnlockDatabaseObject(address.classId, address.objectId, 0, lockmode);
	else
		LockDatabaseObject(address.classId, address.objectId, 0, lockmode);
}

bool
same_address(const ObjectAddress &a, const ObjectAddress &b)
{
	return a.classId == b.classId && a.objectId == b.objectId && a.objectSubId == b.objectSubId;
}

[[noreturn]] void
must_be_superuser(void)
{
	ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser")));
	__builtin_unreachable();
}

/* The owner checks of the kinds that only need the object's OID and report its name list. */
struct OwnerCheckKind
{
	SqlObjectType objtype;
	bool		(*owns) (Oid objectId, Oid roleid);
	PrivilegeObjectKind aclkind;
};

const OwnerCheckKind kOwnerCheckKinds[] = {
	{OBJECT_OPERATOR, vq_oper_ownercheck, VQ_PRIVKIND_OPERATOR},
	{OBJECT_OPCLASS, vq_opclass_ownercheck, VQ_PRIVKIND_OPCLASS},
	{OBJECT_OPFAMILY, vq_opfamily_ownercheck, VQ_PRIVKIND_OPFAMILY},
	{OBJECT_COLLATION, vq_collation_ownercheck, VQ_PRIVKIND_COLLATION},
	{OBJECT_CONVERSION, vq_conversion_ownercheck, VQ_PRIVKIND_CONVERSION},
	{OBJECT_LANGUAGE, vq_language_ownercheck, VQ_PRIVKIND_LANGUAGE},
	{OBJECT_SCHEMA, vq_namespace_ownercheck, VQ_PRIVKIND_NAMESPACE},
	{OBJECT_DATABASE, vq_database_ownercheck, VQ_PRIVKIND_DATABASE},
	{OBJECT_TABLESPACE, vq_tablespace_ownercheck, VQ_PRIVKIND_TABLESPACE},
	{OBJECT_FDW, vq_foreign_data_wrapper_ownercheck, VQ_PRIVKIND_FDW},
	{OBJECT_FOREIGN_SERVER, vq_foreign_server_ownercheck, VQ_PRIVKIND_FOREIGN_SERVER},
	{OBJECT_EVENT_TRIGGER, vq_event_trigger_ownercheck, VQ_PRIVKIND_EVENT_TRIGGER},
	{OBJECT_EXTENSION, vq_extension_ownercheck, VQ_PRIVKIND_EXTENSION},
	{OBJECT_TSDICTIONARY, vq_ts_dict_ownercheck, VQ_PRIVKIND_TSDICTIONARY},
	{OBJECT_TSCONFIGURATION, vq_ts_config_ownercheck, VQ_PRIVKIND_TSCONFIGURATION},
};

}								/* namespace */

ObjectAddress
get_object_address(SqlObjectType objtype, List *objname, List *objargs, Relation *relp, LOCKMODE lockmode,
				   bool missing_ok)
{
	ObjectAddress old_address = make_address(InvalidOid, InvalidOid);
	uint64		inval_count = receivedInvalCount;

	for (;;)
	{
		Relation	relation = nullptr;
		const ObjectAddress address =
			resolve_object_address(objtype, objname, objargs, &relation, lockmode, missing_ok);

		/* Only with missing_ok: nothing to lock. */
		if (!OidIsValid(address.objectId))
		{
			*relp = relation;
			return address;
		}

		if (OidIsValid(old_address.classId))
		{
			if (same_address(old_address, address))
			{
				*relp = relation;
				return address;
			}
			/* The name now denotes another object: the earlier one's lock goes. */
			lock_object_address(old_address, lockmode, true);
		}
		lock_object_address(address, lockmode, false);

		/*
		 * Unless catalog changes arrived while the lock was awaited, the
		 * locked object is the one the name denotes.  A relation opened on
		 * the way was looked up again by its own opening routine.
		 */
		if (inval_count == receivedInvalCount || relation != nullptr)
		{
			*relp = relation;
			return address;
		}
		old_address = address;
		inval_count = receivedInvalCount;
	}
}

void
check_object_ownership(Oid roleid, SqlObjectType objtype, ObjectAddress address, List *objname, List *objargs,
					   Relation relation)
{
	for (const OwnerCheckKind &kind : kOwnerCheckKinds)
	{
		if (kind.objtype != objtype)
			continue;
		if (!kind.owns(address.objectId, roleid))
			aclcheck_error(ACLCHECK_NOT_OWNER, kind.aclkind, NameListToString(objname));
		return;
	}

	switch (objtype)
	{
		case OBJECT_INDEX:
		case OBJECT_SEQUENCE:
		case OBJECT_TABLE:
		case OBJECT_VIEW:
		case OBJECT_MATVIEW:
		case OBJECT_FOREIGN_TABLE:
		case OBJECT_COLUMN:
		case OBJECT_RULE:
		case OBJECT_TRIGGER:
		case OBJECT_CONSTRAINT:
			if (!vq_class_ownercheck(RelationGetRelid(relation), roleid))
				aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, RelationGetRelationName(relation));
			break;
		case OBJECT_TYPE:
		case OBJECT_DOMAIN:
		case OBJECT_ATTRIBUTE:
			if (!vq_type_ownercheck(address.objectId, roleid))
				aclcheck_error_type(ACLCHECK_NOT_OWNER, address.objectId);
			break;
		case OBJECT_AGGREGATE:
		case OBJECT_FUNCTION:
			if (!vq_proc_ownercheck(address.objectId, roleid))
				aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_FUNCTION, NameListToString(objname));
			break;
		case OBJECT_CAST:
		{
			/* The owner of either type may act on the cast. */
			const Oid	sourcetypeid = typenameTypeId(nullptr, first_type_name(objname));
			const Oid	targettypeid = typenameTypeId(nullptr, first_type_name(objargs));

			if (!vq_type_ownercheck(sourcetypeid, roleid) && !vq_type_ownercheck(targettypeid, roleid))
				ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
								errmsg("must be owner of type %s or type %s", format_type_be(sourcetypeid),
									   format_type_be(targettypeid))));
			break;
		}
		case OBJECT_LARGEOBJECT:
			if (!lo_compat_privileges && !vq_largeobject_ownercheck(address.objectId, roleid))
				ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
								errmsg("must be owner of large object %u", address.objectId)));
			break;
		case OBJECT_ROLE:
			/* Only a superuser acts on a superuser; other roles need CREATEROLE. */
			if (superuser_arg(address.objectId))
			{
				if (!superuser_arg(roleid))
					must_be_superuser();
			}
			else if (!has_createrole_privilege(roleid))
				ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must have CREATEROLE privilege")));
			break;
		case OBJECT_TSPARSER:
		case OBJECT_TSTEMPLATE:
			if (!superuser_arg(roleid))
				must_be_superuser();
			break;
		default:
			elog(ERROR, "unrecognized object type: %d", static_cast<int>(objtype));
	}
}

Oid
get_object_namespace(const ObjectAddress *address)
{
	const ObjectPropertyRow &property = get_object_property_data(address->classId);

	if (property.attnum_namespace == 0)
		return InvalidOid;

	HeapTuple	tuple = SearchSysCache(property.oid_catcache, ObjectIdGetDatum(address->objectId));

	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for cache %d oid %u", property.oid_catcache, address->objectId);

	bool		isnull = false;
	const Datum d = SysCacheGetAttr(property.oid_catcache, tuple, property.attnum_namespace, &isnull);
	const Oid	nspid = isnull ? InvalidOid : DatumGetObjectId(d);

	ReleaseSysCache(tuple);
	return nspid;
}

bool
is_objectclass_supported(Oid class_id)
{
	return find_object_property(class_id) != nullptr;
}

Oid
get_object_oid_index(Oid class_id)
{
	return get_object_property_data(class_id).oid_index;
}

int
get_object_catcache_oid(Oid class_id)
{
	return get_object_property_data(class_id).oid_catcache;
}

int
get_object_catcache_name(Oid class_id)
{
	return get_object_property_data(class_id).name_catcache;
}

AttrNumber
get_object_attnum_name(Oid class_id)
{
	return get_object_property_data(class_id).attnum_name;
}

AttrNumber
get_object_attnum_namespace(Oid class_id)
{
	return get_object_property_data(class_id).attnum_namespace;
}

AttrNumber
get_object_attnum_owner(Oid class_id)
{
	return get_object_property_data(class_id).attnum_owner;
}

AttrNumber
get_object_attnum_acl(Oid class_id)
{
	return get_object_property_data(class_id).attnum_acl;
}

int32
get_object_aclkind(Oid class_id)
{
	return get_object_property_data(class_id).acl_kind;
}

bool
get_object_namensp_unique(Oid class_id)
{
	return get_object_property_data(class_id).is_nsp_name_unique;
}

HeapTupleData *
get_catalog_object_by_oid(Relation catalog, Oid objectId)
{
	const Oid	classId = RelationGetRelid(catalog);
	const int	oidCacheId = get_object_catcache_oid(classId);

	if (oidCacheId > 0)
		return SearchSysCacheCopy(oidCacheId, ObjectIdGetDatum(objectId));

	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(objectId));

	SysScanDescriptor scan = systable_beginscan(catalog, get_object_oid_index(classId), true, SnapshotNow, 1, &key);
	HeapTuple	tuple = systable_getnext(scan);

	if (tuple != nullptr)
		tuple = heap_copytuple(tuple);
	systable_endscan(scan);
	return tuple;
}
