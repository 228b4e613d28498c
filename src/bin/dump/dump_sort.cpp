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
constexpr int kKindCount = DO_REFRESH_MATVIEW + 1;

/* Pre-sort priority of each kind, indexed by DumpItemKind, for servers from 7.3 on. */
const int	kNewPriority[kKindCount] = {
	1,							/* schema */
	4,							/* extension */
	5,							/* type */
	5,							/* shell type */
	6,							/* function */
	7,							/* aggregate */
	8,							/* operator */
	9,							/* operator class */
	9,							/* operator family */
	3,							/* collation */
	11,							/* conversion */
	18,							/* table */
	20,							/* column default */
	27,							/* index */
	28,							/* rule */
	29,							/* trigger */
	26,							/* constraint */
	30,							/* foreign-key constraint */
	2,							/* procedural language */
	10,							/* cast */
	23,							/* table data */
	19,							/* dummy type */
	12,							/* text search parser */
	14,							/* text search dictionary */
	13,							/* text search template */
	15,							/* text search configuration */
	16,							/* foreign-data wrapper */
	17,							/* foreign server */
	31,							/* default privileges */
	21,							/* large object */
	24,							/* large-object data */
	22,							/* pre-data boundary */
	25,							/* post-data boundary */
	32,							/* event trigger */
	33							/* materialized-view refresh */
};

/* The same for older servers, where many kinds share a priority. */
const int	kOldPriority[kKindCount] = {
	1,							/* schema */
	1,							/* extension */
	2,							/* type */
	2,							/* shell type */
	2,							/* function */
	3,							/* aggregate */
	3,							/* operator */
	4,							/* operator class */
	4,							/* operator family */
	4,							/* collation */
	5,							/* conversion */
	6,							/* table */
	8,							/* column default */
	15,							/* index */
	16,							/* rule */
	17,							/* trigger */
	14,							/* constraint */
	18,							/* foreign-key constraint */
	2,							/* procedural language */
	2,							/* cast */
	11,							/* table data */
	7,							/* dummy type */
	4,							/* text search parser */
	4,							/* text search dictionary */
	4,							/* text search template */
	4,							/* text search configuration */
	4,							/* foreign-data wrapper */
	4,							/* foreign server */
	19,							/* default privileges */
	9,							/* large object */
	12,							/* large-object data */
	10,							/* pre-data boundary */
	13,							/* post-data boundary */
	20,							/* event trigger */
	15							/* materialized-view refresh */
};

/* The words that open an item's description, for the kinds described as "WORDS name  (ID n OID n)". */
const char *const kKindWords[kKindCount] = {
	"SCHEMA", "EXTENSION", "TYPE", "SHELL TYPE", "FUNCTION", "AGGREGATE", "OPERATOR", "OPERATOR CLASS",
	"OPERATOR FAMILY", "COLLATION", "CONVERSION", "TABLE", nullptr, "INDEX", "RULE", "TRIGGER", "CONSTRAINT",
	"FK CONSTRAINT", "PROCEDURAL LANGUAGE", nullptr, "TABLE DATA", "DUMMY TYPE", "TEXT SEARCH PARSER",
	"TEXT SEARCH DICTIONARY", "TEXT SEARCH TEMPLATE", "TEXT SEARCH CONFIGURATION", "FOREIGN DATA WRAPPER",
	"FOREIGN SERVER", "DEFAULT ACL", nullptr, nullptr, nullptr, nullptr, nullptr, "REFRESH MATERIALIZED VIEW"
};

/* Dump ID of the post-data boundary, for the repairs that move an item into that section. */
DumpObjectId postDataBoundaryId;

int
priorityOf(const int *table, DumpItemKind kind)
{
	int			k = static_cast<int>(kind);

	/* a kind outside the table sorts after every known one */
	return k >= 0 && k < kKindCount ? table[k] : kKindCount + 100;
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

/* The type items of one argument position: schema names when both have one, then names. */
int
compareArgumentTypes(Oid a, Oid b)
{
	TypeItem   *ta = typeItemByOid(a);
	TypeItem   *tb = typeItemByOid(b);

	if (ta == nullptr || tb == nullptr)
		return 0;
	if (ta->head.schema != nullptr && tb->head.schema != nullptr)
	{
		int			c = compareTexts(ta->head.schema->head.name, tb->head.schema->head.name);

		if (c != 0)
			return c;
	}
	return compareTexts(ta->head.name, tb->head.name);
}

int
compareByKindAndName(const void *pa, const void *pb)
{
	const DumpItem *a = *static_cast<DumpItem *const *>(pa);
	const DumpItem *b = *static_cast<DumpItem *const *>(pb);
	int			c = priorityOf(kNewPriority, a->kind) - priorityOf(kNewPriority, b->kind);

	if (c != 0)
		return c < 0 ? -1 : 1;
	if (a->schema != nullptr && b->schema != nullptr)
	{
		c = compareTexts(a->schema->head.name, b->schema->head.name);
		if (c != 0)
			return c;
	}
	c = compareTexts(a->name, b->name);
	if (c != 0)
		return c;

	/* equal priorities of functions and aggregates belong to one kind only */
	if ((a->kind == DO_FUNCTION || a->kind == DO_AGGREGATE) && a->kind == b->kind)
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
	else if (a->kind == DO_OPERATOR && b->kind == DO_OPERATOR)
	{
		char		ka = reinterpret_cast<const OperatorItem *>(a)->operatorKind;
		char		kb = reinterpret_cast<const OperatorItem *>(b)->operatorKind;

		/* descending: 'r' before 'l' before 'b' */
		if (ka != kb)
			return static_cast<unsigned char>(ka) > static_cast<unsigned char>(kb) ? -1 : 1;
	}
	else if (a->kind == DO_ATTRDEF && b->kind == DO_ATTRDEF)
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
	int			c = priorityOf(kOldPriority, a->kind) - priorityOf(kOldPriority, b->kind);

	if (c != 0)
		return c < 0 ? -1 : 1;
	return compareOids(a->catalogKey.oid, b->catalogKey.oid);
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
	if (item->kind == DO_TABLE_DATA)
	{
		const TableItem *table = reinterpret_cast<const TableDataItem *>(item)->table;

		return table != nullptr ? table->pages : 0;
	}
	if (item->kind == DO_INDEX)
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

TableItem *
asTable(DumpItem *item)
{
	return item->kind == DO_TABLE ? reinterpret_cast<TableItem *>(item) : nullptr;
}

bool
isOnSelectRuleOf(const DumpItem *item, const TableItem *view)
{
	if (item->kind != DO_RULE)
		return false;
	const RuleItem *rule = reinterpret_cast<const RuleItem *>(item);

	return rule->table == view && rule->eventType == '1' && rule->instead;
}

bool
isCheckOfTable(const DumpItem *item, const TableItem *table)
{
	if (item->kind != DO_CONSTRAINT)
		return false;
	const ConstraintItem *c = reinterpret_cast<const ConstraintItem *>(item);

	return c->table == table && c->constraintType == 'c';
}

bool
isCheckOfDomain(const DumpItem *item, const DumpItem *type)
{
	if (item->kind != DO_CONSTRAINT || type->kind != DO_TYPE)
		return false;
	const ConstraintItem *c = reinterpret_cast<const ConstraintItem *>(item);

	return &c->domain->head == type && c->constraintType == 'c';
}

bool
isDefaultOfTable(const DumpItem *item, const TableItem *table)
{
	return item->kind == DO_ATTRDEF && reinterpret_cast<const ColumnDefaultItem *>(item)->table == table;
}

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

void
repairViewRuleIndirectLoop(TableItem *view, RuleItem *rule)
{
	removeItemDependency(&view->head, rule->head.dumpId);
	view->relationKind = 'r';
	rule->separate = true;
	rule->options = view->options;
	view->options = nullptr;
	addItemDependency(&rule->head, view->head.dumpId);
	addItemDependency(&rule->head, postDataBoundaryId);
	for (int i = 0; i < view->triggerCount; i++)
		addItemDependency(&view->triggers[i].head, rule->head.dumpId);
}

void
repairConstraintIndirectLoop(DumpItem *owner, ConstraintItem *constraint)
{
	removeItemDependency(owner, constraint->head.dumpId);
	constraint->separate = true;
	addItemDependency(&constraint->head, owner->dumpId);
	addItemDependency(&constraint->head, postDataBoundaryId);
}

/* In a two-item loop, the item of the other position. */
DumpItem *
otherOf(DumpItem **loop, int i)
{
	return loop[1 - i];
}

bool
repairTwoItemLoop(DumpItem **loop)
{
	for (int i = 0; i < 2; i++)
	{
		DumpItem   *a = loop[i];
		DumpItem   *b = otherOf(loop, i);

		if (a->kind == DO_TYPE && b->kind == DO_FUNCTION)
		{
			repairTypeFunctionLoop(reinterpret_cast<TypeItem *>(a), reinterpret_cast<FunctionItem *>(b));
			return true;
		}
	}
	for (int i = 0; i < 2; i++)
	{
		TableItem  *view = asTable(loop[i]);

		if (view != nullptr && (view->relationKind == 'v' || view->relationKind == 'm') &&
			isOnSelectRuleOf(otherOf(loop, i), view))
		{
			removeItemDependency(otherOf(loop, i), view->head.dumpId);
			return true;
		}
	}
	return false;
}

bool
repairIndirectViewLoop(DumpItem **loop, int n)
{
	for (int i = 0; i < n; i++)
	{
		TableItem  *view = asTable(loop[i]);

		if (view == nullptr || view->relationKind != 'v')
			continue;
		for (int j = 0; j < n; j++)
			if (isOnSelectRuleOf(loop[j], view))
			{
				repairViewRuleIndirectLoop(view, reinterpret_cast<RuleItem *>(loop[j]));
				return true;
			}
	}
	return false;
}

bool
repairMatviewBoundaryLoop(DumpItem **loop, int n)
{
	for (int i = 0; i < n; i++)
	{
		TableItem  *matview = asTable(loop[i]);

		if (matview == nullptr || matview->relationKind != 'm')
			continue;
		for (int j = 0; j < n; j++)
			if (loop[j]->kind == DO_PRE_DATA_BOUNDARY)
			{
				removeItemDependency(loop[j], loop[(j + 1) % n]->dumpId);
				matview->definitionPostponed = true;
				return true;
			}
	}
	return false;
}

/*
 * Two-item loops of a table with its CHECK constraint, a table with a column
 * default, a domain with its CHECK constraint, in that order of preference:
 * the constraint or default no longer depends on its owner.
 */
bool
fitsTwoItemPartLoop(int rule, DumpItem *owner, DumpItem *part)
{
	TableItem  *table = asTable(owner);

	switch (rule)
	{
		case 0:
			return table != nullptr && isCheckOfTable(part, table);
		case 1:
			return table != nullptr && isDefaultOfTable(part, table);
		default:
			return isCheckOfDomain(part, owner);
	}
}

bool
repairTwoItemPartLoop(DumpItem **loop)
{
	for (int rule = 0; rule < 3; rule++)
		for (int i = 0; i < 2; i++)
			if (fitsTwoItemPartLoop(rule, loop[i], otherOf(loop, i)))
			{
				removeItemDependency(otherOf(loop, i), loop[i]->dumpId);
				return true;
			}
	return false;
}

bool
repairIndirectCheckLoop(DumpItem **loop, int n)
{
	for (int i = 0; i < n; i++)
	{
		TableItem  *table = asTable(loop[i]);

		if (table == nullptr)
			continue;
		for (int j = 0; j < n; j++)
			if (isCheckOfTable(loop[j], table))
			{
				repairConstraintIndirectLoop(&table->head, reinterpret_cast<ConstraintItem *>(loop[j]));
				return true;
			}
	}
	for (int i = 0; i < n; i++)
	{
		TableItem  *table = asTable(loop[i]);

		if (table == nullptr)
			continue;
		for (int j = 0; j < n; j++)
			if (isDefaultOfTable(loop[j], table))
			{
				ColumnDefaultItem *def = reinterpret_cast<ColumnDefaultItem *>(loop[j]);

				removeItemDependency(&table->head, def->head.dumpId);
				def->separate = true;
				addItemDependency(&def->head, table->head.dumpId);
				return true;
			}
	}
	for (int i = 0; i < n; i++)
	{
		if (loop[i]->kind != DO_TYPE)
			continue;
		for (int j = 0; j < n; j++)
			if (isCheckOfDomain(loop[j], loop[i]))
			{
				repairConstraintIndirectLoop(loop[i], reinterpret_cast<ConstraintItem *>(loop[j]));
				return true;
			}
	}
	return false;
}

/* Breaks the loop (loop[k] depends on loop[k + 1], the last on the first) by the first repair that fits. */
void
repairLoop(DumpItem **loop, int n)
{
	if (n == 2 && repairTwoItemLoop(loop))
		return;
	if (n > 2 && (repairIndirectViewLoop(loop, n) || repairMatviewBoundaryLoop(loop, n)))
		return;
	if (n == 2 && repairTwoItemPartLoop(loop))
		return;
	if (n > 2 && repairIndirectCheckLoop(loop, n))
		return;

	bool		allData = true;

	for (int i = 0; i < n; i++)
		allData = allData && loop[i]->kind == DO_TABLE_DATA;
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

void
findAndRepairLoops(DumpItem **leftOver, int n, int totalCount)
{
	DumpObjectId maxId = highestDumpId();
	LoopSearch	s;

	s.processed = static_cast<bool *>(tool_malloc0((maxId + 1) * sizeof(bool)));
	s.onPath = static_cast<bool *>(tool_malloc0((maxId + 1) * sizeof(bool)));
	s.searchFailed = static_cast<DumpObjectId *>(tool_malloc0((maxId + 1) * sizeof(DumpObjectId)));
	s.workList = static_cast<DumpItem **>(tool_malloc(totalCount * sizeof(DumpItem *)));
	s.nextDependency = static_cast<int *>(tool_malloc(totalCount * sizeof(int)));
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
	sortRunBySize(items, count, DO_TABLE_DATA);
	sortRunBySize(items, count, DO_INDEX);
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
		case DO_ATTRDEF:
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
		case DO_CAST:
			{
				const CastItem *cast = reinterpret_cast<const CastItem *>(item);

				vq_snprintf(buffer, size, "CAST %u to %u  (ID %d OID %u)", cast->sourceType, cast->targetType, id,
							oid);
				return;
			}
		case DO_BLOB:
			vq_snprintf(buffer, size, "BLOB  (ID %d OID %u)", id, oid);
			return;
		case DO_BLOB_DATA:
			vq_snprintf(buffer, size, "BLOB DATA  (ID %d)", id);
			return;
		case DO_PRE_DATA_BOUNDARY:
			vq_snprintf(buffer, size, "PRE-DATA BOUNDARY  (ID %d)", id);
			return;
		case DO_POST_DATA_BOUNDARY:
			vq_snprintf(buffer, size, "POST-DATA BOUNDARY  (ID %d)", id);
			return;
		case DO_EVENT_TRIGGER:
			vq_snprintf(buffer, size, "EVENT TRIGGER %s (ID %d OID %u)", textOf(item->name), id, oid);
			return;
		default:
			break;
	}
	if (kind < 0 || kind >= kKindCount || kKindWords[kind] == nullptr)
		vq_snprintf(buffer, size, "object type %d  (ID %d OID %u)", kind, id, oid);
	else
		vq_snprintf(buffer, size, "%s %s  (ID %d OID %u)", kKindWords[kind], textOf(item->name), id, oid);
}
