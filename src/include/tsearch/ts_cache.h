/*
 * ts_cache.h
 *	  Text-search caches: parsers with their method call records,
 *	  initialised dictionaries, configurations with their token-type maps,
 *	  and the configuration that default_text_search_config names.  Entries
 *	  belong to the caches and are valid until the next invalidation.
 */
#ifndef VQ_TSEARCH_TS_CACHE_H
#define VQ_TSEARCH_TS_CACHE_H

#include "fmgr.h"
#include "utils/guc.h"

/* Token types a configuration maps run from 1 to this. */
constexpr int VQ_TS_MAX_TOKEN_TYPE = 256;
/* The most dictionaries one token type may list. */
constexpr int VQ_TS_MAX_DICTS_PER_TOKEN = 100;

struct TextSearchParserEntry
{
	Oid			prsId;			/* hash key; must be first */
	bool		isvalid;

	Oid			startOid;
	Oid			tokenOid;
	Oid			endOid;
	Oid			headlineOid;	/* 0 when the parser has none */
	Oid			lextypeOid;

	/* Call records, in CacheMemoryContext. */
	FunctionLookupInfo prsstart;
	FunctionLookupInfo prstoken;
	FunctionLookupInfo prsend;
	FunctionLookupInfo prsheadline;	/* filled only when headlineOid is set */
};

struct TextSearchDictionaryEntry
{
	Oid			dictId;			/* hash key; must be first */
	bool		isvalid;

	Oid			lexizeOid;
	FunctionLookupInfo lexize;	/* in dictCtx */

	MemoryContext dictCtx;		/* the dictionary's own memory */
	void	   *dictData;		/* what the template's init function returned */
};

/* The dictionaries of one token type, in sequence order. */
struct TextSearchDictionaryList
{
	int			len;
	Oid		   *dictIds;
};

struct TextSearchConfigEntry
{
	Oid			cfgId;			/* hash key; must be first */
	bool		isvalid;

	Oid			prsId;

	int			lenmap;			/* token types 0 .. lenmap - 1 */
	TextSearchDictionaryList *map;	/* null when lenmap is 0 */
};

extern TextSearchParserEntry *lookup_ts_parser_cache(Oid prsId);
extern TextSearchDictionaryEntry *lookup_ts_dictionary_cache(Oid dictId);
extern TextSearchConfigEntry *lookup_ts_config_cache(Oid cfgId);

/* The OID of the configuration default_text_search_config names; 0 when unset or missing and !emitError. */
extern Oid	getTSCurrentConfig(bool emitError);

extern bool check_TSCurrentConfig(char **newval, void **extra, GucSource source);
extern void assign_TSCurrentConfig(const char *newval, void *extra);

#endif /* VQ_TSEARCH_TS_CACHE_H */
