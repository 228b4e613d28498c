/*
 * lsyscache.h
 *	  Convenience lookups of single catalog facts: types, functions,
 *	  operators and relations, by identifier.
 *
 * Until the catalog caches exist, the type facts come from a fixed table of
 * the built-in types that the node constructors, the function manager and
 * result-type resolution meet, plus the types a process registers with
 * vq_type_row_store; a registered composite type carries its row
 * descriptor.  No relation is in the cache yet.
 */
#ifndef VQ_LSYSCACHE_H
#define VQ_LSYSCACHE_H

#include "access/tupdesc.h"

/* Kind letters of typtype. */
#define TYPTYPE_BASE 'b'
#define TYPTYPE_COMPOSITE 'c'
#define TYPTYPE_DOMAIN 'd'
#define TYPTYPE_ENUM 'e'
#define TYPTYPE_PSEUDO 'p'
#define TYPTYPE_RANGE 'r'

/* The facts kept about one type. */
/* stand-in [type-table] until the type catalog */
struct VqTypeRow
{
	Oid			oid;
	const char *typname;		/* catalog name */
	int16		typlen;			/* > 0 fixed, -1 varlena, -2 C string */
	bool		typbyval;
	char		typtype;
	char		typstorage;		/* 'p' plain, else it may arrive expanded-able */
	Oid			typelem;		/* element type of an array type, else 0 */
	Oid			typarray;		/* the array type of this type, else 0 */
	Oid			typcollation;
	Oid			rngsubtype;		/* subtype of a range type, else 0 */
	TupleDesc	tupdesc;		/* row descriptor of a composite type */
	char		typalign = '\0';	/* 'c', 's', 'i' or 'd'; none: by the length */
	Oid			typnamespace;	/* schema of the type */
	Oid			typmodout;		/* modifier output function, else 0 */
	Oid			typinput = InvalidOid;	/* text input function */
	Oid			typoutput = InvalidOid; /* text output function */
	Oid			typreceive = InvalidOid;	/* binary input function, else 0 */
	Oid			typsend = InvalidOid;	/* binary output function, else 0 */
	char		typdelim = ',';	/* element delimiter in array text */
	Oid			typmodin = InvalidOid;	/* modifier input function, else 0 */
};

/* Which I/O function get_type_io_data looks up. */
enum IOFuncSelector
{
	IOFunc_input = 0,
	IOFunc_output = 1,
	IOFunc_receive = 2,
	IOFunc_send = 3,
};

/* The built-in types, generated from catalog/data/vq_type.dat. */
extern const VqTypeRow vq_builtin_types[];
extern const int vq_builtin_ntypes;

/* Makes a type known to this process (copied). */
extern void vq_type_row_store(const VqTypeRow *row);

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

/* The row type of a relation, or 0 when the relation is not in the cache. */
extern Oid	get_rel_type_id(Oid relid);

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
extern char *get_func_name(Oid funcid);
/* A new copy of an operator's name; null when it is unknown. */
extern char *get_opname(Oid opno);

/* The row of a type, or null when none is known. */
extern const VqTypeRow *vq_type_row(Oid typid);
extern Oid	get_typ_typmodout(Oid typid);

/* The name of a schema, or null when it does not exist. */
extern char *get_namespace_name(Oid nspid);

/* Whether the type's unqualified name finds it first on the search path. */
extern bool TypeIsVisible(Oid typid);
extern Oid	get_opcode(Oid opno);

/* The operator of a family for (left, right, strategy), or 0; its support procedure, or 0. */
extern Oid	get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy);
extern Oid	get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum);
/* Registers a family's operator (with its implementation) or support procedure; forgets them all. */
extern void vq_opfamily_member_store(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy, Oid opno,
									 Oid opcode);
extern void vq_opfamily_proc_store(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum, Oid procid);
extern void vq_opfamily_forget_all(void);
extern TupleDesc lookup_rowtype_tupdesc_copy(Oid type_id, int32 typmod);

/* The type of that catalog name (registered types first), or 0. */
extern Oid	vq_type_oid_by_name(const char *typname);

/* The type's text output and binary send functions; a type without one is an error. */
extern void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena);
extern void getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena);
/* The base type of a domain chain (the type itself otherwise), and its modifier. */
extern Oid	getBaseTypeAndTypmod(Oid typid, int32 *typmod);

#endif /* VQ_LSYSCACHE_H */
