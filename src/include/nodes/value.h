/*
 * value.h
 *	  Value nodes: the literals and names of raw parse trees and option
 *	  lists.
 *
 * One record serves the five kinds Integer, Float, String, BitString and
 * Null: the tag, then one word holding a signed 32-bit integer (Integer) or
 * a pointer to NUL-terminated text (Float: the number as written; String;
 * BitString: the literal with its type letter).  Null has no payload.  The
 * constructors keep the caller's text pointer; they never copy it.
 */
#ifndef VQ_VALUE_H
#define VQ_VALUE_H

#include "nodes/nodes.h"

struct Value : Node
{
	union ValUnion
	{
		int32		ival;		/* Integer */
		char	   *str;		/* Float, String, BitString */
	}			val;
};

#define intVal(v) (((const Value *) (v))->val.ival)
#define strVal(v) (((const Value *) (v))->val.str)
#define floatVal(v) atof(((const Value *) (v))->val.str)

extern Value *makeInteger(int32 i);
extern Value *makeFloat(char *numericStr);
extern Value *makeString(char *str);
extern Value *makeBitString(char *str);

#endif /* VQ_VALUE_H */
