/*
 * predtest.cpp
 *	  Proofs that clauses imply a predicate.
 */
#include "vortaq.h"

#include "optimizer/predtest.h"

/* stand-in [predicate-proofs] until predicate proofs */
bool
predicate_implied_by(List *predicate_list, List *restrictinfo_list)
{
	(void) restrictinfo_list;
	return predicate_list == NIL;
}
