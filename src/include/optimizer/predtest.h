/*
 * predtest.h
 *	  Proofs between clause lists: implication and refutation.
 */
#ifndef VQ_OPTIMIZER_PREDTEST_H
#define VQ_OPTIMIZER_PREDTEST_H

#include "nodes/vq_list.h"

/* Whether the implicit-AND list restrictinfo_list proves every member of predicate_list true. */
extern bool predicate_implied_by(List *predicate_list, List *restrictinfo_list);
/* Whether restrictinfo_list proves predicate_list false. */
extern bool predicate_refuted_by(List *predicate_list, List *restrictinfo_list);

#endif							/* VQ_OPTIMIZER_PREDTEST_H */
