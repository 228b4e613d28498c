/*
 * bitmapset.h
 *	  Sets of small non-negative integers: relation indexes, column numbers,
 *	  parameter numbers.
 *
 * A set is one palloc chunk: a word count followed by that many 32-bit
 * words, member n being bit (n mod 32) of word (n div 32).  The empty set is
 * usually the null pointer, but a set whose words are all zero is just as
 * empty and arises from intersections and deletions, so every test treats
 * both alike.  Sets only grow (bms_add_member reallocates); trailing zero
 * words never change a set's value, its equality or its hash.
 *
 * Routines that return a new set leave their inputs alone.  The in-place
 * routines (bms_add_member, bms_del_member, bms_add_members, bms_int_members,
 * bms_del_members, bms_join, bms_first_member) may change, free or replace
 * their first argument and return the set to use from then on.
 *
 * A bitmapset is not a node (it has no tag); the tree operations know it as
 * the field class of relation sets.
 */
#ifndef VQ_BITMAPSET_H
#define VQ_BITMAPSET_H

#include "c.h"

typedef uint32 bitmapword;

#define BITS_PER_BITMAPWORD 32

struct Bitmapset
{
	int32		word_count;		/* number of words that follow, at least 1 */
	bitmapword	words[];		/* really word_count of them */
};

static_assert(offsetof(Bitmapset, words) == 4 && sizeof(Bitmapset) == 4,
			  "a bitmapset is its word count followed directly by the words");

/* Result of bms_subset_compare. */
enum BitmapsetComparison
{
	BMS_EQUAL = 0,				/* the same members */
	BMS_SUBSET1 = 1,			/* the first is a proper subset of the second */
	BMS_SUBSET2 = 2,			/* the second is a proper subset of the first */
	BMS_DIFFERENT = 3,			/* neither is a subset of the other */
};

/* Result of bms_membership. */
enum BitmapsetMembership
{
	BMS_EMPTY_SET = 0,
	BMS_SINGLETON = 1,
	BMS_MULTIPLE = 2,
};

/* New sets */
extern Bitmapset *bms_copy(const Bitmapset *a);
extern Bitmapset *bms_make_singleton(int x);
extern Bitmapset *bms_union(const Bitmapset *a, const Bitmapset *b);
extern Bitmapset *bms_intersect(const Bitmapset *a, const Bitmapset *b);
extern Bitmapset *bms_difference(const Bitmapset *a, const Bitmapset *b);

/* Tests */
extern bool bms_is_member(int x, const Bitmapset *a);
extern bool bms_overlap(const Bitmapset *a, const Bitmapset *b);
extern bool bms_equal(const Bitmapset *a, const Bitmapset *b);
extern bool bms_is_subset(const Bitmapset *a, const Bitmapset *b);
extern BitmapsetComparison bms_subset_compare(const Bitmapset *a, const Bitmapset *b);
extern bool bms_nonempty_difference(const Bitmapset *a, const Bitmapset *b);
extern bool bms_is_empty(const Bitmapset *a);
extern int	bms_num_members(const Bitmapset *a);
extern BitmapsetMembership bms_membership(const Bitmapset *a);
extern int	bms_singleton_member(const Bitmapset *a);
extern uint32 bms_hash_value(const Bitmapset *a);

/* In place: the first argument is consumed */
extern Bitmapset *bms_add_member(Bitmapset *a, int x);
extern Bitmapset *bms_del_member(Bitmapset *a, int x);
extern Bitmapset *bms_add_members(Bitmapset *a, const Bitmapset *b);
extern Bitmapset *bms_int_members(Bitmapset *a, const Bitmapset *b);
extern Bitmapset *bms_del_members(Bitmapset *a, const Bitmapset *b);
extern Bitmapset *bms_join(Bitmapset *a, Bitmapset *b);
extern int	bms_first_member(Bitmapset *a);
extern void bms_free(Bitmapset *a);

#endif /* VQ_BITMAPSET_H */
