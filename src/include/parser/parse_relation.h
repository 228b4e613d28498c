/*
 * parse_relation.h
 *	  Range-table entries and name spaces of the query levels being
 *	  analysed: building entries of every kind, resolving table and column
 *	  names, column expansion and the column facts of an entry.
 */
#ifndef VQ_PARSER_PARSE_RELATION_H
#define VQ_PARSER_PARSE_RELATION_H

#include "access/tupdesc.h"
#include "parser/parse_node.h"

/* Entry constructors: each appends the entry to pstate's range table (when given). */
extern RangeTblEntry *addRangeTableEntry(ParseState *pstate, RangeVar *relation, Alias *alias,
										 bool inh, bool inFromCl);
extern RangeTblEntry *addRangeTableEntryForRelation(ParseState *pstate, Relation rel,
													Alias *alias, bool inh, bool inFromCl);
extern RangeTblEntry *addRangeTableEntryForSubquery(ParseState *pstate, Query *subquery,
													Alias *alias, bool lateral, bool inFromCl);
extern RangeTblEntry *addRangeTableEntryForFunction(ParseState *pstate, char *funcname,
													Node *funcexpr, RangeFunction *rangefunc,
													bool lateral, bool inFromCl);
extern RangeTblEntry *addRangeTableEntryForValues(ParseState *pstate, List *exprs,
												  List *collations, Alias *alias, bool lateral,
												  bool inFromCl);
extern RangeTblEntry *addRangeTableEntryForJoin(ParseState *pstate, List *colnames,
												JoinType jointype, List *aliasvars, Alias *alias,
												bool inFromCl);
extern RangeTblEntry *addRangeTableEntryForCTE(ParseState *pstate, CommonTableExpr *cte,
											   uint32 levelsup, RangeVar *rv, bool inFromCl);
extern void addRTEtoQuery(ParseState *pstate, RangeTblEntry *rte, bool addToJoinList,
						  bool addToRelNameSpace, bool addToVarNameSpace);
extern Relation parserOpenTable(ParseState *pstate, const RangeVar *relation, int lockmode);
extern bool isLockedRefname(ParseState *pstate, const char *refname);

/* Lookups through the name spaces. */
extern RangeTblEntry *refnameRangeTblEntry(ParseState *pstate, const char *schemaname,
										   const char *refname, int location, int *sublevels_up);
extern RangeTblEntry *scanNameSpaceForRefname(ParseState *pstate, const char *refname,
											  int location);
extern RangeTblEntry *scanNameSpaceForRelid(ParseState *pstate, Oid relid, int location);
extern CommonTableExpr *scanNameSpaceForCTE(ParseState *pstate, const char *refname,
											uint32 *ctelevelsup);
extern bool isNotYetVisibleCTE(ParseState *pstate, const char *refname);
extern void checkNameSpaceConflicts(ParseState *pstate, List *namespace1, List *namespace2);
extern void check_lateral_ref_ok(ParseState *pstate, NameSpaceItem *nsitem, int location);
extern int	RTERangeTablePosn(ParseState *pstate, RangeTblEntry *rte, int *sublevels_up);
extern RangeTblEntry *GetRTEByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up);
extern CommonTableExpr *GetCTEForRTE(ParseState *pstate, RangeTblEntry *rte, int rtelevelsup);
extern Node *scanRTEForColumn(ParseState *pstate, RangeTblEntry *rte, char *colname,
							  int location);
extern Node *colNameToVar(ParseState *pstate, char *colname, bool localonly, int location);
extern void markVarForSelectPriv(ParseState *pstate, Var *var, RangeTblEntry *rte);
extern void markRTEForSelectPriv(ParseState *pstate, RangeTblEntry *rte, int rtindex,
								 int16 col);

/*
 * The entry's column names (String nodes) and column Vars (index rtindex,
 * level sublevels_up, the given location) in column order; either output
 * may be null.  Dropped columns are left out unless include_dropped, which
 * gives them an empty name and a null int4 constant.
 */
extern void expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, int location,
					  bool include_dropped, List **colnames, List **colvars);
/* The same for an opened relation's descriptor (names from eref first). */
extern void expandRelationColumns(TupleDesc tupdesc, Alias *eref, int rtindex, int sublevels_up,
								  int location, bool include_dropped, List **colnames,
								  List **colvars);
extern List *expandRelAttrs(ParseState *pstate, RangeTblEntry *rte, int rtindex,
							int sublevels_up, int location);

/* Column facts of an entry by number. */
extern void get_rte_attribute_type(RangeTblEntry *rte, int16 attnum, Oid *vartype,
								   int32 *vartypmod, Oid *varcollid);
extern bool get_rte_attribute_is_dropped(RangeTblEntry *rte, int16 attnum);

/* Column facts of an opened relation. */
extern int	attnameAttNum(Relation rd, const char *attname, bool sysColOK);
extern const char *attnumAttName(Relation rd, int attid);
extern Oid	attnumTypeId(Relation rd, int attid);
extern Oid	attnumCollationId(Relation rd, int attid);
/* The attribute number of the system column of that name, or 0. */
extern int	systemColumnNumber(const char *attname);

/* Small searches over query trees. */
extern TargetEntry *get_tle_by_resno(List *tlist, int16 resno);
extern RowMarkClause *get_parse_rowmark(Query *qry, uint32 rtindex);
extern bool isQueryUsingTempRelation(Query *query);

/* The two reports of unresolved names (42P01, 42703); they never return. */
[[noreturn]] extern void errorMissingRTE(ParseState *pstate, RangeVar *relation);
[[noreturn]] extern void errorMissingColumn(ParseState *pstate, const char *relname,
											const char *colname, int location);

#endif							/* VQ_PARSER_PARSE_RELATION_H */
