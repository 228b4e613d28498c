/*
 * outfuncs_test.cpp
 *	  The node text form as nodeToString writes it: exact texts of the kinds
 *	  and field classes with rules of their own, since the catalogs store
 *	  these texts and later releases read them back.
 */
#include "vq_test.h"

#include <string>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"

namespace
{

class OutFuncsTest : public ContextTest
{
};

// The kind of list decides the prefix: an integer list opens with "(i", an OID list with "(o", and
// a pointer list, as pair() builds it, has no letter and writes its elements as nodes.
List *
ints(int a, int b)
{
	return lappend_int(lappend_int(NIL, a), b);
}

List *
oids(Oid a, Oid b)
{
	return lappend_oid(lappend_oid(NIL, a), b);
}

List *
pair(void *a, void *b)
{
	return lappend(lappend(NIL, a), b);
}

// Copying into a std::string makes the comparisons go by content and lets the result support
// find(), substr() and rfind().
std::string
out(const void *node)
{
	return nodeToString(node);
}

TEST_F(OutFuncsTest, ConstantsAndVariables)
{
	Const	   *c = makeConst(23, -1, 0, 4, (Datum) 5, false, true);

	c->location = 12;
	// The count before the bracket is constlen, 4, but a by-value constant shows the whole
	// eight-byte Datum. The 5 comes first because the expected text assumes low byte first.
	EXPECT_EQ(out(c), "{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 "
			  ":constbyval true :constisnull false :location 12 "
			  ":constvalue 4 [ 5 0 0 0 0 0 0 0 ]}");

	/* a null constant writes no value whatever its word holds */
	c->constisnull = true;
	EXPECT_NE(out(c).find(":constisnull true :location 12 :constvalue <>}"), std::string::npos);

	/* a by-value type of length 1 still shows the eight bytes; 200 is -56 */
	Const	   *b = makeConst(18, -1, 0, 1, (Datum) 200, false, true);

	EXPECT_NE(out(b).find(":constvalue 1 [ -56 0 0 0 0 0 0 0 ]"), std::string::npos);

	/* by reference: the bytes of the value; a null pointer is "0 [ ]" */
	char	   *cstr = pstrdup("ab");
	// Length -2 marks a zero-terminated string, so the count comes from the text itself: 'a', 'b'
	// and the terminator give 3.
	Const	   *s = makeConst(2275, -1, 0, -2, (Datum) cstr, false, false);

	EXPECT_NE(out(s).find(":constvalue 3 [ 97 98 0 ]"), std::string::npos);
	// constisnull stays false, so this takes the by-reference path and not the "<>" one. The count
	// written is 0 although constlen says 4.
	s->constvalue = (Datum) 0;
	s->constlen = 4;
	EXPECT_NE(out(s).find(":constvalue 0 [ ]"), std::string::npos);

	Var		   *v = makeVar(1, 2, 23, -1, 0, 0);

	v->location = 7;
	// varnoold and varoattno were not passed in; makeVar fills them from varno 1 and varattno 2.
	EXPECT_EQ(out(v), "{VAR :varno 1 :varattno 2 :vartype 23 :vartypmod -1 :varcollid 0 "
			  ":varlevelsup 0 :varnoold 1 :varoattno 2 :location 7}");
}

TEST_F(OutFuncsTest, NullsListsAndValues)
{
	EXPECT_EQ(out(nullptr), "<>");
	EXPECT_EQ(out(ints(1, 2)), "(i 1 2)");
	EXPECT_EQ(out(oids(23, 25)), "(o 23 25)");
	// A string Value is quoted and its space still escaped, while the integer stands bare. The
	// quotes also keep an empty string visible, as the next check shows; an empty text field has
	// none and becomes "<>".
	EXPECT_EQ(out(pair(makeInteger(-3), makeString(pstrdup("a b")))), "(-3 \"a\\ b\")");
	EXPECT_EQ(out(makeString(pstrdup(""))), "\"\"");
	// A float Value carries its number as text, which is written unchanged, so the exponent form
	// survives.
	EXPECT_EQ(out(makeFloat(pstrdup("1.5e10"))), "1.5e10");
	EXPECT_EQ(out(makeBitString(pstrdup("b101"))), "b101");

	Alias	   *a = makeAlias("x", NIL);

	EXPECT_EQ(out(a), "{ALIAS :aliasname x :colnames <>}");
}

/* Escapes of the token writer, seen through a text field. */
TEST_F(OutFuncsTest, TokenEscapes)
{
	struct
	{
		const char *text;
		// The expected token, in C++ escapes: "\\42" is \42. A leading digit is escaped, as is a
		// sign followed by a digit or a point, but "-x" stays plain because it cannot be read as a
		// number. Escaping the first character of "<>" keeps that text apart from the null token.
		// An empty text becomes the null token itself, so the output does not tell it from a null
		// pointer.
		const char *written;
	}			cases[] = {
		{"a b(c", "a\\ b\\(c"},
		{"42", "\\42"},
		{"-x", "-x"},
		{"-.5", "\\-.5"},
		{"+1", "\\+1"},
		{"<>", "\\<>"},
		{"\"q", "\\\"q"},
		{"x{y}\\z\tw\n", "x\\{y\\}\\\\z\\\tw\\\n"},
		{"", "<>"},
	};

	for (const auto &tc : cases)
	{
		Alias	   *a = makeAlias(tc.text, NIL);

		EXPECT_EQ(out(a), std::string("{ALIAS :aliasname ") + tc.written + " :colnames <>}")
			<< tc.text;
	}
}

TEST_F(OutFuncsTest, BoolExprAndRelids)
{
	BoolExpr   *b = (BoolExpr *) makeBoolExpr(OR_EXPR, NIL, -1);

	EXPECT_EQ(out(b), "{BOOLEXPR :boolop or :args <> :location -1}");
	// A value outside the enum yields the null token here and raises no error, unlike an unknown
	// RTE kind.
	b->boolop = (BoolExprType) 7;
	EXPECT_EQ(out(b), "{BOOLEXPR :boolop <> :args <> :location -1}");

	LateralJoinInfo *l = makeNode(LateralJoinInfo);

	// Members come out in ascending order, 1 before 5, whatever the order of insertion.
	// lateral_lhs stays null, and a null set is written as the empty set "(b)", not as "<>".
	l->lateral_rhs = bms_add_member(bms_make_singleton(5), 1);
	EXPECT_EQ(out(l), "{LATERALJOININFO :lateral_lhs (b) :lateral_rhs (b 1 5)}");
}

TEST_F(OutFuncsTest, QueryUtilityStatement)
{
	Query	   *q = makeNode(Query);

	q->commandType = CMD_UTILITY;
	std::string text = out(q);

	// rfind with position 0 can match only at the start, so this is a prefix test; the remaining
	// Query fields are left open.
	EXPECT_EQ(text.rfind("{QUERY :commandType 5 :querySource 0 :canSetTag false :utilityStmt <> "
						 ":resultRelation 0 ", 0), 0u) << text;

	NotifyChannelStmt *n = makeNode(NotifyChannelStmt);

	n->conditionname = pstrdup("ch");
	q->utilityStmt = n;
	EXPECT_NE(out(q).find(":utilityStmt {NOTIFY :conditionname ch :payload <>} "), std::string::npos);

	// Under utilityStmt, a statement kind the Query writer does not handle becomes "?", not the
	// "{}" that the same node gives as a list element.
	q->utilityStmt = makeNode(VacuumAnalyzeStmt);
	EXPECT_NE(out(q).find(":utilityStmt ? :resultRelation"), std::string::npos);
}

TEST_F(OutFuncsTest, RawExpressionsAndConstraints)
{
	A_Expr	   *e = makeSimpleA_Expr(AEXPR_OP, pstrdup("+"), nullptr, nullptr, 3);

	EXPECT_EQ(out(e), "{AEXPR  :name (\"+\") :lexpr <> :rexpr <> :location 3}");
	// The name list is still set but is not written for AND; the kind alone chooses which parts
	// appear.
	e->kind = AEXPR_AND;
	EXPECT_EQ(out(e), "{AEXPR AND :lexpr <> :rexpr <> :location 3}");
	e->kind = AEXPR_OP_ANY;
	EXPECT_EQ(out(e), "{AEXPR  :name (\"+\") ANY  :lexpr <> :rexpr <> :location 3}");
	e->kind = (A_Expr_Kind) 42;
	EXPECT_EQ(out(e), "{AEXPR ?? :lexpr <> :rexpr <> :location 3}");

	A_Const    *ac = makeNode(A_Const);

	// The Value is embedded in the A_Const, and its null tag is written as NULL here. A null Value
	// written on its own gives "{}".
	ac->val.type = T_Null;
	ac->location = 1;
	EXPECT_EQ(out(ac), "{A_CONST :val NULL :location 1}");

	Constraint *c = makeNode(Constraint);

	c->contype = CONSTR_CHECK;
	c->location = -1;
	// The cooked expression is already node text but is held as a plain string, so its braces and
	// spaces are escaped and it stays one token. The last, unescaped brace closes the constraint.
	c->cooked_expr = pstrdup("{VAR :varno 1}");
	EXPECT_EQ(out(c), "{CONSTRAINT :conname <> :deferrable false :initdeferred false :location -1 "
			  ":contype CHECK :is_no_inherit false :raw_expr <> "
			  ":cooked_expr \\{VAR\\ :varno\\ 1\\}}");
	c->contype = (ConstrType) 20;
	EXPECT_NE(out(c).find(":contype <unrecognized_constraint 20>}"), std::string::npos);

	/* each type's keyword and its own fields */
	struct
	{
		ConstrType	type;
		const char *tail;
	}			types[] = {
		{CONSTR_NULL, "NULL}"},
		{CONSTR_NOTNULL, "NOT_NULL}"},
		{CONSTR_DEFAULT, "DEFAULT :raw_expr <> :cooked_expr \\{VAR\\ :varno\\ 1\\}}"},
		{CONSTR_PRIMARY, "PRIMARY_KEY :keys <> :options <> :indexname <> :indexspace <>}"},
		{CONSTR_UNIQUE, "UNIQUE :keys <> :options <> :indexname <> :indexspace <>}"},
		{CONSTR_EXCLUSION, "EXCLUSION :exclusions <> :options <> :indexname <> :indexspace <> "
		 ":access_method <> :where_clause <>}"},
		{CONSTR_FOREIGN, "FOREIGN_KEY :pktable <> :fk_attrs <> :pk_attrs <> :fk_matchtype f "
		 ":fk_upd_action a :fk_del_action <> :old_conpfeqop <> :old_pktable_oid 0 "
		 ":skip_validation false :initially_valid false}"},
		{CONSTR_ATTR_DEFERRABLE, "ATTR_DEFERRABLE}"},
		{CONSTR_ATTR_NOT_DEFERRABLE, "ATTR_NOT_DEFERRABLE}"},
		{CONSTR_ATTR_DEFERRED, "ATTR_DEFERRED}"},
		{CONSTR_ATTR_IMMEDIATE, "ATTR_IMMEDIATE}"},
	};

	// One node serves all the entries, so fields set for one type are still set for the next, and
	// a writer that printed a foreign field would fail the exact match. The DEFAULT entry relies
	// on the cooked_expr set above; fk_del_action stays zero and so reads "<>".
	c->fk_matchtype = 'f';
	c->fk_upd_action = 'a';
	for (const auto &t : types)
	{
		c->contype = t.type;
		std::string text = out(c);

		// ":contype " is 9 characters long, so the tail starts at the keyword and runs to the
		// closing brace.
		EXPECT_EQ(text.substr(text.find(":contype ") + 9), t.tail) << text;
	}

	/* the zero byte of a char field is written as the null token */
	ColumnDef  *cd = makeNode(ColumnDef);

	EXPECT_NE(out(cd).find(":is_from_type false :storage <> :raw_default <>"), std::string::npos);
	cd->storage = 'p';
	EXPECT_NE(out(cd).find(":storage p :raw_default"), std::string::npos);
}

TEST_F(OutFuncsTest, RangeTableEntries)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relation_oid::vq_class;
	rte->relkind = 'r';
	rte->subquery = makeNode(Query);	/* not the relation kind's: not written */
	rte->inFromCl = true;
	EXPECT_EQ(out(rte), "{RTE :alias <> :eref <> :rtekind 0 :relid 1259 :relkind r "
			  ":lateral false :inh false :inFromCl true :requiredPerms 0 :checkAsUser 0 "
			  ":selectedCols (b) :modifiedCols (b)}");

	// An unknown kind stops the writing with an error, so no text comes back to compare.
	rte->rtekind = (RTEKind) 6;
	CaughtError err = catch_error([&] { (void) nodeToString(rte); });

	EXPECT_EQ(err.message, "unrecognized RTE kind: 6");
}

TEST_F(OutFuncsTest, PlansAndPaths)
{
	Sort	   *s = makeNode(Sort);

	// With numCols 0 the array fields leave just their labels, without a "<>".
	EXPECT_EQ(out(s), "{SORT :startup_cost 0.00 :total_cost 0.00 :plan_rows 0 :plan_width 0 "
			  ":targetlist <> :qual <> :lefttree <> :righttree <> :initPlan <> "
			  ":extParam (b) :allParam (b) :numCols 0 :sortColIdx :sortOperators "
			  ":collations :nullsFirst}");

	MergeJoin  *mj = makeNode(MergeJoin);
	Oid			fam[2] = {20001, 20002};	/* two families of the test's own */
	Oid			coll[2] = {0, collation_oid::default_};
	int32		strat[2] = {1, 5};
	bool		nf[2] = {true, false};

	// The arrays carry no length of their own; the number of merge clauses decides how many
	// elements are written. Two integers suffice as clauses, and each array must hold at least
	// that many entries.
	mj->mergeclauses = pair(makeInteger(1), makeInteger(2));
	mj->mergeFamilies = fam;
	mj->mergeCollations = coll;
	mj->mergeStrategies = strat;
	mj->mergeNullsFirst = nf;
	// Booleans in an array are written as 1 and 0, not as the true and false of single fields.
	EXPECT_NE(out(mj).find(":mergeFamilies 20001 20002 :mergeCollations 0 100 "
						   ":mergeStrategies 1 5 :mergeNullsFirst 1 0}"), std::string::npos);
	mj->mergeclauses = NIL;
	EXPECT_NE(out(mj).find(":mergeFamilies :mergeCollations :mergeStrategies :mergeNullsFirst}"),
			  std::string::npos);

	Path	   *p = makeNode(Path);
	RelOptInfo *rel = makeNode(RelOptInfo);

	rel->relids = bms_make_singleton(2);
	rel->allvisfrac = 0.5;
	p->parent_rel = rel;
	p->rows = 10;
	// 1.125 is exact in binary, so two decimals meet a tie that rounds to the even digit: 1.12,
	// not 1.13. The parent relation appears only as its relids.
	p->total_cost = 1.125;
	EXPECT_EQ(out(p), "{PATH :pathtype 0 :parent_relids (b 2) :required_outer (b) :rows 10 "
			  ":startup_cost 0.00 :total_cost 1.12 :pathkeys <>}");
	EXPECT_NE(out(rel).find(":allvisfrac 0.500000 "), std::string::npos);

	/* a merged equivalence class writes the class it ended in */
	EquivalenceClass *a = makeNode(EquivalenceClass);
	EquivalenceClass *b = makeNode(EquivalenceClass);
	EquivalenceClass *c = makeNode(EquivalenceClass);

	// The chain has two links, a to b to c, and only c has sortref 9. Following a single link
	// would show b's 0.
	a->ec_merged_into = b;
	b->ec_merged_into = c;
	c->ec_sortref = 9;
	EXPECT_NE(out(a).find(":ec_sortref 9}"), std::string::npos);
}

TEST_F(OutFuncsTest, UnwritableKinds)
{
	/* a kind without a writer inside a tree: a warning and "{}" */
	List	   *l = pair(makeNode(VacuumAnalyzeStmt), makeInteger(1));

	// The element after the unwritable one is still written, so the list keeps its length and
	// positions.
	EXPECT_EQ(out(l), "({} 1)");

	Value	   *nullval = makeNode(Value);

	nullval->type = T_Null;
	EXPECT_EQ(out(nullval), "{}");
}

}							/* namespace */
