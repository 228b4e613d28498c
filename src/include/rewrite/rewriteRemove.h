/*
 * rewriteRemove.h
 *	  Removal of rewrite rules, called by the dependency walk.
 */
#ifndef VQ_REWRITE_REWRITEREMOVE_H
#define VQ_REWRITE_REWRITEREMOVE_H

#include "c.h"

/* Deletes the rule's row and makes its relation's cache entry be rebuilt. */
extern void RemoveRewriteRuleById(Oid ruleOid);

#endif							/* VQ_REWRITE_REWRITEREMOVE_H */
