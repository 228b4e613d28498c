/*
 * ts_type.h
 *	  The stored forms of the text-search types tsvector and tsquery, and
 *	  the routines every text-search module shares over them: the lexeme
 *	  order, the operand checksum, the vector tokenizer, the query parser
 *	  with its push-value callback, and query evaluation.
 *
 * Both types are one varlena in machine byte order; the in-memory form is
 * the stored form.  A tsvector is a lexeme count, a sorted array of 4-byte
 * LexemeEntry words and a string area with the lexemes and their position
 * lists; a tsquery is an item count, an array of 12-byte QueryItem records
 * in prefix order (operator, right subtree, left subtree) and an operand
 * area with every operand's text and a zero byte.
 */
#ifndef VQ_TSEARCH_TS_TYPE_H
#define VQ_TSEARCH_TS_TYPE_H

#include <stddef.h>
#include <string.h>

#include "fmgr.h"
#include "vq_varlena.h"

/* ---- tsvector ---- */

/*
 * One lexeme of a vector: bit 0 the has-positions flag, bits 1-11 the
 * lexeme length, bits 12-31 the lexeme's offset in the string area.
 */
struct LexemeEntry
{
	uint32		word;
};
static_assert(sizeof(LexemeEntry) == 4, "a lexeme entry is one 32-bit word");

constexpr int VQ_LEXEME_MAX_TEXT_LEN = 2046;	/* text input */
constexpr int VQ_LEXEME_MAX_LEN = 2047;		/* the 11-bit field */
constexpr int VQ_TSVECTOR_MAX_STRING = 1048575; /* the 20-bit field */
constexpr int VQ_MAX_POSITIONS = 256;
constexpr int VQ_MAX_POSITION = 16383;
constexpr int VQ_TSVECTOR_MAX_COUNT = 268435455;

constexpr bool lexeme_has_positions(LexemeEntry e) { return (e.word & 1) != 0; }
constexpr int lexeme_len(LexemeEntry e) { return static_cast<int>((e.word >> 1) & 0x7FF); }
constexpr int lexeme_offset(LexemeEntry e) { return static_cast<int>(e.word >> 12); }
constexpr LexemeEntry
make_lexeme_entry(bool haspos, int len, int offset)
{
	return LexemeEntry{(haspos ? 1u : 0u) | (static_cast<uint32>(len) & 0x7FF) << 1 |
					   static_cast<uint32>(offset) << 12};
}
static inline void
set_lexeme_has_positions(LexemeEntry *e, bool haspos)
{
	e->word = (e->word & ~1u) | (haspos ? 1u : 0u);
}
static inline void
set_lexeme_offset(LexemeEntry *e, int offset)
{
	e->word = (e->word & 0xFFFu) | static_cast<uint32>(offset) << 12;
}

static_assert(make_lexeme_entry(true, 0, 0).word == 1 && make_lexeme_entry(false, 2047, 0).word == 0xFFE &&
				  make_lexeme_entry(false, 0, 1048575).word == 0xFFFFF000u,
			  "flag in bit 0, length in bits 1-11, offset in bits 12-31");
static_assert(lexeme_len(make_lexeme_entry(true, 2047, 1048575)) == 2047 &&
				  lexeme_offset(make_lexeme_entry(true, 2047, 1048575)) == 1048575,
			  "the fields read back");

/* One position of a lexeme: bits 0-13 the position, bits 14-15 the weight (3 = A ... 0 = D). */
typedef uint16 LexemePos;
static_assert(sizeof(LexemePos) == 2, "a position is one 16-bit word");

constexpr int lexpos_position(LexemePos p) { return p & 0x3FFF; }
constexpr int lexpos_weight(LexemePos p) { return p >> 14; }
constexpr LexemePos
make_lexpos(int position, int weight)
{
	return static_cast<LexemePos>((weight & 3) << 14 | (position & 0x3FFF));
}
static_assert(make_lexpos(16383, 3) == 0xFFFF && make_lexpos(1, 3) == 0xC001 &&
				  lexpos_weight(0x8002) == 2 && lexpos_position(0x8002) == 2,
			  "position in bits 0-13, weight in bits 14-15");

struct TSVectorData
{
	int32		vl_len_;		/* varlena header, never touched directly */
	int32		size;			/* lexeme count */
	LexemeEntry entries[1];		/* size of them, then the string area */
};
typedef TSVectorData *TSVector;
static_assert(offsetof(TSVectorData, size) == 4 && offsetof(TSVectorData, entries) == 8,
			  "the vector header is 8 bytes");

constexpr size_t VQ_TSVECTOR_HDRSIZE = offsetof(TSVectorData, entries);

static inline size_t
tsvector_calc_size(int nentries, size_t strings)
{
	return VQ_TSVECTOR_HDRSIZE + sizeof(LexemeEntry) * static_cast<size_t>(nentries) + strings;
}
static inline LexemeEntry *tsv_entries(TSVector v) { return v->entries; }
static inline char *
tsv_strings(TSVector v)
{
	return reinterpret_cast<char *>(v->entries + v->size);
}
/* The start of an entry's position data: the even offset after its lexeme. */
static inline int
lexeme_posdata_offset(LexemeEntry e)
{
	int			off = lexeme_offset(e) + lexeme_len(e);

	return off + (off & 1);
}
/* The position count of an entry (0 when it has none). */
static inline int
tsv_poscount(TSVector v, LexemeEntry e)
{
	if (!lexeme_has_positions(e))
		return 0;

	uint16		n;

	memcpy(&n, tsv_strings(v) + lexeme_posdata_offset(e), sizeof(n));
	return n;
}
static inline LexemePos *
tsv_positions(TSVector v, LexemeEntry e)
{
	return reinterpret_cast<LexemePos *>(tsv_strings(v) + lexeme_posdata_offset(e) + sizeof(uint16));
}

#define DatumGetTSVector(d) reinterpret_cast<TSVector>(VQ_DETOAST_DATUM(d))
#define VQ_GETARG_TSVECTOR(n) DatumGetTSVector(VQ_GETARG_DATUM(n))
#define VQ_RETURN_TSVECTOR(v) VQ_RETURN_POINTER(v)

/*
 * The lexeme order: bytewise over the common length, a prefix first;
 * in prefix mode a a that begins b is 0 (and an empty a matches all).
 */
extern int32 tsCompareString(const char *a, int lena, const char *b, int lenb, bool prefix);

/* ---- tsquery ---- */

constexpr int8 VQ_QI_OPERAND = 1;
constexpr int8 VQ_QI_OPERATOR = 2;
constexpr int8 VQ_QI_STOP = 3;

constexpr int8 VQ_TSOP_NOT = 1;
constexpr int8 VQ_TSOP_AND = 2;
constexpr int8 VQ_TSOP_OR = 3;

/* Weight mask bits of an operand: A = 8, B = 4, C = 2, D = 1 (weight w is bit 1 << w). */

struct QueryOperand
{
	int8		type;			/* VQ_QI_OPERAND */
	uint8		weight;			/* weight mask, 0 = any */
	uint8		prefix;			/* 0 or 1 */
	uint8		zero;
	int32		checksum;		/* lexeme_checksum of the text */
	uint32		lenoff;			/* bits 0-11 length, bits 12-31 offset */
};

struct QueryOperator
{
	int8		type;			/* VQ_QI_OPERATOR */
	int8		oper;			/* VQ_TSOP_NOT, VQ_TSOP_AND, VQ_TSOP_OR */
	uint8		zero[2];
	uint32		left;			/* distance to the left operand (1 for NOT) */
	uint32		unused;
};

union QueryItem
{
	int8		type;
	QueryOperand operand;
	QueryOperator oper;
};
static_assert(sizeof(QueryItem) == 12, "a query item is 12 bytes");
static_assert(offsetof(QueryOperand, weight) == 1 && offsetof(QueryOperand, prefix) == 2 &&
				  offsetof(QueryOperand, checksum) == 4 && offsetof(QueryOperand, lenoff) == 8,
			  "operand layout");
static_assert(offsetof(QueryOperator, oper) == 1 && offsetof(QueryOperator, left) == 4,
			  "operator layout");

constexpr int VQ_QUERY_MAX_OPERAND_LEN = 2047;
constexpr int VQ_QUERY_MAX_OPERAND_AREA = 1048575;
constexpr uint32 VQ_TSQUERY_MAX_COUNT = 89478485;

static inline int operand_len(const QueryOperand &o) { return static_cast<int>(o.lenoff & 0xFFF); }
static inline int operand_offset(const QueryOperand &o) { return static_cast<int>(o.lenoff >> 12); }
static inline void
set_operand_lenoff(QueryOperand *o, int len, int offset)
{
	o->lenoff = (static_cast<uint32>(len) & 0xFFF) | static_cast<uint32>(offset) << 12;
}

struct TSQueryData
{
	int32		vl_len_;
	int32		size;			/* item count */
	char		data[1];		/* the items, then the operand area */
};
typedef TSQueryData *TSQuery;
static_assert(offsetof(TSQueryData, data) == 8, "the query header is 8 bytes");

constexpr size_t VQ_TSQUERY_HDRSIZE = offsetof(TSQueryData, data);

static inline size_t
tsquery_calc_size(int nitems, size_t operands)
{
	return VQ_TSQUERY_HDRSIZE + sizeof(QueryItem) * static_cast<size_t>(nitems) + operands;
}
static inline QueryItem *tsq_items(TSQuery q) { return reinterpret_cast<QueryItem *>(q->data); }
static inline char *tsq_operands(TSQuery q) { return q->data + sizeof(QueryItem) * q->size; }
/* Whether n items and s operand bytes fit one value below the 1 GB limit. */
static inline bool
tsquery_too_big(int n, size_t s)
{
	return s > 1073741823u - VQ_TSQUERY_HDRSIZE ||
		static_cast<size_t>(n) > (1073741823u - VQ_TSQUERY_HDRSIZE - s) / sizeof(QueryItem);
}

#define DatumGetTSQuery(d) reinterpret_cast<TSQuery>(VQ_DETOAST_DATUM(d))
#define VQ_GETARG_TSQUERY(n) DatumGetTSQuery(VQ_GETARG_DATUM(n))
#define VQ_GETARG_TSQUERY_COPY(n) reinterpret_cast<TSQuery>(VQ_DETOAST_DATUM_COPY(VQ_GETARG_DATUM(n)))
#define VQ_RETURN_TSQUERY(q) VQ_RETURN_POINTER(q)

/* The operand checksum (CRC-32 table, most significant byte first). */
extern int32 lexeme_checksum(const char *bytes, int length);

/* ---- the vector tokenizer, shared by tsvector and tsquery input ---- */

struct VectorTokenizer;

extern VectorTokenizer *init_tsvector_parser(char *input, bool operators_delimit, bool query_mode);
extern void reset_tsvector_parser(VectorTokenizer *state, char *input);
extern bool gettoken_tsvector(VectorTokenizer *state, char **word_out, int *length_out,
							  LexemePos **positions_out, int *count_out, char **end_out);
extern void close_tsvector_parser(VectorTokenizer *state);

/* ---- the query parser ---- */

struct QueryParseContext;

typedef void (*PushValueCallback) (Datum opaque, QueryParseContext *context, char *word,
								   int length, int16 weight, bool prefix);

extern TSQuery parse_tsquery(char *text, PushValueCallback pushval, Datum opaque, bool plain);
extern void pushValue(QueryParseContext *context, char *word, int length, int16 weight, bool prefix);
extern void pushOperator(QueryParseContext *context, int8 oper);
extern void pushStop(QueryParseContext *context);

/* The left offsets of an item array, checked (the parser and binary input). */
extern void findoprnd(QueryItem *items, int size);

/* ---- query evaluation ---- */

/* Whether the operand is present, for TS_execute. */
typedef bool (*OperandCheck) (void *checkval, QueryOperand *operand);

extern bool TS_execute(QueryItem *item, void *checkval, bool calcnot, OperandCheck chkcond);

/*
 * A lossy index key can only say an operand may be present.  Such an
 * answer is unsure: NOT keeps it unsure, so a query is ruled out only
 * by answers that are certain.
 */
enum VqTsAnswer : int8
{
	VQ_TS_FALSE = 0,
	VQ_TS_TRUE = 1,
	VQ_TS_UNSURE = 2,
};

typedef VqTsAnswer (*OperandCheck3) (void *checkval, QueryOperand *operand);

/* The query in three values: false only when every deciding answer is certain. */
extern VqTsAnswer vq_ts_eval3(QueryItem *item, void *checkval, OperandCheck3 chkcond);
extern bool tsquery_requires_match(QueryItem *item);

/* The query's items without NOT subtrees, or null (tsquerytree). */
extern QueryItem *clean_NOT(QueryItem *items, int *len);
/* The query's items without stop-word placeholders, or null with a notice. */
extern QueryItem *clean_fakeval(QueryItem *items, int *len);

/* ---- query signatures ---- */

typedef uint64 QuerySignature;

extern QuerySignature makeTSQuerySign(TSQuery query);

#endif /* VQ_TSEARCH_TS_TYPE_H */
