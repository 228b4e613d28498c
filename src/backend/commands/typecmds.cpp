/*
 * typecmds.cpp
 *	  Type and domain commands, and the checks a domain value must pass.
 */
#include "vortaq.h"

#include "commands/typecmds.h"
#include "tcop/utility.h"

#include <initializer_list>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_enum_writer.h"
#include "catalog/vq_proc_writer.h"
#include "catalog/vq_range_writer.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "commands/defrem.h"
#include "commands/tablecmds.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_type.h"
#include "port/vq_strings.h"
#include "utils/acl.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/superuser.h"
#include "utils/lsyscache_rels.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "executor/execExpr.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "optimizer/planner.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

// Compared with typtype: this letter marks a row that GetDomainConstraints descends through, and
// another letter ends its walk.
constexpr char kTypeKindDomain = 'd';
// Rows of vq_constraint with a different contype are passed over when a domain's checks are
// collected.
constexpr char kConstraintKindCheck = 'c';

// Builds one list entry. The name is duplicated because it may point into a catalog row that goes
// away when the scan moves on, while check is stored as the pointer given. A NOT NULL entry
// carries a null check, so readers must look at kind before using check_expr.
DomainConstraintEntry *
make_entry(DomainConstraintKind kind, const char *name, ExpressionState *check)
{
	DomainConstraintEntry *entry = makeNode(DomainConstraintEntry);

	entry->kind = kind;
	entry->name = pstrdup(name);
	entry->check_expr = check;
	return entry;
}

/* Puts the CHECK constraints of one domain at the front of the list, each before the ones read earlier. */
List *
prepend_domain_checks(List *result, Oid domain_oid, const char *domain_name)
{
	Relation	conrel = heap_open(relation_oid::vq_constraint, AccessShareLock);
	TupleDesc	condesc = RelationGetDescr(conrel);
	ScanKeyData key;

	// The key is the owning domain, so the scan yields the constraints of this one level and none
	// inherited from the domains beneath it. GetDomainConstraints makes one call per level to
	// cover the chain.
	ScanKeyInit(&key, Anum_vq_constraint_contypid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(domain_oid));

	SysScanDescriptor scan = systable_beginscan(conrel, index_oid::vq_constraint_contypid_index, true,
												SnapshotNow, 1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		// The fixed part is a view into tup, so con must not be used after the next
		// systable_getnext call.
		const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);

		if (con->contype != kConstraintKindCheck)
			continue;

		bool		isnull;
		// The expression is a variable-length column outside the fixed part of the row, so it has
		// to be fetched by attribute number with a null flag. A CHECK row without an expression is
		// treated as catalog corruption and stops the command.
		Datum		bin = heap_getattr(tup, Anum_vq_constraint_conbin, condesc, &isnull);

		if (isnull)
			elog(ERROR, "domain \"%s\" constraint \"%s\" has NULL conbin", domain_name, NameStr(con->conname));

		// The stored check passes through several forms in a fixed order: text datum, C string,
		// node tree, planned expression, and last the executable state kept in the entry.
		char	   *text = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(bin)));
		Expr	   *check = static_cast<Expr *>(stringToNode(text));

		// Planning comes before ExecInitExpr because the catalog holds the expression as it was
		// parsed, not in the form the executor expects. The null parent passed on the next line
		// means the state belongs to no plan node.
		check = expression_planner(check);
		result = lcons(make_entry(VQ_DOMAIN_CHECK, NameStr(con->conname), ExecInitExpr(check, nullptr)), result);
	}
	systable_endscan(scan);
	relation_close(conrel, AccessShareLock);
	return result;
}

}								/* namespace */

// Walks from the given type down through typbasetype until it meets a type that is not a domain.
// For a domain d2 over d1 over int4, the checks of d2 are read first and those of d1 are then put
// before them, so the list runs d1, d2 and the innermost checks come first. A type that is no
// domain gives NIL. The list and its expressions live in the memory context current at the call.
List *
GetDomainConstraints(Oid type_id)
{
	List	   *result = NIL;
	bool		not_null = false;
	Oid			current = type_id;

	for (;;)
	{
		HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(current));

		if (tup == nullptr)
			elog(ERROR, "cache lookup failed for type %u", current);

		const auto *typ = vq_row_fixed_part<FormData_vq_type>(tup);

		// The test comes before typnotnull is read, so a flag on the underlying base type never
		// counts as a domain constraint.
		if (typ->typtype != kTypeKindDomain)
		{
			ReleaseSysCache(tup);
			break;
		}
		// One NOT NULL at some level is enough for the whole chain; it is remembered here and
		// added once after the walk.
		not_null = not_null || typ->typnotnull;

		// The name and the base type are copied out before ReleaseSysCache, since typ points into
		// the cached row and must not be read afterwards.
		char	   *domain_name = pstrdup(NameStr(typ->typname));
		Oid			base = typ->typbasetype;

		ReleaseSysCache(tup);
		result = prepend_domain_checks(result, current, domain_name);
		current = base;
	}

	// Added last and therefore placed at the head of the list, ahead of the CHECK entries, however
	// deep in the chain the NOT NULL was declared.
	if (not_null)
		result = lcons(make_entry(VQ_DOMAIN_NOT_NULL, "NOT NULL", nullptr), result);
	return result;
}

/*
 * CREATE TYPE: base types and shells, enums, ranges and composite types,
 * ALTER TYPE ... ADD VALUE, and the removal of a type row.
 */
namespace
{

constexpr char kTypeKindEnum = 'e';
constexpr char kTypeKindRange = 'r';
// Types of this kind are refused as an array element in DefineType and as a subtype in
// DefineRange.
constexpr char kTypeKindPseudo = 'p';

// Finds shells as well as finished types, so a caller that cares about the difference must also
// ask get_typisdefined. The result is tested with OidIsValid.
Oid
type_in_schema(const char *typeName, Oid typeNamespace)
{
	return GetSysCacheOid(TypeByNameSchema, CStringGetDatum(typeName), ObjectIdGetDatum(typeNamespace));
}

[[noreturn]] void
type_exists_error(const char *typeName)
{
	ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", typeName)));
	// An ERROR report does not return control, and this statement lets the function keep its
	// noreturn promise, so callers need no return value after calling it.
	__builtin_unreachable();
}

[[noreturn]] void
redundant_option_error()
{
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
	__builtin_unreachable();
}

/*
 * The automatically named array type of a new base, enum or range type:
 * variable length, the array routines, aligned on 'd' when the element is,
 * else on 'i'.
 */
void
create_array_type(Oid arrayOid, const char *typeName, Oid typeNamespace, Oid elementOid, char delimiter,
				  Oid typmodin, Oid typmodout, char elementAlign, Oid collation)
{
	// The array row and the element row refer to each other: arrayOid must be the number already
	// stored in the element's row, and elementOid goes into this one. The delimiter, type modifier
	// functions and collation are taken over from the element. An element aligned on 's' or 'c'
	// still gives an array aligned on 'i'.
	char	   *arrayName = makeArrayTypeName(typeName, typeNamespace);

	(void) TypeCreate(arrayOid, arrayName, typeNamespace, InvalidOid, 0, GetUserId(), -1, 'b', 'A', false,
					  delimiter, fn_oid::array_in, fn_oid::array_out, fn_oid::array_recv, fn_oid::array_send,
					  typmodin, typmodout, fn_oid::array_typanalyze, elementOid, true, InvalidOid, InvalidOid,
					  nullptr, nullptr, false, elementAlign == 'd' ? 'd' : 'i', 'x', -1, 0, false, collation);
	pfree(arrayName);
}

/* The options of CREATE TYPE with a definition list (null: not given), in the order they are applied. */
struct BaseTypeOptions
{
	DefElem    *like = nullptr;
	DefElem    *internallength = nullptr;
	DefElem    *input = nullptr;
	DefElem    *output = nullptr;
	DefElem    *receive = nullptr;
	DefElem    *send = nullptr;
	DefElem    *typmod_in = nullptr;
	DefElem    *typmod_out = nullptr;
	DefElem    *analyze = nullptr;
	DefElem    *category = nullptr;
	DefElem    *preferred = nullptr;
	DefElem    *delimiter = nullptr;
	DefElem    *element = nullptr;
	DefElem    *default_ = nullptr;
	DefElem    *passedbyvalue = nullptr;
	DefElem    *alignment = nullptr;
	DefElem    *storage = nullptr;
	DefElem    *collatable = nullptr;
};

// Ties an option's spelling to the member that receives it. The pointer to member lets one loop
// fill the whole of BaseTypeOptions without a branch per option.
struct OptionName
{
	const char *name;
	DefElem    *BaseTypeOptions::*field;
};

// Both spellings of analyze lead to the same member, so giving the two together is reported as a
// redundant option. A new option needs a member in BaseTypeOptions, a row here and a step in
// DefineType that applies it.
constexpr OptionName kBaseTypeOptions[] = {
	{"like", &BaseTypeOptions::like},
	{"internallength", &BaseTypeOptions::internallength},
	{"input", &BaseTypeOptions::input},
	{"output", &BaseTypeOptions::output},
	{"receive", &BaseTypeOptions::receive},
	{"send", &BaseTypeOptions::send},
	{"typmod_in", &BaseTypeOptions::typmod_in},
	{"typmod_out", &BaseTypeOptions::typmod_out},
	{"analyze", &BaseTypeOptions::analyze},
	{"analyse", &BaseTypeOptions::analyze},
	{"category", &BaseTypeOptions::category},
	{"preferred", &BaseTypeOptions::preferred},
	{"delimiter", &BaseTypeOptions::delimiter},
	{"element", &BaseTypeOptions::element},
	{"default", &BaseTypeOptions::default_},
	{"passedbyvalue", &BaseTypeOptions::passedbyvalue},
	{"alignment", &BaseTypeOptions::alignment},
	{"storage", &BaseTypeOptions::storage},
	{"collatable", &BaseTypeOptions::collatable},
};

// Pairs an accepted word with the one-letter code stored in the type row.
struct LetterName
{
	const char *name;
	char		letter;
};

// Alignment is named by a type that has it, either bare or qualified with vq_catalog. "INT4" gives
// 'i', while "int8" is not in the table and is rejected by DefineType.
constexpr LetterName kAlignments[] = {
	{"double", 'd'}, {"float8", 'd'}, {"vq_catalog.float8", 'd'},
	{"int4", 'i'}, {"vq_catalog.int4", 'i'},
	{"int2", 's'}, {"vq_catalog.int2", 's'},
	{"char", 'c'}, {"vq_catalog.bpchar", 'c'},
};

constexpr LetterName kStorages[] = {
	{"plain", 'p'}, {"external", 'e'}, {"extended", 'x'}, {"main", 'm'},
};

/* The letter of a spelling (any case), or 0. */
template<size_t N>
char
letter_of(const LetterName (&table)[N], const char *value)
{
	// The table is passed by reference to an array, so its size is part of the type and the loop
	// needs no separate length. The result 0 can stand for "not found" because no entry uses it as
	// a letter.
	for (const LetterName &entry : table)
		if (vq_strcasecmp(value, entry.name) == 0)
			return entry.letter;
	return 0;
}

/* The options of the list by kind; a repeated one fails, an unknown one only warns. */
BaseTypeOptions
sort_base_type_options(List *parameters)
{
	BaseTypeOptions options;
	ListElement *cell;

	foreach(cell, parameters)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(cell));
		const OptionName *found = nullptr;

		for (const OptionName &entry : kBaseTypeOptions)
			if (vq_strcasecmp(def->defname, entry.name) == 0)
				found = &entry;
		if (found == nullptr)
		{
			ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
							  errmsg("type attribute \"%s\" not recognized", def->defname)));
			continue;
		}
		// A member that is already set means the option was given before, under this or another
		// spelling. An unknown name never gets here, so repeating one just repeats the warning.
		if (options.*found->field != nullptr)
			redundant_option_error();
		options.*found->field = def;
	}
	return options;
}

/* A function option's qualified name, NIL when the option is not given. */
List *
function_name_option(DefElem *def)
{
	return def != nullptr ? defGetQualifiedName(def) : NIL;
}

/* The first byte of a one-character option. */
char
option_char(DefElem *def)
{
	return defGetString(def)[0];
}

/* A function by exact argument types, trying each list in turn; 0 when none matches. */
Oid
lookup_by_arg_lists(List *procname, std::initializer_list<std::initializer_list<Oid>> argLists, int *which)
{
	// Counts the lists tried, so that which receives the zero-based position of the match. It is
	// left untouched when nothing matches.
	int			i = 0;

	for (const auto &args : argLists)
	{
		// The last argument asks for an invalid OID instead of an error when the function is
		// absent, which is what allows the next list to be tried.
		const Oid	procOid = LookupFuncName(procname, static_cast<int>(args.size()), args.begin(), true);

		if (OidIsValid(procOid))
		{
			if (which != nullptr)
				*which = i;
			return procOid;
		}
		i++;
	}
	return InvalidOid;
}

// Reports the signature the caller prefers, not all those it tried. A missing input function is
// thus described as taking cstring, though the three-argument and "opaque" forms were looked for
// too.
[[noreturn]] void
function_missing_error(List *procname, std::initializer_list<Oid> args)
{
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
					errmsg("function %s does not exist",
						   func_signature_string(procname, static_cast<int>(args.size()), NIL, args.begin()))));
	__builtin_unreachable();
}

/* A support function found by one argument list whose result must be the given type. */
Oid
find_support_function(List *procname, std::initializer_list<Oid> args, Oid result, const char *what,
					  const char *resultName)
{
	// Absence is tolerated in the lookup so that the error comes from function_missing_error with
	// the full signature. The result type is checked separately, because functions are found by
	// name and arguments alone.
	const Oid	procOid = LookupFuncName(procname, static_cast<int>(args.size()), args.begin(), true);

	if (!OidIsValid(procOid))
		function_missing_error(procname, args);
	if (get_func_rettype(procOid) != result)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("%s function %s must return type %s", what, NameListToString(procname), resultName)));
	return procOid;
}

/* A range's function: immutable, of the wanted result, executable by the current user. */
Oid
find_range_function(List *procname, std::initializer_list<Oid> args, Oid result, const char *what,
					const char *resultText)
{
	// The checks run in order: existence, result type, volatility, then the right to execute. The
	// first one to fail decides which message the user sees.
	const Oid	procOid = LookupFuncName(procname, static_cast<int>(args.size()), args.begin(), true);

	if (!OidIsValid(procOid))
		function_missing_error(procname, args);

	const char *signature = func_signature_string(procname, static_cast<int>(args.size()), NIL, args.begin());

	if (get_func_rettype(procOid) != result)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("range %s function %s must return %s", what, signature, resultText)));
	// The letter 'i' stands for immutable; stable and volatile functions are both turned down.
	if (func_volatile(procOid) != 'i')
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("range %s function %s must be immutable", what, signature)));

	const AclResult aclresult = vq_proc_aclcheck(procOid, GetUserId(), ACL_EXECUTE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, get_func_name(procOid));
	return procOid;
}

}								/* namespace */

/* The schema named by the qualified name, where the current user must hold CREATE. */
Oid
creation_schema_checked(List *names, char **objname)
{
	// Fills objname with the unqualified name as a side effect, so callers get the schema and the
	// name from one call. The permission test follows at once, before the caller has looked up or
	// created anything there.
	const Oid	nsp = QualifiedNameGetCreationNamespace(names, objname);
	const AclResult aclresult = vq_namespace_aclcheck(nsp, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(nsp));
	return nsp;
}

// Set from outside before a type is created during a binary upgrade, so that its array type keeps
// a chosen OID. The value serves one type: AssignTypeArrayOid clears it on use.
Oid			binary_upgrade_next_array_vq_type_oid = InvalidOid;

// Picks the OID of an array type before either row exists. The element type's row is written first
// and must already name its array type, so callers pass this number to TypeCreate and then again
// to create_array_type.
Oid
AssignTypeArrayOid(void)
{
	if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_array_vq_type_oid))
	{
		const Oid	preset = binary_upgrade_next_array_vq_type_oid;

		// Cleared before returning, otherwise the next type created would be handed the same OID.
		binary_upgrade_next_array_vq_type_oid = InvalidOid;
		return preset;
	}

	/* The type catalog's own OID index keeps the number unique. */
	Relation	vq_type = heap_open(relation_oid::vq_type, AccessShareLock);
	const Oid	type_array_oid = GetNewOid(vq_type);

	relation_close(vq_type, AccessShareLock);
	return type_array_oid;
}

// Accepts a function of one cstring argument, or of three: cstring, oid and int4. The forms over
// "opaque" are tried only when neither of these exists, so a correct declaration wins over an old
// one. The result type is left for DefineType to check.
Oid
findTypeInputFunction(List *procname, Oid typeOid)
{
	(void) typeOid;

	const Oid	cstring = type_oid::cstring;
	int			which = 0;
	Oid			procOid = lookup_by_arg_lists(procname, {{cstring}, {cstring, type_oid::oid, type_oid::int4}}, nullptr);

	if (OidIsValid(procOid))
		return procOid;

	/* An old-style declaration over "opaque" is repaired to take cstring. */
	const Oid	opaque = type_oid::opaque;

	procOid = lookup_by_arg_lists(procname, {{opaque}, {opaque, type_oid::oid, type_oid::int4}}, &which);
	if (!OidIsValid(procOid))
		function_missing_error(procname, {cstring});

	ereport(WARNING, (errmsg("changing argument type of function %s from \"opaque\" to \"cstring\"",
							 NameListToString(procname))));
	// Argument 0 is the one to change in both forms, since the oid and int4 that may follow are
	// already right. The command counter is then advanced so that later lookups in this command
	// see the altered function row.
	SetFunctionArgType(procOid, 0, cstring);
	CommandCounterIncrement();
	return procOid;
}

// Looks for a single argument of the new type itself, which can only have been declared if a shell
// of that type existed beforehand. For a shell that DefineType has just made, the function has to
// come from the "opaque" form.
Oid
findTypeOutputFunction(List *procname, Oid typeOid)
{
	Oid			procOid = lookup_by_arg_lists(procname, {{typeOid}}, nullptr);

	if (OidIsValid(procOid))
		return procOid;

	/* An old-style declaration over "opaque" is repaired to take the new type. */
	procOid = lookup_by_arg_lists(procname, {{type_oid::opaque}}, nullptr);
	if (!OidIsValid(procOid))
		function_missing_error(procname, {typeOid});

	ereport(WARNING, (errmsg("changing argument type of function %s from \"opaque\" to %s",
							 NameListToString(procname), format_type_be(typeOid))));
	SetFunctionArgType(procOid, 0, typeOid);
	CommandCounterIncrement();
	return procOid;
}

// Takes internal alone or with oid and int4, like the input function, but has no "opaque"
// fallback. DefineType checks afterwards that the result is the new type.
Oid
findTypeReceiveFunction(List *procname, Oid typeOid)
{
	(void) typeOid;

	const Oid	internal = type_oid::internal;
	const Oid	procOid =
		lookup_by_arg_lists(procname, {{internal}, {internal, type_oid::oid, type_oid::int4}}, nullptr);

	if (!OidIsValid(procOid))
		function_missing_error(procname, {internal});
	return procOid;
}

// A function over "opaque" is not accepted here, so the send function must name the type in its
// declaration. That its result is bytea is checked in DefineType.
Oid
findTypeSendFunction(List *procname, Oid typeOid)
{
	const Oid	procOid = lookup_by_arg_lists(procname, {{typeOid}}, nullptr);

	if (!OidIsValid(procOid))
		function_missing_error(procname, {typeOid});
	return procOid;
}

// The argument is an array of cstring, the modifiers as written in parentheses after a type name,
// which the function packs into one integer.
Oid
findTypeTypmodinFunction(List *procname)
{
	return find_support_function(procname, {type_oid::_cstring}, type_oid::int4, "typmod_in", "\"integer\"");
}

Oid
findTypeTypmodoutFunction(List *procname)
{
	return find_support_function(procname, {type_oid::int4}, type_oid::cstring, "typmod_out", "\"cstring\"");
}

Oid
findTypeAnalyzeFunction(List *procname, Oid typeOid)
{
	(void) typeOid;
	return find_support_function(procname, {type_oid::internal}, type_oid::bool_, "type analyze",
								 "\"boolean\"");
}

// With no definition list this creates a shell and stops. With one, it makes sure a shell exists,
// gathers the options, resolves and checks the support functions against the shell's OID, and then
// writes the type row followed by its array type. The shell has to come first because the input
// function returns the type and the output function takes it.
void
DefineType(List *names, List *parameters)
{
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to create a base type")));

	char	   *typeName = nullptr;
	const Oid	typeNamespace = QualifiedNameGetCreationNamespace(names, &typeName);
	Oid			typoid = type_in_schema(typeName, typeNamespace);

	/* An automatically named array type moves out of the way. */
	if (OidIsValid(typoid) && get_typisdefined(typoid) && moveArrayTypeName(typoid, typeName, typeNamespace))
		typoid = InvalidOid;

	// The name is free, or was freed by renaming an array type. The counter is advanced so that
	// the steps below can see the new shell row.
	if (!OidIsValid(typoid))
	{
		typoid = TypeShellMake(typeName, typeNamespace, GetUserId());
		CommandCounterIncrement();
		if (parameters == NIL)
			return;
	}
	else if (parameters == NIL)
		type_exists_error(typeName);

	// Sorting first and applying later makes the result independent of the order in which the
	// options were written. LIKE in particular must act before the options that override it.
	const BaseTypeOptions opt = sort_base_type_options(parameters);

	// These defaults describe a variable-length type passed by reference, aligned on 'i', stored
	// plain, in category 'U' and with a comma as delimiter.
	int16		internalLength = -1;
	bool		byValue = false;
	char		alignment = 'i';
	char		storage = 'p';
	char		category = 'U';
	bool		preferred = false;
	char		delimiter = ',';
	Oid			elemType = InvalidOid;
	char	   *defaultValue = nullptr;
	Oid			collation = InvalidOid;

	// Copies four physical properties and nothing else; category, delimiter and default are not
	// inherited. If the model has alignment 'd' and the list also says alignment = int4, 'd' is
	// set here and replaced by 'i' further down.
	if (opt.like != nullptr)
	{
		HeapTuple	liketup = typenameType(nullptr, defGetTypeName(opt.like), nullptr);
		const auto *like = vq_row_fixed_part<FormData_vq_type>(liketup);

		internalLength = like->typlen;
		byValue = like->typbyval;
		alignment = like->typalign;
		storage = like->typstorage;
		ReleaseSysCache(liketup);
	}
	if (opt.internallength != nullptr)
		internalLength = static_cast<int16>(defGetTypeLength(opt.internallength));

	List	   *inputName = function_name_option(opt.input);
	List	   *outputName = function_name_option(opt.output);
	List	   *receiveName = function_name_option(opt.receive);
	List	   *sendName = function_name_option(opt.send);
	List	   *typmodinName = function_name_option(opt.typmod_in);
	List	   *typmodoutName = function_name_option(opt.typmod_out);
	List	   *analyzeName = function_name_option(opt.analyze);

	if (opt.category != nullptr)
	{
		const char *text = defGetString(opt.category);
		// Read as unsigned so that the range test works the same whether or not plain char is
		// signed. An empty string yields byte 0 and is rejected as well; of a longer string just
		// the first byte counts.
		const auto	byte = static_cast<unsigned char>(text[0]);

		if (byte < 32 || byte > 126)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("invalid type category \"%s\": must be simple ASCII", text)));
		category = static_cast<char>(byte);
	}
	if (opt.preferred != nullptr)
		preferred = defGetBoolean(opt.preferred);
	if (opt.delimiter != nullptr)
		delimiter = option_char(opt.delimiter);
	if (opt.element != nullptr)
	{
		elemType = typenameTypeId(nullptr, defGetTypeName(opt.element));
		if (get_typtype(elemType) == kTypeKindPseudo)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("array element type cannot be %s", format_type_be(elemType))));
	}
	if (opt.default_ != nullptr)
		defaultValue = defGetString(opt.default_);
	if (opt.passedbyvalue != nullptr)
		byValue = defGetBoolean(opt.passedbyvalue);
	if (opt.alignment != nullptr)
	{
		const char *text = defGetString(opt.alignment);

		// Overwrites the default or the LIKE value even when the word is unknown, which does no
		// harm because the 0 is turned into an error at once.
		alignment = letter_of(kAlignments, text);
		if (alignment == 0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("alignment \"%s\" not recognized", text)));
	}
	if (opt.storage != nullptr)
	{
		const char *text = defGetString(opt.storage);

		storage = letter_of(kStorages, text);
		if (storage == 0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("storage \"%s\" not recognized", text)));
	}
	// Writing collatable = false has the same effect as leaving the option out: the collation
	// stays invalid.
	if (opt.collatable != nullptr && defGetBoolean(opt.collatable))
		collation = collation_oid::default_;

	if (inputName == NIL)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("type input function must be specified")));
	if (outputName == NIL)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("type output function must be specified")));
	if (typmodinName == NIL && typmodoutName != NIL)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("type modifier output function is useless without a type modifier input function")));

	// The lookups may alter functions declared over "opaque", so they wait until the required
	// options are known to be present. Receive and send are optional and stay InvalidOid when not
	// named.
	const Oid	inputOid = findTypeInputFunction(inputName, typoid);
	const Oid	outputOid = findTypeOutputFunction(outputName, typoid);
	const Oid	receiveOid = receiveName != NIL ? findTypeReceiveFunction(receiveName, typoid) : InvalidOid;
	const Oid	sendOid = sendName != NIL ? findTypeSendFunction(sendName, typoid) : InvalidOid;

	/* The results: an "opaque" one is repaired, with a WARNING. */
	Oid			resulttype = get_func_rettype(inputOid);

	// A function declared before the shell existed could not name the new type as its result, so
	// "opaque" is accepted and rewritten. Another wrong result is an error.
	if (resulttype != typoid)
	{
		if (resulttype != type_oid::opaque)
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("type input function %s must return type %s", NameListToString(inputName),
								   typeName)));
		ereport(WARNING, (errmsg("changing return type of function %s from \"opaque\" to %s",
								 NameListToString(inputName), typeName)));
		SetFunctionReturnType(inputOid, typoid);
	}
	resulttype = get_func_rettype(outputOid);
	if (resulttype != type_oid::cstring)
	{
		if (resulttype != type_oid::opaque)
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("type output function %s must return type \"cstring\"",
								   NameListToString(outputName))));
		ereport(WARNING, (errmsg("changing return type of function %s from \"opaque\" to \"cstring\"",
								 NameListToString(outputName))));
		SetFunctionReturnType(outputOid, type_oid::cstring);
	}
	// Receive and send functions get no such repair: a mismatch in their result type is fatal.
	if (OidIsValid(receiveOid) && get_func_rettype(receiveOid) != typoid)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("type receive function %s must return type %s", NameListToString(receiveName),
							   typeName)));
	if (OidIsValid(sendOid) && get_func_rettype(sendOid) != type_oid::bytea)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("type send function %s must return type \"bytea\"", NameListToString(sendName))));

	const Oid	typmodinOid = typmodinName != NIL ? findTypeTypmodinFunction(typmodinName) : InvalidOid;
	const Oid	typmodoutOid = typmodoutName != NIL ? findTypeTypmodoutFunction(typmodoutName) : InvalidOid;
	const Oid	analyzeOid = analyzeName != NIL ? findTypeAnalyzeFunction(analyzeName, typoid) : InvalidOid;

	const Oid	arrayOid = AssignTypeArrayOid();

	typoid = TypeCreate(InvalidOid, typeName, typeNamespace, InvalidOid, 0, GetUserId(), internalLength, 'b',
						category, preferred, delimiter, inputOid, outputOid, receiveOid, sendOid, typmodinOid,
						typmodoutOid, analyzeOid, elemType, false, arrayOid, InvalidOid, defaultValue, nullptr,
						byValue, alignment, storage, -1, 0, false, collation);
	create_array_type(arrayOid, typeName, typeNamespace, typoid, delimiter, typmodinOid, typmodoutOid, alignment,
					  collation);
}

// Creates the type row, then its labels, then its array type. Labels are attached to the OID that
// TypeCreate returns, so the row has to come first. Values are fixed at four bytes, passed by
// value and aligned on 'i', and the input and output routines are shared by all enums.
Oid
DefineEnum(CreateEnumTypeDefStmt *stmt)
{
	char	   *enumName = nullptr;
	const Oid	enumNamespace = creation_schema_checked(stmt->type_name, &enumName);
	const Oid	oldTypeOid = type_in_schema(enumName, enumNamespace);

	/* A shell of the name is completed; an automatic array type moves away. */
	if (OidIsValid(oldTypeOid) && !moveArrayTypeName(oldTypeOid, enumName, enumNamespace))
		type_exists_error(enumName);

	const Oid	arrayOid = AssignTypeArrayOid();
	const Oid	enumTypeOid =
		TypeCreate(InvalidOid, enumName, enumNamespace, InvalidOid, 0, GetUserId(), 4, kTypeKindEnum, 'E', false,
				   ',', fn_oid::enum_in, fn_oid::enum_out, fn_oid::enum_recv, fn_oid::enum_send, InvalidOid,
				   InvalidOid, InvalidOid, InvalidOid, false, arrayOid, InvalidOid, nullptr, nullptr, true, 'i', 'p',
				   -1, 0, false, InvalidOid);

	EnumValuesCreate(enumTypeOid, stmt->labels);
	create_array_type(arrayOid, enumName, enumNamespace, enumTypeOid, ',', InvalidOid, InvalidOid, 'i',
					  InvalidOid);
	return enumTypeOid;
}

// Tests the kind before the ownership, so a user who names a type that is not an enum hears about
// that first, even when the type belongs to someone else.
void
checkEnumOwner(HeapTuple tup)
{
	const Oid	typeOid = HeapTupleGetOid(tup);

	if (vq_row_fixed_part<FormData_vq_type>(tup)->typtype != kTypeKindEnum)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("%s is not an enum", format_type_be(typeOid))));
	if (!vq_type_ownercheck(typeOid, GetUserId()))
		aclcheck_error_type(ACLCHECK_NOT_OWNER, typeOid);
}

// Adds one label, before or after a neighbour when the statement names one. Inside a transaction
// block this works if the enum was created there: CREATE TYPE followed by ADD VALUE passes. If the
// type's row was updated in between, or the enum was created outside the current savepoint, the
// transaction IDs or the HEAP_UPDATED flag make the test below refuse.
Oid
AlterEnum(AlterEnumValuesStmt *stmt, bool isTopLevel)
{
	const Oid	enumTypeOid = typenameTypeId(nullptr, makeTypeNameFromNameList(stmt->type_name));
	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(enumTypeOid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", enumTypeOid);
		__builtin_unreachable();
	}

	/*
	 * A label added inside a transaction block could reach an index page
	 * that outlives a rollback of the label.  That is harmless only for an
	 * enum this very (sub)transaction created and has not changed since.
	 */
	if (heap_xmin(tup->t_data) != GetCurrentTransactionId() || (tup->t_data->t_infomask & HEAP_UPDATED) != 0)
		PreventTransactionChain(isTopLevel, "ALTER TYPE ... ADD");

	checkEnumOwner(tup);
	AddEnumLabel(enumTypeOid, stmt->new_value, stmt->neighbour_value, stmt->after_neighbour, stmt->if_not_exists);
	InvokeObjectPostAlterHook(relation_oid::vq_type, enumTypeOid, 0);
	ReleaseSysCache(tup);
	return enumTypeOid;
}

// Ranges need an ordering of their subtype, hence an operator class of the btree access method. A
// named class is accepted if the subtype can be read as the class's input type without conversion;
// without a name the subtype's default class is used, and lacking one is an error with a hint.
Oid
findRangeSubOpclass(List *opcname, Oid subtype)
{
	const Oid	btree = get_am_oid("btree", false);

	if (opcname != NIL)
	{
		const Oid	opcid = get_opclass_oid(btree, opcname, false);

		if (!IsBinaryCoercible(subtype, get_opclass_input_type(opcid)))
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("operator class \"%s\" does not accept data type %s", NameListToString(opcname),
								   format_type_be(subtype))));
		return opcid;
	}

	const Oid	opcid = GetDefaultOpClass(subtype, btree);

	if (!OidIsValid(opcid))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("data type %s has no default operator class for access method \"%s\"",
							   format_type_be(subtype), "btree"),
						errhint("You must specify an operator class for the range type or define a default "
								"operator class for the subtype.")));
	return opcid;
}

// The function maps the range type to itself, so its declaration needs the type to exist already:
// the user has to create a shell, then the function, then the range.
Oid
findRangeCanonicalFunction(List *procname, Oid typeOid)
{
	return find_range_function(procname, {typeOid}, typeOid, "canonical", "range type");
}

// The distance between two subtype values is returned as float8, whatever the subtype is.
Oid
findRangeSubtypeDiffFunction(List *procname, Oid subtype)
{
	return find_range_function(procname, {subtype, subtype}, type_oid::float8, "subtype diff",
							   "type double precision");
}

// Makes two functions that carry the range's own name and differ in their number of arguments, so
// calls are told apart by overloading. They belong to the bootstrap superuser, whoever creates the
// type.
void
CreateRangeConstructorFunctions(const char *name, Oid namespaceOid, Oid rangeOid, Oid subtype)
{
	struct Constructor
	{
		const char *prosrc;
		int			nargs;
	};
	constexpr Constructor kConstructors[] = {{"range_constructor2", 2}, {"range_constructor3", 3}};
	// Both constructors read a prefix of this array: two arguments give (subtype, subtype), three
	// add the text that says which bounds are included, such as "[)".
	const Oid	argTypes[3] = {subtype, subtype, type_oid::text};
	const ObjectAddress rangeType = {relation_oid::vq_type, rangeOid, 0};

	for (const Constructor &c : kConstructors)
	{
		/* Not strict: a null bound means an unbounded side. */
		const Oid	procOid = ProcedureCreate(
			name, namespaceOid, false, false, rangeOid, role_oid::bootstrap_superuser, language_oid::internal,
			fn_oid::fmgr_internal_validator, c.prosrc, nullptr, false, false, false, false, false, 'i',
			buildoidvector(argTypes, c.nargs), nullptr, nullptr, nullptr, NIL, nullptr, 1.0F, 0.0F);
		const ObjectAddress myself = {relation_oid::vq_proc, procOid, 0};

		/* Dropped with the type, never alone. */
		recordDependencyOn(&myself, &rangeType, DEPENDENCY_INTERNAL);
	}
}

// Follows the same course as DefineType: secure a shell, read the options, resolve what they name,
// and write the rows. The type row comes first, then the range row that ties it to its subtype,
// then the array type, and the constructors last.
Oid
DefineRange(CreateRangeTypeDefStmt *stmt)
{
	char	   *typeName = nullptr;
	const Oid	typeNamespace = creation_schema_checked(stmt->type_name, &typeName);
	Oid			typoid = type_in_schema(typeName, typeNamespace);

	if (OidIsValid(typoid) && get_typisdefined(typoid))
	{
		if (!moveArrayTypeName(typoid, typeName, typeNamespace))
			type_exists_error(typeName);
		typoid = InvalidOid;
	}
	// Even a range without a canonical function gets its shell here, since typoid must be valid
	// before findRangeCanonicalFunction searches for a function over it.
	if (!OidIsValid(typoid))
	{
		typoid = TypeShellMake(typeName, typeNamespace, GetUserId());
		CommandCounterIncrement();
	}

	Oid			rangeSubtype = InvalidOid;
	List	   *subOpclassName = NIL;
	List	   *collationName = NIL;
	List	   *canonicalName = NIL;
	List	   *subtypeDiffName = NIL;
	bool		subtypeGiven = false;
	ListElement *cell;

	foreach(cell, stmt->parameters)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(cell));
		// Points at the list variable the current option fills, so the duplicate test and the
		// assignment after the chain are written once for four options. An unknown name is an
		// error here, whereas CREATE TYPE with a base type definition just warns.
		List	  **target = nullptr;

		if (vq_strcasecmp(def->defname, "subtype") == 0)
		{
			// The subtype has its own flag because its value is an OID and not a name list, so it
			// cannot share the NIL test used for the others.
			if (subtypeGiven)
				redundant_option_error();
			subtypeGiven = true;
			rangeSubtype = typenameTypeId(nullptr, defGetTypeName(def));
			continue;
		}
		if (vq_strcasecmp(def->defname, "subtype_opclass") == 0)
			target = &subOpclassName;
		else if (vq_strcasecmp(def->defname, "collation") == 0)
			target = &collationName;
		else if (vq_strcasecmp(def->defname, "canonical") == 0)
			target = &canonicalName;
		else if (vq_strcasecmp(def->defname, "subtype_diff") == 0)
			target = &subtypeDiffName;
		else
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("type attribute \"%s\" not recognized", def->defname)));
		if (*target != NIL)
			redundant_option_error();
		*target = defGetQualifiedName(def);
	}

	if (!OidIsValid(rangeSubtype))
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("type attribute \"subtype\" is required")));
	if (get_typtype(rangeSubtype) == kTypeKindPseudo)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("range subtype cannot be %s", format_type_be(rangeSubtype))));

	const Oid	subOpclass = findRangeSubOpclass(subOpclassName, rangeSubtype);
	Oid			rangeCollation = InvalidOid;

	// A collatable subtype takes the named collation, or its own default when none is named.
	// Naming one for a subtype without collation support is an error, while leaving it out there
	// keeps rangeCollation invalid.
	if (type_is_collatable(rangeSubtype))
		rangeCollation = collationName != NIL ? get_collation_oid(collationName, false) : get_typcollation(rangeSubtype);
	else if (collationName != NIL)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("range collation specified but subtype does not support collation")));

	const Oid	canonicalOid = canonicalName != NIL ? findRangeCanonicalFunction(canonicalName, typoid) : InvalidOid;
	const Oid	subtypeDiffOid =
		subtypeDiffName != NIL ? findRangeSubtypeDiffFunction(subtypeDiffName, rangeSubtype) : InvalidOid;

	int16		subtyplen;
	bool		subtypbyval;
	char		subtypalign;

	get_typlenbyvalalign(rangeSubtype, &subtyplen, &subtypbyval, &subtypalign);

	// A range holds its bounds inside itself, so it needs at least their alignment: a subtype on
	// 'd' gives 'd', and one on 's', 'c' or 'i' gives 'i'. The array type receives the same
	// letter.
	const char	alignment = subtypalign == 'd' ? 'd' : 'i';
	const Oid	arrayOid = AssignTypeArrayOid();

	typoid = TypeCreate(InvalidOid, typeName, typeNamespace, InvalidOid, 0, GetUserId(), -1, kTypeKindRange, 'R',
						false, ',', fn_oid::range_in, fn_oid::range_out, fn_oid::range_recv, fn_oid::range_send,
						InvalidOid, InvalidOid, fn_oid::range_typanalyze, InvalidOid, false, arrayOid, InvalidOid,
						nullptr, nullptr, false, alignment, 'x', -1, 0, false, InvalidOid);
	RangeCreate(typoid, rangeSubtype, rangeCollation, subOpclass, canonicalOid, subtypeDiffOid);
	create_array_type(arrayOid, typeName, typeNamespace, typoid, ',', InvalidOid, InvalidOid, alignment,
					  InvalidOid);
	/* The constructors' checks read the completed type row. */
	CommandCounterIncrement();
	CreateRangeConstructorFunctions(typeName, typeNamespace, typoid, rangeSubtype);
	return typoid;
}

// A composite type is made as a relation without storage: the column list is wrapped in a CREATE
// TABLE statement with the table-only parts left empty and given to DefineRelation with its own
// relation kind.
Oid
DefineCompositeType(RangeVar *typevar, List *coldeflist)
{
	CreateStmt *createStmt = makeNode(CreateStmt);

	createStmt->relation = typevar;
	createStmt->tableElts = coldeflist;
	createStmt->inhRelations = NIL;
	createStmt->constraints = NIL;
	createStmt->options = NIL;
	createStmt->oncommit = ONCOMMIT_NOOP;
	createStmt->tablespacename = nullptr;
	createStmt->if_not_exists = false;

	const Oid	typeNamespace = RangeVarGetAndCheckCreationNamespace(createStmt->relation, NoLock, nullptr);

	RangeVarAdjustRelationPersistence(createStmt->relation, typeNamespace);

	const char *relname = createStmt->relation->relname;
	// Checked before DefineRelation runs, so that a clash is reported as an existing type, and an
	// automatically named array type can be moved aside first.
	const Oid	oldTypeOid = type_in_schema(relname, typeNamespace);

	if (OidIsValid(oldTypeOid) && !moveArrayTypeName(oldTypeOid, relname, typeNamespace))
		type_exists_error(relname);

	return DefineRelation(createStmt, RELKIND_COMPOSITE_TYPE, GetUserId());
}

// Deletes the type row together with the rows that exist purely to describe it: labels for an
// enum, the range entry for a range. Array types and constructor functions are not touched here.
void
RemoveTypeById(Oid typeOid)
{
	Relation	vq_type_desc = heap_open(relation_oid::vq_type, RowExclusiveLock);
	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(typeOid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", typeOid);
		__builtin_unreachable();
	}

	// Taken before the row is deleted, because the kind decides which secondary rows go next.
	const char	typtype = vq_row_fixed_part<FormData_vq_type>(tup)->typtype;

	// The cached copy carries the row's physical position in t_self, so the delete needs no
	// separate scan. The copy is released only after that position has been used.
	simple_heap_delete(vq_type_desc, &tup->t_self);
	if (typtype == kTypeKindEnum)
		EnumValuesDelete(typeOid);
	if (typtype == kTypeKindRange)
		RangeDelete(typeOid);
	ReleaseSysCache(tup);
	relation_close(vq_type_desc, RowExclusiveLock);
}
