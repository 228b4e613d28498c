/*
 * lockcmds.cpp
 *	  LOCK TABLE: each named table is checked and locked in the requested
 *	  mode, then (unless ONLY) its inheritance children depth-first, each
 *	  checked for rights before its lock is asked for.  A child dropped
 *	  while we waited for it is released and skipped.
 */
#include "vortaq.h"

#include "commands/lockcmds.h"

#include "catalog/inheritance.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "miscadmin.h"
#include "parser/parse_clause.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/syscache.h"

AclResult
LockTableRightsCheck(Oid reloid, LOCKMODE lockmode)
{
	/* reading needs SELECT; every stronger mode one of the writing rights */
	const PrivilegeMask mask = lockmode == AccessShareLock ? ACL_SELECT : (ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE);

	return vq_class_aclcheck(reloid, GetUserId(), mask);
}

/* Runs before the named table is locked, and again when the name's meaning changed meanwhile. */
static void
RangeVarCallbackForLockTable(const RangeVar *rv, Oid relid, Oid, void *arg)
{
	const LOCKMODE lockmode = *static_cast<LOCKMODE *>(arg);

	if (!OidIsValid(relid))
		return;

	const char	relkind = get_rel_relkind(relid);

	if (relkind == '\0')
		return;					/* dropped concurrently */
	if (relkind != RELKIND_RELATION)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("\"%s\" is not a table", rv->relname)));

	const AclResult aclresult = LockTableRightsCheck(relid, lockmode);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_RELATION, rv->relname);
}

void
LockTableRecurse(Oid reloid, LOCKMODE lockmode, bool nowait)
{
	List	   *children = find_inheritance_children(reloid, NoLock);
	ListElement *l;

	foreach(l, children)
	{
		const Oid	childreloid = lfirst_oid(l);
		const AclResult aclresult = LockTableRightsCheck(childreloid, lockmode);

		if (aclresult != ACLCHECK_OK)
		{
			char	   *relname = get_rel_name(childreloid);

			if (relname == nullptr)
				continue;		/* dropped concurrently */
			aclcheck_error(aclresult, VQ_PRIVKIND_RELATION, relname);
		}

		if (!nowait)
			LockRelationOid(childreloid, lockmode);
		else if (!ConditionalLockRelationOid(childreloid, lockmode))
		{
			char	   *relname = get_rel_name(childreloid);

			if (relname == nullptr)
				continue;
			ereport(ERROR,
					(errcode(ERRCODE_LOCK_NOT_AVAILABLE),
					 errmsg("could not obtain lock on relation \"%s\"", relname)));
		}

		if (!SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(childreloid)))
		{
			UnlockRelationOid(childreloid, lockmode);
			continue;
		}
		LockTableRecurse(childreloid, lockmode, nowait);
	}
}

void
LockTableCommand(LockTablesStmt *lockstmt)
{
	LOCKMODE	lockmode = static_cast<LOCKMODE>(lockstmt->mode);

	/* a standby may take the modes that plain reads and writes take */
	if (lockmode > RowExclusiveLock)
		PreventCommandDuringRecovery("LOCK TABLE");

	ListElement *p;

	foreach(p, lockstmt->relations)
	{
		auto	   *rv = static_cast<RangeVar *>(lfirst(p));
		const bool	recurse = interpretInhOption(rv->inhOpt);
		const Oid	reloid = RangeVarGetRelidExtended(rv, lockmode, false, lockstmt->no_wait,
													  RangeVarCallbackForLockTable, &lockmode);

		if (recurse)
			LockTableRecurse(reloid, lockmode, lockstmt->no_wait);
	}
}
