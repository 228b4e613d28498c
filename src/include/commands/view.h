/*
 * view.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_VIEW_H
#define VQ_COMMANDS_VIEW_H

#include "nodes/parsenodes.h"

/* Entry points of the utility statements (the dispatcher's calls). */
extern void DefineView(CreateViewDefStmt *stmt, const char *queryString);
/* Stores the analysed query as the view's "_RETURN" rule. */
extern void StoreViewQuery(Oid viewOid, Query *viewParse, bool replace);

#endif /* VQ_COMMANDS_VIEW_H */
