/*
 * object_name_lookups.cpp
 *	  Objects of the schema commands found by name: casts, access methods,
 *	  operator families, extensions, triggers and event triggers.  The
 *	  generic commands (comments, ownership, schema moves) resolve names
 *	  through these; each answers invalid for an absent object when asked
 *	  to, else raises the object's "does not exist" error.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/vq_am.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_trigger.h"
#include "commands/defrem.h"
#include "commands/trigger.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{


}								/* namespace */

Oid
get_cast_oid(Oid sourcetypeid, Oid targettypeid, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(CastBySourceTarget, ObjectIdGetDatum(sourcetypeid),
									 ObjectIdGetDatum(targettypeid));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("cast from type %s to type %s does not exist", format_type_be(sourcetypeid),
							   format_type_be(targettypeid))));
	return oid;
}

Oid
get_am_oid(const char *amname, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(AccessMethodByName, CStringGetDatum(amname));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("access method \"%s\" does not exist", amname)));
	return oid;
}

Oid
get_opfamily_oid(Oid amID, List *opfamilyname, bool missing_ok)
{
	char	   *schemaname;
	char	   *opfname;
	Oid			oid;

	DeconstructQualifiedName(opfamilyname, &schemaname, &opfname);
	if (schemaname == nullptr)
		oid = OpfamilynameGetOpfid(amID, opfname);
	else
	{
		const Oid	namespaceId = LookupExplicitNamespace(schemaname, missing_ok);

		oid = OidIsValid(namespaceId)
			? GetSysCacheOid(OperatorFamilyByMethodNameSchema, ObjectIdGetDatum(amID), CStringGetDatum(opfname),
							 ObjectIdGetDatum(namespaceId))
			: InvalidOid;
	}
	if (!OidIsValid(oid) && !missing_ok)
	{
		HeapTuple	amtuple = SearchSysCache(AccessMethodByOid, ObjectIdGetDatum(amID));
		const char *amname = "?";

		if (amtuple != nullptr)
		{
			amname = pstrdup(NameStr(vq_row_fixed_part<FormData_vq_am>(amtuple)->amname));
			ReleaseSysCache(amtuple);
		}
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("operator family \"%s\" does not exist for access method \"%s\"",
							   NameListToString(opfamilyname), amname)));
	}
	return oid;
}

Oid
get_extension_oid(const char *extname, bool missing_ok)
{
	const Oid	oid = vq_catalog_oid_by_name(relation_oid::vq_extension,
											 index_oid::vq_extension_extname_index, extname);

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("extension \"%s\" does not exist", extname)));
	return oid;
}

Oid
get_event_trigger_oid(const char *trigname, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(EventTriggerByName, CStringGetDatum(trigname));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("event trigger \"%s\" does not exist", trigname)));
	return oid;
}

Oid
get_trigger_oid(Oid relid, const char *trigname, bool missing_ok)
{
	ScanKeyData keys[2];

	ScanKeyInit(&keys[0], Anum_vq_trigger_tgrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));
	ScanKeyInit(&keys[1], Anum_vq_trigger_tgname, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(trigname));

	Relation	tgrel = heap_open(relation_oid::vq_trigger, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(tgrel, index_oid::vq_trigger_tgrelid_tgname_index, true,
												SnapshotNow, 2, keys);
	HeapTuple	tup = systable_getnext(scan);
	const Oid	oid = tup != nullptr ? HeapTupleGetOid(tup) : InvalidOid;

	systable_endscan(scan);
	relation_close(tgrel, AccessShareLock);
	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("trigger \"%s\" for table \"%s\" does not exist", trigname, get_rel_name(relid))));
	return oid;
}
