/*
 * libc_regex_names.h
 *	  Removes the macros of the C library's <regex.h> whose names the engine
 *	  uses for its own constants.  For files that cannot avoid that header
 *	  (GoogleTest includes it): include this, then regex/regex.h.
 */
#undef REG_EXTENDED
#undef REG_ICASE
#undef REG_NEWLINE
#undef REG_NOSUB
#undef REG_NOTBOL
#undef REG_NOTEOL
#undef REG_STARTEND
#undef REG_NOMATCH
#undef REG_BADPAT
#undef REG_ECOLLATE
#undef REG_ECTYPE
#undef REG_EESCAPE
#undef REG_ESUBREG
#undef REG_EBRACK
#undef REG_EPAREN
#undef REG_EBRACE
#undef REG_BADBR
#undef REG_ERANGE
#undef REG_ESPACE
#undef REG_BADRPT
#undef REG_EEND
#undef REG_ESIZE
#undef REG_ERPAREN
#undef REG_NOERROR
#undef REG_ENOSYS

