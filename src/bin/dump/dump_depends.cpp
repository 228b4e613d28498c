/*
 * dump_depends.cpp
 *	  The dependencies between dumpable items, read from the server's catalog.
 *
 * Every row of the dependency catalog whose two ends are both dumpable items
 * becomes a dependency of one item on the other; the ordering then puts
 * each item after the items it depends on.  Pins and extension memberships
 * are left out: the first name built-in objects, the second were read with
 * the extension members.
 */
#include "c.h"

#include "dump_emit.h"
#include "dump_read.h"

void
readDependencies(ArchiveState *archive)
{
	/* Servers before 7.3 keep no dependency catalog. */
	if (archive->serverVersion < 70300)
		return;
	if (dumpSettings.verbose)
		reportToolMessage(nullptr, "reading dependency data\n");

	CatalogRows rows(archive,
					 "SELECT classid, objid, refclassid, refobjid, deptype FROM vq_depend "
					 "WHERE deptype != 'p' AND deptype != 'e' ORDER BY 1,2",
					 "vq_catalog", false);
	DumpItem   *dependent = nullptr;
	CatalogObjectKey last = {0, 0};

	for (int i = 0; i < rows.count; i++)
	{
		CatalogObjectKey key = {rows.oid(i, "classid"), rows.oid(i, "objid")};

		/* The rows come sorted by the dependent object: look each one up once. */
		if (dependent == nullptr || key.tableoid != last.tableoid || key.oid != last.oid)
			dependent = dumpItemByCatalogKey(key);
		last = key;
		if (dependent == nullptr)
			continue;
		DumpItem   *referenced = dumpItemByCatalogKey({rows.oid(i, "refclassid"), rows.oid(i, "refobjid")});

		if (referenced == nullptr)
			continue;

		/*
		 * A stand-alone composite type's relation depends internally on its
		 * type, but the type's definition is what creates both: the type
		 * depends on the relation instead, so that it comes after whatever
		 * its columns need.
		 */
		if (rows.character(i, "deptype") == 'i' && dependent->kind == ITEM_TABLE && referenced->kind == ITEM_TYPE)
			addItemDependency(referenced, dependent->dumpId);
		else
			addItemDependency(dependent, referenced->dumpId);
	}
}
