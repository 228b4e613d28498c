/*
 * spccache.h
 *	  Per-tablespace planner settings.
 */
#ifndef VQ_SPCCACHE_H
#define VQ_SPCCACHE_H

#include "c.h"

/* The random and sequential page costs of a tablespace; either output may be null. */
extern void get_tablespace_page_costs(Oid spcid, double *spc_random_page_cost, double *spc_seq_page_cost);

#endif /* VQ_SPCCACHE_H */
