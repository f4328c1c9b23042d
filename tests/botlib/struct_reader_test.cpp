// The structure reader's table of cases and the writer.
#include <cstdio>
#include <cstring>
#include <string>

#include "botlib/struct_reader.h"
#include "tests/botlib/script_env.h"

namespace bltest {
namespace {

// Target of the reads and source of the writes. The tables below reach its members by byte offset
// and type flags alone, so a change of a member's type needs the matching change in recordFields.
struct Record {
  int number;
  float speed;
  char name[MAX_STRINGFIELD];
  float offset[3];
  char letter;
  int bounded;
  unsigned char small;
};

// The entry with a null name ends the table. Its order is also the order of the lines that Writer
// expects. The upper limit of "bounded" lies far beyond an int field's own range, so the narrower
// limit counts: -6 is reported against [-5, 32767].
const structField_t recordFields[] = {
    {"number", offsetof(Record, number), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"speed", offsetof(Record, speed), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"name", offsetof(Record, name), FIELDTYPE_STRING, 0, 0, 0, nullptr},
    {"offset", offsetof(Record, offset), FIELDTYPE_FLOAT | FIELDFLAG_ARRAY, 3, 0, 0, nullptr},
    {"letter", offsetof(Record, letter), FIELDTYPE_CHAR, 0, 0, 0, nullptr},
    {"bounded", offsetof(Record, bounded), FIELDTYPE_INT | FIELDFLAG_BOUNDED, 0, -5, 1e30f, nullptr},
    {"small", offsetof(Record, small), FIELDTYPE_CHAR | FIELDFLAG_UNSIGNED, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr}};
const structLayout_t recordLayout = {sizeof(Record), recordFields};

class StructReader : public ScriptTest {
 protected:
  // Reads text into r (which starts as given); the result of ReadStructure.
  int read(const std::string &text, Record *r) {
    // Each call parses a source of its own and frees it on success and failure alike, so tokens
    // left behind by a refused block can't reach the next read.
    source_t *s = source(text);
    int ok = ReadStructure(s, &recordLayout, reinterpret_cast<char *>(r));
    FreeSource(s);
    return ok;
  }
};

TEST_F(StructReader, Cases) {
  struct Case {
    const char *name;
    std::string text;
    bool ok;
    const char *message;
  };
  // Refused blocks are listed with a part of the message they must print. Int fields are held to
  // 16 bits although Record::number is wider, hence 40000 fails. Field names are case-sensitive,
  // so "Number" is unknown. A minus is a token of its own, which is why the unsigned field
  // complains about "-" and not about -1.
  const std::vector<Case> cases = {
      {"empty block", "{ }", true, nullptr},
      {"int out of range", "{ number 40000 }", false, "value 40000 out of range [-32768, 32767]"},
      {"int given a float", "{ number 2.5 }", false, "unexpected float"},
      {"unknown field", "{ Number 1 }", false, "unknown structure field Number"},
      {"not a number", "{ number x }", false, "expected number, found x"},
      {"punctuation", "{ number + }", false, "unexpected punctuation +"},
      {"missing comma", "{ offset { 1 2 } }", false, "expected a comma, found 2"},
      {"no opening brace", "number 1", false, "expected {, found number"},
      {"truncated", "{ number 1", false, "couldn't read expected token"},
      {"string expected", "{ name 5 }", false, "expected a string, found 5"},
      {"bounded", "{ bounded -6 }", false, "value -6 out of range [-5, 32767]"},
      {"unsigned", "{ small - 1 }", false, "expected unsigned value, found -"},
      {"unsigned range", "{ small 256 }", false, "value 256 out of range [0, 255]"},
  };
  for (const Case &c : cases) {
    // A zeroed record for each case keeps values from an earlier block out of this one.
    Record r{};
    EXPECT_EQ(read(c.text, &r), c.ok ? 1 : 0) << c.name;
    if (c.message) {
      EXPECT_TRUE(printed(c.message)) << c.name << ": " << allText();
    }
    // Without this, a message printed by one case could satisfy the check of a later one.
    clearMessages();
  }
}

TEST_F(StructReader, Values) {
  Record r{};
  // The block below gives only two of the three offsets; this value shows that the missing element
  // is left alone and not zeroed.
  r.offset[2] = 9;
  std::string longName(100, 'n');
  // One block covers the lenient forms: an integer for a float field, a minus separated from its
  // number, and a name of 100 characters, which is cut to 79 plus the terminator.
  ASSERT_EQ(read("{ number -12 speed 3 name \"" + longName + "\" offset { 1.5, - 2 } letter 'q' small 200 }", &r), 1)
      << allText();
  EXPECT_EQ(r.number, -12);
  EXPECT_FLOAT_EQ(r.speed, 3.0f);
  EXPECT_EQ(std::string(r.name), std::string(79, 'n'));
  EXPECT_FLOAT_EQ(r.offset[0], 1.5f);
  EXPECT_FLOAT_EQ(r.offset[1], -2.0f);
  EXPECT_FLOAT_EQ(r.offset[2], 9.0f);  // kept
  EXPECT_EQ(r.letter, 'q');
  EXPECT_EQ(r.small, 200);

  Record full{};
  // Here the array is filled to its limit and closed by its own brace. Were that brace left
  // unread, it would end the whole block and "number" would stay 0.
  ASSERT_EQ(read("{ offset { 1, 2, 3 } number 4 }", &full), 1);
  EXPECT_FLOAT_EQ(full.offset[2], 3.0f);
  EXPECT_EQ(full.number, 4);
  // A full array followed by a comma ends the array; the next token is a field name again.
  Record comma{};
  ASSERT_EQ(read("{ offset { 1, 2, 3, } }", &comma), 1);
  EXPECT_FLOAT_EQ(comma.offset[2], 3.0f);
}

TEST_F(StructReader, Writer) {
  Record r{};
  r.number = 7;
  r.speed = 1.5f;
  strcpy(r.name, "plasma");
  r.offset[0] = 2.0f;
  r.letter = 65;
  char buf[1024] = {};
  // The stream gets one byte less than the zeroed buffer, so the text stays terminated however
  // much is written.
  FILE *fp = fmemopen(buf, sizeof(buf) - 1, "w");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(WriteStructure(fp, &recordLayout, reinterpret_cast<const char *>(&r)), 1);
  // The text is buffered by stdio; closing the stream puts it into buf before the comparison.
  fclose(fp);
  // Floats appear without trailing zeros (1.5, 2), and the char field is written as its number,
  // 65, not as a quoted letter.
  EXPECT_EQ(std::string(buf),
            "{\r\n\tnumber\t7\r\n\tspeed\t1.5\r\n\tname\t\"plasma\"\r\n\toffset\t{2,0,0}\r\n\tletter\t65\r\n"
            "\tbounded\t0\r\n\tsmall\t0\r\n}\r\n");
}

}  // namespace
}  // namespace bltest
