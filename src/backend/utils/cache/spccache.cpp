/*
 * spccache.cpp
 *	  Per-tablespace planner settings.
 */
#include "vortaq.h"

#include "optimizer/cost.h"
#include "utils/spccache.h"

/* stand-in [tablespace-page-costs] until the tablespace cache */
void
get_tablespace_page_costs(Oid spcid, double *spc_random_page_cost, double *spc_seq_page_cost)
{
	(void) spcid;
	if (spc_random_page_cost)
		*spc_random_page_cost = random_page_cost;
	if (spc_seq_page_cost)
		*spc_seq_page_cost = seq_page_cost;
}
