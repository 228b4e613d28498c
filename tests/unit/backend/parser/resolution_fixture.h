/*
 * resolution_fixture.h
 *	  What the function and operator resolution tests share: a session of
 *	  a copy of the run's cluster inside one transaction, a parse state over
 *	  a blank source text (so an error position is the location plus one),
 *	  argument nodes, and each call's outcome as text, run in a
 *	  subtransaction so that an error leaves the transaction usable.
 */
#ifndef VQ_RESOLUTION_FIXTURE_H
#define VQ_RESOLUTION_FIXTURE_H

#include "node_checks.h"
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"
#include "vq_test_xact.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_node.h"
#include "utils/builtins.h"
#include "utils/elog.h"

class ResolutionTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (HasFatalFailure())
			return;
		pstate_ = make_parsestate(nullptr);
		pstate_->source_text = blanks_.c_str();
	}

	/*
	 * "" when fn raised nothing, else "ERROR <SQLSTATE>: <message>" with
	 * " HINT: ..." and " AT n" when the report has them.
	 */
	template <typename F>
	std::string outcome(F &&fn)
	{
		vq_test_begin_subtransaction();

		CaughtError e = catch_error(fn);

		vq_test_end_subtransaction(!e.raised);
		if (!e.raised)
			return "";

		std::string out = std::string("ERROR ") + unpack_sql_state(e.sqlerrcode) + ": " + e.message;

		if (!e.hint.empty())
			out += " HINT: " + e.hint;
		if (e.cursorpos > 0)
			out += " AT " + std::to_string(e.cursorpos);
		return out;
	}

public:
	ParseState *pstate_ = nullptr;
	const std::string blanks_ = std::string(400, ' ');
};

inline List *
name_list(std::initializer_list<const char *> parts)
{
	List	   *out = NIL;

	for (const char *p : parts)
		out = lappend(out, makeString(pstrdup(p)));
	return out;
}

inline Node *
int4_const(int32 v, int location = -1)
{
	Const	   *c = makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(v), false, true);

	c->location = location;
	return reinterpret_cast<Node *>(c);
}

/* A literal of unknown type, as the grammar leaves a quoted string. */
inline Node *
unknown_const(ParseState *pstate, const char *text, int location = -1)
{
	return reinterpret_cast<Node *>(make_const(pstate, makeString(pstrdup(text)), location));
}

/* A non-null constant of a variable-length text-like type. */
inline Node *
text_const(Oid type, const char *text, int location = -1)
{
	Const	   *c = makeConst(type, -1, 100, -1, PointerGetDatum(cstring_to_text(text)), false, false);

	c->location = location;
	return reinterpret_cast<Node *>(c);
}

/* A null constant of any type (composite values included). */
inline Node *
null_const(Oid type)
{
	return reinterpret_cast<Node *>(makeNullConst(type, -1, InvalidOid));
}

inline List *
node_list(std::initializer_list<Node *> nodes)
{
	List	   *out = NIL;

	for (Node *n : nodes)
		out = lappend(out, n);
	return out;
}

#endif							/* VQ_RESOLUTION_FIXTURE_H */
