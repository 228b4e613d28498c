/*
 * selfuncs_pattern.cpp
 *	  Selectivity of LIKE, ILIKE and regular-expression matches, and the
 *	  fixed prefix of a pattern with the smallest string after every string
 *	  of that prefix (which also turns a pattern into an index range).
 */
#include "vortaq.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "access/nbtree.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_type_oids.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_ops.h"
#include "utils/regexp.h"
#include "utils/selfuncs.h"
#include "utils/syscache.h"
#include "utils/vq_locale.h"

namespace
{

namespace ty = type_oid;

// Factors applied per pattern element. Values below 1 narrow the match and the wildcard factors
// above 1 widen it again, so a product can pass 1 and must be clamped by the functions that build
// it.
constexpr double PATTERN_FIXED_CHAR = 0.20;
constexpr double PATTERN_CHAR_CLASS = 0.25;
constexpr double PATTERN_ANY_CHAR = 0.9;
constexpr double PATTERN_FULL_WILDCARD = 5.0;
constexpr double PATTERN_PARTIAL_WILDCARD = 2.0;

/* B-tree families of the string types a pattern compares. */
constexpr Oid kTextFamily = opfamily_oid::btree_text_ops, kBpcharFamily = opfamily_oid::btree_bpchar_ops,
	kNameFamily = opfamily_oid::btree_name_ops, kByteaFamily = opfamily_oid::btree_bytea_ops;

// Estimates the part of a LIKE pattern after its fixed prefix. Leading wildcards are skipped
// without a factor. For "%foo%" the three letters give 0.2 cubed = 0.008 and the closing % raises
// it to 0.04.
Selectivity
like_rest_selectivity(const char *patt, int pattlen)
{
	Selectivity sel = 1.0;
	int			pos = 0;

	while (pos < pattlen && (patt[pos] == '%' || patt[pos] == '_'))
		pos++;
	for (; pos < pattlen; pos++)
	{
		if (patt[pos] == '%')
			sel *= PATTERN_FULL_WILDCARD;
		else if (patt[pos] == '_')
			sel *= PATTERN_ANY_CHAR;
		else if (patt[pos] == '\\')
		{
			// The escaped character is consumed together with its backslash and counts as one
			// fixed character, even if it is % or _.
			pos++;
			sel *= PATTERN_FIXED_CHAR;
		}
		else
			sel *= PATTERN_FIXED_CHAR;
	}
	return sel > 1.0 ? 1.0 : sel;
}

// Walks a regular expression and multiplies a factor per element, recursing for groups and
// alternatives. Characters inside parentheses add nothing at this level; the recursive call on the
// group's body counts them once, so "(ab)c" gives 0.04 * 0.2 = 0.008.
Selectivity
regex_part_selectivity(const char *patt, int pattlen)
{
	Selectivity sel = 1.0;
	int			paren_depth = 0;
	int			paren_pos = 0;

	for (int pos = 0; pos < pattlen; pos++)
	{
		if (patt[pos] == '(')
		{
			if (paren_depth == 0)
				paren_pos = pos;
			paren_depth++;
		}
		else if (patt[pos] == ')' && paren_depth > 0)
		{
			paren_depth--;
			if (paren_depth == 0)
				sel *= regex_part_selectivity(patt + (paren_pos + 1), pos - (paren_pos + 1));
		}
		else if (patt[pos] == '|' && paren_depth == 0)
		{
			// Alternatives add up: "ab|c" gives 0.04 + 0.2 = 0.24. The recursive call has taken
			// the whole remainder, including further alternatives, so the loop must stop here.
			sel += regex_part_selectivity(patt + (pos + 1), pattlen - (pos + 1));
			break;
		}
		else if (patt[pos] == '[')
		{
			bool		negclass = false;

			if (++pos < pattlen && patt[pos] == '^')
			{
				negclass = true;
				pos++;
			}
			// A closing bracket directly after "[" or "[^" is an ordinary member of the class.
			// Without this step the class would appear to end at once and its members would be
			// counted as fixed characters.
			if (pos < pattlen && patt[pos] == ']')
				pos++;
			while (pos < pattlen && patt[pos] != ']')
				pos++;
			if (paren_depth == 0)
				sel *= negclass ? (1.0 - PATTERN_CHAR_CLASS) : PATTERN_CHAR_CLASS;
		}
		else if (patt[pos] == '.')
		{
			if (paren_depth == 0)
				sel *= PATTERN_ANY_CHAR;
		}
		else if (patt[pos] == '*' || patt[pos] == '?' || patt[pos] == '+')
		{
			if (paren_depth == 0)
				sel *= PATTERN_PARTIAL_WILDCARD;
		}
		else if (patt[pos] == '{')
		{
			// Skips the repeat bounds so that their digits are not taken for fixed characters:
			// "a{2,3}" gives 0.2 * 2 = 0.4.
			while (pos < pattlen && patt[pos] != '}')
				pos++;
			if (paren_depth == 0)
				sel *= PATTERN_PARTIAL_WILDCARD;
		}
		else if (patt[pos] == '\\')
		{
			pos++;
			if (pos >= pattlen)
				break;
			if (paren_depth == 0)
				sel *= PATTERN_FIXED_CHAR;
		}
		else
		{
			if (paren_depth == 0)
				sel *= PATTERN_FIXED_CHAR;
		}
	}
	return sel > 1.0 ? 1.0 : sel;
}

// Estimates what a regular expression demands beyond its fixed prefix. Without a closing unescaped
// $, more text may follow, so a full-wildcard factor is applied.
Selectivity
regex_rest_selectivity(const char *patt, int pattlen, int fixed_prefix_len)
{
	Selectivity sel;

	if (pattlen > 0 && patt[pattlen - 1] == '$' && (pattlen == 1 || patt[pattlen - 2] != '\\'))
		sel = regex_part_selectivity(patt, pattlen - 1);
	else
		sel = regex_part_selectivity(patt, pattlen) * PATTERN_FULL_WILDCARD;

	// The whole pattern was scored, prefix included, but the caller multiplies by the prefix's own
	// selectivity. Dividing by 0.2 per prefix character avoids counting it twice: "^abc" scores
	// 0.2^4 * 5 = 0.008, and dividing by 0.2^3 gives about 1.
	if (fixed_prefix_len > 0)
		sel /= std::pow(PATTERN_FIXED_CHAR, fixed_prefix_len);

	if (sel < 0.0)
		sel = 0.0;
	else if (sel > 1.0)
		sel = 1.0;
	return sel;
}

/* Whether a pattern character is a letter for ILIKE's prefix. */
/* A text value as a NUL-terminated string. */
char *
text_datum_cstring(Datum value)
{
	return text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(value)));
}

// Decides whether c may have another case and must therefore end an ILIKE prefix. In a multibyte
// encoding a byte with the high bit set counts as a letter, because one byte cannot be classified
// alone. The C locale tests ASCII only; without a locale object, the process locale decides.
bool
pattern_char_isalpha(char c, bool is_multibyte, CollationLocale locale, bool locale_is_c)
{
	if (is_multibyte && IS_HIGHBIT_SET(c))
		return true;
	if (locale_is_c)
		return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
	if (locale)
		return isalpha_l(static_cast<unsigned char>(c), locale);
	return isalpha(static_cast<unsigned char>(c));
}

// Builds the constant from raw bytes and an explicit length, so zero bytes survive and no escape
// syntax is interpreted.
Const *
bytea_const(const char *bytes, int len)
{
	bytea	   *value = static_cast<bytea *>(palloc(len + VARHDRSZ));

	SET_VARSIZE(value, len + VARHDRSZ);
	memcpy(VARDATA(value), bytes, len);
	return makeConst(ty::bytea, -1, InvalidOid, -1, PointerGetDatum(value), false, false);
}

PrefixStatus
like_fixed_prefix(Const *patt_const, bool case_insensitive, Oid collation, Const **prefix_const,
				  Selectivity *rest_selec)
{
	Oid			typeid_ = patt_const->consttype;
	bool		is_multibyte = vq_database_encoding_max_length() > 1;
	CollationLocale locale = nullptr;
	bool		locale_is_c = false;

	if (case_insensitive)
	{
		if (typeid_ == ty::bytea)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("case insensitive matching not supported on type bytea")));
		if (lc_ctype_is_c(collation))
			locale_is_c = true;
		else if (collation != collation_oid::default_)
		{
			if (!OidIsValid(collation))
				ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
								errmsg("could not determine which collation to use for ILIKE"),
								errhint("Use the COLLATE clause to set the collation explicitly.")));
			locale = vq_newlocale_from_collation(collation);
		}
	}

	char	   *patt;
	int			pattlen;

	// Text is handled as a NUL-terminated copy. A bytea may contain zero bytes, so its length is
	// taken from the header and the extra terminator is not counted.
	if (typeid_ != ty::bytea)
	{
		patt = text_datum_cstring(patt_const->constvalue);
		pattlen = static_cast<int>(strlen(patt));
	}
	else
	{
		bytea	   *bstr = reinterpret_cast<bytea *>(VQ_DETOAST_DATUM(patt_const->constvalue));

		pattlen = static_cast<int>(VARSIZE(bstr) - VARHDRSZ);
		patt = static_cast<char *>(palloc(pattlen + 1));
		memcpy(patt, VARDATA(bstr), pattlen);
		patt[pattlen] = '\0';
	}

	char	   *match = static_cast<char *>(palloc(pattlen + 1));
	int			match_pos = 0;
	int			pos;

	for (pos = 0; pos < pattlen; pos++)
	{
		if (patt[pos] == '%' || patt[pos] == '_')
			break;
		if (patt[pos] == '\\')
		{
			pos++;
			if (pos >= pattlen)
				break;
		}
		// Under ILIKE a letter matches in either case and so cannot belong to one fixed prefix;
		// digits and punctuation still can.
		if (case_insensitive && pattern_char_isalpha(patt[pos], is_multibyte, locale, locale_is_c))
			break;
		match[match_pos++] = patt[pos];
	}
	match[match_pos] = '\0';

	if (typeid_ != ty::bytea)
		*prefix_const = string_to_const(match, typeid_);
	else
		*prefix_const = bytea_const(match, match_pos);

	if (rest_selec != nullptr)
		*rest_selec = like_rest_selectivity(patt + pos, pattlen - pos);

	pfree(patt);
	pfree(match);

	// Reaching the end means no wildcard or case-dependent letter was met, so the pattern matches
	// a single string. An empty pattern also ends here, as an exact match of the empty string.
	if (pos == pattlen)
		return PREFIX_EXACT;
	if (match_pos > 0)
		return PREFIX_PARTIAL;
	return PREFIX_NONE;
}

// Leaves prefix extraction to regexp_fixed_prefix and scores the rest. When there is no prefix the
// constant is a null pointer, unlike the LIKE case, so callers must test it before use.
PrefixStatus
regex_fixed_prefix(Const *patt_const, bool case_insensitive, Oid collation, Const **prefix_const,
				   Selectivity *rest_selec)
{
	Oid			typeid_ = patt_const->consttype;

	if (typeid_ == ty::bytea)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("regular-expression matching not supported on type bytea")));

	bool		exact;
	char	   *prefix = regexp_fixed_prefix(static_cast<text *>(VQ_DETOAST_DATUM(patt_const->constvalue)),
											 case_insensitive, collation, &exact);

	if (prefix == nullptr)
	{
		*prefix_const = nullptr;
		if (rest_selec != nullptr)
		{
			char	   *patt = text_datum_cstring(patt_const->constvalue);

			*rest_selec = regex_rest_selectivity(patt, static_cast<int>(strlen(patt)), 0);
			pfree(patt);
		}
		return PREFIX_NONE;
	}

	*prefix_const = string_to_const(prefix, typeid_);
	if (rest_selec != nullptr)
	{
		if (exact)
			*rest_selec = 1.0;
		else
		{
			char	   *patt = text_datum_cstring(patt_const->constvalue);

			*rest_selec = regex_rest_selectivity(patt, static_cast<int>(strlen(patt)),
												 static_cast<int>(strlen(prefix)));
			pfree(patt);
		}
	}
	pfree(prefix);
	return exact ? PREFIX_EXACT : PREFIX_PARTIAL;
}

// Increments a single byte in place and reports false at 255, leaving it unchanged, which tells
// make_greater_string to drop it. It has the signature of the encodings' own incrementers so that
// either can be called through one pointer.
bool
increment_last_byte(unsigned char *ptr, int len)
{
	(void) len;
	if (*ptr >= 255)
		return false;
	(*ptr)++;
	return true;
}

/* The suffix character of the last collation make_greater_string saw. */
char		suffix_char = 0;
// Collation for which suffix_char was chosen. The pair persists between calls and is replaced when
// another collation comes; a suffix_char of 0 means none has been chosen yet.
Oid			suffix_collation = 0;

}							/* namespace */

// Splits a constant pattern into a fixed prefix and a remainder. PREFIX_EXACT means the prefix is
// the whole match, PREFIX_PARTIAL that matches merely begin with it. rest_selec may be null when
// only the prefix is wanted.
PrefixStatus
pattern_fixed_prefix(Const *patt, PatternKind ptype, Oid collation, Const **prefix, Selectivity *rest_selec)
{
	switch (ptype)
	{
		case PATTERN_LIKE:
			return like_fixed_prefix(patt, false, collation, prefix, rest_selec);
		case PATTERN_LIKE_IC:
			return like_fixed_prefix(patt, true, collation, prefix, rest_selec);
		case PATTERN_REGEX:
			return regex_fixed_prefix(patt, false, collation, prefix, rest_selec);
		case PATTERN_REGEX_IC:
			return regex_fixed_prefix(patt, true, collation, prefix, rest_selec);
	}
	elog(ERROR, "unrecognized ptype: %d", static_cast<int>(ptype));
	__builtin_unreachable();
}

// Wraps a C string as a constant of the given type, with that type's collation and length: -1 for
// variable-length types, NAMEDATALEN for name. For bytea the string passes through byteain and
// must be in bytea's text form; raw bytes belong in bytea_const.
Const *
string_to_const(const char *str, Oid datatype)
{
	Datum		conval;
	Oid			collation;
	int			constlen;

	switch (datatype)
	{
		case ty::text:
		case ty::varchar:
		case ty::bpchar:
			conval = PointerGetDatum(cstring_to_text(str));
			collation = collation_oid::default_;
			constlen = -1;
			break;
		case ty::name:
			conval = DirectFunctionCall1(namein, CStringGetDatum(str));
			collation = InvalidOid;
			constlen = NAMEDATALEN;
			break;
		case ty::bytea:
			conval = DirectFunctionCall1(byteain, CStringGetDatum(str));
			collation = InvalidOid;
			constlen = -1;
			break;
		default:
			elog(ERROR, "unexpected datatype in string_to_const: %u", datatype);
			__builtin_unreachable();
	}
	return makeConst(datatype, -1, collation, constlen, conval, false, false);
}

// Increments the last character until the result sorts after the comparison string, and drops that
// character when it has no further successor. The bytes 61 FF (hex) lose the FF and become 62.
// Returns null if nothing is left to increment. ltproc must be the less-than function for the
// constant's type.
Const *
make_greater_string(const Const *str_const, FunctionLookupInfo *ltproc, Oid collation)
{
	Oid			datatype = str_const->consttype;
	char	   *workstr;
	int			len;
	Datum		cmpstr;
	text	   *cmptxt = nullptr;
	mbcharacter_incrementer charinc;

	if (datatype == ty::name)
	{
		workstr = pstrdup(NameStr(*reinterpret_cast<Name>(DatumGetPointer(str_const->constvalue))));
		len = static_cast<int>(strlen(workstr));
		cmpstr = str_const->constvalue;
	}
	else if (datatype == ty::bytea)
	{
		bytea	   *bstr = reinterpret_cast<bytea *>(VQ_DETOAST_DATUM(str_const->constvalue));

		len = static_cast<int>(VARSIZE(bstr) - VARHDRSZ);
		workstr = static_cast<char *>(palloc(len + 1));
		memcpy(workstr, VARDATA(bstr), len);
		workstr[len] = '\0';
		cmpstr = str_const->constvalue;
	}
	else
	{
		workstr = text_datum_cstring(str_const->constvalue);
		len = static_cast<int>(strlen(workstr));
		// In the C collation a string above the prefix by a changed character is also above its
		// extensions, so the prefix itself can be compared. Elsewhere a trailing character can
		// affect the order, so the candidate must beat the prefix with a high-sorting suffix
		// added.
		if (lc_collate_is_c(collation) || len == 0)
			cmpstr = str_const->constvalue;
		else
		{
			if (suffix_collation != collation || suffix_char == 0)
			{
				// Keeps whichever of Z, z, y and 9 sorts highest in this collation.
				char		best = 'Z';

				if (varstr_cmp(&best, 1, "z", 1, collation) < 0)
					best = 'z';
				if (varstr_cmp(&best, 1, "y", 1, collation) < 0)
					best = 'y';
				if (varstr_cmp(&best, 1, "9", 1, collation) < 0)
					best = '9';
				suffix_char = best;
				suffix_collation = collation;
			}
			cmptxt = static_cast<text *>(palloc(VARHDRSZ + len + 1));
			SET_VARSIZE(cmptxt, VARHDRSZ + len + 1);
			memcpy(VARDATA(cmptxt), workstr, len);
			*(VARDATA(cmptxt) + len) = suffix_char;
			cmpstr = PointerGetDatum(cmptxt);
		}
	}

	if (datatype == ty::bytea)
		charinc = increment_last_byte;
	else
		charinc = vq_database_encoding_character_incrementer();

	while (len > 0)
	{
		unsigned char *lastchar;
		int			charlen;

		// Clipping to at most len - 1 bytes without splitting a character shows where the last
		// character starts. For "a" followed by a two-byte character, len is 3, the clipped length
		// 1 and charlen 2.
		if (datatype == ty::bytea)
			charlen = 1;
		else
			charlen = len - vq_mbcliplen(workstr, len, len - 1);
		lastchar = reinterpret_cast<unsigned char *>(workstr + len - charlen);

		while (charinc(lastchar, charlen))
		{
			Const	   *workstr_const;

			if (datatype == ty::bytea)
				workstr_const = bytea_const(workstr, len);
			else
				workstr_const = string_to_const(workstr, datatype);

			if (DatumGetBool(FunctionCall2Coll(ltproc, collation, cmpstr, workstr_const->constvalue)))
			{
				if (cmptxt)
					pfree(cmptxt);
				pfree(workstr);
				return workstr_const;
			}
			// This candidate did not sort high enough. Its datum and node are freed before the
			// next increment, as the loop may try many.
			pfree(DatumGetPointer(workstr_const->constvalue));
			pfree(workstr_const);
		}
		len -= charlen;
		workstr[len] = '\0';
	}

	if (cmptxt)
		pfree(cmptxt);
	pfree(workstr);
	return nullptr;
}

// Treats the prefix as the range from the prefix up to, but excluding, the next greater string,
// and reads both bounds from the histogram. A negative first result means no histogram could be
// used, and the default match fraction is returned.
Selectivity
prefix_selectivity(PlannerInfo *root, VariableStats *vardata, Oid vartype, Oid opfamily, Const *prefixcon)
{
	Selectivity prefixsel;
	FunctionLookupInfo opproc;

	Oid			cmpopr = get_opfamily_member(opfamily, vartype, vartype, BTREE_GREATER_EQUAL);

	if (cmpopr == InvalidOid)
	{
		elog(ERROR, "no >= operator for opfamily %u", opfamily);
		__builtin_unreachable();
	}
	fmgr_info(get_opcode(cmpopr), &opproc);
	prefixsel = histogram_ineq_fraction(root, vardata, &opproc, true, prefixcon->constvalue, prefixcon->consttype);
	if (prefixsel < 0.0)
		return EST_MATCH_DEFAULT;

	cmpopr = get_opfamily_member(opfamily, vartype, vartype, BTREE_LESS);
	if (cmpopr == InvalidOid)
	{
		elog(ERROR, "no < operator for opfamily %u", opfamily);
		__builtin_unreachable();
	}
	fmgr_info(get_opcode(cmpopr), &opproc);

	Const	   *greaterstrcon = make_greater_string(prefixcon, &opproc, collation_oid::default_);

	if (greaterstrcon)
	{
		Selectivity topsel = histogram_ineq_fraction(root, vardata, &opproc, false, greaterstrcon->constvalue,
													 greaterstrcon->consttype);

		// The overlap of two one-sided ranges: if 0.30 of the values are at or above the prefix
		// and 0.75 are below the greater string, 0.75 + 0.30 - 1 = 0.05 lie between. Without a
		// greater string, the lower bound alone stands.
		prefixsel = topsel + prefixsel - 1.0;
	}

	cmpopr = get_opfamily_member(opfamily, vartype, vartype, BTREE_EQUAL);
	if (cmpopr == InvalidOid)
	{
		elog(ERROR, "no = operator for opfamily %u", opfamily);
		__builtin_unreachable();
	}

	// The range includes the prefix itself, so its equality estimate is a floor. This also
	// replaces a zero or negative result when both bounds fall close together.
	Selectivity eq_sel = eq_const_selectivity(vardata, cmpopr, prefixcon->constvalue, false, true);

	return prefixsel > eq_sel ? prefixsel : eq_sel;
}

// Common body of the pattern restriction estimators. An exact pattern is estimated as equality;
// others combine the histogram, the prefix heuristic and the common values. Clauses that are not a
// variable on the left matched against a constant return the default.
double
patternsel(FunctionCallFrame *fcinfo, PatternKind ptype, bool negate)
{
	PlannerInfo *root = reinterpret_cast<PlannerInfo *>(VQ_GETARG_POINTER(0));
	Oid			oprid = VQ_GETARG_OID(1);
	List	   *args = reinterpret_cast<List *>(VQ_GETARG_POINTER(2));
	int			varRelid = VQ_GETARG_INT32(3);
	Oid			collation = VQ_GET_COLLATION();
	double		result;

	if (negate)
	{
		// The work below estimates matches, so a negated operator is exchanged for its positive
		// partner. The default is complemented here already because the early returns hand it back
		// as it is.
		oprid = get_negator(oprid);
		if (!OidIsValid(oprid))
		{
			elog(ERROR, "patternsel called for operator without a negator");
			__builtin_unreachable();
		}
		result = 1.0 - EST_MATCH_DEFAULT;
	}
	else
		result = EST_MATCH_DEFAULT;

	VariableStats vardata;
	Node	   *other;
	bool		varonleft;

	if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
		return result;
	if (!varonleft || !IsA(other, Const))
	{
		release_variable_stats(&vardata);
		return result;
	}

	Const	   *patt = reinterpret_cast<Const *>(other);

	// The pattern operators are strict, so a null pattern selects no row in either the plain or
	// the negated form.
	if (patt->constisnull)
	{
		release_variable_stats(&vardata);
		return 0.0;
	}
	Oid			consttype = patt->consttype;

	if (consttype != ty::text && consttype != ty::bytea)
	{
		release_variable_stats(&vardata);
		return result;
	}

	Oid			vartype = vardata.expr_type;
	Oid			opfamily;

	switch (vartype)
	{
		case ty::text:
			opfamily = kTextFamily;
			break;
		case ty::bpchar:
			opfamily = kBpcharFamily;
			break;
		case ty::name:
			opfamily = kNameFamily;
			break;
		case ty::bytea:
			opfamily = kByteaFamily;
			break;
		default:
			release_variable_stats(&vardata);
			return result;
	}

	Const	   *prefix = nullptr;
	Selectivity rest_selec = 0;
	PrefixStatus pstatus = pattern_fixed_prefix(patt, ptype, collation, &prefix, &rest_selec);

	// The prefix has the pattern's type, but the family's operators and the statistics need the
	// variable's type, for instance a text pattern on a name column. The value is converted by way
	// of its string form.
	if (prefix && prefix->consttype != vartype)
	{
		char	   *prefixstr;

		switch (prefix->consttype)
		{
			case ty::text:
				prefixstr = text_datum_cstring(prefix->constvalue);
				break;
			case ty::bytea:
				prefixstr = DatumGetCString(DirectFunctionCall1(byteaout, prefix->constvalue));
				break;
			default:
				elog(ERROR, "unrecognized consttype: %u", prefix->consttype);
				__builtin_unreachable();
		}
		prefix = string_to_const(prefixstr, vartype);
		pfree(prefixstr);
	}

	if (pstatus == PREFIX_EXACT)
	{
		Oid			eqopr = get_opfamily_member(opfamily, vartype, vartype, BTREE_EQUAL);

		if (eqopr == InvalidOid)
		{
			elog(ERROR, "no = operator for opfamily %u", opfamily);
			__builtin_unreachable();
		}
		result = eq_const_selectivity(&vardata, eqopr, prefix->constvalue, false, true);
	}
	else
	{
		FunctionLookupInfo opproc;
		int			hist_size;
		Selectivity selec;

		fmgr_info(get_opcode(oprid), &opproc);
		// Applies the real operator to the histogram entries and also reports how many there are.
		// A negative result means the histogram could not be used.
		selec = histogram_selectivity(&vardata, &opproc, patt->constvalue, true, 10, 1, &hist_size);

		if (hist_size < 100)
		{
			Selectivity heursel;
			Selectivity prefixsel = pstatus == PREFIX_PARTIAL
				? prefix_selectivity(root, &vardata, vartype, opfamily, prefix) : 1.0;

			heursel = prefixsel * rest_selec;
			if (selec < 0)
				selec = heursel;
			else
			{
				// A small histogram is a weak sample, so its weight grows with its size. With 40
				// entries, 0.10 from the histogram and 0.02 from the heuristic give 0.04 + 0.012 =
				// 0.052. From 100 entries on, the heuristic is not computed.
				double		hist_weight = hist_size / 100.0;

				selec = selec * hist_weight + heursel * (1.0 - hist_weight);
			}
		}

		// Neither a sample nor a heuristic can prove that no row or every row matches, so the
		// extremes are avoided before the common values are added.
		if (selec < 0.0001)
			selec = 0.0001;
		else if (selec > 0.9999)
			selec = 0.9999;

		double		sumcommon;
		double		mcv_selec = mcv_selectivity(&vardata, &opproc, patt->constvalue, true, &sumcommon);
		double		nullfrac = stats_null_fraction(&vardata);
		// The estimate so far covers only rows that are neither null nor a common value; the
		// common values were tested one by one. With 0.05, 10% nulls, common values totalling 0.4
		// and 0.2 of them matching, the result is 0.05 * 0.5 + 0.2 = 0.225.
		selec *= 1.0 - nullfrac - sumcommon;
		selec += mcv_selec;
		if (selec < 0.0)
			selec = 0.0;
		else if (selec > 1.0)
			selec = 1.0;
		result = selec;
	}

	if (prefix)
	{
		pfree(DatumGetPointer(prefix->constvalue));
		pfree(prefix);
	}
	release_variable_stats(&vardata);
	return negate ? 1.0 - result : result;
}

// Defines a callable entry point around patternsel. The body refers to fcinfo, the parameter that
// VQ_FUNCTION_ARGS declares.
#define VQ_PATTERN_ESTIMATOR(name, kind, negate) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		VQ_RETURN_FLOAT8(patternsel(fcinfo, kind, negate)); \
	}

// Each negated estimator passes the same pattern kind as its positive partner; only the flag
// differs.
VQ_PATTERN_ESTIMATOR(likesel, PATTERN_LIKE, false)
VQ_PATTERN_ESTIMATOR(nlikesel, PATTERN_LIKE, true)
VQ_PATTERN_ESTIMATOR(iclikesel, PATTERN_LIKE_IC, false)
VQ_PATTERN_ESTIMATOR(icnlikesel, PATTERN_LIKE_IC, true)
VQ_PATTERN_ESTIMATOR(regexeqsel, PATTERN_REGEX, false)
VQ_PATTERN_ESTIMATOR(regexnesel, PATTERN_REGEX, true)
VQ_PATTERN_ESTIMATOR(icregexeqsel, PATTERN_REGEX_IC, false)
VQ_PATTERN_ESTIMATOR(icregexnesel, PATTERN_REGEX_IC, true)

/* The pattern join estimators: fixed fractions, the arguments are not looked at. */
#define VQ_PATTERN_JOIN_ESTIMATOR(name, value) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		(void) fcinfo; \
		VQ_RETURN_FLOAT8(value); \
	}

VQ_PATTERN_JOIN_ESTIMATOR(likejoinsel, EST_MATCH_DEFAULT)
VQ_PATTERN_JOIN_ESTIMATOR(iclikejoinsel, EST_MATCH_DEFAULT)
VQ_PATTERN_JOIN_ESTIMATOR(regexeqjoinsel, EST_MATCH_DEFAULT)
VQ_PATTERN_JOIN_ESTIMATOR(icregexeqjoinsel, EST_MATCH_DEFAULT)
VQ_PATTERN_JOIN_ESTIMATOR(nlikejoinsel, 1.0 - EST_MATCH_DEFAULT)
VQ_PATTERN_JOIN_ESTIMATOR(icnlikejoinsel, 1.0 - EST_MATCH_DEFAULT)
VQ_PATTERN_JOIN_ESTIMATOR(regexnejoinsel, 1.0 - EST_MATCH_DEFAULT)
VQ_PATTERN_JOIN_ESTIMATOR(icregexnejoinsel, 1.0 - EST_MATCH_DEFAULT)
