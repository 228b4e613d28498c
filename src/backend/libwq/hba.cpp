/*
 * hba.cpp
 *	  The access file (vq_hba.conf) and the user-name map file
 *	  (vq_ident.conf): one tokenizer for both, the parser of access lines
 *	  with the checks of their options, the map lines with their regular
 *	  expressions, the choice of the line that governs a connection, and
 *	  the map check of an externally authenticated name.
 *
 * A load parses the whole file into a fresh memory context and installs
 * it only when every line is valid, so a broken edit never replaces rules
 * that work; every faulty line is still reported.  The supervisor keeps
 * the lines of its last successful load of each file and hands them to
 * every child, which parses them instead of reading the files.  "@file" inclusions nest
 * at most kMaxIncludeDepth deep: a file that includes itself would
 * otherwise recurse until the process runs out of memory or stack.
 */
#include "vortaq.h"

#include "libwq/hba.h"

#include "lib/stringinfo.h"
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

static MemoryContext tokenize_file_at(const char *filename, FILE *file, List **lines,
									  List **line_nums, List **raw_lines, int depth);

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

	List	   *inc_lines = NIL;
	List	   *inc_line_nums = NIL;
	MemoryContext inc_context = tokenize_file_at(inc_fullname, inc_file, &inc_lines,
												 &inc_line_nums, nullptr, depth + 1);

	FreeFile(inc_file);
	pfree(inc_fullname);

	ListElement *line_cell;

	foreach(line_cell, inc_lines)
	{
		ListElement *field_cell;

		foreach(field_cell, static_cast<List *>(lfirst(line_cell)))
		{
			ListElement *token_cell;

			foreach(token_cell, static_cast<List *>(lfirst(field_cell)))
				tokens = lappend(tokens, copy_access_token(static_cast<AccessFileToken *>(lfirst(token_cell))));
		}
	}
	MemoryContextDelete(inc_context);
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

static MemoryContext
tokenize_file_at(const char *filename, FILE *file, List **lines, List **line_nums,
				 List **raw_lines, int depth)
{
	MemoryContext linecxt = AllocSetContextCreate(TopMemoryContext, "tokenize file cxt",
												  ALLOCSET_DEFAULT_SIZES);
	MemoryContext oldcxt = SwitchToMemoryContext(linecxt);

	*lines = NIL;
	*line_nums = NIL;
	if (raw_lines != nullptr)
		*raw_lines = NIL;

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

		char	   *lineptr = rawline;
		List	   *current_line = NIL;

		while (*lineptr != '\0')
		{
			List	   *current_field = next_field_tokens(filename, &lineptr, depth);

			if (current_field == NIL)
				continue;
			if (current_line == NIL)
			{
				current_line = lappend(NIL, current_field);
				*lines = lappend(*lines, current_line);
				*line_nums = lappend_int(*line_nums, line_number);
				if (raw_lines != nullptr)
					*raw_lines = lappend(*raw_lines, pstrdup(rawline));
			}
			else
				lappend(current_line, current_field);
		}
		line_number++;
	}

	SwitchToMemoryContext(oldcxt);
	return linecxt;
}

MemoryContext
tokenize_file(const char *filename, FILE *file, List **lines, List **line_nums, List **raw_lines)
{
	include_depth_exceeded = false;
	return tokenize_file_at(filename, file, lines, line_nums, raw_lines, 0);
}

/* ------------------------------------------------------------- rules images */

static void
image_put_u32(StringInfo buf, uint32 v)
{
	appendBinaryStringInfo(buf, reinterpret_cast<const char *>(&v), sizeof(v));
}

static void
image_put_text(StringInfo buf, const char *text)
{
	const size_t len = strlen(text);

	image_put_u32(buf, static_cast<uint32>(len));
	appendBinaryStringInfo(buf, text, static_cast<int>(len));
}

/* Replaces *image with the lines a load took: line number, raw line, fields of tokens. */
static void
keep_rules_image(RulesImage *image, const List *lines, const List *line_nums, const List *raw_lines)
{
	StringInfoData buf;
	ListElement *line;
	const ListElement *num = list_head(line_nums);
	const ListElement *raw = raw_lines != NIL ? list_head(raw_lines) : nullptr;

	initStringInfo(&buf);
	image_put_u32(&buf, static_cast<uint32>(list_length(lines)));
	foreach(line, lines)
	{
		const List *fields = static_cast<const List *>(lfirst(line));
		ListElement *field;

		image_put_u32(&buf, static_cast<uint32>(lfirst_int(num)));
		image_put_text(&buf, raw != nullptr ? static_cast<const char *>(lfirst(raw)) : "");
		image_put_u32(&buf, static_cast<uint32>(list_length(fields)));
		foreach(field, fields)
		{
			const List *tokens = static_cast<const List *>(lfirst(field));
			ListElement *cell;

			image_put_u32(&buf, static_cast<uint32>(list_length(tokens)));
			foreach(cell, tokens)
			{
				const auto *token = static_cast<const AccessFileToken *>(lfirst(cell));

				appendStringInfoChar(&buf, token->quoted ? 1 : 0);
				image_put_text(&buf, token->string);
			}
		}
		num = lnext(num);
		if (raw != nullptr)
			raw = lnext(raw);
	}

	char	   *copy = static_cast<char *>(malloc(static_cast<size_t>(buf.content_length) + 1));

	if (copy == nullptr)
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	memcpy(copy, buf.data, static_cast<size_t>(buf.content_length));
	pfree(buf.data);
	free(image->data);
	image->data = copy;
	image->len = static_cast<size_t>(buf.content_length);
	image->present = true;
}

/* Reads a block made by keep_rules_image; every read is bounded by the block. */
struct ImageReader
{
	const char *data;
	size_t		len;
	size_t		pos;
	bool		ok;

	uint32		u32()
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

	char	   *text()
	{
		const uint32 n = u32();

		if (!ok || len - pos < n)
		{
			ok = false;
			return pstrdup("");
		}

		char	   *out = pnstrdup(data + pos, n);

		pos += n;
		return out;
	}

	bool		flag()
	{
		if (!ok || pos >= len)
		{
			ok = false;
			return false;
		}
		return data[pos++] != 0;
	}
};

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
	ImageReader in{image.data, image.len, 0, image.data != nullptr};

	*lines = NIL;
	*line_nums = NIL;
	if (raw_lines != nullptr)
		*raw_lines = NIL;
	for (uint32 nlines = in.u32(); in.ok && nlines > 0; nlines--)
	{
		const uint32 line_num = in.u32();
		char	   *raw = in.text();
		List	   *fields = NIL;

		for (uint32 nfields = in.u32(); in.ok && nfields > 0; nfields--)
		{
			List	   *tokens = NIL;

			for (uint32 ntokens = in.u32(); in.ok && ntokens > 0; ntokens--)
			{
				const bool	quoted = in.flag();
				char	   *text = in.text();

				tokens = lappend(tokens, make_access_token(text, quoted));
			}
			fields = lappend(fields, tokens);
		}
		*lines = lappend(*lines, fields);
		*line_nums = lappend_int(*line_nums, static_cast<int>(line_num));
		if (raw_lines != nullptr)
			*raw_lines = lappend(*raw_lines, raw);
	}
	SwitchToMemoryContext(oldcxt);
	if (!in.ok || in.pos != in.len)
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

/*
 * Parses the lines of the access file and installs them when every line is
 * valid; `ok` false (an inclusion too deep) refuses them after the parse.
 * A load of the file itself keeps the lines it installs as the image that
 * the supervisor hands to its children.  Deletes linecxt.
 */
static bool
take_hba_lines(MemoryContext linecxt, List *hba_lines, List *hba_line_nums, List *hba_raw_lines, bool ok,
			   bool keep_image)
{
	MemoryContext hbacxt = AllocSetContextCreate(TopMemoryContext, "hba parser context",
												 ALLOCSET_DEFAULT_SIZES);
	MemoryContext oldcxt = SwitchToMemoryContext(hbacxt);
	List	   *new_parsed_lines = NIL;
	ListElement *line;
	ListElement *line_num = list_head(hba_line_nums);
	ListElement *raw_line = list_head(hba_raw_lines);

	foreach(line, hba_lines)
	{
		HbaEntry   *newline = parse_hba_line(static_cast<List *>(lfirst(line)), lfirst_int(line_num),
											 static_cast<char *>(lfirst(raw_line)));

		if (newline == nullptr)
		{
			/* Keep parsing, so that every faulty line is reported. */
			MemoryContextReset(hbacxt);
			new_parsed_lines = NIL;
			ok = false;
		}
		else if (ok)
			new_parsed_lines = lappend(new_parsed_lines, newline);
		line_num = lnext(line_num);
		raw_line = lnext(raw_line);
	}
	SwitchToMemoryContext(oldcxt);

	if (ok && new_parsed_lines == NIL)
	{
		ereport(LOG,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("configuration file \"%s\" contains no entries", HbaFileName)));
		ok = false;
	}
	if (ok && keep_image)
		keep_rules_image(&hba_image, hba_lines, hba_line_nums, hba_raw_lines);
	MemoryContextDelete(linecxt);

	if (!ok)
	{
		MemoryContextDelete(hbacxt);
		return false;
	}

	if (parsed_hba_context != nullptr)
		MemoryContextDelete(parsed_hba_context);
	parsed_hba_context = hbacxt;
	parsed_hba = new_parsed_lines;
	return true;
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

	List	   *hba_lines = NIL;
	List	   *hba_line_nums = NIL;
	List	   *hba_raw_lines = NIL;
	MemoryContext linecxt = tokenize_file(HbaFileName, file, &hba_lines, &hba_line_nums, &hba_raw_lines);

	FreeFile(file);
	return take_hba_lines(linecxt, hba_lines, hba_line_nums, hba_raw_lines, !include_depth_exceeded, true);
}

bool
load_hba_handed_over(void)
{
	List	   *hba_lines = NIL;
	List	   *hba_line_nums = NIL;
	List	   *hba_raw_lines = NIL;
	MemoryContext linecxt = hba_image.present
		? lines_of_image(hba_image, &hba_lines, &hba_line_nums, &hba_raw_lines) : nullptr;

	if (linecxt == nullptr)
		return false;
	return take_hba_lines(linecxt, hba_lines, hba_line_nums, hba_raw_lines, true, false);
}

List *
parsed_hba_lines(void)
{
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

static void
find_access_line(Port *port)
{
	const Oid	roleid = get_role_oid(port->requested_user, true);
	ListElement *cell;

	foreach(cell, parsed_hba)
	{
		auto	   *hba = static_cast<HbaEntry *>(lfirst(cell));

		if (hba->conntype == HBA_CONN_LOCAL)
			continue;
		if (hba->conntype == HBA_CONN_HOSTSSL && port->ssl_session == nullptr)
			continue;
		if (hba->conntype == HBA_CONN_HOSTNOSSL && port->ssl_session != nullptr)
			continue;
		if (!address_matches(port, hba))
			continue;
		if (!match_database_list(hba->databases, port->requested_database, port->requested_user, roleid) ||
			!match_role_list(hba->roles, port->requested_user, roleid))
			continue;
		port->matched_access_line = hba;
		return;
	}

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

/* As take_hba_lines, for the map file. */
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
		keep_rules_image(&ident_image, ident_lines, ident_line_nums, NIL);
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
	MemoryContext linecxt = tokenize_file(IdentFileName, file, &ident_lines, &ident_line_nums, nullptr);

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
