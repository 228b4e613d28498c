/*
 * rbtree.h
 *	  Red-black trees over caller-defined nodes: a sorted in-memory set with
 *	  merge-on-duplicate, walked in four orders without a stack.
 *
 * The caller's node record starts with a RedBlackNode header; its own data
 * follows.  The caller supplies the comparison, the merge of a duplicate into
 * an existing node, and node allocation and release.  rb_insert and rb_find
 * take a "data" node of the same layout whose header is ignored.
 *
 * Empty subtrees are one process-wide black sentinel node, never null; the
 * routines below return null where the tree has no node to give.
 *
 * Deleting a node that has two children keeps that node in the tree holding
 * its in-order successor's data and releases the successor's node instead:
 * after rb_delete the caller must not assume which record was freed.
 *
 * Iteration keeps its progress in the nodes themselves (iterator_state), so
 * a tree has one iteration at a time and must not change while it runs.
 */
#ifndef VQ_RBTREE_H
#define VQ_RBTREE_H

#include "c.h"

struct RedBlackNode
{
	uint8		iterator_state; /* 0 initial, 1 to 3 steps of the walk done */
	uint8		color;			/* RBTREE_BLACK or RBTREE_RED */
	RedBlackNode *left;			/* left child, or the sentinel */
	RedBlackNode *right;		/* right child, or the sentinel */
	RedBlackNode *parent;		/* parent, or null for the root */
};

constexpr uint8 RBTREE_BLACK = 0;
constexpr uint8 RBTREE_RED = 1;

/* Iteration orders. */
enum RedBlackOrder : int
{
	RB_LEFT_RIGHT = 0,			/* ascending */
	RB_RIGHT_LEFT = 1,			/* descending */
	RB_DIRECT = 2,				/* a node before its subtrees, left first */
	RB_INVERTED = 3,			/* both subtrees, left first, before their node */
};

/* Negative, 0 or positive as new_data sorts before, with or after existing. */
typedef int (*rb_comparator) (const RedBlackNode *new_data, const RedBlackNode *existing,
							  void *arg);
/* Merge a duplicate new_data into the existing node. */
typedef void (*rb_combiner) (RedBlackNode *existing, const RedBlackNode *new_data, void *arg);
/* A new node of the tree's node_size bytes. */
typedef RedBlackNode *(*rb_allocfunc) (void *arg);
typedef void (*rb_freefunc) (RedBlackNode *node, void *arg);

struct RedBlackTree
{
	RedBlackNode *root;			/* the sentinel when empty */
	RedBlackNode *current;		/* where the current iteration stands */
	RedBlackNode *(*iterate) (RedBlackTree *tree);	/* step of the current order */
	Size		node_size;		/* whole caller node, header included */
	rb_comparator compare;
	rb_combiner combine;
	rb_allocfunc allocate;
	rb_freefunc release;		/* may be null */
	void	   *argument;		/* passed to every callback */
};

/* The tree lives in the current memory context; nodes wherever allocate puts them. */
extern RedBlackTree *rb_create(Size node_size, rb_comparator compare, rb_combiner combine,
							   rb_allocfunc allocate, rb_freefunc release, void *arg);

extern RedBlackNode *rb_find(RedBlackTree *tree, const RedBlackNode *data);
extern RedBlackNode *rb_leftmost(RedBlackTree *tree);
extern RedBlackNode *rb_insert(RedBlackTree *tree, const RedBlackNode *data, bool *is_new);
extern void rb_delete(RedBlackTree *tree, RedBlackNode *node);

extern void rb_begin_iterate(RedBlackTree *tree, RedBlackOrder order);
extern RedBlackNode *rb_iterate(RedBlackTree *tree);

#endif /* VQ_RBTREE_H */
