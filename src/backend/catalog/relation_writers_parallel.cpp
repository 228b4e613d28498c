/*
 * relation_writers_parallel.cpp
 *	  Bodies of dependency routines the relation, constraint and index
 *	  writers call, for building until the dependency walk lands.
 */
#include "vortaq.h"

#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/vq_relation_oids.h"
#include "nodes/parsenodes.h"
#include "utils/elog.h"

/* weak: written in parallel (expression dependencies of the dependency walk), deleted at merge */
__attribute__((weak)) void
recordDependencyOnSingleRelExpr(const ObjectAddress *, Node *, Oid, DependencyKind, DependencyKind)
{
}

/* weak: written in parallel (drops of the dependency walk), deleted at merge */
__attribute__((weak)) void
performDeletion(const ObjectAddress *object, DropBehavior, int)
{
	if (object->classId != relation_oid::vq_attrdef)
		elog(ERROR, "cannot drop objects of catalog %u yet", object->classId);
	RemoveAttrDefaultById(object->objectId);
	(void) deleteDependencyRecordsFor(object->classId, object->objectId, false);
}

/* weak: written in parallel (object address arrays of the dependency walk), deleted at merge */
__attribute__((weak)) bool
object_address_present(const ObjectAddress *, const ObjectAddresses *)
{
	return false;
}

/* weak: written in parallel (object address arrays of the dependency walk), deleted at merge */
__attribute__((weak)) void
add_exact_object_address(const ObjectAddress *, ObjectAddresses *)
{
}
