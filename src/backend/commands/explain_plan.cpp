/*
 * explain_plan.cpp
 *	  EXPLAIN's description of a started plan-state tree: a first pass
 *	  collects the relations the description names (so that each gets one
 *	  short unique display name), then one walk writes every node, its
 *	  head, costs, actual figures, conditions and children through the
 *	  format writers of explain.cpp.
 *
 * What a node kind shows is data: the kind table below gives its names and
 * the kind of its head, and the detail table the conditions it lists in
 * order.  Expressions are written back as SQL by the deparser in the
 * context of the node and its ancestors.
 */
#include "vortaq.h"

#include "commands/explain.h"

#include "commands/trigger.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeAppend.h"
#include "executor/nodeBitmapAnd.h"
#include "executor/nodeHash.h"
#include "executor/nodeIndexonlyscan.h"
#include "executor/nodeMergeAppend.h"
#include "executor/nodeModifyTable.h"
#include "executor/nodeSort.h"
#include "executor/nodeSubqueryscan.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plankinds.h"
#include "nodes/plannodes.h"
#include "parser/parse_relation.h"
#include "port/vq_snprintf.h"
#include "tcop/querydesc.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/tuplesort.h"

namespace
{

/* What follows the name on a node's head line. */
enum class NodeHead
{
	none,
	scan_target,			/* " on <relation>" */
	index_scan,				/* index details, then the scan target */
	bitmap_index,			/* " on <index>" */
	modify_target,			/* the first result relation */
	join,					/* the join type */
	set_op,					/* the command */
};

/* Which conditions a kind lists, in order (see describe_details). */
enum class NodeDetails
{
	none,
	index_scan,
	index_only_scan,
	bitmap_index_scan,
	bitmap_heap_scan,
	scan_filter,
	tid_scan,
	function_scan,
	foreign_scan,
	nest_loop,
	merge_join,
	hash_join,
	upper_filter,
	result,
	sort,
	merge_append,
	hash,
};

// One row per plan kind, filled from the shared kind list. text_name is read for the kinds that
// node_text_name() does not handle itself; ModifyTable, Agg and SetOp get their text from their
// operation or strategy instead.
struct NodeKindRow
{
	NodeTag		tag;
	const char *text_name;		/* null: chosen by the node's operation or strategy */
	const char *node_type;
	NodeHead	head;
	NodeDetails details;
	// ExplainCollectRelations() casts the plan to Scan and reads scanrelid when this is set, so it
	// may be true only for kinds whose plan node starts with a Scan.
	bool		collected;		/* the scanned relation is named */
	// Must agree with the switch in member_states(): a kind flagged here but absent there opens a
	// "Plans" group with no members in it, and a kind present there but not flagged is collected
	// yet its members are not written.
	bool		has_members;	/* member plans, or a sub-plan, are children */
	bool		shows_output;	/* VERBOSE writes its output list */
};

// The table is generated from VQ_PLAN_KINDS, so a kind added to that list gets its row here
// without further work. Its Head and Details words must be enumerators of NodeHead and
// NodeDetails, or the expansion does not compile. The Fetch, Projects and Materializes columns are
// dropped here.
constexpr NodeKindRow kind_rows[] = {
#define VQ_EXPLAIN_ROW(Kind, Fetch, Projects, Materializes, TextName, NodeType, Head, Details, Relation, Members, \
					   Output) \
	{T_##Kind, TextName, NodeType, NodeHead::Head, NodeDetails::Details, VQ_PLAN_BOOL(Relation), \
	 VQ_PLAN_BOOL(Members), VQ_PLAN_BOOL(Output)},
	VQ_PLAN_KINDS(VQ_EXPLAIN_ROW)
#undef VQ_EXPLAIN_ROW
};

// The fallback for a tag that has no row. It claims no relation, head, conditions or members,
// because each of these would cast the plan to a type it may not have; the target list belongs to
// every Plan, so VERBOSE can still write it.
const NodeKindRow unknown_kind = {T_Invalid, "???", "???", NodeHead::none, NodeDetails::none, false, false, true};

// Finds the row by a linear search on the node tag. The result refers to static storage, so
// callers can hold it across the recursion into children.
const NodeKindRow &
kind_row(const Plan *plan)
{
	for (const auto &row : kind_rows)
		if (row.tag == nodeTag(plan))
			return row;
	return unknown_kind;
}

/* The text of a code, or "???" for a number outside the table. */
template <size_t N>
const char *
code_text(const char *const (&texts)[N], int code)
{
	return code >= 0 && static_cast<size_t>(code) < N ? texts[code] : "???";
}

// This table and the ones below are indexed by the numeric value of the plan's code, so their
// order must follow the order of the matching enum.
constexpr const char *join_type_texts[] = {"Inner", "Left", "Full", "Right", "Semi", "Anti"};
constexpr const char *setop_cmd_texts[] = {"Intersect", "Intersect All", "Except", "Except All"};
constexpr const char *agg_strategy_texts[] = {"Plain", "Sorted", "Hashed"};
// Runs parallel to agg_strategy_texts. node_text_name() checks the code against a literal 3 before
// indexing, so a new strategy needs an entry in both tables and a larger bound there.
constexpr const char *agg_text_names[] = {"Aggregate", "GroupAggregate", "HashAggregate"};
constexpr const char *setop_strategy_texts[] = {"Sorted", "Hashed"};
constexpr const char *setop_text_names[] = {"SetOp", "HashSetOp"};
constexpr const char *modify_operation_texts[] = {nullptr, nullptr, "Update", "Insert", "Delete"};

const char *
scan_direction_text(ScanDirection dir)
{
	switch (dir)
	{
		case BackwardScanDirection:
			return "Backward";
		case NoMovementScanDirection:
			return "NoMovement";
		case ForwardScanDirection:
			return "Forward";
	}
	// Reached for a value that is none of the three enumerators. The switch has no default, which
	// lets a compiler warn when an enumerator is added.
	return "???";
}

/* The state arrays of a node's member plans, or of a SubqueryScan's sub-plan. */
List *
member_states(PlanState *planstate)
{
	// Each kind keeps its members in its own struct, so the tag decides the cast. The cases set
	// just an array and a count, and one loop below turns them into a list in array order; other
	// kinds end with count 0 and return NIL.
	PlanState **children = nullptr;
	int32		count = 0;

	switch (nodeTag(planstate->plan))
	{
		case T_ModifyTable:
			children = reinterpret_cast<ModifyTableExec *>(planstate)->subplans;
			count = reinterpret_cast<ModifyTableExec *>(planstate)->subplan_count;
			break;
		case T_Append:
			children = reinterpret_cast<AppendExec *>(planstate)->children;
			count = reinterpret_cast<AppendExec *>(planstate)->child_count;
			break;
		case T_MergeAppend:
			children = reinterpret_cast<MergeAppendExec *>(planstate)->children;
			count = reinterpret_cast<MergeAppendExec *>(planstate)->child_count;
			break;
		case T_BitmapAnd:
		case T_BitmapOr:
			children = reinterpret_cast<VqBitmapSetHead *>(planstate)->bitmapplans;
			count = reinterpret_cast<VqBitmapSetHead *>(planstate)->bitmapplan_count;
			break;
		case T_SubqueryScan:
			// A SubqueryScan has a single pointer, not an array. Its address serves as an array of
			// one element, and the count drops to 0 when the pointer is null so that no null state
			// enters the list.
			children = &reinterpret_cast<SubqueryScanExec *>(planstate)->subplan;
			count = children[0] != nullptr ? 1 : 0;
			break;
		default:
			break;
	}

	List	   *result = NIL;

	for (int32 i = 0; i < count; i++)
		result = lappend(result, children[i]);
	return result;
}

/* The plan state behind an init plan or sub-plan of a node. */
PlanState *
subplan_plan_state(Node *subplan_state)
{
	// The result can be null; the callers test for that and skip the entry in both passes.
	return reinterpret_cast<SubPlanExec *>(subplan_state)->planstate;
}

const char *
subplan_name(Node *subplan_state)
{
	return reinterpret_cast<SubPlanExec *>(subplan_state)->subplan->plan_name;
}

/* ---------- the collection pass ---------- */

void
ExplainCollectRelations(PlanState *planstate, Bitmapset **rels_used)
{
	// The walk goes through init plans, outer, inner, members and sub-plans, as
	// describe_children() does. A child kind added to one walk must be added to the other, or a
	// relation could be written without having been put into rels_used.
	Plan	   *plan = planstate->plan;
	const NodeKindRow &row = kind_row(plan);

	// The set holds 1-based range-table indexes, the same numbers that scanrelid carries. For
	// ModifyTable the first result relation is enough, since describe_head() names no other.
	if (row.collected)
		*rels_used = bms_add_member(*rels_used, static_cast<int>(reinterpret_cast<Scan *>(plan)->scanrelid));
	else if (IsA(plan, ModifyTable))
		*rels_used = bms_add_member(*rels_used,
									list_nth_int(reinterpret_cast<ModifyTable *>(plan)->resultRelations, 0));

	ListElement *l;

	foreach(l, planstate->init_plans)
		if (PlanState *child = subplan_plan_state(static_cast<Node *>(lfirst(l))))
			ExplainCollectRelations(child, rels_used);
	if (planstate->outer_child != nullptr)
		ExplainCollectRelations(planstate->outer_child, rels_used);
	if (planstate->inner_child != nullptr)
		ExplainCollectRelations(planstate->inner_child, rels_used);
	// member_states() returns NIL for a kind without members, so no test of has_members is needed
	// before the loop.
	foreach(l, member_states(planstate))
		ExplainCollectRelations(static_cast<PlanState *>(lfirst(l)), rels_used);
	foreach(l, planstate->sub_plans)
		if (PlanState *child = subplan_plan_state(static_cast<Node *>(lfirst(l))))
			ExplainCollectRelations(child, rels_used);
}

/* ---------- heads ---------- */

void
ExplainRelationTarget(Plan *plan, uint32 rti, ExplainContext *es)
{
	// rti counts from 1 and list_nth() from 0, so rti 3 reads element 2. rtable_names runs
	// parallel to range_table, which is why the same position serves both lists.
	auto	   *rte = static_cast<RangeTblEntry *>(list_nth(es->range_table, static_cast<int>(rti) - 1));
	const char *refname = static_cast<const char *>(list_nth(es->rtable_names, static_cast<int>(rti) - 1));

	// An entry can have no chosen display name; its own alias from the range table then stands in,
	// so refname is non-null for the comparison and the "Alias" property below.
	if (refname == nullptr)
		refname = rte->eref->aliasname;

	// These stay null for kinds that the switch does not list. Text then shows the alias alone,
	// and the structured formats write just "Alias".
	const char *objectname = nullptr;
	const char *objecttag = nullptr;
	char	   *nspname = nullptr;

	switch (nodeTag(plan))
	{
		case T_SeqScan:
		case T_IndexScan:
		case T_IndexOnlyScan:
		case T_BitmapHeapScan:
		case T_TidScan:
		case T_ForeignScan:
		case T_ModifyTable:
			objectname = get_rel_name(rte->relid);
			if (es->verbose)
				nspname = get_namespace_name(get_rel_namespace(rte->relid));
			objecttag = "Relation Name";
			break;
		case T_FunctionScan:
		{
			Node	   *funcexpr = reinterpret_cast<FunctionScan *>(plan)->funcexpr;

			// Only a FuncExpr carries a function OID to look up. For another expression objectname
			// stays null, so the text shows the alias and "Function Name" is left out, although
			// objecttag is set.
			if (funcexpr != nullptr && IsA(funcexpr, FuncExpr))
			{
				Oid			funcid = reinterpret_cast<FuncExpr *>(funcexpr)->funcid;

				objectname = get_func_name(funcid);
				if (es->verbose)
					nspname = get_namespace_name(get_func_namespace(funcid));
			}
			objecttag = "Function Name";
			break;
		}
		case T_CteScan:
		case T_WorkTableScan:
			objectname = rte->ctename;
			objecttag = "CTE Name";
			break;
		default:
			break;
	}

	if (es->format == ExplainFormat::text)
	{
		appendStringInfoString(es->str, " on");
		if (nspname != nullptr)
			appendStringInfo(es->str, " %s.%s", quote_identifier(nspname), quote_identifier(objectname));
		else if (objectname != nullptr)
			appendStringInfo(es->str, " %s", quote_identifier(objectname));
		// The alias is added when it tells the reader something new. A table orders with alias o
		// gives " on orders o", and without an alias " on orders"; with VERBOSE and schema public
		// the first becomes " on public.orders o". With no object name the alias is the only name
		// there is.
		if (objectname == nullptr || strcmp(refname, objectname) != 0)
			appendStringInfo(es->str, " %s", quote_identifier(refname));
		return;
	}
	if (objecttag != nullptr && objectname != nullptr)
		ExplainPropertyText(objecttag, objectname, es);
	if (nspname != nullptr)
		ExplainPropertyText("Schema", nspname, es);
	ExplainPropertyText("Alias", refname, es);
}

void
ExplainIndexDetails(Oid indexid, ScanDirection dir, ExplainContext *es)
{
	// The name comes back ready to print, already quoted where that is needed, so it must not go
	// through quote_identifier() again.
	const char *indexname = explain_get_index_name(indexid);

	if (es->format == ExplainFormat::text)
	{
		// Text mentions just the unusual direction, as in " Backward using orders_pkey"; the
		// structured formats below write the direction in each case.
		if (dir == BackwardScanDirection)
			appendStringInfoString(es->str, " Backward");
		appendStringInfo(es->str, " using %s", indexname);
		return;
	}
	ExplainPropertyText("Scan Direction", scan_direction_text(dir), es);
	ExplainPropertyText("Index Name", indexname, es);
}

void
describe_head(PlanState *planstate, const NodeKindRow &row, ExplainContext *es)
{
	Plan	   *plan = planstate->plan;

	// In text this continues the line that ExplainPlanNode() has begun with the node's name, so
	// the cases append fragments with a leading space and no newline. The costs and actual figures
	// still follow on the same line.
	switch (row.head)
	{
		case NodeHead::none:
			break;
		case NodeHead::index_scan:
			// Two plan structs share this head, and indexid and indexorderdir need not lie at the
			// same offset in them, so the tag picks the cast. Another kind given
			// NodeHead::index_scan would be read as an IndexOnlyScan and needs its own branch
			// first.
			if (IsA(plan, IndexScan))
				ExplainIndexDetails(reinterpret_cast<IndexScan *>(plan)->indexid,
									reinterpret_cast<IndexScan *>(plan)->indexorderdir, es);
			else
				ExplainIndexDetails(reinterpret_cast<IndexOnlyScan *>(plan)->indexid,
									reinterpret_cast<IndexOnlyScan *>(plan)->indexorderdir, es);
			ExplainRelationTarget(plan, reinterpret_cast<Scan *>(plan)->scanrelid, es);
			break;
		case NodeHead::scan_target:
			ExplainRelationTarget(plan, reinterpret_cast<Scan *>(plan)->scanrelid, es);
			break;
		case NodeHead::bitmap_index:
		{
			const char *indexname = explain_get_index_name(reinterpret_cast<BitmapIndexScan *>(plan)->indexid);

			if (es->format == ExplainFormat::text)
				appendStringInfo(es->str, " on %s", indexname);
			else
				ExplainPropertyText("Index Name", indexname, es);
			break;
		}
		// Must name the same relation that ExplainCollectRelations() put into the set: the first
		// of resultRelations, which therefore may not be empty.
		case NodeHead::modify_target:
			ExplainRelationTarget(plan,
								  static_cast<uint32>(list_nth_int(reinterpret_cast<ModifyTable *>(plan)->resultRelations, 0)),
								  es);
			break;
		case NodeHead::join:
		{
			const auto *join = reinterpret_cast<Join *>(plan);
			const char *jointype = code_text(join_type_texts, join->jointype);

			// In text the join type completes the node's name. A left join adds " Left Join", an
			// inner merge or hash join adds " Join", and an inner nested loop adds nothing. The
			// structured formats write the type for inner joins too.
			if (es->format != ExplainFormat::text)
				ExplainPropertyText("Join Type", jointype, es);
			else if (join->jointype != JOIN_INNER)
				appendStringInfo(es->str, " %s Join", jointype);
			else if (!IsA(plan, NestLoop))
				appendStringInfoString(es->str, " Join");
			break;
		}
		case NodeHead::set_op:
		{
			const char *cmd = code_text(setop_cmd_texts, reinterpret_cast<SetOp *>(plan)->cmd);

			if (es->format == ExplainFormat::text)
				appendStringInfo(es->str, " %s", cmd);
			else
				ExplainPropertyText("Command", cmd, es);
			break;
		}
	}
}

/* ---------- figures ---------- */

void
describe_costs(const Plan *plan, ExplainContext *es)
{
	if (!es->costs)
		return;
	if (es->format == ExplainFormat::text)
	{
		// Two spaces set the first group of figures off from the head, for example "
		// (cost=0.00..35.50 rows=2550 width=4)". The actual figures that may follow bring one
		// space of their own.
		appendStringInfo(es->str, "  (cost=%.2f..%.2f rows=%.0f width=%d)", plan->startup_cost, plan->total_cost,
						 plan->plan_rows, plan->plan_width);
		return;
	}
	ExplainPropertyFloat("Startup Cost", plan->startup_cost, 2, es);
	ExplainPropertyFloat("Total Cost", plan->total_cost, 2, es);
	ExplainPropertyFloat("Plan Rows", plan->plan_rows, 0, es);
	ExplainPropertyInteger("Plan Width", plan->plan_width, es);
}

void
describe_actuals(PlanState *planstate, ExplainContext *es)
{
	NodeInstrumentation *instr = planstate->instrument;

	// Folds the cycle still in progress into the totals. This has to come before any figure is
	// read, here and in show_removed_rows() and describe_buffers(), which ExplainPlanNode() calls
	// later for the same node.
	if (instr != nullptr)
		InstrEndLoop(instr);
	if (!es->analyze || instr == nullptr)
		return;

	// The counters are totals over all loops, while the output shows averages per loop. With 0.030
	// s and 30 rows in 3 loops it writes 10.000 ms and 10 rows. A node that did not run has 0
	// loops, and ran keeps the divisions away from that.
	const double nloops = instr->loops;
	const bool	ran = nloops > 0;
	const double startup_ms = ran ? 1000.0 * instr->startup_total / nloops : 0.0;
	const double total_ms = ran ? 1000.0 * instr->time_total / nloops : 0.0;
	const double rows = ran ? instr->rows_total / nloops : 0.0;

	if (es->format == ExplainFormat::text)
	{
		// Text says outright that the node did not run; the structured formats keep their fixed
		// set of properties and write zeros, from which "Actual Loops" 0 tells the same.
		if (!ran)
			appendStringInfoString(es->str, " (never executed)");
		else if (es->timing)
			appendStringInfo(es->str, " (actual time=%.3f..%.3f rows=%.0f loops=%.0f)", startup_ms, total_ms, rows,
							 nloops);
		else
			appendStringInfo(es->str, " (actual rows=%.0f loops=%.0f)", rows, nloops);
		return;
	}
	if (es->timing)
	{
		ExplainPropertyFloat("Actual Startup Time", startup_ms, 3, es);
		ExplainPropertyFloat("Actual Total Time", total_ms, 3, es);
	}
	ExplainPropertyFloat("Actual Rows", rows, 0, es);
	ExplainPropertyFloat("Actual Loops", nloops, 0, es);
}

/* One part of a text buffer line: " name" and its positive counts, a comma before it when not the first. */
void
append_buffer_part(StringInfo str, bool *first, const char *part, const char *const *labels, const int32 *counts,
				   int n)
{
	// labels and counts are parallel arrays of n entries. A part whose counts are all zero leaves
	// both the string and *first untouched, so *first still being true after all parts tells the
	// caller that the line is empty.
	bool		any = false;

	for (int i = 0; i < n; i++)
		any = any || counts[i] > 0;
	if (!any)
		return;
	// With shared hit 5 and read 2, no local blocks and temp read 3, the three calls build "
	// shared hit=5 read=2, temp read=3".
	if (!*first)
		appendStringInfoChar(str, ',');
	*first = false;
	appendStringInfo(str, " %s", part);
	for (int i = 0; i < n; i++)
		if (counts[i] > 0)
			appendStringInfo(str, " %s=%ld", labels[i], static_cast<long>(counts[i]));
}

void
describe_buffers(const BufferUsage *usage, ExplainContext *es)
{
	// The timers are turned into seconds and then milliseconds, the unit of the other times in the
	// output.
	const double read_ms = 1000.0 * instr_time_get_seconds(usage->blk_read_time);
	const double write_ms = 1000.0 * instr_time_get_seconds(usage->blk_write_time);

	if (es->format != ExplainFormat::text)
	{
		// The structured formats write each counter, zeros included, so that a program reading
		// them finds the same keys on every node.
		const struct
		{
			const char *label;
			int32		count;
		}			counts[] = {
			{"Shared Hit Blocks", usage->shared_blks_hit},
			{"Shared Read Blocks", usage->shared_blks_read},
			{"Shared Dirtied Blocks", usage->shared_blks_dirtied},
			{"Shared Written Blocks", usage->shared_blks_written},
			{"Local Hit Blocks", usage->local_blks_hit},
			{"Local Read Blocks", usage->local_blks_read},
			{"Local Dirtied Blocks", usage->local_blks_dirtied},
			{"Local Written Blocks", usage->local_blks_written},
			{"Temp Read Blocks", usage->temp_blks_read},
			{"Temp Written Blocks", usage->temp_blks_written},
		};

		for (const auto &c : counts)
			ExplainPropertyLong(c.label, c.count, es);
		ExplainPropertyFloat("I/O Read Time", read_ms, 3, es);
		ExplainPropertyFloat("I/O Write Time", write_ms, 3, es);
		return;
	}

	static const char *const block_labels[] = {"hit", "read", "dirtied", "written"};
	static const char *const temp_labels[] = {"read", "written"};
	// The order of the counts must match block_labels, and that of temp below must match
	// temp_labels, because append_buffer_part() pairs them by position.
	const int32 shared[] = {usage->shared_blks_hit, usage->shared_blks_read, usage->shared_blks_dirtied,
		usage->shared_blks_written};
	const int32 local[] = {usage->local_blks_hit, usage->local_blks_read, usage->local_blks_dirtied,
		usage->local_blks_written};
	const int32 temp[] = {usage->temp_blks_read, usage->temp_blks_written};
	StringInfoData line;
	bool		first = true;

	initStringInfo(&line);
	append_buffer_part(&line, &first, "shared", block_labels, shared, 4);
	append_buffer_part(&line, &first, "local", block_labels, local, 4);
	append_buffer_part(&line, &first, "temp", temp_labels, temp, 2);
	// At least one part was written. The parts were gathered in a separate buffer because the
	// indentation and the "Buffers:" word must not appear when there is nothing to follow them.
	if (!first)
	{
		appendStringInfoSpaces(es->str, es->indent * 2);
		appendStringInfo(es->str, "Buffers:%s\n", line.data);
	}
	// Independent of the line above. Both times are zero when no I/O time was recorded, and the
	// line is then left out.
	if (read_ms != 0 || write_ms != 0)
	{
		appendStringInfoSpaces(es->str, es->indent * 2);
		appendStringInfoString(es->str, "I/O Timings:");
		if (read_ms != 0)
			appendStringInfo(es->str, " read=%0.3f", read_ms);
		if (write_ms != 0)
			appendStringInfo(es->str, " write=%0.3f", write_ms);
		appendStringInfoChar(es->str, '\n');
	}
	pfree(line.data);
}

/* ---------- details ---------- */

/* An expression as SQL, in the context of the node and its ancestors. */
char *
expression_text(Node *node, PlanState *planstate, List *ancestors, bool useprefix, bool showimplicit,
				ExplainContext *es)
{
	// The deparse context is one for the whole statement, so it is aimed at this node and its
	// ancestors before each expression. Reusing the context from an earlier node could resolve
	// column references against the wrong plan.
	List	   *context = set_deparse_context_planstate(es->deparse_context, planstate, ancestors);

	return deparse_expression(node, context, useprefix, showimplicit);
}

void
show_expression_text(Node *node, const char *qlabel, PlanState *planstate, List *ancestors, bool useprefix,
					 ExplainContext *es)
{
	ExplainPropertyText(qlabel, expression_text(node, planstate, ancestors, useprefix, false, es), es);
}

/* A condition list, an implicit AND; nothing for an empty one.  True when it was written. */
bool
show_qual_list(List *qual, const char *qlabel, PlanState *planstate, List *ancestors, bool useprefix,
			   ExplainContext *es)
{
	// The false return matters to show_condition(), which must not report removed rows for a
	// condition that was not shown.
	if (qual == NIL)
		return false;

	// A single clause is deparsed as it stands. Several are wrapped in an AND expression made just
	// for display, so that two clauses come out as one text such as ((a > 1) AND (b < 5)); the
	// plan's own list is not changed.
	Node	   *node = list_length(qual) == 1 ? static_cast<Node *>(list_nth(qual, 0))
		: reinterpret_cast<Node *>(makeBoolExpr(AND_EXPR, qual, -1));

	show_expression_text(node, qlabel, planstate, ancestors, useprefix, es);
	return true;
}

void
show_removed_rows(const char *qlabel, int which, PlanState *planstate, ExplainContext *es)
{
	NodeInstrumentation *instr = planstate->instrument;

	if (!es->analyze || instr == nullptr)
		return;

	// The node keeps two counters, and which selects one: 1 for the first, any other number for
	// the second. What each counts depends on the node kind, so callers must pass the number that
	// fits; see the scan and join cases in describe_details().
	const double removed = which == 1 ? instr->removed_first : instr->removed_second;
	// An average per loop, like the actual rows: 900 removed rows in 3 loops show as 300. The loop
	// count is final because describe_actuals() has already ended the last cycle.
	const double value = instr->loops > 0 ? removed / instr->loops : 0.0;

	// Text leaves out a zero to stay short; the structured formats write it.
	if (value > 0 || es->format != ExplainFormat::text)
		ExplainPropertyFloat(qlabel, value, 0, es);
}

/* A condition and, when it exists, the rows it removed. */
void
show_condition(List *qual, const char *qlabel, const char *removed_label, int which, PlanState *planstate,
			   List *ancestors, bool useprefix, ExplainContext *es)
{
	// The order of the tests counts: the condition is written first, and only if there was one
	// does the removed-rows line follow.
	if (show_qual_list(qual, qlabel, planstate, ancestors, useprefix, es) && removed_label != nullptr)
		show_removed_rows(removed_label, which, planstate, es);
}

void
show_sort_keys_common(PlanState *planstate, int nkeys, const int16 *keycols, List *ancestors, ExplainContext *es)
{
	if (nkeys <= 0)
		return;

	// Column names get their relation as a prefix when more than one range-table entry could own
	// them, or when VERBOSE asks for full names.
	const bool	useprefix = list_length(es->range_table) > 1 || es->verbose;
	List	   *result = NIL;

	for (int i = 0; i < nkeys; i++)
	{
		// A key column is a resno in this node's own target list, not a list position, hence the
		// lookup by number.
		TargetEntry *target = get_tle_by_resno(planstate->plan->targetlist, keycols[i]);

		// elog(ERROR) does not return, so target is non-null from here on.
		if (target == nullptr)
			elog(ERROR, "no tlist entry for key %d", keycols[i]);
		// Implicit casts are written out here, unlike in conditions and output lists, because a
		// cast can change the ordering that the key stands for.
		result = lappend(result, expression_text(reinterpret_cast<Node *>(target->expr), planstate, ancestors,
												 useprefix, true, es));
	}
	ExplainPropertyList("Sort Key", result, es);
}

/* The sort method and the space it used, after an analysed run that still has its sort. */
void
show_sort_details(PlanState *planstate, ExplainContext *es)
{
	// The cast holds because just NodeDetails::sort leads here; the row of no other node type may
	// use that value.
	SortExec   *sortstate = reinterpret_cast<SortExec *>(planstate);

	// A node that never ran has nothing sorted, and a finished one may have released its sort. In
	// both cases there are no statistics to ask for.
	if (!es->analyze || !sortstate->sorted || sortstate->sort == nullptr)
		return;

	const char *sortMethod = nullptr;
	const char *spaceType = nullptr;
	long		spaceUsed = 0;

	tuplesort_get_stats(sortstate->sort, &sortMethod, &spaceType, &spaceUsed);
	if (es->format == ExplainFormat::text)
	{
		appendStringInfoSpaces(es->str, es->indent * 2);
		// With method "quicksort", space type "Memory" and 25 kB the line reads "Sort Method:
		// quicksort  Memory: 25kB". The space type serves as the label of the figure in text but
		// is a property of its own in the other formats.
		appendStringInfo(es->str, "Sort Method: %s  %s: %ldkB\n", sortMethod, spaceType, spaceUsed);
	}
	else
	{
		ExplainPropertyText("Sort Method", sortMethod, es);
		ExplainPropertyLong("Sort Space Used", spaceUsed, es);
		ExplainPropertyText("Sort Space Type", spaceType, es);
	}
}

/* The hash table's buckets, batches and peak memory, once the node ran. */
void
show_hash_details(HashExec *hashstate, ExplainContext *es)
{
	const BatchedHashTable *table = hashstate->table;

	// There is no test of es->analyze here: the presence of the table decides. It is null when the
	// hash was not built, as in a plain EXPLAIN.
	if (table == nullptr)
		return;

	// Rounds bytes up to whole kilobytes, so that 1 byte shows as 1 kB and 1025 bytes as 2 kB.
	const long	spacePeakKb = static_cast<long>((table->space_peak + 1023) / 1024);

	if (es->format != ExplainFormat::text)
	{
		ExplainPropertyLong("Hash Buckets", table->bucket_count, es);
		ExplainPropertyLong("Hash Batches", table->batch_count, es);
		ExplainPropertyLong("Original Hash Batches", table->batch_count_at_start, es);
		ExplainPropertyLong("Peak Memory Usage", spacePeakKb, es);
		return;
	}
	appendStringInfoSpaces(es->str, es->indent * 2);
	// The starting number of batches is mentioned when it changed during the run. A table that
	// began with 1 batch and ended with 4 shows "Batches: 4 (originally 1)".
	if (table->batch_count_at_start != table->batch_count)
		appendStringInfo(es->str, "Buckets: %d  Batches: %d (originally %d)  Memory Usage: %ldkB\n",
						 table->bucket_count, table->batch_count, table->batch_count_at_start, spacePeakKb);
	else
		appendStringInfo(es->str, "Buckets: %d  Batches: %d  Memory Usage: %ldkB\n", table->bucket_count,
						 table->batch_count, spacePeakKb);
}

void
show_output_list(PlanState *planstate, List *ancestors, ExplainContext *es)
{
	// Unlike the other prefix rules this one does not look at es->verbose. The list is written
	// under VERBOSE alone, so testing it would add the prefix to single-relation queries too.
	const bool	useprefix = list_length(es->range_table) > 1;
	List	   *result = NIL;
	ListElement *l;

	// Every target entry is listed, including those added for sorting or row identity that the
	// query's result does not show.
	foreach(l, planstate->plan->targetlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(l));

		result = lappend(result, expression_text(reinterpret_cast<Node *>(tle->expr), planstate, ancestors,
												 useprefix, false, es));
	}
	ExplainPropertyList("Output", result, es);
}

void
describe_details(PlanState *planstate, const NodeKindRow &row, List *ancestors, ExplainContext *es)
{
	Plan	   *plan = planstate->plan;
	// Two rules for qualifying columns. Joins and upper nodes can see several relations and use
	// prefix; a scan reads one relation, so scan_prefix leaves its columns bare even in a join
	// query, except for a SubqueryScan or under VERBOSE.
	const bool	prefix = list_length(es->range_table) > 1 || es->verbose;
	const bool	scan_prefix = IsA(plan, SubqueryScan) || es->verbose;

	switch (row.details)
	{
		case NodeDetails::none:
			break;
		case NodeDetails::index_scan:
		{
			auto	   *scan = reinterpret_cast<IndexScan *>(plan);

			// For the scans, counter 2 holds the rows dropped by rechecking the index condition
			// and counter 1 those dropped by the filter.
			show_condition(scan->indexqualorig, "Index Cond", "Rows Removed by Index Recheck", 2, planstate,
						   ancestors, scan_prefix, es);
			show_qual_list(scan->indexorderbyorig, "Order By", planstate, ancestors, scan_prefix, es);
			show_condition(plan->qual, "Filter", "Rows Removed by Filter", 1, planstate, ancestors, scan_prefix, es);
			break;
		}
		case NodeDetails::index_only_scan:
		{
			auto	   *scan = reinterpret_cast<IndexOnlyScan *>(plan);

			show_condition(scan->indexqual, "Index Cond", "Rows Removed by Index Recheck", 2, planstate, ancestors,
						   scan_prefix, es);
			show_qual_list(scan->indexorderby, "Order By", planstate, ancestors, scan_prefix, es);
			show_condition(plan->qual, "Filter", "Rows Removed by Filter", 1, planstate, ancestors, scan_prefix, es);
			// A total over all loops, not an average as the row figures are. Under ANALYZE it is
			// written even when it is 0.
			if (es->analyze)
				ExplainPropertyLong("Heap Fetches", reinterpret_cast<IndexOnlyScanExec *>(planstate)->heap_fetches, es);
			break;
		}
		case NodeDetails::bitmap_index_scan:
			// No removed-rows label here: this node yields a bitmap and not rows. The recheck
			// happens in the bitmap heap scan, which reports the count in its own case.
			show_qual_list(reinterpret_cast<BitmapIndexScan *>(plan)->indexqualorig, "Index Cond", planstate,
						   ancestors, scan_prefix, es);
			break;
		case NodeDetails::bitmap_heap_scan:
			show_condition(reinterpret_cast<BitmapHeapScan *>(plan)->bitmapqualorig, "Recheck Cond",
						   "Rows Removed by Index Recheck", 2, planstate, ancestors, scan_prefix, es);
			show_condition(plan->qual, "Filter", "Rows Removed by Filter", 1, planstate, ancestors, scan_prefix, es);
			break;
		case NodeDetails::scan_filter:
		case NodeDetails::foreign_scan:
			show_condition(plan->qual, "Filter", "Rows Removed by Filter", 1, planstate, ancestors, scan_prefix, es);
			break;
		case NodeDetails::tid_scan:
		{
			List	   *tidquals = reinterpret_cast<TidScan *>(plan)->tidquals;

			// The TID conditions are alternatives, while show_qual_list() joins a list with AND.
			// Several are therefore packed into one OR expression first, leaving a list of one
			// element that is printed as it is. A single condition needs no wrapping.
			if (list_length(tidquals) > 1)
				tidquals = lappend(NIL, makeBoolExpr(OR_EXPR, tidquals, -1));
			show_qual_list(tidquals, "TID Cond", planstate, ancestors, scan_prefix, es);
			show_condition(plan->qual, "Filter", "Rows Removed by Filter", 1, planstate, ancestors, scan_prefix, es);
			break;
		}
		case NodeDetails::function_scan:
			if (es->verbose)
				show_expression_text(reinterpret_cast<FunctionScan *>(plan)->funcexpr, "Function Call", planstate,
									 ancestors, es->verbose, es);
			show_condition(plan->qual, "Filter", "Rows Removed by Filter", 1, planstate, ancestors, scan_prefix, es);
			break;
		case NodeDetails::nest_loop:
		case NodeDetails::merge_join:
		case NodeDetails::hash_join:
			// The merge and hash conditions have no removed-rows count, since they decide which
			// rows meet at all. A nested loop has no such condition and starts with the join
			// filter.
			if (row.details == NodeDetails::merge_join)
				show_qual_list(reinterpret_cast<MergeJoin *>(plan)->mergeclauses, "Merge Cond", planstate, ancestors,
							   prefix, es);
			else if (row.details == NodeDetails::hash_join)
				show_qual_list(reinterpret_cast<HashJoin *>(plan)->hashclauses, "Hash Cond", planstate, ancestors,
							   prefix, es);
			// The counters are used differently from the scans: in a join, counter 1 belongs to
			// the join filter and counter 2 to the filter applied after it. Swapping the numbers
			// would credit rows to the wrong condition.
			show_condition(reinterpret_cast<Join *>(plan)->joinqual, "Join Filter", "Rows Removed by Join Filter", 1,
						   planstate, ancestors, prefix, es);
			show_condition(plan->qual, "Filter", "Rows Removed by Filter", 2, planstate, ancestors, prefix, es);
			break;
		case NodeDetails::upper_filter:
			show_condition(plan->qual, "Filter", "Rows Removed by Filter", 1, planstate, ancestors, prefix, es);
			break;
		case NodeDetails::result:
		{
			Node	   *constqual = reinterpret_cast<Result *>(plan)->resconstantqual;

			// The constant condition may be an implicit-AND list or a bare expression; the latter
			// is put into a list of one so that show_qual_list() can take both. It gates the node
			// as a whole, so there is no count of removed rows.
			if (constqual != nullptr)
				show_qual_list(IsA(constqual, List) ? reinterpret_cast<List *>(constqual) : lappend(NIL, constqual),
							   "One-Time Filter", planstate, ancestors, prefix, es);
			show_condition(plan->qual, "Filter", "Rows Removed by Filter", 1, planstate, ancestors, prefix, es);
			break;
		}
		case NodeDetails::sort:
		{
			auto	   *sort = reinterpret_cast<Sort *>(plan);

			show_sort_keys_common(planstate, sort->numCols, sort->sortColIdx, ancestors, es);
			show_sort_details(planstate, es);
			break;
		}
		case NodeDetails::hash:
			show_hash_details(reinterpret_cast<HashExec *>(planstate), es);
			break;
		case NodeDetails::merge_append:
		{
			auto	   *merge = reinterpret_cast<MergeAppend *>(plan);

			show_sort_keys_common(planstate, merge->numCols, merge->sortColIdx, ancestors, es);
			break;
		}
	}
}

/* ---------- nodes ---------- */

void		ExplainPlanNode(PlanState *planstate, List *ancestors, const char *relationship, const char *plan_name,
							ExplainContext *es);

/* Picks the text name, and the strategy or operation the structured formats add. */
const char *
node_text_name(const Plan *plan, const NodeKindRow &row, const char **strategy, const char **operation)
{
	*strategy = nullptr;
	*operation = nullptr;
	// Both outputs have been cleared above, so a kind that sets neither adds no "Strategy" or
	// "Operation" property in ExplainPlanNode().
	switch (nodeTag(plan))
	{
		case T_ModifyTable:
		{
			// The bound 5 is the length of modify_operation_texts. A code in range can still meet
			// a null entry, hence the second test on the way out.
			const int	op = reinterpret_cast<const ModifyTable *>(plan)->operation;

			*operation = op >= 0 && op < 5 ? modify_operation_texts[op] : nullptr;
			return *operation != nullptr ? *operation : "???";
		}
		case T_Agg:
		{
			const int	strategy_code = reinterpret_cast<const Agg *>(plan)->aggstrategy;

			*strategy = code_text(agg_strategy_texts, strategy_code);
			return strategy_code >= 0 && strategy_code < 3 ? agg_text_names[strategy_code] : "Aggregate ???";
		}
		case T_SetOp:
		{
			const int	strategy_code = reinterpret_cast<const SetOp *>(plan)->strategy;

			*strategy = code_text(setop_strategy_texts, strategy_code);
			return strategy_code >= 0 && strategy_code < 2 ? setop_text_names[strategy_code] : "SetOp ???";
		}
		default:
			return row.text_name;
	}
}

void
describe_children(PlanState *planstate, const NodeKindRow &row, List *ancestors, ExplainContext *es)
{
	List	   *members = row.has_members ? member_states(planstate) : NIL;
	// A kind with members counts as having children even if its array is empty, so it still writes
	// an empty "Plans" group.
	const bool	haschildren = planstate->init_plans != NIL || planstate->outer_child != nullptr
		|| planstate->inner_child != nullptr || planstate->sub_plans != NIL || row.has_members;

	if (!haschildren)
		return;

	ExplainBeginGroup("Plans", "Plans", false, es);
	// This node goes to the front, so the children see their nearest ancestor first. It is added
	// only now because the node's own expressions were deparsed with the list that excludes it.
	ancestors = lcons(planstate, ancestors);

	ListElement *l;

	// Init plans and sub-plans carry the name given in the plan, which text prints on a line above
	// the child; the other children get a null name.
	foreach(l, planstate->init_plans)
		if (PlanState *child = subplan_plan_state(static_cast<Node *>(lfirst(l))))
			ExplainPlanNode(child, ancestors, "InitPlan", subplan_name(static_cast<Node *>(lfirst(l))), es);
	if (planstate->outer_child != nullptr)
		ExplainPlanNode(planstate->outer_child, ancestors, "Outer", nullptr, es);
	if (planstate->inner_child != nullptr)
		ExplainPlanNode(planstate->inner_child, ancestors, "Inner", nullptr, es);
	foreach(l, members)
		ExplainPlanNode(static_cast<PlanState *>(lfirst(l)), ancestors,
						IsA(planstate->plan, SubqueryScan) ? "Subquery" : "Member", nullptr, es);
	foreach(l, planstate->sub_plans)
		if (PlanState *child = subplan_plan_state(static_cast<Node *>(lfirst(l))))
			ExplainPlanNode(child, ancestors, "SubPlan", subplan_name(static_cast<Node *>(lfirst(l))), es);

	// Takes off the entry added above. lcons() may extend an existing list in place, and the
	// caller goes on to use its list for this node's siblings, which must not find this node among
	// their ancestors.
	ancestors = list_delete_first(ancestors);
	ExplainFinishGroup("Plans", false, es);
}

void
ExplainPlanNode(PlanState *planstate, List *ancestors, const char *relationship, const char *plan_name,
				ExplainContext *es)
{
	Plan	   *plan = planstate->plan;
	// The indentation grows by up to 4 steps below and is put back at the end, so that the next
	// sibling starts at the same depth as this node.
	const int32 save_indent = es->indent;
	const NodeKindRow &row = kind_row(plan);
	const char *strategy;
	const char *operation;
	const char *text_name = node_text_name(plan, row, &strategy, &operation);

	// The root has no relationship and is labelled "Plan"; a child is an unlabelled element of its
	// parent's "Plans" list.
	ExplainBeginGroup("Plan", relationship != nullptr ? nullptr : "Plan", true, es);

	if (es->format == ExplainFormat::text)
	{
		// The sub-plan's name takes a line of its own, and the arrow goes one step deeper below
		// it.
		if (plan_name != nullptr)
		{
			appendStringInfoSpaces(es->str, es->indent * 2);
			appendStringInfo(es->str, "%s\n", plan_name);
			es->indent++;
		}
		// The root starts at indent 0 and has no arrow; its details land at indent 1, two spaces
		// in. A child then starts at 1, puts the arrow after two spaces, and reaches indent 4, so
		// its details begin after eight spaces.
		if (es->indent != 0)
		{
			appendStringInfoSpaces(es->str, es->indent * 2);
			appendStringInfoString(es->str, "->  ");
			es->indent += 2;
		}
		appendStringInfoString(es->str, text_name);
		es->indent++;
	}
	else
	{
		ExplainPropertyText("Node Type", row.node_type, es);
		if (strategy != nullptr)
			ExplainPropertyText("Strategy", strategy, es);
		if (operation != nullptr)
			ExplainPropertyText("Operation", operation, es);
		if (relationship != nullptr)
			ExplainPropertyText("Parent Relationship", relationship, es);
		if (plan_name != nullptr)
			ExplainPropertyText("Subplan Name", plan_name, es);
	}

	// In text these three calls complete one line, so they keep this order and come before the
	// newline. describe_actuals() also ends the instrumentation cycle that the details and buffer
	// figures below depend on.
	describe_head(planstate, row, es);
	describe_costs(plan, es);
	describe_actuals(planstate, es);
	if (es->format == ExplainFormat::text)
		appendStringInfoChar(es->str, '\n');

	if (es->verbose && row.shows_output)
		show_output_list(planstate, ancestors, es);
	describe_details(planstate, row, ancestors, es);
	if (es->buffers && planstate->instrument != nullptr)
		describe_buffers(&planstate->instrument->buffer_usage, es);

	// Children come last and while the raised indent is still in force, since they start from it;
	// restoring the indent earlier would print them at their parent's level.
	describe_children(planstate, row, ancestors, es);

	if (es->format == ExplainFormat::text)
		es->indent = save_indent;
	ExplainFinishGroup("Plan", true, es);
}

/* ---------- triggers ---------- */

void
explain_trigger_stats(ResultRelInfo *rInfo, bool show_relname, ExplainContext *es)
{
	TriggerDesc *trigdesc = rInfo->trigger_desc;

	// No instrumentation array means that triggers were not measured, and there is nothing to
	// report.
	if (trigdesc == nullptr || rInfo->trigger_instrumentation == nullptr)
		return;
	for (int nt = 0; nt < trigdesc->numtriggers; nt++)
	{
		TriggerEntry *trig = &trigdesc->triggers[nt];
		// The instrumentation array runs parallel to the triggers, so one index serves both.
		NodeInstrumentation *instr = &rInfo->trigger_instrumentation[nt];

		// Ends the open cycle so that the totals are complete; it must come before the test of
		// rows_total, or a trigger that did fire could look idle.
		InstrEndLoop(instr);
		// For a trigger rows_total is the number of calls. One that did not fire is skipped before
		// its group is opened, so no empty group is left behind.
		if (instr->rows_total == 0)
			continue;

		ExplainBeginGroup("Trigger", nullptr, true, es);

		const char *relname = get_rel_name(RelationGetRelid(rInfo->relation));
		const char *conname = OidIsValid(trig->constraint) ? get_constraint_name(trig->constraint) : nullptr;

		if (es->format == ExplainFormat::text)
		{
			// A trigger that belongs to a constraint is better known by the constraint's name, so
			// its own name appears under VERBOSE alone. Such a line reads "Trigger for constraint
			// orders_fk on orders: time=0.120 calls=4".
			if (es->verbose || conname == nullptr)
				appendStringInfo(es->str, "Trigger %s", trig->name);
			else
				appendStringInfoString(es->str, "Trigger");
			if (conname != nullptr)
				appendStringInfo(es->str, " for constraint %s", conname);
			if (show_relname)
				appendStringInfo(es->str, " on %s", relname);
			// The time is the total over all calls in milliseconds, not an average as on the plan
			// nodes.
			appendStringInfo(es->str, ": time=%.3f calls=%.0f\n", 1000.0 * instr->time_total, instr->rows_total);
		}
		else
		{
			ExplainPropertyText("Trigger Name", trig->name, es);
			if (conname != nullptr)
				ExplainPropertyText("Constraint Name", conname, es);
			ExplainPropertyText("Relation", relname, es);
			ExplainPropertyFloat("Time", 1000.0 * instr->time_total, 3, es);
			ExplainPropertyFloat("Calls", instr->rows_total, 0, es);
		}
		ExplainFinishGroup("Trigger", true, es);
	}
}

}								/* namespace */

void
ExplainPrintPlan(ExplainContext *es, QueryDesc *queryDesc)
{
	// A null Bitmapset is the empty set; the collection pass grows it through the pointer.
	Bitmapset  *rels_used = nullptr;

	es->planned_statement = queryDesc->planned_statement;
	es->range_table = queryDesc->planned_statement->rtable;
	// The steps depend on one another: the collected set decides which entries get display names,
	// the deparse context is built from those names, and the walk uses both. The plan-state tree
	// must exist already, so the query has to be started before this is called.
	ExplainCollectRelations(queryDesc->plan_state_tree, &rels_used);
	es->rtable_names = select_rtable_names_for_explain(es->range_table, rels_used);
	es->deparse_context = deparse_context_for_plan_rtable(es->range_table, es->rtable_names);
	// The null relationship marks the root, and the ancestor list starts out empty.
	ExplainPlanNode(queryDesc->plan_state_tree, NIL, nullptr, nullptr, es);
}

void
vq_explain_print_triggers(ExplainContext *es, QueryDesc *queryDesc)
{
	ExecutorState *estate = queryDesc->executor_state;
	const int	numrels = estate->result_relation_count;
	// With a single target relation its name adds nothing to the text lines. Relations in
	// trigger_target_relations are further ones whose triggers ran, so their presence makes the
	// name necessary too. The structured formats write the relation regardless.
	const bool	show_relname = numrels > 1 || estate->trigger_target_relations != NIL;

	ExplainBeginGroup("Triggers", "Triggers", false, es);
	for (int i = 0; i < numrels; i++)
		explain_trigger_stats(&estate->result_relations[i], show_relname, es);
	ListElement *l;

	foreach(l, estate->trigger_target_relations)
		explain_trigger_stats(static_cast<ResultRelInfo *>(lfirst(l)), show_relname, es);
	ExplainFinishGroup("Triggers", false, es);
}

const char *
explain_get_index_name(Oid indexId)
{
	// A hook can supply the name, for instance for an index that exists only as a proposal. Its
	// string is returned as it is, without quoting, so the hook must deliver it ready to print; a
	// null answer falls through to the catalog lookup.
	if (explain_get_index_name_hook != nullptr)
	{
		const char *result = (*explain_get_index_name_hook) (indexId);

		if (result != nullptr)
			return result;
	}

	const char *name = get_rel_name(indexId);

	// An index in a plan is expected to be in the catalog. The error stops here, before
	// quote_identifier() would get a null name.
	if (name == nullptr)
		elog(ERROR, "cache lookup failed for index %u", indexId);
	return quote_identifier(name);
}
