/*
 * readfuncs.h
 *	  The node text form, reading side: the tokenizer and the routines that
 *	  rebuild nodes, lists and value nodes from the text nodeToString wrote.
 *	  Callers use stringToNode (nodes/nodes.h); these are for code that reads
 *	  a part of a text form itself.
 */
#ifndef VQ_READFUNCS_H
#define VQ_READFUNCS_H

#include "nodes/nodes.h"

/*
 * The next token of the text being read and its length; null with length 0
 * at the end of the text.  The null token "<>" comes back with length 0.
 */
extern const char *vq_strtok(int *length);

/* A NUL-terminated copy of a token with its escaping backslashes removed. */
extern char *debackslash(const char *token, int length);

/*
 * The node, list or value that starts at the given token (or at the next one
 * when token is null); null at the end of the text.
 */
extern void *nodeRead(const char *token, int tok_len);

/* The node whose label is the next token; called after its "{". */
extern Node *parseNodeString(void);

/* The value of a constant: its length, "[", the bytes, "]". */
extern Datum readDatum(bool typbyval);

#endif /* VQ_READFUNCS_H */
