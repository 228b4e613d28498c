/*
 * bootparse.h
 *	  Scanner and parser of the bootstrap command language.
 *
 * The parser reads a script statement by statement and hands each step to
 * a set of actions: bootstrap mode's own (boot_run_script) act on the
 * catalogs, a test's record what they were asked.  Bad input ends the
 * parse with a report: a syntax error or a bad token at ERROR (which ends
 * bootstrap mode, where no recovery point exists), the failures that the
 * language makes fatal ("too many columns", "relation not open") at the
 * level the caller gives, FATAL for bootstrap mode itself.
 */
#ifndef VQ_BOOTSTRAP_BOOTPARSE_H
#define VQ_BOOTSTRAP_BOOTPARSE_H

#include "c.h"


#include <cstdio>

/* Tokens of the language; VQ_BOOT_EOF ends the input. */
enum VqBootToken : int32
{
	VQ_BOOT_EOF = 0,
	VQ_BOOT_OPEN,
	VQ_BOOT_CLOSE,
	VQ_BOOT_CREATE,
	VQ_BOOT_OID,
	VQ_BOOT_BOOTSTRAP,
	VQ_BOOT_SHARED_RELATION,
	VQ_BOOT_WITHOUT_OIDS,
	VQ_BOOT_ROWTYPE_OID,
	VQ_BOOT_NULL,
	VQ_BOOT_INSERT,
	VQ_BOOT_COMMA,
	VQ_BOOT_EQUALS,
	VQ_BOOT_LPAREN,
	VQ_BOOT_RPAREN,
	VQ_BOOT_DECLARE,
	VQ_BOOT_BUILD,
	VQ_BOOT_INDICES,
	VQ_BOOT_UNIQUE,
	VQ_BOOT_INDEX,
	VQ_BOOT_ON,
	VQ_BOOT_USING,
	VQ_BOOT_TOAST,
	VQ_BOOT_IDENT,
	VQ_BOOT_CONST,
};

/*
 * Where the scanner reads from: a stream (read as needed, so that a
 * terminal gets its prompt after each statement) or a text in memory.
 */
struct VqBootInput
{
	FILE	   *file = nullptr;
	const char *text = nullptr;
	size_t		textlen = 0;
};

/*
 * The scanner's state.  Its look-ahead lives in its own memory context;
 * token values in a child of it, which the parser empties between
 * statements.
 */
struct VqBootScanner
{
	VqBootInput input;
	MemoryContext cxt = nullptr;
	MemoryContext token_cxt = nullptr;
	char	   *buf = nullptr;	/* look-ahead: bytes read and not consumed */
	size_t		start = 0;		/* first unconsumed byte of buf */
	size_t		len = 0;		/* bytes in buf */
	size_t		cap = 0;
	bool		at_eof = false; /* the source has no more bytes */
	bool		line_start = true;	/* the next byte begins a line */
	int			line = 1;		/* current line, from 1 */
};

extern void vq_boot_scanner_init(VqBootScanner *scanner, const VqBootInput &input);
extern void vq_boot_scanner_end(VqBootScanner *scanner);

/*
 * The next token; *value gets the text of an IDENT or CONST (null for
 * other tokens).  A character that fits no token is an ERROR naming it
 * and the line.
 */
extern VqBootToken vq_boot_scan(VqBootScanner *scanner, char **value);

/* What a create statement asked for. */
struct VqBootCreate
{
	const char *relname;
	Oid			relid;
	bool		bootstrap;
	bool		shared;
	bool		without_oids;
	Oid			rowtype_oid;	/* 0: choose one */
	int			natts;			/* columns defined (define_column) */
};

/* One (column, operator class) pair of a declared index. */
struct VqBootIndexParam
{
	const char *column;
	const char *opclass;
};

/* What a declare index statement asked for. */
struct VqBootIndex
{
	const char *idxname;
	Oid			indexoid;
	const char *relname;
	const char *access_method;
	bool		unique;
	int			nparams;
	const VqBootIndexParam *params;
};

/* The steps a script is made of, in the order the parser takes them. */
class VqBootActions
{
public:
	virtual ~VqBootActions() = default;
	virtual void start_transaction() = 0;
	virtual void commit_transaction() = 0;
	virtual void open_relation(const char *relname) = 0;
	/* relname null: close whatever is open */
	virtual void close_relation(const char *relname) = 0;
	/* A column of the relation being created; attnum from 0. */
	virtual void define_column(const char *colname, const char *typname, int attnum) = 0;
	virtual void create_relation(const VqBootCreate &create) = 0;
	/* The open relation's column count; -1 when none is open. */
	virtual int open_relation_columns() = 0;
	virtual void insert_value(const char *text, int attnum) = 0;
	virtual void insert_null(int attnum) = 0;
	/* Forms and inserts the row of the values given (oid 0: none). */
	virtual void insert_row(Oid oid) = 0;
	virtual void declare_index(const VqBootIndex &index) = 0;
	virtual void declare_toast(Oid toastoid, Oid indexoid, const char *relname) = 0;
	virtual void build_indices() = 0;
};

/*
 * Parses the whole input and runs its statements through actions;
 * fatal_level is the level of the failures the language makes fatal.
 */
extern void vq_boot_parse(const VqBootInput &input, VqBootActions &actions, int fatal_level);

#endif /* VQ_BOOTSTRAP_BOOTPARSE_H */
