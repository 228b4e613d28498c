/*
 * ilist_test.cpp
 *	  Intrusive singly linked lists checked against a std::vector model.
 */
/* GoogleTest first, then the project headers. */
#include <gtest/gtest.h>

#include "vortaq.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lib/ilist.h"

namespace
{

/* A record that lives on a list through an embedded node. */
struct Item
{
	int			id;
	slist_node	link;
};

std::vector<int>
ids_of(const slist_head *head)
{
	std::vector<int> ids;
	slist_node *node;

	slist_foreach(node, head)
	{
		ids.push_back(slist_container(Item, link, node)->id);
		if (ids.size() > 1000)
			break;				/* a cycle: fail below instead of hanging */
	}
	return ids;
}

TEST(SinglyLinkedListTest, DeleteCases)
{
	struct Case
	{
		std::vector<int> list;	/* ids from the head */
		int			remove;		/* id of the item to delete */
		std::vector<int> expected;
	};
	const Case cases[] = {
		{{0, 1, 2}, 0, {1, 2}},		/* first: its successor becomes the first */
		{{0, 1, 2}, 1, {0, 2}},
		{{0, 1, 2}, 2, {0, 1}},		/* last */
		{{0, 1, 2}, 3, {0, 1, 2}},	/* not in the list: nothing changes */
		{{0}, 0, {}},
		{{}, 0, {}},
	};

	for (const Case &c : cases)
	{
		Item		items[4] = {{0, {}}, {1, {}}, {2, {}}, {3, {}}};
		slist_head	head;

		slist_init(&head);
		for (auto it = c.list.rbegin(); it != c.list.rend(); ++it)
			slist_push_head(&head, &items[*it].link);

		slist_node *removed_next = items[c.remove].link.next;

		slist_delete(&head, &items[c.remove].link);
		EXPECT_EQ(ids_of(&head), c.expected) << "removing " << c.remove;
		EXPECT_EQ(slist_is_empty(&head), c.expected.empty());
		EXPECT_EQ(items[c.remove].link.next, removed_next) << "the removed node's link is left alone";
	}
}

TEST(SinglyLinkedListTest, RandomOperationsMatchVector)
{
	std::mt19937 rng(31337);
	std::vector<Item> items(32);
	std::vector<bool> on_list(items.size(), false);
	std::vector<int> model;
	slist_head	head;

	for (size_t i = 0; i < items.size(); i++)
		items[i].id = (int) i;
	slist_init(&head);

	for (int step = 0; step < 5000; step++)
	{
		int			id = (int) (rng() % items.size());

		switch (rng() % 3)
		{
			case 0:
				if (!on_list[id])
				{
					slist_push_head(&head, &items[id].link);
					model.insert(model.begin(), id);
					on_list[id] = true;
				}
				break;
			case 1:
				slist_delete(&head, &items[id].link);
				if (on_list[id])
				{
					model.erase(std::find(model.begin(), model.end(), id));
					on_list[id] = false;
				}
				break;
			default:
				if (!slist_is_empty(&head))
				{
					ASSERT_EQ(slist_container(Item, link, slist_head_node(&head))->id, model.front());

					Item	   *first = slist_container(Item, link, slist_pop_head_node(&head));

					ASSERT_EQ(first->id, model.front());
					on_list[first->id] = false;
					model.erase(model.begin());
				}
				break;
		}
		ASSERT_EQ(ids_of(&head), model) << "step " << step;
	}
}

}								/* namespace */
