/*
 * copyfuncs.cpp
 *	  Deep copy of node trees: copyObject.
 *
 * copyObject duplicates every node, list cell, string, bitmapset, array and
 * by-reference constant a tree owns into the current memory context, so the
 * caller may change the copy, or keep it after the source's context is
 * reset, without touching the source.  A subtree reached twice is copied
 * twice; the copy is always a tree.
 *
 * The copier of each kind, and the shared steps that copy the heads several
 * kinds start with (plan, scan, join, the create-table part), are generated
 * from nodes/nodekinds.decl by the rule of each field's class.  Only lists
 * and value nodes, whose records are not declared there, are copied by hand
 * here.  Links into planner structures that a node does not own (the
 * equivalence classes of a path key or clause) are copied as pointers.
 */
#include "vortaq.h"

#include <string.h>

#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "utils/datum.h"

/*
 * Copies the payload of a value node (tag and integer or text) into dst,
 * which may be a node of its own or the value embedded in an A_Const.
 * Returns false for a tag that is not a value kind.
 */
static bool
CopyValuePayload(Value *dst, const Value *src)
{
	switch (src->type)
	{
		case T_Integer:
			dst->val.ival = src->val.ival;
			break;
		case T_Float:
		case T_String:
		case T_BitString:
			dst->val.str = src->val.str ? pstrdup(src->val.str) : nullptr;
			break;
		case T_Null:
			break;
		default:
			return false;
	}
	dst->type = src->type;
	return true;
}

static Value *
_copyValue(const Value *from)
{
	Value	   *newnode = makeNode(Value);

	if (!CopyValuePayload(newnode, from))
		elog(ERROR, "unrecognized node type: %d", (int) from->type);
	return newnode;
}

/*
 * A pointer list is copied cell by cell with each element copied deeply; an
 * integer or OID list by list_copy, which duplicates the cells and their
 * plain values.  The empty list is null and never reaches here.
 */
static List *
_copyList(const List *from)
{
	List	   *newlist = list_copy(from);

	if (IsA(from, List))
	{
		ListElement *cell;

		foreach(cell, newlist)
			lfirst(cell) = copyObjectImpl(lfirst(cell));
	}
	return newlist;
}

#include "nodes/copyfuncs.gen.inc"

void *
copyObjectImpl(const void *from)
{
	void	   *retval;

	if (from == nullptr)
		return nullptr;

	/* A tree nested beyond the stack limit fails before anything is copied. */
	check_stack_depth();

	switch (nodeTag(from))
	{
#include "nodes/copyfuncs.switch.gen.inc"

		case T_Integer:
		case T_Float:
		case T_String:
		case T_BitString:
		case T_Null:
			retval = _copyValue((const Value *) from);
			break;

		case T_List:
		case T_IntList:
		case T_OidList:
			retval = _copyList((const List *) from);
			break;

		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(from));
			retval = nullptr;	/* keep the compiler quiet */
			break;
	}
	return retval;
}
