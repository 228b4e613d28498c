/*
 * spgist_point.h
 *	  Routines the two point operator classes of SP-GiST share.
 */
#ifndef VQ_ACCESS_SPGIST_POINT_H
#define VQ_ACCESS_SPGIST_POINT_H

#include "access/skey.h"

struct Point;

/* Exact float8 order: NaN is the greatest value and equals itself (-1, 0, 1). */
extern int	spg_float8_order(double a, double b);

/* The quadrant (1..4) of p around the centroid c. */
extern int	spg_quad_getQuadrant(const Point *c, const Point *p);

/* Whether a stored point satisfies one scan key (strategies 1, 5, 6, 8, 10, 11). */
extern bool spg_point_matches(const ScanKeyData *key, const Point *p);

#endif							/* VQ_ACCESS_SPGIST_POINT_H */
