/*
 * lsyscache_types.h
 *	  Single facts about types, by identifier (lsyscache.cpp): storage,
 *	  kind, element and array types, I/O routines, domains' base types,
 *	  defaults and widths.
 *
 * A routine for a type that may be absent answers a neutral value (0,
 * null, false or -1); one whose caller knows the type exists raises
 * "cache lookup failed ...".
 */
#ifndef VQ_LSYSCACHE_TYPES_H
#define VQ_LSYSCACHE_TYPES_H

#include "access/htup.h"
#include "access/tupdesc.h"

struct FormData_vq_type;

/* Kind letters of typtype. */
#define TYPTYPE_BASE 'b'
#define TYPTYPE_COMPOSITE 'c'
#define TYPTYPE_DOMAIN 'd'
#define TYPTYPE_ENUM 'e'
#define TYPTYPE_PSEUDO 'p'
#define TYPTYPE_RANGE 'r'

/* Which I/O function get_type_io_data looks up. */
enum IOFuncSelector
{
	IOFunc_input = 0,
	IOFunc_output = 1,
	IOFunc_receive = 2,
	IOFunc_send = 3,
};

/*
 * A copy of the fixed part of the type's catalog row, read through the type
 * cache; false when there is no such type.
 */
extern bool vq_type_form(Oid typid, FormData_vq_type *form);

/*
 * The same row in place, or null when there is no such type; valid until
 * the next type lookup, so read at once what is needed of it.
 */
extern const FormData_vq_type *vq_type_row(Oid typid);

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

/* Definition, length, I/O parameter, category, default, width. */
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

#endif /* VQ_LSYSCACHE_TYPES_H */
