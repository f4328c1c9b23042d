// The structure reader and writer. Values are checked against their field's kind and bounds in
// 64-bit arithmetic before they are stored.
#include "botlib/struct_reader.h"

#include <cstdint>
#include <cstring>

// Turns a brace block of script tokens into a raw byte record and prints such a record back as
// text, both driven by a field table. ReadStructure looks up each name, adds the field's offset to
// the record's start and hands that address to the reader for the kind; a nested struct recurses
// with its own table. The writer walks the table in order, so each listed field is printed whether
// or not a script ever set it. Failures return 0 up through all levels, and values stored before
// one stay in the record.
static const structField_t *FindField(const structField_t *fields, const char *name) {
  for (int i = 0; fields[i].name; i++) {
    if (!strcmp(fields[i].name, name)) return &fields[i];
  }
  return nullptr;
}

// A float bound truncated to an integer, kept inside a range every bound comparison can use.
static int64_t BoundToInteger(float f) {
  // NaN is the one value unequal to itself. Casting it to an integer would be undefined.
  if (f != f) return 0;
  // The cast below is undefined outside the int64 range. A minimum of -1e20 becomes INT64_MIN / 2,
  // far below the lowest int value, and so leaves the range of the kind as it is.
  if (f <= -9.0e18f) return INT64_MIN / 2;
  if (f >= 9.0e18f) return INT64_MAX / 2;
  return static_cast<int64_t>(f);
}

// Takes an optional minus sign and one number token. Nothing is written to p unless the value
// passes its checks.
static int ReadNumber(source_t *source, const structField_t *fd, char *p) {
  token_t token;
  bool negative = false;
  if (!PC_ExpectAnyToken(source, &token)) return 0;
  // A sign comes as a token of its own, so "-5" is read as "-" and then 5. An unsigned field
  // refuses the sign itself, whatever number follows it.
  if (token.type == TOKEN_PUNCTUATION) {
    if (fd->type & FIELDFLAG_UNSIGNED) {
      SourceError(source, "expected unsigned value, found %s", token.text);
      return 0;
    }
    if (strcmp(token.text, "-")) {
      SourceError(source, "unexpected punctuation %s", token.text);
      return 0;
    }
    negative = true;
    if (!PC_ExpectAnyToken(source, &token)) return 0;
  }
  if (token.type != TOKEN_NUMBER) {
    SourceError(source, "expected number, found %s", token.text);
    return 0;
  }
  const int kind = fd->type & 0xFF;
  const bool bounded = (fd->type & FIELDFLAG_BOUNDED) != 0;
  // A number with a fraction is never rounded to fit: 1.5 in a char or int field is an error.
  if (token.subtype & NUMBER_FLOAT) {
    if (kind != FIELDTYPE_FLOAT) {
      SourceError(source, "unexpected float");
      return 0;
    }
    float value = negative ? -token.floatValue : token.floatValue;
    if (bounded && (value < fd->floatMin || value > fd->floatMax)) {
      SourceError(source, "float out of range [%f, %f]", fd->floatMin, fd->floatMax);
      return 0;
    }
    // p is a byte address inside a record, so the value is copied bytewise instead of through a
    // float pointer that might be misaligned.
    memcpy(p, &value, sizeof(value));
    return 1;
  }
  // Widened before the sign is applied, so that a negative value comes out right whatever the type
  // of intValue.
  int64_t intval = static_cast<int64_t>(token.intValue);
  if (negative) intval = -intval;
  const bool isUnsigned = (fd->type & FIELDFLAG_UNSIGNED) != 0;
  int64_t intmin, intmax;
  switch (kind) {
    case FIELDTYPE_CHAR:
      intmin = isUnsigned ? 0 : -128;
      intmax = isUnsigned ? 255 : 127;
      break;
    case FIELDTYPE_INT:
      // An int field takes only values of 16 bits, although four bytes are stored for it.
      intmin = isUnsigned ? 0 : -32768;
      intmax = isUnsigned ? 65535 : 32767;
      break;
    // A whole number is accepted for a float field, so 3 stores 3.0. It is compared with the float
    // bounds directly, without truncating them.
    case FIELDTYPE_FLOAT: {
      float value = static_cast<float>(intval);
      if (bounded && (value < fd->floatMin || value > fd->floatMax)) {
        SourceError(source, "value %lld out of range [%f, %f]", static_cast<long long>(intval), fd->floatMin,
                    fd->floatMax);
        return 0;
      }
      memcpy(p, &value, sizeof(value));
      return 1;
    }
    default:
      return 1;
  }
  // Bounds can only narrow the range of the kind. A signed char bounded by -10.5 and 200 gets -10
  // from the truncated minimum and keeps its own 127 as maximum.
  if (bounded) {
    int64_t bmin = BoundToInteger(fd->floatMin), bmax = BoundToInteger(fd->floatMax);
    if (bmin > intmin) intmin = bmin;
    if (bmax < intmax) intmax = bmax;
  }
  if (intval < intmin || intval > intmax) {
    SourceError(source, "value %lld out of range [%lld, %lld]", static_cast<long long>(intval),
                static_cast<long long>(intmin), static_cast<long long>(intmax));
    return 0;
  }
  if (kind == FIELDTYPE_CHAR) {
    *p = static_cast<char>(intval);
  } else {
    // Four bytes, matching the step ReadStructure and ElementSize use for this kind.
    int32_t v = static_cast<int32_t>(intval);
    memcpy(p, &v, sizeof(v));
  }
  return 1;
}

// A char can be given as a quoted letter or as a number: 'a' and 97 store the same byte.
static int ReadChar(source_t *source, const structField_t *fd, char *p) {
  token_t token;
  if (PC_CheckTokenType(source, TOKEN_LITERAL, 0, &token)) {
    StripSingleQuotes(token.text);
    *p = token.text[0];
    return 1;
  }
  return ReadNumber(source, fd, p);
}

static int ReadString(source_t *source, char *p) {
  token_t token;
  if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return 0;
  StripDoubleQuotes(token.text);
  // Longer text is cut, not refused: of 100 characters the first 79 are kept and the terminator
  // takes byte 80. Bytes behind the terminator keep their old contents.
  size_t n = strnlen(token.text, MAX_STRINGFIELD - 1);
  memcpy(p, token.text, n);
  p[n] = '\0';
  return 1;
}

// The opening brace must be the next token, so a caller consumes anything in front of the block
// first. Fields may come in any order, and a repeated one overwrites the earlier value.
int ReadStructure(source_t *source, const structLayout_t *def, char *structure) {
  token_t token;
  if (!PC_ExpectTokenString(source, "{")) return 0;
  for (;;) {
    if (!PC_ExpectAnyToken(source, &token)) return 0;
    if (!strcmp(token.text, "}")) return 1;
    const structField_t *fd = FindField(def->fields, token.text);
    if (!fd) {
      SourceError(source, "unknown structure field %s", token.text);
      return 0;
    }
    const bool array = (fd->type & FIELDFLAG_ARRAY) != 0;
    // A plain field runs the loop below once and needs no comma after its value.
    int num = 1;
    if (array) {
      if (!PC_ExpectTokenString(source, "{")) return 0;
      num = fd->maxArray;
    }
    char *p = structure + fd->offset;
    while (num-- > 0) {
      // Accepts an empty list. With maxArray 4, "{1,2}" sets two elements and the other two keep
      // what they held.
      if (array && PC_CheckTokenString(source, "}")) break;
      switch (fd->type & 0xFF) {
        case FIELDTYPE_CHAR:
          if (!ReadChar(source, fd, p)) return 0;
          p += 1;
          break;
        case FIELDTYPE_INT:
          if (!ReadNumber(source, fd, p)) return 0;
          p += 4;
          break;
        case FIELDTYPE_FLOAT:
          if (!ReadNumber(source, fd, p)) return 0;
          p += 4;
          break;
        case FIELDTYPE_STRING:
          if (!ReadString(source, p)) return 0;
          p += MAX_STRINGFIELD;
          break;
        case FIELDTYPE_STRUCT:
          if (!fd->subStruct) {
            SourceError(source, "BUG: no sub structure defined");
            return 0;
          }
          // Each struct in an array brings its own braces, and the nested call consumes both. The
          // step after it relies on size being the full record size, or the next element lands in
          // the wrong place.
          if (!ReadStructure(source, fd->subStruct, p)) return 0;
          p += fd->subStruct->size;
          break;
        default:
          break;
      }
      if (array) {
        if (!PC_ExpectAnyToken(source, &token)) return 0;
        if (!strcmp(token.text, "}")) break;
        if (strcmp(token.text, ",")) {
          SourceError(source, "expected a comma, found %s", token.text);
          return 0;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

static int WriteIndent(FILE *fp, int indent) {
  while (indent-- > 0) {
    if (fprintf(fp, "\t") < 0) return 0;
  }
  return 1;
}

// "%f" without trailing zeros, and without the point when nothing follows it.
static int WriteFloat(FILE *fp, float value) {
  char buf[128];
  // Prints six decimals: 1.5 gives "1.500000" and is cut to "1.5", while 20 gives "20.000000",
  // then "20." and finally "20". The largest float has 39 digits before the point, so the buffer
  // is ample.
  snprintf(buf, sizeof(buf), "%f", static_cast<double>(value));
  size_t l = strlen(buf);
  // Infinity and NaN print without a point and are left alone.
  if (strchr(buf, '.')) {
    while (l > 0 && buf[l - 1] == '0') buf[--l] = '\0';
    if (l > 0 && buf[l - 1] == '.') buf[--l] = '\0';
  }
  return fprintf(fp, "%s", buf) >= 0;
}

static int WriteStructWithIndent(FILE *fp, const structLayout_t *def, const char *structure, int indent);

// Writes the bare value; separators and line ends come from WriteStructWithIndent. Only a nested
// struct uses indent.
static int WriteElement(FILE *fp, const structField_t *fd, const char *p, int indent) {
  switch (fd->type & 0xFF) {
    case FIELDTYPE_CHAR:
      // Written as a number even if the script gave a letter; ReadChar takes both forms.
      return fprintf(fp, "%d", *p) >= 0;
    case FIELDTYPE_INT: {
      int32_t v;
      memcpy(&v, p, sizeof(v));
      return fprintf(fp, "%d", v) >= 0;
    }
    case FIELDTYPE_FLOAT: {
      float v;
      memcpy(&v, p, sizeof(v));
      return WriteFloat(fp, v);
    }
    case FIELDTYPE_STRING:
      // The precision stops the print at 79 bytes, so a field without a terminator is not read
      // past its end.
      return fprintf(fp, "\"%.*s\"", MAX_STRINGFIELD - 1, p) >= 0;
    case FIELDTYPE_STRUCT:
      return fd->subStruct ? WriteStructWithIndent(fp, fd->subStruct, p, indent) : 1;
    default:
      return 1;
  }
}

// Has to match the steps of p in ReadStructure, or array elements after the first are printed from
// the wrong address.
static int ElementSize(const structField_t *fd) {
  switch (fd->type & 0xFF) {
    case FIELDTYPE_CHAR: return 1;
    case FIELDTYPE_INT: case FIELDTYPE_FLOAT: return 4;
    case FIELDTYPE_STRING: return MAX_STRINGFIELD;
    case FIELDTYPE_STRUCT: return fd->subStruct ? fd->subStruct->size : 0;
    default: return 0;
  }
}

static int WriteStructWithIndent(FILE *fp, const structLayout_t *def, const char *structure, int indent) {
  if (fprintf(fp, "{\r\n") < 0) return 0;
  indent++;
  for (int i = 0; def->fields[i].name; i++) {
    const structField_t *fd = &def->fields[i];
    if (!WriteIndent(fp, indent) || fprintf(fp, "%s\t", fd->name) < 0) return 0;
    const char *p = structure + fd->offset;
    if (fd->type & FIELDFLAG_ARRAY) {
      if (fprintf(fp, "{") < 0) return 0;
      // The record does not say how many elements a script supplied, so all maxArray of them are
      // written.
      for (int n = 0; n < fd->maxArray; n++) {
        if (n > 0 && fprintf(fp, ",") < 0) return 0;
        if (!WriteElement(fp, fd, p, indent)) return 0;
        p += ElementSize(fd);
      }
      if (fprintf(fp, "}") < 0) return 0;
    } else if (!WriteElement(fp, fd, p, indent)) {
      return 0;
    }
    if (fprintf(fp, "\r\n") < 0) return 0;
  }
  // Back to the caller's depth, so that the closing brace of a nested struct lines up with the
  // field that holds it.
  indent--;
  if (!WriteIndent(fp, indent) || fprintf(fp, "}\r\n") < 0) return 0;
  return 1;
}

int WriteStructure(FILE *fp, const structLayout_t *def, const char *structure) {
  return WriteStructWithIndent(fp, def, structure, 0);
}
