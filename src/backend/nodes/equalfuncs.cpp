/*
 * equalfuncs.cpp
 *	  Structural equality of node trees: equal.
 *
 * equal() tells whether two trees mean the same thing: the same node kinds
 * with the same field values and equal subtrees, list by list and string by
 * string.  Fields that only record where a construct stood in the statement
 * text (locations), how a coercion was written (display forms) or what the
 * planner estimated or cached are not compared, so trees built from
 * different statement texts or at different planning stages still compare
 * equal when their meaning is the same.  Plans are never compared: their
 * tags are reported as unrecognised.
 *
 * The comparer of each kind is generated from nodes/nodekinds.decl by the
 * rule of each field's class; lists and value nodes are compared by hand
 * here.  Nothing is allocated.
 */
#include "vortaq.h"

#include <string.h>

#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "utils/datum.h"

/* Two texts are equal when both are null or both hold the same bytes. */
static inline bool
equalstr(const char *a, const char *b)
{
	if (a == nullptr || b == nullptr)
		return a == b;
	return strcmp(a, b) == 0;
}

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

/* equal() has checked that the tags are the same. */
static bool
_equalValue(const Value *a, const Value *b)
{
	switch (a->type)
	{
		case T_Integer:
			return a->val.ival == b->val.ival;
		case T_Float:
		case T_String:
		case T_BitString:
			return equalstr(a->val.str, b->val.str);
		case T_Null:
			return true;
		default:
			elog(ERROR, "unrecognized node type: %d", (int) a->type);
	}
	return false;
}

/*
 * The value held inside an A_Const.  Only a value tag may reach the value
 * comparer: another tag is reported rather than compared as a record that
 * is not there.
 */
static bool
_equalEmbeddedValue(const Value *a, const Value *b)
{
	if (a->type != b->type)
		return false;
	return _equalValue(a, b);
}

#include "nodes/equalfuncs.gen.inc"

bool
equal(const void *a, const void *b)
{
	bool		retval;

	if (a == b)
		return true;
	if (a == nullptr || b == nullptr)
		return false;
	if (nodeTag(a) != nodeTag(b))
		return false;

	switch (nodeTag(a))
	{
#include "nodes/equalfuncs.switch.gen.inc"

		case T_Integer:
		case T_Float:
		case T_String:
		case T_BitString:
		case T_Null:
			retval = _equalValue((const Value *) a, (const Value *) b);
			break;

		case T_List:
		case T_IntList:
		case T_OidList:
			retval = _equalList((const List *) a, (const List *) b);
			break;

		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(a));
			retval = false;		/* keep the compiler quiet */
			break;
	}
	return retval;
}
