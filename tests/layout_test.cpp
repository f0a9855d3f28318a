// The layouts with chosen columns: reading column lists and field values,
// and the exact bytes of whole runs on a dictionary that names its fields.
#include "write/layout_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <utility>

#include "dict/dictionary.h"
#include "errors.h"
#include "write/output_name.h"
#include "fs/paths.h"
#include "run/tag_run.h"
#include "test_support.h"
#include "tiny_model.h"

namespace {

using test::kBom;

// Fields named pos1..pos4, cType, lemma, note. Its words:
//   猫   名詞,普通名詞,一般,*,*,猫,"a,b"
//   だ   助動詞,*,*,*,助動詞-ダ,だ,"say ""hi"""
//   x,y  記号,*,*,*,*,xy,comma      q"r  記号,*,*,*,*,qr,quote
//   短   接尾辞 (one field only)    unknown words: 未知語,*
sorvika::MecabModel& field_model() {
  // The model is loaded on the first call and then shared by every test that asks for it, so a
  // dictionary that cannot be loaded shows up inside a test and not before main. Callers get a
  // reference to the one object, which lives until the program ends.
  static sorvika::MecabModel model(std::filesystem::path(SORVIKA_FIELDDIC));
  return model;
}

using test::tiny_model;

// Column names become field numbers here, by the names found in `dicdir`: with the default
// dictionary "lemma" is field 5, after pos1 to pos4 and cType. `dicdir` must therefore be the
// dictionary of the model the layout is used with, or the columns would point at other fields.
sorvika::Layout layout(sorvika::LayoutKind kind, std::string_view columns,
                       const std::string& dicdir = SORVIKA_FIELDDIC) {
  return {kind, sorvika::parse_columns(
                    columns, sorvika::dictionary_field_names(dicdir))};
}

constexpr auto kLines = sorvika::LayoutKind::lines;
constexpr auto kTable = sorvika::LayoutKind::table;

// The last two members have defaults, so most cases stop after `output`. A case that sets `tiny`
// must also spell out `piece_bytes`, because the values are given by position.
struct BytesCase {
  const char* what;
  sorvika::LayoutKind kind;
  const char* columns;
  std::string input;
  std::string output;  // after the byte-order mark
  std::size_t piece_bytes = sorvika::kMaxPieceBytes;
  bool tiny = false;  // the dictionary that names no fields
};

class LayoutBytesTest : public testing::TestWithParam<BytesCase> {};

// A whole run writes exactly these bytes, and the sample made for the
// window from the same text is the same bytes.
TEST_P(LayoutBytesTest, RunWritesExactBytesAndTheSampleMatches) {
  const BytesCase& c = GetParam();
  // The folder and the model are picked by the same flag, since the columns are resolved against
  // the one and the feature strings come from the other.
  const std::string dicdir = c.tiny ? SORVIKA_TINYDIC : SORVIKA_FIELDDIC;
  sorvika::MecabModel& model = c.tiny ? tiny_model() : field_model();
  const sorvika::OutputFormat format = layout(c.kind, c.columns, dicdir);
  test::TempDir dir;
  dir.write("in.txt", c.input);
  sorvika::RunOptions options;
  options.piece_bytes = c.piece_bytes;
  options.block_bytes = 8;  // several blocks, so line numbers cross them
  options.jobs = 2;
  // The output kind is given to the tasks apart from the format, and it decides the file name
  // checked below, so it has to follow `c.kind`.
  const auto tasks =
      sorvika::tasks_in_folder(dir.utf8(), {"in.txt"}, c.kind == kTable ? sorvika::OutputKind::table : sorvika::OutputKind::text);
  sorvika::run_tagging(model, tasks, format, options);
  const auto written = tasks[0].output;
  EXPECT_EQ(written.filename().string(),
            c.kind == kTable ? "in_TAG.csv" : "in_TAG.txt");
  EXPECT_EQ(test::read_bytes(written), kBom + c.output);

  // The tagger for the sample gets the same piece size as the run, so both cut a long line at the
  // same places.
  sorvika::LineTagger tagger(model, c.piece_bytes);
  EXPECT_EQ(sorvika::output_bytes(tagger, c.input, format), kBom + c.output);
}

// Two cases turn on byte counts. Each character here takes 3 bytes, so a bound of 7 cuts 猫だ猫だ猫だ
// into three pieces of 6 bytes, and a bound of 4 cuts it into single characters; rows and tokens
// must still carry the number of the whole line. An empty line gives no table row but is counted,
// which is why 3 follows 1 in the quoting case. There 短 has a single field, and the columns beyond
// it read "*".
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutBytesTest,
    testing::Values(
        BytesCase{"lines with the default columns", kLines, "surface,lemma,pos",
                  "猫だ\n", "猫_猫_名詞-普通名詞-一般 だ_だ_助動詞\r\n"},
        BytesCase{"lines keep quoted values as they are", kLines,
                  "note,surface", "猫だ", "a,b_猫 say \"hi\"_だ\r\n"},
        BytesCase{"lines keep empty lines and end every line", kLines,
                  "surface,line", "\n猫\r\n\r\n だ \r",
                  "\r\n猫_2\r\n\r\nだ_4\r\n"},
        BytesCase{"lines of an empty file are the mark alone", kLines,
                  "surface", "", ""},
        BytesCase{"lines of a file with a mark and blank lines", kLines,
                  "surface", "\xEF\xBB\xBF \n", "\r\n"},
        BytesCase{"table quotes commas and doubles quotes", kTable,
                  "line,surface,pos,cType,lemma,note",
                  "猫だ\n\nx,yq\"r短Z\n",
                  "line,surface,pos,cType,lemma,note\r\n"
                  "1,猫,名詞-普通名詞-一般,*,猫,\"a,b\"\r\n"
                  "1,だ,助動詞,助動詞-ダ,だ,\"say \"\"hi\"\"\"\r\n"
                  "3,\"x,y\",記号,*,xy,comma\r\n"
                  "3,\"q\"\"r\",記号,*,qr,quote\r\n"
                  "3,短,接尾辞,*,*,*\r\n"
                  "3,Z,未知語,*,*,*\r\n"},
        BytesCase{"table of an empty file is its header", kTable, "surface,pos",
                  "", "surface,pos\r\n"},
        BytesCase{"table keeps the order given", kTable, "note,line,pos4,surface",
                  "だ", "note,line,pos4,surface\r\n\"say \"\"hi\"\"\",1,*,だ\r\n"},
        BytesCase{"long line in pieces keeps its number", kTable,
                  "line,surface", "猫\n猫だ猫だ猫だ\n猫",
                  "line,surface\r\n1,猫\r\n2,猫\r\n2,だ\r\n2,猫\r\n2,だ\r\n"
                  "2,猫\r\n2,だ\r\n3,猫\r\n",
                  7},
        BytesCase{"long line in pieces stays one output line", kLines,
                  "surface,line", "猫だ猫だ猫だ\n猫",
                  "猫_1 だ_1 猫_1 だ_1 猫_1 だ_1\r\n猫_2\r\n",
                  4},
        BytesCase{"fields by index where none are named", kTable,
                  "surface,f0,f1,f4,pos", "GA",
                  // mecab-dict-index keeps G's "a,b",c as a,b",c: a quote
                  // that does not open a field is part of the value.
                  "surface,f0,f1,f4,pos\r\nG,a,\"b\"\"\",*,\"a-b\"\"-c\"\r\n"
                  "A,f1,f2,*,f1-f2-f3\r\n",
                  sorvika::kMaxPieceBytes, true}),
    test::CaseName());

// The last part needs an installed UniDic, while the first two use only the test dictionaries. A
// dictionary that names no fields gives an empty list, and that is what makes the f0, f1 column
// names valid for it.
TEST(FieldNames, ComeFromTheDictionarysOwnDicrc) {
  const auto fixture = sorvika::dictionary_field_names(SORVIKA_FIELDDIC);
  EXPECT_EQ(fixture, (std::vector<std::string>{"pos1", "pos2", "pos3", "pos4",
                                               "cType", "lemma", "note"}));
  EXPECT_TRUE(sorvika::dictionary_field_names(SORVIKA_TINYDIC).empty());

  // UniDic as installed names 29 fields, pos1 to lemma_id.
  const auto unidic = sorvika::dictionary_field_names(
      sorvika::first_dictionary(sorvika::stock_unidic_candidates()));
  // This is an ASSERT because the lines below index up to 28, which would read outside a shorter
  // list.
  ASSERT_EQ(unidic.size(), 29u);
  EXPECT_EQ(unidic[0], "pos1");
  EXPECT_EQ(unidic[7], "lemma");
  EXPECT_EQ(unidic[28], "lemma_id");
}

// Only the entries for 0 and 2 count. The index x, the name of two words and the line without a
// leading semicolon are passed over, so the list ends at 2 and not at 3 or 5. The hole at 1 is
// filled with "f1", which keeps each name at the position of its field. The first line ends in
// \r\n, and the \r must not become part of "a".
TEST(FieldNames, HolesAndOddLinesInADicrc) {
  test::TempDir dir;
  dir.write("dicrc",
            "; f[0]: a\r\n;f[2]:c\n; f[x]: bad\n; f[3]: two words\n"
            "f[5]: not a comment\ncost-factor = 800\n");
  EXPECT_EQ(sorvika::dictionary_field_names(dir.path()),
            (std::vector<std::string>{"a", "f1", "c"}));
  // A folder that does not exist gives no names and does not throw.
  EXPECT_TRUE(sorvika::dictionary_field_names(dir / "none").empty());
}

struct ColumnErrorCase {
  const char* what;
  const char* list;
  // Looked for anywhere in the error text, so a case may give the whole message or just the part
  // that matters.
  const char* message;
};

class ColumnListErrorTest : public testing::TestWithParam<ColumnErrorCase> {};

TEST_P(ColumnListErrorTest, SaysWhatIsWrong) {
  const std::vector<std::string> names{"pos1", "lemma"};
  try {
    sorvika::parse_columns(GetParam().list, names);
    // Reached only if the list was accepted. An exception of another type is not caught below, and
    // googletest reports it as a failure.
    FAIL() << "accepted";
  } catch (const sorvika::ColumnError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
        << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ColumnListErrorTest,
    testing::Values(
        ColumnErrorCase{"unknown name listing the names", "surface,lemmas",
                        "Unknown column \"lemmas\". The columns are: surface, "
                        "line, pos, pos1, lemma."},
        ColumnErrorCase{"index where fields are named", "f0", "Unknown column \"f0\""},
        ColumnErrorCase{"empty list", "", "The column list is empty"},
        ColumnErrorCase{"blank list", "  ", "The column list is empty"},
        ColumnErrorCase{"empty name", "surface,,lemma", "an empty name"},
        ColumnErrorCase{"trailing comma", "surface,", "an empty name"},
        ColumnErrorCase{"the first mistake in the list is said", "lemmas, ,surface",
                        "Unknown column \"lemmas\""},
        ColumnErrorCase{"an empty name is said in the list as written", "surface , ,lemma",
                        "The column list \"surface , ,lemma\" has an empty name"},
        ColumnErrorCase{"repeated", "lemma,surface,lemma",
                        "\"lemma\" is given twice"},
        ColumnErrorCase{"case matters", "Lemma", "Unknown column \"Lemma\""}),
    test::CaseName());

// The Columns page's names, bound to another dictionary's fields, are
// the same columns as its list read as text.
TEST(ColumnList, NamesBoundAgainAreTheListReadAsText) {
  const std::vector<std::string> fields{"pos1", "x", "lemma"};
  const auto columns = sorvika::parse_columns("lemma,surface,pos", {"lemma", "pos1"});
  EXPECT_EQ(sorvika::bind_columns(sorvika::column_names_of(columns), fields),
            sorvika::parse_columns("lemma,surface,pos", fields));
  EXPECT_EQ(sorvika::split_column_list(" a, ,b "), (std::vector<std::string>{"a", "", "b"}));
}

TEST(ColumnList, ReadsEveryKindInOrder) {
  using K = sorvika::ColumnKind;
  // Spaces around a name are dropped, and the order of the list is kept. A field column carries
  // its position in the names given, so lemma is 2 here, and the built-in columns carry -1.
  EXPECT_EQ(sorvika::parse_columns(" lemma , surface,line,pos,pos1",
                                   {"pos1", "x", "lemma"}),
            (std::vector<sorvika::Column>{{"lemma", K::field, 2},
                                          {"surface", K::surface, -1},
                                          {"line", K::line, -1},
                                          {"pos", K::pos, -1},
                                          {"pos1", K::field, 0}}));
  // With no names to go by, any index is taken as written; that a word may have fewer fields is
  // dealt with when the value is read.
  EXPECT_EQ(sorvika::parse_columns("f12,f0", {}),
            (std::vector<sorvika::Column>{{"f12", K::field, 12},
                                          {"f0", K::field, 0}}));
  // f01 would be a second spelling of f1, so a leading zero is refused, as is a sign.
  EXPECT_THROW(sorvika::parse_columns("f01", {}), sorvika::ColumnError);
  EXPECT_THROW(sorvika::parse_columns("f-1", {}), sorvika::ColumnError);
}

TEST(FeatureFields, ReadsQuotedFieldsAsCsv) {
  using V = std::vector<std::string>;
  // Empty fields count wherever they stand: ",,x," has three commas and so four fields, and a pair
  // of quotes with nothing between them is one empty field.
  const struct {
    const char* feature;
    V fields;
  } cases[] = {
      {"名詞,普通名詞", V{"名詞", "普通名詞"}},
      {"\"B4WW,B\",x", V{"B4WW,B", "x"}},
      {"a,\"1,0\"", V{"a", "1,0"}},
      {"\"say \"\"hi\"\"\"", V{"say \"hi\""}},
      {"\"\"", V{""}},
      {",,x,", V{"", "", "x", ""}},
      {"\"a,b", V{"a,b"}},  // an unclosed quote runs to the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorvika::feature_fields(c.feature), c.fields) << c.feature;
  }
  // pos joins the first four fields with "-" and leaves out each "*", also one in the middle:
  // a,*,c,d gives a-c-d. The fifth field never takes part, so neither x nor e appears.
  const sorvika::Column pos{"pos", sorvika::ColumnKind::pos, -1};
  EXPECT_EQ(sorvika::column_value(pos, V{"助動詞", "*", "*", "*", "x"}), "助動詞");
  EXPECT_EQ(sorvika::column_value(pos, V{"a", "*", "c", "d", "e"}), "a-c-d");
  // Field 7 of a word with two fields reads "*", the same as a field the dictionary left unset.
  const sorvika::Column f7{"lemma", sorvika::ColumnKind::field, 7};
  EXPECT_EQ(sorvika::column_value(f7, V{"名詞", "*"}), "*");
}

// A cell is quoted where it holds a comma, a quote, CR or LF wherever in
// it, at every length (the check reads eight or sixteen bytes at a time), and kept
// as it is otherwise: NUL, other control bytes and UTF-8 too.
TEST(CsvCell, QuotedWhereverItsSpecialByteIs) {
  const auto quoted = [](const std::string& cell) {
    std::string out = "\"";
    for (const char c : cell) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  const auto written = [](const std::string& cell) {
    std::string out;
    sorvika::append_csv_cell(out, cell);
    return out;
  };
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string plain;
    for (std::size_t i = 0; i < length; ++i) plain += "a\x01\t\x1F+-\xE7\x8C\xAB"[i % 9];
    if (length > 0) plain[length / 2] = '\0';
    EXPECT_EQ(written(plain), plain) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char special : {',', '"', '\r', '\n'}) {
        std::string cell = plain;
        cell[at] = special;
        EXPECT_EQ(written(cell), quoted(cell)) << length << " " << at << " " << int(special);
      }
    }
  }
}

// One final .txt is dropped, in upper or lower case, and any other ending stays: x.txt.txt keeps
// its first .txt, and a.csv becomes a.csv_TAG.csv.
TEST(TableOutputName, EndsInCsvOrXlsx) {
  const struct {
    const char* input;
    const char* table;
    const char* workbook;
  } cases[] = {{"a.txt", "a_TAG.csv", "a_TAG.xlsx"},
               {"notes.TXT", "notes_TAG.csv", "notes_TAG.xlsx"},
               {"b", "b_TAG.csv", "b_TAG.xlsx"},
               {"x.txt.txt", "x.txt_TAG.csv", "x.txt_TAG.xlsx"},
               {"猫.Txt", "猫_TAG.csv", "猫_TAG.xlsx"},
               {"a.csv", "a.csv_TAG.csv", "a.csv_TAG.xlsx"}};
  for (const auto& c : cases) {
    EXPECT_EQ(sorvika::table_output_name(c.input), c.table) << c.input;
    EXPECT_EQ(sorvika::output_name(c.input, sorvika::OutputKind::workbook), c.workbook)
        << c.input;
  }
}

// Both a and a.txt would be written to a_TAG.csv, so one result would replace the other. The
// folder listing at the end shows that the clash is found before any output file is made.
TEST(LayoutRun, RefusesTwoInputsOfOneTableBeforeWriting) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  dir.write("a", "だ");
  const sorvika::OutputFormat format = layout(kTable, "surface");
  EXPECT_THROW(
      sorvika::run_tagging(field_model(),
                           sorvika::tasks_in_folder(dir.utf8(), {"a", "a.txt"}, sorvika::OutputKind::table),
                           format),
      sorvika::OutputError);
  EXPECT_EQ(test::files_in(dir), (std::vector<std::string>{"a", "a.txt"}));
}

// The modes go through the writer the layouts use: a run and the window's
// sample give each mode's own fixed bytes.
TEST(LayoutRun, ModesThroughTheSharedWriterKeepTheirBytes) {
  struct Case {
    sorvika::Mode mode;
    std::string bytes;  // after the byte-order mark
  };
  // The empty middle line and the missing final line feed show how lines are joined: one space
  // goes between two lines and \r\n after the last. In segmentation each line also brings its own
  // \r\n, hence the space at the start of later lines and the doubled end. In tagging the empty
  // line leaves two spaces in a row.
  const std::string text = "猫だ\n\n短";
  for (const Case& c :
       {Case{sorvika::Mode{}, "猫 だ \r\n \r\n 短 \r\n\r\n"},
        Case{sorvika::Mode{false, 3},
             "猫_名詞_普通名詞_一般 だ_助動詞_*_*  短_接尾辞\r\n"}}) {
    test::TempDir dir;
    dir.write("a.txt", text);
    sorvika::run_tagging(field_model(),
                         sorvika::tasks_in_folder(dir.utf8(), {"a.txt"}), c.mode);
    EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"), kBom + c.bytes);
    sorvika::LineTagger tagger(field_model());
    EXPECT_EQ(sorvika::output_bytes(tagger, text, c.mode), kBom + c.bytes);
  }
  sorvika::LineTagger tagger(field_model());
  // With a last argument of 1 only the first of the three lines comes out, and it is closed like a
  // whole output, with no joining space left behind.
  EXPECT_EQ(sorvika::output_bytes(tagger, text, sorvika::Mode{false, 1}, 1),
            kBom + "猫_名詞 だ_助動詞\r\n");
  EXPECT_EQ(sorvika::output_bytes(tagger, text, layout(kLines, "surface"), 1),
            kBom + "猫 だ\r\n");
}

}  // namespace

// A workbook is written as every output is: a run that fails part-way
// (here at bytes that are not UTF-8, after rows were written) leaves the
// earlier workbook as it was and no temporary file beside it, and one that
// ends puts a zip in its place.
TEST(LayoutRun, AWorkbookAppearsWholeOrNotAtAll) {
  test::TempDir dir;
  std::string text;
  // Enough good lines go before the bad one that the failure comes after rows were written, not at
  // the start.
  for (int i = 0; i < 3000; ++i) text += "猫だ\n";
  dir.write("a.txt", text + "\xFF\n");
  // The earlier workbook is compared byte for byte and never opened, so any content will do.
  dir.write("a_TAG.xlsx", "earlier");
  const sorvika::OutputFormat format =
      layout(sorvika::LayoutKind::workbook, "line,surface,note", SORVIKA_FIELDDIC);
  const auto tasks =
      sorvika::tasks_in_folder(dir.utf8(), {"a.txt"}, sorvika::OutputKind::workbook);
  EXPECT_THROW(sorvika::run_tagging(field_model(), tasks, format), sorvika::Error);
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.xlsx"), "earlier");
  EXPECT_EQ(test::files_in(dir), (std::vector<std::string>{"a.txt", "a_TAG.xlsx"}));

  // The tasks are used again as they are: the input keeps its path, and only its content changes
  // to text that can be read to the end.
  dir.write("a.txt", text);
  sorvika::run_tagging(field_model(), tasks, format);
  const std::string workbook = test::read_bytes(dir / "a_TAG.xlsx");
  EXPECT_TRUE(workbook.starts_with("PK\x03\x04")) << workbook.substr(0, 20);
  EXPECT_EQ(test::files_in(dir), (std::vector<std::string>{"a.txt", "a_TAG.xlsx"}));
}

namespace {

// Entry `name` of a zip written front to back: its bytes inflated from the
// local header on, and whether the data descriptor after them holds their
// CRC-32 and sizes.
struct Entry {
  std::string bytes;
  // Stays false when the entry is not found or its stream does not inflate to its end, so a test
  // on this flag covers those failures too.
  bool described = false;
};

// Reads four bytes, lowest first, so the caller must leave four bytes from `at` on. The cast to
// unsigned char keeps bytes of 0x80 and above from being sign-extended over the rest of the value.
std::uint32_t le32(const std::string& zip, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(zip[at + i]);
  return v;
}

Entry unzip_entry(const std::string& zip, const std::string& name) {
  Entry entry;
  std::size_t at = zip.find("PK\x03\x04");
  // The signature may also turn up by chance inside compressed data, so a match counts only if the
  // wanted name follows it; otherwise the search goes on behind those four bytes.
  for (; at != std::string::npos; at = zip.find("PK\x03\x04", at + 4)) {
    // The name length is a two-byte number at offset 26. Four bytes are read and the upper two,
    // which hold the length of the extra field, are masked off.
    const std::size_t name_length = le32(zip, at + 26) & 0xFFFF;
    if (zip.compare(at + 30, name_length, name) == 0) break;
  }
  if (at == std::string::npos) return entry;
  // The data begins after the 30 fixed bytes of the header, the name and the extra field.
  const std::size_t start = at + 30 + (le32(zip, at + 26) & 0xFFFF) + (le32(zip, at + 28) & 0xFFFF);
  z_stream stream{};
  // Negative window bits tell zlib to expect a bare deflate stream, which is what a zip holds,
  // without zlib's own header and checksum.
  inflateInit2(&stream, -MAX_WBITS);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + start));
  // All the rest of the archive is offered as input, because the compressed size is given only
  // after the data; inflate stops by itself where the stream ends.
  stream.avail_in = static_cast<uInt>(zip.size() - start);
  char out[1 << 16];
  int result = Z_OK;
  // Runs until the stream ends or an error comes, adding after each call only the part of the
  // buffer that was filled.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof out;
    result = inflate(&stream, Z_NO_FLUSH);
    entry.bytes.append(out, sizeof out - stream.avail_out);
  }
  // `total_in` is the number of compressed bytes used, so this is where the data descriptor
  // starts.
  const std::size_t end = start + stream.total_in;
  inflateEnd(&stream);
  if (result != Z_STREAM_END) return entry;
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(entry.bytes.data()), static_cast<uInt>(entry.bytes.size())));
  // The descriptor is four numbers of four bytes: its signature, the CRC-32 of the inflated bytes,
  // the compressed size and the inflated size.
  entry.described = le32(zip, end) == 0x08074b50 && le32(zip, end + 4) == crc &&
                    le32(zip, end + 8) == end - start && le32(zip, end + 12) == entry.bytes.size();
  return entry;
}

// A big sheet is deflated in pieces, by the run's workers when it has
// several: the pieces join into one sound stream whose CRC and sizes are
// those the archive gives, and the workbook's bytes are the same for any
// number of workers and blocks.
TEST(LayoutRun, AWorkbookIsTheSameWithAnyNumberOfJobs) {
  std::string text;
  // The number makes the lines differ, so the text does not just repeat a few strings, and every
  // fifth line, from the first on, also has x,y.
  for (int i = 0; i < 40000; ++i) text += "猫だ" + std::to_string(i) + (i % 5 ? "\n" : " x,y\n");
  test::TempDir one, many;
  one.write("a.txt", text);
  many.write("a.txt", text);
  const sorvika::OutputFormat format =
      layout(sorvika::LayoutKind::workbook, "line,surface,lemma,note", SORVIKA_FIELDDIC);
  // The first run keeps the default options, and its workbook is the one the later runs are
  // compared with.
  sorvika::RunOptions options;
  sorvika::run_tagging(field_model(),
                       sorvika::tasks_in_folder(one.utf8(), {"a.txt"}, sorvika::OutputKind::workbook),
                       format, options);
  const std::string workbook = test::read_bytes(one / "a_TAG.xlsx");
  const Entry sheet = unzip_entry(workbook, "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(sheet.described);
  EXPECT_GT(sheet.bytes.size(), 4u << 20);  // several pieces
  EXPECT_TRUE(sheet.bytes.ends_with("</worksheet>")) << sheet.bytes.substr(sheet.bytes.size() - 100);
  // The last line's number is there as a numeric cell, so the count ran on through all the pieces.
  EXPECT_NE(sheet.bytes.find("\"><c><v>40000</v></c>"), std::string::npos);
  EXPECT_TRUE(unzip_entry(workbook, "xl/sharedStrings.xml").described);

  for (const auto& [jobs, block_bytes] : {std::pair{2u, 4096u}, std::pair{3u, 50000u}}) {
    options.jobs = jobs;
    options.block_bytes = block_bytes;
    sorvika::run_tagging(
        field_model(),
        sorvika::tasks_in_folder(many.utf8(), {"a.txt"}, sorvika::OutputKind::workbook), format,
        options);
    // Both rounds write to the same folder, so the second also replaces an existing workbook.
    EXPECT_EQ(test::read_bytes(many / "a_TAG.xlsx"), workbook)
        << jobs << " jobs, blocks of " << block_bytes;
  }
}

}  // namespace
