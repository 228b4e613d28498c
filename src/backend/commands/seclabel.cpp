/*
 * seclabel.cpp
 *	  Security labels on database objects: the dependency walk deletes the
 *	  labels of each object it drops.
 */
#include "vortaq.h"

#include "commands/seclabel.h"
#include "tcop/utility.h"

#include "access/nbtree.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_seclabel.h"
#include "commands/vq_remove_rows.h"
#include "utils/fmgroids.h"

/* stand-in [removal-routines] until the schema commands */
void
DeleteSecurityLabel(const ObjectAddress *object)
{
	ScanKeyData keys[3];
	int			nkeys = 2;

	ScanKeyInit(&keys[0], Anum_vq_seclabel_objoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(object->objectId));
	ScanKeyInit(&keys[1], Anum_vq_seclabel_classoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(object->classId));
	if (object->objectSubId != 0)
		ScanKeyInit(&keys[nkeys++], Anum_vq_seclabel_objsubid, BTREE_EQUAL, fn_oid::int4eq,
					Int32GetDatum(object->objectSubId));
	vq_remove_rows_by_key(relation_oid::vq_seclabel,
						  index_oid::vq_seclabel_objoid_classoid_objsubid_provider_index, nkeys, keys);
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
ExecSecLabelStmt(SecLabelStmt *)
{
	vq_command_not_available("SECURITY LABEL");
}
