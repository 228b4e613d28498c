/*
 * objectaccess.cpp
 *	  Calls of the object-access hook with the record of each event.
 */
#include "vortaq.h"

#include "catalog/objectaccess.h"

#include "catalog/vq_relation_oids.h"

object_access_hook_type object_access_hook = nullptr;

void
RunObjectPostCreateHook(Oid classId, Oid objectId, int32 subId, bool is_internal)
{
	ObjectAccessPostCreate arg = {is_internal};

	(*object_access_hook) (OAT_POST_CREATE, classId, objectId, subId, &arg);
}

void
RunObjectDropHook(Oid classId, Oid objectId, int32 subId, int32 dropflags)
{
	ObjectAccessDrop arg = {dropflags};

	(*object_access_hook) (OAT_DROP, classId, objectId, subId, &arg);
}

void
RunObjectPostAlterHook(Oid classId, Oid objectId, int32 subId, Oid auxiliaryId, bool is_internal)
{
	ObjectAccessPostAlter arg = {auxiliaryId, is_internal};

	(*object_access_hook) (OAT_POST_ALTER, classId, objectId, subId, &arg);
}

bool
RunNamespaceSearchHook(Oid objectId, bool ereport_on_violation)
{
	ObjectAccessNamespaceSearch arg = {ereport_on_violation, true};

	(*object_access_hook) (OAT_NAMESPACE_SEARCH, relation_oid::vq_namespace, objectId, 0, &arg);
	return arg.result;
}

void
RunFunctionExecuteHook(Oid objectId)
{
	(*object_access_hook) (OAT_FUNCTION_EXECUTE, relation_oid::vq_proc, objectId, 0, nullptr);
}
