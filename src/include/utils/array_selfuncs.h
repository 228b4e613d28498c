/*
 * array_selfuncs.h
 *	  The parts of the array containment estimators: the estimate from the
 *	  element slots of a column, and the probability distributions it is
 *	  built from.  The planner reaches the estimators through the operators'
 *	  rows (arraycontsel, arraycontjoinsel) and scalararraysel_containment
 *	  (utils/selfuncs.h).
 */
#ifndef VQ_UTILS_ARRAY_SELFUNCS_H
#define VQ_UTILS_ARRAY_SELFUNCS_H

#include "c.h"

#include "nodes/nodes.h"
#include "utils/array.h"
#include "vq_datum.h"

struct TypeCacheRecord;

/*
 * The fraction of rows whose array meets the operator against the constant
 * array, from the most-common-element values and numbers and the
 * distinct-count histogram (any may be absent: null with count 0).
 */
extern Selectivity mcelem_array_selec(ArrayHeader *array, TypeCacheRecord *typentry, Datum *mcelem, int nmcelem,
									  float *numbers, int nnumbers, float *hist, int nhist, Oid operator_oid);
/* Contains and overlap over the sorted constant elements. */
extern Selectivity mce_contain_overlap_selec(Datum *mcelem, int nmcelem, float *numbers, int nnumbers,
											 Datum *array_data, int nitems, Oid operator_oid,
											 TypeCacheRecord *typentry);
/* Contained-by over the sorted constant elements. */
extern Selectivity mce_contained_selec(Datum *mcelem, int nmcelem, float *numbers, int nnumbers, Datum *array_data,
									   int nitems, float *hist, int nhist, Oid operator_oid,
									   TypeCacheRecord *typentry);
/* The distribution (m + 1 entries) of how many of n independent events occur, with a Poisson rest. */
extern float *count_distribution(float *p, int n, int m, float rest);
/* The probability of each distinct count 0 .. n from nhist histogram bounds. */
extern float *dec_hist_probabilities(float *hist, int nhist, int n);
/* Binary search of value among mcelem[*index .. nmcelem - 1]; *index ends at the match or the insertion point. */
extern bool mce_bsearch(Datum *mcelem, int nmcelem, Datum value, int *index, TypeCacheRecord *typentry);
/* floor(log2(n)), -1 for 0. */
extern int	log2_floor(uint32 n);

#endif							/* VQ_UTILS_ARRAY_SELFUNCS_H */
