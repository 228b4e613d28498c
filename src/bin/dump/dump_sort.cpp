/*
 * dump_sort.cpp
 *	  The order of the dumpable items: the pre-sorts by kind and name or OID, the
 *	  size order of a parallel dump, and the dependency sort with its loop repair.
 *
 * The dependency sort is a topological sort that keeps the pre-sorted order
 * wherever the dependencies allow it: the output is filled from its end, and
 * at every step the ready item latest in the pre-sorted order is placed.
 * When the dependencies form loops, the items left over are searched for
 * loops, each loop found is broken by the first repair that fits it (most of
 * which change what is emitted: a shell type, a constraint or default on its
 * own, a view emitted as a table plus its rule), and the sort starts again.
 */
#include "c.h"

#include <string.h>

#include "common/fe_memutils.h"
#include "dump_emit.h"
#include "port/vq_qsort.h"
#include "port/vq_snprintf.h"

namespace
{

constexpr const char *kSorterModule = "sorter";
constexpr int kKindCount = ITEM_MATVIEW_REFRESH + 1;

/*
 * Per kind, indexed by DumpItemKind: the pre-sort priority for servers from
 * 7.3 on, the one for older servers (where many kinds share a priority), and
 * the words that open the description of the kinds described as
 * "WORDS name  (ID n OID n)" (none for the kinds described otherwise).
 */
struct KindOrder
{
	int			newPriority;
	int			oldPriority;
	const char *words;
};

const KindOrder kKindOrder[kKindCount] = {
	{1, 1, "SCHEMA"},
	{4, 1, "EXTENSION"},
	{5, 2, "TYPE"},
	{5, 2, "SHELL TYPE"},
	{6, 2, "FUNCTION"},
	{7, 3, "AGGREGATE"},
	{8, 3, "OPERATOR"},
	{9, 4, "OPERATOR CLASS"},
	{9, 4, "OPERATOR FAMILY"},
	{3, 4, "COLLATION"},
	{11, 5, "CONVERSION"},
	{18, 6, "TABLE"},
	{20, 8, nullptr},			/* column default */
	{27, 15, "INDEX"},
	{28, 16, "RULE"},
	{29, 17, "TRIGGER"},
	{26, 14, "CONSTRAINT"},
	{30, 18, "FK CONSTRAINT"},
	{2, 2, "PROCEDURAL LANGUAGE"},
	{10, 2, nullptr},			/* cast */
	{23, 11, "TABLE DATA"},
	{19, 7, "DUMMY TYPE"},
	{12, 4, "TEXT SEARCH PARSER"},
	{14, 4, "TEXT SEARCH DICTIONARY"},
	{13, 4, "TEXT SEARCH TEMPLATE"},
	{15, 4, "TEXT SEARCH CONFIGURATION"},
	{16, 4, "FOREIGN DATA WRAPPER"},
	{17, 4, "FOREIGN SERVER"},
	{31, 19, "DEFAULT ACL"},
	{21, 9, nullptr},			/* large object */
	{24, 12, nullptr},			/* large-object data */
	{22, 10, nullptr},			/* pre-data boundary */
	{25, 13, nullptr},			/* post-data boundary */
	{32, 20, nullptr},			/* event trigger: one space before its parenthesis */
	{33, 15, "REFRESH MATERIALIZED VIEW"}
};

/* Dump ID of the post-data boundary, for the repairs that move an item into that section. */
DumpObjectId postDataBoundaryId;

bool
isKnownKind(int kind)
{
	return kind >= 0 && kind < kKindCount;
}

int
priorityOf(DumpItemKind kind, bool oldServer)
{
	const KindOrder *order = isKnownKind(kind) ? &kKindOrder[kind] : nullptr;

	/* a kind outside the table sorts after every known one */
	if (order == nullptr)
		return kKindCount + 100;
	return oldServer ? order->oldPriority : order->newPriority;
}

const char *
textOf(const char *text)
{
	return text != nullptr ? text : "";
}

int
compareTexts(const char *a, const char *b)
{
	/* strcmp compares as unsigned bytes */
	int			c = strcmp(textOf(a), textOf(b));

	return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int
compareOids(Oid a, Oid b)
{
	return a == b ? 0 : a < b ? -1 : 1;
}

/* Schema names when both items have one, then names. */
int
compareSchemaAndName(const DumpItem *a, const DumpItem *b)
{
	if (a->schema != nullptr && b->schema != nullptr)
	{
		int			c = compareTexts(a->schema->head.name, b->schema->head.name);

		if (c != 0)
			return c;
	}
	return compareTexts(a->name, b->name);
}

/* The type items of one argument position; a type unknown on either side decides nothing. */
int
compareArgumentTypes(Oid a, Oid b)
{
	TypeItem   *ta = typeItemByOid(a);
	TypeItem   *tb = typeItemByOid(b);

	if (ta == nullptr || tb == nullptr)
		return 0;
	return compareSchemaAndName(&ta->head, &tb->head);
}

int
comparePriorities(const DumpItem *a, const DumpItem *b, bool oldServer)
{
	int			pa = priorityOf(a->kind, oldServer);
	int			pb = priorityOf(b->kind, oldServer);

	return pa == pb ? 0 : pa < pb ? -1 : 1;
}

int
compareByKindAndName(const void *pa, const void *pb)
{
	const DumpItem *a = *static_cast<DumpItem *const *>(pa);
	const DumpItem *b = *static_cast<DumpItem *const *>(pb);
	int			c = comparePriorities(a, b, false);

	if (c == 0)
		c = compareSchemaAndName(a, b);
	if (c != 0)
		return c;

	/* equal priorities of functions and aggregates belong to one kind only */
	if ((a->kind == ITEM_FUNCTION || a->kind == ITEM_AGGREGATE) && a->kind == b->kind)
	{
		const FunctionItem *fa = reinterpret_cast<const FunctionItem *>(a);
		const FunctionItem *fb = reinterpret_cast<const FunctionItem *>(b);

		if (fa->argumentCount != fb->argumentCount)
			return fa->argumentCount < fb->argumentCount ? -1 : 1;
		for (int i = 0; i < fa->argumentCount; i++)
		{
			c = compareArgumentTypes(fa->argumentTypes[i], fb->argumentTypes[i]);
			if (c != 0)
				return c;
		}
	}
	else if (a->kind == ITEM_OPERATOR && b->kind == ITEM_OPERATOR)
	{
		char		ka = reinterpret_cast<const OperatorItem *>(a)->operatorKind;
		char		kb = reinterpret_cast<const OperatorItem *>(b)->operatorKind;

		/* descending: 'r' before 'l' before 'b' */
		if (ka != kb)
			return static_cast<unsigned char>(ka) > static_cast<unsigned char>(kb) ? -1 : 1;
	}
	else if (a->kind == ITEM_COLUMN_DEFAULT && b->kind == ITEM_COLUMN_DEFAULT)
	{
		int			na = reinterpret_cast<const ColumnDefaultItem *>(a)->columnNumber;
		int			nb = reinterpret_cast<const ColumnDefaultItem *>(b)->columnNumber;

		if (na != nb)
			return na < nb ? -1 : 1;
	}
	return compareOids(a->catalogKey.oid, b->catalogKey.oid);
}

int
compareByKindAndOid(const void *pa, const void *pb)
{
	const DumpItem *a = *static_cast<DumpItem *const *>(pa);
	const DumpItem *b = *static_cast<DumpItem *const *>(pb);
	int			c = comparePriorities(a, b, true);

	return c != 0 ? c : compareOids(a->catalogKey.oid, b->catalogKey.oid);
}

/* ---- Size order of a parallel dump ---- */

struct SizedItem
{
	DumpItem   *item;
	int			pages;
	int			position;
};

int
pagesOf(const DumpItem *item)
{
	if (item->kind == ITEM_TABLE_DATA)
	{
		const TableItem *table = reinterpret_cast<const TableDataItem *>(item)->table;

		return table != nullptr ? table->pages : 0;
	}
	if (item->kind == ITEM_INDEX)
		return reinterpret_cast<const IndexItem *>(item)->pages;
	return 0;
}

/* Larger first; equal sizes keep their order, so the result is the same on every run. */
int
compareBySize(const void *pa, const void *pb)
{
	const SizedItem *a = static_cast<const SizedItem *>(pa);
	const SizedItem *b = static_cast<const SizedItem *>(pb);

	if (a->pages != b->pages)
		return a->pages > b->pages ? -1 : 1;
	return a->position < b->position ? -1 : a->position > b->position ? 1 : 0;
}

int
firstOfKind(DumpItem **items, int count, DumpItemKind kind)
{
	for (int i = 0; i < count; i++)
		if (items[i]->kind == kind)
			return i;
	return -1;
}

int
endOfKindRun(DumpItem **items, int count, int start)
{
	int			i = start;

	while (i < count && items[i]->kind == items[start]->kind)
		i++;
	return i;
}

void
sortRunBySize(DumpItem **items, int count, DumpItemKind kind)
{
	int			start = firstOfKind(items, count, kind);

	if (start < 0)
		return;
	int			end = endOfKindRun(items, count, start);
	int			n = end - start;

	if (n < 2)
		return;
	SizedItem  *run = static_cast<SizedItem *>(tool_malloc(n * sizeof(SizedItem)));

	for (int i = 0; i < n; i++)
		run[i] = {items[start + i], pagesOf(items[start + i]), i};
	vq_qsort(run, n, sizeof(SizedItem), compareBySize);
	for (int i = 0; i < n; i++)
		items[start + i] = run[i].item;
	tool_free(run);
}

/* ---- The topological sort ---- */

/* A binary max-heap of array positions. */
void
heapPush(int *heap, int *size, int value)
{
	int			i = (*size)++;

	while (i > 0)
	{
		int			parent = (i - 1) / 2;

		if (heap[parent] >= value)
			break;
		heap[i] = heap[parent];
		i = parent;
	}
	heap[i] = value;
}

int
heapPop(int *heap, int *size)
{
	int			root = heap[0];
	int			value = heap[--(*size)];
	int			i = 0;

	for (;;)
	{
		int			child = 2 * i + 1;

		if (child >= *size)
			break;
		if (child + 1 < *size && heap[child + 1] > heap[child])
			child++;
		if (value >= heap[child])
			break;
		heap[i] = heap[child];
		i = child;
	}
	if (*size > 0)
		heap[i] = value;
	return root;
}

/*
 * Sorts n items into output.  On failure output holds the items that still
 * have unplaced dependants (the loops and everything that leads into them),
 * in dump-ID order, and *outCount their number.
 */
bool
topoSortItems(DumpItem **items, int n, DumpItem **output, int *outCount)
{
	if (n <= 0)
	{
		*outCount = n;
		return true;
	}
	DumpObjectId maxId = highestDumpId();
	int		   *dependants = static_cast<int *>(tool_malloc0((maxId + 1) * sizeof(int)));
	int		   *positions = static_cast<int *>(tool_malloc((maxId + 1) * sizeof(int)));
	int		   *heap = static_cast<int *>(tool_malloc(n * sizeof(int)));
	int			heapSize = 0;

	/* An ID without an item in the array has no position, so it never becomes ready. */
	for (DumpObjectId id = 0; id <= maxId; id++)
		positions[id] = -1;
	for (int i = 0; i < n; i++)
	{
		const DumpItem *item = items[i];

		if (item->dumpId <= 0 || item->dumpId > maxId)
			reportToolFailure(kSorterModule, "invalid dumpId %d\n", item->dumpId);
		positions[item->dumpId] = i;
		for (int j = 0; j < item->dependencyCount; j++)
		{
			DumpObjectId dep = item->dependencies[j];

			if (dep <= 0 || dep > maxId)
				reportToolFailure(kSorterModule, "invalid dependency %d\n", dep);
			dependants[dep]++;
		}
	}
	for (int i = n - 1; i >= 0; i--)
		if (dependants[items[i]->dumpId] == 0)
			heapPush(heap, &heapSize, i);

	int			place = n;

	while (heapSize > 0)
	{
		DumpItem   *item = items[heapPop(heap, &heapSize)];

		output[--place] = item;
		for (int j = 0; j < item->dependencyCount; j++)
		{
			DumpObjectId dep = item->dependencies[j];

			if (--dependants[dep] == 0 && positions[dep] >= 0)
				heapPush(heap, &heapSize, positions[dep]);
		}
	}

	bool		sorted = place == 0;

	if (!sorted)
	{
		int			left = 0;

		for (DumpObjectId id = 1; id <= maxId; id++)
			if (dependants[id] != 0 && positions[id] >= 0)
				output[left++] = items[positions[id]];
		*outCount = left;
	}
	else
		*outCount = n;
	tool_free(heap);
	tool_free(positions);
	tool_free(dependants);
	return sorted;
}

/* ---- Loop finding ---- */

/* The working storage of one search pass, indexed by dump ID (flags) or depth (path). */
struct LoopSearch
{
	bool	   *processed;
	bool	   *onPath;
	DumpObjectId *searchFailed;
	DumpItem  **workList;
	int		   *nextDependency;
	DumpObjectId start;
};

bool
dependsOn(const DumpItem *item, DumpObjectId id)
{
	for (int i = 0; i < item->dependencyCount; i++)
		if (item->dependencies[i] == id)
			return true;
	return false;
}

/*
 * Puts item on the search path at depth: -1 when the search must not go
 * there, the loop's length when item depends on the start, 0 otherwise.
 */
int
enterSearch(LoopSearch *s, DumpItem *item, int depth)
{
	DumpObjectId id = item->dumpId;

	if (s->processed[id] || s->searchFailed[id] == s->start || s->onPath[id])
		return -1;
	s->workList[depth] = item;
	s->nextDependency[depth] = 0;
	s->onPath[id] = true;
	return dependsOn(item, s->start) ? depth + 1 : 0;
}

/*
 * Searches for a loop that starts and ends at start, following dependencies
 * in list order.  Returns its length, the loop being s->workList[0 ..
 * length - 1] in dependency order, or 0.  The walk keeps its own stack, so a
 * long chain of dependencies cannot exhaust the program's.
 */
int
findLoopFrom(LoopSearch *s, DumpItem *start)
{
	s->start = start->dumpId;
	int			found = enterSearch(s, start, 0);
	int			top = 0;

	if (found < 0)
		return 0;
	while (found == 0 && top >= 0)
	{
		DumpItem   *item = s->workList[top];

		if (s->nextDependency[top] < item->dependencyCount)
		{
			DumpItem   *next = dumpItemById(item->dependencies[s->nextDependency[top]++]);

			if (next == nullptr)
				continue;
			found = enterSearch(s, next, top + 1);
			if (found == 0)
				top++;
			else if (found < 0)
				found = 0;
		}
		else
		{
			/* no way back from here to this start */
			s->searchFailed[item->dumpId] = s->start;
			s->onPath[item->dumpId] = false;
			top--;
		}
	}
	for (int i = 0; i < found; i++)
		s->onPath[s->workList[i]->dumpId] = false;
	return found;
}

/* ---- Loop repair ---- */

/*
 * Each repair applies to a pair of items in the loop: an owner (a type, a
 * relation, a boundary's matview) and a part of it (its function, rule,
 * constraint or default, or the boundary).
 */
typedef bool (*OwnerTest) (const DumpItem *item);
typedef bool (*PartTest) (const DumpItem *item, const DumpItem *owner);

const TableItem *
asTable(const DumpItem *item)
{
	return item->kind == ITEM_TABLE ? reinterpret_cast<const TableItem *>(item) : nullptr;
}

bool
isType(const DumpItem *item)
{
	return item->kind == ITEM_TYPE;
}

bool
isTable(const DumpItem *item)
{
	return item->kind == ITEM_TABLE;
}

bool
isView(const DumpItem *item)
{
	return isTable(item) && asTable(item)->relationKind == 'v';
}

bool
isMatview(const DumpItem *item)
{
	return isTable(item) && asTable(item)->relationKind == 'm';
}

bool
isViewOrMatview(const DumpItem *item)
{
	return isView(item) || isMatview(item);
}

bool
isFunction(const DumpItem *item, const DumpItem *)
{
	return item->kind == ITEM_FUNCTION;
}

bool
isPreDataBoundary(const DumpItem *item, const DumpItem *)
{
	return item->kind == ITEM_PRE_DATA_BOUNDARY;
}

bool
isOnSelectRuleOf(const DumpItem *item, const DumpItem *view)
{
	if (item->kind != ITEM_RULE)
		return false;
	const RuleItem *rule = reinterpret_cast<const RuleItem *>(item);

	return rule->table != nullptr && &rule->table->head == view && rule->eventType == '1' && rule->instead;
}

/* The item as a CHECK constraint, or none. */
const ConstraintItem *
asCheck(const DumpItem *item)
{
	const ConstraintItem *c = reinterpret_cast<const ConstraintItem *>(item);

	return item->kind == ITEM_CONSTRAINT && c->constraintType == 'c' ? c : nullptr;
}

bool
isCheckOfTable(const DumpItem *item, const DumpItem *table)
{
	const ConstraintItem *c = asCheck(item);

	return c != nullptr && c->table != nullptr && &c->table->head == table;
}

bool
isCheckOfDomain(const DumpItem *item, const DumpItem *type)
{
	const ConstraintItem *c = asCheck(item);

	return c != nullptr && c->domain != nullptr && &c->domain->head == type;
}

bool
isDefaultOfTable(const DumpItem *item, const DumpItem *table)
{
	if (item->kind != ITEM_COLUMN_DEFAULT)
		return false;
	const TableItem *owner = reinterpret_cast<const ColumnDefaultItem *>(item)->table;

	return owner != nullptr && &owner->head == table;
}

/* The first owner in loop order that has a part in the loop, and that part. */
bool
findPair(DumpItem **loop, int n, OwnerTest isOwner, PartTest isPartOf, DumpItem **owner, DumpItem **part)
{
	for (int i = 0; i < n; i++)
	{
		if (!isOwner(loop[i]))
			continue;
		for (int j = 0; j < n; j++)
			if (j != i && isPartOf(loop[j], loop[i]))
			{
				*owner = loop[i];
				*part = loop[j];
				return true;
			}
	}
	return false;
}

/* The function uses the type's shell instead of the type. */
void
repairTypeFunctionLoop(TypeItem *type, FunctionItem *function)
{
	removeItemDependency(&function->head, type->head.dumpId);
	if (type->shellType != nullptr)
	{
		addItemDependency(&function->head, type->shellType->head.dumpId);
		if (function->head.dump)
			type->shellType->head.dump = true;
	}
}

/* The view is emitted as a table, its ON SELECT rule after it in the post-data section. */
void
repairViewRuleIndirectLoop(TableItem *view, RuleItem *rule)
{
	removeItemDependency(&view->head, rule->head.dumpId);
	view->relationKind = 'r';
	view->splitView = true;
	rule->separate = true;
	rule->options = view->options;
	view->options = nullptr;
	addItemDependency(&rule->head, view->head.dumpId);
	addItemDependency(&rule->head, postDataBoundaryId);
	for (int i = 0; i < view->triggerCount; i++)
		addItemDependency(&view->triggers[i].head, rule->head.dumpId);
}

/* The pre-data boundary no longer waits for the matview, whose definition moves to the post-data section. */
void
repairMatviewBoundaryLoop(DumpItem **loop, int n, TableItem *matview)
{
	for (int j = 0; j < n; j++)
		if (loop[j]->kind == ITEM_PRE_DATA_BOUNDARY)
		{
			removeItemDependency(loop[j], loop[(j + 1) % n]->dumpId);
			break;
		}
	matview->definitionPostponed = true;
}

/* The constraint is emitted on its own, after its table or domain, in the post-data section. */
void
repairConstraintIndirectLoop(DumpItem *owner, ConstraintItem *constraint)
{
	removeItemDependency(owner, constraint->head.dumpId);
	constraint->separate = true;
	addItemDependency(&constraint->head, owner->dumpId);
	addItemDependency(&constraint->head, postDataBoundaryId);
}

/* The default is emitted on its own, after its table. */
void
repairTableDefaultIndirectLoop(TableItem *table, ColumnDefaultItem *def)
{
	removeItemDependency(&table->head, def->head.dumpId);
	def->separate = true;
	addItemDependency(&def->head, table->head.dumpId);
}

/* The repairs that apply to no kind of loop: a notice or a warning, then an arbitrary break. */
void
breakLoopArbitrarily(DumpItem **loop, int n)
{
	bool		allData = true;

	for (int i = 0; i < n; i++)
		allData = allData && loop[i]->kind == ITEM_TABLE_DATA;
	if (allData)
	{
		/* circular foreign keys among tables of a data-only dump */
		reportToolMessage(nullptr, "NOTICE: there are circular foreign-key constraints among these table(s):\n");
		for (int i = 0; i < n; i++)
			reportToolMessage(nullptr, "  %s\n", textOf(loop[i]->name));
		reportToolMessage(nullptr, "You might not be able to restore the dump without using --disable-triggers or "
						  "temporarily dropping the constraints.\n");
		reportToolMessage(nullptr, "Consider using a full dump instead of a --data-only dump to avoid this problem.\n");
	}
	else
	{
		char		description[1024];

		reportToolMessage(kSorterModule, "WARNING: could not resolve dependency loop among these items:\n");
		for (int i = 0; i < n; i++)
		{
			describeDumpItem(loop[i], description, sizeof(description));
			reportToolMessage(kSorterModule, "  %s\n", description);
		}
	}
	removeItemDependency(loop[0], loop[n > 1 ? 1 : 0]->dumpId);
}

/* Breaks the loop (loop[k] depends on loop[k + 1], the last on the first) by the first repair that fits. */
void
repairLoop(DumpItem **loop, int n)
{
	bool		pair = n == 2;
	bool		longer = n > 2;
	DumpItem   *owner;
	DumpItem   *part;

	if (pair && findPair(loop, n, isType, isFunction, &owner, &part))
		repairTypeFunctionLoop(reinterpret_cast<TypeItem *>(owner), reinterpret_cast<FunctionItem *>(part));
	else if (pair && findPair(loop, n, isViewOrMatview, isOnSelectRuleOf, &owner, &part))
		removeItemDependency(part, owner->dumpId);
	else if (longer && findPair(loop, n, isView, isOnSelectRuleOf, &owner, &part))
		repairViewRuleIndirectLoop(reinterpret_cast<TableItem *>(owner), reinterpret_cast<RuleItem *>(part));
	else if (longer && findPair(loop, n, isMatview, isPreDataBoundary, &owner, &part))
		repairMatviewBoundaryLoop(loop, n, reinterpret_cast<TableItem *>(owner));
	else if (pair && (findPair(loop, n, isTable, isCheckOfTable, &owner, &part) ||
					  findPair(loop, n, isTable, isDefaultOfTable, &owner, &part) ||
					  findPair(loop, n, isType, isCheckOfDomain, &owner, &part)))
		removeItemDependency(part, owner->dumpId);
	else if (longer && findPair(loop, n, isTable, isCheckOfTable, &owner, &part))
		repairConstraintIndirectLoop(owner, reinterpret_cast<ConstraintItem *>(part));
	else if (longer && findPair(loop, n, isTable, isDefaultOfTable, &owner, &part))
		repairTableDefaultIndirectLoop(reinterpret_cast<TableItem *>(owner),
									   reinterpret_cast<ColumnDefaultItem *>(part));
	else if (longer && findPair(loop, n, isType, isCheckOfDomain, &owner, &part))
		repairConstraintIndirectLoop(owner, reinterpret_cast<ConstraintItem *>(part));
	else
		breakLoopArbitrarily(loop, n);
}

void
findAndRepairLoops(DumpItem **leftOver, int n, int totalCount)
{
	DumpObjectId maxId = highestDumpId();
	LoopSearch	s;

	s.processed = static_cast<bool *>(tool_malloc0((maxId + 1) * sizeof(bool)));
	s.onPath = static_cast<bool *>(tool_malloc0((maxId + 1) * sizeof(bool)));
	s.searchFailed = static_cast<DumpObjectId *>(tool_malloc0((maxId + 1) * sizeof(DumpObjectId)));
	/* a path holds each item once; dependencies may lead to items outside the array too */
	int			longestPath = Max(totalCount, maxId);

	s.workList = static_cast<DumpItem **>(tool_malloc(longestPath * sizeof(DumpItem *)));
	s.nextDependency = static_cast<int *>(tool_malloc(longestPath * sizeof(int)));
	s.start = 0;

	bool		repaired = false;

	for (int i = 0; i < n; i++)
	{
		int			length = findLoopFrom(&s, leftOver[i]);

		if (length > 0)
		{
			repairLoop(s.workList, length);
			repaired = true;
			for (int j = 0; j < length; j++)
				s.processed[s.workList[j]->dumpId] = true;
		}
		else
			s.processed[leftOver[i]->dumpId] = true;
	}
	if (!repaired)
		reportToolFailure(kSorterModule, "could not identify dependency loop\n");
	tool_free(s.nextDependency);
	tool_free(s.workList);
	tool_free(s.searchFailed);
	tool_free(s.onPath);
	tool_free(s.processed);
}

}								/* namespace */

void
sortByKindAndName(DumpItem **items, int count)
{
	if (count > 1)
		vq_qsort(items, count, sizeof(DumpItem *), compareByKindAndName);
}

void
sortByKindAndOid(DumpItem **items, int count)
{
	if (count > 1)
		vq_qsort(items, count, sizeof(DumpItem *), compareByKindAndOid);
}

void
sortDataAndIndexesBySize(DumpItem **items, int count)
{
	if (count < 2)
		return;
	sortRunBySize(items, count, ITEM_TABLE_DATA);
	sortRunBySize(items, count, ITEM_INDEX);
}

void
sortDumpItems(DumpItem **items, int count, DumpObjectId preDataBoundary, DumpObjectId postDataBoundary)
{
	if (count <= 0)
		return;
	(void) preDataBoundary;		/* a loop through it is found by the boundary's kind */
	postDataBoundaryId = postDataBoundary;

	DumpItem  **output = static_cast<DumpItem **>(tool_malloc(count * sizeof(DumpItem *)));
	int			leftOver;

	while (!topoSortItems(items, count, output, &leftOver))
		findAndRepairLoops(output, leftOver, count);
	memcpy(items, output, count * sizeof(DumpItem *));
	tool_free(output);
}

void
describeDumpItem(const DumpItem *item, char *buffer, int bufferSize)
{
	if (buffer == nullptr || bufferSize <= 0)
		return;
	size_t		size = static_cast<size_t>(bufferSize);
	int			kind = static_cast<int>(item->kind);
	int			id = item->dumpId;
	Oid			oid = item->catalogKey.oid;

	switch (item->kind)
	{
		case ITEM_COLUMN_DEFAULT:
			{
				const ColumnDefaultItem *def = reinterpret_cast<const ColumnDefaultItem *>(item);
				const TableItem *table = def->table;
				const char *column = "";

				if (table != nullptr && table->columnNames != nullptr && def->columnNumber >= 1 &&
					def->columnNumber <= table->columnCount)
					column = textOf(table->columnNames[def->columnNumber - 1]);
				vq_snprintf(buffer, size, "ATTRDEF %s.%s  (ID %d OID %u)",
							table != nullptr ? textOf(table->head.name) : "", column, id, oid);
				return;
			}
		case ITEM_CAST:
			{
				const CastItem *cast = reinterpret_cast<const CastItem *>(item);

				vq_snprintf(buffer, size, "CAST %u to %u  (ID %d OID %u)", cast->sourceType, cast->targetType, id,
							oid);
				return;
			}
		case ITEM_LARGE_OBJECT:
			vq_snprintf(buffer, size, "BLOB  (ID %d OID %u)", id, oid);
			return;
		case ITEM_LARGE_OBJECT_DATA:
			vq_snprintf(buffer, size, "BLOB DATA  (ID %d)", id);
			return;
		case ITEM_PRE_DATA_BOUNDARY:
			vq_snprintf(buffer, size, "PRE-DATA BOUNDARY  (ID %d)", id);
			return;
		case ITEM_POST_DATA_BOUNDARY:
			vq_snprintf(buffer, size, "POST-DATA BOUNDARY  (ID %d)", id);
			return;
		case ITEM_EVENT_TRIGGER:
			vq_snprintf(buffer, size, "EVENT TRIGGER %s (ID %d OID %u)", textOf(item->name), id, oid);
			return;
		default:
			break;
	}
	if (isKnownKind(kind) && kKindOrder[kind].words != nullptr)
		vq_snprintf(buffer, size, "%s %s  (ID %d OID %u)", kKindOrder[kind].words, textOf(item->name), id, oid);
	else
		vq_snprintf(buffer, size, "object type %d  (ID %d OID %u)", kind, id, oid);
}
