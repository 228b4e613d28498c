/*
 * ruleutils_funcs.cpp
 *	  The text of a stored function: its whole CREATE OR REPLACE FUNCTION
 *	  command, its argument list and its result clause, as client tools
 *	  show and dump them; and the sequence that serves a serial column.
 */
#include "vortaq.h"

#include "utils/ruleutils.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "catalog/dependency_scan.h"
#include "catalog/vq_depend.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_language.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "nodes/nodes.h"
#include "nodes/primnodes.h"
#include "nodes/vq_list.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "port/vq_strings.h"

namespace
{

/* The function's row from the cache; missing, the internal error. */
HeapTuple
function_tuple(Oid funcid)
{
	// The row stays held in the cache until ReleaseSysCache, so a caller releases it only after
	// the last read through the tuple or through a pointer into it such as proc.
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for function %u", funcid);
		__builtin_unreachable();
	}
	return tup;
}

// Reads columns that can be null or vary in length, which the fixed part of the row cannot give.
// The caller must look at isnull before it uses the result.
Datum
function_column(HeapTuple tup, AttrNumber column, bool *isnull)
{
	return SysCacheGetAttr(FunctionByOid, tup, column, isnull);
}

/*
 * Appends the function's arguments (the TABLE columns when tableColumns,
 * else the others), with their DEFAULT clauses when withDefaults;
 * returns how many were printed.
 */
int
print_function_arguments(StringInfo buf, HeapTuple tup, bool tableColumns, bool withDefaults)
{
	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(tup);
	Oid		   *types = nullptr;
	char	  **names = nullptr;
	char	   *modes = nullptr;
	const int	nargs = get_func_arg_info(tup, &types, &names, &modes);
	// Starting at nargs means that no parameter gets a DEFAULT clause unless stored defaults are
	// found, since inputno cannot exceed nargs.
	int			without_default = nargs;
	const ListElement *next_default = nullptr;
	List	   *defaults = NIL;

	if (withDefaults && proc->pronargdefaults > 0)
	{
		bool		isnull = false;
		Datum		stored = function_column(tup, Anum_vq_proc_proargdefaults, &isnull);

		if (!isnull)
		{
			defaults = static_cast<List *>(stringToNode(text_to_cstring(
				reinterpret_cast<const struct varlena *>(DatumGetPointer(stored)))));
			// The stored list belongs to the last input parameters. With pronargs 3 and two
			// defaults this gives 1, so inputs 2 and 3 take the first and second list entry.
			without_default = proc->pronargs - list_length(defaults);
			next_default = list_head(defaults);
		}
	}

	int			printed = 0;
	int			inputno = 0;

	for (int i = 0; i < nargs; i++)
	{
		// A null modes array means that all parameters are plain IN parameters.
		const char	mode = modes != nullptr ? modes[i] : PROARGMODE_IN;
		const char *modename;
		bool		input;

		switch (mode)
		{
			case PROARGMODE_IN:
				modename = "";
				input = true;
				break;
			case PROARGMODE_INOUT:
				modename = "INOUT ";
				input = true;
				break;
			case PROARGMODE_OUT:
				modename = "OUT ";
				input = false;
				break;
			case PROARGMODE_VARIADIC:
				modename = "VARIADIC ";
				input = true;
				break;
			case PROARGMODE_TABLE:
				modename = "";
				input = false;
				break;
			default:
				elog(ERROR, "invalid parameter mode '%c'", mode);
				__builtin_unreachable();
		}
		// Only input parameters advance this count, because defaults are matched against inputs
		// alone. For (a, OUT b, c DEFAULT 5) pronargs is 2 and without_default is 1, so c is input
		// 2 and gets its default although it stands third.
		if (input)
			inputno++;
		// The two settings of tableColumns split the parameters without overlap: TABLE columns go
		// to the result clause, all others to the argument list.
		if (tableColumns != (mode == PROARGMODE_TABLE))
			continue;
		// The comma depends on what has been printed and not on i, as skipped parameters would
		// otherwise leave a stray separator.
		if (printed > 0)
			appendStringInfoString(buf, ", ");
		appendStringInfoString(buf, modename);
		if (names != nullptr && names[i] != nullptr && names[i][0] != '\0')
			appendStringInfo(buf, "%s ", quote_identifier(names[i]));
		appendStringInfoString(buf, format_type_be(types[i]));
		// next_default moves on only when a default is printed, which keeps the list in step with
		// the parameters.
		if (withDefaults && input && inputno > without_default && next_default != nullptr)
		{
			appendStringInfo(buf, " DEFAULT %s",
							 deparse_expression(static_cast<Node *>(lfirst(next_default)), NIL, false, false));
			next_default = lnext(next_default);
		}
		printed++;
	}
	return printed;
}

/* TABLE(...) for a function returning table columns, else [SETOF ]type. */
void
print_function_result(StringInfo buf, HeapTuple tup)
{
	const bool	retset = vq_row_fixed_part<FormData_vq_proc>(tup)->proretset;

	if (retset)
	{
		// The columns go to a buffer of their own, because the choice between TABLE(...) and SETOF
		// depends on whether there are any, and the keyword has to come first.
		StringInfoData columns;

		initStringInfo(&columns);
		if (print_function_arguments(&columns, tup, true, false) > 0)
		{
			appendStringInfo(buf, "TABLE(%s)", columns.data);
			pfree(columns.data);
			return;
		}
		pfree(columns.data);
		appendStringInfoString(buf, "SETOF ");
	}
	appendStringInfoString(buf, format_type_be(vq_row_fixed_part<FormData_vq_proc>(tup)->prorettype));
}

// Copies the string into a text value and frees the buffer's storage, so the caller must not touch
// buf afterwards.
Datum
text_from_built_string(StringInfo buf)
{
	Datum		result = PointerGetDatum(cstring_to_text(buf->data));

	pfree(buf->data);
	return result;
}

}								/* namespace */

Datum
vq_get_function_arguments(VQ_FUNCTION_ARGS)
{
	HeapTuple	tup = function_tuple(VQ_GETARG_OID(0));
	StringInfoData buf;

	initStringInfo(&buf);
	print_function_arguments(&buf, tup, false, true);
	ReleaseSysCache(tup);
	return text_from_built_string(&buf);
}

// Leaves the defaults out, since the input types and not the defaults tell overloaded functions
// apart.
Datum
vq_get_function_identity_arguments(VQ_FUNCTION_ARGS)
{
	HeapTuple	tup = function_tuple(VQ_GETARG_OID(0));
	StringInfoData buf;

	initStringInfo(&buf);
	print_function_arguments(&buf, tup, false, false);
	ReleaseSysCache(tup);
	return text_from_built_string(&buf);
}

Datum
vq_get_function_result(VQ_FUNCTION_ARGS)
{
	HeapTuple	tup = function_tuple(VQ_GETARG_OID(0));
	StringInfoData buf;

	initStringInfo(&buf);
	print_function_result(&buf, tup);
	ReleaseSysCache(tup);
	return text_from_built_string(&buf);
}

// Writes the clauses in the order head, arguments, RETURNS, LANGUAGE, options, SET lines and body.
// Options at their default value are left out to keep the command short.
Datum
vq_get_functiondef(VQ_FUNCTION_ARGS)
{
	const Oid	funcid = VQ_GETARG_OID(0);
	HeapTuple	tup = function_tuple(funcid);
	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(tup);

	// CREATE FUNCTION cannot define an aggregate, so no command could be built for one.
	if (proc->proisagg)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is an aggregate function", NameStr(proc->proname))));

	const FormData_vq_language *lang = vq_language_row(proc->prolang);

	if (lang == nullptr)
		elog(ERROR, "cache lookup failed for language %u", proc->prolang);

	StringInfoData buf;
	const char *nspname = get_namespace_name(proc->pronamespace);

	initStringInfo(&buf);
	// The schema is always written, so that the command names the same function whatever
	// search_path is in force when it runs.
	appendStringInfo(&buf, "CREATE OR REPLACE FUNCTION %s(", quote_qualified_identifier(nspname, NameStr(proc->proname)));
	print_function_arguments(&buf, tup, false, true);
	appendStringInfoString(&buf, ")\n RETURNS ");
	print_function_result(&buf, tup);
	appendStringInfo(&buf, "\n LANGUAGE %s\n", quote_identifier(NameStr(lang->lanname)));

	/* the options, on one line */
	const int	options_start = buf.content_length;
	const float cost = proc->procost;
	const float rows = proc->prorows;
	// A cost is printed only when it differs from the language's default. A cost of 100 is
	// therefore shown for a C function but not for one in SQL.
	const float default_cost = proc->prolang == language_oid::internal || proc->prolang == language_oid::c ? 1 : 100;

	if (proc->proiswindow)
		appendStringInfoString(&buf, " WINDOW");
	// Any other value prints nothing, which leaves the function at the default, VOLATILE.
	if (proc->provolatile == 'i')
		appendStringInfoString(&buf, " IMMUTABLE");
	else if (proc->provolatile == 's')
		appendStringInfoString(&buf, " STABLE");
	if (proc->proisstrict)
		appendStringInfoString(&buf, " STRICT");
	if (proc->prosecdef)
		appendStringInfoString(&buf, " SECURITY DEFINER");
	if (proc->proleakproof)
		appendStringInfoString(&buf, " LEAKPROOF");
	if (cost != default_cost)
		appendStringInfo(&buf, " COST %g", static_cast<double>(cost));
	if (rows > 0 && rows != 1000)
		appendStringInfo(&buf, " ROWS %g", static_cast<double>(rows));
	// The line is ended only if some option was added, otherwise an empty line would appear before
	// the next clause.
	if (buf.content_length > options_start)
		appendStringInfoChar(&buf, '\n');

	bool		isnull;
	Datum		config = function_column(tup, Anum_vq_proc_proconfig, &isnull);
	Datum	   *items = nullptr;
	int			nconfig = 0;

	// A null column leaves nconfig at 0, so the loop below prints no SET lines.
	if (!isnull)
		deconstruct_array(reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<varlena *>(
							  DatumGetPointer(config)))),
						  type_oid::text, -1, false, 'i', &items, nullptr, &nconfig);
	for (int i = 0; i < nconfig; i++)
	{
		const char *item = text_to_cstring(reinterpret_cast<varlena *>(DatumGetPointer(items[i])));
		// Each entry has the form name=value and is split at the first equals sign, so a value may
		// contain further ones. An entry without any is skipped.
		const char *eq = item != nullptr ? strchr(item, '=') : nullptr;

		if (eq == nullptr)
			continue;

		char	   *name = pnstrdup(item, static_cast<Size>(eq - item));

		appendStringInfo(&buf, " SET %s TO ", quote_identifier(name));
		/* these two hold lists of names; their stored form reads back as it is */
		if (vq_strcasecmp(name, "DateStyle") == 0 || vq_strcasecmp(name, "search_path") == 0)
			appendStringInfoString(&buf, eq + 1);
		else
			append_quoted_literal(&buf, eq + 1);
		appendStringInfoChar(&buf, '\n');
	}

	appendStringInfoString(&buf, "AS ");

	const char *probin = SysCacheGetText(FunctionByOid, tup, Anum_vq_proc_probin);
	const char *prosrc = SysCacheGetText(FunctionByOid, tup, Anum_vq_proc_prosrc);

	// A function loaded from a library has two strings after AS: the library file first, then
	// prosrc.
	if (probin != nullptr)
	{
		append_quoted_literal(&buf, probin);
		appendStringInfoString(&buf, ", ");
	}
	if (prosrc == nullptr)
		elog(ERROR, "null prosrc");

	/* a dollar quote whose tag the body does not contain */
	StringInfoData tag;

	initStringInfo(&tag);
	appendStringInfoString(&tag, "$function");
	// The test is made before the closing dollar sign is added, so the body cannot contain even
	// the start of the delimiter. A body holding $function$ gets the tag $functionx$. The loop
	// ends at the latest when the tag is longer than the body.
	while (strstr(prosrc, tag.data) != nullptr)
		appendStringInfoChar(&tag, 'x');
	appendStringInfoChar(&tag, '$');
	appendStringInfo(&buf, "%s%s%s\n", tag.data, prosrc, tag.data);

	ReleaseSysCache(tup);
	return text_from_built_string(&buf);
}

// Finds the sequence through the dependency catalog, not through the column's default expression.
// The first argument is parsed as a possibly qualified name, while the second is taken literally
// as the column name.
Datum
vq_get_serial_sequence(VQ_FUNCTION_ARGS)
{
	RangeVar   *rv = makeRangeVarFromNameList(textToQualifiedNameList(VQ_GETARG_TEXT_PP(0)));
	const Oid	tableoid = RangeVarGetRelidExtended(rv, NoLock, false, false, nullptr, nullptr);
	char	   *column = text_to_cstring(VQ_GETARG_TEXT_PP(1));
	const AttrNumber attnum = get_attnum(tableoid, column);

	if (attnum == 0)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
						errmsg("column \"%s\" of relation \"%s\" does not exist", column, rv->relname)));

	Relation	depend = heap_open(relation_oid::vq_depend, AccessShareLock);
	ScanKeyData keys[3];
	// The keys name the referenced side, the given column of the given table, so the scan returns
	// the objects that depend on that column.
	const int	nkeys = depend_keys(keys, true, relation_oid::vq_class, tableoid, true, attnum);
	SysScanDescriptor scan = systable_beginscan(depend, kDependReferenceIndex, true, SnapshotNow, nkeys, keys);
	Oid			sequence = InvalidOid;
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_depend *dep = depend_row(tup);

		// Other objects, such as indexes, can also depend on a column automatically. The relkind
		// test keeps only sequences, and objsubid 0 means the whole relation and not one of its
		// columns. The first match ends the search.
		if (dep->classid == relation_oid::vq_class && dep->objsubid == 0 && dep->deptype == 'a'
			&& get_rel_relkind(dep->objid) == 'S')
		{
			sequence = dep->objid;
			break;
		}
	}
	systable_endscan(scan);
	relation_close(depend, AccessShareLock);

	// A column without such a sequence is no error and yields null.
	if (!OidIsValid(sequence))
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(cstring_to_text(generate_qualified_relation_name(sequence)));
}
