/*
 * vq_wchar.h
 *	  Character encodings: their identifiers and names, the per-encoding
 *	  character routines, and (in the server) the conversion between the
 *	  client's and the database's encodings.
 *
 * Every encoding is known by a small integer, vq_enc.  Identifiers 0 to 34
 * may be database encodings; all 42 may be client encodings.  Each encoding
 * has one row of routines in vq_wchar_table that measures, verifies and
 * converts its characters; code that steps through text character by
 * character goes through them.  Wide characters (vq_wchar) are 32-bit and
 * hold an encoding-specific packing of a character's bytes, except for
 * UTF-8, where they are code points.
 *
 * The names, the tables and the routines that need no server state are
 * shared with the client programs; the rest is server-only.
 */
#ifndef VQ_MB_VQ_WCHAR_H
#define VQ_MB_VQ_WCHAR_H

#include "c.h"

#include <cstring>

typedef uint32 vq_wchar;

/* The encoding identifiers; the numbers are stored in catalogs and sent to clients. */
enum vq_enc
{
	VQ_SQL_ASCII = 0,
	VQ_EUC_JP,
	VQ_EUC_CN,
	VQ_EUC_KR,
	VQ_EUC_TW,
	VQ_EUC_JIS_2004,
	VQ_UTF8,
	VQ_MULE_INTERNAL,
	VQ_LATIN1,
	VQ_LATIN2,
	VQ_LATIN3,
	VQ_LATIN4,
	VQ_LATIN5,
	VQ_LATIN6,
	VQ_LATIN7,
	VQ_LATIN8,
	VQ_LATIN9,
	VQ_LATIN10,
	VQ_WIN1256,
	VQ_WIN1258,
	VQ_WIN866,
	VQ_WIN874,
	VQ_KOI8R,
	VQ_WIN1251,
	VQ_WIN1252,
	VQ_ISO_8859_5,
	VQ_ISO_8859_6,
	VQ_ISO_8859_7,
	VQ_ISO_8859_8,
	VQ_WIN1250,
	VQ_WIN1253,
	VQ_WIN1254,
	VQ_WIN1255,
	VQ_WIN1257,
	VQ_KOI8U,
	/* The database encodings end here; the rest are client-only. */
	VQ_SJIS,
	VQ_BIG5,
	VQ_GBK,
	VQ_UHC,
	VQ_GB18030,
	VQ_JOHAB,
	VQ_SHIFT_JIS_2004,
	_VQ_LAST_ENCODING_
};

#define VQ_ENCODING_BE_LAST VQ_KOI8U

#define VQ_VALID_BE_ENCODING(_enc) ((_enc) >= 0 && (_enc) <= VQ_ENCODING_BE_LAST)
#define VQ_VALID_FE_ENCODING(_enc) ((_enc) >= 0 && (_enc) < _VQ_LAST_ENCODING_)
#define VQ_VALID_ENCODING(_enc) VQ_VALID_FE_ENCODING(_enc)

/* A byte of a multibyte character (in every encoding but SQL_ASCII's bytes). */
#define IS_HIGHBIT_SET(ch) ((static_cast<unsigned char>(ch)) & 0x80)

/*
 * The number of leading bytes of s (at most len) that are ASCII and not
 * NUL, found eight at a time: text is mostly such bytes.
 */
inline int
vq_ascii_prefix_len(const char *s, int len)
{
	int			i = 0;

	for (; i + 8 <= len; i += 8)
	{
		uint64		w;

		memcpy(&w, s + i, sizeof w);
		/* A high bit, or a zero byte (which borrows into its high bit). */
		if (((w | (w - UINT64_C(0x0101010101010101))) & UINT64_C(0x8080808080808080)) != 0)
			break;
	}
	while (i < len && s[i] != '\0' && !IS_HIGHBIT_SET(s[i]))
		i++;
	return i;
}

/* EUC single shifts: 2 (JIS X 0201, CNS 11643 planes) and 3 (JIS X 0212). */
#define SS2 0x8e
#define SS3 0x8f

/* Longest character of any encoding, in bytes. */
#define MAX_CONVERSION_GROWTH 4

/* The canonical name and Windows code page of each encoding, by identifier. */
struct vq_enc2name
{
	const char *name;
	vq_enc		encoding;
	unsigned	codepage;		/* 0 for none */
};

extern const vq_enc2name vq_enc2name_tbl[];

/* The accepted aliases, normalised (lower case, letters and digits only), sorted. */
struct vq_encname
{
	const char *name;
	vq_enc		encoding;
};

extern const vq_encname vq_encname_tbl[];
extern const unsigned int vq_encname_tbl_sz;

/* The code-set names under which message catalogs are delivered. */
struct vq_enc2gettext
{
	vq_enc		encoding;
	const char *name;
};

extern const vq_enc2gettext vq_enc2gettext_tbl[];

/*
 * The alias row that a user's name matches (case, '-', '_', ' ' and '.'
 * ignored), or null.  A name of 64 bytes or more is the error "encoding
 * name too long" (a message on standard error and null in a client).
 */
extern const vq_encname *vq_char_to_encname_struct(const char *name);
extern int	vq_char_to_encoding(const char *name);
extern const char *vq_encoding_to_char(int encoding);
extern int	vq_valid_client_encoding(const char *name);
extern int	vq_valid_server_encoding(const char *name);
extern bool vq_valid_server_encoding_id(int encoding);

/* The per-encoding routines. */
typedef int (*mb2wchar_with_len_converter) (const unsigned char *from, vq_wchar *to, int len);
typedef int (*wchar2mb_with_len_converter) (const vq_wchar *from, unsigned char *to, int len);
typedef int (*mblen_converter) (const unsigned char *mbstr);
typedef int (*mbdisplaylen_converter) (const unsigned char *mbstr);
typedef int (*mbverifier) (const unsigned char *mbstr, int len);
typedef bool (*mbcharacter_incrementer) (unsigned char *charptr, int len);

struct vq_wchar_routines
{
	mb2wchar_with_len_converter mb2wchar_with_len;	/* none for client-only encodings */
	wchar2mb_with_len_converter wchar2mb_with_len;	/* likewise */
	mblen_converter mblen;		/* byte length of the character; never 0 */
	mbdisplaylen_converter dsplen;	/* columns: 0, 1, 2, or -1 for a control character */
	mbverifier	mbverify;		/* byte length of a valid character, or -1 */
	int			maxmblen;		/* longest character in bytes */
};

extern const vq_wchar_routines vq_wchar_table[];

extern int	vq_encoding_mblen(int encoding, const char *mbstr);
extern int	vq_encoding_dsplen(int encoding, const char *mbstr);
extern int	vq_encoding_verifymb(int encoding, const char *mbstr, int len);
extern int	vq_encoding_max_length(int encoding);

extern int	vq_utf_mblen(const unsigned char *s);
extern int	vq_mule_mblen(const unsigned char *s);
extern int	vq_mic_mblen(const unsigned char *mbstr);
extern unsigned char *unicode_to_utf8(vq_wchar c, unsigned char *utf8string);
extern vq_wchar utf8_to_unicode(const unsigned char *c);
extern bool vq_utf8_islegal(const unsigned char *source, int length);
extern int	unicode_display_width(vq_wchar ucs);

/* The encoding's wide-character routines, for an encoding that has them. */
extern int	vq_encoding_mb2wchar_with_len(int encoding, const char *from, vq_wchar *to, int len);
extern int	vq_encoding_wchar2mb_with_len(int encoding, const vq_wchar *from, char *to, int len);

extern int	vq_char_and_wchar_strcmp(const char *s1, const vq_wchar *s2);
extern int	vq_wchar_strncmp(const vq_wchar *s1, const vq_wchar *s2, size_t n);
extern int	vq_char_and_wchar_strncmp(const char *s1, const vq_wchar *s2, size_t n);
extern size_t vq_wchar_strlen(const vq_wchar *wstr);

/*
 * The encoding of a locale (null: the current character-class locale; the
 * empty name: the environment's), or -1.  With write_message, a code set
 * that no encoding matches is warned about.
 */
extern int	vq_get_encoding_from_locale(const char *ctype, bool write_message);

/* The platform's locale call; the locale name now in effect, or null. */
extern const char *vqwin32_setlocale(int category, const char *locale);

#ifndef FRONTEND

/*
 * Whole-string verification: the number of characters, or -1 (with
 * noError) when the bytes are not valid in the encoding; without noError
 * invalid bytes are the error "invalid byte sequence for encoding".
 */
extern int	vq_verify_mbstr_len(int encoding, const char *mbstr, int len, bool noError);
extern bool vq_verify_mbstr(int encoding, const char *mbstr, int len, bool noError);
extern bool vq_verifymbstr(const char *mbstr, int len, bool noError);

vq_attribute_noreturn extern void report_invalid_encoding(int encoding, const char *mbstr, int len);
vq_attribute_noreturn extern void report_untranslatable_char(int src_encoding, int dest_encoding,
															 const char *mbstr, int len);

/* For conversion procedures: checks the arguments they were called with (-1: any). */
extern void check_encoding_conversion_args(int src_encoding, int dest_encoding, int len,
										   int expected_src_encoding,
										   int expected_dest_encoding);

extern mbcharacter_incrementer vq_database_encoding_character_incrementer(void);

/* The encodings of this process. */
extern void SetDatabaseEncoding(int encoding);
extern int	GetDatabaseEncoding(void);
extern const char *GetDatabaseEncodingName(void);
extern int	GetPlatformEncoding(void);
extern int	vq_get_client_encoding(void);
extern const char *vq_get_client_encoding_name(void);
extern int	vq_database_encoding_max_length(void);

/* The client encoding (the client_encoding setting's hooks and backend start). */
extern int	PrepareClientEncoding(int encoding);
extern int	SetClientEncoding(int encoding);
extern void InitializeClientEncoding(void);

/* Conversion; each returns its input when no conversion is needed. */
extern unsigned char *vq_do_encoding_conversion(unsigned char *src, int len,
												int src_encoding, int dest_encoding);
extern char *vq_any_to_server(const char *s, int len, int encoding);
extern char *vq_client_to_server(const char *s, int len);
extern char *vq_server_to_any(const char *s, int len, int encoding);
extern char *vq_server_to_client(const char *s, int len);
extern void vq_bind_textdomain_codeset(const char *domainname);

/*
 * The work of the SQL functions vq_convert (vq_convert_to, vq_convert_from)
 * and length_in_encoding, on bytes: the converted bytes in new storage
 * (NUL-terminated, their length in *result_len), and the character count.
 */
extern char *vq_convert_bytes(const char *src, int len, const char *src_encoding_name,
							  const char *dest_encoding_name, int *result_len);
extern int	vq_length_in_encoding(const char *src, int len, const char *encoding_name);

/* The database encoding's routines. */
extern int	vq_mb2wchar(const char *from, vq_wchar *to);
extern int	vq_mb2wchar_with_len(const char *from, vq_wchar *to, int len);
extern int	vq_wchar2mb(const vq_wchar *from, char *to);
extern int	vq_wchar2mb_with_len(const vq_wchar *from, char *to, int len);
extern int	vq_mblen(const char *mbstr);
extern int	vq_dsplen(const char *mbstr);
extern int	vq_mbstrlen(const char *mbstr);
extern int	vq_mbstrlen_with_len(const char *mbstr, int len);
extern int	vq_mbcliplen(const char *mbstr, int len, int limit);
extern int	vq_encoding_mbcliplen(int encoding, const char *mbstr, int len, int limit);
extern int	vq_mbcharcliplen(const char *mbstr, int len, int limit);

/* Table-driven conversion, for the conversion procedures. */
struct vq_utf_to_local
{
	uint32		utf;			/* packed UTF-8 bytes */
	uint32		code;			/* packed local bytes */
};

struct vq_local_to_utf
{
	uint32		code;
	uint32		utf;
};

struct vq_utf_to_local_combined
{
	uint32		utf1;
	uint32		utf2;
	uint32		code;
};

struct vq_local_to_utf_combined
{
	uint32		code;
	uint32		utf1;
	uint32		utf2;
};

extern void UtfToLocal(const unsigned char *utf, unsigned char *iso,
					   const vq_utf_to_local *map, const vq_utf_to_local_combined *cmap,
					   int size1, int size2, int encoding, int len);
extern void LocalToUtf(const unsigned char *iso, unsigned char *utf,
					   const vq_local_to_utf *map, const vq_local_to_utf_combined *cmap,
					   int size1, int size2, int encoding, int len);
extern void latin2mic(const unsigned char *l, unsigned char *p, int len, int lc, int encoding);
extern void mic2latin(const unsigned char *mic, unsigned char *p, int len, int lc, int encoding);
extern void latin2mic_with_table(const unsigned char *l, unsigned char *p, int len, int lc,
								 int encoding, const unsigned char *tab);
extern void mic2latin_with_table(const unsigned char *mic, unsigned char *p, int len, int lc,
								 int encoding, const unsigned char *tab);
extern void vq_ascii2mic(const unsigned char *l, unsigned char *p, int len);
extern void vq_mic2ascii(const unsigned char *mic, unsigned char *p, int len);

#endif							/* FRONTEND */

#endif							/* VQ_MB_VQ_WCHAR_H */
