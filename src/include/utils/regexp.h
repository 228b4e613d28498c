/*
 * regexp.h
 *	  The server's hooks into the regular-expression engine.
 */
#ifndef VQ_UTILS_REGEXP_H
#define VQ_UTILS_REGEXP_H

/* Installs the cancel and stack tests and the collation hooks. */
extern void RE_install_server_hooks(void);

#endif
