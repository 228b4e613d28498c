/*
 * geqo_main.cpp
 *	  The genetic join-order search: population, parent selection, the
 *	  generations loop and the random numbers it draws.
 *
 * The population starts as random tours with a finite worth and is kept
 * sorted, best first.  Each generation draws two parents with a linear
 * bias towards the best, recombines their edges into one child and lets
 * the child replace the worst member when it is better.  The best tour is
 * built once more at the end, this time in the caller's context.
 */
#include "vortaq.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "optimizer/geqo.h"
#include "port/vq_qsort.h"
#include "port/vq_random.h"
#include "utils/elog.h"
#include "utils/palloc.h"

namespace
{

constexpr int kMaxInitialTries = 10000;

GeneticSearchState *
search_state(PlannerInfo *root)
{
	return static_cast<GeneticSearchState *>(root->join_search_state);
}

Population *
alloc_pool(int pool_size, int string_length)
{
	auto	   *pool = palloc_object<Population>();

	pool->data = palloc_array<Individual>(pool_size);
	pool->size = pool_size;
	pool->string_length = string_length;
	for (int i = 0; i < pool_size; i++)
	{
		pool->data[i].tour = palloc_array<Gene>(string_length + 1);
		pool->data[i].worth = 0;
	}
	return pool;
}

void
free_pool(Population *pool)
{
	for (int i = 0; i < pool->size; i++)
		pfree(pool->data[i].tour);
	pfree(pool->data);
	pfree(pool);
}

Individual *
alloc_chromo(int string_length)
{
	auto	   *chromo = palloc_object<Individual>();

	chromo->tour = palloc_array<Gene>(string_length + 1);
	chromo->worth = 0;
	return chromo;
}

void
free_chromo(Individual *chromo)
{
	pfree(chromo->tour);
	pfree(chromo);
}

void
geqo_copy(Individual *to, const Individual *from, int string_length)
{
	memcpy(to->tour, from->tour, sizeof(Gene) * static_cast<size_t>(string_length));
	to->worth = from->worth;
}

/* Random tours with a finite worth in every slot. */
void
random_init_pool(PlannerInfo *root, Population *pool)
{
	int			bad = 0;

	for (int i = 0; i < pool->size;)
	{
		Individual *chromo = &pool->data[i];

		init_tour(root, chromo->tour, pool->string_length);
		chromo->worth = geqo_eval(root, chromo->tour, pool->string_length);
		if (chromo->worth < DBL_MAX)
			i++;
		else
		{
			bad++;
			if (i == 0 && bad >= kMaxInitialTries)
				elog(ERROR, "geqo failed to make a valid plan");
		}
	}
}

int
compare_worth(const void *arg1, const void *arg2)
{
	const double w1 = static_cast<const Individual *>(arg1)->worth;
	const double w2 = static_cast<const Individual *>(arg2)->worth;

	if (w1 == w2)
		return 0;
	return w1 > w2 ? 1 : -1;
}

/* The index drawn with a linear bias towards the front of the population. */
int
biased_index(PlannerInfo *root, int pool_size, double bias)
{
	double		index;

	do
	{
		double		sq = bias * bias - 4.0 * (bias - 1.0) * geqo_rand(root);

		if (sq > 0)
			sq = sqrt(sq);
		index = (bias - sq) * pool_size * 0.5 / (bias - 1.0);
	} while (index < 0.0 || index >= pool_size);
	return static_cast<int>(index);
}

void
geqo_selection(PlannerInfo *root, Individual *momma, Individual *daddy, Population *pool, double bias)
{
	const int	first = biased_index(root, pool->size, bias);
	int			second = biased_index(root, pool->size, bias);

	if (pool->size > 1)
	{
		while (first == second)
			second = biased_index(root, pool->size, bias);
	}
	geqo_copy(momma, &pool->data[first], pool->string_length);
	geqo_copy(daddy, &pool->data[second], pool->string_length);
}

}								/* namespace */

void
geqo_set_seed(PlannerInfo *root, double seed)
{
	static_assert(sizeof(double) == 8);
	unsigned char bytes[8];

	/* the first six bytes of the little-endian representation */
	memcpy(bytes, &seed, sizeof(bytes));
	GeneticSearchState *state = search_state(root);

	for (int i = 0; i < 3; i++)
		state->random_state[i] = static_cast<uint16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

double
geqo_rand(PlannerInfo *root)
{
	return vq_erand48(search_state(root)->random_state);
}

int
geqo_randint(PlannerInfo *root, int upper, int lower)
{
	return lower + static_cast<int>(floor(geqo_rand(root) * (upper - lower + 0.999999)));
}

int
pool_size_for(int nr_rel)
{
	if (geqo_pool_size >= 2)
		return geqo_pool_size;

	double		size = pow(2.0, nr_rel + 1.0);
	const double maxsize = 50.0 * geqo_effort;
	const double minsize = 10.0 * geqo_effort;

	if (size > maxsize)
		return static_cast<int>(maxsize);
	if (size < minsize)
		return static_cast<int>(minsize);
	return static_cast<int>(ceil(size));
}

int
generations_for(int pool_size)
{
	return geqo_generations >= 1 ? geqo_generations : pool_size;
}

void
init_tour(PlannerInfo *root, Gene *tour, int num_gene)
{
	Gene	   *remaining = palloc_array<Gene>(num_gene);

	for (int i = 0; i < num_gene; i++)
		remaining[i] = i + 1;

	int			remainder = num_gene - 1;

	for (int i = 0; i < num_gene; i++)
	{
		const int	next = geqo_randint(root, remainder, 0);

		tour[i] = remaining[next];
		remaining[next] = remaining[remainder];
		remainder--;
	}
	pfree(remaining);
}

void
sort_pool(Population *pool)
{
	vq_qsort(pool->data, static_cast<size_t>(pool->size), sizeof(Individual), compare_worth);
}

void
spread_chromo(Individual *chromo, Population *pool)
{
	if (chromo->worth > pool->data[pool->size - 1].worth)
		return;

	/* bisection for the child's place in the sorted population */
	int			top = 0;
	int			mid = pool->size / 2;
	int			bottom = pool->size - 1;
	int			index;

	for (;;)
	{
		if (chromo->worth <= pool->data[top].worth)
		{
			index = top;
			break;
		}
		if (chromo->worth == pool->data[mid].worth)
		{
			index = mid;
			break;
		}
		if (chromo->worth == pool->data[bottom].worth || bottom - top <= 1)
		{
			index = bottom;
			break;
		}
		if (chromo->worth < pool->data[mid].worth)
			bottom = mid;
		else
			top = mid;
		mid = top + (bottom - top) / 2;
	}

	/* the worst member takes the child's genes and moves up to its place */
	Individual	worst = pool->data[pool->size - 1];

	geqo_copy(&worst, chromo, pool->string_length);
	for (int i = pool->size - 1; i > index; i--)
		pool->data[i] = pool->data[i - 1];
	pool->data[index] = worst;
}

RelOptInfo *
geqo(PlannerInfo *root, int number_of_rels, List *initial_rels)
{
	auto	   *state = palloc0_object<GeneticSearchState>();

	state->initial_rels = initial_rels;
	root->join_search_state = state;
	geqo_set_seed(root, Geqo_seed);

	const int	pool_size = pool_size_for(number_of_rels);
	const int	number_generations = generations_for(pool_size);
	Population *pool = alloc_pool(pool_size, number_of_rels);

	random_init_pool(root, pool);
	sort_pool(pool);

	Individual *momma = alloc_chromo(pool->string_length);
	Individual *daddy = alloc_chromo(pool->string_length);
	EdgeEntry  *edge_table = alloc_edge_table(pool->string_length);

	for (int generation = 0; generation < number_generations; generation++)
	{
		geqo_selection(root, momma, daddy, pool, Geqo_selection_bias);
		(void) gimme_edge_table(momma->tour, daddy->tour, pool->string_length, edge_table);
		(void) gimme_tour(root, edge_table, momma->tour, pool->string_length);
		momma->worth = geqo_eval(root, momma->tour, pool->string_length);
		spread_chromo(momma, pool);
	}

	RelOptInfo *best_rel = gimme_tree(root, pool->data[0].tour, pool->string_length);

	if (best_rel == nullptr)
		elog(ERROR, "geqo failed to make a valid plan");

	free_chromo(momma);
	free_chromo(daddy);
	free_edge_table(edge_table);
	free_pool(pool);
	pfree(state);
	root->join_search_state = nullptr;
	return best_rel;
}
