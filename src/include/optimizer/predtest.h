/*
 * predtest.h
 *	  Proofs that clauses imply a predicate (partial indexes).
 */
#ifndef VQ_OPTIMIZER_PREDTEST_H
#define VQ_OPTIMIZER_PREDTEST_H

#include "nodes/relation.h"

/* True when the clauses (bare or RestrictInfos) prove every predicate clause. */
extern bool predicate_implied_by(List *predicate_list, List *restrictinfo_list);

#endif /* VQ_OPTIMIZER_PREDTEST_H */
