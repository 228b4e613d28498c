/*
 * seclabel.cpp
 *	  Security labels on database objects: SECURITY LABEL, the registry of
 *	  label providers, the readers and writers of labels, and the deletions
 *	  of the labels of a dropped object.
 *
 * Labels are kept per object and provider, in vq_seclabel keyed by the
 * object's address and the provider's name, or for the objects of shared
 * catalogs in vq_shseclabel (no sub-object there).  Providers are plug-ins:
 * each registers a name and a check routine, which sees every label set on
 * its behalf and refuses one by raising an error.
 */
#include "vortaq.h"

#include "commands/seclabel.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/catalog.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_seclabel.h"
#include "catalog/vq_shseclabel.h"
#include "commands/comment.h"
#include "commands/vq_remove_rows.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace
{

struct LabelProvider
{
	const char *provider_name;
	check_object_relabel_type hook;
};

/* The registered providers in registration order, in TopMemoryContext for the process's life. */
List	   *label_provider_list = NIL;

const LabelProvider *
choose_label_provider(const char *name)
{
	ListElement *cell;

	if (name != nullptr)
	{
		foreach(cell, label_provider_list)
		{
			const auto *provider = static_cast<const LabelProvider *>(lfirst(cell));

			if (strcmp(provider->provider_name, name) == 0)
				return provider;
		}
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("security label provider \"%s\" is not loaded", name)));
	}
	if (label_provider_list == NIL)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("no security label providers have been loaded")));
	if (list_length(label_provider_list) != 1)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("must specify provider when multiple security label providers have been loaded")));
	return static_cast<const LabelProvider *>(lfirst(list_head(label_provider_list)));
}

/*
 * The key of the object's labels: in vq_seclabel (object, class, sub-object
 * and provider), in vq_shseclabel (object, class and provider).  Without a
 * provider the key covers every provider; a sub-object 0 of a deletion
 * covers every sub-object.  The key's length.
 */
int
local_label_key(ScanKeyData *keys, const ObjectAddress *object, const char *provider, bool all_subobjects)
{
	int			nkeys = 2;

	ScanKeyInit(&keys[0], Anum_vq_seclabel_objoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(object->objectId));
	ScanKeyInit(&keys[1], Anum_vq_seclabel_classoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(object->classId));
	if (!all_subobjects)
		ScanKeyInit(&keys[nkeys++], Anum_vq_seclabel_objsubid, BTREE_EQUAL, fn_oid::int4eq,
					Int32GetDatum(object->objectSubId));
	if (provider != nullptr)
		ScanKeyInit(&keys[nkeys++], Anum_vq_seclabel_provider, BTREE_EQUAL, fn_oid::texteq,
					PointerGetDatum(cstring_to_text(provider)));
	return nkeys;
}

int
shared_label_key(ScanKeyData *keys, Oid objectId, Oid classId, const char *provider)
{
	ScanKeyInit(&keys[0], Anum_vq_shseclabel_objoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(objectId));
	ScanKeyInit(&keys[1], Anum_vq_shseclabel_classoid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(classId));
	if (provider == nullptr)
		return 2;
	ScanKeyInit(&keys[2], Anum_vq_shseclabel_provider, BTREE_EQUAL, fn_oid::texteq, PointerGetDatum(cstring_to_text(provider)));
	return 3;
}

/* A copy of the label column of the row the full key finds, or null. */
char *
read_label(Oid catalogId, Oid indexId, int nkeys, ScanKeyData *keys, AttrNumber labelColumn)
{
	Relation	catalog = heap_open(catalogId, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(catalog, indexId, true, SnapshotNow, nkeys, keys);
	HeapTuple	row = systable_getnext(scan);
	char	   *label = nullptr;

	if (row != nullptr)
	{
		bool		isnull = false;
		const Datum value = heap_getattr(row, labelColumn, RelationGetDescr(catalog), &isnull);

		if (!isnull)
			label = text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(value)));
	}
	systable_endscan(scan);
	relation_close(catalog, AccessShareLock);
	return label;
}

}	/* namespace */

void
register_label_provider(const char *provider_name, check_object_relabel_type hook)
{
	MemoryContext oldcxt = SwitchToMemoryContext(TopMemoryContext);
	auto	   *provider = palloc_object<LabelProvider>();

	provider->provider_name = pstrdup(provider_name);
	provider->hook = hook;
	label_provider_list = lappend(label_provider_list, provider);
	SwitchToMemoryContext(oldcxt);
}

Oid
ExecSecLabelStmt(SecLabelStmt *stmt)
{
	const LabelProvider *provider = choose_label_provider(stmt->provider);
	Relation	relation = nullptr;
	const ObjectAddress address = vq_annotated_object(stmt->object_type, stmt->object_name, stmt->object_arguments,
													  &relation);

	/* The provider refuses a label by raising an error: nothing is stored then. */
	(*provider->hook)(&address, stmt->label);
	SetSecurityLabel(&address, provider->provider_name, stmt->label);

	if (relation != nullptr)
		relation_close(relation, NoLock);
	return address.objectId;
}

char *
GetSecurityLabel(const ObjectAddress *object, const char *provider)
{
	ScanKeyData keys[4];

	if (IsSharedRelation(object->classId))
	{
		const int	nkeys = shared_label_key(keys, object->objectId, object->classId, provider);

		return read_label(relation_oid::vq_shseclabel, index_oid::vq_shseclabel_objoid_classoid_provider_index, nkeys,
						  keys, Anum_vq_shseclabel_label);
	}

	const int	nkeys = local_label_key(keys, object, provider, false);

	return read_label(relation_oid::vq_seclabel, index_oid::vq_seclabel_objoid_classoid_objsubid_provider_index, nkeys,
					  keys, Anum_vq_seclabel_label);
}

void
SetSecurityLabel(const ObjectAddress *object, const char *provider, const char *label)
{
	ScanKeyData keys[4];

	/* Label writers release the catalog's lock when they close it. */
	if (IsSharedRelation(object->classId))
	{
		const int	nkeys = shared_label_key(keys, object->objectId, object->classId, provider);

		vq_store_keyed_text(relation_oid::vq_shseclabel, index_oid::vq_shseclabel_objoid_classoid_provider_index,
							nkeys, keys, label, RowExclusiveLock);
		return;
	}

	const int	nkeys = local_label_key(keys, object, provider, false);

	vq_store_keyed_text(relation_oid::vq_seclabel, index_oid::vq_seclabel_objoid_classoid_objsubid_provider_index,
						nkeys, keys, label, RowExclusiveLock);
}

void
DeleteSecurityLabel(const ObjectAddress *object)
{
	if (IsSharedRelation(object->classId))
	{
		DeleteSharedSecurityLabel(object->objectId, object->classId);
		return;
	}

	ScanKeyData keys[4];
	const int	nkeys = local_label_key(keys, object, nullptr, object->objectSubId == 0);

	vq_remove_rows_by_key(relation_oid::vq_seclabel,
						  index_oid::vq_seclabel_objoid_classoid_objsubid_provider_index, nkeys, keys);
}

void
DeleteSharedSecurityLabel(Oid objectId, Oid classId)
{
	ScanKeyData keys[3];
	const int	nkeys = shared_label_key(keys, objectId, classId, nullptr);

	vq_remove_rows_by_key(relation_oid::vq_shseclabel, index_oid::vq_shseclabel_objoid_classoid_provider_index, nkeys,
						  keys);
}
