/*
 * dump_items.cpp
 *	  The registry of dumpable items: dump IDs, lookups by dump ID, catalog
 *	  key and OID, dependency lists, extension membership, the reader
 *	  driver, inheritance passes and the section boundaries.
 */
#include "dump_catalog.h"

#include <stdlib.h>
#include <string.h>

#include "common/fe_memutils.h"
#include "port/vq_qsort.h"

// Keeps the registry of dumpable items. registerDumpItem gives an item its dump ID and its slot in
// itemsById; the lookups by catalog key, OID and extension member are arrays sorted by key and
// searched with findSorted. readDumpCatalog drives the readers and installs the OID index of a
// kind right after its records arrive, because later steps resolve OIDs through it. The
// inheritance passes run on either side of the reading of columns. Boundary items and dependency
// lists then express the order of the pre-data, data and post-data sections.
DumpSettings dumpSettings;

namespace
{

// Indexed by dump ID. Slot 0 stays empty because IDs start at 1, and an ID taken with newDumpId
// has no item, so every walk over the array has to skip null slots.
DumpItem  **itemsById;
int			itemsByIdSize;
DumpObjectId lastDumpId;

// The registered items sorted by catalog key, built on demand. keyMapValid turns false with each
// registration, and the next lookup by key rebuilds the array.
DumpItem  **keyMap;
int			keyMapCount;
bool		keyMapValid;

// Sorted pointers into the record array of one kind. The records themselves stay where the reader
// put them, so that array must outlive the index.
struct OidIndex
{
	DumpItem  **items = nullptr;
	int			count = 0;
};

OidIndex	tableIndex, typeIndex, functionIndex, operatorIndex, collationIndex, schemaIndex, extensionIndex;

// Sorted by member key and borrowed from the caller of setExtensionMemberships; it is not copied.
ExtensionMembership *memberships;
int			membershipCount;

// Orders by OID first and by tableoid only on a tie. Because the OID leads, an array sorted this
// way can also be searched by OID alone, which itemByOid relies on.
int
compareKeys(const CatalogObjectKey &a, const CatalogObjectKey &b)
{
	if (a.oid != b.oid)
		return a.oid < b.oid ? -1 : 1;
	if (a.tableoid != b.tableoid)
		return a.tableoid < b.tableoid ? -1 : 1;
	return 0;
}

int
compareItemKeys(const void *a, const void *b)
{
	return compareKeys((*static_cast<DumpItem *const *>(a))->catalogKey,
					   (*static_cast<DumpItem *const *>(b))->catalogKey);
}

int
compareMemberships(const void *a, const void *b)
{
	return compareKeys(static_cast<const ExtensionMembership *>(a)->member,
					   static_cast<const ExtensionMembership *>(b)->member);
}

// Only the kinds listed here have an OID index; any other kind yields null.
OidIndex *
indexOfKind(DumpItemKind kind)
{
	switch (kind)
	{
		case ITEM_TABLE:
			return &tableIndex;
		case ITEM_TYPE:
			return &typeIndex;
		case ITEM_FUNCTION:
			return &functionIndex;
		case ITEM_OPERATOR:
			return &operatorIndex;
		case ITEM_COLLATION:
			return &collationIndex;
		case ITEM_SCHEMA:
			return &schemaIndex;
		case ITEM_EXTENSION:
			return &extensionIndex;
		default:
			return nullptr;
	}
}

/* Binary search over count sorted entries; order(i) compares the key with entry i. */
template <typename Order>
int
findSorted(int count, Order order)
{
	// With count 0, high starts at -1 and the loop is skipped, so an empty or never allocated
	// array is not touched. If several entries compare equal, whichever is probed first is
	// returned.
	int			low = 0,
				high = count - 1;

	while (low <= high)
	{
		int			middle = low + (high - low) / 2;
		int			c = order(middle);

		if (c == 0)
			return middle;
		if (c < 0)
			high = middle - 1;
		else
			low = middle + 1;
	}
	return -1;
}

void
progress(const char *text)
{
	if (dumpSettings.verbose)
		reportToolMessage(nullptr, "%s", text);
}

// Both inheritance passes use this test, so they leave out the same relations.
bool
isRelationWithoutParents(char kind)
{
	return kind == 'S' || kind == 'v' || kind == 'm';
}

}								/* namespace */

// Clears the name, schema and dependency list and sets dump to true, so callers fill those in
// after registering. The kind and catalog key are left as they are; the key must be in place
// before the next lookup by key sorts the items.
void
registerDumpItem(DumpItem *item)
{
	DumpObjectId id = lastDumpId + 1;

	if (id >= itemsByIdSize)
	{
		int			size = itemsByIdSize == 0 ? 256 : itemsByIdSize;

		// Doubles until the ID fits rather than just once, since newDumpId can push the counter on
		// without growing the array. From size 256, ID 256 gives 512, while ID 600 gives 1024.
		while (id >= size)
			size *= 2;
		itemsById = static_cast<DumpItem **>(tool_realloc(itemsById, size * sizeof(DumpItem *)));
		// tool_realloc leaves the added part unset; it must be null because dumpItemById and the
		// walks read slots that no item has filled.
		memset(itemsById + itemsByIdSize, 0, (size - itemsByIdSize) * sizeof(DumpItem *));
		itemsByIdSize = size;
	}
	lastDumpId = id;
	item->dumpId = id;
	item->name = nullptr;
	item->schema = nullptr;
	item->dump = true;
	item->extensionMember = false;
	item->dependencies = nullptr;
	item->dependencyCount = 0;
	item->dependencyCapacity = 0;
	itemsById[id] = item;
	keyMapValid = false;
}

// Hands out an ID without an item. dumpItemById returns null for it, either from an empty slot or
// because the ID lies beyond the array.
DumpObjectId
newDumpId(void)
{
	return ++lastDumpId;
}

DumpObjectId
highestDumpId(void)
{
	return lastDumpId;
}

DumpItem *
dumpItemById(DumpObjectId id)
{
	if (id <= 0 || id >= itemsByIdSize)
		return nullptr;
	return itemsById[id];
}

// Rebuilding costs a full sort, so lookups that alternate with registrations sort again each time.
// Items registered with the key {0, 0}, such as the boundaries, share one key and cannot be told
// apart here.
DumpItem *
dumpItemByCatalogKey(CatalogObjectKey key)
{
	if (!keyMapValid)
	{
		tool_free(keyMap);
		keyMap = static_cast<DumpItem **>(tool_malloc((itemsByIdSize + 1) * sizeof(DumpItem *)));
		keyMapCount = 0;
		for (int i = 1; i < itemsByIdSize; i++)
			if (itemsById[i] != nullptr)
				keyMap[keyMapCount++] = itemsById[i];
		if (keyMapCount > 1)
			vq_qsort(keyMap, keyMapCount, sizeof(DumpItem *), compareItemKeys);
		keyMapValid = true;
	}
	int			at = findSorted(keyMapCount, [&](int i) { return compareKeys(key, keyMap[i]->catalogKey); });

	return at < 0 ? nullptr : keyMap[at];
}

void
collectDumpItems(DumpItem ***items, int *count)
{
	// lastDumpId is an upper bound on the number of items, as IDs without an item are skipped
	// below. The array belongs to the caller; the items in it remain those of the registry.
	DumpItem  **all = static_cast<DumpItem **>(tool_malloc((lastDumpId + 1) * sizeof(DumpItem *)));
	int			n = 0;

	for (int i = 1; i < itemsByIdSize; i++)
		if (itemsById[i] != nullptr)
			all[n++] = itemsById[i];
	*items = all;
	*count = n;
}

// Appends without looking for duplicates, so the same ID may be listed twice. Capacity goes 16,
// 32, 64 and so on.
void
addItemDependency(DumpItem *item, DumpObjectId id)
{
	if (item->dependencyCount >= item->dependencyCapacity)
	{
		item->dependencyCapacity = item->dependencyCapacity == 0 ? 16 : item->dependencyCapacity * 2;
		item->dependencies = static_cast<DumpObjectId *>(
			tool_realloc(item->dependencies, item->dependencyCapacity * sizeof(DumpObjectId)));
	}
	item->dependencies[item->dependencyCount++] = id;
}

void
removeItemDependency(DumpItem *item, DumpObjectId id)
{
	// Compacts the list in place: kept never runs ahead of i, so no unread entry is overwritten.
	// Every occurrence of id goes and the rest keep their order; removing 5 from 3, 5, 7, 5 leaves
	// 3, 7.
	int			kept = 0;

	for (int i = 0; i < item->dependencyCount; i++)
		if (item->dependencies[i] != id)
			item->dependencies[kept++] = item->dependencies[i];
	item->dependencyCount = kept;
}

DumpItem *
itemByOid(Oid oid, DumpItem **index, int count)
{
	int			at = findSorted(count, [&](int i) {
		Oid			here = index[i]->catalogKey.oid;

		return oid == here ? 0 : oid < here ? -1 : 1;
	});

	return at < 0 ? nullptr : index[at];
}

DumpItem **
buildOidIndex(void *records, int count, size_t recordSize)
{
	DumpItem  **index = static_cast<DumpItem **>(tool_malloc((count + 1) * sizeof(DumpItem *)));

	// Steps by recordSize because the records are larger types than DumpItem. The cast holds only
	// if each record type has its DumpItem as the first member.
	for (int i = 0; i < count; i++)
		index[i] = reinterpret_cast<DumpItem *>(static_cast<char *>(records) + i * recordSize);
	if (count > 1)
		vq_qsort(index, count, sizeof(DumpItem *), compareItemKeys);
	return index;
}

// The kind must be one that indexOfKind knows, as its result is used unchecked. An earlier index
// of the same kind is released first, but not the records it pointed to.
void
setOidIndex(DumpItemKind kind, void *records, int count, size_t recordSize)
{
	OidIndex   *index = indexOfKind(kind);

	tool_free(index->items);
	index->items = buildOidIndex(records, count, recordSize);
	index->count = count;
}

/* The record of one kind by OID: the OID index of that kind, searched. */
#define VQ_OID_LOOKUP(Record, function, index) \
	Record *function(Oid oid) \
	{ \
		return reinterpret_cast<Record *>(itemByOid(oid, index.items, index.count)); \
	}

VQ_OID_LOOKUP(TableItem, tableItemByOid, tableIndex)
VQ_OID_LOOKUP(TypeItem, typeItemByOid, typeIndex)
VQ_OID_LOOKUP(FunctionItem, functionItemByOid, functionIndex)
VQ_OID_LOOKUP(OperatorItem, operatorItemByOid, operatorIndex)
VQ_OID_LOOKUP(OwnedItem, collationItemByOid, collationIndex)
VQ_OID_LOOKUP(SchemaItem, schemaItemByOid, schemaIndex)
VQ_OID_LOOKUP(ExtensionItem, extensionItemByOid, extensionIndex)

void
setExtensionMemberships(ExtensionMembership *members, int count)
{
	if (count > 1)
		vq_qsort(members, count, sizeof(ExtensionMembership), compareMemberships);
	memberships = members;
	membershipCount = count;
}

ExtensionItem *
owningExtensionOf(CatalogObjectKey key)
{
	int			at = findSorted(membershipCount, [&](int i) { return compareKeys(key, memberships[i].member); });

	return at < 0 ? nullptr : memberships[at].extension;
}

// Counts the matching pairs first to size the array, then walks them again to fill it in pair
// order. A table without parents gets a null array and count 0. The table index must already be
// set, because a parent OID that cannot be resolved ends the program.
void
findParentTables(TableItem *table, const InheritancePair *pairs, int pairCount)
{
	Oid			oid = table->head.catalogKey.oid;
	int			n = 0;

	for (int i = 0; i < pairCount; i++)
		if (pairs[i].child == oid)
			n++;
	table->parentCount = n;
	table->parents = nullptr;
	if (n == 0)
		return;
	table->parents = static_cast<TableItem **>(tool_malloc(n * sizeof(TableItem *)));
	n = 0;
	for (int i = 0; i < pairCount; i++)
	{
		if (pairs[i].child != oid)
			continue;
		TableItem  *parent = tableItemByOid(pairs[i].parent);

		if (parent == nullptr)
		{
			reportToolMessage(nullptr, "failed sanity check, parent OID %u of table \"%s\" (OID %u) not found\n",
							  pairs[i].parent, table->head.name, oid);
			exit_nicely(1);
		}
		table->parents[n++] = parent;
	}
}

void
flagInheritedTables(TableItem *tables, int count, const InheritancePair *pairs, int pairCount)
{
	for (int i = 0; i < count; i++)
	{
		TableItem  *table = &tables[i];

		if (isRelationWithoutParents(table->relationKind) || !table->head.dump)
			continue;
		findParentTables(table, pairs, pairCount);
		// A parent is flagged even if it is not dumped itself, because flagInheritedColumns
		// compares the child's columns with those of the parent. This therefore has to happen
		// before readColumns.
		for (int j = 0; j < table->parentCount; j++)
			table->parents[j]->needsColumnDetails = true;
	}
}

void
flagInheritedColumns(TableItem *tables, int count)
{
	for (int i = 0; i < count; i++)
	{
		TableItem  *table = &tables[i];

		if (isRelationWithoutParents(table->relationKind) || !table->head.dump || table->parentCount == 0)
			continue;
		for (int j = 0; j < table->columnCount; j++)
		{
			if (table->dropped[j])
				continue;
			bool		foundNotNull = false;
			bool		foundDefault = false;

			for (int k = 0; k < table->parentCount; k++)
			{
				TableItem  *parent = table->parents[k];
				// Columns are matched by name, since the same column may sit at different
				// positions in parent and child.
				int			at = indexOfName(table->columnNames[j], parent->columnNames, parent->columnCount);

				if (at < 0)
					continue;
				foundNotNull |= parent->notNull[at];
				foundDefault |= parent->defaults[at] != nullptr;
			}
			table->inheritedNotNull[j] = foundNotNull;
			// A parent has a default but the child has none. An explicit NULL default is recorded
			// so that the child does not pick up the parent's default when it is restored.
			if (!foundDefault || table->defaults[j] != nullptr)
				continue;
			ColumnDefaultItem *def = static_cast<ColumnDefaultItem *>(tool_malloc0(sizeof(ColumnDefaultItem)));

			def->head.kind = ITEM_COLUMN_DEFAULT;
			def->head.catalogKey = {0, 0};
			registerDumpItem(&def->head);
			def->head.name = tool_strdup(table->head.name);
			def->head.schema = table->head.schema;
			def->head.dump = table->head.dump;
			def->table = table;
			def->columnNumber = j + 1;
			def->expression = tool_strdup("NULL");
			// A column left out of the table's own definition has nowhere to carry the default, so
			// it becomes a separate item that depends on the table. Otherwise it goes along with
			// the column and needs no dependency.
			def->separate = !shouldEmitColumn(table, j);
			if (def->separate)
				addItemDependency(&def->head, table->head.dumpId);
			table->defaults[j] = def;
		}
	}
}

// A sequence that was not selected itself is still dumped when the table owning it is. The owner
// is found through the table index, so this runs after that index is set.
void
markOwnedSequences(ArchiveState *, TableItem *tables, int count)
{
	for (int i = 0; i < count; i++)
	{
		TableItem  *sequence = &tables[i];

		if (sequence->owningTable == 0 || sequence->head.dump)
			continue;
		TableItem  *owner = tableItemByOid(sequence->owningTable);

		if (owner != nullptr && owner->head.dump)
		{
			sequence->head.dump = true;
			sequence->needsColumnDetails = true;
		}
	}
}

// Reads numbers separated by blanks into out and fills the remainder with 0: "23 25" with size 4
// gives 23, 25, 0, 0. Repeated blanks are skipped; too many numbers or a foreign character ends
// the program.
void
parseNumericArray(const char *text, Oid *out, int size)
{
	int			filled = 0;
	char		number[100];
	int			length = 0;

	for (const char *p = text;; p++)
	{
		// The terminating null is handled like a blank, so the last number is stored before the
		// loop ends.
		if (*p == ' ' || *p == '\0')
		{
			if (length > 0)
			{
				if (filled >= size)
				{
					reportToolMessage(nullptr, "could not parse numeric array \"%s\": too many numbers\n", text);
					exit_nicely(1);
				}
				number[length] = '\0';
				out[filled++] = static_cast<Oid>(strtoul(number, nullptr, 10));
				length = 0;
			}
			if (*p == '\0')
				break;
			continue;
		}
		if (!((*p >= '0' && *p <= '9') || *p == '-') || length >= static_cast<int>(sizeof(number)) - 1)
		{
			reportToolMessage(nullptr, "could not parse numeric array \"%s\": invalid character in number\n", text);
			exit_nicely(1);
		}
		number[length++] = *p;
	}
	while (filled < size)
		out[filled++] = 0;
}

int
indexOfName(const char *name, char *const *names, int count)
{
	for (int i = 0; i < count; i++)
		if (strcmp(name, names[i]) == 0)
			return i;
	return -1;
}

// The tail pointer makes appending constant time and keeps insertion order. The list must start
// with both pointers null.
void
oidListAppend(OidChain *list, Oid oid)
{
	OidChainCell *cell = static_cast<OidChainCell *>(tool_malloc(sizeof(OidChainCell)));

	cell->next = nullptr;
	cell->oid = oid;
	if (list->tail != nullptr)
		list->tail->next = cell;
	else
		list->head = cell;
	list->tail = cell;
}

bool
oidListContains(const OidChain *list, Oid oid)
{
	for (OidChainCell *cell = list->head; cell != nullptr; cell = cell->next)
		if (cell->oid == oid)
			return true;
	return false;
}

SchemaItem *
schemaOfObject(ArchiveState *archive, Oid schemaOid, Oid objectOid)
{
	Oid			wanted = schemaOid;

	if (archive->serverVersion < 70300)
		wanted = objectOid <= dumpSettings.lastBuiltinOid ? 1 : 0;
	SchemaItem *schema = schemaItemByOid(wanted);

	if (schema == nullptr)
		reportToolFailure(nullptr, "schema with OID %u does not exist\n", wanted);
	return schema;
}

TableItem *
readDumpCatalog(ArchiveState *archive, int *tableCount)
{
	int			n;

	progress("reading extensions\n");
	ExtensionItem *extensions = readExtensions(archive, &n);
	// Saved because n is overwritten by the next readers, while the extension count is needed
	// again for markExtensionConfigTables.
	int			extensionCount = n;

	setOidIndex(ITEM_EXTENSION, extensions, n, sizeof(ExtensionItem));
	progress("identifying extension members\n");
	readExtensionMemberships(archive, extensions, extensionCount);
	progress("reading schemas\n");
	SchemaItem *schemas = readSchemas(archive, &n);

	setOidIndex(ITEM_SCHEMA, schemas, n, sizeof(SchemaItem));
	progress("reading user-defined tables\n");
	TableItem  *tables = readTables(archive, tableCount);

	setOidIndex(ITEM_TABLE, tables, *tableCount, sizeof(TableItem));
	markOwnedSequences(archive, tables, *tableCount);
	progress("reading user-defined functions\n");
	FunctionItem *functions = readFunctions(archive, &n);

	setOidIndex(ITEM_FUNCTION, functions, n, sizeof(FunctionItem));
	progress("reading user-defined types\n");
	TypeItem   *types = readTypes(archive, &n);

	setOidIndex(ITEM_TYPE, types, n, sizeof(TypeItem));
	progress("reading procedural languages\n");
	readLanguages(archive, &n);
	progress("reading user-defined aggregate functions\n");
	readAggregates(archive, &n);
	progress("reading user-defined operators\n");
	OperatorItem *operators = readOperators(archive, &n);

	setOidIndex(ITEM_OPERATOR, operators, n, sizeof(OperatorItem));
	progress("reading user-defined operator classes\n");
	readOperatorClasses(archive, &n);
	progress("reading user-defined operator families\n");
	readOperatorFamilies(archive, &n);
	progress("reading user-defined text search parsers\n");
	readTextSearchParsers(archive, &n);
	progress("reading user-defined text search templates\n");
	readTextSearchTemplates(archive, &n);
	progress("reading user-defined text search dictionaries\n");
	readTextSearchDictionaries(archive, &n);
	progress("reading user-defined text search configurations\n");
	readTextSearchConfigurations(archive, &n);
	progress("reading user-defined foreign-data wrappers\n");
	readForeignDataWrappers(archive, &n);
	progress("reading user-defined foreign servers\n");
	readForeignServers(archive, &n);
	progress("reading default privileges\n");
	readDefaultPrivileges(archive, &n);
	progress("reading user-defined collations\n");
	OwnedItem  *collations = readCollations(archive, &n);

	setOidIndex(ITEM_COLLATION, collations, n, sizeof(OwnedItem));
	progress("reading user-defined conversions\n");
	readConversions(archive, &n);
	progress("reading type casts\n");
	readCasts(archive, &n);
	progress("reading table inheritance information\n");
	int			pairCount;
	InheritancePair *pairs = readInheritance(archive, &pairCount);

	progress("reading event triggers\n");
	readEventTriggers(archive, &n);
	progress("finding extension tables\n");
	markExtensionConfigTables(archive, extensions, extensionCount);
	progress("finding inheritance relationships\n");
	flagInheritedTables(tables, *tableCount, pairs, pairCount);
	/* the tables now hold their parents; the pairs are done with (none: the shared empty block) */
	if (pairCount > 0)
		tool_free(pairs);
	progress("reading column info for interesting tables\n");
	// Has to sit between the two passes: flagInheritedTables decides which parents need column
	// details, and flagInheritedColumns reads the column names, not-null flags and defaults.
	readColumns(archive, tables, *tableCount);
	progress("flagging inherited columns in subtables\n");
	flagInheritedColumns(tables, *tableCount);
	progress("reading indexes\n");
	readIndexes(archive, tables, *tableCount);
	progress("reading constraints\n");
	readForeignKeys(archive, tables, *tableCount);
	progress("reading triggers\n");
	readTriggers(archive, tables, *tableCount);
	progress("reading rewrite rules\n");
	readRules(archive, &n);
	return tables;
}

void
createBoundaryItems(DumpItem **preData, DumpItem **postData)
{
	// Both items share one allocation, so they cannot be freed one by one. Names are set after
	// registerDumpItem, which would clear them.
	DumpItem   *pair = static_cast<DumpItem *>(tool_malloc0(2 * sizeof(DumpItem)));

	pair[0].kind = ITEM_PRE_DATA_BOUNDARY;
	pair[0].catalogKey = {0, 0};
	registerDumpItem(&pair[0]);
	pair[0].name = tool_strdup("PRE-DATA BOUNDARY");
	pair[1].kind = ITEM_POST_DATA_BOUNDARY;
	pair[1].catalogKey = {0, 0};
	registerDumpItem(&pair[1]);
	pair[1].name = tool_strdup("POST-DATA BOUNDARY");
	*preData = &pair[0];
	*postData = &pair[1];
}

// A dependency means that the item named comes first. Pre-data items are put before preData, data
// between the two boundaries, and post-data items after postData.
void
linkItemsToBoundaries(DumpItem **items, int count, DumpItem *preData, DumpItem *postData)
{
	for (int i = 0; i < count; i++)
	{
		DumpItem   *item = items[i];
		bool		separate = false;

		switch (item->kind)
		{
			case ITEM_INDEX:
			case ITEM_TRIGGER:
			case ITEM_EVENT_TRIGGER:
			case ITEM_DEFAULT_PRIVILEGES:
			case ITEM_MATVIEW_REFRESH:
				addItemDependency(item, postData->dumpId);
				break;
			case ITEM_RULE:
				// A rule or constraint that is not separate gets no boundary link at all, as it is
				// not emitted as an item of its own.
				separate = reinterpret_cast<RuleItem *>(item)->separate;
				if (separate)
					addItemDependency(item, postData->dumpId);
				break;
			case ITEM_CONSTRAINT:
			case ITEM_FOREIGN_KEY:
				separate = reinterpret_cast<ConstraintItem *>(item)->separate;
				if (separate)
					addItemDependency(item, postData->dumpId);
				break;
			case ITEM_TABLE_DATA:
			case ITEM_LARGE_OBJECT_DATA:
				addItemDependency(item, preData->dumpId);
				addItemDependency(postData, item->dumpId);
				break;
			case ITEM_PRE_DATA_BOUNDARY:
			case ITEM_POST_DATA_BOUNDARY:
				break;
			default:
				// Depends on the order of the enumeration: kinds beyond ITEM_MATVIEW_REFRESH are
				// not tied to a section, so a kind added there gets no link.
				if (item->kind <= ITEM_MATVIEW_REFRESH)
					addItemDependency(preData, item->dumpId);
				break;
		}
	}
	// Keeps the sections in order even when there is no data item to connect the two boundaries.
	addItemDependency(postData, preData->dumpId);
}

// Gathers the IDs of dependencies that are in the archive. One that is not is replaced by its own
// dependencies, recursively: if A needs B, B needs C and only B is left out, A gets C. An ID
// reached by two paths is listed twice. The items left out must not form a cycle, or the recursion
// would not end.
void
collectArchivedDependencies(ArchiveState *archive, DumpItem *item, DumpObjectId **ids, int *count, int *capacity)
{
	// Walking through a boundary would pull in the items of a whole section as dependencies.
	if (item->kind == ITEM_PRE_DATA_BOUNDARY || item->kind == ITEM_POST_DATA_BOUNDARY)
		return;
	for (int i = 0; i < item->dependencyCount; i++)
	{
		DumpObjectId id = item->dependencies[i];

		if (wantedPartsOfId(archive, id) != 0)
		{
			if (*count >= *capacity)
			{
				*capacity = *capacity == 0 ? 16 : *capacity * 2;
				*ids = static_cast<DumpObjectId *>(tool_realloc(*ids, *capacity * sizeof(DumpObjectId)));
			}
			(*ids)[(*count)++] = id;
			continue;
		}
		DumpItem   *other = dumpItemById(id);

		if (other != nullptr)
			collectArchivedDependencies(archive, other, ids, count, capacity);
	}
}
