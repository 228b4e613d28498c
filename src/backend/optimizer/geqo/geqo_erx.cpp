/*
 * geqo_erx.cpp
 *	  Edge recombination: a child tour that keeps as many of its parents'
 *	  neighbourhoods as it can.
 *
 * The edge table lists, for every gene, its neighbours in both parents
 * (tours are circular); an edge both parents share is stored negated and
 * is always taken first.  The child grows from a random gene, each time
 * choosing among the last gene's unused neighbours the one with the
 * fewest unused neighbours of its own; when there is none (an edge
 * failure) it continues with a gene not placed yet.
 */
#include "vortaq.h"

#include <cstdlib>

#include "optimizer/geqo.h"
#include "utils/elog.h"
#include "utils/palloc.h"

namespace
{

constexpr int kMaxEdges = 4;

/* Records gene2 among gene1's neighbours; true when it is a new edge. */
bool
add_edge(EdgeEntry *edge_table, Gene gene1, Gene gene2)
{
	EdgeEntry  *entry = &edge_table[gene1];

	for (int i = 0; i < entry->total_edges; i++)
	{
		if (std::abs(entry->edge_list[i]) == gene2)
		{
			/* present already: an edge of both parents */
			entry->edge_list[i] = -gene2;
			return false;
		}
	}
	entry->edge_list[entry->total_edges] = gene2;
	entry->total_edges++;
	entry->unused_edges++;
	return true;
}

/* Takes gene out of the neighbour lists of its unused neighbours. */
void
drop_gene_edges(Gene gene, EdgeEntry *edge_table)
{
	EdgeEntry  *entry = &edge_table[gene];

	for (int i = 0; i < entry->unused_edges; i++)
	{
		EdgeEntry  *neighbour = &edge_table[std::abs(entry->edge_list[i])];

		for (int j = 0; j < neighbour->unused_edges; j++)
		{
			if (std::abs(neighbour->edge_list[j]) == gene)
			{
				neighbour->unused_edges--;
				neighbour->edge_list[j] = neighbour->edge_list[neighbour->unused_edges];
				break;
			}
		}
	}
}

/* The next gene among the unused neighbours of the last one. */
Gene
gimme_gene(PlannerInfo *root, const EdgeEntry *entry, const EdgeEntry *edge_table)
{
	int			minimum_edges = 5;
	int			minimum_count = -1;

	for (int i = 0; i < entry->unused_edges; i++)
	{
		const Gene	friend_gene = entry->edge_list[i];

		if (friend_gene < 0)
			return -friend_gene;

		const int	friend_edges = edge_table[friend_gene].unused_edges;

		if (friend_edges < minimum_edges)
		{
			minimum_edges = friend_edges;
			minimum_count = 1;
		}
		else if (friend_edges == minimum_edges)
			minimum_count++;
	}

	if (minimum_count == -1)
		elog(ERROR, "minimum_count not set");

	/* with k candidates and r random in 0 .. k - 1, the (k - r)-th one */
	int			rand_decision = geqo_randint(root, minimum_count - 1, 0);

	for (int i = 0; i < entry->unused_edges; i++)
	{
		const Gene	friend_gene = entry->edge_list[i];

		if (edge_table[friend_gene].unused_edges == minimum_edges)
		{
			minimum_count--;
			if (minimum_count == rand_decision)
				return friend_gene;
		}
	}

	elog(ERROR, "neither shared nor minimum number nor random edge found");
	return 0;					/* not reached */
}

/* Whether gene may follow when the last gene has no unused edge left. */
bool
is_edge_failure_candidate(const EdgeEntry *edge_table, Gene gene, Gene last_gene, bool four_edges_only)
{
	if (gene == last_gene || edge_table[gene].unused_edges == -1)
		return false;
	return !four_edges_only || edge_table[gene].total_edges == kMaxEdges;
}

/* A random gene among the candidates in gene order, or 0 when there are none. */
Gene
random_candidate(PlannerInfo *root, const EdgeEntry *edge_table, Gene last_gene, int num_gene,
				 bool four_edges_only)
{
	int			count = 0;

	for (Gene g = 1; g <= num_gene; g++)
	{
		if (is_edge_failure_candidate(edge_table, g, last_gene, four_edges_only))
			count++;
	}
	if (count == 0)
		return 0;

	const int	rand_decision = geqo_randint(root, count - 1, 0);
	int			seen = 0;

	for (Gene g = 1; g <= num_gene; g++)
	{
		if (is_edge_failure_candidate(edge_table, g, last_gene, four_edges_only) && seen++ == rand_decision)
			return g;
	}
	return 0;
}

Gene
edge_failure(PlannerInfo *root, const EdgeEntry *edge_table, Gene last_gene, int num_gene)
{
	Gene		gene = random_candidate(root, edge_table, last_gene, num_gene, true);

	if (gene != 0)
		return gene;
	gene = random_candidate(root, edge_table, last_gene, num_gene, false);
	if (gene != 0)
		return gene;
	for (Gene g = 1; g <= num_gene; g++)
	{
		if (edge_table[g].unused_edges >= 0)
			return g;
	}
	elog(LOG, "no edge found via looking for the last ununsed point");
	elog(ERROR, "no edge found");
	return 0;					/* not reached */
}

}								/* namespace */

EdgeEntry *
alloc_edge_table(int num_gene)
{
	return palloc0_array<EdgeEntry>(num_gene + 1);
}

double
gimme_edge_table(Gene *tour1, Gene *tour2, int num_gene, EdgeEntry *edge_table)
{
	for (int i = 1; i <= num_gene; i++)
	{
		edge_table[i].total_edges = 0;
		edge_table[i].unused_edges = 0;
	}

	int			edge_total = 0;

	for (int index1 = 0; index1 < num_gene; index1++)
	{
		const int	index2 = (index1 + 1) % num_gene;

		/* each edge in both directions; only the forward one is counted */
		edge_total += add_edge(edge_table, tour1[index1], tour1[index2]);
		(void) add_edge(edge_table, tour1[index2], tour1[index1]);
		edge_total += add_edge(edge_table, tour2[index1], tour2[index2]);
		(void) add_edge(edge_table, tour2[index2], tour2[index1]);
	}
	return 2.0 * edge_total / num_gene;
}

int
gimme_tour(PlannerInfo *root, EdgeEntry *edge_table, Gene *new_gene, int num_gene)
{
	int			edge_failures = 0;

	new_gene[0] = static_cast<Gene>(geqo_randint(root, num_gene, 1));
	for (int i = 1; i < num_gene; i++)
	{
		const Gene	last = new_gene[i - 1];

		drop_gene_edges(last, edge_table);
		if (edge_table[last].unused_edges > 0)
			new_gene[i] = gimme_gene(root, &edge_table[last], edge_table);
		else
		{
			edge_failures++;
			new_gene[i] = edge_failure(root, edge_table, last, num_gene);
		}
		edge_table[last].unused_edges = -1;
	}
	return edge_failures;
}
