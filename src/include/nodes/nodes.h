/*
 * nodes.h
 *	  The node head shared by every tree node and the tags that tell a node's
 *	  kind.  Code tests a node's kind with IsA and creates nodes zero-filled in
 *	  the current memory context with makeNode.
 *
 * Only the tags of the kinds that exist so far are listed; the numbering is
 * fixed, so later kinds slot into their ranges without renumbering.
 */
#ifndef VQ_NODES_H
#define VQ_NODES_H

#include "c.h"

enum NodeTag : int32
{
	T_Invalid = 0,

	/* memory contexts */
	T_AllocSetContext = 601,

	/* value nodes */
	T_Value = 650,
	T_Integer = 651,
	T_Float = 652,
	T_String = 653,
	T_BitString = 654,
	T_Null = 655,

	/* lists */
	T_List = 656,
	T_IntList = 657,
	T_OidList = 658,

	/* records handed to called functions and other tagged records */
	T_TIDBitmap = 954,
};
typedef NodeTag NodeType;

/* The head of every node: its tag, and nothing else. */
struct Node
{
	NodeTag type;
};

#define nodeTag(nodeptr) (((const Node *) (nodeptr))->type)
#define IsA(nodeptr, _type_) (nodeTag(nodeptr) == T_##_type_)

/*
 * newNode: allocate a zero-filled node of the given size in the current memory
 * context and set its tag.
 */
extern void *palloc0(Size size);
static inline Node *
newNode(Size size, NodeTag tag)
{
	Node	   *result = (Node *) palloc0(size);

	result->type = tag;
	return result;
}

/* Structural equality of two node trees (either may be null). */
extern bool equal(const void *a, const void *b);

#define makeNode(_type_) ((_type_ *) newNode(sizeof(_type_), T_##_type_))
#define NodeSetTag(nodeptr, t) (((Node *) (nodeptr))->type = (t))

#endif /* VQ_NODES_H */
