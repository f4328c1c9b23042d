// The structure reader: a brace block of a script read into a record by a field table, and the
// matching writer.
#pragma once

#include <cstdio>

#include "botlib/precomp.h"

#define MAX_STRINGFIELD 80  // bytes of a string field, terminator included

// Field kinds (low 8 bits of structField_t::type).
#define FIELDTYPE_CHAR 1
#define FIELDTYPE_INT 2
#define FIELDTYPE_FLOAT 3
#define FIELDTYPE_STRING 4
#define FIELDTYPE_STRUCT 6
// Field flags.
#define FIELDFLAG_ARRAY 0x0100
#define FIELDFLAG_BOUNDED 0x0200
#define FIELDFLAG_UNSIGNED 0x0400

struct structLayout_t;

// One field; a table ends with an entry whose name is null.
struct structField_t {
  const char *name;  // matched with case
  int offset;        // bytes from the record's start
  int type;          // kind | flags
  int maxArray;      // elements of an array field
  float floatMin, floatMax;  // bounds of a bounded field
  const structLayout_t *subStruct;
};

struct structLayout_t {
  int size;  // bytes of one record
  const structField_t *fields;
};

// 1 when a whole block was read into structure; 0 after an error reported on the source.
// Fields the block does not name keep their contents.
int ReadStructure(source_t *source, const structLayout_t *def, char *structure);
// 1, or 0 when a write fails.
int WriteStructure(FILE *fp, const structLayout_t *def, const char *structure);
