/*
 * extension.h
 *	  Extensions: the removal the dependency walk calls.
 */
#ifndef VQ_COMMANDS_EXTENSION_H
#define VQ_COMMANDS_EXTENSION_H

#include "c.h"

/* Deletes the extension's row; a missing row is an internal error. */
extern void RemoveExtensionById(Oid extId);

#endif							/* VQ_COMMANDS_EXTENSION_H */
