/*
 * vq_test_bitmapset.h
 *	  The members of a set as a vector, ascending, for comparing sets in
 *	  tests; the set itself is left as it was.
 */
#ifndef VQ_TEST_BITMAPSET_H
#define VQ_TEST_BITMAPSET_H

#include <vector>

#include "nodes/bitmapset.h"

inline std::vector<int>
vq_test_members(const Bitmapset *set)
{
	std::vector<int> out;
	Bitmapset  *copy = bms_copy(set);
	int			m;

	while ((m = bms_first_member(copy)) >= 0)
		out.push_back(m);
	bms_free(copy);
	return out;
}

#endif							/* VQ_TEST_BITMAPSET_H */
