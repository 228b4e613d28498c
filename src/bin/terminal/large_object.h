/*
 * large_object.h
 *	  The large-object commands: import, export, unlink and list.
 */
#ifndef VQ_TERMINAL_LARGE_OBJECT_H
#define VQ_TERMINAL_LARGE_OBJECT_H

#include "c.h"

#include "scanner.h"

extern bool lo_export_command(const char *oid_text, const char *file);
extern bool lo_import_command(const char *file, const char *comment);
extern bool lo_unlink_command(const char *oid_text);

/* The large objects with their owners and comments (\lo_list and \dl). */
extern bool lo_list_command(void);

/* \lo_export, \lo_import, \lo_list and \lo_unlink with their arguments. */
extern bool command_large_object(const char *name, StatementScanner *scanner);

#endif							/* VQ_TERMINAL_LARGE_OBJECT_H */
