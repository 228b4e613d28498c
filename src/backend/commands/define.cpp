/*
 * define.cpp
 *	  Option builders and readers shared by the schema-definition commands
 *	  and the grammar.
 *
 * A definition command walks its option list itself and hands each element
 * to one reader, which turns the argument node into the value the command
 * needs.  What every reader accepts, and the words it refuses the rest
 * with, is one row of kOptionReaderRules: the readers below only convert
 * what their row let through, so every command reports a badly typed
 * option in the same words.
 */
#include "vortaq.h"

#include <cstdlib>
#include <iterator>

#include "catalog/namespace.h"
#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_type.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{

/* The argument node kinds an option element can carry, and "anything else". */
enum class OptionArgKind : int
{
	Integer,
	Float,
	String,
	NameList,
	Star,
	TypeName,
	Other,
	Count
};

enum class OptionReader : int
{
	String,
	Numeric,
	Boolean,
	Int64,
	QualifiedName,
	TypeName,
	TypeLength,
};

/*
 * Marks a kind that only an internal fault can hand the reader: reported as
 * "unrecognized node type".
 */
constexpr const char *kInternalFault = "";

constexpr const char *kRequiresParameter = gettext_noop("%s requires a parameter");
constexpr const char *kRequiresNumeric = gettext_noop("%s requires a numeric value");
constexpr const char *kMustBeName = gettext_noop("argument of %s must be a name");
constexpr const char *kMustBeTypeName = gettext_noop("argument of %s must be a type name");
constexpr const char *kRequiresInteger = gettext_noop("%s requires an integer value");

/*
 * One reader's rule: the message for an option written without a value
 * (null: the reader gives a value of its own), and per argument kind the
 * message that refuses it (null: accepted, converted by the reader), in
 * the order of OptionArgKind.  The option's name fills the message's %s;
 * every refusal is 42601.
 */
struct OptionReaderRule
{
	OptionReader reader;
	const char *absent;
	const char *refused[static_cast<int>(OptionArgKind::Count)];
};

constexpr OptionReaderRule kOptionReaderRules[] = {
	{OptionReader::String, kRequiresParameter, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kInternalFault}},
	{OptionReader::Numeric, kRequiresNumeric,
	 {nullptr, nullptr, kRequiresNumeric, kRequiresNumeric, kRequiresNumeric, kRequiresNumeric, kRequiresNumeric}},
	{OptionReader::Boolean, nullptr, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kInternalFault}},
	{OptionReader::Int64, kRequiresNumeric,
	 {nullptr, nullptr, kRequiresNumeric, kRequiresNumeric, kRequiresNumeric, kRequiresNumeric, kRequiresNumeric}},
	{OptionReader::QualifiedName, kRequiresParameter,
	 {kMustBeName, kMustBeName, nullptr, nullptr, kMustBeName, nullptr, kMustBeName}},
	{OptionReader::TypeName, kRequiresParameter,
	 {kMustBeTypeName, kMustBeTypeName, nullptr, kMustBeTypeName, kMustBeTypeName, nullptr, kMustBeTypeName}},
	{OptionReader::TypeLength, kRequiresParameter,
	 {nullptr, kRequiresInteger, nullptr, nullptr, kInternalFault, nullptr, kInternalFault}},
};

static_assert(std::size(kOptionReaderRules) == static_cast<size_t>(OptionReader::TypeLength) + 1);

constexpr bool
rules_in_reader_order()
{
	for (size_t i = 0; i < std::size(kOptionReaderRules); i++)
	{
		if (static_cast<size_t>(kOptionReaderRules[i].reader) != i)
			return false;
	}
	return true;
}
static_assert(rules_in_reader_order(), "kOptionReaderRules is indexed by OptionReader");

OptionArgKind
option_arg_kind(const Node *arg)
{
	switch (nodeTag(arg))
	{
		case T_Integer:
			return OptionArgKind::Integer;
		case T_Float:
			return OptionArgKind::Float;
		case T_String:
			return OptionArgKind::String;
		case T_List:
			return OptionArgKind::NameList;
		case T_A_Star:
			return OptionArgKind::Star;
		case T_TypeName:
			return OptionArgKind::TypeName;
		default:
			return OptionArgKind::Other;
	}
}

/*
 * The kind of the element's argument once the reader's rule accepts it;
 * raises the rule's message otherwise.  An absent argument is
 * OptionArgKind::Count for a reader whose rule lets it through.
 */
OptionArgKind
accepted_option_arg(const DefElem *def, OptionReader reader)
{
	const OptionReaderRule &rule = kOptionReaderRules[static_cast<int>(reader)];

	if (def->arg == nullptr)
	{
		if (rule.absent != nullptr)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg(rule.absent, def->defname)));
		return OptionArgKind::Count;
	}

	const OptionArgKind kind = option_arg_kind(def->arg);
	const char *refusal = rule.refused[static_cast<int>(kind)];

	if (refusal == kInternalFault)
		elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(def->arg)));
	else if (refusal != nullptr)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg(refusal, def->defname)));
	return kind;
}

}	/* namespace */

DefElem *
defWithOids(bool value)
{
	return makeDefElem(pstrdup("oids"), (Node *) makeInteger(value ? 1 : 0));
}

char *
defGetString(DefElem *def)
{
	switch (accepted_option_arg(def, OptionReader::String))
	{
		case OptionArgKind::Integer:
		{
			char		buf[16];

			vq_snprintf(buf, sizeof(buf), "%d", intVal(def->arg));
			return pstrdup(buf);
		}
		case OptionArgKind::Float:
		case OptionArgKind::String:
			return strVal(def->arg);
		case OptionArgKind::NameList:
			return NameListToString(reinterpret_cast<List *>(def->arg));
		case OptionArgKind::Star:
			return pstrdup("*");
		case OptionArgKind::TypeName:
			return TypeNameToString(reinterpret_cast<const TypeName *>(def->arg));
		default:
			break;
	}
	__builtin_unreachable();
}

double
defGetNumeric(DefElem *def)
{
	if (accepted_option_arg(def, OptionReader::Numeric) == OptionArgKind::Integer)
		return static_cast<double>(intVal(def->arg));
	/*
	 * A Float node holds a decimal literal as the scanner read it, so the
	 * plain conversion sees only decimal syntax; a literal beyond the range
	 * of a double reads as an infinity rather than an error.
	 */
	return strtod(strVal(def->arg), nullptr);
}

bool
defGetBoolean(DefElem *def)
{
	/* an option written without a value is true */
	if (accepted_option_arg(def, OptionReader::Boolean) == OptionArgKind::Count)
		return true;
	if (IsA(def->arg, Integer))
	{
		switch (intVal(def->arg))
		{
			case 0:
				return false;
			case 1:
				return true;
			default:
				break;
		}
	}
	else
	{
		const char *sval = defGetString(def);

		if (vq_strcasecmp(sval, "true") == 0 || vq_strcasecmp(sval, "on") == 0)
			return true;
		if (vq_strcasecmp(sval, "false") == 0 || vq_strcasecmp(sval, "off") == 0)
			return false;
	}
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
					errmsg("%s requires a Boolean value", def->defname)));
	__builtin_unreachable();
}

int64
defGetInt64(DefElem *def)
{
	if (accepted_option_arg(def, OptionReader::Int64) == OptionArgKind::Integer)
		return static_cast<int64>(intVal(def->arg));
	/* A literal too large for an Integer node: the bigint input's own syntax and range errors apply. */
	return DatumGetInt64(DirectFunctionCall1(int8in, CStringGetDatum(strVal(def->arg))));
}

List *
defGetQualifiedName(DefElem *def)
{
	switch (accepted_option_arg(def, OptionReader::QualifiedName))
	{
		case OptionArgKind::String:
			return lappend(NIL, def->arg);
		case OptionArgKind::NameList:
			return reinterpret_cast<List *>(def->arg);
		case OptionArgKind::TypeName:
			return reinterpret_cast<TypeName *>(def->arg)->names;
		default:
			break;
	}
	__builtin_unreachable();
}

TypeName *
defGetTypeName(DefElem *def)
{
	if (accepted_option_arg(def, OptionReader::TypeName) == OptionArgKind::TypeName)
		return reinterpret_cast<TypeName *>(def->arg);
	return makeTypeNameFromNameList(lappend(NIL, def->arg));
}

int
defGetTypeLength(DefElem *def)
{
	switch (accepted_option_arg(def, OptionReader::TypeLength))
	{
		case OptionArgKind::Integer:
			return intVal(def->arg);
		case OptionArgKind::String:
			if (vq_strcasecmp(strVal(def->arg), "variable") == 0)
				return -1;
			break;
		case OptionArgKind::TypeName:
			if (vq_strcasecmp(TypeNameToString(reinterpret_cast<const TypeName *>(def->arg)), "variable") == 0)
				return -1;
			break;
		default:
			break;
	}
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
					errmsg("invalid argument for %s: \"%s\"", def->defname, defGetString(def))));
	__builtin_unreachable();
}
