/*
 * print.h
 *	  Debug printing of node trees: the text form broken into lines, plainly
 *	  or indented by nesting, and compact renderings of range tables,
 *	  expressions, target lists and sort keys on standard output.
 */
#ifndef VQ_PRINT_H
#define VQ_PRINT_H

#include "nodes/parsenodes.h"

extern char *format_node_dump(const char *dump);
extern char *pretty_format_node_dump(const char *dump);
extern void print(const void *obj);
extern void pprint(const void *obj);
extern void elog_node_display(int lev, const char *title, const void *obj, bool pretty);
extern void print_rt(const List *rtable);
extern void print_expr(const Node *expr, const List *rtable);

struct TupleTableSlot;
/* The slot's row through the debug row printer, or a note why there is none. */
extern void print_slot(TupleTableSlot *slot);
extern void print_pathkeys(const List *pathkeys, const List *rtable);
extern void print_tl(const List *tlist, const List *rtable);

#endif /* VQ_PRINT_H */
