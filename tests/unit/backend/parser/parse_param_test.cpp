/*
 * parse_param_test.cpp
 *	  Types of $n parameters through the hooks the parameter set-ups
 *	  install: fixed types refuse missing parameters, deduction grows the
 *	  caller's array, fixes a type at the first coercion and refuses a
 *	  second, different one; the final check over a query and the search
 *	  for external parameters.
 */
#include "parser_test.h"

#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_param.h"
#include "utils/errcodes.h"

namespace
{

using ParseParamTest = ParserTest;

ParamRef *
param_ref(int number, int location)
{
	ParamRef   *pref = makeNode(ParamRef);

	pref->number = number;
	pref->location = location;
	return pref;
}

/* "ERROR <code>: <message>" of a caught error, "" when none was raised. */
std::string
error_line(const CaughtError &e)
{
	if (!e.raised)
		return "";
	return std::string("ERROR ") + unpack_sql_state(e.sqlerrcode) + ": " + e.message;
}

/* The type the hook gives $number, or the error it raises as "ERROR <code>: <message>". */
std::string
reference(ParseState *pstate, int number, Param **out = nullptr)
{
	std::string result;
	CaughtError e = catch_error([&] {
		Node	   *node = pstate->param_reference_hook(pstate, param_ref(number, 7));

		EXPECT_TRUE(IsA(node, Param));
		Param	   *param = (Param *) node;

		EXPECT_EQ(param->paramkind, PARAM_EXTERN);
		EXPECT_EQ(param->paramid, number);
		EXPECT_EQ(param->paramtypmod, -1);
		EXPECT_EQ(param->location, 7);
		result = std::to_string(param->paramtype);
		if (out != nullptr)
			*out = param;
	});

	return e.raised ? error_line(e) : result;
}

std::string
type_text(Oid type)
{
	return std::to_string(type);
}

}								/* namespace */

TEST_F(ParseParamTest, FixedTypesRefuseMissingParameters)
{
	ParseState *pstate = make_parsestate(nullptr);
	Oid			types[] = {type_oid::int4, InvalidOid, type_oid::text};

	parse_fixed_parameters(pstate, types, 3);
	EXPECT_EQ(pstate->param_coercion_hook, nullptr);

	const struct
	{
		int			number;
		std::string expected;
	}			cases[] = {
		{1, type_text(type_oid::int4)},
		{2, "ERROR 42P02: there is no parameter $2"},
		{3, type_text(type_oid::text)},
		{4, "ERROR 42P02: there is no parameter $4"},
		{0, "ERROR 42P02: there is no parameter $0"},
		{-1, "ERROR 42P02: there is no parameter $-1"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(reference(pstate, c.number), c.expected) << "$" << c.number;

	/* a sub-select sees the same parameters */
	ParseState *child = make_parsestate(pstate);

	EXPECT_EQ(reference(child, 3), type_text(type_oid::text));
	EXPECT_EQ(reference(child, 2), "ERROR 42P02: there is no parameter $2");

	/* text has the default collation, int4 none */
	Param	   *param = nullptr;

	reference(pstate, 3, &param);
	ASSERT_NE(param, nullptr);
	EXPECT_EQ(param->paramcollid, collation_oid::default_);
	reference(pstate, 1, &param);
	EXPECT_EQ(param->paramcollid, InvalidOid);
}

TEST_F(ParseParamTest, DeductionGrowsTheArray)
{
	ParseState *pstate = make_parsestate(nullptr);
	Oid		   *types = nullptr;
	int			count = 0;

	parse_variable_parameters(pstate, &types, &count);

	/* $3 first: two entries not referenced yet, then unknown */
	EXPECT_EQ(reference(pstate, 3), type_text(type_oid::unknown));
	ASSERT_EQ(count, 3);
	EXPECT_EQ(std::vector<Oid>(types, types + count),
			  (std::vector<Oid>{InvalidOid, InvalidOid, type_oid::unknown}));

	/* a lower number fills its entry without shrinking the array */
	EXPECT_EQ(reference(pstate, 1), type_text(type_oid::unknown));
	EXPECT_EQ(std::vector<Oid>(types, types + count),
			  (std::vector<Oid>{type_oid::unknown, InvalidOid, type_oid::unknown}));

	/* numbers out of range: below 1, and above 2^29 - 1 */
	const struct
	{
		int			number;
		std::string expected;
	}			cases[] = {
		{0, "ERROR 42P02: there is no parameter $0"},
		{-5, "ERROR 42P02: there is no parameter $-5"},
		{536870912, "ERROR 42P02: there is no parameter $536870912"},
		{2147483647, "ERROR 42P02: there is no parameter $2147483647"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(reference(pstate, c.number), c.expected) << "$" << c.number;
	EXPECT_EQ(count, 3);

	/* numbers past the protocol's 65535 are accepted: a PREPAREd text may use them */
	EXPECT_EQ(reference(pstate, 65536), type_text(type_oid::unknown));
	EXPECT_EQ(count, 65536);
	EXPECT_EQ(types[65535], type_oid::unknown);
	EXPECT_EQ(types[3], InvalidOid);
	EXPECT_EQ(types[0], type_oid::unknown);
}

TEST_F(ParseParamTest, FirstCoercionFixesTheType)
{
	ParseState *pstate = make_parsestate(nullptr);
	Oid		   *types = nullptr;
	int			count = 0;

	pstate->source_text = "SELECT f($1, $1)";
	parse_variable_parameters(pstate, &types, &count);

	/* f($1, $1) over (integer, text): both references are made unknown */
	Param	   *first = nullptr;
	Param	   *second = nullptr;

	reference(pstate, 1, &first);
	reference(pstate, 1, &second);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	second->location = 13;

	/* the first coercion fixes integer, in the array and in the reference */
	Node	   *coerced = pstate->param_coercion_hook(pstate, first, type_oid::int4, 5, 3);

	EXPECT_EQ(coerced, (Node *) first);
	EXPECT_EQ(types[0], type_oid::int4);
	EXPECT_EQ(first->paramtype, type_oid::int4);
	EXPECT_EQ(first->paramtypmod, -1);
	EXPECT_EQ(first->location, 3);	/* the coercion came first */

	/* the second, to text, is inconsistent */
	CaughtError e = catch_error([&] {
		pstate->param_coercion_hook(pstate, second, type_oid::text, -1, -1);
	});

	EXPECT_EQ(e.sqlerrcode, ERRCODE_AMBIGUOUS_PARAMETER);
	EXPECT_EQ(e.message, "inconsistent types deduced for parameter $1");
	EXPECT_EQ(e.detail, "integer versus text");
	EXPECT_EQ(e.cursorpos, 14);
	EXPECT_EQ(types[0], type_oid::int4);

	/* a later reference is made with the fixed type, and the hook leaves typed Params alone */
	Param	   *third = nullptr;

	EXPECT_EQ(reference(pstate, 1, &third), type_text(type_oid::int4));
	EXPECT_EQ(pstate->param_coercion_hook(pstate, third, type_oid::text, -1, -1), nullptr);

	/* the same type again is accepted; a later coercion location does not move the cursor */
	Param	   *fourth = nullptr;

	reference(pstate, 2, &fourth);
	fourth->location = 10;
	types[1] = type_oid::text;
	EXPECT_EQ(pstate->param_coercion_hook(pstate, fourth, type_oid::text, -1, 12), (Node *) fourth);
	EXPECT_EQ(fourth->paramtype, type_oid::text);
	EXPECT_EQ(fourth->location, 10);
}

TEST_F(ParseParamTest, FinalCheckOverTheQuery)
{
	/* each case: the references of the query, then what the check says */
	struct Ref
	{
		int			number;
		Oid			type;				/* the reference's type */
	};
	const struct
	{
		const char *name;
		std::vector<Oid> array;
		std::vector<Ref> refs;
		bool		in_subquery;
		std::string expected;
	}			cases[] = {
		/* SELECT $1: still unknown everywhere, which passes */
		{"unknown", {type_oid::unknown}, {{1, type_oid::unknown}}, false, ""},
		/* SELECT $1, $1::integer: the first reference stayed unknown */
		{"mixed", {type_oid::int4}, {{1, type_oid::unknown}, {1, type_oid::int4}}, false,
		 "ERROR 42P08: could not determine data type of parameter $1"},
		{"mixed in a sub-query", {type_oid::int4}, {{1, type_oid::unknown}}, true,
		 "ERROR 42P08: could not determine data type of parameter $1"},
		{"consistent", {type_oid::int4, type_oid::text}, {{1, type_oid::int4}, {2, type_oid::text}},
		 false, ""},
		{"beyond the array", {type_oid::int4}, {{2, type_oid::int4}}, false,
		 "ERROR 42P02: there is no parameter $2"},
	};

	for (const auto &c : cases)
	{
		ParseState *pstate = make_parsestate(nullptr);
		Oid		   *types = palloc_array<Oid>(c.array.size());
		int			count = static_cast<int>(c.array.size());

		std::copy(c.array.begin(), c.array.end(), types);
		parse_variable_parameters(pstate, &types, &count);

		List	   *tlist = NIL;
		int16		resno = 1;

		for (const Ref &r : c.refs)
		{
			Param	   *param = makeNode(Param);

			param->paramkind = PARAM_EXTERN;
			param->paramid = r.number;
			param->paramtype = r.type;
			param->paramtypmod = -1;
			param->location = -1;
			tlist = lappend(tlist, makeTargetEntry((Expr *) param, resno++, nullptr, false));
		}

		Query	   *query = makeNode(Query);

		query->commandType = CMD_SELECT;
		if (c.in_subquery)
		{
			Query	   *sub = makeNode(Query);

			sub->commandType = CMD_SELECT;
			sub->targetList = tlist;
			RangeTblEntry *rte = makeNode(RangeTblEntry);

			rte->rtekind = RTE_SUBQUERY;
			rte->subquery = sub;
			query->rtable = lappend(NIL, rte);
		}
		else
			query->targetList = tlist;

		CaughtError e = catch_error([&] { check_variable_parameters(pstate, query); });

		EXPECT_EQ(error_line(e), c.expected) << c.name;
		EXPECT_EQ(query_contains_extern_params(query), true) << c.name;
	}
}

TEST_F(ParseParamTest, ExternalParameterSearch)
{
	Param	   *ext = makeNode(Param);

	ext->paramkind = PARAM_EXTERN;
	ext->paramid = 1;
	ext->paramtype = type_oid::int4;

	Param	   *exec = (Param *) copyObject(ext);

	exec->paramkind = PARAM_EXEC;

	/* an execution parameter in the target list; the external one in the qual */
	Query	   *query = makeNode(Query);

	query->commandType = CMD_SELECT;
	query->targetList = lappend(NIL, makeTargetEntry((Expr *) exec, 1, nullptr, false));
	query->jointree = makeFromExpr(NIL, nullptr);
	EXPECT_FALSE(query_contains_extern_params(query));
	query->jointree->quals = (Node *) ext;
	EXPECT_TRUE(query_contains_extern_params(query));

	/* inside a sub-query of the range table */
	Query	   *outer = makeNode(Query);
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	outer->commandType = CMD_SELECT;
	rte->rtekind = RTE_SUBQUERY;
	rte->subquery = query;
	outer->rtable = lappend(NIL, rte);
	EXPECT_TRUE(query_contains_extern_params(outer));
	query->jointree->quals = nullptr;
	EXPECT_FALSE(query_contains_extern_params(outer));
}
