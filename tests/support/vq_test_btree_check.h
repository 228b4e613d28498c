/*
 * vq_test_btree_check.h
 *	  A structural check of a B-tree index for tests: it reads every level
 *	  from the root down (share-locking one page at a time, so nothing may
 *	  change the index meanwhile) and reports every rule it finds broken:
 *
 *	  - the metapage's root is the only page of the top level, carries the
 *	    root flag and the metapage's level, and the fast root is a live page
 *	    of the fast level alone on it (unless their split is unfinished: then
 *	    the level is that page and the right halves of unfinished splits);
 *	  - sibling links agree both ways, the ends of each level link to 0, and
 *	    every page carries its level (leaf flag exactly on level 0);
 *	  - the first data item of an inner page is a bare 8-byte header (minus
 *	    infinity);
 *	  - keys are ordered on each page, bounded by the page's high key, and
 *	    not below the left sibling's high key;
 *	  - the downlinks of each level name the live pages of the level below
 *	    in their order, except the right half of an unfinished split (a page
 *	    right of one carrying the incomplete-split mark), which has none yet;
 *	    each child's keys are not below its downlink's key and the high key
 *	    of the child (of the last right half after it, while its splits are
 *	    unfinished) is the next downlink's key (or the parent's high key
 *	    after its last downlink); a marked page has a right sibling;
 *	  - with a list of heap locators, every one is on the leaves exactly
 *	    once and no other is.
 */
#ifndef VQ_TEST_BTREE_CHECK_H
#define VQ_TEST_BTREE_CHECK_H

#include <string>
#include <vector>

#include "storage/itemptr.h"
#include "utils/rel.h"

struct VqBtreeCheck
{
	std::vector<std::string> problems;	/* empty when the tree is sound */
	int			height = 0;		/* levels, 0 for an index without root */
	std::vector<int> pagesPerLevel; /* live pages of level 0, 1, ... */
	size_t		leafEntries = 0;
	std::vector<BlockNumber> incompleteSplits;	/* live pages marked as unfinished splits, top level first */
	std::vector<ItemPointerData> leafTids;	/* heap locators of the leaves, left to right */
};

/*
 * Checks the index; expected, when given, lists the heap locators that must
 * be on the leaves (each once).
 */
extern VqBtreeCheck vq_test_btree_check(Relation index, const std::vector<ItemPointerData> *expected = nullptr);

#endif							/* VQ_TEST_BTREE_CHECK_H */
