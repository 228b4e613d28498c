/*
 * vq_owner_routines.cpp
 *	  The owner changes by OID of the object kinds that have rules of their
 *	  own (schemas, foreign-data wrappers, foreign servers, event
 *	  triggers), as REASSIGN OWNED calls them; each checks what its kind
 *	  requires and then stores the owner through vq_store_new_owner.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_event_trigger.h"
#include "catalog/vq_foreign_data_wrapper.h"
#include "catalog/vq_foreign_server.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_relation_oids.h"
#include "commands/alter.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/event_trigger.h"
#include "commands/schemacmds.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{

/* A copy of the object's row, or the kind's missing-object error. */
HeapTuple
fetch_row(int cacheId, Oid objectId, int code, const char *message)
{
	HeapTuple	tup = SearchSysCacheCopy(cacheId, ObjectIdGetDatum(objectId));

	if (tup == nullptr)
	{
		if (code == ERRCODE_INTERNAL_ERROR)
			elog(ERROR, message, objectId);
		ereport(ERROR, (errcode(code), errmsg(message, objectId)));
	}
	return tup;
}

void
require_owner(bool owns, PrivilegeObjectKind kind, const char *name)
{
	if (!owns)
		aclcheck_error(ACLCHECK_NOT_OWNER, kind, name);
}

}								/* namespace */

void
AlterSchemaOwner_oid(Oid schemaOid, Oid newOwnerId)
{
	Relation	rel = heap_open(relation_oid::vq_namespace, RowExclusiveLock);
	HeapTuple	tup = fetch_row(SchemaByOid, schemaOid, ERRCODE_INTERNAL_ERROR, "cache lookup failed for schema %u");
	const FormData_vq_namespace *form = vq_row_fixed_part<FormData_vq_namespace>(tup);

	if (form->nspowner != newOwnerId)
	{
		require_owner(vq_namespace_ownercheck(schemaOid, GetUserId()), VQ_PRIVKIND_NAMESPACE,
					  NameStr(form->nspname));
		check_is_member_of_role(GetUserId(), newOwnerId);

		AclResult	aclresult = vq_database_aclcheck(MyDatabaseId, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_DATABASE, get_database_name(MyDatabaseId));
		vq_store_new_owner(rel, tup, relation_oid::vq_namespace, newOwnerId);
	}
	InvokeObjectPostAlterHook(relation_oid::vq_namespace, schemaOid, 0);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
}

void
AlterForeignDataWrapperOwner_oid(Oid fdwId, Oid newOwnerId)
{
	Relation	rel = heap_open(relation_oid::vq_foreign_data_wrapper, RowExclusiveLock);
	HeapTuple	tup = fetch_row(ForeignDataWrapperByOid, fdwId, ERRCODE_UNDEFINED_OBJECT,
								"foreign-data wrapper with OID %u does not exist");
	const FormData_vq_foreign_data_wrapper *form = vq_row_fixed_part<FormData_vq_foreign_data_wrapper>(tup);

	/* Both checks hold whether or not the owner changes. */
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied to change owner of foreign-data wrapper \"%s\"",
							   NameStr(form->fdwname)),
						errhint("Must be superuser to change owner of a foreign-data wrapper.")));
	if (!superuser_arg(newOwnerId))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied to change owner of foreign-data wrapper \"%s\"",
							   NameStr(form->fdwname)),
						errhint("The owner of a foreign-data wrapper must be a superuser.")));
	if (form->fdwowner != newOwnerId)
		vq_store_new_owner(rel, tup, relation_oid::vq_foreign_data_wrapper, newOwnerId);
	InvokeObjectPostAlterHook(relation_oid::vq_foreign_data_wrapper, fdwId, 0);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
}

void
AlterForeignServerOwner_oid(Oid srvId, Oid newOwnerId)
{
	Relation	rel = heap_open(relation_oid::vq_foreign_server, RowExclusiveLock);
	HeapTuple	tup = fetch_row(ForeignServerByOid, srvId, ERRCODE_UNDEFINED_OBJECT,
								"foreign server with OID %u does not exist");
	const FormData_vq_foreign_server *form = vq_row_fixed_part<FormData_vq_foreign_server>(tup);

	if (form->srvowner != newOwnerId)
	{
		if (!superuser())
		{
			require_owner(vq_foreign_server_ownercheck(srvId, GetUserId()), VQ_PRIVKIND_FOREIGN_SERVER,
						  NameStr(form->srvname));
			check_is_member_of_role(GetUserId(), newOwnerId);

			AclResult	aclresult = vq_foreign_data_wrapper_aclcheck(form->srvfdw, newOwnerId, ACL_USAGE);

			if (aclresult != ACLCHECK_OK)
			{
				HeapTuple	fdw = fetch_row(ForeignDataWrapperByOid, form->srvfdw, ERRCODE_UNDEFINED_OBJECT,
											"foreign-data wrapper with OID %u does not exist");

				aclcheck_error(aclresult, VQ_PRIVKIND_FDW,
							   NameStr(vq_row_fixed_part<FormData_vq_foreign_data_wrapper>(fdw)->fdwname));
			}
		}
		vq_store_new_owner(rel, tup, relation_oid::vq_foreign_server, newOwnerId);
	}
	InvokeObjectPostAlterHook(relation_oid::vq_foreign_server, srvId, 0);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
}

void
AlterEventTriggerOwner_oid(Oid trigOid, Oid newOwnerId)
{
	Relation	rel = heap_open(relation_oid::vq_event_trigger, RowExclusiveLock);
	HeapTuple	tup = fetch_row(EventTriggerByOid, trigOid, ERRCODE_UNDEFINED_OBJECT,
								"event trigger with OID %u does not exist");
	const FormData_vq_event_trigger *form = vq_row_fixed_part<FormData_vq_event_trigger>(tup);

	if (form->evtowner != newOwnerId)
	{
		require_owner(vq_event_trigger_ownercheck(trigOid, GetUserId()), VQ_PRIVKIND_EVENT_TRIGGER,
					  NameStr(form->evtname));
		if (!superuser_arg(newOwnerId))
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
							errmsg("permission denied to change owner of event trigger \"%s\"",
								   NameStr(form->evtname)),
							errhint("The owner of an event trigger must be a superuser.")));
		vq_store_new_owner(rel, tup, relation_oid::vq_event_trigger, newOwnerId);
		InvokeObjectPostAlterHook(relation_oid::vq_event_trigger, trigOid, 0);
	}
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
}
