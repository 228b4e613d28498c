/*
 * predtest.cpp
 *	  Proofs between clause lists.
 */
#include "vortaq.h"

#include "optimizer/predtest.h"

/*
 * Nothing is proved yet: a partial index is never taken as implied and no
 * relation is excluded by its constraints.
 * stand-in [predicate-proof] until predicate proof
 */
bool
predicate_implied_by(List *predicate_list, List *restrictinfo_list)
{
	(void) predicate_list;
	(void) restrictinfo_list;
	return false;
}

/* stand-in [predicate-proof] until predicate proof */
bool
predicate_refuted_by(List *predicate_list, List *restrictinfo_list)
{
	(void) predicate_list;
	(void) restrictinfo_list;
	return false;
}
