/*
 * regex_internal.h
 *	  Shared pieces of the regular-expression engine: character sets, the
 *	  collation selection with its classification strategies, and the
 *	  process-wide cache of class members.
 */
#ifndef VQ_REGEX_INTERNAL_H
#define VQ_REGEX_INTERNAL_H

#include "regex/regex.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace vqre
{

typedef vq_regex_char chr;

/* Highest character the engine knows. */
constexpr chr CHR_MAX = 0x7FFFFFFE;

/*
 * A growable array over malloc and realloc.  The engine allocates only from
 * the process heap and never throws: a failed growth sets `failed` and
 * leaves the contents as they were.  Elements must be trivially copyable.
 */
template<typename T>
struct Vec
{
	static_assert(std::is_trivially_copyable_v<T>);
	T		   *data = nullptr;
	size_t		size = 0;
	size_t		cap = 0;
	bool		failed = false;

	Vec() = default;
	Vec(const Vec &) = delete;
	Vec &operator=(const Vec &) = delete;
	~Vec() { free(data); }

	bool reserve(size_t n)
	{
		if (n <= cap)
			return true;
		size_t		nc = cap ? cap * 2 : 8;
		while (nc < n)
			nc *= 2;
		T		   *nd = (T *) realloc((void *) data, nc * sizeof(T));
		if (nd == nullptr)
		{
			failed = true;
			return false;
		}
		data = nd;
		cap = nc;
		return true;
	}
	bool push(const T &v)
	{
		if (!reserve(size + 1))
			return false;
		data[size++] = v;
		return true;
	}
	bool resize(size_t n, const T &fill)
	{
		if (!reserve(n))
			return false;
		for (size_t i = size; i < n; i++)
			data[i] = fill;
		size = n;
		return true;
	}
	T		   &operator[](size_t i) { return data[i]; }
	const T	   &operator[](size_t i) const { return data[i]; }
	T		   &back() { return data[size - 1]; }
	bool		empty() const { return size == 0; }
	void		clear() { size = 0; }
	/* Hands the buffer over to the caller, who frees it. */
	T		   *release()
	{
		T		   *d = data;
		data = nullptr;
		size = cap = 0;
		return d;
	}
};

/* A set of characters as sorted, disjoint, non-adjacent ranges. */
struct CharRange
{
	chr			lo;
	chr			hi;
};

enum Strategy
{
	STRATEGY_ASCII,
	STRATEGY_WIDE,
	STRATEGY_BYTE,
	STRATEGY_WIDE_LOCALE,
	STRATEGY_BYTE_LOCALE
};

enum ClassProbe
{
	PROBE_DIGIT,
	PROBE_ALPHA,
	PROBE_ALNUM,
	PROBE_UPPER,
	PROBE_LOWER,
	PROBE_GRAPH,
	PROBE_PRINT,
	PROBE_PUNCT,
	PROBE_SPACE,
	PROBE_COUNT
};

extern Strategy current_strategy;
extern vq_regex_oid current_collation;

extern bool char_probe(ClassProbe probe, chr c);
extern chr	char_to_upper(chr c);
extern chr	char_to_lower(chr c);

/*
 * Members of a class under the current collation, as ranges.  Never freed;
 * null when memory ran out.
 */
struct ClassMembers
{
	CharRange  *ranges;
	size_t		count;
};
extern const ClassMembers *class_cache_lookup(ClassProbe probe);

/* Characters whose names bracket expressions may use, e.g. [[.hyphen.]]. */
extern int	collating_element_code(const chr *name, size_t len);

}							/* namespace vqre */

#endif
