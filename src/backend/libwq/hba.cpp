/*
 * hba.cpp
 *	  The access file (vq_hba.conf) and the user-name map file
 *	  (vq_ident.conf): one tokenizer for both, the parser of access lines
 *	  with the checks of their options, the map lines with their regular
 *	  expressions, the choice of the line that governs a connection, and
 *	  the map check of an externally authenticated name.
 *
 * A load checks every line of the file and installs the new rules only
 * when every line is valid, so a broken edit never replaces rules that
 * work; every faulty line is still reported.  The access file's rules are
 * kept as an image of the lines the last successful load took (after
 * "@file" inclusion), not as parsed lines: a load tokenizes and checks one
 * line at a time, and a session parses the image again line by line up to
 * the line that governs its connection, so that a long file costs each
 * process about its own size.  The supervisor hands the images of both
 * files to every child, which uses them instead of reading the files.  A
 * line too long raises ERROR, and the load cleans up what it made on the
 * way out, leaving the rules in force.  "@file" inclusions nest
 * at most kMaxIncludeDepth deep: a file that includes itself would
 * otherwise recurse until the process runs out of memory or stack.
 */
#include "vortaq.h"

#include "libwq/hba.h"

#include "libwq/libwq-be.h"
#include "libwq/netaddr.h"
#include "mb/vq_wchar.h"
#include "nodes/vq_list.h"
#include "port/path.h"
#include "port/vq_getaddrinfo.h"
#include "port/vq_strings.h"
#include "regex/regex.h"
#include "storage/fd.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/init_pending_services.h"
#include "utils/memutils.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <initializer_list>


/* A text of the server's message catalogue. */
__attribute__((format_arg(1))) static const char *
_(const char *msgid)
{
	return dgettext(VQ_TEXTDOMAIN_SERVER, msgid);
}

/* A line is read into this many bytes; one that fills them is refused. */
static constexpr int kMaxLine = 8192;
/* Token buffer: at most kMaxToken - 2 bytes are stored. */
static constexpr int kMaxToken = 256;
/* Room for a host name from the resolver. */
static constexpr int kMaxHostName = 1025;
/* Room for an error text of the regular-expression engine. */
static constexpr int kRegexErrorLen = 100;

/* The parsed access file and its context. */
static List *parsed_hba = NIL;
static MemoryContext parsed_hba_context = nullptr;

/* The parsed map file and its context. */
static List *parsed_ident = NIL;
static MemoryContext parsed_ident_context = nullptr;

/* Set when an inclusion went deeper than kMaxIncludeDepth during one tokenizing. */
static bool include_depth_exceeded = false;

/*
 * The rules in force of each file as the lines its last successful load
 * took (after "@file" inclusion), flattened into one block of bytes.  The
 * supervisor hands both blocks to every child it starts; the child parses
 * them instead of the files, so that an edit counts only once a reload
 * loaded it.  Kept in malloc memory: a child receives them before its
 * memory contexts are in use.
 */
struct RulesImage
{
	char	   *data = nullptr;
	size_t		len = 0;
	bool		present = false;
};

static RulesImage hba_image;
static RulesImage ident_image;
static bool images_handed_over = false;

/*
 * What a walk over the lines of a file or an image does with each line that
 * has fields: its fields (lists of tokens), its number and its text.  It
 * answers whether the walk goes on.
 */
using LineVisitor = bool (*)(void *arg, List *fields, int line_num, const char *raw_line);

static void tokenize_lines(const char *filename, FILE *file, int depth, MemoryContext scratch,
						   LineVisitor visit, void *arg);

/* ---------------------------------------------------------------- tokenizer */

bool
next_token(char **lineptr, char *buf, int bufsz, bool *initial_quote, bool *terminating_comma)
{
	char	   *p = *lineptr;
	char	   *out = buf;
	char	   *const end_buf = buf + (bufsz - 2);
	bool		in_quote = false;
	bool		was_quote = false;
	bool		saw_quote = false;

	*initial_quote = false;
	*terminating_comma = false;

	while (*p != '\0' && (vq_isblank(static_cast<unsigned char>(*p)) || *p == ','))
		p++;
	if (*p == '\0' || *p == '\n')
	{
		*buf = '\0';
		*lineptr = p;
		return false;
	}

	for (; *p != '\0' && *p != '\n'; p++)
	{
		const char	c = *p;

		if (!in_quote && vq_isblank(static_cast<unsigned char>(c)))
			break;
		if (c == '#' && !in_quote)
		{
			p += strlen(p);
			break;
		}
		if (out >= end_buf)
		{
			*out = '\0';
			ereport(LOG,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("authentication file token too long, skipping: \"%s\"", buf)));
			p += strlen(p);
			break;
		}
		if (c == ',' && !in_quote)
		{
			*terminating_comma = true;
			break;
		}
		/* A quote is kept only as the second of a pair: "" inside quotes is one quote. */
		if (c != '"' || was_quote)
			*out++ = c;
		was_quote = in_quote && c == '"';
		if (c == '"')
		{
			in_quote = !in_quote;
			saw_quote = true;
			if (out == buf)
				*initial_quote = true;
		}
	}

	*lineptr = p;
	*out = '\0';
	return saw_quote || out > buf;
}

AccessFileToken *
make_access_token(const char *token, bool quoted)
{
	const size_t len = strlen(token);
	auto	   *tok = static_cast<AccessFileToken *>(palloc0(sizeof(AccessFileToken) + len + 1));

	tok->string = reinterpret_cast<char *>(tok) + sizeof(AccessFileToken);
	tok->quoted = quoted;
	memcpy(tok->string, token, len + 1);
	return tok;
}

AccessFileToken *
copy_access_token(const AccessFileToken *in)
{
	return make_access_token(in->string, in->quoted);
}

/* The file named by an "@" reference: absolute as written, else beside the including file. */
static char *
include_path(const char *outer_filename, const char *inc_filename)
{
	const bool	absolute = is_absolute_path(inc_filename) || inc_filename[0] == '\\' ||
		(isalpha(static_cast<unsigned char>(inc_filename[0])) && inc_filename[1] == ':' &&
		 (inc_filename[2] == '/' || inc_filename[2] == '\\'));

	if (absolute)
		return pstrdup(inc_filename);

	char	   *dir = pstrdup(outer_filename);

	get_parent_directory(dir);
	char	   *full = static_cast<char *>(palloc(strlen(dir) + strlen(inc_filename) + 2));

	join_path_components(full, dir, inc_filename);
	canonicalize_path(full);
	pfree(dir);
	return full;
}

/* Adds every token of an included file's line to the field being read. */
static bool
append_included_tokens(void *arg, List *fields, int, const char *)
{
	List	  **tokens = static_cast<List **>(arg);
	ListElement *field_cell;

	foreach(field_cell, fields)
	{
		ListElement *token_cell;

		foreach(token_cell, static_cast<List *>(lfirst(field_cell)))
			*tokens = lappend(*tokens, lfirst(token_cell));
	}
	return true;
}

static List *
tokenize_inc_file(List *tokens, const char *outer_filename, const char *inc_filename, int depth)
{
	char	   *inc_fullname = include_path(outer_filename, inc_filename);

	if (depth >= kMaxIncludeDepth)
	{
		ereport(LOG,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("could not open configuration file \"%s\": maximum nesting depth exceeded",
						inc_fullname)));
		include_depth_exceeded = true;
		pfree(inc_fullname);
		return tokens;
	}

	FILE	   *inc_file = AllocateFile(inc_fullname, "r");

	if (inc_file == nullptr)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not open secondary authentication file \"@%s\" as \"%s\": %m",
						inc_filename, inc_fullname)));
		pfree(inc_fullname);
		return tokens;
	}

	/* The tokens go where the including line's go, and live as long. */
	VQ_TRY();
	{
		tokenize_lines(inc_fullname, inc_file, depth + 1, nullptr, append_included_tokens, &tokens);
	}
	VQ_CATCH();
	{
		FreeFile(inc_file);
		vq_re_throw();
	}
	VQ_END_TRY();
	FreeFile(inc_file);
	pfree(inc_fullname);
	return tokens;
}

/* The tokens of one field: tokens joined by commas, with "@" references expanded. */
static List *
next_field_tokens(const char *filename, char **lineptr, int depth)
{
	char		buf[kMaxToken];
	bool		trailing_comma;
	bool		initial_quote;
	List	   *tokens = NIL;

	do
	{
		if (!next_token(lineptr, buf, sizeof(buf), &initial_quote, &trailing_comma))
			break;
		if (!initial_quote && buf[0] == '@' && buf[1] != '\0')
			tokens = tokenize_inc_file(tokens, filename, buf + 1, depth);
		else
			tokens = lappend(tokens, make_access_token(buf, initial_quote));
	} while (trailing_comma);
	return tokens;
}

/*
 * Reads the lines of a file and hands each one that has fields to `visit`.
 * With a scratch context, each line is tokenized there and the context is
 * reset after its visit, so that a walk over a long file holds one line at a
 * time; without one, the tokens are made in the current context.  A line
 * of kMaxLine - 1 bytes or more raises ERROR; the caller, which owns the
 * file and the contexts, cleans up on the way out.
 */
static void
tokenize_lines(const char *filename, FILE *file, int depth, MemoryContext scratch,
			   LineVisitor visit, void *arg)
{
	int			line_number = 1;
	char		rawline[kMaxLine];

	while (!ferror(file))
	{
		if (fgets(rawline, sizeof(rawline), file) == nullptr)
			break;
		if (strlen(rawline) >= static_cast<size_t>(kMaxLine - 1))
			ereport(ERROR,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("authentication file line too long"),
					 errcontext("line %d of configuration file \"%s\"", line_number, filename)));

		size_t		len = strlen(rawline);

		while (len > 0 && (rawline[len - 1] == '\n' || rawline[len - 1] == '\r'))
			rawline[--len] = '\0';

		MemoryContext oldcxt = scratch != nullptr ? SwitchToMemoryContext(scratch) : nullptr;
		char	   *lineptr = rawline;
		List	   *fields = NIL;

		while (*lineptr != '\0')
		{
			List	   *current_field = next_field_tokens(filename, &lineptr, depth);

			if (current_field != NIL)
				fields = lappend(fields, current_field);
		}

		const bool	go_on = fields == NIL || visit(arg, fields, line_number, rawline);

		if (scratch != nullptr)
		{
			SwitchToMemoryContext(oldcxt);
			MemoryContextReset(scratch);
		}
		if (!go_on)
			break;
		line_number++;
	}
}

/*
 * tokenize_lines over a whole file, in `made`, the memory the caller made
 * for the walk.  When it raises ERROR, the context that was current is put
 * back, `made` is deleted and, with close_file, the file is closed before
 * the ERROR goes on: a load that fails leaves nothing behind in a process
 * that has no transaction to clean up after it (the supervisor).
 */
static void
tokenize_or_clean_up(const char *filename, FILE *file, MemoryContext scratch, LineVisitor visit, void *arg,
					 MemoryContext made, bool close_file)
{
	MemoryContext oldcxt = SwitchToMemoryContext(made);

	VQ_TRY();
	{
		tokenize_lines(filename, file, 0, scratch, visit, arg);
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(oldcxt);
		MemoryContextDelete(made);
		if (close_file)
			FreeFile(file);
		vq_re_throw();
	}
	VQ_END_TRY();
	SwitchToMemoryContext(oldcxt);
}

/* The lines of a walk as tokenize_file gives them. */
struct CollectedLines
{
	List	  **lines;
	List	  **line_nums;
	List	  **raw_lines;
};

static bool
collect_line(void *arg, List *fields, int line_num, const char *raw_line)
{
	auto	   *out = static_cast<CollectedLines *>(arg);

	*out->lines = lappend(*out->lines, fields);
	*out->line_nums = lappend_int(*out->line_nums, line_num);
	if (out->raw_lines != nullptr)
		*out->raw_lines = lappend(*out->raw_lines, pstrdup(raw_line));
	return true;
}

MemoryContext
tokenize_file(const char *filename, FILE *file, List **lines, List **line_nums, List **raw_lines)
{
	MemoryContext linecxt = AllocSetContextCreate(TopMemoryContext, "tokenize file cxt",
												  ALLOCSET_DEFAULT_SIZES);
	CollectedLines out{lines, line_nums, raw_lines};

	*lines = NIL;
	*line_nums = NIL;
	if (raw_lines != nullptr)
		*raw_lines = NIL;
	include_depth_exceeded = false;
	tokenize_or_clean_up(filename, file, nullptr, collect_line, &out, linecxt, false);
	return linecxt;
}

/* ------------------------------------------------------------- rules images */

/*
 * An image being written: malloc memory grown by realloc, so that a long
 * file is never held twice over while it is copied (the room a large block
 * has beyond what was written is never touched, so it costs no memory).
 * Its first four bytes count the lines, written when the image is done;
 * every other number is written in seven-bit groups, low group first, the
 * top bit set on all groups but the last, so that the image of a file of
 * short lines stays about twice the file's size: each line's number and
 * text, its field count, then per field the token count and per token its
 * length (times two, plus one when the token was quoted) and its text.
 */
struct ImageBuilder
{
	char	   *data = nullptr;
	size_t		len = 0;
	size_t		cap = 0;
	uint32		nlines = 0;

	ImageBuilder() { put(&nlines, sizeof(nlines)); }
	~ImageBuilder() { free(data); }
	ImageBuilder(const ImageBuilder &) = delete;
	ImageBuilder &operator=(const ImageBuilder &) = delete;

	void		put(const void *bytes, size_t n)
	{
		if (cap - len < n)
		{
			size_t		want = cap < 4096 ? 4096 : cap;

			while (want - len < n)
				want *= 2;

			char	   *grown = static_cast<char *>(realloc(data, want));

			if (grown == nullptr)
				ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
			data = grown;
			cap = want;
		}
		memcpy(data + len, bytes, n);
		len += n;
	}
	void		put_number(uint64 v)
	{
		unsigned char groups[10];
		size_t		n = 0;

		while (v >= 0x80)
		{
			groups[n++] = static_cast<unsigned char>((v & 0x7F) | 0x80);
			v >>= 7;
		}
		groups[n++] = static_cast<unsigned char>(v);
		put(groups, n);
	}
	void		put_text(const char *text, size_t n) { put(text, n); }

	/* One line as a load took it: number, raw text, fields of tokens. */
	void		put_line(int line_num, const char *raw_line, const List *fields)
	{
		const char *raw = raw_line != nullptr ? raw_line : "";
		const size_t raw_len = strlen(raw);
		ListElement *field;

		put_number(static_cast<uint64>(line_num));
		put_number(raw_len);
		put_text(raw, raw_len);
		put_number(static_cast<uint64>(list_length(fields)));
		foreach(field, fields)
		{
			const List *tokens = static_cast<const List *>(lfirst(field));
			ListElement *cell;

			put_number(static_cast<uint64>(list_length(tokens)));
			foreach(cell, tokens)
			{
				const auto *token = static_cast<const AccessFileToken *>(lfirst(cell));
				const size_t n = strlen(token->string);

				put_number(static_cast<uint64>(n) * 2 + (token->quoted ? 1 : 0));
				put_text(token->string, n);
			}
		}
		nlines++;
	}

	/* Makes the image the one in force of *image. */
	void		install(RulesImage *image)
	{
		memcpy(data, &nlines, sizeof(nlines));
		/* A block that grew in place may give back the room it did not use. */
		if (char *fitted = static_cast<char *>(realloc(data, len)); fitted != nullptr)
			data = fitted;
		free(image->data);
		image->data = data;
		image->len = len;
		image->present = true;
		data = nullptr;
	}
};

/* Reads a block made by an ImageBuilder; every read is bounded by the block. */
struct ImageReader
{
	const char *data;
	size_t		len;
	size_t		pos;
	bool		ok;

	uint32		count()
	{
		uint32		v = 0;

		if (ok && len - pos >= sizeof(v))
		{
			memcpy(&v, data + pos, sizeof(v));
			pos += sizeof(v);
		}
		else
			ok = false;
		return v;
	}

	/* A number of at most 32 bits in seven-bit groups. */
	uint32		number()
	{
		uint64		v = 0;

		for (int shift = 0; ok; shift += 7)
		{
			if (pos >= len || shift > 28)
			{
				ok = false;
				break;
			}

			const auto	b = static_cast<unsigned char>(data[pos++]);

			v |= static_cast<uint64>(b & 0x7F) << shift;
			if ((b & 0x80) == 0)
				break;
		}
		if (v > UINT32_MAX)
			ok = false;
		return ok ? static_cast<uint32>(v) : 0;
	}

	char	   *text(uint32 n)
	{
		if (!ok || len - pos < n)
		{
			ok = false;
			return pstrdup("");
		}

		char	   *out = pnstrdup(data + pos, n);

		pos += n;
		return out;
	}
};

/*
 * Hands each line of an image to `visit`, as tokenize_lines does with a
 * file: with a scratch context, one line at a time is made there, and the
 * context is reset after each visit that lets the walk go on (a visit that
 * stops it keeps what it made).  False when the block is damaged, read as
 * far as the walk went (to its end when no visit stopped it).
 */
static bool
walk_image(const RulesImage &image, MemoryContext scratch, LineVisitor visit, void *arg)
{
	ImageReader in{image.data, image.len, 0, image.data != nullptr};

	for (uint32 nlines = in.count(); in.ok && nlines > 0; nlines--)
	{
		MemoryContext oldcxt = scratch != nullptr ? SwitchToMemoryContext(scratch) : nullptr;
		const uint32 line_num = in.number();
		char	   *raw = in.text(in.number());
		List	   *fields = NIL;

		for (uint32 nfields = in.number(); in.ok && nfields > 0; nfields--)
		{
			List	   *tokens = NIL;

			for (uint32 ntokens = in.number(); in.ok && ntokens > 0; ntokens--)
			{
				const uint32 head = in.number();
				char	   *text = in.text(head / 2);

				tokens = lappend(tokens, make_access_token(text, (head & 1) != 0));
				pfree(text);
			}
			fields = lappend(fields, tokens);
		}

		const bool	go_on = !in.ok || visit(arg, fields, static_cast<int>(line_num), raw);

		if (scratch != nullptr)
		{
			SwitchToMemoryContext(oldcxt);
			if (go_on)
				MemoryContextReset(scratch);
		}
		if (!go_on)
			return true;
	}
	return in.ok && in.pos == in.len;
}

/*
 * The lines of an image, in a new context as tokenize_file gives them;
 * null when the block is damaged.
 */
static MemoryContext
lines_of_image(const RulesImage &image, List **lines, List **line_nums, List **raw_lines)
{
	MemoryContext linecxt = AllocSetContextCreate(TopMemoryContext, "tokenize file cxt",
												  ALLOCSET_DEFAULT_SIZES);
	MemoryContext oldcxt = SwitchToMemoryContext(linecxt);
	CollectedLines out{lines, line_nums, raw_lines};

	*lines = NIL;
	*line_nums = NIL;
	if (raw_lines != nullptr)
		*raw_lines = NIL;

	const bool	ok = walk_image(image, nullptr, collect_line, &out);

	SwitchToMemoryContext(oldcxt);
	if (!ok)
	{
		MemoryContextDelete(linecxt);
		return nullptr;
	}
	return linecxt;
}

const char *
rules_image(RulesFile which, size_t *len)
{
	const RulesImage &image = which == RulesFile::Hba ? hba_image : ident_image;

	*len = image.len;
	return image.present ? image.data : nullptr;
}

void
adopt_rules_images(char *hba, size_t hba_len, char *ident, size_t ident_len)
{
	for (RulesImage *image : {&hba_image, &ident_image})
	{
		free(image->data);
		*image = RulesImage{};
	}
	if (hba != nullptr)
		hba_image = RulesImage{hba, hba_len, true};
	if (ident != nullptr)
		ident_image = RulesImage{ident, ident_len, true};
	images_handed_over = true;
}

bool
rules_handed_over(void)
{
	return images_handed_over;
}

/* ------------------------------------------------------------- access file */

/* Context of every refusal of an access line. */
#define HBA_LINE_CONTEXT(line_num) \
	errcontext("line %d of configuration file \"%s\"", line_num, HbaFileName)

static List *
copy_token_list(const List *tokens)
{
	List	   *copy = NIL;
	ListElement *cell;

	foreach(cell, tokens)
		copy = lappend(copy, copy_access_token(static_cast<AccessFileToken *>(lfirst(cell))));
	return copy;
}

/* A decimal number read the way the port options are: blanks, a sign, digits up to the first other character. */
static int32
read_port_number(const char *val)
{
	const char *p = val;
	int64		n = 0;
	bool		negative = false;

	while (isspace(static_cast<unsigned char>(*p)))
		p++;
	if (*p == '+' || *p == '-')
		negative = (*p++ == '-');
	for (; isdigit(static_cast<unsigned char>(*p)); p++)
	{
		n = n * 10 + (*p - '0');
		if (n > INT32_MAX)
			return INT32_MAX;	/* out of range: not 0, and no valid port either */
	}
	return static_cast<int32>(negative ? -n : n);
}

/* Whether an option belongs to the line's method; logs the refusal when not. */
static bool
option_valid_for(const HbaEntry *hbaline, const char *optname,
				 std::initializer_list<AuthMethod> methods, const char *methods_text, int line_num)
{
	for (AuthMethod m : methods)
		if (hbaline->auth_method == m)
			return true;
	ereport(LOG,
			(errcode(ERRCODE_CONFIG_FILE_ERROR),
			 errmsg("authentication option \"%s\" is only valid for authentication methods %s",
					optname, methods_text),
			 HBA_LINE_CONTEXT(line_num)));
	return false;
}

bool
parse_hba_auth_opt(char *name, char *val, HbaEntry *hbaline, int line_num)
{
	const std::initializer_list<AuthMethod> ldap = {AUTH_METHOD_LDAP};
	const std::initializer_list<AuthMethod> radius = {AUTH_METHOD_RADIUS};
	const std::initializer_list<AuthMethod> krb = {AUTH_METHOD_KRB5, AUTH_METHOD_GSS, AUTH_METHOD_SSPI};

	hbaline->ldapscope = 2;		/* subtree */

	/* Options that store their text as it is, with the methods they belong to. */
	struct TextOption
	{
		const char *name;
		char	   *HbaEntry::*field;
		std::initializer_list<AuthMethod> methods;
		const char *methods_text;
	};
	const TextOption text_options[] = {
		{"map", &HbaEntry::usermap,
		 {AUTH_METHOD_IDENT, AUTH_METHOD_PEER, AUTH_METHOD_KRB5, AUTH_METHOD_GSS, AUTH_METHOD_SSPI, AUTH_METHOD_CERT},
		 gettext_noop("ident, peer, krb5, gssapi, sspi, and cert")},
		{"pamservice", &HbaEntry::pamservice, {AUTH_METHOD_PAM}, "pam"},
		{"ldapserver", &HbaEntry::ldapserver, ldap, "ldap"},
		{"ldapbinddn", &HbaEntry::ldapbinddn, ldap, "ldap"},
		{"ldapbindpasswd", &HbaEntry::ldapbindpasswd, ldap, "ldap"},
		{"ldapsearchattribute", &HbaEntry::ldapsearchattribute, ldap, "ldap"},
		{"ldapbasedn", &HbaEntry::ldapbasedn, ldap, "ldap"},
		{"ldapprefix", &HbaEntry::ldapprefix, ldap, "ldap"},
		{"ldapsuffix", &HbaEntry::ldapsuffix, ldap, "ldap"},
		{"krb_server_hostname", &HbaEntry::krb_server_hostname, {AUTH_METHOD_KRB5}, "krb5"},
		{"krb_realm", &HbaEntry::krb_realm, krb, gettext_noop("krb5, gssapi, and sspi")},
		{"radiussecret", &HbaEntry::radiussecret, radius, "radius"},
		{"radiusidentifier", &HbaEntry::radiusidentifier, radius, "radius"},
	};

	for (const TextOption &opt : text_options)
		if (strcmp(name, opt.name) == 0)
		{
			if (!option_valid_for(hbaline, name, opt.methods, _(opt.methods_text), line_num))
				return false;
			hbaline->*opt.field = pstrdup(val);
			return true;
		}

	if (strcmp(name, "clientcert") == 0)
	{
		if (hbaline->conntype != HBA_CONN_HOSTSSL)
		{
			ereport(LOG,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("clientcert can only be configured for \"hostssl\" rows"),
					 HBA_LINE_CONTEXT(line_num)));
			return false;
		}
		if (strcmp(val, "1") == 0)
		{
			if (!secure_loaded_verify_locations())
			{
				ereport(LOG,
						(errcode(ERRCODE_CONFIG_FILE_ERROR),
						 errmsg("client certificates can only be checked if a root certificate store is available"),
						 errhint("Make sure the configuration parameter \"ssl_ca_file\" is set."),
						 HBA_LINE_CONTEXT(line_num)));
				return false;
			}
			hbaline->clientcert = true;
		}
		else
		{
			if (hbaline->auth_method == AUTH_METHOD_CERT)
			{
				ereport(LOG,
						(errcode(ERRCODE_CONFIG_FILE_ERROR),
						 errmsg("clientcert can not be set to 0 when using \"cert\" authentication"),
						 HBA_LINE_CONTEXT(line_num)));
				return false;
			}
			hbaline->clientcert = false;
		}
		return true;
	}
	if (strcmp(name, "ldapurl") == 0)
	{
		if (!option_valid_for(hbaline, name, ldap, "ldap", line_num))
			return false;
		ereport(LOG,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("LDAP URLs not supported on this platform")));
		return true;
	}
	if (strcmp(name, "ldaptls") == 0 || strcmp(name, "include_realm") == 0)
	{
		const bool	tls = name[0] == 'l';

		if (!option_valid_for(hbaline, name, tls ? ldap : krb,
							  tls ? "ldap" : _("krb5, gssapi, and sspi"), line_num))
			return false;
		(tls ? hbaline->ldaptls : hbaline->include_realm) = strcmp(val, "1") == 0;
		return true;
	}
	if (strcmp(name, "ldapport") == 0 || strcmp(name, "radiusport") == 0)
	{
		const bool	is_ldap = name[0] == 'l';

		if (!option_valid_for(hbaline, name, is_ldap ? ldap : radius, is_ldap ? "ldap" : "radius",
							  line_num))
			return false;

		const int32 port = read_port_number(val);

		if (port == 0)
		{
			if (is_ldap)
				ereport(LOG,
						(errcode(ERRCODE_CONFIG_FILE_ERROR),
						 errmsg("invalid LDAP port number: \"%s\"", val),
						 HBA_LINE_CONTEXT(line_num)));
			else
				ereport(LOG,
						(errcode(ERRCODE_CONFIG_FILE_ERROR),
						 errmsg("invalid RADIUS port number: \"%s\"", val),
						 HBA_LINE_CONTEXT(line_num)));
			return false;
		}
		(is_ldap ? hbaline->ldapport : hbaline->radiusport) = port;
		return true;
	}
	if (strcmp(name, "radiusserver") == 0)
	{
		if (!option_valid_for(hbaline, name, radius, "radius", line_num))
			return false;

		struct addrinfo hints = {};
		struct addrinfo *gai_result = nullptr;

		hints.ai_socktype = SOCK_DGRAM;
		hints.ai_family = AF_UNSPEC;
		const int	ret = vq_getaddrinfo_all(val, nullptr, &hints, &gai_result);

		if (ret != 0 || gai_result == nullptr)
		{
			ereport(LOG,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("could not translate RADIUS server name \"%s\" to address: %s",
							val, vq_gai_strerror(ret)),
					 HBA_LINE_CONTEXT(line_num)));
			vq_freeaddrinfo_all(hints.ai_family, gai_result);
			return false;
		}
		vq_freeaddrinfo_all(hints.ai_family, gai_result);
		hbaline->radiusserver = pstrdup(val);
		return true;
	}

	ereport(LOG,
			(errcode(ERRCODE_CONFIG_FILE_ERROR),
			 errmsg("unrecognized authentication option name: \"%s\"", name),
			 HBA_LINE_CONTEXT(line_num)));
	return false;
}

/* The only token of a field, or null after logging that it holds several. */
static AccessFileToken *
single_token(const List *field, const char *message, const char *hint, int line_num)
{
	if (length(field) > 1)
	{
		if (hint != nullptr)
			ereport(LOG,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg_internal("%s", _(message)), errhint("%s", hint),
					 HBA_LINE_CONTEXT(line_num)));
		else
			ereport(LOG,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg_internal("%s", _(message)),
					 HBA_LINE_CONTEXT(line_num)));
		return nullptr;
	}
	return static_cast<AccessFileToken *>(lfirst(list_head(field)));
}

/* Logs a refusal of the line that carries only a message (and maybe a hint). */
static HbaEntry *
refuse_line(const char *message, const char *hint, int line_num)
{
	if (hint != nullptr)
		ereport(LOG,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg_internal("%s", message), errhint("%s", hint),
				 HBA_LINE_CONTEXT(line_num)));
	else
		ereport(LOG,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg_internal("%s", message),
				 HBA_LINE_CONTEXT(line_num)));
	return nullptr;
}

/* The next field of a line, or null at its end. */
static List *
next_field(ListElement **cell)
{
	if (*cell == nullptr)
		return nullptr;
	*cell = lnext(*cell);
	return *cell != nullptr ? static_cast<List *>(lfirst(*cell)) : nullptr;
}

/* Reads the address field (and a separate mask) into the entry; false after logging. */
static bool
parse_hba_address(HbaEntry *parsedline, ListElement **field_cell, int line_num)
{
	List	   *field = next_field(field_cell);

	if (field == nullptr)
	{
		refuse_line(_("end-of-line before IP address specification"), nullptr, line_num);
		return false;
	}

	const AccessFileToken *token = single_token(field, gettext_noop("multiple values specified for host address"),
												_("Specify one address range per line."), line_num);

	if (token == nullptr)
		return false;

	if (!token->quoted)
	{
		const struct
		{
			const char *word;
			HbaAddressMatch kind;
		}			keywords[] = {{"all", HBA_ADDR_ALL}, {"samehost", HBA_ADDR_SAMEHOST}, {"samenet", HBA_ADDR_SAMENET}};

		for (const auto &k : keywords)
			if (strcmp(token->string, k.word) == 0)
			{
				parsedline->ip_cmp_method = k.kind;
				return true;
			}
	}
	parsedline->ip_cmp_method = HBA_ADDR_MASK;

	char	   *str = pstrdup(token->string);
	char	   *cidr_slash = strchr(str, '/');

	if (cidr_slash != nullptr)
		*cidr_slash = '\0';

	struct addrinfo hints = {};
	struct addrinfo *gai_result = nullptr;

	hints.ai_flags = AI_NUMERICHOST;
	hints.ai_family = AF_UNSPEC;
	int			ret = vq_getaddrinfo_all(str, nullptr, &hints, &gai_result);

	if (ret == 0 && gai_result != nullptr)
		memcpy(&parsedline->addr, gai_result->ai_addr, gai_result->ai_addrlen);
	else if (ret == EAI_NONAME)
		parsedline->hostname = pstrdup(str);
	else
	{
		ereport(LOG,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("invalid IP address \"%s\": %s", str, vq_gai_strerror(ret)),
				 HBA_LINE_CONTEXT(line_num)));
		vq_freeaddrinfo_all(hints.ai_family, gai_result);
		return false;
	}
	vq_freeaddrinfo_all(hints.ai_family, gai_result);

	if (cidr_slash != nullptr)
	{
		if (parsedline->hostname != nullptr)
		{
			ereport(LOG,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("specifying both host name and CIDR mask is invalid: \"%s\"", token->string),
					 HBA_LINE_CONTEXT(line_num)));
			return false;
		}
		if (vq_sockaddr_cidr_mask(&parsedline->mask, cidr_slash + 1, parsedline->addr.ss_family) < 0)
		{
			ereport(LOG,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("invalid CIDR mask in address \"%s\"", token->string),
					 HBA_LINE_CONTEXT(line_num)));
			return false;
		}
		return true;
	}
	if (parsedline->hostname != nullptr)
		return true;

	/* A numeric address without a bit count: the mask is the next field. */
	field = next_field(field_cell);
	if (field == nullptr)
	{
		refuse_line(_("end-of-line before netmask specification"),
					_("Specify an address range in CIDR notation, or provide a separate netmask."),
					line_num);
		return false;
	}
	token = single_token(field, gettext_noop("multiple values specified for netmask"), nullptr, line_num);
	if (token == nullptr)
		return false;

	ret = vq_getaddrinfo_all(token->string, nullptr, &hints, &gai_result);
	if (ret != 0 || gai_result == nullptr)
	{
		ereport(LOG,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("invalid IP mask \"%s\": %s", token->string, vq_gai_strerror(ret)),
				 HBA_LINE_CONTEXT(line_num)));
		vq_freeaddrinfo_all(hints.ai_family, gai_result);
		return false;
	}
	memcpy(&parsedline->mask, gai_result->ai_addr, gai_result->ai_addrlen);
	vq_freeaddrinfo_all(hints.ai_family, gai_result);

	if (parsedline->addr.ss_family != parsedline->mask.ss_family)
	{
		refuse_line(_("IP address and mask do not match"), nullptr, line_num);
		return false;
	}
	return true;
}

/* The method keywords and their codes. */
static const struct
{
	const char *keyword;
	AuthMethod	method;
	bool		built;			/* false: known, but not in this build */
}			kMethodKeywords[] = {
	{"trust", AUTH_METHOD_TRUST, true},
	{"ident", AUTH_METHOD_IDENT, true},
	{"peer", AUTH_METHOD_PEER, true},
	{"password", AUTH_METHOD_PASSWORD, true},
	{"sspi", AUTH_METHOD_SSPI, false},	/* no Linux form */
	{"reject", AUTH_METHOD_REJECT, true},
	{"md5", AUTH_METHOD_MD5, true},
	{"ldap", AUTH_METHOD_LDAP, true},
	{"cert", AUTH_METHOD_CERT, true},
	{"radius", AUTH_METHOD_RADIUS, true},
	{"krb5", AUTH_METHOD_KRB5, false},
	{"gss", AUTH_METHOD_GSS, false},
	{"pam", AUTH_METHOD_PAM, false},
};

/* Reads the method field; false after logging. */
static bool
parse_hba_method(HbaEntry *parsedline, ListElement **field_cell, int line_num)
{
	List	   *field = next_field(field_cell);

	if (field == nullptr)
	{
		refuse_line(_("end-of-line before authentication method"), nullptr, line_num);
		return false;
	}

	const AccessFileToken *token = single_token(field, gettext_noop("multiple values specified for authentication type"),
												_("Specify exactly one authentication type per line."), line_num);

	if (token == nullptr)
		return false;

	for (const auto &k : kMethodKeywords)
	{
		if (strcmp(token->string, k.keyword) != 0)
			continue;
		if (!k.built)
		{
			ereport(LOG,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("invalid authentication method \"%s\": not supported by this build",
							token->string),
					 HBA_LINE_CONTEXT(line_num)));
			return false;
		}
		if (k.method == AUTH_METHOD_MD5 && Db_user_namespace)
		{
			refuse_line(_("MD5 authentication is not supported when \"db_user_namespace\" is enabled"),
						nullptr, line_num);
			return false;
		}
		parsedline->auth_method = k.method;
		return true;
	}
	ereport(LOG,
			(errcode(ERRCODE_CONFIG_FILE_ERROR),
			 errmsg("invalid authentication method \"%s\"", token->string),
			 HBA_LINE_CONTEXT(line_num)));
	return false;
}

/* Whether the line has the options its method needs; false after logging. */
static bool
check_hba_completeness(HbaEntry *parsedline, int line_num)
{
	auto		missing = [line_num](const char *method, const char *option) {
		ereport(LOG,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("authentication method \"%s\" requires argument \"%s\" to be set",
						method, option),
				 HBA_LINE_CONTEXT(line_num)));
		return false;
	};

	if (parsedline->auth_method == AUTH_METHOD_LDAP)
	{
		if (parsedline->ldapserver == nullptr)
			return missing("ldap", "ldapserver");
		if (parsedline->ldapprefix != nullptr || parsedline->ldapsuffix != nullptr)
		{
			if (parsedline->ldapbasedn != nullptr || parsedline->ldapbinddn != nullptr ||
				parsedline->ldapbindpasswd != nullptr || parsedline->ldapsearchattribute != nullptr)
			{
				refuse_line(_("cannot use ldapbasedn, ldapbinddn, ldapbindpasswd, ldapsearchattribute, or ldapurl together with ldapprefix"),
							nullptr, line_num);
				return false;
			}
		}
		else if (parsedline->ldapbasedn == nullptr)
		{
			refuse_line(_("authentication method \"ldap\" requires argument \"ldapbasedn\", \"ldapprefix\", or \"ldapsuffix\" to be set"),
						nullptr, line_num);
			return false;
		}
	}
	if (parsedline->auth_method == AUTH_METHOD_RADIUS)
	{
		if (parsedline->radiusserver == nullptr)
			return missing("radius", "radiusserver");
		if (parsedline->radiussecret == nullptr)
			return missing("radius", "radiussecret");
	}
	if (parsedline->auth_method == AUTH_METHOD_CERT)
		parsedline->clientcert = true;
	return true;
}

HbaEntry *
parse_hba_line(List *line, int line_num, char *raw_line)
{
	auto	   *parsedline = static_cast<HbaEntry *>(palloc0(sizeof(HbaEntry)));

	parsedline->linenumber = line_num;
	parsedline->rawline = pstrdup(raw_line != nullptr ? raw_line : "");

	/* Connection kind. */
	ListElement *field_cell = list_head(line);
	const AccessFileToken *token =
		single_token(static_cast<List *>(lfirst(field_cell)),
					 gettext_noop("multiple values specified for connection type"),
					 _("Specify exactly one connection type per line."), line_num);

	if (token == nullptr)
		return nullptr;
	if (strcmp(token->string, "local") == 0)
		return refuse_line(_("local connections are not supported by this build"), nullptr, line_num);
	if (strcmp(token->string, "host") == 0)
		parsedline->conntype = HBA_CONN_HOST;
	else if (strcmp(token->string, "hostssl") == 0)
	{
		if (!EnableSSL)
			return refuse_line(_("hostssl requires SSL to be turned on"),
							   _("Set ssl = on in vortaq.conf."), line_num);
		parsedline->conntype = HBA_CONN_HOSTSSL;
	}
	else if (strcmp(token->string, "hostnossl") == 0)
		parsedline->conntype = HBA_CONN_HOSTNOSSL;
	else
	{
		ereport(LOG,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("invalid connection type \"%s\"", token->string),
				 HBA_LINE_CONTEXT(line_num)));
		return nullptr;
	}

	/* Databases and roles. */
	List	   *field = next_field(&field_cell);

	if (field == nullptr)
		return refuse_line(_("end-of-line before database specification"), nullptr, line_num);
	parsedline->databases = copy_token_list(field);

	field = next_field(&field_cell);
	if (field == nullptr)
		return refuse_line(_("end-of-line before role specification"), nullptr, line_num);
	parsedline->roles = copy_token_list(field);

	if (!parse_hba_address(parsedline, &field_cell, line_num) ||
		!parse_hba_method(parsedline, &field_cell, line_num))
		return nullptr;

	if (parsedline->auth_method == AUTH_METHOD_PEER)
		return refuse_line(_("peer authentication is only supported on local sockets"), nullptr, line_num);
	if (parsedline->auth_method == AUTH_METHOD_CERT && parsedline->conntype != HBA_CONN_HOSTSSL)
		return refuse_line(_("cert authentication is only supported on hostssl connections"), nullptr,
						   line_num);

	/* Options: every remaining token is name=value. */
	while ((field = next_field(&field_cell)) != nullptr)
	{
		ListElement *tokencell;

		foreach(tokencell, field)
		{
			const auto *opt = static_cast<const AccessFileToken *>(lfirst(tokencell));
			char	   *name = pstrdup(opt->string);
			char	   *val = strchr(name, '=');

			if (val == nullptr)
			{
				ereport(LOG,
						(errcode(ERRCODE_CONFIG_FILE_ERROR),
						 errmsg("authentication option not in name=value format: %s", opt->string),
						 HBA_LINE_CONTEXT(line_num)));
				return nullptr;
			}
			*val++ = '\0';
			if (!parse_hba_auth_opt(name, val, parsedline, line_num))
				return nullptr;
		}
	}

	if (!check_hba_completeness(parsedline, line_num))
		return nullptr;
	return parsedline;
}

/* A check of the access lines of a load, and the image of the lines it takes. */
struct HbaCheck
{
	bool		ok = true;
	ImageBuilder *image = nullptr; /* null: check only */
	uint32		nlines = 0;
};

/*
 * Parses one access line into the scratch context of the walk, which drops
 * the entry again: a load keeps the lines as an image, not parsed, so that
 * a long file costs each process little more than its own size.  After a
 * faulty line every other line is still parsed, so that each fault is
 * reported, but none is kept.
 */
static bool
check_hba_line(void *arg, List *fields, int line_num, const char *raw_line)
{
	auto	   *check = static_cast<HbaCheck *>(arg);

	if (parse_hba_line(fields, line_num, const_cast<char *>(raw_line)) == nullptr)
		check->ok = false;
	else if (check->ok)
	{
		check->nlines++;
		if (check->image != nullptr)
			check->image->put_line(line_num, raw_line, fields);
	}
	return true;
}

/* Whether the check passed; logs the file's emptiness when it has no line. */
static bool
hba_check_passed(const HbaCheck &check)
{
	if (check.ok && check.nlines == 0)
	{
		ereport(LOG,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("configuration file \"%s\" contains no entries", HbaFileName)));
		return false;
	}
	return check.ok;
}

/* The list parsed_hba_lines made from the image in force goes with it. */
static void
drop_parsed_hba(void)
{
	if (parsed_hba_context != nullptr)
		MemoryContextDelete(parsed_hba_context);
	parsed_hba_context = nullptr;
	parsed_hba = NIL;
}

bool
load_hba(void)
{
	FILE	   *file = AllocateFile(HbaFileName, "r");

	if (file == nullptr)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not open configuration file \"%s\": %m", HbaFileName)));
		return false;
	}

	MemoryContext scratch = AllocSetContextCreate(TopMemoryContext, "hba line cxt",
												  ALLOCSET_DEFAULT_SIZES);
	ImageBuilder image;
	HbaCheck	check;

	check.image = &image;
	include_depth_exceeded = false;
	/* On ERROR the rules in force stay; the load's memory and file go. */
	tokenize_or_clean_up(HbaFileName, file, scratch, check_hba_line, &check, scratch, true);
	MemoryContextDelete(scratch);
	FreeFile(file);

	/* An inclusion too deep refuses the file after the parse. */
	if (include_depth_exceeded)
		check.ok = false;
	if (!hba_check_passed(check))
		return false;
	image.install(&hba_image);
	drop_parsed_hba();
	return true;
}

bool
load_hba_handed_over(void)
{
	if (!hba_image.present)
		return false;

	MemoryContext scratch = AllocSetContextCreate(TopMemoryContext, "hba line cxt",
												  ALLOCSET_DEFAULT_SIZES);
	HbaCheck	check;
	const bool	intact = walk_image(hba_image, scratch, check_hba_line, &check);

	MemoryContextDelete(scratch);
	drop_parsed_hba();
	return intact && hba_check_passed(check);
}

static bool
collect_hba_entry(void *arg, List *fields, int line_num, const char *raw_line)
{
	HbaEntry   *entry = parse_hba_line(fields, line_num, const_cast<char *>(raw_line));

	if (entry != nullptr)
		*static_cast<List **>(arg) = lappend(*static_cast<List **>(arg), entry);
	return true;
}

List *
parsed_hba_lines(void)
{
	if (parsed_hba_context == nullptr && hba_image.present)
	{
		parsed_hba_context = AllocSetContextCreate(TopMemoryContext, "hba parser context",
												   ALLOCSET_DEFAULT_SIZES);

		MemoryContext oldcxt = SwitchToMemoryContext(parsed_hba_context);

		(void) walk_image(hba_image, nullptr, collect_hba_entry, &parsed_hba);
		SwitchToMemoryContext(oldcxt);
	}
	return parsed_hba;
}

/* --------------------------------------------------------- line matching */

static bool
role_is_member(Oid userid, const char *role)
{
	if (!OidIsValid(userid))
		return false;

	const Oid	roleid = get_role_oid(role, true);

	return OidIsValid(roleid) && is_member_of_role_nosuper(userid, roleid);
}

static bool
match_role_list(const List *tokens, const char *role, Oid roleid)
{
	ListElement *cell;

	foreach(cell, tokens)
	{
		const auto *tok = static_cast<const AccessFileToken *>(lfirst(cell));

		if (!tok->quoted && tok->string[0] == '+')
		{
			if (role_is_member(roleid, tok->string + 1))
				return true;
		}
		else if (strcmp(tok->string, role) == 0 || (!tok->quoted && strcmp(tok->string, "all") == 0))
			return true;
	}
	return false;
}

static bool
match_database_list(const List *tokens, const char *dbname, const char *role, Oid roleid)
{
	ListElement *cell;

	foreach(cell, tokens)
	{
		const auto *tok = static_cast<const AccessFileToken *>(lfirst(cell));

		if (am_walsender)
		{
			if (!tok->quoted && strcmp(tok->string, "replication") == 0)
				return true;
			continue;
		}
		if (!tok->quoted)
		{
			if (strcmp(tok->string, "all") == 0)
				return true;
			if (strcmp(tok->string, "sameuser") == 0)
			{
				if (strcmp(dbname, role) == 0)
					return true;
				continue;
			}
			if (strcmp(tok->string, "samerole") == 0 || strcmp(tok->string, "samegroup") == 0)
			{
				if (role_is_member(roleid, dbname))
					return true;
				continue;
			}
			if (strcmp(tok->string, "replication") == 0)
				continue;
		}
		if (strcmp(tok->string, dbname) == 0)
			return true;
	}
	return false;
}

bool
host_name_matches(const char *pattern, const char *actual_hostname)
{
	if (pattern[0] == '.')
	{
		const size_t plen = strlen(pattern);
		const size_t hlen = strlen(actual_hostname);

		return hlen >= plen && vq_strcasecmp(pattern, actual_hostname + (hlen - plen)) == 0;
	}
	return vq_strcasecmp(pattern, actual_hostname) == 0;
}

/* Whether two socket addresses of one family carry the same address, ports aside. */
static bool
addresses_equal(const struct sockaddr *a, const struct sockaddr_storage &client)
{
	if (a->sa_family != client.ss_family)
		return false;
	if (a->sa_family == AF_INET)
		return reinterpret_cast<const struct sockaddr_in *>(a)->sin_addr.s_addr ==
			reinterpret_cast<const struct sockaddr_in *>(&client)->sin_addr.s_addr;
	if (a->sa_family == AF_INET6)
		return memcmp(&reinterpret_cast<const struct sockaddr_in6 *>(a)->sin6_addr,
					  &reinterpret_cast<const struct sockaddr_in6 *>(&client)->sin6_addr, 16) == 0;
	return false;
}

static bool
check_hostname(Port *port, const char *hostname)
{
	if (port->peer_host_name_state < 0)
		return false;

	if (port->peer_host_name == nullptr)
	{
		char		remote_hostname[kMaxHostName];
		const int	ret = vq_getnameinfo_all(&port->peer_address.addr, port->peer_address.salen,
											 remote_hostname, sizeof(remote_hostname), nullptr, 0,
											 NI_NAMEREQD);

		if (ret != 0)
		{
			port->peer_host_name_state = -2;
			port->peer_host_name_error = ret;
			return false;
		}
		port->peer_host_name = MemoryContextStrdup(TopMemoryContext, remote_hostname);
	}

	if (!host_name_matches(hostname, port->peer_host_name))
		return false;
	if (port->peer_host_name_state == 1)
		return true;

	struct addrinfo *gai_result = nullptr;
	const int	ret = getaddrinfo(port->peer_host_name, nullptr, nullptr, &gai_result);

	if (ret != 0)
	{
		port->peer_host_name_state = -2;
		port->peer_host_name_error = ret;
		return false;
	}

	bool		found = false;

	for (const struct addrinfo *gai = gai_result; gai != nullptr && !found; gai = gai->ai_next)
		found = addresses_equal(gai->ai_addr, port->peer_address.addr);
	freeaddrinfo(gai_result);

	if (!found)
		ereport(DEBUG2,
				(errmsg("vq_hba.conf host name \"%s\" rejected because address resolution did not return a match with IP address of client",
						hostname)));
	port->peer_host_name_state = found ? 1 : -1;
	return found;
}

struct InterfaceMatchState
{
	HbaAddressMatch method;
	const struct sockaddr_storage *raddr;
	bool		result;
};

static void
interface_match_callback(struct sockaddr *addr, struct sockaddr *netmask, void *cb_data)
{
	auto	   *state = static_cast<InterfaceMatchState *>(cb_data);

	if (state->result || addr->sa_family != state->raddr->ss_family)
		return;

	struct sockaddr_storage ifaddr = {};
	struct sockaddr_storage mask = {};
	const size_t len = addr->sa_family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);

	memcpy(&ifaddr, addr, len);
	if (state->method == HBA_ADDR_SAMEHOST)
		(void) vq_sockaddr_cidr_mask(&mask, nullptr, addr->sa_family);
	else
		memcpy(&mask, netmask, len);
	state->result = vq_range_sockaddr(state->raddr, &ifaddr, &mask);
}

static bool
check_same_host_or_net(const struct sockaddr_storage *raddr, HbaAddressMatch method)
{
	InterfaceMatchState state = {method, raddr, false};

	if (vq_foreach_ifaddr(interface_match_callback, &state) < 0)
	{
		ereport(LOG, (errmsg("error enumerating network interfaces: %m")));
		return false;
	}
	return state.result;
}

static bool
address_matches(Port *port, const HbaEntry *hba)
{
	switch (hba->ip_cmp_method)
	{
		case HBA_ADDR_MASK:
			if (hba->hostname != nullptr)
				return check_hostname(port, hba->hostname);
			return hba->addr.ss_family == port->peer_address.addr.ss_family &&
				vq_range_sockaddr(&port->peer_address.addr, &hba->addr, &hba->mask);
		case HBA_ADDR_SAMEHOST:
		case HBA_ADDR_SAMENET:
			return check_same_host_or_net(&port->peer_address.addr, hba->ip_cmp_method);
		case HBA_ADDR_ALL:
			return true;
	}
	return false;
}

/* A search of the access lines for the first that governs a connection. */
struct AccessSearch
{
	Port	   *port;
	Oid			roleid;
	HbaEntry   *match;
};

static bool
access_line_matches(const Port *port, const HbaEntry *hba, Oid roleid)
{
	if (hba->conntype == HBA_CONN_LOCAL)
		return false;
	if (hba->conntype == HBA_CONN_HOSTSSL && port->ssl_session == nullptr)
		return false;
	if (hba->conntype == HBA_CONN_HOSTNOSSL && port->ssl_session != nullptr)
		return false;
	if (!address_matches(const_cast<Port *>(port), hba))
		return false;
	return match_database_list(hba->databases, port->requested_database, port->requested_user, roleid) &&
		match_role_list(hba->roles, port->requested_user, roleid);
}

/* Parses one line of the rules in force; stops the walk at the first that matches. */
static bool
search_access_line(void *arg, List *fields, int line_num, const char *raw_line)
{
	auto	   *search = static_cast<AccessSearch *>(arg);
	HbaEntry   *hba = parse_hba_line(fields, line_num, const_cast<char *>(raw_line));

	if (hba == nullptr || !access_line_matches(search->port, hba, search->roleid))
		return true;
	search->match = hba;
	return false;
}

/*
 * The lines are parsed one at a time from the image in force, up to the
 * first that matches; that one stays, in the context the walk made it in,
 * for the rest of the session.
 */
static void
find_access_line(Port *port)
{
	AccessSearch search{port, get_role_oid(port->requested_user, true), nullptr};
	MemoryContext scratch = AllocSetContextCreate(TopMemoryContext, "hba matched line",
												  ALLOCSET_SMALL_SIZES);

	(void) walk_image(hba_image, scratch, search_access_line, &search);
	if (search.match != nullptr)
	{
		port->matched_access_line = search.match;
		return;
	}
	MemoryContextDelete(scratch);

	auto	   *none = static_cast<HbaEntry *>(MemoryContextAllocZero(TopMemoryContext, sizeof(HbaEntry)));

	none->auth_method = AUTH_METHOD_IMPLICIT_REJECT;
	port->matched_access_line = none;
}

void
hba_getauthmethod(Port *port)
{
	find_access_line(port);
}

/* ------------------------------------------------------------ user maps */

#define IDENT_LINE_CONTEXT(line_number) \
	errcontext("line %d of configuration file \"%s\"", line_number, IdentFileName)

/* Wide characters of a database-encoded text, palloc'd; their count in *wlen. */
static vq_wchar *
to_wide_chars(const char *text, int *wlen)
{
	const int	len = static_cast<int>(strlen(text));
	auto	   *wide = static_cast<vq_wchar *>(palloc((static_cast<size_t>(len) + 1) * sizeof(vq_wchar)));

	*wlen = vq_mb2wchar_with_len(text, wide, len);
	return wide;
}

/* The one token of a map field; null after logging. */
static const char *
ident_field(ListElement **cell, bool first, int line_number)
{
	if (!first)
	{
		*cell = lnext(*cell);
		if (*cell == nullptr)
		{
			ereport(LOG,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("missing entry in file \"%s\" at end of line %d", IdentFileName, line_number)));
			return nullptr;
		}
	}

	const List *field = static_cast<const List *>(lfirst(*cell));

	if (length(field) > 1)
	{
		ereport(LOG,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("multiple values in ident field"),
				 IDENT_LINE_CONTEXT(line_number)));
		return nullptr;
	}
	return static_cast<const AccessFileToken *>(lfirst(list_head(field)))->string;
}

IdentMapEntry *
parse_ident_line(List *line, int line_number)
{
	auto	   *parsedline = static_cast<IdentMapEntry *>(palloc0(sizeof(IdentMapEntry)));
	ListElement *cell = list_head(line);
	const char *usermap = ident_field(&cell, true, line_number);
	const char *ident_user = usermap != nullptr ? ident_field(&cell, false, line_number) : nullptr;
	const char *vq_role = ident_user != nullptr ? ident_field(&cell, false, line_number) : nullptr;

	if (vq_role == nullptr)
		return nullptr;

	parsedline->linenumber = line_number;
	parsedline->usermap = pstrdup(usermap);
	parsedline->ident_user = pstrdup(ident_user);
	parsedline->vq_role = pstrdup(vq_role);

	if (ident_user[0] != '/')
		return parsedline;

	int			wlen;
	vq_wchar   *wstr = to_wide_chars(ident_user + 1, &wlen);
	auto	   *re = static_cast<RegexHandle *>(palloc0(sizeof(RegexHandle)));
	const int	rc = vq_regcomp(re, wstr, static_cast<size_t>(wlen), REG_ADVANCED, REGEX_C_COLLATION);

	pfree(wstr);
	if (rc != REG_OKAY)
	{
		char		errstr[kRegexErrorLen];

		vq_regerror(rc, re, errstr, sizeof(errstr));
		ereport(LOG,
				(errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
				 errmsg("invalid regular expression \"%s\": %s", ident_user + 1, errstr),
				 IDENT_LINE_CONTEXT(line_number)));
		return nullptr;
	}
	parsedline->re = re;
	return parsedline;
}

static void
free_ident_regexes(List *entries)
{
	ListElement *cell;

	foreach(cell, entries)
	{
		auto	   *entry = static_cast<IdentMapEntry *>(lfirst(cell));

		if (entry->re != nullptr)
		{
			vq_regfree(entry->re);
			entry->re = nullptr;
		}
	}
}

/*
 * Parses the lines of the map file and installs them when every line is
 * valid; `ok` false (an inclusion too deep) refuses them after the parse.
 * A load of the file itself keeps the lines it installs as the image that
 * the supervisor hands to its children.  Deletes linecxt.
 */
static bool
take_ident_lines(MemoryContext linecxt, List *ident_lines, List *ident_line_nums, bool ok, bool keep_image)
{
	MemoryContext identcxt = AllocSetContextCreate(TopMemoryContext, "ident parser context",
												   ALLOCSET_DEFAULT_SIZES);
	MemoryContext oldcxt = SwitchToMemoryContext(identcxt);
	List	   *new_parsed_lines = NIL;
	ListElement *line;
	ListElement *line_num = list_head(ident_line_nums);

	foreach(line, ident_lines)
	{
		IdentMapEntry *newline = parse_ident_line(static_cast<List *>(lfirst(line)), lfirst_int(line_num));

		line_num = lnext(line_num);
		if (newline == nullptr)
		{
			free_ident_regexes(new_parsed_lines);
			MemoryContextReset(identcxt);
			new_parsed_lines = NIL;
			ok = false;
		}
		else if (ok)
			new_parsed_lines = lappend(new_parsed_lines, newline);
		else if (newline->re != nullptr)
			vq_regfree(newline->re);
	}
	SwitchToMemoryContext(oldcxt);
	if (ok && keep_image)
	{
		ImageBuilder image;
		ListElement *num = list_head(ident_line_nums);

		foreach(line, ident_lines)
		{
			image.put_line(lfirst_int(num), "", static_cast<List *>(lfirst(line)));
			num = lnext(num);
		}
		image.install(&ident_image);
	}
	MemoryContextDelete(linecxt);

	if (!ok)
	{
		free_ident_regexes(new_parsed_lines);
		MemoryContextDelete(identcxt);
		return false;
	}

	free_ident_regexes(parsed_ident);
	if (parsed_ident_context != nullptr)
		MemoryContextDelete(parsed_ident_context);
	parsed_ident_context = identcxt;
	parsed_ident = new_parsed_lines;
	return true;
}

bool
load_ident(void)
{
	FILE	   *file = AllocateFile(IdentFileName, "r");

	if (file == nullptr)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not open usermap file \"%s\": %m", IdentFileName)));
		return false;
	}

	List	   *ident_lines = NIL;
	List	   *ident_line_nums = NIL;
	MemoryContext linecxt = nullptr;

	/* tokenize_file drops its own memory when it raises; the file is ours. */
	VQ_TRY();
	{
		linecxt = tokenize_file(IdentFileName, file, &ident_lines, &ident_line_nums, nullptr);
	}
	VQ_CATCH();
	{
		FreeFile(file);
		vq_re_throw();
	}
	VQ_END_TRY();
	FreeFile(file);
	return take_ident_lines(linecxt, ident_lines, ident_line_nums, !include_depth_exceeded, true);
}

bool
load_ident_handed_over(void)
{
	List	   *ident_lines = NIL;
	List	   *ident_line_nums = NIL;

	/* The supervisor never loaded a map file: no map is in force. */
	if (!ident_image.present)
	{
		free_ident_regexes(parsed_ident);
		if (parsed_ident_context != nullptr)
			MemoryContextDelete(parsed_ident_context);
		parsed_ident_context = nullptr;
		parsed_ident = NIL;
		return true;
	}

	MemoryContext linecxt = lines_of_image(ident_image, &ident_lines, &ident_line_nums, nullptr);

	if (linecxt == nullptr)
		return false;
	return take_ident_lines(linecxt, ident_lines, ident_line_nums, true, false);
}

static bool
names_equal(const char *a, const char *b, bool case_insensitive)
{
	return case_insensitive ? vq_strcasecmp(a, b) == 0 : strcmp(a, b) == 0;
}

/* The role an entry's pattern allows for auth_user, or null; sets *error_p after logging. */
static char *
regex_role(const IdentMapEntry *entry, const char *auth_user, bool *error_p)
{
	int			wlen;
	vq_wchar   *wstr = to_wide_chars(auth_user, &wlen);
	RegexMatch	matches[2];
	const int	r = vq_regexec(entry->re, wstr, static_cast<size_t>(wlen), 0, nullptr, 2, matches, 0);

	if (r != REG_OKAY)
	{
		if (r != REG_NOMATCH)
		{
			char		errstr[kRegexErrorLen];

			vq_regerror(r, entry->re, errstr, sizeof(errstr));
			ereport(LOG,
					(errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
					 errmsg("regular expression match for \"%s\" failed: %s", entry->ident_user + 1, errstr)));
			*error_p = true;
		}
		pfree(wstr);
		return nullptr;
	}

	const char *ofs = strstr(entry->vq_role, "\\1");

	if (ofs == nullptr)
	{
		pfree(wstr);
		return pstrdup(entry->vq_role);
	}
	if (entry->re->subexpression_count < 1 || matches[1].start < 0)
	{
		ereport(LOG,
				(errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
				 errmsg("regular expression \"%s\" has no subexpressions as requested by backreference in \"%s\"",
						entry->ident_user + 1, entry->vq_role)));
		*error_p = true;
		pfree(wstr);
		return nullptr;
	}

	/* The characters the group matched, back in the database encoding. */
	const int	nchars = matches[1].end - matches[1].start;
	char	   *group = static_cast<char *>(palloc(static_cast<size_t>(nchars) * 4 + 1));

	(void) vq_wchar2mb_with_len(wstr + matches[1].start, group, nchars);
	pfree(wstr);

	const size_t prefix = static_cast<size_t>(ofs - entry->vq_role);
	const size_t total = strlen(entry->vq_role) - 2 + strlen(group) + 1;
	char	   *expected = static_cast<char *>(palloc(total));

	memcpy(expected, entry->vq_role, prefix);
	strcpy(expected + prefix, group);
	strcat(expected, ofs + 2);
	pfree(group);
	return expected;
}

static void
check_ident_usermap(const IdentMapEntry *entry, const char *usermap_name, const char *vq_role,
					const char *auth_user, bool case_insensitive, bool *found_p, bool *error_p)
{
	*found_p = false;
	*error_p = false;

	if (strcmp(entry->usermap, usermap_name) != 0)
		return;

	if (entry->ident_user[0] != '/')
	{
		*found_p = names_equal(entry->ident_user, auth_user, case_insensitive) &&
			names_equal(entry->vq_role, vq_role, case_insensitive);
		return;
	}

	char	   *expected = regex_role(entry, auth_user, error_p);

	if (expected != nullptr)
	{
		*found_p = names_equal(expected, vq_role, case_insensitive);
		pfree(expected);
	}
}

int
check_usermap(const char *usermap_name, const char *vq_role, const char *auth_user,
			  bool case_insensitive)
{
	if (usermap_name == nullptr || usermap_name[0] == '\0')
	{
		if (names_equal(vq_role, auth_user, case_insensitive))
			return 0;
		ereport(LOG,
				(errmsg("provided user name (%s) and authenticated user name (%s) do not match",
						vq_role, auth_user)));
		return -1;
	}

	ListElement *cell;

	foreach(cell, parsed_ident)
	{
		bool		found;
		bool		error;

		check_ident_usermap(static_cast<IdentMapEntry *>(lfirst(cell)), usermap_name, vq_role, auth_user,
							case_insensitive, &found, &error);
		if (found)
			return 0;
		if (error)
			return -1;
	}
	ereport(LOG,
			(errmsg("no match in usermap \"%s\" for user \"%s\" authenticated as \"%s\"",
					usermap_name, vq_role, auth_user)));
	return -1;
}
