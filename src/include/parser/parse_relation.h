/*
 * parse_relation.h
 *	  Range-table entries of the query levels being analysed: finding one by
 *	  its position and expanding one into its columns.
 */
#ifndef VQ_PARSER_PARSE_RELATION_H
#define VQ_PARSER_PARSE_RELATION_H

#include "parser/parse_node.h"

/* The entry at index varno of the range table sublevels_up levels above pstate. */
extern RangeTblEntry *GetRTEByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up);

/*
 * The entry's column names (String nodes) and column Vars (index rtindex,
 * level sublevels_up, the given location) in column order; either output
 * may be null.  Dropped columns are left out unless include_dropped, which
 * gives them an empty name and a null int4 constant.
 */
extern void expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, int location,
					  bool include_dropped, List **colnames, List **colvars);

#endif							/* VQ_PARSER_PARSE_RELATION_H */
