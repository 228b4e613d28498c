/*
 * rewriteDefine.h
 *	  Rewrite rules: what the relation cache needs of their trees.
 */
#ifndef VQ_REWRITE_REWRITEDEFINE_H
#define VQ_REWRITE_REWRITEDEFINE_H

#include "nodes/parsenodes.h"

#include "c.h"

#include "utils/relcache.h"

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

/* CREATE RULE: analyses and stores the rule; its OID (0 when nothing was stored). */
extern Oid	DefineRule(RuleStmt *stmt, const char *queryString);

/*
 * Checks and stores an analysed rule on the relation, turning an empty
 * table into a view for its ON SELECT rule; the rule's OID, or 0 when a
 * rule without actions that is not INSTEAD stores nothing.
 */
extern Oid	DefineQueryRewrite(const char *rulename, Oid event_relid, Node *event_qual, CmdType event_type,
							   bool is_instead, bool replace, List *action);

/* Sets the rule's firing mode: 'O' origin and local, 'A' always, 'R' replica, 'D' never. */
extern void EnableDisableRule(Relation rel, const char *rulename, char fires_when);
/* ALTER RULE ... RENAME; the rule's OID. */
extern Oid	RenameRewriteRule(RangeVar *relation, const char *oldName, const char *newName);
/* Writes relhasrules; the relation's rules are reloaded in any case. */
extern void SetRelationRuleStatus(Oid relationId, bool relHasRules);
extern bool IsDefinedRewriteRule(Oid owningRel, const char *ruleName);

#endif							/* VQ_REWRITE_REWRITEDEFINE_H */
