/*
 * vq_snprintf.cpp
 *	  The formatting engine behind every formatted print of the system.
 *
 * One routine, format_into, drives all entry points.  Output goes to an
 * OutputTarget on the caller's stack: a caller's buffer (bounded or not) or
 * a 1024-byte staging buffer that is flushed to a stream whenever it fills.
 *
 * Formatting runs in two passes.  The first pass scans the whole format for
 * positional arguments ("%2$s", "%*3$d") and rejects a bad format before
 * anything is printed: a position outside 1 to 16, a position used with two
 * different types, positional and sequential specifications mixed, or a
 * position below the highest one that is never used.  For a positional
 * format it then fetches the arguments in position order into a table.  The
 * second pass prints: plain bytes are copied, each specification is parsed
 * again and its value comes from the table or from the argument list.  A
 * format without any '$' cannot be positional or bad, so the first pass is
 * skipped for it.
 *
 * Only the digits of the floating-point conversions and the text of "%p" come
 * from the C library's snprintf; everything else (integers, text, padding,
 * signs) is done here so that results do not depend on the platform.
 *
 * This file is part of the portability library: it must not call server code
 * (no palloc, no ereport) and allocates nothing.
 */
#include "c.h"

#include "port/vq_snprintf.h"

#include <cmath>

namespace
{

/* Positions of positional arguments run from 1 to this. */
constexpr int kMaxPositions = 16;

/* Precisions above this are printed by appending zeros ourselves. */
constexpr int kMaxFloatPrecision = 350;

/* Size of the stack buffer that stages stream output (one byte unused). */
constexpr size_t kStreamStagingSize = 1024;

/*
 * Where output goes.  Bytes are stored at next; when end is set, the usable
 * bytes are [start, end) and *end is kept for the terminator.  With a stream,
 * a full buffer is written out and reused; without one, surplus bytes are
 * dropped.
 */
struct OutputTarget
{
	char	   *next;
	char	   *start;
	char	   *end;			/* null: unbounded */
	FILE	   *stream;			/* null: the buffer is the destination */
	int64		written;		/* bytes already flushed to the stream */
	bool		failed;			/* the C library refused a conversion, or a short write */
};

enum class ArgType : uint8
{
	None,
	Int,
	Long,
	LongLong,
	Double,
	Pointer,
};

/* One fetched positional argument. */
union ArgCell
{
	int64		i;
	double		d;
	const void *p;
};

/* State of the first pass. */
struct PositionAnalysis
{
	ArgType		types[kMaxPositions + 1];	/* index 0 unused */
	int			highest;		/* highest position given a type */
	bool		sequential;		/* a conversion or '*' without "n$" */
	bool		bad;
};

/* One parsed conversion specification. */
struct ConvSpec
{
	bool		ljust;
	bool		forcesign;
	bool		zpad;
	int			width;			/* >= 0 */
	int			precision;		/* -1: none */
	int			position;		/* 0: take the next argument */
	int			lenmod;			/* 0 none, 1 'l', 2 'll' */
	char		conv;			/* '\0' when the format ended inside */
};

/* ---------------------------------------------------------------------- */
/* Emitting bytes                                                          */
/* ---------------------------------------------------------------------- */

void
flush_target(OutputTarget *t)
{
	size_t		n = (size_t) (t->next - t->start);

	if (n > 0)
	{
		size_t		w = fwrite(t->start, 1, n, t->stream);

		t->written += (int64) w;
		if (w != n)
			t->failed = true;
	}
	t->next = t->start;
}

/*
 * Makes room for at least one byte; false when the byte must be dropped
 * (bounded buffer full, or the stream failed).  A failed flush leaves the
 * staging buffer empty, so the failure is tested first: otherwise the rest
 * of the same conversion would be staged and flushed again, writing after
 * a short write.
 */
inline bool
target_room(OutputTarget *t, size_t *room)
{
	for (;;)
	{
		if (t->failed)
			return false;
		*room = (size_t) (t->end - t->next);
		if (*room > 0)
			return true;
		if (t->stream == nullptr)
			return false;
		flush_target(t);
	}
}

inline void
put_bytes(OutputTarget *t, const char *p, size_t n)
{
	if (t->end == nullptr)
	{
		memcpy(t->next, p, n);
		t->next += n;
		return;
	}
	while (n > 0)
	{
		size_t		room;

		if (!target_room(t, &room))
			return;
		size_t		chunk = n < room ? n : room;

		memcpy(t->next, p, chunk);
		t->next += chunk;
		p += chunk;
		n -= chunk;
	}
}

inline void
put_fill(OutputTarget *t, char c, int64 n)
{
	if (n <= 0)
		return;
	if (t->end == nullptr)
	{
		memset(t->next, c, (size_t) n);
		t->next += n;
		return;
	}
	while (n > 0)
	{
		size_t		room;

		if (!target_room(t, &room))
			return;
		size_t		chunk = (uint64) n < room ? (size_t) n : room;

		memset(t->next, c, chunk);
		t->next += chunk;
		n -= (int64) chunk;
	}
}

inline void
put_char(OutputTarget *t, char c)
{
	if (t->end != nullptr && t->next == t->end)
	{
		size_t		room;

		if (!target_room(t, &room))
			return;
	}
	*t->next++ = c;
}

/* ---------------------------------------------------------------------- */
/* Parsing specifications                                                  */
/* ---------------------------------------------------------------------- */

inline bool
is_digit(char c)
{
	return c >= '0' && c <= '9';
}

/* Reads a run of digits, saturating at INT_MAX. */
inline int
read_number(const char **pp)
{
	const char *p = *pp;
	int64		n = 0;

	while (is_digit(*p))
	{
		n = n * 10 + (*p - '0');
		if (n > INT_MAX)
			n = INT_MAX;
		p++;
	}
	*pp = p;
	return (int) n;
}

/* Argument type a conversion consumes; None for '%' and unknown characters. */
inline ArgType
conversion_type(char conv, int lenmod)
{
	switch (conv)
	{
		case 'd':
		case 'i':
		case 'u':
		case 'o':
		case 'x':
		case 'X':
			return lenmod == 0 ? ArgType::Int : lenmod == 1 ? ArgType::Long : ArgType::LongLong;
		case 'c':
			return ArgType::Int;
		case 'e':
		case 'E':
		case 'f':
		case 'g':
		case 'G':
			return ArgType::Double;
		case 's':
		case 'p':
			return ArgType::Pointer;
		default:
			return ArgType::None;
	}
}

void
record_position(PositionAnalysis *a, int position, ArgType type)
{
	if (position < 1 || position > kMaxPositions)
	{
		a->bad = true;
		return;
	}
	if (type == ArgType::None)
		return;
	if (a->types[position] != ArgType::None && a->types[position] != type)
		a->bad = true;
	a->types[position] = type;
	if (position > a->highest)
		a->highest = position;
}

/*
 * Parses one specification; p points just after the '%'.  Returns the
 * position after the conversion character (or at the terminating zero when
 * the format ends inside the specification).
 *
 * In the first pass `analysis` is set and positions and their types are
 * recorded there.  In the second pass a width or precision from an argument
 * is taken from `cells` (positional) or fetched from `ap` (sequential) at the
 * point where its '*' stands, so sequential arguments are consumed in the
 * order they appear.
 */
const char *
parse_spec(const char *p, ConvSpec *s, PositionAnalysis *analysis,
		   va_list *ap, const ArgCell *cells)
{
	bool		seen_dot = false;
	bool		width_digits = false;

	s->ljust = s->forcesign = s->zpad = false;
	s->width = 0;
	s->precision = -1;
	s->position = 0;
	s->lenmod = 0;

	for (;;)
	{
		char		ch = *p;

		if (ch == '\0')
		{
			s->conv = '\0';
			return p;
		}
		p++;
		switch (ch)
		{
			case '-':
				s->ljust = true;
				break;
			case '+':
				s->forcesign = true;
				break;
			case '.':
				seen_dot = true;
				s->precision = 0;
				break;
			case 'l':
				if (s->lenmod < 2)
					s->lenmod++;
				break;
			case 'h':
			case '\'':
				break;
			case '0':
			case '1':
			case '2':
			case '3':
			case '4':
			case '5':
			case '6':
			case '7':
			case '8':
			case '9':
				{
					const char *run = p - 1;
					int			n = read_number(&run);

					p = run;
					if (*p == '$')
					{
						p++;
						s->position = n;
						if (analysis && (n < 1 || n > kMaxPositions))
							analysis->bad = true;
					}
					else if (seen_dot)
						s->precision = n;
					else
					{
						/* only a '0' that starts the width digits pads with zeros */
						if (ch == '0' && !width_digits)
							s->zpad = true;
						width_digits = true;
						s->width = n;
					}
					break;
				}
			case '*':
				{
					int64		value = 0;
					bool		have_value = false;
					bool		star_positional = false;
					const char *q = p;

					if (is_digit(*q))
					{
						int			n = read_number(&q);

						if (*q == '$')
						{
							/* '*n$': the value is positional argument n, an int */
							p = q + 1;
							star_positional = true;
							if (analysis)
								record_position(analysis, n, ArgType::Int);
							else if (cells && n >= 1 && n <= kMaxPositions)
							{
								value = (int) cells[n].i;
								have_value = true;
							}
						}
					}
					if (!star_positional)
					{
						if (analysis)
							analysis->sequential = true;
						else if (ap)
						{
							value = va_arg(*ap, int);
							have_value = true;
						}
					}
					if (!have_value)
						break;
					if (seen_dot)
						s->precision = value < 0 ? -1 : (int) value;
					else if (value < 0)
					{
						s->ljust = true;
						s->width = (int) Min(-value, (int64) INT_MAX);
					}
					else
						s->width = (int) value;
					break;
				}
			default:
				s->conv = ch;
				if (analysis)
				{
					ArgType		type = conversion_type(ch, s->lenmod);

					if (type != ArgType::None)
					{
						if (s->position != 0)
							record_position(analysis, s->position, type);
						else
							analysis->sequential = true;
					}
				}
				return p;
		}
	}
}

/*
 * First pass: checks a format that contains '$' and, when it is positional,
 * fetches its arguments in position order.  Returns false for a bad format.
 */
bool
analyse_positions(const char *format, va_list *ap, ArgCell *cells, bool *positional)
{
	PositionAnalysis a;

	for (auto &type : a.types)
		type = ArgType::None;
	a.highest = 0;
	a.sequential = false;
	a.bad = false;

	for (const char *p = format; *p != '\0';)
	{
		if (*p != '%')
		{
			p++;
			continue;
		}
		ConvSpec	s;

		p = parse_spec(p + 1, &s, &a, nullptr, nullptr);
		if (s.conv == '\0')
			break;
	}

	if (a.bad)
		return false;
	if (a.highest > 0 && a.sequential)
		return false;
	for (int i = 1; i <= a.highest; i++)
		if (a.types[i] == ArgType::None)
			return false;

	*positional = a.highest > 0;
	for (int i = 1; i <= a.highest; i++)
	{
		switch (a.types[i])
		{
			case ArgType::Int:
				cells[i].i = va_arg(*ap, int);
				break;
			case ArgType::Long:
				cells[i].i = va_arg(*ap, long);
				break;
			case ArgType::LongLong:
				cells[i].i = va_arg(*ap, long long);
				break;
			case ArgType::Double:
				cells[i].d = va_arg(*ap, double);
				break;
			case ArgType::Pointer:
				cells[i].p = va_arg(*ap, const void *);
				break;
			case ArgType::None:
				break;
		}
	}
	return true;
}

/* ---------------------------------------------------------------------- */
/* Conversions                                                             */
/* ---------------------------------------------------------------------- */

constexpr char kDigitsLower[] = "0123456789abcdef";
constexpr char kDigitsUpper[] = "0123456789ABCDEF";

/* "00" to "99", for converting decimal numbers two digits at a time. */
constexpr auto kDecimalPairs = [] {
	struct
	{
		char		c[200];
	}			pairs{};

	for (int i = 0; i < 100; i++)
	{
		pairs.c[2 * i] = (char) ('0' + i / 10);
		pairs.c[2 * i + 1] = (char) ('0' + i % 10);
	}
	return pairs;
}();

/* Writes the digits of value backwards, ending at `end`; returns the count. */
template<unsigned Base>
inline int
convert_digits(uint64 value, const char *digits, char *end)
{
	char	   *p = end;

	if constexpr (Base == 10)
	{
		/* the division chain is the cost: take two digits per step */
		while (value >= 100)
		{
			unsigned	r = (unsigned) (value % 100);

			value /= 100;
			p -= 2;
			memcpy(p, &kDecimalPairs.c[2 * r], 2);
		}
		if (value >= 10)
		{
			p -= 2;
			memcpy(p, &kDecimalPairs.c[2 * value], 2);
		}
		else
			*--p = digits[value];
	}
	else
	{
		do
		{
			*--p = digits[value % Base];
			value /= Base;
		} while (value != 0);
	}
	return (int) (end - p);
}

void
format_integer(OutputTarget *t, const ConvSpec &s, int64 raw)
{
	char		buf[64];
	char	   *bufend = buf + sizeof(buf);
	bool		is_signed = (s.conv == 'd' || s.conv == 'i');
	uint64		magnitude;
	char		sign = 0;
	int			ndigits = 0;

	if (is_signed)
	{
		if (raw < 0)
		{
			sign = '-';
			magnitude = 0 - (uint64) raw;
		}
		else
		{
			if (s.forcesign)
				sign = '+';
			magnitude = (uint64) raw;
		}
	}
	else
		magnitude = s.lenmod == 0 ? (uint64) (uint32) raw : (uint64) raw;

	/* zero with an explicit precision of zero prints no digits */
	if (!(magnitude == 0 && s.precision == 0))
	{
		switch (s.conv)
		{
			case 'o':
				ndigits = convert_digits<8>(magnitude, kDigitsLower, bufend);
				break;
			case 'x':
				ndigits = convert_digits<16>(magnitude, kDigitsLower, bufend);
				break;
			case 'X':
				ndigits = convert_digits<16>(magnitude, kDigitsUpper, bufend);
				break;
			default:
				ndigits = convert_digits<10>(magnitude, kDigitsLower, bufend);
				break;
		}
	}

	int64		zeros = s.precision > ndigits ? (int64) s.precision - ndigits : 0;
	int64		total = (sign ? 1 : 0) + zeros + ndigits;
	int64		padding = s.width > total ? s.width - total : 0;

	if (!s.ljust && !s.zpad)
		put_fill(t, ' ', padding);
	if (sign)
		put_char(t, sign);
	if (!s.ljust && s.zpad)
		put_fill(t, '0', padding);
	put_fill(t, '0', zeros);
	put_bytes(t, bufend - ndigits, (size_t) ndigits);
	if (s.ljust)
		put_fill(t, ' ', padding);
}

void
format_string(OutputTarget *t, const ConvSpec &s, const char *str)
{
	/* a null pointer prints a marker rather than crashing the process */
	if (str == nullptr)
		str = "(null)";

	size_t		len = s.precision >= 0 ? strnlen(str, (size_t) s.precision) : strlen(str);
	int64		padding = (int64) s.width > (int64) len ? (int64) s.width - (int64) len : 0;

	if (!s.ljust)
		put_fill(t, ' ', padding);
	put_bytes(t, str, len);
	if (s.ljust)
		put_fill(t, ' ', padding);
}

void
format_char(OutputTarget *t, const ConvSpec &s, int c)
{
	int64		padding = s.width > 1 ? s.width - 1 : 0;

	if (!s.ljust)
		put_fill(t, ' ', padding);
	put_char(t, (char) c);
	if (s.ljust)
		put_fill(t, ' ', padding);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

void
format_pointer(OutputTarget *t, const void *ptr)
{
	char		buf[64];
	int			len = snprintf(buf, sizeof(buf), "%p", ptr);

	if (len < 0 || (size_t) len >= sizeof(buf))
	{
		t->failed = true;
		return;
	}
	put_bytes(t, buf, (size_t) len);
}

void
format_float(OutputTarget *t, const ConvSpec &s, double value)
{
	char		fmt[16];
	char		convert[1024];
	int			precision = s.precision;
	int64		extra_zeros = 0;
	char	   *f = fmt;

	if (precision > kMaxFloatPrecision)
	{
		extra_zeros = (int64) precision - kMaxFloatPrecision;
		precision = kMaxFloatPrecision;
	}

	/* rebuild "%.<precision><conv>" (or "%<conv>") for the C library */
	*f++ = '%';
	if (precision >= 0)
	{
		char		digits[8];
		int			n = convert_digits<10>((uint64) precision, kDigitsLower, digits + sizeof(digits));

		*f++ = '.';
		memcpy(f, digits + sizeof(digits) - n, (size_t) n);
		f += n;
	}
	*f++ = s.conv;
	*f = '\0';

	/* the library prints the magnitude; the sign is ours */
	int			len = snprintf(convert, sizeof(convert), fmt, std::fabs(value));

	if (len < 0 || (size_t) len >= sizeof(convert))
	{
		t->failed = true;
		return;
	}

	/*
	 * Zeros beyond the precision the library was asked for.  They go before
	 * the exponent of 'e' output and at the end of 'f' output, and never into
	 * text that does not end in a digit (infinity, NaN).  '%g' output drops
	 * trailing zeros by definition, and appending any to it would change the
	 * value ("1e+10" would become "1e+1000..."), so it gets none.
	 */
	size_t		split = (size_t) len;

	if (extra_zeros > 0 && len > 0 && is_digit(convert[len - 1]) &&
		(s.conv == 'e' || s.conv == 'E' || s.conv == 'f'))
	{
		if (s.conv != 'f')
		{
			for (size_t i = (size_t) len; i-- > 0;)
				if (convert[i] == 'e' || convert[i] == 'E')
				{
					split = i;
					break;
				}
		}
	}
	else
		extra_zeros = 0;

	char		sign = 0;

	if (std::isnan(value))
		sign = 0;
	else if (std::signbit(value))
		sign = '-';
	else if (s.forcesign)
		sign = '+';

	int64		total = (sign ? 1 : 0) + len + extra_zeros;
	int64		padding = s.width > total ? s.width - total : 0;

	/* zeros pad numbers only; infinity and NaN are padded with blanks */
	bool		zpad = s.zpad && !s.ljust && std::isfinite(value);

	if (!s.ljust && !zpad)
		put_fill(t, ' ', padding);
	if (sign)
		put_char(t, sign);
	if (zpad)
		put_fill(t, '0', padding);
	put_bytes(t, convert, split);
	put_fill(t, '0', extra_zeros);
	put_bytes(t, convert + split, (size_t) len - split);
	if (s.ljust)
		put_fill(t, ' ', padding);
}

#pragma GCC diagnostic pop

/* ---------------------------------------------------------------------- */
/* The driver                                                              */
/* ---------------------------------------------------------------------- */

/* Fetches the integer argument of a specification, sign-extended. */
inline int64
fetch_integer(const ConvSpec &s, va_list *ap, const ArgCell *cells)
{
	if (cells)
		return cells[s.position].i;
	switch (s.lenmod)
	{
		case 0:
			return va_arg(*ap, int);
		case 1:
			return va_arg(*ap, long);
		default:
			return va_arg(*ap, long long);
	}
}

/*
 * Formats into the target.  Returns false for a bad format, in which case
 * nothing has been emitted.  A failure while printing sets t->failed.
 */
bool
format_into(OutputTarget *t, const char *format, va_list args)
{
	va_list		ap;
	ArgCell		cells[kMaxPositions + 1];
	bool		positional = false;

	va_copy(ap, args);
	if (strchr(format, '$') != nullptr &&
		!analyse_positions(format, &ap, cells, &positional))
	{
		va_end(ap);
		return false;
	}

	const ArgCell *table = positional ? cells : nullptr;
	va_list    *seq = positional ? nullptr : &ap;
	const char *p = format;

	while (*p != '\0' && !t->failed)
	{
		if (*p != '%')
		{
			const char *q = strchrnul(p, '%');

			put_bytes(t, p, (size_t) (q - p));
			p = q;
			continue;
		}

		ConvSpec	s;

		p = parse_spec(p + 1, &s, nullptr, seq, table);
		switch (s.conv)
		{
			case '\0':
				/* the format ended inside a specification: stop here */
				break;
			case 'd':
			case 'i':
			case 'u':
			case 'o':
			case 'x':
			case 'X':
				format_integer(t, s, fetch_integer(s, seq, table));
				break;
			case 'c':
				format_char(t, s, table ? (int) table[s.position].i : va_arg(*seq, int));
				break;
			case 's':
				format_string(t, s, table ? (const char *) table[s.position].p : va_arg(*seq, const char *));
				break;
			case 'p':
				format_pointer(t, table ? table[s.position].p : va_arg(*seq, const void *));
				break;
			case 'e':
			case 'E':
			case 'f':
			case 'g':
			case 'G':
				format_float(t, s, table ? table[s.position].d : va_arg(*seq, double));
				break;
			case '%':
				put_char(t, '%');
				break;
			default:
				/* an unknown character ends the specification silently */
				break;
		}
	}
	va_end(ap);
	return true;
}

/* Result of a buffer variant; the buffer is terminated in every case. */
int
finish_buffer(OutputTarget *t, bool ok)
{
	*t->next = '\0';
	if (!ok)
	{
		errno = EINVAL;
		return -1;
	}
	if (t->failed)
		return -1;
	return (int) (t->next - t->start);
}

}							/* namespace */

int
vq_vsnprintf(char *str, size_t count, const char *fmt, va_list args)
{
	if (str == nullptr || count == 0)
		return 0;

	/* the result is an int: never store more than INT_MAX bytes */
	if (count > (size_t) INT_MAX)
		count = (size_t) INT_MAX + 1;

	OutputTarget t{str, str, str + count - 1, nullptr, 0, false};

	return finish_buffer(&t, format_into(&t, fmt, args));
}

int
vq_snprintf(char *str, size_t count, const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	int			len = vq_vsnprintf(str, count, fmt, args);

	va_end(args);
	return len;
}

int
vq_vsprintf(char *str, const char *fmt, va_list args)
{
	OutputTarget t{str, str, nullptr, nullptr, 0, false};

	return finish_buffer(&t, format_into(&t, fmt, args));
}

int
vq_sprintf(char *str, const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	int			len = vq_vsprintf(str, fmt, args);

	va_end(args);
	return len;
}

int
vq_vfprintf(FILE *stream, const char *fmt, va_list args)
{
	if (stream == nullptr)
	{
		errno = EINVAL;
		return -1;
	}

	char		staging[kStreamStagingSize];
	OutputTarget t{staging, staging, staging + kStreamStagingSize - 1, stream, 0, false};

	if (!format_into(&t, fmt, args))
	{
		errno = EINVAL;
		return -1;
	}
	if (!t.failed)
		flush_target(&t);
	if (t.failed)
		return -1;
	return (int) Min(t.written, (int64) INT_MAX);
}

int
vq_fprintf(FILE *stream, const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	int			len = vq_vfprintf(stream, fmt, args);

	va_end(args);
	return len;
}

int
vq_printf(const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	int			len = vq_vfprintf(stdout, fmt, args);

	va_end(args);
	return len;
}
