/*
 * predtest.h
 *	  Proofs between clause lists: implication and refutation.
 */
#ifndef VQ_OPTIMIZER_PREDTEST_H
#define VQ_OPTIMIZER_PREDTEST_H

#include "nodes/vq_list.h"

/* How a proof sees a node: a leaf, or an AND or OR of items. */
enum PredClass
{
	PROOF_ATOM = 0,
	PROOF_AND = 1,
	PROOF_OR = 2
};

/*
 * Iteration over the items of an AND or OR node: start on the node, the
 * next item (null when none is left), finish (releases what start made).
 */
struct ProofItemIterator
{
	void		(*startup) (Node *node, ProofItemIterator *info);
	Node	   *(*next) (ProofItemIterator *info);
	void		(*cleanup) (ProofItemIterator *info);
	void	   *state;
};

/*
 * The class of node; for AND and OR also the routines of *info that give
 * its items.  A List is an AND; an array condition of at most 100 elements
 * is an OR (ANY) or AND (ALL) of one comparison per element.
 */
extern PredClass predicate_classify(Node *node, ProofItemIterator *info);

/* Whether the implicit-AND list restrictinfo_list proves every member of predicate_list true. */
extern bool predicate_implied_by(List *predicate_list, List *restrictinfo_list);
/* Whether restrictinfo_list proves predicate_list false. */
extern bool predicate_refuted_by(List *predicate_list, List *restrictinfo_list);

#endif							/* VQ_OPTIMIZER_PREDTEST_H */
