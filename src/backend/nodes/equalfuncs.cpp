/*
 * equalfuncs.cpp
 *	  Structural equality of node trees.
 *
 * equal() tells whether two trees mean the same thing: the same node kinds
 * with the same field values and equal subtrees.  The list routines use it
 * for their searches by value.
 *
 * Only the node kinds that exist so far are handled: the three list kinds.
 * Every other tag is reported as unrecognised, which is also the answer for
 * kinds that are never compared (plans).  The comparers of the expression,
 * parse and statement kinds are added here as those kinds are defined.
 */
#include "vortaq.h"

#include "nodes/vq_list.h"

static bool
_equalList(const List *a, const List *b)
{
	/* equal() has checked the tags; both are non-empty lists. */
	if (a->length != b->length)
		return false;

	const ListElement *ca = a->head;
	const ListElement *cb = b->head;

	switch (a->type)
	{
		case T_List:
			for (; ca; ca = ca->next, cb = cb->next)
			{
				if (!equal(ca->value.ptr_value, cb->value.ptr_value))
					return false;
			}
			break;
		case T_IntList:
			for (; ca; ca = ca->next, cb = cb->next)
			{
				if (ca->value.int_value != cb->value.int_value)
					return false;
			}
			break;
		case T_OidList:
			for (; ca; ca = ca->next, cb = cb->next)
			{
				if (ca->value.oid_value != cb->value.oid_value)
					return false;
			}
			break;
		default:
			elog(ERROR, "unrecognized list node type: %d", (int) a->type);
	}
	return true;
}

bool
equal(const void *a, const void *b)
{
	if (a == b)
		return true;
	if (a == nullptr || b == nullptr)
		return false;
	if (nodeTag(a) != nodeTag(b))
		return false;

	switch (nodeTag(a))
	{
		case T_List:
		case T_IntList:
		case T_OidList:
			return _equalList((const List *) a, (const List *) b);
		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(a));
	}
	return false;
}
