/*
 * equivclass.cpp
 *	  Equivalence classes of the expressions a query level equates: filing
 *	  merge-joinable equalities into classes, finding the class of a sort
 *	  expression, and generating the restriction and join clauses a class
 *	  implies.
 */
#include "vortaq.h"

#include <initializer_list>

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/prep.h"
#include "optimizer/planmain.h"
#include "optimizer/var.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/lsyscache_ops.h"

namespace
{

constexpr int16 kBtreeEqual = 3;

EquivalenceMember *
make_eclass_member(EquivalenceClass *ec, Expr *expr, Relids relids, Relids nullable_relids,
				   bool is_child, Oid datatype)
{
	EquivalenceMember *em = makeNode(EquivalenceMember);

	em->em_expr = expr;
	em->em_relids = relids;
	em->em_nullable_relids = nullable_relids;
	em->em_is_const = false;
	em->em_is_child = is_child;
	em->em_datatype = datatype;

	if (bms_is_empty(relids))
	{
		em->em_is_const = true;
		ec->ec_has_const = true;
	}
	else if (!is_child)
		ec->ec_relids = bms_add_members(ec->ec_relids, relids);
	ec->ec_members = lappend(ec->ec_members, em);
	ec->ec_member_summary = nullptr;
	return em;
}

/* The first family of the class with an equality operator for the two types; 0 when none. */
Oid
select_equality_operator(EquivalenceClass *ec, Oid lefttype, Oid righttype)
{
	const ListElement *lc;

	foreach(lc, ec->ec_opfamilies)
	{
		const Oid	opno = get_opfamily_member(lfirst_oid(lc), lefttype, righttype, kBtreeEqual);

		if (OidIsValid(opno))
			return opno;
	}
	return InvalidOid;
}

/* An expression node, or a relabelling of one, that is a plain column reference. */
bool
is_plain_column(const Expr *expr)
{
	if (expr != nullptr && IsA(expr, RelabelType))
		expr = reinterpret_cast<const RelabelType *>(expr)->arg;
	return expr != nullptr && IsA(expr, Var);
}

void
derive_const_equalities(PlannerInfo *root, EquivalenceClass *ec)
{
	/* One source clause of a single relation is kept as it was written. */
	if (length(ec->ec_members) == 2 && length(ec->ec_sources) == 1)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(list_head(ec->ec_sources)));

		if (bms_membership(rinfo->required_relids) != BMS_MULTIPLE)
		{
			distribute_restrictinfo_to_rels(root, rinfo);
			return;
		}
	}

	EquivalenceMember *const_em = nullptr;
	const ListElement *lc;

	foreach(lc, ec->ec_members)
	{
		EquivalenceMember *cur = static_cast<EquivalenceMember *>(lfirst(lc));

		if (cur->em_is_const)
		{
			const_em = cur;
			if (IsA(cur->em_expr, Const))
				break;
		}
	}

	foreach(lc, ec->ec_members)
	{
		EquivalenceMember *cur = static_cast<EquivalenceMember *>(lfirst(lc));

		if (cur == const_em)
			continue;
		const Oid	eq_op = select_equality_operator(ec, cur->em_datatype, const_em->em_datatype);

		if (!OidIsValid(eq_op))
		{
			ec->ec_broken = true;
			break;
		}
		process_implied_equality(root, eq_op, ec->ec_collation, cur->em_expr, const_em->em_expr,
								 bms_copy(ec->ec_relids),
								 bms_union(cur->em_nullable_relids, const_em->em_nullable_relids),
								 ec->ec_below_outer_join, cur->em_is_const);
	}
}

/*
 * Whether every join of the class's relations takes, of each side, the
 * class's first member within that side, and nothing else reads a member
 * at a join: the members are plain columns of one type, each of its own
 * base relation, so every pair of members scores alike in
 * derive_from_join_members; no member is null-extended, constant, a child's
 * or beside a class below an outer join; and the query has no path
 * parameterised by other relations (no index, no lateral reference, no
 * foreign or appended relation), whose clauses would take a member of the
 * parameterising relations that need not be first within the outer side of
 * their join.  Without indexes no join is removed either.
 */
bool
joins_pair_first_members(PlannerInfo *root, const EquivalenceClass *ec)
{
	if (ec->ec_has_const || ec->ec_has_volatile || ec->ec_below_outer_join || root->hasLateralRTEs ||
		root->append_rel_list != NIL)
		return false;
	for (int rti = 1; rti < root->base_rel_array_size; rti++)
	{
		const RelOptInfo *rel = root->base_rel_array[rti];

		if (rel != nullptr && (rel->reloptkind != RELOPT_BASEREL || rel->indexlist != NIL ||
							   rel->fdw_handlers != nullptr || rel->lateral_relids != nullptr ||
							   (root->range_entry_array != nullptr && root->range_entry_array[rti]->inh)))
			return false;
	}

	Oid			datatype = InvalidOid;
	Relids		seen = nullptr;
	bool		fits = true;
	const ListElement *lc;

	foreach(lc, ec->ec_members)
	{
		const EquivalenceMember *em = static_cast<const EquivalenceMember *>(lfirst(lc));
		const Expr *expr = em->em_expr;

		if (em->em_is_const || em->em_is_child || !bms_is_empty(em->em_nullable_relids) || !IsA(expr, Var) ||
			reinterpret_cast<const Var *>(expr)->varlevelsup != 0 ||
			reinterpret_cast<const Var *>(expr)->varattno <= 0 ||
			bms_membership(em->em_relids) != BMS_SINGLETON || bms_overlap(em->em_relids, seen) ||
			(OidIsValid(datatype) && em->em_datatype != datatype))
		{
			fits = false;
			break;
		}
		datatype = em->em_datatype;
		seen = bms_add_members(seen, em->em_relids);
	}
	bms_free(seen);
	return fits && OidIsValid(select_equality_operator(const_cast<EquivalenceClass *>(ec), datatype, datatype));
}

void
derive_non_const_equalities(PlannerInfo *root, EquivalenceClass *ec)
{
	const int	slots = root->base_rel_array_size;
	EquivalenceMember **prev_ems = palloc0_array<EquivalenceMember *>(static_cast<size_t>(slots > 0 ? slots : 1));
	const ListElement *lc;

	foreach(lc, ec->ec_members)
	{
		EquivalenceMember *cur = static_cast<EquivalenceMember *>(lfirst(lc));

		if (bms_membership(cur->em_relids) != BMS_SINGLETON)
			continue;
		const int	relid = bms_singleton_member(cur->em_relids);

		if (relid < 0 || relid >= slots)
			elog(ERROR, "equivalence member of relation %d outside the relation array", relid);
		EquivalenceMember *prev = prev_ems[relid];

		if (prev != nullptr)
		{
			const Oid	eq_op = select_equality_operator(ec, prev->em_datatype, cur->em_datatype);

			if (!OidIsValid(eq_op))
			{
				ec->ec_broken = true;
				break;
			}
			process_implied_equality(root, eq_op, ec->ec_collation, prev->em_expr, cur->em_expr,
									 bms_copy(ec->ec_relids),
									 bms_union(prev->em_nullable_relids, cur->em_nullable_relids),
									 ec->ec_below_outer_join, false);
		}
		prev_ems[relid] = cur;
	}
	pfree(prev_ems);

	if (!ec->ec_broken && joins_pair_first_members(root, ec))
	{
		/* A join needs a member only where it is the class's first one within the join. */
		Relids		earlier = nullptr;

		foreach(lc, ec->ec_members)
		{
			EquivalenceMember *cur = static_cast<EquivalenceMember *>(lfirst(lc));

			add_var_needed_as_first_member(root, reinterpret_cast<Var *>(cur->em_expr), ec, bms_copy(earlier));
			earlier = bms_add_members(earlier, cur->em_relids);
		}
		bms_free(earlier);
		return;
	}

	/* Otherwise any join of the class's relations may have to evaluate any member. */
	foreach(lc, ec->ec_members)
	{
		EquivalenceMember *cur = static_cast<EquivalenceMember *>(lfirst(lc));
		List	   *vars = pull_var_clause(reinterpret_cast<Node *>(cur->em_expr), VAR_CLAUSE_AGGREGATES_SEARCH,
										   VAR_CLAUSE_PLACEHOLDERS_LIST);

		add_vars_to_targetlist(root, vars, ec->ec_relids, false);
		list_free(vars);
	}
}

void
requeue_ec_sources(PlannerInfo *root, EquivalenceClass *ec)
{
	const ListElement *lc;

	foreach(lc, ec->ec_sources)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (ec->ec_has_const || bms_membership(rinfo->required_relids) != BMS_MULTIPLE)
			distribute_restrictinfo_to_rels(root, rinfo);
	}
}

/*
 * A class with more clauses than this finds a clause of two members through
 * an index (ec_clause_index): the join search asks for one per pair of
 * relations it joins, and the class of a chain of N equal columns holds
 * some N clauses.
 */
constexpr int kEcClauseScanLimit = 32;

/* An entry of a class's clause index: the clauses of one pair of members, the key first. */
struct EcClauseKey
{
	EquivalenceMember *left_em;
	EquivalenceMember *right_em;
};

struct EcClauseEntry
{
	EcClauseKey key;
	List	   *sources;		/* in the order of ec_sources */
	List	   *derives;		/* in the order of ec_derives */
};

/* One clause of the class, at the end of its pair's sources or derived clauses. */
void
index_ec_clause(DynaHashTable *index, RestrictInfo *rinfo, bool derived)
{
	const EcClauseKey key{rinfo->left_em, rinfo->right_em};
	bool		found;
	auto	   *entry = static_cast<EcClauseEntry *>(hash_search(index, &key, HASH_ACTION_ENTER, &found));

	if (!found)
	{
		entry->sources = NIL;
		entry->derives = NIL;
	}
	if (derived)
		entry->derives = lappend(entry->derives, rinfo);
	else
		entry->sources = lappend(entry->sources, rinfo);
}

/* The clauses of the list from position from on, into the index. */
void
index_ec_clauses(DynaHashTable *index, List *clauses, int from, bool derived)
{
	int			position = 0;
	const ListElement *lc;

	foreach(lc, clauses)
	{
		if (position++ >= from)
			index_ec_clause(index, static_cast<RestrictInfo *>(lfirst(lc)), derived);
	}
}

/*
 * The class's clause index, brought up to date with its two lists (which
 * only grow at their ends while clauses are looked up), or none while the
 * lists are short.  It lives with the planner, as the clauses do.
 */
DynaHashTable *
ec_clause_index(PlannerInfo *root, EquivalenceClass *ec)
{
	const int	nsources = length(ec->ec_sources);
	const int	nderives = length(ec->ec_derives);

	if (ec->ec_clause_index != nullptr &&
		(nsources < ec->ec_indexed_sources || nderives < ec->ec_indexed_derives))
	{
		hash_destroy(ec->ec_clause_index);
		ec->ec_clause_index = nullptr;
	}
	if (ec->ec_clause_index == nullptr)
	{
		if (nsources + nderives <= kEcClauseScanLimit)
			return nullptr;

		DynaHashControl ctl = {};

		ctl.key_size = sizeof(EcClauseKey);
		ctl.entry_size = sizeof(EcClauseEntry);
		ctl.hash = tag_hash;
		ctl.context = root->planner_context;
		ec->ec_clause_index = hash_create("EquivalenceClauseIndex", 2 * (nsources + nderives), &ctl,
										  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
		ec->ec_indexed_sources = 0;
		ec->ec_indexed_derives = 0;
	}

	if (nsources > ec->ec_indexed_sources || nderives > ec->ec_indexed_derives)
	{
		MemoryContext oldcontext = SwitchToMemoryContext(root->planner_context);

		index_ec_clauses(ec->ec_clause_index, ec->ec_sources, ec->ec_indexed_sources, false);
		index_ec_clauses(ec->ec_clause_index, ec->ec_derives, ec->ec_indexed_derives, true);
		SwitchToMemoryContext(oldcontext);
		ec->ec_indexed_sources = nsources;
		ec->ec_indexed_derives = nderives;
	}
	return ec->ec_clause_index;
}

/* The first clause of the lists (sources first) over leftem and rightem with the operator and parent class. */
RestrictInfo *
find_ec_join_clause(PlannerInfo *root, EquivalenceClass *ec, Oid opno, EquivalenceMember *leftem,
					EquivalenceMember *rightem, EquivalenceClass *parent_ec)
{
	List	   *candidates[2] = {ec->ec_sources, ec->ec_derives};

	if (DynaHashTable *index = ec_clause_index(root, ec))
	{
		const EcClauseKey key{leftem, rightem};
		bool		found;
		auto	   *entry = static_cast<EcClauseEntry *>(hash_search(index, &key, HASH_ACTION_FIND, &found));

		if (entry == nullptr)
			return nullptr;
		candidates[0] = entry->sources;
		candidates[1] = entry->derives;
	}
	for (List *clauses : candidates)
	{
		const ListElement *lc;

		foreach(lc, clauses)
		{
			RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

			if (rinfo->left_em == leftem && rinfo->right_em == rightem &&
				rinfo->parent_equivalence_class == parent_ec &&
				reinterpret_cast<OpExpr *>(rinfo->clause)->opno == opno)
				return rinfo;
		}
	}
	return nullptr;
}

RestrictInfo *
find_or_build_ec_join_clause(PlannerInfo *root, EquivalenceClass *ec, Oid opno,
							 EquivalenceMember *leftem, EquivalenceMember *rightem, EquivalenceClass *parent_ec)
{
	if (RestrictInfo *found = find_ec_join_clause(root, ec, opno, leftem, rightem, parent_ec))
		return found;

	/* Join clauses are reused by later join-search trials, so they live with the planner. */
	MemoryContext oldcontext = SwitchToMemoryContext(root->planner_context);
	RestrictInfo *rinfo = build_implied_join_equality(opno, ec->ec_collation, leftem->em_expr, rightem->em_expr,
													  bms_union(leftem->em_relids, rightem->em_relids),
													  bms_union(leftem->em_nullable_relids,
																rightem->em_nullable_relids));

	rinfo->parent_equivalence_class = parent_ec;
	rinfo->left_equivalence_class = ec;
	rinfo->right_equivalence_class = ec;
	rinfo->left_em = leftem;
	rinfo->right_em = rightem;
	ec->ec_derives = lappend(ec->ec_derives, rinfo);

	/* an index that was up to date takes the new clause at once, with no walk down the list */
	if (ec->ec_clause_index != nullptr && ec->ec_indexed_derives == length(ec->ec_derives) - 1)
	{
		index_ec_clause(ec->ec_clause_index, rinfo, true);
		ec->ec_indexed_derives++;
	}
	SwitchToMemoryContext(oldcontext);
	return rinfo;
}

}								/* namespace */

/*
 * The members of a class as the join search reads them, once per pair of
 * relations it joins: in list order, each with its one relation (or -1
 * when it has none or several), and whether every member is a plain
 * member of one relation of its own, whose relations then answer for
 * them all.  Made on first use; any change to the member list drops it.
 */
struct EcMemberSummary
{
	int			nmembers;
	EquivalenceMember **members;
	int		   *relid;
	bool		one_relation_each;	/* no constant, no child, one relation, no relation twice */
	Relids		member_relids;	/* when one_relation_each: the members' relations */
};

namespace
{

const EcMemberSummary *
ec_member_summary(PlannerInfo *root, EquivalenceClass *ec)
{
	if (ec->ec_member_summary != nullptr)
		return ec->ec_member_summary;

	/* it lasts as long as the class, as the clauses made from it do */
	MemoryContext oldcontext = SwitchToMemoryContext(root->planner_context);
	auto	   *summary = palloc_object<EcMemberSummary>();
	const int	nmembers = length(ec->ec_members);
	int			i = 0;
	const ListElement *lc;

	summary->nmembers = nmembers;
	summary->members = palloc_array<EquivalenceMember *>(Max(nmembers, 1));
	summary->relid = palloc_array<int>(Max(nmembers, 1));
	summary->one_relation_each = true;
	summary->member_relids = nullptr;
	foreach(lc, ec->ec_members)
	{
		EquivalenceMember *em = static_cast<EquivalenceMember *>(lfirst(lc));
		const int	relid = bms_membership(em->em_relids) == BMS_SINGLETON ? bms_singleton_member(em->em_relids) : -1;

		summary->members[i] = em;
		summary->relid[i] = relid;
		if (relid < 0 || em->em_is_const || em->em_is_child || bms_is_member(relid, summary->member_relids))
			summary->one_relation_each = false;
		else
			summary->member_relids = bms_add_member(summary->member_relids, relid);
		i++;
	}
	if (!summary->one_relation_each)
	{
		bms_free(summary->member_relids);
		summary->member_relids = nullptr;
	}
	SwitchToMemoryContext(oldcontext);
	ec->ec_member_summary = summary;
	return summary;
}

/* Whether the member's relations are among relids (bms_is_subset of them), through the summary. */
inline bool
member_within(const EcMemberSummary *summary, int i, Relids relids)
{
	const int	relid = summary->relid[i];

	return relid >= 0 ? bms_is_member(relid, relids) : bms_is_subset(summary->members[i]->em_relids, relids);
}

/* Whether the member shares a relation with relids (bms_overlap), through the summary. */
inline bool
member_overlaps(const EcMemberSummary *summary, int i, Relids relids)
{
	const int	relid = summary->relid[i];

	return relid >= 0 ? bms_is_member(relid, relids) : bms_overlap(summary->members[i]->em_relids, relids);
}

/*
 * The clauses of derive_join_equalities from the class's members that the
 * join computes, by side: the best pair of an outer and an inner member,
 * and a chain through the members that need both sides (with one member of
 * a side after them).
 */
List *
derive_from_join_members(PlannerInfo *root, EquivalenceClass *ec, EquivalenceMember **outer_members, int nouter,
						 EquivalenceMember **inner_members, int ninner, EquivalenceMember **new_members,
						 int nnew)
{
	List	   *result = NIL;

	if (nouter > 0 && ninner > 0)
	{
		EquivalenceMember *best_outer = nullptr;
		EquivalenceMember *best_inner = nullptr;
		Oid			best_op = InvalidOid;
		int			best_score = -1;

		for (int o = 0; o < nouter && best_score < 3; o++)
		{
			EquivalenceMember *outer_em = outer_members[o];

			for (int n = 0; n < ninner; n++)
			{
				EquivalenceMember *inner_em = inner_members[n];
				const Oid	eq_op = select_equality_operator(ec, outer_em->em_datatype, inner_em->em_datatype);

				if (!OidIsValid(eq_op))
					continue;
				int			score = 0;

				if (is_plain_column(outer_em->em_expr))
					score++;
				if (is_plain_column(inner_em->em_expr))
					score++;
				if (op_hashjoinable(eq_op, exprType(reinterpret_cast<Node *>(outer_em->em_expr))))
					score++;
				if (score > best_score)
				{
					best_outer = outer_em;
					best_inner = inner_em;
					best_op = eq_op;
					best_score = score;
					if (best_score == 3)
						break;
				}
			}
		}
		if (best_score < 0)
		{
			ec->ec_broken = true;
			return NIL;
		}
		result = lappend(result, find_or_build_ec_join_clause(root, ec, best_op, best_outer, best_inner, ec));
	}

	if (nnew > 0)
	{
		/* (the array has room for this one more) */
		if (nouter > 0)
			new_members[nnew++] = outer_members[0];
		else if (ninner > 0)
			new_members[nnew++] = inner_members[0];

		for (int i = 1; i < nnew; i++)
		{
			EquivalenceMember *prev = new_members[i - 1];
			EquivalenceMember *cur = new_members[i];
			const Oid	eq_op = select_equality_operator(ec, prev->em_datatype, cur->em_datatype);

			if (!OidIsValid(eq_op))
			{
				ec->ec_broken = true;
				return NIL;
			}
			result = lappend(result, find_or_build_ec_join_clause(root, ec, eq_op, prev, cur, nullptr));
		}
	}
	return result;
}

/*
 * The join search asks this once per pair of relations it joins, and in a
 * chain of joins on one column the class has a member per relation, so the
 * members are sorted by side into one scratch array given back at the end
 * and are read through the class's summary.
 */
List *
derive_join_equalities(PlannerInfo *root, EquivalenceClass *ec, Relids join_relids, Relids outer_relids,
					   Relids inner_relids)
{
	const EcMemberSummary *summary = ec_member_summary(root, ec);
	const int	nmembers = summary->nmembers;
	auto	  **scratch = palloc_array<EquivalenceMember *>(3 * nmembers + 1);
	EquivalenceMember **outer_members = scratch;
	EquivalenceMember **inner_members = scratch + nmembers;
	EquivalenceMember **new_members = scratch + 2 * nmembers;
	int			nouter = 0;
	int			ninner = 0;
	int			nnew = 0;

	for (int i = 0; i < nmembers; i++)
	{
		if (!member_within(summary, i, join_relids))
			continue;
		if (member_within(summary, i, outer_relids))
			outer_members[nouter++] = summary->members[i];
		else if (member_within(summary, i, inner_relids))
			inner_members[ninner++] = summary->members[i];
		else
			new_members[nnew++] = summary->members[i];
	}

	List	   *result = derive_from_join_members(root, ec, outer_members, nouter, inner_members, ninner,
												  new_members, nnew);

	pfree(scratch);
	return result;
}

/* The source clauses of a broken class, translated from the inner child's parents to it. */
List *
translate_join_sources_to_child(PlannerInfo *root, List *clauses, RelOptInfo *child_rel)
{
	return reinterpret_cast<List *>(
		adjust_appendrel_attrs_multilevel(root, reinterpret_cast<Node *>(clauses), child_rel));
}

List *
requeue_ec_join_sources(PlannerInfo *root, EquivalenceClass *ec, Relids nominal_join_relids,
						Relids outer_relids, Relids nominal_inner_relids, RelOptInfo *inner_rel)
{
	List	   *result = NIL;
	const ListElement *lc;

	foreach(lc, ec->ec_sources)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (bms_is_subset(rinfo->required_relids, nominal_join_relids) &&
			!bms_is_subset(rinfo->required_relids, outer_relids) &&
			!bms_is_subset(rinfo->required_relids, nominal_inner_relids))
			result = lappend(result, rinfo);
	}
	if (inner_rel->reloptkind == RELOPT_OTHER_MEMBER_REL && result != NIL)
		result = translate_join_sources_to_child(root, result, inner_rel);
	return result;
}

/* A class with constants of the clause's kind, through which a constant can be pushed. */
bool
class_can_push_constants(const EquivalenceClass *ec, const RestrictInfo *rinfo, Oid collation)
{
	return ec->ec_has_const && !ec->ec_has_volatile && collation == ec->ec_collation &&
		equal(rinfo->mergeopfamilies, ec->ec_opfamilies);
}

/* Files var = the constant member below an outer join; whether it was absorbed. */
bool
push_one_constant(PlannerInfo *root, EquivalenceClass *ec, const EquivalenceMember *const_em, Expr *var,
				  Oid var_type, Relids var_relids, Relids var_nullable_relids)
{
	const Oid	eq_op = select_equality_operator(ec, var_type, const_em->em_datatype);

	if (!OidIsValid(eq_op))
		return false;
	RestrictInfo *newrinfo = build_implied_join_equality(eq_op, ec->ec_collation, var, const_em->em_expr,
														 bms_copy(var_relids), bms_copy(var_nullable_relids));

	return process_equivalence(root, newrinfo, true);
}

/*
 * From outer = inner with outer known equal to constants, inner = each
 * constant holds wherever inner is not null-extended; filed below the outer
 * join.
 */
bool
push_const_through_outer_join(PlannerInfo *root, RestrictInfo *rinfo, bool outer_on_left)
{
	Expr	   *clause = rinfo->clause;
	OpExpr	   *op = reinterpret_cast<OpExpr *>(clause);
	const Oid	opno = op->opno;
	const Oid	collation = op->inputcollid;
	Oid			left_type;
	Oid			right_type;

	if (rinfo->outerjoin_delayed && !op_strict(opno))
		return false;
	op_input_types(opno, &left_type, &right_type);

	Expr	   *outervar;
	Expr	   *innervar;
	Oid			inner_datatype;
	Relids		inner_relids;

	if (outer_on_left)
	{
		outervar = reinterpret_cast<Expr *>(get_leftop(clause));
		innervar = reinterpret_cast<Expr *>(get_rightop(clause));
		inner_datatype = right_type;
		inner_relids = rinfo->right_relids;
	}
	else
	{
		outervar = reinterpret_cast<Expr *>(get_rightop(clause));
		innervar = reinterpret_cast<Expr *>(get_leftop(clause));
		inner_datatype = left_type;
		inner_relids = rinfo->left_relids;
	}
	Relids		inner_nullable_relids = bms_intersect(inner_relids, rinfo->nullable_relids);
	const ListElement *lc1;

	foreach(lc1, root->eq_classes)
	{
		EquivalenceClass *cur_ec = static_cast<EquivalenceClass *>(lfirst(lc1));

		if (!class_can_push_constants(cur_ec, rinfo, collation))
			continue;
		bool		match = false;
		const ListElement *lc2;

		foreach(lc2, cur_ec->ec_members)
		{
			EquivalenceMember *cur_em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (equal(outervar, cur_em->em_expr))
			{
				match = true;
				break;
			}
		}
		if (!match)
			continue;

		bool		matched = false;

		foreach(lc2, cur_ec->ec_members)
		{
			EquivalenceMember *cur_em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (cur_em->em_is_const &&
				push_one_constant(root, cur_ec, cur_em, innervar, inner_datatype, inner_relids,
								  inner_nullable_relids))
				matched = true;
		}
		return matched;
	}
	return false;
}

/* The same for a FULL JOIN's merged column COALESCE(left, right). */
bool
push_const_through_full_join(PlannerInfo *root, RestrictInfo *rinfo)
{
	Expr	   *clause = rinfo->clause;
	OpExpr	   *op = reinterpret_cast<OpExpr *>(clause);
	const Oid	opno = op->opno;
	const Oid	collation = op->inputcollid;
	Oid			left_type;
	Oid			right_type;

	if (rinfo->outerjoin_delayed)
		return false;
	op_input_types(opno, &left_type, &right_type);
	Expr	   *leftvar = reinterpret_cast<Expr *>(get_leftop(clause));
	Expr	   *rightvar = reinterpret_cast<Expr *>(get_rightop(clause));
	Relids		left_relids = rinfo->left_relids;
	Relids		right_relids = rinfo->right_relids;
	Relids		left_nullable_relids = bms_intersect(left_relids, rinfo->nullable_relids);
	Relids		right_nullable_relids = bms_intersect(right_relids, rinfo->nullable_relids);
	const ListElement *lc1;

	foreach(lc1, root->eq_classes)
	{
		EquivalenceClass *cur_ec = static_cast<EquivalenceClass *>(lfirst(lc1));

		if (!class_can_push_constants(cur_ec, rinfo, collation))
			continue;
		EquivalenceMember *coal_em = nullptr;
		const ListElement *lc2;

		foreach(lc2, cur_ec->ec_members)
		{
			EquivalenceMember *cur_em = static_cast<EquivalenceMember *>(lfirst(lc2));
			Expr	   *expr = cur_em->em_expr;

			if (!IsA(expr, CoalesceExpression))
				continue;
			CoalesceExpression *cexpr = reinterpret_cast<CoalesceExpression *>(expr);

			if (length(cexpr->args) != 2)
				continue;
			if (equal(leftvar, list_nth(cexpr->args, 0)) && equal(rightvar, list_nth(cexpr->args, 1)))
			{
				coal_em = cur_em;
				break;
			}
		}
		if (coal_em == nullptr)
			continue;

		bool		matchleft = false;
		bool		matchright = false;

		foreach(lc2, cur_ec->ec_members)
		{
			EquivalenceMember *cur_em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (!cur_em->em_is_const)
				continue;
			if (push_one_constant(root, cur_ec, cur_em, leftvar, left_type, left_relids, left_nullable_relids))
				matchleft = true;
			if (push_one_constant(root, cur_ec, cur_em, rightvar, right_type, right_relids,
								  right_nullable_relids))
				matchright = true;
		}
		if (matchleft && matchright)
		{
			cur_ec->ec_members = list_delete_ptr(cur_ec->ec_members, coal_em);
			cur_ec->ec_member_summary = nullptr;
			return true;
		}
		return false;
	}
	return false;
}

}								/* namespace */

Expr *
canonicalize_ec_expression(Expr *expr, Oid req_type, Oid req_collation)
{
	Node	   *node = reinterpret_cast<Node *>(expr);
	const Oid	expr_type = exprType(node);

	if (req_type == type_oid::anyarray || req_type == type_oid::anyelement || req_type == type_oid::anynonarray ||
		req_type == type_oid::anyenum || req_type == type_oid::anyrange)
		req_type = expr_type;

	if (expr_type == req_type && exprCollation(node) == req_collation)
		return expr;

	const int32 expr_typmod = exprTypmod(node);

	while (expr != nullptr && IsA(expr, RelabelType))
		expr = reinterpret_cast<RelabelType *>(expr)->arg;

	if (exprType(reinterpret_cast<Node *>(expr)) != req_type)
		expr = reinterpret_cast<Expr *>(makeRelabelType(expr, req_type, -1, req_collation,
														COERCE_IMPLICIT_CAST));
	else if (exprCollation(reinterpret_cast<Node *>(expr)) != req_collation)
		expr = reinterpret_cast<Expr *>(makeRelabelType(expr, req_type, expr_typmod, req_collation,
														COERCE_IMPLICIT_CAST));
	return expr;
}

bool
process_equivalence(PlannerInfo *root, RestrictInfo *restrictinfo, bool below_outer_join)
{
	Expr	   *clause = restrictinfo->clause;
	OpExpr	   *op = reinterpret_cast<OpExpr *>(clause);
	const Oid	opno = op->opno;
	const Oid	collation = op->inputcollid;
	Expr	   *item1 = canonicalize_ec_expression(reinterpret_cast<Expr *>(get_leftop(clause)),
												   exprType(get_leftop(clause)), collation);
	Expr	   *item2 = canonicalize_ec_expression(reinterpret_cast<Expr *>(get_rightop(clause)),
												   exprType(get_rightop(clause)), collation);
	Relids		item1_relids = restrictinfo->left_relids;
	Relids		item2_relids = restrictinfo->right_relids;

	/* x = x is not an equivalence: it is false for nulls. */
	if (equal(item1, item2))
		return false;

	/* Below an outer join a non-strict expression may be non-null over generated nulls. */
	if (below_outer_join)
	{
		if (!bms_is_empty(item1_relids) && contain_nonstrict_functions(reinterpret_cast<Node *>(item1)))
			return false;
		if (!bms_is_empty(item2_relids) && contain_nonstrict_functions(reinterpret_cast<Node *>(item2)))
			return false;
	}

	Relids		item1_nullable_relids = bms_intersect(item1_relids, restrictinfo->nullable_relids);
	Relids		item2_nullable_relids = bms_intersect(item2_relids, restrictinfo->nullable_relids);
	Oid			item1_type;
	Oid			item2_type;

	op_input_types(opno, &item1_type, &item2_type);

	List	   *opfamilies = restrictinfo->mergeopfamilies;
	EquivalenceClass *ec1 = nullptr;
	EquivalenceClass *ec2 = nullptr;
	EquivalenceMember *em1 = nullptr;
	EquivalenceMember *em2 = nullptr;
	const ListElement *lc1;

	foreach(lc1, root->eq_classes)
	{
		EquivalenceClass *cur_ec = static_cast<EquivalenceClass *>(lfirst(lc1));

		if (cur_ec->ec_has_volatile || collation != cur_ec->ec_collation ||
			!equal(opfamilies, cur_ec->ec_opfamilies))
			continue;
		const ListElement *lc2;

		foreach(lc2, cur_ec->ec_members)
		{
			EquivalenceMember *cur_em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (cur_em->em_is_const && (below_outer_join || cur_ec->ec_below_outer_join))
				continue;
			if (ec1 == nullptr && item1_type == cur_em->em_datatype && equal(item1, cur_em->em_expr))
			{
				ec1 = cur_ec;
				em1 = cur_em;
				if (ec2 != nullptr)
					break;
			}
			if (ec2 == nullptr && item2_type == cur_em->em_datatype && equal(item2, cur_em->em_expr))
			{
				ec2 = cur_ec;
				em2 = cur_em;
				if (ec1 != nullptr)
					break;
			}
		}
		if (ec1 != nullptr && ec2 != nullptr)
			break;
	}

	EquivalenceClass *result_ec;

	if (ec1 != nullptr && ec2 != nullptr)
	{
		if (ec1 != ec2)
		{
			/* Path keys point at classes, so once they are canonical no class may vanish. */
			if (root->canon_pathkeys != NIL)
				elog(ERROR, "too late to merge equivalence classes");
			ec1->ec_members = list_concat(ec1->ec_members, ec2->ec_members);
			ec1->ec_member_summary = nullptr;
			ec1->ec_sources = list_concat(ec1->ec_sources, ec2->ec_sources);
			ec1->ec_derives = list_concat(ec1->ec_derives, ec2->ec_derives);
			ec1->ec_relids = bms_join(ec1->ec_relids, ec2->ec_relids);
			ec1->ec_has_const |= ec2->ec_has_const;
			ec1->ec_below_outer_join |= ec2->ec_below_outer_join;
			ec2->ec_merged_into = ec1;
			root->eq_classes = list_delete_ptr(root->eq_classes, ec2);
			ec2->ec_members = NIL;
			ec2->ec_member_summary = nullptr;
			ec2->ec_sources = NIL;
			ec2->ec_derives = NIL;
			ec2->ec_relids = nullptr;
		}
		ec1->ec_sources = lappend(ec1->ec_sources, restrictinfo);
		ec1->ec_below_outer_join |= below_outer_join;
		result_ec = ec1;
	}
	else if (ec1 != nullptr)
	{
		em2 = make_eclass_member(ec1, item2, item2_relids, item2_nullable_relids, false, item2_type);
		ec1->ec_sources = lappend(ec1->ec_sources, restrictinfo);
		ec1->ec_below_outer_join |= below_outer_join;
		result_ec = ec1;
	}
	else if (ec2 != nullptr)
	{
		em1 = make_eclass_member(ec2, item1, item1_relids, item1_nullable_relids, false, item1_type);
		ec2->ec_sources = lappend(ec2->ec_sources, restrictinfo);
		ec2->ec_below_outer_join |= below_outer_join;
		result_ec = ec2;
	}
	else
	{
		EquivalenceClass *ec = makeNode(EquivalenceClass);

		ec->ec_opfamilies = opfamilies;
		ec->ec_collation = collation;
		ec->ec_sources = lappend(NIL, restrictinfo);
		ec->ec_below_outer_join = below_outer_join;
		em1 = make_eclass_member(ec, item1, item1_relids, item1_nullable_relids, false, item1_type);
		em2 = make_eclass_member(ec, item2, item2_relids, item2_nullable_relids, false, item2_type);
		root->eq_classes = lappend(root->eq_classes, ec);
		result_ec = ec;
	}

	restrictinfo->left_equivalence_class = result_ec;
	restrictinfo->right_equivalence_class = result_ec;
	restrictinfo->left_em = em1;
	restrictinfo->right_em = em2;
	return true;
}

EquivalenceClass *
get_eclass_for_sort_expr(PlannerInfo *root, Expr *expr, Relids nullable_relids, List *opfamilies,
						 Oid opcintype, Oid collation, uint32 sortref, Relids rel, bool create_it)
{
	expr = canonicalize_ec_expression(expr, opcintype, collation);

	Relids		expr_relids = pull_varnos(reinterpret_cast<Node *>(expr));

	nullable_relids = bms_intersect(nullable_relids, expr_relids);

	const ListElement *lc1;

	foreach(lc1, root->eq_classes)
	{
		EquivalenceClass *cur_ec = static_cast<EquivalenceClass *>(lfirst(lc1));

		/* A volatile expression matches only the class made for its own sort reference. */
		if (cur_ec->ec_has_volatile && (sortref == 0 || sortref != cur_ec->ec_sortref))
			continue;
		if (collation != cur_ec->ec_collation || !equal(opfamilies, cur_ec->ec_opfamilies))
			continue;
		const ListElement *lc2;

		foreach(lc2, cur_ec->ec_members)
		{
			EquivalenceMember *cur_em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (cur_em->em_is_child && !bms_equal(cur_em->em_relids, rel))
				continue;
			if (cur_ec->ec_below_outer_join && cur_em->em_is_const)
				continue;
			if (opcintype == cur_em->em_datatype && equal(expr, cur_em->em_expr))
				return cur_ec;
		}
	}

	if (!create_it)
		return nullptr;

	/* Sort-expression classes are found again by later join-search trials. */
	MemoryContext oldcontext = SwitchToMemoryContext(root->planner_context);
	EquivalenceClass *newec = makeNode(EquivalenceClass);

	newec->ec_opfamilies = list_copy(opfamilies);
	newec->ec_collation = collation;
	newec->ec_has_volatile = contain_volatile_functions(reinterpret_cast<Node *>(expr));
	newec->ec_sortref = sortref;
	if (newec->ec_has_volatile && sortref == 0)
		elog(ERROR, "volatile EquivalenceClass has no sortref");

	EquivalenceMember *newem = make_eclass_member(newec, static_cast<Expr *>(copyObject(expr)),
												  expr_relids, nullable_relids, false, opcintype);

	/* Such a "constant" is not one value for every row, so it must not drop the key. */
	if (newec->ec_has_const)
	{
		if (newec->ec_has_volatile || expression_returns_set(reinterpret_cast<Node *>(expr)) ||
			contain_agg_clause(reinterpret_cast<Node *>(expr)) ||
			contain_window_function(reinterpret_cast<Node *>(expr)))
		{
			newec->ec_has_const = false;
			newem->em_is_const = false;
		}
	}
	root->eq_classes = lappend(root->eq_classes, newec);
	SwitchToMemoryContext(oldcontext);
	return newec;
}

void
generate_base_implied_equalities(PlannerInfo *root)
{
	const ListElement *lc;

	foreach(lc, root->eq_classes)
	{
		EquivalenceClass *ec = static_cast<EquivalenceClass *>(lfirst(lc));

		if (length(ec->ec_members) <= 1)
			continue;
		if (ec->ec_has_const)
			derive_const_equalities(root, ec);
		else
			derive_non_const_equalities(root, ec);
		if (ec->ec_broken)
			requeue_ec_sources(root, ec);
	}

	for (int rti = 1; rti < root->base_rel_array_size; rti++)
	{
		RelOptInfo *brel = root->base_rel_array[rti];

		if (brel == nullptr)
			continue;
		brel->has_eclass_joins = has_relevant_eclass_joinclause(root, brel);
	}
}

List *
generate_join_implied_equalities(PlannerInfo *root, Relids join_relids, Relids outer_relids,
								 RelOptInfo *inner_rel)
{
	List	   *result = NIL;
	Relids		inner_relids = inner_rel->relids;
	Relids		nominal_inner_relids;
	Relids		nominal_join_relids;

	if (inner_rel->reloptkind == RELOPT_OTHER_MEMBER_REL)
	{
		nominal_inner_relids = find_childrel_top_parent(root, inner_rel)->relids;
		nominal_join_relids = bms_union(outer_relids, nominal_inner_relids);
	}
	else
	{
		nominal_inner_relids = inner_relids;
		nominal_join_relids = join_relids;
	}

	const ListElement *lc;

	foreach(lc, root->eq_classes)
	{
		EquivalenceClass *ec = static_cast<EquivalenceClass *>(lfirst(lc));
		List	   *sublist = NIL;

		if (ec->ec_has_const || length(ec->ec_members) <= 1)
			continue;
		if (!bms_overlap(ec->ec_relids, nominal_join_relids))
			continue;
		if (!ec->ec_broken)
			sublist = derive_join_equalities(root, ec, join_relids, outer_relids, inner_relids);
		if (ec->ec_broken)
			sublist = requeue_ec_join_sources(root, ec, nominal_join_relids, outer_relids,
											  nominal_inner_relids, inner_rel);
		result = list_concat(result, sublist);
	}
	return result;
}

void
reconsider_outer_join_clauses(PlannerInfo *root)
{
	bool		found;

	do
	{
		found = false;
		for (int side = 0; side < 3; side++)
		{
			List	  **clauses = side == 0 ? &root->left_join_clauses
				: side == 1 ? &root->right_join_clauses : &root->full_join_clauses;
			ListElement *prev = nullptr;
			ListElement *cell = list_head(*clauses);

			while (cell != nullptr)
			{
				RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(cell));
				ListElement *next = lnext(cell);
				const bool	pushed = side == 2 ? push_const_through_full_join(root, rinfo)
					: push_const_through_outer_join(root, rinfo, side == 0);

				if (pushed)
				{
					found = true;
					*clauses = list_delete_cell(*clauses, cell, prev);
					/* The join clause is implied by the derived ones: count it as neutral. */
					rinfo->norm_selec = 2.0;
					rinfo->outer_selec = 1.0;
					distribute_restrictinfo_to_rels(root, rinfo);
				}
				else
					prev = cell;
				cell = next;
			}
		}
	} while (found);

	for (List *clauses : {root->left_join_clauses, root->right_join_clauses, root->full_join_clauses})
	{
		const ListElement *lc;

		foreach(lc, clauses)
			distribute_restrictinfo_to_rels(root, static_cast<RestrictInfo *>(lfirst(lc)));
	}
}

/*
 * The members of the parent's classes, translated to one of its member
 * relations and added as child members, so that the member's paths can
 * use the parent's orderings and join equalities.
 */
void
add_child_rel_equivalences(PlannerInfo *root, AppendRelInfo *appinfo, RelOptInfo *parent_rel,
						   RelOptInfo *child_rel)
{
	const ListElement *lc1;

	foreach(lc1, root->eq_classes)
	{
		EquivalenceClass *cur_ec = static_cast<EquivalenceClass *>(lfirst(lc1));

		if (cur_ec->ec_has_volatile)
			continue;
		/* A plain base relation's parent only matters to classes that mention it. */
		if (parent_rel->reloptkind == RELOPT_BASEREL && !bms_is_subset(parent_rel->relids, cur_ec->ec_relids))
			continue;

		/*
		 * Members added below are at the end of the list and are not
		 * visited.  A parent that is itself a member of an append relation
		 * (an inheritance tree or a UNION ALL under a UNION ALL) has no
		 * member of its own: its expressions are the child members made for
		 * it, and those are what its own members translate.
		 */
		const bool	parent_is_member = parent_rel->reloptkind == RELOPT_OTHER_MEMBER_REL;
		const int	nmembers = list_length(cur_ec->ec_members);
		const ListElement *lc2 = list_head(cur_ec->ec_members);

		for (int i = 0; i < nmembers; i++, lc2 = lnext(lc2))
		{
			EquivalenceMember *cur_em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (cur_em->em_is_const || (cur_em->em_is_child && !parent_is_member))
				continue;
			if (!bms_overlap(cur_em->em_relids, parent_rel->relids))
				continue;

			Expr	   *child_expr = reinterpret_cast<Expr *>(
				adjust_appendrel_attrs(root, reinterpret_cast<Node *>(cur_em->em_expr), appinfo));
			Relids		new_relids = bms_add_members(bms_difference(cur_em->em_relids, parent_rel->relids),
													 child_rel->relids);
			Relids		new_nullable_relids = cur_em->em_nullable_relids;

			if (bms_overlap(new_nullable_relids, parent_rel->relids))
				new_nullable_relids = bms_add_members(bms_difference(new_nullable_relids, parent_rel->relids),
													  child_rel->relids);
			(void) make_eclass_member(cur_ec, child_expr, new_relids, new_nullable_relids, true,
									  cur_em->em_datatype);
		}
	}
}

void
mutate_eclass_expressions(PlannerInfo *root, Node *(*mutator)(Node *node, void *context), void *context,
						  bool include_child_exprs)
{
	const ListElement *lc1;

	foreach(lc1, root->eq_classes)
	{
		EquivalenceClass *cur_ec = static_cast<EquivalenceClass *>(lfirst(lc1));
		const ListElement *lc2;

		foreach(lc2, cur_ec->ec_members)
		{
			EquivalenceMember *cur_em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (cur_em->em_is_child && !include_child_exprs)
				continue;
			cur_em->em_expr = reinterpret_cast<Expr *>(mutator(reinterpret_cast<Node *>(cur_em->em_expr),
																	context));
		}
	}
}

List *
generate_implied_equalities_for_column(PlannerInfo *root, RelOptInfo *rel, ec_matches_callback_type callback,
									   void *callback_arg, Relids prohibited_rels)
{
	List	   *result = NIL;
	const bool	is_child_rel = rel->reloptkind == RELOPT_OTHER_MEMBER_REL;
	Relids		parent_relids = is_child_rel ? find_childrel_parents(root, rel) : nullptr;
	const ListElement *lc1;

	foreach(lc1, root->eq_classes)
	{
		EquivalenceClass *cur_ec = static_cast<EquivalenceClass *>(lfirst(lc1));

		if (cur_ec->ec_has_const || length(cur_ec->ec_members) <= 1)
			continue;
		if (!is_child_rel && !bms_is_subset(rel->relids, cur_ec->ec_relids))
			continue;

		EquivalenceMember *cur_em = nullptr;
		const ListElement *lc2;

		foreach(lc2, cur_ec->ec_members)
		{
			EquivalenceMember *em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (bms_equal(em->em_relids, rel->relids) && callback(root, rel, cur_ec, em, callback_arg))
			{
				cur_em = em;
				break;
			}
		}
		if (cur_em == nullptr)
			continue;

		foreach(lc2, cur_ec->ec_members)
		{
			EquivalenceMember *other_em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (other_em == cur_em || other_em->em_is_child || bms_overlap(other_em->em_relids, rel->relids) ||
				bms_overlap(other_em->em_relids, prohibited_rels) ||
				bms_overlap(other_em->em_relids, parent_relids))
				continue;
			const Oid	eq_op = select_equality_operator(cur_ec, cur_em->em_datatype, other_em->em_datatype);

			if (!OidIsValid(eq_op))
				continue;
			result = lappend(result, find_or_build_ec_join_clause(root, cur_ec, eq_op, cur_em, other_em, cur_ec));
		}
		if (result != NIL)
			break;
	}
	return result;
}

bool
have_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2)
{
	const ListElement *lc;

	foreach(lc, root->eq_classes)
	{
		EquivalenceClass *ec = static_cast<EquivalenceClass *>(lfirst(lc));

		if (length(ec->ec_members) <= 1)
			continue;
		if (bms_overlap(rel1->relids, ec->ec_relids) && bms_overlap(rel2->relids, ec->ec_relids))
			return true;
	}
	return false;
}

bool
has_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1)
{
	const ListElement *lc;

	foreach(lc, root->eq_classes)
	{
		EquivalenceClass *ec = static_cast<EquivalenceClass *>(lfirst(lc));

		if (length(ec->ec_members) <= 1)
			continue;
		if (bms_overlap(rel1->relids, ec->ec_relids) && !bms_is_subset(ec->ec_relids, rel1->relids))
			return true;
	}
	return false;
}

bool
eclass_useful_for_merging(PlannerInfo *root, EquivalenceClass *eclass, RelOptInfo *rel)
{
	if (eclass->ec_has_const || length(eclass->ec_members) <= 1)
		return false;

	Relids		relids = rel->reloptkind == RELOPT_OTHER_MEMBER_REL
		? find_childrel_top_parent(root, rel)->relids : rel->relids;

	if (bms_is_subset(eclass->ec_relids, relids))
		return false;

	/* some member outside the relation: with a relation per member, some relation outside it */
	const EcMemberSummary *summary = ec_member_summary(root, eclass);

	if (summary->one_relation_each)
		return !bms_is_subset(summary->member_relids, relids);
	for (int i = 0; i < summary->nmembers; i++)
	{
		if (!summary->members[i]->em_is_child && !member_overlaps(summary, i, relids))
			return true;
	}
	return false;
}

int
eclass_members_outside(PlannerInfo *root, EquivalenceClass *eclass, Relids relids)
{
	const EcMemberSummary *summary = ec_member_summary(root, eclass);

	if (summary->one_relation_each)
	{
		Relids		outside = bms_difference(summary->member_relids, relids);
		const int	count = bms_num_members(outside);

		bms_free(outside);
		return count;
	}

	int			count = 0;

	for (int i = 0; i < summary->nmembers; i++)
	{
		const EquivalenceMember *em = summary->members[i];

		if (!em->em_is_const && !em->em_is_child && !member_overlaps(summary, i, relids))
			count++;
	}
	return count;
}

bool
exprs_known_equal(PlannerInfo *root, Node *item1, Node *item2)
{
	const ListElement *lc;

	foreach(lc, root->eq_classes)
	{
		EquivalenceClass *ec = static_cast<EquivalenceClass *>(lfirst(lc));
		bool		item1member = false;
		bool		item2member = false;
		const ListElement *lc2;

		if (ec->ec_has_volatile)
			continue;
		foreach(lc2, ec->ec_members)
		{
			EquivalenceMember *em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (em->em_is_child)
				continue;
			if (equal(item1, em->em_expr))
				item1member = true;
			else if (equal(item2, em->em_expr))
				item2member = true;
			if (item1member && item2member)
				return true;
		}
	}
	return false;
}

/*
 * Every join clause generated from one equivalence class enforces the same
 * equality, so any one of them makes the others redundant.
 */
bool
is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist)
{
	EquivalenceClass *parent_ec = rinfo->parent_equivalence_class;
	const ListElement *lc;

	if (parent_ec == nullptr)
		return false;
	foreach(lc, clauselist)
	{
		RestrictInfo *otherrinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (otherrinfo->parent_equivalence_class == parent_ec)
			return true;
	}
	return false;
}
