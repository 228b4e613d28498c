/*
 * rewriteRemove.cpp
 *	  Removal of a rewrite rule, which the dependency walk calls: the
 *	  rule's row goes and its relation's cache entry, which carries the
 *	  rules, is rebuilt.
 */
#include "vortaq.h"

#include "rewrite/rewriteRemove.h"

#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_rewrite.h"
#include "commands/vq_remove_rows.h"

/* stand-in [rule-removal] until the rule system */
void
RemoveRewriteRuleById(Oid ruleOid)
{

	vq_remove_relation_part(relation_oid::vq_rewrite, index_oid::vq_rewrite_oid_index, ruleOid,
							"could not find tuple for rule %u",
							Anum_vq_rewrite_ev_class);
}
