/*
 * comment.cpp
 *	  Comments on database objects: the dependency walk deletes the
 *	  comments of each object it drops.
 */
#include "vortaq.h"

#include "commands/comment.h"
#include "tcop/utility.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "catalog/vq_description.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "commands/vq_remove_rows.h"
#include "utils/fmgroids.h"

/* stand-in [removal-routines] until the schema commands */
void
DeleteComments(Oid oid, Oid classoid, int32 subid)
{
	ScanKeyData keys[3];
	int			nkeys = 2;

	ScanKeyInit(&keys[0], Anum_vq_description_objoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(oid));
	ScanKeyInit(&keys[1], Anum_vq_description_classoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(classoid));
	if (subid != 0)
		ScanKeyInit(&keys[nkeys++], Anum_vq_description_objsubid, BTREE_EQUAL, fn_oid::int4eq, Int32GetDatum(subid));
	vq_remove_rows_by_key(relation_oid::vq_description,
						  index_oid::vq_description_objoid_classoid_objsubid_index, nkeys, keys);
}

/* A copy of the object's comment, or null when it has none. */
char *
GetComment(Oid oid, Oid classoid, int32 subid)
{
	ScanKeyData keys[3];

	ScanKeyInit(&keys[0], Anum_vq_description_objoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(oid));
	ScanKeyInit(&keys[1], Anum_vq_description_classoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(classoid));
	ScanKeyInit(&keys[2], Anum_vq_description_objsubid, BTREE_EQUAL, fn_oid::int4eq, Int32GetDatum(subid));

	Relation	description = heap_open(relation_oid::vq_description, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(description, index_oid::vq_description_objoid_classoid_objsubid_index,
												true, SnapshotNow, 3, keys);
	char	   *comment = nullptr;
	HeapTuple	row = systable_getnext(scan);

	if (row != nullptr)
	{
		bool		isnull = false;
		const Datum value = heap_getattr(row, Anum_vq_description_description, RelationGetDescr(description),
										 &isnull);

		if (!isnull)
			comment = text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(value)));
	}
	systable_endscan(scan);
	relation_close(description, AccessShareLock);
	return comment;
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CommentObject(CommentOnStmt *)
{
	vq_command_not_available("COMMENT");
}
