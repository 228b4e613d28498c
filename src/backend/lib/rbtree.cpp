/*
 * rbtree.cpp
 *	  Red-black trees: insertion and deletion with the classical fix-ups, and
 *	  four stackless iteration orders.
 *
 * Every empty subtree is the one sentinel below, so the fix-ups can read the
 * colour and children of a missing node without testing for null.  Deletion
 * sets the sentinel's parent when the unlinked node's child is the sentinel,
 * because the delete fix-up may start there and must be able to climb; no
 * other code writes into the sentinel.
 *
 * Iteration is a state machine: each node records in iterator_state how far
 * the walk has got at it (descended left, returned, descended right...), and
 * the walk moves between parent and children.  Descending resets the child's
 * state, so states left over from an earlier walk never matter.
 */
#include "vortaq.h"

#include "lib/rbtree.h"

static RedBlackNode sentinel = {0, RBTREE_BLACK, &sentinel, &sentinel, nullptr};

#define RBNIL (&sentinel)

RedBlackTree *
rb_create(Size node_size, rb_comparator compare, rb_combiner combine,
		  rb_allocfunc allocate, rb_freefunc release, void *arg)
{
	RedBlackTree *tree = (RedBlackTree *) palloc(sizeof(RedBlackTree));

	Assert(node_size > sizeof(RedBlackNode));
	tree->root = RBNIL;
	tree->current = RBNIL;
	tree->iterate = nullptr;
	tree->node_size = node_size;
	tree->compare = compare;
	tree->combine = combine;
	tree->allocate = allocate;
	tree->release = release;
	tree->argument = arg;
	return tree;
}

/* Copy the caller's part of a node (everything behind the header). */
static void
rb_copy_data(RedBlackTree *tree, RedBlackNode *dest, const RedBlackNode *src)
{
	memcpy((char *) dest + sizeof(RedBlackNode), (const char *) src + sizeof(RedBlackNode),
		   tree->node_size - sizeof(RedBlackNode));
}

RedBlackNode *
rb_find(RedBlackTree *tree, const RedBlackNode *data)
{
	RedBlackNode *node = tree->root;

	while (node != RBNIL)
	{
		int			cmp = tree->compare(data, node, tree->argument);

		if (cmp == 0)
			return node;
		node = (cmp < 0) ? node->left : node->right;
	}
	return nullptr;
}

RedBlackNode *
rb_leftmost(RedBlackTree *tree)
{
	RedBlackNode *node = tree->root;
	RedBlackNode *leftmost = nullptr;

	while (node != RBNIL)
	{
		leftmost = node;
		node = node->left;
	}
	return leftmost;
}

/* Rotate x's right child y into x's place, x becoming y's left child. */
static void
rb_rotate_left(RedBlackTree *tree, RedBlackNode *x)
{
	RedBlackNode *y = x->right;

	x->right = y->left;
	if (y->left != RBNIL)
		y->left->parent = x;
	if (y != RBNIL)
		y->parent = x->parent;
	if (x->parent != nullptr)
	{
		if (x == x->parent->left)
			x->parent->left = y;
		else
			x->parent->right = y;
	}
	else
		tree->root = y;
	y->left = x;
	if (x != RBNIL)
		x->parent = y;
}

/* Rotate x's left child y into x's place, x becoming y's right child. */
static void
rb_rotate_right(RedBlackTree *tree, RedBlackNode *x)
{
	RedBlackNode *y = x->left;

	x->left = y->right;
	if (y->right != RBNIL)
		y->right->parent = x;
	if (y != RBNIL)
		y->parent = x->parent;
	if (x->parent != nullptr)
	{
		if (x == x->parent->right)
			x->parent->right = y;
		else
			x->parent->left = y;
	}
	else
		tree->root = y;
	y->right = x;
	if (x != RBNIL)
		x->parent = y;
}

/* Restore the red-black properties after x, red, was linked in. */
static void
rb_insert_fixup(RedBlackTree *tree, RedBlackNode *x)
{
	while (x != tree->root && x->parent->color == RBTREE_RED)
	{
		RedBlackNode *parent = x->parent;
		RedBlackNode *grandparent = parent->parent;

		if (parent == grandparent->left)
		{
			RedBlackNode *uncle = grandparent->right;

			if (uncle->color == RBTREE_RED)
			{
				parent->color = RBTREE_BLACK;
				uncle->color = RBTREE_BLACK;
				grandparent->color = RBTREE_RED;
				x = grandparent;
			}
			else
			{
				if (x == parent->right)
				{
					/* inner grandchild: rotate it to the outside first */
					x = parent;
					rb_rotate_left(tree, x);
				}
				x->parent->color = RBTREE_BLACK;
				x->parent->parent->color = RBTREE_RED;
				rb_rotate_right(tree, x->parent->parent);
			}
		}
		else
		{
			RedBlackNode *uncle = grandparent->left;

			if (uncle->color == RBTREE_RED)
			{
				parent->color = RBTREE_BLACK;
				uncle->color = RBTREE_BLACK;
				grandparent->color = RBTREE_RED;
				x = grandparent;
			}
			else
			{
				if (x == parent->left)
				{
					x = parent;
					rb_rotate_right(tree, x);
				}
				x->parent->color = RBTREE_BLACK;
				x->parent->parent->color = RBTREE_RED;
				rb_rotate_left(tree, x->parent->parent);
			}
		}
	}
	tree->root->color = RBTREE_BLACK;
}

RedBlackNode *
rb_insert(RedBlackTree *tree, const RedBlackNode *data, bool *is_new)
{
	RedBlackNode *current = tree->root;
	RedBlackNode *parent = nullptr;
	RedBlackNode *x;
	int			cmp = 0;

	while (current != RBNIL)
	{
		cmp = tree->compare(data, current, tree->argument);
		if (cmp == 0)
		{
			tree->combine(current, data, tree->argument);
			*is_new = false;
			return current;
		}
		parent = current;
		current = (cmp < 0) ? current->left : current->right;
	}

	x = tree->allocate(tree->argument);
	x->iterator_state = 0;
	x->color = RBTREE_RED;
	x->left = RBNIL;
	x->right = RBNIL;
	x->parent = parent;
	rb_copy_data(tree, x, data);

	if (parent != nullptr)
	{
		if (cmp < 0)
			parent->left = x;
		else
			parent->right = x;
	}
	else
		tree->root = x;

	rb_insert_fixup(tree, x);
	*is_new = true;
	return x;
}

/* Restore the red-black properties after a black node above x was unlinked. */
static void
rb_delete_fixup(RedBlackTree *tree, RedBlackNode *x)
{
	while (x != tree->root && x->color == RBTREE_BLACK)
	{
		if (x == x->parent->left)
		{
			RedBlackNode *w = x->parent->right;

			if (w->color == RBTREE_RED)
			{
				w->color = RBTREE_BLACK;
				x->parent->color = RBTREE_RED;
				rb_rotate_left(tree, x->parent);
				w = x->parent->right;
			}
			if (w->left->color == RBTREE_BLACK && w->right->color == RBTREE_BLACK)
			{
				w->color = RBTREE_RED;
				x = x->parent;
			}
			else
			{
				if (w->right->color == RBTREE_BLACK)
				{
					w->left->color = RBTREE_BLACK;
					w->color = RBTREE_RED;
					rb_rotate_right(tree, w);
					w = x->parent->right;
				}
				w->color = x->parent->color;
				x->parent->color = RBTREE_BLACK;
				w->right->color = RBTREE_BLACK;
				rb_rotate_left(tree, x->parent);
				x = tree->root;
			}
		}
		else
		{
			RedBlackNode *w = x->parent->left;

			if (w->color == RBTREE_RED)
			{
				w->color = RBTREE_BLACK;
				x->parent->color = RBTREE_RED;
				rb_rotate_right(tree, x->parent);
				w = x->parent->left;
			}
			if (w->right->color == RBTREE_BLACK && w->left->color == RBTREE_BLACK)
			{
				w->color = RBTREE_RED;
				x = x->parent;
			}
			else
			{
				if (w->left->color == RBTREE_BLACK)
				{
					w->right->color = RBTREE_BLACK;
					w->color = RBTREE_RED;
					rb_rotate_left(tree, w);
					w = x->parent->left;
				}
				w->color = x->parent->color;
				x->parent->color = RBTREE_BLACK;
				w->left->color = RBTREE_BLACK;
				rb_rotate_right(tree, x->parent);
				x = tree->root;
			}
		}
	}
	x->color = RBTREE_BLACK;
}

void
rb_delete(RedBlackTree *tree, RedBlackNode *z)
{
	RedBlackNode *x;
	RedBlackNode *y;

	if (z == nullptr || z == RBNIL)
		return;

	/* y is the node unlinked: z itself, or z's in-order successor. */
	if (z->left == RBNIL || z->right == RBNIL)
		y = z;
	else
	{
		y = z->right;
		while (y->left != RBNIL)
			y = y->left;
	}

	x = (y->left != RBNIL) ? y->left : y->right;

	/* Also when x is the sentinel: the fix-up may climb from it. */
	x->parent = y->parent;
	if (y->parent != nullptr)
	{
		if (y == y->parent->left)
			y->parent->left = x;
		else
			y->parent->right = x;
	}
	else
		tree->root = x;

	if (y != z)
		rb_copy_data(tree, z, y);

	if (y->color == RBTREE_BLACK)
		rb_delete_fixup(tree, x);

	if (tree->release != nullptr)
		tree->release(y, tree->argument);
}

/* ---------------------------------------------------------------- */
/* Iteration                                                        */
/* ---------------------------------------------------------------- */

static inline void
rb_descend(RedBlackTree *tree, RedBlackNode *child)
{
	child->iterator_state = 0;
	tree->current = child;
}

/* Move to the parent; false, and the walk finished for good, at the root. */
static inline bool
rb_climb(RedBlackTree *tree)
{
	RedBlackNode *parent = tree->current->parent;

	if (parent == nullptr)
	{
		tree->current = RBNIL;
		return false;
	}
	tree->current = parent;
	return true;
}

vq_attribute_noreturn static void
rb_bad_state(const RedBlackNode *node)
{
	elog(ERROR, "unrecognized rbtree node state: %d", node->iterator_state);
	abort();					/* not reached */
}

static RedBlackNode *
rb_left_right_iterator(RedBlackTree *tree)
{
	for (;;)
	{
		RedBlackNode *cur = tree->current;

		switch (cur->iterator_state)
		{
			case 0:
				if (cur->left != RBNIL)
				{
					cur->iterator_state = 1;
					rb_descend(tree, cur->left);
					continue;
				}
				[[fallthrough]];
			case 1:
				cur->iterator_state = 2;
				return cur;
			case 2:
				if (cur->right != RBNIL)
				{
					cur->iterator_state = 3;
					rb_descend(tree, cur->right);
					continue;
				}
				[[fallthrough]];
			case 3:
				if (!rb_climb(tree))
					return nullptr;
				continue;
			default:
				rb_bad_state(cur);
		}
	}
}

static RedBlackNode *
rb_right_left_iterator(RedBlackTree *tree)
{
	for (;;)
	{
		RedBlackNode *cur = tree->current;

		switch (cur->iterator_state)
		{
			case 0:
				if (cur->right != RBNIL)
				{
					cur->iterator_state = 1;
					rb_descend(tree, cur->right);
					continue;
				}
				[[fallthrough]];
			case 1:
				cur->iterator_state = 2;
				return cur;
			case 2:
				if (cur->left != RBNIL)
				{
					cur->iterator_state = 3;
					rb_descend(tree, cur->left);
					continue;
				}
				[[fallthrough]];
			case 3:
				if (!rb_climb(tree))
					return nullptr;
				continue;
			default:
				rb_bad_state(cur);
		}
	}
}

static RedBlackNode *
rb_direct_iterator(RedBlackTree *tree)
{
	for (;;)
	{
		RedBlackNode *cur = tree->current;

		switch (cur->iterator_state)
		{
			case 0:
				cur->iterator_state = 1;
				return cur;
			case 1:
				if (cur->left != RBNIL)
				{
					cur->iterator_state = 2;
					rb_descend(tree, cur->left);
					continue;
				}
				[[fallthrough]];
			case 2:
				if (cur->right != RBNIL)
				{
					cur->iterator_state = 3;
					rb_descend(tree, cur->right);
					continue;
				}
				[[fallthrough]];
			case 3:
				if (!rb_climb(tree))
					return nullptr;
				continue;
			default:
				rb_bad_state(cur);
		}
	}
}

static RedBlackNode *
rb_inverted_iterator(RedBlackTree *tree)
{
	for (;;)
	{
		RedBlackNode *cur = tree->current;

		switch (cur->iterator_state)
		{
			case 0:
				if (cur->left != RBNIL)
				{
					cur->iterator_state = 1;
					rb_descend(tree, cur->left);
					continue;
				}
				[[fallthrough]];
			case 1:
				if (cur->right != RBNIL)
				{
					cur->iterator_state = 2;
					rb_descend(tree, cur->right);
					continue;
				}
				[[fallthrough]];
			case 2:
				cur->iterator_state = 3;
				return cur;
			case 3:
				if (!rb_climb(tree))
					return nullptr;
				continue;
			default:
				rb_bad_state(cur);
		}
	}
}

void
rb_begin_iterate(RedBlackTree *tree, RedBlackOrder order)
{
	switch (order)
	{
		case RB_LEFT_RIGHT:
			tree->iterate = rb_left_right_iterator;
			break;
		case RB_RIGHT_LEFT:
			tree->iterate = rb_right_left_iterator;
			break;
		case RB_DIRECT:
			tree->iterate = rb_direct_iterator;
			break;
		case RB_INVERTED:
			tree->iterate = rb_inverted_iterator;
			break;
		default:
			/* leave no half-begun walk behind */
			tree->current = RBNIL;
			elog(ERROR, "unrecognized rbtree iteration order: %d", (int) order);
	}

	tree->current = tree->root;
	if (tree->root != RBNIL)
		tree->root->iterator_state = 0;
}

RedBlackNode *
rb_iterate(RedBlackTree *tree)
{
	if (tree->current == RBNIL)
		return nullptr;
	return tree->iterate(tree);
}
