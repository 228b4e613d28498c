/*
 * rewriteRemove.cpp
 *	  Removal of a rewrite rule, which the dependency walk calls: the
 *	  rule's relation is locked first, so that no running query still uses
 *	  the rule, then the rule's row goes and the relation's cache entry,
 *	  which carries the rules, is rebuilt.  The relation's has-rules flag
 *	  is left as it is.
 */
#include "vortaq.h"

#include "rewrite/rewriteRemove.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_rewrite.h"
#include "storage/lock.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

void
RemoveRewriteRuleById(Oid ruleOid)
{
	Relation	rewrite = heap_open(relation_oid::vq_rewrite, RowExclusiveLock);
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(ruleOid));

	SysScanDescriptor scan = systable_beginscan(rewrite, index_oid::vq_rewrite_oid_index, true, SnapshotNow, 1,
												&key);
	HeapTuple	tup = systable_getnext(scan);

	if (tup == nullptr)
	{
		elog(ERROR, "could not find tuple for rule %u", ruleOid);
		__builtin_unreachable();
	}

	const Oid	relid = vq_row_fixed_part<FormData_vq_rewrite>(tup)->ev_class;
	Relation	rel = heap_open(relid, AccessExclusiveLock);

	simple_heap_delete(rewrite, &tup->t_self);
	systable_endscan(scan);
	relation_close(rewrite, RowExclusiveLock);

	CacheInvalidateRelcache(rel);
	relation_close(rel, NoLock);
}
