/*
 * defrem.h
 *	  Option builders and readers shared by the schema-definition commands
 *	  and the grammar.
 */
#ifndef VQ_COMMANDS_DEFREM_H
#define VQ_COMMANDS_DEFREM_H

#include "nodes/parsenodes.h"

/* The table option "oids" with the Integer value 1 (WITH OIDS) or 0. */
extern DefElem *defWithOids(bool value);

/*
 * Creates an index on the table from its statement; in bootstrap mode the
 * build is skipped and the index registered for build_indices.  Returns the
 * index's OID.
 */
extern Oid	DefineIndex(Oid relationId, IndexStmt *stmt, Oid indexRelationId, bool is_alter_table,
						bool check_rights, bool skip_build, bool quiet);

/* The default operator class of the access method for the type, or 0. */
extern Oid	GetDefaultOpClass(Oid type_id, Oid am_id);
/*
 * Whether an index of that access method, columns and exclusion operators
 * would be stored exactly as the existing index oldId is (so a column type
 * change can keep it without a rebuild).
 */
extern bool CheckIndexCompatible(Oid oldId, const char *accessMethodName, List *attributeList,
								 List *exclusionOpNames);

/* The operator class of the access method with that (qualified) name; 0 when missing and missing_ok. */
extern Oid	get_opclass_oid(Oid amID, List *opclassname, bool missing_ok);
/* The operator family of the access method with that (qualified) name; 0 when missing and missing_ok. */
extern Oid	get_opfamily_oid(Oid amID, List *opfamilyname, bool missing_ok);
/* The cast from one type to another; 0 when missing and missing_ok. */
extern Oid	get_cast_oid(Oid sourcetypeid, Oid targettypeid, bool missing_ok);
/* The access method of that name; 0 when missing and missing_ok. */
extern Oid	get_am_oid(const char *amname, bool missing_ok);
/* The extension of that name; 0 when missing and missing_ok. */
extern Oid	get_extension_oid(const char *extname, bool missing_ok);

/*
 * name1_name2_label (the parts given), cut to fit a name: the longer of the
 * two names loses bytes first, the label never.
 */
extern char *makeObjectName(const char *name1, const char *name2, const char *label);
/* A relation name not yet taken in the schema: the label, then label1, label2 and so on. */
extern char *ChooseRelationName(const char *name1, const char *name2, const char *label, Oid namespaceid);

/*
 * The readers of one option element: each converts the argument node into
 * the value a command needs and raises a 42601 error naming the option for
 * an argument it cannot convert.
 */
/* As text: numbers as written, a qualified name dotted, * and type names as shown; none is an error. */
extern char *defGetString(DefElem *def);
/* As a double: an Integer or a Float; anything else, or none, is an error. */
extern double defGetNumeric(DefElem *def);
/* As a bigint: an Integer, or a Float read by the bigint input routine; anything else is an error. */
extern int64 defGetInt64(DefElem *def);
/* As a list of name strings: a word, a qualified name or a type's names. */
extern List *defGetQualifiedName(DefElem *def);
/* As a type name: a word made into one, or a type name itself. */
extern TypeName *defGetTypeName(DefElem *def);
/* As a type length: an Integer, or the word variable (any case) for -1. */
extern int	defGetTypeLength(DefElem *def);

/*
 * The option's argument as a Boolean: none is true; the integers 0 and 1,
 * and the words true, on, false and off in any case; anything else is an
 * error.
 */
extern bool defGetBoolean(DefElem *def);

/*
 * Rewrites a function declared over "opaque": its result type, or the type
 * of one argument (0-based), becomes the given type.  The row must have
 * "opaque" there.
 */
extern void SetFunctionReturnType(Oid funcOid, Oid newRetType);
extern void SetFunctionArgType(Oid funcOid, int argIndex, Oid newArgType);

/*
 * Refuses (42723) a function of that name and argument types in the
 * schema: the check before a function is renamed or moved there.
 */
struct ArrayHeader;
extern void IsThereFunctionInNamespace(const char *proname, int pronargs, ArrayHeader *proargtypes, Oid nspOid);

/*
 * A dictionary's option list and its stored text: the writer takes each
 * option's value as a string; the reader gives DefElems with string values.
 */
extern struct varlena *serialize_deflist(List *deflist);
extern List *deserialize_deflist(Datum txt);

/*
 * Removal routines of the object classes the dependency walk drops: each
 * deletes the object's catalog row by its OID (a text-search configuration
 * also its token mappings); a missing row is an internal error.
 */
extern void DropCastById(Oid castOid);
extern void RemoveOpClassById(Oid opclassOid);
extern void RemoveOpFamilyById(Oid opfamilyOid);
extern void RemoveAmOpEntryById(Oid entryOid);
extern void RemoveAmProcEntryById(Oid entryOid);
extern void RemoveTSParserById(Oid prsId);
extern void RemoveTSDictionaryById(Oid dictId);
extern void RemoveTSTemplateById(Oid tmplId);
extern void RemoveTSConfigurationById(Oid cfgId);
extern void RemoveForeignDataWrapperById(Oid fdwId);
extern void RemoveForeignServerById(Oid srvId);
extern void RemoveUserMappingById(Oid umId);

/*
 * Entry points of the utility statements (the dispatcher's calls).  The
 * foreign-data commands return the OID of their object; DROP USER MAPPING
 * the invalid OID when IF EXISTS skipped it.
 */
extern Oid	CreateForeignDataWrapper(CreateForeignDataWrapperDefStmt *stmt);
extern Oid	AlterForeignDataWrapper(AlterForeignDataWrapperOptionsStmt *stmt);
extern Oid	CreateForeignServer(CreateForeignServerDefStmt *stmt);
extern Oid	AlterForeignServer(AlterForeignServerOptionsStmt *stmt);
extern Oid	CreateUserMapping(CreateUserMappingDefStmt *stmt);
extern Oid	AlterUserMapping(AlterUserMappingOptionsStmt *stmt);
extern Oid	RemoveUserMapping(DropUserMappingByNameStmt *stmt);
/* The vq_foreign_table row of the relation CREATE FOREIGN TABLE has just made. */
extern void CreateForeignTable(CreateForeignTableStmt *stmt, Oid relid);
/*
 * The generic options oldOptions (a text array, 0 for none) changed by the
 * DefElems of options (their actions ADD, SET, DROP or none), as a new text
 * array or 0 when empty; the validator, when valid, is called with the
 * complete result and catalogId and raises on what it rejects.
 */
extern Datum transformGenericOptions(Oid catalogId, Datum oldOptions, List *options, Oid fdwvalidator);
/* CREATE [OR REPLACE] FUNCTION and ALTER FUNCTION: the function's OID. */
extern Oid	CreateFunction(CreateFunctionDefStmt *stmt, const char *queryString);
extern Oid	AlterFunction(AlterFunctionOptionsStmt *stmt);
/* DO: runs the code block through its language's inline handler. */
extern void ExecuteDoStmt(DoStmt *stmt);
extern Oid	CreateCast(CreateCastDefStmt *stmt);
extern Oid	DefineAggregate(List *names, List *args, bool oldstyle, List *parameters);
/* CREATE COLLATION: the new collation's OID. */
extern Oid	DefineCollation(List *names, List *parameters);
/*
 * Refuses (42710) a collation of that name in the schema for the
 * database's encoding or for any encoding.
 */
extern void IsThereCollationInNamespace(const char *collname, Oid nspOid);
extern Oid	DefineOperator(List *names, List *parameters);
/*
 * The creation schema of a new object named by the qualified name (and
 * the object's name), where the current user must hold CREATE.
 */
extern Oid	creation_schema_checked(List *names, char **objname);
/* CREATE and ALTER of the text-search objects: the object's OID. */
extern Oid	DefineTSConfiguration(List *names, List *parameters);
extern Oid	DefineTSDictionary(List *names, List *parameters);
extern Oid	DefineTSParser(List *names, List *parameters);
extern Oid	DefineTSTemplate(List *names, List *parameters);
extern Oid	AlterTSDictionary(AlterTextSearchDictionaryStmt *stmt);
extern Oid	AlterTSConfiguration(AlterTextSearchConfigurationStmt *stmt);
/* REINDEX INDEX: returns the index's OID. */
extern Oid	ReindexIndex(RangeVar *indexRelation);
/* REINDEX TABLE: returns the table's OID; a NOTICE when it has no index. */
extern Oid	ReindexTable(RangeVar *relation);
/*
 * REINDEX DATABASE / SYSTEM of the current database, one transaction per
 * table (vq_class first); returns the database's OID.
 */
extern Oid	ReindexDatabase(const char *databaseName, bool do_system, bool do_user);
/* The name lookup's check of REINDEX INDEX: an index the user owns, its table locked first. */
extern void RangeVarCallbackForReindexIndex(const RangeVar *relation, Oid relId, Oid oldRelId, void *arg);
extern Oid	DefineOpClass(CreateOperatorClassStmt *stmt);
extern Oid	DefineOpFamily(CreateOperatorFamilyStmt *stmt);
extern Oid	AlterOpFamily(AlterOperatorFamilyStmt *stmt);
/* Refuse a class (family) name already used for the method in the schema. */
extern void IsThereOpClassInNamespace(const char *opcname, Oid opcmethod, Oid opcnamespace);
extern void IsThereOpFamilyInNamespace(const char *opfname, Oid opfmethod, Oid opfnamespace);
extern void RemoveObjects(DropObjectsStmt *stmt);

/* Owner changes of a foreign-data wrapper (superusers only) and of a foreign server. */
extern void AlterForeignDataWrapperOwner_oid(Oid fdwId, Oid newOwnerId);
extern void AlterForeignServerOwner_oid(Oid srvId, Oid newOwnerId);

#endif /* VQ_COMMANDS_DEFREM_H */
