/*
 * vq_row_descriptors.cpp
 *	  Lookup of the built-in catalog descriptions and the fixed row
 *	  descriptors made from them.
 */
#include "vortaq.h"

#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/memutils.h"

#include <cstring>

const VqCatalogDescription *
vq_core_catalog(Oid relid)
{
	for (int i = 0; i < vq_ncore_catalogs; i++)
		if (vq_core_catalogs[i].relid == relid)
			return &vq_core_catalogs[i];
	return nullptr;
}

const VqCatalogDescription *
vq_catalog_description(Oid relid)
{
	for (int i = 0; i < vq_ncatalog_descriptions; i++)
		if (vq_core_catalogs[i].relid == relid)
			return &vq_core_catalogs[i];
	return nullptr;
}

const VqCatalogIndex *
vq_catalog_index(Oid indexrelid)
{
	for (int i = 0; i < vq_ncatalog_indexes; i++)
		if (vq_catalog_indexes[i].indexrelid == indexrelid)
			return &vq_catalog_indexes[i];
	return nullptr;
}

/*
 * A descriptor of an anonymous row type over a catalog's built-in records:
 * no constraints, every cached offset unknown except the first column's.
 */
static TupleDesc
fixed_row_descriptor(Oid relid)
{
	const VqCatalogDescription *cat = vq_core_catalog(relid);

	if (cat == nullptr)
		elog(ERROR, "no built-in description of relation %u", relid);
	CreateCacheMemoryContext();
	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	TupleDesc	desc = CreateTemplateTupleDesc(cat->natts, cat->relhasoids);

	SwitchToMemoryContext(old);
	desc->tdtypeid = type_oid::record;
	desc->tdtypmod = -1;
	for (int i = 0; i < cat->natts; i++)
	{
		memcpy(desc->attrs[i], &cat->attrs[i], sizeof(AttributeRecord));
		desc->attrs[i]->attcacheoff = -1;
	}
	if (cat->natts > 0)
		desc->attrs[0]->attcacheoff = 0;
	return desc;
}

TupleDesc
ClassRowDescriptor(void)
{
	static TupleDesc desc = nullptr;

	if (desc == nullptr)
		desc = fixed_row_descriptor(relation_oid::vq_class);
	return desc;
}

TupleDesc
IndexRowDescriptor(void)
{
	static TupleDesc desc = nullptr;

	if (desc == nullptr)
		desc = fixed_row_descriptor(relation_oid::vq_index);
	return desc;
}
