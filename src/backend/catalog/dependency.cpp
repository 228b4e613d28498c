/*
 * dependency.cpp
 *	  Recording of dependencies between database objects.
 *
 * Nothing is recorded yet: the dependency catalogs are not written, so
 * there is nothing a DROP could consult.  The routines keep their final
 * interface so that every creator of an object already calls them.
 */
#include "vortaq.h"

#include "catalog/dependency.h"

#include "utils/palloc.h"

/* stand-in [dependency-records] until the dependency records */
void
recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced, DependencyKind behavior)
{
	recordMultipleDependencies(depender, referenced, 1, behavior);
}

/* stand-in [dependency-records] until the dependency records */
void
recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced, int nreferenced,
						   DependencyKind behavior)
{
	(void) depender;
	(void) referenced;
	(void) nreferenced;
	(void) behavior;
}

/* No extension script can run yet. */
/* stand-in [dependency-records] until the dependency records */
void
recordDependencyOnCurrentExtension(const ObjectAddress *object, bool isReplace)
{
	(void) object;
	(void) isReplace;
}

/* stand-in [dependency-records] until the dependency records */
long
deleteDependencyRecordsFor(Oid classId, Oid objectId, bool skipExtensionDeps)
{
	(void) classId;
	(void) objectId;
	(void) skipExtensionDeps;
	return 0;
}

/* stand-in [dependency-records] until the dependency records */
void
recordDependencyOnExpr(const ObjectAddress *depender, Node *expr, List *rtable, DependencyKind behavior)
{
	(void) depender;
	(void) expr;
	(void) rtable;
	(void) behavior;
}

/* stand-in [dependency-records] until the dependency records */
void
recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner)
{
	(void) classId;
	(void) objectId;
	(void) owner;
}

/* stand-in [dependency-records] until the dependency records */
void
updateAclDependencies(Oid classId, Oid objectId, int32 objsubId, Oid ownerId, int noldmembers,
					  Oid *oldmembers, int nnewmembers, Oid *newmembers)
{
	(void) classId;
	(void) objectId;
	(void) objsubId;
	(void) ownerId;
	(void) noldmembers;
	(void) nnewmembers;
	if (oldmembers != nullptr)
		pfree(oldmembers);
	if (newmembers != nullptr)
		pfree(newmembers);
}

/* stand-in [dependency-records] until the dependency records */
void
deleteSharedDependencyRecordsFor(Oid classId, Oid objectId, int32 objsubId)
{
	(void) classId;
	(void) objectId;
	(void) objsubId;
}
