/*
 * objectaddress_parallel.cpp
 *	  Weak bodies of routines that object addresses and descriptions call
 *	  and that are written at the same time elsewhere.
 */
#include "vortaq.h"

#include "catalog/dependency.h"
#include "catalog/vq_constraint_lookup.h"
#include "catalog/vq_relation_oids.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"

/* weak: written in parallel (the dependency walk's object classes), deleted at merge */
__attribute__((weak)) ObjectClass
getObjectClass(const ObjectAddress *object)
{
	constexpr Oid kClassCatalogs[] = {
		relation_oid::vq_class, relation_oid::vq_proc, relation_oid::vq_type, relation_oid::vq_cast,
		relation_oid::vq_collation, relation_oid::vq_constraint, relation_oid::vq_conversion,
		relation_oid::vq_attrdef, relation_oid::vq_language, relation_oid::vq_largeobject,
		relation_oid::vq_operator, relation_oid::vq_opclass, relation_oid::vq_opfamily, relation_oid::vq_amop,
		relation_oid::vq_amproc, relation_oid::vq_rewrite, relation_oid::vq_trigger, relation_oid::vq_namespace,
		relation_oid::vq_ts_parser, relation_oid::vq_ts_dict, relation_oid::vq_ts_template,
		relation_oid::vq_ts_config, relation_oid::vq_authid, relation_oid::vq_database,
		relation_oid::vq_tablespace, relation_oid::vq_foreign_data_wrapper, relation_oid::vq_foreign_server,
		relation_oid::vq_user_mapping, relation_oid::vq_default_acl, relation_oid::vq_extension,
		relation_oid::vq_event_trigger};

	for (int i = 0; i < static_cast<int>(lengthof(kClassCatalogs)); i++)
		if (kClassCatalogs[i] == object->classId)
			return static_cast<ObjectClass>(i);
	elog(ERROR, "unrecognized object class: %u", object->classId);
	__builtin_unreachable();
}

/* weak: written in parallel (the constraint catalog's lookups), deleted at merge */
__attribute__((weak)) Oid
get_relation_constraint_oid(Oid relid, const char *conname, bool missing_ok)
{
	if (!missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("constraint \"%s\" for table \"%s\" does not exist", conname, get_rel_name(relid))));
	return InvalidOid;
}
