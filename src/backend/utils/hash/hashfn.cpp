/*
 * hashfn.cpp
 *	  Key hash and compare functions that callers plug into dynamic hash
 *	  tables: C strings, raw fixed-size keys, single OIDs and bitmapsets.
 *
 * Each takes the key and the table's key size.  string_hash hashes a key as
 * the table will store it: cut to key size - 1 bytes, so that two strings
 * that differ only beyond that length are the same key.
 */
#include "vortaq.h"

#include "utils/hsearch.h"

#include "access/hash.h"
#include "nodes/bitmapset.h"

uint32
string_hash(const void *key, Size keysize)
{
	Assert(keysize > 0);
	return hash_any(key, (int) strnlen((const char *) key, keysize - 1));
}

uint32
tag_hash(const void *key, Size keysize)
{
	return hash_any(key, (int) keysize);
}

uint32
oid_hash(const void *key, Size keysize)
{
	Oid			value;

	Assert(keysize == sizeof(Oid));
	memcpy(&value, key, sizeof(value));
	return hash_uint32(value);
}

/* The key is a pointer to a Bitmapset; the set's members are what counts. */
uint32
bitmap_hash(const void *key, Size keysize)
{
	const Bitmapset *set;

	Assert(keysize == sizeof(Bitmapset *));
	memcpy(&set, key, sizeof(set));
	return bms_hash_value(set);
}

int
bitmap_match(const void *key1, const void *key2, Size keysize)
{
	const Bitmapset *set1;
	const Bitmapset *set2;

	Assert(keysize == sizeof(Bitmapset *));
	memcpy(&set1, key1, sizeof(set1));
	memcpy(&set2, key2, sizeof(set2));
	return bms_equal(set1, set2) ? 0 : 1;
}
