/*
 * geqo.h
 *	  The genetic join-order search: for long join lists the planner evolves
 *	  a population of join orders (tours) instead of trying every order.
 *
 * A tour is a permutation of the initial relations, numbered from 1 by
 * their position in the join list; its worth is the total cost of the
 * cheapest path of the join it builds greedily (lower is better).  All
 * random choices come from one 48-bit state seeded by geqo_seed, drawn
 * with vq_erand48, and the population is sorted with vq_qsort, so one
 * seed gives one plan on every build.
 */
#ifndef VQ_OPTIMIZER_GEQO_H
#define VQ_OPTIMIZER_GEQO_H

#include "nodes/relation.h"

/* Settings ("Query Tuning / Genetic Query Optimizer"). */
extern int	geqo_threshold;
extern int	geqo_effort;
extern int	geqo_pool_size;
extern int	geqo_generations;
extern double Geqo_selection_bias;
extern double Geqo_seed;

using Gene = int32;

struct Individual
{
	Gene	   *tour;			/* n + 1 slots, genes in 0 .. n - 1 */
	double		worth;
};

struct Population
{
	Individual *data;
	int32		size;
	int32		string_length;	/* n, the tour length */
};

/* One gene's neighbours in the two parents; a negative gene is an edge of both. */
struct EdgeEntry
{
	Gene		edge_list[4];
	int32		total_edges;
	int32		unused_edges;	/* -1 once the gene is placed in the child */
};

/* The state of one search, reachable from PlannerInfo.join_search_state while it runs. */
struct GeneticSearchState
{
	List	   *initial_rels;
	uint16		random_state[3];
};

/* The join relation of the best tour found. */
extern RelOptInfo *geqo(PlannerInfo *root, int number_of_rels, List *initial_rels);
/* A tour's worth; the largest double when it cannot be built legally. */
extern double geqo_eval(PlannerInfo *root, Gene *tour, int num_gene);
/* The join relation a tour describes, or null. */
extern RelOptInfo *gimme_tree(PlannerInfo *root, Gene *tour, int num_gene);

/* Random numbers of the running search. */
extern void geqo_set_seed(PlannerInfo *root, double seed);
extern double geqo_rand(PlannerInfo *root);
extern int	geqo_randint(PlannerInfo *root, int upper, int lower);

/* The population size and number of generations the settings give for n relations. */
extern int	pool_size_for(int nr_rel);
extern int	generations_for(int pool_size);

/* A random tour of num_gene genes. */
extern void init_tour(PlannerInfo *root, Gene *tour, int num_gene);

/* Edge recombination: the parents' edges, then a child tour built from them. */
extern EdgeEntry *alloc_edge_table(int num_gene);
extern double gimme_edge_table(Gene *tour1, Gene *tour2, int num_gene, EdgeEntry *edge_table);
extern int	gimme_tour(PlannerInfo *root, EdgeEntry *edge_table, Gene *new_gene, int num_gene);

extern void free_edge_table(EdgeEntry *edge_table);

/*
 * The other recombination operators (the search uses edge recombination
 * only).  Their city table has one entry per gene (entry 0 unused).
 */
struct CityEntry
{
	int32		tour1_position; /* the gene's position in the first parent */
	int32		tour2_position; /* and in the second */
	bool		used;			/* placed in the child (or, by position, chosen) */
	int32		select_list;	/* entry i: the i-th item still to choose from */
};

extern CityEntry *alloc_city_table(int num_gene);
extern void free_city_table(CityEntry *city_table);

/* Cycle crossover; returns the number of positions where the child differs from tour1. */
extern int	cx(PlannerInfo *root, const Gene *tour1, const Gene *tour2, Gene *offspring, int num_gene,
			   CityEntry *city_table);
/* Position crossover: tour1's genes at random positions, the rest in tour2's order. */
extern void px(PlannerInfo *root, const Gene *tour1, const Gene *tour2, Gene *offspring, int num_gene,
			   CityEntry *city_table);
/* Order crossover: a random segment of tour1, the rest in tour2's order after the segment. */
extern void ox1(PlannerInfo *root, const Gene *tour1, const Gene *tour2, Gene *offspring, int num_gene,
				CityEntry *city_table);
/* Order crossover: tour1's genes at random positions, placed there in tour2's order. */
extern void ox2(PlannerInfo *root, const Gene *tour1, const Gene *tour2, Gene *offspring, int num_gene,
				CityEntry *city_table);
/* Partially mapped crossover: tour2 with a random segment of tour1 swapped in. */
extern void pmx(PlannerInfo *root, const Gene *tour1, const Gene *tour2, Gene *offspring, int num_gene,
				CityEntry *city_table);
/* Up to n / 3 swaps of two distinct random positions. */
extern void geqo_mutation(PlannerInfo *root, Gene *tour, int num_gene);

/* The population: kept sorted by ascending worth. */
extern void sort_pool(Population *pool);
extern void spread_chromo(Individual *chromo, Population *pool);

#endif							/* VQ_OPTIMIZER_GEQO_H */
