/*
 * lsyscache.h
 *	  Convenience lookups of single catalog facts: types, functions,
 *	  operators, operator families and classes, columns, relations,
 *	  schemas, collations, constraints and statistics, by identifier.
 *
 * Each routine looks one catalog row (or list) up through the catalog
 * caches, copies its answer out and gives the row back.  A routine for an
 * object that may be absent answers a neutral value (0, null, false, -1 or
 * a stated letter); one whose caller knows the object exists raises
 * "cache lookup failed ...".
 */
#ifndef VQ_LSYSCACHE_H
#define VQ_LSYSCACHE_H

#include "access/htup.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "catalog/vq_type.h"
#include "nodes/nodes.h"
#include "nodes/vq_list.h"

/* Kind letters of typtype. */
#define TYPTYPE_BASE 'b'
#define TYPTYPE_COMPOSITE 'c'
#define TYPTYPE_DOMAIN 'd'
#define TYPTYPE_ENUM 'e'
#define TYPTYPE_PSEUDO 'p'
#define TYPTYPE_RANGE 'r'

/*
 * A row of the built-in type table, generated from catalog/data/vq_type.dat:
 * the type lookups answer from it for a type the type catalog does not hold
 * in a process without catalogs (or whose test cluster left the type
 * catalog empty).
 * stand-in [lookups-without-catalogs] until the test clusters hold every catalog
 */
struct VqTypeRow
{
	Oid			oid;
	const char *typname;
	int16		typlen;
	bool		typbyval;
	char		typtype;
	char		typstorage;
	Oid			typelem;
	Oid			typarray;
	Oid			typcollation;
	Oid			rngsubtype;
	char		typalign;
	Oid			typnamespace;
	Oid			typmodout;
	Oid			typinput;
	Oid			typoutput;
	Oid			typreceive;
	Oid			typsend;
	Oid			typmodin;
	char		typdelim;
	char		typcategory;
	bool		typispreferred;
};

/* Which I/O function get_type_io_data looks up. */
enum IOFuncSelector
{
	IOFunc_input = 0,
	IOFunc_output = 1,
	IOFunc_receive = 2,
	IOFunc_send = 3,
};

/* The built-in types, in ascending order of identifier. */
extern const VqTypeRow vq_builtin_types[];
extern const int vq_builtin_ntypes;

/*
 * A copy of the fixed part of the type's catalog row, read through the type
 * cache; false when there is no such type.
 */
extern bool vq_type_form(Oid typid, FormData_vq_type *form);

/*
 * Whether the catalog behind the cache exists in this process (a process
 * without catalogs has none).
 * stand-in [lookups-without-catalogs] until the test clusters hold every catalog
 */
extern bool vq_catalog_present(int cacheId);

/* Storage length and by-value flag of a type; unknown: an error. */
extern void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval);
/* The same and the alignment code ('c', 's', 'i' or 'd'). */
extern void get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign);
/*
 * Everything an array routine needs to convert elements of a type: length,
 * by-value flag, alignment, array delimiter, the parameter passed to its I/O
 * functions (the element type of an array type, else the type itself) and
 * the function of the direction asked for (0 when it has none).
 */
extern void get_type_io_data(Oid typid, IOFuncSelector which, int16 *typlen, bool *typbyval,
							 char *typalign, char *typdelim, Oid *typioparam, Oid *func);


/* True for record (2249) and composite types; false for anything else. */
extern bool type_is_rowtype(Oid typid);

extern char get_typtype(Oid typid);
extern char get_typstorage(Oid typid);
extern Oid	get_element_type(Oid typid);
extern Oid	get_base_element_type(Oid typid);
extern Oid	get_array_type(Oid typid);
extern Oid	get_range_subtype(Oid rangeOid);
extern Oid	get_typcollation(Oid typid);
extern bool type_is_array(Oid typid);
extern bool type_is_enum(Oid typid);

extern Oid	get_typ_typmodout(Oid typid);


/* Whether the type's unqualified name finds it first on the search path. */
extern bool TypeIsVisible(Oid typid);
extern TupleDesc lookup_rowtype_tupdesc_copy(Oid type_id, int32 typmod);

/* The type's text output and binary send functions; a type without one is an error. */
extern void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena);
extern void getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena);
/* The base type of a domain chain (the type itself otherwise), and its modifier. */
extern Oid	getBaseTypeAndTypmod(Oid typid, int32 *typmod);
extern Oid	getBaseType(Oid typid);

/* One B-tree role of an operator (get_op_btree_interpretation); strategy 6 is "not equal". */
struct OperatorBtreeRole
{
	Oid			family;
	int			strategy;
	Oid			lefttype;
	Oid			righttype;
};

/* Operators and operator families. */
extern bool op_in_opfamily(Oid opno, Oid opfamily);
extern int	get_op_opfamily_strategy(Oid opno, Oid opfamily);
extern Oid	get_op_opfamily_sortfamily(Oid opno, Oid opfamily);
extern void get_op_opfamily_properties(Oid opno, Oid opfamily, bool ordering, int *strategy, Oid *lefttype,
									   Oid *righttype);
/* The operator of a family for (left, right, strategy), or 0; its support procedure, or 0. */
extern Oid	get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy);
extern Oid	get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum);
extern bool get_ordering_op_properties(Oid opno, Oid *opfamily, Oid *input_type, int16 *strategy);
extern Oid	get_equality_op_for_ordering_op(Oid opno, bool *reverse);
extern Oid	get_ordering_op_for_equality_op(Oid opno, bool by_left_type);
extern List *get_mergejoin_opfamilies(Oid opno);
extern bool get_compatible_hash_operators(Oid opno, Oid *left_op, Oid *right_op);
extern bool get_op_hash_functions(Oid opno, RegProcedure *left_fn, RegProcedure *right_fn);
extern bool equality_ops_are_compatible(Oid first, Oid second);
extern bool get_sort_function_for_ordering_op(Oid opno, Oid *sort_fn, bool *is_sort_support, bool *reverse);
extern List *get_op_btree_interpretation(Oid opno);
extern bool op_mergejoinable(Oid opno, Oid inputtype);
extern bool op_hashjoinable(Oid opno, Oid inputtype);
extern Oid	get_opcode(Oid opno);
/* A new copy of an operator's name; null when it is unknown. */
extern char *get_opname(Oid opno);
extern void op_input_types(Oid opno, Oid *lefttype, Oid *righttype);
extern Oid	get_commutator(Oid opno);
extern Oid	get_negator(Oid opno);
extern RegProcedure get_oprrest(Oid opno);
extern RegProcedure get_oprjoin(Oid opno);
extern bool op_strict(Oid opno);
extern char op_volatile(Oid opno);
extern Oid	get_opclass_family(Oid opclass);
extern Oid	get_opclass_input_type(Oid opclass);

/* Columns, relations, schemas, collations, constraints. */
extern char *get_attname(Oid relid, AttrNumber attnum);
extern char *get_relid_attribute_name(Oid relid, AttrNumber attnum);
extern AttrNumber get_attnum(Oid relid, const char *attname);
extern Oid	get_atttype(Oid relid, AttrNumber attnum);
extern int32 get_atttypmod(Oid relid, AttrNumber attnum);
extern void get_atttypetypmodcoll(Oid relid, AttrNumber attnum, Oid *typid, int32 *typmod, Oid *collid);
/* A plug-in's average column width; a result above 0 is taken. */
typedef int32 (*VqAttAvgWidthHook) (Oid relid, AttrNumber attnum);
extern VqAttAvgWidthHook get_attavgwidth_hook;
extern int32 get_attavgwidth(Oid relid, AttrNumber attnum);
extern Oid	get_relname_relid(const char *relname, Oid relnamespace);
extern char *get_rel_name(Oid relid);
extern Oid	get_rel_namespace(Oid relid);
extern Oid	get_rel_type_id(Oid relid);
extern Oid	get_rel_tablespace(Oid relid);
extern char get_rel_relkind(Oid relid);
/* The name of a schema, or null when it does not exist. */
extern char *get_namespace_name(Oid nspid);
extern char *get_collation_name(Oid colloid);
extern char *get_constraint_name(Oid conoid);

/* Functions. */
extern char *get_func_name(Oid funcid);
extern Oid	get_func_namespace(Oid funcid);
extern Oid	get_func_rettype(Oid funcid);
extern int	get_func_nargs(Oid funcid);
/* The result type; *argtypes a fresh array of the *nargs argument types. */
extern Oid	get_func_signature(Oid funcid, Oid **argtypes, int *nargs);
extern bool get_func_retset(Oid funcid);
extern bool func_strict(Oid funcid);
extern bool get_func_leakproof(Oid funcid);
extern char func_volatile(Oid funcid);
extern float get_func_cost(Oid funcid);
extern float get_func_rows(Oid funcid);

/* More type facts. */
extern bool get_typisdefined(Oid typid);
extern int16 get_typlen(Oid typid);
extern bool get_typbyval(Oid typid);
/* The parameter a type's I/O functions take: its element type when set, else the type. */
extern Oid	getTypeIOParam(HeapTuple typeTuple);
extern Oid	get_typ_typrelid(Oid typid);
extern void get_type_category_preferred(Oid typid, char *typcategory, bool *typispreferred);
/* The type's default as an expression tree, or null. */
extern Node *get_typdefault(Oid typid);
/* The average width the planner assumes for a value of the type with this modifier. */
extern int32 get_typavgwidth(Oid typid, int32 typmod);
extern bool type_is_range(Oid typid);
extern bool type_is_collatable(Oid typid);
extern Oid	get_typmodin(Oid typid);
extern void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam);
extern void getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam);

/* Statistics slots of a vq_statistic row. */
extern bool get_attstatsslot(HeapTuple stats_row, Oid column_type, int32 column_typmod, int kind, Oid op,
							 Oid *slot_op, Datum **values, int *nvalues, float **numbers, int *nnumbers);
extern void free_attstatsslot(Oid column_type, Datum *values, int nvalues, float *numbers, int nnumbers);

#endif /* VQ_LSYSCACHE_H */
