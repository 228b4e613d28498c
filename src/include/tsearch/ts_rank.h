/*
 * ts_rank.h
 *	  The two relevance rankings of a tsvector for a tsquery, given four
 *	  weights (D, C, B, A) and the normalisation bits.
 */
#ifndef VQ_TSEARCH_TS_RANK_H
#define VQ_TSEARCH_TS_RANK_H

#include "tsearch/ts_type.h"

extern float ts_rank_frequency(const float *weights, TSVector t, TSQuery q, int method);
extern float ts_rank_cover_density(const float *weights, TSVector t, TSQuery q, int method);

#endif /* VQ_TSEARCH_TS_RANK_H */
