/*
 * vq_list.h
 *	  The sequence container of every tree in the server: lists of pointers
 *	  (usually to nodes), of 32-bit integers and of object identifiers.
 *
 * A list is itself a node: its header starts with the tag T_List, T_IntList
 * or T_OidList, so it can stand wherever a tree expects a node.  The empty
 * list of every kind is the null pointer NIL; no header exists for it and
 * every operation accepts it.  A non-empty list has a header with its length
 * and pointers to its first and last cells; each header and each cell is a
 * separate palloc chunk in the context that was current when it was made.
 *
 * The operations come in families that differ in the kind of value and in
 * what "the same value" means:
 *		(no suffix)  pointers to nodes, compared with equal()
 *		_ptr         pointers, compared by address
 *		_int         integers
 *		_oid         object identifiers
 * Set-like operations keep the order of their inputs, never sort and only
 * drop duplicates as each routine describes.  Every search is a linear scan.
 */
#ifndef VQ_LIST_H
#define VQ_LIST_H

#include "nodes/nodes.h"

struct ListElement
{
	union
	{
		void	   *ptr_value;
		int			int_value;
		Oid			oid_value;
	}			value;
	ListElement *next;
};

struct List
{
	NodeTag		type;			/* T_List, T_IntList or T_OidList */
	int			length;			/* at least 1 */
	ListElement *head;
	ListElement *tail;
};

static_assert(sizeof(ListElement) == 16, "a list cell is one value word and a link");

/* The empty list of every kind. */
#define NIL ((List *) nullptr)

#define IsPointerList(l) ((l) == NIL || IsA((l), List))
#define IsIntegerList(l) ((l) == NIL || IsA((l), IntList))
#define IsOidList(l) ((l) == NIL || IsA((l), OidList))

/* Inline accessors. */
static inline ListElement *
list_head(const List *l)
{
	return l ? l->head : nullptr;
}

static inline ListElement *
list_tail(const List *l)
{
	return l ? l->tail : nullptr;
}

static inline int
list_length(const List *l)
{
	return l ? l->length : 0;
}

static inline ListElement *
lnext(const ListElement *cell)
{
	return cell->next;
}

#define lfirst(lc) ((lc)->value.ptr_value)
#define lfirst_int(lc) ((lc)->value.int_value)
#define lfirst_oid(lc) ((lc)->value.oid_value)

/* Walk the cells of a list from the head: foreach(cell, list) { ... } */
#define foreach(cell, l) \
	for ((cell) = list_head(l); (cell) != nullptr; (cell) = lnext(cell))

/* Adding */
extern List *lappend(List *list, void *datum);
extern List *lappend_int(List *list, int datum);
extern List *lappend_oid(List *list, Oid datum);

extern ListElement *lappend_cell(List *list, ListElement *prev, void *datum);
extern ListElement *lappend_cell_int(List *list, ListElement *prev, int datum);
extern ListElement *lappend_cell_oid(List *list, ListElement *prev, Oid datum);

extern List *lcons(void *datum, List *list);
extern List *lcons_int(int datum, List *list);
extern List *lcons_oid(Oid datum, List *list);

/* Reading */
extern int	length(const List *list);
extern void *list_nth(const List *list, int n);
extern int	list_nth_int(const List *list, int n);
extern Oid	list_nth_oid(const List *list, int n);

extern bool list_member(const List *list, const void *datum);
extern bool list_member_ptr(const List *list, const void *datum);
extern bool list_member_int(const List *list, int datum);
extern bool list_member_oid(const List *list, Oid datum);

/* Changing in place */
extern List *list_concat(List *list1, List *list2);
extern List *list_truncate(List *list, int new_size);

extern List *list_delete_cell(List *list, ListElement *cell, ListElement *prev);
extern List *list_delete(List *list, void *datum);
extern List *list_delete_ptr(List *list, void *datum);
extern List *list_delete_int(List *list, int datum);
extern List *list_delete_oid(List *list, Oid datum);
extern List *list_delete_first(List *list);

extern List *list_append_unique(List *list, void *datum);
extern List *list_append_unique_ptr(List *list, void *datum);
extern List *list_append_unique_int(List *list, int datum);
extern List *list_append_unique_oid(List *list, Oid datum);

extern List *list_concat_unique(List *list1, List *list2);
extern List *list_concat_unique_ptr(List *list1, List *list2);
extern List *list_concat_unique_int(List *list1, List *list2);
extern List *list_concat_unique_oid(List *list1, List *list2);

/* Building new lists; the inputs are left as they are */
extern List *list_copy(const List *list);
extern List *list_copy_tail(const List *list, int nskip);

extern List *list_union(const List *list1, const List *list2);
extern List *list_union_ptr(const List *list1, const List *list2);
extern List *list_union_int(const List *list1, const List *list2);
extern List *list_union_oid(const List *list1, const List *list2);

extern List *list_intersection(const List *list1, const List *list2);

extern List *list_difference(const List *list1, const List *list2);
extern List *list_difference_ptr(const List *list1, const List *list2);
extern List *list_difference_int(const List *list1, const List *list2);
extern List *list_difference_oid(const List *list1, const List *list2);

/* Freeing */
extern void list_free(List *list);
extern void list_free_deep(List *list);

#endif /* VQ_LIST_H */
