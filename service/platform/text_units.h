/*
 * text_units.h
 *	  Counting and cutting text by characters: the installer actions' texts
 *	  are UTF-8, and their limits (names of 20 characters, log lines cut to
 *	  their buffers) count Unicode characters, never cutting one in two.
 */
#ifndef VQ_TEXT_UNITS_H
#define VQ_TEXT_UNITS_H

#include <cstdarg>
#include <cstddef>
#include <string>

/* The number of Unicode characters of UTF-8 text. */
extern size_t vq_text_characters(const std::string &text);

/* The text cut to at most `characters` Unicode characters. */
extern std::string vq_text_prefix(const std::string &text, size_t characters);

/* printf-style text cut to a buffer of `characters` (its terminator included). */
extern std::string vq_text_vformat(size_t characters, const char *format, va_list args);

/* Every occurrence of `from` replaced by `to`, left to right (the inserted text is not searched again). */
extern std::string vq_text_replace_all(std::string text, const std::string &from, const std::string &to);

/* Lower case by the rules of the current locale (ASCII letters and those of the locale's single-byte code set). */
extern std::string vq_text_lower(const std::string &text);

#endif							/* VQ_TEXT_UNITS_H */
