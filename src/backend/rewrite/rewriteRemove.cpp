/*
 * rewriteRemove.cpp
 *	  Removal of a rewrite rule, which the dependency walk calls: the
 *	  rule's row goes and its relation's cache entry, which carries the
 *	  rules, is rebuilt.
 */
#include "vortaq.h"

#include "rewrite/rewriteRemove.h"

#include "catalog/vq_relation_oids.h"
#include "commands/vq_remove_rows.h"

/* stand-in [rule-removal] until the rule system */
void
RemoveRewriteRuleById(Oid ruleOid)
{
	constexpr Oid kRewriteOidIndex = 2692;
	constexpr AttrNumber kEvClassColumn = 2;

	vq_remove_relation_part(relation_oid::vq_rewrite, kRewriteOidIndex, ruleOid, "could not find tuple for rule %u",
							kEvClassColumn);
}
