/*
 * list.cpp
 *	  Lists of pointers, integers and object identifiers.
 *
 * Each family of operations (membership, deletion, union, difference, ...)
 * exists for every kind of value, differing only in how a cell's value is
 * read and how two values are compared.  The shared code is written once as
 * templates over a small "kind" description; the exported routines are thin
 * wrappers that pick the kind.  Headers and cells are separate palloc chunks
 * in the memory context current when they are made, so appending never moves
 * existing cells and cell pointers held by callers stay valid.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "nodes/vq_list.h"

namespace
{

/*
 * What a kind of list needs: its tag, how to read and store a value, and
 * what "the same value" means.
 */
struct PtrKind
{
	using Value = void *;
	static constexpr NodeTag tag = T_List;
	static Value get(const ListElement *c) { return c->value.ptr_value; }
	static void set(ListElement *c, Value v) { c->value.ptr_value = v; }
	static bool same(Value a, Value b) { return a == b; }
};

/* A pointer list whose values are nodes, the same when equal() says so. */
struct NodeKind : PtrKind
{
	static bool same(Value a, Value b) { return equal(a, b); }
};

struct IntKind
{
	using Value = int;
	static constexpr NodeTag tag = T_IntList;
	static Value get(const ListElement *c) { return c->value.int_value; }
	static void set(ListElement *c, Value v) { c->value.int_value = v; }
	static bool same(Value a, Value b) { return a == b; }
};

struct OidKind
{
	using Value = Oid;
	static constexpr NodeTag tag = T_OidList;
	static Value get(const ListElement *c) { return c->value.oid_value; }
	static void set(ListElement *c, Value v) { c->value.oid_value = v; }
	static bool same(Value a, Value b) { return a == b; }
};

template <class K>
bool
is_kind(const List *list)
{
	return list == NIL || nodeTag(list) == K::tag;
}

/*
 * A one-cell list of the given kind holding the cell value given.  The cell
 * and the header are two chunks of the current context, taken one after the
 * other: the context and its allocation routine are read once and its
 * is-reset flag is cleared once (what two pallocs of these fixed, valid
 * sizes would do, without reading the same fields again after the first
 * call).  The cell is filled before the header is taken, so that little
 * has to be kept across the calls.
 */
[[gnu::always_inline]] inline List *
new_list_holding(NodeTag type, decltype(ListElement::value) value)
{
	MemoryContext context = CurrentMemoryContext;
	auto		alloc = context->methods->alloc;

	context->isReset = false;

	ListElement *cell = (ListElement *) alloc(context, sizeof(ListElement));

	cell->value = value;
	cell->next = nullptr;

	List	   *list = (List *) alloc(context, sizeof(List));

	list->type = type;
	list->length = 1;
	list->head = cell;
	list->tail = cell;
	return list;
}

/* A one-cell list of the given kind, its value zero. */
inline List *
new_list(NodeTag type)
{
	return new_list_holding(type, {nullptr});
}

/* Cheap consistency check of a list header, for assertion builds. */
inline void
check_list_invariants(const List *list)
{
	if (list == NIL)
		return;
	Assert(list->length > 0);
	Assert(list->head != nullptr);
	Assert(list->tail != nullptr);
	Assert(list->type == T_List || list->type == T_IntList || list->type == T_OidList);
	Assert(list->tail->next == nullptr);
	if (list->length == 1)
		Assert(list->head == list->tail);
	if (list->length == 2)
		Assert(list->head->next == list->tail);
}

/*
 * A new one-cell list of kind K holding v: consistent by construction.  Out
 * of line, so that appending to a list that exists needs none of its
 * registers; the routines below reach it by a jump.
 */
template <class K>
[[gnu::noinline]] List *
new_list_of(typename K::Value v)
{
	ListElement cell{};			/* the value word zero beyond a 4-byte value */

	K::set(&cell, v);
	return new_list_holding(K::tag, cell.value);
}

/*
 * Append a value; the empty list becomes a new one-cell list of kind K.
 * Inline in each exported routine, so that lappend on NIL goes straight to
 * the new list's two chunks.
 */
template <class K>
[[gnu::always_inline]] inline List *
append(List *list, typename K::Value v)
{
	Assert(is_kind<K>(list));
	if (list == NIL)
		return new_list_of<K>(v);

	ListElement *cell = (ListElement *) palloc(sizeof(ListElement));

	K::set(cell, v);
	cell->next = nullptr;
	list->tail->next = cell;
	list->tail = cell;
	list->length++;
	check_list_invariants(list);
	return list;
}

template <class K>
[[gnu::always_inline]] inline List *
prepend(typename K::Value v, List *list)
{
	Assert(is_kind<K>(list));
	if (list == NIL)
		return new_list_of<K>(v);

	ListElement *cell = (ListElement *) palloc(sizeof(ListElement));

	K::set(cell, v);
	cell->next = list->head;
	list->head = cell;
	list->length++;
	check_list_invariants(list);
	return list;
}

template <class K>
ListElement *
append_after(List *list, ListElement *prev, typename K::Value v)
{
	Assert(list != NIL && nodeTag(list) == K::tag);
	Assert(prev != nullptr);

	ListElement *cell = (ListElement *) palloc(sizeof(ListElement));

	K::set(cell, v);
	cell->next = prev->next;
	prev->next = cell;
	if (list->tail == prev)
		list->tail = cell;
	list->length++;
	check_list_invariants(list);
	return cell;
}

/*
 * The cell at zero-based position n; the caller guarantees 0 <= n < length.
 * Inline in list_nth and its kin, which are called in loops.
 */
[[gnu::always_inline]] inline const ListElement *
nth_cell(const List *list, int n)
{
	Assert(list != NIL);
	Assert(n >= 0 && n < list->length);

	if (n == list->length - 1)
		return list->tail;

	const ListElement *cell = list->head;

	while (n-- > 0)
		cell = cell->next;
	return cell;
}

template <class K>
bool
member(const List *list, typename K::Value v)
{
	Assert(is_kind<K>(list));
	for (const ListElement *cell = list_head(list); cell; cell = cell->next)
	{
		if (K::same(K::get(cell), v))
			return true;
	}
	return false;
}

template <class K>
List *
delete_value(List *list, typename K::Value v)
{
	Assert(is_kind<K>(list));

	ListElement *prev = nullptr;

	for (ListElement *cell = list_head(list); cell; prev = cell, cell = cell->next)
	{
		if (K::same(K::get(cell), v))
			return list_delete_cell(list, cell, prev);
	}
	return list;
}

template <class K>
List *
append_unique(List *list, typename K::Value v)
{
	if (member<K>(list, v))
		return list;
	return append<K>(list, v);
}

template <class K>
List *
concat_unique(List *list1, const List *list2)
{
	Assert(is_kind<K>(list1));
	Assert(is_kind<K>(list2));

	for (const ListElement *cell = list_head(list2); cell; cell = cell->next)
	{
		if (!member<K>(list1, K::get(cell)))
			list1 = append<K>(list1, K::get(cell));
	}
	check_list_invariants(list1);
	return list1;
}

template <class K>
List *
union_lists(const List *list1, const List *list2)
{
	Assert(is_kind<K>(list1));
	Assert(is_kind<K>(list2));

	List	   *result = list_copy(list1);

	for (const ListElement *cell = list_head(list2); cell; cell = cell->next)
	{
		if (!member<K>(result, K::get(cell)))
			result = append<K>(result, K::get(cell));
	}
	check_list_invariants(result);
	return result;
}

template <class K>
List *
difference(const List *list1, const List *list2)
{
	Assert(is_kind<K>(list1));
	Assert(is_kind<K>(list2));

	if (list2 == NIL)
		return list_copy(list1);

	List	   *result = NIL;

	for (const ListElement *cell = list_head(list1); cell; cell = cell->next)
	{
		if (!member<K>(list2, K::get(cell)))
			result = append<K>(result, K::get(cell));
	}
	check_list_invariants(result);
	return result;
}

}								/* namespace */

List *
lappend(List *list, void *datum)
{
	return append<PtrKind>(list, datum);
}

List *
lappend_int(List *list, int datum)
{
	return append<IntKind>(list, datum);
}

List *
lappend_oid(List *list, Oid datum)
{
	return append<OidKind>(list, datum);
}

ListElement *
lappend_cell(List *list, ListElement *prev, void *datum)
{
	return append_after<PtrKind>(list, prev, datum);
}

ListElement *
lappend_cell_int(List *list, ListElement *prev, int datum)
{
	return append_after<IntKind>(list, prev, datum);
}

ListElement *
lappend_cell_oid(List *list, ListElement *prev, Oid datum)
{
	return append_after<OidKind>(list, prev, datum);
}

List *
lcons(void *datum, List *list)
{
	return prepend<PtrKind>(datum, list);
}

List *
lcons_int(int datum, List *list)
{
	return prepend<IntKind>(datum, list);
}

List *
lcons_oid(Oid datum, List *list)
{
	return prepend<OidKind>(datum, list);
}

int
length(const List *list)
{
	return list_length(list);
}

void *
list_nth(const List *list, int n)
{
	Assert(IsPointerList(list));
	return nth_cell(list, n)->value.ptr_value;
}

int
list_nth_int(const List *list, int n)
{
	Assert(IsIntegerList(list));
	return nth_cell(list, n)->value.int_value;
}

Oid
list_nth_oid(const List *list, int n)
{
	Assert(IsOidList(list));
	return nth_cell(list, n)->value.oid_value;
}

bool
list_member(const List *list, const void *datum)
{
	return member<NodeKind>(list, const_cast<void *>(datum));
}

bool
list_member_ptr(const List *list, const void *datum)
{
	return member<PtrKind>(list, const_cast<void *>(datum));
}

bool
list_member_int(const List *list, int datum)
{
	return member<IntKind>(list, datum);
}

bool
list_member_oid(const List *list, Oid datum)
{
	return member<OidKind>(list, datum);
}

/*
 * Link list2's cells behind list1's.  Nothing is copied: list2's header is
 * left as it is, but its cells now belong to list1, so the caller must not
 * use list2 afterwards.
 */
List *
list_concat(List *list1, List *list2)
{
	if (list1 == NIL)
		return list2;
	if (list2 == NIL)
		return list1;
	if (list1 == list2)
		elog(ERROR, "cannot list_concat() a list to itself");

	Assert(list1->type == list2->type);

	list1->length += list2->length;
	list1->tail->next = list2->head;
	list1->tail = list2->tail;
	check_list_invariants(list1);
	return list1;
}

/*
 * Keep the first new_size cells.  The cut-off cells (and for new_size <= 0
 * the header) are not freed: callers may still hold pointers into them.
 */
List *
list_truncate(List *list, int new_size)
{
	if (new_size <= 0)
		return NIL;
	if (new_size >= list_length(list))
		return list;

	ListElement *cell = list->head;

	for (int n = 1; n < new_size; n++)
		cell = cell->next;
	cell->next = nullptr;
	list->tail = cell;
	list->length = new_size;
	check_list_invariants(list);
	return list;
}

/* Remove cell, whose predecessor is prev (null when cell is the head). */
List *
list_delete_cell(List *list, ListElement *cell, ListElement *prev)
{
	check_list_invariants(list);
	Assert(prev != nullptr ? prev->next == cell : list->head == cell);

	if (list->length == 1)
	{
		list_free(list);
		return NIL;
	}

	list->length--;
	if (prev)
		prev->next = cell->next;
	else
		list->head = cell->next;
	if (list->tail == cell)
		list->tail = prev;
	pfree(cell);
	check_list_invariants(list);
	return list;
}

List *
list_delete(List *list, void *datum)
{
	return delete_value<NodeKind>(list, datum);
}

List *
list_delete_ptr(List *list, void *datum)
{
	return delete_value<PtrKind>(list, datum);
}

List *
list_delete_int(List *list, int datum)
{
	return delete_value<IntKind>(list, datum);
}

List *
list_delete_oid(List *list, Oid datum)
{
	return delete_value<OidKind>(list, datum);
}

List *
list_delete_first(List *list)
{
	if (list == NIL)
		return NIL;
	return list_delete_cell(list, list->head, nullptr);
}

List *
list_append_unique(List *list, void *datum)
{
	return append_unique<NodeKind>(list, datum);
}

List *
list_append_unique_ptr(List *list, void *datum)
{
	return append_unique<PtrKind>(list, datum);
}

List *
list_append_unique_int(List *list, int datum)
{
	return append_unique<IntKind>(list, datum);
}

List *
list_append_unique_oid(List *list, Oid datum)
{
	return append_unique<OidKind>(list, datum);
}

List *
list_concat_unique(List *list1, List *list2)
{
	return concat_unique<NodeKind>(list1, list2);
}

List *
list_concat_unique_ptr(List *list1, List *list2)
{
	return concat_unique<PtrKind>(list1, list2);
}

List *
list_concat_unique_int(List *list1, List *list2)
{
	return concat_unique<IntKind>(list1, list2);
}

List *
list_concat_unique_oid(List *list1, List *list2)
{
	return concat_unique<OidKind>(list1, list2);
}

/* A new list of the same kind whose cells hold the same values. */
List *
list_copy(const List *list)
{
	return list_copy_tail(list, 0);
}

/* A new list of the cells from zero-based position nskip on. */
List *
list_copy_tail(const List *list, int nskip)
{
	if (nskip < 0)
		nskip = 0;
	if (nskip >= list_length(list))
		return NIL;

	const ListElement *src = list->head;

	for (int n = 0; n < nskip; n++)
		src = src->next;

	List	   *result = new_list(list->type);
	ListElement *dst = result->head;

	result->length = list->length - nskip;
	dst->value = src->value;
	for (src = src->next; src; src = src->next)
	{
		ListElement *cell = (ListElement *) palloc(sizeof(ListElement));

		cell->value = src->value;
		dst->next = cell;
		dst = cell;
	}
	dst->next = nullptr;
	result->tail = dst;
	check_list_invariants(result);
	return result;
}

List *
list_union(const List *list1, const List *list2)
{
	return union_lists<NodeKind>(list1, list2);
}

List *
list_union_ptr(const List *list1, const List *list2)
{
	return union_lists<PtrKind>(list1, list2);
}

List *
list_union_int(const List *list1, const List *list2)
{
	return union_lists<IntKind>(list1, list2);
}

List *
list_union_oid(const List *list1, const List *list2)
{
	return union_lists<OidKind>(list1, list2);
}

/*
 * The values of list1, with their repetitions and in their order, that are
 * equal() to some value of list2.  Only the structural form exists.
 */
List *
list_intersection(const List *list1, const List *list2)
{
	if (list1 == NIL || list2 == NIL)
		return NIL;

	Assert(IsPointerList(list1));
	Assert(IsPointerList(list2));

	List	   *result = NIL;

	for (const ListElement *cell = list1->head; cell; cell = cell->next)
	{
		if (member<NodeKind>(list2, cell->value.ptr_value))
			result = lappend(result, cell->value.ptr_value);
	}
	check_list_invariants(result);
	return result;
}

List *
list_difference(const List *list1, const List *list2)
{
	return difference<NodeKind>(list1, list2);
}

List *
list_difference_ptr(const List *list1, const List *list2)
{
	return difference<PtrKind>(list1, list2);
}

List *
list_difference_int(const List *list1, const List *list2)
{
	return difference<IntKind>(list1, list2);
}

List *
list_difference_oid(const List *list1, const List *list2)
{
	return difference<OidKind>(list1, list2);
}

void
list_free(List *list)
{
	if (list == NIL)
		return;

	ListElement *cell = list->head;

	while (cell)
	{
		ListElement *next = cell->next;

		pfree(cell);
		cell = next;
	}
	pfree(list);
}

/*
 * Free the list and every value it points to.  A null value is skipped: it
 * owns nothing, and pfree of a null pointer would be a fault.
 */
void
list_free_deep(List *list)
{
	Assert(IsPointerList(list));
	if (list == NIL)
		return;

	ListElement *cell = list->head;

	while (cell)
	{
		ListElement *next = cell->next;

		if (cell->value.ptr_value)
			pfree(cell->value.ptr_value);
		pfree(cell);
		cell = next;
	}
	pfree(list);
}
