/*
 * objectaccess.h
 *	  The object-access hook: a loadable module may watch the creation,
 *	  alteration and removal of database objects, schema searches and
 *	  function calls.  With no hook set, nothing is built or called.
 */
#ifndef VQ_CATALOG_OBJECTACCESS_H
#define VQ_CATALOG_OBJECTACCESS_H

#include "c.h"

/* The event the hook is called for; its last argument points to the event's record. */
enum ObjectAccessEvent : int32
{
	OAT_POST_CREATE = 0,		/* ObjectAccessPostCreate */
	OAT_DROP = 1,				/* ObjectAccessDrop */
	OAT_POST_ALTER = 2,			/* ObjectAccessPostAlter */
	OAT_NAMESPACE_SEARCH = 3,	/* ObjectAccessNamespaceSearch */
	OAT_FUNCTION_EXECUTE = 4,	/* no record */
};

struct ObjectAccessPostCreate
{
	bool		is_internal;
};

struct ObjectAccessDrop
{
	int32		dropflags;
};

struct ObjectAccessPostAlter
{
	Oid			auxiliary_id;
	bool		is_internal;
};

struct ObjectAccessNamespaceSearch
{
	bool		ereport_on_violation;
	bool		result;			/* preset true; the hook clears it to refuse */
};

typedef void (*object_access_hook_type) (ObjectAccessEvent access, Oid classId, Oid objectId, int32 subId,
										 void *arg);

extern object_access_hook_type object_access_hook;

extern void RunObjectPostCreateHook(Oid classId, Oid objectId, int32 subId, bool is_internal);
extern void RunObjectDropHook(Oid classId, Oid objectId, int32 subId, int32 dropflags);
extern void RunObjectPostAlterHook(Oid classId, Oid objectId, int32 subId, Oid auxiliaryId,
								   bool is_internal);
extern bool RunNamespaceSearchHook(Oid objectId, bool ereport_on_violation);
extern void RunFunctionExecuteHook(Oid objectId);

/* The calls of the object creators: nothing is built unless a hook is set. */
static inline void
InvokeObjectPostCreateHookArg(Oid classId, Oid objectId, int32 subId, bool is_internal)
{
	if (object_access_hook != nullptr)
		RunObjectPostCreateHook(classId, objectId, subId, is_internal);
}

static inline void
InvokeObjectPostCreateHook(Oid classId, Oid objectId, int32 subId)
{
	InvokeObjectPostCreateHookArg(classId, objectId, subId, false);
}

static inline void
InvokeObjectPostAlterHookArg(Oid classId, Oid objectId, int32 subId, Oid auxiliaryId, bool is_internal)
{
	if (object_access_hook != nullptr)
		RunObjectPostAlterHook(classId, objectId, subId, auxiliaryId, is_internal);
}

static inline void
InvokeObjectPostAlterHook(Oid classId, Oid objectId, int32 subId)
{
	InvokeObjectPostAlterHookArg(classId, objectId, subId, InvalidOid, false);
}

#endif							/* VQ_CATALOG_OBJECTACCESS_H */
