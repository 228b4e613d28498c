/*
 * jointree_shape_support.h
 *	  What a planning run leaves of a level's join tree, as text: the
 *	  fixture puts a join search hook in place that writes down the
 *	  reshaped join tree, the special joins and the relations left to join,
 *	  and then stops the run; a run with one relation left is shown by the
 *	  relations its plan scans.
 */
#ifndef VQ_JOINTREE_SHAPE_SUPPORT_H
#define VQ_JOINTREE_SHAPE_SUPPORT_H

#include "vq_analysis_harness.h"

#include <string>

#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/paths.h"
#include "utils/elog.h"

namespace vq_jointree_shape
{

inline std::string recorded;

inline const char *
join_type_name(JoinType jointype)
{
	static const char *const kNames[] = {"INNER", "LEFT", "FULL", "RIGHT", "SEMI", "ANTI"};

	return jointype >= JOIN_INNER && jointype <= JOIN_ANTI ? kNames[jointype] : "?";
}

inline std::string
rel_name(List *rtable, int rtindex)
{
	return static_cast<RangeTblEntry *>(list_nth(rtable, rtindex - 1))->eref->aliasname;
}

inline std::string
relids_text(List *rtable, Relids relids)
{
	std::string out;
	Relids		copy = bms_copy(relids);
	int			x;

	while ((x = bms_first_member(copy)) >= 0)
		out += (out.empty() ? "" : ",") + rel_name(rtable, x);
	return out;
}

/* {a, LEFT(b c)}: from-lists in braces, joins by type with their inputs in order. */
inline std::string
jointree_text(List *rtable, Node *jtnode)
{
	if (jtnode == nullptr)
		return "-";
	if (IsA(jtnode, RangeTblRef))
		return rel_name(rtable, reinterpret_cast<RangeTblRef *>(jtnode)->rtindex);
	if (IsA(jtnode, FromExpr))
	{
		std::string out = "{";
		ListElement *l;

		foreach(l, reinterpret_cast<FromExpr *>(jtnode)->fromlist)
			out += (out.size() > 1 ? ", " : "") + jointree_text(rtable, static_cast<Node *>(lfirst(l)));
		return out + "}";
	}
	JoinExpr   *j = reinterpret_cast<JoinExpr *>(jtnode);
	std::string out = std::string(join_type_name(j->jointype)) + "(" + jointree_text(rtable, j->larg) + " " +
		jointree_text(rtable, j->rarg) + ")";

	/* the join's range-table entry must say the same */
	if (j->rtindex != 0 &&
		static_cast<RangeTblEntry *>(list_nth(rtable, j->rtindex - 1))->jointype != j->jointype)
		out += "!rte";
	return out;
}

/* Writes down the level's state and stops the planning run. */
inline RelOptInfo *
record_and_stop(PlannerInfo *root, int levels_needed, List *initial_rels)
{
	List	   *rtable = root->parse->rtable;
	std::string out = jointree_text(rtable, reinterpret_cast<Node *>(root->parse->jointree));
	ListElement *l;

	foreach(l, root->join_info_list)
	{
		SpecialJoinInfo *sj = static_cast<SpecialJoinInfo *>(lfirst(l));

		out += std::string(" ") + join_type_name(sj->jointype) + "[" + relids_text(rtable, sj->min_lefthand) +
			"|" + relids_text(rtable, sj->min_righthand) + "]";
	}
	out += " joining " + std::to_string(levels_needed) + ":";
	foreach(l, initial_rels)
		out += " " + relids_text(rtable, static_cast<RelOptInfo *>(lfirst(l))->relids);
	recorded = out;
	elog(ERROR, "join search stopped by the test");
	return nullptr;
}

/* The relations the plan scans, in plan order (for runs that needed no join). */
inline void
scans_text(PlannedStmt *stmt, Plan *plan, std::string *out)
{
	if (plan == nullptr)
		return;
	switch (nodeTag(plan))
	{
		case T_SeqScan:
		case T_IndexScan:
		case T_IndexOnlyScan:
		case T_BitmapHeapScan:
			*out += (out->empty() ? "" : " ") +
				rel_name(stmt->rtable, static_cast<int>(reinterpret_cast<Scan *>(plan)->scanrelid));
			break;
		default:
			break;
	}
	scans_text(stmt, plan->lefttree, out);
	scans_text(stmt, plan->righttree, out);
}

}								/* namespace vq_jointree_shape */

/* The harness with the recording join search hook in place. */
class VqJointreeShapeTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		saved_hook_ = join_search_hook;
		join_search_hook = vq_jointree_shape::record_and_stop;
	}

	void TearDown() override
	{
		join_search_hook = saved_hook_;
		VqAnalysisTest::TearDown();
	}

	/* The recorded state of a run that had to join, or "scans " and the scanned relations. */
	std::string shape(const char *sql)
	{
		vq_jointree_shape::recorded.clear();
		std::string planned = plan_statement(sql, [](PlannedStmt *stmt) {
			std::string out;

			vq_jointree_shape::scans_text(stmt, stmt->planTree, &out);
			return "scans " + out;
		});

		return vq_jointree_shape::recorded.empty() ? planned : vq_jointree_shape::recorded;
	}

	/* Tables a, b and c, each (k int4, v int4). */
	void		make_kv_tables()
	{
		for (const char *name : {"a", "b", "c"})
			make_table(name, {{"k", type_oid::int4}, {"v", type_oid::int4}});
	}

	void		expect_shapes(const std::vector<VqAnalysisCase> &cases)
	{
		for (const VqAnalysisCase &c : cases)
			EXPECT_EQ(shape(c.sql), c.expected) << c.sql;
	}

private:
	join_search_hook_type saved_hook_ = nullptr;
};

#endif							/* VQ_JOINTREE_SHAPE_SUPPORT_H */
