/*
 * arraytree.h
 *	  A complete binary tree kept in array order: node i has the children
 *	  2i + 1 and 2i + 2 and the parent (i - 1) / 2.  Used by the binary heap
 *	  and by the max-tree of a free-space-map page.
 */
#ifndef VQ_LIB_ARRAYTREE_H
#define VQ_LIB_ARRAYTREE_H

inline int
arraytree_left_child(int i)
{
	return 2 * i + 1;
}

inline int
arraytree_right_child(int i)
{
	return 2 * i + 2;
}

inline int
arraytree_parent(int i)
{
	return (i - 1) / 2;
}

#endif							/* VQ_LIB_ARRAYTREE_H */
