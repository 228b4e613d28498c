/*
 * parsenodes.h
 *	  The analysed query and its clauses (Query, RangeTblEntry,
 *	  SortGroupClause, WindowClause, RowMarkClause, CommonTableExpr,
 *	  SetOperationStmt), the raw parse nodes of the grammar (tags 900 to
 *	  934) and every statement kind (702 to 794).
 *
 * The records are generated from nodes/nodekinds.decl (parsenodes.gen.h);
 * this header holds the codes and bit sets their fields take.  Numbers that
 * reach the catalogs through the node text form never change.
 */
#ifndef VQ_PARSENODES_H
#define VQ_PARSENODES_H

#include "nodes/primnodes.h"

/* Query.querySource: where a query came from. */
enum QuerySource : int32
{
	QSRC_ORIGINAL = 0,			/* the statement as submitted */
	QSRC_PARSER = 1,			/* made by the parser */
	QSRC_INSTEAD_RULE = 2,		/* action of an unconditional INSTEAD rule */
	QSRC_QUAL_INSTEAD_RULE = 3, /* action of a conditional INSTEAD rule */
	QSRC_NON_INSTEAD_RULE = 4,	/* action of an ALSO rule */
};

/* RangeTblEntry.rtekind. */
enum RTEKind : int32
{
	RTE_RELATION = 0,
	RTE_SUBQUERY = 1,
	RTE_JOIN = 2,
	RTE_FUNCTION = 3,
	RTE_VALUES = 4,
	RTE_CTE = 5,
};

/* SelectStmt.op and SetOperationStmt.op. */
enum SetOperation : int32
{
	SETOP_NONE = 0,
	SETOP_UNION = 1,
	SETOP_INTERSECT = 2,
	SETOP_EXCEPT = 3,
};

/* LockingClause.strength and RowMarkClause.strength. */
enum LockClauseStrength : int32
{
	LCS_FORKEYSHARE = 0,
	LCS_FORSHARE = 1,
	LCS_FORNOKEYUPDATE = 2,
	LCS_FORUPDATE = 3,
};

/* SortBy.sortby_dir and IndexElem.ordering. */
enum SortByDir : int32
{
	SORTBY_DEFAULT = 0,
	SORTBY_ASC = 1,
	SORTBY_DESC = 2,
	SORTBY_USING = 3,			/* not allowed for index columns */
};

/* SortBy.sortby_nulls and IndexElem.nulls_ordering. */
enum SortByNulls : int32
{
	SORTBY_NULLS_DEFAULT = 0,
	SORTBY_NULLS_FIRST = 1,
	SORTBY_NULLS_LAST = 2,
};

/* DefElem.defaction: the action of an OPTIONS (ADD/SET/DROP ...) item. */
enum DefElemAction : int32
{
	DEFELEM_UNSPEC = 0,
	DEFELEM_SET = 1,
	DEFELEM_ADD = 2,
	DEFELEM_DROP = 3,
};

/* A_Expr.kind. */
enum A_Expr_Kind : int32
{
	AEXPR_OP = 0,
	AEXPR_AND = 1,
	AEXPR_OR = 2,
	AEXPR_NOT = 3,
	AEXPR_OP_ANY = 4,
	AEXPR_OP_ALL = 5,
	AEXPR_DISTINCT = 6,
	AEXPR_NULLIF = 7,
	AEXPR_OF = 8,
	AEXPR_IN = 9,
};

/* Constraint.contype. */
enum ConstrType : int32
{
	CONSTR_NULL = 0,
	CONSTR_NOTNULL = 1,
	CONSTR_DEFAULT = 2,
	CONSTR_CHECK = 3,
	CONSTR_PRIMARY = 4,
	CONSTR_UNIQUE = 5,
	CONSTR_EXCLUSION = 6,
	CONSTR_FOREIGN = 7,
	CONSTR_ATTR_DEFERRABLE = 8,
	CONSTR_ATTR_NOT_DEFERRABLE = 9,
	CONSTR_ATTR_DEFERRED = 10,
	CONSTR_ATTR_IMMEDIATE = 11,
};

/* The object-type code shared by the statement kinds. */
enum SqlObjectType : int32
{
	OBJECT_AGGREGATE = 0,
	OBJECT_ATTRIBUTE = 1,		/* attribute of a composite type */
	OBJECT_CAST = 2,
	OBJECT_COLUMN = 3,
	OBJECT_CONSTRAINT = 4,
	OBJECT_COLLATION = 5,
	OBJECT_CONVERSION = 6,
	OBJECT_DATABASE = 7,
	OBJECT_DOMAIN = 8,
	OBJECT_EVENT_TRIGGER = 9,
	OBJECT_EXTENSION = 10,
	OBJECT_FDW = 11,
	OBJECT_FOREIGN_SERVER = 12,
	OBJECT_FOREIGN_TABLE = 13,
	OBJECT_FUNCTION = 14,
	OBJECT_INDEX = 15,
	OBJECT_LANGUAGE = 16,
	OBJECT_LARGEOBJECT = 17,
	OBJECT_MATVIEW = 18,
	OBJECT_OPCLASS = 19,
	OBJECT_OPERATOR = 20,
	OBJECT_OPFAMILY = 21,
	OBJECT_ROLE = 22,
	OBJECT_RULE = 23,
	OBJECT_SCHEMA = 24,
	OBJECT_SEQUENCE = 25,
	OBJECT_TABLE = 26,
	OBJECT_TABLESPACE = 27,
	OBJECT_TRIGGER = 28,
	OBJECT_TSCONFIGURATION = 29,
	OBJECT_TSDICTIONARY = 30,
	OBJECT_TSPARSER = 31,
	OBJECT_TSTEMPLATE = 32,
	OBJECT_TYPE = 33,
	OBJECT_VIEW = 34,
};

/* The drop behaviour of DROP, REVOKE, ALTER TABLE ... DROP and kin. */
enum DropBehavior : int32
{
	DROP_RESTRICT = 0,
	DROP_CASCADE = 1,
};

/* AlterTableSubcommand.kind, as ALTER TABLE's execution defines it. */
enum AlterTableSubcommandKind : int32
{
	AT_AddColumn = 0,
	AT_AddColumnRecurse = 1,
	AT_AddColumnToView = 2,
	AT_ColumnDefault = 3,
	AT_DropNotNull = 4,
	AT_SetNotNull = 5,
	AT_SetStatistics = 6,
	AT_SetOptions = 7,
	AT_ResetOptions = 8,
	AT_SetStorage = 9,
	AT_DropColumn = 10,
	AT_DropColumnRecurse = 11,
	AT_AddIndex = 12,
	AT_ReAddIndex = 13,
	AT_AddConstraint = 14,
	AT_AddConstraintRecurse = 15,
	AT_ReAddConstraint = 16,
	AT_ValidateConstraint = 17,
	AT_ValidateConstraintRecurse = 18,
	AT_ProcessedConstraint = 19,	/* never accepted by ALTER TABLE */
	AT_AddIndexConstraint = 20,
	AT_DropConstraint = 21,
	AT_DropConstraintRecurse = 22,
	AT_AlterColumnType = 23,
	AT_AlterColumnGenericOptions = 24,
	AT_ChangeOwner = 25,
	AT_ClusterOn = 26,
	AT_DropCluster = 27,
	AT_AddOids = 28,
	AT_AddOidsRecurse = 29,
	AT_DropOids = 30,
	AT_SetTableSpace = 31,
	AT_SetRelOptions = 32,
	AT_ResetRelOptions = 33,
	AT_ReplaceRelOptions = 34,
	AT_EnableTrig = 35,
	AT_EnableAlwaysTrig = 36,
	AT_EnableReplicaTrig = 37,
	AT_DisableTrig = 38,
	AT_EnableTrigAll = 39,
	AT_DisableTrigAll = 40,
	AT_EnableTrigUser = 41,
	AT_DisableTrigUser = 42,
	AT_EnableRule = 43,
	AT_EnableAlwaysRule = 44,
	AT_EnableReplicaRule = 45,
	AT_DisableRule = 46,
	AT_AddInherit = 47,
	AT_DropInherit = 48,
	AT_AddOf = 49,
	AT_DropOf = 50,
	AT_GenericOptions = 51,
};

/* GrantStmt.targtype. */
enum GrantTargetType : int32
{
	ACL_TARGET_OBJECT = 0,		/* the listed objects */
	ACL_TARGET_ALL_IN_SCHEMA = 1,	/* all objects of the kind in the schemas */
	ACL_TARGET_DEFAULTS = 2,	/* only inside ALTER DEFAULT PRIVILEGES */
};

/* GrantStmt.objtype. */
enum AclObjectType : int32
{
	ACL_OBJECT_COLUMN = 0,
	ACL_OBJECT_RELATION = 1,
	ACL_OBJECT_SEQUENCE = 2,
	ACL_OBJECT_DATABASE = 3,
	ACL_OBJECT_DOMAIN = 4,
	ACL_OBJECT_FDW = 5,
	ACL_OBJECT_FOREIGN_SERVER = 6,
	ACL_OBJECT_FUNCTION = 7,
	ACL_OBJECT_LANGUAGE = 8,
	ACL_OBJECT_LARGEOBJECT = 9,
	ACL_OBJECT_NAMESPACE = 10,
	ACL_OBJECT_TABLESPACE = 11,
	ACL_OBJECT_TYPE = 12,
};

/* FetchMoveStmt.direction; FETCH_ALL is the count of FETCH ALL. */
enum FetchDirection : int32
{
	FETCH_FORWARD = 0,
	FETCH_BACKWARD = 1,
	FETCH_ABSOLUTE = 2,
	FETCH_RELATIVE = 3,
};
#define FETCH_ALL 2147483647

/* FunctionParameterDef.mode: a character code. */
enum FunctionParameterMode : int32
{
	FUNC_PARAM_IN = 'i',
	FUNC_PARAM_OUT = 'o',
	FUNC_PARAM_INOUT = 'b',
	FUNC_PARAM_VARIADIC = 'v',
	FUNC_PARAM_TABLE = 't',		/* a column of RETURNS TABLE */
};

/* OperatorClassMember.kind. */
enum OpclassItemKind : int32
{
	OPCLASS_ITEM_OPERATOR = 1,
	OPCLASS_ITEM_FUNCTION = 2,
	OPCLASS_ITEM_STORAGETYPE = 3,
};

/* CreateRoleDefStmt.statement_kind. */
enum RoleStmtType : int32
{
	ROLESTMT_ROLE = 0,
	ROLESTMT_USER = 1,
	ROLESTMT_GROUP = 2,
};

/* TransactionControlStmt.kind. */
enum TransactionStmtKind : int32
{
	TRANS_STMT_BEGIN = 0,
	TRANS_STMT_START = 1,
	TRANS_STMT_COMMIT = 2,
	TRANS_STMT_ROLLBACK = 3,
	TRANS_STMT_SAVEPOINT = 4,
	TRANS_STMT_RELEASE = 5,
	TRANS_STMT_ROLLBACK_TO = 6,
	TRANS_STMT_PREPARE = 7,
	TRANS_STMT_COMMIT_PREPARED = 8,
	TRANS_STMT_ROLLBACK_PREPARED = 9,
};

/* SetVariableStmt.kind. */
enum VariableSetKind : int32
{
	VAR_SET_VALUE = 0,
	VAR_SET_DEFAULT = 1,
	VAR_SET_CURRENT = 2,		/* SET ... FROM CURRENT */
	VAR_SET_MULTI = 3,			/* SET TRANSACTION and kin */
	VAR_RESET = 4,
	VAR_RESET_ALL = 5,
};

/* DiscardStateStmt.target. */
enum DiscardMode : int32
{
	DISCARD_ALL = 0,
	DISCARD_PLANS = 1,
	DISCARD_TEMP = 2,
};

/* Bits of WindowDef.frameOptions and WindowClause.frameOptions. */
#define FRAMEOPTION_NONDEFAULT 0x00001
#define FRAMEOPTION_RANGE 0x00002
#define FRAMEOPTION_ROWS 0x00004
#define FRAMEOPTION_BETWEEN 0x00008
#define FRAMEOPTION_START_UNBOUNDED_PRECEDING 0x00010
#define FRAMEOPTION_END_UNBOUNDED_PRECEDING 0x00020
#define FRAMEOPTION_START_UNBOUNDED_FOLLOWING 0x00040
#define FRAMEOPTION_END_UNBOUNDED_FOLLOWING 0x00080
#define FRAMEOPTION_START_CURRENT_ROW 0x00100
#define FRAMEOPTION_END_CURRENT_ROW 0x00200
#define FRAMEOPTION_START_VALUE_PRECEDING 0x00400
#define FRAMEOPTION_END_VALUE_PRECEDING 0x00800
#define FRAMEOPTION_START_VALUE_FOLLOWING 0x01000
#define FRAMEOPTION_END_VALUE_FOLLOWING 0x02000
#define FRAMEOPTION_DEFAULTS \
	(FRAMEOPTION_RANGE | FRAMEOPTION_START_UNBOUNDED_PRECEDING | FRAMEOPTION_END_CURRENT_ROW)

/* Bits of DeclareCursorStmt.options; 0x40 and 0x80 belong to the plan cache. */
#define CURSOR_OPT_BINARY 0x0001
#define CURSOR_OPT_SCROLL 0x0002
#define CURSOR_OPT_NO_SCROLL 0x0004
#define CURSOR_OPT_INSENSITIVE 0x0008
#define CURSOR_OPT_HOLD 0x0010
#define CURSOR_OPT_FAST_PLAN 0x0020

/* Bits of TableLikeClause.options. */
#define CREATE_TABLE_LIKE_DEFAULTS 0x0001
#define CREATE_TABLE_LIKE_CONSTRAINTS 0x0002
#define CREATE_TABLE_LIKE_INDEXES 0x0004
#define CREATE_TABLE_LIKE_STORAGE 0x0008
#define CREATE_TABLE_LIKE_COMMENTS 0x0010
#define CREATE_TABLE_LIKE_ALL 0x7FFFFFFF

/* Bits of VacuumAnalyzeStmt.option_bits. */
#define VACOPT_VACUUM 0x0001
#define VACOPT_ANALYZE 0x0002
#define VACOPT_VERBOSE 0x0004
#define VACOPT_FREEZE 0x0008
#define VACOPT_FULL 0x0010
#define VACOPT_NOWAIT 0x0020

#include "nodes/parsenodes.gen.h"

/*
 * The one argument a language's inline handler receives for DO: the code,
 * and the language it was written in with that language's trusted flag
 * (an untrusted language was checked to be run by a superuser).
 */
struct InlineCodeRequest
{
	NodeTag		type;
	char	   *source_text;
	Oid			langOid;
	bool		langIsTrusted;
};

#endif /* VQ_PARSENODES_H */
