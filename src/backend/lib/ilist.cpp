/*
 * ilist.cpp
 *	  The one out-of-line routine of the intrusive singly linked lists.
 *
 * Deleting needs the node's predecessor, which a singly linked list only
 * finds by walking from the head; the head's link is treated as the
 * predecessor of the first node, so the first node needs no special case.
 */
#include "vortaq.h"

#include "lib/ilist.h"

void
slist_delete(slist_head *head, slist_node *node)
{
	slist_node *last = &head->head;

	for (slist_node *cur = last->next; cur != nullptr; last = cur, cur = cur->next)
	{
		if (cur == node)
		{
			/* The removed node's own link is left as it was. */
			last->next = cur->next;
			return;
		}
	}
}
