/*
 * rewriteDefine.h
 *	  Rewrite rules: what the relation cache needs of their trees.
 */
#ifndef VQ_REWRITE_REWRITEDEFINE_H
#define VQ_REWRITE_REWRITEDEFINE_H

#include "nodes/parsenodes.h"

#include "c.h"

struct Node;

/*
 * Stamps the role as the checking user into every range-table entry of a
 * rule's tree (a Query, a list of them, or an expression holding sublinks);
 * subqueries in the range table and WITH queries are descended into.
 */
extern void setRuleCheckAsUser(Node *node, Oid userid);

/* The rule of that name on the relation; 0 when missing and missing_ok. */
extern Oid	get_rewrite_oid(Oid relid, const char *rulename, bool missing_ok);
/*
 * The only rule of that name in the database, and its relation in *reloid;
 * 0 when there is none and missing_ok.  Two of that name are an error.
 */
extern Oid	get_rewrite_oid_without_relid(const char *rulename, Oid *reloid, bool missing_ok);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void DefineRule(RuleStmt *stmt, const char *queryString);

#endif							/* VQ_REWRITE_REWRITEDEFINE_H */
