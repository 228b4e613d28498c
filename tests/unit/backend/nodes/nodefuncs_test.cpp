/*
 * nodefuncs_test.cpp
 *	  Expression properties: result type, type modifier, collation, input
 *	  collation, start location and set results, kind by kind.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <functional>
#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "utils/fmgroids.h"

namespace
{

// Builds small expression trees by hand and asks the property functions about them, so each
// expected answer can be traced to one field or child. The helpers int4, var, list2 and sublink
// supply the leaves and leave locations at -1, meaning unknown, unless told otherwise. Kinds with
// a fixed answer per node go through a table of cases, while rules that depend on several children
// change one tree step by step and ask again. Such steps build on the state left by the previous
// one, so their order matters.
class NodeFuncsTest : public VqCatalogContextTest
{
};

// makeConst is given no location, so it is set afterwards. The value is passed by value and lives
// in the Datum itself.
Const *
int4(int32 v, int location = -1)
{
	Const	   *c = makeConst(type_oid::int4, -1, 0, 4, (Datum) v, false, true);

	c->location = location;
	return c;
}

// Every Var made here is column 1 of relation 1, so two of them differ only in type, modifier,
// collation, location or address.
Var *
var(Oid type, int32 typmod, Oid coll = 0, int location = -1)
{
	Var		   *v = makeVar(1, 1, type, typmod, coll, 0);

	v->location = location;
	return v;
}

List *
list2(void *a, void *b)
{
	return lappend(lappend(NIL, a), b);
}

/* A sub-link over an analysed query whose one column has the given type. */
SubLink *
sublink(SubLinkType type, Oid coltype, int32 coltypmod = -1, Oid colcoll = 0)
{
	SubLink    *s = makeNode(SubLink);
	Query	   *q = makeNode(Query);

	// This column is where the type, modifier and collation of an expression or array sub-link are
	// read from.
	q->targetList = lappend(NIL, makeTargetEntry((Expr *) var(coltype, coltypmod, colcoll), 1,
												 nullptr, false));
	s->subLinkType = type;
	s->subselect = q;
	s->location = -1;
	return s;
}

// One row of the table below; the text in what is printed on failure, since the loop would not
// otherwise say which kind was wrong.
struct TypeCase
{
	const char *what;
	Node	   *node;
	Oid			type;
	int32		typmod;
	Oid			collation;
};

TEST_F(NodeFuncsTest, TypeModifierAndCollationByKind)
{
	ArrayRef   *elem = makeNode(ArrayRef);

	elem->refarraytype = type_oid::_int4;
	elem->refelemtype = type_oid::int4;
	elem->reftypmod = 3;
	elem->refcollid = 0;
	// Copied before the lower bound is added, so the two nodes differ in that field alone.
	ArrayRef   *slice = copyObject(elem);

	// A lower bound list turns the fetch into a slice: the result is then the array type, 1007,
	// and no longer int4. The modifier stays 3 for both.
	slice->reflowerindexpr = lappend(NIL, int4(1));

	// The result of an XmlExpr hangs on its op: text for XMLSERIALIZE, boolean for IS DOCUMENT,
	// xml for XMLELEMENT. Of these only the text form has a collation.
	XmlExpr    *xser = makeNode(XmlExpr);

	xser->op = IS_XMLSERIALIZE;
	XmlExpr    *xdoc = makeNode(XmlExpr);

	xdoc->op = IS_DOCUMENT;
	XmlExpr    *xel = makeNode(XmlExpr);

	xel->op = IS_XMLELEMENT;

	NamedArgExpr *named = makeNode(NamedArgExpr);

	named->arg = (Expr *) var(type_oid::varchar, 9, collation_oid::default_);

	CollateClauseExpr *coll = makeNode(CollateClauseExpr);

	// The argument has the default collation and the clause names C, so the expected C can only
	// come from the clause, while type and modifier come from the argument.
	coll->arg = (Expr *) var(type_oid::text, -1, collation_oid::default_);
	coll->collOid = collation_oid::C;

	// A sub-plan carries its first column's properties in its own fields. For an array sub-plan
	// int4 becomes the array type, but modifier 4 is passed on unchanged.
	SubPlan    *arrplan = makeNode(SubPlan);

	arrplan->subLinkType = ARRAY_SUBLINK;
	arrplan->firstColType = type_oid::int4;
	arrplan->firstColTypmod = 4;
	arrplan->firstColCollation = 0;
	// Modifier 4 is inherited from this copy and never reset, which is why the alternative
	// sub-plans expect 4 along with text.
	SubPlan    *exprplan = copyObject(arrplan);

	exprplan->subLinkType = EXPR_SUBLINK;
	exprplan->firstColType = type_oid::text;
	exprplan->firstColCollation = collation_oid::default_;
	AlternativeSubPlan *alt = makeNode(AlternativeSubPlan);

	// The first alternative answers for the whole node. With the order reversed the type would be
	// the int4 array and the collation 0.
	alt->subplans = list2(exprplan, arrplan);

	NullIfExpr *nullif = makeNode(NullIfExpr);

	nullif->opresulttype = type_oid::varchar;
	nullif->opcollid = collation_oid::default_;
	// The modifiers differ so that the source is visible: 14 comes from the first argument, and 20
	// is ignored.
	nullif->args = list2(var(type_oid::varchar, 14, collation_oid::default_), var(type_oid::varchar, 20, collation_oid::default_));

	// No field is filled in, yet the result is boolean: the kind alone fixes it.
	ScalarArrayOpExpr *saop = makeNode(ScalarArrayOpExpr);
	RowConstructorExpr *row = makeNode(RowConstructorExpr);

	row->row_typeid = type_oid::record;

	// The EXISTS row gives its column type int4, modifier 7 and a collation, and expects none of
	// them back, as EXISTS is boolean whatever the query selects.
	const std::vector<TypeCase> cases = {
		{"Var", (Node *) var(type_oid::varchar, 9, collation_oid::default_), type_oid::varchar, 9, collation_oid::default_},
		{"Const", (Node *) int4(1), type_oid::int4, -1, 0},
		{"element fetch", (Node *) elem, type_oid::int4, 3, 0},
		{"slice", (Node *) slice, 1007, 3, 0},
		{"NamedArgExpr", (Node *) named, type_oid::varchar, 9, collation_oid::default_},
		{"CollateClauseExpr", (Node *) coll, type_oid::text, -1, collation_oid::C},
		{"expression sub-link", (Node *) sublink(EXPR_SUBLINK, type_oid::varchar, 5, collation_oid::default_), type_oid::varchar, 5, collation_oid::default_},
		{"array sub-link", (Node *) sublink(ARRAY_SUBLINK, type_oid::int4), type_oid::_int4, -1, 0},
		{"EXISTS sub-link", (Node *) sublink(EXISTS_SUBLINK, type_oid::int4, 7, collation_oid::default_), type_oid::bool_, -1, 0},
		{"array sub-plan", (Node *) arrplan, 1007, 4, 0},
		{"alternative sub-plans", (Node *) alt, type_oid::text, 4, collation_oid::default_},
		{"NULLIF", (Node *) nullif, type_oid::varchar, 14, collation_oid::default_},
		{"ScalarArrayOpExpr", (Node *) saop, type_oid::bool_, -1, 0},
		{"ROW", (Node *) row, type_oid::record, -1, 0},
		{"XMLSERIALIZE", (Node *) xser, type_oid::text, -1, collation_oid::default_},
		{"IS DOCUMENT", (Node *) xdoc, type_oid::bool_, -1, 0},
		{"XMLELEMENT", (Node *) xel, type_oid::xml, -1, 0},
	};

	for (const TypeCase &c : cases)
	{
		EXPECT_EQ(exprType(c.node), c.type) << c.what;
		EXPECT_EQ(exprTypmod(c.node), c.typmod) << c.what;
		EXPECT_EQ(exprCollation(c.node), c.collation) << c.what;
	}

	// A missing expression is accepted and gives the neutral value of each property.
	EXPECT_EQ(exprType(nullptr), 0u);
	EXPECT_EQ(exprTypmod(nullptr), -1);
	EXPECT_EQ(exprCollation(nullptr), 0u);
	EXPECT_EQ(exprLocation(nullptr), -1);
}

TEST_F(NodeFuncsTest, CommonModifiers)
{
	CaseExpression *ce = makeNode(CaseExpression);
	CaseWhenArm *w1 = makeNode(CaseWhenArm);
	CaseWhenArm *w2 = makeNode(CaseWhenArm);

	ce->casetype = type_oid::varchar;
	w1->result = (Expr *) var(type_oid::varchar, 10);
	w2->result = (Expr *) var(type_oid::varchar, 10);
	ce->args = list2(w1, w2);
	/* without ELSE there is no common modifier */
	EXPECT_EQ(exprTypmod((Node *) ce), -1);
	ce->defresult = (Expr *) var(type_oid::varchar, 10);
	EXPECT_EQ(exprTypmod((Node *) ce), 10);
	// The list holds a pointer to this arm, so the change reaches the CASE. Results of 10 and 11
	// no longer agree, and the answer falls back to -1.
	w2->result = (Expr *) var(type_oid::varchar, 11);
	EXPECT_EQ(exprTypmod((Node *) ce), -1);

	CoalesceExpression *co = makeNode(CoalesceExpression);

	co->coalescetype = type_oid::varchar;
	// Modifiers 5 and 7 give -1, not the larger one; only full agreement, as with 7 and 7 below,
	// is reported.
	co->args = list2(var(type_oid::varchar, 5), var(type_oid::varchar, 7));
	EXPECT_EQ(exprTypmod((Node *) co), -1);
	co->args = list2(var(type_oid::varchar, 7), var(type_oid::varchar, 7));
	EXPECT_EQ(exprTypmod((Node *) co), 7);

	ArrayExpr  *ae = makeNode(ArrayExpr);

	ae->array_typeid = type_oid::_varchar;
	ae->element_typeid = type_oid::varchar;
	// With no elements there is nothing to agree on, so the answer is -1.
	EXPECT_EQ(exprTypmod((Node *) ae), -1);
	ae->elements = list2(var(type_oid::varchar, 3), var(type_oid::varchar, 3));
	EXPECT_EQ(exprTypmod((Node *) ae), 3);
	ae->multidims = true;		/* the elements would have to be arrays */
	EXPECT_EQ(exprTypmod((Node *) ae), -1);
}

TEST_F(NodeFuncsTest, LengthCoercions)
{
	// Function and types stay the same in each call; only the form and the arguments vary, so the
	// differing answers must come from those.
	auto		cast = [](CoercionForm form, List *args) {
		return makeFuncExpr(fn_oid::varchar, type_oid::varchar, args, collation_oid::default_, collation_oid::default_, form);
	};
	// The shape of a length cast: the value, the modifier as an integer constant, and a flag
	// telling whether the cast is explicit.
	List	   *three = lappend(list2(var(type_oid::varchar, -1), int4(14)),
								makeBoolConst(true, false));
	int32		typmod = 99;

	EXPECT_TRUE(exprIsLengthCoercion((Node *) cast(COERCE_EXPLICIT_CAST, three), &typmod));
	EXPECT_EQ(typmod, 14);
	EXPECT_EQ(exprTypmod((Node *) cast(COERCE_IMPLICIT_CAST, three)), 14);
	// The same function written as an ordinary call is not a length coercion. The output is still
	// written: the 14 left by the earlier call becomes -1.
	EXPECT_FALSE(exprIsLengthCoercion((Node *) cast(COERCE_EXPLICIT_CALL, three), &typmod));
	EXPECT_EQ(typmod, -1);
	// Four arguments are one too many. lappend changes its list in place, so a copy is extended
	// and three keeps its length. The null output pointer shows that the modifier need not be
	// asked for.
	EXPECT_FALSE(exprIsLengthCoercion(
		(Node *) cast(COERCE_EXPLICIT_CAST, lappend(list_copy(three), int4(1))), nullptr));
	// A null constant in second place holds no modifier to report.
	EXPECT_FALSE(exprIsLengthCoercion(
		(Node *) cast(COERCE_EXPLICIT_CAST,
					  list2(var(type_oid::varchar, -1), makeNullConst(type_oid::int4, -1, 0))), nullptr));

	ArrayCoerceExpr *ac = makeNode(ArrayCoerceExpr);

	// Here the modifier comes from the node's own field, not from an argument.
	ac->resulttypmod = 8;
	EXPECT_TRUE(exprIsLengthCoercion((Node *) ac, &typmod));
	EXPECT_EQ(typmod, 8);

	/* relabelling strips relabels and keeps type and collation */
	RelabelType *r = makeRelabelType((Expr *) var(type_oid::varchar, 4, collation_oid::default_), type_oid::text, -1, collation_oid::default_,
									 COERCE_IMPLICIT_CAST);
	// The new node must sit directly on the Var instead of stacking on r. Type text and the
	// collation come from r, the modifier is the requested 30, and the format is explicit although
	// r was implicit.
	RelabelType *rr = (RelabelType *) relabel_to_typmod((Node *) r, 30);

	EXPECT_EQ(rr->resulttype, type_oid::text);
	EXPECT_EQ(rr->resulttypmod, 30);
	EXPECT_EQ(rr->resultcollid, collation_oid::default_);
	EXPECT_EQ(rr->relabelformat, COERCE_EXPLICIT_CAST);
	EXPECT_TRUE(IsA(rr->arg, Var));
}

TEST_F(NodeFuncsTest, Errors)
{
	// Each call is stored as a function, so its error is raised inside catch_error and not while
	// the table is built. The numbers in the messages are node tags, 327 for CaseWhenArm and 328
	// for CaseTestExpr, and must follow any renumbering.
	struct
	{
		std::function<void()> call;
		const char *message;
		int			sqlstate;
	}			cases[] = {
		{[] { (void) exprType((Node *) makeNode(CaseWhenArm)); },
		 "unrecognized node type: 327", ERRCODE_INTERNAL_ERROR},
		{[] { (void) exprCollation((Node *) makeNode(CaseWhenArm)); },
		 "unrecognized node type: 327", ERRCODE_INTERNAL_ERROR},
		{[] { exprSetCollation((Node *) makeNode(CaseTestExpr), collation_oid::default_); },
		 "unrecognized node type: 328", ERRCODE_INTERNAL_ERROR},
		{[] {
			SubLink    *s = sublink(EXPR_SUBLINK, type_oid::int4);

			// A SelectStmt is the raw parse form, whose columns have no resolved types yet, so the
			// sub-link cannot answer.
			s->subselect = (Node *) makeNode(SelectStmt);
			(void) exprType((Node *) s);
		 }, "cannot get type for untransformed sublink", ERRCODE_INTERNAL_ERROR},
		{[] {
			SubLink    *s = sublink(EXPR_SUBLINK, type_oid::int4);

			// No query at all is reported with the same message as an unanalysed one.
			s->subselect = nullptr;
			(void) exprTypmod((Node *) s);
		 }, "cannot get type for untransformed sublink", ERRCODE_INTERNAL_ERROR},
		{[] {
			SubLink    *s = sublink(ARRAY_SUBLINK, type_oid::int4);

			s->subselect = (Node *) makeNode(SelectStmt);
			(void) exprCollation((Node *) s);
		 }, "cannot get collation for untransformed sublink", ERRCODE_INTERNAL_ERROR},
		{[] { (void) exprType((Node *) sublink(ARRAY_SUBLINK, type_oid::unknown)); },
		 "could not find array type for data type unknown", ERRCODE_UNDEFINED_OBJECT},
	};

	for (const auto &c : cases)
	{
		CaughtError err = catch_error(c.call);

		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.sqlerrcode, c.sqlstate) << c.message;
	}
	/* the modifier and location never fail on a kind they do not know */
	EXPECT_EQ(exprTypmod((Node *) makeNode(CaseWhenArm)), -1);
	EXPECT_EQ(exprLocation((Node *) makeNode(Alias)), -1);
}

TEST_F(NodeFuncsTest, SettingCollations)
{
	OpExpr	   *op = makeNode(OpExpr);

	// Result and input collation get different values, so a setter that wrote the wrong field
	// would show.
	exprSetCollation((Node *) op, collation_oid::default_);
	exprSetInputCollation((Node *) op, collation_oid::C);
	EXPECT_EQ(exprCollation((Node *) op), collation_oid::default_);
	EXPECT_EQ(exprInputCollation((Node *) op), collation_oid::C);

	/* kinds whose collation is fixed keep it; kinds without input collation report 0 */
	BoolExpr   *b = makeNode(BoolExpr);

	// A non-zero collation is accepted without an error and then dropped, since the getter goes on
	// returning 0.
	exprSetCollation((Node *) b, collation_oid::default_);
	exprSetInputCollation((Node *) b, collation_oid::default_);
	EXPECT_EQ(exprCollation((Node *) b), 0u);
	EXPECT_EQ(exprInputCollation((Node *) b), 0u);
	EXPECT_EQ(exprInputCollation(nullptr), 0u);

	GreatestLeastExpr *g = makeNode(GreatestLeastExpr);

	exprSetInputCollation((Node *) g, 12);
	EXPECT_EQ(g->inputcollid, 12u);
	// Reading the collation of this kind works, though setting it raises an error in the test
	// above.
	EXPECT_EQ(exprCollation((Node *) makeNode(CaseTestExpr)), 0u);
}

TEST_F(NodeFuncsTest, Locations)
{
	OpExpr	   *op = makeNode(OpExpr);

	op->location = 10;
	// The operator is at 10 and its left operand at 8, so the expression starts at 8.
	op->args = list2(var(type_oid::int4, -1, 0, 8), int4(1, 12));
	EXPECT_EQ(exprLocation((Node *) op), 8);
	// Unknown locations are skipped, not treated as smaller numbers: -1 does not win over the
	// operator's 10.
	op->args = list2(var(type_oid::int4, -1), int4(1));
	EXPECT_EQ(exprLocation((Node *) op), 10);
	op->location = -1;
	EXPECT_EQ(exprLocation((Node *) op), -1);

	/* a list: its first member that has a location */
	EXPECT_EQ(exprLocation((Node *) list2(var(type_oid::int4, -1), int4(1, 5))), 5);

	TypeCast   *tc = makeNode(TypeCast);

	// The three candidates are argument 9, type name 4 and the cast itself 6; the smallest is the
	// start, wherever the type name was written.
	tc->arg = (Node *) makeNode(A_Const);
	((A_Const *) tc->arg)->location = 9;
	tc->typeName = makeTypeName(pstrdup("int4"));
	tc->typeName->location = 4;
	tc->location = 6;
	EXPECT_EQ(exprLocation((Node *) tc), 4);

	FieldSelect *fs = makeNode(FieldSelect);

	fs->arg = (Expr *) var(type_oid::int4, -1, 0, 3);
	EXPECT_EQ(exprLocation((Node *) fs), 3);

	RowCompareExpr *rc = makeNode(RowCompareExpr);

	// For the row's left side the first member with a location counts, not the smallest: 21 is
	// expected although 2 follows.
	rc->largs = list2(var(type_oid::int4, -1, 0, 21), var(type_oid::int4, -1, 0, 2));
	EXPECT_EQ(exprLocation((Node *) rc), 21);

	// The left operand at 30 comes before the operator at 31, and the absent right operand is
	// passed over.
	A_Expr	   *ae = makeA_Expr(AEXPR_OP, NIL, (Node *) int4(1, 30), nullptr, 31);

	EXPECT_EQ(exprLocation((Node *) ae), 30);
	EXPECT_EQ(exprLocation((Node *) makeNode(CurrentOfExpr)), -1);
}

TEST_F(NodeFuncsTest, SetResults)
{
	FuncExpr   *srf = makeFuncExpr(1, type_oid::int4, NIL, 0, 0, COERCE_EXPLICIT_CALL);

	srf->funcretset = true;
	// The outer function does not return a set itself, so a true answer has to come from its
	// argument.
	FuncExpr   *outer = makeFuncExpr(2, type_oid::int4, lappend(NIL, srf), 0, 0, COERCE_EXPLICIT_CALL);

	EXPECT_TRUE(expression_returns_set((Node *) outer));

	ArrayExpr  *ae = makeNode(ArrayExpr);

	// The same set-returning call inside an array constructor is not reported, as the search does
	// not descend into this kind.
	ae->elements = lappend(NIL, srf);
	EXPECT_FALSE(expression_returns_set((Node *) ae));
	EXPECT_FALSE(expression_returns_set(nullptr));

	OpExpr	   *op = makeNode(OpExpr);

	op->opretset = true;
	EXPECT_TRUE(expression_returns_set((Node *) lappend(NIL, op)));
}

/* A walker that stops at the first Var sees nothing after it. */
TEST_F(NodeFuncsTest, WalkStopsAtTheFirstTrue)
{
	// Both nodes have the same contents, so the last check tells them apart by address.
	Var		   *x = var(type_oid::int4, -1);
	Var		   *y = var(type_oid::int4, -1);
	OpExpr	   *plus = makeNode(OpExpr);
	OpExpr	   *times = makeNode(OpExpr);

	plus->args = list2(int4(1), x);
	// The tree is (1 + x) * y, which puts y after the Var that ends the walk.
	times->args = list2(plus, y);

	// Static, because a member function of a local class cannot use the enclosing function's
	// automatic variables.
	static std::vector<Node *> seen;
	struct Walk
	{
		// The callback passes itself to the tree walker to go deeper. It must deal with null
		// before IsA reads the tag, and a true result travels back up through each level.
		static bool
		until_var(Node *node, void *context)
		{
			if (node == nullptr)
				return false;
			seen.push_back(node);
			if (IsA(node, Var))
				return true;
			return expression_tree_walker(node, until_var, context);
		}
	};

	seen.clear();
	// The walk starts with the children of times, so times itself is not recorded. The visits are
	// plus, the constant 1 and x, three in all, and y is never reached.
	EXPECT_TRUE(expression_tree_walker((Node *) times, Walk::until_var, nullptr));
	ASSERT_EQ(seen.size(), 3u);
	EXPECT_EQ(seen.back(), (Node *) x);
}

}							/* namespace */
