/*
 * parsetree.h
 *	  Lookups in the range table of an analysed query.
 */
#ifndef VQ_PARSETREE_H
#define VQ_PARSETREE_H

#include "nodes/parsenodes.h"

/*
 * The name of column attnum of a range-table entry: "*" for the whole row,
 * the system column names for negative numbers, else the entry's column
 * aliases; a number outside the entry is an error.
 */
extern char *get_rte_attribute_name(RangeTblEntry *rte, int16 attnum);

#endif /* VQ_PARSETREE_H */
