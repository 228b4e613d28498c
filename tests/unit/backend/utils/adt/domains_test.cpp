/*
 * domains_test.cpp
 *	  Domain input and constraint checking over domain types the test
 *	  writes into its copy of the cluster: the base input under the
 *	  domain's declared modifier, nulls, the refusal of a type that is no
 *	  domain, the state cache, and the order and reports of the constraint
 *	  checks over a constraint list of the test's own whose CHECK states
 *	  evaluate VALUE directly.
 */
#include "builtin_call.h"
#include "vq_test_cluster.h"

#include <optional>
#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "executor/execstate.h"
#include "executor/setresult.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "utils/builtins.h"
#include "utils/domains.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"

namespace
{

constexpr Oid kPublic = namespace_oid::public_;
/* vq_short over varchar(5); vq_pos over int4; vq_inner over int4 and vq_outer over vq_inner. */
constexpr Oid kShort = 61500, kPos = 61501, kInner = 61502, kOuter = 61503;
/*
 * With CHECK constraints in vq_constraint: vq_checked (VALUE > 0) and
 * vq_maybe (VALUE > NULL) over int4; vq_base_nn, NOT NULL over int4 with
 * inner_pos (VALUE > 0) and present (VALUE IS NOT NULL), and vq_top over
 * it with outer_neg (VALUE < 0).
 */
constexpr Oid kChecked = 61510, kMaybe = 61511, kBaseNotNull = 61512, kTop = 61513;
constexpr Oid kInt4Gt = operator_oid::int4gt, kInt4Lt = operator_oid::int4lt;
/* varchar's modifier for a length of 5: the length plus the 4-byte header. */
constexpr int32 kVarchar5 = 5 + 4;

void
add_domain(Oid oid, const char *name, Oid base, bool varlena, int32 typmod, bool notnull)
{
	const Oid	out = varlena ? fn_oid::varcharout : fn_oid::int4out;
	const Oid	send = varlena ? fn_oid::varcharsend : fn_oid::int4send;

	(void) TypeCreate(oid, name, kPublic, InvalidOid, 0, 10, varlena ? -1 : 4, 'd', varlena ? 'S' : 'N', false, ',',
					  fn_oid::domain_in, out, fn_oid::domain_recv, send, InvalidOid, InvalidOid, InvalidOid,
					  InvalidOid, false, InvalidOid, base, nullptr, nullptr, !varlena, 'i', varlena ? 'x' : 'p',
					  typmod, 0, notnull, varlena ? 100 : InvalidOid);
}

/* VALUE as a CHECK expression reads it. */
Expr *
domain_value()
{
	CoerceToDomainValue *value = makeNode(CoerceToDomainValue);

	value->typeId = type_oid::int4;
	value->typeMod = -1;
	value->location = -1;
	return reinterpret_cast<Expr *>(value);
}

/* VALUE op right, for an int4 comparison operator implemented by fn. */
Expr *
compare_value(Oid op, Oid fn, Const *right)
{
	Expr	   *e = make_opclause(op, type_oid::bool_, false, domain_value(), reinterpret_cast<Expr *>(right),
								  InvalidOid, InvalidOid);

	reinterpret_cast<OpExpr *>(e)->opfuncid = fn;
	return e;
}

Const *
int4_const(std::optional<int32> v)
{
	return v ? makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(*v), false, true)
		: makeNullConst(type_oid::int4, -1, InvalidOid);
}

void
add_check(Oid domain, const char *name, Expr *check)
{
	(void) CreateConstraintEntry(name, kPublic, 'c', false, false, true, InvalidOid, nullptr, 0, domain, InvalidOid,
								 InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', ' ', nullptr,
								 reinterpret_cast<Node *>(check), nodeToString(check), name, true, 0, false, false);
}

class DomainsTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (HasFatalFailure())
			return;
		add_domain(kShort, "vq_short", type_oid::varchar, true, kVarchar5, false);
		add_domain(kPos, "vq_pos", type_oid::int4, false, -1, false);
		add_domain(kInner, "vq_inner", type_oid::int4, false, -1, true);
		add_domain(kOuter, "vq_outer", kInner, false, -1, false);
		add_domain(kChecked, "vq_checked", type_oid::int4, false, -1, false);
		add_domain(kMaybe, "vq_maybe", type_oid::int4, false, -1, false);
		add_domain(kBaseNotNull, "vq_base_nn", type_oid::int4, false, -1, true);
		add_domain(kTop, "vq_top", kBaseNotNull, false, -1, false);
		CommandCounterIncrement();
		add_check(kChecked, "positive", compare_value(kInt4Gt, fn_oid::int4gt, int4_const(0)));
		add_check(kMaybe, "unknowable", compare_value(kInt4Gt, fn_oid::int4gt, int4_const(std::nullopt)));
		add_check(kBaseNotNull, "inner_pos", compare_value(kInt4Gt, fn_oid::int4gt, int4_const(0)));

		NullTest   *present = makeNode(NullTest);

		present->arg = domain_value();
		present->nulltesttype = IS_NOT_NULL;
		add_check(kBaseNotNull, "present", reinterpret_cast<Expr *>(present));
		add_check(kTop, "outer_neg", compare_value(kInt4Lt, fn_oid::int4lt, int4_const(0)));
		CommandCounterIncrement();
	}

	/* domain_in through a fresh call site; the result through outname, or "NULL", or the error. */
	static std::string input(const char *text, Oid domain, int32 typmod, const char *outname)
	{
		std::string out;
		CaughtError e = catch_error([&] {
			FunctionLookupInfo flinfo;
			FunctionCallFrame frame;

			fmgr_info(fn_oid::domain_in, &flinfo);
			InitFunctionCallFrame(&frame, &flinfo, 3, InvalidOid, nullptr, nullptr);
			frame.arg[0] = CStringGetDatum(text);
			frame.argnull[0] = text == nullptr;
			frame.arg[1] = ObjectIdGetDatum(domain);
			frame.argnull[1] = domain == InvalidOid;
			frame.arg[2] = Int32GetDatum(typmod);
			frame.argnull[2] = false;

			Datum		r = FunctionCallInvoke(&frame);

			out = frame.isnull ? "NULL" : out_text(outname, r);
		});

		return e.raised ? error_text(e) : out;
	}
};

TEST_F(DomainsTest, BaseInputUnderTheDeclaredModifier)
{
	struct Case
	{
		const char *text;
		Oid			domain;
		int32		typmod;
		const char *out;
		std::string expect;
	};
	const std::string too_long = "ERROR 22001: value too long for type character varying(5)";
	const std::vector<Case> cases = {
		/* the caller's modifier is never the one applied */
		{"abcdef", kShort, -1, "varcharout", too_long},
		{"abcdef", kShort, 4 + 20, "varcharout", too_long},
		{"abc", kShort, 4 + 2, "varcharout", "abc"},
		{"abcde   ", kShort, -1, "varcharout", "abcde"},
		{"42", kPos, -1, "int4out", "42"},
		/* errors of the base input pass through */
		{"4x", kPos, -1, "int4out", "ERROR 22P02: invalid input syntax for integer: \"4x\""},
		/* a null string of a nullable domain is null; a null type gives null at once */
		{nullptr, kPos, -1, "int4out", "NULL"},
		{"42", InvalidOid, -1, "int4out", "NULL"},
		/* no domain at all */
		{"42", type_oid::int4, -1, "int4out", "ERROR 42804: type integer is not a domain"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(input(c.text, c.domain, c.typmod, c.out), c.expect) << (c.text ? c.text : "null") << " " << c.domain;
}

/* The constraints as the catalog holds them, evaluated by the executor. */
TEST_F(DomainsTest, CatalogConstraints)
{
	struct Case
	{
		const char *text;
		Oid			domain;
		std::string expect;
	};
	const std::vector<Case> cases = {
		{"5", kChecked, "5"},
		{"0", kChecked, "ERROR 23514: value for domain vq_checked violates check constraint \"positive\""},
		/* VALUE > 0 of a null is null: a nullable domain lets it pass */
		{nullptr, kChecked, "NULL"},
		/* a CHECK that yields null lets every value pass */
		{"5", kMaybe, "5"},
		{"-5", kMaybe, "-5"},
		/* NOT NULL of the domain below comes before its CHECK that a null would fail; the outer name is reported */
		{nullptr, kTop, "ERROR 23502: domain vq_top does not allow null values"},
		{nullptr, kBaseNotNull, "ERROR 23502: domain vq_base_nn does not allow null values"},
		{"5", kTop, "ERROR 23514: value for domain vq_top violates check constraint \"outer_neg\""},
		{"-5", kTop, "ERROR 23514: value for domain vq_top violates check constraint \"inner_pos\""},
		/* failing both: the base-most domain's constraint first */
		{"0", kTop, "ERROR 23514: value for domain vq_top violates check constraint \"inner_pos\""},
		{"7", kBaseNotNull, "7"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(input(c.text, c.domain, -1, "int4out"), c.expect) << (c.text ? c.text : "null") << " " << c.domain;

	CaughtError e = catch_error([&] { domain_check(Int32GetDatum(-1), false, kChecked, nullptr, nullptr); });

	EXPECT_EQ(error_text(e), "ERROR 23514: value for domain vq_checked violates check constraint \"positive\"");
	EXPECT_EQ(e.schema, "public");
	EXPECT_EQ(e.datatype, "vq_checked");
	EXPECT_EQ(e.constraint, "positive");

	/* one call site over many values: the state and its expression context serve every call */
	FunctionLookupInfo flinfo;

	fmgr_info(fn_oid::domain_in, &flinfo);
	for (int i = 1; i <= 100; i++)
	{
		std::string text = std::to_string(i % 2 ? i : -i);
		CaughtError r = catch_error([&] {
			EXPECT_EQ(DatumGetInt32(FunctionCall3Coll(&flinfo, InvalidOid, CStringGetDatum(text.c_str()),
													  ObjectIdGetDatum(kChecked), Int32GetDatum(-1))),
					  i);
		});

		EXPECT_EQ(r.raised, i % 2 == 0) << text;
	}
	EXPECT_NE(static_cast<DomainIOState *>(flinfo.fn_extra)->econtext, nullptr);
}

TEST_F(DomainsTest, BinaryInput)
{
	struct Case
	{
		std::optional<int32> value;
		Oid			domain;
		std::string expect;
	};
	const Case cases[] = {
		{7, kPos, "7"},
		{std::nullopt, kPos, "NULL"},
		{0, kChecked, "ERROR 23514: value for domain vq_checked violates check constraint \"positive\""},
		{std::nullopt, kTop, "ERROR 23502: domain vq_top does not allow null values"},
		{7, type_oid::int4, "ERROR 42804: type integer is not a domain"},
	};

	for (const Case &c : cases)
	{
		std::string out;
		CaughtError e = catch_error([&] {
			StringInfoData buf;

			initStringInfo(&buf);
			if (c.value)
				wq_sendint(&buf, *c.value, 4);

			FunctionLookupInfo flinfo;
			FunctionCallFrame frame;

			fmgr_info(fn_oid::domain_recv, &flinfo);
			InitFunctionCallFrame(&frame, &flinfo, 3, InvalidOid, nullptr, nullptr);
			frame.arg[0] = PointerGetDatum(&buf);
			frame.argnull[0] = !c.value;
			frame.arg[1] = ObjectIdGetDatum(c.domain);
			frame.argnull[1] = false;
			frame.arg[2] = Int32GetDatum(-1);
			frame.argnull[2] = false;

			Datum		r = FunctionCallInvoke(&frame);

			out = frame.isnull ? "NULL" : out_text("int4out", r);
			if (c.value)
			{
				EXPECT_EQ(buf.cursor, buf.content_length);
			}
		});

		EXPECT_EQ(e.raised ? error_text(e) : out, c.expect);
	}
}

/*
 * The check's own constraint entries.  The CHECK states read VALUE from the
 * context's domain slots and count their evaluations.
 */
int			check_evaluations = 0;

Datum
value_positive(ExpressionState *, ExprContext *econtext, bool *is_null, SetProgress *)
{
	check_evaluations++;
	*is_null = econtext->domain_is_null;
	return BoolGetDatum(!econtext->domain_is_null && DatumGetInt32(econtext->domain_value) > 0);
}

Datum
value_below_100(ExpressionState *, ExprContext *econtext, bool *is_null, SetProgress *)
{
	check_evaluations++;
	*is_null = econtext->domain_is_null;
	return BoolGetDatum(!econtext->domain_is_null && DatumGetInt32(econtext->domain_value) < 100);
}

/* VALUE > NULL: null whatever the value. */
Datum
value_unknowable(ExpressionState *, ExprContext *, bool *is_null, SetProgress *)
{
	check_evaluations++;
	*is_null = true;
	return BoolGetDatum(false);
}

DomainConstraintEntry *
entry(DomainConstraintKind kind, const char *name, ExpressionEvaluator evaluate)
{
	auto	   *e = palloc0_object<DomainConstraintEntry>();

	e->type = T_DomainConstraintEntry;
	e->kind = kind;
	e->name = pstrdup(name);
	if (evaluate != nullptr)
	{
		e->check_expr = palloc0_object<ExpressionState>();
		e->check_expr->type = T_ExpressionState;
		e->check_expr->evaluate = evaluate;
	}
	return e;
}

TEST_F(DomainsTest, ConstraintOrderAndReports)
{
	struct Case
	{
		Oid			domain;
		std::optional<int32> value;
		bool		not_null;
		std::string expect;		/* empty: passes */
		std::string constraint;
		int			evaluations;
	};
	const std::vector<Case> cases = {
		{kPos, 5, true, "", "", 3},
		{kPos, 0, true, "ERROR 23514: value for domain vq_pos violates check constraint \"positive\"", "positive", 1},
		{kPos, 100, true, "ERROR 23514: value for domain vq_pos violates check constraint \"below_100\"", "below_100",
		 2},
		/* NOT NULL comes before any CHECK is evaluated */
		{kPos, std::nullopt, true, "ERROR 23502: domain vq_pos does not allow null values", "", 0},
		/* without NOT NULL a null value passes checks that yield null */
		{kPos, std::nullopt, false, "", "", 3},
		/* the domain asked for is the one reported, not the domain below it */
		{kOuter, std::nullopt, true, "ERROR 23502: domain vq_outer does not allow null values", "", 0},
		{kOuter, -3, true, "ERROR 23514: value for domain vq_outer violates check constraint \"positive\"", "positive",
		 1},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.expect);
		DomainIOState state{};

		domain_state_setup(&state, c.domain, false, CurrentMemoryContext);
		EXPECT_EQ(state.domain_type, c.domain);
		EXPECT_EQ(state.typiofunc, fn_oid::int4in);
		state.constraint_list = NIL;
		if (c.not_null)
			state.constraint_list = lappend(state.constraint_list, entry(VQ_DOMAIN_NOT_NULL, "NOT NULL", nullptr));
		state.constraint_list = lappend(state.constraint_list, entry(VQ_DOMAIN_CHECK, "positive", value_positive));
		state.constraint_list = lappend(state.constraint_list, entry(VQ_DOMAIN_CHECK, "below_100", value_below_100));
		state.constraint_list = lappend(state.constraint_list, entry(VQ_DOMAIN_CHECK, "unknowable", value_unknowable));

		check_evaluations = 0;
		CaughtError e = catch_error([&] {
			domain_check_input(c.value ? Int32GetDatum(*c.value) : 0, !c.value, &state);
		});

		EXPECT_EQ(e.raised ? error_text(e) : "", c.expect);
		EXPECT_EQ(check_evaluations, c.evaluations);
		if (e.raised)
		{
			EXPECT_EQ(e.schema, "public");
			EXPECT_EQ(e.datatype, c.domain == kPos ? "vq_pos" : "vq_outer");
			EXPECT_EQ(e.constraint, c.constraint);
		}
	}

	DomainIOState state{};

	domain_state_setup(&state, kPos, false, CurrentMemoryContext);
	state.constraint_list = lappend(NIL, entry(static_cast<DomainConstraintKind>(7), "odd", nullptr));
	CaughtError e = catch_error([&] { domain_check_input(Int32GetDatum(1), false, &state); });
	EXPECT_EQ(e.message, "unrecognized constraint type: 7");
}

TEST_F(DomainsTest, CheckWithCachedState)
{
	/* without a pointer each call uses a state of its own; a base type is refused */
	CaughtError base = catch_error([&] { domain_check(Int32GetDatum(1), false, type_oid::int4, nullptr, nullptr); });
	EXPECT_EQ(error_text(base), "ERROR 42804: type integer is not a domain");
	CaughtError ok = catch_error([&] { domain_check(Int32GetDatum(1), false, kPos, nullptr, nullptr); });
	EXPECT_FALSE(ok.raised) << ok.message;

	/* one cached pointer over two domains: set up again in place on every switch, for binary input */
	void	   *extra = nullptr;
	MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "domain check", ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
	DomainIOState *first = nullptr;

	for (Oid domain : {kPos, kShort, kShort, kPos, kOuter})
	{
		domain_check(Int32GetDatum(1), false, domain, &extra, cxt);

		auto	   *state = static_cast<DomainIOState *>(extra);

		ASSERT_NE(state, nullptr);
		if (first == nullptr)
			first = state;
		EXPECT_EQ(state, first);
		EXPECT_EQ(state->mcxt, cxt);
		EXPECT_EQ(state->domain_type, domain);
		EXPECT_EQ(state->typiofunc, domain == kShort ? fn_oid::varcharrecv : fn_oid::int4recv);
		EXPECT_EQ(state->typtypmod, domain == kShort ? kVarchar5 : -1);
	}

	/* a state that failed to set up is marked as not set up and set up again next time */
	CaughtError failed = catch_error([&] { domain_check(Int32GetDatum(1), false, type_oid::int4, &extra, cxt); });
	EXPECT_TRUE(failed.raised);
	EXPECT_FALSE(static_cast<DomainIOState *>(extra)->set_up);
	/* type 0 is set up like any other, and fails like a missing type */
	CaughtError none = catch_error([&] { domain_check(Int32GetDatum(1), false, InvalidOid, &extra, cxt); });
	EXPECT_EQ(none.message, "cache lookup failed for type 0");
	EXPECT_FALSE(static_cast<DomainIOState *>(extra)->set_up);
	domain_check(Int32GetDatum(1), false, kPos, &extra, cxt);
	EXPECT_TRUE(static_cast<DomainIOState *>(extra)->set_up);
	EXPECT_EQ(static_cast<DomainIOState *>(extra)->domain_type, kPos);
	MemoryContextDelete(cxt);
}

}								/* namespace */
