/*
 * Tests of the red-black tree: random insertions and deletions against
 * std::map with the red-black properties checked along the way, the four
 * iteration orders against walks of the tree's actual shape, duplicate
 * merging, deletion of a node with two children, and the error cases.
 */
#include "vq_test.h"

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lib/rbtree.h"

namespace
{

struct IntNode
{
	// The header must stay the first member: the callbacks cast between RedBlackNode * and IntNode
	// *, which works only with the header at offset zero.
	RedBlackNode header;
	int			key;
	int			count;			/* how many times the key was inserted */
};

// Shared by the callbacks through the void * argument given to rb_create. The released pointers
// refer to freed memory, so they may be counted and compared by address but not followed.
struct Callbacks
{
	int			allocated = 0;
	int			combined = 0;
	std::vector<RedBlackNode *> released;
};

int
compare_nodes(const RedBlackNode *a, const RedBlackNode *b, void *)
{
	const int	ka = ((const IntNode *) a)->key;
	const int	kb = ((const IntNode *) b)->key;

	// Gives -1, 0 or 1 without subtracting the keys, which could overflow for keys far apart; 5
	// against 3 gives 1 - 0 = 1.
	return (ka > kb) - (ka < kb);
}

void
combine_nodes(RedBlackNode *existing, const RedBlackNode *data, void *arg)
{
	((IntNode *) existing)->count += ((const IntNode *) data)->count;
	((Callbacks *) arg)->combined++;
}

RedBlackNode *
allocate_node(void *arg)
{
	((Callbacks *) arg)->allocated++;
	// The memory comes back unfilled; the key and count that the tests read from a new node have
	// to be put there by rb_insert.
	return (RedBlackNode *) palloc(sizeof(IntNode));
}

void
release_node(RedBlackNode *node, void *arg)
{
	((Callbacks *) arg)->released.push_back(node);
	pfree(node);
}

bool
is_sentinel(const RedBlackNode *node)
{
	/* the sentinel is the only node that is its own child */
	return node->left == node;
}

int
key_of(const RedBlackNode *node)
{
	return ((const IntNode *) node)->key;
}

/*
 * Checks the red-black properties and the links below node; returns the
 * black height.  Keys must lie strictly between lo and hi.
 */
int
check_subtree(const RedBlackNode *node, const RedBlackNode *parent, long lo, long hi)
{
	if (is_sentinel(node))
	{
		// EXPECT rather than ASSERT, because the fatal macros need a function returning void. A
		// failure is only recorded here and the walk goes on.
		EXPECT_EQ(node->color, RBTREE_BLACK);
		return 1;
	}
	EXPECT_EQ(node->parent, parent);
	EXPECT_GT(key_of(node), lo);
	EXPECT_LT(key_of(node), hi);
	if (node->color == RBTREE_RED)
	{
		EXPECT_EQ(node->left->color, RBTREE_BLACK) << "red node " << key_of(node);
		EXPECT_EQ(node->right->color, RBTREE_BLACK) << "red node " << key_of(node);
	}
	// Each child narrows the open interval to its side of this key, so a misplaced key is caught
	// however deep it lies, and a duplicate fails too.
	const int	left = check_subtree(node->left, node, lo, key_of(node));
	const int	right = check_subtree(node->right, node, key_of(node), hi);

	EXPECT_EQ(left, right) << "black heights differ below " << key_of(node);
	// The sentinel counts as 1 and red nodes add nothing: a black node with two red leaves gets 1
	// from each leaf and returns 2.
	return left + (node->color == RBTREE_BLACK ? 1 : 0);
}

void
check_tree(const RedBlackTree *tree)
{
	if (!is_sentinel(tree->root))
	{
		EXPECT_EQ(tree->root->color, RBTREE_BLACK);
	}
	// Passing nullptr demands that a real root has no parent. With a 64-bit long the bounds lie
	// one outside the int range, so the strict comparisons still admit INT32_MIN and INT32_MAX as
	// keys.
	check_subtree(tree->root, nullptr, (long) INT32_MIN - 1, (long) INT32_MAX + 1);
}

std::vector<int>
iterate(RedBlackTree *tree, RedBlackOrder order)
{
	std::vector<int> keys;

	// The position of a walk is kept in the tree, not in a separate iterator, so this call
	// abandons any walk still in progress on the same tree.
	rb_begin_iterate(tree, order);
	while (RedBlackNode *node = rb_iterate(tree))
		keys.push_back(key_of(node));
	return keys;
}

/* The expected orders, from the tree's shape by plain recursion. */
void
walk(const RedBlackNode *node, RedBlackOrder order, std::vector<int> &out)
{
	if (is_sentinel(node))
		return;
	// The orders differ only in when the node is emitted relative to its subtrees. For 2(1, 3),
	// RB_DIRECT gives 2, 1, 3 and RB_INVERTED gives 1, 3, 2.
	switch (order)
	{
		case RB_LEFT_RIGHT:
			walk(node->left, order, out);
			out.push_back(key_of(node));
			walk(node->right, order, out);
			break;
		case RB_RIGHT_LEFT:
			walk(node->right, order, out);
			out.push_back(key_of(node));
			walk(node->left, order, out);
			break;
		case RB_DIRECT:
			out.push_back(key_of(node));
			walk(node->left, order, out);
			walk(node->right, order, out);
			break;
		case RB_INVERTED:
			walk(node->left, order, out);
			walk(node->right, order, out);
			out.push_back(key_of(node));
			break;
	}
}

constexpr RedBlackOrder kOrders[] = {RB_LEFT_RIGHT, RB_RIGHT_LEFT, RB_DIRECT, RB_INVERTED};

class RbTreeTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		tree_ = rb_create(sizeof(IntNode), compare_nodes, combine_nodes, allocate_node,
						  release_node, &callbacks_);
	}
	RedBlackNode *insert(int key, bool *is_new = nullptr)
	{
		IntNode		data;
		bool		fresh;

		memset(&data, 0x7f, sizeof(data.header));	/* the header of data is ignored */
		data.key = key;
		// A new key thus starts at 1, and a repeated one gains 1 through combine_nodes.
		data.count = 1;
		RedBlackNode *node = rb_insert(tree_, &data.header, &fresh);

		if (is_new)
			*is_new = fresh;
		return node;
	}
	RedBlackNode *find(int key)
	{
		IntNode		data;

		// Only the key is set, since compare_nodes reads nothing else; a comparator using more
		// fields would need them filled in here.
		data.key = key;
		return rb_find(tree_, &data.header);
	}

	Callbacks	callbacks_;
	RedBlackTree *tree_ = nullptr;
};

}								/* namespace */

TEST_F(RbTreeTest, RandomOperationsMatchStdMap)
{
	std::map<int, int> model;
	std::mt19937 rng(2024);

	for (int step = 0; step < 20000; step++)
	{
		// Keys run from -1000 to 999. So narrow a range makes repeated inserts and successful
		// lookups frequent within 20000 steps.
		const int	key = (int) (rng() % 2000) - 1000;
		const unsigned op = rng() % 10;

		if (op < 6)
		{
			const int	allocated = callbacks_.allocated;
			bool		is_new;
			RedBlackNode *node = insert(key, &is_new);

			// Has to precede model[key]++ below, because operator[] creates a missing key and
			// would make every insert look like a duplicate.
			ASSERT_EQ(is_new, model.count(key) == 0);
			ASSERT_EQ(callbacks_.allocated, allocated + (is_new ? 1 : 0));
			ASSERT_EQ(key_of(node), key);
			model[key]++;
			ASSERT_EQ(((IntNode *) node)->count, model[key]);
		}
		else if (op < 8)
		{
			RedBlackNode *node = find(key);

			ASSERT_EQ(node != nullptr, model.count(key) == 1);
			if (node)
			{
				ASSERT_EQ(((IntNode *) node)->count, model[key]);
			}
		}
		else
		{
			RedBlackNode *node = find(key);

			ASSERT_EQ(node != nullptr, model.count(key) == 1);
			const size_t released = callbacks_.released.size();

			rb_delete(tree_, node);
			if (node)
			{
				ASSERT_EQ(callbacks_.released.size(), released + 1);
				// Erases by the saved key: after rb_delete the node may be freed or may hold its
				// successor's data.
				model.erase(key);
			}
			else
				ASSERT_EQ(callbacks_.released.size(), released) << "deleting none is ignored";
		}

		if (step % 500 == 0)
		{
			check_tree(tree_);
			// check_tree records failures without stopping the test, so they are turned into a
			// fatal one here, close to the step that caused them.
			if (HasFailure())
				FAIL() << "after step " << step;
		}
	}

	check_tree(tree_);
	std::vector<int> ascending;

	for (const auto &kv : model)
		ascending.push_back(kv.first);
	EXPECT_EQ(iterate(tree_, RB_LEFT_RIGHT), ascending);
	EXPECT_EQ(iterate(tree_, RB_RIGHT_LEFT), std::vector<int>(ascending.rbegin(), ascending.rend()));
	for (RedBlackOrder order : kOrders)
	{
		std::vector<int> expected;

		// The model knows only sorted order, while RB_DIRECT and RB_INVERTED depend on how the
		// tree is balanced, so the expectation is taken from the actual links.
		walk(tree_->root, order, expected);
		EXPECT_EQ(iterate(tree_, order), expected) << "order " << order;
	}
	// Fatal because model.begin() is dereferenced next, which is undefined for an empty map.
	ASSERT_FALSE(model.empty());
	EXPECT_EQ(key_of(rb_leftmost(tree_)), model.begin()->first);

	/* Delete everything, through the leftmost node. */
	while (RedBlackNode *node = rb_leftmost(tree_))
	{
		ASSERT_EQ(key_of(node), model.begin()->first);
		model.erase(model.begin());
		rb_delete(tree_, node);
	}
	EXPECT_TRUE(model.empty());
	EXPECT_TRUE(is_sentinel(tree_->root));
}

TEST_F(RbTreeTest, OrdersOverOneToSeven)
{
	for (int k = 1; k <= 7; k++)
		insert(k);
	check_tree(tree_);

	/* ascending inserts give 2(1, 4(3, 6(5, 7))) */
	EXPECT_EQ(iterate(tree_, RB_LEFT_RIGHT), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
	EXPECT_EQ(iterate(tree_, RB_RIGHT_LEFT), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
	EXPECT_EQ(iterate(tree_, RB_DIRECT), (std::vector<int>{2, 1, 4, 3, 6, 5, 7}));
	// Each node follows both of its subtrees: 1, then 3, then 5 and 7 before their parent 6, then
	// 4, and the root 2 last.
	EXPECT_EQ(iterate(tree_, RB_INVERTED), (std::vector<int>{1, 3, 5, 7, 6, 4, 2}));
}

TEST_F(RbTreeTest, IterationOfEmptyAndFinishedWalks)
{
	EXPECT_EQ(rb_iterate(tree_), nullptr) << "no iteration begun";
	EXPECT_EQ(rb_leftmost(tree_), nullptr);
	for (RedBlackOrder order : kOrders)
	{
		rb_begin_iterate(tree_, order);
		EXPECT_EQ(rb_iterate(tree_), nullptr) << order;
	}

	insert(1);
	insert(2);
	for (RedBlackOrder order : kOrders)
	{
		rb_begin_iterate(tree_, order);
		EXPECT_NE(rb_iterate(tree_), nullptr);
		EXPECT_NE(rb_iterate(tree_), nullptr);
		for (int i = 0; i < 3; i++)
			EXPECT_EQ(rb_iterate(tree_), nullptr) << "a finished walk stays finished";
	}

	/* beginning again restarts, whatever state the nodes were left in */
	rb_begin_iterate(tree_, RB_LEFT_RIGHT);
	// This walk is left unfinished after one node; the next one must still start from 1 rather
	// than carry on at 2.
	EXPECT_EQ(key_of(rb_iterate(tree_)), 1);
	EXPECT_EQ(iterate(tree_, RB_LEFT_RIGHT), (std::vector<int>{1, 2}));
}

TEST_F(RbTreeTest, DuplicateIsCombinedNotAllocated)
{
	bool		is_new;
	RedBlackNode *first = insert(5, &is_new);

	EXPECT_TRUE(is_new);
	EXPECT_EQ(callbacks_.allocated, 1);
	RedBlackNode *again = insert(5, &is_new);

	EXPECT_FALSE(is_new);
	EXPECT_EQ(again, first);
	EXPECT_EQ(callbacks_.allocated, 1);
	EXPECT_EQ(callbacks_.combined, 1);
	EXPECT_EQ(((IntNode *) first)->count, 2);
}

TEST_F(RbTreeTest, DeletingANodeWithTwoChildrenReleasesItsSuccessor)
{
	// This insertion order gives 20(10, 30(25, 35)), so 20 has two children and its successor, the
	// leftmost node on its right, is 25.
	for (int k : {20, 10, 30, 25, 35})
		insert(k);
	RedBlackNode *node20 = find(20);
	RedBlackNode *node25 = find(25);

	ASSERT_FALSE(is_sentinel(node20->left));
	ASSERT_FALSE(is_sentinel(node20->right));

	rb_delete(tree_, node20);

	ASSERT_EQ(callbacks_.released.size(), 1u);
	EXPECT_EQ(callbacks_.released[0], node25) << "the successor's node is the one released";
	EXPECT_EQ(find(20), nullptr);
	// Deleting one node can therefore invalidate a pointer to another: node25 is gone, while
	// node20 remains in the tree under key 25.
	EXPECT_EQ(find(25), node20) << "the deleted node now holds its successor's data";
	check_tree(tree_);
	EXPECT_EQ(iterate(tree_, RB_LEFT_RIGHT), (std::vector<int>{10, 25, 30, 35}));

	rb_delete(tree_, nullptr);
	EXPECT_EQ(callbacks_.released.size(), 1u);
}

TEST_F(RbTreeTest, Errors)
{
	// The value 9 is none of the orders in kOrders; it must be rejected when the walk begins, not
	// at the first rb_iterate.
	EXPECT_EQ(catch_error([&] { rb_begin_iterate(tree_, (RedBlackOrder) 9); }).message,
			  "unrecognized rbtree iteration order: 9");

	insert(1);
	insert(2);
	rb_begin_iterate(tree_, RB_LEFT_RIGHT);
	// Planted after rb_begin_iterate, since beginning a walk copes with whatever state earlier
	// walks left in the nodes.
	tree_->root->iterator_state = 7;
	EXPECT_EQ(catch_error([&] { rb_iterate(tree_); }).message, "unrecognized rbtree node state: 7");
}
