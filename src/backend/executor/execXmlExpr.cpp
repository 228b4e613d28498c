/*
 * execXmlExpr.cpp
 *	  The evaluator of the SQL/XML expression (XMLCONCAT, XMLELEMENT,
 *	  XMLFOREST, XMLPARSE, XMLPI, XMLROOT, XMLSERIALIZE, IS DOCUMENT).
 *
 * The evaluator only evaluates the arguments and hands them to the xml
 * type's routines (utils/xml.h), which build, parse and check the values.
 * Unless an operation says otherwise, a null argument it needs makes the
 * result null.
 */
#include "vortaq.h"

#include "executor/execRowArray.h"
#include "execRowArray_parallel.h"
#include "lib/stringinfo.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "utils/builtins.h"
#include "utils/xml.h"

namespace
{

/* One evaluated argument, with its type for the value mapping. */
XmlElementArg
eval_xml_argument(ExpressionState *arg, ExprContext *econtext)
{
	XmlElementArg result;

	result.value = ExecEvalExpr(arg, econtext, &result.isnull, nullptr);
	// The type comes from the expression, not from the value, so it is filled in for a null
	// argument as well.
	result.type = exprType(reinterpret_cast<Node *>(arg->expr));
	return result;
}

/* The arguments of a list, evaluated in order. */
XmlElementArg *
eval_xml_arguments(List *args, ExprContext *econtext, int *count)
{
	const int	n = list_length(args);
	// An empty list still allocates one element, so callers get a usable array pointer along with
	// a count of 0.
	XmlElementArg *result = palloc_array<XmlElementArg>(n > 0 ? n : 1);
	int			i = 0;
	ListElement *l;

	foreach(l, args)
		result[i++] = eval_xml_argument(static_cast<ExpressionState *>(lfirst(l)), econtext);
	*count = n;
	return result;
}

/* The names of the named arguments, in order. */
const char **
argument_names(List *names)
{
	const char **result = palloc_array<const char *>(list_length(names) + 1);
	int			i = 0;
	ListElement *l;

	foreach(l, names)
		result[i++] = strVal(lfirst(l));
	return result;
}

/* Argument i of the state, evaluated; false when it is null. */
bool
nth_argument(XmlExprState *xstate, int i, ExprContext *econtext, Datum *value)
{
	// A null argument still has its datum stored in *value, so callers test the returned flag
	// before they use it.
	bool		isnull;

	*value = ExecEvalExpr(static_cast<ExpressionState *>(list_nth(xstate->args, i)), econtext, &isnull,
						  nullptr);
	return !isnull;
}

// Detoasting follows the datum as a pointer, so each caller rules out a null argument first; the
// same holds for as_text.
xmltype *
as_xml(Datum value)
{
	return reinterpret_cast<xmltype *>(VQ_DETOAST_DATUM(value));
}

text *
as_text(Datum value)
{
	return reinterpret_cast<text *>(VQ_DETOAST_DATUM(value));
}

}								/* namespace */

Datum
ExecEvalXml(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	XmlExprState *xstate = reinterpret_cast<XmlExprState *>(state);
	const XmlExpr *xexpr = reinterpret_cast<XmlExpr *>(xstate->expr);
	Datum		value;

	// The result starts out as null, so a bare return of 0 below means SQL null; a branch clears
	// the flag once it knows it has a value.
	if (progress != nullptr)
		*progress = SET_SINGLE;
	*is_null = true;

	switch (xexpr->op)
	{
		case IS_XMLCONCAT:
			{
				int			nargs;
				XmlElementArg *args = eval_xml_arguments(xstate->args, econtext, &nargs);
				xmltype   **values = palloc_array<xmltype *>(nargs > 0 ? nargs : 1);
				int			nvalues = 0;

				// Nulls are dropped and the rest packed together: for (a, null, b), nargs is 3 but
				// xmlconcat gets nvalues = 2 with a and b. Only when no value is left is the
				// result null.
				for (int i = 0; i < nargs; i++)
					if (!args[i].isnull)
						values[nvalues++] = as_xml(args[i].value);
				if (nvalues == 0)
					return 0;
				*is_null = false;
				return PointerGetDatum(xmlconcat(nvalues, values));
			}

		case IS_XMLELEMENT:
			{
				int			nattrs;
				int			nargs;
				// Attribute values come from the state's named_args and their names from the
				// expression's arg_names. They are paired by position, so both lists must keep the
				// same order and length.
				XmlElementArg *attrs = eval_xml_arguments(xstate->named_args, econtext, &nattrs);
				XmlElementArg *args = eval_xml_arguments(xstate->args, econtext, &nargs);

				*is_null = false;
				// The element is never null here: null attributes and content go to xmlelement
				// with their isnull flags set.
				return PointerGetDatum(xmlelement(xexpr->name, nattrs, argument_names(xexpr->arg_names), attrs,
												  nargs, args));
			}

		case IS_XMLFOREST:
			{
				int			nargs;
				XmlElementArg *args = eval_xml_arguments(xstate->named_args, econtext, &nargs);
				const char **names = argument_names(xexpr->arg_names);
				StringInfoData buf;

				initStringInfo(&buf);
				// *is_null doubles as the mark that nothing has been appended yet. With a = 1 and
				// b = null, only an element for a is written and the flag is cleared; with both
				// null it stays true and the result is null.
				for (int i = 0; i < nargs; i++)
				{
					if (args[i].isnull)
						continue;
					appendStringInfo(&buf, "<%s>%s</%s>", names[i],
									 map_sql_value_to_xml_value(args[i].value, args[i].type, true), names[i]);
					*is_null = false;
				}
				if (*is_null)
					return 0;
				return PointerGetDatum(stringinfo_to_xmltype(&buf));
			}

		case IS_XMLPARSE:
			{
				Datum		preserve;

				// The || stops at a null first argument, so the second is then not evaluated.
				if (!nth_argument(xstate, 0, econtext, &value) || !nth_argument(xstate, 1, econtext, &preserve))
					return 0;
				*is_null = false;
				return PointerGetDatum(xmlparse(as_text(value), static_cast<XmlOption>(xexpr->xmloption),
												DatumGetBool(preserve)));
			}

		case IS_XMLPI:
			{
				// A missing argument leaves arg null with arg_is_null false, while a null argument
				// sets arg_is_null; xmlpi needs the flag to tell the two apart. It also receives
				// is_null itself, as this branch does not set it.
				text	   *arg = nullptr;
				bool		arg_is_null = false;

				if (xstate->args != NIL)
				{
					arg_is_null = !nth_argument(xstate, 0, econtext, &value);
					if (!arg_is_null)
						arg = as_text(value);
				}
				xmltype    *result = xmlpi(xexpr->name, arg, arg_is_null, is_null);

				return PointerGetDatum(result);
			}

		case IS_XMLROOT:
			{
				Datum		version;
				Datum		standalone;

				if (!nth_argument(xstate, 0, econtext, &value))
					return 0;

				// Unlike the first argument, a null version does not make the result null; it is
				// passed on as a null pointer.
				text	   *version_text = nth_argument(xstate, 1, econtext, &version) ? as_text(version) : nullptr;

				(void) nth_argument(xstate, 2, econtext, &standalone);
				*is_null = false;
				return PointerGetDatum(xmlroot(as_xml(value), version_text, DatumGetInt32(standalone)));
			}

		case IS_XMLSERIALIZE:
			if (!nth_argument(xstate, 0, econtext, &value))
				return 0;
			*is_null = false;
			return PointerGetDatum(xmltotext_with_xmloption(as_xml(value),
															static_cast<XmlOption>(xexpr->xmloption)));

		case IS_DOCUMENT:
			// A null input gives null, not false.
			if (!nth_argument(xstate, 0, econtext, &value))
				return 0;
			*is_null = false;
			return BoolGetDatum(xml_is_document(as_xml(value)));
	}

	// Each case above returns, so only an op without a case gets here.
	elog(ERROR, "unrecognized XML operation");
	__builtin_unreachable();
}
