/*
 * geqo_recombination.cpp
 *	  The other recombination operators of the genetic search, beside edge
 *	  recombination: cycle, position, order (two forms) and partially
 *	  mapped crossover, and mutation by swaps.
 *
 * The search itself uses edge recombination only; these operators are
 * kept for experiments with the search.  Each builds a child tour from
 * two parent tours of the same genes 1 .. n, drawing its random choices
 * from the running search's state, and the child is always a permutation
 * of those genes.  The crossovers share a city table of n + 1 entries
 * indexed by gene (entry 0 unused): the gene's positions in both parents,
 * whether it is placed in the child, and (entry by entry) the list of the
 * genes or positions still to choose from.
 */
#include "vortaq.h"

#include <utility>

#include "optimizer/geqo.h"
#include "utils/palloc.h"

namespace
{

/* Fills the position columns of the city table and clears the used flags. */
void
record_positions(const Gene *tour1, const Gene *tour2, int num_gene, CityEntry *city_table)
{
	for (int i = 0; i < num_gene; i++)
	{
		city_table[tour1[i]].tour1_position = i;
		city_table[tour2[i]].tour2_position = i;
	}
	for (int g = 1; g <= num_gene; g++)
		city_table[g].used = false;
}

/* Two random positions, the first not after the second. */
std::pair<int, int>
random_segment(PlannerInfo *root, int num_gene)
{
	int			left = geqo_randint(root, num_gene - 1, 0);
	int			right = geqo_randint(root, num_gene - 1, 0);

	if (left > right)
		std::swap(left, right);
	return {left, right};
}

/*
 * Marks between n/3 and 2n/3 distinct random positions: the used flag of
 * entry position + 1 is set for each, drawn without replacement from the
 * select list.  Returns how many were marked.
 */
int
mark_random_positions(PlannerInfo *root, int num_gene, CityEntry *city_table)
{
	for (int i = 0; i < num_gene; i++)
	{
		city_table[i + 1].select_list = i;
		city_table[i + 1].used = false;
	}

	const int	count = geqo_randint(root, 2 * num_gene / 3, num_gene / 3);
	int			remaining = num_gene;

	for (int k = 0; k < count; k++)
	{
		const int	pick = geqo_randint(root, remaining - 1, 0);
		const int	position = city_table[pick + 1].select_list;

		city_table[position + 1].used = true;
		city_table[pick + 1].select_list = city_table[remaining].select_list;
		remaining--;
	}
	return count;
}

}								/* namespace */

CityEntry *
alloc_city_table(int num_gene)
{
	return palloc0_array<CityEntry>(num_gene + 1);
}

void
free_city_table(CityEntry *city_table)
{
	pfree(city_table);
}

void
free_edge_table(EdgeEntry *edge_table)
{
	pfree(edge_table);
}

int
cx(PlannerInfo *root, const Gene *tour1, const Gene *tour2, Gene *offspring, int num_gene, CityEntry *city_table)
{
	record_positions(tour1, tour2, num_gene, city_table);

	/* the cycle through a random start position takes the first parent's genes */
	const int	start = geqo_randint(root, num_gene - 1, 0);
	int			position = start;

	do
	{
		offspring[position] = tour1[position];
		city_table[tour1[position]].used = true;
		position = city_table[tour2[position]].tour1_position;
	} while (position != start);

	/* every other position keeps the second parent's gene */
	int			differences = 0;

	for (int i = 0; i < num_gene; i++)
	{
		if (city_table[tour1[i]].used)
			continue;
		offspring[i] = tour2[i];
		if (tour2[i] != tour1[i])
			differences++;
	}
	return differences;
}

void
px(PlannerInfo *root, const Gene *tour1, const Gene *tour2, Gene *offspring, int num_gene, CityEntry *city_table)
{
	(void) mark_random_positions(root, num_gene, city_table);

	/* the marked positions keep the first parent's genes */
	bool	   *placed = palloc0_array<bool>(num_gene + 1);

	for (int i = 0; i < num_gene; i++)
	{
		if (city_table[i + 1].used)
		{
			offspring[i] = tour1[i];
			placed[tour1[i]] = true;
		}
	}

	/* the others take the remaining genes in the second parent's order */
	int			from = 0;

	for (int i = 0; i < num_gene; i++)
	{
		if (city_table[i + 1].used)
			continue;
		while (placed[tour2[from]])
			from++;
		offspring[i] = tour2[from++];
	}
	pfree(placed);
}

void
ox1(PlannerInfo *root, const Gene *tour1, const Gene *tour2, Gene *offspring, int num_gene, CityEntry *city_table)
{
	record_positions(tour1, tour2, num_gene, city_table);

	const auto [left, right] = random_segment(root, num_gene);

	for (int i = left; i <= right; i++)
	{
		offspring[i] = tour1[i];
		city_table[tour1[i]].used = true;
	}

	/* after the segment, circularly: the second parent's other genes in its order from there */
	int			to = (right + 1) % num_gene;
	int			from = to;

	for (int filled = right - left + 1; filled < num_gene; filled++)
	{
		while (city_table[tour2[from]].used)
			from = (from + 1) % num_gene;
		offspring[to] = tour2[from];
		city_table[tour2[from]].used = true;
		to = (to + 1) % num_gene;
	}
}

void
ox2(PlannerInfo *root, const Gene *tour1, const Gene *tour2, Gene *offspring, int num_gene, CityEntry *city_table)
{
	(void) mark_random_positions(root, num_gene, city_table);

	/* the genes at the marked positions of the first parent */
	bool	   *selected = palloc0_array<bool>(num_gene + 1);

	for (int i = 0; i < num_gene; i++)
	{
		offspring[i] = tour1[i];
		if (city_table[i + 1].used)
			selected[tour1[i]] = true;
	}

	/* they fill those same positions in the order the second parent has them */
	int			to = 0;

	for (int from = 0; from < num_gene; from++)
	{
		if (!selected[tour2[from]])
			continue;
		while (!city_table[to + 1].used)
			to++;
		offspring[to++] = tour2[from];
	}
	pfree(selected);
}

void
pmx(PlannerInfo *root, const Gene *tour1, const Gene *tour2, Gene *offspring, int num_gene, CityEntry *city_table)
{
	/* the child starts as the second parent; tour2_position follows it */
	for (int i = 0; i < num_gene; i++)
		offspring[i] = tour2[i];
	record_positions(tour1, tour2, num_gene, city_table);

	const auto [left, right] = random_segment(root, num_gene);

	/* each segment position gets the first parent's gene by one swap */
	for (int i = left; i <= right; i++)
	{
		const Gene	wanted = tour1[i];
		const int	at = city_table[wanted].tour2_position;
		const Gene	displaced = offspring[i];

		offspring[at] = displaced;
		city_table[displaced].tour2_position = at;
		offspring[i] = wanted;
		city_table[wanted].tour2_position = i;
	}
}

void
geqo_mutation(PlannerInfo *root, Gene *tour, int num_gene)
{
	if (num_gene < 2)
		return;

	const int	swaps = geqo_randint(root, num_gene / 3, 0);

	for (int k = 0; k < swaps; k++)
	{
		const int	first = geqo_randint(root, num_gene - 1, 0);
		int			second = geqo_randint(root, num_gene - 1, 0);

		while (second == first)
			second = geqo_randint(root, num_gene - 1, 0);
		std::swap(tour[first], tour[second]);
	}
}
