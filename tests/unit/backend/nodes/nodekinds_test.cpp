/*
 * nodekinds_test.cpp
 *	  Every declared node kind against copyObject and equal.
 *
 * For each kind that is copied, an instance whose fields all hold distinct,
 * non-default values (filled by the generated per-kind filler, through the
 * class-by-class rules of NodeFill below) must copy to a tree that:
 *   - holds exactly the same values in every field, ignored ones included;
 *   - shares no block of memory with the source (links into planner
 *     structures excepted);
 *   - compares equal to the source, and stops comparing equal when any one
 *     field is changed, except the fields equality ignores;
 *   - can be changed without the source changing.
 * Every tag outside the handled sets must raise "unrecognized node type: %d"
 * in both operations, and the handled sets must be the ones the kind
 * catalogue fixes, so a kind declared without its operations fails here.
 */
#include "vq_test.h"

#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "utils/datum.h"

namespace
{

enum FieldTouch
{
	FIELD_NONE = 0,
	FIELD_CHANGED = 1,
	FIELD_IGNORED = 2,			/* equality does not look at the field */
	FIELD_NOT_COPIED = 4,		/* the copy starts it empty */
};

Node	   *make_filled(NodeTag tag, struct NodeFill &st);

/*
 * Distinct values by field class.  Nested nodes go one level deep; below
 * that, and for fields of no particular kind, a node field gets a list of a
 * string and an integer value node.
 */
struct NodeFill
{
	int			counter = 0;
	int			depth = 0;

	int32		integer() { return ++counter * 7 + 3; }
	int32		count() { return 3; }
	char		character() { return (char) ('a' + (++counter % 26)); }
	double		real() { return ++counter + 0.25; }

	char	   *text()
	{
		std::string s = "t" + std::to_string(++counter);

		return pstrdup(s.c_str());
	}

	List	   *list()
	{
		List	   *l = lappend(NIL, makeString(text()));

		return lappend(l, makeInteger(integer()));
	}

	Node	   *node(NodeTag tag)
	{
		if (tag != T_Invalid && depth < 1)
		{
			depth++;
			Node	   *n = make_filled(tag, *this);

			depth--;
			return n;
		}
		return (Node *) list();
	}

	Node	   *other_node() { return (Node *) makeString(pstrdup("other")); }

	/* A block the node points to but does not own. */
	void	   *link(Size size) { return palloc0(size); }

	Bitmapset  *relids()
	{
		int			m = ++counter % 40;

		return bms_add_member(bms_make_singleton(m), m + 33);
	}

	/* A by-reference varlena value with a 4-byte header: 12 bytes in all. */
	void		datum(Datum *value, int32 *len, bool *byval, bool *isnull)
	{
		unsigned char *p = (unsigned char *) palloc(12);
		uint32		header = 12 << 2;

		memcpy(p, &header, sizeof(header));
		for (int i = 4; i < 12; i++)
			p[i] = (unsigned char) (++counter);
		*value = (Datum) p;
		*len = -1;
		*byval = false;
		*isnull = false;
	}

	void		touch_datum(Datum value) { ((unsigned char *) value)[5] ^= 1; }

	void	   *array(int n, Size elsize, bool isbool)
	{
		unsigned char *p = (unsigned char *) palloc(n * elsize);

		for (Size i = 0; i < n * elsize; i++)
			p[i] = isbool ? 1 : (unsigned char) (++counter | 1);
		return p;
	}

	void		value(Value *v)
	{
		v->type = T_String;
		v->val.str = text();
	}

	void		touch_value(Value *v) { v->val.str[0] ^= 1; }

	void		bytes(void *p, Size n)
	{
		for (Size i = 0; i < n; i++)
			((unsigned char *) p)[i] = (unsigned char) (++counter | 1);
	}
};

/* Every block of memory a tree owns. */
struct Collector
{
	std::vector<const void *> blocks;

	void		add(const void *p)
	{
		if (p)
			blocks.push_back(p);
	}

	void		add_value_payload(const Value *v)
	{
		if (v->type == T_Float || v->type == T_String || v->type == T_BitString)
			add(v->val.str);
	}
};

bool
strict_text(const char *a, const char *b)
{
	if (a == nullptr || b == nullptr)
		return a == b;
	return strcmp(a, b) == 0;
}

bool
strict_relids(const Bitmapset *a, const Bitmapset *b)
{
	return bms_equal(a, b);
}

bool
strict_datum(Datum a, Datum b, bool byval, bool isnull, int len)
{
	if (byval || isnull)
		return a == b;
	return datumIsEqual(a, b, byval, len);
}

bool
strict_array(const void *a, const void *b, int n, Size elsize)
{
	if (n <= 0)
		return true;
	return memcmp(a, b, n * elsize) == 0;
}

void		CollectNode(const void *p, Collector &c);
bool		StrictEqualNode(const void *a, const void *b);
void		ExpectRead(void *p);

#include "nodes/nodetest.gen.inc"

Node *
make_filled(NodeTag tag, NodeFill &st)
{
	const NodeKindInfo *info = node_kind_info(tag);
	Node	   *n = newNode(info->size, tag);

	if (!GeneratedFill(n, st))
		ADD_FAILURE() << "no filler for " << info->name;
	return n;
}

void
CollectNode(const void *p, Collector &c)
{
	if (p == nullptr)
		return;
	c.add(p);
	switch (nodeTag(p))
	{
		case T_List:
		case T_IntList:
		case T_OidList:
			{
				const List *l = (const List *) p;

				for (const ListElement *cell = l->head; cell; cell = cell->next)
				{
					c.add(cell);
					if (IsA(l, List))
						CollectNode(cell->value.ptr_value, c);
				}
				break;
			}
		case T_Integer:
		case T_Float:
		case T_String:
		case T_BitString:
		case T_Null:
			c.add_value_payload((const Value *) p);
			break;
		default:
			if (!GeneratedCollect((const Node *) p, c))
				ADD_FAILURE() << "no collector for tag " << (int) nodeTag(p);
			break;
	}
}

/* Turns a tree into what the text reader gives back of it. */
void
ExpectRead(void *p)
{
	if (p == nullptr)
		return;
	if (IsA(p, List))
	{
		for (ListElement *cell = ((List *) p)->head; cell; cell = cell->next)
			ExpectRead(cell->value.ptr_value);
		return;
	}
	(void) GeneratedExpectRead((Node *) p);
}

/* Equality of every field, including those equal() ignores. */
bool
StrictEqualNode(const void *a, const void *b)
{
	if (a == nullptr || b == nullptr)
		return a == b;
	if (nodeTag(a) != nodeTag(b))
		return false;
	switch (nodeTag(a))
	{
		case T_List:
		case T_IntList:
		case T_OidList:
			{
				const List *la = (const List *) a;
				const List *lb = (const List *) b;

				if (la->length != lb->length)
					return false;
				for (const ListElement *ca = la->head, *cb = lb->head; ca; ca = ca->next, cb = cb->next)
				{
					if (IsA(la, List) ? !StrictEqualNode(ca->value.ptr_value, cb->value.ptr_value)
						: ca->value.int_value != cb->value.int_value)
						return false;
				}
				return true;
			}
		case T_Integer:
			return intVal(a) == intVal(b);
		case T_Float:
		case T_String:
		case T_BitString:
			return strict_text(strVal(a), strVal(b));
		case T_Null:
			return true;
		default:
			return GeneratedStrictEqual((const Node *) a, (const Node *) b);
	}
}

std::set<const void *>
blocks_of(const Node *n)
{
	Collector	c;

	CollectNode(n, c);
	return std::set<const void *>(c.blocks.begin(), c.blocks.end());
}

/* The kinds whose records the generated code copies. */
std::vector<const NodeKindInfo *>
copied_kinds()
{
	std::vector<const NodeKindInfo *> out;

	for (int i = 0; i < node_kind_count; i++)
	{
		const NodeKindInfo *k = &node_kinds[i];

		if ((k->ops & NODE_OP_COPY) && (k->flags & NODE_KIND_RECORD) &&
			!(k->flags & (NODE_KIND_MANUAL | NODE_KIND_ABSTRACT)))
			out.push_back(k);
	}
	return out;
}

/*
 * The fields equality does not look at, as the kind catalogue lists them:
 * locations (a text field that happens to be called location is compared),
 * display forms, a sub-plan's costs, the query identifier, a placeholder's
 * expression and scope, and everything of a restriction clause but the
 * clause, its two flags and three of its relation sets.
 */
bool
expected_ignored(const std::string &kind, const std::string &field)
{
	static const std::set<std::string> restrictinfo_compared = {
		"clause", "is_pushed_down", "outerjoin_delayed", "required_relids", "outer_relids",
		"nullable_relids"};
	static const std::set<std::string> ignored = {
		"FuncExpr.funcformat", "RelabelType.relabelformat", "CoerceViaIO.coerceformat",
		"ArrayCoerceExpr.coerceformat", "ConvertRowtypeExpr.convertformat",
		"RowConstructorExpr.row_format", "CoerceToDomain.coercionformat",
		"SubPlan.startup_cost", "SubPlan.per_call_cost", "Query.queryId",
		"PlaceHolderVar.phexpr", "PlaceHolderVar.phrels"};

	if (kind == "RestrictInfo")
		return restrictinfo_compared.count(field) == 0;
	if (field == "location")
		return kind != "CreateTablespaceDefStmt";
	return ignored.count(kind + "." + field) != 0;
}

class NodeKindsTest : public ContextTest
{
};

TEST_F(NodeKindsTest, EveryKindCopiesCompletelyAndIndependently)
{
	std::vector<const NodeKindInfo *> kinds = copied_kinds();

	ASSERT_EQ(kinds.size(), 220u);
	for (const NodeKindInfo *k : kinds)
	{
		SCOPED_TRACE(k->name);
		NodeFill	st;
		Node	   *src = make_filled(k->tag, st);
		Node	   *ref = copyObject(src);
		bool		compared = (k->ops & NODE_OP_EQUAL) != 0;

		ASSERT_NE(ref, src);
		EXPECT_EQ(nodeTag(ref), k->tag);
		EXPECT_TRUE(StrictEqualNode(src, ref)) << "a field was not copied";
		if (compared)
		{
			EXPECT_TRUE(equal(src, ref));
			EXPECT_TRUE(equal(ref, src));
		}

		std::set<const void *> src_blocks = blocks_of(src);
		for (const void *p : blocks_of(ref))
			EXPECT_EQ(src_blocks.count(p), 0u) << "the copy shares memory with its source";

		for (int i = 0;; i++)
		{
			Node	   *copy = copyObject(src);
			const char *field = "?";
			int			touched = GeneratedTouch(copy, i, st, &field);

			if (touched == FIELD_NONE)
				break;
			SCOPED_TRACE(field);
			if (compared)
			{
				EXPECT_EQ((touched & FIELD_IGNORED) != 0, expected_ignored(k->name, field));
				EXPECT_EQ(equal(src, copy), (touched & FIELD_IGNORED) != 0);
			}
			if (!(touched & FIELD_NOT_COPIED))
			{
				EXPECT_FALSE(StrictEqualNode(src, copy));
			}
			EXPECT_TRUE(StrictEqualNode(src, ref)) << "changing the copy changed the source";
		}
	}
}

/* The tag sets of the kind catalogue, one range list per operation. */
struct TagRange
{
	int			lo;
	int			hi;
};

bool
in_ranges(int tag, std::initializer_list<TagRange> ranges)
{
	for (const TagRange &r : ranges)
	{
		if (tag >= r.lo && tag <= r.hi)
			return true;
	}
	return false;
}

bool
catalogue_copies(int t)
{
	return in_ranges(t, {{100, 137}, {300, 301}, {303, 345}, {522, 528}, {651, 658}, {700, 794},
						 {900, 934}});
}

bool
catalogue_compares(int t)
{
	return catalogue_copies(t) && !in_ranges(t, {{100, 137}, {701, 701}});
}

bool
catalogue_writes(int t)
{
	return in_ranges(t, {{100, 137}, {300, 301}, {303, 345}, {500, 530}, {651, 654}, {656, 658},
						 {700, 701}, {705, 705}, {709, 709}, {716, 716}, {722, 722}, {728, 728},
						 {766, 766}, {788, 788}, {900, 923}, {928, 928}, {930, 934}});
}

bool
catalogue_reads(int t)
{
	return in_ranges(t, {{300, 301}, {303, 316}, {319, 345}, {700, 700}, {709, 709}, {728, 728},
						 {766, 766}, {921, 923}, {931, 931}, {934, 934}});
}

TEST_F(NodeKindsTest, OperationsCoverExactlyTheCataloguedTags)
{
	int			readable = 0;

	for (int t = 0; t < 1000; t++)
	{
		const NodeKindInfo *k = node_kind_info((NodeTag) t);
		int			ops = k ? k->ops : 0;

		SCOPED_TRACE(t);
		EXPECT_EQ((ops & NODE_OP_COPY) != 0, catalogue_copies(t));
		EXPECT_EQ((ops & NODE_OP_EQUAL) != 0, catalogue_compares(t));
		EXPECT_EQ((ops & NODE_OP_WRITE) != 0, catalogue_writes(t));
		EXPECT_EQ((ops & NODE_OP_READ) != 0, catalogue_reads(t));
		readable += (ops & NODE_OP_READ) != 0;
		if (k && (ops & (NODE_OP_WRITE | NODE_OP_READ)) && !(k->flags & NODE_KIND_MANUAL))
		{
			EXPECT_NE(k->label, nullptr) << k->name;
		}
	}
	EXPECT_EQ(readable, 52);
}

TEST_F(NodeKindsTest, TableIsSortedAndNamesAreUnique)
{
	std::set<std::string> names;

	for (int i = 0; i < node_kind_count; i++)
	{
		if (i > 0)
		{
			EXPECT_LT(node_kinds[i - 1].tag, node_kinds[i].tag);
		}
		EXPECT_TRUE(names.insert(node_kinds[i].name).second) << node_kinds[i].name;
	}
	EXPECT_STREQ(node_kind_info(T_Var)->name, "Var");
	EXPECT_STREQ(node_kind_info(T_RangeTblEntry)->label, "RTE");
	EXPECT_EQ(node_kind_info((NodeTag) 999), nullptr);
	/* heads that are never allocated have no record of their own */
	EXPECT_EQ(node_kind_info(T_Invalid), nullptr);
	EXPECT_TRUE(node_kind_info(T_Expr)->flags & NODE_KIND_ABSTRACT);
	for (NodeTag t : {T_PlanState, T_ScanState, T_JoinState, T_Expr})
		EXPECT_EQ(node_kind_info(t)->ops, 0) << node_kind_info(t)->name;
	/* the state of plan kind T has tag T + 100 */
	EXPECT_EQ((int) T_SeqScanState, (int) T_SeqScan + 100);
	EXPECT_EQ((int) T_LimitState, (int) T_Limit + 100);
}

std::string
expected_message(int tag)
{
	return "unrecognized node type: " + std::to_string(tag);
}

TEST_F(NodeKindsTest, UnhandledTagsAreReportedByBothOperations)
{
	for (int t = 1; t < 1000; t++)
	{
		const NodeKindInfo *k = node_kind_info((NodeTag) t);
		int			ops = k ? k->ops : 0;

		/* Big enough for any record; an unhandled tag reads no field. */
		Node	   *a = (Node *) palloc0(1024);
		Node	   *b = (Node *) palloc0(1024);

		a->type = b->type = (NodeTag) t;
		SCOPED_TRACE(t);
		if (!(ops & NODE_OP_COPY))
		{
			CaughtError e = catch_error([&] { copyObject(a); });

			EXPECT_TRUE(e.raised);
			EXPECT_EQ(e.message, expected_message(t));
			EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
		}
		if (!(ops & NODE_OP_EQUAL))
		{
			CaughtError e = catch_error([&] { (void) equal(a, b); });

			EXPECT_TRUE(e.raised);
			EXPECT_EQ(e.message, expected_message(t));
			/* identity is decided before the tag is looked at */
			EXPECT_TRUE(equal(a, a));
		}
		pfree(a);
		pfree(b);
	}
}

/*
 * A filled node made writable: codes that the text form spells out get a
 * valid value, and a query's utility statement (a list in the filler) is
 * left out, as a stored query holds only the two readable statements.
 */
void
make_writable(Node *n)
{
	if (IsA(n, Query))
		((Query *) n)->utilityStmt = nullptr;
	else if (IsA(n, BoolExpr))
		((BoolExpr *) n)->boolop = NOT_EXPR;
}

/* A range-table entry of one kind: only that kind's fields are set. */
RangeTblEntry *
filled_rte(RTEKind kind, NodeFill &st)
{
	RangeTblEntry *rte = (RangeTblEntry *) make_filled(T_RangeTblEntry, st);

	rte->rtekind = kind;
	EXPECT_TRUE(GeneratedKeepVariant(rte));
	if (rte->subquery)
		make_writable(rte->subquery);
	return rte;
}

void
expect_round_trip(Node *src)
{
	char	   *text = nodeToString(src);
	Node	   *back = (Node *) stringToNode(text);
	Node	   *expected = copyObject(src);

	ExpectRead(expected);
	EXPECT_TRUE(StrictEqualNode(expected, back)) << text;
	EXPECT_TRUE(equal(expected, back)) << text;
	EXPECT_STREQ(nodeToString(back), nodeToString(expected));
}

/*
 * Every written kind that the filler knows writes one node: its label
 * first, balanced braces and parentheses, and nothing past its own end.
 */
TEST_F(NodeKindsTest, EveryWrittenKindWritesOneNode)
{
	int			kinds = 0;

	for (const NodeKindInfo *k : copied_kinds())
	{
		if (!(k->ops & NODE_OP_WRITE) || k->tag == T_RangeTblEntry)
			continue;
		SCOPED_TRACE(k->name);
		kinds++;
		NodeFill	st;
		Node	   *n = make_filled(k->tag, st);

		make_writable(n);
		std::string text = nodeToString(n);

		EXPECT_EQ(text.rfind(std::string("{") + k->label, 0), 0u) << text;
		int			depth = 0;
		bool		escaped = false;

		for (size_t i = 0; i < text.size(); i++)
		{
			char		c = text[i];

			if (escaped)
				escaped = false;
			else if (c == '\\')
				escaped = true;
			else if (c == '{' || c == '(')
				depth++;
			else if (c == '}' || c == ')')
			{
				depth--;
				EXPECT_TRUE(depth > 0 || i == text.size() - 1) << text;
			}
		}
		EXPECT_EQ(depth, 0) << text;
	}
	EXPECT_EQ(kinds, 128);
}

/*
 * Every readable kind, with every field set, reads back as written: the
 * same values, except locations (-1), operator function identifiers (0)
 * and the fields the text does not carry (zero).
 */
TEST_F(NodeKindsTest, EveryReadableKindReadsBackAsWritten)
{
	int			kinds = 0;

	for (int i = 0; i < node_kind_count; i++)
	{
		const NodeKindInfo *k = &node_kinds[i];

		if (!(k->ops & NODE_OP_READ))
			continue;
		SCOPED_TRACE(k->name);
		kinds++;
		NodeFill	st;

		if (k->tag == T_RangeTblEntry)
		{
			for (int kind = RTE_RELATION; kind <= RTE_CTE; kind++)
				expect_round_trip(filled_rte((RTEKind) kind, st));
			continue;
		}
		Node	   *src = make_filled(k->tag, st);

		make_writable(src);
		expect_round_trip(src);
	}
	EXPECT_EQ(kinds, 52);
}

/*
 * Visit orders of the walkers and the mutator.  Each kind is filled with
 * distinct children; a recording callback notes what it is given, which
 * must be exactly the children the kind's order names.
 */
using Children = std::vector<const void *>;

const void *
linitial_of(const List *l)
{
	return l->head->value.ptr_value;
}

const void *
lsecond_of(const List *l)
{
	return l->head->next->value.ptr_value;
}

Children
members(const List *l)
{
	Children	out;

	for (const ListElement *cell = l ? l->head : nullptr; cell; cell = cell->next)
		out.push_back(cell->value.ptr_value);
	return out;
}

Children
join(std::initializer_list<Children> parts)
{
	Children	out;

	for (const Children &p : parts)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

Children
one(const void *p)
{
	return Children{p};
}

/* A CASE: its test value, each arm's condition and result, the ELSE result. */
Children
case_children(const CaseExpression *n)
{
	const CaseWhenArm *w1 = (const CaseWhenArm *) linitial_of(n->args);
	const CaseWhenArm *w2 = (const CaseWhenArm *) lsecond_of(n->args);

	return Children{n->arg, w1->expr, w1->result, w2->expr, w2->result, n->defresult};
}

struct VisitCase
{
	NodeTag		tag;
	std::function<Children(Node *)> expected;
};

template <typename T>
std::function<Children(Node *)>
visit(std::function<Children(T *)> f)
{
	return [f](Node *n) { return f((T *) n); };
}

#define V(kind, body) {T_##kind, visit<kind>([](kind *n) { return body; })}

Children	recorded;

bool
record_walker(Node *node, void *context)
{
	recorded.push_back(node);
	return false;
}

Node *
record_mutator(Node *node, void *context)
{
	recorded.push_back(node);
	return (Node *) makeString(pstrdup("m"));
}

/* A filled node; a CASE's arms are real arms, as the walkers look into them. */
Node *
filled_for_walk(NodeTag tag, NodeFill &st)
{
	Node	   *n = make_filled(tag, st);

	if (IsA(n, CaseExpression))
		((CaseExpression *) n)->args = lappend(lappend(NIL, make_filled(T_CaseWhenArm, st)),
											   make_filled(T_CaseWhenArm, st));
	return n;
}

void
check_visits(const std::vector<VisitCase> &cases, bool (*walk)(Node *, tree_walker_fn, void *))
{
	for (const VisitCase &c : cases)
	{
		SCOPED_TRACE(node_kind_info(c.tag)->name);
		NodeFill	st;
		Node	   *n = filled_for_walk(c.tag, st);

		recorded.clear();
		EXPECT_FALSE(walk(n, record_walker, nullptr));
		EXPECT_EQ(recorded, c.expected(n));
	}
}

TEST_F(NodeKindsTest, ExpressionWalkerVisitsChildrenInOrder)
{
	std::vector<VisitCase> cases = {
		V(Aggref, join({members(n->args), members(n->aggorder), members(n->aggdistinct)})),
		V(WindowFunc, members(n->args)),
		V(ScalarArrayOpExpr, members(n->args)),
		V(FuncExpr, members(n->args)),
		V(OpExpr, members(n->args)),
		V(DistinctExpr, members(n->args)),
		V(NullIfExpr, members(n->args)),
		V(BoolExpr, members(n->args)),
		V(AppendRelInfo, members(n->translated_vars)),
		V(ArrayRef, join({members(n->refupperindexpr), members(n->reflowerindexpr),
						  one(n->refexpr), one(n->refassgnexpr)})),
		V(NamedArgExpr, one(n->arg)),
		V(FieldSelect, one(n->arg)),
		V(RelabelType, one(n->arg)),
		V(CoerceViaIO, one(n->arg)),
		V(ArrayCoerceExpr, one(n->arg)),
		V(ConvertRowtypeExpr, one(n->arg)),
		V(CollateClauseExpr, one(n->arg)),
		V(NullTest, one(n->arg)),
		V(BooleanTest, one(n->arg)),
		V(CoerceToDomain, one(n->arg)),
		V(AlternativeSubPlan, one(n->subplans)),
		V(RowConstructorExpr, one(n->args)),
		V(TargetEntry, one(n->expr)),
		V(PlaceHolderVar, one(n->phexpr)),
		V(PlaceHolderInfo, one(n->ph_var)),
		V(SubLink, join({one(n->testexpr), one(n->subselect)})),
		V(SubPlan, join({one(n->testexpr), members(n->args)})),
		V(FieldStore, join({one(n->arg), one(n->newvals)})),
		V(CaseExpression, case_children(n)),
		V(ArrayExpr, one(n->elements)),
		V(CoalesceExpression, one(n->args)),
		V(GreatestLeastExpr, one(n->args)),
		V(XmlExpr, join({one(n->named_args), one(n->args)})),
		V(RowCompareExpr, join({one(n->largs), one(n->rargs)})),
		V(FromExpr, join({one(n->fromlist), one(n->quals)})),
		V(JoinExpr, join({one(n->larg), one(n->rarg), one(n->quals)})),
		V(SetOperationStmt, join({one(n->larg), one(n->rarg)})),
		V(WindowClause, join({one(n->partitionClause), one(n->orderClause), one(n->startOffset),
							  one(n->endOffset)})),
		V(CommonTableExpr, one(n->ctequery)),
		V(Var, Children{}), V(Const, Children{}), V(Param, Children{}),
		V(CaseTestExpr, Children{}), V(CoerceToDomainValue, Children{}),
		V(SetToDefault, Children{}), V(CurrentOfExpr, Children{}), V(RangeTblRef, Children{}),
		V(Query, Children{}), V(SortGroupClause, Children{}),
	};

	check_visits(cases, expression_tree_walker);

	NodeFill	st;
	List	   *l = st.list();

	recorded.clear();
	EXPECT_FALSE(expression_tree_walker((Node *) l, record_walker, nullptr));
	EXPECT_EQ(recorded, members(l));

	for (NodeTag t : {T_CaseWhenArm, T_IntoClause, T_Alias})
	{
		Node	   *n = make_filled(t, st);
		CaughtError err = catch_error([&] { (void) expression_tree_walker(n, record_walker, nullptr); });

		EXPECT_EQ(err.message, "unrecognized node type: " + std::to_string((int) t));
	}
}

TEST_F(NodeKindsTest, ExpressionMutatorReplacesChildrenInOrder)
{
	std::vector<VisitCase> cases = {
		V(Aggref, join({one(n->args), one(n->aggorder), one(n->aggdistinct)})),
		V(WindowFunc, one(n->args)),
		V(ScalarArrayOpExpr, one(n->args)),
		V(GreatestLeastExpr, one(n->args)),
		V(AppendRelInfo, one(n->translated_vars)),
		V(ArrayRef, join({one(n->refupperindexpr), one(n->reflowerindexpr), one(n->refexpr),
						  one(n->refassgnexpr)})),
		V(FuncExpr, one(n->args)),
		V(OpExpr, one(n->args)),
		V(DistinctExpr, one(n->args)),
		V(NullIfExpr, one(n->args)),
		V(BoolExpr, one(n->args)),
		V(NamedArgExpr, one(n->arg)),
		V(FieldSelect, one(n->arg)),
		V(CoerceViaIO, one(n->arg)),
		V(ConvertRowtypeExpr, one(n->arg)),
		V(RelabelType, one(n->arg)),
		V(CoerceToDomain, one(n->arg)),
		V(ArrayCoerceExpr, one(n->arg)),
		V(CollateClauseExpr, one(n->arg)),
		V(NullTest, one(n->arg)),
		V(BooleanTest, one(n->arg)),
		V(RowConstructorExpr, one(n->args)),
		V(PlaceHolderVar, one(n->phexpr)),
		V(TargetEntry, one(n->expr)),
		V(PlaceHolderInfo, one(n->ph_var)),
		V(SubLink, join({one(n->testexpr), one(n->subselect)})),
		V(SubPlan, join({one(n->testexpr), one(n->args)})),
		V(AlternativeSubPlan, one(n->subplans)),
		V(FieldStore, join({one(n->arg), one(n->newvals)})),
		V(CaseExpression, join({one(n->arg), one(n->args), one(n->defresult)})),
		V(CaseWhenArm, join({one(n->expr), one(n->result)})),
		V(ArrayExpr, one(n->elements)),
		V(CoalesceExpression, one(n->args)),
		V(RowCompareExpr, join({one(n->largs), one(n->rargs)})),
		V(XmlExpr, join({one(n->named_args), one(n->args)})),
		V(JoinExpr, join({one(n->larg), one(n->rarg), one(n->quals)})),
		V(FromExpr, join({one(n->fromlist), one(n->quals)})),
		V(SetOperationStmt, join({one(n->larg), one(n->rarg)})),
		V(WindowClause, join({one(n->partitionClause), one(n->orderClause), one(n->startOffset),
							  one(n->endOffset)})),
		V(CommonTableExpr, one(n->ctequery)),
		V(Var, Children{}), V(Const, Children{}),
	};

	for (const VisitCase &c : cases)
	{
		SCOPED_TRACE(node_kind_info(c.tag)->name);
		NodeFill	st;
		Node	   *n = filled_for_walk(c.tag, st);
		Node	   *before = copyObject(n);

		recorded.clear();
		Node	   *m = expression_tree_mutator(n, record_mutator, nullptr);

		EXPECT_EQ(recorded, c.expected(n));
		ASSERT_NE(m, n);
		EXPECT_EQ(nodeTag(m), c.tag);
		EXPECT_TRUE(StrictEqualNode(n, before)) << "the mutator changed its input";
		if (c.expected(n).empty())
		{
			EXPECT_TRUE(StrictEqualNode(m, n));
		}
	}

	NodeFill	st;
	Node	   *q = make_filled(T_Query, st);

	EXPECT_EQ(expression_tree_mutator(q, record_mutator, nullptr), q);
	List	   *l = st.list();

	recorded.clear();
	List	   *ml = (List *) expression_tree_mutator((Node *) l, record_mutator, nullptr);

	EXPECT_EQ(recorded, members(l));
	EXPECT_TRUE(IsA(ml, List));
	EXPECT_EQ(list_length(ml), list_length(l));

	/* copied kinds are deep copies; a constant's by-reference value is shared */
	Node	   *p = make_filled(T_Param, st);
	Node	   *pc = expression_tree_mutator(p, record_mutator, nullptr);

	EXPECT_NE(pc, p);
	EXPECT_TRUE(equal(pc, p));
	Const	   *c = (Const *) make_filled(T_Const, st);
	Const	   *cc = (Const *) expression_tree_mutator((Node *) c, record_mutator, nullptr);

	EXPECT_NE(cc, c);
	EXPECT_EQ(cc->constvalue, c->constvalue);

	/* an integer list becomes a pointer list of the callback's results */
	List	   *ints = lappend_int(lappend_int(NIL, 1), 2);
	List	   *mi = (List *) expression_tree_mutator((Node *) ints, record_mutator, nullptr);

	EXPECT_TRUE(IsA(mi, List));
	EXPECT_EQ(list_length(mi), 2);

	CaughtError err = catch_error([&] {
		(void) expression_tree_mutator(make_filled(T_Alias, st), record_mutator, nullptr);
	});

	EXPECT_EQ(err.message, "unrecognized node type: " + std::to_string((int) T_Alias));
}

TEST_F(NodeKindsTest, RawWalkerVisitsChildrenInOrder)
{
	std::vector<VisitCase> cases = {
		V(RangeVar, one(n->alias)),
		V(NamedArgExpr, one(n->arg)),
		V(NullTest, one(n->arg)),
		V(BooleanTest, one(n->arg)),
		V(RowConstructorExpr, one(n->args)),
		V(SubLink, join({one(n->testexpr), one(n->subselect)})),
		V(CaseExpression, case_children(n)),
		V(CoalesceExpression, one(n->args)),
		V(GreatestLeastExpr, one(n->args)),
		V(XmlExpr, join({one(n->named_args), one(n->args)})),
		V(JoinExpr, join({one(n->larg), one(n->rarg), one(n->quals), one(n->alias)})),
		V(IntoClause, join({one(n->rel), one(n->viewQuery)})),
		V(InsertStmt, join({one(n->relation), one(n->column_names), one(n->source_query),
							one(n->returning_list), one(n->with_clause)})),
		V(DeleteFromStmt, join({one(n->relation), one(n->using_list), one(n->where_clause),
								one(n->returning_list), one(n->with_clause)})),
		V(UpdateStmt, join({one(n->relation), one(n->target_list), one(n->where_clause),
							one(n->from_list), one(n->returning_list), one(n->with_clause)})),
		V(SelectStmt, join({one(n->distinctClause), one(n->intoClause), one(n->targetList),
							one(n->fromClause), one(n->whereClause), one(n->groupClause),
							one(n->havingClause), one(n->windowClause), one(n->valuesLists),
							one(n->sortClause), one(n->limitOffset), one(n->limitCount),
							one(n->lockingClause), one(n->withClause), one(n->larg),
							one(n->rarg)})),
		V(A_Expr, join({one(n->lexpr), one(n->rexpr)})),
		V(FuncCall, join({one(n->args), one(n->agg_order), one(n->over)})),
		V(A_Indices, join({one(n->lidx), one(n->uidx)})),
		V(A_Indirection, join({one(n->arg), one(n->indirection)})),
		V(A_ArrayExpr, one(n->elements)),
		V(ResTarget, join({one(n->indirection), one(n->val)})),
		V(TypeCast, join({one(n->arg), one(n->typeName)})),
		V(CollateClause, one(n->arg)),
		V(SortBy, one(n->node)),
		V(WindowDef, join({one(n->partitionClause), one(n->orderClause), one(n->startOffset),
						   one(n->endOffset)})),
		V(RangeSubselect, join({one(n->subquery), one(n->alias)})),
		V(RangeFunction, join({one(n->funccallnode), one(n->alias)})),
		V(TypeName, join({one(n->typmods), one(n->arrayBounds)})),
		V(ColumnDef, join({one(n->typeName), one(n->raw_default), one(n->collClause)})),
		V(LockingClause, one(n->lockedRels)),
		V(XmlSerialize, join({one(n->expr), one(n->typeName)})),
		V(WithClause, one(n->ctes)),
		V(CommonTableExpr, one(n->ctequery)),
		V(Alias, Children{}), V(SetToDefault, Children{}), V(CurrentOfExpr, Children{}),
		V(ColumnRef, Children{}), V(ParamRef, Children{}), V(A_Const, Children{}),
		V(A_Star, Children{}),
	};

	check_visits(cases, raw_expression_tree_walker);

	NodeFill	st;
	CaughtError err = catch_error([&] {
		(void) raw_expression_tree_walker(make_filled(T_Var, st), record_walker, nullptr);
	});

	EXPECT_EQ(err.message, "unrecognized node type: " + std::to_string((int) T_Var));
}

/* The kinds whose start location is their own location field. */
TEST_F(NodeKindsTest, KindsLocatedByTheirOwnLocation)
{
	struct
	{
		NodeTag		tag;
		std::function<int(Node *)> location;
	}			cases[] = {
#define L(kind) {T_##kind, [](Node *n) { return (int) ((kind *) n)->location; }}
		L(RangeVar), L(Var), L(Const), L(Param), L(Aggref), L(WindowFunc),
		L(CaseExpression), L(CaseWhenArm), L(ArrayExpr), L(RowConstructorExpr),
		L(CoalesceExpression), L(GreatestLeastExpr), L(CoerceToDomainValue), L(SetToDefault),
		L(TypeName), L(ColumnRef), L(ParamRef), L(A_Const), L(A_ArrayExpr), L(ResTarget),
		L(WindowDef), L(Constraint), L(XmlSerialize), L(WithClause), L(CommonTableExpr),
		/* their other child is a list without locations here */
		L(FuncExpr), L(OpExpr), L(ScalarArrayOpExpr), L(BoolExpr), L(XmlExpr), L(FuncCall),
#undef L
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(node_kind_info(c.tag)->name);
		NodeFill	st;
		Node	   *n = make_filled(c.tag, st);

		EXPECT_GT(c.location(n), 0);
		EXPECT_EQ(exprLocation(n), c.location(n));
	}

	/* kinds without a location of their own */
	for (NodeTag t : {T_SubPlan, T_AlternativeSubPlan, T_CaseTestExpr, T_CurrentOfExpr,
					  T_RangeTblRef, T_JoinExpr, T_FromExpr, T_Alias, T_Query})
	{
		NodeFill	st;

		EXPECT_EQ(exprLocation(make_filled(t, st)), -1) << node_kind_info(t)->name;
	}
}

/* The query walker and mutator, and the range-table routines, with their flags. */
TEST_F(NodeKindsTest, QueryAndRangeTableWalkers)
{
	NodeFill	st;
	Query	   *q = (Query *) make_filled(T_Query, st);
	RangeTblEntry *sub = filled_rte(RTE_SUBQUERY, st);
	RangeTblEntry *jn = filled_rte(RTE_JOIN, st);
	RangeTblEntry *fn = filled_rte(RTE_FUNCTION, st);
	RangeTblEntry *vals = filled_rte(RTE_VALUES, st);
	RangeTblEntry *rel = filled_rte(RTE_RELATION, st);

	q->rtable = lappend(lappend(lappend(lappend(lappend(NIL, sub), jn), fn), vals), rel);
	Children	head = {q->targetList, q->returningList, q->jointree, q->setOperations,
		q->havingQual, q->limitOffset, q->limitCount};
	Children	rt = {sub->subquery, jn->joinaliasvars, fn->funcexpr, vals->values_lists};

	recorded.clear();
	EXPECT_FALSE(query_tree_walker(q, record_walker, nullptr, 0));
	EXPECT_EQ(recorded, join({head, one(q->cteList), rt}));

	recorded.clear();
	EXPECT_FALSE(query_tree_walker(q, record_walker, nullptr, WALK_SKIP_RANGE_TABLE |
								   WALK_SKIP_CTE_SUBQUERIES));
	EXPECT_EQ(recorded, head);

	recorded.clear();
	EXPECT_FALSE(range_table_walker(q->rtable, record_walker, nullptr,
									WALK_VISIT_RTES | WALK_SKIP_RTE_SUBQUERIES |
									WALK_SKIP_JOIN_ALIASES));
	EXPECT_EQ(recorded, Children({sub, jn, fn, fn->funcexpr, vals, vals->values_lists, rel}));

	/* a walker that answers true stops everything */
	EXPECT_TRUE(query_tree_walker(q, [](Node *, void *) { return true; }, nullptr, 0));

	recorded.clear();
	Query	   *mq = query_tree_mutator(q, record_mutator, nullptr, WALK_SKIP_RANGE_TABLE);

	ASSERT_NE(mq, q);
	/* the mutator ignores WALK_SKIP_RANGE_TABLE; a sub-query gets a flat copy */
	ASSERT_EQ(recorded.size(), 12u);
	EXPECT_EQ(Children(recorded.begin(), recorded.begin() + 8), join({head, one(q->cteList)}));
	EXPECT_NE(recorded[8], sub->subquery);
	EXPECT_TRUE(IsA(recorded[8], Query));
	EXPECT_EQ(Children(recorded.begin() + 9, recorded.end()),
			  Children({jn->joinaliasvars, fn->funcexpr, vals->values_lists}));
	EXPECT_EQ(list_length(mq->rtable), 5);

	recorded.clear();
	List	   *mrt = range_table_mutator(q->rtable, record_mutator, nullptr,
										  WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_JOIN_ALIASES);

	EXPECT_EQ(recorded, Children({fn->funcexpr, vals->values_lists}));
	RangeTblEntry *msub = (RangeTblEntry *) linitial_of(mrt);

	EXPECT_NE(msub, sub);
	EXPECT_NE(msub->subquery, sub->subquery);
	EXPECT_TRUE(equal(msub->subquery, sub->subquery));

	/* in place: the same query comes back */
	EXPECT_EQ(query_tree_mutator(q, record_mutator, nullptr, WALK_QUERY_IN_PLACE), q);

	/* on a non-query, the callback is called on the node itself */
	Node	   *v = make_filled(T_Var, st);

	recorded.clear();
	EXPECT_FALSE(query_or_expression_tree_walker(v, record_walker, nullptr, 0));
	EXPECT_EQ(recorded, one(v));
	recorded.clear();
	(void) query_or_expression_tree_mutator(v, record_mutator, nullptr, 0);
	EXPECT_EQ(recorded, one(v));
}

}								/* namespace */
