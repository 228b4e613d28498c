/*
 * outfuncs.cpp
 *	  The node text form, writing side: nodeToString.
 *
 * The text form is what the catalogs store for defaults, constraints, index
 * expressions, rules and the like, and what the debug printers log.  It is
 * read back by stringToNode (readfuncs.cpp) in every later release, so its
 * tokens never change: a node is "{LABEL :field value ...}", a list
 * "(...)", "(i ...)" or "(o ...)", a value node bare, null "<>".
 *
 * The writer of each kind, and the shared steps of the heads several kinds
 * start with (plan, scan, join, path, join path, operator call, create
 * table), are generated from nodes/nodekinds.decl by the rule of each
 * field's class.  Here are the rules the classes share (tokens, bitmapsets,
 * datums, lists, value nodes) and the kinds and fields whose text differs
 * from their record: BoolExpr's operator token, Query's utility statement,
 * the path head's relation sets, the equivalence class a merged class
 * stands for, A_Expr and Constraint.
 */
#include "vortaq.h"

#include <ctype.h>

#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "utils/datum.h"

static void _outNode(StringInfo str, const void *obj);

#define booltostr(x)  ((x) ? "true" : "false")

#define WRITE_BOOL_FIELD(fld, label) \
	appendStringInfo(str, " :" label " %s", booltostr(node->fld))

/* Field writers of the hand-written kinds: the label is the field name. */
#define WRITE_INT_FIELD(fld) appendStringInfo(str, " :" #fld " %d", (int) node->fld)
#define WRITE_UINT_FIELD(fld) appendStringInfo(str, " :" #fld " %u", (unsigned int) node->fld)
#define WRITE_BOOL(fld) WRITE_BOOL_FIELD(fld, #fld)
#define WRITE_NODE_FIELD(fld) \
	(appendStringInfoString(str, " :" #fld " "), _outNode(str, node->fld))
#define WRITE_STRING_FIELD(fld) \
	(appendStringInfoString(str, " :" #fld " "), _outToken(str, node->fld))
#define WRITE_BITMAPSET_FIELD(fld) \
	(appendStringInfoString(str, " :" #fld " "), _outBitmapset(str, node->fld))

/*
 * A char field is the byte itself.  The zero byte (no value given) would
 * end the text there, so it is written as the null token, which the reader
 * maps back to zero.
 */
#define WRITE_CHAR_FIELD(fld, label) \
	do { \
		if (node->fld == '\0') \
			appendStringInfoString(str, " :" label " <>"); \
		else \
			appendStringInfo(str, " :" label " %c", node->fld); \
	} while (0)

/*
 * Appends a text as one token: "<>" for null or empty; a backslash before
 * a leading character that would make the reader take it for a null, a
 * string or a number, and before every blank, parenthesis, brace and
 * backslash in it.
 */
static void
_outToken(StringInfo str, const char *s)
{
	if (s == nullptr || *s == '\0')
	{
		appendStringInfoString(str, "<>");
		return;
	}
	if (*s == '<' || *s == '"' || isdigit((unsigned char) *s) ||
		((*s == '+' || *s == '-') &&
		 (isdigit((unsigned char) s[1]) || s[1] == '.')))
		appendStringInfoChar(str, '\\');
	for (; *s; s++)
	{
		switch (*s)
		{
			case ' ':
			case '\n':
			case '\t':
			case '(':
			case ')':
			case '{':
			case '}':
			case '\\':
				appendStringInfoChar(str, '\\');
				break;
			default:
				break;
		}
		appendStringInfoChar(str, *s);
	}
}

static void
_outList(StringInfo str, const List *list)
{
	const ListElement *cell;

	appendStringInfoChar(str, '(');
	if (IsA(list, IntList))
		appendStringInfoChar(str, 'i');
	else if (IsA(list, OidList))
		appendStringInfoChar(str, 'o');
	else if (!IsA(list, List))
		elog(ERROR, "unrecognized list node type: %d", (int) nodeTag(list));

	foreach(cell, list)
	{
		if (IsA(list, List))
		{
			_outNode(str, lfirst(cell));
			if (lnext(cell))
				appendStringInfoChar(str, ' ');
		}
		else if (IsA(list, IntList))
			appendStringInfo(str, " %d", lfirst_int(cell));
		else
			appendStringInfo(str, " %u", lfirst_oid(cell));
	}
	appendStringInfoChar(str, ')');
}

/* Members in ascending order, taken from a copy by removing the lowest. */
static void
_outBitmapset(StringInfo str, const Bitmapset *bms)
{
	Bitmapset  *tmpset = bms_copy(bms);
	int			x;

	appendStringInfoChar(str, '(');
	appendStringInfoChar(str, 'b');
	while ((x = bms_first_member(tmpset)) >= 0)
		appendStringInfo(str, " %d", x);
	bms_free(tmpset);
	appendStringInfoChar(str, ')');
}

/*
 * A datum as its length and its bytes as signed decimals.  A by-value datum
 * always shows the eight bytes of the word, least significant first.
 */
static void
_outDatum(StringInfo str, Datum value, int typlen, bool typbyval)
{
	Size		length = datumGetSize(value, typbyval, typlen);

	if (typbyval)
	{
		unsigned char bytes[sizeof(Datum)];
		uint64		word = (uint64) value;

		for (Size i = 0; i < sizeof(Datum); i++)
			bytes[i] = (unsigned char) (word >> (8 * i));
		appendStringInfo(str, "%u [ ", (unsigned int) length);
		for (Size i = 0; i < sizeof(Datum); i++)
			appendStringInfo(str, "%d ", (int) (signed char) bytes[i]);
		appendStringInfoChar(str, ']');
	}
	else
	{
		const signed char *s = reinterpret_cast<const signed char *>(value);

		if (s == nullptr)
			appendStringInfoString(str, "0 [ ]");
		else
		{
			appendStringInfo(str, "%u [ ", (unsigned int) length);
			for (Size i = 0; i < length; i++)
				appendStringInfo(str, "%d ", (int) s[i]);
			appendStringInfoChar(str, ']');
		}
	}
}

/* A value node, or the value embedded in an A_Const, written bare. */
static void
_outValue(StringInfo str, const Value *value)
{
	switch (value->type)
	{
		case T_Integer:
			appendStringInfo(str, "%ld", (long) value->val.ival);
			break;
		case T_Float:
		case T_BitString:
			/* the text of the number or of the bit string, unchanged */
			if (value->val.str)
				appendStringInfoString(str, value->val.str);
			break;
		case T_String:
			appendStringInfoChar(str, '"');
			if (value->val.str && value->val.str[0] != '\0')
				_outToken(str, value->val.str);
			appendStringInfoChar(str, '"');
			break;
		case T_Null:
			appendStringInfoString(str, "NULL");
			break;
		default:
			elog(ERROR, "unrecognized node type: %d", (int) value->type);
			break;
	}
}

/* BoolExpr.boolop is written as a word. */
static void
_outBoolop(StringInfo str, const BoolExpr *node)
{
	switch (node->boolop)
	{
		case AND_EXPR:
			appendStringInfoString(str, "and");
			break;
		case OR_EXPR:
			appendStringInfoString(str, "or");
			break;
		case NOT_EXPR:
			appendStringInfoString(str, "not");
			break;
		default:
			appendStringInfoString(str, "<>");
			break;
	}
}

/*
 * Query.utilityStmt: only the statements a stored query may hold, and the
 * two that the planner's debug output shows, are written in full; any other
 * is a bare "?", which the reader rejects.
 */
static void
_outUtilityStmt(StringInfo str, const Query *node)
{
	const Node *stmt = node->utilityStmt;

	if (stmt == nullptr)
		appendStringInfoString(str, "<>");
	else if (IsA(stmt, CreateStmt) || IsA(stmt, IndexStmt) ||
			 IsA(stmt, NotifyChannelStmt) || IsA(stmt, DeclareCursorStmt))
		_outNode(str, stmt);
	else
		appendStringInfoChar(str, '?');
}

/* The path head shows its parent's relids and its required outer relids. */
static void
_outParentRelids(StringInfo str, const Path *node)
{
	_outBitmapset(str, node->parent_rel ? node->parent_rel->relids : nullptr);
}

static void
_outRequiredOuter(StringInfo str, const Path *node)
{
	_outBitmapset(str, node->parameterization ? node->parameterization->ppi_req_outer : nullptr);
}

/* A class merged into another stands for the last class of the chain. */
static const EquivalenceClass *
ec_final_merged(const EquivalenceClass *ec)
{
	while (ec->ec_merged_into)
		ec = ec->ec_merged_into;
	return ec;
}

#include "nodes/outfuncs.gen.inc"

/*
 * A_Expr: the expression kind is shown only through a fixed text after the
 * label, and the operator name only for the kinds that have one.
 */
static void
_outA_Expr(StringInfo str, const A_Expr *node)
{
	/* by kind: the text before the name, whether the name is written, after */
	static const struct
	{
		const char *before;
		bool		with_name;
		const char *after;
	}			kind_text[] = {
		{" ", true, ""},		/* AEXPR_OP */
		{" AND", false, ""},
		{" OR", false, ""},
		{" NOT", false, ""},
		{" ", true, " ANY "},	/* AEXPR_OP_ANY */
		{" ", true, " ALL "},	/* AEXPR_OP_ALL */
		{" DISTINCT ", true, ""},
		{" NULLIF ", true, ""},
		{" OF ", true, ""},
		{" IN ", true, ""},		/* AEXPR_IN */
	};

	appendStringInfoString(str, "AEXPR");
	if (node->kind >= 0 && node->kind < (int) lengthof(kind_text))
	{
		appendStringInfoString(str, kind_text[node->kind].before);
		if (kind_text[node->kind].with_name)
			WRITE_NODE_FIELD(name);
		appendStringInfoString(str, kind_text[node->kind].after);
	}
	else
		appendStringInfoString(str, " ??");

	WRITE_NODE_FIELD(lexpr);
	WRITE_NODE_FIELD(rexpr);
	WRITE_INT_FIELD(location);
}

/*
 * Constraint: the common fields, then the constraint type's keyword and the
 * fields that type uses.
 */
static void
_outConstraint(StringInfo str, const Constraint *node)
{
	/* the keyword of each constraint type, by its code */
	static const char *const contype_words[] = {
		"NULL", "NOT_NULL", "DEFAULT", "CHECK", "PRIMARY_KEY", "UNIQUE", "EXCLUSION",
		"FOREIGN_KEY", "ATTR_DEFERRABLE", "ATTR_NOT_DEFERRABLE", "ATTR_DEFERRED",
		"ATTR_IMMEDIATE",
	};

	appendStringInfoString(str, "CONSTRAINT");
	WRITE_STRING_FIELD(conname);
	WRITE_BOOL(deferrable);
	WRITE_BOOL(initdeferred);
	WRITE_INT_FIELD(location);

	appendStringInfoString(str, " :contype ");
	if (node->contype >= 0 && node->contype < (int) lengthof(contype_words))
		appendStringInfoString(str, contype_words[node->contype]);
	else
		appendStringInfo(str, "<unrecognized_constraint %d>", (int) node->contype);

	/* then the fields the type uses */
	switch (node->contype)
	{
		case CONSTR_DEFAULT:
			WRITE_NODE_FIELD(raw_expr);
			WRITE_STRING_FIELD(cooked_expr);
			break;
		case CONSTR_CHECK:
			WRITE_BOOL(is_no_inherit);
			WRITE_NODE_FIELD(raw_expr);
			WRITE_STRING_FIELD(cooked_expr);
			break;
		case CONSTR_PRIMARY:
		case CONSTR_UNIQUE:
			WRITE_NODE_FIELD(keys);
			WRITE_NODE_FIELD(options);
			WRITE_STRING_FIELD(indexname);
			WRITE_STRING_FIELD(indexspace);
			break;
		case CONSTR_EXCLUSION:
			WRITE_NODE_FIELD(exclusions);
			WRITE_NODE_FIELD(options);
			WRITE_STRING_FIELD(indexname);
			WRITE_STRING_FIELD(indexspace);
			WRITE_STRING_FIELD(access_method);
			WRITE_NODE_FIELD(where_clause);
			break;
		case CONSTR_FOREIGN:
			WRITE_NODE_FIELD(pktable);
			WRITE_NODE_FIELD(fk_attrs);
			WRITE_NODE_FIELD(pk_attrs);
			WRITE_CHAR_FIELD(fk_matchtype, "fk_matchtype");
			WRITE_CHAR_FIELD(fk_upd_action, "fk_upd_action");
			WRITE_CHAR_FIELD(fk_del_action, "fk_del_action");
			WRITE_NODE_FIELD(old_conpfeqop);
			WRITE_UINT_FIELD(old_pktable_oid);
			WRITE_BOOL(skip_validation);
			WRITE_BOOL(initially_valid);
			break;
		default:
			break;
	}
}

/*
 * Appends the text of a node, list, value node or null.  A kind without a
 * writer is reported and left as "{}", so that debug output of a tree that
 * holds one still shows the rest.
 */
static void
_outNode(StringInfo str, const void *obj)
{
	if (obj == nullptr)
	{
		appendStringInfoString(str, "<>");
		return;
	}

	/* A tree nested beyond the stack limit fails instead of overflowing. */
	check_stack_depth();

	switch (nodeTag(obj))
	{
		case T_List:
		case T_IntList:
		case T_OidList:
			_outList(str, (const List *) obj);
			return;
		case T_Integer:
		case T_Float:
		case T_String:
		case T_BitString:
			_outValue(str, (const Value *) obj);
			return;
		default:
			break;
	}

	appendStringInfoChar(str, '{');
	switch (nodeTag(obj))
	{
#include "nodes/outfuncs.switch.gen.inc"
		default:
			elog(WARNING, "could not dump unrecognized node type: %d", (int) nodeTag(obj));
			break;
	}
	appendStringInfoChar(str, '}');
}

char *
nodeToString(const void *obj)
{
	StringInfoData str;

	initStringInfo(&str);
	_outNode(&str, obj);
	return str.data;
}
