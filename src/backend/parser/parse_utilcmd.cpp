/*
 * parse_utilcmd.cpp
 *	  The analysis of CREATE TABLE, CREATE FOREIGN TABLE, ALTER TABLE,
 *	  CREATE INDEX and CREATE SCHEMA: each statement becomes the ordered
 *	  list of simpler statements the utility dispatcher runs.  Nothing is
 *	  written to the catalog here; the input statement is copied and the
 *	  copy rewritten.
 */
#include "vortaq.h"

#include "parser/parse_utilcmd.h"

#include "access/heapam.h"
#include "access/reloptions.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/vq_am.h"
#include "catalog/vq_class.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_constraint_lookup.h"
#include "catalog/vq_index.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_tablespace.h"
#include "commands/tablespace.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "commands/comment.h"
#include "commands/defrem.h"
#include "commands/tablecmds.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "optimizer/clauses.h"
#include "access/genam.h"
#include "parser/analyze.h"
#include "parser/parse_clause.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parse_type.h"
#include "parser/parser.h"
#include "rewrite/rewriteManip.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

/* The working record of one CREATE TABLE or ALTER TABLE analysis. */
struct TableAnalysisContext
{
	ParseState *parse_state;
	const char *statement_kind; /* used in messages */
	RangeVar   *target_name;
	Relation	target_relation;	/* ALTER TABLE only */
	List	   *parents;
	bool		is_foreign;
	bool		is_alter;
	bool		has_oids;
	List	   *column_definitions;
	List	   *check_constraints;
	List	   *foreign_keys;
	List	   *index_constraints;
	List	   *like_indexes;
	List	   *before_statements;
	List	   *after_statements;
	IndexStmt  *primary_key_index;
};

namespace
{

constexpr const char *kDefaultIndexMethod = "btree";
constexpr int16 kIndexOptionDesc = 0x0001;
constexpr int16 kIndexOptionNullsFirst = 0x0002;

char *
dup(const char *s)
{
	return s == nullptr ? nullptr : pstrdup(s);
}

TableAnalysisContext
new_context(ParseState *pstate, const char *kind, RangeVar *target, bool is_foreign, bool is_alter)
{
	TableAnalysisContext cxt{};

	cxt.parse_state = pstate;
	cxt.statement_kind = kind;
	cxt.target_name = target;
	cxt.is_foreign = is_foreign;
	cxt.is_alter = is_alter;
	return cxt;
}

void
refuse_on_foreign_table(const TableAnalysisContext &cxt, const Constraint *constraint)
{
	if (cxt.is_foreign)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("constraints are not supported on foreign tables"),
						parser_errposition(cxt.parse_state, constraint->location)));
}

/* The integer type a serial type name stands for, or 0 when the name is no serial type. */
Oid
serial_base_type(const TypeName *name)
{
	if (list_length(name->names) != 1 || name->pct_type)
		return InvalidOid;

	const char *typname = strVal(list_nth(name->names, 0));

	if (strcmp(typname, "smallserial") == 0 || strcmp(typname, "serial2") == 0)
		return type_oid::int2;
	if (strcmp(typname, "serial") == 0 || strcmp(typname, "serial4") == 0)
		return type_oid::int4;
	if (strcmp(typname, "bigserial") == 0 || strcmp(typname, "serial8") == 0)
		return type_oid::int8;
	return InvalidOid;
}

const char *
attribute_clause_name(ConstrType contype)
{
	switch (contype)
	{
		case CONSTR_ATTR_DEFERRABLE:
			return "DEFERRABLE";
		case CONSTR_ATTR_NOT_DEFERRABLE:
			return "NOT DEFERRABLE";
		case CONSTR_ATTR_DEFERRED:
			return "INITIALLY DEFERRED";
		default:
			return "INITIALLY IMMEDIATE";
	}
}

void
attribute_error(ParseState *pstate, const Constraint *item, const char *message)
{
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg_internal("%s", message),
					parser_errposition(pstate, item->location)));
}

/*
 * DEFERRABLE and INITIALLY clauses arrive as items of their own behind the
 * constraint they qualify: fold them into that constraint.
 */
void
transformConstraintAttrs(TableAnalysisContext &cxt, List *constraintList)
{
	Constraint *last = nullptr;
	bool		saw_deferrability = false;
	bool		saw_initially = false;
	ListElement *cell;

	foreach(cell, constraintList)
	{
		auto	   *node = static_cast<Node *>(lfirst(cell));

		if (!IsA(node, Constraint))
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));

		auto	   *con = reinterpret_cast<Constraint *>(node);

		if (con->contype < CONSTR_ATTR_DEFERRABLE)
		{
			last = con;
			saw_deferrability = false;
			saw_initially = false;
			continue;
		}
		if (last == nullptr ||
			(last->contype != CONSTR_PRIMARY && last->contype != CONSTR_UNIQUE &&
			 last->contype != CONSTR_EXCLUSION && last->contype != CONSTR_FOREIGN))
		{
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("misplaced %s clause", attribute_clause_name(con->contype)),
							parser_errposition(cxt.parse_state, con->location)));
		}
		switch (con->contype)
		{
			case CONSTR_ATTR_DEFERRABLE:
			case CONSTR_ATTR_NOT_DEFERRABLE:
				if (saw_deferrability)
					attribute_error(cxt.parse_state, con, "multiple DEFERRABLE/NOT DEFERRABLE clauses not allowed");
				saw_deferrability = true;
				last->deferrable = con->contype == CONSTR_ATTR_DEFERRABLE;
				if (!last->deferrable && saw_initially && last->initdeferred)
					attribute_error(cxt.parse_state, con, "constraint declared INITIALLY DEFERRED must be DEFERRABLE");
				break;
			default:
				if (saw_initially)
					attribute_error(cxt.parse_state, con, "multiple INITIALLY IMMEDIATE/DEFERRED clauses not allowed");
				saw_initially = true;
				last->initdeferred = con->contype == CONSTR_ATTR_DEFERRED;
				if (last->initdeferred)
				{
					if (!saw_deferrability)
						last->deferrable = true;
					else if (!last->deferrable)
						attribute_error(cxt.parse_state, con,
										"constraint declared INITIALLY DEFERRED must be DEFERRABLE");
				}
				break;
		}
	}
}

/* The schema serial sequences of the table go to. */
Oid
serial_sequence_schema(TableAnalysisContext &cxt)
{
	if (cxt.target_relation != nullptr)
		return RelationGetNamespace(cxt.target_relation);

	const Oid	schema = RangeVarGetCreationNamespace(cxt.target_name);

	RangeVarAdjustRelationPersistence(cxt.target_name, schema);
	return schema;
}

void
add_serial_sequence(TableAnalysisContext &cxt, ColumnDef *column)
{
	const Oid	schema = serial_sequence_schema(cxt);
	char	   *schema_name = get_namespace_name(schema);
	char	   *seq_name = ChooseRelationName(cxt.target_name->relname, column->colname, "seq", schema);

	ereport(DEBUG1, (errmsg("%s will create implicit sequence \"%s\" for serial column \"%s.%s\"",
							cxt.statement_kind, seq_name, cxt.target_name->relname, column->colname)));

	auto	   *create = makeNode(CreateSequenceDefStmt);

	create->sequence = makeRangeVar(schema_name, seq_name, -1);
	create->sequence->relpersistence = cxt.target_name->relpersistence;
	create->options = NIL;
	create->owner_id = cxt.target_relation != nullptr ? cxt.target_relation->classRow->relowner : InvalidOid;
	cxt.before_statements = lappend(cxt.before_statements, create);

	auto	   *alter = makeNode(AlterSequenceOptionsStmt);
	List	   *owned_by = NIL;

	owned_by = lappend(owned_by, makeString(schema_name));
	owned_by = lappend(owned_by, makeString(dup(cxt.target_name->relname)));
	owned_by = lappend(owned_by, makeString(dup(column->colname)));
	alter->sequence = makeRangeVar(schema_name, seq_name, -1);
	alter->options = lappend(NIL, makeDefElem(pstrdup("owned_by"), reinterpret_cast<Node *>(owned_by)));
	cxt.after_statements = lappend(cxt.after_statements, alter);

	auto	   *literal = makeNode(A_Const);

	literal->val.type = T_String;
	literal->val.val.str = quote_qualified_identifier(schema_name, seq_name);
	literal->location = -1;

	auto	   *cast = makeNode(TypeCast);

	cast->arg = reinterpret_cast<Node *>(literal);
	cast->typeName = SystemTypeName("regclass");
	cast->location = -1;

	auto	   *call = makeNode(FuncCall);

	call->funcname = SystemFuncName("nextval");
	call->args = lappend(NIL, cast);
	call->location = -1;

	auto	   *def = makeNode(Constraint);

	def->contype = CONSTR_DEFAULT;
	def->location = -1;
	def->raw_expr = reinterpret_cast<Node *>(call);
	column->constraints = lappend(column->constraints, def);

	auto	   *not_null = makeNode(Constraint);

	not_null->contype = CONSTR_NOTNULL;
	not_null->location = -1;
	column->constraints = lappend(column->constraints, not_null);
}

void
null_conflict(const TableAnalysisContext &cxt, const ColumnDef *column, const Constraint *con)
{
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
					errmsg("conflicting NULL/NOT NULL declarations for column \"%s\" of table \"%s\"",
						   column->colname, cxt.target_name->relname),
					parser_errposition(cxt.parse_state, con->location)));
}

/* One column definition of CREATE TABLE or ALTER TABLE ADD COLUMN. */
void
transformColumnDefinition(TableAnalysisContext &cxt, ColumnDef *column)
{
	cxt.column_definitions = lappend(cxt.column_definitions, column);

	const Oid	serial_type = column->typeName != nullptr ? serial_base_type(column->typeName) : InvalidOid;

	if (OidIsValid(serial_type))
	{
		column->typeName->names = NIL;
		column->typeName->typeOid = serial_type;
		if (column->typeName->arrayBounds != NIL)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("array of serial is not implemented"),
							parser_errposition(cxt.parse_state, column->typeName->location)));
	}

	if (column->typeName != nullptr)
	{
		HeapTuple	type_row = typenameType(cxt.parse_state, column->typeName, nullptr);
		const auto *type = vq_row_fixed_part<FormData_vq_type>(type_row);

		if (column->collClause != nullptr)
		{
			(void) LookupCollation(cxt.parse_state, column->collClause->collname, column->collClause->location);
			if (!OidIsValid(type->typcollation))
				ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
								errmsg("collations are not supported by type %s",
									   format_type_be(HeapTupleGetOid(type_row))),
								parser_errposition(cxt.parse_state, column->collClause->location)));
		}
		ReleaseSysCache(type_row);
	}

	if (OidIsValid(serial_type))
		add_serial_sequence(cxt, column);

	transformConstraintAttrs(cxt, column->constraints);

	bool		saw_nullable = false;
	bool		saw_default = false;
	ListElement *cell;

	foreach(cell, column->constraints)
	{
		auto	   *con = static_cast<Constraint *>(lfirst(cell));

		switch (con->contype)
		{
			case CONSTR_NULL:
				if (saw_nullable && column->is_not_null)
					null_conflict(cxt, column, con);
				column->is_not_null = false;
				saw_nullable = true;
				break;
			case CONSTR_NOTNULL:
				if (saw_nullable && !column->is_not_null)
					null_conflict(cxt, column, con);
				column->is_not_null = true;
				saw_nullable = true;
				break;
			case CONSTR_DEFAULT:
				if (saw_default)
					ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
									errmsg("multiple default values specified for column \"%s\" of table \"%s\"",
										   column->colname, cxt.target_name->relname),
									parser_errposition(cxt.parse_state, con->location)));
				column->raw_default = con->raw_expr;
				saw_default = true;
				break;
			case CONSTR_CHECK:
				refuse_on_foreign_table(cxt, con);
				cxt.check_constraints = lappend(cxt.check_constraints, con);
				break;
			case CONSTR_PRIMARY:
			case CONSTR_UNIQUE:
				refuse_on_foreign_table(cxt, con);
				if (con->keys == NIL)
					con->keys = lappend(NIL, makeString(dup(column->colname)));
				cxt.index_constraints = lappend(cxt.index_constraints, con);
				break;
			case CONSTR_EXCLUSION:
				elog(ERROR, "column exclusion constraints are not supported");
				break;
			case CONSTR_FOREIGN:
				refuse_on_foreign_table(cxt, con);
				con->fk_attrs = lappend(NIL, makeString(dup(column->colname)));
				cxt.foreign_keys = lappend(cxt.foreign_keys, con);
				break;
			case CONSTR_ATTR_DEFERRABLE:
			case CONSTR_ATTR_NOT_DEFERRABLE:
			case CONSTR_ATTR_DEFERRED:
			case CONSTR_ATTR_IMMEDIATE:
				break;
			default:
				elog(ERROR, "unrecognized constraint type: %d", static_cast<int>(con->contype));
		}
	}

	if (column->fdwoptions != NIL)
	{
		auto	   *cmd = makeNode(AlterTableSubcommand);

		cmd->kind = AT_AlterColumnGenericOptions;
		cmd->name = dup(column->colname);
		cmd->definition = reinterpret_cast<Node *>(column->fdwoptions);

		auto	   *alter = makeNode(AlterTableStmt);

		alter->relation = cxt.target_name;
		alter->commands = lappend(NIL, cmd);
		alter->object_type = OBJECT_FOREIGN_TABLE;
		cxt.after_statements = lappend(cxt.after_statements, alter);
	}
}

/* A table constraint of CREATE TABLE or ALTER TABLE ADD CONSTRAINT. */
void
transformTableConstraint(TableAnalysisContext &cxt, Constraint *con)
{
	refuse_on_foreign_table(cxt, con);
	switch (con->contype)
	{
		case CONSTR_CHECK:
			cxt.check_constraints = lappend(cxt.check_constraints, con);
			break;
		case CONSTR_PRIMARY:
		case CONSTR_UNIQUE:
		case CONSTR_EXCLUSION:
			cxt.index_constraints = lappend(cxt.index_constraints, con);
			break;
		case CONSTR_FOREIGN:
			cxt.foreign_keys = lappend(cxt.foreign_keys, con);
			break;
		case CONSTR_NULL:
		case CONSTR_NOTNULL:
		case CONSTR_DEFAULT:
		case CONSTR_ATTR_DEFERRABLE:
		case CONSTR_ATTR_NOT_DEFERRABLE:
		case CONSTR_ATTR_DEFERRED:
		case CONSTR_ATTR_IMMEDIATE:
			elog(ERROR, "invalid context for constraint type %d", static_cast<int>(con->contype));
			break;
		default:
			elog(ERROR, "unrecognized constraint type: %d", static_cast<int>(con->contype));
	}
}

/* A column tree of the LIKE source mapped onto the new table, refusing whole-row references. */
Node *
map_like_expression(Node *expr, const int16 *attmap, int map_length, const char *what, const char *name,
					const char *source)
{
	bool		found_whole_row = false;
	Node	   *mapped = map_variable_attnos(expr, 1, 0, attmap, map_length, &found_whole_row);

	if (found_whole_row)
	{
		if (source != nullptr)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot convert whole-row table reference"),
							errdetail("Constraint \"%s\" contains a whole-row reference to table \"%s\".", name,
									  source)));
		else
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot convert whole-row table reference"),
							errdetail("%s \"%s\" contains a whole-row table reference.", what, name)));
	}
	return mapped;
}

/* The (schema, name) list of a catalog object. */
List *
qualified_name(Oid schema, const char *name)
{
	return lappend(lappend(NIL, makeString(get_namespace_name(schema))), makeString(pstrdup(name)));
}

List *
collation_name_list(Oid collation)
{
	HeapTuple	row = SearchSysCache(CollationByOid, ObjectIdGetDatum(collation));

	if (row == nullptr)
	{
		elog(ERROR, "cache lookup failed for collation %u", collation);
		__builtin_unreachable();
	}

	const auto *coll = vq_row_fixed_part<FormData_vq_collation>(row);
	List	   *out = qualified_name(coll->collnamespace, NameStr(coll->collname));

	ReleaseSysCache(row);
	return out;
}

/* The operator class's (schema, name), or NIL when it is the type's default for the method. */
List *
opclass_name_list(Oid opclass, Oid key_type, Oid am)
{
	HeapTuple	row = SearchSysCache(OperatorClassByOid, ObjectIdGetDatum(opclass));

	if (row == nullptr)
	{
		elog(ERROR, "cache lookup failed for opclass %u", opclass);
		__builtin_unreachable();
	}

	const auto *opc = vq_row_fixed_part<FormData_vq_opclass>(row);
	List	   *out = NIL;

	if (!opc->opcdefault || GetDefaultOpClass(key_type, am) != opclass)
		out = qualified_name(opc->opcnamespace, NameStr(opc->opcname));
	ReleaseSysCache(row);
	return out;
}

const Oid *
index_oid_vector(Relation index, int16 column)
{
	bool		isnull;
	const Datum value = SysCacheGetAttr(IndexByIndexOid, index->indexTuple, column, &isnull);

	if (isnull)
	{
		elog(ERROR, "null index column %d for index %u", column, RelationGetRelid(index));
		__builtin_unreachable();
	}
	return reinterpret_cast<const Oid *>(ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(DatumGetPointer(value))));
}

/* An index statement that rebuilds an existing index on the new table. */
IndexStmt *
generateClonedIndexStmt(TableAnalysisContext &cxt, Relation source, Relation index, const int16 *attmap,
						int map_length)
{
	const Oid	index_oid = RelationGetRelid(index);
	const FormData_vq_index *row = index->indexRow;
	const FormData_vq_am *am = index->accessMethod;
	auto	   *stmt = makeNode(IndexStmt);

	stmt->relation = cxt.target_name;
	stmt->accessMethod = pstrdup(NameStr(am->amname));
	if (OidIsValid(index->classRow->reltablespace))
		stmt->tableSpace = get_tablespace_name(index->classRow->reltablespace);

	HeapTuple	class_row = SearchSysCache(RelationByOid, ObjectIdGetDatum(index_oid));

	if (class_row == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", index_oid);
		__builtin_unreachable();
	}

	bool		isnull;
	const Datum options = SysCacheGetAttr(RelationByOid, class_row, Anum_vq_class_reloptions, &isnull);

	if (!isnull)
		stmt->options = untransformRelOptions(options);
	ReleaseSysCache(class_row);
	stmt->unique = row->indisunique;
	stmt->primary = row->indisprimary;

	if (row->indisunique || row->indisprimary || row->indisexclusion)
	{
		const Oid	constraint = get_index_constraint(index_oid);

		if (OidIsValid(constraint))
		{
			HeapTuple	con_row = SearchSysCache(ConstraintByOid, ObjectIdGetDatum(constraint));

			if (con_row == nullptr)
			{
				elog(ERROR, "cache lookup failed for constraint %u", constraint);
				__builtin_unreachable();
			}

			const auto *con = vq_row_fixed_part<FormData_vq_constraint>(con_row);

			stmt->isconstraint = true;
			stmt->deferrable = con->condeferrable;
			stmt->initdeferred = con->condeferred;
			ReleaseSysCache(con_row);
		}
	}

	IndexInfo  *info = BuildIndexInfo(index);
	const Oid  *classes = index_oid_vector(index, Anum_vq_index_indclass);
	const Oid  *collations = index_oid_vector(index, Anum_vq_index_indcollation);
	ListElement *next_expr = list_head(info->expressions);
	TupleDesc	source_desc = RelationGetDescr(source);

	for (int i = 0; i < info->numKeys; i++)
	{
		auto	   *elem = makeNode(IndexElem);
		const AttrNumber attnum = info->keyAttrs[i];
		Oid			key_type;

		if (attnum != 0)
		{
			const AttributeRecord *att = source_desc->attrs[attnum - 1];

			elem->name = pstrdup(att->attname);
			key_type = att->atttypid;
		}
		else
		{
			if (next_expr == nullptr)
				elog(ERROR, "too few entries in indexprs list");

			auto	   *expr = static_cast<Node *>(lfirst(next_expr));

			next_expr = lnext(next_expr);
			elem->expr = map_like_expression(expr, attmap, map_length, "Index",
											 RelationGetRelationName(index), nullptr);
			key_type = exprType(elem->expr);
		}
		elem->indexcolname = pstrdup(RelationGetDescr(index)->attrs[i]->attname);
		if (OidIsValid(collations[i]) && collations[i] != get_typcollation(key_type))
			elem->collation = collation_name_list(collations[i]);
		elem->opclass = opclass_name_list(classes[i], key_type, index->classRow->relam);
		if (am->canOrder)
		{
			const int16 option = index->indexOptions[i];

			if ((option & kIndexOptionDesc) != 0)
			{
				elem->ordering = SORTBY_DESC;
				if ((option & kIndexOptionNullsFirst) == 0)
					elem->nulls_ordering = SORTBY_NULLS_LAST;
			}
			else if ((option & kIndexOptionNullsFirst) != 0)
				elem->nulls_ordering = SORTBY_NULLS_FIRST;
		}
		stmt->indexParams = lappend(stmt->indexParams, elem);
	}

	if (info->predicate != NIL)
		stmt->whereClause = map_like_expression(reinterpret_cast<Node *>(make_ands_explicit(info->predicate)),
												attmap, map_length, "Index", RelationGetRelationName(index),
												nullptr);
	return stmt;
}

void
add_like_comment(TableAnalysisContext &cxt, SqlObjectType kind, const char *name, const char *comment)
{
	auto	   *stmt = makeNode(CommentOnStmt);

	stmt->object_type = kind;
	stmt->object_name = lappend(lappend(lappend(NIL, makeString(dup(cxt.target_name->schemaname))),
										makeString(dup(cxt.target_name->relname))),
								makeString(pstrdup(name)));
	stmt->comment = pstrdup(comment);
	cxt.after_statements = lappend(cxt.after_statements, stmt);
}

/* LIKE source: its columns, and by the options its defaults, storage, constraints, indexes, comments. */
void
transformTableLikeClause(TableAnalysisContext &cxt, TableLikeClause *like)
{
	if (cxt.is_foreign)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("LIKE is not supported for creating foreign tables"),
						parser_errposition(cxt.parse_state, like->relation->location)));

	ErrorPositionCallbackState pcb;

	setup_parser_errposition_callback(&pcb, cxt.parse_state, like->relation->location);

	Relation	source = relation_openrv(like->relation, AccessShareLock);
	const char	kind = source->classRow->relkind;

	if (kind != 'r' && kind != 'v' && kind != 'm' && kind != 'c' && kind != 'f')
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a table, view, materialized view, composite type, or foreign table",
							   like->relation->relname)));
	cancel_parser_errposition_callback(&pcb);

	if (kind == 'c')
	{
		const AclResult ok = vq_type_aclcheck(source->classRow->reltype, GetUserId(), ACL_USAGE);

		if (ok != ACLCHECK_OK)
			aclcheck_error(ok, VQ_PRIVKIND_TYPE, RelationGetRelationName(source));
	}
	else
	{
		const AclResult ok = vq_class_aclcheck(RelationGetRelid(source), GetUserId(), ACL_SELECT);

		if (ok != ACLCHECK_OK)
			aclcheck_error(ok, VQ_PRIVKIND_RELATION, RelationGetRelationName(source));
	}

	TupleDesc	desc = RelationGetDescr(source);
	TupleConstraints *constr = desc->constr;
	auto	   *attmap = palloc0_array<int16>(desc->natts > 0 ? desc->natts : 1);
	const Oid	source_oid = RelationGetRelid(source);
	const bool	comments = (like->options & CREATE_TABLE_LIKE_COMMENTS) != 0;

	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		if (att->attisdropped)
			continue;

		auto	   *def = makeNode(ColumnDef);

		def->colname = pstrdup(att->attname);
		def->typeName = makeTypeNameFromOid(att->atttypid, att->atttypmod);
		def->is_local = true;
		def->is_not_null = att->attnotnull;
		def->collOid = att->attcollation;
		cxt.column_definitions = lappend(cxt.column_definitions, def);
		attmap[i] = static_cast<int16>(list_length(cxt.column_definitions));

		if ((like->options & CREATE_TABLE_LIKE_DEFAULTS) != 0 && att->atthasdef && constr != nullptr)
		{
			for (int d = 0; d < constr->num_defval; d++)
				if (constr->defval[d].adnum == att->attnum)
					def->cooked_default = static_cast<Node *>(stringToNode(constr->defval[d].adbin));
		}
		if ((like->options & CREATE_TABLE_LIKE_STORAGE) != 0)
			def->storage = att->attstorage;
		if (comments)
		{
			char	   *text = GetComment(source_oid, relation_oid::vq_class, att->attnum);

			if (text != nullptr)
				add_like_comment(cxt, OBJECT_COLUMN, def->colname, text);
		}
	}

	if ((like->options & CREATE_TABLE_LIKE_CONSTRAINTS) != 0 && constr != nullptr)
	{
		for (int c = 0; c < constr->num_check; c++)
		{
			const CheckConstraintEntry &check = constr->check[c];
			Node	   *expr = map_like_expression(static_cast<Node *>(stringToNode(check.ccbin)), attmap,
												   desc->natts, nullptr, check.ccname,
												   RelationGetRelationName(source));
			auto	   *con = makeNode(Constraint);

			con->contype = CONSTR_CHECK;
			con->conname = pstrdup(check.ccname);
			con->location = -1;
			con->cooked_expr = nodeToString(expr);
			cxt.check_constraints = lappend(cxt.check_constraints, con);

			if (comments)
			{
				const Oid	con_oid = get_relation_constraint_oid(source_oid, check.ccname, false);
				char	   *text = GetComment(con_oid, relation_oid::vq_constraint, 0);

				if (text != nullptr)
					add_like_comment(cxt, OBJECT_CONSTRAINT, check.ccname, text);
			}
		}
	}

	if ((like->options & CREATE_TABLE_LIKE_INDEXES) != 0 && source->classRow->relhasindex)
	{
		List	   *indexes = RelationGetIndexList(source);
		ListElement *cell;

		foreach(cell, indexes)
		{
			const Oid	index_oid = lfirst_oid(cell);
			Relation	index = index_open(index_oid, AccessShareLock);
			IndexStmt  *stmt = generateClonedIndexStmt(cxt, source, index, attmap, desc->natts);

			if (comments)
				stmt->idxcomment = GetComment(index_oid, relation_oid::vq_class, 0);
			cxt.like_indexes = lappend(cxt.like_indexes, stmt);
			index_close(index, NoLock);
		}
	}

	relation_close(source, NoLock);
}

/* OF type: one column per live column of the composite type. */
void
transformOfType(TableAnalysisContext &cxt, TypeName *of_type)
{
	HeapTuple	type_row = typenameType(nullptr, of_type, nullptr);

	check_of_type(type_row);
	of_type->typeOid = HeapTupleGetOid(type_row);

	TupleDesc	desc = lookup_rowtype_tupdesc(of_type->typeOid, -1);

	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		if (att->attisdropped)
			continue;

		auto	   *def = makeNode(ColumnDef);

		def->colname = pstrdup(att->attname);
		def->typeName = makeTypeNameFromOid(att->atttypid, att->atttypmod);
		def->is_local = true;
		def->is_from_type = true;
		def->collOid = att->attcollation;
		cxt.column_definitions = lappend(cxt.column_definitions, def);
	}
	DecrTupleDescRefCount(desc);
	ReleaseSysCache(type_row);
}

ColumnDef *
find_column(const TableAnalysisContext &cxt, const char *name)
{
	ListElement *cell;

	foreach(cell, cxt.column_definitions)
	{
		auto	   *column = static_cast<ColumnDef *>(lfirst(cell));

		if (strcmp(column->colname, name) == 0)
			return column;
	}
	return nullptr;
}

bool
parent_has_column(TableAnalysisContext &cxt, const char *name)
{
	ListElement *cell;

	foreach(cell, cxt.parents)
	{
		auto	   *parent_name = static_cast<RangeVar *>(lfirst(cell));
		Relation	parent = heap_openrv(parent_name, AccessShareLock);
		bool		found = false;

		if (parent->classRow->relkind != 'r')
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("inherited relation \"%s\" is not a table", parent_name->relname)));

		TupleDesc	desc = RelationGetDescr(parent);

		for (int i = 0; i < desc->natts && !found; i++)
			found = !desc->attrs[i]->attisdropped && strcmp(desc->attrs[i]->attname, name) == 0;
		relation_close(parent, NoLock);
		if (found)
			return true;
	}
	return false;
}

/* ADD CONSTRAINT ... USING INDEX: the checks on the named index, then its columns become the keys. */
void
adopt_existing_index(TableAnalysisContext &cxt, Constraint *con, IndexStmt *index_stmt)
{
	Relation	heap = cxt.target_relation;
	const char *index_name = con->indexname;
	constexpr const char *kDetailA = "Cannot create a primary key or unique constraint using such an index.";

	const Oid	index_oid = get_relname_relid(index_name, RelationGetNamespace(heap));

	if (!OidIsValid(index_oid))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("index \"%s\" does not exist", index_name),
						parser_errposition(cxt.parse_state, con->location)));

	Relation	index = index_open(index_oid, AccessShareLock);
	const FormData_vq_index *row = index->indexRow;

	if (OidIsValid(get_index_constraint(index_oid)))
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("index \"%s\" is already associated with a constraint", index_name),
						parser_errposition(cxt.parse_state, con->location)));
	if (row->indrelid != RelationGetRelid(heap))
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("index \"%s\" does not belong to table \"%s\"", index_name,
							   RelationGetRelationName(heap)),
						parser_errposition(cxt.parse_state, con->location)));
	if (!row->indisvalid)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("index \"%s\" is not valid", index_name),
						parser_errposition(cxt.parse_state, con->location)));
	if (!row->indisunique)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a unique index", index_name),
						errdetail("%s", kDetailA), parser_errposition(cxt.parse_state, con->location)));
	if (RelationGetIndexExpressions(index) != NIL)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("index \"%s\" contains expressions", index_name),
						errdetail("%s", kDetailA), parser_errposition(cxt.parse_state, con->location)));
	if (RelationGetIndexPredicate(index) != NIL)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a partial index", index_name),
						errdetail("%s", kDetailA), parser_errposition(cxt.parse_state, con->location)));
	if (!row->indimmediate && !con->deferrable)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a deferrable index", index_name),
						errdetail("Cannot create a non-deferrable constraint using a deferrable index."),
						parser_errposition(cxt.parse_state, con->location)));
	if (index->classRow->relam != get_am_oid(kDefaultIndexMethod, false))
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("index \"%s\" is not a btree", index_name),
						parser_errposition(cxt.parse_state, con->location)));

	const Oid  *classes = index_oid_vector(index, Anum_vq_index_indclass);
	IndexInfo  *info = BuildIndexInfo(index);
	TupleDesc	heap_desc = RelationGetDescr(heap);

	for (int i = 0; i < info->numKeys; i++)
	{
		const AttrNumber attnum = info->keyAttrs[i];
		const AttributeRecord *att = attnum > 0 ? heap_desc->attrs[attnum - 1]
			: SystemAttributeDefinition(attnum, heap->classRow->relhasoids);
		const Oid	default_class = GetDefaultOpClass(att->atttypid, index->classRow->relam);

		if (classes[i] != default_class || index->indexOptions[i] != 0)
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("index \"%s\" does not have default sorting behavior", index_name),
							errdetail("%s", kDetailA), parser_errposition(cxt.parse_state, con->location)));
		con->keys = lappend(con->keys, makeString(pstrdup(att->attname)));
	}
	index_close(index, NoLock);
	index_stmt->indexOid = index_oid;
}

/* One PRIMARY KEY, UNIQUE or EXCLUDE constraint as an index statement. */
IndexStmt *
transformIndexConstraint(TableAnalysisContext &cxt, Constraint *con)
{
	auto	   *index = makeNode(IndexStmt);

	index->unique = con->contype != CONSTR_EXCLUSION;
	if (con->contype == CONSTR_PRIMARY)
	{
		if (cxt.primary_key_index != nullptr)
			ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
							errmsg("multiple primary keys for table \"%s\" are not allowed",
								   cxt.target_name->relname),
							parser_errposition(cxt.parse_state, con->location)));
		cxt.primary_key_index = index;
		index->primary = true;
	}
	index->isconstraint = true;
	index->deferrable = con->deferrable;
	index->initdeferred = con->initdeferred;
	index->idxname = dup(con->conname);
	index->relation = cxt.target_name;
	index->accessMethod = pstrdup(con->access_method != nullptr ? con->access_method : kDefaultIndexMethod);
	index->options = con->options;
	index->tableSpace = dup(con->indexspace);
	index->whereClause = con->where_clause;

	if (con->indexname != nullptr)
	{
		if (!cxt.is_alter)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot use an existing index in CREATE TABLE"),
							parser_errposition(cxt.parse_state, con->location)));
		adopt_existing_index(cxt, con, index);
	}

	if (con->contype == CONSTR_EXCLUSION)
	{
		ListElement *cell;

		foreach(cell, con->exclusions)
		{
			auto	   *pair = static_cast<List *>(lfirst(cell));

			index->indexParams = lappend(index->indexParams, list_nth(pair, 0));
			index->excludeOpNames = lappend(index->excludeOpNames, list_nth(pair, 1));
		}
		return index;
	}

	ListElement *cell;

	foreach(cell, con->keys)
	{
		const char *key = strVal(lfirst(cell));
		ColumnDef  *column = find_column(cxt, key);
		bool		found = column != nullptr;

		if (column != nullptr)
		{
			if (con->contype == CONSTR_PRIMARY)
				column->is_not_null = true;
		}
		else if (SystemAttributeByName(key, cxt.has_oids) != nullptr)
			found = true;
		else
			found = parent_has_column(cxt, key);

		if (!found && !cxt.is_alter)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
							errmsg("column \"%s\" named in key does not exist", key),
							parser_errposition(cxt.parse_state, con->location)));

		ListElement *seen;

		foreach(seen, index->indexParams)
		{
			auto	   *elem = static_cast<IndexElem *>(lfirst(seen));

			if (elem->name != nullptr && strcmp(elem->name, key) == 0)
				ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
								errmsg(con->contype == CONSTR_PRIMARY
									   ? "column \"%s\" appears twice in primary key constraint"
									   : "column \"%s\" appears twice in unique constraint",
									   key),
								parser_errposition(cxt.parse_state, con->location)));
		}

		auto	   *elem = makeNode(IndexElem);

		elem->name = pstrdup(key);
		index->indexParams = lappend(index->indexParams, elem);
	}
	return index;
}

bool
same_index(const IndexStmt *a, const IndexStmt *b)
{
	return equal(a->indexParams, b->indexParams) && equal(a->whereClause, b->whereClause) &&
		equal(a->excludeOpNames, b->excludeOpNames) && strcmp(a->accessMethod, b->accessMethod) == 0 &&
		a->deferrable == b->deferrable && a->initdeferred == b->initdeferred;
}

/* The index statements of the constraints and LIKE clauses, the primary key first, equal ones merged. */
void
transformIndexConstraints(TableAnalysisContext &cxt)
{
	List	   *indexes = NIL;
	ListElement *cell;

	foreach(cell, cxt.index_constraints)
		indexes = lappend(indexes, transformIndexConstraint(cxt, static_cast<Constraint *>(lfirst(cell))));

	foreach(cell, cxt.like_indexes)
	{
		auto	   *index = static_cast<IndexStmt *>(lfirst(cell));

		if (index->primary)
		{
			if (cxt.primary_key_index != nullptr)
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("multiple primary keys for table \"%s\" are not allowed",
									   cxt.target_name->relname)));
			cxt.primary_key_index = index;
		}
		indexes = lappend(indexes, index);
	}

	List	   *result = NIL;

	if (cxt.primary_key_index != nullptr)
		result = lappend(result, cxt.primary_key_index);

	foreach(cell, indexes)
	{
		auto	   *index = static_cast<IndexStmt *>(lfirst(cell));

		if (index == cxt.primary_key_index)
			continue;

		bool		merged = false;
		ListElement *prior;

		foreach(prior, result)
		{
			auto	   *earlier = static_cast<IndexStmt *>(lfirst(prior));

			if (same_index(earlier, index))
			{
				earlier->unique |= index->unique;
				if (earlier->idxname == nullptr)
					earlier->idxname = index->idxname;
				merged = true;
				break;
			}
		}
		if (!merged)
			result = lappend(result, index);
	}
	cxt.after_statements = list_concat(cxt.after_statements, result);
}

/* Foreign keys known to hold: nothing to check at creation. */
void
mark_foreign_keys_valid(const TableAnalysisContext &cxt)
{
	ListElement *cell;

	foreach(cell, cxt.foreign_keys)
	{
		auto	   *con = static_cast<Constraint *>(lfirst(cell));

		con->skip_validation = true;
		con->initially_valid = true;
	}
}

AlterTableSubcommand *
subcommand(AlterTableSubcommandKind kind, Node *definition)
{
	auto	   *cmd = makeNode(AlterTableSubcommand);

	cmd->kind = kind;
	cmd->definition = definition;
	return cmd;
}

/* The element's schema agrees with the schema being created (and is set when missing). */
void
setSchemaName(const char *context_schema, char **schema)
{
	if (*schema == nullptr)
		*schema = pstrdup(context_schema);
	else if (strcmp(context_schema, *schema) != 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_SCHEMA_DEFINITION),
						errmsg("CREATE specifies a schema (%s) different from the one being created (%s)", *schema,
							   context_schema)));
}

}							/* namespace */

List *
transformCreateStmt(CreateStmt *original, const char *queryString)
{
	auto	   *stmt = static_cast<CreateStmt *>(copyObject(original));
	Oid			existing = InvalidOid;
	const Oid	schema = RangeVarGetAndCheckCreationNamespace(stmt->relation, NoLock, &existing);

	if (stmt->if_not_exists && OidIsValid(existing))
	{
		ereport(NOTICE, (errcode(ERRCODE_DUPLICATE_TABLE),
						 errmsg("relation \"%s\" already exists, skipping", stmt->relation->relname)));
		return NIL;
	}
	if (stmt->relation->schemaname == nullptr && stmt->relation->relpersistence != 't')
		stmt->relation->schemaname = get_namespace_name(schema);

	const bool	is_foreign = IsA(stmt, CreateForeignTableStmt);
	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = queryString;

	TableAnalysisContext cxt = new_context(pstate, is_foreign ? "CREATE FOREIGN TABLE" : "CREATE TABLE",
										   stmt->relation, is_foreign, false);

	cxt.parents = stmt->inhRelations;
	cxt.has_oids = interpretOidsOption(stmt->options, true);

	if (stmt->ofTypename != nullptr)
		transformOfType(cxt, stmt->ofTypename);

	ListElement *cell;

	foreach(cell, stmt->tableElts)
	{
		auto	   *element = static_cast<Node *>(lfirst(cell));

		if (IsA(element, ColumnDef))
			transformColumnDefinition(cxt, reinterpret_cast<ColumnDef *>(element));
		else if (IsA(element, Constraint))
			transformTableConstraint(cxt, reinterpret_cast<Constraint *>(element));
		else if (IsA(element, TableLikeClause))
			transformTableLikeClause(cxt, reinterpret_cast<TableLikeClause *>(element));
		else
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(element)));
	}

	List	   *set_aside = cxt.after_statements;

	cxt.after_statements = NIL;
	transformIndexConstraints(cxt);

	if (cxt.foreign_keys != NIL)
	{
		mark_foreign_keys_valid(cxt);

		auto	   *alter = makeNode(AlterTableStmt);

		alter->relation = cxt.target_name;
		alter->object_type = OBJECT_TABLE;
		foreach(cell, cxt.foreign_keys)
			alter->commands = lappend(alter->commands,
									  subcommand(AT_ProcessedConstraint, static_cast<Node *>(lfirst(cell))));
		cxt.after_statements = lappend(cxt.after_statements, alter);
	}

	stmt->tableElts = cxt.column_definitions;
	stmt->constraints = cxt.check_constraints;

	List	   *result = lappend(cxt.before_statements, stmt);

	result = list_concat(result, cxt.after_statements);
	result = list_concat(result, set_aside);
	free_parsestate(pstate);
	return result;
}

IndexStmt *
transformIndexStmt(Oid relid, IndexStmt *original, const char *queryString)
{
	auto	   *stmt = static_cast<IndexStmt *>(copyObject(original));
	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = queryString;

	Relation	rel = relation_open(relid, NoLock);
	RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, rel, nullptr, false, true);

	addRTEtoQuery(pstate, rte, false, true, true);

	if (stmt->whereClause != nullptr)
	{
		stmt->whereClause = transformWhereClause(pstate, stmt->whereClause, PARSE_EXPR_INDEX_PREDICATE, "WHERE");
		assign_expr_collations(pstate, stmt->whereClause);
	}

	ListElement *cell;

	foreach(cell, stmt->indexParams)
	{
		auto	   *elem = static_cast<IndexElem *>(lfirst(cell));

		if (elem->expr == nullptr)
			continue;
		if (elem->indexcolname == nullptr)
			elem->indexcolname = FigureIndexColname(elem->expr);
		elem->expr = transformExpr(pstate, elem->expr, PARSE_EXPR_INDEX_EXPRESSION);
		assign_expr_collations(pstate, elem->expr);
		if (expression_returns_set(elem->expr))
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("index expression cannot return a set"),
							parser_errposition(pstate, exprLocation(elem->expr))));
	}

	if (list_length(pstate->range_table) != 1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("index expressions and predicates can refer only to the table being indexed")));

	free_parsestate(pstate);
	relation_close(rel, NoLock);
	return stmt;
}

List *
transformAlterTableStmt(Oid relid, AlterTableStmt *original, const char *queryString)
{
	auto	   *stmt = static_cast<AlterTableStmt *>(copyObject(original));
	Relation	rel = relation_open(relid, NoLock);
	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = queryString;

	const bool	is_foreign = stmt->object_type == OBJECT_FOREIGN_TABLE;
	TableAnalysisContext cxt = new_context(pstate, is_foreign ? "ALTER FOREIGN TABLE" : "ALTER TABLE",
										   stmt->relation, is_foreign, true);

	cxt.target_relation = rel;

	bool		keys_need_no_check = true;
	List	   *commands = NIL;
	ListElement *cell;

	foreach(cell, stmt->commands)
	{
		auto	   *cmd = static_cast<AlterTableSubcommand *>(lfirst(cell));

		switch (cmd->kind)
		{
			case AT_AddColumn:
			case AT_AddColumnToView:
			{
				auto	   *column = reinterpret_cast<ColumnDef *>(cmd->definition);

				transformColumnDefinition(cxt, column);
				if (column->raw_default != nullptr)
					keys_need_no_check = false;
				column->constraints = NIL;
				commands = lappend(commands, cmd);
				break;
			}
			case AT_AddConstraint:
				if (cmd->definition == nullptr || !IsA(cmd->definition, Constraint))
					elog(ERROR, "unrecognized node type: %d",
						 cmd->definition == nullptr ? 0 : static_cast<int>(nodeTag(cmd->definition)));
				transformTableConstraint(cxt, reinterpret_cast<Constraint *>(cmd->definition));
				if (reinterpret_cast<Constraint *>(cmd->definition)->contype == CONSTR_FOREIGN)
					keys_need_no_check = false;
				break;
			case AT_ProcessedConstraint:
				cmd->kind = AT_AddConstraint;
				commands = lappend(commands, cmd);
				break;
			default:
				commands = lappend(commands, cmd);
				break;
		}
	}

	List	   *set_aside = cxt.after_statements;

	cxt.after_statements = NIL;
	transformIndexConstraints(cxt);
	if (keys_need_no_check)
		mark_foreign_keys_valid(cxt);

	foreach(cell, cxt.after_statements)
	{
		IndexStmt  *index = transformIndexStmt(relid, static_cast<IndexStmt *>(lfirst(cell)), queryString);

		commands = lappend(commands, subcommand(OidIsValid(index->indexOid) ? AT_AddIndexConstraint : AT_AddIndex,
												reinterpret_cast<Node *>(index)));
	}
	cxt.after_statements = NIL;
	foreach(cell, cxt.check_constraints)
		commands = lappend(commands, subcommand(AT_AddConstraint, static_cast<Node *>(lfirst(cell))));
	foreach(cell, cxt.foreign_keys)
		commands = lappend(commands, subcommand(AT_AddConstraint, static_cast<Node *>(lfirst(cell))));

	relation_close(rel, NoLock);
	stmt->commands = commands;
	free_parsestate(pstate);

	List	   *result = lappend(cxt.before_statements, stmt);

	return list_concat(result, set_aside);
}

List *
transformCreateSchemaStmt(CreateSchemaStmt *stmt)
{
	List	   *groups[6] = {NIL, NIL, NIL, NIL, NIL, NIL};
	const char *schema = stmt->schema_name;
	ListElement *cell;

	foreach(cell, stmt->elements)
	{
		auto	   *element = static_cast<Node *>(lfirst(cell));
		int			group;

		switch (nodeTag(element))
		{
			case T_CreateSequenceDefStmt:
				setSchemaName(schema, &reinterpret_cast<CreateSequenceDefStmt *>(element)->sequence->schemaname);
				group = 0;
				break;
			case T_CreateStmt:
				setSchemaName(schema, &reinterpret_cast<CreateStmt *>(element)->relation->schemaname);
				group = 1;
				break;
			case T_CreateViewDefStmt:
				setSchemaName(schema, &reinterpret_cast<CreateViewDefStmt *>(element)->view->schemaname);
				group = 2;
				break;
			case T_IndexStmt:
				setSchemaName(schema, &reinterpret_cast<IndexStmt *>(element)->relation->schemaname);
				group = 3;
				break;
			case T_CreateTriggerDefStmt:
				setSchemaName(schema, &reinterpret_cast<CreateTriggerDefStmt *>(element)->relation->schemaname);
				group = 4;
				break;
			case T_GrantStmt:
				group = 5;
				break;
			default:
				elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(element)));
				__builtin_unreachable();
		}
		groups[group] = lappend(groups[group], element);
	}

	List	   *result = NIL;

	for (List *group : groups)
		result = list_concat(result, group);
	return result;
}

namespace
{

/* Whether a query's WITH list refers to the range-table entry (one level below the query). */
bool
with_refers_to(const Query *query, int rt_index)
{
	return query->cteList != NIL &&
		rangeTableEntry_used(reinterpret_cast<Node *>(query->cteList), rt_index, 1);
}

void
refuse_set_operation(const Query *query)
{
	if (query->setOperations != nullptr)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));
}

void
rule_error(const char *message)
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg_internal("%s", message)));
}

}							/* namespace */

void
transformRuleStmt(RuleStmt *stmt, const char *queryString, List **actions, Node **whereClause)
{
	Relation	rel = heap_openrv(stmt->relation, AccessExclusiveLock);

	if (rel->classRow->relkind == 'm')
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("rules on materialized views are not supported")));

	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = queryString;

	RangeTblEntry *old_rte = addRangeTableEntryForRelation(pstate, rel, makeAlias("old", NIL), false, false);
	RangeTblEntry *new_rte = addRangeTableEntryForRelation(pstate, rel, makeAlias("new", NIL), false, false);

	old_rte->requiredPerms = 0;
	new_rte->requiredPerms = 0;
	switch (stmt->event)
	{
		case CMD_SELECT:
		case CMD_DELETE:
			addRTEtoQuery(pstate, old_rte, false, true, true);
			break;
		case CMD_INSERT:
			addRTEtoQuery(pstate, new_rte, false, true, true);
			break;
		case CMD_UPDATE:
			addRTEtoQuery(pstate, old_rte, false, true, true);
			addRTEtoQuery(pstate, new_rte, false, true, true);
			break;
		default:
			elog(ERROR, "unrecognized event type: %d", static_cast<int>(stmt->event));
	}

	*whereClause = transformWhereClause(pstate, static_cast<Node *>(copyObject(stmt->where_clause)),
										PARSE_EXPR_WHERE, "WHERE");
	assign_expr_collations(pstate, *whereClause);
	if (list_length(pstate->range_table) != 2)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("rule WHERE condition cannot contain references to other relations")));

	*actions = NIL;
	if (stmt->actions == NIL)
	{
		auto	   *nothing = makeNode(Query);

		nothing->commandType = CMD_NOTHING;
		nothing->rtable = pstate->range_table;
		nothing->jointree = makeFromExpr(NIL, nullptr);
		*actions = lappend(NIL, nothing);
	}
	else
	{
		ListElement *cell;

		foreach(cell, stmt->actions)
		{
			ParseState *sub = make_parsestate(nullptr);

			sub->source_text = queryString;

			RangeTblEntry *sub_old = addRangeTableEntryForRelation(sub, rel, makeAlias("old", NIL), false, false);
			RangeTblEntry *sub_new = addRangeTableEntryForRelation(sub, rel, makeAlias("new", NIL), false, false);

			sub_old->requiredPerms = 0;
			sub_new->requiredPerms = 0;
			addRTEtoQuery(sub, sub_old, false, true, false);
			addRTEtoQuery(sub, sub_new, false, true, false);

			Query	   *top = transformStmt(sub, static_cast<Node *>(copyObject(lfirst(cell))));

			if (*whereClause != nullptr && top->commandType == CMD_UTILITY)
				rule_error("rules with WHERE conditions can only have SELECT, INSERT, UPDATE, or DELETE actions");

			Query	   *query = getInsertSelectQuery(top, nullptr);

			if (query != top && *whereClause != nullptr)
				refuse_set_operation(query);

			const bool	uses_old = rangeTableEntry_used(reinterpret_cast<Node *>(query), 1, 0) ||
				rangeTableEntry_used(*whereClause, 1, 0);
			const bool	uses_new = rangeTableEntry_used(reinterpret_cast<Node *>(query), 2, 0) ||
				rangeTableEntry_used(*whereClause, 2, 0);

			switch (stmt->event)
			{
				case CMD_SELECT:
					if (uses_old)
						rule_error("ON SELECT rule cannot use OLD");
					if (uses_new)
						rule_error("ON SELECT rule cannot use NEW");
					break;
				case CMD_INSERT:
					if (uses_old)
						rule_error("ON INSERT rule cannot use OLD");
					break;
				case CMD_DELETE:
					if (uses_new)
						rule_error("ON DELETE rule cannot use NEW");
					break;
				default:
					break;
			}

			if (with_refers_to(top, 1) || with_refers_to(query, 1))
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot refer to OLD within WITH query")));
			if (with_refers_to(top, 2) || with_refers_to(query, 2))
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot refer to NEW within WITH query")));

			if (uses_old || (uses_new && stmt->event == CMD_UPDATE))
			{
				refuse_set_operation(query);

				/* The action reads the rule's relation once, through OLD. */
				auto	   *ref = makeNode(RangeTblRef);

				ref->rtindex = 1;
				query->jointree->fromlist = lappend(query->jointree->fromlist, ref);
			}
			*actions = lappend(*actions, top);
			free_parsestate(sub);
		}
	}

	free_parsestate(pstate);
	relation_close(rel, NoLock);
}
