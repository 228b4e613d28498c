/*
 * control_values.h
 *	  What vq_controldata and vq_resetxlog share: reading and checking
 *	  "global/vq_control" of a data directory, and printing its values
 *	  under the English labels that vq_upgrade matches.
 *
 * The labels are a contract: vq_upgrade takes the first of its labels
 * that occurs anywhere in a line and reads the value after the colon, so
 * no other line may contain one of them (nor the word "checksum").  Values
 * are unsigned decimal; the next transaction id is "epoch/xid", the date
 * storage "64-bit integers" and float8 passing "by value" or "by
 * reference".
 */
#ifndef VQ_BIN_CONTROLDATA_CONTROL_VALUES_H
#define VQ_BIN_CONTROLDATA_CONTROL_VALUES_H

#include "c.h"

#include "catalog/vq_control.h"

#include <libintl.h>

__attribute__((format_arg(1))) static inline const char *
_(const char *msgid)
{
	return gettext(msgid);
}

/*
 * The whole control file of a data directory, read and checked: its size,
 * its version and its CRC.  On failure prints "<progname>: <why>" to
 * standard error and returns false.
 */
struct ControlFileImage
{
	char		bytes[VQ_CONTROL_SIZE];
	ControlFileData data;		/* the first bytes, aligned */
};

extern bool read_control_file(const char *progname, const char *datadir, ControlFileImage *image);

/* The CRC of the record as it must be stored. */
extern uint32 control_file_crc(const ControlFileData *data);

/* Prints every value of the record, one labelled line each. */
extern void print_control_values(const ControlFileData *data);

/* Prints one labelled line as print_control_values does. */
extern void print_control_line(const char *label, const char *value);

/*
 * The start of either program: installs the terminate handler, selects the
 * message catalog and answers "--help"/"-?" (with usage, given the program
 * name) and "--version"/"-V" given as the first argument; returns the
 * program name.
 */
extern const char *start_cluster_tool(int argc, char **argv, const char *name,
									  void (*usage)(const char *progname));

/* "Try \"<progname> --help\" for more information." and status 1. */
vq_attribute_noreturn extern void exit_with_try_line(const char *progname);

/*
 * The data directory: the one operand left after the options, else VQDATA;
 * more operands or none at all end the program with status 1.
 */
extern const char *data_directory_operand(int argc, char **argv, int optind, const char *progname);

#endif /* VQ_BIN_CONTROLDATA_CONTROL_VALUES_H */
