/*
 * builtins.h
 *	  Routines of the data types that other subsystems call directly: the
 *	  decimal text of integers, text values and their conversions, names and
 *	  object identifiers, boolean parsing and the splitting of identifier
 *	  lists.
 */
#ifndef VQ_UTILS_BUILTINS_H
#define VQ_UTILS_BUILTINS_H

#include "c.h"

#include "vq_varlena.h"

struct List;
struct Node;

/*
 * Decimal integers (numutils.cpp).  vq_atoi reads a decimal integer of size
 * bytes (1, 2 or 4), optionally followed by white space and then the end of
 * the string or the character c; errors quote the whole string.  The writers
 * need 7 (vq_itoa), 12 (vq_ltoa) and 21 (vq_lltoa) bytes.
 */
extern int32 vq_atoi(const char *s, int size, int c);

/*
 * Reads leading white space, one optional sign and decimal digits from s;
 * false when no digit follows the sign.  The magnitude saturates at limit
 * + 1 with overflow set when it exceeds limit; end points past the digits.
 */
struct DecimalScan
{
	bool		neg;
	bool		overflow;
	uint64		magnitude;
	const char *end;
};
extern bool vq_scan_decimal(const char *s, uint64 limit, DecimalScan *scan);
extern void vq_itoa(int16 i, char *a);
extern void vq_ltoa(int32 value, char *a);
extern void vq_lltoa(int64 value, char *a);

/*
 * The decimal text of value and a NUL written at a; the number of
 * characters before the NUL is returned.  a needs room for both: 21 bytes
 * for any 64-bit value, 12 for a signed and 11 for an unsigned 32-bit one.
 */
extern int	vq_write_decimal_u64(uint64 value, char *a);
extern int	vq_write_decimal_i64(int64 value, char *a);

/*
 * A whole string as a 64-bit integer (int8.cpp).  On bad syntax or a value
 * out of range: false when errorOK, else the error.
 */
extern bool scanint8(const char *str, bool errorOK, int64 *result);

/* The errors the integer types share (int.cpp, int8.cpp). */
extern void int2_out_of_range(void);
extern void int4_out_of_range(void);
extern void int8_out_of_range(void);
extern void int_division_by_zero(void);

/*
 * Text values (varlena.cpp).  The constructors build plain 4-byte-header
 * values in the current memory context; the readers accept every header
 * form.
 */
extern text *cstring_to_text(const char *s);
extern text *cstring_to_text_with_len(const char *s, int len);
extern char *text_to_cstring(const text *t);
extern void text_to_cstring_buffer(const text *src, char *dst, size_t dst_len);
extern int32 text_char_count(Datum str);
extern text *text_concat_pair(text *t1, text *t2);

/*
 * Ordering strings (text_compare.cpp).  varstr_cmp compares two byte
 * strings of the database encoding under a collation: negative, zero or
 * positive; zero only for byte-identical strings.  text_collate_compare
 * applies it to two text values, text_byte_compare orders them by bytes.
 */
extern int	varstr_cmp(const char *a, int alen, const char *b, int blen, Oid collation);
extern int	text_collate_compare(const text *t1, const text *t2, Oid collation);
extern int	text_byte_compare(const text *t1, const text *t2);


/* Names and object identifiers (name.cpp, oid.cpp). */
extern int	namecpy(Name n1, const NameData *n2);
extern int	namestrcpy(Name name, const char *str);
extern int	namestrcmp(Name name, const char *str);
extern Oid	oidin_subr(const char *s, char **endloc);

/*
 * Oid and int2 vectors (oid.cpp, int.cpp): one-dimensional arrays with
 * lower bound 0 and no nulls; the builders copy n values when values is
 * not null and leave them zero otherwise.
 */
struct ArrayHeader;
struct FunctionCallFrame;
struct int2vector;
struct oidvector;
extern oidvector *buildoidvector(const Oid *oids, int n);
extern int2vector *buildint2vector(const int16 *int2s, int n);
/* A zeroed vector of n elements of the element type and width. */
extern ArrayHeader *build_vector(Oid element_type, int width, const void *values, int n);
/* The binary input of a vector type (type_name for its messages). */
extern ArrayHeader *vector_recv(FunctionCallFrame *fcinfo, Oid element_type,
								const char *type_name);
/* The "too many elements" error of a vector type's input. */
vq_attribute_noreturn extern void vector_too_many_elements(const char *type_name);
/*
 * Ends a vector's text input: only white space may follow its n elements
 * of the given width, read at rest.
 */
extern ArrayHeader *vector_input_end(ArrayHeader *v, int n, int width, const char *rest,
									 const char *type_name);
constexpr int kMaxVectorItems = 100;	/* elements read by the vectors' inputs */
extern Oid	oidparse(Node *node);

/*
 * Boolean text: case-insensitive non-empty prefixes of "true", "false",
 * "yes" and "no", at least two letters of "on" and "off", and exactly "1" or
 * "0".  Anything else returns false with *result false.
 */
extern bool parse_bool(const char *value, bool *result);
extern bool parse_bool_with_len(const char *value, size_t len, bool *result);

/*
 * Splits rawstring in place at separator into a list of identifiers:
 * double-quoted ones keep their case ("" inside stands for one quote),
 * unquoted ones are folded to lower case; both are truncated to the
 * identifier length, and white space around them is dropped.  Returns false
 * on malformed input; *namelist then holds what was read so far.
 */
extern bool SplitIdentifierString(char *rawstring, char separator, List **namelist);

/* Whether value is a well-formed identifier list (SplitIdentifierString on a copy). */
extern bool IdentifierListIsValid(const char *value, char separator);

/*
 * Splits rawstring in place at separator into a list of new palloc'd path
 * strings: double quotes as for identifiers, unquoted paths may hold inner
 * white space; no case folding; each cut to 1023 bytes and canonicalised.
 */
extern bool SplitDirectoriesString(char *rawstring, char separator, List **namelist);

/* A dotted name as a list of string nodes; 42602 "invalid name syntax" when malformed or empty. */
extern List *textToQualifiedNameList(const struct varlena *textval);

/* The SQL string literal of rawstr (a new palloc'd string): E'...' when it holds a backslash. */
extern char *quote_literal_cstr(const char *rawstr);

/* Copies at most destsiz - 1 bytes of src, bytes other than printable ASCII, tab, CR and LF as '?'. */
extern void ascii_safe_strlcpy(char *dest, const char *src, size_t destsiz);

/*
 * ruleutils.cpp: ident itself when it reads back unchanged as an unquoted
 * identifier (lower-case letters, digits and '_', not starting with a digit,
 * no keyword but an unreserved one, quote_all_identifiers off); otherwise a
 * new copy in double quotes with inner double quotes doubled.
 */
extern const char *quote_identifier(const char *ident);

/* ruleutils.cpp: the key column list of an index's definition, "a, b" (a new palloc'd string). */
extern char *vq_get_indexdef_columns(Oid indexrelid, bool pretty);

/* Text values from and to C strings (new palloc'd copies). */
struct varlena;
extern struct varlena *cstring_to_text(const char *s);
extern char *text_to_cstring(const struct varlena *t);

/*
 * Type display names: the SQL name of a type, with its modifier applied
 * when one is given and not negative.  allow_invalid makes a missing type
 * "???" (type 0 "-") instead of an error; force_qualify always names the
 * schema of a catalog name.
 */
extern char *format_type_internal(Oid type_oid, int32 typemod, bool typemod_given,
								  bool allow_invalid, bool force_qualify);
extern char *format_type_be(Oid type_oid);
extern char *format_type_be_qualified(Oid type_oid);
extern char *format_type_with_typemod(Oid type_oid, int32 typemod);

/* A dotted name split into its parts (string value nodes), down-cased unless quoted. */
extern List *stringToQualifiedNameList(const char *string);

/*
 * A name followed by a parenthesised list of type names, as in
 * "s.f(integer, text)": the name's parts and up to 100 argument types;
 * with allowNone, NONE stands for type 0.
 */
extern void parseNameAndArgTypes(const char *string, bool allowNone, List **names, int *nargs, Oid *argtypes);

/*
 * Function and operator display names for messages: the name with the
 * argument (operand) types in parentheses, qualified when the object is
 * not visible, or always for the _qualified forms; the OID in decimal when
 * no such object exists.
 */
extern char *format_procedure(Oid procedure_oid);
extern char *format_procedure_qualified(Oid procedure_oid);
extern char *format_operator(Oid operator_oid);
extern char *format_operator_qualified(Oid operator_oid);

/*
 * The largest stored size of a value of the type under the modifier, or -1
 * when the type is unbounded.
 */
extern int32 type_maximum_size(Oid type_oid, int32 typemod);

extern char *quote_qualified_identifier(const char *qualifier, const char *ident);

/*
 * domains.cpp: add the type's schema and name (and the constraint's name)
 * to the error report being built; return 0.
 */
extern int	errdatatype(Oid datatypeOid);
extern int	errdomainconstraint(Oid datatypeOid, const char *conname);

#endif /* VQ_UTILS_BUILTINS_H */
