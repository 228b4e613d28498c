/*
 * ruleutils_defs.cpp
 *	  Definition texts of an index and of a table constraint, as statements
 *	  that parse back into the same objects: ALTER TABLE rebuilds the indexes
 *	  and constraints of a column whose type it changes from them.
 */
#include "vortaq.h"

#include "utils/ruleutils.h"

#include "access/genam.h"
#include "access/htup.h"
#include "catalog/vq_am.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_index.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "commands/tablespace.h"
#include "lib/stringinfo.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodes.h"
#include "nodes/vq_list.h"
#include "optimizer/clauses.h"
#include "optimizer/var.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

#include "catalog/index.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/namespace.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_trigger.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_funcs.h"
#include "utils/snapmgr.h"
#include "fmgr.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "utils/fmgrprotos.h"

namespace
{

/* The layout of the pretty variants: parentheses by precedence as well as lines. */
constexpr int pretty_layout = DEPARSE_FLAG_PARENS | DEPARSE_FLAG_INDENT;

/* A column of a catalog row found through cacheId, or null when the column is null. */
void *
row_column(int cacheId, HeapTuple tup, AttrNumber column)
{
	// Starts out true so that a lookup which left the flag untouched would still read as null. The
	// datum is treated as a pointer, so this helper fits pass-by-reference columns only, such as
	// arrays and text; a by-value column would come back as a bogus address. The result can point
	// into the cached row, so the caller must hold that row while using it.
	bool		isnull = true;
	const Datum datum = SysCacheGetAttr(cacheId, tup, column, &isnull);

	return isnull ? nullptr : DatumGetPointer(datum);
}

// Elements of an oid array column of the index row, one per key in key order. A null column is an
// error instead of a null result, because the caller indexes the result without testing it. The
// pointer can lead into the row itself, so it must not be used after the row is released.
const Oid *
index_oid_column(HeapTuple indexTuple, AttrNumber column)
{
	void	   *array = row_column(IndexByIndexOid, indexTuple, column);

	if (array == nullptr)
	{
		elog(ERROR, "null index column %d of index %u", column,
			 vq_row_fixed_part<FormData_vq_index>(indexTuple)->indexrelid);
		// elog at ERROR level does not return; this tells the compiler so, and it need not
		// consider a path where the pointer is null.
		__builtin_unreachable();
	}
	return reinterpret_cast<const Oid *>(ARR_DATA_PTR(static_cast<ArrayHeader *>(array)));
}

/*
 * The expression tree stored in a text column of the index's catalog row,
 * as written at creation; null when the column is null.  The relation
 * cache holds a constant-folded copy for the planner, which would print
 * as a different definition.
 */
Node *
index_stored_tree(HeapTuple indexTuple, AttrNumber column)
{
	// The column holds the tree in its serialized text form. Reading it back builds new nodes, so
	// the result does not depend on the row staying pinned.
	void	   *text = row_column(IndexByIndexOid, indexTuple, column);

	if (text == nullptr)
		return nullptr;
	return static_cast<Node *>(stringToNode(text_to_cstring(static_cast<const struct varlena *>(text))));
}

/* " WITH (options)" and " [USING INDEX ]TABLESPACE name" of the index, when it has them. */
void
append_index_storage(StringInfo buf, Relation index, bool asConstraint)
{
	// The order of the clauses is fixed by the grammar: WITH comes before the tablespace, and in
	// CREATE INDEX both come before WHERE, which the caller appends afterwards.
	char	   *options = flatten_reloptions(RelationGetRelid(index));

	if (options != nullptr)
		appendStringInfo(buf, " WITH (%s)", options);
	// A zero reltablespace means the index lives in the database's default tablespace, so no
	// clause is written and the text stays valid if that default differs when it is run.
	if (OidIsValid(index->classRow->reltablespace))
	{
		// If the tablespace name can no longer be found the clause is left out, and no error is
		// raised.
		const char *spcname = get_tablespace_name(index->classRow->reltablespace);

		if (spcname != nullptr)
			appendStringInfo(buf, asConstraint ? " USING INDEX TABLESPACE %s" : " TABLESPACE %s",
							 quote_identifier(spcname));
	}
}

}	// namespace

namespace
{

/*
 * The text of an index: the whole CREATE INDEX command (colno 0), or the
 * colno-th key only (its name or expression; empty past the keys), or,
 * columnsOnly, the keys separated by ", " without their classes and
 * options.  qualifyTable writes the table with its schema always.
 */
char *
index_definition(Oid indexrelid, int colno, bool columnsOnly, bool showTablespace, bool qualifyTable, int flags,
				 const Oid *excludeOps = nullptr)
{
	// The relation is opened for what the cache entry knows (access method, per-key collations and
	// options), while the catalog row supplies the classes and the unfolded expression trees. Both
	// stay held until the text is finished, since ind and classes are read from the row.
	Relation	index = index_open(indexrelid, AccessShareLock);
	HeapTuple	indexTuple = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(indexrelid));

	if (indexTuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for index %u", indexrelid);
		__builtin_unreachable();
	}

	const FormData_vq_index *ind = vq_row_fixed_part<FormData_vq_index>(indexTuple);
	const Oid	heapoid = ind->indrelid;
	const Oid  *classes = index_oid_column(indexTuple, Anum_vq_index_indclass);
	IndexInfo  *info = BuildIndexInfo(index);
	char	   *heapname = get_rel_name(heapoid);

	if (heapname == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", heapoid);

	// The context names the table as the one relation that the column references in the stored
	// expressions and predicate can resolve to.
	List	   *context = deparse_context_for(heapname, heapoid);
	auto	   *storedExprs = reinterpret_cast<List *>(index_stored_tree(indexTuple, Anum_vq_index_indexprs));
	Node	   *storedPred = index_stored_tree(indexTuple, Anum_vq_index_indpred);
	// Walks the expression list in step with the keys: the list has entries just for the
	// expression keys, not for plain columns, so it cannot be indexed by key number.
	const ListElement *exprCell = list_head(storedExprs);
	// Decides whether the head, the closing parenthesis, the storage clauses and the predicate are
	// written. With a column number or columnsOnly the buffer gets key text alone.
	const bool	whole = colno == 0 && !columnsOnly;
	StringInfoData buf;

	initStringInfo(&buf);
	// For an exclusion constraint the text begins at EXCLUDE and names neither index nor table, as
	// it is placed inside a table constraint clause whose head, if wanted, the caller has already
	// written.
	if (whole && excludeOps != nullptr)
		appendStringInfo(&buf, "EXCLUDE USING %s (", quote_identifier(index->accessMethod->amname.data));
	else if (whole)
		appendStringInfo(&buf, "CREATE %sINDEX %s ON %s USING %s (", ind->indisunique ? "UNIQUE " : "",
						 quote_identifier(RelationGetRelationName(index)),
						 qualifyTable ? generate_qualified_relation_name(heapoid)
						 : generate_relation_name(heapoid, NIL),
						 quote_identifier(index->accessMethod->amname.data));

	for (int i = 0; i < info->numKeys; i++)
	{
		// The loop runs over all keys even when one is asked for, because the expression list has
		// to be advanced past the earlier ones. If colno matches no key, nothing is appended and
		// the result is an empty string, not null.
		const bool	printed = colno == 0 || colno == i + 1;
		Oid			keytype;
		Oid			keycoll;
		int32		typmod;

		if (colno == 0 && i > 0)
			appendStringInfoString(&buf, ", ");
		// A nonzero attribute number is a plain column; zero marks an expression key, whose tree
		// is the next one in the list.
		if (info->keyAttrs[i] != 0)
		{
			if (printed)
				appendStringInfoString(&buf, quote_identifier(get_attname(heapoid, info->keyAttrs[i])));
			// The column's own type and collation are the baseline against which the key's class
			// and collation are compared below.
			get_atttypetypmodcoll(heapoid, info->keyAttrs[i], &keytype, &typmod, &keycoll);
		}
		else
		{
			if (exprCell == nullptr)
				elog(ERROR, "too few entries in indexprs list");

			auto	   *expr = static_cast<Node *>(lfirst(exprCell));

			// Advances whether or not the key is printed. For keys lower(a), b, upper(c) and colno
			// 3, the first pass consumes lower(a) unprinted, the second takes nothing from the
			// list, and the third therefore finds upper(c).
			exprCell = lnext(exprCell);
			if (printed)
			{
				char	   *text = deparse_expression_with_layout(expr, context, false, false, flags, 0);

				/* a call reads as a key by itself; anything else needs its parentheses */
				if (IsA(expr, FuncExpr) && reinterpret_cast<FuncExpr *>(expr)->funcformat == COERCE_EXPLICIT_CALL)
					appendStringInfoString(&buf, text);
				else
					appendStringInfo(&buf, "(%s)", text);
			}
			// Type and collation come from the expression itself, as there is no column to ask.
			keytype = exprType(expr);
			keycoll = exprCollation(expr);
		}
		if (!printed || columnsOnly)
			continue;

		// The collation is written only where it differs from the one the column or expression
		// already has; a key on a column declared with that same collation gets no COLLATE, since
		// the parser would arrive at it anyway.
		const Oid	indcoll = index->indexCollations[i];

		if (OidIsValid(indcoll) && indcoll != keycoll)
			appendStringInfo(&buf, " COLLATE %s", generate_collation_name(indcoll));
		get_opclass_name(classes[i], keytype, &buf);

		// Direction and null placement make sense just for access methods that can return ordered
		// results; for others the option bits are not looked at.
		if (index->accessMethod->canOrder)
		{
			// Bit 1 is descending and bit 2 is nulls first. Nulls go last by default when
			// ascending and first when descending, so only departures are spelled out: 0 prints
			// nothing, 1 prints DESC NULLS LAST, 2 prints NULLS FIRST, and 3 prints just DESC.
			const int16 opt = index->indexOptions[i];
			const bool	desc = (opt & 1) != 0;
			const bool	nullsFirst = (opt & 2) != 0;

			if (desc)
				appendStringInfoString(&buf, " DESC");
			if (desc && !nullsFirst)
				appendStringInfoString(&buf, " NULLS LAST");
			else if (!desc && nullsFirst)
				appendStringInfoString(&buf, " NULLS FIRST");
		}
		// The operators run parallel to the keys, so excludeOps must have at least numKeys
		// entries. The key type is passed for both operands, as an exclusion operator compares two
		// values of the same key.
		if (excludeOps != nullptr)
			appendStringInfo(&buf, " WITH %s", generate_operator_name(excludeOps[i], keytype, keytype));
	}
	if (whole)
	{
		appendStringInfoChar(&buf, ')');
		if (showTablespace)
			append_index_storage(&buf, index, false);
		else
		{
			// Without the tablespace the storage options are still written, as they are part of
			// how the index was defined.
			char	   *options = flatten_reloptions(indexrelid);

			if (options != nullptr)
				appendStringInfo(&buf, " WITH (%s)", options);
		}
		// The grammar of an exclusion constraint requires parentheses around the predicate, while
		// CREATE INDEX accepts a bare expression.
		if (storedPred != nullptr)
			appendStringInfo(&buf, excludeOps != nullptr ? " WHERE (%s)" : " WHERE %s",
							 deparse_expression_with_layout(storedPred, context, false, false, flags, 0));
	}

	// Must stay after the last use of ind and classes, which can point into this row. The returned
	// buffer is separately allocated and belongs to the caller.
	ReleaseSysCache(indexTuple);
	index_close(index, AccessShareLock);
	return buf.data;
}

/* A built string as a text value. */
Datum
text_result(char *str)
{
	// The string is copied into the text value and then freed, so callers must pass an allocated
	// string that they own and do not use again, never a literal.
	Datum		result = PointerGetDatum(cstring_to_text(str));

	pfree(str);
	return result;
}

/* Whether the index exists (its catalog row can be found). */
bool
index_exists(Oid indexrelid)
{
	// Lets the SQL-callable functions answer null for an unknown oid; index_definition itself
	// raises an error in that case.
	HeapTuple	tup = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(indexrelid));

	if (tup == nullptr)
		return false;
	ReleaseSysCache(tup);
	return true;
}

}	// namespace

// The form meant for execution: the table is written with its schema, so finding it again does not
// depend on the search path, and the tablespace is kept. An unknown oid is an error here, not
// null.
char *
vq_get_indexdef_string(Oid indexrelid)
{
	return index_definition(indexrelid, 0, false, true, true, 0);
}

// Just the key list, such as "a, lower(b)", without the CREATE INDEX head, collations, classes,
// ordering or predicate.
char *
vq_get_indexdef_columns(Oid indexrelid, bool pretty)
{
	return index_definition(indexrelid, 0, true, false, false, pretty ? pretty_layout : DEPARSE_FLAG_INDENT);
}

// SQL-callable. The table name is qualified only as the current search path demands, and the
// tablespace is not shown, so the text is for reading more than for rebuilding the index in place.
Datum
vq_get_indexdef(VQ_FUNCTION_ARGS)
{
	const Oid	indexrelid = VQ_GETARG_OID(0);

	if (!index_exists(indexrelid))
		VQ_RETURN_NULL();
	return text_result(index_definition(indexrelid, 0, false, false, false, DEPARSE_FLAG_INDENT));
}

// As the one-argument form, with a key number and a layout choice; key number 0 gives the whole
// command.
Datum
vq_get_indexdef_ext(VQ_FUNCTION_ARGS)
{
	const Oid	indexrelid = VQ_GETARG_OID(0);
	const int32 colno = VQ_GETARG_INT32(1);

	if (!index_exists(indexrelid))
		VQ_RETURN_NULL();
	return text_result(index_definition(indexrelid, colno, false, false, false,
									   VQ_GETARG_BOOL(2) ? pretty_layout : DEPARSE_FLAG_INDENT));
}

namespace
{

/* The int2 array column of the constraint row, or null. */
ArrayHeader *
constraint_array(HeapTuple tup, AttrNumber column)
{
	void	   *array = row_column(ConstraintByOid, tup, column);

	if (array == nullptr)
		return nullptr;
	// A stored array may be compressed or carry a short header; its dimensions and elements can be
	// read directly only after it has been expanded.
	return reinterpret_cast<ArrayHeader *>(vq_detoast_datum(static_cast<struct varlena *>(array)));
}

/* The quoted current names of the columns, separated by ", ". */
void
append_column_names(StringInfo buf, Oid relid, ArrayHeader *attnums)
{
	// Reads the first dimension without checking that the array has one, so the caller must pass a
	// non-empty array. For attnums {2,3} on a table (a, b, c) it appends "b, c".
	const int16 *cols = reinterpret_cast<const int16 *>(ARR_DATA_PTR(attnums));

	for (int i = 0; i < ARR_DIMS(attnums)[0]; i++)
		appendStringInfo(buf, "%s%s", i > 0 ? ", " : "", quote_identifier(get_attname(relid, cols[i])));
}

// Keyword for a foreign key's action code. The code 'a' has no case here because the callers
// filter it out first; passing it would raise the error. The what argument serves only to name the
// catalog column in that message.
const char *
referential_action(char action, const char *what)
{
	switch (action)
	{
		case 'r':
			return "RESTRICT";
		case 'c':
			return "CASCADE";
		case 'n':
			return "SET NULL";
		case 'd':
			return "SET DEFAULT";
		default:
			elog(ERROR, "unrecognized %s: %d", what, action);
			__builtin_unreachable();
	}
}

/* The constraint's definition; fullCommand makes it the ALTER TABLE command that adds it. */
char *
constraint_definition(Oid constraintId, bool fullCommand, int flags)
{
	// con points into this cached row, so the row is released at the very end, after the trailing
	// clauses have been read from it.
	HeapTuple	tup = SearchSysCache(ConstraintByOid, ObjectIdGetDatum(constraintId));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for constraint %u", constraintId);
		__builtin_unreachable();
	}

	const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);
	StringInfoData buf;

	// The text is built in three parts: an optional ALTER TABLE head, a body chosen by the
	// constraint type, and trailing clauses shared by all types.
	initStringInfo(&buf);
	if (fullCommand)
		appendStringInfo(&buf, "ALTER TABLE ONLY %s ADD CONSTRAINT %s ",
						 generate_qualified_relation_name(con->conrelid), quote_identifier(con->conname.data));

	switch (con->contype)
	{
		case 'f':
		{
			ArrayHeader *keys = constraint_array(tup, Anum_vq_constraint_conkey);

			if (keys == nullptr)
				elog(ERROR, "null conkey for constraint %u", constraintId);

			// The referenced columns are numbered within the referenced table, so their names are
			// looked up with confrelid below, whereas conkey goes with conrelid.
			ArrayHeader *fkeys = constraint_array(tup, Anum_vq_constraint_confkey);

			if (fkeys == nullptr)
				elog(ERROR, "null confkey for constraint %u", constraintId);
			appendStringInfoString(&buf, "FOREIGN KEY (");
			append_column_names(&buf, con->conrelid, keys);
			appendStringInfo(&buf, ") REFERENCES %s(", generate_relation_name(con->confrelid, NIL));
			append_column_names(&buf, con->confrelid, fkeys);
			appendStringInfoChar(&buf, ')');
			switch (con->confmatchtype)
			{
				case 'f':
					appendStringInfoString(&buf, " MATCH FULL");
					break;
				case 'p':
					appendStringInfoString(&buf, " MATCH PARTIAL");
					break;
				// MATCH SIMPLE is what the parser assumes when no match type is given, so nothing
				// is written.
				case 's':
					break;
				default:
					elog(ERROR, "unrecognized confmatchtype: %d", con->confmatchtype);
			}
			// 'a' is NO ACTION, the default, and is left out. With 'c' for update and 'a' for
			// delete the text gets " ON UPDATE CASCADE" and nothing about deletes.
			if (con->confupdtype != 'a')
				appendStringInfo(&buf, " ON UPDATE %s", referential_action(con->confupdtype, "confupdtype"));
			if (con->confdeltype != 'a')
				appendStringInfo(&buf, " ON DELETE %s", referential_action(con->confdeltype, "confdeltype"));
			break;
		}
		// Primary key and unique constraints differ only in the leading keyword; the key columns
		// come from conkey and not from the supporting index.
		case 'p':
		case 'u':
		{
			ArrayHeader *keys = constraint_array(tup, Anum_vq_constraint_conkey);

			if (keys == nullptr)
				elog(ERROR, "null conkey for constraint %u", constraintId);
			appendStringInfoString(&buf, con->contype == 'p' ? "PRIMARY KEY (" : "UNIQUE (");
			append_column_names(&buf, con->conrelid, keys);
			appendStringInfoChar(&buf, ')');
			// Options and tablespace belong to the supporting index. They are added just for the
			// command form, where a rebuilt index would otherwise lose them; the SQL-callable
			// definitions omit them.
			if (fullCommand && OidIsValid(con->conindid))
			{
				Relation	index = index_open(con->conindid, AccessShareLock);

				append_index_storage(&buf, index, true);
				index_close(index, AccessShareLock);
			}
			break;
		}
		case 'c':
		{
			// An empty conbin would leave no condition to print, so it is treated as a corrupt row
			// and reported.
			bool		isnull = true;
			const Datum bin = SysCacheGetAttr(ConstraintByOid, tup, Anum_vq_constraint_conbin, &isnull);

			if (isnull)
				elog(ERROR, "null conbin for constraint %u", constraintId);

			auto	   *expr = static_cast<Node *>(
				stringToNode(text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(bin)))));
			/* a domain's constraint has no table: its value reads as VALUE */
			List	   *context = OidIsValid(con->conrelid)
				? deparse_context_for(get_rel_name(con->conrelid), con->conrelid) : NIL;

			appendStringInfo(&buf, "CHECK (%s)", deparse_expression_with_layout(expr, context, false, false, flags, 0));
			// Belongs right after the condition, ahead of the deferral and validation clauses that
			// follow the switch.
			if (con->conlocalonly)
				appendStringInfoString(&buf, " NO INHERIT");
			break;
		}
		// Only the keyword is produced for a constraint trigger's row; trigger_definition writes
		// the full statement from the trigger's own row.
		case 't':
			appendStringInfoString(&buf, "TRIGGER");
			break;
		case 'x':
		{
			/* the EXCLUDE USING text of the constraint's index, with the constraint's operators */
			ArrayHeader *ops = constraint_array(tup, Anum_vq_constraint_conexclop);

			if (ops == nullptr)
				elog(ERROR, "null conexclop for constraint %u", constraintId);
			// The operators are kept in the constraint row, not in the index row, and handing them
			// over is what makes index_definition write the EXCLUDE form.
			appendStringInfoString(&buf, index_definition(con->conindid, 0, false, false, false, flags,
														  reinterpret_cast<const Oid *>(ARR_DATA_PTR(ops))));
			break;
		}
		default:
			elog(ERROR, "invalid constraint type \"%c\"", con->contype);
	}
	// These follow the body in a fixed order. A deferrable, initially deferred foreign key that
	// has not been validated ends in " DEFERRABLE INITIALLY DEFERRED NOT VALID"; the default
	// states print nothing.
	if (con->condeferrable)
		appendStringInfoString(&buf, " DEFERRABLE");
	if (con->condeferred)
		appendStringInfoString(&buf, " INITIALLY DEFERRED");
	if (!con->convalidated)
		appendStringInfoString(&buf, " NOT VALID");
	ReleaseSysCache(tup);
	return buf.data;
}

}	// namespace

// The command form, with the owning table schema-qualified and the index storage included. The oid
// must belong to an existing constraint, as a failed lookup raises an error.
char *
vq_get_constraintdef_string(Oid constraintId)
{
	return constraint_definition(constraintId, true, 0);
}

Datum
vq_get_constraintdef(VQ_FUNCTION_ARGS)
{
	const Oid	constraintId = VQ_GETARG_OID(0);

	// Checked first so that an unknown oid yields SQL null instead of the lookup error of
	// constraint_definition.
	if (!SearchSysCacheExists(ConstraintByOid, ObjectIdGetDatum(constraintId)))
		VQ_RETURN_NULL();
	return text_result(constraint_definition(constraintId, false, DEPARSE_FLAG_INDENT));
}

Datum
vq_get_constraintdef_ext(VQ_FUNCTION_ARGS)
{
	const Oid	constraintId = VQ_GETARG_OID(0);

	if (!SearchSysCacheExists(ConstraintByOid, ObjectIdGetDatum(constraintId)))
		VQ_RETURN_NULL();
	return text_result(constraint_definition(constraintId, false,
											 VQ_GETARG_BOOL(1) ? pretty_layout : DEPARSE_FLAG_INDENT));
}

namespace
{

/* The text of a stored expression tree over the relation relid (0: none); null when the relation is gone. */
Datum
expression_text(FunctionCallFrame *fcinfo, text *tree, Oid relid, int flags)
{
	// Stays NIL for relid 0, in which case the tree must hold no column references at all, only
	// constants, functions and the like.
	List	   *context = NIL;

	if (OidIsValid(relid))
	{
		char	   *relname = get_rel_name(relid);

		// A relation dropped since the caller read its oid gives null, not an error. The fcinfo
		// parameter is here for the null-returning macro, which marks the result through it.
		if (relname == nullptr)
			VQ_RETURN_NULL();
		context = deparse_context_for(relname, relid);
	}

	auto	   *expr = static_cast<Node *>(stringToNode(text_to_cstring(tree)));

	/*
	 * The context holds the one relation (range-table entry 1), or none for
	 * relid 0.  A tree over other entries -- a rule's qualification naming
	 * NEW, a constraint printed without its table -- is the caller's wrong
	 * argument, refused here before the printer meets the entry it lacks.
	 */
	Bitmapset  *varnos = pull_varnos(expr);
	int			varno;

	// Each call removes the lowest member from the set and returns it, with a negative value once
	// the set is empty. A tree with varnos {1} and a context passes; {1,2} stops with "bogus
	// varno: 2"; {1} with relid 0 is refused as well; an empty set passes in either case.
	while ((varno = bms_first_member(varnos)) >= 0)
		if (varno != 1 || context == NIL)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("bogus varno: %d", varno)));

	return text_result(deparse_expression_with_layout(expr, context, false, false, flags, 0));
}

}	// namespace

// SQL-callable entry for a stored tree, such as a column default or an index predicate; relid
// names the table its column references belong to.
Datum
vq_get_expr(VQ_FUNCTION_ARGS)
{
	return expression_text(fcinfo, VQ_GETARG_TEXT_PP(0), VQ_GETARG_OID(1), DEPARSE_FLAG_INDENT);
}

Datum
vq_get_expr_ext(VQ_FUNCTION_ARGS)
{
	return expression_text(fcinfo, VQ_GETARG_TEXT_PP(0), VQ_GETARG_OID(1),
						   VQ_GETARG_BOOL(2) ? pretty_layout : DEPARSE_FLAG_INDENT);
}

namespace
{

/* The trigger function's name as a call would write it: qualified when not visible. */
char *
trigger_function_name(Oid funcid)
{
	char	   *name = get_func_name(funcid);

	if (name == nullptr)
		elog(ERROR, "cache lookup failed for function %u", funcid);
	// The copy gives the caller an allocated, modifiable string on this path too, since
	// quote_identifier may hand back its argument unchanged.
	if (FunctionIsVisible(funcid))
		return pstrdup(quote_identifier(name));
	return quote_qualified_identifier(get_namespace_name(get_func_namespace(funcid)), name);
}

/* A deparse context whose two entries, old and new, are the trigger's table. */
List *
old_new_context(Oid relid)
{
	// Position in this list is what a column reference's varno selects: entry 1 is old and entry 2
	// is new. Swapping the two would exchange the row versions in the printed condition.
	List	   *rtable = NIL;

	for (const char *alias : {"old", "new"})
	{
		RangeTblEntry *rte = makeNode(RangeTblEntry);

		rte->rtekind = RTE_RELATION;
		rte->relid = relid;
		rte->relkind = get_rel_relkind(relid);
		rte->alias = makeAlias(alias, NIL);
		rte->eref = makeAlias(alias, NIL);
		rte->inFromCl = true;
		rtable = lappend(rtable, rte);
	}

	DeparseLevel *level = palloc0_object<DeparseLevel>();

	// The range table has to be in place before the two calls that derive relation and column
	// aliases from it.
	level->range_table = rtable;
	assign_relation_aliases(level, NIL, nullptr);
	assign_simple_column_aliases(level);
	return lappend(NIL, level);
}

// Builds the CREATE TRIGGER command, or returns null when no trigger has this oid; both
// SQL-callable wrappers turn that into SQL null.
char *
trigger_definition(Oid trigid, bool pretty)
{
	Relation	tgrel = heap_open(relation_oid::vq_trigger, AccessShareLock);
	ScanKeyData key;

	// The row is found by its oid through the catalog's oid index, with one equality key.
	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(trigid));

	SysScanDescriptor scan = systable_beginscan(tgrel, index_oid::vq_trigger_oid_index, true, SnapshotNow, 1,
												&key);
	HeapTuple	tup = systable_getnext(scan);

	if (tup == nullptr)
	{
		systable_endscan(scan);
		relation_close(tgrel, AccessShareLock);
		return nullptr;
	}

	// trig points into the scan's current tuple, so the scan must stay open until the last field
	// has been read.
	const auto *trig = vq_row_fixed_part<FormData_vq_trigger>(tup);
	// A bit mask: 1 is per row, 2 is BEFORE, 4 to 32 are the events and 64 is INSTEAD OF. With 23
	// = 1 + 2 + 4 + 16 the text reads BEFORE INSERT OR UPDATE and FOR EACH ROW.
	const int16 type = trig->tgtype;
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "CREATE %sTRIGGER %s ", OidIsValid(trig->tgconstraint) ? "CONSTRAINT " : "",
					 quote_identifier(NameStr(trig->tgname)));
	// BEFORE and INSTEAD OF exclude each other. With neither bit set the trigger is an AFTER
	// trigger, which has no bit of its own.
	if ((type & 2) != 0 && (type & 64) != 0)
		elog(ERROR, "unexpected tgtype value: %d", type);
	appendStringInfoString(&buf, (type & 2) != 0 ? "BEFORE" : (type & 64) != 0 ? "INSTEAD OF" : "AFTER");

	bool		first = true;
	static const struct
	{
		int			bit;
		const char *name;
	}			events[] = {{4, "INSERT"}, {8, "DELETE"}, {16, "UPDATE"}, {32, "TRUNCATE"}};

	// The table's order fixes the order of the events in the text, and the first flag chooses
	// between a plain blank and " OR " as separator.
	for (const auto &event : events)
	{
		if ((type & event.bit) == 0)
			continue;
		appendStringInfo(&buf, first ? " %s" : " OR %s", event.name);
		first = false;
		// Only UPDATE can carry a column list, so the other events are done here.
		if (event.bit != 16)
			continue;

		bool		isnull = true;
		const Datum columns = heap_getattr(tup, Anum_vq_trigger_tgcolumns, RelationGetDescr(tgrel), &isnull);
		ArrayHeader *colvec = isnull ? nullptr : reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(columns));

		// A null or empty array means the trigger fires for an update of any column, and no OF
		// clause is written. The dimension count is tested first, as an array without dimensions
		// has no first length to read.
		if (colvec != nullptr && colvec->dim_count > 0 && ARR_DIMS(colvec)[0] > 0)
		{
			appendStringInfoString(&buf, " OF ");
			append_column_names(&buf, trig->tgrelid, colvec);
		}
	}
	appendStringInfo(&buf, " ON %s ", generate_relation_name(trig->tgrelid, NIL));
	// The referenced table and the deferral clauses are accepted only for constraint triggers.
	// Here the deferral state is spelled out even when it is the default, giving "NOT DEFERRABLE
	// INITIALLY IMMEDIATE".
	if (OidIsValid(trig->tgconstraint))
	{
		if (OidIsValid(trig->tgconstrrelid))
			appendStringInfo(&buf, "FROM %s ", generate_relation_name(trig->tgconstrrelid, NIL));
		if (!trig->tgdeferrable)
			appendStringInfoString(&buf, "NOT ");
		appendStringInfoString(&buf, "DEFERRABLE INITIALLY ");
		appendStringInfoString(&buf, trig->tginitdeferred ? "DEFERRED " : "IMMEDIATE ");
	}
	appendStringInfoString(&buf, (type & 1) != 0 ? "FOR EACH ROW " : "FOR EACH STATEMENT ");

	bool		isnull = true;
	const Datum when = heap_getattr(tup, Anum_vq_trigger_tgwhen, RelationGetDescr(tgrel), &isnull);

	if (!isnull)
	{
		// The condition can refer to both row versions of one table, so it is printed against the
		// old and new entries instead of the table's name.
		auto	   *qual = static_cast<Node *>(
			stringToNode(text_to_cstring(reinterpret_cast<const text *>(VQ_DETOAST_DATUM(when)))));

		appendStringInfo(&buf, "WHEN (%s) ",
						 deparse_expression_with_layout(qual, old_new_context(trig->tgrelid), true, false,
														pretty ? pretty_layout : DEPARSE_FLAG_INDENT, 8));
	}

	appendStringInfo(&buf, "EXECUTE PROCEDURE %s(", trigger_function_name(trig->tgfoid));
	if (trig->tgnargs > 0)
	{
		const Datum args = heap_getattr(tup, Anum_vq_trigger_tgargs, RelationGetDescr(tgrel), &isnull);

		if (isnull)
			elog(ERROR, "tgargs is null for trigger %u", trigid);

		// The arguments are stored back to back, each ended by a zero byte, and tgnargs is the
		// sole record of how many there are. For two arguments "a" and "bc" the bytes are a, 0, b,
		// c, 0, and p moves by 2 to reach the second.
		const char *p = VARDATA(VQ_DETOAST_DATUM(args));

		for (int i = 0; i < trig->tgnargs; i++)
		{
			if (i > 0)
				appendStringInfoString(&buf, ", ");
			// Written as a quoted literal, so quotes inside an argument are escaped and an empty
			// argument still appears as ''.
			append_quoted_literal(&buf, p);
			p += strlen(p) + 1;
		}
	}
	appendStringInfoChar(&buf, ')');
	// Ends the life of tup and trig; from here on only the separately allocated buffer is used.
	systable_endscan(scan);
	relation_close(tgrel, AccessShareLock);
	return buf.data;
}

}	// namespace

// SQL-callable, with indented layout but without dropping parentheses by precedence; the
// two-argument form below lets the caller choose.
Datum
vq_get_triggerdef(VQ_FUNCTION_ARGS)
{
	char	   *text = trigger_definition(VQ_GETARG_OID(0), false);

	if (text == nullptr)
		VQ_RETURN_NULL();
	return text_result(text);
}

Datum
vq_get_triggerdef_ext(VQ_FUNCTION_ARGS)
{
	char	   *text = trigger_definition(VQ_GETARG_OID(0), VQ_GETARG_BOOL(1));

	if (text == nullptr)
		VQ_RETURN_NULL();
	return text_result(text);
}
