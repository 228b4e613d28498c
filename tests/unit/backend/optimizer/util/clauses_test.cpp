/*
 * clauses_test.cpp
 *	  Clause construction and inspection over the cluster's operator and
 *	  function rows: the implicit-AND forms, commuting, stripping implicit
 *	  coercions, row-field checks, one row per node kind of the mutable,
 *	  volatile, non-strict, leak and non-nullable tests, window functions by
 *	  window, aggregate costs and space, set-returning row estimates.
 */
#include "clause_support.h"
#include "vq_test_bitmapset.h"

#include <cmath>
#include <string>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/plan_references.h"
#include "utils/array.h"
#include "optimizer/cost.h"
#include "utils/guc.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"
#include "vq_datum.h"

namespace
{

// Builds expression trees by hand and checks what the clause functions answer for one node kind
// after another. The builders fill in the fields the tests depend on and leave the rest zeroed, so
// many trees would make no sense to an executor. Most tests loop over a table of named trees with
// expected answers and print the name on a mismatch. Many results are compared by pointer, so the
// functions have to hand back the original nodes and not copies. Cases expected to raise go
// through fails, whose rolled-back subtransaction lets the loop go on after an error.
Node *
as_node(void *p)
{
	return static_cast<Node *>(p);
}

// The target type is int4 whatever the argument is, so over an int4 column this changes nothing
// but the tree; the coercion form decides whether stripping may remove it.
Node *
relabel(void *arg, CoercionForm form)
{
	return as_node(makeRelabelType(static_cast<Expr *>(arg), type_oid::int4, -1, InvalidOid, form));
}

// Marked as an explicit cast, so a test that wants it stripped must change coerceformat
// afterwards. The argument's own type matters too, since its output function is part of the
// coercion.
Node *
io_coercion(void *arg, Oid resulttype)
{
	CoerceViaIO *c = makeNode(CoerceViaIO);

	c->arg = static_cast<Expr *>(arg);
	c->resulttype = resulttype;
	c->coerceformat = COERCE_EXPLICIT_CAST;
	return as_node(c);
}

// An elemfuncid of InvalidOid means that no function is called per element, which changes the
// answers of the mutable and leaky checks. The argument may be a plain int4 column, as the
// coercion is never run.
Node *
array_coercion(void *arg, Oid elemfuncid)
{
	ArrayCoerceExpr *c = makeNode(ArrayCoerceExpr);

	c->arg = static_cast<Expr *>(arg);
	c->elemfuncid = elemfuncid;
	c->resulttype = type_oid::_int4;
	return as_node(c);
}

Node *
array_of(std::initializer_list<void *> elements, bool multidims = false)
{
	ArrayExpr  *a = makeNode(ArrayExpr);

	a->array_typeid = type_oid::_int4;
	a->element_typeid = type_oid::int4;
	a->elements = list_of(elements);
	a->multidims = multidims;
	return as_node(a);
}

/* A non-null constant int4 array of the values. */
Node *
int4_array(std::vector<int32> values)
{
	std::vector<Datum> elems;

	for (int32 v : values)
		elems.push_back(Int32GetDatum(v));
	// An empty vector needs its own constructor, as it has no element storage to point to. The
	// other branch describes int4 elements: 4 bytes, passed by value, int-aligned.
	ArrayHeader *arr = values.empty() ? construct_empty_array(type_oid::int4)
		: construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::int4, 4, true, 'i');

	// Length -1 and by-reference, because the datum is a pointer to a variable-length array.
	return as_node(makeConst(type_oid::_int4, -1, InvalidOid, -1, PointerGetDatum(arr), false, false));
}

// With useOr the node means ANY, without it ALL. The operator is int4 equality in both cases and
// its function is left unset, as it is in opcall.
Node *
array_op(bool useOr, void *l, void *r)
{
	ScalarArrayOpExpr *s = makeNode(ScalarArrayOpExpr);

	s->opno = kInt4Eq;
	s->useOr = useOr;
	s->args = list_of({l, r});
	return as_node(s);
}

// The three lists run in parallel, with one operator per pair of left and right columns; nothing
// here checks their lengths.
Node *
row_compare(RowCompareType kind, List *opnos, List *largs, List *rargs)
{
	RowCompareExpr *r = makeNode(RowCompareExpr);

	r->rctype = kind;
	r->opnos = opnos;
	r->largs = largs;
	r->rargs = rargs;
	return as_node(r);
}

Node *
aggref(Oid aggfnoid, Oid type, std::initializer_list<void *> args)
{
	Aggref	   *a = makeNode(Aggref);
	int16		resno = 1;

	a->aggfnoid = aggfnoid;
	a->aggtype = type;
	// Aggregate arguments are target entries numbered from 1, not bare expressions. An empty list
	// leaves args NIL, the form used for count(*).
	for (void *arg : args)
		a->args = lappend(a->args, makeTargetEntry(static_cast<Expr *>(arg), resno++, nullptr, false));
	return as_node(a);
}

// The window number is stored unchecked, so a test can also build one that is out of range.
Node *
windowfunc(uint32 winref, std::initializer_list<void *> args = {})
{
	WindowFunc *w = makeNode(WindowFunc);

	w->winfnoid = kInt4Sum_fn;
	w->wintype = type_oid::int8;
	w->winref = winref;
	w->args = list_of(args);
	return as_node(w);
}

// Without an arm only the default 0 remains; with one, the tree is CASE WHEN column THEN 1 ELSE 0.
// Several tests replace the default result to place a call inside the CASE.
Node *
case_expr(bool with_arm)
{
	CaseExpression *c = makeNode(CaseExpression);

	c->casetype = type_oid::int4;
	c->defresult = static_cast<Expr *>(static_cast<void *>(int4const(0)));
	if (with_arm)
	{
		CaseWhenArm *w = makeNode(CaseWhenArm);

		w->expr = reinterpret_cast<Expr *>(col(1, 1, 0, type_oid::bool_));
		w->result = reinterpret_cast<Expr *>(int4const(1));
		c->args = lappend(NIL, w);
	}
	return as_node(c);
}

Node *
coalesce(std::initializer_list<void *> args)
{
	CoalesceExpression *c = makeNode(CoalesceExpression);

	c->coalescetype = type_oid::int4;
	c->args = list_of(args);
	return as_node(c);
}

/* A node of one of the kinds with a single argument, over arg. */
#define OVER(kind, argument) \
	[&] { kind *n_ = makeNode(kind); n_->arg = static_cast<Expr *>(static_cast<void *>(argument)); return as_node(n_); }()

/* ---- constructors ---- */

TEST_F(ClauseTest, ImplicitAndExplicitAndForms)
{
	Node	   *a = opcall(kInt4Lt, col(1, 1), int4const(1));
	Node	   *b = opcall(kInt4Gt, col(1, 2), int4const(2));

	/* Only a non-null TRUE is "no condition". */
	EXPECT_EQ(make_ands_implicit(nullptr), NIL);
	// A constant TRUE restricts nothing and disappears from the list.
	EXPECT_EQ(make_ands_implicit(reinterpret_cast<Expr *>(makeBoolConst(true, false))), NIL);
	List	   *nullbool = make_ands_implicit(reinterpret_cast<Expr *>(makeBoolConst(false, true)));

	// A null condition rejects rows just as false does, so it has to stay as a clause; dropping it
	// would let every row through.
	ASSERT_EQ(list_length(nullbool), 1);
	EXPECT_TRUE(IsA(lfirst(list_head(nullbool)), Const));
	EXPECT_EQ(list_length(make_ands_implicit(reinterpret_cast<Expr *>(makeBoolConst(false, false)))), 1);
	List	   *args = make_ands_implicit(reinterpret_cast<Expr *>(boolexpr(AND_EXPR, {a, b})));

	ASSERT_EQ(list_length(args), 2);
	// The same node comes back, not a copy of it.
	EXPECT_EQ(lfirst(list_head(args)), a);
	/* An OR stays one clause. */
	EXPECT_EQ(list_length(make_ands_implicit(reinterpret_cast<Expr *>(boolexpr(OR_EXPR, {a, b})))), 1);

	const Const *empty = reinterpret_cast<const Const *>(make_ands_explicit(NIL));

	// No clauses at all means TRUE, so NIL turns into a non-null TRUE constant, the reverse of the
	// first checks above.
	ASSERT_TRUE(IsA(empty, Const));
	EXPECT_FALSE(empty->constisnull);
	EXPECT_TRUE(DatumGetBool(empty->constvalue));
	// A single clause is returned bare; an AND is built for two or more.
	EXPECT_EQ(as_node(make_ands_explicit(lappend(NIL, a))), a);
	EXPECT_TRUE(and_clause(as_node(make_ands_explicit(list_of({a, b})))));

	// A null operand stands for "no condition", so the other side is returned as it is, without an
	// AND around it.
	EXPECT_EQ(make_and_qual(nullptr, b), b);
	EXPECT_EQ(make_and_qual(a, nullptr), a);
	Node	   *both = make_and_qual(a, b);

	ASSERT_TRUE(and_clause(both));
	EXPECT_EQ(list_length(((BoolExpr *) both)->args), 2);

	Expr	   *notc = make_notclause(reinterpret_cast<Expr *>(a));

	EXPECT_TRUE(not_clause(as_node(notc)));
	EXPECT_FALSE(or_clause(as_node(notc)));
	EXPECT_EQ(as_node(get_notclausearg(notc)), a);
	// A location of -1 says that the node has no position in a query text.
	EXPECT_EQ(((BoolExpr *) notc)->location, -1);
	EXPECT_TRUE(or_clause(as_node(make_orclause(list_of({a, b})))));
	EXPECT_FALSE(and_clause(a));
}

TEST_F(ClauseTest, OperatorClauseParts)
{
	Var		   *x = col(1, 1);
	Node	   *one = int4const(1);
	Expr	   *binary = make_opclause(kInt4Lt, type_oid::bool_, false, reinterpret_cast<Expr *>(x),
									   reinterpret_cast<Expr *>(one), InvalidOid, InvalidOid);
	const OpExpr *op = reinterpret_cast<const OpExpr *>(binary);

	// Construction leaves the function unresolved; it has to be looked up from opno before the
	// operator can be called.
	EXPECT_EQ(op->opfuncid, InvalidOid);
	EXPECT_EQ(op->location, -1);
	EXPECT_EQ(get_leftop(binary), as_node(x));
	EXPECT_EQ(get_rightop(binary), one);
	// A null right operand makes a clause with one argument, not one with a null in second place.
	Expr	   *prefix = make_opclause(kInt4Lt, type_oid::bool_, false, reinterpret_cast<Expr *>(x), nullptr,
									   InvalidOid, InvalidOid);

	EXPECT_EQ(list_length(((OpExpr *) prefix)->args), 1);
	EXPECT_EQ(get_rightop(prefix), nullptr);
}

TEST_F(ClauseTest, CommuteOperatorAndRowComparison)
{
	Var		   *a = col(1, 1);
	Var		   *b = col(2, 1);
	OpExpr	   *lt = reinterpret_cast<OpExpr *>(opcall(kInt4Lt, a, b));

	// The function is resolved first so that the check after commuting can show that it is cleared
	// again.
	set_opfuncid(lt);
	ASSERT_EQ(lt->opfuncid, kInt4Lt_fn);
	CommuteOpExpr(lt);
	EXPECT_EQ(lt->opno, static_cast<Oid>(kInt4Gt));
	// Keeping the old function would leave a node that says > but still calls int4lt.
	EXPECT_EQ(lt->opfuncid, InvalidOid);
	EXPECT_EQ(lfirst(list_head(lt->args)), b);
	EXPECT_EQ(lfirst(lnext(list_head(lt->args))), a);

	/* (a, b) <= (c, d) becomes (c, d) >= (a, b). */
	List	   *left = list_of({col(1, 1), col(1, 2)});
	List	   *right = list_of({col(2, 1), col(2, 2)});
	RowCompareExpr *rc = reinterpret_cast<RowCompareExpr *>(
		row_compare(ROWCOMPARE_LE, list_of({}), left, right));

	// The comparison was built with an empty operator list; both column pairs get <= here, before
	// the node is commuted.
	rc->opnos = lappend_oid(lappend_oid(NIL, kInt4Le), kInt4Le);
	CommuteRowCompareExpr(rc);
	EXPECT_EQ(rc->rctype, ROWCOMPARE_GE);
	// The two lists change places as a whole, so they can be compared by pointer.
	EXPECT_EQ(rc->largs, right);
	EXPECT_EQ(rc->rargs, left);
	// Every column's operator is commuted, not just the first, or the row would be compared by
	// mixed rules.
	EXPECT_EQ(list_nth_oid(rc->opnos, 0), static_cast<Oid>(kInt4Ge));
	EXPECT_EQ(list_nth_oid(rc->opnos, 1), static_cast<Oid>(kInt4Ge));

	const struct
	{
		RowCompareType from;
		RowCompareType to;
	} kinds[] = {{ROWCOMPARE_LT, ROWCOMPARE_GT}, {ROWCOMPARE_GT, ROWCOMPARE_LT}, {ROWCOMPARE_GE, ROWCOMPARE_LE}};

	// The remaining ordering kinds. Their operator is int4 equality, which is its own commutator,
	// so the lookup succeeds and only the kind is under test.
	for (const auto &k : kinds)
	{
		RowCompareExpr *r = reinterpret_cast<RowCompareExpr *>(
			row_compare(k.from, lappend_oid(NIL, kInt4Eq), list_of({a}), list_of({b})));

		CommuteRowCompareExpr(r);
		EXPECT_EQ(r->rctype, k.to) << static_cast<int>(k.from);
	}

	struct ErrorCase
	{
		const char *name;
		std::function<void()> fn;
		std::string message;
	};
	OpExpr	   *three = reinterpret_cast<OpExpr *>(opcall(kInt4Lt, a, b));

	three->args = lappend(three->args, int4const(3));
	// These cover both functions: a wrong argument count, an operator without a commutator (text
	// concatenation, 5140), a node of another type, and an equality comparison, kind 3, which is
	// not one of the four ordering kinds.
	const ErrorCase errors[] = {
		{"three arguments", [&] { CommuteOpExpr(three); }, "cannot commute non-binary-operator clause"},
		{"no commutator", [&] { CommuteOpExpr(reinterpret_cast<OpExpr *>(opcall(kTextCat, a, b))); },
		 "could not find commutator for operator 5140"},
		{"not a row comparison", [&] { CommuteRowCompareExpr(reinterpret_cast<RowCompareExpr *>(lt)); },
		 "expected a RowCompareExpr"},
		{"equality row comparison",
		 [&] {
			 CommuteRowCompareExpr(reinterpret_cast<RowCompareExpr *>(
				 row_compare(ROWCOMPARE_EQ, lappend_oid(NIL, kInt4Eq), list_of({a}), list_of({b}))));
		 },
		 "unexpected RowCompare type: 3"},
		{"row operator without commutator",
		 [&] {
			 CommuteRowCompareExpr(reinterpret_cast<RowCompareExpr *>(
				 row_compare(ROWCOMPARE_LT, lappend_oid(NIL, kTextCat), list_of({a}), list_of({b}))));
		 },
		 "could not find commutator for operator 5140"},
	};

	for (const ErrorCase &c : errors)
	{
		// Each error is caught in its own subtransaction, so one failure does not spoil the
		// catalog lookups of the next case.
		CaughtError e = fails(c.fn);

		EXPECT_TRUE(e.raised) << c.name;
		EXPECT_EQ(e.message, c.message) << c.name;
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR) << c.name;
	}
}

TEST_F(ClauseTest, StripImplicitCoercionsStopsAtExplicitOnes)
{
	Var		   *x = col(1, 1);
	Node	   *explicit_cast = relabel(x, COERCE_EXPLICIT_CAST);
	// One argument is enough for int4pl here, since stripping looks at the coercion form and the
	// first argument and never calls the function.
	FuncExpr   *implicit_call = makeFuncExpr(kInt4Pl_fn, type_oid::int4, lappend(NIL, explicit_cast), InvalidOid,
											 InvalidOid, COERCE_IMPLICIT_CAST);
	CoerceToDomain *domain = makeNode(CoerceToDomain);

	// Two implicit layers, domain over relabel, so that the result is the bare column only if
	// stripping continues after the first layer.
	domain->arg = reinterpret_cast<Expr *>(relabel(x, COERCE_IMPLICIT_CAST));
	domain->coercionformat = COERCE_IMPLICIT_CAST;
	CoerceViaIO *io = reinterpret_cast<CoerceViaIO *>(io_coercion(x, type_oid::text));
	ConvertRowtypeExpr *conv = makeNode(ConvertRowtypeExpr);

	// The builder marks the coercion as explicit; left that way, stripping would stop at it and
	// never reach the column.
	io->coerceformat = COERCE_IMPLICIT_CAST;
	conv->arg = reinterpret_cast<Expr *>(io);
	conv->convertformat = COERCE_IMPLICIT_CAST;
	ArrayCoerceExpr *arr = reinterpret_cast<ArrayCoerceExpr *>(array_coercion(x, InvalidOid));

	// The builder does not set the form, so it has to be made implicit before the node can be
	// stripped.
	arr->coerceformat = COERCE_IMPLICIT_CAST;

	const struct
	{
		const char *name;
		Node	   *input;
		Node	   *expected;
	} cases[] = {
		{"implicit call over explicit cast", as_node(implicit_call), explicit_cast},
		{"explicit cast at the top", explicit_cast, explicit_cast},
		{"domain over implicit relabel", as_node(domain), as_node(x)},
		{"row conversion over I/O coercion", as_node(conv), as_node(x)},
		{"array coercion", as_node(arr), as_node(x)},
		{"plain column", as_node(x), as_node(x)},
	};

	// The expected values are the nodes used to build the inputs, so this also checks that
	// stripping returns a node from inside the tree.
	for (const auto &c : cases)
		EXPECT_EQ(strip_implicit_coercions(c.input), c.expected) << c.name;
}

TEST_F(ClauseTest, RowFieldTypeMatches)
{
	/* vq_namespace's row type: nspname name (collation C), nspowner oid, nspacl. */
	const Oid	nsptype = get_rel_type_id(relation_oid::vq_namespace);

	// With an invalid row type the mismatch rows below would prove nothing.
	ASSERT_TRUE(OidIsValid(nsptype));
	// The owner column, field 2 with type oid, is the base row. The mismatches change one thing in
	// it: the type, the modifier to 4, the collation to 100, or the field to 0 or 4, just outside
	// the valid 1 to 3. A record has no fixed columns to check against, so even field 99 is
	// accepted.
	const struct
	{
		const char *name;
		Oid			rowtype;
		int			field;
		Oid			type;
		int32		typmod;
		Oid			collation;
		bool		expected;
	} cases[] = {
		{"record always matches", type_oid::record, 99, type_oid::text, 5, 100, true},
		{"owner column", nsptype, 2, type_oid::oid, -1, InvalidOid, true},
		{"name column, no collation", nsptype, 1, type_oid::name, -1, InvalidOid, true},
		{"other type", nsptype, 2, type_oid::int4, -1, InvalidOid, false},
		{"other modifier", nsptype, 2, type_oid::oid, 4, InvalidOid, false},
		{"other collation", nsptype, 2, type_oid::oid, -1, 100, false},
		{"field 0", nsptype, 0, type_oid::oid, -1, InvalidOid, false},
		{"field past the end", nsptype, 4, type_oid::oid, -1, InvalidOid, false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(row_field_type_matches(c.rowtype, c.field, c.type, c.typmod, c.collation), c.expected) << c.name;
}

/* ---- the node-kind tables ---- */

struct PropertyCase
{
	const char *name;
	Node	   *expr;
	// The answer expected from the one check that the using test runs over its table.
	bool		expected;
};

TEST_F(ClauseTest, MutableAndVolatileByNodeKind)
{
	struct VolatilityCase
	{
		const char *name;
		Node	   *expr;
		// Mutable means anything short of immutable, so a volatile expression is expected to be
		// true in both columns and a stable one only in this one.
		bool		is_mutable;
		bool		is_volatile;
	};
	Var		   *x = col(1, 1);
	// The answer for a tree is that of its most changeable call, so random() inside int4pl makes
	// the whole volatile. An I/O coercion counts through its type's functions: int4 output is
	// immutable, while timestamptz output depends on the session's time zone and is stable. now()
	// serves as an element function only for its volatility.
	const VolatilityCase cases[] = {
		{"immutable function", funccall(kInt4Pl_fn, type_oid::int4, {x, x}), false, false},
		{"stable function", funccall(kNow_fn, type_oid::timestamptz, {}), true, false},
		{"volatile function", funccall(kRandom_fn, type_oid::float8, {}), true, true},
		{"volatile function inside an immutable one",
		 funccall(kInt4Pl_fn, type_oid::int4, {x, funccall(kRandom_fn, type_oid::float8, {})}), true, true},
		{"operator", opcall(kInt4Lt, x, x), false, false},
		{"IS DISTINCT FROM", opcall(kInt4Eq, x, x, T_DistinctExpr), false, false},
		{"NULLIF", opcall(kInt4Eq, x, x, T_NullIfExpr), false, false},
		{"ANY over an array", array_op(true, x, array_of({x})), false, false},
		{"I/O coercion int4 to text", io_coercion(x, type_oid::text), false, false},
		{"I/O coercion from timestamptz (stable output)",
		 io_coercion(col(1, 2, 0, type_oid::timestamptz), type_oid::text), true, false},
		{"array coercion without element function", array_coercion(x, InvalidOid), false, false},
		{"array coercion with a stable element function", array_coercion(x, kNow_fn), true, false},
		{"row comparison", row_compare(ROWCOMPARE_LT, lappend_oid(NIL, kInt4Lt), list_of({x}), list_of({x})),
		 false, false},
		{"volatile call in a sub-select", sublink_over(funccall(kRandom_fn, type_oid::float8, {})), true, true},
		{"stable call under a CASE arm",
		 [] {
			 // The arm holds just a column and a constant; the stable call goes into the default
			 // result, so the walk has to visit that part too.
			 Node	   *c = case_expr(true);

			 ((CaseExpression *) c)->defresult = reinterpret_cast<Expr *>(funccall(kNow_fn, type_oid::timestamptz, {}));
			 return c;
		 }(),
		 true, false},
		{"plain column", as_node(x), false, false},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(contain_mutable_functions(c.expr), c.is_mutable) << c.name;
		EXPECT_EQ(contain_volatile_functions(c.expr), c.is_volatile) << c.name;
	}
	/* The operator's function is filled in by the walk. */
	Node	   *op = opcall(kInt4Lt, x, x);

	(void) contain_mutable_functions(op);
	// The check writes to the tree it inspects: opfuncid was unset before the call and holds
	// int4lt afterwards.
	EXPECT_EQ(((OpExpr *) op)->opfuncid, kInt4Lt_fn);
}

TEST_F(ClauseTest, NonstrictByNodeKind)
{
	Var		   *x = col(1, 1);
	ArrayRef   *fetch = makeNode(ArrayRef);

	fetch->refexpr = reinterpret_cast<Expr *>(col(1, 2, 0, type_oid::_int4));
	// An upper index with no lower index and no assigned value makes this a fetch of one element.
	fetch->refupperindexpr = lappend(NIL, int4const(1));
	// Copied before the assigned value is set, or the fetch case would become an assignment as
	// well.
	ArrayRef   *assign = copyObject(fetch);

	assign->refassgnexpr = reinterpret_cast<Expr *>(int4const(2));
	Const	   *nullarray = makeNullConst(type_oid::_int4, -1, InvalidOid);

	// Strict means that a null input forces a null result. NOT of null is null, so NOT depends on
	// its argument, while null AND false is false, so AND counts as non-strict. For ALL the array
	// must be known to have elements: with {7} a null x gives null, with {} the result is true
	// whatever x is. Operand types are ignored, which is why an int4 column can stand under AND.
	const PropertyCase cases[] = {
		{"strict function over columns", funccall(kInt4Pl_fn, type_oid::int4, {x, x}), false},
		{"strict function over strict operators",
		 funccall(kInt4Pl_fn, type_oid::int4, {funccall(kInt4Pl_fn, type_oid::int4, {x, x}), x}), false},
		{"non-strict function", funccall(kInt4Sum_fn, type_oid::int8, {x, x}), true},
		{"strict operator", opcall(kInt4Lt, x, x), false},
		{"IS DISTINCT FROM", opcall(kInt4Eq, x, x, T_DistinctExpr), true},
		{"NULLIF", opcall(kInt4Eq, x, x, T_NullIfExpr), true},
		{"ALL over a one-element constant array", array_op(false, x, int4_array({7})), false},
		{"ALL over an empty constant array", array_op(false, x, int4_array({})), true},
		/* ARRAY[] itself may be non-null over null elements, whatever ALL makes of it */
		{"ALL over a one-element ARRAY[]", array_op(false, x, array_of({x})), true},
		{"ALL over a null array", array_op(false, x, nullarray), true},
		{"ANY over a column", array_op(true, x, col(1, 2, 0, type_oid::_int4)), true},
		{"I/O coercion walks on", io_coercion(x, type_oid::text), false},
		{"array coercion walks on", array_coercion(x, InvalidOid), false},
		{"row comparison", row_compare(ROWCOMPARE_LT, lappend_oid(NIL, kInt4Lt), list_of({x}), list_of({x})), true},
		{"aggregate", aggref(2803, type_oid::int8, {}), true},
		{"window function", windowfunc(1), true},
		{"array element fetch", as_node(fetch), false},
		{"array element assignment", as_node(assign), true},
		{"AND", boolexpr(AND_EXPR, {x, x}), true},
		{"OR", boolexpr(OR_EXPR, {x, x}), true},
		{"NOT walks on", boolexpr(NOT_EXPR, {x}), false},
		{"sub-link", sublink_over(x), true},
		{"field store", [] { FieldStore *f = makeNode(FieldStore); return as_node(f); }(), true},
		{"CASE", case_expr(false), true},
		{"ARRAY[]", array_of({x}), true},
		{"ROW()", [&] { RowConstructorExpr *r = makeNode(RowConstructorExpr); r->args = lappend(NIL, x); return as_node(r); }(), true},
		{"COALESCE", coalesce({x, x}), true},
		{"GREATEST", [] { return as_node(makeNode(GreatestLeastExpr)); }(), true},
		{"XML expression", [] { return as_node(makeNode(XmlExpr)); }(), true},
		{"IS NULL", nulltest(x, IS_NULL), true},
		{"IS TRUE", booltest(x, IS_TRUE), true},
		{"plain column", as_node(x), false},
		{"relabelled column", relabel(x, COERCE_IMPLICIT_CAST), false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(contain_nonstrict_functions(c.expr), c.expected) << c.name;
}

TEST_F(ClauseTest, LeakyByNodeKind)
{
	/* No function of the cluster is marked leakproof: every call counts as leaky. */
	Var		   *x = col(1, 1);
	// Nodes without a builder. The zeroed fields are enough where the node kind alone decides the
	// answer; those that wrap an argument get the plain column below.
	Param	   *param = makeNode(Param);
	NamedArgExpr *named = makeNode(NamedArgExpr);
	CaseTestExpr *casetest = makeNode(CaseTestExpr);
	RowConstructorExpr *row = makeNode(RowConstructorExpr);
	FieldSelect *fselect = makeNode(FieldSelect);
	PlaceHolderVar *phv = makeNode(PlaceHolderVar);

	named->arg = reinterpret_cast<Expr *>(x);
	row->args = lappend(NIL, x);
	fselect->arg = reinterpret_cast<Expr *>(x);
	phv->phexpr = reinterpret_cast<Expr *>(x);
	// The rows for functions and operators expect true only because this mark is absent; if it
	// were set, this line would fail first and show why.
	ASSERT_FALSE(get_func_leakproof(kInt4Lt_fn));

	// Kinds that are not known to be harmless count as leaky without regard to their contents:
	// COALESCE over two plain columns is true although a column alone is false. A CASE likewise
	// turns leaky with its first WHEN arm, even though that arm holds only a column and a
	// constant. The last row has its operator below OR and IS NULL, both accepted, so the walk has
	// to go through them.
	const PropertyCase cases[] = {
		{"column", as_node(x), false},
		{"constant", int4const(1), false},
		{"parameter", as_node(param), false},
		{"named argument", as_node(named), false},
		{"boolean operators", boolexpr(AND_EXPR, {x, boolexpr(NOT_EXPR, {x})}), false},
		{"relabelling", relabel(x, COERCE_IMPLICIT_CAST), false},
		{"CASE without WHEN arm", case_expr(false), false},
		{"CASE placeholder value", as_node(casetest), false},
		{"ARRAY[]", array_of({x}), false},
		{"ROW()", as_node(row), false},
		{"GREATEST", [] { return as_node(makeNode(GreatestLeastExpr)); }(), false},
		{"IS NULL", nulltest(x, IS_NULL), false},
		{"IS TRUE", booltest(x, IS_TRUE), false},
		{"list", as_node(list_of({x, int4const(2)})), false},
		{"array coercion without element function", array_coercion(x, InvalidOid), false},
		{"function", funccall(kInt4Pl_fn, type_oid::int4, {x, x}), true},
		{"operator", opcall(kInt4Lt, x, int4const(1)), true},
		{"IS DISTINCT FROM", opcall(kInt4Eq, x, x, T_DistinctExpr), true},
		{"NULLIF", opcall(kInt4Eq, x, x, T_NullIfExpr), true},
		{"ANY", array_op(true, x, array_of({x})), true},
		{"row comparison", row_compare(ROWCOMPARE_LT, lappend_oid(NIL, kInt4Lt), list_of({x}), list_of({x})), true},
		{"I/O coercion", io_coercion(x, type_oid::text), true},
		{"array coercion with element function", array_coercion(x, kInt4Pl_fn), true},
		{"aggregate", aggref(2803, type_oid::int8, {}), true},
		{"window function", windowfunc(1), true},
		{"array element", [] { ArrayRef *a = makeNode(ArrayRef); return as_node(a); }(), true},
		{"sub-link", sublink_over(x), true},
		{"field select", as_node(fselect), true},
		{"field store", [] { return as_node(makeNode(FieldStore)); }(), true},
		{"CASE with a WHEN arm", case_expr(true), true},
		{"COALESCE", coalesce({x, x}), true},
		{"XML expression", [] { return as_node(makeNode(XmlExpr)); }(), true},
		{"domain coercion", OVER(CoerceToDomain, x), true},
		{"placeholder", as_node(phv), true},
		{"leaky call under accepted kinds", boolexpr(OR_EXPR, {x, nulltest(opcall(kInt4Lt, x, x), IS_NULL)}), true},
	};

	for (const auto &c : cases)
		EXPECT_EQ(contain_leaky_functions(c.expr), c.expected) << c.name;
}

TEST_F(ClauseTest, NonnullableRelsAndVarsByNodeKind)
{
	Var		   *ax = col(1, 1);
	Var		   *by = col(2, 1);
	// One level up, so its relation number 3 belongs to the outer query and must not appear in the
	// results.
	Var		   *outer = col(3, 1, 1);
	Var		   *barr = col(2, 2, 0, type_oid::_int4);
	// These comparisons are shared by several rows, so a function under test must not rearrange
	// them.
	Node	   *a_eq_b = opcall(kInt4Eq, ax, by);
	Node	   *a_eq_1 = opcall(kInt4Eq, ax, int4const(1));
	PlaceHolderVar *phv = makeNode(PlaceHolderVar);

	phv->phexpr = reinterpret_cast<Expr *>(by);
	struct Case
	{
		const char *name;
		Node	   *expr;
		std::vector<int> rels;
		// Compared by pointer and in the order in which the walk finds them.
		std::vector<Var *> vars;
	};
	// At the top an AND needs every arm true, so the arms are united. Below an OR an AND with a
	// null arm may still be false, not null, so its arms are intersected: {1} and {2} leave
	// nothing, {1} and {1, 2} leave {1}, which meets the other arm's {1, 2} in {1}. IS NOT NULL
	// turns a null into false, which is proof at the top but not inside an OR. IS NOT TRUE is true
	// for a null and proves nothing.
	const Case	cases[] = {
		{"column", as_node(ax), {1}, {ax}},
		{"outer column", as_node(outer), {}, {}},
		{"list", as_node(list_of({ax, by})), {1, 2}, {ax, by}},
		{"strict function", funccall(kInt4Pl_fn, type_oid::int4, {ax, by}), {1, 2}, {ax, by}},
		{"non-strict function", funccall(kInt4Sum_fn, type_oid::int8, {ax, by}), {}, {}},
		{"strict operator", a_eq_b, {1, 2}, {ax, by}},
		{"ANY (false counts as null)", array_op(true, ax, barr), {1, 2}, {ax, barr}},
		{"ALL over an empty ARRAY[]", array_op(false, ax, array_of({})), {}, {}},
		{"top-level AND: union", boolexpr(AND_EXPR, {a_eq_1, opcall(kInt4Eq, by, int4const(2))}), {1, 2}, {ax, by}},
		{"OR: intersection", boolexpr(OR_EXPR, {a_eq_b, a_eq_1}), {1}, {ax}},
		{"OR with an arm of nothing", boolexpr(OR_EXPR, {a_eq_b, nulltest(ax, IS_NULL)}), {}, {}},
		{"AND below an OR is an intersection",
		 boolexpr(OR_EXPR, {boolexpr(AND_EXPR, {a_eq_1, opcall(kInt4Eq, by, int4const(2))}), a_eq_b}), {}, {}},
		{"AND below an OR with a common column",
		 boolexpr(OR_EXPR, {boolexpr(AND_EXPR, {a_eq_1, a_eq_b}), a_eq_b}), {1}, {ax}},
		{"NOT", boolexpr(NOT_EXPR, {a_eq_1}), {1}, {ax}},
		{"relabelling", relabel(ax, COERCE_IMPLICIT_CAST), {1}, {ax}},
		{"array coercion", array_coercion(ax, InvalidOid), {1}, {ax}},
		{"row conversion", OVER(ConvertRowtypeExpr, ax), {1}, {ax}},
		{"COLLATE", OVER(CollateClauseExpr, ax), {1}, {ax}},
		{"placeholder", as_node(phv), {2}, {by}},
		{"I/O coercion", io_coercion(ax, type_oid::text), {1}, {ax}},
		{"I/O coercion over IS NOT NULL: the column for rels only",
		 io_coercion(nulltest(ax, IS_NOT_NULL), type_oid::text), {1}, {}},
		{"IS NOT NULL at the top", nulltest(ax, IS_NOT_NULL), {1}, {ax}},
		{"IS NOT NULL inside an OR", boolexpr(OR_EXPR, {nulltest(ax, IS_NOT_NULL), a_eq_b}), {}, {}},
		{"IS NOT NULL in every arm of an OR",
		 boolexpr(OR_EXPR, {nulltest(ax, IS_NOT_NULL), nulltest(ax, IS_NOT_NULL)}), {}, {}},
		{"IS NULL", nulltest(ax, IS_NULL), {}, {}},
		{"IS TRUE", booltest(ax, IS_TRUE), {1}, {ax}},
		{"IS FALSE", booltest(ax, IS_FALSE), {1}, {ax}},
		{"IS NOT UNKNOWN", booltest(ax, IS_NOT_UNKNOWN), {1}, {ax}},
		{"IS NOT TRUE", booltest(ax, IS_NOT_TRUE), {}, {}},
		{"IS TRUE below a strict function", funccall(kInt4Pl_fn, type_oid::int4, {booltest(ax, IS_TRUE), by}), {2}, {by}},
		{"COALESCE", coalesce({ax, by}), {}, {}},
	};

	for (const Case &c : cases)
	{
		// Both functions get the same tree. They differ for IS NOT NULL under an I/O coercion,
		// where the relation is reported but the column is not.
		EXPECT_EQ(vq_test_members(find_nonnullable_rels(c.expr)), c.rels) << c.name;
		List	   *vars = find_nonnullable_vars(c.expr);
		std::vector<Var *> got;

		for (ListElement *l = list_head(vars); l != nullptr; l = lnext(l))
			got.push_back(static_cast<Var *>(lfirst(l)));
		EXPECT_EQ(got, c.vars) << c.name;
	}

	Node	   *bad = boolexpr(AND_EXPR, {ax});

	((BoolExpr *) bad)->boolop = static_cast<BoolExprType>(7);
	// The altered node sits below an OR, so the walk reaches it as an arm and must raise an error
	// for the unknown operator 7 instead of guessing a set.
	CaughtError e = fails([&] { (void) find_nonnullable_rels(boolexpr(OR_EXPR, {bad, ax})); });

	EXPECT_EQ(e.message, "unrecognized boolop: 7");
}

TEST_F(ClauseTest, ForcedNullVars)
{
	Var		   *ax = col(1, 1);
	Var		   *by = col(2, 1);
	NullTest   *rowtest = reinterpret_cast<NullTest *>(nulltest(ax, IS_NULL));

	// For a row argument IS NULL also holds when all its fields are null, so it does not prove the
	// column itself null.
	rowtest->argisrow = true;
	struct Case
	{
		const char *name;
		Node	   *clause;
		// What the single-clause function returns, null if the clause is not itself such a test.
		Var		   *var;
		// What the list function collects; it also looks into an AND and a list.
		std::vector<Var *> vars;
	};
	// An AND of two tests gives null for the single form but both columns for the list form. An OR
	// gives neither, as one true arm leaves the other column open. In the list row the result {by,
	// ax} follows the order of the tests, not the relation numbers.
	const Case	cases[] = {
		{"IS NULL", nulltest(ax, IS_NULL), ax, {ax}},
		{"IS UNKNOWN", booltest(by, IS_UNKNOWN), by, {by}},
		{"IS NOT NULL", nulltest(ax, IS_NOT_NULL), nullptr, {}},
		{"row IS NULL", as_node(rowtest), nullptr, {}},
		{"outer column", nulltest(col(1, 1, 1), IS_NULL), nullptr, {}},
		{"IS NULL of an expression", nulltest(funccall(kInt4Pl_fn, type_oid::int4, {ax, ax}), IS_NULL), nullptr, {}},
		{"AND of tests", boolexpr(AND_EXPR, {nulltest(ax, IS_NULL), booltest(by, IS_UNKNOWN)}), nullptr, {ax, by}},
		{"list of tests", as_node(list_of({nulltest(by, IS_NULL), nulltest(ax, IS_NULL)})), nullptr, {by, ax}},
		{"OR of tests", boolexpr(OR_EXPR, {nulltest(ax, IS_NULL), nulltest(by, IS_NULL)}), nullptr, {}},
	};

	for (const Case &c : cases)
	{
		EXPECT_EQ(find_forced_null_var(c.clause), c.var) << c.name;
		std::vector<Var *> got;
		List	   *vars = find_forced_null_vars(c.clause);

		for (ListElement *l = list_head(vars); l != nullptr; l = lnext(l))
			got.push_back(static_cast<Var *>(lfirst(l)));
		EXPECT_EQ(got, c.vars) << c.name;
	}
}

/* ---- collectors ---- */

TEST_F(ClauseTest, WindowFunctionsByWindow)
{
	Node	   *w1 = windowfunc(1);
	Node	   *w2a = windowfunc(2);
	Node	   *w2b = windowfunc(2);
	// w1 appears twice, once in the list and once inside the operator, and is counted at both
	// places.
	WindowFunctionLists *lists = find_window_functions(as_node(list_of({w1, w2a, opcall(kInt4Lt, w2b, w1)})), 2);

	// Two uses of w1 plus w2a and w2b make 4; equal or shared nodes are not merged.
	EXPECT_EQ(lists->function_count, 4);
	// This is the limit passed in, which also sets the last valid index of by_winref.
	EXPECT_EQ(lists->max_winref, 2u);
	EXPECT_EQ(lists->by_winref[0], NIL);
	EXPECT_EQ(list_length(lists->by_winref[1]), 2);
	ASSERT_EQ(list_length(lists->by_winref[2]), 2);
	EXPECT_EQ(lfirst(list_head(lists->by_winref[2])), w2a);

	// Window 3 with a limit of 2 has no slot in the array, so it must raise an error and not be
	// stored.
	CaughtError e = fails([&] { (void) find_window_functions(windowfunc(3), 2); });

	EXPECT_EQ(e.message, "WindowFunc contains out-of-range winref 3");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

TEST_F(ClauseTest, AggregateCountsCostsAndSpace)
{
	struct Case
	{
		const char *name;
		Node	   *expr;
		int			count;
		int			ordered;
		// Given as a multiple of cpu_operator_cost, so the expectations hold for any value of that
		// setting.
		double		transition_per_row;	/* in operator costs */
		double		final;		/* in operator costs */
		// Bytes of state per group. A by-value state adds nothing; a by-reference one adds its
		// width plus 16, so width 8 gives 24 and width 32 gives 48; an internal state counts as
		// 8192.
		uint64		space;
	};
	// The sort clause added below can stay zeroed, because having an entry in aggorder is what
	// marks the aggregate as ordered.
	Node	   *ordered = aggref(2335, type_oid::_int4, {col(1, 1)});

	((Aggref *) ordered)->aggorder = lappend(NIL, makeNode(SortGroupClause));
	// DISTINCT counts as ordered input just like ORDER BY, so the row that combines both expects
	// 2.
	Node	   *distinct = aggref(2101, type_oid::numeric, {col(1, 1)});

	((Aggref *) distinct)->aggdistinct = lappend(NIL, makeNode(SortGroupClause));
	const Case	cases[] = {
		{"bool_and: by-value state", aggref(2517, type_oid::bool_, {col(1, 3, 0, type_oid::bool_)}), 1, 0, 1, 0, 0},
		{"count(*): by-reference int8 state of width 8", aggref(2803, type_oid::int8, {}), 1, 0, 1, 0, 24},
		{"array_agg: internal state", aggref(2335, type_oid::_int4, {col(1, 1)}), 1, 0, 1, 1, 8192},
		{"avg(int4): array state of width 32, final function", aggref(2101, type_oid::numeric, {col(1, 1)}),
		 1, 0, 1, 1, 48},
		{"xmlagg: state of the argument's type", aggref(2901, type_oid::xml, {col(1, 2, 0, type_oid::xml)}),
		 1, 0, 1, 0, 48},
		{"ordered and distinct inputs", as_node(list_of({ordered, distinct})), 2, 2, 2, 2, 8192 + 48},
		{"aggregates inside an expression",
		 funccall(kInt4Pl_fn, type_oid::int4, {aggref(2803, type_oid::int8, {}), aggref(2803, type_oid::int8, {})}),
		 2, 0, 2, 0, 48},
		{"no aggregate", opcall(kInt4Lt, col(1, 1), int4const(1)), 0, 0, 0, 0, 0},
	};

	for (const Case &c : cases)
	{
		// A new zeroed summary for every row, otherwise the counts of earlier rows would be added
		// in.
		AggregateCostSummary costs{};

		// The planner argument can be null here because none of these trees needs planner data to
		// be costed.
		count_agg_clauses(nullptr, c.expr, &costs);
		EXPECT_EQ(costs.aggregate_count, c.count) << c.name;
		EXPECT_EQ(costs.ordered_aggregate_count, c.ordered) << c.name;
		EXPECT_DOUBLE_EQ(costs.transition_cost.per_tuple, c.transition_per_row * cpu_operator_cost) << c.name;
		EXPECT_DOUBLE_EQ(costs.final_cost, c.final * cpu_operator_cost) << c.name;
		EXPECT_EQ(costs.transition_space, c.space) << c.name;
	}

	/* Calls add to what the summary holds. */
	AggregateCostSummary costs{};

	count_agg_clauses(nullptr, aggref(2803, type_oid::int8, {}), &costs);
	count_agg_clauses(nullptr, aggref(2335, type_oid::_int4, {col(1, 1)}), &costs);
	EXPECT_EQ(costs.aggregate_count, 2);
	// The second call adds its 8192 to the 24 of the first and does not overwrite it.
	EXPECT_EQ(costs.transition_space, 24u + 8192u);

	struct ErrorCase
	{
		const char *name;
		Node	   *expr;
		int			sqlstate;
		std::string message;
	};
	// The first tree has one count(*) node inside the argument list of another. The second names
	// int4pl, function 177, which has no aggregate row, so the lookup itself fails.
	const ErrorCase errors[] = {
		{"nested aggregate", aggref(2803, type_oid::int8, {aggref(2803, type_oid::int8, {})}),
		 ERRCODE_GROUPING_ERROR, "aggregate function calls cannot be nested"},
		{"not an aggregate", aggref(kInt4Pl_fn, type_oid::int4, {}), ERRCODE_INTERNAL_ERROR,
		 "cache lookup failed for aggregate 177"},
	};

	for (const ErrorCase &c : errors)
	{
		AggregateCostSummary scratch{};
		CaughtError e = fails([&] { count_agg_clauses(nullptr, c.expr, &scratch); });

		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.name;
		EXPECT_EQ(e.message, c.message) << c.name;
	}
}

TEST_F(ClauseTest, SetReturningRowEstimates)
{
	// The estimate comes from the function's catalog row, 1000, and not from the arguments, which
	// would give 9 rows.
	Node	   *series = funccall(kGenerateSeries_fn, type_oid::int4, {int4const(1), int4const(9)}, true);
	Node	   *nested = funccall(kGenerateSeries_fn, type_oid::int4, {series, int4const(9)}, true);
	// The series becomes the default result below, so the CASE multiplies its constant arm's 1 by
	// 1000.
	Node	   *in_case = case_expr(true);

	((CaseExpression *) in_case)->defresult = reinterpret_cast<Expr *>(series);
	// The estimate is a product over the calls found, starting from 1, so an expression with
	// nothing to count, or null, gives 1. COALESCE, aggregates and boolean operators are not
	// searched, so the series inside them leaves the estimate at 1.
	const struct
	{
		const char *name;
		Node	   *expr;
		double		rows;
	} cases[] = {
		{"one set-returning call", series, 1000},
		{"nested calls multiply", nested, 1000.0 * 1000.0},
		{"inside CASE", in_case, 1000},
		{"inside COALESCE not counted", coalesce({series}), 1},
		{"inside an aggregate not counted", aggref(2803, type_oid::int8, {series}), 1},
		{"inside a boolean operator not counted", boolexpr(NOT_EXPR, {series}), 1},
		{"plain call", funccall(kInt4Pl_fn, type_oid::int4, {int4const(1), int4const(2)}), 1},
		{"null", nullptr, 1},
	};

	for (const auto &c : cases)
		EXPECT_DOUBLE_EQ(expression_returns_set_rows(c.expr), c.rows) << c.name;

	List	   *tlist = list_of({makeTargetEntry(reinterpret_cast<Expr *>(int4const(1)), 1, nullptr, false),
								 makeTargetEntry(reinterpret_cast<Expr *>(nested), 2, nullptr, true),
								 makeTargetEntry(reinterpret_cast<Expr *>(series), 3, nullptr, false)});

	// The list takes the largest entry, not the product: of 1, 1000000 and 1000 the answer is
	// 1000000. That entry is the one marked as junk, so junk columns count as well.
	EXPECT_DOUBLE_EQ(tlist_returns_set_rows(tlist), 1000.0 * 1000.0);
	// With no entries the estimate is one row, not zero.
	EXPECT_DOUBLE_EQ(tlist_returns_set_rows(NIL), 1);
}

TEST_F(ClauseTest, ContainmentAndRelationCounts)
{
	Var		   *ax = col(1, 1);
	Var		   *by = col(2, 1);
	Node	   *agg = aggref(2803, type_oid::int8, {});
	// Left zeroed, as the node kind alone marks a sub-plan; the same goes for the alternative
	// below.
	SubPlan    *subplan = makeNode(SubPlan);
	AlternativeSubPlan *alt = makeNode(AlternativeSubPlan);

	// An aggregate inside a sub-select belongs to that query and is not reported for the outer
	// one. Pseudo-constant means no column of the current level and no volatile call: a column of
	// an outer query or now() qualifies, random() does not, although it names no relation. The
	// relation count is of distinct relations, so two columns of one relation give 1.
	const struct
	{
		const char *name;
		Node	   *expr;
		bool		has_agg;
		bool		has_subplan;
		bool		pseudo_constant;
		int			nrels;
	} cases[] = {
		{"aggregate in an operator", opcall(kInt4Lt, agg, int4const(1)), true, false, true, 0},
		{"aggregate only in a sub-select", sublink_over(agg), false, true, true, 0},
		{"sub-plan", as_node(subplan), false, true, true, 0},
		{"alternative sub-plans", as_node(alt), false, true, true, 0},
		{"columns of two relations", opcall(kInt4Eq, ax, by), false, false, false, 2},
		{"two columns of one relation", opcall(kInt4Eq, ax, col(1, 2)), false, false, false, 1},
		{"outer column only", opcall(kInt4Eq, col(1, 1, 1), int4const(1)), false, false, true, 0},
		{"volatile call", funccall(kRandom_fn, type_oid::float8, {}), false, false, false, 0},
		{"stable call", funccall(kNow_fn, type_oid::timestamptz, {}), false, false, true, 0},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(contain_agg_clause(c.expr), c.has_agg) << c.name;
		EXPECT_EQ(contain_subplans(c.expr), c.has_subplan) << c.name;
		EXPECT_EQ(is_pseudo_constant_clause(c.expr), c.pseudo_constant) << c.name;
		EXPECT_EQ(NumRelids(c.expr), c.nrels) << c.name;
	}

	Relids		one = bms_make_singleton(1);

	EXPECT_TRUE(is_pseudo_constant_clause_relids(int4const(1), nullptr));
	// This form believes the relation set it is given: the same constant is refused as soon as the
	// set is not empty.
	EXPECT_FALSE(is_pseudo_constant_clause_relids(int4const(1), one));
	// Volatility is still checked on the clause itself, so an empty set does not suffice for
	// random().
	EXPECT_FALSE(is_pseudo_constant_clause_relids(funccall(kRandom_fn, type_oid::float8, {}), nullptr));
}

}								/* namespace */
