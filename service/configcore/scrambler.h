/*
 * scrambler.h
 *	  The password scrambler behind format 2 of protected passwords: an
 *	  additive scramble driven by a Mersenne Twister and an AES variant,
 *	  chosen by the row of the key table that a version selects.
 *
 * Both variants first stamp the text with the time: the eight uppercase
 * hexadecimal digits c0..c7 (c0 most significant) of the current time in
 * seconds are woven in as c7, t[0], c6, t[1..m-1], c5, c4, c3, c2, c1, c0.
 * The additive variant adds a random prefix byte and a random final letter
 * and chains every byte to the one before it; the AES variant encrypts the
 * stamped text with a key derived from the row's key values and writes it
 * in Base64 behind '.' and the character of code version + 100.  Results
 * never hold a zero byte.
 */
#ifndef VQ_CONFIGCORE_SCRAMBLER_H
#define VQ_CONFIGCORE_SCRAMBLER_H

#include <cstdint>
#include <string>
#include <string_view>

/* Results of the scrambler other than a length. */
constexpr int kScrambleOutOfMemory = -999;
constexpr int kScrambleFailed = -1;

/* The version EncryptString writes by default (AES) and on request (additive). */
constexpr int kScrambleVersionDefault = 4;
constexpr int kScrambleVersionAdditive = 0;

/* One row of the key table (the values are the build's settings). */
struct ScramblerKeyRow
{
	int			minimum_version;
	double		keys[16];		/* small non-negative integers */
	bool		aes;
};

/* The row a version selects: the highest whose minimum is at most v, else row 0. */
extern const ScramblerKeyRow &scrambler_key_row(int version);

/*
 * The MT19937 generator in its first published form (1998): seeding fills
 * the 624 state words with the congruence x[i] = 69069 * x[i-1] mod 2^32
 * from x[0] = seed (so seed 0 gives a state of zeros, and zeros forever).
 * Its outputs differ from std::mt19937's, whose seeding is another.
 */
class Mt19937First
{
public:
	static constexpr int kStateWords = 624;

	explicit Mt19937First(uint32_t seed);

	uint32_t next();

	/* The state word i (0..623) as it is now. */
	uint32_t state_word(int i) const { return state_[i]; }

	/* The output tempering applied to one state word. */
	static uint32_t temper(uint32_t y);

private:
	void		twist();

	uint32_t	state_[kStateWords];
	int			index_;
};

/*
 * Scrambles text (no zero bytes) for a version, seeded and stamped from the
 * system: the stamp is the current second, or one past the process's last
 * stamp when that is later, so no two protections of a process are alike.
 */
extern int	password_scramble(std::string_view text, int version, std::string *out);

/* The same with the generator's seed and the time stamp given (for tests). */
extern int	password_scramble_with(std::string_view text, int version, uint32_t seed,
								   uint32_t time_stamp, std::string *out);

/*
 * Unscrambles a payload up to its zero byte: the password's length, or
 * kScrambleFailed (cipher or decoding failure, or a stamped text too short
 * to hold the stamp); the time stamp read back goes to *time_stamp when
 * it is not null.
 */
extern int	password_unscramble(std::string_view payload, std::string *password, uint32_t *time_stamp);

/* The value of a hexadecimal digit of either case, -1 for any other character. */
inline int
scrambler_hex_digit(char32_t c)
{
	if (c >= U'0' && c <= U'9')
		return static_cast<int>(c - U'0');
	if (c >= U'a' && c <= U'f')
		return static_cast<int>(c - U'a') + 10;
	if (c >= U'A' && c <= U'F')
		return static_cast<int>(c - U'A') + 10;
	return -1;
}

#endif							/* VQ_CONFIGCORE_SCRAMBLER_H */
