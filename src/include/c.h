/*
 * c.h
 *	  Fundamental types, constants and macros shared by the server, the
 *	  portability library and every client program.
 *
 * Everything here is free of server state: it may be included by code that
 * never links the server library.  Server code includes "vortaq.h", which
 * adds memory contexts and error reporting on top of this file.
 */
#ifndef VQ_C_H
#define VQ_C_H

#include "vq_config.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* Fixed-width integer names used throughout the code. */
typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;
typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;

typedef unsigned char bits8;
typedef uint16 bits16;
typedef uint32 bits32;

/* Sizes of objects in memory: always the full 64-bit width. */
typedef size_t Size;

/* A machine word holding a value or a pointer to it. */
typedef uintptr_t Datum;
static_assert(sizeof(Datum) == 8, "Datum must be 8 bytes");

typedef char *Pointer;

/* Object identifiers. */
typedef uint32 Oid;
#define InvalidOid ((Oid) 0)
#define OidIsValid(objectId) ((bool) ((objectId) != InvalidOid))

typedef uint32 TransactionId;
typedef uint32 LocalTransactionId;
typedef uint32 SubTransactionId;
typedef uint32 CommandId;
typedef uint32 BlockNumber;
typedef uint16 OffsetNumber;

/* Constants fixed across the server and its plug-ins. */
#define NAMEDATALEN 64
#define FUNC_MAX_ARGS 100
#define INDEX_MAX_KEYS 32
#define MAXVQPATH 1024

/* A name: a NUL-terminated string of at most NAMEDATALEN - 1 bytes, zero-padded. */
struct NameData
{
	char		data[NAMEDATALEN];
};
typedef NameData *Name;
#define NameStr(name) ((name).data)

/* Alignment. */
#define TYPEALIGN(ALIGNVAL, LEN) \
	(((uintptr_t) (LEN) + ((ALIGNVAL) - 1)) & ~((uintptr_t) ((ALIGNVAL) - 1)))
#define SHORTALIGN(LEN) TYPEALIGN(2, (LEN))
#define INTALIGN(LEN) TYPEALIGN(4, (LEN))
#define LONGALIGN(LEN) TYPEALIGN(8, (LEN))
#define DOUBLEALIGN(LEN) TYPEALIGN(8, (LEN))
#define MAXIMUM_ALIGNOF 8
#define MAXALIGN(LEN) TYPEALIGN(MAXIMUM_ALIGNOF, (LEN))
#define TYPEALIGN_DOWN(ALIGNVAL, LEN) \
	(((uintptr_t) (LEN)) & ~((uintptr_t) ((ALIGNVAL) - 1)))
#define MAXALIGN_DOWN(LEN) TYPEALIGN_DOWN(MAXIMUM_ALIGNOF, (LEN))

#define lengthof(array) (sizeof(array) / sizeof((array)[0]))
/*
 * Max, Min and Abs are functions, not macros: each argument is evaluated
 * once, and the names do not clash with members of library headers.
 */
template <typename A, typename B>
constexpr auto
Max(A x, B y)
{
	return x > y ? x : y;
}
template <typename A, typename B>
constexpr auto
Min(A x, B y)
{
	return x < y ? x : y;
}
template <typename A>
constexpr A
Abs(A x)
{
	return x >= 0 ? x : -x;
}

#define likely(x) __builtin_expect((x) != 0, 1)
#define unlikely(x) __builtin_expect((x) != 0, 0)

/*
 * printf-style argument checking.  Our formatting engine accepts the GNU
 * conversions (positional arguments, %m), so gnu_printf is the right family.
 */
#if defined(__clang__)
#define vq_attribute_printf(f, a) __attribute__((format(printf, f, a)))
#else
#define vq_attribute_printf(f, a) __attribute__((format(gnu_printf, f, a)))
#endif
#define vq_attribute_noreturn [[noreturn]]

/*
 * Ends a va_list when the function that started (or copied) it is left by
 * any path, including an ERROR raised while the arguments are formatted.
 */
struct VaListEnd
{
	va_list    &args;

	explicit VaListEnd(va_list &a) : args(a) {}
	~VaListEnd() { va_end(args); }
	VaListEnd(const VaListEnd &) = delete;
	VaListEnd &operator=(const VaListEnd &) = delete;
};

/*
 * Formats for 64-bit integers and sizes.  Our formatting engine knows the
 * `l` and `ll` modifiers but not `z` or `j` ("%zu" prints "u"), and `long` is
 * 64 bits on this platform: print Size with "%lu" and int64 with these.
 */
#define INT64_FORMAT "%ld"
#define UINT64_FORMAT "%lu"
static_assert(sizeof(long) == 8 && sizeof(Size) == sizeof(unsigned long),
			  "the formats above assume an LP64 platform");

/* Translation marker for texts translated later, where they are used. */
#define gettext_noop(x) (x)

/*
 * Assertions.  ExceptionalCondition writes the TRAP line and aborts; it is
 * defined by the error reporter in the server and by the portability library
 * for client programs.
 */
vq_attribute_noreturn void ExceptionalCondition(const char *conditionName,
															 const char *errorType,
															 const char *fileName, int lineNumber);

#ifdef USE_ASSERT_CHECKING
#define Trap(condition, errorType) \
	do { \
		if (condition) \
			ExceptionalCondition(#condition, (errorType), __FILE__, __LINE__); \
	} while (0)
#define Assert(condition) Trap(!(condition), "FailedAssertion")
#define AssertMacro(condition) \
	((void) ((condition) || (ExceptionalCondition(#condition, "FailedAssertion", __FILE__, __LINE__), 0)))
#define AssertArg(condition) Trap(!(condition), "BadArgument")
#define AssertState(condition) Trap(!(condition), "BadState")
#else
#define Trap(condition, errorType) ((void) true)
#define Assert(condition) ((void) true)
#define AssertMacro(condition) ((void) true)
#define AssertArg(condition) ((void) true)
#define AssertState(condition) ((void) true)
#endif

#endif /* VQ_C_H */
