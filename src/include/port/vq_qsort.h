/*
 * vq_qsort.h
 *	  The sort of the system: an engineered quicksort with the same result
 *	  on every platform, with and without a caller argument for the
 *	  comparison.
 *
 * The sort is not stable.  It makes one pass of neighbour comparisons first
 * and returns at once when the input is already in order (n - 1
 * comparisons, no moves), picks its pivot as a median of three (of nine
 * above 40 elements), partitions three ways so that runs of equal keys cost
 * nothing, and recurses only into the smaller part, so its stack depth
 * stays logarithmic.  Comparisons see pointers into the array.
 */
#ifndef VQ_PORT_VQ_QSORT_H
#define VQ_PORT_VQ_QSORT_H

#include "c.h"

typedef int (*qsort_comparator) (const void *a, const void *b);
typedef int (*qsort_arg_comparator) (const void *a, const void *b, void *arg);

extern void vq_qsort(void *base, size_t nel, size_t elsize, qsort_comparator cmp);
extern void qsort_arg(void *base, size_t nel, size_t elsize,
					  qsort_arg_comparator cmp, void *arg);

/*
 * Comparison for an array of text pointers: the texts compared byte by byte
 * as unsigned, giving -1, 0 or 1.
 */
extern int	vq_qsort_strcmp(const void *a, const void *b);

#endif /* VQ_PORT_VQ_QSORT_H */
