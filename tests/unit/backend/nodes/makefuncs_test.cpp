/*
 * makefuncs_test.cpp
 *	  Node constructors, value nodes and the deep copy of parameter lists.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <string.h>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/params.h"
#include "utils/datum.h"

namespace
{

// Builds nodes through the constructors and reads back their fields, above all those the caller
// did not pass, which must come from defaults, the type catalog or another node. Pointer
// comparisons settle whether a constructor or copy shares memory with its argument. The parameter
// tests rest on a zeroed list from make_params and a fetch hook that fills an entry while the list
// is being copied. That hook counts its calls in a global, so the counter has to be reset before
// each copy that is measured.
class MakeFuncsTest : public VqCatalogContextTest
{
};

TEST_F(MakeFuncsTest, VarsAndConstants)
{
	Var		   *v = makeVar(1, 2, 23, -1, 0, 0);

	EXPECT_EQ(v->varnoold, 1u);
	EXPECT_EQ(v->varoattno, 2);
	EXPECT_EQ(v->location, -1);

	Const	   *t = (Const *) makeBoolConst(true, false);

	EXPECT_EQ(t->consttype, type_oid::bool_);
	EXPECT_EQ(t->consttypmod, -1);
	EXPECT_EQ(t->constlen, 1);
	EXPECT_EQ(t->constvalue, (Datum) 1);
	EXPECT_TRUE(t->constbyval);
	EXPECT_FALSE(t->constisnull);

	Const	   *n = (Const *) makeBoolConst(false, true);

	EXPECT_EQ(n->constvalue, (Datum) 0);
	EXPECT_TRUE(n->constisnull);

	// Length and pass-by-value are not arguments here; they follow from the type. Type 25 is text,
	// a variable-length type, hence -1 and false.
	Const	   *text = makeNullConst(25, -1, 100);

	EXPECT_EQ(text->constlen, -1);
	EXPECT_FALSE(text->constbyval);
	EXPECT_TRUE(text->constisnull);
	EXPECT_EQ(text->constcollid, collation_oid::default_);

	// The length has to be looked up, so a type without a catalog entry raises an error and yields
	// no constant.
	CaughtError e = catch_error([] { makeNullConst(99999, -1, 0); });

	EXPECT_EQ(e.message, "cache lookup failed for type 99999");

	// The inner Var is column 4 of relation 3, but the new Var must point at the target entry:
	// relation 2 from the argument, column 5 from the entry's number. Only type, modifier 7 and
	// collation come from the expression.
	TargetEntry *tle = makeTargetEntry((Expr *) makeVar(3, 4, 25, 7, 100, 0), 5, nullptr, false);
	Var		   *fromtle = makeVarFromTargetEntry(2, tle);

	EXPECT_EQ(fromtle->varno, 2u);
	EXPECT_EQ(fromtle->varattno, 5);
	EXPECT_EQ(fromtle->vartype, type_oid::text);
	EXPECT_EQ(fromtle->vartypmod, 7);
	EXPECT_EQ(fromtle->varcollid, collation_oid::default_);
	EXPECT_EQ(fromtle->varlevelsup, 0u);
}

TEST_F(MakeFuncsTest, WholeRowVars)
{
	RangeTblEntry *func = makeNode(RangeTblEntry);

	func->rtekind = RTE_FUNCTION;
	func->funcexpr = (Node *) makeFuncExpr(1234, 23, NIL, 0, 0, COERCE_EXPLICIT_CALL);

	Var		   *rec = makeWholeRowVar(func, 3, 1, false);

	EXPECT_EQ(rec->varattno, 0);
	EXPECT_EQ(rec->vartype, type_oid::record);
	EXPECT_EQ(rec->varlevelsup, 1u);

	// With the last argument true, a function returning a plain scalar is referenced as column 1
	// with its own type, instead of column 0 as a record.
	Var		   *scalar = makeWholeRowVar(func, 3, 0, true);

	EXPECT_EQ(scalar->varattno, 1);
	EXPECT_EQ(scalar->vartype, type_oid::int4);

	((FuncExpr *) func->funcexpr)->funcresulttype = type_oid::record;
	// The flag alone does not decide: once the function's result type is record, the reference
	// goes back to column 0.
	Var		   *row = makeWholeRowVar(func, 3, 0, true);

	EXPECT_EQ(row->varattno, 0);
	EXPECT_EQ(row->vartype, type_oid::record);

	RangeTblEntry *sub = makeNode(RangeTblEntry);

	sub->rtekind = RTE_SUBQUERY;
	EXPECT_EQ(makeWholeRowVar(sub, 1, 0, true)->vartype, type_oid::record);

	RangeTblEntry *rel = makeNode(RangeTblEntry);

	rel->rtekind = RTE_RELATION;
	rel->relid = 16384;
	// A relation needs its own row type, and none is found for this identifier, so there is no
	// fallback to record.
	CaughtError e = catch_error([&] { makeWholeRowVar(rel, 1, 0, false); });

	EXPECT_EQ(e.message, "could not find type OID for relation 16384");
}

TEST_F(MakeFuncsTest, NamesAndClauses)
{
	char		text[] = "abc";
	Value	   *s = makeString(text);

	// Changed after the node was built: a node with its own copy would still read "abc". The
	// buffer must therefore outlive the node.
	text[0] = 'x';
	EXPECT_STREQ(strVal(s), "xbc");	/* the caller's pointer is kept */
	EXPECT_EQ(nodeTag(s), T_String);
	EXPECT_EQ(nodeTag(makeInteger(1)), T_Integer);
	EXPECT_EQ(nodeTag(makeFloat(text)), T_Float);
	EXPECT_EQ(nodeTag(makeBitString(text)), T_BitString);

	TypeName   *byoid = makeTypeNameFromOid(type_oid::int4, -1);

	EXPECT_EQ(byoid->names, NIL);
	EXPECT_EQ(byoid->typemod, -1);
	EXPECT_EQ(byoid->location, -1);

	TypeName   *byname = makeTypeName(pstrdup("int4"));

	ASSERT_EQ(list_length(byname->names), 1);
	EXPECT_STREQ(strVal(list_nth(byname->names, 0)), "int4");
	EXPECT_EQ(byname->typemod, -1);

	RangeVar   *rv = makeRangeVar(nullptr, pstrdup("t"), 12);

	EXPECT_EQ(rv->inhOpt, INH_DEFAULT);
	EXPECT_EQ(rv->relpersistence, 'p');
	EXPECT_EQ(rv->location, 12);
	EXPECT_EQ(rv->dbname, nullptr);

	char		aliasname[] = "a";
	Alias	   *alias = makeAlias(aliasname, NIL);

	// This compares addresses, not characters; the next check compares the text.
	EXPECT_NE(alias->aliasname, aliasname);	/* copied */
	EXPECT_STREQ(alias->aliasname, "a");

	A_Expr	   *op = makeSimpleA_Expr(AEXPR_OP, pstrdup("+"), nullptr, nullptr, 4);

	// A fatal check, because list_nth below needs a first member.
	ASSERT_EQ(list_length(op->name), 1);
	EXPECT_STREQ(strVal(list_nth(op->name, 0)), "+");
	EXPECT_EQ(op->location, 4);

	DefElem    *d = makeDefElem(pstrdup("opt"), nullptr);

	EXPECT_EQ(d->defnamespace, nullptr);
	EXPECT_EQ(d->defaction, DEFELEM_UNSPEC);

	TargetEntry *tle = makeTargetEntry((Expr *) makeBoolConst(true, false), 1, pstrdup("x"), true);
	TargetEntry *flat = flatCopyTargetEntry(tle);

	EXPECT_NE(flat, tle);
	// The copy is one level deep: expression and name are the same pointers, so a change made
	// through one entry shows in the other.
	EXPECT_EQ(flat->expr, tle->expr);
	EXPECT_EQ(flat->resname, tle->resname);
	EXPECT_TRUE(flat->resjunk);
	EXPECT_EQ(tle->ressortgroupref, 0u);
}

/* A fetch hook that supplies parameter 2 as the text 'hello'. */
int			fetch_calls;

// Parameter numbers start at 1 and array slots at 0, so parameter 2 fills params[1]. Other numbers
// are counted but leave their entry without a type.
void
fetch_second(ParamList *params, int paramid)
{
	fetch_calls++;
	if (paramid == 2)
	{
		params->params[1].type = type_oid::text;
		unsigned char *v = (unsigned char *) palloc(9);
		// The total size, 4 header bytes plus 5 characters, sits above two flag bits: 9 << 2 = 36.
		// The text has no terminating zero.
		uint32		header = 9 << 2;

		memcpy(v, &header, 4);
		memcpy(v + 4, "hello", 5);
		params->params[1].value = (Datum) v;
	}
}

void
parser_setup(ParseState *, void *)
{
}

ParamList *
make_params(int n)
{
	// The entries trail the struct, so the size is the offset of the array plus n entries. Zeroed
	// memory leaves the hooks null and each type 0, which marks an entry as not supplied.
	ParamList  *p = (ParamList *) palloc0(offsetof(ParamList, params) + n * sizeof(ParamListEntry));

	p->param_count = n;
	return p;
}

TEST_F(MakeFuncsTest, ParameterListCopy)
{
	EXPECT_EQ(copyParamList(nullptr), nullptr);
	EXPECT_EQ(copyParamList(make_params(0)), nullptr);

	ParamList  *p = make_params(3);

	p->fetch_hook = fetch_second;
	p->parser_setup_hook = parser_setup;
	// Type 23 is already set, so the copy does not call the hook for this entry.
	p->params[0] = {(Datum) 42, false, PARAM_FLAG_CONST, 23};
	/* entry 3 stays unsupplied: copied as it is */
	p->params[2].value = (Datum) 0x77;

	fetch_calls = 0;
	ParamList  *c = copyParamList(p);

	ASSERT_NE(c, nullptr);
	EXPECT_EQ(fetch_calls, 2);	/* entries 2 and 3 had no type */
	// Missing values were fetched during the copy, so the copy stands without the source's hooks.
	EXPECT_EQ(c->fetch_hook, nullptr);
	EXPECT_EQ(c->parser_setup_hook, nullptr);
	EXPECT_EQ(c->param_count, 3);
	EXPECT_EQ(c->params[0].value, (Datum) 42);
	EXPECT_EQ(c->params[0].flags, PARAM_FLAG_CONST);
	EXPECT_EQ(c->params[1].type, 25u);
	EXPECT_NE(c->params[1].value, p->params[1].value);	/* owns its value */
	EXPECT_TRUE(datumIsEqual(c->params[1].value, p->params[1].value, false, -1));
	EXPECT_EQ(c->params[2].type, 0u);
	EXPECT_EQ(c->params[2].value, (Datum) 0x77);
}

}								/* namespace */
