/*
 * catalog.cpp
 *	  Identity of the system catalogs and of relation files: fork names,
 *	  which relations are shared, system or TOAST relations, and new OIDs
 *	  and file numbers that are free in a catalog and on disk.
 */
#include "vortaq.h"

#include "catalog/catalog.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "access/genam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/transam.h"
#include "catalog/namespace.h"
#include "catalog/storage.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "miscadmin.h"
#include "storage/backendid.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapshot.h"
#include "utils/tqual.h"

ForkId
forkname_to_number(const char *forkName)
{
	for (int forkNum = MAIN_FORKNUM; forkNum <= MAX_FORKNUM; forkNum++)
		if (strcmp(forkNames[forkNum], forkName) == 0)
			return static_cast<ForkId>(forkNum);

	ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					errmsg("invalid fork name"),
					errhint("Valid fork names are \"main\", \"fsm\", \"vm\", and \"init\".")));
	__builtin_unreachable();
}

bool
IsSystemNamespace(Oid namespaceId)
{
	return namespaceId == namespace_oid::vq_catalog;
}

bool
IsToastNamespace(Oid namespaceId)
{
	return namespaceId == namespace_oid::vq_toast || isTempToastNamespace(namespaceId);
}

bool
IsSystemClass(const FormData_vq_class *classRow)
{
	return IsSystemNamespace(classRow->relnamespace) || IsToastNamespace(classRow->relnamespace);
}

bool
IsSystemRelation(const RelationData *relation)
{
	return IsSystemClass(relation->classRow);
}

bool
IsToastClass(const FormData_vq_class *classRow)
{
	return IsToastNamespace(classRow->relnamespace);
}

bool
IsToastRelation(const RelationData *relation)
{
	return IsToastClass(relation->classRow);
}

bool
IsReservedName(const char *name)
{
	return strncmp(name, "vq_", 3) == 0;
}

bool
IsSharedRelation(Oid relationId)
{
	/*
	 * The shared catalogs with their indexes and TOAST tables, by fixed OID,
	 * in an open-addressed table built at compile time: every relation lock
	 * asks, mostly about relations that are not shared, and such an ask
	 * mostly ends at the first or second slot it probes.
	 */
	static constexpr Oid listed[] = {
		relation_oid::vq_database, index_oid::vq_database_datname_index, index_oid::vq_database_oid_index,
		relation_oid::vq_authid, index_oid::vq_authid_rolname_index, index_oid::vq_authid_oid_index,
		relation_oid::vq_auth_members, index_oid::vq_auth_members_roleid_member_index,
		index_oid::vq_auth_members_member_roleid_index,
		relation_oid::vq_tablespace, index_oid::vq_tablespace_oid_index, index_oid::vq_tablespace_spcname_index,
		relation_oid::vq_shdepend, index_oid::vq_shdepend_dbid_classid_objid_objsubid_index,
		index_oid::vq_shdepend_refclassid_refobjid_index,
		relation_oid::vq_pltemplate, index_oid::vq_pltemplate_tmplname_index,
		relation_oid::vq_shared_description, index_oid::vq_shared_description_objoid_classoid_index,
		toast_oid::vq_shared_description, toast_oid::vq_shared_description_index,
		relation_oid::vq_db_role_setting, index_oid::vq_db_role_setting_setdatabase_setrole_index,
		toast_oid::vq_db_role_setting, toast_oid::vq_db_role_setting_index,
		relation_oid::vq_shseclabel, index_oid::vq_shseclabel_objoid_classoid_provider_index,
	};
	constexpr size_t kSlots = 64;	/* a power of two, over twice the count */
	static_assert(std::size(listed) * 2 <= kSlots);
	static constexpr std::array<Oid, kSlots> table = [] {
		std::array<Oid, kSlots> slots{};	/* InvalidOid: empty */

		for (Oid oid : listed)
		{
			size_t		i = oid % kSlots;

			while (slots[i] != InvalidOid)
				i = (i + 1) % kSlots;
			slots[i] = oid;
		}
		return slots;
	}();

	for (size_t i = relationId % kSlots; table[i] != InvalidOid; i = (i + 1) % kSlots)
	{
		if (table[i] == relationId)
			return true;
	}
	return false;
}

Oid
GetNewOid(RelationData *relation)
{
	/* Bootstrap mode writes the catalogs' rows before any index exists. */
	if (IsBootstrapProcessingMode())
		return GetNewObjectId();

	const Oid	oidIndex = RelationGetOidIndex(relation);

	if (!OidIsValid(oidIndex))
	{
		if (IsSystemRelation(relation))
			elog(WARNING, "generating possibly-non-unique OID for \"%s\"",
				 RelationGetRelationName(relation));
		return GetNewObjectId();
	}
	return GetNewOidWithIndex(relation, oidIndex, ObjectIdAttributeNumber);
}

Oid
GetNewOidWithIndex(RelationData *relation, Oid indexId, int16 oidcolumn)
{
	/* Sees the rows of transactions still running too: their OIDs are taken. */
	SnapshotData dirty = {HeapTupleSatisfiesDirty};
	Oid			newOid;
	bool		collides;

	do
	{
		InterruptCheck();
		newOid = GetNewObjectId();

		ScanKeyData key;

		ScanKeyInit(&key, oidcolumn, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(newOid));
		SysScanDescriptor scan = systable_beginscan(relation, indexId, true, &dirty, 1, &key);

		collides = systable_getnext(scan) != nullptr;
		systable_endscan(scan);
	} while (collides);

	return newOid;
}

Oid
GetNewRelFileNode(Oid reltablespace, RelationData *vq_class, char relpersistence)
{
	BackendId	backend;

	switch (relpersistence)
	{
		case RELPERSISTENCE_TEMP:
			backend = MyBackendId;
			break;
		case RELPERSISTENCE_UNLOGGED:
		case RELPERSISTENCE_PERMANENT:
			backend = InvalidBackendId;
			break;
		default:
			elog(ERROR, "invalid relpersistence: %c", relpersistence);
			__builtin_unreachable();
	}

	RelFileNode rnode;

	rnode.spcNode = OidIsValid(reltablespace) ? reltablespace : MyDatabaseTableSpace;
	rnode.dbNode = rnode.spcNode == tablespace_oid::vq_global ? InvalidOid : MyDatabaseId;

	for (;;)
	{
		InterruptCheck();
		rnode.relNode = vq_class != nullptr ? GetNewOid(vq_class) : GetNewObjectId();

		char	   *path = relpathbackend(rnode, backend, MAIN_FORKNUM);
		const int	fd = BasicOpenFile(path, O_RDONLY, 0);

		/*
		 * A number whose files a committed drop or an ended transaction has
		 * not settled yet, as a checkpoint may have listed them, is not free
		 * either (catalog/storage.cpp).
		 */
		if (fd < 0 && backend == InvalidBackendId && smgr_file_listed(rnode))
		{
			pfree(path);
			continue;
		}
		if (fd >= 0)
		{
			/* A file of that number exists: try the next one. */
			(void) fd_sys_close(fd, path);
			pfree(path);
			continue;
		}
		/*
		 * Only a file that is not there makes the number free; any other
		 * failure (no permission, too many open files, I/O error) says
		 * nothing about the file, and taking the number could overwrite it.
		 */
		if (errno != ENOENT)
			ereport(ERROR, (errcode_for_file_access(),
							errmsg("could not access file \"%s\": %m", path)));
		pfree(path);
		return rnode.relNode;
	}
}
