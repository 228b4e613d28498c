/*
 * copyequal_test.cpp
 *	  The kinds whose copy or comparison has rules of its own: constants,
 *	  value nodes and lists, restriction clauses and path keys, the counted
 *	  arrays of plans, field-less kinds, and the stack-depth check.  The
 *	  field-by-field behaviour of every kind is covered by nodekinds_test.
 */
#include "vq_test.h"

#include <string.h>

#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"

namespace
{

class CopyEqualTest : public ContextTest
{
};

/* A by-reference value with a 4-byte varlena header of total size n. */
Datum
make_varlena(uint32 n, unsigned char fill)
{
	unsigned char *p = (unsigned char *) palloc(n + 8);
	uint32		header = n << 2;

	memset(p, fill, n + 8);
	memcpy(p, &header, sizeof(header));
	return (Datum) p;
}

TEST_F(CopyEqualTest, NullAndFieldlessKinds)
{
	EXPECT_EQ(copyObject((Node *) nullptr), nullptr);
	EXPECT_TRUE(equal(nullptr, nullptr));

	Node	   *checkpoint = (Node *) makeNode(CheckpointRequestStmt);
	Node	   *copy = copyObject(checkpoint);

	ASSERT_NE(copy, checkpoint);
	EXPECT_EQ(nodeTag(copy), T_CheckpointRequestStmt);
	EXPECT_TRUE(equal(checkpoint, copy));
	EXPECT_FALSE(equal(checkpoint, nullptr));
	EXPECT_TRUE(equal(makeNode(A_Star), copyObject(makeNode(A_Star))));
	EXPECT_FALSE(equal(makeNode(A_Star), checkpoint));
}

TEST_F(CopyEqualTest, ConstantValues)
{
	/* a null by-reference constant: the value word is copied, nothing allocated */
	Const	   *nullref = makeConst(25, -1, 100, -1, (Datum) 0xdead, true, false);
	Const	   *c = copyObject(nullref);

	EXPECT_EQ(c->constvalue, (Datum) 0xdead);

	/* a varlena value: a private copy of exactly the length in its header */
	Const	   *text = makeConst(25, -1, 100, -1, make_varlena(10, 'x'), false, false);

	c = copyObject(text);
	EXPECT_NE(c->constvalue, text->constvalue);
	EXPECT_EQ(memcmp((void *) c->constvalue, (void *) text->constvalue, 10), 0);
	EXPECT_TRUE(equal(text, c));
	((unsigned char *) c->constvalue)[9] ^= 1;
	EXPECT_FALSE(equal(text, c));

	/* bytes past the header's length take no part */
	Const	   *other = makeConst(25, -1, 100, -1, make_varlena(10, 'x'), false, false);

	((unsigned char *) other->constvalue)[12] = 'y';
	EXPECT_TRUE(equal(text, other));

	/* two null constants with different value words are equal */
	Const	   *null1 = makeConst(23, -1, 0, 4, (Datum) 1, true, true);
	Const	   *null2 = makeConst(23, -1, 0, 4, (Datum) 2, true, true);

	EXPECT_TRUE(equal(null1, null2));

	/* by value against by reference: never equal */
	Const	   *byval = makeConst(23, -1, 0, 4, (Datum) 5, false, true);
	Const	   *byref = makeConst(23, -1, 0, 4, (Datum) 5, false, false);

	EXPECT_FALSE(equal(byval, byref));
	EXPECT_TRUE(equal(byval, copyObject(byval)));

	/* a NUL-terminated value copies its string and terminator */
	Const	   *cstr = makeConst(2275, -1, 0, -2, (Datum) pstrdup("abc"), false, false);

	c = copyObject(cstr);
	EXPECT_STREQ((const char *) c->constvalue, "abc");
	EXPECT_NE(c->constvalue, cstr->constvalue);
}

TEST_F(CopyEqualTest, ValueNodes)
{
	struct Case
	{
		Value	   *a;
		Value	   *b;
		bool		equal;
	};
	const Case	cases[] = {
		{makeInteger(INT32_MIN), makeInteger(INT32_MIN), true},
		{makeInteger(1), makeInteger(2), false},
		{makeString(nullptr), makeString(nullptr), true},
		{makeString(nullptr), makeString(pstrdup("")), false},
		{makeFloat(pstrdup("1.0")), makeFloat(pstrdup("1")), false},
		{makeString(pstrdup("1")), makeFloat(pstrdup("1")), false},
		{makeBitString(pstrdup("b101")), makeBitString(pstrdup("b101")), true},
	};

	for (const Case &c : cases)
	{
		EXPECT_EQ(equal(c.a, c.b), c.equal);
		Value	   *copy = copyObject(c.a);

		EXPECT_EQ(nodeTag(copy), nodeTag(c.a));
		EXPECT_TRUE(equal(copy, c.a));
		if (nodeTag(c.a) == T_Integer)
			EXPECT_EQ(intVal(copy), intVal(c.a));
		else if (strVal(c.a) == nullptr)
			EXPECT_EQ(strVal(copy), nullptr);
		else
			EXPECT_NE(strVal(copy), strVal(c.a));
	}
	EXPECT_EQ(intVal(copyObject(makeInteger(INT32_MAX))), INT32_MAX);

	Value	   *null = makeNode(Value);

	null->type = T_Null;
	EXPECT_EQ(nodeTag(copyObject(null)), T_Null);

	/* the embedded value of a literal is copied and compared by the same rules */
	A_Const    *a = makeNode(A_Const);

	a->val.type = T_Integer;
	a->val.val.ival = 42;
	a->location = 7;
	A_Const    *b = copyObject(a);

	EXPECT_EQ(b->val.val.ival, 42);
	b->location = 9;
	EXPECT_TRUE(equal(a, b));
	b->val.type = T_Float;
	b->val.val.str = pstrdup("42");
	EXPECT_FALSE(equal(a, b));

	a->val.type = T_Var;
	CaughtError e = catch_error([&] { copyObject(a); });

	EXPECT_EQ(e.message, "unrecognized node type: 303");
	EXPECT_EQ(e.funcname, "_copyAConst");

	/* an embedded tag that is no value kind is reported, never compared as one */
	A_Const    *c = makeNode(A_Const);

	*c = *a;
	e = catch_error([&] { (void) equal(a, c); });
	EXPECT_EQ(e.message, "unrecognized node type: 303");
	EXPECT_EQ(e.funcname, "_equalValue");
}

TEST_F(CopyEqualTest, Lists)
{
	List	   *ints = lappend_int(lappend_int(NIL, 1), 2);
	List	   *copy = copyObject(ints);

	EXPECT_TRUE(equal(ints, copy));
	EXPECT_EQ(list_nth_int(copy, 1), 2);
	lfirst_int(list_head(copy)) = 5;
	EXPECT_EQ(list_nth_int(ints, 0), 1);
	EXPECT_FALSE(equal(ints, lappend_int(lappend_int(NIL, 2), 1)));
	EXPECT_FALSE(equal(ints, lappend_oid(lappend_oid(NIL, 1), 2)));
	EXPECT_FALSE(equal(ints, lappend_int(NIL, 1)));

	List	   *ptrs = lappend(lappend(NIL, makeString(pstrdup("a"))), makeInteger(3));
	List	   *pcopy = copyObject(ptrs);

	EXPECT_TRUE(equal(ptrs, pcopy));
	EXPECT_NE(list_nth(pcopy, 0), list_nth(ptrs, 0));
	strVal(list_nth(pcopy, 0))[0] = 'b';
	EXPECT_STREQ(strVal(list_nth(ptrs, 0)), "a");
	EXPECT_FALSE(equal(ptrs, pcopy));
}

TEST_F(CopyEqualTest, OperatorKindsWithOneLayoutDiffer)
{
	OpExpr	   *op = makeNode(OpExpr);
	DistinctExpr *dist = makeNode(DistinctExpr);

	op->opno = dist->opno = 96;
	EXPECT_FALSE(equal(op, dist));
	/* a routine written for OpExpr serves the other two */
	OpExpr	   *asop = dist;

	EXPECT_EQ(asop->opno, 96u);
}

TEST_F(CopyEqualTest, RestrictInfoSharesItsLinksAndDropsItsCache)
{
	EquivalenceClass *ec = makeNode(EquivalenceClass);
	EquivalenceMember *em = makeNode(EquivalenceMember);
	RestrictInfo *ri = makeNode(RestrictInfo);

	ri->clause = (Expr *) makeBoolConst(true, false);
	ri->required_relids = bms_make_singleton(1);
	ri->left_equivalence_class = ri->right_equivalence_class = ri->parent_equivalence_class = ec;
	ri->left_em = ri->right_em = em;
	ri->merge_scan_selectivity_cache = lappend(NIL, makeInteger(1));
	ri->norm_selec = 0.5;
	ri->evaluation_cost_startup = -1;
	ri->evaluation_cost_per_row = 2.5;

	RestrictInfo *copy = copyObject(ri);

	EXPECT_EQ(copy->merge_scan_selectivity_cache, NIL);
	EXPECT_EQ(copy->left_equivalence_class, ec);
	EXPECT_EQ(copy->parent_equivalence_class, ec);
	EXPECT_EQ(copy->left_em, em);
	EXPECT_EQ(copy->evaluation_cost_startup, -1);
	EXPECT_EQ(copy->evaluation_cost_per_row, 2.5);
	EXPECT_NE(copy->clause, ri->clause);

	/* cached selectivities do not count */
	copy->norm_selec = 0.25;
	EXPECT_TRUE(equal(ri, copy));
	copy->required_relids = bms_add_member(copy->required_relids, 2);
	EXPECT_FALSE(equal(ri, copy));
}

TEST_F(CopyEqualTest, PathKeysCompareTheirClassByIdentity)
{
	EquivalenceClass *ec1 = makeNode(EquivalenceClass);
	EquivalenceClass *ec2 = makeNode(EquivalenceClass);
	PathKey    *a = makeNode(PathKey);
	PathKey    *b = makeNode(PathKey);

	a->pk_eclass = ec1;
	b->pk_eclass = ec2;
	a->pk_strategy = b->pk_strategy = 1;
	EXPECT_FALSE(equal(a, b));	/* equal contents, different records */
	b->pk_eclass = ec1;
	EXPECT_TRUE(equal(a, b));
	EXPECT_EQ(copyObject(a)->pk_eclass, ec1);

	PlaceHolderVar *p1 = makeNode(PlaceHolderVar);
	PlaceHolderVar *p2 = makeNode(PlaceHolderVar);

	p1->phid = p2->phid = 3;
	p1->phexpr = (Expr *) makeBoolConst(true, false);
	EXPECT_TRUE(equal(p1, p2));
}

TEST_F(CopyEqualTest, CountedArraysOfPlans)
{
	/* some kinds allocate their arrays even for no columns, some do not */
	Sort	   *sort = makeNode(Sort);
	MergeAppend *ma = makeNode(MergeAppend);
	Agg		   *agg = makeNode(Agg);
	RecursiveUnion *ru = makeNode(RecursiveUnion);
	MergeJoin  *mj = makeNode(MergeJoin);

	Sort	   *sortc = copyObject(sort);
	MergeAppend *mac = copyObject(ma);

	EXPECT_NE(sortc->sortColIdx, nullptr);
	EXPECT_NE(sortc->nullsFirst, nullptr);
	EXPECT_NE(mac->collations, nullptr);
	EXPECT_EQ(copyObject(agg)->grpColIdx, nullptr);
	EXPECT_EQ(copyObject(ru)->dupOperators, nullptr);
	EXPECT_EQ(copyObject(mj)->mergeFamilies, nullptr);

	/* the merge join's arrays follow the length of its clause list */
	mj->mergeclauses = lappend(lappend(NIL, makeInteger(1)), makeInteger(2));
	mj->mergeStrategies = (int32 *) palloc(2 * sizeof(int32));
	mj->mergeStrategies[0] = 1;
	mj->mergeStrategies[1] = 5;
	mj->mergeFamilies = (Oid *) palloc0(2 * sizeof(Oid));
	mj->mergeCollations = (Oid *) palloc0(2 * sizeof(Oid));
	mj->mergeNullsFirst = (bool *) palloc0(2 * sizeof(bool));
	MergeJoin  *mjc = copyObject(mj);

	EXPECT_EQ(mjc->mergeStrategies[1], 5);
	EXPECT_NE(mjc->mergeStrategies, mj->mergeStrategies);

	/* plans are copied, never compared */
	CaughtError e = catch_error([&] { (void) equal(sort, sortc); });

	EXPECT_EQ(e.message, "unrecognized node type: 126");
}

TEST_F(CopyEqualTest, CreateForeignTableStartsWithACreateStmt)
{
	CreateForeignTableStmt *f = makeNode(CreateForeignTableStmt);

	f->tablespacename = pstrdup("ts");
	f->CreateStmt::options = lappend(NIL, makeDefElem(pstrdup("fillfactor"), nullptr));
	f->options = lappend(NIL, makeDefElem(pstrdup("filename"), nullptr));
	CreateForeignTableStmt *c = copyObject(f);

	EXPECT_EQ(nodeTag(c), T_CreateForeignTableStmt);
	EXPECT_STREQ(c->tablespacename, "ts");
	EXPECT_STREQ(((DefElem *) list_nth(c->CreateStmt::options, 0))->defname, "fillfactor");
	EXPECT_STREQ(((DefElem *) list_nth(c->options, 0))->defname, "filename");
	EXPECT_TRUE(equal(f, c));
}

/*
 * A null name means something of its own in many statements (close all
 * cursors, PUBLIC, UNLISTEN *, remove the comment): it never equals the
 * empty name, and survives the copy.
 */
TEST_F(CopyEqualTest, NullAndEmptyNamesDiffer)
{
	CloseCursorStmt *close = makeNode(CloseCursorStmt);
	GranteeSpec *grantee = makeNode(GranteeSpec);
	UnlistenChannelStmt *unlisten = makeNode(UnlistenChannelStmt);
	CommentOnStmt *comment = makeNode(CommentOnStmt);
	CreateUserMappingDefStmt *mapping = makeNode(CreateUserMappingDefStmt);
	struct Case
	{
		Node	   *node;
		char	  **name;
	};
	const Case	cases[] = {
		{close, &close->portalname},
		{grantee, &grantee->role_name},
		{unlisten, &unlisten->channel},
		{comment, &comment->comment},
		{mapping, &mapping->user_name},
	};

	for (const Case &c : cases)
	{
		Node	   *nullname = copyObject(c.node);

		EXPECT_TRUE(equal(c.node, nullname));
		*c.name = pstrdup("");
		EXPECT_FALSE(equal(c.node, nullname));
		EXPECT_TRUE(equal(c.node, copyObject(c.node)));
	}

	FetchMoveStmt *fetch = makeNode(FetchMoveStmt);

	fetch->count = FETCH_ALL;
	EXPECT_EQ(copyObject(fetch)->count, 2147483647);
}

TEST_F(CopyEqualTest, DeepTreesStopAtTheStackLimit)
{
	set_stack_base();
	List	   *deep = NIL;

	for (int i = 0; i < 200000; i++)
		deep = lappend(NIL, deep ? (void *) deep : (void *) makeInteger(i));

	CaughtError e = catch_error([&] { copyObject(deep); });

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "stack depth limit exceeded");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_STATEMENT_TOO_COMPLEX);
	EXPECT_EQ(e.hint, "Increase the configuration parameter \"max_stack_depth\" (currently 2048kB), "
			  "after ensuring the platform's stack depth limit is adequate.");
}

}								/* namespace */
