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

#include <set>
#include <string>
#include <vector>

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

}								/* namespace */
