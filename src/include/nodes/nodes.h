/*
 * nodes.h
 *	  The node head shared by every tree node, the tags that tell a node's
 *	  kind, and the generic operations on trees (copy, equality, text form).
 *
 * Every tag and every kind's fields are declared once, in
 * nodes/nodekinds.decl; the tag enumeration (nodetags.gen.h) and the record
 * structs of primnodes.h, parsenodes.h, plannodes.h and relation.h are
 * generated from it (docs/nodes.md).  This header gives the tag's type
 * only; code that names a tag, IsA and makeNode included, also includes
 * nodes/nodetags.h.  A kind's record derives from its head
 * (Node, Expr, Plan, Scan, Join, Path, ...), so a pointer to any kind
 * converts to a pointer to its head, and the head's fields come first in the
 * record.  Code tests a node's kind with IsA and creates nodes zero-filled in
 * the current memory context with makeNode.
 */
#ifndef VQ_NODES_H
#define VQ_NODES_H

#include "c.h"

#include "nodes/noderecords.gen.h"
#include "nodes/nodetag.h"
#include "utils/palloc.h"

typedef NodeTag NodeType;

/* The head of every node: its tag, and nothing else. */
struct Node
{
	NodeTag		type;
};

#define nodeTag(nodeptr) (((const Node *) (nodeptr))->type)
#define IsA(nodeptr, _type_) (nodeTag(nodeptr) == T_##_type_)
#define NodeSetTag(nodeptr, t) (((Node *) (nodeptr))->type = (t))

/*
 * newNode: allocate a zero-filled node of the given size in the current
 * memory context and set its tag.  The new node's address passes through the
 * exported newNodeMacroHolder, which plug-ins built against the node macros
 * of other releases expect to find.  The node is returned from the local
 * copy: the tag's store could alias the holder, which the compiler would
 * otherwise read back.
 */
extern Node *newNodeMacroHolder;

static inline Node *
newNode(Size size, NodeTag tag)
{
	Node	   *node = (Node *) palloc0(size);

	newNodeMacroHolder = node;
	node->type = tag;
	return node;
}

#define makeNode(_type_) ((_type_ *) newNode(sizeof(_type_), T_##_type_))

/* Floating-point estimates of the planner. */
typedef double Cost;
typedef double Selectivity;

/*
 * Codes shared by several families of nodes.  Their numbers are stored in
 * catalogs through the node text form: never renumber.
 */

/* The operation of a query or plan, and the event of a rule. */
enum CmdType : int32
{
	CMD_UNKNOWN = 0,
	CMD_SELECT = 1,
	CMD_UPDATE = 2,
	CMD_INSERT = 3,
	CMD_DELETE = 4,
	CMD_UTILITY = 5,
	CMD_NOTHING = 6,			/* dummy query of a DO INSTEAD NOTHING rule */
};

/* Join types of join trees, plans, paths and special joins. */
enum JoinType : int32
{
	JOIN_INNER = 0,
	JOIN_LEFT = 1,
	JOIN_FULL = 2,
	JOIN_RIGHT = 3,
	JOIN_SEMI = 4,
	JOIN_ANTI = 5,
	JOIN_UNIQUE_OUTER = 6,		/* make the outer input unique, then inner join */
	JOIN_UNIQUE_INNER = 7,		/* make the inner input unique, then inner join */
};

/* How an aggregation node groups its input. */
enum AggStrategy : int32
{
	AGG_PLAIN = 0,				/* one group of all rows */
	AGG_SORTED = 1,				/* input sorted by the grouping columns */
	AGG_HASHED = 2,				/* groups in a hash table */
};

/* The command and strategy of a set-operation node. */
enum SetOpCmd : int32
{
	SETOPCMD_INTERSECT = 0,
	SETOPCMD_INTERSECT_ALL = 1,
	SETOPCMD_EXCEPT = 2,
	SETOPCMD_EXCEPT_ALL = 3,
};

enum SetOpStrategy : int32
{
	SETOP_SORTED = 0,
	SETOP_HASHED = 1,
};

/* Direction of a scan. */
enum ScanDirection : int32
{
	BackwardScanDirection = -1,
	NoMovementScanDirection = 0,
	ForwardScanDirection = 1,
};

/*
 * The generic operations.  They dispatch on the tag and raise
 * "unrecognized node type: %d" for a kind they do not handle (the text
 * writer only warns and writes "{}").
 *
 * copyObject returns an independent deep copy in the current memory context
 * (null for null), typed like its argument.
 */
extern void *copyObjectImpl(const void *from);

template <typename T>
static inline T *
copyObject(const T *from)
{
	return (T *) copyObjectImpl(from);
}

/* Structural equality of two node trees (either may be null). */
extern bool equal(const void *a, const void *b);

/*
 * The node text form (outfuncs.cpp, readfuncs.cpp): nodeToString writes a
 * tree as one NUL-terminated text in the current memory context ("<>" for
 * null); stringToNode reads one back (null for empty or blank text).
 */
extern char *nodeToString(const void *obj);
extern void *stringToNode(const char *str);

/*
 * The table of every tag: its kind's name, text label, record size and the
 * operations that handle it.  Generated from the declarations.
 */
enum NodeKindOps : uint8
{
	NODE_OP_COPY = 1,
	NODE_OP_EQUAL = 2,
	NODE_OP_WRITE = 4,
	NODE_OP_READ = 8,
};

enum NodeKindFlags : uint8
{
	NODE_KIND_RECORD = 1,		/* its record is declared with the nodes */
	NODE_KIND_ABSTRACT = 2,		/* a head only; never allocated */
	NODE_KIND_MANUAL = 4,		/* record and operations written by hand */
};

struct NodeKindInfo
{
	NodeTag		tag;
	const char *name;			/* the kind's name, "Var" */
	const char *label;			/* label of the text form, or null */
	Size		size;			/* size of the record, 0 when not declared */
	uint8		ops;			/* NodeKindOps */
	uint8		flags;			/* NodeKindFlags */
};

extern const NodeKindInfo node_kinds[];
extern const int node_kind_count;

/* The entry of a tag, or null for a tag that does not exist. */
extern const NodeKindInfo *node_kind_info(NodeTag tag);

#endif /* VQ_NODES_H */
