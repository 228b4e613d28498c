/*
 * qsort.cpp
 *	  The engineered quicksort of Bentley and McIlroy ("Engineering a Sort
 *	  Function", 1993), with a check for input that is already sorted and
 *	  with recursion limited to the smaller part, and a heapsort for parts
 *	  that recurse too deeply.
 *
 * A quicksort can be driven to a quadratic number of comparisons by input
 * built against its pivot choice (McIlroy's adversary builds it in one run).
 * Each partition step therefore spends one unit of a depth budget of
 * 2 * floor(log2 n); a part reached with the budget spent is finished by
 * heapsort, so every input costs O(n log n).  Ordinary inputs never spend the
 * budget and take the quicksort's path alone, comparison for comparison.
 *
 * The system sorts with this routine instead of the C library's qsort so
 * that the order of equal keys, and the number of comparisons made, are the
 * same on every platform.  vq_qsort and qsort_arg share one body; they
 * differ only in how the comparison is called.  Part of the portability
 * library.
 */
#include "c.h"

#include "port/vq_qsort.h"

namespace
{

/* How elements are exchanged, decided once per call. */
enum class SwapMode
{
	Bytes,						/* address or size not a multiple of 4 */
	OneWord,					/* elements of exactly one 32-bit word */
	Words,						/* whole 32-bit words */
};

inline SwapMode
choose_swap_mode(const char *base, size_t elsize)
{
	if (reinterpret_cast<uintptr_t>(base) % sizeof(uint32) != 0 ||
		elsize % sizeof(uint32) != 0)
		return SwapMode::Bytes;
	return elsize == sizeof(uint32) ? SwapMode::OneWord : SwapMode::Words;
}

inline void
swap_bytes(char *a, char *b, size_t n, SwapMode mode)
{
	switch (mode)
	{
		case SwapMode::OneWord:
			{
				uint32		t;

				memcpy(&t, a, sizeof t);
				memcpy(a, b, sizeof t);
				memcpy(b, &t, sizeof t);
				break;
			}
		case SwapMode::Words:
			for (size_t i = 0; i < n; i += sizeof(uint32))
			{
				uint32		t;

				memcpy(&t, a + i, sizeof t);
				memcpy(a + i, b + i, sizeof t);
				memcpy(b + i, &t, sizeof t);
			}
			break;
		case SwapMode::Bytes:
			for (size_t i = 0; i < n; i++)
			{
				char		t = a[i];

				a[i] = b[i];
				b[i] = t;
			}
			break;
	}
}

/* Exchanges two runs of n bytes; n is a multiple of the element size. */
inline void
vecswap(char *a, char *b, size_t n, SwapMode mode)
{
	if (n == 0)
		return;
	/* A run of one-word elements is swapped word by word like any other. */
	swap_bytes(a, b, n, mode == SwapMode::OneWord ? SwapMode::Words : mode);
}

template<typename Compare>
char *
med3(char *a, char *b, char *c, const Compare &cmp)
{
	return cmp(a, b) < 0 ?
		(cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a)) :
		(cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c));
}

/* Heapsort of n elements: the fallback once the depth budget is spent. */
template<typename Compare, typename Swap>
void
heap_sort(char *a, size_t n, size_t es, const Compare &cmp, const Swap &swap)
{
	auto		sift_down = [&](size_t root, size_t end) {
		for (;;)
		{
			size_t		child = 2 * root + 1;

			if (child >= end)
				return;
			if (child + 1 < end && cmp(a + child * es, a + (child + 1) * es) < 0)
				child++;
			if (cmp(a + root * es, a + child * es) >= 0)
				return;
			swap(a + root * es, a + child * es);
			root = child;
		}
	};

	for (size_t i = n / 2; i-- > 0;)
		sift_down(i, n);
	for (size_t end = n - 1; end > 0; end--)
	{
		swap(a, a + end * es);
		sift_down(0, end);
	}
}

/* 2 * floor(log2 n): partition steps allowed before heapsort takes over. */
inline int
depth_budget(size_t n)
{
	return n < 2 ? 0 : 2 * (63 - __builtin_clzl(n));
}

template<typename Compare>
void
sort_body(char *a, size_t n, size_t es, const Compare &cmp, int depth)
{
	const SwapMode mode = choose_swap_mode(a, es);
	auto		swap = [&](char *x, char *y) { swap_bytes(x, y, es, mode); };

	for (;;)
	{
		if (n < 7)
		{
			if (n < 2)
				return;			/* also keeps pointer arithmetic off a null base */
			for (char *pm = a + es; pm < a + n * es; pm += es)
				for (char *pl = pm; pl > a && cmp(pl - es, pl) > 0; pl -= es)
					swap(pl, pl - es);
			return;
		}

		bool		presorted = true;

		for (char *pm = a + es; pm < a + n * es; pm += es)
		{
			if (cmp(pm - es, pm) > 0)
			{
				presorted = false;
				break;
			}
		}
		if (presorted)
			return;

		if (depth == 0)
		{
			heap_sort(a, n, es, cmp, swap);
			return;
		}
		depth--;

		char	   *pm = a + (n / 2) * es;

		if (n > 7)
		{
			char	   *pl = a;
			char	   *pn = a + (n - 1) * es;

			if (n > 40)
			{
				size_t		d = (n / 8) * es;

				pl = med3(pl, pl + d, pl + 2 * d, cmp);
				pm = med3(pm - d, pm, pm + d, cmp);
				pn = med3(pn - 2 * d, pn - d, pn, cmp);
			}
			pm = med3(pl, pm, pn, cmp);
		}
		swap(a, pm);

		/*
		 * Three-way partition around the pivot now at a: elements equal to
		 * it gather at both ends ([a, pa) and (pd, end)), the smaller ones
		 * in [pa, pb) and the greater ones in (pc, pd].
		 */
		char	   *pa = a + es;
		char	   *pb = pa;
		char	   *pc = a + (n - 1) * es;
		char	   *pd = pc;

		for (;;)
		{
			int			r;

			while (pb <= pc && (r = cmp(pb, a)) <= 0)
			{
				if (r == 0)
				{
					swap(pa, pb);
					pa += es;
				}
				pb += es;
			}
			while (pb <= pc && (r = cmp(pc, a)) >= 0)
			{
				if (r == 0)
				{
					swap(pc, pd);
					pd -= es;
				}
				pc -= es;
			}
			if (pb > pc)
				break;
			swap(pb, pc);
			pb += es;
			pc -= es;
		}

		/* Move the runs of equal elements into the middle. */
		char	   *pend = a + n * es;
		size_t		d1 = Min(static_cast<size_t>(pa - a), static_cast<size_t>(pb - pa));

		vecswap(a, pb - d1, d1, mode);
		d1 = Min(static_cast<size_t>(pd - pc), static_cast<size_t>(pend - pd) - es);
		vecswap(pb, pend - d1, d1, mode);

		/* Sort the smaller part by recursion and the larger one here. */
		size_t		less = static_cast<size_t>(pb - pa);
		size_t		greater = static_cast<size_t>(pd - pc);

		if (less <= greater)
		{
			if (less > es)
				sort_body(a, less / es, es, cmp, depth);
			if (greater <= es)
				return;
			a = pend - greater;
			n = greater / es;
		}
		else
		{
			if (greater > es)
				sort_body(pend - greater, greater / es, es, cmp, depth);
			if (less <= es)
				return;
			n = less / es;
		}
	}
}

}								/* namespace */

void
vq_qsort(void *base, size_t nel, size_t elsize, qsort_comparator cmp)
{
	sort_body(static_cast<char *>(base), nel, elsize,
			  [cmp](const char *x, const char *y) { return cmp(x, y); }, depth_budget(nel));
}

void
qsort_arg(void *base, size_t nel, size_t elsize, qsort_arg_comparator cmp, void *arg)
{
	sort_body(static_cast<char *>(base), nel, elsize,
			  [cmp, arg](const char *x, const char *y) { return cmp(x, y, arg); }, depth_budget(nel));
}

int
vq_qsort_strcmp(const void *a, const void *b)
{
	int			r = strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));

	return (r > 0) - (r < 0);
}
