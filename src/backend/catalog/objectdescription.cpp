/*
 * objectdescription.cpp
 *	  Texts that name any database object by its address.  A description
 *	  ("table s.t", "function f(integer)") is what messages show: translated,
 *	  qualified only where the search path would not find the object.  An
 *	  identity is the machine-stable name of event triggers and
 *	  vq_identify_object: never translated, always qualified, quoted where
 *	  needed.  The type words name the object's kind.
 *
 * Rows are read through the catalog caches; catalogs without a by-OID cache
 * are read through their OID index with the catalog snapshot.  An object
 * that no longer exists is an internal error.
 */
#include "vortaq.h"

#include "catalog/objectaddress.h"

#include <libintl.h>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/vq_am.h"
#include "catalog/vq_amop.h"
#include "catalog/vq_amproc.h"
#include "catalog/vq_attrdef.h"
#include "catalog/vq_cast.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_default_acl.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_opfamily.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_rewrite.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_trigger.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_user_mapping.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* A text of the server's message catalogue. */
__attribute__((format_arg(1))) const char *
_(const char *msgid)
{
	return dgettext(VQ_TEXTDOMAIN_SERVER, msgid);
}

const NameData *
datum_name(Datum d)
{
	return reinterpret_cast<const NameData *>(DatumGetPointer(d));
}

/* The by-OID cache row of an object, or the internal error failfmt (one %u). */
HeapTuple
cached_row(int cacheId, Oid objectId, const char *failfmt)
{
	HeapTuple	tup = SearchSysCache(cacheId, ObjectIdGetDatum(objectId));

	if (tup == nullptr)
		elog(ERROR, failfmt, objectId);
	return tup;
}

/* The name and schema of an object whose catalog the property table describes. */
struct NamedObject
{
	char	   *name;
	Oid			nspid;			/* invalid when the catalog has no schema column */
};

NamedObject
named_object(Oid classId, Oid objectId, const char *failfmt)
{
	const int	cacheId = get_object_catcache_oid(classId);
	const AttrNumber nameAttnum = get_object_attnum_name(classId);
	const AttrNumber nspAttnum = get_object_attnum_namespace(classId);
	HeapTuple	tup = cached_row(cacheId, objectId, failfmt);
	bool		isnull = false;
	NamedObject result;

	result.name = pstrdup(NameStr(*datum_name(SysCacheGetAttr(cacheId, tup, nameAttnum, &isnull))));
	result.nspid = InvalidOid;
	if (nspAttnum != 0)
		result.nspid = DatumGetObjectId(SysCacheGetAttr(cacheId, tup, nspAttnum, &isnull));
	ReleaseSysCache(tup);
	return result;
}

char *
object_name(Oid classId, Oid objectId, const char *failfmt)
{
	return named_object(classId, objectId, failfmt).name;
}

char *
schema_name(Oid nspid)
{
	char	   *name = get_namespace_name(nspid);

	if (name == nullptr)
		elog(ERROR, "cache lookup failed for namespace %u", nspid);
	return name;
}

/* The qualified and quoted name of a schema object. */
char *
qualified_object_name(Oid classId, Oid objectId, const char *failfmt)
{
	const NamedObject obj = named_object(classId, objectId, failfmt);

	return quote_qualified_identifier(schema_name(obj.nspid), obj.name);
}

/* A copy of the catalog row of that OID, read through the catalog's OID index. */
HeapTuple
scanned_row(Oid catalogId, Oid indexId, Oid objectId, const char *failfmt)
{
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(objectId));

	Relation	catalog = heap_open(catalogId, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(catalog, indexId, true, SnapshotNow, 1, &key);
	HeapTuple	tup = systable_getnext(scan);

	if (tup == nullptr)
		elog(ERROR, failfmt, objectId);
	tup = heap_copytuple(tup);
	systable_endscan(scan);
	relation_close(catalog, AccessShareLock);
	return tup;
}

template<typename Form>
const Form *
row_of(HeapTuple tup)
{
	return vq_row_fixed_part<Form>(tup);
}


const FormData_vq_class *
class_row(HeapTuple tup)
{
	return row_of<FormData_vq_class>(tup);
}

/* "table t", "index s.i": the relation in the format of its kind, qualified when not visible. */
void
getRelationDescription(StringInfo buffer, Oid relid)
{
	HeapTuple	tup = cached_row(RelationByOid, relid, "cache lookup failed for relation %u");
	const FormData_vq_class *rel = class_row(tup);
	const char *nspname = RelationIsVisible(relid) ? nullptr : schema_name(rel->relnamespace);
	const char *relname = quote_qualified_identifier(nspname, NameStr(rel->relname));

	switch (rel->relkind)
	{
		case 'r':
			appendStringInfo(buffer, _("table %s"), relname);
			break;
		case 'i':
			appendStringInfo(buffer, _("index %s"), relname);
			break;
		case 'S':
			appendStringInfo(buffer, _("sequence %s"), relname);
			break;
		case 't':
			appendStringInfo(buffer, _("toast table %s"), relname);
			break;
		case 'v':
			appendStringInfo(buffer, _("view %s"), relname);
			break;
		case 'm':
			appendStringInfo(buffer, _("materialized view %s"), relname);
			break;
		case 'c':
			appendStringInfo(buffer, _("composite type %s"), relname);
			break;
		case 'f':
			appendStringInfo(buffer, _("foreign table %s"), relname);
			break;
		default:
			appendStringInfo(buffer, _("relation %s"), relname);
			break;
	}
	ReleaseSysCache(tup);
}

/* The word of a relation kind, for the type words. */
const char *
relkind_word(char relkind)
{
	switch (relkind)
	{
		case 'r':
			return "table";
		case 'i':
			return "index";
		case 'S':
			return "sequence";
		case 't':
			return "toast table";
		case 'v':
			return "view";
		case 'm':
			return "materialized view";
		case 'c':
			return "composite type";
		case 'f':
			return "foreign table";
		default:
			return "relation";
	}
}

void
describe_relation(StringInfo buffer, const ObjectAddress &object)
{
	getRelationDescription(buffer, object.objectId);
	if (object.objectSubId != 0)
		appendStringInfo(buffer, _(" column %s"),
						 get_relid_attribute_name(object.objectId, static_cast<AttrNumber>(object.objectSubId)));
}

void
describe_constraint(StringInfo buffer, Oid conid)
{
	HeapTuple	tup = cached_row(ConstraintByOid, conid, "cache lookup failed for constraint %u");
	const FormData_vq_constraint *con = row_of<FormData_vq_constraint>(tup);

	if (OidIsValid(con->conrelid))
	{
		StringInfoData rel;

		initStringInfo(&rel);
		getRelationDescription(&rel, con->conrelid);
		appendStringInfo(buffer, _("constraint %s on %s"), NameStr(con->conname), rel.data);
	}
	else
		appendStringInfo(buffer, _("constraint %s"), NameStr(con->conname));
	ReleaseSysCache(tup);
}

/* "x for access method m" of an operator class or family: its name qualified when not visible. */
struct OpGroupName
{
	char	   *name;
	char	   *amname;
};

char *
access_method_name(Oid amid)
{
	HeapTuple	tup = cached_row(AccessMethodByOid, amid, "cache lookup failed for access method %u");
	bool		isnull = false;
	char	   *name = pstrdup(NameStr(*datum_name(SysCacheGetAttr(AccessMethodByOid, tup, Anum_vq_am_amname,
																   &isnull))));

	ReleaseSysCache(tup);
	return name;
}

/* The name of an operator class or family row, qualified unless visible, and its method's name. */
OpGroupName
op_group_name(const char *name, Oid nspid, bool visible, Oid amid)
{
	return {quote_qualified_identifier(visible ? nullptr : schema_name(nspid), name), access_method_name(amid)};
}

OpGroupName
opclass_name(Oid opcid, bool force_qualify)
{
	HeapTuple	tup = cached_row(OperatorClassByOid, opcid, "cache lookup failed for opclass %u");
	const FormData_vq_opclass *opc = row_of<FormData_vq_opclass>(tup);
	const OpGroupName result = op_group_name(NameStr(opc->opcname), opc->opcnamespace,
											 !force_qualify && OpclassIsVisible(opcid), opc->opcmethod);

	ReleaseSysCache(tup);
	return result;
}

OpGroupName
opfamily_name(Oid opfid, bool force_qualify)
{
	HeapTuple	tup = cached_row(OperatorFamilyByOid, opfid, "cache lookup failed for opfamily %u");
	const FormData_vq_opfamily *opf = row_of<FormData_vq_opfamily>(tup);
	const OpGroupName result = op_group_name(NameStr(opf->opfname), opf->opfnamespace,
											 !force_qualify && OpfamilyIsVisible(opfid), opf->opfmethod);

	ReleaseSysCache(tup);
	return result;
}

char *
role_name(Oid roleid)
{
	return object_name(relation_oid::vq_authid, roleid, "cache lookup failed for role %u");
}

/* A user mapping's user ("public" for 0) and server. */
struct UserMappingNames
{
	const char *user;
	bool		is_public;
	char	   *server;
};

UserMappingNames
user_mapping_names(Oid umid)
{
	HeapTuple	tup = cached_row(UserMappingByOid, umid, "cache lookup failed for user mapping %u");
	const FormData_vq_user_mapping *um = row_of<FormData_vq_user_mapping>(tup);
	const Oid	userid = um->umrole;
	const Oid	srvid = um->umsrv;

	ReleaseSysCache(tup);

	UserMappingNames names;

	names.is_public = !OidIsValid(userid);
	names.user = names.is_public ? "public" : role_name(userid);
	names.server = object_name(relation_oid::vq_foreign_server, srvid, "cache lookup failed for foreign server %u");
	return names;
}

void
describe_default_acl(StringInfo buffer, Oid defaclid)
{
	HeapTuple	tup = scanned_row(relation_oid::vq_default_acl, index_oid::vq_default_acl_oid_index, defaclid,
								  "could not find tuple for default ACL %u");
	const FormData_vq_default_acl *defacl = row_of<FormData_vq_default_acl>(tup);
	const char *rolename = role_name(defacl->defaclrole);

	switch (defacl->defaclobjtype)
	{
		case 'r':
			appendStringInfo(buffer, _("default privileges on new relations belonging to role %s"), rolename);
			break;
		case 'S':
			appendStringInfo(buffer, _("default privileges on new sequences belonging to role %s"), rolename);
			break;
		case 'f':
			appendStringInfo(buffer, _("default privileges on new functions belonging to role %s"), rolename);
			break;
		case 'T':
			appendStringInfo(buffer, _("default privileges on new types belonging to role %s"), rolename);
			break;
		default:
			appendStringInfo(buffer, _("default privileges belonging to role %s"), rolename);
			break;
	}
	if (OidIsValid(defacl->defaclnamespace))
		appendStringInfo(buffer, _(" in schema %s"), schema_name(defacl->defaclnamespace));
}

/* The operator or function entry of an operator family: "%d (%s, %s) of <family>". */
void
describe_amop(StringInfo buffer, Oid amopid)
{
	HeapTuple	tup = scanned_row(relation_oid::vq_amop, index_oid::vq_amop_oid_index, amopid,
								  "could not find tuple for amop entry %u");
	const FormData_vq_amop *amop = row_of<FormData_vq_amop>(tup);

	appendStringInfo(buffer, _("operator %d (%s, %s) of %s: %s"), amop->amopstrategy,
					 format_type_be(amop->amoplefttype), format_type_be(amop->amoprighttype),
					 getObjectDescriptionOids(relation_oid::vq_opfamily, amop->amopfamily),
					 format_operator(amop->amopopr));
}

void
describe_amproc(StringInfo buffer, Oid amprocid)
{
	HeapTuple	tup = scanned_row(relation_oid::vq_amproc, index_oid::vq_amproc_oid_index, amprocid,
								  "could not find tuple for amproc entry %u");
	const FormData_vq_amproc *amproc = row_of<FormData_vq_amproc>(tup);

	appendStringInfo(buffer, _("function %d (%s, %s) of %s: %s"), amproc->amprocnum,
					 format_type_be(amproc->amproclefttype), format_type_be(amproc->amprocrighttype),
					 getObjectDescriptionOids(relation_oid::vq_opfamily, amproc->amprocfamily),
					 format_procedure(amproc->amproc));
}

/* The description switch: one arm per object class. */
void
describe_object(StringInfo buffer, const ObjectAddress &object)
{
	const Oid	oid = object.objectId;

	if (!vq_object_class_known(object.classId))
	{
		appendStringInfo(buffer, "unrecognized object %u %u %d", object.classId, oid, object.objectSubId);
		return;
	}
	switch (getObjectClass(&object))
	{
		case CLASS_RELATION:
			describe_relation(buffer, object);
			break;
		case CLASS_FUNCTION:
			appendStringInfo(buffer, _("function %s"), format_procedure(oid));
			break;
		case CLASS_TYPE:
			appendStringInfo(buffer, _("type %s"), format_type_be(oid));
			break;
		case CLASS_CAST:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_cast, index_oid::vq_cast_oid_index, oid,
										  "could not find tuple for cast %u");
			const FormData_vq_cast *cast = row_of<FormData_vq_cast>(tup);

			appendStringInfo(buffer, _("cast from %s to %s"), format_type_be(cast->castsource),
							 format_type_be(cast->casttarget));
			break;
		}
		case CLASS_COLLATION:
			appendStringInfo(buffer, _("collation %s"),
							 object_name(relation_oid::vq_collation, oid, "cache lookup failed for collation %u"));
			break;
		case CLASS_CONSTRAINT:
			describe_constraint(buffer, oid);
			break;
		case CLASS_CONVERSION:
			appendStringInfo(buffer, _("conversion %s"),
							 object_name(relation_oid::vq_conversion, oid, "cache lookup failed for conversion %u"));
			break;
		case CLASS_DEFAULT:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_attrdef, index_oid::vq_attrdef_oid_index, oid,
										  "could not find tuple for attrdef %u");
			const FormData_vq_attrdef *attrdef = row_of<FormData_vq_attrdef>(tup);
			const ObjectAddress column = {relation_oid::vq_class, attrdef->adrelid, attrdef->adnum};

			appendStringInfo(buffer, _("default for %s"), getObjectDescription(&column));
			break;
		}
		case CLASS_LANGUAGE:
			appendStringInfo(buffer, _("language %s"),
							 object_name(relation_oid::vq_language, oid, "cache lookup failed for language %u"));
			break;
		case CLASS_LARGE_OBJECT:
			appendStringInfo(buffer, _("large object %u"), oid);
			break;
		case CLASS_OPERATOR:
			appendStringInfo(buffer, _("operator %s"), format_operator(oid));
			break;
		case CLASS_OPCLASS:
		{
			const OpGroupName name = opclass_name(oid, false);

			appendStringInfo(buffer, _("operator class %s for access method %s"), name.name, name.amname);
			break;
		}
		case CLASS_OPFAMILY:
		{
			const OpGroupName name = opfamily_name(oid, false);

			appendStringInfo(buffer, _("operator family %s for access method %s"), name.name, name.amname);
			break;
		}
		case CLASS_AMOP:
			describe_amop(buffer, oid);
			break;
		case CLASS_AMPROC:
			describe_amproc(buffer, oid);
			break;
		case CLASS_REWRITE:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_rewrite, index_oid::vq_rewrite_oid_index, oid,
										  "could not find tuple for rule %u");
			const FormData_vq_rewrite *rule = row_of<FormData_vq_rewrite>(tup);

			appendStringInfo(buffer, _("rule %s on "), NameStr(rule->rulename));
			getRelationDescription(buffer, rule->ev_class);
			break;
		}
		case CLASS_TRIGGER:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_trigger, index_oid::vq_trigger_oid_index, oid,
										  "could not find tuple for trigger %u");
			const FormData_vq_trigger *trig = row_of<FormData_vq_trigger>(tup);

			appendStringInfo(buffer, _("trigger %s on "), NameStr(trig->tgname));
			getRelationDescription(buffer, trig->tgrelid);
			break;
		}
		case CLASS_SCHEMA:
			appendStringInfo(buffer, _("schema %s"), schema_name(oid));
			break;
		case CLASS_TS_PARSER:
			appendStringInfo(buffer, _("text search parser %s"),
							 object_name(relation_oid::vq_ts_parser, oid,
										 "cache lookup failed for text search parser %u"));
			break;
		case CLASS_TS_DICT:
			appendStringInfo(buffer, _("text search dictionary %s"),
							 object_name(relation_oid::vq_ts_dict, oid,
										 "cache lookup failed for text search dictionary %u"));
			break;
		case CLASS_TS_TEMPLATE:
			appendStringInfo(buffer, _("text search template %s"),
							 object_name(relation_oid::vq_ts_template, oid,
										 "cache lookup failed for text search template %u"));
			break;
		case CLASS_TS_CONFIG:
			appendStringInfo(buffer, _("text search configuration %s"),
							 object_name(relation_oid::vq_ts_config, oid,
										 "cache lookup failed for text search configuration %u"));
			break;
		case CLASS_ROLE:
			appendStringInfo(buffer, _("role %s"), role_name(oid));
			break;
		case CLASS_DATABASE:
			appendStringInfo(buffer, _("database %s"),
							 object_name(relation_oid::vq_database, oid, "cache lookup failed for database %u"));
			break;
		case CLASS_TABLESPACE:
			appendStringInfo(buffer, _("tablespace %s"),
							 object_name(relation_oid::vq_tablespace, oid, "cache lookup failed for tablespace %u"));
			break;
		case CLASS_FDW:
			appendStringInfo(buffer, _("foreign-data wrapper %s"),
							 object_name(relation_oid::vq_foreign_data_wrapper, oid,
										 "cache lookup failed for foreign-data wrapper %u"));
			break;
		case CLASS_FOREIGN_SERVER:
			appendStringInfo(buffer, _("server %s"),
							 object_name(relation_oid::vq_foreign_server, oid,
										 "cache lookup failed for foreign server %u"));
			break;
		case CLASS_USER_MAPPING:
		{
			const UserMappingNames names = user_mapping_names(oid);

			appendStringInfo(buffer, _("user mapping for %s on server %s"), names.user, names.server);
			break;
		}
		case CLASS_DEFACL:
			describe_default_acl(buffer, oid);
			break;
		case CLASS_EXTENSION:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_extension, index_oid::vq_extension_oid_index, oid,
										  "cache lookup failed for extension %u");

			appendStringInfo(buffer, _("extension %s"), NameStr(*row_of<NameData>(tup)));
			break;
		}
		case CLASS_EVENT_TRIGGER:
			appendStringInfo(buffer, _("event trigger %s"),
							 object_name(relation_oid::vq_event_trigger, oid,
										 "cache lookup failed for event trigger %u"));
			break;
		default:
			appendStringInfo(buffer, "unrecognized object %u %u %d", object.classId, oid, object.objectSubId);
			break;
	}
}

/* The identity of a relation, with ".column" for a column. */
void
relation_identity(StringInfo buffer, Oid relid, int32 subId)
{
	HeapTuple	tup = cached_row(RelationByOid, relid, "cache lookup failed for relation %u");
	const FormData_vq_class *rel = class_row(tup);

	appendStringInfoString(buffer, quote_qualified_identifier(schema_name(rel->relnamespace), NameStr(rel->relname)));
	ReleaseSysCache(tup);
	if (subId != 0)
		appendStringInfo(buffer, ".%s",
						 quote_identifier(get_relid_attribute_name(relid, static_cast<AttrNumber>(subId))));
}

void
constraint_identity(StringInfo buffer, Oid conid)
{
	HeapTuple	tup = cached_row(ConstraintByOid, conid, "cache lookup failed for constraint %u");
	const FormData_vq_constraint *con = row_of<FormData_vq_constraint>(tup);

	appendStringInfoString(buffer, quote_identifier(NameStr(con->conname)));
	if (OidIsValid(con->conrelid))
	{
		appendStringInfoString(buffer, " on ");
		relation_identity(buffer, con->conrelid, 0);
	}
	else if (OidIsValid(con->contypid))
		appendStringInfo(buffer, " on %s", format_type_be_qualified(con->contypid));
	ReleaseSysCache(tup);
}

void
default_acl_identity(StringInfo buffer, Oid defaclid)
{
	HeapTuple	tup = scanned_row(relation_oid::vq_default_acl, index_oid::vq_default_acl_oid_index, defaclid,
								  "could not find tuple for default ACL %u");
	const FormData_vq_default_acl *defacl = row_of<FormData_vq_default_acl>(tup);

	appendStringInfo(buffer, "for role %s", quote_identifier(role_name(defacl->defaclrole)));
	if (OidIsValid(defacl->defaclnamespace))
		appendStringInfo(buffer, " in schema %s", quote_identifier(schema_name(defacl->defaclnamespace)));
	switch (defacl->defaclobjtype)
	{
		case 'r':
			appendStringInfoString(buffer, " on tables");
			break;
		case 'S':
			appendStringInfoString(buffer, " on sequences");
			break;
		case 'f':
			appendStringInfoString(buffer, " on functions");
			break;
		case 'T':
			appendStringInfoString(buffer, " on types");
			break;
		default:
			break;
	}
}

/* The identity of a catalog object known by its plain (unqualified) name. */
void
quoted_name_identity(StringInfo buffer, Oid classId, Oid oid, const char *failfmt)
{
	appendStringInfoString(buffer, quote_identifier(object_name(classId, oid, failfmt)));
}

/* The identity switch: one arm per object class. */
void
identify_object(StringInfo buffer, const ObjectAddress &object)
{
	const Oid	oid = object.objectId;

	if (!vq_object_class_known(object.classId))
	{
		appendStringInfo(buffer, "unrecognized object %u %u %d", object.classId, oid, object.objectSubId);
		return;
	}
	switch (getObjectClass(&object))
	{
		case CLASS_RELATION:
			relation_identity(buffer, oid, object.objectSubId);
			break;
		case CLASS_FUNCTION:
			appendStringInfoString(buffer, format_procedure_qualified(oid));
			break;
		case CLASS_TYPE:
			appendStringInfoString(buffer, format_type_be_qualified(oid));
			break;
		case CLASS_OPERATOR:
			appendStringInfoString(buffer, format_operator_qualified(oid));
			break;
		case CLASS_CAST:
		{
			Relation	castRel = heap_open(relation_oid::vq_cast, AccessShareLock);
			HeapTuple	tup = get_catalog_object_by_oid(castRel, oid);

			if (tup == nullptr)
				elog(ERROR, "could not find tuple for cast %u", oid);

			const FormData_vq_cast *cast = row_of<FormData_vq_cast>(tup);

			appendStringInfo(buffer, "(%s AS %s)", format_type_be_qualified(cast->castsource),
							 format_type_be_qualified(cast->casttarget));
			relation_close(castRel, AccessShareLock);
			break;
		}
		case CLASS_COLLATION:
			appendStringInfoString(buffer, qualified_object_name(relation_oid::vq_collation, oid,
																 "cache lookup failed for collation %u"));
			break;
		case CLASS_CONVERSION:
			appendStringInfoString(buffer, qualified_object_name(relation_oid::vq_conversion, oid,
																 "cache lookup failed for conversion %u"));
			break;
		case CLASS_TS_PARSER:
			appendStringInfoString(buffer, qualified_object_name(relation_oid::vq_ts_parser, oid,
																 "cache lookup failed for text search parser %u"));
			break;
		case CLASS_TS_DICT:
			appendStringInfoString(buffer,
								   qualified_object_name(relation_oid::vq_ts_dict, oid,
														 "cache lookup failed for text search dictionary %u"));
			break;
		case CLASS_TS_TEMPLATE:
			appendStringInfoString(buffer,
								   qualified_object_name(relation_oid::vq_ts_template, oid,
														 "cache lookup failed for text search template %u"));
			break;
		case CLASS_TS_CONFIG:
			appendStringInfoString(buffer,
								   qualified_object_name(relation_oid::vq_ts_config, oid,
														 "cache lookup failed for text search configuration %u"));
			break;
		case CLASS_CONSTRAINT:
			constraint_identity(buffer, oid);
			break;
		case CLASS_DEFAULT:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_attrdef, index_oid::vq_attrdef_oid_index, oid,
										  "could not find tuple for attrdef %u");
			const FormData_vq_attrdef *attrdef = row_of<FormData_vq_attrdef>(tup);

			appendStringInfoString(buffer, "for ");
			relation_identity(buffer, attrdef->adrelid, attrdef->adnum);
			break;
		}
		case CLASS_LANGUAGE:
			quoted_name_identity(buffer, relation_oid::vq_language, oid, "cache lookup failed for language %u");
			break;
		case CLASS_SCHEMA:
			appendStringInfoString(buffer, quote_identifier(schema_name(oid)));
			break;
		case CLASS_ROLE:
			appendStringInfoString(buffer, quote_identifier(role_name(oid)));
			break;
		case CLASS_DATABASE:
			quoted_name_identity(buffer, relation_oid::vq_database, oid, "cache lookup failed for database %u");
			break;
		case CLASS_TABLESPACE:
			quoted_name_identity(buffer, relation_oid::vq_tablespace, oid, "cache lookup failed for tablespace %u");
			break;
		case CLASS_FDW:
			quoted_name_identity(buffer, relation_oid::vq_foreign_data_wrapper, oid,
								 "cache lookup failed for foreign-data wrapper %u");
			break;
		case CLASS_FOREIGN_SERVER:
			quoted_name_identity(buffer, relation_oid::vq_foreign_server, oid,
								 "cache lookup failed for foreign server %u");
			break;
		case CLASS_EXTENSION:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_extension, index_oid::vq_extension_oid_index, oid,
										  "cache lookup failed for extension %u");

			appendStringInfoString(buffer, quote_identifier(NameStr(*row_of<NameData>(tup))));
			break;
		}
		case CLASS_EVENT_TRIGGER:
			quoted_name_identity(buffer, relation_oid::vq_event_trigger, oid,
								 "cache lookup failed for event trigger %u");
			break;
		case CLASS_LARGE_OBJECT:
			appendStringInfo(buffer, "%u", oid);
			break;
		case CLASS_OPCLASS:
		{
			const OpGroupName name = opclass_name(oid, true);

			appendStringInfo(buffer, "%s for %s", name.name, quote_identifier(name.amname));
			break;
		}
		case CLASS_OPFAMILY:
		{
			const OpGroupName name = opfamily_name(oid, true);

			appendStringInfo(buffer, "%s for %s", name.name, name.amname);
			break;
		}
		case CLASS_AMOP:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_amop, index_oid::vq_amop_oid_index, oid,
										  "could not find tuple for amop entry %u");
			const FormData_vq_amop *amop = row_of<FormData_vq_amop>(tup);
			const ObjectAddress family = {relation_oid::vq_opfamily, amop->amopfamily, 0};

			appendStringInfo(buffer, "operator %d (%s, %s) of %s", amop->amopstrategy,
							 format_type_be_qualified(amop->amoplefttype), format_type_be_qualified(amop->amoprighttype),
							 getObjectIdentity(&family));
			break;
		}
		case CLASS_AMPROC:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_amproc, index_oid::vq_amproc_oid_index, oid,
										  "could not find tuple for amproc entry %u");
			const FormData_vq_amproc *amproc = row_of<FormData_vq_amproc>(tup);
			const ObjectAddress family = {relation_oid::vq_opfamily, amproc->amprocfamily, 0};

			appendStringInfo(buffer, "function %d (%s, %s) of %s", amproc->amprocnum,
							 format_type_be_qualified(amproc->amproclefttype),
							 format_type_be_qualified(amproc->amprocrighttype), getObjectIdentity(&family));
			break;
		}
		case CLASS_REWRITE:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_rewrite, index_oid::vq_rewrite_oid_index, oid,
										  "could not find tuple for rule %u");
			const FormData_vq_rewrite *rule = row_of<FormData_vq_rewrite>(tup);

			appendStringInfo(buffer, "%s on ", quote_identifier(NameStr(rule->rulename)));
			relation_identity(buffer, rule->ev_class, 0);
			break;
		}
		case CLASS_TRIGGER:
		{
			HeapTuple	tup = scanned_row(relation_oid::vq_trigger, index_oid::vq_trigger_oid_index, oid,
										  "could not find tuple for trigger %u");
			const FormData_vq_trigger *trig = row_of<FormData_vq_trigger>(tup);

			appendStringInfo(buffer, "%s on ", quote_identifier(NameStr(trig->tgname)));
			relation_identity(buffer, trig->tgrelid, 0);
			break;
		}
		case CLASS_USER_MAPPING:
		{
			const UserMappingNames names = user_mapping_names(oid);

			appendStringInfo(buffer, "%s on server %s", names.is_public ? names.user : quote_identifier(names.user),
							 names.server);
			break;
		}
		case CLASS_DEFACL:
			default_acl_identity(buffer, oid);
			break;
		default:
			appendStringInfo(buffer, "unrecognized object %u %u %d", object.classId, oid, object.objectSubId);
			break;
	}
}

/* The fixed type words of the classes whose words do not depend on the row. */
const char *
class_words(ObjectClass oclass)
{
	switch (oclass)
	{
		case CLASS_TYPE:
			return "type";
		case CLASS_CAST:
			return "cast";
		case CLASS_COLLATION:
			return "collation";
		case CLASS_CONVERSION:
			return "conversion";
		case CLASS_DEFAULT:
			return "default value";
		case CLASS_LANGUAGE:
			return "language";
		case CLASS_LARGE_OBJECT:
			return "large object";
		case CLASS_OPERATOR:
			return "operator";
		case CLASS_OPCLASS:
			return "operator class";
		case CLASS_OPFAMILY:
			return "operator family";
		case CLASS_AMOP:
			return "operator of access method";
		case CLASS_AMPROC:
			return "function of access method";
		case CLASS_REWRITE:
			return "rule";
		case CLASS_TRIGGER:
			return "trigger";
		case CLASS_SCHEMA:
			return "schema";
		case CLASS_TS_PARSER:
			return "text search parser";
		case CLASS_TS_DICT:
			return "text search dictionary";
		case CLASS_TS_TEMPLATE:
			return "text search template";
		case CLASS_TS_CONFIG:
			return "text search configuration";
		case CLASS_ROLE:
			return "role";
		case CLASS_DATABASE:
			return "database";
		case CLASS_TABLESPACE:
			return "tablespace";
		case CLASS_FDW:
			return "foreign-data wrapper";
		case CLASS_FOREIGN_SERVER:
			return "server";
		case CLASS_USER_MAPPING:
			return "user mapping";
		case CLASS_DEFACL:
			return "default acl";
		case CLASS_EXTENSION:
			return "extension";
		case CLASS_EVENT_TRIGGER:
			return "event trigger";
		default:
			return nullptr;
	}
}

void
type_words(StringInfo buffer, const ObjectAddress &object)
{
	if (!vq_object_class_known(object.classId))
	{
		appendStringInfo(buffer, "unrecognized %u", object.classId);
		return;
	}
	const ObjectClass oclass = getObjectClass(&object);

	switch (oclass)
	{
		case CLASS_RELATION:
		{
			HeapTuple	tup = cached_row(RelationByOid, object.objectId, "cache lookup failed for relation %u");

			appendStringInfoString(buffer, relkind_word(class_row(tup)->relkind));
			ReleaseSysCache(tup);
			if (object.objectSubId != 0)
				appendStringInfoString(buffer, " column");
			return;
		}
		case CLASS_FUNCTION:
		{
			HeapTuple	tup = cached_row(FunctionByOid, object.objectId, "cache lookup failed for procedure %u");
			bool		isnull = false;
			const bool	isagg = DatumGetBool(SysCacheGetAttr(FunctionByOid, tup, Anum_vq_proc_proisagg, &isnull));

			ReleaseSysCache(tup);
			appendStringInfoString(buffer, isagg ? "aggregate" : "function");
			return;
		}
		case CLASS_CONSTRAINT:
		{
			Relation	conRel = heap_open(relation_oid::vq_constraint, AccessShareLock);
			HeapTuple	tup = get_catalog_object_by_oid(conRel, object.objectId);

			if (tup == nullptr)
				elog(ERROR, "cache lookup failed for constraint %u", object.objectId);

			const FormData_vq_constraint *con = row_of<FormData_vq_constraint>(tup);

			if (OidIsValid(con->conrelid))
				appendStringInfoString(buffer, "table constraint");
			else if (OidIsValid(con->contypid))
				appendStringInfoString(buffer, "domain constraint");
			else
				elog(ERROR, "invalid constraint %u", object.objectId);
			relation_close(conRel, AccessShareLock);
			return;
		}
		default:
			break;
	}

	const char *words = class_words(oclass);

	if (words != nullptr)
		appendStringInfoString(buffer, words);
	else
		appendStringInfo(buffer, "unrecognized %u", object.classId);
}

}								/* namespace */

char *
getObjectDescription(const ObjectAddress *object)
{
	StringInfoData buffer;

	initStringInfo(&buffer);
	describe_object(&buffer, *object);
	return buffer.data;
}

char *
getObjectDescriptionOids(Oid classid, Oid objid)
{
	const ObjectAddress address = {classid, objid, 0};

	return getObjectDescription(&address);
}

char *
getObjectIdentity(const ObjectAddress *object)
{
	StringInfoData buffer;

	initStringInfo(&buffer);
	identify_object(&buffer, *object);
	return buffer.data;
}

char *
getObjectTypeDescription(const ObjectAddress *object)
{
	StringInfoData buffer;

	initStringInfo(&buffer);
	type_words(&buffer, *object);
	return buffer.data;
}

Datum
vq_describe_object(VQ_FUNCTION_ARGS)
{
	const ObjectAddress address = {VQ_GETARG_OID(0), VQ_GETARG_OID(1), VQ_GETARG_INT32(2)};

	if (!OidIsValid(address.classId) && !OidIsValid(address.objectId))
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(cstring_to_text(getObjectDescription(&address)));
}

Datum
vq_identify_object(VQ_FUNCTION_ARGS)
{
	const ObjectAddress address = {VQ_GETARG_OID(0), VQ_GETARG_OID(1), VQ_GETARG_INT32(2)};
	const char *schema = nullptr;
	const char *objname = nullptr;

	TupleDesc	desc = CreateTemplateTupleDesc(4, false);

	TupleDescInitEntry(desc, 1, "type", type_oid::text, -1, 0);
	TupleDescInitEntry(desc, 2, "schema", type_oid::text, -1, 0);
	TupleDescInitEntry(desc, 3, "name", type_oid::text, -1, 0);
	TupleDescInitEntry(desc, 4, "identity", type_oid::text, -1, 0);
	desc = BlessTupleDesc(desc);

	if (is_objectclass_supported(address.classId))
	{
		Relation	catalog = heap_open(address.classId, AccessShareLock);
		HeapTuple	objtup = get_catalog_object_by_oid(catalog, address.objectId);

		if (objtup != nullptr)
		{
			const AttrNumber nspAttnum = get_object_attnum_namespace(address.classId);
			const AttrNumber nameAttnum = get_object_attnum_name(address.classId);
			bool		isnull = false;

			if (nspAttnum != 0)
			{
				const Datum d = heap_getattr(objtup, nspAttnum, RelationGetDescr(catalog), &isnull);

				if (isnull)
					elog(ERROR, "invalid null namespace in object %u/%u/%d", address.classId, address.objectId,
						 address.objectSubId);
				schema = quote_identifier(schema_name(DatumGetObjectId(d)));
			}
			if (get_object_namensp_unique(address.classId) && nameAttnum != 0)
			{
				const Datum d = heap_getattr(objtup, nameAttnum, RelationGetDescr(catalog), &isnull);

				if (isnull)
					elog(ERROR, "invalid null name in object %u/%u/%d", address.classId, address.objectId,
						 address.objectSubId);
				objname = quote_identifier(NameStr(*datum_name(d)));
			}
		}
		relation_close(catalog, AccessShareLock);
	}

	Datum		values[4] = {PointerGetDatum(cstring_to_text(getObjectTypeDescription(&address))),
							 schema != nullptr ? PointerGetDatum(cstring_to_text(schema)) : 0,
							 objname != nullptr ? PointerGetDatum(cstring_to_text(objname)) : 0,
							 PointerGetDatum(cstring_to_text(getObjectIdentity(&address)))};
	bool		nulls[4] = {false, schema == nullptr, objname == nullptr, false};
	HeapTuple	tuple = heap_form_tuple(desc, values, nulls);

	return heap_copy_tuple_as_datum(tuple, desc);
}
