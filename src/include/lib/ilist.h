/*
 * ilist.h
 *	  Intrusive singly linked lists: the links live inside the caller's own
 *	  records, so adding and removing never allocates.
 *
 * A record joins a list by embedding an slist_node; slist_container gets the
 * record back from a pointer to its node.  The list head has the same layout
 * as a node (its one link is the first node), so code that walks a list can
 * treat the head as a node that precedes the first real one.  Everything but
 * deletion is inline here; deleting has to search for the predecessor.
 */
#ifndef VQ_ILIST_H
#define VQ_ILIST_H

#include "c.h"

struct slist_node
{
	slist_node *next;			/* the following node, null at the end */
};

struct slist_head
{
	slist_node	head;			/* head.next is the first node */
};

static_assert(sizeof(slist_head) == sizeof(slist_node),
			  "a list head is laid out like a node");

static inline void
slist_init(slist_head *head)
{
	head->head.next = nullptr;
}

static inline bool
slist_is_empty(const slist_head *head)
{
	return head->head.next == nullptr;
}

static inline void
slist_push_head(slist_head *head, slist_node *node)
{
	node->next = head->head.next;
	head->head.next = node;
}

/* The first node, or null for an empty list. */
static inline slist_node *
slist_head_node(const slist_head *head)
{
	return head->head.next;
}

/* Remove and return the first node; the list must not be empty. */
static inline slist_node *
slist_pop_head_node(slist_head *head)
{
	slist_node *node = head->head.next;

	Assert(node != nullptr);
	head->head.next = node->next;
	return node;
}

/* Remove node from the list; nothing when it is not in the list. */
extern void slist_delete(slist_head *head, slist_node *node);

/* The record of type `type` whose member `membername` is the node at ptr. */
#define slist_container(type, membername, ptr) \
	((type *) ((char *) (ptr) - offsetof(type, membername)))

/* Walk the nodes: slist_foreach(node, head) { ... }; do not delete inside. */
#define slist_foreach(nodevar, lhead) \
	for ((nodevar) = (lhead)->head.next; (nodevar) != nullptr; (nodevar) = (nodevar)->next)

#endif /* VQ_ILIST_H */
