/*
 * rewriteDefine.h
 *	  Rewrite rules: what the relation cache needs of their trees.
 */
#ifndef VQ_REWRITE_REWRITEDEFINE_H
#define VQ_REWRITE_REWRITEDEFINE_H

#include "c.h"

struct Node;

/*
 * Stamps the role as the checking user into every range-table entry of a
 * rule's tree (a Query, a list of them, or an expression holding sublinks);
 * subqueries in the range table and WITH queries are descended into.
 */
extern void setRuleCheckAsUser(Node *node, Oid userid);

#endif							/* VQ_REWRITE_REWRITEDEFINE_H */
