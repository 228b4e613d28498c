/*
 * parsetree.h
 *	  Lookups in the range table of an analysed query.
 */
#ifndef VQ_PARSETREE_H
#define VQ_PARSETREE_H

#include "nodes/parsenodes.h"

/*
 * The name of column attnum of a range-table entry: "*" for the whole row;
 * the user's column alias where one covers the number; for a relation the
 * catalog's name of the column (system columns included); else the
 * entry's effective column name.  A number outside the entry is an error.
 */
extern char *get_rte_attribute_name(RangeTblEntry *rte, int16 attnum);

#endif /* VQ_PARSETREE_H */
