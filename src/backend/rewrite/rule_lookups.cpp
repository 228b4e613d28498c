/*
 * rule_lookups.cpp
 *	  Rewrite rules found by name: on a given relation through the rule
 *	  cache, or by name alone across the database, which must then name
 *	  one rule only.
 */
#include "vortaq.h"

#include "rewrite/rewriteDefine.h"

#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_rewrite.h"
#include "catalog/vq_syscache_table.h"
#include "fmgr.h"
#include "nodes/nodes.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

// A relation and a rule name together form the cache key. With missing_ok a miss comes back as
// InvalidOid, so such callers must test the result.
Oid
get_rewrite_oid(Oid relid, const char *rulename, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(RuleByRelationName, ObjectIdGetDatum(relid), CStringGetDatum(rulename));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("rule \"%s\" for relation \"%s\" does not exist", rulename, get_rel_name(relid))));
	return oid;
}

// On a miss with missing_ok, *reloid is left unwritten; missing_ok does not silence the error for
// an ambiguous name.
Oid
get_rewrite_oid_without_relid(const char *rulename, Oid *reloid, bool missing_ok)
{
	ScanKeyData key;

	// The rule cache needs a relation OID, so the catalog itself is scanned, filtered on the name
	// alone.
	ScanKeyInit(&key, Anum_vq_rewrite_rulename, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(rulename));

	Relation	rewriteRel = heap_open(relation_oid::vq_rewrite, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(rewriteRel, SnapshotNow, 1, &key);
	HeapTuple	tup = heap_getnext(scan, ForwardScanDirection);
	Oid			ruleoid = InvalidOid;

	if (tup != nullptr)
	{
		// Both values are taken out before the next heap_getnext, which may reuse the tuple.
		ruleoid = HeapTupleGetOid(tup);
		if (reloid != nullptr)
			*reloid = vq_row_fixed_part<FormData_vq_rewrite>(tup)->ev_class;
		// Rules named r on tables a and b give two matches, and neither is preferred.
		if (heap_getnext(scan, ForwardScanDirection) != nullptr)
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
							errmsg("there are multiple rules named \"%s\"", rulename),
							errhint("Specify a relation name as well as a rule name.")));
	}
	else if (!missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("rule \"%s\" does not exist", rulename)));
	heap_endscan(scan);
	// The catalog lock ends here, so the rule may be dropped before the caller uses its OID.
	relation_close(rewriteRel, AccessShareLock);
	return ruleoid;
}
